#pragma once

// What the type checker saw in each function body, kept on the module so that later walks can pass over the
// bodies that hold nothing for them.
//
// The checker sets them: it starts recording before its walk and, at the end of each function, records what
// the body held (a call of a user function, and whether one sits in an index; a stage-limited builtin or a
// discard; an expression whose type is a pointer, a texture or a sampler). Five walks of the static check read
// them, in this order: the call graph skips a body without user calls, the visibility check one without
// stage-limited features (and the whole module when no body has one), evaluation-order rewriting one with
// neither a user call in an index nor pointers (name mangling, the one rewrite before it, adds neither),
// pointer rewriting one without pointers or handles, and alias analysis the whole module when no body holds a
// pointer (no call can pass one). The facts describe the bodies as the checker left them, so they go stale
// with any rewrite that adds to a body what a fact describes (a call, a pointer, a stage-limited call): such
// a rewrite, placed before one of the readers, must add the fact with `add`, or the reader skips the body. A
// rewrite that only removes leaves a fact that is merely pessimistic: the reader walks the body for nothing.
// Until recording starts (a module built by a test without the checker), every body counts as holding
// everything.

#include "orrin/HashMap.h"
#include "orrin/OptionSet.h"

#include <cstdint>

namespace WGSL {

namespace AST {
class Function;
}

enum class BodyFact : uint8_t {
    CallsUserFunction = 1 << 0,
    // A builtin limited to some pipeline stages, or a discard statement.
    UsesStageLimitedFeature = 1 << 1,
    // An expression whose type is a pointer, a texture or a sampler.
    HoldsPointerOrHandle = 1 << 2,
    // An index expression holding a call of a user function.
    CallsUserFunctionInIndex = 1 << 3,
};

class BodyFacts {
public:
    void startRecording() { m_recording = true; }

    void set(const AST::Function& function, Orrin::OptionSet<BodyFact> facts)
    {
        if (!facts)
            return;
        m_facts.set(&function, facts);
        m_anyFunction.add(facts);
    }

    void add(const AST::Function& function, BodyFact fact)
    {
        if (!m_recording)
            return;
        m_facts.ensure(&function, [] { return Orrin::OptionSet<BodyFact> { }; }).entry->value.add(fact);
        m_anyFunction.add(fact);
    }

    // Whether the body may have one of `facts`, with one look-up however many they are.
    bool mayHave(const AST::Function& function, Orrin::OptionSet<BodyFact> facts) const
    {
        if (!m_recording)
            return true;
        auto entry = m_facts.find(&function);
        return entry != m_facts.end() && entry->value.containsAny(facts);
    }

    // Whether some function's body may have one of `facts`: a pass that finds none has no function to walk.
    bool someFunctionMayHave(Orrin::OptionSet<BodyFact> facts) const
    {
        return !m_recording || m_anyFunction.containsAny(facts);
    }

private:
    bool m_recording { false };
    // Every fact set for some function; a fact never leaves it.
    Orrin::OptionSet<BodyFact> m_anyFunction;
    Orrin::HashMap<const AST::Function*, Orrin::OptionSet<BodyFact>> m_facts;
};

} // namespace WGSL
