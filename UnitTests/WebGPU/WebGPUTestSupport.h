#pragma once

#include "Platform/WebGPU/WebGPU.h"

#include <gtest/gtest.h>

#include <string>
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

} // namespace WebGPUTests
