#include "WGSL/TypeChecker.h"

#include "WGSL/WGSLShaderModule.h"

namespace WGSL {

// Placeholder until this part of the checker is written.
static CompilationMessage notYetChecked() { return CompilationMessage("not yet checked"_s, SourceSpan { 0, 0, 0, 0 }); }

Result<void> TypeChecker::visit(AST::FieldAccessExpression&)
{
    return notYetChecked();
}

Result<const Type*> TypeChecker::vectorFieldAccess(const Types::Vector&, AST::FieldAccessExpression&)
{
    return notYetChecked();
}

Result<void> TypeChecker::visit(AST::IndexAccessExpression&)
{
    return notYetChecked();
}

} // namespace WGSL

namespace WGSL {

bool hasDuplicateSwizzleComponents(const AST::Expression&)
{
    return false;
}

} // namespace WGSL
