// Builtins whose overload is chosen by the argument types: scalars and vectors of every element type,
// abstract arguments and mixed abstract and concrete ones.
enable f16;

@group(0) @binding(0) var<storage, read_write> floats: vec4f;
@group(0) @binding(1) var<storage, read_write> ints: vec4i;
@group(0) @binding(2) var<storage, read_write> uints: vec4u;

@compute @workgroup_size(1)
fn main() {
    let f = floats.x;
    let i = ints.y;
    let u = uints.z;
    let h = f16(f);
    floats = vec4f(abs(f), max(f, abs(-2.5)), min(vec2f(f), vec2(2.0)));
    ints = vec4i(abs(i), max(i, 3), min(-1, i), clamp(i, -5, 5));
    uints = vec4u(max(u, 1u), min(u, 9), clamp(vec2u(u), vec2u(1u), vec2(7u)));
    floats.w += f32(abs(h)) + f32(max(h, 0.5h)) + f32(length(vec3h(h)));
    floats.x = dot(floats.xyz, vec3(1.0)) + f32(dot(ints.xy, vec2(2)));
    uints.x = countOneBits(u) + u32(countOneBits(i)) + u32(select(i, 0, u > 2u));
    ints.z = sign(i) + i32(sign(f)) + i32(round(mix(f, 2.0, 0.5)));
}
