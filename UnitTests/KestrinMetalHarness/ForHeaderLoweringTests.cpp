// For statements whose initializer or update a C++ for header cannot hold: a compound assignment whose target
// holds a call, and a swizzle assignment of several components. Their Metal text is a block and a loop that
// takes each target once and runs the update at the end of the body and before each continue, never after a
// break; it compiles at GPU families 8 and 9, as do the plain for loops beside them.

#include "CompilerTestSupport.h"
#include "MetalStandInCompile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace CompilerTest;

// `idx()` is function0; it reads and writes the private `n` (global3). In the entry point `v` is local0, `u`
// local1 and the loop's own variable local2.
std::string shader(const std::string& loop)
{
    return "@group(0) @binding(0) var<storage, read_write> a: array<i32, 4>;\n"
           "@group(0) @binding(1) var<storage, read_write> vs: array<vec3f, 4>;\n"
           "struct S { v: vec3f, f: f32 }\n"
           "@group(0) @binding(2) var<storage, read_write> s: array<S, 4>;\n"
           "var<private> n: u32;\n"
           "fn idx() -> u32 { n++; return n % 4u; }\n"
           "@compute @workgroup_size(1) fn main() {\n  var v = vec4f();\n  var u = 0u;\n  "
        + loop + "\n}\n";
}

struct ForHeaderCase {
    const char* loop;
    // The text of the loop in the entry point, exactly, at GPU family 8.
    const char* metal;
};

const ForHeaderCase forHeaderCases[] = {
    // The update runs once before the continue and once at the end of the body, each time calling idx() once
    // and reading and writing the element it names.
    { "for (var i = 0; i < 2; a[idx()] += 1) { if (i == 1) { continue; } i++; }",
        "    {\n"
        "        int local2 = 0;\n"
        "        while (true) {\n"
        "            if ((!(local2 < 2))) {\n"
        "                break;\n"
        "            }\n"
        "            {\n"
        "                if ((local2 == 1)) {\n"
        "                    {\n"
        "                        unsigned __evalOrder0 = function0(global3);\n"
        "                        global0[__wgslMin(__evalOrder0, (4u - 1u))] = __wgslAddInt(global0[__wgslMin(__evalOrder0, (4u - 1u))], 1);\n"
        "                    }\n"
        "                    continue;\n"
        "                }\n"
        "                local2 += 1u;\n"
        "            }\n"
        "            {\n"
        "                unsigned __evalOrder0 = function0(global3);\n"
        "                global0[__wgslMin(__evalOrder0, (4u - 1u))] = __wgslAddInt(global0[__wgslMin(__evalOrder0, (4u - 1u))], 1);\n"
        "            }\n"
        "        }\n"
        "    }\n" },
    // The initializer runs once, before the loop; a break leaves without an update.
    { "for (a[idx()] += 1; u < 2u; u++) { if (u == 1u) { break; } }",
        "    {\n"
        "        unsigned __evalOrder0 = function0(global3);\n"
        "        global0[__wgslMin(__evalOrder0, (4u - 1u))] = __wgslAddInt(global0[__wgslMin(__evalOrder0, (4u - 1u))], 1);\n"
        "        while (true) {\n"
        "            if ((!(local1 < 2u))) {\n"
        "                break;\n"
        "            }\n"
        "            {\n"
        "                if ((local1 == 1u)) {\n"
        "                    break;\n"
        "                }\n"
        "            }\n"
        "            {\n"
        "                local1++;\n"
        "            }\n"
        "        }\n"
        "    }\n" },
    { "for (var i = 0; i < 2; a[idx()] -= 1) { i++; }",
        "            {\n"
        "                unsigned __evalOrder0 = function0(global3);\n"
        "                global0[__wgslMin(__evalOrder0, (4u - 1u))] = __wgslSubInt(global0[__wgslMin(__evalOrder0, (4u - 1u))], 1);\n"
        "            }\n" },
    { "for (var i = 0; i < 2; a[idx()] *= 2) { i++; }",
        "            {\n"
        "                unsigned __evalOrder0 = function0(global3);\n"
        "                global0[__wgslMin(__evalOrder0, (4u - 1u))] = __wgslMulInt(global0[__wgslMin(__evalOrder0, (4u - 1u))], 2);\n"
        "            }\n" },
    { "for (a[idx()] <<= 1u; u < 2u; u++) { }",
        "    {\n"
        "        unsigned __evalOrder0 = function0(global3);\n"
        "        global0[__wgslMin(__evalOrder0, (4u - 1u))] = as_type<int>((as_type<unsigned>(global0[__wgslMin(__evalOrder0, (4u - 1u))]) << 1u));\n"
        "        while (true) {\n" },
    { "for (var i = 0; i < 2; a[idx()] |= 2) { i++; }",
        "            {\n"
        "                unsigned __evalOrder0 = function0(global3);\n"
        "                global0[__wgslMin(__evalOrder0, (4u - 1u))] = (global0[__wgslMin(__evalOrder0, (4u - 1u))] | 2);\n"
        "            }\n" },
    // A packed vec3 element: the call is made once, and the element read and written through the same clamp.
    { "for (var i = 0; i < 2; vs[idx()] *= 2.0) { i++; }",
        "            {\n"
        "                unsigned __evalOrder0 = function0(global3);\n"
        "                global1[__wgslMin(__evalOrder0, (4u - 1u))] = (__unpack(global1[__wgslMin(__evalOrder0, (4u - 1u))]) * 2.);\n"
        "            }\n" },
    // Swizzles of several components: the writer's block is a statement of the continuing block, and of the
    // continue inside a switch.
    { "for (var i = 0; i < 2; v.xy += vec2f(1.0)) { i++; }",
        "            {\n"
        "                { auto __wgslSwizzleTarget = &(local0); vec<float, 2> __wgslSwizzleLhs = vec<float, 2>((*__wgslSwizzleTarget).x, (*__wgslSwizzleTarget).y); vec<float, 2> __wgslSwizzleRhs = vec<float, 2>(1., 1.); vec<float, 2> __wgslSwizzleRes = (__wgslSwizzleLhs + __wgslSwizzleRhs); (*__wgslSwizzleTarget).x = __wgslSwizzleRes[0]; (*__wgslSwizzleTarget).y = __wgslSwizzleRes[1]; };\n"
        "            }\n"
        "        }\n"
        "    }\n" },
    { "for (var i = 0; i < 2; v.zx = vec2f(f32(i))) { i++; switch i { case 1 { continue; } default { } } }",
        "    {\n"
        "        int local2 = 0;\n"
        "        while (true) {\n"
        "            if ((!(local2 < 2))) {\n"
        "                break;\n"
        "            }\n"
        "            {\n"
        "                local2 += 1u;\n"
        "                switch (local2) {\n"
        "                case 1: {\n"
        "                    {\n"
        "                        { auto __wgslSwizzleTarget = &(local0); vec<float, 2> __wgslSwizzleRhs = vec<float, 2>(float(local2)); (*__wgslSwizzleTarget).z = __wgslSwizzleRhs[0]; (*__wgslSwizzleTarget).x = __wgslSwizzleRhs[1]; };\n"
        "                    }\n"
        "                    continue;\n"
        "                }\n"
        "                    break;\n"
        "                default: {\n"
        "                }\n"
        "                    break;\n"
        "                }\n"
        "            }\n"
        "            {\n"
        "                { auto __wgslSwizzleTarget = &(local0); vec<float, 2> __wgslSwizzleRhs = vec<float, 2>(float(local2)); (*__wgslSwizzleTarget).z = __wgslSwizzleRhs[0]; (*__wgslSwizzleTarget).x = __wgslSwizzleRhs[1]; };\n"
        "            }\n"
        "        }\n"
        "    }\n" },
    { "for (v.yw = vec2f(1.0); v.x < 2.0; ) { break; }",
        "    {\n"
        "        { auto __wgslSwizzleTarget = &(local0); vec<float, 2> __wgslSwizzleRhs = vec<float, 2>(1., 1.); (*__wgslSwizzleTarget).y = __wgslSwizzleRhs[0]; (*__wgslSwizzleTarget).w = __wgslSwizzleRhs[1]; };\n"
        "        while (true) {\n"
        "            if ((!(local0.x < 2.))) {\n"
        "                break;\n"
        "            }\n"
        "            {\n"
        "                break;\n"
        "            }\n"
        "        }\n"
        "    }\n" },
    { "for (v.xy *= 2.0; v.x < 2.0; ) { break; }",
        "    {\n"
        "        { auto __wgslSwizzleTarget = &(local0); vec<float, 2> __wgslSwizzleLhs = vec<float, 2>((*__wgslSwizzleTarget).x, (*__wgslSwizzleTarget).y); float __wgslSwizzleRhs = 2.; vec<float, 2> __wgslSwizzleRes = (__wgslSwizzleLhs * __wgslSwizzleRhs); (*__wgslSwizzleTarget).x = __wgslSwizzleRes[0]; (*__wgslSwizzleTarget).y = __wgslSwizzleRes[1]; };\n"
        "        while (true) {\n" },
    // A member of a packed structure.
    { "for (var i = 0u; i < 2u; s[i].v.xy += vec2f(2.0)) { i++; }",
        "            {\n"
        "                { auto __wgslSwizzleTarget = &(global2[__wgslMin(unsigned(local2), (4u - 1u))].field0); vec<float, 2> __wgslSwizzleLhs = vec<float, 2>((*__wgslSwizzleTarget).x, (*__wgslSwizzleTarget).y); vec<float, 2> __wgslSwizzleRhs = vec<float, 2>(2., 2.); vec<float, 2> __wgslSwizzleRes = (__wgslSwizzleLhs + __wgslSwizzleRhs); (*__wgslSwizzleTarget).x = __wgslSwizzleRes[0]; (*__wgslSwizzleTarget).y = __wgslSwizzleRes[1]; };\n"
        "            }\n" },
    // Without a test there is no `if`; a loop nested in the body keeps its own update.
    { "for (v.xy = vec2f(0.0);; a[idx()] += 1) { for (var j = 0; j < 2; v.xy += vec2f(1.0)) { if (j == 0) { continue; } j++; } break; }",
        "    {\n"
        "        { auto __wgslSwizzleTarget = &(local0); vec<float, 2> __wgslSwizzleRhs = vec<float, 2>(0., 0.); (*__wgslSwizzleTarget).x = __wgslSwizzleRhs[0]; (*__wgslSwizzleTarget).y = __wgslSwizzleRhs[1]; };\n"
        "        while (true) {\n"
        "            {\n"
        "                {\n"
        "                    int local2 = 0;\n"
        "                    while (true) {\n"
        "                        if ((!(local2 < 2))) {\n"
        "                            break;\n"
        "                        }\n"
        "                        {\n"
        "                            if ((local2 == 0)) {\n"
        "                                {\n"
        "                                    { auto __wgslSwizzleTarget = &(local0); vec<float, 2> __wgslSwizzleLhs = vec<float, 2>((*__wgslSwizzleTarget).x, (*__wgslSwizzleTarget).y); vec<float, 2> __wgslSwizzleRhs = vec<float, 2>(1., 1.); vec<float, 2> __wgslSwizzleRes = (__wgslSwizzleLhs + __wgslSwizzleRhs); (*__wgslSwizzleTarget).x = __wgslSwizzleRes[0]; (*__wgslSwizzleTarget).y = __wgslSwizzleRes[1]; };\n"
        "                                }\n"
        "                                continue;\n"
        "                            }\n"
        "                            local2 += 1u;\n"
        "                        }\n" },
    // Plain headers keep the C++ for, calls in a plain assignment's target included: it names the target once.
    { "for (var i = 0; i < 2; i += 1) { }", "    for (int local2 = 0; (local2 < 2); local2 = __wgslAddInt(local2, 1)){\n    }\n" },
    { "for (var i = 0; i < 2; v.x += 1.0) { i++; }", "    for (int local2 = 0; (local2 < 2); local0.x = (local0.x + 1.)){\n" },
    { "for (a[idx()] = 1; u < 2u; a[idx()]++) { u++; }",
        "    for (global0[__wgslMin(function0(global3), (4u - 1u))] = 1; (local1 < 2u); global0[__wgslMin(function0(global3), (4u - 1u))] += 1u){\n" },
};

TEST(ForHeaderLowering, MetalTextTakesEachPartOnce)
{
    for (auto& row : forHeaderCases) {
        auto source = shader(row.loop);
        SCOPED_TRACE(source);
        auto compiled = compile(source, 8);
        ASSERT_TRUE(compiled.text) << compiled.error;
        auto entryPoint = compiled.text->substr(compiled.text->find("[[kernel]]"));
        EXPECT_EQ(occurrences(entryPoint, row.metal), 1u) << entryPoint;
        // A lowered loop leaves no C++ for, so no header can hold a block.
        bool plain = std::string(row.metal).find("    for (") != std::string::npos;
        EXPECT_EQ(occurrences(entryPoint, "for ("), plain ? 1u : 0u) << entryPoint;
    }
}

// All the loops in one entry point, each in a block of its own: two runs of the compiler, not two a row.
TEST(ForHeaderLowering, CompilesAtFamilies8And9)
{
    std::string loops;
    for (auto& row : forHeaderCases)
        loops += std::string("{ ") + row.loop + " }\n  ";
    CompilerTest::expectCompilesOnStandIn(shader(loops));
}

} // namespace
