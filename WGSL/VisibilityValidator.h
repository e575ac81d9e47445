#pragma once

#include <optional>

namespace WGSL {

class ShaderModule;
struct FailedCheck;

// Rejects, per entry point, the builtin calls its stage may not make and `discard` outside fragment shaders,
// in the entry point and in every function it calls.
std::optional<FailedCheck> validateVisibility(ShaderModule&);

} // namespace WGSL
