// The Metal text keeps WGSL's evaluation order where C++ leaves it open: a pointer let fixes its element,
// each side effect happens once, and the calls of one statement run left to right, target first. Every
// shader also compiles on the stand-in at GPU families 8 and 9.

#include "CompilerTestSupport.h"
#include "MetalStandInCompile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using CompilerTest::compile;

// f, g and t record that they ran; setk changes k; h only computes.
const char* prelude = "@group(0) @binding(0) var<storage, read_write> o: array<i32, 8>;\n"
                      "var<private> k: u32;\n"
                      "fn f() -> i32 { o[7] = 1; return 1; }\n"
                      "fn g() -> i32 { o[6] = 2; return 2; }\n"
                      "fn t() -> u32 { o[5] += 1; return 0u; }\n"
                      "fn h(x: i32, y: i32) -> i32 { return x - y; }\n"
                      "fn setk() -> i32 { k = 2u; return 3; }\n";

// The kernel's body, from its opening brace, once the text has compiled on the stand-in.
std::string compiledBody(const std::string& source)
{
    CompilerTest::expectCompilesOnStandIn(source);
    auto compiled = compile(source);
    EXPECT_TRUE(compiled.text) << compiled.error;
    std::string body = compiled.text ? *compiled.text : std::string();
    auto kernel = body.find("[[kernel]]");
    return kernel == std::string::npos ? body : body.substr(body.find('{', kernel));
}

size_t occurrences(const std::string& text, const std::string& piece)
{
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

// The line of `text` that holds `piece`.
std::string lineWith(const std::string& text, const std::string& piece)
{
    auto at = text.find(piece);
    if (at == std::string::npos)
        return { };
    auto start = text.rfind('\n', at) + 1;
    return text.substr(start, text.find('\n', at) - start);
}

// After `k = 2u`, the store goes through the element fixed at the let, whatever reads k in its index. All
// the forms sit in one shader: one compile per family.
TEST(EvaluationOrderMetal, PointerLetFixesItsElement)
{
    const char* indices[] = { "k + 1u", "u32(k)", "min(k, 3u)", "select(k, 0u, false)", "~k & 3u", "(k * 2u) % 4u" };
    std::string lets;
    std::string stores;
    for (size_t i = 0; i < std::size(indices); ++i) {
        auto n = std::to_string(i);
        lets += "  var a" + n + ": array<i32, 4>;\n  let p" + n + " = &a" + n + "[" + indices[i] + "];\n";
        stores += "  *p" + n + " = 7" + n + ";\n  o[" + n + "] = a" + n + "[1];\n";
    }
    auto body = compiledBody("@group(0) @binding(0) var<storage, read_write> o: array<i32, 8>;\n"
                             "@compute @workgroup_size(1) fn main() {\n  var k = 0u;\n"
        + lets + "  k = 2u;\n" + stores + "}\n");
    auto change = body.find(" = 2u;");
    ASSERT_NE(change, std::string::npos) << body;
    for (size_t i = 0; i < std::size(indices); ++i) {
        SCOPED_TRACE(indices[i]);
        auto name = "__evalOrder" + std::to_string(i);
        auto let = body.find(name + " = ");
        ASSERT_NE(let, std::string::npos) << body;
        EXPECT_LT(let, change) << body;
        auto store = lineWith(body, "= 7" + std::to_string(i) + ";");
        EXPECT_NE(store.find("[__wgslMin(" + name + ","), std::string::npos) << body;
    }
}

TEST(EvaluationOrderMetal, PointerLetFixesEveryIndexThatReads)
{
    // The second index of a matrix-like array, a pointer parameter's target, and a let in a for header.
    auto body = compiledBody("@group(0) @binding(0) var<storage, read_write> o: array<i32, 4>;\n"
                             "fn put(pk: ptr<function, u32>) { var a: array<i32, 4>; let p = &a[*pk + 1u]; *pk = 2u; *p = 7; o[0] = a[1]; }\n"
                             "@compute @workgroup_size(1) fn main() {\n  var m: array<array<i32, 4>, 4>;\n  var k = 0u;\n"
                             "  let p = &m[k][k + 1u];\n  k = 2u;\n  *p = 7;\n  put(&k);\n"
                             "  var a: array<i32, 4>;\n  for (let q = &a[k + 1u]; k < 3u; k++) { *q += 1; }\n  o[1] = m[0][1] + a[3];\n}\n");
    auto store = lineWith(body, "= 7;");
    // put's own let takes the first number.
    EXPECT_NE(store.find("[__wgslMin(__evalOrder1,"), std::string::npos) << body;
    EXPECT_NE(store.find("[__wgslMin(__evalOrder2,"), std::string::npos) << body;
    EXPECT_LT(body.find("__evalOrder3 = "), body.find("for (")) << body;
    auto loop = body.substr(body.find("for ("));
    EXPECT_NE(lineWith(loop, "__wgslAddInt").find("[__wgslMin(__evalOrder3,"), std::string::npos) << body;
}

struct OrderCase {
    const char* statement;
    // The calls in the order WGSL makes them; each must appear once in the text, in this order.
    std::vector<std::string> calls;
};

// function0 is f, function1 g, function2 t, function4 setk.
const OrderCase orderCases[] = {
    { "a[b[t()]] += 1;", { "function2(" } },
    { "o[0] = h(f(), g());", { "function0(", "function1(" } },
    { "o[0] = f() - g() + x;", { "function0(", "function1(" } },
    { "if (f() < g()) { o[1] = 1; }", { "function0(", "function1(" } },
    { "let v = vec2i(f(), g()); o[1] = v.x;", { "function0(", "function1(" } },
    { "m[f()][g()]++;", { "function0(", "function1(" } },
    { "o[1] = f() + h(g(), x);", { "function0(", "function1(" } },
};

TEST(EvaluationOrderMetal, EachCallOnceAndInOrder)
{
    for (auto& testCase : orderCases) {
        SCOPED_TRACE(testCase.statement);
        auto body = compiledBody(std::string(prelude)
            + "@compute @workgroup_size(1) fn main() {\n  var a: array<i32, 4>;\n  var b: array<u32, 4>;\n  var m: array<array<i32, 4>, 4>;\n  var x = 1;\n  "
            + testCase.statement + "\n}\n");
        size_t previous = 0;
        for (auto& call : testCase.calls) {
            EXPECT_EQ(occurrences(body, call), 1u) << call << "\n" << body;
            auto at = body.find(call);
            EXPECT_GT(at, previous) << call << "\n" << body;
            previous = at;
        }
        // At most one call with a side effect is left in any one statement.
        for (size_t start = 0; start < body.size();) {
            auto end = body.find(';', start);
            if (end == std::string::npos)
                break;
            auto statement = body.substr(start, end - start);
            EXPECT_LE(occurrences(statement, "(global0)"), 1u) << statement << "\n" << body;
            start = end + 1;
        }
    }
}

// `a[k] = setk()`: the target's index reads k before setk changes it.
TEST(EvaluationOrderMetal, TargetBeforeTheValue)
{
    auto body = compiledBody(std::string(prelude) + "@compute @workgroup_size(1) fn main() {\n  o[k] = setk();\n}\n");
    auto let = body.find("__evalOrder0 = global1;");
    ASSERT_NE(let, std::string::npos) << body;
    auto store = lineWith(body, "= function4(");
    EXPECT_NE(store.find("__wgslMin(__evalOrder0,"), std::string::npos) << body;
    EXPECT_LT(let, body.find("= function4("));
}

// A function that changes nothing but reads module-scope memory is a read of it: a call that changes that
// memory runs after it when WGSL calls it later, and before it when earlier.
TEST(EvaluationOrderMetal, ReadingFunctionKeepsItsPlaceAmongCalls)
{
    struct ReadCase {
        const char* statement;
        // The call that must run first, in a let of its own, and the one after it.
        const char* first;
        const char* second;
    };
    // function4 is setk, function5 getk.
    const ReadCase cases[] = {
        { "o[0] = i32(getk()) + setk();", "function5(", "function4(" },
        { "o[0] = setk() + i32(getk());", "function4(", "function5(" },
        { "o[0] = h(i32(getk()), setk());", "function5(", "function4(" },
        { "if (u32(setk()) < getk()) { o[1] = 1; }", "function4(", "function5(" },
    };
    for (auto& testCase : cases) {
        SCOPED_TRACE(testCase.statement);
        auto body = compiledBody(std::string(prelude) + "fn getk() -> u32 { return k; }\n@compute @workgroup_size(1) fn main() {\n  "
            + testCase.statement + "\n}\n");
        auto first = lineWith(body, testCase.first);
        EXPECT_NE(first.find("__evalOrder0 = "), std::string::npos) << body;
        EXPECT_EQ(first.find(testCase.second), std::string::npos) << body;
        EXPECT_LT(body.find(testCase.first), body.find(testCase.second)) << body;
    }
}

// A break-if test takes its lets at the end of the continuing block, in every copy of the block a continue
// makes.
TEST(EvaluationOrderMetal, BreakIfTakesItsLetsInTheContinuingBlock)
{
    auto body = compiledBody(std::string(prelude)
        + "@compute @workgroup_size(1) fn main() {\n  var x = 0;\n  loop {\n    x++;\n    if (x == 2) { continue; }\n"
          "    continuing { let y = x * 2; break if f() < g() + y; }\n  }\n  o[0] = x;\n}\n");
    EXPECT_EQ(occurrences(body, "__evalOrder0 = function0("), 2u) << body;
    EXPECT_EQ(occurrences(body, "if ((__evalOrder0 < __wgslAddInt(function1("), 2u) << body;
    EXPECT_EQ(occurrences(body, "function0("), 2u) << body;
}

// A load from a read-write storage texture is a read that a call storing to the texture must not overtake.
TEST(EvaluationOrderMetal, WritableTextureLoadKeepsItsPlaceAmongCalls)
{
    auto body = compiledBody("@group(0) @binding(0) var<storage, read_write> o: array<f32, 8>;\n"
                             "@group(0) @binding(1) var tex: texture_storage_2d<r32float, read_write>;\n"
                             "fn put() -> f32 { textureStore(tex, vec2i(0, 0), vec4f(5.0)); return 1.0; }\n"
                             "@compute @workgroup_size(1) fn main() {\n"
                             "  o[0] = textureLoad(tex, vec2i(0, 0)).x + put();\n  o[1] = put() + textureLoad(tex, vec2i(0, 0)).x;\n}\n");
    auto load = body.find("__evalOrder0 = global1.read(");
    auto call = body.find("__evalOrder1 = function0(");
    ASSERT_NE(load, std::string::npos) << body;
    ASSERT_NE(call, std::string::npos) << body;
    EXPECT_LT(load, body.find("global0[0] = (__evalOrder0.x + function0(")) << body;
    EXPECT_LT(call, body.find("global0[1] = (__evalOrder1 + global1.read(")) << body;
}

// workgroupUniformLoad and a function that waits at a barrier keep their place: what is read before them
// is read before other invocations' writes show, and a call changing the loaded variable runs on its side.
TEST(EvaluationOrderMetal, BarriersKeepTheirPlaceAmongReadsAndCalls)
{
    auto body = compiledBody("@group(0) @binding(0) var<storage, read_write> o: array<i32, 8>;\n"
                             "var<workgroup> w: i32;\nvar<workgroup> w2: i32;\n"
                             "fn setw() -> i32 { w = 5; return 1; }\nfn wait() -> i32 { workgroupBarrier(); return 1; }\n"
                             "@compute @workgroup_size(1) fn main() {\n  o[0] = workgroupUniformLoad(&w) + setw();\n"
                             "  o[1] = setw() + workgroupUniformLoad(&w);\n  o[2] = w + workgroupUniformLoad(&w2);\n  o[3] = w + wait();\n}\n");
    const char* lets[] = { "__evalOrder0 = __workgroup_uniform_load(", "__evalOrder1 = function0(", "__evalOrder2 = global", "__evalOrder3 = global" };
    const char* statements[] = { "global0[0] = ", "global0[1] = ", "global0[2] = ", "global0[3] = " };
    for (size_t i = 0; i < std::size(lets); ++i) {
        SCOPED_TRACE(statements[i]);
        auto let = body.find(lets[i]);
        ASSERT_NE(let, std::string::npos) << body;
        EXPECT_LT(let, body.find(statements[i])) << body;
        EXPECT_NE(lineWith(body, statements[i]).find("__evalOrder" + std::to_string(i)), std::string::npos) << body;
    }
}

// Every let is declared before the first line that names it.
void expectLetsDeclaredBeforeUse(const std::string& body)
{
    for (size_t at = body.find("__evalOrder"); at != std::string::npos; at = body.find("__evalOrder", at + 1)) {
        auto end = body.find_first_not_of("0123456789", at + 11);
        auto name = body.substr(at, end - at);
        auto first = body.find(name + " ");
        auto declaration = body.find(name + " = ");
        EXPECT_EQ(first, declaration) << name << "\n" << body;
        at = end;
    }
}

// A read fixed in a let takes the reads inside it along; a read inside a compound assignment's target, fixed
// after the target's old value, still comes before that value's let.
TEST(EvaluationOrderMetal, ReadsInsideAFixedReadAreFixedBeforeIt)
{
    const char* statements[] = {
        "o[0] = o[i] + f() + inc(&x);",
        "o[i] += f() + inc(&x);",
        "o[i] += f() + inc(&x) + o[i];",
        // Reads of both kinds of memory between effects that change one kind, then the other.
        "o[0] = i32(i) + o[1] + f() + o[i] + g() + x + inc(&x) + o[2] + i32(t());",
    };
    for (auto* statement : statements) {
        SCOPED_TRACE(statement);
        auto body = compiledBody(std::string(prelude) + "fn inc(p: ptr<function, i32>) -> i32 { *p += 1; return *p; }\n"
                                                        "@compute @workgroup_size(1) fn main() {\n  var i = 1u;\n  var x = 0;\n  " + statement + "\n}\n");
        expectLetsDeclaredBeforeUse(body);
        EXPECT_EQ(occurrences(body, "function0("), 1u) << body;
    }
}

// The old value of a packed target, taken in a let, is unpacked once, and the target written stays packed.
TEST(EvaluationOrderMetal, PackedTargetOldValueInALet)
{
    auto body = compiledBody("@group(0) @binding(0) var<storage, read_write> vs: array<vec3f, 4>;\n"
                             "fn f() -> f32 { vs[1].x = 2.0; return 1.0; }\n"
                             "@compute @workgroup_size(1) fn main() {\n  var i = 1u;\n  vs[i] += vec3f(f());\n  vs[2] *= f();\n}\n");
    EXPECT_EQ(occurrences(body, "__unpack("), 2u) << body;
    EXPECT_EQ(occurrences(body, "__unpack(__unpack("), 0u) << body;
    EXPECT_NE(body.find("__evalOrder0 = __unpack(global0[__wgslMin(unsigned(local0), (4u - 1u))]);"), std::string::npos) << body;
    EXPECT_NE(body.find("    global0[2] = (__evalOrder1 * function0("), std::string::npos) << body;
}

// A test evaluated on every iteration takes its lets inside the loop, before the `if` that leaves it; a
// for update that needs lets becomes the loop's continuing statement.
TEST(EvaluationOrderMetal, LoopTestsTakeTheirLetsOnEveryIteration)
{
    const char* loops[] = {
        "var i = 0;\n  while (f() < g() + i) { i++; if (i > 3) { break; } }",
        "for (var j = 0; f() < g() + j; j++) { if (j > 3) { continue; } o[3] = j; }",
        "for (var j = 0; j < 3; o[j] = h(f(), g())) { j++; }",
    };
    for (auto* loop : loops) {
        SCOPED_TRACE(loop);
        auto body = compiledBody(std::string(prelude) + "@compute @workgroup_size(1) fn main() {\n  " + loop + "\n}\n");
        auto start = body.find("while (true)");
        ASSERT_NE(start, std::string::npos) << body;
        EXPECT_EQ(body.find("for ("), std::string::npos) << body;
        auto let = body.find("__evalOrder0 = function0(", start);
        EXPECT_NE(let, std::string::npos) << body;
        EXPECT_EQ(occurrences(body, "function0("), 1u) << body;
        EXPECT_EQ(occurrences(body, "function1("), 1u) << body;
    }
}

// The right operand of && and || runs only when needed, its own calls in order.
TEST(EvaluationOrderMetal, ShortCircuitRunsItsRightOperandOnlyWhenNeeded)
{
    auto body = compiledBody(std::string(prelude)
        + "@compute @workgroup_size(1) fn main() {\n  var x = 1;\n  o[2] = select(0, 1, x > 0 || f() + g() > 0);\n"
          "  let c = x < 2 && (f() == g());\n  o[3] = i32(c);\n  if (x > 3) { o[1] = 1; } else if (f() < g()) { o[1] = 2; }\n}\n");
    auto orTest = body.find("if ((!__evalOrder0)) {");
    ASSERT_NE(orTest, std::string::npos) << body;
    auto inside = body.substr(orTest, body.find('}', orTest) - orTest);
    EXPECT_NE(inside.find("__evalOrder1 = function0("), std::string::npos) << body;
    EXPECT_NE(inside.find("__evalOrder0 = ("), std::string::npos) << body;
    EXPECT_NE(body.find("bool __evalOrder2 = (local0 < 2);\n    if (__evalOrder2) {"), std::string::npos) << body;
    // The else-if's calls run only when the first test fails.
    auto otherwise = body.find("} else {");
    ASSERT_NE(otherwise, std::string::npos) << body;
    EXPECT_GT(body.find("= function0(", otherwise), otherwise) << body;
    EXPECT_EQ(occurrences(body, "function0("), 3u) << body;
}

// A compound assignment reads its target before its value runs: a call that changes the target sees the
// old value added, not its own change.
TEST(EvaluationOrderMetal, CompoundAssignmentReadsItsTargetFirst)
{
    auto body = compiledBody(std::string(prelude) + "fn bump() -> i32 { o[4] = 10; return 1; }\n"
                                                    "@compute @workgroup_size(1) fn main() {\n  o[4] += bump();\n  var s = 0;\n  s += bump();\n}\n");
    auto old = body.find("__evalOrder0 = global0[4];");
    ASSERT_NE(old, std::string::npos) << body;
    EXPECT_NE(body.find("global0[4] = __wgslAddInt(__evalOrder0, function"), std::string::npos) << body;
    // A local that the call cannot reach stays a compound assignment.
    EXPECT_EQ(occurrences(body, "__evalOrder"), 2u) << body;
}

// A statement with one call that nothing else in it reads around, or calls of functions that change
// nothing, is written as it was.
TEST(EvaluationOrderMetal, NothingMovesWhereNothingNeedsIt)
{
    auto body = compiledBody(std::string(prelude)
        + "fn pure(x: i32) -> i32 { return x * 2; }\n"
          "@compute @workgroup_size(1) fn main() {\n  var x = 1;\n  o[0] = f() + 1;\n  o[1] = pure(x) + pure(2) + x;\n  if (pure(x) < pure(3)) { o[2] = h(x, 2); }\n}\n");
    EXPECT_EQ(body.find("__evalOrder"), std::string::npos) << body;
}

} // namespace
