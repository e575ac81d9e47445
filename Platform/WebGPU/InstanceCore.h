#pragma once

#include "Platform/WebGPU/WebGPU.h"
#include "orrin/Condition.h"
#include "orrin/Lock.h"
#include "orrin/ThreadSafeRefCounted.h"

#include <string>
#include <unordered_map>

namespace WebGPU {

// The most futures a wait with a time-out may name, for every instance: the native interface's usual value.
// Such a wait scans them all each time a future becomes ready, which a longer list would make costly.
constexpr size_t timedWaitAnyMaxCount = 64;

// The state of an instance that its work outlives: native futures, the pending-work count and the
// schedule-work hook. Work in flight holds the core, never the instance, so that the instance is freed on
// the thread that drops its last reference.
class InstanceCore : public Orrin::ThreadSafeRefCounted<InstanceCore> {
public:
    static Orrin::Ref<InstanceCore> create(ScheduleWorkFunction&&, bool supportsTimedWaitAny);
    ~InstanceCore();

    // A new pending future; its id is unique in the process and never 0. `cancel` reports the future as
    // cancelled when the instance goes before the future's callback has run, and is called at once, on this
    // thread, when the instance is gone already.
    uint64_t createFuture(WGPUCallbackMode, Orrin::Function<void()>&& cancel);
    // Makes a pending future ready with the callback that reports its outcome; with a null callback the
    // future is completed at once.
    // A future that is already ready or completed keeps its first outcome.
    // A spontaneous callback runs on the calling thread unless it is a worker or queue thread, or the caller
    // asks for the callbacks' threads.
    enum class SpontaneousCallbackThread : bool { Caller, CallbackThreads };
    void completeFuture(uint64_t id, Orrin::Function<void()>&& callback, SpontaneousCallbackThread = SpontaneousCallbackThread::Caller);
    WGPUWaitStatus waitAny(size_t count, WGPUFutureWaitInfo*, uint64_t timeoutNanoseconds);
    void processEvents();
    // Drops the futures and the hook: nothing can wait on the instance's futures any more, and what they
    // hold must not keep the work that still runs alive. Each callback not run yet is cancelled, on this
    // thread; then waits for the callbacks running on the callbacks' threads, but for the one that called it.
    // Later completions run on threads of their own.
    void instanceWillBeDestroyed();

    // Brackets work that destroy waits for: compiles, submitted work, completions not yet handed over.
    void beginWork();
    void endWork();
    void waitForPendingWork();

    // Hands an object-interface completion to the schedule-work hook on this thread, or runs it on a
    // thread apart from the workers when there is no hook.
    void deliver(Orrin::Function<void()>&&);

private:
    struct Hook : Orrin::ThreadSafeRefCounted<Hook> {
        explicit Hook(ScheduleWorkFunction&& function)
            : function(std::move(function))
        {
        }
        ScheduleWorkFunction function;
    };

    InstanceCore(ScheduleWorkFunction&&, bool supportsTimedWaitAny);

    // A completed future leaves the map: it is known as completed by its id in m_createdFutures.
    enum class FutureState : uint8_t { Pending, Ready, Running };
    struct Future {
        WGPUCallbackMode mode { WGPUCallbackMode_WaitAnyOnly };
        FutureState state { FutureState::Pending };
        uint64_t readyOrder { 0 };
        Orrin::Function<void()> callback;
        Orrin::Function<void()> cancel;
    };

    // With m_lock held.
    bool wasCreatedHere(uint64_t id) const;

    // With m_lock held; runs the callback of a ready future without the lock and marks it completed.
    void runCallbackLocked(uint64_t id);

    const bool m_supportsTimedWaitAny;

    Orrin::Lock m_lock;
    Orrin::RefPtr<Hook> m_hook;
    bool m_instanceIsGone { false };
    Orrin::Condition m_condition;
    std::unordered_map<uint64_t, Future> m_futures;
    // The ids of the futures made here, as ascending ranges [first, second).
    Orrin::Vector<std::pair<uint64_t, uint64_t>> m_createdFutures;
    // The rest of the block of ids this instance hands out.
    uint64_t m_nextFutureID { 0 };
    uint64_t m_futureIDBlockEnd { 0 };
    uint64_t m_nextReadyOrder { 1 };
    uint64_t m_pendingWork { 0 };
    // Completions of this instance blocked in waitForPendingWork; their own work is among m_pendingWork.
    uint64_t m_waitingCompletions { 0 };
    uint64_t m_waitGeneration { 0 };
    // Spontaneous callbacks that the callbacks' threads are running now.
    size_t m_callbacksOnCallbackThreads { 0 };
};

// Marks the calling thread, for its lifetime, as running one unit of the core's pending work (between
// beginWork and endWork): a destroy called from within counts that unit as its own and does not wait for it.
class PendingWorkScope {
public:
    explicit PendingWorkScope(const InstanceCore&);
    ~PendingWorkScope();
    PendingWorkScope(const PendingWorkScope&) = delete;
    PendingWorkScope& operator=(const PendingWorkScope&) = delete;

private:
    const InstanceCore* m_previous;
};

// The pipeline layout that the stages' default layouts make together, held to the device's limits as an
// explicit one is; the entries give their @binding numbers as bindings, without the compiler's length members.
std::optional<Orrin::String> defaultLayoutError(const Orrin::Vector<WGSL::PipelineLayout>& stageLayouts, const Limits&);
// The bind group layouts of that pipeline layout: one past the highest group the stages use.
uint64_t defaultLayoutBindGroupCount(const Orrin::Vector<WGSL::PipelineLayout>& stageLayouts);
// The vertex buffers of a render pipeline against the device's limits, alone and with its bind groups.
std::optional<Orrin::String> vertexBufferCountError(uint64_t bindGroupCount, size_t vertexBufferCount, const Limits&);
// The buffers and attributes of a vertex state against the device's limits and the standard's rules of
// strides, offsets and locations; the shader's inputs are looked at by vertexInputError, after.
std::optional<Orrin::String> vertexStateError(const Orrin::Vector<VertexBufferLayout>&, const Limits&);
// The scalar type of a vertex shader input, a scalar or the components of a vector.
enum class VertexInputType : uint8_t { F32, F16, U32, I32 };
// Whether an attribute of a vertex state that passed vertexStateError gives the shader's input at
// `location`, with a format whose values that input takes.
std::optional<Orrin::String> vertexInputError(const Orrin::Vector<VertexBufferLayout>&, uint32_t location, VertexInputType);
// The color targets of a fragment state: their count, each format's renderability, and the bytes per sample
// they take together.
std::optional<Orrin::String> colorTargetsError(const Orrin::Vector<ColorTargetState>&, const Limits&);

// A view of an owned string for a native callback; a null string gives a null view of length 0.
struct NativeString {
    explicit NativeString(const Orrin::String&);
    WGPUStringView view() const { return { m_bytes.empty() ? nullptr : m_bytes.c_str(), m_bytes.size() }; }

private:
    std::string m_bytes;
};

// The characters of a native string view: SIZE_MAX reads up to the terminating NUL; null data is a null string.
Orrin::String stringFromView(WGPUStringView);

} // namespace WebGPU
