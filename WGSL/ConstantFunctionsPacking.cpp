/*
 * Folds the WGSL packing builtins over constants: the lanes of a vector become one u32 with lane 0
 * in the lowest bits, or a u32 is split back into a vector. The entry points are thin: they pick a
 * lane count, a scale or a lane conversion, and shared helpers check the arguments and do the
 * shifting. Arguments of the wrong shape stop at a release assertion, while a value that f16
 * cannot hold comes back as a message. The validate functions compute nothing; they return a
 * message to reject a call and nullopt to let it pass.
 */
#include "WGSL/ConstantFunctions.h"

#include "WGSL/ConstantFunctionsInternal.h"
#include "WGSL/Types.h"
#include <math.h>

// The packing builtins, the packed dot products, and the hooks of workgroupUniformLoad and of the
// subgroup and quad builtins.

namespace WGSL {

using namespace ConstantFunctionsInternal;

// The reference points into the argument's own vector, so it lives no longer than `arguments`. A
// longer vector passes the check, and callers read just the first `count` lanes.
static const Elements& lanesOf(const ConstantArguments& arguments, size_t count)
{
    ORRIN_RELEASE_ASSERT(arguments.size() >= 1);
    auto& elements = arguments[0].get<ConstantVector>().elements;
    ORRIN_RELEASE_ASSERT(elements.size() >= count);
    return elements;
}

// The argument must already hold the unsigned alternative: get does not convert, so an int ends in
// constantValueBadAccess.
static unsigned packedArgument(const ConstantArguments& arguments, size_t index)
{
    ORRIN_RELEASE_ASSERT(arguments.size() > index);
    return arguments[index].get<unsigned>();
}

// Normalised lanes: clamp below (a NaN takes the bound), saturate at 1.0, else scale in single
// precision and round half up in double.
static uint32_t normalizedLane(float element, float lowerBound, float scale, uint32_t laneMask)
{
    // Comparisons with a NaN are false, so the order of operands matters: `element < lowerBound ?
    // lowerBound : element` would let the NaN through to the integer cast below, which is
    // undefined for it.
    float v = element > lowerBound ? element : lowerBound;
    // Positive infinity is caught here too, before it can reach the integer cast.
    if (v >= 1.0f)
        return static_cast<uint32_t>(scale) & laneMask;
    float scaled = v * scale;
    // Halves go towards positive infinity for negative lanes as well: with scale 127, 0.5 gives 64
    // and -0.5 gives -63. The sum needs double, since 0.49999997f + 0.5f in single precision
    // rounds to 1.0f and would give lane 1 instead of 0.
    int32_t lane = static_cast<int32_t>(::floor(static_cast<double>(scaled) + 0.5));
    // Without the mask the sign bits of a negative lane would fill the lanes above it: -127 is
    // 0xffffff81 and must become 0x81.
    return static_cast<uint32_t>(lane) & laneMask;
}

static ConstantResult packNormalized(const ConstantArguments& arguments, unsigned laneCount, float lowerBound, float scale)
{
    auto& elements = lanesOf(arguments, laneCount);
    unsigned laneBits = 32 / laneCount;
    // Shifting a 32-bit value by 32 is undefined, so a single lane gets its mask separately. Four
    // lanes give (1 << 8) - 1 = 0xff.
    uint32_t laneMask = laneBits == 32 ? ~0u : (1u << laneBits) - 1;
    uint32_t result = 0;
    for (unsigned i = 0; i < laneCount; ++i)
        result |= normalizedLane(elements[i].get<float>(), lowerBound, scale, laneMask) << (laneBits * i);
    return result;
}

// Lanes run from -127 to 127, so 0x80 is never produced. The vector (1.0, 0.0, -1.0, 0.5) gives
// the bytes 0x7f, 0x00, 0x81, 0x40 and packs to 0x4081007f.
ConstantResult constantPack4x8snorm(const Type*, const ConstantArguments& arguments) { return packNormalized(arguments, 4, -1.0f, 127.0f); }
ConstantResult constantPack4x8unorm(const Type*, const ConstantArguments& arguments) { return packNormalized(arguments, 4, 0.0f, 255.0f); }
ConstantResult constantPack2x16snorm(const Type*, const ConstantArguments& arguments) { return packNormalized(arguments, 2, -1.0f, 32767.0f); }
ConstantResult constantPack2x16unorm(const Type*, const ConstantArguments& arguments) { return packNormalized(arguments, 2, 0.0f, 65535.0f); }

// T must be the alternative the elements really hold. `lane` sees the full value before the low
// eight bits are kept, so any saturation has to happen there.
template<typename T, typename F> static ConstantResult packBytes(const ConstantArguments& arguments, F&& lane)
{
    auto& elements = lanesOf(arguments, 4);
    uint32_t result = 0;
    for (unsigned i = 0; i < 4; ++i)
        result |= (static_cast<uint32_t>(lane(elements[i].get<T>())) & 0xff) << (8 * i);
    return result;
}

// Values out of range wrap through the mask: 200 packs as 0xc8, which constantUnpack4xI8 reads
// back as -56.
ConstantResult constantPack4xI8(const Type*, const ConstantArguments& arguments)
{
    return packBytes<int>(arguments, [](int value) { return value; });
}

ConstantResult constantPack4xU8(const Type*, const ConstantArguments& arguments)
{
    return packBytes<unsigned>(arguments, [](unsigned value) { return value; });
}

ConstantResult constantPack4xI8Clamp(const Type*, const ConstantArguments& arguments)
{
    // Clamping comes before the mask, so 200 saturates to 127 (0x7f) and -200 to -128 (0x80).
    return packBytes<int>(arguments, [](int value) { return std::clamp(value, -128, 127); });
}

ConstantResult constantPack4xU8Clamp(const Type*, const ConstantArguments& arguments)
{
    // An unsigned lane needs no lower limit. 300 gives 255 here, where constantPack4xU8 would keep
    // 300 & 0xff = 44.
    return packBytes<unsigned>(arguments, [](unsigned value) { return std::min(value, 255u); });
}

ConstantResult constantPack2x16float(const Type*, const ConstantArguments& arguments)
{
    auto& elements = lanesOf(arguments, 2);
    uint32_t result = 0;
    for (unsigned i = 0; i < 2; ++i) {
        float value = elements[i].get<float>();
        // 65504 is the largest finite f16. A value slightly above it is rejected even if rounding
        // would bring it back, and a NaN needs its own test because the comparison is false for
        // it.
        if (std::isnan(value) || std::fabs(value) > 65504.0f)
            return message("value ", Orrin::String::number(value), " cannot be represented as 'f16'");
        result |= static_cast<uint32_t>(bitsOf(narrow(value))) << (16 * i);
    }
    return result;
}

// `element` gets the lane as zero-extended bits, so signed formats must restore the sign
// themselves. laneCount has to be above 1, or the mask would need a shift by 32.
template<typename F> static ConstantResult unpackLanes(const ConstantArguments& arguments, unsigned laneCount, F&& element)
{
    uint32_t packed = packedArgument(arguments, 0);
    unsigned laneBits = 32 / laneCount;
    uint32_t laneMask = (1u << laneBits) - 1;
    Elements result(laneCount);
    for (unsigned i = 0; i < laneCount; ++i)
        result[i] = element((packed >> (laneBits * i)) & laneMask);
    return ConstantVector(std::move(result));
}

ConstantResult constantUnpack4x8snorm(const Type*, const ConstantArguments& arguments)
{
    return unpackLanes(arguments, 4, [](uint32_t lane) -> ConstantValue {
        // The int8_t cast restores the sign: 0x81 is -127 and gives -1.0. 0x80 is -128 and lands
        // just below -1.0, so the next line raises it.
        float value = static_cast<float>(static_cast<int8_t>(lane)) / 127.0f;
        return value < -1.0f ? -1.0f : value;
    });
}

ConstantResult constantUnpack4x8unorm(const Type*, const ConstantArguments& arguments)
{
    return unpackLanes(arguments, 4, [](uint32_t lane) -> ConstantValue { return static_cast<float>(lane) / 255.0f; });
}

ConstantResult constantUnpack4xI8(const Type*, const ConstantArguments& arguments)
{
    return unpackLanes(arguments, 4, [](uint32_t lane) -> ConstantValue { return static_cast<int>(static_cast<int8_t>(lane)); });
}

ConstantResult constantUnpack4xU8(const Type*, const ConstantArguments& arguments)
{
    return unpackLanes(arguments, 4, [](uint32_t lane) -> ConstantValue { return static_cast<unsigned>(lane); });
}

ConstantResult constantUnpack2x16snorm(const Type*, const ConstantArguments& arguments)
{
    return unpackLanes(arguments, 2, [](uint32_t lane) -> ConstantValue {
        // 0x8000 is -32768 and falls slightly below -1.0 here, so after the clamp it gives the
        // same result as 0x8001.
        float value = static_cast<float>(static_cast<int16_t>(lane)) / 32767.0f;
        return value < -1.0f ? -1.0f : value;
    });
}

ConstantResult constantUnpack2x16unorm(const Type*, const ConstantArguments& arguments)
{
    return unpackLanes(arguments, 2, [](uint32_t lane) -> ConstantValue { return static_cast<float>(lane) / 65535.0f; });
}

ConstantResult constantUnpack2x16float(const Type*, const ConstantArguments& arguments)
{
    return unpackLanes(arguments, 2, [](uint32_t lane) -> ConstantValue { return widen(fromBits(static_cast<uint16_t>(lane))); });
}

ConstantResult constantDot4U8Packed(const Type*, const ConstantArguments& arguments)
{
    uint32_t a = packedArgument(arguments, 0), b = packedArgument(arguments, 1);
    // Each product is at most 255 * 255 = 65025, so four of them reach 260100 at most and cannot
    // overflow.
    uint32_t sum = 0;
    for (unsigned i = 0; i < 4; ++i)
        sum += ((a >> (8 * i)) & 0xff) * ((b >> (8 * i)) & 0xff);
    return sum;
}

ConstantResult constantDot4I8Packed(const Type*, const ConstantArguments& arguments)
{
    uint32_t a = packedArgument(arguments, 0), b = packedArgument(arguments, 1);
    // Bytes are sign-extended before multiplying, so 0xff counts as -1. The largest sum, 4 * (-128
    // * -128) = 65536, fits easily.
    int32_t sum = 0;
    for (unsigned i = 0; i < 4; ++i)
        sum += static_cast<int32_t>(static_cast<int8_t>(a >> (8 * i))) * static_cast<int32_t>(static_cast<int8_t>(b >> (8 * i)));
    return static_cast<int>(sum);
}

// ---------------------------------------------------------------------------------------------
// Hooks of builtins without a constant function.

std::optional<Orrin::String> validateWorkgroupUniformLoad(const ValidateArguments&, ArgumentTypes argumentTypes)
{
    ORRIN_RELEASE_ASSERT(!argumentTypes.empty());
    const Type* parameter = argumentTypes[0];
    ORRIN_RELEASE_ASSERT(parameter);
    // An argument that is not a pointer gets no message from this check.
    auto* pointer = std::get_if<Types::Pointer>(&parameter->variant());
    if (!pointer)
        return std::nullopt;
    const Type* element = pointer->element;
    // Atomics need their own test because WGSL does not count them as constructible.
    if (std::holds_alternative<Types::Atomic>(element->variant()) || element->isConstructible())
        return std::nullopt;
    return message("the type of the argument to 'workgroupUniformLoad' must be constructible, but '", element->toString(), "' is not");
}

// The id must be a constant below `bound`; negative ids fail too, read as unsigned.
static std::optional<Orrin::String> validateId(const ValidateArguments& arguments, bool requireConstant, const char* subject, uint64_t bound, const char* rangeText)
{
    // An absent id value means it is not known at compile time; unless a constant is required, the
    // range then goes unchecked.
    if (arguments.size() != 2 || !arguments[1]) {
        if (!requireConstant)
            return std::nullopt;
        return message("the id argument of ", subject, " must be a const-expression");
    }
    int64_t id = arguments[1]->integerValue();
    // -1 becomes 18446744073709551615, so one comparison covers both ends of the range. The
    // message still prints the signed id.
    if (static_cast<uint64_t>(id) < bound)
        return std::nullopt;
    return message("the id argument of ", subject, " must be in the range ", rangeText, ", but was ", id);
}

std::optional<Orrin::String> validateSubgroupBroadcast(const ValidateArguments& arguments, ArgumentTypes)
{
    return validateId(arguments, true, "subgroupBroadcast", 128, "[0, 128)");
}

// A shuffle may take an id known only at run time, unlike the two broadcasts, but a constant id is
// still held to the range.
std::optional<Orrin::String> validateSubgroupShuffle(const ValidateArguments& arguments, ArgumentTypes)
{
    return validateId(arguments, false, "a subgroup shuffle", 128, "[0, 128)");
}

std::optional<Orrin::String> validateQuadBroadcast(const ValidateArguments& arguments, ArgumentTypes)
{
    return validateId(arguments, true, "quadBroadcast", 4, "[0, 4)");
}

} // namespace WGSL
