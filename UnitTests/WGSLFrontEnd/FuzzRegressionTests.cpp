#include "UnitTests/WGSLFrontEnd/ParserTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace ParserTestSupport;

namespace {

struct Regression {
    std::string input;
    // The one message and its span; no message when the input parses.
    const char* message;
    WGSL::SourceSpan span;
};

const char* const globalDeclaration = "Trying to parse a GlobalDecl, expected 'const', 'fn', 'override', 'struct' or 'var'.";
const char* const primaryExpression = "Expected one of '(', a literal, or an identifier";

// Shapes of bad input, each with the message it must end in at either width. Inputs that the parser fuzzer
// finds crashing, or telling the widths apart, belong here too, one entry each.
const Regression regressions[] = {
    { std::string("\0", 1), globalDeclaration, { 1, 0, 0, 0 } },
    { "/*", globalDeclaration, { 1, 0, 0, 0 } },
    { "fn f() { x = a > > b; }", primaryExpression, { 1, 17, 17, 0 } },
    { "var<", "Expected a Identifier, but got a <", { 1, 3, 3, 0 } },
    { "var<private", "Expected a Identifier, but got a <", { 1, 3, 3, 0 } },
    { "fn f() { loop { continuing { break if", primaryExpression, { 1, 37, 37, 0 } },
    { "const c = a<b<c<d>>>=e;", "Expected a (, but got a =", { 1, 19, 19, 0 } },
    // The span runs from the start of the declaration.
    { "alias a = b<c>>=d;", "Expected a ;, but got a >=", { 1, 0, 0, 13 } },
    { "fn f() { switch x { case", primaryExpression, { 1, 24, 24, 0 } },
    { "@builtin(frag_depth,", "Expected a Identifier, but got a EOF", { 1, 20, 20, 0 } },
    { "fn f() { x = --", primaryExpression, { 1, 15, 15, 0 } },
    { "fn f() { a >>= ", primaryExpression, { 1, 15, 15, 0 } },
    { "enable f16; const h = 1e9h;", primaryExpression, { 1, 22, 22, 0 } },
    { "fn f() { for (", "Invalid for-loop initialization clause", { 1, 9, 9, 5 } },
    // U+00FF is a letter: this one parses.
    { std::string("fn \xff() {}"), nullptr, { } },
};

} // namespace

TEST(FuzzRegressions, BadInputEndsInOneMessage)
{
    for (auto& regression : regressions) {
        SCOPED_TRACE(regression.input);
        for (bool sixteenBit : { false, true }) {
            SCOPED_TRACE(sixteenBit ? "16-bit" : "8-bit");
            auto parsed = parseText(sixteenBit ? widen(regression.input) : narrow(regression.input));
            if (!regression.message) {
                EXPECT_FALSE(parsed.result.has_value());
                continue;
            }
            ASSERT_TRUE(parsed.result.has_value());
            ASSERT_EQ(parsed.result->errors.size(), 1u);
            auto& error = parsed.result->errors[0];
            EXPECT_STREQ(error.message().utf8().data(), regression.message);
            EXPECT_EQ(error.span(), regression.span);
        }
    }
}
