// The Metal generation cases: whole generated texts, forced inlining by GPU family, and determinism of
// repeated generation. Nothing here runs the Metal compiler.

#include "Tests/WGSL/KestrinAPI.h"

#include "WGSL/ConstantValue.h"
#include "WGSL/WGSLShaderModule.h"

#include <gtest/gtest.h>

#include <variant>

namespace KestrinAPI {

namespace {

// Lines 1 to 17 of every generated text: the header and the packing traits.
constexpr auto preamble =
    "#include <metal_stdlib>\n"
    "#include <metal_types>\n"
    "\n"
    "using namespace metal;\n"
    "\n"
    "template<typename T>\n"
    "struct __UnpackedTypeImpl;\n"
    "\n"
    "template<typename T>\n"
    "struct __PackedTypeImpl;\n"
    "\n"
    "template<typename T>\n"
    "using __UnpackedType = typename __UnpackedTypeImpl<T>::Type;\n"
    "\n"
    "template<typename T>\n"
    "using __PackedType = typename __PackedTypeImpl<T>::Type;\n"
    "\n";

// The length is passed explicitly through a span, so the characters are taken by count and not up
// to a terminator.
Orrin::String text(const std::string& characters)
{
    return Orrin::String(std::span<const char>(characters.data(), characters.size()));
}

} // namespace

TEST(WGSLMetalGenerationTests, RedFrag)
{
    // The entry point returns a bare vec4 with a location, so the expected text wraps it in an
    // output struct whose member carries [[color(0)]]. The struct's templated constructor lets the
    // return statement stay a plain vec<float, 4>, which converts implicitly.
    auto source = "@fragment\n"
                  "fn main() -> @location(0) vec4<f32> {\n"
                  "    return vec4<f32>(1.0, 0.0, 0.0, 1.0);\n"
                  "}"_s;
    auto mslSource = translate(source, "main"_s, 4);
    EXPECT_TRUE(mslSource.has_value());
    if (!mslSource.has_value())
        return;
    std::string expected = std::string(preamble)
        + "struct __function0_FragmentOutput {\n"
          "    vec<float, 4> __value [[color(0)]];\n"
          "\n"
          "    template<typename T>\n"
          "    __function0_FragmentOutput(T value)\n"
          "        : __value(value)\n"
          "    { }\n"
          "};\n"
          "\n"
          "[[fragment]] __function0_FragmentOutput function0()\n"
          "{\n"
          "    return vec<float, 4>(1., 0., 0., 1.);\n"
          "}\n"
          "\n";
    // This checks the expected text itself, not the generator: the preamble gives 330 characters
    // and the struct and function 278, together 608. An edit to either literal has to change this
    // number as well.
    EXPECT_EQ(expected.size(), 608u);
    EXPECT_EQ(*mslSource, text(expected));
}

TEST(WGSLMetalGenerationTests, BuiltinSampleMask)
{
    // Names from the source do not survive: the three builtins become parameter0 to parameter2 and
    // the two let declarations local0 and local1. The expected signature also ends with a
    // __DynamicOffsets parameter that the source does not declare.
    auto source = "@fragment\n"
                  "fn main(@builtin(position) position : vec4<f32>,\n"
                  "        @builtin(sample_index) sample_index : u32,\n"
                  "        @builtin(sample_mask) sample_mask : u32) {\n"
                  "    let foo : vec4<f32> = position;\n"
                  "    let bar : u32 = (sample_index + sample_mask);\n"
                  "}"_s;
    auto mslSource = translate(source, "main"_s, 4);
    EXPECT_TRUE(mslSource.has_value());
    if (!mslSource.has_value())
        return;
    std::string expected = std::string(preamble)
        + "[[fragment]] void function0(vec<float, 4> parameter0 [[position]], unsigned parameter1 [[sample_id]], unsigned parameter2 [[sample_mask]], const constant unsigned* __DynamicOffsets [[buffer(8)]])\n"
          "{\n"
          "    vec<float, 4> local0 = parameter0;\n"
          "    unsigned local1 = (parameter1 + parameter2);\n"
          "}\n"
          "\n";
    // Here the 330 characters of the preamble are followed by 289 of function text, which makes
    // 619.
    EXPECT_EQ(expected.size(), 619u);
    EXPECT_EQ(*mslSource, text(expected));
}

TEST(WGSLMetalGenerationTests, ForcesInliningWhenParameterMixesConstantAndRuntimeArguments)
{
    // In the two calls of mixed, x receives the constant 2.0 once and the runtime value inp.y
    // once, while y is a runtime value both times. That one mixed parameter is what should force
    // inlining; unrelated receives only runtime values.
    auto source = "\n"
                  "fn mixed(x : f32, y : f32) -> f32 { return sin(x) * y; }\n"
                  "fn unrelated(x : f32) -> f32 { return x + 1.0; }\n"
                  "\n"
                  "@group(0) @binding(0) var<storage, read_write> out : array<f32>;\n"
                  "@group(0) @binding(1) var<uniform> inp : vec4f;\n"
                  "\n"
                  "@compute @workgroup_size(1)\n"
                  "fn main() {\n"
                  "    out[0] = mixed(2.0, inp.x) + mixed(inp.y, inp.x) + unrelated(inp.z) + unrelated(inp.w);\n"
                  "}"_s;
    EXPECT_EQ(source.length(), 355u);
    auto family9 = translate(source, "main"_s, 9);
    ASSERT_TRUE(family9.has_value());
    // Functions are numbered in the order of their declaration, so function0 is mixed and
    // function1 is unrelated. Swapping the two in the source would swap these expectations.
    EXPECT_TRUE(family9->contains("__attribute__((always_inline)) float function0("_s));
    EXPECT_FALSE(family9->contains("__attribute__((always_inline)) float function1("_s));

    auto family8 = translate(source, "main"_s, 8);
    ASSERT_TRUE(family8.has_value());
    // The search text stops before the number, so it covers both helper functions at once. With
    // the same source passing for 9 and not for 8, the boundary lies between these two values.
    EXPECT_FALSE(family8->contains("__attribute__((always_inline)) float function"_s));
}

TEST(WGSLMetalGenerationTests, DoesNotForceInliningWhenArgumentsAreAllConstantOrAllRuntime)
{
    // The constants passed to allConstant differ, 1.0 and 2.0, which shows that the kind of the
    // arguments counts and not their equality.
    auto source = "\n"
                  "fn allConstant(x : f32) -> f32 { return x + 1.0; }\n"
                  "fn allRuntime(x : f32) -> f32 { return x + 2.0; }\n"
                  "\n"
                  "@group(0) @binding(0) var<storage, read_write> out : array<f32>;\n"
                  "@group(0) @binding(1) var<uniform> inp : vec4f;\n"
                  "\n"
                  "@compute @workgroup_size(1)\n"
                  "fn main() {\n"
                  "    out[0] = allConstant(1.0) + allConstant(2.0) + allRuntime(inp.x) + allRuntime(inp.y);\n"
                  "}"_s;
    EXPECT_EQ(source.length(), 348u);
    // The value 9 is needed here: it is the one for which the previous case sees the attribute, so
    // its absence can only come from the arguments.
    auto mslSource = translate(source, "main"_s, 9);
    ASSERT_TRUE(mslSource.has_value());
    EXPECT_FALSE(mslSource->contains("__attribute__((always_inline)) float function"_s));
}

TEST(WGSLMetalGenerationTests, RepeatedGenerationIsDeterministic)
{
    auto source = "\n"
                  "@vertex\n"
                  "fn main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {\n"
                  "    var positions = array<vec2<f32>, 3>(vec2<f32>(-1.0, -1.0), vec2<f32>(3.0, -1.0), vec2<f32>(-1.0, 3.0));\n"
                  "    return vec4<f32>(positions[i], 0.0, 1.0);\n"
                  "}"_s;
    EXPECT_EQ(source.length(), 237u);
    auto result = WGSL::staticCheck(source, std::nullopt, testConfiguration(false));
    ASSERT_TRUE(std::holds_alternative<WGSL::SuccessfulCheck>(result));
    // The module is a reference reached through result, so result has to stay in scope for as long
    // as generate is called.
    auto& module = std::get<WGSL::SuccessfulCheck>(result).ast.get();
    // Preparation and generation both run again on each call, over the same checked module.
    // Anything that one run left behind in the module and that changed the text would show up as a
    // difference.
    auto generate = [&]() -> Orrin::String {
        auto maybePrepareResult = WGSL::prepare(module, "main"_s, nullptr);
        if (!std::holds_alternative<WGSL::PrepareResult>(maybePrepareResult))
            return { };
        Orrin::HashMap<Orrin::String, WGSL::ConstantValue> constantValues;
        // The device state is moved into the generator, so each run builds a new one.
        WGSL::DeviceState deviceState;
        deviceState.gpuFamily = 4;
        auto generationResult = WGSL::generate(module, std::get<WGSL::PrepareResult>(maybePrepareResult), constantValues, std::move(deviceState));
        if (!std::holds_alternative<Orrin::String>(generationResult))
            return { };
        return std::get<Orrin::String>(generationResult);
    };
    auto first = generate();
    // A failed run yields an empty string, and three empty strings would compare equal. This check
    // keeps such failures from passing as determinism.
    EXPECT_FALSE(first.isEmpty());
    EXPECT_EQ(first, generate());
    EXPECT_EQ(first, generate());
}

} // namespace KestrinAPI
