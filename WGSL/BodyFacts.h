#pragma once

// What the type checker saw in each function body, kept on the module so that later walks can pass over the
// bodies that hold nothing for them.
//
// The checker sets them: it starts recording before its walk and, at the end of each function, records what the
// body held (a call of a user function; a stage-limited builtin or a discard; an expression whose type is a
// pointer, a texture or a sampler; a for header to lower). Six walks of the static check read them, in this order:
// the call graph skips a body without user calls, the visibility check one without stage-limited features (and the
// whole module when no body has one), the for lowering one without a for header to lower (and the whole module when
// no body has one), evaluation-order rewriting one with neither a user call nor pointers (name mangling and the for
// lowering, the rewrites before it, add neither: the lowering only moves the for's own nodes), pointer rewriting
// one without pointers or handles, and alias analysis the whole module when no body holds a pointer (no call can
// pass one). The facts describe the bodies as the checker left them, so they would go stale with a rewrite that
// adds to a body what a fact describes (a call, a pointer, a stage-limited call) before one of the readers: the
// reader would skip the body. No rewrite placed before a reader does so today; one that comes to must set the
// body's facts anew. In builds with the body-fact re-checks (Debug, sanitizer and fuzzing builds;
// `bodyFactChecksEnabled`) each reader first recomputes the facts it reads from the tree as it stands
// (`checkBodyFacts`) and stops when a body holds one that its recorded set lacks. A rewrite that only removes
// leaves a fact that is merely pessimistic: the reader walks the body for nothing, and the check lets it be.
// Until recording starts (a module built by a test without the checker), every body counts as holding
// everything.

#include "WGSL/Types.h"
#include "orrin/HashMap.h"
#include "orrin/OptionSet.h"

#include <cstdint>

namespace WGSL {

class ShaderModule;

namespace AST {
class CallExpression;
class Function;
}

enum class BodyFact : uint8_t {
    CallsUserFunction = 1 << 0,
    // A builtin limited to some pipeline stages, or a discard statement.
    UsesStageLimitedFeature = 1 << 1,
    // An expression whose type is a pointer, a texture or a sampler.
    HoldsPointerOrHandle = 1 << 2,
    // A for statement whose initializer or update the Metal for header cannot hold (`forHeaderNeedsLowering`).
    LowersForHeader = 1 << 3,
};

// Whether the readers re-check the recorded facts: the optimised default build leaves the re-checks out, which
// would walk the bodies again before every reader.
#if defined(KESTRIN_BODY_FACT_CHECKS_ENABLED) && KESTRIN_BODY_FACT_CHECKS_ENABLED
constexpr bool bodyFactChecksEnabled = true;
#else
constexpr bool bodyFactChecksEnabled = false;
#endif

constexpr Orrin::OptionSet<BodyFact> everyBodyFact { BodyFact::CallsUserFunction, BodyFact::UsesStageLimitedFeature, BodyFact::HoldsPointerOrHandle, BodyFact::LowersForHeader };

// The rules by which one checked node gives its body a fact, shared by the checker, which applies them to
// each node as it checks it, and by `computeBodyFacts`, which applies them to the body as it stands.
// Inline: the first is asked of nearly every expression the checker meets. The checker types a module's
// texture or sampler variable, named, as a reference to it; the reference is dropped only once the use is
// known (an argument, a let's initializer), so the reference tells of the handle as well.
inline bool givesHoldsPointerOrHandle(const Type* type)
{
    if (!type)
        return false;
    if (auto* reference = std::get_if<Types::Reference>(type))
        type = reference->element;
    return std::holds_alternative<Types::Pointer>(*type) || type->isTexture() || type->isSampler();
}
// A call resolved to a builtin that some stage lacks (the checker has set its visibility).
bool givesUsesStageLimitedFeature(const AST::CallExpression&);

class BodyFacts {
public:
    void startRecording() { m_recording = true; }
    bool isRecording() const { return m_recording; }

    void set(const AST::Function& function, Orrin::OptionSet<BodyFact> facts)
    {
        if (!facts)
            return;
        m_facts.set(&function, facts);
        m_anyFunction.add(facts);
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

    // Every fact recorded for the body (all of them before recording starts).
    Orrin::OptionSet<BodyFact> recorded(const AST::Function& function) const
    {
        if (!m_recording)
            return everyBodyFact;
        auto entry = m_facts.find(&function);
        return entry != m_facts.end() ? entry->value : Orrin::OptionSet<BodyFact> { };
    }

private:
    bool m_recording { false };
    // Every fact set for some function; a fact never leaves it.
    Orrin::OptionSet<BodyFact> m_anyFunction;
    Orrin::HashMap<const AST::Function*, Orrin::OptionSet<BodyFact>> m_facts;
};

// The facts `function`'s body holds as the tree stands, walked node by node: what the checker would record
// of it now. A user call is one the call graph answers as such. A body too deep to walk on this stack counts
// as holding every fact.
Orrin::OptionSet<BodyFact> computeBodyFacts(AST::Function& function);

// Called by each reader before it reads, with the facts it reads: where `bodyFactChecksEnabled`, stops when some
// body holds one of them that its recorded set lacks (the reader would skip it). A recorded fact the body no
// longer holds is let be. Only the facts read are checked, and only in the bodies not recorded to hold them
// all: walking every body before each of the six readers would double their time in every such build.
void checkBodyFacts(const ShaderModule& module, Orrin::OptionSet<BodyFact> read);

} // namespace WGSL
