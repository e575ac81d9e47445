/*
 * Holds out-of-line expression methods that store constant values, record a call's table row and
 * read the callee back by its kind.
 */
#include "WGSL/AST/ASTExpression.h"

#include "WGSL/AST/ASTExpressions.h"
#include "WGSL/ConstantValue.h"
#include "WGSL/OverloadedDeclaration.h"

namespace WGSL::AST {

void Expression::setConstantValue(const OptionalConstantValue& value)
{
    m_constantValue = value;
}

void Expression::setConstantValue(OptionalConstantValue&& value)
{
    m_constantValue = std::move(value);
}

const Type* CallExpression::constructedType() const
{
    switch (m_calleeKind) {
    case CallTargetKind::StructureConstructor:
    case CallTargetKind::ArrayConstructor:
        return m_callee.type;
    case CallTargetKind::ValueConstructor:
        // The callee holds a table row here, not a type, so the answer is the call's own inferred
        // type, null until set.
        return inferredType();
    default:
        return nullptr;
    }
}

ValidateFunction CallExpression::validateFunction() const
{
    auto* declaration = builtinDeclaration();
    return declaration ? declaration->validateFunction : nullptr;
}

void CallExpression::setBuiltinDeclaration(const OverloadedDeclaration& declaration)
{
    // The kind and the union member must change together, since readers choose the member by the
    // kind.
    m_calleeKind = declaration.kind == OverloadedDeclaration::Kind::Constructor ? CallTargetKind::ValueConstructor : CallTargetKind::Builtin;
    m_callee.declaration = &declaration;
}

} // namespace WGSL::AST
