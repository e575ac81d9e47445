#pragma once

// Folding of override-dependent expressions once the pipeline's override values are known.

#include "WGSL/ConstantFunctions.h"
#include "WGSL/ConstantValue.h"
#include "orrin/HashMap.h"
#include "orrin/text/String.h"
#include <optional>

namespace WGSL {

class ShaderModule;

namespace AST {
class Expression;
}

using OverrideValues = Orrin::HashMap<Orrin::String, ConstantValue>;

// Evaluates `expression` with the given override values (keyed by the override's identifier as it
// stands in the tree). No value means it cannot be evaluated with them. Every value found for a node
// is also stored on that node, outside the undo log.
std::optional<ConstantValue> evaluate(const ShaderModule&, const AST::Expression&, const OverrideValues&);

// The constant function of an operator spelling or builtin name, or null; `evaluate` reaches the
// builtins through it.
using ConstantFunctionLookup = ConstantFunction (*)(const ShaderModule*, const Orrin::String& name);

// The evaluation itself with the builtin lookup given; `evaluate` passes the module's builtin table.
std::optional<ConstantValue> evaluate(const ShaderModule*, ConstantFunctionLookup, const AST::Expression&, const OverrideValues&);

} // namespace WGSL
