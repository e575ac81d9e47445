/*
 * Turns the characters of a hexadecimal float into a double, and fits an already parsed number to
 * the type its suffix selects. The two steps are separate: parseHexFloat knows nothing of
 * suffixes, and the result functions see just the value. A value they refuse comes back as a
 * default Result, whose type is Invalid.
 */
#include "WGSL/NumberLiteral.h"

#include "WGSL/Float16.h"
#include "orrin/Assertions.h"
#include "orrin/FastMalloc.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace WGSL::NumberLiteral {

namespace {

template<typename CharacterType>
std::optional<double> parseHexFloatImpl(std::span<const CharacterType> characters)
{
    // Literals are short; only an absurdly long one needs the heap.
    constexpr size_t inlineSize = 256;
    char inlineBuffer[inlineSize];
    size_t bufferSize = characters.size() + 1;
    ORRIN_RELEASE_ASSERT(bufferSize > characters.size());
    char* buffer = bufferSize <= inlineSize ? inlineBuffer : static_cast<char*>(Orrin::fastMalloc(bufferSize));
    for (size_t i = 0; i < characters.size(); ++i)
        buffer[i] = static_cast<char>(characters[i] & 0xFF);
    buffer[characters.size()] = 0;
    ORRIN_RELEASE_ASSERT(!buffer[bufferSize - 1]);

    // strtod sets errno on a range error but does not clear it, so a stale ERANGE would reject a
    // good literal.
    errno = 0;
    char* end = nullptr;
    double value = std::strtod(buffer, &end);
    bool failed = errno == ERANGE || end != buffer + characters.size();
    // The outcome is already in failed, so the heap copy can go before either return; end dangles
    // from here on.
    if (buffer != inlineBuffer)
        Orrin::fastFree(buffer);
    if (failed)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<double> parseHexFloat(std::span<const Orrin::Latin1Character> characters) { return parseHexFloatImpl(characters); }
std::optional<double> parseHexFloat(std::span<const char16_t> characters) { return parseHexFloatImpl(characters); }

Result integerResult(int64_t value, Suffix suffix)
{
    switch (suffix) {
    case 'i':
        // 2147483647 is accepted, 2147483648 gives Invalid.
        if (value > std::numeric_limits<int32_t>::max())
            return { };
        return { TokenType::IntegerLiteralSigned, value, 0 };
    case 'u':
        if (value > static_cast<int64_t>(std::numeric_limits<uint32_t>::max()))
            return { };
        return { TokenType::IntegerLiteralUnsigned, value, 0 };
    default:
        return { TokenType::IntegerLiteral, value, 0 };
    }
}

Result floatResult(double value, Suffix suffix)
{
    switch (suffix) {
    case 'f':
        // A > test is false for NaN, so NaN needs its own check. 3.4028235e38 is refused although
        // it would round to the largest float, because as a double it lies just above it.
        if (std::isnan(value) || std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max()))
            return { };
        return { TokenType::FloatLiteral, 0, static_cast<double>(static_cast<float>(value)) };
    case 'h':
        // Rounded straight from the double, not through float, so there is a single rounding.
        if (std::isnan(value) || std::fabs(value) > 65504.0)
            return { };
        return { TokenType::HalfLiteral, 0, half(value).toDouble() };
    default:
        if (!std::isfinite(value))
            return { };
        return { TokenType::AbstractFloatLiteral, 0, value };
    }
}

} // namespace WGSL::NumberLiteral
