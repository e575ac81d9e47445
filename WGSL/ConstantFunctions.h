#pragma once

// The library of functions that evaluate WGSL operators, value constructors and builtins at
// shader-creation time, and the validate hooks that check calls that are not evaluated then.
// Only the builtin declaration table names them; a few call one another.

#include "WGSL/ConstantValue.h"
#include "orrin/FixedVector.h"
#include "orrin/text/String.h"
#include <optional>
#include <span>
#include <utility>
#include <variant>

namespace WGSL {

struct Type;

// A constant function's outcome: a value or an error text, never both.
class ConstantResult {
public:
    ConstantResult(ConstantValue&& value)
        : m_storage(std::in_place_index<0>, std::move(value))
    {
    }
    ConstantResult(const ConstantValue& value)
        : m_storage(std::in_place_index<0>, value)
    {
    }
    template<typename T>
        requires(std::is_arithmetic_v<T> || std::is_same_v<T, half>)
    ConstantResult(T value)
        : m_storage(std::in_place_index<0>, ConstantValue(value))
    {
    }
    ConstantResult(ConstantVector&& value)
        : m_storage(std::in_place_index<0>, ConstantValue(std::move(value)))
    {
    }
    ConstantResult(ConstantMatrix&& value)
        : m_storage(std::in_place_index<0>, ConstantValue(std::move(value)))
    {
    }
    ConstantResult(ConstantStruct&& value)
        : m_storage(std::in_place_index<0>, ConstantValue(std::move(value)))
    {
    }
    ConstantResult(ConstantArray&& value)
        : m_storage(std::in_place_index<0>, ConstantValue(std::move(value)))
    {
    }
    ConstantResult(Orrin::String&& error)
        : m_storage(std::in_place_index<1>, std::move(error))
    {
    }
    ConstantResult(const Orrin::String& error)
        : m_storage(std::in_place_index<1>, error)
    {
    }
    ConstantResult(Orrin::ASCIILiteral error)
        : m_storage(std::in_place_index<1>, Orrin::String(error))
    {
    }

    bool hasValue() const { return !m_storage.index(); }
    explicit operator bool() const { return hasValue(); }

    const ConstantValue& value() const&;
    ConstantValue& value() &;
    ConstantValue&& value() &&;
    const ConstantValue& operator*() const& { return value(); }
    ConstantValue& operator*() & { return value(); }
    const ConstantValue* operator->() const { return &value(); }
    ConstantValue* operator->() { return &value(); }

    const Orrin::String& error() const;

private:
    std::variant<ConstantValue, Orrin::String> m_storage;
};

using ConstantArguments = Orrin::FixedVector<ConstantValue>;
using ValidateArguments = Orrin::FixedVector<std::optional<ConstantValue>>;
using ArgumentTypes = std::span<const Type* const>;

using ConstantFunction = ConstantResult (*)(const Type* resultType, const ConstantArguments&);
using ValidateFunction = std::optional<Orrin::String> (*)(const ValidateArguments&, ArgumentTypes);

#define WGSL_CONSTANT_FUNCTIONS(macro) \
    /* value constructors, all, any, select */ \
    macro(Bool) macro(I32) macro(U32) macro(F32) macro(F16) \
    macro(Vec2) macro(Vec3) macro(Vec4) \
    macro(Mat2x2) macro(Mat2x3) macro(Mat2x4) macro(Mat3x2) macro(Mat3x3) macro(Mat3x4) \
    macro(Mat4x2) macro(Mat4x3) macro(Mat4x4) \
    macro(All) macro(Any) macro(Select) \
    /* logical and bitwise and/or */ \
    macro(Not) macro(Or) macro(And) macro(BitwiseOr) macro(BitwiseAnd) \
    /* arithmetic and dot */ \
    macro(Minus) macro(Add) macro(Multiply) macro(Divide) macro(Modulo) macro(Dot) \
    /* comparisons */ \
    macro(Equal) macro(NotEqual) macro(Lt) macro(LtEq) macro(Gt) macro(GtEq) \
    /* bitwise not, xor, shifts */ \
    macro(BitwiseNot) macro(BitwiseXor) macro(BitwiseShiftLeft) macro(BitwiseShiftRight) \
    /* integer bit builtins */ \
    macro(CountLeadingZeros) macro(CountOneBits) macro(CountTrailingZeros) macro(ExtractBits) \
    macro(FirstLeadingBit) macro(FirstTrailingBit) macro(InsertBits) macro(ReverseBits) \
    /* packing */ \
    macro(Pack4x8snorm) macro(Pack4x8unorm) macro(Pack4xI8) macro(Pack4xU8) macro(Pack4xI8Clamp) \
    macro(Pack4xU8Clamp) macro(Pack2x16snorm) macro(Pack2x16unorm) macro(Pack2x16float) \
    macro(Unpack4x8snorm) macro(Unpack4x8unorm) macro(Unpack4xI8) macro(Unpack4xU8) \
    macro(Unpack2x16snorm) macro(Unpack2x16unorm) macro(Unpack2x16float) \
    macro(Dot4U8Packed) macro(Dot4I8Packed) \
    /* element-wise float math */ \
    macro(Acos) macro(Asin) macro(Atan) macro(Cos) macro(Sin) macro(Tan) \
    macro(Acosh) macro(Asinh) macro(Atanh) macro(Cosh) macro(Sinh) macro(Tanh) \
    macro(Ceil) macro(Degrees) macro(Exp) macro(Exp2) macro(Floor) macro(Fract) \
    macro(InverseSqrt) macro(Log) macro(Log2) macro(Radians) macro(Round) macro(Saturate) \
    macro(Sqrt) macro(Trunc) \
    /* abs, atan2, fma, sign, step, min, max */ \
    macro(Abs) macro(Atan2) macro(Fma) macro(Sign) macro(Step) macro(Min) macro(Max) \
    /* vector geometry */ \
    macro(Cross) macro(Length) macro(Distance) macro(Normalize) macro(FaceForward) \
    macro(Reflect) macro(Refract) \
    /* matrices, mix, clamp, smoothstep, pow, ldexp, frexp, modf, quantizeToF16 */ \
    macro(Determinant) macro(Transpose) macro(Mix) macro(Clamp) macro(Smoothstep) \
    macro(Pow) macro(Ldexp) macro(Frexp) macro(Modf) macro(QuantizeToF16)

#define WGSL_VALIDATE_FUNCTIONS(macro) \
    macro(Minus) macro(Add) macro(Multiply) macro(Divide) macro(Modulo) \
    macro(BitwiseShiftLeft) macro(BitwiseShiftRight) \
    macro(ExtractBits) macro(InsertBits) \
    macro(WorkgroupUniformLoad) macro(SubgroupBroadcast) macro(SubgroupShuffle) macro(QuadBroadcast) \
    macro(Clamp) macro(Smoothstep) macro(Ldexp)

#define WGSL_DECLARE_CONSTANT_FUNCTION(name) \
    ConstantResult constant##name(const Type* resultType, const ConstantArguments& arguments);
#define WGSL_DECLARE_VALIDATE_FUNCTION(name) \
    std::optional<Orrin::String> validate##name(const ValidateArguments& arguments, ArgumentTypes argumentTypes);

WGSL_CONSTANT_FUNCTIONS(WGSL_DECLARE_CONSTANT_FUNCTION)
WGSL_VALIDATE_FUNCTIONS(WGSL_DECLARE_VALIDATE_FUNCTION)

#undef WGSL_DECLARE_CONSTANT_FUNCTION
#undef WGSL_DECLARE_VALIDATE_FUNCTION

// The builders shared by the vector and matrix constructors.
ConstantResult constantVector(const Type* resultType, const ConstantArguments&, unsigned size);
ConstantResult constantMatrix(const Type* resultType, const ConstantArguments&, unsigned columns, unsigned rows);

// The offset-and-count rule of extractBits and insertBits.
std::optional<Orrin::String> validateBitOffsetAndCount(uint64_t offset, uint64_t count);

// The exponent bias of ldexp's scalar type.
int32_t ldexpBiasForType(const Type*);

} // namespace WGSL
