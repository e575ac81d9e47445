// A module-scope constant vector copied into a function variable and indexed there: the variable is
// initialised with the vector's value and the index is clamped against its last element.
const zeros = vec4f(0.0);

@compute @workgroup_size(1)
fn main() {
    var copy = zeros;
    _ = copy[0];
}
