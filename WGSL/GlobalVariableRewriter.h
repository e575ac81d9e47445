#pragma once

#include "WGSL/CompilationMessage.h"
#include "WGSL/PipelineLayout.h"
#include "WGSL/Reflection.h"
#include "orrin/HashMap.h"
#include "orrin/text/String.h"

#include <optional>

namespace WGSL {

class ShaderModule;

// The last step of prepare: for every entry point named in the layout map, threads the module-scope variables
// it reaches through its callees, packs host-shareable values, lowers its resources to argument buffers that
// follow the caller's layout (or a default one) and fills its reflection record. Fails with the first message.
std::optional<CompilationMessage> rewriteGlobalVariables(ShaderModule&, const Orrin::HashMap<Orrin::String, PipelineLayout*>& pipelineLayouts, Orrin::HashMap<Orrin::String, Reflection::EntryPointInformation>& preparedEntryPoints);

} // namespace WGSL
