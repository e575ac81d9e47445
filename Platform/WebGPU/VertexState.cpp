/*
 * Checks a pipeline's vertex buffer layouts against the device's limits, and then the shader's
 * inputs against those layouts. Both checks read constant tables indexed by enum value and keep no
 * state, so an answer depends on the arguments alone. Each returns the message of the first rule
 * broken, or nullopt when all hold, and raises no error itself. vertexStateError has to pass
 * before vertexInputError is called on the same buffers, because the second looks up formats
 * without a null check and takes the first attribute at a location as the only one.
 */
#include "Platform/WebGPU/InstanceCore.h"

#include "orrin/text/StringConcatenate.h"

#include <algorithm>
#include <iterator>

namespace WebGPU {

namespace {

// The values index dataTypeNames, so the order here and the order of the names there must change
// together.
enum class VertexDataType : uint8_t { Float, Uint, Sint };

// The standard's table of vertex formats, one row per format in the order of VertexFormat. Normalized
// formats give floats to the shader.
struct VertexFormatRow {
    VertexFormat format;
    Orrin::ASCIILiteral name;
    // Bytes one attribute takes in the buffer: uint16x4 is 4 * 2 = 8, while unorm10-10-10-2 packs
    // its 32 bits into 4. Both the offset's alignment and the end of the attribute are worked out
    // from it.
    uint32_t byteSize;
    VertexDataType dataType;
};

// A format's numeric value is its row's position, which makes the lookup a plain index. A new
// format needs its row at the same place as its enumerator.
constexpr VertexFormatRow vertexFormats[] = {
    { VertexFormat::Uint8, "uint8"_s, 1, VertexDataType::Uint },
    { VertexFormat::Uint8x2, "uint8x2"_s, 2, VertexDataType::Uint },
    { VertexFormat::Uint8x4, "uint8x4"_s, 4, VertexDataType::Uint },
    { VertexFormat::Sint8, "sint8"_s, 1, VertexDataType::Sint },
    { VertexFormat::Sint8x2, "sint8x2"_s, 2, VertexDataType::Sint },
    { VertexFormat::Sint8x4, "sint8x4"_s, 4, VertexDataType::Sint },
    { VertexFormat::Unorm8, "unorm8"_s, 1, VertexDataType::Float },
    { VertexFormat::Unorm8x2, "unorm8x2"_s, 2, VertexDataType::Float },
    { VertexFormat::Unorm8x4, "unorm8x4"_s, 4, VertexDataType::Float },
    { VertexFormat::Snorm8, "snorm8"_s, 1, VertexDataType::Float },
    { VertexFormat::Snorm8x2, "snorm8x2"_s, 2, VertexDataType::Float },
    { VertexFormat::Snorm8x4, "snorm8x4"_s, 4, VertexDataType::Float },
    { VertexFormat::Uint16, "uint16"_s, 2, VertexDataType::Uint },
    { VertexFormat::Uint16x2, "uint16x2"_s, 4, VertexDataType::Uint },
    { VertexFormat::Uint16x4, "uint16x4"_s, 8, VertexDataType::Uint },
    { VertexFormat::Sint16, "sint16"_s, 2, VertexDataType::Sint },
    { VertexFormat::Sint16x2, "sint16x2"_s, 4, VertexDataType::Sint },
    { VertexFormat::Sint16x4, "sint16x4"_s, 8, VertexDataType::Sint },
    { VertexFormat::Unorm16, "unorm16"_s, 2, VertexDataType::Float },
    { VertexFormat::Unorm16x2, "unorm16x2"_s, 4, VertexDataType::Float },
    { VertexFormat::Unorm16x4, "unorm16x4"_s, 8, VertexDataType::Float },
    { VertexFormat::Snorm16, "snorm16"_s, 2, VertexDataType::Float },
    { VertexFormat::Snorm16x2, "snorm16x2"_s, 4, VertexDataType::Float },
    { VertexFormat::Snorm16x4, "snorm16x4"_s, 8, VertexDataType::Float },
    { VertexFormat::Float16, "float16"_s, 2, VertexDataType::Float },
    { VertexFormat::Float16x2, "float16x2"_s, 4, VertexDataType::Float },
    { VertexFormat::Float16x4, "float16x4"_s, 8, VertexDataType::Float },
    { VertexFormat::Float32, "float32"_s, 4, VertexDataType::Float },
    { VertexFormat::Float32x2, "float32x2"_s, 8, VertexDataType::Float },
    { VertexFormat::Float32x3, "float32x3"_s, 12, VertexDataType::Float },
    { VertexFormat::Float32x4, "float32x4"_s, 16, VertexDataType::Float },
    { VertexFormat::Uint32, "uint32"_s, 4, VertexDataType::Uint },
    { VertexFormat::Uint32x2, "uint32x2"_s, 8, VertexDataType::Uint },
    { VertexFormat::Uint32x3, "uint32x3"_s, 12, VertexDataType::Uint },
    { VertexFormat::Uint32x4, "uint32x4"_s, 16, VertexDataType::Uint },
    { VertexFormat::Sint32, "sint32"_s, 4, VertexDataType::Sint },
    { VertexFormat::Sint32x2, "sint32x2"_s, 8, VertexDataType::Sint },
    { VertexFormat::Sint32x3, "sint32x3"_s, 12, VertexDataType::Sint },
    { VertexFormat::Sint32x4, "sint32x4"_s, 16, VertexDataType::Sint },
    { VertexFormat::Unorm10_10_10_2, "unorm10-10-10-2"_s, 4, VertexDataType::Float },
    { VertexFormat::Unorm8x4BGRA, "unorm8x4-bgra"_s, 4, VertexDataType::Float },
};

// Evaluated at compile time: a row out of place, missing or extra stops the build instead of
// giving a format another one's size and type.
constexpr bool vertexFormatsFollowTheirOrder()
{
    for (size_t i = 0; i < std::size(vertexFormats); ++i) {
        if (static_cast<size_t>(vertexFormats[i].format) != i)
            return false;
    }
    // The loop alone would accept a table cut short at its end. The last enumerator is 40, so 41
    // rows are required; a format added after it must be named here instead.
    return std::size(vertexFormats) == static_cast<size_t>(VertexFormat::Unorm8x4BGRA) + 1;
}
static_assert(vertexFormatsFollowTheirOrder());

// Null for a number that names no format.
const VertexFormatRow* vertexFormat(VertexFormat format)
{
    // The enum can carry any uint32_t a caller cast into it, so the bound is checked before the
    // row's address is taken.
    auto index = static_cast<size_t>(format);
    return index < std::size(vertexFormats) ? &vertexFormats[index] : nullptr;
}

// By VertexDataType: what a format gives the shader, in the messages.
constexpr Orrin::ASCIILiteral dataTypeNames[] = { "floats"_s, "unsigned integers"_s, "signed integers"_s };

// By VertexInputType: its name, and the data a format must give it; the component counts may differ.
struct VertexInputRow {
    Orrin::ASCIILiteral name;
    VertexDataType dataType;
};

// f32 and f16 both ask for Float, so a float32x2 attribute may feed an f16 input, and so may a
// unorm8x4 one.
constexpr VertexInputRow vertexInputs[] = {
    { "f32"_s, VertexDataType::Float },
    { "f16"_s, VertexDataType::Float },
    { "u32"_s, VertexDataType::Uint },
    { "i32"_s, VertexDataType::Sint },
};
// These two compare row counts only; the order of the rows has to be kept in step with the enums
// by hand.
static_assert(std::size(dataTypeNames) == static_cast<size_t>(VertexDataType::Sint) + 1);
static_assert(std::size(vertexInputs) == static_cast<size_t>(VertexInputType::I32) + 1);

// The rules of one buffer and its attributes; `index` names the buffer in the messages.
std::optional<Orrin::String> vertexBufferError(const VertexBufferLayout& buffer, size_t index, const Limits& limits)
{
    // A stride equal to the limit passes. Later checks can count on a stride no larger than the
    // limit.
    if (buffer.arrayStride > limits.maxVertexBufferArrayStride)
        return Orrin::makeString("The arrayStride "_s, buffer.arrayStride, " of vertex buffer "_s, index, " exceeds the device's maxVertexBufferArrayStride limit of "_s, limits.maxVertexBufferArrayStride);
    // A stride of 0 passes here and gets its own bound below.
    if (buffer.arrayStride % 4)
        return Orrin::makeString("The arrayStride "_s, buffer.arrayStride, " of vertex buffer "_s, index, " is not a multiple of 4"_s);
    for (auto& attribute : buffer.attributes) {
        auto* format = vertexFormat(attribute.format);
        if (!format)
            return Orrin::makeString("The vertex format "_s, static_cast<uint32_t>(attribute.format), " is not one the CPU implementation supports"_s);
        // Locations count from 0, so a limit of 16 allows 0 to 15. vertexStateError uses the
        // location as an index into a vector of that length and depends on this check.
        if (attribute.shaderLocation >= limits.maxVertexAttributes) {
            return Orrin::makeString("The shaderLocation "_s, attribute.shaderLocation, " of an attribute of vertex buffer "_s, index, " is not less than the device's maxVertexAttributes limit of "_s,
                limits.maxVertexAttributes);
        }
        // Small formats need less than 4: uint8 may start at any byte, uint8x2 (2 bytes) at even
        // ones, and float32x3 (12 bytes) at multiples of 4.
        uint32_t alignment = std::min<uint32_t>(4, format->byteSize);
        if (attribute.offset % alignment) {
            return Orrin::makeString("The offset "_s, attribute.offset, " of the attribute at shaderLocation "_s, attribute.shaderLocation, " is not a multiple of "_s, alignment,
                ", the smaller of 4 and the size of its format '"_s, format->name, '\'');
        }
        // An offset near UINT64_MAX must not wrap around.
        uint64_t end = attribute.offset > UINT64_MAX - format->byteSize ? UINT64_MAX : attribute.offset + format->byteSize;
        // A stride of 0 steps not at all: its attributes may reach as far as a stride could.
        if (!buffer.arrayStride && end > limits.maxVertexBufferArrayStride) {
            // With the default limit of 2048, a float32x2 at offset 2040 ends at 2048 and passes,
            // while one at 2044 ends at 2052 and is refused.
            return Orrin::makeString("The attribute at shaderLocation "_s, attribute.shaderLocation, " of vertex buffer "_s, index, ", whose arrayStride is 0, ends at byte "_s, end,
                ", beyond the device's maxVertexBufferArrayStride limit of "_s, limits.maxVertexBufferArrayStride);
        }
        // Ending exactly at the stride is allowed: with a stride of 16, a float32x3 at offset 4
        // ends at 16 and fits, but at offset 8 it ends at 20. An end held at UINT64_MAX also fails
        // here, as the stride is within a 32-bit limit.
        if (buffer.arrayStride && end > buffer.arrayStride)
            return Orrin::makeString("The attribute at shaderLocation "_s, attribute.shaderLocation, " ends at byte "_s, end, ", beyond the arrayStride "_s, buffer.arrayStride, " of vertex buffer "_s, index);
    }
    return std::nullopt;
}

} // namespace

std::optional<Orrin::String> vertexStateError(const Orrin::Vector<VertexBufferLayout>& buffers, const Limits& limits)
{
    // Told first: the attributes past the limit have no location to take.
    size_t attributeCount = 0;
    // The limit covers all buffers together: two buffers of 9 attributes make 18 and fail a limit
    // of 16, though each alone would pass.
    for (auto& buffer : buffers)
        attributeCount += buffer.attributes.size();
    if (attributeCount > limits.maxVertexAttributes)
        return Orrin::makeString("The vertex state has "_s, attributeCount, " attributes, more than the device's maxVertexAttributes limit of "_s, limits.maxVertexAttributes);
    // Must finish before the duplicate check below, which indexes by locations that are only known
    // to be in range once every buffer has passed.
    for (size_t i = 0; i < buffers.size(); ++i) {
        if (auto error = vertexBufferError(buffers[i], i, limits))
            return error;
    }
    // Each location is one input of the shader, whatever buffer it is in.
    Orrin::Vector<bool> given(limits.maxVertexAttributes, false);
    for (auto& buffer : buffers) {
        for (auto& attribute : buffer.attributes) {
            if (given[attribute.shaderLocation])
                return Orrin::makeString("The shaderLocation "_s, attribute.shaderLocation, " is given by more than one vertex attribute"_s);
            given[attribute.shaderLocation] = true;
        }
    }
    return std::nullopt;
}

// Checks one shader input per call. As the search starts from the input, an attribute that no
// input reads is not reported.
std::optional<Orrin::String> vertexInputError(const Orrin::Vector<VertexBufferLayout>& buffers, uint32_t location, VertexInputType type)
{
    for (auto& buffer : buffers) {
        for (auto& attribute : buffer.attributes) {
            if (attribute.shaderLocation != location)
                continue;
            // The vertex state's rules have passed: the format is known.
            auto& format = *vertexFormat(attribute.format);
            auto& input = vertexInputs[static_cast<size_t>(type)];
            // Only the kind of data is compared: uint8x2 suits a u32 input but not an i32 one.
            if (format.dataType != input.dataType) {
                return Orrin::makeString("The vertex format '"_s, format.name, "' of the attribute at shaderLocation "_s, location, " gives "_s, dataTypeNames[static_cast<size_t>(format.dataType)],
                    ", but the vertex shader's input at that location holds "_s, input.name, " values"_s);
            }
            // The search can stop at the first match, since vertexStateError refuses a location
            // given twice.
            return std::nullopt;
        }
    }
    // Reached too when there are no buffers or none of them has attributes.
    return Orrin::makeString("The vertex shader's input at location "_s, location, " is given by no vertex attribute"_s);
}

} // namespace WebGPU
