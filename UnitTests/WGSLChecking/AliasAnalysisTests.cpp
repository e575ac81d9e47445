#include "CompilerTestSupport.h"

#include <string>

using namespace CompilerTest;

namespace {

const char* aliasMessage = "invalid aliased pointer argument";

const CheckCase aliasCases[] = {
    // The same root as both arguments: an error at the second when one of them is written.
    { "fn f(p: ptr<function, i32>, q: ptr<function, i32>) { *p = *q; }\nfn t() {\n  var a = 1;\n  f(&a, &a);\n}", aliasMessage, 4, 8 },
    { "fn f(p: ptr<function, i32>, q: ptr<function, i32>) { *q = *p; }\nfn t() {\n  var a = 1;\n  f(&a, &a);\n}", aliasMessage, 4, 8 },
    { "fn r(p: ptr<function, i32>, q: ptr<function, i32>) -> i32 { return *p + *q; }\nfn t() {\n  var a = 1;\n  _ = r(&a, &a);\n}", "", 0, 0 },
    // Different roots never conflict.
    { "fn f(p: ptr<function, i32>, q: ptr<function, i32>) { *p = *q; }\nfn t() {\n  var a = 1;\n  var b = 2;\n  f(&a, &b);\n}", "", 0, 0 },
    // Elements of one array share its root.
    { "fn f(p: ptr<function, i32>, q: ptr<function, i32>) { *p = *q; }\nfn t() {\n  var a: array<i32, 2>;\n  f(&a[0], &a[1]);\n}", aliasMessage, 4, 11 },
    // A module-scope variable the callee writes directly, passed as a pointer it reads through.
    { "var<private> g: i32;\nfn f(p: ptr<private, i32>) -> i32 { g = 1; return *p; }\nfn t() {\n  _ = f(&g);\n}", aliasMessage, 4, 8 },
    // The callee only reads it, directly and through the parameter.
    { "var<private> g: i32;\nfn f(p: ptr<private, i32>) -> i32 { return g + *p; }\nfn t() {\n  _ = f(&g);\n}", "", 0, 0 },
    // The callee reads it directly and writes through the parameter.
    { "var<private> g: i32;\nfn f(p: ptr<private, i32>) { *p = g; }\nfn t() {\n  f(&g);\n}", aliasMessage, 4, 4 },
    // A global passed to a callee that touches it neither way.
    { "var<private> g: i32;\nvar<private> h: i32;\nfn f(p: ptr<private, i32>) { *p = h; }\nfn t() {\n  f(&g);\n}", "", 0, 0 },
    // Summaries propagate: h passes its own parameter on and inherits the write.
    { "fn f(p: ptr<function, i32>, q: ptr<function, i32>) { *p = *q; }\nfn h(x: ptr<function, i32>, y: ptr<function, i32>) { f(x, y); }\nfn t() {\n  var a = 1;\n  h(&a, &a);\n}", aliasMessage, 5, 8 },
    // Reads propagate too: h reads y through rd.
    { "fn rd(p: ptr<function, i32>) -> i32 { return *p; }\nfn h(x: ptr<function, i32>, y: ptr<function, i32>) { *x = rd(y); }\nfn t() {\n  var a = 1;\n  h(&a, &a);\n}", aliasMessage, 5, 8 },
    { "fn rd(p: ptr<function, i32>) -> i32 { return *p; }\nfn h(x: ptr<function, i32>, y: ptr<function, i32>) -> i32 { return rd(x) + rd(y); }\nfn t() {\n  var a = 1;\n  _ = h(&a, &a);\n}", "", 0, 0 },
    // Increments and compound assignments write.
    { "fn f(p: ptr<function, i32>, q: ptr<function, i32>) { *p += 1; _ = *q; }\nfn t() {\n  var a = 1;\n  f(&a, &a);\n}", aliasMessage, 4, 8 },
    { "fn f(p: ptr<function, i32>, q: ptr<function, i32>) { (*p)++; _ = *q; }\nfn t() {\n  var a = 1;\n  f(&a, &a);\n}", aliasMessage, 4, 8 },
    // A pointer let is substituted first, so its root is found.
    { "fn f(p: ptr<function, i32>, q: ptr<function, i32>) { *p = *q; }\nfn t() {\n  var a = 1;\n  let p = &a;\n  f(p, &a);\n}", aliasMessage, 5, 7 },
    // An atomic builtin writes its first argument: the callee's direct write of the global conflicts with
    // the read through the parameter.
    { "var<workgroup> x: atomic<i32>;\nfn g() { atomicStore(&x, 1); }\nfn f(p: ptr<workgroup, atomic<i32>>) -> i32 { g(); return atomicLoad(p); }\n@compute @workgroup_size(1) fn main() {\n  _ = f(&x);\n}", aliasMessage, 5, 8 },
    // Two reads through aliased parameters, and a load of the global beside a read through the parameter.
    { "var<workgroup> x: atomic<i32>;\nfn f(p: ptr<workgroup, atomic<i32>>, q: ptr<workgroup, atomic<i32>>) -> i32 { return atomicLoad(p) + atomicLoad(q); }\n@compute @workgroup_size(1) fn main() {\n  _ = f(&x, &x);\n}", "", 0, 0 },
    { "var<workgroup> x: atomic<i32>;\nfn g() -> i32 { return atomicLoad(&x); }\nfn f(p: ptr<workgroup, atomic<i32>>) -> i32 { return g() + atomicLoad(p); }\n@compute @workgroup_size(1) fn main() {\n  _ = f(&x);\n}", "", 0, 0 },
    // Roots are found through the block scopes: a loop body's pointer let in its continuing block, a for
    // statement's in its body, a parameter under nested blocks.
    { "fn f(p: ptr<function, i32>, q: ptr<function, i32>) { *p = *q; }\nfn t() {\n  var a = 1;\n  loop {\n    let p = &a;\n    continuing {\n      f(p, &a);\n      break if true;\n    }\n  }\n}", aliasMessage, 7, 11 },
    { "fn f(p: ptr<function, i32>, q: ptr<function, i32>) { *p = *q; }\nfn t() {\n  var a = 1;\n  for (let p = &a; a < 2; a++) {\n    { f(&a, p); }\n  }\n}", aliasMessage, 5, 12 },
    { "fn f(p: ptr<function, i32>, q: ptr<function, i32>) { *p = *q; }\nfn h(x: ptr<function, i32>) {\n  { if true { f(x, x); } }\n}", aliasMessage, 3, 19 },
    // A local declared in an inner block is its own root, apart from the outer one.
    { "fn f(p: ptr<function, i32>, q: ptr<function, i32>) { *p = *q; }\nfn t() {\n  var a = 1;\n  {\n    var b = 2;\n    f(&a, &b);\n  }\n  var b = 3;\n  f(&b, &a);\n}", "", 0, 0 },
};

// Regression: reads and writes of module-scope variables nested in the arguments of a user call belong
// to the caller.
const CheckCase nestedArgumentCases[] = {
    // A write in a call nested in an argument: f writes g, its caller passes &g to be read.
    { "var<private> g: i32;\nfn w() -> i32 { g = 2; return 0; }\nfn v(x: i32) {}\nfn f(p: ptr<private, i32>) -> i32 { v(w()); return *p; }\nfn t() {\n  _ = f(&g);\n}", aliasMessage, 6, 8 },
    // A read as a value argument: f reads g, its caller passes &g to be written.
    { "var<private> g: i32;\nfn v(x: i32) {}\nfn f(p: ptr<private, i32>) { v(g); *p = 1; }\nfn t() {\n  f(&g);\n}", aliasMessage, 5, 4 },
    // A read in the index of a pointer argument.
    { "var<private> g: i32;\nfn v(q: ptr<function, i32>) {}\nfn f(p: ptr<private, i32>) { var a: array<i32, 4>; v(&a[g]); *p = 1; }\nfn t() {\n  f(&g);\n}", aliasMessage, 5, 4 },
    // A user call nested in an argument is checked itself.
    { "fn w(p: ptr<function, i32>, q: ptr<function, i32>) -> i32 { *p = *q; return 0; }\nfn v(x: i32) {}\nfn t() {\n  var a = 1;\n  v(w(&a, &a));\n}", aliasMessage, 5, 10 },
    // Passing the address on is no access of its own: v does nothing with it.
    { "var<private> g: i32;\nfn v(q: ptr<private, i32>) {}\nfn f(p: ptr<private, i32>) { v(&g); *p = 1; }\nfn t() {\n  f(&g);\n}", "", 0, 0 },
};

// The call of each builtin that writes through its first argument, on the pointer `p`.
struct WritingBuiltin {
    const char* name;
    const char* call;
};

const WritingBuiltin writingBuiltins[] = {
    { "atomicStore", "atomicStore(p, 1);" },
    { "atomicExchange", "_ = atomicExchange(p, 1);" },
    { "atomicAdd", "_ = atomicAdd(p, 1);" },
    { "atomicSub", "_ = atomicSub(p, 1);" },
    { "atomicMax", "_ = atomicMax(p, 1);" },
    { "atomicMin", "_ = atomicMin(p, 1);" },
    { "atomicAnd", "_ = atomicAnd(p, 1);" },
    { "atomicOr", "_ = atomicOr(p, 1);" },
    { "atomicXor", "_ = atomicXor(p, 1);" },
    { "atomicCompareExchangeWeak", "_ = atomicCompareExchangeWeak(p, 1, 2);" },
};

} // namespace

// Each row holds its builtin as the only write, so the row fails when that builtin's write is not known:
// through a parameter, aliased with a read through another, and on a module-scope variable the callee
// writes while its caller passes it to be read through a parameter.
TEST(AliasAnalysis, BuiltinsThatWriteTheirFirstArgument)
{
    for (auto& builtin : writingBuiltins) {
        SCOPED_TRACE(builtin.name);
        std::string call = builtin.call;
        std::string header = "var<workgroup> x: atomic<i32>;\n";
        std::string entryPoint = "@compute @workgroup_size(1) fn main() {\n";
        const CheckCase cases[] = {
            { header + "fn f(p: ptr<workgroup, atomic<i32>>, q: ptr<workgroup, atomic<i32>>) { " + call + " _ = atomicLoad(q); }\n" + entryPoint + "  f(&x, &x);\n}", aliasMessage, 4, 8 },
            { header + "fn g() { let p = &x; " + call + " }\nfn f(q: ptr<workgroup, atomic<i32>>) -> i32 { g(); return atomicLoad(q); }\n" + entryPoint + "  _ = f(&x);\n}", aliasMessage, 5, 8 },
        };
        expectCheckCases(cases);
    }
}

TEST(AliasAnalysis, Table)
{
    expectCheckCases(aliasCases);
}

TEST(AliasAnalysis, GlobalAccessesNestedInUserCallArguments)
{
    expectCheckCases(nestedArgumentCases);
}
