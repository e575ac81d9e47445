#include "UnitTests/WebGPU/WebGPUTestSupport.h"

#include <optional>
#include <vector>

namespace WebGPUTests {

namespace {

struct LostCall {
    WebGPU::DeviceLostReason reason;
    bool deviceWasLost;
};

WebGPU::DeviceLostCallback recordInto(std::vector<LostCall>& calls, WebGPU::Device& device)
{
    return [&calls, &device](WebGPU::DeviceLostReason reason, Orrin::String&&) {
        calls.push_back({ reason, device.isLost() });
    };
}

TEST(WebGPULostCallbacks, AReplacedCallbackHearsAtOnceAndTheCurrentOneHearsTheDestroy)
{
    NativeObjects objects;
    auto& device = static_cast<WebGPU::Device&>(*objects.device);
    std::vector<LostCall> first;
    std::vector<LostCall> second;
    device.setDeviceLostCallback(recordInto(first, device));
    device.setDeviceLostCallback(recordInto(second, device));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].reason, WebGPU::DeviceLostReason::Destroyed);
    EXPECT_FALSE(first[0].deviceWasLost);
    EXPECT_TRUE(second.empty());

    device.destroy();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_TRUE(second[0].deviceWasLost);
    // Destroying again calls nothing.
    device.destroy();
    EXPECT_EQ(second.size(), 1u);
    EXPECT_EQ(first.size(), 1u);

    // A callback set on a lost device hears of the loss at once.
    std::vector<LostCall> late;
    device.setDeviceLostCallback(recordInto(late, device));
    ASSERT_EQ(late.size(), 1u);
    EXPECT_TRUE(late[0].deviceWasLost);
}

TEST(WebGPULostCallbacks, TheLostFutureAndTheObjectCallbackShareOneSlot)
{
    NativeObjects objects;
    auto& device = static_cast<WebGPU::Device&>(*objects.device);
    std::vector<LostCall> calls;
    device.setDeviceLostCallback(recordInto(calls, device));
    WGPUFuture future = wgpuDeviceGetLostFuture(objects.device);
    // Taking the future replaced the callback.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].deviceWasLost);
    EXPECT_FALSE(waitFor(objects.instance, future, 0));

    // Replacing the future's own callback completes the future although the device lives.
    std::vector<LostCall> next;
    device.setDeviceLostCallback(recordInto(next, device));
    EXPECT_TRUE(waitFor(objects.instance, future, 0));
    EXPECT_FALSE(device.isLost());
    EXPECT_EQ(wgpuDeviceGetLostFuture(objects.device).id, future.id);
    EXPECT_TRUE(next.empty());
}

TEST(WebGPULostCallbacks, ADeviceThatGoesAwayCallsNoObjectCallback)
{
    NativeObjects objects;
    std::vector<LostCall> calls;
    {
        auto& device = static_cast<WebGPU::Device&>(*objects.device);
        device.setDeviceLostCallback([&calls](WebGPU::DeviceLostReason reason, Orrin::String&&) {
            calls.push_back({ reason, false });
        });
    }
    // Whoever set it may be gone by then.
    wgpuDeviceRelease(std::exchange(objects.device, nullptr));
    EXPECT_TRUE(calls.empty());
}

} // namespace

} // namespace WebGPUTests
