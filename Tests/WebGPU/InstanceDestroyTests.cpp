/*
 * Checks that destroying a WebGPU instance waits for the pipeline compiles and submitted work
 * still pending on it, so that their completions can run on the test thread. The instance hands
 * its work to a ScheduledWork queue, where it stays until the test thread runs it. Cases start
 * work whose completions write to local variables, destroy the instance, drain the queue and check
 * those variables. The locals have to be declared before the drain guard: destruction runs in
 * reverse, so the guard runs leftover completions while the locals still exist.
 */
#include "Platform/WebGPU/WebGPU.h"
#include "Tests/WebGPU/ScheduledWork.h"
#include "orrin/CryptographicallyRandomNumber.h"
#include "orrin/ScopeExit.h"
#include "orrin/text/StringConcatenate.h"

#include <gtest/gtest.h>

namespace TestTesselAPI {

static constexpr unsigned compileCount = 8;

// A u32 expression whose text differs from call to call, so that no compile is served from a cache. The
// random part keeps to 31 bits: with the counter added, the constant must never overflow u32, which
// constant evaluation reports as an error.
static Orrin::String uniqueValue()
{
    static unsigned counter = 0;
    // The largest random part is 2147483647, which leaves room for a counter of up to 2147483648
    // before the sum passes 4294967295. A random part of 5 on the first call gives "5u + 1u".
    return Orrin::makeString(Orrin::cryptographicallyRandomNumber() & 0x7FFFFFFFu, "u + "_s, ++counter, "u"_s);
}

static Orrin::String computeShader()
{
    return Orrin::makeString("@group(0) @binding(0) var<storage, read_write> output: u32;\n@compute @workgroup_size(1) fn main() { output = "_s, uniqueValue(), "; }\n"_s);
}

static Orrin::String renderShader()
{
    return Orrin::makeString("@vertex fn vs() -> @builtin(position) vec4f { return vec4f(0, 0, 0, 1); }\n@fragment fn fs() -> @location(0) vec4f { return vec4f(f32("_s, uniqueValue(), "), 0, 0, 1); }\n"_s);
}

using ComputeResult = WebGPU::Expected<Orrin::Ref<WebGPU::ComputePipeline>, WebGPU::PipelineError>;
using RenderResult = WebGPU::Expected<Orrin::Ref<WebGPU::RenderPipeline>, WebGPU::PipelineError>;

class WebGPUInstanceDestroy : public testing::Test {
public:
    void SetUp() override
    {
        WebGPU::InstanceDescriptor descriptor;
        // The hook holds its own reference to the queue, so appending stays valid for as long as
        // the hook exists. It only stores the work and leaves running it to the test thread.
        descriptor.scheduleWork = [scheduledWork = m_scheduledWork](Orrin::Function<void()>&& work) {
            scheduledWork->append(std::move(work));
        };
        m_instance = WebGPU::createInstance(std::move(descriptor));
        ASSERT_TRUE(m_instance);

        // The flag lives in the fixture: a completion that arrives after SetUp gave up runs in TearDown's
        // draining and must find it alive.
        m_done = false;
        protect(m_instance)->requestAdapter({ }, [this](Orrin::RefPtr<WebGPU::Adapter>&& adapter) {
            m_adapter = std::move(adapter);
            m_done = true;
        });
        // Returns at once if the completion has already run; otherwise runs queued work until it
        // has. If no work turns up in time, m_adapter stays null and the assertion ends SetUp.
        m_scheduledWork->runWorkUntil([this] { return m_done; });
        ASSERT_TRUE(m_adapter);

        m_done = false;
        protect(m_adapter)->requestDevice({ }, [this](WebGPU::Expected<Orrin::Ref<WebGPU::Device>, Orrin::String>&& result) {
            // An error leaves m_device null but still sets m_done, so the wait ends and the
            // assertion below reports the failure.
            if (result)
                m_device = result.value().ptr();
            m_done = true;
        });
        m_scheduledWork->runWorkUntil([this] { return m_done; });
        ASSERT_TRUE(m_device);
    }

    void TearDown() override
    {
        // The fixture drops its device and adapter first, then drains while the instance is still
        // alive.
        m_device = nullptr;
        m_adapter = nullptr;
        if (m_instance) {
            destroyAndDrain();
            m_instance = nullptr;
        }
    }

protected:
    void destroyAndDrain()
    {
        // Running work can queue more work, so destroy is repeated before each pass until a pass
        // runs nothing. If the first pass runs 8 items and they add none, destroy is called a
        // second time and the next pass returns 0, which ends the loop.
        do
            m_instance->destroy();
        while (m_scheduledWork->runScheduledWork());
    }

    // The completions of a case write into its locals. A case that ends early (a fatal check after it
    // started work) runs them here, before its locals go, instead of leaving them to TearDown.
    auto drainBeforeTheCaseEnds()
    {
        // The guard also acts when a case ends normally. The branch without an instance serves the
        // case that releases it early, where only the queue is left to empty.
        return Orrin::makeScopeExit([this] {
            if (m_instance)
                destroyAndDrain();
            else {
                while (m_scheduledWork->runScheduledWork()) { }
            }
        });
    }

    Orrin::RefPtr<WebGPU::ShaderModule> createShaderModule(Orrin::String&& code)
    {
        WebGPU::ShaderModuleDescriptor descriptor;
        descriptor.code = std::move(code);
        return protect(m_device)->createShaderModule(descriptor);
    }

    void startComputeCompile(WebGPU::ShaderModule& module, WebGPU::ComputePipelineCompletion&& completion)
    {
        // The default layout is derived from the shader, so its storage buffer binding is not
        // described here. The local reference keeps the layout alive while the descriptor holds a
        // bare pointer to it.
        auto device = protect(m_device);
        WebGPU::PipelineLayoutDescriptor layoutDescriptor;
        layoutDescriptor.usesDefaultLayout = true;
        auto layout = device->createPipelineLayout(layoutDescriptor);
        WebGPU::ComputePipelineDescriptor descriptor;
        descriptor.layout = layout.ptr();
        descriptor.compute.module = &module;
        device->createComputePipelineAsync(descriptor, std::move(completion));
    }

    // Unlike the compute path, this names both entry points and sets no layout. The single
    // RGBA8Unorm target receives the vec4f that fs returns at location 0.
    void startRenderCompile(WebGPU::ShaderModule& module, WebGPU::RenderPipelineCompletion&& completion)
    {
        WebGPU::RenderPipelineDescriptor descriptor;
        descriptor.vertex.module = &module;
        descriptor.vertex.entryPoint = "vs"_s;
        descriptor.primitive.topology = WebGPU::PrimitiveTopology::TriangleList;
        descriptor.multisample = { 1, 0xFFFFFFFF, false };
        WebGPU::FragmentState fragment;
        fragment.module = &module;
        fragment.entryPoint = "fs"_s;
        fragment.targets.append(WebGPU::ColorTargetState { WebGPU::TextureFormat::RGBA8Unorm, std::nullopt, WebGPU::ColorWrite::Red | WebGPU::ColorWrite::Green | WebGPU::ColorWrite::Blue | WebGPU::ColorWrite::Alpha });
        descriptor.fragment = std::move(fragment);
        protect(m_device)->createRenderPipelineAsync(descriptor, std::move(completion));
    }

    // The completion is registered after the submit so that it covers this command buffer;
    // registered before, it could run without waiting for it.
    void submit(Orrin::Ref<WebGPU::CommandBuffer>&& commandBuffer, WebGPU::WorkDoneCompletion&& completion)
    {
        auto queue = protect(m_device)->queue();
        Orrin::Vector<Orrin::Ref<WebGPU::CommandBuffer>> commandBuffers;
        commandBuffers.append(std::move(commandBuffer));
        queue->submit(std::move(commandBuffers));
        queue->onSubmittedWorkDone(std::move(completion));
    }

    Orrin::Ref<ScheduledWork> m_scheduledWork { ScheduledWork::create() };
    Orrin::RefPtr<WebGPU::Instance> m_instance;
    Orrin::RefPtr<WebGPU::Adapter> m_adapter;
    Orrin::RefPtr<WebGPU::Device> m_device;
    bool m_done { false };
};

// The lambda refers to the caller's counter, which must live until the completion has run. A
// failed compile still counts and is reported by its own expectation.
static auto countingComputeCompletion(unsigned& completed)
{
    return [&completed](ComputeResult&& result) {
        EXPECT_TRUE(result.has_value());
        ++completed;
    };
}

static auto countingRenderCompletion(unsigned& completed)
{
    return [&completed](RenderResult&& result) {
        EXPECT_TRUE(result.has_value());
        ++completed;
    };
}

static auto workDoneCompletion(bool& done)
{
    // The bool is ignored: the cases check that the completion arrives, not how the work ended.
    return [&done](bool) {
        done = true;
    };
}

TEST_F(WebGPUInstanceDestroy, WaitsForPendingComputePipelineCompiles)
{
    unsigned completed = 0;
    auto drain = drainBeforeTheCaseEnds();
    for (unsigned i = 0; i < compileCount; ++i) {
        // This reference ends with the iteration, perhaps before the compile does, so a pending
        // compile cannot count on the case to keep its module alive.
        auto module = createShaderModule(computeShader());
        ASSERT_TRUE(module);
        startComputeCompile(*module, countingComputeCompletion(completed));
    }
    destroyAndDrain();
    EXPECT_EQ(completed, compileCount);
}

TEST_F(WebGPUInstanceDestroy, WaitsForPendingRenderPipelineCompiles)
{
    unsigned completed = 0;
    auto drain = drainBeforeTheCaseEnds();
    for (unsigned i = 0; i < compileCount; ++i) {
        auto module = createShaderModule(renderShader());
        ASSERT_TRUE(module);
        startRenderCompile(*module, countingRenderCompletion(completed));
    }
    destroyAndDrain();
    EXPECT_EQ(completed, compileCount);
}

TEST_F(WebGPUInstanceDestroy, WaitsForPendingCompilesOfADestroyedDevice)
{
    bool computeCompleted = false;
    bool renderCompleted = false;
    auto drain = drainBeforeTheCaseEnds();
    auto computeModule = createShaderModule(computeShader());
    ASSERT_TRUE(computeModule);
    // The results are not checked, since the device is destroyed while the compiles may still be
    // running; what counts is that both completions arrive.
    startComputeCompile(*computeModule, [&computeCompleted](ComputeResult&&) {
        computeCompleted = true;
    });
    auto renderModule = createShaderModule(renderShader());
    ASSERT_TRUE(renderModule);
    startRenderCompile(*renderModule, [&renderCompleted](RenderResult&&) {
        renderCompleted = true;
    });
    protect(m_device)->destroy();
    destroyAndDrain();
    EXPECT_TRUE(computeCompleted);
    EXPECT_TRUE(renderCompleted);
}

TEST_F(WebGPUInstanceDestroy, WaitsForSubmittedWork)
{
    bool done = false;
    auto drain = drainBeforeTheCaseEnds();
    auto encoder = protect(m_device)->createCommandEncoder({ });
    ASSERT_TRUE(encoder);
    auto commandBuffer = encoder->finish({ });
    ASSERT_TRUE(commandBuffer);
    submit(commandBuffer.releaseNonNull(), workDoneCompletion(done));
    destroyAndDrain();
    EXPECT_TRUE(done);
}

TEST_F(WebGPUInstanceDestroy, WaitsForPendingCompilesAndSubmittedWork)
{
    unsigned completed = 0;
    bool done = false;
    auto drain = drainBeforeTheCaseEnds();
    auto computeModule = createShaderModule(computeShader());
    ASSERT_TRUE(computeModule);
    startComputeCompile(*computeModule, countingComputeCompletion(completed));

    auto encoder = protect(m_device)->createCommandEncoder({ });
    ASSERT_TRUE(encoder);
    auto commandBuffer = encoder->finish({ });
    ASSERT_TRUE(commandBuffer);
    submit(commandBuffer.releaseNonNull(), workDoneCompletion(done));

    auto renderModule = createShaderModule(renderShader());
    ASSERT_TRUE(renderModule);
    startRenderCompile(*renderModule, countingRenderCompletion(completed));

    destroyAndDrain();
    // One compute compile started before the submission and one render compile started after it
    // make 2.
    EXPECT_EQ(completed, 2u);
    EXPECT_TRUE(done);
}

TEST_F(WebGPUInstanceDestroy, ReturnsWhenTheCompilesHaveAlreadyCompleted)
{
    unsigned completed = 0;
    auto drain = drainBeforeTheCaseEnds();
    for (unsigned i = 0; i < compileCount; ++i) {
        auto module = createShaderModule(computeShader());
        ASSERT_TRUE(module);
        startComputeCompile(*module, countingComputeCompletion(completed));
    }
    // Runs all 8 completions first, so the destroy that follows has no compile left to wait for.
    m_scheduledWork->runWorkUntil([&] { return completed == compileCount; });
    destroyAndDrain();
    EXPECT_EQ(completed, compileCount);
}

TEST_F(WebGPUInstanceDestroy, WaitsForTheCompilesStartedSinceTheLastDestroy)
{
    bool completed = false;
    auto drain = drainBeforeTheCaseEnds();
    // Two destroys with nothing pending must leave the instance and its device usable: a compile
    // started afterwards has to succeed, and the next destroy has to wait for it.
    m_instance->destroy();
    m_instance->destroy();
    auto module = createShaderModule(computeShader());
    ASSERT_TRUE(module);
    startComputeCompile(*module, [&completed](ComputeResult&& result) {
        EXPECT_TRUE(result.has_value());
        completed = true;
    });
    destroyAndDrain();
    EXPECT_TRUE(completed);
}

TEST_F(WebGPUInstanceDestroy, ReturnsWhenNothingIsPending)
{
    m_instance->destroy();
    // A count of 0 shows that destroy queued no work of its own. There is no guard because no
    // completion here refers to a local.
    EXPECT_EQ(m_scheduledWork->runScheduledWork(), 0u);
}

TEST_F(WebGPUInstanceDestroy, ReleasesTheInstanceOnTheThreadThatDestroysIt)
{
    unsigned completed = 0;
    bool done = false;
    auto drain = drainBeforeTheCaseEnds();
    for (unsigned i = 0; i < compileCount; ++i) {
        auto module = createShaderModule(computeShader());
        ASSERT_TRUE(module);
        startComputeCompile(*module, countingComputeCompletion(completed));
    }
    auto renderModule = createShaderModule(renderShader());
    ASSERT_TRUE(renderModule);
    startRenderCompile(*renderModule, countingRenderCompletion(completed));

    auto encoder = protect(m_device)->createCommandEncoder({ });
    ASSERT_TRUE(encoder);
    auto commandBuffer = encoder->finish({ });
    ASSERT_TRUE(commandBuffer);
    submit(commandBuffer.releaseNonNull(), workDoneCompletion(done));

    // Destroys without draining, so completions can still be queued when the fixture gives up its
    // reference. The weak pointer, taken while the instance is alive, must then be empty: neither
    // queued work, nor the device and adapter, nor another thread may still hold the instance.
    m_instance->destroy();
    Orrin::ThreadSafeWeakPtr<WebGPU::Instance> weakInstance { *m_instance };
    m_instance = nullptr;
    EXPECT_FALSE(weakInstance.get());

    // The loop ends at the first empty pass, so it relies on destroy having waited until
    // everything was queued. The expected count is 8 compute compiles plus 1 render compile, 9 in
    // total.
    while (m_scheduledWork->runScheduledWork()) { }
    EXPECT_EQ(completed, compileCount + 1);
    EXPECT_TRUE(done);
}

} // namespace TestTesselAPI
