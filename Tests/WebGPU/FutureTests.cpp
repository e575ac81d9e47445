/*
 * Checks how futures and their callbacks behave through the webgpu.h C interface: which call runs
 * a callback, when a future counts as completed, and what a wait returns. The fixture builds an
 * instance, adapter, device and queue, using the same wait call that the cases then test. Most
 * cases register a work-done callback that writes into a local WorkDone, then process events or
 * wait on the future, and read the record afterwards. The record has to outlive the callback,
 * which gets only its address.
 */
#include "Platform/WebGPU/WebGPU.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

namespace TestTesselAPI {

// Filled by the callback in onSubmittedWorkDone. Both statuses start at a value that is not
// Success, so a callback that never runs cannot satisfy a check for success. A null instance turns
// off the extra wait inside the callback.
struct WorkDone {
    std::atomic<int32_t> callCount { 0 };
    WGPUQueueWorkDoneStatus status { static_cast<WGPUQueueWorkDoneStatus>(3) };
    WGPUInstance instance { nullptr };
    WGPUFuture future { 0 };
    WGPUWaitStatus waitStatusInCallback { static_cast<WGPUWaitStatus>(3) };
};

// The timeout is in nanoseconds, so the default is 10 seconds, and 0 polls without blocking.
static WGPUWaitStatus waitAny(WGPUInstance instance, WGPUFutureWaitInfo* infos, size_t count, uint64_t timeout = 10'000'000'000)
{
    return wgpuInstanceWaitAny(instance, count, infos, timeout);
}

// Only starts the request. In WaitAnyOnly mode the callback runs inside a wait on the returned
// future, so the caller's variable keeps its old value until then and has to stay alive.
static WGPUFuture requestAdapter(WGPUInstance instance, WGPUAdapter* adapter)
{
    WGPURequestAdapterCallbackInfo callbackInfo { };
    callbackInfo.mode = WGPUCallbackMode_WaitAnyOnly;
    callbackInfo.callback = [](WGPURequestAdapterStatus status, WGPUAdapter adapter, WGPUStringView, void* userdata1, void*) {
        EXPECT_EQ(status, WGPURequestAdapterStatus_Success);
        *static_cast<WGPUAdapter*>(userdata1) = adapter;
    };
    callbackInfo.userdata1 = adapter;
    return wgpuInstanceRequestAdapter(instance, nullptr, callbackInfo);
}

static WGPUFuture requestDevice(WGPUAdapter adapter, WGPUDevice* device)
{
    WGPURequestDeviceCallbackInfo callbackInfo { };
    callbackInfo.mode = WGPUCallbackMode_WaitAnyOnly;
    callbackInfo.callback = [](WGPURequestDeviceStatus status, WGPUDevice device, WGPUStringView, void* userdata1, void*) {
        EXPECT_EQ(status, WGPURequestDeviceStatus_Success);
        *static_cast<WGPUDevice*>(userdata1) = device;
    };
    callbackInfo.userdata1 = device;
    return wgpuAdapterRequestDevice(adapter, nullptr, callbackInfo);
}

static WGPUFuture onSubmittedWorkDone(WGPUQueue queue, WorkDone& workDone, WGPUCallbackMode mode)
{
    WGPUQueueWorkDoneCallbackInfo callbackInfo { };
    callbackInfo.mode = mode;
    callbackInfo.callback = [](WGPUQueueWorkDoneStatus status, WGPUStringView, void* userdata1, void*) {
        auto& workDone = *static_cast<WorkDone*>(userdata1);
        workDone.status = status;
        ++workDone.callCount;
        // Polls the future whose callback is running right now. The 0 timeout keeps this from
        // blocking on a future that cannot complete until this callback returns.
        if (workDone.instance) {
            WGPUFutureWaitInfo info { workDone.future, false };
            workDone.waitStatusInCallback = wgpuInstanceWaitAny(workDone.instance, 1, &info, 0);
        }
    };
    callbackInfo.userdata1 = &workDone;
    return wgpuQueueOnSubmittedWorkDone(queue, callbackInfo);
}

class WebGPUFuture : public testing::Test {
public:
    void SetUp() override
    {
        // Waits with a non-zero timeout depend on this feature, and SetUp itself already makes two
        // of them.
        static constexpr WGPUInstanceFeatureName timedWaitAny = WGPUInstanceFeatureName_TimedWaitAny;
        WGPUInstanceDescriptor descriptor { nullptr, 1, &timedWaitAny, nullptr };
        m_instance = wgpuCreateInstance(&descriptor);
        ASSERT_TRUE(m_instance);

        // The initializer starts the request and stores its future; the handle is written during
        // the wait that follows. A fatal failure here ends SetUp and skips the case, but TearDown
        // still runs.
        WGPUFutureWaitInfo adapterInfo { requestAdapter(m_instance, &m_adapter), false };
        ASSERT_EQ(waitAny(m_instance, &adapterInfo, 1), WGPUWaitStatus_Success);
        ASSERT_TRUE(m_adapter);

        WGPUFutureWaitInfo deviceInfo { requestDevice(m_adapter, &m_device), false };
        ASSERT_EQ(waitAny(m_instance, &deviceInfo, 1), WGPUWaitStatus_Success);
        ASSERT_TRUE(m_device);

        m_queue = wgpuDeviceGetQueue(m_device);
    }

    void TearDown() override
    {
        // Handles are null from the point where SetUp stopped. They are released in the reverse
        // order of creation.
        if (m_queue)
            wgpuQueueRelease(m_queue);
        if (m_device)
            wgpuDeviceRelease(m_device);
        if (m_adapter)
            wgpuAdapterRelease(m_adapter);
        if (m_instance)
            wgpuInstanceRelease(m_instance);
    }

protected:
    WGPUInstance m_instance { nullptr };
    WGPUAdapter m_adapter { nullptr };
    WGPUDevice m_device { nullptr };
    WGPUQueue m_queue { nullptr };
};

TEST_F(WebGPUFuture, ProcessEventsRunsTheCallbacks)
{
    WorkDone workDone;
    auto future = onSubmittedWorkDone(m_queue, workDone, WGPUCallbackMode_AllowProcessEvents);
    EXPECT_NE(future.id, 0u);
    // Registration alone must not run the callback, even though nothing was submitted to the
    // queue.
    EXPECT_EQ(workDone.callCount, 0);
    wgpuInstanceProcessEvents(m_instance);
    EXPECT_EQ(workDone.callCount, 1);
    EXPECT_EQ(workDone.status, WGPUQueueWorkDoneStatus_Success);
    wgpuInstanceProcessEvents(m_instance);
    EXPECT_EQ(workDone.callCount, 1);
}

TEST_F(WebGPUFuture, WaitAnyRunsTheCallbackAndCompletesTheFuture)
{
    WorkDone workDone;
    WGPUFutureWaitInfo info { onSubmittedWorkDone(m_queue, workDone, WGPUCallbackMode_WaitAnyOnly), false };
    EXPECT_EQ(waitAny(m_instance, &info, 1, UINT64_MAX), WGPUWaitStatus_Success);
    EXPECT_TRUE(info.completed);
    EXPECT_EQ(workDone.callCount, 1);
    EXPECT_EQ(workDone.status, WGPUQueueWorkDoneStatus_Success);
}

TEST_F(WebGPUFuture, WaitAnyWithAZeroTimeoutRunsTheCallbacksThatAreReady)
{
    WorkDone workDone;
    WGPUFutureWaitInfo info { onSubmittedWorkDone(m_queue, workDone, WGPUCallbackMode_WaitAnyOnly), false };
    // Nothing was submitted, so the future is ready and a poll is enough: the result is Success,
    // not TimedOut.
    EXPECT_EQ(waitAny(m_instance, &info, 1, 0), WGPUWaitStatus_Success);
    EXPECT_TRUE(info.completed);
    EXPECT_EQ(workDone.callCount, 1);
}

TEST_F(WebGPUFuture, WaitAnyReportsEveryCompletedFuture)
{
    WorkDone first;
    WorkDone second;
    WGPUFutureWaitInfo infos[] = {
        { onSubmittedWorkDone(m_queue, first, WGPUCallbackMode_WaitAnyOnly), false },
        { onSubmittedWorkDone(m_queue, second, WGPUCallbackMode_WaitAnyOnly), false },
    };
    EXPECT_NE(infos[0].future.id, infos[1].future.id);
    // One ready future is enough for Success, so the return value alone does not show that both
    // finished. The completed flags and the separate counts do.
    EXPECT_EQ(waitAny(m_instance, infos, 2), WGPUWaitStatus_Success);
    EXPECT_TRUE(infos[0].completed);
    EXPECT_TRUE(infos[1].completed);
    EXPECT_EQ(first.callCount, 1);
    EXPECT_EQ(second.callCount, 1);
}

TEST_F(WebGPUFuture, WaitAnyWakesUpForWorkThatCompletesOnTheGPU)
{
    WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(m_device, nullptr);
    WGPUCommandBuffer commandBuffer = wgpuCommandEncoderFinish(encoder, nullptr);
    // The command buffer is empty but still passes through the queue, so the callback registered
    // after it covers an actual submission.
    wgpuQueueSubmit(m_queue, 1, &commandBuffer);
    wgpuCommandBufferRelease(commandBuffer);
    wgpuCommandEncoderRelease(encoder);

    WorkDone workDone;
    WGPUFutureWaitInfo info { onSubmittedWorkDone(m_queue, workDone, WGPUCallbackMode_WaitAnyOnly), false };
    EXPECT_EQ(waitAny(m_instance, &info, 1, UINT64_MAX), WGPUWaitStatus_Success);
    EXPECT_TRUE(info.completed);
    EXPECT_EQ(workDone.callCount, 1);
    EXPECT_EQ(workDone.status, WGPUQueueWorkDoneStatus_Success);
}

TEST_F(WebGPUFuture, WaitAnyTimesOutForAFutureThatDoesNotComplete)
{
    // Id 0 is the null future, which belongs to no request. Both the poll and the wait of
    // 1'000'000 ns, which is 1 ms, end in TimedOut and leave completed false.
    WGPUFutureWaitInfo info { { 0 }, false };
    EXPECT_EQ(waitAny(m_instance, &info, 1, 0), WGPUWaitStatus_TimedOut);
    EXPECT_EQ(waitAny(m_instance, &info, 1, 1'000'000), WGPUWaitStatus_TimedOut);
    EXPECT_FALSE(info.completed);
}

TEST_F(WebGPUFuture, TheFutureCompletesAfterTheCallback)
{
    WorkDone workDone;
    workDone.future = onSubmittedWorkDone(m_queue, workDone, WGPUCallbackMode_AllowProcessEvents);
    // Setting these after registration is early enough, because this mode holds the callback back
    // until events are processed. With instance set, the callback polls its own future.
    workDone.instance = m_instance;
    wgpuInstanceProcessEvents(m_instance);
    EXPECT_EQ(workDone.callCount, 1);
    // Seen from inside its callback the future is still pending. Once the callback has returned,
    // the wait below succeeds and does not run it again.
    EXPECT_EQ(workDone.waitStatusInCallback, WGPUWaitStatus_TimedOut);

    WGPUFutureWaitInfo info { workDone.future, false };
    EXPECT_EQ(waitAny(m_instance, &info, 1), WGPUWaitStatus_Success);
    EXPECT_TRUE(info.completed);
    EXPECT_EQ(workDone.callCount, 1);
}

TEST_F(WebGPUFuture, MapAsyncCompletesInWaitAny)
{
    WGPUBufferDescriptor descriptor { nullptr, { nullptr, SIZE_MAX }, 9, 16, false };
    WGPUBuffer buffer = wgpuDeviceCreateBuffer(m_device, &descriptor);
    ASSERT_TRUE(buffer);

    WGPUMapAsyncStatus status = static_cast<WGPUMapAsyncStatus>(3);
    WGPUBufferMapCallbackInfo callbackInfo { };
    callbackInfo.mode = WGPUCallbackMode_WaitAnyOnly;
    callbackInfo.callback = [](WGPUMapAsyncStatus status, WGPUStringView, void* userdata1, void*) {
        *static_cast<WGPUMapAsyncStatus*>(userdata1) = status;
    };
    callbackInfo.userdata1 = &status;
    // SIZE_MAX as the size maps from offset 0 to the end of the buffer, here all 16 bytes, which
    // the range request below relies on.
    WGPUFuture future = wgpuBufferMapAsync(buffer, 1, 0, SIZE_MAX, callbackInfo);

    WGPUFutureWaitInfo info { future, false };
    EXPECT_EQ(waitAny(m_instance, &info, 1), WGPUWaitStatus_Success);
    EXPECT_TRUE(info.completed);
    EXPECT_EQ(status, WGPUMapAsyncStatus_Success);
    EXPECT_EQ(wgpuBufferGetMapState(buffer), WGPUBufferMapState_Mapped);
    EXPECT_TRUE(wgpuBufferGetConstMappedRange(buffer, 0, 16));

    wgpuBufferUnmap(buffer);
    wgpuBufferRelease(buffer);
}

} // namespace TestTesselAPI
