#include "TypeCheckTestSupport.h"

#include "WGSL/AST/AST.h"
#include "WGSL/GlobalSorting.h"
#include "WGSL/Parser.h"

#include <string>
#include <vector>

using namespace TypeCheckTestSupport;

namespace {

// `count` left-nested additions: the innermost literal sits at expression level count + 1.
std::string nestedSum(unsigned count)
{
    std::string text = "1";
    for (unsigned i = 0; i < count; ++i)
        text += "+1";
    return text;
}

std::string reversedChain(unsigned count)
{
    std::string text;
    for (unsigned i = 0; i < count; ++i)
        text += "const c" + std::to_string(i) + " = c" + std::to_string(i + 1) + ";\n";
    text += "const c" + std::to_string(count) + " = 1;\n";
    return text;
}

const std::vector<CheckCase>& orderingErrorCases()
{
    static const std::vector<CheckCase> cases = {
        // Redeclarations: reported at the later declaration, before anything else.
        { "struct f { x: i32 }override f = 1;fn f() { }", "redeclaration of 'f'", 1, 19 },
        { "const a = 1;\nconst b = 2;\nvar<private> a: i32;", "redeclaration of 'a'", 3, 0 },
        { "const a = b;\nconst b = a;\nfn b() { }\nfn a() { }", "redeclaration of 'b'", 3, 0 },
        { "const x = " + nestedSum(600) + ";\nconst x = 1;", "redeclaration of 'x'", 2, 0 },
        { "const a = a;\nconst b = 1;\nconst b = 2;", "redeclaration of 'b'", 3, 0 },
        // The depth limit comes before cycles, at the first expression past it.
        { "const a = " + nestedSum(511) + ";", "", 0, 0 },
        { "fn f() {\n  let x = " + nestedSum(511) + ";\n}", "", 0, 0 },
        { "fn f() {\n  _ = g(" + nestedSum(510) + ");\n}\nfn g(x: i32) -> i32 { return x; }", "", 0, 0 },
        { "fn f() {\n  _ = g(" + nestedSum(511) + ");\n}\nfn g(x: i32) -> i32 { return x; }", "reached maximum expression depth of 512", 2, 8 },
        { "const a = " + nestedSum(512) + ";", "reached maximum expression depth of 512", 1, 10 },
        { "const a = a;\nconst b = " + nestedSum(512) + ";", "reached maximum expression depth of 512", 2, 10 },
        { "fn f() {\n  let x = " + nestedSum(512) + ";\n}", "reached maximum expression depth of 512", 2, 10 },
        // Cycles: named from the first node of the walk that lies on the cycle.
        { "const a = a * 2;", "encountered a dependency cycle: a -> a", 1, 0 },
        { "fn f() { f(); }", "encountered a dependency cycle: f -> f", 1, 0 },
        { "struct S { s: S }", "encountered a dependency cycle: S -> S", 1, 0 },
        { "const a = S(array(1)); struct S { x: array<i32, a.x[0]> };", "encountered a dependency cycle: a -> S -> a", 1, 0 },
        { "const y = x * 2;const z = y;const w = z;const x = w;", "encountered a dependency cycle: y -> x -> w -> z -> y", 1, 0 },
        { "fn f() -> u32 { var f: u32 = f(); return f; }", "encountered a dependency cycle: f -> f", 1, 0 },
        { "fn f() { g(); }\nfn g() { h(); }\nfn h() { g(); }", "encountered a dependency cycle: g -> h -> g", 2, 0 },
        { "const_assert a > 0;\nconst a = b;\nconst b = a;", "encountered a dependency cycle: a -> b -> a", 2, 0 },
        { "alias A = array<B, 2>;\nalias B = A;", "encountered a dependency cycle: A -> B -> A", 1, 0 },
        { "const d = a;\nconst a = b;\nconst b = a;", "encountered a dependency cycle: a -> b -> a", 2, 0 },
        { "const z = 1;\nconst q = p;\nconst p = q;\nconst r = z;", "encountered a dependency cycle: q -> p -> q", 2, 0 },
        { "@id(a) override o: i32;\nconst a = o;", "encountered a dependency cycle: o -> a -> o", 1, 7 },
        // The base of a templated type or call target, and an array constructor's target, are uses.
        { "alias A = vec2<i32>; alias vec2 = A;", "encountered a dependency cycle: A -> vec2 -> A", 1, 0 },
        { "struct vec2 { a: vec2<i32> }", "encountered a dependency cycle: vec2 -> vec2", 1, 0 },
        { "const array = array<i32, 1>(1);", "encountered a dependency cycle: array -> array", 1, 0 },
        { "fn f() -> u32 { return bitcast<u32>(1i); }\nfn bitcast() { _ = f(); }", "encountered a dependency cycle: f -> bitcast -> f", 1, 0 },
    };
    return cases;
}

std::vector<std::string> namesAfterReordering(const std::string& source, std::string& error)
{
    WGSL::ShaderModule module(Orrin::String(std::span<const char>(source.data(), source.size())), { });
    std::vector<std::string> names;
    if (auto failure = WGSL::parse(module)) {
        error = "parse: " + std::string(failure->errors[0].message().utf8().data());
        return names;
    }
    if (auto failure = WGSL::reorderGlobals(module)) {
        error = std::string(failure->errors[0].message().utf8().data());
        return names;
    }
    for (auto& declaration : module.declarations()) {
        if (declaration.get().kind() == WGSL::AST::NodeKind::ConstAssert)
            names.push_back("const_assert");
        else
            names.push_back(declaration.get().name().id().utf8().data());
    }
    return names;
}

struct OrderCase {
    std::string source;
    std::vector<std::string> order;
};

const std::vector<OrderCase>& orderCases()
{
    static const std::vector<OrderCase> cases = {
        // Already in order: untouched.
        { "const a = 1;\nconst b = a;\nfn f() -> i32 { return b; }", { "a", "b", "f" } },
        // A released user follows the declaration that released it.
        { "const p = r;\nconst q = 1;\nconst r = 2;", { "q", "r", "p" } },
        { "fn f() -> u32 { var g: u32 = g(); return g; }fn g() -> u32 { return 7u; }", { "g", "f" } },
        // Users are released depth first, in the order of their indices.
        { "const a = c;\nconst b = a;\nconst c = 1;\nconst d = b;", { "c", "a", "b", "d" } },
        { "const u1 = t;\nconst u2 = t + u1;\nconst t = 1;", { "t", "u1", "u2" } },
        // A user whose index is above the releasing declaration waits for the scan.
        { "const x = 1;\nconst y = z;\nconst z = x;\nconst w = x;", { "x", "z", "y", "w" } },
        // A name used several times makes one edge.
        { "const a = b + b * b;\nconst b = 1;\nconst c = a + b;", { "b", "a", "c" } },
        // Const assertions carry no name; any number of them may stand anywhere.
        { "const_assert a == 1;\nconst_assert a == 1;\nconst a = 1;", { "a", "const_assert", "const_assert" } },
        // Locals and parameters hide module names.
        { "fn f(b: i32) -> i32 { let a = b; return a; }\nconst a = 1;\nconst b = 2;", { "f", "a", "b" } },
        { "fn f() { var a = 1; { let c = a; } }\nvar<private> a: i32;", { "f", "a" } },
        // Names in types, attributes, call targets and constructors all count; member names do not.
        { "struct S { @size(n) x: T }\nalias T = i32;\nconst n = 8;", { "T", "n", "S" } },
        { "fn f() { let s = S(1); _ = s.x; }\nstruct S { x: i32 }\nconst x = 3;", { "S", "f", "x" } },
        // A for statement's initializer is visible in its test, update and body, and not after it.
        { "fn f() { for (var i = 0; i < 2; i++) { } _ = i; }\nconst i = 1;", { "i", "f" } },
        // The continuing block sees the loop body's locals.
        { "fn f() { loop { var k = 0; continuing { k++; break if k > 2; } } }\nvar<private> k: i32;", { "f", "k" } },
        // Type generators and templated call targets are named by their base; array with no template list, and
        // an array constructor, by the word array.
        { "fn f(p: vec2<i32>) { }\nstruct vec2 { a: i32 }", { "vec2", "f" } },
        { "var<workgroup> w: atomic<i32>;\nfn f(p: ptr<function, i32>) { }\nalias ptr = i32;\nalias atomic = u32;", { "ptr", "f", "atomic", "w" } },
        { "fn f() { _ = bitcast<u32>(1i); }\nconst bitcast = 1;", { "bitcast", "f" } },
        { "fn f() { var q: array; }\nfn g() { _ = array(1); }\nfn h() { _ = array<i32, 1>(1); }\nstruct array { a: i32 }", { "array", "f", "g", "h" } },
        // A templated array type stays the generator, and a local hides the module's name.
        { "fn f() { var q: array<i32, 2>; }\nstruct array { a: i32 }", { "f", "array" } },
        { "fn f() { let array = 1; _ = array(1); let vec2 = 2; _ = vec2<i32>(1); }\nconst array = 2;\nconst vec2 = 3;", { "f", "array", "vec2" } },
    };
    return cases;
}

} // namespace

TEST(GlobalOrdering, Errors)
{
    for (auto& testCase : orderingErrorCases()) {
        SCOPED_TRACE(testCase.source.substr(0, 200));
        std::string error;
        auto names = namesAfterReordering(testCase.source, error);
        EXPECT_EQ(error, testCase.message);
        // Through the whole static check: the ordering error is the one reported, at its span.
        expectOutcomeMatches(outcomeOf(testCase.source), testCase);
    }
}

TEST(GlobalOrdering, Order)
{
    for (auto& testCase : orderCases()) {
        SCOPED_TRACE(testCase.source);
        std::string error;
        auto names = namesAfterReordering(testCase.source, error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(names, testCase.order);
    }
}

TEST(GlobalOrdering, LongChainInReverseOrder)
{
    // Each declaration is released by the one after it: the emission must not recurse per step.
    constexpr unsigned count = 50000;
    std::string error;
    auto names = namesAfterReordering(reversedChain(count), error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(names.size(), count + 1);
    EXPECT_EQ(names.front(), "c" + std::to_string(count));
    EXPECT_EQ(names.back(), "c0");
}

TEST(GlobalOrdering, LongCycle)
{
    constexpr unsigned count = 20000;
    std::string source;
    for (unsigned i = 0; i < count; ++i)
        source += "const c" + std::to_string(i) + " = c" + std::to_string((i + 1) % count) + ";\n";
    std::string error;
    namesAfterReordering(source, error);
    EXPECT_EQ(error.rfind("encountered a dependency cycle: c0 -> c1 -> c2 -> ", 0), 0u);
    EXPECT_EQ(error.substr(error.size() - 12), "c19999 -> c0");
}

// End to end: orders that the type checker depends on.
TEST(GlobalOrdering, CheckedModulesInAnyOrder)
{
    const char* sources[] = {
        "fn f() -> i32 { return g() + c; }\nfn g() -> i32 { return c; }\nconst c = 4;",
        "var<private> v: S;\nstruct S { a: A }\nalias A = array<f32, n>;\nconst n = 4u;",
        "const_assert n == 3;\nconst n = m + 1;\nconst m = 2;",
    };
    for (auto* source : sources) {
        SCOPED_TRACE(source);
        auto outcome = outcomeOf(source);
        EXPECT_TRUE(outcome.succeeded) << outcome.line << ":" << outcome.column << ": " << outcome.message;
    }
}

namespace {

// A use of a name that no identifier expression carries, and the name.
struct UnnamedUse {
    const char* name;
    const char* use;
};

const UnnamedUse unnamedUses[] = {
    { "vec2", "fn f(p: vec2<i32>) -> vec2<i32> { return p; }" },
    { "vec2", "fn f() { var v: vec2<i32>; _ = v; }" },
    { "vec2", "fn f() { _ = vec2<i32>(1); }" },
    { "bitcast", "fn f() { _ = bitcast<u32>(1i); }" },
    { "array", "fn f() { let q = array(1); _ = q; }" },
    { "array", "fn f() { var q: array; _ = q; }" },
    { "array", "fn f() { _ = array<i32, 1>(1); }" },
    { "array", "fn f() { var q: array<i32, 1>; _ = q; }" },
    { "atomic", "var<workgroup> w: atomic<i32>;" },
    { "atomic", "fn f(p: ptr<workgroup, atomic<i32>>) { }" },
    { "ptr", "fn f(p: ptr<function, i32>) { }" },
    { "ptr", "alias P = ptr<private, i32>;" },
    { "texture_2d", "@group(0) @binding(0) var t: texture_2d<f32>;" },
    { "mat3x3", "fn f() { _ = mat3x3<f32>(); }" },
};

const char* const declarationsOfTheName[] = {
    "struct NAME { a: i32 }",
    "alias NAME = S;",
    "const NAME = 1;",
    "fn NAME() { }",
    "var<private> NAME: i32;",
    "override NAME: i32 = 1;",
};

} // namespace

// WGSL has no order at module scope: a declaration written after a use is what the use names, as one written
// before it is.
TEST(GlobalOrdering, UnnamedUsesHaveOneVerdictInEitherOrder)
{
    for (auto& use : unnamedUses) {
        for (auto* declarationForm : declarationsOfTheName) {
            auto declaration = replaceAll(declarationForm, "NAME", use.name);
            SCOPED_TRACE(declaration + " with " + use.use);
            const std::string prefix = "struct S { a: i32 }\n";
            auto before = outcomeOf(prefix + declaration + "\n" + use.use + "\n");
            auto after = outcomeOf(prefix + use.use + "\n" + declaration + "\n");
            EXPECT_EQ(after.succeeded, before.succeeded);
            EXPECT_EQ(after.message, before.message);
        }
    }
}

TEST(GlobalOrdering, UnnamedUsesOfALaterDeclaration)
{
    expectCheckCases({
        { "fn f(p: vec2<i32>) -> vec2<i32> { return p; }\nstruct vec2 { a: i32 }", "type 'vec2' does not take template arguments", 1, 8 },
        { "fn f() { _ = bitcast<u32>(1i); }\nconst bitcast = 1;", "cannot call value of type '<AbstractInt>'", 1, 13 },
        { "var<workgroup> w: atomic<i32>;\nalias atomic = u32;", "type 'u32' does not take template arguments", 1, 18 },
        { "fn f() { let q = array(1); _ = q.a; }\nstruct array { a: i32 }", "", 0, 0 },
        { "fn f() { var q: array; q.a = 2; }\nalias array = S;\nstruct S { a: i32 }", "", 0, 0 },
        // A templated array type stays the generator whatever is declared (a limit the README names).
        { "fn f() { var q: array<i32, 1>; _ = q; }\nstruct array { a: i32 }", "", 0, 0 },
    });
}
