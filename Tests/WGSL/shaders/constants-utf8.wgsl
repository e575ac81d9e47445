// Constants of every scalar type and their limits, in source text of the 8-bit form (comments in
// Latin-1 only: café, naïve, ½).
enable f16;

const maxI32 = 2147483647i;
const minI32 = -2147483647i - 1i;
const maxU32 = 4294967295u;
const maxF32 = 3.4028234e+38f;
const minF32 = -3.4028234e+38f;
const tinyF32 = 1.17549435e-38f;
const maxF16 = 65504.0h;
const hexI32 = 0x7fffffffi;
const hexF32 = 0x1.8p1f;
const abstractFloat = 0.1;
const abstractInt = 1234567890123;

@group(0) @binding(0) var<storage, read_write> ints: array<i32, 3>;
@group(0) @binding(1) var<storage, read_write> floats: array<f32, 6>;

@compute @workgroup_size(1)
fn main() {
    ints[0] = maxI32;
    ints[1] = minI32;
    ints[2] = i32(maxU32 >> 1u) - hexI32 + i32(abstractInt % 1000);
    floats[0] = maxF32;
    floats[1] = minF32;
    floats[2] = tinyF32;
    floats[3] = f32(maxF16);
    floats[4] = hexF32;
    floats[5] = abstractFloat;
}
