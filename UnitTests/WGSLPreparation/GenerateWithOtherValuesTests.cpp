// Generate with other override values: evaluation leaves each override-dependent node holding the value it
// found, and a later preparation of the same module must not take that value as known. The text or message
// of an entry point for some values is the same whether or not the module was generated for other values
// before.

#include "PrepareTestSupport.h"

#include <string>

namespace {

using namespace PrepareTestSupport;
using namespace WGSL;

struct OtherValuesCase {
    const char* name;
    // Declares `override sel: u32` and an entry point c.
    const char* source;
    unsigned firstValue;
    unsigned secondValue;
    // For the second value: a piece of the text, or else the message of the failure.
    const char* piece;
    const char* message;
};

constexpr auto declarations = "override sel: u32 = 1u;\nconst T = array(10, 20, 30, 40);\n"
                              "@group(0) @binding(0) var<storage, read_write> o: array<i32, 4>;\n";

const OtherValuesCase otherValuesCases[] = {
    { "PrivateInitializerIndexedByAnOverride", "var<private> p: i32 = T[sel];\n@compute @workgroup_size(1) fn c() { o[0] = p; }", 1, 2, " = 30;", nullptr },
    { "PrivateInitializerOfAnOverride", "var<private> p: i32 = i32(sel) + 100;\n@compute @workgroup_size(1) fn c() { o[0] = p; }", 1, 2, " = 102;", nullptr },
    { "PrivateArrayInitializer", "var<private> p = array(i32(sel), 7);\n@compute @workgroup_size(1) fn c() { o[0] = p[0]; }", 1, 2, "{2, 7}", nullptr },
    { "PrivateStructureInitializer", "struct S { a: i32, b: u32 }\nvar<private> p = S(T[sel], sel);\n@compute @workgroup_size(1) fn c() { o[0] = p.a; }", 1, 3, ".field0 = 40, .field1 = 3u,", nullptr },
    // In range for the first value, past it for the second: the index of the first must not pass for the second.
    { "PrivateInitializerIndexPastTheEnd", "var<private> p: i32 = T[sel];\n@compute @workgroup_size(1) fn c() { o[0] = p; }", 1, 4, nullptr, "generate: 4:22: index 4 out of bounds [0..3]" },
    { "LetIndexPastTheEnd", "@compute @workgroup_size(1) fn c() { let x = T[sel + 2u]; o[0] = x; }", 1, 2, nullptr, "generate: 4:45: index 4 out of bounds [0..3]" },
    { "HelperIndexPastTheEnd", "fn h() -> i32 { return T[sel]; }\n@compute @workgroup_size(1) fn c() { o[0] = h(); }", 0, 4, nullptr, "generate: 4:23: index 4 out of bounds [0..3]" },
};

class GenerateWithOtherValues : public testing::TestWithParam<OtherValuesCase> { };

Compiled compileWith(ShaderModule& module, unsigned value)
{
    CompileOptions options;
    options.entryPoint = "c";
    options.overrides.add(string("sel"), ConstantValue(value));
    return compile(module, std::move(options));
}

void expectSameOutcome(const Compiled& actual, const Compiled& expected, const char* where)
{
    ASSERT_EQ(actual.text.has_value(), expected.text.has_value()) << where << ": " << actual.error << " / " << expected.error;
    if (expected.text)
        EXPECT_EQ(*actual.text, *expected.text) << where;
    else
        EXPECT_EQ(actual.error, expected.error) << where;
}

TEST_P(GenerateWithOtherValues, OutcomeDependsOnlyOnTheValuesOfThatGenerate)
{
    auto& testCase = GetParam();
    std::string source = std::string(declarations) + testCase.source;

    auto fresh = checkedModule(source, allFeatures(deviceConfiguration()));
    ASSERT_TRUE(fresh);
    auto alone = compileWith(fresh->module(), testCase.secondValue);
    if (testCase.piece) {
        ASSERT_TRUE(alone.text) << alone.error;
        EXPECT_NE(alone.text->find(testCase.piece), std::string::npos) << *alone.text;
    } else {
        EXPECT_FALSE(alone.text);
        EXPECT_EQ(alone.error, testCase.message);
    }
    auto freshFirst = checkedModule(source, allFeatures(deviceConfiguration()));
    ASSERT_TRUE(freshFirst);
    auto firstAlone = compileWith(freshFirst->module(), testCase.firstValue);
    ASSERT_TRUE(firstAlone.text) << firstAlone.error;

    auto checked = checkedModule(source, allFeatures(deviceConfiguration()));
    ASSERT_TRUE(checked);
    auto& module = checked->module();
    auto first = compileWith(module, testCase.firstValue);
    expectSameOutcome(first, firstAlone, "first values");
    auto second = compileWith(module, testCase.secondValue);
    expectSameOutcome(second, alone, "second values after the first");
    auto firstAgain = compileWith(module, testCase.firstValue);
    expectSameOutcome(firstAgain, firstAlone, "first values again");
}

INSTANTIATE_TEST_SUITE_P(Generate, GenerateWithOtherValues, testing::ValuesIn(otherValuesCases), [](auto& info) { return std::string(info.param.name); });

} // namespace
