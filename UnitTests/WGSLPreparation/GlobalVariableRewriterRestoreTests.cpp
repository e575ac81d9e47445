// Every preparation of the resource interface is undone with it.

#include "LayoutTestSupport.h"

#include <vector>

namespace {

using namespace LayoutTestSupport;
using namespace WGSL;

// Each module has an entry point called main, because the test asks for it by that name, and each
// must come out changed by preparation. Between them they cover workgroup and private variables,
// two bind groups with an arrayLength, an external texture beside a sample_mask input, and
// overrides, one of which sizes a workgroup array.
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

TEST(PrepareRestore, TreeComesBackExactlyAfterEachPreparation)
{
    for (auto* source : restoreSources) {
        CheckedModule checked(source, deviceConfiguration());
        ASSERT_TRUE(checked.succeeded()) << source << "\n" << checked.error();
        auto& module = checked.module();
        // The printed tree and the four counts form the baseline. The counts are compared as well,
        // so a node or validation left behind fails the test even if the printed text is the same.
        auto before = dump(module);
        size_t nodes = module.astBuilder().nodeCount();
        size_t declarations = module.declarations().size();
        size_t validations = module.overrideValidations().size();
        size_t parameters = entryFunction(module).parameters().size();
        // The second round starts from the tree that the first one restored, so a leftover that
        // only disturbs a later preparation is noticed too.
        for (unsigned round = 0; round < 2; ++round) {
            {
                // The outcome has to die at the end of this inner block: the comparisons after it
                // expect the tree as it was before.
                auto outcome = prepareWith(module, "main", nullptr);
                ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << source << "\n" << prepareError(outcome);
                // Without this check a preparation that changed nothing would pass the restore
                // comparisons trivially.
                EXPECT_NE(dump(module), before) << source;
                // Generation runs while the outcome is alive, as it needs the tree in its prepared
                // form.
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

TEST(PrepareRestore, CallerLayoutPreparationRestoresTooAndKeepsMinBindingSize)
{
    CheckedModule checked("@group(0) @binding(0) var<storage, read_write> a: array<u32>;\n@group(0) @binding(2) var<uniform> u: vec4<f32>;\n"
                    "@compute @workgroup_size(1) fn main() { a[0] = u32(u.x); }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto& module = checked.module();
    auto before = dump(module);
    size_t nodes = module.astBuilder().nodeCount();
    // The layout has one entry more than the module has globals: binding 5 is a sampler that no
    // variable declares. The numbers 1, 0 and 2 after the binding members are slots in the
    // argument buffer, and the final 3 is the slot of the array's length.
    auto layout = layoutOf({ { entry(0, BufferBindingLayout { BufferBindingType::Storage, false, 0 }, 1, { ShaderStage::Compute }, 3),
        entry(2, BufferBindingLayout { BufferBindingType::Uniform, false, 0 }, 0, { ShaderStage::Compute }),
        entry(5, SamplerBindingLayout { SamplerBindingType::Filtering }, 2, { ShaderStage::Compute }) } });
    layout.bindGroupLayouts[0].entries[0].computeDynamicOffsetSlot = 0;
    {
        auto outcome = prepareWith(module, "main", &layout);
        ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
        auto prepared = squeezed(dump(module));
        // Members are ordered by slot and not by binding: binding 2 (global1) has slot 0 and
        // binding 0 (global0) has slot 1. The undeclared sampler still takes up slot 2, as a
        // placeholder, and the length follows in slot 3.
        EXPECT_NE(prepared.find("struct __ArgumentBufferT_0_0 { @binding(0) global1: vec4<f32>&, @binding(1) global0: array<u32>&, "
                                "@binding(2) __ArgumentBufferPlaceholder_2: void, @binding(3) __global0_ArrayLength: u32& }"), std::string::npos) << prepared;
        EXPECT_NE(prepared.find("@group(8) __DynamicOffsets: u32"), std::string::npos) << prepared;
        EXPECT_EQ(record(outcome, "main").argumentBufferMemberCount, 4u);
    }
    EXPECT_EQ(dump(module), before);
    EXPECT_EQ(module.astBuilder().nodeCount(), nodes);
    // The layout is the caller's: what prepare wrote into it stays.
    EXPECT_EQ(std::get<BufferBindingLayout>(layout.bindGroupLayouts[0].entries[0].bindingMember).minBindingSize, 4u);
    // A vec4<f32> takes 16 bytes. The 4 expected for the other entry is one u32 element of the
    // runtime-sized array.
    EXPECT_EQ(std::get<BufferBindingLayout>(layout.bindGroupLayouts[0].entries[1].bindingMember).minBindingSize, 16u);
}

} // namespace
