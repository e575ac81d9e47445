// The entry points' interface: stage inputs gathered into one structure, outputs copied into their own, and the
// builtins Metal lacks computed from those it has.

#include "PrepareTestSupport.h"

#include <string>

namespace {

using namespace PrepareTestSupport;
using namespace WGSL;

// Location inputs leave the parameter list for the __function0_in structure, and a local with the
// old parameter's name is filled from it, so the body can go on using that name. Builtins stay
// parameters; a structure that mixes both kinds is split, then rebuilt field by field in a local.
// A returned structure keeps its own declaration, and its output copy is named after it, as in
// __type0_FragmentOutput. A plain returned value has no structure to name the copy after, so the
// copy takes the function's name and holds the value in __value.
const PreparedDumpCase entryPointDumpCases[] = {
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
};

// A computed builtin becomes a local built from other builtin parameters, and the shader's own
// parameter is then a local initialized from it, so the order of those two declarations matters.
// Builtins the shader already declares are reused: with num_workgroups present as n, the
// expression reads parameter0 and no __wgslNumWorkgroups may appear. The workgroup_index row
// declares neither of the inputs it needs, so both are added to its parameter list.
INSTANTIATE_TEST_SUITE_P(Prepare, PreparedDump, testing::ValuesIn(entryPointDumpCases), [](auto& info) { return std::string(info.param.name); });

} // namespace
