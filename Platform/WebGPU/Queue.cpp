#include "Platform/WebGPU/InstanceCore.h"

#include "Platform/WebGPU/WorkerPool.h"

#include <cstring>
#include <new>

namespace WebGPU {

namespace {

// The queue whose work this thread is running, if any.
thread_local const Queue* drainingQueue = nullptr;

} // namespace

Orrin::Ref<Queue> Queue::create(Device& device)
{
    return Orrin::adoptRef(*new Queue(device));
}

Queue::Queue(Device& device)
    : m_device(device)
    , m_core(device.core())
{
}

Queue::~Queue() = default;

void Queue::enqueue(Orrin::Function<void()>&& work)
{
    m_core->beginWork();
    // What the work holds is dropped before the instance hears that it is done.
    Orrin::Function<void()> item = [core = m_core, work = std::move(work)]() mutable {
        {
            PendingWorkScope scope { core.get() };
            work();
            work = nullptr;
        }
        core->endWork();
    };
    bool startDraining;
    {
        Orrin::Locker locker { m_lock };
        m_work.append(std::move(item));
        startDraining = !std::exchange(m_isDraining, true);
    }
    if (startDraining)
        runOnQueueThread([queue = Orrin::Ref<Queue>(*this)] { queue->drain(); });
}

void Queue::drain()
{
    // The queue threads are shared by every queue: a queue that keeps getting work gives its thread back
    // after a turn, and drains again behind the others.
    constexpr unsigned itemsPerTurn = 64;
    drainingQueue = this;
    for (unsigned i = 0;; ++i) {
        Orrin::Function<void()> item;
        {
            Orrin::Locker locker { m_lock };
            if (m_work.isEmpty()) {
                m_isDraining = false;
                drainingQueue = nullptr;
                return;
            }
            if (i == itemsPerTurn) {
                drainingQueue = nullptr;
                runOnQueueThread([queue = Orrin::Ref<Queue>(*this)] { queue->drain(); });
                return;
            }
            item = m_work.takeFirst();
        }
        item();
    }
}

bool Queue::isIdle() const
{
    Orrin::Locker locker { m_lock };
    return m_work.isEmpty() && !m_isDraining;
}

void Queue::deliver(Orrin::Function<void()>&& completion)
{
    bool deliverNow;
    bool startDelivering = false;
    {
        Orrin::Locker locker { m_lock };
        // Off the queue's thread, with none of its completions waiting, there is nothing to keep order with.
        deliverNow = drainingQueue != this && !m_isDelivering;
        if (!deliverNow) {
            m_completions.append(std::move(completion));
            startDelivering = !std::exchange(m_isDelivering, true);
        }
    }
    if (deliverNow) {
        m_core->deliver(std::move(completion));
        return;
    }
    if (!startDelivering)
        return;
    // One unit of pending work for the whole run: a completion that destroys the instance from within
    // must not wait for the completions behind it.
    m_core->beginWork();
    runOnOwnThread([queue = Orrin::Ref<Queue>(*this)] { queue->deliverCompletions(); });
}

void Queue::deliverCompletions()
{
    auto core = m_core;
    {
        PendingWorkScope scope { core.get() };
        for (;;) {
            Orrin::Function<void()> completion;
            {
                Orrin::Locker locker { m_lock };
                if (m_completions.isEmpty()) {
                    m_isDelivering = false;
                    break;
                }
                completion = m_completions.takeFirst();
            }
            core->deliver(std::move(completion));
        }
    }
    core->endWork();
}

void Queue::submit(Orrin::Vector<Orrin::Ref<CommandBuffer>>&& commandBuffers)
{
    auto device = m_device.get();
    bool allValid = true;
    bool allOfThisDevice = true;
    for (auto& commandBuffer : commandBuffers) {
        allValid = commandBuffer->takeForSubmit() && allValid;
        allOfThisDevice = allOfThisDevice && &commandBuffer->device() == device.get();
    }
    if (!allOfThisDevice || !allValid) {
        if (device) {
            device->generateError(ErrorType::Validation, !allOfThisDevice ? "A submitted command buffer belongs to another device"_s
                : "A submitted command buffer is invalid or was already submitted"_s);
        }
        return;
    }
    enqueue([commandBuffers = std::move(commandBuffers)]() mutable {
        for (auto& commandBuffer : commandBuffers)
            commandBuffer->execute();
        commandBuffers.clear();
    });
}

void Queue::onSubmittedWorkDone(WorkDoneCompletion&& completion)
{
    auto deliver = [queue = Orrin::Ref<Queue>(*this), completion = std::move(completion)]() mutable {
        queue->deliver([completion = std::move(completion)]() mutable {
            completion(true);
        });
    };
    if (isIdle()) {
        deliver();
        return;
    }
    enqueue(std::move(deliver));
}

WGPUFuture Queue::onSubmittedWorkDone(const WGPUQueueWorkDoneCallbackInfo& info)
{
    Orrin::Function<void()> cancel;
    if (info.callback) {
        cancel = [info] {
            info.callback(WGPUQueueWorkDoneStatus_CallbackCancelled, { nullptr, 0 }, info.userdata1, info.userdata2);
        };
    }
    uint64_t id = m_core->createFuture(info.mode, std::move(cancel));
    auto complete = [core = m_core, id, info]() {
        Orrin::Function<void()> callback;
        if (info.callback) {
            callback = [info] {
                info.callback(WGPUQueueWorkDoneStatus_Success, { nullptr, 0 }, info.userdata1, info.userdata2);
            };
        }
        core->completeFuture(id, std::move(callback));
    };
    // With nothing submitted the future is ready at once.
    if (isIdle())
        complete();
    else
        enqueue(std::move(complete));
    return { id };
}

Orrin::Ref<Buffer> Buffer::create(Device& device, const BufferDescriptor& descriptor, bool isValid)
{
    return Orrin::adoptRef(*new Buffer(device, descriptor, isValid));
}

Buffer::Buffer(Device& device, const BufferDescriptor& descriptor, bool isValid)
    : m_device(device)
    , m_size(descriptor.size)
    , m_usage(descriptor.usage)
    , m_isValid(isValid)
{
    if (isValid)
        m_data = std::make_unique<uint8_t[]>(static_cast<size_t>(m_size));
    else if (descriptor.mappedAtCreation && m_size <= device.limits().maxBufferSize) {
        // An invalid buffer is mapped at creation all the same, and its caller writes through the range: it
        // gets memory for the mapping, rounded up to the mapping's granularity, until it is unmapped. Its
        // size may be anything the caller asked for, so beyond the device's limit it gets none, as if the
        // allocation had failed.
        m_data.reset(new (std::nothrow) uint8_t[static_cast<size_t>((m_size + 3) / 4 * 4)]());
    }
    if (descriptor.mappedAtCreation && m_data) {
        m_mapState = MapState::Mapped;
        m_mapMode = MapMode::Write;
        m_mappedSize = static_cast<size_t>(isValid ? m_size : (m_size + 3) / 4 * 4);
        m_destroysBeforeMapping = device.destroyCount();
    }
}

Buffer::~Buffer() = default;

void Buffer::unmapIfDeviceIsLostLocked() const
{
    // Each destroy of the device unmaps its buffers and aborts their pending mappings; each buffer notices
    // when it is next used, which nobody can tell apart from an unmapping at the destroy. A mapping made at
    // creation after a destroy is left alone until the next one: its caller writes through its range.
    if (m_mapState == MapState::Unmapped || m_device->destroyCount() == m_destroysBeforeMapping)
        return;
    if (m_mapState == MapState::Pending)
        ++m_mapGeneration;
    m_mapState = MapState::Unmapped;
    if (!m_isValid)
        m_data = nullptr;
}

MapState Buffer::mapState() const
{
    Orrin::Locker locker { m_lock };
    unmapIfDeviceIsLostLocked();
    return m_mapState;
}

namespace {

// The range a map call asks for, or the reason it cannot be mapped.
std::variant<std::pair<size_t, size_t>, Orrin::ASCIILiteral> mapRange(bool deviceIsLost, bool isValid, bool isDestroyed, MapState state, BufferUsageFlags usage, uint64_t bufferSize, MapMode mode, size_t offset, size_t size)
{
    if (deviceIsLost)
        return "The buffer's device is lost"_s;
    if (!isValid)
        return "The buffer is invalid"_s;
    if (isDestroyed)
        return "The buffer is destroyed"_s;
    if (state != MapState::Unmapped)
        return "The buffer is already mapped or has a mapping pending"_s;
    if (mode == MapMode::Read && !(usage & BufferUsage::MapRead))
        return "The buffer has no MapRead usage"_s;
    if (mode == MapMode::Write && !(usage & BufferUsage::MapWrite))
        return "The buffer has no MapWrite usage"_s;
    if (offset % 8)
        return "The map offset must be a multiple of 8"_s;
    if (offset > bufferSize)
        return "The map offset lies beyond the end of the buffer"_s;
    if (size == WGPU_WHOLE_MAP_SIZE)
        size = static_cast<size_t>(bufferSize - offset);
    if (size % 4)
        return "The map size must be a multiple of 4"_s;
    if (size > bufferSize - offset)
        return "The mapped range lies beyond the end of the buffer"_s;
    return std::make_pair(offset, size);
}

} // namespace

uint64_t Buffer::startMapping(MapMode mode, size_t offset, size_t size, MapFinish&& finish)
{
    std::variant<std::pair<size_t, size_t>, Orrin::ASCIILiteral> range = "The buffer is invalid"_s;
    uint64_t mapGeneration = 0;
    {
        Orrin::Locker locker { m_lock };
        unmapIfDeviceIsLostLocked();
        // Read before isLost: a destroy counted here had lost the device already, and the mapping is refused.
        uint64_t destroys = m_device->destroyCount();
        range = mapRange(m_device->isLost(), m_isValid, m_isDestroyed, m_mapState, m_usage, m_size, mode, offset, size);
        if (std::holds_alternative<std::pair<size_t, size_t>>(range)) {
            m_mapState = MapState::Pending;
            mapGeneration = ++m_mapGeneration;
            m_destroysBeforeMapping = destroys;
        }
    }
    if (auto* error = std::get_if<Orrin::ASCIILiteral>(&range)) {
        m_device->generateError(ErrorType::Validation, Orrin::String(*error));
        finish([message = Orrin::String(*error)] {
            return std::make_pair(MapStatus::Error, message);
        });
        return 0;
    }
    size_t mappedOffset = std::get<0>(range).first;
    size_t mappedSize = std::get<0>(range).second;
    m_device->queue()->enqueue([buffer = Orrin::RefPtr<Buffer>(this), mapGeneration, mappedOffset, mappedSize, mode, finish = std::move(finish)]() mutable {
        // The mapping is settled by its callback, not here: until the callback runs the buffer stays pending,
        // and an unmap or destroy (of the buffer or its device) in the meantime still aborts it.
        Orrin::ThreadSafeWeakPtr<Buffer> weakBuffer(*buffer);
        buffer = nullptr;
        finish([weakBuffer = std::move(weakBuffer), mapGeneration, mappedOffset, mappedSize, mode] {
            auto buffer = weakBuffer.get();
            if (buffer && buffer->settleMapping(mapGeneration, mode, mappedOffset, mappedSize))
                return std::make_pair(MapStatus::Success, Orrin::String());
            return std::make_pair(MapStatus::Aborted, Orrin::String("The mapping was aborted"_s));
        });
    });
    return mapGeneration;
}

bool Buffer::settleMapping(uint64_t generation, MapMode mode, size_t offset, size_t size)
{
    Orrin::Locker locker { m_lock };
    unmapIfDeviceIsLostLocked();
    if (m_mapState != MapState::Pending || m_mapGeneration != generation)
        return false;
    m_mapState = MapState::Mapped;
    m_mapMode = mode;
    m_mappedOffset = offset;
    m_mappedSize = size;
    return true;
}

void Buffer::abandonMapping(uint64_t generation)
{
    Orrin::Locker locker { m_lock };
    if (m_mapState != MapState::Pending || m_mapGeneration != generation)
        return;
    ++m_mapGeneration;
    m_mapState = MapState::Unmapped;
}

void Buffer::mapAsync(MapMode mode, size_t offset, size_t size, MapCompletion&& completion)
{
    startMapping(mode, offset, size, [queue = m_device->queue(), completion = std::move(completion)](MapSettle&& settle) mutable {
        queue->deliver([completion = std::move(completion), settle = std::move(settle)]() mutable {
            completion(settle().first);
        });
    });
}

WGPUFuture Buffer::mapAsync(WGPUMapMode nativeMode, size_t offset, size_t size, const WGPUBufferMapCallbackInfo& info)
{
    auto& core = m_device->core();
    // A mapping whose callback is cancelled (the instance went) is given up: no callback would settle it.
    // The cancellation may run on another thread before the mapping has started, so each side looks at
    // what the other has left.
    struct Ticket {
        std::atomic<uint64_t> mapGeneration { 0 };
        std::atomic<bool> cancelled { false };
    };
    auto ticket = std::make_shared<Ticket>();
    Orrin::ThreadSafeWeakPtr<Buffer> weakBuffer(*this);
    Orrin::Function<void()> cancel = [info, ticket, weakBuffer] {
        ticket->cancelled.store(true);
        if (uint64_t generation = ticket->mapGeneration.load()) {
            if (auto buffer = weakBuffer.get())
                buffer->abandonMapping(generation);
        }
        if (info.callback)
            info.callback(WGPUMapAsyncStatus_CallbackCancelled, { nullptr, 0 }, info.userdata1, info.userdata2);
    };
    uint64_t id = core.createFuture(info.mode, std::move(cancel));
    MapFinish finish = [core = Orrin::Ref<InstanceCore>(core), id, info](MapSettle&& settle) {
        Orrin::Function<void()> callback;
        if (info.callback) {
            callback = [info, settle = std::move(settle)]() mutable {
                auto [status, message] = settle();
                WGPUMapAsyncStatus nativeStatus = status == MapStatus::Success ? WGPUMapAsyncStatus_Success : status == MapStatus::Aborted ? WGPUMapAsyncStatus_Aborted : WGPUMapAsyncStatus_Error;
                NativeString text(message);
                info.callback(nativeStatus, text.view(), info.userdata1, info.userdata2);
            };
        } else {
            // Nobody hears of it, so it is settled at once.
            settle();
        }
        core->completeFuture(id, std::move(callback));
    };
    if (nativeMode != WGPUMapMode_Read && nativeMode != WGPUMapMode_Write) {
        Orrin::String message("The map mode must be either Read or Write"_s);
        m_device->generateError(ErrorType::Validation, Orrin::String(message));
        finish([message = std::move(message)] {
            return std::make_pair(MapStatus::Error, message);
        });
        return { id };
    }
    uint64_t generation = startMapping(nativeMode == WGPUMapMode_Write ? MapMode::Write : MapMode::Read, offset, size, std::move(finish));
    ticket->mapGeneration.store(generation);
    if (generation && ticket->cancelled.load())
        abandonMapping(generation);
    return { id };
}

void* Buffer::mappedRange(size_t offset, size_t size, bool forWriting)
{
    Orrin::Locker locker { m_lock };
    unmapIfDeviceIsLostLocked();
    if (m_mapState != MapState::Mapped || !m_data)
        return nullptr;
    if (forWriting && m_mapMode != MapMode::Write)
        return nullptr;
    if (offset < m_mappedOffset || offset % 8)
        return nullptr;
    size_t end = m_mappedOffset + m_mappedSize;
    if (offset > end)
        return nullptr;
    if (size == WGPU_WHOLE_MAP_SIZE)
        size = end - offset;
    if (size % 4 || size > end - offset)
        return nullptr;
    return m_data.get() + offset;
}

void Buffer::unmap()
{
    Orrin::Locker locker { m_lock };
    if (m_mapState == MapState::Pending)
        ++m_mapGeneration;
    m_mapState = MapState::Unmapped;
    // Only the mapping at creation gives an invalid buffer memory.
    if (!m_isValid)
        m_data = nullptr;
}

void Buffer::destroy()
{
    Orrin::Locker locker { m_lock };
    if (m_mapState == MapState::Pending)
        ++m_mapGeneration;
    m_mapState = MapState::Unmapped;
    m_isDestroyed = true;
    m_data = nullptr;
}

} // namespace WebGPU
