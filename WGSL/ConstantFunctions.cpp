/*
 * Evaluates WGSL constructors, operators and integer bit builtins on constant operands, and checks
 * operands before their values are all known. The evaluating functions take a result type and an
 * argument list and return a value or an error text. Most of them spread a scalar operation over
 * vector elements with constantUnaryOperation, constantBinaryOperation or elementwise, and then
 * pick the scalar type with visitScalar or visitSame. Matrix arithmetic calls the operators again
 * on elements, rows and columns, so an error in one element ends the whole computation. The
 * validating hooks return an error text or nullopt, and a null entry in their arguments means that
 * operand has no known value. Nothing here keeps state between calls.
 */
#include "WGSL/ConstantFunctions.h"

#include "WGSL/ConstantFunctionsInternal.h"
#include "WGSL/Types.h"
#include <bit>

// Value constructors, all/any/select, the logical, arithmetic, comparison and bitwise operators,
// dot, and the integer bit builtins.

namespace WGSL {

using namespace ConstantFunctionsInternal;

// The storage has the value at index 0 and the error text at index 1. Callers must test the result
// first: asking for the wrong one fails the assertion instead of dereferencing the null that
// get_if would return.
const ConstantValue& ConstantResult::value() const&
{
    ORRIN_RELEASE_ASSERT(hasValue());
    return *std::get_if<0>(&m_storage);
}

ConstantValue& ConstantResult::value() &
{
    ORRIN_RELEASE_ASSERT(hasValue());
    return *std::get_if<0>(&m_storage);
}

// Chosen for expiring results, which is why the loops below write std::move(element).value(): the
// payload is moved out, so a vector's elements need not be copied. Don't read the value again
// afterwards.
ConstantValue&& ConstantResult::value() &&
{
    ORRIN_RELEASE_ASSERT(hasValue());
    return std::move(*std::get_if<0>(&m_storage));
}

// Valid for failed results alone. Loops in this file hand the text on with `return
// element.error()`, so the first failing element decides the message.
const Orrin::String& ConstantResult::error() const
{
    ORRIN_RELEASE_ASSERT(!hasValue());
    return *std::get_if<1>(&m_storage);
}

// Null in gives null out, and so does a type that is neither vector nor matrix. Null is a usable
// answer here, because zeroOf then takes the zero from a sample value instead.
static const Type* elementTypeOf(const Type* type)
{
    if (!type)
        return nullptr;
    if (auto* vector = std::get_if<Types::Vector>(&type->variant()))
        return vector->element;
    if (auto* matrix = std::get_if<Types::Matrix>(&type->variant()))
        return matrix->element;
    return nullptr;
}

// The zero of a value's own alternative, for callers that pass no result type.
static ConstantValue zeroLike(const ConstantValue& sample)
{
    // The type of each literal selects the alternative, so 0, 0u and 0LL are not interchangeable:
    // the sum that starts from this zero is later added through a lambda that takes both operands
    // as the same T.
    switch (sample.kind()) {
    case ConstantKind::Float:
        return 0.0f;
    case ConstantKind::Half:
        return half();
    case ConstantKind::Double:
        return 0.0;
    case ConstantKind::Int:
        return 0;
    case ConstantKind::Unsigned:
        return 0u;
    case ConstantKind::LongLong:
        return 0LL;
    case ConstantKind::Bool:
        return false;
    // Recursion keeps the vector's length and the alternative of its elements: a vector of three
    // halves gives three half zeros.
    case ConstantKind::Vector: {
        auto& elements = sample.get<ConstantVector>().elements;
        Elements zeros(elements.size());
        for (size_t i = 0; i < elements.size(); ++i)
            zeros[i] = zeroLike(elements[i]);
        return ConstantVector(std::move(zeros));
    }
    // No zero is defined for the remaining kinds. The callers in this file pass a single element
    // of a matrix or of a product vector.
    default:
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    }
}

// A given type takes precedence; the sample is read only when `type` is null.
static ConstantValue zeroOf(const Type* type, const ConstantValue& sample)
{
    return type ? zeroValue(type) : zeroLike(sample);
}

// ---------------------------------------------------------------------------------------------
// Value constructors, all, any and select.

ConstantResult constantBool(const Type* resultType, const ConstantArguments& arguments)
{
    // An empty argument list asks for the zero value, and this is the one path that reads
    // `resultType`. With an argument, the target is fixed as bool.
    if (!arguments.size())
        return zeroValue(resultType);
    return convertValue<bool, StaticCast>(arguments[0]);
}

// Shared by i32 and u32. A long long operand must fit the target exactly or the call fails with a
// message; other alternatives go to the explicit conversion, which saturates. So a long long -1 is
// an error for u32, and 2147483648 is an error for i32 but accepted for u32.
template<typename Integer> static ConstantResult constructInteger(const Type* resultType, const ConstantArguments& arguments, const char* typeName)
{
    if (!arguments.size())
        return zeroValue(resultType);
    if (auto* abstract = arguments[0].getIf<long long>()) {
        // Both limits are compared as long long, which is wide enough for int and unsigned, so the
        // range is settled before the narrowing cast below could drop bits.
        if (*abstract < static_cast<long long>(std::numeric_limits<Integer>::min()) || *abstract > static_cast<long long>(std::numeric_limits<Integer>::max()))
            return message("value ", *abstract, " cannot be represented as '", typeName, "'");
        return static_cast<Integer>(*abstract);
    }
    return convertValue<Integer, StaticCast>(arguments[0]);
}

ConstantResult constantI32(const Type* resultType, const ConstantArguments& arguments)
{
    return constructInteger<int>(resultType, arguments, "i32");
}

ConstantResult constantU32(const Type* resultType, const ConstantArguments& arguments)
{
    return constructInteger<unsigned>(resultType, arguments, "u32");
}

// Unlike the integer constructors, this one has no range check and forms no error of its own; a
// long long operand takes the same explicit conversion as the rest.
ConstantResult constantF32(const Type* resultType, const ConstantArguments& arguments)
{
    if (!arguments.size())
        return zeroValue(resultType);
    return convertValue<float, StaticCast>(arguments[0]);
}

ConstantResult constantF16(const Type* resultType, const ConstantArguments& arguments)
{
    if (!arguments.size())
        return zeroValue(resultType);
    return convertValue<half, StaticCast>(arguments[0]);
}

// Handles no argument (zero value), one argument (converted) and several (flattened in order).
// Only the single-argument form converts; in the last form components are stored as they come, so
// they must already have the result's element type. A vec4 built from the vector (1, 2) and the
// scalars 3 and 4 holds 1, 2, 3, 4.
ConstantResult constantVector(const Type* resultType, const ConstantArguments& arguments, unsigned size)
{
    if (!arguments.size())
        return zeroValue(resultType);
    if (arguments.size() == 1) {
        // The element type for the conversion comes from `resultType`, which is dereferenced on
        // the next line, so null or a non-vector type must stop here.
        ORRIN_RELEASE_ASSERT(resultType && std::holds_alternative<Types::Vector>(resultType->variant()));
        const Type* elementType = std::get_if<Types::Vector>(&resultType->variant())->element;
        // A single vector is converted element by element, and the result's length follows that
        // source vector rather than `size`.
        if (auto* vector = arguments[0].getIf<ConstantVector>()) {
            Elements result(vector->elements.size());
            for (size_t i = 0; i < vector->elements.size(); ++i)
                result[i] = convertValue<StaticCast>(elementType, vector->elements[i]);
            return ConstantVector(std::move(result));
        }
        // A lone scalar is converted once and then copied into each slot, so size 3 and the value
        // 2 give (2, 2, 2).
        ConstantValue element = convertValue<StaticCast>(elementType, arguments[0]);
        Elements result(size);
        for (unsigned i = 0; i < size; ++i)
            result[i] = element;
        return ConstantVector(std::move(result));
    }
    Elements result(size);
    unsigned filled = 0;
    // The assertion comes before the write, so surplus components stop here instead of running
    // past the end of `result`.
    auto add = [&](const ConstantValue& value) {
        ORRIN_RELEASE_ASSERT(filled < size);
        result[filled++] = value;
    };
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (auto* vector = arguments[i].getIf<ConstantVector>()) {
            for (size_t j = 0; j < vector->elements.size(); ++j)
                add(vector->elements[j]);
        } else
            add(arguments[i]);
    }
    return ConstantVector(std::move(result));
}

// Elements are stored column by column: row r of column c sits at index c * rows + r, and the
// products below rely on that layout. The non-empty forms are one matrix to convert, one scalar
// per element, or one vector per column.
ConstantResult constantMatrix(const Type* resultType, const ConstantArguments& arguments, unsigned columns, unsigned rows)
{
    if (!arguments.size())
        return zeroValue(resultType);
    size_t count = static_cast<size_t>(columns) * rows;
    // The macros below pass at least two columns and two rows, so a lone argument cannot be a full
    // list of scalars or columns and is read as a matrix whose elements need converting.
    if (arguments.size() == 1) {
        ORRIN_RELEASE_ASSERT(resultType && std::holds_alternative<Types::Matrix>(resultType->variant()));
        const Type* elementType = std::get_if<Types::Matrix>(&resultType->variant())->element;
        auto& matrix = arguments[0].get<ConstantMatrix>();
        Elements result(matrix.elements.size());
        for (size_t i = 0; i < matrix.elements.size(); ++i)
            result[i] = convertValue<StaticCast>(elementType, matrix.elements[i]);
        return ConstantMatrix(columns, rows, std::move(result));
    }
    // With at least two rows, the element count exceeds the column count, so the two remaining
    // forms can't be confused: for 2 columns and 3 rows, six arguments are scalars and two are
    // columns. Scalars are taken in the given order without conversion.
    if (arguments.size() == count)
        return ConstantMatrix(columns, rows, arguments);
    ORRIN_RELEASE_ASSERT(arguments.size() == columns);
    Elements result(count);
    size_t filled = 0;
    for (size_t i = 0; i < arguments.size(); ++i) {
        auto& column = arguments[i].get<ConstantVector>();
        // Columns are appended end to end, which yields the column-by-column layout directly: with
        // vectors of three elements, the second column starts at index 3.
        for (size_t j = 0; j < column.elements.size(); ++j) {
            ORRIN_RELEASE_ASSERT(filled < count);
            result[filled++] = column.elements[j];
        }
    }
    return ConstantMatrix(columns, rows, std::move(result));
}

// The size is both pasted into the function name and passed on as a number, so constantVec3 calls
// constantVector with 3. The matrix macro does the same with columns first and rows second.
#define WGSL_DEFINE_VECTOR_CONSTRUCTOR(size) \
    ConstantResult constantVec##size(const Type* resultType, const ConstantArguments& arguments) \
    { \
        return constantVector(resultType, arguments, size); \
    }
WGSL_DEFINE_VECTOR_CONSTRUCTOR(2)
WGSL_DEFINE_VECTOR_CONSTRUCTOR(3)
WGSL_DEFINE_VECTOR_CONSTRUCTOR(4)
#undef WGSL_DEFINE_VECTOR_CONSTRUCTOR

#define WGSL_DEFINE_MATRIX_CONSTRUCTOR(columns, rows) \
    ConstantResult constantMat##columns##x##rows(const Type* resultType, const ConstantArguments& arguments) \
    { \
        return constantMatrix(resultType, arguments, columns, rows); \
    }
WGSL_DEFINE_MATRIX_CONSTRUCTOR(2, 2)
WGSL_DEFINE_MATRIX_CONSTRUCTOR(2, 3)
WGSL_DEFINE_MATRIX_CONSTRUCTOR(2, 4)
WGSL_DEFINE_MATRIX_CONSTRUCTOR(3, 2)
WGSL_DEFINE_MATRIX_CONSTRUCTOR(3, 3)
WGSL_DEFINE_MATRIX_CONSTRUCTOR(3, 4)
WGSL_DEFINE_MATRIX_CONSTRUCTOR(4, 2)
WGSL_DEFINE_MATRIX_CONSTRUCTOR(4, 3)
WGSL_DEFINE_MATRIX_CONSTRUCTOR(4, 4)
#undef WGSL_DEFINE_MATRIX_CONSTRUCTOR

// all stops at the first false, any at the first true.
static ConstantResult reduceBooleans(const ConstantArguments& arguments, bool stopAt)
{
    ORRIN_RELEASE_ASSERT(arguments.size() >= 1);
    // A scalar bool is its own answer for both all and any, so `stopAt` plays no part.
    if (auto* value = arguments[0].getIf<bool>())
        return *value;
    auto& elements = arguments[0].get<ConstantVector>().elements;
    for (size_t i = 0; i < elements.size(); ++i) {
        if (elements[i].get<bool>() == stopAt)
            return stopAt;
    }
    // Reached when no element equals `stopAt`, which means true for all and false for any. An
    // empty vector ends here too, with the same answers.
    return !stopAt;
}

ConstantResult constantAll(const Type*, const ConstantArguments& arguments)
{
    return reduceBooleans(arguments, false);
}

ConstantResult constantAny(const Type*, const ConstantArguments& arguments)
{
    return reduceBooleans(arguments, true);
}

// The order of arguments is false value, true value, condition. Selecting between (1, 2) and (3,
// 4) with the condition (true, false) gives (3, 2).
ConstantResult constantSelect(const Type*, const ConstantArguments& arguments)
{
    ORRIN_RELEASE_ASSERT(arguments.size() >= 3);
    auto& falseValue = arguments[0];
    auto& trueValue = arguments[1];
    // A scalar condition picks one operand whole, so the operands can be of any kind. A vector
    // condition picks per element and needs vectors on both sides.
    if (auto* condition = arguments[2].getIf<bool>())
        return *condition ? trueValue : falseValue;
    auto& conditions = arguments[2].get<ConstantVector>().elements;
    auto& falseElements = falseValue.get<ConstantVector>().elements;
    auto& trueElements = trueValue.get<ConstantVector>().elements;
    Elements result(conditions.size());
    for (size_t i = 0; i < conditions.size(); ++i) {
        auto& chosen = conditions[i].get<bool>() ? trueElements : falseElements;
        // The result's length comes from the condition, so the index has to be checked against the
        // operand it is about to read.
        ORRIN_RELEASE_ASSERT(i < chosen.size());
        result[i] = chosen[i];
    }
    return ConstantVector(std::move(result));
}

// ---------------------------------------------------------------------------------------------
// Logical and bitwise-and/or operators.

ConstantResult constantNot(const Type*, const ConstantArguments& arguments)
{
    return constantUnaryOperation(arguments, [](const ConstantValue& value) -> ConstantResult {
        return !value.get<bool>();
    });
}

ConstantResult constantOr(const Type*, const ConstantArguments& arguments)
{
    // Both operands are already evaluated by this point; the short circuit of || merely saves
    // reading the second bool.
    return constantBinaryOperation(arguments, [](const ConstantValue& a, const ConstantValue& b) -> ConstantResult {
        return a.get<bool>() || b.get<bool>();
    });
}

ConstantResult constantAnd(const Type*, const ConstantArguments& arguments)
{
    return constantBinaryOperation(arguments, [](const ConstantValue& a, const ConstantValue& b) -> ConstantResult {
        return a.get<bool>() && b.get<bool>();
    });
}

ConstantResult constantBitwiseOr(const Type*, const ConstantArguments& arguments)
{
    // Accepts bools as well as integers. The separate bool branch keeps the result a bool, since |
    // on two bools yields an int in C++.
    return constantBinaryOperation(arguments, [](const ConstantValue& left, const ConstantValue& right) {
        return visitSame(left, right, []<typename T>(T a, T b) -> ConstantResult {
            if constexpr (std::is_same_v<T, bool>)
                return a || b;
            else if constexpr (isIntegerKind<T>)
                return static_cast<T>(a | b);
            else
                unsupportedAlternative();
        });
    });
}

ConstantResult constantBitwiseAnd(const Type*, const ConstantArguments& arguments)
{
    // Takes the same alternatives as constantBitwiseOr; floating-point operands are unsupported in
    // both.
    return constantBinaryOperation(arguments, [](const ConstantValue& left, const ConstantValue& right) {
        return visitSame(left, right, []<typename T>(T a, T b) -> ConstantResult {
            if constexpr (std::is_same_v<T, bool>)
                return a && b;
            else if constexpr (isIntegerKind<T>)
                return static_cast<T>(a & b);
            else
                unsupportedAlternative();
        });
    });
}

// ---------------------------------------------------------------------------------------------
// Arithmetic operators and dot.

static Orrin::String overflowText(Arithmetic operation)
{
    switch (operation) {
    case Arithmetic::Add:
        return WGSL_CONSTANT_TEXT("addition overflow");
    case Arithmetic::Subtract:
        return WGSL_CONSTANT_TEXT("subtraction overflow");
    case Arithmetic::Multiply:
        return WGSL_CONSTANT_TEXT("multiply overflow");
    }
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

// Overflow is treated by type. Floating-point results that are not finite and long long results
// out of range return an error, while int and unsigned go to wrappingArithmetic and report
// nothing. So 9223372036854775807 + 1 in long long is an error, but 2147483647 + 1 in int wraps.
static ConstantResult checkedArithmetic(Arithmetic operation, const ConstantValue& left, const ConstantValue& right)
{
    return visitSame(left, right, [&]<typename T>(T a, T b) -> ConstantResult {
        if constexpr (std::is_same_v<T, half>) {
            // The test must follow the narrowing, because a result can be finite in float and
            // still too large for half: 60000 + 60000 is 120000 in float, above half's largest
            // value of 65504.
            half result = narrow(floatArithmetic(operation, widen(a), widen(b)));
            if (!result.isFinite())
                return overflowText(operation);
            return result;
        } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
            T result = floatArithmetic(operation, a, b);
            // isfinite also rejects NaN, so an operation that yields NaN is reported with the same
            // overflow text as one that yields an infinity.
            if (!std::isfinite(result))
                return overflowText(operation);
            return result;
        } else if constexpr (std::is_same_v<T, int> || std::is_same_v<T, unsigned>)
            return wrappingArithmetic(operation, a, b);
        else if constexpr (std::is_same_v<T, long long>) {
            long long result = 0;
            bool overflow = false;
            // The builtins return true when the exact result does not fit, which avoids the
            // undefined behaviour of signed overflow in plain +, - and *.
            switch (operation) {
            case Arithmetic::Add:
                overflow = __builtin_add_overflow(a, b, &result);
                break;
            case Arithmetic::Subtract:
                overflow = __builtin_sub_overflow(a, b, &result);
                break;
            case Arithmetic::Multiply:
                overflow = __builtin_mul_overflow(a, b, &result);
                break;
            }
            if (overflow)
                return overflowText(operation);
            return result;
        } else
            unsupportedAlternative();
    });
}

// Sum or difference of two matrices, element by element through the operator itself.
static ConstantResult matrixElementwise(ConstantFunction function, const Type* resultType, const ConstantArguments& arguments)
{
    auto& left = arguments[0].get<ConstantMatrix>();
    auto& right = arguments[1].get<ConstantMatrix>();
    ORRIN_RELEASE_ASSERT(!resultType || std::holds_alternative<Types::Matrix>(resultType->variant()));
    // One index walks both operands, so they must hold equally many elements. The result takes its
    // columns and rows from the left one.
    ORRIN_RELEASE_ASSERT(left.elements.size() == right.elements.size());
    const Type* elementType = elementTypeOf(resultType);
    Elements result(left.elements.size());
    for (size_t k = 0; k < left.elements.size(); ++k) {
        // Calling the operator on two elements gives each of them the same overflow checks as a
        // scalar operation. The elements are not matrices, so the recursion stops after one level.
        auto element = function(elementType, argumentList(left.elements[k], right.elements[k]));
        if (!element)
            return element.error();
        result[k] = std::move(element).value();
    }
    return ConstantMatrix(left.columns, left.rows, std::move(result));
}

ConstantResult constantMinus(const Type* resultType, const ConstantArguments& arguments)
{
    ORRIN_RELEASE_ASSERT(arguments.size() >= 1);
    // One argument means negation and two mean subtraction, so this test must come before anything
    // reads arguments[1].
    if (arguments.size() == 1) {
        return constantUnaryOperation(arguments, [](const ConstantValue& value) {
            // Integers are negated as 0 - a through the wrapping helper, because -a is undefined
            // in C++ for the smallest int. With wrapping, -2147483648 negates to itself.
            return visitScalar(value, []<typename T>(T a) -> ConstantResult {
                if constexpr (std::is_same_v<T, half>)
                    return -a;
                else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>)
                    return -a; // flips the sign bit, so 0.0 becomes -0.0
                else if constexpr (isIntegerKind<T>)
                    return wrappingArithmetic(Arithmetic::Subtract, T(0), a);
                else
                    unsupportedAlternative();
            });
        });
    }
    // Looking at the left operand is enough to choose the path; matrixElementwise then reads both
    // operands as matrices.
    if (arguments[0].isMatrix())
        return matrixElementwise(constantMinus, resultType, arguments);
    return constantBinaryOperation(arguments, [](const ConstantValue& a, const ConstantValue& b) {
        return checkedArithmetic(Arithmetic::Subtract, a, b);
    });
}

ConstantResult constantAdd(const Type* resultType, const ConstantArguments& arguments)
{
    ORRIN_RELEASE_ASSERT(arguments.size() >= 2);
    if (arguments[0].isMatrix())
        return matrixElementwise(constantAdd, resultType, arguments);
    return constantBinaryOperation(arguments, [](const ConstantValue& a, const ConstantValue& b) {
        return checkedArithmetic(Arithmetic::Add, a, b);
    });
}

// The shapes of the operands choose the kind of product, and the order of the tests matters: the
// last matrix branch treats whatever stands beside the matrix as a scalar, so the matrix and
// vector pairings must be handled before it. Two vectors multiply element by element, which
// constantDot builds on.
ConstantResult constantMultiply(const Type* resultType, const ConstantArguments& arguments)
{
    ORRIN_RELEASE_ASSERT(arguments.size() >= 2);
    auto& left = arguments[0];
    auto& right = arguments[1];
    const Type* elementType = elementTypeOf(resultType);

    if (left.isMatrix() && right.isMatrix()) {
        ORRIN_RELEASE_ASSERT(!resultType || std::holds_alternative<Types::Matrix>(resultType->variant()));
        auto& a = left.get<ConstantMatrix>();
        auto& b = right.get<ConstantMatrix>();
        // Each row of `a` is paired with a column of `b`, so a's column count must equal b's row
        // count. With 2 columns by 3 rows times 4 columns by 2 rows, `inner` is 2 and the result
        // has 4 columns, 3 rows and 12 elements.
        uint32_t inner = a.columns, rows = a.rows, columns = b.columns;
        ORRIN_RELEASE_ASSERT(b.rows == inner);
        Elements result(static_cast<size_t>(columns) * rows);
        for (uint32_t c = 0; c < columns; ++c) {
            for (uint32_t r = 0; r < rows; ++r) {
                // The sum starts from a zero of the element type so that the first addition gets
                // two operands of one alternative. Without a result type, a's first element
                // supplies it.
                ConstantValue sum = zeroOf(elementType, a.elements[0]);
                for (uint32_t k = 0; k < inner; ++k) {
                    // A row of `a` is spread out with a stride of `rows`, while a column of `b` is
                    // contiguous. In a 2 by 2 product with r = 1 and c = 0, a's elements 1 and 3
                    // meet b's elements 0 and 1.
                    auto product = constantMultiply(elementType, argumentList(a.elements[k * rows + r], b.elements[c * inner + k]));
                    if (!product)
                        return product.error();
                    auto next = constantAdd(elementType, argumentList(std::move(sum), std::move(product).value()));
                    if (!next)
                        return next.error();
                    // `sum` was moved into the argument list above, so it has to be refilled here
                    // before the next round uses it.
                    sum = std::move(next).value();
                }
                result[c * rows + r] = std::move(sum);
            }
        }
        return ConstantMatrix(columns, rows, std::move(result));
    }

    if (left.isMatrix() && right.isVector()) {
        ORRIN_RELEASE_ASSERT(!resultType || std::holds_alternative<Types::Vector>(resultType->variant()));
        auto& matrix = left.get<ConstantMatrix>();
        Elements result(matrix.rows);
        for (uint32_t r = 0; r < matrix.rows; ++r) {
            // Storage runs by column, so row r has to be gathered before it can be dotted with the
            // vector. Stored elements 1, 2, 3, 4 as a 2 by 2 matrix times (5, 6) give 1*5 + 3*6 =
            // 23 and 2*5 + 4*6 = 34.
            Elements row(matrix.columns);
            for (uint32_t c = 0; c < matrix.columns; ++c)
                row[c] = matrix.elements[c * matrix.rows + r];
            auto element = constantDot(elementType, argumentList(ConstantVector(std::move(row)), right));
            if (!element)
                return element.error();
            result[r] = std::move(element).value();
        }
        return ConstantVector(std::move(result));
    }

    if (left.isVector() && right.isMatrix()) {
        ORRIN_RELEASE_ASSERT(!resultType || std::holds_alternative<Types::Vector>(resultType->variant()));
        auto& matrix = right.get<ConstantMatrix>();
        Elements result(matrix.columns);
        for (uint32_t c = 0; c < matrix.columns; ++c) {
            // With the vector on the left, whole columns are dotted, giving one element per
            // column. For (5, 6) and stored elements 1, 2, 3, 4 that is 5*1 + 6*2 = 17 and 5*3 +
            // 6*4 = 39.
            auto element = constantDot(elementType, argumentList(left, matrix[c]));
            if (!element)
                return element.error();
            result[c] = std::move(element).value();
        }
        return ConstantVector(std::move(result));
    }

    if (left.isMatrix() || right.isMatrix()) {
        ORRIN_RELEASE_ASSERT(!resultType || std::holds_alternative<Types::Matrix>(resultType->variant()));
        auto& matrix = left.isMatrix() ? left.get<ConstantMatrix>() : right.get<ConstantMatrix>();
        // Whichever side the scalar was on, it is passed second below; the order makes no
        // difference to a scalar product.
        auto& scalar = left.isMatrix() ? right : left;
        Elements result(matrix.elements.size());
        for (size_t k = 0; k < matrix.elements.size(); ++k) {
            auto element = constantMultiply(elementType, argumentList(matrix.elements[k], scalar));
            if (!element)
                return element.error();
            result[k] = std::move(element).value();
        }
        return ConstantMatrix(matrix.columns, matrix.rows, std::move(result));
    }

    return constantBinaryOperation(arguments, [](const ConstantValue& a, const ConstantValue& b) {
        return checkedArithmetic(Arithmetic::Multiply, a, b);
    });
}

enum class DivisionKind : uint8_t { Quotient, Remainder };

// Floating-point operands are divided without any check, so a zero divisor gives an infinity or
// NaN rather than an error. Integers return an error for the cases C++ leaves undefined.
// Remainders take the dividend's sign in both fmod and %: -7 and 3 give -1.
static ConstantResult divide(DivisionKind kind, const ConstantValue& left, const ConstantValue& right)
{
    bool isRemainder = kind == DivisionKind::Remainder;
    return visitSame(left, right, [&]<typename T>(T a, T b) -> ConstantResult {
        if constexpr (std::is_same_v<T, half>) {
            // Half operands are computed in float and narrowed once at the end; an out-of-range
            // quotient is not reported.
            float x = widen(a), y = widen(b);
            return narrow(isRemainder ? std::fmod(x, y) : x / y);
        } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>)
            return isRemainder ? std::fmod(a, b) : a / b;
        else if constexpr (isIntegerKind<T>) {
            // Must precede the / and % below, which are undefined for a zero divisor.
            if (!b)
                return isRemainder ? WGSL_CONSTANT_TEXT("invalid modulo by zero") : WGSL_CONSTANT_TEXT("invalid division by zero");
            if constexpr (std::is_signed_v<T>) {
                // -2147483648 / -1 would be 2147483648, one above the largest int. C++ leaves the
                // matching % undefined as well, so both kinds are refused.
                if (a == std::numeric_limits<T>::min() && b == -1)
                    return isRemainder ? WGSL_CONSTANT_TEXT("invalid modulo overflow") : WGSL_CONSTANT_TEXT("invalid division overflow");
            }
            return isRemainder ? static_cast<T>(a % b) : static_cast<T>(a / b);
        } else
            unsupportedAlternative();
    });
}

ConstantResult constantDivide(const Type*, const ConstantArguments& arguments)
{
    return constantBinaryOperation(arguments, [](const ConstantValue& a, const ConstantValue& b) {
        return divide(DivisionKind::Quotient, a, b);
    });
}

ConstantResult constantModulo(const Type*, const ConstantArguments& arguments)
{
    return constantBinaryOperation(arguments, [](const ConstantValue& a, const ConstantValue& b) {
        return divide(DivisionKind::Remainder, a, b);
    });
}

// Multiplies element by element, then adds from the first element on, so an overflow in a product
// or in a partial sum fails the whole call. (1, 2, 3) and (4, 5, 6) give products 4, 10, 18 and
// sums 4, 14, 32. `resultType` is the scalar type of the sum and may be null.
ConstantResult constantDot(const Type* resultType, const ConstantArguments& arguments)
{
    ORRIN_RELEASE_ASSERT(arguments.size() >= 2);
    auto product = constantMultiply(resultType, arguments);
    if (!product)
        return product.error();
    auto& elements = product->get<ConstantVector>().elements;
    // elements[0] serves as the sample for the zero just below, so an empty product has to stop
    // here.
    ORRIN_RELEASE_ASSERT(elements.size());
    ConstantValue sum = zeroOf(resultType, elements[0]);
    for (size_t i = 0; i < elements.size(); ++i) {
        auto next = constantAdd(resultType, argumentList(std::move(sum), elements[i]));
        if (!next)
            return next.error();
        sum = std::move(next).value();
    }
    return sum;
}

// Hooks of the arithmetic operators: overflow of two constant operands, wrapping integers.
static std::optional<Orrin::String> validateArithmetic(Arithmetic operation, const ValidateArguments& arguments, const char* verb)
{
    // Both entries are dereferenced at once; the three hooks that call this test them for null
    // beforehand.
    auto& left = *arguments[0];
    auto& right = *arguments[1];
    // The unchecked form lets an infinity come back as a value that containsInfinity can find, so
    // the message can quote both operands. If the operation itself returns an error, this hook
    // stays silent.
    auto result = constantBinaryOperation(argumentList(left, right), [&](const ConstantValue& a, const ConstantValue& b) {
        return uncheckedArithmetic(operation, a, b);
    });
    if (result && containsInfinity(*result))
        return message(verb, " of (", left, ") and (", right, ") overflows");
    return std::nullopt;
}

std::optional<Orrin::String> validateAdd(const ValidateArguments& arguments, ArgumentTypes)
{
    ORRIN_RELEASE_ASSERT(arguments.size() >= 1);
    // A list with one entry must hold a null one, which leaves nothing to compute.
    if (arguments.size() == 1) {
        ORRIN_RELEASE_ASSERT(!arguments[0]);
        return std::nullopt;
    }
    // Matrices are not examined by this hook. Overflow in their elements is reported by
    // constantAdd when the sum is evaluated.
    if (!arguments[0] || !arguments[1] || arguments[0]->isMatrix())
        return std::nullopt;
    return validateArithmetic(Arithmetic::Add, arguments, "addition");
}

std::optional<Orrin::String> validateMinus(const ValidateArguments& arguments, ArgumentTypes)
{
    // Negation, with its single argument, leaves here along with unknown operands and matrices.
    if (arguments.size() != 2 || !arguments[0] || !arguments[1] || arguments[0]->isMatrix())
        return std::nullopt;
    return validateArithmetic(Arithmetic::Subtract, arguments, "subtraction");
}

std::optional<Orrin::String> validateMultiply(const ValidateArguments& arguments, ArgumentTypes)
{
    ORRIN_RELEASE_ASSERT(arguments.size() >= 1);
    if (arguments.size() == 1) {
        ORRIN_RELEASE_ASSERT(!arguments[0]);
        return std::nullopt;
    }
    // A product can have its matrix on either side, so both are tested, where the sum and
    // difference hooks look at the left operand alone.
    if (!arguments[0] || !arguments[1] || arguments[0]->isMatrix() || arguments[1]->isMatrix())
        return std::nullopt;
    return validateArithmetic(Arithmetic::Multiply, arguments, "multiplication");
}

// Runs the real operator and keeps just its error, so the hook and the evaluation report the same
// text for the same operands.
static std::optional<Orrin::String> validateDivision(ConstantFunction function, const ValidateArguments& arguments)
{
    ORRIN_RELEASE_ASSERT(arguments.size() >= 2);
    if (!arguments[1])
        return std::nullopt;
    // A divisor divided by itself cannot overflow and float division never reports, so only an
    // integer zero in the divisor is caught when the dividend is unknown.
    auto& dividend = arguments[0] ? *arguments[0] : *arguments[1];
    // A null result type is fine here because constantDivide and constantModulo ignore that
    // parameter.
    auto result = function(nullptr, argumentList(dividend, *arguments[1]));
    if (!result)
        return result.error();
    return std::nullopt;
}

std::optional<Orrin::String> validateDivide(const ValidateArguments& arguments, ArgumentTypes)
{
    return validateDivision(constantDivide, arguments);
}

std::optional<Orrin::String> validateModulo(const ValidateArguments& arguments, ArgumentTypes)
{
    return validateDivision(constantModulo, arguments);
}

// ---------------------------------------------------------------------------------------------
// Comparison operators.

enum class Comparison : uint8_t { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };

// With a NaN operand the floating-point comparisons are false, except NotEqual, which is true.
template<typename T> static bool compare(Comparison comparison, T a, T b)
{
    switch (comparison) {
    case Comparison::Equal:
        return a == b;
    case Comparison::NotEqual:
        return a != b;
    case Comparison::Less:
        return a < b;
    case Comparison::LessEqual:
        return a <= b;
    case Comparison::Greater:
        return a > b;
    case Comparison::GreaterEqual:
        return a >= b;
    }
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

// Shared by the six comparison operators. Vectors compare element by element and give a vector of
// bools: (1, 5) less than (3, 4) is (true, false). A single answer for whole vectors takes
// constantAll or constantAny on top.
static ConstantResult comparison(Comparison kind, const ConstantArguments& arguments)
{
    ORRIN_RELEASE_ASSERT(arguments.size() >= 2);
    return constantBinaryOperation(arguments, [kind](const ConstantValue& left, const ConstantValue& right) {
        return visitSame(left, right, [kind]<typename T>(T a, T b) -> ConstantResult {
            if constexpr (std::is_same_v<T, half>)
                return compare(kind, widen(a), widen(b));
            else if constexpr (std::is_same_v<T, bool>)
                return compare(kind, static_cast<int>(a), static_cast<int>(b)); // false orders before true
            else
                return compare(kind, a, b);
        });
    });
}

ConstantResult constantEqual(const Type*, const ConstantArguments& arguments) { return comparison(Comparison::Equal, arguments); }
ConstantResult constantNotEqual(const Type*, const ConstantArguments& arguments) { return comparison(Comparison::NotEqual, arguments); }
ConstantResult constantLt(const Type*, const ConstantArguments& arguments) { return comparison(Comparison::Less, arguments); }
ConstantResult constantLtEq(const Type*, const ConstantArguments& arguments) { return comparison(Comparison::LessEqual, arguments); }
ConstantResult constantGt(const Type*, const ConstantArguments& arguments) { return comparison(Comparison::Greater, arguments); }
ConstantResult constantGtEq(const Type*, const ConstantArguments& arguments) { return comparison(Comparison::GreaterEqual, arguments); }

// ---------------------------------------------------------------------------------------------
// Bitwise not, xor and shifts.

ConstantResult constantBitwiseNot(const Type*, const ConstantArguments& arguments)
{
    // Flips each bit, so ~5 is -6 for int and 4294967290 for unsigned. Non-integer alternatives
    // are unsupported.
    return constantUnaryOperation(arguments, [](const ConstantValue& value) {
        return visitScalar(value, []<typename T>(T a) -> ConstantResult {
            if constexpr (isIntegerKind<T>)
                return static_cast<T>(~a);
            else
                unsupportedAlternative();
        });
    });
}

ConstantResult constantBitwiseXor(const Type*, const ConstantArguments& arguments)
{
    // There is no bool branch here, unlike in constantBitwiseOr and constantBitwiseAnd; integers
    // alone are supported.
    return constantBinaryOperation(arguments, [](const ConstantValue& left, const ConstantValue& right) {
        return visitSame(left, right, []<typename T>(T a, T b) -> ConstantResult {
            if constexpr (isIntegerKind<T>)
                return static_cast<T>(a ^ b);
            else
                unsupportedAlternative();
        });
    });
}

static Orrin::String shiftWidthText(const char* direction, unsigned width)
{
    return message("shift ", direction, " value must be less than the bit width of the shifted value, which is ", width);
}

static Orrin::String shiftLeftOverflowText()
{
    return WGSL_CONSTANT_TEXT("shift left overflows");
}

// The top `count` bits of a `width`-bit pattern are all zeros or all ones.
static bool topBitsAgree(uint64_t bits, unsigned width, unsigned count)
{
    // `count` must lie between 1 and `width`: with 0 and a width of 64 this would shift by 64,
    // which is undefined. The callers pass shift + 1 after making sure that the shift is below the
    // width. For width 32, count 3 and bits 0xE0000000, `top` is 7 and equals the mask, so the
    // bits agree.
    uint64_t top = bits >> (width - count);
    // A count of 64 needs its own mask because shifting a 64-bit one by 64 is undefined.
    uint64_t mask = count == 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1;
    return !top || top == mask;
}

ConstantResult constantBitwiseShiftLeft(const Type*, const ConstantArguments& arguments)
{
    return constantBinaryOperation(arguments, [](const ConstantValue& left, const ConstantValue& right) {
        // The shift amount is read as unsigned whatever the type of the left operand, which is why
        // this dispatches on the left value alone and not with visitSame.
        unsigned shift = right.get<unsigned>();
        return visitScalar(left, [shift]<typename T>(T value) -> ConstantResult {
            if constexpr (std::is_same_v<T, int>) {
                if (shift >= 32)
                    return shiftWidthText("left", 32);
                uint32_t bits = static_cast<uint32_t>(value);
                // One bit more than the shift is tested, since the bit that becomes the new sign
                // must match those pushed out. 1 << 30 passes, while 1 << 31 fails because it
                // would turn negative. -1 << 31 passes with all ones and gives -2147483648.
                if (!topBitsAgree(bits, 32, shift + 1))
                    return shiftLeftOverflowText();
                return static_cast<int>(bits << shift);
            } else if constexpr (std::is_same_v<T, unsigned>) {
                if (shift >= 32)
                    return shiftWidthText("left", 32);
                // For unsigned values just the bits pushed out matter: 1 << 31 is accepted and 3
                // << 31 is not. Testing `shift` first avoids a right shift by 32, which is
                // undefined.
                if (shift && (value >> (32 - shift)))
                    return shiftLeftOverflowText();
                return static_cast<unsigned>(value << shift);
            } else if constexpr (std::is_same_v<T, long long>) {
                // A long long has no width error on this path. Zero stays zero under any shift,
                // while another value would lose all its bits and counts as overflow.
                if (shift >= 64) {
                    if (!value)
                        return 0LL;
                    return shiftLeftOverflowText();
                }
                uint64_t bits = static_cast<uint64_t>(value);
                if (!topBitsAgree(bits, 64, shift + 1))
                    return shiftLeftOverflowText();
                return static_cast<long long>(bits << shift);
            } else
                unsupportedAlternative();
        });
    });
}

ConstantResult constantBitwiseShiftRight(const Type*, const ConstantArguments& arguments)
{
    return constantBinaryOperation(arguments, [](const ConstantValue& left, const ConstantValue& right) {
        unsigned shift = right.get<unsigned>();
        // int and unsigned reject a shift of 32 or more, whereas long long clamps the amount to
        // 63, which leaves 0 or -1: -5 shifted by 100 gives -1. Signed values keep their sign, so
        // -8 >> 1 is -4.
        return visitScalar(left, [shift]<typename T>(T value) -> ConstantResult {
            if constexpr (std::is_same_v<T, int> || std::is_same_v<T, unsigned>) {
                if (shift >= 32)
                    return shiftWidthText("right", 32);
                return static_cast<T>(value >> shift);
            } else if constexpr (std::is_same_v<T, long long>)
                return static_cast<long long>(value >> std::min(shift, 63u));
            else
                unsupportedAlternative();
        });
    });
}

static std::optional<Orrin::String> validateShift(const ValidateArguments& arguments, const char* direction)
{
    ORRIN_RELEASE_ASSERT(arguments.size() >= 2);
    // The check turns on the shift amount, so nothing is decided while that is unknown; an unknown
    // left operand does not prevent it.
    if (!arguments[1])
        return std::nullopt;
    // The width becomes 64 only when the left operand is known and is a long long or a vector that
    // starts with one. An unknown left operand is judged as 32 bits wide.
    unsigned width = 32;
    if (auto& shifted = arguments[0]) {
        if (shifted->is<long long>())
            width = 64;
        else if (auto* vector = shifted->getIf<ConstantVector>(); vector && vector->elements.size() && vector->elements[0].is<long long>())
            width = 64;
    }
    // Amounts held in an alternative other than unsigned are not judged here and count as
    // acceptable.
    auto tooWide = [&](const ConstantValue& value) {
        auto* amount = value.getIf<unsigned>();
        return amount && *amount >= width;
    };
    auto& amount = *arguments[1];
    bool rejected = tooWide(amount);
    // For a vector of amounts the scalar test above has found nothing, so each element is tried
    // until one is too wide. A single such element rejects the whole shift.
    if (auto* vector = amount.getIf<ConstantVector>()) {
        for (size_t i = 0; i < vector->elements.size() && !rejected; ++i)
            rejected = tooWide(vector->elements[i]);
    }
    if (rejected)
        return shiftWidthText(direction, width);
    return std::nullopt;
}

std::optional<Orrin::String> validateBitwiseShiftLeft(const ValidateArguments& arguments, ArgumentTypes)
{
    return validateShift(arguments, "left");
}

std::optional<Orrin::String> validateBitwiseShiftRight(const ValidateArguments& arguments, ArgumentTypes)
{
    return validateShift(arguments, "right");
}

// ---------------------------------------------------------------------------------------------
// Integer bit builtins: every computation works on the element's 32-bit pattern.

template<typename F> static ConstantResult bitOperation(const ConstantArguments& arguments, F&& operation)
{
    // `operation` receives the raw 32-bit pattern and a flag that is true for int, and its answer
    // is cast back to the operand's type. A returned 0xffffffff therefore reads as -1 for int and
    // 4294967295 for unsigned.
    return constantUnaryOperation(arguments, [&](const ConstantValue& value) {
        return visitScalar(value, [&]<typename T>(T x) -> ConstantResult {
            if constexpr (std::is_same_v<T, int> || std::is_same_v<T, unsigned>)
                return static_cast<T>(operation(static_cast<uint32_t>(x), std::is_same_v<T, int>));
            else
                unsupportedAlternative();
        });
    });
}

ConstantResult constantCountLeadingZeros(const Type*, const ConstantArguments& arguments)
{
    // Zero gives 32, 1 gives 31 and a negative int gives 0, since its top bit is set.
    return bitOperation(arguments, [](uint32_t x, bool) -> uint32_t { return std::countl_zero(x); });
}

ConstantResult constantCountOneBits(const Type*, const ConstantArguments& arguments)
{
    return bitOperation(arguments, [](uint32_t x, bool) -> uint32_t { return std::popcount(x); });
}

ConstantResult constantCountTrailingZeros(const Type*, const ConstantArguments& arguments)
{
    // Zero gives 32 here, whereas constantFirstTrailingBit answers zero with all ones.
    return bitOperation(arguments, [](uint32_t x, bool) -> uint32_t { return std::countr_zero(x); });
}

ConstantResult constantFirstLeadingBit(const Type*, const ConstantArguments& arguments)
{
    return bitOperation(arguments, [](uint32_t x, bool isSigned) -> uint32_t {
        // For int, both 0 and -1 consist of copies of the sign bit and so have no leading bit; all
        // ones says that none was found. For unsigned that holds for 0 alone.
        if (isSigned) {
            if (!x || x == 0xffffffffu)
                return 0xffffffffu;
            // A negative value's leading bit is its most significant zero.
            if (x & 0x80000000u)
                x = ~x;
        } else if (!x)
            return 0xffffffffu;
        // Turns a count from the top into an index from bit 0: for 8 there are 28 leading zeros,
        // giving 3. The int -5 was inverted to 4 above and gives 2.
        return 31 - std::countl_zero(x);
    });
}

ConstantResult constantFirstTrailingBit(const Type*, const ConstantArguments& arguments)
{
    return bitOperation(arguments, [](uint32_t x, bool) -> uint32_t {
        // countr_zero would answer 32 for zero, which is not a bit index, so this case is taken
        // out first. For 12 the result is 2.
        if (!x)
            return 0xffffffffu;
        return std::countr_zero(x);
    });
}

ConstantResult constantReverseBits(const Type*, const ConstantArguments& arguments)
{
    return bitOperation(arguments, [](uint32_t x, bool) -> uint32_t {
        uint32_t result = 0;
        // Bit n moves to position 31 - n, so 1 becomes 0x80000000, which reads as -2147483648 for
        // int.
        for (unsigned bit = 0; bit < 32; ++bit) {
            if (x & (1u << bit))
                result |= 1u << (31 - bit);
        }
        return result;
    });
}

// The parameters are 64 bits wide so that two 32-bit amounts cannot wrap when added: 4294967295 +
// 1 stays above 32 and is rejected. An offset of 32 with a count of 0 is allowed.
std::optional<Orrin::String> validateBitOffsetAndCount(uint64_t offset, uint64_t count)
{
    if (offset + count <= 32)
        return std::nullopt;
    return message("the sum of offset (", offset, ") and count (", count, ") must be at most the bit width of the operand, which is ", "32");
}

ConstantResult constantExtractBits(const Type*, const ConstantArguments& arguments)
{
    ORRIN_RELEASE_ASSERT(arguments.size() >= 3);
    unsigned offset = arguments[1].get<unsigned>();
    unsigned count = arguments[2].get<unsigned>();
    // The evaluation repeats the check of the validating hook, which says nothing when either
    // amount is unknown to it.
    if (auto error = validateBitOffsetAndCount(offset, count))
        return *error;
    // After the check above, these limits change neither value; they state the range that the
    // shifts below depend on.
    unsigned o = std::min(offset, 32u);
    unsigned c = std::min(count, 32u - o);
    // Only the first operand is spread over its elements. Offset and count are single values that
    // apply to each element alike.
    const ConstantValue* const operands[1] = { &arguments[0] };
    return elementwise<1>(operands, [&](const ConstantValue& value) {
        return visitScalar(value, [&]<typename T>(T x) -> ConstantResult {
            if constexpr (std::is_same_v<T, int> || std::is_same_v<T, unsigned>) {
                // An empty field must return before the shifts: the offset may be 32 here, and c -
                // 1 would wrap around.
                if (!c)
                    return T(0);
                // A full-width field implies offset 0, so the value is returned unchanged. Going
                // on would evaluate 1u << 32, which is undefined.
                if (c == 32)
                    return x;
                uint32_t mask = (1u << c) - 1;
                uint32_t field = (static_cast<uint32_t>(x) >> o) & mask;
                // For int the field's top bit is its sign and is copied into the bits above. With
                // x = 240, offset 4 and count 4 the field is 15: int gives -1 and unsigned gives
                // 15.
                if (std::is_same_v<T, int> && (field & (1u << (c - 1))))
                    field |= ~mask;
                return static_cast<T>(field);
            } else
                unsupportedAlternative();
        });
    });
}

ConstantResult constantInsertBits(const Type*, const ConstantArguments& arguments)
{
    ORRIN_RELEASE_ASSERT(arguments.size() >= 4);
    unsigned offset = arguments[2].get<unsigned>();
    unsigned count = arguments[3].get<unsigned>();
    if (auto error = validateBitOffsetAndCount(offset, count))
        return *error;
    unsigned o = std::min(offset, 32u);
    unsigned c = std::min(count, 32u - o);
    // Base and inserted value are paired element by element and must share one type; offset and
    // count apply to the whole vector.
    const ConstantValue* const operands[2] = { &arguments[0], &arguments[1] };
    return elementwise<2>(operands, [&](const ConstantValue& base, const ConstantValue& insert) {
        return visitSame(base, insert, [&]<typename T>(T x, T y) -> ConstantResult {
            if constexpr (std::is_same_v<T, int> || std::is_same_v<T, unsigned>) {
                // Both extremes leave before the mask is built: a full-width field replaces the
                // base entirely and an empty one leaves it as it is. What remains has a count of 1
                // to 31, so each shift below is defined.
                if (c == 32)
                    return y;
                if (!c)
                    return x;
                uint32_t mask = (1u << c) - 1;
                // Clears the field in the base, then puts the low `c` bits of the inserted value
                // there; its higher bits are dropped. With x = 0xFF, y = 0x5, offset 4 and count
                // 4, 0x0F | 0x50 gives 0x5F.
                uint32_t result = (static_cast<uint32_t>(x) & ~(mask << o)) | ((static_cast<uint32_t>(y) & mask) << o);
                return static_cast<T>(result);
            } else
                unsupportedAlternative();
        });
    });
}

// Relies on the count following the offset directly in the argument list, so one index locates
// both.
static std::optional<Orrin::String> validateBitField(const ValidateArguments& arguments, size_t offsetIndex)
{
    ORRIN_RELEASE_ASSERT(arguments.size() >= offsetIndex + 2);
    auto& offset = arguments[offsetIndex];
    auto& count = arguments[offsetIndex + 1];
    // The rule concerns the sum, so knowing one of the two amounts is not enough to report
    // anything.
    if (!offset || !count)
        return std::nullopt;
    return validateBitOffsetAndCount(static_cast<uint64_t>(offset->integerValue()), static_cast<uint64_t>(count->integerValue()));
}

std::optional<Orrin::String> validateExtractBits(const ValidateArguments& arguments, ArgumentTypes)
{
    return validateBitField(arguments, 1);
}

// The offset sits one place later than for extraction because the inserted value comes between it
// and the base.
std::optional<Orrin::String> validateInsertBits(const ValidateArguments& arguments, ArgumentTypes)
{
    return validateBitField(arguments, 2);
}

} // namespace WGSL
