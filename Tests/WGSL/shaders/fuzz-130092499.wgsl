// Found by fuzzing: a loop whose continuing block declares values and breaks on them, with a switch and
// a nested loop in its body that continue and break at different depths.
@group(0) @binding(0) var<storage, read_write> output: array<i32, 4>;

@compute @workgroup_size(1)
fn main() {
    var i = 0;
    var total = 0;
    loop {
        switch i % 3 {
            case 0: {
                i += 1;
                continue;
            }
            case 1: {
                loop {
                    total += 1;
                    if (total > 5) {
                        break;
                    }
                    continuing {
                        let done = total % 2 == 0;
                        break if done;
                    }
                }
            }
            default: {
            }
        }
        output[i & 3] = total;
        continuing {
            let next = i + 1;
            i = next;
            break if next >= 12;
        }
    }
}
