// Valid WGSL on the writer's hard paths, one entry point at a time: the generated Metal must compile at GPU
// families 8 and 9. Each row once gave text that did not compile, or stopped the generation, except in the
// bool vector and shift tables, which check that the texts of those mends compile for vectors too.

#include "CompilerTestSupport.h"

#include "Platform/Metal/MetalStandIn.h"
#include "WGSL/ConstantValue.h"
#include "orrin/text/PrintStream.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace CompilerTest;

struct Row {
    const char* source;
    const char* entryPoint;
};

// The text of one entry point, or the step that failed and why.
Compiled generateEntryPoint(const Row& row, uint32_t family, Orrin::HashMap<Orrin::String, WGSL::ConstantValue>&& overrides = { })
{
    return compile(row.source, CompileOptions { family, false, nullptr, std::move(overrides), row.entryPoint });
}

void expectCompiles(const std::string& text, uint32_t family)
{
    auto device = Platform::Metal::MTLCreateSystemDefaultDevice();
    Platform::Metal::CompileOptions options;
    options.setPreprocessorMacros({ { "__wgslMetalOmbraGPUFamily", std::to_string(family) } });
    std::shared_ptr<Platform::Metal::Error> error;
    auto library = device->newLibraryWithSource(text, options, &error);
    EXPECT_TRUE(library) << "family " << family << ": " << (error ? error->localizedDescription() : std::string()) << "\n" << text;
}

void expectRowsCompile(std::span<const Row> rows)
{
    if (Platform::Metal::findCompilerOnPath().empty())
        GTEST_SKIP() << "no clang on PATH";
    for (auto& row : rows) {
        SCOPED_TRACE(row.source);
        for (uint32_t family : { 8u, 9u }) {
            auto compiled = generateEntryPoint(row, family);
            ASSERT_TRUE(compiled.text) << compiled.error;
            expectCompiles(*compiled.text, family);
        }
    }
}

// The member carrying the clip distances is a Metal array in the user's structure, so it can be assigned,
// constructed and copied whole; only the entry point's output structure holds the C array Metal wants.
const Row clipDistanceRows[] = {
    { "enable clip_distances; struct VO { @builtin(position) p: vec4f, @builtin(clip_distances) cd: array<f32, 1> } @vertex fn main() -> VO { var o: VO; o.cd = array(0.5); return o; }", "main" },
    { "enable clip_distances; struct VO { @builtin(position) p: vec4f, @builtin(clip_distances) cd: array<f32, 2> } @vertex fn main(@builtin(vertex_index) i: u32) -> VO { return VO(vec4f(f32(i)), array(f32(i), 0.5)); }", "main" },
    { "enable clip_distances; struct VO { @builtin(position) p: vec4f, @builtin(clip_distances) cd: array<f32, 3> } @vertex fn main() -> VO { return VO(vec4f(1.0), array(0.5, 0.25, 1.0)); }", "main" },
    { "enable clip_distances; struct VO { @builtin(position) p: vec4f, @builtin(clip_distances) cd: array<f32, 4> } const o = VO(vec4f(), array(1.0, 2.0, 3.0, 4.0)); @vertex fn main() -> VO { return o; }", "main" },
    { "enable clip_distances; struct VO { @builtin(position) p: vec4f, @builtin(clip_distances) cd: array<f32, 2> } @vertex fn main() -> VO { var o: VO; var c = o.cd; c[1] = o.cd[0]; o.cd = c; let d = o; return d; }", "main" },
};

TEST(GeneratedMetalFaults, ClipDistancesAreAssignableInTheUsersStructure)
{
    expectRowsCompile(clipDistanceRows);
}

// & and | on bool operands give bool, not int: in a braced initializer or an overloaded call.
const Row boolOperatorRows[] = {
    { "struct S { e: bool } @group(0) @binding(0) var<storage, read_write> o: u32; @compute @workgroup_size(1) fn main() { var b: bool; var s = S(true | b); o = select(0u, 1u, s.e); }", "main" },
    { "@group(0) @binding(0) var<storage, read_write> o: u32; @compute @workgroup_size(1) fn main() { var b: bool; o = select(0u, 1u, select(b & true, true, false)); }", "main" },
    { "struct S { e: bool, n: u32 } @group(0) @binding(0) var<storage, read_write> o: u32; @compute @workgroup_size(1) fn main() { var b = o == 1u; var c = o == 2u; let s = S(b & c, 1u); var a = array<bool, 2>(b | c, s.e); o = select(0u, 1u, a[1]); }", "main" },
    { "@group(0) @binding(0) var<storage, read_write> o: u32; @compute @workgroup_size(1) fn main() { var b = o == 1u; var c = o == 2u; o = select(3u, 4u, select(b | c, false, c)); }", "main" },
};

TEST(GeneratedMetalFaults, BoolAndOrAreBool)
{
    expectRowsCompile(boolOperatorRows);
}

// Vectors of bool take the bool vector type explicitly, in values, braced initializers and compound
// assignments through swizzles.
const Row boolVectorOperatorRows[] = {
    { "struct S { e: vec3<bool> } @group(0) @binding(0) var<storage, read_write> o: vec3u; @compute @workgroup_size(1) fn main() { var v: vec3<bool>; var s = S(v | vec3(true)); o = select(vec3u(), vec3u(1), s.e & v); }", "main" },
    { "@group(0) @binding(0) var<storage, read_write> o: vec2u; @compute @workgroup_size(1) fn main() { var v: vec2<bool>; var w = select(v & vec2(true), v | v, v); o = select(vec2u(), vec2u(1), w); }", "main" },
    { "@group(0) @binding(0) var<storage, read_write> o: vec4u; @compute @workgroup_size(1) fn main() { var b = true; var c: bool; b &= c; c |= b; var v: vec4<bool>; v.xy &= vec2(b, c); v |= vec4(c); o = select(vec4u(), vec4u(1), v); }", "main" },
};

TEST(GeneratedMetalFaults, BoolVectorAndOrAreBoolVectors)
{
    expectRowsCompile(boolVectorOperatorRows);
}

// Composite accesses through pointers into storage and uniform memory read the packed forms of three-element
// vectors and three-row matrices, and unpack them as (*p)[i] does.
const Row packedPointerRows[] = {
    { "@group(0) @binding(0) var<storage, read_write> b: array<vec3f, 4>; fn f(p: ptr<storage, array<vec3f, 4>, read_write>) -> vec3f { return p[0] * 2.0; } @compute @workgroup_size(1) fn main() { b[1] = f(&b); }", "main" },
    { "@group(0) @binding(0) var<storage, read_write> b: array<vec3f, 4>; fn f(p: ptr<storage, array<vec3f, 4>, read_write>, i: u32) { p[i] = p[i + 1] + p[0]; p[2].y = p[i].x; let v: vec2f = p[i].xy; p[3] = vec3(v, length(p[1])); } @compute @workgroup_size(1) fn main() { f(&b, 1u); }", "main" },
    { "enable f16; @group(0) @binding(0) var<storage, read> b: array<vec3h, 4>; fn f(p: ptr<storage, array<vec3h, 4>, read>) -> vec3h { return p[1] * 2.0h + p[2].zyx; } @compute @workgroup_size(1) fn main() { let x = f(&b); }", "main" },
    { "@group(0) @binding(0) var<storage, read_write> b: array<vec3i, 4>; @group(0) @binding(1) var<storage, read_write> o: i32; fn f(p: ptr<storage, array<vec3i, 4>, read_write>) -> i32 { return dot(p[0], p[1]) + p[2][1]; } @compute @workgroup_size(1) fn main() { o = f(&b); }", "main" },
    { "@group(0) @binding(0) var<storage, read_write> m: mat3x3f; @group(0) @binding(1) var<storage, read_write> o: vec3f; fn f(p: ptr<storage, mat3x3f, read_write>, i: u32) -> vec3f { p[1] = p[0] * 2.0; return p[i] + p[2].xzy + vec3(p[0][1]); } @compute @workgroup_size(1) fn main() { o = f(&m, 2u); }", "main" },
    { "struct S { a: f32, arr: array<vec3f, 2>, m: mat3x3f } @group(0) @binding(0) var<storage, read_write> s: S; @group(0) @binding(1) var<storage, read_write> o: vec3f; fn f(p: ptr<storage, S, read_write>, i: u32) -> vec3f { p.arr[i] = p.m[1] * p.a; p.m[2] = p.arr[0]; return p.arr[1].zyx + p.m[i]; } @compute @workgroup_size(1) fn main() { o = f(&s, 1u); }", "main" },
    { "struct S { arr: array<vec3f, 2> } @group(0) @binding(0) var<storage, read_write> s: array<S, 2>; @group(0) @binding(1) var<storage, read_write> o: vec3f; fn f(p: ptr<storage, array<S, 2>, read_write>, i: u32) -> vec3f { p[i].arr[0] = p[0].arr[1] * 2.0; return p[1].arr[i].xyz; } @compute @workgroup_size(1) fn main() { o = f(&s, 1u); }", "main" },
    { "@group(0) @binding(0) var<uniform> b: array<vec3f, 4>; @group(0) @binding(1) var<storage, read_write> o: vec3f; fn f(p: ptr<uniform, array<vec3f, 4>>, i: u32) -> vec3f { return p[i] * 2.0 + p[0].yzx; } @compute @workgroup_size(1) fn main() { o = f(&b, 1u); }", "main" },
    { "@group(0) @binding(0) var<uniform> m: mat3x3f; @group(0) @binding(1) var<storage, read_write> o: vec3f; fn f(p: ptr<uniform, mat3x3f>, i: u32) -> vec3f { return p[i] * 2.0 + p[0].yzx; } @compute @workgroup_size(1) fn main() { o = f(&m, 1u); }", "main" },
    { "struct S { a: f32, arr: array<vec3f, 2>, m: mat3x3f } @group(0) @binding(0) var<uniform> s: S; @group(0) @binding(1) var<storage, read_write> o: vec3f; fn f(p: ptr<uniform, S>, i: u32) -> vec3f { return p.arr[i] * p.a + p.m[1] + p.m[i].zyx; } @compute @workgroup_size(1) fn main() { o = f(&s, 1u); }", "main" },
    { "@group(0) @binding(0) var<storage, read_write> b: array<vec3f, 4>; @group(0) @binding(1) var<storage, read_write> o: vec3f; @compute @workgroup_size(1) fn main() { o = (&b)[1] * 2.0; }", "main" },
};

TEST(GeneratedMetalFaults, PointerAccessIntoPackedMemoryUnpacks)
{
    expectRowsCompile(packedPointerRows);
}

// Two returns in one block (dead code the check accepts) must not declare the fixed-up result twice.
const Row fragmentReturnRows[] = {
    { "@fragment fn main() -> @builtin(frag_depth) f32 { return 0.5; return 0.25; }", "main" },
    { "struct O { @builtin(sample_mask) m: u32, @location(0) c: vec4f } @fragment fn main() -> O { return O(1u, vec4f()); return O(2u, vec4f(1.0)); }", "main" },
    { "struct O { @builtin(frag_depth) d: f32, @builtin(sample_mask) m: u32 } @fragment fn main(@builtin(position) p: vec4f) -> O { if (p.x > 0.0) { return O(p.z, 1u); return O(0.0, 0u); } return O(1.0, 3u); }", "main" },
};

TEST(GeneratedMetalFaults, FragmentReturnsWithFixUpsInOneBlock)
{
    expectRowsCompile(fragmentReturnRows);
}

// The output structure converts only from a `thread` value, so a value returned straight from a storage or
// uniform buffer is first copied into one: the stand-in, where `thread` is the generic space, cannot see it.
struct BufferReturnRow {
    Row row;
    const char* returned;
};

const BufferReturnRow bufferReturnRows[] = {
    { { "struct VO { @builtin(position) p: vec4f, @location(0) c: f32 } @group(0) @binding(0) var<storage, read> vs: array<VO>; @vertex fn main(@builtin(vertex_index) i: u32) -> VO { return vs[i]; }", "main" }, "return type0(global0[" },
    { { "struct VO { @builtin(position) p: vec4f, @location(0) c: f32 } struct U { x: f32, o: VO } @group(0) @binding(0) var<uniform> u: U; @vertex fn main() -> VO { return u.o; }", "main" }, "return type0(global0.field3);" },
    { { "struct VO { @builtin(position) p: vec4f, @location(0) c: f32 } @group(0) @binding(0) var<uniform> u: VO; @vertex fn main() -> VO { return u; }", "main" }, "return type0(global0);" },
    { { "struct VO { @builtin(position) p: vec4f, @location(0) c: f32 } @group(0) @binding(0) var<storage, read> vs: array<VO, 2>; @vertex fn main() -> VO { let p = &vs[1]; return *p; }", "main" }, "return type0(global0[1]);" },
    { { "struct FO { @location(0) c: vec4f, @builtin(frag_depth) d: f32 } @group(0) @binding(0) var<storage, read> fs: array<FO, 2>; @fragment fn main() -> FO { return fs[1]; }", "main" }, " type0(global0[1]);\n" },
    // A value in the function's own memory is converted as it is.
    { { "struct VO { @builtin(position) p: vec4f, @location(0) c: f32 } @group(0) @binding(0) var<storage, read> vs: array<VO, 2>; @vertex fn main() -> VO { var o = vs[1]; return o; }", "main" }, "return local0;" },
};

TEST(GeneratedMetalFaults, OutputReturnedFromABufferIsCopiedFirst)
{
    for (auto& row : bufferReturnRows) {
        SCOPED_TRACE(row.row.source);
        for (uint32_t family : { 8u, 9u }) {
            auto compiled = generateEntryPoint(row.row, family);
            ASSERT_TRUE(compiled.text) << compiled.error;
            EXPECT_NE(compiled.text->find(row.returned), std::string::npos) << *compiled.text;
            if (!Platform::Metal::findCompilerOnPath().empty())
                expectCompiles(*compiled.text, family);
        }
    }
}

// A textureStore on a read_write texture writes its fence in the same expression inside a for header.
const Row textureStoreRows[] = {
    { "@group(0) @binding(0) var tex: texture_storage_2d<r32sint, read_write>; @compute @workgroup_size(1) fn main() { for (var i = 0; i < 3; textureStore(tex, vec2(), vec4())) { i++; } }", "main" },
    { "@group(0) @binding(0) var tex: texture_storage_2d<r32sint, read_write>; @compute @workgroup_size(1) fn main() { var i = 0; for (textureStore(tex, vec2(i), vec4(i)); i < 3; i++) { textureStore(tex, vec2(1), vec4(i)); } }", "main" },
    { "@group(0) @binding(0) var tex: texture_storage_2d_array<rgba8unorm, read_write>; @compute @workgroup_size(1) fn main() { for (var i = 0u; i < 3u; textureStore(tex, vec2(i), i, vec4f())) { i++; } }", "main" },
};

TEST(GeneratedMetalFaults, TextureStoreInAForHeader)
{
    expectRowsCompile(textureStoreRows);
}

// The masked shifts (their values are checked on the host beside the writer's text tests) compile for scalars
// and vectors, directly and in compound assignments through swizzles.
const Row shiftRows[] = {
    { "@group(0) @binding(0) var<storage, read_write> v: vec4<i32>; @group(0) @binding(1) var<storage, read_write> u: vec4<u32>; @compute @workgroup_size(1) fn main() { v = v << u; v = v >> u; u = u << u; u = u >> u; v.x = v.y << u.z; v.y = v.z >> 3u; v.z = v.w << 31u; u.w = u.x << 1u; }", "main" },
    { "@group(0) @binding(0) var<storage, read_write> v: vec3<i32>; @group(0) @binding(1) var<storage, read_write> u: vec3<u32>; @compute @workgroup_size(1) fn main() { var a = v; a <<= u; a >>= u; a.xy <<= u.yz; var b = u; b.zx >>= u.xy; b.x <<= 2u; v = a; u = b; }", "main" },
};

TEST(GeneratedMetalFaults, MaskedShiftsCompile)
{
    expectRowsCompile(shiftRows);
}

// A constant structure member as an index: the deferred bounds check evaluates it after mangling.
const Row constantMemberIndexRows[] = {
    { "struct S { x: i32 } @group(0) @binding(0) var<storage, read_write> o: i32; @compute @workgroup_size(1) fn main() { var a = array<i32, 4>(); a[S(1).x] = 3; o = a[0]; }", "main" },
    { "struct S { x: i32 } const c = S(1); @group(0) @binding(0) var<storage, read_write> o: i32; @compute @workgroup_size(1) fn main() { var a = array<i32, 4>(); a[c.x] = 3; o = a[0]; }", "main" },
    { "struct S { x: i32, y: u32 } struct T { s: S, v: vec2i } @group(0) @binding(0) var<storage, read_write> o: i32; @compute @workgroup_size(1) fn main() { const t = T(S(1, 2u), vec2(3)); var a = array<i32, 4>(); a[t.s.y] = a[T(S(2, 0u), vec2()).s.x] + a[t.v.y]; o = a[0]; }", "main" },
    { "struct S { x: i32 } override k: i32 = 1; @group(0) @binding(0) var<storage, read_write> o: i32; @compute @workgroup_size(1) fn main() { var a = array<i32, 4>(); a[S(k).x] = 3; o = a[0]; }", "main" },
};

TEST(GeneratedMetalFaults, ConstantStructureMemberAsIndex)
{
    for (auto& row : constantMemberIndexRows) {
        SCOPED_TRACE(row.source);
        auto compiled = generateEntryPoint(row, 9);
        EXPECT_TRUE(compiled.text) << compiled.error;
    }
    expectRowsCompile(constantMemberIndexRows);
}

// A value map may hold keys that are not overrides; only an identifier that names an override is replaced.
TEST(GeneratedMetalFaults, OverrideValuesReplaceOnlyOverrides)
{
    const Row row { "override k: u32 = 2u; @group(0) @binding(0) var<storage, read_write> o: u32; @compute @workgroup_size(1) fn main() { var a = k; a += 1u; o = a; }", "main" };
    Orrin::HashMap<Orrin::String, WGSL::ConstantValue> overrides;
    overrides.add(Orrin::String("local0"_s), WGSL::ConstantValue(5u));
    auto compiled = generateEntryPoint(row, 9, std::move(overrides));
    ASSERT_TRUE(compiled.text) << compiled.error;
    EXPECT_NE(compiled.text->find("local0 = (local0 + 1u)"), std::string::npos) << *compiled.text;
    EXPECT_EQ(compiled.text->find("(5u)"), std::string::npos) << *compiled.text;
    if (!Platform::Metal::findCompilerOnPath().empty())
        expectCompiles(*compiled.text, 9);
}

} // namespace

namespace {

// The same holds where the compiler folds an index to decide on a clamp: a key that happens to equal a local's
// mangled name must not make a run-time index look known, or the access would go unclamped.
TEST(GeneratedMetalFaults, OverrideValuesDoNotFoldRunTimeIndices)
{
    const Row row { "@group(0) @binding(0) var<storage, read_write> o: array<u32, 4>; @compute @workgroup_size(1) fn main(@builtin(local_invocation_index) i: u32) { let j = i * 2u; o[j] = 1u; }", "main" };
    auto plain = generateEntryPoint(row, 9);
    ASSERT_TRUE(plain.text) << plain.error;
    for (const char* key : { "local0", "local1", "parameter0", "i", "j" }) {
        Orrin::HashMap<Orrin::String, WGSL::ConstantValue> overrides;
        overrides.add(Orrin::String::fromLatin1(key), WGSL::ConstantValue(1u));
        auto compiled = generateEntryPoint(row, 9, std::move(overrides));
        ASSERT_TRUE(compiled.text) << key << ": " << compiled.error;
        EXPECT_EQ(*compiled.text, *plain.text) << key;
    }
}

} // namespace

namespace {

// The largest buffers below the 32-bit size limit are written with their true sizes, which Metal accepts;
// those of 4 GiB and more are refused by the static check, so no saturated size reaches the text.
TEST(GeneratedMetalFaults, LargeBuffersKeepTheirTrueSizes)
{
    struct SizeRow {
        Row row;
        const char* size;
    };
    const SizeRow rows[] = {
        { { "@group(0) @binding(0) var<storage, read_write> b: array<array<array<i32, 1024>, 1024>, 512>; @compute @workgroup_size(1) fn main() { b[1][2][3] = 1; }", "main" }, "2147483648" },
        { { "struct U { b: i32, a: array<array<array<vec4<i32>, 256>, 1024>, 512> } @group(0) @binding(0) var<uniform> u: U; @group(0) @binding(1) var<storage, read_write> o: i32; @compute @workgroup_size(1) fn main() { o = u.a[1][2][3].x + u.b; }", "main" }, "2147483664" },
        { { "@group(0) @binding(0) var<storage, read_write> b: array<i32, 1073741823>; @compute @workgroup_size(1) fn main() { b[7] = 1; }", "main" }, "4294967292" },
    };
    for (auto& [row, size] : rows) {
        SCOPED_TRACE(row.source);
        auto compiled = generateEntryPoint(row, 9);
        ASSERT_TRUE(compiled.text) << compiled.error;
        EXPECT_NE(compiled.text->find(std::string(") == ") + size + ");"), std::string::npos) << *compiled.text;
        EXPECT_EQ(compiled.text->find("4294967295"), std::string::npos) << *compiled.text;
    }
    std::vector<Row> compiling;
    for (auto& entry : rows)
        compiling.push_back(entry.row);
    expectRowsCompile(compiling);

    for (const char* source : {
             "@group(0) @binding(0) var<storage, read_write> b: array<array<array<i32, 1024>, 1024>, 1024>; @compute @workgroup_size(1) fn main() { b[1][2][3] = 1; }",
             "struct U { b: i32, a: array<array<array<vec4<i32>, 256>, 1024>, 1024> } @group(0) @binding(0) var<uniform> u: U; @group(0) @binding(1) var<storage, read_write> o: i32; @compute @workgroup_size(1) fn main() { o = u.a[1][2][3].x + u.b; }",
         }) {
        SCOPED_TRACE(source);
        auto compiled = generateEntryPoint({ source, "main" }, 9);
        EXPECT_FALSE(compiled.text);
        EXPECT_NE(compiled.error.find("exceeds 4294967295 bytes"), std::string::npos) << compiled.error;
    }
}

// Overrides are renamed global0, global1, ... in declaration order, and a source may name an override like one of
// those: the value the caller gives under a source name must reach that override, never the one renamed so.
struct OverrideNameRow {
    // The host values, by override key; none for the defaults.
    std::vector<std::pair<const char*, WGSL::ConstantValue>> hostValues;
    // What the text must hold for the stored values, in order.
    std::vector<const char*> expectedPieces;
    // The values under the generated names once generation is done, as the pipeline reads them back.
    std::vector<std::pair<const char*, WGSL::ConstantValue>> settledValues;
};

std::string printedValue(const WGSL::ConstantValue& value)
{
    Orrin::StringPrintStream out;
    out.print(value);
    return text(out.toString());
}

TEST(GeneratedMetalFaults, OverrideNamedLikeAGeneratedName)
{
    using WGSL::ConstantValue;
    const std::string mixedTypes = "override x: f32 = 1.0; override global0: i32 = -2; @group(0) @binding(0) var<storage, read_write> f: f32; @group(0) @binding(1) var<storage, read_write> i: i32; @compute @workgroup_size(1) fn main() { f = x; i = global0; }";
    const std::string sameType = "override x: f32 = 1.0; override global0: f32 = 2.0; @group(0) @binding(0) var<storage, read_write> f: vec2f; @compute @workgroup_size(1) fn main() { f = vec2f(x, global0); }";
    const std::string arraySize = "override x: u32 = 4u; override global0: u32 = 7u; var<workgroup> w: array<u32, x>; @group(0) @binding(0) var<storage, read_write> o: u32; @compute @workgroup_size(1) fn main() { w[0] = global0; o = w[x - 1u]; }";
    const std::string noDefaults = "override a: u32; override global0: u32; @group(0) @binding(0) var<storage, read_write> o: vec2u; @compute @workgroup_size(1) fn main() { o = vec2u(a, global0); }";
    const std::string withId = "override x: u32; @id(0) override global0: u32; @group(0) @binding(0) var<storage, read_write> o: vec2u; @compute @workgroup_size(1) fn main() { o = vec2u(x, global0); }";
    const std::string declaredFirst = "override global0: i32 = -2; override x: f32 = 1.0; @group(0) @binding(0) var<storage, read_write> f: f32; @group(0) @binding(1) var<storage, read_write> i: i32; @compute @workgroup_size(1) fn main() { f = x; i = global0; }";
    const std::pair<std::string, OverrideNameRow> rows[] = {
        { mixedTypes, { { }, { "global2 = 1.;", "global3 = -2;" }, { { "global0", ConstantValue(1.0f) }, { "global1", ConstantValue(int32_t { -2 }) } } } },
        { mixedTypes, { { { "x", ConstantValue(3.5f) }, { "global0", ConstantValue(int32_t { -7 }) } }, { "global2 = 3.5;", "global3 = -7;" }, { { "global0", ConstantValue(3.5f) }, { "global1", ConstantValue(int32_t { -7 }) } } } },
        { sameType, { { }, { "global2 = vec<float, 2>(1., 2.);" }, { { "global0", ConstantValue(1.0f) }, { "global1", ConstantValue(2.0f) } } } },
        { sameType, { { { "global0", ConstantValue(5.0f) } }, { "global2 = vec<float, 2>(1., 5.);" }, { { "global0", ConstantValue(1.0f) }, { "global1", ConstantValue(5.0f) } } } },
        { arraySize, { { }, { "threadgroup array<unsigned, 4u> global2;", "global2[0] = 7u;", "global3 = global2[3u];" }, { { "global0", ConstantValue(4u) }, { "global1", ConstantValue(7u) } } } },
        { arraySize, { { { "x", ConstantValue(2u) }, { "global0", ConstantValue(9u) } }, { "threadgroup array<unsigned, 2u> global2;", "global2[0] = 9u;", "global3 = global2[1u];" }, { { "global0", ConstantValue(2u) }, { "global1", ConstantValue(9u) } } } },
        { noDefaults, { { { "a", ConstantValue(1u) }, { "global0", ConstantValue(2u) } }, { "global2 = vec<unsigned, 2>(1u, 2u);" }, { { "global0", ConstantValue(1u) }, { "global1", ConstantValue(2u) } } } },
        // The @id override is keyed by its number; a stray value under its generated name must not stand for it.
        { withId, { { { "x", ConstantValue(1u) }, { "0", ConstantValue(2u) }, { "global1", ConstantValue(9u) } }, { "global2 = vec<unsigned, 2>(1u, 2u);" }, { { "global0", ConstantValue(1u) }, { "global1", ConstantValue(2u) } } } },
        { declaredFirst, { { }, { "global2 = 1.;", "global3 = -2;" }, { { "global0", ConstantValue(int32_t { -2 }) }, { "global1", ConstantValue(1.0f) } } } },
        { declaredFirst, { { { "global0", ConstantValue(int32_t { -5 }) }, { "x", ConstantValue(2.5f) } }, { "global2 = 2.5;", "global3 = -5;" }, { { "global0", ConstantValue(int32_t { -5 }) }, { "global1", ConstantValue(2.5f) } } } },
    };
    bool haveCompiler = !Platform::Metal::findCompilerOnPath().empty();
    for (auto& [source, row] : rows) {
        SCOPED_TRACE(source);
        CompileOptions options { 9, false, nullptr, { }, "main" };
        for (auto& [key, value] : row.hostValues)
            options.overrides.add(Orrin::String::fromLatin1(key), value);
        auto compiled = compile(source, std::move(options));
        EXPECT_TRUE(compiled.text) << compiled.error;
        if (!compiled.text)
            continue;
        for (auto* piece : row.expectedPieces)
            EXPECT_NE(compiled.text->find(piece), std::string::npos) << piece << "\n" << *compiled.text;
        for (auto& [name, value] : row.settledValues) {
            auto settled = options.overrides.find(Orrin::String::fromLatin1(name));
            EXPECT_NE(settled, options.overrides.end()) << name;
            if (settled != options.overrides.end()) {
                EXPECT_EQ(printedValue(settled->value), printedValue(value)) << name;
            }
        }
        if (haveCompiler)
            expectCompiles(*compiled.text, 9);
    }
}

} // namespace
