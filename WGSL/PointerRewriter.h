#pragma once

namespace WGSL {

class ShaderModule;

// Puts the initializer of every pointer, texture and sampler let in place of each use of its name, drops
// the pointer lets, turns the texture and sampler lets into phony assignments, and folds `*&e` to `e`.
// The substituted initializer is one node shared by all its uses. Cannot fail.
void rewritePointers(ShaderModule&);

} // namespace WGSL
