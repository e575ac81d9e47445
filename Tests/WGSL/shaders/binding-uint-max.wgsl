// A binding number of 4294967295, the largest u32.
@group(0) @binding(4294967295u) var<storage, read_write> output: array<u32, 1>;

@compute @workgroup_size(1)
fn main() {
    output[0] = 4294967295u;
}
