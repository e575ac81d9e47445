#include "WGSL/CallGraph.h"

#include "WGSL/AST/AST.h"
#include "WGSL/AST/ASTVisitor.h"
#include "WGSL/OverloadedDeclaration.h"
#include "WGSL/Types.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/Deque.h"
#include "orrin/TypeCasts.h"

namespace WGSL {

CallGraph::CallGraph() = default;
CallGraph::CallGraph(CallGraph&&) = default;
CallGraph& CallGraph::operator=(CallGraph&&) = default;
CallGraph::~CallGraph() = default;

CallGraph::Global& CallGraph::appendGlobal(Global&& global)
{
    m_globals.append(std::make_unique<Global>(std::move(global)));
    return *m_globals.last();
}

Orrin::Vector<CallGraph::Callee>* CallGraph::callees(const AST::Function& function)
{
    auto iterator = m_callees.find(&function);
    if (iterator == m_callees.end())
        return nullptr;
    return &iterator->value;
}

const Orrin::Vector<CallGraph::Callee>* CallGraph::callees(const AST::Function& function) const
{
    auto iterator = m_callees.find(&function);
    if (iterator == m_callees.end())
        return nullptr;
    return &iterator->value;
}

AST::Function* CallGraph::functionByName(const Orrin::String& name) const
{
    auto iterator = m_functionsByName.find(name);
    if (iterator == m_functionsByName.end())
        return nullptr;
    return iterator->value;
}

size_t callGraphEntryPointsFootprint(const CallGraph& graph)
{
    return sizeof(CallGraph::EntryPoint) * graph.entryPoints().capacity();
}

// Walks the functions breadth first from the entry points; each function is walked once, however often it
// is queued, and gets one callee vector.
class CallGraphBuilder final : public AST::Visitor {
public:
    explicit CallGraphBuilder(ShaderModule& module)
        : m_module(module)
    {
    }

    void build()
    {
        initializeMappings();
        m_module.setCallGraph(std::move(m_graph));
    }

    using AST::Visitor::visit;

    void visit(AST::Function&) override;
    void visit(AST::CallExpression&) override;

private:
    void initializeMappings();

    ShaderModule& m_module;
    CallGraph m_graph;
    Orrin::Deque<AST::Function*> m_worklist;
    Orrin::Vector<CallGraph::Callee>* m_currentCallees { nullptr };
    AST::Function* m_currentFunction { nullptr };
    Orrin::HashMap<const AST::Function*, unsigned> m_calleeIndices;
};

void CallGraphBuilder::initializeMappings()
{
    // Both maps get at most one entry per function: sized once, they never move their entries while filled.
    unsigned functionCount = 0;
    for (auto& declaration : m_module.declarations())
        functionCount += Orrin::is<AST::Function>(declaration.get());
    if (functionCount) {
        m_graph.m_functionsByName.reserveInitialCapacity(functionCount);
        m_graph.m_callees.reserveInitialCapacity(functionCount);
    }
    for (auto& declaration : m_module.declarations()) {
        auto* function = Orrin::dynamicDowncast<AST::Function>(declaration.get());
        if (!function)
            continue;
        m_graph.m_functionsByName.add(function->name().id(), function);
        if (auto stage = function->stage()) {
            m_graph.m_entryPoints.append(CallGraph::EntryPoint { *function, *stage, function->name().id(), { }, { }, false, false });
            m_worklist.append(function);
        }
    }

    while (!m_worklist.isEmpty())
        visit(*m_worklist.takeFirst());
}

void CallGraphBuilder::visit(AST::Function& function)
{
    // Nothing adds to the callee map during the walk, so the vector stays where it is.
    auto result = m_graph.m_callees.add(&function, Orrin::Vector<CallGraph::Callee> { });
    if (!result.inserted)
        return;
    // A body in which the checker saw no call of a user function has no callee to find.
    if (!m_module.bodyFacts().mayHave(function, BodyFact::CallsUserFunction))
        return;
    m_currentCallees = &result.entry->value;
    m_currentFunction = &function;
    AST::Visitor::visit(function);
    m_calleeIndices.clear();
    m_currentCallees = nullptr;
    m_currentFunction = nullptr;
}

void CallGraphBuilder::visit(AST::CallExpression& call)
{
    // Calls nested in the arguments come first; the target names the callee and is not walked.
    for (auto& argument : call.arguments())
        AST::Visitor::visit(argument.get());

    auto* callee = call.calledFunction();
    if (!callee)
        return;

    m_worklist.append(callee);
    auto index = m_calleeIndices.find(callee);
    if (index != m_calleeIndices.end()) {
        (*m_currentCallees)[index->value].callSites.append(CallGraph::CallSite { m_currentFunction, &call });
        return;
    }
    m_calleeIndices.add(callee, m_currentCallees->size());
    CallGraph::Callee record { callee, { }, { }, { } };
    record.callSites.append(CallGraph::CallSite { m_currentFunction, &call });
    m_currentCallees->append(std::move(record));
}

void buildCallGraph(ShaderModule& module)
{
    checkBodyFacts(module, BodyFact::CallsUserFunction);
    CallGraphBuilder builder(module);
    builder.build();
}

} // namespace WGSL
