// The prepared entry point's body: its argument-buffer parameters, the lets that read the resources out of
// them, and the private and workgroup variables as locals.

#include "LayoutTestSupport.h"

#include <vector>

namespace {

using namespace LayoutTestSupport;
using namespace WGSL;

// The rows pair a shader with pieces of its prepared dump. The expected pieces are looked for in
// the order given, so FinalBodyOrder fixes a sequence: parameters, locals, the zeroing under the
// index test, the barrier, the let that reads `u`, the user's own statements, and then the
// structure, which is printed after the function. Pieces are written on one line because they are
// compared with the squeezed dump, not with the raw one.
const PreparedCase preparedCases[] = {
    { "LocalsComeInReverseOrderOfFirstRead",
        "var<private> a: f32;\nvar<private> b: f32;\n@compute @workgroup_size(1) fn main() { a = b; }",
        { "{ var<private,read_write> global1: f32; var<private,read_write> global0: f32; global0 = global1; }" }, { } },
    { "FinalBodyOrder",
        "var<workgroup> w: f32;\nvar<private> p: f32;\n@group(0) @binding(0) var<uniform> u: vec4<f32>;\n"
        "@compute @workgroup_size(1) fn main() { w = u.x; p = w; }",
        { "fn function0( @group(0) __ArgumentBuffer_0: __ArgumentBufferT_0_0 @builtin(local_invocation_index) __localInvocationIndex: u32 ) {",
            "var<private,read_write> global1: f32; var<workgroup,read_write> global0: f32;",
            "if __localInvocationIndex == 0u { __wgslZeroWorkgroupVar(global0); } workgroupBarrier();",
            "var global2: vec4<f32>& = __ArgumentBuffer_0.global2; global0 = global2.x; global1 = global0; }",
            "struct __ArgumentBufferT_0_0 { @binding(0) global2: vec4<f32>& }" },
        { } },
    { "FragmentWithSampleMaskGetsDynamicOffsets",
        "@fragment fn main(@builtin(sample_mask) m: u32) -> @location(0) vec4<f32> { return vec4<f32>(f32(m)); }",
        { "@group(8) __DynamicOffsets: u32" }, { "__ArgumentBuffer" } },
    { "FragmentWithoutDepthOrMaskGetsNone",
        "@fragment fn main() -> @location(0) vec4<f32> { return vec4<f32>(); }", { "fn function0(" }, { "__DynamicOffsets" } },
    { "DefaultLayoutHasNoDynamicOffsets",
        "@group(0) @binding(0) var<storage, read_write> a: vec4<f32>;\n@compute @workgroup_size(1) fn main() { a = vec4<f32>(); }",
        { "var global0: vec4<f32>& = __ArgumentBuffer_0.global0;" }, { "__DynamicOffsets", "__dynamicOffset" } },
    { "ExternalTextureIsReadThroughItsHiddenField",
        "@group(0) @binding(0) var t: texture_external;\n@group(0) @binding(1) var s: sampler;\n"
        "@fragment fn main() -> @location(0) vec4<f32> { return textureSampleBaseClampToEdge(t, s, vec2<f32>()); }",
        { "= __ArgumentBuffer_0.__global0;", "struct __ArgumentBufferT_0_0 { @binding(0) global0: texture_external&, @binding(6) global1: sampler& }" }, { } },
    { "VertexArgumentBuffersCarryTheirGroups",
        "@group(0) @binding(0) var<uniform> a: vec4<f32>;\n@group(2) @binding(0) var<uniform> b: vec4<f32>;\n"
        "@vertex fn main() -> @builtin(position) vec4<f32> { return a + b; }",
        { "@group(0) __ArgumentBuffer_0: __ArgumentBufferT_0_0", "@group(2) __ArgumentBuffer_2: __ArgumentBufferT_0_2" }, { } },
};

TEST_P(PreparedBody, ShowsTheRewrite)
{
    auto& testCase = GetParam();
    CheckedModule checked(testCase.source, deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto outcome = prepareWith(checked.module(), "main", nullptr);
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
    auto prepared = squeezed(dump(checked.module()));
    // `at` moves to one past the start of the last hit, not past its end, so two pieces may
    // overlap but can never match in swapped order. A piece that is not found leaves `at` where it
    // was, and the remaining pieces are still tried from the last hit.
    size_t at = 0;
    for (auto* piece : testCase.expected) {
        auto found = prepared.find(piece, at);
        EXPECT_NE(found, std::string::npos) << piece << "\n" << prepared;
        if (found != std::string::npos)
            at = found + 1;
    }
    // Absent pieces are searched from the start of the dump, whatever the ordered search above has
    // reached.
    for (auto* piece : testCase.absent)
        EXPECT_EQ(prepared.find(piece), std::string::npos) << piece << "\n" << prepared;
}

INSTANTIATE_TEST_SUITE_P(Layouts, PreparedBody, testing::ValuesIn(preparedCases), [](auto& info) { return std::string(info.param.name); });


// Looks at the rewritten body as nodes, for what text does not show: roles, inferred types and the
// marks on generated loops. The single user statement becomes five: the local `tile`, the `if`
// that zeroes it, the barrier, the let for `u`, and the assignment itself.
TEST(PreparedBodyTree, StatementsAndFlags)
{
    CheckedModule checked("var<workgroup> tile: array<array<f32, 4>, 4>;\n@group(0) @binding(0) var<uniform> u: vec4<f32>;\n"
                    "@compute @workgroup_size(1) fn main() { tile[0][0] = u.x; }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto& module = checked.module();
    auto outcome = prepareWith(module, "main", nullptr);
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
    EXPECT_TRUE(module.usesZeroInitializeWorkgroupMemory());

    auto& function = entryFunction(module);
    auto& statements = function.body().statements();
    // An assertion and not an expectation, because the lines below index into the list.
    ASSERT_EQ(statements.size(), 5u);
    EXPECT_EQ(statements[0].get().kind(), AST::NodeKind::VariableStatement);
    auto& ifStatement = Orrin::downcast<AST::IfStatement>(statements[1].get());
    // There is no else branch: invocations other than the one with index 0 skip the zeroing and go
    // straight to the barrier, which keeps them from reading the memory too early.
    EXPECT_FALSE(ifStatement.maybeFalseBody());
    EXPECT_EQ(ifStatement.test().inferredType(), module.types().boolType());
    // `tile` is an array of arrays, so the zeroing is a loop within a loop. A scalar, as in
    // FinalBodyOrder, is zeroed by a plain call with no loop.
    auto& outer = Orrin::downcast<AST::ForStatement>(ifStatement.trueBody().statements()[0].get());
    EXPECT_TRUE(outer.isInternallyGenerated());
    auto& inner = Orrin::downcast<AST::ForStatement>(outer.body().statements()[0].get());
    EXPECT_TRUE(inner.isInternallyGenerated());
    auto& barrier = Orrin::downcast<AST::CallStatement>(statements[2].get());
    EXPECT_EQ(text(Orrin::downcast<AST::IdentifierExpression>(barrier.call().target()).identifier().id()), "workgroupBarrier");
    auto& let = Orrin::downcast<AST::VariableStatement>(statements[3].get()).variable();
    EXPECT_EQ(let.flavor(), AST::VariableFlavor::Let);
    EXPECT_EQ(let.role(), AST::VariableRole::PackedResource);

    // The parameters: argument buffer with its group, then the new local invocation index.
    auto& parameters = function.parameters();
    // `main` is written without parameters, so both of these come from the preparation.
    ASSERT_EQ(parameters.size(), 2u);
    EXPECT_EQ(parameters[0].get().role(), AST::ParameterRole::BindGroup);
    auto& group = Orrin::downcast<AST::GroupAttribute>(parameters[0].get().attributes()[0].get());
    EXPECT_EQ(Orrin::downcast<AST::AbstractIntegerLiteral>(group.value()).value(), 0);
    EXPECT_TRUE(parameters[0].get().typeName().inferredType());
    EXPECT_EQ(parameters[1].get().role(), AST::ParameterRole::UserDefined);
    // The generated parameter carries its builtin only as an attribute node; `builtin()` stays
    // empty for it. Code that wants the builtin of such a parameter has to read the attribute
    // list.
    EXPECT_FALSE(parameters[1].get().builtin());
    EXPECT_EQ(Orrin::downcast<AST::BuiltinAttribute>(parameters[1].get().attributes()[0].get()).builtin(), Builtin::LocalInvocationIndex);
}

} // namespace
