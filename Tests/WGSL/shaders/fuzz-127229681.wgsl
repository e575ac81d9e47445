// Found by fuzzing: deeply parenthesised expressions mixing unary operators, so that the parenthesised
// text the writer emits nests as deep as the source.
@group(0) @binding(0) var<storage, read_write> output: array<i32, 2>;

@compute @workgroup_size(1)
fn main() {
    let a = output[0];
    let b = ((((((-(-(((a))))))))));
    let c = ~(~(~(~(b & (((a | 3)) ^ (-(~a)))))));
    let d = !(!(!((((b < c)) && (!(a == c))) || ((((false)))))));
    output[1] = select((((c))), ((-((b)))), (((d))));
}
