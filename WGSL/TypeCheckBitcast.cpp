#include "WGSL/TypeChecker.h"

#include "WGSL/WGSLShaderModule.h"

namespace WGSL {

// Placeholder until this part of the checker is written.
static CompilationMessage notYetChecked() { return CompilationMessage("not yet checked"_s, SourceSpan { 0, 0, 0, 0 }); }

Result<void> TypeChecker::bitcast(AST::CallExpression&, const Orrin::Vector<const Type*>& typeArguments)
{
    return notYetChecked();
}

} // namespace WGSL

namespace WGSL {

ConstantResult constantBitcast(const Type*, const Orrin::FixedVector<ConstantValue>&)
{
    return Orrin::String("not yet folded"_s);
}

} // namespace WGSL
