// One generate per entry point: what the text of an entry point holds, and whether its generate fails, depends
// on that entry point and the override values alone, not on the other entry points of the module nor on what was
// prepared or generated before.

#include "PrepareTestSupport.h"

#include <string>

namespace {

using namespace PrepareTestSupport;
using namespace WGSL;

WGSL::Configuration configuration()
{
    return allFeatures(deviceConfiguration());
}

Compiled compileEntryPoint(ShaderModule& module, const char* entryPoint, std::optional<unsigned> selector = std::nullopt)
{
    CompileOptions options;
    options.entryPoint = entryPoint;
    if (selector)
        options.overrides.add(string("sel"), ConstantValue(*selector));
    return compile(module, std::move(options));
}

// ----- Index bounds known only from the override values -----

// Entry point a never indexes T; b does, with sel + 2u, directly, through a helper, or through a variable.
struct OverrideBoundsCase {
    const char* name;
    const char* source;
};

const OverrideBoundsCase overrideBoundsCases[] = {
    { "InTheEntryPoint",
        "override sel: u32 = 1u;\nconst T = array(1, 2, 3, 4);\n"
        "@group(0) @binding(0) var<storage, read_write> o: array<i32, 2>;\n"
        "@compute @workgroup_size(1) fn a() { o[0] = 1; }\n"
        "@compute @workgroup_size(1) fn b() { o[1] = T[sel + 2u]; }" },
    { "InAHelperOnlyBCalls",
        "override sel: u32 = 1u;\nconst T = array(1, 2, 3, 4);\n"
        "@group(0) @binding(0) var<storage, read_write> o: array<i32, 2>;\n"
        "fn h() -> i32 { return T[sel + 2u]; }\n"
        "@compute @workgroup_size(1) fn a() { o[0] = 1; }\n"
        "@compute @workgroup_size(1) fn b() { o[1] = h(); }" },
    { "InAVariableOnlyBUses",
        "override sel: u32 = 1u;\nconst T = array(1, 2, 3, 4);\n"
        "@group(0) @binding(0) var<storage, read_write> o: array<i32, 2>;\n"
        "var<private> p: i32 = T[sel + 2u];\n"
        "@compute @workgroup_size(1) fn a() { o[0] = 1; }\n"
        "@compute @workgroup_size(1) fn b() { o[1] = p; }" },
};

class OverrideBounds : public testing::TestWithParam<OverrideBoundsCase> { };

// The line (from 1) and column (from 0) of the access, as the message gives them.
std::string positionOfAccess(const std::string& source)
{
    auto offset = source.find("T[sel + 2u]");
    EXPECT_NE(offset, std::string::npos);
    auto lineStart = source.rfind('\n', offset);
    size_t column = lineStart == std::string::npos ? offset : offset - lineStart - 1;
    size_t line = 1;
    for (size_t i = 0; i < offset; ++i)
        line += source[i] == '\n';
    return std::to_string(line) + ":" + std::to_string(column);
}

TEST_P(OverrideBounds, ReportedOnlyForTheEntryPointThatReachesTheIndex)
{
    auto& testCase = GetParam();
    auto checked = checkedModule(testCase.source, configuration());
    ASSERT_TRUE(checked);
    auto& module = checked->module();
    std::string failure = "generate: " + positionOfAccess(testCase.source) + ": index 4 out of bounds [0..3]";

    auto a = compileEntryPoint(module, "a", 2u);
    EXPECT_TRUE(a.text) << a.error;
    auto b = compileEntryPoint(module, "b", 2u);
    EXPECT_FALSE(b.text);
    EXPECT_EQ(b.error, failure);
    // Again after b: b's checks went with its preparation.
    auto aAgain = compileEntryPoint(module, "a", 2u);
    EXPECT_TRUE(aAgain.text) << aAgain.error;
    // The pipeline of both entry points runs b's index.
    auto both = compile(module, [] {
        CompileOptions options;
        options.overrides.add(string("sel"), ConstantValue(2u));
        return options;
    }());
    EXPECT_EQ(both.error, failure);
    // In range, b generates.
    auto inRange = compileEntryPoint(module, "b", 1u);
    EXPECT_TRUE(inRange.text) << inRange.error;
}

INSTANTIATE_TEST_SUITE_P(Generate, OverrideBounds, testing::ValuesIn(overrideBoundsCases), [](auto& info) { return std::string(info.param.name); });

// ----- Helpers of the Metal text asked for by one preparation -----

// Entry point a needs a helper of the Metal text that b does not; the piece is what the helper writes. (The
// packing helpers are no such pair: every preparation of a module with a packed resource asks for them.)
struct HelperPairCase {
    const char* name;
    const char* source;
    const char* helper;
};

const HelperPairCase helperPairCases[] = {
    { "WorkgroupZeroInitialization",
        "var<workgroup> w: f32;\n"
        "@compute @workgroup_size(1) fn a() { w = 1.0; }\n"
        "@compute @workgroup_size(1) fn b() { }",
        "__wgslZeroWorkgroupVar(" },
    { "IndexClamp",
        "@group(0) @binding(0) var<storage, read_write> o: array<f32, 4>;\n"
        "@compute @workgroup_size(1) fn a() { var v = vec4f(1.0); var i = 2; o[0] = v[i]; }\n"
        "@compute @workgroup_size(1) fn b() { o[1] = 2.0; }",
        "__wgslMin(" },
    { "RuntimeArrayLength",
        "@group(0) @binding(0) var<storage, read_write> r: array<f32>;\n"
        "@group(0) @binding(1) var<storage, read_write> o: array<u32, 4>;\n"
        "@compute @workgroup_size(1) fn a() { o[0] = arrayLength(&r); }\n"
        "@compute @workgroup_size(1) fn b() { o[1] = 2u; }",
        "__wgslDiv(" },
    { "ExternalTexture",
        "@group(0) @binding(0) var t: texture_external;\n"
        "@group(0) @binding(1) var<storage, read_write> o: array<vec4f, 4>;\n"
        "@compute @workgroup_size(1) fn a() { o[0] = textureLoad(t, vec2u(0u)); }\n"
        "@compute @workgroup_size(1) fn b() { o[1] = vec4f(1.0); }",
        "struct texture_external {" },
};

class HelperPair : public testing::TestWithParam<HelperPairCase> { };

TEST_P(HelperPair, TextAfterAnotherEntryPointEqualsItsTextAlone)
{
    auto& testCase = GetParam();
    auto alone = checkedModule(testCase.source, configuration());
    ASSERT_TRUE(alone);
    auto bAlone = compileEntryPoint(alone->module(), "b");
    ASSERT_TRUE(bAlone.text) << bAlone.error;
    EXPECT_EQ(bAlone.text->find(testCase.helper), std::string::npos) << *bAlone.text;

    auto checked = checkedModule(testCase.source, configuration());
    ASSERT_TRUE(checked);
    auto& module = checked->module();
    auto a = compileEntryPoint(module, "a");
    ASSERT_TRUE(a.text) << a.error;
    // The pair shows the fault only if a asks for the helper.
    EXPECT_NE(a.text->find(testCase.helper), std::string::npos) << *a.text;
    auto bAfter = compileEntryPoint(module, "b");
    ASSERT_TRUE(bAfter.text) << bAfter.error;
    EXPECT_EQ(*bAfter.text, *bAlone.text);
    auto aAgain = compileEntryPoint(module, "a");
    ASSERT_TRUE(aAgain.text) << aAgain.error;
    EXPECT_EQ(*aAgain.text, *a.text);
}

// Two generates of one preparation give one text: the first hands nothing on to the second.
TEST_P(HelperPair, EveryGenerateOfOnePreparationGivesTheSameText)
{
    auto& testCase = GetParam();
    auto checked = checkedModule(testCase.source, configuration());
    ASSERT_TRUE(checked);
    auto& module = checked->module();
    auto prepared = prepareAll(module, { "a" });
    ASSERT_EQ(prepareError(prepared), "");
    auto& result = std::get<PrepareResult>(prepared);
    std::string texts[2];
    for (auto& text : texts) {
        OverrideValues values;
        auto generated = generate(module, result, values, DeviceState { });
        ASSERT_TRUE(std::holds_alternative<Orrin::String>(generated));
        text = CompilerTest::text(std::get<Orrin::String>(generated));
    }
    EXPECT_NE(texts[0].find(testCase.helper), std::string::npos);
    EXPECT_EQ(texts[1], texts[0]);
}

INSTANTIATE_TEST_SUITE_P(Generate, HelperPair, testing::ValuesIn(helperPairCases), [](auto& info) { return std::string(info.param.name); });

// A preparation made while another is still alive starts from the module's own flags, not from the other's.
TEST(Generate, NestedPreparationStartsFromTheCheckedFlags)
{
    auto& testCase = helperPairCases[0];
    auto alone = checkedModule(testCase.source, configuration());
    ASSERT_TRUE(alone);
    auto bAlone = compileEntryPoint(alone->module(), "b");
    ASSERT_TRUE(bAlone.text) << bAlone.error;

    auto checked = checkedModule(testCase.source, configuration());
    ASSERT_TRUE(checked);
    auto& module = checked->module();
    auto outer = prepareAll(module, { "a" });
    ASSERT_EQ(prepareError(outer), "");
    EXPECT_TRUE(module.usesZeroInitializeWorkgroupMemory());
    {
        auto bInside = compileEntryPoint(module, "b");
        ASSERT_TRUE(bInside.text) << bInside.error;
        EXPECT_EQ(*bInside.text, *bAlone.text);
    }
    // The outer preparation keeps what it asked for.
    EXPECT_TRUE(module.usesZeroInitializeWorkgroupMemory());
}

} // namespace
