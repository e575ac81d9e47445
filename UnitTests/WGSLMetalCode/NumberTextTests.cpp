// The writer's number text: the whole-number shortcut must give exactly the shortest round-trip form.

#include "WGSL/Metal/MetalEmitters.h"
#include "orrin/text/NumberToString.h"
#include "orrin/text/StringBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

std::string shortestText(double value)
{
    Orrin::NumberToStringBuffer buffer;
    auto text = Orrin::numberToStringWithTrailingPoint(value, buffer);
    return std::string(text.data(), text.size());
}

std::string writerText(double value)
{
    Orrin::StringBuilder builder;
    // Text before the number, so that the number is appended to a builder that already holds some.
    builder.append("x"_s);
    WGSL::Metal::appendNumberWithTrailingPoint(builder, value);
    auto string = builder.toString();
    auto utf8 = string.utf8();
    return std::string(utf8.data() + 1, utf8.length() - 1);
}

TEST(MetalNumberText, WholeNumbersMatchTheShortestForm)
{
    constexpr double twoTo53 = 9007199254740992.0;
    std::vector<double> values {
        0.0, -0.0, 1.0, -1.0, 2.0, 10.0, 100.0, 255.0, 1000000.0, -123456789.0, 4294967295.0, 4294967296.0,
        2147483647.0, -2147483648.0, 1e15, 1e16, -1e15, 123456789012345.0, twoTo53 - 1, -(twoTo53 - 1), twoTo53,
        -twoTo53, twoTo53 * 2, 1e20, 1e21, 1e22, 65504.0, 16777216.0, 16777217.0,
    };
    // Every power of two and its neighbours, through and past the 2^53 edge.
    for (int exponent = 0; exponent <= 64; ++exponent) {
        double power = std::ldexp(1.0, exponent);
        for (double value : { power - 1, power, power + 1, -power, -(power + 1) })
            values.push_back(value);
    }
    for (double value : values)
        EXPECT_EQ(writerText(value), shortestText(value)) << value;
}

TEST(MetalNumberText, OtherNumbersMatchTheShortestForm)
{
    std::vector<double> values {
        0.5, -0.5, 0.1, 1.5, 57.29577951308232, 0.017453292519943295, 1e-7, -1e-7, 3.4028234663852886e38,
        1.1754943508222875e-38, 2.5e-300, std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
        9007199254740991.5 /* not representable: rounds to a whole number */, 4503599627370495.5,
    };
    for (double value : values)
        EXPECT_EQ(writerText(value), shortestText(value)) << value;
}

} // namespace
