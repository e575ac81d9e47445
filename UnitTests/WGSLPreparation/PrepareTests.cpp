// The whole preparation: the prepared tree of each kind of shader, the order operations nest in, and the tree
// restored once the preparation is dropped.

#include "PrepareTestSupport.h"

#include "WGSL/CallGraph.h"
#include "WGSL/DeviceState.h"
#include "WGSL/Reflection.h"

#include <cstdlib>
#include <iostream>
#include <vector>

namespace {

using namespace PrepareTestSupport;
using namespace WGSL;

// The argument-buffer structures are named by the entry point's place among all of them, prepared or not.
const PreparedDumpCase preparedDumpCases[] = {
    { "SkippedEntryPointStillCounts",
        "@group(0) @binding(0) var<uniform> u: vec4<f32>;\n"
        "@compute @workgroup_size(1) fn first() { _ = u; }\n@compute @workgroup_size(1) fn main() { _ = u; }",
        { "__ArgumentBufferT_1_0" }, { "__ArgumentBufferT_0_0" } },
};

// Prepares just the entry point main, even when the source declares others. In the row above,
// first holds place 0 and main place 1, so the structure is named __ArgumentBufferT_1_0 although
// only one entry point was prepared.
TEST_P(PreparedDump, ShowsTheRewrite)
{
    auto& testCase = GetParam();
    CheckedModule checked(testCase.source, deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    // The outcome has to stay alive until the dump is taken, since dropping it puts the original
    // tree back.
    auto outcome = prepareAll(checked.module(), { "main" });
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
    auto prepared = dump(checked.module());
    // Each piece is searched from the start of the dump, so the order of the pieces in a row does
    // not matter here. The expectations do not stop the test, so one run reports every missing
    // piece.
    for (auto* piece : testCase.expected)
        EXPECT_NE(prepared.find(piece), std::string::npos) << "missing: " << piece << "\nin:\n" << prepared;
    for (auto* piece : testCase.absent)
        EXPECT_EQ(prepared.find(piece), std::string::npos) << "unexpected: " << piece << "\nin:\n" << prepared;
}

// The lambda turns the row's name into the test's suffix, so names must be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Prepare, PreparedDump, testing::ValuesIn(preparedDumpCases), [](auto& info) { return std::string(info.param.name); });

// ----- Restoring the module -----

// A broad set of checked sources; each must come back byte for byte after its preparation is dropped.
const char* restoreSources[] = {
    "@compute @workgroup_size(1) fn main() { }",
    "@compute @workgroup_size(1) fn main() { var v = vec4<f32>(1.0); var i = 2; v[i] = 1.0; }",
    "@compute @workgroup_size(1) fn main() { var a = array<i32, 4>(); var i = 1; a[i] = 2; var m = mat2x2<f32>(); m[i][i] = 1.0; }",
    "@group(0) @binding(0) var<storage, read_write> buf: array<f32>;\n@compute @workgroup_size(1) fn main() { var i = 1; buf[i] = f32(arrayLength(&buf)); }",
    "struct B { a: vec4<f32>, data: array<u32>, }\n@group(0) @binding(0) var<storage, read_write> b: B;\n"
    "fn f(p: ptr<storage, array<u32>, read_write>) -> u32 { return arrayLength(p); }\n@compute @workgroup_size(1) fn main() { _ = f(&b.data); b.data[1] = 2u; }",
    "@fragment fn main(@location(0) p: f32, @builtin(position) q: vec4<f32>) -> @location(0) vec4<f32> { return vec4<f32>(p) + q; }",
    "struct In { @builtin(position) pos: vec4<f32>, @location(1) uv: vec2<f32>, }\nstruct Out { @location(0) c: vec4<f32>, }\n"
    "@fragment fn main(in: In) -> Out { return Out(in.pos); }",
    "@vertex fn main(@builtin(vertex_index) i: u32) -> @builtin(position) @invariant vec4<f32> { return vec4<f32>(f32(i)); }",
    "@compute @workgroup_size(1) fn main(@builtin(workgroup_index) w: u32, @builtin(global_invocation_index) g: u32) { _ = w + g; }",
    "var<private> a: i32; var<private> b: i32;\nfn g() -> i32 { return a; }\nfn f() -> i32 { return g() + b; }\n"
    "@compute @workgroup_size(1) fn main() { _ = f(); }\n@fragment fn other() -> @location(0) vec4<f32> { return vec4<f32>(f32(f())); }",
    "struct S { a: f32, v: vec3<f32>, m: mat3x3<f32>, }\n@group(0) @binding(0) var<storage, read_write> s: S;\n"
    "@compute @workgroup_size(1) fn main() { var l = s; s = l; s.v += vec3<f32>(1.0); s.m *= 2.0; let x = s.v.xy; }",
    "@group(0) @binding(0) var<storage, read_write> a: array<vec3<f32>, 4>;\n@group(1) @binding(3) var<uniform> u: vec4<f32>;\n"
    "@compute @workgroup_size(1) fn main() { let x = a[1]; a[2] = x + u.xyz; }",
    "override n: i32 = 2;\n@compute @workgroup_size(1) fn main() { var a = array<i32, 4>(); a[n] = 1; let z = n * 2; }",
    "override c: u32 = 4;\nvar<workgroup> w: array<f32, c>;\n@compute @workgroup_size(1) fn main() { var i = 1; w[i] = 1.0; }",
    "@group(0) @binding(0) var t: texture_2d<f32>;\n@group(0) @binding(1) var s: sampler;\n"
    "@fragment fn main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> { return textureSample(t, s, uv); }",
    // Calls replaced by other expressions: the undo must give each back its arguments.
    "@group(0) @binding(0) var<storage, read_write> r: array<f32>;\n"
    "@compute @workgroup_size(1) fn main() { var i = 2u; r[i] = f32(arrayLength(&r)) + r[i + 1u]; }",
    // Hoisted indices and removed pointer lets in the same lists, in every kind of nested body, beside empty
    // bodies and lists where every statement hoists.
    "var<private> k: i32;\nfn f() -> i32 { k += 1; return k % 4; }\n"
    "@compute @workgroup_size(1) fn main() { var a = array<i32, 4>(); { } a[f()] = 1; a[f()] = f(); let p = &a; (*p)[f()] = 2; "
    "loop { let q = &a; a[f()] = 1; (*q)[f()] += 2; if (*q)[0] == 0 { let s = &a; a[f()]++; (*s)[f()] = 3; } else if a[f()] == 1 { } else { a[f()] -= 1; } "
    "switch f() { case 1 { let r = &a; a[f()] = (*r)[1]; } case 2 { } default { a[f()] = 4; a[f()] = 5; } } "
    "for (var i = 0; i < 2; i++) { let t = &a; a[f()] = (*t)[f()]; while a[f()] == 7 { a[f()] = 0; let u = &a; (*u)[f()] = 1; } } "
    "continuing { a[f()] = 3; let w = &a; (*w)[f()] = 2; break if (*w)[0] == 1; } } }",
    "fn f() -> i32 { return 1; }\n@compute @workgroup_size(1) fn main() { var a = array<i32, 4>(); var b = a; a[f()] = 1; b[f()] = 2; a[f()] += 1; b[f()]++; }",
    "@compute @workgroup_size(1) fn main() { var x = 1; let p = &x; let q = &x; let r = p; *r = *q + *p; }",
};

// The checks that wait for override values, as generate runs them: the rows come from the passes that register
// them (bounds checks, builtin calls with a validate hook, the layouts' size limits).
TEST_P(DeferredChecks, FailOrPassWithTheOverrideValues)
{
    auto& testCase = GetParam();
    CheckedModule checked(testCase.source, deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto& module = checked.module();
    // Taken before the preparation because the static check may already have registered
    // validations of its own; the later comparison is about what the preparation adds.
    size_t registered = module.overrideValidations().size();
    auto outcome = prepareAll(module, { "main" });
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
    // A lower bound, not an exact count: with 3 validations beforehand and addedChecks at 2, any
    // total from 5 up passes. With the default of 0 it merely demands that none disappeared.
    EXPECT_GE(module.overrideValidations().size(), registered + testCase.addedChecks);
    OverrideValues values;
    for (auto& [key, value] : testCase.values) {
        // Each override's declared type decides the kind of its value.
        const Type* type = nullptr;
        // Matches on the unmangled name because the preparation has already renamed the
        // declarations, while rows use the names written in the source.
        for (auto* variable : module.overrides()) {
            if (text(variable->unmangledName().id()) == key)
                type = variable->storeType();
        }
        // A misspelt name in a row stops the test here; otherwise the value would go in under a
        // key that no override has.
        ASSERT_TRUE(type) << key;
        // Types are compared by address with the module's own type objects. The row's int is
        // converted to match: an unsigned override turns -1 into 4294967295, a bool takes any
        // nonzero value as true, and the remaining types receive the int itself.
        if (type == module.types().u32Type())
            values.add(string(key), ConstantValue(static_cast<unsigned>(value)));
        else if (type == module.types().boolType())
            values.add(string(key), ConstantValue(value != 0));
        else
            values.add(string(key), ConstantValue(value));
    }
    // Goes through the whole of generate, not the runDeferredChecks helper, so the message is the
    // one a caller of generate would get.
    auto generated = generate(module, std::get<PrepareResult>(outcome), values, DeviceState { });
    std::string message;
    if (auto* error = std::get_if<Error>(&generated))
        message = text(error->message());
    // The message stays empty when generation succeeds, so a row that expects "" asserts success
    // and this one comparison serves both kinds of row.
    EXPECT_EQ(message, testCase.expected);
}

// Takes each source through two rounds of prepare, generate and drop, comparing the tree at every
// stage. Unlike the corpus tests, a source that fails the static check or the preparation is a
// test failure here, so additions to the list must be valid shaders.
TEST(PrepareRestore, TreeComesBackExactly)
{
    for (auto* source : restoreSources) {
        CheckedModule checked(source, deviceConfiguration());
        ASSERT_TRUE(checked.succeeded()) << source << "\n" << checked.error();
        auto& module = checked.module();
        auto before = dump(module);
        // The node count backs up the dump: a node that was created and then detached from the
        // tree would not show in the text, but would still raise this number.
        size_t nodes = module.astBuilder().nodeCount();
        std::string firstPrepared;
        for (unsigned round = 0; round < 2; ++round) {
            Orrin::HashMap<Orrin::String, PipelineLayout*> layouts;
            // All entry points are prepared together, so a function that two of them call, such as
            // f in the source with main and other, is covered for both at once.
            for (auto& entryPoint : module.callGraph().entryPoints())
                layouts.add(entryPoint.originalName, nullptr);
            {
                auto outcome = prepare(module, layouts);
                ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << source << "\n" << prepareError(outcome);
                auto prepared = dump(module);
                // The first round records the prepared text and the second must reproduce it,
                // which would fail if generated names or numbering carried over.
                if (!round)
                    firstPrepared = prepared;
                else
                    EXPECT_EQ(prepared, firstPrepared) << source;
                OverrideValues values;
                // The returned value is ignored on purpose, as an error would be acceptable; the
                // next line tests that generate undoes its own edits while the preparation is
                // still in force.
                generate(module, std::get<PrepareResult>(outcome), values, DeviceState { });
                EXPECT_EQ(dump(module), prepared) << "generate left edits behind\n" << source;
            }
            EXPECT_EQ(dump(module), before) << source;
            EXPECT_EQ(module.astBuilder().nodeCount(), nodes) << source;
            // Zero means that every scope opened along the way was closed again, including those
            // of generate.
            EXPECT_EQ(module.compilationScopeDepth(), 0u);
        }
    }
}

// Covers the error path, where there is no result to hold the rewrite and the tree must be
// restored all the same.
TEST(PrepareRestore, FailedPreparationRestoresToo)
{
    // The array takes 8193 * 4 = 32772 bytes, one element over the limit of 32768, so the
    // preparation fails. The index v[i] is there because it is something the preparation rewrites
    // with a clamp.
    CheckedModule checked("@compute @workgroup_size(1) fn main() { var a: array<i32, 8193>; var v = vec4<f32>(); var i = 0; v[i] = 1.0; }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto before = dump(checked.module());
    auto outcome = prepareAll(checked.module(), { "main" });
    EXPECT_EQ(prepareError(outcome), "The combined byte size of all variables in this function exceeds 32768 bytes");
    // The outcome is still alive at this point, so the tree must already have been restored when
    // prepareAll returned, not when the outcome is destroyed.
    EXPECT_EQ(dump(checked.module()), before);
}

} // namespace

namespace {

using namespace PrepareTestSupport;
using namespace WGSL;

// A shader, the variable in its prepared entry function to look at, and the fully parenthesized
// form that variable's initializer must have.
struct NestingCase {
    const char* source;
    const char* variable;
    const char* expected;
};

// With workgroup counts (4, 3, 2), workgroup (1, 2, 1) gets index (1 * 3 + 2) * 4 + 1 = 21. In the
// arrayLength row, data starts at byte 16, so 48 bytes give (48 - 16) / 4 = 8 elements; the max
// makes a shorter buffer give 0 instead of wrapping below zero. For buf, 40 bytes give 10 elements
// and a highest index of 9, and the max with 1 keeps an empty buffer from wrapping. A negative
// index becomes a huge u32 and is clamped to the last element.
const NestingCase nestingCases[] = {
    { "@compute @workgroup_size(1) fn main(@builtin(workgroup_index) w: u32) { _ = w; }", "__wgslWorkgroupIndex",
        "((((__wgslWorkgroupId.z * __wgslNumWorkgroups.y) + __wgslWorkgroupId.y) * __wgslNumWorkgroups.x) + __wgslWorkgroupId.x)" },
    { "@compute @workgroup_size(1) fn main(@builtin(global_invocation_index) g: u32) { _ = g; }", "__wgslGlobalInvocationIndex",
        "((((__wgslGlobalInvocationId.z * (__wgslNumWorkgroups.y * __wgslThreadsPerThreadgroup.y)) + __wgslGlobalInvocationId.y) * (__wgslNumWorkgroups.x * __wgslThreadsPerThreadgroup.x)) + __wgslGlobalInvocationId.x)" },
    { "struct B { a: vec4<f32>, data: array<u32>, }\n@group(0) @binding(0) var<storage, read_write> b: B;\n"
      "@compute @workgroup_size(1) fn main() { let n = arrayLength(&b.data); }", "local0",
        "((max(__global0_ArrayLength, 16u) - 16u) / 4u)" },
    { "@group(0) @binding(0) var<storage, read_write> buf: array<f32>;\n"
      "@compute @workgroup_size(1) fn main() { var i = 1; let x = buf[i]; }", "local1",
        "global0[__wgslMin(u32(local0), (max((__global0_ArrayLength / 4u), 1u) - 1u))]" },
    { "@compute @workgroup_size(1) fn main() { var v = vec4<f32>(1.0); var i = 2; let x = v[i]; }", "local2",
        "local0[__wgslMin(u32(local1), (4u - 1u))]" },
};

// Compares expression trees instead of dump text, since a wrongly nested product and sum could
// print the same there.
TEST(PreparedNesting, OperationsNestAsBuilt)
{
    for (auto& testCase : nestingCases) {
        SCOPED_TRACE(testCase.source);
        CheckedModule checked(testCase.source, deviceConfiguration());
        ASSERT_TRUE(checked.succeeded()) << checked.error();
        auto outcome = prepareAll(checked.module(), { "main" });
        ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
        // The search covers the top level of the function's body, not nested blocks, and goes by
        // names after renaming: main is function0, and locals count from local0 in order of
        // declaration, so x is local1 or local2 depending on the row.
        auto* initializer = initializerOf(checked.module(), "function0", testCase.variable);
        ASSERT_TRUE(initializer) << dump(checked.module());
        // An expression kind that the printer does not handle comes out as <?>, so an unforeseen
        // node fails the comparison instead of going unnoticed.
        EXPECT_EQ(parenthesized(*initializer), testCase.expected);
    }
}

} // namespace
