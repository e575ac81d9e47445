#pragma once

#include "WGSL/WGSLEnums.h"
#include "orrin/HashMap.h"
#include "orrin/HashSet.h"
#include "orrin/Vector.h"
#include "orrin/text/String.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace WGSL {

class ShaderModule;
struct OverloadedDeclaration;

namespace AST {
class CallExpression;
class Function;
class Variable;
}

// The entry points of a module, the user functions they reach with every call site, the module-scope
// functions by name and the module-scope variables. Built once by the static check; the IO validation
// fills in the globals and what each entry point uses.
class CallGraph {
public:
    struct Resource {
        uint32_t group;
        uint32_t binding;

        friend bool operator==(const Resource&, const Resource&) = default;
    };

    // One per module-scope variable (var, const, override), at a stable address.
    struct Global {
        std::optional<Resource> resource;
        AST::Variable* declaration;
    };

    // The bindings of a texture and a sampler passed together to one sampling call.
    struct TextureSamplerPair {
        uint32_t textureGroup;
        uint32_t textureBinding;
        uint32_t samplerGroup;
        uint32_t samplerBinding;

        friend bool operator==(const TextureSamplerPair&, const TextureSamplerPair&) = default;
    };

    using CallSite = std::pair<AST::Function*, AST::CallExpression*>;

    // One per caller and callee. The used globals and pairs are the IO validation's memo of what the
    // target reaches.
    struct Callee {
        AST::Function* target;
        // Most callees are called once from a caller: that one site sits inline, without a heap block.
        Orrin::Vector<CallSite, 1> callSites;
        Orrin::HashSet<Global*> usedGlobals;
        Orrin::Vector<TextureSamplerPair> textureSamplerPairs;
    };

    struct EntryPoint {
        AST::Function& function;
        ShaderStage stage;
        // The name as written: mangling renames the function later, but layouts, reflection and messages
        // keep naming the entry point by this one.
        Orrin::String originalName;
        Orrin::HashSet<Global*> usedGlobals;
        Orrin::Vector<TextureSamplerPair> textureSamplerPairs;
        bool usesWorkgroupIndex { false };
        bool usesGlobalInvocationIndex { false };
    };

    CallGraph();
    CallGraph(CallGraph&&);
    CallGraph& operator=(CallGraph&&);
    CallGraph(const CallGraph&) = delete;
    CallGraph& operator=(const CallGraph&) = delete;
    ~CallGraph();

    // In declaration order (the dependency order of the reordered module).
    Orrin::Vector<EntryPoint>& entryPoints() { return m_entryPoints; }
    const Orrin::Vector<EntryPoint>& entryPoints() const { return m_entryPoints; }

    // In declaration order; empty until the IO validation has run.
    const Orrin::Vector<std::unique_ptr<Global>>& globals() const { return m_globals; }
    Global& appendGlobal(Global&&);

    // The callees of a function that some entry point reaches, in order of the first call to each; null for
    // a function that no entry point reaches.
    Orrin::Vector<Callee>* callees(const AST::Function&);
    const Orrin::Vector<Callee>* callees(const AST::Function&) const;
    const Orrin::HashMap<const AST::Function*, Orrin::Vector<Callee>>& calleeMap() const { return m_callees; }

    // Keyed by the names the functions had when the graph was built.
    AST::Function* functionByName(const Orrin::String&) const;

    const Orrin::HashMap<Orrin::String, AST::Function*>& functionsByName() const { return m_functionsByName; }

private:
    friend class CallGraphBuilder;

    Orrin::Vector<std::unique_ptr<Global>> m_globals;
    Orrin::Vector<EntryPoint> m_entryPoints;
    Orrin::HashMap<Orrin::String, AST::Function*> m_functionsByName;
    Orrin::HashMap<const AST::Function*, Orrin::Vector<Callee>> m_callees;
};

// Walks the functions reachable from `function` that `visited` does not hold yet, adding each to it, with a work
// list rather than by recursion (a call chain may be longer than any stack holds). `onCall` sees every call edge
// out of a walked function, in call-graph order, also those to functions walked already; `onFinished` sees each
// walked function after all its callees, in the order a recursive depth-first walk would finish them.
template<typename OnCall, typename OnFinished>
void walkCalleesFirst(const CallGraph& callGraph, AST::Function& function, Orrin::HashSet<AST::Function*>& visited, const OnCall& onCall, const OnFinished& onFinished)
{
    if (!visited.add(&function).inserted)
        return;
    struct Frame {
        AST::Function* function;
        const Orrin::Vector<CallGraph::Callee>* callees;
        size_t next;
    };
    Orrin::Vector<Frame> frames;
    frames.append(Frame { &function, callGraph.callees(function), 0 });
    while (!frames.isEmpty()) {
        auto& frame = frames.last();
        if (!frame.callees || frame.next == frame.callees->size()) {
            auto* finished = frame.function;
            frames.removeLast();
            onFinished(*finished);
            continue;
        }
        auto& callee = (*frame.callees)[frame.next++];
        onCall(callee);
        if (visited.add(callee.target).inserted)
            frames.append(Frame { callee.target, callGraph.callees(*callee.target), 0 });
    }
}

// Builds the module's call graph and stores it in the module. Cannot fail.
void buildCallGraph(ShaderModule&);

} // namespace WGSL
