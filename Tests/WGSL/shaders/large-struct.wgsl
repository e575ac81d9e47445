// A structure larger than all the variables of one function may be together (32768 bytes), used in a
// function variable.
struct Large {
    header: vec4f,
    rows: array<vec4f, 2048>,
}

@group(0) @binding(0) var<storage, read_write> output: vec4f;

@compute @workgroup_size(1)
fn main() {
    var large: Large;
    large.rows[7] = vec4f(1.0);
    output = large.header + large.rows[7];
}
