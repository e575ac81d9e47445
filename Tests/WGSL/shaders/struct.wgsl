// Structures: nested, with every scalar and vector member type, layout attributes, constructed,
// copied, compared member by member, passed and returned, in every address space.
enable f16;

struct Small {
    flag: u32,
    scale: f16,
}

struct Everything {
    a: f32,
    b: vec2f,
    c: vec3f,
    d: vec4f,
    @align(16) e: i32,
    f: vec3i,
    @size(32) g: u32,
    h: mat3x3f,
    i: array<Small, 2>,
    small: Small,
}

struct Uniforms {
    transform: mat4x4f,
    tint: vec4f,
}

@group(0) @binding(0) var<storage, read_write> stored: Everything;
@group(0) @binding(1) var<uniform> uniforms: Uniforms;

var<private> privateCopy: Everything;
var<workgroup> sharedSmall: Small;

fn make(x: f32) -> Small {
    return Small(u32(x), f16(x));
}

fn scale(s: Everything, by: f32) -> Everything {
    var result = s;
    result.a *= by;
    result.c *= by;
    return result;
}

@compute @workgroup_size(1)
fn main() {
    privateCopy = stored;
    var local = scale(privateCopy, 2.0);
    local.small = make(local.a);
    local.i[1] = Small(3u, 0.5h);
    local.h = mat3x3f(uniforms.transform[0].xyz, uniforms.transform[1].xyz, uniforms.tint.xyz);
    sharedSmall = local.small;
    let empty = Everything();
    if (local.small.flag == empty.small.flag) {
        local.g = 1u;
    }
    stored = local;
    stored.small = sharedSmall;
}
