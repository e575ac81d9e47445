// Function definitions, parameters, attributes and the choice of forced inlining.

#include "CompilerTestSupport.h"

namespace {

using namespace CompilerTest;

// The trailing space is part of the text, so a hit means the attribute is followed directly by the
// rest of a declaration. Counting hits counts the definitions marked for inlining.
constexpr const char* alwaysInline = "__attribute__((always_inline)) ";

// Turns WGSL into Metal text for the given GPU family. A failed compile is recorded as a non-fatal
// failure, with the error and source printed, and an empty string comes back. Searches for
// expected text then fail too, while checks for zero occurrences still hold on the empty string;
// it is the expectation in here that fails those tests.
std::string compiled(const std::string& source, uint32_t family)
{
    auto result = compile(source, family);
    EXPECT_TRUE(result.text) << result.error << "\n" << source;
    return result.text.value_or(std::string());
}

const char* mixedCalls = "fn mixed(a: f32, b: f32) -> f32 { return a + b; }\n"
                         "@fragment fn main(@location(0) inp: vec4<f32>) -> @location(0) vec4<f32> {\n"
                         "  return vec4<f32>(mixed(2.0, inp.x) + mixed(inp.y, inp.x));\n"
                         "}\n";

TEST(MetalForcedInlining, MixedConstantAndRuntimeArgumentsOnFamily9)
{
    EXPECT_NE(compiled(mixedCalls, 9).find("__attribute__((always_inline)) float function0("), std::string::npos);
}

TEST(MetalForcedInlining, NoneBelowFamily9)
{
    // Family 8 is the last one below the threshold, so it pins the boundary. The source is the
    // same one that is inlined on family 9, leaving the family as the only difference.
    for (uint32_t family : { 4u, 8u })
        EXPECT_EQ(occurrences(compiled(mixedCalls, family), alwaysInline), 0u) << family;
}

TEST(MetalForcedInlining, UniformArgumentKindsAreNotInlined)
{
    // Both parameters are runtime values at both call sites, so neither sees a constant.
    auto runtimeOnly = "fn f(a: f32, b: f32) -> f32 { return a + b; }\n"
                       "@fragment fn main(@location(0) inp: vec4<f32>) -> @location(0) vec4<f32> {\n"
                       "  return vec4<f32>(f(inp.y, inp.x) + f(inp.z, inp.x));\n"
                       "}\n";
    // The constants differ between the calls (1.0 and 3.0 for a), yet every argument is still
    // constant. Differing values alone do not count as mixed.
    auto constantsOnly = "fn f(a: f32, b: f32) -> f32 { return a + b; }\n"
                         "@fragment fn main() -> @location(0) vec4<f32> {\n"
                         "  return vec4<f32>(f(1.0, 2.0) + f(3.0, 4.0));\n"
                         "}\n";
    EXPECT_EQ(occurrences(compiled(runtimeOnly, 9), alwaysInline), 0u);
    EXPECT_EQ(occurrences(compiled(constantsOnly, 9), alwaysInline), 0u);
}

TEST(MetalForcedInlining, LargeResultsAreInlined)
{
    // Only the structure varies between the cases. make has one call with one runtime argument, so
    // the mixed-argument rule cannot apply and the result size has to decide.
    auto source = [](const char* structure) {
        return std::string(structure) + "\nfn make(x: u32) -> S { var s: S; s.a[0].x = x; return s; }\n"
            "@compute @workgroup_size(1) fn main(@builtin(local_invocation_index) i: u32) { let s = make(i); _ = s; }\n";
    };
    // Eight vec4<u32> of 16 bytes each make a 128-byte result.
    auto large = compiled(source("struct S { a: array<vec4<u32>, 8> }"), 9);
    EXPECT_NE(large.find("__attribute__((always_inline)) type0 function0("), std::string::npos) << large;
    // Two elements make 32 bytes, which stays a normal call. The size limit lies somewhere between
    // the two cases and is not pinned more closely here.
    auto small = compiled(source("struct S { a: array<vec4<u32>, 2> }"), 9);
    EXPECT_EQ(occurrences(small, alwaysInline), 0u) << small;
    EXPECT_EQ(occurrences(compiled(source("struct S { a: array<vec4<u32>, 8> }"), 8), alwaysInline), 0u);
}

TEST(MetalForcedInlining, EntryPointsAreNeverMarked)
{
    // Eight vec4<f32> outputs also add up to 128 bytes, as large as the result that forces
    // inlining for an ordinary function, so being an entry point is what keeps the attribute away.
    auto text = compiled("struct Out { @location(0) a: vec4<f32>, @location(1) b: vec4<f32>, @location(2) c: vec4<f32>, @location(3) d: vec4<f32>,\n"
                         "  @location(4) e: vec4<f32>, @location(5) f: vec4<f32>, @location(6) g: vec4<f32>, @location(7) h: vec4<f32> }\n"
                         "@fragment fn main() -> Out { var o: Out; return o; }\n",
        9);
    EXPECT_EQ(occurrences(text, alwaysInline), 0u) << text;
    EXPECT_NE(text.find("[[fragment]] __type0_FragmentOutput function0("), std::string::npos) << text;
}

// Inlining multiplies the copies of everything the inlined function calls; a mixed function whose copies would cost
// more than the remaining budget keeps its single definition.
TEST(MetalForcedInlining, BudgetLimitsCopies)
{
    std::string bigBody;
    // Each round adds two assignments, giving big 400 of them, so each extra copy is costly.
    for (unsigned i = 0; i < 200; ++i)
        bigBody += "  r = r * b + a; r = r - a * b;\n";
    // Both functions are mixed: middle gets 1.0 and inp.y for a, and big gets 2.0 as well as
    // runtime values for a. Eligibility therefore does not separate them, only cost does: two
    // calls of middle times three calls of big is six copies.
    std::string source = "fn big(a: f32, b: f32) -> f32 {\n  var r = a;\n" + bigBody + "  return r;\n}\n"
        "fn middle(a: f32, b: f32) -> f32 { return big(a, 1.0) + big(b, a) + big(2.0, b); }\n"
        "@fragment fn main(@location(0) inp: vec4<f32>) -> @location(0) vec4<f32> {\n"
        "  return vec4<f32>(middle(1.0, inp.x) + middle(inp.y, inp.z));\n"
        "}\n";
    auto text = compiled(source, 9);
    // middle is mixed and cheap: inlined twice, so big would exist six times.
    EXPECT_NE(text.find("__attribute__((always_inline)) float function1("), std::string::npos) << text.substr(text.find("float function1(") - 40, 80);
    EXPECT_EQ(text.find("__attribute__((always_inline)) float function0("), std::string::npos);
    // Shows that big is still emitted, so the missing attribute above is not due to a missing
    // definition.
    EXPECT_NE(text.find("float function0("), std::string::npos);
}

TEST(MetalFunctions, CalleesFirstAndOnce)
{
    auto text = compiled("fn leaf() -> f32 { return 1.0; }\n"
                         "fn inner() -> f32 { return leaf() + leaf(); }\n"
                         "fn unused() -> f32 { return leaf(); }\n"
                         "@fragment fn a() -> @location(0) vec4<f32> { return vec4<f32>(inner() + leaf()); }\n"
                         "@fragment fn b() -> @location(0) vec4<f32> { return vec4<f32>(inner()); }\n",
        4);
    // The pattern runs through the opening brace to match definitions and not calls. leaf is
    // reached from inner and directly from a, but must be written once.
    EXPECT_EQ(occurrences(text, "float function0()\n{"), 1u) << text;
    EXPECT_EQ(occurrences(text, "float function1()\n{"), 1u);
    // unused is reached from no entry point, so no third float helper may appear. The entry points
    // cannot match because they return an output structure.
    EXPECT_EQ(occurrences(text, "float function2()\n{"), 0u);
    // Metal, like C++, needs a function declared before it is called, so leaf must precede inner,
    // and inner the first entry point.
    EXPECT_LT(text.find("float function0()\n{"), text.find("float function1()\n{"));
    EXPECT_LT(text.find("float function1()\n{"), text.find("[[fragment]] "));
}

TEST(MetalFunctions, EntryPointSignatures)
{
    auto fragment = compiled("@fragment fn main(@builtin(position) p: vec4<f32>, @builtin(sample_index) i: u32, @builtin(sample_mask) m: u32) -> @location(0) vec4<f32> { return p; }\n", 4);
    EXPECT_NE(fragment.find("[[fragment]] __function0_FragmentOutput function0(vec<float, 4> parameter0 [[position]], unsigned parameter1 [[sample_id]], unsigned parameter2 [[sample_mask]]"), std::string::npos) << fragment;

    auto compute = compiled("@compute @workgroup_size(8, 1) fn main(@builtin(global_invocation_id) g: vec3<u32>, @builtin(local_invocation_id) l: vec3<u32>, @builtin(workgroup_id) w: vec3<u32>, @builtin(num_workgroups) n: vec3<u32>) { _ = g; _ = l; _ = w; _ = n; }\n", 4);
    // The match runs through the closing parenthesis and brace, so an extra parameter or a change
    // in spacing, including the two spaces after [[kernel]], breaks it.
    EXPECT_NE(compute.find("[[kernel]]  void function0(vec<unsigned, 3> parameter0 [[thread_position_in_grid]], vec<unsigned, 3> parameter1 [[thread_position_in_threadgroup]], vec<unsigned, 3> parameter2 [[threadgroup_position_in_grid]], vec<unsigned, 3> parameter3 [[threadgroups_per_grid]])\n{\n"), std::string::npos) << compute;
}

TEST(MetalFunctions, MemberAttributes)
{
    // Locations are written differently by direction: on the vertex input they become
    // attribute(n), on the vertex output user(locn). Interpolation type and sampling merge into
    // one Metal attribute, so linear with centroid gives centroid_no_perspective.
    auto vertex = compiled("struct In { @location(0) a: vec4<f32>, @location(1) @interpolate(flat) b: u32 }\n"
                           "struct Out { @builtin(position) @invariant p: vec4<f32>, @location(2) @interpolate(linear, centroid) c: f32, @location(3) @interpolate(perspective, sample) d: f32 }\n"
                           "@vertex fn main(i: In, @builtin(vertex_index) v: u32, @builtin(instance_index) n: u32) -> Out { var o: Out; o.p = i.a; return o; }\n",
        4);
    EXPECT_NE(vertex.find("vec<float, 4> field0 [[attribute(0)]];"), std::string::npos) << vertex;
    EXPECT_NE(vertex.find("[[attribute(1)]] [[flat]];"), std::string::npos);
    EXPECT_NE(vertex.find("[[position]] [[invariant]];"), std::string::npos);
    EXPECT_NE(vertex.find("[[user(loc2)]] [[centroid_no_perspective]];"), std::string::npos);
    EXPECT_NE(vertex.find("[[user(loc3)]] [[sample_perspective]];"), std::string::npos);
    EXPECT_NE(vertex.find(" [[stage_in]]"), std::string::npos);
    EXPECT_NE(vertex.find("[[vertex_id]]"), std::string::npos);
    EXPECT_NE(vertex.find("[[instance_id]]"), std::string::npos);

    // Here the attributes sit on the return type itself, not on a structure member.
    auto depth = compiled("@fragment fn main() -> @builtin(frag_depth, less) f32 { return 0.5; }\n", 4);
    EXPECT_NE(depth.find("[[depth(less)]]"), std::string::npos) << depth;
    auto greater = compiled("@fragment fn main() -> @builtin(frag_depth, greater) f32 { return 0.5; }\n", 4);
    EXPECT_NE(greater.find("[[depth(greater)]]"), std::string::npos) << greater;
    auto invariant = compiled("@vertex fn main() -> @invariant @builtin(position) vec4<f32> { return vec4<f32>(); }\n", 4);
    EXPECT_NE(invariant.find("[[invariant]]"), std::string::npos) << invariant;

    // A location on a structure that is no entry-point input or output writes nothing.
    auto plain = compiled("struct S { @location(0) a: f32 }\n@fragment fn main() -> @location(0) vec4<f32> { var s: S; return vec4<f32>(s.a); }\n", 4);
    auto member = plain.find("    float field0");
    // Must stop the test on failure, since the substr below would throw if given npos as its
    // start.
    ASSERT_NE(member, std::string::npos) << plain;
    // Cuts the text at the end of the member's line, so attributes elsewhere, such as those on the
    // fragment output, are not picked up.
    EXPECT_EQ(plain.substr(member, plain.find('\n', member) - member).find("[["), std::string::npos) << plain;

    // Both outputs share location 0, so only the blend source, written as index(n), tells them
    // apart.
    auto blend = compiled("enable dual_source_blending;\nstruct Out { @location(0) @blend_src(0) a: vec4<f32>, @location(0) @blend_src(1) b: vec4<f32> }\n@fragment fn main() -> Out { var o: Out; return o; }\n", 4);
    EXPECT_NE(blend.find("[[color(0)]] [[index(0)]];"), std::string::npos) << blend;
    EXPECT_NE(blend.find("[[color(0)]] [[index(1)]];"), std::string::npos);
}

TEST(MetalFunctions, BindGroupBufferIndices)
{
    // The body reads both uniforms, so both bind groups are in use in either stage.
    auto source = [](const char* stage, const char* result) {
        return std::string("@group(0) @binding(0) var<uniform> a: vec4<f32>;\n@group(1) @binding(0) var<uniform> b: vec4<f32>;\n@") + stage
            + " fn main() -> " + result + " { return a + b; }\n";
    };
    auto vertex = compiled(source("vertex", "@builtin(position) vec4<f32>"), 4);
    // Vertex bind groups count down from buffer 7: group 0 takes 7 and group 1 takes 6. In the
    // fragment stage the buffer index equals the group number.
    EXPECT_NE(vertex.find("__ArgumentBuffer_0 [[buffer(7)]]"), std::string::npos) << vertex;
    EXPECT_NE(vertex.find("__ArgumentBuffer_1 [[buffer(6)]]"), std::string::npos) << vertex;
    auto fragment = compiled(source("fragment", "@location(0) vec4<f32>"), 4);
    EXPECT_NE(fragment.find("__ArgumentBuffer_0 [[buffer(0)]]"), std::string::npos) << fragment;
    EXPECT_NE(fragment.find("__ArgumentBuffer_1 [[buffer(1)]]"), std::string::npos) << fragment;
    EXPECT_NE(fragment.find("constant __ArgumentBufferT_"), std::string::npos) << fragment;
}

} // namespace
