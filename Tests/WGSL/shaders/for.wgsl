// for loops: with and without each clause, nested, with break, continue and a continuing update that calls.
@group(0) @binding(0) var<storage, read_write> output: array<i32, 8>;

fn next(i: i32) -> i32 {
    return i + 2;
}

@compute @workgroup_size(1)
fn main() {
    var total = 0;
    for (var i = 0; i < 8; i++) {
        output[i] = i;
    }
    for (var i = 0; i < 10; i = next(i)) {
        if (i == 4) {
            continue;
        }
        total += i;
    }
    var j = 0;
    for (; j < 3;) {
        j++;
    }
    for (var i = 0u; ; i++) {
        if (i >= 5u) {
            break;
        }
        for (var k = 0; k < 2; k += 1) {
            total -= k;
        }
    }
    for (let limit = 3; total < limit; ) {
        total++;
    }
    output[0] = total + j;
}
