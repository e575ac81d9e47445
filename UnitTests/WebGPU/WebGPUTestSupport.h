#pragma once

#include "Platform/WebGPU/WebGPU.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace WebGPUTests {

constexpr uint64_t tenSeconds = 10'000'000'000;

inline WGPUInstance createTimedInstance()
{
    static constexpr WGPUInstanceFeatureName timedWaitAny = WGPUInstanceFeatureName_TimedWaitAny;
    WGPUInstanceDescriptor descriptor { nullptr, 1, &timedWaitAny, nullptr };
    return wgpuCreateInstance(&descriptor);
}

inline bool waitFor(WGPUInstance instance, WGPUFuture future, uint64_t timeout = tenSeconds)
{
    WGPUFutureWaitInfo info { future, false };
    return wgpuInstanceWaitAny(instance, 1, &info, timeout) == WGPUWaitStatus_Success && info.completed;
}

inline WGPUAdapter requestAdapter(WGPUInstance instance)
{
    WGPUAdapter adapter = nullptr;
    WGPURequestAdapterCallbackInfo info { nullptr, WGPUCallbackMode_WaitAnyOnly, [](WGPURequestAdapterStatus, WGPUAdapter adapter, WGPUStringView, void* slot, void*) {
        *static_cast<WGPUAdapter*>(slot) = adapter;
    }, &adapter, nullptr };
    EXPECT_TRUE(waitFor(instance, wgpuInstanceRequestAdapter(instance, nullptr, info)));
    return adapter;
}

inline WGPUDevice requestDevice(WGPUInstance instance, WGPUAdapter adapter, const WGPUDeviceDescriptor* descriptor = nullptr)
{
    WGPUDevice device = nullptr;
    WGPURequestDeviceCallbackInfo info { nullptr, WGPUCallbackMode_WaitAnyOnly, [](WGPURequestDeviceStatus, WGPUDevice device, WGPUStringView, void* slot, void*) {
        *static_cast<WGPUDevice*>(slot) = device;
    }, &device, nullptr };
    EXPECT_TRUE(waitFor(instance, wgpuAdapterRequestDevice(adapter, descriptor, info)));
    return device;
}

// An instance, adapter and device of the native interface, released in reverse order.
struct NativeObjects {
    explicit NativeObjects(const WGPUDeviceDescriptor* descriptor = nullptr)
        : instance(createTimedInstance())
        , adapter(requestAdapter(instance))
        , device(requestDevice(instance, adapter, descriptor))
    {
    }
    ~NativeObjects()
    {
        if (device)
            wgpuDeviceRelease(device);
        wgpuAdapterRelease(adapter);
        wgpuInstanceRelease(instance);
    }

    WGPUInstance instance;
    WGPUAdapter adapter;
    WGPUDevice device;
};

// Records the uncaptured errors of a device, for descriptors that install it.
struct ErrorLog {
    static void record(WGPUDevice const*, WGPUErrorType type, WGPUStringView message, void* log, void*)
    {
        static_cast<ErrorLog*>(log)->errors.push_back({ type, std::string(message.data ? message.data : "", message.data ? message.length : 0) });
    }

    WGPUDeviceDescriptor descriptor()
    {
        WGPUDeviceDescriptor descriptor { };
        descriptor.uncapturedErrorCallbackInfo = { nullptr, record, this, nullptr };
        return descriptor;
    }

    std::vector<std::pair<WGPUErrorType, std::string>> errors;
};

// Submits one empty command buffer, so that work-done callbacks wait behind it.
inline void submitEmptyWork(WGPUDevice device, WGPUQueue queue)
{
    WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(device, nullptr);
    WGPUCommandBuffer commandBuffer = wgpuCommandEncoderFinish(encoder, nullptr);
    wgpuQueueSubmit(queue, 1, &commandBuffer);
    wgpuCommandBufferRelease(commandBuffer);
    wgpuCommandEncoderRelease(encoder);
}

// Runs `scenario` on a thread of its own and tells whether it returned within `limit`, so that a hang fails
// its test alone. A scenario that hangs is left running: it must own everything it uses.
inline bool finishesWithin(std::chrono::milliseconds limit, std::function<void()>&& scenario)
{
    struct State {
        std::mutex mutex;
        std::condition_variable condition;
        bool done { false };
    };
    auto state = std::make_shared<State>();
    std::thread([state, scenario = std::move(scenario)]() mutable {
        scenario();
        scenario = nullptr;
        std::lock_guard lock { state->mutex };
        state->done = true;
        state->condition.notify_all();
    }).detach();
    std::unique_lock lock { state->mutex };
    return state->condition.wait_for(lock, limit, [&] { return state->done; });
}

// Lets the callback of `future` run as its mode allows, until `called` holds or about ten seconds have
// passed. The callback may release the instance: nothing touches it once `called` holds.
template<typename Called>
bool runCallbackOf(WGPUInstance instance, WGPUFuture future, WGPUCallbackMode mode, Called&& called)
{
    if (mode == WGPUCallbackMode_WaitAnyOnly)
        return waitFor(instance, future) && called();
    for (int i = 0; i < 10'000 && !called(); ++i) {
        if (mode == WGPUCallbackMode_AllowProcessEvents)
            wgpuInstanceProcessEvents(instance);
        if (!called())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return called();
}

// A gate that work waits at until the test opens it, for as many waiters as need it.
struct Gate {
    void open()
    {
        std::lock_guard lock { mutex };
        isOpen = true;
        condition.notify_all();
    }
    bool waitOpen(std::chrono::seconds limit = std::chrono::seconds(30))
    {
        std::unique_lock lock { mutex };
        return condition.wait_for(lock, limit, [&] { return isOpen; });
    }

    std::mutex mutex;
    std::condition_variable condition;
    bool isOpen { false };
};

} // namespace WebGPUTests
