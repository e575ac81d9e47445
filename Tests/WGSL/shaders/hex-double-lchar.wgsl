// The limits of f32 written as hexadecimal floats, in source text of the 8-bit form (comments in
// Latin-1 only: « très petit », « très grand »).
const smallestNormal = 0x1p-126f;
const largest = 0x1.fffffep+127f;

@group(0) @binding(0) var<storage, read_write> output: array<f32, 2>;

@compute @workgroup_size(1)
fn main() {
    output[0] = smallestNormal;
    output[1] = largest;
}
