#pragma once

// What a builtin's declaration row says about it beyond its overloads: facts the passes after overload
// resolution read, written once beside the builtin's signatures so that adding a builtin is one row.

#include "WGSL/UsageFlags.h"

#include <cstdint>

namespace WGSL {

// The builtins the uniformity analysis treats apart from the rest, by what a call of one does.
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

struct BuiltinTraits {
    UniformityBuiltinKind uniformity { UniformityBuiltinKind::Other };
    // The run-time helpers a call needs in the generated text. workgroupUniformLoad, the one row of its
    // uniformity kind, has two, chosen by its argument's type, and so none here.
    UsageFlags preludeFlags { };
    // A sampling or gathering builtin whose offset (and, for textureGather, component) must be constant.
    bool constantTextureArguments { false };
    // A builtin whose texture and sampler arguments are sampled together, so that the pair reaches the
    // layout checks of the pipeline.
    bool samplesTexture { false };
    // A call writes the memory its first argument points to: the alias analysis counts the write as the
    // caller's, like an assignment through that pointer.
    bool writesFirstArgument { false };
    // A call whose place among the evaluations shows in what it returns or leaves (an atomic, whose memory
    // other invocations change meanwhile, or a barrier, past which their writes show): an assignment target's
    // index holding one is evaluated before the right-hand side, as WGSL orders them.
    bool hasSideEffect { false };
    // A call is refused unless the module enables the subgroups extension.
    bool needsSubgroups { false };
};

} // namespace WGSL
