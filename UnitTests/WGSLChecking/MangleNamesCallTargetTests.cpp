#include "CompilerTestSupport.h"

using namespace CompilerTest;

// Every kind of call target: user functions, structures and array element types and counts are renamed inside
// it; builtin names and aliases keep theirs, also inside elaborated targets and their arguments.
TEST(MangleNames, CallTargets)
{
    CheckedModule checked(
        "struct S { a: f32 }\n"
        "const n = 2;\n"
        "alias F = f32;\n"
        "fn g(x: F) -> F { return x; }\n"
        "fn f() { let a = array<S, n>(); let v = vec2<F>(g(1.0)); let b = bitcast<u32>(a[0].a); let s = S(v.x); }");
    ASSERT_TRUE(checked.succeeded()) << checked.outcome();
    auto dump = checked.dump();
    SCOPED_TRACE(dump);
    for (auto* piece : { "array<type0, global0>()", "vec2<F>(function0(", "bitcast<u32>(local0[0].field0)", "type0(local1.x)" })
        EXPECT_NE(dump.find(piece), std::string::npos) << "missing: " << piece;
}
