// Workgroup memory starts at zero: one invocation stores zero into each variable before a barrier, through
// loops for arrays and member by member where a structure cannot be constructed.

#include "LayoutTestSupport.h"

#include <string>

namespace {

using namespace LayoutTestSupport;
using namespace WGSL;

// Pairs small shaders with text their prepared dump must contain, in order, and text it must not
// contain. White space runs in the dump are squeezed to one space, so each piece is written on one
// line. Absent pieces carry half the proof: "field1)" would end a call zeroing one member, while
// the body's own store to field1 has no closing parenthesis and cannot trip it. Names are numbered
// in declaration order, so in the override row n becomes global0, the loop bound, and w becomes
// global1. The 8 by 8 array needs two loops, which make 64 stores behind one index test and one
// barrier.
const PreparedCase zeroInitializationCases[] = {
    { "AtomicGetsAtomicStoreAndANewIndexParameter",
        "var<workgroup> counter: atomic<u32>;\n@compute @workgroup_size(1) fn main() { atomicAdd(&counter, 1u); }",
        { "fn function0( @builtin(local_invocation_index) __localInvocationIndex: u32 ) {",
            "var<workgroup,read_write> global0: atomic<u32>; if __localInvocationIndex == 0u { atomicStore(&global0, 0); } workgroupBarrier();" },
        { } },
    { "ExistingIndexParameterIsReused",
        "var<workgroup> counter: atomic<u32>;\n@compute @workgroup_size(1) fn main(@builtin(local_invocation_index) i: u32) { atomicAdd(&counter, i); }",
        { "if parameter0 == 0u { atomicStore(&global0, 0); } workgroupBarrier();" }, { "__localInvocationIndex" } },
    { "NestedArraysGetNestedLoops",
        "var<workgroup> tile: array<array<f32, 8>, 8>;\n@compute @workgroup_size(1) fn main() { tile[1][2] = 1.0; }",
        { "if __localInvocationIndex == 0u { for ( var __i0 = 0u;;__i0 < 8u; __i0 += 1u;) { for ( var __i1 = 0u;;__i1 < 8u; __i1 += 1u;) { "
          "__wgslZeroWorkgroupVar(global0[__i0][__i1]); } } } workgroupBarrier();" },
        { } },
    { "NonConstructibleStructureIsZeroedMemberByMember",
        "struct S { c: atomic<u32>, f: f32, }\nvar<workgroup> s: S;\n@compute @workgroup_size(1) fn main() { s.f = 1.0; }",
        { "{ atomicStore(&global0.field0, 0); __wgslZeroWorkgroupVar(global0.field1); } workgroupBarrier();" }, { } },
    { "ConstructibleStructureIsZeroedWhole",
        "struct S { a: i32, f: f32, }\nvar<workgroup> s: S;\n@compute @workgroup_size(1) fn main() { s.f = 1.0; }",
        { "{ __wgslZeroWorkgroupVar(global0); } workgroupBarrier();" }, { "field1)" } },
    { "OverrideSizedArrayLoopsToTheOverride",
        "override n: u32 = 4;\nvar<workgroup> w: array<f32, n>;\n@compute @workgroup_size(1) fn main() { w[0] = 1.0; }",
        { "for ( var __i0 = 0u;;__i0 < global0; __i0 += 1u;) { __wgslZeroWorkgroupVar(global1[__i0]); }" }, { } },
    { "PrivateOnlyGetsNoZeroing",
        "var<private> p: f32;\n@compute @workgroup_size(1) fn main() { p = 1.0; }",
        { "fn function0() { var<private,read_write> global0: f32; global0 = 1.000000; }" },
        { "workgroupBarrier", "__localInvocationIndex", "if " } },
};

// The row's name becomes part of the test's name, so it must be unique in this table and hold just
// letters, digits and underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Layouts, PreparedBody, testing::ValuesIn(zeroInitializationCases), [](auto& info) { return std::string(info.param.name); });

} // namespace
