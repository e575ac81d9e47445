// The primitive structures returned by frexp and modf, in arrays and copied between variables.
@group(0) @binding(0) var<storage, read_write> output: array<vec4f, 3>;

@compute @workgroup_size(1)
fn main(@builtin(local_invocation_index) index: u32) {
    let value = f32(index) + 0.75;
    var parts = array(frexp(value), frexp(value * 2.0));
    var pieces = array(modf(vec2f(value, -value)), modf(vec2f(1.5)));
    let copy = parts;
    output[0] = vec4f(copy[0].fract, f32(copy[1].exp), pieces[0].fract);
    output[1] = vec4f(pieces[1].whole, parts[index & 1u].fract, f32(parts[0].exp));
    output[2] = vec4f(modf(value).whole, frexp(vec3f(value)).fract);
}
