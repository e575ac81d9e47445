// Every row of the two builtin tables and every texture kind: a WGSL call and the Metal text it must give.

#include "ProbeSupport.h"
#include "WGSL/Metal/MetalEmitters.h"
#include "orrin/text/StringView.h"

#include <set>

namespace {

using namespace CompilerTest;
using namespace MetalCodeTestSupport;


constexpr auto Compute = Stage::Compute;
constexpr auto Fragment = Stage::Fragment;

#define WGSL_ATOMIC_CASE(wgsl, metal)                                                                             \
    { wgsl, { "p: ptr<workgroup, atomic<i32>>", "i32", "return " wgsl "(p, 1);", Compute }, metal "(parameter0, 1, memory_order_relaxed)" }

const FormCase builtinCases[] = {
    // Atomics.
    WGSL_ATOMIC_CASE("atomicAdd", "atomic_fetch_add_explicit"),
    WGSL_ATOMIC_CASE("atomicSub", "atomic_fetch_sub_explicit"),
    WGSL_ATOMIC_CASE("atomicMax", "atomic_fetch_max_explicit"),
    WGSL_ATOMIC_CASE("atomicMin", "atomic_fetch_min_explicit"),
    WGSL_ATOMIC_CASE("atomicAnd", "atomic_fetch_and_explicit"),
    WGSL_ATOMIC_CASE("atomicOr", "atomic_fetch_or_explicit"),
    WGSL_ATOMIC_CASE("atomicXor", "atomic_fetch_xor_explicit"),
    WGSL_ATOMIC_CASE("atomicExchange", "atomic_exchange_explicit"),
    { "atomicStore", { "p: ptr<workgroup, atomic<u32>>", "", "atomicStore(p, 7u);", Compute }, "    atomic_store_explicit(parameter0, 7u, memory_order_relaxed);\n" },
    { "atomicLoad family 4", { "p: ptr<workgroup, atomic<i32>>", "i32", "return atomicLoad(p);", Compute }, "return atomic_load_explicit(parameter0, memory_order_relaxed);" },
    { "atomicLoad family 8", { "p: ptr<workgroup, atomic<i32>>", "i32", "return atomicLoad(p);", Compute }, "return atomic_load_explicit(parameter0, memory_order_relaxed);", 8 },
    { "atomicLoad family 9", { "p: ptr<workgroup, atomic<i32>>", "i32", "return atomicLoad(p);", Compute }, "return ({ volatile auto __wgslAtomicLoadResult = atomic_load_explicit(parameter0, memory_order_relaxed); __wgslAtomicLoadResult; });", 9 },
    { "atomicCompareExchangeWeak", { "p: ptr<workgroup, atomic<i32>>", "bool", "return atomicCompareExchangeWeak(p, 1, 2).exchanged;", Compute }, "__wgslAtomicCompareExchangeWeak(parameter0, 1, 2).exchanged" },

    // Numeric builtins with their own form.
    { "degrees", { "x: f32", "f32", "return degrees(x);" }, "return static_cast<float>(parameter0 * 57.29577951308232);" },
    { "degrees of a vector", { "x: vec3<f32>", "vec3<f32>", "return degrees(x);" }, "static_cast<vec<float, 3>>(parameter0 * 57.29577951308232)" },
    { "radians", { "x: f32", "f32", "return radians(x);" }, "static_cast<float>(parameter0 * 0.017453292519943295)" },
    { "distance of scalars", { "x: f32, y: f32", "f32", "return distance(x, y);" }, "return abs(parameter0 - parameter1);" },
    { "distance of vectors", { "x: vec3<f32>, y: vec3<f32>", "f32", "return distance(x, y);" }, "return distance(parameter0, parameter1);" },
    { "length of a scalar", { "x: f32", "f32", "return length(x);" }, "return abs(parameter0);" },
    { "length of a vector", { "x: vec2<f32>", "f32", "return length(x);" }, "return length(parameter0);" },
    { "quantizeToF16", { "x: f32", "f32", "return quantizeToF16(x);" }, "return float(half(parameter0));" },
    { "quantizeToF16 of a vector", { "v: vec4<f32>", "vec4<f32>", "return quantizeToF16(v);" }, "return float4(half4(parameter0));" },

    // Metal's clamp is undefined for low > high: it is kept only for constant and override bounds, which the
    // checks have found ordered; a run-time bound, even one of them, takes WGSL's own form.
    { "clamp, constant ordered bounds", { "x: i32", "i32", "return clamp(x, -2, 3);" }, "return clamp(parameter0, -2, 3);" },
    { "clamp, equal constant bounds", { "x: u32", "u32", "return clamp(x, 4u, 4u);" }, "return clamp(parameter0, 4u, 4u);" },
    { "clamp, constant ordered float bounds", { "x: f32", "f32", "return clamp(x, 0.0, 1.0);" }, "return clamp(parameter0, 0., 1.);" },
    { "clamp, constant ordered vector bounds", { "x: vec2<i32>", "vec2<i32>", "return clamp(x, vec2(1, 2), vec2(1, 3));" }, "return clamp(parameter0, vec<int, 2>(1, 2), vec<int, 2>(1, 3));" },
    { "clamp, override bound", { "x: i32", "i32", "return clamp(x, lo, 3);", Compute, "override lo: i32 = 1;" }, "return clamp(parameter0, 1, 3);" },
    { "clamp, run-time low bound", { "x: i32, l: i32", "i32", "return clamp(x, l, 3);" }, "return min(max(parameter0, parameter1), 3);" },
    { "clamp, run-time high bound", { "x: f32, h: f32", "f32", "return clamp(x, 0.0, h);" }, "return min(max(parameter0, 0.), parameter1);" },
    { "clamp, run-time bound in one vector component", { "x: vec2<u32>, h: u32", "vec2<u32>", "return clamp(x, vec2(1u, 5u), vec2(2u, h));" }, "return min(max(parameter0, vec<unsigned, 2>(1u, 5u)), vec<unsigned, 2>(2u, parameter1));" },
    { "clamp, run-time vector bounds", { "x: vec3<f32>, l: vec3<f32>, h: vec3<f32>", "vec3<f32>", "return clamp(x, l, h);" }, "return min(max(parameter0, parameter1), parameter2);" },
    { "clamp of a constant, run-time bounds", { "l: u32, h: u32", "u32", "return clamp(7u, l, h);" }, "return min(max(7u, parameter0), parameter1);" },

    // Packing with their own form.
    { "pack2x16float", { "v: vec2<f32>", "u32", "return pack2x16float(v);" }, "as_type<uint>(half2(parameter0))" },
    { "pack4xI8", { "v: vec4<i32>", "u32", "return pack4xI8(v);" }, "as_type<uint>(char4(parameter0))" },
    { "pack4xI8Clamp", { "v: vec4<i32>", "u32", "return pack4xI8Clamp(v);" }, "as_type<uint>(char4(clamp(parameter0, -128, 127)))" },
    { "pack4xU8", { "v: vec4<u32>", "u32", "return pack4xU8(v);" }, "as_type<uint>(uchar4(parameter0))" },
    { "pack4xU8Clamp", { "v: vec4<u32>", "u32", "return pack4xU8Clamp(v);" }, "as_type<uint>(uchar4(min(parameter0, 255)))" },
    { "unpack2x16float", { "u: u32", "vec2<f32>", "return unpack2x16float(u);" }, "float2(as_type<half2>(parameter0))" },
    { "unpack4xI8", { "u: u32", "vec4<i32>", "return unpack4xI8(u);" }, "int4(as_type<char4>(parameter0))" },
    { "unpack4xU8", { "u: u32", "vec4<u32>", "return unpack4xU8(u);" }, "uint4(as_type<uchar4>(parameter0))" },

    // Quad and subgroup builtins with their own form.
    { "quadSwapX", { "x: f32", "f32", "return quadSwapX(x);", Fragment, "enable subgroups;" }, "quad_shuffle_xor(parameter0, 1)" },
    { "quadSwapY", { "x: f32", "f32", "return quadSwapY(x);", Fragment, "enable subgroups;" }, "quad_shuffle_xor(parameter0, 2)" },
    { "quadSwapDiagonal", { "x: f32", "f32", "return quadSwapDiagonal(x);", Fragment, "enable subgroups;" }, "quad_shuffle_xor(parameter0, 3)" },
    { "subgroupBallot", { "b: bool", "vec4<u32>", "return subgroupBallot(b);", Fragment, "enable subgroups;" }, "uint4(as_type<uint2>((uint64_t)(simd_vote::vote_t)simd_ballot(parameter0)), 0u, 0u)" },

    // Barriers and the uniform load.
    { "storageBarrier", { "", "", "storageBarrier();", Compute }, "    threadgroup_barrier(mem_flags::mem_device);\n" },
    { "textureBarrier", { "", "", "textureBarrier();", Compute }, "    threadgroup_barrier(mem_flags::mem_texture);\n" },
    { "workgroupBarrier", { "", "", "workgroupBarrier();", Compute }, "    threadgroup_barrier(mem_flags::mem_threadgroup);\n" },
    { "workgroupUniformLoad", { "p: ptr<workgroup, i32>", "i32", "return workgroupUniformLoad(p);", Compute }, "return __workgroup_uniform_load(parameter0);" },

    // Sampling.
    { "textureSample 1d", { "t: texture_1d<f32>, s: sampler, c: f32", "vec4<f32>", "return textureSample(t, s, c);" }, "parameter0.sample(parameter1, parameter2)" },
    { "textureSample 2d", { "t: texture_2d<f32>, s: sampler, c: vec2<f32>", "vec4<f32>", "return textureSample(t, s, c);" }, "return parameter0.sample(parameter1, parameter2);" },
    { "textureSample 2d with offset", { "t: texture_2d<f32>, s: sampler, c: vec2<f32>", "vec4<f32>", "return textureSample(t, s, c, vec2<i32>(1, 2));" }, "parameter0.sample(parameter1, parameter2, vec<int, 2>(1, 2))" },
    { "textureSample 2d array, i32 index", { "t: texture_2d_array<f32>, s: sampler, c: vec2<f32>, i: i32", "vec4<f32>", "return textureSample(t, s, c, i);" }, "parameter0.sample(parameter1, parameter2, max(parameter3, 0))" },
    { "textureSample 2d array, u32 index", { "t: texture_2d_array<f32>, s: sampler, c: vec2<f32>, i: u32", "vec4<f32>", "return textureSample(t, s, c, i);" }, "parameter0.sample(parameter1, parameter2, parameter3)" },
    // A loaded u32 is as unsigned as a u32 value: max(uint, int) would not resolve in Metal.
    { "textureSample 2d array, u32 variable index", { "t: texture_2d_array<f32>, s: sampler, c: vec2<f32>, x: u32", "vec4<f32>", "var i = x;\nreturn textureSample(t, s, c, i) + textureSampleLevel(t, s, c, i, 0.0);" }, "return (parameter0.sample(parameter1, parameter2, local0) + parameter0.sample(parameter1,parameter2,local0, level(0.)));" },
    { "textureSample 3d", { "t: texture_3d<f32>, s: sampler, c: vec3<f32>", "vec4<f32>", "return textureSample(t, s, c);" }, "parameter0.sample(parameter1, parameter2)" },
    { "textureSample cube", { "t: texture_cube<f32>, s: sampler, c: vec3<f32>", "vec4<f32>", "return textureSample(t, s, c);" }, "parameter0.sample(parameter1, parameter2)" },
    { "textureSample cube array", { "t: texture_cube_array<f32>, s: sampler, c: vec3<f32>, i: i32", "vec4<f32>", "return textureSample(t, s, c, i);" }, "parameter0.sample(parameter1, parameter2, max(parameter3, 0))" },
    { "textureSample depth 2d", { "t: texture_depth_2d, s: sampler, c: vec2<f32>", "f32", "return textureSample(t, s, c);" }, "parameter0.sample(parameter1, parameter2)" },
    { "textureSample depth 2d array", { "t: texture_depth_2d_array, s: sampler, c: vec2<f32>, i: i32", "f32", "return textureSample(t, s, c, i);" }, "parameter0.sample(parameter1, parameter2, max(parameter3, 0))" },
    { "textureSample depth cube array", { "t: texture_depth_cube_array, s: sampler, c: vec3<f32>, i: u32", "f32", "return textureSample(t, s, c, i);" }, "parameter0.sample(parameter1, parameter2, parameter3)" },
    { "textureSampleBias 2d", { "t: texture_2d<f32>, s: sampler, c: vec2<f32>, b: f32", "vec4<f32>", "return textureSampleBias(t, s, c, b);" }, "parameter0.sample(parameter1, parameter2, bias(clamp(parameter3, -16.0f, 15.99f)))" },
    { "textureSampleBias 2d with offset", { "t: texture_2d<f32>, s: sampler, c: vec2<f32>, b: f32", "vec4<f32>", "return textureSampleBias(t, s, c, b, vec2<i32>(1, -1));" }, "__wgslTextureSampleBiasWithOffset<1, -1>(parameter0, parameter1, parameter2, clamp(parameter3, -16.0f, 15.99f))", 4, "float4 __wgslTextureSampleBiasWithOffset(const constant texture2d<float>& __texture, sampler __sampler, float2 __coords, float __bias)\n" },
    { "textureSampleBias 2d array with offset", { "t: texture_2d_array<f32>, s: sampler, c: vec2<f32>, i: i32, b: f32", "vec4<f32>", "return textureSampleBias(t, s, c, i, b, vec2<i32>(2, 3));" }, "__wgslTextureSampleBiasWithOffset<2, 3>(parameter0, parameter1, parameter2, max(parameter3, 0), clamp(parameter4, -16.0f, 15.99f))", 4, "float4 __wgslTextureSampleBiasWithOffset(const constant texture2d_array<float>& __texture, sampler __sampler, float2 __coords, uint __arrayIndex, float __bias)\n" },
    { "textureSampleBias 3d with offset", { "t: texture_3d<f32>, s: sampler, c: vec3<f32>, b: f32", "vec4<f32>", "return textureSampleBias(t, s, c, b, vec3<i32>(1, 2, 3));" }, "__wgslTextureSampleBiasWithOffset<1, 2, 3>(parameter0, parameter1, parameter2, clamp(parameter3, -16.0f, 15.99f))", 4, "template<int __x, int __y, int __z>\nfloat4 __wgslTextureSampleBiasWithOffset(const constant texture3d<float>& __texture" },
    { "textureSampleBias cube", { "t: texture_cube<f32>, s: sampler, c: vec3<f32>, b: f32", "vec4<f32>", "return textureSampleBias(t, s, c, b);" }, "parameter0.sample(parameter1, parameter2, bias(clamp(parameter3, -16.0f, 15.99f)))" },
    { "textureSampleBias cube array", { "t: texture_cube_array<f32>, s: sampler, c: vec3<f32>, i: i32, b: f32", "vec4<f32>", "return textureSampleBias(t, s, c, i, b);" }, "parameter0.sample(parameter1, parameter2, max(parameter3, 0), bias(clamp(parameter4, -16.0f, 15.99f)))" },
    { "textureSampleCompare", { "t: texture_depth_2d, s: sampler_comparison, c: vec2<f32>, r: f32", "f32", "return textureSampleCompare(t, s, c, r);" }, "parameter0.sample_compare(parameter1, parameter2, parameter3)" },
    { "textureSampleCompare array", { "t: texture_depth_2d_array, s: sampler_comparison, c: vec2<f32>, i: i32, r: f32", "f32", "return textureSampleCompare(t, s, c, i, r);" }, "parameter0.sample_compare(parameter1, parameter2, max(parameter3, 0), parameter4)" },
    { "textureSampleCompareLevel", { "t: texture_depth_2d, s: sampler_comparison, c: vec2<f32>, r: f32", "f32", "return textureSampleCompareLevel(t, s, c, r);" }, "parameter0.sample_compare(parameter1, parameter2, parameter3, level(0))" },
    { "textureSampleCompareLevel with offset", { "t: texture_depth_2d, s: sampler_comparison, c: vec2<f32>, r: f32", "f32", "return textureSampleCompareLevel(t, s, c, r, vec2<i32>(1, 1));" }, "parameter0.sample_compare(parameter1, parameter2, parameter3, level(0), vec<int, 2>(1, 1))" },
    { "textureSampleCompareLevel cube array", { "t: texture_depth_cube_array, s: sampler_comparison, c: vec3<f32>, i: i32, r: f32", "f32", "return textureSampleCompareLevel(t, s, c, i, r);" }, "parameter0.sample_compare(parameter1, parameter2, max(parameter3, 0), parameter4, level(0))" },
    { "textureSampleGrad 2d", { "t: texture_2d<f32>, s: sampler, c: vec2<f32>, x: vec2<f32>, y: vec2<f32>", "vec4<f32>", "return textureSampleGrad(t, s, c, x, y);" }, "parameter0.sample(parameter1, parameter2, gradient2d(parameter3, parameter4))" },
    { "textureSampleGrad 2d array with offset", { "t: texture_2d_array<f32>, s: sampler, c: vec2<f32>, i: i32, x: vec2<f32>, y: vec2<f32>", "vec4<f32>", "return textureSampleGrad(t, s, c, i, x, y, vec2<i32>(1, 0));" }, "parameter0.sample(parameter1, parameter2, max(parameter3, 0), gradient2d(parameter4, parameter5), vec<int, 2>(1, 0))" },
    { "textureSampleGrad 3d", { "t: texture_3d<f32>, s: sampler, c: vec3<f32>, x: vec3<f32>, y: vec3<f32>", "vec4<f32>", "return textureSampleGrad(t, s, c, x, y);" }, "parameter0.sample(parameter1, parameter2, gradient3d(parameter3, parameter4))" },
    { "textureSampleGrad cube", { "t: texture_cube<f32>, s: sampler, c: vec3<f32>, x: vec3<f32>, y: vec3<f32>", "vec4<f32>", "return textureSampleGrad(t, s, c, x, y);" }, "parameter0.sample(parameter1, parameter2, gradientcube(parameter3, parameter4))" },
    { "textureSampleGrad cube array", { "t: texture_cube_array<f32>, s: sampler, c: vec3<f32>, i: u32, x: vec3<f32>, y: vec3<f32>", "vec4<f32>", "return textureSampleGrad(t, s, c, i, x, y);" }, "parameter0.sample(parameter1, parameter2, parameter3, gradientcube(parameter4, parameter5))" },
    { "textureSampleLevel 1d", { "t: texture_1d<f32>, s: sampler, c: f32, l: f32", "vec4<f32>", "return textureSampleLevel(t, s, c, l);" }, "return parameter0.sample(parameter1,parameter2);" },
    { "textureSampleLevel 2d", { "t: texture_2d<f32>, s: sampler, c: vec2<f32>, l: f32", "vec4<f32>", "return textureSampleLevel(t, s, c, l);" }, "parameter0.sample(parameter1,parameter2, level(parameter3))" },
    { "textureSampleLevel 2d array with offset", { "t: texture_2d_array<f32>, s: sampler, c: vec2<f32>, i: i32, l: f32", "vec4<f32>", "return textureSampleLevel(t, s, c, i, l, vec2<i32>(1, 1));" }, "parameter0.sample(parameter1,parameter2,max(parameter3, 0), level(parameter4),vec<int, 2>(1, 1))" },
    { "textureSampleLevel depth cube array", { "t: texture_depth_cube_array, s: sampler, c: vec3<f32>, i: i32, l: i32", "f32", "return textureSampleLevel(t, s, c, i, l);" }, "parameter0.sample(parameter1,parameter2,max(parameter3, 0), level(parameter4))" },
    { "textureSampleBaseClampToEdge 2d", { "t: texture_2d<f32>, s: sampler, c: vec2<f32>", "vec4<f32>", "return textureSampleBaseClampToEdge(t, s, c);" }, "return __wgslTextureSampleBaseClampToEdge(parameter0, parameter1, parameter2);", 4, "float4 __wgslTextureSampleBaseClampToEdge(const constant texture2d<float>& __texture, sampler __sampler, float2 __coords)\n{\n    float2 const __bounds = (float2(0.5f) / float2(uint2(__texture.get_width(), __texture.get_height())));\n    return __texture.sample(__sampler, clamp(__coords, __bounds, float2(1.0f) - __bounds));\n}\n" },

    // Gathers.
    { "textureGather 2d", { "t: texture_2d<f32>, s: sampler, c: vec2<f32>", "vec4<f32>", "return textureGather(1, t, s, c);" }, "parameter0.gather(parameter1, parameter2, int2(0), component::y)" },
    { "textureGather 2d with offset", { "t: texture_2d<f32>, s: sampler, c: vec2<f32>", "vec4<f32>", "return textureGather(0, t, s, c, vec2<i32>(1, 2));" }, "parameter0.gather(parameter1, parameter2, vec<int, 2>(1, 2), component::x)" },
    { "textureGather 2d array", { "t: texture_2d_array<f32>, s: sampler, c: vec2<f32>, i: i32", "vec4<f32>", "return textureGather(3, t, s, c, i);" }, "parameter0.gather(parameter1, parameter2, max(parameter3, 0), int2(0), component::w)" },
    { "textureGather cube", { "t: texture_cube<f32>, s: sampler, c: vec3<f32>", "vec4<f32>", "return textureGather(2u, t, s, c);" }, "parameter0.gather(parameter1, parameter2, component::z)" },
    { "textureGather cube array", { "t: texture_cube_array<f32>, s: sampler, c: vec3<f32>, i: u32", "vec4<f32>", "return textureGather(2, t, s, c, i);" }, "parameter0.gather(parameter1, parameter2, parameter3, component::z)" },
    { "textureGather depth", { "t: texture_depth_2d, s: sampler, c: vec2<f32>", "vec4<f32>", "return textureGather(t, s, c);" }, "return parameter0.gather(parameter1, parameter2);" },
    { "textureGather depth array", { "t: texture_depth_2d_array, s: sampler, c: vec2<f32>, i: i32", "vec4<f32>", "return textureGather(t, s, c, i);" }, "parameter0.gather(parameter1, parameter2, max(parameter3, 0))" },
    { "textureGatherCompare", { "t: texture_depth_2d, s: sampler_comparison, c: vec2<f32>, r: f32", "vec4<f32>", "return textureGatherCompare(t, s, c, r);" }, "parameter0.gather_compare(parameter1, parameter2, parameter3)" },
    { "textureGatherCompare array", { "t: texture_depth_2d_array, s: sampler_comparison, c: vec2<f32>, i: i32, r: f32", "vec4<f32>", "return textureGatherCompare(t, s, c, i, r);" }, "parameter0.gather_compare(parameter1, parameter2, max(parameter3, 0), parameter4)" },

    // Loads and stores.
    { "textureLoad 1d", { "t: texture_1d<f32>, c: i32, l: i32", "vec4<f32>", "return textureLoad(t, c, l);" }, "return parameter0.read(uint(parameter1));" },
    { "textureLoad 2d", { "t: texture_2d<f32>, c: vec2<i32>, l: i32", "vec4<f32>", "return textureLoad(t, c, l);" }, "parameter0.read(uint2(parameter1), parameter2)" },
    { "textureLoad 2d array", { "t: texture_2d_array<u32>, c: vec2<u32>, i: i32, l: u32", "vec4<u32>", "return textureLoad(t, c, i, l);" }, "parameter0.read(uint2(parameter1), parameter2, parameter3)" },
    { "textureLoad 3d", { "t: texture_3d<i32>, c: vec3<i32>, l: i32", "vec4<i32>", "return textureLoad(t, c, l);" }, "parameter0.read(uint3(parameter1), parameter2)" },
    { "textureLoad multisampled", { "t: texture_multisampled_2d<f32>, c: vec2<i32>, i: i32", "vec4<f32>", "return textureLoad(t, c, i);" }, "parameter0.read(uint2(parameter1), parameter2)" },
    { "textureLoad depth", { "t: texture_depth_2d, c: vec2<i32>, l: i32", "f32", "return textureLoad(t, c, l);" }, "parameter0.read(uint2(parameter1), parameter2)" },
    { "textureLoad storage 1d", { "t: texture_storage_1d<r32float, read>, c: i32", "vec4<f32>", "return textureLoad(t, c);" }, "return parameter0.read(uint(parameter1));" },
    { "textureLoad storage 2d", { "t: texture_storage_2d<rgba8unorm, read>, c: vec2<i32>", "vec4<f32>", "return textureLoad(t, c);" }, "return parameter0.read(uint2(parameter1));" },
    { "textureStore 2d", { "t: texture_storage_2d<rgba8unorm, write>, c: vec2<i32>, v: vec4<f32>", "", "textureStore(t, c, v);" }, "    parameter0.write(parameter2, uint2(parameter1));\n" },
    { "textureStore 1d", { "t: texture_storage_1d<r32uint, write>, c: u32, v: vec4<u32>", "", "textureStore(t, c, v);" }, "parameter0.write(parameter2, uint(parameter1));" },
    { "textureStore 2d array", { "t: texture_storage_2d_array<r32sint, write>, c: vec2<i32>, i: i32, v: vec4<i32>", "", "textureStore(t, c, i, v);" }, "parameter0.write(parameter3, uint2(parameter1), parameter2);" },
    { "textureStore 3d", { "t: texture_storage_3d<rgba16float, write>, c: vec3<u32>, v: vec4<f32>", "", "textureStore(t, c, v);" }, "parameter0.write(parameter2, uint3(parameter1));" },
    { "textureStore read_write", { "t: texture_storage_2d<r32float, read_write>, c: vec2<i32>, v: vec4<f32>", "", "textureStore(t, c, v);" }, "    parameter0.write(parameter2, uint2(parameter1));\n    parameter0.fence();\n" },

    // Queries.
    { "textureDimensions 1d", { "t: texture_1d<f32>", "u32", "return textureDimensions(t);" }, "return parameter0.get_width();" },
    { "textureDimensions 2d", { "t: texture_2d<f32>", "vec2<u32>", "return textureDimensions(t);" }, "return uint2(parameter0.get_width(), parameter0.get_height());" },
    { "textureDimensions 2d with a level", { "t: texture_2d<f32>, l: i32", "vec2<u32>", "return textureDimensions(t, l);" }, "uint2(parameter0.get_width(min(parameter0.get_num_mip_levels() - 1, uint(parameter1))), parameter0.get_height(min(parameter0.get_num_mip_levels() - 1, uint(parameter1))))" },
    { "textureDimensions 3d with a level", { "t: texture_3d<f32>, l: u32", "vec3<u32>", "return textureDimensions(t, l);" }, "uint3(parameter0.get_width(min(parameter0.get_num_mip_levels() - 1, uint(parameter1))), parameter0.get_height(min(parameter0.get_num_mip_levels() - 1, uint(parameter1))), parameter0.get_depth(min(parameter0.get_num_mip_levels() - 1, uint(parameter1))))" },
    { "textureDimensions cube", { "t: texture_cube<f32>", "vec2<u32>", "return textureDimensions(t);" }, "uint2(parameter0.get_width(), parameter0.get_height())" },
    { "textureDimensions storage 3d", { "t: texture_storage_3d<rgba8uint, write>", "vec3<u32>", "return textureDimensions(t);" }, "uint3(parameter0.get_width(), parameter0.get_height(), parameter0.get_depth())" },
    { "textureDimensions depth multisampled", { "t: texture_depth_multisampled_2d", "vec2<u32>", "return textureDimensions(t);" }, "uint2(parameter0.get_width(), parameter0.get_height())" },
    { "textureNumLayers", { "t: texture_2d_array<f32>", "u32", "return textureNumLayers(t);" }, "return parameter0.get_array_size();" },
    { "textureNumLayers storage", { "t: texture_storage_2d_array<r32float, write>", "u32", "return textureNumLayers(t);" }, "return parameter0.get_array_size();" },
    { "textureNumLevels", { "t: texture_cube<f32>", "u32", "return textureNumLevels(t);" }, "return parameter0.get_num_mip_levels();" },
    { "textureNumSamples", { "t: texture_multisampled_2d<f32>", "u32", "return textureNumSamples(t);" }, "return parameter0.get_num_samples();" },
};

#undef WGSL_ATOMIC_CASE

// The WGSL arguments are the parameters in order; the Metal arguments are their mangled names.
#define WGSL_PLAIN_CASE(wgsl, parameters, type, arguments, metal, metalArguments) \
    { wgsl, { parameters, type, "return " wgsl "(" arguments ");" }, "return " metal "(" metalArguments ");" }
#define WGSL_SUBGROUP_CASE(wgsl, parameters, type, arguments, metal, metalArguments) \
    { wgsl, { parameters, type, "return " wgsl "(" arguments ");", Fragment, "enable subgroups;" }, "return " metal "(" metalArguments ");" }

const FormCase mappedNameCases[] = {
    { "acos", { "x: f32", "f32", "return acos(x);" }, "return __wgslAcos(parameter0);", 4, "template <typename T> T __wgslAcos(T value) { return acos(select(value, T(0), value < T(-1) || value > T(1))); }" },
    { "acosh", { "x: f32", "f32", "return acosh(x);" }, "return __wgslAcosh(parameter0);", 4, "template <typename T> T __wgslAcosh(T value) { return acosh(select(value, T(0), value < T(1) || value > T(numeric_limits<typename __wgslScalarOf<T>::Type>::max()))); }" },
    { "asin", { "x: f32", "f32", "return asin(x);" }, "return __wgslAsin(parameter0);", 4, "template <typename T> T __wgslAsin(T value) { return asin(select(value, T(0), value < T(-1) || value > T(1))); }" },
    { "atanh", { "x: vec2<f32>", "vec2<f32>", "return atanh(x);" }, "return __wgslAtanh(parameter0);", 4, "template <typename T> T __wgslAtanh(T value) { return atanh(select(value, T(0), value < T(-1) || value > T(1))); }" },
    WGSL_PLAIN_CASE("countLeadingZeros", "x: u32", "u32", "x", "clz", "parameter0"),
    WGSL_PLAIN_CASE("countOneBits", "x: u32", "u32", "x", "popcount", "parameter0"),
    WGSL_PLAIN_CASE("countTrailingZeros", "x: i32", "i32", "x", "ctz", "parameter0"),
    WGSL_PLAIN_CASE("dot", "x: vec3<f32>, y: vec3<f32>", "f32", "x, y", "__wgslDot", "parameter0, parameter1"),
    WGSL_PLAIN_CASE("dot4I8Packed", "x: u32, y: u32", "i32", "x, y", "__wgslDot4I8Packed", "parameter0, parameter1"),
    WGSL_PLAIN_CASE("dot4U8Packed", "x: u32, y: u32", "u32", "x, y", "__wgslDot4U8Packed", "parameter0, parameter1"),
    WGSL_PLAIN_CASE("dpdx", "x: f32", "f32", "x", "dfdx", "parameter0"),
    WGSL_PLAIN_CASE("dpdxCoarse", "x: f32", "f32", "x", "dfdx", "parameter0"),
    WGSL_PLAIN_CASE("dpdxFine", "x: vec2<f32>", "vec2<f32>", "x", "dfdx", "parameter0"),
    WGSL_PLAIN_CASE("dpdy", "x: f32", "f32", "x", "dfdy", "parameter0"),
    WGSL_PLAIN_CASE("dpdyCoarse", "x: f32", "f32", "x", "dfdy", "parameter0"),
    WGSL_PLAIN_CASE("dpdyFine", "x: f32", "f32", "x", "dfdy", "parameter0"),
    WGSL_PLAIN_CASE("extractBits", "x: u32, o: u32, c: u32", "u32", "x, o, c", "__wgslExtractBits", "parameter0, parameter1, parameter2"),
    WGSL_PLAIN_CASE("faceForward", "x: vec3<f32>, y: vec3<f32>, z: vec3<f32>", "vec3<f32>", "x, y, z", "faceforward", "parameter0, parameter1, parameter2"),
    WGSL_PLAIN_CASE("firstLeadingBit", "x: i32", "i32", "x", "__wgslFirstLeadingBit", "parameter0"),
    WGSL_PLAIN_CASE("firstTrailingBit", "x: u32", "u32", "x", "__wgslFirstTrailingBit", "parameter0"),
    { "frexp", { "x: f32", "f32", "return frexp(x).fract;" }, "return __wgslFrexp(parameter0).fract;" },
    WGSL_PLAIN_CASE("fwidthCoarse", "x: f32", "f32", "x", "fwidth", "parameter0"),
    WGSL_PLAIN_CASE("fwidthFine", "x: f32", "f32", "x", "fwidth", "parameter0"),
    WGSL_PLAIN_CASE("insertBits", "x: u32, y: u32, o: u32, c: u32", "u32", "x, y, o, c", "__wgslInsertBits", "parameter0, parameter1, parameter2, parameter3"),
    { "inverseSqrt", { "x: f32", "f32", "return inverseSqrt(x);" }, "return __wgslInverseSqrt(parameter0);", 4, "template <typename T> T __wgslInverseSqrt(T value) { return rsqrt(select(value, T(0), value < T(0) || value > T(numeric_limits<typename __wgslScalarOf<T>::Type>::infinity()))); }" },
    { "log", { "x: f32", "f32", "return log(x);" }, "return __wgslLog(parameter0);", 4, "template <typename T> T __wgslLog(T value) { if constexpr(__wgslMetalOmbraGPUFamily < 9) { \n volatile auto result = log(select(value, T(0), value < T(0) || value > T(numeric_limits<typename __wgslScalarOf<T>::Type>::infinity()))); return result; } else { \n return log(select(value, T(0), value < T(0) || value > T(numeric_limits<typename __wgslScalarOf<T>::Type>::infinity()))); }\n }" },
    { "log2", { "x: f32", "f32", "return log2(x);" }, "return __wgslLog2(parameter0);", 4, "template <typename T> T __wgslLog2(T value) { return log2(select(value, T(0), value < T(0) || value > T(numeric_limits<typename __wgslScalarOf<T>::Type>::infinity()))); }" },
    { "modf", { "x: f32", "f32", "return modf(x).whole;" }, "return __wgslModf(parameter0).whole;" },
    { "pack2x16snorm", { "v: vec2<f32>", "u32", "return pack2x16snorm(v);" }, "return __wgslPackFloatToSnorm2x16(parameter0);", 4, "template <typename T>\n auto __wgslPackFloatToSnorm2x16(T value)\n {\n if constexpr(__wgslMetalOmbraGPUFamily < 9) { \n volatile auto result = pack_float_to_snorm2x16(value);\n return result;\n } else { \n auto result = pack_float_to_snorm2x16(value);\n return result;\n }\n }\n" },
    { "pack2x16unorm", { "v: vec2<f32>", "u32", "return pack2x16unorm(v);" }, "return __wgslPackFloatToUnorm2x16(parameter0);", 4, "auto __wgslPackFloatToUnorm2x16(T value)\n {\n if constexpr(__wgslMetalOmbraGPUFamily < 9) { \n volatile auto result = pack_float_to_unorm2x16(value);" },
    { "pack4x8snorm", { "v: vec4<f32>", "u32", "return pack4x8snorm(v);" }, "return __wgslPackFloatToSnorm4x8(parameter0);", 4, "auto result = pack_float_to_snorm4x8(value);\n return result;\n }\n }\n" },
    { "pack4x8unorm", { "v: vec4<f32>", "u32", "return pack4x8unorm(v);" }, "return __wgslPackFloatToUnorm4x8(parameter0);", 4, "volatile auto result = pack_float_to_unorm4x8(value);" },
    { "quadBroadcast", { "x: f32", "f32", "return quadBroadcast(x, 1u);", Fragment, "enable subgroups;" }, "return quad_broadcast(parameter0, 1u);" },
    WGSL_PLAIN_CASE("reverseBits", "x: u32", "u32", "x", "reverse_bits", "parameter0"),
    WGSL_PLAIN_CASE("round", "x: f32", "f32", "x", "rint", "parameter0"),
    WGSL_PLAIN_CASE("sign", "x: f32", "f32", "x", "__wgslSign", "parameter0"),
    { "sqrt", { "x: f32", "f32", "return sqrt(x);" }, "return __wgslSqrt(parameter0);", 4, "template <typename T> T __wgslSqrt(T value) { return sqrt(select(value, T(0), value < T(0) || value > T(numeric_limits<typename __wgslScalarOf<T>::Type>::infinity()))); }" },
    WGSL_SUBGROUP_CASE("subgroupAdd", "x: f32", "f32", "x", "simd_sum", "parameter0"),
    WGSL_SUBGROUP_CASE("subgroupAll", "x: bool", "bool", "x", "simd_all", "parameter0"),
    WGSL_SUBGROUP_CASE("subgroupAnd", "x: u32", "u32", "x", "simd_and", "parameter0"),
    WGSL_SUBGROUP_CASE("subgroupAny", "x: bool", "bool", "x", "simd_any", "parameter0"),
    { "subgroupBroadcast", { "x: f32", "f32", "return subgroupBroadcast(x, 1u);", Fragment, "enable subgroups;" }, "return simd_broadcast(parameter0, 1u);" },
    WGSL_SUBGROUP_CASE("subgroupBroadcastFirst", "x: f32", "f32", "x", "simd_broadcast_first", "parameter0"),
    { "subgroupElect", { "", "bool", "return subgroupElect();", Fragment, "enable subgroups;" }, "return simd_is_first();" },
    WGSL_SUBGROUP_CASE("subgroupExclusiveAdd", "x: f32", "f32", "x", "simd_prefix_exclusive_sum", "parameter0"),
    WGSL_SUBGROUP_CASE("subgroupExclusiveMul", "x: f32", "f32", "x", "simd_prefix_exclusive_product", "parameter0"),
    WGSL_SUBGROUP_CASE("subgroupInclusiveAdd", "x: f32", "f32", "x", "simd_prefix_inclusive_sum", "parameter0"),
    WGSL_SUBGROUP_CASE("subgroupInclusiveMul", "x: f32", "f32", "x", "simd_prefix_inclusive_product", "parameter0"),
    WGSL_SUBGROUP_CASE("subgroupMax", "x: i32", "i32", "x", "simd_max", "parameter0"),
    WGSL_SUBGROUP_CASE("subgroupMin", "x: u32", "u32", "x", "simd_min", "parameter0"),
    WGSL_SUBGROUP_CASE("subgroupMul", "x: f32", "f32", "x", "simd_product", "parameter0"),
    WGSL_SUBGROUP_CASE("subgroupOr", "x: u32", "u32", "x", "simd_or", "parameter0"),
    WGSL_SUBGROUP_CASE("subgroupShuffle", "x: f32, y: u32", "f32", "x, y", "simd_shuffle", "parameter0, parameter1"),
    { "subgroupShuffleDown", { "x: f32", "f32", "return subgroupShuffleDown(x, 2u);", Fragment, "enable subgroups;" }, "return simd_shuffle_down(parameter0, 2u);" },
    { "subgroupShuffleUp", { "x: f32", "f32", "return subgroupShuffleUp(x, 2u);", Fragment, "enable subgroups;" }, "return simd_shuffle_up(parameter0, 2u);" },
    { "subgroupShuffleXor", { "x: f32", "f32", "return subgroupShuffleXor(x, 2u);", Fragment, "enable subgroups;" }, "return simd_shuffle_xor(parameter0, 2u);" },
    WGSL_SUBGROUP_CASE("subgroupXor", "x: u32", "u32", "x", "simd_xor", "parameter0"),
    WGSL_PLAIN_CASE("unpack2x16snorm", "x: u32", "vec2<f32>", "x", "unpack_snorm2x16_to_float", "parameter0"),
    WGSL_PLAIN_CASE("unpack2x16unorm", "x: u32", "vec2<f32>", "x", "unpack_unorm2x16_to_float", "parameter0"),
    WGSL_PLAIN_CASE("unpack4x8snorm", "x: u32", "vec4<f32>", "x", "unpack_snorm4x8_to_float", "parameter0"),
    WGSL_PLAIN_CASE("unpack4x8unorm", "x: u32", "vec4<f32>", "x", "unpack_unorm4x8_to_float", "parameter0"),
};

#undef WGSL_PLAIN_CASE
#undef WGSL_SUBGROUP_CASE

TEST(MetalBuiltinForms, OwnEmitters)
{
    for (auto& formCase : builtinCases)
        runCase(formCase);
}

TEST(MetalBuiltinForms, MappedNames)
{
    for (auto& formCase : mappedNameCases)
        runCase(formCase);
}

// Every table row has a case above, except the two internal calls that the preparation alone writes or removes.
TEST(MetalBuiltinForms, EveryTableRowIsCovered)
{
    auto covers = [](const FormCase* begin, const FormCase* end, std::string name) {
        for (auto* formCase = begin; formCase != end; ++formCase) {
            if (std::string(formCase->probe.body).find(name + "(") != std::string::npos)
                return true;
        }
        return false;
    };
    for (auto& entry : WGSL::Metal::builtinTable()) {
        std::string name(reinterpret_cast<const char*>(entry.name.span8().data()), entry.name.length());
        if (name == "__dynamicOffset" || name == "arrayLength")
            continue;
        EXPECT_TRUE(covers(std::begin(builtinCases), std::end(builtinCases), name)) << name;
    }
    for (auto& entry : WGSL::Metal::mappedNameTable()) {
        std::string name(reinterpret_cast<const char*>(entry.name.span8().data()), entry.name.length());
        EXPECT_TRUE(covers(std::begin(mappedNameCases), std::end(mappedNameCases), name) || covers(std::begin(builtinCases), std::end(builtinCases), name)) << name;
    }
}

TEST(MetalBuiltinForms, DynamicOffsetRead)
{
    WGSL::BindGroupLayoutEntry entry;
    entry.binding = 0;
    entry.wgslBinding = 0;
    entry.visibility = WGSL::ShaderStage::Compute;
    entry.bindingMember = WGSL::BufferBindingLayout { WGSL::BufferBindingType::Storage, true, 0 };
    entry.computeMemberId = 0;
    entry.computeDynamicOffsetSlot = 0;
    WGSL::PipelineLayout layout;
    layout.bindGroupLayouts.append(WGSL::BindGroupLayout { 0, { } });
    layout.bindGroupLayouts[0].entries.append(WGSL::BindGroupLayoutEntry(entry));
    auto result = compile("@group(0) @binding(0) var<storage, read_write> b: vec4<f32>;\n@compute @workgroup_size(1) fn main() { b.x = 1.0; }\n", CompileOptions { 4, false, &layout, { } });
    ASSERT_TRUE(result.text) << result.error;
    EXPECT_NE(result.text->find("(*(device vec<float, 4>*)(((device uint8_t*)&("), std::string::npos) << *result.text;
    EXPECT_NE(result.text->find("(__ArgumentBuffer_0.global0)) + __DynamicOffsets[0u]))"), std::string::npos) << *result.text;
}

} // namespace
