#include "Platform/WebGPU/InstanceCore.h"

#include "Platform/WebGPU/WorkerPool.h"
#include "orrin/MonotonicTime.h"
#include "orrin/Seconds.h"
#include "orrin/text/CString.h"
#include "orrin/text/StringConcatenate.h"

#include <algorithm>
#include <cstring>

namespace WebGPU {

namespace {

// Future ids are handed to the instances in blocks, so that the ids one instance makes stay a few ranges
// however many instances make futures in turn; a block is large enough that its cost per future is nil.
constexpr uint64_t futureIDBlockSize = uint64_t(1) << 24;
std::atomic<uint64_t> nextFutureIDBlock { 0 };

// The instance whose pending work this thread is running, if any: that work may destroy the instance (a
// completion, or a schedule-work hook that runs what it is handed at once), and must not wait for itself.
thread_local const InstanceCore* workRunningFor = nullptr;
// The instance whose spontaneous callback this callback thread is running, if any: a release from within
// that callback waits for the instance's other callbacks, never for this one.
thread_local const InstanceCore* callbackRunningFor = nullptr;

} // namespace

NativeString::NativeString(const Orrin::String& string)
{
    auto bytes = string.utf8();
    m_bytes.assign(bytes.data(), bytes.length());
}

Orrin::String stringFromView(WGPUStringView view)
{
    if (!view.data)
        return { };
    size_t length = view.length == WGPU_STRLEN ? std::strlen(view.data) : view.length;
    return Orrin::String::fromUTF8(std::span<const char8_t>(reinterpret_cast<const char8_t*>(view.data), length));
}

Orrin::Ref<InstanceCore> InstanceCore::create(ScheduleWorkFunction&& scheduleWork, bool supportsTimedWaitAny)
{
    return Orrin::adoptRef(*new InstanceCore(std::move(scheduleWork), supportsTimedWaitAny));
}

InstanceCore::InstanceCore(ScheduleWorkFunction&& scheduleWork, bool supportsTimedWaitAny)
    : m_supportsTimedWaitAny(supportsTimedWaitAny)
{
    if (scheduleWork)
        m_hook = Orrin::adoptRef(new Hook(std::move(scheduleWork)));
}

InstanceCore::~InstanceCore() = default;

uint64_t InstanceCore::createFuture(WGPUCallbackMode mode, Orrin::Function<void()>&& cancel)
{
    uint64_t id;
    {
        Orrin::Locker locker { m_lock };
        if (m_nextFutureID == m_futureIDBlockEnd) {
            uint64_t block = nextFutureIDBlock.fetch_add(1, std::memory_order_relaxed);
            // Id 0 is no future.
            m_nextFutureID = block ? block * futureIDBlockSize : 1;
            m_futureIDBlockEnd = (block + 1) * futureIDBlockSize;
        }
        id = m_nextFutureID++;
        if (!m_instanceIsGone) {
            Future future;
            future.mode = mode;
            future.cancel = std::move(cancel);
            m_futures.emplace(id, std::move(future));
            if (!m_createdFutures.isEmpty() && m_createdFutures.last().second == id)
                m_createdFutures.last().second = id + 1;
            else
                m_createdFutures.append({ id, id + 1 });
            return id;
        }
    }
    // Nobody can wait on a future of an instance that is gone, whatever its mode: its callback is cancelled
    // at once, on this thread, as the instance's release cancelled those made before. Registering it would
    // only keep what its outcome holds alive.
    if (cancel) {
        cancel();
        cancel = nullptr;
    }
    return id;
}

bool InstanceCore::wasCreatedHere(uint64_t id) const
{
    auto after = std::upper_bound(m_createdFutures.begin(), m_createdFutures.end(), id, [](uint64_t id, const std::pair<uint64_t, uint64_t>& range) {
        return id < range.first;
    });
    return after != m_createdFutures.begin() && id < (after - 1)->second;
}

void InstanceCore::completeFuture(uint64_t id, Orrin::Function<void()>&& callback, SpontaneousCallbackThread spontaneousThread)
{
    // A spontaneous callback may drop the last reference of the instance and of every object that holds
    // this core.
    Orrin::Ref<InstanceCore> protectedThis(*this);
    // Declared before the lock so that unused callbacks are destroyed after the lock is released: what they
    // hold may call back into the instance as it goes.
    Orrin::Function<void()> unused = std::move(callback);
    Orrin::Function<void()> unusedCancel;
    Orrin::Locker locker { m_lock };
    auto it = m_futures.find(id);
    if (it == m_futures.end() || it->second.state != FutureState::Pending)
        return;
    // With nothing to call, the future is completed as it becomes ready: a future nobody waits for (the lost
    // future of a device without a lost callback) then leaves nothing behind.
    if (!unused) {
        unusedCancel = std::move(it->second.cancel);
        m_futures.erase(it);
        m_condition.notifyAll();
        return;
    }
    it->second.state = FutureState::Ready;
    it->second.readyOrder = m_nextReadyOrder++;
    it->second.callback = std::move(unused);
    m_condition.notifyAll();
    if (it->second.mode != WGPUCallbackMode_AllowSpontaneous)
        return;
    if (spontaneousThread == SpontaneousCallbackThread::Caller && !isWorkerOrQueueThread()) {
        runCallbackLocked(id);
        return;
    }
    // Queue work or a compile that drops an object's last reference (a device's, whose lost future
    // completes) must not run the callback: it may wait for later work of that very queue, for a compile
    // behind the one that dropped it, or for callbacks that do.
    ++m_pendingWork;
    runOnOwnThread([core = Orrin::Ref<InstanceCore>(*this), id]() mutable {
        {
            PendingWorkScope scope { core.get() };
            Orrin::Locker locker { core->m_lock };
            auto it = core->m_futures.find(id);
            // A wait may have run it meanwhile, or the instance's release cancelled it.
            if (it != core->m_futures.end() && it->second.state == FutureState::Ready) {
                ++core->m_callbacksOnCallbackThreads;
                auto previous = std::exchange(callbackRunningFor, core.ptr());
                core->runCallbackLocked(id);
                callbackRunningFor = previous;
                --core->m_callbacksOnCallbackThreads;
                core->m_condition.notifyAll();
            }
        }
        core->endWork();
    });
}

void InstanceCore::runCallbackLocked(uint64_t id)
{
    auto it = m_futures.find(id);
    ORRIN_ASSERT(it != m_futures.end() && it->second.state == FutureState::Ready);
    it->second.state = FutureState::Running;
    Orrin::Function<void()> callback = std::move(it->second.callback);
    Orrin::Function<void()> cancel = std::move(it->second.cancel);
    {
        Orrin::DropLockForScope dropLock { m_lock };
        if (callback)
            callback();
        callback = nullptr;
        cancel = nullptr;
    }
    // The future counts as completed only once its callback has returned; a completed future is known by
    // its id alone, so that it costs no memory.
    m_futures.erase(id);
    m_condition.notifyAll();
}

WGPUWaitStatus InstanceCore::waitAny(size_t count, WGPUFutureWaitInfo* infos, uint64_t timeoutNanoseconds)
{
    if (timeoutNanoseconds && (!m_supportsTimedWaitAny || count > timedWaitAnyMaxCount))
        return WGPUWaitStatus_Error;
    if (count && !infos)
        return WGPUWaitStatus_Error;
    // Nothing to wait for, whatever the time allowed.
    if (!count)
        return WGPUWaitStatus_Success;

    auto deadline = timeoutNanoseconds == UINT64_MAX
        ? Orrin::MonotonicTime::infinity()
        : Orrin::MonotonicTime::now() + Orrin::Seconds::fromNanoseconds(static_cast<double>(timeoutNanoseconds));

    // A callback run here may drop the instance's last reference, and with it the instance's hold on this core.
    Orrin::Ref<InstanceCore> protectedThis(*this);
    Orrin::Locker locker { m_lock };
    for (;;) {
        bool anyCompleted = false;
        for (size_t i = 0; i < count; ++i) {
            uint64_t id = infos[i].future.id;
            // Id 0 never completes; a future of another instance was not created here and never completes here.
            if (!id)
                continue;
            auto it = m_futures.find(id);
            if (it != m_futures.end()) {
                if (it->second.state != FutureState::Ready)
                    continue;
                runCallbackLocked(id);
            } else if (!wasCreatedHere(id))
                continue;
            infos[i].completed = 1;
            anyCompleted = true;
        }
        if (anyCompleted)
            return WGPUWaitStatus_Success;
        if (!timeoutNanoseconds || Orrin::MonotonicTime::now() >= deadline)
            return WGPUWaitStatus_TimedOut;
        m_condition.waitUntil(m_lock, deadline);
    }
}

void InstanceCore::processEvents()
{
    // As in waitAny, a callback may drop the instance.
    Orrin::Ref<InstanceCore> protectedThis(*this);
    Orrin::Locker locker { m_lock };
    Orrin::Vector<std::pair<uint64_t, uint64_t>> ready;
    for (auto& [id, future] : m_futures) {
        if (future.state == FutureState::Ready && future.mode == WGPUCallbackMode_AllowProcessEvents)
            ready.append({ future.readyOrder, id });
    }
    // In the order the futures became ready; those that become ready meanwhile wait for the next call.
    std::sort(ready.begin(), ready.end());
    for (auto& [order, id] : ready) {
        auto it = m_futures.find(id);
        if (it != m_futures.end() && it->second.state == FutureState::Ready)
            runCallbackLocked(id);
    }
}

void InstanceCore::instanceWillBeDestroyed()
{
    // Every callback that has not run is called once, as cancelled, in the order its futures were made; a
    // callback running on another thread keeps its outcome. The outcomes are dropped with what they hold,
    // only after every cancellation has run: an outcome may hold the last reference of an object that a
    // cancellation reports.
    Orrin::Vector<std::pair<uint64_t, Orrin::Function<void()>>> cancels;
    Orrin::Vector<Orrin::Function<void()>> outcomes;
    Orrin::RefPtr<Hook> hook;
    {
        Orrin::Locker locker { m_lock };
        m_instanceIsGone = true;
        hook = std::move(m_hook);
        // A cancelled future stays in the map as running until its cancellation has returned: a wait on
        // another thread then sees it completed only after its callback, as for any other callback.
        for (auto& [id, future] : m_futures) {
            if (future.state == FutureState::Running)
                continue;
            future.state = FutureState::Running;
            cancels.append({ id, std::move(future.cancel) });
            outcomes.append(std::move(future.callback));
        }
    }
    std::sort(cancels.begin(), cancels.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (auto& [id, cancel] : cancels) {
        if (cancel)
            cancel();
        cancel = nullptr;
    }
    outcomes.clear();
    Orrin::Locker locker { m_lock };
    for (auto& [id, cancel] : cancels)
        m_futures.erase(id);
    m_condition.notifyAll();
    // The application frees a callback's data once the release has returned: the callbacks that the
    // callback threads are running must have returned by then, except the one this release is made from.
    size_t ownCallback = callbackRunningFor == this ? 1 : 0;
    while (m_callbacksOnCallbackThreads > ownCallback)
        m_condition.wait(m_lock);
}

void InstanceCore::beginWork()
{
    Orrin::Locker locker { m_lock };
    ++m_pendingWork;
}

void InstanceCore::endWork()
{
    Orrin::Locker locker { m_lock };
    ORRIN_ASSERT(m_pendingWork);
    // Completions waiting in destroy wait only for the work that is not waiting: they may be released by any
    // end of work, not only the last one.
    if (--m_pendingWork <= m_waitingCompletions)
        m_condition.notifyAll();
}

void InstanceCore::waitForPendingWork()
{
    // A completion that destroys its instance counts as pending work itself, and so does every other
    // completion waiting here at the same time: each waits only for the work that is not waiting.
    bool isCompletion = workRunningFor == this;
    WorkerWaitScope workerWait;
    Orrin::Locker locker { m_lock };
    if (isCompletion) {
        ++m_waitingCompletions;
        m_condition.notifyAll();
    }
    // Once the condition holds, it releases everyone waiting at that moment, including a completion that
    // wakes only after another one has left and taken its count along.
    uint64_t generation = m_waitGeneration;
    while (m_pendingWork > m_waitingCompletions && m_waitGeneration == generation)
        m_condition.wait(m_lock);
    if (m_waitGeneration == generation) {
        ++m_waitGeneration;
        m_condition.notifyAll();
    }
    if (isCompletion)
        --m_waitingCompletions;
}

PendingWorkScope::PendingWorkScope(const InstanceCore& core)
    : m_previous(std::exchange(workRunningFor, &core))
{
}

PendingWorkScope::~PendingWorkScope()
{
    workRunningFor = m_previous;
}

void InstanceCore::deliver(Orrin::Function<void()>&& completion)
{
    Orrin::RefPtr<Hook> hook;
    {
        Orrin::Locker locker { m_lock };
        hook = m_hook;
    }
    if (hook) {
        hook->function(std::move(completion));
        return;
    }
    beginWork();
    // Not on the pool: a completion may wait for another completion, or for a compile, and the pool's few
    // workers would all be taken by such waits with what they wait for queued behind them.
    runOnOwnThread([core = Orrin::Ref<InstanceCore>(*this), completion = std::move(completion)]() mutable {
        {
            PendingWorkScope scope { core.get() };
            completion();
            completion = nullptr;
        }
        core->endWork();
    });
}

Orrin::RefPtr<Instance> createInstance(InstanceDescriptor&& descriptor)
{
    // The object interface always offers timed waits to the native handles of its instances.
    return Instance::create(std::move(descriptor.scheduleWork), true);
}

Orrin::Ref<Instance> Instance::create(ScheduleWorkFunction&& scheduleWork, bool supportsTimedWaitAny)
{
    return Orrin::adoptRef(*new Instance(InstanceCore::create(std::move(scheduleWork), supportsTimedWaitAny)));
}

Instance::Instance(Orrin::Ref<InstanceCore>&& core)
    : m_core(std::move(core))
{
}

Instance::~Instance()
{
    m_core->instanceWillBeDestroyed();
}

void Instance::requestAdapter(const RequestAdapterOptions&, RequestAdapterCompletion&& completion)
{
    m_core->deliver([adapter = Orrin::RefPtr<Adapter>(Adapter::create(*this)), completion = std::move(completion)]() mutable {
        completion(std::move(adapter));
    });
}

void Instance::destroy()
{
    m_core->waitForPendingWork();
}

WGPUFuture Instance::requestAdapter(const WGPURequestAdapterOptions*, const WGPURequestAdapterCallbackInfo& info)
{
    Orrin::Function<void()> cancel;
    if (info.callback) {
        cancel = [info] {
            info.callback(WGPURequestAdapterStatus_CallbackCancelled, nullptr, { nullptr, 0 }, info.userdata1, info.userdata2);
        };
    }
    uint64_t id = m_core->createFuture(info.mode, std::move(cancel));
    Orrin::Function<void()> callback;
    if (info.callback) {
        callback = [info, adapter = Adapter::create(*this)]() mutable {
            info.callback(WGPURequestAdapterStatus_Success, static_cast<Adapter*>(&adapter.leakRef()), { nullptr, 0 }, info.userdata1, info.userdata2);
        };
    }
    m_core->completeFuture(id, std::move(callback));
    return { id };
}

WGPUWaitStatus Instance::waitAny(size_t count, WGPUFutureWaitInfo* infos, uint64_t timeoutNanoseconds)
{
    return m_core->waitAny(count, infos, timeoutNanoseconds);
}

void Instance::processEvents()
{
    m_core->processEvents();
}

Orrin::Ref<Adapter> Adapter::create(Instance& instance)
{
    return Orrin::adoptRef(*new Adapter(instance));
}

Adapter::Adapter(Instance& instance)
    : m_instance(instance)
{
}

namespace {

// The limits an adapter may raise, and the alignments it may only coarsen.
#define WEBGPU_FOR_EACH_MAXIMUM_LIMIT(macro) \
    macro(maxTextureDimension1D) macro(maxTextureDimension2D) macro(maxTextureDimension3D) macro(maxTextureArrayLayers) \
    macro(maxBindGroups) macro(maxBindGroupsPlusVertexBuffers) macro(maxBindingsPerBindGroup) \
    macro(maxDynamicUniformBuffersPerPipelineLayout) macro(maxDynamicStorageBuffersPerPipelineLayout) \
    macro(maxSampledTexturesPerShaderStage) macro(maxSamplersPerShaderStage) macro(maxStorageBuffersPerShaderStage) \
    macro(maxStorageTexturesPerShaderStage) macro(maxUniformBuffersPerShaderStage) macro(maxUniformBufferBindingSize) \
    macro(maxStorageBufferBindingSize) macro(maxVertexBuffers) macro(maxBufferSize) macro(maxVertexAttributes) \
    macro(maxVertexBufferArrayStride) macro(maxInterStageShaderVariables) macro(maxColorAttachments) \
    macro(maxColorAttachmentBytesPerSample) macro(maxComputeWorkgroupStorageSize) macro(maxComputeInvocationsPerWorkgroup) \
    macro(maxComputeWorkgroupSizeX) macro(maxComputeWorkgroupSizeY) macro(maxComputeWorkgroupSizeZ) \
    macro(maxComputeWorkgroupsPerDimension)
#define WEBGPU_FOR_EACH_ALIGNMENT_LIMIT(macro) macro(minUniformBufferOffsetAlignment) macro(minStorageBufferOffsetAlignment)

std::optional<Orrin::String> limitBeyondAdapter(const Limits& supported, const Limits& required)
{
#define WEBGPU_CHECK_MAXIMUM(name) \
    if (required.name > supported.name) \
        return Orrin::makeString("The required limit " #name " ("_s, required.name, ") exceeds the adapter's limit ("_s, supported.name, ')');
    WEBGPU_FOR_EACH_MAXIMUM_LIMIT(WEBGPU_CHECK_MAXIMUM)
#undef WEBGPU_CHECK_MAXIMUM
#define WEBGPU_CHECK_ALIGNMENT(name) \
    if (required.name < supported.name || (required.name & (required.name - 1))) \
        return Orrin::makeString("The required limit " #name " ("_s, required.name, ") is not a power of two at least the adapter's limit ("_s, supported.name, ')');
    WEBGPU_FOR_EACH_ALIGNMENT_LIMIT(WEBGPU_CHECK_ALIGNMENT)
#undef WEBGPU_CHECK_ALIGNMENT
    return std::nullopt;
}

// The native form: an undefined member asks for nothing.
Limits limitsFromNative(const Limits& supported, const WGPULimits& native)
{
    Limits limits = supported;
#define WEBGPU_COPY_LIMIT(name) \
    if (native.name != static_cast<decltype(native.name)>(-1)) \
        limits.name = native.name;
    WEBGPU_FOR_EACH_MAXIMUM_LIMIT(WEBGPU_COPY_LIMIT)
    WEBGPU_FOR_EACH_ALIGNMENT_LIMIT(WEBGPU_COPY_LIMIT)
#undef WEBGPU_COPY_LIMIT
    return limits;
}

std::optional<Orrin::String> unsupportedRequest(const Limits& supported, const Orrin::Vector<Orrin::String>& features, const std::optional<Limits>& limits)
{
    // The CPU implementation offers no optional feature.
    if (!features.isEmpty())
        return Orrin::makeString("The feature '"_s, features[0], "' is not supported"_s);
    if (limits)
        return limitBeyondAdapter(supported, *limits);
    return std::nullopt;
}

} // namespace

void Adapter::requestDevice(const DeviceDescriptor& descriptor, RequestDeviceCompletion&& completion)
{
    auto instance = m_instance.get();
    std::optional<Orrin::String> error = instance ? unsupportedRequest(m_limits, descriptor.requiredFeatures, descriptor.requiredLimits) : Orrin::String("The adapter's instance is gone"_s);
    if (error) {
        auto result = Expected<Orrin::Ref<Device>, Orrin::String>::makeError(std::move(*error));
        if (!instance) {
            completion(std::move(result));
            return;
        }
        instance->core().deliver([completion = std::move(completion), result = std::move(result)]() mutable {
            completion(std::move(result));
        });
        return;
    }
    auto device = Device::create(*this, m_limits, nullptr);
    instance->core().deliver([completion = std::move(completion), device = std::move(device)]() mutable {
        completion(Expected<Orrin::Ref<Device>, Orrin::String>(std::move(device)));
    });
}

WGPUFuture Adapter::requestDevice(const WGPUDeviceDescriptor* descriptor, const WGPURequestDeviceCallbackInfo& info)
{
    WGPUDeviceLostCallbackInfo lost = descriptor ? descriptor->deviceLostCallbackInfo : WGPUDeviceLostCallbackInfo { };
    // A device that is never made is never lost through a device: its lost callback hears of the request's
    // end with a null device, just before the request's own callback and in the same wait, since nobody can
    // take the lost future of a device that does not exist.
    auto reportWithoutDevice = [info, lost](WGPURequestDeviceStatus status, WGPUDeviceLostReason reason, const Orrin::String& message) {
        NativeString text(message);
        if (lost.callback) {
            WGPUDevice noDevice = nullptr;
            lost.callback(&noDevice, reason, text.view(), lost.userdata1, lost.userdata2);
        }
        if (info.callback)
            info.callback(status, nullptr, text.view(), info.userdata1, info.userdata2);
    };

    auto instance = m_instance.get();
    // The instance went before the request: there is no wait left to run the callbacks in, so they are
    // cancelled at once, as the instance's release cancelled the requests made before.
    if (!instance) {
        reportWithoutDevice(WGPURequestDeviceStatus_CallbackCancelled, WGPUDeviceLostReason_CallbackCancelled, "The adapter's instance is gone"_s);
        return { 0 };
    }
    auto& core = instance->core();

    std::optional<Orrin::String> error;
    if (descriptor && descriptor->requiredFeatureCount)
        error = Orrin::String("The CPU implementation supports no optional feature"_s);
    else if (descriptor && descriptor->requiredLimits)
        error = limitBeyondAdapter(m_limits, limitsFromNative(m_limits, *descriptor->requiredLimits));

    // A device that was made reports a cancellation through its own lost future; one that failed through
    // this request's.
    Orrin::Function<void()> cancel;
    if (info.callback || (error && lost.callback)) {
        cancel = [info, reportWithoutDevice, failed = !!error] {
            if (failed) {
                reportWithoutDevice(WGPURequestDeviceStatus_CallbackCancelled, WGPUDeviceLostReason_CallbackCancelled, "The instance was released"_s);
                return;
            }
            info.callback(WGPURequestDeviceStatus_CallbackCancelled, nullptr, { nullptr, 0 }, info.userdata1, info.userdata2);
        };
    }
    uint64_t id = core.createFuture(info.mode, std::move(cancel));

    Orrin::Function<void()> callback;
    if (error) {
        if (info.callback || lost.callback) {
            callback = [reportWithoutDevice, error = std::move(*error)] {
                reportWithoutDevice(WGPURequestDeviceStatus_Error, WGPUDeviceLostReason_FailedCreation, error);
            };
        }
    } else {
        Orrin::RefPtr<Device> device = Device::create(*this, m_limits, descriptor).ptr();
        if (info.callback) {
            callback = [info, device = std::move(device)]() mutable {
                info.callback(WGPURequestDeviceStatus_Success, static_cast<Device*>(device.leakRef()), { nullptr, 0 }, info.userdata1, info.userdata2);
            };
        }
    }
    core.completeFuture(id, std::move(callback));
    return { id };
}

WGPUInstance retainCAPIHandle(Instance& instance)
{
    instance.ref();
    return &instance;
}

WGPUAdapter retainCAPIHandle(Adapter& adapter)
{
    adapter.ref();
    return &adapter;
}

WGPUDevice retainCAPIHandle(Device& device)
{
    device.ref();
    return &device;
}

WGPUQueue retainCAPIHandle(Queue& queue)
{
    queue.ref();
    return &queue;
}

WGPUBuffer retainCAPIHandle(Buffer& buffer)
{
    buffer.ref();
    return &buffer;
}

WGPUTexture retainCAPIHandle(Texture& texture)
{
    texture.ref();
    return &texture;
}

} // namespace WebGPU
