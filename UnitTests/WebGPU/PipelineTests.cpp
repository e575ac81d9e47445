/*
 * Checks what asynchronous pipeline creation accepts, refuses and reports: entry points, threads,
 * explicit and default layouts, device limits, pipeline constants, color targets and shader module
 * errors. Most tests are tables whose rows hold an input and the expected message, null where the
 * pipeline must compile. A row becomes a module and a descriptor, the creation is started, the
 * fixture's drain() runs the completion on the test's thread, and the stored result is compared.
 * Errors meant for an error scope are caught separately, because asynchronous creation must report
 * through its completion alone. Limits are tested in pairs, with the largest accepted count next
 * to the smallest refused one.
 */
#include "UnitTests/WebGPU/PipelineFixture.h"

#include "orrin/Function.h"
#include "orrin/OptionSet.h"
#include "orrin/text/StringConcatenate.h"

#include <gtest/gtest.h>

#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace WebGPUTests;

// The layout tests depend on this shape: one read-write storage variable at group 0, binding 0,
// and a single compute entry point. An explicit layout fits it only with a matching storage entry
// there that the compute stage can see.
constexpr auto computeSource = "@group(0) @binding(0) var<storage, read_write> output: u32;\n@compute @workgroup_size(1) fn main() { output = 1u; }\n"_s;
// Has no resources, so its default layout needs no entries, and no compute entry point, which
// makes it the wrong module for a compute pipeline.
constexpr auto renderSource = "@vertex fn vs() -> @builtin(position) vec4f { return vec4f(0, 0, 0, 1); }\n@fragment fn fs() -> @location(0) vec4f { return vec4f(1, 0, 0, 1); }\n"_s;

// No entry point is named, so the device has to pick the only compute one and report its name in
// the finished pipeline.
TEST_F(WebGPUPipelines, AComputePipelineGetsTheModulesOnlyComputeEntryPoint)
{
    auto outcome = compileCompute(module(computeSource));
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(outcome->has_value()) << outcome->error().message.utf8().data();
    EXPECT_EQ(outcome->value()->compute().entryPoint, "main"_s);
}

TEST_F(WebGPUPipelines, ARenderPipelineCompilesBothStagesOfOneModule)
{
    auto outcome = compileRender(module(renderSource), "vs"_s, "fs"_s);
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(outcome->has_value()) << outcome->error().message.utf8().data();
    EXPECT_EQ(outcome->value()->vertex().entryPoint, "vs"_s);
    // The stage is optional, so it is checked before the lines below read through it.
    ASSERT_TRUE(outcome->value()->fragment());
    EXPECT_EQ(outcome->value()->fragment()->entryPoint, "fs"_s);
    // One module, one generation: both stages carry the same Metal text.
    EXPECT_EQ(outcome->value()->vertex().metalSource, outcome->value()->fragment()->metalSource);
}

TEST_F(WebGPUPipelines, FailuresArePipelineErrors)
{
    // `render` selects the kind of pipeline; `entryPoint` then names its vertex or its compute
    // entry point, and a null one names none. `messagePart` need only occur somewhere in the
    // message, as the compiler's own text may surround it.
    struct Row {
        Orrin::ASCIILiteral source;
        bool render;
        Orrin::ASCIILiteral entryPoint;
        Orrin::ASCIILiteral messagePart;
    };
    // The second row has entry points, but none for compute, so there is nothing to pick. The last
    // names 'fs', which exists in the module as a fragment entry point: the lookup has to go by
    // stage as well as by name.
    const Row rows[] = {
        // The compiler's own message: the source does not parse.
        { "@compute @workgroup_size(1) fn main( {"_s, false, { }, "failed to compile"_s },
        { renderSource, false, { }, "exactly one compute entry point"_s },
        { computeSource, false, "other"_s, "no compute entry point named 'other'"_s },
        { renderSource, true, "fs"_s, "no vertex entry point named 'fs'"_s },
    };
    for (auto& row : rows) {
        // Compute and render results have different types, so the error is copied out of either
        // one and checked by the same lines below.
        WebGPU::PipelineError error;
        if (row.render) {
            auto outcome = compileRender(module(row.source), Orrin::String(row.entryPoint), "fs"_s);
            ASSERT_TRUE(outcome);
            ASSERT_FALSE(outcome->has_value());
            error = outcome->error();
        } else {
            // A null literal becomes a null string, which asks for the module's only entry point;
            // a named one has to be found.
            auto outcome = compileCompute(module(row.source), row.entryPoint.isNull() ? Orrin::String() : Orrin::String(row.entryPoint));
            ASSERT_TRUE(outcome);
            ASSERT_FALSE(outcome->has_value());
            error = outcome->error();
        }
        EXPECT_EQ(error.reason, WebGPU::PipelineErrorReason::Validation);
        EXPECT_TRUE(error.message.contains(row.messagePart)) << error.message.utf8().data();
    }
}

TEST_F(WebGPUPipelines, AMissingModuleIsAnErrorAtOnce)
{
    std::optional<ComputeResult> outcome;
    // The empty descriptor has no module and no layout. The refusal still arrives as a completion
    // in the fixture's list, so it shows up after the drain.
    m_device->createComputePipelineAsync({ }, [&outcome](ComputeResult&& result) {
        outcome.emplace(std::move(result));
    });
    drain();
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->has_value());
}

TEST_F(WebGPUPipelines, AsynchronousCreationReportsItsErrorsOnlyToTheCompletion)
{
    // Created before the error scopes below open, so nothing its creation reports could be taken
    // for an error of a pipeline.
    auto shader = module(renderSource);
    // The two flags say which render stages get the module; the compute row does not read them.
    // `message` is compared as a whole.
    struct Row {
        const char* name;
        bool render;
        bool vertexModule;
        bool fragmentModule;
        Orrin::ASCIILiteral message;
    };
    const Row rows[] = {
        { "compute", false, false, false, "A compute pipeline needs a shader module"_s },
        { "vertex", true, false, true, "Every stage of a render pipeline needs a shader module"_s },
        { "fragment", true, true, false, "Every stage of a render pipeline needs a shader module"_s },
        // An error of the compile itself takes the same road.
        { "entry point", true, true, true, "The shader module has no vertex entry point named 'main'"_s },
    };
    for (auto& row : rows) {
        std::optional<WebGPU::PipelineError> error;
        // The scope covers the creation calls and is popped before the drain. A descriptor error
        // that was also raised on the device would therefore land in `caught`, which must stay
        // empty.
        auto caught = validationErrorOf([&] {
            if (!row.render) {
                m_device->createComputePipelineAsync({ }, [&error](ComputeResult&& result) {
                    if (!result)
                        error = result.error();
                });
                return;
            }
            WebGPU::RenderPipelineDescriptor descriptor;
            descriptor.vertex.module = row.vertexModule ? shader : nullptr;
            // Both flags are set in the last row alone, and only that row asks for 'main', which
            // the module does not declare. The rows that lack a module ask for the existing 'vs',
            // so that the absent module is the one thing wrong with them.
            descriptor.vertex.entryPoint = row.fragmentModule && row.vertexModule ? "main"_s : "vs"_s;
            WebGPU::FragmentState fragment;
            fragment.module = row.fragmentModule ? shader : nullptr;
            fragment.entryPoint = "fs"_s;
            fragment.targets.append(WebGPU::ColorTargetState { });
            descriptor.fragment = std::move(fragment);
            m_device->createRenderPipelineAsync(descriptor, [&error](RenderResult&& result) {
                if (!result)
                    error = result.error();
            });
        });
        drain();
        // `*caught` is read only when the check fails, which is when it holds a message.
        EXPECT_FALSE(caught) << row.name << ": " << *caught;
        ASSERT_TRUE(error) << row.name;
        EXPECT_EQ(error->reason, WebGPU::PipelineErrorReason::Validation) << row.name;
        EXPECT_EQ(error->message, row.message) << row.name << ": " << error->message.utf8().data();
    }
}

TEST_F(WebGPUPipelines, ManyPipelinesOfOneModuleCompileSafelyAtOnce)
{
    auto shader = module(computeSource);
    // A plain counter is enough: the completions that add to it run one after another on this
    // thread, inside drain(), although the compiles run on workers.
    unsigned succeeded = 0;
    constexpr unsigned count = 24;
    WebGPU::PipelineLayoutDescriptor layoutDescriptor;
    layoutDescriptor.usesDefaultLayout = true;
    // One layout object serves all 24 pipelines, so the compiles share both the module and the
    // layout.
    auto layout = m_device->createPipelineLayout(layoutDescriptor);
    // All creations are started before the drain, which lets the compiles overlap on the shared
    // module.
    for (unsigned i = 0; i < count; ++i) {
        WebGPU::ComputePipelineDescriptor descriptor;
        descriptor.layout = layout.ptr();
        descriptor.compute.module = shader;
        // Adds 1 for a pipeline and 0 for an error, so the final count falls short if a compile
        // fails or a completion is lost.
        m_device->createComputePipelineAsync(descriptor, [&succeeded](ComputeResult&& result) {
            succeeded += result.has_value();
        });
    }
    drain();
    EXPECT_EQ(succeeded, count);
}

TEST_F(WebGPUPipelines, CompilesOfADestroyedDeviceStillComplete)
{
    auto shader = module(computeSource);
    std::optional<ComputeResult> outcome;
    WebGPU::ComputePipelineDescriptor descriptor;
    descriptor.compute.module = shader;
    m_device->createComputePipelineAsync(descriptor, [&outcome](ComputeResult&& result) {
        outcome.emplace(std::move(result));
    });
    // Destroyed after the creation has started and before its completion has run.
    m_device->destroy();
    drain();
    // Checks that the completion ran, not what it carried: either a pipeline or an error passes.
    EXPECT_TRUE(outcome);
}

TEST_F(WebGPUPipelines, CompilesFinishOnWorkers)
{
    {
        // Drops the ids recorded while SetUp got its adapter and device, so that the list holds
        // those of the compiles alone.
        std::lock_guard lock { m_work->mutex };
        m_work->threads.clear();
    }
    auto shader = module(computeSource);
    WebGPU::ComputePipelineDescriptor descriptor;
    descriptor.compute.module = shader;
    // The completions do nothing, since the test looks at the threads that handed them over and
    // not at the results.
    for (unsigned i = 0; i < 4; ++i)
        m_device->createComputePipelineAsync(descriptor, [](ComputeResult&&) { });
    drain();
    std::lock_guard lock { m_work->mutex };
    // drain() leaves the ids in place, so one is left for each of the four compiles.
    ASSERT_EQ(m_work->threads.size(), 4u);
    // The completions themselves ran on this thread during the drain; these ids tell who queued
    // them, and that must not be the test's thread.
    for (auto& thread : m_work->threads)
        EXPECT_NE(thread, std::this_thread::get_id());
}

TEST_F(WebGPUPipelines, DestroyWaitsForTheWorkerAndHandsOverEveryCompletion)
{
    auto shader = module(computeSource);
    unsigned completed = 0;
    // Each completion just counts. Nothing can run them before the drain further down, so the
    // count shows who ran what and when.
    for (unsigned i = 0; i < 8; ++i) {
        WebGPU::ComputePipelineDescriptor descriptor;
        descriptor.compute.module = shader;
        m_device->createComputePipelineAsync(descriptor, [&completed](ComputeResult&&) {
            ++completed;
        });
    }
    // Calls destroy() directly instead of drain(): it waits for the compiles but leaves the
    // completions in the list, which makes the state between the two steps visible.
    m_instance->destroy();
    size_t handedOver;
    {
        std::lock_guard lock { m_work->mutex };
        handedOver = m_work->items.size();
    }
    // After destroy() all 8 completions are queued and none has run. That gives 8 handed over and
    // 0 completed, and the drain then turns the 0 into 8.
    EXPECT_EQ(handedOver, 8u);
    EXPECT_EQ(completed, 0u);
    drain();
    EXPECT_EQ(completed, 8u);
}

// The defaults make an entry that the compute stage alone sees, without a dynamic offset, which is
// what most rows need.
WGSL::BindGroupLayoutEntry bufferEntry(uint32_t binding, WGSL::BufferBindingType type, Orrin::OptionSet<WGSL::ShaderStage> visibility = WGSL::ShaderStage::Compute, bool hasDynamicOffset = false)
{
    WGSL::BindGroupLayoutEntry entry;
    entry.binding = binding;
    entry.visibility = visibility;
    entry.bindingMember = WGSL::BufferBindingLayout { type, hasDynamicOffset, 0 };
    return entry;
}

// For the kinds of binding that are not buffers. The entry is visible to the compute stage only,
// so render tests have no use for it.
WGSL::BindGroupLayoutEntry otherEntry(uint32_t binding, WGSL::BindingMember member)
{
    WGSL::BindGroupLayoutEntry entry;
    entry.binding = binding;
    entry.visibility = WGSL::ShaderStage::Compute;
    entry.bindingMember = member;
    return entry;
}

TEST_F(WebGPUPipelines, ExplicitLayoutsCompileWhenTheyMatchAndGiveTheCompilersMessageWhenNot)
{
    constexpr auto storage = WGSL::BufferBindingType::Storage;
    // Leaves out binding 1 of group 0 and takes the length of a runtime-sized array in each of its
    // two groups, so that the compiler has to add length members to both.
    constexpr auto arraySource = "@group(0) @binding(0) var<storage, read_write> data: array<u32>;\n"
        "@group(0) @binding(2) var<uniform> scale: u32;\n"
        "@group(1) @binding(0) var<storage, read> more: array<u32>;\n"
        "@compute @workgroup_size(1) fn main() { data[0] = arrayLength(&data) * scale + arrayLength(&more); }\n"_s;
    constexpr auto textureSource = "@group(0) @binding(0) var t: texture_2d<f32>;\n@group(0) @binding(1) var s: sampler;\n"
        "@group(0) @binding(2) var<storage, read_write> output: vec4f;\n"
        "@compute @workgroup_size(1) fn main() { output = textureSampleLevel(t, s, vec2f(0), 0); }\n"_s;
    // Places a buffer right after the external texture, so the buffer's member id shows how many
    // ids the texture took.
    constexpr auto externalSource = "@group(0) @binding(0) var e: texture_external;\n@group(0) @binding(1) var<storage, read_write> output: vec2u;\n"
        "@compute @workgroup_size(1) fn main() { output = textureDimensions(e); }\n"_s;
    // The layout is a finished object, so each row's layout is created while the table is built,
    // before any module is compiled.
    struct Row {
        Orrin::ASCIILiteral source;
        Orrin::Ref<WebGPU::PipelineLayout> layout;
        // Null: the pipeline compiles.
        Orrin::ASCIILiteral message;
        // Text the generated Metal holds, if not null.
        Orrin::ASCIILiteral metalPart { };
    };
    // The expected ids show that members are numbered by what comes before them and not by their
    // binding. In the array row the second variable is bound at 2 but is expected at id 1; in the
    // external texture row the buffer is bound at 1 but is expected at id 6.
    const Row rows[] = {
        { computeSource, explicitLayout({ { bufferEntry(0, storage) } }), { }, "global0 [[id(0)]]"_s },
        // Entries the shader does not use, in any group, and entries out of binding order.
        { computeSource, explicitLayout({ { bufferEntry(3, WGSL::BufferBindingType::Uniform), bufferEntry(0, storage), otherEntry(1, WGSL::SamplerBindingLayout { }) }, { bufferEntry(0, storage) } }), { } },
        { computeSource, explicitLayout({ { bufferEntry(0, storage, WGSL::ShaderStage::Compute, true) } }), { } },
        // Length members of runtime-sized arrays, in two groups.
        { arraySource, explicitLayout({ { bufferEntry(2, WGSL::BufferBindingType::Uniform), bufferEntry(0, storage) }, { bufferEntry(0, WGSL::BufferBindingType::ReadOnlyStorage) } }), { }, "global1 [[id(1)]]"_s },
        { textureSource, explicitLayout({ { otherEntry(0, WGSL::TextureBindingLayout { }), otherEntry(1, WGSL::SamplerBindingLayout { }), bufferEntry(2, storage) } }), { } },
        // An external texture takes six member ids before the next entry's.
        { externalSource, explicitLayout({ { otherEntry(0, WGSL::ExternalTextureBindingLayout { }), bufferEntry(1, storage) } }), { }, "global1 [[id(6)]]"_s },
        { textureSource, explicitLayout({ { otherEntry(0, WGSL::SamplerBindingLayout { }), otherEntry(1, WGSL::SamplerBindingLayout { }), bufferEntry(2, storage) } }), "Shader is incompatible with layout pipeline: WGSL variable is not a sampler"_s },
        { computeSource, explicitLayout({ { bufferEntry(0, WGSL::BufferBindingType::Uniform) } }), "Shader is incompatible with layout pipeline: variableAddressSpace != entryAddressSpace"_s },
        { computeSource, explicitLayout({ { bufferEntry(0, WGSL::BufferBindingType::ReadOnlyStorage) } }), "Shader is incompatible with layout pipeline: variableAccessMode != entryAccessMode"_s },
        { computeSource, explicitLayout({ { otherEntry(0, WGSL::SamplerBindingLayout { }) } }), "Shader is incompatible with layout pipeline: WGSL variable is not a sampler"_s },
        { computeSource, explicitLayout({ { otherEntry(0, WGSL::ExternalTextureBindingLayout { }) } }), "Shader is incompatible with layout pipeline: WGSL variable is not an external texture"_s },
        { computeSource, explicitLayout({ { otherEntry(0, WGSL::StorageTextureBindingLayout { WGSL::StorageTextureAccess::WriteOnly, WGSL::TexelFormat::R32float }) } }), "Shader is incompatible with layout pipeline: WGSL variable is not a storage texture"_s },
        // A binding twice in one group is refused with the layout, before the compiler sees it.
        { computeSource, explicitLayout({ { bufferEntry(0, storage), bufferEntry(0, storage) } }), "The pipeline layout is invalid"_s },
        // The variable has no entry: none at its binding, none visible to its stage, no group at all.
        { computeSource, explicitLayout({ { bufferEntry(1, storage) } }), "Shader is incompatible with layout pipeline"_s },
        { computeSource, explicitLayout({ { bufferEntry(0, storage, WGSL::ShaderStage::Fragment) } }), "Shader is incompatible with layout pipeline"_s },
        { computeSource, explicitLayout({ }), "Shader is incompatible with layout pipeline"_s },
        { arraySource, explicitLayout({ { bufferEntry(0, storage), bufferEntry(2, WGSL::BufferBindingType::Uniform) } }), "Shader is incompatible with layout pipeline"_s },
    };
    for (auto& row : rows) {
        // The layout given here is never null, so compileCompute does not replace it with the
        // default one.
        auto outcome = compileCompute(module(row.source), { }, row.layout.ptr());
        ASSERT_TRUE(outcome);
        if (row.message.isNull()) {
            EXPECT_TRUE(outcome->has_value()) << outcome->error().message.utf8().data();
            // EXPECT does not stop the row on failure, so the result is checked again before the
            // Metal text is read from it.
            if (outcome->has_value() && !row.metalPart.isNull()) {
                EXPECT_TRUE(outcome->value()->compute().metalSource.contains(row.metalPart)) << row.metalPart.characters();
            }
            continue;
        }
        ASSERT_FALSE(outcome->has_value());
        EXPECT_EQ(outcome->error().reason, WebGPU::PipelineErrorReason::Validation);
        EXPECT_EQ(outcome->error().message, row.message) << outcome->error().message.utf8().data();
    }
}

TEST_F(WebGPUPipelines, LayoutsKeepToTheDevicesBindingLimits)
{
    using Group = std::vector<WGSL::BindGroupLayoutEntry>;
    // `count` entries of one kind, numbered from `first`.
    auto entries = [](uint32_t count, Orrin::Function<WGSL::BindGroupLayoutEntry(uint32_t)>&& make, uint32_t first = 0) {
        // Numbering from `first` lets rows combine kinds without clashes: one storage buffer at 0
        // and entries(12, uniformBuffer, 1) give the bindings 0 to 12, each used once.
        Group group;
        for (uint32_t i = 0; i < count; ++i)
            group.push_back(make(first + i));
        return group;
    };
    auto storageBuffer = [](uint32_t binding) { return bufferEntry(binding, WGSL::BufferBindingType::Storage); };
    auto uniformBuffer = [](uint32_t binding) { return bufferEntry(binding, WGSL::BufferBindingType::Uniform); };
    // Dynamic buffers also count as ordinary ones, and the rows stay below that limit. One plain
    // and 5 dynamic storage buffers are 6 of the allowed 8, so only the dynamic limit of 4 is
    // broken.
    auto dynamicStorage = [](uint32_t binding) { return bufferEntry(binding, WGSL::BufferBindingType::ReadOnlyStorage, WGSL::ShaderStage::Compute, true); };
    // The same holds for uniforms: 9 dynamic ones stay below the 12 a stage may have, so it is the
    // dynamic limit of 8 that refuses them.
    auto dynamicUniform = [](uint32_t binding) { return bufferEntry(binding, WGSL::BufferBindingType::Uniform, WGSL::ShaderStage::Compute, true); };
    // Seen by the fragment stage alone. Eight of these beside 8 compute ones make 16 entries in
    // one group, which is valid because no stage sees more than 8.
    auto fragmentStorage = [](uint32_t binding) { return bufferEntry(binding, WGSL::BufferBindingType::ReadOnlyStorage, WGSL::ShaderStage::Fragment); };
    auto sampler = [](uint32_t binding) { return otherEntry(binding, WGSL::SamplerBindingLayout { }); };
    auto texture = [](uint32_t binding) { return otherEntry(binding, WGSL::TextureBindingLayout { }); };
    auto storageTexture = [](uint32_t binding) { return otherEntry(binding, WGSL::StorageTextureBindingLayout { WGSL::StorageTextureAccess::WriteOnly, WGSL::TexelFormat::R32float }); };
    auto external = [](uint32_t binding) { return otherEntry(binding, WGSL::ExternalTextureBindingLayout { }); };
    // Takes the first group by value, appends to that copy and returns it, so the group passed in
    // stays as it was.
    auto concat = [](Group a, const Group& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The rows tell apart who finds the fault. With 9 storage buffers in one group, that group is
    // refused; with 4 in one group and 5 in the next, each group is valid by itself and only the
    // pipeline layout sees the 9.
    struct Row {
        std::vector<Group> groups;
        // Null: the layout is valid and the pipeline compiles; else a part of the layout's error.
        const char* error;
        // Whether the bind group layouts themselves are refused, or only the pipeline layout.
        bool groupIsInvalid;
    };
    // The shader uses @group(0) @binding(0) only; every row keeps that entry valid.
    const Row rows[] = {
        { { entries(4, storageBuffer), { }, { }, { } }, nullptr, false },
        { { entries(1, storageBuffer), { }, { }, { }, { } }, "maxBindGroups limit of 4", false },
        { { concat(entries(1, storageBuffer), { storageBuffer(999) }) }, nullptr, false },
        { { concat(entries(1, storageBuffer), { storageBuffer(1000) }) }, "binding 1000, which is not below the device's maxBindingsPerBindGroup limit of 1000", true },
        { { concat(entries(1, storageBuffer), { uniformBuffer(7), sampler(7) }) }, "more than one entry for binding 7", true },
        { { entries(8, storageBuffer) }, nullptr, false },
        { { entries(9, storageBuffer) }, "9 storage buffers visible to the compute stage, more than the device's maxStorageBuffersPerShaderStage limit of 8", true },
        // Per stage, summed over the groups: 8 in each of two groups are 16 for the stage.
        { { entries(4, storageBuffer), entries(4, storageBuffer) }, nullptr, false },
        { { entries(4, storageBuffer), entries(5, storageBuffer) }, "The pipeline layout has 9 storage buffers visible to the compute stage", false },
        // Other stages count on their own.
        { { concat(entries(8, storageBuffer), entries(8, fragmentStorage, 8)) }, nullptr, false },
        { { concat(entries(1, storageBuffer), entries(12, uniformBuffer, 1)) }, nullptr, false },
        { { concat(entries(1, storageBuffer), entries(13, uniformBuffer, 1)) }, "13 uniform buffers visible to the compute stage, more than the device's maxUniformBuffersPerShaderStage limit of 12", true },
        { { entries(1, storageBuffer), entries(7, uniformBuffer), entries(6, uniformBuffer) }, "The pipeline layout has 13 uniform buffers", false },
        { { concat(entries(1, storageBuffer), entries(4, dynamicStorage, 1)) }, nullptr, false },
        { { concat(entries(1, storageBuffer), entries(5, dynamicStorage, 1)) }, "5 storage buffers with dynamic offsets, more than the device's maxDynamicStorageBuffersPerPipelineLayout limit of 4", true },
        { { concat(entries(1, storageBuffer), entries(3, dynamicStorage, 1)), entries(2, dynamicStorage) }, "The pipeline layout has 5 storage buffers with dynamic offsets", false },
        { { concat(entries(1, storageBuffer), entries(8, dynamicUniform, 1)) }, nullptr, false },
        { { concat(entries(1, storageBuffer), entries(9, dynamicUniform, 1)) }, "9 uniform buffers with dynamic offsets, more than the device's maxDynamicUniformBuffersPerPipelineLayout limit of 8", true },
        { { concat(entries(1, storageBuffer), entries(16, sampler, 1)) }, nullptr, false },
        { { concat(entries(1, storageBuffer), entries(17, sampler, 1)) }, "17 samplers visible to the compute stage, more than the device's maxSamplersPerShaderStage limit of 16", true },
        { { concat(entries(1, storageBuffer), entries(16, texture, 1)) }, nullptr, false },
        { { concat(entries(1, storageBuffer), entries(17, texture, 1)) }, "17 sampled textures visible to the compute stage, more than the device's maxSampledTexturesPerShaderStage limit of 16", true },
        { { concat(entries(1, storageBuffer), entries(4, storageTexture, 1)) }, nullptr, false },
        { { concat(entries(1, storageBuffer), entries(5, storageTexture, 1)) }, "5 storage textures visible to the compute stage, more than the device's maxStorageTexturesPerShaderStage limit of 4", true },
        // An external texture takes 4 sampled textures, a sampler and a uniform buffer.
        { { concat(entries(1, storageBuffer), concat(entries(4, external, 1), entries(12, sampler, 5))) }, nullptr, false },
        { { concat(entries(1, storageBuffer), concat(entries(4, external, 1), entries(1, texture, 5))) }, "17 sampled textures", true },
        { { concat(entries(1, storageBuffer), concat(entries(4, external, 1), entries(13, sampler, 5))) }, "17 samplers", true },
        { { concat(entries(1, storageBuffer), concat(entries(4, external, 1), entries(9, uniformBuffer, 5))) }, "13 uniform buffers", true },
    };
    // The validation errors the layouts raise, in order, through an error scope of this thread.
    auto popErrors = [this] {
        // The callback runs within waitAny and writes here. With no error in the scope the text is
        // expected to be empty, which the valid rows check.
        std::string error;
        WGPUPopErrorScopeCallbackInfo info { nullptr, WGPUCallbackMode_WaitAnyOnly, [](WGPUPopErrorScopeStatus, WGPUErrorType, WGPUStringView message, void* slot, void*) {
            *static_cast<std::string*>(slot) = std::string(message.data ? message.data : "", message.data ? message.length : 0);
        }, &error, nullptr };
        WGPUFutureWaitInfo wait { m_device->popErrorScope(info), false };
        EXPECT_EQ(m_instance->waitAny(1, &wait, 0), WGPUWaitStatus_Success);
        return error;
    };
    for (auto& row : rows) {
        // Opened per row and popped before the compile, so the scope holds errors of the layouts
        // alone.
        m_device->pushErrorScope(WGPUErrorFilter_Validation);
        WebGPU::PipelineLayoutDescriptor descriptor;
        bool anyGroupInvalid = false;
        for (auto& group : row.groups) {
            WebGPU::BindGroupLayoutDescriptor groupDescriptor;
            for (auto& entry : group)
                groupDescriptor.entries.append(entry);
            auto bindGroupLayout = m_device->createBindGroupLayout(groupDescriptor);
            // Remembers whether any group was refused, as the loop goes on and still builds the
            // pipeline layout from all groups, the invalid ones included.
            anyGroupInvalid = anyGroupInvalid || !bindGroupLayout->isValid();
            descriptor.bindGroupLayouts.append(std::move(bindGroupLayout));
        }
        auto layout = m_device->createPipelineLayout(descriptor);
        // The first error is the one that tells the broken rule; an invalid group then fails the pipeline layout too.
        std::string error = popErrors();
        std::string where = row.error ? row.error : "valid";
        // Checked apart from the message, because the pipeline layout is invalid in both cases and
        // would not show which object was refused.
        EXPECT_EQ(anyGroupInvalid, row.groupIsInvalid) << where;
        EXPECT_EQ(layout->isValid(), !row.error) << where;
        if (row.error)
            EXPECT_NE(error.find(row.error), std::string::npos) << where << ": " << error;
        else
            EXPECT_TRUE(error.empty()) << error;
        // Compiles in the failing rows too: an invalid layout object must be refused by every
        // pipeline that uses it.
        auto outcome = compileCompute(module(computeSource), { }, layout.ptr());
        ASSERT_TRUE(outcome);
        if (!row.error) {
            EXPECT_TRUE(outcome->has_value()) << outcome->error().message.utf8().data();
            continue;
        }
        ASSERT_FALSE(outcome->has_value()) << where;
        // The pipeline's message is the same whatever rule was broken; the detail went to the
        // error scope when the layout was made.
        EXPECT_EQ(outcome->error().message, "The pipeline layout is invalid"_s);
    }
}

TEST_F(WebGPUPipelines, ExplicitLayoutsNumberEachStageOnItsOwn)
{
    // The vertex stage reads `a` and the fragment stage reads `b`, so each stage has one variable
    // in use although the module declares two.
    constexpr auto source = "@group(0) @binding(0) var<uniform> a: vec4f;\n@group(0) @binding(1) var<uniform> b: vec4f;\n"
        "@vertex fn vs() -> @builtin(position) vec4f { return a; }\n@fragment fn fs() -> @location(0) vec4f { return b; }\n"_s;
    auto uniform = WGSL::BufferBindingType::Uniform;
    auto both = Orrin::OptionSet<WGSL::ShaderStage> { WGSL::ShaderStage::Vertex, WGSL::ShaderStage::Fragment };
    // The second entry is hidden from the vertex stage. The vertex stage thus sees one entry and
    // the fragment stage two, and both stages must still match their variables.
    auto outcome = compileRender(module(source), "vs"_s, "fs"_s, explicitLayout({ { bufferEntry(0, uniform, both), bufferEntry(1, uniform, WGSL::ShaderStage::Fragment) } }).ptr());
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->has_value()) << outcome->error().message.utf8().data();
    // The same two bindings, but the second is now visible to the vertex stage alone. The fragment
    // stage uses `b` and has no entry for it, so the pipeline must fail although the layout itself
    // lists the binding.
    auto missing = compileRender(module(source), "vs"_s, "fs"_s, explicitLayout({ { bufferEntry(0, uniform, both), bufferEntry(1, uniform, WGSL::ShaderStage::Vertex) } }).ptr());
    ASSERT_TRUE(missing);
    ASSERT_FALSE(missing->has_value());
    EXPECT_EQ(missing->error().message, "Shader is incompatible with layout pipeline"_s);
}

TEST_F(WebGPUPipelines, ComputePipelinesKeepToTheDevicesWorkgroupLimits)
{
    // The second dimension of 2 doubles the invocations: 64 gives 128, 128 gives exactly the 256
    // allowed, and 129 gives 258.
    constexpr auto overrideSource = "override size: u32 = 64;\n@compute @workgroup_size(size, 2) fn main() { }\n"_s;
    struct Row {
        Orrin::ASCIILiteral source;
        // The value for the constant 'size'. With std::nullopt no constant is passed and the
        // override's initializer of 64 applies.
        std::optional<double> size;
        // Null: the pipeline compiles.
        Orrin::ASCIILiteral message;
    };
    // The dimensions are checked before their product: 1024 exceeds both the X limit and the
    // invocation limit of 256, and the message names X. Reaching the invocation limit takes sizes
    // that fit one by one, such as 16 by 16 by 2, which is 512. Dimensions left out count as 1.
    const Row rows[] = {
        { "@compute @workgroup_size(256) fn main() { }"_s, { }, { } },
        { "@compute @workgroup_size(16, 16, 1) fn main() { }"_s, { }, { } },
        { "@compute @workgroup_size(1, 1, 64) fn main() { }"_s, { }, { } },
        { "@compute fn main() { }"_s, { }, "The compute entry point 'main' has no @workgroup_size attribute"_s },
        { "@compute @workgroup_size(1024) fn main() { }"_s, { }, "The workgroup size (1024, 1, 1) of the compute entry point 'main' exceeds the device's maxComputeWorkgroupSizeX limit of 256"_s },
        { "@compute @workgroup_size(1, 257) fn main() { }"_s, { }, "The workgroup size (1, 257, 1) of the compute entry point 'main' exceeds the device's maxComputeWorkgroupSizeY limit of 256"_s },
        { "@compute @workgroup_size(1, 1, 128) fn main() { }"_s, { }, "The workgroup size (1, 1, 128) of the compute entry point 'main' exceeds the device's maxComputeWorkgroupSizeZ limit of 64"_s },
        { "@compute @workgroup_size(16, 16, 2) fn main() { }"_s, { }, "The workgroup size (16, 16, 2) of the compute entry point 'main' exceeds the device's maxComputeInvocationsPerWorkgroup limit of 256"_s },
        // Override-sized dimensions take the pipeline's constants, else the override's initializer.
        { overrideSource, { }, { } },
        { overrideSource, 128, { } },
        { overrideSource, 4096, "The workgroup size (4096, 2, 1) of the compute entry point 'main' exceeds the device's maxComputeWorkgroupSizeX limit of 256"_s },
        { overrideSource, 129, "The workgroup size (129, 2, 1) of the compute entry point 'main' exceeds the device's maxComputeInvocationsPerWorkgroup limit of 256"_s },
        { overrideSource, 0, "The workgroup size of the compute entry point 'main' has a dimension of 0, less than 1"_s },
    };
    // One module for all rows of the override: each pipeline evaluates the size with its own constants.
    auto overrideModule = module(overrideSource);
    for (auto& row : rows) {
        // A new table for each row, so that a row without a size passes no constants at all.
        Orrin::Vector<WebGPU::ConstantEntry> constants;
        if (row.size)
            constants.append({ "size"_s, *row.size });
        // Compares pointers, not text: the rows that use the override source hold the same literal
        // as the constant above and so get the shared module. The other rows each get a module of
        // their own.
        auto outcome = compileCompute(row.source.characters() == overrideSource.characters() ? overrideModule : module(row.source), { }, nullptr, std::move(constants));
        ASSERT_TRUE(outcome);
        if (row.message.isNull()) {
            EXPECT_TRUE(outcome->has_value()) << row.source.characters() << ": " << outcome->error().message.utf8().data();
            continue;
        }
        ASSERT_FALSE(outcome->has_value()) << row.source.characters();
        EXPECT_EQ(outcome->error().reason, WebGPU::PipelineErrorReason::Validation);
        // The message is compared whole, so it also shows that the sizes are the evaluated ones,
        // such as 4096 in place of the 64 in the source.
        EXPECT_EQ(outcome->error().message, row.message) << outcome->error().message.utf8().data();
    }
}

TEST_F(WebGPUPipelines, EachStageTakesOnlyItsOwnConstants)
{
    // Both stages read the same override, so a difference between their Metal texts can only come
    // from the constants each stage was given.
    constexpr auto shared = "override k: f32 = 0.25;\n"
        "@vertex fn vs() -> @builtin(position) vec4f { return vec4f(k, 0, 0, 1); }\n"
        "@fragment fn fs() -> @location(0) vec4f { return vec4f(k, 0, 0, 1); }\n"_s;
    // Overrides without initializers: each stage must be generated without the other stage's override.
    constexpr auto separate = "override a: f32;\noverride b: f32;\n"
        "@vertex fn vs() -> @builtin(position) vec4f { return vec4f(a, 0, 0, 1); }\n"
        "@fragment fn fs() -> @location(0) vec4f { return vec4f(b, 0, 0, 1); }\n"_s;
    using Constants = Orrin::Vector<WebGPU::ConstantEntry>;
    // `fragment` has three states: std::nullopt for no fragment stage, an empty table for a stage
    // that relies on initializers, and a table with values.
    struct Row {
        Orrin::ASCIILiteral source;
        Constants vertex;
        std::optional<Constants> fragment;
        // The value each stage's Metal text holds.
        Orrin::ASCIILiteral vertexValue;
        // Stays null in the row without a fragment stage, where the loop stops before reading it
        // or `sharesText`.
        Orrin::ASCIILiteral fragmentValue;
        // Equal tables share one generation, hence one Metal text.
        bool sharesText;
    };
    // Tables are compared by the values they give, not by their order: the last row lists the same
    // two constants in opposite order and still expects one text. A stage that sets 2 beside one
    // that keeps the initializer of 0.25 needs two texts.
    const Row rows[] = {
        { shared, { }, Constants { }, "0.25"_s, "0.25"_s, true },
        { shared, { { "k"_s, 1 } }, Constants { { "k"_s, 2 } }, "1."_s, "2."_s, false },
        { shared, { }, Constants { { "k"_s, 2 } }, "0.25"_s, "2."_s, false },
        { shared, { { "k"_s, 2 } }, Constants { }, "2."_s, "0.25"_s, false },
        { shared, { { "k"_s, 3 } }, Constants { { "k"_s, 3 } }, "3."_s, "3."_s, true },
        { shared, { { "k"_s, 3 } }, std::nullopt, "3."_s, { }, false },
        // Equal numbers that are not the same value: -0 and 0 take one generation each.
        { shared, { { "k"_s, -0.0 } }, Constants { { "k"_s, 0.0 } }, "-0."_s, "0."_s, false },
        { separate, { { "a"_s, 1 } }, Constants { { "b"_s, 2 } }, "1."_s, "2."_s, false },
        // Every stage may name any override of the module: the tables are equal, one generation serves both.
        { separate, { { "a"_s, 1 }, { "b"_s, 2 } }, Constants { { "b"_s, 2 }, { "a"_s, 1 } }, "1."_s, "2."_s, true },
    };
    for (auto& row : rows) {
        // Each row makes a new module, so no generation from an earlier row can be reused.
        auto outcome = compileRenderWithConstants(module(row.source), row.vertex, row.fragment);
        ASSERT_TRUE(outcome);
        ASSERT_TRUE(outcome->has_value()) << outcome->error().message.utf8().data();
        auto& pipeline = outcome->value().get();
        // Builds the whole vector expression, for example vec<float, 4>(2., 0., 0., 1.). The value
        // follows the opening parenthesis directly, so a search for 0. does not match a text that
        // holds -0.
        auto valueText = [](Orrin::ASCIILiteral value) {
            return Orrin::makeString("vec<float, 4>("_s, value, ", 0., 0., 1.)"_s);
        };
        EXPECT_TRUE(pipeline.vertex().metalSource.contains(valueText(row.vertexValue))) << row.vertexValue.characters() << "\n" << pipeline.vertex().metalSource.utf8().data();
        // Compares presence only: the pipeline must have a fragment stage exactly when the row
        // asked for one. Being an ASSERT, it also protects the reads through fragment() below.
        ASSERT_EQ(!!pipeline.fragment(), !!row.fragment);
        if (!row.fragment)
            continue;
        EXPECT_TRUE(pipeline.fragment()->metalSource.contains(valueText(row.fragmentValue))) << row.fragmentValue.characters() << "\n" << pipeline.fragment()->metalSource.utf8().data();
        // Both directions matter: equal tables must give the same text, and different ones must
        // not end up sharing it.
        EXPECT_EQ(pipeline.vertex().metalSource == pipeline.fragment()->metalSource, row.sharesText) << row.vertexValue.characters() << " " << row.fragmentValue.characters();
    }
}

TEST_F(WebGPUPipelines, ConstantsMayNameAnyOverrideOfTheModule)
{
    // 'unused' has no initializer and the entry point does not read it, so the rows that leave it
    // without a value must still compile. 'numbered' carries an id, which replaces its name as the
    // key.
    auto shader = module("override k: f32 = 0.25;\noverride unused: u32;\n@id(7) override numbered: i32 = 1;\n"
        "@group(0) @binding(0) var<storage, read_write> output: f32;\n"
        "@compute @workgroup_size(1) fn main() { output = k; }\n"_s);
    struct Row {
        Orrin::ASCIILiteral key;
        double value;
        bool accepted;
    };
    // The last two rows name overrides that exist and fail on the value: -1 does not fit a u32,
    // and 4294967296 does not fit an i32.
    const Row rows[] = {
        { "k"_s, 2, true },
        // Declared in the module, unused by the entry point.
        { "unused"_s, 5, true },
        { "7"_s, -3, true },
        // An override with an @id is named by its number only.
        { "numbered"_s, 1, false },
        { "nothing"_s, 1, false },
        // The value must still fit the type of the override it names.
        { "unused"_s, -1, false },
        { "7"_s, 4294967296.0, false },
    };
    for (auto& row : rows) {
        // All rows use the one module and pass a single constant, so an outcome depends on that
        // key and value alone.
        auto outcome = compileCompute(shader, { }, nullptr, { { row.key, row.value } });
        ASSERT_TRUE(outcome);
        if (row.accepted) {
            EXPECT_TRUE(outcome->has_value()) << row.key.characters() << ": " << outcome->error().message.utf8().data();
            continue;
        }
        ASSERT_FALSE(outcome->has_value()) << row.key.characters();
        // A key that names nothing and a value that does not fit share this message, so the row
        // itself has to tell which case it covers.
        EXPECT_EQ(outcome->error().message, Orrin::makeString("The pipeline constant '"_s, row.key, "' matches no override of the shader or does not fit its type"_s));
    }
}

TEST_F(WebGPUPipelines, PipelineConstantsAreFiniteNumbersThatFitTheirOverridesType)
{
    // One override of each scalar type, all read by the entry point and all with initializers, so
    // that a row can set one and leave the other three alone.
    auto shader = module("override b: bool = false;\noverride i: i32 = 0;\noverride u: u32 = 0u;\noverride f: f32 = 0.0;\n"
        "@group(0) @binding(0) var<storage, read_write> output: vec4f;\n"
        "@compute @workgroup_size(1) fn main() { output = vec4f(select(0.0, 1.0, b), f32(i), f32(u), f); }\n"_s);
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // The two endings tell apart the two checks. The row with a NaN for the key 'nothing' expects
    // this one, so the check for a finite number comes before the search for the override.
    constexpr auto notFinite = " is not a finite number"_s;
    constexpr auto doesNotFit = " matches no override of the shader or does not fit its type"_s;
    struct Row {
        Orrin::ASCIILiteral key;
        double value;
        // Null: the pipeline compiles; else the end of its message after the key.
        Orrin::ASCIILiteral error;
    };
    // Worked values near the edges: 2147483647.5 becomes 2147483647 and fits an i32, and -0.5
    // becomes 0 and fits a u32. For f32, 0x1.fffffefffffffp+127 lies just below the midpoint
    // between the largest float and 2 to the power of 128 and rounds down to that float;
    // 0x1.ffffffp+127 is the midpoint itself, rounds to even and so overflows.
    const Row rows[] = {
        // Not a number for any type, a bool's included, nor for a key that names no override.
        { "b"_s, nan, notFinite },
        { "b"_s, infinity, notFinite },
        { "b"_s, -infinity, notFinite },
        { "i"_s, nan, notFinite },
        { "i"_s, infinity, notFinite },
        { "i"_s, -infinity, notFinite },
        { "u"_s, nan, notFinite },
        { "u"_s, infinity, notFinite },
        { "u"_s, -infinity, notFinite },
        { "f"_s, nan, notFinite },
        { "f"_s, infinity, notFinite },
        { "f"_s, -infinity, notFinite },
        { "nothing"_s, nan, notFinite },
        // Finite neighbours: any number is a bool, integers drop their fraction before their range is checked,
        // and an f32 must round to a finite float.
        { "b"_s, 2, { } },
        { "b"_s, -0.0, { } },
        { "i"_s, 2147483647.5, { } },
        { "i"_s, -2147483648.9, { } },
        { "i"_s, 2147483648.0, doesNotFit },
        { "u"_s, -0.5, { } },
        { "u"_s, 4294967295.9, { } },
        { "u"_s, -1, doesNotFit },
        { "f"_s, 3.4028234663852886e38, { } },
        { "f"_s, -0x1.fffffefffffffp+127, { } },
        { "f"_s, 0x1.ffffffp+127, doesNotFit },
        { "f"_s, -1e39, doesNotFit },
        { "f"_s, 1e300, doesNotFit },
    };
    for (auto& row : rows) {
        Orrin::String message;
        // Stays a null string in the rows that compile, which is how expectComputeOutcome knows
        // that success is wanted.
        if (!row.error.isNull())
            message = Orrin::makeString("The pipeline constant '"_s, row.key, "'"_s, row.error);
        // The last argument only labels a failure with the key and the value, since many rows
        // share a key.
        expectComputeOutcome(shader, { { row.key, row.value } }, message, std::string(row.key.characters()) + " " + std::to_string(row.value));
    }
}

TEST_F(WebGPUPipelines, DefaultLayoutsOfReadOnlyVertexAndMultisampledResourcesKeepToTheEntryRules)
{
    // The shader check refuses a vertex stage that writes to memory; what it lets through makes default
    // layouts that the bind group layout entry rules take, multisampled textures as unfilterable.
    constexpr auto fragment = "@fragment fn fs() -> @location(0) vec4f { return vec4f(1); }\n"_s;
    // Each vertex shader reads one resource. Two of them are bound at 1 and 2 with nothing below,
    // so the default layouts also have to cope with a group that does not start at binding 0.
    const Orrin::ASCIILiteral sources[] = {
        "@group(0) @binding(1) var<storage, read> data: vec4f;\n@vertex fn vs() -> @builtin(position) vec4f { return data; }\n"_s,
        "@group(0) @binding(2) var t: texture_storage_2d<r32float, read>;\n@vertex fn vs() -> @builtin(position) vec4f { return textureLoad(t, vec2u(0)); }\n"_s,
        "@group(0) @binding(0) var t: texture_multisampled_2d<f32>;\n@vertex fn vs() -> @builtin(position) vec4f { return textureLoad(t, vec2u(0), 0); }\n"_s,
        "@group(0) @binding(0) var t: texture_depth_multisampled_2d;\n@vertex fn vs() -> @builtin(position) vec4f { return vec4f(textureLoad(t, vec2u(0), 0)); }\n"_s,
    };
    for (auto& source : sources) {
        // compileRender gets no layout and passes the null on, so the layout comes from the
        // shaders. The fragment stage uses no resources, so the entry under test stems from the
        // vertex stage.
        auto outcome = compileRender(module(Orrin::makeString(source, fragment)), "vs"_s, "fs"_s);
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(outcome->has_value()) << source.characters() << ": " << outcome->error().message.utf8().data();
    }
}

TEST_F(WebGPUPipelines, DefaultLayoutsOfStorageTexturesKeepToTheirFormatsCapabilities)
{
    struct Row {
        Orrin::ASCIILiteral type;
        // What the shader stores, of the format's texel type.
        Orrin::ASCIILiteral texel;
        // Null: the pipeline compiles.
        Orrin::ASCIILiteral message;
    };
    // The refused rows fail for different reasons: the first format lacks a device feature, while
    // the second may be used for storage but not with read-write access. The accepted read-write
    // row shows that this access does work with r32uint.
    const Row rows[] = {
        { "texture_storage_2d<rgba8unorm, write>"_s, "vec4f(1)"_s, { } },
        { "texture_storage_2d<r32uint, read_write>"_s, "vec4u(1)"_s, { } },
        { "texture_storage_2d<bgra8unorm, write>"_s, "vec4f(1)"_s,
            "The bind group layout entry for binding 0 is a storage texture of format 'bgra8unorm', which supports StorageBinding usage only with the 'bgra8unorm-storage' feature, which the device does not have"_s },
        { "texture_storage_2d<rgba8unorm, read_write>"_s, "vec4f(1)"_s,
            "The bind group layout entry for binding 0 is a read-write storage texture of format 'rgba8unorm', which supports only read-only and write-only access"_s },
    };
    for (auto& row : rows) {
        // Only the texture type and the stored value differ between rows. The value has to match
        // the format, vec4u for r32uint and vec4f for the others, or the shader itself would be
        // refused first.
        auto source = Orrin::makeString("@group(0) @binding(0) var t: "_s, row.type, ";\n@compute @workgroup_size(1) fn main() { textureStore(t, vec2u(0), "_s, row.texel, "); }\n"_s);
        // The null string asks for success. Its ASSERTs leave only the helper, so one failing row
        // does not stop the rest.
        expectComputeOutcome(module(source), { }, row.message.isNull() ? Orrin::String() : Orrin::String(row.message), row.type.characters());
    }
}

TEST_F(WebGPUPipelines, AColorTargetTheFragmentShaderDoesNotWriteMustHaveNoWriteMask)
{
    constexpr auto vertex = "@vertex fn vs() -> @builtin(position) vec4f { return vec4f(0, 0, 0, 1); }\n"_s;
    // Writes location 0 and nothing else, so a second color target has no output behind it.
    auto single = module(Orrin::makeString(vertex, "@fragment fn fs() -> @location(0) vec4f { return vec4f(1); }\n"_s));
    // One module for several rows: the outputs are read alike before and after an earlier preparation.
    auto structure = module(Orrin::makeString(vertex, "struct Out { @location(0) a: vec4f, @builtin(frag_depth) depth: f32, @location(2) c: vec4f }\n"
        "@fragment fn fs() -> Out { return Out(vec4f(1), 0.5, vec4f(2)); }\n"_s));
    // A fragment shader without outputs is still a valid stage: with a mask of 0 its one target is
    // accepted.
    auto none = module(Orrin::makeString(vertex, "@fragment fn fs() { }\n"_s));
    constexpr auto all = WebGPU::ColorWrite::All;
    struct Row {
        Orrin::RefPtr<WebGPU::ShaderModule> shader;
        // The index in this list is the color target's number and the output location it needs. A
        // mask of 0 stands for a target that nothing is written to.
        std::vector<WebGPU::ColorWriteFlags> masks;
        // Null: the pipeline compiles.
        Orrin::ASCIILiteral message;
    };
    // Any bit in the mask is enough to need an output, as the row with Alpha alone shows. The
    // structure writes locations 0 and 2 and a depth, and the depth does not fill the gap at 1:
    // the masks all, 0, all pass, while all, all, all fail at target 1.
    const Row rows[] = {
        { single, { all }, { } },
        { single, { all, 0 }, { } },
        { single, { all, all }, "The color target 1 has a write mask, but the fragment shader writes no output at location 1"_s },
        { single, { all, WebGPU::ColorWrite::Alpha }, "The color target 1 has a write mask, but the fragment shader writes no output at location 1"_s },
        { structure, { all, 0, all }, { } },
        { structure, { all, all, all }, "The color target 1 has a write mask, but the fragment shader writes no output at location 1"_s },
        { structure, { all, 0, all, all }, "The color target 3 has a write mask, but the fragment shader writes no output at location 3"_s },
        { structure, { WebGPU::ColorWrite::Red, 0, WebGPU::ColorWrite::Blue }, { } },
        { none, { 0 }, { } },
        { none, { WebGPU::ColorWrite::Red }, "The color target 0 has a write mask, but the fragment shader writes no output at location 0"_s },
    };
    for (auto& row : rows) {
        std::optional<RenderResult> outcome;
        WebGPU::RenderPipelineDescriptor descriptor;
        descriptor.vertex.module = row.shader;
        descriptor.vertex.entryPoint = "vs"_s;
        WebGPU::FragmentState fragment;
        fragment.module = row.shader;
        fragment.entryPoint = "fs"_s;
        // All targets have the same format, so the rows differ in nothing but the number of
        // targets and their masks.
        for (auto mask : row.masks)
            fragment.targets.append(WebGPU::ColorTargetState { WebGPU::TextureFormat::RGBA8Unorm, std::nullopt, mask });
        descriptor.fragment = std::move(fragment);
        m_device->createRenderPipelineAsync(descriptor, [&outcome](RenderResult&& result) {
            outcome.emplace(std::move(result));
        });
        drain();
        ASSERT_TRUE(outcome);
        if (row.message.isNull()) {
            EXPECT_TRUE(outcome->has_value()) << outcome->error().message.utf8().data();
            continue;
        }
        ASSERT_FALSE(outcome->has_value()) << row.message.characters();
        EXPECT_EQ(outcome->error().reason, WebGPU::PipelineErrorReason::Validation);
        EXPECT_EQ(outcome->error().message, row.message) << outcome->error().message.utf8().data();
    }
}

TEST_F(WebGPUPipelines, AShaderModuleWithErrorsIsAValidationErrorOfItsCreationAndInvalid)
{
    using Type = WebGPU::CompilationMessageType;
    // Lines and positions count from 1 and the offset from 0. In the second row 'foo' starts after
    // 16 characters of the first line, which gives position 17, offset 16 and length 3.
    struct Message {
        Type type;
        const char* text;
        uint64_t lineNum;
        uint64_t linePos;
        uint64_t offset;
        uint64_t length;
    };
    struct Row {
        const char* source;
        // The messages in the order the compiler reports them, with at most one error among them.
        // An empty list means a valid module with nothing to say.
        std::vector<Message> messages;
    };
    const Row rows[] = {
        { "@compute @workgroup_size(1) fn main() { }", { } },
        { "diagnostic(off, foo.bar);\n@compute @workgroup_size(1) fn main() { }\n", { { Type::Warning, "unrecognized diagnostic rule foo", 1, 17, 16, 3 } } },
        { "@compute @workgroup_size(1) fn main( {", { { Type::Error, "Expected a Identifier, but got a {", 1, 38, 37, 0 } } },
        { "diagnostic(off, foo.bar);\nfn f( {", { { Type::Warning, "unrecognized diagnostic rule foo", 1, 17, 16, 3 }, { Type::Error, "Expected a Identifier, but got a {", 2, 7, 32, 0 } } },
        // Positions count UTF-16 code units: the euro sign is one.
        { "/* \u20ac */ fn f( {", { { Type::Error, "Expected a Identifier, but got a {", 1, 15, 14, 0 } } },
        { "fn f() {\n  let x: u32 = 1.5;\n}\n", { { Type::Error, "cannot initialize var of type 'u32' with value of type '<AbstractFloat>'", 2, 3, 11, 16 } } },
    };
    for (auto& row : rows) {
        Orrin::RefPtr<WebGPU::ShaderModule> shader;
        // The module is created inside the scope, since its compile errors are raised on the
        // device at creation and not at first use.
        auto caught = validationErrorOf([&] {
            shader = module(Orrin::String::fromUTF8(row.source));
        });
        // Even source that fails to compile gives a module object, which carries the messages and
        // says that it is not valid.
        ASSERT_TRUE(shader) << row.source;
        // Looks for the row's error and passes over warnings, because a warning alone must leave
        // the module valid and the scope empty.
        const Message* error = nullptr;
        for (auto& message : row.messages)
            error = message.type == Type::Error ? &message : error;
        EXPECT_EQ(shader->isValid(), !error) << row.source;
        // Compares optionals: without an error the scope must have caught nothing, and with one it
        // must hold the prefix followed by the compiler's text.
        EXPECT_EQ(caught, error ? std::optional<std::string>(std::string("The shader module failed to compile: ") + error->text) : std::nullopt) << row.source;
        auto& messages = shader->compilationInfo().messages;
        // Stops here on a different count, since the loop below indexes the row's list by the
        // position in the module's list.
        ASSERT_EQ(messages.size(), row.messages.size()) << row.source;
        for (size_t i = 0; i < messages.size(); ++i) {
            auto& expected = row.messages[i];
            EXPECT_EQ(messages[i].type, expected.type) << row.source;
            EXPECT_EQ(messages[i].message, Orrin::String::fromUTF8(expected.text)) << messages[i].message.utf8().data();
            EXPECT_EQ(messages[i].lineNum, expected.lineNum) << row.source;
            EXPECT_EQ(messages[i].linePos, expected.linePos) << row.source;
            EXPECT_EQ(messages[i].offset, expected.offset) << row.source;
            EXPECT_EQ(messages[i].length, expected.length) << row.source;
        }
    }

    // A pipeline of an invalid module fails through its completion, and raises no second error.
    Orrin::RefPtr<WebGPU::ShaderModule> invalid;
    // This scope takes the error of the module's creation, and its result is dropped on purpose.
    // The next scope then sees only what the pipeline raises.
    validationErrorOf([&] {
        invalid = module("@compute @workgroup_size(1) fn main( {"_s);
    });
    // Two layers: the outer one is filled once the lambda has run, the inner one once the
    // completion has run. Both are checked before the result is read.
    std::optional<std::optional<ComputeResult>> outcome;
    auto caught = validationErrorOf([&] {
        outcome = compileCompute(invalid);
    });
    EXPECT_FALSE(caught);
    ASSERT_TRUE(outcome && *outcome);
    ASSERT_FALSE((*outcome)->has_value());
    EXPECT_EQ((*outcome)->error().message, "The shader module failed to compile: Expected a Identifier, but got a {"_s);
}

// WGSL declarations of `count` resources of one kind in `group` from binding `first`, and statements that use
// them all, for default layouts of a chosen size.
struct Resources {
    // Goes to module scope, ahead of the entry points.
    std::string declarations;
    // Goes into the body of an entry point. A variable that is declared but not used would not
    // become part of the default layout.
    std::string uses;
};

// `variable` is "var" or "var<address space...>"; each resource is named after its group and binding.
Resources resources(const char* variable, const char* type, uint32_t count, uint32_t group = 0, uint32_t first = 0)
{
    Resources result;
    // The size of a runtime-sized array is unknown, so it cannot be read as a value; its use has
    // to be a call of arrayLength.
    bool isArray = std::string(type).find("array<") != std::string::npos;
    for (uint32_t i = 0; i < count; ++i) {
        auto binding = std::to_string(first + i);
        auto name = "r" + std::to_string(group) + "_" + binding;
        // For the type vec4f, a count of 2, group 1 and first binding 3, the names are r1_3 and
        // r1_4, and the first line reads @group(1) @binding(3) followed by the variable.
        result.declarations += "@group(" + std::to_string(group) + ") @binding(" + binding + ") " + variable + " " + name + ": " + type + ";\n";
        // An assignment to the underscore counts as a use without needing a target of the right
        // type, so it works for samplers and textures as well as for buffers.
        result.uses += isArray ? "_ = arrayLength(&" + name + "); " : "_ = " + name + "; ";
    }
    return result;
}

// Joins the resources of one shader. The operands must not overlap in group and binding, or the
// same name would be declared twice: storage(4) + storage(5, 1) gives r0_0 to r0_3 and r1_0 to
// r1_4.
Resources operator+(Resources a, const Resources& b)
{
    a.declarations += b.declarations;
    a.uses += b.uses;
    return a;
}

// The default layout counterpart of LayoutsKeepToTheDevicesBindingLimits: the counts come from
// what the shader uses, and the full message arrives as the error of the pipeline.
TEST_F(WebGPUPipelines, DefaultLayoutsKeepToTheDevicesBindingLimits)
{
    // Unlike the explicit layout test, these helpers produce shader text. The arguments are the
    // count, then the group, then the first binding.
    auto storage = [](uint32_t count, uint32_t group = 0, uint32_t first = 0) { return resources("var<storage, read_write>", "u32", count, group, first); };
    auto uniform = [](uint32_t count, uint32_t group = 0, uint32_t first = 0) { return resources("var<uniform>", "vec4f", count, group, first); };
    auto storageArray = [](uint32_t count, uint32_t group = 0, uint32_t first = 0) { return resources("var<storage, read>", "array<u32>", count, group, first); };
    auto sampler = [](uint32_t count, uint32_t first) { return resources("var", "sampler", count, 0, first); };
    auto texture = [](uint32_t count, uint32_t first) { return resources("var", "texture_2d<f32>", count, 0, first); };
    auto storageTexture = [](uint32_t count, uint32_t first) { return resources("var", "texture_storage_2d<rgba8unorm, write>", count, 0, first); };
    auto external = [](uint32_t count, uint32_t first) { return resources("var", "texture_external", count, 0, first); };
    struct Row {
        Resources used;
        // Null: the pipeline compiles.
        const char* message;
    };
    // The number of groups is the highest group used plus one: a single buffer in group 3 makes 4
    // groups, and one in group 30 makes 31. The row with 8 arrays and 12 uniforms sits exactly at
    // both limits, so it would fail if the added length members counted as buffers of either kind.
    const Row rows[] = {
        { storage(1, 3), nullptr },
        { storage(1, 4), "The pipeline layout has 5 bind group layouts, more than the device's maxBindGroups limit of 4" },
        { storage(1, 30), "The pipeline layout has 31 bind group layouts, more than the device's maxBindGroups limit of 4" },
        { storage(1, 0, 999), nullptr },
        { storage(1, 0, 1000), "The bind group layout uses binding 1000, which is not below the device's maxBindingsPerBindGroup limit of 1000" },
        { storage(8), nullptr },
        { storage(9), "The bind group layout has 9 storage buffers visible to the compute stage, more than the device's maxStorageBuffersPerShaderStage limit of 8" },
        // Summed over the groups.
        { storage(4) + storage(4, 1), nullptr },
        { storage(4) + storage(5, 1), "The pipeline layout has 9 storage buffers visible to the compute stage, more than the device's maxStorageBuffersPerShaderStage limit of 8" },
        { uniform(12), nullptr },
        { uniform(13), "The bind group layout has 13 uniform buffers visible to the compute stage, more than the device's maxUniformBuffersPerShaderStage limit of 12" },
        { uniform(6) + uniform(7, 2), "The pipeline layout has 13 uniform buffers visible to the compute stage, more than the device's maxUniformBuffersPerShaderStage limit of 12" },
        // The length members the compiler adds for runtime-sized arrays are neither bindings nor buffers.
        { storageArray(8) + uniform(12, 1), nullptr },
        { storageArray(1, 0, 999), nullptr },
        { sampler(16, 0), nullptr },
        { sampler(17, 0), "The bind group layout has 17 samplers visible to the compute stage, more than the device's maxSamplersPerShaderStage limit of 16" },
        { texture(16, 0), nullptr },
        { texture(17, 0), "The bind group layout has 17 sampled textures visible to the compute stage, more than the device's maxSampledTexturesPerShaderStage limit of 16" },
        { storageTexture(4, 0), nullptr },
        { storageTexture(5, 0), "The bind group layout has 5 storage textures visible to the compute stage, more than the device's maxStorageTexturesPerShaderStage limit of 4" },
        // An external texture takes 4 sampled textures, a sampler and a uniform buffer.
        { external(4, 0), nullptr },
        { external(4, 0) + texture(1, 4), "The bind group layout has 17 sampled textures visible to the compute stage, more than the device's maxSampledTexturesPerShaderStage limit of 16" },
    };
    for (auto& row : rows) {
        // The entry point uses all the declared resources, so the default layout has to hold each
        // of them.
        auto source = row.used.declarations + "@compute @workgroup_size(1) fn main() { " + row.used.uses + "}\n";
        // A null layout and an explicit default one both ask for the shaders' layout.
        for (bool nullLayout : { false, true }) {
            std::optional<ComputeResult> outcome;
            // Module creation, pipeline creation and the drain all happen inside the scope, so an
            // error raised at any of these steps would be caught.
            auto caught = validationErrorOf([&] {
                WebGPU::ComputePipelineDescriptor descriptor;
                // When this is skipped, the descriptor's layout stays null, which has to give the
                // same outcome as the object made here.
                if (!nullLayout) {
                    WebGPU::PipelineLayoutDescriptor layoutDescriptor;
                    layoutDescriptor.usesDefaultLayout = true;
                    descriptor.layout = m_device->createPipelineLayout(layoutDescriptor).ptr();
                }
                descriptor.compute.module = module(Orrin::String::fromUTF8(source.c_str()));
                m_device->createComputePipelineAsync(descriptor, [&outcome](ComputeResult&& result) {
                    outcome.emplace(std::move(result));
                });
                drain();
            });
            // Asynchronous creation reports through its completion alone.
            EXPECT_FALSE(caught) << source << *caught;
            ASSERT_TRUE(outcome) << source;
            if (!row.message) {
                EXPECT_TRUE(outcome->has_value()) << source << outcome->error().message.utf8().data();
                // Goes on with the other kind of layout for the same row, not with the next row.
                continue;
            }
            ASSERT_FALSE(outcome->has_value()) << source;
            EXPECT_EQ(outcome->error().reason, WebGPU::PipelineErrorReason::Validation);
            EXPECT_EQ(outcome->error().message, Orrin::String::fromUTF8(row.message)) << outcome->error().message.utf8().data();
        }
    }
}

TEST_F(WebGPUPipelines, TheDefaultLayoutOfARenderPipelineHoldsTheBindingsOfBothStages)
{
    // Each stage from its own module: the layouts of the stages are merged whichever modules hold them.
    auto uniform = [](uint32_t count, uint32_t group = 0, uint32_t first = 0) { return resources("var<uniform>", "vec4f", count, group, first); };
    struct Row {
        Resources vertex;
        Resources fragment;
        const char* message;
    };
    // The first row has 12 bindings that both stages use: 12 for each stage and not 24 in total.
    // In the second the fragment stage alone uses binding 12 and reaches 13. A vertex buffer in
    // group 0 and a fragment one in group 3 make 4 groups together.
    const Row rows[] = {
        // One binding used by both stages is one entry, counted once in each stage.
        { uniform(12), uniform(12), nullptr },
        { uniform(12), uniform(13), "The bind group layout has 13 uniform buffers visible to the fragment stage, more than the device's maxUniformBuffersPerShaderStage limit of 12" },
        { uniform(6), uniform(6, 0, 6), nullptr },
        { uniform(1, 0), uniform(1, 3), nullptr },
        { uniform(1, 4), uniform(1, 0), "The pipeline layout has 5 bind group layouts, more than the device's maxBindGroups limit of 4" },
        { uniform(1, 0, 1000), uniform(1, 0), "The bind group layout uses binding 1000, which is not below the device's maxBindingsPerBindGroup limit of 1000" },
    };
    for (auto& row : rows) {
        // The two sources may declare the same names, since each becomes a module of its own.
        auto vertexSource = row.vertex.declarations + "@vertex fn vs() -> @builtin(position) vec4f { " + row.vertex.uses + "return vec4f(0, 0, 0, 1); }\n";
        auto fragmentSource = row.fragment.declarations + "@fragment fn fs() -> @location(0) vec4f { " + row.fragment.uses + "return vec4f(1, 0, 0, 1); }\n";
        std::optional<RenderResult> outcome;
        WebGPU::RenderPipelineDescriptor descriptor;
        // No entry point is named for either stage; each module holds exactly one of the stage it
        // serves.
        descriptor.vertex.module = module(Orrin::String::fromUTF8(vertexSource.c_str()));
        WebGPU::FragmentState fragment;
        fragment.module = module(Orrin::String::fromUTF8(fragmentSource.c_str()));
        fragment.targets.append(WebGPU::ColorTargetState { });
        descriptor.fragment = std::move(fragment);
        m_device->createRenderPipelineAsync(descriptor, [&outcome](RenderResult&& result) {
            outcome.emplace(std::move(result));
        });
        drain();
        ASSERT_TRUE(outcome);
        if (!row.message) {
            EXPECT_TRUE(outcome->has_value()) << vertexSource << fragmentSource << outcome->error().message.utf8().data();
            continue;
        }
        ASSERT_FALSE(outcome->has_value()) << vertexSource << fragmentSource;
        EXPECT_EQ(outcome->error().message, Orrin::String::fromUTF8(row.message)) << outcome->error().message.utf8().data();
    }
}

TEST_F(WebGPUPipelines, BindGroupsAndVertexBuffersShareOneLimit)
{
    // A device with more vertex buffers than the shared limit leaves room for the groups: the shared limit is
    // then the one that holds.
    WebGPU::Limits limits;
    // Raised so that the vertex buffer limit does not hide the shared one: 21 buffers are below 24
    // by themselves, and only the 4 groups bring the sum to 25.
    limits.maxVertexBuffers = 24;
    // Made from the fixture's adapter, so its completions come through the same instance and the
    // fixture's drain() runs them.
    auto device = WebGPU::Device::create(*m_adapter, limits, nullptr);
    auto fourGroups = [&] {
        WebGPU::PipelineLayoutDescriptor descriptor;
        for (uint32_t i = 0; i < 4; ++i) {
            WebGPU::BindGroupLayoutDescriptor group;
            // Only group 0 has an entry. The other three are empty and still count as groups, both
            // here and in the limit.
            if (!i)
                group.entries.append(bufferEntry(0, WGSL::BufferBindingType::Uniform, WGSL::ShaderStage::Vertex));
            descriptor.bindGroupLayouts.append(device->createBindGroupLayout(group));
        }
        return device->createPipelineLayout(descriptor);
    };
    // The vertex shader uses @group(0) @binding(0) as a uniform; with no layout, @group(3) makes the default
    // layout four groups too.
    constexpr auto explicitSource = "@group(0) @binding(0) var<uniform> u: vec4f;\n@vertex fn vs() -> @builtin(position) vec4f { return u; }\n"_s;
    // Uses group 3 alone; groups 0 to 2 are counted as empty ones, so the sum is the same as with
    // the explicit layout.
    constexpr auto defaultSource = "@group(3) @binding(0) var<uniform> u: vec4f;\n@vertex fn vs() -> @builtin(position) vec4f { return u; }\n"_s;
    struct Case {
        bool explicitLayout;
        size_t vertexBuffers;
        const char* message;
    };
    // With 4 groups, 20 vertex buffers reach the shared limit of 24 exactly and 21 exceed it.
    // Twenty-four buffers satisfy their own limit but give 28 in total. Twenty-five break both
    // limits, and the message names the vertex buffer limit, so that one is checked first.
    const Case cases[] = {
        { true, 20, nullptr },
        { true, 21, "The pipeline layout's 4 bind group layouts and the vertex state's 21 vertex buffers are 25, more than the device's maxBindGroupsPlusVertexBuffers limit of 24" },
        { false, 20, nullptr },
        { false, 21, "The pipeline layout's 4 bind group layouts and the vertex state's 21 vertex buffers are 25, more than the device's maxBindGroupsPlusVertexBuffers limit of 24" },
        { true, 24, "The pipeline layout's 4 bind group layouts and the vertex state's 24 vertex buffers are 28, more than the device's maxBindGroupsPlusVertexBuffers limit of 24" },
        { false, 25, "The vertex state has 25 vertex buffers, more than the device's maxVertexBuffers limit of 24" },
    };
    for (auto& row : cases) {
        WebGPU::ShaderModuleDescriptor moduleDescriptor;
        // The module has to be made on the same device as the layout and the pipeline, not on the
        // fixture's device, so it does not go through module().
        moduleDescriptor.code = row.explicitLayout ? explicitSource : defaultSource;
        std::optional<RenderResult> outcome;
        WebGPU::RenderPipelineDescriptor descriptor;
        if (row.explicitLayout)
            descriptor.layout = fourGroups().ptr();
        descriptor.vertex.module = device->createShaderModule(moduleDescriptor);
        // Default vertex buffer layouts are enough, since the limit looks at their number; the
        // shaders read no vertex attributes.
        for (size_t i = 0; i < row.vertexBuffers; ++i)
            descriptor.vertex.buffers.append(WebGPU::VertexBufferLayout { });
        device->createRenderPipelineAsync(descriptor, [&outcome](RenderResult&& result) {
            outcome.emplace(std::move(result));
        });
        drain();
        ASSERT_TRUE(outcome);
        if (!row.message) {
            EXPECT_TRUE(outcome->has_value()) << row.vertexBuffers << ": " << outcome->error().message.utf8().data();
            continue;
        }
        ASSERT_FALSE(outcome->has_value()) << row.vertexBuffers;
        EXPECT_EQ(outcome->error().reason, WebGPU::PipelineErrorReason::Validation);
        EXPECT_EQ(outcome->error().message, Orrin::String::fromUTF8(row.message)) << outcome->error().message.utf8().data();
    }

    // At the device's usual limits, 8 vertex buffers are the most.
    WebGPU::RenderPipelineDescriptor descriptor;
    // Goes back to the fixture's device, whose limits were not raised, so that 9 buffers break the
    // vertex buffer limit without any bind groups.
    descriptor.vertex.module = module(renderSource);
    for (size_t i = 0; i < 9; ++i)
        descriptor.vertex.buffers.append(WebGPU::VertexBufferLayout { });
    std::optional<RenderResult> outcome;
    m_device->createRenderPipelineAsync(descriptor, [&outcome](RenderResult&& result) {
        outcome.emplace(std::move(result));
    });
    drain();
    // Both conditions are needed before error() is read: the completion has run, and it carried no
    // pipeline.
    ASSERT_TRUE(outcome && !outcome->has_value());
    EXPECT_EQ(outcome->error().message, "The vertex state has 9 vertex buffers, more than the device's maxVertexBuffers limit of 8"_s);
}

} // namespace
