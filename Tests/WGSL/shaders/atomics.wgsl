// Every atomic builtin on i32 and u32 atomics in storage and workgroup memory, through pointers too.
struct Counters {
    signed: atomic<i32>,
    unsigned: atomic<u32>,
    many: array<atomic<u32>, 4>,
}

@group(0) @binding(0) var<storage, read_write> counters: Counters;
@group(0) @binding(1) var<storage, read_write> results: array<u32, 16>;

var<workgroup> sharedCount: atomic<i32>;
var<workgroup> flags: array<atomic<u32>, 8>;

fn bump(counter: ptr<storage, atomic<u32>, read_write>) -> u32 {
    return atomicAdd(counter, 1u);
}

@compute @workgroup_size(8)
fn main(@builtin(local_invocation_index) index: u32) {
    atomicStore(&sharedCount, 0);
    atomicStore(&flags[index], index);
    workgroupBarrier();
    results[0] = u32(atomicLoad(&counters.signed));
    results[1] = u32(atomicAdd(&counters.signed, 2));
    results[2] = u32(atomicSub(&counters.signed, 1));
    results[3] = u32(atomicMax(&counters.signed, 7));
    results[4] = u32(atomicMin(&counters.signed, -7));
    results[5] = atomicAnd(&counters.unsigned, 0xffu);
    results[6] = atomicOr(&counters.unsigned, 0x100u);
    results[7] = atomicXor(&counters.unsigned, 0x0f0fu);
    results[8] = atomicExchange(&counters.many[index & 3u], index);
    let exchanged = atomicCompareExchangeWeak(&counters.unsigned, 5u, 6u);
    results[9] = exchanged.old_value;
    results[10] = select(0u, 1u, exchanged.exchanged);
    results[11] = bump(&counters.many[0]);
    results[12] = u32(atomicAdd(&sharedCount, 1));
    let local = atomicCompareExchangeWeak(&sharedCount, 1, 2);
    results[13] = u32(local.old_value);
    results[14] = atomicMax(&flags[(index + 1u) & 7u], 3u);
    results[15] = atomicLoad(&flags[0]);
}
