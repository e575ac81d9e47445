/*
 * Translates between the WGSL words for address spaces, formats, builtins and the like and their
 * enumeration values. One table per enumeration serves both directions: the parse functions look a
 * spelling up through a sorted map built on the table, and the toString functions scan the same
 * table for the value. Printing goes through toString, so printed text and spelling cannot drift
 * apart. The tables are constant and nothing here keeps mutable state, so calls may come in any
 * order. Apart from the spellings, the default access mode of each address space is decided here.
 */
#include "WGSL/WGSLEnums.h"

#include "orrin/SortedArrayMap.h"
#include "orrin/text/ASCIILiteral.h"
#include "orrin/text/PrintStream.h"
#include "orrin/text/String.h"
#include <span>
#include <utility>

namespace WGSL {

namespace {

// Each table holds exactly the spellings of its enumeration, sorted by spelling in code-point order.
static constexpr std::pair<Orrin::ComparableASCIILiteral, AddressSpace> addressSpaceEntries[] = {
    { "function", AddressSpace::Function },
    { "handle", AddressSpace::Handle },
    { "private", AddressSpace::Private },
    { "storage", AddressSpace::Storage },
    { "uniform", AddressSpace::Uniform },
    { "workgroup", AddressSpace::Workgroup },
};

// The order is by spelling, not by value: "read_write" (3) stands before "write" (2), and "read"
// comes first because a prefix sorts before its extensions.
static constexpr std::pair<Orrin::ComparableASCIILiteral, AccessMode> accessModeEntries[] = {
    { "read", AccessMode::Read },
    { "read_write", AccessMode::ReadWrite },
    { "write", AccessMode::Write },
};

// Code-point order puts digits before letters and compares digit by digit, so "r16..." and
// "r32..." precede "r8...", and "rg8unorm" precedes "rgb10a2uint" ('8' before 'b'). A new format
// goes where this order places it, not where its channel width would suggest.
static constexpr std::pair<Orrin::ComparableASCIILiteral, TexelFormat> texelFormatEntries[] = {
    { "bgra8unorm", TexelFormat::BGRA8unorm },
    { "r16float", TexelFormat::R16float },
    { "r16sint", TexelFormat::R16sint },
    { "r16snorm", TexelFormat::R16snorm },
    { "r16uint", TexelFormat::R16uint },
    { "r16unorm", TexelFormat::R16unorm },
    { "r32float", TexelFormat::R32float },
    { "r32sint", TexelFormat::R32sint },
    { "r32uint", TexelFormat::R32uint },
    { "r8sint", TexelFormat::R8sint },
    { "r8snorm", TexelFormat::R8snorm },
    { "r8uint", TexelFormat::R8uint },
    { "r8unorm", TexelFormat::R8unorm },
    { "rg11b10ufloat", TexelFormat::RG11B10ufloat },
    { "rg16float", TexelFormat::RG16float },
    { "rg16sint", TexelFormat::RG16sint },
    { "rg16snorm", TexelFormat::RG16snorm },
    { "rg16uint", TexelFormat::RG16uint },
    { "rg16unorm", TexelFormat::RG16unorm },
    { "rg32float", TexelFormat::RG32float },
    { "rg32sint", TexelFormat::RG32sint },
    { "rg32uint", TexelFormat::RG32uint },
    { "rg8sint", TexelFormat::RG8sint },
    { "rg8snorm", TexelFormat::RG8snorm },
    { "rg8uint", TexelFormat::RG8uint },
    { "rg8unorm", TexelFormat::RG8unorm },
    { "rgb10a2uint", TexelFormat::RGB10A2uint },
    { "rgb10a2unorm", TexelFormat::RGB10A2unorm },
    { "rgba16float", TexelFormat::RGBA16float },
    { "rgba16sint", TexelFormat::RGBA16sint },
    { "rgba16snorm", TexelFormat::RGBA16snorm },
    { "rgba16uint", TexelFormat::RGBA16uint },
    { "rgba16unorm", TexelFormat::RGBA16unorm },
    { "rgba32float", TexelFormat::RGBA32float },
    { "rgba32sint", TexelFormat::RGBA32sint },
    { "rgba32uint", TexelFormat::RGBA32uint },
    { "rgba8sint", TexelFormat::RGBA8sint },
    { "rgba8snorm", TexelFormat::RGBA8snorm },
    { "rgba8uint", TexelFormat::RGBA8uint },
    { "rgba8unorm", TexelFormat::RGBA8unorm },
};

static constexpr std::pair<Orrin::ComparableASCIILiteral, InterpolationType> interpolationTypeEntries[] = {
    { "flat", InterpolationType::Flat },
    { "linear", InterpolationType::Linear },
    { "perspective", InterpolationType::Perspective },
};

static constexpr std::pair<Orrin::ComparableASCIILiteral, InterpolationSampling> interpolationSamplingEntries[] = {
    { "center", InterpolationSampling::Center },
    { "centroid", InterpolationSampling::Centroid },
    { "either", InterpolationSampling::Either },
    { "first", InterpolationSampling::First },
    { "sample", InterpolationSampling::Sample },
};

// Each entry names a single stage bit; a union of stages has no spelling here.
static constexpr std::pair<Orrin::ComparableASCIILiteral, ShaderStage> shaderStageEntries[] = {
    { "compute", ShaderStage::Compute },
    { "fragment", ShaderStage::Fragment },
    { "vertex", ShaderStage::Vertex },
};

// The values follow the alphabet, not strength: off (2) lies between info (1) and warning (3), so
// comparing the numbers does not rank severities.
static constexpr std::pair<Orrin::ComparableASCIILiteral, SeverityControl> severityControlEntries[] = {
    { "error", SeverityControl::Error },
    { "info", SeverityControl::Info },
    { "off", SeverityControl::Off },
    { "warning", SeverityControl::Warning },
};

static constexpr std::pair<Orrin::ComparableASCIILiteral, TriggeringRule> triggeringRuleEntries[] = {
    { "derivative_uniformity", TriggeringRule::DerivativeUniformity },
    { "subgroup_uniformity", TriggeringRule::SubgroupUniformity },
};

// Some spellings recur in other tables: "clip_distances" and "primitive_index" are also
// extensions, and "subgroup_id" is also a language feature. The text alone does not tell which is
// meant; the caller chooses by the parse function it calls.
static constexpr std::pair<Orrin::ComparableASCIILiteral, Builtin> builtinEntries[] = {
    { "clip_distances", Builtin::ClipDistances },
    { "frag_depth", Builtin::FragDepth },
    { "front_facing", Builtin::FrontFacing },
    { "global_invocation_id", Builtin::GlobalInvocationId },
    { "global_invocation_index", Builtin::GlobalInvocationIndex },
    { "instance_index", Builtin::InstanceIndex },
    { "local_invocation_id", Builtin::LocalInvocationId },
    { "local_invocation_index", Builtin::LocalInvocationIndex },
    { "num_subgroups", Builtin::NumSubgroups },
    { "num_workgroups", Builtin::NumWorkgroups },
    { "position", Builtin::Position },
    { "primitive_index", Builtin::PrimitiveIndex },
    { "sample_index", Builtin::SampleIndex },
    { "sample_mask", Builtin::SampleMask },
    { "subgroup_id", Builtin::SubgroupId },
    { "subgroup_invocation_id", Builtin::SubgroupInvocationId },
    { "subgroup_size", Builtin::SubgroupSize },
    { "threads_per_threadgroup", Builtin::ThreadsPerThreadgroup },
    { "vertex_index", Builtin::VertexIndex },
    { "workgroup_id", Builtin::WorkgroupId },
    { "workgroup_index", Builtin::WorkgroupIndex },
};

// The same spellings stand in extensionRequirements in WGSL.cpp, there in bit order. An extension
// added only here would parse, but checkEnabledExtensions, which walks that other list, would
// never test whether the device allows it.
static constexpr std::pair<Orrin::ComparableASCIILiteral, Extension> extensionEntries[] = {
    { "clip_distances", Extension::ClipDistances },
    { "dual_source_blending", Extension::DualSourceBlending },
    { "f16", Extension::F16 },
    { "primitive_index", Extension::PrimitiveIndex },
    { "subgroups", Extension::Subgroups },
};

// Sorted by spelling, while the enumeration numbers its bits in another order: "fragment_depth"
// comes first here but is bit 7.
static constexpr std::pair<Orrin::ComparableASCIILiteral, LanguageFeature> languageFeatureEntries[] = {
    { "fragment_depth", LanguageFeature::FragmentDepth },
    { "linear_indexing", LanguageFeature::LinearIndexing },
    { "packed_4x8_integer_dot_product", LanguageFeature::Packed4x8IntegerDotProduct },
    { "pointer_composite_access", LanguageFeature::PointerCompositeAccess },
    { "readonly_and_readwrite_storage_textures", LanguageFeature::ReadonlyAndReadwriteStorageTextures },
    { "subgroup_id", LanguageFeature::SubgroupId },
    { "subgroup_uniformity", LanguageFeature::SubgroupUniformity },
    { "swizzle_assignment", LanguageFeature::SwizzleAssignment },
    { "texture_and_sampler_let", LanguageFeature::TextureAndSamplerLet },
    { "texture_formats_tier1", LanguageFeature::TextureFormatsTier1 },
    { "uniform_buffer_standard_layout", LanguageFeature::UniformBufferStandardLayout },
    { "unrestricted_pointer_parameters", LanguageFeature::UnrestrictedPointerParameters },
};


// The lookup shared by the parse functions. The result type comes from the map, so one body serves
// every enumeration, and an unknown word becomes an empty optional for the caller to report.
template<typename Map>
auto parseSpelling(const Map& map, const Orrin::String& text) -> std::optional<typename Map::ValueType>
{
    // Null is answered before the map is asked, so the lookup never receives a null string.
    if (text.isNull())
        return std::nullopt;
    // tryGet gives a pointer, null when the spelling is absent. The test is on the pointer, not on
    // the value, so an enumerator equal to 0, such as AddressSpace::Function, still counts as
    // found.
    if (auto* value = map.tryGet(text))
        return *value;
    return std::nullopt;
}

// The reverse lookup shared by the toString functions. It scans linearly because the tables are
// ordered by spelling, which does not help a search by value; the longest table has 40 entries.
// The array is taken by reference so that its length N is deduced.
template<typename E, size_t N>
Orrin::ASCIILiteral spellingOf(const std::pair<Orrin::ComparableASCIILiteral, E> (&entries)[N], E value, Orrin::ASCIILiteral fallback)
{
    for (auto& entry : entries) {
        if (entry.second == value)
            return entry.first.literal;
    }
    // Reached when no entry holds the value, as for a number cast to the enumeration or a union of
    // bits. The fallback is itself a valid spelling, so the caller cannot tell it from a real
    // match.
    return fallback;
}

} // namespace

Orrin::ASCIILiteral toString(AddressSpace value)
{
    // Each fallback in these functions is the first spelling of its table. For AddressSpace, a
    // stray value 6 therefore prints as "function", just as 0 does.
    return spellingOf(addressSpaceEntries, value, "function"_s);
}

void printInternal(Orrin::PrintStream& out, AddressSpace value)
{
    toString(value).dump(out);
}

std::optional<AddressSpace> parseAddressSpace(const Orrin::String& text)
{
    // Being static constexpr, the map is a compile-time constant shared by all calls, with no
    // set-up on the first one. Its key and value types are deduced from the table.
    static constexpr Orrin::SortedArrayMap map { addressSpaceEntries };
    return parseSpelling(map, text);
}

Orrin::ASCIILiteral toString(AccessMode value)
{
    // No enumerator is 0 here, so a zeroed AccessMode takes the fallback and reads as "read".
    return spellingOf(accessModeEntries, value, "read"_s);
}

void printInternal(Orrin::PrintStream& out, AccessMode value)
{
    toString(value).dump(out);
}

std::optional<AccessMode> parseAccessMode(const Orrin::String& text)
{
    static constexpr Orrin::SortedArrayMap map { accessModeEntries };
    return parseSpelling(map, text);
}

Orrin::ASCIILiteral toString(TexelFormat value)
{
    return spellingOf(texelFormatEntries, value, "bgra8unorm"_s);
}

void printInternal(Orrin::PrintStream& out, TexelFormat value)
{
    toString(value).dump(out);
}

std::optional<TexelFormat> parseTexelFormat(const Orrin::String& text)
{
    static constexpr Orrin::SortedArrayMap map { texelFormatEntries };
    return parseSpelling(map, text);
}

Orrin::ASCIILiteral toString(InterpolationType value)
{
    return spellingOf(interpolationTypeEntries, value, "flat"_s);
}

void printInternal(Orrin::PrintStream& out, InterpolationType value)
{
    toString(value).dump(out);
}

std::optional<InterpolationType> parseInterpolationType(const Orrin::String& text)
{
    static constexpr Orrin::SortedArrayMap map { interpolationTypeEntries };
    return parseSpelling(map, text);
}

Orrin::ASCIILiteral toString(InterpolationSampling value)
{
    return spellingOf(interpolationSamplingEntries, value, "center"_s);
}

void printInternal(Orrin::PrintStream& out, InterpolationSampling value)
{
    toString(value).dump(out);
}

std::optional<InterpolationSampling> parseInterpolationSampling(const Orrin::String& text)
{
    static constexpr Orrin::SortedArrayMap map { interpolationSamplingEntries };
    return parseSpelling(map, text);
}

Orrin::ASCIILiteral toString(ShaderStage value)
{
    // Meant for one stage at a time: Vertex and Fragment together are 1 | 2 = 3, which matches no
    // entry and would print as "compute". A set of stages has to be spelled out bit by bit.
    return spellingOf(shaderStageEntries, value, "compute"_s);
}

void printInternal(Orrin::PrintStream& out, ShaderStage value)
{
    toString(value).dump(out);
}

std::optional<ShaderStage> parseShaderStage(const Orrin::String& text)
{
    static constexpr Orrin::SortedArrayMap map { shaderStageEntries };
    return parseSpelling(map, text);
}

Orrin::ASCIILiteral toString(SeverityControl value)
{
    // An unlisted severity reads as "error", the strictest of the four.
    return spellingOf(severityControlEntries, value, "error"_s);
}

void printInternal(Orrin::PrintStream& out, SeverityControl value)
{
    toString(value).dump(out);
}

std::optional<SeverityControl> parseSeverityControl(const Orrin::String& text)
{
    static constexpr Orrin::SortedArrayMap map { severityControlEntries };
    return parseSpelling(map, text);
}

Orrin::ASCIILiteral toString(TriggeringRule value)
{
    return spellingOf(triggeringRuleEntries, value, "derivative_uniformity"_s);
}

void printInternal(Orrin::PrintStream& out, TriggeringRule value)
{
    toString(value).dump(out);
}

// Knows just the two rule names in its table; any other name gives an empty optional, and what
// that means is up to the caller.
std::optional<TriggeringRule> parseTriggeringRule(const Orrin::String& text)
{
    static constexpr Orrin::SortedArrayMap map { triggeringRuleEntries };
    return parseSpelling(map, text);
}

Orrin::ASCIILiteral toString(Builtin value)
{
    return spellingOf(builtinEntries, value, "clip_distances"_s);
}

void printInternal(Orrin::PrintStream& out, Builtin value)
{
    toString(value).dump(out);
}

std::optional<Builtin> parseBuiltin(const Orrin::String& text)
{
    static constexpr Orrin::SortedArrayMap map { builtinEntries };
    return parseSpelling(map, text);
}

Orrin::ASCIILiteral toString(Extension value)
{
    // As with stages, a union of bits has no spelling: F16 and Subgroups together are 2 | 8 = 10
    // and would print as "clip_distances".
    return spellingOf(extensionEntries, value, "clip_distances"_s);
}

void printInternal(Orrin::PrintStream& out, Extension value)
{
    toString(value).dump(out);
}

std::optional<Extension> parseExtension(const Orrin::String& text)
{
    static constexpr Orrin::SortedArrayMap map { extensionEntries };
    return parseSpelling(map, text);
}

Orrin::ASCIILiteral toString(LanguageFeature value)
{
    // The fallback is the alphabetically first feature, not the one with the lowest bit, which is
    // Packed4x8IntegerDotProduct.
    return spellingOf(languageFeatureEntries, value, "fragment_depth"_s);
}

void printInternal(Orrin::PrintStream& out, LanguageFeature value)
{
    toString(value).dump(out);
}

std::optional<LanguageFeature> parseLanguageFeature(const Orrin::String& text)
{
    static constexpr Orrin::SortedArrayMap map { languageFeatureEntries };
    return parseSpelling(map, text);
}

// Gives `var<private>` read_write but `var<storage>` read, so a writable storage buffer must state
// its mode in the source.
AccessMode defaultAccessModeForAddressSpace(AddressSpace addressSpace)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when an address space is added.
    switch (addressSpace) {
    // Memory that belongs to an invocation or a workgroup is writable unless stated otherwise.
    case AddressSpace::Function:
    case AddressSpace::Private:
    case AddressSpace::Workgroup:
        return AccessMode::ReadWrite;
    // Resources bound from outside the shader start out read-only.
    case AddressSpace::Handle:
    case AddressSpace::Storage:
    case AddressSpace::Uniform:
        return AccessMode::Read;
    }
    // Reached only by a value that is no enumerator, such as 6; it gets the more restrictive mode.
    return AccessMode::Read;
}

} // namespace WGSL
