#pragma once

#include <optional>

namespace WGSL {

class ShaderModule;
struct FailedCheck;

// Puts the module-scope declarations in dependency order (stable), reporting redeclarations, cycles and
// over-deep dependency chains.
std::optional<FailedCheck> reorderGlobals(ShaderModule&);

} // namespace WGSL
