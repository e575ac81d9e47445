// Two resources on one group and binding, each used by a different entry point only.
@group(0) @binding(0) var<storage, read_write> numbers: array<u32, 4>;
@group(0) @binding(0) var<uniform> colors: vec4f;
@group(0) @binding(1) var<storage, read_write> result: array<f32, 4>;

@compute @workgroup_size(1)
fn computeNumbers() {
    numbers[1] = numbers[0] + 1u;
}

@fragment
fn shadeColor() -> @location(0) vec4f {
    return colors;
}
