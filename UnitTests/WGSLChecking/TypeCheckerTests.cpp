#include "TypeCheckTestSupport.h"

#include "WGSL/AST/ASTScopedVisitor.h"
#include "WGSL/Parser.h"

using namespace TypeCheckTestSupport;

TEST(TypeCheckFrame, EmptyModuleChecks)
{
    EXPECT_TRUE(outcomeOf("").succeeded);
}

TEST(TypeCheckFrame, RedeclarationsAndShadowing)
{
    expectCheckCases({
        // Parameters and the body's top-level declarations share one scope.
        { "fn f(x: f32) { let x: i32 = 1; }", "redeclaration of 'x'", 1, 19 },
        { "fn f(x: f32, x: i32) { }", "redeclaration of 'x'", 1, 13 },
        { inFunction("let x = 1;var x = 2;const x = 2;"), "redeclaration of 'x'", 2, 14 },
        { inFunction("const x = 1;\n  const x = 2;"), "redeclaration of 'x'", 3, 8 },
        // A nested block may reuse an outer local or a parameter.
        { "fn f(x: f32) { { let x: i32 = 1; } }", "", 0, 0 },
        { inFunction("let x = 1; { let x = 2u; { var x = 3.0; } }"), "", 0, 0 },
        { inFunction("{ let x = 1; } let x = 2u;"), "", 0, 0 },
        // Locals shadow module-scope names, module-scope names shadow the builtins.
        { "const x = 1;\nfn f() { let x = 2u; }", "", 0, 0 },
        { "alias vec3f = vec4<f32>;\nconst c: vec3f = vec4<f32>(1.0);", "", 0, 0 },
        { "const f32 = 1;\nconst c = f32;", "", 0, 0 },
        { "struct i32 { x: u32 }\nvar<private> v: i32;\nfn f() -> u32 { return v.x; }", "", 0, 0 },
        { inFunction("let vec2 = 1u; _ = vec2<i32>(1);"), "cannot call value of type 'u32'", 2, 19 },
        // A local name shadows a builtin type name for the rest of its block only.
        { inFunction("{ let f32 = 1; } var x: f32 = 2.0;"), "", 0, 0 },
        { inFunction("let f32 = 1; var x: f32 = 2.0;"), "cannot use value 'f32' as type", 2, 20 },
        // A function is bound after its body: it cannot name itself as a value inside it.
        { "fn f() { let g = 1; }\nfn g() { }", "", 0, 0 },
        // Const assertions have no name.
        { "const_assert(1 > 2);", "const assertion failed", 1, 0 },
        { "const_assert(true);\nconst_assert(true);", "", 0, 0 },
    });
}

TEST(TypeCheckFrame, FirstErrorInDeclarationOrder)
{
    // After global ordering `y` comes first, so its error is the one reported.
    expectCheckCases({
        { "const x: i32 = y;\nconst y: u32 = 4294967296;", "value 4294967296 cannot be represented as 'u32'", 2, 0 },
        { "const_assert(false);\nconst_assert(1);", "const assertion failed", 1, 0 },
        { "var<private> a: vec3;\nvar<private> b: f32<i32>;", "type 'vec3' requires template arguments", 1, 16 },
    });
}

TEST(TypeCheckFrame, SuccessfulCheckHasNoWarnings)
{
    auto checked = checkedModule(
        "struct S { a: f32, b: array<u32, 4> }\n"
        "alias T = S;\n"
        "const c = 3;\n"
        "override o: u32 = 2;\n"
        "var<private> p: T;\n"
        "@group(0) @binding(0) var<storage, read_write> s: array<u32>;\n"
        "fn g(x: f32) -> f32 { let y = x * 2.0; var z = y; return z; }\n"
        "@compute @workgroup_size(1) fn main() { _ = g(1.0); }\n");
    ASSERT_TRUE(checked);
    EXPECT_TRUE(std::get<WGSL::SuccessfulCheck>(checked->result()).warnings.isEmpty());
}

TEST(TypeCheckFrame, ModuleScopeNamesDoNotLeakBetweenModules)
{
    // The first module shadows builtin names; the next module checked in the same process sees them again.
    expectCheckCases({
        { "alias vec3f = vec4<f32>;\nconst read = 1;\nconst c: vec3f = vec4<f32>(1.0);", "", 0, 0 },
        { "const c: vec3f = vec4<f32>(1.0);", "cannot initialize var of type 'vec3<f32>' with value of type 'vec4<f32>'", 1, 0 },
        { "@group(0) @binding(0) var<storage, read> x: i32;", "", 0, 0 },
    });
}

namespace {

// Enters every variable and parameter under a running number and records, for every identifier expression,
// the number found for its name (-1 when none).
class ScopeRecorder final : public WGSL::AST::ScopedVisitor<int> {
    using Base = WGSL::AST::ScopedVisitor<int>;

public:
    using Base::visit;

    void visit(WGSL::AST::Parameter& parameter) override
    {
        Base::visit(parameter);
        introduceVariable(parameter.name().id(), m_next++);
    }

    void visit(WGSL::AST::Variable& variable) override
    {
        Base::visit(variable);
        introduceVariable(variable.name().id(), m_next++);
    }

    void visit(WGSL::AST::IdentifierExpression& identifier) override
    {
        auto* found = readVariable(identifier.identifier().id());
        m_lookups.push_back(std::string(identifier.identifier().id().utf8().data()) + "=" + std::to_string(found ? *found : -1));
    }

    const std::vector<std::string>& lookups() const { return m_lookups; }

private:
    int m_next { 0 };
    std::vector<std::string> m_lookups;
};

} // namespace

TEST(TypeCheckScopes, ScopedVisitorOpensAScopePerBlockFunctionForAndLoop)
{
    std::string source =
        "fn f(p: i32) {\n"
        "  _ = p;\n"
        "  let a = 1;\n"
        "  { let b = a; _ = b; }\n"
        "  _ = b;\n"
        "  loop {\n"
        "    var c = 3;\n"
        "    continuing { let d = c; _ = d; break if true; }\n"
        "  }\n"
        "  _ = c;\n"
        "  _ = d;\n"
        "  for (var i = 0; i < 1; i++) { _ = i; }\n"
        "  _ = i;\n"
        "  { let a = 7; _ = a; }\n"
        "  _ = a;\n"
        "}\n"
        "fn g() { _ = p; _ = a; }\n";
    WGSL::ShaderModule module(Orrin::String(std::span<const char>(source.data(), source.size())), WGSL::Configuration { });
    ASSERT_FALSE(WGSL::parse(module));
    ScopeRecorder recorder;
    recorder.visit(module);
    std::vector<std::string> expected {
        "i32=-1", // the parameter's type, looked up before the parameter is entered
        "p=0", // the parameter, in the function's scope
        "a=1", "b=2", // the block sees the outer local and its own
        "b=-1", // gone after the block
        "c=3", "d=4", // the continuing block sees the loop body's names
        "c=-1", "d=-1",
        "i=5", "i=5", "i=5", // the for scope covers test, update and body
        "i=-1",
        "a=6", // an inner declaration shadows the outer one...
        "a=1", // ...and the outer one is found again afterwards
        "p=-1", "a=-1", // nothing of f is left in g
    };
    EXPECT_EQ(recorder.lookups(), expected);
}

TEST(TypeCheckScopes, ContextProviderLookupAndShadowing)
{
    WGSL::ContextProvider<int>::GlobalMap globals;
    globals.add(Orrin::String("g"_s), 100);
    globals.add(Orrin::String("h"_s), 200);
    WGSL::ContextProvider<int> provider(globals);
    using Scope = WGSL::ContextProvider<int>::ContextScope;

    EXPECT_EQ(*provider.readVariable(Orrin::String("g"_s)), 100);
    EXPECT_FALSE(provider.readVariable(Orrin::String("x"_s)));
    // The outermost scope shadows a global name; a second entry keeps the first value.
    ASSERT_TRUE(provider.introduceVariable(Orrin::String("g"_s), 1));
    EXPECT_FALSE(provider.introduceVariable(Orrin::String("g"_s), 2));
    EXPECT_EQ(*provider.readVariable(Orrin::String("g"_s)), 1);
    {
        Scope scope(&provider);
        EXPECT_EQ(*provider.readVariable(Orrin::String("g"_s)), 1);
        EXPECT_EQ(*provider.readVariable(Orrin::String("h"_s)), 200);
        // Inner scopes shadow outer ones without complaint.
        EXPECT_TRUE(provider.introduceVariable(Orrin::String("g"_s), 3));
        EXPECT_TRUE(provider.introduceVariable(Orrin::String("h"_s), 4));
        {
            Scope inner(&provider);
            EXPECT_EQ(*provider.readVariable(Orrin::String("g"_s)), 3);
            EXPECT_TRUE(provider.introduceVariable(Orrin::String("x"_s), 5));
        }
        EXPECT_FALSE(provider.readVariable(Orrin::String("x"_s)));
        EXPECT_EQ(*provider.readVariable(Orrin::String("h"_s)), 4);
    }
    EXPECT_EQ(*provider.readVariable(Orrin::String("g"_s)), 1);
    EXPECT_EQ(*provider.readVariable(Orrin::String("h"_s)), 200);

    // Without a global map nothing is found but what was entered.
    WGSL::ContextProvider<int> plain;
    EXPECT_FALSE(plain.readVariable(Orrin::String("g"_s)));
}
