// Constants of every scalar type and their limits, in source text of the 16-bit form (comments outside
// Latin-1: π ≈ 3.14159, ∞, →).
enable f16;

const maxI32 = 2147483647i;
const minI32 = -2147483647i - 1i;
const maxU32 = 4294967295u;
const maxF32 = 3.4028234e+38f;
const minF32 = -3.4028234e+38f;
const tinyF32 = 1.17549435e-38f;
const maxF16 = 65504.0h;
const pi = 3.14159265358979; // π
const hexU32 = 0xffffffffu;

@group(0) @binding(0) var<storage, read_write> ints: array<i32, 3>;
@group(0) @binding(1) var<storage, read_write> floats: array<f32, 5>;

@compute @workgroup_size(1)
fn main() {
    ints[0] = maxI32;
    ints[1] = minI32;
    ints[2] = i32(hexU32 - maxU32);
    floats[0] = maxF32;
    floats[1] = minF32;
    floats[2] = tinyF32;
    floats[3] = f32(maxF16);
    floats[4] = pi;
}
