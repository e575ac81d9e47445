#include "WGSL/VisibilityValidator.h"

#include "WGSL/AST/AST.h"
#include "WGSL/AST/ASTVisitor.h"
#include "WGSL/CallGraph.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/HashSet.h"
#include "orrin/text/StringConcatenate.h"

namespace WGSL {

namespace {

class VisibilityValidator final : public AST::Visitor {
public:
    explicit VisibilityValidator(ShaderModule& module)
        : m_module(module)
    {
    }

    std::optional<FailedCheck> validate();

    using AST::Visitor::visit;

    void visit(AST::Function&) override;
    void visit(AST::CallExpression&) override;
    void visit(AST::DiscardStatement&) override;

private:
    ShaderModule& m_module;
    ShaderStage m_currentStage { ShaderStage::Vertex };
    // A function reached again for a stage it was already checked for has nothing new to report (any error
    // ends the pass), so each function is walked at most once per stage: a call graph shaped like a chain of
    // diamonds no longer costs a walk per path.
    Orrin::HashSet<std::pair<const AST::Function*, ShaderStage>> m_checked;
};

std::optional<FailedCheck> VisibilityValidator::validate()
{
    // Only a stage-limited builtin or a discard can be out of place: with neither in any body, there is
    // nothing to walk.
    if (!m_module.bodyFacts().someFunctionMayHave(BodyFact::UsesStageLimitedFeature))
        return std::nullopt;
    for (auto& entryPoint : m_module.callGraph().entryPoints()) {
        if (hasError())
            break;
        m_currentStage = entryPoint.stage;
        visit(entryPoint.function);
    }

    return result().failedCheck();
}

void VisibilityValidator::visit(AST::Function& function)
{
    // A call chain may be longer than any stack holds: the callees are walked from a work list, each function's
    // body before its callees, in the order a recursive walk would take.
    struct Frame {
        const Orrin::Vector<CallGraph::Callee>* callees;
        size_t next;
    };
    Orrin::Vector<Frame> frames;
    auto enter = [&](AST::Function& target) {
        if (!m_checked.add(std::make_pair(&target, m_currentStage)).inserted)
            return;
        // A body in which the checker saw neither a stage-limited builtin nor a discard has nothing to report.
        if (m_module.bodyFacts().mayHave(target, BodyFact::UsesStageLimitedFeature))
            AST::Visitor::visit(target);
        auto* callees = m_module.callGraph().callees(target);
        // Every function walked here is reachable from an entry point, so the graph has its callee list.
        ORRIN_RELEASE_ASSERT(callees);
        frames.append(Frame { callees, 0 });
    };

    enter(function);
    while (!frames.isEmpty() && !hasError()) {
        auto& frame = frames.last();
        if (frame.next == frame.callees->size()) {
            frames.removeLast();
            continue;
        }
        enter(*(*frame.callees)[frame.next++].target);
    }
}

void VisibilityValidator::visit(AST::CallExpression& call)
{
    // Calls nested in the arguments are checked first.
    AST::Visitor::visit(call);
    if (hasError())
        return;
    if (!call.visibility().contains(m_currentStage))
        error(call.span(), "built-in cannot be used by "_s, toString(m_currentStage), " pipeline stage"_s);
}

void VisibilityValidator::visit(AST::DiscardStatement& statement)
{
    if (m_currentStage != ShaderStage::Fragment)
        error(statement.span(), "discard statement cannot be used by "_s, toString(m_currentStage), " pipeline stage"_s);
}

} // namespace

std::optional<FailedCheck> validateVisibility(ShaderModule& module)
{
    checkBodyFacts(module, BodyFact::UsesStageLimitedFeature);
    VisibilityValidator validator(module);
    return validator.validate();
}

} // namespace WGSL
