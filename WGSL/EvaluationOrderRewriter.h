#pragma once

namespace WGSL {

class ShaderModule;

namespace AST {
class Expression;
}

// Moves parts of a statement into `__evalOrderN` lets placed before it, where Metal would otherwise evaluate
// them in another order or more than once: the indices of a pointer let that call or read memory (its uses
// take its place later), the side-effecting indices of a target, and, in a statement with two side effects
// or one and a read it may change, the calls and reads in WGSL's order. Before pointer rewriting. Cannot fail.
void rewriteEvaluationOrder(ShaderModule&);

// Whether the expression holds a call that may have a side effect (of a user function, or of a builtin whose
// row says it has one): the test by which the rewrite moves an assignment target's index.
bool holdsCallWithSideEffect(AST::Expression&);

} // namespace WGSL
