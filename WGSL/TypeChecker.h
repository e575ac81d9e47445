#pragma once

// The type checker's one class. Its operations live in several sources, one per concern:
//   TypeCheck.cpp            the frame (module walk, names, entry point) and the declarations and attributes
//   TypeCheckBindings.cpp    the process-wide builtin name bindings and their type constructors
//   TypeCheckTypes.cpp       type expressions
//   TypeCheckExpressions.cpp infer/check, constant conversion, literals, identifiers, unary and binary operators
//   TypeCheckAccess.cpp      member, swizzle and index access
//   TypeCheckBitcast.cpp     bitcast and its constant folding
//   TypeCheckCalls.cpp       calls and value constructors
//   TypeCheckOverloads.cpp   the choice of a builtin overload
//   TypeCheckStatements.cpp  statements
//   TypeCheckBehaviors.cpp   statement behaviours and the loop/switch/continue flags

#include "WGSL/AST/AST.h"
#include "WGSL/AST/ASTVisitor.h"
#include "WGSL/BodyFacts.h"
#include "WGSL/CompilationMessage.h"
#include "WGSL/ConstantFunctions.h"
#include "WGSL/ConstantValue.h"
#include "WGSL/Constraints.h"
#include "WGSL/ContextProvider.h"
#include "WGSL/OptionalConstantValue.h"
#include "WGSL/Overload.h"
#include "WGSL/TypeCheckerMemo.h"
#include "WGSL/TypeCheckerResult.h"
#include "WGSL/TypeStore.h"
#include "WGSL/Types.h"
#include "WGSL/WGSL.h"
#include "WGSL/WGSLEnums.h"
#include "orrin/FixedVector.h"
#include "orrin/HashMap.h"
#include "orrin/HashSet.h"
#include "orrin/Vector.h"
#include "orrin/text/ASCIILiteral.h"
#include "orrin/text/String.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <variant>

namespace WGSL {

class ShaderModule;
struct OverloadedDeclaration;

enum class DiscardResult : uint8_t {
    No = 0,
    Yes = 1,
};

// What a name stands for in a scope.
struct Binding {
    enum class Kind : uint8_t {
        Value = 0,
        Type = 1,
        Function = 2,
    };

    Kind kind;
    const Type* type;
    Evaluation evaluation;
    OptionalConstantValue constantValue;
    // The loop (numbered from 1 in walk order) after whose first `continue` the value is declared directly in
    // the body, or 0. Only that loop's continuing block may not use it; a nested loop's continuing may.
    uint32_t declaredAfterContinue { 0 };
};

using BindingMap = Orrin::HashMap<Orrin::String, Binding>;

// "constant", "override", "runtime".
Orrin::ASCIILiteral evaluationWord(Evaluation);

// True when the expression is a swizzle (or chain of swizzles) that selects a component more than once.
bool hasDuplicateSwizzleComponents(const AST::Expression&);

// The folding of bitcast<T>(v); the shape of a constant function.
ConstantResult constantBitcast(const Type* target, const Orrin::FixedVector<ConstantValue>& arguments);

// The limits on folded constants and their messages, shared by the checker and the evaluation of override
// expressions in generate: the scalars a value of the type holds (counted up to just past the per-value
// limit); the per-value limit's message when a value of the type would pass it; the message of the limit on
// all the values of one module.
uint64_t constantScalarCount(const Type*);
std::optional<CompilationMessage> constantTooLarge(const Type*, const SourceSpan&);
CompilationMessage foldedConstantsTooLarge(uint64_t bound, const SourceSpan&);

// A constant that the type cannot represent, printed as the failed conversion left it.
CompilationMessage unrepresentableConstant(const ConstantValue&, const Type*, const SourceSpan&);

// A constant index outside the indexed value; the bound is absent when the value's size is not known.
CompilationMessage indexOutOfBounds(int64_t index, std::optional<uint64_t> bound, const SourceSpan&);

// The cast in a dispatch that has switched on the node's kind already: asking the node again, as a
// checked cast does, would repeat a virtual call.
template<typename Target, typename Node>
Target& knownKindCast(Node& node)
{
    static_assert(std::is_base_of_v<Node, Target>, "Should be a down-cast");
    return static_cast<Target&>(node);
}

class TypeChecker {
public:
    explicit TypeChecker(ShaderModule&);

    std::optional<FailedCheck> check();

    // The builtin bindings, built once per process.
    static const BindingMap& sharedBuiltinBindings();

    // ---- Frame and declarations (TypeCheck.cpp) ----
    Result<void> visit(ShaderModule&);
    Result<void> visit(AST::Declaration&);
    Result<void> visit(AST::Function&);
    Result<void> visit(AST::Variable&);
    Result<const Type*> variableStoreType(AST::Variable&, Evaluation initializerLimit);
    Result<void> checkVariableFlavor(AST::Variable&, const Type*, std::optional<AddressSpace>&, std::optional<AccessMode>&);
    Result<void> visit(AST::Structure&);
    Result<void> visit(AST::TypeAlias&);
    Result<void> visit(AST::ConstAssert&);
    Result<void> visit(AST::Attribute&);
    Result<void> visit(AST::AlignAttribute&);
    Result<void> visit(AST::BindingAttribute&);
    Result<void> visit(AST::BlendSrcAttribute&);
    Result<void> visit(AST::GroupAttribute&);
    Result<void> visit(AST::IdAttribute&);
    Result<void> visit(AST::LocationAttribute&);
    Result<void> visit(AST::SizeAttribute&);
    Result<void> visit(AST::WorkgroupSizeAttribute&);
    Result<void> visitAttributes(AST::ReferenceWrapperVector<AST::Attribute>&);
    Result<void> visitStatements(AST::ReferenceWrapperVector<AST::Statement>&);

    bool isModuleScope() const { return !m_returnType; }
    // Call targets and type names are mostly builtin names that no declaration binds: for those the walk
    // through every open scope is skipped. The hashes of the names bound so far, in any scope, are folded
    // into a bit set; a name whose bit is clear is bound by no scope, so only its builtin binding can answer.
    // The set has some 32 bits per module-scope declaration, so that it stays sparse as modules grow.
    static unsigned declaredNameBitCount(size_t declarationCount);
    void noteDeclaredName(const Orrin::String& name)
    {
        unsigned bit = name.hash() & m_declaredNameMask;
        m_declaredNames[bit / 64] |= uint64_t(1) << (bit % 64);
    }
    bool mayBeDeclared(const Orrin::String& name) const
    {
        unsigned bit = name.hash() & m_declaredNameMask;
        return m_declaredNames[bit / 64] & (uint64_t(1) << (bit % 64));
    }
    // What the checker knows of a builtin name, found on first use. Each record has a place of its own, so
    // references to it stay good while names are added.
    struct NameRecord {
        bool builtinBindingFound { false };
        bool calleeFound { false };
        const Binding* builtinBinding { nullptr };
        BuiltinCallee callee;
    };
    NameRecord& nameRecord(const Orrin::String&);
    // What the scopes answer for a call target or type name; `record` is the name's record when the
    // answer came from it, else null.
    const Binding* lookUpName(const Orrin::String&, NameRecord*& record);
    const BuiltinCallee& callee(NameRecord&);
    Result<void> introduceType(const AST::Identifier&, const Type*);
    Result<void> introduceFunction(const AST::Identifier&, const Type*);
    Result<void> introduceValue(const AST::Identifier&, const Type*, Evaluation, OptionalConstantValue);
    // ---- end of frame and declarations ----

    // ---- Type expressions (TypeCheckTypes.cpp) ----
    Result<const Type*> resolve(AST::Expression&);
    Result<void> visit(AST::ArrayTypeExpression&);
    // The checks an array's element type and count get both where an array type is written and where an
    // array is constructed. A stored element needs a creation-fixed footprint; a constructed one must be
    // constructible.
    enum class ArrayElementUse : uint8_t { Stored, Constructed };
    Result<void> checkArrayElementType(const Type* element, ArrayElementUse, const SourceSpan&);
    Result<void> checkArrayCountType(const Type* countType, const SourceSpan&);
    Result<void> checkArrayCountIsPositive(int64_t count, const SourceSpan&);
    Result<void> visit(AST::ElaboratedTypeExpression&);
    Result<TexelFormat> texelFormat(AST::Expression&);
    Result<AccessMode> accessMode(AST::Expression&);
    Result<AddressSpace> addressSpace(AST::Expression&);
    Result<void> validateF16Usage(const SourceSpan&, const Type*);
    // Bounds on the types the text can build through aliases and structures, so that no recursive walk
    // over a type can run out of stack or take exponential time.
    static constexpr unsigned maximumTypeDepth = 255;
    static constexpr uint64_t maximumStructureSize = 1 << 20;
    struct TypeExtent {
        uint32_t depth;
        uint64_t size;
    };
    TypeExtent typeExtent(const Type*) const;
    Result<void> checkTypeDepth(const SourceSpan&, const Type*);
    // ---- end of type expressions ----

    // ---- Expressions (TypeCheckExpressions.cpp) ----
    Result<const Type*> infer(AST::Expression&, Evaluation, DiscardResult);
    Result<const Type*> check(AST::Expression&, Constraint, Evaluation);
    Result<void> convertValue(const SourceSpan&, const Type*, OptionalConstantValue&);
    // Replaces a scalar's box by the module's one box of that value and type (boxes are copy on write).
    void shareScalarBox(OptionalConstantValue&);
    struct ScalarBoxKey;
    // Gives the holder the module's box of this scalar (the key's type and bits), making it when there is none.
    void adoptScalarBox(OptionalConstantValue&, const ScalarBoxKey&, ConstantValue&&);
    template<typename T>
    Result<void> setConstantValue(T& expression, const Type*, ConstantValue&&);
    // Counts a new array or structure value of this type against the module's bound on folded scalars;
    // the message when the bound is passed.
    Result<void> chargeFoldedConstant(const Type*, const SourceSpan&);
    void inferred(const Type* type) { m_inferredType = type; }
    void evaluated(Evaluation evaluation) { m_inferredEvaluation = evaluation; }
    Result<void> visit(AST::Expression&);
    Result<void> visit(AST::IdentifierExpression&);
    Result<const Type*> lookupType(const AST::Identifier&);
    Result<void> visit(AST::UnaryExpression&);
    Result<void> visit(AST::BinaryExpression&);
    // `leftIsInferred`: the caller has typed the left operand already (a compound assignment's target).
    Result<void> binaryExpression(const SourceSpan&, AST::Expression* node, AST::BinaryOperation, AST::Expression& left, AST::Expression& right, bool leftIsInferred = false);
    // ---- end of expressions ----

    // ---- Member and index access (TypeCheckAccess.cpp) ----
    Result<void> visit(AST::FieldAccessExpression&);
    Result<const Type*> vectorFieldAccess(const Types::Vector&, AST::FieldAccessExpression&);
    Result<void> visit(AST::IndexAccessExpression&);
    // ---- end of member and index access ----

    // The explicit template arguments of a call; inline room for the usual few.
    using TypeArguments = Orrin::Vector<const Type*, 4>;

    // ---- Bitcast (TypeCheckBitcast.cpp) ----
    Result<void> bitcast(AST::CallExpression&, const TypeArguments& typeArguments);
    // ---- end of bitcast ----

    // ---- Calls (TypeCheckCalls.cpp) ----
    Result<void> visit(AST::CallExpression&);
    Result<void> userFunctionCall(AST::CallExpression&, const Orrin::String& name, const Types::Function&);
    // `record`: the name's record when the look-up came from it, else null.
    Result<void> typeConstructorCall(AST::CallExpression&, const Orrin::String& name, NameRecord* record, const Type*, TypeArguments& typeArguments, bool isArrayTarget);
    Result<void> structureConstructor(AST::CallExpression&, const Type*);
    // A null bound type: the element type and count come from the array type target, or are inferred.
    Result<void> arrayConstructor(AST::CallExpression&, const Type* boundType);
    Result<void> builtinCall(AST::CallExpression&, const BuiltinCallee&, TypeArguments& typeArguments);
    Result<void> textureConstantArguments(AST::CallExpression&, const Orrin::String& name);
    // The builtin a vector, matrix or scalar type's constructor goes by ("vec3", "mat2x2", "f32"), made once
    // per type.
    const BuiltinCallee& constructorCallee(const Type*);
    BuiltinCallee builtinCallee(const Orrin::String& name);
    // ---- end of calls ----

    // ---- Builtin overload choice (TypeCheckOverloads.cpp) ----
    using ArgumentList = std::span<std::reference_wrapper<AST::Expression>>;
    // With the name's table entry already looked up (null: no entry).
    Result<const Type*> chooseOverload(Orrin::ASCIILiteral kind, const SourceSpan&, AST::Expression* node, const Orrin::String& name, const OverloadedDeclaration*, ArgumentList arguments, std::span<const Type* const> typeArguments);
    Result<const Type*> chooseOverloadForInferredArguments(Orrin::ASCIILiteral kind, const SourceSpan&, AST::Expression* node, const Orrin::String& name, const OverloadedDeclaration*, ArgumentList arguments, std::span<const Type* const> typeArguments);
    // The resolution for these argument types, from the memo table when the question was asked before.
    OverloadChoice& overloadChoice(const OverloadedDeclaration&, ArgumentList arguments, std::span<const Type* const> typeArguments);
    OverloadChoice& resolveOverloadChoice(const OverloadedDeclaration&, OverloadChoiceKey&&, size_t hash, ArgumentList arguments, std::span<const Type* const> typeArguments);

    const OperatorEntry& operatorEntry(AST::BinaryOperation);
    const OperatorEntry& operatorEntry(AST::UnaryOperation);
    // ---- end of builtin overload choice ----

    // ---- Statements (TypeCheckStatements.cpp) ----
    Result<void> visit(AST::Statement&);
    Result<void> visit(AST::AssignmentStatement&);
    Result<void> visit(AST::CallStatement&);
    Result<void> visit(AST::CompoundAssignmentStatement&);
    Result<void> visit(AST::CompoundStatement&);
    Result<void> visit(AST::DecrementIncrementStatement&);
    Result<void> visit(AST::ForStatement&);
    Result<void> visit(AST::IfStatement&);
    Result<void> visit(AST::LoopStatement&);
    Result<void> visit(AST::Continuing&);
    Result<void> visit(AST::PhonyAssignmentStatement&);
    Result<void> visit(AST::ReturnStatement&);
    Result<void> visit(AST::SwitchStatement&);
    Result<void> visit(AST::WhileStatement&);
    // ---- end of statements ----

    // ---- Statement behaviours (TypeCheckBehaviors.cpp) ----
    Result<Behaviors> analyzeStatements(AST::ReferenceWrapperVector<AST::Statement>&);
    Result<Behaviors> analyze(AST::Statement&);
    Result<Behaviors> analyze(AST::CompoundStatement&);
    Result<Behaviors> analyze(AST::ForStatement&);
    Result<Behaviors> analyze(AST::IfStatement&);
    Result<Behaviors> analyze(AST::LoopStatement&);
    Result<Behaviors> analyze(AST::SwitchStatement&);
    Result<Behaviors> analyze(AST::WhileStatement&);
    // ---- end of statement behaviours ----

    // State shared by all the operations above. Plain members: the checker is one object on the caller's
    // stack, used by one thread.
    using Scopes = ContextProvider<Binding>;
    using BreakTarget = std::variant<AST::SwitchStatement*, AST::LoopStatement*, AST::ForStatement*, AST::WhileStatement*, AST::Continuing*>;

    ShaderModule& shaderModule() { return m_shaderModule; }
    TypeStore& types() { return m_types; }
    Scopes& scopes() { return m_scopes; }

    ShaderModule& m_shaderModule;
    TypeStore& m_types;
    // The outermost scope ends in the builtin bindings and receives the module-scope declarations.
    Scopes m_scopes;

    const Type* m_inferredType { nullptr };
    std::optional<Evaluation> m_inferredEvaluation;
    // The return type of the function being checked (void when it declares none); null at module scope.
    const Type* m_returnType { nullptr };
    // The function whose body is being checked (null at module scope), and what its body was seen to hold.
    AST::Function* m_currentFunction { nullptr };
    Orrin::OptionSet<BodyFact> m_bodyFacts;
    void noteBodyFact(BodyFact fact)
    {
        if (m_currentFunction)
            m_bodyFacts.add(fact);
    }
    Evaluation m_evaluationLimit { Evaluation::Runtime };
    DiscardResult m_discardResult { DiscardResult::No };
    bool m_shortCircuiting { false };
    // The scalars of the array and structure values folded so far (Configuration::maximumFoldedConstantScalars).
    uint64_t m_foldedConstantScalars { 0 };

    uint32_t m_firstContinueOffset { UINT32_MAX };
    uint32_t m_declaredAfterContinue { 0 };
    // The loops whose continuing blocks are being checked, innermost last; loops are numbered by m_loopCount.
    Orrin::Vector<uint32_t> m_continuingLoops;
    uint32_t m_loopCount { 0 };

    Orrin::Vector<BreakTarget> m_breakTargetStack;
    Orrin::HashMap<Orrin::String, AST::IdentifierExpression*> m_overrideArrayCounts;
    Orrin::HashSet<Orrin::String> m_moduleScopeNames;
    // The depth and unfolded size of each structure checked so far (the guard of typeExtent).
    Orrin::HashMap<const Type*, TypeExtent> m_structureExtents;

    // Literals and the values converted from them are most of a module's constants: one box each per
    // distinct (type, value bits) keeps the module small.
    struct ScalarBoxKey {
        const Type* type { nullptr };
        uint64_t bits { 0 };
        uint8_t kind { 0 };
        bool operator==(const ScalarBoxKey&) const = default;
    };
    struct ScalarBoxKeyHash {
        size_t operator()(const ScalarBoxKey& key) const
        {
            // The multiply keeps the type's bits apart from the value's before the one mix.
            return mixHash(key.bits ^ (reinterpret_cast<uintptr_t>(key.type) ^ key.kind) * 0x9E3779B97F4A7C15ull);
        }
    };
    GrowOnlyCache<ScalarBoxKey, OptionalConstantValue, ScalarBoxKeyHash> m_scalarBoxes;
    // A scalar's box converted to a type, and the box it became. The entry holds the source box too: while
    // it is held elsewhere as well, nobody writes into it in place, and its address is not reused.
    struct ScalarConversionKey {
        const OptionalConstantValue::Box* box { nullptr };
        const Type* target { nullptr };
        bool operator==(const ScalarConversionKey&) const = default;
    };
    struct ScalarConversionKeyHash {
        size_t operator()(const ScalarConversionKey& key) const
        {
            return mixHash(reinterpret_cast<uintptr_t>(key.box) ^ reinterpret_cast<uintptr_t>(key.target) * 0x9E3779B97F4A7C15ull);
        }
    };
    struct ScalarConversion {
        OptionalConstantValue source;
        OptionalConstantValue result;
    };
    GrowOnlyCache<ScalarConversionKey, ScalarConversion, ScalarConversionKeyHash> m_scalarConversions;
    // The reference-type node shared by the function-scope vars of one type that spell no type.
    Orrin::HashMap<const Type*, AST::ReferenceTypeExpression*> m_untypedReferenceTypes;

    OverloadMemo m_overloadMemo;
    // The choice for a question too long for the memo table; only one is in use at a time.
    OverloadChoice m_unrememberedChoice;
    unsigned m_declaredNameMask;
    std::unique_ptr<uint64_t[]> m_declaredNames;
    Orrin::HashMap<Orrin::String, NameRecord*> m_nameRecords;
    Orrin::Vector<std::unique_ptr<NameRecord>> m_nameRecordStorage;
    NameRecord* m_arrayRecord { nullptr };
    // Indexed by argument count (see chooseOverloadForInferredArguments).
    Orrin::Vector<ConstantArguments> m_constantArgumentLists;
    Orrin::Vector<ValidateArguments> m_validateArgumentLists;
};

} // namespace WGSL
