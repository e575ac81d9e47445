// Runtime-sized arrays as whole storage resources and as the last member of storage structures, read
// with run-time indices and measured with arrayLength.
struct Light {
    position: vec3f,
    intensity: f32,
}

struct Lights {
    count: u32,
    lights: array<Light>,
}

@group(0) @binding(0) var<storage, read> lights: Lights;
@group(0) @binding(1) var<storage, read_write> samples: array<vec4f>;
@group(0) @binding(2) var<storage, read> indices: array<u32>;

@compute @workgroup_size(1)
fn main(@builtin(global_invocation_id) id: vec3u) {
    let n = min(lights.count, arrayLength(&lights.lights));
    var sum = vec3f();
    for (var i = 0u; i < n; i++) {
        let light = lights.lights[i];
        sum += light.position * light.intensity;
    }
    let slot = indices[id.x % arrayLength(&indices)];
    samples[slot % arrayLength(&samples)] = vec4f(sum, f32(n));
}
