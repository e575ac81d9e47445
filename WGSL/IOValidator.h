#pragma once

#include <optional>

namespace WGSL {

class ShaderModule;
struct FailedCheck;

// Checks every entry point's inputs and outputs (builtins, locations, interpolation), collects the
// module-scope variables and texture/sampler pairs each one reaches into the call graph, rejects variables
// that its stage may not use and two used variables that share a resource binding.
std::optional<FailedCheck> validateIO(ShaderModule&);

} // namespace WGSL
