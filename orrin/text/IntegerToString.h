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

} // namespace Detail

// For 10000 <= value: a leading group, then a fixed-width tail with leading zeros. Returns 5 to 10.
template<typename CharacterType>
size_t writeUInt32AtLeast10000ToBuffer(uint32_t value, std::span<CharacterType> destination)
{
    using namespace Detail;
    CharacterType* out = destination.data();
    size_t size = destination.size();
    if (value > 99999999) {
        uint32_t head = value / 100000000;
        size_t lead;
        if (value > 999999999) {
            ORRIN_RELEASE_ASSERT(size >= 2);
            writePair(out, head);
            lead = 2;
        } else {
            ORRIN_RELEASE_ASSERT(size >= 1);
            writeDigit(out, head);
            lead = 1;
        }
        ORRIN_RELEASE_ASSERT(size - lead >= 8);
        write8Digits(out + lead, value % 100000000);
        return lead + 8;
    }
    uint32_t head = value / 10000;
    size_t lead;
    if (value > 9999999) {
        ORRIN_RELEASE_ASSERT(size >= 4);
        writePair(out, head / 100);
        writePair(out + 2, head % 100);
        lead = 4;
    } else if (value > 999999) {
        ORRIN_RELEASE_ASSERT(size >= 3);
        writeDigit(out, head / 100);
        writePair(out + 1, head % 100);
        lead = 3;
    } else if (value > 99999) {
        ORRIN_RELEASE_ASSERT(size >= 2);
        writePair(out, head);
        lead = 2;
    } else {
        ORRIN_RELEASE_ASSERT(size >= 1);
        writeDigit(out, head);
        lead = 1;
    }
    ORRIN_RELEASE_ASSERT(size - lead >= 4);
    write4Digits(out + lead, value % 10000);
    return lead + 4;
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
        uint32_t top = static_cast<uint32_t>(value / 10000000000000000ull);
        if (value > 9999999999999999999ull) {
            ORRIN_RELEASE_ASSERT(size >= 4);
            writePair(out, top / 100);
            writePair(out + 2, top % 100);
            lead = 4;
        } else if (value > 999999999999999999ull) {
            ORRIN_RELEASE_ASSERT(size >= 3);
            writeDigit(out, top / 100);
            writePair(out + 1, top % 100);
            lead = 3;
        } else {
            ORRIN_RELEASE_ASSERT(size >= 2);
            writePair(out, top);
            lead = 2;
        }
        ORRIN_RELEASE_ASSERT(size - lead >= 8);
        write8Digits(out + lead, static_cast<uint32_t>(high % 100000000));
        lead += 8;
    } else if (value >= 1000000000000ull)
        lead = writeUInt32AtLeast10000ToBuffer(static_cast<uint32_t>(high), destination);
    else {
        uint32_t head = static_cast<uint32_t>(high);
        if (value >= 100000000000ull) {
            ORRIN_RELEASE_ASSERT(size >= 4);
            writePair(out, head / 100);
            writePair(out + 2, head % 100);
            lead = 4;
        } else if (value >= 10000000000ull) {
            ORRIN_RELEASE_ASSERT(size >= 3);
            writeDigit(out, head / 100);
            writePair(out + 1, head % 100);
            lead = 3;
        } else {
            ORRIN_RELEASE_ASSERT(size >= 2);
            writePair(out, head);
            lead = 2;
        }
    }
    ORRIN_RELEASE_ASSERT(size - lead >= 8);
    write8Digits(out + lead, low);
    return lead + 8;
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
    CharacterType* out = destination.data();
    if (x <= 9) {
        ORRIN_RELEASE_ASSERT(destination.size() >= 1);
        writeDigit(out, x);
    } else if (x <= 99) {
        ORRIN_RELEASE_ASSERT(destination.size() >= 2);
        writePair(out, x);
    } else if (x <= 999) {
        ORRIN_RELEASE_ASSERT(destination.size() >= 3);
        writeDigit(out, x / 100);
        writePair(out + 1, x % 100);
    } else {
        ORRIN_RELEASE_ASSERT(destination.size() >= 4);
        writePair(out, x / 100);
        writePair(out + 2, x % 100);
    }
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
