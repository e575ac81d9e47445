#include "WGSL/BodyFacts.h"

#include "WGSL/AST/AST.h"
#include "WGSL/AST/ASTVisitor.h"
#include "WGSL/ForStatementLowering.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/Assertions.h"
#include "orrin/TypeCasts.h"

namespace WGSL {

bool givesUsesStageLimitedFeature(const AST::CallExpression& call)
{
    static constexpr Orrin::OptionSet<ShaderStage> everyStage { ShaderStage::Vertex, ShaderStage::Fragment, ShaderStage::Compute };
    return call.visibility() != everyStage;
}

namespace {

// Walks the values of one body only: type names and call targets give no fact (a call target names the
// callee, a type name's type is no value the body holds).
class BodyFactsWalker final : public AST::Visitor {
public:
    // Empty when the body was too deep to walk on this stack: then nothing is known. The walk ends as soon
    // as it has found one of `enough`.
    std::optional<Orrin::OptionSet<BodyFact>> compute(AST::Function& function, Orrin::OptionSet<BodyFact> enough = { })
    {
        m_facts = { };
        m_enough = enough;
        visit(function.body());
        if (hasError())
            return std::nullopt;
        return m_facts;
    }

    using AST::Visitor::visit;

    void visit(AST::Statement& statement) override
    {
        if (!m_facts.containsAny(m_enough))
            AST::Visitor::visit(statement);
    }

    void visit(AST::Expression& expression) override
    {
        if (m_facts.containsAny(m_enough))
            return;
        if (givesHoldsPointerOrHandle(expression.inferredType()))
            m_facts.add(BodyFact::HoldsPointerOrHandle);
        AST::Visitor::visit(expression);
    }

    void visit(AST::CallExpression& call) override
    {
        if (givesUsesStageLimitedFeature(call))
            m_facts.add(BodyFact::UsesStageLimitedFeature);
        if (call.isUserFunctionCall())
            m_facts.add(BodyFact::CallsUserFunction);
        for (auto& argument : call.arguments()) {
            if (hasError())
                return;
            visit(argument.get());
        }
    }

    void visit(AST::DiscardStatement&) override { m_facts.add(BodyFact::UsesStageLimitedFeature); }

    void visit(AST::ForStatement& statement) override
    {
        if (forHeaderNeedsLowering(statement))
            m_facts.add(BodyFact::LowersForHeader);
        AST::Visitor::visit(statement);
    }

    void visit(AST::Variable& variable) override
    {
        if (auto* initializer = variable.maybeInitializer())
            visit(*initializer);
    }

private:
    Orrin::OptionSet<BodyFact> m_facts;
    Orrin::OptionSet<BodyFact> m_enough;
};

} // namespace

Orrin::OptionSet<BodyFact> computeBodyFacts(AST::Function& function)
{
    BodyFactsWalker walker;
    auto facts = walker.compute(function);
    return facts ? *facts : everyBodyFact;
}

void checkBodyFacts(const ShaderModule& module, Orrin::OptionSet<BodyFact> read)
{
    if constexpr (!bodyFactChecksEnabled)
        return;
    auto& bodyFacts = module.bodyFacts();
    if (!bodyFacts.isRecording())
        return;
    std::optional<BodyFactsWalker> walker;
    for (auto& declaration : module.declarations()) {
        auto* function = Orrin::dynamicDowncast<AST::Function>(declaration.get());
        if (!function)
            continue;
        // Only a read fact the body is not known to hold can make the reader skip what it should see.
        auto unrecorded = read - bodyFacts.recorded(*function);
        if (!unrecorded)
            continue;
        if (!walker)
            walker.emplace();
        auto held = walker->compute(*function, unrecorded);
        // A recorded fact the body no longer holds only makes a reader walk it for nothing. The re-check is
        // wanted whether or not the build keeps the ordinary assertions.
        ORRIN_RELEASE_ASSERT(!held || !held->containsAny(unrecorded));
    }
}

} // namespace WGSL
