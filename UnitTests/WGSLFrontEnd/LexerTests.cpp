/*
 * Checks the tokens, spans and payloads that WGSL::Lexer produces, for 8-bit and 16-bit text. Rows
 * from lexerCases() run through lex8() and, widened byte by byte, through lex16(); rows from
 * wideCases() hold UTF-16 text and run through lex16() alone. Both tables end in expectTokens(),
 * which compares token by token. The single tests cover what a table cannot express: who owns
 * identifier text, how references are counted, how much room a token list reserves, how the cursor
 * moves, and how random input ends.
 */
#include "LexerTestSupport.h"

#include "orrin/text/String.h"

#include <variant>

namespace WGSLFrontEndTests {
namespace {

using WGSL::SourceSpan;
using WGSL::Token;
using WGSL::TokenType;
using T = TokenType;

// A span reads line, offset in the line, offset in the text, length. Lines count from 1 and
// offsets from 0, in code units: the b of "a\r\nb" is { 2, 0, 3, 1 }. Integer payloads are written
// int64_t(...) so that they select the integer alternative exactly.
struct Expected {
    TokenType type;
    SourceSpan span;
    // Identifier text, integer or float payload, or nothing to check.
    std::variant<std::monostate, std::string, int64_t, double> value { };
};

struct LexerCase {
    // Becomes part of the test's name, so it must be unique in its table and hold only letters,
    // digits and underscores.
    const char* name;
    // A view made from a bare literal stops at the first NUL, so rows that contain one pass their
    // length explicitly.
    std::string_view text;
    std::vector<Expected> tokens;
};

// The width is only a label that tells in a failure message which lexer ran.
void expectTokens(const std::vector<Token>& actual, const std::vector<Expected>& expected, const char* width)
{
    // Must come before the loop: a mismatch returns here, so actual[i] below never reads past the
    // end.
    ASSERT_EQ(actual.size(), expected.size()) << width;
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(testing::Message() << width << " token " << i);
        EXPECT_EQ(actual[i].type, expected[i].type) << WGSL::tokenTypeText(expected[i].type).characters();
        const SourceSpan& span = actual[i].span;
        const SourceSpan& want = expected[i].span;
        EXPECT_EQ(span.line, want.line);
        EXPECT_EQ(span.lineOffset, want.lineOffset);
        EXPECT_EQ(span.offset, want.offset);
        EXPECT_EQ(span.length, want.length);
        // get_if gives null unless the row holds that alternative, so at most one branch runs and
        // a row without a value checks type and span alone.
        if (auto* text = std::get_if<std::string>(&expected[i].value)) {
            // A token of another type ends the check here, before its ident is read.
            ASSERT_EQ(actual[i].type, TokenType::Identifier);
            EXPECT_EQ(identifierText(actual[i]), *text);
        } else if (auto* integer = std::get_if<int64_t>(&expected[i].value)) {
            EXPECT_EQ(actual[i].integerValue, *integer);
        } else if (auto* number = std::get_if<double>(&expected[i].value)) {
            // Exact comparison works because the expected values, such as 1.5 and 0.5, have exact
            // binary forms.
            EXPECT_EQ(actual[i].floatValue, *number);
        }
    }
}

// A list ends in EOF or in Invalid, never both. Invalid has length 0 where a character can start
// no token, as for "$", but covers what was consumed when a token went wrong: "1e+;" gives length
// 3. Punctuators that may be split are followed by placeholders with the same span: ">>=" gives
// GtGtEq and two of them, while "<<=" gives LtLtEq alone.
const std::vector<LexerCase>& lexerCases()
{
    static const std::vector<LexerCase> cases = {
        { "Empty", "", { { T::EOF, { 1, 0, 0, 0 } } } },
        { "OnlyBlanks", " \t\n\v\f\r ", { { T::EOF, { 2, 4, 7, 0 } } } },
        { "CarriageReturnLineFeed", "a\r\nb", { { T::Identifier, { 1, 0, 0, 1 }, "a" }, { T::Identifier, { 2, 0, 3, 1 }, "b" }, { T::EOF, { 2, 1, 4, 0 } } } },
        { "CarriageReturnAlone", "a\rb", { { T::Identifier, { 1, 0, 0, 1 }, "a" }, { T::Identifier, { 1, 2, 2, 1 }, "b" }, { T::EOF, { 1, 3, 3, 0 } } } },
        { "NextLineIsBlank", "a\x85" "b", { { T::Identifier, { 1, 0, 0, 1 }, "a" }, { T::Identifier, { 1, 2, 2, 1 }, "b" }, { T::EOF, { 1, 3, 3, 0 } } } },
        { "LineCommentAtEnd", "x // note", { { T::Identifier, { 1, 0, 0, 1 }, "x" }, { T::EOF, { 1, 9, 9, 0 } } } },
        { "LineCommentEndsAtCarriageReturn", "// a\rb", { { T::Identifier, { 1, 5, 5, 1 }, "b" }, { T::EOF, { 1, 6, 6, 0 } } } },
        { "NestedBlockComment", "/* a /* b */ c */ x", { { T::Identifier, { 1, 18, 18, 1 }, "x" }, { T::EOF, { 1, 19, 19, 0 } } } },
        { "BlockCommentCountsLines", "/*\n\n*/y", { { T::Identifier, { 3, 2, 6, 1 }, "y" }, { T::EOF, { 3, 3, 7, 0 } } } },
        // An unfinishable comment is one Invalid token from the comment's start to where skipping stopped.
        { "UnterminatedNestedBlockComment", "a /* a /* b */", { { T::Identifier, { 1, 0, 0, 1 }, "a" }, { T::Invalid, { 1, 2, 2, 12 } } } },
        { "UnterminatedBlockComment", "/*", { { T::Invalid, { 1, 0, 0, 2 } } } },
        { "NulInLineComment", std::string_view("x //a\0b", 7), { { T::Identifier, { 1, 0, 0, 1 }, "x" }, { T::Invalid, { 1, 2, 2, 3 } } } },
        { "NulInBlockComment", std::string_view("/*\0*/", 5), { { T::Invalid, { 1, 0, 0, 3 } } } },
        { "NulOutsideComment", std::string_view("a\0", 2), { { T::Identifier, { 1, 0, 0, 1 }, "a" }, { T::Invalid, { 1, 1, 1, 0 } } } },
        { "SlashAtEnd", "a/", { { T::Identifier, { 1, 0, 0, 1 }, "a" }, { T::Slash, { 1, 1, 1, 1 } }, { T::EOF, { 1, 2, 2, 0 } } } },
        { "SlashEq", "/=", { { T::SlashEq, { 1, 0, 0, 2 } }, { T::EOF, { 1, 2, 2, 0 } } } },
        { "GtEqPlaceholder", "a >= b", { { T::Identifier, { 1, 0, 0, 1 }, "a" }, { T::GtEq, { 1, 2, 2, 2 } }, { T::Placeholder, { 1, 2, 2, 2 } }, { T::Identifier, { 1, 5, 5, 1 }, "b" }, { T::EOF, { 1, 6, 6, 0 } } } },
        { "GtGtEqTwoPlaceholders", "a >>= b", { { T::Identifier, { 1, 0, 0, 1 }, "a" }, { T::GtGtEq, { 1, 2, 2, 3 } }, { T::Placeholder, { 1, 2, 2, 3 } }, { T::Placeholder, { 1, 2, 2, 3 } }, { T::Identifier, { 1, 6, 6, 1 }, "b" }, { T::EOF, { 1, 7, 7, 0 } } } },
        { "GtGtPlaceholder", ">>", { { T::GtGt, { 1, 0, 0, 2 } }, { T::Placeholder, { 1, 0, 0, 2 } }, { T::EOF, { 1, 2, 2, 0 } } } },
        { "MinusMinusPlaceholder", "--x", { { T::MinusMinus, { 1, 0, 0, 2 } }, { T::Placeholder, { 1, 0, 0, 2 } }, { T::Identifier, { 1, 2, 2, 1 }, "x" }, { T::EOF, { 1, 3, 3, 0 } } } },
        { "LongestPunctuatorAndAndEq", "&&=", { { T::AndAnd, { 1, 0, 0, 2 } }, { T::Equal, { 1, 2, 2, 1 } }, { T::EOF, { 1, 3, 3, 0 } } } },
        { "LongestPunctuatorLtLtLt", "<<<", { { T::LtLt, { 1, 0, 0, 2 } }, { T::Lt, { 1, 2, 2, 1 } }, { T::EOF, { 1, 3, 3, 0 } } } },
        { "LongestPunctuatorArrowGt", "->>", { { T::Arrow, { 1, 0, 0, 2 } }, { T::Gt, { 1, 2, 2, 1 } }, { T::EOF, { 1, 3, 3, 0 } } } },
        { "LtLtEq", "<<=<=", { { T::LtLtEq, { 1, 0, 0, 3 } }, { T::LtEq, { 1, 3, 3, 2 } }, { T::EOF, { 1, 5, 5, 0 } } } },
        { "OrFamily", "| || |=", { { T::Or, { 1, 0, 0, 1 } }, { T::OrOr, { 1, 2, 2, 2 } }, { T::OrEq, { 1, 5, 5, 2 } }, { T::EOF, { 1, 7, 7, 0 } } } },
        { "Underbar", "_", { { T::Underbar, { 1, 0, 0, 1 } }, { T::EOF, { 1, 1, 1, 0 } } } },
        { "DoubleUnderscoreIdentifier", "__x", { { T::Invalid, { 1, 0, 0, 3 } } } },
        { "DoubleUnderscore", "__", { { T::Invalid, { 1, 0, 0, 2 } } } },
        { "UnderscoreIdentifier", "_x", { { T::Identifier, { 1, 0, 0, 2 }, "_x" }, { T::EOF, { 1, 2, 2, 0 } } } },
        { "Keyword", "fn", { { T::KeywordFn, { 1, 0, 0, 2 } }, { T::EOF, { 1, 2, 2, 0 } } } },
        { "KeywordsAreCaseSensitive", "Fn", { { T::Identifier, { 1, 0, 0, 2 }, "Fn" }, { T::EOF, { 1, 2, 2, 0 } } } },
        { "ReservedWord", "typeof", { { T::ReservedWord, { 1, 0, 0, 6 } }, { T::EOF, { 1, 6, 6, 0 } } } },
        { "ReservedWordsOfBothCases", "NULL Self null self wgsl", { { T::ReservedWord, { 1, 0, 0, 4 } }, { T::ReservedWord, { 1, 5, 5, 4 } }, { T::ReservedWord, { 1, 10, 10, 4 } }, { T::ReservedWord, { 1, 15, 15, 4 } }, { T::ReservedWord, { 1, 20, 20, 4 } }, { T::EOF, { 1, 24, 24, 0 } } } },
        { "KeywordPrefixIsIdentifier", "continuingx", { { T::Identifier, { 1, 0, 0, 11 }, "continuingx" }, { T::EOF, { 1, 11, 11, 0 } } } },
        { "SeventeenUnitIdentifier", "demote_to_helperx", { { T::Identifier, { 1, 0, 0, 17 }, "demote_to_helperx" }, { T::EOF, { 1, 17, 17, 0 } } } },
        { "Dollar", "$", { { T::Invalid, { 1, 0, 0, 0 } } } },
        { "DollarAfterToken", "a $", { { T::Identifier, { 1, 0, 0, 1 }, "a" }, { T::Invalid, { 1, 2, 2, 0 } } } },
        { "Quote", "\"", { { T::Invalid, { 1, 0, 0, 0 } } } },
        { "NumberThenIdentifier", "123abc", { { T::IntegerLiteral, { 1, 0, 0, 3 }, int64_t(123) }, { T::Identifier, { 1, 3, 3, 3 }, "abc" }, { T::EOF, { 1, 6, 6, 0 } } } },
        { "FloatThenSuffixIdentifier", "1.5i", { { T::AbstractFloatLiteral, { 1, 0, 0, 3 }, 1.5 }, { T::Identifier, { 1, 3, 3, 1 }, "i" }, { T::EOF, { 1, 4, 4, 0 } } } },
        { "HexThenH", "0x1h", { { T::IntegerLiteral, { 1, 0, 0, 3 }, int64_t(1) }, { T::Identifier, { 1, 3, 3, 1 }, "h" }, { T::EOF, { 1, 4, 4, 0 } } } },
        { "MinusIsNotPartOfNumber", "-0.5", { { T::Minus, { 1, 0, 0, 1 } }, { T::AbstractFloatLiteral, { 1, 1, 1, 3 }, 0.5 }, { T::EOF, { 1, 4, 4, 0 } } } },
        { "PeriodThenIdentifier", "a.b", { { T::Identifier, { 1, 0, 0, 1 }, "a" }, { T::Period, { 1, 1, 1, 1 } }, { T::Identifier, { 1, 2, 2, 1 }, "b" }, { T::EOF, { 1, 3, 3, 0 } } } },
        { "SuffixIncludedInSpan", "4294967295u", { { T::IntegerLiteralUnsigned, { 1, 0, 0, 11 }, int64_t(4294967295) }, { T::EOF, { 1, 11, 11, 0 } } } },
        { "InvalidNumberCoversConsumed", "1e+;", { { T::Invalid, { 1, 0, 0, 3 } } } },
        { "InvalidLeadingZero", "0123", { { T::Invalid, { 1, 0, 0, 4 } } } },
        { "Template", "vec4<f32>", { { T::Identifier, { 1, 0, 0, 4 }, "vec4" }, { T::Lt, { 1, 4, 4, 1 } }, { T::Identifier, { 1, 5, 5, 3 }, "f32" }, { T::Gt, { 1, 8, 8, 1 } }, { T::EOF, { 1, 9, 9, 0 } } } },
        { "Attribute", "@group(0)\n  fn", { { T::Attribute, { 1, 0, 0, 1 } }, { T::Identifier, { 1, 1, 1, 5 }, "group" }, { T::ParenLeft, { 1, 6, 6, 1 } }, { T::IntegerLiteral, { 1, 7, 7, 1 }, int64_t(0) }, { T::ParenRight, { 1, 8, 8, 1 } }, { T::KeywordFn, { 2, 2, 12, 2 } }, { T::EOF, { 2, 4, 14, 0 } } } },
        // Latin-1 letters are identifier characters; the multiplication sign is not.
        { "Latin1Letters", "\xE9t\xE9 \xB5x", { { T::Identifier, { 1, 0, 0, 3 } }, { T::Identifier, { 1, 4, 4, 2 } }, { T::EOF, { 1, 6, 6, 0 } } } },
        { "Latin1NonLetter", "a\xD7" "b", { { T::Identifier, { 1, 0, 0, 1 }, "a" }, { T::Invalid, { 1, 1, 1, 0 } } } },
        { "Latin1MiddleDotContinues", "a\xB7" "b", { { T::Identifier, { 1, 0, 0, 3 } }, { T::EOF, { 1, 3, 3, 0 } } } },
    };
    return cases;
}

// Both tests below share this fixture, so one instantiation runs each row at both widths.
class LexerTableTest : public testing::TestWithParam<LexerCase> { };

TEST_P(LexerTableTest, EightBit)
{
    expectTokens(lex8(GetParam().text), GetParam().tokens, "8-bit");
}

TEST_P(LexerTableTest, SixteenBit)
{
    // Widening maps one byte to one unit, so the same expected spans serve both widths. The
    // widened string is a temporary that identifiers point into; it lasts until expectTokens()
    // returns. Keeping the tokens in a variable would need a named string that outlives them.
    expectTokens(lex16(widen(GetParam().text)), GetParam().tokens, "16-bit");
}

INSTANTIATE_TEST_SUITE_P(Cases, LexerTableTest, testing::ValuesIn(lexerCases()),
    [](const testing::TestParamInfo<LexerCase>& info) { return std::string(info.param.name); });

// Blanks, identifier characters and surrogate pairs that only 16-bit text can hold.
struct WideCase {
    const char* name;
    std::u16string_view text;
    // These rows give no identifier text, because identifierText() cuts each unit to a char:
    // U+03B1 would become 0xB1. Type and span are what they check.
    std::vector<Expected> tokens;
};

// Kept apart from LexerTableTest because these texts have no 8-bit run.
class WideLexerTest : public testing::TestWithParam<WideCase> { };

TEST_P(WideLexerTest, SixteenBit)
{
    expectTokens(lex16(GetParam().text), GetParam().tokens, "16-bit");
}

const std::vector<WideCase>& wideCases()
{
    static const std::vector<WideCase> cases = {
        { "LineSeparatorDoesNotStartLine", u"a\u2028b", { { T::Identifier, { 1, 0, 0, 1 } }, { T::Identifier, { 1, 2, 2, 1 } }, { T::EOF, { 1, 3, 3, 0 } } } },
        { "DirectionMarksAreBlanks", u"\u200Ea\u200F\u2029", { { T::Identifier, { 1, 1, 1, 1 } }, { T::EOF, { 1, 4, 4, 0 } } } },
        { "LineCommentEndsAtParagraphSeparator", u"// x\u2029y", { { T::Identifier, { 1, 5, 5, 1 } }, { T::EOF, { 1, 6, 6, 0 } } } },
        { "GreekIdentifier", u"\u03B1\u03B2 \u0394", { { T::Identifier, { 1, 0, 0, 2 } }, { T::Identifier, { 1, 3, 3, 1 } }, { T::EOF, { 1, 4, 4, 0 } } } },
        // U+10400 DESERET CAPITAL LONG I: a supplementary-plane letter counts two units.
        { "SurrogatePairStart", u"\U00010400x =", { { T::Identifier, { 1, 0, 0, 3 } }, { T::Equal, { 1, 4, 4, 1 } }, { T::EOF, { 1, 5, 5, 0 } } } },
        { "SurrogatePairContinue", u"a\U00010400", { { T::Identifier, { 1, 0, 0, 3 } }, { T::EOF, { 1, 3, 3, 0 } } } },
        { "UnpairedLeadSurrogate", u"a\xD801", { { T::Identifier, { 1, 0, 0, 1 } }, { T::Invalid, { 1, 1, 1, 0 } } } },
        { "UnpairedTrailSurrogate", u"\xDC00" u"a", { { T::Invalid, { 1, 0, 0, 0 } } } },
        { "ReversedSurrogates", u"\xDC00\xD801", { { T::Invalid, { 1, 0, 0, 0 } } } },
        // U+0300 COMBINING GRAVE ACCENT continues an identifier but cannot start one.
        { "CombiningMarkContinues", u"a\u0300", { { T::Identifier, { 1, 0, 0, 2 } }, { T::EOF, { 1, 2, 2, 0 } } } },
        { "CombiningMarkCannotStart", u"\u0300", { { T::Invalid, { 1, 0, 0, 0 } } } },
        { "WideUnitAfterKeywordSpelling", u"fn\u00E9", { { T::Identifier, { 1, 0, 0, 3 } }, { T::EOF, { 1, 3, 3, 0 } } } },
        { "WideCharacterInComment", u"/* \U00010400 */1", { { T::IntegerLiteral, { 1, 8, 8, 1 }, int64_t(1) }, { T::EOF, { 1, 9, 9, 0 } } } },
    };
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, WideLexerTest, testing::ValuesIn(wideCases()),
    [](const testing::TestParamInfo<WideCase>& info) { return std::string(info.param.name); });

// Comparing addresses proves that no characters were copied. It follows that the source text must
// outlive every token whose identifier is read.
TEST(LexerTest, IdentifiersBorrowTheSourceText)
{
    std::string text = "alpha beta";
    auto tokens = lex8(text);
    ASSERT_EQ(tokens[0].type, TokenType::Identifier);
    EXPECT_TRUE(tokens[0].ident.is8Bit());
    EXPECT_EQ(static_cast<const void*>(tokens[0].ident.characters8()), static_cast<const void*>(text.data()));
    // "beta" starts after the five letters of "alpha" and one blank, at offset 6.
    EXPECT_EQ(static_cast<const void*>(tokens[1].ident.characters8()), static_cast<const void*>(text.data() + 6));

    std::u16string wide = u"gamma";
    auto wideTokens = lex16(wide);
    ASSERT_EQ(wideTokens[0].type, TokenType::Identifier);
    // The width follows the source, not the characters: these letters would all fit in 8 bits.
    EXPECT_FALSE(wideTokens[0].ident.is8Bit());
    EXPECT_EQ(static_cast<const void*>(wideTokens[0].ident.characters16()), static_cast<const void*>(wide.data()));
}

// Repeated names share one body; every token still owns exactly one reference to it, so the
// counts must come out right after lexing, with or without the lexer still alive.
TEST(LexerTest, RepeatedIdentifiersShareCountedBodies)
{
    Orrin::String probe = Orrin::String::fromLatin1("probe");
    // The count for one owner and the growth per further owner are measured rather than assumed to
    // be 1, so the test does not depend on how the body stores its count.
    uint32_t one = probe.impl()->refCount();
    Orrin::String copy = probe;
    // The copy must be alive when this second count is read.
    uint32_t step = probe.impl()->refCount() - one;
    // Turns a raw count into owners. With one = 2 and step = 2, for example, a raw count of 6
    // means (6 - 2) / 2 + 1 = 3 owners.
    auto referencesOf = [&](const Orrin::String& string) { return (string.impl()->refCount() - one) / step + 1; };

    // Gives six tokens: a three times, b, the keyword fn, and EOF.
    std::string text = "a b a fn a";
    std::vector<Token> tokens;
    {
        WGSL::Lexer<Orrin::Latin1Character> lexer(std::span(reinterpret_cast<const Orrin::Latin1Character*>(text.data()), text.size()));
        auto list = lexer.lex();
        // The lexer's word table holds one more reference while it lives.
        EXPECT_EQ(referencesOf(list[0].ident), 3u + 1);
        EXPECT_EQ(referencesOf(list[1].ident), 1u + 1);
        // For a moment a has 3 + 3 + 1 = 7 owners: the list, these copies and the word table.
        // Leaving the block must release four of them.
        tokens.assign(list.begin(), list.end());
    }
    // The vector copy doubled each token's reference; the list and the lexer are gone.
    ASSERT_EQ(tokens.size(), 6u);
    // Equal impl pointers show one shared body, which is stronger than equal text.
    EXPECT_EQ(tokens[0].ident.impl(), tokens[2].ident.impl());
    EXPECT_EQ(tokens[0].ident.impl(), tokens[4].ident.impl());
    EXPECT_EQ(referencesOf(tokens[0].ident), 3u);
    EXPECT_EQ(referencesOf(tokens[1].ident), 1u);
    EXPECT_EQ(identifierText(tokens[4]), "a");
    // Erasing shifts the other tokens down by assignment, so this also checks that overwritten
    // tokens release their references. The remaining a tokens are now at 1 and 3.
    tokens.erase(tokens.begin());
    EXPECT_EQ(referencesOf(tokens[1].ident), 2u);

    // Tokens taken one at a time are counted as they are made.
    WGSL::Lexer<Orrin::Latin1Character> lexer(std::span(reinterpret_cast<const Orrin::Latin1Character*>(text.data()), text.size()));
    Token first = lexer.nextToken();
    lexer.nextToken();
    Token third = lexer.nextToken();
    EXPECT_EQ(first.ident.impl(), third.ident.impl());
    // The owners are first, third and this lexer's word table. The two a tokens left in the vector
    // do not count, as their body came from the earlier lexer.
    EXPECT_EQ(referencesOf(first.ident), 2u + 1);

    // Lexing the rest after single tokens keeps the single tokens' counts.
    auto rest = lexer.lex();
    // After a, b and a were taken singly, fn, a and EOF are left.
    ASSERT_EQ(rest.size(), 3u);
    EXPECT_EQ(rest[1].ident.impl(), first.ident.impl());
    // The a in rest joins first and third, and the word table is the fourth owner.
    EXPECT_EQ(referencesOf(first.ident), 3u + 1);
}

// The three sizes fit a quarter of the text length, held between 32 and 65536: 1 unit gives 32,
// 400 give 100, and 1048576 give 65536 instead of 262144.
TEST(LexerTest, TokenListIsReservedFromTextLength)
{
    std::string small = "a";
    WGSL::Lexer<Orrin::Latin1Character> smallLexer(std::span(reinterpret_cast<const Orrin::Latin1Character*>(small.data()), small.size()));
    EXPECT_EQ(smallLexer.lex().capacity(), 32u);

    // Blanks yield just an EOF token, so the capacity seen is the reserved one and not the result
    // of growth.
    std::string medium(400, ' ');
    WGSL::Lexer<Orrin::Latin1Character> mediumLexer(std::span(reinterpret_cast<const Orrin::Latin1Character*>(medium.data()), medium.size()));
    EXPECT_EQ(mediumLexer.lex().capacity(), 100u);

    std::string large(1 << 20, ' ');
    WGSL::Lexer<Orrin::Latin1Character> largeLexer(std::span(reinterpret_cast<const Orrin::Latin1Character*>(large.data()), large.size()));
    EXPECT_EQ(largeLexer.lex().capacity(), 65536u);
}

TEST(LexerTest, CursorOperations)
{
    std::string text = "ab\ncd";
    WGSL::Lexer<Orrin::Latin1Character> lexer(std::span(reinterpret_cast<const Orrin::Latin1Character*>(text.data()), text.size()));
    // peek(n) looks n units ahead without moving, and gives 0 beyond the last unit.
    EXPECT_EQ(lexer.peek(0), 'a');
    EXPECT_EQ(lexer.peek(4), 'd');
    EXPECT_EQ(lexer.peek(5), 0);
    // Returns the unit the cursor stood on and moves three ahead, past the line feed.
    EXPECT_EQ(lexer.shift(3), 'a');
    lexer.newLine();
    EXPECT_EQ(lexer.peek(), 'c');
    EXPECT_EQ(lexer.currentOffset(), 3u);
    EXPECT_EQ(lexer.currentPosition().line, 2u);
    EXPECT_EQ(lexer.currentPosition().lineOffset, 0u);
    lexer.shift(2);
    EXPECT_TRUE(lexer.isAtEndOfFile());
    // A NUL in the text would read as 0 too, so isAtEndOfFile() is what identifies the end.
    EXPECT_EQ(lexer.peek(), 0);
}

TEST(LexerDeathTest, ShiftingPastTheEndStops)
{
    std::string text = "ab";
    WGSL::Lexer<Orrin::Latin1Character> lexer(std::span(reinterpret_cast<const Orrin::Latin1Character*>(text.data()), text.size()));
    // The call runs in a child process, so the test itself survives. The pattern accepts any line
    // number but needs the file name and the condition as spelled in the assertion.
    EXPECT_DEATH(lexer.shift(3), "WGSL/Lexer\\.cpp:[0-9]+: .*::shift\\(.*: count <= remaining\\(\\)");
}

// Every byte sequence must come out as tokens ending in EOF or Invalid, never a crash.
TEST(LexerTest, ArbitraryBytesNeverCrash)
{
    // A fixed seed repeats the same inputs on every run. It must not be zero, since shifts and
    // xors would then yield zero forever.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    // Mixes characters that start or continue numbers, comments and punctuators, so that short
    // texts often form near-valid tokens.
    const char alphabet[] = "0123456789.xXeEpP+-fhiu_aZ/*\n \t<>=!&|^%@()[]{}~,;:$\"\x85\xE9\xD7";
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        size_t length = next() % 24;
        for (size_t i = 0; i < length; ++i) {
            // One draw serves twice: the low bit chooses between the alphabet and a raw byte, and
            // higher bits choose which. The - 1 leaves out the literal's closing NUL.
            uint64_t pick = next();
            text.push_back(pick & 1 ? alphabet[(pick >> 1) % (sizeof(alphabet) - 1)] : static_cast<char>(pick >> 8));
        }
        auto tokens = lex8(text);
        // Stops the test before back() is called on an empty list.
        ASSERT_FALSE(tokens.empty());
        EXPECT_TRUE(tokens.back().type == TokenType::EOF || tokens.back().type == TokenType::Invalid);
        // No span may reach beyond the text, not even that of a final Invalid token.
        for (auto& token : tokens)
            EXPECT_LE(token.span.offset + token.span.length, text.size());

        std::u16string wide;
        // About half the units are surrogates from 0xD800 to 0xDFFF, mostly unpaired or in the
        // wrong order. The mask undoes sign extension where char is signed: without it the byte
        // 0xE9 would become 0xFFE9.
        for (size_t i = 0; i < length; ++i)
            wide.push_back(static_cast<char16_t>(next() & 1 ? 0xD800 + (next() % 0x800) : text[i] & 0xFF));
        auto wideTokens = lex16(wide);
        ASSERT_FALSE(wideTokens.empty());
        EXPECT_TRUE(wideTokens.back().type == TokenType::EOF || wideTokens.back().type == TokenType::Invalid);
    }
}

} // namespace
} // namespace WGSLFrontEndTests
