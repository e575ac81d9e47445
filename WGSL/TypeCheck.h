#pragma once

#include <optional>

namespace WGSL {

class ShaderModule;
struct FailedCheck;

// Resolves every name, types every declaration, statement and expression and folds constants; the first
// error ends the check.
std::optional<FailedCheck> typeCheck(ShaderModule&);

} // namespace WGSL
