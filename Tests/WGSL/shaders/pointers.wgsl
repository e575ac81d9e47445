// Pointers in every address space that may be named: function, private, workgroup, storage and
// uniform, as parameters, lets and through member and index accesses.
struct Pair {
    a: i32,
    b: array<i32, 4>,
}

var<private> privatePair: Pair;
var<workgroup> sharedValues: array<u32, 8>;
@group(0) @binding(0) var<storage, read_write> stored: Pair;
@group(0) @binding(1) var<uniform> settings: vec4i;

fn increment(p: ptr<function, i32>) {
    *p += 1;
}

fn setPrivate(p: ptr<private, Pair>, value: i32) {
    (*p).a = value;
    (*p).b[1] = value;
}

fn readShared(p: ptr<workgroup, array<u32, 8>>, i: u32) -> u32 {
    return (*p)[i];
}

fn readUniform(p: ptr<uniform, vec4i>) -> i32 {
    return (*p).w;
}

fn swap(a: ptr<function, i32>, b: ptr<function, i32>) {
    let t = *a;
    *a = *b;
    *b = t;
}

@compute @workgroup_size(8)
fn main(@builtin(local_invocation_index) index: u32) {
    var x = 1;
    var y = 2;
    increment(&x);
    swap(&x, &y);
    let px = &x;
    *px = *px * 2;
    setPrivate(&privatePair, x);
    sharedValues[index] = index;
    workgroupBarrier();
    let element = &stored.b[index & 3u];
    *element = i32(readShared(&sharedValues, (index + 1u) & 7u)) + readUniform(&settings);
    let whole = &stored;
    (*whole).a = privatePair.b[1] + y;
}
