// Found by fuzzing: phony assignments of every kind of value, pointer lets chained through members and
// indices of a runtime-sized array, and expressions whose values are all discarded.
struct Record {
    key: u32,
    values: array<vec2f, 3>,
}

struct Table {
    size: u32,
    records: array<Record>,
}

@group(0) @binding(0) var<storage, read_write> table: Table;
var<private> scratch: vec3f;

fn touch() -> i32 {
    scratch.x += 1.0;
    return 1;
}

@compute @workgroup_size(1)
fn main() {
    let records = &table.records;
    let record = &(*records)[table.size];
    let values = &(*record).values;
    let first = &(*values)[1];
    _ = *first;
    _ = (*record).key;
    _ = touch();
    _ = &scratch;
    _ = array<i32, 2>();
    _ = vec4(1, 2, 3, 4) * 2;
    _ = table.records[0].values;
    (*first).y = f32(arrayLength(records));
}
