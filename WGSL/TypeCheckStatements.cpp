#include "WGSL/TypeChecker.h"

#include "WGSL/WGSLShaderModule.h"

namespace WGSL {

// Placeholder until this part of the checker is written.
static CompilationMessage notYetChecked() { return CompilationMessage("not yet checked"_s, SourceSpan { 0, 0, 0, 0 }); }

Result<void> TypeChecker::visit(AST::Statement&)
{
    return notYetChecked();
}

Result<void> TypeChecker::visit(AST::AssignmentStatement&)
{
    return notYetChecked();
}

Result<void> TypeChecker::visit(AST::CallStatement&)
{
    return notYetChecked();
}

Result<void> TypeChecker::visit(AST::CompoundAssignmentStatement&)
{
    return notYetChecked();
}

Result<void> TypeChecker::visit(AST::CompoundStatement&)
{
    return notYetChecked();
}

Result<void> TypeChecker::visit(AST::DecrementIncrementStatement&)
{
    return notYetChecked();
}

Result<void> TypeChecker::visit(AST::ForStatement&)
{
    return notYetChecked();
}

Result<void> TypeChecker::visit(AST::IfStatement&)
{
    return notYetChecked();
}

Result<void> TypeChecker::visit(AST::LoopStatement&)
{
    return notYetChecked();
}

Result<void> TypeChecker::visit(AST::Continuing&)
{
    return notYetChecked();
}

Result<void> TypeChecker::visit(AST::PhonyAssignmentStatement&)
{
    return notYetChecked();
}

Result<void> TypeChecker::visit(AST::ReturnStatement&)
{
    return notYetChecked();
}

Result<void> TypeChecker::visit(AST::SwitchStatement&)
{
    return notYetChecked();
}

Result<void> TypeChecker::visit(AST::WhileStatement&)
{
    return notYetChecked();
}

} // namespace WGSL
