#include "WGSL/Float16.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>

namespace WGSLFrontEndTests {
namespace {

using WGSL::half;

TEST(Float16Test, WideningIsExactAndNarrowingRoundTrips)
{
    // Every non-NaN pattern widens to a float that narrows back to the same pattern.
    for (unsigned bits = 0; bits < 0x10000; ++bits) {
        half value = half::fromBits(static_cast<uint16_t>(bits));
        float widened = value;
        if (value.isNaN()) {
            EXPECT_TRUE(std::isnan(widened)) << bits;
            EXPECT_TRUE(half(widened).isNaN()) << bits;
            EXPECT_EQ(std::signbit(widened), value.signBit()) << bits;
            continue;
        }
        EXPECT_EQ(half(widened).bits(), bits) << bits;
        EXPECT_EQ(half(static_cast<double>(widened)).bits(), bits) << bits;
        EXPECT_EQ(value.toDouble(), static_cast<double>(widened)) << bits;
    }
}

// Between every two neighbouring binary16 values (the largest finite one and infinity included):
// the exact midpoint goes to the even neighbour, and the doubles just below and above it go to the
// nearer one. This pins the one rounding from double across every exponent and the subnormals.
TEST(Float16Test, EveryMidpointRoundsOnceToNearestEven)
{
    for (unsigned bits = 0; bits < 0x7C00; ++bits) {
        double low = half::fromBits(static_cast<uint16_t>(bits)).toDouble();
        double high = bits + 1 == 0x7C00 ? 65536.0 : half::fromBits(static_cast<uint16_t>(bits + 1)).toDouble();
        double middle = (low + high) / 2;
        uint16_t even = (bits & 1) ? static_cast<uint16_t>(bits + 1) : static_cast<uint16_t>(bits);
        EXPECT_EQ(half(middle).bits(), even) << bits;
        EXPECT_EQ(half(std::nextafter(middle, 0.0)).bits(), bits) << bits;
        EXPECT_EQ(half(std::nextafter(middle, 1e9)).bits(), bits + 1) << bits;
        EXPECT_EQ(half(-middle).bits(), even | 0x8000) << bits;
    }
}

TEST(Float16Test, RoundingTable)
{
    struct Row {
        double input;
        uint16_t bits;
    };
    const Row rows[] = {
        { 0.0, 0x0000 },
        { -0.0, 0x8000 },
        { 1.0, 0x3C00 },
        { -2.0, 0xC000 },
        { 65504.0, 0x7BFF },
        { 65519.99, 0x7BFF },        // below the halfway point to 65536
        { 65520.0, 0x7C00 },         // halfway, ties to even: infinity
        { -65520.0, 0xFC00 },
        { 1e10, 0x7C00 },
        { 1.00048828125, 0x3C00 },   // halfway between 1 and 1+2^-10: even is 1
        { 1.00146484375, 0x3C02 },   // halfway between 1+2^-10 and 1+2^-9: even is 1+2^-9
        { 1.0004882812500002, 0x3C01 },
        { 0x1p-14, 0x0400 },         // smallest normal
        { 0x1.ff8p-15, 0x03FF },     // largest subnormal
        { 0x1p-24, 0x0001 },         // smallest subnormal
        { 0x1p-25, 0x0000 },         // halfway to the smallest subnormal: even is 0
        { 0x1.8p-24, 0x0002 },       // halfway between 1 and 2 subnormal steps: even is 2
        { 0x1.0000000000001p-25, 0x0001 },
        { -0x1p-26, 0x8000 },
        { 0x1p-1074, 0x0000 },       // a double subnormal
        { 0.1, 0x2E66 },
        { 3.140625, 0x4248 },
    };
    for (const auto& row : rows) {
        EXPECT_EQ(half(row.input).bits(), row.bits) << row.input;
        EXPECT_EQ(half(-row.input).bits(), row.bits ^ 0x8000) << row.input;
    }
}

TEST(Float16Test, SpecialValues)
{
    EXPECT_TRUE(half(std::numeric_limits<double>::infinity()).isInfinite());
    EXPECT_FALSE(half(std::numeric_limits<double>::infinity()).signBit());
    EXPECT_TRUE(half(-std::numeric_limits<float>::infinity()).signBit());
    EXPECT_TRUE(half(std::numeric_limits<double>::quiet_NaN()).isNaN());
    EXPECT_TRUE(half(std::numeric_limits<float>::signaling_NaN()).isNaN());
    EXPECT_EQ(static_cast<float>(std::numeric_limits<half>::max()), 65504.0f);
    EXPECT_EQ(static_cast<float>(std::numeric_limits<half>::lowest()), -65504.0f);
    EXPECT_EQ(static_cast<float>(std::numeric_limits<half>::min()), 0x1p-14f);
    EXPECT_EQ(static_cast<float>(std::numeric_limits<half>::denorm_min()), 0x1p-24f);
    EXPECT_EQ(static_cast<float>(std::numeric_limits<half>::epsilon()), 0x1p-10f);
    EXPECT_TRUE(std::numeric_limits<half>::quiet_NaN().isNaN());
}

TEST(Float16Test, IntegersAndArithmetic)
{
    EXPECT_EQ(half(3).bits(), 0x4200);
    EXPECT_EQ(half(-65504LL).bits(), 0xFBFF);
    EXPECT_TRUE(half(100000u).isInfinite());
    // Arithmetic happens in single precision and rounds once on the way back.
    half sum = half(65504.0) + half(8.0);
    EXPECT_EQ(sum.bits(), 0x7BFF);
    half overflow = half(65504.0) + half(16.0);
    EXPECT_TRUE(overflow.isInfinite());
    EXPECT_EQ((-half(1.5)).bits(), 0xBE00);
    EXPECT_TRUE(half(1.5) < half(2.0));
    EXPECT_TRUE(half(0.0) == half(-0.0));
    EXPECT_FALSE(half(0.0).isIdenticalTo(half(-0.0)));
}

} // namespace
} // namespace WGSLFrontEndTests
