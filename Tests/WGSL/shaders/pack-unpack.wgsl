// The packing builtins evaluated on constants; each line's vector is written into the Metal text as its
// element list, in this order.
@group(0) @binding(0) var<storage, read_write> floats: array<vec4f, 5>;
@group(0) @binding(1) var<storage, read_write> ints: array<vec4i, 2>;
@group(0) @binding(2) var<storage, read_write> uints: array<vec4u, 2>;

@compute @workgroup_size(1)
fn main() {
    // Bytes 127, 64, -63, -128: 1, 0.5039, -0.4961, -1.
    floats[0] = unpack4x8snorm(0x80c1407fu);
    // Bytes 255, 128, 64, 0: 1, 0.5020, 0.2510, 0.
    floats[1] = unpack4x8unorm(0x004080ffu);
    ints[0] = unpack4xI8(0x7f807f80u);
    uints[0] = unpack4xU8(0x4080ff00u);
    // Clamped to the range of a signed byte.
    ints[1] = unpack4xI8(pack4xI8Clamp(vec4i(200, 127, -200, -128)));
    // Clamped to the range of an unsigned byte.
    uints[1] = unpack4xU8(pack4xU8Clamp(vec4u(300u, 255u, 128u, 64u)));
    // Halves 16384 and -16383: 0.50002, -0.49998.
    floats[2] = vec4f(unpack2x16snorm(0xc0014000u), 0.0, 0.0);
    // Halves 32768 and 0: 0.50001, 0.
    floats[3] = vec4f(unpack2x16unorm(0x00008000u), 0.0, 0.0);
    // Binary16 0.5 and -0.5.
    floats[4] = vec4f(unpack2x16float(0xb8003800u), 0.0, 0.0);
}
