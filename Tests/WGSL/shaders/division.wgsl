// Integer and float division and remainder by run-time and constant operands, scalar and vector,
// with the edge values that the run-time helpers must handle.
@group(0) @binding(0) var<storage, read_write> ints: array<vec4i, 4>;
@group(0) @binding(1) var<storage, read_write> uints: array<vec4u, 4>;
@group(0) @binding(2) var<storage, read_write> floats: array<vec4f, 2>;

@compute @workgroup_size(1)
fn main(@builtin(local_invocation_index) index: u32) {
    let a = i32(index) - 2147483647 - 1;
    let b = i32(index) - 1;
    let u = index + 7u;
    ints[0] = vec4i(a / b, a % b, b / 3, b % -3);
    ints[1] = ints[0] / vec4i(b) % vec4i(2, -2, 3, -3);
    ints[2] /= vec4i(0, 1, -1, b);
    ints[3] %= 5;
    uints[0] = vec4u(u / index, u % index, u / 3u, u % 3u);
    uints[1] = uints[0] / vec4u(index) % vec4u(2u);
    uints[2] /= vec4u(u);
    uints[3] %= vec4u(1u, 2u, 3u, 4u);
    let f = f32(index) + 0.5;
    floats[0] = vec4f(f / 0.25, f % 0.75, -f % 2.0, 1.0 / f);
    floats[1] = floats[0] % vec4f(f) / vec4f(2.0);
}
