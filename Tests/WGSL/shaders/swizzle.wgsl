// Swizzles with the xyzw and rgba letters, of every length, repeated letters, on values, references,
// packed storage vectors and swizzles of swizzles, as values and for single-component writes.
@group(0) @binding(0) var<storage, read_write> stored: vec3f;
@group(0) @binding(1) var<storage, read_write> output: vec4f;

@compute @workgroup_size(1)
fn main() {
    var v = vec4f(1.0, 2.0, 3.0, 4.0);
    let a = v.wzyx;
    let b = v.rgb;
    let c = v.xx;
    let d = a.yyw.zx;
    let e = stored.zyx;
    let f = vec3f(1.0, 2.0, 3.0).bgr.g;
    let g = vec2i(7, 8).yxyx;
    v.x = b.z;
    v.a = f;
    stored.y = e.x + d.y;
    output = vec4f(c, d) + a + vec4f(g) + vec4f(stored.xy, stored.zz);
}
