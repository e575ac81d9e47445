// while loops: with a run-time condition, a call in the condition, nested, with break and continue,
// and one whose body only returns.
@group(0) @binding(0) var<storage, read_write> output: array<u32, 4>;

fn below(i: u32, limit: u32) -> bool {
    return i < limit;
}

fn firstSquareAbove(limit: u32) -> u32 {
    var i = 0u;
    while (true) {
        if (i * i > limit) {
            return i;
        }
        i++;
    }
    return 0u;
}

@compute @workgroup_size(1)
fn main(@builtin(local_invocation_index) index: u32) {
    var i = 0u;
    while (below(i, 4u)) {
        output[i] = i;
        i++;
    }
    var j = index;
    while j < 10u {
        j++;
        if (j == 3u) {
            continue;
        }
        var k = 0u;
        while (k < j) {
            k += 2u;
            if (k > 6u) {
                break;
            }
        }
        output[0] += k;
    }
    output[1] = firstSquareAbove(40u);
}
