#include "WGSL/UniformityAnalysis.h"

#include "WGSL/AST/AST.h"
#include "WGSL/AST/ASTVisitor.h"
#include "WGSL/AST/ASTWalks.h"
#include "WGSL/CallGraph.h"
#include "WGSL/OverloadedDeclaration.h"
#include "WGSL/PassArena.h"
#include "WGSL/Types.h"
#include "WGSL/WGSL.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/HashMap.h"
#include "orrin/HashSet.h"
#include "orrin/Vector.h"
#include "orrin/text/StringConcatenate.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <utility>

namespace WGSL {

namespace {

// The memory of one function's graph: the edge lists beyond a node's own room, the loop and switch records
// and the lists a statement keeps while it is processed. A function's graph is no longer read once its summary
// is taken, so the arena is reset then and its blocks serve the next function: a module's functions do not
// add up. What the callers read (the summaries) stays in the pass arena.
using GraphArena = OpenArena<struct GraphArenaTag>;
using GraphMalloc = ArenaMalloc<GraphArena>;

template<typename T, size_t inlineCapacity = 0>
using GraphVector = ArenaVector<GraphMalloc, T, inlineCapacity>;
template<typename Key, typename Value>
using GraphHashMap = ArenaHashMap<GraphMalloc, Key, Value>;

// One fact of a function's graph. An edge A -> B says: when B may be non-uniform, so may A; a requirement
// on A is a requirement on B. The order of the edges matters: the diagnostic names the first call edge.
struct Node {
    explicit Node(const AST::Node* astNode)
        : astNode(astNode)
    {
    }

    void addEdge(Node* target) { edges.append(target); }

    // Most nodes have one or two edges: room for more would make every node larger. Beyond two, in the graph
    // arena.
    GraphVector<Node*, 2> edges;
    const AST::Node* astNode;
    // Equal to the graph's walk number when the latest walk reached this node.
    uint32_t mark { 0 };
    // Stands for memory that other invocations or other functions may write (module-scope variables and
    // pointer parameters into them): every load reads this node, so an assignment does not replace it.
    bool isShared { false };
};

// Nodes never move once made. They are made in chunks that serve one function after another: a function's
// graph is dropped once its summary is taken, so the chunks are reused rather than freed.
class NodeArena {
public:
    NodeArena() = default;
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;

    Node* create(const AST::Node* astNode)
    {
        if (m_next == m_end) [[unlikely]]
            takeChunk();
        return new (static_cast<void*>(m_next++)) Node(astNode);
    }

    size_t size() const { return m_chunksInUse ? m_chunksInUse * chunkSize - (m_end - m_next) : 0; }

    // Forgets every node without destroying it: a node's edges are in the pass arena, so its destructor would
    // free nothing, and walking every node of the function to run it was a cost of its own.
    void reset()
    {
        m_chunksInUse = 0;
        m_next = m_end = nullptr;
    }

private:
    // Out of line, so that making a node stays a few instructions inline.
    [[gnu::noinline]] void takeChunk()
    {
        if (m_chunksInUse == m_chunks.size())
            m_chunks.append(std::make_unique_for_overwrite<Slot[]>(chunkSize));
        m_next = m_chunks[m_chunksInUse++].get();
        m_end = m_next + chunkSize;
    }

    static constexpr size_t chunkSize = 1024;
    struct alignas(Node) Slot {
        unsigned char bytes[sizeof(Node)];
    };
    Orrin::Vector<std::unique_ptr<Slot[]>> m_chunks;
    size_t m_chunksInUse { 0 };
    Slot* m_next { nullptr };
    Slot* m_end { nullptr };
};

// A module-scope variable as every function's graph sees it: whether its value may be non-uniform.
struct ModuleVariable {
    const AST::Variable* variable;
    bool mayBeNonUniform;
};
// Keyed by the names' bodies, which the tree keeps alive for the pass.
using ModuleVariables = Orrin::HashMap<const Orrin::StringImpl*, ModuleVariable, Orrin::StringHash, Orrin::HashTraits<const Orrin::StringImpl*>, Orrin::HashTraits<ModuleVariable>, Orrin::HashTableTraits, PassMalloc>;

// A name's state in the function being built. The graph meets a name through its text; it finds its slot once
// per occurrence and works on the slot from then on, instead of a table keyed by the text per question.
struct NameState {
    const Orrin::StringImpl* name;
    // The innermost binding, made in the scope at `depth`; depth 0: no open scope binds the name.
    Node* binding { nullptr };
    uint32_t depth { 0 };
    // The position in the list of tracked names, or `notTracked`.
    uint32_t trackedIndex;
    // The node of the module-scope variable of this name, made when first read.
    Node* moduleNode { nullptr };
    const ModuleVariable* moduleVariable { nullptr };
    bool moduleVariableLookedUp { false };
    // While an `if` joins its branches: the value one branch left, when `joinStamp` is that join's.
    uint32_t joinStamp { 0 };
    Node* joinValue { nullptr };
    // The last scan of bound names that listed the name.
    uint32_t scanStamp { 0 };
    // The level (position from 1 on the loop and switch stack) of the innermost open loop or switch whose scan
    // lists the name, or 0. The scan of a statement lists a subset of what the scan of an enclosing one lists,
    // so the name is listed by a scanned level exactly when that level is at most this one.
    uint32_t boundInsideLevel { 0 };
    // The exit join of the name in the innermost loop or switch: its position there, when `exitLevel` is that
    // statement's level.
    uint32_t exitLevel { 0 };
    uint32_t exitIndex { 0 };
};

constexpr uint32_t noSlot = std::numeric_limits<uint32_t>::max();
constexpr uint32_t notTracked = std::numeric_limits<uint32_t>::max();

using ScopeEntry = std::pair<uint32_t, Node*>;

// The names of the function being built, with their scopes and the set of tracked variables. One object serves
// every function in turn: `reset` forgets a function's names in time independent of how many there were, so a
// module of many small functions pays neither a table per function nor the largest function's size each time.
class FunctionNames {
public:
    void reset()
    {
        // A bucket counts only when stamped with the current generation, so changing it empties the table.
        ORRIN_RELEASE_ASSERT(m_generation != std::numeric_limits<uint32_t>::max());
        ++m_generation;
        m_states.shrink(0);
        m_undo.shrink(0);
        m_tracked.shrink(0);
        m_rebound.shrink(0);
        m_depth = 0;
    }

    // The slot of the name, made the first time the function meets it; a null name has none.
    uint32_t slotOf(const Orrin::String& text)
    {
        auto* name = text.impl();
        if (!name)
            return noSlot;
        if (2 * (m_states.size() + 1) > m_buckets.size())
            grow();
        // Every identifier of the function comes here: the probe goes by raw pointers, within the bounds the
        // mask and the slot numbers keep.
        Bucket* buckets = m_buckets.data();
        const NameState* states = m_states.data();
        size_t mask = m_buckets.size() - 1;
        for (size_t index = name->hash() & mask, step = 1;; index = (index + step++) & mask) {
            auto& bucket = buckets[index];
            if (bucket.generation != m_generation) {
                bucket = { static_cast<uint32_t>(m_states.size()), m_generation };
                m_states.append(NameState { name, nullptr, 0, notTracked });
                return bucket.slot;
            }
            auto* key = states[bucket.slot].name;
            if (key == name || Orrin::equal(*key, *name))
                return bucket.slot;
        }
    }

    NameState& operator[](uint32_t slot) { return m_states[slot]; }

    uint32_t depth() const { return m_depth; }
    void openScope() { ++m_depth; }

    // Binds the name in the innermost scope, replacing what that scope bound it to, if anything.
    void set(uint32_t slot, Node* value)
    {
        ORRIN_RELEASE_ASSERT(m_depth);
        auto& state = m_states[slot];
        if (state.depth != m_depth) {
            m_undo.append(Shadowed { slot, m_depth, state.binding, state.depth });
            state.depth = m_depth;
        }
        state.binding = value;
    }

    // Closes the innermost scope, restoring what its bindings shadowed.
    void dropScope()
    {
        closeScope([](uint32_t, Node*) { });
    }

    // Closes the innermost scope and appends what it bound to `entries`, in no particular order.
    template<typename Entries>
    void closeScopeInto(Entries& entries)
    {
        closeScope([&](uint32_t slot, Node* node) { entries.append({ slot, node }); });
    }

    // Closes the innermost scope and keeps its bindings in the enclosing one, where an enclosing scope binds the
    // name (`isBoundOutside` answers for a name that no open scope binds); the other names, bound only in the
    // closing scope, are handed to `dropped`. In place: a binding that moves out keeps its record of what it
    // shadows, so a block costs what it binds and nothing is allocated.
    template<typename IsBoundOutside, typename Dropped>
    void propagateScope(const IsBoundOutside& isBoundOutside, const Dropped& dropped)
    {
        ORRIN_RELEASE_ASSERT(m_depth > 1);
        uint32_t outer = m_depth - 1;
        size_t begin = m_undo.size();
        while (begin && m_undo[begin - 1].depth == m_depth)
            --begin;
        size_t kept = begin;
        for (size_t i = begin; i < m_undo.size(); ++i) {
            auto shadowed = m_undo[i];
            auto& state = m_states[shadowed.slot];
            if (shadowed.bindingDepth == outer) {
                // The enclosing scope's own record restores what it shadowed.
                state.depth = outer;
            } else if (shadowed.bindingDepth || isBoundOutside(state)) {
                shadowed.depth = outer;
                m_undo[kept++] = shadowed;
                state.depth = outer;
            } else {
                state.binding = shadowed.binding;
                state.depth = shadowed.bindingDepth;
                m_rebound.append(shadowed.slot);
                dropped(shadowed.slot);
            }
        }
        m_undo.shrink(kept);
        --m_depth;
    }

    bool isTracked(uint32_t slot) const { return m_states[slot].trackedIndex != notTracked; }
    void track(uint32_t slot)
    {
        auto& state = m_states[slot];
        if (state.trackedIndex != notTracked)
            return;
        state.trackedIndex = static_cast<uint32_t>(m_tracked.size());
        m_tracked.append(slot);
    }
    void untrack(uint32_t slot)
    {
        auto& state = m_states[slot];
        if (state.trackedIndex == notTracked)
            return;
        uint32_t moved = m_tracked.last();
        m_tracked[state.trackedIndex] = moved;
        m_states[moved].trackedIndex = state.trackedIndex;
        m_tracked.removeLast();
        state.trackedIndex = notTracked;
    }
    // The tracked names, in no particular order.
    const PassVector<uint32_t>& tracked() const { return m_tracked; }

    // Every name whose binding or tracking changed, in order and with repeats: a name not listed since some
    // point reads as it did then.
    PassVector<uint32_t>& rebound() { return m_rebound; }

private:
    void grow()
    {
        size_t size = std::max<size_t>(64, 2 * m_buckets.size());
        m_buckets.shrink(0);
        m_buckets.grow(size);
        for (auto& bucket : m_buckets)
            bucket = { 0, 0 };
        size_t mask = size - 1;
        for (uint32_t slot = 0; slot < m_states.size(); ++slot) {
            size_t index = m_states[slot].name->hash() & mask;
            for (size_t step = 1; m_buckets[index].generation == m_generation; ++step)
                index = (index + step) & mask;
            m_buckets[index] = { slot, m_generation };
        }
    }

    struct Bucket {
        uint32_t slot;
        uint32_t generation;
    };
    template<typename Closed>
    void closeScope(const Closed& closed)
    {
        ORRIN_RELEASE_ASSERT(m_depth);
        // A scope's bindings are the last ones made: the scopes opened since have closed already.
        while (!m_undo.isEmpty() && m_undo.last().depth == m_depth) {
            auto shadowed = m_undo.takeLast();
            auto& state = m_states[shadowed.slot];
            closed(shadowed.slot, state.binding);
            state.binding = shadowed.binding;
            state.depth = shadowed.bindingDepth;
            m_rebound.append(shadowed.slot);
        }
        --m_depth;
    }

    // What a binding shadowed, restored when the scope at `depth` closes.
    struct Shadowed {
        uint32_t slot;
        uint32_t depth;
        Node* binding;
        uint32_t bindingDepth;
    };

    PassVector<Bucket> m_buckets;
    uint32_t m_generation { 1 };
    PassVector<NameState> m_states;
    PassVector<Shadowed> m_undo;
    PassVector<uint32_t> m_tracked;
    PassVector<uint32_t> m_rebound;
    uint32_t m_depth { 0 };
};

// What a parameter ties to its argument at a call: nothing, the argument's value, or (pointer parameters
// only) the contents the argument points to.
enum class ParameterTag : uint8_t {
    None,
    Value,
    Contents,
};

struct ParameterInfo {
    // The parameter's name in the function's names.
    uint32_t slot { noSlot };
    unsigned index { 0 };
    Node* value { nullptr };
    bool isPointer { false };
    // Pointer parameters into function-scope memory only: the pointed-to contents on entry and when the
    // function returns. Loads through any other pointer read memory that is shared (or read-only), whose
    // contents the function does not follow.
    Node* contents { nullptr };
    Node* contentsOnReturn { nullptr };
    // Whether `contents` exists; read by callers, when the function's nodes are gone.
    bool followsContents { false };
    // What must be uniform at a call site: nothing, the argument, or the pointed-to contents.
    ParameterTag tag { ParameterTag::None };
    SeverityControl tagSeverity { SeverityControl::Error };
    // What of the argument the return value depends on.
    ParameterTag returnTag { ParameterTag::None };
    bool pointerMayBeNonUniform { false };
    PassVector<unsigned> pointerReturnsValueOf;
    PassVector<unsigned> pointerReturnsContentsOf;
};

struct FunctionInfo {
    FunctionInfo(AST::Function& function, const ModuleVariables& moduleVariables, NodeArena& nodes, FunctionNames& names)
        : function(function)
        , moduleVariables(moduleVariables)
        , nodes(nodes)
        , names(names)
    {
    }

    Node* createNode(const AST::Node* astNode) { return nodes.create(astNode); }

    Node* requiredToBeUniformForSeverity(SeverityControl severity) const
    {
        switch (severity) {
        case SeverityControl::Error:
            return requiredToBeUniformError;
        case SeverityControl::Warning:
            return requiredToBeUniformWarning;
        case SeverityControl::Info:
            return requiredToBeUniformInfo;
        case SeverityControl::Off:
            return nullptr;
        }
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    }

    void pushScope() { names.openScope(); }

    Node* getVariable(uint32_t slot)
    {
        if (slot == noSlot)
            return nullptr;
        auto& state = names[slot];
        if (state.depth)
            return state.binding;
        return moduleVariableNode(state);
    }

    [[gnu::noinline]] Node* moduleVariableNode(NameState& state)
    {
        if (state.moduleNode)
            return state.moduleNode;
        // Every module-scope variable is bound in the function scope from the start. Its node is made on
        // first use, so that a module of many functions and many globals does not cost their product.
        if (!isModuleVariable(state) || !names.depth())
            return nullptr;
        Node* node = createNode(state.moduleVariable->variable);
        node->addEdge(state.moduleVariable->mayBeNonUniform ? mayBeNonUniform : cfStart);
        node->isShared = true;
        state.moduleNode = node;
        return node;
    }
    Node* getVariable(const Orrin::String& name) { return getVariable(names.slotOf(name)); }

    void bind(uint32_t slot, Node* node)
    {
        names.set(slot, node);
        names.rebound().append(slot);
    }
    void bind(const Orrin::String& name, Node* node) { bind(names.slotOf(name), node); }

    // A store to the name's memory: it takes the stored value, unless the name stands for shared memory,
    // whose loads never see one invocation's own stores alone.
    void store(uint32_t slot, Node* node)
    {
        if (slot == noSlot)
            return;
        if (auto* current = getVariable(slot); current && current->isShared)
            return;
        bind(slot, node);
    }

    // Whether a name that no open scope binds is a module-scope variable, which the function scope binds.
    bool isModuleVariable(NameState& state)
    {
        if (!state.moduleVariableLookedUp) {
            state.moduleVariableLookedUp = true;
            auto iterator = moduleVariables.find(state.name);
            if (iterator != moduleVariables.end())
                state.moduleVariable = &iterator->value;
        }
        return state.moduleVariable;
    }

    AST::Function& function;
    const ModuleVariables& moduleVariables;
    Node* requiredToBeUniformError { nullptr };
    Node* requiredToBeUniformWarning { nullptr };
    Node* requiredToBeUniformInfo { nullptr };
    Node* mayBeNonUniform { nullptr };
    Node* cfStart { nullptr };
    Node* valueReturn { nullptr };
    bool callSiteRequired { false };
    SeverityControl callSiteSeverity { SeverityControl::Error };
    bool returnMayBeNonUniform { false };
    PassVector<ParameterInfo, 4> parameters;
    // Shared by every function of the graph; only the function being processed has nodes and names in them.
    NodeArena& nodes;
    FunctionNames& names;
};

// The values that meet where a loop or switch is left, or where a continuing block starts. The merge node is
// made when a second, different value arrives: until then the join stands for its one value.
struct Join {
    Node* single { nullptr };
    Node* merge { nullptr };
};

struct LoopSwitchInfo {
    // Every carried name and its merge node at the top of the loop; none for a loop whose body cannot repeat.
    GraphVector<std::pair<uint32_t, Node*>> continueNodes;
    // Each name's join where the statement is left, with what its entry displaced from the name's
    // `exitLevel` and `exitIndex`, put back on leaving.
    struct ExitJoin {
        uint32_t slot;
        Join join;
        uint32_t previousLevel;
        uint32_t previousIndex;
    };
    GraphVector<ExitJoin> breakNodes;
    // The statement's position from 1 on the loop and switch stack.
    uint32_t level { 0 };
    // Loops take the continue statements inside them; switches pass them outward.
    bool isLoop { false };
    // A loop whose continuing block or update runs after a continue: the join of each name at the start of
    // that part, taking the values at every continue and at the end of the body.
    bool continuesToContinuing { false };
    GraphHashMap<uint32_t, Join> continuingNodes;
    std::optional<size_t> continuingValuesTakenAt;
    // How much of the function's list of rebound names there was at the last continue to the top of the
    // loop, and the entries of `continueNodes` by name, filled when a later continue first looks one up.
    std::optional<size_t> continueValuesTakenAt;
    GraphHashMap<uint32_t, Node*> continueNodeOf;
    // When many variables are tracked: every name the statement may bind (declarations, assignment targets,
    // roots of pointer arguments). The others keep their value through the statement, so carrying them
    // through merge and exit nodes would only add nodes that pass their value on; skipping them keeps the
    // cost of a statement to what it binds instead of every variable of the function.
    // Each name once, with the `boundInsideLevel` it had before, put back on leaving.
    struct BoundName {
        uint32_t slot;
        uint32_t previousLevel;
    };
    std::optional<GraphVector<BoundName>> boundInside;
    // How much of the function's list of rebound names there was when the exit values were last taken.
    std::optional<size_t> exitValuesTakenAt;
    // A loop's control flow at its test and at each of its breaks: after a body that cannot repeat, no back
    // edge brings it to the header, yet it says which invocations leave the loop rather than return.
    GraphVector<Node*> exitControlFlows;
};

// Above this many tracked variables, a loop or switch is scanned for the names it may bind.
constexpr unsigned scannedVariableCount = 16;

struct FunctionError {
    Orrin::String message;
    SourceSpan span;
};

struct ExpressionResult {
    Node* controlFlow;
    Node* value;
};

struct LValueResult {
    Node* controlFlow;
    Node* node;
    // The written variable's name; no slot when the target has no variable.
    uint32_t slot;
};

using BuiltinKind = UniformityBuiltinKind;

// Examined in this order, so that a tag keeps the most severe severity that requires it.
constexpr SeverityControl severities[] = { SeverityControl::Error, SeverityControl::Warning, SeverityControl::Info };

const TypeVariant* variantOf(const Type* type) { return type; }

// The type read through one reference or pointer.
const Type* storedType(const Type* type)
{
    if (!type)
        return nullptr;
    if (auto* reference = std::get_if<Types::Reference>(variantOf(type)))
        return reference->element;
    if (auto* pointer = std::get_if<Types::Pointer>(variantOf(type)))
        return pointer->element;
    return type;
}

// The vector a value, a reference or a pointer holds: a swizzle's base may be any of them.
const Types::Vector* storedVectorOf(const Type* type)
{
    auto* stored = storedType(type);
    return stored ? std::get_if<Types::Vector>(variantOf(stored)) : nullptr;
}

const Types::Pointer* pointerOf(const Type* type)
{
    return type ? std::get_if<Types::Pointer>(variantOf(type)) : nullptr;
}

bool isReadOnly(const Types::Pointer& pointer)
{
    return pointer.addressSpace == AddressSpace::Uniform || (pointer.addressSpace == AddressSpace::Storage && pointer.accessMode == AccessMode::Read);
}

bool canFallThrough(const AST::Statement& statement) { return statement.behaviors().contains(Behavior::Next); }
bool onlyFallsThrough(const AST::Statement& statement) { return statement.behaviors() == Behaviors { Behavior::Next }; }

// Marks every node reached along the edges from `start` with `mark`, which no node carries before the walk.
// A node is marked as it is pushed, so it is pushed at most once: `workList` needs room for the graph's nodes
// and no more, and the walk pushes and pops without checking for room.
void traverse(Node* start, uint32_t mark, std::span<Node*> workList)
{
    size_t size = 0;
    start->mark = mark;
    workList[size++] = start;
    while (size) {
        Node* node = workList[--size];
        // Through the read-only view: iterating the vector itself would mark it borrowed and unmark it for
        // every node, which cost more than visiting its edges.
        for (Node* target : node->edges.span()) {
            if (target->mark == mark)
                continue;
            target->mark = mark;
            workList[size++] = target;
        }
    }
}

class UniformityGraph {
public:
    explicit UniformityGraph(ShaderModule& module)
        : m_module(module)
        , m_nodeBudget(module.configuration().maximumUniformityNodesPerFunction)
        , m_subgroupsEnabled(module.enabledExtensions().contains(Extension::Subgroups))
    {
        for (auto& declaration : module.declarations()) {
            auto* variable = Orrin::dynamicDowncast<AST::Variable>(declaration.get());
            if (!variable)
                continue;
            bool nonUniform = false;
            if (auto space = variable->addressSpace()) {
                switch (*space) {
                case AddressSpace::Private:
                case AddressSpace::Workgroup:
                    nonUniform = true;
                    break;
                case AddressSpace::Storage:
                    nonUniform = variable->accessMode() != AccessMode::Read;
                    break;
                default:
                    break;
                }
            }
            if (auto* name = variable->name().id().impl())
                m_moduleVariables.set(name, ModuleVariable { variable, nonUniform });
        }
    }

    bool subgroupsEnabled() const { return m_subgroupsEnabled; }
    std::optional<FailedCheck> run(bool isSubgroupRun);

private:
    // One function in three phases: its special and parameter nodes, its body, then the summary its
    // callers read (call-site and parameter tags, what the return value and pointer contents depend on).
    std::optional<FunctionError> processFunction(AST::Function&);
    FunctionInfo& startFunction(AST::Function&);
    void addParameterNodes(FunctionInfo&, AST::Function&);
    void processBody(FunctionInfo&, AST::Function&);
    // Reports what the requirements reach; the function's error, if one is reached at error severity.
    std::optional<FunctionError> summarizeRequirements(FunctionInfo&);
    void summarizeResults(FunctionInfo&);
    // Marks what `start` reaches; `reached` then answers for that walk until the next one.
    void walkFrom(Node* start);
    bool reached(const Node* node) const { return node && node->mark == m_mark; }
    ParameterTag tagAgainst(const ParameterInfo&);
    FunctionError diagnostic(Node* requirement) const;

    Node* processStatement(Node* controlFlow, AST::Statement&);
    Node* processStatements(Node* controlFlow, AST::ReferenceWrapperVector<AST::Statement>&);
    // A body whose statements are processed inline, without a scope of its own, under its own filter.
    Node* processBodyStatements(Node* controlFlow, AST::CompoundStatement& body);
    Node* processStatementKind(Node* controlFlow, AST::Statement&);
    // Kept out of line: inlined into processStatementKind, their locals made every level of nesting, a
    // block's too, cost the frame of the largest.
    [[gnu::noinline]] Node* processIf(Node* controlFlow, AST::IfStatement&);
    [[gnu::noinline]] Node* processFor(Node* controlFlow, AST::ForStatement&);
    [[gnu::noinline]] Node* processWhile(Node* controlFlow, AST::WhileStatement&);
    [[gnu::noinline]] Node* processLoop(Node* controlFlow, AST::LoopStatement&);
    [[gnu::noinline]] Node* processSwitch(Node* controlFlow, AST::SwitchStatement&);
    ExpressionResult processExpression(Node* controlFlow, AST::Expression&);
    ExpressionResult processAddressOf(Node* controlFlow, AST::Expression&);
    // An expression past its pass-through levels, as a value or as the operand of an address-of.
    ExpressionResult processLevel(Node* controlFlow, AST::Expression&, bool addressOf);
    LValueResult processLValueExpression(Node* controlFlow, AST::Expression&, bool isPartial);
    ExpressionResult processCall(Node* controlFlow, AST::CallExpression&);
    // The nodes of one argument of a call: its value, and its pointer node when it has pointer type (else null).
    struct ArgumentNodes {
        Node* value;
        Node* pointer;
    };
    using CallArgumentNodes = GraphVector<ArgumentNodes, 8>;
    // What the callee requires of a call and what it makes of the call's result.
    struct CallClassification {
        const FunctionInfo* callee { nullptr };
        BuiltinKind kind { BuiltinKind::Other };
        bool required { false };
        SeverityControl severity { SeverityControl::Error };
        bool resultNonUniform { false };
        // The result is uniform and does not depend on the arguments.
        bool uniformResult { false };
        bool requiresSecondOperand { false };
    };
    Node* processCallArguments(Node* controlFlow, AST::CallExpression&, CallArgumentNodes&);
    CallClassification classifyCall(const AST::CallExpression&) const;
    void applyArgumentRules(AST::CallExpression&, const CallClassification&, const CallArgumentNodes&, Node* callNode, Node* result, Node* requirement);

    // Scope closing and the loop bookkeeping shared by the three loop statements.
    void closeAndPropagate();
    // Appends what the branch's scope bound to names that outlive it to `m_closedEntries`.
    void closeForMerging();
    // The value of each tracked name that either branch of an `if` bound, once the branches are closed.
    void joinBranches(size_t trueBegin, size_t falseBegin, bool trueFallsThrough, bool falseFallsThrough);
    void pushLoopSwitch(LoopSwitchInfo&);
    // Fills `boundInside` when many variables are tracked; `visitRegion` walks the statement's parts that
    // run under it with the collector it is given.
    template<typename VisitRegion>
    void scanBoundNames(LoopSwitchInfo&, const VisitRegion&);
    template<typename Function>
    void forEachCarriedVariable(LoopSwitchInfo&, const Function&);
    // At least as many as `forEachCarriedVariable` visits: what the lists made per carried name reserve, since
    // the lists of every enclosing statement stay while the innermost grows.
    size_t carriedVariableCount(LoopSwitchInfo&);
    // Makes the merge node of each carried name at the top of a loop whose body can repeat.
    void enterLoop(LoopSwitchInfo&, bool repeats);
    void takeExitValues(LoopSwitchInfo&);
    // Gives each carried name's join in `joins` the name's value here.
    void takeValues(LoopSwitchInfo&, GraphHashMap<uint32_t, Join>& joins, std::optional<size_t>& takenAt);
    // Calls `take` for each carried name: all of them the first time, then those rebound since `takenAt`.
    template<typename Take>
    void takeCarriedValues(LoopSwitchInfo&, std::optional<size_t>& takenAt, const Take&);
    void take(Join&, Node* value);
    Node* valueOf(Join&);
    void addBackEdges(LoopSwitchInfo&);
    void takeContinuingValues(LoopSwitchInfo&);
    void takeContinueValues(LoopSwitchInfo&);
    // Binds each name to its value at the start of the continuing part, after the body.
    void enterContinuing(LoopSwitchInfo&, bool bodyFallsThrough);
    void leaveLoopSwitch(LoopSwitchInfo&);
    // The control flow after a loop that does not only fall through: its header's and that of every exit.
    Node* loopExit(LoopSwitchInfo&, Node* header);

    // Puts the severities of one node's `@diagnostic` attributes in force for as long as it lives.
    class SeverityScope {
    public:
        SeverityScope(UniformityGraph&, const AST::DiagnosticContainer&);
        ~SeverityScope();
        SeverityScope(const SeverityScope&) = delete;
        SeverityScope& operator=(const SeverityScope&) = delete;

    private:
        UniformityGraph& m_graph;
        bool m_pushedDerivative { false };
        bool m_pushedSubgroup { false };
    };

    FunctionInfo& current() { return *m_currentFunction; }
    // Whether the statement and expression recursion must stop here, for want of stack or past the node
    // budget; the first node refused for want of stack names the error. Once stopped, every later test
    // refuses too, and the statements being unwound skip their joins, so the walk ends without going deeper
    // or making more nodes.
    bool mustStop(const AST::Node& node)
    {
        if (m_stackExhaustedAt || pastBudget())
            return true;
        if (!AST::stackIsNearlyExhausted()) [[likely]]
            return false;
        m_stackExhaustedAt = &node;
        return true;
    }
    bool stopped() const { return m_stackExhaustedAt || m_overBudget; }
    // Also asked once a statement is done: the joins its levels make on the way out are made after every
    // test inside it, and a nest that ends the function would otherwise never be measured.
    bool pastBudget()
    {
        if (m_nodes.size() + m_sharedJoins > m_nodeBudget) [[unlikely]]
            m_overBudget = true;
        return m_overBudget;
    }

    // First: the graph's containers give their memory back to it when they go.
    GraphArena m_graphArena;
    ShaderModule& m_module;
    ModuleVariables m_moduleVariables;
    NodeArena m_nodes;
    FunctionNames m_names;
    uint32_t m_mark { 0 };
    std::unique_ptr<Node*[]> m_workList;
    size_t m_workListCapacity { 0 };
    PassHashMap<Orrin::String, FunctionInfo*> m_functions;
    PassVector<PassPointer<FunctionInfo>> m_functionInfos;
    FunctionInfo* m_currentFunction { nullptr };
    Orrin::Vector<SeverityControl> m_derivativeSeverities;
    Orrin::Vector<SeverityControl> m_subgroupSeverities;
    Orrin::Vector<CompilationMessage> m_warnings;
    PassVector<LoopSwitchInfo*> m_loopSwitchStack;
    // The bindings of closed `if` branches while their joins are made, one `if` after another as they nest.
    PassVector<ScopeEntry> m_closedEntries;
    uint32_t m_joinStamp { 0 };
    uint32_t m_scanStamp { 0 };
    PassVector<LoopSwitchInfo::BoundName> m_scannedNames;
    // The budget of a function's nodes. A join that stands for its one value counts as a node: its entry
    // costs as much, and a graph within the budget must stay so whatever the joins save.
    uint64_t m_nodeBudget;
    size_t m_sharedJoins { 0 };
    bool m_overBudget { false };
    const AST::Node* m_stackExhaustedAt { nullptr };
    bool m_isSubgroupRun { false };
    bool m_subgroupsEnabled { false };
};

std::optional<FailedCheck> UniformityGraph::run(bool isSubgroupRun)
{
    m_functions.clear();
    m_functionInfos.clear();
    m_loopSwitchStack.clear();
    m_derivativeSeverities.clear();
    m_subgroupSeverities.clear();
    m_warnings.clear();
    m_stackExhaustedAt = nullptr;
    m_overBudget = false;
    m_isSubgroupRun = isSubgroupRun;

    m_derivativeSeverities.append(m_module.diagnosticSeverity(TriggeringRule::DerivativeUniformity).value_or(SeverityControl::Error));
    m_subgroupSeverities.append(m_module.diagnosticSeverity(TriggeringRule::SubgroupUniformity).value_or(SeverityControl::Error));

    for (auto& declaration : m_module.declarations()) {
        auto* function = Orrin::dynamicDowncast<AST::Function>(declaration.get());
        if (!function)
            continue;
        if (auto error = processFunction(*function))
            return failure(CompilationMessage(std::move(error->message), error->span), std::move(m_warnings));
    }
    if (m_warnings.isEmpty())
        return std::nullopt;
    return FailedCheck { { }, std::move(m_warnings) };
}

void UniformityGraph::walkFrom(Node* start)
{
    // Every node is made with mark 0, so a fresh number needs no clearing pass over the graph.
    ORRIN_RELEASE_ASSERT(m_mark != std::numeric_limits<uint32_t>::max());
    size_t nodeCount = m_nodes.size();
    if (m_workListCapacity < nodeCount) {
        m_workListCapacity = std::max(nodeCount, 2 * m_workListCapacity);
        m_workList = std::make_unique_for_overwrite<Node*[]>(m_workListCapacity);
    }
    traverse(start, ++m_mark, { m_workList.get(), nodeCount });
}

ParameterTag UniformityGraph::tagAgainst(const ParameterInfo& parameter)
{
    if (parameter.isPointer) {
        if (reached(parameter.contents))
            return ParameterTag::Contents;
        return reached(parameter.value) ? ParameterTag::Value : ParameterTag::None;
    }
    auto* node = m_currentFunction->getVariable(parameter.slot);
    if (reached(node) || reached(parameter.value))
        return ParameterTag::Value;
    return ParameterTag::None;
}

FunctionError UniformityGraph::diagnostic(Node* requirement) const
{
    // The first call whose requirement was attached here names the diagnostic, whichever call the walk
    // went through.
    const AST::CallExpression* call = nullptr;
    for (Node* target : requirement->edges) {
        if (target->astNode && target->astNode->kind() == AST::NodeKind::CallExpression) {
            call = static_cast<const AST::CallExpression*>(target->astNode);
            break;
        }
    }
    ORRIN_RELEASE_ASSERT(call);
    // A user function is named as declared: its call's target need not be an identifier (`array()` calling a
    // function of that name has an array type as its target).
    Orrin::String name;
    if (auto* function = call->calledFunction())
        name = function->unmangledName();
    else {
        ORRIN_RELEASE_ASSERT(call->target().kind() == AST::NodeKind::IdentifierExpression);
        name = static_cast<const AST::IdentifierExpression&>(call->target()).identifier().id();
    }
    return { Orrin::makeString("call to '"_s, name, "' requires uniform control flow"_s), call->span() };
}

std::optional<FunctionError> UniformityGraph::processFunction(AST::Function& function)
{
    FunctionInfo& info = startFunction(function);
    addParameterNodes(info, function);
    processBody(info, function);
    std::optional<FunctionError> error;
    if (m_stackExhaustedAt)
        error = FunctionError { AST::stackExhaustedMessage(), m_stackExhaustedAt->span() };
    else if (m_overBudget)
        error = FunctionError { Orrin::makeString("uniformity analysis of function '"_s, function.unmangledName(), "' needs more than "_s, m_nodeBudget, " nodes"_s), function.name().span() };
    else {
        error = summarizeRequirements(info);
        // An error ends the run, so the callers that would read the rest of the summary are never analysed.
        if (!error)
            summarizeResults(info);
    }
    m_currentFunction = nullptr;
    // The graph is no longer needed: its summary is in its FunctionInfo.
    m_nodes.reset();
    m_names.reset();
    m_graphArena.reset();
    m_loopSwitchStack.clear();
    m_closedEntries.shrink(0);
    m_sharedJoins = 0;
    return error;
}

FunctionInfo& UniformityGraph::startFunction(AST::Function& function)
{
    m_functionInfos.append(makePassObject<FunctionInfo>(function, m_moduleVariables, m_nodes, m_names));
    FunctionInfo& info = *m_functionInfos.last();
    m_functions.set(function.name().id(), &info);
    m_currentFunction = &info;

    info.requiredToBeUniformError = info.createNode(nullptr);
    info.requiredToBeUniformWarning = info.createNode(nullptr);
    info.requiredToBeUniformInfo = info.createNode(nullptr);
    info.mayBeNonUniform = info.createNode(nullptr);
    info.cfStart = info.createNode(nullptr);
    if (function.maybeReturnType())
        info.valueReturn = info.createNode(nullptr);
    info.pushScope();
    return info;
}

void UniformityGraph::addParameterNodes(FunctionInfo& info, AST::Function& function)
{
    auto stage = function.stage();
    unsigned index = 0;
    for (auto& parameterReference : function.parameters()) {
        auto& parameter = parameterReference.get();
        ParameterInfo parameterInfo;
        parameterInfo.slot = info.names.slotOf(parameter.name().id());
        parameterInfo.index = index++;
        parameterInfo.value = info.createNode(&parameter);

        Node* source = info.mayBeNonUniform;
        if (!stage)
            source = info.cfStart;
        else if (auto builtin = parameter.builtin()) {
            switch (*builtin) {
            case Builtin::NumSubgroups:
            case Builtin::NumWorkgroups:
            case Builtin::WorkgroupId:
            case Builtin::WorkgroupIndex:
                source = info.cfStart;
                break;
            case Builtin::SubgroupId:
                source = m_isSubgroupRun ? info.cfStart : info.mayBeNonUniform;
                break;
            case Builtin::SubgroupSize:
                source = (*stage == ShaderStage::Compute || m_isSubgroupRun) ? info.cfStart : info.mayBeNonUniform;
                break;
            default:
                break;
            }
        }
        parameterInfo.value->addEdge(source);

        auto* pointer = pointerOf(parameter.typeName().inferredType());
        if (!pointer)
            info.bind(parameterInfo.slot, parameterInfo.value);
        else if (pointer->addressSpace != AddressSpace::Function) {
            // Read-only memory holds the same values for every invocation, so a load depends only on which
            // variable the pointer names; any other memory may be written by other invocations or calls.
            parameterInfo.isPointer = true;
            Node* memory = info.createNode(&parameter);
            memory->addEdge(isReadOnly(*pointer) ? parameterInfo.value : info.mayBeNonUniform);
            memory->isShared = true;
            info.bind(parameterInfo.slot, memory);
        } else {
            parameterInfo.isPointer = true;
            parameterInfo.followsContents = true;
            parameterInfo.contents = info.createNode(&parameter);
            parameterInfo.contents->addEdge(info.cfStart);
            parameterInfo.contentsOnReturn = info.createNode(nullptr);
            info.bind(parameterInfo.slot, parameterInfo.contents);
            info.names.track(parameterInfo.slot);
        }
        info.parameters.append(std::move(parameterInfo));
    }
}

void UniformityGraph::processBody(FunctionInfo& info, AST::Function& function)
{
    {
        SeverityScope severities(*this, function.diagnostics());
        processBodyStatements(info.cfStart, function.body());
    }

    // What a pointer parameter holds on return is what its variable holds at the end of the body.
    for (auto& parameter : info.parameters) {
        if (!parameter.contentsOnReturn)
            continue;
        if (auto* node = info.getVariable(parameter.slot))
            parameter.contentsOnReturn->addEdge(node);
    }
}

std::optional<FunctionError> UniformityGraph::summarizeRequirements(FunctionInfo& info)
{
    for (auto severity : severities) {
        Node* requirement = info.requiredToBeUniformForSeverity(severity);
        walkFrom(requirement);
        if (reached(info.mayBeNonUniform)) {
            auto error = diagnostic(requirement);
            if (severity == SeverityControl::Error)
                return error;
            m_warnings.append(CompilationMessage(std::move(error.message), error.span));
        }
        if (reached(info.cfStart) && !info.callSiteRequired) {
            info.callSiteRequired = true;
            info.callSiteSeverity = severity;
        }
        for (auto& parameter : info.parameters) {
            if (parameter.tag != ParameterTag::None)
                continue;
            if (auto tag = tagAgainst(parameter); tag != ParameterTag::None) {
                parameter.tag = tag;
                parameter.tagSeverity = severity;
            }
        }
    }
    return std::nullopt;
}

void UniformityGraph::summarizeResults(FunctionInfo& info)
{
    if (info.valueReturn) {
        walkFrom(info.valueReturn);
        info.returnMayBeNonUniform = reached(info.mayBeNonUniform);
        for (auto& parameter : info.parameters)
            parameter.returnTag = tagAgainst(parameter);
    }

    for (auto& parameter : info.parameters) {
        if (!parameter.contentsOnReturn)
            continue;
        walkFrom(parameter.contentsOnReturn);
        parameter.pointerMayBeNonUniform = reached(info.mayBeNonUniform);
        for (auto& other : info.parameters) {
            auto tag = tagAgainst(other);
            if (tag == ParameterTag::Value)
                parameter.pointerReturnsValueOf.append(other.index);
            else if (tag == ParameterTag::Contents)
                parameter.pointerReturnsContentsOf.append(other.index);
        }
    }
}

UniformityGraph::SeverityScope::SeverityScope(UniformityGraph& graph, const AST::DiagnosticContainer& diagnostics)
    : m_graph(graph)
{
    if (auto severity = diagnostics[TriggeringRule::DerivativeUniformity]) {
        graph.m_derivativeSeverities.append(*severity);
        m_pushedDerivative = true;
    }
    if (auto severity = diagnostics[TriggeringRule::SubgroupUniformity]) {
        graph.m_subgroupSeverities.append(*severity);
        m_pushedSubgroup = true;
    }
}

UniformityGraph::SeverityScope::~SeverityScope()
{
    if (m_pushedDerivative)
        m_graph.m_derivativeSeverities.removeLast();
    if (m_pushedSubgroup)
        m_graph.m_subgroupSeverities.removeLast();
}

Node* UniformityGraph::processStatements(Node* controlFlow, AST::ReferenceWrapperVector<AST::Statement>& statements)
{
    // The read-only view of the list, as in `traverse`; the statements themselves stay mutable.
    for (auto& statement : std::as_const(statements)) {
        controlFlow = processStatement(controlFlow, statement);
        if (!canFallThrough(statement) || stopped())
            break;
    }
    return controlFlow;
}

Node* UniformityGraph::processBodyStatements(Node* controlFlow, AST::CompoundStatement& body)
{
    SeverityScope severities(*this, body.diagnostics());
    return processStatements(controlFlow, body.statements());
}

Node* UniformityGraph::processStatement(Node* controlFlow, AST::Statement& statement)
{
    if (mustStop(statement))
        return controlFlow;
    auto& diagnostics = statement.diagnostics();
    Node* result;
    if (!diagnostics[TriggeringRule::DerivativeUniformity] && !diagnostics[TriggeringRule::SubgroupUniformity])
        result = processStatementKind(controlFlow, statement);
    else {
        SeverityScope severities(*this, diagnostics);
        result = processStatementKind(controlFlow, statement);
    }
    // Each enclosing statement then skips its own joins, so the levels being left add one level's at most.
    pastBudget();
    return result;
}

void UniformityGraph::closeAndPropagate()
{
    auto& info = current();
    info.names.propagateScope([&](NameState& state) { return info.isModuleVariable(state); }, [&](uint32_t slot) { info.names.untrack(slot); });
}

void UniformityGraph::closeForMerging()
{
    auto& info = current();
    size_t begin = m_closedEntries.size();
    info.names.closeScopeInto(m_closedEntries);
    // What was declared inside is dropped, and is no longer tracked.
    size_t kept = begin;
    for (size_t i = begin; i < m_closedEntries.size(); ++i) {
        auto entry = m_closedEntries[i];
        auto& state = info.names[entry.first];
        if (state.depth || info.isModuleVariable(state))
            m_closedEntries[kept++] = entry;
        else
            info.names.untrack(entry.first);
    }
    m_closedEntries.shrink(kept);
}

Node* UniformityGraph::processStatementKind(Node* controlFlow, AST::Statement& statement)
{
    auto& info = current();
    switch (statement.kind()) {
    case AST::NodeKind::AssignmentStatement: {
        auto& assignment = static_cast<AST::AssignmentStatement&>(statement);
        auto target = processLValueExpression(controlFlow, assignment.lhs(), false);
        auto value = processExpression(target.controlFlow, assignment.rhs());
        target.node->addEdge(value.value);
        info.store(target.slot, target.node);
        return value.controlFlow;
    }
    case AST::NodeKind::CompoundAssignmentStatement: {
        auto& assignment = static_cast<AST::CompoundAssignmentStatement&>(statement);
        auto target = processLValueExpression(controlFlow, assignment.lhs(), false);
        Node* old = info.getVariable(target.slot);
        auto value = processExpression(target.controlFlow, assignment.rhs());
        Node* node = info.createNode(&statement);
        node->addEdge(value.value);
        if (old)
            node->addEdge(old);
        target.node->addEdge(node);
        info.store(target.slot, target.node);
        return value.controlFlow;
    }
    case AST::NodeKind::DecrementIncrementStatement: {
        auto& increment = static_cast<AST::DecrementIncrementStatement&>(statement);
        auto target = processLValueExpression(controlFlow, increment.expression(), false);
        Node* old = info.getVariable(target.slot);
        Node* node = info.createNode(&statement);
        node->addEdge(target.controlFlow);
        if (old)
            node->addEdge(old);
        target.node->addEdge(node);
        info.store(target.slot, target.node);
        return target.controlFlow;
    }
    case AST::NodeKind::PhonyAssignmentStatement:
        return processExpression(controlFlow, static_cast<AST::PhonyAssignmentStatement&>(statement).rhs()).controlFlow;
    case AST::NodeKind::CallStatement:
        return processCall(controlFlow, static_cast<AST::CallStatement&>(statement).call()).controlFlow;
    case AST::NodeKind::VariableStatement: {
        auto& variable = static_cast<AST::VariableStatement&>(statement).variable();
        Node* value = controlFlow;
        Node* result = controlFlow;
        if (auto* initializer = variable.maybeInitializer()) {
            auto initialized = processExpression(controlFlow, *initializer);
            value = initialized.value;
            result = initialized.controlFlow;
        }
        uint32_t slot = info.names.slotOf(variable.name().id());
        info.bind(slot, value);
        if (variable.flavor() == AST::VariableFlavor::Var)
            info.names.track(slot);
        return result;
    }
    case AST::NodeKind::ReturnStatement: {
        auto& returnStatement = static_cast<AST::ReturnStatement&>(statement);
        Node* result = controlFlow;
        if (returnStatement.maybeExpression() && info.valueReturn) {
            auto returned = processExpression(controlFlow, *returnStatement.maybeExpression());
            info.valueReturn->addEdge(returned.value);
            result = returned.controlFlow;
        }
        for (auto& parameter : info.parameters) {
            if (!parameter.contentsOnReturn)
                continue;
            if (auto* node = info.getVariable(parameter.slot))
                parameter.contentsOnReturn->addEdge(node);
        }
        return result;
    }
    case AST::NodeKind::BreakStatement: {
        if (m_loopSwitchStack.isEmpty())
            return controlFlow;
        auto& target = *m_loopSwitchStack.last();
        takeExitValues(target);
        if (target.isLoop)
            target.exitControlFlows.append(controlFlow);
        return controlFlow;
    }
    case AST::NodeKind::ContinueStatement: {
        for (size_t i = m_loopSwitchStack.size(); i--;) {
            auto& target = *m_loopSwitchStack[i];
            if (!target.isLoop)
                continue;
            if (target.continuesToContinuing)
                takeContinuingValues(target);
            else
                takeContinueValues(target);
            break;
        }
        return controlFlow;
    }
    case AST::NodeKind::CompoundStatement: {
        auto& block = static_cast<AST::CompoundStatement&>(statement);
        info.pushScope();
        Node* result = processStatements(controlFlow, block.statements());
        if (stopped())
            return result;
        if (canFallThrough(block))
            closeAndPropagate();
        else
            info.names.dropScope();
        return result;
    }
    case AST::NodeKind::IfStatement:
        return processIf(controlFlow, static_cast<AST::IfStatement&>(statement));
    case AST::NodeKind::ForStatement:
        return processFor(controlFlow, static_cast<AST::ForStatement&>(statement));
    case AST::NodeKind::WhileStatement:
        return processWhile(controlFlow, static_cast<AST::WhileStatement&>(statement));
    case AST::NodeKind::LoopStatement:
        return processLoop(controlFlow, static_cast<AST::LoopStatement&>(statement));
    case AST::NodeKind::SwitchStatement:
        return processSwitch(controlFlow, static_cast<AST::SwitchStatement&>(statement));
    default:
        // Const assertions, discard and anything else add nothing.
        return controlFlow;
    }
}

Node* UniformityGraph::processIf(Node* controlFlow, AST::IfStatement& statement)
{
    auto& info = current();
    auto test = processExpression(controlFlow, statement.test());
    Node* branch = info.createNode(&statement);
    branch->addEdge(test.value);
    branch->addEdge(test.controlFlow);

    size_t trueBegin = m_closedEntries.size();
    info.pushScope();
    Node* trueEnd = processBodyStatements(branch, statement.trueBody());
    if (stopped())
        return controlFlow;
    closeForMerging();
    bool trueFallsThrough = canFallThrough(statement.trueBody());

    size_t falseBegin = m_closedEntries.size();
    Node* falseEnd = nullptr;
    bool falseFallsThrough = true;
    if (auto* falseBody = statement.maybeFalseBody()) {
        info.pushScope();
        falseEnd = processStatement(branch, *falseBody);
        if (stopped())
            return controlFlow;
        closeForMerging();
        falseFallsThrough = canFallThrough(*falseBody);
    }
    joinBranches(trueBegin, falseBegin, trueFallsThrough, falseFallsThrough);
    m_closedEntries.shrink(trueBegin);

    if (onlyFallsThrough(statement))
        return controlFlow;
    // A join of one control flow stands for it.
    if (!falseEnd || falseEnd == trueEnd)
        return trueEnd;
    Node* merge = info.createNode(nullptr);
    merge->addEdge(trueEnd);
    merge->addEdge(falseEnd);
    return merge;
}

void UniformityGraph::joinBranches(size_t trueBegin, size_t falseBegin, bool trueFallsThrough, bool falseFallsThrough)
{
    auto& info = current();
    auto& names = info.names;
    // One value from each side that falls through: the branch's own, or else the one from before the `if`.
    // Merging the names in any order makes the same graph.
    auto join = [&](uint32_t slot, Node* trueValue, Node* falseValue) {
        Node* first = trueFallsThrough ? trueValue : nullptr;
        Node* second = falseFallsThrough ? falseValue : nullptr;
        Node* value = first ? first : second;
        if (first && second && first != second) {
            value = info.createNode(nullptr);
            value->addEdge(first);
            value->addEdge(second);
        } else if (!value) {
            // Neither side falls through: no value reaches past the `if`.
            value = info.createNode(nullptr);
        }
        info.bind(slot, value);
    };
    ORRIN_RELEASE_ASSERT(m_joinStamp != std::numeric_limits<uint32_t>::max());
    uint32_t stamp = ++m_joinStamp;
    size_t falseEnd = m_closedEntries.size();
    // The false side's values, found by name from the true side; a name joined from there is marked by a
    // null value.
    for (size_t i = falseBegin; i < falseEnd; ++i) {
        auto [slot, node] = m_closedEntries[i];
        auto& state = names[slot];
        state.joinStamp = stamp;
        state.joinValue = node;
    }
    for (size_t i = trueBegin; i < falseBegin; ++i) {
        auto [slot, node] = m_closedEntries[i];
        if (!names.isTracked(slot))
            continue;
        auto& state = names[slot];
        Node* falseValue = state.joinStamp == stamp ? std::exchange(state.joinValue, nullptr) : info.getVariable(slot);
        join(slot, node, falseValue);
    }
    for (size_t i = falseBegin; i < falseEnd; ++i) {
        auto [slot, node] = m_closedEntries[i];
        if (!names.isTracked(slot) || !names[slot].joinValue)
            continue;
        join(slot, info.getVariable(slot), node);
    }
}

void UniformityGraph::pushLoopSwitch(LoopSwitchInfo& loopSwitch)
{
    m_loopSwitchStack.append(&loopSwitch);
    loopSwitch.level = static_cast<uint32_t>(m_loopSwitchStack.size());
}

// The names a region of statements may bind; a superset does no harm.
class BoundNameCollector final : public AST::Visitor {
public:
    using AST::Visitor::visit;

    BoundNameCollector(FunctionNames& functionNames, uint32_t stamp, PassVector<LoopSwitchInfo::BoundName>& names)
        : names(names)
        , m_functionNames(functionNames)
        , m_stamp(stamp)
    {
    }

    // In the order first met, each once.
    PassVector<LoopSwitchInfo::BoundName>& names;

    void visit(AST::VariableStatement& statement) override
    {
        add(statement.variable().name().id());
        AST::Visitor::visit(statement);
    }
    void visit(AST::AssignmentStatement& statement) override
    {
        addRoot(statement.lhs());
        AST::Visitor::visit(statement);
    }
    void visit(AST::CompoundAssignmentStatement& statement) override
    {
        addRoot(statement.lhs());
        AST::Visitor::visit(statement);
    }
    void visit(AST::DecrementIncrementStatement& statement) override
    {
        addRoot(statement.expression());
        AST::Visitor::visit(statement);
    }
    void visit(AST::CallExpression& call) override
    {
        for (auto& argument : call.arguments()) {
            if (isPointer(argument.get().inferredType()))
                addRoot(argument.get());
        }
        AST::Visitor::visit(call);
    }

private:
    void addRoot(AST::Expression& expression)
    {
        // The same root as the graph takes for an assignment's target and a pointer argument.
        if (auto* root = AST::rootIdentifier(expression))
            add(root->identifier().id());
    }
    void add(const Orrin::String& name)
    {
        auto slot = m_functionNames.slotOf(name);
        if (slot == noSlot)
            return;
        auto& state = m_functionNames[slot];
        if (state.scanStamp == m_stamp)
            return;
        state.scanStamp = m_stamp;
        names.append({ slot, 0 });
    }

    FunctionNames& m_functionNames;
    uint32_t m_stamp;
};

template<typename VisitRegion>
void UniformityGraph::scanBoundNames(LoopSwitchInfo& loopSwitch, const VisitRegion& visitRegion)
{
    if (current().names.tracked().size() <= scannedVariableCount)
        return;
    auto& names = current().names;
    ORRIN_RELEASE_ASSERT(m_scanStamp != std::numeric_limits<uint32_t>::max());
    // Gathered in a list that serves every scan, then copied at its size: the lists of nested statements
    // are all alive at once.
    m_scannedNames.shrink(0);
    BoundNameCollector collector(names, ++m_scanStamp, m_scannedNames);
    visitRegion(collector);
    // A walk cut short knows only part of the names: then every variable is carried.
    if (collector.hasError())
        return;
    for (auto& bound : m_scannedNames)
        bound.previousLevel = std::exchange(names[bound.slot].boundInsideLevel, loopSwitch.level);
    loopSwitch.boundInside.emplace(m_scannedNames.span());
}

size_t UniformityGraph::carriedVariableCount(LoopSwitchInfo& loopSwitch)
{
    return loopSwitch.boundInside ? loopSwitch.boundInside->size() : current().names.tracked().size();
}

template<typename Function>
void UniformityGraph::forEachCarriedVariable(LoopSwitchInfo& loopSwitch, const Function& function)
{
    auto& info = current();
    if (!loopSwitch.boundInside) {
        for (auto slot : info.names.tracked())
            function(slot);
        return;
    }
    for (auto& bound : *loopSwitch.boundInside) {
        if (info.names.isTracked(bound.slot))
            function(bound.slot);
    }
}

void UniformityGraph::enterLoop(LoopSwitchInfo& loop, bool repeats)
{
    auto& info = current();
    loop.isLoop = true;
    // Without a back edge, the top of the loop sees only the values from before it.
    if (!repeats)
        return;
    loop.continueNodes.reserveInitialCapacity(carriedVariableCount(loop));
    forEachCarriedVariable(loop, [&](uint32_t slot) {
        Node* merge = info.createNode(nullptr);
        if (auto* value = info.getVariable(slot))
            merge->addEdge(value);
        loop.continueNodes.append({ slot, merge });
        info.bind(slot, merge);
    });
}

void UniformityGraph::takeExitValues(LoopSwitchInfo& loop)
{
    // Exits are taken only while the statement is the innermost: a nested one puts back the entries it
    // displaced when it is left.
    ORRIN_RELEASE_ASSERT(m_loopSwitchStack.last() == &loop);
    auto& info = current();
    if (!loop.exitValuesTakenAt)
        loop.breakNodes.reserveInitialCapacity(carriedVariableCount(loop));
    takeCarriedValues(loop, loop.exitValuesTakenAt, [&](uint32_t slot) {
        auto& state = info.names[slot];
        if (state.exitLevel != loop.level) {
            loop.breakNodes.append({ slot, { }, state.exitLevel, state.exitIndex });
            state.exitLevel = loop.level;
            state.exitIndex = static_cast<uint32_t>(loop.breakNodes.size() - 1);
        }
        take(loop.breakNodes[state.exitIndex].join, info.getVariable(slot));
    });
}

// The edge from a merge node to a name's current value, unless it would point back at the merge itself or
// repeat the edge taken last.
static void takeValue(Node* merge, Node* value)
{
    if (value && value != merge && (merge->edges.isEmpty() || merge->edges.last() != value))
        merge->addEdge(value);
}

void UniformityGraph::take(Join& join, Node* value)
{
    if (!value || value == join.single || value == join.merge)
        return;
    if (join.merge) {
        takeValue(join.merge, value);
        return;
    }
    if (!join.single) {
        join.single = value;
        ++m_sharedJoins;
        return;
    }
    join.merge = current().createNode(nullptr);
    join.merge->addEdge(join.single);
    join.merge->addEdge(value);
    --m_sharedJoins;
}

Node* UniformityGraph::valueOf(Join& join)
{
    if (join.merge)
        return join.merge;
    if (join.single)
        return join.single;
    // No value arrived: the name has none past here.
    return join.merge = current().createNode(nullptr);
}

void UniformityGraph::takeValues(LoopSwitchInfo& loop, GraphHashMap<uint32_t, Join>& joins, std::optional<size_t>& takenAt)
{
    auto& info = current();
    takeCarriedValues(loop, takenAt, [&](uint32_t slot) {
        take(joins.ensure(slot, [] { return Join { }; }).entry->value, info.getVariable(slot));
    });
}

template<typename Take>
void UniformityGraph::takeCarriedValues(LoopSwitchInfo& loop, std::optional<size_t>& takenAt, const Take& take)
{
    auto& info = current();
    // After the first time, only the names rebound since the previous one can bring a new edge: the others
    // would repeat theirs. Taking every carried variable at every break or continue cost the product of the two.
    if (!takenAt)
        forEachCarriedVariable(loop, take);
    else {
        auto& rebound = info.names.rebound();
        for (size_t i = *takenAt; i < rebound.size(); ++i) {
            auto slot = rebound[i];
            if ((!loop.boundInside || info.names[slot].boundInsideLevel >= loop.level) && info.names.isTracked(slot))
                take(slot);
        }
    }
    takenAt = info.names.rebound().size();
}

void UniformityGraph::addBackEdges(LoopSwitchInfo& loop)
{
    auto& info = current();
    for (auto& [slot, merge] : loop.continueNodes) {
        auto* value = info.getVariable(slot);
        if (value && value != merge)
            merge->addEdge(value);
    }
}

void UniformityGraph::takeContinueValues(LoopSwitchInfo& loop)
{
    auto& info = current();
    auto& rebound = info.names.rebound();
    // Only the names carried to the top of the loop take part: one declared in the body starts anew there.
    // After the first continue, as for breaks, only the names rebound since the one before can bring a new edge.
    if (!loop.continueValuesTakenAt)
        addBackEdges(loop);
    else if (*loop.continueValuesTakenAt < rebound.size()) {
        if (loop.continueNodeOf.isEmpty()) {
            for (auto& [slot, merge] : loop.continueNodes)
                loop.continueNodeOf.add(slot, merge);
        }
        for (size_t i = *loop.continueValuesTakenAt; i < rebound.size(); ++i) {
            auto slot = rebound[i];
            if (auto iterator = loop.continueNodeOf.find(slot); iterator != loop.continueNodeOf.end())
                takeValue(iterator->value, info.getVariable(slot));
        }
    }
    loop.continueValuesTakenAt = rebound.size();
}

void UniformityGraph::takeContinuingValues(LoopSwitchInfo& loop)
{
    // Names declared in the body count too: the continuing block sees them.
    takeValues(loop, loop.continuingNodes, loop.continuingValuesTakenAt);
}

void UniformityGraph::enterContinuing(LoopSwitchInfo& loop, bool bodyFallsThrough)
{
    auto& info = current();
    if (bodyFallsThrough)
        takeContinuingValues(loop);
    // From here on a continue cannot occur; values bound in the continuing part are taken as usual.
    loop.continuesToContinuing = false;
    for (auto& entry : loop.continuingNodes) {
        if (info.names.isTracked(entry.key))
            info.bind(entry.key, valueOf(entry.value));
    }
}

void UniformityGraph::leaveLoopSwitch(LoopSwitchInfo& loopSwitch)
{
    auto& info = current();
    m_loopSwitchStack.removeLast();
    for (auto& entry : loopSwitch.breakNodes) {
        auto& state = info.names[entry.slot];
        state.exitLevel = entry.previousLevel;
        state.exitIndex = entry.previousIndex;
        info.bind(entry.slot, valueOf(entry.join));
    }
    if (loopSwitch.boundInside) {
        for (auto& bound : *loopSwitch.boundInside)
            info.names[bound.slot].boundInsideLevel = bound.previousLevel;
    }
}

Node* UniformityGraph::loopExit(LoopSwitchInfo& loop, Node* header)
{
    if (std::ranges::all_of(loop.exitControlFlows.span(), [&](Node* node) { return node == header; }))
        return header;
    // A node of its own, so that the exits reach what follows the loop and not the body through the header.
    Node* exit = current().createNode(nullptr);
    exit->addEdge(header);
    for (auto* node : loop.exitControlFlows)
        exit->addEdge(node);
    return exit;
}

Node* UniformityGraph::processFor(Node* controlFlow, AST::ForStatement& statement)
{
    auto& info = current();
    Node* afterInitializer = controlFlow;
    if (auto* initializer = statement.maybeInitializer())
        afterInitializer = processStatement(controlFlow, *initializer);

    auto bodyBehaviors = statement.body().behaviors();
    // The update and the next iteration follow only a body that can continue or fall through.
    bool repeats = bodyBehaviors.containsAny({ Behavior::Continue, Behavior::Next });
    // The header joins the control flow from before the loop with that of each repetition, if any.
    Node* header = repeats ? info.createNode(nullptr) : afterInitializer;
    LoopSwitchInfo loop;
    pushLoopSwitch(loop);
    scanBoundNames(loop, [&](BoundNameCollector& collector) {
        if (auto* test = statement.maybeTest())
            collector.visit(*test);
        collector.visit(statement.body());
        if (auto* update = statement.maybeUpdate())
            collector.visit(*update);
    });
    enterLoop(loop, repeats);

    Node* bodyStart = header;
    if (auto* test = statement.maybeTest()) {
        auto tested = processExpression(header, *test);
        Node* testNode = info.createNode(&statement);
        testNode->addEdge(tested.value);
        takeExitValues(loop);
        loop.exitControlFlows.append(testNode);
        bodyStart = testNode;
    }
    auto* update = statement.maybeUpdate();
    loop.continuesToContinuing = update && bodyBehaviors.contains(Behavior::Continue);
    Node* end = processBodyStatements(bodyStart, statement.body());
    if (repeats) {
        if (update && !stopped()) {
            if (loop.continuesToContinuing)
                enterContinuing(loop, bodyBehaviors.contains(Behavior::Next));
            end = processStatement(end, *update);
        }
        if (stopped())
            return controlFlow;
        header->addEdge(end);
        header->addEdge(afterInitializer);
        addBackEdges(loop);
    }
    if (stopped())
        return controlFlow;
    leaveLoopSwitch(loop);

    if (auto* initializer = statement.maybeInitializer(); initializer && initializer->kind() == AST::NodeKind::VariableStatement) {
        auto slot = info.names.slotOf(static_cast<AST::VariableStatement&>(*initializer).variable().name().id());
        info.names.untrack(slot);
        info.names.rebound().append(slot);
    }

    return onlyFallsThrough(statement) ? controlFlow : loopExit(loop, header);
}

Node* UniformityGraph::processWhile(Node* controlFlow, AST::WhileStatement& statement)
{
    auto& info = current();
    bool repeats = statement.body().behaviors().containsAny({ Behavior::Continue, Behavior::Next });
    Node* header = repeats ? info.createNode(nullptr) : controlFlow;
    LoopSwitchInfo loop;
    pushLoopSwitch(loop);
    scanBoundNames(loop, [&](BoundNameCollector& collector) {
        collector.visit(statement.test());
        collector.visit(statement.body());
    });
    enterLoop(loop, repeats);

    auto tested = processExpression(header, statement.test());
    Node* testNode = info.createNode(&statement);
    testNode->addEdge(tested.value);
    takeExitValues(loop);
    loop.exitControlFlows.append(testNode);
    Node* end = processBodyStatements(testNode, statement.body());
    if (stopped())
        return controlFlow;
    if (repeats) {
        header->addEdge(end);
        header->addEdge(controlFlow);
        addBackEdges(loop);
    }
    leaveLoopSwitch(loop);

    return onlyFallsThrough(statement) ? controlFlow : loopExit(loop, header);
}

Node* UniformityGraph::processLoop(Node* controlFlow, AST::LoopStatement& statement)
{
    auto& info = current();
    auto bodyBehaviors = statement.bodyBehaviors();
    auto& continuing = statement.continuing();
    // The continuing block and the next iteration follow only a body that can continue or fall through.
    bool repeats = bodyBehaviors.containsAny({ Behavior::Continue, Behavior::Next });
    Node* header = repeats ? info.createNode(nullptr) : controlFlow;
    LoopSwitchInfo loop;
    pushLoopSwitch(loop);
    scanBoundNames(loop, [&](BoundNameCollector& collector) { collector.visit(statement); });
    enterLoop(loop, repeats);

    loop.continuesToContinuing = continuing && bodyBehaviors.contains(Behavior::Continue);
    info.pushScope();
    // The body's braces hold the continuing block, so the body's filter covers it and its break-if too.
    SeverityScope bodySeverities(*this, statement.bodyDiagnostics());
    Node* end = processStatements(header, statement.body());
    if (continuing && repeats && !stopped()) {
        if (loop.continuesToContinuing)
            enterContinuing(loop, bodyBehaviors.contains(Behavior::Next));
        SeverityScope continuingSeverities(*this, continuing->diagnostics);
        end = processStatements(end, continuing->body);
        if (auto* breakIf = continuing->breakIf; breakIf && !stopped()) {
            auto tested = processExpression(end, *breakIf);
            // The control flow after the continuing block: that of the break-if test.
            end = info.createNode(breakIf);
            end->addEdge(tested.value);
            takeExitValues(loop);
        }
    }
    if (stopped())
        return controlFlow;
    closeAndPropagate();
    if (repeats) {
        header->addEdge(end);
        header->addEdge(controlFlow);
        addBackEdges(loop);
    }
    leaveLoopSwitch(loop);

    return onlyFallsThrough(statement) ? controlFlow : loopExit(loop, header);
}

Node* UniformityGraph::processSwitch(Node* controlFlow, AST::SwitchStatement& statement)
{
    auto& info = current();
    auto selector = processExpression(controlFlow, statement.value());
    Node* switchNode = info.createNode(&statement);
    switchNode->addEdge(selector.value);
    // The control flow after a switch that does not only fall through joins the clauses' ends; a join of
    // one end stands for it.
    bool joinsEnds = !onlyFallsThrough(statement);
    Node* firstEnd = nullptr;
    Node* join = nullptr;

    LoopSwitchInfo loopSwitch;
    pushLoopSwitch(loopSwitch);
    scanBoundNames(loopSwitch, [&](BoundNameCollector& collector) {
        for (auto& clause : statement.clauses())
            collector.visit(clause.body);
        collector.visit(statement.defaultClause().body);
    });
    SeverityScope bodySeverities(*this, statement.bodyDiagnostics());
    auto processClause = [&](AST::SwitchClause& clause) {
        info.pushScope();
        Node* end = processBodyStatements(switchNode, clause.body);
        if (stopped())
            return;
        if (joinsEnds && end != firstEnd) {
            if (!firstEnd)
                firstEnd = end;
            else if (join)
                join->addEdge(end);
            else {
                join = info.createNode(nullptr);
                join->addEdge(firstEnd);
                join->addEdge(end);
            }
        }
        // Names declared in the clause stay among the tracked variables. The exit values are read while the
        // clause's scope is still open: a name it binds gives its value there, any other the outer one.
        if (canFallThrough(clause.body))
            takeExitValues(loopSwitch);
        info.names.dropScope();
    };
    for (auto& clause : statement.clauses()) {
        processClause(clause);
        if (stopped())
            return controlFlow;
    }
    processClause(statement.defaultClause());
    if (stopped())
        return controlFlow;
    leaveLoopSwitch(loopSwitch);

    if (!joinsEnds)
        return controlFlow;
    return join ? join : firstEnd;
}

// The memory view a pointer-typed expression reads through: the operand of an address-of, else the expression
// itself (a pointer parameter, whose name stands for the memory it points to when read as a value).
static AST::Expression& pointeeOf(AST::Expression& pointer)
{
    auto& stripped = AST::withoutIdentities(pointer);
    if (stripped.kind() == AST::NodeKind::UnaryExpression) {
        auto& unary = static_cast<AST::UnaryExpression&>(stripped);
        if (unary.operation() == AST::UnaryOperation::AddressOf)
            return unary.expression();
    }
    return pointer;
}

// Steps over the levels of an expression that hand their operand on: identities, unary operators, member
// accesses, and the `*&` pairs that substituted pointer lets leave, nested as deep as a chain of lets is long.
// `addressOf` says whether the expression is the operand of an address-of; on return the expression and the
// flag are what remains to be processed.
static AST::Expression& skipPassThroughLevels(AST::Expression& expression, bool& addressOf)
{
    AST::Expression* current = &expression;
    while (true) {
        switch (current->kind()) {
        case AST::NodeKind::IdentityExpression:
            current = &static_cast<AST::IdentityExpression*>(current)->expression();
            break;
        case AST::NodeKind::UnaryExpression: {
            auto& unary = static_cast<AST::UnaryExpression&>(*current);
            // The address of `*e` is the pointer value of e, so an address stays an address through a
            // dereference.
            if (!addressOf)
                addressOf = unary.operation() == AST::UnaryOperation::AddressOf;
            current = &unary.expression();
            break;
        }
        case AST::NodeKind::FieldAccessExpression: {
            auto& base = static_cast<AST::FieldAccessExpression*>(current)->base();
            current = &base;
            // A member of a pointer (`p.x`, or `(&v).x` once a pointer let is substituted) is read through it.
            if (!addressOf)
                current = &pointeeOf(base);
            break;
        }
        case AST::NodeKind::IdentifierExpression:
        case AST::NodeKind::IndexAccessExpression:
            return *current;
        default:
            // The operand of an address-of that is no memory view is processed as a value.
            if (!addressOf)
                return *current;
            addressOf = false;
            break;
        }
    }
}

ExpressionResult UniformityGraph::processExpression(Node* controlFlow, AST::Expression& expression)
{
    // The value of a pointer is the address it holds, not what it points to.
    bool addressOf = isPointer(expression.inferredType());
    auto& remaining = skipPassThroughLevels(expression, addressOf);
    return processLevel(controlFlow, remaining, addressOf);
}

ExpressionResult UniformityGraph::processAddressOf(Node* controlFlow, AST::Expression& expression)
{
    bool addressOf = true;
    auto& remaining = skipPassThroughLevels(expression, addressOf);
    return processLevel(controlFlow, remaining, addressOf);
}

ExpressionResult UniformityGraph::processLevel(Node* controlFlow, AST::Expression& expression, bool addressOf)
{
    if (mustStop(expression))
        return { controlFlow, controlFlow };
    auto& info = current();
    if (addressOf) {
        if (expression.kind() == AST::NodeKind::IdentifierExpression) {
            // A variable's address is the same for every invocation; a pointer parameter's is its value.
            if (isPointer(expression.inferredType())) {
                auto slot = info.names.slotOf(static_cast<AST::IdentifierExpression&>(expression).identifier().id());
                for (auto& parameter : info.parameters) {
                    if (parameter.isPointer && parameter.slot == slot) {
                        Node* node = info.createNode(&expression);
                        node->addEdge(parameter.value);
                        node->addEdge(controlFlow);
                        return { controlFlow, node };
                    }
                }
            }
            return { controlFlow, controlFlow };
        }
        ORRIN_RELEASE_ASSERT(expression.kind() == AST::NodeKind::IndexAccessExpression);
        auto& access = static_cast<AST::IndexAccessExpression&>(expression);
        auto base = processAddressOf(controlFlow, access.base());
        auto index = processExpression(base.controlFlow, access.index());
        Node* node = info.createNode(&expression);
        node->addEdge(base.value);
        node->addEdge(index.value);
        return { index.controlFlow, node };
    }
    auto kind = expression.kind();
    if (AST::isLiteralKind(kind))
        return { controlFlow, controlFlow };
    switch (kind) {
    case AST::NodeKind::IdentifierExpression: {
        // A value read is also as non-uniform as the control flow that reaches the read: invocations that
        // do not reach it do not read it.
        Node* node = info.createNode(&expression);
        if (auto* value = info.getVariable(static_cast<AST::IdentifierExpression&>(expression).identifier().id()))
            node->addEdge(value);
        node->addEdge(controlFlow);
        return { controlFlow, node };
    }
    case AST::NodeKind::BinaryExpression: {
        auto& binary = static_cast<AST::BinaryExpression&>(expression);
        auto left = processExpression(controlFlow, binary.leftExpression());
        if (binary.operation() == AST::BinaryOperation::ShortCircuitAnd || binary.operation() == AST::BinaryOperation::ShortCircuitOr) {
            // The right operand runs only for some invocations; afterwards control flow is as before.
            Node* afterLeft = info.createNode(&expression);
            afterLeft->addEdge(left.value);
            auto right = processExpression(afterLeft, binary.rightExpression());
            Node* node = info.createNode(&expression);
            node->addEdge(left.value);
            node->addEdge(right.value);
            return { controlFlow, node };
        }
        auto right = processExpression(left.controlFlow, binary.rightExpression());
        Node* node = info.createNode(&expression);
        node->addEdge(left.value);
        node->addEdge(right.value);
        return { right.controlFlow, node };
    }
    case AST::NodeKind::CallExpression:
        return processCall(controlFlow, static_cast<AST::CallExpression&>(expression));
    case AST::NodeKind::IndexAccessExpression: {
        auto& access = static_cast<AST::IndexAccessExpression&>(expression);
        // An element of a pointer (`p[i]`, or `(&a)[i]` once a pointer let is substituted) is read through it.
        bool baseAddressOf = false;
        auto& baseRemaining = skipPassThroughLevels(pointeeOf(access.base()), baseAddressOf);
        auto base = processLevel(controlFlow, baseRemaining, baseAddressOf);
        auto index = processExpression(base.controlFlow, access.index());
        Node* node = info.createNode(&expression);
        node->addEdge(base.value);
        node->addEdge(index.value);
        return { index.controlFlow, node };
    }
    default:
        return { controlFlow, controlFlow };
    }
}

LValueResult UniformityGraph::processLValueExpression(Node* controlFlow, AST::Expression& expression, bool isPartial)
{
    auto& info = current();
    // A chain of pointer lets, once substituted, nests a target as deep as the chain is long: the walk down
    // to the root is a loop, not a recursion, and the indices met on the way are taken afterwards, innermost
    // first, as the target is evaluated.
    GraphVector<AST::IndexAccessExpression*, 4> indices;
    AST::Expression* target = &expression;
    LValueResult result { controlFlow, nullptr, noSlot };
    while (!result.node) {
        switch (target->kind()) {
        case AST::NodeKind::IdentifierExpression: {
            auto& name = static_cast<AST::IdentifierExpression*>(target)->identifier().id();
            uint32_t slot = name.isEmpty() ? noSlot : info.names.slotOf(name);
            Node* node = info.createNode(target);
            // A partial write keeps the rest of the old value.
            if (isPartial) {
                if (auto* value = info.getVariable(slot))
                    node->addEdge(value);
            }
            result = { controlFlow, node, slot };
            break;
        }
        case AST::NodeKind::IndexAccessExpression: {
            auto& access = static_cast<AST::IndexAccessExpression&>(*target);
            indices.append(&access);
            target = &access.base();
            isPartial = true;
            break;
        }
        case AST::NodeKind::FieldAccessExpression: {
            auto& access = static_cast<AST::FieldAccessExpression&>(*target);
            if (!isPartial) {
                // A swizzle that names every component of the vector it reaches writes the whole vector.
                AST::Expression* stop = target;
                while (stop->kind() == AST::NodeKind::FieldAccessExpression) {
                    auto& base = static_cast<AST::FieldAccessExpression*>(stop)->base();
                    if (!storedVectorOf(base.inferredType()))
                        break;
                    stop = &base;
                }
                if (stop != target) {
                    auto* vector = storedVectorOf(stop->inferredType());
                    if (vector && vector->size == access.fieldName().id().length()) {
                        target = stop;
                        break;
                    }
                }
            }
            target = &access.base();
            isPartial = true;
            break;
        }
        case AST::NodeKind::IdentityExpression:
            target = &static_cast<AST::IdentityExpression*>(target)->expression();
            break;
        case AST::NodeKind::UnaryExpression:
            target = &static_cast<AST::UnaryExpression*>(target)->expression();
            break;
        default:
            result = { controlFlow, info.createNode(nullptr), noSlot };
            break;
        }
    }
    for (size_t i = indices.size(); i--;) {
        auto index = processExpression(result.controlFlow, indices[i]->index());
        result.node->addEdge(index.value);
        result.controlFlow = index.controlFlow;
    }
    return result;
}

ExpressionResult UniformityGraph::processCall(Node* controlFlow, AST::CallExpression& call)
{
    auto& info = current();
    CallArgumentNodes argumentNodes;
    controlFlow = processCallArguments(controlFlow, call, argumentNodes);

    Node* callNode = info.createNode(&call);
    callNode->addEdge(controlFlow);
    Node* result = info.createNode(&call);
    Node* after = info.createNode(&call);

    auto classification = classifyCall(call);
    after->addEdge(callNode);
    if (classification.resultNonUniform)
        result->addEdge(info.mayBeNonUniform);
    result->addEdge(after);

    Node* requirement = info.requiredToBeUniformForSeverity(classification.severity);
    applyArgumentRules(call, classification, argumentNodes, callNode, result, requirement);
    // After the argument requirements, so that the diagnostic names the first call.
    if (classification.required && requirement)
        requirement->addEdge(callNode);
    return { after, result };
}

Node* UniformityGraph::processCallArguments(Node* controlFlow, AST::CallExpression& call, CallArgumentNodes& nodes)
{
    auto& info = current();
    for (auto& argumentReference : std::as_const(call.arguments())) {
        auto& argument = argumentReference.get();
        auto evaluated = processExpression(controlFlow, argument);
        controlFlow = evaluated.controlFlow;
        Node* argumentNode = info.createNode(&call);
        argumentNode->addEdge(evaluated.value);

        Node* pointerNode = nullptr;
        if (isPointer(argument.inferredType())) {
            pointerNode = info.createNode(&call);
            if (auto* root = AST::rootIdentifier(argument)) {
                if (auto* value = info.getVariable(root->identifier().id()))
                    pointerNode->addEdge(value);
            }
            pointerNode->addEdge(argumentNode);
        }
        nodes.append({ argumentNode, pointerNode });
    }
    return controlFlow;
}

UniformityGraph::CallClassification UniformityGraph::classifyCall(const AST::CallExpression& call) const
{
    // What the checker made of the call decides, not its spelling: a type alias keeps its written name through
    // mangling, so its constructor may be spelt like a builtin or like a mangled function.
    CallClassification classification;
    if (auto* function = call.calledFunction()) {
        auto iterator = m_functions.find(function->name().id());
        // Declarations are in dependency order: the callee was analysed before its caller.
        ORRIN_RELEASE_ASSERT(iterator != m_functions.end());
        auto* callee = iterator->value;
        classification.callee = callee;
        classification.required = callee->callSiteRequired;
        classification.severity = callee->callSiteSeverity;
        classification.resultNonUniform = callee->returnMayBeNonUniform;
    } else if (auto* declaration = call.builtinDeclaration())
        classification.kind = declaration->traits.uniformity;
    switch (classification.kind) {
    case BuiltinKind::Other:
        break;
    case BuiltinKind::Barrier:
    case BuiltinKind::WorkgroupUniformLoad:
        classification.required = !m_isSubgroupRun;
        break;
    case BuiltinKind::Derivative:
        classification.resultNonUniform = true;
        if (!m_isSubgroupRun) {
            classification.severity = m_derivativeSeverities.last();
            classification.required = classification.severity != SeverityControl::Off;
        }
        break;
    case BuiltinKind::Subgroup:
    case BuiltinKind::SubgroupUniformResult:
    case BuiltinKind::SubgroupShuffle:
        if (m_isSubgroupRun || !m_subgroupsEnabled) {
            classification.severity = m_subgroupSeverities.last();
            classification.required = classification.severity != SeverityControl::Off;
            classification.requiresSecondOperand = classification.required && classification.kind == BuiltinKind::SubgroupShuffle;
        }
        if (m_isSubgroupRun && classification.kind == BuiltinKind::SubgroupUniformResult)
            classification.uniformResult = true;
        else
            classification.resultNonUniform = true;
        break;
    case BuiltinKind::Atomic:
        classification.resultNonUniform = true;
        break;
    case BuiltinKind::TextureLoad: {
        auto& arguments = call.arguments();
        ORRIN_RELEASE_ASSERT(!arguments.isEmpty());
        auto* texture = storedType(arguments[0].get().inferredType());
        if (texture) {
            if (auto* storage = std::get_if<Types::TextureStorage>(variantOf(texture)))
                classification.resultNonUniform = storage->access == AccessMode::ReadWrite;
        }
        break;
    }
    }
    return classification;
}

void UniformityGraph::applyArgumentRules(AST::CallExpression& call, const CallClassification& classification, const CallArgumentNodes& nodes, Node* callNode, Node* result, Node* requirement)
{
    auto& info = current();
    auto& arguments = call.arguments();
    auto* callee = classification.callee;
    bool isUniformLoad = !m_isSubgroupRun && classification.kind == BuiltinKind::WorkgroupUniformLoad;
    for (size_t i = 0; i < arguments.size(); ++i) {
        auto& argument = arguments[i].get();
        Node* argumentNode = nodes[i].value;
        Node* pointerNode = nodes[i].pointer;
        if (callee) {
            ORRIN_RELEASE_ASSERT(i < callee->parameters.size());
            auto& parameter = callee->parameters[i];
            if (Node* tagRequirement = info.requiredToBeUniformForSeverity(parameter.tagSeverity)) {
                if (parameter.tag == ParameterTag::Value)
                    tagRequirement->addEdge(argumentNode);
                else if (parameter.tag == ParameterTag::Contents && pointerNode)
                    tagRequirement->addEdge(pointerNode);
            }
            if (parameter.returnTag == ParameterTag::Value)
                result->addEdge(argumentNode);
            else if (parameter.returnTag == ParameterTag::Contents && pointerNode)
                result->addEdge(pointerNode);
            // The pointer node exists exactly for the arguments of pointer type; only a pointer into
            // function-scope memory brings back what the callee stored.
            if (pointerNode && parameter.followsContents) {
                // After the call the variable passed by pointer stands for what the callee left in it.
                Node* node = info.createNode(&call);
                if (parameter.pointerMayBeNonUniform)
                    node->addEdge(info.mayBeNonUniform);
                else {
                    node->addEdge(callNode);
                    for (auto j : parameter.pointerReturnsValueOf)
                        node->addEdge(nodes[j].value);
                    for (auto j : parameter.pointerReturnsContentsOf) {
                        if (nodes[j].pointer)
                            node->addEdge(nodes[j].pointer);
                    }
                }
                if (auto* root = AST::rootIdentifier(argument))
                    info.store(info.names.slotOf(root->identifier().id()), node);
            }
            continue;
        }
        // The pointer's value, the address it holds, must be the same for every invocation.
        if (isUniformLoad) {
            if (requirement)
                requirement->addEdge(argumentNode);
            continue;
        }
        if (!classification.uniformResult)
            result->addEdge(argumentNode);
        if (classification.requiresSecondOperand && i == 1 && requirement)
            requirement->addEdge(argumentNode);
    }
}

} // namespace

std::optional<FailedCheck> uniformityAnalysis(ShaderModule& module)
{
    // The graph's tables, lists and function records go with the pass.
    PassArena arena;
    UniformityGraph graph(module);
    auto first = graph.run(false);
    if (first && !first->errors.isEmpty())
        return first;
    if (!graph.subgroupsEnabled())
        return first;
    // Warnings of the first run must not hide an error of the subgroup rules.
    auto second = graph.run(true);
    if (!first)
        return second;
    if (!second)
        return first;
    for (auto& warning : second->warnings)
        first->warnings.append(std::move(warning));
    first->errors = std::move(second->errors);
    return first;
}

} // namespace WGSL
