#pragma once

// The pass object of the global-variable rewriting, shared by its sources:
//   GlobalVariableRewriter.cpp                 the frame, globals collection, threading through calls
//   GlobalVariablePacking.cpp                  packed resource types and __pack/__unpack, deferred override checks
//   GlobalVariableLayouts.cpp                  used globals, layout checks, argument buffers, default layout
//   GlobalVariableArgumentBuffers.cpp          argument-buffer parameters and materialisation
//   GlobalVariableWorkgroupInitialization.cpp  workgroup zero-initialisation
// Only the pass's own sources include this header.

#include "WGSL/AST/AST.h"
#include "WGSL/AST/ASTVisitor.h"
#include "WGSL/CallGraph.h"
#include "WGSL/CompilationMessage.h"
#include "WGSL/OptionalConstantValue.h"
#include "WGSL/PipelineLayout.h"
#include "WGSL/Reflection.h"
#include "WGSL/Types.h"
#include "WGSL/WGSLShaderModule.h"
#include "WGSL/WGSLEnums.h"
#include "orrin/HashMap.h"
#include "orrin/HashSet.h"
#include "orrin/OrderedHashSet.h"
#include "orrin/Vector.h"
#include "orrin/text/String.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

namespace WGSL {

class ShaderModule;

// Defined with the frame (GlobalVariableRewriter.cpp).
BindingType bindingTypeForType(const Type*);
Orrin::ASCIILiteral bindingTypeName(BindingType);
Orrin::ASCIILiteral textureSampleTypeName(TextureSampleType);
Orrin::ASCIILiteral textureViewDimensionName(TextureViewDimension);

class RewriteGlobalVariables final : public AST::Visitor {
public:
    using Globals = Orrin::HashMap<Orrin::String, CallGraph::Global>;
    // group -> binding -> global
    using UsedResources = Orrin::HashMap<uint64_t, Orrin::HashMap<uint64_t, const CallGraph::Global*>>;

    struct UsedGlobals {
        UsedResources resources;
        // The used private and workgroup variables, in order of first read.
        Orrin::Vector<const CallGraph::Global*> variables;
    };

    using ArgumentBufferMembers = Orrin::Vector<std::pair<uint32_t, AST::StructureMember*>>;

    RewriteGlobalVariables(ShaderModule&, const Orrin::HashMap<Orrin::String, PipelineLayout*>& pipelineLayouts, Orrin::HashMap<Orrin::String, Reflection::EntryPointInformation>& preparedEntryPoints);

    std::optional<CompilationMessage> run();

    using AST::Visitor::visit;

    // ===== Frame and threading (GlobalVariableRewriter.cpp) =====
    std::optional<CompilationMessage> collectGlobals();
    std::optional<CompilationMessage> visitEntryPoint(const CallGraph::EntryPoint&);

    void visit(AST::Function&) override;
    void visit(AST::Parameter&) override;
    void visit(AST::Variable&) override;
    void visit(AST::CompoundStatement&) override;
    void visit(AST::ArrayTypeExpression&) override;
    void visit(AST::ElaboratedTypeExpression&) override;
    void visit(AST::ReferenceTypeExpression&) override;

    // Walks an expression in a type position. A name there is a type (an alias keeps its written name, which
    // may be spelt like a renamed global), so only the values inside the type, such as element counts, are
    // walked for reads.
    void visitType(AST::Expression&);

    void visitBody(AST::Function&, Orrin::OrderedHashSet<Orrin::String>&& calleeReads);
    // Adds the parameters and call-site arguments of a callee whose body has just been rewritten.
    // Returns the callee's reads, as now recorded in visitedCallees.
    const Orrin::OrderedHashSet<Orrin::String>& finishCallee(const CallGraph::Callee&);
    void addCallSiteArguments(const CallGraph::Callee&, const Orrin::OrderedHashSet<Orrin::String>& calleeReads);
    const CallGraph::Global* readVariable(AST::IdentifierExpression&);
    // readVariable of a name already found in `globals`.
    const CallGraph::Global* readGlobal(const Orrin::String& name, CallGraph::Global&);
    // Walks the type and initializer of a module-scope variable read for the first time.
    void walkGlobal(AST::Variable&);
    void def(const AST::Identifier&, AST::Variable*);
    void recordTypeReads(const Type*);
    AST::Expression& getBase(AST::Expression&, unsigned& offset);
    Orrin::String lengthName(const Orrin::String& rootName);
    AST::IdentifierExpression& lengthVariable(const Orrin::String& rootName);
    AST::Expression& lengthExpression(AST::IdentifierExpression& length, unsigned offset);
    AST::Unsigned32Literal& unsigned32Literal(uint32_t);
    AST::CallExpression& unsignedBuiltinCall(Orrin::ASCIILiteral name, AST::ReferenceWrapperVector<AST::Expression>&& arguments);
    void rewriteArrayLength(AST::CallExpression&);

    // ===== Packing and deferred override checks (GlobalVariablePacking.cpp) =====
    void visit(AST::Expression&) override;
    void visit(AST::AssignmentStatement&) override;
    void visit(AST::CompoundAssignmentStatement&) override;
    void visit(AST::PhonyAssignmentStatement&) override;
    void visit(AST::VariableStatement&) override;

    Packing pack(Packing expected, AST::Expression&);
    // The wrapping of a value whose packing is not the expected one. Rarely taken, and kept out of line so
    // that pack, entered for every expression, stays small.
    [[gnu::noinline]] Packing convertPacking(Packing, bool isOperation, AST::Expression&);
    // The identifier names `global`, found in `globals`.
    Packing getPacking(AST::IdentifierExpression&, CallGraph::Global&);
    Packing getPacking(AST::FieldAccessExpression&);
    Packing getPacking(AST::IndexAccessExpression&);
    Packing getPacking(AST::BinaryExpression&);
    Packing getPacking(AST::UnaryExpression&);
    Packing getPacking(AST::IdentityExpression&);
    Packing getPacking(AST::CallExpression&);

    void packResource(AST::Variable&);
    void packArrayResource(AST::Variable&, const Types::Array*);
    void packStructResource(AST::Variable&, const Types::Struct*);
    const Type* packStructType(const Types::Struct*);
    const Type* packArrayType(const Types::Array*);
    const Type* packType(const Type*);
    const Type* packLeafType(const Type*);
    const Type* packedArrayType(const Types::Array*, const Type* packedElement);
    // The type already settled for a structure (its twin, or null when it needs none), if any.
    std::optional<const Type*> settledStructType(const Types::Struct*);
    const Type* packedStructType(const Types::Struct*, bool anyPacked);
    void updateReference(AST::Variable&, AST::Expression& newTypeExpression);
    AST::IdentifierExpression& bufferLengthType();
    AST::ReferenceTypeExpression& bufferLengthReferenceType();

    void addOverrideValidation(OverrideValidation&&);
    void registerOverrideExpressionCheck(AST::Expression&);
    static bool mayFailValidation(AST::CallExpression&);
    void registerBuiltinCallCheck(AST::CallExpression&);
    void registerBinaryOperatorCheck(AST::BinaryExpression&);

    // ===== Used globals and layout checks (GlobalVariableLayouts.cpp) =====
    std::variant<UsedGlobals, CompilationMessage> determineUsedGlobals(const CallGraph::EntryPoint&);
    void usesOverride(AST::Variable&);
    std::optional<CompilationMessage> errorValidatingTextureSamplerPairs(const CallGraph::EntryPoint&, const PipelineLayout&) const;
    void validateUsedGlobals(const UsedGlobals&) const;

    // ===== Argument buffers for a caller layout (GlobalVariableLayouts.cpp) =====
    // The groups that got an argument-buffer structure, ascending.
    std::variant<Orrin::Vector<uint32_t>, CompilationMessage> insertStructs(PipelineLayout&, const UsedResources&);
    AST::StructureMember& createArgumentBufferEntry(uint32_t id, const SourceSpan&, const Orrin::String& name, AST::Expression& typeExpression);
    AST::StructureMember& createArgumentBufferEntry(uint32_t id, AST::Variable&);
    void finalizeArgumentBufferStruct(uint32_t group, ArgumentBufferMembers&);
    AST::Identifier argumentBufferStructName(uint32_t group) const;
    AST::Identifier argumentBufferParameterName(uint32_t group) const;
    AST::Identifier dynamicOffsetVariableName() const;
    // The type a placeholder member stands for, by the binding member of its entry.
    const Type* placeholderType(const BindingMember&);
    AST::StructureMember& createPlaceholderEntry(uint32_t id, const BindGroupLayoutEntry&);

    // ===== Default layout (GlobalVariableLayouts.cpp) =====
    // The groups that got an argument-buffer structure, in processing order.
    Orrin::Vector<uint32_t> insertStructs(const UsedResources&);
    BindingMember bindingMemberForGlobal(const CallGraph::Global&);

    // ===== Argument-buffer parameters and materialisation (GlobalVariableArgumentBuffers.cpp) =====
    void insertParameters(AST::Function&, const Orrin::Vector<uint32_t>& groups);
    void insertParameter(const SourceSpan&, AST::Function&, uint32_t number, AST::Identifier&& name, AST::Expression* typeExpression, AST::ParameterRole);
    void collectDynamicOffsetGlobals(const PipelineLayout&);
    void insertDynamicOffsetsBufferIfNeeded(const SourceSpan&, AST::Function&);
    void insertDynamicOffsetsBufferIfNeeded(AST::Function&);
    void insertMaterializations(AST::Function&, const UsedResources&);
    void insertLocalDefinitions(AST::Function&, const Orrin::Vector<const CallGraph::Global*>& variables);

    // ===== Workgroup zero-initialisation (GlobalVariableWorkgroupInitialization.cpp) =====
    void initializeVariables(AST::Function&, const Orrin::Vector<const CallGraph::Global*>& variables, size_t position);
    // The zeroing statements of the workgroup variables of the list.
    AST::ReferenceWrapperVector<AST::Statement> storeInitialValue(const Orrin::Vector<const CallGraph::Global*>& variables);
    // Appends the statements that zero what the expression designates; depth names the loop counters.
    void storeInitialValue(AST::Expression&, AST::ReferenceWrapperVector<AST::Statement>&, unsigned depth);
    void insertWorkgroupBarrier(AST::Function&, size_t position);
    AST::Identifier findOrInsertLocalInvocationIndex(AST::Function&);
    AST::IdentifierExpression& voidIdentifier(Orrin::ASCIILiteral name);

    // ===== State =====
    ShaderModule& module;
    const Orrin::HashMap<Orrin::String, PipelineLayout*>& pipelineLayouts;
    Orrin::HashMap<Orrin::String, Reflection::EntryPointInformation>& preparedEntryPoints;

    ShaderStage stage { ShaderStage::Vertex };
    uint32_t entryPointIndex { 0 };
    Reflection::EntryPointInformation* entryPointInformation { nullptr };
    PipelineLayout* generatedLayout { nullptr };

    Globals globals;
    Orrin::HashMap<std::pair<uint32_t, uint32_t>, AST::Variable*> globalsByBinding;
    Orrin::HashMap<uint64_t, Orrin::Vector<std::pair<uint32_t, Orrin::String>>> groupBindingMap;
    Orrin::HashMap<AST::Variable*, AST::Variable*> bufferLengthVariables;
    Orrin::HashMap<AST::Variable*, AST::Variable*> bufferLengthOwners;
    AST::IdentifierExpression* bufferLengthTypeExpression { nullptr };
    AST::ReferenceTypeExpression* bufferLengthReferenceTypeExpression { nullptr };
    Orrin::HashMap<const Types::Struct*, const Type*> packedStructTypes;
    Orrin::HashSet<const Types::Struct*> unpackedStructTypes;
    // The constants shared by the u32 literals this pass builds (unsigned32Literal).
    Orrin::Vector<std::pair<uint32_t, OptionalConstantValue>> unsignedConstants;

    Orrin::OrderedHashSet<Orrin::String> reads;
    Orrin::HashMap<Orrin::String, AST::Variable*> defs;
    Orrin::HashMap<AST::Function*, Orrin::OrderedHashSet<Orrin::String>> visitedCallees;
    Orrin::HashMap<AST::Function*, Orrin::OrderedHashSet<Orrin::String>> arrayLengthRoots;
    AST::Function* currentFunction { nullptr };
    uint32_t functionVariablesSize { 0 };
    bool functionVariablesSizeOverflowed { false };
    Orrin::HashSet<AST::Expression*> threadedArguments;

    bool isTopLevelExpression { true };
    Orrin::Vector<AST::BinaryExpression*> shortCircuitStack;

    // How many walks of module-scope variables' initializers are open; the reads past the deepest allowed,
    // each with the short-circuit operations it was read under, wait for the outermost read to end.
    static constexpr uint32_t maximumNestedGlobalReads = 64;
    uint32_t globalReadDepth { 0 };
    Orrin::Vector<std::pair<AST::Variable*, Orrin::Vector<AST::BinaryExpression*>>> deferredGlobalReads;

    // Per entry point; filled by the layout parts.
    Orrin::HashMap<uint32_t, const Type*> argumentBufferStructTypes;
    Orrin::HashMap<uint32_t, uint32_t> generatedLayoutGroupIndices;
    Orrin::HashMap<std::pair<uint32_t, uint32_t>, uint32_t> dynamicOffsetSlots;
};

} // namespace WGSL
