/*
 * Compares decimal output with hand-written text for unsigned and signed integers, at both
 * character widths. The length function comes first, because the buffer handed to the writer is
 * sized by it, and its result is checked against the expected text on its own. Further tests call
 * the large-value routines directly, go through makeString and String::number, and confirm that a
 * destination that is too short stops the program.
 */
#include "TextTestSupport.h"

#include "orrin/text/IntegerToString.h"
#include "orrin/text/StringConcatenate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace Orrin;

// The text is written out by hand and not computed, so an error in the writers cannot also appear
// in the expectation.
struct UnsignedCase {
    uint64_t value;
    const char* text;
};

// Every digit-count boundary, and the routine boundaries of the 32-bit and 64-bit writers.
const UnsignedCase unsignedCases[] = {
    { 0, "0" }, { 9, "9" }, { 10, "10" }, { 99, "99" }, { 100, "100" }, { 999, "999" }, { 1000, "1000" },
    { 9999, "9999" }, { 10000, "10000" }, { 99999, "99999" }, { 100000, "100000" }, { 999999, "999999" },
    { 1000000, "1000000" }, { 9999999, "9999999" }, { 10000000, "10000000" }, { 99999999, "99999999" },
    { 100000000, "100000000" }, { 999999999, "999999999" }, { 1000000000, "1000000000" },
    { 1000000007, "1000000007" }, { 4294967295u, "4294967295" }, { 4294967296ull, "4294967296" },
    { 9999999999ull, "9999999999" }, { 10000000000ull, "10000000000" }, { 99999999999ull, "99999999999" },
    { 100000000000ull, "100000000000" }, { 999999999999ull, "999999999999" },
    { 1000000000000ull, "1000000000000" }, { 9999999999999999ull, "9999999999999999" },
    { 10000000000000000ull, "10000000000000000" }, { 429496729599999999ull, "429496729599999999" },
    { 429496729600000000ull, "429496729600000000" }, { 999999999999999999ull, "999999999999999999" },
    { 1000000000000000000ull, "1000000000000000000" }, { 9999999999999999999ull, "9999999999999999999" },
    { 10000000000000000000ull, "10000000000000000000" }, { 18446744073709551615ull, "18446744073709551615" },
    { 100000001ull, "100000001" }, { 12345678901234567ull, "12345678901234567" },
};

// The buffer has exactly the predicted length and starts full of '?', so a position the writer
// skips stays visible in the result. Narrowing 16-bit characters into the string loses nothing, as
// digits are ASCII.
template<typename CharacterType> std::string written(uint64_t value)
{
    std::vector<CharacterType> buffer(lengthOfIntegerAsString(value), static_cast<CharacterType>('?'));
    writeIntegerToBuffer(value, std::span<CharacterType>(buffer));
    return std::string(buffer.begin(), buffer.end());
}

TEST(IntegerToString, UnsignedLengthAndTextAtEveryBoundary)
{
    for (auto& testCase : unsignedCases) {
        // Adds the failing number to the message, since the loop runs all cases through the same
        // lines.
        SCOPED_TRACE(testCase.text);
        EXPECT_EQ(lengthOfIntegerAsString(testCase.value), std::strlen(testCase.text));
        EXPECT_EQ(written<Latin1Character>(testCase.value), testCase.text);
        EXPECT_EQ(written<char16_t>(testCase.value), testCase.text);
    }
}

TEST(IntegerToString, RoutinesReturnTheCountTheyWrite)
{
    // Twenty characters hold the longest unsigned 64-bit value, 18446744073709551615.
    Latin1Character buffer[20];
    // The inputs step through 5, 8, 9 and 10 digits. The returned count matters because the buffer
    // is longer than the number and does not show where the text ends.
    EXPECT_EQ(writeUInt32AtLeast10000ToBuffer(10000u, std::span<Latin1Character>(buffer)), 5u);
    EXPECT_EQ(writeUInt32AtLeast10000ToBuffer(99999999u, std::span<Latin1Character>(buffer)), 8u);
    EXPECT_EQ(writeUInt32AtLeast10000ToBuffer(100000000u, std::span<Latin1Character>(buffer)), 9u);
    EXPECT_EQ(std::string(buffer, buffer + 9), "100000000");
    EXPECT_EQ(writeUInt32AtLeast10000ToBuffer(4294967295u, std::span<Latin1Character>(buffer)), 10u);
    // This is 2^32, the smallest value that no longer fits 32 bits, and it has 10 digits.
    EXPECT_EQ(writeUInt64AboveUInt32MaxToBuffer(4294967296ull, std::span<Latin1Character>(buffer)), 10u);
    EXPECT_EQ(std::string(buffer, buffer + 10), "4294967296");
    EXPECT_EQ(writeUInt64AboveUInt32MaxToBuffer(1000000000000ull, std::span<Latin1Character>(buffer)), 13u);
    EXPECT_EQ(writeUInt64AboveUInt32MaxToBuffer(18446744073709551615ull, std::span<Latin1Character>(buffer)), 20u);
}

struct SignedCase {
    int64_t value;
    const char* text;
};

// The minimum of a signed type has no positive counterpart in that type: 9223372036854775808
// exceeds the 64-bit maximum by one. Its magnitude therefore has to be handled as unsigned.
TEST(IntegerToString, SignedValuesWriteTheirMagnitude)
{
    const SignedCase cases[] = {
        { 0, "0" }, { -1, "-1" }, { -9, "-9" }, { -10, "-10" }, { -9999, "-9999" }, { -10000, "-10000" },
        { 2147483647, "2147483647" }, { -2147483647 - 1, "-2147483648" }, { -4294967296ll, "-4294967296" },
        { std::numeric_limits<int64_t>::max(), "9223372036854775807" },
        { std::numeric_limits<int64_t>::min(), "-9223372036854775808" },
    };
    for (auto& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        // The length includes the minus sign, so -9999 needs 5 characters and -10000 needs 6.
        EXPECT_EQ(lengthOfSignedIntegerAsString(testCase.value), std::strlen(testCase.text));
        // int64_t is a different type from long long on some platforms, so the cast fixes which
        // one is passed.
        EXPECT_EQ(String::number(static_cast<long long>(testCase.value)), String::fromLatin1(testCase.text));
    }
    EXPECT_EQ(makeString(std::numeric_limits<int>::min()), "-2147483648"_s);
    // Ten digits and the sign.
    EXPECT_EQ(makeString(std::numeric_limits<int>::min()).length(), 11u);
}

TEST(IntegerToString, AdaptersOfEveryIntegerKind)
{
    EXPECT_EQ(makeString(static_cast<unsigned char>(0)), "0"_s);
    EXPECT_EQ(makeString(static_cast<unsigned char>(7)), "7"_s);
    EXPECT_EQ(makeString(static_cast<unsigned char>(100)), "100"_s);
    // A number, never the character U+00FF.
    EXPECT_EQ(makeString(static_cast<unsigned char>(255)), "255"_s);
    EXPECT_EQ(makeString(4294967295u), "4294967295"_s);
    EXPECT_EQ(makeString(18446744073709551615ul), "18446744073709551615"_s);
    // Written as a subtraction because 9223372036854775808 does not fit long long, and the minus
    // sign is applied after the literal is read.
    EXPECT_EQ(makeString(-9223372036854775807ll - 1), "-9223372036854775808"_s);
    EXPECT_EQ(String::number(1023u), "1023"_s);
    EXPECT_EQ(String::number(-5), "-5"_s);
    EXPECT_EQ(String::number(static_cast<size_t>(64)), "64"_s);
}

TEST(IntegerToStringDeathTest, ShortDestinationStops)
{
    Latin1Character buffer[4];
    // Five digits into four places: the leading 1 takes one place and leaves three for the group
    // 2345, which needs four.
    EXPECT_DEATH(writeIntegerToBuffer(12345, std::span<Latin1Character>(buffer, 4)), "orrin/text/IntegerToString\\.h:[0-9]+: .*::write4DigitTail\\(.*: room - lead >= 4");
    EXPECT_DEATH(writeIntegerToBuffer(123, std::span<Latin1Character>(buffer, 2)), "orrin/text/IntegerToString\\.h:[0-9]+: .*::writeDigitGroup\\(.*: room >= digitCount");
    // The sign takes the single place and leaves none for the digit. With no place at all, as in
    // the next check, the sign itself is refused.
    EXPECT_DEATH(writeSignedIntegerToBuffer(-1, std::span<Latin1Character>(buffer, 1)), "orrin/text/IntegerToString\\.h:[0-9]+: .*::writeDigitGroup\\(.*: room >= digitCount");
    EXPECT_DEATH(writeSignedIntegerToBuffer(-1, std::span<Latin1Character>(buffer, 0)), "orrin/text/IntegerToString\\.h:[0-9]+: .*::writeSignedIntegerToBuffer\\(.*: destination\\.size\\(\\) >= 1");
    char16_t wide[10];
    // Ten digits split into 42 and 94967296. In nine places the first two leave seven, one short
    // of the eight-digit tail.
    EXPECT_DEATH(writeUInt64AboveUInt32MaxToBuffer(4294967296ull, std::span<char16_t>(wide, 9)), "orrin/text/IntegerToString\\.h:[0-9]+: .*::write8DigitTail\\(.*: room - lead >= 8");
}

} // namespace
