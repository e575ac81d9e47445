#pragma once

#include "WGSL/PipelineLayout.h"
#include "orrin/HashMap.h"
#include "orrin/text/String.h"

namespace WGSL {

class ShaderModule;

// Reshapes the interface of every entry point named in the layout map: builtin inputs become parameters of
// their own, location inputs one stage-in structure, and the result an output structure. Cannot fail.
void rewriteEntryPoints(ShaderModule&, const Orrin::HashMap<Orrin::String, PipelineLayout*>& pipelineLayouts);

} // namespace WGSL
