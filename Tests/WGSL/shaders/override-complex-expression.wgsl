// Overrides initialised by expressions over other overrides, constants and builtins, used in
// workgroup sizes, array counts and code.
const base = 4u;
override width: u32 = base * 2u;
override height: u32 = max(width / 2u, 1u) + select(0u, 1u, width > 4u);
override scale: f32 = f32(width) * 0.5 + sqrt(16.0);
override enabled: bool = scale > 2.0 && height != 0u;
@id(7) override bias: i32 = -3;

var<workgroup> tile: array<f32, width * height>;
@group(0) @binding(0) var<storage, read_write> output: array<f32, 64>;

@compute @workgroup_size(width, height, 1)
fn main(@builtin(local_invocation_index) index: u32) {
    tile[index] = scale * f32(index);
    workgroupBarrier();
    if (enabled) {
        output[index % 64u] = tile[(index + 1u) % (width * height)] + f32(bias + i32(height));
    }
}
