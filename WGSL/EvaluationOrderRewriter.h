#pragma once

namespace WGSL {

class ShaderModule;

namespace AST {
class Expression;
}

// Hoists the indices of assignment targets and of pointer lets that must be evaluated exactly once, in
// order, into `__evalOrderN` lets placed before their statement. Runs after name mangling, whose
// function names it recognises. Cannot fail.
void rewriteEvaluationOrder(ShaderModule&);

// Whether the expression holds a call that may have a side effect (of a user function, or of a builtin whose
// row says it has one): the test by which the rewrite moves an assignment target's index.
bool holdsCallWithSideEffect(AST::Expression&);

} // namespace WGSL
