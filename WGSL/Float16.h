#pragma once

// A portable IEEE binary16 value. Compilers do not agree on a native 16-bit float type
// (clang 14 on x86-64 has none), so the bits are kept in a uint16_t and every conversion is done
// exactly here: widening to float or double is exact, narrowing from float or double rounds once,
// to nearest with ties to even.
//
// There are deliberately no arithmetic operators: `a + b` on two halves widens both to float,
// computes in single precision and, when stored back into a half, rounds once to binary16, which is
// the f16 arithmetic the compiler wants (single precision is wide enough that this one rounding
// gives the correctly rounded binary16 result for +, -, *, / and sqrt).

#include <bit>
#include <concepts>
#include <cstdint>
#include <limits>

namespace WGSL {

namespace Float16Detail {

// Rounds a double to binary16 bits. Only one rounding happens, straight from the double's 53-bit
// significand, so values halfway between two binary16 neighbours go to the even one.
constexpr uint16_t roundDoubleToBits(double value)
{
    uint64_t bits = std::bit_cast<uint64_t>(value);
    uint16_t sign = static_cast<uint16_t>((bits >> 48) & 0x8000);
    int exponentField = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t mantissa = bits & ((uint64_t(1) << 52) - 1);

    if (exponentField == 0x7FF) {
        if (!mantissa)
            return sign | 0x7C00;
        // Keep the top payload bits and force the quiet bit so the result stays a NaN.
        return sign | 0x7C00 | 0x0200 | static_cast<uint16_t>(mantissa >> 42);
    }
    if (!exponentField)
        return sign; // zero, or a double subnormal far below the smallest binary16 subnormal

    int exponent = exponentField - 1023;
    if (exponent >= 16)
        return sign | 0x7C00;

    uint64_t significand = mantissa | (uint64_t(1) << 52);
    // Binary16 keeps 10 fraction bits at exponents from -14 up; below that the spacing stays 2^-24.
    int shift = exponent >= -14 ? 42 : 42 + (-14 - exponent);
    if (shift >= 55)
        return sign; // below half of the smallest subnormal

    uint64_t quotient = significand >> shift;
    uint64_t remainder = significand & ((uint64_t(1) << shift) - 1);
    uint64_t halfway = uint64_t(1) << (shift - 1);
    if (remainder > halfway || (remainder == halfway && (quotient & 1)))
        ++quotient;

    uint32_t result;
    if (exponent < -14)
        result = static_cast<uint32_t>(quotient); // subnormal; a carry into 0x400 is the smallest normal
    else
        result = (static_cast<uint32_t>(exponent + 14) << 10) + static_cast<uint32_t>(quotient);
    if (result >= 0x7C00)
        return sign | 0x7C00;
    return sign | static_cast<uint16_t>(result);
}

constexpr float bitsToFloat(uint16_t bits)
{
    uint32_t sign = static_cast<uint32_t>(bits & 0x8000) << 16;
    uint32_t exponent = (bits >> 10) & 0x1F;
    uint32_t fraction = bits & 0x3FF;
    if (exponent == 0x1F) {
        // A NaN comes out quiet, as a hardware conversion would make it.
        uint32_t quiet = fraction ? 0x00400000u : 0;
        return std::bit_cast<float>(sign | 0x7F800000u | quiet | (fraction << 13));
    }
    if (!exponent) {
        // fraction * 2^-24 is exact in single precision.
        float magnitude = static_cast<float>(fraction) * 0x1p-24f;
        return sign ? -magnitude : magnitude;
    }
    return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (fraction << 13));
}

} // namespace Float16Detail

class half {
public:
    constexpr half() = default;

    constexpr half(float value)
        : m_bits(Float16Detail::roundDoubleToBits(static_cast<double>(value)))
    {
    }

    constexpr half(double value)
        : m_bits(Float16Detail::roundDoubleToBits(value))
    {
    }

    // Integers go through the nearest float first; every integer that binary16 can hold exactly
    // is exact in float, and anything larger becomes infinity either way.
    template<std::integral Integer>
    constexpr half(Integer value)
        : half(static_cast<float>(value))
    {
    }

    static constexpr half fromBits(uint16_t bits)
    {
        half result;
        result.m_bits = bits;
        return result;
    }

    constexpr uint16_t bits() const { return m_bits; }

    // Exact widening; double is reached through float, also exactly.
    constexpr operator float() const { return Float16Detail::bitsToFloat(m_bits); }
    constexpr double toDouble() const { return static_cast<double>(Float16Detail::bitsToFloat(m_bits)); }

    constexpr bool isNaN() const { return (m_bits & 0x7C00) == 0x7C00 && (m_bits & 0x03FF); }
    constexpr bool isInfinite() const { return (m_bits & 0x7FFF) == 0x7C00; }
    constexpr bool isFinite() const { return (m_bits & 0x7C00) != 0x7C00; }
    constexpr bool signBit() const { return m_bits & 0x8000; }

    // Bitwise identity, for hashing and for telling -0 from +0; numeric comparison goes through float.
    constexpr bool isIdenticalTo(half other) const { return m_bits == other.m_bits; }

private:
    uint16_t m_bits { 0 };
};

static_assert(sizeof(half) == 2);

constexpr half operator-(half value) { return half::fromBits(value.bits() ^ 0x8000); }

} // namespace WGSL

template<>
class std::numeric_limits<WGSL::half> {
public:
    static constexpr bool is_specialized = true;
    static constexpr bool is_signed = true;
    static constexpr bool is_integer = false;
    static constexpr bool is_exact = false;
    static constexpr bool has_infinity = true;
    static constexpr bool has_quiet_NaN = true;
    static constexpr bool has_signaling_NaN = true;
    static constexpr bool is_iec559 = true;
    static constexpr bool is_bounded = true;
    static constexpr bool is_modulo = false;
    static constexpr int digits = 11;
    static constexpr int digits10 = 3;
    static constexpr int max_digits10 = 5;
    static constexpr int radix = 2;
    static constexpr int min_exponent = -13;
    static constexpr int min_exponent10 = -4;
    static constexpr int max_exponent = 16;
    static constexpr int max_exponent10 = 4;
    static constexpr std::float_round_style round_style = std::round_to_nearest;

    static constexpr WGSL::half min() noexcept { return WGSL::half::fromBits(0x0400); }
    static constexpr WGSL::half lowest() noexcept { return WGSL::half::fromBits(0xFBFF); }
    static constexpr WGSL::half max() noexcept { return WGSL::half::fromBits(0x7BFF); }
    static constexpr WGSL::half epsilon() noexcept { return WGSL::half::fromBits(0x1400); }
    static constexpr WGSL::half round_error() noexcept { return WGSL::half::fromBits(0x3800); }
    static constexpr WGSL::half infinity() noexcept { return WGSL::half::fromBits(0x7C00); }
    static constexpr WGSL::half quiet_NaN() noexcept { return WGSL::half::fromBits(0x7E00); }
    static constexpr WGSL::half signaling_NaN() noexcept { return WGSL::half::fromBits(0x7D00); }
    static constexpr WGSL::half denorm_min() noexcept { return WGSL::half::fromBits(0x0001); }
};
