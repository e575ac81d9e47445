// Module-scope declarations that use one another before they are declared.
@compute @workgroup_size(size)
fn main() {
    output = helper(first) + f32(second.count);
}

fn helper(value: Wrapper) -> f32 {
    return value.scale * scale;
}

override size: u32 = seed * 2u;
const seed = 2u;
const scale = ratio * 4.0;
const ratio = 0.5;
const first = Wrapper(3.0);
var<private> second: Counter = Counter(seed);

struct Wrapper {
    scale: f32,
}

struct Counter {
    count: u32,
}

@group(0) @binding(0) var<storage, read_write> output: f32;
