#include "CompilerTestSupport.h"

using namespace CompilerTest;

namespace {

struct PointerCase {
    const char* source;
    // The dump of the last function, exactly.
    const char* function;
};

const char* prelude = "fn f() -> i32 { return 0; }\n"
                      "fn put(p: ptr<function, i32>) { *p = 1; }\n"
                      "@group(0) @binding(0) var tex: texture_2d<f32>;\n"
                      "@group(0) @binding(1) var smp: sampler;\n";

const PointerCase pointerCases[] = {
    // The pointer let goes; the dereference folds to the variable.
    { "fn t() { var v = 1; let p = &v; *p = 2; }",
        "fn function2()\n{\n    var local0 = 1;\n    local0 = 2;\n}\n\n" },
    // A let of a let: both go, and the dereference folds through both substitutions.
    { "fn t() { var v = 1; let p = &v; let q = p; *q = 2; }",
        "fn function2()\n{\n    var local0 = 1;\n    local0 = 2;\n}\n\n" },
    // As an argument the pointer is the address-of expression.
    { "fn t() { var v = 1; let p = &v; put(p); }",
        "fn function2()\n{\n    var local0 = 1;\nfunction1(&local0);\n}\n\n" },
    // Texture and sampler lets become phony assignments; their uses name the globals.
    { "fn t() -> vec4f { let x = tex; let s = smp; return textureSample(x, s, vec2f()); }",
        "fn function2() ->  vec4f\n{\n    _ = global0;\n    _ = global1;\n    return textureSample(global0, global1, vec2f());\n}\n\n" },
    // A phony assignment of a pointer goes; one of a value stays.
    { "fn t() { var v = 1; let p = &v; _ = &v; _ = p; _ = v; }",
        "fn function2()\n{\n    var local0 = 1;\n    _ = local0;\n}\n\n" },
    // Value lets and vars stay, as do their uses.
    { "fn t() { let a = vec2f(); var b = a; b = a; }",
        "fn function2()\n{\n    var local0 = vec2f();\n    var local1 = local0;\n    local1 = local0;\n}\n\n" },
    // Several pointer lets in one list; the statements between keep their order.
    { "fn t() { var v = 1; var w = 2; let p = &v; v = 3; let q = &w; *p = *q; w = 4; }",
        "fn function2()\n{\n    var local0 = 1;\n    var local1 = 2;\n    local0 = 3;\n    local0 = local1;\n    local1 = 4;\n}\n\n" },
    // `*&` written in the source folds too; `&*` stays.
    { "fn t(q: ptr<function, i32>) { var v = 1; *&v = 2; put(&*q); }",
        "fn function2(\n    parameter1: ptr<function, i32>\n)\n{\n    var local0 = 1;\n    local0 = 2;\nfunction1(&*parameter1);\n}\n\n" },
    // Nested blocks: the let is substituted in the block that sees it.
    { "fn t() { var v = 1; let p = &v; if true { *p = 2; } }",
        "fn function2()\n{\n    var local0 = 1;\n    if true\n    {\n        local0 = 2;\n    }\n\n}\n\n" },
};

} // namespace

TEST(PointerRewriting, Table)
{
    for (auto& testCase : pointerCases) {
        SCOPED_TRACE(testCase.source);
        CheckedModule checked(std::string(prelude) + testCase.source);
        ASSERT_TRUE(checked.succeeded()) << checked.outcome();
        auto at = checked.dump().find("fn function2(");
        ASSERT_NE(at, std::string::npos) << checked.dump();
        EXPECT_EQ(checked.dump().substr(at), testCase.function);
    }
}

// A pointer let in a loop body is substituted in the continuing block and the break-if condition.
TEST(PointerRewriting, ContinuingBlockSeesTheBodysPointers)
{
    CheckedModule checked("fn t() { var v = 1; loop { let p = &v; continuing { *p = *p + 1; break if *p > 3; } } }");
    ASSERT_TRUE(checked.succeeded()) << checked.outcome();
    EXPECT_NE(checked.dump().find("local0 = local0 + 1;"), std::string::npos) << checked.dump();
    EXPECT_EQ(checked.dump().find("local1"), std::string::npos) << checked.dump();
    // The break-if condition reads v through the folded dereference.
    auto unaries = collect<WGSL::AST::UnaryExpression>(checked.module());
    for (auto* unary : unaries)
        EXPECT_NE(unary->operation(), WGSL::AST::UnaryOperation::Dereference);
}

// The substituted initializer is one node that all uses forward to, with the use's span; a fold takes the
// dereference's type.
TEST(PointerRewriting, UsesShareTheInitializer)
{
    // The prelude takes the first four lines.
    CheckedModule checked(std::string(prelude) + "fn t() {\n  var v = 1;\n  let p = &v;\n  put(p);\n  put(p);\n  *p = 3;\n}");
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto identities = collect<WGSL::AST::IdentityExpression>(checked.module());
    std::vector<WGSL::AST::IdentityExpression*> arguments;
    WGSL::AST::IdentityExpression* folded = nullptr;
    for (auto* identity : identities) {
        if (Orrin::is<WGSL::AST::UnaryExpression>(identity->expression()))
            arguments.push_back(identity);
        else if (Orrin::is<WGSL::AST::IdentifierExpression>(identity->expression()) && identity->span().line == 10)
            folded = identity;
    }
    // The dereference's operand forwarded too, but the fold replaced the dereference itself.
    ASSERT_EQ(arguments.size(), 2u);
    EXPECT_EQ(&arguments[0]->expression(), &arguments[1]->expression());
    EXPECT_EQ(arguments[0]->span().line, 8u);
    EXPECT_EQ(arguments[0]->span().lineOffset, 6u);
    EXPECT_EQ(arguments[1]->span().line, 9u);
    EXPECT_EQ(arguments[0]->inferredType(), arguments[0]->expression().inferredType());
    ASSERT_TRUE(folded);
    EXPECT_EQ(&folded->expression(), &Orrin::downcast<WGSL::AST::UnaryExpression>(arguments[0]->expression()).expression());
    EXPECT_EQ(folded->span().lineOffset, 2u);
    EXPECT_TRUE(folded->inferredType());
    auto* type = folded->inferredType();
    EXPECT_TRUE(std::holds_alternative<WGSL::Types::Reference>(*type));
}
