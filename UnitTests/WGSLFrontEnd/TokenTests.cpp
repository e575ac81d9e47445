#include "WGSL/Token.h"

#include "orrin/text/StringBuilder.h"

#include <gtest/gtest.h>
#include <string>

namespace WGSLFrontEndTests {
namespace {

using WGSL::Token;
using WGSL::TokenType;

std::string text(TokenType type) { return WGSL::tokenTypeText(type).characters(); }

TEST(TokenTest, DisplayTexts)
{
    struct Row {
        TokenType type;
        const char* text;
    };
    const Row rows[] = {
        { TokenType::Invalid, "Invalid" },
        { TokenType::EOF, "EOF" },
        { TokenType::HalfLiteral, "HalfLiteral" },
        { TokenType::Identifier, "Identifier" },
        { TokenType::ReservedWord, "ReservedWord" },
        { TokenType::KeywordConstAssert, "const_assert" },
        { TokenType::KeywordWhile, "while" },
        { TokenType::Gt, ">" },
        { TokenType::TemplateArgsRight, ">" },
        { TokenType::Lt, "<" },
        { TokenType::TemplateArgsLeft, "<" },
        { TokenType::Placeholder, "<placeholder>" },
        { TokenType::Underbar, "_" },
        { TokenType::Semicolon, ";" },
        { TokenType::XorEq, "^=" },
    };
    for (const auto& row : rows) {
        EXPECT_EQ(text(row.type), row.text);
        EXPECT_TRUE(WGSL::toString(row.type) == Orrin::String::fromLatin1(row.text));
    }
    // Every value has its own text; none is empty.
    for (unsigned value = 0; value < WGSL::numberOfTokenTypes; ++value)
        EXPECT_FALSE(WGSL::tokenTypeText(static_cast<TokenType>(value)).isEmpty()) << value;
}

TEST(TokenDeathTest, TextOfAnOutOfRangeTypeStops)
{
    EXPECT_DEATH(WGSL::tokenTypeText(static_cast<TokenType>(85)), "WGSL/Token\\.cpp:[0-9]+: .*::tokenTypeText\\(.*: index < numberOfTokenTypes");
}

TEST(TokenTest, KeywordTable)
{
    auto lookup = [](std::string_view word) {
        return WGSL::keywordTokenType(std::span(reinterpret_cast<const Orrin::Latin1Character*>(word.data()), word.size()));
    };
    auto lookup16 = [](std::u16string_view word) { return WGSL::keywordTokenType(std::span(word.data(), word.size())); };
    EXPECT_EQ(lookup("_"), TokenType::Underbar);
    EXPECT_EQ(lookup("__"), TokenType::Invalid);
    EXPECT_EQ(lookup("Fn"), TokenType::Invalid);
    EXPECT_EQ(lookup("fn"), TokenType::KeywordFn);
    EXPECT_EQ(lookup("alias"), TokenType::KeywordAlias);
    EXPECT_EQ(lookup("while"), TokenType::KeywordWhile);
    EXPECT_EQ(lookup("continuing"), TokenType::KeywordContinuing);
    EXPECT_EQ(lookup("continu"), TokenType::Invalid);
    EXPECT_EQ(lookup(""), TokenType::Invalid);
    EXPECT_EQ(lookup16(u"const_assert"), TokenType::KeywordConstAssert);
    EXPECT_EQ(lookup16(u"f\u0100"), TokenType::Invalid);
    // Every keyword text finds its own type.
    for (unsigned value = static_cast<unsigned>(TokenType::KeywordAlias); value <= static_cast<unsigned>(TokenType::KeywordWhile); ++value)
        EXPECT_EQ(lookup(text(static_cast<TokenType>(value))), static_cast<TokenType>(value));
}

TEST(TokenTest, ReservedWords)
{
    auto reserved = [](std::string_view word) {
        return WGSL::isReservedWord(std::span(reinterpret_cast<const Orrin::Latin1Character*>(word.data()), word.size()));
    };
    for (const char* word : { "NULL", "Self", "null", "self", "wgsl", "abstract", "yield", "demote_to_helper", "typeof" })
        EXPECT_TRUE(reserved(word)) << word;
    for (const char* word : { "Null", "fn", "yields", "i32", "", "_" })
        EXPECT_FALSE(reserved(word)) << word;
}

TEST(TokenTest, CopyingAnIdentifierSharesTheString)
{
    Orrin::String name = Orrin::String::fromLatin1("position");
    auto* copy = new Token(WGSL::SourceSpan(1, 2, 3, 8), Orrin::String(name));
    Token second(*copy);
    delete copy;
    ASSERT_EQ(second.type, TokenType::Identifier);
    EXPECT_TRUE(second.ident == name);
    EXPECT_EQ(second.ident.impl(), name.impl());

    Token moved(std::move(second));
    EXPECT_TRUE(moved.ident == name);

    Token other(TokenType::IntegerLiteral, WGSL::SourceSpan(), int64_t(7));
    other = moved;
    EXPECT_TRUE(other.ident == name);
    other = Token(TokenType::FloatLiteral, WGSL::SourceSpan(), 2.5);
    EXPECT_EQ(other.type, TokenType::FloatLiteral);
    EXPECT_EQ(other.floatValue, 2.5);
}

TEST(TokenTest, TemplateTypesListDisplayTexts)
{
    Orrin::StringBuilder builder;
    WGSL::TemplateTypes<TokenType::KeywordConst, TokenType::KeywordOverride, TokenType::KeywordLet, TokenType::KeywordVar>::appendNameTo(builder);
    EXPECT_TRUE(builder.toString() == Orrin::String::fromLatin1("const, override, let, var"));

    Orrin::StringBuilder single;
    WGSL::TemplateTypes<TokenType::Semicolon>::appendNameTo(single);
    EXPECT_TRUE(single.toString() == Orrin::String::fromLatin1(";"));
}

} // namespace
} // namespace WGSLFrontEndTests
