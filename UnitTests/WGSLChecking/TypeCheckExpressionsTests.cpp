/*
 * Feeds short WGSL sources to the type checker and compares the outcome with what the language
 * should give. Most tests hold a static table and pass it to expectCheckCases: a row has a source,
 * the expected message and, for a failure, its line counted from one and column counted from zero.
 * An empty message means the source must be accepted. Other tests check a module with
 * checkedModule and read facts back from it, such as usage flags, inferred types and constant
 * values. The last one calls convertValue directly and sets the checker's short-circuit state by
 * hand.
 */
#include "TypeCheckTestSupport.h"

#include "WGSL/AST/AST.h"
#include "WGSL/ConstantValue.h"
#include "WGSL/TypeChecker.h"

using namespace TypeCheckTestSupport;

// Accepted rows use const_assert, so a row passes only if the operator both type checks and folds
// to the right value. Errors in unary expressions sit at the operator that starts them, and errors
// in binary ones at the operator between the operands: in `const c = 1i + 1u;` the `+` is at
// column 13, not the left operand at column 10.
TEST(TypeCheckExpressions, LiteralsAndOperators)
{
    // Some rows fix a choice of semantics. `-7 / 2` gives -3 because integer division truncates
    // toward zero, where flooring would give -4. `1 + 2u` works because the abstract 1 becomes
    // u32, while `1i + 1u` fails because neither concrete type converts to the other.
    static const CheckCase cases[] = {
        { "const_assert(1 + 2 == 3);", "" },
        { "const_assert(-(-2) == 2);", "" },
        { "const_assert(!false);", "" },
        { "const_assert(~0u == 4294967295u);", "" },
        { "const_assert(1 + 2u == 3u);", "" },
        { "const_assert(2.5f * 2 == 5.0f);", "" },
        { "const_assert(7 % 3 == 1);", "" },
        { "const_assert(-7 / 2 == -3);", "" },
        { "const_assert((1 << 3u) == 8);", "" },
        { "const_assert(true != false);", "" },
        { "const c = -1u;", "no matching overload for operator -(u32)", 1, 10 },
        { "const c = !1;", "no matching overload for operator !(<AbstractInt>)", 1, 10 },
        { "const c = ~1.5;", "no matching overload for operator ~(<AbstractFloat>)", 1, 10 },
        { "const c = 1i + 1u;", "no matching overload for operator +(i32, u32)", 1, 13 },
        { "struct S { x: i32 }\nconst c = S(1) + S(1);", "no matching overload for operator +(S, S)", 2, 15 },
        { "const c = 1 / 0;", "invalid division by zero", 1, 12 },
        // Concrete integers wrap; abstract integers and floats report their overflow.
        { "const_assert(2147483647i + 1i == -2147483647i - 1i);", "" },
        { "const c = 9223372036854775807 + 1;", "addition overflow", 1, 30 },
        { "const c = 3.4e38f * 10.0f;", "multiply overflow", 1, 18 },
    };
    expectCheckCases(cases, allFeatures());
}

// A left operand that decides the result silences constant failures on the right, but the right
// side is still resolved and typed. The silence must end with the operand: in `(false && (1 / 0 ==
// 0)) || (1 / 0 == 0)` the first division, at column 23, passes unreported and the second, at
// column 40, is the one named.
TEST(TypeCheckExpressions, ShortCircuit)
{
    // Rows with an error inside a skipped operand show which checks stay active: operator
    // overloads, name lookup, index bounds, the bitcast range check and the evaluation stage. With
    // `false && (o == 1)` and an override `o`, a const declaration is refused at `o`, while an
    // override declaration accepts the same expression.
    static const CheckCase cases[] = {
        // The skipped operand's constant failures are no errors, and the result is the left's value.
        { "const c = false && (1 / 0 == 0);\nconst_assert(!c);", "" },
        { "const c = true || (1 / 0 == 0);\nconst_assert(c);", "" },
        { "const c = true || (i32(5000000000) == 1);\nconst_assert(c);", "" },
        { "const c = false && (2147483647i + 1i == 0i);\nconst_assert(!c);", "" },
        { "const c = false && (false && (1 / 0 == 0));\nconst_assert(!c);", "" },
        // The same operand is evaluated when the left does not decide.
        { "const c = false || (1 / 0 == 0);", "invalid division by zero", 1, 22 },
        { "const c = true && (1 / 0 == 0);", "invalid division by zero", 1, 21 },
        // Restored after the skipped operand.
        { "const c = (false && (1 / 0 == 0)) || (1 / 0 == 0);", "invalid division by zero", 1, 40 },
        // Everything but constant failures is still reported in a skipped operand.
        { "const c = true || 1;", "no matching overload for operator ||(bool, <AbstractInt>)", 1, 15 },
        { "const c = false && 1.5;", "no matching overload for operator &&(bool, <AbstractFloat>)", 1, 16 },
        { "const c = false && y;", "unresolved identifier 'y'", 1, 19 },
        { "const a = array(1);\nconst c = false && (a[1] == 1);", "index 1 is out of bounds [0..0]", 2, 20 },
        { "const c = false && (bitcast<u32>(-1) == 1u);", "value -1 cannot be represented as 'u32'", 1, 20 },
        { "override o = 1;\nconst c = false && (o == 1);", "cannot use override value in constant expression", 2, 20 },
        // The result's stage is the left operand's, whatever the right's.
        { "override o = 1;\noverride c = false && (o == 1);\nconst_assert(true);", "" },
        { "override o = true;\nconst c = o && true;", "cannot use override value in constant expression", 2, 10 },
        { "const c = 1 && true;", "no matching overload for operator &&(<AbstractInt>, bool)", 1, 12 },
        // A skipped call is still typed.
        { "fn g() -> bool { return true; }\nfn f() {\nlet c = false && g();\n}", "" },
        { "fn g() -> i32 { return 1; }\nfn f() {\nlet c = false && g();\n}", "no matching overload for operator &&(bool, i32)", 3, 14 },
        { "fn f() {\nlet c = false && h();\n}", "unresolved call target 'h'", 2, 17 },
        { "fn f() {\nvar b = true;\nlet c = false && b;\n}", "" },
        { "const_assert(true && true);", "" },
        { "const_assert(!(true && false));", "" },
        { "const_assert(false || true);", "" },
    };
    expectCheckCases(cases, allFeatures());
}

// An integer divisor known to be zero is refused even when the dividend is only known later. One
// zero component is enough, so both `vec2(1, 0)` and `vec2(0, 1)` are refused, and a scalar zero
// under a vector counts too. Float divisors of 0.0 pass here because the dividend is an override,
// so nothing is folded.
TEST(TypeCheckExpressions, DivisionByConstantZero)
{
    // Compound assignments go through the same check and report at their operator: in `a /= 0;`
    // that is column 2. The `let x = 1;` row shows that a run-time dividend with a constant
    // initializer changes nothing, since only the divisor matters.
    static const CheckCase cases[] = {
        { "override x: i32 = 1;\noverride y = x / 0;", "invalid division by zero", 2, 15 },
        { "override x: i32 = 1;\noverride y = x % 0;", "invalid modulo by zero", 2, 15 },
        { "override x: u32 = 1;\noverride y = x / 0u;", "invalid division by zero", 2, 15 },
        { "fn f(x: i32) -> vec2<i32> {\nreturn vec2(x) / vec2(1, 0);\n}", "invalid division by zero", 2, 15 },
        { "fn f(x: i32) -> vec2<i32> {\nreturn vec2(x) % vec2(0, 1);\n}", "invalid modulo by zero", 2, 15 },
        { "fn f(x: u32) -> vec3<u32> {\nreturn vec3(x) / 0;\n}", "invalid division by zero", 2, 15 },
        { "fn f(x: i32) -> vec2<i32> {\nreturn x / vec2(1, 0);\n}", "invalid division by zero", 2, 9 },
        { "override x: i32 = 1;\noverride y = x / 2;", "" },
        { "fn f(x: i32) -> vec2<i32> {\nreturn vec2(x) / vec2(1, 2);\n}", "" },
        { "override x: f32 = 1;\noverride y = x / 0.0;", "" },
        { "override x: f32 = 1;\noverride y = x % 0.0;", "" },
        // A run-time divisor is never judged.
        { "override x: i32 = 1;\noverride y = 1 / x;", "" },
        { "fn f() -> i32 {\nvar a = 4;\na /= 0;\nreturn a;\n}", "invalid division by zero", 3, 2 },
        { "fn f() -> i32 {\nvar a = 4;\na %= 0;\nreturn a;\n}", "invalid modulo by zero", 3, 2 },
        { "fn f() -> i32 {\nlet x = 1;\nreturn x / 0;\n}", "invalid division by zero", 3, 9 },
    };
    expectCheckCases(cases, allFeatures());
}

// The flags record integer division and modulo only. They are set for scalars and vectors, for
// compound assignments, and even for `4 / 2`, which folds to a constant. Float operands leave both
// flags clear, including abstract ones such as `4.0 / 2.0`.
TEST(TypeCheckExpressions, DivisionUsageFlags)
{
    // Both flags are spelled out per row, so a case also fails when the checker sets the flag of
    // the other operator.
    struct FlagCase {
        const char* source;
        bool division;
        bool modulo;
    };
    static const FlagCase cases[] = {
        { "override x: i32 = 1;\noverride y = x / 2;", true, false },
        { "override x: u32 = 1;\noverride y = x % 2;", false, true },
        { "fn f(x: i32) -> vec2<i32> {\nreturn vec2(x) / vec2(1, 2);\n}", true, false },
        { "override x: f32 = 1;\noverride y = x / 2.0;", false, false },
        { "override x: f32 = 1;\noverride y = x % 2.0;", false, false },
        { "const y = 4 / 2;", true, false },
        { "const y = 4 % 3;", false, true },
        { "const y = 4.0 / 2.0;", false, false },
        { "const y = 4 + 2;", false, false },
        { "fn f(x: i32, y: i32) -> i32 { return x % y; }", false, true },
        { "fn f(x: u32, y: u32) -> u32 { return x / y; }", true, false },
        { "fn f(x: vec2<u32>, y: vec2<u32>) -> vec2<u32> { return x / y; }", true, false },
        { "fn f() -> i32 {\nvar a = 4;\na /= 2;\nreturn a;\n}", true, false },
        { "fn f() -> f32 {\nvar a = 4.0;\na %= 2.0;\nreturn a;\n}", false, false },
    };
    // Sources are checked one at a time into separate results, so a flag raised by one row cannot
    // carry over into the next.
    for (auto& testCase : cases) {
        // The rows share the same EXPECT lines, so the source in the trace is what tells which row
        // failed.
        SCOPED_TRACE(testCase.source);
        auto checked = checkedModule(testCase.source, allFeatures());
        // The result is dereferenced below; a row without one is passed over so that the rest of
        // the table still runs.
        if (!checked)
            continue;
        EXPECT_EQ(checked->module().usesDivision(), testCase.division);
        EXPECT_EQ(checked->module().usesModulo(), testCase.modulo);
    }
}

// Identifiers are judged by kind and by stage. A const declaration accepts only constants, an
// override declaration also accepts overrides, and neither accepts run-time values. `let x = 1;`
// counts as run-time although its initializer is constant, so `const c = x;` is refused.
TEST(TypeCheckExpressions, Identifiers)
{
    static const CheckCase cases[] = {
        { "const c = y;", "unresolved identifier 'y'", 1, 10 },
        { "struct S { x: i32 }\nconst c = S;", "cannot use type 'S' as value", 2, 10 },
        { "const c = vec2;", "cannot use type 'vec2' as value", 1, 10 },
        { "fn f() {}\nconst c = f;", "cannot use function 'f' as value", 2, 10 },
        { "override o = 1;\nconst c = o;", "cannot use override value in constant expression", 2, 10 },
        { "var<private> v = 1;\nconst c = v;", "cannot use runtime value in constant expression", 2, 10 },
        { "var<private> v = 1;\noverride c = v;", "cannot use runtime value in override expression", 2, 13 },
        { "fn f() {\nlet x = 1;\nconst c = x;\n}", "cannot use runtime value in constant expression", 3, 10 },
        { "const a = 1;\nconst b = a + 1;\nconst_assert(b == 2);", "" },
        { "override o = 1;\noverride p = o + 1;", "" },
        { "fn f() {\nloop {\nif true { continue; }\nlet x = 1;\ncontinuing {\nlet y = x;\nbreak if true;\n}\n}\n}",
            "the 'continuing' clause cannot use 'x', which is declared after a 'continue' statement in the loop body", 6, 8 },
        { "fn f() {\nloop {\nlet x = 1;\nif true { continue; }\ncontinuing {\nlet y = x;\nbreak if true;\n}\n}\n}", "" },
    };
    expectCheckCases(cases, allFeatures());
}

// A name in type position must resolve to a type, and the error sits at that name, column 16 in
// `var<private> v: T;`. A value or function of that name gets its own message instead of being
// called unresolved.
TEST(TypeCheckExpressions, NamesInTypePosition)
{
    static const CheckCase cases[] = {
        { "var<private> v: T;", "unresolved type 'T'", 1, 16 },
        { "const s = 1;\nvar<private> v: s;", "cannot use value 's' as type", 2, 16 },
        { "fn f() {}\nvar<private> v: f;", "cannot use function 'f' as type", 2, 16 },
        { "var<private> v: f16;", "f16 type used without f16 extension enabled", 1, 16 },
        { "var<private> v: vec3h;", "f16 type used without f16 extension enabled", 1, 16 },
        { "var<private> v: mat2x2h;", "f16 type used without f16 extension enabled", 1, 16 },
        { "enable f16;\nvar<private> v: f16;\nvar<private> w: vec3h;", "" },
        { "var<private> v: vec3i;\nvar<private> w: mat2x3f;", "" },
        { "alias A = i32;\nvar<private> v: A;", "" },
    };
    // The f16 rows are refused although allFeatures() is passed: the source itself has to say
    // `enable f16;`. This covers the shorthands `vec3h` and `mat2x2h` as well as `f16`.
    expectCheckCases(cases, allFeatures());
}

// Whether `&` is allowed depends on what the operand refers to. Struct members and array elements
// have addresses, also when reached through a pointer as in `&p.x`, but vector components do not,
// whether written `v.x` or `v[1]`. A `let` names a value rather than memory, so it is refused too.
TEST(TypeCheckExpressions, AddressOfAndDereference)
{
    // In `const c = &v;` the error is at column 11, the operand, and not at the `&` in column 10:
    // the stage of `v` is what fails.
    static const CheckCase cases[] = {
        { "fn f() {\nvar v: vec2f;\nlet p = &v.x;\n}", "cannot take the address of a vector component", 3, 8 },
        { "fn f() {\nvar v: vec2f;\nlet p = &v[1];\n}", "cannot take the address of a vector component", 3, 8 },
        { "@group(0) @binding(0) var t: texture_2d<f32>;\nfn f() { let p = &t; }", "cannot take the address of expression in handle address space", 2, 17 },
        { "fn f() {\nlet x = 1;\nlet p = &x;\n}", "cannot take address of expression", 3, 8 },
        { "fn f() {\nlet p = 1i;\nlet q = *p;\n}", "cannot dereference expression of type 'i32'", 3, 8 },
        { "var<private> v: i32;\nconst c = &v;", "cannot use runtime value in constant expression", 2, 11 },
        { "fn f() {\nvar v: i32;\nlet p = &v;\nlet q: i32 = *p;\n}", "" },
        { "struct S { x: i32 }\nfn f() {\nvar s: S;\nlet p = &s;\nlet q = &p.x;\n}", "" },
        { "fn f() {\nvar a: array<i32, 2>;\nlet p = &a[1];\n}", "" },
    };
    expectCheckCases(cases, allFeatures());
}

// Attribute values are checked as i32 or u32 constants; an abstract value takes i32 and must fit it.
TEST(TypeCheckExpressions, CheckedAttributeValues)
{
    // The largest i32 is 2147483647, so 2147483648 is refused although it would fit u32; an
    // abstract value is not retried as unsigned. The accepted rows show that explicit `0u` and
    // `0i` both work and that constant expressions such as `g + 1` are folded first.
    static const CheckCase cases[] = {
        { "@group(4294967296) @binding(0) var t: texture_2d<f32>;", "value 4294967296 cannot be represented as 'i32'", 1, 7 },
        { "@group(0) @binding(2147483648) var t: texture_2d<f32>;", "value 2147483648 cannot be represented as 'i32'", 1, 19 },
        { "@group(0u) @binding(0i) var t: texture_2d<f32>;", "" },
        { "const g = 1;\n@group(g) @binding(g + 1) var t: texture_2d<f32>;", "" },
        { "override g = 1;\n@group(g) @binding(0) var t: texture_2d<f32>;", "cannot use override value in constant expression", 2, 7 },
    };
    expectCheckCases(cases, allFeatures());
}

// A value that does not fit its declared type is reported at the start of the declaration, column
// 0, whereas a return value is reported at the expression itself, column 23 in the first row.
TEST(TypeCheckExpressions, ConstantConversion)
{
    // Between 2048 and 4096, f16 values are 2 apart. So 2049 ties between 2048 and 2050 and goes
    // to 2048, while 2051 ties between 2050 and 2052 and goes to 2052. The largest finite f16 is
    // 65504, and 65505 is refused rather than rounded down to it. In the row with `x + 1`, x must
    // still be abstract after its use as u32: a u32 sum would wrap to 0 instead of giving
    // 4294967296.
    static const CheckCase cases[] = {
        { "fn f() -> i32 { return 500000000000; }", "value 500000000000 cannot be represented as 'i32'", 1, 23 },
        { "const c: u32 = -1;\n", "value -1 cannot be represented as 'u32'", 1, 0 },
        { "const c: i32 = 4294967295;", "value 4294967295 cannot be represented as 'i32'", 1, 0 },
        { "const c: vec2<i32> = vec2(1, 5000000000);", "value vec2(1i, 5000000000) cannot be represented as 'vec2<i32>'", 1, 0 },
        // Nested values convert depth first in order: what precedes the value that does not fit is converted.
        { "const c: array<array<i32, 2>, 3> = array(array(1, 2), array(3, 5000000000), array(6, 7));",
            "value array(array(1i, 2i), array(3i, 5000000000), array(6, 7)) cannot be represented as 'array<array<i32, 2>, 3>'", 1, 0 },
        // A shared constant must not be changed by the conversion of one of its uses.
        { "enable f16;\nconst c: f16 = 65504;\nconst_assert(c == 65504h);", "" },
        // Conversion to f16 rounds once, to nearest with ties to even.
        { "enable f16;\nconst c: f16 = 2049;\nconst d: f16 = 2051;\nconst_assert(c == 2048h && d == 2052h);", "" },
        { "enable f16;\nconst e: f16 = 0.1;\nconst_assert(e == 0.0999755859375h);", "" },
        { "enable f16;\nconst c: f16 = 65505;", "value 65505 cannot be represented as 'f16'", 2, 0 },
        { "enable f16;\nconst c: f16 = 1e5;", "value 100000 cannot be represented as 'f16'", 2, 0 },
        { "const c: f32 = 1e39;", "value 1e+39 cannot be represented as 'f32'", 1, 0 },
        { "const c: f32 = 3.4028234663852886e38;\nconst_assert(c > 3.4e38f);", "" },
        { "const x = 1;\nconst a: u32 = x;\nconst b: i32 = x;\nconst_assert(a == 1u && b == 1i && x == 1);", "" },
        { "const x = 4294967295;\nconst a: u32 = x;\nconst b = x + 1;\nconst_assert(b == 4294967296);", "" },
        { "const x = vec2(1, 2);\nconst a: vec2<u32> = x;\nconst b: vec2<f32> = x;\nconst_assert(b.y == 2.0f && a.x == 1u);", "" },
    };
    expectCheckCases(cases, allFeatures());
}

// The const declaration keeps its own value when its uses are converted.
TEST(TypeCheckExpressions, ConversionCopiesSharedBox)
{
    // One abstract constant is used at two different concrete types, so a conversion done in place
    // would show up in x or in the other use.
    auto checked = checkedModule("const x = 7;\nconst a: u32 = x;\nconst b: f32 = x;\n", allFeatures());
    if (!checked)
        return;
    auto& module = checked->module();
    auto* x = findVariable(module, "x");
    auto* a = findVariable(module, "a");
    auto* b = findVariable(module, "b");
    // The pointers are dereferenced right below, so a failed lookup has to end the test here.
    ASSERT_TRUE(x && a && b);
    auto& xValue = x->maybeInitializer()->constantValue();
    auto& aValue = a->maybeInitializer()->constantValue();
    auto& bValue = b->maybeInitializer()->constantValue();
    ASSERT_TRUE(xValue && aValue && bValue);
    // An abstract integer is held as long long; finding unsigned or float here would mean that a
    // use had overwritten the declaration.
    EXPECT_TRUE(xValue->is<long long>());
    EXPECT_EQ(xValue->get<long long>(), 7);
    ASSERT_TRUE(aValue->is<unsigned>());
    EXPECT_EQ(aValue->get<unsigned>(), 7u);
    ASSERT_TRUE(bValue->is<float>());
    EXPECT_EQ(bValue->get<float>(), 7.0f);
    // Box identity is compared, not the number: all three values equal 7, and only separate boxes
    // show that the uses have storage of their own.
    EXPECT_NE(xValue.box(), aValue.box());
    EXPECT_NE(xValue.box(), bValue.box());
}

// Checks what the checker leaves on an initializer for later readers: its stage, its type and,
// only where it can be folded, its value.
TEST(TypeCheckExpressions, RecordedFacts)
{
    auto checked = checkedModule("override o: i32 = 1;\noverride p = o * 2;\nconst c = 3 * 2;\nconst d = true || false;\n", allFeatures());
    if (!checked)
        return;
    auto& module = checked->module();
    auto* p = findVariable(module, "p");
    auto* c = findVariable(module, "c");
    auto* d = findVariable(module, "d");
    ASSERT_TRUE(p && c && d);

    auto* pInitializer = p->maybeInitializer();
    EXPECT_EQ(pInitializer->evaluation(), WGSL::Evaluation::Override);
    // The default of `o` is 1, but an override can be replaced when the pipeline is created, so `o
    // * 2` must not be folded to 2.
    EXPECT_FALSE(pInitializer->constantValue());
    // The abstract literal 2 adopts the type of `o`, which makes the product i32.
    EXPECT_EQ(pInitializer->inferredType(), module.types().i32Type());

    auto* cInitializer = c->maybeInitializer();
    EXPECT_EQ(cInitializer->evaluation(), WGSL::Evaluation::Constant);
    ASSERT_TRUE(cInitializer->constantValue());
    EXPECT_EQ(cInitializer->constantValue()->integerValue(), 6);

    auto* dInitializer = d->maybeInitializer();
    EXPECT_EQ(dInitializer->inferredType(), module.types().boolType());
    // Skipping the right operand of `true || false` must not lose the result: the value is still
    // recorded, and it is the left operand's true.
    ASSERT_TRUE(dInitializer->constantValue());
    EXPECT_TRUE(dInitializer->constantValue()->get<bool>());
}

// Direct use of the conversion on boxes, without a module walk.
TEST(TypeCheckExpressions, ConvertValueOnBoxes)
{
    // The module is built from an empty source and never checked; it is there to supply the
    // checker and the type store.
    WGSL::ShaderModule module(Orrin::String(""_s), { });
    WGSL::TypeChecker checker(module);
    auto& types = module.types();
    // The third number is the offset, which the failure case below reads back as 3.
    WGSL::SourceSpan span { 1, 2, 3, 4 };

    WGSL::OptionalConstantValue declared(WGSL::ConstantValue(5LL));
    // Records which type the value already has, so that a conversion to that same type can be
    // recognized.
    declared.setConvertedType(types.abstractIntType());
    // Copying the optional shares the box, the situation of a const declaration and one of its
    // uses.
    WGSL::OptionalConstantValue use = declared;
    EXPECT_EQ(use.box(), declared.box());

    // Converting to the recorded type is free and keeps the box shared.
    EXPECT_FALSE(checker.convertValue(span, types.abstractIntType(), use).hasError());
    EXPECT_EQ(use.box(), declared.box());

    // A real change of type must give `use` a box of its own first, because `declared` still
    // refers to the old one. Afterwards `use` holds 5u recorded as u32, and `declared` still holds
    // the long long 5 recorded as abstract.
    EXPECT_FALSE(checker.convertValue(span, types.u32Type(), use).hasError());
    EXPECT_NE(use.box(), declared.box());
    EXPECT_EQ(use->get<unsigned>(), 5u);
    EXPECT_EQ(use.convertedType(), types.u32Type());
    EXPECT_EQ(declared->get<long long>(), 5);
    EXPECT_EQ(declared.convertedType(), types.abstractIntType());

    // The message shows the value as the failed conversion left it.
    Orrin::FixedVector<WGSL::ConstantValue> elements(2);
    // Order matters here: 1 fits i32 and is converted first, then 5000000000 fails. That is why
    // the message shows `1i` with a suffix next to a bare 5000000000.
    elements[0] = 1LL;
    elements[1] = 5000000000LL;
    WGSL::OptionalConstantValue vector(WGSL::ConstantValue(WGSL::ConstantVector(std::move(elements))));
    auto failure = checker.convertValue(span, types.vectorType(2, types.i32Type()), vector);
    // The error is read below, so the test cannot go on without one.
    ASSERT_TRUE(failure.hasError());
    EXPECT_EQ(std::string(failure.error().message().utf8().data()), "value vec2(1i, 5000000000) cannot be represented as 'vec2<i32>'");
    EXPECT_EQ(failure.error().span().offset, 3u);

    // While short-circuiting the constant is dropped instead.
    WGSL::OptionalConstantValue large(WGSL::ConstantValue(5000000000LL));
    // Puts the checker in the state of a skipped operand. The same 5000000000 to i32 that failed
    // inside the vector now reports no error, and the value ends up empty, so nothing later can
    // mistake it for a valid i32.
    checker.m_shortCircuiting = true;
    EXPECT_FALSE(checker.convertValue(span, types.i32Type(), large).hasError());
    EXPECT_FALSE(large);
    // Reset before the last case; otherwise its success could come from the silenced state and not
    // from the handling of an empty value.
    checker.m_shortCircuiting = false;

    // An expression without a constant, such as an override, has nothing to convert: the call
    // succeeds and must not make up a value.
    WGSL::OptionalConstantValue empty;
    EXPECT_FALSE(checker.convertValue(span, types.i32Type(), empty).hasError());
    EXPECT_FALSE(empty);
}
