/*
 * Checks the WGSL lexer token by token. Short texts go through checkSingleToken, which lexes them
 * and looks at the first token; whole shaders go through TestLexer, which lexes everything at
 * construction and then hands out one token per call. The shader tests must therefore ask for
 * tokens in source order, and each request compares the type and the line number, with the payload
 * compared as well for identifiers and literals. Expectations are not fatal, so a mismatch is
 * recorded and the walk goes on with the next token.
 */
#include "WGSL/Lexer.h"
#include "WGSL/Token.h"
#include "orrin/Vector.h"
#include "orrin/text/String.h"

#include <gtest/gtest.h>

using namespace WGSL;

namespace KestrinAPI {

// Reads the tokens of one text in order; the text is needed only while it is lexed.
class TestLexer {
public:
    // Members are initialised in the order of their declaration, so m_lexer must stay declared
    // before m_tokens, which is filled from it. Lexing finishes here, so a temporary string is
    // enough as the argument.
    explicit TestLexer(const Orrin::String& text)
        : m_lexer(text.span8())
        , m_tokens(m_lexer.lex())
    {
    }

    // Moves on by one token even when the caller's expectation fails, so one wrong type does not
    // shift the comparisons after it. Callers must not ask for more tokens than the text produced.
    Token next()
    {
        return m_tokens[m_index++];
    }

private:
    Lexer<Orrin::Latin1Character> m_lexer;
    Orrin::Vector<Token> m_tokens;
    unsigned m_index { 0 };
};

// Looks at the first token and ignores what follows. An operator cut short is still noticed,
// because its first token then has another type. The token is returned so that the literal helpers
// can compare its value.
static Token checkSingleToken(const Orrin::String& text, TokenType type)
{
    // A new lexer for each text, so no position or line count carries over between cases.
    Lexer<Orrin::Latin1Character> lexer(text.span8());
    auto tokens = lexer.lex();
    Token token = tokens[0];
    EXPECT_EQ(token.type, type);
    return token;
}

// The type is checked first, through checkSingleToken, and the value is compared even when the
// type was wrong, so one bad literal may report two failures.
static void checkSingleIntegerLiteral(const Orrin::String& text, TokenType type, long long value)
{
    auto token = checkSingleToken(text, type);
    EXPECT_EQ(token.integerValue, value);
}

// Compares doubles exactly, without a tolerance. For an f-suffixed literal the expected value has
// to be rounded to float first, as the rows with a cast do.
static void checkSingleFloatLiteral(const Orrin::String& text, TokenType type, double value)
{
    auto token = checkSingleToken(text, type);
    EXPECT_EQ(token.floatValue, value);
}

// The step shared by all shader helpers: takes one token and checks type and line. Column and
// length are not compared.
static Token checkNextTokenIs(TestLexer& lexer, TokenType type, unsigned lineNumber)
{
    auto token = lexer.next();
    EXPECT_EQ(token.type, type);
    EXPECT_EQ(token.span.line, lineNumber);
    return token;
}

// Names of types, attributes and variables all arrive as Identifier, so the text itself has to be
// compared to tell them apart.
static void checkNextTokenIsIdentifier(TestLexer& lexer, const Orrin::String& name, unsigned lineNumber)
{
    auto token = checkNextTokenIs(lexer, TokenType::Identifier, lineNumber);
    // Reading the payload is safe only when the token is an identifier.
    if (token.type == TokenType::Identifier) {
        EXPECT_EQ(token.ident, name);
    }
}

// The token type is a parameter, so the same helper can serve literals with and without a suffix.
static void checkNextTokenIsIntegerLiteral(TestLexer& lexer, TokenType type, long long value, unsigned lineNumber)
{
    auto token = checkNextTokenIs(lexer, type, lineNumber);
    EXPECT_EQ(token.integerValue, value);
}

// Exact comparison again; the shader texts use unsuffixed decimals, which are expected as plain
// doubles.
static void checkNextTokenIsFloatLiteral(TestLexer& lexer, TokenType type, double value, unsigned lineNumber)
{
    auto token = checkNextTokenIs(lexer, type, lineNumber);
    EXPECT_EQ(token.floatValue, value);
}

// Consumes five tokens for text such as "@builtin(position)", and expects all of them on the same
// line.
static void checkNextTokensAreBuiltinAttr(TestLexer& lexer, const Orrin::String& name, unsigned lineNumber)
{
    checkNextTokenIs(lexer, TokenType::Attribute, lineNumber);
    checkNextTokenIsIdentifier(lexer, "builtin"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::ParenLeft, lineNumber);
    checkNextTokenIsIdentifier(lexer, name, lineNumber);
    checkNextTokenIs(lexer, TokenType::ParenRight, lineNumber);
}

} // namespace KestrinAPI

using namespace KestrinAPI;

TEST(WGSLLexerTests, Comments)
{
    checkSingleToken("// This is line-ending comment.\n/* This is a block comment\n   that spans lines.\n   /* Block comments can nest.\n    */\n   But all block comments must terminate.\n*/"_s, TokenType::EOF);
}

TEST(WGSLLexerTests, SingleTokens)
{
    // An empty text still yields one token, EOF, which is why checkSingleToken can read the first
    // element.
    checkSingleToken(""_s, TokenType::EOF);
    checkSingleIntegerLiteral("1"_s, TokenType::IntegerLiteral, 1);
    // A zero on its own is valid; the rule against leading zeros shown below applies when more
    // digits follow.
    checkSingleIntegerLiteral("0"_s, TokenType::IntegerLiteral, 0);
    checkSingleIntegerLiteral("142"_s, TokenType::IntegerLiteral, 142);
    // The f suffix alone makes a float, with no point or exponent needed.
    checkSingleFloatLiteral("142f"_s, TokenType::FloatLiteral, 142.0);
    // Without a suffix the literal stays abstract, so the token type differs from the "142f" case
    // although both carry a floatValue.
    checkSingleFloatLiteral("1.1"_s, TokenType::AbstractFloatLiteral, 1.1);
    checkSingleFloatLiteral("0.4"_s, TokenType::AbstractFloatLiteral, 0.4);
    // A leading zero is accepted once a fraction makes the literal a float.
    checkSingleFloatLiteral("0123.456"_s, TokenType::AbstractFloatLiteral, 123.456);
    // The same digits without a point form an integer, where a leading zero is not allowed.
    checkSingleToken("0123"_s, TokenType::Invalid);
    // The point alone is enough to make it a float; no digit has to follow.
    checkSingleFloatLiteral("0123."_s, TokenType::AbstractFloatLiteral, 123.0);
    checkSingleFloatLiteral(".456"_s, TokenType::AbstractFloatLiteral, 0.456);
    // With no digit on either side the point is punctuation, in contrast to ".456" above.
    checkSingleToken("."_s, TokenType::Period);
    checkSingleFloatLiteral("42f"_s, TokenType::FloatLiteral, 42.0);
    // The exponent is applied before the suffix is read: 42 times ten to the power 0 is 42.
    checkSingleFloatLiteral("42e0f"_s, TokenType::FloatLiteral, 42.0);
    // An exponent also permits the leading zero, like a point does.
    checkSingleFloatLiteral("042e0f"_s, TokenType::FloatLiteral, 42.0);
    // The suffix does not: with neither point nor exponent, the digits before the f must follow
    // the integer rule.
    checkSingleToken("042f"_s, TokenType::Invalid);
    checkSingleFloatLiteral("0123.f"_s, TokenType::FloatLiteral, 123.0);
    // 0.456 has no exact binary form, and its float and double roundings differ. The cast of
    // 0.456f gives the value rounded to float and then widened, which a plain 0.456 would not
    // equal.
    checkSingleFloatLiteral(".456f"_s, TokenType::FloatLiteral, static_cast<double>(0.456f));
    // 42 divided by 1000, kept at double precision because there is no suffix.
    checkSingleFloatLiteral("42e-3"_s, TokenType::AbstractFloatLiteral, 0.042);
    // The same number with the suffix, so the expected value goes through float first.
    checkSingleFloatLiteral("42e-3f"_s, TokenType::FloatLiteral, static_cast<double>(0.042f));
    // Thirty-eight digits with neither point nor exponent, far beyond any 64-bit integer, so the
    // digits cannot pass through one on the way to the float. The value is about a tenth of the
    // largest finite float and must not be rejected as too large.
    checkSingleFloatLiteral("34028235000000000000000000000000000000f"_s, TokenType::FloatLiteral, static_cast<double>(3.4028235e37f));
}

TEST(WGSLLexerTests, KeywordTokens)
{
    struct Row {
        Orrin::ASCIILiteral text;
        TokenType type;
    };
    // "const_assert" begins with "const", so the lexer has to read the whole word before it picks
    // a keyword. "true" and "false" are keyword tokens here; it is the parser that makes bool
    // literals of them.
    static constexpr Row rows[] = {
        { "alias"_s, TokenType::KeywordAlias },
        { "break"_s, TokenType::KeywordBreak },
        { "case"_s, TokenType::KeywordCase },
        { "const"_s, TokenType::KeywordConst },
        { "const_assert"_s, TokenType::KeywordConstAssert },
        { "continue"_s, TokenType::KeywordContinue },
        { "default"_s, TokenType::KeywordDefault },
        { "diagnostic"_s, TokenType::KeywordDiagnostic },
        { "discard"_s, TokenType::KeywordDiscard },
        { "else"_s, TokenType::KeywordElse },
        { "enable"_s, TokenType::KeywordEnable },
        { "false"_s, TokenType::KeywordFalse },
        { "fn"_s, TokenType::KeywordFn },
        { "for"_s, TokenType::KeywordFor },
        { "if"_s, TokenType::KeywordIf },
        { "let"_s, TokenType::KeywordLet },
        { "loop"_s, TokenType::KeywordLoop },
        { "override"_s, TokenType::KeywordOverride },
        { "requires"_s, TokenType::KeywordRequires },
        { "return"_s, TokenType::KeywordReturn },
        { "struct"_s, TokenType::KeywordStruct },
        { "switch"_s, TokenType::KeywordSwitch },
        { "true"_s, TokenType::KeywordTrue },
        { "var"_s, TokenType::KeywordVar },
        { "while"_s, TokenType::KeywordWhile },
    };
    // Each keyword is lexed as a complete text of its own, so the end of the input, not a space,
    // ends the word.
    for (auto& row : rows)
        checkSingleToken(Orrin::String(row.text), row.type);
}

TEST(WGSLLexerTests, SpecialTokens)
{
    struct Row {
        Orrin::ASCIILiteral text;
        TokenType type;
    };
    // Many entries are prefixes of others, and the longest one must win: ">>=" has to be one
    // GtGtEq, since stopping early would give Gt or GtGt as the first token. A lone "_" is its own
    // token and not an identifier.
    static constexpr Row rows[] = {
        { "->"_s, TokenType::Arrow },
        { "@"_s, TokenType::Attribute },
        { "!"_s, TokenType::Bang },
        { "!="_s, TokenType::BangEq },
        { "{"_s, TokenType::BraceLeft },
        { "}"_s, TokenType::BraceRight },
        { "["_s, TokenType::BracketLeft },
        { "]"_s, TokenType::BracketRight },
        { ":"_s, TokenType::Colon },
        { ","_s, TokenType::Comma },
        { "="_s, TokenType::Equal },
        { "=="_s, TokenType::EqEq },
        { ">"_s, TokenType::Gt },
        { ">="_s, TokenType::GtEq },
        { ">>"_s, TokenType::GtGt },
        { ">>="_s, TokenType::GtGtEq },
        { "<"_s, TokenType::Lt },
        { "<="_s, TokenType::LtEq },
        { "<<"_s, TokenType::LtLt },
        { "<<="_s, TokenType::LtLtEq },
        { "-"_s, TokenType::Minus },
        { "--"_s, TokenType::MinusMinus },
        { "-="_s, TokenType::MinusEq },
        { "%"_s, TokenType::Modulo },
        { "%="_s, TokenType::ModuloEq },
        { "."_s, TokenType::Period },
        { "("_s, TokenType::ParenLeft },
        { ")"_s, TokenType::ParenRight },
        { ";"_s, TokenType::Semicolon },
        { "/"_s, TokenType::Slash },
        { "/="_s, TokenType::SlashEq },
        { "*"_s, TokenType::Star },
        { "*="_s, TokenType::StarEq },
        { "+"_s, TokenType::Plus },
        { "++"_s, TokenType::PlusPlus },
        { "+="_s, TokenType::PlusEq },
        { "&"_s, TokenType::And },
        { "&&"_s, TokenType::AndAnd },
        { "&="_s, TokenType::AndEq },
        { "|"_s, TokenType::Or },
        { "||"_s, TokenType::OrOr },
        { "|="_s, TokenType::OrEq },
        { "^"_s, TokenType::Xor },
        { "^="_s, TokenType::XorEq },
        { "~"_s, TokenType::Tilde },
        { "_"_s, TokenType::Underbar },
    };
    for (auto& row : rows)
        checkSingleToken(Orrin::String(row.text), row.type);
}

TEST(WGSLLexerTests, ComputeShader)
{
    TestLexer lexer("@block struct B {\n    a: i32,\n}\n\n@group(0) @binding(0)\nvar<storage, read_write> x: B;\n\n@compute\nfn main() {\n    x.a = 42;\n}"_s);

    // Lines count from 1. The variable is set by hand before each group, so it must be kept in
    // step when the shader text changes.
    unsigned lineNumber = 1;
    checkNextTokenIs(lexer, TokenType::Attribute, lineNumber);
    // The "@" and the name after it are separate tokens, and the name is an ordinary identifier.
    checkNextTokenIsIdentifier(lexer, "block"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::KeywordStruct, lineNumber);
    checkNextTokenIsIdentifier(lexer, "B"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::BraceLeft, lineNumber);

    lineNumber = 2;
    checkNextTokenIsIdentifier(lexer, "a"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::Colon, lineNumber);
    // Type names such as i32 are not keywords to the lexer.
    checkNextTokenIsIdentifier(lexer, "i32"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::Comma, lineNumber);

    lineNumber = 3;
    checkNextTokenIs(lexer, TokenType::BraceRight, lineNumber);

    // Jumps from 3 to 5 because an empty line separates the struct from the variable.
    lineNumber = 5;
    checkNextTokenIs(lexer, TokenType::Attribute, lineNumber);
    checkNextTokenIsIdentifier(lexer, "group"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::ParenLeft, lineNumber);
    // Carries the group number as an unsuffixed integer; the binding number below has the same
    // form.
    checkNextTokenIsIntegerLiteral(lexer, TokenType::IntegerLiteral, 0, lineNumber);
    checkNextTokenIs(lexer, TokenType::ParenRight, lineNumber);
    checkNextTokenIs(lexer, TokenType::Attribute, lineNumber);
    checkNextTokenIsIdentifier(lexer, "binding"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::ParenLeft, lineNumber);
    checkNextTokenIsIntegerLiteral(lexer, TokenType::IntegerLiteral, 0, lineNumber);
    checkNextTokenIs(lexer, TokenType::ParenRight, lineNumber);

    lineNumber = 6;
    checkNextTokenIs(lexer, TokenType::KeywordVar, lineNumber);
    // The angle brackets come out as plain comparison tokens; telling a template list from a
    // comparison is not done at this level.
    checkNextTokenIs(lexer, TokenType::Lt, lineNumber);
    checkNextTokenIsIdentifier(lexer, "storage"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::Comma, lineNumber);
    // The underscore inside a word belongs to the identifier and does not produce an Underbar
    // token.
    checkNextTokenIsIdentifier(lexer, "read_write"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::Gt, lineNumber);
    checkNextTokenIsIdentifier(lexer, "x"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::Colon, lineNumber);
    checkNextTokenIsIdentifier(lexer, "B"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::Semicolon, lineNumber);

    lineNumber = 8;
    checkNextTokenIs(lexer, TokenType::Attribute, lineNumber);
    checkNextTokenIsIdentifier(lexer, "compute"_s, lineNumber);

    lineNumber = 9;
    checkNextTokenIs(lexer, TokenType::KeywordFn, lineNumber);
    checkNextTokenIsIdentifier(lexer, "main"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::ParenLeft, lineNumber);
    checkNextTokenIs(lexer, TokenType::ParenRight, lineNumber);
    checkNextTokenIs(lexer, TokenType::BraceLeft, lineNumber);

    lineNumber = 10;
    checkNextTokenIsIdentifier(lexer, "x"_s, lineNumber);
    // A point followed by a letter is a Period, so "x.a" gives three tokens, while ".01" would be
    // a number.
    checkNextTokenIs(lexer, TokenType::Period, lineNumber);
    checkNextTokenIsIdentifier(lexer, "a"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::Equal, lineNumber);
    checkNextTokenIsIntegerLiteral(lexer, TokenType::IntegerLiteral, 42, lineNumber);
    checkNextTokenIs(lexer, TokenType::Semicolon, lineNumber);

    lineNumber = 11;
    checkNextTokenIs(lexer, TokenType::BraceRight, lineNumber);
    // The text has no line break after the last brace, so EOF is reported on the same line, 11.
    checkNextTokenIs(lexer, TokenType::EOF, lineNumber);
}

TEST(WGSLLexerTests, GraphicsShader)
{
    TestLexer lexer("@vertex\nfn vertexShader(@location(0) x: vec4<f32>) -> @builtin(position) vec4<f32> {\n    return x;\n}\n\n@fragment\nfn fragmentShader() -> @location(0) vec4<f32> {\n    return vec4<f32>(0.4, 0.4, 0.8, 1.0);\n}"_s);

    unsigned lineNumber = 1;
    checkNextTokenIs(lexer, TokenType::Attribute, lineNumber);
    checkNextTokenIsIdentifier(lexer, "vertex"_s, lineNumber);

    lineNumber = 2;
    checkNextTokenIs(lexer, TokenType::KeywordFn, lineNumber);
    checkNextTokenIsIdentifier(lexer, "vertexShader"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::ParenLeft, lineNumber);
    // An attribute within the parameter list gives the same token sequence as one in front of a
    // declaration.
    checkNextTokenIs(lexer, TokenType::Attribute, lineNumber);
    checkNextTokenIsIdentifier(lexer, "location"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::ParenLeft, lineNumber);
    checkNextTokenIsIntegerLiteral(lexer, TokenType::IntegerLiteral, 0, lineNumber);
    checkNextTokenIs(lexer, TokenType::ParenRight, lineNumber);
    checkNextTokenIsIdentifier(lexer, "x"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::Colon, lineNumber);
    checkNextTokenIsIdentifier(lexer, "vec4"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::Lt, lineNumber);
    checkNextTokenIsIdentifier(lexer, "f32"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::Gt, lineNumber);
    checkNextTokenIs(lexer, TokenType::ParenRight, lineNumber);
    // "->" must be one Arrow token, not a Minus followed by a Gt.
    checkNextTokenIs(lexer, TokenType::Arrow, lineNumber);
    // The five tokens of "@builtin(position)" are written out one by one here; TriangleVert uses
    // checkNextTokensAreBuiltinAttr for the same sequence.
    checkNextTokenIs(lexer, TokenType::Attribute, lineNumber);
    checkNextTokenIsIdentifier(lexer, "builtin"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::ParenLeft, lineNumber);
    checkNextTokenIsIdentifier(lexer, "position"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::ParenRight, lineNumber);
    checkNextTokenIsIdentifier(lexer, "vec4"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::Lt, lineNumber);
    checkNextTokenIsIdentifier(lexer, "f32"_s, lineNumber);
    // The space before the brace is skipped without a token; the checks go straight from Gt to
    // BraceLeft.
    checkNextTokenIs(lexer, TokenType::Gt, lineNumber);
    checkNextTokenIs(lexer, TokenType::BraceLeft, lineNumber);

    lineNumber = 3;
    checkNextTokenIs(lexer, TokenType::KeywordReturn, lineNumber);
    checkNextTokenIsIdentifier(lexer, "x"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::Semicolon, lineNumber);

    lineNumber = 4;
    checkNextTokenIs(lexer, TokenType::BraceRight, lineNumber);

    // Goes from 4 to 6 over the blank line between the functions.
    lineNumber = 6;
    checkNextTokenIs(lexer, TokenType::Attribute, lineNumber);
    checkNextTokenIsIdentifier(lexer, "fragment"_s, lineNumber);

    lineNumber = 7;
    checkNextTokenIs(lexer, TokenType::KeywordFn, lineNumber);
    checkNextTokenIsIdentifier(lexer, "fragmentShader"_s, lineNumber);
    // An empty parameter list gives the two parentheses with nothing between them.
    checkNextTokenIs(lexer, TokenType::ParenLeft, lineNumber);
    checkNextTokenIs(lexer, TokenType::ParenRight, lineNumber);
    checkNextTokenIs(lexer, TokenType::Arrow, lineNumber);
    checkNextTokenIs(lexer, TokenType::Attribute, lineNumber);
    checkNextTokenIsIdentifier(lexer, "location"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::ParenLeft, lineNumber);
    checkNextTokenIsIntegerLiteral(lexer, TokenType::IntegerLiteral, 0, lineNumber);
    checkNextTokenIs(lexer, TokenType::ParenRight, lineNumber);
    checkNextTokenIsIdentifier(lexer, "vec4"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::Lt, lineNumber);
    checkNextTokenIsIdentifier(lexer, "f32"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::Gt, lineNumber);
    checkNextTokenIs(lexer, TokenType::BraceLeft, lineNumber);

    lineNumber = 8;
    checkNextTokenIs(lexer, TokenType::KeywordReturn, lineNumber);
    checkNextTokenIsIdentifier(lexer, "vec4"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::Lt, lineNumber);
    checkNextTokenIsIdentifier(lexer, "f32"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::Gt, lineNumber);
    checkNextTokenIs(lexer, TokenType::ParenLeft, lineNumber);
    // Has no suffix, so it is an abstract float even though it is an argument of a vec4<f32>: the
    // lexer does not use the surrounding type.
    checkNextTokenIsFloatLiteral(lexer, TokenType::AbstractFloatLiteral, 0.4, lineNumber);
    checkNextTokenIs(lexer, TokenType::Comma, lineNumber);
    checkNextTokenIsFloatLiteral(lexer, TokenType::AbstractFloatLiteral, 0.4, lineNumber);
    checkNextTokenIs(lexer, TokenType::Comma, lineNumber);
    checkNextTokenIsFloatLiteral(lexer, TokenType::AbstractFloatLiteral, 0.8, lineNumber);
    checkNextTokenIs(lexer, TokenType::Comma, lineNumber);
    // The point makes "1.0" a float literal, although its value is whole.
    checkNextTokenIsFloatLiteral(lexer, TokenType::AbstractFloatLiteral, 1.0, lineNumber);
    checkNextTokenIs(lexer, TokenType::ParenRight, lineNumber);
    checkNextTokenIs(lexer, TokenType::Semicolon, lineNumber);

    lineNumber = 9;
    checkNextTokenIs(lexer, TokenType::BraceRight, lineNumber);
    checkNextTokenIs(lexer, TokenType::EOF, lineNumber);
}

TEST(WGSLLexerTests, TriangleVert)
{
    TestLexer lexer("@vertex\nfn main(\n    @builtin(vertex_index) VertexIndex : u32\n) -> @builtin(position) vec4<f32> {\n    var pos = array<vec2<f32>, 3>(\n        vec2<f32>(0.0, 0.5),\n        vec2<f32>(-0.5, -0.5),\n        vec2<f32>(0.5, -0.5)\n    );\n\n    return vec4<f32>(pos[VertexIndex] + vec2<f32>(0.5, 0.5), 0.0, 1.0);\n}\n"_s);

    unsigned lineNumber = 1;
    checkNextTokenIs(lexer, TokenType::Attribute, lineNumber);
    checkNextTokenIsIdentifier(lexer, "vertex"_s, lineNumber);

    lineNumber = 2;
    checkNextTokenIs(lexer, TokenType::KeywordFn, lineNumber);
    checkNextTokenIsIdentifier(lexer, "main"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::ParenLeft, lineNumber);

    lineNumber = 3;
    // Takes the five attribute tokens in one call, so the next token requested is the parameter's
    // name.
    checkNextTokensAreBuiltinAttr(lexer, "vertex_index"_s, lineNumber);
    // Differs from "vertex_index" just before it in case and underscore; the two are compared as
    // exact text.
    checkNextTokenIsIdentifier(lexer, "VertexIndex"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::Colon, lineNumber);
    checkNextTokenIsIdentifier(lexer, "u32"_s, lineNumber);

    lineNumber = 4;
    checkNextTokenIs(lexer, TokenType::ParenRight, lineNumber);
    checkNextTokenIs(lexer, TokenType::Arrow, lineNumber);
    checkNextTokensAreBuiltinAttr(lexer, "position"_s, lineNumber);
    checkNextTokenIsIdentifier(lexer, "vec4"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::Lt, lineNumber);
    checkNextTokenIsIdentifier(lexer, "f32"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::Gt, lineNumber);
    checkNextTokenIs(lexer, TokenType::BraceLeft, lineNumber);

    lineNumber = 5;
    checkNextTokenIs(lexer, TokenType::KeywordVar, lineNumber);
    checkNextTokenIsIdentifier(lexer, "pos"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::Equal, lineNumber);
    checkNextTokenIsIdentifier(lexer, "array"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::Lt, lineNumber);
    checkNextTokenIsIdentifier(lexer, "vec2"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::Lt, lineNumber);
    checkNextTokenIsIdentifier(lexer, "f32"_s, lineNumber);
    // Followed by a comma, so this ">" stands alone. Two of them side by side would be read as one
    // GtGt, as SpecialTokens shows.
    checkNextTokenIs(lexer, TokenType::Gt, lineNumber);
    checkNextTokenIs(lexer, TokenType::Comma, lineNumber);
    // The array length has no point, so it is an integer literal among float arguments.
    checkNextTokenIsIntegerLiteral(lexer, TokenType::IntegerLiteral, 3, lineNumber);
    checkNextTokenIs(lexer, TokenType::Gt, lineNumber);
    checkNextTokenIs(lexer, TokenType::ParenLeft, lineNumber);

    lineNumber = 6;
    checkNextTokenIsIdentifier(lexer, "vec2"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::Lt, lineNumber);
    checkNextTokenIsIdentifier(lexer, "f32"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::Gt, lineNumber);
    checkNextTokenIs(lexer, TokenType::ParenLeft, lineNumber);
    checkNextTokenIsFloatLiteral(lexer, TokenType::AbstractFloatLiteral, 0.0, lineNumber);
    checkNextTokenIs(lexer, TokenType::Comma, lineNumber);
    checkNextTokenIsFloatLiteral(lexer, TokenType::AbstractFloatLiteral, 0.5, lineNumber);
    checkNextTokenIs(lexer, TokenType::ParenRight, lineNumber);
    checkNextTokenIs(lexer, TokenType::Comma, lineNumber);

    lineNumber = 7;
    checkNextTokenIsIdentifier(lexer, "vec2"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::Lt, lineNumber);
    checkNextTokenIsIdentifier(lexer, "f32"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::Gt, lineNumber);
    checkNextTokenIs(lexer, TokenType::ParenLeft, lineNumber);
    // The sign is not part of the number: "-0.5" gives a Minus and then a literal with the
    // positive value 0.5.
    checkNextTokenIs(lexer, TokenType::Minus, lineNumber);
    checkNextTokenIsFloatLiteral(lexer, TokenType::AbstractFloatLiteral, 0.5, lineNumber);
    checkNextTokenIs(lexer, TokenType::Comma, lineNumber);
    checkNextTokenIs(lexer, TokenType::Minus, lineNumber);
    checkNextTokenIsFloatLiteral(lexer, TokenType::AbstractFloatLiteral, 0.5, lineNumber);
    checkNextTokenIs(lexer, TokenType::ParenRight, lineNumber);
    checkNextTokenIs(lexer, TokenType::Comma, lineNumber);

    lineNumber = 8;
    checkNextTokenIsIdentifier(lexer, "vec2"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::Lt, lineNumber);
    checkNextTokenIsIdentifier(lexer, "f32"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::Gt, lineNumber);
    checkNextTokenIs(lexer, TokenType::ParenLeft, lineNumber);
    checkNextTokenIsFloatLiteral(lexer, TokenType::AbstractFloatLiteral, 0.5, lineNumber);
    checkNextTokenIs(lexer, TokenType::Comma, lineNumber);
    checkNextTokenIs(lexer, TokenType::Minus, lineNumber);
    checkNextTokenIsFloatLiteral(lexer, TokenType::AbstractFloatLiteral, 0.5, lineNumber);
    checkNextTokenIs(lexer, TokenType::ParenRight, lineNumber);

    lineNumber = 9;
    checkNextTokenIs(lexer, TokenType::ParenRight, lineNumber);
    checkNextTokenIs(lexer, TokenType::Semicolon, lineNumber);

    lineNumber = 11;
    checkNextTokenIs(lexer, TokenType::KeywordReturn, lineNumber);
    checkNextTokenIsIdentifier(lexer, "vec4"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::Lt, lineNumber);
    checkNextTokenIsIdentifier(lexer, "f32"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::Gt, lineNumber);
    checkNextTokenIs(lexer, TokenType::ParenLeft, lineNumber);
    checkNextTokenIsIdentifier(lexer, "pos"_s, lineNumber);
    // Indexing gives a bracket token on each side of the identifier, with no token for the access
    // as a whole.
    checkNextTokenIs(lexer, TokenType::BracketLeft, lineNumber);
    checkNextTokenIsIdentifier(lexer, "VertexIndex"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::BracketRight, lineNumber);
    // A "+" followed by a space is a plain Plus, neither PlusPlus nor PlusEq.
    checkNextTokenIs(lexer, TokenType::Plus, lineNumber);
    checkNextTokenIsIdentifier(lexer, "vec2"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::Lt, lineNumber);
    checkNextTokenIsIdentifier(lexer, "f32"_s, lineNumber);
    checkNextTokenIs(lexer, TokenType::Gt, lineNumber);
    checkNextTokenIs(lexer, TokenType::ParenLeft, lineNumber);
    checkNextTokenIsFloatLiteral(lexer, TokenType::AbstractFloatLiteral, 0.5, lineNumber);
    checkNextTokenIs(lexer, TokenType::Comma, lineNumber);
    checkNextTokenIsFloatLiteral(lexer, TokenType::AbstractFloatLiteral, 0.5, lineNumber);
    // Closes the inner vec2 call; the parenthesis of the outer vec4 follows after the two
    // remaining components.
    checkNextTokenIs(lexer, TokenType::ParenRight, lineNumber);
    checkNextTokenIs(lexer, TokenType::Comma, lineNumber);
    checkNextTokenIsFloatLiteral(lexer, TokenType::AbstractFloatLiteral, 0.0, lineNumber);
    checkNextTokenIs(lexer, TokenType::Comma, lineNumber);
    checkNextTokenIsFloatLiteral(lexer, TokenType::AbstractFloatLiteral, 1.0, lineNumber);
    checkNextTokenIs(lexer, TokenType::ParenRight, lineNumber);
    checkNextTokenIs(lexer, TokenType::Semicolon, lineNumber);

    lineNumber = 12;
    // The last token compared. The text has one more line break after this brace, and the position
    // of EOF is not checked here.
    checkNextTokenIs(lexer, TokenType::BraceRight, lineNumber);
}
