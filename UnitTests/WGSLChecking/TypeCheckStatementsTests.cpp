/*
 * Checks the type rules of WGSL statements: assignment, increment, return, conditions, switch,
 * loops with continuing blocks, and scopes. Most rules are rows in one table of small sources,
 * each with the expected message and position or with an empty message when the source must pass.
 * Two string prefixes give rows a storage variable that is read-only or writable, so the same
 * statement can be tried on both kinds of access. A separate test covers a value declared after a
 * `continue`, where the answer depends on which of several nested loops owns the continuing block.
 */
#include "TypeCheckTestSupport.h"

#include <string>
#include <vector>

using namespace TypeCheckTestSupport;

namespace {

const std::string readOnlyStorage = "@group(0) @binding(0) var<storage, read> x: i32;\nfn f() {\n";
const std::string readWriteStorage = "@group(0) @binding(1) var<storage, read_write> y: i32;\nfn f() {\n";

// An empty message: the source must check. Rows built with inFunction have their body from line 2 on.
const std::vector<CheckCase>& statementCases()
{
    static const std::vector<CheckCase> cases = {
        // Assignment-like statements span from their operator on.
        // Assignment.
        { readOnlyStorage + "x = 0;\n}", "cannot store into a read-only type 'ref<storage, i32, read>'", 3, 2 },
        { readWriteStorage + "y = 0u;\n}", "cannot assign value of type 'u32' to 'i32'", 3, 2 },
        { readWriteStorage + "y = 0;\n}", "", 0, 0 },
        { inFunction("let z: i32 = 0;\nz = 0;"), "cannot assign to a value of type 'i32'", 3, 2 },
        { inFunction("var b = true;\nb = 1;"), "cannot assign value of type '<AbstractInt>' to 'bool'", 3, 2 },
        { inFunction("var v = vec2f();\nv.xx = vec2f();"), "cannot assign to swizzle with duplicate components", 3, 5 },
        { inFunction("var v = vec4f();\nv.yx.xx = vec2f();"), "cannot assign to swizzle with duplicate components", 3, 8 },
        { inFunction("var v = vec4f();\nv.yx.yx = vec2f();\nv.x = 1;"), "", 0, 0 },
        // Values that cannot be copied cannot be stored either.
        { "var<workgroup> a: atomic<i32>;\nvar<workgroup> b: atomic<i32>;\nfn f() {\na = b;\n}", "cannot store into a non-constructible type 'ref<workgroup, atomic<i32>, read_write>'", 4, 2 },
        { "@group(0) @binding(0) var<storage, read_write> a: array<i32>;\nfn f() {\na = a;\n}", "cannot store into a non-constructible type 'ref<storage, array<i32>, read_write>'", 3, 2 },
        { "struct S { x: atomic<u32> }\nvar<workgroup> s: S;\nfn f() {\ns = s;\n}", "cannot store into a non-constructible type 'ref<workgroup, S, read_write>'", 4, 2 },
        { "struct S { x: atomic<u32>, y: u32 }\nvar<workgroup> s: S;\n@group(0) @binding(0) var<storage, read_write> a: array<i32>;\nfn f() {\ns.y = 1;\na[0] = 2;\n}", "", 0, 0 },
        { inFunction("var x: i32;\nx = 5000000000;"), "value 5000000000 cannot be represented as 'i32'", 3, 4 },
        { inFunction("var x: f32;\nlet y = 2;\nx = y;"), "cannot assign value of type 'i32' to 'f32'", 4, 2 },
        { inFunction("var x: f32;\nvar y: f32;\nx = y;\nx = 1;"), "", 0, 0 },
        // Compound assignment.
        { readOnlyStorage + "x += 1;\n}", "cannot store into a read-only type 'ref<storage, i32, read>'", 3, 2 },
        { inFunction("let x = 1;\nx += 1;"), "cannot assign to a value of type 'i32'", 3, 2 },
        { inFunction("var x = 1;\nx += 1f;"), "no matching overload for operator +(ref<function, i32, read_write>, f32)", 3, 2 },
        { inFunction("var v = vec2f();\nv.xx += vec2f();"), "cannot assign to swizzle with duplicate components", 3, 5 },
        { inFunction("var f = 1f;\nf *= vec2f();"), "cannot assign 'vec2<f32>' to 'f32'", 3, 2 },
        { inFunction("var v = vec2f();\nv *= 2.0;\nv += v;\nvar i = 3u;\ni <<= 1u;"), "", 0, 0 },
        { inFunction("var i = 3;\ni /= 0;"), "invalid division by zero", 3, 2 },
        // Increment and decrement.
        { inFunction("let x = 0i;\nx++;"), "cannot modify a value of type 'i32'", 3, 1 },
        { inFunction("var x = 0f;\nx++;"), "increment can only be applied to integers, found f32", 3, 1 },
        { inFunction("var x = 0f;\nx--;"), "decrement can only be applied to integers, found f32", 3, 1 },
        { readOnlyStorage + "x++;\n}", "cannot modify read-only type 'ref<storage, i32, read>'", 3, 1 },
        { inFunction("var x = 0u;\nx++;\nvar y = 0i;\ny--;"), "", 0, 0 },
        // Phony assignment: only a reference to something that cannot be copied is refused.
        { "@group(0) @binding(0) var<storage> a: array<i32>;\nfn f() {\n_ = a;\n}", "cannot assign 'array<i32>' to '_' because it is not constructible", 3, 4 },
        { "var<workgroup> w: atomic<i32>;\nfn f() {\n_ = w;\n}", "cannot assign 'atomic<i32>' to '_' because it is not constructible", 3, 4 },
        { "@group(0) @binding(0) var t: texture_2d<f32>;\n@group(0) @binding(1) var s: sampler;\nfn f() {\n_ = t;\n_ = s;\n_ = 1;\n}", "", 0, 0 },
        // Return.
        { "fn noReturn() { return 0i; }", "return statement type does not match its function return type, returned 'i32', expected 'void'", 1, 16 },
        { "fn typeMisMatch() -> f32 { return 0i; }", "return statement type does not match its function return type, returned 'i32', expected 'f32'", 1, 27 },
        { "fn f() -> f32 {\nreturn;\n}", "return statement type does not match its function return type, returned 'void', expected 'f32'", 2, 0 },
        { "fn conversionFailure() -> i32 { return 500000000000; }", "value 500000000000 cannot be represented as 'i32'", 1, 39 },
        { "fn f() -> f32 {\nreturn 1;\n}\nfn g() {\nreturn;\n}", "", 0, 0 },
        // Tests of if, while, for and break-if; only the if message quotes the type.
        { inFunction("if 1i {\n}"), "expected 'bool', found 'i32'", 2, 3 },
        { inFunction("if true {\n} else if 1u {\n}"), "expected 'bool', found 'u32'", 3, 10 },
        { inFunction("while 1i {\n}"), "while condition must be bool, got i32", 2, 6 },
        { inFunction("for (; 1i; ) {\n}"), "for-loop condition must be bool, got i32", 2, 7 },
        { inFunction("loop {\ncontinuing {\nbreak if 1i;\n}\n}"), "expected 'bool', found i32", 4, 9 },
        { inFunction("var b = true;\nif b {\n}\nwhile b {\nbreak;\n}\nfor (; b; ) {\nbreak;\n}\nloop {\ncontinuing {\nbreak if b;\n}\n}"), "", 0, 0 },
        // Switch.
        { inFunction("switch 1.0f {\ndefault: {}\n}"), "switch selector must be of type i32 or u32", 2, 7 },
        { inFunction("switch true {\ndefault: {}\n}"), "switch selector must be of type i32 or u32", 2, 7 },
        { inFunction("switch 1 {\ncase 1: {}\ncase 1: {}\ndefault: {}\n}"), "the case selector value '1' appears more than once in the switch statement", 4, 5 },
        { inFunction("switch 1 {\ncase 4, 5, 4: {}\ndefault: {}\n}"), "the case selector value '4' appears more than once in the switch statement", 3, 11 },
        { inFunction("switch 1u {\ncase 4294967295: {}\ncase 4294967295u: {}\ndefault: {}\n}"), "the case selector value '4294967295' appears more than once in the switch statement", 4, 5 },
        { inFunction("switch -1 {\ncase -1: {}\ncase -1i: {}\ndefault: {}\n}"), "the case selector value '-1' appears more than once in the switch statement", 4, 5 },
        // The default clause is checked first: its selector is the one seen first.
        { inFunction("switch 1 {\ncase 2: {}\ncase 2, default: {}\n}"), "the case selector value '2' appears more than once in the switch statement", 3, 5 },
        { inFunction("switch 1i {\ncase 1u: {}\ndefault: {}\n}"), "the case selector values must have the same type as the selector expression: the selector expression has type 'i32' and case selector has type 'u32'", 3, 5 },
        // The common type widens from the abstract integer to the first concrete selector type.
        { inFunction("switch 1 {\ncase 1u: {}\ncase 2i: {}\ndefault: {}\n}"), "the case selector values must have the same type as the selector expression: the selector expression has type 'u32' and case selector has type 'i32'", 4, 5 },
        { inFunction("switch 1 {\ncase 2i: {}\ncase 3u, default: {}\n}"), "the case selector values must have the same type as the selector expression: the selector expression has type 'u32' and case selector has type 'i32'", 3, 5 },
        { inFunction("switch 1 {\ncase true: {}\ndefault: {}\n}"), "the case selector values must have the same type as the selector expression: the selector expression has type '<AbstractInt>' and case selector has type 'bool'", 3, 5 },
        // An abstract case value must fit the switch's final type.
        { inFunction("switch 1i {\ncase 5000000000: {}\ndefault: {}\n}"), "value 5000000000 cannot be represented as 'i32'", 3, 5 },
        { inFunction("switch 1 {\ncase -1: {}\ncase 1u: {}\ndefault: {}\n}"), "value -1 cannot be represented as 'u32'", 3, 5 },
        { inFunction("switch 1u {\ncase -1: {}\ndefault: {}\n}"), "value -1 cannot be represented as 'u32'", 3, 5 },
        { inFunction("switch 1 {\ncase 4294967296: {}\ndefault: {}\n}"), "value 4294967296 cannot be represented as 'i32'", 3, 5 },
        { inFunction("var x = 1u;\nswitch x {\ncase 4294967296: {}\ndefault: {}\n}"), "value 4294967296 cannot be represented as 'u32'", 4, 5 },
        { inFunction("switch 1u {\ncase 4294967295: {}\ndefault: {}\n}\nswitch 1 {\ncase 2147483647, -2147483648: {}\ndefault: {}\n}"), "", 0, 0 },
        // A float case never widens an abstract-integer selector.
        { inFunction("switch 1 {\ncase 1.5: {}\ndefault: {}\n}"), "the case selector values must have the same type as the selector expression: the selector expression has type '<AbstractInt>' and case selector has type '<AbstractFloat>'", 3, 5 },
        { inFunction("switch 1 {\ncase 2, 2.0f: {}\ndefault: {}\n}"), "the case selector values must have the same type as the selector expression: the selector expression has type '<AbstractInt>' and case selector has type 'f32'", 3, 8 },
        { inFunction("var x = 1u;\nswitch x {\ncase 1.0: {}\ndefault: {}\n}"), "the case selector values must have the same type as the selector expression: the selector expression has type 'ref<function, u32, read_write>' and case selector has type '<AbstractFloat>'", 4, 5 },
        { inFunction("var x = 1u;\nswitch x {\ncase 1, 2u: {}\ndefault: {}\n}"), "", 0, 0 },
        { inFunction("switch 1 {\ncase 1u, 2: {}\ndefault: {}\n}\nswitch 1u {\ncase 1, 2: {}\ndefault: {}\n}"), "", 0, 0 },
        { inFunction("switch 1 {\ncase 1: {\nlet a = 1;\n}\ndefault: {\nlet a = 2;\n}\n}"), "", 0, 0 },
        // A case selector must be a constant expression, whatever else holds its value; the first such selector
        // is refused, at its own span (a binary operation's is its operator's), before its type or value is
        // looked at.
        { inFunction("let k = 2;\nswitch 1 {\ncase k: {}\ncase 2: {}\ndefault: {}\n}"), "case selector must be a constant expression", 4, 5 },
        { inFunction("var k = 2;\nswitch 1 {\ncase 1, k: {}\ndefault: {}\n}"), "case selector must be a constant expression", 4, 8 },
        { "fn f(k: i32) {\nswitch 1 {\ncase k: {}\ndefault: {}\n}\n}", "case selector must be a constant expression", 3, 5 },
        { "@group(0) @binding(0) var<storage, read_write> o: array<i32, 4>;\nfn f() {\nswitch o[0] {\ncase o[1]: {}\ndefault: {}\n}\n}", "case selector must be a constant expression", 4, 5 },
        { "override k: i32 = 3;\noverride j: i32 = 3;\nfn f() {\nswitch 1 {\ncase k: {}\ncase j: {}\ndefault: {}\n}\n}", "case selector must be a constant expression", 5, 5 },
        { "override k: i32;\nfn f() {\nswitch 1 {\ncase k: {}\ndefault: {}\n}\n}", "case selector must be a constant expression", 4, 5 },
        { "const c = 2;\noverride k: i32;\nfn f() {\nswitch 1 {\ncase c + k: {}\ndefault: {}\n}\n}", "case selector must be a constant expression", 5, 7 },
        { inFunction("let k = 2;\nswitch 1 {\ncase k, default: {}\n}"), "case selector must be a constant expression", 4, 5 },
        { inFunction("let f = 1.5;\nswitch 1 {\ncase f: {}\ndefault: {}\n}"), "case selector must be a constant expression", 4, 5 },
        { "const c = 2;\nfn f(k: i32) {\nswitch k {\ncase c, 3: {}\ncase -c: {}\ncase c * 2 + 1, default: {}\n}\n}", "", 0, 0 },
        { "const c = 2;\nfn f() {\nswitch 1 {\ncase c: {}\ncase 2: {}\ndefault: {}\n}\n}", "the case selector value '2' appears more than once in the switch statement", 5, 5 },
        { inFunction("switch 1 {\ndefault: {\nlet a = 1u;\na = 2u;\n}\n}"), "cannot assign to a value of type 'u32'", 5, 2 },
        // A name declared in the loop body after a continue is out of reach of the continuing block.
        { inFunction("loop {\nif true {\ncontinue;\n}\nvar x = 1;\ncontinuing {\nx = 2;\nbreak if true;\n}\n}"), "the 'continuing' clause cannot use 'x', which is declared after a 'continue' statement in the loop body", 8, 0 },
        { inFunction("loop {\nvar x = 1;\nif true {\ncontinue;\n}\ncontinuing {\nx = 2;\nbreak if true;\n}\n}"), "", 0, 0 },
        { inFunction("loop {\nswitch 1 {\ndefault: {\ncontinue;\n}\n}\nlet y = 1;\ncontinuing {\nbreak if y > 0;\n}\n}"), "the 'continuing' clause cannot use 'y', which is declared after a 'continue' statement in the loop body", 10, 9 },
        // A continue of a nested loop does not count for the outer one.
        { inFunction("loop {\nfor (; false; ) {\ncontinue;\n}\nwhile false {\ncontinue;\n}\nvar x = 1;\ncontinuing {\nx = 2;\nbreak if true;\n}\n}"), "", 0, 0 },
        // Scopes of blocks, for statements and continuing blocks.
        { inFunction("for (var i = 0; i < 2; i++) {\n}\n_ = i;"), "unresolved identifier 'i'", 4, 4 },
        { inFunction("for (var i = 0; i < 2; i++) {\nvar i = 1u;\n}"), "", 0, 0 },
        { inFunction("var x = 1;\n{\nvar x = 2u;\n}\nif true {\nvar x = 3;\n} else {\nvar x = 4;\n}"), "", 0, 0 },
        { inFunction("{\nvar x = 2u;\n}\nx = 1u;"), "unresolved identifier 'x'", 5, 0 },
        { inFunction("var x = 1;\nvar x = 2;"), "redeclaration of 'x'", 3, 4 },
        { inFunction("loop {\nvar a = 1;\ncontinuing {\nvar a = 2;\nbreak if a > 1;\n}\n}"), "", 0, 0 },
        { inFunction("loop {\nvar a = 1;\nvar a = 2;\n}"), "redeclaration of 'a'", 4, 4 },
        { inFunction("loop {\ncontinuing {\nvar c = 1;\nbreak if c > 1;\n}\n}\n_ = c;"), "unresolved identifier 'c'", 8, 4 },
        { "fn f(x: f32) {\nlet x: i32 = 1;\n}", "redeclaration of 'x'", 2, 4 },
        // Errors of the first failing statement end the check; nested statements are reached.
        { inFunction("loop {\nif true {\nwhile true {\nlet z = 1;\nz = 2;\n}\n}\n}"), "cannot assign to a value of type 'i32'", 6, 2 },
        { inFunction("const_assert 1 > 2;"), "const assertion failed", 2, 0 },
    };
    // The table is a local static, so the returned reference stays valid after the call and the
    // strings are built once. Construction waits for the first call from a test body, by which
    // time the two storage prefixes at namespace scope have been initialised.
    return cases;
}

} // namespace

// The expected positions tell kinds of failure apart, not just places. When the target or the
// types are wrong, the operator is named: `y = 0u;` expects column 2. When the value does not fit,
// the value is named: `x = 5000000000;` expects column 4. Return follows the same split: a
// mismatched type points at the `return` keyword, column 16 in `fn noReturn() { return 0i; }`,
// while a constant too large for i32 points at the constant, column 39 in the `conversionFailure`
// row.
TEST(TypeCheckStatements, Messages)
{
    expectCheckCases(statementCases());
}

namespace {

// A value declared after a `continue` may not be used by the continuing block of that loop only: the
// continuing block of a loop nested after the declaration runs after the value exists.
TEST(TypeCheckContinuing, DeclarationAfterContinueConcernsOnlyItsOwnLoop)
{
    // `k` is declared after the outer loop's `continue`, but it is used by the body and the
    // continuing block of an inner loop that itself comes after the declaration. Control reaches
    // that inner loop only by passing `var k = 0`, so the use is valid. The outer continuing block
    // touches `j` alone, which is declared before the loop. A check that merely asked whether some
    // enclosing loop had an earlier `continue` would wrongly refuse this source.
    EXPECT_TRUE(outcomeOf("fn f() { var j = 0; loop { if (j == 2) { continue; } var k = 0; loop { k++; continuing { break if k >= j; } } continuing { j++; break if j > 4; } } }").succeeded);

    // The same loop without the inner one, and with `k` read in the continuing block of its own
    // loop. When `j` is 2 the `continue` jumps there past `var k = 0`, so `k` would have no value
    // on that path. The `continue` stands inside an `if`, which shows that one nested in another
    // statement of the body still counts. Only the message is compared, because the source is a
    // single line.
    auto outer = outcomeOf("fn f() { var j = 0; loop { if (j == 2) { continue; } var k = 0; continuing { j = k; break if j > 4; } } }");
    EXPECT_EQ(outer.message, "the 'continuing' clause cannot use 'k', which is declared after a 'continue' statement in the loop body");

    // Inside the outer continuing block, a nested loop's continuing still may not use the outer value.
    auto nested = outcomeOf("fn f() { var j = 0; loop { if (j == 2) { continue; } var k = 0; continuing { loop { continuing { break if k > 0; } } break if j > 4; } } }");
    // The use of `k` sits in the continuing block of a loop that has no `continue` of its own, so
    // judged by the innermost loop alone it would pass. That loop, however, runs inside the outer
    // continuing block, which can be reached with `k` skipped. The rule therefore has to stay in
    // force for the outer loop while nested loops are entered, and must not be replaced or reset
    // by the inner loop's own state. Together with the first source this fixes both sides of the
    // boundary: where the inner loop stands decides, not the mere fact of nesting.
    EXPECT_EQ(nested.message, "the 'continuing' clause cannot use 'k', which is declared after a 'continue' statement in the loop body");
}

} // namespace
