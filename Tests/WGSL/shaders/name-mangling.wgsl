// User names of structures, fields, globals, a helper and an entry point, none of which may reach the
// Metal text.
struct MyStruct1 {
    myStructField1: f32,
}

struct MyStruct2 {
    myStructField2: MyStruct1,
}

var<private> myGlobal1: MyStruct1;
@group(0) @binding(0) var<storage, read_write> myGlobal2: MyStruct2;

fn myHelperFunction(value: MyStruct1) -> MyStruct2 {
    return MyStruct2(value);
}

@compute @workgroup_size(1)
fn myComputeEntrypoint() {
    myGlobal1.myStructField1 = 1.0;
    myGlobal2 = myHelperFunction(myGlobal1);
    myGlobal2.myStructField2.myStructField1 += myGlobal1.myStructField1;
}
