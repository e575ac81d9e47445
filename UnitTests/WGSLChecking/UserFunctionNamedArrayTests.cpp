// A user function named `array` is called as `array(...)`, which the parser writes with an array type as the
// call's target, not an identifier: the passes name and follow the function the call resolves to.

#include "CompilerTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace CompilerTest;

TEST(UserFunctionNamedArray, PassesFollowTheFunction)
{
    constexpr const char* nonUniform = "@compute @workgroup_size(1) fn main(@builtin(local_invocation_index) i: u32) {\n";
    expectCheckCases({
        // Uniformity names the function that needs uniform control flow, from an expression and from a statement.
        { std::string("fn array() -> i32 { workgroupBarrier(); return 1; }\n") + nonUniform + "  if (i > 0u) { let x = array(); }\n}", "call to 'array' requires uniform control flow", 3, 24 },
        { std::string("fn array() -> i32 { workgroupBarrier(); return 1; }\n") + nonUniform + "  if (i > 0u) { _ = 2 + array(); }\n}", "call to 'array' requires uniform control flow", 3, 24 },
        { std::string("fn array() { workgroupBarrier(); }\n") + nonUniform + "  if (i > 0u) { array(); }\n}", "call to 'array' requires uniform control flow", 3, 16 },
        // The result of a function that returns a constant is uniform.
        { std::string("fn array(x: u32) -> u32 { return 1u; }\n") + nonUniform + "  if (array(i) > 0u) { workgroupBarrier(); }\n}", "", 0, 0 },
        // Alias analysis: the function writes through one pointer and reads the other.
        { "var<private> gv: i32;\nfn array(p: ptr<private, i32>, q: ptr<private, i32>) -> i32 { *p = 1; return *q; }\n@compute @workgroup_size(1) fn main() { let x = array(&gv, &gv); }", "invalid aliased pointer argument", 3, 59 },
    });
}

} // namespace
