#include "CompilerTestSupport.h"

#include "WGSL/CallGraph.h"

using namespace CompilerTest;

namespace {

struct MangleCase {
    const char* source;
    // Lines (or pieces of lines) the dump after the check must hold, and pieces it must not hold.
    std::vector<const char*> present;
    std::vector<const char*> absent;
};

const MangleCase mangleCases[] = {
    // Locals count across functions; every kind has its own counter.
    { "fn f(a: i32) { let b = a; }\nfn g() { var c = 1; }",
        { "fn function0(\n    parameter0: i32\n)", "var local0 = parameter0;", "fn function1()", "var local1 = 1;" },
        { " a", " b ", " c " } },
    // Members continue the field counter from one structure to the next.
    { "struct S { a: i32, b: f32 }\nstruct T { c: u32 }\nfn f() { var s: S; var t: T; s.b = 1.0; t.c = 2u; }",
        { "struct type0 {\n    field0: i32,\n    field1: f32\n}", "struct type1 {\n    field2: u32\n}", "var local0: type0;", "var local1: type1;", "local0.field1 = 1", "local1.field2 = 2u;" },
        { ".b", ".c" } },
    // A local shadowing a module-scope variable: uses before it and outside its block name the global.
    { "var<private> x: i32;\nfn f() { x = 1; { var x = 2; x = 3; } x = 4; }",
        { "var<private,read_write> global0: i32;", "    global0 = 1;", "        var local0 = 2;", "        local0 = 3;", "    global0 = 4;" },
        { " x" } },
    // A declaration is introduced after its initializer: `let x = x` reads the outer x.
    { "fn f() { let x = 1; { let x = x + 1; _ = x; } }",
        { "    var local0 = 1;", "        var local1 = local0 + 1;", "        _ = local1;" },
        { } },
    { "var<private> g = 1;\nfn f() { let g = g; }", { "var<private,read_write> global0 = 1;", "var local0 = global0;" }, { } },
    // A use in the continuing block names the body's variable.
    { "fn f() { loop { var i = 0; continuing { i = i + 1; break if i > 3; } } }",
        { "var local0 = 0;", "local0 = local0 + 1;" }, { " i " } },
    // Field accesses through a pointer, with and without dereference; swizzles and modf results keep theirs.
    { "struct S { a: i32, v: vec2<f32> }\nfn f(p: ptr<function, S>) { (*p).a = 1; p.a = 2; let y = p.v.x; let m = modf(1.5).fract; }",
        { "parameter0: ptr<function, type0>", "*parameter0.field0 = 1;", "parameter0.field0 = 2;", "parameter0.field1.x;", "var local1 = modf(1.500000).fract;" }, { ".a", ".v" } },
    // A type alias keeps its name; a structure named inside it does not.
    { "struct S { a: i32 }\nalias A = array<S, 2>;\nfn f() { var x: A; }",
        { "alias A = array<type0, 2>;", "var local0: A;" }, { } },
    // Builtin functions and type names are never renamed.
    { "fn f() -> vec4f { let a = max(1.0, 2.0); return vec4f(a); }",
        { "fn function0() ->  vec4f", "var local0 = max(1.000000, 2.000000);", "return vec4f(local0);" }, { } },
    // Calls and structure constructors follow the declarations they name.
    { "struct S { a: i32 }\nfn g(x: i32) -> S { return S(x); }\nfn f() { let s = g(1); }",
        { "fn function0(\n    parameter0: i32\n) ->  type0", "return type0(parameter0);", "var local0 = function0(1);" }, { } },
    // Module-scope const and override are globals; workgroup_size arguments are renamed too.
    { "const n = 4;\noverride k: u32 = 2;\n@compute @workgroup_size(n, k) fn main() { var a: array<i32, n>; }",
        { "var global0 = 4;", "var global1: u32 = 2;", "@workgroup_size(global0, global1)", "fn function0()", "var local0: array<i32, global0>;" }, { "main" } },
};

} // namespace

TEST(MangleNames, Table)
{
    for (auto& testCase : mangleCases) {
        SCOPED_TRACE(testCase.source);
        CheckedModule checked(testCase.source);
        ASSERT_TRUE(checked.succeeded()) << checked.outcome();
        SCOPED_TRACE(checked.dump());
        for (auto* piece : testCase.present)
            EXPECT_NE(checked.dump().find(piece), std::string::npos) << "missing: " << piece;
        for (auto* piece : testCase.absent)
            EXPECT_EQ(checked.dump().find(piece), std::string::npos) << "unexpected: " << piece;
    }
}

TEST(MangleNames, EntryPointKeepsItsSourceNameInTheCallGraph)
{
    CheckedModule checked("fn helper() {}\n@vertex fn main() -> @builtin(position) vec4f { helper(); return vec4f(); }");
    ASSERT_TRUE(checked.succeeded()) << checked.outcome();
    auto& graph = checked.module().callGraph();
    ASSERT_EQ(graph.entryPoints().size(), 1u);
    auto& entryPoint = graph.entryPoints()[0];
    EXPECT_EQ(text(entryPoint.originalName), "main");
    EXPECT_EQ(text(entryPoint.function.name().id()), "function1");
    EXPECT_EQ(text(entryPoint.function.unmangledName()), "main");
    EXPECT_NE(checked.dump().find("fn function1()"), std::string::npos) << checked.dump();
}

TEST(MangleNames, RenamedIdentifiersKeepTheirSpans)
{
    CheckedModule checked("fn f() {\n  var value = 1;\n  value = 2;\n}");
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto identifiers = collect<WGSL::AST::IdentifierExpression>(checked.module());
    ASSERT_EQ(identifiers.size(), 1u);
    EXPECT_EQ(text(identifiers[0]->identifier().id()), "local0");
    EXPECT_EQ(identifiers[0]->identifier().span().line, 3u);
    EXPECT_EQ(identifiers[0]->identifier().span().lineOffset, 2u);
    auto variables = collect<WGSL::AST::Variable>(checked.module());
    ASSERT_EQ(variables.size(), 1u);
    EXPECT_EQ(text(variables[0]->name().id()), "local0");
    EXPECT_EQ(text(variables[0]->unmangledName().id()), "value");
    EXPECT_EQ(variables[0]->name().span().line, 2u);
}
