#include "WGSL/GlobalSorting.h"

#include "WGSL/AST/AST.h"
#include "WGSL/AST/ASTScopedVisitor.h"
#include "WGSL/PassArena.h"
#include "WGSL/WGSL.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/FixedVector.h"
#include "orrin/HashFunctions.h"
#include "orrin/HashMap.h"
#include "orrin/OrderedHashSet.h"
#include "orrin/TypeCasts.h"
#include "orrin/Vector.h"
#include "orrin/text/StringBuilder.h"
#include "orrin/text/StringConcatenate.h"

#include <array>

namespace WGSL {

namespace {

static constexpr unsigned maximumExpressionDepth = 512;

struct Graph {
    struct Node;

    // The source declaration refers by name to the target declaration.
    struct Edge {
        Node* source { nullptr };
        Node* target { nullptr };

        friend bool operator==(const Edge&, const Edge&) = default;
    };

    struct EdgeHash {
        static unsigned hash(const Edge& edge) { return Orrin::mixTwoHashes(Orrin::PtrHash<Node*>::hash(edge.source), Orrin::PtrHash<Node*>::hash(edge.target)); }
        static bool equal(const Edge& a, const Edge& b) { return a == b; }
    };

    // A removed edge is marked by an all-ones source pointer, which no node has.
    using EdgeHashTraits = Orrin::HashTraits<Edge>;
    using EdgeSet = Orrin::OrderedHashSet<Edge, EdgeHash, EdgeHashTraits, PassMalloc>;

    struct Node {
        unsigned index { 0 };
        AST::Declaration* declaration { nullptr };
        EdgeSet incomingEdges;
        EdgeSet outgoingEdges;
    };

    explicit Graph(size_t declarationCount)
        : nodes(declarationCount)
    {
    }

    Node* addNode(unsigned index, AST::Declaration& declaration)
    {
        bool isConstAssert = declaration.kind() == AST::NodeKind::ConstAssert;
        if (!isConstAssert) {
            if (!nodesByName.add(declaration.name().id(), &nodes[index]).inserted)
                return nullptr;
        }
        auto& node = nodes[index];
        node.index = index;
        node.declaration = &declaration;
        return &node;
    }

    // The node declared under the name, or null.
    Node* nodeNamed(const Orrin::String& name)
    {
        // Identifiers spelt alike share one string body (the lexer hands out one per distinct word), and no
        // body is freed while the graph is built, so the body's address stands for the text: a small cache
        // keyed by it answers most lookups without probing the module-wide map.
        auto* impl = name.impl();
        auto& cached = nameCache[(reinterpret_cast<uintptr_t>(impl) >> 4) % nameCache.size()];
        if (cached.impl == impl && impl)
            return cached.node;
        auto iterator = nodesByName.find(name);
        Node* node = iterator == nodesByName.end() ? nullptr : iterator->value;
        cached = { impl, node };
        return node;
    }

    Orrin::FixedVector<Node, PassMalloc> nodes;
    Orrin::HashMap<Orrin::String, Node*, Orrin::DefaultHash<Orrin::String>, Orrin::HashTraits<Orrin::String>, Orrin::HashTraits<Node*>, Orrin::HashTableTraits, PassMalloc> nodesByName;
    EdgeSet edges;

    struct CachedName {
        const Orrin::StringImpl* impl { nullptr };
        Node* node { nullptr };
    };
    std::array<CachedName, 512> nameCache { };
};

// Local names only matter as existing: a use of one never makes an edge.
struct Empty { };

class GraphBuilder : public AST::ScopedVisitor<Empty> {
    using Base = AST::ScopedVisitor<Empty>;

public:
    using Base::visit;

    static AST::VisitorResult visit(Graph& graph, Graph::Node& node)
    {
        GraphBuilder builder(graph, node);
        builder.AST::Visitor::visit(*node.declaration);
        return builder.result();
    }

    void visit(AST::Expression& expression) override
    {
        if (hasError())
            return;
        unsigned savedDepth = m_expressionDepth;
        if (++m_expressionDepth > maximumExpressionDepth) {
            setError(CompilationMessage(Orrin::makeString("reached maximum expression depth of "_s, maximumExpressionDepth), expression.span()));
            m_expressionDepth = savedDepth;
            return;
        }
        Base::visit(expression);
        m_expressionDepth = savedDepth;
    }

    void visit(AST::IdentifierExpression& expression) override { readVariable(expression.identifier()); }

    // Parameters are in scope for the return type and the body, not for each other's types.
    void visit(AST::Parameter& parameter) override
    {
        Base::visit(parameter);
        introduceVariable(parameter.name());
    }

    // The initializer is walked before the name exists, so `var f = f();` calls the module's `f`.
    void visit(AST::VariableStatement& statement) override
    {
        Base::visit(statement);
        introduceVariable(statement.variable().name());
    }

private:
    GraphBuilder(Graph& graph, Graph::Node& node)
        : m_graph(graph)
        , m_currentNode(node)
    {
    }

    void introduceVariable(AST::Identifier& name) { Base::introduceVariable(name.id(), Empty { }); }

    void readVariable(AST::Identifier& name)
    {
        // Most names are builtins or locals: the module's own names are looked at first, which rules
        // the builtins out without walking the scopes.
        auto* target = m_graph.nodeNamed(name.id());
        if (!target)
            return;
        if (Base::readVariable(name.id()))
            return;
        Graph::Edge edge { &m_currentNode, target };
        if (!m_graph.edges.add(edge).inserted)
            return;
        m_currentNode.outgoingEdges.add(edge);
        edge.target->incomingEdges.add(edge);
    }

    Graph& m_graph;
    Graph::Node& m_currentNode;
    unsigned m_expressionDepth { 0 };
};

// Emits the node, then, depth first, every user it releases whose index is below the limit. Iterative, so
// that a long chain of declarations cannot exhaust the stack.
void emit(Graph& graph, Graph::Node& start, unsigned limit, Orrin::Vector<std::reference_wrapper<AST::Declaration>>& declarations)
{
    struct Frame {
        Graph::Node* node;
        Graph::EdgeSet::const_iterator next;
    };
    Orrin::Vector<Frame, 0, Orrin::CrashOnOverflow, 16, PassMalloc> stack;
    declarations.append(*start.declaration);
    stack.append(Frame { &start, start.incomingEdges.begin() });
    while (!stack.isEmpty()) {
        auto& frame = stack.last();
        if (frame.next == frame.node->incomingEdges.end()) {
            stack.removeLast();
            continue;
        }
        // Only other nodes' outgoing sets and the graph's set change below, so the iterator stays valid.
        Graph::Edge edge = *frame.next;
        ++frame.next;
        auto* user = edge.source;
        user->outgoingEdges.remove(edge);
        graph.edges.remove(edge);
        if (user->outgoingEdges.isEmpty() && user->index < limit) {
            declarations.append(*user->declaration);
            stack.append(Frame { user, user->incomingEdges.begin() });
        }
    }
}

void reorder(Graph& graph, ShaderModule& module)
{
    auto& declarations = module.declarations();
    declarations.clear();
    for (auto& node : graph.nodes) {
        if (node.outgoingEdges.isEmpty())
            emit(graph, node, node.index, declarations);
    }
}

CompilationMessage cycleMessage(Graph& graph)
{
    Graph::Node* node = nullptr;
    for (auto& candidate : graph.nodes) {
        if (!candidate.outgoingEdges.isEmpty()) {
            node = &candidate;
            break;
        }
    }
    ORRIN_RELEASE_ASSERT(node);

    // Every remaining edge leads to a node that still has edges of its own, so the walk ends on a cycle.
    Orrin::Vector<bool, 0, Orrin::CrashOnOverflow, 16, PassMalloc> visited(graph.nodes.size(), false);
    while (!visited[node->index]) {
        visited[node->index] = true;
        node = node->outgoingEdges.first().target;
    }

    auto* cycleStart = node;
    Orrin::StringBuilder builder;
    builder.append("encountered a dependency cycle: "_s, cycleStart->declaration->name().id());
    do {
        node = node->outgoingEdges.first().target;
        builder.append(" -> "_s, node->declaration->name().id());
    } while (node != cycleStart);
    return CompilationMessage(builder.toString(), cycleStart->declaration->span());
}

} // namespace

std::optional<FailedCheck> reorderGlobals(ShaderModule& module)
{
    auto& declarations = module.declarations();
    // The graph, its edge sets and the walks' stacks go with the pass.
    PassArena arena;
    Graph graph(declarations.size());

    // Every node exists before any edge, so the first duplicate in source order is the one reported.
    for (unsigned index = 0; index < declarations.size(); ++index) {
        auto& declaration = declarations[index].get();
        if (!graph.addNode(index, declaration))
            return failure(CompilationMessage(Orrin::makeString("redeclaration of '"_s, declaration.name().id(), "'"_s), declaration.span()));
    }

    for (auto& node : graph.nodes) {
        auto result = GraphBuilder::visit(graph, node);
        if (!result)
            return failure(std::move(result.error()));
    }

    reorder(graph, module);

    if (!graph.edges.isEmpty())
        return failure(cycleMessage(graph));
    return std::nullopt;
}

} // namespace WGSL
