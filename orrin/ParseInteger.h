#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>

namespace Orrin {

enum class TrailingJunkPolicy : uint8_t { Disallow, Allow };
enum class ParseIntegerWhitespacePolicy : uint8_t { Disallow, Allow };

namespace Detail {

template<typename CharacterType>
constexpr bool isASCIIWhitespaceForParsing(CharacterType character)
{
    return character == 0x20 || (character >= 0x09 && character <= 0x0D);
}

// The digit's value in the base, or -1 when the character is not a digit of it. Characters above 0x7F never are.
template<typename CharacterType>
constexpr int digitValueInBase(CharacterType character, uint8_t base)
{
    auto code = static_cast<uint32_t>(character);
    if (code >= '0' && code <= '9') {
        int value = static_cast<int>(code - '0');
        return value < base ? value : -1;
    }
    uint32_t lowered = code | 0x20;
    if (code <= 0x7F && lowered >= 'a' && lowered <= 'z') {
        int value = static_cast<int>(lowered - 'a') + 10;
        return value < base && value < 36 ? value : -1;
    }
    return -1;
}

} // namespace Detail

// Reads a signed integer in the given base (2 to 36). Every failure (no digits, a lone sign, overflow,
// unaccepted trailing characters) gives an empty result; nothing stops the process.
template<typename IntegralType, typename CharacterType>
constexpr std::optional<IntegralType> parseInteger(std::span<const CharacterType> text, uint8_t base = 10,
    TrailingJunkPolicy trailingJunkPolicy = TrailingJunkPolicy::Disallow,
    ParseIntegerWhitespacePolicy whitespacePolicy = ParseIntegerWhitespacePolicy::Disallow)
{
    static_assert(std::is_integral_v<IntegralType> && std::is_signed_v<IntegralType>, "signed results only");

    const CharacterType* cursor = text.data();
    if (!cursor)
        return std::nullopt;
    const CharacterType* end = cursor + text.size();
    bool allowWhitespace = whitespacePolicy == ParseIntegerWhitespacePolicy::Allow;

    if (allowWhitespace) {
        while (cursor != end && Detail::isASCIIWhitespaceForParsing(*cursor))
            ++cursor;
    }
    if (cursor == end)
        return std::nullopt;

    bool isNegative = false;
    if (*cursor == '-' || *cursor == '+') {
        isNegative = *cursor == '-';
        ++cursor;
        if (cursor == end)
            return std::nullopt;
    }

    if (Detail::digitValueInBase(*cursor, base) < 0)
        return std::nullopt;

    // Accumulating towards the sign makes the most negative value readable while its positive twin overflows.
    IntegralType value = 0;
    bool overflowed = false;
    for (; cursor != end; ++cursor) {
        int digit = Detail::digitValueInBase(*cursor, base);
        if (digit < 0)
            break;
        if (overflowed)
            continue;
        IntegralType next;
        if (__builtin_mul_overflow(value, static_cast<IntegralType>(base), &next)) {
            overflowed = true;
            continue;
        }
        bool stepOverflowed = isNegative ? __builtin_sub_overflow(next, static_cast<IntegralType>(digit), &next)
                                         : __builtin_add_overflow(next, static_cast<IntegralType>(digit), &next);
        if (stepOverflowed) {
            overflowed = true;
            continue;
        }
        value = next;
    }

    if (overflowed)
        return std::nullopt;
    if (trailingJunkPolicy == TrailingJunkPolicy::Allow)
        return value;
    if (allowWhitespace) {
        while (cursor != end && Detail::isASCIIWhitespaceForParsing(*cursor))
            ++cursor;
    }
    if (cursor != end)
        return std::nullopt;
    return value;
}

// The same over anything that offers its characters as an 8-bit or 16-bit span (a string view or a string).
template<typename IntegralType, typename StringType>
    requires requires(const StringType& string) { string.is8Bit(); string.span8(); string.span16(); }
std::optional<IntegralType> parseInteger(const StringType& string, uint8_t base = 10,
    TrailingJunkPolicy trailingJunkPolicy = TrailingJunkPolicy::Disallow,
    ParseIntegerWhitespacePolicy whitespacePolicy = ParseIntegerWhitespacePolicy::Disallow)
{
    if (string.is8Bit()) {
        auto span = string.span8();
        return parseInteger<IntegralType>(std::span { span.data(), span.size() }, base, trailingJunkPolicy, whitespacePolicy);
    }
    auto span = string.span16();
    return parseInteger<IntegralType>(std::span { span.data(), span.size() }, base, trailingJunkPolicy, whitespacePolicy);
}

} // namespace Orrin

using Orrin::parseInteger;
using Orrin::ParseIntegerWhitespacePolicy;
using Orrin::TrailingJunkPolicy;
