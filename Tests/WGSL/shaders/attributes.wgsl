// Attributes of every kind that reaches the Metal text: stage and workgroup size, builtins and
// locations of inputs and outputs, interpolation, invariance, bindings, override ids, layout attributes,
// diagnostics and must_use.
diagnostic(off, derivative_uniformity);

struct VertexOutput {
    @builtin(position) @invariant position: vec4f,
    @location(0) @interpolate(flat) id: u32,
    @location(1) @interpolate(linear, centroid) weight: f32,
    @location(2) @interpolate(perspective, sample) color: vec3f,
    @location(3) @interpolate(perspective) coordinates: vec2f,
}

struct Layout {
    @align(16) first: f32,
    @size(16) second: vec2f,
    third: array<vec4f, 2>,
}

@id(3) override brightness: f32 = 1.0;
override tileSize: u32 = 4;

@group(0) @binding(0) var<uniform> settings: Layout;
@group(1) @binding(3) var<storage, read_write> counts: array<u32, 64>;

@must_use
fn scaled(x: f32) -> f32 {
    return x * brightness;
}

@vertex
fn vertexMain(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32, @location(0) position: vec3f) -> VertexOutput {
    var output: VertexOutput;
    output.position = vec4f(position, 1.0) * settings.first;
    output.id = vertex + instance;
    output.weight = scaled(settings.second.x);
    output.color = settings.third[0].xyz;
    output.coordinates = settings.third[1].xy;
    return output;
}

@fragment
fn fragmentMain(input: VertexOutput, @builtin(front_facing) front: bool) -> @location(0) vec4f {
    if (!front) {
        discard;
    }
    return vec4f(input.color * input.weight, f32(input.id)) + vec4f(input.coordinates, 0.0, 0.0);
}

@compute @workgroup_size(tileSize, 2, 1)
fn computeMain(@builtin(local_invocation_id) local: vec3u, @builtin(workgroup_id) group: vec3u, @builtin(num_workgroups) groups: vec3u) {
    counts[(local.x + group.y * groups.x) % 64u] = local.y;
}
