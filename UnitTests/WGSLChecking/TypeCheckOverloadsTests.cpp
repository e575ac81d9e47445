/*
 * Checks how WGSL type checking picks an overload for operators and builtin calls, and what that
 * choice leaves in the tree: argument and result types, evaluation stage, constant value and facts
 * about the call. A table of small sources pins error messages and their positions. Other tests
 * check a source, take its module, gather nodes with a collector or look a call up by name, and
 * read them. TypeCheckedTree does the same for sources whose check fails. The last test crosses
 * table builtins and other callees with many argument lists and accepts either success or a
 * non-empty message.
 */
#include "TypeCheckTestSupport.h"

#include "WGSL/GlobalSorting.h"
#include "WGSL/OverloadedDeclaration.h"
#include "WGSL/Parser.h"
#include "WGSL/TypeCheck.h"
#include "WGSL/WGSLShaderModule.h"

#include <cctype>
#include <string>
#include <vector>

using namespace TypeCheckTestSupport;
using TypeCheckTestSupport::inFunction;

namespace {

const std::string textures = "@group(0) @binding(0) var t: texture_2d<f32>;\n@group(0) @binding(1) var s: sampler;\nfn g() {\n";

// A row holds the source, the expected message, a one-based line and a zero-based column; a source
// that must check has an empty message and 0, 0. In `const c = dpdx(1.0);` ten characters precede
// the call on the first line, hence 1, 10. The table is a local static built on the first call,
// which comes from a test body, so the namespace-scope `textures` is already initialised by then.
const std::vector<CheckCase>& overloadCases()
{
    // The expected position depends on what is refused. A binary operator without a candidate is
    // reported at the operator: in `_ = x + 1f;` the `+` is at column 6. A call is reported at its
    // callee, column 4 in `_ = max(1, true);`. A constant that does not fit the chosen parameter
    // type is reported at the argument itself: `-1` in `_ = max(x, -1);` is at column 11. The two
    // clamp texts differ in their numbers: constant folding prints `2` even for `2f`, the validate
    // hook prints `2f`.
    static const std::vector<CheckCase> cases = {
        // No viable candidate: the kind word, the template arguments when there are any, the argument types.
        { inFunction("_ = vec2<i32>(1.5, 2.5);"), "no matching overload for initializer vec2<i32>(<AbstractFloat>, <AbstractFloat>)", 2, 4 },
        { inFunction("_ = textureGather();"), "no matching overload for initializer textureGather()", 2, 4 },
        { inFunction("_ = max(1, true);"), "no matching overload for initializer max(<AbstractInt>, bool)", 2, 4 },
        { inFunction("var x: i32;\n_ = x + 1f;"), "no matching overload for operator +(ref<function, i32, read_write>, f32)", 3, 6 },
        { inFunction("_ = -1u;"), "no matching overload for operator -(u32)", 2, 4 },
        // Compound assignments choose without a node to fold into.
        { inFunction("var a = 1i;\na += 2;"), "", 0, 0 },
        { inFunction("var a = 1i;\na += 1.5;"), "no matching overload for operator +(ref<function, i32, read_write>, <AbstractFloat>)", 3, 2 },
        { inFunction("var u = 1u;\nu *= -1;"), "value -1 cannot be represented as 'u32'", 3, 5 },
        // Arguments are typed before the choice.
        { inFunction("_ = max(undefined, 1);"), "unresolved identifier 'undefined'", 2, 8 },
        // Must-use and no-value rules.
        { inFunction("abs(1);"), "ignoring return value of builtin 'abs'", 2, 0 },
        { textures + "  textureSample(t, s, vec2f(0, 0));\n}", "ignoring return value of builtin 'textureSample'", 4, 2 },
        { "var<workgroup> a: atomic<i32>;\nfn g() {\n  atomicAdd(&a, 1);\n}", "", 0, 0 },
        { inFunction("_ = workgroupBarrier();"), "builtin 'workgroupBarrier' does not return a value", 2, 4 },
        { inFunction("let x = storageBarrier();"), "builtin 'storageBarrier' does not return a value", 2, 8 },
        { inFunction("workgroupBarrier();"), "", 0, 0 },
        // Builtins without a constant function only run at run time.
        { "const c = dpdx(1.0);", "cannot call function from constant context", 1, 10 },
        { "override o = dpdx(1.0);", "cannot call function from override context", 1, 13 },
        { "const c = abs(-2);", "", 0, 0 },
        { "override o: f32;\noverride p = abs(o);", "", 0, 0 },
        { "override o: f32;\nconst c = abs(o);", "cannot use override value in constant expression", 2, 14 },
        // Constant folding reports the constant function's text; not all constant: the validate hook's.
        { "const c = clamp(1, 3, 2);", "clamp called with low (3) greater than high (2)", 1, 10 },
        { "const c = clamp(1f, 2f, 1f);", "clamp called with low (2) greater than high (1)", 1, 10 },
        { inFunction("let x = 1.0f;\n_ = clamp(x, 2.0, 1.0);"), "clamp called with low (2f) greater than high (1f)", 3, 4 },
        { inFunction("let x = 1.0f;\n_ = clamp(x, 1.0, 2.0);"), "", 0, 0 },
        // Constant arguments are converted to the chosen parameter types.
        { inFunction("let x = 1u;\n_ = max(x, -1);"), "value -1 cannot be represented as 'u32'", 3, 11 },
        // While short-circuiting, constant failures are dropped.
        { "const c = false && (clamp(1, 3, 2) == 1);", "", 0, 0 },
        { "const c = true && (clamp(1, 3, 2) == 1);", "clamp called with low (3) greater than high (2)", 1, 19 },
        { "const c = true || (dpdx(1.0) == 1.0);", "", 0, 0 },
        { "const c = false || (dpdx(1.0) == 1.0);", "cannot call function from constant context", 1, 20 },
        // A question asked again gets the same answer, a failure included, wherever it stands.
        { "fn a() {\n  _ = max(1, true);\n}\nfn b() {\n  _ = max(1, true);\n}", "no matching overload for initializer max(<AbstractInt>, bool)", 2, 6 },
        { "fn a() {\n  _ = vec2<i32>(1, 2);\n}\nfn b() {\n  _ = vec2<i32>(1.5, 2.5);\n}", "no matching overload for initializer vec2<i32>(<AbstractFloat>, <AbstractFloat>)", 5, 6 },
        { "const c = abs(-2);\nfn a() {\n  abs(-2);\n}", "ignoring return value of builtin 'abs'", 3, 2 },
        { "fn a() {\n  _ = abs(1u);\n}\nconst c = clamp(1, 3, 2);", "clamp called with low (3) greater than high (2)", 4, 10 },
        { "fn a() {\n  let x = 1.0f;\n  _ = clamp(x, 1.0, 2.0);\n  _ = clamp(x, 2.0, 1.0);\n}", "clamp called with low (2f) greater than high (1f)", 4, 6 },
    };
    return cases;
}

// The rows look at the outcome of a check from outside, so a new message or position needs just
// another row. Types, stages and folded values left in the tree need a test of their own, like
// those below.
TEST(TypeCheckOverloads, Messages)
{
    expectCheckCases(overloadCases());
}

// One abstract and one concrete operand: `2u` forces the u32 overload, so the abstract `1` has to
// be rewritten to u32 as well. The sum is constant and folds to 1 + 2 = 3.
TEST(TypeCheckOverloads, OperatorChoiceConcretizesAndFolds)
{
    CheckedModule checked("const c = 1 + 2u;\n", allExtensions());
    auto* module = checked.passedModule();
    // A fatal assertion returns from the test here, so a null module is not dereferenced below;
    // the size checks after the walk protect the indexing in the same way.
    ASSERT_TRUE(module);
    CallCollector collector;
    collector.visit(*module);
    ASSERT_EQ(collector.binaries.size(), 1u);
    auto& sum = *collector.binaries[0];
    EXPECT_EQ(spelling(sum.inferredType()), "u32");
    EXPECT_EQ(spelling(sum.left().inferredType()), "u32");
    EXPECT_EQ(spelling(sum.right().inferredType()), "u32");
    EXPECT_EQ(sum.evaluation(), WGSL::Evaluation::Constant);
    // The suffix matters: `3u` shows that folding ran on the converted operands, whereas an
    // abstract result would be printed without one.
    EXPECT_EQ(constantText(sum), "3u");
}

// The same builtin, `abs`, is called with an override, a run-time value and a literal, which shows
// that the stage of the call follows from its arguments and not from the function.
TEST(TypeCheckOverloads, StagesAndConstants)
{
    CheckedModule checked(
        "override o: i32 = 2;\n"
        "override p = abs(o);\n"
        "fn g() {\n"
        "  let x = 1f;\n"
        "  _ = abs(x);\n"
        "  _ = abs(-2);\n"
        "}\n", allExtensions());
    auto* module = checked.passedModule();
    ASSERT_TRUE(module);

    CallCollector collector;
    collector.visit(*module);
    // The walk yields the calls in source order: `abs(o)`, `abs(x)`, `abs(-2)`. The indices below
    // rely on it.
    ASSERT_EQ(collector.calls.size(), 3u);

    auto& overrideCall = *collector.calls[0];
    EXPECT_EQ(overrideCall.evaluation(), WGSL::Evaluation::Override);
    // `o` has the initializer 2, yet the call must not be folded with it: an override can be given
    // another value when the pipeline is created.
    EXPECT_FALSE(overrideCall.constantValue());

    auto& runtimeCall = *collector.calls[1];
    EXPECT_EQ(runtimeCall.evaluation(), WGSL::Evaluation::Runtime);
    EXPECT_FALSE(runtimeCall.constantValue());
    EXPECT_EQ(spelling(runtimeCall.inferredType()), "f32");

    auto& constantCall = *collector.calls[2];
    EXPECT_EQ(constantCall.evaluation(), WGSL::Evaluation::Constant);
    // A folded call may stay abstract, so the value is printed as a plain `2` and the type is
    // still the abstract integer, unlike the run-time call above, which is f32.
    EXPECT_EQ(constantText(constantCall), "2");
    EXPECT_EQ(spelling(constantCall.inferredType()), "<AbstractInt>");
}

// Overload resolution prefers the exact (AbstractFloat, i32) candidate of ldexp; a call that is not
// folded must still come out concrete.
TEST(TypeCheckOverloads, RuntimeCallsHaveConcreteTypes)
{
    // `folded` has constant arguments only, `late` depends on an override, and the calls in `g`
    // depend on `let` values. Just the first may keep an abstract type; the others survive as real
    // calls and need types that exist at run time.
    CheckedModule checked(
        "const folded = ldexp(1.0, 2);\n"
        "override e: i32 = 3;\n"
        "override late = ldexp(1.0, e);\n"
        "fn g() {\n"
        "  let i = 2i;\n"
        "  let b = i > 0;\n"
        "  _ = ldexp(1.0, i);\n"
        "  _ = select(1, 2, b);\n"
        "  _ = ldexp(vec2(1.0, 2.0), vec2(i, i));\n"
        "}\n", allExtensions());
    auto* module = checked.passedModule();
    ASSERT_TRUE(module);

    CallCollector collector;
    collector.visit(*module);
    // Walk order: each call before its arguments.
    ASSERT_EQ(collector.calls.size(), 7u);

    // 1.0 * 2^2 = 4, printed without a suffix because the result is still an AbstractFloat.
    auto& folded = *collector.calls[0];
    EXPECT_EQ(spelling(folded.inferredType()), "<AbstractFloat>");
    EXPECT_EQ(folded.evaluation(), WGSL::Evaluation::Constant);
    EXPECT_EQ(constantText(folded), "4");

    // The override exponent prevents folding, so both the result and the literal `1.0` have to
    // become f32, although the literal alone is constant.
    auto& late = *collector.calls[1];
    EXPECT_EQ(spelling(late.inferredType()), "f32");
    EXPECT_EQ(spelling(late.arguments()[0].get().inferredType()), "f32");
    EXPECT_EQ(late.evaluation(), WGSL::Evaluation::Override);

    // The conversion has to reach the call, its target and its arguments together. The exponent
    // keeps its own type i32, so the arguments are not simply converted to the result type. The
    // literal argument keeps its constant value, rewritten from abstract `1.0` to `1f`.
    auto& runtime = *collector.calls[2];
    EXPECT_EQ(spelling(runtime.inferredType()), "f32");
    EXPECT_EQ(spelling(runtime.target().inferredType()), "f32");
    EXPECT_EQ(spelling(runtime.arguments()[0].get().inferredType()), "f32");
    EXPECT_EQ(spelling(runtime.arguments()[1].get().inferredType()), "i32");
    EXPECT_EQ(constantText(runtime.arguments()[0].get()), "1f");
    EXPECT_EQ(runtime.evaluation(), WGSL::Evaluation::Runtime);

    // Both choices are abstract integers and only the condition is known at run time, so nothing
    // in the arguments names a concrete type. They fall back to i32, and the second one therefore
    // reads `2i`.
    auto& select = *collector.calls[3];
    EXPECT_EQ(spelling(select.inferredType()), "i32");
    EXPECT_EQ(spelling(select.arguments()[0].get().inferredType()), "i32");
    EXPECT_EQ(constantText(select.arguments()[1].get()), "2i");

    // The first argument is a nested constructor call on abstract floats, so the conversion has to
    // work for vectors too. The constructors `vec2(1.0, 2.0)` and `vec2(i, i)` are entries 5 and 6
    // of the collector, which brings the count to seven.
    auto& vectorLdexp = *collector.calls[4];
    EXPECT_EQ(std::string(vectorLdexp.resolvedTarget().utf8().data()), "ldexp");
    EXPECT_EQ(spelling(vectorLdexp.inferredType()), "vec2<f32>");
}

// The same argument types in a constant and in a run-time call: each call gets the forms its own stage
// needs, whichever comes first.
TEST(TypeCheckOverloads, RepeatedChoicesTakeTheFormsOfTheirStage)
{
    // Both sources hold the same two calls in opposite order. `i` and `2i` are both i32 and `1.0`
    // is an AbstractFloat in each, so the choice of overload is the same question twice and only
    // the stage differs.
    const char* runtimeFirst =
        "fn g() {\n"
        "  let i = 2i;\n"
        "  _ = ldexp(1.0, i);\n"
        "}\n"
        "const folded = ldexp(1.0, 2i);\n";
    const char* constantFirst =
        "const folded = ldexp(1.0, 2i);\n"
        "fn g() {\n"
        "  let i = 2i;\n"
        "  _ = ldexp(1.0, i);\n"
        "}\n";
    for (bool runtimeComesFirst : { true, false }) {
        SCOPED_TRACE(runtimeComesFirst ? "run-time call first" : "constant call first");
        CheckedModule checked(runtimeComesFirst ? runtimeFirst : constantFirst, allExtensions());
        auto* module = checked.passedModule();
        ASSERT_TRUE(module);
        CallCollector collector;
        collector.visit(*module);
        ASSERT_EQ(collector.calls.size(), 2u);
        // The walk follows the order of the source, so the run-time call is entry 0 in the first
        // source and entry 1 in the second.
        auto& runtime = *collector.calls[runtimeComesFirst ? 0 : 1];
        auto& folded = *collector.calls[runtimeComesFirst ? 1 : 0];

        EXPECT_EQ(runtime.evaluation(), WGSL::Evaluation::Runtime);
        EXPECT_EQ(spelling(runtime.inferredType()), "f32");
        EXPECT_EQ(spelling(runtime.arguments()[0].get().inferredType()), "f32");
        EXPECT_EQ(spelling(runtime.arguments()[1].get().inferredType()), "i32");
        EXPECT_EQ(constantText(runtime.arguments()[0].get()), "1f");

        // If the forms of the run-time call leaked into this one, the type would be f32 and the
        // value would carry a suffix. Expected is the abstract 1.0 * 2^2 = 4.
        EXPECT_EQ(folded.evaluation(), WGSL::Evaluation::Constant);
        EXPECT_EQ(spelling(folded.inferredType()), "<AbstractFloat>");
        EXPECT_EQ(spelling(folded.arguments()[0].get().inferredType()), "<AbstractFloat>");
        EXPECT_EQ(constantText(folded), "4");
    }
}

// Constructor names and the facts a builtin's name gives are found once and then reused: every call still
// gets its own name, flags and checks.
TEST(TypeCheckOverloads, RepeatedBuiltinNamesKeepTheirFacts)
{
    // Names recur within and across the two functions in different spellings and with different
    // argument types: `vec3f` and `vec3<f32>`, or `i32` applied first to an integer and later to a
    // float. Anything remembered from the first use is thus put to the test by a later one.
    CheckedModule checked(
        "fn a() {\n"
        "  let i = 1i;\n"
        "  _ = f32(i);\n"
        "  _ = vec3f(f32(i));\n"
        "  _ = i32(i);\n"
        "}\n"
        "fn b() {\n"
        "  let x = 2f;\n"
        "  _ = f32(x);\n"
        "  _ = vec3<f32>(x);\n"
        "  _ = mat2x2f(x, x, x, x);\n"
        "  _ = i32(x);\n"
        "  _ = dot(vec2(x), vec2(x));\n"
        "}\n", allExtensions());
    auto* module = checked.passedModule();
    ASSERT_TRUE(module);
    CallCollector collector;
    collector.visit(*module);
    std::vector<std::string> targets;
    for (auto* call : collector.calls)
        targets.push_back(call->resolvedTarget().utf8().data());
    // Resolved names drop the element type, so `vec3f` and `vec3<f32>` both give `vec3` and
    // `mat2x2f` gives `mat2x2`. An outer call precedes its arguments: `vec3f(f32(i))` adds `vec3`,
    // then `f32`, and the `dot` line adds `dot`, `vec2`, `vec2`.
    std::vector<std::string> expected { "f32", "vec3", "f32", "i32", "f32", "vec3", "mat2x2", "i32", "dot", "vec2", "vec2" };
    EXPECT_EQ(targets, expected);
    for (auto* call : collector.calls)
        EXPECT_TRUE(call->isConstructor() || call->resolvedTarget() == "dot"_s);
    // `i32(i)` alone would not ask for the float-to-integer helper; `i32(x)` later in the module does.
    EXPECT_TRUE(module->usesFtoi());
    EXPECT_TRUE(module->usesDot());
}

// Reads what type checking records on a call besides its type: the shader stages it may appear in,
// whether it is a constructor, and whether it has a validate hook that looks at the arguments.
TEST(TypeCheckOverloads, CallFacts)
{
    CheckedModule checked(
        "fn g() {\n"
        "  let x = 1f;\n"
        "  _ = dpdx(x);\n"
        "  _ = clamp(x, 0, 1);\n"
        "  _ = abs(x);\n"
        "  _ = vec3f(x);\n"
        "  _ = dot(vec2(x), vec2(x));\n"
        "}\n", allExtensions());
    auto* module = checked.passedModule();
    ASSERT_TRUE(module);

    // Derivatives exist in fragment shaders only, so the visibility is that single stage, while
    // `clamp` below keeps all three.
    auto* derivative = findCall(*module, "dpdx");
    ASSERT_TRUE(derivative);
    EXPECT_EQ(derivative->visibility(), Orrin::OptionSet<WGSL::ShaderStage> { WGSL::ShaderStage::Fragment });
    EXPECT_FALSE(derivative->isConstructor());
    EXPECT_FALSE(derivative->validateFunction());

    auto* clamp = findCall(*module, "clamp");
    ASSERT_TRUE(clamp);
    EXPECT_TRUE(clamp->validateFunction());
    EXPECT_EQ(clamp->visibility(), (Orrin::OptionSet<WGSL::ShaderStage> { WGSL::ShaderStage::Vertex, WGSL::ShaderStage::Fragment, WGSL::ShaderStage::Compute }));
    // `0` and `1` are abstract integers in the source; `x` makes the chosen overload f32, so they
    // must come out as f32 too.
    for (auto& argument : clamp->arguments())
        EXPECT_EQ(spelling(argument.get().inferredType()), "f32");

    auto* abs = findCall(*module, "abs");
    ASSERT_TRUE(abs);
    EXPECT_FALSE(abs->validateFunction());
    EXPECT_FALSE(abs->isConstructor());

    // The lookup goes by resolved name, so the source's `vec3f(x)` is found as `vec3`.
    auto* vector = findCall(*module, "vec3");
    ASSERT_TRUE(vector);
    EXPECT_TRUE(vector->isConstructor());

    auto* dot = findCall(*module, "dot");
    ASSERT_TRUE(dot);
    EXPECT_FALSE(dot->isConstructor());
    EXPECT_EQ(spelling(dot->inferredType()), "f32");
    EXPECT_TRUE(module->usesDot());
}

// Parses, orders and type-checks without the later passes, so that the tree can be looked at after a
// failed check.
struct TypeCheckedTree {
    WGSL::ShaderModule module;
    // Empty as long as the passes run so far have succeeded; otherwise it holds the failure of the
    // first pass that went wrong.
    std::optional<WGSL::FailedCheck> failure;

    // Each pass needs the result of the one before, so a failure stops the chain and leaves the
    // module as that pass left it. The configuration is the default one, not `allExtensions()`, so
    // sources used here cannot count on extensions.
    explicit TypeCheckedTree(const std::string& source)
        : module(Orrin::String(std::span<const char>(source.data(), source.size())), WGSL::Configuration { })
    {
        failure = WGSL::parse(module);
        if (!failure)
            failure = WGSL::reorderGlobals(module);
        if (!failure)
            failure = WGSL::typeCheck(module);
    }

    // Gives the first error's text. An empty string stands both for success and for a failure
    // without errors, so a caller that expects a failure has to compare with the full text.
    std::string message() const
    {
        if (!failure || failure->errors.isEmpty())
            return "";
        // The characters belong to a temporary; they are copied into the returned std::string
        // before it goes away.
        return failure->errors[0].message().utf8().data();
    }
};

// Pins the order of steps within a call: the must-use check, then conversion of the arguments to
// the chosen parameter types, then the check of their values. Looking at the argument types after
// a failure shows how far the call got.
TEST(TypeCheckOverloads, ArgumentTypesStayOverwrittenWhenTheChoiceFails)
{
    {
        TypeCheckedTree tree(inFunction("let x = 1.0f;\n_ = clamp(x, 2.0, 1.0);"));
        EXPECT_EQ(tree.message(), "clamp called with low (2f) greater than high (1f)");
        auto* clamp = findCall(tree.module, "clamp");
        ASSERT_TRUE(clamp);
        for (auto& argument : clamp->arguments())
            EXPECT_EQ(spelling(argument.get().inferredType()), "f32");
    }
    {
        // `-1` does not fit u32, yet its type already reads u32: the type is overwritten even
        // though the value's conversion fails.
        TypeCheckedTree tree(inFunction("let x = 1u;\n_ = max(x, -1);"));
        EXPECT_EQ(tree.message(), "value -1 cannot be represented as 'u32'");
        auto* max = findCall(tree.module, "max");
        ASSERT_TRUE(max);
        EXPECT_EQ(spelling(max->arguments()[0].get().inferredType()), "u32");
        EXPECT_EQ(spelling(max->arguments()[1].get().inferredType()), "u32");
    }
    {
        // The must-use error comes before the concretisation.
        TypeCheckedTree tree(inFunction("max(1, 2u);"));
        EXPECT_EQ(tree.message(), "ignoring return value of builtin 'max'");
        auto* max = findCall(tree.module, "max");
        ASSERT_TRUE(max);
        // Had the conversion run first, the `2u` beside it would have turned this argument into
        // u32.
        EXPECT_EQ(spelling(max->arguments()[0].get().inferredType()), "<AbstractInt>");
    }
}

} // namespace

namespace {

// Every builtin of the table, called with argument lists of many shapes, in value, statement and constant
// positions: each check must end in success or one message, never in a stop.
TEST(TypeCheckOverloads, EveryBuiltinWithOddArgumentsEndsInAMessage)
{
    // The names refer to the globals in `prelude` and the variables in `locals`. The locals `x`,
    // `v` and `m` do not exist at module scope, so in the `const` position such lists have to end
    // in a message.
    static const char* const argumentLists[] = {
        "",
        "1",
        "-1",
        "1.5",
        "true",
        "x",
        "1, 2",
        "1u, 2u, 3u",
        "x, x, x, x",
        "v, v",
        "v, 1",
        "vec2i(-9, 9)",
        "t, s, v",
        "0, t, s, v, vec2i(0, 9)",
        "t, s, v, vec2i(0, 9)",
        "d, s, v",
        "&w",
        "&a",
        "&a, 1",
        "&a, 1, 2",
        "m",
        "m, m",
        "array(1, 2)",
        "p",
        "st, vec2i(0, 0), vec4f()",
    };
    // `enable` has to stay first, because WGSL directives must precede all declarations.
    const std::string prelude =
        "enable f16;\n"
        "@group(0) @binding(0) var t: texture_2d<f32>;\n"
        "@group(0) @binding(1) var s: sampler;\n"
        "@group(0) @binding(2) var d: texture_depth_2d;\n"
        "@group(0) @binding(3) var st: texture_storage_2d<rgba8unorm, write>;\n"
        "var<workgroup> w: i32;\n"
        "var<workgroup> a: atomic<u32>;\n"
        "var<private> p: array<i32, 4>;\n";
    const std::string locals = "  let x = 1.5f;\n  let v = vec2f(1, 2);\n  let m = mat2x2f();\n";

    auto configuration = allExtensions();
    // The surroundings check on their own, so every message below comes from the call.
    ASSERT_TRUE(outcomeOf(prelude + "fn g() {\n" + locals + "  _ = p[0] + w;\n  _ = atomicLoad(&a) + u32(x);\n  _ = textureSample(t, s, v);\n}\n", configuration).succeeded);
    unsigned checks = 0;
    unsigned successes = 0;
    for (auto& entry : WGSL::sharedOverloadedOperations()) {
        std::string name = entry.key.utf8().data();
        // Keeps entries that can be written as a call, which excludes operator spellings. The cast
        // is needed because std::isalpha is undefined for negative values, which a plain char may
        // hold.
        if (!std::isalpha(static_cast<unsigned char>(name[0])))
            continue;
        for (auto* arguments : argumentLists) {
            std::string call = name + "(" + arguments + ")";
            // The three sources put the call where its value is used, where it stands as a
            // statement, and where it must be constant. A builtin may pass in one and fail in
            // another, as `workgroupBarrier()` does: fine as a statement, refused as a value.
            for (auto& source : {
                     prelude + "fn g() {\n" + locals + "  _ = " + call + ";\n}\n",
                     prelude + "fn g() {\n" + locals + "  " + call + ";\n}\n",
                     prelude + "const c = " + call + ";\n",
                 }) {
                auto outcome = outcomeOf(source, configuration);
                if (!outcome.succeeded) {
                    EXPECT_FALSE(outcome.message.empty()) << source;
                }
                successes += outcome.succeeded;
                ++checks;
            }
        }
    }
    // A name contributes 25 argument lists times 3 positions, 75 checks, so passing 10000 takes at
    // least 134 names (134 * 75 = 10050). This notices a table that is empty or mostly skipped;
    // the success count notices sources that fail for a common reason.
    EXPECT_GT(checks, 10000u);
    EXPECT_GT(successes, 100u);

    // Callees that are not table spellings: constructors by type, user functions and structures, aliases.
    static const char* const callees[] = {
        "vec3<f32>", "vec2f", "vec4h", "mat2x2<f32>", "mat3x2h", "array", "array<f32, 2>", "array<f32>", "array<S, 1>",
        "array<array<f32, 2>, 2>", "S", "A", "R", "f", "h", "bitcast<u32>", "bitcast<vec2<f16>>", "bitcast", "ptr<function, i32>",
        "atomic<i32>", "texture_2d<f32>", "sampler", "vec3", "f32<i32>", "S<i32>", "x", "w",
    };
    // Supplies the names used by `callees`: a structure, a fixed-size and a runtime-sized array
    // alias, a plain function and a must-use one. `x` and `w` in that list name variables, so
    // calling them covers callees that cannot be called at all.
    const std::string declarations = prelude
        + "struct S { x: i32, y: f32 }\n"
          "alias A = array<f32, 2>;\n"
          "alias R = array<f32>;\n"
          "fn f(x: i32) -> i32 { return x; }\n"
          "@must_use fn h() -> i32 { return 1; }\n";
    ASSERT_TRUE(outcomeOf(declarations + "fn g() {\n" + locals + "  _ = S(f(1), x);\n  _ = A();\n}\n", configuration).succeeded);
    for (auto* callee : callees) {
        for (auto* arguments : argumentLists) {
            std::string call = std::string(callee) + "(" + arguments + ")";
            // Adds an override position to the three above, giving 27 callees * 25 lists * 4
            // positions = 2700 sources. Successes are not counted here; the check of
            // `declarations` before the loop shows that the surroundings themselves pass.
            for (auto& source : {
                     declarations + "fn g() {\n" + locals + "  _ = " + call + ";\n}\n",
                     declarations + "fn g() {\n" + locals + "  " + call + ";\n}\n",
                     declarations + "const c = " + call + ";\n",
                     declarations + "override o = " + call + ";\n",
                 }) {
                auto outcome = outcomeOf(source, configuration);
                if (!outcome.succeeded) {
                    EXPECT_FALSE(outcome.message.empty()) << source;
                }
            }
        }
    }
}

} // namespace
