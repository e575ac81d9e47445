#pragma once

#include "WGSL/CompilationMessage.h"
#include "WGSL/CompilationScope.h"
#include "WGSL/DeviceState.h"
#include "WGSL/PipelineLayout.h"
#include "WGSL/WGSLEnums.h"
#include "orrin/HashMap.h"
#include "orrin/HashSet.h"
#include "orrin/OptionSet.h"
#include "orrin/UniqueRef.h"
#include "orrin/Vector.h"
#include "orrin/text/String.h"
#include <cstdint>
#include <optional>
#include <variant>

namespace WGSL {

class ShaderModule;
struct ConstantValue;

// The caller's description of the device.
struct Configuration {
    uint32_t maxBuffersPerVertexStage { 0 };
    uint32_t maxBuffersPerFragmentStage { 0 };
    uint32_t maxBuffersPerComputeKernel { 0 };
    uint32_t maximumCombinedWorkgroupVariablesSize { 0 };
    Orrin::HashSet<Orrin::String> supportedFeatures;
    // When present it alone decides which enable directives are allowed.
    std::optional<Orrin::OptionSet<Extension>> allowedExtensions;
    // The scalars of all the array and structure values the checker folds in one module; each is held
    // element by element, so this bounds the memory a few short lines of constants can ask for.
    uint64_t maximumFoldedConstantScalars { 1 << 23 };
    // The nodes of one function's uniformity graph. The graph grows with the variables that each enclosing
    // loop, switch or branch carries, so this bounds the memory that deep nesting of many variables asks for.
    uint64_t maximumUniformityNodesPerFunction { 1 << 22 };
};

// Accepted and never read.
struct SourceMap { };

struct SuccessfulCheck {
    SuccessfulCheck(Orrin::Vector<CompilationMessage>&& warnings, Orrin::UniqueRef<ShaderModule>&& ast);
    SuccessfulCheck(SuccessfulCheck&&);
    SuccessfulCheck(const SuccessfulCheck&) = delete;
    SuccessfulCheck& operator=(const SuccessfulCheck&) = delete;
    // Members go in reverse order: the module first, then the warnings.
    ~SuccessfulCheck();

    Orrin::Vector<CompilationMessage> warnings;
    Orrin::UniqueRef<ShaderModule> ast;
};

using CheckResult = std::variant<SuccessfulCheck, FailedCheck>;
using PrepareOutcome = std::variant<PrepareResult, Error>;
using GenerateOutcome = std::variant<Orrin::String, Error>;

CheckResult staticCheck(const Orrin::String& source, const std::optional<SourceMap>&, const Configuration&);

PrepareOutcome prepare(ShaderModule&, const Orrin::HashMap<Orrin::String, PipelineLayout*>& pipelineLayouts);
PrepareOutcome prepare(ShaderModule&, const Orrin::String& entryPointName, PipelineLayout*);

// The last step of staticCheck: every extension the source enables must be allowed on this device. Only the
// first disallowed one, in bit order, is reported.
std::optional<FailedCheck> checkEnabledExtensions(const ShaderModule&);

GenerateOutcome generate(ShaderModule&, PrepareResult&, Orrin::HashMap<Orrin::String, ConstantValue>& constantValues, DeviceState&&);

} // namespace WGSL
