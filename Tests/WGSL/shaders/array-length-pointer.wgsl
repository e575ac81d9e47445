// arrayLength of a runtime-sized array reached through a pointer parameter and a pointer let.
@group(0) @binding(0) var<storage, read_write> values: array<f32>;

fn lengthOf(p: ptr<storage, array<f32>, read_write>) -> u32 {
    return arrayLength(p);
}

@compute @workgroup_size(1)
fn main() {
    let p = &values;
    let n = arrayLength(p);
    values[0] = f32(n + lengthOf(&values));
}
