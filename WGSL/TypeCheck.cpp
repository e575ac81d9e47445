#include "WGSL/TypeChecker.h"

#include "WGSL/TypeCheck.h"
#include "WGSL/WGSLShaderModule.h"

namespace WGSL {

// Placeholder until this part of the checker is written.
static CompilationMessage notYetChecked() { return CompilationMessage("not yet checked"_s, SourceSpan { 0, 0, 0, 0 }); }

std::optional<FailedCheck> typeCheck(ShaderModule& module)
{
    TypeChecker checker(module);
    return checker.check();
}

TypeChecker::TypeChecker(ShaderModule& module)
    : m_shaderModule(module)
    , m_types(module.types())
    , m_scopes(sharedBuiltinBindings())
{
}

std::optional<FailedCheck> TypeChecker::check()
{
    auto result = visit(m_shaderModule);
    if (!result.hasError())
        return std::nullopt;
    Orrin::Vector<CompilationMessage> errors;
    errors.append(std::move(result.error()));
    return FailedCheck { std::move(errors), { } };
}

Orrin::ASCIILiteral evaluationWord(Evaluation evaluation)
{
    switch (evaluation) {
    case Evaluation::Constant:
        return "constant"_s;
    case Evaluation::Override:
        return "override"_s;
    case Evaluation::Runtime:
        return "runtime"_s;
    }
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}


Result<void> TypeChecker::visit(ShaderModule&)
{
    return notYetChecked();
}

Result<void> TypeChecker::visit(AST::Declaration&)
{
    return notYetChecked();
}

Result<void> TypeChecker::visit(AST::Function&)
{
    return notYetChecked();
}

Result<void> TypeChecker::visit(AST::Variable&)
{
    return notYetChecked();
}

Result<void> TypeChecker::visit(AST::Structure&)
{
    return notYetChecked();
}

Result<void> TypeChecker::visit(AST::TypeAlias&)
{
    return notYetChecked();
}

Result<void> TypeChecker::visit(AST::ConstAssert&)
{
    return notYetChecked();
}

Result<void> TypeChecker::visit(AST::Attribute&)
{
    return notYetChecked();
}

Result<void> TypeChecker::visit(AST::AlignAttribute&)
{
    return notYetChecked();
}

Result<void> TypeChecker::visit(AST::BindingAttribute&)
{
    return notYetChecked();
}

Result<void> TypeChecker::visit(AST::BlendSrcAttribute&)
{
    return notYetChecked();
}

Result<void> TypeChecker::visit(AST::GroupAttribute&)
{
    return notYetChecked();
}

Result<void> TypeChecker::visit(AST::IdAttribute&)
{
    return notYetChecked();
}

Result<void> TypeChecker::visit(AST::LocationAttribute&)
{
    return notYetChecked();
}

Result<void> TypeChecker::visit(AST::SizeAttribute&)
{
    return notYetChecked();
}

Result<void> TypeChecker::visit(AST::WorkgroupSizeAttribute&)
{
    return notYetChecked();
}

Result<void> TypeChecker::visitAttributes(AST::ReferenceWrapperVector<AST::Attribute>&)
{
    return notYetChecked();
}

Result<void> TypeChecker::visitStatements(AST::ReferenceWrapperVector<AST::Statement>&)
{
    return notYetChecked();
}

Result<void> TypeChecker::introduceType(const AST::Identifier&, const Type*)
{
    return notYetChecked();
}

Result<void> TypeChecker::introduceFunction(const AST::Identifier&, const Type*)
{
    return notYetChecked();
}

Result<void> TypeChecker::introduceValue(const AST::Identifier&, const Type*, Evaluation, OptionalConstantValue)
{
    return notYetChecked();
}

} // namespace WGSL
