#pragma once

#include <array>
#include <span>

namespace Orrin {

// Room for the longest text any of the formats below writes.
inline constexpr size_t NumberToStringBufferLength = 124;
using NumberToStringBuffer = std::array<char, NumberToStringBufferLength>;

// The shortest decimal text that reads back as the same value: plain notation for magnitudes from 1e-6
// up to below 1e21, exponent form ("1e+21", "1.5e-7") outside; an integral value has no point ("42");
// "Infinity", "-Infinity", "NaN". The float overload is shortest for the float, not for its widening.
// Written at the start of the buffer; the result views it.
std::span<const char> numberToStringAndSize(double, NumberToStringBuffer&);
std::span<const char> numberToStringAndSize(float, NumberToStringBuffer&);

// The same digits, but a whole number in plain notation keeps a trailing point ("1.", "0.", "-3."):
// the form of floating-point literals in generated shader text ("0.5", "3.4028234663852886e+38").
std::span<const char> numberToStringWithTrailingPoint(double, NumberToStringBuffer&);

} // namespace Orrin
