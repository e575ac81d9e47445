// References to variables and their parts used as values and as assignment targets, compound
// assignments and increments through them, in module-scope declarations given out of order.
@compute @workgroup_size(1)
fn main() {
    var local: Data;
    local.values[1] = counter;
    local.values[local.index] += 2.0;
    local.index++;
    local.matrix[1][0] = local.values[0];
    counter = local.values[1] * local.matrix[1].x;
    output = local;
    output.values[0] -= counter;
    output.index--;
    update(&local.matrix[0]);
    output.matrix = local.matrix;
}

fn update(column: ptr<function, vec2f>) {
    (*column).y = (*column).x;
    *column *= 2.0;
}

var<private> counter: f32 = start;
const start = 1.5;

struct Data {
    values: array<f32, 4>,
    index: u32,
    matrix: mat2x2f,
}

@group(0) @binding(0) var<storage, read_write> output: Data;
