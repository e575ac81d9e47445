/*
 * Checks that C handles made from C++ WebGPU objects point to those same objects and share their
 * reference count. The fixture builds an instance, an adapter and a device in that order, as each
 * is requested from the one before, and takes the asynchronous results from a shared requests
 * object. The cases then turn these objects into C handles, pass them to the C functions, and give
 * back the references they took before teardown destroys the instance.
 */
#include "Platform/WebGPU/WebGPU.h"
#include "Tests/WebGPU/ObjectRequests.h"
#include "orrin/Seconds.h"

#include <gtest/gtest.h>

namespace TestTesselAPI {

// Ten seconds, as wgpuInstanceWaitAny takes nanoseconds: 10 times 1,000,000,000. This is an upper
// bound, and a future that completes sooner ends the wait sooner.
static constexpr uint64_t waitTimeoutNanoseconds = 10'000'000'000;

class WebGPUCAPIHandle : public testing::Test {
public:
    // Goes from device to adapter to instance, so the instance is the last to be let go. After
    // TearDown the pointers are already null and these lines change nothing.
    ~WebGPUCAPIHandle()
    {
        m_device = nullptr;
        m_adapter = nullptr;
        m_instance = nullptr;
    }

    void SetUp() override
    {
        m_instance = WebGPU::createInstance(WebGPU::InstanceDescriptor { });
        ASSERT_TRUE(m_instance);

        auto& done = m_requests->done;
        // The callback captures the requests object and not the fixture. A completion that arrives
        // after the wait has timed out therefore still writes into something alive.
        protect(m_instance)->requestAdapter({ }, [requests = m_requests](Orrin::RefPtr<WebGPU::Adapter>&& adapter) {
            requests->adapter = std::move(adapter);
            requests->done.signal();
        });
        ASSERT_TRUE(done.waitFor(10_s));
        m_adapter = std::move(m_requests->adapter);
        ASSERT_TRUE(m_adapter);

        protect(m_adapter)->requestDevice({ }, [requests = m_requests](WebGPU::Expected<Orrin::Ref<WebGPU::Device>, Orrin::String>&& result) {
            // A failed request leaves the slot null but signals all the same, so SetUp stops at
            // the null check below without sitting out the ten seconds.
            if (result)
                requests->device = result.value().ptr();
            requests->done.signal();
        });
        ASSERT_TRUE(done.waitFor(10_s));
        m_device = std::move(m_requests->device);
        ASSERT_TRUE(m_device);
    }

    void TearDown() override
    {
        m_device = nullptr;
        m_adapter = nullptr;
        // GoogleTest runs TearDown even when an ASSERT in SetUp failed, so the instance can be
        // null here. The exchange clears the member first, and the local reference keeps the
        // object alive during destroy.
        if (auto instance = std::exchange(m_instance, nullptr))
            instance->destroy();
    }

protected:
    Orrin::RefPtr<WebGPU::Texture> createTexture()
    {
        WebGPU::TextureDescriptor descriptor;
        descriptor.label = "texture"_s;
        descriptor.usage = WebGPU::TextureUsage::RenderAttachment | WebGPU::TextureUsage::CopySource;
        descriptor.dimension = WebGPU::TextureDimension::TwoDimensional;
        // Width and height differ, so a C getter that mixed them up would fail the checks in
        // HandleIsTheSameObject.
        descriptor.size = { 16, 8, 1 };
        descriptor.format = WebGPU::TextureFormat::RGBA8Unorm;
        descriptor.mipLevelCount = 1;
        descriptor.sampleCount = 1;
        return protect(m_device)->createTexture(descriptor);
    }

    Orrin::RefPtr<WebGPU::Instance> m_instance;
    Orrin::RefPtr<WebGPU::Adapter> m_adapter;
    Orrin::RefPtr<WebGPU::Device> m_device;
    Orrin::Ref<ObjectRequests> m_requests { ObjectRequests::create() };
    // Written by the native callbacks of a case; kept here so that no callback writes into a finished case.
    WGPUQueueWorkDoneStatus m_workDoneStatus { static_cast<WGPUQueueWorkDoneStatus>(3) };
    WGPUMapAsyncStatus m_mapStatus { static_cast<WGPUMapAsyncStatus>(3) };
};

TEST_F(WebGPUCAPIHandle, HandleHoldsAReference)
{
    auto instance = protect(m_instance);
    // The base count is read once the local variable exists, so the checks measure only what the
    // handle calls add. From a base of n, retainCAPIHandle gives n + 1, wgpuInstanceAddRef gives n
    // + 2, and the two releases lead back to n.
    uint32_t instanceRefCount = instance->refCount();
    WGPUInstance instanceHandle = WebGPU::retainCAPIHandle(instance);
    ASSERT_TRUE(instanceHandle);
    EXPECT_EQ(instance->refCount(), instanceRefCount + 1);
    wgpuInstanceAddRef(instanceHandle);
    EXPECT_EQ(instance->refCount(), instanceRefCount + 2);
    wgpuInstanceRelease(instanceHandle);
    wgpuInstanceRelease(instanceHandle);
    EXPECT_EQ(instance->refCount(), instanceRefCount);

    auto device = protect(m_device);
    uint32_t deviceRefCount = device->refCount();
    WGPUDevice deviceHandle = WebGPU::retainCAPIHandle(device);
    ASSERT_TRUE(deviceHandle);
    EXPECT_EQ(device->refCount(), deviceRefCount + 1);
    wgpuDeviceAddRef(deviceHandle);
    EXPECT_EQ(device->refCount(), deviceRefCount + 2);
    wgpuDeviceRelease(deviceHandle);
    wgpuDeviceRelease(deviceHandle);
    EXPECT_EQ(device->refCount(), deviceRefCount);

    // Giving back the handle's references must leave the device working, since the fixture still
    // owns one.
    EXPECT_FALSE(device->isLost());

    auto texture = createTexture();
    ASSERT_TRUE(texture);
    uint32_t textureRefCount = texture->refCount();
    WGPUTexture textureHandle = WebGPU::retainCAPIHandle(*texture);
    ASSERT_TRUE(textureHandle);
    EXPECT_EQ(texture->refCount(), textureRefCount + 1);
    wgpuTextureAddRef(textureHandle);
    EXPECT_EQ(texture->refCount(), textureRefCount + 2);
    wgpuTextureRelease(textureHandle);
    wgpuTextureRelease(textureHandle);
    EXPECT_EQ(texture->refCount(), textureRefCount);
}

TEST_F(WebGPUCAPIHandle, HandleIsTheSameObject)
{
    WGPUInstance instance = WebGPU::retainCAPIHandle(protect(m_instance));
    WGPUDevice device = WebGPU::retainCAPIHandle(protect(m_device));

    // The adapter and instance returned by these getters carry references of their own, so they
    // are released here, separately from the handles taken above.
    WGPUAdapter adapter = wgpuDeviceGetAdapter(device);
    ASSERT_TRUE(adapter);
    WGPUInstance adapterInstance = wgpuAdapterGetInstance(adapter);
    EXPECT_EQ(adapterInstance, instance);
    wgpuInstanceRelease(adapterInstance);
    wgpuAdapterRelease(adapter);

    WGPULimits limits = WGPU_LIMITS_INIT;
    EXPECT_EQ(wgpuDeviceGetLimits(device, &limits), WGPUStatus_Success);
    EXPECT_EQ(limits.maxTextureDimension2D, protect(m_device)->limits().maxTextureDimension2D);
    EXPECT_EQ(limits.maxBindGroups, protect(m_device)->limits().maxBindGroups);

    auto cppTexture = createTexture();
    ASSERT_TRUE(cppTexture);
    WGPUTexture texture = WebGPU::retainCAPIHandle(*cppTexture);
    EXPECT_EQ(wgpuTextureGetWidth(texture), 16u);
    EXPECT_EQ(wgpuTextureGetHeight(texture), 8u);
    EXPECT_EQ(wgpuTextureGetFormat(texture), WGPUTextureFormat_RGBA8Unorm);
    EXPECT_EQ(wgpuTextureGetUsage(texture), WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);

    WGPUTextureView view = wgpuTextureCreateView(texture, nullptr);
    EXPECT_TRUE(view);

    wgpuTextureViewRelease(view);
    wgpuTextureRelease(texture);
    wgpuDeviceRelease(device);
    wgpuInstanceRelease(instance);
}

TEST_F(WebGPUCAPIHandle, FuturesCompleteOnTheInstance)
{
    WGPUInstance instance = WebGPU::retainCAPIHandle(protect(m_instance));
    WGPUDevice device = WebGPU::retainCAPIHandle(protect(m_device));

    WGPUQueue queue = wgpuDeviceGetQueue(device);
    ASSERT_TRUE(queue);

    auto& workDoneStatus = m_workDoneStatus;
    WGPUQueueWorkDoneCallbackInfo workDoneCallbackInfo { };
    // With WaitAnyOnly the result is delivered through wgpuInstanceWaitAny, so the status is
    // checked only after that call has returned.
    workDoneCallbackInfo.mode = WGPUCallbackMode_WaitAnyOnly;
    workDoneCallbackInfo.callback = [](WGPUQueueWorkDoneStatus status, WGPUStringView, void* userdata1, void*) {
        *static_cast<WGPUQueueWorkDoneStatus*>(userdata1) = status;
    };
    workDoneCallbackInfo.userdata1 = &workDoneStatus;
    WGPUFutureWaitInfo workDoneInfo { wgpuQueueOnSubmittedWorkDone(queue, workDoneCallbackInfo), false };
    EXPECT_NE(workDoneInfo.future.id, 0u);

    EXPECT_EQ(wgpuInstanceWaitAny(instance, 1, &workDoneInfo, waitTimeoutNanoseconds), WGPUWaitStatus_Success);
    EXPECT_TRUE(workDoneInfo.completed);
    EXPECT_EQ(workDoneStatus, WGPUQueueWorkDoneStatus_Success);

    // The fields are, in order, the chained struct, the label, the usage, the size in bytes and
    // the mapped-at-creation flag. A null label pointer with WGPU_STRLEN means no label. WebGPU
    // lets MapRead be combined only with CopyDst.
    WGPUBufferDescriptor descriptor { nullptr, { nullptr, WGPU_STRLEN }, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, 16, false };
    WGPUBuffer buffer = wgpuDeviceCreateBuffer(device, &descriptor);
    ASSERT_TRUE(buffer);

    auto& mapStatus = m_mapStatus;
    WGPUBufferMapCallbackInfo mapCallbackInfo { };
    mapCallbackInfo.mode = WGPUCallbackMode_WaitAnyOnly;
    mapCallbackInfo.callback = [](WGPUMapAsyncStatus status, WGPUStringView, void* userdata1, void*) {
        *static_cast<WGPUMapAsyncStatus*>(userdata1) = status;
    };
    mapCallbackInfo.userdata1 = &mapStatus;
    // Counted from offset 0, the whole map size is all 16 bytes of the buffer, the same range that
    // is fetched below.
    WGPUFutureWaitInfo mapInfo { wgpuBufferMapAsync(buffer, WGPUMapMode_Read, 0, WGPU_WHOLE_MAP_SIZE, mapCallbackInfo), false };

    EXPECT_EQ(wgpuInstanceWaitAny(instance, 1, &mapInfo, waitTimeoutNanoseconds), WGPUWaitStatus_Success);
    EXPECT_TRUE(mapInfo.completed);
    EXPECT_EQ(mapStatus, WGPUMapAsyncStatus_Success);
    // A buffer mapped for reading gives out only a const range. The pointer is valid until
    // wgpuBufferUnmap, so it is checked before that call.
    EXPECT_TRUE(wgpuBufferGetConstMappedRange(buffer, 0, 16));

    wgpuBufferUnmap(buffer);
    wgpuBufferRelease(buffer);
    wgpuQueueRelease(queue);
    wgpuDeviceRelease(device);
    wgpuInstanceRelease(instance);
}

} // namespace TestTesselAPI
