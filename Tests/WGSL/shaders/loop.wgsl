// loop with break, break-if in continuing, continue, nested loops and a loop that only returns.
@group(0) @binding(0) var<storage, read_write> output: array<u32, 4>;

fn search(limit: u32) -> u32 {
    var i = 0u;
    loop {
        if (i * i > limit) {
            return i;
        }
        i++;
    }
}

@compute @workgroup_size(1)
fn main() {
    var i = 0u;
    loop {
        if (i >= 4u) {
            break;
        }
        output[i] = i;
        i++;
    }
    var j = 0u;
    loop {
        j += 1u;
        var k = 0u;
        if (j == 2u) {
            continue;
        }
        loop {
            k++;
            continuing {
                break if k >= j;
            }
        }
        output[0] += k;
        continuing {
            break if j >= 5u;
        }
    }
    output[1] = search(50u);
}
