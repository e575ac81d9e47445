// Statements: a WGSL function body and the Metal text it must give.

#include "ProbeSupport.h"

namespace {

using namespace CompilerTest;
using namespace MetalCodeTestSupport;

// The row with a workgroup variable has to name this stage, since WGSL lets only compute entry
// points reach workgroup memory.
constexpr auto Compute = Stage::Compute;
// The stage stands before the module-scope declarations in a probe, so the call statement row must
// spell it out to supply its helper function.
constexpr auto Fragment = Stage::Fragment;

// A row holds a title, a probe (parameters, result type, body, then stage and module-scope
// declarations), the expected Metal text and, where needed, a device family and a switch-clause
// flag. Many texts are fragments of the function. Swizzle stores take the target's address once
// and copy the right side first, so components written early cannot change those read later. For
// v.zyx[i] = 11 the index goes through the table { 2, 1, 0 } after clamping to 2: i = 0 writes
// component 2, and i = 7 is clamped to 2 and writes component 0.
const TextCase statementCases[] = {
    { "declarations end with semicolons, blocks do not", { "x: f32", "f32", "var a = x;\nif (a > 1.0) {\na = 2.0;\n} else if (a < 0.0) {\na = 0.0;\n} else {\na = 1.0;\n}\nreturn a;" },
        "{\n    float local0 = parameter0;\n    if ((local0 > 1.)) {\n        local0 = 2.;\n    } else if ((local0 < 0.)) {\n        local0 = 0.;\n    } else {\n        local0 = 1.;\n    }\n    return local0;\n}\n" },
    { "value-initialised var", { "", "", "var a: vec2<u32>;\n_ = a;" }, "    vec<unsigned, 2> local0 { };\n" },
    // Threadgroup memory takes no initializer in Metal: the preparation's zeroing loop initialises it.
    { "workgroup variable", { "", "", "_ = w;", Compute, "var<workgroup> w: u32;" }, "    threadgroup unsigned global0;\n" },
    { "i32 increment wraps", { "", "", "var i = 1;\ni++;\ni--;" }, "    local0 += 1u;\n    local0 -= 1u;\n" },
    { "u32 increment", { "", "", "var i = 1u;\ni++;\ni--;" }, "    local0++;\n    local0--;\n" },
    { "swizzle assignment", { "w: vec2<f32>", "", "var v = vec3<f32>();\nv.zx = w;" },
        "    { auto __wgslSwizzleTarget = &(local0); vec<float, 2> __wgslSwizzleRhs = parameter0; (*__wgslSwizzleTarget).z = __wgslSwizzleRhs[0]; (*__wgslSwizzleTarget).x = __wgslSwizzleRhs[1]; };\n" },
    { "swizzle assignment through a pointer", { "p: ptr<function, vec3<f32>>, w: vec2<f32>", "", "(*p).zx = w;" },
        "{ auto __wgslSwizzleTarget = &((*parameter0)); vec<float, 2> __wgslSwizzleRhs = parameter1;" },
    { "single component assignment", { "", "", "var v = vec3<f32>();\nv.x = 1.0;" }, "    local0.x = 1.;\n" },
    { "swizzled index assignment", { "i: u32", "", "var v = vec3<i32>();\nv.zyx[i] = 11;" }, "    local0[array<unsigned, 3>{ 2u, 1u, 0u }[__wgslMin(parameter0, (3u - 1u))]] = 11;\n" },
    { "compound swizzle assignment", { "w: vec2<i32>", "", "var v = vec3<i32>();\nv.xy += w;" },
        "    { auto __wgslSwizzleTarget = &(local0); vec<int, 2> __wgslSwizzleLhs = vec<int, 2>((*__wgslSwizzleTarget).x, (*__wgslSwizzleTarget).y); vec<int, 2> __wgslSwizzleRhs = parameter0; vec<int, 2> __wgslSwizzleRes = __wgslAddInt(__wgslSwizzleLhs, __wgslSwizzleRhs); (*__wgslSwizzleTarget).x = __wgslSwizzleRes[0]; (*__wgslSwizzleTarget).y = __wgslSwizzleRes[1]; };\n" },
    { "compound swizzle division", { "w: vec2<u32>", "", "var v = vec4<u32>();\nv.wz /= w;" }, "vec<unsigned, 2> __wgslSwizzleRes = __wgslDiv(__wgslSwizzleLhs, __wgslSwizzleRhs);" },
    { "compound swizzle float remainder", { "w: vec2<f32>", "", "var v = vec4<f32>();\nv.wz %= w;" }, "vec<float, 2> __wgslSwizzleRes = fmod(__wgslSwizzleLhs, __wgslSwizzleRhs);" },
    { "compound swizzle plain operator", { "w: vec2<f32>", "", "var v = vec4<f32>();\nv.yx *= w;" }, "vec<float, 2> __wgslSwizzleRes = (__wgslSwizzleLhs * __wgslSwizzleRhs);" },
    { "compound assignment of one component", { "", "", "var v = vec3<i32>();\nv.x += 1;" }, "    local0.x = __wgslAddInt(local0.x, 1);\n" },
    { "compound assignment of a swizzled component", { "", "", "var v = vec3<i32>();\nv.zy.x += 1;" },
        "{ auto __wgslSwizzleTarget = &(local0); int __wgslSwizzleLhs = (*__wgslSwizzleTarget).z; int __wgslSwizzleRhs = 1; int __wgslSwizzleRes = __wgslAddInt(__wgslSwizzleLhs, __wgslSwizzleRhs); (*__wgslSwizzleTarget).z = __wgslSwizzleRes; };" },
    { "compound assignment", { "y: f32", "", "var x = 1.0;\nx += y;\nx %= y;" }, "    local0 = (local0 + parameter0);\n    local0 = fmod(local0, parameter0);\n" },
    { "i32 compound assignment", { "y: i32", "", "var x = 1;\nx -= y;\nx /= y;" }, "    local0 = __wgslSubInt(local0, parameter0);\n    local0 = __wgslDiv(local0, parameter0);\n" },
    { "call statement", { "", "", "helper();", Fragment, "fn helper() { }" }, "    function0();\n" },
    { "discard", { "", "", "discard;" }, "    __asm volatile(\"\"); discard_fragment();\n" },
    { "phony assignment", { "x: f32", "", "_ = x;" }, "    (void)(parameter0);\n" },
    { "const assert leaves a blank line", { "", "", "const_assert 1 < 2;\n_ = 1;" }, "{\n    \n    (void)(1);\n" },
    { "return without value", { "", "", "return;" }, "    return;\n" },
    { "break and continue", { "", "", "for (var i = 0; i < 4; i++) {\nif (i == 1) { continue; }\nbreak;\n}" }, "            continue;\n        }\n        break;\n" },
    { "for without guard below family 9", { "", "", "for (var i = 0u; i < 4u; i++) { }" }, "    for (unsigned local0 = 0u; (local0 < 4u); local0++){\n    }\n" },
    { "for with guard on family 9", { "", "", "for (var i = 0u; i < 4u; i++) { }" },
        "    { volatile uint32_t __wgslEnsureForwardProgress = 0; if (!__wgslEnsureForwardProgress) for (unsigned local0 = 0u; (local0 < 4u); local0++) { if (++__wgslEnsureForwardProgress == 4294967295u) break; {\n    }}}\n", 9 },
    { "for without parts", { "", "", "for (;;) { break; }" }, "    for (;;){\n        break;\n    }\n" },
    { "while with guard on family 9", { "x: u32", "", "var i = x;\nwhile (i < 4u) { i++; }" },
        "    { volatile uint32_t __wgslEnsureForwardProgress = 0; if (!__wgslEnsureForwardProgress) while ((local0 < 4u)) { if (++__wgslEnsureForwardProgress == 4294967295u) break; {\n        local0++;\n    }}}\n", 9 },
    { "while without guard below family 9", { "x: u32", "", "var i = x;\nwhile (i < 4u) { i++; }" }, "    while ((local0 < 4u)){\n        local0++;\n    }\n", 8 },
    { "loop with guard on family 9", { "", "", "loop { break; }" },
        "    { volatile uint32_t __wgslEnsureForwardProgress = 0; if (!__wgslEnsureForwardProgress) while (true) { if (++__wgslEnsureForwardProgress == 4294967295u) break; \n        break;\n    }    }\n", 9 },
    { "loop without guard below family 9", { "", "", "loop { break; }" }, "    while (true) {\n        break;\n    }\n" },
    { "loop continuing with break-if", { "", "", "var i = 0u;\nloop {\ni++;\ncontinuing {\ni += 2u;\nbreak if i > 9u;\n}\n}" },
        "    while (true) {\n        local0++;\n        {\n            local0 = (local0 + 2u);\n            if ((local0 > 9u))\n                break;\n        }\n    }\n" },
    { "continue runs the continuing block", { "", "", "var i = 0u;\nloop {\nif (i > 2u) { continue; }\nbreak;\ncontinuing { i++; }\n}" },
        "        if ((local0 > 2u)) {\n            {\n                local0++;\n            }\n            continue;\n        }\n" },
    { "continue in a switch is deferred", { "x: i32", "", "var s = 0;\nloop {\nswitch x { case 1 { continue; } default {} }\ns = 1;\ncontinuing { s = 2; break if s == 2; }\n}" },
        "    while (true) {\nbool __continuing = false;\n            switch (parameter0) {\n        case 1: {\n            __continuing = true;\n            break;\n        }\n            break;\n        default: {\n        }\n            break;\n        }\n        if (__continuing) {{\n                local0 = 2;\n                if ((local0 == 2))\n                    break;\n            }\n            continue;\n        }\n        local0 = 1;\n" },
    { "continue through nested switches", { "x: i32", "", "loop {\nswitch x { default { switch x { case 2 { continue; } default {} } } }\ncontinuing { break if true; }\n}" },
        "            }\n            if (__continuing) {\n                break;\n            }\n        }\n            break;\n        }\n        if (__continuing) {{\n" },
    { "switch with shared selectors", { "x: u32", "", "switch x { case 1u, 2u { } case 3u, default { } }" },
        "    switch (parameter0) {\n    case 1u:\n    case 2u: {\n    }\n        break;\n    case 3u:\n    default: {\n    }\n        break;\n    }\n" },
    { "conservative switch clauses", { "x: u32", "", "switch x { case 1u { } default { } }" },
        "    switch (parameter0) {\n    case 1u:\n{ volatile uint32_t __wgslEnsureSwitchClauseScope = 0; if (!__wgslEnsureSwitchClauseScope)\n{\n    }\n        \n}\nbreak;\n    default:\n{ volatile uint32_t __wgslEnsureSwitchClauseScope = 0; if (!__wgslEnsureSwitchClauseScope)\n{\n    }\n        \n}\nbreak;\n    }\n", 4, true },
};

// The rows with a continuing block show why continue is not copied through directly. Its
// statements are written out before the Metal continue, and a break-if among them becomes a break.
// Inside a switch that break would leave the switch and not the loop, so the writer sets
// __continuing, breaks out of the switch, and runs the continuing statements after it. With nested
// switches the flag is tested again after the inner one, to break out of the outer one too.
TEST(MetalStatementForms, Table)
{
    // Expected texts carry the writer's indentation and line ends, so a change to either shows up
    // here as well as a change of statement form.
    for (auto& textCase : statementCases)
        runCase(textCase);
}

// A returned structure with a depth or sample mask member is copied to a named local, patched
// there and then returned, all in one block so that it still stands where a single statement did.
// Depth is clamped between the dynamic offsets 0 and 1, whose bits are reinterpreted as floats;
// the mask is ANDed with offset 2. A structure with neither member is returned directly.
TEST(MetalStatementForms, FragmentReturnFixUps)
{
    struct ReturnCase {
        // Spliced into the source as the body of Out, and searched further down to work out
        // whether a fix-up is due.
        const char* members;
        const char* expected;
    };
    // Field numbers follow the declaration order, the fix-ups do not: in the third row the mask is
    // field1 and the depth field2, yet the depth is clamped first.
    const ReturnCase cases[] = {
        { "@location(0) c: vec4<f32>, @builtin(frag_depth) d: f32",
            "    { __type0_FragmentOutput __wgslFragmentReturnResult =  local0;\n__wgslFragmentReturnResult.field1 = clamp(__wgslFragmentReturnResult.field1, as_type<float>(__DynamicOffsets[0]), as_type<float>(__DynamicOffsets[1]));\nreturn __wgslFragmentReturnResult; };\n" },
        { "@location(0) c: vec4<f32>, @builtin(sample_mask) m: u32",
            "    { __type0_FragmentOutput __wgslFragmentReturnResult =  local0;\n__wgslFragmentReturnResult.field1 = (__wgslFragmentReturnResult.field1 & __DynamicOffsets[2]);\nreturn __wgslFragmentReturnResult; };\n" },
        { "@location(0) c: vec4<f32>, @builtin(sample_mask) m: u32, @builtin(frag_depth) d: f32",
            "    { __type0_FragmentOutput __wgslFragmentReturnResult =  local0;\n__wgslFragmentReturnResult.field2 = clamp(__wgslFragmentReturnResult.field2, as_type<float>(__DynamicOffsets[0]), as_type<float>(__DynamicOffsets[1]));\n;\n__wgslFragmentReturnResult.field1 = (__wgslFragmentReturnResult.field1 & __DynamicOffsets[2]);\nreturn __wgslFragmentReturnResult; };\n" },
        { "@location(0) c: vec4<f32>", "    return local0;\n" },
    };
    for (auto& returnCase : cases) {
        SCOPED_TRACE(returnCase.members);
        auto compiled = compile(std::string("struct Out { ") + returnCase.members + " }\n@fragment fn main() -> Out {\n  var o: Out;\n  return o;\n}\n");
        // The text is dereferenced below, so a failed compile has to end the test here; the
        // remaining rows are then not run.
        ASSERT_TRUE(compiled.text) << compiled.error;
        EXPECT_NE(compiled.text->find(returnCase.expected), std::string::npos) << *compiled.text;
        std::string members = returnCase.members;
        // Derived from the members, so a new row needs no flag of its own. A further built-in that
        // gets a fix-up would have to be added to this test.
        bool fixedUp = members.find("frag_depth") != std::string::npos || members.find("sample_mask") != std::string::npos;
        // One return statement in the source: one final return of the fixed-up result, or none.
        EXPECT_EQ(occurrences(*compiled.text, "return __wgslFragmentReturnResult"), fixedUp ? 1u : 0u) << *compiled.text;
    }
}

// Loops every WGSL loop form writes carry the counting guard on family 9; the lowering's zero-initialisation loops
// carry none.
TEST(MetalStatementForms, GuardsOnlyOnUserLoops)
{
    // Three loops are written by the user: for, loop and while. The workgroup array is there to
    // make the preparation add a zeroing loop, which would raise the counts below to four if it
    // were guarded.
    auto source = "var<workgroup> w: array<u32, 64>;\n"
                  "@compute @workgroup_size(1) fn main() {\n"
                  "  for (var i = 0u; i < 4u; i++) { w[i] = i; }\n"
                  "  loop { break; }\n"
                  "  var j = 0u;\n"
                  "  while (j < 2u) { j++; }\n"
                  "}\n";
    auto family9 = compile(source, 9);
    ASSERT_TRUE(family9.text) << family9.error;
    // The counter ends a loop at 4294967295, the largest uint32_t value, before it could wrap to
    // 0. It is volatile, so its accesses count as observable behaviour and the loop cannot be
    // treated as one without effects.
    EXPECT_EQ(occurrences(*family9.text, "if (++__wgslEnsureForwardProgress == 4294967295u) break;"), 3u) << *family9.text;
    // The opening part is counted apart from the test inside the loop, so a counter shared between
    // loops would fail here.
    EXPECT_EQ(occurrences(*family9.text, "volatile uint32_t __wgslEnsureForwardProgress = 0; if (!__wgslEnsureForwardProgress)"), 3u);
    for (uint32_t family : { 4u, 8u }) {
        auto below = compile(source, family);
        ASSERT_TRUE(below.text) << below.error;
        // Searching for the bare name covers the declaration and the test together.
        EXPECT_EQ(occurrences(*below.text, "__wgslEnsureForwardProgress"), 0u) << *below.text;
    }
}

// A continue inside a for or while nested in a loop with a continuing block continues the inner loop: the outer
// loop's continuing statements must not run there.
TEST(MetalStatementForms, ContinueInNestedForOrWhileLeavesTheOuterContinuingAlone)
{
    // Both inner loops end their continue in the same nesting depth, so one expected text serves
    // the two.
    for (const char* inner : { "for (var i = 0; i < 3; i++) { if (i == 1) { continue; } }", "var k = 0;\nwhile (k < 3) { k++; if (k == 1) { continue; } }" }) {
        SCOPED_TRACE(inner);
        Probe probe { "", "", "" };
        // The step of 7 occurs nowhere else in the source, so counting it finds the copies of the
        // outer continuing statement.
        std::string body = std::string("var n = 0u;\nloop {\n") + inner + "\nif (n > 3u) { break; }\ncontinuing { n += 7u; }\n}";
        // The probe keeps a plain character pointer, so body must stay alive and unchanged until
        // probeSource has read it.
        probe.body = body.c_str();
        auto compiled = compile(probeSource(probe));
        ASSERT_TRUE(compiled.text) << compiled.error;
        auto& text = *compiled.text;
        // The continuing statement stands once: at the end of the loop body, not before the inner continue.
        EXPECT_EQ(occurrences(text, "= (local0 + 7u);"), 1u) << text;
        // The continue follows its opening brace directly, which shows that no statement was put
        // in front of it.
        EXPECT_NE(text.find("{\n                continue;\n            }"), std::string::npos) << text;
    }
}

// A loop inside a continuing block, or a continue of a loop nested in another loop, uses its own block.
TEST(MetalStatementForms, InnerLoopUsesItsOwnContinuing)
{
    // The inner continuing block adds 5 and the outer adds 9, so the text tells which block was
    // written where.
    Probe probe { "", "",
        "var n = 0u;\nloop {\nloop {\nif (n == 1u) { continue; }\nbreak;\ncontinuing { n += 5u; }\n}\nif (n == 2u) { continue; }\nbreak;\ncontinuing { n += 9u; }\n}" };
    auto compiled = compile(probeSource(probe));
    ASSERT_TRUE(compiled.text) << compiled.error;
    auto& text = *compiled.text;
    // Two copies: one before the inner continue and one at the end of the inner loop's body. The
    // same holds for the outer block below.
    EXPECT_EQ(occurrences(text, "(local0 + 5u)"), 2u) << text;
    EXPECT_EQ(occurrences(text, "(local0 + 9u)"), 2u) << text;
    // Compares the first copies: the inner loop is written in full before the outer continue, so
    // its step has to come first.
    EXPECT_LT(text.find("(local0 + 5u)"), text.find("(local0 + 9u)"));
}

} // namespace
