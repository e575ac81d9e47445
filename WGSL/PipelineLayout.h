/*
 * Describes, as plain data, which resources an entry point binds and where each one is found. A
 * PipelineLayout holds bind groups, a group holds entries, and an entry pairs its binding numbers
 * and stage visibility with a variant that says what kind of resource it is. An entry also has
 * three optional numbers per shader stage, and stageFields picks the three of a given stage so
 * that code can treat the stages alike. The records enforce no rules of their own: whoever fills
 * them has to make the parts agree.
 */
#pragma once

#include "WGSL/WGSLEnums.h"
#include "orrin/Assertions.h"
#include "orrin/OptionSet.h"
#include "orrin/Vector.h"
#include "orrin/text/String.h"
#include <cstdint>
#include <optional>
#include <variant>

namespace WGSL {

// The caller's description of where every resource of an entry point lives in the host's argument
// buffers, or the default layout the compiler builds when the caller gives none.

enum class BufferBindingType : uint8_t {
    Uniform = 0,
    Storage = 1,
    ReadOnlyStorage = 2,
};

enum class SamplerBindingType : uint8_t {
    Filtering = 0,
    NonFiltering = 1,
    Comparison = 2,
};

enum class TextureSampleType : uint8_t {
    Float = 0,
    UnfilterableFloat = 1,
    Depth = 2,
    SignedInt = 3,
    UnsignedInt = 4,
};

enum class TextureViewDimension : uint8_t {
    OneDimensional = 0,
    TwoDimensional = 1,
    TwoDimensionalArray = 2,
    Cube = 3,
    CubeArray = 4,
    ThreeDimensional = 5,
};

enum class StorageTextureAccess : uint8_t {
    WriteOnly = 0,
    ReadOnly = 1,
    ReadWrite = 2,
};

// What kind of binding a resource's type calls for; the names are printed by layout mismatch messages.
enum class BindingType : uint8_t {
    Undefined = 0,
    Buffer,
    Texture,
    TextureMultisampled,
    TextureStorageReadOnly,
    TextureStorageReadWrite,
    TextureStorageWriteOnly,
    Sampler,
    SamplerComparison,
    TextureExternal,
};

struct BufferBindingLayout {
    BufferBindingType type { BufferBindingType::Uniform };
    bool hasDynamicOffset { false };
    uint64_t minBindingSize { 0 };
};

struct SamplerBindingLayout {
    SamplerBindingType type { SamplerBindingType::Filtering };
};

struct TextureBindingLayout {
    TextureSampleType sampleType { TextureSampleType::Float };
    TextureViewDimension viewDimension { TextureViewDimension::TwoDimensional };
    bool multisampled { false };
};

struct StorageTextureBindingLayout {
    StorageTextureAccess access { StorageTextureAccess::WriteOnly };
    TexelFormat format { TexelFormat::BGRA8unorm };
    TextureViewDimension viewDimension { TextureViewDimension::TwoDimensional };
};

// Has no settings: being the alternative that a BindingMember holds is all the information it
// gives.
struct ExternalTextureBindingLayout { };

using BindingMember = std::variant<BufferBindingLayout, SamplerBindingLayout, TextureBindingLayout, StorageTextureBindingLayout, ExternalTextureBindingLayout>;

// A default-constructed entry already describes a buffer, because BufferBindingLayout is the
// variant's first alternative: uniform, no dynamic offset, minimum size 0. Any other resource
// needs bindingMember assigned.
struct BindGroupLayoutEntry {
    uint32_t binding { 0 };
    uint32_t wgslBinding { 0 };
    Orrin::OptionSet<ShaderStage> visibility;
    BindingMember bindingMember;
    Orrin::String name;
    // In this and the following fields an empty optional means that no number was given, which is
    // different from holding 0.
    std::optional<uint32_t> vertexMemberId;
    std::optional<uint32_t> vertexLengthMemberId;
    std::optional<uint32_t> vertexDynamicOffsetSlot;
    std::optional<uint32_t> fragmentMemberId;
    std::optional<uint32_t> fragmentLengthMemberId;
    std::optional<uint32_t> fragmentDynamicOffsetSlot;
    std::optional<uint32_t> computeMemberId;
    std::optional<uint32_t> computeLengthMemberId;
    std::optional<uint32_t> computeDynamicOffsetSlot;
};

// The fields of an entry that hold one stage's member id, length member id and dynamic offset slot:
// `entry.*stageFields(stage).memberId`.
struct BindGroupLayoutStageFields {
    std::optional<uint32_t> BindGroupLayoutEntry::*memberId;
    std::optional<uint32_t> BindGroupLayoutEntry::*lengthMemberId;
    std::optional<uint32_t> BindGroupLayoutEntry::*dynamicOffsetSlot;
};

// Returns pointers to members rather than values, so one result can read or write any entry. For
// Fragment, lengthMemberId in the result selects fragmentLengthMemberId of whichever entry it is
// applied to.
inline BindGroupLayoutStageFields stageFields(ShaderStage stage)
{
    using Entry = BindGroupLayoutEntry;
    switch (stage) {
    case ShaderStage::Vertex:
        return { &Entry::vertexMemberId, &Entry::vertexLengthMemberId, &Entry::vertexDynamicOffsetSlot };
    case ShaderStage::Fragment:
        return { &Entry::fragmentMemberId, &Entry::fragmentLengthMemberId, &Entry::fragmentDynamicOffsetSlot };
    case ShaderStage::Compute:
        return { &Entry::computeMemberId, &Entry::computeLengthMemberId, &Entry::computeDynamicOffsetSlot };
    }
    // The switch has no default, so a stage value outside its three cases arrives here and stops
    // the program instead of running off the end without a result.
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

struct BindGroupLayout {
    uint32_t group { 0 };
    Orrin::Vector<BindGroupLayoutEntry> entries;
};

struct PipelineLayout {
    Orrin::Vector<BindGroupLayout> bindGroupLayouts;
};

} // namespace WGSL
