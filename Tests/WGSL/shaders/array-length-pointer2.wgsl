// arrayLength of a runtime-sized member of a structure, through a pointer to the structure and to the member.
struct Buffer {
    count: u32,
    items: array<vec4f>,
}

@group(0) @binding(0) var<storage, read_write> buffer: Buffer;

@compute @workgroup_size(1)
fn main() {
    let whole = &buffer;
    let member = &(*whole).items;
    buffer.count = arrayLength(member) + arrayLength(&(*whole).items) + arrayLength(&buffer.items);
}
