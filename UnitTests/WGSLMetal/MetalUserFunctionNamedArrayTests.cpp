// A user function may be named `array`. Its call, `array(x)`, is parsed with an array type as its target, as
// `array(1, 2)` is when no such function exists: the text must call the function it resolves to, never write a
// conversion to the function's result type.

#include "CompilerTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using CompilerTest::compile;
using CompilerTest::occurrences;

struct NamedArrayCase {
    const char* name;
    // The entry point's body; `array` is the module's first function, so function0 once mangled.
    const char* body;
    // The calls of it in the body.
    size_t calls;
    // A piece of the text that only a call of function0 gives.
    const char* written;
};

const NamedArrayCase namedArrayCases[] = {
    { "LetInitializer", "  let y = array(5);\n  o[0] = y;\n", 1, "int local0 = function0(5, " },
    { "Operand", "  o[1] = 2 + array(6);\n", 1, "__wgslAddInt(2, function0(6, " },
    { "Discarded", "  _ = array(7);\n", 1, "(void)(function0(7, " },
    { "Index", "  o[u32(array(1)) % 8u] = 3;\n", 1, "unsigned(function0(1, " },
    { "Nested", "  o[2] = array(array(1));\n", 2, "function0(function0(1, " },
};

class MetalUserFunctionNamedArray : public testing::TestWithParam<NamedArrayCase> { };

TEST_P(MetalUserFunctionNamedArray, TheTextCallsTheFunction)
{
    auto& row = GetParam();
    // The function reads a global, so its calls also pass that global: a conversion would have one argument too many.
    auto compiled = compile(
        "@group(0) @binding(0) var<storage, read_write> o: array<i32, 8>;\n"
        "fn array(x: i32) -> i32 { return x + o[7]; }\n"
        "@compute @workgroup_size(1) fn main() {\n"
        + std::string(row.body) + "}\n");
    ASSERT_TRUE(compiled.text) << compiled.error;
    auto& text = *compiled.text;
    // The definition, then each call.
    EXPECT_EQ(occurrences(text, "function0("), row.calls + 1) << text;
    EXPECT_NE(text.find(row.written), std::string::npos) << text;
    EXPECT_EQ(text.find("int(5"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(MetalUserFunctionNamedArray, MetalUserFunctionNamedArray, testing::ValuesIn(namedArrayCases), [](auto& info) {
    return std::string(info.param.name);
});

} // namespace
