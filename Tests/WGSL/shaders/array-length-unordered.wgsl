// arrayLength used in a function declared before the structure and the buffer it reads.
fn count() -> u32 {
    return arrayLength(&buffer.items) + arrayLength(&plain);
}

@compute @workgroup_size(1)
fn main() {
    buffer.size = count();
}

@group(0) @binding(1) var<storage, read> plain: array<u32>;
@group(0) @binding(0) var<storage, read_write> buffer: Items;

struct Items {
    size: u32,
    items: array<Item>,
}

struct Item {
    value: vec3f,
    weight: f32,
}
