#pragma once

namespace WGSL {

class ShaderModule;

// Hoists the indices of assignment targets and of pointer lets that must be evaluated exactly once, in
// order, into `__evalOrderN` lets placed before their statement. Runs after name mangling, whose
// function names it recognises. Cannot fail.
void rewriteEvaluationOrder(ShaderModule&);

} // namespace WGSL
