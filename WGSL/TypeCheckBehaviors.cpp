#include "WGSL/TypeChecker.h"

#include "WGSL/WGSLShaderModule.h"

namespace WGSL {

// Placeholder until this part of the checker is written.
static CompilationMessage notYetChecked() { return CompilationMessage("not yet checked"_s, SourceSpan { 0, 0, 0, 0 }); }

Result<Behaviors> TypeChecker::analyzeStatements(AST::ReferenceWrapperVector<AST::Statement>&)
{
    return notYetChecked();
}

Result<Behaviors> TypeChecker::analyze(AST::Statement&)
{
    return notYetChecked();
}

Result<Behaviors> TypeChecker::analyze(AST::CompoundStatement&)
{
    return notYetChecked();
}

Result<Behaviors> TypeChecker::analyze(AST::ForStatement&)
{
    return notYetChecked();
}

Result<Behaviors> TypeChecker::analyze(AST::IfStatement&)
{
    return notYetChecked();
}

Result<Behaviors> TypeChecker::analyze(AST::LoopStatement&)
{
    return notYetChecked();
}

Result<Behaviors> TypeChecker::analyze(AST::SwitchStatement&)
{
    return notYetChecked();
}

Result<Behaviors> TypeChecker::analyze(AST::WhileStatement&)
{
    return notYetChecked();
}

} // namespace WGSL
