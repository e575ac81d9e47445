// Found by fuzzing: calls with side effects inside indices and operands of compound assignments and
// increments, where the evaluation order of the source must be kept.
@group(0) @binding(0) var<storage, read_write> output: array<u32, 8>;
var<private> counter: u32;

fn next() -> u32 {
    counter++;
    return counter & 7u;
}

fn twice(x: u32) -> u32 {
    counter += x;
    return x * 2u;
}

@compute @workgroup_size(1)
fn main() {
    output[next()] += next();
    output[next()]++;
    output[twice(next()) & 7u] = output[next()] + twice(next());
    var local = array<u32, 4>(next(), next(), next(), next());
    local[next() & 3u] -= twice(local[next() & 3u]);
    output[0] = local[0] + local[3] + counter;
}
