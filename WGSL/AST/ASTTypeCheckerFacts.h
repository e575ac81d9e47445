#pragma once

// What the type checker records on the tree: the stage at which a value is known and the
// behaviours of a statement; and, on the module, what each function body was seen to hold.

#include "orrin/OptionSet.h"

#include <cstdint>

namespace WGSL {

// Ordered: Constant < Override < Runtime.
enum class Evaluation : uint8_t {
    Constant = 1,
    Override = 2,
    Runtime = 3,
};

enum class Behavior : uint8_t {
    Return = 1 << 0,
    Break = 1 << 1,
    Continue = 1 << 2,
    Next = 1 << 3,
};

using Behaviors = Orrin::OptionSet<Behavior>;

enum class BodyFact : uint8_t {
    CallsUserFunction = 1 << 0,
    // A builtin limited to some pipeline stages, or a discard statement.
    UsesStageLimitedFeature = 1 << 1,
    // An expression whose type is a pointer, a texture or a sampler.
    HoldsPointerOrHandle = 1 << 2,
};

} // namespace WGSL
