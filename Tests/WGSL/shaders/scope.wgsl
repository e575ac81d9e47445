// Names declared in nested blocks, loop bodies, switch clauses and functions, each visible only in its
// own scope, with a module-scope name reused inside.
const value = 1;

@group(0) @binding(0) var<storage, read_write> output: array<i32, 4>;

fn inner() -> i32 {
    let value = 2;
    {
        let value = 3;
        output[0] = value;
    }
    return value;
}

@compute @workgroup_size(1)
fn main() {
    var total = value;
    {
        var total = 10;
        total += inner();
        output[1] = total;
    }
    for (var i = 0; i < 2; i++) {
        let step = i * 2;
        total += step;
    }
    switch total {
        case 1: {
            let step = 5;
            total += step;
        }
        default: {
            let step = 7;
            total -= step;
        }
    }
    loop {
        let step = 1;
        total += step;
        if (total > 20) {
            break;
        }
    }
    output[2] = total;
}
