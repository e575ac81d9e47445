// Found by fuzzing: WGSL names that are keywords or library names in Metal (and in C++), used for
// structures, members, functions, parameters and variables.
struct device {
    constant: f32,
    thread: u32,
    float: vec2f,
    kernel: i32,
}

struct metal {
    vertex_id: u32,
    texture: device,
}

@group(0) @binding(0) var<storage, read_write> threadgroup: metal;

fn half(int: f32, double: f32) -> f32 {
    let unsigned = int * double;
    var char = unsigned + 1.0;
    return char;
}

fn long(short: i32) -> i32 {
    let uchar = short + 1;
    return uchar;
}

@compute @workgroup_size(1)
fn main() {
    var vertex = threadgroup.texture;
    vertex.constant = half(vertex.float.x, vertex.float.y);
    vertex.kernel = long(vertex.kernel);
    let uint = vertex.thread + threadgroup.vertex_id;
    threadgroup.texture = vertex;
    threadgroup.vertex_id = uint;
}
