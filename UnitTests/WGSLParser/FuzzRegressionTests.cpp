#include "UnitTests/WGSLParser/ParserTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace ParserTestSupport;

namespace {

// Shapes of bad input that must end in at most one message, at either width. Inputs that the
// parser fuzzer finds crashing belong here too, one entry each.
const std::string regressionInputs[] = {
    std::string("\0", 1),
    "/*",
    "fn f() { x = a > > b; }",
    "var<",
    "var<private",
    "fn f() { loop { continuing { break if",
    "const c = a<b<c<d>>>=e;",
    "alias a = b<c>>=d;",
    "fn f() { switch x { case",
    "@builtin(frag_depth,",
    "fn f() { x = --",
    "fn f() { a >>= ",
    "enable f16; const h = 1e9h;",
    "fn f() { for (",
    std::string("fn \xff() {}"),
};

} // namespace

TEST(FuzzRegressions, BadInputEndsInOneMessage)
{
    for (auto& input : regressionInputs) {
        SCOPED_TRACE(input);
        for (bool sixteenBit : { false, true }) {
            auto parsed = parseText(sixteenBit ? widen(input) : narrow(input));
            if (parsed.result) {
                EXPECT_LE(parsed.result->errors.size(), 1u);
            }
        }
    }
}
