/*
 * Checks a WebGPU implementation through its C functions and its C++ object interface: buffer
 * mapping, queue and callback threading, error scopes, and the rules for textures, views, bind
 * group layouts, command buffers and device limits. The validation tests are tables: an ErrorLog
 * hands its descriptor to the device, each row clears the log, makes an object and compares the
 * errors that arrived with the row. The asynchronous tests give a callback a slot to fill, drive
 * the future or wait on a semaphore, and then read the slot. Where the order of events matters, a
 * test first blocks the queue or the callback threads, so that it can look at the state in
 * between. Handles made through the C functions are released by hand, also when the object behind
 * them is invalid.
 */
#include "UnitTests/WebGPU/WebGPUTestSupport.h"

#include "Platform/WebGPU/WorkerPool.h"
#include "orrin/BinarySemaphore.h"
#include "orrin/Seconds.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace WebGPUTests {

namespace {

// Turns an asynchronous map into a blocking call. A refused mapping still completes its future, so
// the caller gets an Error status here, and the device's error arrives separately through its
// error callback. On success the buffer stays mapped when this returns.
WGPUMapAsyncStatus mapAndWait(WGPUInstance instance, WGPUBuffer buffer, WGPUMapMode mode, size_t offset, size_t size)
{
    // Zero is none of the statuses the tests expect, so a callback that did not run shows up as a
    // mismatch instead of passing as a success.
    WGPUMapAsyncStatus status = static_cast<WGPUMapAsyncStatus>(0);
    // The callback converts to a plain function pointer and so can capture nothing: the address of
    // the local status travels in the first user pointer. The WaitAnyOnly mode lets the callback
    // run only inside a wait on its future, which happens below while this frame is still alive.
    WGPUBufferMapCallbackInfo info { nullptr, WGPUCallbackMode_WaitAnyOnly, [](WGPUMapAsyncStatus status, WGPUStringView, void* slot, void*) {
        *static_cast<WGPUMapAsyncStatus*>(slot) = status;
    }, &status, nullptr };
    // This has to be an EXPECT: a fatal ASSERT returns without a value, which does not compile in
    // a function that returns a status.
    EXPECT_TRUE(waitFor(instance, wgpuBufferMapAsync(buffer, mode, offset, size, info)));
    return status;
}

// Makes a buffer from the few members the tests vary. The caller owns the handle and must release
// it, and a descriptor that breaks the rules still gives a handle, to an invalid buffer.
WGPUBuffer createBuffer(WGPUDevice device, WGPUBufferUsage usage, uint64_t size, bool mappedAtCreation = false)
{
    // The members are filled by position, so their order must stay that of the C struct.
    // WGPU_STRLEN says that the label ends at its null character.
    WGPUBufferDescriptor descriptor { nullptr, { "buffer", WGPU_STRLEN }, usage, size, mappedAtCreation };
    return wgpuDeviceCreateBuffer(device, &descriptor);
}

// Each row is one descriptor, and a wrong one must raise a single validation error even if several
// rules could object to it. The handle is non-null in both cases, as the failure is reported
// through the device's error callback and not through the result.
TEST(WebGPUBuffers, CreationRulesRaiseOneValidationErrorEach)
{
    struct Row {
        WGPUBufferUsage usage;
        uint64_t size;
        bool mappedAtCreation;
        bool valid;
    };
    // MapRead goes only with CopyDst and MapWrite only with CopySrc, so each mappable usage beside
    // any other one is refused. A size of 0 is fine. A size of 6 fails because a buffer mapped at
    // creation needs a multiple of 4, and bit 40 is no usage the interface knows.
    const Row rows[] = {
        { WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, 16, false, true },
        { WGPUBufferUsage_MapWrite | WGPUBufferUsage_CopySrc, 16, true, true },
        { WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc, 0, false, true },
        { WGPUBufferUsage_None, 16, false, false },
        { WGPUBufferUsage_MapRead | WGPUBufferUsage_MapWrite, 4, false, false },
        { WGPUBufferUsage_MapRead | WGPUBufferUsage_Storage, 4, false, false },
        { WGPUBufferUsage_MapWrite | WGPUBufferUsage_CopyDst, 4, false, false },
        { WGPUBufferUsage_CopyDst, 6, true, false },
        { WGPUBufferUsage_CopyDst | (WGPUFlags(1) << 40), 4, false, false },
        // Refused before any memory is taken.
        { WGPUBufferUsage_CopyDst, UINT64_MAX, false, false },
    };
    ErrorLog log;
    auto descriptor = log.descriptor();
    NativeObjects objects(&descriptor);
    for (auto& row : rows) {
        // The log gathers errors over the device's whole life. Without this the count below would
        // include the errors of earlier rows.
        log.errors.clear();
        WGPUBuffer buffer = createBuffer(objects.device, row.usage, row.size, row.mappedAtCreation);
        ASSERT_TRUE(buffer);
        EXPECT_EQ(log.errors.size(), row.valid ? 0u : 1u) << row.usage << " " << row.size;
        // The second condition guards the indexing: the size check above does not stop the test,
        // so the log may be empty here when that check has failed.
        if (!row.valid && !log.errors.empty()) {
            EXPECT_EQ(log.errors[0].first, WGPUErrorType_Validation);
            EXPECT_FALSE(log.errors[0].second.empty());
        }
        wgpuBufferRelease(buffer);
    }
}

// A refused mapping is reported twice: as an Error status to its callback and as one error on the
// device. The buffer must then be back in the unmapped state, not left pending.
TEST(WebGPUBuffers, MappingFollowsTheRules)
{
    struct Row {
        WGPUBufferUsage usage;
        WGPUMapMode mode;
        size_t offset;
        size_t size;
        WGPUMapAsyncStatus status;
    };
    // The buffers have 16 bytes. Offset 8 with size 8 ends exactly at 16 and passes, and so does
    // offset 8 with the whole size, which leaves 8 bytes. Offset 4 is no multiple of 8, size 6 is
    // no multiple of 4, 8 + 16 = 24 runs past the end, and offset 24 starts beyond it. The mode
    // must be a single one and match the usage.
    const Row rows[] = {
        { WGPUBufferUsage_MapRead, WGPUMapMode_Read, 0, WGPU_WHOLE_MAP_SIZE, WGPUMapAsyncStatus_Success },
        { WGPUBufferUsage_MapRead, WGPUMapMode_Read, 8, 8, WGPUMapAsyncStatus_Success },
        { WGPUBufferUsage_MapWrite, WGPUMapMode_Write, 8, WGPU_WHOLE_MAP_SIZE, WGPUMapAsyncStatus_Success },
        { WGPUBufferUsage_MapRead, WGPUMapMode_Write, 0, 16, WGPUMapAsyncStatus_Error },
        { WGPUBufferUsage_MapRead, WGPUMapMode_Read | WGPUMapMode_Write, 0, 16, WGPUMapAsyncStatus_Error },
        { WGPUBufferUsage_MapRead, WGPUMapMode_Read, 4, 8, WGPUMapAsyncStatus_Error },
        { WGPUBufferUsage_MapRead, WGPUMapMode_Read, 0, 6, WGPUMapAsyncStatus_Error },
        { WGPUBufferUsage_MapRead, WGPUMapMode_Read, 8, 16, WGPUMapAsyncStatus_Error },
        { WGPUBufferUsage_MapRead, WGPUMapMode_Read, 24, WGPU_WHOLE_MAP_SIZE, WGPUMapAsyncStatus_Error },
    };
    ErrorLog log;
    auto descriptor = log.descriptor();
    NativeObjects objects(&descriptor);
    for (auto& row : rows) {
        log.errors.clear();
        // A buffer for each row, because a successful mapping leaves it mapped and a second
        // request on it would be refused whatever the row says.
        WGPUBuffer buffer = createBuffer(objects.device, row.usage, 16);
        EXPECT_EQ(mapAndWait(objects.instance, buffer, row.mode, row.offset, row.size), row.status) << row.offset << " " << row.size;
        bool mapped = row.status == WGPUMapAsyncStatus_Success;
        EXPECT_EQ(wgpuBufferGetMapState(buffer), mapped ? WGPUBufferMapState_Mapped : WGPUBufferMapState_Unmapped);
        EXPECT_EQ(log.errors.size(), mapped ? 0u : 1u);
        wgpuBufferRelease(buffer);
    }
}

// Bytes written through one mapping must still be there in a later one, and a range is handed out
// only if it lies wholly inside the current mapping and starts at a multiple of 8.
TEST(WebGPUBuffers, MappedRangesAreCPUMemoryWithinTheMapping)
{
    NativeObjects objects;
    WGPUBuffer buffer = createBuffer(objects.device, WGPUBufferUsage_MapWrite | WGPUBufferUsage_CopySrc, 32, true);
    auto* bytes = static_cast<uint8_t*>(wgpuBufferGetMappedRange(buffer, 0, 32));
    ASSERT_TRUE(bytes);
    // Each byte holds its own offset, so a later read shows directly which part of the buffer a
    // pointer leads to.
    for (unsigned i = 0; i < 32; ++i)
        bytes[i] = static_cast<uint8_t>(i);
    wgpuBufferUnmap(buffer);
    EXPECT_FALSE(wgpuBufferGetMappedRange(buffer, 0, 32));

    // Maps bytes 8 up to 24 of the 32. A range's offset counts from the start of the buffer and
    // not of the mapping, so the range at offset 8 begins with byte 8 and its sixteenth byte is
    // 23.
    ASSERT_EQ(mapAndWait(objects.instance, buffer, WGPUMapMode_Write, 8, 16), WGPUMapAsyncStatus_Success);
    auto* range = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(buffer, 8, 16));
    ASSERT_TRUE(range);
    EXPECT_EQ(range[0], 8);
    EXPECT_EQ(range[15], 23);
    // Asking again gives the same address, so the memory is not a fresh copy for each call. The
    // whole-size value is accepted although the buffer itself goes on for 8 bytes after the
    // mapping's end at 24.
    EXPECT_EQ(wgpuBufferGetMappedRange(buffer, 8, WGPU_WHOLE_MAP_SIZE), range);
    // Three ways to miss: bytes 0 to 8 lie before the mapping, 16 + 16 = 32 runs past its end at
    // 24, and offset 12 lies inside but is no multiple of 8. Each gives null, not a pointer to be
    // used with care.
    EXPECT_FALSE(wgpuBufferGetConstMappedRange(buffer, 0, 8));
    EXPECT_FALSE(wgpuBufferGetConstMappedRange(buffer, 16, 16));
    EXPECT_FALSE(wgpuBufferGetConstMappedRange(buffer, 12, 4));
    wgpuBufferUnmap(buffer);
    wgpuBufferRelease(buffer);

    buffer = createBuffer(objects.device, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, 16);
    ASSERT_EQ(mapAndWait(objects.instance, buffer, WGPUMapMode_Read, 0, 16), WGPUMapAsyncStatus_Success);
    // A read mapping gives no writable range.
    EXPECT_FALSE(wgpuBufferGetMappedRange(buffer, 0, 16));
    EXPECT_TRUE(wgpuBufferGetConstMappedRange(buffer, 0, 16));
    // The buffer is released while still mapped; a release needs no unmap before it.
    wgpuBufferRelease(buffer);
}

// The request is withdrawn at once, while the queue may or may not have got to it. The result must
// not depend on that race: the future completes and its callback hears Aborted.
TEST(WebGPUBuffers, UnmapOrDestroyWhilePendingAbortsTheMapping)
{
    for (bool destroy : { false, true }) {
        NativeObjects objects;
        WGPUQueue queue = wgpuDeviceGetQueue(objects.device);
        WGPUBuffer buffer = createBuffer(objects.device, WGPUBufferUsage_MapRead, 16);
        // Each round starts from a value that is none of the expected statuses, so a callback that
        // did not run is noticed.
        WGPUMapAsyncStatus status = static_cast<WGPUMapAsyncStatus>(0);
        WGPUBufferMapCallbackInfo info { nullptr, WGPUCallbackMode_WaitAnyOnly, [](WGPUMapAsyncStatus status, WGPUStringView, void* slot, void*) {
            *static_cast<WGPUMapAsyncStatus*>(slot) = status;
        }, &status, nullptr };
        // The map is only asked for here. With WaitAnyOnly its callback cannot run before the wait
        // below, so the unmap or destroy that follows comes before the callback in each round.
        WGPUFuture future = wgpuBufferMapAsync(buffer, WGPUMapMode_Read, 0, 16, info);
        if (destroy)
            wgpuBufferDestroy(buffer);
        else
            wgpuBufferUnmap(buffer);
        // An aborted mapping still has to complete its future: a caller that waits for it would
        // otherwise hang.
        EXPECT_TRUE(waitFor(objects.instance, future));
        // However far the queue got with the mapping: it is settled only in its callback.
        EXPECT_EQ(status, WGPUMapAsyncStatus_Aborted);
        EXPECT_EQ(wgpuBufferGetMapState(buffer), WGPUBufferMapState_Unmapped);
        wgpuBufferRelease(buffer);
        wgpuQueueRelease(queue);
    }
}

// The three ways in which a callback may be run: only in a wait on its future, also while events
// are processed, or at any moment and possibly on another thread. Tests that loop over this list
// check that an outcome does not depend on the way it is delivered.
constexpr WGPUCallbackMode callbackModes[] = { WGPUCallbackMode_WaitAnyOnly, WGPUCallbackMode_AllowProcessEvents, WGPUCallbackMode_AllowSpontaneous };

// A mapping stays pending between its queue work and its callback: nothing is mapped in that window, and an
// unmap or a destroy of the buffer or of its device there aborts it. Only a Success callback leaves the
// buffer mapped with its range. A spontaneous callback is held back by holding the callbacks' threads.
TEST(WebGPUBuffers, AMappingStaysPendingUntilItsCallback)
{
    enum class Act { Nothing, Unmap, DestroyBuffer, DestroyDevice };
    struct Row {
        const char* name;
        Act act;
        WGPUMapAsyncStatus status;
    };
    const Row rows[] = {
        { "nothing", Act::Nothing, WGPUMapAsyncStatus_Success },
        { "unmap", Act::Unmap, WGPUMapAsyncStatus_Aborted },
        { "buffer destroy", Act::DestroyBuffer, WGPUMapAsyncStatus_Aborted },
        { "device destroy", Act::DestroyDevice, WGPUMapAsyncStatus_Aborted },
    };
    // What the callback saw. The members are atomic because a spontaneous callback may run on
    // another thread than the one that checks them. The buffer handle is here too, since the
    // callback can reach nothing but this object.
    struct Heard {
        WGPUBuffer buffer { nullptr };
        std::atomic<int> calls { 0 };
        std::atomic<uint32_t> status { 0 };
        std::atomic<uint32_t> stateInCallback { 0 };
    };
    for (auto mode : callbackModes) {
        for (auto& row : rows) {
            auto heard = std::make_shared<Heard>();
            // The body takes its captures by value, the row included, and shares ownership of the
            // record. If it hangs and the time limit passes, it may still run while this function
            // moves on, so it must not refer to this function's locals.
            bool finished = finishesWithin(std::chrono::seconds(20), [heard, mode, row] {
                NativeObjects objects;
                WGPUQueue queue = wgpuDeviceGetQueue(objects.device);
                heard->buffer = createBuffer(objects.device, WGPUBufferUsage_MapRead, 16);
                // The hold must exist before the map is asked for, or a spontaneous callback could
                // run before the pending state has been checked. It is optional because the other
                // two modes are held back simply by not waiting and not processing events.
                std::optional<WebGPU::CallbackThreadsHold> hold;
                if (mode == WGPUCallbackMode_AllowSpontaneous)
                    hold.emplace();
                // The callback gets a bare pointer; the shared pointer captured by the body keeps
                // the record alive behind it.
                WGPUFuture future = wgpuBufferMapAsync(heard->buffer, WGPUMapMode_Read, 0, 16, { nullptr, mode, [](WGPUMapAsyncStatus status, WGPUStringView, void* slot, void*) {
                    auto& heard = *static_cast<Heard*>(slot);
                    heard.stateInCallback = wgpuBufferGetMapState(heard.buffer);
                    heard.status = status;
                    // Counted last: the code that waits for a nonzero count may then rely on the
                    // status and the state written before it.
                    ++heard.calls;
                }, heard.get(), nullptr });
                // Done once the map's queue work is.
                WGPUFuture workDone = wgpuQueueOnSubmittedWorkDone(queue, { nullptr, WGPUCallbackMode_WaitAnyOnly, nullptr, nullptr, nullptr });
                // Once this returns, the map's own queue work has finished while its callback has
                // not run. That is the window the checks below look at: still pending, no range
                // and no call.
                EXPECT_TRUE(waitFor(objects.instance, workDone));
                EXPECT_EQ(heard->calls, 0);
                EXPECT_EQ(wgpuBufferGetMapState(heard->buffer), WGPUBufferMapState_Pending);
                EXPECT_FALSE(wgpuBufferGetConstMappedRange(heard->buffer, 0, 16));
                // Each act happens inside that window, after the queue has done its part. An
                // implementation that settled the mapping on the queue would report Success to the
                // callback even after an unmap.
                switch (row.act) {
                case Act::Nothing:
                    break;
                case Act::Unmap:
                    wgpuBufferUnmap(heard->buffer);
                    break;
                case Act::DestroyBuffer:
                    wgpuBufferDestroy(heard->buffer);
                    break;
                case Act::DestroyDevice:
                    wgpuDeviceDestroy(objects.device);
                    break;
                }
                // The hold has to go before the callback is awaited, or a spontaneous one could
                // not run and the wait would last until its limit. In the other modes the optional
                // is empty and this does nothing.
                hold.reset();
                EXPECT_TRUE(runCallbackOf(objects.instance, future, mode, [&] { return heard->calls != 0; }));
                bool mapped = row.status == WGPUMapAsyncStatus_Success;
                EXPECT_EQ(wgpuBufferGetMapState(heard->buffer), mapped ? WGPUBufferMapState_Mapped : WGPUBufferMapState_Unmapped);
                // The range goes with the state: a mapped buffer gives a pointer and an unmapped
                // one gives null. The double negation turns the pointer into a bool for the
                // comparison.
                EXPECT_EQ(!!wgpuBufferGetConstMappedRange(heard->buffer, 0, 16), mapped);
                wgpuBufferRelease(heard->buffer);
                wgpuQueueRelease(queue);
            });
            // A hang ends the test here, because the body may still be writing to the record that
            // the following lines would read.
            ASSERT_TRUE(finished) << row.name << " mode " << mode << " hung";
            // Exactly one call: an abort must not be followed by a second call from the mapping
            // that had already finished on the queue.
            EXPECT_EQ(heard->calls, 1) << row.name << " mode " << mode;
            EXPECT_EQ(heard->status, static_cast<uint32_t>(row.status)) << row.name << " mode " << mode;
            // The callback already sees the outcome.
            EXPECT_EQ(heard->stateInCallback, static_cast<uint32_t>(row.status == WGPUMapAsyncStatus_Success ? WGPUBufferMapState_Mapped : WGPUBufferMapState_Unmapped)) << row.name << " mode " << mode;
        }
    }
}

// A caller that asks for a buffer mapped at creation expects to write to it before it hears of any
// error. So the invalid buffer must have real memory for its full size, and lose it with the
// unmap.
TEST(WebGPUBuffers, AnInvalidBufferMappedAtCreationHasMemoryUntilUnmapped)
{
    ErrorLog log;
    auto descriptor = log.descriptor();
    NativeObjects objects(&descriptor);
    // No usage, and a size that is no multiple of 4: both invalid, both mapped all the same.
    for (auto [usage, size] : { std::pair { WGPUBufferUsage_None, uint64_t(64) }, std::pair { WGPUBufferUsage_CopyDst, uint64_t(6) } }) {
        // Each creation is checked for exactly one error, so what the previous one left has to go
        // first.
        log.errors.clear();
        WGPUBuffer buffer = createBuffer(objects.device, usage, size, true);
        EXPECT_EQ(log.errors.size(), 1u);
        EXPECT_EQ(wgpuBufferGetMapState(buffer), WGPUBufferMapState_Mapped);
        auto* bytes = static_cast<uint8_t*>(wgpuBufferGetMappedRange(buffer, 0, WGPU_WHOLE_MAP_SIZE));
        ASSERT_TRUE(bytes);
        // Writes the full size asked for, 64 bytes and then 6, so memory that is too small would
        // be overrun here, and a memory checker would see it.
        std::memset(bytes, 0xAB, static_cast<size_t>(size));
        wgpuBufferUnmap(buffer);
        EXPECT_EQ(wgpuBufferGetMapState(buffer), WGPUBufferMapState_Unmapped);
        EXPECT_FALSE(wgpuBufferGetMappedRange(buffer, 0, WGPU_WHOLE_MAP_SIZE));
        wgpuBufferRelease(buffer);
    }
}

// Shows that the map call itself does not map: with the queue blocked, the buffer must stay
// pending, give no range and leave its future open. Letting the queue go must then be enough to
// finish it.
TEST(WebGPUBuffers, AMappingCompletesOnTheQueueLater)
{
    NativeObjects objects;
    // The C handle is the object itself seen through its C type; the cast gives access to the C++
    // queue, which can take arbitrary work. The C interface has no such call.
    auto queue = static_cast<WebGPU::Device&>(*objects.device).queue();
    // Work that holds the queue until the test lets it go; a queue that ran work at once would hold the
    // test instead, until the time limit.
    auto release = std::make_shared<Orrin::BinarySemaphore>();
    // The work shares ownership of the semaphore, as it may still be waiting when the test
    // function has returned after a failure. The limit of 10 seconds keeps a failed test from
    // blocking the queue for good.
    queue->enqueue([release] {
        release->waitFor(10_s);
    });
    WGPUBuffer buffer = createBuffer(objects.device, WGPUBufferUsage_MapRead, 16);
    WGPUMapAsyncStatus status = static_cast<WGPUMapAsyncStatus>(0);
    WGPUBufferMapCallbackInfo info { nullptr, WGPUCallbackMode_WaitAnyOnly, [](WGPUMapAsyncStatus status, WGPUStringView, void* slot, void*) {
        *static_cast<WGPUMapAsyncStatus*>(slot) = status;
    }, &status, nullptr };
    WGPUFuture future = wgpuBufferMapAsync(buffer, WGPUMapMode_Read, 0, 16, info);
    EXPECT_EQ(wgpuBufferGetMapState(buffer), WGPUBufferMapState_Pending);
    EXPECT_FALSE(wgpuBufferGetConstMappedRange(buffer, 0, 16));
    // A timeout of zero only asks whether the future is complete. It must not be, and the question
    // must not use the future up, since the same one is waited for again below.
    EXPECT_FALSE(waitFor(objects.instance, future, 0));
    release->signal();
    EXPECT_TRUE(waitFor(objects.instance, future));
    EXPECT_EQ(status, WGPUMapAsyncStatus_Success);
    EXPECT_EQ(wgpuBufferGetMapState(buffer), WGPUBufferMapState_Mapped);
    wgpuBufferRelease(buffer);
}

// One buffer for each state at the time of the loss: mapped at creation, mapped by request and
// still pending. Destroying the device must end all three, while a buffer made afterwards has
// rules of its own until the next destroy.
TEST(WebGPUBuffers, DestroyingTheDeviceUnmapsItsBuffersAndRefusesLaterMappings)
{
    NativeObjects objects;
    auto queue = static_cast<WebGPU::Device&>(*objects.device).queue();
    WGPUBuffer atCreation = createBuffer(objects.device, WGPUBufferUsage_MapWrite, 16, true);
    WGPUBuffer mapped = createBuffer(objects.device, WGPUBufferUsage_MapRead, 16);
    // This mapping must be finished before the queue is blocked below, or it would wait behind the
    // blocking work.
    ASSERT_EQ(mapAndWait(objects.instance, mapped, WGPUMapMode_Read, 0, 16), WGPUMapAsyncStatus_Success);
    // Held on the queue until after the destroy.
    auto release = std::make_shared<Orrin::BinarySemaphore>();
    queue->enqueue([release] {
        release->waitFor(10_s);
    });
    WGPUBuffer pending = createBuffer(objects.device, WGPUBufferUsage_MapRead, 16);
    WGPUMapAsyncStatus pendingStatus = static_cast<WGPUMapAsyncStatus>(0);
    WGPUBufferMapCallbackInfo info { nullptr, WGPUCallbackMode_WaitAnyOnly, [](WGPUMapAsyncStatus status, WGPUStringView, void* slot, void*) {
        *static_cast<WGPUMapAsyncStatus*>(slot) = status;
    }, &pendingStatus, nullptr };
    // This map stands behind the blocking work, so it is surely still pending when the device is
    // destroyed. Without the block it could have finished first, and the test would no longer
    // cover the pending case.
    WGPUFuture pendingFuture = wgpuBufferMapAsync(pending, WGPUMapMode_Read, 0, 16, info);
    // Shows that the range exists before the loss, so that finding none afterwards means
    // something.
    ASSERT_TRUE(wgpuBufferGetMappedRange(atCreation, 0, 16));

    // Asks for a const range, since a read mapping gives no writable one: a null from the writable
    // call would prove nothing for the buffers made with MapRead.
    auto expectUnmapped = [](std::initializer_list<WGPUBuffer> buffers, const char* when) {
        for (WGPUBuffer buffer : buffers) {
            EXPECT_EQ(wgpuBufferGetMapState(buffer), WGPUBufferMapState_Unmapped) << when;
            EXPECT_FALSE(wgpuBufferGetConstMappedRange(buffer, 0, 16)) << when;
        }
    };

    wgpuDeviceDestroy(objects.device);
    // Mapped at creation on the lost device: that destroy came before it, the next one unmaps it.
    WGPUBuffer afterLoss = createBuffer(objects.device, WGPUBufferUsage_MapWrite, 16, true);
    EXPECT_EQ(wgpuBufferGetMapState(afterLoss), WGPUBufferMapState_Mapped);
    // The queue goes on only after the destroy. The pending map's work then runs for a device that
    // is already lost and must not turn the abort into a success.
    release->signal();
    EXPECT_TRUE(waitFor(objects.instance, pendingFuture));
    EXPECT_EQ(pendingStatus, WGPUMapAsyncStatus_Aborted);
    expectUnmapped({ atCreation, mapped, pending }, "after the first destroy");
    // A new request on the lost device gets Error and not Aborted: it is refused at the start,
    // while the pending one had been accepted and was then cut off.
    EXPECT_EQ(mapAndWait(objects.instance, mapped, WGPUMapMode_Read, 0, 16), WGPUMapAsyncStatus_Error);
    EXPECT_EQ(wgpuBufferGetMapState(mapped), WGPUBufferMapState_Unmapped);
    EXPECT_TRUE(wgpuBufferGetMappedRange(afterLoss, 0, 16));

    // A second destroy is allowed and is not an empty call: it unmaps what was mapped since the
    // first one.
    wgpuDeviceDestroy(objects.device);
    expectUnmapped({ atCreation, mapped, pending, afterLoss }, "after the second destroy");
    for (WGPUBuffer buffer : { atCreation, mapped, pending, afterLoss })
        wgpuBufferRelease(buffer);
}

// Code that fills a buffer at creation must not break because the device was lost a moment before.
// It gets memory it can write to, and the loss shows only when it tries to map again.
TEST(WebGPUBuffers, ABufferMappedAtCreationOnALostDeviceStaysMappedUntilUnmapped)
{
    struct Row {
        WGPUBufferUsage usage;
        uint64_t size;
    };
    // A valid descriptor, and two that would be refused on a live device: every one gets a usable range.
    const Row rows[] = {
        { WGPUBufferUsage_MapWrite | WGPUBufferUsage_CopySrc, 32 },
        { WGPUBufferUsage_CopyDst, 32 },
        { WGPUBufferUsage_None, 6 },
    };
    NativeObjects objects;
    // Lost before any buffer exists, so each creation below takes the path for a lost device.
    wgpuDeviceDestroy(objects.device);
    for (auto& row : rows) {
        WGPUBuffer buffer = createBuffer(objects.device, row.usage, row.size, true);
        EXPECT_EQ(wgpuBufferGetMapState(buffer), WGPUBufferMapState_Mapped) << row.usage;
        auto* bytes = static_cast<uint8_t*>(wgpuBufferGetMappedRange(buffer, 0, WGPU_WHOLE_MAP_SIZE));
        ASSERT_TRUE(bytes) << row.usage;
        // Writes the full size of the row, 32 or 6 bytes, and the checks after it make sure that
        // neither writing nor asking for the range again changes the mapping.
        std::memset(bytes, 0xCD, static_cast<size_t>(row.size));
        EXPECT_EQ(wgpuBufferGetMappedRange(buffer, 0, WGPU_WHOLE_MAP_SIZE), bytes);
        EXPECT_EQ(wgpuBufferGetMapState(buffer), WGPUBufferMapState_Mapped);
        wgpuBufferUnmap(buffer);
        EXPECT_EQ(wgpuBufferGetMapState(buffer), WGPUBufferMapState_Unmapped);
        EXPECT_FALSE(wgpuBufferGetMappedRange(buffer, 0, WGPU_WHOLE_MAP_SIZE));
        // Mapping again is refused: the device is lost.
        EXPECT_EQ(mapAndWait(objects.instance, buffer, WGPUMapMode_Write, 0, WGPU_WHOLE_MAP_SIZE), WGPUMapAsyncStatus_Error);
        EXPECT_EQ(wgpuBufferGetMapState(buffer), WGPUBufferMapState_Unmapped);
        wgpuBufferRelease(buffer);
    }
}

// A compute shader that takes the compiler a while: a long chain of statements.
std::string slowComputeShader(unsigned statements)
{
    // The value starts from a storage buffer, so a compiler cannot know it and cannot compute the
    // chain in advance. It is written back at the end, so no statement of the chain is without
    // effect either.
    std::string source = "@group(0) @binding(0) var<storage, read_write> output: f32;\n@compute @workgroup_size(1) fn main() {\n    var x = output;\n";
    // The added number cycles through 0 to 96, so neighbouring statements differ. For i = 98 the
    // remainder is 1 and the line reads x = x * 1.0001 + 1.0; the ending ".0" makes it a float
    // literal.
    for (unsigned i = 0; i < statements; ++i)
        source += "    x = x * 1.0001 + " + std::to_string(i % 97) + ".0;\n";
    source += "    output = x;\n}\n";
    return source;
}

// Guards against a deadlock: if queue work shared its threads with completions, completions that
// wait for a map could take each thread and leave none to do the map.
TEST(WebGPUQueue, QueueWorkDoesNotWaitBehindCompletionsThatWaitForIt)
{
    // Twice as many completions as the pool has workers, each waiting for a map of its own: the maps are
    // queue work, and must get done while every worker waits.
    constexpr unsigned completionCount = 8;
    auto instance = WebGPU::createInstance({ });
    Orrin::BinarySemaphore ready;
    Orrin::RefPtr<WebGPU::Device> device;
    // The instance has no hook, so both answers come on other threads. The semaphore is signalled
    // also when the device request fails, so a failure is reported at once by the check on the
    // device and not after 10 seconds.
    instance->requestAdapter({ }, [&](Orrin::RefPtr<WebGPU::Adapter>&& adapter) {
        adapter->requestDevice({ }, [&](WebGPU::Expected<Orrin::Ref<WebGPU::Device>, Orrin::String>&& result) {
            if (result)
                device = result.value().ptr();
            ready.signal();
        });
    });
    ASSERT_TRUE(ready.waitFor(10_s));
    ASSERT_TRUE(device);
    // Shared by the completions, which run at the same time: the mutex guards both counters. It is
    // owned jointly, so a completion that ends late still has it after a failed test has returned.
    struct State {
        std::mutex mutex;
        unsigned returned { 0 };
        unsigned mapped { 0 };
        Orrin::BinarySemaphore allReturned;
    };
    auto state = std::make_shared<State>();
    auto start = std::chrono::steady_clock::now();
    for (unsigned i = 0; i < completionCount; ++i) {
        // The adapter itself is of no interest. The request is a way to get a completion that runs
        // on a worker and may then block there.
        instance->requestAdapter({ }, [device, state](Orrin::RefPtr<WebGPU::Adapter>&&) {
            WebGPU::BufferDescriptor descriptor;
            descriptor.usage = WebGPU::BufferUsage::MapRead;
            descriptor.size = 16;
            auto buffer = device->createBuffer(descriptor);
            // The callback does nothing because the loop below watches the buffer's state instead.
            buffer->mapAsync(WebGPU::MapMode::Read, 0, 16, [](WebGPU::MapStatus) { });
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // Polls once a millisecond with a limit, so a deadlock shows up as a count that is too
            // low and not as a test that does not end.
            while (buffer->mapState() != WebGPU::MapState::Mapped && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::lock_guard lock { state->mutex };
            // Reads the state once more and adds 1 for a mapped buffer and 0 for one whose wait
            // gave up. The lock is taken only after the wait: held during it, it would make the
            // completions finish one after another.
            state->mapped += buffer->mapState() == WebGPU::MapState::Mapped;
            // The last completion to return finds the count complete and is the one that signals,
            // so the semaphore is signalled once.
            if (++state->returned == completionCount)
                state->allReturned.signal();
        });
    }
    ASSERT_TRUE(state->allReturned.waitFor(60_s));
    EXPECT_EQ(state->mapped, completionCount);
    // Each wait gives up after 10 seconds; none had to.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    instance->destroy();
}

// The nested case: a completion asks for another completion and blocks until it comes. With a
// fixed number of workers the outer ones would take all of them and the inner ones could not
// start.
TEST(WebGPUQueue, CompletionsWithoutAHookMayWaitForOtherCompletions)
{
    // Twice as many completions as the pool has workers, each waiting for a completion it asked for: those
    // must run while every earlier one waits.
    constexpr unsigned completionCount = 8;
    auto instance = WebGPU::createInstance({ });
    struct State {
        std::mutex mutex;
        unsigned returned { 0 };
        unsigned sawTheirs { 0 };
        Orrin::BinarySemaphore allReturned;
    };
    auto state = std::make_shared<State>();
    auto start = std::chrono::steady_clock::now();
    for (unsigned i = 0; i < completionCount; ++i) {
        instance->requestAdapter({ }, [instance, state](Orrin::RefPtr<WebGPU::Adapter>&&) {
            // Owned by both completions: if the wait gives up, the inner one may still run later
            // and signal it, when the outer one's locals are gone.
            auto theirs = std::make_shared<Orrin::BinarySemaphore>();
            instance->requestAdapter({ }, [theirs](Orrin::RefPtr<WebGPU::Adapter>&&) {
                theirs->signal();
            });
            bool sawTheirs = theirs->waitFor(10_s);
            // Taken after the wait. Were it held while waiting, a second completion could not
            // record its result before the first had its answer.
            std::lock_guard lock { state->mutex };
            state->sawTheirs += sawTheirs;
            if (++state->returned == completionCount)
                state->allReturned.signal();
        });
    }
    ASSERT_TRUE(state->allReturned.waitFor(60_s));
    EXPECT_EQ(state->sawTheirs, completionCount);
    // Each wait gives up after 10 seconds; none had to.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    instance->destroy();
}

// Compares two times measured from the same start: when a small map finished and when the compiles
// were done. If the map had to wait for a free compile worker, the two would lie close together.
TEST(WebGPUQueue, QueueWorkDoesNotWaitBehindCompiles)
{
    // More compiles than the pool has workers, each long: a small map completes while they still run.
    constexpr unsigned compileCount = 12;
    NativeObjects objects;
    auto& device = static_cast<WebGPU::Device&>(*objects.device);
    // Atomic and shared, as the compile completions raise it from other threads while this one
    // reads it.
    auto compiled = std::make_shared<std::atomic<unsigned>>(0);
    WebGPU::ShaderModuleDescriptor moduleDescriptor;
    // A single source text serves the twelve modules. Its 40000 statements make a compile long
    // enough to be still running when the map is done.
    moduleDescriptor.code = Orrin::String::fromUTF8(slowComputeShader(40000).c_str());
    // A module each: one module's compiles would wait for each other. A module is checked in its creating
    // call, so the modules are made before the clock starts.
    std::vector<Orrin::RefPtr<WebGPU::ShaderModule>> modules;
    for (unsigned i = 0; i < compileCount; ++i)
        modules.push_back(device.createShaderModule(moduleDescriptor));
    auto start = std::chrono::steady_clock::now();
    for (unsigned i = 0; i < compileCount; ++i) {
        WebGPU::ComputePipelineDescriptor descriptor;
        descriptor.compute.module = modules[i];
        device.createComputePipelineAsync(descriptor, [compiled](WebGPU::Expected<Orrin::Ref<WebGPU::ComputePipeline>, WebGPU::PipelineError>&& result) {
            // The message after the check is only evaluated when the check fails, so the error is
            // not read from a result that holds a pipeline.
            EXPECT_TRUE(result.has_value()) << result.error().message.utf8().data();
            ++*compiled;
        });
    }
    WGPUBuffer buffer = createBuffer(objects.device, WGPUBufferUsage_MapRead, 16);
    EXPECT_EQ(mapAndWait(objects.instance, buffer, WGPUMapMode_Read, 0, 16), WGPUMapAsyncStatus_Success);
    // Read straight after the map: the comparison further down needs the number of compiles that
    // had finished by then, not at the end.
    unsigned compiledAtMap = compiled->load();
    auto mapTime = std::chrono::steady_clock::now() - start;
    // Destroying the instance waits for the compiles that were asked for. The next lines rely on
    // it: both the time and the final count are taken as soon as it returns.
    static_cast<WebGPU::Instance&>(*objects.instance).destroy();
    auto compileTime = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(compiled->load(), compileCount);
    // The map ran beside the compiles, not after them.
    EXPECT_LT(compiledAtMap, compileCount);
    // The map must have taken less than a quarter of the whole time: with 100 ms of compiles it
    // has to be done within 25 ms. The map time starts before the compile requests, so it includes
    // the time to hand them over.
    EXPECT_LT(mapTime * 4, compileTime) << std::chrono::duration<double, std::milli>(mapTime).count() << " ms of " << std::chrono::duration<double, std::milli>(compileTime).count();
    wgpuBufferRelease(buffer);
}

// A callback may itself use the blocking parts of the interface. If the map callback ran on the
// thread that has to finish the queue's work or deliver its completions, it would wait for itself.
TEST(WebGPUQueue, ASpontaneousMapCallbackMayWaitForItsQueuesWork)
{
    // The callback waits for the queue's work done, through a wait or through a spontaneous callback of its
    // own; all earlier work has finished, so either returns at once.
    for (WGPUCallbackMode workDoneMode : { WGPUCallbackMode_WaitAnyOnly, WGPUCallbackMode_AllowSpontaneous }) {
        NativeObjects objects;
        WGPUQueue queue = wgpuDeviceGetQueue(objects.device);
        WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(objects.device, nullptr);
        WGPUCommandBuffer commandBuffer = wgpuCommandEncoderFinish(encoder, nullptr);
        // Gives the queue real work before the map, so the work-done request in the callback has
        // something earlier to refer to.
        wgpuQueueSubmit(queue, 1, &commandBuffer);
        // Lives in the test's frame and is reached from the callback's thread. The test stays in
        // this round until the callback has signalled that it returned.
        struct State {
            WGPUInstance instance;
            WGPUQueue queue;
            WGPUCallbackMode workDoneMode;
            bool workDone { false };
            Orrin::BinarySemaphore returned;
        } state { objects.instance, queue, workDoneMode, false, { } };
        WGPUBuffer buffer = createBuffer(objects.device, WGPUBufferUsage_MapRead, 16);
        WGPUBufferMapCallbackInfo info { nullptr, WGPUCallbackMode_AllowSpontaneous, [](WGPUMapAsyncStatus, WGPUStringView, void* slot, void*) {
            auto& state = *static_cast<State*>(slot);
            Orrin::BinarySemaphore done;
            // Only a Success signals. A failed or cancelled completion leaves the semaphore alone,
            // so the test sees it as work that was not done.
            WGPUQueueWorkDoneCallbackInfo workDone { nullptr, state.workDoneMode, [](WGPUQueueWorkDoneStatus status, WGPUStringView, void* done, void*) {
                if (status == WGPUQueueWorkDoneStatus_Success)
                    static_cast<Orrin::BinarySemaphore*>(done)->signal();
            }, &done, nullptr };
            WGPUFuture future = wgpuQueueOnSubmittedWorkDone(state.queue, workDone);
            // In this mode the inner callback runs only inside a wait, so the wait has to come
            // first. For a spontaneous one nobody needs to wait on the future and the semaphore is
            // enough.
            if (state.workDoneMode == WGPUCallbackMode_WaitAnyOnly)
                waitFor(state.instance, future, 5'000'000'000);
            // After the wait above the callback has already run, so looking without any delay is
            // right: zero seconds. A spontaneous callback comes from elsewhere in its own time and
            // gets up to 5 seconds.
            state.workDone = done.waitFor(state.workDoneMode == WGPUCallbackMode_WaitAnyOnly ? 0_s : 5_s);
            // The last access to the state: once it is signalled, the test may go on and the state
            // may be gone. So the result has to be stored before it.
            state.returned.signal();
        }, &state, nullptr };
        wgpuBufferMapAsync(buffer, WGPUMapMode_Read, 0, 16, info);
        // The limit is longer than the callback's own 5 seconds. A callback that gives up can
        // still report its failure through the flag instead of letting this wait run out first.
        EXPECT_TRUE(state.returned.waitFor(20_s));
        EXPECT_TRUE(state.workDone) << workDoneMode;
        wgpuBufferRelease(buffer);
        wgpuCommandBufferRelease(commandBuffer);
        wgpuCommandEncoderRelease(encoder);
        wgpuQueueRelease(queue);
    }
}

// Two kinds of completion come from the same queue by different ways, a map's and a work-done's. A
// caller that counts on the work-done callback to mean that the earlier maps have been answered
// needs them in one common order.
TEST(WebGPUQueue, CompletionsOfQueueWorkAreHandedOverInOrder)
{
    // Handed over from another thread than the queue's, the completions still reach the hook in the order of
    // the work: each map's before the work-done completion asked for after it.
    struct Order {
        std::mutex mutex;
        std::vector<unsigned> tags;
    };
    auto order = std::make_shared<Order>();
    WebGPU::InstanceDescriptor instanceDescriptor;
    // The hook runs each piece of work on the thread that hands it over, so the order in which the
    // tags are stored is the order of the handing over. A hook that passed the work on to other
    // threads would hide it.
    instanceDescriptor.scheduleWork = [](Orrin::Function<void()>&& work) {
        work();
    };
    auto instance = WebGPU::createInstance(std::move(instanceDescriptor));
    Orrin::RefPtr<WebGPU::Device> device;
    instance->requestAdapter({ }, [&](Orrin::RefPtr<WebGPU::Adapter>&& adapter) {
        adapter->requestDevice({ }, [&](WebGPU::Expected<Orrin::Ref<WebGPU::Device>, Orrin::String>&& result) {
            if (result)
                device = result.value().ptr();
        });
    });
    // No wait is needed before this check: with this hook both the adapter's and the device's
    // answer have run inside the request calls.
    ASSERT_TRUE(device);
    auto queue = device->queue();
    // Copied into each callback, and each copy shares the list. The lock is needed because the
    // hook's work may run on other threads than this one.
    auto record = [order](unsigned tag) {
        std::lock_guard lock { order->mutex };
        order->tags.push_back(tag);
    };
    constexpr unsigned rounds = 200;
    Orrin::Vector<Orrin::Ref<WebGPU::Buffer>> buffers;
    for (unsigned i = 0; i < rounds; ++i) {
        WebGPU::BufferDescriptor descriptor;
        descriptor.usage = WebGPU::BufferUsage::MapRead;
        descriptor.size = 16;
        auto buffer = device->createBuffer(descriptor);
        // Round i gives its map the tag 2i and its work-done request 2i + 1: round 3 stores 6 and
        // 7. In the right order the list simply counts upwards from 0.
        buffer->mapAsync(WebGPU::MapMode::Read, 0, 16, [record, i](WebGPU::MapStatus) {
            record(2 * i);
        });
        queue->onSubmittedWorkDone([record, i](bool) {
            record(2 * i + 1);
        });
        // Keeps the buffer after the end of its round, so that dropping it cannot interfere with a
        // map that is still pending.
        buffers.append(std::move(buffer));
    }
    // Waits for the completions still under way. Only then is the list complete and can be checked
    // without a semaphore.
    instance->destroy();
    std::lock_guard lock { order->mutex };
    // With 200 rounds there must be 400 tags. This check stops the test, as the loop below would
    // otherwise read past the end of a shorter list.
    ASSERT_EQ(order->tags.size(), 2 * rounds);
    for (unsigned i = 0; i < 2 * rounds; ++i)
        ASSERT_EQ(order->tags[i], i);
}

// A counter that other threads raise and one thread waits on. It must outlive the last callback
// that points to it.
struct CallbackCount {
    void add()
    {
        std::lock_guard lock { mutex };
        ++count;
        // Notified with the lock still held. The waiter needs that lock to return, so it cannot
        // see the final count and let this object go while the call is still using the condition.
        condition.notify_all();
    }

    std::mutex mutex;
    std::condition_variable condition;
    unsigned count { 0 };
};

// Gives each of many devices its own queue and its own calling thread at the same time. A design
// with one thread for each queue would still complete the work, but would show in the peak number
// of threads.
TEST(WebGPUQueue, ManyQueuesBusyAtOnceShareABoundedSetOfThreads)
{
    // Every device has a queue of its own; all of them get work at once, from a thread each, and each piece
    // of work ends in a spontaneous callback. Everything completes, and the queues never take more threads
    // than the set's bound.
    constexpr unsigned deviceCount = 48;
    constexpr unsigned rounds = 25;
    // The statistics belong to the process and not to an instance, so earlier tests may already
    // have raised the peaks. The values from before are needed to judge those from after.
    auto before = WebGPU::ownThreadStatistics();
    WGPUInstance instance = createTimedInstance();
    WGPUAdapter adapter = requestAdapter(instance);
    std::vector<WGPUDevice> devices;
    for (unsigned i = 0; i < deviceCount; ++i)
        devices.push_back(requestDevice(instance, adapter));
    CallbackCount state;
    std::vector<std::thread> threads;
    // Sized in advance, so that the threads can store their handles without a lock: thread d
    // writes only the slots from d * 25 on, such as 53 for d = 2 and r = 3, and the vector does
    // not grow meanwhile.
    std::vector<WGPUBuffer> buffers(deviceCount * rounds);
    for (unsigned d = 0; d < deviceCount; ++d) {
        // The index is captured by value, since the loop changes it while the thread starts. The
        // rest is captured by reference and stays valid until the threads are joined below.
        threads.emplace_back([&, d] {
            WGPUQueue queue = wgpuDeviceGetQueue(devices[d]);
            for (unsigned r = 0; r < rounds; ++r) {
                WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(devices[d], nullptr);
                WGPUCommandBuffer commandBuffer = wgpuCommandEncoderFinish(encoder, nullptr);
                wgpuQueueSubmit(queue, 1, &commandBuffer);
                // Both handles can go right after the submit: the queue does not need the caller's
                // references to run the work.
                wgpuCommandBufferRelease(commandBuffer);
                wgpuCommandEncoderRelease(encoder);
                auto& buffer = buffers[d * rounds + r];
                buffer = createBuffer(devices[d], WGPUBufferUsage_MapRead, 16);
                wgpuBufferMapAsync(buffer, WGPUMapMode_Read, 0, 16, { nullptr, WGPUCallbackMode_AllowSpontaneous, [](WGPUMapAsyncStatus status, WGPUStringView, void* slot, void*) {
                    EXPECT_EQ(status, WGPUMapAsyncStatus_Success);
                    static_cast<CallbackCount*>(slot)->add();
                }, &state, nullptr });
                wgpuQueueOnSubmittedWorkDone(queue, { nullptr, WGPUCallbackMode_AllowSpontaneous, [](WGPUQueueWorkDoneStatus status, WGPUStringView, void* slot, void*) {
                    EXPECT_EQ(status, WGPUQueueWorkDoneStatus_Success);
                    static_cast<CallbackCount*>(slot)->add();
                }, &state, nullptr });
            }
            wgpuQueueRelease(queue);
        });
    }
    // Joining shows only that the requests have been made. Their callbacks may still be on the
    // way, and the wait below is for those.
    for (auto& thread : threads)
        thread.join();
    {
        // Each round gives two callbacks, one for the map and one for the work done, which makes 2
        // * 48 * 25 = 2400. The condition tests the count itself, so a callback that came before
        // this wait is not missed.
        std::unique_lock lock { state.mutex };
        EXPECT_TRUE(state.condition.wait_for(lock, std::chrono::seconds(60), [&] { return state.count == 2 * deviceCount * rounds; })) << state.count;
    }
    auto after = WebGPU::ownThreadStatistics();
    // The queues' bound is strict, so the peak is compared with it directly, without looking at
    // the earlier peak as the check on callbacks does.
    EXPECT_LE(after.peakQueueThreads, after.queueThreadLimit);
    // Short callbacks never stall the callbacks' set, so it stays within its bound too, unless an earlier
    // test in this process made it grow.
    EXPECT_LE(after.peakCallbackThreads, std::max(before.peakCallbackThreads, after.callbackThreadLimit));
    for (auto buffer : buffers)
        wgpuBufferRelease(buffer);
    for (auto device : devices)
        wgpuDeviceRelease(device);
    wgpuAdapterRelease(adapter);
    wgpuInstanceRelease(instance);
}

// The opposite of the bounded case: callbacks that block on each other need a thread each. A fixed
// bound would leave the last 16 waiting to start and the others waiting for them.
TEST(WebGPUQueue, SpontaneousCallbacksThatWaitForEachOtherAllRun)
{
    // More callbacks than the callbacks' set has threads, each waiting until all of them have started: the
    // set must grow past its bound for the last ones to start.
    auto limit = WebGPU::ownThreadStatistics().callbackThreadLimit;
    // Computed from the current bound instead of a fixed number, so the test still goes beyond it
    // if the bound changes.
    const unsigned callbackCount = static_cast<unsigned>(limit) + 16;
    NativeObjects objects;
    struct State {
        std::mutex mutex;
        std::condition_variable condition;
        unsigned started { 0 };
        unsigned target { 0 };
        unsigned sawAll { 0 };
        unsigned returned { 0 };
    } state;
    // Set before the first request, because a callback can start as soon as its map is asked for
    // and reads this number.
    state.target = callbackCount;
    std::vector<WGPUBuffer> buffers;
    for (unsigned i = 0; i < callbackCount; ++i) {
        buffers.push_back(createBuffer(objects.device, WGPUBufferUsage_MapRead, 16));
        wgpuBufferMapAsync(buffers.back(), WGPUMapMode_Read, 0, 16, { nullptr, WGPUCallbackMode_AllowSpontaneous, [](WGPUMapAsyncStatus, WGPUStringView, void* slot, void*) {
            auto& state = *static_cast<State*>(slot);
            std::unique_lock lock { state.mutex };
            ++state.started;
            state.condition.notify_all();
            // The wait gives up the mutex while it sleeps, which is what lets the other callbacks
            // get in and count themselves. It adds 1 if all were seen to start and 0 if 30 seconds
            // passed first.
            state.sawAll += state.condition.wait_for(lock, std::chrono::seconds(30), [&] { return state.started == state.target; });
            ++state.returned;
            // The test waits on the same condition for the number of returns. The lock is still
            // held here, so the test cannot leave and take the state with it before this call is
            // done.
            state.condition.notify_all();
        }, &state, nullptr });
    }
    {
        std::unique_lock lock { state.mutex };
        // 60 seconds leave room for the callbacks' own limit of 30. A set that does not grow is
        // then reported with real numbers and not just as a wait that ran out.
        EXPECT_TRUE(state.condition.wait_for(lock, std::chrono::seconds(60), [&] { return state.returned == callbackCount; })) << state.returned;
        EXPECT_EQ(state.sawAll, callbackCount);
    }
    for (auto buffer : buffers)
        wgpuBufferRelease(buffer);
}

// An error goes to the innermost open scope whose filter fits it and, if there is none, to the
// device's own error callback. Each step below checks one of these ways, and then what is left of
// them when the device is lost.
TEST(WebGPUErrorScopes, TheInnermostMatchingScopeTakesTheFirstError)
{
    ErrorLog log;
    auto descriptor = log.descriptor();
    NativeObjects objects(&descriptor);
    struct Pop {
        WGPUPopErrorScopeStatus status;
        WGPUErrorType type;
        std::string message;
    };
    auto pop = [&] {
        Pop result { static_cast<WGPUPopErrorScopeStatus>(0), static_cast<WGPUErrorType>(0), { } };
        // The text is copied inside the callback, as the view need not be valid after it. A null
        // view becomes an empty string: building one from a null pointer would be undefined, even
        // with a length of 0.
        WGPUPopErrorScopeCallbackInfo info { nullptr, WGPUCallbackMode_WaitAnyOnly, [](WGPUPopErrorScopeStatus status, WGPUErrorType type, WGPUStringView message, void* slot, void*) {
            *static_cast<Pop*>(slot) = { status, type, std::string(message.data ? message.data : "", message.data ? message.length : 0) };
        }, &result, nullptr };
        EXPECT_TRUE(waitFor(objects.instance, wgpuDevicePopErrorScope(objects.device, info)));
        return result;
    };
    auto invalidBuffer = [&] {
        // Raises one validation error and nothing else. The invalid buffer is not needed after
        // that and is released at once.
        wgpuBufferRelease(createBuffer(objects.device, WGPUBufferUsage_MapRead | WGPUBufferUsage_MapWrite, 4));
    };

    wgpuDevicePushErrorScope(objects.device, WGPUErrorFilter_Validation);
    // The inner scope listens for another kind of error. The validation errors that follow must
    // pass it and reach the outer one, and the inner scope must still pop as a success without an
    // error.
    wgpuDevicePushErrorScope(objects.device, WGPUErrorFilter_OutOfMemory);
    invalidBuffer();
    // A second error for the same scope, with other causes than the first. A scope keeps its first
    // one, and the check for "MapRead" in the text below tells the two apart, as this buffer has
    // no usage at all.
    wgpuBufferRelease(createBuffer(objects.device, WGPUBufferUsage_None, 4));
    auto inner = pop();
    EXPECT_EQ(inner.status, WGPUPopErrorScopeStatus_Success);
    EXPECT_EQ(inner.type, WGPUErrorType_NoError);
    auto outer = pop();
    EXPECT_EQ(outer.type, WGPUErrorType_Validation);
    EXPECT_NE(outer.message.find("MapRead"), std::string::npos) << outer.message;
    // Both errors ended in the scope, the reported one and the dropped one. Neither may reach the
    // device's callback as well.
    EXPECT_TRUE(log.errors.empty());

    // Both scopes have been popped, so the stack is empty, and on a live device that is an error
    // of the caller. It is told through the status and adds nothing to the log.
    EXPECT_EQ(pop().status, WGPUPopErrorScopeStatus_Error);
    // With no scope open, the same mistake now goes to the device's callback.
    invalidBuffer();
    EXPECT_EQ(log.errors.size(), 1u);

    // Once the device is lost errors vanish, and popping reports nothing wrong.
    wgpuDeviceDestroy(objects.device);
    // The stack is as empty as it was for the pop that failed above; the loss of the device alone
    // turns the answer into a success.
    auto afterLoss = pop();
    EXPECT_EQ(afterLoss.status, WGPUPopErrorScopeStatus_Success);
    EXPECT_EQ(afterLoss.type, WGPUErrorType_NoError);
}

// A pop on a lost device reports no error, whatever its scope caught before the loss.
TEST(WebGPUErrorScopes, APopOnALostDeviceReportsNoError)
{
    // Filled by the callback, which in the spontaneous mode may run on another thread: hence the
    // atomics. One object stands for one pop, so the two pops of a round cannot be mixed up.
    struct Popped {
        std::atomic<int> calls { 0 };
        std::atomic<uint32_t> status { 0 };
        std::atomic<uint32_t> type { 0 };
    };
    for (auto mode : callbackModes) {
        auto before = std::make_shared<Popped>();
        auto after = std::make_shared<Popped>();
        // The records are shared with the body and not referred to, because a body that hangs may
        // go on after the time limit has passed.
        bool finished = finishesWithin(std::chrono::seconds(20), [before, after, mode] {
            NativeObjects objects;
            auto pop = [&](Popped& popped) {
                WGPUFuture future = wgpuDevicePopErrorScope(objects.device, { nullptr, mode, [](WGPUPopErrorScopeStatus status, WGPUErrorType type, WGPUStringView, void* slot, void*) {
                    auto& popped = *static_cast<Popped*>(slot);
                    popped.status = status;
                    popped.type = type;
                    // Raised after the status and the type have been stored, as the predicate
                    // below takes a nonzero count to mean that both are there.
                    ++popped.calls;
                }, &popped, nullptr });
                EXPECT_TRUE(runCallbackOf(objects.instance, future, mode, [&] { return popped.calls != 0; }));
            };
            auto invalidBuffer = [&] {
                wgpuBufferRelease(createBuffer(objects.device, WGPUBufferUsage_MapRead | WGPUBufferUsage_MapWrite, 4));
            };
            wgpuDevicePushErrorScope(objects.device, WGPUErrorFilter_Validation);
            invalidBuffer();
            // The control: the same mistake in the same kind of scope is reported while the device
            // lives. Without it, a scope that caught nothing would pass the check after the loss
            // as well.
            pop(*before);
            wgpuDevicePushErrorScope(objects.device, WGPUErrorFilter_Validation);
            invalidBuffer();
            // The scope still holds its error at this point. The loss must make the pop forget it,
            // not just keep later errors out.
            wgpuDeviceDestroy(objects.device);
            pop(*after);
        });
        ASSERT_TRUE(finished) << "mode " << mode << " hung";
        EXPECT_EQ(before->calls, 1) << mode;
        EXPECT_EQ(before->type, static_cast<uint32_t>(WGPUErrorType_Validation)) << mode;
        EXPECT_EQ(after->calls, 1) << mode;
        EXPECT_EQ(after->status, static_cast<uint32_t>(WGPUPopErrorScopeStatus_Success)) << mode;
        EXPECT_EQ(after->type, static_cast<uint32_t>(WGPUErrorType_NoError)) << mode;
    }
}

// Scopes are kept for each thread, so that one thread's open scope does not swallow or report what
// another thread does on the same device at the same time.
TEST(WebGPUErrorScopes, EachThreadHasItsOwnStack)
{
    ErrorLog log;
    auto descriptor = log.descriptor();
    NativeObjects objects(&descriptor);
    auto pop = [&] {
        std::pair<WGPUPopErrorScopeStatus, WGPUErrorType> result { static_cast<WGPUPopErrorScopeStatus>(0), static_cast<WGPUErrorType>(0) };
        WGPUPopErrorScopeCallbackInfo info { nullptr, WGPUCallbackMode_WaitAnyOnly, [](WGPUPopErrorScopeStatus status, WGPUErrorType type, WGPUStringView, void* slot, void*) {
            *static_cast<std::pair<WGPUPopErrorScopeStatus, WGPUErrorType>*>(slot) = { status, type };
        }, &result, nullptr };
        EXPECT_TRUE(waitFor(objects.instance, wgpuDevicePopErrorScope(objects.device, info)));
        return result;
    };
    auto invalidBuffer = [&] {
        wgpuBufferRelease(createBuffer(objects.device, WGPUBufferUsage_None, 4));
    };

    // Left open while the other thread runs. If the stack were shared, this scope would catch that
    // thread's first error, and its pop would find a scope where it should find none.
    wgpuDevicePushErrorScope(objects.device, WGPUErrorFilter_Validation);
    std::pair<WGPUPopErrorScopeStatus, WGPUErrorType> otherEmptyPop;
    std::pair<WGPUPopErrorScopeStatus, WGPUErrorType> otherPop;
    std::thread other([&] {
        // This thread's error reaches no scope of the test thread's stack.
        invalidBuffer();
        // Meant to fail: this thread has pushed nothing so far. The pop must neither succeed nor
        // take away the scope that the test thread has open.
        otherEmptyPop = pop();
        wgpuDevicePushErrorScope(objects.device, WGPUErrorFilter_Validation);
        invalidBuffer();
        otherPop = pop();
    });
    // The results and the log are plain data written by the other thread, so they are read only
    // after the join.
    other.join();
    // Of the two errors of the other thread only the first came here; it had no scope around it.
    // The second was caught by the scope that thread had pushed in between.
    EXPECT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(otherEmptyPop.first, WGPUPopErrorScopeStatus_Error);
    EXPECT_EQ(otherPop.first, WGPUPopErrorScopeStatus_Success);
    EXPECT_EQ(otherPop.second, WGPUErrorType_Validation);
    // This thread's scope is still there and empty: nothing the other thread did has touched it.
    auto own = pop();
    EXPECT_EQ(own.first, WGPUPopErrorScopeStatus_Success);
    EXPECT_EQ(own.second, WGPUErrorType_NoError);
}

// An adapter or a device that kept its instance alive would leave an instance its user has dropped
// running behind the scenes. So both may find their instance as long as it exists, and must cope
// with its being gone.
TEST(WebGPUObjects, AdaptersAndDevicesHoldTheInstanceWeakly)
{
    auto instance = WebGPU::createInstance({ });
    ASSERT_TRUE(instance);
    Orrin::BinarySemaphore done;
    Orrin::RefPtr<WebGPU::Adapter> adapter;
    std::thread::id completionThread;
    // The captured locals are written on another thread. The signal comes last, and this thread
    // reads them only after its wait, which orders the two.
    instance->requestAdapter({ }, [&](Orrin::RefPtr<WebGPU::Adapter>&& result) {
        adapter = std::move(result);
        completionThread = std::this_thread::get_id();
        done.signal();
    });
    ASSERT_TRUE(done.waitFor(10_s));
    ASSERT_TRUE(adapter);
    // Without a schedule-work hook, completions run on the implementation's own threads.
    EXPECT_NE(completionThread, std::this_thread::get_id());

    Orrin::RefPtr<WebGPU::Device> device;
    adapter->requestDevice({ }, [&](WebGPU::Expected<Orrin::Ref<WebGPU::Device>, Orrin::String>&& result) {
        if (result)
            device = result.value().ptr();
        // The same semaphore serves a second time: the first wait has used up its signal, so this
        // one stands for the device alone.
        done.signal();
    });
    ASSERT_TRUE(done.waitFor(10_s));
    ASSERT_TRUE(device);

    // Nobody but this function may own the instance, although an adapter and a device exist. A
    // count of 2 would mean that one of them holds a strong reference.
    uint32_t instanceRefCount = instance->refCount();
    EXPECT_EQ(instanceRefCount, 1u);
    EXPECT_EQ(adapter->instance().get(), instance.get());
    instance->destroy();
    // Drops the last reference. The destroy before it ends the instance's work, and only now does
    // the object itself go, which the two null results below show.
    instance = nullptr;
    EXPECT_FALSE(adapter->instance());
    EXPECT_FALSE(device->instance());

    WebGPU::DeviceDescriptor descriptor;
    descriptor.requiredFeatures.append("shader-f16"_s);
    bool failed = false;
    // The instance is gone, so there is no hook and no worker left to deliver the answer. It has
    // to come inside this call: the flag is read right after it, without any wait.
    adapter->requestDevice(descriptor, [&](WebGPU::Expected<Orrin::Ref<WebGPU::Device>, Orrin::String>&& result) {
        failed = !result && !result.error().isEmpty();
    });
    EXPECT_TRUE(failed);
}

// Destroying an instance normally waits for its completions. Here the caller is one of them, and
// the wait must leave it out or it would not end.
TEST(WebGPUObjects, ACompletionMayDestroyItsInstance)
{
    auto instance = WebGPU::createInstance({ });
    Orrin::BinarySemaphore done;
    instance->requestAdapter({ }, [&](Orrin::RefPtr<WebGPU::Adapter>&&) {
        // Runs on a worker with no hook: destroy must not wait for this very completion.
        instance->destroy();
        done.signal();
    });
    EXPECT_TRUE(done.waitFor(10_s));
    // The instance has already been destroyed by its own completion. Doing it again from outside
    // must be harmless.
    instance->destroy();
}

// Several completions are inside destroy together, each waiting for the others to finish. The
// waits form a circle, which has to be broken for any of them to return.
TEST(WebGPUObjects, CompletionsThatEachDestroyTheirInstanceAllReturn)
{
    auto instance = WebGPU::createInstance({ });
    Orrin::BinarySemaphore ready;
    Orrin::RefPtr<WebGPU::Device> device;
    instance->requestAdapter({ }, [&](Orrin::RefPtr<WebGPU::Adapter>&& adapter) {
        adapter->requestDevice({ }, [&](WebGPU::Expected<Orrin::Ref<WebGPU::Device>, Orrin::String>&& result) {
            if (result)
                device = result.value().ptr();
            ready.signal();
        });
    });
    ASSERT_TRUE(ready.waitFor(10_s));
    ASSERT_TRUE(device);
    WebGPU::ShaderModuleDescriptor moduleDescriptor;
    moduleDescriptor.code = "@compute @workgroup_size(1) fn main() { }"_s;
    WebGPU::ComputePipelineDescriptor descriptor;
    // The pipelines share one small module, as only their completions matter here and not the time
    // they take.
    descriptor.compute.module = device->createShaderModule(moduleDescriptor);

    // Two completions, and then more than the pool has workers: each waits for the others' work, which is
    // itself waiting in destroy or still queued behind the waiting workers.
    for (unsigned count : { 2u, 9u }) {
        // A mutex and the number of completions that have returned. It is made anew for each round
        // and owned by the completions, so one that is late in the first round cannot count in the
        // second.
        auto state = std::make_shared<std::pair<std::mutex, unsigned>>();
        auto returned = std::make_shared<Orrin::BinarySemaphore>();
        for (unsigned i = 0; i < count; ++i) {
            device->createComputePipelineAsync(descriptor, [instance, state, returned, count](WebGPU::Expected<Orrin::Ref<WebGPU::ComputePipeline>, WebGPU::PipelineError>&&) {
                // The first round already destroys the instance, so the second makes its nine
                // requests on a destroyed one. Their completions must come nevertheless, or the
                // count would not be reached.
                instance->destroy();
                // Locked only after destroy has returned. Holding the mutex during it would keep
                // the others from counting themselves, while this one may be waiting for them.
                std::lock_guard lock { state->first };
                if (++state->second == count)
                    returned->signal();
            });
        }
        EXPECT_TRUE(returned->waitFor(10_s)) << count;
    }
    instance->destroy();
}

// With this hook a completion can run in the middle of the code that hands it over. Destroy is
// then called from a thread it would otherwise wait for, and must recognise each of these threads.
TEST(WebGPUObjects, ACompletionRunAtOnceByTheHookMayDestroyItsInstance)
{
    // A hook that runs each completion at once, on the thread that hands it over: a compile's worker, the
    // queue's worker or the caller.
    WebGPU::InstanceDescriptor instanceDescriptor;
    instanceDescriptor.scheduleWork = [](Orrin::Function<void()>&& work) {
        work();
    };
    auto instance = WebGPU::createInstance(std::move(instanceDescriptor));
    Orrin::RefPtr<WebGPU::Device> device;
    instance->requestAdapter({ }, [&](Orrin::RefPtr<WebGPU::Adapter>&& adapter) {
        adapter->requestDevice({ }, [&](WebGPU::Expected<Orrin::Ref<WebGPU::Device>, Orrin::String>&& result) {
            if (result)
                device = result.value().ptr();
        });
    });
    // Both answers have been given inside the request, since the hook ran them there; hence no
    // semaphore before this check.
    ASSERT_TRUE(device);
    WebGPU::ShaderModuleDescriptor moduleDescriptor;
    moduleDescriptor.code = "@compute @workgroup_size(1) fn main() { }"_s;
    WebGPU::ComputePipelineDescriptor descriptor;
    descriptor.compute.module = device->createShaderModule(moduleDescriptor);
    auto compiled = std::make_shared<Orrin::BinarySemaphore>();
    device->createComputePipelineAsync(descriptor, [instance, compiled](WebGPU::Expected<Orrin::Ref<WebGPU::ComputePipeline>, WebGPU::PipelineError>&&) {
        // The completion runs on the thread that did the compile, so destroy is called while that
        // very compile is not yet over. Signalling afterwards shows that destroy returned.
        instance->destroy();
        compiled->signal();
    });
    EXPECT_TRUE(compiled->waitFor(10_s));

    WebGPU::BufferDescriptor bufferDescriptor;
    bufferDescriptor.usage = WebGPU::BufferUsage::MapRead;
    bufferDescriptor.size = 16;
    auto buffer = device->createBuffer(bufferDescriptor);
    auto mapped = std::make_shared<Orrin::BinarySemaphore>();
    // The instance has been destroyed by the compile's completion above, yet a map asked for now
    // must still call back. The destroy in this callback is a repeated one.
    buffer->mapAsync(WebGPU::MapMode::Read, 0, 16, [instance, mapped](WebGPU::MapStatus) {
        instance->destroy();
        mapped->signal();
    });
    EXPECT_TRUE(mapped->waitFor(10_s));
    instance->destroy();
}

// The refusal has to say what was refused: the error must hold the name of the feature or of the
// limit, so that a caller can tell which of its demands was too much.
TEST(WebGPUObjects, DeviceRequestsRefuseOptionalFeatures)
{
    auto instance = WebGPU::createInstance({ });
    Orrin::BinarySemaphore done;
    Orrin::RefPtr<WebGPU::Adapter> adapter;
    instance->requestAdapter({ }, [&](Orrin::RefPtr<WebGPU::Adapter>&& result) {
        adapter = std::move(result);
        done.signal();
    });
    ASSERT_TRUE(done.waitFor(10_s));
    WebGPU::DeviceDescriptor descriptor;
    descriptor.requiredFeatures.append("shader-f16"_s);
    Orrin::String error;
    // The signal is given on both paths. Without it a device that is wrongly granted would cost 10
    // seconds, and the check on the text would not be reached.
    adapter->requestDevice(descriptor, [&](WebGPU::Expected<Orrin::Ref<WebGPU::Device>, Orrin::String>&& result) {
        if (!result)
            error = result.error();
        done.signal();
    });
    ASSERT_TRUE(done.waitFor(10_s));
    EXPECT_TRUE(error.contains("shader-f16"_s));

    // Every limit counts, not only a few.
    for (auto [require, name] : { std::pair { +[](WebGPU::Limits& limits) { limits.maxComputeWorkgroupSizeZ = 65; }, "maxComputeWorkgroupSizeZ"_s },
             std::pair { +[](WebGPU::Limits& limits) { limits.minUniformBufferOffsetAlignment = 128; }, "minUniformBufferOffsetAlignment"_s } }) {
        // Starts from the default limits and changes one, so the named limit is the only possible
        // reason for a refusal. 65 is one more than the default maximum of 64. For an alignment
        // the smaller number is the stronger demand, so 128 asks for more than the default of 256.
        WebGPU::DeviceDescriptor limitsDescriptor;
        limitsDescriptor.requiredLimits = WebGPU::Limits { };
        require(*limitsDescriptor.requiredLimits);
        // Cleared, so that a name left over from the round before cannot satisfy the check if this
        // request gives no error.
        error = { };
        adapter->requestDevice(limitsDescriptor, [&](WebGPU::Expected<Orrin::Ref<WebGPU::Device>, Orrin::String>&& result) {
            if (!result)
                error = result.error();
            done.signal();
        });
        ASSERT_TRUE(done.waitFor(10_s));
        EXPECT_TRUE(error.contains(name)) << error.utf8().data();
    }
    instance->destroy();
}

// First a valid texture whose getters must repeat its descriptor, and then copies of that
// descriptor with a single member spoiled. As the rest is known to be good, each error has one
// possible cause.
TEST(WebGPUObjects, TexturesKeepTheirDescriptorAndRefuseBadOnes)
{
    ErrorLog log;
    auto deviceDescriptor = log.descriptor();
    NativeObjects objects(&deviceDescriptor);
    WGPUTextureDescriptor descriptor { nullptr, { "texture", WGPU_STRLEN }, WGPUTextureUsage_CopyDst, WGPUTextureDimension_2D, { 4, 2, 1 }, WGPUTextureFormat_BGRA8Unorm, 1, 1, 0, nullptr };
    WGPUTexture texture = wgpuDeviceCreateTexture(objects.device, &descriptor);
    ASSERT_TRUE(texture);
    EXPECT_EQ(wgpuTextureGetWidth(texture), 4u);
    EXPECT_EQ(wgpuTextureGetHeight(texture), 2u);
    EXPECT_EQ(wgpuTextureGetDepthOrArrayLayers(texture), 1u);
    EXPECT_EQ(wgpuTextureGetDimension(texture), WGPUTextureDimension_2D);
    EXPECT_EQ(wgpuTextureGetFormat(texture), WGPUTextureFormat_BGRA8Unorm);
    EXPECT_EQ(wgpuTextureGetUsage(texture), WGPUTextureUsage_CopyDst);
    wgpuTextureRelease(texture);
    EXPECT_TRUE(log.errors.empty());

    auto zeroWidth = descriptor;
    zeroWidth.size.width = 0;
    auto noUsage = descriptor;
    noUsage.usage = WGPUTextureUsage_None;
    auto tooWide = descriptor;
    // 1 << 20 is 1048576, far beyond the default limit of 8192 for a 2D texture.
    tooWide.size.width = 1 << 20;
    auto unknownUsage = descriptor;
    // Added to the valid usage and not put in its place: a known bit must not hide the unknown one
    // beside it.
    unknownUsage.usage |= WGPUFlags(1) << 33;
    auto unknownFormat = descriptor;
    unknownFormat.format = WGPUTextureFormat_Undefined;
    for (auto& bad : { zeroWidth, noUsage, tooWide, unknownUsage, unknownFormat }) {
        log.errors.clear();
        // An invalid texture, as every failed creation gives, which may be released; viewing it is an error.
        WGPUTexture invalid = wgpuDeviceCreateTexture(objects.device, &bad);
        ASSERT_TRUE(invalid);
        EXPECT_EQ(log.errors.size(), 1u);
        // The view of an invalid texture is a handle as well, an invalid one that has to be
        // released. Making it is a mistake of its own, which brings the log from one error to two.
        wgpuTextureViewRelease(wgpuTextureCreateView(invalid, nullptr));
        EXPECT_EQ(log.errors.size(), 2u);
        wgpuTextureRelease(invalid);
    }
}

// The rows come in pairs around each limit: the largest value that passes and the first that
// fails. The word looked for in the error shows that the right rule refused it and not some other
// one.
TEST(WebGPUObjects, TextureSizesMipLevelsAndSamplesStayWithinTheLimits)
{
    constexpr WGPUTextureUsage attachment = WGPUTextureUsage_RenderAttachment;
    constexpr WGPUTextureUsage copy = WGPUTextureUsage_CopyDst;
    // The number of levels is found by halving the largest extent down to 1. 16 by 9 gives 16, 8,
    // 4, 2, 1, so 5 levels pass and 6 do not; 8192 is 2 to the power of 13 and allows 14. A 3D
    // depth of 63 gives 63, 31, 15, 7, 3, 1, so 6. For the 2D texture of 4 by 4 with 64 layers
    // only the 4 counts, which allows 3.
    struct Row {
        WGPUTextureDimension dimension;
        WGPUExtent3D size;
        uint32_t mipLevelCount;
        // More than one sample is accepted only for a 2D texture with one level and one layer,
        // with RenderAttachment and without StorageBinding usage, in a format that can be
        // multisampled. The rows with 4 samples break one of these conditions at a time.
        uint32_t sampleCount;
        WGPUTextureUsage usage;
        WGPUTextureFormat format;
        // Null: the texture is valid; else a word of the one error it raises.
        const char* error;
    };
    // The device has the default limits: 8192 for 1D and 2D, 2048 for 3D, 256 array layers.
    const Row rows[] = {
        { WGPUTextureDimension_1D, { 8192, 1, 1 }, 1, 1, copy, WGPUTextureFormat_RGBA8Unorm, nullptr },
        { WGPUTextureDimension_1D, { 8193, 1, 1 }, 1, 1, copy, WGPUTextureFormat_RGBA8Unorm, "maxTextureDimension1D" },
        { WGPUTextureDimension_1D, { 16, 2, 1 }, 1, 1, copy, WGPUTextureFormat_RGBA8Unorm, "1D" },
        { WGPUTextureDimension_1D, { 16, 1, 2 }, 1, 1, copy, WGPUTextureFormat_RGBA8Unorm, "1D" },
        { WGPUTextureDimension_1D, { 16, 1, 1 }, 2, 1, copy, WGPUTextureFormat_RGBA8Unorm, "mip level" },
        { WGPUTextureDimension_1D, { 16, 1, 1 }, 1, 4, attachment, WGPUTextureFormat_RGBA8Unorm, "multisampled" },
        { WGPUTextureDimension_2D, { 8192, 8192, 256 }, 1, 1, copy, WGPUTextureFormat_RGBA8Unorm, nullptr },
        { WGPUTextureDimension_2D, { 8192, 8193, 1 }, 1, 1, copy, WGPUTextureFormat_RGBA8Unorm, "maxTextureDimension2D" },
        { WGPUTextureDimension_2D, { 16, 16, 257 }, 1, 1, copy, WGPUTextureFormat_RGBA8Unorm, "maxTextureArrayLayers" },
        // A 2D extent beyond the 3D limit is fine, and so is a 3D depth beyond the layer limit.
        { WGPUTextureDimension_2D, { 4096, 16, 1 }, 1, 1, copy, WGPUTextureFormat_RGBA8Unorm, nullptr },
        { WGPUTextureDimension_3D, { 2048, 2048, 2048 }, 1, 1, copy, WGPUTextureFormat_RGBA8Unorm, nullptr },
        { WGPUTextureDimension_3D, { 2049, 16, 16 }, 1, 1, copy, WGPUTextureFormat_RGBA8Unorm, "maxTextureDimension3D" },
        { WGPUTextureDimension_3D, { 16, 2049, 16 }, 1, 1, copy, WGPUTextureFormat_RGBA8Unorm, "maxTextureDimension3D" },
        { WGPUTextureDimension_3D, { 16, 16, 2049 }, 1, 1, copy, WGPUTextureFormat_RGBA8Unorm, "maxTextureDimension3D" },
        // Levels halve the largest extent down to 1; array layers do not count, a 3D depth does.
        { WGPUTextureDimension_2D, { 16, 9, 1 }, 5, 1, copy, WGPUTextureFormat_RGBA8Unorm, nullptr },
        { WGPUTextureDimension_2D, { 16, 9, 1 }, 6, 1, copy, WGPUTextureFormat_RGBA8Unorm, "mip level" },
        { WGPUTextureDimension_2D, { 1, 8192, 1 }, 14, 1, copy, WGPUTextureFormat_RGBA8Unorm, nullptr },
        { WGPUTextureDimension_2D, { 1, 8192, 1 }, 15, 1, copy, WGPUTextureFormat_RGBA8Unorm, "mip level" },
        { WGPUTextureDimension_2D, { 4, 4, 64 }, 4, 1, copy, WGPUTextureFormat_RGBA8Unorm, "mip level" },
        { WGPUTextureDimension_3D, { 4, 4, 63 }, 6, 1, copy, WGPUTextureFormat_RGBA8Unorm, nullptr },
        { WGPUTextureDimension_3D, { 4, 4, 63 }, 7, 1, copy, WGPUTextureFormat_RGBA8Unorm, "mip level" },
        { WGPUTextureDimension_2D, { 16, 16, 1 }, 1, 4, attachment, WGPUTextureFormat_RGBA8Unorm, nullptr },
        { WGPUTextureDimension_2D, { 16, 16, 1 }, 1, 4, attachment | WGPUTextureUsage_TextureBinding, WGPUTextureFormat_BGRA8Unorm, nullptr },
        { WGPUTextureDimension_2D, { 16, 16, 1 }, 2, 4, attachment, WGPUTextureFormat_RGBA8Unorm, "mip level" },
        { WGPUTextureDimension_2D, { 16, 16, 2 }, 1, 4, attachment, WGPUTextureFormat_RGBA8Unorm, "array layer" },
        { WGPUTextureDimension_3D, { 16, 16, 1 }, 1, 4, attachment, WGPUTextureFormat_RGBA8Unorm, "2D" },
        { WGPUTextureDimension_2D, { 16, 16, 1 }, 1, 4, copy, WGPUTextureFormat_RGBA8Unorm, "RenderAttachment" },
        { WGPUTextureDimension_2D, { 16, 16, 1 }, 1, 4, attachment | WGPUTextureUsage_StorageBinding, WGPUTextureFormat_RGBA8Unorm, "StorageBinding" },
        { WGPUTextureDimension_2D, { 16, 16, 1 }, 1, 4, attachment, WGPUTextureFormat_R32Uint, "multisampling" },
        { WGPUTextureDimension_2D, { 16, 16, 1 }, 1, 4, attachment, WGPUTextureFormat_RGBA32Float, "multisampling" },
        { WGPUTextureDimension_2D, { 16, 16, 1 }, 1, 4, attachment, WGPUTextureFormat_R32Float, nullptr },
    };
    ErrorLog log;
    auto deviceDescriptor = log.descriptor();
    NativeObjects objects(&deviceDescriptor);
    for (auto& row : rows) {
        log.errors.clear();
        WGPUTextureDescriptor descriptor { nullptr, { "texture", WGPU_STRLEN }, row.usage, row.dimension, row.size, row.format, row.mipLevelCount, row.sampleCount, 0, nullptr };
        WGPUTexture texture = wgpuDeviceCreateTexture(objects.device, &descriptor);
        ASSERT_TRUE(texture);
        // Describes the row in the failure text, as the loop would otherwise not tell which of the
        // many similar rows went wrong.
        std::string where = std::to_string(row.dimension) + " " + std::to_string(row.size.width) + "x" + std::to_string(row.size.height) + "x"
            + std::to_string(row.size.depthOrArrayLayers) + " mips " + std::to_string(row.mipLevelCount) + " samples " + std::to_string(row.sampleCount);
        if (!row.error)
            EXPECT_TRUE(log.errors.empty()) << where << ": " << (log.errors.empty() ? "" : log.errors[0].second);
        else {
            EXPECT_EQ(log.errors.size(), 1u) << where;
            if (!log.errors.empty()) {
                EXPECT_EQ(log.errors[0].first, WGPUErrorType_Validation);
                // Looks for a part of the message only, so its wording may change as long as it
                // still names the broken rule.
                EXPECT_NE(log.errors[0].second.find(row.error), std::string::npos) << where << ": " << log.errors[0].second;
            }
        }
        wgpuTextureRelease(texture);
    }
}

// The texture format capabilities of the WebGPU standard for a device without optional features, one row per
// format of the object interface, in its order.
struct FormatCapabilityRow {
    // Its numeric value must equal the row's index in the table below. The test checks this row by
    // row, so a format added in the middle of the enum without its row is found at once.
    WebGPU::TextureFormat format;
    // The name as the error messages write it, in single quotes.
    const char* name;
    // The format needs texture-formats-tier1: without it no texture may have it.
    bool needsFeature;
    // The next three tell what a texture of the format may be used for on this device. They are
    // all false where the feature is needed, since such a texture cannot exist at all.
    bool renderable;
    // Counts only together with renderable: a multisampled texture needs RenderAttachment usage,
    // so the test asks for both.
    bool multisampled;
    bool storage;
};

// Neighbours in this table can differ: r32float may be multisampled while r32uint and r32sint may
// not, and rgba32float may be rendered to and stored to but not multisampled. A row is therefore
// not to be derived from the one above it.
constexpr FormatCapabilityRow standardFormatCapabilities[] = {
    { WebGPU::TextureFormat::R8Unorm, "r8unorm", false, true, true, false },
    { WebGPU::TextureFormat::R8Snorm, "r8snorm", false, false, false, false },
    { WebGPU::TextureFormat::R8Uint, "r8uint", false, true, true, false },
    { WebGPU::TextureFormat::R8Sint, "r8sint", false, true, true, false },
    { WebGPU::TextureFormat::R16Unorm, "r16unorm", true, false, false, false },
    { WebGPU::TextureFormat::R16Snorm, "r16snorm", true, false, false, false },
    { WebGPU::TextureFormat::R16Uint, "r16uint", false, true, true, false },
    { WebGPU::TextureFormat::R16Sint, "r16sint", false, true, true, false },
    { WebGPU::TextureFormat::R16Float, "r16float", false, true, true, false },
    { WebGPU::TextureFormat::RG8Unorm, "rg8unorm", false, true, true, false },
    { WebGPU::TextureFormat::RG8Snorm, "rg8snorm", false, false, false, false },
    { WebGPU::TextureFormat::RG8Uint, "rg8uint", false, true, true, false },
    { WebGPU::TextureFormat::RG8Sint, "rg8sint", false, true, true, false },
    { WebGPU::TextureFormat::R32Uint, "r32uint", false, true, false, true },
    { WebGPU::TextureFormat::R32Sint, "r32sint", false, true, false, true },
    { WebGPU::TextureFormat::R32Float, "r32float", false, true, true, true },
    { WebGPU::TextureFormat::RG16Unorm, "rg16unorm", true, false, false, false },
    { WebGPU::TextureFormat::RG16Snorm, "rg16snorm", true, false, false, false },
    { WebGPU::TextureFormat::RG16Uint, "rg16uint", false, true, true, false },
    { WebGPU::TextureFormat::RG16Sint, "rg16sint", false, true, true, false },
    { WebGPU::TextureFormat::RG16Float, "rg16float", false, true, true, false },
    { WebGPU::TextureFormat::RGBA8Unorm, "rgba8unorm", false, true, true, true },
    { WebGPU::TextureFormat::RGBA8UnormSRGB, "rgba8unorm-srgb", false, true, true, false },
    { WebGPU::TextureFormat::RGBA8Snorm, "rgba8snorm", false, false, false, true },
    { WebGPU::TextureFormat::RGBA8Uint, "rgba8uint", false, true, true, true },
    { WebGPU::TextureFormat::RGBA8Sint, "rgba8sint", false, true, true, true },
    // StorageBinding only with bgra8unorm-storage, which the device does not have.
    { WebGPU::TextureFormat::BGRA8Unorm, "bgra8unorm", false, true, true, false },
    { WebGPU::TextureFormat::BGRA8UnormSRGB, "bgra8unorm-srgb", false, true, true, false },
    { WebGPU::TextureFormat::RGBA32Float, "rgba32float", false, true, false, true },
};

// Creates a texture through the object interface of a device whose uncaptured errors `log` records; true
// when it made a valid texture and raised no error, else checks that it raised one validation error and
// gave an invalid texture, and returns false. `message` gets that error's text.
bool createsValidTexture(WGPUDevice device, ErrorLog& log, const WebGPU::TextureDescriptor& descriptor, std::string& message, const std::string& where)
{
    // The log is cleared here and not by the callers, so what it holds afterwards belongs to this
    // one texture.
    log.errors.clear();
    auto texture = static_cast<WebGPU::Device&>(*device).createTexture(descriptor);
    EXPECT_TRUE(texture) << where;
    // Written as a check and a return because a fatal ASSERT cannot be used in a function that
    // returns a value.
    if (!texture)
        return false;
    // Set on both paths, to an empty string when there was no error, so the caller does not see
    // the text of an earlier texture.
    message = log.errors.empty() ? std::string() : log.errors[0].second;
    // Validity and errors are checked against each other: a valid texture that raised an error
    // fails, and so does an invalid one that raised none or two.
    if (texture->isValid()) {
        EXPECT_TRUE(log.errors.empty()) << where << ": " << message;
        return true;
    }
    EXPECT_EQ(log.errors.size(), 1u) << where;
    if (!log.errors.empty()) {
        EXPECT_EQ(log.errors[0].first, WGPUErrorType_Validation) << where;
    }
    return false;
}

// Tries each format of the table in four uses and expects exactly what the table says, in both
// directions: a use that is wrongly refused fails as well as one that is wrongly allowed.
TEST(WebGPUObjects, EveryFormatHasTheStandardsStorageMultisampleAndRenderCapabilities)
{
    // RGBA32Float is the last format, so its value plus one is the number of formats. A format
    // added behind it without moving this line is not noticed here.
    ASSERT_EQ(std::size(standardFormatCapabilities), static_cast<size_t>(WebGPU::TextureFormat::RGBA32Float) + 1);
    using Usage = WebGPU::TextureUsageFlags;
    struct Use {
        const char* what;
        Usage usage;
        uint32_t sampleCount;
        // Picks the answer for this use out of a format's row. It captures nothing and is a plain
        // function pointer, so the uses can stand in a constant table.
        bool (*allowed)(const FormatCapabilityRow&);
    };
    const Use uses[] = {
        { "sampled", WebGPU::TextureUsage::TextureBinding | WebGPU::TextureUsage::CopyDestination, 1, [](const FormatCapabilityRow&) { return true; } },
        { "StorageBinding", WebGPU::TextureUsage::StorageBinding, 1, [](const FormatCapabilityRow& row) { return row.storage; } },
        { "4 samples", WebGPU::TextureUsage::RenderAttachment, 4, [](const FormatCapabilityRow& row) { return row.renderable && row.multisampled; } },
        { "RenderAttachment", WebGPU::TextureUsage::RenderAttachment, 1, [](const FormatCapabilityRow& row) { return row.renderable; } },
    };
    ErrorLog log;
    auto deviceDescriptor = log.descriptor();
    NativeObjects objects(&deviceDescriptor);
    for (size_t i = 0; i < std::size(standardFormatCapabilities); ++i) {
        auto& row = standardFormatCapabilities[i];
        // The table is used as if it were indexed by the format, so a row in the wrong place ends
        // the test before it can give misleading results.
        ASSERT_EQ(static_cast<size_t>(row.format), i) << row.name;
        for (auto& use : uses) {
            WebGPU::TextureDescriptor descriptor;
            descriptor.usage = use.usage;
            descriptor.size = { 16, 16, 1 };
            descriptor.format = row.format;
            descriptor.sampleCount = use.sampleCount;
            std::string where = std::string(row.name) + " " + use.what;
            std::string message;
            bool valid = createsValidTexture(objects.device, log, descriptor, message, where);
            // The need for a feature overrides the use: r16unorm is refused even when it is only
            // sampled, although that use allows any format.
            EXPECT_EQ(valid, !row.needsFeature && use.allowed(row)) << where;
            // The refusal is the format's, and names it.
            if (!valid) {
                EXPECT_NE(message.find(std::string("'") + row.name + "'"), std::string::npos) << where << ": " << message;
            }
            if (row.needsFeature) {
                // For these formats the message must also name the feature that would allow them,
                // on top of the format itself.
                EXPECT_NE(message.find("texture-formats-tier1"), std::string::npos) << where << ": " << message;
            }
        }
    }
}

// Covers rules that join two members of the descriptor: the usage with the dimension, and the
// format with the view formats. The same rules are then tried through the C interface, whose enums
// have values of their own.
TEST(WebGPUObjects, RenderAttachmentsAndViewFormatsKeepToTheStandardsRules)
{
    using Format = WebGPU::TextureFormat;
    using Dimension = WebGPU::TextureDimension;
    struct Row {
        Format format;
        Dimension dimension;
        WebGPU::TextureUsageFlags usage;
        // Tried in order, and one bad entry spoils the texture even behind a good one: a list of
        // rgba8unorm-srgb and rgba8uint must fail because of the second. Naming the same format
        // twice is allowed.
        std::vector<Format> viewFormats;
        // Null: the texture is valid; else a part of its one error.
        const char* error;
    };
    constexpr auto attachment = WebGPU::TextureUsage::RenderAttachment;
    constexpr auto sampled = WebGPU::TextureUsage::TextureBinding;
    // Being of the same size does not make two formats compatible: r32uint and r32sint are refused
    // for each other, and so are rgba8unorm and bgra8unorm. The number 29 is the first one after
    // the last format, RGBA32Float, which is 28, so it tests the edge of any lookup by number.
    const Row rows[] = {
        { Format::RGBA8Unorm, Dimension::TwoDimensional, attachment, { }, nullptr },
        { Format::RGBA8Unorm, Dimension::ThreeDimensional, attachment, { }, nullptr },
        { Format::RGBA8Unorm, Dimension::OneDimensional, attachment, { }, "A 1D texture must not have RenderAttachment usage" },
        { Format::RGBA8Unorm, Dimension::OneDimensional, sampled, { }, nullptr },
        { Format::BGRA8Unorm, Dimension::TwoDimensional, WebGPU::TextureUsage::StorageBinding, { }, "only with the 'bgra8unorm-storage' feature" },
        // A view format may be the texture's own or differ from it only in its srgb-ness.
        { Format::RGBA8Unorm, Dimension::TwoDimensional, sampled, { Format::RGBA8Unorm }, nullptr },
        { Format::RGBA8Unorm, Dimension::TwoDimensional, sampled, { Format::RGBA8UnormSRGB }, nullptr },
        { Format::RGBA8UnormSRGB, Dimension::TwoDimensional, sampled, { Format::RGBA8Unorm, Format::RGBA8UnormSRGB }, nullptr },
        { Format::BGRA8Unorm, Dimension::TwoDimensional, sampled, { Format::BGRA8UnormSRGB, Format::BGRA8UnormSRGB }, nullptr },
        { Format::BGRA8UnormSRGB, Dimension::TwoDimensional, sampled, { Format::BGRA8Unorm }, nullptr },
        { Format::R32Float, Dimension::TwoDimensional, sampled, { Format::R32Float }, nullptr },
        { Format::RGBA8Unorm, Dimension::TwoDimensional, sampled, { Format::R32Float }, "The view format 'r32float' is not compatible with the texture format 'rgba8unorm'" },
        { Format::RGBA8Unorm, Dimension::TwoDimensional, sampled, { Format::RGBA8UnormSRGB, Format::RGBA8Uint }, "'rgba8uint'" },
        { Format::RGBA8Unorm, Dimension::TwoDimensional, sampled, { Format::BGRA8UnormSRGB }, "'bgra8unorm-srgb'" },
        { Format::BGRA8Unorm, Dimension::TwoDimensional, sampled, { Format::RGBA8Unorm }, "'rgba8unorm'" },
        { Format::R32Float, Dimension::TwoDimensional, sampled, { Format::R32Uint }, "'r32uint'" },
        { Format::R32Uint, Dimension::TwoDimensional, sampled, { Format::R32Sint }, "'r32sint'" },
        // Numbers that name no format are refused, not looked up.
        { static_cast<Format>(29), Dimension::TwoDimensional, sampled, { }, "The texture format 29 is not one" },
        { Format::RGBA8Unorm, Dimension::TwoDimensional, sampled, { static_cast<Format>(1000) }, "The view format 1000 is not one" },
    };
    ErrorLog log;
    auto deviceDescriptor = log.descriptor();
    NativeObjects objects(&deviceDescriptor);
    for (auto& row : rows) {
        WebGPU::TextureDescriptor descriptor;
        descriptor.usage = row.usage;
        descriptor.dimension = row.dimension;
        // A 1D texture must have a height of 1. A height of 16 would be refused for that reason
        // and hide the rule the row is about.
        descriptor.size = { 16, row.dimension == Dimension::OneDimensional ? 1u : 16u, 1 };
        descriptor.format = row.format;
        for (auto viewFormat : row.viewFormats)
            descriptor.viewFormats.append(viewFormat);
        std::string where = std::to_string(static_cast<uint32_t>(row.format)) + " " + (row.error ? row.error : "valid");
        std::string message;
        bool valid = createsValidTexture(objects.device, log, descriptor, message, where);
        EXPECT_EQ(valid, !row.error) << where << ": " << message;
        if (row.error) {
            EXPECT_NE(message.find(row.error), std::string::npos) << where << ": " << message;
        }
    }

    // The native interface takes the same rules, and refuses a view format it does not know.
    struct NativeRow {
        // Here the format numbers are those of the C interface and have to be translated. 0x7000
        // and Undefined have no counterpart, so they must end in an error and not in some other
        // format.
        WGPUTextureFormat format;
        WGPUTextureFormat viewFormat;
        bool valid;
    };
    const NativeRow nativeRows[] = {
        { WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_RGBA8UnormSrgb, true },
        { WGPUTextureFormat_BGRA8UnormSrgb, WGPUTextureFormat_BGRA8Unorm, true },
        { WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_R32Float, false },
        { WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_Undefined, false },
        { WGPUTextureFormat_RGBA8Unorm, static_cast<WGPUTextureFormat>(0x7000), false },
    };
    for (auto& row : nativeRows) {
        log.errors.clear();
        // One view format, given by its address. The row outlives the call, so the pointer is good
        // for as long as the call reads it.
        WGPUTextureDescriptor descriptor { nullptr, { "texture", WGPU_STRLEN }, WGPUTextureUsage_TextureBinding, WGPUTextureDimension_2D, { 4, 4, 1 }, row.format, 1, 1, 1, &row.viewFormat };
        WGPUTexture texture = wgpuDeviceCreateTexture(objects.device, &descriptor);
        ASSERT_TRUE(texture);
        EXPECT_EQ(log.errors.size(), row.valid ? 0u : 1u) << row.format << " " << row.viewFormat;
        // The C interface does not tell whether a texture is valid, so the handle is turned back
        // into the C++ object to ask it. An error without an invalid texture would be a fault too.
        EXPECT_EQ(static_cast<WebGPU::Texture&>(*texture).isValid(), row.valid) << row.format << " " << row.viewFormat;
        wgpuTextureRelease(texture);
    }
}

// A view may leave out most of its descriptor, and the missing parts follow from the texture. The
// valid rows therefore check the values that were filled in, and the others check which rule
// refuses a view. The C interface is then checked against the same texture.
TEST(WebGPUObjects, TextureViewsResolveTheirDefaultsAndKeepToTheStandardsRules)
{
    using Format = WebGPU::TextureFormat;
    using Dimension = WGSL::TextureViewDimension;
    namespace Usage = WebGPU::TextureUsage;
    ErrorLog log;
    auto deviceDescriptor = log.descriptor();
    NativeObjects objects(&deviceDescriptor);
    auto& device = static_cast<WebGPU::Device&>(*objects.device);
    // Makes the textures the views below are taken from. It raises no alarm itself if one of them
    // is invalid; the check after the last one sees to that.
    auto texture = [&device](WebGPU::TextureDimension dimension, WebGPU::Extent3D size, uint32_t mipLevelCount, uint32_t sampleCount, WebGPU::TextureUsageFlags usage, std::vector<Format> viewFormats = { }) {
        WebGPU::TextureDescriptor descriptor;
        descriptor.usage = usage;
        descriptor.dimension = dimension;
        descriptor.size = size;
        descriptor.mipLevelCount = mipLevelCount;
        descriptor.sampleCount = sampleCount;
        for (auto format : viewFormats)
            descriptor.viewFormats.append(format);
        return device.createTexture(descriptor);
    };
    // Each texture serves one group of rules: four mip levels, twelve layers, a size that is not
    // square, one dimension, three dimensions, and four samples. The last one has no usage and is
    // invalid on purpose.
    auto levels = texture(WebGPU::TextureDimension::TwoDimensional, { 16, 16, 1 }, 4, 1, Usage::TextureBinding | Usage::RenderAttachment | Usage::StorageBinding, { Format::RGBA8UnormSRGB });
    auto layers = texture(WebGPU::TextureDimension::TwoDimensional, { 16, 16, 12 }, 1, 1, Usage::TextureBinding);
    auto oblong = texture(WebGPU::TextureDimension::TwoDimensional, { 16, 8, 6 }, 1, 1, Usage::TextureBinding);
    auto line = texture(WebGPU::TextureDimension::OneDimensional, { 16, 1, 1 }, 1, 1, Usage::TextureBinding);
    auto volume = texture(WebGPU::TextureDimension::ThreeDimensional, { 8, 8, 8 }, 1, 1, Usage::TextureBinding);
    auto multisampled = texture(WebGPU::TextureDimension::TwoDimensional, { 16, 16, 1 }, 1, 4, Usage::TextureBinding | Usage::RenderAttachment);
    auto invalid = texture(WebGPU::TextureDimension::TwoDimensional, { 16, 16, 1 }, 1, 1, 0);
    // Exactly one error and an invalid last texture mean that the other six were accepted.
    // Otherwise a view could fail because of its texture and not because of its descriptor.
    ASSERT_TRUE(log.errors.size() == 1 && !invalid->isValid());

    struct Resolved {
        Dimension dimension;
        uint32_t mipLevelCount;
        uint32_t arrayLayerCount;
        WebGPU::TextureUsageFlags usage;
    };
    struct Row {
        Orrin::RefPtr<WebGPU::Texture> texture;
        WebGPU::TextureViewDescriptor descriptor;
        // Null: the view is valid and resolves to `resolved`; else a part of its one error.
        const char* error;
        // Has a default, so the rows that expect an error can leave it out. It is not read for
        // them.
        Resolved resolved { };
    };
    // Starts from a descriptor with everything left out and lets the row set what it needs. A row
    // then shows only what differs from the default view.
    auto view = [](auto&& edit) {
        WebGPU::TextureViewDescriptor descriptor;
        edit(descriptor);
        return descriptor;
    };
    auto noChange = [](WebGPU::TextureViewDescriptor&) { };
    constexpr auto all = Usage::TextureBinding | Usage::RenderAttachment | Usage::StorageBinding;
    // Missing counts take what is left: base level 2 of 4 leaves 2, base layer 4 of 12 leaves 8,
    // and base level 4 leaves 0, which is refused as a zero count. A cube takes 6 layers: from 6
    // they end at 12 and fit, from 7 they would end at 13. With UINT32_MAX as the base and 2
    // levels a 32-bit sum wraps to 1 and would seem to fit, so the check must not add that way.
    const Row rows[] = {
        { levels, view(noChange), nullptr, { Dimension::TwoDimensional, 4, 1, all } },
        // A default usage leaves out what the view's format cannot do.
        { levels, view([](auto& d) { d.format = Format::RGBA8UnormSRGB; }), nullptr, { Dimension::TwoDimensional, 4, 1, Usage::TextureBinding | Usage::RenderAttachment } },
        { levels, view([](auto& d) { d.format = Format::RGBA8UnormSRGB; d.usage = Usage::StorageBinding; }), "The view format does not support StorageBinding usage" },
        { levels, view([](auto& d) { d.format = Format::BGRA8Unorm; }), "The view format must be the texture's format or one of its view formats" },
        { layers, view([](auto& d) { d.format = Format::RGBA8UnormSRGB; }), "The view format must be the texture's format or one of its view formats" },
        { levels, view([](auto& d) { d.format = static_cast<Format>(77); }), "The view format 77 is not one" },
        { levels, view([](auto& d) { d.aspect = WebGPU::TextureAspect::DepthOnly; }), "All aspect" },
        { levels, view([](auto& d) { d.usage = Usage::CopySource; }), "part of the texture's usage" },
        { levels, view([](auto& d) { d.baseMipLevel = 2; }), nullptr, { Dimension::TwoDimensional, 2, 1, all } },
        { levels, view([](auto& d) { d.baseMipLevel = 1; d.mipLevelCount = 3; }), nullptr, { Dimension::TwoDimensional, 3, 1, all } },
        { levels, view([](auto& d) { d.baseMipLevel = 4; }), "The view's mip level count must not be zero" },
        { levels, view([](auto& d) { d.mipLevelCount = 0; }), "The view's mip level count must not be zero" },
        { levels, view([](auto& d) { d.baseMipLevel = 2; d.mipLevelCount = 3; }), "The view's mip levels go beyond the texture's" },
        { levels, view([](auto& d) { d.baseMipLevel = UINT32_MAX; d.mipLevelCount = 2; }), "The view's mip levels go beyond the texture's" },
        { layers, view(noChange), nullptr, { Dimension::TwoDimensionalArray, 1, 12, Usage::TextureBinding } },
        { layers, view([](auto& d) { d.dimension = Dimension::TwoDimensional; d.baseArrayLayer = 11; }), nullptr, { Dimension::TwoDimensional, 1, 1, Usage::TextureBinding } },
        { layers, view([](auto& d) { d.dimension = Dimension::TwoDimensional; d.baseArrayLayer = 12; }), "The view's array layers go beyond the texture's" },
        { layers, view([](auto& d) { d.dimension = Dimension::TwoDimensional; d.arrayLayerCount = 2; }), "A 1D, 2D or 3D view must have one array layer" },
        { layers, view([](auto& d) { d.baseArrayLayer = 4; }), nullptr, { Dimension::TwoDimensionalArray, 1, 8, Usage::TextureBinding } },
        { layers, view([](auto& d) { d.arrayLayerCount = 0; }), "The view's array layer count must not be zero" },
        { layers, view([](auto& d) { d.dimension = Dimension::Cube; d.baseArrayLayer = 6; }), nullptr, { Dimension::Cube, 1, 6, Usage::TextureBinding } },
        { layers, view([](auto& d) { d.dimension = Dimension::Cube; d.baseArrayLayer = 7; }), "The view's array layers go beyond the texture's" },
        { layers, view([](auto& d) { d.dimension = Dimension::Cube; d.arrayLayerCount = 5; }), "A cube view must have 6 array layers" },
        { layers, view([](auto& d) { d.dimension = Dimension::CubeArray; }), nullptr, { Dimension::CubeArray, 1, 12, Usage::TextureBinding } },
        { layers, view([](auto& d) { d.dimension = Dimension::CubeArray; d.arrayLayerCount = 8; }), "A cube-array view must have a multiple of 6 array layers" },
        { oblong, view([](auto& d) { d.dimension = Dimension::Cube; }), "A cube or cube-array view must be of a texture whose width and height are equal" },
        { line, view(noChange), nullptr, { Dimension::OneDimensional, 1, 1, Usage::TextureBinding } },
        { line, view([](auto& d) { d.dimension = Dimension::TwoDimensional; }), "The view dimension does not fit the texture's dimension" },
        { volume, view(noChange), nullptr, { Dimension::ThreeDimensional, 1, 1, Usage::TextureBinding } },
        { volume, view([](auto& d) { d.dimension = Dimension::TwoDimensionalArray; }), "The view dimension does not fit the texture's dimension" },
        { layers, view([](auto& d) { d.dimension = Dimension::ThreeDimensional; }), "The view dimension does not fit the texture's dimension" },
        { multisampled, view(noChange), nullptr, { Dimension::TwoDimensional, 1, 1, Usage::TextureBinding | Usage::RenderAttachment } },
        { multisampled, view([](auto& d) { d.dimension = Dimension::TwoDimensionalArray; }), "A view of a multisampled texture must be 2D" },
        { invalid, view(noChange), "The texture of the view is invalid" },
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        auto& row = rows[i];
        std::string where = "row " + std::to_string(i);
        log.errors.clear();
        // A refused view is still an object, so its validity can be asked without a null check,
        // and the error has to come through the device.
        auto created = row.texture->createView(row.descriptor);
        EXPECT_EQ(created->isValid(), !row.error) << where;
        if (row.error) {
            ASSERT_EQ(log.errors.size(), 1u) << where;
            EXPECT_EQ(log.errors[0].first, WGPUErrorType_Validation) << where;
            EXPECT_NE(log.errors[0].second.find(row.error), std::string::npos) << where << ": " << log.errors[0].second;
            // A refused view has nothing to compare: the resolved values below are expected of
            // valid ones only.
            continue;
        }
        EXPECT_TRUE(log.errors.empty()) << where << ": " << log.errors[0].second;
        auto& resolved = created->descriptor();
        // A format that is left out becomes the texture's own. That follows from the row itself,
        // so the expected values do not hold it.
        EXPECT_EQ(resolved.format, row.descriptor.format ? *row.descriptor.format : row.texture->format()) << where;
        EXPECT_EQ(resolved.dimension, row.resolved.dimension) << where;
        EXPECT_EQ(resolved.mipLevelCount, row.resolved.mipLevelCount) << where;
        EXPECT_EQ(resolved.arrayLayerCount, row.resolved.arrayLayerCount) << where;
        EXPECT_EQ(resolved.usage, row.resolved.usage) << where;
    }

    // The native interface reads the same descriptor, its undefined members as left out.
    WGPUTexture handle = WebGPU::retainCAPIHandle(*layers);
    // The rows here check the translation and not each rule again: values left undefined, values
    // given openly, and numbers that the C interface does not know and that must not be passed on.
    struct NativeRow {
        WGPUTextureViewDescriptor descriptor;
        // Null: the view is valid.
        const char* error;
    };
    // Everything left out in the way the C interface writes it. A count of 0 is not the same as an
    // undefined one: the row that sets the level count to 0 is refused, while this one stands for
    // the levels that are left.
    constexpr WGPUTextureViewDescriptor defaults { nullptr, { nullptr, WGPU_STRLEN }, WGPUTextureFormat_Undefined, WGPUTextureViewDimension_Undefined, 0, WGPU_MIP_LEVEL_COUNT_UNDEFINED, 0,
        WGPU_ARRAY_LAYER_COUNT_UNDEFINED, WGPUTextureAspect_Undefined, WGPUTextureUsage_None };
    auto nativeView = [&defaults](auto&& edit) {
        auto descriptor = defaults;
        edit(descriptor);
        return descriptor;
    };
    // These are views of the texture with 12 layers. A cube from layer 3 takes 6 and ends at 9,
    // which fits. A default view of it is an array of 12, and a cube array passes because 12 is a
    // multiple of 6.
    const NativeRow nativeRows[] = {
        { defaults, nullptr },
        { nativeView([](auto& d) { d.format = WGPUTextureFormat_RGBA8Unorm; d.dimension = WGPUTextureViewDimension_CubeArray; d.aspect = WGPUTextureAspect_All; d.usage = WGPUTextureUsage_TextureBinding; }), nullptr },
        { nativeView([](auto& d) { d.dimension = WGPUTextureViewDimension_Cube; d.baseArrayLayer = 3; }), nullptr },
        { nativeView([](auto& d) { d.mipLevelCount = 0; }), "mip level count must not be zero" },
        { nativeView([](auto& d) { d.format = WGPUTextureFormat_RGBA8UnormSrgb; }), "one of its view formats" },
        { nativeView([](auto& d) { d.aspect = WGPUTextureAspect_StencilOnly; }), "All aspect" },
        { nativeView([](auto& d) { d.usage = WGPUTextureUsage_CopyDst; }), "part of the texture's usage" },
        { nativeView([](auto& d) { d.format = static_cast<WGPUTextureFormat>(0x7000); }), "names a format, dimension or aspect" },
        { nativeView([](auto& d) { d.dimension = static_cast<WGPUTextureViewDimension>(9); }), "names a format, dimension or aspect" },
        { nativeView([](auto& d) { d.aspect = static_cast<WGPUTextureAspect>(9); }), "names a format, dimension or aspect" },
    };
    for (size_t i = 0; i < std::size(nativeRows); ++i) {
        auto& row = nativeRows[i];
        std::string where = "native row " + std::to_string(i);
        log.errors.clear();
        WGPUTextureView created = wgpuTextureCreateView(handle, &row.descriptor);
        ASSERT_TRUE(created) << where;
        EXPECT_EQ(static_cast<WebGPU::TextureView&>(*created).isValid(), !row.error) << where;
        EXPECT_EQ(log.errors.size(), row.error ? 1u : 0u) << where;
        if (row.error && !log.errors.empty()) {
            EXPECT_NE(log.errors[0].second.find(row.error), std::string::npos) << where << ": " << log.errors[0].second;
        }
        wgpuTextureViewRelease(created);
    }
    // No descriptor at all must mean the same as one with everything left out. The 12 layers show
    // that the defaults were worked out and not left undefined.
    WGPUTextureView defaultView = wgpuTextureCreateView(handle, nullptr);
    EXPECT_TRUE(static_cast<WebGPU::TextureView&>(*defaultView).isValid());
    EXPECT_EQ(static_cast<WebGPU::TextureView&>(*defaultView).descriptor().arrayLayerCount, 12u);
    wgpuTextureViewRelease(defaultView);
    // Gives back the reference taken when the handle was made from the C++ object; the table of
    // rows above holds its own.
    wgpuTextureRelease(handle);
}

// Each row puts one entry into a layout and says which rule it breaks, if any. The rules join the
// kind of resource with the stages that see it, and a texture's dimension with its sample type or
// its storage access.
TEST(WebGPUObjects, BindGroupLayoutEntriesKeepToTheStandardsRules)
{
    using Stages = Orrin::OptionSet<WGSL::ShaderStage>;
    constexpr auto vertex = WGSL::ShaderStage::Vertex;
    constexpr auto fragment = WGSL::ShaderStage::Fragment;
    constexpr auto compute = WGSL::ShaderStage::Compute;
    using Dimension = WGSL::TextureViewDimension;
    using Access = WGSL::StorageTextureAccess;
    using SampleType = WGSL::TextureSampleType;
    auto buffer = [](WGSL::BufferBindingType type) { return WGSL::BufferBindingLayout { type, false, 0 }; };
    // Uses r32float, which may be stored to with each kind of access. No row can therefore fail
    // because of its texel format, which has a test of its own.
    auto storageTexture = [](Access access, Dimension dimension = Dimension::TwoDimensional) { return WGSL::StorageTextureBindingLayout { access, WGSL::TexelFormat::R32float, dimension }; };
    // Builds a texture entry with the multisampled flag set; the rows vary what has to go with it.
    auto multisampled = [](SampleType sampleType, Dimension dimension = Dimension::TwoDimensional) { return WGSL::TextureBindingLayout { sampleType, dimension, true }; };
    struct Row {
        WGSL::BindingMember member;
        Stages visibility;
        // Null: the layout is valid; else what the entry must not be.
        const char* error;
    };
    // One forbidden stage is enough: vertex together with fragment fails just like vertex alone.
    // Where an entry breaks two rules, as the filterable multisampled array does, the sample type
    // is the one reported, so the order of the checks is part of what is expected.
    const Row rows[] = {
        { buffer(WGSL::BufferBindingType::Storage), vertex, "a read-write storage buffer visible to the vertex stage" },
        { buffer(WGSL::BufferBindingType::Storage), Stages { vertex, fragment }, "a read-write storage buffer visible to the vertex stage" },
        { buffer(WGSL::BufferBindingType::Storage), Stages { fragment, compute }, nullptr },
        { buffer(WGSL::BufferBindingType::ReadOnlyStorage), vertex, nullptr },
        { buffer(WGSL::BufferBindingType::Uniform), vertex, nullptr },
        { storageTexture(Access::WriteOnly), vertex, "a writable storage texture visible to the vertex stage" },
        { storageTexture(Access::ReadWrite), Stages { vertex, compute }, "a writable storage texture visible to the vertex stage" },
        { storageTexture(Access::ReadOnly), vertex, nullptr },
        { storageTexture(Access::WriteOnly), fragment, nullptr },
        { storageTexture(Access::ReadWrite), compute, nullptr },
        { storageTexture(Access::ReadOnly, Dimension::Cube), compute, "a storage texture with a cube or cube-array view dimension" },
        { storageTexture(Access::WriteOnly, Dimension::CubeArray), fragment, "a storage texture with a cube or cube-array view dimension" },
        { storageTexture(Access::ReadOnly, Dimension::TwoDimensionalArray), vertex, nullptr },
        { storageTexture(Access::WriteOnly, Dimension::ThreeDimensional), compute, nullptr },
        { storageTexture(Access::WriteOnly, Dimension::OneDimensional), compute, nullptr },
        { multisampled(SampleType::Float), fragment, "a multisampled texture with the Float sample type" },
        { multisampled(SampleType::Float, Dimension::TwoDimensionalArray), fragment, "a multisampled texture with the Float sample type" },
        { multisampled(SampleType::UnfilterableFloat), Stages { vertex, fragment, compute }, nullptr },
        { multisampled(SampleType::SignedInt), fragment, nullptr },
        { multisampled(SampleType::UnsignedInt), compute, nullptr },
        { multisampled(SampleType::Depth), fragment, nullptr },
        { multisampled(SampleType::UnfilterableFloat, Dimension::TwoDimensionalArray), fragment, "a multisampled texture whose view dimension is not 2D" },
        { multisampled(SampleType::Depth, Dimension::Cube), fragment, "a multisampled texture whose view dimension is not 2D" },
        { multisampled(SampleType::SignedInt, Dimension::ThreeDimensional), compute, "a multisampled texture whose view dimension is not 2D" },
        // A texture that is not multisampled may be filtered and have any view dimension.
        { WGSL::TextureBindingLayout { SampleType::Float, Dimension::CubeArray, false }, vertex, nullptr },
    };
    ErrorLog log;
    auto deviceDescriptor = log.descriptor();
    NativeObjects objects(&deviceDescriptor);
    auto& device = static_cast<WebGPU::Device&>(*objects.device);
    for (size_t i = 0; i < std::size(rows); ++i) {
        auto& row = rows[i];
        log.errors.clear();
        // A valid entry first: the rule looks at each entry, and the error names the one that breaks it.
        WebGPU::BindGroupLayoutDescriptor descriptor;
        // Breaks no rule: a read-write storage buffer is allowed in the compute stage. The error
        // must therefore come from the second entry.
        WGSL::BindGroupLayoutEntry neighbour;
        neighbour.binding = 0;
        neighbour.visibility = compute;
        neighbour.bindingMember = buffer(WGSL::BufferBindingType::Storage);
        descriptor.entries.append(neighbour);
        WGSL::BindGroupLayoutEntry entry;
        // The number 3 differs from the entry's place in the list, which is 1. A message that
        // counted places instead of naming the binding would fail the comparison.
        entry.binding = 3;
        entry.visibility = row.visibility;
        entry.bindingMember = row.member;
        descriptor.entries.append(entry);
        auto layout = device.createBindGroupLayout(descriptor);
        std::string where = "row " + std::to_string(i);
        EXPECT_EQ(layout->isValid(), !row.error) << where;
        if (!row.error) {
            EXPECT_TRUE(log.errors.empty()) << where << ": " << log.errors[0].second;
            continue;
        }
        ASSERT_EQ(log.errors.size(), 1u) << where;
        EXPECT_EQ(log.errors[0].first, WGPUErrorType_Validation);
        // The whole message is compared, not a part of it. With the row's text it reads, for
        // instance, "The bind group layout entry for binding 3 must not be a writable storage
        // texture visible to the vertex stage".
        EXPECT_EQ(log.errors[0].second, std::string("The bind group layout entry for binding 3 must not be ") + row.error) << where;
    }
}

// Goes through each texel format with each of the three kinds of access, 120 layouts for the 40
// rows. A refusal has to name the format and, where a feature would help, that feature as well.
TEST(WebGPUObjects, StorageTextureEntriesHaveTheStandardsStorageFormats)
{
    // The standard's storage capabilities for a device without optional features, by texel format.
    struct Row {
        WGSL::TexelFormat format;
        const char* name;
        // Read-only and write-only access.
        bool storage;
        // Stricter than the member above: rg32float may be read or written in a shader but not
        // both through one binding. Only the three r32 formats have this set.
        bool readWrite;
        // Null, or the feature that would give the format storage.
        const char* feature;
    };
    using Texel = WGSL::TexelFormat;
    constexpr auto tier1 = "texture-formats-tier1";
    const Row rows[] = {
        { Texel::BGRA8unorm, "bgra8unorm", false, false, "bgra8unorm-storage" },
        { Texel::R16float, "r16float", false, false, tier1 },
        { Texel::R16sint, "r16sint", false, false, tier1 },
        { Texel::R16snorm, "r16snorm", false, false, tier1 },
        { Texel::R16uint, "r16uint", false, false, tier1 },
        { Texel::R16unorm, "r16unorm", false, false, tier1 },
        { Texel::R32float, "r32float", true, true, nullptr },
        { Texel::R32sint, "r32sint", true, true, nullptr },
        { Texel::R32uint, "r32uint", true, true, nullptr },
        { Texel::R8sint, "r8sint", false, false, tier1 },
        { Texel::R8snorm, "r8snorm", false, false, tier1 },
        { Texel::R8uint, "r8uint", false, false, tier1 },
        { Texel::R8unorm, "r8unorm", false, false, tier1 },
        { Texel::RG11B10ufloat, "rg11b10ufloat", false, false, tier1 },
        { Texel::RG16float, "rg16float", false, false, tier1 },
        { Texel::RG16sint, "rg16sint", false, false, tier1 },
        { Texel::RG16snorm, "rg16snorm", false, false, tier1 },
        { Texel::RG16uint, "rg16uint", false, false, tier1 },
        { Texel::RG16unorm, "rg16unorm", false, false, tier1 },
        { Texel::RG32float, "rg32float", true, false, nullptr },
        { Texel::RG32sint, "rg32sint", true, false, nullptr },
        { Texel::RG32uint, "rg32uint", true, false, nullptr },
        { Texel::RG8sint, "rg8sint", false, false, tier1 },
        { Texel::RG8snorm, "rg8snorm", false, false, tier1 },
        { Texel::RG8uint, "rg8uint", false, false, tier1 },
        { Texel::RG8unorm, "rg8unorm", false, false, tier1 },
        { Texel::RGB10A2uint, "rgb10a2uint", false, false, tier1 },
        { Texel::RGB10A2unorm, "rgb10a2unorm", false, false, tier1 },
        { Texel::RGBA16float, "rgba16float", true, false, nullptr },
        { Texel::RGBA16sint, "rgba16sint", true, false, nullptr },
        { Texel::RGBA16snorm, "rgba16snorm", false, false, tier1 },
        { Texel::RGBA16uint, "rgba16uint", true, false, nullptr },
        { Texel::RGBA16unorm, "rgba16unorm", false, false, tier1 },
        { Texel::RGBA32float, "rgba32float", true, false, nullptr },
        { Texel::RGBA32sint, "rgba32sint", true, false, nullptr },
        { Texel::RGBA32uint, "rgba32uint", true, false, nullptr },
        { Texel::RGBA8sint, "rgba8sint", true, false, nullptr },
        { Texel::RGBA8snorm, "rgba8snorm", true, false, nullptr },
        { Texel::RGBA8uint, "rgba8uint", true, false, nullptr },
        { Texel::RGBA8unorm, "rgba8unorm", true, false, nullptr },
    };
    // RGBA8unorm is the last texel format, so its value plus one has to equal the number of rows.
    ASSERT_EQ(std::size(rows), static_cast<size_t>(Texel::RGBA8unorm) + 1);
    ErrorLog log;
    auto deviceDescriptor = log.descriptor();
    NativeObjects objects(&deviceDescriptor);
    auto& device = static_cast<WebGPU::Device&>(*objects.device);
    for (size_t i = 0; i < std::size(rows); ++i) {
        auto& row = rows[i];
        // The rows stand in the order of the enum. One that is missing or out of place ends the
        // test here and not with a wrong verdict on another format.
        ASSERT_EQ(static_cast<size_t>(row.format), i) << row.name;
        for (auto access : { WGSL::StorageTextureAccess::ReadOnly, WGSL::StorageTextureAccess::WriteOnly, WGSL::StorageTextureAccess::ReadWrite }) {
            log.errors.clear();
            bool readWrite = access == WGSL::StorageTextureAccess::ReadWrite;
            WGSL::BindGroupLayoutEntry entry;
            entry.binding = 5;
            // Compute is the stage in which each kind of access is allowed, so a refusal can be
            // due only to the format.
            entry.visibility = WGSL::ShaderStage::Compute;
            entry.bindingMember = WGSL::StorageTextureBindingLayout { access, row.format, WGSL::TextureViewDimension::TwoDimensional };
            WebGPU::BindGroupLayoutDescriptor descriptor;
            descriptor.entries.append(entry);
            auto layout = device.createBindGroupLayout(descriptor);
            // Read-only and write-only access share one answer, and read-write has its own. For
            // rgba8unorm this gives valid, valid and invalid.
            bool valid = readWrite ? row.readWrite : row.storage;
            std::string where = std::string(row.name) + (readWrite ? " read-write" : " read-only or write-only");
            EXPECT_EQ(layout->isValid(), valid) << where;
            if (valid) {
                EXPECT_TRUE(log.errors.empty()) << where << ": " << log.errors[0].second;
                continue;
            }
            ASSERT_EQ(log.errors.size(), 1u) << where;
            auto& message = log.errors[0].second;
            // The message has to begin with these words, and for that the position must be 0 and
            // not just found.
            EXPECT_EQ(message.find("The bind group layout entry for binding 5 "), 0u) << where << ": " << message;
            EXPECT_NE(message.find(std::string("'") + row.name + "'"), std::string::npos) << where << ": " << message;
            // Formats such as rg32float have storage already and fail only for read-write access.
            // Their row names no feature, so there is none to look for in the message.
            if (row.feature) {
                EXPECT_NE(message.find(std::string("'") + row.feature + "' feature"), std::string::npos) << where << ": " << message;
            }
        }
    }
}

// Lets a test write the list of command buffers in braces, the same one twice if need be. The
// caller keeps its handles and still has to release them.
void submit(WGPUQueue queue, std::initializer_list<WGPUCommandBuffer> commandBuffers)
{
    std::vector<WGPUCommandBuffer> list(commandBuffers);
    wgpuQueueSubmit(queue, list.size(), list.data());
}

// Both things can be used once: an encoder by finishing it and a command buffer by submitting it.
// The log is not cleared in between, so the expected sizes are running totals, and a step that
// should be silent is checked by an unchanged total.
TEST(WebGPUObjects, AnEncoderFinishesOnceAndACommandBufferIsSubmittedOnce)
{
    ErrorLog log;
    auto descriptor = log.descriptor();
    NativeObjects objects(&descriptor);
    WGPUQueue queue = wgpuDeviceGetQueue(objects.device);
    WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(objects.device, nullptr);
    WGPUCommandBuffer commandBuffer = wgpuCommandEncoderFinish(encoder, nullptr);
    EXPECT_TRUE(commandBuffer);
    // The second finish gives an invalid command buffer, which may be released, and submitting it is an error.
    WGPUCommandBuffer invalid = wgpuCommandEncoderFinish(encoder, nullptr);
    ASSERT_TRUE(invalid);
    EXPECT_EQ(log.errors.size(), 1u);
    // The failed finish has already raised its error. Submitting what it gave is a second mistake
    // and is reported again.
    submit(queue, { invalid });
    EXPECT_EQ(log.errors.size(), 2u);

    submit(queue, { commandBuffer });
    EXPECT_EQ(log.errors.size(), 2u);
    // The submit before this one succeeded and used the command buffer up, so the same call now
    // raises the third error.
    submit(queue, { commandBuffer });
    EXPECT_EQ(log.errors.size(), 3u);
    for (auto& error : log.errors)
        EXPECT_EQ(error.first, WGPUErrorType_Validation);

    // One command buffer twice in one submit, and a submit that fails uses up its valid command buffers too.
    WGPUCommandEncoder second = wgpuDeviceCreateCommandEncoder(objects.device, nullptr);
    WGPUCommandBuffer twice = wgpuCommandEncoderFinish(second, nullptr);
    // Reported once for the whole submit and not once for each place in the list. It fails before
    // anything runs, and still uses the command buffer up, as the next submit shows.
    submit(queue, { twice, twice });
    EXPECT_EQ(log.errors.size(), 4u);
    submit(queue, { twice });
    EXPECT_EQ(log.errors.size(), 5u);

    // Submitting did not take over these references, whether it succeeded or failed, so each
    // handle is released once.
    wgpuCommandBufferRelease(twice);
    wgpuCommandEncoderRelease(second);
    wgpuCommandBufferRelease(invalid);
    wgpuCommandBufferRelease(commandBuffer);
    wgpuCommandEncoderRelease(encoder);
    wgpuQueueRelease(queue);
}

// A submit is taken as a whole or not at all: one foreign command buffer keeps the others from
// running as well. It makes no difference whether the other device comes from the same adapter or
// from another instance.
TEST(WebGPUObjects, ACommandBufferOfAnotherDeviceFailsTheWholeSubmit)
{
    ErrorLog log;
    auto descriptor = log.descriptor();
    NativeObjects objects(&descriptor);
    // A second device of the same adapter, and one of another instance.
    WGPUDevice sibling = requestDevice(objects.instance, objects.adapter, &descriptor);
    NativeObjects stranger(&descriptor);
    WGPUQueue queue = wgpuDeviceGetQueue(objects.device);
    for (WGPUDevice other : { sibling, stranger.device }) {
        // Each round expects its own totals from one to three, so it has to start from an empty
        // log.
        log.errors.clear();
        WGPUCommandEncoder ownEncoder = wgpuDeviceCreateCommandEncoder(objects.device, nullptr);
        WGPUCommandBuffer own = wgpuCommandEncoderFinish(ownEncoder, nullptr);
        WGPUCommandEncoder otherEncoder = wgpuDeviceCreateCommandEncoder(other, nullptr);
        WGPUCommandBuffer foreign = wgpuCommandEncoderFinish(otherEncoder, nullptr);
        // The foreign one comes second, so the device has already seen a good command buffer when
        // it meets it. It must not have started that one.
        submit(queue, { own, foreign });
        ASSERT_EQ(log.errors.size(), 1u);
        EXPECT_EQ(log.errors[0].first, WGPUErrorType_Validation);
        EXPECT_NE(log.errors[0].second.find("another device"), std::string::npos) << log.errors[0].second;
        // Both are used up, the foreign one on its own device too.
        submit(queue, { own });
        WGPUQueue otherQueue = wgpuDeviceGetQueue(other);
        submit(otherQueue, { foreign });
        // The two submits add one error each to the one above, which makes 3. The second is raised
        // by the other device, but all the devices here were made with the same descriptor and
        // report to the same log.
        EXPECT_EQ(log.errors.size(), 3u);
        wgpuQueueRelease(otherQueue);
        wgpuCommandBufferRelease(foreign);
        wgpuCommandEncoderRelease(otherEncoder);
        wgpuCommandBufferRelease(own);
        wgpuCommandEncoderRelease(ownEncoder);
    }
    // A submit of its own command buffers still runs.
    log.errors.clear();
    WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(objects.device, nullptr);
    WGPUCommandBuffer commandBuffer = wgpuCommandEncoderFinish(encoder, nullptr);
    submit(queue, { commandBuffer });
    EXPECT_TRUE(log.errors.empty());
    wgpuCommandBufferRelease(commandBuffer);
    wgpuCommandEncoderRelease(encoder);
    wgpuQueueRelease(queue);
    // Requested separately, so it does not belong to either of the two sets of objects, which see
    // to their own devices.
    wgpuDeviceRelease(sibling);
}

// The full answer to a device request. A helper that gives only the device could not show why it
// was refused.
struct DeviceRequest {
    WGPURequestDeviceStatus status { static_cast<WGPURequestDeviceStatus>(0) };
    // Belongs to whoever receives the result and has to be released there. It is null if the
    // request was refused.
    WGPUDevice device { nullptr };
    std::string message;
};

// Waits for the answer and returns it whatever it is, so a refusal is a result for the caller to
// check and not a failure in here.
DeviceRequest requestDeviceOutcome(WGPUInstance instance, WGPUAdapter adapter, const WGPUDeviceDescriptor& descriptor)
{
    DeviceRequest request;
    // The callback stores into the local above. It can run only in the wait below, before this
    // function returns. The message is copied, as it may not be valid after the callback.
    WGPURequestDeviceCallbackInfo info { nullptr, WGPUCallbackMode_WaitAnyOnly, [](WGPURequestDeviceStatus status, WGPUDevice device, WGPUStringView message, void* slot, void*) {
        *static_cast<DeviceRequest*>(slot) = { status, device, std::string(message.data ? message.data : "", message.data ? message.length : 0) };
    }, &request, nullptr };
    EXPECT_TRUE(waitFor(instance, wgpuAdapterRequestDevice(adapter, &descriptor, info)));
    return request;
}

// A limit is measured in its own direction. For a maximum a larger number asks for more, for an
// alignment a smaller one does, and asking for less than the adapter has is accepted in both
// cases.
TEST(WebGPUObjects, NativeDeviceRequestsRefuseLimitsBeyondTheAdapters)
{
    struct Row {
        void (*require)(WGPULimits&);
        // Empty: the device is made.
        const char* limitName;
    };
    // Of the bind groups 4 is just available, 2 is less and passes, and 5 is too many. An
    // alignment of 512 is weaker than the default of 256 and passes, while 128 is stronger and
    // fails. 384 is weaker as well, but it is not a power of two and is refused for that.
    const Row rows[] = {
        { [](WGPULimits&) { }, "" },
        { [](WGPULimits& limits) { limits.maxBindGroups = 4; }, "" },
        { [](WGPULimits& limits) { limits.maxBindGroups = 2; }, "" },
        { [](WGPULimits& limits) { limits.minUniformBufferOffsetAlignment = 512; }, "" },
        { [](WGPULimits& limits) { limits.maxBindGroups = 5; }, "maxBindGroups" },
        { [](WGPULimits& limits) { limits.maxComputeInvocationsPerWorkgroup = 1024; }, "maxComputeInvocationsPerWorkgroup" },
        { [](WGPULimits& limits) { limits.maxBufferSize = uint64_t(1) << 40; }, "maxBufferSize" },
        { [](WGPULimits& limits) { limits.minStorageBufferOffsetAlignment = 128; }, "minStorageBufferOffsetAlignment" },
        { [](WGPULimits& limits) { limits.minUniformBufferOffsetAlignment = 384; }, "minUniformBufferOffsetAlignment" },
    };
    WGPUInstance instance = createTimedInstance();
    WGPUAdapter adapter = requestAdapter(instance);
    for (auto& row : rows) {
        // Marks each limit as undefined, which asks for nothing. The row then sets one, so the
        // limit named in the refusal can only be that one.
        WGPULimits limits = WGPU_LIMITS_INIT;
        row.require(limits);
        WGPUDeviceDescriptor descriptor { };
        // The descriptor points to the local limits, which must stay alive until the request has
        // been answered. They do, since the call below waits for the answer.
        descriptor.requiredLimits = &limits;
        auto request = requestDeviceOutcome(instance, adapter, descriptor);
        if (!*row.limitName) {
            EXPECT_EQ(request.status, WGPURequestDeviceStatus_Success);
            EXPECT_TRUE(request.device);
        } else {
            EXPECT_EQ(request.status, WGPURequestDeviceStatus_Error) << row.limitName;
            EXPECT_FALSE(request.device);
            EXPECT_NE(request.message.find(row.limitName), std::string::npos) << request.message;
        }
        // A check and not an assertion, because the refused rows have no device. It also releases
        // a device that was granted against expectation.
        if (request.device)
            wgpuDeviceRelease(request.device);
    }
    wgpuAdapterRelease(adapter);
    wgpuInstanceRelease(instance);
}

} // namespace

} // namespace WebGPUTests
