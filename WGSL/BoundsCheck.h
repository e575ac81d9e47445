#pragma once

namespace WGSL {

class ShaderModule;

// Clamps every index that is not a compile-time constant into its container with __wgslMin, and registers
// the checks that need the pipeline-override values (indices and array sizes known only at generate).
// Cannot fail.
void insertBoundsChecks(ShaderModule&);

} // namespace WGSL
