/*
 * Checks a bitcast call and computes its value when the argument is constant. The checker settles
 * the pair of types first, then passes a constant argument to the folding code, which handles
 * vectors element by element and moves f16 halves through a 32-bit word. Folding relies on that
 * earlier check: a pair of types it does not expect ends in a release assertion, not a message.
 * What folding does report is an abstract number that does not fit the 32-bit type it must take
 * before its bits are read.
 */
#include "WGSL/TypeChecker.h"

#include "WGSL/ConstantConversion.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/text/StringConcatenate.h"

#include <bit>
#include <cmath>
#include <limits>

namespace WGSL {

// f16 is not among the constraints, so callers recognise halves separately, by comparing with the
// f16 type they are given.
static bool is32BitScalar(const Type* type)
{
    return satisfies(type, Constraints::I32 | Constraints::U32 | Constraints::F32);
}

// The type itself as a vector, null for any other type. Nothing is looked through: the argument's reference is
// loaded before, and a pointer cannot be bitcast, so it must not pass for the vector it points at.
static const Types::Vector* asVector(const Type* type)
{
    return std::get_if<Types::Vector>(&type->variant());
}

// The pairs whose bits may be reinterpreted: equal total width, 16-bit halves only as f16.
static bool isBitcastable(const Type* source, const Type* target, const Type* f16)
{
    auto* sourceVector = asVector(source);
    auto* targetVector = asVector(target);
    // Between two scalars f16 pairs only with itself, since no other scalar accepted here is 16
    // bits wide.
    if (!sourceVector && !targetVector)
        return (is32BitScalar(source) && is32BitScalar(target)) || (source == f16 && target == f16);
    if (sourceVector && targetVector) {
        bool sourceIsHalf = sourceVector->element == f16;
        bool targetIsHalf = targetVector->element == f16;
        bool sourceIs32 = is32BitScalar(sourceVector->element);
        bool targetIs32 = is32BitScalar(targetVector->element);
        // With equal sizes the elements must be equally wide: vec3<i32> to vec3<f32> is 96 bits on
        // both sides, while vec2<f32> to vec2<f16> would be 64 against 32.
        if (sourceVector->size == targetVector->size)
            return (sourceIs32 && targetIs32) || (sourceIsHalf && targetIsHalf);
        // Two 32-bit elements fill the same 64 bits as four halves; the next test is the same pair
        // in the other direction.
        if (sourceVector->size == 2 && targetVector->size == 4)
            return sourceIs32 && targetIsHalf;
        if (sourceVector->size == 4 && targetVector->size == 2)
            return sourceIsHalf && targetIs32;
        // What is left pairs a vec3 with another size, or a vec2 with a vec4 of the wrong
        // elements. A vec3 holds 96 or 48 bits and matches no vec2 or vec4, which hold 32, 64 or
        // 128.
        return false;
    }
    if (targetVector)
        return is32BitScalar(source) && targetVector->size == 2 && targetVector->element == f16;
    // Two scalars and two vectors have both returned above and so has a vector target, so the
    // source is the vector here and can be dereferenced.
    return sourceVector->size == 2 && sourceVector->element == f16 && is32BitScalar(target);
}

// The result type is the single template argument, so there is no overload to choose. The counts
// and the discarded result are checked before the argument is inferred, so those messages come
// ahead of any error inside the argument.
Result<void> TypeChecker::bitcast(AST::CallExpression& call, const TypeArguments& typeArguments)
{
    auto& arguments = call.arguments();
    if (arguments.size() != 1)
        return CompilationMessage(makeString("bitcast expects a single argument, found "_s, arguments.size()), call.span());
    if (typeArguments.size() != 1)
        return CompilationMessage(makeString("bitcast expects a single template argument, found "_s, typeArguments.size()), call.span());
    if (m_discardResult == DiscardResult::Yes)
        return CompilationMessage("cannot discard the result of bitcast"_s, call.span());

    auto& argument = arguments[0].get();
    TYPE_CHECK_TRY_ASSIGN(argumentType, infer(argument, m_evaluationLimit, DiscardResult::No));

    const Type* source = argumentType;
    // A variable used as the argument is inferred as a reference. It is replaced by the type it
    // refers to, because the pair check looks at the outermost type only.
    if (auto* reference = std::get_if<Types::Reference>(&source->variant()))
        source = reference->element;
    const Type* target = typeArguments[0];
    if (!isBitcastable(source, target, m_types.f16Type())) {
        // The message shows the concrete form of the source type where there is one; concretize
        // may give null, and then the source is shown as it is.
        const Type* shown = concretize(source, m_types);
        return CompilationMessage(makeString("cannot bitcast from '"_s, shown ? *shown : *source, "' to '"_s, *target, "'"_s), call.span());
    }

    call.target().setInferredType(target);

    if (auto& constant = argument.constantValue()) {
        Orrin::FixedVector<ConstantValue> constantArguments(1);
        constantArguments[0] = *constant;
        auto folded = constantBitcast(target, constantArguments);
        // Unlike the constant functions of builtins, a failed fold is an error even in a skipped operand.
        if (!folded)
            return CompilationMessage(folded.error(), call.span());
        TYPE_CHECK_TRY(setConstantValue(call, target, std::move(folded).value()));
    }

    // The call is evaluated at the same stage as its argument: a constant argument gives a
    // constant call, a runtime one a runtime call. Inferring the argument must have recorded that
    // stage.
    ORRIN_RELEASE_ASSERT(argument.evaluation());
    evaluated(*argument.evaluation());
    inferred(target);
    return { };
}

} // namespace WGSL

namespace WGSL {

// Handles scalars only and takes every 32-bit value through a uint32_t, so one switch reads the
// source and another writes the target. The float 1.0 becomes 0x3F800000, which is 1065353216 as
// an i32. Abstract numbers must have been made concrete before, or the first switch asserts.
template<> ConstantValue convertValue<BitwiseCast>(const Type* target, const ConstantValue& value)
{
    ORRIN_RELEASE_ASSERT(target);
    auto* primitive = std::get_if<Types::Primitive>(&target->variant());
    ORRIN_RELEASE_ASSERT(primitive);

    // A half has only 16 bits and cannot go through the 32-bit word; its only scalar partner is
    // f16 itself, so the value is returned unchanged.
    if (primitive->kind == Types::Primitive::F16) {
        ORRIN_RELEASE_ASSERT(value.is<half>());
        return value;
    }

    uint32_t bits;
    switch (value.kind()) {
    case ConstantKind::Float:
        bits = std::bit_cast<uint32_t>(value.get<float>());
        break;
    case ConstantKind::Int:
        bits = std::bit_cast<uint32_t>(value.get<int>());
        break;
    case ConstantKind::Unsigned:
        bits = value.get<unsigned>();
        break;
    default:
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    }

    switch (primitive->kind) {
    case Types::Primitive::I32:
        return std::bit_cast<int>(bits);
    case Types::Primitive::U32:
        return bits;
    case Types::Primitive::F32:
        return std::bit_cast<float>(bits);
    default:
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    }
}

namespace {

constexpr double largestFloat = 3.4028234663852886e38;

ConstantResult unrepresentable(const ConstantValue& value, Orrin::ASCIILiteral typeName)
{
    return Orrin::String(makeString("value "_s, value, " cannot be represented as '"_s, typeName, "'"_s));
}

// A 32-bit scalar constant as the constant whose bits are reinterpreted: abstract numbers are first
// made into f32 or i32 (u32 when the target is u32), with their range checks.
ConstantResult thirtyTwoBitSource(const ConstantValue& value, bool targetIsU32)
{
    if (auto* number = value.getIf<double>()) {
        // NaN needs its own test because every ordered comparison with it is false. The range test
        // also stops infinities, and it must precede the cast, since converting a double outside
        // the range of float is undefined.
        if (std::isnan(*number) || std::fabs(*number) > largestFloat)
            return unrepresentable(value, "f32"_s);
        return static_cast<float>(*number);
    }
    if (auto* number = value.getIf<long long>()) {
        // The target decides the range: 4294967295 is accepted for u32 but refused as an i32, and
        // -1 is the reverse.
        if (targetIsU32) {
            if (*number < 0 || *number > static_cast<long long>(std::numeric_limits<uint32_t>::max()))
                return unrepresentable(value, "u32"_s);
            return static_cast<unsigned>(*number);
        }
        if (*number < std::numeric_limits<int32_t>::min() || *number > std::numeric_limits<int32_t>::max())
            return unrepresentable(value, "i32"_s);
        return static_cast<int>(*number);
    }
    // Already concrete, f16 included, so there is nothing to convert or check.
    return value;
}

// Expects a value that has been through thirtyTwoBitSource; a half or an abstract number asserts.
uint32_t bitsOf(const ConstantValue& value)
{
    switch (value.kind()) {
    case ConstantKind::Float:
        return std::bit_cast<uint32_t>(value.get<float>());
    case ConstantKind::Int:
        return std::bit_cast<uint32_t>(value.get<int>());
    case ConstantKind::Unsigned:
        return value.get<unsigned>();
    default:
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    }
}

// Element 0 holds the low half of the word, element 1 the high half.
ConstantResult splitIntoHalves(const ConstantValue& value)
{
    // The target here is made of halves, not u32, so an abstract integer is taken as an i32 and
    // one above 2147483647 is an error.
    auto source = thirtyTwoBitSource(value, false);
    if (!source)
        return source;
    // For example 0x3C004000 splits into 0x4000 and 0x3C00, giving the vector (2.0, 1.0).
    uint32_t bits = bitsOf(*source);
    Orrin::FixedVector<ConstantValue> halves(2);
    halves[0] = half::fromBits(static_cast<uint16_t>(bits & 0xFFFF));
    halves[1] = half::fromBits(static_cast<uint16_t>(bits >> 16));
    return ConstantVector(std::move(halves));
}

// The inverse of splitIntoHalves, with the result held as a u32 whose bits the caller still has to
// reinterpret. Both halves are widened before the shift so that the top bit of the high one lands
// in bit 31 of an unsigned word.
ConstantValue joinHalves(const ConstantValue& low, const ConstantValue& high)
{
    uint32_t bits = static_cast<uint32_t>(low.get<half>().bits()) | (static_cast<uint32_t>(high.get<half>().bits()) << 16);
    return bits;
}

} // namespace

// The shape of the target and of the value select one of five paths: halves to a scalar, scalar to
// scalar, scalar to halves, equal element counts, and the two regroupings between two words and
// four halves.
ConstantResult constantBitcast(const Type* target, const Orrin::FixedVector<ConstantValue>& arguments)
{
    ORRIN_RELEASE_ASSERT(!arguments.isEmpty());
    auto& value = arguments[0];
    auto* targetVector = asVector(target);

    if (!targetVector) {
        if (auto* halves = value.getIf<ConstantVector>()) {
            ORRIN_RELEASE_ASSERT(halves->elements.size() == 2);
            return convertValue<BitwiseCast>(target, joinHalves(halves->elements[0], halves->elements[1]));
        }
        // An abstract integer bound for u32 is taken as a u32, so its whole unsigned range is accepted.
        auto source = thirtyTwoBitSource(value, isPrimitive(target, Types::Primitive::U32));
        if (!source)
            return source;
        return convertValue<BitwiseCast>(target, *source);
    }

    auto* sourceVector = value.getIf<ConstantVector>();
    // The only vector a scalar can be cast to is vec2<f16>, so the target needs no further look.
    if (!sourceVector)
        return splitIntoHalves(value);

    auto& elements = sourceVector->elements;
    // Each element is folded by a recursive call with a scalar target, so abstract elements get
    // the same range checks as a lone scalar. The first element that fails ends the whole fold.
    if (elements.size() == targetVector->size) {
        Orrin::FixedVector<ConstantValue> result(elements.size());
        Orrin::FixedVector<ConstantValue> element(1);
        for (size_t i = 0; i < elements.size(); ++i) {
            element[0] = elements[i];
            auto folded = constantBitcast(targetVector->element, element);
            if (!folded)
                return folded;
            result[i] = std::move(folded).value();
        }
        return ConstantVector(std::move(result));
    }

    // Word i fills elements 2i and 2i + 1, low half first, so the second word ends up in elements
    // 2 and 3.
    if (targetVector->size == 4) {
        ORRIN_RELEASE_ASSERT(elements.size() == 2);
        Orrin::FixedVector<ConstantValue> result(4);
        for (size_t i = 0; i < 2; ++i) {
            auto halves = splitIntoHalves(elements[i]);
            if (!halves)
                return halves;
            auto& pair = halves->get<ConstantVector>().elements;
            result[2 * i] = pair[0];
            result[2 * i + 1] = pair[1];
        }
        return ConstantVector(std::move(result));
    }

    // The remaining shape is four halves into two words: elements 0 and 1 make the first, 2 and 3
    // the second.
    ORRIN_RELEASE_ASSERT(elements.size() == 4 && targetVector->size == 2);
    Orrin::FixedVector<ConstantValue> result(2);
    for (size_t i = 0; i < 2; ++i)
        result[i] = convertValue<BitwiseCast>(targetVector->element, joinHalves(elements[2 * i], elements[2 * i + 1]));
    return ConstantVector(std::move(result));
}

} // namespace WGSL
