#pragma once

#include <cstdint>

namespace Orrin {

// The clocks a time point may count on.
enum class ClockType : uint8_t {
    Wall,
    Monotonic,
};

} // namespace Orrin
