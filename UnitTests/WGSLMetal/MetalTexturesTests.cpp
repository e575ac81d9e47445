// The texture builtins: their helpers and the external texture's planes.

#include "ProbeSupport.h"

namespace {

using namespace CompilerTest;
using namespace MetalCodeTestSupport;

// A failed compile is recorded as a non-fatal failure and gives an empty string, because gtest's
// ASSERT macros cannot leave a function that returns a value. The caller runs on and needs its own
// check before slicing the text.
std::string compiled(const std::string& source, uint32_t family)
{
    auto result = compile(source, family);
    EXPECT_TRUE(result.text) << result.error << "\n" << source;
    return result.text.value_or(std::string());
}

// The two clamp-to-edge overloads have their own flags.
TEST(MetalBuiltinForms, BothClampToEdgeOverloads)
{
    // t is sampled twice and e once, so the counts of one below show that a repeated call does not
    // write its helper again.
    Probe probe { "t: texture_2d<f32>, e: texture_external, s: sampler, c: vec2<f32>", "vec4<f32>",
        "return textureSampleBaseClampToEdge(t, s, c) + textureSampleBaseClampToEdge(e, s, c) + textureSampleBaseClampToEdge(t, s, c);" };
    auto compiled = compile(probeSource(probe));
    ASSERT_TRUE(compiled.text) << compiled.error;
    EXPECT_EQ(occurrences(*compiled.text, "float4 __wgslTextureSampleBaseClampToEdge(const constant texture2d<float>& __texture"), 1u);
    EXPECT_EQ(occurrences(*compiled.text, "float4 __wgslTextureSampleBaseClampToEdge(texture_external __texture, sampler __sampler, float2 __inputCoords)\n{\n    constexpr sampler __reconstructionSampler(coord::normalized, address::clamp_to_edge, filter::linear);\n"), 1u);
}

// The arrayed helper is the two-dimensional one with the array index threaded through every sampling.
TEST(MetalBuiltinForms, BiasWithOffsetHelpersAgree)
{
    // The two flat calls differ only in their offsets, (1, 1) and (2, 2). Offsets are template
    // arguments, so one helper serves both.
    Probe probe { "t: texture_2d<f32>, a: texture_2d_array<f32>, s: sampler, c: vec2<f32>, i: i32, b: f32", "vec4<f32>",
        "return textureSampleBias(t, s, c, b, vec2<i32>(1, 1)) + textureSampleBias(a, s, c, i, b, vec2<i32>(0, 1)) + textureSampleBias(t, s, c, b, vec2<i32>(2, 2));" };
    auto compiled = compile(probeSource(probe));
    ASSERT_TRUE(compiled.text) << compiled.error;
    auto& text = *compiled.text;
    auto helperAt = [&](const std::string& signature) {
        // The search goes backwards from the signature because both helpers open with this same
        // template line. The end is the first closing brace in column zero, and the 3 keeps that
        // brace and its newlines in the slice.
        auto start = text.rfind("template<int __x, int __y>\n", text.find(signature));
        auto end = text.find("\n}\n", start);
        return text.substr(start, end + 3 - start);
    };
    auto flat = helperAt("float4 __wgslTextureSampleBiasWithOffset(const constant texture2d<float>&");
    auto arrayed = helperAt("float4 __wgslTextureSampleBiasWithOffset(const constant texture2d_array<float>&");
    auto expected = replaceAll(flat, "texture2d", "texture2d_array");
    expected = replaceAll(expected, "float2 __coords,", "float2 __coords, uint __arrayIndex,");
    // The index goes between the coordinates and the level or bias option, the argument order of
    // Metal's sample on an array texture.
    expected = replaceAll(expected, "level(float(__low))", "__arrayIndex, level(float(__low))");
    expected = replaceAll(expected, "level(float(__high))", "__arrayIndex, level(float(__high))");
    expected = replaceAll(expected, "bias(__bias)", "__arrayIndex, bias(__bias)");
    EXPECT_EQ(arrayed, expected);
    EXPECT_EQ(occurrences(text, "float4 __wgslTextureSampleBiasWithOffset(const constant texture2d<float>&"), 1u);
    EXPECT_NE(flat.find("if constexpr(__wgslMetalOmbraGPUFamily <= 9) {"), std::string::npos);
    // i is parameter4 and signed, so max turns -1 into 0 before the helper takes it as uint; a
    // plain conversion would give 4294967295.
    EXPECT_NE(text.find("__wgslTextureSampleBiasWithOffset<0, 1>(parameter1, parameter2, parameter3, max(parameter4, 0), clamp(parameter5, -16.0f, 15.99f))"), std::string::npos) << text;
}

TEST(MetalBuiltinForms, ExternalTextureLoad)
{
    auto text = compiled("@group(0) @binding(0) var t: texture_external;\n"
                         "@fragment fn main(@builtin(position) p: vec4<f32>) -> @location(0) vec4<f32> {\n"
                         "  if (p.x > 0.0) {\n"
                         "    return textureLoad(t, vec2<i32>(p.xy));\n"
                         "  }\n"
                         "  return vec4<f32>();\n"
                         "}\n",
        4);
    auto at = text.find("return ({\n");
    ASSERT_NE(at, std::string::npos) << text;
    auto end = text.find("})", at);
    ASSERT_NE(end, std::string::npos);
    auto statement = text.substr(at, end + 2 - at);
    // The return stands at 8 spaces, so 12 spaces pick out the declarations directly inside its
    // braces. __rgb is declared float3 const and is not among the six.
    EXPECT_EQ(occurrences(statement, "\n            auto __"), 6u) << statement;
    EXPECT_NE(statement.find(".FirstPlane.read(__coords).r);\n"), std::string::npos) << statement;
    EXPECT_NE(statement.find("\n            float3 const __rgb = "), std::string::npos) << statement;
    // The last expression inside ({ }) is the value of the whole, so the conversion has to stand
    // right before the closing brace.
    EXPECT_NE(statement.find(".to_destination_color_space(__rgb, __second.a, __second.b);\n        })"), std::string::npos) << statement;
}

} // namespace
