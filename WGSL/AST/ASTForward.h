/*
 * Numbers the concrete kinds of syntax-tree node and sorts those numbers into families, so that
 * code holding a plain Node can find out what it has. A node's virtual kind() supplies the value,
 * and predicates such as isStatementKind decide whether a checked down-cast to a family's base
 * class succeeds. Attributes, literals and statements are unbroken runs tested by their two ends;
 * the other families are tested kind by kind. The forward declarations let headers hold nodes by
 * reference or pointer without including their definitions.
 */
#pragma once

#include <cstdint>

namespace WGSL {

struct Type;
class ShaderModule;

namespace AST {

// The kind of every concrete node class. The numbers are fixed: family dispatch and tests rely on
// them, and 17, 25 and 37 belong to no class.
enum class NodeKind : uint8_t {
    // What Node::kind() returns unless a class overrides it. Every family predicate below rejects
    // 0, so a class that forgets the override fails the family casts.
    Node = 0,
    AlignAttribute = 1,
    BindingAttribute = 2,
    BlendSrcAttribute = 3,
    BuiltinAttribute = 4,
    ConstAttribute = 5,
    DiagnosticAttribute = 6,
    GroupAttribute = 7,
    IdAttribute = 8,
    InterpolateAttribute = 9,
    InvariantAttribute = 10,
    LocationAttribute = 11,
    MustUseAttribute = 12,
    SizeAttribute = 13,
    StageAttribute = 14,
    WorkgroupSizeAttribute = 15,
    ConstAssert = 16,
    DiagnosticDirective = 18,
    BinaryExpression = 19,
    CallExpression = 20,
    FieldAccessExpression = 21,
    IdentifierExpression = 22,
    IdentityExpression = 23,
    IndexAccessExpression = 24,
    UnaryExpression = 26,
    Function = 27,
    Parameter = 28,
    Identifier = 29,
    AbstractFloatLiteral = 30,
    AbstractIntegerLiteral = 31,
    BoolLiteral = 32,
    Float32Literal = 33,
    Float16Literal = 34,
    Signed32Literal = 35,
    Unsigned32Literal = 36,
    AssignmentStatement = 38,
    BreakStatement = 39,
    CallStatement = 40,
    CompoundAssignmentStatement = 41,
    CompoundStatement = 42,
    ConstAssertStatement = 43,
    ContinueStatement = 44,
    DecrementIncrementStatement = 45,
    DiscardStatement = 46,
    ForStatement = 47,
    IfStatement = 48,
    LoopStatement = 49,
    PhonyAssignmentStatement = 50,
    ReturnStatement = 51,
    SwitchStatement = 52,
    VariableStatement = 53,
    WhileStatement = 54,
    Structure = 55,
    StructureMember = 56,
    TypeAlias = 57,
    ArrayTypeExpression = 58,
    ElaboratedTypeExpression = 59,
    ReferenceTypeExpression = 60,
    Variable = 61,
    VariableQualifier = 62,
};

// The highest value, not a count: a table indexed by kind needs 63 entries, the unused numbers
// included. Nothing here ties it to the enumeration, so a kind numbered above VariableQualifier
// means raising it by hand.
inline constexpr unsigned maximumNodeKind = 62;

// Accepts 1 to 15. Both neighbours, Node at 0 and ConstAssert at 16, fall outside.
constexpr bool isAttributeKind(NodeKind kind)
{
    return kind >= NodeKind::AlignAttribute && kind <= NodeKind::WorkgroupSizeAttribute;
}

// The seven literal kinds, numbered side by side: leaves, each with the value the type checker records on it.
static_assert(static_cast<unsigned>(NodeKind::Unsigned32Literal) - static_cast<unsigned>(NodeKind::AbstractFloatLiteral) == 6);
// The assertion above fixes only the distance between the ends, 36 - 30 = 6. It would not notice a
// kind that is no literal placed between them.
constexpr bool isLiteralKind(NodeKind kind)
{
    return kind >= NodeKind::AbstractFloatLiteral && kind <= NodeKind::Unsigned32Literal;
}

// Type expressions count as expressions too. Their numbers, 58 to 60, lie beyond the statements,
// and 25 is unused, so one range would let in wrong values. An expression kind left out of the
// switch falls to the default and is not recognised.
constexpr bool isExpressionKind(NodeKind kind)
{
    if (isLiteralKind(kind))
        return true;
    switch (kind) {
    case NodeKind::BinaryExpression:
    case NodeKind::CallExpression:
    case NodeKind::FieldAccessExpression:
    case NodeKind::IdentifierExpression:
    case NodeKind::IdentityExpression:
    case NodeKind::IndexAccessExpression:
    case NodeKind::UnaryExpression:
    case NodeKind::ArrayTypeExpression:
    case NodeKind::ElaboratedTypeExpression:
    case NodeKind::ReferenceTypeExpression:
        return true;
    default:
        return false;
    }
}

// Accepts 38 to 54, a run with no free number in it.
constexpr bool isStatementKind(NodeKind kind)
{
    return kind >= NodeKind::AssignmentStatement && kind <= NodeKind::WhileStatement;
}

// The numbers are scattered (16, 27, 55, 57, 61), hence the separate comparisons. Parameter,
// StructureMember and VariableQualifier are not declarations in this sense.
constexpr bool isDeclarationKind(NodeKind kind)
{
    return kind == NodeKind::ConstAssert || kind == NodeKind::Function || kind == NodeKind::Structure
        || kind == NodeKind::TypeAlias || kind == NodeKind::Variable;
}

constexpr bool isDirectiveKind(NodeKind kind) { return kind == NodeKind::DiagnosticDirective; }

class Node;
class Identifier;

class Expression;
class AbstractFloatLiteral;
class AbstractIntegerLiteral;
class ArrayTypeExpression;
class BinaryExpression;
class BoolLiteral;
class CallExpression;
class ElaboratedTypeExpression;
class FieldAccessExpression;
class Float16Literal;
class Float32Literal;
class IdentifierExpression;
class IdentityExpression;
class IndexAccessExpression;
class PointerDereferenceExpression;
class ReferenceTypeExpression;
class Signed32Literal;
class UnaryExpression;
class Unsigned32Literal;

class Attribute;
class AlignAttribute;
class BindingAttribute;
class BlendSrcAttribute;
class BuiltinAttribute;
class ConstAttribute;
class DiagnosticAttribute;
class GroupAttribute;
class IdAttribute;
class InterpolateAttribute;
class InvariantAttribute;
class LocationAttribute;
class MustUseAttribute;
class SizeAttribute;
class StageAttribute;
class WorkgroupSizeAttribute;

class Directive;
class DiagnosticDirective;

class Declaration;
class ConstAssert;
class Function;
class Structure;
class TypeAlias;
class Variable;
class Parameter;
class StructureMember;
class VariableQualifier;

class Statement;
class AssignmentStatement;
class BreakStatement;
class CallStatement;
class CompoundAssignmentStatement;
class CompoundStatement;
class ConstAssertStatement;
class ContinueStatement;
class DecrementIncrementStatement;
class DiscardStatement;
class ForStatement;
class IfStatement;
class LoopStatement;
class PhonyAssignmentStatement;
class ReturnStatement;
class SwitchStatement;
class VariableStatement;
class WhileStatement;

// None of these has a NodeKind, so the kind-based casts do not apply to them.
struct Continuing;
struct Diagnostic;
struct DiagnosticContainer;
struct Interpolation;
struct SwitchClause;
struct WorkgroupSize;

class Builder;

} // namespace AST
} // namespace WGSL
