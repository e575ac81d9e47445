/*
 * Defines the syntax tree nodes for attributes, split by what they carry: one expression, nothing
 * at all, or already parsed enum values. Two templates cover the first two groups, with the node
 * kind as their parameter, and the rest are written out by hand. A consumer holding an Attribute
 * reads kind() to find the concrete class, then casts and uses its accessors. The type traits at
 * the end of the file tie the classes to their kinds for those casts.
 */
#pragma once

#include "WGSL/AST/ASTExpression.h"
#include "WGSL/WGSLEnums.h"

namespace WGSL::AST {

// The mode of @builtin(frag_depth, ...).
enum class DepthMode : uint8_t {
    // Also the default of BuiltinAttribute, so a builtin written without a mode reads the same as
    // one that names this mode.
    Any,
    Less,
    Greater,
};

// A plain value pair, so it can be copied out of the attribute and outlive the node.
struct Diagnostic {
    SeverityControl severity;
    TriggeringRule triggeringRule;
};

// Holds the same two values as InterpolateAttribute but is no node: it has no span and no kind.
struct Interpolation {
    InterpolationType type;
    InterpolationSampling sampling;
};

// Attribute nodes keep the source form; the attribute validator writes what they mean into the
// node they decorate.
class Attribute : public Node {
protected:
    // Protected because a bare Attribute has no kind of its own; only derived classes can be
    // built.
    explicit Attribute(const SourceSpan& span)
        : Node(span)
    {
    }
};

// Takes the kind as a template argument, so each attribute with one operand is a distinct type
// with its own kind() and no extra state.
template<NodeKind nodeKind>
class ValueAttribute : public Attribute {
public:
    ValueAttribute(const SourceSpan& span, Expression& value)
        : Attribute(span)
        , m_value(value)
    {
    }
    NodeKind kind() const final { return nodeKind; }

    Expression& value() const { return m_value; }

private:
    // A reference to a node that lives elsewhere in the tree: not owned here, never null, and it
    // must live as long as this attribute.
    Expression& m_value;
};

// The presence of the node is the whole message; beyond its kind it stores just the span.
template<NodeKind nodeKind>
class FlagAttribute : public Attribute {
public:
    explicit FlagAttribute(const SourceSpan& span)
        : Attribute(span)
    {
    }
    NodeKind kind() const final { return nodeKind; }
};

// The derived classes add nothing but inherited constructors. They exist so that code can name and
// cast to a specific attribute, as the traits below require.
class AlignAttribute final : public ValueAttribute<NodeKind::AlignAttribute> {
    using ValueAttribute::ValueAttribute;
};
class BindingAttribute final : public ValueAttribute<NodeKind::BindingAttribute> {
    using ValueAttribute::ValueAttribute;
};
class BlendSrcAttribute final : public ValueAttribute<NodeKind::BlendSrcAttribute> {
    using ValueAttribute::ValueAttribute;
};
class GroupAttribute final : public ValueAttribute<NodeKind::GroupAttribute> {
    using ValueAttribute::ValueAttribute;
};
class IdAttribute final : public ValueAttribute<NodeKind::IdAttribute> {
    using ValueAttribute::ValueAttribute;
};
class LocationAttribute final : public ValueAttribute<NodeKind::LocationAttribute> {
    using ValueAttribute::ValueAttribute;
};
class SizeAttribute final : public ValueAttribute<NodeKind::SizeAttribute> {
    using ValueAttribute::ValueAttribute;
};

class ConstAttribute final : public FlagAttribute<NodeKind::ConstAttribute> {
    using FlagAttribute::FlagAttribute;
};
class InvariantAttribute final : public FlagAttribute<NodeKind::InvariantAttribute> {
    using FlagAttribute::FlagAttribute;
};
class MustUseAttribute final : public FlagAttribute<NodeKind::MustUseAttribute> {
    using FlagAttribute::FlagAttribute;
};

class BuiltinAttribute final : public Attribute {
public:
    // The depth mode is stored for whichever builtin is given; nothing here checks that the two
    // belong together.
    BuiltinAttribute(const SourceSpan& span, Builtin builtin, DepthMode depthMode = DepthMode::Any)
        : Attribute(span)
        , m_builtin(builtin)
        , m_depthMode(depthMode)
    {
    }
    NodeKind kind() const override { return NodeKind::BuiltinAttribute; }

    Builtin builtin() const { return m_builtin; }
    DepthMode depthMode() const { return m_depthMode; }

private:
    Builtin m_builtin;
    DepthMode m_depthMode;
};

class DiagnosticAttribute final : public Attribute {
public:
    DiagnosticAttribute(const SourceSpan& span, Diagnostic diagnostic)
        : Attribute(span)
        , m_diagnostic(diagnostic)
    {
    }
    NodeKind kind() const override { return NodeKind::DiagnosticAttribute; }

    // The mutable overload lets a later pass change the severity or rule in place, without
    // replacing the node.
    Diagnostic& diagnostic() { return m_diagnostic; }
    const Diagnostic& diagnostic() const { return m_diagnostic; }

private:
    Diagnostic m_diagnostic;
};

class InterpolateAttribute final : public Attribute {
public:
    InterpolateAttribute(const SourceSpan& span, InterpolationType type, InterpolationSampling sampling)
        : Attribute(span)
        , m_type(type)
        , m_sampling(sampling)
    {
    }
    NodeKind kind() const override { return NodeKind::InterpolateAttribute; }

    InterpolationType type() const { return m_type; }
    InterpolationSampling sampling() const { return m_sampling; }

private:
    InterpolationType m_type;
    InterpolationSampling m_sampling;
};

class StageAttribute final : public Attribute {
public:
    StageAttribute(const SourceSpan& span, ShaderStage stage)
        : Attribute(span)
        , m_stage(stage)
    {
    }
    NodeKind kind() const override { return NodeKind::StageAttribute; }

    ShaderStage stage() const { return m_stage; }

private:
    ShaderStage m_stage;
};

// Only x is required. For @workgroup_size(8, 4), x and y point at the two expressions and z is
// null.
class WorkgroupSizeAttribute final : public Attribute {
public:
    WorkgroupSizeAttribute(const SourceSpan& span, Expression& x, Expression* y, Expression* z)
        : Attribute(span)
        , m_x(x)
        , m_y(y)
        , m_z(z)
    {
    }
    NodeKind kind() const override { return NodeKind::WorkgroupSizeAttribute; }

    Expression& x() const { return m_x; }
    // Null when the source gives no such dimension, so callers must test it before use; maybeY()
    // returns the same pointer.
    Expression* y() const { return m_y; }
    Expression* z() const { return m_z; }
    Expression* maybeY() const { return m_y; }
    Expression* maybeZ() const { return m_z; }

private:
    Expression& m_x;
    Expression* m_y;
    Expression* m_z;
};

} // namespace WGSL::AST

// Attribute spans many kinds, so its check takes a predicate, while the concrete classes are
// listed by name alone. A new attribute class needs its own entry here, and its kind must satisfy
// isAttributeKind.
WGSL_AST_TYPE_TRAITS(Attribute, WGSL::AST::isAttributeKind)
WGSL_AST_CONCRETE_TYPE_TRAITS(AlignAttribute)
WGSL_AST_CONCRETE_TYPE_TRAITS(BindingAttribute)
WGSL_AST_CONCRETE_TYPE_TRAITS(BlendSrcAttribute)
WGSL_AST_CONCRETE_TYPE_TRAITS(BuiltinAttribute)
WGSL_AST_CONCRETE_TYPE_TRAITS(ConstAttribute)
WGSL_AST_CONCRETE_TYPE_TRAITS(DiagnosticAttribute)
WGSL_AST_CONCRETE_TYPE_TRAITS(GroupAttribute)
WGSL_AST_CONCRETE_TYPE_TRAITS(IdAttribute)
WGSL_AST_CONCRETE_TYPE_TRAITS(InterpolateAttribute)
WGSL_AST_CONCRETE_TYPE_TRAITS(InvariantAttribute)
WGSL_AST_CONCRETE_TYPE_TRAITS(LocationAttribute)
WGSL_AST_CONCRETE_TYPE_TRAITS(MustUseAttribute)
WGSL_AST_CONCRETE_TYPE_TRAITS(SizeAttribute)
WGSL_AST_CONCRETE_TYPE_TRAITS(StageAttribute)
WGSL_AST_CONCRETE_TYPE_TRAITS(WorkgroupSizeAttribute)
