/*
 * Feeds number texts to the lexer and checks the type, the value and the length of the token that
 * comes out. Most of the work is done by a table whose rows go through lex8 and, once widened,
 * through lex16, with the same check for both token lists. Three further tests use lex8 alone for
 * what the table cannot show: integer payloads compared without rounding, a literal of several
 * hundred digits, and a literal with more text directly behind it.
 */
#include "LexerTestSupport.h"

#include <cmath>
#include <limits>

namespace WGSLFrontEndTests {
namespace {

using WGSL::TokenType;
using T = TokenType;

// The text also serves as the trace label of its row. The value is read for literal types only, so
// the 0 in the Invalid rows and in the row for "." is never compared.
struct NumberCase {
    const char* text;
    TokenType type;
    double value; // compared exactly; integer cases compare the integer payload
};

// Each text must lex to exactly one token of the given type (then EOF, unless Invalid).
const NumberCase numberCases[] = {
    { "1", T::IntegerLiteral, 1 },
    { "0", T::IntegerLiteral, 0 },
    { "142", T::IntegerLiteral, 142 },
    { "0123", T::Invalid, 0 },
    { "00", T::Invalid, 0 },
    { "0u", T::IntegerLiteralUnsigned, 0 },
    { "0i", T::IntegerLiteralSigned, 0 },
    { "142f", T::FloatLiteral, 142 },
    { "42f", T::FloatLiteral, 42 },
    { "0f", T::FloatLiteral, 0 },
    { "0h", T::HalfLiteral, 0 },
    { "042f", T::Invalid, 0 },
    { "042e0f", T::FloatLiteral, 42 },
    { "42e0f", T::FloatLiteral, 42 },
    { "0123.f", T::FloatLiteral, 123 },
    { "1.1", T::AbstractFloatLiteral, 1.1 },
    { "0.4", T::AbstractFloatLiteral, 0.4 },
    { "0123.456", T::AbstractFloatLiteral, 123.456 },
    { "0123.", T::AbstractFloatLiteral, 123 },
    { ".456", T::AbstractFloatLiteral, 0.456 },
    { ".", T::Period, 0 },
    { ".456f", T::FloatLiteral, 0.4560000002384186 },
    { "42e-3", T::AbstractFloatLiteral, 0.042 },
    { "42E+3", T::AbstractFloatLiteral, 42000 },
    { "42e-3f", T::FloatLiteral, 0.041999999433755875 },
    { "34028235000000000000000000000000000000f", T::FloatLiteral, 3.4028234663852886e37 },
    { "340282346638528859811704183484516925440f", T::FloatLiteral, 3.4028234663852886e38 },
    // Above the largest float though it would round to it: the range test sees the unrounded value.
    { "3.4028235e38f", T::Invalid, 0 },
    { "3.5e38f", T::Invalid, 0 },
    { "2147483647i", T::IntegerLiteralSigned, 2147483647 },
    { "2147483648i", T::Invalid, 0 },
    { "4294967295u", T::IntegerLiteralUnsigned, 4294967295.0 },
    { "4294967296u", T::Invalid, 0 },
    { "9223372036854775807", T::IntegerLiteral, 9223372036854775807.0 },
    { "9223372036854775808", T::Invalid, 0 },
    { "65504h", T::HalfLiteral, 65504 },
    { "65505h", T::Invalid, 0 },
    { "1e309", T::Invalid, 0 },
    { "1e308", T::AbstractFloatLiteral, 1e308 },
    { "1e-400", T::AbstractFloatLiteral, 0 },
    // Halfway between 1 and the next binary16 value: ties to the even neighbour.
    { "1.00048828125h", T::HalfLiteral, 1 },
    { "1.00146484375h", T::HalfLiteral, 1.001953125 },
    // One rounding straight from the double: through float first this would round up to 1.0009765625.
    { "1.0004882812500002h", T::HalfLiteral, 1.0009765625 },
    { "0.1h", T::HalfLiteral, 0.0999755859375 },
    { "5.9604644775390625e-8h", T::HalfLiteral, 5.9604644775390625e-8 },
    { "2e-8h", T::HalfLiteral, 0 },
    { "1e", T::Invalid, 0 },
    { "1e+", T::Invalid, 0 },
    { "1ef", T::Invalid, 0 },
    { "0x", T::Invalid, 0 },
    { "0x.", T::Invalid, 0 },
    { "0x1F", T::IntegerLiteral, 31 },
    { "0x1f", T::IntegerLiteral, 31 },
    { "0XaBc", T::IntegerLiteral, 0xABC },
    { "0xFFFFFFFFu", T::IntegerLiteralUnsigned, 4294967295.0 },
    { "0x100000000u", T::Invalid, 0 },
    { "0x7FFFFFFFFFFFFFFF", T::IntegerLiteral, 9223372036854775807.0 },
    { "0x8000000000000000", T::Invalid, 0 },
    { "0x1p4", T::AbstractFloatLiteral, 16 },
    { "0x1p1", T::AbstractFloatLiteral, 2 },
    { "0x1.8p1", T::AbstractFloatLiteral, 3 },
    { "0x.8", T::AbstractFloatLiteral, 0.5 },
    { "0x1.", T::AbstractFloatLiteral, 1 },
    { "0x1p4f", T::FloatLiteral, 16 },
    { "0x1p-2h", T::HalfLiteral, 0.25 },
    { "0X1P+4", T::AbstractFloatLiteral, 16 },
    { "0x1p", T::Invalid, 0 },
    { "0x1p+", T::Invalid, 0 },
    { "0x1p99999", T::Invalid, 0 },
    { "0x1p128f", T::Invalid, 0 },
};

TEST(NumberLiteralTest, TableInBothWidths)
{
    for (const auto& testCase : numberCases) {
        SCOPED_TRACE(testCase.text);
        // A failed ASSERT returns from this lambda alone, so a row that fails in 8-bit form is
        // still tried in 16-bit form and the later rows still run.
        auto check = [&](const std::vector<WGSL::Token>& tokens) {
            ASSERT_FALSE(tokens.empty());
            const auto& token = tokens[0];
            EXPECT_EQ(token.type, testCase.type) << WGSL::tokenTypeText(token.type).characters();
            // An invalid token ends the list: no EOF follows it, and there is no payload to
            // compare.
            if (testCase.type == T::Invalid) {
                EXPECT_EQ(tokens.size(), 1u);
                return;
            }
            // One token and the EOF prove that the text was not split. If "0123.f" were read as a
            // number and a separate identifier, there would be three.
            ASSERT_EQ(tokens.size(), 2u);
            EXPECT_EQ(tokens[1].type, T::EOF);
            // The length counts characters, not bytes, so the same number holds for both widths.
            EXPECT_EQ(token.span.length, std::strlen(testCase.text));
            // Chosen by the type the lexer gave, so the payload read is the one that belongs to
            // the token; a type other than the expected one has been reported above.
            switch (token.type) {
            case T::IntegerLiteral:
            case T::IntegerLiteralSigned:
            case T::IntegerLiteralUnsigned:
                // The cast rounds large values: 9223372036854775807 becomes 9223372036854775808.0
                // on both sides, so a payload a few units off would still match here.
                // IntegerValuesAreExact closes that gap.
                EXPECT_EQ(static_cast<double>(token.integerValue), testCase.value);
                break;
            case T::AbstractFloatLiteral:
            case T::FloatLiteral:
            case T::HalfLiteral:
                // The payload is already rounded to the type of the literal, which is why ".456f"
                // expects 0.4560000002384186 while ".456" expects 0.456.
                EXPECT_EQ(token.floatValue, testCase.value);
                break;
            default:
                break;
            }
        };
        check(lex8(testCase.text));
        check(lex16(widen(testCase.text)));
    }
}

TEST(NumberLiteralTest, IntegerValuesAreExact)
{
    auto tokens = lex8("9223372036854775807 0x7FFFFFFFFFFFFFFF 4294967295u");
    // Three literals and the EOF; the spaces leave no tokens.
    ASSERT_EQ(tokens.size(), 4u);
    EXPECT_EQ(tokens[0].integerValue, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(tokens[1].integerValue, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(tokens[2].integerValue, 4294967295);
}

TEST(NumberLiteralTest, LongHexFloatUsesTheHeapBuffer)
{
    // The text has 407 characters. Its last fraction digit stands at place 401 and is worth 16 to
    // the power of -401, far below the precision of a double next to 1, so the result is exactly
    // 1.0.
    std::string text = "0x1." + std::string(400, '0') + "1p0";
    auto tokens = lex8(text);
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].type, T::AbstractFloatLiteral);
    EXPECT_EQ(tokens[0].floatValue, 1.0);
    // Shows that the long run of zeros and the exponent were consumed, which the value alone would
    // not reveal.
    EXPECT_EQ(tokens[0].span.length, text.size());
}

TEST(NumberLiteralTest, DecimalConversionStopsAtTheLiteral)
{
    // The decimal reader is handed the rest of the text; it must stop at the literal's end.
    auto tokens = lex8("1.5e3f+2");
    // The tokens are "1.5e3f", "+", "2" and the EOF. The suffix ends the first literal, so the
    // sign behind it becomes an operator and not a part of the number.
    ASSERT_EQ(tokens.size(), 4u);
    EXPECT_EQ(tokens[0].type, T::FloatLiteral);
    EXPECT_EQ(tokens[0].floatValue, 1500);
    EXPECT_EQ(tokens[1].type, T::Plus);
    EXPECT_EQ(tokens[2].type, T::IntegerLiteral);
}

} // namespace
} // namespace WGSLFrontEndTests
