/*
 * Evaluates the math builtins on constant values and returns a ConstantResult that holds either
 * the computed value or an error text. Element-wise builtins hand a lambda to a unary, binary or
 * ternary helper, and visitScalar or visitSame inside it selects the C++ type to compute with.
 * Half values are widened to float or double, computed there and narrowed back, or compared
 * widened and returned unchanged. The vector geometry functions, apart from cross, are chains of
 * other constant functions, and each link returns early when the one before it failed. The
 * validate functions accept arguments that may be null and look for the same bad bounds or
 * exponents that the matching evaluators refuse. No state is kept between calls, so call order
 * does not matter.
 */
#include "WGSL/ConstantFunctions.h"

#include "WGSL/ConstantFunctionsInternal.h"
#include "WGSL/Types.h"
#include <math.h>

// The float math builtins, abs/atan2/fma/sign/step/min/max, vector geometry, matrices, mix,
// clamp, smoothstep, pow, ldexp, frexp, modf and quantizeToF16.

namespace WGSL {

using namespace ConstantFunctionsInternal;

// A null type gives null back, which callers pass on as "no type given"; zeroOf then falls back to
// a sample value. A type that is present must be a vector, because anything else stops at the
// assertion.
static const Type* vectorElementType(const Type* type)
{
    if (!type)
        return nullptr;
    auto* vector = std::get_if<Types::Vector>(&type->variant());
    ORRIN_RELEASE_ASSERT(vector);
    return vector->element;
}

// The zero or one of a float element's own alternative.
static ConstantValue floatConstantLike(const ConstantValue& sample, double number)
{
    // The C++ type of each returned expression selects the ConstantValue alternative, so the casts
    // carry meaning. Without the cast a Float sample would be answered with a double, and the
    // result would no longer share the sample's kind.
    switch (sample.kind()) {
    case ConstantKind::Float:
        return static_cast<float>(number);
    case ConstantKind::Half:
        return half(number);
    case ConstantKind::Double:
        return number;
    case ConstantKind::Int:
        return static_cast<int>(number);
    case ConstantKind::Unsigned:
        return static_cast<unsigned>(number);
    case ConstantKind::LongLong:
        return static_cast<long long>(number);
    // A vector sample is answered with a scalar of its first element's kind, not with a vector.
    // constantReflect depends on this when it asks for a 2 like its vector argument. An empty
    // vector has no element to take the kind from, hence the assertion.
    case ConstantKind::Vector: {
        auto& elements = sample.get<ConstantVector>().elements;
        ORRIN_RELEASE_ASSERT(elements.size());
        return floatConstantLike(elements[0], number);
    }
    default:
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    }
}

// Reads the kind from each element, so the zeros match the vector without any type.
// constantRefract uses it when it was called with no result type.
static ConstantValue zeroVectorLike(const ConstantValue& vector)
{
    auto& elements = vector.get<ConstantVector>().elements;
    Elements zeros(elements.size());
    for (size_t i = 0; i < elements.size(); ++i)
        zeros[i] = floatConstantLike(elements[i], 0);
    return ConstantVector(std::move(zeros));
}

// The type decides whenever there is one, and the sample is consulted only for a null type.
// Callers that add this zero to a scalar or compare it with one must therefore pass the element
// type, not the vector type.
static ConstantValue zeroOf(const Type* type, const ConstantValue& sample)
{
    return type ? zeroValue(type) : floatConstantLike(sample, 0);
}

// ---------------------------------------------------------------------------------------------
// Element-wise float math. f16 runs the single-precision routine and rounds once.

template<typename FloatFunction, typename DoubleFunction>
static ConstantResult floatMath(const ConstantArguments& arguments, FloatFunction&& f32, DoubleFunction&& f64)
{
    // The constexpr chain is settled separately for each alternative, so f32 is only ever called
    // with a float and f64 only with a double. An integer or boolean ends in
    // unsupportedAlternative.
    return constantUnaryOperation(arguments, [&](const ConstantValue& value) {
        return visitScalar(value, [&]<typename T>(T x) -> ConstantResult {
            if constexpr (std::is_same_v<T, float>)
                return static_cast<float>(f32(x));
            else if constexpr (std::is_same_v<T, half>)
                return narrow(static_cast<float>(f32(widen(x))));
            else if constexpr (std::is_same_v<T, double>)
                return static_cast<double>(f64(x));
            else
                unsupportedAlternative();
        });
    });
}

// Token pasting builds both names from one argument: (Acos, acos) defines constantAcos, which
// calls ::acosf for float and half and ::acos for double. A new entry therefore needs a library
// function that exists with and without the f suffix. The result type is ignored because the
// argument's own kind settles the result, which is why constantRefract can pass nullptr to
// constantSqrt.
#define WGSL_DEFINE_LIBRARY_MATH(name, function) \
    ConstantResult constant##name(const Type*, const ConstantArguments& arguments) \
    { \
        return floatMath(arguments, [](float x) { return ::function##f(x); }, [](double x) { return ::function(x); }); \
    }

WGSL_DEFINE_LIBRARY_MATH(Acos, acos)
WGSL_DEFINE_LIBRARY_MATH(Asin, asin)
WGSL_DEFINE_LIBRARY_MATH(Atan, atan)
WGSL_DEFINE_LIBRARY_MATH(Cos, cos)
WGSL_DEFINE_LIBRARY_MATH(Sin, sin)
WGSL_DEFINE_LIBRARY_MATH(Tan, tan)
WGSL_DEFINE_LIBRARY_MATH(Acosh, acosh)
WGSL_DEFINE_LIBRARY_MATH(Asinh, asinh)
WGSL_DEFINE_LIBRARY_MATH(Atanh, atanh)
WGSL_DEFINE_LIBRARY_MATH(Cosh, cosh)
WGSL_DEFINE_LIBRARY_MATH(Sinh, sinh)
WGSL_DEFINE_LIBRARY_MATH(Tanh, tanh)
WGSL_DEFINE_LIBRARY_MATH(Exp, exp)
WGSL_DEFINE_LIBRARY_MATH(Exp2, exp2)
WGSL_DEFINE_LIBRARY_MATH(Log, log)
WGSL_DEFINE_LIBRARY_MATH(Log2, log2)
WGSL_DEFINE_LIBRARY_MATH(Ceil, ceil)
WGSL_DEFINE_LIBRARY_MATH(Floor, floor)
WGSL_DEFINE_LIBRARY_MATH(Trunc, trunc)
WGSL_DEFINE_LIBRARY_MATH(Sqrt, sqrt)
// nearbyint in the default rounding mode rounds ties to even.
WGSL_DEFINE_LIBRARY_MATH(Round, nearbyint)
#undef WGSL_DEFINE_LIBRARY_MATH

ConstantResult constantInverseSqrt(const Type*, const ConstantArguments& arguments)
{
    // Float and double round twice, once for the root and once for the quotient, each in its own
    // precision. An input of 4.0 gives the root 2.0 and the result 0.5.
    return constantUnaryOperation(arguments, [](const ConstantValue& value) {
        return visitScalar(value, []<typename T>(T x) -> ConstantResult {
            if constexpr (std::is_same_v<T, float>)
                return 1.0f / ::sqrtf(x);
            else if constexpr (std::is_same_v<T, half>) {
                // The f16 quotient is taken in double from the single-precision root and rounded once.
                double root = static_cast<double>(::sqrtf(widen(x)));
                return narrow(1.0 / root);
            } else if constexpr (std::is_same_v<T, double>)
                return 1.0 / ::sqrt(x);
            else
                unsupportedAlternative();
        });
    });
}

// The angle conversions always multiply in double, then round once to the element's format.
static ConstantResult angleConversion(const ConstantArguments& arguments, double factor)
{
    // With a float factor the factor itself would already be rounded before the product was
    // rounded again. Keeping both operands in double leaves one visible rounding for float and
    // half, at the final conversion.
    return constantUnaryOperation(arguments, [factor](const ConstantValue& value) {
        return visitScalar(value, [factor]<typename T>(T x) -> ConstantResult {
            if constexpr (std::is_same_v<T, float>)
                return static_cast<float>(static_cast<double>(x) * factor);
            else if constexpr (std::is_same_v<T, half>)
                return narrow(widenToDouble(x) * factor);
            else if constexpr (std::is_same_v<T, double>)
                return x * factor;
            else
                unsupportedAlternative();
        });
    });
}

// An input of 1.0f gives 57.29578f after the rounding to float.
ConstantResult constantDegrees(const Type*, const ConstantArguments& arguments)
{
    return angleConversion(arguments, 57.29577951308232);
}

// An input of 180.0f gives 3.1415927f after the rounding to float.
ConstantResult constantRadians(const Type*, const ConstantArguments& arguments)
{
    return angleConversion(arguments, 0.017453292519943295);
}

ConstantResult constantSaturate(const Type*, const ConstantArguments& arguments)
{
    // Both comparisons are false for a NaN, so a NaN passes through unchanged in all three float
    // kinds.
    return constantUnaryOperation(arguments, [](const ConstantValue& value) {
        return visitScalar(value, []<typename T>(T e) -> ConstantResult {
            if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
                // Comparisons, not fmin/fmax, so that -0.0 stays -0.0.
                T t = T(0) > e ? T(0) : e;
                return T(1) < t ? T(1) : t;
            } else if constexpr (std::is_same_v<T, half>) {
                // The widened copy serves only the comparisons. A value already in range is
                // returned as the original half, so its bits, including the sign of -0.0, are kept
                // without a round trip.
                float v = widen(e);
                if (v > 1.0f)
                    return fromBits(0x3c00);
                if (0.0f > v)
                    return fromBits(0x0000);
                return e;
            } else
                unsupportedAlternative();
        });
    });
}

// Computes x - floor(x), so negative input counts up from the next lower integer: -1.25 has the
// floor -2.0 and gives 0.75. This differs from constantModf, which truncates toward zero and gives
// -0.25 for the same input.
ConstantResult constantFract(const Type* resultType, const ConstantArguments& arguments)
{
    ORRIN_RELEASE_ASSERT(arguments.size() >= 1);
    auto floor = constantFloor(resultType, arguments);
    if (!floor)
        return floor.error();
    return constantMinus(resultType, argumentList(arguments[0], std::move(floor).value()));
}

// ---------------------------------------------------------------------------------------------
// abs, atan2, fma, sign, step, min and max.

ConstantResult constantAbs(const Type*, const ConstantArguments& arguments)
{
    // The half case clears the sign bit directly, which needs no conversion and also turns -0.0
    // into +0.0. The signed integer case subtracts with wrapping arithmetic because plain negation
    // of the most negative value would be signed overflow, which is undefined in C++.
    return constantUnaryOperation(arguments, [](const ConstantValue& value) {
        return visitScalar(value, []<typename T>(T e) -> ConstantResult {
            if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>)
                return std::fabs(e);
            else if constexpr (std::is_same_v<T, half>)
                return fromBits(bitsOf(e) & 0x7fff);
            else if constexpr (std::is_same_v<T, int> || std::is_same_v<T, long long>)
                return e < 0 ? wrappingArithmetic(Arithmetic::Subtract, T(0), e) : e; // the most negative value stays
            else if constexpr (std::is_same_v<T, unsigned>)
                return e;
            else
                unsupportedAlternative();
        });
    });
}

// Each result is decided by two comparisons, so a NaN, for which both are false, gives zero.
// Unsigned input is not accepted here, unlike in constantAbs.
ConstantResult constantSign(const Type*, const ConstantArguments& arguments)
{
    return constantUnaryOperation(arguments, [](const ConstantValue& value) {
        return visitScalar(value, []<typename T>(T e) -> ConstantResult {
            if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>)
                return e > T(0) ? T(1) : e < T(0) ? T(-1) : T(0); // -0.0 gives +0.0
            else if constexpr (std::is_same_v<T, half>) {
                // The half result is built from its bit pattern: 0x3c00 is 1.0, 0xbc00 is -1.0 and
                // 0x0000 is +0.0.
                float v = widen(e);
                return fromBits(v > 0.0f ? 0x3c00 : v < 0.0f ? 0xbc00 : 0x0000);
            } else if constexpr (std::is_same_v<T, int> || std::is_same_v<T, long long>)
                return e > 0 ? T(1) : e < 0 ? T(-1) : T(0);
            else
                unsupportedAlternative();
        });
    });
}

// The first argument is y and the second is x, the same order as in the C library, so the two must
// not be swapped when they are passed on. The signs of both select the quadrant.
ConstantResult constantAtan2(const Type*, const ConstantArguments& arguments)
{
    return constantBinaryOperation(arguments, [](const ConstantValue& left, const ConstantValue& right) {
        return visitSame(left, right, []<typename T>(T y, T x) -> ConstantResult {
            if constexpr (std::is_same_v<T, float>)
                return ::atan2f(y, x);
            else if constexpr (std::is_same_v<T, half>)
                return narrow(::atan2f(widen(y), widen(x)));
            else if constexpr (std::is_same_v<T, double>)
                return ::atan2(y, x);
            else
                unsupportedAlternative();
        });
    });
}

// The edge comes first, and the comparison includes equality: step(2, 2) is 1 and step(2, 1.5) is
// 0. A NaN on either side makes the comparison false and gives 0.
ConstantResult constantStep(const Type*, const ConstantArguments& arguments)
{
    return constantBinaryOperation(arguments, [](const ConstantValue& left, const ConstantValue& right) {
        return visitSame(left, right, []<typename T>(T edge, T x) -> ConstantResult {
            if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>)
                return edge <= x ? T(1) : T(0);
            else if constexpr (std::is_same_v<T, half>)
                return fromBits(widen(edge) <= widen(x) ? 0x3c00 : 0x0000);
            else
                unsupportedAlternative();
        });
    });
}

// Equal operands give the first argument, also for zeros of different sign.
template<bool isMax> static ConstantResult minOrMax(const ConstantArguments& arguments)
{
    return constantBinaryOperation(arguments, [](const ConstantValue& left, const ConstantValue& right) {
        return visitSame(left, right, []<typename T>(T e1, T e2) -> ConstantResult {
            if constexpr (std::is_same_v<T, half>) {
                // Only a strict comparison selects the second operand. If either operand is a NaN
                // the comparison is false and the first is returned, so max(1, NaN) is 1 while
                // max(NaN, 1) is NaN. The comparison is made on widened values, but the original
                // half is what goes back.
                bool takeSecond = isMax ? widen(e2) > widen(e1) : widen(e2) < widen(e1);
                return takeSecond ? e2 : e1;
            } else if constexpr (isNumericKind<T>) {
                bool takeSecond = isMax ? e2 > e1 : e2 < e1;
                return takeSecond ? e2 : e1;
            } else
                unsupportedAlternative();
        });
    });
}

ConstantResult constantMin(const Type*, const ConstantArguments& arguments)
{
    return minOrMax<false>(arguments);
}

ConstantResult constantMax(const Type*, const ConstantArguments& arguments)
{
    return minOrMax<true>(arguments);
}

// Two roundings: the product is rounded to the argument kind before the sum.
ConstantResult constantFma(const Type* resultType, const ConstantArguments& arguments)
{
    // A failed product is returned at once, so the third argument is never looked at in that case.
    ORRIN_RELEASE_ASSERT(arguments.size() >= 3);
    auto product = constantMultiply(resultType, argumentList(arguments[0], arguments[1]));
    if (!product)
        return product.error();
    return constantAdd(resultType, argumentList(std::move(product).value(), arguments[2]));
}

// ---------------------------------------------------------------------------------------------
// Vector geometry.

ConstantResult constantCross(const Type*, const ConstantArguments& arguments)
{
    // Components beyond the third are ignored. The kind is taken from the first element of the
    // first vector, and every other element that is read must hold the same one.
    ORRIN_RELEASE_ASSERT(arguments.size() >= 2);
    auto& a = arguments[0].get<ConstantVector>().elements;
    auto& b = arguments[1].get<ConstantVector>().elements;
    ORRIN_RELEASE_ASSERT(a.size() >= 3 && b.size() >= 3);
    return visitScalar(a[0], [&]<typename T>(T) -> ConstantResult {
        if constexpr (isFloatKind<T>) {
            auto product = [](T x, T y) -> T {
                if constexpr (std::is_same_v<T, half>)
                    return narrow(widen(x) * widen(y));
                else
                    return x * y;
            };
            auto difference = [](T x, T y) -> T {
                if constexpr (std::is_same_v<T, half>)
                    return narrow(widen(x) - widen(y));
                else
                    return x - y;
            };
            // The products are stored in pairs, positive term first: 0 and 1 for x, 2 and 3 for y,
            // 4 and 5 for z. For (1,0,0) and (0,1,0) only products[4] is 1, so the result is
            // (0,0,1). For half each product is rounded to f16 here, before the subtraction.
            T products[6] = {
                product(a[1].get<T>(), b[2].get<T>()),
                product(a[2].get<T>(), b[1].get<T>()),
                product(a[2].get<T>(), b[0].get<T>()),
                product(a[0].get<T>(), b[2].get<T>()),
                product(a[0].get<T>(), b[1].get<T>()),
                product(a[1].get<T>(), b[0].get<T>()),
            };
            // All six products are tested before any difference is taken, because subtracting two
            // infinities would give a NaN and hide that the cause was an overflow.
            for (auto& value : products) {
                if (!isFinite(value))
                    return WGSL_CONSTANT_TEXT("cross overflow");
            }
            Elements result(3);
            result[0] = difference(products[0], products[1]);
            result[1] = difference(products[2], products[3]);
            result[2] = difference(products[4], products[5]);
            return ConstantVector(std::move(result));
        } else
            unsupportedAlternative();
    });
}

// Squares and sums the elements, then takes the root: (3,4) goes through 0, 9 and 25 to 5. The
// type passed in must be the scalar element type or null, because it seeds the running sum.
// Callers holding a vector type convert it with vectorElementType first, as constantNormalize
// does.
ConstantResult constantLength(const Type* resultType, const ConstantArguments& arguments)
{
    ORRIN_RELEASE_ASSERT(arguments.size() >= 1);
    auto* vector = arguments[0].getIf<ConstantVector>();
    // The length of a scalar is its absolute value, so no square or root is needed and none of
    // their rounding enters.
    if (!vector)
        return constantAbs(resultType, arguments);
    ORRIN_RELEASE_ASSERT(vector->elements.size());
    ConstantValue sum = zeroOf(resultType, vector->elements[0]);
    for (size_t i = 0; i < vector->elements.size(); ++i) {
        auto& element = vector->elements[i];
        auto square = constantMultiply(resultType, argumentList(element, element));
        if (!square)
            return square.error();
        // The sum is moved into the argument list and is not usable until it is assigned again at
        // the end of this pass. An error return in between leaves the function, so the moved-from
        // value is never read.
        auto next = constantAdd(resultType, argumentList(std::move(sum), std::move(square).value()));
        if (!next)
            return next.error();
        sum = std::move(next).value();
    }
    return constantSqrt(resultType, argumentList(std::move(sum)));
}

// The difference is taken with a null type because resultType describes the scalar distance, while
// the difference of two vectors is itself a vector. Scalar arguments also work, since
// constantLength then returns the absolute difference.
ConstantResult constantDistance(const Type* resultType, const ConstantArguments& arguments)
{
    ORRIN_RELEASE_ASSERT(arguments.size() >= 2);
    auto difference = constantMinus(nullptr, argumentList(arguments[0], arguments[1]));
    if (!difference)
        return difference.error();
    return constantLength(resultType, argumentList(std::move(difference).value()));
}

// Divides the whole vector by its scalar length, so (3,4) is divided by 5. A zero vector has no
// case of its own here: it reaches constantDivide with a length of 0, and that function decides
// the outcome.
ConstantResult constantNormalize(const Type* resultType, const ConstantArguments& arguments)
{
    ORRIN_RELEASE_ASSERT(arguments.size() >= 1);
    const Type* elementType = vectorElementType(resultType);
    auto length = constantLength(elementType, arguments);
    if (!length)
        return length.error();
    return constantDivide(nullptr, argumentList(arguments[0], std::move(length).value()));
}

// Returns the first argument unchanged when the dot product of the other two is negative, and its
// negation otherwise. A dot product of exactly zero therefore also negates.
ConstantResult constantFaceForward(const Type* resultType, const ConstantArguments& arguments)
{
    ORRIN_RELEASE_ASSERT(arguments.size() >= 3);
    const Type* elementType = vectorElementType(resultType);
    auto dot = constantDot(elementType, argumentList(arguments[1], arguments[2]));
    if (!dot)
        return dot.error();
    // The zero must be built before the next step, which moves the dot product out of its result.
    ConstantValue zero = zeroOf(elementType, *dot);
    auto isNegative = constantLt(nullptr, argumentList(std::move(dot).value(), std::move(zero)));
    if (!isNegative)
        return isNegative.error();
    if (isNegative->get<bool>())
        return arguments[0];
    return constantMinus(resultType, argumentList(arguments[0]));
}

// Computes a - (2 * dot(b, a)) * b. For a = (1,-1) and b = (0,1) the dot product is -1, the scaled
// value -2, the projection (0,-2) and the result (1,1).
ConstantResult constantReflect(const Type* resultType, const ConstantArguments& arguments)
{
    ORRIN_RELEASE_ASSERT(arguments.size() >= 2);
    auto& a = arguments[0];
    auto& b = arguments[1];
    const Type* elementType = vectorElementType(resultType);
    ConstantValue two = floatConstantLike(a, 2.0);
    // Confirms that the factor came out as a scalar even though its sample was a vector. The test
    // compares enumerator positions, so it depends on the order in which ConstantKind is declared.
    ORRIN_RELEASE_ASSERT(two.kind() <= ConstantKind::Double);
    auto dot = constantDot(elementType, argumentList(b, a));
    if (!dot)
        return dot.error();
    // The scalars are multiplied first and the vector last. Each step rounds, so another grouping
    // could change the last bits of the result.
    auto scaled = constantMultiply(resultType, argumentList(std::move(two), std::move(dot).value()));
    if (!scaled)
        return scaled.error();
    auto projection = constantMultiply(resultType, argumentList(std::move(scaled).value(), b));
    if (!projection)
        return projection.error();
    return constantMinus(resultType, argumentList(a, std::move(projection).value()));
}

// With d = dot(b, a) and k = 1 - c*c * (1 - d*d), the result is c*a - (c*d + sqrt(k)) * b. For a =
// (0,-1), b = (0,1) and c = 0.5, d is -1, k is 1 and the bracket is 0.5, which gives (0,-0.5) -
// (0,0.5) = (0,-1).
ConstantResult constantRefract(const Type* resultType, const ConstantArguments& arguments)
{
    ORRIN_RELEASE_ASSERT(arguments.size() >= 3);
    auto& a = arguments[0];
    auto& b = arguments[1];
    auto& c = arguments[2];
    ORRIN_RELEASE_ASSERT(c.kind() <= ConstantKind::Double);
    const Type* S = vectorElementType(resultType);
    ConstantValue one = floatConstantLike(c, 1.0);
    ConstantValue zero = floatConstantLike(c, 0.0);

// Each step evaluates one constant function, leaves constantRefract with its error if it failed,
// and otherwise declares a value under the given name. It expands to several statements and
// declarations, so it cannot be the body of an unbraced if.
#define WGSL_STEP(name, expression) \
    auto name##Result = (expression); \
    if (!name##Result) \
        return name##Result.error(); \
    ConstantValue name = std::move(name##Result).value();

    WGSL_STEP(d, constantDot(S, argumentList(b, a)));
    WGSL_STEP(dd, constantMultiply(S, argumentList(d, d)));
    WGSL_STEP(m, constantMinus(S, argumentList(one, dd)));
    WGSL_STEP(cc, constantMultiply(S, argumentList(c, c)));
    WGSL_STEP(t, constantMultiply(S, argumentList(cc, m)));
    WGSL_STEP(k, constantMinus(S, argumentList(one, t)));
    // A negative k means no refracted direction exists, and it has to be caught before the square
    // root further down. With c = 2 and d = 0, k is 1 - 4 = -3 and the result is the zero vector.
    WGSL_STEP(isReflected, constantLt(nullptr, argumentList(k, zero)));
    if (isReflected.get<bool>())
        return resultType ? zeroValue(resultType) : zeroVectorLike(a);
    WGSL_STEP(cd, constantMultiply(S, argumentList(c, d)));
    WGSL_STEP(r, constantSqrt(nullptr, argumentList(k)));
    WGSL_STEP(q, constantAdd(S, argumentList(cd, r)));
    // Here the result is a vector again, so the remaining steps use resultType instead of the
    // element type S.
    WGSL_STEP(u, constantMultiply(resultType, argumentList(c, a)));
    WGSL_STEP(v, constantMultiply(resultType, argumentList(q, b)));
#undef WGSL_STEP
    return constantMinus(resultType, argumentList(std::move(u), std::move(v)));
}

// ---------------------------------------------------------------------------------------------
// determinant and transpose.

// The 3x3 rule in its fixed operation order, on column-major elements e[0..8].
template<typename T> static T determinant3(const T (&e)[9])
{
    // Three diagonal products are added first, then the three opposite ones are subtracted.
    // Floating-point addition and multiplication are not associative, so regrouping or reordering
    // these lines can change the last bits.
    T result = (e[0] * e[4]) * e[8];
    result = result + (e[3] * e[7]) * e[2];
    result = result + (e[6] * e[1]) * e[5];
    result = result - (e[6] * e[4]) * e[2];
    result = result - (e[3] * e[1]) * e[8];
    result = result - (e[0] * e[7]) * e[5];
    return result;
}

// Arithmetic type C, with each 4x4 minor passed through `roundMinor` (the f16 rounding).
template<typename C, typename RoundMinor> static C determinantOf(const C* m, uint32_t n, RoundMinor&& roundMinor)
{
    // Elements are stored column by column, so m[0] and m[1] form the first column. Columns (1,2)
    // and (3,4) give 1*4 - 2*3 = -2.
    if (n == 2)
        return m[0] * m[3] - m[1] * m[2];
    if (n == 3) {
        C e[9];
        for (unsigned i = 0; i < 9; ++i)
            e[i] = m[i];
        return determinant3(e);
    }
    ORRIN_RELEASE_ASSERT(n == 4);
    C minors[4];
    // Minor j leaves out column j and row 0 and keeps the rest in column order, as determinant3
    // expects. For j = 1 the nine entries are m[1..3], m[9..11] and m[13..15].
    for (unsigned j = 0; j < 4; ++j) {
        C e[9];
        unsigned filled = 0;
        for (unsigned column = 0; column < 4; ++column) {
            if (column == j)
                continue;
            for (unsigned row = 1; row < 4; ++row)
                e[filled++] = m[4 * column + row];
        }
        minors[j] = roundMinor(determinant3(e));
    }
    // Expands along row 0, whose entries sit at m[0], m[4], m[8] and m[12], with alternating
    // signs. The terms are combined strictly from left to right to keep the rounding fixed.
    C result = m[0] * minors[0] - m[4] * minors[1];
    result = result + m[8] * minors[2];
    result = result - m[12] * minors[3];
    return result;
}

ConstantResult constantDeterminant(const Type*, const ConstantArguments& arguments)
{
    ORRIN_RELEASE_ASSERT(arguments.size() >= 1);
    auto& matrix = arguments[0].get<ConstantMatrix>();
    uint32_t n = matrix.columns;
    // Only the column count is read, and the matrix is treated as n by n. The limits on n also
    // keep the copies below within their 16-element arrays.
    ORRIN_RELEASE_ASSERT(n >= 2 && n <= 4 && matrix.elements.size() >= n * n);
    return visitScalar(matrix.elements[0], [&]<typename T>(T) -> ConstantResult {
        if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
            T m[16];
            for (unsigned i = 0; i < n * n; ++i)
                m[i] = matrix.elements[i].get<T>();
            return determinantOf<T>(m, n, [](T minor) { return minor; });
        } else if constexpr (std::is_same_v<T, half>) {
            float m[16];
            for (unsigned i = 0; i < n * n; ++i)
                m[i] = widen(matrix.elements[i].get<half>());
            // The sums and products stay in float for f16. A 4x4 matrix has each minor rounded to
            // f16 and widened again before the expansion, while 2x2 and 3x3 matrices are rounded
            // only at the end.
            return narrow(determinantOf<float>(m, n, [](float minor) { return widen(narrow(minor)); }));
        } else
            unsupportedAlternative();
    });
}

ConstantResult constantTranspose(const Type*, const ConstantArguments& arguments)
{
    ORRIN_RELEASE_ASSERT(arguments.size() >= 1);
    auto& matrix = arguments[0].get<ConstantMatrix>();
    uint32_t n = matrix.columns, p = matrix.rows;
    ORRIN_RELEASE_ASSERT(matrix.elements.size() >= static_cast<size_t>(n) * p);
    Elements result(static_cast<size_t>(n) * p);
    // Row i of the source becomes column i of the result, which therefore has p columns of n rows.
    // Two columns of three, stored as a b c d e f, become three columns of two, stored as a d b e
    // c f.
    for (uint32_t i = 0; i < p; ++i) {
        for (uint32_t j = 0; j < n; ++j)
            result[i * n + j] = matrix.elements[j * p + i];
    }
    return ConstantMatrix(p, n, std::move(result));
}

// ---------------------------------------------------------------------------------------------
// mix: ((t * y) + (x * (1 - t))), each step rounded to the element's format and all checked.

ConstantResult constantMix(const Type*, const ConstantArguments& arguments)
{
    return constantTernaryOperation(arguments, [](const ConstantValue& x, const ConstantValue& y, const ConstantValue& t) {
        return visitSame(x, y, t, []<typename T>(T a, T b, T f) -> ConstantResult {
            if constexpr (isFloatKind<T>) {
                // For half every single operation is narrowed, so the finite tests below see the
                // f16 value and catch a result that fits float but not f16.
                auto op = [](Arithmetic operation, T p, T q) -> T {
                    if constexpr (std::is_same_v<T, half>)
                        return narrow(floatArithmetic(operation, widen(p), widen(q)));
                    else
                        return floatArithmetic(operation, p, q);
                };
                T one = T(1.0f);
                // With finite operands the ends are exact: t = 0 gives u = 1 and returns x, and t
                // = 1 gives u = 0 and returns y. For x = 2, y = 6 and t = 0.25, both products are
                // 1.5 and the result is 3.
                T u = op(Arithmetic::Subtract, one, f);
                T p = op(Arithmetic::Multiply, a, u);
                T q = op(Arithmetic::Multiply, f, b);
                T r = op(Arithmetic::Add, q, p);
                if (!isFinite(u) || !isFinite(p) || !isFinite(q) || !isFinite(r))
                    return WGSL_CONSTANT_TEXT("mix overflow");
                return r;
            } else
                unsupportedAlternative();
        });
    });
}

// ---------------------------------------------------------------------------------------------
// clamp and smoothstep.

template<typename T> static auto orderValue(T value)
{
    // Lets the callers compare or convert all numeric kinds with one expression, by giving half
    // its float value and leaving the others as they are.
    if constexpr (std::is_same_v<T, half>)
        return widen(value);
    else
        return value;
}

ConstantResult constantClamp(const Type*, const ConstantArguments& arguments)
{
    return constantTernaryOperation(arguments, [](const ConstantValue& value, const ConstantValue& lowValue, const ConstantValue& highValue) {
        return visitSame(value, lowValue, highValue, []<typename T>(T e, T low, T high) -> ConstantResult {
            if constexpr (isNumericKind<T>) {
                // The bounds are tested for each element, so the message names the one offending
                // pair of numbers. Equal bounds are allowed and give that bound.
                if (orderValue(low) > orderValue(high))
                    return message("clamp called with low (", numberText(low), ") greater than high (", numberText(high), ")");
                // Raises to the low bound first, then lowers to the high one. Both comparisons are
                // strict, so a value equal to a bound is returned as itself, and -0.0 with a low
                // bound of +0.0 stays -0.0.
                T m = orderValue(low) > orderValue(e) ? low : e;
                return orderValue(high) < orderValue(m) ? high : m;
            } else
                unsupportedAlternative();
        });
    });
}

// Whether the scalar `a` is greater than `b` when both hold a float or integer of the same kind, as the
// greater-than operator would answer; nothing for any other pair.
static std::optional<bool> scalarGreater(const ConstantValue& a, const ConstantValue& b)
{
    if (a.kind() != b.kind())
        return std::nullopt;
    switch (a.kind()) {
    case ConstantKind::Float:
        return a.get<float>() > b.get<float>();
    case ConstantKind::Double:
        return a.get<double>() > b.get<double>();
    case ConstantKind::Int:
        return a.get<int>() > b.get<int>();
    case ConstantKind::Unsigned:
        return a.get<unsigned>() > b.get<unsigned>();
    case ConstantKind::LongLong:
        return a.get<long long>() > b.get<long long>();
    // Half and vectors also land here, so validateClamp sends them through the element-wise
    // operators.
    default:
        return std::nullopt;
    }
}

// Checks the bounds alone and never reads the value to be clamped, so bad bounds can be reported
// while that value is still null. A null bound gives no message. The sizes are asserted step by
// step because a null low bound returns before the third entry is needed.
std::optional<Orrin::String> validateClamp(const ValidateArguments& arguments, ArgumentTypes)
{
    ORRIN_RELEASE_ASSERT(arguments.size() >= 2);
    if (!arguments[1])
        return std::nullopt;
    ORRIN_RELEASE_ASSERT(arguments.size() >= 3);
    if (!arguments[2])
        return std::nullopt;
    // Scalar bounds, the usual case, need no element-wise operators and no argument lists.
    if (auto greater = scalarGreater(*arguments[1], *arguments[2])) {
        if (*greater)
            return message("clamp called with low (", *arguments[1], ") greater than high (", *arguments[2], ")");
        return std::nullopt;
    }
    auto greater = constantGt(nullptr, argumentList(*arguments[1], *arguments[2]));
    if (!greater)
        return greater.error();
    // One offending pair is enough to refuse the call. Low (0,5) and high (1,4) compare to
    // (false,true), which is refused, and the message then prints the complete vectors.
    auto any = constantAny(nullptr, argumentList(std::move(greater).value()));
    if (!any)
        return any.error();
    if (any->get<bool>())
        return message("clamp called with low (", *arguments[1], ") greater than high (", *arguments[2], ")");
    return std::nullopt;
}

// The ramp is taken in the argument's precision (f32 for f16); the polynomial is finished in
// double and every element comes back as an AbstractFloat for the caller to narrow once.
ConstantResult constantSmoothstep(const Type*, const ConstantArguments& arguments)
{
    return constantTernaryOperation(arguments, [](const ConstantValue& lowValue, const ConstantValue& highValue, const ConstantValue& xValue) {
        return visitSame(lowValue, highValue, xValue, []<typename T>(T low, T high, T x) -> ConstantResult {
            if constexpr (isFloatKind<T>) {
                using C = std::conditional_t<std::is_same_v<T, double>, double, float>;
                // C is double for double and float for the other two kinds, so half values are
                // widened exactly and the ramp is not rounded to f16.
                C l = static_cast<C>(orderValue(low)), h = static_cast<C>(orderValue(high)), v = static_cast<C>(orderValue(x));
                if (l == h)
                    return message("smoothstep called with low (", numberText(low), ") equal high (", numberText(high), ")");
                // Equal bounds were refused above because they would divide by zero here. A low
                // bound above the high one is accepted and reverses the ramp: low 4, high 2 and x
                // 3.5 give -0.5 / -2 = 0.25.
                C t = (v - l) / (h - l);
                t = C(0) > t ? C(0) : t;
                t = C(1) < t ? C(1) : t;
                // The square is rounded in C before it is widened, so squaring the double copy
                // instead could give a different result for float and half. With t = 0.25 the
                // square is 0.0625 and the result 2.5 * 0.0625 = 0.15625.
                C square = t * t;
                double wide = static_cast<double>(t);
                return (3.0 - 2.0 * wide) * static_cast<double>(square);
            } else
                unsupportedAlternative();
        });
    });
}

// Looks only for equal bounds, since the evaluator accepts them in either order. The third
// argument is not read, and a null bound gives no message.
std::optional<Orrin::String> validateSmoothstep(const ValidateArguments& arguments, ArgumentTypes)
{
    ORRIN_RELEASE_ASSERT(arguments.size() >= 1);
    if (!arguments[0])
        return std::nullopt;
    ORRIN_RELEASE_ASSERT(arguments.size() >= 2);
    if (!arguments[1])
        return std::nullopt;
    auto equal = constantEqual(nullptr, argumentList(*arguments[0], *arguments[1]));
    if (!equal)
        return equal.error();
    // A single equal element pair refuses the whole call, because that element would divide by
    // zero.
    auto any = constantAny(nullptr, argumentList(std::move(equal).value()));
    if (!any)
        return any.error();
    if (any->get<bool>())
        return message("smoothstep called with low (", *arguments[0], ") equal high (", *arguments[1], ")");
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// pow and ldexp.

ConstantResult constantPow(const Type*, const ConstantArguments& arguments)
{
    return constantBinaryOperation(arguments, [](const ConstantValue& baseValue, const ConstantValue& exponentValue) {
        return visitSame(baseValue, exponentValue, []<typename T>(T base, T exponent) -> ConstantResult {
            if constexpr (isFloatKind<T>) {
                using C = std::conditional_t<std::is_same_v<T, double>, double, float>;
                // Half values are computed in float and narrowed once, after the power has been
                // taken.
                C b = static_cast<C>(orderValue(base)), e = static_cast<C>(orderValue(exponent));
                if (b < C(0))
                    return message("pow called with negative base (", numberText(base), ")");
                // A base of -0.0 is not below zero, so it passes the test above and is handled
                // here together with +0.0. A zero base with a positive exponent goes on to the
                // library call and gives 0.
                if (b == C(0) && e <= C(0))
                    return message("pow called with base 0 and non-positive exponent (", numberText(exponent), ")");
                C r;
                if constexpr (std::is_same_v<C, double>)
                    r = ::pow(b, e);
                else
                    r = ::powf(b, e);
                if (!std::isfinite(r))
                    return WGSL_CONSTANT_TEXT("pow overflow");
                if constexpr (std::is_same_v<T, half>)
                    return narrow(r);
                else
                    return r;
            } else
                unsupportedAlternative();
        });
    });
}

// Accepts scalar types only, so a vector type has to be reduced to its element type first, as
// validateLdexp does. An abstract integer uses the same bias as an abstract float. The values must
// agree with the biases in constantLdexp, or validation and evaluation would accept different
// exponents.
int32_t ldexpBiasForType(const Type* type)
{
    ORRIN_RELEASE_ASSERT(type);
    auto* primitive = std::get_if<Types::Primitive>(&type->variant());
    ORRIN_RELEASE_ASSERT(primitive);
    switch (primitive->kind) {
    case Types::Primitive::AbstractInt:
    case Types::Primitive::AbstractFloat:
        return 1023;
    case Types::Primitive::F16:
        return 15;
    case Types::Primitive::F32:
        return 127;
    default:
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    }
}

// Shared by constantLdexp and validateLdexp so that both report a refused exponent in the same
// words.
static Orrin::String ldexpBoundText(int64_t bound)
{
    return message("e2 must be less than or equal to ", bound);
}

ConstantResult constantLdexp(const Type*, const ConstantArguments& arguments)
{
    ORRIN_RELEASE_ASSERT(arguments.size() >= 2);
    const ConstantValue* const operands[2] = { &arguments[0], &arguments[1] };
    return elementwise<2>(operands, [](const ConstantValue& fraction, const ConstantValue& exponentValue) {
        // Both exponent kinds are brought to 64 bits, so the range tests below are written once
        // and see the full value.
        int64_t exponent;
        if (auto* value = exponentValue.getIf<int>())
            exponent = *value;
        else {
            // A 64-bit exponent may only accompany a double fraction. constantFrexp follows the
            // same pairing and returns a long long exponent for a double.
            ORRIN_RELEASE_ASSERT(fraction.is<double>());
            exponent = exponentValue.get<long long>();
        }
        return visitScalar(fraction, [exponent]<typename T>(T e1) -> ConstantResult {
            if constexpr (isFloatKind<T>) {
                // For float an exponent of -127 gives zero, -126 to 128 are computed, and 129 is
                // refused. The zero does not depend on the fraction, so a negative fraction gives
                // +0.0 as well.
                int64_t bias = std::is_same_v<T, half> ? 15 : std::is_same_v<T, float> ? 127 : 1023;
                // Exact 64-bit comparisons: nothing is added to the exponent, so nothing wraps.
                if (exponent <= -bias)
                    return T(0.0f);
                if (exponent > bias + 1)
                    return ldexpBoundText(bias + 1);
                // The two range tests leave at most 1024 in magnitude, so the conversion to int
                // loses nothing.
                int power = static_cast<int>(exponent);
                if constexpr (std::is_same_v<T, float>)
                    return ::ldexpf(e1, power);
                else if constexpr (std::is_same_v<T, half>)
                    return narrow(::ldexpf(widen(e1), power));
                else
                    return ::ldexp(e1, power);
            } else
                unsupportedAlternative();
        });
    });
}

// Only the exponent's value and the fraction's type are needed, so an exponent that is too large
// is refused even when the fraction's value is null. A null exponent gives no message.
std::optional<Orrin::String> validateLdexp(const ValidateArguments& arguments, ArgumentTypes argumentTypes)
{
    ORRIN_RELEASE_ASSERT(arguments.size() >= 2);
    if (!arguments[1])
        return std::nullopt;
    ORRIN_RELEASE_ASSERT(!argumentTypes.empty());
    const Type* type = argumentTypes[0];
    ORRIN_RELEASE_ASSERT(type);
    if (auto* vector = std::get_if<Types::Vector>(&type->variant()))
        type = vector->element;
    // The largest accepted exponent is 16 for f16, 128 for f32 and 1024 for the abstract types.
    int64_t bound = static_cast<int64_t>(ldexpBiasForType(type)) + 1;
    // Anything other than an int or long long counts as within bounds. A vector therefore passes
    // the first call and is judged by its elements in the loop below.
    auto exceeds = [bound](const ConstantValue& value) {
        if (auto* number = value.getIf<int>())
            return *number > bound;
        if (auto* number = value.getIf<long long>())
            return *number > bound;
        return false;
    };
    auto& exponent = *arguments[1];
    bool rejected = exceeds(exponent);
    if (auto* vector = exponent.getIf<ConstantVector>()) {
        for (size_t i = 0; i < vector->elements.size() && !rejected; ++i)
            rejected = exceeds(vector->elements[i]);
    }
    if (rejected)
        return ldexpBoundText(bound);
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// frexp, modf and quantizeToF16.

template<typename F> static ConstantResult splitResult(const ConstantArguments& arguments, const char* secondName, F&& operation)
{
    // Applies the operation to a scalar or to each vector element and collects the two halves
    // separately, so element i of both fields comes from element i of the input. The operation
    // returns a plain pair and has no way to report an error.
    ORRIN_RELEASE_ASSERT(arguments.size() >= 1);
    ConstantValue first, second;
    if (auto* vector = arguments[0].getIf<ConstantVector>()) {
        size_t count = vector->elements.size();
        Elements firsts(count), seconds(count);
        for (size_t i = 0; i < count; ++i) {
            auto parts = operation(vector->elements[i]);
            firsts[i] = std::move(parts.first);
            seconds[i] = std::move(parts.second);
        }
        first = ConstantVector(std::move(firsts));
        second = ConstantVector(std::move(seconds));
    } else {
        auto parts = operation(arguments[0]);
        first = std::move(parts.first);
        second = std::move(parts.second);
    }
    ConstantStruct result;
    result.fields.add(Orrin::String(WGSL_CONSTANT_TEXT("fract")), std::move(first));
    // The first field has a fixed name, while the second is "exp" for constantFrexp and "whole"
    // for constantModf.
    result.fields.add(Orrin::String::fromLatin1(secondName), std::move(second));
    return result;
}

ConstantResult constantFrexp(const Type*, const ConstantArguments& arguments)
{
    // Splits a value so that fraction * 2^exponent restores it, with the fraction's magnitude at
    // least 0.5 and below 1 for finite nonzero input: 6.0 gives 0.75 and 3. Narrowing the fraction
    // of a half loses nothing, because it has no more significant bits than the input.
    return splitResult(arguments, "exp", [](const ConstantValue& value) -> std::pair<ConstantValue, ConstantValue> {
        int exponent = 0;
        switch (value.kind()) {
        case ConstantKind::Float: {
            float fraction = ::frexpf(value.get<float>(), &exponent);
            return { fraction, exponent };
        }
        case ConstantKind::Half: {
            float fraction = ::frexpf(widen(value.get<half>()), &exponent);
            return { narrow(fraction), exponent };
        }
        case ConstantKind::Double: {
            double fraction = ::frexp(value.get<double>(), &exponent);
            // The cast makes the exponent a LongLong constant. Without it the exponent would be an
            // Int, as it is for float and half.
            return { fraction, static_cast<long long>(exponent) };
        }
        default:
            unsupportedAlternative();
        }
    });
}

ConstantResult constantModf(const Type*, const ConstantArguments& arguments)
{
    // Truncates toward zero, and both parts keep the sign of the input: -1.25 gives the fraction
    // -0.25 and the whole -1.0. Both parts of a half fit f16 exactly, so the narrowing does not
    // round.
    return splitResult(arguments, "whole", [](const ConstantValue& value) -> std::pair<ConstantValue, ConstantValue> {
        switch (value.kind()) {
        case ConstantKind::Float: {
            float whole;
            float fraction = ::modff(value.get<float>(), &whole);
            return { fraction, whole };
        }
        case ConstantKind::Half: {
            float whole;
            float fraction = ::modff(widen(value.get<half>()), &whole);
            return { narrow(fraction), narrow(whole) };
        }
        case ConstantKind::Double: {
            double whole;
            double fraction = ::modf(value.get<double>(), &whole);
            return { fraction, whole };
        }
        default:
            unsupportedAlternative();
        }
    });
}

ConstantResult constantQuantizeToF16(const Type*, const ConstantArguments& arguments)
{
    return constantUnaryOperation(arguments, [](const ConstantValue& value) -> ConstantResult {
        float number = value.get<float>();
        // The limit is tested before rounding: 65504.5 is refused although it would round to 65504.
        if (std::isnan(number) || std::fabs(number) > 65504.0f)
            return message("value ", Orrin::String::number(number), " cannot be represented as 'f16'");
        // The result is an f32 again, holding the nearest f16 value: 0.1f comes back as
        // 0.0999755859375.
        return widen(narrow(number));
    });
}

} // namespace WGSL
