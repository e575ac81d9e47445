/*
 * Runs WebGPU callbacks that release the objects their caller holds and checks that each callback
 * still runs exactly once. The tests are driven by tables whose entries start one operation,
 * crossed with callback modes, release orders or scheduling choices. Results travel through a
 * struct on the test's stack, reached by a userdata pointer or a captured reference, so it has to
 * outlive the callback. Where another thread may run the callback, an atomic count is raised last
 * and tells the test that the other results are ready.
 */
#include "UnitTests/WebGPU/ReleaseInCallback.h"
#include "UnitTests/WebGPU/WebGPUTestSupport.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace WebGPUTests {

namespace {

// Everything a case holds; a callback that releases it leaves nothing alive but what the layer holds itself.
struct Held {
    WGPUInstance instance { nullptr };
    WGPUAdapter adapter { nullptr };
    WGPUDevice device { nullptr };
    WGPUQueue queue { nullptr };
    WGPUBuffer buffer { nullptr };
    // Chooses whether the instance goes before the objects made from it or after them, since a
    // caller may release in either order.
    bool instanceFirst { false };
    // Atomic because a spontaneous callback may run on another thread while the test polls it.
    std::atomic<int> calls { 0 };

    // Each handle is set to null before its release call, so a second call of this function, or
    // one made from inside a release, finds nothing left to do. With instanceFirst the instance
    // goes at the top and the last check then sees null, so it is still released once.
    void releaseAll()
    {
        if (instanceFirst && instance)
            wgpuInstanceRelease(std::exchange(instance, nullptr));
        if (buffer)
            wgpuBufferRelease(std::exchange(buffer, nullptr));
        if (queue)
            wgpuQueueRelease(std::exchange(queue, nullptr));
        if (device)
            wgpuDeviceRelease(std::exchange(device, nullptr));
        if (adapter)
            wgpuAdapterRelease(std::exchange(adapter, nullptr));
        if (instance)
            wgpuInstanceRelease(std::exchange(instance, nullptr));
    }

    // Called once by every callback of the cases, last.
    void heard()
    {
        // The test reads the handles as soon as the count is no longer zero, so the releases have
        // to be finished before the increment.
        releaseAll();
        ++calls;
    }
};

Held& heldFrom(void* userdata)
{
    return *static_cast<Held*>(userdata);
}

// The lambda captures nothing, as a C function pointer requires, and finds the case through the
// first userdata pointer. The caller must therefore keep held alive until the device's loss has
// been reported. The reason is ignored because the callers only count the call.
WGPUDeviceLostCallbackInfo releasingLostCallback(WGPUCallbackMode mode, Held& held)
{
    return { nullptr, mode, [](WGPUDevice const*, WGPUDeviceLostReason, WGPUStringView, void* held, void*) { heldFrom(held).heard(); }, &held, nullptr };
}

// Each kind starts one operation of the held objects whose callback releases everything held (and what it
// receives), and returns its future.
struct ReleasingKind {
    const char* name;
    // A plain function pointer: the starters cannot capture, so whatever an operation needs to
    // keep goes into Held.
    WGPUFuture (*start)(Held&, WGPUCallbackMode);
};

const ReleasingKind releasingKinds[] = {
    { "adapter request", [](Held& held, WGPUCallbackMode mode) {
        return wgpuInstanceRequestAdapter(held.instance, nullptr, { nullptr, mode, [](WGPURequestAdapterStatus, WGPUAdapter adapter, WGPUStringView, void* held, void*) {
            // A granted adapter comes with a reference of its own, apart from held.adapter. It is
            // released before heard(), so that the count still changes last.
            if (adapter)
                wgpuAdapterRelease(adapter);
            heldFrom(held).heard();
        }, &held, nullptr });
    } },
    { "device request", [](Held& held, WGPUCallbackMode mode) {
        return wgpuAdapterRequestDevice(held.adapter, nullptr, { nullptr, mode, [](WGPURequestDeviceStatus, WGPUDevice device, WGPUStringView, void* held, void*) {
            // This is a second device, not held.device, and it too belongs to the callback.
            if (device)
                wgpuDeviceRelease(device);
            heldFrom(held).heard();
        }, &held, nullptr });
    } },
    { "failed device request", [](Held& held, WGPUCallbackMode mode) {
        // Static storage keeps the address stored in requiredFeatures good after the starter has
        // returned. The same feature list is expected to give an error status in a later test, so
        // this callback has no device to release.
        static constexpr uint32_t feature = 1;
        WGPUDeviceDescriptor descriptor { };
        descriptor.requiredFeatureCount = 1;
        descriptor.requiredFeatures = &feature;
        return wgpuAdapterRequestDevice(held.adapter, &descriptor, { nullptr, mode, [](WGPURequestDeviceStatus, WGPUDevice, WGPUStringView, void* held, void*) {
            heldFrom(held).heard();
        }, &held, nullptr });
    } },
    { "map", [](Held& held, WGPUCallbackMode mode) {
        WGPUBufferDescriptor descriptor { nullptr, { nullptr, 0 }, WGPUBufferUsage_MapRead, 16, false };
        // Stored in Held so that heard() drops the buffer while that buffer's own map callback is
        // running. The map covers the whole buffer, bytes 0 to 16.
        held.buffer = wgpuDeviceCreateBuffer(held.device, &descriptor);
        return wgpuBufferMapAsync(held.buffer, WGPUMapMode_Read, 0, 16, { nullptr, mode, [](WGPUMapAsyncStatus, WGPUStringView, void* held, void*) {
            heldFrom(held).heard();
        }, &held, nullptr });
    } },
    { "work done", [](Held& held, WGPUCallbackMode mode) {
        // wgpuDeviceGetQueue returns a reference the caller owns, and Held keeps it for the
        // callback to release. Work is submitted before the request, so there is something whose
        // completion can be reported.
        held.queue = wgpuDeviceGetQueue(held.device);
        submitEmptyWork(held.device, held.queue);
        return wgpuQueueOnSubmittedWorkDone(held.queue, { nullptr, mode, [](WGPUQueueWorkDoneStatus, WGPUStringView, void* held, void*) {
            heldFrom(held).heard();
        }, &held, nullptr });
    } },
    { "pop error scope", [](Held& held, WGPUCallbackMode mode) {
        // The pop needs a scope to take off the stack. Without this push it would report the empty
        // stack instead of an ordinary result.
        wgpuDevicePushErrorScope(held.device, WGPUErrorFilter_Validation);
        return wgpuDevicePopErrorScope(held.device, { nullptr, mode, [](WGPUPopErrorScopeStatus, WGPUErrorType, WGPUStringView, void* held, void*) {
            heldFrom(held).heard();
        }, &held, nullptr });
    } },
    { "lost by destroy", [](Held& held, WGPUCallbackMode mode) {
        // A lost callback can be given only in the descriptor when the device is requested, so the
        // device made by the test is replaced by one that has it.
        wgpuDeviceRelease(held.device);
        WGPUDeviceDescriptor descriptor { };
        descriptor.deviceLostCallbackInfo = releasingLostCallback(mode, held);
        held.device = requestDevice(held.instance, held.adapter, &descriptor);
        // The future is taken before the destroy, because the callback may run at once and release
        // held.device. The future is a plain id and stays usable as a value afterwards.
        WGPUFuture future = wgpuDeviceGetLostFuture(held.device);
        wgpuDeviceDestroy(held.device);
        return future;
    } },
    { "lost by release", [](Held& held, WGPUCallbackMode mode) {
        wgpuDeviceRelease(held.device);
        WGPUDeviceDescriptor descriptor { };
        descriptor.deviceLostCallbackInfo = releasingLostCallback(mode, held);
        // Kept in a local, because here the release itself is the operation under test. The future
        // must be read while this reference still exists.
        WGPUDevice device = requestDevice(held.instance, held.adapter, &descriptor);
        WGPUFuture future = wgpuDeviceGetLostFuture(device);
        // Cleared before the release: the callback calls releaseAll(), which would otherwise
        // release the same reference a second time.
        held.device = nullptr;
        wgpuDeviceRelease(device);
        return future;
    } },
};

// Runs the callback of `future` as its mode lets it run, once; the callback may release the instance.
bool runCallback(WGPUInstance instance, WGPUFuture future, WGPUCallbackMode mode, const std::atomic<int>& calls)
{
    // The predicate ends the wait at the first call, and the second condition rejects repeats: a
    // count of 2 satisfies the predicate but still makes the result false.
    return runCallbackOf(instance, future, mode, [&] { return calls != 0; }) && calls == 1;
}

TEST(WebGPUCallbackLifetime, TheInstanceReleasedInsideItsAdapterCallbackFromC)
{
    EXPECT_EQ(releaseTheInstanceInItsAdapterCallback(0), 1);
    EXPECT_EQ(releaseTheInstanceInItsAdapterCallback(1), 1);
}

// Eight kinds, three modes and two release orders make 48 cases. Each one builds its own instance,
// adapter and device, because the callback of the case before has released everything.
TEST(WebGPUCallbackLifetime, ACallbackMayReleaseEveryObjectItsCallerHolds)
{
    constexpr WGPUCallbackMode modes[] = { WGPUCallbackMode_WaitAnyOnly, WGPUCallbackMode_AllowProcessEvents, WGPUCallbackMode_AllowSpontaneous };
    for (auto& kind : releasingKinds) {
        for (auto mode : modes) {
            for (bool instanceFirst : { true, false }) {
                Held held;
                held.instanceFirst = instanceFirst;
                held.instance = createTimedInstance();
                held.adapter = requestAdapter(held.instance);
                held.device = requestDevice(held.instance, held.adapter);
                ASSERT_TRUE(held.device);
                // The callback sets held.instance to null, yet the wait needs a handle to be
                // called with. This copy adds no reference, so the callback may drop the last one
                // the test holds in the middle of that wait.
                WGPUInstance instance = held.instance;
                WGPUFuture future = kind.start(held, mode);
                EXPECT_TRUE(runCallback(instance, future, mode, held.calls)) << kind.name << " mode " << mode << " instance first " << instanceFirst;
                EXPECT_EQ(held.calls, 1) << kind.name << " mode " << mode;
                // A null handle shows that the callback did the releasing, since the test itself
                // has released nothing up to this point.
                EXPECT_FALSE(held.instance) << kind.name;
                // A callback never run must not keep the case's objects: release them here then.
                held.releaseAll();
            }
        }
    }
}

constexpr auto computeSource = "@compute @workgroup_size(1) fn main() { }\n"_s;
// One module has a single vertex and a single fragment entry point, so the pipeline descriptor can
// leave the entry point names out. The fragment stage writes location 0, which matches the one
// color target added below.
constexpr auto renderSource = "@vertex fn vs() -> @builtin(position) vec4f { return vec4f(0, 0, 0, 1); }\n@fragment fn fs() -> @location(0) vec4f { return vec4f(1); }\n"_s;

TEST(WebGPUCallbackLifetime, ACompletionMayReleaseEveryObjectOfTheObjectInterface)
{
    struct Objects {
        Orrin::RefPtr<WebGPU::Instance> instance;
        Orrin::RefPtr<WebGPU::Adapter> adapter;
        Orrin::RefPtr<WebGPU::Device> device;
        Orrin::RefPtr<WebGPU::Buffer> buffer;
        std::atomic<int> calls { 0 };

        // Drops the references from the buffer up to the instance, then counts. The order matters
        // for the test thread, which checks objects.instance once the count has changed. Kinds
        // that made no buffer just assign null to null.
        void heard()
        {
            buffer = nullptr;
            device = nullptr;
            adapter = nullptr;
            instance = nullptr;
            ++calls;
        }
    };
    struct Kind {
        const char* name;
        void (*start)(Objects&);
    };
    const Kind kinds[] = {
        { "adapter request", [](Objects& objects) {
            // The completion does not move the adapter out of its argument, so that reference
            // stays with whoever called it. Only the references in objects are dropped here.
            objects.instance->requestAdapter({ }, [&objects](Orrin::RefPtr<WebGPU::Adapter>&&) { objects.heard(); });
        } },
        { "device request", [](Objects& objects) {
            objects.adapter->requestDevice({ }, [&objects](WebGPU::Expected<Orrin::Ref<WebGPU::Device>, Orrin::String>&&) { objects.heard(); });
        } },
        { "compute pipeline", [](Objects& objects) {
            WebGPU::ComputePipelineDescriptor descriptor;
            descriptor.compute.module = objects.device->createShaderModule({ { }, computeSource });
            // The completion does not look at its result: a pipeline and an error both lead to
            // heard(), since the test is about lifetime and not about compiling.
            objects.device->createComputePipelineAsync(descriptor, [&objects](WebGPU::Expected<Orrin::Ref<WebGPU::ComputePipeline>, WebGPU::PipelineError>&&) { objects.heard(); });
        } },
        { "render pipeline", [](Objects& objects) {
            WebGPU::RenderPipelineDescriptor descriptor;
            descriptor.vertex.module = objects.device->createShaderModule({ { }, renderSource });
            WebGPU::FragmentState fragment;
            // Both stages share the module, as renderSource holds both entry points.
            fragment.module = descriptor.vertex.module;
            fragment.targets.append(WebGPU::ColorTargetState { });
            descriptor.fragment = std::move(fragment);
            objects.device->createRenderPipelineAsync(descriptor, [&objects](WebGPU::Expected<Orrin::Ref<WebGPU::RenderPipeline>, WebGPU::PipelineError>&&) { objects.heard(); });
        } },
        { "map", [](Objects& objects) {
            objects.buffer = objects.device->createBuffer({ { }, WebGPU::BufferUsage::MapRead, 16, false }).ptr();
            objects.buffer->mapAsync(WebGPU::MapMode::Read, 0, 16, [&objects](WebGPU::MapStatus) { objects.heard(); });
        } },
        { "work done", [](Objects& objects) {
            objects.device->queue()->onSubmittedWorkDone([&objects](bool) { objects.heard(); });
        } },
        { "lost", [](Objects& objects) {
            // Set before destroy(), which is what causes the loss to be reported.
            objects.device->setDeviceLostCallback([&objects](WebGPU::DeviceLostReason, Orrin::String&&) { objects.heard(); });
            objects.device->destroy();
        } },
    };
    for (auto& kind : kinds) {
        // Without the hook the instance gets no scheduleWork function, the work list stays empty,
        // and runWorkUntil only polls and sleeps. With it, this thread has to run the queued items
        // itself.
        for (bool withHook : { false, true }) {
            // The list and its mutex are shared with the hook by copying the pointers into it. The
            // hook can then still add work safely after the test has dropped its instance, for as
            // long as anything keeps the hook.
            auto work = std::make_shared<std::vector<Orrin::Function<void()>>>();
            auto lock = std::make_shared<std::mutex>();
            Objects objects;
            WebGPU::InstanceDescriptor descriptor;
            if (withHook) {
                descriptor.scheduleWork = [work, lock](Orrin::Function<void()>&& item) {
                    // Items may be added from another thread while the test takes them out.
                    std::lock_guard guard { *lock };
                    work->push_back(std::move(item));
                };
            }
            objects.instance = WebGPU::createInstance(std::move(descriptor));
            // Runs the scheduled work until `done` holds, for at most about ten seconds.
            auto runWorkUntil = [&](auto&& done) {
                for (int i = 0; i < 10'000 && !done(); ++i) {
                    std::vector<Orrin::Function<void()>> items;
                    {
                        std::lock_guard guard { *lock };
                        // The list is emptied under the lock but its items run after the lock is
                        // gone. An item that schedules more work would otherwise lock the same
                        // mutex again and hang. What it adds is picked up in the next round.
                        items.swap(*work);
                    }
                    for (auto& item : items)
                        item();
                    // Asked again so that the wait ends without another sleep when the items just
                    // run were enough. At one millisecond a round, 10'000 rounds give the ten
                    // seconds.
                    if (!done())
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            };
            // Atomic and set after the move, so that when the loop sees true the adapter is
            // already in objects, whichever thread ran the completion.
            std::atomic<bool> hasAdapter { false };
            objects.instance->requestAdapter({ }, [&](Orrin::RefPtr<WebGPU::Adapter>&& adapter) {
                objects.adapter = std::move(adapter);
                hasAdapter = true;
            });
            runWorkUntil([&] { return hasAdapter.load(); });
            ASSERT_TRUE(objects.adapter);
            std::atomic<bool> hasDevice { false };
            objects.adapter->requestDevice({ }, [&](WebGPU::Expected<Orrin::Ref<WebGPU::Device>, Orrin::String>&& result) {
                if (result)
                    objects.device = result.value().ptr();
                // Set for a failure too. The wait then ends at once and the assertion below
                // reports the missing device, instead of the loop running to its limit.
                hasDevice = true;
            });
            runWorkUntil([&] { return hasDevice.load(); });
            ASSERT_TRUE(objects.device);
            kind.start(objects);
            runWorkUntil([&] { return objects.calls != 0; });
            EXPECT_EQ(objects.calls, 1) << kind.name << " hook " << withHook;
            EXPECT_FALSE(objects.instance) << kind.name;
        }
    }
}

// The callbacks of calls made after the instance's last release, with the native status value of each kind.
// Each callback also releases the object the call was made with, while the call still runs.
TEST(WebGPUCallbackLifetime, CallbacksOfCallsAfterTheInstanceIsGoneAreCancelledOnce)
{
    // These fields are plain, not atomic, because the callbacks are expected to run inside the
    // starting call, on the test's own thread.
    struct Heard {
        int calls { 0 };
        uint32_t status { 0 };
        int lostCalls { 0 };
        uint32_t lostReason { 0 };
        bool lostDeviceWasNull { false };
        // Drops the reference to the object the call was made with. A starter sets it before the
        // call, since the callback runs before that call returns.
        std::function<void()> releaseCallee;

        void heard(uint32_t heardStatus)
        {
            ++calls;
            status = heardStatus;
            // The function is moved out before it runs, which leaves the member empty. The object
            // is thus released once even if the callback came twice, and the cleanup after the
            // call can tell whether this was done.
            if (releaseCallee)
                std::exchange(releaseCallee, nullptr)();
        }
    };
    struct Kind {
        const char* name;
        void (*start)(WGPUDevice, WGPUCallbackMode, Heard&);
        // The kinds use different status enums, so the expected value is kept as a plain 32-bit
        // number.
        uint32_t cancelled;
        // True only for the device request, whose descriptor also carries a lost callback that
        // must be told.
        bool reportsLoss;
    };
    const Kind kinds[] = {
        { "map", [](WGPUDevice device, WGPUCallbackMode mode, Heard& heard) {
            WGPUBufferDescriptor descriptor { nullptr, { nullptr, 0 }, WGPUBufferUsage_MapRead, 16, false };
            WGPUBuffer buffer = wgpuDeviceCreateBuffer(device, &descriptor);
            heard.releaseCallee = [buffer] { wgpuBufferRelease(buffer); };
            wgpuBufferMapAsync(buffer, WGPUMapMode_Read, 0, 16, { nullptr, mode, [](WGPUMapAsyncStatus status, WGPUStringView, void* slot, void*) {
                static_cast<Heard*>(slot)->heard(status);
            }, &heard, nullptr });
        }, WGPUMapAsyncStatus_CallbackCancelled, false },
        { "work done", [](WGPUDevice device, WGPUCallbackMode mode, Heard& heard) {
            WGPUQueue queue = wgpuDeviceGetQueue(device);
            submitEmptyWork(device, queue);
            heard.releaseCallee = [queue] { wgpuQueueRelease(queue); };
            wgpuQueueOnSubmittedWorkDone(queue, { nullptr, mode, [](WGPUQueueWorkDoneStatus status, WGPUStringView, void* slot, void*) {
                static_cast<Heard*>(slot)->heard(status);
            }, &heard, nullptr });
        }, WGPUQueueWorkDoneStatus_CallbackCancelled, false },
        { "pop error scope", [](WGPUDevice device, WGPUCallbackMode mode, Heard& heard) {
            // The test goes on using the device after the call, so the callback is given an extra
            // reference to release and the test's own stays.
            wgpuDeviceAddRef(device);
            heard.releaseCallee = [device] { wgpuDeviceRelease(device); };
            wgpuDevicePushErrorScope(device, WGPUErrorFilter_Validation);
            wgpuDevicePopErrorScope(device, { nullptr, mode, [](WGPUPopErrorScopeStatus status, WGPUErrorType, WGPUStringView, void* slot, void*) {
                static_cast<Heard*>(slot)->heard(status);
            }, &heard, nullptr });
        }, WGPUPopErrorScopeStatus_CallbackCancelled, false },
        { "device request", [](WGPUDevice device, WGPUCallbackMode mode, Heard& heard) {
            // Returns a new reference to the adapter, separate from the one the test holds, and
            // the callback releases it during the request.
            WGPUAdapter adapter = wgpuDeviceGetAdapter(device);
            heard.releaseCallee = [adapter] { wgpuAdapterRelease(adapter); };
            WGPUDeviceDescriptor descriptor { };
            // Shares the slot with the request's callback but writes only the lost fields, so the
            // two calls are counted apart. The device argument points to a handle, and it is that
            // handle which must be null.
            descriptor.deviceLostCallbackInfo = { nullptr, mode, [](WGPUDevice const* device, WGPUDeviceLostReason reason, WGPUStringView, void* slot, void*) {
                auto& heard = *static_cast<Heard*>(slot);
                ++heard.lostCalls;
                heard.lostReason = reason;
                heard.lostDeviceWasNull = !*device;
            }, &heard, nullptr };
            wgpuAdapterRequestDevice(adapter, &descriptor, { nullptr, mode, [](WGPURequestDeviceStatus status, WGPUDevice device, WGPUStringView, void* slot, void*) {
                EXPECT_FALSE(device);
                static_cast<Heard*>(slot)->heard(status);
            }, &heard, nullptr });
        }, WGPURequestDeviceStatus_CallbackCancelled, true },
    };
    constexpr WGPUCallbackMode modes[] = { WGPUCallbackMode_WaitAnyOnly, WGPUCallbackMode_AllowProcessEvents, WGPUCallbackMode_AllowSpontaneous };
    for (auto& kind : kinds) {
        for (auto mode : modes) {
            WGPUInstance instance = createTimedInstance();
            WGPUAdapter adapter = requestAdapter(instance);
            WGPUDevice device = requestDevice(instance, adapter);
            ASSERT_TRUE(device);
            // The last reference to the instance goes while the adapter and the device are still
            // held, so the calls below are made on living objects without an instance.
            wgpuInstanceRelease(instance);
            Heard heard;
            // No wait can run the callback any more: it runs within the call.
            kind.start(device, mode, heard);
            EXPECT_EQ(heard.calls, 1) << kind.name << " mode " << mode;
            EXPECT_EQ(heard.status, kind.cancelled) << kind.name << " mode " << mode;
            EXPECT_EQ(heard.lostCalls, kind.reportsLoss ? 1 : 0) << kind.name << " mode " << mode;
            if (kind.reportsLoss) {
                EXPECT_EQ(heard.lostReason, static_cast<uint32_t>(WGPUDeviceLostReason_CallbackCancelled)) << kind.name;
                EXPECT_TRUE(heard.lostDeviceWasNull) << kind.name;
            }
            // Still set only if the callback never ran. The reference is then dropped here, so
            // that a failed case does not keep the object.
            if (heard.releaseCallee)
                std::exchange(heard.releaseCallee, nullptr)();
            // Whatever finishes later calls nothing again.
            WGPUQueue queue = wgpuDeviceGetQueue(device);
            submitEmptyWork(device, queue);
            wgpuQueueRelease(queue);
            wgpuDeviceDestroy(device);
            wgpuDeviceRelease(device);
            wgpuAdapterRelease(adapter);
            // Gives other threads a moment to deliver a late second call. The counts are then
            // checked again and must be the same as before the destroy.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_EQ(heard.calls, 1) << kind.name << " mode " << mode;
            EXPECT_EQ(heard.lostCalls, kind.reportsLoss ? 1 : 0) << kind.name << " mode " << mode;
        }
    }
}

// Each kind raises a validation error whose uncaptured-error callback releases the device and the object of
// the failing call, while that call still runs.
TEST(WebGPUCallbackLifetime, TheUncapturedErrorCallbackMayReleaseTheDeviceAndTheCallsObject)
{
    struct Releaser {
        int calls { 0 };
        // Owns the references the callback is to drop: the device's and, for some kinds, that of
        // the object the failing call is made on.
        std::vector<std::function<void()>> releases;

        static void heard(WGPUDevice const*, WGPUErrorType, WGPUStringView, void* slot, void*)
        {
            auto& releaser = *static_cast<Releaser*>(slot);
            ++releaser.calls;
            // The list is taken out before anything runs, so an error raised by one of the
            // releases would find it empty and release nothing twice.
            for (auto& release : std::exchange(releaser.releases, { }))
                release();
        }
    };
    struct Kind {
        const char* name;
        // Returns the object the failing call made, if any, for the case to release.
        std::function<void()> (*fail)(WGPUDevice, Releaser&);
    };
    const Kind kinds[] = {
        { "buffer", [](WGPUDevice device, Releaser&) -> std::function<void()> {
            // A usage of 0 is the error here. The call still returns a handle, to an invalid
            // buffer, and that handle needs a release like any other.
            WGPUBufferDescriptor descriptor { nullptr, { nullptr, 0 }, 0, 16, false };
            WGPUBuffer buffer = wgpuDeviceCreateBuffer(device, &descriptor);
            return [buffer] { wgpuBufferRelease(buffer); };
        } },
        { "texture", [](WGPUDevice device, Releaser&) -> std::function<void()> {
            // Format, dimension, size and counts are filled in properly and usage is left at zero,
            // so the missing usage is what fails.
            WGPUTextureDescriptor descriptor { };
            descriptor.format = WGPUTextureFormat_RGBA8Unorm;
            descriptor.dimension = WGPUTextureDimension_2D;
            descriptor.size = { 4, 4, 1 };
            descriptor.mipLevelCount = 1;
            descriptor.sampleCount = 1;
            WGPUTexture texture = wgpuDeviceCreateTexture(device, &descriptor);
            return [texture] { wgpuTextureRelease(texture); };
        } },
        { "error filter", [](WGPUDevice device, Releaser&) -> std::function<void()> {
            // The cast passes a value that is no enumerator. No object comes out of this call, so
            // there is nothing for the case to release.
            wgpuDevicePushErrorScope(device, static_cast<WGPUErrorFilter>(77));
            return nullptr;
        } },
        { "view of an invalid texture", [](WGPUDevice device, Releaser& releaser) -> std::function<void()> {
            WGPUTextureDescriptor descriptor { };
            descriptor.format = WGPUTextureFormat_RGBA8Unorm;
            descriptor.dimension = WGPUTextureDimension_2D;
            descriptor.size = { 4, 4, 1 };
            descriptor.mipLevelCount = 1;
            descriptor.sampleCount = 1;
            // Made invalid inside an error scope, so that only the view's error reaches the callback.
            wgpuDevicePushErrorScope(device, WGPUErrorFilter_Validation);
            WGPUTexture texture = wgpuDeviceCreateTexture(device, &descriptor);
            // Takes the texture's error off the stack without a callback. The scope must be gone
            // before the view is made, or it would catch the view's error as well and the
            // uncaptured callback would stay silent.
            wgpuDevicePopErrorScope(device, { nullptr, WGPUCallbackMode_AllowSpontaneous, nullptr, nullptr, nullptr });
            // Registered before the view is created, because that call raises the error and the
            // texture has to disappear while it is running.
            releaser.releases.push_back([texture] { wgpuTextureRelease(texture); });
            WGPUTextureView view = wgpuTextureCreateView(texture, nullptr);
            return [view] { wgpuTextureViewRelease(view); };
        } },
        { "finish twice", [](WGPUDevice device, Releaser& releaser) -> std::function<void()> {
            WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(device, nullptr);
            WGPUCommandBuffer first = wgpuCommandEncoderFinish(encoder, nullptr);
            wgpuCommandBufferRelease(first);
            // The first finish succeeds and raises nothing. The encoder's release is added only
            // for the second finish, which fails because the encoder is already finished.
            releaser.releases.push_back([encoder] { wgpuCommandEncoderRelease(encoder); });
            WGPUCommandBuffer second = wgpuCommandEncoderFinish(encoder, nullptr);
            return [second] { wgpuCommandBufferRelease(second); };
        } },
        { "submit twice", [](WGPUDevice device, Releaser& releaser) -> std::function<void()> {
            WGPUQueue queue = wgpuDeviceGetQueue(device);
            WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(device, nullptr);
            WGPUCommandBuffer commandBuffer = wgpuCommandEncoderFinish(encoder, nullptr);
            wgpuCommandEncoderRelease(encoder);
            // The first submit is valid and uses up the command buffer, so the second submit of
            // the same one is the error.
            wgpuQueueSubmit(queue, 1, &commandBuffer);
            releaser.releases.push_back([queue] { wgpuQueueRelease(queue); });
            wgpuQueueSubmit(queue, 1, &commandBuffer);
            // The command buffer is an argument of the failing call and not the object it is made
            // on, so the case releases it after the call.
            return [commandBuffer] { wgpuCommandBufferRelease(commandBuffer); };
        } },
        { "map mode", [](WGPUDevice device, Releaser& releaser) -> std::function<void()> {
            WGPUBufferDescriptor descriptor { nullptr, { nullptr, 0 }, WGPUBufferUsage_MapRead, 16, false };
            WGPUBuffer buffer = wgpuDeviceCreateBuffer(device, &descriptor);
            releaser.releases.push_back([buffer] { wgpuBufferRelease(buffer); });
            // A mode of 0 asks for neither reading nor writing, which is the error. The map's own
            // callback is null, since only the uncaptured error is counted.
            wgpuBufferMapAsync(buffer, 0, 0, 16, { nullptr, WGPUCallbackMode_AllowSpontaneous, nullptr, nullptr, nullptr });
            return nullptr;
        } },
    };
    for (auto& kind : kinds) {
        Releaser releaser;
        WGPUDeviceDescriptor descriptor { };
        // This callback has no mode and no future. The test reads the count right after the
        // failing call, without any wait.
        descriptor.uncapturedErrorCallbackInfo = { nullptr, Releaser::heard, &releaser, nullptr };
        WGPUInstance instance = createTimedInstance();
        WGPUAdapter adapter = requestAdapter(instance);
        WGPUDevice device = requestDevice(instance, adapter, &descriptor);
        ASSERT_TRUE(device);
        // The list now owns the test's device reference, which is why there is no device release
        // at the end. It is added before fail runs, so the callback drops the device first and the
        // call's object after it.
        releaser.releases.push_back([device] { wgpuDeviceRelease(device); });
        auto releaseMade = kind.fail(device, releaser);
        EXPECT_EQ(releaser.calls, 1) << kind.name;
        if (releaseMade)
            releaseMade();
        // Empty when the callback ran. Otherwise this releases the device and the object that it
        // would have released.
        for (auto& release : std::exchange(releaser.releases, { }))
            release();
        wgpuAdapterRelease(adapter);
        wgpuInstanceRelease(instance);
    }
}

struct LostHeard {
    std::atomic<int> calls { 0 };
    WGPUDeviceLostReason reason { WGPUDeviceLostReason_Unknown };
    bool deviceWasNull { false };
    bool hasMessage { false };
    // Which callback ran first: 'l' for the lost callback, 'r' for the request's.
    std::string order;
    std::thread::id thread;
};

WGPUDeviceLostCallbackInfo recordingLostCallback(WGPUCallbackMode mode, LostHeard& heard)
{
    // Writes every field before raising the atomic count, so a test that has seen the count change
    // can read the plain fields even if another thread wrote them.
    return { nullptr, mode, [](WGPUDevice const* device, WGPUDeviceLostReason reason, WGPUStringView message, void* slot, void*) {
        auto& heard = *static_cast<LostHeard*>(slot);
        heard.reason = reason;
        heard.deviceWasNull = !*device;
        // Needs both a pointer and a length other than zero. A message marked with WGPU_STRLEN
        // passes as well, since that marker is not zero.
        heard.hasMessage = message.data && message.length;
        heard.order += 'l';
        heard.thread = std::this_thread::get_id();
        ++heard.calls;
    }, &heard, nullptr };
}

TEST(WebGPUCallbackLifetime, AFailedDeviceRequestReportsItsLossOnceWithNoDevice)
{
    static constexpr uint32_t feature = 1;
    WGPULimits tooLarge = WGPU_LIMITS_INIT;
    // The initializer leaves the other limits undefined, so this one alone makes the request fail.
    tooLarge.maxBindGroups = 1'000'000;
    struct Row {
        const char* name;
        bool feature;
        bool limits;
    };
    const Row rows[] = { { "feature", true, false }, { "limit", false, true } };
    constexpr WGPUCallbackMode modes[] = { WGPUCallbackMode_WaitAnyOnly, WGPUCallbackMode_AllowProcessEvents, WGPUCallbackMode_AllowSpontaneous };
    for (auto& row : rows) {
        // Only the mode of the lost callback changes. The request always uses WaitAnyOnly, so its
        // callback waits for the test's wait or for the end of the instance. Two rows, three modes
        // and two endings make 12 cases.
        for (auto lostMode : modes) {
            for (bool releaseFirst : { false, true }) {
                NativeObjects objects;
                LostHeard lost;
                WGPUDeviceDescriptor descriptor { };
                if (row.feature) {
                    descriptor.requiredFeatureCount = 1;
                    descriptor.requiredFeatures = &feature;
                }
                if (row.limits)
                    descriptor.requiredLimits = &tooLarge;
                descriptor.deviceLostCallbackInfo = recordingLostCallback(lostMode, lost);
                struct Request {
                    // Lets the request's callback add its letter to the same string as the lost
                    // callback, which makes the order of the two visible.
                    LostHeard* lost;
                    int calls { 0 };
                    WGPURequestDeviceStatus status { };
                } request { &lost };
                WGPUFuture future = wgpuAdapterRequestDevice(objects.adapter, &descriptor, { nullptr, WGPUCallbackMode_WaitAnyOnly, [](WGPURequestDeviceStatus status, WGPUDevice device, WGPUStringView, void* slot, void*) {
                    auto& request = *static_cast<Request*>(slot);
                    ++request.calls;
                    request.status = status;
                    request.lost->order += 'r';
                    EXPECT_FALSE(device);
                }, &request, nullptr });
                // When the instance is released early, a new one takes its place in objects, so
                // objects still holds an instance of its own and not the released handle.
                if (releaseFirst) {
                    // The instance goes before the wait: both callbacks are cancelled, once each.
                    wgpuInstanceRelease(std::exchange(objects.instance, createTimedInstance()));
                    EXPECT_EQ(request.status, WGPURequestDeviceStatus_CallbackCancelled) << row.name;
                    EXPECT_EQ(lost.reason, WGPUDeviceLostReason_CallbackCancelled) << row.name;
                } else {
                    // A timeout of 0 only polls, so the failed request must already be complete by
                    // now.
                    EXPECT_TRUE(waitFor(objects.instance, future, 0)) << row.name;
                    EXPECT_EQ(request.status, WGPURequestDeviceStatus_Error) << row.name;
                    EXPECT_EQ(lost.reason, WGPUDeviceLostReason_FailedCreation) << row.name;
                    // Waiting again for a completed future succeeds too, and the counts below show
                    // that it runs no callback a second time.
                    EXPECT_TRUE(waitFor(objects.instance, future, 0)) << row.name;
                }
                EXPECT_EQ(request.calls, 1) << row.name;
                EXPECT_EQ(lost.calls, 1) << row.name << " mode " << lostMode;
                EXPECT_TRUE(lost.deviceWasNull) << row.name;
                EXPECT_TRUE(lost.hasMessage) << row.name;
                // The loss is heard first and the request second. A repeated or swapped call would
                // give another string, such as "llr" or "rl". No case waits for the lost future,
                // so the loss has to arrive along with the request.
                EXPECT_EQ(lost.order, "lr") << row.name;
            }
        }
    }
}

TEST(WebGPUCallbackLifetime, AReleasedDeviceIsReportedNullHoweverItsLastReferencesGo)
{
    NativeObjects objects;
    constexpr int rounds = 300;
    for (int round = 0; round < rounds; ++round) {
        // Made anew for each round, and before the device whose callback points to it.
        LostHeard lost;
        WGPUDeviceDescriptor descriptor { };
        descriptor.deviceLostCallbackInfo = recordingLostCallback(WGPUCallbackMode_AllowSpontaneous, lost);
        WGPUDevice device = requestDevice(objects.instance, objects.adapter, &descriptor);
        ASSERT_TRUE(device);
        // Of the 300 rounds, 100 drop a single reference on this thread and 200 let two threads
        // race for the last one.
        if (round % 3 == 0) {
            wgpuDeviceRelease(device);
        } else {
            // Two threads drop the last two references at once.
            wgpuDeviceAddRef(device);
            std::atomic<int> ready { 0 };
            auto release = [&] {
                // Each thread announces itself and spins until both have arrived, so that the two
                // releases overlap as closely as possible. Starting the thread alone would often
                // let one release finish before the other began.
                ++ready;
                while (ready < 2) { }
                wgpuDeviceRelease(device);
            };
            std::thread other(release);
            release();
            // After the join both references are gone, and ready and release are no longer used by
            // the other thread when the block ends.
            other.join();
        }
        // The callback runs on the callbacks' threads, never inside a release.
        runCallbackOf(objects.instance, WGPUFuture { 0 }, WGPUCallbackMode_AllowSpontaneous, [&] { return lost.calls != 0; });
        ASSERT_EQ(lost.calls, 1) << round;
        // Would fail if the callback ran inside the release on this thread.
        EXPECT_NE(lost.thread, std::this_thread::get_id()) << round;
        // Letting the last reference go is reported with the same reason as an explicit destroy.
        EXPECT_EQ(lost.reason, WGPUDeviceLostReason_Destroyed) << round;
        ASSERT_TRUE(lost.deviceWasNull) << round;
    }
}

} // namespace

} // namespace WebGPUTests
