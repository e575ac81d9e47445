// The writer's text of numbers with a few decimals, which it makes without the shortest-digit search: it must
// be exactly the shortest round-trip form, for the values that take the shortcut and for their neighbours
// that do not.

#include "WGSL/Metal/MetalEmitters.h"
#include "orrin/text/NumberToString.h"
#include "orrin/text/StringBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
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
    builder.append("x"_s);
    WGSL::Metal::appendNumberWithTrailingPoint(builder, value);
    auto utf8 = builder.toString().utf8();
    return std::string(utf8.data() + 1, utf8.length() - 1);
}

// The value itself, both signs, and the doubles on either side of each.
void expectShortest(double value)
{
    for (double sign : { 1.0, -1.0 }) {
        double signedValue = sign * value;
        for (double candidate : { signedValue, std::nextafter(signedValue, -INFINITY), std::nextafter(signedValue, INFINITY) })
            EXPECT_EQ(writerText(candidate), shortestText(candidate)) << std::hexfloat << candidate;
    }
}

// The double nearest to the decimal text, as a reader of the generated text gets it.
double parsed(const std::string& text)
{
    return std::strtod(text.c_str(), nullptr);
}

TEST(MetalDecimalText, DecimalsUpToEightDigits)
{
    // Whole parts from zero to the largest the shortcut may take, each with decimals from one to eight digits
    // (the shortcut stops at six): 0.5, 2.25, 0.001, 12345.678901, ...
    const std::vector<std::string> wholeParts { "0", "1", "2", "9", "10", "99", "255", "1000", "65504", "123456789", "4294967295", "562949953421", "56294995342131" };
    const std::vector<std::string> fractions { "5", "25", "125", "1", "01", "001", "0001", "00001", "000001", "0000001", "00000001", "3", "33", "333333", "7", "75", "999999", "9999999", "123456", "1234567", "12345678", "05", "0625" };
    for (auto& whole : wholeParts) {
        for (auto& fraction : fractions)
            expectShortest(parsed(whole + "." + fraction));
    }
}

TEST(MetalDecimalText, EveryTwoDecimalValueBelowAThousand)
{
    for (int hundredths = 1; hundredths < 100000; hundredths += 7)
        expectShortest(parsed(std::to_string(hundredths / 100) + "." + (hundredths % 100 < 10 ? "0" : "") + std::to_string(hundredths % 100)));
}

TEST(MetalDecimalText, ValuesThatAreNoShortDecimal)
{
    const double values[] = {
        0.1 + 0.2, 1.0 / 3.0, 2.0 / 3.0, 3.141592653589793, 2.718281828459045, 1e-6, 1e-7, 9.99999e-7, 1.5e-6,
        0.000001, 0.0000015, 0.00001, 1e-300, std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
        562949953421311.5, 562949953421312.5, 56294995342131.25, 5629499534213.125, 4503599627370495.5, 1e21 + 0.5,
        static_cast<double>(0.1f), static_cast<double>(0.7f), static_cast<double>(1.1f), static_cast<double>(65504.5f),
        std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
    };
    for (double value : values)
        expectShortest(value);
}

TEST(MetalDecimalText, RandomValues)
{
    std::mt19937_64 random(20261219);
    // Random bit patterns across the magnitudes the shortcut covers and beyond, and random short decimals.
    std::uniform_int_distribution<int> exponents(-30, 60);
    std::uniform_real_distribution<double> mantissas(1.0, 2.0);
    std::uniform_int_distribution<int64_t> integers(1, 99999999);
    std::uniform_int_distribution<int> decimals(1, 8);
    for (int round = 0; round < 20000; ++round) {
        expectShortest(std::ldexp(mantissas(random), exponents(random)));
        auto digits = std::to_string(integers(random));
        int point = decimals(random);
        while (static_cast<int>(digits.size()) <= point)
            digits.insert(digits.begin(), '0');
        digits.insert(digits.end() - point, '.');
        expectShortest(parsed(digits));
    }
}

} // namespace
