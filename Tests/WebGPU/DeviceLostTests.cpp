/*
 * Checks what a C++ device lost callback sees of its device at the moment it is called. The
 * instance hands its work to a queue that the fixture runs on the test thread while it waits for
 * the adapter and then the device. Each case sets a callback that records the reason and the lost
 * state, then destroys the device or replaces the callback and examines the records.
 */
#include "Platform/WebGPU/WebGPU.h"
#include "Tests/WebGPU/ScheduledWork.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>

namespace TestTesselAPI {

class WebGPUDeviceLost : public testing::Test {
public:
    ~WebGPUDeviceLost()
    {
        m_device = nullptr;
        m_adapter = nullptr;
        m_instance = nullptr;
    }

    // The isLost value is sampled inside the callback, since a check made after destroy returns
    // could not tell whether the device was already lost during the call.
    struct DeviceLost {
        WebGPU::DeviceLostReason reason;
        bool isLost;
    };

    void SetUp() override
    {
        WebGPU::InstanceDescriptor descriptor;
        // The function captures the work queue itself and not the fixture, so the instance can go
        // on appending for as long as it keeps the function.
        descriptor.scheduleWork = [scheduledWork = m_scheduledWork](Orrin::Function<void()>&& work) {
            scheduledWork->append(std::move(work));
        };
        m_instance = WebGPU::createInstance(std::move(descriptor));
        ASSERT_TRUE(m_instance);

        // In the fixture, not in this frame: a completion that arrives after SetUp gave up runs during
        // TearDown's destroy and must find its flag alive.
        auto& done = m_done;
        // The flag is cleared before the request because the callback may run within the call
        // itself. Clearing it afterwards would lose that completion, and the loop below would wait
        // for one that had already come.
        done = false;
        protect(m_instance)->requestAdapter({ }, [this](Orrin::RefPtr<WebGPU::Adapter>&& adapter) {
            m_adapter = std::move(adapter);
            m_done = true;
        });
        if (!done)
            m_scheduledWork->runWorkUntil([&] { return done; });
        ASSERT_TRUE(m_adapter);

        done = false;
        protect(m_adapter)->requestDevice({ }, [this](WebGPU::Expected<Orrin::Ref<WebGPU::Device>, Orrin::String>&& result) {
            // On failure m_device stays null while the flag is still set, so the loop ends and the
            // ASSERT reports the failure.
            if (result)
                m_device = result.value().ptr();
            m_done = true;
        });
        if (!done)
            m_scheduledWork->runWorkUntil([&] { return done; });
        ASSERT_TRUE(m_device);
    }

    void TearDown() override
    {
        m_device = nullptr;
        m_adapter = nullptr;
        if (auto instance = std::exchange(m_instance, nullptr))
            instance->destroy();
    }

protected:
    WebGPU::DeviceLostCallback recordDeviceLost(std::optional<DeviceLost>& deviceLost)
    {
        return [this, &deviceLost](WebGPU::DeviceLostReason reason, Orrin::String&&) {
            deviceLost = DeviceLost { reason, protect(m_device)->isLost() };
        };
    }

    // The records live in the fixture: a lost callback still set when a case ends early has somewhere
    // alive to write.
    std::optional<DeviceLost>& newDeviceLost() { return m_deviceLosts.emplace_back(); }

    Orrin::Ref<ScheduledWork> m_scheduledWork { ScheduledWork::create() };
    Orrin::RefPtr<WebGPU::Instance> m_instance;
    Orrin::RefPtr<WebGPU::Adapter> m_adapter;
    Orrin::RefPtr<WebGPU::Device> m_device;
    bool m_done { false };
    // Callbacks hold references to these elements, and adding to the end of a deque keeps them
    // valid. ReplacedCallbackSeesDeviceNotLost needs this when it adds its second record.
    std::deque<std::optional<DeviceLost>> m_deviceLosts;
};

TEST_F(WebGPUDeviceLost, CallbackSeesDestroyedDeviceLost)
{
    auto device = protect(m_device);
    auto& deviceLost = newDeviceLost();
    device->setDeviceLostCallback(recordDeviceLost(deviceLost));
    EXPECT_FALSE(deviceLost);
    EXPECT_FALSE(device->isLost());
    device->destroy();
    ASSERT_TRUE(deviceLost);
    EXPECT_EQ(deviceLost->reason, WebGPU::DeviceLostReason::Destroyed);
    EXPECT_TRUE(deviceLost->isLost);
    EXPECT_TRUE(device->isLost());
}

TEST_F(WebGPUDeviceLost, ReplacedCallbackSeesDeviceNotLost)
{
    auto device = protect(m_device);
    auto& firstDeviceLost = newDeviceLost();
    device->setDeviceLostCallback(recordDeviceLost(firstDeviceLost));
    auto& secondDeviceLost = newDeviceLost();
    // Replacing the callback calls the first one right away, while the device is still alive, so
    // its record shows isLost as false. The second stays silent until destroy and then records
    // true.
    device->setDeviceLostCallback(recordDeviceLost(secondDeviceLost));
    ASSERT_TRUE(firstDeviceLost);
    EXPECT_FALSE(firstDeviceLost->isLost);
    EXPECT_FALSE(secondDeviceLost);
    EXPECT_FALSE(device->isLost());
    device->destroy();
    ASSERT_TRUE(secondDeviceLost);
    EXPECT_EQ(secondDeviceLost->reason, WebGPU::DeviceLostReason::Destroyed);
    EXPECT_TRUE(secondDeviceLost->isLost);
}

} // namespace TestTesselAPI
