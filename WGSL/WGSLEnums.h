#pragma once

#include <cstdint>
#include <optional>

namespace Orrin {
class ASCIILiteral;
class PrintStream;
class String;
}

namespace WGSL {

// The WGSL vocabulary kept as values. Every enumeration fits one byte except LanguageFeature (16 bits);
// the values are part of the interface (other passes store and compare them).

enum class AddressSpace : uint8_t {
    Function = 0,
    Handle = 1,
    Private = 2,
    Storage = 3,
    Uniform = 4,
    Workgroup = 5,
};

enum class AccessMode : uint8_t {
    Read = 1,
    Write = 2,
    ReadWrite = 3,
};

// Alphabetical order of the spellings.
enum class TexelFormat : uint8_t {
    BGRA8unorm = 0,
    R16float,
    R16sint,
    R16snorm,
    R16uint,
    R16unorm,
    R32float,
    R32sint,
    R32uint,
    R8sint,
    R8snorm,
    R8uint,
    R8unorm,
    RG11B10ufloat,
    RG16float,
    RG16sint,
    RG16snorm,
    RG16uint,
    RG16unorm,
    RG32float,
    RG32sint,
    RG32uint,
    RG8sint,
    RG8snorm,
    RG8uint,
    RG8unorm,
    RGB10A2uint,
    RGB10A2unorm,
    RGBA16float,
    RGBA16sint,
    RGBA16snorm,
    RGBA16uint,
    RGBA16unorm,
    RGBA32float,
    RGBA32sint,
    RGBA32uint,
    RGBA8sint,
    RGBA8snorm,
    RGBA8uint,
    RGBA8unorm,
};

enum class InterpolationType : uint8_t {
    Flat = 0,
    Linear = 1,
    Perspective = 2,
};

enum class InterpolationSampling : uint8_t {
    Center = 0,
    Centroid = 1,
    Either = 2,
    First = 3,
    Sample = 4,
};

// Bits: a set of stages is an Orrin::OptionSet<ShaderStage>.
enum class ShaderStage : uint8_t {
    Vertex = 1 << 0,
    Fragment = 1 << 1,
    Compute = 1 << 2,
};

enum class SeverityControl : uint8_t {
    Error = 0,
    Info = 1,
    Off = 2,
    Warning = 3,
};

enum class TriggeringRule : uint8_t {
    DerivativeUniformity = 0,
    SubgroupUniformity = 1,
};

// Alphabetical order of the spellings.
enum class Builtin : uint8_t {
    ClipDistances = 0,
    FragDepth,
    FrontFacing,
    GlobalInvocationId,
    GlobalInvocationIndex,
    InstanceIndex,
    LocalInvocationId,
    LocalInvocationIndex,
    NumSubgroups,
    NumWorkgroups,
    Position,
    PrimitiveIndex,
    SampleIndex,
    SampleMask,
    SubgroupId,
    SubgroupInvocationId,
    SubgroupSize,
    ThreadsPerThreadgroup,
    VertexIndex,
    WorkgroupId,
    WorkgroupIndex,
};

// Bits: a set of extensions is an Orrin::OptionSet<Extension>.
enum class Extension : uint8_t {
    ClipDistances = 1 << 0,
    F16 = 1 << 1,
    PrimitiveIndex = 1 << 2,
    Subgroups = 1 << 3,
    DualSourceBlending = 1 << 4,
};

// Bits: a set of features is an Orrin::OptionSet<LanguageFeature>.
enum class LanguageFeature : uint16_t {
    Packed4x8IntegerDotProduct = 1 << 0,
    PointerCompositeAccess = 1 << 1,
    ReadonlyAndReadwriteStorageTextures = 1 << 2,
    TextureFormatsTier1 = 1 << 3,
    UnrestrictedPointerParameters = 1 << 4,
    SubgroupId = 1 << 5,
    SubgroupUniformity = 1 << 6,
    FragmentDepth = 1 << 7,
    LinearIndexing = 1 << 8,
    SwizzleAssignment = 1 << 9,
    TextureAndSamplerLet = 1 << 10,
    UniformBufferStandardLayout = 1 << 11,
};

// Spellings. A value outside its table gives a fixed fallback spelling instead of failing.
Orrin::ASCIILiteral toString(AddressSpace);
Orrin::ASCIILiteral toString(AccessMode);
Orrin::ASCIILiteral toString(TexelFormat);
Orrin::ASCIILiteral toString(InterpolationType);
Orrin::ASCIILiteral toString(InterpolationSampling);
Orrin::ASCIILiteral toString(ShaderStage);
Orrin::ASCIILiteral toString(SeverityControl);
Orrin::ASCIILiteral toString(TriggeringRule);
Orrin::ASCIILiteral toString(Builtin);
Orrin::ASCIILiteral toString(Extension);
Orrin::ASCIILiteral toString(LanguageFeature);

void printInternal(Orrin::PrintStream&, AddressSpace);
void printInternal(Orrin::PrintStream&, AccessMode);
void printInternal(Orrin::PrintStream&, TexelFormat);
void printInternal(Orrin::PrintStream&, InterpolationType);
void printInternal(Orrin::PrintStream&, InterpolationSampling);
void printInternal(Orrin::PrintStream&, ShaderStage);
void printInternal(Orrin::PrintStream&, SeverityControl);
void printInternal(Orrin::PrintStream&, TriggeringRule);
void printInternal(Orrin::PrintStream&, Builtin);
void printInternal(Orrin::PrintStream&, Extension);
void printInternal(Orrin::PrintStream&, LanguageFeature);

// Exact, case-sensitive match of the whole text; a null string matches nothing.
std::optional<AddressSpace> parseAddressSpace(const Orrin::String&);
std::optional<AccessMode> parseAccessMode(const Orrin::String&);
std::optional<TexelFormat> parseTexelFormat(const Orrin::String&);
std::optional<InterpolationType> parseInterpolationType(const Orrin::String&);
std::optional<InterpolationSampling> parseInterpolationSampling(const Orrin::String&);
std::optional<ShaderStage> parseShaderStage(const Orrin::String&);
std::optional<SeverityControl> parseSeverityControl(const Orrin::String&);
std::optional<TriggeringRule> parseTriggeringRule(const Orrin::String&);
std::optional<Builtin> parseBuiltin(const Orrin::String&);
std::optional<Extension> parseExtension(const Orrin::String&);
std::optional<LanguageFeature> parseLanguageFeature(const Orrin::String&);

// The access mode a variable or pointer gets when none is written.
AccessMode defaultAccessModeForAddressSpace(AddressSpace);

} // namespace WGSL
