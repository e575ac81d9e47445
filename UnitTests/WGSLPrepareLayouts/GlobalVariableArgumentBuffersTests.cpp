/*
 * Shows what preparation does to an entry point's parameters and body, mostly with no caller
 * layout, and that all of it is undone afterwards. Globals that the function uses become locals or
 * argument buffer members, and workgroup memory gets code that zeroes it. Most cases compare
 * pieces of the dumped tree, while one test walks the nodes for facts the dump leaves out. Size
 * limits can depend on override values, so prepare only registers those checks and generate runs
 * them, which requires the outcome to be alive at that point. The last tests compare the module
 * before and after the outcome's life.
 */
#include "LayoutTestSupport.h"

#include <vector>

namespace {

using namespace LayoutTestSupport;
using namespace WGSL;

// The dump with every run of white space turned into one space: the rewrite's shape, not the dumper's layout.
std::string squeezed(const std::string& text)
{
    std::string result;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t') {
            space = true;
            continue;
        }
        // The space is written only when another character follows, and not at the very start, so
        // leading and trailing white space both vanish. For example, `a {`, a line break, four
        // spaces, `b` and a final line break come out as `a { b`.
        if (space && !result.empty())
            result += ' ';
        space = false;
        result += c;
    }
    return result;
}

// One shader with the pieces its rewritten dump must hold and those it must not. Pieces are
// written with single spaces, since they are matched against squeezed text.
struct PreparedCase {
    const char* name;
    const char* source;
    std::vector<const char*> expected; // in this order in the squeezed dump
    std::vector<const char*> absent;
};

// Zeroing is done by the invocation whose local index is 0, and the barrier stands after the `if`
// so that all invocations wait for it. The type decides the form: an atomic gets `atomicStore`, a
// constructible type one whole call, a structure holding an atomic one statement per member, and
// an array of arrays one loop per dimension. An index parameter that already exists is reused. In
// ExternalTextureIsReadThroughItsHiddenField the sampler after the external texture lands at id 6,
// not 1, so one binding can span several ids.
const PreparedCase preparedCases[] = {
    { "AtomicGetsAtomicStoreAndANewIndexParameter",
        "var<workgroup> counter: atomic<u32>;\n@compute @workgroup_size(1) fn main() { atomicAdd(&counter, 1u); }",
        { "fn function0( @builtin(local_invocation_index) __localInvocationIndex: u32 ) {",
            "var<workgroup,read_write> global0: atomic<u32>; if __localInvocationIndex == 0u { atomicStore(&global0, 0); } workgroupBarrier();" },
        { } },
    { "ExistingIndexParameterIsReused",
        "var<workgroup> counter: atomic<u32>;\n@compute @workgroup_size(1) fn main(@builtin(local_invocation_index) i: u32) { atomicAdd(&counter, i); }",
        { "if parameter0 == 0u { atomicStore(&global0, 0); } workgroupBarrier();" }, { "__localInvocationIndex" } },
    { "NestedArraysGetNestedLoops",
        "var<workgroup> tile: array<array<f32, 8>, 8>;\n@compute @workgroup_size(1) fn main() { tile[1][2] = 1.0; }",
        { "if __localInvocationIndex == 0u { for ( var __i0 = 0u;;__i0 < 8u; __i0 += 1u;) { for ( var __i1 = 0u;;__i1 < 8u; __i1 += 1u;) { "
          "__wgslZeroWorkgroupVar(global0[__i0][__i1]); } } } workgroupBarrier();" },
        { } },
    { "NonConstructibleStructureIsZeroedMemberByMember",
        "struct S { c: atomic<u32>, f: f32, }\nvar<workgroup> s: S;\n@compute @workgroup_size(1) fn main() { s.f = 1.0; }",
        { "{ atomicStore(&global0.field0, 0); __wgslZeroWorkgroupVar(global0.field1); } workgroupBarrier();" }, { } },
    { "ConstructibleStructureIsZeroedWhole",
        "struct S { a: i32, f: f32, }\nvar<workgroup> s: S;\n@compute @workgroup_size(1) fn main() { s.f = 1.0; }",
        { "{ __wgslZeroWorkgroupVar(global0); } workgroupBarrier();" }, { "field1)" } },
    { "OverrideSizedArrayLoopsToTheOverride",
        "override n: u32 = 4;\nvar<workgroup> w: array<f32, n>;\n@compute @workgroup_size(1) fn main() { w[0] = 1.0; }",
        { "for ( var __i0 = 0u;;__i0 < global0; __i0 += 1u;) { __wgslZeroWorkgroupVar(global1[__i0]); }" }, { } },
    { "PrivateOnlyGetsNoZeroing",
        "var<private> p: f32;\n@compute @workgroup_size(1) fn main() { p = 1.0; }",
        { "fn function0() { var<private,read_write> global0: f32; global0 = 1.000000; }" },
        { "workgroupBarrier", "__localInvocationIndex", "if " } },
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

class PreparedBody : public testing::TestWithParam<PreparedCase> { };

// Pieces are checked by plain text search, so they depend on the renaming in the dump: `global0`,
// `function0` and `parameter0` stand for the names in the source.
TEST_P(PreparedBody, ShowsTheRewrite)
{
    auto& testCase = GetParam();
    CheckedModule checked(testCase.source, deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    // A null layout makes prepare work out its own from the variables the entry point uses.
    auto outcome = prepareWith(checked.module(), "main", nullptr);
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
    // Dumped while the outcome is still in scope; once it is gone the tree is back to its original
    // form and none of the pieces could be found.
    auto prepared = squeezed(dump(checked.module()));
    size_t at = 0;
    for (auto* piece : testCase.expected) {
        auto found = prepared.find(piece, at);
        EXPECT_NE(found, std::string::npos) << piece << "\n" << prepared;
        // Moving on by one rather than by the piece's length lets neighbouring pieces overlap,
        // while each must still begin after the one before. After a miss the position stays where
        // it was, so one missing piece does not make the later ones fail as well.
        if (found != std::string::npos)
            at = found + 1;
    }
    // Searched over the whole dump, not just after the last expected piece. Short pieces such as
    // `if ` therefore rule out the construct anywhere in the module.
    for (auto* piece : testCase.absent)
        EXPECT_EQ(prepared.find(piece), std::string::npos) << piece << "\n" << prepared;
}

INSTANTIATE_TEST_SUITE_P(Layouts, PreparedBody, testing::ValuesIn(preparedCases), [](auto& info) { return std::string(info.param.name); });

// Takes the first entry point, which is enough because the sources used with it declare just one.
// The reference leads into the module's own tree, so it shows the rewritten function during a
// preparation and the restored one afterwards.
const AST::Function& entryFunction(ShaderModule& module)
{
    return module.callGraph().entryPoints()[0].function;
}

// Covers what the dump does not show: inferred types, roles, the mark on generated loops and the
// module's zeroing flag. The nodes are made after type checking has run, so prepare must fill in
// their types itself.
TEST(PreparedBodyTree, StatementsAndFlags)
{
    CheckedModule checked("var<workgroup> tile: array<array<f32, 4>, 4>;\n@group(0) @binding(0) var<uniform> u: vec4<f32>;\n"
                    "@compute @workgroup_size(1) fn main() { tile[0][0] = u.x; }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto& module = checked.module();
    auto outcome = prepareWith(module, "main", nullptr);
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
    // Set because the entry point uses a workgroup variable that has to be zeroed.
    EXPECT_TRUE(module.usesZeroInitializeWorkgroupMemory());

    auto& function = entryFunction(module);
    auto& statements = function.body().statements();
    // The five are the local for `tile`, the zeroing `if`, the barrier, the `let` for `u` and the
    // assignment from the source. The checks below index into them, so a different count must end
    // the test here.
    ASSERT_EQ(statements.size(), 5u);
    EXPECT_EQ(statements[0].get().kind(), AST::NodeKind::VariableStatement);
    auto& ifStatement = Orrin::downcast<AST::IfStatement>(statements[1].get());
    EXPECT_FALSE(ifStatement.maybeFalseBody());
    // Compared by address with the module's own bool type, so an equal but separately made type
    // would fail.
    EXPECT_EQ(ifStatement.test().inferredType(), module.types().boolType());
    // `tile` has two dimensions, so two loops are nested, and both must carry the generated mark
    // that tells them from loops in the source.
    auto& outer = Orrin::downcast<AST::ForStatement>(ifStatement.trueBody().statements()[0].get());
    EXPECT_TRUE(outer.isInternallyGenerated());
    auto& inner = Orrin::downcast<AST::ForStatement>(outer.body().statements()[0].get());
    EXPECT_TRUE(inner.isInternallyGenerated());
    // Third in the function body and thus beside the `if`, not within it. A barrier reached only
    // by invocation 0 would break WGSL's rule that all invocations of a workgroup must arrive at
    // it.
    auto& barrier = Orrin::downcast<AST::CallStatement>(statements[2].get());
    EXPECT_EQ(text(Orrin::downcast<AST::IdentifierExpression>(barrier.call().target()).identifier().id()), "workgroupBarrier");
    auto& let = Orrin::downcast<AST::VariableStatement>(statements[3].get()).variable();
    // The dump writes such a declaration with `var`, as FinalBodyOrder shows, so only the tree
    // reveals that it is a `let`.
    EXPECT_EQ(let.flavor(), AST::VariableFlavor::Let);
    EXPECT_EQ(let.role(), AST::VariableRole::PackedResource);

    // The parameters: argument buffer with its group, then the new local invocation index.
    auto& parameters = function.parameters();
    ASSERT_EQ(parameters.size(), 2u);
    EXPECT_EQ(parameters[0].get().role(), AST::ParameterRole::BindGroup);
    auto& group = Orrin::downcast<AST::GroupAttribute>(parameters[0].get().attributes()[0].get());
    EXPECT_EQ(Orrin::downcast<AST::AbstractIntegerLiteral>(group.value()).value(), 0);
    EXPECT_TRUE(parameters[0].get().typeName().inferredType());
    EXPECT_EQ(parameters[1].get().role(), AST::ParameterRole::UserDefined);
    // The new parameter counts as user-defined and its own builtin field stays empty; what it
    // stands for is recorded in the attribute alone. Code that looks for the local invocation
    // index must therefore read the attributes.
    EXPECT_FALSE(parameters[1].get().builtin());
    EXPECT_EQ(Orrin::downcast<AST::BuiltinAttribute>(parameters[1].get().attributes()[0].get()).builtin(), Builtin::LocalInvocationIndex);
}

// ----- the checks that wait for override values -----

struct DeferredCase {
    const char* name;
    const char* source;
    // Left empty, the overrides keep the defaults from the source.
    std::vector<std::pair<const char*, uint32_t>> overrides;
    const char* expected;
};

// The limits are inclusive. 4096 elements of 4 bytes make exactly 16384 and pass, and one more
// `f32` makes 16388 and fails; setting `n` to 4097 gives the same 16388 from a single array. For
// private variables 8192 elements make 32768, and the extra `f32` brings 32772. Only variables the
// entry point uses are added up, which is why the unused `b` does no harm.
const DeferredCase deferredCases[] = {
    { "WorkgroupAtTheLimit", "var<workgroup> a: array<f32, 4096>;\n@compute @workgroup_size(1) fn main() { a[0] = 1.0; }", { }, "" },
    { "WorkgroupOverTheLimit", "var<workgroup> a: array<f32, 4096>;\nvar<workgroup> b: f32;\n@compute @workgroup_size(1) fn main() { a[0] = b; }", { },
        "The combined byte size of all variables in the workgroup address space exceeds 16384 bytes" },
    { "UnusedWorkgroupDoesNotCount", "var<workgroup> a: array<f32, 4096>;\nvar<workgroup> b: f32;\n@compute @workgroup_size(1) fn main() { a[0] = 1.0; }", { }, "" },
    { "OverrideSizedWorkgroupWithItsDefault", "override n: u32 = 16;\nvar<workgroup> a: array<f32, n>;\n@compute @workgroup_size(1) fn main() { a[0] = 1.0; }", { }, "" },
    { "OverrideSizedWorkgroupWithItsValue", "override n: u32 = 16;\nvar<workgroup> a: array<f32, n>;\n@compute @workgroup_size(1) fn main() { a[0] = 1.0; }",
        { { "n", 4097 } }, "The combined byte size of all variables in the workgroup address space exceeds 16384 bytes" },
    { "PrivateAtTheLimit", "var<private> a: array<f32, 8192>;\n@compute @workgroup_size(1) fn main() { a[0] = 1.0; }", { }, "" },
    { "PrivateOverTheLimit", "var<private> a: array<f32, 8192>;\nvar<private> b: f32;\n@compute @workgroup_size(1) fn main() { a[0] = b; }", { },
        "The combined byte size of all variables in the private address space exceeds 32768 bytes" },
};

class DeferredChecks : public testing::TestWithParam<DeferredCase> { };

// Preparation has to succeed even where the sizes are too large, because the final size may hang
// on an override that is not known yet. The error may appear only once generate has the values.
TEST_P(DeferredChecks, RunWithTheOverrideValues)
{
    auto& testCase = GetParam();
    CheckedModule checked(testCase.source, deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    // Counted before prepare, since type checking may have registered validations of its own.
    size_t registered = checked.module().overrideValidations().size();
    auto outcome = prepareWith(checked.module(), "main", nullptr);
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
    OverrideValues values;
    // Overrides are looked up by their name in the source, such as `n`, not by the new name they
    // get in the dump.
    for (auto& [name, value] : testCase.overrides)
        values.add(string(name), ConstantValue(value));
    EXPECT_EQ(generateError(checked.module(), outcome, std::move(values)), testCase.expected);
    // Both size checks are registered for every prepared entry point that reads a global.
    EXPECT_GE(checked.module().overrideValidations().size(), registered + 2);
}

INSTANTIATE_TEST_SUITE_P(Layouts, DeferredChecks, testing::ValuesIn(deferredCases), [](auto& info) { return std::string(info.param.name); });

// An initializer that only override values can give is evaluated again by generate: one more check.
TEST(DeferredChecksRegistration, OverrideInitializerAddsACheck)
{
    // Prepares a fresh module for the given initializer and returns how many checks that added.
    // The shader reads both `p` and `o` in either run, so the initializer is the only difference
    // between them. The lambda uses EXPECT because googletest's ASSERT macros return without a
    // value, which a function returning a count does not allow.
    auto registered = [](const char* initializer) {
        CheckedModule checked(std::string("override o: f32 = 2.0;\nvar<private> p: f32 = ") + initializer + ";\n"
            "@compute @workgroup_size(1) fn main() { _ = p; _ = o; }", deviceConfiguration());
        EXPECT_TRUE(checked.succeeded()) << checked.error();
        size_t before = checked.module().overrideValidations().size();
        auto outcome = prepareWith(checked.module(), "main", nullptr);
        EXPECT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
        // Must be taken while the outcome is alive, since the checks it added are removed along
        // with it.
        size_t added = checked.module().overrideValidations().size() - before;
        EXPECT_EQ(generateError(checked.module(), outcome), "") << initializer;
        return added;
    };
    size_t constant = registered("1.0");
    // The two size checks, one for workgroup and one for private memory, are there even with a
    // constant initializer. The comparison below is relative to this number, so further common
    // checks would not upset it.
    EXPECT_GE(constant, 2u);
    EXPECT_EQ(registered("o"), constant + 1);
}

// ----- everything is undone with the preparation -----

const char* restoreSources[] = {
    "var<workgroup> tile: array<array<f32, 8>, 8>;\nstruct S { c: atomic<u32>, f: f32, }\nvar<workgroup> s: S;\nvar<private> p: i32;\n"
    "@compute @workgroup_size(1) fn main() { tile[1][2] = f32(p); s.f = 1.0; }",
    "@group(0) @binding(0) var<storage, read_write> a: array<u32>;\n@group(1) @binding(3) var<uniform> u: vec4<f32>;\n@group(1) @binding(0) var s: sampler;\n"
    "@group(1) @binding(1) var t: texture_2d<f32>;\n"
    "@fragment fn main() -> @location(0) vec4<f32> { a[0] = arrayLength(&a); return textureSample(t, s, u.xy); }",
    "@group(0) @binding(0) var t: texture_external;\n@group(0) @binding(1) var s: sampler;\n"
    "@fragment fn main(@builtin(sample_mask) m: u32) -> @location(0) vec4<f32> { return textureSampleBaseClampToEdge(t, s, vec2<f32>()); }",
    "override n: u32 = 4;\nvar<workgroup> w: array<f32, n>;\n@id(3) override k: f32 = 1.0;\n"
    "@compute @workgroup_size(1) fn main(@builtin(local_invocation_index) i: u32) { w[i] = k; }",
};

// The sources are chosen to set off different rewrites: zeroing loops, argument buffers in two
// groups with an array length, an external texture with a sample mask, and overrides with an index
// parameter that already exists.
TEST(PrepareRestore, TreeComesBackExactlyAfterEachPreparation)
{
    for (auto* source : restoreSources) {
        CheckedModule checked(source, deviceConfiguration());
        ASSERT_TRUE(checked.succeeded()) << source << "\n" << checked.error();
        auto& module = checked.module();
        auto before = dump(module);
        // Counts catch leftovers that the dump might not print, such as nodes still held by the
        // builder or validations still registered.
        size_t nodes = module.astBuilder().nodeCount();
        size_t declarations = module.declarations().size();
        size_t validations = module.overrideValidations().size();
        size_t parameters = entryFunction(module).parameters().size();
        // The second round shows that a restored module can be prepared again and that nothing
        // piles up from one preparation to the next.
        for (unsigned round = 0; round < 2; ++round) {
            {
                auto outcome = prepareWith(module, "main", nullptr);
                ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << source << "\n" << prepareError(outcome);
                // Guards the test against passing for nothing: if prepare changed no node, the
                // comparison after the block would hold trivially.
                EXPECT_NE(dump(module), before) << source;
                // Generating runs inside the block because it needs the prepared tree, and
                // whatever it leaves in the module must be gone afterwards too.
                EXPECT_EQ(generateError(module, outcome), "") << source;
            }
            EXPECT_EQ(dump(module), before) << source;
            EXPECT_EQ(module.astBuilder().nodeCount(), nodes) << source;
            EXPECT_EQ(module.declarations().size(), declarations) << source;
            EXPECT_EQ(module.overrideValidations().size(), validations) << source;
            EXPECT_EQ(entryFunction(module).parameters().size(), parameters) << source;
        }
    }
}

// Combines the features of a caller's layout in one preparation: members out of order, a
// placeholder, a length member and a dynamic offset. The module must come back unchanged, while
// the layout keeps what was written into it.
TEST(PrepareRestore, CallerLayoutPreparationRestoresTooAndKeepsMinBindingSize)
{
    CheckedModule checked("@group(0) @binding(0) var<storage, read_write> a: array<u32>;\n@group(0) @binding(2) var<uniform> u: vec4<f32>;\n"
                    "@compute @workgroup_size(1) fn main() { a[0] = u32(u.x); }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto& module = checked.module();
    auto before = dump(module);
    size_t nodes = module.astBuilder().nodeCount();
    // By id the order is `u` at 0, `a` at 1, the unused sampler at 2 and the length of `a` at 3,
    // which differs from the order of the entries.
    auto layout = layoutOf({ { entry(0, BufferBindingLayout { BufferBindingType::Storage, false, 0 }, 1, { ShaderStage::Compute }, 3),
        entry(2, BufferBindingLayout { BufferBindingType::Uniform, false, 0 }, 0, { ShaderStage::Compute }),
        entry(5, SamplerBindingLayout { SamplerBindingType::Filtering }, 2, { ShaderStage::Compute }) } });
    // Slot 0 is a real slot and must not be taken for an unset one, so the offsets parameter is
    // still expected below.
    layout.bindGroupLayouts[0].entries[0].computeDynamicOffsetSlot = 0;
    {
        auto outcome = prepareWith(module, "main", &layout);
        ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
        auto prepared = squeezed(dump(module));
        EXPECT_NE(prepared.find("struct __ArgumentBufferT_0_0 { @binding(0) global1: vec4<f32>&, @binding(1) global0: array<u32>&, "
                                "@binding(2) __ArgumentBufferPlaceholder_2: void, @binding(3) __global0_ArrayLength: u32& }"), std::string::npos) << prepared;
        EXPECT_NE(prepared.find("@group(8) __DynamicOffsets: u32"), std::string::npos) << prepared;
        // Two variables, one placeholder and one length member.
        EXPECT_EQ(record(outcome, "main").argumentBufferMemberCount, 4u);
    }
    EXPECT_EQ(dump(module), before);
    EXPECT_EQ(module.astBuilder().nodeCount(), nodes);
    // The layout is the caller's: what prepare wrote into it stays.
    EXPECT_EQ(std::get<BufferBindingLayout>(layout.bindGroupLayouts[0].entries[0].bindingMember).minBindingSize, 4u);
    // One `vec4<f32>` takes 16 bytes, whereas the runtime-sized array is counted with a single
    // `u32`, hence its 4.
    EXPECT_EQ(std::get<BufferBindingLayout>(layout.bindGroupLayouts[0].entries[1].bindingMember).minBindingSize, 16u);
}

} // namespace
