#include "UnitTests/WebGPU/WebGPUTestSupport.h"

#include "Platform/WebGPU/WorkerPool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace WebGPUTests {

namespace {

struct LostCall {
    WebGPU::DeviceLostReason reason;
    bool deviceWasLost;
};

WebGPU::DeviceLostCallback recordInto(std::vector<LostCall>& calls, WebGPU::Device& device)
{
    return [&calls, &device](WebGPU::DeviceLostReason reason, Orrin::String&&) {
        calls.push_back({ reason, device.isLost() });
    };
}

TEST(WebGPULostCallbacks, AReplacedCallbackHearsAtOnceAndTheCurrentOneHearsTheDestroy)
{
    NativeObjects objects;
    auto& device = static_cast<WebGPU::Device&>(*objects.device);
    std::vector<LostCall> first;
    std::vector<LostCall> second;
    device.setDeviceLostCallback(recordInto(first, device));
    device.setDeviceLostCallback(recordInto(second, device));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].reason, WebGPU::DeviceLostReason::Destroyed);
    EXPECT_FALSE(first[0].deviceWasLost);
    EXPECT_TRUE(second.empty());

    device.destroy();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_TRUE(second[0].deviceWasLost);
    // Destroying again calls nothing.
    device.destroy();
    EXPECT_EQ(second.size(), 1u);
    EXPECT_EQ(first.size(), 1u);

    // A callback set on a lost device hears of the loss at once.
    std::vector<LostCall> late;
    device.setDeviceLostCallback(recordInto(late, device));
    ASSERT_EQ(late.size(), 1u);
    EXPECT_TRUE(late[0].deviceWasLost);
}

TEST(WebGPULostCallbacks, TheLostFutureAndTheObjectCallbackShareOneSlot)
{
    NativeObjects objects;
    auto& device = static_cast<WebGPU::Device&>(*objects.device);
    std::vector<LostCall> calls;
    device.setDeviceLostCallback(recordInto(calls, device));
    WGPUFuture future = wgpuDeviceGetLostFuture(objects.device);
    // Taking the future replaced the callback.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].deviceWasLost);
    EXPECT_FALSE(waitFor(objects.instance, future, 0));

    // Replacing the future's own callback completes the future although the device lives.
    std::vector<LostCall> next;
    device.setDeviceLostCallback(recordInto(next, device));
    EXPECT_TRUE(waitFor(objects.instance, future, 0));
    EXPECT_FALSE(device.isLost());
    EXPECT_EQ(wgpuDeviceGetLostFuture(objects.device).id, future.id);
    EXPECT_TRUE(next.empty());
}

TEST(WebGPULostCallbacks, ADeviceThatGoesAwayCallsNoObjectCallback)
{
    NativeObjects objects;
    std::vector<LostCall> calls;
    {
        auto& device = static_cast<WebGPU::Device&>(*objects.device);
        device.setDeviceLostCallback([&calls](WebGPU::DeviceLostReason reason, Orrin::String&&) {
            calls.push_back({ reason, false });
        });
    }
    // Whoever set it may be gone by then.
    wgpuDeviceRelease(std::exchange(objects.device, nullptr));
    EXPECT_TRUE(calls.empty());
}

// Holds a device's queue at a gate, so that what the test enqueues behind it runs only once the test has
// dropped its own references.
void holdQueueAt(WGPUDevice device, const std::shared_ptr<Gate>& gate)
{
    static_cast<WebGPU::Device&>(*device).queue()->enqueue([gate] {
        gate->waitOpen();
    });
}

// Queue work (a pending map, or submitted work) drops the device's last reference: its spontaneous lost
// callback runs off the queue threads and may wait for later work of that very queue.
TEST(WebGPULostCallbacks, ALostCallbackOfQueueWorkMayWaitForThatQueue)
{
    struct Heard {
        WGPUInstance instance { nullptr };
        WGPUQueue queue { nullptr };
        std::atomic<int> calls { 0 };
        std::atomic<bool> onQueueThread { false };
        std::atomic<bool> workDone { false };
        std::atomic<bool> mapCallbackOnQueueThread { false };
        Gate returned;
        Gate mapReturned;
    };
    enum class Path { Map, Submit };
    for (auto path : { Path::Map, Path::Submit }) {
        auto heard = std::make_shared<Heard>();
        bool finished = finishesWithin(std::chrono::seconds(30), [heard, path] {
            NativeObjects objects;
            wgpuDeviceRelease(std::exchange(objects.device, nullptr));
            WGPUDeviceDescriptor descriptor { };
            descriptor.deviceLostCallbackInfo = { nullptr, WGPUCallbackMode_AllowSpontaneous, [](WGPUDevice const*, WGPUDeviceLostReason, WGPUStringView, void* slot, void*) {
                auto& heard = *static_cast<Heard*>(slot);
                heard.onQueueThread = WebGPU::isQueueThread();
                WGPUFuture future = wgpuQueueOnSubmittedWorkDone(heard.queue, { nullptr, WGPUCallbackMode_WaitAnyOnly, [](WGPUQueueWorkDoneStatus status, WGPUStringView, void* slot, void*) {
                    static_cast<Heard*>(slot)->workDone = status == WGPUQueueWorkDoneStatus_Success;
                }, slot, nullptr });
                WGPUFutureWaitInfo wait { future, false };
                EXPECT_EQ(wgpuInstanceWaitAny(heard.instance, 1, &wait, 2'000'000'000), WGPUWaitStatus_Success);
                ++heard.calls;
                heard.returned.open();
            }, heard.get(), nullptr };
            WGPUDevice device = requestDevice(objects.instance, objects.adapter, &descriptor);
            ASSERT_TRUE(device);
            heard->instance = objects.instance;
            heard->queue = wgpuDeviceGetQueue(device);
            auto gate = std::make_shared<Gate>();
            holdQueueAt(device, gate);
            if (path == Path::Map) {
                WGPUBufferDescriptor bufferDescriptor { nullptr, { nullptr, 0 }, WGPUBufferUsage_MapRead, 16, false };
                WGPUBuffer buffer = wgpuDeviceCreateBuffer(device, &bufferDescriptor);
                wgpuBufferMapAsync(buffer, WGPUMapMode_Read, 0, 16, { nullptr, WGPUCallbackMode_AllowSpontaneous, [](WGPUMapAsyncStatus, WGPUStringView, void* slot, void*) {
                    auto& heard = *static_cast<Heard*>(slot);
                    heard.mapCallbackOnQueueThread = WebGPU::isQueueThread();
                    heard.mapReturned.open();
                }, heard.get(), nullptr });
                wgpuBufferRelease(buffer);
            } else
                submitEmptyWork(device, heard->queue);
            // The queue's work holds the last references now.
            wgpuDeviceRelease(device);
            EXPECT_EQ(heard->calls, 0);
            gate->open();
            EXPECT_TRUE(heard->returned.waitOpen(std::chrono::seconds(10)));
            // The map's callback runs on the callback threads too, in no set order with the lost callback.
            if (path == Path::Map) {
                EXPECT_TRUE(heard->mapReturned.waitOpen(std::chrono::seconds(10)));
            }
            wgpuQueueRelease(heard->queue);
        });
        ASSERT_TRUE(finished) << "the lost callback of the " << (path == Path::Map ? "map" : "submit") << " path hung";
        EXPECT_EQ(heard->calls, 1);
        EXPECT_FALSE(heard->onQueueThread);
        EXPECT_TRUE(heard->workDone);
        EXPECT_FALSE(heard->mapCallbackOnQueueThread);
    }
}

// Each device's last reference goes with its failed pipeline compile, on a worker, and each lost callback
// waits for a compile of its own: run where the compile ran, the callbacks would take every worker and
// starve the compiles they wait for.
TEST(WebGPULostCallbacks, ALostCallbackOfACompileMayWaitForAnotherCompile)
{
    static constexpr int deviceCount = 8;
    struct State {
        WebGPU::Device* helper { nullptr };
        Orrin::RefPtr<WebGPU::ShaderModule> module;
        std::mutex mutex;
        std::condition_variable condition;
        int returned { 0 };
        int gaveUp { 0 };
        int onWorkerOrQueueThread { 0 };
    };
    enum class Pipeline { Compute, Render };
    for (auto kind : { Pipeline::Compute, Pipeline::Render }) {
        auto state = std::make_shared<State>();
        bool finished = finishesWithin(std::chrono::seconds(30), [state, kind] {
            NativeObjects objects;
            state->helper = &static_cast<WebGPU::Device&>(*objects.device);
            WebGPU::ShaderModuleDescriptor moduleDescriptor;
            moduleDescriptor.code = Orrin::String::fromUTF8("@compute @workgroup_size(1) fn main() {}\n@vertex fn vs() -> @builtin(position) vec4f { return vec4f(); }");
            state->module = state->helper->createShaderModule(moduleDescriptor);
            // Every worker waits at the gate, so that the compiles below end only after their devices are released.
            auto gate = std::make_shared<Gate>();
            for (int i = 0; i < 32; ++i)
                WebGPU::runOnWorker([gate] { gate->waitOpen(); });
            for (int i = 0; i < deviceCount; ++i) {
                WGPUDeviceDescriptor descriptor { };
                descriptor.deviceLostCallbackInfo = { nullptr, WGPUCallbackMode_AllowSpontaneous, [](WGPUDevice const*, WGPUDeviceLostReason, WGPUStringView, void* userdata, void*) {
                    auto& state = *static_cast<State*>(userdata);
                    bool onWorkerOrQueueThread = WebGPU::isWorkerOrQueueThread();
                    auto compiled = std::make_shared<Gate>();
                    WebGPU::ComputePipelineDescriptor pipeline;
                    pipeline.compute.module = state.module;
                    pipeline.compute.entryPoint = Orrin::String::fromUTF8("main");
                    state.helper->createComputePipelineAsync(pipeline, [compiled](WebGPU::Expected<Orrin::Ref<WebGPU::ComputePipeline>, WebGPU::PipelineError>&&) { compiled->open(); });
                    bool gaveUp = !compiled->waitOpen(std::chrono::seconds(3));
                    std::lock_guard lock { state.mutex };
                    state.onWorkerOrQueueThread += onWorkerOrQueueThread;
                    state.gaveUp += gaveUp;
                    ++state.returned;
                    state.condition.notify_all();
                }, state.get(), nullptr };
                WGPUDevice device = requestDevice(objects.instance, objects.adapter, &descriptor);
                ASSERT_TRUE(device);
                auto& target = static_cast<WebGPU::Device&>(*device);
                // No such entry point: the compile fails, and with no pipeline to hold the device it drops the
                // device's last reference.
                auto missing = Orrin::String::fromUTF8("missing");
                if (kind == Pipeline::Compute) {
                    WebGPU::ComputePipelineDescriptor pipeline;
                    pipeline.compute.module = target.createShaderModule(moduleDescriptor);
                    pipeline.compute.entryPoint = missing;
                    target.createComputePipelineAsync(pipeline, [](WebGPU::Expected<Orrin::Ref<WebGPU::ComputePipeline>, WebGPU::PipelineError>&&) { });
                } else {
                    WebGPU::RenderPipelineDescriptor pipeline;
                    pipeline.vertex.module = target.createShaderModule(moduleDescriptor);
                    pipeline.vertex.entryPoint = missing;
                    target.createRenderPipelineAsync(pipeline, [](WebGPU::Expected<Orrin::Ref<WebGPU::RenderPipeline>, WebGPU::PipelineError>&&) { });
                }
                wgpuDeviceRelease(device);
            }
            gate->open();
            std::unique_lock lock { state->mutex };
            state->condition.wait_for(lock, std::chrono::seconds(25), [&] { return state->returned == deviceCount; });
            EXPECT_EQ(state->returned, deviceCount);
            lock.unlock();
            state->module = nullptr;
            static_cast<WebGPU::Instance&>(*objects.instance).destroy();
        });
        const char* name = kind == Pipeline::Compute ? "compute" : "render";
        ASSERT_TRUE(finished) << "the lost callbacks of the " << name << " compiles hung";
        std::lock_guard lock { state->mutex };
        EXPECT_EQ(state->returned, deviceCount) << name;
        EXPECT_EQ(state->gaveUp, 0) << name;
        EXPECT_EQ(state->onWorkerOrQueueThread, 0) << name;
    }
}

// What became of a chain of lost callbacks that wait for each other.
struct LostCallbackChain {
    bool finished { false };
    unsigned returnedCount { 0 };
    unsigned gaveUp { 0 };
    // Callbacks run by the thread that released the devices, which then could not release the next one.
    unsigned onReleasingThread { 0 };
    // From the first release (or the gate's opening) until the last callback returned.
    std::chrono::steady_clock::duration elapsed { };
};

// Each device's last reference goes in its pending map's queue work, and each lost callback waits until
// the next device's has returned: all of them wait at once in the end, so the callbacks' set must grow to
// run them all, where the queue threads alone would all be taken by the first few. With `holdQueues`,
// every queue waits at a gate until all the devices are released.
LostCallbackChain runLostCallbackChain(unsigned deviceCount, bool holdQueues)
{
    struct State {
        explicit State(unsigned deviceCount)
            : deviceCount(deviceCount)
            , returned(deviceCount)
        {
        }
        const unsigned deviceCount;
        std::mutex mutex;
        std::condition_variable condition;
        std::vector<bool> returned;
        unsigned returnedCount { 0 };
        unsigned gaveUp { 0 };
        unsigned onReleasingThread { 0 };
        std::thread::id releasingThread;
    };
    struct Slot {
        State* state;
        unsigned index;
    };
    auto state = std::make_shared<State>(deviceCount);
    auto slots = std::make_shared<std::vector<Slot>>();
    for (unsigned i = 0; i < deviceCount; ++i)
        slots->push_back({ state.get(), i });
    auto elapsed = std::make_shared<std::chrono::steady_clock::duration>();
    LostCallbackChain chain;
    chain.finished = finishesWithin(std::chrono::seconds(90), [state, slots, elapsed, holdQueues] {
        NativeObjects objects;
        auto gate = std::make_shared<Gate>();
        state->releasingThread = std::this_thread::get_id();
        std::optional<std::chrono::steady_clock::time_point> start;
        for (auto& slot : *slots) {
            WGPUDeviceDescriptor descriptor { };
            descriptor.deviceLostCallbackInfo = { nullptr, WGPUCallbackMode_AllowSpontaneous, [](WGPUDevice const*, WGPUDeviceLostReason, WGPUStringView, void* userdata, void*) {
                auto& slot = *static_cast<Slot*>(userdata);
                auto& state = *slot.state;
                std::unique_lock lock { state.mutex };
                state.onReleasingThread += std::this_thread::get_id() == state.releasingThread;
                unsigned next = slot.index + 1;
                if (next < state.deviceCount && !state.condition.wait_for(lock, std::chrono::seconds(10), [&] { return state.returned[next]; }))
                    ++state.gaveUp;
                state.returned[slot.index] = true;
                ++state.returnedCount;
                state.condition.notify_all();
            }, &slot, nullptr };
            WGPUDevice device = requestDevice(objects.instance, objects.adapter, &descriptor);
            ASSERT_TRUE(device);
            if (holdQueues)
                holdQueueAt(device, gate);
            WGPUBufferDescriptor bufferDescriptor { nullptr, { nullptr, 0 }, WGPUBufferUsage_MapRead, 16, false };
            WGPUBuffer buffer = wgpuDeviceCreateBuffer(device, &bufferDescriptor);
            wgpuBufferMapAsync(buffer, WGPUMapMode_Read, 0, 16, { nullptr, WGPUCallbackMode_AllowSpontaneous, nullptr, nullptr, nullptr });
            wgpuBufferRelease(buffer);
            if (!start)
                start = std::chrono::steady_clock::now();
            wgpuDeviceRelease(device);
        }
        if (holdQueues) {
            start = std::chrono::steady_clock::now();
            gate->open();
        }
        std::unique_lock lock { state->mutex };
        state->condition.wait_for(lock, std::chrono::seconds(80), [&] { return state->returnedCount == state->deviceCount; });
        *elapsed = std::chrono::steady_clock::now() - *start;
    });
    if (!chain.finished)
        return chain;
    std::lock_guard lock { state->mutex };
    chain.returnedCount = state->returnedCount;
    chain.gaveUp = state->gaveUp;
    chain.onReleasingThread = state->onReleasingThread;
    chain.elapsed = *elapsed;
    return chain;
}

TEST(WebGPULostCallbacks, LostCallbacksOfQueueWorkThatWaitForEachOtherAllRun)
{
    constexpr unsigned deviceCount = 200;
    auto chain = runLostCallbackChain(deviceCount, true);
    ASSERT_TRUE(chain.finished) << "the lost callbacks hung";
    EXPECT_EQ(chain.returnedCount, deviceCount);
    EXPECT_EQ(chain.gaveUp, 0u);
    // Each wait gives up after 10 seconds; none had to.
    EXPECT_LT(chain.elapsed, std::chrono::seconds(8)) << std::chrono::duration<double>(chain.elapsed).count() << " s";
}

// The same chain with no gate: a map's queue work may finish before the test drops its references, and then
// a device's last reference goes on the releasing thread. Wherever it goes, the callback must not run inside
// the release, where it would wait for the next device, which that thread has yet to release. The first
// round grows the callbacks' set, the later ones find its threads idle.
TEST(WebGPULostCallbacks, LostCallbacksThatWaitForEachOtherAllRunAsTheDevicesGo)
{
    constexpr unsigned deviceCount = 200;
    for (int round = 0; round < 20; ++round) {
        auto chain = runLostCallbackChain(deviceCount, false);
        ASSERT_TRUE(chain.finished) << "the lost callbacks hung, round " << round;
        EXPECT_EQ(chain.returnedCount, deviceCount) << "round " << round;
        EXPECT_EQ(chain.gaveUp, 0u) << "round " << round;
        EXPECT_EQ(chain.onReleasingThread, 0u) << "round " << round;
        EXPECT_LT(chain.elapsed, std::chrono::seconds(8)) << std::chrono::duration<double>(chain.elapsed).count() << " s, round " << round
            << ", at most " << WebGPU::ownThreadStatistics().peakCallbackThreads << " callback threads";
    }
}

} // namespace

} // namespace WebGPUTests
