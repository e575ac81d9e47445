// Operators, identifiers and literals as the writer gives them: the Metal text of expressions, the shifts
// with WGSL's semantics, and the number text.

#include "ProbeSupport.h"
#include "WGSL/Metal/MetalEmitters.h"
#include "orrin/text/NumberToString.h"
#include "orrin/text/StringBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

// The shifts the writer emits, run on the host: the texts below are both the expected Metal and the bodies of
// host functions, so the sanitizers see exactly what a Metal compiler would get, and the results are compared
// with WGSL's (the count taken modulo 32, i32 shifted left as its bits, shifted right with its sign).

namespace {

using CompilerTest::compile;

// Metal's bit cast, for the host.
template<typename T, typename U>
T as_type(U value)
{
    // The copy below takes sizeof(T) bytes from a U, so a smaller U would be read past its end. T
    // comes first because callers name it and let U be deduced, as in as_type<int>(x).
    static_assert(sizeof(T) == sizeof(U));
    T result;
    // Copying the bytes keeps the bit pattern without breaking the aliasing rules, as a pointer
    // cast would: as_type<unsigned>(-1) is 4294967295.
    std::memcpy(&result, &value, sizeof(T));
    return result;
}

// The macro serves as code and as searched text, so its names, parentheses and spacing must match
// the writer's output exactly. The shift is done on unsigned because shifting a signed value into
// or past its sign bit was undefined before C++20 and the sanitizers may report it. The mask keeps
// the count below the width: 33 & 31 is 1.
#define KESTRIN_SHIFT_LEFT_I32 as_type<int>((as_type<unsigned>(parameter0) << (parameter1 & 31u)))
// There is no cast here: the signed operand is what makes the shift bring in copies of the sign
// bit, so -5 shifted by 1 is -3. The unsigned macro below has the same text but fills with zeros,
// because its parameter0 is unsigned.
#define KESTRIN_SHIFT_RIGHT_I32 (parameter0 >> (parameter1 & 31u))
#define KESTRIN_SHIFT_LEFT_U32 (parameter0 << (parameter1 & 31u))
#define KESTRIN_SHIFT_RIGHT_U32 (parameter0 >> (parameter1 & 31u))
// The # operator quotes its argument as written, without expanding it. Used directly on a shift
// macro it would give that macro's name as text.
#define KESTRIN_TEXT(expression) #expression
// The extra level lets the argument expand before it is quoted. An expansion must not hold a comma
// outside parentheses, since KESTRIN_TEXT would then see two arguments.
#define KESTRIN_EXPANDED_TEXT(expression) KESTRIN_TEXT(expression)

// The parameters of these four functions must be called parameter0 and parameter1, as the macros
// refer to them by name. Their types decide between the signed and the unsigned behaviour.
int shiftLeftI32(int parameter0, unsigned parameter1) { return KESTRIN_SHIFT_LEFT_I32; }
int shiftRightI32(int parameter0, unsigned parameter1) { return KESTRIN_SHIFT_RIGHT_I32; }
unsigned shiftLeftU32(unsigned parameter0, unsigned parameter1) { return KESTRIN_SHIFT_LEFT_U32; }
unsigned shiftRightU32(unsigned parameter0, unsigned parameter1) { return KESTRIN_SHIFT_RIGHT_U32; }

// One shift to check: type and operation are pasted into the WGSL source, and text is the
// expression expected in the Metal output.
struct EmittedShift {
    const char* type;
    const char* operation;
    const char* text;
};

TEST(MetalShiftSemantics, RunTimeCountsAreMaskedAndSignedLeftShiftsAreDoneUnsigned)
{
    const EmittedShift shifts[] = {
        { "i32", "<<", KESTRIN_EXPANDED_TEXT(KESTRIN_SHIFT_LEFT_I32) },
        { "i32", ">>", KESTRIN_EXPANDED_TEXT(KESTRIN_SHIFT_RIGHT_I32) },
        { "u32", "<<", KESTRIN_EXPANDED_TEXT(KESTRIN_SHIFT_LEFT_U32) },
        { "u32", ">>", KESTRIN_EXPANDED_TEXT(KESTRIN_SHIFT_RIGHT_U32) },
    };
    for (auto& shift : shifts) {
        std::string type = shift.type;
        // The count reaches f as a parameter, so inside f it is not a constant and the mask must
        // be written. A constant count is written without it, as the row "shift by a constant" in
        // the table further down shows.
        std::string source = "@group(0) @binding(0) var<storage, read_write> o: " + type + ";\n"
            "fn f(a: " + type + ", b: u32) -> " + type + " { return a " + shift.operation + " b; }\n"
            "@compute @workgroup_size(1) fn main() { o = f(o, 3u); }\n";
        SCOPED_TRACE(source);
        auto compiled = compile(source);
        ASSERT_TRUE(compiled.text) << compiled.error;
        // With "return " before it and ";" after it, the expression has to be the whole returned
        // value and not part of a larger one.
        EXPECT_NE(compiled.text->find(std::string("return ") + shift.text + ";"), std::string::npos) << *compiled.text;
    }
}

TEST(MetalShiftSemantics, EmittedShiftsGiveWGSLResults)
{
    // The counts lie on both sides of the multiples of 32: 32 and 64 must act as 0, 33 as 1, and
    // 63 and 4294967295 as 31.
    const unsigned counts[] = { 0, 1, 31, 32, 33, 63, 64, 4294967295u };
    const int signedValues[] = { 0, 1, -1, -5, 7, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() };
    for (unsigned count : counts) {
        unsigned amount = count % 32;
        for (int value : signedValues) {
            SCOPED_TRACE(std::to_string(value) + " by " + std::to_string(count));
            auto bits = static_cast<uint32_t>(value);
            // The expected value is computed in 64 bits, where a shift of up to 31 loses nothing,
            // and then cut to 32. For -5 by 1 the bits 4294967291 become 8589934582, whose low 32
            // bits are 4294967286, which is -10 as i32.
            EXPECT_EQ(shiftLeftI32(value, count), static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(bits) << amount)));
            // An arithmetic shift: the floor of the value divided by 2 to the amount.
            int64_t divisor = int64_t(1) << amount;
            // C++ division rounds toward zero, so a negative value with a remainder needs one less
            // to reach the floor: -5 / 2 gives -2 with remainder -1, hence -3. The divisor is 64
            // bits wide because 2 to the 31 does not fit an int.
            int64_t quotient = value / divisor;
            if (value % divisor && value < 0)
                --quotient;
            EXPECT_EQ(shiftRightI32(value, count), quotient);
            EXPECT_EQ(shiftLeftU32(bits, count), static_cast<uint32_t>(static_cast<uint64_t>(bits) << amount));
            // The unsigned shift fills with zeros, so the bits of -1 shifted by 31 give 1 where
            // the signed shift gives -1.
            EXPECT_EQ(shiftRightU32(bits, count), static_cast<uint32_t>(static_cast<uint64_t>(bits) >> amount));
        }
    }
}

} // namespace

namespace {

using namespace CompilerTest;
using namespace MetalCodeTestSupport;

// Shortens the rows below. Initializers are positional, so a row that adds declarations must give
// the stage before them.
constexpr auto Fragment = Stage::Fragment;

// Signed arithmetic goes through __wgsl helpers, while u32 and f32 addition keep the plain
// operator. Names are numbered through the module: in "user call", helper takes parameter0 and
// parameter1, so the probe's x is parameter2, and the two helpers become function0 and function1.
// A swizzle indexed at run time turns into a table lookup: zyx is { 2, 1, 0 }, so index 0 reads
// component 2, and the index is clamped to 3 - 1 to stay inside the table.
const TextCase expressionCases[] = {
    { "i32 negation", { "x: i32", "i32", "return -x;" }, "return __wgslNegateInt(parameter0);" },
    { "i32 vector negation", { "x: vec3<i32>", "vec3<i32>", "return -x;" }, "return __wgslNegateInt(parameter0);" },
    { "f32 negation", { "x: f32", "f32", "return -x;" }, "return (-parameter0);" },
    { "complement", { "x: u32", "u32", "return ~x;" }, "return (~parameter0);" },
    { "not", { "x: bool", "bool", "return !x;" }, "return (!parameter0);" },
    { "i32 addition", { "a: i32, b: i32", "i32", "return a + b;" }, "return __wgslAddInt(parameter0, parameter1);" },
    { "i32 subtraction", { "a: vec2<i32>, b: vec2<i32>", "vec2<i32>", "return a - b;" }, "return __wgslSubInt(parameter0, parameter1);" },
    { "i32 multiplication by a scalar", { "a: vec2<i32>, b: i32", "vec2<i32>", "return a * b;" }, "return __wgslMulInt(parameter0, parameter1);" },
    { "u32 addition", { "a: u32, b: u32", "u32", "return a + b;" }, "return (parameter0 + parameter1);" },
    { "f32 addition", { "a: f32, b: f32", "f32", "return a + b;" }, "return (parameter0 + parameter1);" },
    { "nesting", { "a: u32, b: u32, c: u32", "u32", "return a + b * c;" }, "return (parameter0 + (parameter1 * parameter2));" },
    { "i32 division", { "a: i32, b: i32", "i32", "return a / b;" }, "return __wgslDiv(parameter0, parameter1);" },
    { "u32 remainder", { "a: u32, b: u32", "u32", "return a % b;" }, "return __wgslMod(parameter0, parameter1);" },
    { "f32 remainder", { "a: f32, b: f32", "f32", "return a % b;" }, "return fmod(parameter0, parameter1);" },
    { "f32 division", { "a: f32, b: f32", "f32", "return a / b;" }, "return (parameter0 / parameter1);" },
    { "shift", { "a: u32, b: u32", "u32", "return a << b;" }, "return (parameter0 << (parameter1 & 31u));" },
    { "shift by a constant", { "a: u32", "u32", "return a >> 3u;" }, "return (parameter0 >> 3u);" },
    { "i32 shift left", { "a: i32, b: u32", "i32", "return a << b;" }, "return as_type<int>((as_type<unsigned>(parameter0) << (parameter1 & 31u)));" },
    { "i32 vector shift right", { "a: vec2<i32>, b: vec2<u32>", "vec2<i32>", "return a >> b;" }, "return (parameter0 >> (parameter1 & 31u));" },
    { "bool or", { "a: bool, b: bool", "bool", "return a | b;" }, "return bool(parameter0 | parameter1);" },
    { "bool vector and", { "a: vec3<bool>, b: vec3<bool>", "vec3<bool>", "return a & b;" }, "return vec<bool, 3>(parameter0 & parameter1);" },
    { "comparison", { "a: f32, b: f32", "bool", "return a >= b;" }, "return (parameter0 >= parameter1);" },
    { "short circuit", { "a: bool, b: bool", "bool", "return a || (b && a);" }, "return (parameter0 || (parameter1 && parameter0));" },
    { "swizzle letters", { "v: vec4<f32>", "vec4<f32>", "return v.rgba;" }, "return parameter0.xyzw;" },
    { "swizzle of a swizzle", { "v: vec4<f32>", "f32", "return v.zyx.x;" }, "return parameter0.z;" },
    { "colour swizzle", { "v: vec4<f32>", "vec3<f32>", "return v.bgr;" }, "return parameter0.zyx;" },
    { "swizzle indexed at run time", { "v: vec3<f32>, i: u32", "f32", "return v.zyx[i];" }, "return parameter0[array<unsigned, 3>{ 2u, 1u, 0u }[__wgslMin(parameter1, (3u - 1u))]];" },
    { "member through a pointer", { "p: ptr<function, vec4<f32>>", "f32", "return (*p).y;" }, "return (*parameter0).y;" },
    { "bitcast", { "x: f32", "u32", "return bitcast<u32>(x);" }, "return as_type<unsigned>(parameter0);" },
    { "float to integer", { "x: f32", "i32", "return i32(x);" }, "return __wgslFtoi<int>(parameter0);" },
    { "float vector to integer vector", { "x: vec2<f32>", "vec2<u32>", "return vec2<u32>(x);" }, "return __wgslFtoi<vec<unsigned, 2>>(parameter0);" },
    { "integer to integer", { "x: u32", "i32", "return i32(x);" }, "return int(parameter0);" },
    { "integer to float", { "x: i32", "f32", "return f32(x);" }, "return float(parameter0);" },
    { "vector construction", { "x: f32", "vec3<f32>", "return vec3<f32>(x, 1.0, x);" }, "return vec<float, 3>(parameter0, 1., parameter0);" },
    { "array construction", { "a: i32, b: i32", "i32", "let x = array<i32, 2>(a, b);\nreturn x[0];" }, "array<int, 2> local0 = array<int, 2>({\n        parameter0,\n        parameter1,\n    });" },
    { "structure construction", { "a: f32", "f32", "let s = S(a, 2u);\nreturn s.x;", Fragment, "struct S { x: f32, y: u32 }" }, "type0 local0 = type0({\n        parameter0,\n        2u,\n    });" },
    { "constant", { "", "f32", "const a = pow(2, 2);\nreturn a;" }, "return 4.;" },
    { "constant vector", { "", "", "const a = vec2(0);\n_ = a;" }, "(void)(vec<int, 2>(0, 0));" },
    { "user call", { "x: f32", "f32", "return helper(x, 1.0) + helper2();", Fragment, "fn helper(a: f32, b: f32) -> f32 { return a; }\nfn helper2() -> f32 { return 1.0; }" }, "return (function0(parameter2, 1.) + function1());" },
};

// The expected text may be just one statement of the body: the array and structure rows give the
// declaration of local0 and leave out the return that follows it.
TEST(MetalExpressionForms, Table)
{
    for (auto& textCase : expressionCases)
        runCase(textCase);
}

TEST(MetalExpressionForms, WrappingHelpersStandOnceBeforeTheFunctions)
{
    // The expression needs negation, addition and multiplication but no subtraction, and uses
    // addition three times, so it shows both that a helper is not repeated and that an unused one
    // is left out.
    Probe probe { "a: i32, b: i32", "i32", "return -(a + b) + (a + b) * -b;" };
    auto compiled = compile(probeSource(probe));
    ASSERT_TRUE(compiled.text) << compiled.error;
    auto& text = *compiled.text;
    // The helper subtracts from zero in the unsigned type, where overflow wraps: the smallest i32
    // negates to itself, since 0 - 2147483648 is 2147483648 in 32 unsigned bits, read back as
    // -2147483648.
    const std::string negate = "template<typename T>\n [[clang::always_inline]] static T __wgslNegateInt(T value)\n {\n return as_type<T>(make_unsigned_t<T>(0) - make_unsigned_t<T>(value)); }\n";
    // V is the type of lhs + rhs, so a scalar can meet a vector. The sum wraps as unsigned:
    // 2147483647 + 1 is read back as -2147483648.
    const std::string add = "template<typename T, typename U>\n [[clang::always_inline]] static auto __wgslAddInt(T lhs, U rhs)\n {\n using V = decltype(lhs + rhs); return as_type<V>(make_unsigned_t<V>(lhs) + make_unsigned_t<V>(rhs)); }\n";
    // These are the lengths of the two literals above, not of generated text, so an edit to a
    // literal has to change its number too.
    EXPECT_EQ(negate.size(), 157u);
    EXPECT_EQ(add.size(), 205u);
    EXPECT_EQ(occurrences(text, negate), 1u);
    EXPECT_EQ(occurrences(text, add), 1u);
    EXPECT_EQ(occurrences(text, "static auto __wgslMulInt(T lhs, U rhs)"), 1u);
    EXPECT_EQ(occurrences(text, "__wgslSubInt"), 0u);
    // Metal, like C++, needs a function template declared before the code that calls it, so the
    // helper must come ahead of the first function.
    EXPECT_LT(text.find(add), text.find("int function0("));
    // The nesting must follow the WGSL tree. The sum a + b stands twice in the source and is
    // written out twice, not kept in a temporary.
    EXPECT_NE(text.find("return __wgslAddInt(__wgslNegateInt(__wgslAddInt(parameter0, parameter1)), __wgslMulInt(__wgslAddInt(parameter0, parameter1), __wgslNegateInt(parameter1)));"), std::string::npos) << text;
}

TEST(MetalExpressionForms, StorageMatrixColumnsAndPackedSwizzles)
{
    // The directive at the top enables assignment to swizzles of several components, which two of
    // the statements below use.
    auto compiled = compile("requires swizzle_assignment;\n"
                            "struct T { m: mat2x3<f32>, v: vec3<i32> }\n"
                            "@group(0) @binding(0) var<storage, read_write> buf: T;\n"
                            "@compute @workgroup_size(1) fn main(@builtin(local_invocation_index) i: u32) {\n"
                            "  var m = mat2x3<f32>();\n"
                            "  let a = buf.m[i];\n"
                            "  let b = m[i];\n"
                            "  buf.v.zx = vec2<i32>(7, 6);\n"
                            "  buf.v.zyx[i] = 12;\n"
                            "  buf.v.y *= 2;\n"
                            "  buf.v.xz += vec2<i32>(1, 3);\n"
                            "}\n");
    ASSERT_TRUE(compiled.text) << compiled.error;
    auto& text = *compiled.text;
    // A matrix in the storage buffer is read through its columns member, while the local matrix of
    // the same WGSL type is indexed directly. Both indices are clamped with __wgslMin.
    EXPECT_NE(text.find(".field0.columns[__wgslMin("), std::string::npos) << text;
    EXPECT_NE(text.find("= local0[__wgslMin("), std::string::npos) << text;
    // For zx = (7, 6), z gets 7 and x gets 6. The address of the vector is taken once and the
    // right side is held in a temporary before the first write, so a right side that reads the
    // same vector would still see its old components.
    EXPECT_NE(text.find("{ auto __wgslSwizzleTarget = &(global0.field1); vec<int, 2> __wgslSwizzleRhs = vec<int, 2>(7, 6); (*__wgslSwizzleTarget).z = __wgslSwizzleRhs[0]; (*__wgslSwizzleTarget).x = __wgslSwizzleRhs[1]; };"), std::string::npos) << text;
    // The index goes through the swizzle's table on the left side too: with i = 0 the store
    // reaches component 2, which is z.
    EXPECT_NE(text.find("global0.field1[array<unsigned, 3>{ 2u, 1u, 0u }[__wgslMin("), std::string::npos) << text;
    // A single component needs no block or temporaries; the compound assignment becomes a plain
    // one through the wrapping helper.
    EXPECT_NE(text.find("global0.field1.y = __wgslMulInt(global0.field1.y, 2);"), std::string::npos) << text;
    // The compound form collects the old components, computes the whole result, and only then
    // writes back. With x = 6 and z = 7, adding (1, 3) stores 7 and 10.
    EXPECT_NE(text.find("{ auto __wgslSwizzleTarget = &(global0.field1); vec<int, 2> __wgslSwizzleLhs = vec<int, 2>((*__wgslSwizzleTarget).x, (*__wgslSwizzleTarget).z); vec<int, 2> __wgslSwizzleRhs = vec<int, 2>(1, 3); vec<int, 2> __wgslSwizzleRes = __wgslAddInt(__wgslSwizzleLhs, __wgslSwizzleRhs); (*__wgslSwizzleTarget).x = __wgslSwizzleRes[0]; (*__wgslSwizzleTarget).z = __wgslSwizzleRes[1]; };"), std::string::npos) << text;
}

TEST(MetalExpressionForms, OverrideValuesAreWrittenInParentheses)
{
    // The key is the override's name in the WGSL source. The map is moved into the options below,
    // so it must not be read after the call.
    Orrin::HashMap<Orrin::String, WGSL::ConstantValue> overrides;
    overrides.add(Orrin::String("size"_s), WGSL::ConstantValue(32u));
    auto result = compile("override size: u32;\n@compute @workgroup_size(1) fn main() { var x = size; var y = size + 1u; _ = x; _ = y; }\n", CompileOptions { 4, false, nullptr, std::move(overrides) });
    ASSERT_TRUE(result.text) << result.error;
    // The completed values fold into the expressions that use them; an identifier left unfolded is written as
    // the value in parentheses.
    auto& text = *result.text;
    EXPECT_TRUE(text.find("unsigned local0 = 32u;") != std::string::npos || text.find("unsigned local0 = (32u);") != std::string::npos) << text;
    // This text can come from folding size + 1u with the given 32; an unfolded sum would show 32u
    // and 1u instead.
    EXPECT_NE(text.find("33u"), std::string::npos) << text;
}

} // namespace

// The writer's number text: the whole-number shortcut must give exactly the shortest round-trip form.
namespace {

// Gives the expected text from the general number formatter. The characters are copied into a
// string before the local buffer goes away.
std::string shortestText(double value)
{
    Orrin::NumberToStringBuffer buffer;
    auto text = Orrin::numberToStringWithTrailingPoint(value, buffer);
    return std::string(text.data(), text.size());
}

std::string writerText(double value)
{
    Orrin::StringBuilder builder;
    // Text before the number, so that the number is appended to a builder that already holds some.
    builder.append("x"_s);
    WGSL::Metal::appendNumberWithTrailingPoint(builder, value);
    auto string = builder.toString();
    auto utf8 = string.utf8();
    // Skips the one-byte "x", leaving the number alone for the comparison.
    return std::string(utf8.data() + 1, utf8.length() - 1);
}

TEST(MetalNumberText, WholeNumbersMatchTheShortestForm)
{
    // Below 2^53 a double holds whole numbers exactly; from there on neighbouring doubles are 2 or
    // more apart, so twoTo53 - 1 is the last value before the edge. The list also has -0.0, whose
    // sign a conversion to an integer would lose.
    constexpr double twoTo53 = 9007199254740992.0;
    std::vector<double> values {
        0.0, -0.0, 1.0, -1.0, 2.0, 10.0, 100.0, 255.0, 1000000.0, -123456789.0, 4294967295.0, 4294967296.0,
        2147483647.0, -2147483648.0, 1e15, 1e16, -1e15, 123456789012345.0, twoTo53 - 1, -(twoTo53 - 1), twoTo53,
        -twoTo53, twoTo53 * 2, 1e20, 1e21, 1e22, 65504.0, 16777216.0, 16777217.0,
    };
    // Every power of two and its neighbours, through and past the 2^53 edge.
    for (int exponent = 0; exponent <= 64; ++exponent) {
        // Past the edge, adding 1 can round back to the power itself, as 2^53 + 1 does. The list
        // then holds the same value twice, which does no harm.
        double power = std::ldexp(1.0, exponent);
        for (double value : { power - 1, power, power + 1, -power, -(power + 1) })
            values.push_back(value);
    }
    for (double value : values)
        EXPECT_EQ(writerText(value), shortestText(value)) << value;
}

TEST(MetalNumberText, OtherNumbersMatchTheShortestForm)
{
    // Fractions, tiny and huge values and the non-finite ones must come out as the formatter gives
    // them. The value 4503599627370495.5 is just below 2^52, the last range in which a double can
    // still hold a half.
    std::vector<double> values {
        0.5, -0.5, 0.1, 1.5, 57.29577951308232, 0.017453292519943295, 1e-7, -1e-7, 3.4028234663852886e38,
        1.1754943508222875e-38, 2.5e-300, std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
        9007199254740991.5 /* not representable: rounds to a whole number */, 4503599627370495.5,
    };
    // Texts are compared, not numbers, so NaN can be checked like the rest although it does not
    // equal itself.
    for (double value : values)
        EXPECT_EQ(writerText(value), shortestText(value)) << value;
}

} // namespace
