/*
 * Runs scalar operations over constant operands that may be scalars or vectors. Arguments enter
 * through the unary, binary or ternary wrapper, which hands pointers to the element-wise driver;
 * the driver calls the operation once per element and gathers the results into a vector, or passes
 * on the first error. Inside an operation, the visit helpers turn the runtime kind of a constant
 * into a C++ type, so one generic lambda serves each scalar kind. Nothing here keeps state between
 * calls. Broken preconditions, such as too few arguments, stop in release assertions, while errors
 * reported by an operation travel back as a ConstantResult.
 */
#pragma once

// Shared machinery of the constant functions: the element-wise drivers, per-kind dispatch,
// the binary16 bridge and message building. Private to the ConstantFunctions*.cpp files.

#include "WGSL/ConstantConversion.h"
#include "WGSL/ConstantFunctions.h"
#include "orrin/Assertions.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace WGSL::ConstantFunctionsInternal {

using Elements = Orrin::FixedVector<ConstantValue>;

// A fixed error text. clang 14 does not always fold the consteval `_s` operator inside generic
// lambdas, so the texts are made with the constexpr factory instead.
#define WGSL_CONSTANT_TEXT(literal) ::Orrin::ASCIILiteral::fromLiteralUnsafe(literal, sizeof(literal))

// --- binary16 bridge: the one place that knows the half type's interface.
inline float widen(half value) { return static_cast<float>(value); }
inline double widenToDouble(half value) { return value.toDouble(); }
inline half narrow(float value) { return half(value); }
inline half narrow(double value) { return half(value); }
inline uint16_t bitsOf(half value) { return value.bits(); }
inline half fromBits(uint16_t bits) { return half::fromBits(bits); }
inline bool isFinite(half value) { return value.isFinite(); }
inline bool isFinite(float value) { return std::isfinite(value); }
inline bool isFinite(double value) { return std::isfinite(value); }

// None of these three traits accepts bool, although visitScalar does dispatch it, so a generic
// operation needs its own branch for bool or a final else that rejects it.
template<typename T> inline constexpr bool isFloatKind = std::is_same_v<T, float> || std::is_same_v<T, double> || std::is_same_v<T, half>;
template<typename T> inline constexpr bool isIntegerKind = std::is_same_v<T, int> || std::is_same_v<T, unsigned> || std::is_same_v<T, long long>;
template<typename T> inline constexpr bool isNumericKind = isFloatKind<T> || isIntegerKind<T>;

// --- messages: literal pieces, strings, numbers and constants joined in order.
template<typename... Pieces> Orrin::String message(const Pieces&... pieces)
{
    Orrin::String result = Orrin::tryMakeString(pieces...);
    // Every message is short; failing to build one is a broken invariant, not a user error.
    ORRIN_RELEASE_ASSERT(!result.isNull());
    return result;
}

// The number text of an element in the clamp, smoothstep and pow messages: f16 widened to f32.
template<typename T> auto numberText(T value)
{
    if constexpr (std::is_same_v<T, half>)
        return Orrin::String::number(widen(value));
    else
        return Orrin::String::number(value);
}

// --- per-kind dispatch.
template<typename F> ConstantResult visitScalar(const ConstantValue& value, F&& function)
{
    // The callable is instantiated for all seven scalar types, whatever kind arrives at run time,
    // so its body must compile for each one; branches that fit only some types belong under `if
    // constexpr`. Vectors, matrices and other composites end in the assertion, so they must be
    // split into elements first.
    switch (value.kind()) {
    case ConstantKind::Float:
        return function(value.get<float>());
    case ConstantKind::Half:
        return function(value.get<half>());
    case ConstantKind::Double:
        return function(value.get<double>());
    case ConstantKind::Int:
        return function(value.get<int>());
    case ConstantKind::Unsigned:
        return function(value.get<unsigned>());
    case ConstantKind::LongLong:
        return function(value.get<long long>());
    case ConstantKind::Bool:
        return function(value.get<bool>());
    default:
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    }
}

// Operands of one element operation hold the first operand's alternative.
template<typename F> ConstantResult visitSame(const ConstantValue& a, const ConstantValue& b, F&& function)
{
    // T comes from the first operand alone and the second is read as that same type. No conversion
    // takes place, so callers must bring both operands to one kind beforehand.
    return visitScalar(a, [&]<typename T>(T x) -> ConstantResult { return function(x, b.get<T>()); });
}

template<typename F> ConstantResult visitSame(const ConstantValue& a, const ConstantValue& b, const ConstantValue& c, F&& function)
{
    return visitScalar(a, [&]<typename T>(T x) -> ConstantResult { return function(x, b.get<T>(), c.get<T>()); });
}

// Being noreturn, this can close the last `if constexpr` branch of a lambda that must return a
// ConstantResult, with no dummy value to return.
[[noreturn]] inline void unsupportedAlternative() { ORRIN_RELEASE_ASSERT_NOT_REACHED(); }

// --- the element-wise drivers.
inline const ConstantValue& elementOrSelf(const ConstantValue& value, size_t index)
{
    // A scalar is returned unchanged for every index, which is how it is spread across a vector:
    // with vec3(1, 2, 3) and 10, the operation sees (1, 10), (2, 10) and (3, 10). The result
    // refers into the operand, so the operand must outlive its use.
    if (auto* vector = value.getIf<ConstantVector>()) {
        ORRIN_RELEASE_ASSERT(index < vector->elements.size());
        return vector->elements[index];
    }
    return value;
}

template<size_t K, typename F> ConstantResult elementwise(const ConstantValue* const (&operands)[K], F&& operation)
{
    // The first vector among the operands sets the length. Other vectors are expected to match: a
    // shorter one trips the assertion in elementOrSelf, and surplus elements of a longer one are
    // not read.
    std::optional<size_t> length;
    for (size_t i = 0; i < K; ++i) {
        if (auto* vector = operands[i]->template getIf<ConstantVector>()) {
            length = vector->elements.size();
            break;
        }
    }
    auto apply = [&](size_t index) -> ConstantResult {
        if constexpr (K == 1)
            return operation(elementOrSelf(*operands[0], index));
        else if constexpr (K == 2)
            return operation(elementOrSelf(*operands[0], index), elementOrSelf(*operands[1], index));
        else
            return operation(elementOrSelf(*operands[0], index), elementOrSelf(*operands[1], index), elementOrSelf(*operands[2], index));
    };
    // With no vector operand the operation's result is returned as it is, not wrapped in a
    // one-element vector. A matrix also takes this path when no operand is a vector, and reaches
    // the operation whole.
    if (!length) {
        if constexpr (K == 1)
            return operation(*operands[0]);
        else if constexpr (K == 2)
            return operation(*operands[0], *operands[1]);
        else
            return operation(*operands[0], *operands[1], *operands[2]);
    }
    Elements result(*length);
    for (size_t i = 0; i < *length; ++i) {
        auto element = apply(i);
        // The lowest failing index decides the error text; later elements are not evaluated and
        // the partial vector is dropped.
        if (!element)
            return element.error();
        result[i] = std::move(element).value();
    }
    return ConstantVector(std::move(result));
}

template<typename F> ConstantResult constantUnaryOperation(const ConstantArguments& arguments, F&& operation)
{
    // Only a minimum is checked, and further arguments are ignored. The array holds pointers into
    // `arguments`, so no constant is copied on the way to the driver.
    ORRIN_RELEASE_ASSERT(arguments.size() >= 1);
    const ConstantValue* const operands[1] = { &arguments[0] };
    return elementwise<1>(operands, operation);
}

template<typename F> ConstantResult constantBinaryOperation(const ConstantArguments& arguments, F&& operation)
{
    ORRIN_RELEASE_ASSERT(arguments.size() >= 2);
    const ConstantValue* const operands[2] = { &arguments[0], &arguments[1] };
    return elementwise<2>(operands, operation);
}

template<typename F> ConstantResult constantTernaryOperation(const ConstantArguments& arguments, F&& operation)
{
    ORRIN_RELEASE_ASSERT(arguments.size() >= 3);
    const ConstantValue* const operands[3] = { &arguments[0], &arguments[1], &arguments[2] };
    return elementwise<3>(operands, operation);
}

inline ConstantArguments argumentList(ConstantValue a)
{
    // The list gets its full size on construction, so the slots are assigned by index, not
    // appended. It lets one constant function call another with operands it has computed itself.
    ConstantArguments result(1);
    result[0] = std::move(a);
    return result;
}

inline ConstantArguments argumentList(ConstantValue a, ConstantValue b)
{
    ConstantArguments result(2);
    result[0] = std::move(a);
    result[1] = std::move(b);
    return result;
}

inline ConstantArguments argumentList(ConstantValue a, ConstantValue b, ConstantValue c)
{
    ConstantArguments result(3);
    result[0] = std::move(a);
    result[1] = std::move(b);
    result[2] = std::move(c);
    return result;
}

// --- scalar arithmetic shared by the operators, their hooks and the composite builtins.
enum class Arithmetic : uint8_t { Add, Subtract, Multiply };

template<typename T> T wrappingArithmetic(Arithmetic operation, T a, T b)
{
    using U = std::make_unsigned_t<T>;
    // Signed overflow is undefined in C++, so the work is done in the unsigned type, where it
    // wraps, and is then cast back. For int, 2147483647 + 1 becomes 2147483648 unsigned and
    // returns as -2147483648.
    U x = static_cast<U>(a), y = static_cast<U>(b);
    switch (operation) {
    case Arithmetic::Add:
        return static_cast<T>(static_cast<U>(x + y));
    case Arithmetic::Subtract:
        return static_cast<T>(static_cast<U>(x - y));
    case Arithmetic::Multiply:
        return static_cast<T>(static_cast<U>(x * y));
    }
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

template<typename T> T floatArithmetic(Arithmetic operation, T a, T b)
{
    // Overflow is not reported here: an infinity or NaN is returned like any other result, so a
    // caller that must reject it has to test with isFinite.
    switch (operation) {
    case Arithmetic::Add:
        return a + b;
    case Arithmetic::Subtract:
        return a - b;
    case Arithmetic::Multiply:
        return a * b;
    }
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

// The value of one scalar operation without any overflow check (integers wrap, f16 goes through
// single precision and one rounding).
inline ConstantResult uncheckedArithmetic(Arithmetic operation, const ConstantValue& left, const ConstantValue& right)
{
    // A half has 11 significant bits, so a product needs at most 22 and fits a float's 24 exactly;
    // only narrow rounds it. Bool operands reach the final branch and assert.
    return visitSame(left, right, [&]<typename T>(T a, T b) -> ConstantResult {
        if constexpr (std::is_same_v<T, half>)
            return narrow(floatArithmetic(operation, widen(a), widen(b)));
        else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>)
            return floatArithmetic(operation, a, b);
        else if constexpr (isIntegerKind<T>)
            return wrappingArithmetic(operation, a, b);
        else
            unsupportedAlternative();
    });
}

} // namespace WGSL::ConstantFunctionsInternal
