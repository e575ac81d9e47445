#pragma once

#include <cstddef>
#include <cstdint>

namespace Orrin {

// One character of 8-bit text: its value is the Latin-1 code point. A distinct name from `unsigned char`
// matters to readers only; the adapters treat a lone `unsigned char` as a number, never as a character.
using Latin1Character = uint8_t;

// The all-ones index that searches return when nothing is found.
inline constexpr size_t notFound = static_cast<size_t>(-1);

} // namespace Orrin
