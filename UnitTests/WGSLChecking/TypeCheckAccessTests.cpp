/*
 * Checks how the WGSL type checker handles swizzles, structure members and indexing, both in the
 * errors it reports and in the types and constants it records on the tree. The table tests run
 * small sources through the checker and compare the first error with its one-based line and
 * zero-based column; an empty message means the source must pass. Two further tests check a
 * source, then walk the module to compare inferred types, evaluation stages and folded values. The
 * last test skips the checker: it builds chains of access nodes by hand and asks
 * hasDuplicateSwizzleComponents about them directly.
 */
#include "TypeCheckTestSupport.h"

#include "WGSL/AST/AST.h"
#include "WGSL/ConstantValue.h"
#include "WGSL/TypeChecker.h"

#include <cstring>
#include <vector>

using namespace TypeCheckTestSupport;

TEST(TypeCheckAccess, Swizzles)
{
    // The rows also fix which error wins when several apply. Five letters on a vec4 give the size
    // error for `xxxxx`, but `rgbax` mixes the two letter sets and `zzzzz` on a vec2 names a
    // missing component, so both give the member error instead. Read errors point at the start of
    // the access: in `const c = v.xg;` the `v` is at column 10. Duplicate errors point at the `=`
    // of the assignment, which is column 5 in `v.xx = vec2(1);` and column 8 in `v.yx.xx =
    // vec2(1);`.
    static const CheckCase cases[] = {
        { "const v = vec3(1, 2, 3);\nconst c = v.rgba;", "invalid vector swizzle member", 2, 10 },
        { "const v = vec4(1, 2, 3, 4);\nconst c = v.xg;", "invalid vector swizzle member", 2, 10 },
        { "const v = vec4(1, 2, 3, 4);\nconst c = v.xq;", "invalid vector swizzle character", 2, 10 },
        { "const v = vec4(1, 2, 3, 4);\nconst c = v.xxxxx;", "invalid vector swizzle size", 2, 10 },
        { "const v = vec4(1, 2, 3, 4);\nconst c = v.rgbax;", "invalid vector swizzle member", 2, 10 },
        { "const v = vec2(1, 2);\nconst c = v.z;", "invalid vector swizzle member", 2, 10 },
        { "const v = vec2(1, 2);\nconst c = v.zzzzz;", "invalid vector swizzle member", 2, 10 },
        { "const v = vec3(1, 2, 3);\nconst c = v.w;", "invalid vector swizzle member", 2, 10 },
        { "const v = vec3(1, 2, 3);\nconst c = v.rgb;\nconst_assert(c.b == 3);", "" },
        { "const v = vec4(1, 2, 3, 4);\nconst c = v.wzyx;\nconst_assert(c.x == 4 && c.y == 3 && c.z == 2 && c.w == 1);", "" },
        { "const c = vec3(1, 2, 3).zyx;\nconst_assert(c.x == 3 && c.y == 2 && c.z == 1);", "" },
        { "const c = vec3(1, 2, 3);\nconst_assert(c.y == 2);", "" },
        { "const c = vec2(5, 6).yyxx;\nconst_assert(c.x == 6 && c.y == 6 && c.z == 5 && c.w == 5);", "" },
        // Through a reference the result stays a reference: a multi-letter swizzle can be assigned.
        { "fn f() {\nvar v = vec4(0);\nv.xy = vec2(1);\nv.x = 2;\n}", "" },
        { "fn f() {\nvar v = vec2(0);\nv.xx = vec2(1);\n}", "cannot assign to swizzle with duplicate components", 3, 5 },
        { "fn f() {\nvar v = vec4(0);\nv.yx.xx = vec2(1);\n}", "cannot assign to swizzle with duplicate components", 3, 8 },
    };
    expectCheckCases(cases, allFeatures());
}

TEST(TypeCheckAccess, Members)
{
    // Passing rows prove values through const_assert, so they cover folding as well as typing:
    // frexp(1.5) is 0.75 times 2 to the power 1, and modf(2.5) splits into 2.0 and 0.5. An access
    // error points at the start of the access, while a type mismatch points at the start of the
    // declaration, hence column 0 for `let e: f32 = r.exp;`. The last two rows read and write a
    // member through a pointer without a dereference.
    static const CheckCase cases[] = {
        { "const i = 1;\nconst c = i.x;", "invalid member access expression. Expected vector or struct, got '<AbstractInt>'", 2, 10 },
        { "fn f() {\nvar x: f32;\nlet c = x.y;\n}", "invalid member access expression. Expected vector or struct, got 'f32'", 3, 8 },
        { "struct S { x: i32 }\nconst s = S(1);\nconst c = s.y;", "struct 'S' does not have a member called 'y'", 3, 10 },
        { "struct S { x: i32, y: i32 }\nconst s = S(1, 2);\nconst_assert(s.y == 2 && s.x == 1);", "" },
        { "struct T { v: vec2<i32> }\nstruct S { t: T }\nconst s = S(T(vec2(3, 4)));\nconst_assert(s.t.v.y == 4);", "" },
        { "const r = frexp(1.5);\nconst_assert(r.exp == 1 && r.fract == 0.75);", "" },
        { "const r = modf(2.5);\nconst_assert(r.whole == 2.0 && r.fract == 0.5);", "" },
        // The builtin result structures print as the type store spells them.
        { "const r = frexp(1.5);\nconst c = r.mantissa;", "struct '__frexp_result<<AbstractFloat>>' does not have a member called 'mantissa'", 2, 10 },
        { "const r = modf(vec2(1.5));\nconst c = r.x;", "struct '__modf_result<vec2<<AbstractFloat>>>' does not have a member called 'x'", 2, 10 },
        { "@group(0) @binding(0) var<storage, read_write> a: atomic<i32>;\nfn f() {\nlet r = atomicCompareExchangeWeak(&a, 1, 2);\nlet b: bool = r.exchanged;\nlet o: i32 = r.old_value;\nlet z = r.z;\n}",
            "struct '__atomic_compare_exchange_result<i32>' does not have a member called 'z'", 6, 8 },
        { "fn f(x: f32) -> i32 {\nlet r = frexp(x);\nlet e: i32 = r.exp;\nlet m: f32 = r.fract;\nreturn e;\n}", "" },
        { "fn f(x: f32) -> i32 {\nlet r = frexp(x);\nlet e: f32 = r.exp;\nreturn 1;\n}", "cannot initialize var of type 'f32' with value of type 'i32'", 3, 0 },
        { "struct S { x: i32 }\nfn f() {\nvar s: S;\nlet p = &s;\nlet q: i32 = p.x;\n}", "" },
        { "struct S { x: i32 }\nfn f() {\nvar s: S;\nlet p = &s;\np.x = 3;\n}", "" },
    };
    expectCheckCases(cases, allFeatures());
}

TEST(TypeCheckAccess, Indices)
{
    // The range in the message is inclusive, so an array of one element gives [0..0]. A matrix is
    // indexed by column: mat2x3 has two columns of three rows, so `m[2]` is out of bounds and
    // `m[1].z` is the sixth value. A runtime-sized array has no upper bound to test, so 1000
    // passes, and -1 fails with no range in the message. An index known only at run time makes the
    // abstract element concrete, i32 for integers and vec2<f32> for the matrix column, which no
    // longer converts to u32 or vec2<f16>.
    static const CheckCase cases[] = {
        { "const x = array(0);\nconst c = x[1];", "index 1 is out of bounds [0..0]", 2, 10 },
        { "const x = array(0);\nconst c = x[-1];", "index -1 is out of bounds [0..0]", 2, 10 },
        { "const x = array(1, 2);\nconst c = x[2u];", "index 2 is out of bounds [0..1]", 2, 10 },
        { "const x = array(1, 2);\nconst c = x[2i];", "index 2 is out of bounds [0..1]", 2, 10 },
        { "const m = mat2x3<f32>();\nconst c = m[2];", "index 2 is out of bounds [0..1]", 2, 10 },
        { "const v = vec4(1, 2, 3, 4);\nconst c = v[4];", "index 4 is out of bounds [0..3]", 2, 10 },
        { "fn f() {\nvar a: array<i32, 3>;\nlet c = a[3];\n}", "index 3 is out of bounds [0..2]", 3, 8 },
        { "@group(0) @binding(0) var<storage> a: array<i32>;\nfn f() { let c = a[-1]; }", "index -1 is out of bounds", 2, 17 },
        { "@group(0) @binding(0) var<storage> a: array<i32>;\nfn f() { let c = a[1000]; }", "" },
        { "const a = array(1, 2);\nconst c = a[1.0f];", "index must be of type 'i32' or 'u32', found: 'f32'", 2, 10 },
        { "const a = array(1, 2);\nconst c = a[1.0];", "index must be of type 'i32' or 'u32', found: '<AbstractFloat>'", 2, 10 },
        { "const a = array(1, 2);\nconst c = a[true];", "index must be of type 'i32' or 'u32', found: 'bool'", 2, 10 },
        { "const c = 1.0[0];", "cannot index type '<AbstractFloat>'", 1, 10 },
        { "struct S { x: i32 }\nconst s = S(1);\nconst c = s[0];", "cannot index type 'S'", 3, 10 },
        { "const m = mat2x3<f32>(1, 2, 3, 4, 5, 6);\nconst_assert(m[1].z == 6);", "" },
        { "const a = array(10, 20, 30);\nconst_assert(a[2] == 30 && a[0u] == 10);", "" },
        { "const v = vec3(7, 8, 9);\nconst_assert(v[1] == 8);", "" },
        // A constant index keeps the abstract element, which then converts.
        { "const x: f32 = array(0)[0];", "" },
        { "fn f() {\nlet x: f32 = array(0)[0];\n}", "" },
        { "fn f() {\nvar i = 1;\nvar a: array<f32, 4>;\na[i] = 2.0;\nlet x: f32 = a[i];\n}", "" },
        { "fn f() {\nvar i = 1;\nlet x = array(1, 2)[i];\nlet y: i32 = x;\n}", "" },
        { "fn f() {\nvar i = 1;\nlet x = array(1, 2)[i];\nlet y: u32 = x;\n}", "cannot initialize var of type 'u32' with value of type 'i32'", 4, 0 },
        { "enable f16;\nfn f() {\nlet i = 0;\nlet x: vec2<f16> = mat2x2(0, 0, 0, 0)[i];\n}", "cannot initialize var of type 'vec2<f16>' with value of type 'vec2<f32>'", 4, 0 },
        // Bounds are reported inside a skipped operand.
        { "const a = array(1);\nconst c = true || (a[5] == 1);", "index 5 is out of bounds [0..0]", 2, 19 },
        { "override o = 1;\nconst a = array(1, 2);\nconst c = a[o];", "cannot use override value in constant expression", 3, 12 },
    };
    expectCheckCases(cases, allFeatures());
}

// A swizzle or an index on the left of an assignment must stay a reference to the selected part,
// keeping the variable's address space and access mode. The types are compared as pointers, which
// works because the type store returns the same object for equal requests.
TEST(TypeCheckAccess, ReferenceResults)
{
    auto checked = checkedModule("fn f() {\nvar v: vec4f;\nv.xy = vec2(1.0);\nv[1] = 2.0;\n}\n", allFeatures());
    if (!checked)
        return;
    auto& module = checked->module();
    auto& types = module.types();
    auto* function = Orrin::dynamicDowncast<WGSL::AST::Function>(module.declarations()[0].get());
    ASSERT_TRUE(function);
    auto& statements = function->body().statements();
    // Statement 0 is the declaration of `v`; the two assignments follow at 1 and 2.
    ASSERT_EQ(statements.size(), 3u);
    auto* swizzleAssignment = Orrin::dynamicDowncast<WGSL::AST::AssignmentStatement>(statements[1].get());
    auto* indexAssignment = Orrin::dynamicDowncast<WGSL::AST::AssignmentStatement>(statements[2].get());
    ASSERT_TRUE(swizzleAssignment && indexAssignment);
    EXPECT_EQ(swizzleAssignment->lhs().inferredType(), types.referenceType(WGSL::AddressSpace::Function, types.vectorType(2, types.f32Type()), WGSL::AccessMode::ReadWrite, true));
    EXPECT_EQ(indexAssignment->lhs().inferredType(), types.referenceType(WGSL::AddressSpace::Function, types.f32Type(), WGSL::AccessMode::ReadWrite, true));
    // The variable `v` lives in a function, so its swizzle cannot be a constant.
    EXPECT_EQ(swizzleAssignment->lhs().evaluation(), WGSL::Evaluation::Runtime);
}

// Accessing part of a constant must leave a folded value on the initializer, with its abstract
// type kept rather than turned into i32 or f32.
TEST(TypeCheckAccess, ConstantFolding)
{
    auto checked = checkedModule("const c = vec3(1, 2, 3);\nconst s = c.zyx;\nconst e = c.y;\nconst m = mat2x2(1.0, 2.0, 3.0, 4.0)[1];\nconst a = array(5, 6, 7)[2];\n", allFeatures());
    if (!checked)
        return;
    auto& module = checked->module();
    auto& types = module.types();
    // Looks a variable up by its unmangled name, the spelling in the source, so renaming does not
    // affect the search. The result is null when no module-scope variable has that name, so
    // callers assert on it before use.
    auto initializerOf = [&](const char* name) -> const WGSL::AST::Expression* {
        for (auto& declaration : module.declarations()) {
            auto* variable = Orrin::dynamicDowncast<WGSL::AST::Variable>(declaration.get());
            if (variable && variable->unmangledName().id() == Orrin::String::fromLatin1(name))
                return variable->maybeInitializer();
        }
        return nullptr;
    };
    // Works only on an expression whose constant value is present and is a vector of integers;
    // callers check the presence first. The matrix column below holds doubles and is read
    // separately.
    auto elements = [](const WGSL::AST::Expression& expression) {
        std::vector<long long> result;
        for (auto& element : expression.constantValue()->get<WGSL::ConstantVector>().elements)
            result.push_back(element.get<long long>());
        return result;
    };

    auto* s = initializerOf("s");
    ASSERT_TRUE(s && s->constantValue());
    EXPECT_EQ(s->inferredType(), types.vectorType(3, types.abstractIntType()));
    EXPECT_EQ(s->evaluation(), WGSL::Evaluation::Constant);
    // `c.zyx` picks components 2, 1 and 0 of (1, 2, 3).
    EXPECT_EQ(elements(*s), (std::vector<long long> { 3, 2, 1 }));

    auto* e = initializerOf("e");
    ASSERT_TRUE(e && e->constantValue());
    EXPECT_EQ(e->inferredType(), types.abstractIntType());
    EXPECT_EQ(e->constantValue()->get<long long>(), 2);

    // The four values fill the matrix column by column, (1, 2) and then (3, 4), so index 1 selects
    // (3, 4).
    auto* m = initializerOf("m");
    ASSERT_TRUE(m && m->constantValue());
    EXPECT_EQ(m->inferredType(), types.vectorType(2, types.abstractFloatType()));
    auto& column = m->constantValue()->get<WGSL::ConstantVector>().elements;
    ASSERT_EQ(column.size(), 2u);
    EXPECT_EQ(column[0].get<double>(), 3.0);
    EXPECT_EQ(column[1].get<double>(), 4.0);

    auto* a = initializerOf("a");
    ASSERT_TRUE(a && a->constantValue());
    EXPECT_EQ(a->inferredType(), types.abstractIntType());
    EXPECT_EQ(a->constantValue()->get<long long>(), 7);
}

namespace {

// Builds `v.<first>.<second>...` over a name of the given type, with recorded types as the checker leaves them.
class SwizzleBuilder {
public:
    SwizzleBuilder()
        : m_module(Orrin::String(""_s), { })
    {
    }

    WGSL::TypeStore& types() { return m_module.types(); }

    // The type given here is what the first access in a chain sees as its base type, so tests pass
    // a vector, a reference, a pointer or a scalar to vary that alone.
    WGSL::AST::Expression& name(const WGSL::Type* type)
    {
        auto& expression = m_module.astBuilder().construct<WGSL::AST::IdentifierExpression>(WGSL::SourceSpan { }, WGSL::AST::Identifier::make("v"_s));
        expression.setInferredType(type);
        return expression;
    }

    // The recorded type depends on the number of letters alone: one gives f32, and two or more
    // give a vector of that size, so `zyx` then `zx` records vec3<f32> and then vec2<f32>. Neither
    // the letters nor the base type is checked, which lets a test build accesses the checker would
    // reject, such as `qq` on a vector or `xx` on an i32.
    WGSL::AST::Expression& access(WGSL::AST::Expression& base, const char* letters)
    {
        auto& expression = m_module.astBuilder().construct<WGSL::AST::FieldAccessExpression>(WGSL::SourceSpan { }, base, WGSL::AST::Identifier::make(Orrin::String::fromLatin1(letters)));
        size_t count = std::strlen(letters);
        expression.setInferredType(count == 1 ? types().f32Type() : types().vectorType(static_cast<uint8_t>(count), types().f32Type()));
        return expression;
    }

    // Wraps an expression the way a rewriting pass does when it forwards to another node. Unlike
    // name() and access(), it records no type itself.
    WGSL::AST::Expression& identity(WGSL::AST::Expression& expression)
    {
        return m_module.astBuilder().construct<WGSL::AST::IdentityExpression>(WGSL::SourceSpan { }, expression);
    }

private:
    // Supplies the node builder and the type store and is never run through the checker. Use the
    // nodes and types handed out only while this object lives.
    WGSL::ShaderModule m_module;
};

} // namespace

TEST(TypeCheckAccess, DuplicateSwizzleComponents)
{
    SwizzleBuilder builder;
    auto& types = builder.types();
    auto* vec4f = types.vectorType(4, types.f32Type());

    // `chain` lists the swizzles from the innermost to the outermost, and `duplicate` tells
    // whether the whole chain selects some component of `v` twice.
    struct Case {
        std::vector<const char*> chain;
        bool duplicate;
    };
    // What counts is the component of `v` that each outer letter finally reaches. In `v.xyxy.xy`
    // the outer letters take positions 0 and 1, which are x and y, so the repeats in the inner
    // swizzle do not matter; `.zw` takes positions 2 and 3, again x and y. In `v.xxyy.xy`
    // positions 0 and 1 are both x, so it is a duplicate.
    static const Case cases[] = {
        { { "xy" }, false },
        { { "xx" }, true },
        { { "yx", "xy" }, false },
        { { "xyz", "zz" }, true },
        { { "yx", "xx" }, true },
        { { "zyx", "zx" }, false },
        { { "x" }, false },
        { { "rgba" }, false },
        { { "rgra" }, true },
        { { "wzyx", "xyzw" }, false },
        { { "xyxy", "xy" }, false },
        { { "xxyy", "xy" }, true },
        { { "xyxy", "zw" }, false },
    };
    for (auto& testCase : cases) {
        std::string text = "v";
        WGSL::AST::Expression* expression = &builder.name(vec4f);
        for (auto* letters : testCase.chain) {
            // Each step uses the previous node as its base, so after the loop `expression` is the
            // outermost access, the node the check starts from.
            expression = &builder.access(*expression, letters);
            text += std::string(".") + letters;
        }
        SCOPED_TRACE(text);
        EXPECT_EQ(WGSL::hasDuplicateSwizzleComponents(*expression), testCase.duplicate);
    }

    // A plain name is no swizzle.
    EXPECT_FALSE(WGSL::hasDuplicateSwizzleComponents(builder.name(vec4f)));

    // Through a reference or a pointer, and past identity nodes.
    auto* reference = types.referenceType(WGSL::AddressSpace::Function, vec4f, WGSL::AccessMode::ReadWrite);
    auto* pointer = types.pointerType(WGSL::AddressSpace::Function, vec4f, WGSL::AccessMode::ReadWrite);
    EXPECT_TRUE(WGSL::hasDuplicateSwizzleComponents(builder.access(builder.name(reference), "yy")));
    EXPECT_TRUE(WGSL::hasDuplicateSwizzleComponents(builder.access(builder.name(pointer), "zz")));
    EXPECT_TRUE(WGSL::hasDuplicateSwizzleComponents(builder.identity(builder.access(builder.name(vec4f), "ww"))));
    // Here the identity node sits between two swizzles, so the check meets it as a base and not
    // just as the outermost node.
    EXPECT_TRUE(WGSL::hasDuplicateSwizzleComponents(builder.access(builder.identity(builder.access(builder.name(vec4f), "xy")), "yy")));

    // Member access of a structure is not a swizzle, whatever its name.
    auto* i32 = types.i32Type();
    // The access node itself is recorded as vec2<f32>, since access() goes by the letter count.
    // The same letters on a vec4f are a duplicate, so the answer has to come from the type of the
    // base.
    EXPECT_FALSE(WGSL::hasDuplicateSwizzleComponents(builder.access(builder.name(i32), "xx")));
    // Letters outside the swizzle sets are no swizzle either.
    EXPECT_FALSE(WGSL::hasDuplicateSwizzleComponents(builder.access(builder.name(vec4f), "qq")));
}
