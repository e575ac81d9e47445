/*
 * Checks WGSL constant evaluation by calling the folding functions and the validation hooks
 * directly, without compiling a shader. Table rows pass an optional result type and constant
 * arguments, then compare the printed value or error text. Separate tests compare bits and exact
 * floats where text is too coarse, and open the structures that frexp and modf return. The hook
 * rows may leave arguments without a known value, and a hook answers with an error or with
 * nothing. The last tests cover a rule decided by types alone and calls whose broken preconditions
 * must end the process.
 */
#include "ConstantTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <vector>

namespace WGSLConstantsTest {
namespace {

// The double NaN serves the rows without a type suffix. It separates cases that look alike:
// bool(NaN) is true because NaN is not equal to zero, pow(NaN, 0) is 1, and pow(NaN, 2) is
// reported as an overflow.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// The single-precision NaN shows how each function orders its comparisons. clamp(NaN, 0, 1) stays
// NaN, while clamp(5, NaN, 3) gives 3f, since a NaN bound neither counts as low greater than high
// nor replaces the value. Packing to snorm turns NaN into a number, but packing to f16 rejects it.
constexpr float nanf = std::numeric_limits<float>::quiet_NaN();
// Taken from numeric_limits because -9223372036854775808 cannot be written as one signed literal:
// the digits without the sign do not fit a long long. Dividing this value by -1 would give 2^63,
// one more than the type holds, so division and modulo must report an overflow, whereas negation
// and abs return the value unchanged.
constexpr long long int64Min = std::numeric_limits<long long>::min();
// AbstractInt arithmetic reports overflow where i32 wraps: this value plus 1 is an error, but
// 2147483647i + 1i is -2147483648i. The subtraction row uses -int64Max - 2, which is
// -9223372036854775809 and so lies exactly one below the minimum.
constexpr long long int64Max = std::numeric_limits<long long>::max();
// The i32 minimum has no positive counterpart. Division and modulo by -1 are errors even though
// other i32 operations wrap, while negation and abs give -2147483648i back.
constexpr int int32Min = std::numeric_limits<int>::min();
// Doubling this value overflows f32, and the function called decides what that means. As a matrix
// sum it is "addition overflow". In the cross product of (0, max, max) and (0, -1, 1) the x
// component is max * 1 - max * -1, and that overflow in the difference is kept as Infinity; only
// an overflowing product is an error there.
constexpr float f32Max = std::numeric_limits<float>::max();

// Tells whether the function must return a value or an error. Infinity and NaN count as values
// wherever the function lets them through: 42.0 / 0.0 expects the value Infinity, but 3e38f +
// 3e38f expects an error, and so does an integer division by zero.
enum class Outcome { Value, Error };

// One call and its expected result. The rows are brace-initialised by position, so the order of
// the fields is part of the table's format: a VALUE or ERROR macro at the end of a row fills the
// last two fields together, and they must stay adjacent and in this order.
struct FunctionCase {
    // Shown by the trace when a row fails, and not used for anything else. It is written like WGSL
    // source, with type suffixes where they matter, because a failure inside the loop would
    // otherwise not tell which row was running.
    const char* label;
    // Called directly through this pointer, so no overload resolution or argument conversion runs
    // first. A row must therefore pass operands in the alternatives the function expects; mixing
    // i32 with u32 in an addition ends the process, as the death test below shows.
    ConstantFunction function;
    // Constructors need the type: vec3<f32>() has no arguments, so only the type can tell that its
    // zeros print as 0f. Several functions can also work without it, and rows with the same
    // arguments are repeated both ways, for example mat2x2 * vec2, which must give vec2(4, 6) each
    // time.
    const char* resultType; // "" for none
    // Operands in call order. Matrices are given as columns, rows and then the elements column by
    // column: Mat(2, 3, ...) with 1 to 6 has the columns (1, 2, 3) and (4, 5, 6), so its transpose
    // prints as mat3x2(1, 4, 2, 5, 3, 6).
    std::vector<ConstantValue> arguments;
    // Chooses which half of the result the test reads. The same target type can go either way:
    // i32(4294967296) is an error because an AbstractInt must be representable, i32(4294967295u)
    // keeps the bits and gives -1i, and i32(3e9f) saturates to 2147483520i, the largest f32 below
    // 2^31.
    Outcome outcome;
    // Compared whole, so the suffix is part of the check: 0i, 0u, 0f and 0h are different results,
    // and abstract numbers have no suffix. Infinity and NaN print without one for each type.
    // Numbers inside error texts have no suffix here either, as in "low (3.5)" for an f16 clamp.
    const char* expected; // the printed value, or the exact error text
};

// Expands to two initialisers, so VALUE("0i") fills both outcome and expected. A function call
// could supply only one field, which is why this is a macro. The parameter hides the helper
// function text only inside the expansion.
#define VALUE(text) Outcome::Value, text
// The counterpart for rows that must fail. The limit between the two is often one rounding step:
// 65504h + 8h is 65512, which rounds back down to 65504h and is a value, while 65504h + 16h is
// 65520, which rounds to infinity and is "addition overflow".
#define ERROR(text) Outcome::Error, text

// One table for every family: each Part's examples and the edge cases where precision, signed
// zeros, NaN, integer wrapping and the f16 limits decide the answer.
const std::vector<FunctionCase>& functionCases()
{
    // Built on the first call and kept until the process ends, so the values are not constructed
    // during static initialisation. Many rows fix the order of steps, not only the result.
    // mix(3e38f, 3e38f, -1f) must fail because 3e38 * (1 - -1) overflows, though the mathematical
    // answer is 3e38. The f16 fma squares 1.0009765625, rounds the product to 1.001953125 and only
    // then subtracts, giving 0h; a fused operation would leave 2^-20. smoothstep(1, 0, 0.25) has
    // the ramp 0.75, and 0.75 * 0.75 * (3 - 1.5) is 0.84375.
    static const std::vector<FunctionCase> cases = {
        // Value constructors, all, any, select.
        { "i32()", constantI32, "i32", { }, VALUE("0i") },
        { "u32()", constantU32, "u32", { }, VALUE("0u") },
        { "f32()", constantF32, "f32", { }, VALUE("0f") },
        { "f16()", constantF16, "f16", { }, VALUE("0h") },
        { "bool()", constantBool, "bool", { }, VALUE("false") },
        { "vec3<f32>()", constantVec3, "vec3<f32>", { }, VALUE("vec3(0f, 0f, 0f)") },
        { "mat2x3<f32>()", constantMat2x3, "mat2x3<f32>", { }, VALUE("mat2x3(0f, 0f, 0f, 0f, 0f, 0f)") },
        { "i32(4294967296)", constantI32, "i32", { L(4294967296) }, ERROR("value 4294967296 cannot be represented as 'i32'") },
        { "u32(-1)", constantU32, "u32", { L(-1) }, ERROR("value -1 cannot be represented as 'u32'") },
        { "u32(37359285590000)", constantU32, "u32", { L(37359285590000) }, ERROR("value 37359285590000 cannot be represented as 'u32'") },
        { "i32(2147483647)", constantI32, "i32", { L(2147483647) }, VALUE("2147483647i") },
        { "i32(4294967295u)", constantI32, "i32", { U(4294967295u) }, VALUE("-1i") },
        { "u32(-1i)", constantU32, "u32", { I(-1) }, VALUE("4294967295u") },
        { "i32(3e9f) saturates", constantI32, "i32", { F(3e9f) }, VALUE("2147483520i") },
        { "i32(-3e9f) saturates", constantI32, "i32", { F(-3e9f) }, VALUE("-2147483648i") },
        { "u32(1e10f) saturates", constantU32, "u32", { F(1e10f) }, VALUE("4294967040u") },
        { "u32(-1.5f)", constantU32, "u32", { F(-1.5f) }, VALUE("0u") },
        { "i32(-65504h)", constantI32, "i32", { H(-65504.0f) }, VALUE("-65504i") },
        { "f32(1i)", constantF32, "f32", { I(1) }, VALUE("1f") },
        { "f32(1e300) is infinite", constantF32, "f32", { D(1e300) }, VALUE("Infinity") },
        { "f16(1e6f) is infinite", constantF16, "f16", { F(1e6f) }, VALUE("Infinity") },
        { "f16(65519f) rounds down", constantF16, "f16", { F(65519.0f) }, VALUE("65504h") },
        { "f16(65520f) rounds to infinity", constantF16, "f16", { F(65520.0f) }, VALUE("Infinity") },
        { "bool(0.0)", constantBool, "bool", { D(0.0) }, VALUE("false") },
        { "bool(-0.0)", constantBool, "bool", { D(-0.0) }, VALUE("false") },
        { "bool(NaN)", constantBool, "bool", { D(nan) }, VALUE("true") },
        { "vec3<f32>(1.0) splat", constantVec3, "vec3<f32>", { D(1.0) }, VALUE("vec3(1f, 1f, 1f)") },
        { "vec2<f32>(vec2<i32>)", constantVec2, "vec2<f32>", { Vec({ I(1), I(-2) }) }, VALUE("vec2(1f, -2f)") },
        { "vec4(vec2, 3, 4)", constantVec4, "vec4<AbstractInt>", { Vec({ L(1), L(2) }), L(3), L(4) }, VALUE("vec4(1, 2, 3, 4)") },
        { "mat2x2(1, 2, 3, 4)", constantMat2x2, "mat2x2<AbstractFloat>", { D(1), D(2), D(3), D(4) }, VALUE("mat2x2(1, 2, 3, 4)") },
        { "mat2x2(columns)", constantMat2x2, "mat2x2<AbstractFloat>", { Vec({ D(1), D(2) }), Vec({ D(3), D(4) }) }, VALUE("mat2x2(1, 2, 3, 4)") },
        { "mat2x2<f32>(f16 matrix)", constantMat2x2, "mat2x2<f32>", { Mat(2, 2, { H(1), H(2), H(3), H(0.5f) }) }, VALUE("mat2x2(1f, 2f, 3f, 0.5f)") },
        { "all(true)", constantAll, "bool", { B(true) }, VALUE("true") },
        { "all(vec3(true, false, true))", constantAll, "bool", { Vec({ B(true), B(false), B(true) }) }, VALUE("false") },
        { "any(vec2(false, false))", constantAny, "bool", { Vec({ B(false), B(false) }) }, VALUE("false") },
        { "any(false)", constantAny, "bool", { B(false) }, VALUE("false") },
        { "select(1, 2, true)", constantSelect, "", { L(1), L(2), B(true) }, VALUE("2") },
        { "select(vectors)", constantSelect, "", { Vec({ L(1), L(2) }), Vec({ L(3), L(4) }), Vec({ B(true), B(false) }) }, VALUE("vec2(3, 2)") },

        // Logical and bitwise and/or.
        { "!vec3", constantNot, "", { Vec({ B(true), B(false), B(true) }) }, VALUE("vec3(false, true, false)") },
        { "true || false", constantOr, "", { B(true), B(false) }, VALUE("true") },
        { "true && false", constantAnd, "", { B(true), B(false) }, VALUE("false") },
        { "0xF0u | 0x0Fu", constantBitwiseOr, "", { U(0xf0), U(0x0f) }, VALUE("255u") },
        { "-1i & 2147483647i", constantBitwiseAnd, "", { I(-1), I(2147483647) }, VALUE("2147483647i") },
        { "-1 & 255", constantBitwiseAnd, "", { L(-1), L(255) }, VALUE("255") },
        { "vec2i & vec2i", constantBitwiseAnd, "", { Vec({ I(12), I(10) }), Vec({ I(6), I(6) }) }, VALUE("vec2(4i, 2i)") },
        { "true | false", constantBitwiseOr, "", { B(true), B(false) }, VALUE("true") },
        { "vec2(bool) & vec2(bool)", constantBitwiseAnd, "", { Vec({ B(true), B(false) }), Vec({ B(true), B(true) }) }, VALUE("vec2(true, false)") },

        // Arithmetic and dot.
        { "vec3 + scalar", constantAdd, "", { Vec({ L(1), L(2), L(3) }), L(10) }, VALUE("vec3(11, 12, 13)") },
        { "scalar + vec3", constantAdd, "", { L(10), Vec({ L(1), L(2), L(3) }) }, VALUE("vec3(11, 12, 13)") },
        { "42i / vec2(1i, 0i)", constantDivide, "", { I(42), Vec({ I(1), I(0) }) }, ERROR("invalid division by zero") },
        { "42 / 0", constantDivide, "", { L(42), L(0) }, ERROR("invalid division by zero") },
        { "vec2(42u) / 0u", constantDivide, "", { Vec({ U(42), U(42) }), U(0) }, ERROR("invalid division by zero") },
        { "42u % 0u", constantModulo, "", { U(42), U(0) }, ERROR("invalid modulo by zero") },
        { "AbstractInt -2^31 / -1 fits", constantDivide, "", { L(-2147483648LL), L(-1) }, VALUE("2147483648") },
        { "AbstractInt min / -1", constantDivide, "", { L(int64Min), L(-1) }, ERROR("invalid division overflow") },
        { "AbstractInt min % -1", constantModulo, "", { L(int64Min), L(-1) }, ERROR("invalid modulo overflow") },
        { "i32 min / -1", constantDivide, "", { I(int32Min), I(-1) }, ERROR("invalid division overflow") },
        { "i32 min % -1", constantModulo, "", { I(int32Min), I(-1) }, ERROR("invalid modulo overflow") },
        { "-7i % 2i keeps the dividend's sign", constantModulo, "", { I(-7), I(2) }, VALUE("-1i") },
        { "42.0 / 0.0", constantDivide, "", { D(42.0), D(0.0) }, VALUE("Infinity") },
        { "42f % vec2(1f, 0f)", constantModulo, "", { F(42), Vec({ F(1), F(0) }) }, VALUE("vec2(0f, NaN)") },
        { "-5.5 % 2.0 is fmod", constantModulo, "", { D(-5.5), D(2.0) }, VALUE("-1.5") },
        { "2147483647i + 1i wraps", constantAdd, "", { I(2147483647), I(1) }, VALUE("-2147483648i") },
        { "65536i * 65536i wraps", constantMultiply, "", { I(65536), I(65536) }, VALUE("0i") },
        { "0u - 1u wraps", constantMinus, "", { U(0), U(1) }, VALUE("4294967295u") },
        { "AbstractInt max + 1", constantAdd, "", { L(int64Max), L(1) }, ERROR("addition overflow") },
        { "AbstractInt -max - 2", constantMinus, "", { L(-int64Max), L(2) }, ERROR("subtraction overflow") },
        { "2^32 * 2^32", constantMultiply, "", { L(4294967296), L(4294967296) }, ERROR("multiply overflow") },
        { "-(AbstractInt min)", constantMinus, "", { L(int64Min) }, VALUE("-9223372036854775808") },
        { "-(i32 min)", constantMinus, "", { I(int32Min) }, VALUE("-2147483648i") },
        { "-(0.0) is -0.0", constantMinus, "", { D(0.0) }, VALUE("-0") },
        { "-(0h) is -0h", constantMinus, "", { H(0.0f) }, VALUE("-0h") },
        { "3e38f + 3e38f", constantAdd, "", { F(3e38f), F(3e38f) }, ERROR("addition overflow") },
        { "3e38f * -2f", constantMultiply, "", { F(3e38f), F(-2.0f) }, ERROR("multiply overflow") },
        { "65504h + 8h", constantAdd, "", { H(65504), H(8) }, VALUE("65504h") },
        { "65504h + 16h rounds to infinity", constantAdd, "", { H(65504), H(16) }, ERROR("addition overflow") },
        { "-65504h - 16h", constantMinus, "", { H(-65504), H(16) }, ERROR("subtraction overflow") },
        { "f16 product rounds once", constantMultiply, "", { H(0.1f), H(0.1f) }, VALUE("0.009994507h") },
        { "mat2x2 * vec2", constantMultiply, "vec2<AbstractFloat>", { Mat(2, 2, { D(1), D(2), D(3), D(4) }), Vec({ D(1), D(1) }) }, VALUE("vec2(4, 6)") },
        { "vec2 * mat2x2", constantMultiply, "vec2<AbstractFloat>", { Vec({ D(1), D(1) }), Mat(2, 2, { D(1), D(2), D(3), D(4) }) }, VALUE("vec2(3, 7)") },
        { "2 * mat2x2", constantMultiply, "mat2x2<AbstractFloat>", { D(2), Mat(2, 2, { D(1), D(2), D(3), D(4) }) }, VALUE("mat2x2(2, 4, 6, 8)") },
        { "mat2x2 * 2", constantMultiply, "mat2x2<AbstractFloat>", { Mat(2, 2, { D(1), D(2), D(3), D(4) }), D(2) }, VALUE("mat2x2(2, 4, 6, 8)") },
        { "mat2x2 * identity", constantMultiply, "mat2x2<AbstractFloat>", { Mat(2, 2, { D(1), D(2), D(3), D(4) }), Mat(2, 2, { D(1), D(0), D(0), D(1) }) }, VALUE("mat2x2(1, 2, 3, 4)") },
        { "mat2x2 * mat2x2", constantMultiply, "mat2x2<AbstractFloat>", { Mat(2, 2, { D(1), D(2), D(3), D(4) }), Mat(2, 2, { D(5), D(6), D(7), D(8) }) }, VALUE("mat2x2(23, 34, 31, 46)") },
        { "mat2x2 * mat2x2 without a result type", constantMultiply, "", { Mat(2, 2, { D(1), D(2), D(3), D(4) }), Mat(2, 2, { D(5), D(6), D(7), D(8) }) }, VALUE("mat2x2(23, 34, 31, 46)") },
        { "mat2x2 * vec2 without a result type", constantMultiply, "", { Mat(2, 2, { D(1), D(2), D(3), D(4) }), Vec({ D(1), D(1) }) }, VALUE("vec2(4, 6)") },
        { "mat3x2 * mat2x3", constantMultiply, "mat2x2<AbstractFloat>", { Mat(3, 2, { D(1), D(2), D(3), D(4), D(5), D(6) }), Mat(2, 3, { D(1), D(0), D(0), D(0), D(1), D(0) }) }, VALUE("mat2x2(1, 2, 3, 4)") },
        { "mat2x2 - mat2x2", constantMinus, "mat2x2<AbstractFloat>", { Mat(2, 2, { D(1), D(2), D(3), D(4) }), Mat(2, 2, { D(1), D(1), D(1), D(1) }) }, VALUE("mat2x2(0, 1, 2, 3)") },
        { "mat2x2 + mat2x2 without a result type", constantAdd, "", { Mat(2, 2, { F(1), F(2), F(3), F(4) }), Mat(2, 2, { F(1), F(1), F(1), F(1) }) }, VALUE("mat2x2(2f, 3f, 4f, 5f)") },
        { "f32 matrix sum overflow", constantAdd, "mat2x2<f32>", { Mat(2, 2, { F(f32Max), F(0), F(0), F(0) }), Mat(2, 2, { F(f32Max), F(0), F(0), F(0) }) }, ERROR("addition overflow") },
        { "dot(vec3(1, 2, 3), vec3(4, 5, 6))", constantDot, "AbstractInt", { Vec({ L(1), L(2), L(3) }), Vec({ L(4), L(5), L(6) }) }, VALUE("32") },
        { "dot of i32 wraps", constantDot, "i32", { Vec({ I(65536), I(0) }), Vec({ I(65536), I(0) }) }, VALUE("0i") },
        { "dot of AbstractInt", constantDot, "AbstractInt", { Vec({ L(65536), L(0) }), Vec({ L(65536), L(0) }) }, VALUE("4294967296") },
        { "dot of AbstractInt overflows", constantDot, "AbstractInt", { Vec({ L(4294967296), L(1) }), Vec({ L(4294967296), L(1) }) }, ERROR("multiply overflow") },
        { "dot without a result type", constantDot, "", { Vec({ F(1), F(2) }), Vec({ F(3), F(4) }) }, VALUE("11f") },

        // Comparisons.
        { "4000000000u > 1u", constantGt, "", { U(4000000000u), U(1) }, VALUE("true") },
        { "-1i < 0i", constantLt, "", { I(-1), I(0) }, VALUE("true") },
        { "AbstractInt min < max", constantLt, "", { L(int64Min), L(int64Max) }, VALUE("true") },
        { "vec3 == vec3", constantEqual, "", { Vec({ L(1), L(2), L(3) }), Vec({ L(1), L(5), L(3) }) }, VALUE("vec3(true, false, true)") },
        { "vec2 <= vec2", constantLtEq, "", { Vec({ D(1), D(2) }), Vec({ D(1), D(1) }) }, VALUE("vec2(true, false)") },
        { "0.0 == -0.0", constantEqual, "", { D(0.0), D(-0.0) }, VALUE("true") },
        { "NaN == 1", constantEqual, "", { D(nan), D(1) }, VALUE("false") },
        { "NaN != 1", constantNotEqual, "", { D(nan), D(1) }, VALUE("true") },
        { "NaN < 1", constantLt, "", { D(nan), D(1) }, VALUE("false") },
        { "NaN >= 1", constantGtEq, "", { D(nan), D(1) }, VALUE("false") },
        { "1h == 1h", constantEqual, "", { H(1), H(1) }, VALUE("true") },
        { "65504h > 2048h", constantGt, "", { H(65504), H(2048) }, VALUE("true") },
        { "false < true", constantLt, "", { B(false), B(true) }, VALUE("true") },
        { "false > true", constantGt, "", { B(false), B(true) }, VALUE("false") },
        { "false != true", constantNotEqual, "", { B(false), B(true) }, VALUE("true") },
        { "true == true", constantEqual, "", { B(true), B(true) }, VALUE("true") },
        { "scalar < vector keeps sides", constantLt, "", { L(2), Vec({ L(1), L(3) }) }, VALUE("vec2(false, true)") },

        // Bitwise not, xor, shifts.
        { "~0u", constantBitwiseNot, "", { U(0) }, VALUE("4294967295u") },
        { "~0i", constantBitwiseNot, "", { I(0) }, VALUE("-1i") },
        { "~5", constantBitwiseNot, "", { L(5) }, VALUE("-6") },
        { "5u ^ 3u", constantBitwiseXor, "", { U(5), U(3) }, VALUE("6u") },
        { "1i << 30u", constantBitwiseShiftLeft, "", { I(1), U(30) }, VALUE("1073741824i") },
        { "1i << 31u", constantBitwiseShiftLeft, "", { I(1), U(31) }, ERROR("shift left overflows") },
        { "-1i << 31u", constantBitwiseShiftLeft, "", { I(-1), U(31) }, VALUE("-2147483648i") },
        { "0i << 31u", constantBitwiseShiftLeft, "", { I(0), U(31) }, VALUE("0i") },
        { "-5i << 0u", constantBitwiseShiftLeft, "", { I(-5), U(0) }, VALUE("-5i") },
        { "1u << 31u", constantBitwiseShiftLeft, "", { U(1), U(31) }, VALUE("2147483648u") },
        { "3u << 31u", constantBitwiseShiftLeft, "", { U(3), U(31) }, ERROR("shift left overflows") },
        { "0xFFFFu << 16u", constantBitwiseShiftLeft, "", { U(0xffff), U(16) }, VALUE("4294901760u") },
        { "1i << 32u", constantBitwiseShiftLeft, "", { I(1), U(32) }, ERROR("shift left value must be less than the bit width of the shifted value, which is 32") },
        { "1u << 40u", constantBitwiseShiftLeft, "", { U(1), U(40) }, ERROR("shift left value must be less than the bit width of the shifted value, which is 32") },
        { "1 << 62u", constantBitwiseShiftLeft, "", { L(1), U(62) }, VALUE("4611686018427387904") },
        { "1 << 63u", constantBitwiseShiftLeft, "", { L(1), U(63) }, ERROR("shift left overflows") },
        { "-1 << 63u", constantBitwiseShiftLeft, "", { L(-1), U(63) }, VALUE("-9223372036854775808") },
        { "0 << 100u", constantBitwiseShiftLeft, "", { L(0), U(100) }, VALUE("0") },
        { "1 << 64u", constantBitwiseShiftLeft, "", { L(1), U(64) }, ERROR("shift left overflows") },
        { "-8i >> 1u", constantBitwiseShiftRight, "", { I(-8), U(1) }, VALUE("-4i") },
        { "4294967288u >> 1u", constantBitwiseShiftRight, "", { U(4294967288u), U(1) }, VALUE("2147483644u") },
        { "-8 >> 200u", constantBitwiseShiftRight, "", { L(-8), U(200) }, VALUE("-1") },
        { "8 >> 200u", constantBitwiseShiftRight, "", { L(8), U(200) }, VALUE("0") },
        { "1i >> 32u", constantBitwiseShiftRight, "", { I(1), U(32) }, ERROR("shift right value must be less than the bit width of the shifted value, which is 32") },
        { "vector shift fails at element 1", constantBitwiseShiftLeft, "", { Vec({ U(1), U(2) }), Vec({ U(31), U(31) }) }, ERROR("shift left overflows") },
        { "vector shift", constantBitwiseShiftLeft, "", { Vec({ U(1), U(0) }), Vec({ U(31), U(5) }) }, VALUE("vec2(2147483648u, 0u)") },
        { "vector shifted by a scalar", constantBitwiseShiftLeft, "", { Vec({ U(1), U(2) }), U(1) }, VALUE("vec2(2u, 4u)") },

        // Integer bit builtins.
        { "countLeadingZeros(0u)", constantCountLeadingZeros, "", { U(0) }, VALUE("32u") },
        { "countLeadingZeros(1i)", constantCountLeadingZeros, "", { I(1) }, VALUE("31i") },
        { "countLeadingZeros(-1i)", constantCountLeadingZeros, "", { I(-1) }, VALUE("0i") },
        { "countTrailingZeros(0i)", constantCountTrailingZeros, "", { I(0) }, VALUE("32i") },
        { "countTrailingZeros(8u)", constantCountTrailingZeros, "", { U(8) }, VALUE("3u") },
        { "countOneBits(-1i)", constantCountOneBits, "", { I(-1) }, VALUE("32i") },
        { "firstLeadingBit(0u)", constantFirstLeadingBit, "", { U(0) }, VALUE("4294967295u") },
        { "firstLeadingBit(0i)", constantFirstLeadingBit, "", { I(0) }, VALUE("-1i") },
        { "firstLeadingBit(-1i)", constantFirstLeadingBit, "", { I(-1) }, VALUE("-1i") },
        { "firstLeadingBit(1073741824i)", constantFirstLeadingBit, "", { I(1073741824) }, VALUE("30i") },
        { "firstLeadingBit(-2i)", constantFirstLeadingBit, "", { I(-2) }, VALUE("0i") },
        { "firstLeadingBit(-1073741825i)", constantFirstLeadingBit, "", { I(-1073741825) }, VALUE("30i") },
        { "firstTrailingBit(0i)", constantFirstTrailingBit, "", { I(0) }, VALUE("-1i") },
        { "firstTrailingBit(0u)", constantFirstTrailingBit, "", { U(0) }, VALUE("4294967295u") },
        { "firstTrailingBit(12u)", constantFirstTrailingBit, "", { U(12) }, VALUE("2u") },
        { "reverseBits(1u)", constantReverseBits, "", { U(1) }, VALUE("2147483648u") },
        { "reverseBits(1i)", constantReverseBits, "", { I(1) }, VALUE("-2147483648i") },
        { "reverseBits(vec2u)", constantReverseBits, "", { Vec({ U(0), U(4294967295u) }) }, VALUE("vec2(0u, 4294967295u)") },
        { "extractBits(240u, 4u, 4u)", constantExtractBits, "", { U(240), U(4), U(4) }, VALUE("15u") },
        { "extractBits(240i, 4u, 4u) sign-extends", constantExtractBits, "", { I(240), U(4), U(4) }, VALUE("-1i") },
        { "extractBits(x, 0u, 32u)", constantExtractBits, "", { I(-12345), U(0), U(32) }, VALUE("-12345i") },
        { "extractBits(x, 7u, 0u)", constantExtractBits, "", { U(77), U(7), U(0) }, VALUE("0u") },
        { "extractBits(-1i, 31u, 1u)", constantExtractBits, "", { I(-1), U(31), U(1) }, VALUE("-1i") },
        { "extractBits(x, 32u, 0u)", constantExtractBits, "", { U(77), U(32), U(0) }, VALUE("0u") },
        { "extractBits(x, 30u, 3u)", constantExtractBits, "", { U(1), U(30), U(3) }, ERROR("the sum of offset (30) and count (3) must be at most the bit width of the operand, which is 32") },
        { "insertBits(0u, 255u, 8u, 4u)", constantInsertBits, "", { U(0), U(255), U(8), U(4) }, VALUE("3840u") },
        { "insertBits(~0u, 0u, 0u, 32u)", constantInsertBits, "", { U(4294967295u), U(0), U(0), U(32) }, VALUE("0u") },
        { "insertBits(5u, 9u, 3u, 0u)", constantInsertBits, "", { U(5), U(9), U(3), U(0) }, VALUE("5u") },
        { "insertBits(vec2i)", constantInsertBits, "", { Vec({ I(0), I(0) }), Vec({ I(1), I(3) }), U(1), U(1) }, VALUE("vec2(2i, 2i)") },
        { "insertBits(x, y, 16u, 17u)", constantInsertBits, "", { U(0), U(0), U(16), U(17) }, ERROR("the sum of offset (16) and count (17) must be at most the bit width of the operand, which is 32") },

        // Packing.
        { "pack4x8snorm", constantPack4x8snorm, "", { Vec({ F(1), F(-1), F(0.5f), F(0) }) }, VALUE("4227455u") },
        { "pack4x8snorm(-0.5) rounds half up", constantPack4x8snorm, "", { Vec({ F(-0.5f), F(0), F(0), F(0) }) }, VALUE("193u") },
        { "pack4x8snorm(NaN, inf, -inf)", constantPack4x8snorm, "", { Vec({ F(nanf), F(INFINITY), F(-INFINITY), F(0) }) }, VALUE("8486785u") },
        { "pack4x8unorm", constantPack4x8unorm, "", { Vec({ F(1), F(0), F(0.5f), F(2) }) }, VALUE("4286578943u") },
        { "pack4x8unorm(-1)", constantPack4x8unorm, "", { Vec({ F(-1), F(0), F(0), F(0) }) }, VALUE("0u") },
        { "pack2x16snorm", constantPack2x16snorm, "", { Vec({ F(-1), F(1) }) }, VALUE("2147450881u") },
        { "pack2x16unorm", constantPack2x16unorm, "", { Vec({ F(0.5f), F(1) }) }, VALUE("4294934528u") },
        { "pack2x16float", constantPack2x16float, "", { Vec({ F(1), F(-2) }) }, VALUE("3221240832u") },
        { "pack2x16float(65504)", constantPack2x16float, "", { Vec({ F(65504), F(0) }) }, VALUE("31743u") },
        { "pack2x16float(-65504)", constantPack2x16float, "", { Vec({ F(-65504), F(0) }) }, VALUE("64511u") },
        { "pack2x16float(0, 65505)", constantPack2x16float, "", { Vec({ F(0), F(65505) }) }, ERROR("value 65505 cannot be represented as 'f16'") },
        { "pack2x16float(NaN)", constantPack2x16float, "", { Vec({ F(nanf), F(0) }) }, ERROR("value NaN cannot be represented as 'f16'") },
        { "pack4xI8", constantPack4xI8, "", { Vec({ I(-1), I(2), I(127), I(128) }) }, VALUE("2155807487u") },
        { "pack4xI8Clamp", constantPack4xI8Clamp, "", { Vec({ I(-1000), I(1000), I(0), I(5) }) }, VALUE("83918720u") },
        { "pack4xU8", constantPack4xU8, "", { Vec({ U(256), U(257), U(1), U(0) }) }, VALUE("65792u") },
        { "pack4xU8Clamp", constantPack4xU8Clamp, "", { Vec({ U(300), U(255), U(1), U(0) }) }, VALUE("131071u") },
        { "unpack4x8snorm", constantUnpack4x8snorm, "", { U(32640) }, VALUE("vec4(-1f, 1f, 0f, 0f)") },
        { "unpack4x8unorm", constantUnpack4x8unorm, "", { U(65280) }, VALUE("vec4(0f, 1f, 0f, 0f)") },
        { "unpack4xI8", constantUnpack4xI8, "", { U(2164195711u) }, VALUE("vec4(127i, 1i, -1i, -128i)") },
        { "unpack4xU8", constantUnpack4xU8, "", { U(2164195711u) }, VALUE("vec4(127u, 1u, 255u, 128u)") },
        { "unpack2x16snorm", constantUnpack2x16snorm, "", { U(2147516415u) }, VALUE("vec2(1f, -1f)") },
        { "unpack2x16unorm", constantUnpack2x16unorm, "", { U(4294901760u) }, VALUE("vec2(0f, 1f)") },
        { "unpack2x16float", constantUnpack2x16float, "", { U(3221240832u) }, VALUE("vec2(1f, -2f)") },
        { "unpack2x16float(infinity, NaN)", constantUnpack2x16float, "", { U(0x7e007c00u) }, VALUE("vec2(Infinity, NaN)") },
        { "dot4U8Packed", constantDot4U8Packed, "", { U(4294967295u), U(4294967295u) }, VALUE("260100u") },
        { "dot4I8Packed(-1s, 1s)", constantDot4I8Packed, "", { U(4294967295u), U(16843009u) }, VALUE("-4i") },
        { "dot4I8Packed(-128s)", constantDot4I8Packed, "", { U(2155905152u), U(2155905152u) }, VALUE("65536i") },

        // Element-wise float math.
        { "acos(1.0)", constantAcos, "", { D(1) }, VALUE("0") },
        { "acos(vec2(-1.0, 0.0))", constantAcos, "", { Vec({ D(-1), D(0) }) }, VALUE("vec2(3.141592653589793, 1.5707963267948966)") },
        { "round(2.5)", constantRound, "", { D(2.5) }, VALUE("2") },
        { "round(3.5)", constantRound, "", { D(3.5) }, VALUE("4") },
        { "round(-2.5)", constantRound, "", { D(-2.5) }, VALUE("-2") },
        { "round(0.5f)", constantRound, "", { F(0.5f) }, VALUE("0f") },
        { "round(-0.4)", constantRound, "", { D(-0.4) }, VALUE("-0") },
        { "round(2.5h)", constantRound, "", { H(2.5f) }, VALUE("2h") },
        { "ceil(-0.5)", constantCeil, "", { D(-0.5) }, VALUE("-0") },
        { "floor(-0.5)", constantFloor, "", { D(-0.5) }, VALUE("-1") },
        { "trunc(-1.7)", constantTrunc, "", { D(-1.7) }, VALUE("-1") },
        { "trunc(-0.5)", constantTrunc, "", { D(-0.5) }, VALUE("-0") },
        { "degrees(pi)", constantDegrees, "", { D(3.141592653589793) }, VALUE("180") },
        { "radians(180.0)", constantRadians, "", { D(180) }, VALUE("3.141592653589793") },
        { "radians(90.0f) goes through double", constantRadians, "", { F(90) }, VALUE("1.5707964f") },
        // Here a single-precision product would give 0.47123888f and 0.8901179f.
        { "radians(27f) rounds the double product once", constantRadians, "", { F(27) }, VALUE("0.4712389f") },
        { "radians(51f) rounds the double product once", constantRadians, "", { F(51) }, VALUE("0.89011794f") },
        { "degrees(1.0h)", constantDegrees, "", { H(1) }, VALUE("57.28125h") },
        { "inverseSqrt(4.0)", constantInverseSqrt, "", { D(4) }, VALUE("0.5") },
        { "inverseSqrt(0.0)", constantInverseSqrt, "", { D(0) }, VALUE("Infinity") },
        { "inverseSqrt(4h)", constantInverseSqrt, "", { H(4) }, VALUE("0.5h") },
        { "sqrt(-1f)", constantSqrt, "", { F(-1) }, VALUE("NaN") },
        { "sqrt(2h)", constantSqrt, "", { H(2) }, VALUE("1.4140625h") },
        { "saturate(-0.0)", constantSaturate, "", { D(-0.0) }, VALUE("-0") },
        { "saturate(2.0h)", constantSaturate, "", { H(2) }, VALUE("1h") },
        { "saturate(-2.0h)", constantSaturate, "", { H(-2) }, VALUE("0h") },
        { "saturate(vec3)", constantSaturate, "", { Vec({ D(-1), D(0.25), D(7) }) }, VALUE("vec3(0, 0.25, 1)") },
        { "fract(2.75)", constantFract, "", { D(2.75) }, VALUE("0.75") },
        { "fract(-2.25)", constantFract, "", { D(-2.25) }, VALUE("0.75") },
        { "fract(-1e-8f) rounds to 1", constantFract, "", { F(-1e-8f) }, VALUE("1f") },
        { "fract(-0.0)", constantFract, "", { D(-0.0) }, VALUE("0") },
        { "exp(12h) rounds to infinity", constantExp, "", { H(12) }, VALUE("Infinity") },
        { "exp(0f)", constantExp, "", { F(0) }, VALUE("1f") },
        { "exp(12f) is finite", constantExp, "", { F(12) }, VALUE("162754.8f") },
        { "exp(100f) is infinite", constantExp, "", { F(100) }, VALUE("Infinity") },
        { "exp(100.0) is finite in double", constantExp, "", { D(100) }, VALUE("2.6881171418161356e+43") },
        { "log2(8.0)", constantLog2, "", { D(8) }, VALUE("3") },
        { "log(0.0)", constantLog, "", { D(0) }, VALUE("-Infinity") },

        // abs, atan2, fma, sign, step, min, max.
        { "abs(i32 min)", constantAbs, "", { I(int32Min) }, VALUE("-2147483648i") },
        { "abs(AbstractInt min)", constantAbs, "", { L(int64Min) }, VALUE("-9223372036854775808") },
        { "abs(4294967295u)", constantAbs, "", { U(4294967295u) }, VALUE("4294967295u") },
        { "abs(-0.0)", constantAbs, "", { D(-0.0) }, VALUE("0") },
        { "abs(vec2h)", constantAbs, "", { Vec({ H(-1.5f), H(2) }) }, VALUE("vec2(1.5h, 2h)") },
        { "sign(-0.0)", constantSign, "", { D(-0.0) }, VALUE("0") },
        { "sign(-0.0h)", constantSign, "", { HBits(0x8000) }, VALUE("0h") },
        { "sign(-7i)", constantSign, "", { I(-7) }, VALUE("-1i") },
        { "sign(0)", constantSign, "", { L(0) }, VALUE("0") },
        { "sign(vec3)", constantSign, "", { Vec({ D(-2.5), D(0), D(3) }) }, VALUE("vec3(-1, 0, 1)") },
        { "sign(-3.5h)", constantSign, "", { H(-3.5f) }, VALUE("-1h") },
        { "atan2(1.0, 1.0)", constantAtan2, "", { D(1), D(1) }, VALUE("0.7853981633974483") },
        { "atan2(0.0, -1.0)", constantAtan2, "", { D(0), D(-1) }, VALUE("3.141592653589793") },
        { "atan2(-0.0, -1.0)", constantAtan2, "", { D(-0.0), D(-1) }, VALUE("-3.141592653589793") },
        { "atan2(1.0, 0.0)", constantAtan2, "", { D(1), D(0) }, VALUE("1.5707963267948966") },
        { "step(1.0, 1.0)", constantStep, "", { D(1), D(1) }, VALUE("1") },
        { "step(2.0, 1.0)", constantStep, "", { D(2), D(1) }, VALUE("0") },
        { "step(vec2, vec2)", constantStep, "", { Vec({ D(0.5), D(1.5) }), Vec({ D(1), D(1) }) }, VALUE("vec2(1, 0)") },
        { "max(4294967295u, 1u)", constantMax, "", { U(4294967295u), U(1) }, VALUE("4294967295u") },
        { "max(-1i, 1i)", constantMax, "", { I(-1), I(1) }, VALUE("1i") },
        { "min(AbstractInt min, 0)", constantMin, "", { L(int64Min), L(0) }, VALUE("-9223372036854775808") },
        { "max(-0.0, 0.0) is the first", constantMax, "", { D(-0.0), D(0.0) }, VALUE("-0") },
        { "max(0.0, -0.0) is the first", constantMax, "", { D(0.0), D(-0.0) }, VALUE("0") },
        { "min(0.0, -0.0) is the first", constantMin, "", { D(0.0), D(-0.0) }, VALUE("0") },
        { "min(-0.0, 0.0) is the first", constantMin, "", { D(-0.0), D(0.0) }, VALUE("-0") },
        { "min(-0h, 0h) is the first", constantMin, "", { HBits(0x8000), H(0) }, VALUE("-0h") },
        { "fma(2.0, 3.0, 4.0)", constantFma, "", { D(2), D(3), D(4) }, VALUE("10") },
        { "fma product overflow", constantFma, "", { F(3e38f), F(10), F(-3e38f) }, ERROR("multiply overflow") },
        { "fma sum overflow", constantFma, "", { F(3e38f), F(1), F(3e38f) }, ERROR("addition overflow") },
        { "fma rounds the f16 product first", constantFma, "", { H(1.0009765625f), H(1.0009765625f), H(-1.001953125f) }, VALUE("0h") },
        { "fma rounds the f32 product first", constantFma, "", { F(1.00000012f), F(1.00000012f), F(-1.00000024f) }, VALUE("0f") },

        // Vector geometry.
        { "cross", constantCross, "vec3<AbstractFloat>", { Vec({ D(1), D(0), D(0) }), Vec({ D(0), D(1), D(0) }) }, VALUE("vec3(0, 0, 1)") },
        { "cross product overflow", constantCross, "vec3<f32>", { Vec({ F(1e30f), F(1e30f), F(0) }), Vec({ F(1e30f), F(0), F(0) }) }, ERROR("cross overflow") },
        { "cross difference overflow is a value", constantCross, "vec3<f32>", { Vec({ F(0), F(f32Max), F(f32Max) }), Vec({ F(0), F(-1), F(1) }) }, VALUE("vec3(Infinity, 0f, -0f)") },
        // Each f16 product is rounded before the difference: unrounded products give other bits.
        { "cross f16 rounds its products", constantCross, "vec3<f16>", { Vec({ H(0.8769531f), H(-1.1337891f), H(-5.8867188f) }), Vec({ H(-4.28125f), H(-0.9609375f), H(1.6875f) }) }, VALUE("vec3(-7.5703125h, 23.71875h, -5.6992188h)") },
        { "cross f16 rounds its products (z)", constantCross, "vec3<f16>", { Vec({ H(-5.4609375f), H(1.3408203f), H(3.1796875f) }), Vec({ H(-1.5693359f), H(-6.0390625f), H(3.5683594f) }) }, VALUE("vec3(23.984375h, 14.5h, 35.0625h)") },
        { "length(-3.0)", constantLength, "AbstractFloat", { D(-3) }, VALUE("3") },
        { "length(vec2(3, 4))", constantLength, "AbstractFloat", { Vec({ D(3), D(4) }) }, VALUE("5") },
        { "length without a result type", constantLength, "", { Vec({ D(3), D(4) }) }, VALUE("5") },
        { "length of f16", constantLength, "f16", { Vec({ H(3), H(4) }) }, VALUE("5h") },
        { "length overflow in f32", constantLength, "f32", { Vec({ F(1e20f), F(0) }) }, ERROR("multiply overflow") },
        { "distance(vec2, vec2)", constantDistance, "AbstractFloat", { Vec({ D(1), D(1) }), Vec({ D(4), D(5) }) }, VALUE("5") },
        { "distance(1.0, 4.0)", constantDistance, "AbstractFloat", { D(1), D(4) }, VALUE("3") },
        { "normalize(vec2(3, 4))", constantNormalize, "vec2<AbstractFloat>", { Vec({ D(3), D(4) }) }, VALUE("vec2(0.6, 0.8)") },
        { "normalize(zero)", constantNormalize, "vec2<AbstractFloat>", { Vec({ D(0), D(0) }) }, VALUE("vec2(NaN, NaN)") },
        { "normalize without a result type", constantNormalize, "", { Vec({ F(3), F(4) }) }, VALUE("vec2(0.6f, 0.8f)") },
        { "faceForward keeps a", constantFaceForward, "vec2<AbstractFloat>", { Vec({ D(1), D(2) }), Vec({ D(1), D(0) }), Vec({ D(-1), D(0) }) }, VALUE("vec2(1, 2)") },
        { "faceForward negates a", constantFaceForward, "vec2<AbstractFloat>", { Vec({ D(1), D(2) }), Vec({ D(1), D(0) }), Vec({ D(0), D(1) }) }, VALUE("vec2(-1, -2)") },
        { "faceForward without a result type", constantFaceForward, "", { Vec({ F(1), F(2) }), Vec({ F(1), F(0) }), Vec({ F(-1), F(0) }) }, VALUE("vec2(1f, 2f)") },
        { "reflect", constantReflect, "vec2<AbstractFloat>", { Vec({ D(1), D(-1) }), Vec({ D(0), D(1) }) }, VALUE("vec2(1, 1)") },
        { "reflect overflow", constantReflect, "vec2<f32>", { Vec({ F(1e20f), F(0) }), Vec({ F(1e20f), F(0) }) }, ERROR("multiply overflow") },
        { "reflect without a result type", constantReflect, "", { Vec({ H(1), H(-1) }), Vec({ H(0), H(1) }) }, VALUE("vec2(1h, 1h)") },
        { "refract with k = 1", constantRefract, "vec2<AbstractFloat>", { Vec({ D(0), D(-1) }), Vec({ D(0), D(1) }), D(1) }, VALUE("vec2(0, -1)") },
        { "refract with k = 0", constantRefract, "vec2<AbstractFloat>", { Vec({ D(1), D(0) }), Vec({ D(0), D(1) }), D(1) }, VALUE("vec2(1, 0)") },
        { "refract total reflection", constantRefract, "vec2<AbstractFloat>", { Vec({ D(0.8), D(-0.6) }), Vec({ D(0), D(1) }), D(2) }, VALUE("vec2(0, 0)") },
        { "refract without a result type", constantRefract, "", { Vec({ F(0), F(-1) }), Vec({ F(0), F(1) }), F(1) }, VALUE("vec2(0f, -1f)") },
        { "refract total reflection without a result type", constantRefract, "", { Vec({ F(0.8f), F(-0.6f) }), Vec({ F(0), F(1) }), F(2) }, VALUE("vec2(0f, 0f)") },

        // Matrices.
        { "determinant 2x2", constantDeterminant, "", { Mat(2, 2, { D(1), D(2), D(3), D(4) }) }, VALUE("-2") },
        { "determinant 3x3", constantDeterminant, "", { Mat(3, 3, { D(1), D(0), D(0), D(0), D(2), D(0), D(0), D(0), D(3) }) }, VALUE("6") },
        { "determinant 4x4", constantDeterminant, "", { Mat(4, 4, { D(15), D(2), D(34), D(4), D(18), D(2), D(3), D(4), D(1), D(72), D(32), D(4), D(17), D(2), D(3), D(4) }) }, VALUE("8680") },
        { "determinant 4x4 f16", constantDeterminant, "", { Mat(4, 4, { H(15), H(2), H(34), H(4), H(18), H(2), H(3), H(4), H(1), H(72), H(32), H(4), H(17), H(2), H(3), H(4) }) }, VALUE("8680h") },
        { "determinant of equal columns", constantDeterminant, "", { Mat(3, 3, { D(1), D(2), D(3), D(1), D(2), D(3), D(4), D(5), D(6) }) }, VALUE("0") },
        // Both rows below come out differently when the products are grouped otherwise (a cofactor
        // expansion gives 0.37399995f) or when the f16 minors are not rounded (0x1e21).
        { "determinant 3x3 f32 operation order", constantDeterminant, "", { Mat(3, 3, { F(0.4f), F(0.9f), F(0.7f), F(0.9f), F(0.1f), F(0.2f), F(0.3f), F(0.9f), F(0.2f) }) }, VALUE("0.37399998f") },
        { "determinant 4x4 f16 rounds each minor", constantDeterminant, "", { Mat(4, 4, { H(0.3f), H(0.1f), H(0.4f), H(0.2f), H(0.4f), H(0.4f), H(0.7f), H(0.4f), H(0.9f), H(0.5f), H(0.8f), H(0.4f), H(0.3f), H(0.7f), H(0.5f), H(0.2f) }) }, VALUE("0.0059890747h") },
        { "determinant overflow is a value", constantDeterminant, "", { Mat(2, 2, { F(3e38f), F(0), F(0), F(3e38f) }) }, VALUE("Infinity") },
        { "transpose 2x2", constantTranspose, "", { Mat(2, 2, { D(1), D(2), D(3), D(4) }) }, VALUE("mat2x2(1, 3, 2, 4)") },
        { "transpose 3x3", constantTranspose, "", { Mat(3, 3, { D(1), D(2), D(3), D(4), D(5), D(6), D(7), D(8), D(9) }) }, VALUE("mat3x3(1, 4, 7, 2, 5, 8, 3, 6, 9)") },
        { "transpose 2x3", constantTranspose, "", { Mat(2, 3, { D(1), D(2), D(3), D(4), D(5), D(6) }) }, VALUE("mat3x2(1, 4, 2, 5, 3, 6)") },

        // mix.
        { "mix(0, 10, 0.25)", constantMix, "", { D(0), D(10), D(0.25) }, VALUE("2.5") },
        { "mix(2, 4, 0)", constantMix, "", { D(2), D(4), D(0) }, VALUE("2") },
        { "mix(2, 4, 1)", constantMix, "", { D(2), D(4), D(1) }, VALUE("4") },
        { "mix with a scalar factor", constantMix, "", { Vec({ D(0), D(10) }), Vec({ D(10), D(20) }), D(0.5) }, VALUE("vec2(5, 15)") },
        { "mix with a vector factor", constantMix, "", { Vec({ D(0), D(10) }), Vec({ D(10), D(20) }), Vec({ D(0), D(1) }) }, VALUE("vec2(0, 20)") },
        { "mix extrapolates", constantMix, "", { D(1), D(2), D(3) }, VALUE("4") },
        { "mix f32 overflow", constantMix, "", { F(3e38f), F(3e38f), F(-1) }, ERROR("mix overflow") },
        { "mix f32 in range", constantMix, "", { F(3e38f), F(-3e38f), F(0.5f) }, VALUE("0f") },
        { "mix f16", constantMix, "", { H(60000), H(60000), H(0.5f) }, VALUE("60000h") },
        { "mix f16 overflow", constantMix, "", { H(60000), H(0), H(-1) }, ERROR("mix overflow") },
        // Every f16 step is rounded: one rounding at the end gives other bits.
        { "mix f16 rounds each step", constantMix, "", { H(50.25f), H(0.16711426f), H(0.67871094f) }, VALUE("16.25h") },
        { "mix f16 rounds each step (small)", constantMix, "", { H(0.00060749054f), H(16.09375f), H(0.11053467f) }, VALUE("1.7802734h") },
        { "mix vector overflow", constantMix, "", { Vec({ F(1), F(3e38f) }), Vec({ F(1), F(3e38f) }), F(-1) }, ERROR("mix overflow") },

        // clamp and smoothstep.
        { "clamp(5, 1, 3)", constantClamp, "", { L(5), L(1), L(3) }, VALUE("3") },
        { "clamp(-7i, -5i, 5i)", constantClamp, "", { I(-7), I(-5), I(5) }, VALUE("-5i") },
        { "clamp unsigned", constantClamp, "", { U(4000000000u), U(1), U(3000000000u) }, VALUE("3000000000u") },
        { "clamp(2, 2, 2)", constantClamp, "", { L(2), L(2), L(2) }, VALUE("2") },
        { "clamp(1, 3, 2)", constantClamp, "", { L(1), L(3), L(2) }, ERROR("clamp called with low (3) greater than high (2)") },
        { "clamp vector fails at element 1", constantClamp, "", { Vec({ L(1), L(9) }), Vec({ L(0), L(5) }), Vec({ L(2), L(4) }) }, ERROR("clamp called with low (5) greater than high (4)") },
        { "clamp f16 message", constantClamp, "", { H(1), H(3.5f), H(2) }, ERROR("clamp called with low (3.5) greater than high (2)") },
        { "clamp(NaN, 0, 1)", constantClamp, "", { F(nanf), F(0), F(1) }, VALUE("NaN") },
        { "clamp(5, NaN, 3)", constantClamp, "", { F(5), F(nanf), F(3) }, VALUE("3f") },
        { "clamp(-1, 0, NaN)", constantClamp, "", { F(-1), F(0), F(nanf) }, VALUE("0f") },
        { "smoothstep(0, 1, 0.5)", constantSmoothstep, "", { D(0), D(1), D(0.5) }, VALUE("0.5") },
        { "smoothstep(0, 1, 2)", constantSmoothstep, "", { D(0), D(1), D(2) }, VALUE("1") },
        { "smoothstep(0, 1, -1)", constantSmoothstep, "", { D(0), D(1), D(-1) }, VALUE("0") },
        { "smoothstep(1, 0, 0.25)", constantSmoothstep, "", { D(1), D(0), D(0.25) }, VALUE("0.84375") },
        { "smoothstep of f32 gives a double", constantSmoothstep, "", { F(0), F(1), F(0.5f) }, VALUE("0.5") },
        { "smoothstep of f16 gives a double", constantSmoothstep, "", { H(0), H(1), H(0.1f) }, VALUE("0.02798681783679058") },
        // The f16 ramp is divided and squared in f32: in double it gives other bits.
        { "smoothstep f16 ramp in f32", constantSmoothstep, "", { H(0), H(3), H(1) }, VALUE("0.2592592763679997") },
        { "smoothstep f16 ramp in f32 (fraction)", constantSmoothstep, "", { H(0), H(0.3f), H(0.1f) }, VALUE("0.2590784461257485") },
        { "smoothstep(1, 1, x)", constantSmoothstep, "", { D(1), D(1), D(0.5) }, ERROR("smoothstep called with low (1) equal high (1)") },
        { "smoothstep(0, -0, x)", constantSmoothstep, "", { D(0), D(-0.0), D(0.5) }, ERROR("smoothstep called with low (0) equal high (-0)") },

        // pow and ldexp.
        { "pow(2, 10)", constantPow, "", { D(2), D(10) }, VALUE("1024") },
        { "pow(4f, 0.5f)", constantPow, "", { F(4), F(0.5f) }, VALUE("2f") },
        { "pow(0, 2)", constantPow, "", { D(0), D(2) }, VALUE("0") },
        { "pow(5, 0)", constantPow, "", { D(5), D(0) }, VALUE("1") },
        { "pow(-2, 2)", constantPow, "", { D(-2), D(2) }, ERROR("pow called with negative base (-2)") },
        { "pow(-0.0, 2)", constantPow, "", { D(-0.0), D(2) }, VALUE("0") },
        { "pow(0, 0)", constantPow, "", { D(0), D(0) }, ERROR("pow called with base 0 and non-positive exponent (0)") },
        { "pow(0, -1)", constantPow, "", { D(0), D(-1) }, ERROR("pow called with base 0 and non-positive exponent (-1)") },
        { "pow(-0.0, -1)", constantPow, "", { D(-0.0), D(-1) }, ERROR("pow called with base 0 and non-positive exponent (-1)") },
        { "pow(10f, 39f)", constantPow, "", { F(10), F(39) }, ERROR("pow overflow") },
        { "pow(NaN, 2)", constantPow, "", { D(nan), D(2) }, ERROR("pow overflow") },
        { "pow(NaN, 0)", constantPow, "", { D(nan), D(0) }, VALUE("1") },
        { "pow(2h, 20h)", constantPow, "", { H(2), H(20) }, VALUE("Infinity") },
        { "pow(-2.5h, 2h) message", constantPow, "", { H(-2.5f), H(2) }, ERROR("pow called with negative base (-2.5)") },
        { "ldexp(1.0, 10)", constantLdexp, "", { D(1), I(10) }, VALUE("1024") },
        { "ldexp(1.5f, -1)", constantLdexp, "", { F(1.5f), I(-1) }, VALUE("0.75f") },
        { "ldexp(1.0f, -127)", constantLdexp, "", { F(1), I(-127) }, VALUE("0f") },
        { "ldexp(-3.0, -1023)", constantLdexp, "", { D(-3), I(-1023) }, VALUE("0") },
        { "ldexp(NaN, -1023)", constantLdexp, "", { D(nan), L(-2000) }, VALUE("0") },
        { "ldexp(1.0h, 16)", constantLdexp, "", { H(1), I(16) }, VALUE("Infinity") },
        { "ldexp(1.0h, 17)", constantLdexp, "", { H(1), I(17) }, ERROR("e2 must be less than or equal to 16") },
        { "ldexp(1.0f, 129)", constantLdexp, "", { F(1), I(129) }, ERROR("e2 must be less than or equal to 128") },
        { "ldexp(1.0, 1025)", constantLdexp, "", { D(1), L(1025) }, ERROR("e2 must be less than or equal to 1024") },
        { "ldexp(1.0f, i32 max)", constantLdexp, "", { F(1), I(2147483647) }, ERROR("e2 must be less than or equal to 128") },
        { "ldexp(vec2, scalar)", constantLdexp, "", { Vec({ F(1), F(2) }), I(3) }, VALUE("vec2(8f, 16f)") },
        { "ldexp(vec2h, vec2i) fails at element 1", constantLdexp, "", { Vec({ H(1), H(1) }), Vec({ I(1), I(17) }) }, ERROR("e2 must be less than or equal to 16") },

        // quantizeToF16.
        { "quantizeToF16(1f)", constantQuantizeToF16, "", { F(1) }, VALUE("1f") },
        { "quantizeToF16(0.1f)", constantQuantizeToF16, "", { F(0.1f) }, VALUE("0.099975586f") },
        { "quantizeToF16(65504f)", constantQuantizeToF16, "", { F(65504) }, VALUE("65504f") },
        { "quantizeToF16(-0f)", constantQuantizeToF16, "", { F(-0.0f) }, VALUE("-0f") },
        { "quantizeToF16(1e-8f)", constantQuantizeToF16, "", { F(1e-8f) }, VALUE("0f") },
        { "quantizeToF16(65504.5f)", constantQuantizeToF16, "", { F(65504.5f) }, ERROR("value 65504.5 cannot be represented as 'f16'") },
        { "quantizeToF16(-65505f)", constantQuantizeToF16, "", { F(-65505) }, ERROR("value -65505 cannot be represented as 'f16'") },
        { "quantizeToF16(NaN)", constantQuantizeToF16, "", { F(nanf) }, ERROR("value NaN cannot be represented as 'f16'") },
        { "quantizeToF16(Infinity)", constantQuantizeToF16, "", { F(INFINITY) }, ERROR("value Infinity cannot be represented as 'f16'") },
    };
    // Returning a reference is sound because the vector is static; callers share the one table and
    // cannot change it.
    return cases;
}

// Runs the whole table in one test. A row with the right kind of outcome but the wrong text is
// reported and the loop goes on, while a row with the wrong kind of outcome stops the test, so
// rows after it are not run until it is corrected.
TEST(ConstantFunctions, Table)
{
    for (auto& testCase : functionCases()) {
        // The trace lasts until the end of the iteration, so it also covers the fatal assertions
        // that leave the function.
        SCOPED_TRACE(testCase.label);
        // The parentheses matter: they ask for this many slots, which the loop then fills, while
        // braces, as in the tests below, list the values themselves. A row without arguments gives
        // an empty list, which is how the zero values such as i32() and mat2x3<f32>() are
        // requested.
        ConstantArguments arguments(testCase.arguments.size());
        for (size_t i = 0; i < testCase.arguments.size(); ++i)
            arguments[i] = testCase.arguments[i];
        // An empty type name stands for no type, the same situation in which the later tests pass
        // nullptr. For a row such as length of (3, 4) without a type, the function has to find the
        // kind of its result from the arguments alone, and still gives 5.
        auto result = testCase.function(typeNamed(testCase.resultType), arguments);
        // The result holds either a value or an error, so each branch first asserts which one is
        // there and only then reads it.
        if (testCase.outcome == Outcome::Value) {
            // The message after << is evaluated only when the assertion fails, which is exactly
            // when there is an error to read. The assertion must be fatal, because the next line
            // dereferences the result.
            ASSERT_TRUE(result.hasValue()) << text(result.error());
            // Text is compared instead of numbers because equality on floats would lose cases the
            // table is there for: -0.0 equals 0.0, so max(-0.0, 0.0) returning the wrong operand
            // would pass, and NaN equals nothing, so the expected NaN of sqrt(-1f) would fail.
            EXPECT_EQ(text(*result), testCase.expected);
        } else {
            // The mirror case: the unexpected value is printed, and it is read only when the
            // assertion has failed and the value is known to exist.
            ASSERT_FALSE(result.hasValue()) << text(*result);
            // The full wording is checked, including the operands in it. For vectors this also
            // shows which element failed: clamping (1, 9) to the lows (0, 5) and highs (2, 4)
            // passes at element 0 and reports low (5) and high (4) from element 1.
            EXPECT_EQ(text(result.error()), testCase.expected);
        }
    }
}

// Bit-exact checks where the printed text cannot tell: the f16 results are binary16 patterns.
TEST(ConstantFunctions, HalfResultsKeepTheirAlternativeAndBits)
{
    // 0.0004883 is not exactly 2^-11, but that is its nearest f16, so the operand becomes 2^-11
    // when it is stored. The sum then lies exactly halfway between two f16 values, and only the
    // rounding rule decides the result.
    auto sum = constantAdd(nullptr, ConstantArguments { H(1), H(0.0004883f) });
    ASSERT_TRUE(sum.hasValue());
    // Checked before the bits are read, so that get<half> is not reached on another alternative.
    // The number 1 would look the same as an f32, so the value alone could not show that an f16
    // sum stays f16.
    ASSERT_TRUE(sum->is<half>());
    // 1 + 2^-11 is a tie between 1 and 1 + 2^-10: ties go to even.
    EXPECT_EQ(sum->get<half>().bits(), 0x3c00);

    // The smallest positive f16 is 2^-24, about 5.96e-8. The input 6.0e-8 is nearest to that step
    // and must not be flushed to zero, whereas the table's 1e-8 is below half a step and does
    // become 0f.
    auto smallest = constantQuantizeToF16(nullptr, ConstantArguments { F(6.0e-8f) });
    ASSERT_TRUE(smallest.hasValue());
    // Exact equality is right here: the result is an f32, and 2^-24 is a power of two that f32
    // holds without rounding.
    EXPECT_EQ(smallest->get<float>(), std::ldexp(1.0f, -24));

    // This is the lower edge of the range where ldexp still scales an f32: 2^-126 is the smallest
    // normal f32. One exponent lower, the table expects 0f for ldexp(1.0f, -127), so the two cases
    // together fix where the result becomes zero.
    auto tiny = constantLdexp(nullptr, ConstantArguments { F(1), I(-126) });
    ASSERT_TRUE(tiny.hasValue());
    EXPECT_EQ(tiny->get<float>(), std::ldexp(1.0f, -126));

    // In double, 90 degrees is 1.5707963267948966 radians. Rounded once to f32 it becomes
    // 1.5707963705..., which the table can only show in its short form, 1.5707964f.
    auto angle = constantRadians(nullptr, ConstantArguments { F(90) });
    ASSERT_TRUE(angle.hasValue());
    // Widening an f32 to double is exact, so the comparison checks the f32 itself. Comparing with
    // the double value of pi / 2 would fail, since the two differ from the eighth decimal on.
    EXPECT_EQ(static_cast<double>(angle->get<float>()), 1.5707963705062866);
}

// frexp and modf return two results at once, as a structure with named fields. The test looks the
// fields up by name, because the names are what a shader's member access relies on, and checks
// each field's printed value.
TEST(ConstantFunctions, FrexpAndModfBuildResultStructures)
{
    // A row for a function with one argument and a structure of two fields. One field is named
    // "fract" for both functions, so only the name of the other one is stored.
    struct Case {
        const char* label;
        ConstantFunction function;
        ConstantValue argument;
        // The name of the field beside "fract": "exp" for frexp and "whole" for modf. It is used
        // both to test that the field exists and to read it.
        const char* second;
        const char* fract;
        // The expected text of the field named by second. Its suffix shows the type chosen for it:
        // the exponent of an f32 or f16 prints as an i32, such as 4i, while the exponent of an
        // abstract float prints as a plain 2.
        const char* other;
    };
    // frexp splits a number into a fraction of magnitude at least 0.5 and below 1, times a power
    // of two: 8 is 0.5 * 2^4 and -3 is -0.75 * 2^2, with zero giving 0 and 0. In the vector row
    // 0.25 is 0.5 * 2^-1, hence the exponent -1i. modf cuts towards zero and both parts keep the
    // sign, so -2.5 gives -2 and -0.5, not -3 and 0.5.
    const Case cases[] = {
        { "frexp(8f)", constantFrexp, F(8), "exp", "0.5f", "4i" },
        { "frexp(-3.0)", constantFrexp, D(-3), "exp", "-0.75", "2" },
        { "frexp(0f)", constantFrexp, F(0), "exp", "0f", "0i" },
        { "frexp(1h)", constantFrexp, H(1), "exp", "0.5h", "1i" },
        { "frexp(vec2f)", constantFrexp, Vec({ F(1), F(0.25f) }), "exp", "vec2(0.5f, 0.5f)", "vec2(1i, -1i)" },
        { "modf(2.5f)", constantModf, F(2.5f), "whole", "0.5f", "2f" },
        { "modf(-2.5)", constantModf, D(-2.5), "whole", "-0.5", "-2" },
        { "modf(vec4h)", constantModf, Vec({ H(1.5f), H(1.5f), H(1.5f), H(1.5f) }), "whole", "vec4(0.5h, 0.5h, 0.5h, 0.5h)", "vec4(1h, 1h, 1h, 1h)" },
    };
    for (auto& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        // No result type is passed, so the structure and the types of its fields must follow from
        // the argument.
        auto result = testCase.function(nullptr, ConstantArguments { testCase.argument });
        ASSERT_TRUE(result.hasValue());
        // A reference into result, valid only while result lives, which is until the end of this
        // iteration.
        auto& fields = result->get<ConstantStruct>().fields;
        // Together with the two names checked below, a size of 2 means that the structure holds no
        // other field.
        EXPECT_EQ(fields.size(), 2u);
        EXPECT_EQ(text(fields.get(Orrin::String::fromLatin1("fract"))), testCase.fract);
        // The name is tested apart from the value, so a misnamed field is reported as such and not
        // only as a wrong number.
        EXPECT_TRUE(fields.contains(Orrin::String::fromLatin1(testCase.second)));
        EXPECT_EQ(text(fields.get(Orrin::String::fromLatin1(testCase.second))), testCase.other);
    }
}

// One call of a validation hook. Unlike the folding functions, a hook also runs when some
// arguments are not constant, and it returns only a possible error, never a folded value. The rows
// are initialised by position.
struct HookCase {
    const char* label;
    ValidateFunction hook;
    // The arguments in call order, where an empty optional marks one whose value is not known. A
    // hook may judge only what it can see: x / 0 is an error whatever x is, and x / y is accepted.
    // The test below has room for four types, so a row may not have more than four arguments.
    std::vector<std::optional<ConstantValue>> arguments;
    // Needed where the limit depends on the type of an argument whose value is unknown. ldexp
    // allows exponents up to 16 for f16, 128 for f32 and 1024 for AbstractFloat, and in ldexp(x,
    // 200) only the type of x can tell which applies. The other rows leave the name empty.
    const char* firstArgumentType;
    // An empty optional means that the hook must accept the call. This keeps acceptance apart from
    // an error whose text is wrong or empty.
    std::optional<const char*> expected;
};

// Stands for an argument without a constant value. It makes the rows readable next to real values,
// and each row copies it.
const std::optional<ConstantValue> none;

// The hooks see calls that folding cannot evaluate, so their rules and texts are checked apart
// from the table above. They are not the same: 1 << 64u is "shift left overflows" when folded, but
// the hook names the bit width, 64, and messages here print operands with their type suffix, as in
// "low (3f)".
TEST(ConstantFunctions, ValidateHooks)
{
    // A hook looks at each element but prints whole operands: for the lows (0, 5) and highs (2, 4)
    // the pair 5 and 4 fails, and the message shows both vectors. Sums and products are judged
    // only when both operands are known, so adding 3e38f to an unknown value passes, while 300h *
    // 300h is 90000, above the f16 limit of 65504. The broadcast hooks are stricter about unknown
    // values: they reject an id that is not constant, whereas a shuffle accepts it.
    const HookCase cases[] = {
        { "x / 0", validateDivide, { none, L(0) }, "", "invalid division by zero" },
        { "x / vec2(1i, 0i)", validateDivide, { none, Vec({ I(1), I(0) }) }, "", "invalid division by zero" },
        { "x / 0.0", validateDivide, { none, D(0.0) }, "", std::nullopt },
        { "x / y", validateDivide, { none, none }, "", std::nullopt },
        { "i32 min / -1i folds", validateDivide, { I(int32Min), I(-1) }, "", "invalid division overflow" },
        { "x % 0u", validateModulo, { none, U(0) }, "", "invalid modulo by zero" },
        { "65504h + 16h", validateAdd, { H(65504), H(16) }, "", "addition of (65504h) and (16h) overflows" },
        { "let + 3e38f", validateAdd, { none, F(3e38f) }, "", std::nullopt },
        { "i32 sums wrap", validateAdd, { I(2147483647), I(1) }, "", std::nullopt },
        { "-65504h - 16h", validateMinus, { H(-65504), H(16) }, "", "subtraction of (-65504h) and (16h) overflows" },
        { "negation is never checked", validateMinus, { H(65504) }, "", std::nullopt },
        { "vec2h * 300h", validateMultiply, { Vec({ H(300), H(1) }), H(300) }, "", "multiplication of (vec2(300h, 1h)) and (300h) overflows" },
        { "matrix products are not checked", validateMultiply, { F(3e38f), Mat(2, 2, { F(3e38f), F(0), F(0), F(0) }) }, "", std::nullopt },
        { "x << 32u", validateBitwiseShiftLeft, { none, U(32) }, "", "shift left value must be less than the bit width of the shifted value, which is 32" },
        { "x << 31u", validateBitwiseShiftLeft, { none, U(31) }, "", std::nullopt },
        { "x << y", validateBitwiseShiftLeft, { none, none }, "", std::nullopt },
        { "x << vec2(1u, 40u)", validateBitwiseShiftLeft, { none, Vec({ U(1), U(40) }) }, "", "shift left value must be less than the bit width of the shifted value, which is 32" },
        { "1 << 64u", validateBitwiseShiftLeft, { L(1), U(64) }, "", "shift left value must be less than the bit width of the shifted value, which is 64" },
        { "1 << 63u", validateBitwiseShiftLeft, { L(1), U(63) }, "", std::nullopt },
        { "x >> 32u", validateBitwiseShiftRight, { none, U(32) }, "", "shift right value must be less than the bit width of the shifted value, which is 32" },
        { "extractBits(x, 30u, 3u)", validateExtractBits, { none, U(30), U(3) }, "", "the sum of offset (30) and count (3) must be at most the bit width of the operand, which is 32" },
        { "extractBits(x, 32u, 0u)", validateExtractBits, { none, U(32), U(0) }, "", std::nullopt },
        { "extractBits(x, y, 3u)", validateExtractBits, { none, none, U(3) }, "", std::nullopt },
        { "insertBits(x, y, 30u, 3u)", validateInsertBits, { none, none, U(30), U(3) }, "", "the sum of offset (30) and count (3) must be at most the bit width of the operand, which is 32" },
        { "clamp(x, 3.0, 2.0)", validateClamp, { none, D(3), D(2) }, "", "clamp called with low (3) greater than high (2)" },
        { "clamp(x, 3f, 2f)", validateClamp, { none, F(3), F(2) }, "", "clamp called with low (3f) greater than high (2f)" },
        { "clamp(x, 2.0, 3.0)", validateClamp, { none, D(2), D(3) }, "", std::nullopt },
        { "clamp(x, y, 2.0)", validateClamp, { none, none, D(2) }, "", std::nullopt },
        { "clamp(x, vec2, vec2)", validateClamp, { none, Vec({ L(0), L(5) }), Vec({ L(2), L(4) }) }, "", "clamp called with low (vec2(0, 5)) greater than high (vec2(2, 4))" },
        { "smoothstep(1.0, 1.0, x)", validateSmoothstep, { D(1), D(1), none }, "", "smoothstep called with low (1) equal high (1)" },
        { "smoothstep(1.0, 0.0, x)", validateSmoothstep, { D(1), D(0), none }, "", std::nullopt },
        { "smoothstep(0.0, -0.0, x)", validateSmoothstep, { D(0), D(-0.0), none }, "", "smoothstep called with low (0) equal high (-0)" },
        { "smoothstep(vec2, vec2, x)", validateSmoothstep, { Vec({ F(0), F(1) }), Vec({ F(2), F(1) }), none }, "", "smoothstep called with low (vec2(0f, 1f)) equal high (vec2(2f, 1f))" },
        { "ldexp(x, 200)", validateLdexp, { none, I(200) }, "f32", "e2 must be less than or equal to 128" },
        { "ldexp(x, -500)", validateLdexp, { none, I(-500) }, "f32", std::nullopt },
        { "ldexp(vec2h, vec2(1, 17))", validateLdexp, { none, Vec({ I(1), I(17) }) }, "vec2<f16>", "e2 must be less than or equal to 16" },
        { "ldexp(x, 1025)", validateLdexp, { none, L(1025) }, "AbstractFloat", "e2 must be less than or equal to 1024" },
        { "ldexp(x, y)", validateLdexp, { none, none }, "f32", std::nullopt },
        { "subgroupBroadcast(v, 0)", validateSubgroupBroadcast, { none, L(0) }, "", std::nullopt },
        { "subgroupBroadcast(v, 127u)", validateSubgroupBroadcast, { none, U(127) }, "", std::nullopt },
        { "subgroupBroadcast(v, 128u)", validateSubgroupBroadcast, { none, U(128) }, "", "the id argument of subgroupBroadcast must be in the range [0, 128), but was 128" },
        { "subgroupBroadcast(v, -1i)", validateSubgroupBroadcast, { none, I(-1) }, "", "the id argument of subgroupBroadcast must be in the range [0, 128), but was -1" },
        { "subgroupBroadcast(v, i)", validateSubgroupBroadcast, { none, none }, "", "the id argument of subgroupBroadcast must be a const-expression" },
        { "quadBroadcast(v, 3)", validateQuadBroadcast, { none, L(3) }, "", std::nullopt },
        { "quadBroadcast(v, 4)", validateQuadBroadcast, { none, L(4) }, "", "the id argument of quadBroadcast must be in the range [0, 4), but was 4" },
        { "quadBroadcast(v, i)", validateQuadBroadcast, { none, none }, "", "the id argument of quadBroadcast must be a const-expression" },
        { "subgroupShuffle(v, i)", validateSubgroupShuffle, { none, none }, "", std::nullopt },
        { "subgroupShuffleXor(v, 200u)", validateSubgroupShuffle, { none, U(200) }, "", "the id argument of a subgroup shuffle must be in the range [0, 128), but was 200" },
        { "subgroupShuffleDown(v, 127u)", validateSubgroupShuffle, { none, U(127) }, "", std::nullopt },
    };
    for (auto& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        // Created with one slot for each argument of the row. Copying an empty optional into a
        // slot leaves it without a value, which is what tells the hook that the argument is not
        // constant.
        ValidateArguments arguments(testCase.arguments.size());
        for (size_t i = 0; i < testCase.arguments.size(); ++i)
            arguments[i] = testCase.arguments[i];
        // Only the first type is ever given; the others are null, so the rows suit hooks that look
        // at no other type. The array has four places because the longest rows, those of
        // insertBits, have four arguments. A longer row would need a larger array, since the next
        // line takes its length from the row.
        const Type* types[4] = { typeNamed(testCase.firstArgumentType), nullptr, nullptr, nullptr };
        // The type list gets the same length as the argument list, so a position means the same
        // argument in both.
        auto result = testCase.hook(arguments, ArgumentTypes(types, testCase.arguments.size()));
        // Rows that expect acceptance are finished here, because there is no expected text to
        // compare.
        if (!testCase.expected) {
            // An empty result is a pass. The message dereferences the result only when the check
            // fails, and then there is an error to print.
            EXPECT_FALSE(result) << text(*result);
            // Without this the fatal assertion below would see the empty result of an accepted
            // call and fail the test.
            continue;
        }
        // Fatal, because the comparison after it dereferences the result. A hook that wrongly
        // accepts a call therefore ends the loop at that row.
        ASSERT_TRUE(result);
        EXPECT_EQ(text(*result), *testCase.expected);
    }
}

// This hook decides by the type of its argument alone, so it needs real types with a pointer
// around them, which the name-based rows above do not build.
TEST(ConstantFunctions, WorkgroupUniformLoadNeedsAConstructiblePointee)
{
    // The store makes all the types used here and is declared first, so it outlives the pointers
    // taken from it.
    TypeStore store;
    const Type* u32 = store.u32Type();
    const Type* fixedArray = store.arrayType(u32, 4u);
    // The empty alternative in place of a count makes an array without a fixed size. It prints as
    // array<u32>, the form expected in the error text, while the array above has the count 4.
    const Type* runtimeArray = store.arrayType(u32, std::monostate { });
    // Wraps a pointee in a read-write workgroup pointer and runs the hook on it, so that the cases
    // below differ only in the pointee.
    auto check = [&](const Type* pointee) {
        const Type* types[1] = { store.pointerType(AddressSpace::Workgroup, pointee, AccessMode::ReadWrite) };
        // The single argument slot is left without a value: the pointer is not a constant, and the
        // verdict must not depend on knowing it.
        return validateWorkgroupUniformLoad(ValidateArguments(1), ArgumentTypes(types, 1));
    };
    // The hook returns an error or nothing, so a false result means that the type is accepted.
    EXPECT_FALSE(check(fixedArray));
    // An atomic pointee must be let through as well, so the hook cannot simply reject everything
    // but plain data.
    EXPECT_FALSE(check(store.atomicType(u32)));
    auto rejected = check(runtimeArray);
    // Fatal, since the text of the error is read on the next line.
    ASSERT_TRUE(rejected);
    // The message names the pointee and not the pointer, so the reader sees the type that has to
    // change.
    EXPECT_EQ(text(*rejected), "the type of the argument to 'workgroupUniformLoad' must be constructible, but 'array<u32>' is not");
    // With a type that is no pointer there is no pointee to judge, and the hook has to return no
    // error instead of reading one.
    const Type* notPointer[1] = { u32 };
    EXPECT_FALSE(validateWorkgroupUniformLoad(ValidateArguments(1), ArgumentTypes(notPointer, 1)));
}

// Calls that break a function's preconditions must stop the process rather than return a wrong
// constant. Each statement runs in a child process, and its error output is matched with a
// pattern. The patterns fix the source file, the function and the failed condition, but accept any
// line number, so edits elsewhere in those files do not break them. The suite name ends in
// DeathTest, which makes GoogleTest run it before the other suites.
TEST(ConstantFunctionsDeathTest, BrokenInvariantsStopTheProcess)
{
    // Addition reads two operands, so one argument fails the size check at the start. Subtraction
    // has no such case here, because constantMinus with one argument is negation.
    EXPECT_DEATH(constantAdd(nullptr, ConstantArguments { I(1) }), "WGSL/ConstantFunctions\\.cpp:[0-9]+: .*::constantAdd\\(.*: arguments\\.size\\(\\) >= 2");
    // The operands must hold the same alternative. Nothing converts an i32 to match a u32 at this
    // level, so the mismatch ends in the bad access handler.
    EXPECT_DEATH(constantAdd(nullptr, ConstantArguments { I(1), U(1) }), "WGSL/ConstantValue\\.cpp:[0-9]+: .*::constantValueBadAccess\\(.*: NOT REACHED");
    // acos exists for floating-point elements only, so an integer reaches the branch for
    // alternatives that the function does not support.
    EXPECT_DEATH(constantAcos(nullptr, ConstantArguments { I(1) }), "WGSL/ConstantFunctionsInternal\\.h:[0-9]+: .*::unsupportedAlternative\\(.*: NOT REACHED");
    // The shift amount must be a u32 even when the shifted value is an i32; the table's rows use
    // 1i << 30u for that reason.
    EXPECT_DEATH(constantBitwiseShiftLeft(nullptr, ConstantArguments { I(1), I(1) }), "WGSL/ConstantValue\\.cpp:[0-9]+: .*::constantValueBadAccess\\(.*: NOT REACHED");
    // Operand sizes must agree. Element 0 is added normally, then index 1 is asked of a vector
    // with one element, and the bounds check fails. A scalar would have been used for each element
    // instead.
    EXPECT_DEATH(constantAdd(nullptr, ConstantArguments { Vec({ I(1), I(2) }), Vec({ I(1) }) }), "WGSL/ConstantFunctionsInternal\\.h:[0-9]+: .*::elementOrSelf\\(.*: index < vector->elements\\.size\\(\\)");
    // The hook must be given at least one type. An empty list breaks that precondition, unlike a
    // type that is not a pointer, which the test above expects to pass without an error.
    EXPECT_DEATH(validateWorkgroupUniformLoad(ValidateArguments(1), ArgumentTypes()), "WGSL/ConstantFunctionsPacking\\.cpp:[0-9]+: .*::validateWorkgroupUniformLoad\\(.*: !argumentTypes\\.empty\\(\\)");
}

} // namespace
} // namespace WGSLConstantsTest
