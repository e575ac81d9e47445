// switch on i32 and u32 selectors: several selectors per clause, default alone and mixed with cases,
// constant-expression selectors, break, nested switches, and a switch inside a loop with continue.
const three = 3;

@group(0) @binding(0) var<storage, read_write> output: array<i32, 4>;

fn classify(x: i32) -> i32 {
    switch x {
        case 0: {
            return 10;
        }
        case 1, 2, three: {
            return 20;
        }
        case -1, default: {
            return 30;
        }
    }
}

@compute @workgroup_size(1)
fn main(@builtin(local_invocation_index) index: u32) {
    var result = 0;
    switch index {
        case 0u: {
            result = 1;
        }
        case 1u, 2u: {
            if (result == 0) {
                break;
            }
            result = 2;
        }
        default: {
            switch (result) {
                case 0, 1 + 1: {
                    result = 4;
                }
                default: {
                }
            }
        }
    }
    for (var i = 0; i < 4; i++) {
        switch i {
            case 1: {
                continue;
            }
            default: {
                output[i] = classify(i) + result;
            }
        }
    }
    switch 7 {
        default {
            output[0] += 1;
        }
    }
}
