#include "CompilerTestSupport.h"

#include "WGSL/AST/AST.h"
#include "WGSL/BodyFacts.h"
#include "WGSL/GlobalSorting.h"
#include "WGSL/Parser.h"
#include "WGSL/TypeCheck.h"
#include "WGSL/VisibilityValidator.h"
#include "WGSL/WGSLShaderModule.h"

using namespace CompilerTest;
using WGSL::BodyFact;
using Facts = Orrin::OptionSet<BodyFact>;

namespace {

struct FactsCase {
    const char* source;
    // The facts the checker records of `f`, which the walk of the body as the check left it finds too.
    Facts facts;
};

const char* const handles = "@group(0) @binding(0) var t: texture_2d<f32>;\n@group(0) @binding(1) var s: sampler;\n";

const FactsCase factsCases[] = {
    { "fn f() { }", { } },
    { "fn g() { }\nfn f() { g(); }", BodyFact::CallsUserFunction },
    { "fn g() -> i32 { return 0; }\nfn f() { var a: array<i32, 2>; a[g()] = 1; }", { BodyFact::CallsUserFunction } },
    // A type's constructor is no user call.
    { "struct S { x: i32 }\nfn f() { _ = S(1); }", { } },
    { "fn f() { discard; }", BodyFact::UsesStageLimitedFeature },
    { "fn f() -> f32 { return dpdx(1.0); }", BodyFact::UsesStageLimitedFeature },
    { "fn f() { var x = 1; let p = &x; }", BodyFact::HoldsPointerOrHandle },
    { "fn f(p: ptr<function, i32>) { *p = 1; }", BodyFact::HoldsPointerOrHandle },
    // A module's texture named only as a let's initializer, or only as a builtin's argument: the checker
    // first types the name as a reference to it.
    { "@group(0) @binding(0) var t: texture_2d<f32>;\nfn f() { let u = t; }", BodyFact::HoldsPointerOrHandle },
    { "@group(0) @binding(0) var t: texture_2d<f32>;\nfn f() -> vec2u { return textureDimensions(t); }", BodyFact::HoldsPointerOrHandle },
    // A for header the lowering takes, nested in another statement, and one it leaves.
    { "fn f() { var v = vec2f(); if true { for (var i = 0; i < 2; v.yx += vec2f(1.0)) { i++; } } }", BodyFact::LowersForHeader },
    { "fn f() { var v = vec2f(); for (var i = 0; i < 2; v.x += 1.0) { i++; } }", { } },
};

} // namespace

TEST(BodyFacts, CheckerRecordsWhatTheBodyHolds)
{
    for (auto& testCase : factsCases) {
        SCOPED_TRACE(testCase.source);
        // Checked only: the later rewrites take some of these away (a hoisted index call, a folded pointer).
        std::string source = testCase.source;
        WGSL::ShaderModule module(Orrin::String(std::span<const char>(source.data(), source.size())), WGSL::Configuration { });
        auto failure = WGSL::parse(module);
        if (!failure)
            failure = WGSL::reorderGlobals(module);
        if (!failure)
            failure = WGSL::typeCheck(module);
        ASSERT_FALSE(failure);
        WGSL::AST::Function* function = nullptr;
        for (auto& declaration : module.declarations()) {
            auto* candidate = Orrin::dynamicDowncast<WGSL::AST::Function>(declaration.get());
            if (candidate && candidate->name().id() == "f"_s)
                function = candidate;
        }
        ASSERT_TRUE(function);
        EXPECT_EQ(module.bodyFacts().recorded(*function), testCase.facts);
        EXPECT_EQ(WGSL::computeBodyFacts(*function), testCase.facts);
    }
}

TEST(BodyFacts, ATextureLetIsFoldedInABodyWithNoOtherHandle)
{
    // Once left in place when the name was the body's only handle.
    auto compiled = compile(std::string(handles) + "@fragment fn main() -> @location(0) vec4f { let u = t; let v = s; return vec4f(); }");
    ASSERT_TRUE(compiled.text) << compiled.error;
    EXPECT_EQ(occurrences(*compiled.text, "local0"), 0u) << *compiled.text;
    EXPECT_EQ(occurrences(*compiled.text, "local1"), 0u) << *compiled.text;
}

#if defined(KESTRIN_ASAN_BUILD)
// The sanitizer build is where every test runs with the re-checks; a configuration that dropped them there
// would leave the death test below skipped unnoticed.
TEST(BodyFacts, TheSanitizerBuildReChecks)
{
    EXPECT_TRUE(WGSL::bodyFactChecksEnabled);
}
#endif

using BodyFactsDeathTest = ::testing::Test;

TEST(BodyFactsDeathTest, AReaderStopsOnABodyThatGainedAnUnrecordedFact)
{
    if (!WGSL::bodyFactChecksEnabled)
        GTEST_SKIP() << "this build leaves out the body-fact re-checks (they run in Debug, sanitizer and fuzzing builds)";
    auto checked = checkedModule("fn f() { }\n@fragment fn main() { f(); }");
    ASSERT_TRUE(checked);
    auto& module = checked->module();
    auto* function = checked->function("f");
    ASSERT_TRUE(function);
    // A rewrite that adds a discard without recording it: the visibility check would skip the body.
    function->body().statements().append(module.astBuilder().construct<WGSL::AST::DiscardStatement>(WGSL::SourceSpan::empty()));
    EXPECT_DEATH(WGSL::validateVisibility(module), "BodyFacts\\.cpp:[0-9]+: void WGSL::checkBodyFacts\\(.*\\): !held \\|\\| !held->containsAny\\(unrecorded\\)");
}

TEST(BodyFacts, AFactTheBodyNoLongerHoldsDoesNotStop)
{
    auto checked = checkedModule("fn f() { discard; }\n@fragment fn main() { f(); }");
    ASSERT_TRUE(checked);
    auto& module = checked->module();
    auto* function = checked->function("f");
    ASSERT_TRUE(function);
    // Only pessimistic: the reader walks the body for nothing.
    function->body().statements().clear();
    EXPECT_FALSE(WGSL::validateVisibility(module));
}
