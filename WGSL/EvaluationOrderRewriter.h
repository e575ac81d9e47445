#pragma once

namespace WGSL {

class ShaderModule;

namespace AST {
class Expression;
}

// Moves parts of a statement into `__evalOrderN` lets placed before it, where Metal would otherwise evaluate
// them in another order or more than once: the indices of a pointer let that call or read memory (its uses
// take its place later), the side-effecting indices of a target, and, where C++ leaves two side effects (or
// one and a read of what it changes) unsequenced, the earlier parts in WGSL's order. A loop test or `for`
// update that needs lets makes its loop a `loop` testing with an `if`; a short-circuit's right operand that
// needs them runs them inside an `if`; a `break if` test's lets end its continuing block. Before pointer
// rewriting. Cannot fail.
void rewriteEvaluationOrder(ShaderModule&);

// Whether the expression holds a call that may have a side effect (of a user function, or of a builtin whose
// row says it has one): the test by which the rewrite moves an assignment target's index.
bool holdsCallWithSideEffect(AST::Expression&);

} // namespace WGSL
