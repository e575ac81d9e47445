/*
 * Exercises WGSL bitcast at two levels: whole shader sources run through the type checker, and
 * direct calls to the constant folder. The source tables pair a shader text with an expected
 * message, empty when the source has to pass, and a position whose line counts from 1 and whose
 * column counts from 0. Another test reads the evaluation stage, type and constant from the
 * checked syntax tree. The last one uses the helpers halves, fold and halfBits, since the checker
 * refuses NaN and infinity results as constants and their bits have to be examined at the folder.
 */
#include "TypeCheckTestSupport.h"

#include "WGSL/ConstantValue.h"
#include "WGSL/TypeChecker.h"
#include "WGSL/TypeStore.h"

#include <bit>
#include <cstdint>

using namespace TypeCheckTestSupport;

// The shader does the comparing: a wrong fold makes its const_assert fail, which then shows up as
// a message where the row expects none.
TEST(TypeCheckBitcast, FoldsThroughConstAssert)
{
    // Abstract arguments take a concrete type before their bits are read. 1.5 becomes an f32 with
    // bits 0x3fc00000, which is 1069547520, and 4294967295 is accepted for a u32 target although
    // it exceeds the i32 range. In the f16 rows 1h is 0x3c00 and 2h is 0x4000, so the pair joins
    // to 0x40003c00. 1.0f is 0x3f800000, which splits into 0x0000 and 0x3f80, that is 0h and
    // 1.875h. The row with 0x00000001u shows that a subnormal f32 is not flushed to zero on the
    // way.
    static const CheckCase cases[] = {
        { "const_assert(bitcast<u32>(1.0f) == 1065353216u);", "" },
        { "const_assert(bitcast<f32>(1065353216u) == 1.0f);", "" },
        { "const_assert(bitcast<i32>(4294967295u) == -1i);", "" },
        { "const_assert(bitcast<u32>(-1i) == 4294967295u);", "" },
        { "const_assert(bitcast<i32>(-1) == -1i);", "" },
        { "const_assert(bitcast<u32>(4294967295) == 4294967295u);", "" },
        { "const_assert(bitcast<u32>(1.5) == 1069547520u);", "" },
        { "const_assert(bitcast<u32>(-0.0f) == 0x80000000u);", "" },
        { "const_assert(bitcast<u32>(-2.0) == 0xc0000000u);", "" },
        { "const_assert(bitcast<f32>(1) == bitcast<f32>(1u));", "" },
        { "const_assert(bitcast<i32>(bitcast<f32>(0x00000001u)) == 1i);", "" },
        { "const_assert(bitcast<u32>(3.4028234663852886e38) == 0x7f7fffffu);", "" },
        { "const_assert(bitcast<i32>(2147483647) == 2147483647i);", "" },
        { "const_assert(bitcast<i32>(-2147483648) == -2147483647i - 1i);", "" },
        { "const c = bitcast<vec2<u32>>(vec2(1.0f, -1.0f));\nconst_assert(c.x == 0x3f800000u && c.y == 0xbf800000u);", "" },
        { "const c = bitcast<vec3<i32>>(vec3(0xffffffffu, 1u, 0x80000000u));\nconst_assert(c.x == -1i && c.y == 1i && c.z == -2147483647i - 1i);", "" },
        { "const c = bitcast<vec2<f32>>(vec2(1065353216, 0));\nconst_assert(c.x == 1.0f && c.y == 0.0f);", "" },
        // f16 halves: element 0 is the low half of each 32-bit word.
        { "enable f16;\nconst_assert(bitcast<u32>(vec2<f16>(1h, 2h)) == 0x40003c00u);", "" },
        { "enable f16;\nconst_assert(bitcast<i32>(vec2<f16>(-1h, -4h)) == bitcast<i32>(0xc400bc00u));", "" },
        { "enable f16;\nconst_assert(bitcast<f32>(vec2<f16>(0h, 1.875h)) == 1.0f);", "" },
        { "enable f16;\nconst h = bitcast<vec2<f16>>(0x40003c00u);\nconst_assert(h.x == 1h && h.y == 2h);", "" },
        { "enable f16;\nconst h = bitcast<vec2<f16>>(1.0f);\nconst_assert(h.x == 0h && h.y == 1.875h);", "" },
        { "enable f16;\nconst h = bitcast<vec2<f16>>(1u);\nconst_assert(h.y == 0h && h.x > 0h && bitcast<u32>(h) == 1u);", "" },
        { "enable f16;\nconst h = bitcast<vec2<f16>>(-2147483647);\nconst_assert(bitcast<i32>(h) == -2147483647i);", "" },
        // Halves that are no finite f16 are no valid constants.
        { "enable f16;\nconst h = bitcast<vec2<f16>>(-1);", "value vec2(NaN, NaN) cannot be represented as 'vec2<f16>'", 2, 10 },
        { "enable f16;\nconst h = bitcast<vec4<f16>>(vec2<u32>(0x40003c00u, 0xc400bc00u));\nconst_assert(h.x == 1h && h.y == 2h && h.z == -1h && h.w == -4h);", "" },
        { "enable f16;\nconst h = bitcast<vec4<f16>>(vec2(1.0, 2.0));\nconst_assert(h.x == 0h && h.y == 1.875h && h.z == 0h && h.w == 2h);", "" },
        { "enable f16;\nconst v = bitcast<vec2<u32>>(vec4<f16>(1h, 2h, -1h, -4h));\nconst_assert(v.x == 0x40003c00u && v.y == 0xc400bc00u);", "" },
        { "enable f16;\nconst v = bitcast<vec2<u32>>(bitcast<vec4<f16>>(vec2<u32>(0x12345678u, 0x00010002u)));\nconst_assert(v.x == 0x12345678u && v.y == 0x00010002u);", "" },
        { "enable f16;\nconst v = bitcast<vec2<f32>>(vec4<f16>(0h, 1.875h, 0h, 2h));\nconst_assert(v.x == 1.0f && v.y == 2.0f);", "" },
        { "enable f16;\nconst_assert(bitcast<f16>(1.5h) == 1.5h);", "" },
        { "enable f16;\nconst h = bitcast<vec3<f16>>(vec3<f16>(1h, 2h, 3h));\nconst_assert(h.z == 3h);", "" },
    };
    expectCheckCases(cases, allFeatures());
}

TEST(TypeCheckBitcast, Messages)
{
    // An abstract integer argument is converted to u32 for u32 targets and to i32 otherwise, which
    // is why 3000000000 cast to f32 is reported against i32. The order of checks is fixed here
    // too: a wrong argument count is reported before a wrong template argument count, and a
    // discarded result before the unresolved y inside the call. Type errors name the concrete
    // source type, so vec2(1, 2) appears as vec2<i32>. Most positions are those of the call, but
    // an unresolved or override argument is reported at its own column 23.
    static const CheckCase cases[] = {
        { "const c = bitcast<u32>(-1);", "value -1 cannot be represented as 'u32'", 1, 10 },
        { "const c = bitcast<u32>(4294967296);", "value 4294967296 cannot be represented as 'u32'", 1, 10 },
        { "const c = bitcast<f32>(3000000000);", "value 3000000000 cannot be represented as 'i32'", 1, 10 },
        { "const c = bitcast<i32>(-2147483649);", "value -2147483649 cannot be represented as 'i32'", 1, 10 },
        { "enable f16;\nconst c = bitcast<vec2<f16>>(5000000000);", "value 5000000000 cannot be represented as 'i32'", 2, 10 },
        { "enable f16;\nconst c = bitcast<vec4<f16>>(vec2(1, 5000000000));", "value 5000000000 cannot be represented as 'i32'", 2, 10 },
        { "const c = bitcast<vec2<u32>>(vec2(1, -1));", "value -1 cannot be represented as 'u32'", 1, 10 },
        // A fold that makes an infinity is not a valid f32 constant.
        { "const c = bitcast<f32>(0x7f800000u);", "value Infinity cannot be represented as 'f32'", 1, 10 },
        { "const c = bitcast<vec2<f32>>(vec2<u32>(0x42280000u, 0x7f800000u));", "value vec2(42f, Infinity) cannot be represented as 'vec2<f32>'", 1, 10 },
        { "enable f16;\nconst c = bitcast<f16>(1i);", "cannot bitcast from 'i32' to 'f16'", 2, 10 },
        { "enable f16;\nconst c = bitcast<vec3<f16>>(vec2<u32>());", "cannot bitcast from 'vec2<u32>' to 'vec3<f16>'", 2, 10 },
        { "enable f16;\nconst c = bitcast<vec2<f16>>(1h);", "cannot bitcast from 'f16' to 'vec2<f16>'", 2, 10 },
        { "enable f16;\nconst c = bitcast<u32>(vec4<f16>());", "cannot bitcast from 'vec4<f16>' to 'u32'", 2, 10 },
        { "enable f16;\nconst c = bitcast<vec4<f16>>(vec3<u32>());", "cannot bitcast from 'vec3<u32>' to 'vec4<f16>'", 2, 10 },
        { "const c = bitcast<vec4<f32>>(vec2<i32>());", "cannot bitcast from 'vec2<i32>' to 'vec4<f32>'", 1, 10 },
        { "const c = bitcast<i32>(vec2(1, 2));", "cannot bitcast from 'vec2<i32>' to 'i32'", 1, 10 },
        { "const c = bitcast<vec3<u32>>(vec3(1.0, 2.0, 3.0).xy);", "cannot bitcast from 'vec2<f32>' to 'vec3<u32>'", 1, 10 },
        { "@group(0) @binding(0) var t: texture_2d<f32>;\nfn f() { let x = bitcast<u32>(t); }", "cannot bitcast from 'texture_2d<f32>' to 'u32'", 2, 17 },
        { "fn f() {\nvar v: i32;\nlet x = bitcast<u32>(&v);\n}", "cannot bitcast from 'ptr<function, i32, read_write>' to 'u32'", 3, 8 },
        { "const c = bitcast<i32>(true);", "cannot bitcast from 'bool' to 'i32'", 1, 10 },
        { "const c = bitcast<bool>(1u);", "cannot bitcast from 'u32' to 'bool'", 1, 10 },
        { "const c = bitcast<i32, u32>(1);", "bitcast expects a single template argument, found 2", 1, 10 },
        { "const c = bitcast<i32>(1, 2);", "bitcast expects a single argument, found 2", 1, 10 },
        { "const c = bitcast<i32>();", "bitcast expects a single argument, found 0", 1, 10 },
        { "const c = bitcast<i32, u32>(1, 2);", "bitcast expects a single argument, found 2", 1, 10 },
        { "fn f() {\nbitcast<i32>(1);\n}", "cannot discard the result of bitcast", 2, 0 },
        { "fn f() {\nbitcast<i32>(y);\n}", "cannot discard the result of bitcast", 2, 0 },
        { "const c = bitcast<i32>(y);", "unresolved identifier 'y'", 1, 23 },
        { "override o: f32 = 1.0;\nconst c = bitcast<i32>(o);", "cannot use override value in constant expression", 2, 23 },
        { "override o: f32 = 1.0;\noverride c = bitcast<i32>(o);", "" },
        { "fn f() -> i32 {\nlet x = 1.0f;\nreturn bitcast<i32>(x);\n}", "" },
        { "fn f() -> u32 {\nvar x = 1.0f;\nreturn bitcast<u32>(x);\n}", "" },
    };
    expectCheckCases(cases, allFeatures());
}

TEST(TypeCheckBitcast, StagesAndConstants)
{
    // Both calls cast to i32, but one depends on an override and the other on a literal, so the
    // same builtin has to end in two different evaluation stages.
    auto checked = checkedModule("override o: f32 = 1.0;\noverride c = bitcast<i32>(o);\nconst k = bitcast<i32>(1.0f);\n", allFeatures());
    if (!checked)
        return;
    auto& module = checked->module();
    // These point into the module's declarations and stay null when a name is not found, which the
    // assertion after the loop catches before they are used.
    const WGSL::AST::Expression* overrideCall = nullptr;
    const WGSL::AST::Expression* constantCall = nullptr;
    for (auto& declaration : module.declarations()) {
        auto* variable = Orrin::dynamicDowncast<WGSL::AST::Variable>(declaration.get());
        if (!variable)
            continue;
        // Comparing unmangledName keeps the lookup on the name as written in the source.
        if (variable->unmangledName().id() == "c"_s)
            overrideCall = variable->maybeInitializer();
        if (variable->unmangledName().id() == "k"_s)
            constantCall = variable->maybeInitializer();
    }
    ASSERT_TRUE(overrideCall && constantCall);
    // An override has no value during checking, so the call gets its stage and its result type i32
    // but no constant.
    EXPECT_EQ(overrideCall->evaluation(), WGSL::Evaluation::Override);
    EXPECT_FALSE(overrideCall->constantValue());
    EXPECT_EQ(overrideCall->inferredType(), module.types().i32Type());
    EXPECT_EQ(constantCall->evaluation(), WGSL::Evaluation::Constant);
    ASSERT_TRUE(constantCall->constantValue());
    // An i32 constant is held as int. The bits of 1.0f are 0x3f800000, or 1065353216.
    EXPECT_EQ(constantCall->constantValue()->get<int>(), 1065353216);
    // The target node carries the type argument.
    auto& target = Orrin::downcast<WGSL::AST::CallExpression>(*constantCall).target();
    EXPECT_EQ(target.inferredType(), module.types().i32Type());
}

namespace {

// Builds a two-element f16 vector from raw bits, which allows patterns that no f16 literal can
// spell, such as NaNs. The low half goes in as element 0, matching the order in which a 32-bit
// word is split.
WGSL::ConstantValue halves(uint16_t low, uint16_t high)
{
    Orrin::FixedVector<WGSL::ConstantValue> elements(2);
    elements[0] = WGSL::half::fromBits(low);
    elements[1] = WGSL::half::fromBits(high);
    return WGSL::ConstantVector(std::move(elements));
}

// Calls the folder without the checker around it, so a NaN or infinity result comes back as a
// value instead of an error. The C++ type of the value picks the kind of constant: unsigned stands
// for u32, float for f32, double for an abstract float and long long for an abstract integer. A
// caller must therefore choose literal suffixes with care.
WGSL::ConstantResult fold(const WGSL::Type* target, WGSL::ConstantValue&& value)
{
    Orrin::FixedVector<WGSL::ConstantValue> arguments(1);
    arguments[0] = std::move(value);
    return WGSL::constantBitcast(target, arguments);
}

// Reads one element as raw bits, because a NaN compares unequal even to itself. The value must
// hold a vector of halves and the index must be below its element count.
uint16_t halfBits(const WGSL::ConstantValue& vector, unsigned index)
{
    return vector.get<WGSL::ConstantVector>().elements[index].get<WGSL::half>().bits();
}

} // namespace

// The fold itself, bit for bit, including patterns that are no valid constants of the target.
TEST(TypeCheckBitcast, ConstantBitcastIsBitExact)
{
    WGSL::TypeStore types;
    auto* f32 = types.f32Type();
    auto* i32 = types.i32Type();
    auto* u32 = types.u32Type();
    auto* vec2h = types.vectorType(2, types.f16Type());
    auto* vec4h = types.vectorType(4, types.f16Type());
    auto* vec2u = types.vectorType(2, u32);

    // This is a quiet NaN with its lowest bit set, so the comparison also shows that the payload
    // survives. It is made on the bits, as two equal NaNs would fail a float comparison.
    auto nan = fold(f32, 0x7fc00001u);
    ASSERT_TRUE(nan);
    EXPECT_EQ(std::bit_cast<uint32_t>(nan->get<float>()), 0x7fc00001u);

    // Negative zero equals positive zero as a float; its sign bit is what tells them apart.
    auto negativeZero = fold(u32, -0.0f);
    ASSERT_TRUE(negativeZero);
    EXPECT_EQ(negativeZero->get<unsigned>(), 0x80000000u);

    auto minimum = fold(i32, 0x80000000u);
    ASSERT_TRUE(minimum);
    EXPECT_EQ(minimum->get<int>(), INT32_MIN);

    // 0.1 has no exact binary form, so the double must first be rounded to f32 and then
    // reinterpreted. Taking bits from the double itself would give another result.
    auto abstractFloat = fold(u32, 0.1);
    ASSERT_TRUE(abstractFloat);
    EXPECT_EQ(abstractFloat->get<unsigned>(), std::bit_cast<uint32_t>(0.1f));

    // The value is above the i32 maximum 2147483647 and folds because the u32 target makes it a
    // u32 first.
    auto abstractUnsigned = fold(u32, 4294967295LL);
    ASSERT_TRUE(abstractUnsigned);
    EXPECT_EQ(abstractUnsigned->get<unsigned>(), 4294967295u);

    // 1e39 is beyond the largest finite f32, about 3.4e38, so the conversion fails before any bits
    // are taken.
    auto tooLarge = fold(f32, 1e39);
    ASSERT_FALSE(tooLarge);
    // Searching backwards from position 0 makes this a prefix test. Together with the next line it
    // leaves open how the number itself is printed.
    EXPECT_EQ(std::string(tooLarge.error().utf8().data()).rfind("value ", 0), 0u);
    EXPECT_NE(std::string(tooLarge.error().utf8().data()).find(" cannot be represented as 'f32'"), std::string::npos);

    // A NaN of abstract type is refused, unlike the f32 NaN bits produced above, because here the
    // argument's conversion to f32 fails.
    auto notANumber = fold(u32, std::numeric_limits<double>::quiet_NaN());
    ASSERT_FALSE(notANumber);

    auto split = fold(vec2h, 0x0001u);
    ASSERT_TRUE(split);
    EXPECT_EQ(halfBits(*split, 0), 0x0001);
    EXPECT_EQ(halfBits(*split, 1), 0x0000);

    // Signalling and quiet NaN halves and infinities keep their patterns.
    auto patterns = fold(vec4h, [] {
        Orrin::FixedVector<WGSL::ConstantValue> words(2);
        // The low half 0x7e00 is a quiet NaN and becomes element 0; the high half 0x7c01 is a
        // signalling NaN and becomes element 1.
        words[0] = 0x7c017e00u;
        // This word supplies elements 2 and 3: 0xffff, a NaN with its sign and all payload bits
        // set, then 0xfc00, negative infinity.
        words[1] = 0xfc00ffffu;
        return WGSL::ConstantValue(WGSL::ConstantVector(std::move(words)));
    }());
    ASSERT_TRUE(patterns);
    EXPECT_EQ(halfBits(*patterns, 0), 0x7e00);
    EXPECT_EQ(halfBits(*patterns, 1), 0x7c01);
    EXPECT_EQ(halfBits(*patterns, 2), 0xffff);
    EXPECT_EQ(halfBits(*patterns, 3), 0xfc00);

    // The reverse of the first word above: the same two NaN halves join to 0x7c017e00 with no bit
    // changed.
    auto joined = fold(u32, halves(0x7e00, 0x7c01));
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->get<unsigned>(), 0x7c017e00u);

    // The joined word has all exponent bits set and a nonzero fraction, so it is a signalling f32
    // NaN and must not be quieted by the fold.
    auto joinedFloat = fold(f32, halves(0x0001, 0xff80));
    ASSERT_TRUE(joinedFloat);
    EXPECT_EQ(std::bit_cast<uint32_t>(joinedFloat->get<float>()), 0xff800001u);

    auto words = fold(vec2u, [] {
        Orrin::FixedVector<WGSL::ConstantValue> elements(4);
        // Each pair lists its low half first, so 0x5678 followed by 0x1234 gives 0x12345678.
        elements[0] = WGSL::half::fromBits(0x5678);
        elements[1] = WGSL::half::fromBits(0x1234);
        elements[2] = WGSL::half::fromBits(0xdef0);
        elements[3] = WGSL::half::fromBits(0x9abc);
        return WGSL::ConstantValue(WGSL::ConstantVector(std::move(elements)));
    }());
    ASSERT_TRUE(words);
    auto& wordElements = words->get<WGSL::ConstantVector>().elements;
    EXPECT_EQ(wordElements[0].get<unsigned>(), 0x12345678u);
    EXPECT_EQ(wordElements[1].get<unsigned>(), 0x9abcdef0u);

    // The target holds f16 elements, yet the message names i32, the type an abstract integer takes
    // before it is split.
    auto outOfRange = fold(vec2h, 5000000000LL);
    ASSERT_FALSE(outOfRange);
    EXPECT_EQ(std::string(outOfRange.error().utf8().data()), "value 5000000000 cannot be represented as 'i32'");
}
