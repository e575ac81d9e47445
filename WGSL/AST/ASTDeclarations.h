/*
 * Holds the syntax tree nodes for WGSL type aliases, functions, parameters, variables and
 * structures, with the enums that classify them. A constructor takes what was written: the name,
 * the attributes and the child nodes, which are held by reference or pointer and not owned, so
 * they must outlive the node. Facts worked out later, such as bindings, locations, stages and
 * layout, start empty or at a default and come in through setters that simply store them. Nodes
 * that keep an unmangled name copy it at construction, before any renaming through name(). A
 * packed structure and the structure it packs point to each other.
 */
#pragma once

#include "WGSL/AST/ASTAttribute.h"
#include "WGSL/AST/ASTConstAssert.h"
#include "WGSL/AST/ASTDeclaration.h"
#include "WGSL/AST/ASTStatement.h"
#include "WGSL/WGSLEnums.h"
#include "orrin/text/String.h"

#include <optional>

namespace WGSL::AST {

// The four WGSL declaration keywords. A const is known at shader creation, an override at pipeline
// creation and a let at run time, while a var names a place in memory.
enum class VariableFlavor : uint8_t {
    Const,
    Let,
    Override,
    Var,
};

enum class ParameterRole : uint8_t {
    UserDefined,
    StageIn,
    BindGroup,
    PackedResource,
};

enum class StructureRole : uint8_t {
    UserDefined,
    VertexInput,
    FragmentInput,
    ComputeInput,
    VertexOutput,
    VertexOutputWrapper,
    ArgumentBuffer,
    // Building a twin does not set this: the Structure constructor links the original to its twin
    // but leaves the original's role as it was.
    UserDefinedWithPackedTwin,
    PackedTwin,
    FragmentOutput,
    FragmentOutputWrapper,
};

// The Variable constructor takes no role, so a variable starts as UserDefined and gets the other
// value later, through setRole or roleReference.
enum class VariableRole : uint8_t {
    UserDefined,
    PackedResource,
};

// The sizes stay expressions because WGSL lets them depend on override constants, which have no
// value until pipeline creation. WGSL also lets y and z be left out, and all three pointers start
// null, so test them before use.
struct WorkgroupSize {
    Expression* x { nullptr };
    Expression* y { nullptr };
    Expression* z { nullptr };
};

// A forward declaration is enough here, as Function only stores and returns a reference to the
// body.
class CompoundStatement;

// Mangling keeps alias names (see CallTargetKind), and unlike Function and Variable this class
// holds no unmangled copy.
class TypeAlias final : public Declaration {
public:
    TypeAlias(const SourceSpan& span, Identifier&& name, Expression& type)
        : Declaration(span)
        , m_name(std::move(name))
        , m_type(type)
    {
    }
    NodeKind kind() const override { return NodeKind::TypeAlias; }
    Identifier& name() override { return m_name; }
    // Not virtual: Declaration has only the non-const name(), so a const node can be asked for its
    // name only through its concrete type.
    const Identifier& name() const { return m_name; }

    // Constness does not pass through a reference member, so even a const alias hands out a type
    // expression that can be changed.
    Expression& type() const { return m_type; }

private:
    Identifier m_name;
    Expression& m_type;
};

// A plain Node and not a Declaration: code that holds a Declaration reference never meets a
// parameter through it, and name() here overrides nothing.
class Parameter final : public Node {
public:
    Parameter(const SourceSpan& span, Identifier&& name, Expression& typeName, ReferenceWrapperVector<Attribute>&& attributes, ParameterRole role = ParameterRole::UserDefined)
        : Node(span)
        , m_role(role)
        , m_name(std::move(name))
        , m_typeName(typeName)
        , m_attributes(std::move(attributes))
    {
    }
    NodeKind kind() const override { return NodeKind::Parameter; }

    ParameterRole role() const { return m_role; }
    Identifier& name() { return m_name; }
    const Identifier& name() const { return m_name; }
    Expression& typeName() const { return m_typeName; }
    ReferenceWrapperVector<Attribute>& attributes() { return m_attributes; }
    const ReferenceWrapperVector<Attribute>& attributes() const { return m_attributes; }

    // The values from here down are stored apart from the attribute list. Setting one does not
    // edit attributes(), and changing the list does not update them; an empty optional means that
    // no value has been recorded.
    bool invariant() const { return m_invariant; }
    void setInvariant(bool invariant) { m_invariant = invariant; }
    const std::optional<Builtin>& builtin() const { return m_builtin; }
    void setBuiltin(std::optional<Builtin> builtin) { m_builtin = builtin; }
    const std::optional<Interpolation>& interpolation() const { return m_interpolation; }
    void setInterpolation(std::optional<Interpolation> interpolation) { m_interpolation = interpolation; }
    const std::optional<uint32_t>& location() const { return m_location; }
    void setLocation(std::optional<uint32_t> location) { m_location = location; }

private:
    // Fixed at construction: unlike Variable and Structure, a parameter has no way to change its
    // role later.
    ParameterRole m_role;
    Identifier m_name;
    Expression& m_typeName;
    ReferenceWrapperVector<Attribute> m_attributes;
    bool m_invariant { false };
    std::optional<Builtin> m_builtin;
    std::optional<Interpolation> m_interpolation;
    std::optional<uint32_t> m_location;
};

class Function final : public Declaration {
public:
    // A null maybeReturnType stands for a function without a return type, so check it before use.
    // The body is a reference and must exist before the function is built.
    Function(const SourceSpan& span, Identifier&& name, ReferenceWrapperVector<Parameter>&& parameters, Expression* maybeReturnType, CompoundStatement& body, ReferenceWrapperVector<Attribute>&& attributes, ReferenceWrapperVector<Attribute>&& returnAttributes)
        : Declaration(span)
        , m_name(std::move(name))
        , m_unmangledName(m_name.id())
        , m_parameters(std::move(parameters))
        , m_attributes(std::move(attributes))
        , m_returnAttributes(std::move(returnAttributes))
        , m_maybeReturnType(maybeReturnType)
        , m_body(body)
    {
    }
    NodeKind kind() const override { return NodeKind::Function; }
    Identifier& name() override { return m_name; }
    const Identifier& name() const { return m_name; }

    DiagnosticContainer& diagnostics() { return m_diagnostics; }
    const DiagnosticContainer& diagnostics() const { return m_diagnostics; }
    // The spelling before name mangling renamed `name`.
    const Orrin::String& unmangledName() const { return m_unmangledName; }
    ReferenceWrapperVector<Parameter>& parameters() { return m_parameters; }
    const ReferenceWrapperVector<Parameter>& parameters() const { return m_parameters; }
    ReferenceWrapperVector<Attribute>& attributes() { return m_attributes; }
    const ReferenceWrapperVector<Attribute>& attributes() const { return m_attributes; }
    // WGSL allows attributes both before fn and after the arrow, so the two lists are kept apart:
    // @compute belongs in attributes(), while @location(0) on the result belongs here.
    ReferenceWrapperVector<Attribute>& returnAttributes() { return m_returnAttributes; }
    const ReferenceWrapperVector<Attribute>& returnAttributes() const { return m_returnAttributes; }
    Expression* maybeReturnType() const { return m_maybeReturnType; }
    CompoundStatement& body() const { return m_body; }

    // WGSL's @must_use makes it an error to call the function and drop its result. False until
    // set.
    bool mustUse() const { return m_mustUse; }
    void setMustUse(bool mustUse) { m_mustUse = mustUse; }
    // Set for entry points.
    const std::optional<ShaderStage>& stage() const { return m_stage; }
    void setStage(std::optional<ShaderStage> stage) { m_stage = stage; }
    // There are two levels of absence: an empty optional means that no size is recorded, while a
    // filled one may still hold null y or z pointers.
    const std::optional<WorkgroupSize>& workgroupSize() const { return m_workgroupSize; }
    void setWorkgroupSize(std::optional<WorkgroupSize> size) { m_workgroupSize = size; }
    bool returnInvariant() const { return m_returnInvariant; }
    void setReturnInvariant(bool invariant) { m_returnInvariant = invariant; }
    const std::optional<Builtin>& returnBuiltin() const { return m_returnBuiltin; }
    void setReturnBuiltin(std::optional<Builtin> builtin) { m_returnBuiltin = builtin; }
    const std::optional<Interpolation>& returnInterpolation() const { return m_returnInterpolation; }
    void setReturnInterpolation(std::optional<Interpolation> interpolation) { m_returnInterpolation = interpolation; }
    const std::optional<uint32_t>& returnLocation() const { return m_returnLocation; }
    void setReturnLocation(std::optional<uint32_t> location) { m_returnLocation = location; }

private:
    DiagnosticContainer m_diagnostics;
    Identifier m_name;
    // Must stay declared after m_name. Members are initialized in declaration order, and the
    // constructor fills this one from m_name.id() because the name parameter has already been
    // moved from.
    Orrin::String m_unmangledName;
    ReferenceWrapperVector<Parameter> m_parameters;
    ReferenceWrapperVector<Attribute> m_attributes;
    ReferenceWrapperVector<Attribute> m_returnAttributes;
    Expression* m_maybeReturnType;
    CompoundStatement& m_body;
    bool m_mustUse { false };
    std::optional<ShaderStage> m_stage;
    std::optional<WorkgroupSize> m_workgroupSize;
    bool m_returnInvariant { false };
    std::optional<Builtin> m_returnBuiltin;
    std::optional<Interpolation> m_returnInterpolation;
    std::optional<uint32_t> m_returnLocation;
};

// The address space and access mode of `var<...>`.
class VariableQualifier final : public Node {
public:
    // Without a written access mode the address space's default applies.
    VariableQualifier(const SourceSpan& span, AddressSpace addressSpace, std::optional<AccessMode> accessMode)
        : Node(span)
        , m_addressSpace(addressSpace)
        , m_accessMode(accessMode ? *accessMode : defaultAccessMode(addressSpace))
        , m_hasExplicitAccessMode(accessMode.has_value())
    {
    }
    // Takes the mode and the flag as given and fills in no default, so a caller can supply a mode
    // and still record that the source did not write one. For example, Function, ReadWrite and
    // false give the same qualifier as the other constructor makes from Function and nullopt.
    VariableQualifier(const SourceSpan& span, AddressSpace addressSpace, AccessMode accessMode, bool hasExplicitAccessMode)
        : Node(span)
        , m_addressSpace(addressSpace)
        , m_accessMode(accessMode)
        , m_hasExplicitAccessMode(hasExplicitAccessMode)
    {
    }
    NodeKind kind() const override { return NodeKind::VariableQualifier; }

    AddressSpace addressSpace() const { return m_addressSpace; }
    AccessMode accessMode() const { return m_accessMode; }
    // accessMode() alone cannot tell a written mode from a default one. For example, var<storage>
    // and var<storage, read> both give Read, and only this flag tells them apart.
    bool hasExplicitAccessMode() const { return m_hasExplicitAccessMode; }

    // Static and dependent only on its argument, so the constructor can call it while the node's
    // members are still being initialized. For example, var<private> without a mode gets
    // ReadWrite, and var<uniform> gets Read.
    static constexpr AccessMode defaultAccessMode(AddressSpace addressSpace)
    {
        switch (addressSpace) {
        case AddressSpace::Function:
        case AddressSpace::Private:
        case AddressSpace::Workgroup:
            return AccessMode::ReadWrite;
        // An address space added to the enum later also lands here and becomes read-only by
        // default, unless it is given a case above.
        default:
            return AccessMode::Read;
        }
    }

private:
    AddressSpace m_addressSpace;
    AccessMode m_accessMode;
    bool m_hasExplicitAccessMode;
};

// One class serves all four flavors, so check flavor() before relying on a field that suits only
// some of them: in WGSL a qualifier goes only with var, and an id only with override.
class Variable final : public Declaration {
public:
    // A written type wins over the initializer: for var x: f32 = 1, the stored type comes from f32
    // and not from the literal. The type is read once, here. Expressions that the checker has not
    // typed yet give null, and typing them later does not update this node, so setStoreType must
    // then supply the type. A pass that builds a variable from typed expressions gets the stored
    // type at once.
    Variable(const SourceSpan& span, VariableFlavor flavor, Identifier&& name, VariableQualifier* maybeQualifier, Expression* maybeTypeName, Expression* maybeInitializer, ReferenceWrapperVector<Attribute>&& attributes)
        : Declaration(span)
        , m_name(std::move(name))
        , m_unmangledName(m_name)
        , m_attributes(std::move(attributes))
        , m_maybeQualifier(maybeQualifier)
        , m_maybeTypeName(maybeTypeName)
        , m_maybeInitializer(maybeInitializer)
        , m_flavor(flavor)
    {
        // A variable with neither a type nor an initializer is rejected by the type checker;
        // until then it simply has no stored type.
        if (maybeTypeName)
            m_storeType = maybeTypeName->inferredType();
        else if (maybeInitializer)
            m_storeType = maybeInitializer->inferredType();
    }
    NodeKind kind() const override { return NodeKind::Variable; }
    Identifier& name() override { return m_name; }
    const Identifier& name() const { return m_name; }

    // The spelling (and span) before name mangling renamed `name`.
    const Identifier& unmangledName() const { return m_unmangledName; }
    ReferenceWrapperVector<Attribute>& attributes() { return m_attributes; }
    const ReferenceWrapperVector<Attribute>& attributes() const { return m_attributes; }
    VariableQualifier* maybeQualifier() const { return m_maybeQualifier; }
    Expression* maybeTypeName() const { return m_maybeTypeName; }
    Expression* maybeInitializer() const { return m_maybeInitializer; }
    VariableFlavor flavor() const { return m_flavor; }

    VariableRole role() const { return m_role; }
    // Refers to the field itself, not to a copy: a write through it changes the node, and it must
    // not be kept longer than the node lives.
    VariableRole& roleReference() { return m_role; }
    void setRole(VariableRole role) { m_role = role; }
    // This is a type expression node, while storeType() is a resolved Type. The two are set
    // separately, and changing one does not update the other.
    Expression* referenceType() const { return m_referenceType; }
    void setReferenceType(Expression* type) { m_referenceType = type; }
    const Type* storeType() const { return m_storeType; }
    void setStoreType(const Type* type) { m_storeType = type; }
    // The constructor does not copy the address space or access mode from the qualifier. Both stay
    // empty until set, even when maybeQualifier() already holds them.
    const std::optional<AddressSpace>& addressSpace() const { return m_addressSpace; }
    void setAddressSpace(std::optional<AddressSpace> addressSpace) { m_addressSpace = addressSpace; }
    const std::optional<AccessMode>& accessMode() const { return m_accessMode; }
    void setAccessMode(std::optional<AccessMode> accessMode) { m_accessMode = accessMode; }
    // Zero is a valid binding, group and id, so test whether the optional holds a value, not
    // whether the number is nonzero. Each is set on its own, so a binding may be present without a
    // group.
    const std::optional<uint32_t>& binding() const { return m_binding; }
    void setBinding(std::optional<uint32_t> binding) { m_binding = binding; }
    const std::optional<uint32_t>& group() const { return m_group; }
    void setGroup(std::optional<uint32_t> group) { m_group = group; }
    const std::optional<uint32_t>& id() const { return m_id; }
    void setId(std::optional<uint32_t> id) { m_id = id; }

private:
    Identifier m_name;
    // Must stay declared after m_name, since the constructor copies it from there once the name
    // parameter has been moved from.
    Identifier m_unmangledName;
    ReferenceWrapperVector<Attribute> m_attributes;
    VariableQualifier* m_maybeQualifier;
    Expression* m_maybeTypeName;
    Expression* m_maybeInitializer;
    VariableFlavor m_flavor;
    VariableRole m_role { VariableRole::UserDefined };
    Expression* m_referenceType { nullptr };
    const Type* m_storeType { nullptr };
    std::optional<AddressSpace> m_addressSpace;
    std::optional<AccessMode> m_accessMode;
    std::optional<uint32_t> m_binding;
    std::optional<uint32_t> m_group;
    std::optional<uint32_t> m_id;
};

// Carries layout numbers next to stage input and output facts, because a WGSL structure may
// describe memory, the values passed between stages, or both.
class StructureMember final : public Node {
public:
    StructureMember(const SourceSpan& span, Identifier&& name, Expression& type, ReferenceWrapperVector<Attribute>&& attributes)
        : Node(span)
        , m_name(std::move(name))
        , m_unmangledName(m_name)
        , m_attributes(std::move(attributes))
        , m_type(type)
    {
    }
    NodeKind kind() const override { return NodeKind::StructureMember; }

    Identifier& name() { return m_name; }
    const Identifier& name() const { return m_name; }
    // Keeps the name and span as they were at construction; renaming through name() does not touch
    // it.
    const Identifier& unmangledName() const { return m_unmangledName; }
    ReferenceWrapperVector<Attribute>& attributes() { return m_attributes; }
    const ReferenceWrapperVector<Attribute>& attributes() const { return m_attributes; }
    Expression& type() const { return m_type; }

    // A plain number, not an optional: 0 is both the starting value and the true offset of a first
    // member, so it does not show whether the layout has been worked out.
    uint32_t offset() const { return m_offset; }
    void setOffset(uint32_t offset) { m_offset = offset; }
    uint32_t padding() const { return m_padding; }
    void setPadding(uint32_t padding) { m_padding = padding; }
    bool invariant() const { return m_invariant; }
    void setInvariant(bool invariant) { m_invariant = invariant; }
    // Unlike offset and padding, alignment and size can be empty, which keeps "nothing recorded"
    // apart from any number.
    const std::optional<uint32_t>& alignment() const { return m_alignment; }
    void setAlignment(std::optional<uint32_t> alignment) { m_alignment = alignment; }
    const std::optional<uint32_t>& size() const { return m_size; }
    void setSize(std::optional<uint32_t> size) { m_size = size; }
    const std::optional<Builtin>& builtin() const { return m_builtin; }
    void setBuiltin(std::optional<Builtin> builtin) { m_builtin = builtin; }
    const std::optional<uint32_t>& location() const { return m_location; }
    void setLocation(std::optional<uint32_t> location) { m_location = location; }
    // With dual-source blending two fragment outputs share location 0 and differ only in
    // blend_src, 0 or 1, so the location alone does not identify such a member.
    const std::optional<uint32_t>& blendSrc() const { return m_blendSrc; }
    void setBlendSrc(std::optional<uint32_t> blendSrc) { m_blendSrc = blendSrc; }
    const std::optional<Interpolation>& interpolation() const { return m_interpolation; }
    void setInterpolation(std::optional<Interpolation> interpolation) { m_interpolation = interpolation; }

private:
    Identifier m_name;
    // Copied from m_name in the constructor, so it must stay declared after it.
    Identifier m_unmangledName;
    ReferenceWrapperVector<Attribute> m_attributes;
    Expression& m_type;
    uint32_t m_offset { 0 };
    uint32_t m_padding { 0 };
    bool m_invariant { false };
    std::optional<uint32_t> m_alignment;
    std::optional<uint32_t> m_size;
    std::optional<Builtin> m_builtin;
    std::optional<uint32_t> m_location;
    std::optional<uint32_t> m_blendSrc;
    std::optional<Interpolation> m_interpolation;
};

class Structure final : public Declaration {
public:
    // A packed twin names the structure it packs; that structure learns of its twin, and the
    // twin starts from its computed size and alignment.
    Structure(const SourceSpan& span, Identifier&& name, ReferenceWrapperVector<StructureMember>&& members, StructureRole role = StructureRole::UserDefined, Structure* unpackedStructure = nullptr)
        : Declaration(span)
        , m_name(std::move(name))
        , m_members(std::move(members))
        , m_role(role)
        , m_unpackedStructure(unpackedStructure)
    {
        // Without an unpacked structure there is nothing to link, and the size and alignment start
        // empty.
        if (unpackedStructure) {
            // The original keeps this address, so a twin must stay where it was built: a copy or a
            // move would leave the link on the old node. A second twin for the same original
            // replaces the link to the first.
            unpackedStructure->m_packedStructure = this;
            // Copied once, so the original needs its layout before the twin is built. If it holds
            // size 32 and alignment 16, the twin starts with 32 and 16; if they are still empty,
            // so are the twin's. A later setSize on either one does not reach the other.
            m_size = unpackedStructure->m_size;
            m_alignment = unpackedStructure->m_alignment;
        }
    }
    NodeKind kind() const override { return NodeKind::Structure; }
    Identifier& name() override { return m_name; }
    const Identifier& name() const { return m_name; }

    ReferenceWrapperVector<StructureMember>& members() { return m_members; }
    const ReferenceWrapperVector<StructureMember>& members() const { return m_members; }
    StructureRole role() const { return m_role; }
    StructureRole& roleReference() { return m_role; }
    void setRole(StructureRole role) { m_role = role; }
    // Leads from a twin back to its original and is null for a structure built without one. It has
    // no setter, so this side of the link is fixed at construction.
    Structure* unpackedStructure() const { return m_unpackedStructure; }
    Structure* packedStructure() const { return m_packedStructure; }
    // Changes this side only: the given structure's unpackedStructure() stays as it is, so the
    // caller has to keep the two links in agreement.
    void setPackedStructure(Structure* structure) { m_packedStructure = structure; }

    // A structure is a Declaration and not an Expression, so it needs its own type field. Null
    // until set.
    const Type* inferredType() const { return m_inferredType; }
    void setInferredType(const Type* type) { m_inferredType = type; }
    // Independent of size() and alignment(): these may hold computed values while the flag is
    // still false, so do not infer one from the other.
    bool hasSizeOrAlignAttributes() const { return m_hasSizeOrAlignAttributes; }
    void setHasSizeOrAlignAttributes(bool value) { m_hasSizeOrAlignAttributes = value; }
    const std::optional<uint32_t>& size() const { return m_size; }
    void setSize(std::optional<uint32_t> size) { m_size = size; }
    const std::optional<uint32_t>& alignment() const { return m_alignment; }
    void setAlignment(std::optional<uint32_t> alignment) { m_alignment = alignment; }

private:
    Identifier m_name;
    ReferenceWrapperVector<StructureMember> m_members;
    StructureRole m_role;
    Structure* m_unpackedStructure;
    Structure* m_packedStructure { nullptr };
    const Type* m_inferredType { nullptr };
    bool m_hasSizeOrAlignAttributes { false };
    std::optional<uint32_t> m_size;
    std::optional<uint32_t> m_alignment;
};

} // namespace WGSL::AST

// These lines stand outside the namespace, after the classes are complete. Every node class
// defined above has one, so a new class needs its own line too.
WGSL_AST_CONCRETE_TYPE_TRAITS(TypeAlias)
WGSL_AST_CONCRETE_TYPE_TRAITS(Parameter)
WGSL_AST_CONCRETE_TYPE_TRAITS(Function)
WGSL_AST_CONCRETE_TYPE_TRAITS(VariableQualifier)
WGSL_AST_CONCRETE_TYPE_TRAITS(Variable)
WGSL_AST_CONCRETE_TYPE_TRAITS(StructureMember)
WGSL_AST_CONCRETE_TYPE_TRAITS(Structure)
