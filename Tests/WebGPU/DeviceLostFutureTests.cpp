/*
 * Checks when the future returned by wgpuDeviceGetLostFuture completes. The fixture keeps two sets
 * of objects, one created through the C API and one created through the C++ API and also reached
 * through C handles, and many cases run the same steps on both. A case usually takes the future,
 * polls it with a zero timeout to see that it is pending, ends the device in some way, and polls
 * again on the instance that owns the device. The last two cases cover how the future and the C++
 * lost callback displace each other.
 */
#include "Platform/WebGPU/WebGPU.h"
#include "Tests/WebGPU/ObjectRequests.h"
#include "orrin/Seconds.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <deque>
#include <optional>
#include <thread>
#include <utility>

namespace TestTesselAPI {

class WebGPUDeviceLostFuture : public testing::Test {
public:
    ~WebGPUDeviceLostFuture()
    {
        m_cppDevice = nullptr;
        m_cppAdapter = nullptr;
        m_cppInstance = nullptr;
    }

    void SetUp() override
    {
        // A wait with a nonzero timeout needs this feature to be enabled when the instance is
        // created. Without it, the waits in requestDevice could not block for the result.
        static constexpr WGPUInstanceFeatureName timedWaitAny = WGPUInstanceFeatureName_TimedWaitAny;
        WGPUInstanceDescriptor descriptor { nullptr, 1, &timedWaitAny, nullptr };
        m_instance = wgpuCreateInstance(&descriptor);
        ASSERT_TRUE(m_instance);

        // Fills m_adapter as well as returning the device, so both belong to the fixture from here
        // on.
        m_device = requestDevice(m_adapter);
        ASSERT_TRUE(m_device);

        m_cppInstance = WebGPU::createInstance(WebGPU::InstanceDescriptor { });
        ASSERT_TRUE(m_cppInstance);

        auto& done = m_requests->done;
        protect(m_cppInstance)->requestAdapter({ }, [requests = m_requests](Orrin::RefPtr<WebGPU::Adapter>&& adapter) {
            requests->adapter = std::move(adapter);
            requests->done.signal();
        });
        ASSERT_TRUE(done.waitFor(10_s));
        m_cppAdapter = std::move(m_requests->adapter);
        ASSERT_TRUE(m_cppAdapter);

        protect(m_cppAdapter)->requestDevice({ }, [requests = m_requests](WebGPU::Expected<Orrin::Ref<WebGPU::Device>, Orrin::String>&& result) {
            if (result)
                requests->device = result.value().ptr();
            requests->done.signal();
        });
        ASSERT_TRUE(done.waitFor(10_s));
        m_cppDevice = std::move(m_requests->device);
        ASSERT_TRUE(m_cppDevice);

        // The handles hold references in addition to the RefPtr members. The C++ device therefore
        // goes away only after both its handle and m_cppDevice have been dropped, which
        // CompletesWhenTheDeviceIsGone relies on.
        m_cppInstanceHandle = WebGPU::retainCAPIHandle(protect(m_cppInstance));
        m_cppDeviceHandle = WebGPU::retainCAPIHandle(protect(m_cppDevice));
    }

    // Each handle is tested for null because SetUp may have stopped early and a case may have
    // released a handle itself. Devices go before their adapters, and each instance goes after the
    // objects obtained from it.
    void TearDown() override
    {
        if (m_cppDeviceHandle)
            wgpuDeviceRelease(m_cppDeviceHandle);
        if (m_cppInstanceHandle)
            wgpuInstanceRelease(m_cppInstanceHandle);
        m_cppDevice = nullptr;
        m_cppAdapter = nullptr;
        if (auto instance = std::exchange(m_cppInstance, nullptr))
            instance->destroy();
        if (m_device)
            wgpuDeviceRelease(m_device);
        if (m_adapter)
            wgpuAdapterRelease(m_adapter);
        // What a request delivered after its wait gave up.
        for (auto adapter : m_adapterSlots) {
            if (adapter)
                wgpuAdapterRelease(adapter);
        }
        for (auto device : m_deviceSlots) {
            if (device)
                wgpuDeviceRelease(device);
        }
        if (m_instance)
            wgpuInstanceRelease(m_instance);
    }

protected:
    struct WaitResult {
        WGPUWaitStatus status;
        bool completed;
    };

    // Waits on one future with a fresh info struct, so the completed flag reflects this call
    // alone. A future is a plain value that can be passed in again, which lets the cases poll the
    // same one many times.
    static WaitResult wait(WGPUInstance instance, WGPUFuture future, uint64_t timeout)
    {
        WGPUFutureWaitInfo info { future, false };
        auto status = wgpuInstanceWaitAny(instance, 1, &info, timeout);
        return { status, !!info.completed };
    }

    static void expectPending(WGPUInstance instance, WGPUFuture future)
    {
        // A zero timeout makes this a poll: it reports the present state and does not block.
        auto result = wait(instance, future, 0);
        EXPECT_EQ(result.status, WGPUWaitStatus_TimedOut);
        EXPECT_FALSE(result.completed);
    }

    static void expectCompleted(WGPUInstance instance, WGPUFuture future, uint64_t timeout)
    {
        auto result = wait(instance, future, timeout);
        EXPECT_EQ(result.status, WGPUWaitStatus_Success);
        EXPECT_TRUE(result.completed);
    }

    // Hands back two owned references: the adapter through the parameter and the device as the
    // result. If the adapter request fails, both are null; if only the device request fails, the
    // adapter is still set and the caller must release it.
    WGPUDevice requestDevice(WGPUAdapter& adapter)
    {
        // The callbacks write into slots the fixture owns, not into this frame: a callback that runs after a
        // wait gave up still writes somewhere alive, and TearDown releases what it delivered.
        auto& adapterSlot = m_adapterSlots.emplace_back(nullptr);
        WGPURequestAdapterCallbackInfo adapterCallbackInfo { };
        adapterCallbackInfo.mode = WGPUCallbackMode_WaitAnyOnly;
        adapterCallbackInfo.callback = [](WGPURequestAdapterStatus status, WGPUAdapter adapter, WGPUStringView, void* userdata1, void*) {
            EXPECT_EQ(status, WGPURequestAdapterStatus_Success);
            *static_cast<WGPUAdapter*>(userdata1) = adapter;
        };
        adapterCallbackInfo.userdata1 = &adapterSlot;
        WGPUFuture future = wgpuInstanceRequestAdapter(m_instance, nullptr, adapterCallbackInfo);
        expectCompleted(m_instance, future, 10000000000);
        // Emptying the slot moves ownership to the caller. If the handle stayed there, TearDown
        // would release it a second time.
        adapter = std::exchange(adapterSlot, nullptr);
        if (!adapter)
            return nullptr;

        auto& deviceSlot = m_deviceSlots.emplace_back(nullptr);
        WGPURequestDeviceCallbackInfo deviceCallbackInfo { };
        deviceCallbackInfo.mode = WGPUCallbackMode_WaitAnyOnly;
        deviceCallbackInfo.callback = [](WGPURequestDeviceStatus status, WGPUDevice device, WGPUStringView, void* userdata1, void*) {
            EXPECT_EQ(status, WGPURequestDeviceStatus_Success);
            *static_cast<WGPUDevice*>(userdata1) = device;
        };
        deviceCallbackInfo.userdata1 = &deviceSlot;
        future = wgpuAdapterRequestDevice(adapter, nullptr, deviceCallbackInfo);
        expectCompleted(m_instance, future, 10000000000);
        return std::exchange(deviceSlot, nullptr);
    }

    // Reads the members at the time of the call and adds no references. The loops over it destroy
    // the devices but leave the releasing to TearDown.
    std::array<std::pair<WGPUInstance, WGPUDevice>, 2> pairs() const
    {
        return { { { m_instance, m_device }, { m_cppInstanceHandle, m_cppDeviceHandle } } };
    }

    // A lost callback that records its reason; the record lives in the fixture, so a callback left set by
    // a case that ended early writes into nothing that is gone.
    std::optional<WebGPU::DeviceLostReason>& newReason() { return m_reasons.emplace_back(); }

    // The callback keeps a reference to the record, so the record must outlive it; pass one
    // obtained from newReason, not a local.
    static WebGPU::DeviceLostCallback recordReason(std::optional<WebGPU::DeviceLostReason>& reason)
    {
        return [&reason](WebGPU::DeviceLostReason lostReason, Orrin::String&&) {
            reason = lostReason;
        };
    }

    WGPUInstance m_instance { nullptr };
    WGPUAdapter m_adapter { nullptr };
    WGPUDevice m_device { nullptr };
    Orrin::RefPtr<WebGPU::Instance> m_cppInstance;
    Orrin::RefPtr<WebGPU::Adapter> m_cppAdapter;
    Orrin::RefPtr<WebGPU::Device> m_cppDevice;
    WGPUInstance m_cppInstanceHandle { nullptr };
    WGPUDevice m_cppDeviceHandle { nullptr };

    Orrin::Ref<ObjectRequests> m_requests { ObjectRequests::create() };
    // These are deques because callbacks hold addresses of their elements. Adding to the end of a
    // deque leaves existing elements where they are, so the second requestDevice call in
    // IsPerDevice does not disturb earlier slots.
    std::deque<WGPUAdapter> m_adapterSlots;
    std::deque<WGPUDevice> m_deviceSlots;
    std::deque<std::optional<WebGPU::DeviceLostReason>> m_reasons;
};

TEST_F(WebGPUDeviceLostFuture, CompletesWhenTheDeviceIsDestroyed)
{
    auto future = wgpuDeviceGetLostFuture(m_device);
    EXPECT_NE(future.id, 0u);
    expectPending(m_instance, future);
    wgpuDeviceDestroy(m_device);
    // The zero timeout requires the future to be complete as soon as destroy returns, not merely
    // some time later.
    expectCompleted(m_instance, future, 0);
}

TEST_F(WebGPUDeviceLostFuture, CompletesWhenTheCppAPIDeviceIsDestroyedThroughTheCAPI)
{
    auto future = wgpuDeviceGetLostFuture(m_cppDeviceHandle);
    EXPECT_NE(future.id, 0u);
    expectPending(m_cppInstanceHandle, future);
    wgpuDeviceDestroy(m_cppDeviceHandle);
    // The C call must act on the C++ object itself, not only on the state behind the future.
    EXPECT_TRUE(protect(m_cppDevice)->isLost());
    expectCompleted(m_cppInstanceHandle, future, 0);
}

TEST_F(WebGPUDeviceLostFuture, CompletesWhenTheCppAPIDeviceIsDestroyedThroughTheCppAPI)
{
    auto future = wgpuDeviceGetLostFuture(m_cppDeviceHandle);
    expectPending(m_cppInstanceHandle, future);
    protect(m_cppDevice)->destroy();
    expectCompleted(m_cppInstanceHandle, future, 0);
}

TEST_F(WebGPUDeviceLostFuture, IsTheSameFutureForEveryCall)
{
    for (auto [instance, device] : pairs()) {
        auto future = wgpuDeviceGetLostFuture(device);
        EXPECT_EQ(wgpuDeviceGetLostFuture(device).id, future.id);
        wgpuDeviceDestroy(device);
        // The id must hold at each stage: before the loss, after it, and once a wait has reported
        // it.
        EXPECT_EQ(wgpuDeviceGetLostFuture(device).id, future.id);
        expectCompleted(instance, future, 0);
        EXPECT_EQ(wgpuDeviceGetLostFuture(device).id, future.id);
    }
}

TEST_F(WebGPUDeviceLostFuture, StaysCompletedWhileTheDeviceLives)
{
    for (auto [instance, device] : pairs()) {
        auto future = wgpuDeviceGetLostFuture(device);
        wgpuDeviceDestroy(device);
        expectCompleted(instance, future, 0);
        // A successful wait does not use the future up. Polling again, or waiting with a long
        // timeout, must succeed too.
        expectCompleted(instance, future, 0);
        expectCompleted(instance, future, 10000000000);
    }
}

TEST_F(WebGPUDeviceLostFuture, CompletesAtOnceForADeviceThatIsAlreadyLost)
{
    wgpuDeviceDestroy(m_device);
    expectCompleted(m_instance, wgpuDeviceGetLostFuture(m_device), 0);
    protect(m_cppDevice)->destroy();
    expectCompleted(m_cppInstanceHandle, wgpuDeviceGetLostFuture(m_cppDeviceHandle), 0);
}

TEST_F(WebGPUDeviceLostFuture, CompletesWhenTheDeviceIsGone)
{
    auto future = wgpuDeviceGetLostFuture(m_device);
    expectPending(m_instance, future);
    // No destroy call is made here: dropping the last reference has to complete the future. The
    // exchange leaves null behind, so TearDown does not release the handle again.
    wgpuDeviceRelease(std::exchange(m_device, nullptr));
    expectCompleted(m_instance, future, 0);

    future = wgpuDeviceGetLostFuture(m_cppDeviceHandle);
    expectPending(m_cppInstanceHandle, future);
    wgpuDeviceRelease(std::exchange(m_cppDeviceHandle, nullptr));
    m_cppDevice = nullptr;
    expectCompleted(m_cppInstanceHandle, future, 0);
}

TEST_F(WebGPUDeviceLostFuture, TimedWaitTimesOutWhileTheDeviceLives)
{
    for (auto [instance, device] : pairs()) {
        // The timeout is 10,000,000 nanoseconds, or 10 milliseconds, for each of the two devices.
        auto result = wait(instance, wgpuDeviceGetLostFuture(device), 10000000);
        EXPECT_EQ(result.status, WGPUWaitStatus_TimedOut);
        EXPECT_FALSE(result.completed);
    }
}

TEST_F(WebGPUDeviceLostFuture, TimedWaitCompletesWhenAnotherThreadDestroysTheDevice)
{
    for (auto [instance, device] : pairs()) {
        auto future = wgpuDeviceGetLostFuture(device);
        std::thread destroyer([device = device] {
            // The 50 millisecond delay gives the main thread time to enter its wait, so the
            // destroy normally wakes a blocked waiter. The init capture is needed because a
            // structured binding cannot be captured by its plain name before C++20.
            std::this_thread::sleep_for(std::chrono::nanoseconds(50000000));
            wgpuDeviceDestroy(device);
        });
        expectCompleted(instance, future, 10000000000);
        // This is reached even if the wait failed, because expectCompleted only records failures.
        // Destroying a thread that is still joinable would end the program through std::terminate.
        destroyer.join();
    }
}

TEST_F(WebGPUDeviceLostFuture, IsPerDevice)
{
    WGPUAdapter otherAdapter = nullptr;
    WGPUDevice otherDevice = requestDevice(otherAdapter);
    ASSERT_TRUE(otherDevice);
    auto future = wgpuDeviceGetLostFuture(m_device);
    auto otherFuture = wgpuDeviceGetLostFuture(otherDevice);
    EXPECT_NE(future.id, otherFuture.id);
    wgpuDeviceDestroy(otherDevice);
    expectPending(m_instance, future);
    expectCompleted(m_instance, otherFuture, 0);
    wgpuDeviceDestroy(m_device);
    expectCompleted(m_instance, future, 0);
    wgpuDeviceRelease(otherDevice);
    wgpuAdapterRelease(otherAdapter);
}

TEST_F(WebGPUDeviceLostFuture, IsOnTheInstanceOfTheDevice)
{
    auto future = wgpuDeviceGetLostFuture(m_cppDeviceHandle);
    wgpuDeviceDestroy(m_cppDeviceHandle);
    auto result = wait(m_instance, future, 0);
    // Only the flag is checked, not the status: waiting on the wrong instance must not report
    // completion. The owning instance then does.
    EXPECT_FALSE(result.completed);
    expectCompleted(m_cppInstanceHandle, future, 0);
}

TEST_F(WebGPUDeviceLostFuture, GettingTheFutureCompletesTheDeviceLostCallback)
{
    auto device = protect(m_cppDevice);
    auto& reason = newReason();
    device->setDeviceLostCallback(recordReason(reason));
    EXPECT_FALSE(reason);
    // Asking for the future displaces the callback set above, which is called at once with the
    // reason Destroyed although the device still lives. That reason alone is no proof of loss,
    // hence the isLost check. Asking a second time must not complete the future in the same way.
    auto future = wgpuDeviceGetLostFuture(m_cppDeviceHandle);
    ASSERT_TRUE(reason);
    EXPECT_EQ(*reason, WebGPU::DeviceLostReason::Destroyed);
    EXPECT_FALSE(device->isLost());
    expectPending(m_cppInstanceHandle, future);
    wgpuDeviceGetLostFuture(m_cppDeviceHandle);
    expectPending(m_cppInstanceHandle, future);
}

TEST_F(WebGPUDeviceLostFuture, SettingTheDeviceLostCallbackCompletesTheFuture)
{
    auto device = protect(m_cppDevice);
    auto future = wgpuDeviceGetLostFuture(m_cppDeviceHandle);
    auto& reason = newReason();
    device->setDeviceLostCallback(recordReason(reason));
    EXPECT_FALSE(device->isLost());
    // The reverse direction: setting a callback completes a future taken earlier while the device
    // is still usable. The later destroy is then reported to the callback.
    expectCompleted(m_cppInstanceHandle, future, 0);
    device->destroy();
    ASSERT_TRUE(reason);
    EXPECT_EQ(*reason, WebGPU::DeviceLostReason::Destroyed);
}

} // namespace TestTesselAPI
