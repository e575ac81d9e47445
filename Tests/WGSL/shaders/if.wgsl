// if, else if and else chains, nested, with conditions from comparisons, logic and calls, and early returns.
@group(0) @binding(0) var<storage, read_write> output: array<i32, 4>;

fn sign3(x: i32) -> i32 {
    if (x < 0) {
        return -1;
    } else if (x == 0) {
        return 0;
    }
    return 1;
}

fn isSmall(x: i32) -> bool {
    return x > -10 && x < 10;
}

@compute @workgroup_size(1)
fn main(@builtin(local_invocation_index) index: u32) {
    let x = i32(index) - 2;
    if x > 0 {
        output[0] = 1;
    } else {
        output[0] = -1;
    }
    if (isSmall(x) || !(x != 3)) {
        if (sign3(x) == 1) {
            output[1] = x;
        } else if (sign3(x) == -1) {
            output[1] = -x;
        } else {
            output[1] = 0;
        }
    }
    if (false) {
        output[2] = 7;
    }
    if (true) {
        output[3] = select(1, 2, x == 1);
    }
}
