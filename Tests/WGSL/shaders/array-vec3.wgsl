// Arrays of three-element vectors in storage (packed) and in private and function variables (unpacked).
@group(0) @binding(0) var<storage, read_write> stored: array<vec3f, 4>;
@group(0) @binding(1) var<storage, read_write> unsizedValues: array<vec3u>;

var<private> privateCopy: array<vec3f, 4>;

@compute @workgroup_size(1)
fn main(@builtin(local_invocation_index) index: u32) {
    privateCopy = stored;
    var local = stored;
    local[index & 3u] = privateCopy[1] * 2.0;
    stored = local;
    stored[2] += vec3f(1.0);
    unsizedValues[0] = vec3u(stored[3]) + unsizedValues[arrayLength(&unsizedValues) - 1u];
    let element: vec3f = stored[index & 3u];
    stored[0].y = element.z;
}
