// Inputs the whole-compile fuzzer found crashing, or leaving the module changed, one row each: the static
// check passes, prepare and generate give a text at families 4 and 9, the tree comes back exactly once the
// preparation is dropped, and the text holds the pieces that show the mend.
#include "CompilerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace CompilerTest;

namespace {

struct CompileCase {
    const char* source;
    // Pieces of the family-4 text, each expected once.
    std::vector<std::string> pieces;
};

const CompileCase regressions[] = {
    // A compound assignment to a packed vec3 element whose right-hand side calls a function: the old value goes
    // to a let, which reads the target; the unpacking of that read wrapped the target of the assignment too
    // (twice, so the deferred clamp found a call where it registered an index access).
    { "@group(0) @binding(0) var<storage, read_write> vs: array<vec3f, 4>;\n"
      "var<private> n: u32;\n"
      "fn t() -> f32 { n += 1u; return 1.0; }\n"
      "@compute @workgroup_size(1) fn main() { var k = 0u; vs[k] -= vec3f(t()); }",
        { "vec<float, 3> __evalOrder0 = __unpack(global0[__wgslMin(unsigned(local0), (4u - 1u))]);",
            "global0[__wgslMin(unsigned(local0), (4u - 1u))] = (__evalOrder0 - vec<float, 3>(function0(global1)));" } },
    // The same through a pointer parameter, on a packed member and on a column of a packed matrix.
    { "struct P { v: vec3f, m: mat3x3f }\n"
      "@group(0) @binding(0) var<storage, read_write> s: array<P, 3>;\n"
      "var<private> n: u32;\n"
      "fn t() -> f32 { n += 1u; return 1.0; }\n"
      "fn e(p: ptr<storage, array<P, 3>, read_write>, i: u32) { (*p)[i].v -= vec3f(t()); (*p)[i].m[i] *= t(); }\n"
      "@compute @workgroup_size(1) fn main() { e(&s, n); s[n].m += mat3x3f(vec3f(t()), vec3f(), vec3f()); }",
        { "vec<float, 3> __evalOrder0 = __unpack((*parameter0)[__wgslMin(parameter1, (3u - 1u))].field0);",
            "(*parameter0)[__wgslMin(parameter1, (3u - 1u))].field0 = (__evalOrder0 - vec<float, 3>(function0(global1)));",
            "vec<float, 3> __evalOrder1 = __unpack((*parameter0)[__wgslMin(parameter1, (3u - 1u))].field1.columns[__wgslMin(parameter1, (3u - 1u))]);",
            "(*parameter0)[__wgslMin(parameter1, (3u - 1u))].field1.columns[__wgslMin(parameter1, (3u - 1u))] = (__evalOrder1 * function0(global1));",
            "matrix<float, 3, 3> __evalOrder3 = __unpack(global0[__wgslMin(__evalOrder2, (3u - 1u))].field1);",
            "global0[__wgslMin(__evalOrder2, (3u - 1u))].field1 = __pack((__evalOrder3 + " } },
    // And in a for update, which becomes the end of the lowered loop's body.
    { "@group(0) @binding(0) var<storage, read_write> vs: array<vec3f, 4>;\n"
      "var<private> n: u32;\n"
      "fn t() -> f32 { n += 1u; return 1.0; }\n"
      "@compute @workgroup_size(1) fn main() { var k = 0u; for (var j = 0u; j < 3u; vs[k] += vec3f(t())) { j++; k = j; } }",
        { "vec<float, 3> __evalOrder0 = __unpack(global0[__wgslMin(unsigned(local0), (4u - 1u))]);",
            "global0[__wgslMin(unsigned(local0), (4u - 1u))] = (__evalOrder0 + vec<float, 3>(function0(global1)));" } },
    // A read moved into a let for one call while a read inside it waited for a later call: the inner read's
    // let came after the outer one, which named it before its declaration. Nothing changes k, so it is read
    // in the outer let.
    { "@group(0) @binding(0) var<storage, read_write> a: array<i32, 8>;\n"
      "var<private> pa: array<array<u32, 4>, 4>;\n"
      "var<private> n: u32;\n"
      "fn idx() -> u32 { n += 1u; return n; }\n"
      "fn pr(p: ptr<private, array<array<u32, 4>, 4>>, i: u32) -> u32 { (*p)[0][i % 4u] = i; return i; }\n"
      "@compute @workgroup_size(1) fn main(@builtin(local_invocation_index) li: u32) { var k = li; pa[u32(a[k])][pr(&pa, idx())] = 1u; }",
        { "int __evalOrder0 = global0[__wgslMin(unsigned(local0), (8u - 1u))];\n    unsigned __evalOrder1 = function1((&global1), function0(global2));",
            "global1[__wgslMin(unsigned(__evalOrder0), (4u - 1u))][__wgslMin(__evalOrder1, (4u - 1u))] = 1u;" } },
    // The same for a compound assignment's old value, whose index a later call changes: the index is fixed
    // before the old value's let, which reads through it.
    { "@group(0) @binding(0) var<storage, read_write> vs: array<vec3f, 4>;\n"
      "var<private> n: u32;\n"
      "fn t() -> f32 { n += 1u; return 1.0; }\n"
      "fn pp(p: ptr<function, u32>) -> u32 { *p += 1u; return *p; }\n"
      "@compute @workgroup_size(1) fn main() { var k = 0u; vs[k % 4u] += vec3f(t(), f32(pp(&k)), 0.0); }",
        { "unsigned __evalOrder2 = local0;\n    vec<float, 3> __evalOrder0 = __unpack(global0[__wgslMin(__wgslMod(__evalOrder2, 4u), (4u - 1u))]);\n    float __evalOrder1 = function0(global1);",
            "global0[__wgslMin(__wgslMod(__evalOrder2, 4u), (4u - 1u))] = (__evalOrder0 + vec<float, 3>(__evalOrder1, float(function1((&local0))), 0.));" } },
};

// Each let the evaluation order introduces is first named where it is declared: `type __evalOrderN = `.
void expectLetsDeclaredBeforeUse(const std::string& text)
{
    const std::string prefix = "__evalOrder";
    std::vector<std::string> seen;
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
        size_t end = at + prefix.size();
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        std::string name = text.substr(at, end - at);
        if (std::find(seen.begin(), seen.end(), name) != seen.end())
            continue;
        seen.push_back(name);
        bool declared = at >= 2 && text[at - 1] == ' ' && text[at - 2] != ' ' && text[at - 2] != '\n' && text.compare(end, 3, " = ") == 0;
        EXPECT_TRUE(declared) << name << " is used before its declaration";
    }
}

TEST(CompileFuzzRegressions, CompileAndRestore)
{
    for (auto& row : regressions) {
        SCOPED_TRACE(row.source);
        auto checked = checkedModule(row.source, allFeatures(deviceConfiguration()));
        ASSERT_TRUE(checked);
        auto& module = checked->module();
        auto before = dump(module);
        auto compiled = compile(module);
        ASSERT_TRUE(compiled.text) << compiled.error;
        auto conservative = compile(module, CompileOptions { 9, true, nullptr, { } });
        EXPECT_TRUE(conservative.text) << conservative.error;
        EXPECT_EQ(dump(module), before);
        EXPECT_EQ(occurrences(*compiled.text, "__unpack(__unpack("), 0u);
        expectLetsDeclaredBeforeUse(*compiled.text);
        for (auto& piece : row.pieces)
            EXPECT_EQ(occurrences(*compiled.text, piece), 1u) << piece << "\nin\n" << *compiled.text;
    }
}

} // namespace
