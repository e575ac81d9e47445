/*
 * Checks the text that numbers turn into and the numbers that text turns into. One table of
 * doubles runs through the buffer functions, String::number and makeString, which have to agree on
 * the shortest form; floats have a table of their own. The parser has to read shortest forms back
 * to the same double and to take the longest decimal prefix of 8-bit and 16-bit text. PrintStream
 * differs from the rest: it prints a fixed six decimals.
 */
#include "orrin/text/NumberToString.h"
#include "orrin/text/ParseDouble.h"
#include "orrin/text/PrintStream.h"
#include "orrin/text/StringConcatenate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using namespace Orrin;

// The two texts differ only where the shortest form is plain digits, with or without a sign: 42
// becomes "42.", while "0.5", "1e-7" and "NaN" stay as they are.
struct DoubleCase {
    double value;
    const char* shortest;
    const char* trailingPoint;
};

const DoubleCase doubleCases[] = {
    { 1.0, "1", "1." },
    { 0.5, "0.5", "0.5" },
    { 0.0, "0", "0." },
    { -0.0, "-0", "-0." },
    { 42.0, "42", "42." },
    { -3.0, "-3", "-3." },
    { 0.1, "0.1", "0.1" },
    { 2612.0324, "2612.0324", "2612.0324" },
    { 1.2345678, "1.2345678", "1.2345678" },
    // The largest finite f32 and the smallest normal f32, widened.
    { 3.4028234663852886e+38, "3.4028234663852886e+38", "3.4028234663852886e+38" },
    { 1.1754943508222875e-38, "1.1754943508222875e-38", "1.1754943508222875e-38" },
    { 57.29577951308232, "57.29577951308232", "57.29577951308232" },
    { 0.017453292519943295, "0.017453292519943295", "0.017453292519943295" },
    // Plain notation from 1e-6 up to below 1e21.
    { 1e-6, "0.000001", "0.000001" },
    { 1e-7, "1e-7", "1e-7" },
    { 1.5e-7, "1.5e-7", "1.5e-7" },
    { 1e20, "100000000000000000000", "100000000000000000000." },
    { 1e21, "1e+21", "1e+21" },
    { 65504.0, "65504", "65504." },
    { std::numeric_limits<double>::max(), "1.7976931348623157e+308", "1.7976931348623157e+308" },
    { std::numeric_limits<double>::denorm_min(), "5e-324", "5e-324" },
    { std::numeric_limits<double>::infinity(), "Infinity", "Infinity" },
    { -std::numeric_limits<double>::infinity(), "-Infinity", "-Infinity" },
    { std::numeric_limits<double>::quiet_NaN(), "NaN", "NaN" },
};

std::string text(std::span<const char> characters)
{
    return std::string(characters.data(), characters.size());
}

TEST(NumberToString, ShortestAndTrailingPointForms)
{
    for (auto& testCase : doubleCases) {
        SCOPED_TRACE(testCase.shortest);
        NumberToStringBuffer buffer;
        // Both calls are given the same buffer, so text() copies the first result before the
        // second call reuses it.
        EXPECT_EQ(text(numberToStringAndSize(testCase.value, buffer)), testCase.shortest);
        EXPECT_EQ(text(numberToStringWithTrailingPoint(testCase.value, buffer)), testCase.trailingPoint);
        EXPECT_EQ(String::number(testCase.value), String::fromLatin1(testCase.shortest));
        EXPECT_EQ(makeString(testCase.value), String::fromLatin1(testCase.shortest));
    }
}

TEST(NumberToString, ShortestTextReadsBack)
{
    // The last digit of 9007199254740993 is lost already in the literal: 2^53 + 1 has no double
    // and rounds to 9007199254740992, the value that has to survive the round trip.
    const double values[] = { 0.1, 1.0 / 3, 2.0 / 3, 1e-300, 123456789012345680.0, 4.35, 9007199254740993.0, 5e-7 };
    for (double value : values) {
        NumberToStringBuffer buffer;
        auto characters = numberToStringAndSize(value, buffer);
        size_t parsed;
        EXPECT_EQ(parseDouble(characters, parsed), value) << text(characters);
        EXPECT_EQ(parsed, characters.size());
    }
}

TEST(NumberToString, FloatIsShortestForTheFloat)
{
    // 0.1f widened to double is 0.10000000149011612 in shortest form, so "0.1" comes out only if
    // the digits are chosen for the float.
    const std::pair<float, const char*> cases[] = {
        { 42.0f, "42" },
        { 0.1f, "0.1" },
        { 3.4028235e38f, "3.4028235e+38" },
        { 1.0e-8f, "1e-8" },
        { 65504.0f, "65504" },
        { std::numeric_limits<float>::infinity(), "Infinity" },
        { std::numeric_limits<float>::quiet_NaN(), "NaN" },
    };
    for (auto& [value, expected] : cases) {
        NumberToStringBuffer buffer;
        EXPECT_EQ(text(numberToStringAndSize(value, buffer)), expected);
        EXPECT_EQ(String::number(value), String::fromLatin1(expected));
    }
    EXPECT_EQ(makeString("value "_s, 1e-8f, " cannot be represented as 'f16'"_s), "value 1e-8 cannot be represented as 'f16'"_s);
}

TEST(NumberToString, PrintStreamWritesSixDecimals)
{
    StringPrintStream stream;
    stream.print(0.5, " ", -0.5, " ", 1.0, " ", 0.0, " ", 2.5f);
    EXPECT_EQ(stream.toString(), "0.500000 -0.500000 1.000000 0.000000 2.500000"_s);
}

// length is the count of characters used, and it alone separates "abc" (0.0, 0) from "0.0" (0.0,
// 3).
struct ParseCase {
    const char* text;
    double value;
    size_t length;
};

TEST(ParseDouble, LongestDecimalPrefix)
{
    // An exponent counts only with digits after it: "1e+" stops after the 1, while "2E2h" uses
    // three characters. Overflow still uses the whole number, so "1e400" gives infinity and 5.
    const ParseCase cases[] = {
        { "0.0", 0.0, 3 },
        { "0.1", 0.1, 3 },
        { "2612.0324", 2612.0324, 9 },
        { "0.00000001", 1e-8, 10 },
        { "1234.5678e-3", 1.2345678, 12 },
        { "01.", 1.0, 3 },
        { ".01", 0.01, 3 },
        { "1e-3", 0.001, 4 },
        { "1.5f", 1.5, 3 },
        { "1e", 1.0, 1 },
        { "1e+", 1.0, 1 },
        { "2E2h", 200.0, 3 },
        { "0x10", 0.0, 1 },
        { "3.5 + 2", 3.5, 3 },
        { "1e400", std::numeric_limits<double>::infinity(), 5 },
        { "abc", 0.0, 0 },
        { ".", 0.0, 0 },
    };
    for (auto& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        std::string source = testCase.text;
        // No case is 99 long, so a call that leaves parsed unset fails, even where 0 is expected.
        size_t parsed = 99;
        double value = parseDouble(std::span<const char>(source.data(), source.size()), parsed);
        EXPECT_EQ(value, testCase.value);
        EXPECT_EQ(parsed, testCase.length);
        std::u16string wide(source.begin(), source.end());
        parsed = 99;
        EXPECT_EQ(parseDouble(std::span<const char16_t>(wide.data(), wide.size()), parsed), testCase.value);
        EXPECT_EQ(parsed, testCase.length);
    }
}

} // namespace
