#include "TypeCheckTestSupport.h"

#include <string>
#include <vector>

using namespace TypeCheckTestSupport;
using TypeCheckTestSupport::inFunction;

namespace {

std::string repeatedFunctions(unsigned count)
{
    std::string text;
    for (unsigned i = 0; i < count; ++i)
        text += "fn work" + std::to_string(i) + "(x: f32) -> f32 {\n  let y = x;\n  return y;\n}\n";
    return text;
}

// Builtin names as call targets and type names: a declaration of the same name shadows the builtin only
// while its scope is open, in whichever scope and function it was made, before or after the first use.
const std::vector<CheckCase>& shadowingCases()
{
    static const std::vector<CheckCase> cases = {
        // Closed scopes no longer shadow.
        { inFunction("{ let vec3 = 1; }\n_ = vec3<f32>(1.0);"), "", 0, 0 },
        { inFunction("{ let f32 = 1; }\nlet x: f32 = 1.0;"), "", 0, 0 },
        { inFunction("{ let dot = 1; }\n_ = dot(vec2f(), vec2f());"), "", 0, 0 },
        { inFunction("for (var select = 0; select < 1; select++) {}\n_ = select(1, 2, true);"), "", 0, 0 },
        { "fn a() {\n  let select = 1;\n}\nfn b() {\n  _ = select(1, 2, true);\n}", "", 0, 0 },
        { "fn a(f32: i32) {}\nfn b() {\n  let x: f32 = 1.0;\n}", "", 0, 0 },
        { inFunction("{ let array = 1; }\n_ = array;"), "unresolved identifier 'array'", 3, 4 },
        // Open scopes shadow, builtin types and builtin functions alike.
        { inFunction("let dot = 1;\n_ = dot(vec2f(), vec2f());"), "cannot call value of type 'i32'", 3, 4 },
        { inFunction("let f32 = 1;\nlet x: f32 = 1.0;"), "cannot use value 'f32' as type", 3, 7 },
        { inFunction("_ = vec3<f32>(1.0);\n{\n  let vec3 = 1u;\n  _ = vec3<f32>(1.0);\n}"), "cannot call value of type 'u32'", 5, 6 },
        { inFunction("let x: f32 = 1.0;\n{\n  let f32 = 1;\n  let y: f32 = 1.0;\n}"), "cannot use value 'f32' as type", 5, 9 },
        { inFunction("let array = 1;\n_ = array + 1;\n_ = array<i32, 1>(2);"), "cannot call value of type 'i32'", 4, 9 },
        // Module-scope declarations shadow for the rest of the module.
        { "fn max(a: i32) -> i32 { return a; }\nfn g() {\n  _ = max(1);\n}", "", 0, 0 },
        { "struct dot { x: i32 }\nfn g() {\n  _ = dot(1);\n}", "", 0, 0 },
        { "alias vec2 = i32;\nfn g() {\n  _ = vec2(1);\n}", "", 0, 0 },
        { "struct min { x: i32 }\nfn g() {\n  _ = min(1, 2);\n}", "struct initializer has too many inputs: expected 1, found 2", 3, 6 },
        // Except for `array` with a template list, which stays the generator in calls as in type position.
        { "struct array { x: i32 }\nfn g() {\n  let a: array<i32, 2> = array<i32, 2>(1, 2);\n  let s = array(1);\n  _ = s.x;\n}", "", 0, 0 },
        { "alias array = vec2f;\nfn g() {\n  let a: array<f32, 2> = array<f32, 2>(1.0, 2.0);\n  let v: vec2f = array(1.0);\n}", "", 0, 0 },
        { "fn array() -> i32 { return 1; }\nfn g() {\n  let a: array<i32, 1> = array<i32, 1>(array());\n}", "", 0, 0 },
        { "const array = 1;\nfn g() {\n  _ = array<i32, 1>(array);\n}", "cannot call value of type '<AbstractInt>'", 3, 11 },
        // Without a template list, `array` in type position names the declaration, as any other type name does;
        // a refusal carries the span of the array type, as the refusal of a bare `array` with no declaration does.
        { "struct array { x: i32 }\nvar<private> p: array;\nfn g(s: array) -> i32 {\n  var t: array = s;\n  return t.x + p.x;\n}", "", 0, 0 },
        { "alias array = vec2f;\nfn g() -> array {\n  let v: array = array(1.0);\n  return v;\n}", "", 0, 0 },
        { "fn array() -> i32 { return 1; }\nvar<private> x: array;", "cannot use function 'array' as type", 2, 21 },
        { inFunction("let array = 1;\nvar x: array;"), "cannot use value 'array' as type", 3, 12 },
        // Many declared names do not hide the builtins that no declaration names.
        { repeatedFunctions(500) + "fn g() {\n  _ = dot(vec2f(), vec2f());\n  let x: vec3<u32> = vec3u();\n  _ = clamp(1, 0, 2);\n}", "", 0, 0 },
    };
    return cases;
}

// clamp's bounds are compared as the greater-than operator compares them, in each scalar kind.
const std::vector<CheckCase>& clampBoundCases()
{
    static const std::vector<CheckCase> cases = {
        { inFunction("let x = 1i;\n_ = clamp(x, 3, 2);"), "clamp called with low (3i) greater than high (2i)", 3, 4 },
        { inFunction("let x = 1i;\n_ = clamp(x, -2, -1);"), "", 0, 0 },
        { inFunction("let x = 1i;\n_ = clamp(x, -1, -2);"), "clamp called with low (-1i) greater than high (-2i)", 3, 4 },
        { inFunction("let x = 1u;\n_ = clamp(x, 4000000000u, 1u);"), "clamp called with low (4000000000u) greater than high (1u)", 3, 4 },
        { inFunction("let x = 1u;\n_ = clamp(x, 1u, 4000000000u);"), "", 0, 0 },
        { inFunction("let x = 1.0;\n_ = clamp(x, 2.0, 2.0);"), "", 0, 0 },
        { inFunction("let x = 1.0;\n_ = clamp(x, -0.0, 0.0);"), "", 0, 0 },
        { inFunction("let x = 1.0;\n_ = clamp(x, 0.5, 0.25);"), "clamp called with low (0.5f) greater than high (0.25f)", 3, 4 },
        { inFunction("let x = vec2f();\n_ = clamp(x, vec2f(0, 2), vec2f(1, 1));"), "clamp called with low (vec2(0f, 2f)) greater than high (vec2(1f, 1f))", 3, 4 },
    };
    return cases;
}

} // namespace

TEST(TypeCheckNameLookup, BuiltinNamesAndShadowing)
{
    expectCheckCases(shadowingCases());
}

TEST(TypeCheckNameLookup, ClampBounds)
{
    expectCheckCases(clampBoundCases());
}
