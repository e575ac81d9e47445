#include "WGSL/TypeChecker.h"

#include "WGSL/WGSLShaderModule.h"

namespace WGSL {

// Placeholder until this part of the checker is written.
static CompilationMessage notYetChecked() { return CompilationMessage("not yet checked"_s, SourceSpan { 0, 0, 0, 0 }); }

Result<void> TypeChecker::visit(AST::CallExpression&)
{
    return notYetChecked();
}

} // namespace WGSL
