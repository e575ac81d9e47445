#include "WGSL/TypeChecker.h"

#include "WGSL/WGSLShaderModule.h"

namespace WGSL {

// Placeholder until this part of the checker is written.
static CompilationMessage notYetChecked() { return CompilationMessage("not yet checked"_s, SourceSpan { 0, 0, 0, 0 }); }

Result<const Type*> TypeChecker::resolve(AST::Expression&)
{
    return notYetChecked();
}

Result<void> TypeChecker::visit(AST::ArrayTypeExpression&)
{
    return notYetChecked();
}

Result<void> TypeChecker::visit(AST::ElaboratedTypeExpression&)
{
    return notYetChecked();
}

Result<TexelFormat> TypeChecker::texelFormat(AST::Expression&)
{
    return notYetChecked();
}

Result<AccessMode> TypeChecker::accessMode(AST::Expression&)
{
    return notYetChecked();
}

Result<AddressSpace> TypeChecker::addressSpace(AST::Expression&)
{
    return notYetChecked();
}

Result<void> TypeChecker::validateF16Usage(const SourceSpan&, const Type*)
{
    return notYetChecked();
}

} // namespace WGSL
