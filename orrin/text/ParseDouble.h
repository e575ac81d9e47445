#pragma once

#include "orrin/text/Latin1Character.h"

#include <span>

namespace Orrin {

// Reads the longest prefix that forms a decimal floating-point number (digits with an optional point and
// an optional exponent; no hexadecimal, no words) and rounds it correctly. parsedLength is the count of
// characters read, 0 when none form a number (the result is then 0). Values beyond the double range give
// infinity; values below it give 0 or a subnormal, as strtod does.
double parseDouble(std::span<const Latin1Character>, size_t& parsedLength);
double parseDouble(std::span<const char16_t>, size_t& parsedLength);
double parseDouble(std::span<const char>, size_t& parsedLength);

} // namespace Orrin
