#pragma once

// What the type checker records on the tree: the stage at which a value is known and the
// behaviours of a statement. What it records of each function body is in BodyFacts.h.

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

} // namespace WGSL
