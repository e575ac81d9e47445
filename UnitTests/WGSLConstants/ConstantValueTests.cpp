/*
 * Checks how WGSL constants print, copy, share storage and convert between types. Most tests build
 * a value with the support builders, run one operation on it and compare the printed text, which
 * covers the kind of the value as well as its number and lets NaN be compared. Copies are checked
 * down to their nested members and, for OptionalConstantValue, by box identity and reference
 * count. Deeply nested values are built on a thread with a small stack and inspected after it has
 * finished. The death tests match the text of the failing assertion, so rewording an asserted
 * expression or renaming its function means updating the pattern here.
 */
#include "ConstantTestSupport.h"

#include "CompilerTestSupport.h"

#include "WGSL/AST/ASTDeclarations.h"
#include "WGSL/AST/ASTExpressions.h"
#include "WGSL/ConstantConversion.h"
#include "WGSL/SourceSpan.h"
#include "orrin/text/PrintStream.h"
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

namespace WGSLConstantsTest {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The suffix follows the kind of the value, but Infinity and NaN carry none. H(0.1f) holds
// 1638/16384 = 0.0999755859375, and its text keeps the digits a float needs instead of stopping at
// 0.1.
TEST(ConstantValue, PrintsInWGSLSpelling)
{
    struct Case {
        ConstantValue value;
        const char* expected;
    };
    const Case cases[] = {
        { F(42), "42f" },
        { I(-3), "-3i" },
        { U(7), "7u" },
        { L(5), "5" },
        { D(42), "42" },
        { H(1.5f), "1.5h" },
        { H(0.1f), "0.099975586h" },
        { H(65504), "65504h" },
        { HBits(0x7c00), "Infinity" },
        { B(true), "true" },
        { B(false), "false" },
        { F(std::numeric_limits<float>::infinity()), "Infinity" },
        { F(std::numeric_limits<float>::quiet_NaN()), "NaN" },
        { Vec({ F(42), F(std::numeric_limits<float>::infinity()) }), "vec2(42f, Infinity)" },
        { Vec({ D(0), D(nan) }), "vec2(0, NaN)" },
        { Mat(2, 2, { F(1), F(2), F(3), F(4) }), "mat2x2(1f, 2f, 3f, 4f)" },
        { Arr({ I(1), I(2) }), "array(1i, 2i)" },
        { Arr({ }), "array()" },
        { ConstantVector(), "vec0()" },
        { ConstantStruct(), "struct {  }" },
        { ConstantValue(), "0f" },
    };
    for (auto& testCase : cases)
        EXPECT_EQ(text(testCase.value), testCase.expected);
}

TEST(ConstantValue, StandsInsideConcatenatedText)
{
    EXPECT_EQ(text(Orrin::makeString("addition of (", Vec({ F(1.5f), I(3) }), ") and (", U(7), ") overflows")), "addition of (vec2(1.5f, 3i)) and (7u) overflows");
    // The print stream is a second route to the text, besides makeString and toString(), and has
    // to give the same spelling.
    Orrin::StringPrintStream out;
    out.print(H(0.1f));
    EXPECT_EQ(text(out.toString()), "0.099975586h");
}

TEST(ConstantValue, StructPrintsEveryMember)
{
    ConstantStruct structure;
    // One member keeps the expected text independent of the order in which the map is walked.
    structure.fields.add(Orrin::String::fromLatin1("a"), I(1));
    ConstantValue value(structure);
    EXPECT_EQ(text(value), "struct { a: 1i }");
    ConstantValue copy = value;
    // Writing through the copy must not reach the original, so the structure's fields cannot be
    // shared between the two.
    copy.get<ConstantStruct>().fields.set(Orrin::String::fromLatin1("a"), I(2));
    EXPECT_EQ(text(value), "struct { a: 1i }");
    ConstantValue moved = std::move(copy);
    EXPECT_EQ(text(moved), "struct { a: 2i }");
}

// Keys in the order a walk over the map meets them.
std::vector<std::string> keysInOrder(const ConstantStruct::Fields& fields)
{
    std::vector<std::string> keys;
    for (auto& entry : fields)
        keys.push_back(text(entry.key));
    return keys;
}

// Structures and arrays alternate 250 levels deep, as aliases and nested structures make them; each structure
// also holds a scalar. A copy and a destruction that took a frame per level would overflow this 256 KB thread
// under the sanitizers.
TEST(ConstantValue, DeepValuesCopyAndDestroyWithoutAFramePerLevel)
{
    constexpr unsigned levels = 250;
    std::optional<ConstantValue> copied;
    std::optional<ConstantValue> assigned;
    CompilerTest::runOnStack(256 * 1024, [&] {
        ConstantValue value = I(7);
        for (unsigned level = 0; level < levels; ++level) {
            // Level 0 is an array around 7i and level 249, being odd, is the outermost structure.
            // Arr copies its elements out of the initializer list, so the even levels also copy
            // everything built so far.
            if (level % 2) {
                ConstantStruct structure;
                structure.fields.add(Orrin::String::fromLatin1("inner"), std::move(value));
                structure.fields.add(Orrin::String::fromLatin1("n"), U(level));
                value = std::move(structure);
            } else
                value = Arr({ std::move(value) });
        }
        copied = value;
        // The first assignment replaces a scalar. The second replaces a value already 250 levels
        // deep, so it has to drop one deep value while taking in another.
        ConstantValue target = U(1);
        target = value;
        target = *copied;
        assigned = std::move(target);
        // The original and the temporaries go with this thread's frames.
    });
    // Both results live in this test's frame, outside the small stack, so they can be read after
    // the values on that thread are gone.
    ASSERT_TRUE(copied && assigned);

    for (auto* result : { &*copied, &*assigned }) {
        const ConstantValue* walk = result;
        // Goes from 249 down to 0, outermost level first; the test reads level before the
        // decrement, so the body never sees a wrapped value.
        for (unsigned level = levels; level--;) {
            if (level % 2) {
                auto& fields = walk->get<ConstantStruct>().fields;
                ASSERT_EQ(fields.size(), 2u);
                // The scalar stored beside the nested value names its level, which shows that no
                // structure was swapped, skipped or repeated.
                EXPECT_EQ(text(fields.get(Orrin::String::fromLatin1("n"))), std::to_string(level) + "u");
                // The walk needs the address of the value inside the map to go on from, hence
                // find() and its iterator.
                auto inner = fields.find(Orrin::String::fromLatin1("inner"));
                ASSERT_TRUE(inner != fields.end());
                walk = &inner->value;
            } else {
                auto& elements = walk->get<ConstantArray>().elements;
                ASSERT_EQ(elements.size(), 1u);
                walk = &elements[0];
            }
        }
        EXPECT_EQ(text(*walk), "7i");
    }
    // Destroying one deep result must leave the other whole; the outermost structure was built at
    // level 249.
    copied.reset();
    EXPECT_EQ(text(assigned->get<ConstantStruct>().fields.get(Orrin::String::fromLatin1("n"))), "249u");
}

// A copy's fields sit in the slots the map's own copy gives them, so walks over the copy meet them in its order.
TEST(ConstantValue, CopiedStructuresKeepTheMapsOrder)
{
    ConstantStruct structure;
    for (unsigned index = 0; index < 40; ++index) {
        // 7919 shares no factor with 1000, so the 40 keys are distinct and come in scattered
        // order: m0, m919, m838 and so on. Every third value is an array, so scalars and nested
        // values are mixed.
        auto key = Orrin::String::fromLatin1(("m" + std::to_string(index * 7919 % 1000)).c_str());
        structure.fields.add(key, index % 3 ? ConstantValue(I(index)) : ConstantValue(Arr({ I(index) })));
    }
    // Removals leave deleted slots, which neither copy keeps.
    structure.fields.remove(Orrin::String::fromLatin1("m0"));
    structure.fields.remove(Orrin::String::fromLatin1("m919"));
    ConstantStruct copy(structure);
    // The map's own copy constructor sets the standard that both the copied and the assigned
    // structure are held to.
    ConstantStruct::Fields mapCopy(structure.fields);
    EXPECT_EQ(keysInOrder(copy.fields), keysInOrder(mapCopy));
    // The slot of a key depends on the table size as well as on its hash, so the capacities have
    // to agree too.
    EXPECT_EQ(copy.fields.capacity(), mapCopy.capacity());
    ConstantStruct assigned;
    assigned = structure;
    EXPECT_EQ(keysInOrder(assigned.fields), keysInOrder(mapCopy));
    EXPECT_EQ(text(ConstantValue(copy)), text(ConstantValue(structure)));
}

TEST(ConstantValue, ElementAccess)
{
    ConstantValue square = Mat(2, 2, { F(1), F(2), F(3), F(4) });
    EXPECT_EQ(square.upperBound(), 2u);
    EXPECT_EQ(text(square[1]), "vec2(3f, 4f)");
    // Three columns of two rows tell the two dimensions apart: the bound is the column count, 3,
    // and column 2 starts at element 2 * 2 = 4, giving 4f and 5f.
    ConstantValue wide = Mat(3, 2, { F(0), F(1), F(2), F(3), F(4), F(5) });
    EXPECT_EQ(wide.upperBound(), 3u);
    EXPECT_EQ(text(wide[2]), "vec2(4f, 5f)");
    EXPECT_EQ(Vec({ I(1), I(2), I(3) }).upperBound(), 3u);
    EXPECT_EQ(text(Arr({ I(1), I(2) })[1]), "2i");
    EXPECT_EQ(I(-1).integerValue(), -1);
    // The result is wider than 32 bits, so the largest u32 stays positive instead of turning into
    // -1.
    EXPECT_EQ(U(4294967295u).integerValue(), 4294967295);
    EXPECT_EQ(L(-5).integerValue(), -5);
    // A vector made from a size alone is filled with default constants, and a default constant is
    // 0f.
    EXPECT_EQ(ConstantVector(3).upperBound(), 3u);
    EXPECT_EQ(text(ConstantValue(ConstantVector(2))), "vec2(0f, 0f)");
}

TEST(ConstantValue, MemoryFootprint)
{
    EXPECT_EQ(I(3).extraMemoryFootprint(), 0u);
    EXPECT_EQ(Vec({ I(1), I(2) }).extraMemoryFootprint(), 2 * sizeof(ConstantValue));
    // Nested storage is added up: one element in the outer array plus two in the vector make
    // three. The value asked is not counted itself, which is why a scalar reports 0.
    EXPECT_EQ(Arr({ Vec({ I(1), I(2) }) }).extraMemoryFootprint(), 3 * sizeof(ConstantValue));
    EXPECT_EQ(Arr({ }).extraMemoryFootprint(), 0u);
}

// GoogleTest runs suites whose names end in DeathTest ahead of the others, so these run before the
// suites here that start threads. The line number in each pattern is left open, but file, function
// and condition are fixed.
TEST(ConstantValueDeathTest, MisuseStopsTheProcess)
{
    EXPECT_DEATH(Vec({ I(1), I(2), I(3), I(4) })[4], "WGSL/ConstantValue\\.cpp:[0-9]+: .*::operator\\[\\]\\(.*: index < elements\\.size\\(\\)");
    EXPECT_DEATH(B(true).upperBound(), "WGSL/ConstantValue\\.cpp:[0-9]+: .*::upperBound\\(.*: NOT REACHED");
    EXPECT_DEATH(D(1).integerValue(), "WGSL/ConstantValue\\.cpp:[0-9]+: .*::integerValue\\(.*: NOT REACHED");
    // Two by two needs four elements and gets one.
    EXPECT_DEATH(ConstantMatrix(2, 2, elements({ F(1) })), "WGSL/ConstantValue\\.cpp:[0-9]+: .*::ConstantMatrix\\(.*: static_cast<uint64_t>\\(columns\\) \\* rows == this->elements\\.size\\(\\)");
    EXPECT_DEATH(OptionalConstantValue().mutableValue(), "WGSL/ConstantValue\\.cpp:[0-9]+: .*::mutableValue\\(.*: m_box");
    EXPECT_DEATH(*OptionalConstantValue(), "WGSL/ConstantValue\\.cpp:[0-9]+: .*::operator\\*\\(.*: m_box");
}

TEST(OptionalConstantValue, SharesAndCopiesOnWrite)
{
    const Type* f32 = TypeStore::sharedBuiltinTypes().f32Type();
    OptionalConstantValue first = ConstantValue(I(3));
    first.setConvertedType(f32);
    OptionalConstantValue second = first;
    EXPECT_EQ(first.box(), second.box());
    EXPECT_EQ(first.referenceCount(), 2u);

    // Asking for a mutable value while the box is shared moves first to a box of its own, so
    // second keeps 3i. The type recorded for the old value is not carried over to the new one.
    first.mutableValue() = I(4);
    EXPECT_NE(first.box(), second.box());
    EXPECT_EQ(first.convertedType(), nullptr);
    EXPECT_EQ(second.convertedType(), f32);
    EXPECT_EQ(text(*first), "4i");
    EXPECT_EQ(text(*second), "3i");
    // With first gone to another box, second is the sole holder, which the in-place reuse below
    // depends on.
    EXPECT_EQ(second.referenceCount(), 1u);

    // An unshared box is reused in place and forgets its conversion.
    second.setConvertedType(f32);
    auto* box = second.box();
    second = I(9);
    EXPECT_EQ(second.box(), box);
    EXPECT_EQ(second.convertedType(), nullptr);

    // A shared box is left to its other holders.
    OptionalConstantValue third = second;
    third = I(10);
    EXPECT_NE(third.box(), second.box());
    EXPECT_EQ(text(*second), "9i");

    std::optional<ConstantValue> present = second;
    ASSERT_TRUE(present);
    EXPECT_EQ(text(*present), "9i");
    // Assigning nullopt empties the holder, and an empty holder converts to an empty
    // std::optional.
    second = std::nullopt;
    EXPECT_FALSE(second.hasValue());
    std::optional<ConstantValue> absent = second;
    EXPECT_FALSE(absent);
}

// Eight threads make two copies in each of 20000 rounds, 320000 increments matched by as many
// decrements. A count that was not atomic would be likely to lose some and end at a number other
// than 1.
TEST(OptionalConstantValue, CountsSharingAcrossThreads)
{
    OptionalConstantValue shared = Vec({ I(1), I(2) });
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 8; ++t) {
        // The threads capture shared by reference and merely copy from it. They must be joined
        // before the count is read and before shared goes out of scope.
        threads.emplace_back([&shared] {
            for (unsigned i = 0; i < 20000; ++i) {
                OptionalConstantValue copy = shared;
                OptionalConstantValue another = copy;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(shared.referenceCount(), 1u);
    EXPECT_EQ(text(*shared), "vec2(1i, 2i)");
}

// --- conversions

struct ImplicitCase {
    const char* type;
    ConstantValue value;
    // What convertValueImpl has to return for this row.
    bool representable;
    const char* converted; // the value afterwards, or what the caller's message shows
};

TEST(ConstantConversion, ImplicitConversion)
{
    // The rows sit on the edges of each range: 2147483647 fits i32 and 2147483648 does not. A
    // concrete value of another type is refused even when its number fits, as U(1) is for i32. For
    // f16 the range is tested before rounding, so 65504.5 fails although it would round to 65504.
    // Infinity and NaN are refused even when the value already has the target type.
    const ImplicitCase cases[] = {
        { "i32", L(2147483647), true, "2147483647i" },
        { "i32", L(2147483648), false, "2147483648" },
        { "i32", L(4294967296), false, "4294967296" },
        { "i32", U(1), false, "1u" },
        { "u32", L(-1), false, "-1" },
        { "u32", L(4294967295), true, "4294967295u" },
        { "u32", L(4294967296), false, "4294967296" },
        { "f32", D(infinity), false, "Infinity" },
        { "f32", D(1e39), false, "1e+39" },
        { "f32", D(3.4028234663852886e38), true, "3.4028235e+38f" },
        { "f32", L(9223372036854775807), true, "9223372000000000000f" },
        { "f32", F(std::numeric_limits<float>::quiet_NaN()), false, "NaN" },
        { "AbstractFloat", D(nan), false, "NaN" },
        { "AbstractFloat", D(infinity), false, "Infinity" },
        { "AbstractFloat", L(5), true, "5" },
        { "f16", L(65504), true, "65504h" },
        { "f16", L(65505), false, "65505" },
        { "f16", D(65504.0), true, "65504h" },
        { "f16", D(65504.5), false, "65504.5" },
        { "f16", D(0.1), true, "0.099975586h" },
        { "f16", HBits(0x7c00), false, "Infinity" },
        { "vec2<AbstractFloat>", Vec({ D(42), D(infinity) }), false, "vec2(42, Infinity)" },
        { "vec2<i32>", Vec({ L(1), L(-2) }), true, "vec2(1i, -2i)" },
        { "mat2x2<f32>", Mat(2, 2, { D(1), D(2), D(3), L(4) }), true, "mat2x2(1f, 2f, 3f, 4f)" },
    };
    for (auto& testCase : cases) {
        SCOPED_TRACE(testCase.type);
        // The conversion writes its result into its argument, so it works on a copy and the table
        // entry stays as it was.
        ConstantValue value = testCase.value;
        EXPECT_EQ(convertValueImpl(SourceSpan(), typeNamed(testCase.type), value), testCase.representable);
        // After a refusal the text of the untouched entry is compared, and what the working copy
        // then holds is left unchecked.
        if (testCase.representable)
            EXPECT_EQ(text(value), testCase.converted);
        else
            EXPECT_EQ(text(testCase.value), testCase.converted);
    }
}

TEST(ConstantConversion, BuiltinResultStructureMembersFindTheirTypesByName)
{
    auto& store = TypeStore::sharedBuiltinTypes();
    const Type* result = store.frexpResultType(store.f32Type(), store.i32Type());
    ConstantStruct frexp;
    // The members are added with exp first, yet 4 has to become an i32 and 0.5 an f32, so neither
    // position nor value can decide the type.
    frexp.fields.add(Orrin::String::fromLatin1("exp"), L(4));
    frexp.fields.add(Orrin::String::fromLatin1("fract"), D(0.5));
    ConstantValue value(std::move(frexp));
    ASSERT_TRUE(convertValueImpl(result, value));
    auto& fields = value.get<ConstantStruct>().fields;
    EXPECT_EQ(text(fields.get(Orrin::String::fromLatin1("fract"))), "0.5f");
    EXPECT_EQ(text(fields.get(Orrin::String::fromLatin1("exp"))), "4i");

    // One member out of range is enough to refuse the whole structure: 1e300 exceeds f32 although
    // the exponent 1 fits.
    ConstantStruct tooLarge;
    tooLarge.fields.add(Orrin::String::fromLatin1("fract"), D(1e300));
    tooLarge.fields.add(Orrin::String::fromLatin1("exp"), L(1));
    ConstantValue refused(std::move(tooLarge));
    EXPECT_FALSE(convertValueImpl(result, refused));
}

// A user structure {a: i32, b: bool}: its zero value, the conversion of its members by name, and
// the missing member that the type checker never lets through.
TEST(ConstantConversion, UserStructures)
{
    TypeStore store;
    const Type* i32 = store.i32Type();
    const Type* boolType = store.boolType();
    AST::IdentifierExpression typeA(SourceSpan(), AST::Identifier::make(Orrin::String::fromLatin1("i32")));
    AST::IdentifierExpression typeB(SourceSpan(), AST::Identifier::make(Orrin::String::fromLatin1("bool")));
    AST::StructureMember a(SourceSpan(), AST::Identifier::make(Orrin::String::fromLatin1("a")), typeA, { });
    AST::StructureMember b(SourceSpan(), AST::Identifier::make(Orrin::String::fromLatin1("b")), typeB, { });
    AST::ReferenceWrapperVector<AST::StructureMember> members;
    // The member nodes are declared ahead of this list and of the structure that takes it over, so
    // they outlive both.
    members.append(a);
    members.append(b);
    AST::Structure structure(SourceSpan(), AST::Identifier::make(Orrin::String::fromLatin1("S")), std::move(members));
    Orrin::HashMap<Orrin::String, const Type*> fields;
    fields.set(Orrin::String::fromLatin1("a"), i32);
    fields.set(Orrin::String::fromLatin1("b"), boolType);
    const Type* structType = store.structType(structure, std::move(fields));

    auto zero = zeroValue(structType);
    auto& zeroFields = zero.get<ConstantStruct>().fields;
    EXPECT_EQ(zeroFields.size(), 2u);
    EXPECT_EQ(text(zeroFields.get(Orrin::String::fromLatin1("a"))), "0i");
    EXPECT_EQ(text(zeroFields.get(Orrin::String::fromLatin1("b"))), "false");

    ConstantStruct abstract;
    // Added in the reverse of the declared order, so pairing members with types by position would
    // hand the bool to i32.
    abstract.fields.add(Orrin::String::fromLatin1("b"), B(true));
    abstract.fields.add(Orrin::String::fromLatin1("a"), L(-7));
    ConstantValue value(abstract);
    ASSERT_TRUE(convertValueImpl(structType, value));
    EXPECT_EQ(text(value.get<ConstantStruct>().fields.get(Orrin::String::fromLatin1("a"))), "-7i");

    // Converting value left this structure alone, because value was made from a copy. Now a holds
    // 2 to the power 32, too wide for i32, and the conversion must fail even though b is fine.
    abstract.fields.set(Orrin::String::fromLatin1("a"), L(4294967296));
    ConstantValue tooWide(abstract);
    EXPECT_FALSE(convertValueImpl(structType, tooWide));

    ConstantStruct missing;
    missing.fields.add(Orrin::String::fromLatin1("a"), L(1));
    ConstantValue incomplete(std::move(missing));
    EXPECT_DEATH(convertValueImpl(structType, incomplete), "WGSL/ConstantConversion\\.cpp:[0-9]+: .*::convertValueStep\\(.*: it != fields\\.end\\(\\)");
}

TEST(ConstantConversion, ExplicitConversionSaturates)
{
    // Floats saturate at the largest float the target can hold, not at the target's own maximum:
    // 2147483520 is 2^31 - 128, the last float below 2^31. The lower bound -2^31 is itself a float
    // and is reached exactly.
    EXPECT_EQ(text(convertValue<int, StaticCast>(F(3e9f))), "2147483520i");
    EXPECT_EQ(text(convertValue<int, StaticCast>(F(-3e9f))), "-2147483648i");
    EXPECT_EQ(text(convertValue<unsigned, StaticCast>(F(1e10f))), "4294967040u");
    EXPECT_EQ(text(convertValue<long long, StaticCast>(F(1e19f))), "9223371487098961920");
    EXPECT_EQ(text(convertValue<long long, StaticCast>(F(-1e19f))), "-9223372036854775808");
    EXPECT_EQ(text(convertValue<unsigned, StaticCast>(F(-1.5f))), "0u");
    EXPECT_EQ(text(convertValue<unsigned, StaticCast>(HBits(0xfc00))), "0u");
    // A half infinity is clamped to the largest finite half, 65504, before it becomes an integer.
    EXPECT_EQ(text(convertValue<int, StaticCast>(HBits(0x7c00))), "65504i");
    EXPECT_EQ(text(convertValue<int, StaticCast>(F(-2.9f))), "-2i");
    // Between integer types the value wraps modulo 2^32 instead of saturating, so 4294967297
    // becomes 1.
    EXPECT_EQ(text(convertValue<unsigned, StaticCast>(I(-1))), "4294967295u");
    EXPECT_EQ(text(convertValue<int, StaticCast>(U(4294967295u))), "-1i");
    EXPECT_EQ(text(convertValue<int, StaticCast>(L(4294967297))), "1i");
    EXPECT_EQ(text(convertValue<float, StaticCast>(B(true))), "1f");
    // Narrowing to a floating-point type does not saturate: a double beyond the float range
    // becomes Infinity.
    EXPECT_EQ(text(convertValue<float, StaticCast>(D(1e300))), "Infinity");
    // This is 1 + 2^-11, halfway between the halves 1 and 1 + 2^-10, and the tie goes to the even
    // neighbour, 1.
    EXPECT_EQ(text(convertValue<half, StaticCast>(D(1.00048828125))), "1h");
    // The bool result is a comparison with zero: negative zero equals zero, while NaN compares
    // unequal to it and so gives true.
    EXPECT_EQ(text(convertValue<bool, StaticCast>(D(-0.0))), "false");
    EXPECT_EQ(text(convertValue<bool, StaticCast>(D(nan))), "true");
    // Out-of-range doubles saturate rather than reach undefined behaviour.
    EXPECT_EQ(text(convertValue<int, StaticCast>(D(1e300))), "2147483647i");
    EXPECT_EQ(text(convertValue<StaticCast>(typeNamed("u32"), D(7.9))), "7u");
}

TEST(ConstantConversion, ZeroValuesAndInfinity)
{
    TypeStore store;
    const Type* vec2f = store.vectorType(2, store.f32Type());
    EXPECT_EQ(text(zeroValue(store.arrayType(vec2f, 3u))), "array(vec2(0f, 0f), vec2(0f, 0f), vec2(0f, 0f))");
    EXPECT_EQ(text(zeroValue(store.arrayType(vec2f, 0u))), "array()");
    EXPECT_EQ(text(zeroValue(typeNamed("mat2x3<f16>"))), "mat2x3(0h, 0h, 0h, 0h, 0h, 0h)");
    EXPECT_EQ(text(zeroValue(typeNamed("AbstractInt"))), "0");
    EXPECT_EQ(text(zeroValue(typeNamed("bool"))), "false");
    // An array type whose size is std::monostate has no element count to fill, so asking for its
    // zero stops the process.
    EXPECT_DEATH(zeroValue(store.arrayType(vec2f, std::monostate { })), "WGSL/ConstantConversion\\.cpp:[0-9]+: .*::PendingZero\\(.*: array->isCreationFixed\\(\\)");
    EXPECT_DEATH(zeroValue(store.voidType()), "WGSL/ConstantConversion\\.cpp:[0-9]+: .*::primitiveZero\\(.*: NOT REACHED");

    // Aliases nest arrays hundreds of levels deep; the zero is built without a frame per level (here on a
    // thread whose stack a frame per level would overflow under the sanitizers), with every repeated
    // element a value of its own.
    constexpr unsigned levels = 250;
    const Type* type = store.i32Type();
    // Levels 7, 107 and 207 hold two elements and the others one, so the zero has just 2 * 2 * 2 =
    // 8 leaves despite its depth.
    for (unsigned level = 0; level < levels; ++level)
        type = store.arrayType(type, level % 100 == 7 ? 2u : 1u);
    std::optional<ConstantValue> zero;
    CompilerTest::runOnStack(256 * 1024, [&] { zero = zeroValue(type); });
    ASSERT_TRUE(zero);
    const ConstantValue* walk = &*zero;
    unsigned depth = 0;
    while (auto* array = walk->getIf<ConstantArray>()) {
        // The type was built from the inside out, so the walk meets level 249 at depth 0 and level
        // 0 at depth 249.
        unsigned level = levels - 1 - depth;
        ASSERT_EQ(array->elements.size(), level % 100 == 7 ? 2u : 1u) << level;
        // At level 0 the elements are i32 scalars and not arrays, so the siblings are compared
        // from level 1 upwards.
        if (level && array->elements.size() == 2) {
            EXPECT_EQ(array->elements[0].get<ConstantArray>().elements.size(), array->elements[1].get<ConstantArray>().elements.size());
        }
        // Taking the last element follows the second one wherever there are two, which shows that
        // repeated elements are filled in all the way down.
        walk = &array->elements[array->elements.size() - 1];
        ++depth;
    }
    EXPECT_EQ(depth, levels);
    EXPECT_EQ(text(*walk), "0i");

    // Vectors are searched element by element and either sign counts, but NaN does not. Arrays are
    // not searched, so one holding an infinity reports false.
    EXPECT_TRUE(containsInfinity(Vec({ D(1), D(infinity) })));
    EXPECT_TRUE(containsInfinity(HBits(0xfc00)));
    EXPECT_FALSE(containsInfinity(D(nan)));
    EXPECT_FALSE(containsInfinity(I(1)));
    EXPECT_FALSE(containsInfinity(Arr({ D(infinity) })));
}

} // namespace
} // namespace WGSLConstantsTest
