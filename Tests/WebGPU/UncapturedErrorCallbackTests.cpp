/*
 * Checks when and where a device's uncaptured error callback runs: inside the failing call, on the
 * calling thread, not for errors that an error scope catches, and not after the device is
 * destroyed. The callback appends to an error list owned by the case, whose address is passed
 * along when the device is requested. Cases then provoke validation errors and inspect the list.
 * The list is declared before the release guard, so it is still there when the device is released.
 */
#include "Platform/WebGPU/webgpu.h"
#include "orrin/ScopeExit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace TestTesselAPI {

// The message is copied into a string because the view given to the callback need not outlive the
// call. The device is stored as a plain handle, without taking a reference.
struct UncapturedError {
    WGPUDevice device;
    WGPUErrorType type;
    std::string message;
    void* userdata2;
    std::thread::id thread;
};

// Only its address is used, as a value the callback must receive unchanged.
static int userdata2Marker;
static constexpr uint64_t waitTimeoutNanoseconds = 10'000'000'000;

// Blocks for up to 10 seconds. Callbacks registered as WaitAnyOnly run inside this call, so the
// helpers below can read their result variable once it has succeeded.
static void waitFor(WGPUInstance instance, WGPUFuture future)
{
    WGPUFutureWaitInfo waitInfo { future, false };
    EXPECT_EQ(wgpuInstanceWaitAny(instance, 1, &waitInfo, waitTimeoutNanoseconds), WGPUWaitStatus_Success);
    EXPECT_TRUE(waitInfo.completed);
}

static WGPUAdapter requestAdapter(WGPUInstance instance)
{
    WGPUAdapter adapter = nullptr;
    WGPURequestAdapterCallbackInfo callbackInfo { nullptr, WGPUCallbackMode_WaitAnyOnly, [](WGPURequestAdapterStatus status, WGPUAdapter adapter, WGPUStringView, void* userdata1, void*) {
        EXPECT_EQ(status, WGPURequestAdapterStatus_Success);
        *static_cast<WGPUAdapter*>(userdata1) = adapter;
    }, &adapter, nullptr };
    waitFor(instance, wgpuInstanceRequestAdapter(instance, nullptr, callbackInfo));
    return adapter;
}

static void recordUncapturedError(WGPUDevice const* device, WGPUErrorType type, WGPUStringView message, void* userdata1, void* userdata2)
{
    // No lock: only the thread making the failing call appends, and the case reads after joining it.
    auto& errors = *static_cast<std::vector<UncapturedError>*>(userdata1);
    // SIZE_MAX marks a null-terminated string, so "abc" with that length gives 3. The null check
    // comes first because a view with null data may carry SIZE_MAX too, and strlen must not get a
    // null pointer.
    size_t length = !message.data ? 0 : message.length == SIZE_MAX ? std::strlen(message.data) : message.length;
    errors.push_back({ *device, type, std::string(message.data ? message.data : "", length), userdata2, std::this_thread::get_id() });
}

static WGPUDevice requestDevice(WGPUInstance instance, WGPUAdapter adapter, std::vector<UncapturedError>* errors)
{
    WGPUDevice device = nullptr;
    WGPUDeviceDescriptor descriptor { };
    descriptor.label = { nullptr, SIZE_MAX };
    descriptor.defaultQueue.label = { nullptr, SIZE_MAX };
    // With a null list the callback info stays zeroed, which requests a device without an
    // uncaptured error callback. IsOptional uses this.
    if (errors)
        descriptor.uncapturedErrorCallbackInfo = { nullptr, recordUncapturedError, errors, &userdata2Marker };
    WGPURequestDeviceCallbackInfo callbackInfo { nullptr, WGPUCallbackMode_WaitAnyOnly, [](WGPURequestDeviceStatus status, WGPUDevice device, WGPUStringView, void* userdata1, void*) {
        EXPECT_EQ(status, WGPURequestDeviceStatus_Success);
        *static_cast<WGPUDevice*>(userdata1) = device;
    }, &device, nullptr };
    waitFor(instance, wgpuAdapterRequestDevice(adapter, &descriptor, callbackInfo));
    return device;
}

// Closes the innermost scope and returns the type of error it caught, or NoError if it caught
// none.
static WGPUErrorType popErrorScope(WGPUInstance instance, WGPUDevice device)
{
    WGPUErrorType type = WGPUErrorType_NoError;
    WGPUPopErrorScopeCallbackInfo callbackInfo { nullptr, WGPUCallbackMode_WaitAnyOnly, [](WGPUPopErrorScopeStatus status, WGPUErrorType type, WGPUStringView, void* userdata1, void*) {
        EXPECT_EQ(status, WGPUPopErrorScopeStatus_Success);
        *static_cast<WGPUErrorType*>(userdata1) = type;
    }, &type, nullptr };
    waitFor(instance, wgpuDevicePopErrorScope(device, callbackInfo));
    return type;
}

// Map-read together with map-write is forbidden: exactly one validation error.
static void createInvalidBuffer(WGPUDevice device)
{
    WGPUBufferDescriptor descriptor { nullptr, { nullptr, SIZE_MAX }, 3, 4, false };
    // Creation yields a handle even for an invalid buffer, so it is released like a valid one.
    wgpuBufferRelease(wgpuDeviceCreateBuffer(device, &descriptor));
}

// Releases the case's device on every path, fatal failures included, while the error list it points at
// still lives.
static auto releaseOnExit(WGPUDevice& device)
{
    // Captures the variable by reference and clears it on release; a null handle from a failed
    // request is skipped.
    return Orrin::makeScopeExit([&device] {
        if (device)
            wgpuDeviceRelease(std::exchange(device, nullptr));
    });
}

class WebGPUUncapturedErrorCallback : public testing::Test {
public:
    void SetUp() override
    {
        // waitFor passes a non-zero timeout, which needs this feature. The fixture stops at the
        // adapter, and each case requests its own device.
        static constexpr WGPUInstanceFeatureName timedWaitAny = WGPUInstanceFeatureName_TimedWaitAny;
        WGPUInstanceDescriptor descriptor { nullptr, 1, &timedWaitAny, nullptr };
        m_instance = wgpuCreateInstance(&descriptor);
        ASSERT_TRUE(m_instance);
        m_adapter = requestAdapter(m_instance);
        ASSERT_TRUE(m_adapter);
    }

    void TearDown() override
    {
        if (m_adapter)
            wgpuAdapterRelease(m_adapter);
        if (m_instance)
            wgpuInstanceRelease(m_instance);
    }

protected:
    WGPUInstance m_instance { nullptr };
    WGPUAdapter m_adapter { nullptr };
};

TEST_F(WebGPUUncapturedErrorCallback, IsCalledInTheCallThatGeneratesTheError)
{
    std::vector<UncapturedError> errors;
    WGPUDevice device = requestDevice(m_instance, m_adapter, &errors);
    auto release = releaseOnExit(device);
    ASSERT_TRUE(device);

    createInvalidBuffer(device);
    // Fatal, because the lines below index errors[0]. Nothing waits or processes events before
    // this check, so the callback must have run inside the failing call.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].device, device);
    EXPECT_EQ(errors[0].type, WGPUErrorType_Validation);
    EXPECT_FALSE(errors[0].message.empty());
    EXPECT_EQ(errors[0].userdata2, &userdata2Marker);
    EXPECT_EQ(errors[0].thread, std::this_thread::get_id());

    createInvalidBuffer(device);
    EXPECT_EQ(errors.size(), 2u);
}

TEST_F(WebGPUUncapturedErrorCallback, IsCalledOnTheThreadThatGeneratesTheError)
{
    std::vector<UncapturedError> errors;
    WGPUDevice device = requestDevice(m_instance, m_adapter, &errors);
    auto release = releaseOnExit(device);
    ASSERT_TRUE(device);

    std::thread::id otherThread;
    // The thread writes otherThread and appends to errors. The join comes before the test thread
    // reads either of them.
    std::thread thread([&otherThread, device] {
        otherThread = std::this_thread::get_id();
        createInvalidBuffer(device);
        createInvalidBuffer(device);
    });
    thread.join();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].thread, otherThread);
    EXPECT_EQ(errors[1].thread, otherThread);

    // The same device now reports the test thread, so the callback follows the thread of the
    // failing call, not the one that used the device before.
    createInvalidBuffer(device);
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[2].thread, std::this_thread::get_id());
}

TEST_F(WebGPUUncapturedErrorCallback, IsNotCalledForTheErrorsThatAnErrorScopeCatches)
{
    std::vector<UncapturedError> errors;
    WGPUDevice device = requestDevice(m_instance, m_adapter, &errors);
    auto release = releaseOnExit(device);
    ASSERT_TRUE(device);

    // Filter 1 catches the validation error, so the list stays empty and the pop returns it.
    // Filter 2 below does not match it, so the error goes on to the callback and the pop reports
    // NoError.
    wgpuDevicePushErrorScope(device, static_cast<WGPUErrorFilter>(1));
    createInvalidBuffer(device);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(popErrorScope(m_instance, device), WGPUErrorType_Validation);

    wgpuDevicePushErrorScope(device, static_cast<WGPUErrorFilter>(2));
    createInvalidBuffer(device);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(popErrorScope(m_instance, device), WGPUErrorType_NoError);
}

TEST_F(WebGPUUncapturedErrorCallback, IsNotCalledAfterTheDeviceIsLost)
{
    std::vector<UncapturedError> errors;
    WGPUDevice device = requestDevice(m_instance, m_adapter, &errors);
    auto release = releaseOnExit(device);
    ASSERT_TRUE(device);

    // 32767 is no error filter: the push itself raises a validation error that no scope catches.
    wgpuDevicePushErrorScope(device, static_cast<WGPUErrorFilter>(32767));
    EXPECT_EQ(errors.size(), 1u);
    wgpuDeviceDestroy(device);
    // On a live device each of these two calls raises an error. After the destroy neither reaches
    // the callback, so the count stays at 1.
    wgpuDevicePushErrorScope(device, static_cast<WGPUErrorFilter>(32767));
    createInvalidBuffer(device);
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(WebGPUUncapturedErrorCallback, IsOptional)
{
    std::vector<UncapturedError> errors;
    WGPUDevice device = requestDevice(m_instance, m_adapter, nullptr);
    auto release = releaseOnExit(device);
    ASSERT_TRUE(device);

    // Passes when the call returns normally although no callback is there to receive the error.
    createInvalidBuffer(device);
}

} // namespace TestTesselAPI
