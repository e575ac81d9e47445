// Array element counts given by constant expressions and overrides.
const base = 2u;
const count = base * 3u + 1u;
override workgroupCount: u32 = 8;

var<private> constantSized: array<f32, count>;
var<private> expressionSized: array<i32, (base << 2u) - 1u>;
var<workgroup> overrideSized: array<u32, workgroupCount * 2>;

@group(0) @binding(0) var<storage, read_write> output: array<u32, 4>;

@compute @workgroup_size(8)
fn main(@builtin(local_invocation_index) index: u32) {
    constantSized[index % count] = 1.0;
    expressionSized[index % 7u] = i32(index);
    overrideSized[index] = u32(constantSized[0]) + u32(expressionSized[0]);
    workgroupBarrier();
    output[index & 3u] = overrideSized[index] + count;
}
