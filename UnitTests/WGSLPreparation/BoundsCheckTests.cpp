// The clamps of index accesses, and the checks that wait for the override values and run in generate.

#include "PrepareTestSupport.h"

#include "WGSL/CallGraph.h"
#include "WGSL/DeviceState.h"
#include "WGSL/Reflection.h"

#include <vector>

namespace {

using namespace PrepareTestSupport;
using namespace WGSL;

// ----- Clamps in the prepared tree -----

const PreparedDumpCase boundsCheckDumpCases[] = {
    { "VectorIndexClampedWithConversion",
        "@compute @workgroup_size(1) fn main() { var v = vec4<f32>(1.0); var i = 2; v[i] = 1.0; }",
        { "local0[__wgslMin(u32(local1), 4u - 1u)] = 1.000000;" }, { } },
    { "UnsignedIndexNeedsNoConversion",
        "@compute @workgroup_size(1) fn main() { var v = vec4<f32>(1.0); let i = 2u; v[i] = 1.0; }",
        { "local0[__wgslMin(local1, 4u - 1u)] = 1.000000;" }, { "u32(local1)" } },
    // A u32 variable is read as a reference, which is not the u32 type itself.
    { "UnsignedVariableIndexIsConverted",
        "@compute @workgroup_size(1) fn main() { var v = vec4<f32>(1.0); var i = 2u; v[i] = 1.0; }",
        { "local0[__wgslMin(u32(local1), 4u - 1u)] = 1.000000;" }, { } },
    { "MatrixIndexClampedByColumns",
        "@compute @workgroup_size(1) fn main() { var m = mat3x2<f32>(); var i = 1; m[i] = vec2<f32>(); }",
        { "local0[__wgslMin(u32(local1), 3u - 1u)]" }, { } },
    { "LiteralVectorIndexStillClamped",
        "@compute @workgroup_size(1) fn main() { var v = vec4<f32>(1.0); v[2] = 1.0; }",
        { "local0[__wgslMin(u32(2), 4u - 1u)]" }, { } },
    { "ConstantArrayConstantIndexLeftAlone",
        "const a = array<i32, 3>(1, 2, 3); @compute @workgroup_size(1) fn main() { let x = a[1]; }",
        { "var local0 = global0[1];" }, { "__wgslMin" } },
    { "FixedArrayClampWaitsForGenerate",
        "@compute @workgroup_size(1) fn main() { var a = array<i32, 4>(); var i = 1; a[i] = 2; }",
        { "local0[local1] = 2;" }, { "__wgslMin" } },
    { "RuntimeArrayClampSaturatesTheLength",
        "@group(0) @binding(0) var<storage, read_write> buf: array<f32>;\n"
        "@compute @workgroup_size(1) fn main() { var i = 1; buf[i] = 2.0; }",
        { "global0[__wgslMin(u32(local0), max(__global0_ArrayLength / 4u, 1u) - 1u)] = 2.000000;" }, { } },
    { "SharedAccessClampedOnce",
        "@group(0) @binding(0) var<storage, read_write> buf: array<vec4<f32>>;\n"
        "@compute @workgroup_size(1) fn main() { var i = 1; let p = &buf[i]; *p = vec4<f32>(); *p = vec4<f32>(1.0); }",
        { "global0[__wgslMin(u32(__evalOrder0), max(__global0_ArrayLength / 16u, 1u) - 1u)] = vec4<f32>();",
            "global0[__wgslMin(u32(__evalOrder0), max(__global0_ArrayLength / 16u, 1u) - 1u)] = vec4<f32>(1.000000);" },
        { "u32(__wgslMin", "__wgslMin(__wgslMin" } },
    { "OverrideInitializerNeverClamped",
        "override a: i32 = 2;\noverride b: i32 = vec3<i32>(1, 2, 3)[a];\n@compute @workgroup_size(1) fn main() { _ = b; }",
        { "vec3<i32>(1, 2, 3)[global0]" }, { "__wgslMin" } },
    { "NestedAccessesEachClamped",
        "@compute @workgroup_size(1) fn main() { var m = mat4x4<f32>(); var i = 1; var j = 2; m[i][j] = 1.0; }",
        { "local0[__wgslMin(u32(local1), 4u - 1u)][__wgslMin(u32(local2), 4u - 1u)] = 1.000000;" }, { } },
};

// A clamp turns an index into min(u32(index), count - 1u): for a vec4, 2 stays 2, while -1
// converts to 4294967295 and lands on 3. A runtime array takes its count from its length divided
// by the element size, 4 for f32 and 16 for vec4<f32>; max(..., 1u) keeps a count of zero from
// wrapping around in the subtraction. A fixed array shows no clamp in these dumps, because its
// clamp is inserted when the deferred checks run. The lambda turns each row's name into a test
// name, so names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Prepare, PreparedDump, testing::ValuesIn(boundsCheckDumpCases), [](auto& info) { return std::string(info.param.name); });

// ----- Deferred checks run by generate -----

const DeferredCheckCase boundsCheckDeferredCases[] = {
    { "ArrayIndexedOutOfBounds", "override k: i32;\n@compute @workgroup_size(1) fn main() { var a = array<i32, 4>(); a[k] = 1; }",
        { { "k", 4 } }, "index 4 out of bounds [0..3]" },
    { "ArrayIndexedInBounds", "override k: i32;\n@compute @workgroup_size(1) fn main() { var a = array<i32, 4>(); a[k] = 1; }",
        { { "k", 2 } }, "" },
    { "ArrayIndexedNegative", "override k: i32;\n@compute @workgroup_size(1) fn main() { var a = array<i32, 4>(); a[k] = 1; }",
        { { "k", -1 } }, "index -1 out of bounds [0..3]" },
    { "VectorIndexedOutOfBounds", "override k: i32;\n@compute @workgroup_size(1) fn main() { var v = vec4<f32>(); v[k] = 1.0; }",
        { { "k", 4 } }, "index 4 out of bounds[0..3]" },
    { "RuntimeArrayNegativeIndex",
        "override k: i32;\n@group(0) @binding(0) var<storage, read_write> buf: array<f32>;\n@compute @workgroup_size(1) fn main() { buf[k] = 1.0; }",
        { { "k", -2 } }, "index -2 out of bounds" },
    { "OverrideSizedArrayOfZero",
        "override n: u32;\nvar<workgroup> w: array<f32, n>;\n@compute @workgroup_size(1) fn main() { var i = 0; w[i] = 1.0; }",
        { { "n", 0 } }, "array count must be greater than 0" },
    { "ShiftByOverride",
        "override s: u32;\n@compute @workgroup_size(1) fn main() { var x = 1u; let y = x << s; }",
        { { "s", 32 } }, "shift left value must be less than the bit width of the shifted value, which is 32" },
    { "ShiftByOverrideInRange",
        "override s: u32;\n@compute @workgroup_size(1) fn main() { var x = 1u; let y = x << s; }",
        { { "s", 31 } }, "" },
    { "GuardedByFalseAnd",
        "override s: u32;\n@compute @workgroup_size(1) fn main() { var x = 1u; let y = false && ((x << s) == 0u); }",
        { { "s", 32 } }, "" },
    { "GuardedByTrueAnd",
        "override s: u32;\n@compute @workgroup_size(1) fn main() { var x = 1u; let y = true && ((x << s) == 0u); }",
        { { "s", 32 } }, "shift left value must be less than the bit width of the shifted value, which is 32" },
    { "GuardedByOverrideOr",
        "override s: u32;\noverride b: bool;\n@compute @workgroup_size(1) fn main() { var x = 1u; let y = b || ((x << s) == 0u); }",
        { { "s", 32 }, { "b", 1 } }, "" },
    { "NestedGuardsFalseThenTrueRun",
        "override s: u32;\n@compute @workgroup_size(1) fn main() { var x = 1u; let y = false || (true && ((x << s) == 0u)); }",
        { { "s", 32 } }, "shift left value must be less than the bit width of the shifted value, which is 32" },
    { "NestedGuardsTrueSkips",
        "override s: u32;\n@compute @workgroup_size(1) fn main() { var x = 1u; let y = true || (true && ((x << s) == 0u)); }",
        { { "s", 32 } }, "" },
    { "NestedGuardsInnerFalseSkips",
        "override s: u32;\n@compute @workgroup_size(1) fn main() { var x = 1u; let y = false || (false && ((x << s) == 0u)); }",
        { { "s", 32 } }, "" },
};

// The rows sit on both sides of each limit: for four elements, 2 passes while 4 and -1 fail; for a
// 32-bit shift, 31 passes and 32 fails. The guard rows keep s at 32 and vary the left operands:
// false && and true || (or b || with b set) skip the shift check, true && and false || let it run,
// and nested guards must all let it run. The message for arrays has a space before [0..3], the one
// for vectors has none.
INSTANTIATE_TEST_SUITE_P(BoundsCheck, DeferredChecks, testing::ValuesIn(boundsCheckDeferredCases), [](auto& info) { return std::string(info.param.name); });

// Preparation has to succeed although k's declaration gives it no value, since one may still be
// supplied to generate. The failure therefore belongs to the deferred checks, which this test
// walks by hand.
TEST(Generate, UnevaluableOverrideExpressionFails)
{
    // The override has no value and no initializer: its expression cannot be evaluated.
    CheckedModule checked("override k: f32;\n@compute @workgroup_size(1) fn main() { let y = k * 2.0; }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto& module = checked.module();
    // The outcome must stay alive until the checks have run, because the checks prepareAll
    // registers leave the module when it is destroyed.
    auto outcome = prepareAll(module, { "main" });
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
    size_t registered = module.overrideValidations().size();
    EXPECT_GE(registered, 1u);
    // Run the checks directly with no values: the override-expression check reports first.
    OverrideValues values;
    std::optional<CompilationMessage> first;
    // A check returns an empty optional when it passes, so after the loop first holds the earliest
    // failure, or nothing if they all passed.
    for (auto& validation : module.overrideValidations()) {
        if ((first = validation(values)))
            break;
    }
    ASSERT_TRUE(first);
    EXPECT_EQ(text(first->message()), "Failed to evaluate override value");
    EXPECT_EQ(first->span().line, 2u);
}

// For a fixed-size array the clamp is a side effect of running its deferred check: the check
// reports no message but rewrites the index access in the module's tree. That change must not
// outlast one generate, or the next one would start from a tree that is already clamped.
TEST(Generate, DeferredClampIsInsertedPerGenerateAndUndone)
{
    CheckedModule checked("@compute @workgroup_size(1) fn main() { var a = array<i32, 4>(); var i = 1; a[i] = 2; }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto& module = checked.module();
    auto outcome = prepareAll(module, { "main" });
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome));
    auto prepared = dump(module);
    size_t before = module.overrideValidations().size();
    // Run the checks inside a scope of our own, as generate does, and look at the clamp before it closes.
    {
        // The scope has to open before the checks run. What they change while it is open, the
        // index access and the usesMin flag, is rolled back when it closes.
        CompilationScope scope(module);
        OverrideValues values;
        for (auto& validation : module.overrideValidations())
            EXPECT_FALSE(validation(values));
        // local0 is a and local1 is i. The variable i is converted with u32, and 4u - 1u gives 3,
        // so its value 1 passes through unchanged.
        EXPECT_NE(dump(module).find("local0[__wgslMin(u32(local1), 4u - 1u)] = 2;"), std::string::npos) << dump(module);
        EXPECT_TRUE(module.usesMin());
    }
    EXPECT_EQ(dump(module), prepared);
    // The checks outlive the scope because they belong to the preparation: a later generate needs
    // them to insert the clamp again.
    EXPECT_EQ(module.overrideValidations().size(), before);
    // The helper was asked for by that generate's clamp alone: the next generate decides again.
    EXPECT_FALSE(module.usesMin());
}

// The arrays have 4, 8 and 4 elements, so a and c can share the constants of their count while b,
// which stands between them, needs different ones. A mix-up in the sharing would show as a wrong
// count in one of the three assignments.
TEST(Generate, DeferredClampsShareTheirConstantsAndKeepEachCount)
{
    CheckedModule checked("@compute @workgroup_size(1) fn main() { var a = array<i32, 4>(); var b = array<i32, 8>(); var c = array<i32, 4>(); var i = 1; a[i] = 1; b[i] = 2; c[i] = 3; }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto& module = checked.module();
    auto outcome = prepareAll(module, { "main" });
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome));
    auto prepared = dump(module);
    // Twice, as two generates of one preparation would: each time every clamp gets its own array's count.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Declared inside the loop so that it closes at the end of each round. The second round
        // then starts from the prepared tree again, not from one that holds the clamps of the
        // first.
        CompilationScope scope(module);
        OverrideValues values;
        for (auto& validation : module.overrideValidations())
            EXPECT_FALSE(validation(values));
        // Until the end of the round this variable hides the text() helper that other tests here
        // call on messages.
        auto text = dump(module);
        // Locals are numbered in order of declaration: a, b and c are local0 to local2, and the
        // shared index i is local3.
        EXPECT_NE(text.find("local0[__wgslMin(u32(local3), 4u - 1u)] = 1;"), std::string::npos) << text;
        EXPECT_NE(text.find("local1[__wgslMin(u32(local3), 8u - 1u)] = 2;"), std::string::npos) << text;
        EXPECT_NE(text.find("local2[__wgslMin(u32(local3), 4u - 1u)] = 3;"), std::string::npos) << text;
    }
    EXPECT_EQ(dump(module), prepared);
}

// The lifetime of the outcome decides how long the checks stay registered: prepareAll adds them,
// and the closing brace of the inner block, which destroys the outcome, takes them away. Code that
// generates must therefore hold on to the outcome until it is done. Comparing with the count taken
// beforehand, not with zero, keeps the test true even if checks were registered before the
// preparation.
TEST(Generate, ChecksDroppedWithThePreparation)
{
    CheckedModule checked("override k: i32;\n@compute @workgroup_size(1) fn main() { var v = vec4<f32>(); v[k] = 1.0; }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded());
    auto& module = checked.module();
    size_t before = module.overrideValidations().size();
    {
        auto outcome = prepareAll(module, { "main" });
        EXPECT_GT(module.overrideValidations().size(), before);
    }
    EXPECT_EQ(module.overrideValidations().size(), before);
}

// generate stops at the first failing check in registration order: the bounds checks of the whole module
// come before the checks registered while the entry points are walked.
TEST(Generate, FirstFailingCheckInRegistrationOrderWins)
{
    // Both values are out of range, s = 32 against a highest shift of 31 and k = 7 against a
    // highest index of 3, and the shift comes first in the source. If checks ran in source order,
    // the shift message would win.
    CheckedModule checked("override s: u32;\noverride k: i32;\n"
                    "@compute @workgroup_size(1) fn main() { var x = 1u; let y = x << s; var v = vec4<f32>(); v[k] = 1.0; }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto& module = checked.module();
    auto outcome = prepareAll(module, { "main" });
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome));
    OverrideValues values;
    // The constants match the declared types: 32u for the u32 override s, and a plain 7 for the
    // i32 override k.
    values.add(string("s"), ConstantValue(32u));
    values.add(string("k"), ConstantValue(7));
    auto generated = generate(module, std::get<PrepareResult>(outcome), values, DeviceState { });
    ASSERT_TRUE(std::holds_alternative<Error>(generated));
    EXPECT_EQ(text(std::get<Error>(generated).message()), "index 7 out of bounds[0..3]");
}

} // namespace
