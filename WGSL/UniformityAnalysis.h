#pragma once

#include "orrin/text/ASCIILiteral.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace WGSL {

class ShaderModule;
struct FailedCheck;

// Reports calls that need uniform control flow (barriers, derivatives, subgroup operations and the user
// functions that make them) where control flow or their arguments may differ between invocations. The
// result holds one error (with the warnings found before it), or warnings only, or nothing.
std::optional<FailedCheck> uniformityAnalysis(ShaderModule&);

// The builtins the analysis treats apart from the rest, by what a call of one does.
enum class UniformityBuiltinKind : uint8_t {
    Other,
    // Requirements that diagnostics cannot lower.
    Barrier,
    WorkgroupUniformLoad,
    Derivative,
    Subgroup,
    // A subgroup builtin whose result is uniform in the subgroup run.
    SubgroupUniformResult,
    // A subgroup shuffle whose second operand must be uniform too.
    SubgroupShuffle,
    Atomic,
    TextureLoad,
};

// The analysis's own rows; every other callee is `Other`.
std::span<const std::pair<Orrin::ASCIILiteral, UniformityBuiltinKind>> uniformityBuiltinTable();

} // namespace WGSL
