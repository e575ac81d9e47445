/*
 * Converts constant values between types and builds the zero value of a type. convertValueImpl
 * rewrites a value in place and returns false when a number does not fit its target, while the
 * convertValue specialisations return a new scalar and clamp, wrap or round instead. The in-place
 * conversion and zeroValue both go through nested arrays and structures with an explicit list of
 * pending work, so the depth of a type costs no stack. In both, primitives and the elements of
 * vectors and matrices are handled at once, and only deeper parts wait on the list.
 */
#include "WGSL/ConstantConversion.h"

#include "WGSL/SourceSpan.h"
#include "WGSL/Types.h"
#include "orrin/Assertions.h"
#include "orrin/Vector.h"
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace WGSL {

using Kind = Types::Primitive::Kind;

// The largest finite float written as a double, so that the F32 range test can run before the
// value is narrowed.
static constexpr double largestFloat = 3.4028234663852886e38;

// Rewrites the value to the representation of `kind`, or returns false and leaves it untouched
// when its number or source type does not fit. A double never becomes an I32 or U32 here.
// AbstractInt and Bool convert nothing: the value must already have that form, or the assertion
// fires.
static bool convertToPrimitive(Kind kind, ConstantValue& value)
{
    switch (kind) {
    case Kind::AbstractInt:
        ORRIN_RELEASE_ASSERT(value.is<long long>());
        return true;
    case Kind::I32:
        if (value.is<int>())
            return true;
        // An abstract integer must fit without wrapping: 2147483647 becomes an int, 2147483648 is
        // refused. The pointer leads into the value itself, so the number is read before the
        // assignment replaces it.
        if (auto* number = value.getIf<long long>()) {
            if (*number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max())
                return false;
            value = static_cast<int>(*number);
            return true;
        }
        return false;
    case Kind::U32:
        if (value.is<unsigned>())
            return true;
        if (auto* number = value.getIf<long long>()) {
            // Refuses both -1 and 4294967296, which the StaticCast conversion to unsigned would
            // wrap to 4294967295 and 0.
            if (*number < 0 || *number > static_cast<long long>(std::numeric_limits<unsigned>::max()))
                return false;
            value = static_cast<unsigned>(*number);
            return true;
        }
        return false;
    case Kind::AbstractFloat:
        // A double already has the right form, but an infinity or NaN is still refused.
        if (auto* number = value.getIf<double>())
            return std::isfinite(*number);
        if (auto* number = value.getIf<long long>()) {
            value = static_cast<double>(*number);
            return true;
        }
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    case Kind::F32: {
        // The accepted sources meet in a double so that one range test serves them all. A float
        // widens exactly; a long long beyond 2^53 may round.
        double number;
        if (auto* f = value.getIf<float>())
            number = *f;
        else if (auto* d = value.getIf<double>())
            number = *d;
        else if (auto* i = value.getIf<long long>())
            number = static_cast<double>(*i);
        else
            return false;
        // NaN needs its own test, because the comparison with it is false and would let it
        // through. The magnitude test also stops infinities, and it must precede the cast, which
        // is undefined for a double outside the range of float.
        if (std::isnan(number) || std::fabs(number) > largestFloat)
            return false;
        value = static_cast<float>(number);
        return true;
    }
    case Kind::F16:
        if (auto* number = value.getIf<long long>()) {
            // 65504 is the largest finite half. The limit applies to the number before rounding,
            // so 65505 is refused and not rounded down to 65504.
            if (*number < -65504 || *number > 65504)
                return false;
            value = half(static_cast<double>(*number));
            return true;
        }
        if (auto* number = value.getIf<double>()) {
            if (std::isnan(*number) || std::fabs(*number) > 65504.0)
                return false;
            value = half(*number);
            return true;
        }
        if (auto* number = value.getIf<half>())
            return number->isFinite();
        return false;
    case Kind::Bool:
        ORRIN_RELEASE_ASSERT(value.is<bool>());
        return true;
    // Kinds without a case are refused, whereas the switches in convertValue<StaticCast> and
    // primitiveZero assert on them.
    default:
        return false;
    }
}

namespace {

// One value still to be converted, held by address. The pointer leads into the elements or the
// field map of an enclosing value, so those containers must not grow or be replaced while entries
// wait.
struct PendingConversion {
    const Type* type;
    ConstantValue* value;
};

// Most values are scalars, vectors and matrices, or small composites: they convert without touching the heap.
using PendingConversions = Orrin::Vector<PendingConversion, 8>;

} // namespace

// Elements of a primitive type are converted at once; others wait in `pending`, pushed last first so that they
// are taken in order.
static bool convertElements(const Type* elementType, Orrin::FixedVector<ConstantValue>& elements, PendingConversions& pending)
{
    if (auto* primitive = std::get_if<Types::Primitive>(elementType)) {
        for (auto& element : elements) {
            if (!convertToPrimitive(primitive->kind, element))
                return false;
        }
        return true;
    }
    // Three elements are pushed as 2, 1, 0, so takeLast yields 0 first. An empty list pushes
    // nothing.
    for (size_t index = elements.size(); index--;)
        pending.append({ elementType, &elements[index] });
    return true;
}

// Converts one value; the members of a structure wait in `pending`, in the order the type lists them.
static bool convertValueStep(const Type* type, ConstantValue& value, PendingConversions& pending)
{
    ORRIN_RELEASE_ASSERT(type);
    auto& variant = type->variant();
    if (auto* primitive = std::get_if<Types::Primitive>(&variant))
        return convertToPrimitive(primitive->kind, value);
    if (auto* vector = std::get_if<Types::Vector>(&variant))
        return convertElements(vector->element, value.get<ConstantVector>().elements, pending);
    if (auto* matrix = std::get_if<Types::Matrix>(&variant))
        return convertElements(matrix->element, value.get<ConstantMatrix>().elements, pending);
    if (auto* array = std::get_if<Types::Array>(&variant))
        return convertElements(array->element, value.get<ConstantArray>().elements, pending);
    Orrin::Vector<PendingConversion, 8> members;
    if (auto* structure = std::get_if<Types::Struct>(&variant)) {
        auto& fields = value.get<ConstantStruct>().fields;
        for (auto& member : structure->fields) {
            // A field that the type declares but the value lacks trips the assertion; it does not
            // count as a failed conversion.
            auto it = fields.find(member.key);
            ORRIN_RELEASE_ASSERT(it != fields.end());
            members.append({ member.value, &it->value });
        }
    } else if (auto* primitiveStruct = std::get_if<Types::PrimitiveStruct>(&variant)) {
        // Here the walk follows the value's own fields, and the key table of this kind turns each
        // name into an index into the type's values. The order is therefore that of the value's
        // map.
        auto& keys = Types::PrimitiveStruct::keys[static_cast<unsigned>(primitiveStruct->kind)];
        for (auto& member : value.get<ConstantStruct>().fields) {
            auto index = keys.get(member.key);
            ORRIN_RELEASE_ASSERT(index);
            members.append({ primitiveStruct->values[*index], &member.value });
        }
    } else
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    // Pushing backwards leaves the first member on top. When it is taken, its own parts land above
    // its later siblings, which is what makes the walk depth first.
    for (size_t index = members.size(); index--;)
        pending.append(members[index]);
    return true;
}

// Arrays and structures nest as deep as their types, hundreds of levels: the walk goes depth first in a loop
// rather than a frame per level, in the order of a recursive walk, so that a failed conversion leaves converted
// exactly the values before the one that does not fit (the message prints them so).
bool convertValueImpl(const Type* type, ConstantValue& value)
{
    PendingConversions pending;
    if (!convertValueStep(type, value, pending))
        return false;
    while (!pending.isEmpty()) {
        // Taken out as a copy before the step runs, since the step may append to the same list and
        // move its storage.
        auto next = pending.takeLast();
        if (!convertValueStep(next.type, *next.value, pending))
            return false;
    }
    return true;
}

// The span has no influence on the conversion or its result.
bool convertValueImpl(const SourceSpan&, const Type* type, ConstantValue& value)
{
    return convertValueImpl(type, value);
}

// Truncation of a float source into an integer range, after clamping to the largest values of the
// source type that lie inside the destination.
template<typename Integer, typename Source> static Integer clampAndTruncate(Source value, Source low, Source high)
{
    // NaN would pass both comparisons below unchanged, and casting it to an integer is undefined.
    if (std::isnan(value))
        return 0;
    if (value < low)
        value = low;
    if (value > high)
        value = high;
    // The fraction is dropped towards zero, so -2.7 gives -2. The cast is defined only because the
    // caller's bounds lie inside the integer's range.
    return static_cast<Integer>(std::trunc(value));
}

// A double outside the destination's range saturates too, so no conversion is undefined.
template<typename Integer> static Integer truncateDouble(double value)
{
    if (std::isnan(value))
        return 0;
    double truncated = std::trunc(value);
    // For unsigned the minimum is 0, so -1.5 truncates to -1 and gives 0.
    if (truncated <= static_cast<double>(std::numeric_limits<Integer>::min()))
        return std::numeric_limits<Integer>::min();
    // The comparison must include equality: the maximum of long long becomes 2^63 as a double, one
    // more than the cast could take.
    if (truncated >= static_cast<double>(std::numeric_limits<Integer>::max()))
        return std::numeric_limits<Integer>::max();
    return static_cast<Integer>(truncated);
}

static void assertScalar(const ConstantValue& value)
{
    // Relies on the order of ConstantKind: a scalar kind placed after Bool would be rejected here.
    ORRIN_RELEASE_ASSERT(value.kind() <= ConstantKind::Bool);
}

// Floating-point sources saturate and lose their fraction; integer sources keep their low 32 bits.
// No scalar is refused, unlike in convertToPrimitive.
template<> ConstantValue convertValue<int, StaticCast>(const ConstantValue& value)
{
    assertScalar(value);
    switch (value.kind()) {
    case ConstantKind::Float:
        // 2147483520 is the largest float below 2^31. So 3e9 as a float gives 2147483520, while
        // the same number as a double gives 2147483647.
        return clampAndTruncate<int>(value.get<float>(), -2147483648.0f, 2147483520.0f);
    case ConstantKind::Half:
        // The bounds are the finite range of half, so an infinite half gives 65504 or -65504, not
        // the limits of int.
        return clampAndTruncate<int>(static_cast<float>(value.get<half>()), -65504.0f, 65504.0f);
    case ConstantKind::Double:
        return truncateDouble<int>(value.get<double>());
    case ConstantKind::Int:
        return value.get<int>();
    case ConstantKind::Unsigned:
        return static_cast<int>(value.get<unsigned>());
    case ConstantKind::LongLong:
        // Only the low 32 bits survive: 4294967296 gives 0 and 4294967295 gives -1.
        return static_cast<int>(static_cast<uint32_t>(value.get<long long>()));
    case ConstantKind::Bool:
        return value.get<bool>() ? 1 : 0;
    default:
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    }
}

template<> ConstantValue convertValue<unsigned, StaticCast>(const ConstantValue& value)
{
    assertScalar(value);
    switch (value.kind()) {
    case ConstantKind::Float:
        // Negative numbers clamp to 0; 4294967040 is the largest float below 2^32.
        return clampAndTruncate<unsigned>(value.get<float>(), 0.0f, 4294967040.0f);
    case ConstantKind::Half:
        return clampAndTruncate<unsigned>(static_cast<float>(value.get<half>()), 0.0f, 65504.0f);
    case ConstantKind::Double:
        return truncateDouble<unsigned>(value.get<double>());
    case ConstantKind::Int:
        // Wraps modulo 2^32, so -1 gives 4294967295.
        return static_cast<unsigned>(value.get<int>());
    case ConstantKind::Unsigned:
        return value.get<unsigned>();
    case ConstantKind::LongLong:
        return static_cast<unsigned>(static_cast<uint64_t>(value.get<long long>()));
    case ConstantKind::Bool:
        return value.get<bool>() ? 1u : 0u;
    default:
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    }
}

template<> ConstantValue convertValue<long long, StaticCast>(const ConstantValue& value)
{
    assertScalar(value);
    switch (value.kind()) {
    case ConstantKind::Float:
        // The lower bound is exactly -2^63, which a float can hold. The upper one is the largest
        // float below 2^63, as 2^63 itself is out of range for the cast.
        return clampAndTruncate<long long>(value.get<float>(), -9223372036854775808.0f, 9223371487098961920.0f);
    case ConstantKind::Half:
        return clampAndTruncate<long long>(static_cast<float>(value.get<half>()), -65504.0f, 65504.0f);
    case ConstantKind::Double:
        return truncateDouble<long long>(value.get<double>());
    case ConstantKind::Int:
        return static_cast<long long>(value.get<int>());
    case ConstantKind::Unsigned:
        // The number is kept: 4294967295 stays positive here, while the conversion to int turns it
        // into -1.
        return static_cast<long long>(value.get<unsigned>());
    case ConstantKind::LongLong:
        return value.get<long long>();
    case ConstantKind::Bool:
        return value.get<bool>() ? 1LL : 0LL;
    default:
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    }
}

template<> ConstantValue convertValue<double, StaticCast>(const ConstantValue& value)
{
    assertScalar(value);
    switch (value.kind()) {
    case ConstantKind::Float:
        return static_cast<double>(value.get<float>());
    case ConstantKind::Half:
        return value.get<half>().toDouble();
    case ConstantKind::Double:
        return value.get<double>();
    case ConstantKind::Int:
        return static_cast<double>(value.get<int>());
    case ConstantKind::Unsigned:
        return static_cast<double>(value.get<unsigned>());
    case ConstantKind::LongLong:
        // The one source in this switch that can lose precision: 9007199254740993, which is 2^53 +
        // 1, gives 9007199254740992.
        return static_cast<double>(value.get<long long>());
    case ConstantKind::Bool:
        return value.get<bool>() ? 1.0 : 0.0;
    default:
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    }
}

template<> ConstantValue convertValue<float, StaticCast>(const ConstantValue& value)
{
    assertScalar(value);
    switch (value.kind()) {
    case ConstantKind::Float:
        return value.get<float>();
    case ConstantKind::Half:
        return static_cast<float>(value.get<half>());
    case ConstantKind::Double:
        return static_cast<float>(value.get<double>());
    case ConstantKind::Int:
        // Integers beyond 2^24 may round to a neighbouring float: 16777217 gives 16777216.
        return static_cast<float>(value.get<int>());
    case ConstantKind::Unsigned:
        return static_cast<float>(value.get<unsigned>());
    case ConstantKind::LongLong:
        return static_cast<float>(value.get<long long>());
    case ConstantKind::Bool:
        return value.get<bool>() ? 1.0f : 0.0f;
    default:
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    }
}

template<> ConstantValue convertValue<half, StaticCast>(const ConstantValue& value)
{
    assertScalar(value);
    switch (value.kind()) {
    case ConstantKind::Float:
        return half(value.get<float>());
    case ConstantKind::Half:
        return value.get<half>();
    case ConstantKind::Double:
        return half(value.get<double>());
    case ConstantKind::Int:
        // Integers go through float first. Those within the finite range of half are far below
        // 2^24, so that step keeps them exact and leaves the rounding to half.
        return half(static_cast<float>(value.get<int>()));
    case ConstantKind::Unsigned:
        return half(static_cast<float>(value.get<unsigned>()));
    case ConstantKind::LongLong:
        return half(static_cast<float>(value.get<long long>()));
    case ConstantKind::Bool:
        return half(value.get<bool>() ? 1.0f : 0.0f);
    default:
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    }
}

template<> ConstantValue convertValue<bool, StaticCast>(const ConstantValue& value)
{
    assertScalar(value);
    switch (value.kind()) {
    case ConstantKind::Float:
        // Nothing is truncated first, so 0.5 is true. NaN is true as well, since it compares
        // unequal to zero, and -0.0 is false.
        return value.get<float>() != 0.0f;
    case ConstantKind::Half:
        return static_cast<float>(value.get<half>()) != 0.0f;
    case ConstantKind::Double:
        return value.get<double>() != 0.0;
    case ConstantKind::Int:
        return value.get<int>() != 0;
    case ConstantKind::Unsigned:
        return value.get<unsigned>() != 0;
    case ConstantKind::LongLong:
        return value.get<long long>() != 0;
    case ConstantKind::Bool:
        return value.get<bool>();
    default:
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    }
}

// Chooses the specialisation at run time from the type, so the result holds the representation
// that belongs to it. The type must be a primitive with a case below; a vector or composite type
// trips the assertion.
template<> ConstantValue convertValue<StaticCast>(const Type* type, const ConstantValue& value)
{
    ORRIN_RELEASE_ASSERT(type);
    auto* primitive = std::get_if<Types::Primitive>(&type->variant());
    ORRIN_RELEASE_ASSERT(primitive);
    switch (primitive->kind) {
    case Kind::AbstractInt:
        return convertValue<long long, StaticCast>(value);
    case Kind::I32:
        return convertValue<int, StaticCast>(value);
    case Kind::U32:
        return convertValue<unsigned, StaticCast>(value);
    case Kind::AbstractFloat:
        return convertValue<double, StaticCast>(value);
    case Kind::F16:
        return convertValue<half, StaticCast>(value);
    case Kind::F32:
        return convertValue<float, StaticCast>(value);
    case Kind::Bool:
        return convertValue<bool, StaticCast>(value);
    default:
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    }
}

// The type of each literal selects what the ConstantValue holds, so 0, 0u and 0LL are not
// interchangeable: convertToPrimitive, for one, refuses an int where it wants a U32.
static ConstantValue primitiveZero(const Types::Primitive& primitive)
{
    switch (primitive.kind) {
    case Kind::AbstractInt:
        return 0LL;
    case Kind::I32:
        return 0;
    case Kind::U32:
        return 0u;
    case Kind::AbstractFloat:
        return 0.0;
    case Kind::F16:
        return half();
    case Kind::F32:
        return 0.0f;
    case Kind::Bool:
        return false;
    default:
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    }
}

// `count` copies of `zero`, the last one moved in.
static Orrin::FixedVector<ConstantValue> repeatedZero(ConstantValue&& zero, size_t count)
{
    Orrin::FixedVector<ConstantValue> elements(count);
    // Without this return, count - 1 below would wrap around and index far outside the list.
    if (!count)
        return elements;
    for (size_t i = 0; i + 1 < count; ++i)
        elements[i] = zero;
    elements[count - 1] = std::move(zero);
    return elements;
}

// The zero of a type whose elements are primitives; none for an array or a structure.
static std::optional<ConstantValue> flatZero(const Type* type)
{
    auto& variant = type->variant();
    if (auto* primitive = std::get_if<Types::Primitive>(&variant))
        return primitiveZero(*primitive);
    if (auto* vector = std::get_if<Types::Vector>(&variant))
        return ConstantValue(ConstantVector(repeatedZero(primitiveZero(std::get<Types::Primitive>(vector->element->variant())), vector->size)));
    // One zero per cell: 3 columns of 2 rows take six.
    if (auto* matrix = std::get_if<Types::Matrix>(&variant))
        return ConstantValue(ConstantMatrix(matrix->columns, matrix->rows, repeatedZero(primitiveZero(std::get<Types::Primitive>(matrix->element->variant())), static_cast<size_t>(matrix->columns) * matrix->rows)));
    // An empty result is no failure: it tells zeroValue to expand the type on its pending list.
    if (std::holds_alternative<Types::Array>(variant) || std::holds_alternative<Types::Struct>(variant))
        return std::nullopt;
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

namespace {

// An array or structure whose zero is being built: the zeros of its element or members, in order.
struct PendingZero {
    explicit PendingZero(const Type* type)
        : type(type)
    {
        if (auto* array = std::get_if<Types::Array>(&type->variant())) {
            ORRIN_RELEASE_ASSERT(array->isCreationFixed());
            // All elements of an array share one zero, so a single part stands for them and
            // finish() repeats it. The key is null because an element has no name.
            parts.append({ nullptr, array->element });
            return;
        }
        for (auto& member : std::get<Types::Struct>(type->variant()).fields)
            parts.append({ &member.key, member.value });
    }

    // Call it once, when there is a zero for each part, since the zeros are moved out. A structure
    // without members has no parts and gives an empty ConstantStruct.
    ConstantValue finish()
    {
        if (auto* array = std::get_if<Types::Array>(&type->variant()))
            return ConstantArray(repeatedZero(std::move(zeros[0]), *std::get_if<unsigned>(&array->size)));
        ConstantStruct result;
        for (size_t i = 0; i < parts.size(); ++i)
            result.fields.set(*parts[i].first, std::move(zeros[i]));
        return result;
    }

    const Type* type;
    // Keys and member types are borrowed from the type being expanded, which must outlive this
    // entry.
    Orrin::Vector<std::pair<const Orrin::String*, const Type*>, 1> parts;
    Orrin::Vector<ConstantValue, 1> zeros;
};

} // namespace

// Take an array of two structures with members f32 and array<i32, 3>. The outer array is pushed,
// then the structure; its f32 gives 0.0f at once, and the inner array is pushed. That one finishes
// as three zeros and moves into the structure, which finishes and moves into the outer array,
// where it is repeated twice.
ConstantValue zeroValue(const Type* type)
{
    ORRIN_RELEASE_ASSERT(type);
    if (auto zero = flatZero(type))
        return std::move(*zero);
    // Aliases nest arrays and structures hundreds of levels deep: the zero is built from the innermost
    // level out on a list of pending levels, not by a recursion that would take a frame per level.
    Orrin::Vector<PendingZero, 8> pending;
    pending.append(PendingZero(type));
    while (true) {
        auto& top = pending.last();
        // The number of finished zeros doubles as the index of the next part, so appending a
        // child's result to its parent also advances the parent.
        size_t next = top.zeros.size();
        if (next < top.parts.size()) {
            const Type* part = top.parts[next].second;
            if (auto zero = flatZero(part))
                top.zeros.append(std::move(*zero));
            else
                pending.append(PendingZero(part));
            // The loop must fetch the last entry again: the append may have moved the list and
            // left `top` dangling.
            continue;
        }
        // Built before removeLast, which destroys the entry `top` refers to.
        ConstantValue built = top.finish();
        pending.removeLast();
        if (pending.isEmpty())
            return built;
        pending.last().zeros.append(std::move(built));
    }
}

// Looks into scalars and the elements of vectors. A matrix, array or structure reaches the default
// and gives false without a look at its elements; NaN does not count as infinite.
bool containsInfinity(const ConstantValue& value)
{
    switch (value.kind()) {
    case ConstantKind::Float:
        return std::isinf(value.get<float>());
    case ConstantKind::Half:
        return value.get<half>().isInfinite();
    case ConstantKind::Double:
        return std::isinf(value.get<double>());
    case ConstantKind::Vector: {
        auto& elements = value.get<ConstantVector>().elements;
        for (size_t i = 0; i < elements.size(); ++i) {
            if (containsInfinity(elements[i]))
                return true;
        }
        return false;
    }
    default:
        return false;
    }
}

} // namespace WGSL
