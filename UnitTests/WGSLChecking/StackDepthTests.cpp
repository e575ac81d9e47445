#include "TypeCheckTestSupport.h"

#include <string>

using namespace TypeCheckTestSupport;

namespace {

// A left-associative chain nests the tree as deep as the ordering pass allows (512 levels), far beyond
// the parser's own nesting limit.
std::string deepExpression(unsigned terms)
{
    std::string text = "1";
    for (unsigned i = 1; i < terms; ++i)
        text += " + 1";
    return "fn f() -> i32 { return " + text + "; }";
}

TEST(TypeCheckStack, DeepestAcceptedExpressionOnASmallStackEndsInAMessage)
{
    for (size_t stackSize : { 128u * 1024, 256u * 1024, 1024u * 1024 }) {
        SCOPED_TRACE(stackSize);
        std::string source = deepExpression(510);
        Outcome outcome;
        CompilerTest::runOnStack(stackSize, [&] { outcome = outcomeOf(source); });
        if (!outcome.succeeded) {
            EXPECT_EQ(outcome.message, "program is nested too deeply for the stack");
        }
    }
}

// Aliases nest arrays and structures 250 levels deep; the zero values of their constructors are built on a
// 256 KB thread without a frame per level, so the check ends in success or the stack message, never a
// signal, under the sanitizers too.
TEST(TypeCheckStack, ZeroValuesOfDeepNestingsOnASmallStack)
{
    constexpr unsigned levels = 250;
    std::string arrays = "alias A0 = i32;\n";
    std::string structures = "struct S0 { a: i32 }\n";
    for (unsigned i = 1; i <= levels; ++i) {
        auto name = std::to_string(i);
        auto inner = std::to_string(i - 1);
        arrays += "alias A" + name + " = array<A" + inner + ", " + (i % 50 == 3 ? "2" : "1") + ">;\n";
        structures += "struct S" + name + " { a: S" + inner + (i % 50 == 3 ? ", b: S" + inner : "") + " }\n";
    }
    auto top = std::to_string(levels);
    const std::string sources[] = {
        arrays + "const c = A" + top + "();\nfn f() { let l = A" + top + "(); var v = c; v = l; }",
        structures + "const c = S" + top + "();\nfn f() { let l = S" + top + "(); var v = c; v = l; }",
    };
    for (auto& source : sources) {
        SCOPED_TRACE(source.substr(0, 40));
        auto expected = outcomeOf(source);
        EXPECT_TRUE(expected.succeeded) << expected;
        Outcome outcome;
        CompilerTest::runOnStack(256 * 1024, [&] { outcome = outcomeOf(source); });
        if (!outcome.succeeded) {
            EXPECT_EQ(outcome.message, "program is nested too deeply for the stack");
        }
    }
}

} // namespace
