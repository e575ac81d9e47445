#pragma once

#include "orrin/Assertions.h"
#include "orrin/text/Latin1Character.h"

#include <array>
#include <cstdint>
#include <span>

namespace Orrin {

// 10^0 to 10^19: the digit count below needs one comparison against them.
inline constexpr uint64_t powersOf10ForLengthOfIntegerAsString[20] = {
    1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull, 10000000ull, 100000000ull, 1000000000ull,
    10000000000ull, 100000000000ull, 1000000000000ull, 10000000000000ull, 100000000000000ull,
    1000000000000000ull, 10000000000000000ull, 100000000000000000ull, 1000000000000000000ull,
    10000000000000000000ull,
};

namespace Detail {
template<typename CharacterType>
constexpr std::array<CharacterType, 200> makeDecimalDigitPairs()
{
    std::array<CharacterType, 200> pairs {};
    for (unsigned n = 0; n < 100; ++n) {
        pairs[2 * n] = static_cast<CharacterType>('0' + n / 10);
        pairs[2 * n + 1] = static_cast<CharacterType>('0' + n % 10);
    }
    return pairs;
}
} // namespace Detail

// "00" to "99", tens digit first, one table per destination width.
template<typename CharacterType>
inline constexpr std::array<CharacterType, 200> decimalDigitPairs = Detail::makeDecimalDigitPairs<CharacterType>();

// Exact decimal digit count of any 64-bit value with no loop and no division: 1233/4096 is just below log10(2).
inline unsigned lengthOfIntegerAsString(uint64_t value)
{
    uint64_t v = value | 1;
    unsigned bits = 64 - static_cast<unsigned>(__builtin_clzll(v));
    unsigned estimate = (bits * 1233) >> 12;
    return estimate + (v >= powersOf10ForLengthOfIntegerAsString[estimate] ? 1 : 0);
}

inline unsigned lengthOfSignedIntegerAsString(int64_t value)
{
    if (value >= 0)
        return lengthOfIntegerAsString(static_cast<uint64_t>(value));
    return 1 + lengthOfIntegerAsString(0 - static_cast<uint64_t>(value));
}

namespace Detail {

template<typename CharacterType> inline void writeDigit(CharacterType* destination, unsigned digit)
{
    *destination = static_cast<CharacterType>(0x30 | digit);
}

template<typename CharacterType> inline void writePair(CharacterType* destination, unsigned pair)
{
    const CharacterType* source = decimalDigitPairs<CharacterType>.data() + 2 * pair;
    destination[0] = source[0];
    destination[1] = source[1];
}

template<typename CharacterType> inline void write8Digits(CharacterType* destination, uint32_t value)
{
    writePair(destination, value / 1000000);
    writePair(destination + 2, (value / 10000) % 100);
    writePair(destination + 4, (value % 10000) / 100);
    writePair(destination + 6, value % 100);
}

template<typename CharacterType> inline void write4Digits(CharacterType* destination, uint32_t value)
{
    writePair(destination, value / 100);
    writePair(destination + 2, value % 100);
}

// The leading group of a number: value has exactly digitCount digits (1 to 4). A lone digit is an OR, the rest
// pairs from the table. The room is tested before anything is written. Returns digitCount.
template<typename CharacterType> inline size_t writeDigitGroup(CharacterType* destination, size_t room, uint32_t value, unsigned digitCount)
{
    ORRIN_RELEASE_ASSERT(room >= digitCount);
    switch (digitCount) {
    case 1:
        writeDigit(destination, value);
        break;
    case 2:
        writePair(destination, value);
        break;
    case 3:
        writeDigit(destination, value / 100);
        writePair(destination + 1, value % 100);
        break;
    default:
        ORRIN_ASSERT(digitCount == 4);
        write4Digits(destination, value);
        break;
    }
    return digitCount;
}

// The fixed-width tails, with leading zeros, written behind `lead` characters once the room is tested.
template<typename CharacterType> inline size_t write8DigitTail(CharacterType* destination, size_t room, size_t lead, uint32_t value)
{
    ORRIN_RELEASE_ASSERT(room - lead >= 8);
    write8Digits(destination + lead, value);
    return lead + 8;
}

template<typename CharacterType> inline size_t write4DigitTail(CharacterType* destination, size_t room, size_t lead, uint32_t value)
{
    ORRIN_RELEASE_ASSERT(room - lead >= 4);
    write4Digits(destination + lead, value);
    return lead + 4;
}

} // namespace Detail

// For 10000 <= value: a leading group, then a fixed-width tail with leading zeros. Returns 5 to 10.
template<typename CharacterType>
size_t writeUInt32AtLeast10000ToBuffer(uint32_t value, std::span<CharacterType> destination)
{
    using namespace Detail;
    CharacterType* out = destination.data();
    size_t size = destination.size();
    if (value > 99999999) {
        size_t lead = writeDigitGroup(out, size, value / 100000000, value > 999999999 ? 2 : 1);
        return write8DigitTail(out, size, lead, value % 100000000);
    }
    unsigned headDigits = value > 9999999 ? 4 : value > 999999 ? 3 : value > 99999 ? 2 : 1;
    size_t lead = writeDigitGroup(out, size, value / 10000, headDigits);
    return write4DigitTail(out, size, lead, value % 10000);
}

// For value above 2^32 - 1. Returns 10 to 20.
template<typename CharacterType>
size_t writeUInt64AboveUInt32MaxToBuffer(uint64_t value, std::span<CharacterType> destination)
{
    using namespace Detail;
    CharacterType* out = destination.data();
    size_t size = destination.size();
    uint64_t high = value / 100000000;
    uint32_t low = static_cast<uint32_t>(value % 100000000);
    size_t lead;
    if (high >= (1ull << 32)) {
        unsigned topDigits = value > 9999999999999999999ull ? 4 : value > 999999999999999999ull ? 3 : 2;
        lead = writeDigitGroup(out, size, static_cast<uint32_t>(value / 10000000000000000ull), topDigits);
        lead = write8DigitTail(out, size, lead, static_cast<uint32_t>(high % 100000000));
    } else if (value >= 1000000000000ull)
        lead = writeUInt32AtLeast10000ToBuffer(static_cast<uint32_t>(high), destination);
    else {
        unsigned highDigits = value >= 100000000000ull ? 4 : value >= 10000000000ull ? 3 : 2;
        lead = writeDigitGroup(out, size, static_cast<uint32_t>(high), highDigits);
    }
    return write8DigitTail(out, size, lead, low);
}

// Writes value in decimal at the start of destination; the caller knows the length from
// lengthOfIntegerAsString. Below 10000 the digits are written in place; the room is tested first.
template<typename CharacterType>
void writeIntegerToBuffer(uint64_t value, std::span<CharacterType> destination)
{
    using namespace Detail;
    if (value > 0xffffffffull) {
        writeUInt64AboveUInt32MaxToBuffer(value, destination);
        return;
    }
    uint32_t x = static_cast<uint32_t>(value);
    if (x > 9999) {
        writeUInt32AtLeast10000ToBuffer(x, destination);
        return;
    }
    writeDigitGroup(destination.data(), destination.size(), x, x <= 9 ? 1 : x <= 99 ? 2 : x <= 999 ? 3 : 4);
}

// A negative value writes "-" and then its magnitude, the unsigned negation, so the minimum values work.
template<typename CharacterType>
void writeSignedIntegerToBuffer(int64_t value, std::span<CharacterType> destination)
{
    if (value >= 0) {
        writeIntegerToBuffer(static_cast<uint64_t>(value), destination);
        return;
    }
    ORRIN_RELEASE_ASSERT(destination.size() >= 1);
    destination[0] = static_cast<CharacterType>('-');
    writeIntegerToBuffer(0 - static_cast<uint64_t>(value), destination.subspan(1));
}

} // namespace Orrin
