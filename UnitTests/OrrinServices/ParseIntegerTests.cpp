/*
 * Runs one parameterized body over tables of texts, bases and policies, giving the parser the same
 * characters first as 8-bit and then as 16-bit text. Both widths must produce the expected value,
 * so a difference between the two paths fails even when one of them is right. A plain test at the
 * end covers what a table row cannot hold: a span with null data and characters above 0xFF.
 */
#include "orrin/ParseInteger.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using Orrin::parseInteger;
using Orrin::ParseIntegerWhitespacePolicy;
using Orrin::TrailingJunkPolicy;

constexpr int64_t maximum = std::numeric_limits<int64_t>::max();
constexpr int64_t minimum = std::numeric_limits<int64_t>::min();

struct ParseCase {
    std::string text;
    uint8_t base;
    TrailingJunkPolicy junk;
    ParseIntegerWhitespacePolicy whitespace;
    // An empty optional means the parser must reject the text, which keeps rejection distinct from
    // a parsed 0.
    std::optional<int64_t> expected;
};

constexpr auto noJunk = TrailingJunkPolicy::Disallow;
constexpr auto junk = TrailingJunkPolicy::Allow;
constexpr auto space = ParseIntegerWhitespacePolicy::Allow;
constexpr auto noSpace = ParseIntegerWhitespacePolicy::Disallow;

class ParseInteger : public testing::TestWithParam<ParseCase> { };

TEST_P(ParseInteger, EightAndSixteenBitTextAgree)
{
    auto parameters = GetParam();
    auto narrow = parseInteger<int64_t>(std::span<const char>(parameters.text.data(), parameters.text.size()),
        parameters.base, parameters.junk, parameters.whitespace);
    EXPECT_EQ(narrow, parameters.expected) << '"' << parameters.text << '"';

    std::u16string wide;
    // Going through unsigned char keeps the byte 0xA0 as U+00A0. Where char is signed, a direct
    // cast would give 0xFFA0, and the two widths would be testing different characters.
    for (char c : parameters.text)
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    auto wideResult = parseInteger<int64_t>(std::span<const char16_t>(wide.data(), wide.size()),
        parameters.base, parameters.junk, parameters.whitespace);
    EXPECT_EQ(wideResult, parameters.expected) << '"' << parameters.text << '"';
}

// The negative range reaches one further than the positive: 9223372036854775808 is rejected, but
// with a minus sign it is the minimum. Overflow is not junk, so twenty nines followed by x fail
// even where junk is allowed. The literal "\xA0" "7" is split because a hex escape would otherwise
// swallow the 7.
INSTANTIATE_TEST_SUITE_P(Decimal, ParseInteger, testing::Values(
    ParseCase { "", 10, noJunk, space, std::nullopt },
    ParseCase { "   ", 10, noJunk, space, std::nullopt },
    ParseCase { "+", 10, noJunk, space, std::nullopt },
    ParseCase { "-", 10, noJunk, space, std::nullopt },
    ParseCase { "- 5", 10, noJunk, space, std::nullopt },
    ParseCase { "+-5", 10, noJunk, space, std::nullopt },
    ParseCase { "+5", 10, noJunk, space, 5 },
    ParseCase { "-0", 10, noJunk, space, 0 },
    ParseCase { "9223372036854775807", 10, noJunk, space, maximum },
    ParseCase { "9223372036854775808", 10, noJunk, space, std::nullopt },
    ParseCase { "-9223372036854775808", 10, noJunk, space, minimum },
    ParseCase { "-9223372036854775809", 10, noJunk, space, std::nullopt },
    ParseCase { "99999999999999999999x", 10, junk, space, std::nullopt },
    ParseCase { " 42 ", 10, noJunk, space, 42 },
    ParseCase { " 42 x", 10, noJunk, space, std::nullopt },
    ParseCase { "42\t\n", 10, noJunk, space, 42 },
    ParseCase { "42\v\f\r", 10, noJunk, space, 42 },
    ParseCase { " 42", 10, noJunk, noSpace, std::nullopt },
    ParseCase { "42 ", 10, noJunk, noSpace, std::nullopt },
    ParseCase { "42", 10, noJunk, noSpace, 42 },
    ParseCase { "12abc", 10, junk, space, 12 },
    ParseCase { "42 x", 10, junk, space, 42 },
    ParseCase { "7\xA0", 10, noJunk, space, std::nullopt },
    ParseCase { "\xA0" "7", 10, noJunk, space, std::nullopt },
    ParseCase { "007", 10, noJunk, noSpace, 7 }));

// No 0x prefix is recognised: parsing stops at the x, which is an error without junk and gives 0
// with it. In the same way "78" in base 8 gives 7, and "102" in base 2 reads "10" and gives 2.
INSTANTIATE_TEST_SUITE_P(OtherBases, ParseInteger, testing::Values(
    ParseCase { "ff", 16, noJunk, space, 255 },
    ParseCase { "FF", 16, noJunk, space, 255 },
    ParseCase { "fF", 16, noJunk, space, 255 },
    ParseCase { "7fffffffffffffff", 16, noJunk, space, maximum },
    ParseCase { "8000000000000000", 16, noJunk, space, std::nullopt },
    ParseCase { "-8000000000000000", 16, noJunk, space, minimum },
    ParseCase { "0x10", 16, noJunk, space, std::nullopt },
    ParseCase { "0x10", 16, junk, space, 0 },
    ParseCase { "g", 16, noJunk, space, std::nullopt },
    ParseCase { "8", 8, noJunk, space, std::nullopt },
    ParseCase { "78", 8, junk, space, 7 },
    ParseCase { "zz", 36, noJunk, space, 35 * 36 + 35 },
    ParseCase { "102", 2, junk, noSpace, 2 }));

TEST(ParseInteger, NullTextAndFullwidthDigits)
{
    // A default span has null data and no length. Allowing junk must not turn a text without
    // digits into 0.
    EXPECT_EQ(parseInteger<int64_t>(std::span<const char>(), 10, junk, space), std::nullopt);
    const char16_t fullwidthOne[] = { 0xFF11 };
    EXPECT_EQ(parseInteger<int64_t>(std::span<const char16_t>(fullwidthOne, 1), 10, junk, space), std::nullopt);
    // A 16-bit character whose low byte is a digit is not a digit.
    const char16_t disguised[] = { 0x0131 };
    // Cut to its low byte, 0x0131 becomes 0x31, the character '1', so narrowing before the digit
    // test would return 1.
    EXPECT_EQ(parseInteger<int64_t>(std::span<const char16_t>(disguised, 1), 10, junk, space), std::nullopt);
}

} // namespace
