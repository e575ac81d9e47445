#include "WGSL/TypeChecker.h"

#include "WGSL/WGSLShaderModule.h"

namespace WGSL {

// Placeholder until this part of the checker is written.
static CompilationMessage notYetChecked() { return CompilationMessage("not yet checked"_s, SourceSpan { 0, 0, 0, 0 }); }

Result<const Type*> TypeChecker::chooseOverload(Orrin::ASCIILiteral kind, const SourceSpan&, AST::Expression* node, const Orrin::String& name, AST::ReferenceWrapperVector<AST::Expression>& arguments, const Orrin::Vector<const Type*>& typeArguments)
{
    return notYetChecked();
}

Result<const Type*> TypeChecker::chooseOverloadForInferredArguments(Orrin::ASCIILiteral kind, const SourceSpan&, AST::Expression* node, const Orrin::String& name, const OverloadedDeclaration*, AST::ReferenceWrapperVector<AST::Expression>& arguments, const Orrin::Vector<const Type*>& typeArguments)
{
    return notYetChecked();
}

} // namespace WGSL
