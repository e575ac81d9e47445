// A function's parameters are in scope for its body alone. A name in another parameter's type or in the
// return type that is spelt like a parameter names the module's declaration, as the checker resolves it: the
// ordering of module-scope declarations and name mangling must see the same declaration.

#include "CompilerTestSupport.h"

#include <string>

using namespace CompilerTest;

namespace {

// A function whose parameter is spelt like a module-scope declaration that the function's other types name.
struct ParameterSpeltLikeADeclaration {
    const char* function;
    const char* declaration;
    // The first error in either order, or "" for a valid module.
    const char* message;
};

const ParameterSpeltLikeADeclaration parameterCases[] = {
    { "fn f(S: i32, q: S) -> i32 { return S + q.a; }", "struct S { a: i32 }", "" },
    { "fn f(S: i32) -> S { return T(); }", "struct S { a: i32 }\nalias T = S;", "" },
    { "fn f(N: u32, q: array<i32, N>) -> i32 { return q[0] + i32(N); }", "const N = 2;", "" },
    { "fn f(N: u32) -> array<i32, N> { return array<i32, 2>(i32(N), 0); }", "const N = 2u;", "" },
    { "fn f(A: u32, p: ptr<function, A>) -> u32 { return *p + A; }", "alias A = u32;", "" },
    { "@fragment fn f(@location(0) L: f32, @location(L) y: f32) -> @location(0) vec4f { return vec4f(L + y); }", "const L = 1;", "" },
    { "fn f(vec2: i32, q: vec2<i32>) { }", "struct vec2 { a: i32 }", "type 'vec2' does not take template arguments" },
    { "fn f(vec2: i32) -> vec2<i32> { return vec2<i32>(); }", "struct vec2 { a: i32 }", "type 'vec2' does not take template arguments" },
    // In the body the parameter is what the name means.
    { "fn f(S: i32) -> S { var r: S; return r; }", "struct S { a: i32 }", "cannot use value 'S' as type" },
};

} // namespace

TEST(GlobalOrdering, ParametersHideNothingOutsideTheBody)
{
    for (auto& row : parameterCases) {
        for (bool functionFirst : { true, false }) {
            std::string source = functionFirst ? std::string(row.function) + "\n" + row.declaration : std::string(row.declaration) + "\n" + row.function;
            SCOPED_TRACE(source);
            auto outcome = outcomeOf(source);
            EXPECT_EQ(outcome.succeeded, !*row.message) << outcome;
            EXPECT_EQ(outcome.message, row.message);
        }
    }
}

// The count of an array in a parameter's type names the override, not the parameter spelt like it: the type's
// count is evaluated from that expression when the text is generated.
TEST(MangleNames, ParametersHideNothingOutsideTheBody)
{
    const std::string source =
        "override N: u32 = 4;\n"
        "fn f(N: u32, p: ptr<workgroup, array<u32, N>>) -> u32 { return p[1] + N; }\n"
        "var<workgroup> w: array<u32, N>;\n"
        "@group(0) @binding(0) var<storage, read_write> o: array<u32>;\n"
        "@compute @workgroup_size(1) fn main() { o[0] = f(1u, &w); }\n";
    CheckedModule checked(source);
    ASSERT_TRUE(checked.succeeded()) << checked.outcome();
    auto dump = checked.dump();
    EXPECT_NE(dump.find("parameter1: ptr<workgroup, array<u32, global0>>"), std::string::npos) << dump;
    EXPECT_NE(dump.find("return parameter1[1] + parameter0;"), std::string::npos) << dump;

    auto compiled = compile(source);
    ASSERT_TRUE(compiled.text) << compiled.error;
    EXPECT_NE(compiled.text->find("threadgroup array<unsigned, 4u>* parameter1"), std::string::npos) << *compiled.text;
}
