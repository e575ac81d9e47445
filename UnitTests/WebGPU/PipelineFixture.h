/*
 * Gives pipeline tests a device whose completions run when the test says so. A completion is
 * pushed to a shared list under its mutex by whichever thread finishes the work; drain() waits
 * through the instance's destroy() and then runs the list on the calling thread. The compile
 * helpers follow one path: fill a descriptor, start the asynchronous creation, drain, and return
 * what the completion stored. Because completions run inside drain(), they may write to locals by
 * reference. A test that starts work itself must drain before such locals go out of scope.
 */
#pragma once

#include "Platform/WebGPU/WebGPU.h"

#include "orrin/Function.h"
#include "orrin/text/StringConcatenate.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace WebGPUTests {

using ComputeResult = WebGPU::Expected<Orrin::Ref<WebGPU::ComputePipeline>, WebGPU::PipelineError>;
using RenderResult = WebGPU::Expected<Orrin::Ref<WebGPU::RenderPipeline>, WebGPU::PipelineError>;

// An instance whose completions wait in a list until the test runs them, with a device ready.
class WebGPUPipelines : public testing::Test {
public:
    void SetUp() override
    {
        WebGPU::InstanceDescriptor descriptor;
        // The function holds its own reference to the list rather than to the fixture, so a worker
        // finds the list alive for as long as the instance keeps this function.
        descriptor.scheduleWork = [work = m_work](Orrin::Function<void()>&& item) {
            std::lock_guard lock { work->mutex };
            work->items.push_back(std::move(item));
            work->threads.push_back(std::this_thread::get_id());
        };
        m_instance = WebGPU::createInstance(std::move(descriptor));
        ASSERT_TRUE(m_instance);
        m_instance->requestAdapter({ }, [this](Orrin::RefPtr<WebGPU::Adapter>&& adapter) {
            m_adapter = std::move(adapter);
        });
        // Handed over within the call: nothing was pending.
        drain();
        ASSERT_TRUE(m_adapter);
        // On failure the device stays null, and the ASSERT after the drain reports it.
        m_adapter->requestDevice({ }, [this](WebGPU::Expected<Orrin::Ref<WebGPU::Device>, Orrin::String>&& result) {
            if (result)
                m_device = result.value().ptr();
        });
        drain();
        ASSERT_TRUE(m_device);
    }

    void TearDown() override
    {
        // The device and the adapter go first, while the instance still exists, so that the drain
        // below runs whatever their release may hand over. The instance is null if SetUp could not
        // create it.
        m_device = nullptr;
        m_adapter = nullptr;
        if (m_instance)
            drain();
        m_instance = nullptr;
    }

protected:
    struct Work {
        std::mutex mutex;
        // Guarded by the mutex together with the thread ids. drain() empties this list but leaves
        // the ids, which pile up from SetUp on.
        std::vector<Orrin::Function<void()>> items;
        // The thread that handed over each completion, in order.
        std::vector<std::thread::id> threads;
    };

    // Waits for everything pending, then runs what was handed over, on this thread.
    size_t drain()
    {
        size_t count = 0;
        // Repeats until a pass finds nothing, since a completion may start more work. With two
        // items of which one leads to a third, the passes take 2, 1 and 0 items and the result is
        // 3.
        for (;;) {
            // The instance stays usable after this call: SetUp requests the device after a drain.
            m_instance->destroy();
            std::vector<Orrin::Function<void()>> items;
            {
                // The swap needs the lock, but the items run outside it: a completion that
                // schedules work takes the same mutex and would deadlock.
                std::lock_guard lock { m_work->mutex };
                items.swap(m_work->items);
            }
            if (items.empty())
                return count;
            for (auto& item : items)
                item();
            count += items.size();
        }
    }

    Orrin::RefPtr<WebGPU::ShaderModule> module(Orrin::String source)
    {
        WebGPU::ShaderModuleDescriptor descriptor;
        descriptor.code = std::move(source);
        return m_device->createShaderModule(descriptor);
    }

    // An empty result means that the completion never ran, which callers tell apart from a
    // completion that carries an error. A null layout is replaced by an object that asks for the
    // default layout, whereas compileRender passes the null on.
    std::optional<ComputeResult> compileCompute(Orrin::RefPtr<WebGPU::ShaderModule> shader, Orrin::String entryPoint = { }, Orrin::RefPtr<WebGPU::PipelineLayout> layout = nullptr, Orrin::Vector<WebGPU::ConstantEntry> constants = { })
    {
        std::optional<ComputeResult> outcome;
        WebGPU::PipelineLayoutDescriptor layoutDescriptor;
        layoutDescriptor.usesDefaultLayout = true;
        WebGPU::ComputePipelineDescriptor descriptor;
        descriptor.layout = layout ? std::move(layout) : m_device->createPipelineLayout(layoutDescriptor).ptr();
        descriptor.compute.module = std::move(shader);
        descriptor.compute.entryPoint = std::move(entryPoint);
        descriptor.compute.constants = std::move(constants);
        m_device->createComputePipelineAsync(descriptor, [&outcome](ComputeResult&& result) {
            outcome.emplace(std::move(result));
        });
        drain();
        return outcome;
    }

    // An explicit layout of one bind group per list of entries.
    Orrin::Ref<WebGPU::PipelineLayout> explicitLayout(std::initializer_list<std::initializer_list<WGSL::BindGroupLayoutEntry>> groups)
    {
        // The position in the outer list is the group number, and entries keep the order and the
        // duplicates they were given. An empty outer list makes a layout with no groups.
        WebGPU::PipelineLayoutDescriptor descriptor;
        for (auto& entries : groups) {
            WebGPU::BindGroupLayoutDescriptor groupDescriptor;
            for (auto& entry : entries)
                groupDescriptor.entries.append(entry);
            descriptor.bindGroupLayouts.append(m_device->createBindGroupLayout(groupDescriptor));
        }
        return m_device->createPipelineLayout(descriptor);
    }

    std::optional<RenderResult> compileRender(Orrin::RefPtr<WebGPU::ShaderModule> shader, Orrin::String vertexEntryPoint, Orrin::String fragmentEntryPoint, Orrin::RefPtr<WebGPU::PipelineLayout> layout = nullptr)
    {
        std::optional<RenderResult> outcome;
        WebGPU::RenderPipelineDescriptor descriptor;
        descriptor.layout = std::move(layout);
        // The module is copied and not moved, since the fragment stage below takes it too.
        descriptor.vertex.module = shader;
        descriptor.vertex.entryPoint = std::move(vertexEntryPoint);
        WebGPU::FragmentState fragment;
        fragment.module = shader;
        fragment.entryPoint = std::move(fragmentEntryPoint);
        fragment.targets.append(WebGPU::ColorTargetState { });
        descriptor.fragment = std::move(fragment);
        m_device->createRenderPipelineAsync(descriptor, [&outcome](RenderResult&& result) {
            outcome.emplace(std::move(result));
        });
        drain();
        return outcome;
    }

    // A render pipeline of one module with the entry points vs and fs; no fragment constants: no fragment stage.
    std::optional<RenderResult> compileRenderWithConstants(Orrin::RefPtr<WebGPU::ShaderModule> shader, Orrin::Vector<WebGPU::ConstantEntry> vertexConstants, std::optional<Orrin::Vector<WebGPU::ConstantEntry>> fragmentConstants)
    {
        std::optional<RenderResult> outcome;
        WebGPU::RenderPipelineDescriptor descriptor;
        descriptor.vertex.module = shader;
        descriptor.vertex.entryPoint = "vs"_s;
        descriptor.vertex.constants = std::move(vertexConstants);
        // An empty table still makes a fragment stage, one without constants; only std::nullopt
        // leaves the vertex stage alone.
        if (fragmentConstants) {
            WebGPU::FragmentState fragment;
            fragment.module = shader;
            fragment.entryPoint = "fs"_s;
            fragment.constants = std::move(*fragmentConstants);
            fragment.targets.append(WebGPU::ColorTargetState { });
            descriptor.fragment = std::move(fragment);
        }
        m_device->createRenderPipelineAsync(descriptor, [&outcome](RenderResult&& result) {
            outcome.emplace(std::move(result));
        });
        drain();
        return outcome;
    }

    // A compute pipeline made with the default layout compiles when `message` is null, else fails
    // validation with that message.
    void expectComputeOutcome(Orrin::RefPtr<WebGPU::ShaderModule> shader, Orrin::Vector<WebGPU::ConstantEntry> constants, const Orrin::String& message, const std::string& where)
    {
        // The null entry point leaves the choice to the device, so the module must hold exactly
        // one compute entry point. A failed ASSERT leaves this helper but not the calling test,
        // whose loop goes on with its next row.
        auto outcome = compileCompute(std::move(shader), { }, nullptr, std::move(constants));
        ASSERT_TRUE(outcome) << where;
        if (message.isNull()) {
            // The streamed text is evaluated only when the check fails, so error() is not called
            // on a success.
            EXPECT_TRUE(outcome->has_value()) << where << ": " << outcome->error().message.utf8().data();
            return;
        }
        ASSERT_FALSE(outcome->has_value()) << where;
        EXPECT_EQ(outcome->error().reason, WebGPU::PipelineErrorReason::Validation) << where;
        EXPECT_EQ(outcome->error().message, message) << where << ": " << outcome->error().message.utf8().data();
    }

    // Runs `work` inside a validation error scope of this thread and returns the error the scope caught.
    template<typename Work>
    std::optional<std::string> validationErrorOf(Work&& work)
    {
        m_device->pushErrorScope(WGPUErrorFilter_Validation);
        work();
        std::optional<std::string> caught;
        // This mode lets the callback run within waitAny alone, hence while `caught` still exists.
        // A scope that caught nothing reports the NoError type and leaves `caught` empty.
        WGPUPopErrorScopeCallbackInfo info { nullptr, WGPUCallbackMode_WaitAnyOnly, [](WGPUPopErrorScopeStatus status, WGPUErrorType type, WGPUStringView message, void* slot, void*) {
            EXPECT_EQ(status, WGPUPopErrorScopeStatus_Success);
            if (type != WGPUErrorType_NoError)
                *static_cast<std::optional<std::string>*>(slot) = std::string(message.data ? message.data : "", message.data ? message.length : 0);
        }, &caught, nullptr };
        // A timeout of 0 only polls, so the pop has to be complete already.
        WGPUFutureWaitInfo wait { m_device->popErrorScope(info), false };
        EXPECT_EQ(m_instance->waitAny(1, &wait, 0), WGPUWaitStatus_Success);
        EXPECT_TRUE(wait.completed);
        return caught;
    }

    std::shared_ptr<Work> m_work { std::make_shared<Work>() };
    Orrin::RefPtr<WebGPU::Instance> m_instance;
    Orrin::RefPtr<WebGPU::Adapter> m_adapter;
    Orrin::RefPtr<WebGPU::Device> m_device;
};

} // namespace WebGPUTests
