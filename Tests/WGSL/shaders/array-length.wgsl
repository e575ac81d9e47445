// arrayLength of runtime-sized arrays of several element types, read-only and read-write.
struct Particles {
    count: atomic<u32>,
    positions: array<vec3f>,
}

@group(0) @binding(0) var<storage, read> bytes: array<u32>;
@group(0) @binding(1) var<storage, read_write> particles: Particles;
@group(0) @binding(2) var<storage, read_write> matrices: array<mat4x4f>;

@compute @workgroup_size(1)
fn main() {
    let n = arrayLength(&bytes) + arrayLength(&particles.positions) + arrayLength(&matrices);
    atomicStore(&particles.count, n);
    if (n > 0u) {
        matrices[n - 1u] = mat4x4f();
    }
}
