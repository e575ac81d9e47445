// Abstract integers and floats made concrete by their use: in initialisers, arguments, returns,
// constructors, arrays, binary operations with typed values and comparisons.
enable f16;

@group(0) @binding(0) var<storage, read_write> output: array<f32, 8>;

fn takesFloat(x: f32) -> f32 {
    return x * 2;
}

fn takesHalf(x: f16) -> f16 {
    return x + 1;
}

fn returnsVector() -> vec3u {
    return vec3(1, 2, 3);
}

@compute @workgroup_size(1)
fn main() {
    let a: f32 = 1;
    let b: u32 = 2;
    let c: f16 = 3;
    let d = 0.5 + a;
    let e = b * 4;
    let f = vec2(1, 2) + vec2f(0.5);
    let g = array(1, 2.5, 3);
    let h: array<i32, 2> = array(4, 5);
    let m = mat2x2(1, 2, 3, 4) * vec2f(1.0);
    output[0] = takesFloat(3);
    output[1] = f32(takesHalf(c + 2));
    output[2] = d + f32(e) + f.x + f32(g[1]);
    output[3] = f32(returnsVector().z + u32(h[1]));
    output[4] = select(0.0, 1, a > 0);
    output[5] = m.y + f32(c < 4);
    output[6] = 1e3;
    output[7] = 0x10;
}
