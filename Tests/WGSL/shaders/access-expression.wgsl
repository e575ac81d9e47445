// Member, component and index accesses chained on values, references and pointers.
struct Inner {
    values: array<vec4f, 4>,
    scale: f32,
}

struct Outer {
    inner: array<Inner, 2>,
    offset: vec3f,
}

@group(0) @binding(0) var<storage, read_write> data: Outer;
@group(0) @binding(1) var<uniform> selector: vec4u;

fn pick(p: ptr<function, array<vec4f, 4>>, i: u32) -> f32 {
    return (*p)[i].y;
}

@compute @workgroup_size(1)
fn main() {
    var local = data.inner[selector.x & 1u];
    let a = local.values[selector.y].x;
    let b = data.inner[1].values[selector.z].zw;
    let c = data.offset.zyx;
    let d = pick(&local.values, 2u);
    let m = mat2x3f(c, vec3f(a, b));
    data.inner[0].values[3] = vec4f(m[1], d * local.scale);
    data.offset.y = m[0][selector.w % 3u];
}
