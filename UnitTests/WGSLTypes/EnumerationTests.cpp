/*
 * Pins the spellings of the WGSL enumerations in both directions: text to value through the parse
 * functions, and value to text through toString and the print stream. checkSpellings does this
 * work for a list of pairs and one parser. For built-ins, texel formats and language features the
 * values are computed from the position in a list of strings, so the order of those strings is
 * itself under test. Further tests cover text that must not parse, 16-bit text, values that name
 * no enumerator, and the access mode each address space gets by default.
 */
#include "WGSL/WGSLEnums.h"
#include "orrin/text/ASCIILiteral.h"
#include "orrin/text/String.h"
#include "orrin/text/PrintStream.h"
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace WGSL;

// The length comes from strlen, so the argument must be a non-null, zero-terminated string; blanks
// at either end are kept, which the near-miss tests rely on.
Orrin::String str(const char* characters)
{
    return Orrin::String(std::span<const char>(characters, std::strlen(characters)));
}

std::string text(Orrin::ASCIILiteral literal)
{
    return std::string(literal.characters(), literal.length());
}

// Goes through the print stream instead of calling toString on the value, so that the stream's own
// output is tested too. The temporary strings live until the end of the return statement, which
// keeps the character pointer valid while std::string copies from it.
template<typename E>
std::string printed(E value)
{
    Orrin::StringPrintStream out;
    out.print(value);
    return std::string(reinterpret_cast<const char*>(out.toString().span8().data()), out.toString().length());
}

// Every spelling must parse to its value and print back; every value's spelling must be its own.
template<typename E>
struct SpellingCase {
    const char* spelling;
    E value;
};

// E cannot be deduced from a braced list, so callers that pass one name the enumeration
// explicitly; callers that pass a finished vector can leave it out.
template<typename E, typename Parser>
void checkSpellings(const std::vector<SpellingCase<E>>& cases, Parser parse)
{
    for (auto& [spelling, value] : cases) {
        SCOPED_TRACE(spelling);
        auto parsed = parse(str(spelling));
        // The value is dereferenced next, so a failed parse has to stop here. The assertion leaves
        // only this helper: the remaining pairs are skipped, but the calling test goes on with its
        // next list.
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, value);
        EXPECT_EQ(text(toString(value)), spelling);
        EXPECT_EQ(printed(value), spelling);
    }
}

TEST(WGSLEnumerations, AddressSpaceSpellings)
{
    checkSpellings<AddressSpace>({
        { "function", AddressSpace::Function }, { "handle", AddressSpace::Handle }, { "private", AddressSpace::Private },
        { "storage", AddressSpace::Storage }, { "uniform", AddressSpace::Uniform }, { "workgroup", AddressSpace::Workgroup },
    }, parseAddressSpace);
    // Pins the number as well as the name, since the overload patterns store address spaces and
    // access modes as plain unsigned values.
    EXPECT_EQ(static_cast<unsigned>(AddressSpace::Storage), 3u);
}

TEST(WGSLEnumerations, AccessModeSpellings)
{
    checkSpellings<AccessMode>({ { "read", AccessMode::Read }, { "write", AccessMode::Write }, { "read_write", AccessMode::ReadWrite } }, parseAccessMode);
    EXPECT_EQ(static_cast<unsigned>(*parseAccessMode(str("read_write"))), 3u);
}

TEST(WGSLEnumerations, SmallEnumerationSpellings)
{
    checkSpellings<InterpolationType>({ { "flat", InterpolationType::Flat }, { "linear", InterpolationType::Linear }, { "perspective", InterpolationType::Perspective } }, parseInterpolationType);
    checkSpellings<InterpolationSampling>({ { "center", InterpolationSampling::Center }, { "centroid", InterpolationSampling::Centroid }, { "either", InterpolationSampling::Either }, { "first", InterpolationSampling::First }, { "sample", InterpolationSampling::Sample } }, parseInterpolationSampling);
    checkSpellings<ShaderStage>({ { "vertex", ShaderStage::Vertex }, { "fragment", ShaderStage::Fragment }, { "compute", ShaderStage::Compute } }, parseShaderStage);
    checkSpellings<SeverityControl>({ { "error", SeverityControl::Error }, { "info", SeverityControl::Info }, { "off", SeverityControl::Off }, { "warning", SeverityControl::Warning } }, parseSeverityControl);
    checkSpellings<TriggeringRule>({ { "derivative_uniformity", TriggeringRule::DerivativeUniformity }, { "subgroup_uniformity", TriggeringRule::SubgroupUniformity } }, parseTriggeringRule);
    checkSpellings<Extension>({ { "clip_distances", Extension::ClipDistances }, { "f16", Extension::F16 }, { "primitive_index", Extension::PrimitiveIndex }, { "subgroups", Extension::Subgroups }, { "dual_source_blending", Extension::DualSourceBlending } }, parseExtension);
}

TEST(WGSLEnumerations, LanguageFeatureSpellings)
{
    const char* spellings[] = {
        "packed_4x8_integer_dot_product", "pointer_composite_access", "readonly_and_readwrite_storage_textures", "texture_formats_tier1",
        "unrestricted_pointer_parameters", "subgroup_id", "subgroup_uniformity", "fragment_depth", "linear_indexing", "swizzle_assignment",
        "texture_and_sampler_let", "uniform_buffer_standard_layout",
    };
    std::vector<SpellingCase<LanguageFeature>> cases;
    // Language features are single bits in list order: the first string is 1, the second 2, and
    // the twelfth is 1 << 11 = 2048. A string inserted in the middle would shift the expected
    // value of those after it.
    for (unsigned i = 0; i < std::size(spellings); ++i)
        cases.push_back({ spellings[i], static_cast<LanguageFeature>(1u << i) });
    checkSpellings(cases, parseLanguageFeature);
}

TEST(WGSLEnumerations, BuiltinSpellingsInValueOrder)
{
    const char* spellings[] = {
        "clip_distances", "frag_depth", "front_facing", "global_invocation_id", "global_invocation_index", "instance_index",
        "local_invocation_id", "local_invocation_index", "num_subgroups", "num_workgroups", "position", "primitive_index",
        "sample_index", "sample_mask", "subgroup_id", "subgroup_invocation_id", "subgroup_size", "threads_per_threadgroup",
        "vertex_index", "workgroup_id", "workgroup_index",
    };
    std::vector<SpellingCase<Builtin>> cases;
    // Here the value is the plain index, from 0 for clip_distances to 20 for workgroup_index, so
    // the list has to follow the order of the enumeration.
    for (unsigned i = 0; i < std::size(spellings); ++i)
        cases.push_back({ spellings[i], static_cast<Builtin>(i) });
    checkSpellings(cases, parseBuiltin);
    // A fixed number next to the computed ones: threads_per_threadgroup stands at index 17 of the
    // list.
    EXPECT_EQ(*parseBuiltin(str("threads_per_threadgroup")), static_cast<Builtin>(17));
}

TEST(WGSLEnumerations, TexelFormatSpellingsInValueOrder)
{
    const char* spellings[] = {
        "bgra8unorm", "r16float", "r16sint", "r16snorm", "r16uint", "r16unorm", "r32float", "r32sint", "r32uint", "r8sint",
        "r8snorm", "r8uint", "r8unorm", "rg11b10ufloat", "rg16float", "rg16sint", "rg16snorm", "rg16uint", "rg16unorm", "rg32float",
        "rg32sint", "rg32uint", "rg8sint", "rg8snorm", "rg8uint", "rg8unorm", "rgb10a2uint", "rgb10a2unorm", "rgba16float", "rgba16sint",
        "rgba16snorm", "rgba16uint", "rgba16unorm", "rgba32float", "rgba32sint", "rgba32uint", "rgba8sint", "rgba8snorm", "rgba8uint", "rgba8unorm",
    };
    std::vector<SpellingCase<TexelFormat>> cases;
    // The 40 formats are numbered 0 to 39 in this order, which is also the alphabetical order of
    // their spellings.
    for (unsigned i = 0; i < std::size(spellings); ++i)
        cases.push_back({ spellings[i], static_cast<TexelFormat>(i) });
    checkSpellings(cases, parseTexelFormat);
}

// Matching is exact: case, blanks, missing underscores and partial words give nothing.
TEST(WGSLEnumerations, ParsersRejectNearMisses)
{
    // These differ from a real spelling by case, a missing underscore, a blank at either end, a
    // cut-off or an added letter; the empty text is among them.
    const char* accessModes[] = { "Read_write", "READ_WRITE", "readwrite", " read_write", "read_write ", "read_", "", "read_writex" };
    for (auto* spelling : accessModes)
        EXPECT_FALSE(parseAccessMode(str(spelling))) << spelling;
    // Besides the near misses, "a" sorts before the first format and "zzzz" after the last, so
    // text outside the sorted range at both ends is covered.
    const char* formats[] = { "Bgra8unorm", "bgra8unorm ", "rgba8unorM", "rgba8", "zzzz", "a", "rgba8unorma" };
    for (auto* spelling : formats)
        EXPECT_FALSE(parseTexelFormat(str(spelling))) << spelling;
    const char* builtins[] = { "Position", "position ", "positio", "vertex-index", "workgroup_indexx" };
    for (auto* spelling : builtins)
        EXPECT_FALSE(parseBuiltin(str(spelling))) << spelling;
    // A default-constructed string has to be accepted as input and simply give no value.
    EXPECT_FALSE(parseAddressSpace(Orrin::String()));
    EXPECT_FALSE(parseBuiltin(Orrin::String()));
    // Shows that the parser does accept a correct spelling, so the rejections above mean
    // something.
    EXPECT_TRUE(parseAddressSpace(str("handle")));
}

TEST(WGSLEnumerations, SixteenBitTextParses)
{
    std::u16string word = u"rgba8unorm";
    Orrin::String wide { std::span<const char16_t>(word.data(), word.size()) };
    // If the string had been narrowed to 8 bits on construction, the parsers would not see 16-bit
    // text and the test would prove nothing.
    ASSERT_FALSE(wide.is8Bit());
    EXPECT_EQ(*parseTexelFormat(wide), TexelFormat::RGBA8unorm);
    std::u16string access = u"read_write";
    EXPECT_EQ(*parseAccessMode(Orrin::String { std::span<const char16_t>(access.data(), access.size()) }), AccessMode::ReadWrite);
}

// A value without a name of its own still prints as a fixed spelling instead of stopping or giving
// nothing. The fallback is not always the first name in the lists above: shader stages give
// "compute" and language features give "fragment_depth".
TEST(WGSLEnumerations, FallbackSpellings)
{
    EXPECT_EQ(text(toString(static_cast<AddressSpace>(9))), "function");
    EXPECT_EQ(text(toString(static_cast<AccessMode>(0))), "read");
    EXPECT_EQ(text(toString(static_cast<TexelFormat>(200))), "bgra8unorm");
    EXPECT_EQ(text(toString(static_cast<InterpolationType>(7))), "flat");
    EXPECT_EQ(text(toString(static_cast<InterpolationSampling>(7))), "center");
    EXPECT_EQ(text(toString(static_cast<ShaderStage>(7))), "compute");
    EXPECT_EQ(text(toString(static_cast<SeverityControl>(9))), "error");
    EXPECT_EQ(text(toString(static_cast<TriggeringRule>(5))), "derivative_uniformity");
    EXPECT_EQ(text(toString(static_cast<Builtin>(99))), "clip_distances");
    EXPECT_EQ(text(toString(static_cast<Extension>(3))), "clip_distances");
    EXPECT_EQ(text(toString(Extension::DualSourceBlending)), "dual_source_blending");
    // 2048 is 1 << 11, the last real feature, so it keeps its own name. The two values after it
    // are no single bit: 0 has none and 3 has two, and both end in the fallback.
    EXPECT_EQ(text(toString(static_cast<LanguageFeature>(2048))), "uniform_buffer_standard_layout");
    EXPECT_EQ(text(toString(static_cast<LanguageFeature>(0))), "fragment_depth");
    EXPECT_EQ(printed(static_cast<LanguageFeature>(3)), "fragment_depth");
}

TEST(WGSLEnumerations, DefaultAccessModes)
{
    struct Case {
        AddressSpace space;
        AccessMode mode;
    } cases[] = {
        { AddressSpace::Function, AccessMode::ReadWrite }, { AddressSpace::Handle, AccessMode::Read }, { AddressSpace::Private, AccessMode::ReadWrite },
        { AddressSpace::Storage, AccessMode::Read }, { AddressSpace::Uniform, AccessMode::Read }, { AddressSpace::Workgroup, AccessMode::ReadWrite },
    };
    // Function, private and workgroup variables can be written by default; handle, storage and
    // uniform ones are read-only unless the program says otherwise.
    for (auto& [space, mode] : cases)
        EXPECT_EQ(defaultAccessModeForAddressSpace(space), mode);
}

} // namespace
