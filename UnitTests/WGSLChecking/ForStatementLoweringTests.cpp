// Which for statements the static check lowers into a block and a loop, the shape it gives them, that the
// lowering is undone with the compilation scope that holds it, and that the uniformity analysis judges a lowered
// for as it judges the same loop written with a plain header.

#include "CompilerTestSupport.h"

#include "WGSL/CompilationScope.h"
#include "WGSL/ForStatementLowering.h"
#include "WGSL/Passes.h"

#include <string>
#include <string_view>

using namespace CompilerTest;

namespace {

const char* const prelude = "@group(0) @binding(0) var<storage, read_write> a: array<i32, 4>;\n"
                            "@group(0) @binding(1) var<storage, read_write> vs: array<vec3f, 4>;\n"
                            "struct S { v: vec3f, f: f32 }\n"
                            "@group(0) @binding(2) var<storage, read_write> s: array<S, 4>;\n"
                            "var<workgroup> counter: atomic<u32>;\n"
                            "var<private> n: u32;\n"
                            "fn idx() -> u32 { n++; return n % 4u; }\n";

std::string shader(const std::string& statements)
{
    return std::string(prelude) + "@compute @workgroup_size(1) fn main() {\n  var v = vec4f();\n  var u = 0u;\n" + statements + "\n}\n";
}

struct LoweringCase {
    const char* statements;
    // How many for statements the check leaves; the rest are lowered.
    unsigned forsLeft;
};

const LoweringCase loweringCases[] = {
    // A compound assignment whose target holds a call with a side effect, as update or initializer.
    { "for (var i = 0; i < 2; a[idx()] += 1) { }", 0 },
    { "for (a[idx()] += 1; a[0] < 2; ) { break; }", 0 },
    { "for (var i = 0; i < 2; a[idx()] -= 1) { }", 0 },
    { "for (var i = 0; i < 2; a[idx()] *= 2) { }", 0 },
    { "for (var i = 0; i < 2; a[idx()] <<= 1u) { }", 0 },
    { "for (var i = 0; i < 2; a[idx()] |= 1) { }", 0 },
    { "for (var i = 0; i < 2; a[atomicAdd(&counter, 1u) % 4u] += 1) { }", 0 },
    { "for (var i = 0; i < 2; vs[idx()] *= 2.0) { }", 0 },
    { "for (var i = 0; i < 2; vs[idx()].x += 2.0) { }", 0 },
    // A swizzle of several components, assigned or compound-assigned, and a compound assignment to a swizzle
    // of a swizzle.
    { "for (var i = 0; i < 2; v.xy += vec2f(1.0)) { }", 0 },
    { "for (var i = 0; i < 2; v.zx = vec2f(f32(i))) { i++; }", 0 },
    { "for (v.yw = vec2f(1.0); v.x < 2.0; ) { break; }", 0 },
    { "for (v.xy *= 2.0; v.x < 2.0; ) { break; }", 0 },
    { "for (var i = 0; i < 2; v.zy.x += 1.0) { i++; }", 0 },
    { "for (var i = 0u; i < 2u; s[i].v.xy += vec2f(2.0)) { i++; }", 0 },
    // Nested anywhere a statement list is: in a lowered for's body, a loop's continuing block, a switch
    // clause, a while, an else.
    { "for (var i = 0; i < 2; v.xy += vec2f(1.0)) { for (var j = 0; j < 2; a[idx()] += 1) { } }", 0 },
    { "loop { continuing { for (var j = 0; j < 2; v.xy += vec2f(1.0)) { } break if true; } }", 0 },
    { "switch u { case 1u { for (; u < 2u; v.xy += vec2f(1.0)) { } } default { } }", 0 },
    { "while u < 2u { for (; u < 2u; v.xy += vec2f(1.0)) { u++; } }", 0 },
    { "if u == 0u { } else { for (; u < 2u; v.xy += vec2f(1.0)) { u++; } }", 0 },
    // Header parts that are one plain expression stay, calls with side effects in a plain assignment's
    // target or in an increment's included (each is written once).
    { "for (var i = 0; i < 2; i += 1) { }", 1 },
    { "for (var i = 0; i < 2; v.x += 1.0) { i++; }", 1 },
    { "for (var i = 0u; i < 2u; s[i].v.x += 2.0) { i++; }", 1 },
    { "for (var i = 0u; i < 2u; a[min(i, 3u)] += 1) { i++; }", 1 },
    { "for (var i = 0; i < 2; v.x = 1.0) { i++; }", 1 },
    { "for (a[idx()] = 1; u < 2u; a[idx()]++) { u++; }", 1 },
    { "for (u = idx(); u < 2u; u += idx()) { }", 1 },
    { "for (;;) { break; }", 1 },
    { "for (var i = 0; i < 2; i++) { for (var j = 0; j < 2; v.xy += vec2f(1.0)) { } }", 1 },
};

TEST(ForStatementLowering, LowersExactlyTheHeadersMetalCannotHold)
{
    for (auto& row : loweringCases) {
        auto source = shader(row.statements);
        SCOPED_TRACE(source);
        auto checked = checkedModule(source);
        ASSERT_TRUE(checked);
        EXPECT_EQ(collect<WGSL::AST::ForStatement>(checked->module()).size(), row.forsLeft);
    }
}

// The for's own nodes take their places in { initializer; loop { if (!test) { break; } body continuing
// { update } } }, with the behaviours the checker would give that loop.
TEST(ForStatementLowering, BuildsTheBlockAndLoopFromTheForsOwnNodes)
{
    auto source = shader("for (var i = 0; i < 2; a[idx()] += 1) { if i == 1 { continue; } i++; }");
    WGSL::ShaderModule module(string(source), allFeatures());
    auto passes = WGSL::checkingPasses();
    size_t pass = 0;
    for (; std::string_view(passes[pass].name) != "lowerForStatements"; ++pass)
        ASSERT_FALSE(passes[pass].run(module)) << passes[pass].name;

    auto fors = collect<WGSL::AST::ForStatement>(module);
    ASSERT_EQ(fors.size(), 1u);
    auto& statement = *fors[0];
    auto* initializer = statement.maybeInitializer();
    auto* test = statement.maybeTest();
    auto* update = statement.maybeUpdate();
    auto* body = &statement.body();
    auto behaviors = statement.behaviors();
    ASSERT_TRUE(WGSL::forHeaderNeedsLowering(statement));

    auto& loop = WGSL::lowerForStatement(module, statement);
    // The for's storage, the last statement of the entry point, now holds the block.
    auto& entryPoint = Orrin::downcast<WGSL::AST::Function>(module.declarations().last().get());
    auto& block = entryPoint.body().statements().last().get();
    ASSERT_EQ(block.kind(), WGSL::AST::NodeKind::CompoundStatement);
    auto& blockStatements = Orrin::downcast<WGSL::AST::CompoundStatement>(block).statements();
    ASSERT_EQ(blockStatements.size(), 2u);
    EXPECT_EQ(&blockStatements[0].get(), initializer);
    EXPECT_EQ(&blockStatements[1].get(), &loop);
    EXPECT_EQ(block.behaviors(), behaviors);
    EXPECT_EQ(loop.behaviors(), behaviors);

    ASSERT_EQ(loop.body().size(), 2u);
    auto* check = Orrin::dynamicDowncast<WGSL::AST::IfStatement>(loop.body()[0].get());
    ASSERT_TRUE(check);
    auto* negation = Orrin::dynamicDowncast<WGSL::AST::UnaryExpression>(check->test());
    ASSERT_TRUE(negation);
    EXPECT_EQ(negation->operation(), WGSL::AST::UnaryOperation::Not);
    EXPECT_EQ(&negation->expression(), test);
    ASSERT_TRUE(negation->inferredType());
    EXPECT_TRUE(WGSL::isPrimitive(negation->inferredType(), WGSL::Types::Primitive::Bool));
    ASSERT_EQ(check->trueBody().statements().size(), 1u);
    EXPECT_EQ(check->trueBody().statements()[0].get().kind(), WGSL::AST::NodeKind::BreakStatement);
    EXPECT_FALSE(check->maybeFalseBody());
    EXPECT_EQ(check->behaviors(), WGSL::Behaviors({ WGSL::Behavior::Break, WGSL::Behavior::Next }));
    EXPECT_EQ(&loop.body()[1].get(), body);
    EXPECT_EQ(loop.bodyBehaviors(), WGSL::Behaviors({ WGSL::Behavior::Break, WGSL::Behavior::Continue, WGSL::Behavior::Next }));

    ASSERT_TRUE(loop.continuing());
    ASSERT_EQ(loop.continuing()->body.size(), 1u);
    EXPECT_EQ(&loop.continuing()->body[0].get(), update);
    EXPECT_FALSE(loop.continuing()->breakIf);

    // The rest of the check takes the lowered loop.
    for (; pass < passes.size(); ++pass)
        ASSERT_FALSE(passes[pass].run(module)) << passes[pass].name;
}

// A for without a test needs no `if`, and one without an update no continuing block.
TEST(ForStatementLowering, LeavesOutTheAbsentParts)
{
    auto source = shader("for (v.xy = vec2f(1.0);;) { break; }");
    WGSL::ShaderModule module(string(source), allFeatures());
    auto passes = WGSL::checkingPasses();
    for (size_t pass = 0; std::string_view(passes[pass].name) != "lowerForStatements"; ++pass)
        ASSERT_FALSE(passes[pass].run(module)) << passes[pass].name;
    auto fors = collect<WGSL::AST::ForStatement>(module);
    ASSERT_EQ(fors.size(), 1u);
    auto* body = &fors[0]->body();
    auto& loop = WGSL::lowerForStatement(module, *fors[0]);
    ASSERT_EQ(loop.body().size(), 1u);
    EXPECT_EQ(&loop.body()[0].get(), body);
    EXPECT_EQ(loop.bodyBehaviors(), body->behaviors());
    EXPECT_FALSE(loop.continuing());
}

// Called inside a compilation scope, as a rewrite of prepare would, the lowering is undone when the scope
// closes: the next preparation starts from the checked for statement.
TEST(ForStatementLowering, IsUndoneWithItsScope)
{
    auto checked = checkedModule(shader("for (var i = 0; i < 2; i++) { for (var j = 0; j < 2; u += 1u) { if j == 1 { continue; } } }"), allFeatures(deviceConfiguration()));
    ASSERT_TRUE(checked);
    auto& module = checked->module();
    auto before = dump(module);
    auto fors = collect<WGSL::AST::ForStatement>(module);
    ASSERT_EQ(fors.size(), 2u);
    {
        WGSL::CompilationScope scope(module);
        for (auto* statement : fors)
            WGSL::lowerForStatement(module, *statement);
        EXPECT_TRUE(collect<WGSL::AST::ForStatement>(module).empty());
        EXPECT_EQ(collect<WGSL::AST::LoopStatement>(module).size(), 2u);
    }
    EXPECT_EQ(dump(module), before);
    EXPECT_EQ(collect<WGSL::AST::ForStatement>(module), fors);
    EXPECT_TRUE(collect<WGSL::AST::LoopStatement>(module).empty());
    auto compiled = compile(module);
    EXPECT_TRUE(compiled.text) << compiled.error;
}

// Each row is written twice, with a header that is lowered and with one that is not; the verdict and the
// first message, at the same place, are the same.
struct UniformityPair {
    const char* lowered;
    const char* plain;
    // The first error of both, or "" when both pass.
    const char* message;
};

const UniformityPair uniformityPairs[] = {
    // A non-uniform test makes the body non-uniform.
    { "for (var i = 0u; i < lid; v.xy += vec2f(1.0)) {\n    workgroupBarrier(); }",
        "for (var i = 0u; i < lid; v.x += 1.0) {\n    workgroupBarrier(); }",
        "call to 'workgroupBarrier' requires uniform control flow" },
    { "for (var i = 0u; i < 4u; v.xy += vec2f(1.0)) {\n    workgroupBarrier(); }",
        "for (var i = 0u; i < 4u; v.x += 1.0) {\n    workgroupBarrier(); }", "" },
    // A non-uniform continue: the rest of the body and the next iterations are non-uniform.
    { "for (var i = 0u; i < 4u; v.xy += vec2f(1.0)) {\n    if (lid == 0u) { continue; }\n    workgroupBarrier(); }",
        "for (var i = 0u; i < 4u; v.x += 1.0) {\n    if (lid == 0u) { continue; }\n    workgroupBarrier(); }",
        "call to 'workgroupBarrier' requires uniform control flow" },
    // The update makes the variable that a later test reads non-uniform.
    { "for (var i = 0u; v.x < 4.0; v.xy += vec2f(f32(lid))) {\n    workgroupBarrier(); }",
        "for (var i = 0u; v.x < 4.0; v.x += f32(lid)) {\n    workgroupBarrier(); }",
        "call to 'workgroupBarrier' requires uniform control flow" },
    // A non-uniform initializer.
    { "for (v.xy = vec2f(f32(lid)); v.x < 4.0; ) {\n    workgroupBarrier(); break; }",
        "for (v.x = f32(lid); v.x < 4.0; ) {\n    workgroupBarrier(); break; }",
        "call to 'workgroupBarrier' requires uniform control flow" },
    // A uniform break after the barrier.
    { "for (var i = 0u; ; v.xy += vec2f(1.0)) {\n    workgroupBarrier(); if (i > 2u) { break; } i++; }",
        "for (var i = 0u; ; v.x += 1.0) {\n    workgroupBarrier(); if (i > 2u) { break; } i++; }", "" },
};

TEST(ForStatementLowering, UniformityJudgesTheLoweredLoopAsThePlainOne)
{
    auto uniformityShader = [](const char* loop) {
        return std::string("@compute @workgroup_size(4) fn main(@builtin(local_invocation_index) lid: u32) {\n  var v = vec4f();\n  ")
            + loop + "\n}\n";
    };
    for (auto& pair : uniformityPairs) {
        auto lowered = outcomeOf(uniformityShader(pair.lowered));
        auto plain = outcomeOf(uniformityShader(pair.plain));
        SCOPED_TRACE(pair.lowered);
        EXPECT_EQ(lowered.message, pair.message);
        EXPECT_EQ(lowered.message, plain.message);
        EXPECT_EQ(lowered.line, plain.line);
        EXPECT_EQ(lowered.column, plain.column);
    }
}

} // namespace
