#pragma once

#include "WGSL/AST/AST.h"
#include "WGSL/AST/ASTVisitor.h"
#include "WGSL/ConstantValue.h"
#include "WGSL/DeviceState.h"
#include "WGSL/Metal/MetalHelperGenerator.h"
#include "WGSL/Types.h"
#include "WGSL/UsageFlags.h"
#include "orrin/HashMap.h"
#include "orrin/HashSet.h"
#include "orrin/OptionSet.h"
#include "orrin/Vector.h"
#include "orrin/text/StringBuilder.h"
#include "orrin/text/StringConcatenate.h"

#include <cstdint>
#include <optional>

namespace WGSL {

class ShaderModule;
struct PrepareResult;

namespace Metal {

// The writer's indentation, 4 spaces a level: deeper than 16 levels the text keeps the 16-level indent, or
// the text of deeply nested blocks would grow with the square of their depth.
struct WriterIndentation : Orrin::Indentation<4> {
    static constexpr unsigned maximumLevel = 16;
};

// Writes the Metal text of one prepared module. It only prints: every decision was taken by the passes and is
// read from the module and its tree. One writer lives for one generation, on the generating thread's stack.
//
// The operations are implemented in seven sources:
//   MetalFunctionWriter.cpp            write(), the prelude, type spellings, structures, packing, constants;
//   MetalFunctions.cpp                 functions, parameters, variables, attributes and forced inlining;
//   MetalExpressions.cpp               operators, swizzles, field and index accesses, identifiers, literals;
//   MetalFunctionWriterStatements.cpp  statements, loops with their forward-progress guard, switches;
//   MetalCalls.cpp                     calls, constructors, the two builtin tables and their helpers;
//   MetalTextures.cpp                  the texture builtins' emitters;
//   MetalBuiltins.cpp                  the other builtins' emitters: atomics, numeric, packing, subgroups.
// Expressions and statements are dispatched to the writer's own visits by direct calls, not through the
// virtual table: a subclass (a test's stand-in) may override the visits of declarations and attributes only.
class FunctionDefinitionWriter : public AST::Visitor {
public:
    FunctionDefinitionWriter(Orrin::StringBuilder& output, ShaderModule&, PrepareResult&, Orrin::HashMap<Orrin::String, ConstantValue>& constantValues, DeviceState);
    ~FunctionDefinitionWriter() override;

    // The message of a text beyond maximumTextLength, which is then left incomplete.
    std::optional<CompilationMessage> write();

    // The most text one generation writes (64 MiB).
    static constexpr uint32_t maximumTextLength = 64 * 1024 * 1024;

    using AST::Visitor::visit;

    // ---------------------------------------------------------------------------------------------------
    // Prelude, types, structures, packing and constants (MetalFunctionWriter.cpp)
    // ---------------------------------------------------------------------------------------------------

    enum class PackingHelper : uint8_t {
        Pack = 0,
        Unpack = 1,
    };

    void emitNecessaryHelpers();

    // The Metal spelling of a type, packed when asked or when the pack context says so.
    void visit(const Type*, bool packed = false);
    void writeTypeSpelling(const Type*, bool packed);
    bool emitPackedVector(const Types::Vector&, bool packed);
    bool emitTextureReference(const Type*);
    bool shouldPackType() const;

    void visit(AST::Structure&) override;
    void usePackingHelper(PackingHelper, const Type*);
    void generatePackingHelpers(AST::Structure&);

    // Every expression goes through here: a value known at creation time is written as that value.
    void visit(AST::Expression&) override;
    void visit(const Type*, AST::Expression&);
    bool outlineConstant(const Type*, AST::Expression&);
    void serializeConstant(const Type*, const ConstantValue&);
    void writeConstant(const Type*, const ConstantValue&);
    void writePrimitiveConstant(const Types::Primitive&, const ConstantValue&);
    [[gnu::noinline]] void writeVectorConstant(const Type*, const ConstantValue&);
    [[gnu::noinline]] void writeMatrixConstant(const Types::Matrix&, const ConstantValue&);
    [[gnu::noinline]] void writeArrayConstant(const Type*, const ConstantValue&);
    [[gnu::noinline]] void writeStructureConstant(const Types::Struct&, const ConstantValue&);
    [[gnu::noinline]] void writePrimitiveStructConstant(const Types::PrimitiveStruct&, const ConstantValue&);
    // Whether the text written so far is past maximumTextLength (or a builder overflowed); once true, stays so.
    // Asked before and after every constant: inline.
    bool textLimitReached()
    {
        if (textLimitExceeded)
            return true;
        if (!output.hasOverflowed() && !body.hasOverflowed() && !constants.hasOverflowed()
            && static_cast<uint64_t>(output.length()) + body.length() + constants.length() <= maximumTextLength)
            return false;
        textLimitExceeded = true;
        return true;
    }
    // Remembers the expression whose text first went past the limit, for the message.
    void noteTextLimit(const AST::Expression&);
    // Records the stack message at the expression whose constant ran short of stack.
    void noteConstantStackExhausted(const AST::Expression&);
    CompilationMessage textLimitMessage() const;

    // ---------------------------------------------------------------------------------------------------
    // Functions, parameters, variables and attributes (MetalFunctions.cpp)
    //
    // Attribute visits write their text without a leading blank, or nothing at all; the structure member and
    // parameter writers put the blank in front of whatever an attribute writes.
    // ---------------------------------------------------------------------------------------------------

    void visit(AST::Function&) override;
    // Writes one function whose callees are written already.
    void writeFunction(AST::Function&);
    void visit(AST::Variable&) override;
    void visit(AST::ConstAssert&) override;
    void visit(AST::Attribute&) override;
    void visit(AST::AlignAttribute&) override;
    void visit(AST::BindingAttribute&) override;
    void visit(AST::BlendSrcAttribute&) override;
    void visit(AST::BuiltinAttribute&) override;
    void visit(AST::GroupAttribute&) override;
    void visit(AST::InterpolateAttribute&) override;
    void visit(AST::InvariantAttribute&) override;
    void visit(AST::LocationAttribute&) override;
    void visit(AST::SizeAttribute&) override;
    void visit(AST::StageAttribute&) override;
    void visit(AST::WorkgroupSizeAttribute&) override;
    void visit(AST::Parameter&) override;

    void visitArgumentBufferParameter(AST::Parameter&);
    void serializeVariable(AST::Variable&);

    // ---------------------------------------------------------------------------------------------------
    // Forced inlining (MetalFunctions.cpp)
    // ---------------------------------------------------------------------------------------------------

    // Whether the argument a call site passes in one position has a value known at creation time.
    enum class ArgumentKind : uint8_t {
        Constant = 1 << 0,
        Runtime = 1 << 1,
    };

    // What the call sites of one user function pass it, one set per argument position over all sites; mixed
    // once some position has received both kinds. Filled by collectCallSiteInfo.
    struct CallSiteInfo {
        Orrin::Vector<Orrin::OptionSet<ArgumentKind>> argumentKinds;
        bool mixed { false };
    };

    void selectForcedInliningCallees();
    void collectCallSiteInfo(AST::Function&);
    bool shouldForceInlining(AST::Function&);

    // ---------------------------------------------------------------------------------------------------
    // Expressions (MetalExpressions.cpp)
    // ---------------------------------------------------------------------------------------------------

    void visit(AST::AbstractFloatLiteral&) override;
    void visit(AST::AbstractIntegerLiteral&) override;
    void visit(AST::BinaryExpression&) override;
    void visit(AST::BoolLiteral&) override;
    void visit(AST::FieldAccessExpression&) override;
    void visit(AST::Float32Literal&) override;
    void visit(AST::Float16Literal&) override;
    void visit(AST::IdentifierExpression&) override;
    void visit(AST::IndexAccessExpression&) override;
    void visit(AST::PointerDereferenceExpression&) override;
    void visit(AST::Signed32Literal&) override;
    void visit(AST::UnaryExpression&) override;
    void visit(AST::Unsigned32Literal&) override;

    // Whether an identifier names one of the module's overrides (a value map may hold other keys).
    bool namesOverride(const Orrin::String&);

    // One binary operation; the compound assignment uses it with its target as the left operand.
    void serializeBinaryExpression(AST::Expression& left, AST::BinaryOperation, AST::Expression& right);

    // ---------------------------------------------------------------------------------------------------
    // Calls and builtins (MetalCalls.cpp; the emitters in MetalTextures.cpp and MetalBuiltins.cpp)
    // ---------------------------------------------------------------------------------------------------

    // A call, written with the type its context expects.
    void visit(const Type*, AST::CallExpression&);

    // ---------------------------------------------------------------------------------------------------
    // Statements (MetalFunctionWriterStatements.cpp)
    // ---------------------------------------------------------------------------------------------------

    void visitStatements(AST::ReferenceWrapperVector<AST::Statement>&);
    void visit(AST::Statement&) override;
    void visitByKind(AST::NodeKind, AST::Statement&);
    void visit(AST::AssignmentStatement&) override;
    void visit(AST::BreakStatement&) override;
    void visit(AST::CallStatement&) override;
    void visit(AST::CompoundAssignmentStatement&) override;
    void visit(AST::CompoundStatement&) override;
    void visit(AST::ContinueStatement&) override;
    void visit(AST::DecrementIncrementStatement&) override;
    void visit(AST::DiscardStatement&) override;
    void visit(AST::ForStatement&) override;
    void visit(AST::IfStatement&) override;
    void visit(AST::LoopStatement&) override;
    void visit(AST::PhonyAssignmentStatement&) override;
    void visit(AST::ReturnStatement&) override;
    bool returnsFromBufferMemory(AST::Expression&);
    void visit(AST::SwitchStatement&) override;
    void visit(AST::WhileStatement&) override;
    void visit(AST::Continuing&) override;

    // ---------------------------------------------------------------------------------------------------
    // State, in the order of construction.
    // ---------------------------------------------------------------------------------------------------

    HelperGenerator helperGenerator;
    Orrin::StringBuilder body;
    Orrin::StringBuilder constants;
    Orrin::StringBuilder& output;
    ShaderModule& shaderModule;
    WriterIndentation indentation;
    uint32_t constantCount { 0 };
    bool textLimitExceeded { false };
    std::optional<SourceSpan> textLimitSpan;
    // Set when a constant's text stopped for want of stack; the text is then never handed out.
    bool constantStackExhausted { false };
    std::optional<AST::StructureRole> structureRole;
    std::optional<AST::VariableRole> variableRole;
    std::optional<AST::ParameterRole> parameterRole;
    std::optional<ShaderStage> entryPointStage;
    AST::Function* currentFunction { nullptr };
    // The names bound to a reference into a storage or uniform buffer (names are unique in the module).
    Orrin::HashSet<Orrin::String> bufferReferenceNames;
    AST::Continuing* currentContinuing { nullptr };
    // Set while the initializer or update of a for loop is written, where a statement must be one expression.
    bool inForHeader { false };
    Orrin::HashSet<AST::Function*> visitedFunctions;
    Orrin::HashSet<AST::Function*> callSiteVisited;
    Orrin::Vector<AST::Function*> reachableFunctions;
    Orrin::HashMap<AST::Function*, CallSiteInfo> callSiteInfo;
    Orrin::HashSet<AST::Function*> forcedInlining;
    Orrin::HashMap<AST::Structure*, AST::Structure*> packedStructures;
    Orrin::HashSet<AST::Structure*> structuresNeedingPack;
    Orrin::HashSet<AST::Structure*> structuresNeedingUnpack;
    // The spellings of the types written outside a packing context, unpacked and packed.
    Orrin::HashMap<const Type*, Orrin::String> typeSpellings;
    Orrin::HashMap<const Type*, Orrin::String> packedTypeSpellings;
    // Set while a spelling is written when it holds an expression, whose text may differ from one use to the next.
    bool typeSpellingHoldsExpression { false };
    PrepareResult& prepareResult;
    Orrin::HashMap<Orrin::String, ConstantValue>& constantValues;
    // The mangled names of the module's overrides, gathered on the first identifier found in constantValues:
    // only those identifiers are replaced by their values.
    std::optional<Orrin::HashSet<Orrin::String>> overrideNames;
    DeviceState deviceState;

    // The usage flags that the prelude consumes, copied from the module when the writer is made. The prelude
    // clears these copies, never the module's own flags: a second generation from the same preparation must
    // find them set again, or its structures would use PackedVec3 and __pack without their definitions.
    static constexpr UsageFlags preludeUsageFlags { UsageFlag::ExternalTextures, UsageFlag::PackArray, UsageFlag::UnpackArray, UsageFlag::PackVector, UsageFlag::UnpackVector, UsageFlag::PackedVec3 };
    UsageFlags preludeFlags;
};

} // namespace Metal
} // namespace WGSL

namespace Orrin {

template<> class StringTypeAdapter<WGSL::Metal::WriterIndentation> : public StringTypeAdapter<Indentation<4>> {
public:
    StringTypeAdapter(WGSL::Metal::WriterIndentation indentation)
        : StringTypeAdapter<Indentation<4>>(Indentation<4> { indentation.value < WGSL::Metal::WriterIndentation::maximumLevel ? indentation.value : WGSL::Metal::WriterIndentation::maximumLevel })
    {
    }
};

} // namespace Orrin
