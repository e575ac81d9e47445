#pragma once

#include "WGSL/AST/ASTBuilder.h"
#include "WGSL/AST/ASTTypeCheckerFacts.h"
#include "WGSL/BodyFacts.h"
#include "WGSL/CompilationMessage.h"
#include "WGSL/ConstantValue.h"
#include "WGSL/TypeStore.h"
#include "WGSL/UsageFlags.h"
#include "WGSL/WGSL.h"
#include "WGSL/WGSLEnums.h"
#include "orrin/Assertions.h"
#include "orrin/FastMalloc.h"
#include "orrin/Function.h"
#include "orrin/HashMap.h"
#include "orrin/HashSet.h"
#include "orrin/OptionSet.h"
#include "orrin/Vector.h"
#include "orrin/text/String.h"
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <type_traits>
#include <variant>

namespace WGSL {

class CallGraph;
struct OverloadCandidate;
struct OverloadedDeclaration;
struct OverrideEvaluationMemo;
struct PrepareResult;

namespace AST {
class Declaration;
class Directive;
class Expression;
class IdentityExpression;
class Node;
class Variable;
}

// The scalars of the array and structure values the module holds folded: the checker's, and those evaluation
// has stored on override-dependent nodes, each node's counted for as long as the node holds its value.
struct HeldConstants {
    uint64_t scalars { 0 };
    Orrin::HashMap<const AST::Node*, uint64_t> nodes;
};

// The bytes that the graph's entry-point list accounts for: one entry-point record per element of its
// capacity. Defined with the call graph, whose records this header does not know.
size_t callGraphEntryPointsFootprint(const CallGraph&);

using OverrideValues = Orrin::HashMap<Orrin::String, ConstantValue>;
using OverrideValidation = Orrin::Function<std::optional<CompilationMessage>(const OverrideValues&)>;

// The edits the open compilation scopes undo, in the order they were made. Each action is stored, with the
// state it puts back, in blocks the log owns: recording an edit costs no allocation of its own, and closing a
// scope runs and destroys its actions newest first, then keeps the blocks for the next edits instead of
// freeing the actions one by one. The blocks go once no scope is open.
class UndoLog {
public:
    UndoLog() = default;
    UndoLog(UndoLog&&);
    UndoLog(const UndoLog&) = delete;
    UndoLog& operator=(const UndoLog&) = delete;
    UndoLog& operator=(UndoLog&&) = delete;
    // Actions still recorded are destroyed without running.
    ~UndoLog();

    size_t size() const { return m_actions.size(); }
    bool hasBuffer() const { return m_actions.capacity() || !m_blocks.isEmpty(); }

    // `target` is the memory the action writes when it runs (a node, a list), or null.
    template<typename Action>
    void append(Action&& action, const void* target)
    {
        using Stored = std::remove_cvref_t<Action>;
        static_assert(alignof(Stored) <= alignof(std::max_align_t));
        ORRIN_RELEASE_ASSERT(!m_running);
        void* memory = allocate(sizeof(Record) + roundedSize(sizeof(Stored)));
        auto* record = new (memory) Record { &finish<Stored>, target };
        new (record->payload()) Stored(std::forward<Action>(action));
        m_actions.append(record);
    }

    // Runs the actions recorded since the log held `size` of them, newest first, and destroys each once run.
    void undoTo(size_t size);
    // Frees the blocks; nothing may be recorded.
    void release();

private:
    // One function both runs and destroys an action, or only destroys it: with the target beside it, a
    // record stays as small as its alignment.
    struct alignas(std::max_align_t) Record {
        void (*finish)(void* payload, bool run);
        // The edited nodes lie all over the tree: undo asks for an action's target a few actions ahead.
        const void* target;

        void* payload() { return reinterpret_cast<std::byte*>(this) + sizeof(Record); }
    };
    static_assert(sizeof(Record) == alignof(std::max_align_t));

    struct Block {
        std::byte* memory;
        size_t size;
    };

    static constexpr size_t roundedSize(size_t size) { return (size + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1); }

    template<typename Stored>
    static void finish(void* payload, bool run)
    {
        auto* action = static_cast<Stored*>(payload);
        if (run)
            (*action)();
        std::destroy_at(action);
    }

    void* allocate(size_t);
    void destroyFrom(size_t size);

    Orrin::Vector<Record*> m_actions;
    Orrin::Vector<Block> m_blocks;
    // The block being filled and the first free byte in it.
    size_t m_currentBlock { 0 };
    size_t m_offset { 0 };
    bool m_running { false };
};

// The compilation unit: source, configuration, syntax tree (through its arena), types, call graph, the undo
// log of tree edits and the checks that wait for pipeline-override values.
class ShaderModule {
    ORRIN_MAKE_FAST_ALLOCATED;

public:
    ShaderModule(const Orrin::String& source, const Configuration&);
    ShaderModule(ShaderModule&&);
    ShaderModule(const ShaderModule&) = delete;
    ShaderModule& operator=(const ShaderModule&) = delete;
    ShaderModule& operator=(ShaderModule&&) = delete;
    ~ShaderModule();

    const Orrin::String& source() const { return m_source; }
    const Configuration& configuration() const { return m_configuration; }

    Orrin::Vector<std::reference_wrapper<AST::Declaration>>& declarations() { return m_declarations; }
    const Orrin::Vector<std::reference_wrapper<AST::Declaration>>& declarations() const { return m_declarations; }
    Orrin::Vector<std::reference_wrapper<AST::Directive>>& directives() { return m_directives; }
    const Orrin::Vector<std::reference_wrapper<AST::Directive>>& directives() const { return m_directives; }

    TypeStore& types() { return m_types; }
    const TypeStore& types() const { return m_types; }
    AST::Builder& astBuilder() { return m_astBuilder; }
    const AST::Builder& astBuilder() const { return m_astBuilder; }

    bool hasCallGraph() const { return !!m_callGraph; }
    CallGraph& callGraph()
    {
        ORRIN_RELEASE_ASSERT(m_callGraph);
        return *m_callGraph;
    }
    const CallGraph& callGraph() const
    {
        ORRIN_RELEASE_ASSERT(m_callGraph);
        return *m_callGraph;
    }

    // The graph's class belongs to the call-graph pass; this is instantiated where it is complete.
    template<typename Graph = CallGraph>
        requires(!std::is_reference_v<Graph>)
    void setCallGraph(Graph&& graph)
    {
        if (m_callGraph) {
            *static_cast<Graph*>(m_callGraph.get()) = std::move(graph);
            return;
        }
        m_callGraph = CallGraphHolder(new Graph(std::move(graph)), [](CallGraph* graph) { delete static_cast<Graph*>(graph); });
        m_callGraphFootprint = [](const CallGraph& graph) { return callGraphEntryPointsFootprint(graph); };
    }

    Orrin::HashSet<unsigned>& pipelineOverrideIds() { return m_pipelineOverrideIds; }
    Orrin::Vector<AST::Variable*>& overrides() { return m_overrides; }
    const Orrin::Vector<AST::Variable*>& overrides() const { return m_overrides; }
    Orrin::Vector<OverrideValidation>& overrideValidations() { return m_overrideValidations; }
    Orrin::OptionSet<Extension>& enabledExtensions() { return m_enabledExtensions; }
    const Orrin::OptionSet<Extension>& enabledExtensions() const { return m_enabledExtensions; }
    Orrin::OptionSet<LanguageFeature>& requiredFeatures() { return m_requiredFeatures; }
    const Orrin::OptionSet<LanguageFeature>& requiredFeatures() const { return m_requiredFeatures; }

    // One optional severity per triggering rule (derivative_uniformity, subgroup_uniformity).
    std::array<std::optional<SeverityControl>, 2>& diagnosticSeverities() { return m_diagnosticSeverities; }
    const std::optional<SeverityControl>& diagnosticSeverity(TriggeringRule rule) const { return m_diagnosticSeverities[static_cast<unsigned>(rule)]; }

#define WGSL_SHADER_MODULE_USAGE_FLAG(name)                                   \
    bool uses##name() const { return m_usageFlags.contains(UsageFlag::name); } \
    void setUses##name(bool value = true) { m_usageFlags.set(UsageFlag::name, value); }
    WGSL_FOR_EACH_USAGE_FLAG(WGSL_SHADER_MODULE_USAGE_FLAG)
#undef WGSL_SHADER_MODULE_USAGE_FLAG
    UsageFlags usageFlags() const { return m_usageFlags; }
    void addUsageFlags(UsageFlags flags) { m_usageFlags.add(flags); }
    // A flag that a preparation sets belongs to it, so that a text depends only on its own entry points: a
    // closing compilation scope puts back the flags it found, and a preparation starts from the flags the
    // module had with no scope open, also while an earlier preparation is still alive.
    void startPreparationUsageFlags() { m_usageFlags = m_unscopedUsageFlags; }

    BodyFacts& bodyFacts() { return m_bodyFacts; }
    const BodyFacts& bodyFacts() const { return m_bodyFacts; }

    // Behaviour of the builtin declaration table, defined with it.
    const OverloadedDeclaration* lookupOverload(const Orrin::String&) const;
    const Orrin::Vector<OverloadCandidate>& overloadCandidates(const OverloadedDeclaration&) const;

    size_t memoryFootprint() const;

    // Pipeline-override values, completed and checked by generate. The caller's map is keyed by override keys
    // and gets the settled values under the current names; the second form also hands back the settled values
    // alone, without any other key the caller's map held.
    std::optional<CompilationMessage> validateOverrides(const PrepareResult&, OverrideValues&);
    std::optional<CompilationMessage> validateOverrides(const PrepareResult&, OverrideValues& constantValues, OverrideValues& settled);
    std::variant<ConstantValue, CompilationMessage> ensureOverrideValue(const AST::Expression&, const OverrideValues&) const;
    bool containsOverride(const Orrin::String& key) const;
    // Set while the deferred override checks run; evaluations against its map reuse the outcomes it holds.
    OverrideEvaluationMemo* overrideEvaluationMemo() const { return m_overrideEvaluationMemo; }
    // The values the checker folded and those evaluation stores on the tree count against one limit
    // (Configuration::maximumFoldedConstantScalars), however many times generate runs: a node evaluated again
    // replaces its value, and a node that a closing compilation scope destroys gives its share back.
    void setCheckedConstantScalars(uint64_t count);
    uint64_t heldConstantScalars() const { return m_heldConstants.scalars; }
    HeldConstants& heldConstants() const { return m_heldConstants; }

    // Edit operations. Each changes the tree at once; while a compilation scope is open it also records how
    // to undo exactly that change.
    template<typename CurrentType, typename ReplacementType>
    void replace(CurrentType& current, ReplacementType& replacement);
    template<typename CurrentType, typename ReplacementType>
    void replace(const CurrentType& current, ReplacementType& replacement) { replace(const_cast<CurrentType&>(current), replacement); }

    template<typename T>
        requires(std::is_base_of_v<AST::Node, T> || std::is_fundamental_v<T> || std::is_enum_v<T>)
    void replace(T* field, T&& value);

    template<typename List, typename Element>
    void insert(const List& list, size_t index, Element&& element);
    template<typename List, typename Elements>
    void insertVector(const List& list, size_t index, const Elements& elements);
    template<typename List, typename Element>
    void append(const List& list, Element&& element);
    template<typename List>
    void remove(const List& list, size_t index);
    template<typename List>
    void clear(const List& list);
    // Puts `elements` in the list's place in one edit, for a pass that rebuilds a whole list at once.
    template<typename List>
    void replaceElements(const List& list, List&& elements);

    // Compilation scopes.
    unsigned compilationScopeDepth() const { return m_compilationScopeDepth; }
    size_t undoLogSize() const { return m_undoLog.size(); }
    bool undoLogHasBuffer() const { return m_undoLog.hasBuffer(); }

private:
    friend class CompilationScope;

    std::optional<CompilationMessage> settleOverrides(const PrepareResult&, OverrideValues& constantValues, OverrideValues& settled);

    bool recording() const { return m_compilationScopeDepth; }

    // The nodes a closing scope destroys take their values with them.
    void releaseHeldConstants(std::span<AST::Node* const> destroyedNodes);

    template<typename Action>
    void recordUndo(const void* target, Action&& action) { m_undoLog.append(std::forward<Action>(action), target); }

    using CallGraphHolder = std::unique_ptr<CallGraph, void (*)(CallGraph*)>;

    std::array<std::optional<SeverityControl>, 2> m_diagnosticSeverities;
    Orrin::String m_source;

    UsageFlags m_usageFlags;
    // The flags as they were when the outermost open compilation scope opened.
    UsageFlags m_unscopedUsageFlags;

    Orrin::OptionSet<Extension> m_enabledExtensions;
    Orrin::OptionSet<LanguageFeature> m_requiredFeatures;
    Configuration m_configuration;
    Orrin::Vector<std::reference_wrapper<AST::Declaration>> m_declarations;
    Orrin::Vector<std::reference_wrapper<AST::Directive>> m_directives;
    TypeStore m_types;
    AST::Builder m_astBuilder;
    CallGraphHolder m_callGraph { nullptr, nullptr };
    size_t (*m_callGraphFootprint)(const CallGraph&) { nullptr };
    UndoLog m_undoLog;
    unsigned m_compilationScopeDepth { 0 };
    Orrin::HashSet<unsigned> m_pipelineOverrideIds;
    Orrin::Vector<OverrideValidation> m_overrideValidations;
    Orrin::Vector<AST::Variable*> m_overrides;
    BodyFacts m_bodyFacts;
    OverrideEvaluationMemo* m_overrideEvaluationMemo { nullptr };
    mutable HeldConstants m_heldConstants;
};

// The in-place form needs the replacement's class to fit the current node's storage; an abstract
// expression is never copied, it is forwarded to.
// Names the identity class through a template so that it needs to be complete only where replace is used.
template<typename>
struct IdentityNode {
    using Type = AST::IdentityExpression;
};

template<typename CurrentType, typename ReplacementType>
inline constexpr bool replacesInPlace = sizeof(ReplacementType) <= sizeof(CurrentType) && !std::is_same_v<std::remove_cv_t<ReplacementType>, AST::Expression>;

template<typename CurrentType, typename ReplacementType>
void ShaderModule::replace(CurrentType& current, ReplacementType& replacement)
{
    if (recording()) {
        // The saved node goes back into the storage on undo, whatever class occupies it then. The current
        // node is destroyed next, so the saved one takes its lists and strings over instead of copying them.
        AST::Node* storage = &current;
        recordUndo(storage, [storage, saved = CurrentType(std::move(current))]() mutable {
            std::destroy_at(storage);
            new (static_cast<void*>(storage)) CurrentType(std::move(saved));
        });
    }

    AST::Node* storage = &current;
    if constexpr (replacesInPlace<CurrentType, ReplacementType>) {
        std::destroy_at(storage);
        new (static_cast<void*>(storage)) ReplacementType(replacement);
    } else {
        static_assert(std::is_base_of_v<AST::Expression, CurrentType>, "only expressions can forward to a larger replacement");
        using Identity = typename IdentityNode<CurrentType>::Type;
        static_assert(sizeof(Identity) <= sizeof(CurrentType));
        std::destroy_at(storage);
        // Takes the replacement's span and inferred type; no evaluation stage and no constant.
        new (static_cast<void*>(storage)) Identity(replacement.span(), replacement);
    }
}

template<typename T>
    requires(std::is_base_of_v<AST::Node, T> || std::is_fundamental_v<T> || std::is_enum_v<T>)
void ShaderModule::replace(T* field, T&& value)
{
    if constexpr (std::is_base_of_v<AST::Node, T>) {
        ORRIN_RELEASE_ASSERT(field->kind() == value.kind());
        if (recording()) {
            recordUndo(field, [field, saved = T(std::move(*field))]() mutable {
                std::destroy_at(field);
                new (static_cast<void*>(field)) T(std::move(saved));
            });
        }
        std::destroy_at(field);
        new (static_cast<void*>(field)) T(std::move(value));
    } else {
        if (recording()) {
            T saved = *field;
            *field = value;
            recordUndo(field, [field, saved] {
                *field = saved;
            });
            return;
        }
        *field = value;
    }
}

template<typename List, typename Element>
void ShaderModule::insert(const List& constList, size_t index, Element&& element)
{
    auto& list = const_cast<List&>(constList);
    ORRIN_RELEASE_ASSERT(index <= list.size());
    list.insert(index, std::forward<Element>(element));
    if (recording()) {
        recordUndo(&list, [&list, index] {
            ORRIN_RELEASE_ASSERT(index < list.size());
            list.remove(index);
        });
    }
}

template<typename List, typename Elements>
void ShaderModule::insertVector(const List& constList, size_t index, const Elements& elements)
{
    auto& list = const_cast<List&>(constList);
    ORRIN_RELEASE_ASSERT(index <= list.size());
    size_t count = elements.size();
    // In one move of the tail, not one per element.
    list.insertVector(index, elements);
    if (recording()) {
        recordUndo(&list, [&list, index, count] {
            ORRIN_RELEASE_ASSERT(index + count <= list.size());
            list.remove(index, count);
        });
    }
}

template<typename List, typename Element>
void ShaderModule::append(const List& constList, Element&& element)
{
    auto& list = const_cast<List&>(constList);
    list.append(std::forward<Element>(element));
    if (recording()) {
        recordUndo(&list, [&list] {
            ORRIN_RELEASE_ASSERT(!list.isEmpty());
            list.removeLast();
        });
    }
}

template<typename List>
void ShaderModule::remove(const List& constList, size_t index)
{
    auto& list = const_cast<List&>(constList);
    ORRIN_RELEASE_ASSERT(index < list.size());
    if (recording()) {
        auto saved = list[index];
        recordUndo(&list, [&list, index, saved]() mutable {
            list.insert(index, std::move(saved));
        });
    }
    list.remove(index);
}

template<typename List>
void ShaderModule::clear(const List& constList)
{
    if (recording()) {
        replaceElements(constList, List { });
        return;
    }
    const_cast<List&>(constList).clear();
}

template<typename List>
void ShaderModule::replaceElements(const List& constList, List&& elements)
{
    auto& list = const_cast<List&>(constList);
    if (recording()) {
        // The whole buffer moves into the action; undo frees whatever the list holds then and puts it back.
        recordUndo(&list, [&list, saved = List(std::move(list))]() mutable {
            list = std::move(saved);
        });
    }
    list = std::move(elements);
}

} // namespace WGSL
