#include "UnitTests/WebGPU/WebGPUTestSupport.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace WebGPUTests {

namespace {

using namespace std::chrono_literals;

// The user data of a lost callback that sleeps: freed by the test as soon as the instance's release returns.
// Only `started` is shared without a lock; the rest is written by the callback and read after the release,
// which the release must order (ThreadSanitizer reports the race, AddressSanitizer the write after free).
struct SleepingCallbackData {
    std::atomic<bool>* started;
    std::chrono::milliseconds sleep;
    bool finished { false };
    std::thread::id thread;
};

void sleepingLostCallback(WGPUDevice const*, WGPUDeviceLostReason, WGPUStringView, void* userdata, void*)
{
    auto& data = *static_cast<SleepingCallbackData*>(userdata);
    data.thread = std::this_thread::get_id();
    data.started->store(true);
    std::this_thread::sleep_for(data.sleep);
    data.finished = true;
}

WGPUDevice deviceWithLostCallback(WGPUInstance instance, WGPUAdapter adapter, WGPUDeviceLostCallback callback, void* userdata)
{
    WGPUDeviceDescriptor descriptor { };
    descriptor.deviceLostCallbackInfo = { nullptr, WGPUCallbackMode_AllowSpontaneous, callback, userdata, nullptr };
    return requestDevice(instance, adapter, &descriptor);
}

bool waitUntil(const std::atomic<bool>& flag)
{
    for (int i = 0; i < 10'000 && !flag.load(); ++i)
        std::this_thread::sleep_for(1ms);
    return flag.load();
}

TEST(WebGPUInstanceRelease, WaitsForTheLostCallbackOfAReleasedDeviceThatIsStillRunning)
{
    std::atomic<bool> started { false };
    auto* data = new SleepingCallbackData { &started, 200ms, false, { } };
    WGPUInstance instance = createTimedInstance();
    WGPUAdapter adapter = requestAdapter(instance);
    WGPUDevice device = deviceWithLostCallback(instance, adapter, sleepingLostCallback, data);
    ASSERT_TRUE(device);
    wgpuDeviceRelease(device);
    // The release runs the callback on a callback thread; the instance goes while it sleeps there.
    ASSERT_TRUE(waitUntil(started));
    wgpuAdapterRelease(adapter);
    auto start = std::chrono::steady_clock::now();
    wgpuInstanceRelease(instance);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(data->finished);
    EXPECT_NE(data->thread, std::this_thread::get_id());
    delete data;
    // It waited for the rest of the sleep, not for a time-out.
    EXPECT_LT(elapsed, 5s);
}

// Two lost callbacks run at once on the callbacks' threads; the second releases the instance while the
// first still sleeps. That release waits for the first, and not for the callback it is made from: it
// returns within the callback, which then records that the first has finished.
TEST(WebGPUInstanceRelease, AReleaseFromACallbackThreadWaitsForTheOthersButNotForItself)
{
    struct Releaser {
        WGPUInstance instance;
        std::atomic<bool> sleeperStarted { false };
        SleepingCallbackData sleeper { &sleeperStarted, 200ms, false, { } };
        bool sleeperHadFinished { false };
        std::atomic<bool> returned { false };
    };
    // Left behind if the scenario hangs, which still uses it.
    auto* releaser = new Releaser { createTimedInstance() };
    bool finished = finishesWithin(20s, [releaser] {
        WGPUAdapter adapter = requestAdapter(releaser->instance);
        WGPUDevice sleeping = deviceWithLostCallback(releaser->instance, adapter, sleepingLostCallback, &releaser->sleeper);
        WGPUDevice releasing = deviceWithLostCallback(releaser->instance, adapter, [](WGPUDevice const*, WGPUDeviceLostReason, WGPUStringView, void* userdata, void*) {
            auto& releaser = *static_cast<Releaser*>(userdata);
            waitUntil(releaser.sleeperStarted);
            // The instance's last reference.
            wgpuInstanceRelease(releaser.instance);
            releaser.sleeperHadFinished = releaser.sleeper.finished;
            releaser.returned.store(true);
        }, releaser);
        wgpuAdapterRelease(adapter);
        wgpuDeviceRelease(sleeping);
        wgpuDeviceRelease(releasing);
        waitUntil(releaser->returned);
    });
    ASSERT_TRUE(finished) << "a release from a callback thread waited for its own callback";
    ASSERT_TRUE(releaser->returned.load());
    EXPECT_TRUE(releaser->sleeperHadFinished);
    delete releaser;
}

// The same chained structure, unknown to the implementation, on the instance limits of both calls: each
// refuses it rather than leave unheard what it asks.
TEST(WebGPUInstanceRelease, CreationAndTheLimitsQueryRefuseAnUnknownChainOnTheLimits)
{
    WGPUChainedStructOut chain { nullptr, WGPUSType_Force32 };
    static constexpr WGPUInstanceFeatureName timedWaitAny = WGPUInstanceFeatureName_TimedWaitAny;
    for (size_t required : { size_t(0), size_t(2) }) {
        WGPUInstanceLimits limits { &chain, required };
        WGPUInstanceDescriptor descriptor { nullptr, 1, &timedWaitAny, &limits };
        WGPUInstance instance = wgpuCreateInstance(&descriptor);
        EXPECT_FALSE(instance) << required;
        if (instance)
            wgpuInstanceRelease(instance);
        EXPECT_EQ(wgpuGetInstanceLimits(&limits), WGPUStatus_Error) << required;
        EXPECT_EQ(limits.timedWaitAnyMaxCount, required);
        // Without the chain both take the same record.
        limits.nextInChain = nullptr;
        instance = wgpuCreateInstance(&descriptor);
        EXPECT_TRUE(instance) << required;
        if (instance)
            wgpuInstanceRelease(instance);
        EXPECT_EQ(wgpuGetInstanceLimits(&limits), WGPUStatus_Success) << required;
    }
}

} // namespace

} // namespace WebGPUTests
