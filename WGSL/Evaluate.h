#pragma once

// Folding of override-dependent expressions once the pipeline's override values are known.

#include "WGSL/CompilationMessage.h"
#include "WGSL/ConstantFunctions.h"
#include "WGSL/ConstantValue.h"
#include "orrin/HashMap.h"
#include "orrin/text/String.h"
#include <optional>
#include <variant>

namespace WGSL {

class ShaderModule;

namespace AST {
class Expression;
}

using OverrideValues = Orrin::HashMap<Orrin::String, ConstantValue>;

// The outcome of each override-dependent node evaluated against one map of override values, while the tree
// stays as it was: the deferred checks of generate each look at the values of their operands, and without it
// every operator of a long override expression would walk the whole expression below it again. A node found
// to have a value holds it (evaluation stores it there); the flag tells only whether it has one.
struct OverrideEvaluationMemo {
    explicit OverrideEvaluationMemo(const OverrideValues& overrideValues, size_t undoLogSize)
        : values(overrideValues)
        , treeState(undoLogSize)
    {
    }

    const OverrideValues& values;
    // The module's undo-log length when the outcomes were found: any edit of the tree since makes them stale.
    size_t treeState;
    Orrin::HashMap<const AST::Expression*, bool> hasValue;
    // Why the nodes found to have no value have none, where a reason was found.
    Orrin::HashMap<const AST::Expression*, CompilationMessage> failures;
};

// Evaluates `expression` with the given override values (keyed by the override's identifier as it
// stands in the tree). No value means it cannot be evaluated with them. Every value found for a node
// is also stored on that node, outside the undo log.
// While the module holds a memo for the same map, each node is evaluated once and its outcome reused.
std::optional<ConstantValue> evaluate(const ShaderModule&, const AST::Expression&, const OverrideValues&);

// The same evaluation, or the message that says why the expression has no value: the constant path's message
// at the node where it fails (a constant function's error, a value its type cannot hold, an index out of
// bounds, a value past the limits on constants), else "Failed to evaluate override value" at the expression.
std::variant<ConstantValue, CompilationMessage> evaluateOrExplain(const ShaderModule&, const AST::Expression&, const OverrideValues&);

// Whether the value on the node holds whatever the override values are: one the checker folded. The value that
// evaluation stores on an override-dependent node is that of the last values it was evaluated with, which a
// later preparation or generate, for other values, must not take as known.
bool hasOverrideIndependentValue(const AST::Expression&);

// The constant function of an operator's spelling, or null; `evaluate` reaches the operators through it. A
// call reaches its builtin through the row the checker recorded on it.
using ConstantFunctionLookup = ConstantFunction (*)(const ShaderModule*, const Orrin::String& name);

// The evaluation itself with the builtin lookup given; `evaluate` passes the module's builtin table.
std::optional<ConstantValue> evaluate(const ShaderModule*, ConstantFunctionLookup, const AST::Expression&, const OverrideValues&);

} // namespace WGSL
