/*
 * Runs WGSL shaders through the checker and tests how entry point inputs and outputs are validated
 * and what the call graph records for an entry point. Two tables pair shaders with the message and
 * position they must give and are handed to expectCheckCases. The other tests mostly build a
 * CheckedModule, assert that it succeeded, and only then read its call graph: the globals, the
 * used globals and texture-sampler pairs of an entry point, and the memo kept with each callee.
 * Small helpers find an entry point by name and turn sets and vectors into standard containers
 * that compare with literals. The last two tests also bound the time spent on call graphs with
 * very many paths.
 */
#include "CompilerTestSupport.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

using namespace CompilerTest;

namespace {

// Lines count from 1 and columns from 0; a row with position 0, 0 expects no message. In the
// second row column 36 is the @ of the parameter's attribute, right after main(. A misplaced
// builtin on a return value is reported at the type instead: in the third row the attribute starts
// at 23 and takes 19 characters with its space, so vec4f is at 42. A clash of two attributes is
// reported at the second one, a duplicate at the later one. Inputs and outputs are counted apart,
// so location 0 may appear on both sides. Any edit to a shader's text can shift these positions.
const CheckCase entryPointCases[] = {
    { "@fragment fn main(@builtin(sample_mask) m: u32) -> @builtin(sample_mask) u32 { return m; }",
        "", 0, 0 },
    { "@compute @workgroup_size(1) fn main(@builtin(position) p: vec4f) {}",
        "@builtin(position) cannot be used for compute shader input", 1, 36 },
    { "@fragment fn main() -> @builtin(position) vec4f { return vec4f(); }",
        "@builtin(position) cannot be used for fragment shader output", 1, 42 },
    { "@fragment fn main(@builtin(position) p: vec4f) -> @location(0) vec4f { return p; }",
        "", 0, 0 },
    { "@vertex fn main(@builtin(position) p: vec4f) -> @builtin(position) vec4f { return p; }",
        "@builtin(position) cannot be used for vertex shader input", 1, 16 },
    { "@vertex fn main() -> @builtin(frag_depth) f32 { return 1.0; }",
        "@builtin(frag_depth) cannot be used for vertex shader output", 1, 42 },
    { "@vertex fn main(@builtin(vertex_index) i: i32) -> @builtin(position) vec4f { return vec4f(); }",
        "store type of @builtin(vertex_index) must be 'u32'", 1, 16 },
    { "@compute @workgroup_size(1) fn main(@builtin(global_invocation_id) i: vec3i) {}",
        "store type of @builtin(global_invocation_id) must be 'vec3<u32>'", 1, 36 },
    { "@fragment fn main(@builtin(position) p: vec3f) {}",
        "store type of @builtin(position) must be 'vec4<f32>'", 1, 18 },
    { "@fragment fn main(@builtin(front_facing) p: u32) {}",
        "store type of @builtin(front_facing) must be 'bool'", 1, 18 },
    { "@fragment fn main() -> @builtin(frag_depth) vec4f { return vec4f(); }",
        "store type of @builtin(frag_depth) must be 'f32'", 1, 44 },
    { "@compute @workgroup_size(1) fn main(@builtin(local_invocation_index) i: u32, @builtin(workgroup_id) w: vec3u, @builtin(num_workgroups) n: vec3u, @builtin(local_invocation_id) l: vec3u, @builtin(global_invocation_id) g: vec3u) {}",
        "", 0, 0 },
    { "@compute @workgroup_size(1) fn main(@builtin(subgroup_size) s: u32) {}",
        "@builtin(subgroup_size) requires the 'subgroups' extension to be enabled", 1, 36 },
    { "enable subgroups;\n@compute @workgroup_size(1) fn main(@builtin(subgroup_size) s: u32, @builtin(subgroup_invocation_id) i: u32, @builtin(num_subgroups) n: u32, @builtin(subgroup_id) d: u32) {}",
        "", 0, 0 },
    { "enable subgroups;\n@vertex fn main(@builtin(subgroup_size) s: u32) -> @builtin(position) vec4f { return vec4f(); }",
        "@builtin(subgroup_size) can only be used for compute or fragment shader input", 2, 16 },
    { "enable subgroups;\n@fragment fn main(@builtin(num_subgroups) s: u32) {}",
        "@builtin(num_subgroups) can only be used for compute shader input", 2, 18 },
    { "enable subgroups;\n@fragment fn main(@builtin(subgroup_id) s: i32) {}",
        "store type of @builtin(subgroup_id) must be 'u32'", 2, 18 },
    { "@fragment fn main(@builtin(primitive_index) i: u32) {}",
        "@builtin(primitive_index) requires the 'primitive_index' extension to be enabled", 1, 18 },
    { "enable primitive_index;\n@fragment fn main(@builtin(primitive_index) i: u32) {}",
        "", 0, 0 },
    { "enable primitive_index;\n@compute @workgroup_size(1) fn main(@builtin(primitive_index) i: u32) {}",
        "@builtin(primitive_index) can only be used for fragment shader input", 2, 36 },
    { "struct Out { @builtin(position) p: vec4f, @builtin(clip_distances) c: array<f32, 8> }\n@vertex fn main() -> Out { return Out(); }",
        "@builtin(clip_distances) requires the 'clip_distances' extension to be enabled", 1, 42 },
    { "enable clip_distances;\nstruct Out { @builtin(position) p: vec4f, @builtin(clip_distances) c: array<f32, 8> }\n@vertex fn main() -> Out { return Out(); }",
        "", 0, 0 },
    { "enable clip_distances;\nstruct Out { @builtin(position) p: vec4f, @builtin(clip_distances) c: array<f32, 9> }\n@vertex fn main() -> Out { return Out(); }",
        "store type of @builtin(clip_distances) must be 'array<f32, N>' (N <= 8)", 2, 42 },
    { "enable clip_distances;\nstruct In { @builtin(clip_distances) c: array<f32, 4> }\n@fragment fn main(in: In) {}",
        "@builtin(clip_distances) can only be used for vertex shader output", 2, 12 },
    { "struct In { @builtin(vertex_index) a: u32, @builtin(vertex_index) b: u32 }\n@vertex fn main(in: In) -> @builtin(position) vec4f { return vec4f(); }",
        "@builtin(vertex_index) appears multiple times as pipeline input", 1, 43 },
    { "struct In { @builtin(vertex_index) a: u32 }\n@vertex fn main(in: In, @builtin(vertex_index) b: u32) -> @builtin(position) vec4f { return vec4f(); }",
        "@builtin(vertex_index) appears multiple times as pipeline input", 2, 24 },
    { "struct Out { @builtin(position) p: vec4f, @builtin(sample_mask) m: u32 }\n@fragment fn main(@builtin(sample_mask) m: u32) -> @builtin(sample_mask) u32 { return m; }",
        "", 0, 0 },
    { "struct Out { @builtin(position) p: vec4f, @builtin(position) q: vec4f }\n@vertex fn main() -> Out { return Out(); }",
        "@builtin(position) appears multiple times as pipeline input", 1, 42 },
    { "struct Out { @location(0) x: f32 }\n@vertex fn main() -> Out { return Out(1.0); }",
        "a vertex shader must include the 'position' builtin in its return type", 2, 21 },
    { "@vertex fn main() {}",
        "a vertex shader must include the 'position' builtin in its return type", 1, 8 },
    { "@vertex fn main() -> @location(0) vec4f { return vec4f(); }",
        "a vertex shader must include the 'position' builtin in its return type", 1, 34 },
    { "@fragment fn main(x: f32) {}",
        "missing entry point IO attribute on parameter", 1, 18 },
    { "@fragment fn main() -> vec4f { return vec4f(); }",
        "missing entry point IO attribute on return type", 1, 23 },
    { "struct In { x: f32 }\n@fragment fn main(in: In) {}",
        "missing entry point IO attribute", 1, 12 },
    { "struct A { @location(0) x: f32 }\nstruct B { a: A }\n@fragment fn main(b: B) {}",
        "nested structures cannot be used for entry point IO", 2, 11 },
    { "struct In { @location(0) x: f32 }\n@compute @workgroup_size(1) fn main(in: In) {}",
        "@location cannot be used by compute shaders", 1, 12 },
    { "@fragment fn main(@location(0) a: f32, @location(0) b: f32) {}",
        "@location(0) appears multiple times", 1, 39 },
    { "struct In { @location(2) a: f32 }\n@fragment fn main(in: In, @location(2) b: f32) {}",
        "@location(2) appears multiple times", 2, 26 },
    { "@fragment fn main(@location(0) a: f32) -> @location(0) vec4f { return vec4f(); }",
        "", 0, 0 },
    // One value, one IO attribute: the message stands at the second, whichever it is.
    { "@fragment fn main(@location(0) @builtin(position) p: vec4f) {}",
        "@builtin is not allowed on entry point IO that has a @location attribute", 1, 31 },
    { "@fragment fn main(@builtin(position) @location(0) p: vec4f) {}",
        "@location is not allowed on entry point IO that has a @builtin attribute", 1, 37 },
    { "@vertex fn main() -> @builtin(position) @location(0) vec4f { return vec4f(); }",
        "@location is not allowed on entry point IO that has a @builtin attribute", 1, 40 },
    { "@fragment fn main() -> @location(0) @builtin(sample_mask) u32 { return 1u; }",
        "@builtin is not allowed on entry point IO that has a @location attribute", 1, 36 },
    { "struct In { @location(0) @builtin(position) p: vec4f }\n@fragment fn main(in: In) {}",
        "@builtin is not allowed on entry point IO that has a @location attribute", 1, 25 },
    { "struct Out { @builtin(position) @location(0) p: vec4f }\n@vertex fn main() -> Out { return Out(); }",
        "@location is not allowed on entry point IO that has a @builtin attribute", 1, 32 },
    // A built-in member's location would clash with another member's: it is refused before it can be counted.
    { "struct In { @builtin(position) @location(1) pos: vec4f, @location(1) color: vec4f }\n@fragment fn main(in: In) {}",
        "@location is not allowed on entry point IO that has a @builtin attribute", 1, 31 },
    { "struct In { @location(1) color: vec4f, @builtin(position) @location(1) pos: vec4f }\n@fragment fn main(in: In) {}",
        "@location is not allowed on entry point IO that has a @builtin attribute", 1, 58 },
    { "@fragment fn main(@location(0) x: u32) {}",
        "integral user-defined fragment input must have a @interpolate(flat) attribute", 1, 18 },
    { "@fragment fn main(@location(0) @interpolate(flat) x: u32) {}",
        "", 0, 0 },
    { "@fragment fn main(@location(0) @interpolate(linear) x: vec2i) {}",
        "integral user-defined fragment input must have a @interpolate(flat) attribute", 1, 18 },
    { "@fragment fn main() -> @location(0) u32 { return 1u; }",
        "", 0, 0 },
    { "struct Out { @builtin(position) p: vec4f, @location(0) x: vec3u }\n@vertex fn main() -> Out { return Out(); }",
        "integral user-defined vertex output must have a @interpolate(flat) attribute", 1, 42 },
    { "struct Out { @builtin(position) p: vec4f, @location(0) @interpolate(flat) x: vec3u }\n@vertex fn main() -> Out { return Out(); }",
        "", 0, 0 },
    { "@vertex fn main(@location(0) x: u32) -> @builtin(position) vec4f { return vec4f(); }",
        "", 0, 0 },
    { "enable dual_source_blending;\nstruct Out { @location(0) @blend_src(0) a: vec4f, @location(0) @blend_src(1) b: vec4f }\n@fragment fn main() -> Out { return Out(); }",
        "", 0, 0 },
    { "enable dual_source_blending;\nstruct S { @location(0) @blend_src(0) a: vec4f, @location(0) @blend_src(1) b: vec4f }\n@fragment fn main(s: S) {}",
        "@blend_src can only be used for fragment shader output", 2, 11 },
};

const CheckCase usedVariableCases[] = {
    { "@group(0) @binding(0) var<storage> a: array<f32>;\n@group(0) @binding(0) var<storage> b: array<f32>;\n@fragment fn main() { let b = 1; _ = a[0]; _ = b; }",
        "", 0, 0 },
    { "@group(0) @binding(0) var<storage> a: array<f32>;\n@group(0) @binding(0) var<storage> b: array<f32>;\n@fragment fn main() { _ = a[0]; _ = b[0]; }",
        "entry point 'main' uses variables 'a' and 'b', both which use the same resource binding: @group(0) @binding(0)", 2, 22 },
    { "@group(0) @binding(0) var<storage> a: array<f32>;\n@group(0) @binding(0) var<storage> b: array<f32>;\n@fragment fn main() { _ = arrayLength(&b); _ = a[0]; }",
        "entry point 'main' uses variables 'a' and 'b', both which use the same resource binding: @group(0) @binding(0)", 2, 22 },
    { "@group(3) @binding(7) var<storage> a: array<f32>;\n@group(3) @binding(7) var<storage> b: array<f32>;\nfn f() -> u32 { return arrayLength(&b); }\n@compute @workgroup_size(1) fn cs() { _ = a[0]; _ = f(); }",
        "entry point 'cs' uses variables 'a' and 'b', both which use the same resource binding: @group(3) @binding(7)", 2, 22 },
    { "@group(0) @binding(0) var<storage> a: array<f32>;\n@group(0) @binding(0) var<storage> b: array<f32>;\n@fragment fn f1() { _ = a[0]; }\n@fragment fn f2() { _ = b[0]; }",
        "", 0, 0 },
    { "var<workgroup> w: i32;\n@vertex fn main() -> @builtin(position) vec4f { var w = w; return vec4f(); }",
        "var with `workgroup` address space cannot be used by `vertex` pipeline stage", 2, 56 },
    { "var<workgroup> w: i32;\n@vertex fn main() -> @builtin(position) vec4f { var w = 1; w = 2; return vec4f(); }",
        "", 0, 0 },
    { "var<workgroup> w: i32;\nfn f(w: i32) -> i32 { return w; }\n@fragment fn main() { _ = f(1); }",
        "", 0, 0 },
    { "var<workgroup> w: i32;\nfn f() { w = 1; }\n@fragment fn main() { f(); }",
        "var with `workgroup` address space cannot be used by `fragment` pipeline stage", 2, 9 },
    { "var<workgroup> w: i32;\nfn f() { w = 1; }\n@compute @workgroup_size(1) fn main() { f(); }",
        "", 0, 0 },
    { "@group(0) @binding(0) var t: texture_storage_2d<rgba8unorm, write>;\n@vertex fn main() -> @builtin(position) vec4f { textureStore(t, vec2i(), vec4f()); return vec4f(); }",
        "storage texture with `read_write` access mode cannot be used by `vertex` pipeline stage", 2, 61 },
    { "@group(0) @binding(0) var t: texture_storage_2d<rgba8unorm, write>;\n@fragment fn main() { textureStore(t, vec2i(), vec4f()); }",
        "", 0, 0 },
    { "@group(0) @binding(0) var<storage, read_write> b: array<f32>;\n@vertex fn main() -> @builtin(position) vec4f { _ = b[0]; return vec4f(); }",
        "var with `storage` address space and `read_write` access mode cannot be used by `vertex` pipeline stage", 2, 52 },
    { "@group(0) @binding(0) var<storage, read> b: array<f32>;\n@vertex fn main() -> @builtin(position) vec4f { _ = b[0]; return vec4f(); }",
        "", 0, 0 },
    { "var<workgroup> w: i32;\nfn g() { w = 1; }\nfn f() { g(); }\n@compute @workgroup_size(1) fn a() { f(); }\n@vertex fn b() -> @builtin(position) vec4f { f(); return vec4f(); }",
        "var with `workgroup` address space cannot be used by `vertex` pipeline stage", 2, 9 },
    { "var<workgroup> w: i32;\nfn g() { w = 1; }\nfn f() { g(); }\n@compute @workgroup_size(1) fn a() { f(); }\n@fragment fn b() { f(); }",
        "var with `workgroup` address space cannot be used by `fragment` pipeline stage", 2, 9 },
    { "@group(0) @binding(0) var<storage, read_write> s: array<f32>;\nfn g() { s[0] = 1.0; }\nfn f() { g(); }\n@fragment fn a() { f(); }\n@vertex fn b() -> @builtin(position) vec4f { f(); return vec4f(); }",
        "var with `storage` address space and `read_write` access mode cannot be used by `vertex` pipeline stage", 2, 9 },
};

using Names = std::vector<std::string>;

// Filters the graph's list of globals by membership in the set. Matching is by pointer, so the set
// must come from the same graph: an entry of another module's graph would match nothing and simply
// be absent from the result.
Names usedGlobalNames(const WGSL::CallGraph& graph, const Orrin::HashSet<WGSL::CallGraph::Global*>& used)
{
    // In declaration order, whatever the set's order.
    Names names;
    for (auto& global : graph.globals()) {
        // push_back builds its own std::string within this statement, so no result keeps a pointer
        // into the converted text.
        if (used.contains(global.get()))
            names.push_back(global->declaration->unmangledName().id().utf8().data());
    }
    return names;
}

// Searches by the name written in the shader, originalName, and returns the first match. The
// result points at an element of graph.entryPoints(), so the module that holds the graph has to
// stay alive while the pointer is used.
const WGSL::CallGraph::EntryPoint* entryPointNamed(const WGSL::CallGraph& graph, const char* name)
{
    for (auto& entryPoint : graph.entryPoints()) {
        // Wrapping one side in std::string makes this a comparison of text; two char pointers
        // would compare addresses.
        if (std::string(entryPoint.originalName.utf8().data()) == name)
            return &entryPoint;
    }
    // Null means no such entry point, which is why callers assert the result before they read
    // through it.
    return nullptr;
}

using Pair = WGSL::CallGraph::TextureSamplerPair;

// Copies the pairs in their stored order, so a comparison with a std::vector literal checks order
// and duplicates as well as content.
std::vector<Pair> pairsOf(const Orrin::Vector<Pair>& pairs)
{
    return std::vector<Pair>(pairs.begin(), pairs.end());
}

} // namespace

namespace WGSL {
// For readable failures of the pair comparisons.
inline std::ostream& operator<<(std::ostream& out, const CallGraph::TextureSamplerPair& pair)
{
    // Defined in namespace WGSL because GoogleTest finds a printer by argument-dependent lookup,
    // which searches the namespace of the pair's type. Group and binding of the texture come
    // first, then those of the sampler: { 0, 1, 1, 2 } prints as {0,1 / 1,2}.
    return out << "{" << pair.textureGroup << "," << pair.textureBinding << " / " << pair.samplerGroup << "," << pair.samplerBinding << "}";
}
}

TEST(IOValidation, EntryPointMessages)
{
    // Passing allExtensions() does not turn an extension on for a shader. The row that uses
    // subgroup_size without enable subgroups still expects the message that asks for it, so the
    // enable lines in the table are part of what is tested.
    expectCheckCases(entryPointCases, allExtensions());
}

TEST(IOValidation, UsedVariableMessages)
{
    expectCheckCases(usedVariableCases, allExtensions());
}

TEST(IOValidation, CollectsGlobalsInDeclarationOrder)
{
    // One declaration of each kind, plus an unused helper and an entry point that uses nothing: a
    // global is collected because it is declared, not because something reaches it, and functions
    // are not counted among the globals.
    CheckedModule checked(
        "const c = 1;\n"
        "override o: i32;\n"
        "var<private> p: i32;\n"
        "@group(1) @binding(2) var<uniform> u: vec4f;\n"
        "fn unused() { }\n"
        "@fragment fn main() { }\n", allExtensions());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto& globals = checked.callGraph().globals();
    // A wrong count has to stop the test here, since the lines below index up to 3.
    ASSERT_EQ(globals.size(), 4u);
    // Each entry is matched with the declaration looked up by name, which fixes both the identity
    // and the position in the list.
    EXPECT_EQ(globals[0]->declaration, checked.variable("c"));
    EXPECT_EQ(globals[1]->declaration, checked.variable("o"));
    EXPECT_EQ(globals[2]->declaration, checked.variable("p"));
    EXPECT_EQ(globals[3]->declaration, checked.variable("u"));
    // A variable without group and binding attributes has no resource, which is different from
    // having group 0 and binding 0.
    EXPECT_FALSE(globals[0]->resource);
    EXPECT_FALSE(globals[2]->resource);
    // The next two lines read through resource, so its absence must end the test. Group 1 and
    // binding 2 differ on purpose in the shader text: swapped values would fail.
    ASSERT_TRUE(globals[3]->resource);
    EXPECT_EQ(globals[3]->resource->group, 1u);
    EXPECT_EQ(globals[3]->resource->binding, 2u);
}

TEST(IOValidation, UsedGlobalsThroughCalls)
{
    // The call chain is fs to middle to leaf, and cs to leaf directly. The names c and o appear
    // only in leaf, so finding them in either entry point shows that use is carried up through
    // calls. The global hidden is never really used, because middle's parameter has the same name.
    CheckedModule checked(
        "const c = 1;\n"
        "override o: i32 = 2;\n"
        "override n: u32 = 4;\n"
        "var<private> p: i32;\n"
        "var<private> hidden: i32;\n"
        "var<workgroup> w: array<i32, n>;\n"
        "@group(0) @binding(0) var<uniform> u: vec4f;\n"
        "@group(0) @binding(1) var<storage, read_write> s: array<f32>;\n"
        "fn leaf() -> i32 { return c + o; }\n"
        "fn middle(hidden: i32) -> i32 { return leaf() + hidden; }\n"
        "@fragment fn fs() -> @location(0) vec4f { _ = middle(p); return u; }\n"
        "@compute @workgroup_size(n) fn cs() { w[0] = leaf(); s[0] = 1.0; }\n", allExtensions());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto& graph = checked.callGraph();
    auto* fs = entryPointNamed(graph, "fs");
    auto* cs = entryPointNamed(graph, "cs");
    // Both pointers are read below, and either is null if its entry point was not found.
    ASSERT_TRUE(fs && cs);
    // A parameter hides the module-scope variable of its name.
    EXPECT_EQ(usedGlobalNames(graph, fs->usedGlobals), (Names { "c", "o", "p", "u" }));
    // The workgroup size and the array count name the override n.
    EXPECT_EQ(usedGlobalNames(graph, cs->usedGlobals), (Names { "c", "o", "n", "w", "s" }));

    // The memo of each caller-callee record holds what the callee reaches.
    auto* middle = checked.function("middle");
    auto* fsFunction = checked.function("fs");
    ASSERT_TRUE(middle && fsFunction);
    // Reads the records of the calls that middle makes. There is one, for leaf, and the size check
    // guards the index that follows.
    auto& middleCallees = *graph.callees(*middle);
    ASSERT_EQ(middleCallees.size(), 1u);
    // The record for leaf holds c and o, the two names in its return expression.
    EXPECT_EQ(usedGlobalNames(graph, middleCallees[0].usedGlobals), (Names { "c", "o" }));
    auto& fsCallees = *graph.callees(*fsFunction);
    ASSERT_EQ(fsCallees.size(), 1u);
    // The record for middle holds what leaf passed up, c and o, but not p: the argument of
    // middle(p) is named in the body of fs, so p belongs to fs and not to the callee.
    EXPECT_EQ(usedGlobalNames(graph, fsCallees[0].usedGlobals), (Names { "c", "o" }));
}

TEST(IOValidation, TextureSamplerPairs)
{
    // Every way to repeat or miss a pair is in this shader. The call of helper gives t1 with s0,
    // and the later textureSampleLevel repeats it. Two textureSample calls share t0 with s0,
    // textureSampleCompare adds d with sc, and textureLoad takes no sampler. In sampleWith the
    // texture and sampler are parameters, so neither its body nor the call that passes t0 and s0
    // adds a pair.
    CheckedModule checked(
        "@group(0) @binding(0) var t0: texture_2d<f32>;\n"
        "@group(0) @binding(1) var t1: texture_2d<f32>;\n"
        "@group(1) @binding(0) var s0: sampler;\n"
        "@group(1) @binding(1) var sc: sampler_comparison;\n"
        "@group(2) @binding(3) var d: texture_depth_2d;\n"
        "fn sampleWith(t: texture_2d<f32>, s: sampler) -> vec4f { return textureSample(t, s, vec2f()); }\n"
        "fn helper() -> vec4f { return textureSample(t1, s0, vec2f()); }\n"
        "@fragment fn fs() -> @location(0) vec4f {\n"
        "  var color = helper();\n"
        "  color += textureSample(t0, s0, vec2f());\n"
        "  color += textureSample(t0, s0, vec2f(1.0));\n"
        "  color += textureSampleLevel(t1, s0, vec2f(), 0.0);\n"
        "  _ = textureSampleCompare(d, sc, vec2f(), 0.5);\n"
        "  _ = textureLoad(t0, vec2i(), 0);\n"
        "  color += sampleWith(t0, s0);\n"
        "  return color;\n"
        "}\n", allExtensions());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto* fs = entryPointNamed(checked.callGraph(), "fs");
    ASSERT_TRUE(fs);
    // Callees' pairs first, then the function's own, without duplicates; parameters give none.
    std::vector<Pair> expected { { 0, 1, 1, 0 }, { 0, 0, 1, 0 }, { 2, 3, 1, 1 } };
    // Order matters in this comparison: { 0, 1, 1, 0 } is t1 with s0 and leads because it comes
    // from helper, then t0 with s0, then d with sc at { 2, 3, 1, 1 }.
    EXPECT_EQ(pairsOf(fs->textureSamplerPairs), expected);
}

// Each sampling builtin records the pair of module-scope texture and sampler it is called with; a texture
// builtin that does not sample records none, and neither does a user function that takes a sampling
// builtin's name.
struct SampledPairCase {
    // WGSL text of one call expression. It has to begin with the function's name and an opening
    // parenthesis, because the test's name is cut from it.
    const char* call;
    // The pairs in recorded order, texture before sampler; an empty list means that the call must
    // record nothing.
    std::vector<Pair> expected;
    // Module-scope declarations the call may name.
    const char* declarations { "" };
};

// Needs no state of its own: the parameter carries all that differs between runs, and the module
// is built afresh in the test body.
class IOValidationSampledPair : public testing::TestWithParam<SampledPairCase> { };

TEST_P(IOValidationSampledPair, RecordsThePairOfEachSamplingCall)
{
    // Starting from a std::string makes each + a string concatenation, which two char pointers
    // would not allow. The four variables have different group and binding numbers, so a pair that
    // mixed up variables or swapped group and binding could not equal the expected one. Extra
    // declarations land at module scope, ahead of fs, and the call is assigned to _ so that its
    // value counts as used.
    std::string source = std::string(
        "@group(0) @binding(1) var t: texture_2d<f32>;\n"
        "@group(1) @binding(2) var s: sampler;\n"
        "@group(2) @binding(3) var d: texture_depth_2d;\n"
        "@group(3) @binding(4) var sc: sampler_comparison;\n") + GetParam().declarations
        + "@fragment fn fs() { _ = " + GetParam().call + "; }\n";
    CheckedModule checked(source, allExtensions());
    // Checked first so that a row whose call does not compile fails with the checker's error
    // instead of a puzzling difference in pairs.
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto* fs = entryPointNamed(checked.callGraph(), "fs");
    ASSERT_TRUE(fs);
    // Compares the whole list, so a row fails on an extra pair as well as on a missing one.
    EXPECT_EQ(pairsOf(fs->textureSamplerPairs), GetParam().expected);
}

// The ordinary sampling calls use t and s, giving { 0, 1, 1, 2 }, and the comparison calls use d
// and sc, giving { 2, 3, 3, 4 }. In textureGather the component 0 comes before the texture, so the
// pair sits one argument later than in the other calls. The last row declares its own
// textureSample: the name then means a user function, and the same t and s must give no pair. A
// new sampling builtin needs a row here with its own argument order.
const SampledPairCase sampledPairCases[] = {
    { "textureSample(t, s, vec2f())", { { 0, 1, 1, 2 } } },
    { "textureSampleBias(t, s, vec2f(), 0.0)", { { 0, 1, 1, 2 } } },
    { "textureSampleLevel(t, s, vec2f(), 0.0)", { { 0, 1, 1, 2 } } },
    { "textureSampleGrad(t, s, vec2f(), vec2f(), vec2f())", { { 0, 1, 1, 2 } } },
    { "textureSampleBaseClampToEdge(t, s, vec2f())", { { 0, 1, 1, 2 } } },
    { "textureGather(0, t, s, vec2f())", { { 0, 1, 1, 2 } } },
    { "textureSampleCompare(d, sc, vec2f(), 0.5)", { { 2, 3, 3, 4 } } },
    { "textureSampleCompareLevel(d, sc, vec2f(), 0.5)", { { 2, 3, 3, 4 } } },
    { "textureGatherCompare(d, sc, vec2f(), 0.5)", { { 2, 3, 3, 4 } } },
    { "textureLoad(t, vec2i(), 0)", { } },
    { "textureDimensions(d)", { } },
    { "textureSample(t, s)", { }, "fn textureSample(a: texture_2d<f32>, b: sampler) -> vec4f { return vec4f(); }\n" },
};

// GoogleTest requires test names to be unique within the suite and made of letters and digits, so
// the whole call text with its parentheses and commas could not serve as a name.
INSTANTIATE_TEST_SUITE_P(IOValidation, IOValidationSampledPair, testing::ValuesIn(sampledPairCases), [](auto& info) {
    std::string call = info.param.call;
    // Keeps the part before the parenthesis: textureGather(0, t, s, vec2f()) becomes
    // textureGather. The suffix separates the last row, textureSampleDeclaredByTheUser, from the
    // first, which would otherwise have the same name. Two rows that call the same builtin without
    // declarations would collide.
    return call.substr(0, call.find('(')) + (*info.param.declarations ? "DeclaredByTheUser" : "");
});

TEST(IOValidation, DiamondWithoutGlobalsIsLinear)
{
    // A memo that counted as filled only when it held globals made this walk exponential.
    auto source = callDiamond(40, "", "@compute @workgroup_size(1) fn main() { a0(); b0(); }\n@fragment fn fs() { a0(); }\n");
    // Neither the functions nor the entry points name a global here, so the sets of used globals
    // stay empty throughout. That is the case in which an empty memo must still count as computed.
    // Work that doubled 40 times over would come to about 10^12 steps.
    Outcome outcome;
    // The lambda stores its result outside because millisecondsOf gives back only the elapsed
    // time.
    double elapsed = millisecondsOf([&] {
        outcome = outcomeOf(source, allExtensions());
    });
    // Expected rather than asserted, so that a failed check and a slow one are both reported in
    // the same run.
    EXPECT_TRUE(outcome.succeeded) << outcome;
    // The limit of two seconds is loose on purpose for slow machines: it has to tell linear from
    // exponential growth, not measure speed.
    EXPECT_LT(elapsed, 2000.0);
}

TEST(IOValidation, DiamondChecksEveryStage)
{
    // The functions of the diamond now write w, so its declaration is put in front of the
    // generated text. Compute may use a workgroup variable and fragment may not, and the compute
    // entry point comes first: what is remembered from its walk must not let fs skip the check for
    // its own stage.
    auto source = "var<workgroup> w: i32;\n" + callDiamond(40, "w = 1;", "@compute @workgroup_size(1) fn main() { a0(); b0(); }\n@fragment fn fs() { b0(); }\n");
    Outcome outcome;
    double elapsed = millisecondsOf([&] {
        outcome = outcomeOf(source, allExtensions());
    });
    // Compares only the text of the message; the position is left out, as it would depend on the
    // layout of the generated source.
    EXPECT_EQ(outcome.message, "var with `workgroup` address space cannot be used by `fragment` pipeline stage");
    EXPECT_LT(elapsed, 2000.0);

    // The source above is rejected, so the call graph is examined on the same diamond without the
    // fragment entry point, which has to pass.
    CheckedModule computeOnly("var<workgroup> w: i32;\n" + callDiamond(40, "w = 1;", "@compute @workgroup_size(1) fn main() { a0(); b0(); }\n"), allExtensions());
    ASSERT_TRUE(computeOnly.succeeded()) << computeOnly.error();
    auto* main = entryPointNamed(computeOnly.callGraph(), "main");
    ASSERT_TRUE(main);
    // The write to w lies in the called functions and not in main itself, so w shows up here only
    // if the memos pass it up to the entry point.
    EXPECT_EQ(usedGlobalNames(computeOnly.callGraph(), main->usedGlobals), (Names { "w" }));
}
