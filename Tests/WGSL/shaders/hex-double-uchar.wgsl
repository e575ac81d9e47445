// The limits of f32 written as hexadecimal floats, in source text of the 16-bit form (comments outside
// Latin-1: 2⁻¹²⁶ and (2 − 2⁻²³) × 2¹²⁷).
const smallestNormal = 0x1p-126f;
const largest = 0x1.fffffep+127f;

@group(0) @binding(0) var<storage, read_write> output: array<f32, 2>;

@compute @workgroup_size(1)
fn main() {
    output[0] = smallestNormal;
    output[1] = largest;
}
