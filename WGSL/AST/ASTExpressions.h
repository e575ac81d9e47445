#pragma once

#include "WGSL/AST/ASTExpression.h"
#include "WGSL/AST/ASTIdentifier.h"
#include "WGSL/Float16.h"
#include "WGSL/WGSLEnums.h"
#include "orrin/FixedVector.h"
#include "orrin/OptionSet.h"
#include "orrin/text/String.h"

#include <optional>
#include <span>

namespace Orrin {
class PrintStream;
}

namespace WGSL {
struct ConstantValue;
struct OverloadedDeclaration;
}

namespace WGSL::AST {

// The printed spelling of each operator is the operator as written in WGSL.
enum class BinaryOperation : uint8_t {
    Add,
    Subtract,
    Multiply,
    Divide,
    Modulo,
    And,
    Or,
    Xor,
    LeftShift,
    RightShift,
    Equal,
    NotEqual,
    GreaterThan,
    GreaterEqual,
    LessThan,
    LessEqual,
    ShortCircuitAnd,
    ShortCircuitOr,
};

enum class UnaryOperation : uint8_t {
    AddressOf,
    Complement,
    Dereference,
    Negate,
    Not,
};

Orrin::ASCIILiteral toASCIILiteral(BinaryOperation);
Orrin::ASCIILiteral toASCIILiteral(UnaryOperation);
void printInternal(Orrin::PrintStream&, BinaryOperation);
void printInternal(Orrin::PrintStream&, UnaryOperation);

// The validate hook of a builtin overload, as the builtin table holds it.
using ValidateFunction = std::optional<Orrin::String> (*)(const Orrin::FixedVector<std::optional<ConstantValue>>&, std::span<const Type* const>);

class BinaryExpression final : public Expression {
public:
    BinaryExpression(const SourceSpan& span, Expression& left, Expression& right, BinaryOperation operation)
        : Expression(span)
        , m_operation(operation)
        , m_left(left)
        , m_right(right)
    {
    }
    NodeKind kind() const override { return NodeKind::BinaryExpression; }

    Expression& left() const { return m_left; }
    Expression& right() const { return m_right; }
    Expression& leftExpression() const { return m_left; }
    Expression& rightExpression() const { return m_right; }
    BinaryOperation operation() const { return m_operation; }

private:
    // First, so that it sits in the padding at the end of the expression's own fields.
    BinaryOperation m_operation;
    Expression& m_left;
    Expression& m_right;
};

// What a call calls, as the type checker resolved it. Every pass asks the call rather than its target's
// spelling: a user declaration may be spelt like a builtin or like a generated name, and mangling renames the
// functions but keeps the names of type aliases.
enum class CallTargetKind : uint8_t {
    // Not resolved: the checker has not typed the call, or a pass built it without saying.
    Unresolved,
    // A module-scope function: `calledFunction()`.
    UserFunction,
    // A builtin function of the table: `builtinDeclaration()`.
    Builtin,
    // A vector, matrix or scalar constructor of the table: `builtinDeclaration()`; it builds the call's type.
    ValueConstructor,
    // A structure's constructor: `constructedType()` is the structure type.
    StructureConstructor,
    // An array's constructor: `constructedType()` is the array type.
    ArrayConstructor,
    // bitcast<T>(e), which has no row: the checker types it apart.
    Bitcast,
};

class CallExpression final : public Expression {
public:
    CallExpression(const SourceSpan& span, Expression& target, ReferenceWrapperVector<Expression>&& arguments)
        : Expression(span)
        , m_target(target)
        , m_arguments(std::move(arguments))
    {
    }
    // The copy has its own argument list (same references) and shares the constant box, the resolved name
    // and what the call calls; a move takes the list over.
    CallExpression(const CallExpression&) = default;
    CallExpression(CallExpression&&) = default;

    NodeKind kind() const override { return NodeKind::CallExpression; }

    Expression& target() const { return m_target; }
    ReferenceWrapperVector<Expression>& arguments() { return m_arguments; }
    const ReferenceWrapperVector<Expression>& arguments() const { return m_arguments; }

    // What the call calls, recorded once by the checker (or by the pass that built the call).
    CallTargetKind calleeKind() const { return m_calleeKind; }
    bool isUserFunctionCall() const { return m_calleeKind == CallTargetKind::UserFunction; }
    bool isConstructor() const
    {
        return m_calleeKind == CallTargetKind::ValueConstructor || m_calleeKind == CallTargetKind::StructureConstructor || m_calleeKind == CallTargetKind::ArrayConstructor;
    }
    // The function a user-function call calls; null for every other call.
    Function* calledFunction() const { return m_calleeKind == CallTargetKind::UserFunction ? m_callee.function : nullptr; }
    // The table row of a builtin function or value constructor call; null for every other call.
    const OverloadedDeclaration* builtinDeclaration() const
    {
        return m_calleeKind == CallTargetKind::Builtin || m_calleeKind == CallTargetKind::ValueConstructor ? m_callee.declaration : nullptr;
    }
    // The type a constructor call builds; null for every other call.
    const Type* constructedType() const;
    // The validate hook of the row, if any.
    ValidateFunction validateFunction() const;

    void setCalledFunction(Function& function)
    {
        m_calleeKind = CallTargetKind::UserFunction;
        m_callee.function = &function;
    }
    // A builtin function or a value constructor, as the row's kind says.
    void setBuiltinDeclaration(const OverloadedDeclaration&);
    void setStructureConstructor(const Type& structure)
    {
        m_calleeKind = CallTargetKind::StructureConstructor;
        m_callee.type = &structure;
    }
    void setArrayConstructor(const Type& array)
    {
        m_calleeKind = CallTargetKind::ArrayConstructor;
        m_callee.type = &array;
    }
    void setBitcast()
    {
        m_calleeKind = CallTargetKind::Bitcast;
        m_callee.type = nullptr;
    }

    // The name under which the checker resolved a builtin, value constructor ("vec3", "f32"), array
    // constructor ("array") or bitcast ("bitcast"); empty for user functions and structures. Only a spelling:
    // what the call calls is the callee above.
    const Orrin::String& resolvedTarget() const { return m_resolvedTarget; }
    void setResolvedTarget(const Orrin::String& name) { m_resolvedTarget = name; }
    Orrin::OptionSet<ShaderStage> visibility() const { return m_visibility; }
    void setVisibility(Orrin::OptionSet<ShaderStage> visibility) { m_visibility = visibility; }

private:
    // The one-byte fields first, in the padding at the end of the expression's own fields.
    CallTargetKind m_calleeKind { CallTargetKind::Unresolved };
    Orrin::OptionSet<ShaderStage> m_visibility { ShaderStage::Vertex, ShaderStage::Fragment, ShaderStage::Compute };
    Expression& m_target;
    ReferenceWrapperVector<Expression> m_arguments;
    Orrin::String m_resolvedTarget;
    // Which member holds is told by the kind.
    union {
        Function* function;
        const OverloadedDeclaration* declaration;
        const Type* type { nullptr };
    } m_callee;
};

// The vector component a swizzle letter selects: x and r 0, y and g 1, z and b 2, w and a 3; nothing for any
// other character.
constexpr std::optional<unsigned> swizzleComponent(char16_t letter)
{
    switch (letter) {
    case 'x':
    case 'r':
        return 0;
    case 'y':
    case 'g':
        return 1;
    case 'z':
    case 'b':
        return 2;
    case 'w':
    case 'a':
        return 3;
    default:
        return std::nullopt;
    }
}

class FieldAccessExpression final : public Expression {
public:
    FieldAccessExpression(const SourceSpan& span, Expression& base, Identifier&& fieldName)
        : Expression(span)
        , m_base(base)
        , m_fieldName(std::move(fieldName))
        , m_unmangledFieldName(m_fieldName)
    {
    }
    NodeKind kind() const override { return NodeKind::FieldAccessExpression; }

    Expression& base() const { return m_base; }
    Identifier& fieldName() { return m_fieldName; }
    const Identifier& fieldName() const { return m_fieldName; }
    // The spelling before name mangling renamed fieldName.
    const Identifier& unmangledFieldName() const { return m_unmangledFieldName; }

private:
    Expression& m_base;
    Identifier m_fieldName;
    Identifier m_unmangledFieldName;
};

class IdentifierExpression final : public Expression {
public:
    IdentifierExpression(const SourceSpan& span, Identifier&& identifier)
        : Expression(span)
        , m_identifier(std::move(identifier))
    {
    }
    NodeKind kind() const override { return NodeKind::IdentifierExpression; }

    Identifier& identifier() { return m_identifier; }
    const Identifier& identifier() const { return m_identifier; }

private:
    Identifier m_identifier;
};

// Stands for the wrapped expression unchanged (a larger replacement, or a rewritten pointer).
class IdentityExpression final : public Expression {
public:
    IdentityExpression(const SourceSpan& span, Expression& expression)
        : Expression(span)
        , m_expression(expression)
    {
        setInferredType(expression.inferredType());
    }
    NodeKind kind() const override { return NodeKind::IdentityExpression; }

    Expression& expression() const { return m_expression; }

private:
    Expression& m_expression;
};

class IndexAccessExpression final : public Expression {
public:
    IndexAccessExpression(const SourceSpan& span, Expression& base, Expression& index)
        : Expression(span)
        , m_base(base)
        , m_index(index)
    {
    }
    NodeKind kind() const override { return NodeKind::IndexAccessExpression; }

    Expression& base() const { return m_base; }
    Expression& index() const { return m_index; }

private:
    Expression& m_base;
    Expression& m_index;
};

// Declared for the visitor's benefit only: never constructed, and it has no kind of its own.
class PointerDereferenceExpression final : public Expression {
public:
    PointerDereferenceExpression(const SourceSpan& span, Expression& target)
        : Expression(span)
        , m_target(target)
    {
    }

    Expression& target() const { return m_target; }

private:
    Expression& m_target;
};

class UnaryExpression final : public Expression {
public:
    UnaryExpression(const SourceSpan& span, Expression& expression, UnaryOperation operation)
        : Expression(span)
        , m_operation(operation)
        , m_expression(expression)
    {
    }
    NodeKind kind() const override { return NodeKind::UnaryExpression; }

    Expression& expression() const { return m_expression; }
    UnaryOperation operation() const { return m_operation; }

private:
    UnaryOperation m_operation;
    Expression& m_expression;
};

template<NodeKind nodeKind, typename ValueType>
class LiteralExpression : public Expression {
public:
    LiteralExpression(const SourceSpan& span, ValueType value)
        : Expression(span)
        , m_value(value)
    {
    }
    NodeKind kind() const final { return nodeKind; }

    ValueType value() const { return m_value; }

private:
    // Never in the expression's padding: every expression must have room for the forwarding node that
    // a larger replacement puts in its place.
    alignas(8) ValueType m_value;
};

class AbstractFloatLiteral final : public LiteralExpression<NodeKind::AbstractFloatLiteral, double> {
    using LiteralExpression::LiteralExpression;
};
class AbstractIntegerLiteral final : public LiteralExpression<NodeKind::AbstractIntegerLiteral, int64_t> {
    using LiteralExpression::LiteralExpression;
};
class BoolLiteral final : public LiteralExpression<NodeKind::BoolLiteral, bool> {
    using LiteralExpression::LiteralExpression;
};
class Float32Literal final : public LiteralExpression<NodeKind::Float32Literal, float> {
    using LiteralExpression::LiteralExpression;
};
// The binary16 value, rounded once from the lexer's double.
class Float16Literal final : public LiteralExpression<NodeKind::Float16Literal, half> {
    using LiteralExpression::LiteralExpression;
};
class Signed32Literal final : public LiteralExpression<NodeKind::Signed32Literal, int32_t> {
    using LiteralExpression::LiteralExpression;
};
class Unsigned32Literal final : public LiteralExpression<NodeKind::Unsigned32Literal, uint32_t> {
    using LiteralExpression::LiteralExpression;
};

class ArrayTypeExpression final : public Expression {
public:
    // Either may be null: `array` alone has neither, a runtime-sized array has no count.
    ArrayTypeExpression(const SourceSpan& span, Expression* elementType, Expression* elementCount)
        : Expression(span)
        , m_elementType(elementType)
        , m_elementCount(elementCount)
    {
    }
    NodeKind kind() const override { return NodeKind::ArrayTypeExpression; }

    Expression* elementType() const { return m_elementType; }
    Expression* elementCount() const { return m_elementCount; }
    Expression* maybeElementType() const { return m_elementType; }
    Expression* maybeElementCount() const { return m_elementCount; }

private:
    Expression* m_elementType;
    Expression* m_elementCount;
};

// A type generator with template arguments, e.g. vec3<f32>.
class ElaboratedTypeExpression final : public Expression {
public:
    ElaboratedTypeExpression(const SourceSpan& span, Identifier&& base, ReferenceWrapperVector<Expression>&& arguments)
        : Expression(span)
        , m_base(std::move(base))
        , m_arguments(std::move(arguments))
    {
    }
    NodeKind kind() const override { return NodeKind::ElaboratedTypeExpression; }

    Identifier& base() { return m_base; }
    const Identifier& base() const { return m_base; }
    ReferenceWrapperVector<Expression>& arguments() { return m_arguments; }
    const ReferenceWrapperVector<Expression>& arguments() const { return m_arguments; }

private:
    Identifier m_base;
    ReferenceWrapperVector<Expression> m_arguments;
};

// The stored type of a reference; made by the type checker and the lowering passes only.
class ReferenceTypeExpression final : public Expression {
public:
    ReferenceTypeExpression(const SourceSpan& span, Expression& type)
        : Expression(span)
        , m_type(type)
    {
    }
    NodeKind kind() const override { return NodeKind::ReferenceTypeExpression; }

    Expression& type() const { return m_type; }

private:
    Expression& m_type;
};

} // namespace WGSL::AST

WGSL_AST_CONCRETE_TYPE_TRAITS(BinaryExpression)
WGSL_AST_CONCRETE_TYPE_TRAITS(CallExpression)
WGSL_AST_CONCRETE_TYPE_TRAITS(FieldAccessExpression)
WGSL_AST_CONCRETE_TYPE_TRAITS(IdentifierExpression)
WGSL_AST_CONCRETE_TYPE_TRAITS(IdentityExpression)
WGSL_AST_CONCRETE_TYPE_TRAITS(IndexAccessExpression)
WGSL_AST_CONCRETE_TYPE_TRAITS(UnaryExpression)
WGSL_AST_CONCRETE_TYPE_TRAITS(AbstractFloatLiteral)
WGSL_AST_CONCRETE_TYPE_TRAITS(AbstractIntegerLiteral)
WGSL_AST_CONCRETE_TYPE_TRAITS(BoolLiteral)
WGSL_AST_CONCRETE_TYPE_TRAITS(Float32Literal)
WGSL_AST_CONCRETE_TYPE_TRAITS(Float16Literal)
WGSL_AST_CONCRETE_TYPE_TRAITS(Signed32Literal)
WGSL_AST_CONCRETE_TYPE_TRAITS(Unsigned32Literal)
WGSL_AST_CONCRETE_TYPE_TRAITS(ArrayTypeExpression)
WGSL_AST_CONCRETE_TYPE_TRAITS(ElaboratedTypeExpression)
WGSL_AST_CONCRETE_TYPE_TRAITS(ReferenceTypeExpression)
// No node has this class, so no kind ever matches it.
WGSL_AST_TYPE_TRAITS(PointerDereferenceExpression, [](WGSL::AST::NodeKind) { return false; })
