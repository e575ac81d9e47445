// Local names that shadow module-scope variables, constants, functions, types and builtin functions.
const limit = 8;
var<private> state: i32;
@group(0) @binding(0) var<storage, read_write> output: array<f32, 4>;

struct Sample {
    value: f32,
}

fn helper() -> f32 {
    return 1.0;
}

fn shadowParameter(state: f32, limit: f32) -> f32 {
    return state * limit;
}

@compute @workgroup_size(1)
fn main() {
    let state = 2.0;
    var limit = 3.0;
    limit += state;
    let helper = helper() + limit;
    let max = 4.0;
    let min = helper - max;
    let vec4f = Sample(min);
    output[0] = shadowParameter(state, limit);
    output[1] = helper;
    output[2] = vec4f.value;
    {
        let i32 = 5;
        var copy = i32;
        copy++;
        output[3] = f32(copy);
    }
}
