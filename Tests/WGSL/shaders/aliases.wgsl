// The predeclared type aliases (vec3f, mat2x2h, ...) and user aliases of them name the same types as the
// spelled-out forms.
enable f16;

alias Position = vec4f;
alias Index = u32;
alias Matrix = mat2x2f;
alias HalfVector = vec3h;

struct Vertex {
    position: Position,
    normal: vec3f,
    coordinates: vec2<f32>,
}

@group(0) @binding(0) var<storage, read_write> output: array<vec4<f32>, 4>;

fn scale(m: Matrix, v: vec2f) -> vec2<f32> {
    return m * v;
}

@compute @workgroup_size(1)
fn main() {
    let a: vec2i = vec2<i32>(1, 2);
    let b: vec3u = vec3<u32>(3u);
    let c: vec4f = vec4<f32>(f32(a.x), f32(b.y), 0.5, 1.0);
    let h: HalfVector = vec3<f16>(1.0h, 2.0h, 3.0h);
    let m: mat3x3f = mat3x3<f32>(vec3f(1.0), vec3f(2.0), vec3f(3.0));
    let n: mat2x2h = mat2x2<f16>(1.0h, 0.0h, 0.0h, 1.0h);
    var vertex: Vertex;
    vertex.position = c;
    vertex.normal = m * vec3f(h);
    vertex.coordinates = scale(Matrix(1.0, 0.0, 0.0, 1.0), vec2f(n[0]));
    let i: Index = 3u;
    output[i] = vertex.position + vec4f(vertex.normal, vertex.coordinates.x);
}
