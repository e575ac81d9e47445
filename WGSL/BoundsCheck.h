#pragma once

#include "WGSL/PipelineLayout.h"
#include "orrin/HashMap.h"
#include "orrin/text/String.h"

namespace WGSL {

class ShaderModule;

// Clamps every index that is not a compile-time constant into its container with __wgslMin, and registers
// the checks that need the pipeline-override values (indices and array sizes known only at generate), in
// what the entry points named by the layouts reach: the functions they call and the variables they use.
// Cannot fail.
void insertBoundsChecks(ShaderModule&, const Orrin::HashMap<Orrin::String, PipelineLayout*>& pipelineLayouts);

} // namespace WGSL
