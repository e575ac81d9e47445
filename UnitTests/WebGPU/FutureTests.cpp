/*
 * Checks the life of WebGPU futures: which instance can complete them, which calls run their
 * callbacks, how long a wait may last, and what pending callbacks hear when their instance goes.
 * In the simpler tests workDone registers a callback that writes into a Calls record through a
 * Tag; the test then drives the instance by waiting or processing events and compares the record.
 * The cancellation tests release the instance instead and read what the callbacks stored. Records
 * reach callbacks as raw user data pointers, so each must stay alive until its callback has run,
 * and that may be as late as the instance's release.
 */
#include "UnitTests/WebGPU/WebGPUTestSupport.h"

#include "Platform/WebGPU/InstanceCore.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace WebGPUTests {

namespace {

// The callback fills the plain fields first and raises the atomic count last, so a thread that
// sees the new count also sees the writes made before it.
struct Calls {
    std::vector<int> order;
    std::atomic<int> count { 0 };
    std::thread::id thread;
};

// Several tags can share one Calls, so the values collected in its order vector tell which
// callback ran when.
struct Tag {
    Calls* calls;
    int value;
};

// Registers a callback for the work submitted to the queue so far and returns its future. The tag
// is passed by address, not copied, so the caller keeps it in place until the callback has run or
// been cancelled.
WGPUFuture workDone(WGPUQueue queue, Tag& tag, WGPUCallbackMode mode)
{
    WGPUQueueWorkDoneCallbackInfo info { nullptr, mode, [](WGPUQueueWorkDoneStatus, WGPUStringView, void* userdata1, void*) {
        auto& tag = *static_cast<Tag*>(userdata1);
        tag.calls->order.push_back(tag.value);
        tag.calls->thread = std::this_thread::get_id();
        ++tag.calls->count;
    }, &tag, nullptr };
    return wgpuQueueOnSubmittedWorkDone(queue, info);
}

TEST(WebGPUFutures, IdsAreNonZeroAndUniqueAcrossInstances)
{
    // Outlives the instances, whose release cancels the callbacks never waited for.
    Calls calls;
    Tag tag { &calls, 0 };
    NativeObjects first;
    NativeObjects second;
    WGPUQueue firstQueue = wgpuDeviceGetQueue(first.device);
    WGPUQueue secondQueue = wgpuDeviceGetQueue(second.device);
    std::vector<uint64_t> ids;
    // Four rounds push three ids each, giving twelve. Indexes 2, 5, 8 and 11 hold lost futures,
    // and the round's parity picks the device: rounds 0 and 2 ask the second device, rounds 1 and
    // 3 the first.
    for (int i = 0; i < 4; ++i) {
        ids.push_back(workDone(firstQueue, tag, WGPUCallbackMode_WaitAnyOnly).id);
        ids.push_back(workDone(secondQueue, tag, WGPUCallbackMode_WaitAnyOnly).id);
        ids.push_back(wgpuDeviceGetLostFuture(i % 2 ? first.device : second.device).id);
    }
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_NE(ids[i], 0u);
        // Compares each id with the earlier ones, so a pair is looked at once.
        for (size_t j = 0; j < i; ++j) {
            // A device's lost future is one id; every other future is new.
            bool sameLostFuture = i % 3 == 2 && j % 3 == 2 && (i / 3) % 2 == (j / 3) % 2;
            // For example 8 and 2 are both lost futures from even rounds and must match, while 5
            // and 2 come from rounds 1 and 0, so from different devices, and must differ.
            if (sameLostFuture)
                EXPECT_EQ(ids[i], ids[j]) << i << " " << j;
            else
                EXPECT_NE(ids[i], ids[j]) << i << " " << j;
        }
    }
    wgpuQueueRelease(firstQueue);
    wgpuQueueRelease(secondQueue);
}

TEST(WebGPUFutures, AFutureCompletesOnlyOnItsOwnInstance)
{
    NativeObjects first;
    NativeObjects second;
    WGPUQueue queue = wgpuDeviceGetQueue(first.device);
    Calls calls;
    Tag tag { &calls, 1 };
    WGPUFuture future = workDone(queue, tag, WGPUCallbackMode_WaitAnyOnly);
    // The time-out is not zero, so the wrong instance gets a real chance to complete the future
    // and still has to give up.
    EXPECT_FALSE(waitFor(second.instance, future, 1'000'000));
    wgpuInstanceProcessEvents(second.instance);
    EXPECT_EQ(calls.count, 0);
    // Nothing was submitted to the queue, so the future is expected to be ready already and a poll
    // with no time-out is enough on the instance that owns it.
    EXPECT_TRUE(waitFor(first.instance, future, 0));
    EXPECT_EQ(calls.count, 1);
    wgpuQueueRelease(queue);
}

TEST(WebGPUFutures, TimedWaitsNeedTheInstanceFeature)
{
    // A null descriptor requests no features, so this instance has not enabled timed waits.
    WGPUInstance instance = wgpuCreateInstance(nullptr);
    ASSERT_TRUE(instance);
    // Id 0 belongs to no future, so this entry can never complete and the status depends on the
    // time-out alone.
    WGPUFutureWaitInfo info { { 0 }, false };
    // The same array is refused with a time-out of 1 and merely polled with 0: polling needs no
    // feature, and it reports that nothing was ready.
    EXPECT_EQ(wgpuInstanceWaitAny(instance, 1, &info, 1), WGPUWaitStatus_Error);
    EXPECT_EQ(wgpuInstanceWaitAny(instance, 1, &info, 0), WGPUWaitStatus_TimedOut);
    wgpuInstanceRelease(instance);

    WGPUInstanceFeatureName unsupported = WGPUInstanceFeatureName_ShaderSourceSPIRV;
    WGPUInstanceDescriptor descriptor { nullptr, 1, &unsupported, nullptr };
    // Requesting a feature the implementation lacks makes creation return null rather than an
    // instance without it.
    EXPECT_FALSE(wgpuCreateInstance(&descriptor));
}

TEST(WebGPUFutures, InstanceLimitsReportTheTimedWaitMaximumAndCreationKeepsWithinIt)
{
    // The limit starts at 0, so the value checked below must have been written by the query.
    WGPUInstanceLimits limits { nullptr, 0 };
    ASSERT_EQ(wgpuGetInstanceLimits(&limits), WGPUStatus_Success);
    EXPECT_EQ(limits.timedWaitAnyMaxCount, WebGPU::timedWaitAnyMaxCount);
    EXPECT_EQ(limits.timedWaitAnyMaxCount, 64u);
    EXPECT_EQ(wgpuGetInstanceLimits(nullptr), WGPUStatus_Error);
    WGPUChainedStructOut chain { nullptr, WGPUSType_Force32 };
    // The 7 is a marker: a refused query has to leave the caller's structure as it was.
    WGPUInstanceLimits chained { &chain, 7 };
    EXPECT_EQ(wgpuGetInstanceLimits(&chained), WGPUStatus_Error);
    EXPECT_EQ(chained.timedWaitAnyMaxCount, 7u);

    struct Row {
        size_t required;
        bool created;
    };
    // The accepted range ends exactly at the maximum, so 64 creates an instance and 65 does not.
    // The two huge values guard against narrowing: 1 << 40 cut to 32 bits would be 0, which the
    // first row accepts.
    const Row rows[] = {
        { 0, true },
        { 1, true },
        { WebGPU::timedWaitAnyMaxCount, true },
        { WebGPU::timedWaitAnyMaxCount + 1, false },
        { size_t(1) << 40, false },
        { SIZE_MAX, false },
    };
    static constexpr WGPUInstanceFeatureName timedWaitAny = WGPUInstanceFeatureName_TimedWaitAny;
    // Fills the array with id 0 entries, so a wait that is accepted runs into its time-out, while
    // one that is refused reports an error.
    std::vector<WGPUFutureWaitInfo> infos(WebGPU::timedWaitAnyMaxCount, WGPUFutureWaitInfo { { 0 }, false });
    for (auto& row : rows) {
        // The limits structure serves as a request here, where the query above used it as output.
        // Asking for 0 or 1 does not lower what the instance then serves.
        WGPUInstanceLimits required { nullptr, row.required };
        WGPUInstanceDescriptor descriptor { nullptr, 1, &timedWaitAny, &required };
        WGPUInstance instance = wgpuCreateInstance(&descriptor);
        EXPECT_EQ(!!instance, row.created) << row.required;
        if (!instance)
            continue;
        // A created instance serves a timed wait on as many futures as the implementation supports.
        EXPECT_EQ(wgpuInstanceWaitAny(instance, infos.size(), infos.data(), 1), WGPUWaitStatus_TimedOut) << row.required;
        wgpuInstanceRelease(instance);
    }
}

// A wait with a time-out on more futures than the limit is refused before it looks at them, so a ready future
// among them is not run; a wait without a time-out takes any number.
TEST(WebGPUFutures, ATimedWaitOnMoreFuturesThanTheLimitIsAnError)
{
    NativeObjects objects;
    WGPUQueue queue = wgpuDeviceGetQueue(objects.device);
    Calls calls;
    Tag tag { &calls, 1 };
    WGPUFuture ready = workDone(queue, tag, WGPUCallbackMode_WaitAnyOnly);
    struct Row {
        size_t count;
        uint64_t timeout;
        WGPUWaitStatus status;
    };
    // Both sides of the boundary are tried with a time-out: 64 futures are served and 65 refused,
    // whether the time-out is tiny or unlimited.
    constexpr size_t limit = WebGPU::timedWaitAnyMaxCount;
    // The refusals first: the ready future's callback has not run before a wait is served.
    const Row rows[] = {
        { 1000, tenSeconds, WGPUWaitStatus_Error },
        { limit + 1, 1, WGPUWaitStatus_Error },
        { limit + 1, UINT64_MAX, WGPUWaitStatus_Error },
        { limit, tenSeconds, WGPUWaitStatus_Success },
        { 1000, 0, WGPUWaitStatus_Success },
    };
    // The rows share one future and one counter, so their order matters. The fourth row runs the
    // callback; the fifth finds the future already completed, and the count stays at 1 instead of
    // reaching 2.
    for (auto& row : rows) {
        // Futures that never complete, and the ready one last.
        std::vector<WGPUFutureWaitInfo> infos(row.count, WGPUFutureWaitInfo { { 0 }, false });
        // In the last place, the ready future is found only by a wait that goes through the whole
        // array.
        infos.back().future = ready;
        bool served = row.status == WGPUWaitStatus_Success;
        EXPECT_EQ(wgpuInstanceWaitAny(objects.instance, infos.size(), infos.data(), row.timeout), row.status) << row.count << " " << row.timeout;
        // A refused wait must also leave the completed flag unset, or the caller would take the
        // future for finished.
        EXPECT_EQ(!!infos.back().completed, served) << row.count << " " << row.timeout;
        EXPECT_EQ(calls.count.load(), served ? 1 : 0) << row.count << " " << row.timeout;
    }
    wgpuQueueRelease(queue);
}

TEST(WebGPUFutures, ProcessEventsRunsOnlyItsModeInTheOrderTheFuturesBecameReady)
{
    NativeObjects objects;
    WGPUQueue queue = wgpuDeviceGetQueue(objects.device);
    Calls calls;
    Tag first { &calls, 1 };
    Tag second { &calls, 2 };
    Tag waitAnyOnly { &calls, 3 };
    workDone(queue, first, WGPUCallbackMode_AllowProcessEvents);
    // Registered between the other two, this future would show up as 1, 3, 2 if event processing
    // ignored the mode.
    WGPUFuture waitAnyOnlyFuture = workDone(queue, waitAnyOnly, WGPUCallbackMode_WaitAnyOnly);
    workDone(queue, second, WGPUCallbackMode_AllowProcessEvents);
    wgpuInstanceProcessEvents(objects.instance);
    EXPECT_EQ(calls.order, (std::vector<int> { 1, 2 }));
    // The callbacks run inside the call, on the thread that made it.
    EXPECT_EQ(calls.thread, std::this_thread::get_id());
    // Being passed over has not used the future up: its own wait still runs the callback, which
    // adds 3 at the end.
    EXPECT_TRUE(waitFor(objects.instance, waitAnyOnlyFuture, 0));
    EXPECT_EQ(calls.order, (std::vector<int> { 1, 2, 3 }));
    wgpuQueueRelease(queue);
}

TEST(WebGPUFutures, WaitAnyAlsoRunsProcessEventsCallbacks)
{
    NativeObjects objects;
    WGPUQueue queue = wgpuDeviceGetQueue(objects.device);
    Calls calls;
    Tag tag { &calls, 1 };
    WGPUFuture future = workDone(queue, tag, WGPUCallbackMode_AllowProcessEvents);
    EXPECT_TRUE(waitFor(objects.instance, future, 0));
    // The wait has already run the callback, so processing events afterwards must not run it a
    // second time.
    wgpuInstanceProcessEvents(objects.instance);
    EXPECT_EQ(calls.count, 1);
    wgpuQueueRelease(queue);
}

TEST(WebGPUFutures, SpontaneousCallbacksRunWhenTheWorkCompletes)
{
    NativeObjects objects;
    WGPUQueue queue = wgpuDeviceGetQueue(objects.device);
    Calls calls;
    Tag tag { &calls, 1 };
    submitEmptyWork(objects.device, queue);
    workDone(queue, tag, WGPUCallbackMode_AllowSpontaneous);
    // Makes no wait and processes no events, so nothing here offers the callback a thread to run
    // on. Polls up to 1000 times with a sleep of at least 1 ms, and stops as soon as the count
    // changes.
    for (int i = 0; i < 1000 && !calls.count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(calls.count, 1);
    wgpuQueueRelease(queue);
}

TEST(WebGPUFutures, WorkDoneWaitsForTheWorkSubmittedBefore)
{
    NativeObjects objects;
    WGPUQueue queue = wgpuDeviceGetQueue(objects.device);
    Calls calls;
    Tag tag { &calls, 1 };
    // Queues several submissions ahead of the registration, so that the future has earlier work to
    // wait for.
    for (int i = 0; i < 16; ++i)
        submitEmptyWork(objects.device, queue);
    WGPUFuture future = workDone(queue, tag, WGPUCallbackMode_WaitAnyOnly);
    EXPECT_TRUE(waitFor(objects.instance, future));
    EXPECT_EQ(calls.count, 1);
    wgpuQueueRelease(queue);
}

TEST(WebGPUFutures, ACallbackNotRunBeforeTheInstanceGoesIsCancelledAndItsOutcomeDropped)
{
    WGPUInstance instance = createTimedInstance();
    struct Call {
        WGPURequestAdapterStatus status;
        WGPUAdapter adapter;
    };
    // Declared outside the callback's reach of the instance: the release below calls back into
    // this vector, so it has to be alive then.
    std::vector<Call> calls;
    WGPURequestAdapterCallbackInfo info { nullptr, WGPUCallbackMode_WaitAnyOnly, [](WGPURequestAdapterStatus status, WGPUAdapter adapter, WGPUStringView, void* calls, void*) {
        static_cast<std::vector<Call>*>(calls)->push_back({ status, adapter });
    }, &calls, nullptr };
    // The returned future is dropped on purpose; without a wait, a callback in this mode stays
    // pending until the release.
    wgpuInstanceRequestAdapter(instance, nullptr, info);
    // The adapter the callback would have received is freed with the instance: the leak checker sees it.
    wgpuInstanceRelease(instance);
    // Stops the test if no call was recorded, since the next lines index the first element.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].status, WGPURequestAdapterStatus_CallbackCancelled);
    EXPECT_EQ(calls[0].adapter, nullptr);
}

TEST(WebGPUFutures, ReleasingTheInstanceCancelsEveryCallbackNotRun)
{
    // What each callback received; the status is the native status value of its kind.
    struct Heard {
        int calls { 0 };
        uint32_t status { 0 };
    };
    struct Kind {
        const char* name;
        // A plain function pointer, so the lambdas below capture nothing and the record travels as
        // user data.
        WGPUFuture (*start)(WGPUDevice, Heard&);
        uint32_t cancelled;
    };
    const Kind kinds[] = {
        { "map", [](WGPUDevice device, Heard& heard) {
            WGPUBufferDescriptor descriptor { nullptr, { nullptr, 0 }, WGPUBufferUsage_MapRead, 16, false };
            WGPUBuffer buffer = wgpuDeviceCreateBuffer(device, &descriptor);
            WGPUBufferMapCallbackInfo info { nullptr, WGPUCallbackMode_WaitAnyOnly, [](WGPUMapAsyncStatus status, WGPUStringView, void* slot, void*) {
                auto& heard = *static_cast<Heard*>(slot);
                ++heard.calls;
                heard.status = status;
            }, &heard, nullptr };
            WGPUFuture future = wgpuBufferMapAsync(buffer, WGPUMapMode_Read, 0, 16, info);
            // The local reference goes while the map is still pending; the callback must
            // nevertheless hear the cancelled status when the instance goes.
            wgpuBufferRelease(buffer);
            return future;
        }, WGPUMapAsyncStatus_CallbackCancelled },
        { "work done", [](WGPUDevice device, Heard& heard) {
            WGPUQueue queue = wgpuDeviceGetQueue(device);
            // This kind uses the process-events mode, so cancellation is covered for a callback
            // that no wait was needed for.
            WGPUQueueWorkDoneCallbackInfo info { nullptr, WGPUCallbackMode_AllowProcessEvents, [](WGPUQueueWorkDoneStatus status, WGPUStringView, void* slot, void*) {
                auto& heard = *static_cast<Heard*>(slot);
                ++heard.calls;
                heard.status = status;
            }, &heard, nullptr };
            WGPUFuture future = wgpuQueueOnSubmittedWorkDone(queue, info);
            wgpuQueueRelease(queue);
            return future;
        }, WGPUQueueWorkDoneStatus_CallbackCancelled },
        { "error scope", [](WGPUDevice device, Heard& heard) {
            // The pop below needs an open scope to match, otherwise its outcome would be a failure
            // of its own.
            wgpuDevicePushErrorScope(device, WGPUErrorFilter_Validation);
            WGPUPopErrorScopeCallbackInfo info { nullptr, WGPUCallbackMode_WaitAnyOnly, [](WGPUPopErrorScopeStatus status, WGPUErrorType, WGPUStringView, void* slot, void*) {
                auto& heard = *static_cast<Heard*>(slot);
                ++heard.calls;
                heard.status = status;
            }, &heard, nullptr };
            return wgpuDevicePopErrorScope(device, info);
        }, WGPUPopErrorScopeStatus_CallbackCancelled },
        { "device request", [](WGPUDevice device, Heard& heard) {
            WGPUAdapter adapter = wgpuDeviceGetAdapter(device);
            WGPURequestDeviceCallbackInfo info { nullptr, WGPUCallbackMode_WaitAnyOnly, [](WGPURequestDeviceStatus status, WGPUDevice device, WGPUStringView, void* slot, void*) {
                auto& heard = *static_cast<Heard*>(slot);
                ++heard.calls;
                heard.status = status;
                // A cancelled request hands over no device, so the callback has nothing to
                // release.
                EXPECT_FALSE(device);
            }, &heard, nullptr };
            WGPUFuture future = wgpuAdapterRequestDevice(adapter, nullptr, info);
            wgpuAdapterRelease(adapter);
            return future;
        }, WGPURequestDeviceStatus_CallbackCancelled },
    };
    for (auto& kind : kinds) {
        // Two records per round: one for the operation under test and one for the device's lost
        // callback, which is pending from the device's creation.
        Heard heard;
        Heard lost;
        WGPUDeviceDescriptor descriptor { };
        descriptor.deviceLostCallbackInfo = { nullptr, WGPUCallbackMode_WaitAnyOnly, [](WGPUDevice const* device, WGPUDeviceLostReason reason, WGPUStringView, void* slot, void*) {
            auto& heard = *static_cast<Heard*>(slot);
            ++heard.calls;
            heard.status = reason;
            // The device outlives its instance here.
            EXPECT_TRUE(*device);
        }, &lost, nullptr };
        WGPUInstance instance = createTimedInstance();
        WGPUAdapter adapter = requestAdapter(instance);
        WGPUDevice device = requestDevice(instance, adapter, &descriptor);
        ASSERT_TRUE(device);
        kind.start(device, heard);
        // Starting the operation must not call back by itself, or the single call counted after
        // the release would prove nothing.
        EXPECT_EQ(heard.calls, 0) << kind.name;
        // The adapter and device are still held here, yet this release must end the instance: they
        // do not keep it alive. Both callbacks have to run before it returns, because the counts
        // are read straight away.
        wgpuInstanceRelease(instance);
        EXPECT_EQ(heard.calls, 1) << kind.name;
        EXPECT_EQ(heard.status, kind.cancelled) << kind.name;
        EXPECT_EQ(lost.calls, 1) << kind.name;
        EXPECT_EQ(lost.status, static_cast<uint32_t>(WGPUDeviceLostReason_CallbackCancelled)) << kind.name;
        // Nothing is called twice, whatever happens to the objects afterwards.
        wgpuDeviceDestroy(device);
        wgpuDeviceRelease(device);
        // Destroying a device would normally report its loss, so the counts are read again to show
        // that the cancelled lost callback is not repeated.
        wgpuAdapterRelease(adapter);
        EXPECT_EQ(heard.calls, 1) << kind.name;
        EXPECT_EQ(lost.calls, 1) << kind.name;
    }
}

TEST(WebGPUFutures, AWaitOnNothingReturnsAtOnce)
{
    WGPUInstance instance = createTimedInstance();
    // With no futures the array may be null, and even an unlimited time-out must not block, as
    // nothing could ever end the wait.
    EXPECT_EQ(wgpuInstanceWaitAny(instance, 0, nullptr, UINT64_MAX), WGPUWaitStatus_Success);
    EXPECT_EQ(wgpuInstanceWaitAny(instance, 0, nullptr, 0), WGPUWaitStatus_Success);
    wgpuInstanceRelease(instance);
}

TEST(WebGPUFutures, ACompletedFutureStaysCompletedAndOthersInstancesFuturesNever)
{
    WGPUInstance first = createTimedInstance();
    WGPUInstance second = createTimedInstance();
    NativeObjects objects;
    WGPUQueue queue = wgpuDeviceGetQueue(objects.device);
    Calls calls;
    // Sized once and never grown, because the callbacks hold pointers to its elements. The tags
    // are alike, since only the number of calls is checked.
    std::vector<Tag> tags(64, Tag { &calls, 0 });
    std::vector<WGPUFuture> futures;
    // Futures of other instances are made in between, so that this instance's ids are not one range.
    for (auto& tag : tags) {
        futures.push_back(workDone(queue, tag, WGPUCallbackMode_WaitAnyOnly));
        // The size is read after the push, so it runs from 1 to 64: odd values make a request on
        // the first instance, even ones on the second. The null callback means no outcome is
        // delivered.
        wgpuInstanceRequestAdapter(futures.size() % 2 ? first : second, nullptr, { nullptr, WGPUCallbackMode_WaitAnyOnly, nullptr, nullptr, nullptr });
    }
    for (auto& future : futures)
        EXPECT_TRUE(waitFor(objects.instance, future));
    EXPECT_EQ(calls.count.load(), 64);
    // Polls each finished future again: its own instance still reports it completed, while another
    // instance whose ids lie in between must not claim it.
    for (auto& future : futures) {
        EXPECT_TRUE(waitFor(objects.instance, future, 0));
        EXPECT_FALSE(waitFor(first, future, 0));
    }
    EXPECT_EQ(calls.count.load(), 64);
    wgpuQueueRelease(queue);
    wgpuInstanceRelease(second);
    wgpuInstanceRelease(first);
}

TEST(WebGPUFutures, DeviceLostCallbackOfTheDescriptorRunsInWaitAny)
{
    struct Lost {
        int calls { 0 };
        WGPUDeviceLostReason reason { WGPUDeviceLostReason_Unknown };
        WGPUDevice device { nullptr };
        bool hasMessage { false };
        bool deviceUsable { false };
    };
    // Runs once for an explicit destroy and once for dropping the device's reference; both report
    // the destroyed reason, but differ in the device the callback receives.
    for (bool destroy : { true, false }) {
        Lost lost;
        WGPUDeviceDescriptor descriptor { };
        descriptor.deviceLostCallbackInfo = { nullptr, WGPUCallbackMode_WaitAnyOnly, [](WGPUDevice const* device, WGPUDeviceLostReason reason, WGPUStringView message, void* userdata1, void*) {
            auto& lost = *static_cast<Lost*>(userdata1);
            ++lost.calls;
            lost.reason = reason;
            lost.device = *device;
            lost.hasMessage = message.data && message.length;
            WGPULimits limits = WGPU_LIMITS_INIT;
            // The null test comes first, so the limits are not asked of a device that is gone.
            lost.deviceUsable = *device && wgpuDeviceGetLimits(*device, &limits) == WGPUStatus_Success;
        }, &lost, nullptr };
        NativeObjects objects(&descriptor);
        ASSERT_TRUE(objects.device);
        // Taken while the handle is still valid; the wait below needs only the future, even after
        // the device has been released.
        WGPUFuture future = wgpuDeviceGetLostFuture(objects.device);
        // Keeps the pointer value for the comparison below, since the release path clears the one
        // in objects.
        WGPUDevice device = objects.device;
        if (destroy)
            wgpuDeviceDestroy(objects.device);
        else
            wgpuDeviceRelease(std::exchange(objects.device, nullptr));
        // The loss has happened, but a callback in this mode stays pending until a wait serves it.
        EXPECT_EQ(lost.calls, 0);
        EXPECT_TRUE(waitFor(objects.instance, future, 0));
        EXPECT_EQ(lost.calls, 1);
        EXPECT_EQ(lost.reason, WGPUDeviceLostReason_Destroyed);
        EXPECT_TRUE(lost.hasMessage);
        // A destroyed device is still there for its callback; a released one is gone and reported null.
        EXPECT_EQ(lost.device, destroy ? device : nullptr);
        EXPECT_EQ(lost.deviceUsable, destroy);
        // A second wait finds the future still completed and does not run the callback again.
        EXPECT_TRUE(waitFor(objects.instance, future, 0));
        EXPECT_EQ(lost.calls, 1);
    }
}

TEST(WebGPUFutures, ADeviceOutlivingItsInstanceCanStillBeLost)
{
    WGPUInstance instance = createTimedInstance();
    WGPUAdapter adapter = requestAdapter(instance);
    WGPUDevice device = requestDevice(instance, adapter);
    ASSERT_TRUE(device);
    wgpuInstanceRelease(instance);
    // The adapter survives its instance and reports null for it, instead of a dangling pointer.
    EXPECT_FALSE(wgpuAdapterGetInstance(adapter));
    // The result is not used: the point is that asking for the future and then losing the device
    // work with no instance left to deliver to.
    wgpuDeviceGetLostFuture(device);
    wgpuDeviceDestroy(device);
    wgpuDeviceRelease(device);
    wgpuAdapterRelease(adapter);
}

// A thread waits without limit on a pending future while another drops the instance's last reference: the
// callback is cancelled once, and the wait returns at once with the future completed.
TEST(WebGPUFutures, AWaitInProgressEndsWhenTheInstanceGoes)
{
    // The atomics may be written by whichever thread runs the callback. The plain fields are
    // written by the waiting thread or the scenario's and are read once both have finished.
    struct Heard {
        std::atomic<int> calls { 0 };
        std::atomic<uint32_t> status { 0 };
        Gate waiting;
        // Starts as an error, so a wait that never stored its result cannot pass for a success.
        WGPUWaitStatus waitStatus { WGPUWaitStatus_Error };
        bool completed { false };
        std::chrono::steady_clock::time_point released;
        std::chrono::steady_clock::time_point returned;
    };
    struct Kind {
        const char* name;
        // Starts the future to wait on; the device's queue is held at the gate.
        WGPUFuture (*start)(WGPUDevice, WGPUQueue, Heard&);
        uint32_t cancelled;
        // Whether the future is the device's lost future, whose callback the descriptor gives.
        bool isLostFuture;
    };
    const Kind kinds[] = {
        { "device lost", [](WGPUDevice device, WGPUQueue, Heard&) {
            return wgpuDeviceGetLostFuture(device);
        }, WGPUDeviceLostReason_CallbackCancelled, true },
        { "work done", [](WGPUDevice, WGPUQueue queue, Heard& heard) {
            return wgpuQueueOnSubmittedWorkDone(queue, { nullptr, WGPUCallbackMode_WaitAnyOnly, [](WGPUQueueWorkDoneStatus status, WGPUStringView, void* slot, void*) {
                // The status is stored before the count, so whoever sees the call counted also
                // sees its status.
                static_cast<Heard*>(slot)->status = status;
                ++static_cast<Heard*>(slot)->calls;
            }, &heard, nullptr });
        }, WGPUQueueWorkDoneStatus_CallbackCancelled, false },
    };
    for (auto& kind : kinds) {
        // Shared with the scenario, which may still be using the record after the test has given
        // up on it. The kind is captured by copy for the same reason.
        auto heard = std::make_shared<Heard>();
        bool finished = finishesWithin(std::chrono::seconds(20), [heard, kind] {
            WGPUInstance instance = createTimedInstance();
            WGPUAdapter adapter = requestAdapter(instance);
            WGPUDeviceDescriptor descriptor { };
            // Both callbacks would raise the same counter, so the lost callback is installed only
            // when it is the one under test; otherwise the work-done round would count 2.
            if (kind.isLostFuture) {
                descriptor.deviceLostCallbackInfo = { nullptr, WGPUCallbackMode_WaitAnyOnly, [](WGPUDevice const*, WGPUDeviceLostReason reason, WGPUStringView, void* slot, void*) {
                    static_cast<Heard*>(slot)->status = reason;
                    ++static_cast<Heard*>(slot)->calls;
                }, heard.get(), nullptr };
            }
            WGPUDevice device = requestDevice(instance, adapter, &descriptor);
            ASSERT_TRUE(device);
            WGPUQueue queue = wgpuDeviceGetQueue(device);
            auto gate = std::make_shared<Gate>();
            // Blocks the device's queue until the gate opens, so the submission behind it cannot
            // finish and the work-done future stays pending. The task shares ownership of the
            // gate.
            static_cast<WebGPU::Device&>(*device).queue()->enqueue([gate] {
                gate->waitOpen();
            });
            submitEmptyWork(device, queue);
            WGPUFuture future = kind.start(device, queue, *heard);
            // The waiting thread holds the instance's core, not the instance, as a wait under way does.
            Orrin::Ref<WebGPU::InstanceCore> core(static_cast<WebGPU::Instance&>(*instance).core());
            // Capturing the core by value keeps it alive until the wait returns, even though the
            // instance is released meanwhile.
            std::thread waiter([heard, core, future] {
                WGPUFutureWaitInfo info { future, false };
                heard->waiting.open();
                heard->waitStatus = core->waitAny(1, &info, UINT64_MAX);
                heard->returned = std::chrono::steady_clock::now();
                heard->completed = info.completed;
            });
            heard->waiting.waitOpen();
            // The opened gate says that the thread is about to wait, not that it is waiting; the
            // pause gives it time to get into the call.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(heard->calls, 0);
            wgpuAdapterRelease(adapter);
            // Stamped before the release, because the wait may return while the release is still
            // running.
            heard->released = std::chrono::steady_clock::now();
            wgpuInstanceRelease(instance);
            // Joins before the gate opens: with the queue still blocked, the wait can have ended
            // through cancellation but not through finished work.
            waiter.join();
            // Lets the blocked task go before the queue and device are released.
            gate->open();
            wgpuQueueRelease(queue);
            wgpuDeviceRelease(device);
        });
        // A wait that never ends shows up here as a failed test rather than a hang of the whole
        // run.
        ASSERT_TRUE(finished) << "the wait on the " << kind.name << " future did not end";
        EXPECT_EQ(heard->calls, 1) << kind.name;
        EXPECT_EQ(heard->status, kind.cancelled) << kind.name;
        EXPECT_EQ(heard->waitStatus, WGPUWaitStatus_Success) << kind.name;
        EXPECT_TRUE(heard->completed) << kind.name;
        // Measures from just before the release to just after the wait, so it bounds how quickly
        // the waiter was woken.
        EXPECT_LT(heard->returned - heard->released, std::chrono::milliseconds(100)) << kind.name;
    }
}

} // namespace

} // namespace WebGPUTests
