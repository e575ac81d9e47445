// What a call calls, as the checker records it on the call, and the passes that read it. Each row declares
// something spelt like a builtin or like a name the compiler makes (mangled functions are function0,
// function1, ... in declaration order; type aliases keep their written names), so that a pass going back to
// the call's spelling would take the call for something else.

#include "CompilerTestSupport.h"

#include "WGSL/BodyFacts.h"
#include "WGSL/OverloadedDeclaration.h"
#include "WGSL/Types.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace CompilerTest;
using WGSL::AST::CallTargetKind;

struct RecordedCase {
    const char* name;
    const char* declarations;
    // The one call of the entry point.
    const char* call;
    CallTargetKind kind;
    // The written name of the function called, the builtin row's name, or the constructed type.
    const char* callee;
};

const RecordedCase recordedCases[] = {
    { "UserFunctionSpeltLikeABuiltin", "fn max(a: i32, b: i32) -> i32 { return a; }\n", "max(1, 2)", CallTargetKind::UserFunction, "max" },
    { "UserFunctionSpeltLikeAMangledName", "fn function1() -> i32 { return 1; }\nfn function0() -> i32 { return function1(); }\n", "function1()", CallTargetKind::UserFunction, "function1" },
    { "Builtin", "", "max(1, 2)", CallTargetKind::Builtin, "max" },
    { "AliasSpeltLikeABuiltin", "alias workgroupBarrier = i32;\n", "workgroupBarrier(1)", CallTargetKind::ValueConstructor, "i32" },
    { "AliasSpeltLikeAMangledName", "alias function0 = vec2u;\nfn h() { }\n", "function0(1u)", CallTargetKind::ValueConstructor, "vec2" },
    { "VectorType", "", "vec3f(1.0)", CallTargetKind::ValueConstructor, "vec3" },
    { "TypeGenerator", "", "vec2(1, 2)", CallTargetKind::ValueConstructor, "vec2" },
    // Mangled, the structure is type0.
    { "StructureSpeltLikeABuiltin", "struct textureSample { a: i32 }\n", "textureSample(1)", CallTargetKind::StructureConstructor, "type0" },
    { "ArrayAliasSpeltLikeAMangledName", "alias function0 = array<i32, 2>;\nfn h() { }\n", "function0(1, 2)", CallTargetKind::ArrayConstructor, "array<i32, 2>" },
    { "Array", "", "array<f32, 2>(1, 2)", CallTargetKind::ArrayConstructor, "array<f32, 2>" },
    { "Bitcast", "", "bitcast<u32>(1i)", CallTargetKind::Bitcast, "" },
};

class CallTargetRecorded : public testing::TestWithParam<RecordedCase> { };

TEST_P(CallTargetRecorded, TheCheckerRecordsWhatTheCallCalls)
{
    auto& row = GetParam();
    CheckedModule checked(std::string(row.declarations) + "@compute @workgroup_size(1) fn main() { let x = " + row.call + "; }\n");
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto* main = checked.function("main");
    ASSERT_TRUE(main);
    auto calls = collect<WGSL::AST::CallExpression>(*main);
    ASSERT_EQ(calls.size(), 1u);
    auto& call = *calls[0];
    EXPECT_EQ(call.calleeKind(), row.kind);
    EXPECT_EQ(call.isUserFunctionCall(), row.kind == CallTargetKind::UserFunction);
    bool isConstructor = row.kind == CallTargetKind::ValueConstructor || row.kind == CallTargetKind::StructureConstructor || row.kind == CallTargetKind::ArrayConstructor;
    EXPECT_EQ(call.isConstructor(), isConstructor);
    std::string callee = row.callee;

    if (row.kind == CallTargetKind::UserFunction) {
        ASSERT_TRUE(call.calledFunction());
        EXPECT_EQ(call.calledFunction(), checked.function(row.callee));
        EXPECT_EQ(text(call.calledFunction()->unmangledName()), callee);
    } else
        EXPECT_FALSE(call.calledFunction());

    if (row.kind == CallTargetKind::Builtin || row.kind == CallTargetKind::ValueConstructor) {
        EXPECT_EQ(call.builtinDeclaration(), WGSL::lookupBuiltinDeclaration(string(callee)));
        EXPECT_TRUE(call.builtinDeclaration());
    } else
        EXPECT_FALSE(call.builtinDeclaration());

    if (row.kind == CallTargetKind::StructureConstructor || row.kind == CallTargetKind::ArrayConstructor) {
        ASSERT_TRUE(call.constructedType());
        EXPECT_EQ(text(call.constructedType()->toString()), callee);
    } else if (row.kind == CallTargetKind::ValueConstructor)
        EXPECT_EQ(call.constructedType(), call.inferredType());
    else
        EXPECT_FALSE(call.constructedType());
}

INSTANTIATE_TEST_SUITE_P(CallTarget, CallTargetRecorded, testing::ValuesIn(recordedCases), [](auto& info) {
    return std::string(info.param.name);
});

// A user function has no template parameters: the list is refused rather than dropped.
TEST(CallTarget, UserFunctionsTakeNoTemplateArguments)
{
    expectCheckCases({
        { "fn bitcast(x: i32) -> u32 { return u32(x); }\nfn f() { _ = bitcast<u32>(1); }", "function 'bitcast' does not take template arguments", 2, 13 },
        { "fn vec2(x: i32) -> i32 { return x; }\nfn f() { _ = vec2<i32>(1); }", "function 'vec2' does not take template arguments", 2, 13 },
        { "fn bitcast(x: i32) -> u32 { return u32(x); }\nfn f() { _ = bitcast(1); }", "", 0, 0 },
    });
}

// The static check of modules whose verdict a pass reading the call's spelling would change.
TEST(CallTarget, PassesReadTheRecordedCallee)
{
    constexpr const char* nonUniform = "@compute @workgroup_size(1) fn main(@builtin(local_invocation_index) i: u32) {\n";
    expectCheckCases({
        // Uniformity: a constructor of an alias spelt like a barrier, or like the mangled name of a function that
        // holds one, requires nothing; nor does a user function spelt like a barrier.
        { std::string("alias workgroupBarrier = i32;\n") + nonUniform + "  if (i == 0u) { _ = workgroupBarrier(1); }\n}", "", 0, 0 },
        { std::string("fn h() { workgroupBarrier(); }\nalias function0 = i32;\n") + nonUniform + "  h();\n  if (i == 0u) { _ = function0(1); }\n}", "", 0, 0 },
        { std::string("fn workgroupBarrier() { }\n") + nonUniform + "  if (i == 0u) { workgroupBarrier(); }\n}", "", 0, 0 },
        // The result of a constructor of an alias spelt like an atomic is as uniform as its argument.
        { std::string("alias atomicAdd = u32;\n") + nonUniform + "  if (atomicAdd(1u) == 0u) { workgroupBarrier(); }\n}", "", 0, 0 },
        // A user function that needs uniform control flow is named as written.
        { std::string("fn textureSample() { workgroupBarrier(); }\n") + nonUniform + "  if (i == 0u) { textureSample(); }\n}", "call to 'textureSample' requires uniform control flow", 3, 17 },
        // Alias analysis: h writes only through its pointer. The constructor spelt like w's mangled name does not
        // write the global w writes; nor does one spelt like atomicStore write its argument.
        { "var<private> gv: i32;\nfn w() { gv = 1; }\nalias function0 = i32;\nfn h(p: ptr<private, i32>) { _ = function0(2); *p = 3; }\n@compute @workgroup_size(1) fn main() { w(); h(&gv); }", "", 0, 0 },
        { "alias atomicStore = i32;\nvar<private> gv: i32;\nfn q(p: ptr<private, i32>) -> i32 { return *p + atomicStore(gv); }\n@compute @workgroup_size(1) fn main() { _ = q(&gv); }", "", 0, 0 },
        // The control: a user function that writes the global does alias it.
        { "var<private> gv: i32;\nfn w() { gv = 1; }\nfn h(p: ptr<private, i32>) { w(); *p = 3; }\n@compute @workgroup_size(1) fn main() { h(&gv); }", "invalid aliased pointer argument", 4, 42 },
    });
}

// Evaluation-order rewriting hoists an assignment target's index only when it may have a side effect: a
// constructor spelt like an atomic or like a mangled function has none. The body holds a pointer, so that the
// rewriting walks it.
TEST(CallTarget, EvaluationOrderHoistsOnlyCallsWithSideEffects)
{
    auto moduleWith = [](const std::string& declarations, const std::string& index) {
        return declarations
            + "@group(0) @binding(0) var<storage, read_write> a: array<i32, 4>;\n"
              "@compute @workgroup_size(1) fn main() {\n  var i = 1u;\n  let p = &i;\n  a[" + index + "] = 1;\n}\n";
    };
    const std::tuple<std::string, std::string, bool> cases[] = {
        { "alias atomicAdd = u32;\n", "atomicAdd(*p)", false },
        { "fn h() -> u32 { return 1u; }\nalias function0 = u32;\n", "function0(*p)", false },
        { "fn h() -> u32 { return 1u; }\n", "h() + *p", true },
    };
    for (auto& [declarations, index, hoisted] : cases) {
        auto checked = checkedModule(moduleWith(declarations, index));
        ASSERT_TRUE(checked);
        EXPECT_EQ(checked->dump().find("__evalOrder") != std::string::npos, hoisted) << index << "\n" << checked->dump();
    }
}

// The facts of a body tell a user function call from a constructor by what the call calls, both as the checker
// records them and as they are computed again from the tree after mangling.
TEST(CallTarget, BodyFactsCountOnlyUserFunctionCalls)
{
    const std::pair<const char*, bool> cases[] = {
        { "alias function0 = i32;\nfn h() -> i32 { return 1; }\n@compute @workgroup_size(1) fn main() { _ = function0(1); }\n", false },
        { "fn max(a: i32, b: i32) -> i32 { return a; }\n@compute @workgroup_size(1) fn main() { _ = max(1, 2); }\n", true },
    };
    for (auto& [source, callsUserFunction] : cases) {
        CheckedModule checked(source);
        ASSERT_TRUE(checked.succeeded()) << checked.error();
        auto* main = checked.function("main");
        ASSERT_TRUE(main);
        EXPECT_EQ(checked.module().bodyFacts().mayHave(*main, WGSL::BodyFact::CallsUserFunction), callsUserFunction) << source;
        EXPECT_EQ(WGSL::computeBodyFacts(*main).contains(WGSL::BodyFact::CallsUserFunction), callsUserFunction) << source;
    }
}

// The call graph keeps the calls of user functions spelt like builtins, and only those.
TEST(CallTarget, CallGraphHoldsUserFunctionsSpeltLikeBuiltins)
{
    CheckedModule checked(
        "fn workgroupBarrier() { }\n"
        "fn textureSample() -> i32 { return 1; }\n"
        "alias atomicLoad = i32;\n"
        "@compute @workgroup_size(1) fn main() { workgroupBarrier(); _ = atomicLoad(textureSample()); _ = max(1, 2); }\n");
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto* main = checked.function("main");
    ASSERT_TRUE(main);
    auto* callees = checked.callGraph().callees(*main);
    ASSERT_TRUE(callees);
    ASSERT_EQ(callees->size(), 2u);
    EXPECT_EQ((*callees)[0].target, checked.function("workgroupBarrier"));
    EXPECT_EQ((*callees)[1].target, checked.function("textureSample"));
}

// IO validation takes a pair only from a call of a sampling builtin's row. The user function spelt like one,
// called with t0 and s0, records no pair of them; the builtin it calls records t1 and s1.
TEST(CallTarget, SamplerPairsComeFromTheBuiltinRowNotTheWrittenName)
{
    CheckedModule checked(
        "@group(0) @binding(0) var t0: texture_2d<f32>;\n"
        "@group(0) @binding(1) var t1: texture_2d<f32>;\n"
        "@group(1) @binding(0) var s0: sampler;\n"
        "@group(1) @binding(1) var s1: sampler;\n"
        "fn textureSampleLevel(x: texture_2d<f32>, y: sampler) -> vec4f { return textureSample(t1, s1, vec2f()); }\n"
        "@fragment fn fs() -> @location(0) vec4f { return textureSampleLevel(t0, s0); }\n");
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    WGSL::CallGraph::EntryPoint* fs = nullptr;
    for (auto& entryPoint : checked.callGraph().entryPoints()) {
        if (text(entryPoint.originalName) == "fs")
            fs = &entryPoint;
    }
    ASSERT_TRUE(fs);
    ASSERT_EQ(fs->textureSamplerPairs.size(), 1u);
    EXPECT_EQ(fs->textureSamplerPairs[0], (WGSL::CallGraph::TextureSamplerPair { 0, 1, 1, 1 }));
}

} // namespace
