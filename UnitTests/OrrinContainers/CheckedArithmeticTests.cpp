/*
 * Checks that checked integers catch results that do not fit, either by recording the overflow for
 * a later query or by stopping the process at once.
 */
#include "orrin/CheckedArithmetic.h"

#include <gtest/gtest.h>

namespace {

using namespace Orrin;

TEST(CheckedArithmetic, RecordsOverflow)
{
    Checked<uint32_t, RecordOverflow> sum = 0xfffffff0u;
    // 0xfffffff0 + 0xf is exactly 0xffffffff, the largest value that fits, so only the next step
    // overflows.
    sum += 0xf;
    EXPECT_FALSE(sum.hasOverflowed());
    EXPECT_EQ(sum.value(), 0xffffffffu);
    sum += 1;
    EXPECT_TRUE(sum.hasOverflowed());

    Checked<int32_t, RecordOverflow> negative = -1;
    Checked<uint32_t, RecordOverflow> fromNegative = negative;
    EXPECT_TRUE(fromNegative.hasOverflowed());

    EXPECT_TRUE(sumOverflows<uint32_t>(0x80000000u, 0x80000000u));
    EXPECT_FALSE(sumOverflows<uint32_t>(1u, 2u));
    EXPECT_TRUE(productOverflows<uint32_t>(0x10000u, 0x10000u));
    EXPECT_FALSE(productOverflows<uint64_t>(0x10000u, 0x10000u));
}

using Recorded = Checked<uint32_t, RecordOverflow>;

TEST(CheckedArithmeticDeathTest, CrashOnOverflowStops)
{
    Checked<uint32_t> fine = 5u;
    fine *= 3u;
    EXPECT_EQ(fine.value(), 15u);
    EXPECT_DEATH(
        {
            Checked<uint32_t> value = 0xffffffffu;
            value += 1u;
        },
        "orrin/CheckedArithmetic\\.h:[0-9]+: .*::overflowed\\(.*: NOT REACHED");
    // Recording lets the addition pass; it is reading value() afterwards that stops. The alias
    // Recorded also keeps a template comma out of the macro's arguments.
    EXPECT_DEATH(
        {
            Recorded value = 0xffffffffu;
            value += 1u;
            (void)value.value();
        },
        "orrin/CheckedArithmetic\\.h:[0-9]+: .*::value\\(.*: !this->hasOverflowed\\(\\)");
}

} // namespace
