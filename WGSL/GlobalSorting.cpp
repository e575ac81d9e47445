#include "WGSL/GlobalSorting.h"

#include "WGSL/AST/AST.h"
#include "WGSL/AST/ASTScopedVisitor.h"
#include "WGSL/NameBodyCache.h"
#include "WGSL/PassArena.h"
#include "WGSL/WGSL.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/FixedVector.h"
#include "orrin/HashMap.h"
#include "orrin/TypeCasts.h"
#include "orrin/Vector.h"
#include "orrin/text/StringBuilder.h"
#include "orrin/text/StringConcatenate.h"


namespace WGSL {

namespace {

static constexpr unsigned maximumExpressionDepth = 512;

struct Graph {
    struct Node;

    // One per declaration a node refers to by name, in the order of the first reference.
    struct Dependency {
        Node* target { nullptr };
        // Set once the target has been emitted.
        bool released { false };
    };

    // An edge seen from its target: the user and the position of the edge among the user's dependencies.
    struct Use {
        Node* user { nullptr };
        unsigned dependency { 0 };
    };

    struct Node {
        unsigned index { 0 };
        AST::Declaration* declaration { nullptr };
        // Each target once.
        PassVector<Dependency> dependencies;
        PassVector<Use> uses;
        unsigned unreleasedDependencies { 0 };
        // The last node to add an edge to this one: a declaration's walk adds all its edges in one go, so a
        // repeated reference finds its edge made already without a look-up.
        const Node* lastUser { nullptr };

        Node& firstUnreleasedTarget() const
        {
            for (auto& dependency : dependencies) {
                if (!dependency.released)
                    return *dependency.target;
            }
            ORRIN_RELEASE_ASSERT_NOT_REACHED();
        }
    };

    explicit Graph(size_t declarationCount)
        : nodes(declarationCount)
    {
    }

    void addEdge(Node& user, Node& target)
    {
        if (target.lastUser == &user)
            return;
        target.lastUser = &user;
        target.uses.append(Use { &user, static_cast<unsigned>(user.dependencies.size()) });
        user.dependencies.append(Dependency { &target, false });
        ++user.unreleasedDependencies;
        ++unreleasedEdges;
    }

    void release(const Use& use)
    {
        auto& dependency = use.user->dependencies[use.dependency];
        ORRIN_RELEASE_ASSERT(!dependency.released);
        dependency.released = true;
        --use.user->unreleasedDependencies;
        --unreleasedEdges;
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

    // The node declared under the name, or null. No name's body is freed while the graph is built.
    Node* nodeNamed(const Orrin::String& name)
    {
        return nameCache.lookUp(name, [&](const Orrin::String& name) -> Node* {
            auto iterator = nodesByName.find(name);
            return iterator == nodesByName.end() ? nullptr : iterator->value;
        });
    }

    Orrin::FixedVector<Node, PassMalloc> nodes;
    Orrin::HashMap<Orrin::String, Node*, Orrin::DefaultHash<Orrin::String>, Orrin::HashTraits<Orrin::String>, Orrin::HashTraits<Node*>, Orrin::HashTableTraits, PassMalloc> nodesByName;
    unsigned unreleasedEdges { 0 };

    // The declaration named `array`, if any: an array type or constructor names it with no identifier.
    Orrin::String arrayName { "array"_s };
    Node* arrayNode { nullptr };

    NameBodyCache<Node*> nameCache;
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

    void visit(AST::IdentifierExpression& expression) override { readVariable(expression.identifier().id()); }

    // The name of a type generator or of a templated call target (`vec2<i32>`, `bitcast<u32>(x)`) is a use
    // like any other: a module-scope declaration of that name is what it refers to.
    void visit(AST::ElaboratedTypeExpression& expression) override
    {
        readVariable(expression.base().id());
        Base::visit(expression);
    }

    // `array` with no template list names a declaration of that name, and so does any array constructor's
    // target, which a value of that name makes a refusal; a templated array type stays the generator.
    void visit(AST::CallExpression& call) override
    {
        if (m_graph.arrayNode) {
            if (auto* array = Orrin::dynamicDowncast<AST::ArrayTypeExpression>(call.target()); array && array->maybeElementType())
                readArray();
        }
        Base::visit(call);
    }

    void visit(AST::ArrayTypeExpression& expression) override
    {
        if (!expression.maybeElementType())
            readArray();
        Base::visit(expression);
    }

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

    // A local whose name no declaration has hides nothing, and reads of its name never look at the scopes.
    void introduceVariable(AST::Identifier& name)
    {
        if (m_graph.nodeNamed(name.id()))
            Base::introduceVariable(name.id(), Empty { });
    }

    void readVariable(const Orrin::String& name)
    {
        // Most names are builtins or locals: the module's own names are looked at first, which rules
        // the builtins out without walking the scopes.
        if (auto* target = m_graph.nodeNamed(name))
            addEdgeUnlessHidden(name, *target);
    }

    void readArray()
    {
        if (m_graph.arrayNode)
            addEdgeUnlessHidden(m_graph.arrayName, *m_graph.arrayNode);
    }

    // Out of line: most names are not the module's, and their path then needs no registers saved.
    [[gnu::noinline]] void addEdgeUnlessHidden(const Orrin::String& name, Graph::Node& target)
    {
        if (!Base::readVariable(name))
            m_graph.addEdge(m_currentNode, target);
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
        size_t next;
    };
    PassVector<Frame> stack;
    declarations.append(*start.declaration);
    stack.append(Frame { &start, 0 });
    while (!stack.isEmpty()) {
        auto& frame = stack.last();
        if (frame.next == frame.node->uses.size()) {
            stack.removeLast();
            continue;
        }
        // Releasing changes only the user's dependencies, never a node's uses.
        auto& use = frame.node->uses[frame.next++];
        graph.release(use);
        auto* user = use.user;
        if (!user->unreleasedDependencies && user->index < limit) {
            declarations.append(*user->declaration);
            stack.append(Frame { user, 0 });
        }
    }
}

void reorder(Graph& graph, ShaderModule& module)
{
    auto& declarations = module.declarations();
    declarations.clear();
    for (auto& node : graph.nodes) {
        if (!node.unreleasedDependencies)
            emit(graph, node, node.index, declarations);
    }
}

CompilationMessage cycleMessage(Graph& graph)
{
    Graph::Node* node = nullptr;
    for (auto& candidate : graph.nodes) {
        if (candidate.unreleasedDependencies) {
            node = &candidate;
            break;
        }
    }
    ORRIN_RELEASE_ASSERT(node);

    // Every remaining edge leads to a node that still has edges of its own, so the walk ends on a cycle.
    Orrin::Vector<bool, 0, Orrin::CrashOnOverflow, 16, PassMalloc> visited(graph.nodes.size(), false);
    while (!visited[node->index]) {
        visited[node->index] = true;
        node = &node->firstUnreleasedTarget();
    }

    auto* cycleStart = node;
    Orrin::StringBuilder builder;
    builder.append("encountered a dependency cycle: "_s, cycleStart->declaration->name().id());
    do {
        node = &node->firstUnreleasedTarget();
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
    graph.arrayNode = graph.nodeNamed(graph.arrayName);

    for (auto& node : graph.nodes) {
        auto result = GraphBuilder::visit(graph, node);
        if (!result)
            return failure(std::move(result.error()));
    }

    reorder(graph, module);

    if (graph.unreleasedEdges)
        return failure(cycleMessage(graph));
    return std::nullopt;
}

} // namespace WGSL
