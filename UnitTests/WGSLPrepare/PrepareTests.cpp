/*
 * Checks what preparing a module does to its syntax tree, and that the tree comes back afterwards.
 * A source is checked into a CheckedModule and prepared for its entry points, and the outcome
 * holds either a PrepareResult or an error; the rewritten tree is visible while a successful
 * outcome is alive. One table of cases looks for pieces of text in the dump of that tree, and a
 * second compares parenthesized initializers, because the dump prints operations without their
 * grouping. The restore tests compare dumps taken before, during and after a preparation.
 */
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

struct PreparedDumpCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold just
    // letters, digits and underscores.
    const char* name;
    // A complete shader with an entry point named main, since the test asks for that one alone.
    const char* source;
    // Each piece is searched for by itself, so a case says nothing about the order or number of
    // its pieces. Text that must be adjacent has to stand in one string, line breaks and
    // indentation included.
    std::vector<const char*> expected;
    // Pieces that must not occur anywhere in the dump, not even in declarations the case is not
    // about, so a short piece such as "max(" rules out a lot.
    std::vector<const char*> absent;
};

// Names in the expected text are mangled by kind and order of declaration: local0, global0,
// function0, type0, field0. A clamped index is the smaller of the index and the length less one:
// index 7 into a vec4 becomes min(7, 3) = 3. For a runtime array the length is the byte length
// divided by the stride, raised to at least 1: 40 bytes of f32 give max(10, 1) - 1 = 9, and 0
// bytes give max(0, 1) - 1 = 0 where a bare 0 - 1 would wrap to 4294967295.
const PreparedDumpCase preparedDumpCases[] = {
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
    { "ArrayLengthOfMemberSaturatesTheOffset",
        "struct B { a: vec4<f32>, data: array<u32>, }\n"
        "@group(0) @binding(0) var<storage, read_write> b: B;\n"
        "@compute @workgroup_size(1) fn main() { let n = arrayLength(&b.data); }",
        { "var local0 = max(__global0_ArrayLength, 16u) - 16u / 4u;" }, { "arrayLength" } },
    { "ArrayLengthAtOffsetZero",
        "@group(0) @binding(0) var<storage, read_write> buf: array<vec2<f32>>;\n"
        "@compute @workgroup_size(1) fn main() { let n = arrayLength(&buf); }",
        { "var local0 = __global0_ArrayLength / 8u;" }, { "max(" } },
    { "FragmentLocationInputBecomesStageIn",
        "@fragment fn main(@location(0) p: f32) -> @location(0) vec4<f32> { return vec4<f32>(p); }",
        { "__function0_in: __function0_inT", "var parameter0: f32 = __function0_in.parameter0;",
            "struct __function0_inT {\n    @location(0) parameter0: f32\n}",
            "-> @location(0) __function0_FragmentOutput", "struct __function0_FragmentOutput {\n    @location(0) __value: __type\n}" },
        { } },
    { "VertexBuiltinParameterStays",
        "@vertex fn main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> { return vec4<f32>(f32(i)); }",
        { "@builtin(vertex_index) parameter0: u32\n)", "__function0_VertexOutput {\n    @builtin(position) __value: __type" },
        { "_inT", "var parameter0" } },
    { "StructureInputSplitsIntoBuiltinAndStageIn",
        "struct In { @builtin(position) pos: vec4<f32>, @location(1) uv: vec2<f32>, }\n"
        "@fragment fn main(in: In) -> @location(0) vec4<f32> { return in.pos; }",
        { "@builtin(position) __builtin0: vec4<f32>\n    __function0_in: __function0_inT\n)",
            "var parameter0: type0;\n    parameter0.field0 = __builtin0;\n    parameter0.field1 = __function0_in.field1;",
            "struct __function0_inT {\n    @location(1) field1: vec2<f32>\n}" },
        { } },
    { "ReturnedStructureGetsAnOutputCopy",
        "struct Out { @location(0) c: vec4<f32>, }\n"
        "@fragment fn main() -> Out { return Out(vec4<f32>()); }",
        { "->  __type0_FragmentOutput", "struct __type0_FragmentOutput {\n    @location(0) field0: vec4<f32>\n}", "struct type0 {" },
        { } },
    { "WorkgroupIndexIsComputed",
        "@compute @workgroup_size(1) fn main(@builtin(workgroup_index) w: u32) { _ = w; }",
        { "@builtin(num_workgroups) __wgslNumWorkgroups: __wgslNumWorkgroups\n    @builtin(workgroup_id) __wgslWorkgroupId: __wgslWorkgroupId\n)",
            "var __wgslWorkgroupIndex: u32 = __wgslWorkgroupId.z * __wgslNumWorkgroups.y + __wgslWorkgroupId.y * __wgslNumWorkgroups.x + __wgslWorkgroupId.x;\n    var parameter0: u32 = __wgslWorkgroupIndex;" },
        { } },
    { "GlobalInvocationIndexReusesNumWorkgroups",
        "@compute @workgroup_size(1) fn main(@builtin(num_workgroups) n: vec3<u32>, @builtin(global_invocation_index) g: u32) { _ = g + n.x; }",
        { "@builtin(num_workgroups) parameter0: vec3<u32>\n    @builtin(global_invocation_id) __wgslGlobalInvocationId: __wgslGlobalInvocationId\n    @builtin(threads_per_threadgroup) __wgslThreadsPerThreadgroup: __wgslThreadsPerThreadgroup\n)",
            "var __wgslGlobalInvocationIndex: u32 = __wgslGlobalInvocationId.z * parameter0.y * __wgslThreadsPerThreadgroup.y + __wgslGlobalInvocationId.y * parameter0.x * __wgslThreadsPerThreadgroup.x + __wgslGlobalInvocationId.x;" },
        { "__wgslNumWorkgroups" } },
    { "GlobalsThreadedThroughCallees",
        "var<private> a: i32; var<private> b: i32;\n"
        "fn g() -> i32 { return a; }\n"
        "fn f() -> i32 { return g() + b; }\n"
        "@compute @workgroup_size(1) fn main() { _ = f(); }",
        { "fn function0(\n    global0: i32&\n)", "fn function1(\n    global0: i32&\n    global1: i32&\n)", "return function0(global0) + global1;",
            "_ = function1(global0, global1);" },
        { } },
    { "OverrideThreadedWithItsSpelledType",
        "override k = 2.0;\n"
        "fn f() -> f32 { return k; }\n"
        "@compute @workgroup_size(1) fn main() { _ = f(); }",
        { "fn function0(\n    global0: f32\n)", "_ = function0(global0);" }, { } },
    { "ConstantsAreNeverThreaded",
        "const c = 3;\n"
        "fn f() -> i32 { return c; }\n"
        "@compute @workgroup_size(1) fn main() { _ = f(); }",
        { "fn function0() ->" }, { "global0: " } },
    { "CalleeCalledTwiceGetsOneParameter",
        "var<private> a: i32;\n"
        "fn g() -> i32 { return a; }\n"
        "@compute @workgroup_size(1) fn main() { _ = g() + g(); }",
        { "fn function0(\n    global0: i32&\n)", "_ = function0(global0) + function0(global0);" }, { } },
    { "ArrayLengthOfAParameterThreadsTheLength",
        "struct B { a: vec4<f32>, data: array<u32>, }\n"
        "@group(0) @binding(0) var<storage, read_write> b: B;\n"
        "fn f(p: ptr<storage, array<u32>, read_write>) -> u32 { return arrayLength(p); }\n"
        "@compute @workgroup_size(1) fn main() { _ = f(&b.data); }",
        { "__parameter0_ArrayLength: u32\n)", "return __parameter0_ArrayLength / 4u;",
            "_ = function0(&global0.field1, max(__global0_ArrayLength, 16u) - 16u);" },
        { } },
    { "PackedMemberReadIsUnpacked",
        "struct S { a: f32, v: vec3<f32>, }\n"
        "@group(0) @binding(0) var<storage, read_write> s: S;\n"
        "@compute @workgroup_size(1) fn main() { let q = s.v; s.v = q; }",
        { "var<storage,read_write> global0: __type0_Packed;", "var local0 = __unpack(global0.field1);", "global0.field1 = local0;",
            "struct __type0_Packed {" },
        { } },
    { "PackedStructCopiesArePackedAndUnpacked",
        "struct S { a: f32, v: vec3<f32>, }\n"
        "@group(0) @binding(0) var<storage, read_write> s: S;\n"
        "@compute @workgroup_size(1) fn main() { var l = s; s = l; }",
        { "var local0 = __unpack(global0);", "global0 = __pack(local0);" }, { } },
    { "ThreeRowMatrixMemberTakesAPackedValue",
        "struct S { m: mat3x3<f32>, }\n"
        "@group(0) @binding(0) var<storage, read_write> s: S;\n"
        "@compute @workgroup_size(1) fn main() { s.m = mat3x3<f32>(); }",
        { "global0.field0 = __pack(mat3x3<f32>());" }, { } },
    { "SwizzleOfPackedVectorUnpacksTheVector",
        "struct S { v: vec3<f32>, }\n"
        "@group(0) @binding(0) var<storage, read_write> s: S;\n"
        "@compute @workgroup_size(1) fn main() { let a = s.v.xy; let b = s.v.x; }",
        { "var local0 = __unpack(global0.field0).xy;", "var local1 = global0.field0.x;" }, { } },
    { "PackedArrayResource",
        "@group(0) @binding(0) var<storage, read_write> a: array<vec3<f32>, 4>;\n"
        "@compute @workgroup_size(1) fn main() { let x = a[1]; }",
        { "var<storage,read_write> global0: array<__PackedArray, 4>;" }, { } },
    { "CompoundAssignmentIntoPackedVectorWritesTheTarget",
        "struct S { a: f32, v: vec3<f32>, }\n"
        "@group(0) @binding(0) var<storage, read_write> s: S;\n"
        "@compute @workgroup_size(1) fn main() { s.v += vec3<f32>(1.0); }",
        { "global0.field1 = __unpack(global0.field1) + vec3<f32>(1.000000);" }, { "+=", "__unpack(global0.field1) +=" } },
    { "CompoundAssignmentIntoPackedMatrixPacksTheResult",
        "struct S { m: mat3x3<f32>, }\n"
        "@group(0) @binding(0) var<storage, read_write> s: S;\n"
        "@compute @workgroup_size(1) fn main() { s.m *= 2.0; }",
        { "global0.field0 = __pack(__unpack(global0.field0) * 2.000000);" }, { "*=" } },
    { "Vec3ResourceKeepsItsTypeAndIsUnpacked",
        "@group(0) @binding(0) var<storage, read_write> v: vec3<f32>;\n"
        "@compute @workgroup_size(1) fn main() { let x = v; v = x; }",
        { "var<storage,read_write> global0: vec3<f32>;", "var local0 = __unpack(global0);", "global0 = local0;" }, { "_Packed" } },
    { "PlainStructureGetsNoTwin",
        "struct S { a: f32, b: f32, }\n@group(0) @binding(0) var<storage, read_write> s: S;\n"
        "@compute @workgroup_size(1) fn main() { let x = s.a; }",
        { "var<storage,read_write> global0: type0;", "var local0 = global0.field0;" }, { "_Packed", "__unpack" } },
    { "ExplicitLayoutGetsATwin",
        "struct S { @size(16) a: f32, b: f32, }\n@group(0) @binding(0) var<storage, read_write> s: S;\n"
        "@compute @workgroup_size(1) fn main() { let x = s; }",
        { "var<storage,read_write> global0: __type0_Packed;", "var local0 = __unpack(global0);" }, { } },
    { "ThreadedResourceArgumentIsNotWrapped",
        "struct S { a: f32, v: vec3<f32>, }\n@group(0) @binding(0) var<storage, read_write> s: S;\n"
        "fn f() -> vec3<f32> { return s.v; }\n"
        "@compute @workgroup_size(1) fn main() { let x = f(); }",
        { "fn function0(\n    global0: __type0_Packed&\n)", "return __unpack(global0.field1);", "var local0 = function0(global0);" }, { "function0(__" } },
    { "NonConstructibleStructureIsNeverWrapped",
        "struct S { v: vec3<f32>, data: array<f32>, }\n@group(0) @binding(0) var<storage, read_write> s: S;\n"
        "fn f(p: ptr<storage, S, read_write>) -> f32 { return (*p).data[0]; }\n"
        "@compute @workgroup_size(1) fn main() { _ = f(&s); }",
        { "_ = function0(&global0" }, { "__pack(global0)", "__unpack(global0)" } },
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
    { "SkippedEntryPointStillCounts",
        "@group(0) @binding(0) var<uniform> u: vec4<f32>;\n"
        "@compute @workgroup_size(1) fn first() { _ = u; }\n@compute @workgroup_size(1) fn main() { _ = u; }",
        { "__ArgumentBufferT_1_0" }, { "__ArgumentBufferT_0_0" } },
    { "SwizzleThroughPointerDereferencesAndUnpacks",
        "struct S { v: vec3<f32>, }\n@group(0) @binding(0) var<storage, read_write> s: S;\n"
        "fn f(p: ptr<storage, vec3<f32>, read_write>) -> vec2<f32> { return p.xy; }\n"
        "@compute @workgroup_size(1) fn main() { _ = f(&s.v); }",
        { "return __unpack(*parameter0).xy;" }, { } },
    { "CompoundAssignmentIntoUnpackedTargetStays",
        "@group(0) @binding(0) var<storage, read_write> x: f32;\n"
        "@compute @workgroup_size(1) fn main() { x += 1.0; }",
        { "global0 += 1.000000;" }, { "__pack", "__unpack" } },
};

// Carries no state of its own; it exists to hand each table row to the test body through GetParam.
class PreparedDump : public testing::TestWithParam<PreparedDumpCase> { };

TEST_P(PreparedDump, ShowsTheRewrite)
{
    auto& testCase = GetParam();
    CheckedModule checked(testCase.source, deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    // The outcome must stay in scope until the dump is taken, since dropping it undoes the
    // rewriting.
    auto outcome = prepareAll(checked.module(), { "main" });
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
    auto prepared = dump(checked.module());
    // A failure prints the whole dump next to the piece, so a changed spelling can be found and
    // compared by eye.
    for (auto* piece : testCase.expected)
        EXPECT_NE(prepared.find(piece), std::string::npos) << "missing: " << piece << "\nin:\n" << prepared;
    for (auto* piece : testCase.absent)
        EXPECT_EQ(prepared.find(piece), std::string::npos) << "unexpected: " << piece << "\nin:\n" << prepared;
}

// ValuesIn copies the rows into the suite. The lambda replaces the default numbering, so a failure
// reads Prepare/PreparedDump.ShowsTheRewrite/ followed by the name of the case.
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
};

TEST(PrepareRestore, TreeComesBackExactly)
{
    for (auto* source : restoreSources) {
        CheckedModule checked(source, deviceConfiguration());
        ASSERT_TRUE(checked.succeeded()) << source << "\n" << checked.error();
        auto& module = checked.module();
        // Two baselines are taken before the first preparation. The dump reveals a difference in
        // the content of the tree, while the node count reveals nodes that stay in the builder
        // though nothing in the tree refers to them.
        auto before = dump(module);
        size_t nodes = module.astBuilder().nodeCount();
        std::string firstPrepared;
        // The second round starts from the restored module and must produce the same text as the
        // first. That catches leftover state the dump does not print, such as a counter for
        // generated names that was not set back.
        for (unsigned round = 0; round < 2; ++round) {
            // Declared outside the inner block, so the map outlives the outcome prepared from it.
            Orrin::HashMap<Orrin::String, PipelineLayout*> layouts;
            // Asks for all entry points and not just main, with a null pipeline layout for each.
            // One source has a compute main and a fragment other that both call f, so functions
            // shared by two entry points are rewritten and restored too.
            for (auto& entryPoint : module.callGraph().entryPoints())
                layouts.add(entryPoint.originalName, nullptr);
            {
                // The closing brace of this block drops the outcome, which has to undo the edits
                // before the checks below it run.
                auto outcome = prepare(module, layouts);
                ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << source << "\n" << prepareError(outcome);
                auto prepared = dump(module);
                if (!round)
                    firstPrepared = prepared;
                else
                    EXPECT_EQ(prepared, firstPrepared) << source;
                OverrideValues values;
                // The returned text or error is not looked at; the call is made for its effect on
                // the tree. Whatever generate edits while it works it has to undo itself, so the
                // comparison that follows is with the prepared text and not with the original one.
                generate(module, std::get<PrepareResult>(outcome), values, DeviceState { });
                EXPECT_EQ(dump(module), prepared) << "generate left edits behind\n" << source;
            }
            EXPECT_EQ(dump(module), before) << source;
            // Nodes made during preparation and generation have to leave the builder again, or
            // each further compilation of the same module would make it grow.
            EXPECT_EQ(module.astBuilder().nodeCount(), nodes) << source;
            // A depth above zero would mean that a scope was opened and not closed, so that later
            // preparations would nest inside it.
            EXPECT_EQ(module.compilationScopeDepth(), 0u);
        }
    }
}

TEST(PrepareRestore, FailedPreparationRestoresToo)
{
    // The array takes 8193 * 4 = 32772 bytes, 4 more than the limit of 32768, so it exceeds the
    // limit without help from the other variables. The vector access with a variable index is
    // something a preparation would otherwise clamp.
    CheckedModule checked("@compute @workgroup_size(1) fn main() { var a: array<i32, 8193>; var v = vec4<f32>(); var i = 0; v[i] = 1.0; }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto before = dump(checked.module());
    auto outcome = prepareAll(checked.module(), { "main" });
    EXPECT_EQ(prepareError(outcome), "The combined byte size of all variables in this function exceeds 32768 bytes");
    // The outcome is still alive here, unlike at the final comparison in the test above. A failed
    // preparation must have undone its edits by the time it returns the error, since the caller
    // gets no result whose release could do it.
    EXPECT_EQ(dump(checked.module()), before);
}

} // namespace

namespace {

using namespace PrepareTestSupport;
using namespace WGSL;

struct NestingCase {
    const char* source;
    // Mangled or generated name of the variable whose initializer is compared, not its name in the
    // source: an x declared after v and i is local2.
    const char* variable;
    // The initializer with parentheses around each binary operation, so that the text alone fixes
    // the shape of the tree.
    const char* expected;
};

// Two different trees can print the same flat text. With 4, 3, 2 workgroups along x, y, z and the
// id 1, 2, 1, the nested form gives (1 * 3 + 2) * 4 + 1 = 21, where ordinary precedence would read
// the flat form as 1 * 3 + 2 * 4 + 1 = 12. The length of b.data leaves out the 16 bytes in front
// of it: 48 bytes give (48 - 16) / 4 = 8 elements, and max makes a shorter buffer give 0 and not a
// wrapped number.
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

TEST(PreparedNesting, OperationsNestAsBuilt)
{
    for (auto& testCase : nestingCases) {
        // The rows share one test, so the trace is what tells which source a failure belongs to.
        SCOPED_TRACE(testCase.source);
        CheckedModule checked(testCase.source, deviceConfiguration());
        ASSERT_TRUE(checked.succeeded()) << checked.error();
        auto outcome = prepareAll(checked.module(), { "main" });
        ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
        // Each source has main as its sole function, which makes it function0. A null result ends
        // the test with a print of the dump, before the pointer is used below.
        auto* initializer = initializerOf(checked.module(), "function0", testCase.variable);
        ASSERT_TRUE(initializer) << dump(checked.module());
        EXPECT_EQ(parenthesized(*initializer), testCase.expected);
    }
}

// A compound assignment into packed memory must store into the buffer member itself.
TEST(PreparedNesting, PackedCompoundAssignmentStoresIntoTheTarget)
{
    // Covers two kinds of packed member: v, whose vector result is stored straight into the
    // member, and m, whose three-row matrix has to go through __pack first. The statements keep
    // their order, so the first assignment collected is the one to v.
    CheckedModule checked("struct S { a: f32, v: vec3<f32>, m: mat3x3<f32>, }\n"
                    "@group(0) @binding(0) var<storage, read_write> s: S;\n"
                    "@compute @workgroup_size(1) fn main() { s.v += vec3<f32>(1.0); s.m *= 2.0; }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto outcome = prepareAll(checked.module(), { "main" });
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
    std::vector<std::pair<std::string, std::string>> assignments;
    // Preparation adds declarations such as the packed structure, so the function is picked out by
    // its node type and not by its position.
    for (auto& declaration : checked.module().declarations()) {
        auto* function = Orrin::dynamicDowncast<AST::Function>(declaration.get());
        if (!function)
            continue;
        for (auto& statement : function->body().statements()) {
            // An addition to s.v has to become a plain assignment of __unpack(s.v) plus the
            // operand, because the value read is unpacked and the place written is not. A compound
            // statement has a single left side for both.
            EXPECT_NE(statement.get().kind(), AST::NodeKind::CompoundAssignmentStatement);
            if (auto* assignment = Orrin::dynamicDowncast<AST::AssignmentStatement>(statement.get())) {
                assignments.emplace_back(parenthesized(assignment->lhs()), parenthesized(assignment->rhs()));
                // A store goes through a reference, as in any assignment the checker typed.
                auto* type = assignment->lhs().inferredType();
                // The test stops here for a null or other type, since the next line dereferences
                // the pointer and calls std::get, which throws for another alternative.
                ASSERT_TRUE(type && std::holds_alternative<Types::Reference>(*type));
                // The left side must still refer to the buffer; a store into an unpacked copy
                // would leave the buffer unchanged.
                EXPECT_EQ(std::get<Types::Reference>(*type).addressSpace, AddressSpace::Storage);
            }
        }
    }
    // The count is asserted first because the checks below index the list.
    ASSERT_EQ(assignments.size(), 2u);
    EXPECT_EQ(assignments[0].first, "global0.field1");
    // The question marks stand where the source has the vec3 constructor and its literal, so the
    // check is about the shape around them: the member is unpacked where it is read, and the left
    // side names it bare.
    EXPECT_EQ(assignments[0].second, "(__unpack(global0.field1) + <?>(<?>))");
    EXPECT_EQ(assignments[1].first, "global0.field2");
    // Here __pack encloses the whole product and not just one operand: the multiplication works on
    // the unpacked matrix, and its result is converted once for the store.
    EXPECT_EQ(assignments[1].second, "__pack((__unpack(global0.field2) * <?>))");
}

} // namespace
