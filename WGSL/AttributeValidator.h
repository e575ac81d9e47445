#pragma once

#include <optional>

namespace WGSL {

class ShaderModule;
struct FailedCheck;

// Checks every attribute against the node it decorates and records its value there, records diagnostic
// severities, and lays out every structure (member offsets, padding, sizes, alignments).
std::optional<FailedCheck> validateAttributes(ShaderModule&);

} // namespace WGSL
