#pragma once

#include <optional>

namespace WGSL {

class ShaderModule;
struct FailedCheck;
struct Type;

// Checks every attribute against the node it decorates and records its value there, records diagnostic
// severities, and lays out every structure (member offsets, padding, sizes, alignments).
std::optional<FailedCheck> validateAttributes(ShaderModule&);

// The types that @location accepts: a numeric scalar (abstract or concrete) or a vector of one. The IO
// validation applies the same test to entry-point inputs and outputs.
bool isNumericScalarOrVector(const Type*);

} // namespace WGSL
