#pragma once

#include <optional>

namespace WGSL {

class ShaderModule;
struct FailedCheck;

// Rejects calls of user functions whose pointer arguments alias one another, or alias a module-scope
// variable the callee uses, in a way that one of the accesses writes. Runs after pointer rewriting, so that
// every pointer argument is written in terms of its root variable.
std::optional<FailedCheck> aliasAnalysis(ShaderModule&);

} // namespace WGSL
