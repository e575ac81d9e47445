#pragma once

#include <optional>

namespace WGSL {

class ShaderModule;
struct FailedCheck;

// Reports calls that need uniform control flow (barriers, derivatives, subgroup operations and the user
// functions that make them) where control flow or their arguments may differ between invocations. The
// result holds one error (with the warnings found before it), or warnings only, or nothing.
std::optional<FailedCheck> uniformityAnalysis(ShaderModule&);

} // namespace WGSL
