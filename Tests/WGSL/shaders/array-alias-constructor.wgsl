// Arrays constructed through aliases of their type, with and without explicit element types.
alias Quad = array<vec2f, 4>;
alias Counts = array<u32, 3>;

@group(0) @binding(0) var<storage, read_write> output: array<vec2f, 4>;

fn corners() -> Quad {
    return Quad(vec2f(-1.0, -1.0), vec2f(1.0, -1.0), vec2f(-1.0, 1.0), vec2f(1.0, 1.0));
}

@compute @workgroup_size(1)
fn main(@builtin(local_invocation_index) index: u32) {
    let counts = Counts(1u, 2u, 3u);
    var quad = corners();
    let empty = Quad();
    quad[index & 3u] += empty[0] + vec2f(f32(counts[index % 3u]));
    output = quad;
}
