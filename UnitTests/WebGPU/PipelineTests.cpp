#include "Platform/WebGPU/WebGPU.h"

#include "orrin/Function.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using ComputeResult = WebGPU::Expected<Orrin::Ref<WebGPU::ComputePipeline>, WebGPU::PipelineError>;
using RenderResult = WebGPU::Expected<Orrin::Ref<WebGPU::RenderPipeline>, WebGPU::PipelineError>;

constexpr auto computeSource = "@group(0) @binding(0) var<storage, read_write> output: u32;\n@compute @workgroup_size(1) fn main() { output = 1u; }\n"_s;
constexpr auto renderSource = "@vertex fn vs() -> @builtin(position) vec4f { return vec4f(0, 0, 0, 1); }\n@fragment fn fs() -> @location(0) vec4f { return vec4f(1, 0, 0, 1); }\n"_s;

// An instance whose completions wait in a list until the test runs them, with a device ready.
class WebGPUPipelines : public testing::Test {
public:
    void SetUp() override
    {
        WebGPU::InstanceDescriptor descriptor;
        descriptor.scheduleWork = [work = m_work](Orrin::Function<void()>&& item) {
            std::lock_guard lock { work->mutex };
            work->items.push_back(std::move(item));
            work->threads.push_back(std::this_thread::get_id());
        };
        m_instance = WebGPU::createInstance(std::move(descriptor));
        ASSERT_TRUE(m_instance);
        m_instance->requestAdapter({ }, [this](Orrin::RefPtr<WebGPU::Adapter>&& adapter) {
            m_adapter = std::move(adapter);
        });
        // Handed over within the call: nothing was pending.
        drain();
        ASSERT_TRUE(m_adapter);
        m_adapter->requestDevice({ }, [this](WebGPU::Expected<Orrin::Ref<WebGPU::Device>, Orrin::String>&& result) {
            if (result)
                m_device = result.value().ptr();
        });
        drain();
        ASSERT_TRUE(m_device);
    }

    void TearDown() override
    {
        m_device = nullptr;
        m_adapter = nullptr;
        if (m_instance)
            drain();
        m_instance = nullptr;
    }

protected:
    struct Work {
        std::mutex mutex;
        std::vector<Orrin::Function<void()>> items;
        // The thread that handed over each completion, in order.
        std::vector<std::thread::id> threads;
    };

    // Waits for everything pending, then runs what was handed over, on this thread.
    size_t drain()
    {
        size_t count = 0;
        for (;;) {
            m_instance->destroy();
            std::vector<Orrin::Function<void()>> items;
            {
                std::lock_guard lock { m_work->mutex };
                items.swap(m_work->items);
            }
            if (items.empty())
                return count;
            for (auto& item : items)
                item();
            count += items.size();
        }
    }

    Orrin::RefPtr<WebGPU::ShaderModule> module(Orrin::ASCIILiteral source)
    {
        WebGPU::ShaderModuleDescriptor descriptor;
        descriptor.code = source;
        return m_device->createShaderModule(descriptor);
    }

    std::optional<ComputeResult> compileCompute(Orrin::RefPtr<WebGPU::ShaderModule> shader, Orrin::String entryPoint = { })
    {
        std::optional<ComputeResult> outcome;
        WebGPU::PipelineLayoutDescriptor layoutDescriptor;
        layoutDescriptor.usesDefaultLayout = true;
        WebGPU::ComputePipelineDescriptor descriptor;
        descriptor.layout = m_device->createPipelineLayout(layoutDescriptor).ptr();
        descriptor.compute.module = std::move(shader);
        descriptor.compute.entryPoint = std::move(entryPoint);
        m_device->createComputePipelineAsync(descriptor, [&outcome](ComputeResult&& result) {
            outcome.emplace(std::move(result));
        });
        drain();
        return outcome;
    }

    std::optional<RenderResult> compileRender(Orrin::RefPtr<WebGPU::ShaderModule> shader, Orrin::String vertexEntryPoint, Orrin::String fragmentEntryPoint)
    {
        std::optional<RenderResult> outcome;
        WebGPU::RenderPipelineDescriptor descriptor;
        descriptor.vertex.module = shader;
        descriptor.vertex.entryPoint = std::move(vertexEntryPoint);
        WebGPU::FragmentState fragment;
        fragment.module = shader;
        fragment.entryPoint = std::move(fragmentEntryPoint);
        fragment.targets.append(WebGPU::ColorTargetState { });
        descriptor.fragment = std::move(fragment);
        m_device->createRenderPipelineAsync(descriptor, [&outcome](RenderResult&& result) {
            outcome.emplace(std::move(result));
        });
        drain();
        return outcome;
    }

    std::shared_ptr<Work> m_work { std::make_shared<Work>() };
    Orrin::RefPtr<WebGPU::Instance> m_instance;
    Orrin::RefPtr<WebGPU::Adapter> m_adapter;
    Orrin::RefPtr<WebGPU::Device> m_device;
};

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
    ASSERT_TRUE(outcome->value()->fragment());
    EXPECT_EQ(outcome->value()->fragment()->entryPoint, "fs"_s);
    // One module, one generation: both stages carry the same Metal text.
    EXPECT_EQ(outcome->value()->vertex().metalSource, outcome->value()->fragment()->metalSource);
}

TEST_F(WebGPUPipelines, FailuresArePipelineErrors)
{
    struct Row {
        Orrin::ASCIILiteral source;
        bool render;
        Orrin::ASCIILiteral entryPoint;
        Orrin::ASCIILiteral messagePart;
    };
    const Row rows[] = {
        // The compiler's own message: the source does not parse.
        { "@compute @workgroup_size(1) fn main( {"_s, false, { }, "failed to compile"_s },
        { renderSource, false, { }, "exactly one compute entry point"_s },
        { computeSource, false, "other"_s, "no compute entry point named 'other'"_s },
        { renderSource, true, "fs"_s, "no vertex entry point named 'fs'"_s },
    };
    for (auto& row : rows) {
        WebGPU::PipelineError error;
        if (row.render) {
            auto outcome = compileRender(module(row.source), Orrin::String(row.entryPoint), "fs"_s);
            ASSERT_TRUE(outcome);
            ASSERT_FALSE(outcome->has_value());
            error = outcome->error();
        } else {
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
    m_device->createComputePipelineAsync({ }, [&outcome](ComputeResult&& result) {
        outcome.emplace(std::move(result));
    });
    drain();
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->has_value());
}

TEST_F(WebGPUPipelines, ManyPipelinesOfOneModuleCompileSafelyAtOnce)
{
    auto shader = module(computeSource);
    unsigned succeeded = 0;
    constexpr unsigned count = 24;
    WebGPU::PipelineLayoutDescriptor layoutDescriptor;
    layoutDescriptor.usesDefaultLayout = true;
    auto layout = m_device->createPipelineLayout(layoutDescriptor);
    for (unsigned i = 0; i < count; ++i) {
        WebGPU::ComputePipelineDescriptor descriptor;
        descriptor.layout = layout.ptr();
        descriptor.compute.module = shader;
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
    m_device->destroy();
    drain();
    EXPECT_TRUE(outcome);
}

TEST_F(WebGPUPipelines, CompilesFinishOnWorkers)
{
    {
        std::lock_guard lock { m_work->mutex };
        m_work->threads.clear();
    }
    auto shader = module(computeSource);
    WebGPU::ComputePipelineDescriptor descriptor;
    descriptor.compute.module = shader;
    for (unsigned i = 0; i < 4; ++i)
        m_device->createComputePipelineAsync(descriptor, [](ComputeResult&&) { });
    drain();
    std::lock_guard lock { m_work->mutex };
    ASSERT_EQ(m_work->threads.size(), 4u);
    for (auto& thread : m_work->threads)
        EXPECT_NE(thread, std::this_thread::get_id());
}

TEST_F(WebGPUPipelines, DestroyWaitsForTheWorkerAndHandsOverEveryCompletion)
{
    auto shader = module(computeSource);
    unsigned completed = 0;
    for (unsigned i = 0; i < 8; ++i) {
        WebGPU::ComputePipelineDescriptor descriptor;
        descriptor.compute.module = shader;
        m_device->createComputePipelineAsync(descriptor, [&completed](ComputeResult&&) {
            ++completed;
        });
    }
    m_instance->destroy();
    size_t handedOver;
    {
        std::lock_guard lock { m_work->mutex };
        handedOver = m_work->items.size();
    }
    EXPECT_EQ(handedOver, 8u);
    EXPECT_EQ(completed, 0u);
    drain();
    EXPECT_EQ(completed, 8u);
}

} // namespace
