// Fragment outputs: a structure of several colour targets and the depth, a single returned colour, and a
// structure nested in locals before it is returned.
struct Output {
    @location(0) color: vec4f,
    @location(1) normal: vec4<f32>,
    @location(2) id: vec4u,
    @builtin(frag_depth) depth: f32,
}

struct Single {
    @location(0) value: vec4f,
}

@fragment
fn structured(@builtin(position) position: vec4f, @location(0) @interpolate(flat) id: u32) -> Output {
    var output: Output;
    output.color = vec4f(position.xy / 256.0, 0.0, 1.0);
    output.normal = vec4f(0.0, 0.0, 1.0, 0.0);
    output.id = vec4u(id);
    output.depth = position.z;
    return output;
}

@fragment
fn single(@location(0) color: vec3f) -> @location(0) vec4f {
    return vec4f(color, 1.0);
}

@fragment
fn wrapped() -> Single {
    let single = Single(vec4f(0.25));
    return single;
}
