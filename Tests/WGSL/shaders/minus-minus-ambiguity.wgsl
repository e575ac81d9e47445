// '--' as a decrement statement and as two unary minuses or a binary and a unary minus in expressions.
@group(0) @binding(0) var<storage, read_write> output: array<i32, 4>;

@compute @workgroup_size(1)
fn main() {
    var a = 5;
    a--;
    let b = - -a;
    let c = a - -b;
    let d = -(-c);
    var e = d;
    e -= -1;
    output[0] = a;
    output[1] = b;
    output[2] = c - - d;
    output[3] = e;
}
