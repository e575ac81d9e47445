#pragma once

#include "WGSL/Token.h"

#include <cstdint>
#include <optional>
#include <span>

// The value half of number-literal lexing: turning the characters the lexer's scanner accepted
// into a value and checking it against the range of the literal's type.
namespace WGSL::NumberLiteral {

// The suffix character ('i', 'u', 'f', 'h'), or 0 for none.
using Suffix = char;

struct Result {
    TokenType type { TokenType::Invalid };
    int64_t integerValue { 0 };
    double floatValue { 0 };
};

// An integer literal's token type: IntegerLiteral, IntegerLiteralSigned or IntegerLiteralUnsigned,
// or Invalid when the value does not fit the suffix's type.
Result integerResult(int64_t value, Suffix);

// A floating-point literal's token: the range test compares the unrounded double, then f and h
// values are rounded once, to nearest with ties to even.
Result floatResult(double value, Suffix);

// Converts a hexadecimal floating-point literal, "0x" included and the suffix excluded, with the C
// library's strtod. Nothing when strtod reports a range error or does not read everything.
std::optional<double> parseHexFloat(std::span<const Orrin::Latin1Character>);
std::optional<double> parseHexFloat(std::span<const char16_t>);

} // namespace WGSL::NumberLiteral
