/*
 * Checks the descriptors a WebGPU device is asked to build objects from, and delivers the device's
 * errors and its loss to callbacks. For buffers, textures, views and layouts, ordered rules yield
 * the first error text or none; generateError hands a text to the innermost matching error scope
 * of the calling thread, or else to the uncaptured error callback, and the object is returned all
 * the same, marked invalid. The format tables are read by format number and serve textures, views,
 * color targets and storage texture entries. m_lock guards the error scopes and the
 * object-interface lost callback, and user callbacks run after it is released.
 */
#include "Platform/WebGPU/InstanceCore.h"

#include "Platform/WebGPU/WorkerPool.h"
#include "orrin/text/StringConcatenate.h"

#include <algorithm>
#include <bit>
#include <thread>
#include <iterator>

namespace WebGPU {

namespace {

WGPUDeviceLostReason nativeReason(DeviceLostReason reason)
{
    switch (reason) {
    case DeviceLostReason::Unknown:
        return WGPUDeviceLostReason_Unknown;
    case DeviceLostReason::Destroyed:
        return WGPUDeviceLostReason_Destroyed;
    }
    // Reached by a value outside the enumerators, which a cast can produce. Leaving `default` out
    // of the switch lets a compiler warn when an enumerator is added without a case.
    return WGPUDeviceLostReason_Unknown;
}

WGPUErrorType nativeErrorType(ErrorType type)
{
    switch (type) {
    case ErrorType::Validation:
        return WGPUErrorType_Validation;
    case ErrorType::OutOfMemory:
        return WGPUErrorType_OutOfMemory;
    case ErrorType::Internal:
        return WGPUErrorType_Internal;
    }
    // A kind outside the enumerators still counts as an error, so it must not turn into NoError:
    // popErrorScope reports NoError for a scope that caught nothing.
    return WGPUErrorType_Unknown;
}

// The filter comes from the C interface and can hold any number. An unlisted one gives nullopt,
// which pushErrorScope turns into a validation error instead of pushing a scope that could match
// nothing.
std::optional<ErrorType> errorTypeForFilter(WGPUErrorFilter filter)
{
    switch (filter) {
    case WGPUErrorFilter_Validation:
        return ErrorType::Validation;
    case WGPUErrorFilter_OutOfMemory:
        return ErrorType::OutOfMemory;
    case WGPUErrorFilter_Internal:
        return ErrorType::Internal;
    default:
        return std::nullopt;
    }
}

// isBroken returns true for a bad descriptor, and the message says what should have held. The
// lambdas of the table capture nothing, so they convert to plain function pointers and the table
// can be constexpr; a rule that needs more than the descriptor and the limits needs another
// parameter here.
struct BufferRule {
    bool (*isBroken)(const BufferDescriptor&, const Limits&);
    Orrin::ASCIILiteral message;
};

// In order; only the first broken rule is reported, so one bad descriptor raises one error.
constexpr BufferRule bufferRules[] = {
    { [](const BufferDescriptor& descriptor, const Limits&) { return !descriptor.usage; }, "Buffer usage must not be empty"_s },
    { [](const BufferDescriptor& descriptor, const Limits&) { return !!(descriptor.usage & ~BufferUsage::All); }, "Buffer usage has unknown bits"_s },
    { [](const BufferDescriptor& descriptor, const Limits&) { return (descriptor.usage & BufferUsage::MapRead) && (descriptor.usage & ~(BufferUsage::MapRead | BufferUsage::CopyDestination)); },
        "A buffer with MapRead usage may only also have CopyDst usage"_s },
    { [](const BufferDescriptor& descriptor, const Limits&) { return (descriptor.usage & BufferUsage::MapWrite) && (descriptor.usage & ~(BufferUsage::MapWrite | BufferUsage::CopySource)); },
        "A buffer with MapWrite usage may only also have CopySrc usage"_s },
    { [](const BufferDescriptor& descriptor, const Limits& limits) { return descriptor.size > limits.maxBufferSize; }, "Buffer size exceeds the device's maxBufferSize limit"_s },
    { [](const BufferDescriptor& descriptor, const Limits&) { return descriptor.mappedAtCreation && descriptor.size % 4; }, "A buffer mapped at creation must have a size that is a multiple of 4"_s },
};

// Shaped like BufferRule, with fixed texts. The rules that depend on the format are apart, in
// textureFormatError, because their texts carry the format's name and the feature it lacks.
struct TextureRule {
    bool (*isBroken)(const TextureDescriptor&, const Limits&);
    Orrin::ASCIILiteral message;
};

bool isOneDimensional(const TextureDescriptor& descriptor)
{
    return descriptor.dimension == TextureDimension::OneDimensional;
}

bool isTwoDimensional(const TextureDescriptor& descriptor)
{
    return descriptor.dimension == TextureDimension::TwoDimensional;
}

bool isThreeDimensional(const TextureDescriptor& descriptor)
{
    return descriptor.dimension == TextureDimension::ThreeDimensional;
}

// A full chain halves the largest extent down to 1: array layers do not shrink, the depth of a 3D texture
// does, and a 1D texture has a single level.
uint32_t maximumMipLevelCount(const TextureDescriptor& descriptor)
{
    auto& size = descriptor.size;
    switch (descriptor.dimension) {
    case TextureDimension::OneDimensional:
        return 1;
    case TextureDimension::TwoDimensional:
        // For a nonzero n, bit_width(n) is the number of halvings down to 1, plus one: 256 x 100
        // gives bit_width(256) = 9 levels (256, 128, ... 1), and so does 300 x 100. A zero extent
        // never decides the outcome, since an earlier rule of textureRules refuses it.
        return static_cast<uint32_t>(std::bit_width(std::max(size.width, size.height)));
    case TextureDimension::ThreeDimensional:
        // A 16 x 16 x 64 volume gives bit_width(64) = 7 levels, while a 2D texture of 16 x 16 with
        // 64 layers gives 5.
        return static_cast<uint32_t>(std::bit_width(std::max({ size.width, size.height, size.depthOrArrayLayers })));
    }
    return 1;
}

// The optional features the tables below name.
constexpr auto textureFormatsTier1 = "texture-formats-tier1"_s;
// These names go into the error texts as they stand, and storage() compares them by their
// characters, so a row should use the constant and not spell the name again.
constexpr auto bgra8UnormStorage = "bgra8unorm-storage"_s;

// Whether row i of a table of formats is that of format number i, and every one of `formatCount` formats has
// its row: the tables are read by format number.
template<typename Row, size_t rowCount>
constexpr bool rowsFollowTheFormatOrder(const Row (&rows)[rowCount], size_t formatCount)
{
    // Evaluated in the static_asserts below, so a row out of place stops the build instead of
    // quietly giving a format its neighbour's capabilities.
    for (size_t i = 0; i < rowCount; ++i) {
        if (static_cast<size_t>(rows[i].format) != i)
            return false;
    }
    // The loop alone would accept a table that stops early: three rows in order for four formats
    // pass it, and fail here.
    return rowCount == formatCount;
}

// The storage capabilities of the texel formats, from the standard's table of texture formats, one row per
// texel format in the order of WGSL::TexelFormat: those of the formats a storage texture entry may name, and
// of the texture formats of the same name.
struct StorageTexelFormat {
    // Read by the order check. Lookups go by index and do not consult it.
    WGSL::TexelFormat format;
    // Read-only and write-only access.
    bool supportsStorage;
    // True for the three r32 rows alone, which support storage as well. storageTextureFormatError
    // therefore looks at it last, once plain storage is known to be there.
    bool supportsReadWrite;
    // The optional feature that gives storage to a format that lacks it; null when none does.
    Orrin::ASCIILiteral storageFeature;
};

// Each row either supports storage and names no feature, or lacks it and names the feature that
// would give it. Keep to one of the two when adding a row: the errors for missing storage take the
// feature's name from here.
constexpr StorageTexelFormat storageTexelFormats[] = {
    { WGSL::TexelFormat::BGRA8unorm, false, false, bgra8UnormStorage },
    { WGSL::TexelFormat::R16float, false, false, textureFormatsTier1 },
    { WGSL::TexelFormat::R16sint, false, false, textureFormatsTier1 },
    { WGSL::TexelFormat::R16snorm, false, false, textureFormatsTier1 },
    { WGSL::TexelFormat::R16uint, false, false, textureFormatsTier1 },
    { WGSL::TexelFormat::R16unorm, false, false, textureFormatsTier1 },
    { WGSL::TexelFormat::R32float, true, true, { } },
    { WGSL::TexelFormat::R32sint, true, true, { } },
    { WGSL::TexelFormat::R32uint, true, true, { } },
    { WGSL::TexelFormat::R8sint, false, false, textureFormatsTier1 },
    { WGSL::TexelFormat::R8snorm, false, false, textureFormatsTier1 },
    { WGSL::TexelFormat::R8uint, false, false, textureFormatsTier1 },
    { WGSL::TexelFormat::R8unorm, false, false, textureFormatsTier1 },
    { WGSL::TexelFormat::RG11B10ufloat, false, false, textureFormatsTier1 },
    { WGSL::TexelFormat::RG16float, false, false, textureFormatsTier1 },
    { WGSL::TexelFormat::RG16sint, false, false, textureFormatsTier1 },
    { WGSL::TexelFormat::RG16snorm, false, false, textureFormatsTier1 },
    { WGSL::TexelFormat::RG16uint, false, false, textureFormatsTier1 },
    { WGSL::TexelFormat::RG16unorm, false, false, textureFormatsTier1 },
    { WGSL::TexelFormat::RG32float, true, false, { } },
    { WGSL::TexelFormat::RG32sint, true, false, { } },
    { WGSL::TexelFormat::RG32uint, true, false, { } },
    { WGSL::TexelFormat::RG8sint, false, false, textureFormatsTier1 },
    { WGSL::TexelFormat::RG8snorm, false, false, textureFormatsTier1 },
    { WGSL::TexelFormat::RG8uint, false, false, textureFormatsTier1 },
    { WGSL::TexelFormat::RG8unorm, false, false, textureFormatsTier1 },
    { WGSL::TexelFormat::RGB10A2uint, false, false, textureFormatsTier1 },
    { WGSL::TexelFormat::RGB10A2unorm, false, false, textureFormatsTier1 },
    { WGSL::TexelFormat::RGBA16float, true, false, { } },
    { WGSL::TexelFormat::RGBA16sint, true, false, { } },
    { WGSL::TexelFormat::RGBA16snorm, false, false, textureFormatsTier1 },
    { WGSL::TexelFormat::RGBA16uint, true, false, { } },
    { WGSL::TexelFormat::RGBA16unorm, false, false, textureFormatsTier1 },
    { WGSL::TexelFormat::RGBA32float, true, false, { } },
    { WGSL::TexelFormat::RGBA32sint, true, false, { } },
    { WGSL::TexelFormat::RGBA32uint, true, false, { } },
    { WGSL::TexelFormat::RGBA8sint, true, false, { } },
    { WGSL::TexelFormat::RGBA8snorm, true, false, { } },
    { WGSL::TexelFormat::RGBA8uint, true, false, { } },
    { WGSL::TexelFormat::RGBA8unorm, true, false, { } },
};

// The number of formats is taken from the last enumerator. A format added after RGBA8unorm needs
// its row and a change here, since the old condition would still hold without them and storage()
// indexes this table without a range check.
static_assert(rowsFollowTheFormatOrder(storageTexelFormats, static_cast<size_t>(WGSL::TexelFormat::RGBA8unorm) + 1));

// What the WebGPU standard's table of texture formats allows each format the implementation keeps, one row
// per format in the order of TextureFormat. Storage is not here: the table of texel formats above holds it
// for textures and storage texture entries alike.
struct FormatCapabilities {
    TextureFormat format;
    // The spelling shown to the user in error texts.
    Orrin::ASCIILiteral name;
    // The optional feature without which the format cannot be used at all; null when it needs none. The
    // capabilities below are those the format has with it.
    Orrin::ASCIILiteral requiredFeature;
    // Decides on RenderAttachment usage of textures and views and on color targets. The
    // static_assert below the table ties it to the byte cost and the alignment, so the three
    // change together.
    bool isRenderable;
    // Kept apart from isRenderable because the two differ: r32uint, r32sint and rgba32float are
    // renderable but not multisampled.
    bool supportsMultisampling;
    // The texel format of the same name, whose storage capabilities the format has; none for the sRGB
    // formats, which have no storage.
    std::optional<WGSL::TexelFormat> texelFormat;
    // The other format a view may have: the same texels read with or without sRGB encoding.
    std::optional<TextureFormat> srgbCounterpart;
    // What a color target of the format takes of a sample's bytes, and the alignment of its place among
    // them; 0 for a format that is not renderable.
    uint32_t renderTargetPixelByteCost;
    // The alignment follows one component, not the whole texel: rg16float costs 4 bytes but is
    // aligned to 2. The cost need not be the texel's size either: rgba8unorm costs 8 where
    // rgba8uint costs 4.
    uint32_t renderTargetComponentAlignment;
};

// The sRGB counterparts come in pairs whose rows name each other, rgba8unorm with rgba8unorm-srgb
// and bgra8unorm with bgra8unorm-srgb. Both rows have to be set, because the check of view formats
// reads the row of the texture's own format and no other.
constexpr FormatCapabilities formatCapabilities[] = {
    { TextureFormat::R8Unorm, "r8unorm"_s, { }, true, true, WGSL::TexelFormat::R8unorm, std::nullopt, 1, 1 },
    { TextureFormat::R8Snorm, "r8snorm"_s, { }, false, false, WGSL::TexelFormat::R8snorm, std::nullopt, 0, 0 },
    { TextureFormat::R8Uint, "r8uint"_s, { }, true, true, WGSL::TexelFormat::R8uint, std::nullopt, 1, 1 },
    { TextureFormat::R8Sint, "r8sint"_s, { }, true, true, WGSL::TexelFormat::R8sint, std::nullopt, 1, 1 },
    { TextureFormat::R16Unorm, "r16unorm"_s, textureFormatsTier1, true, true, WGSL::TexelFormat::R16unorm, std::nullopt, 2, 2 },
    { TextureFormat::R16Snorm, "r16snorm"_s, textureFormatsTier1, true, true, WGSL::TexelFormat::R16snorm, std::nullopt, 2, 2 },
    { TextureFormat::R16Uint, "r16uint"_s, { }, true, true, WGSL::TexelFormat::R16uint, std::nullopt, 2, 2 },
    { TextureFormat::R16Sint, "r16sint"_s, { }, true, true, WGSL::TexelFormat::R16sint, std::nullopt, 2, 2 },
    { TextureFormat::R16Float, "r16float"_s, { }, true, true, WGSL::TexelFormat::R16float, std::nullopt, 2, 2 },
    { TextureFormat::RG8Unorm, "rg8unorm"_s, { }, true, true, WGSL::TexelFormat::RG8unorm, std::nullopt, 2, 1 },
    { TextureFormat::RG8Snorm, "rg8snorm"_s, { }, false, false, WGSL::TexelFormat::RG8snorm, std::nullopt, 0, 0 },
    { TextureFormat::RG8Uint, "rg8uint"_s, { }, true, true, WGSL::TexelFormat::RG8uint, std::nullopt, 2, 1 },
    { TextureFormat::RG8Sint, "rg8sint"_s, { }, true, true, WGSL::TexelFormat::RG8sint, std::nullopt, 2, 1 },
    { TextureFormat::R32Uint, "r32uint"_s, { }, true, false, WGSL::TexelFormat::R32uint, std::nullopt, 4, 4 },
    { TextureFormat::R32Sint, "r32sint"_s, { }, true, false, WGSL::TexelFormat::R32sint, std::nullopt, 4, 4 },
    { TextureFormat::R32Float, "r32float"_s, { }, true, true, WGSL::TexelFormat::R32float, std::nullopt, 4, 4 },
    { TextureFormat::RG16Unorm, "rg16unorm"_s, textureFormatsTier1, true, true, WGSL::TexelFormat::RG16unorm, std::nullopt, 4, 2 },
    { TextureFormat::RG16Snorm, "rg16snorm"_s, textureFormatsTier1, true, true, WGSL::TexelFormat::RG16snorm, std::nullopt, 4, 2 },
    { TextureFormat::RG16Uint, "rg16uint"_s, { }, true, true, WGSL::TexelFormat::RG16uint, std::nullopt, 4, 2 },
    { TextureFormat::RG16Sint, "rg16sint"_s, { }, true, true, WGSL::TexelFormat::RG16sint, std::nullopt, 4, 2 },
    { TextureFormat::RG16Float, "rg16float"_s, { }, true, true, WGSL::TexelFormat::RG16float, std::nullopt, 4, 2 },
    { TextureFormat::RGBA8Unorm, "rgba8unorm"_s, { }, true, true, WGSL::TexelFormat::RGBA8unorm, TextureFormat::RGBA8UnormSRGB, 8, 1 },
    { TextureFormat::RGBA8UnormSRGB, "rgba8unorm-srgb"_s, { }, true, true, std::nullopt, TextureFormat::RGBA8Unorm, 8, 1 },
    { TextureFormat::RGBA8Snorm, "rgba8snorm"_s, { }, false, false, WGSL::TexelFormat::RGBA8snorm, std::nullopt, 0, 0 },
    { TextureFormat::RGBA8Uint, "rgba8uint"_s, { }, true, true, WGSL::TexelFormat::RGBA8uint, std::nullopt, 4, 1 },
    { TextureFormat::RGBA8Sint, "rgba8sint"_s, { }, true, true, WGSL::TexelFormat::RGBA8sint, std::nullopt, 4, 1 },
    { TextureFormat::BGRA8Unorm, "bgra8unorm"_s, { }, true, true, WGSL::TexelFormat::BGRA8unorm, TextureFormat::BGRA8UnormSRGB, 8, 1 },
    { TextureFormat::BGRA8UnormSRGB, "bgra8unorm-srgb"_s, { }, true, true, std::nullopt, TextureFormat::BGRA8Unorm, 8, 1 },
    { TextureFormat::RGBA32Float, "rgba32float"_s, { }, true, false, WGSL::TexelFormat::RGBA32float, std::nullopt, 16, 4 },
};

// capabilities() relies on this order, since it turns a format number straight into an index. As
// with the texel formats, the last enumerator stands for the count and has to follow a new last
// format.
static_assert(rowsFollowTheFormatOrder(formatCapabilities, static_cast<size_t>(TextureFormat::RGBA32Float) + 1));
// colorTargetsError divides by the alignment after it has refused formats that are not renderable,
// so this keeps the divisor from being zero. It also catches a row that is not renderable but
// still carries a cost.
static_assert(std::ranges::all_of(formatCapabilities, [](auto& format) { return format.isRenderable == !!format.renderTargetPixelByteCost && format.isRenderable == !!format.renderTargetComponentAlignment; }));

// What storage() answers: supported, with a null feature, or unsupported, with the feature to name
// in the error if there is one.
struct TextureStorage {
    bool isSupported;
    // The optional feature that gives StorageBinding to a format that lacks it; null when none does.
    Orrin::ASCIILiteral feature;
};

// Compares the characters, since two literals of the same text need not share an address. The null
// test comes along because a null literal and an empty one have equal, empty spans.
constexpr bool isSameFeature(Orrin::ASCIILiteral a, Orrin::ASCIILiteral b)
{
    return a.isNull() == b.isNull() && std::ranges::equal(a.span(), b.span());
}

// The storage of a texture format is that of its texel format, with the feature the format cannot be used
// without taken as present: without it the format is refused before its storage is looked at.
constexpr TextureStorage storage(const FormatCapabilities& format)
{
    // The sRGB rows end here, without a feature to name, so their error says plainly that
    // StorageBinding is not supported.
    if (!format.texelFormat)
        return { false, { } };
    // The index comes from a row of formatCapabilities and not from a caller, so it needs no range
    // check as long as the static_assert on the texel table holds.
    auto& texel = storageTexelFormats[static_cast<size_t>(*format.texelFormat)];
    // r16unorm needs texture-formats-tier1 to be used at all, and its texel format gets storage
    // from that same feature, so it counts as supported. r8unorm needs no feature to be used, so
    // it stays unsupported and the feature is passed on for the error text.
    if (texel.supportsStorage || (!format.requiredFeature.isNull() && isSameFeature(texel.storageFeature, format.requiredFeature)))
        return { true, { } };
    return { false, texel.storageFeature };
}

// Null for a number that names no format.
const FormatCapabilities* capabilities(TextureFormat format)
{
    // The number may come from the C interface unchecked, so it is compared with the table's size
    // before it becomes an index. The checks turn the null result into unknownFormatError.
    auto index = static_cast<size_t>(format);
    return index < std::size(formatCapabilities) ? &formatCapabilities[index] : nullptr;
}

// `what` is "texture format" or "view format".
Orrin::String unknownFormatError(Orrin::ASCIILiteral what, TextureFormat format)
{
    // The number is printed because a format without a row has no name to show. colorTargetsError
    // passes "color target format" as `what` too.
    return Orrin::makeString("The "_s, what, ' ', static_cast<uint32_t>(format), " is not one the CPU implementation supports"_s);
}

// The rules of the format's capabilities, in order, after those of the descriptor's shape. The adapter offers
// no optional feature, so no device has one.
std::optional<Orrin::String> textureFormatError(const TextureDescriptor& descriptor)
{
    // The row is needed by each rule after this one, so an unknown format must leave first.
    auto* known = capabilities(descriptor.format);
    if (!known)
        return unknownFormatError("texture format"_s, descriptor.format);
    auto& format = *known;
    // Tested before the usages, because the row describes the format as it is with the feature:
    // r16unorm is marked renderable there and would otherwise pass the next rule.
    if (!format.requiredFeature.isNull())
        return Orrin::makeString("The texture format '"_s, format.name, "' needs the '"_s, format.requiredFeature, "' feature, which the device does not have"_s);
    if ((descriptor.usage & TextureUsage::RenderAttachment) && !format.isRenderable)
        return Orrin::makeString("The texture format '"_s, format.name, "' is not renderable: the texture must not have RenderAttachment usage"_s);
    auto formatStorage = storage(format);
    // The two texts differ in whether a feature would help. bgra8unorm is told of
    // bgra8unorm-storage, while rgba8unorm-srgb is told that it has no storage.
    if ((descriptor.usage & TextureUsage::StorageBinding) && !formatStorage.isSupported) {
        if (!formatStorage.feature.isNull())
            return Orrin::makeString("The texture format '"_s, format.name, "' supports StorageBinding usage only with the '"_s, formatStorage.feature, "' feature, which the device does not have"_s);
        return Orrin::makeString("The texture format '"_s, format.name, "' does not support StorageBinding usage"_s);
    }
    // textureRules has already limited the sample count to 1 or 4, so this concerns a count of 4.
    // An r32uint texture of 4 samples is refused here although the format is renderable.
    if (descriptor.sampleCount > 1 && !format.supportsMultisampling)
        return Orrin::makeString("The texture format '"_s, format.name, "' does not support multisampling"_s);
    for (auto viewFormat : descriptor.viewFormats) {
        // An absent counterpart compares unequal to every format, so r8unorm accepts only itself
        // in its list. Naming the texture's own format is allowed and changes nothing.
        if (viewFormat == descriptor.format || viewFormat == format.srgbCounterpart)
            continue;
        // Looked up to word the refusal: a known format is named, an unknown one is given by
        // number. An rgba8unorm texture that lists bgra8unorm ends in the text below.
        auto* view = capabilities(viewFormat);
        if (!view)
            return unknownFormatError("view format"_s, viewFormat);
        return Orrin::makeString("The view format '"_s, view->name, "' is not compatible with the texture format '"_s, format.name, "': a view format may differ from it only in its srgb-ness"_s);
    }
    return std::nullopt;
}

// In order; only the first broken rule is reported, so one bad descriptor raises one error.
constexpr TextureRule textureRules[] = {
    { [](const TextureDescriptor& descriptor, const Limits&) { return !descriptor.usage; }, "Texture usage must not be empty"_s },
    { [](const TextureDescriptor& descriptor, const Limits&) { return !!(descriptor.usage & ~TextureUsage::All); }, "Texture usage has unknown bits"_s },
    { [](const TextureDescriptor& descriptor, const Limits&) { return !descriptor.size.width || !descriptor.size.height || !descriptor.size.depthOrArrayLayers; }, "Texture size must not be zero"_s },
    { [](const TextureDescriptor& descriptor, const Limits& limits) { return isOneDimensional(descriptor) && descriptor.size.width > limits.maxTextureDimension1D; },
        "Texture size exceeds the device's maxTextureDimension1D limit"_s },
    { [](const TextureDescriptor& descriptor, const Limits&) { return isOneDimensional(descriptor) && (descriptor.size.height != 1 || descriptor.size.depthOrArrayLayers != 1); },
        "A 1D texture must have a height and depth of 1"_s },
    { [](const TextureDescriptor& descriptor, const Limits& limits) { return isTwoDimensional(descriptor) && (descriptor.size.width > limits.maxTextureDimension2D || descriptor.size.height > limits.maxTextureDimension2D); },
        "Texture size exceeds the device's maxTextureDimension2D limit"_s },
    { [](const TextureDescriptor& descriptor, const Limits& limits) { return isTwoDimensional(descriptor) && descriptor.size.depthOrArrayLayers > limits.maxTextureArrayLayers; },
        "Texture array layer count exceeds the device's maxTextureArrayLayers limit"_s },
    { [](const TextureDescriptor& descriptor, const Limits& limits) {
        auto& size = descriptor.size;
        // Depth shares the one 3D limit with width and height, whereas the layers of a 2D texture
        // have maxTextureArrayLayers to themselves.
        return isThreeDimensional(descriptor) && (size.width > limits.maxTextureDimension3D || size.height > limits.maxTextureDimension3D || size.depthOrArrayLayers > limits.maxTextureDimension3D);
    }, "Texture size exceeds the device's maxTextureDimension3D limit"_s },
    { [](const TextureDescriptor& descriptor, const Limits&) { return !descriptor.mipLevelCount; }, "Texture mip level count must not be zero"_s },
    { [](const TextureDescriptor& descriptor, const Limits&) { return descriptor.mipLevelCount > maximumMipLevelCount(descriptor); },
        "Texture mip level count exceeds the number of levels its size allows"_s },
    { [](const TextureDescriptor& descriptor, const Limits&) { return descriptor.sampleCount != 1 && descriptor.sampleCount != 4; }, "Texture sample count must be 1 or 4"_s },
    { [](const TextureDescriptor& descriptor, const Limits&) { return descriptor.sampleCount > 1 && !isTwoDimensional(descriptor); }, "A multisampled texture must be 2D"_s },
    { [](const TextureDescriptor& descriptor, const Limits&) { return descriptor.sampleCount > 1 && descriptor.mipLevelCount != 1; }, "A multisampled texture must have one mip level"_s },
    { [](const TextureDescriptor& descriptor, const Limits&) { return descriptor.sampleCount > 1 && descriptor.size.depthOrArrayLayers != 1; }, "A multisampled texture must have one array layer"_s },
    { [](const TextureDescriptor& descriptor, const Limits&) { return descriptor.sampleCount > 1 && (descriptor.usage & TextureUsage::StorageBinding); },
        "A multisampled texture must not have StorageBinding usage"_s },
    { [](const TextureDescriptor& descriptor, const Limits&) { return descriptor.sampleCount > 1 && !(descriptor.usage & TextureUsage::RenderAttachment); },
        "A multisampled texture must have RenderAttachment usage"_s },
    { [](const TextureDescriptor& descriptor, const Limits&) { return isOneDimensional(descriptor) && (descriptor.usage & TextureUsage::RenderAttachment); },
        "A 1D texture must not have RenderAttachment usage"_s },
};

} // namespace

// Builds the device in two steps. The constructor copies its inputs, and whatever needs a pointer
// to the finished device is added here, so a device must come from this function to have a queue
// and a lost future.
Orrin::Ref<Device> Device::create(Adapter& adapter, const Limits& limits, const WGPUDeviceDescriptor* nativeDescriptor)
{
    auto instance = adapter.instance();
    // The constructor takes the instance by reference, so a missing one has to stop here.
    ORRIN_RELEASE_ASSERT(instance);
    auto device = Orrin::adoptRef(*new Device(adapter, *instance, limits, nativeDescriptor));
    // Made once the device has its final address: the queue and the lost future's cancellation keep weak
    // pointers to it.
    device->m_queue = Queue::create(device.get()).ptr();
    auto& lostCallback = device->m_nativeLostCallback;
    Orrin::Function<void()> cancel;
    if (lostCallback.callback) {
        // Holds a copy of the callback info and a weak pointer to the device. A strong reference
        // would keep the device alive for as long as the future is pending, and the destructor
        // that completes the future could not run.
        cancel = [info = lostCallback, weakDevice = Orrin::ThreadSafeWeakPtr<Device>(device.get())]() {
            auto liveDevice = weakDevice.get();
            // Null when the device has gone before the cancellation, and the callback is then told
            // of a null device.
            WGPUDevice handle = liveDevice.get();
            NativeString text(Orrin::String("The instance was released"_s));
            info.callback(&handle, WGPUDeviceLostReason_CallbackCancelled, text.view(), info.userdata1, info.userdata2);
        };
    }
    // The future is made even when no callback was given, so lostFuture() has an id to return in
    // both cases. With no callback there is no mode to take from the caller, and WaitAnyOnly
    // stands in; the cancel function is then empty.
    device->m_lostFutureID = device->m_core->createFuture(lostCallback.callback ? lostCallback.mode : WGPUCallbackMode_WaitAnyOnly, std::move(cancel));
    return device;
}

Device::Device(Adapter& adapter, Instance& instance, const Limits& limits, const WGPUDeviceDescriptor* nativeDescriptor)
    : m_adapter(adapter)
    , m_instance(instance)
    , m_core(instance.core())
    , m_limits(limits)
{
    // Without a native descriptor the two callback infos stay as the class initializes them. The
    // other methods look at their `callback` member before they use them.
    if (nativeDescriptor) {
        m_nativeLostCallback = nativeDescriptor->deviceLostCallbackInfo;
        m_uncapturedErrorCallback = nativeDescriptor->uncapturedErrorCallbackInfo;
    }
}

// A device that destroy() has marked lost completed its future there, so the flag keeps the two
// endings apart. The last argument says that the device is gone: an object under destruction must
// not be handed out again, not even through a weak pointer.
Device::~Device()
{
    // A device that goes away unlost completes its lost future with a null device, however its last
    // reference went; no object-interface callback runs here, since whoever set it may already be gone.
    if (!m_isLost.load())
        completeLostFuture(DeviceLostReason::Destroyed, "The device was released"_s, true);
}

// create() sets the queue before it returns the device, which is what allows the dereference here.
Orrin::Ref<Queue> Device::queue() const
{
    return *m_queue;
}

// Packs the reason and the message into one call of the native lost callback and gives it to the
// core under the id from create(). Without a native callback the future is completed with an empty
// function. The closure has its own copies, because it may run after this method has returned.
void Device::completeLostFuture(DeviceLostReason reason, const Orrin::String& message, bool deviceIsGone)
{
    Orrin::Function<void()> callback;
    if (m_nativeLostCallback.callback) {
        // A device that is gone is reported as a null handle; a live one is looked up when the callback runs.
        Orrin::ThreadSafeWeakPtr<Device> device;
        if (!deviceIsGone)
            device = *this;
        callback = [info = m_nativeLostCallback, device = std::move(device), reason, message]() {
            // The strong reference lives until the callback returns, so the handle stays usable
            // during the call even if every other reference goes meanwhile.
            auto liveDevice = device.get();
            WGPUDevice handle = liveDevice.get();
            NativeString text(message);
            info.callback(&handle, nativeReason(reason), text.view(), info.userdata1, info.userdata2);
        };
    }
    // The last reference goes on whichever thread drops it last: the caller's, or queue work's or a
    // compile's when they finish first. Run where it went, a spontaneous callback could block a release
    // call on what that very caller does next (such as releasing the device that callback waits for).
    auto spontaneousThread = deviceIsGone ? InstanceCore::SpontaneousCallbackThread::CallbackThreads : InstanceCore::SpontaneousCallbackThread::Caller;
    m_core->completeFuture(m_lostFutureID, std::move(callback), spontaneousThread);
}

// The first call marks the device lost, completes the lost future and calls the object-interface
// callback, in that order. A later call adds to m_destroyCount and does nothing more.
void Device::destroy()
{
    // A spontaneous lost callback, or the object-interface one, may drop the device's last reference.
    Orrin::Ref<Device> protectedThis(*this);
    DeviceLostCallback callback;
    {
        Orrin::Locker locker { m_lock };
        // Exchanged under the lock under which setDeviceLostCallback reads the flag. A callback is
        // thus either stored in time to be taken below, or its setter sees the loss and calls it
        // itself; none falls between the two.
        bool wasLost = m_isLost.exchange(true);
        // Placed before the early return, so repeated calls are counted as well.
        m_destroyCount.fetch_add(1);
        if (wasLost)
            return;
        // Moved out so that it can be called once the lock is released. Called under m_lock, it
        // would deadlock as soon as it set another callback or raised an error.
        callback = std::move(m_lostCallback);
    }
    completeLostFuture(DeviceLostReason::Destroyed, "The device was destroyed"_s, false);
    // The callback sees the device lost already.
    if (callback)
        callback(DeviceLostReason::Destroyed, "The device was destroyed"_s);
}

// Stores the callback, or calls it at once when the device is already lost. One call may run two
// callbacks: first the one that was stored, told of its replacement, then the new one.
void Device::setDeviceLostCallback(DeviceLostCallback&& callback)
{
    // Declared outside the locked block, so both callbacks are run and also destroyed after the
    // lock is released; destroying a callback may release objects it captured.
    DeviceLostCallback replaced;
    DeviceLostCallback callNow;
    {
        Orrin::Locker locker { m_lock };
        replaced = std::exchange(m_lostCallback, std::move(callback));
        // On a lost device destroy() has already taken what was stored and will not look again, so
        // a callback left in the member would never hear of the loss.
        if (m_isLost.load())
            callNow = std::move(m_lostCallback);
    }
    // A replaced callback hears of its replacement at once, with Destroyed although the device lives on.
    // The native lost future relies on this: taking it installs a callback that completes it, so setting a
    // callback after the future was taken completes the future.
    if (replaced)
        replaced(DeviceLostReason::Destroyed, "The device lost callback was replaced"_s);
    if (callNow)
        callNow(DeviceLostReason::Destroyed, "The device was destroyed"_s);
}

// Returns the same future on each call, since its id was made in create(). The first call also
// puts a callback into the object-interface slot that completes the future; later calls leave the
// slot alone.
WGPUFuture Device::lostFuture()
{
    DeviceLostCallback replaced;
    // Read first: the replaced callback may drop the device.
    WGPUFuture future { m_lostFutureID };
    {
        Orrin::Locker locker { m_lock };
        // Without this flag a second call would throw out whatever callback has been set since the
        // first, and tell it of a replacement nobody asked for.
        if (!m_lostFutureTaken) {
            m_lostFutureTaken = true;
            // Captures a bare `this` because the closure is kept in the device's own member: a
            // strong reference there would keep the device alive through itself.
            replaced = std::exchange(m_lostCallback, [this](DeviceLostReason reason, Orrin::String&& message) {
                completeLostFuture(reason, message, false);
            });
        }
    }
    // Taking the future replaces an object-interface lost callback, which is therefore called at once with
    // Destroyed while the device is not lost and the future stays pending.
    if (replaced)
        replaced(DeviceLostReason::Destroyed, "The device lost callback was replaced"_s);
    return future;
}

// Offers the error to the scopes of the calling thread from the innermost outwards, and takes the
// uncaptured callback if none has its type. With a Validation scope inside an OutOfMemory scope,
// an out-of-memory error passes the inner one and lands in the outer. Takes m_lock, so it must be
// called without it.
void Device::generateError(ErrorType type, Orrin::String&& message)
{
    WGPUUncapturedErrorCallbackInfo callback;
    {
        Orrin::Locker locker { m_lock };
        // Once the device is lost, errors are dropped: they reach neither a scope nor the
        // callback.
        if (m_isLost.load())
            return;
        auto scopes = m_errorScopes.find(std::this_thread::get_id());
        // Counts down with the decrement in the test: three scopes are visited as 2, 1, 0. A
        // thread without a stack starts at 0, and the test fails before the body runs.
        for (size_t i = scopes == m_errorScopes.end() ? 0 : scopes->second.size(); i--;) {
            auto& scope = scopes->second[i];
            if (scope.filter != type)
                continue;
            // A scope keeps its first error. Later ones of its type are swallowed here too and go
            // neither to an outer scope nor to the uncaptured callback.
            if (!scope.error)
                scope.error = std::make_pair(type, std::move(message));
            return;
        }
        // Copied under the lock and called after it, so that the callback can use the device's
        // error scopes itself.
        callback = m_uncapturedErrorCallback;
    }
    if (!callback.callback)
        return;
    WGPUDevice handle = this;
    // The message is still whole here, because it is moved from only on the path that returns
    // inside the loop.
    NativeString text(message);
    callback.callback(&handle, nativeErrorType(type), text.view(), callback.userdata1, callback.userdata2);
}

// Scopes belong to the thread that pushes them: errors raised on another thread do not reach them,
// and they must be popped on this one. A lost device still takes the push, so that pushes and pops
// stay balanced.
void Device::pushErrorScope(WGPUErrorFilter filter)
{
    auto type = errorTypeForFilter(filter);
    if (!type) {
        // An invalid filter pushes nothing, and the error goes to an enclosing Validation scope if
        // the thread has one. Raised before the lock is taken, because generateError takes it as
        // well.
        generateError(ErrorType::Validation, Orrin::makeString("The error filter "_s, static_cast<unsigned>(filter), " is not a valid filter"_s));
        return;
    }
    Orrin::Locker locker { m_lock };
    // The index operator makes the thread's stack when this is its first scope.
    m_errorScopes[std::this_thread::get_id()].append(ErrorScope { *type, std::nullopt });
}

// The scope is popped during this call, and only the report goes through the future. After one
// push and one caught validation error, the first pop reports Success with that error; a second
// pop reports the status Error, the type NoError and the text about the empty stack.
WGPUFuture Device::popErrorScope(const WGPUPopErrorScopeCallbackInfo& info)
{
    Orrin::Function<void()> cancel;
    if (info.callback) {
        cancel = [info] {
            info.callback(WGPUPopErrorScopeStatus_CallbackCancelled, WGPUErrorType_NoError, { nullptr, 0 }, info.userdata1, info.userdata2);
        };
    }
    // Made before the stack is looked at, so that each outcome below, the empty stack included, is
    // reported through the same future.
    uint64_t id = m_core->createFuture(info.mode, std::move(cancel));
    WGPUPopErrorScopeStatus status = WGPUPopErrorScopeStatus_Success;
    WGPUErrorType type = WGPUErrorType_NoError;
    Orrin::String message;
    {
        Orrin::Locker locker { m_lock };
        auto scopes = m_errorScopes.find(std::this_thread::get_id());
        // Looked up with find, because the index operator would leave an empty stack behind for a
        // thread that never pushed. The takeLast below relies on a stack in the map holding at
        // least one scope.
        if (scopes == m_errorScopes.end()) {
            // A lost device has no errors left to report; otherwise popping an empty stack is the error.
            if (!m_isLost.load()) {
                status = WGPUPopErrorScopeStatus_Error;
                message = "There is no error scope to pop"_s;
            }
        } else {
            auto scope = scopes->second.takeLast();
            // A thread's stack goes with its last scope, so that threads that come and go leave nothing.
            if (scopes->second.isEmpty())
                m_errorScopes.erase(scopes);
            // A lost device resolves every pop with no error, whatever its scope caught before the loss.
            if (scope.error && !m_isLost.load()) {
                type = nativeErrorType(scope.error->first);
                message = std::move(scope.error->second);
            }
        }
    }
    Orrin::Function<void()> callback;
    if (info.callback) {
        // Takes its own copies of the status, the type and the message, since the callback may run
        // after this method has returned.
        callback = [info, status, type, message = std::move(message)]() {
            NativeString text(message);
            info.callback(status, type, text.view(), info.userdata1, info.userdata2);
        };
    }
    m_core->completeFuture(id, std::move(callback));
    return { id };
}

// Runs the rules of shape and limits, then those of the format. A refused descriptor still gives a
// texture, made with isValid false, so the caller can go on; createView refuses views of it in
// turn.
Orrin::RefPtr<Texture> Device::createTexture(const TextureDescriptor& descriptor)
{
    for (auto& rule : textureRules) {
        if (rule.isBroken(descriptor, m_limits)) {
            generateError(ErrorType::Validation, Orrin::String(rule.message));
            return Texture::create(*this, descriptor, false).ptr();
        }
    }
    if (auto error = textureFormatError(descriptor)) {
        generateError(ErrorType::Validation, std::move(*error));
        return Texture::create(*this, descriptor, false).ptr();
    }
    return Texture::create(*this, descriptor).ptr();
}

Orrin::Ref<Buffer> Device::createBuffer(const BufferDescriptor& descriptor)
{
    // MapRead with CopyDestination passes, and MapRead with CopySource does not. A size of 6 with
    // mappedAtCreation fails because 6 % 4 is 2, while without mappedAtCreation the same size
    // passes. No rule refuses a size of 0.
    for (auto& rule : bufferRules) {
        if (rule.isBroken(descriptor, m_limits)) {
            generateError(ErrorType::Validation, Orrin::String(rule.message));
            return Buffer::create(*this, descriptor, false);
        }
    }
    return Buffer::create(*this, descriptor, true);
}

// Takes nothing from the descriptor, so there is nothing to check and no error to raise.
Orrin::RefPtr<CommandEncoder> Device::createCommandEncoder(const CommandEncoderDescriptor&)
{
    return CommandEncoder::create(*this).ptr();
}

namespace {

// How many of the device's binding slots a layout takes: per stage for most kinds, per layout for buffers
// with dynamic offsets.
struct BindingSlots {
    // The position in this list is also the index into stageNames and perStage: 0 vertex, 1
    // fragment, 2 compute. A change of order has to be made in both lists.
    static constexpr WGSL::ShaderStage stages[] = { WGSL::ShaderStage::Vertex, WGSL::ShaderStage::Fragment, WGSL::ShaderStage::Compute };
    static constexpr Orrin::ASCIILiteral stageNames[] = { "vertex"_s, "fragment"_s, "compute"_s };
    struct PerStage {
        // The counts have 64 bits where the limits have 32, so the sum over many entries does not
        // wrap round to a small number before it is compared.
        uint64_t sampledTextures { 0 };
        uint64_t samplers { 0 };
        uint64_t storageBuffers { 0 };
        uint64_t storageTextures { 0 };
        uint64_t uniformBuffers { 0 };
    };
    PerStage perStage[std::size(stages)];
    // Counted once per entry, whatever stages see it.
    uint64_t dynamicUniformBuffers { 0 };
    uint64_t dynamicStorageBuffers { 0 };

    // Counts one entry in each stage that sees it. A uniform buffer with a dynamic offset that is
    // visible to the vertex and fragment stages adds 1 to uniformBuffers in both, but 1 in all to
    // dynamicUniformBuffers. An entry visible to no stage takes no per-stage slot.
    void add(const WGSL::BindGroupLayoutEntry& entry)
    {
        auto* buffer = std::get_if<WGSL::BufferBindingLayout>(&entry.bindingMember);
        // A buffer that is not Uniform counts as a storage buffer, the read-only ones included.
        // The per-stage count below divides them in the same way.
        if (buffer && buffer->hasDynamicOffset)
            ++(buffer->type == WGSL::BufferBindingType::Uniform ? dynamicUniformBuffers : dynamicStorageBuffers);
        for (size_t i = 0; i < std::size(stages); ++i) {
            if (!entry.visibility.contains(stages[i]))
                continue;
            auto& slots = perStage[i];
            if (buffer)
                ++(buffer->type == WGSL::BufferBindingType::Uniform ? slots.uniformBuffers : slots.storageBuffers);
            else if (std::holds_alternative<WGSL::SamplerBindingLayout>(entry.bindingMember))
                ++slots.samplers;
            else if (std::holds_alternative<WGSL::TextureBindingLayout>(entry.bindingMember))
                ++slots.sampledTextures;
            else if (std::holds_alternative<WGSL::StorageTextureBindingLayout>(entry.bindingMember))
                ++slots.storageTextures;
            else {
                // An external texture is sampled through its planes, a sampler and a uniform buffer of parameters.
                slots.sampledTextures += 4;
                // Together with the four textures, one external texture visible to a stage weighs
                // on three limits of that stage, so it can exceed the sampler or uniform buffer
                // limit of a layout that names neither kind.
                ++slots.samplers;
                ++slots.uniformBuffers;
            }
        }
    }

    // The first limit the slots exceed, told of `what` ("The bind group layout").
    std::optional<Orrin::String> exceededLimit(Orrin::ASCIILiteral what, const Limits& limits) const
    {
        // The limits are inclusive: a count equal to its limit passes. The dynamic offset counts
        // are told first, then the stages in the order of `stages`.
        if (dynamicUniformBuffers > limits.maxDynamicUniformBuffersPerPipelineLayout) {
            return Orrin::makeString(what, " has "_s, dynamicUniformBuffers, " uniform buffers with dynamic offsets, more than the device's maxDynamicUniformBuffersPerPipelineLayout limit of "_s,
                limits.maxDynamicUniformBuffersPerPipelineLayout);
        }
        if (dynamicStorageBuffers > limits.maxDynamicStorageBuffersPerPipelineLayout) {
            return Orrin::makeString(what, " has "_s, dynamicStorageBuffers, " storage buffers with dynamic offsets, more than the device's maxDynamicStorageBuffersPerPipelineLayout limit of "_s,
                limits.maxDynamicStorageBuffersPerPipelineLayout);
        }
        for (size_t i = 0; i < std::size(stages); ++i) {
            auto& slots = perStage[i];
            // Sets a count beside its limit and the words for both, so that one loop can word the
            // error for each kind of slot.
            struct Count {
                uint64_t count;
                uint32_t limit;
                Orrin::ASCIILiteral kind;
                Orrin::ASCIILiteral limitName;
            };
            const Count counts[] = {
                { slots.sampledTextures, limits.maxSampledTexturesPerShaderStage, "sampled textures"_s, "maxSampledTexturesPerShaderStage"_s },
                { slots.samplers, limits.maxSamplersPerShaderStage, "samplers"_s, "maxSamplersPerShaderStage"_s },
                { slots.storageBuffers, limits.maxStorageBuffersPerShaderStage, "storage buffers"_s, "maxStorageBuffersPerShaderStage"_s },
                { slots.storageTextures, limits.maxStorageTexturesPerShaderStage, "storage textures"_s, "maxStorageTexturesPerShaderStage"_s },
                { slots.uniformBuffers, limits.maxUniformBuffersPerShaderStage, "uniform buffers"_s, "maxUniformBuffersPerShaderStage"_s },
            };
            for (auto& count : counts) {
                if (count.count > count.limit) {
                    return Orrin::makeString(what, " has "_s, count.count, ' ', count.kind, " visible to the "_s, stageNames[i], " stage, more than the device's "_s, count.limitName, " limit of "_s, count.limit);
                }
            }
        }
        return std::nullopt;
    }
};

// The adapter offers no optional feature, so no device has one.
std::optional<Orrin::String> storageTextureFormatError(const WGSL::BindGroupLayoutEntry& entry)
{
    // Null for the other kinds of binding, which have no storage format to check.
    auto* texture = std::get_if<WGSL::StorageTextureBindingLayout>(&entry.bindingMember);
    if (!texture)
        return std::nullopt;
    // The format may be a cast number from the caller, so it is checked against the table before
    // it is used as an index, and printed as a number because it has no name.
    auto index = static_cast<size_t>(texture->format);
    if (index >= std::size(storageTexelFormats))
        return Orrin::makeString("The bind group layout entry for binding "_s, entry.binding, " has the storage texture format "_s, index, ", which is not a texel format"_s);
    auto& format = storageTexelFormats[index];
    auto name = WGSL::toString(texture->format);
    // Asks the texel table itself and not storage(): an entry names a texel format, without a
    // required feature that could be taken as present. An r16unorm entry is therefore refused
    // here, with the feature it would need.
    if (!format.supportsStorage && !format.storageFeature.isNull()) {
        return Orrin::makeString("The bind group layout entry for binding "_s, entry.binding, " is a storage texture of format '"_s, name, "', which supports StorageBinding usage only with the '"_s,
            format.storageFeature, "' feature, which the device does not have"_s);
    }
    if (!format.supportsStorage)
        return Orrin::makeString("The bind group layout entry for binding "_s, entry.binding, " is a storage texture of format '"_s, name, "', which does not support StorageBinding usage"_s);
    // rgba8unorm passes as a write-only entry and fails as a read-write one; r32float passes as
    // both.
    if (texture->access == WGSL::StorageTextureAccess::ReadWrite && !format.supportsReadWrite)
        return Orrin::makeString("The bind group layout entry for binding "_s, entry.binding, " is a read-write storage texture of format '"_s, name, "', which supports only read-only and write-only access"_s);
    return std::nullopt;
}

// The text completes "The bind group layout entry for binding 3 must not be ...", so a new rule
// names the forbidden thing, beginning with its article, and not the demand.
struct EntryRule {
    bool (*isBroken)(const WGSL::BindGroupLayoutEntry&);
    // What the entry must not be.
    Orrin::ASCIILiteral what;
};

// Null both for another kind of binding and for a texture that is not multisampled, so one test of
// the pointer covers the two in the rules below.
const WGSL::TextureBindingLayout* multisampledTexture(const WGSL::BindGroupLayoutEntry& entry)
{
    auto* texture = std::get_if<WGSL::TextureBindingLayout>(&entry.bindingMember);
    return texture && texture->multisampled ? texture : nullptr;
}

// The vertex stage may not write to memory, and storage textures have no cube views.
constexpr EntryRule entryRules[] = {
    { [](const WGSL::BindGroupLayoutEntry& entry) {
        auto* buffer = std::get_if<WGSL::BufferBindingLayout>(&entry.bindingMember);
        return buffer && buffer->type == WGSL::BufferBindingType::Storage && entry.visibility.contains(WGSL::ShaderStage::Vertex);
    }, "a read-write storage buffer visible to the vertex stage"_s },
    { [](const WGSL::BindGroupLayoutEntry& entry) {
        auto* texture = std::get_if<WGSL::StorageTextureBindingLayout>(&entry.bindingMember);
        // Tests for anything but ReadOnly, so the write-only and read-write accesses are both
        // refused in the vertex stage.
        return texture && texture->access != WGSL::StorageTextureAccess::ReadOnly && entry.visibility.contains(WGSL::ShaderStage::Vertex);
    }, "a writable storage texture visible to the vertex stage"_s },
    { [](const WGSL::BindGroupLayoutEntry& entry) {
        auto* texture = std::get_if<WGSL::StorageTextureBindingLayout>(&entry.bindingMember);
        return texture && (texture->viewDimension == WGSL::TextureViewDimension::Cube || texture->viewDimension == WGSL::TextureViewDimension::CubeArray);
    }, "a storage texture with a cube or cube-array view dimension"_s },
    { [](const WGSL::BindGroupLayoutEntry& entry) {
        auto* texture = multisampledTexture(entry);
        return texture && texture->sampleType == WGSL::TextureSampleType::Float;
    }, "a multisampled texture with the Float sample type"_s },
    { [](const WGSL::BindGroupLayoutEntry& entry) {
        auto* texture = multisampledTexture(entry);
        return texture && texture->viewDimension != WGSL::TextureViewDimension::TwoDimensional;
    }, "a multisampled texture whose view dimension is not 2D"_s },
};

// Checks the entries one by one in the descriptor's order, then what concerns the layout as a
// whole: bindings used twice, and the slot limits. An error in an early entry hides a duplicate,
// since the first error found ends the check. Used for layouts the caller describes and for those
// derived from the shaders.
std::optional<Orrin::String> bindGroupLayoutError(const BindGroupLayoutDescriptor& descriptor, const Limits& limits)
{
    Orrin::Vector<uint32_t> bindings;
    BindingSlots slots;
    for (auto& entry : descriptor.entries) {
        // Bindings are numbered from 0 below the limit, whichever of them a layout uses.
        if (entry.binding >= limits.maxBindingsPerBindGroup) {
            return Orrin::makeString("The bind group layout uses binding "_s, entry.binding, ", which is not below the device's maxBindingsPerBindGroup limit of "_s,
                limits.maxBindingsPerBindGroup);
        }
        for (auto& rule : entryRules) {
            if (rule.isBroken(entry))
                return Orrin::makeString("The bind group layout entry for binding "_s, entry.binding, " must not be "_s, rule.what);
        }
        if (auto error = storageTextureFormatError(entry))
            return error;
        bindings.append(entry.binding);
        slots.add(entry);
    }
    // Sorting puts equal numbers side by side: 3, 0, 3 becomes 0, 3, 3 and the search finds 3. It
    // sorts a separate list of numbers, so the descriptor's entries stay in their order.
    std::sort(bindings.begin(), bindings.end());
    auto twice = std::adjacent_find(bindings.begin(), bindings.end());
    if (twice != bindings.end())
        return Orrin::makeString("The bind group layout has more than one entry for binding "_s, *twice);
    // A single group is held to the limits here. Several groups that each pass may still exceed
    // them together, which pipelineLayoutLimitError finds out.
    return slots.exceededLimit("The bind group layout"_s, limits);
}

// The limits of a pipeline layout of `bindGroupCount` valid groups whose entries fill `slots`.
std::optional<Orrin::String> pipelineLayoutLimitError(size_t bindGroupCount, const BindingSlots& slots, const Limits& limits)
{
    // Told before the slots, so a caller that knows only the number of groups can pass empty slots
    // and still get this error.
    if (bindGroupCount > limits.maxBindGroups)
        return Orrin::makeString("The pipeline layout has "_s, bindGroupCount, " bind group layouts, more than the device's maxBindGroups limit of "_s, limits.maxBindGroups);
    // The stages see the entries of every group at once: the counts are summed over the groups.
    return slots.exceededLimit("The pipeline layout"_s, limits);
}

std::optional<Orrin::String> pipelineLayoutError(const PipelineLayoutDescriptor& descriptor, const Limits& limits)
{
    // A default layout is the compiler's, made when the pipeline is.
    if (descriptor.usesDefaultLayout)
        return std::nullopt;
    BindingSlots slots;
    for (auto& bindGroupLayout : descriptor.bindGroupLayouts) {
        // The entries of a valid group layout were checked when it was created, so the sums are
        // all that remains to check here.
        if (!bindGroupLayout->isValid())
            return Orrin::String("A bind group layout of the pipeline layout is invalid"_s);
        for (auto& entry : bindGroupLayout->entries())
            slots.add(entry);
    }
    return pipelineLayoutLimitError(descriptor.bindGroupLayouts.size(), slots, limits);
}

} // namespace

// The number of groups a layout needs to reach the highest group in use, gaps included: shaders
// that use groups 0 and 3 give 4, and shaders that use none give 0. The 64-bit sum keeps group
// 4294967295 from wrapping round to a count of 0.
uint64_t defaultLayoutBindGroupCount(const Orrin::Vector<WGSL::PipelineLayout>& stageLayouts)
{
    uint64_t count = 0;
    for (auto& layout : stageLayouts) {
        for (auto& group : layout.bindGroupLayouts)
            count = std::max<uint64_t>(count, static_cast<uint64_t>(group.group) + 1);
    }
    return count;
}

// Holds the layout derived from the shaders to the same rules as one the caller describes. The
// stages' layouts are merged into one list of groups, each group is checked by itself, and then
// the slots are summed over all of them.
std::optional<Orrin::String> defaultLayoutError(const Orrin::Vector<WGSL::PipelineLayout>& stageLayouts, const Limits& limits)
{
    // Told before the groups are made: one large group number would make many.
    uint64_t groupCount = defaultLayoutBindGroupCount(stageLayouts);
    // The slots are still empty, so the error that comes back is the one about the number of
    // groups.
    if (groupCount > limits.maxBindGroups)
        return pipelineLayoutLimitError(groupCount, BindingSlots { }, limits);
    // One entry per group and binding, visible to every stage that uses it, as the pipeline's own layout
    // would hold it; the groups between those the shaders use are empty.
    Orrin::Vector<BindGroupLayoutDescriptor> groups(static_cast<size_t>(groupCount));
    for (auto& layout : stageLayouts) {
        for (auto& group : layout.bindGroupLayouts) {
            // In range, because groupCount is at least one more than the highest group number in
            // the same layouts.
            auto& entries = groups[group.group].entries;
            for (auto& entry : group.entries) {
                // A uniform buffer at group 0, binding 1 that both the vertex and the fragment
                // shader use becomes one entry visible to both. Appended twice, it would be
                // refused as a duplicate binding. The binding's kind is taken from the first stage
                // that names it; later stages add their visibility.
                auto same = std::find_if(entries.begin(), entries.end(), [&entry](auto& other) { return other.binding == entry.binding; });
                if (same == entries.end())
                    entries.append(entry);
                else
                    same->visibility.add(entry.visibility);
            }
        }
    }
    BindingSlots slots;
    for (auto& group : groups) {
        // Each group is checked with its entries already merged, so the rules for the vertex stage
        // see the full visibility of an entry.
        if (auto error = bindGroupLayoutError(group, limits))
            return error;
        for (auto& entry : group.entries)
            slots.add(entry);
    }
    return pipelineLayoutLimitError(groups.size(), slots, limits);
}

// The two counts can each keep to their own limit and still be too many together. The sum is made
// in 64 bits, so it does not wrap.
std::optional<Orrin::String> vertexBufferCountError(uint64_t bindGroupCount, size_t vertexBufferCount, const Limits& limits)
{
    if (vertexBufferCount > limits.maxVertexBuffers)
        return Orrin::makeString("The vertex state has "_s, vertexBufferCount, " vertex buffers, more than the device's maxVertexBuffers limit of "_s, limits.maxVertexBuffers);
    // The bind groups and the vertex buffers take their slots from one table of the device.
    if (bindGroupCount + vertexBufferCount > limits.maxBindGroupsPlusVertexBuffers) {
        return Orrin::makeString("The pipeline layout's "_s, bindGroupCount, " bind group layouts and the vertex state's "_s, vertexBufferCount, " vertex buffers are "_s,
            bindGroupCount + vertexBufferCount, ", more than the device's maxBindGroupsPlusVertexBuffers limit of "_s, limits.maxBindGroupsPlusVertexBuffers);
    }
    return std::nullopt;
}

// Checks the number of targets, then each format in order, and last the bytes that one sample
// takes over all targets.
std::optional<Orrin::String> colorTargetsError(const Orrin::Vector<ColorTargetState>& targets, const Limits& limits)
{
    if (targets.size() > limits.maxColorAttachments)
        return Orrin::makeString("The fragment state has "_s, targets.size(), " color targets, more than the device's maxColorAttachments limit of "_s, limits.maxColorAttachments);
    // Each target takes its bytes at a place aligned for its components, after those of the targets before it.
    uint64_t bytesPerSample = 0;
    for (size_t i = 0; i < targets.size(); ++i) {
        auto* known = capabilities(targets[i].format);
        if (!known)
            return unknownFormatError("color target format"_s, targets[i].format);
        auto& format = *known;
        // Comes before the test for renderability, because a row with a required feature tells
        // what the format could do if the feature were there.
        if (!format.requiredFeature.isNull())
            return Orrin::makeString("The color target "_s, i, " has the format '"_s, format.name, "', which needs the '"_s, format.requiredFeature, "' feature, which the device does not have"_s);
        if (!format.isRenderable)
            return Orrin::makeString("The color target "_s, i, " has the format '"_s, format.name, "', which is not renderable"_s);
        uint64_t alignment = format.renderTargetComponentAlignment;
        // Rounds up to the alignment, then adds the cost. The targets r8unorm, r32float,
        // rgba8unorm give 1, then 4 + 4 = 8, then 8 + 8 = 16. In the order r32float, rgba8unorm,
        // r8unorm they give 4, 12 and 13, so the order of the targets can decide whether they fit.
        bytesPerSample = (bytesPerSample + alignment - 1) / alignment * alignment + format.renderTargetPixelByteCost;
    }
    // The total is compared as it stands, without a last rounding, and may equal the limit.
    if (bytesPerSample > limits.maxColorAttachmentBytesPerSample)
        return Orrin::makeString("The color targets take "_s, bytesPerSample, " bytes per sample, more than the device's maxColorAttachmentBytesPerSample limit of "_s, limits.maxColorAttachmentBytesPerSample);
    return std::nullopt;
}

Orrin::Ref<BindGroupLayout> Device::createBindGroupLayout(const BindGroupLayoutDescriptor& descriptor)
{
    auto error = bindGroupLayoutError(descriptor, m_limits);
    if (error)
        generateError(ErrorType::Validation, std::move(*error));
    // Moving the text out of `error` leaves the optional engaged, so `!error` still tells whether
    // the check passed.
    return BindGroupLayout::create(descriptor, !error);
}

Orrin::Ref<PipelineLayout> Device::createPipelineLayout(const PipelineLayoutDescriptor& descriptor)
{
    // The check refuses a layout built from an invalid group layout, so one bad group makes an
    // invalid pipeline layout, with an error for each of the two.
    auto error = pipelineLayoutError(descriptor, m_limits);
    if (error)
        generateError(ErrorType::Validation, std::move(*error));
    return PipelineLayout::create(descriptor, !error);
}

Orrin::RefPtr<CommandBuffer> CommandEncoder::finish(const CommandBufferDescriptor&)
{
    // Reads and sets the flag in one step, so of several calls, even from different threads, one
    // gets the valid command buffer. The others raise an error and get an invalid one.
    if (m_isFinished.exchange(true)) {
        m_device->generateError(ErrorType::Validation, "The command encoder was already finished"_s);
        return CommandBuffer::create(m_device.get(), false).ptr();
    }
    return CommandBuffer::create(m_device.get()).ptr();
}

// Raises no error itself: `isValid` is the verdict of the caller, which has already reported what
// was wrong.
Orrin::Ref<Texture> Texture::create(Device& device, const TextureDescriptor& descriptor, bool isValid)
{
    return Orrin::adoptRef(*new Texture(device, descriptor, isValid));
}

Texture::Texture(Device& device, const TextureDescriptor& descriptor, bool isValid)
    : m_device(device)
    , m_descriptor(descriptor)
    , m_isValid(isValid)
{
}

namespace {

// In a 3D texture depthOrArrayLayers is a depth, so a volume 16 deep counts as one layer, and a
// view of it can start at layer 0 only.
uint32_t arrayLayerCount(const TextureDescriptor& texture)
{
    return texture.dimension == TextureDimension::TwoDimensional ? texture.size.depthOrArrayLayers : 1;
}

// What is left of `count` after skipping `base`, not a division's remainder: 10 levels from level
// 3 leave 7. A base at or past the end gives 0 instead of wrapping round to a huge number, and the
// rules against zero counts then refuse the view.
uint32_t remainder(uint32_t count, uint32_t base)
{
    return base < count ? count - base : 0;
}

// The descriptor with what it leaves out taken from the texture. A default usage leaves out what the view's
// format cannot do, so that a view in a texture's srgb view format needs no usage of its own.
TextureViewDescriptor resolvedViewDescriptor(const TextureDescriptor& texture, const TextureViewDescriptor& descriptor)
{
    // Filled in on a copy, in an order that matters: the layer count depends on the dimension, and
    // the usage depends on the format.
    auto view = descriptor;
    if (!view.format)
        view.format = texture.format;
    if (!view.dimension) {
        switch (texture.dimension) {
        case TextureDimension::OneDimensional:
            view.dimension = WGSL::TextureViewDimension::OneDimensional;
            break;
        case TextureDimension::TwoDimensional:
            // A texture of 6 layers gives a 2D array view by default; a cube view has to be asked
            // for.
            view.dimension = arrayLayerCount(texture) > 1 ? WGSL::TextureViewDimension::TwoDimensionalArray : WGSL::TextureViewDimension::TwoDimensional;
            break;
        case TextureDimension::ThreeDimensional:
            view.dimension = WGSL::TextureViewDimension::ThreeDimensional;
            break;
        }
    }
    // Tests whether a count was given, not whether it is zero. An explicit 0 is left in place for
    // the rules to refuse.
    if (!view.mipLevelCount)
        view.mipLevelCount = remainder(texture.mipLevelCount, view.baseMipLevel);
    if (!view.arrayLayerCount) {
        switch (*view.dimension) {
        case WGSL::TextureViewDimension::TwoDimensionalArray:
        case WGSL::TextureViewDimension::CubeArray:
            // From layer 2 of 8 this gives 6 layers, which suits a cube array; from layer 1 it
            // would give 7, which a cube array's rule refuses.
            view.arrayLayerCount = remainder(arrayLayerCount(texture), view.baseArrayLayer);
            break;
        case WGSL::TextureViewDimension::Cube:
            // Set without a look at the texture: one with fewer than 6 layers left is refused
            // afterwards by the rule on layers beyond the texture's.
            view.arrayLayerCount = 6;
            break;
        default:
            view.arrayLayerCount = 1;
            break;
        }
    }
    // A usage of 0 stands for one left out. The format is tested for null because it is not yet
    // known to be valid; textureViewError refuses an unknown one later.
    if (!view.usage) {
        view.usage = texture.usage;
        auto* format = capabilities(*view.format);
        if (format && !format->isRenderable)
            view.usage &= ~TextureUsage::RenderAttachment;
        // An rgba8unorm texture with StorageBinding usage, viewed as rgba8unorm-srgb, loses that
        // bit here. Kept, it would make the default view break the rule on storage formats.
        if (format && !storage(*format).isSupported)
            view.usage &= ~TextureUsage::StorageBinding;
    }
    return view;
}

// The rules read the optional members without testing them, so they must be given a descriptor
// that resolvedViewDescriptor has filled in. The last argument is the row of the view's format,
// found once by textureViewError.
struct TextureViewRule {
    bool (*isBroken)(const TextureDescriptor&, const TextureViewDescriptor&, const FormatCapabilities&);
    Orrin::ASCIILiteral message;
};

bool isCube(const TextureViewDescriptor& view)
{
    return view.dimension == WGSL::TextureViewDimension::Cube || view.dimension == WGSL::TextureViewDimension::CubeArray;
}

// Cube views are made of the layers of a 2D texture, so they fit that dimension and no other.
bool viewDimensionFitsTexture(WGSL::TextureViewDimension dimension, TextureDimension textureDimension)
{
    switch (dimension) {
    case WGSL::TextureViewDimension::OneDimensional:
        return textureDimension == TextureDimension::OneDimensional;
    case WGSL::TextureViewDimension::TwoDimensional:
    case WGSL::TextureViewDimension::TwoDimensionalArray:
    case WGSL::TextureViewDimension::Cube:
    case WGSL::TextureViewDimension::CubeArray:
        return textureDimension == TextureDimension::TwoDimensional;
    case WGSL::TextureViewDimension::ThreeDimensional:
        return textureDimension == TextureDimension::ThreeDimensional;
    }
    return false;
}

// In order, on a resolved descriptor of a known format; only the first broken rule is reported.
constexpr TextureViewRule textureViewRules[] = {
    { [](const TextureDescriptor& texture, const TextureViewDescriptor& view, const FormatCapabilities&) {
        // The texture's own format passes without being listed. createTexture has already limited
        // the list to that format and its sRGB counterpart.
        return view.format != texture.format && std::find(texture.viewFormats.begin(), texture.viewFormats.end(), *view.format) == texture.viewFormats.end();
    }, "The view format must be the texture's format or one of its view formats"_s },
    { [](const TextureDescriptor&, const TextureViewDescriptor& view, const FormatCapabilities&) { return view.aspect != TextureAspect::All; },
        "A view of a color texture must have the All aspect"_s },
    { [](const TextureDescriptor&, const TextureViewDescriptor& view, const FormatCapabilities&) { return !*view.mipLevelCount; }, "The view's mip level count must not be zero"_s },
    { [](const TextureDescriptor& texture, const TextureViewDescriptor& view, const FormatCapabilities&) {
        // Added in 64 bits: with 32, a base level of 4294967295 and a count of 1 would wrap to 0
        // and pass.
        return uint64_t(view.baseMipLevel) + *view.mipLevelCount > texture.mipLevelCount;
    }, "The view's mip levels go beyond the texture's"_s },
    { [](const TextureDescriptor&, const TextureViewDescriptor& view, const FormatCapabilities&) { return !*view.arrayLayerCount; }, "The view's array layer count must not be zero"_s },
    { [](const TextureDescriptor& texture, const TextureViewDescriptor& view, const FormatCapabilities&) {
        // Layers 4 to 6 of a 6-layer texture are refused, as 4 + 3 = 7 is more than 6. The sum is
        // widened for the same reason as that of the mip levels.
        return uint64_t(view.baseArrayLayer) + *view.arrayLayerCount > arrayLayerCount(texture);
    }, "The view's array layers go beyond the texture's"_s },
    { [](const TextureDescriptor& texture, const TextureViewDescriptor& view, const FormatCapabilities&) { return !!(view.usage & ~texture.usage); },
        "The view's usage must be a part of the texture's usage"_s },
    { [](const TextureDescriptor&, const TextureViewDescriptor& view, const FormatCapabilities& format) { return (view.usage & TextureUsage::RenderAttachment) && !format.isRenderable; },
        "The view format is not renderable: the view must not have RenderAttachment usage"_s },
    { [](const TextureDescriptor&, const TextureViewDescriptor& view, const FormatCapabilities& format) { return (view.usage & TextureUsage::StorageBinding) && !storage(format).isSupported; },
        "The view format does not support StorageBinding usage"_s },
    { [](const TextureDescriptor& texture, const TextureViewDescriptor& view, const FormatCapabilities&) { return !viewDimensionFitsTexture(*view.dimension, texture.dimension); },
        "The view dimension does not fit the texture's dimension"_s },
    { [](const TextureDescriptor& texture, const TextureViewDescriptor& view, const FormatCapabilities&) {
        return texture.sampleCount > 1 && view.dimension != WGSL::TextureViewDimension::TwoDimensional;
    }, "A view of a multisampled texture must be 2D"_s },
    { [](const TextureDescriptor&, const TextureViewDescriptor& view, const FormatCapabilities&) {
        return view.dimension != WGSL::TextureViewDimension::TwoDimensionalArray && !isCube(view) && *view.arrayLayerCount != 1;
    }, "A 1D, 2D or 3D view must have one array layer"_s },
    { [](const TextureDescriptor&, const TextureViewDescriptor& view, const FormatCapabilities&) {
        return view.dimension == WGSL::TextureViewDimension::Cube && *view.arrayLayerCount != 6;
    }, "A cube view must have 6 array layers"_s },
    { [](const TextureDescriptor&, const TextureViewDescriptor& view, const FormatCapabilities&) {
        // A count of 0 would pass this test, since 0 % 6 is 0; the earlier rule against a zero
        // count has to come first.
        return view.dimension == WGSL::TextureViewDimension::CubeArray && *view.arrayLayerCount % 6;
    }, "A cube-array view must have a multiple of 6 array layers"_s },
    { [](const TextureDescriptor& texture, const TextureViewDescriptor& view, const FormatCapabilities&) { return isCube(view) && texture.size.width != texture.size.height; },
        "A cube or cube-array view must be of a texture whose width and height are equal"_s },
};

// The format's row is looked up before the rules, because two of them read it. The view must be a
// resolved descriptor.
std::optional<Orrin::String> textureViewError(const TextureDescriptor& texture, const TextureViewDescriptor& view)
{
    auto* format = capabilities(*view.format);
    if (!format)
        return unknownFormatError("view format"_s, *view.format);
    for (auto& rule : textureViewRules) {
        if (rule.isBroken(texture, view, *format))
            return Orrin::String(rule.message);
    }
    return std::nullopt;
}

} // namespace

Orrin::Ref<TextureView> Texture::createView(const TextureViewDescriptor& descriptor)
{
    auto view = resolvedViewDescriptor(m_descriptor, descriptor);
    std::optional<Orrin::String> error;
    // Tested first, and alone: an invalid texture may have a descriptor that breaks the rules
    // itself, so checking a view against it would report consequences and not the cause.
    if (!m_isValid)
        error = Orrin::String("The texture of the view is invalid"_s);
    else
        error = textureViewError(m_descriptor, view);
    if (error)
        m_device->generateError(ErrorType::Validation, std::move(*error));
    // The view is given the resolved descriptor, not the caller's, so the defaults are already
    // filled in. This holds for an invalid view too.
    return TextureView::create(*this, view, !error);
}

Orrin::Ref<BindGroupLayout> BindGroupLayout::create(const BindGroupLayoutDescriptor& descriptor, bool isValid)
{
    return Orrin::adoptRef(*new BindGroupLayout(descriptor, isValid));
}

BindGroupLayout::BindGroupLayout(const BindGroupLayoutDescriptor& descriptor, bool isValid)
    : m_entries(descriptor.entries)
    , m_isValid(isValid)
{
}

Orrin::Ref<PipelineLayout> PipelineLayout::create(const PipelineLayoutDescriptor& descriptor, bool isValid)
{
    return Orrin::adoptRef(*new PipelineLayout(descriptor, isValid));
}

PipelineLayout::PipelineLayout(const PipelineLayoutDescriptor& descriptor, bool isValid)
    : m_bindGroupLayouts(descriptor.bindGroupLayouts)
    , m_usesDefaultLayout(descriptor.usesDefaultLayout)
    , m_isValid(isValid)
{
}

namespace {

// A type other than Uniform counts, so read-only storage buffers get a length member as well.
bool isStorageBuffer(const WGSL::BindGroupLayoutEntry& entry)
{
    auto* buffer = std::get_if<WGSL::BufferBindingLayout>(&entry.bindingMember);
    return buffer && buffer->type != WGSL::BufferBindingType::Uniform;
}

bool hasDynamicOffset(const WGSL::BindGroupLayoutEntry& entry)
{
    auto* buffer = std::get_if<WGSL::BufferBindingLayout>(&entry.bindingMember);
    return buffer && buffer->hasDynamicOffset;
}

} // namespace

// Returns nullopt for a default layout, which leaves the numbering to the compiler. Otherwise it
// builds a fresh description, group by group and stage by stage, and leaves the stored group
// layouts unchanged.
std::optional<WGSL::PipelineLayout> PipelineLayout::compilerLayout() const
{
    if (m_usesDefaultLayout)
        return std::nullopt;
    // The compiler places each entry at the argument-buffer member ids the host gives it. They are numbered
    // as the default layouts number theirs: per stage and group, in binding order, an external texture
    // taking six ids, then the length members of the storage buffers; dynamic offsets take one slot each
    // per stage, across the groups. Ids a caller may have set are not consulted.
    constexpr WGSL::ShaderStage stages[] = { WGSL::ShaderStage::Vertex, WGSL::ShaderStage::Fragment, WGSL::ShaderStage::Compute };
    // Declared outside the loop over the groups, because these slots run on: if group 0 takes
    // slots 0 and 1 in the fragment stage, the first dynamic buffer of group 1 gets slot 2.
    // nextId, by contrast, starts again at 0 for each group and stage.
    uint32_t nextDynamicOffsetSlot[std::size(stages)] = { };
    WGSL::PipelineLayout layout;
    for (size_t group = 0; group < m_bindGroupLayouts.size(); ++group) {
        // A copy, since the ids are written into the entries and the group layout may be shared
        // with other pipeline layouts.
        auto entries = m_bindGroupLayouts[group]->entries();
        Orrin::Vector<size_t> order;
        for (size_t i = 0; i < entries.size(); ++i)
            order.append(i);
        // Sorts indices and not the entries, so the numbering follows the binding numbers while
        // the entries keep the order in which they were given.
        std::stable_sort(order.begin(), order.end(), [&entries](size_t a, size_t b) { return entries[a].binding < entries[b].binding; });
        for (size_t stageIndex = 0; stageIndex < std::size(stages); ++stageIndex) {
            auto stage = stages[stageIndex];
            // Pointers to the members of an entry that belong to this stage. An entry seen by two
            // stages carries an id for each, and the two may differ.
            auto fields = WGSL::stageFields(stage);
            uint32_t nextId = 0;
            // Goes over entries the stage does not see as well, so that they end up without an id
            // and not with a leftover one.
            for (auto& entry : entries) {
                entry.*fields.memberId = std::nullopt;
                entry.*fields.lengthMemberId = std::nullopt;
                entry.*fields.dynamicOffsetSlot = std::nullopt;
            }
            for (size_t i : order) {
                auto& entry = entries[i];
                if (!entry.visibility.contains(stage))
                    continue;
                // With a uniform buffer at binding 0, an external texture at 1 and a storage
                // buffer at 2, the ids are 0, 1 and 7, as the external texture takes 1 to 6. The
                // loop below then gives the storage buffer's length the id 8.
                entry.*fields.memberId = nextId;
                nextId += std::holds_alternative<WGSL::ExternalTextureBindingLayout>(entry.bindingMember) ? 6 : 1;
                if (hasDynamicOffset(entry))
                    entry.*fields.dynamicOffsetSlot = nextDynamicOffsetSlot[stageIndex]++;
            }
            // A second pass, because the length members follow all the bindings of the stage:
            // numbered in the first pass, a length would shift the ids of the bindings after it.
            for (size_t i : order) {
                auto& entry = entries[i];
                if (entry.visibility.contains(stage) && isStorageBuffer(entry))
                    entry.*fields.lengthMemberId = nextId++;
            }
        }
        // Appended for an empty group too, so a group's place in the list stays equal to its
        // number. The entries are moved out, so this must come after the last stage has been
        // numbered.
        layout.bindGroupLayouts.append(WGSL::BindGroupLayout { static_cast<uint32_t>(group), std::move(entries) });
    }
    return layout;
}

} // namespace WebGPU
