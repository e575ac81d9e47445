#pragma once

#include "WGSL/CompilationMessage.h"
#include "WGSL/PipelineLayout.h"
#include "WGSL/Reflection.h"
#include "orrin/HashMap.h"
#include "orrin/text/String.h"
#include <optional>
#include <span>

namespace WGSL {

class ShaderModule;

// One pass of the static check. A result with errors ends the check; warnings alone are collected.
struct CheckingPass {
    const char* name;
    std::optional<FailedCheck> (*run)(ShaderModule&);
};

// One pass of prepare, given the pipeline layouts by entry point and filling the prepared entry points.
struct PreparingPass {
    const char* name;
    std::optional<Error> (*run)(ShaderModule&, const Orrin::HashMap<Orrin::String, PipelineLayout*>& pipelineLayouts, Orrin::HashMap<Orrin::String, Reflection::EntryPointInformation>& preparedEntryPoints);
};

// The passes of staticCheck and of prepare in the order they run: the driver and the pass benchmark both
// iterate these lists, so a pass added here is run and timed alike.
std::span<const CheckingPass> checkingPasses();
std::span<const PreparingPass> preparingPasses();

} // namespace WGSL
