// A workgroup array whose element count is an override whose default value is 0: the count is known
// only when the shader is generated, and must be at least 1.
override count: u32 = 0;

var<workgroup> values: array<f32, count>;

@group(0) @binding(0) var<storage, read_write> output: f32;

@compute @workgroup_size(1)
fn main() {
    values[0] = 1.0;
    workgroupBarrier();
    output = values[0];
}
