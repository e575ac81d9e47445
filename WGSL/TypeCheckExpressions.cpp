#include "WGSL/TypeChecker.h"

#include "WGSL/WGSLShaderModule.h"

namespace WGSL {

// Placeholder until this part of the checker is written.
static CompilationMessage notYetChecked() { return CompilationMessage("not yet checked"_s, SourceSpan { 0, 0, 0, 0 }); }

Result<const Type*> TypeChecker::infer(AST::Expression&, Evaluation, DiscardResult)
{
    return notYetChecked();
}

Result<const Type*> TypeChecker::check(AST::Expression&, Constraint, Evaluation)
{
    return notYetChecked();
}

Result<void> TypeChecker::convertValue(const SourceSpan&, const Type*, OptionalConstantValue&)
{
    return notYetChecked();
}


Result<void> TypeChecker::visit(AST::Expression&)
{
    return notYetChecked();
}

Result<void> TypeChecker::visit(AST::IdentifierExpression&)
{
    return notYetChecked();
}

Result<const Type*> TypeChecker::lookupType(const AST::Identifier&)
{
    return notYetChecked();
}

Result<void> TypeChecker::visit(AST::UnaryExpression&)
{
    return notYetChecked();
}

Result<void> TypeChecker::visit(AST::BinaryExpression&)
{
    return notYetChecked();
}

Result<void> TypeChecker::binaryExpression(const SourceSpan&, AST::Expression* node, AST::BinaryOperation, AST::Expression& left, AST::Expression& right)
{
    return notYetChecked();
}

} // namespace WGSL

namespace WGSL {

template<typename T>
Result<void> TypeChecker::setConstantValue(T& expression, const Type*, ConstantValue&&)
{
    return notYetChecked();
}

template Result<void> TypeChecker::setConstantValue<AST::Expression>(AST::Expression&, const Type*, ConstantValue&&);
template Result<void> TypeChecker::setConstantValue<AST::CallExpression>(AST::CallExpression&, const Type*, ConstantValue&&);

} // namespace WGSL
