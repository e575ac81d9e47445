// Override expressions that read a user function's result: the function runs only at run time, so generate
// folds neither the call nor anything that reads it, and the deferred checks of its operators (division,
// modulo, clamp, shifts, bit extraction) find no value to refuse.

#include "CompilerTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using CompilerTest::compile;
using CompilerTest::occurrences;

// f, g and min (spelt like the builtin it hides) are the module's first three functions: mangled, they are
// function0, function1 and function2.
constexpr const char* prologue =
    "struct S { x: i32, lo: i32, n: u32 }\n"
    "fn f() -> S { return S(5, -5, 3u); }\n"
    "struct T { x: i32 }\n"
    "fn g(i: i32) -> T { return T(7 + i); }\n"
    "fn min(a: i32, b: i32) -> i32 { return a * b + 1; }\n"
    "override k: i32 = 10;\n"
    "override km: i32 = -1;\n"
    "override ku: u32 = 41u;\n"
    "@group(0) @binding(0) var<storage, read_write> o: array<i32, 4>;\n"
    "@compute @workgroup_size(1) fn main(@builtin(local_invocation_index) i: u32) {\n";

struct UserCallCase {
    const char* name;
    // An i32 expression.
    const char* expression;
};

const UserCallCase userCallCases[] = {
    { "Add", "k + f().x" },
    { "Subtract", "k - f().x" },
    { "Multiply", "k * f().x" },
    { "Max", "k + max(f().x, 3)" },
    { "ExtractBits", "extractBits(k, u32(f().lo), 2u)" },
    { "ShiftByCalls", "i32(f().n << (ku - 40u + f().n))" },
    { "Divide", "k / f().x" },
    { "Modulo", "k % g(0).x" },
    { "ClampBelowLow", "clamp(i32(i), f().lo, km)" },
    { "BuiltinOfTheMember", "abs(f().lo) * k" },
    { "BothFunctions", "k / (f().x - g(-2).x)" },
    { "UserFunctionSpeltLikeABuiltin", "k / min(k, 0)" },
};

class MetalOverrideUserCalls : public testing::TestWithParam<UserCallCase> { };

TEST_P(MetalOverrideUserCalls, GenerateKeepsEveryCall)
{
    std::string expression = GetParam().expression;
    auto compiled = compile(std::string(prologue) + "  let b = " + expression + ";\n  o[0] = b;\n}\n");
    ASSERT_TRUE(compiled.text) << compiled.error;
    auto& text = *compiled.text;
    // Each of the expression's calls, and the definition of each function it calls (only called functions are
    // written): a call folded to a constant would be missing.
    auto written = [](size_t calls) { return calls ? calls + 1 : 0; };
    EXPECT_EQ(occurrences(text, "function0()"), written(occurrences(expression, "f()"))) << text;
    EXPECT_EQ(occurrences(text, "function1("), written(occurrences(expression, "g("))) << text;
    EXPECT_EQ(occurrences(text, "function2("), written(occurrences(expression, "min("))) << text;
}

INSTANTIATE_TEST_SUITE_P(MetalOverrideUserCalls, MetalOverrideUserCalls, testing::ValuesIn(userCallCases), [](auto& info) {
    return std::string(info.param.name);
});

// The override's value still folds where no call is read: the sum of two overrides is the constant, and so is
// the argument of a call whose result is read.
TEST(MetalOverrideUserCalls, OverridesWithoutCallsStillFold)
{
    auto compiled = compile(std::string(prologue) + "  let b = k + km + f().x;\n  let c = k + km;\n  let d = k / g(k + 1).x;\n  o[0] = b + c + d;\n}\n");
    ASSERT_TRUE(compiled.text) << compiled.error;
    auto& text = *compiled.text;
    EXPECT_EQ(occurrences(text, "function0()"), 2u) << text;
    EXPECT_NE(text.find("int local1 = 9;"), std::string::npos) << text;
    EXPECT_NE(text.find("function1(11)"), std::string::npos) << text;
}

} // namespace
