#include "Platform/WebGPU/WorkerPool.h"

#include "orrin/Condition.h"
#include "orrin/Deque.h"
#include "orrin/Lock.h"
#include "orrin/MonotonicTime.h"
#include "orrin/Seconds.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace WebGPU {

namespace {

constexpr unsigned workerCount = 4;

thread_local bool isWorkerThread = false;
thread_local bool isThreadOfQueueSet = false;

struct WorkerPool {
    Orrin::Lock lock;
    Orrin::Condition condition;
    Orrin::Deque<Orrin::Function<void()>> work;
    // Threads started, and those of them waiting inside a WorkerWaitScope; both under the lock.
    unsigned threadCount { 0 };
    unsigned waitingCount { 0 };

    // With the lock held.
    void startThread()
    {
        ++threadCount;
        std::thread([this] {
            isWorkerThread = true;
            run();
        }).detach();
    }

    void run()
    {
        for (;;) {
            Orrin::Function<void()> item;
            {
                Orrin::Locker locker { lock };
                while (work.isEmpty())
                    condition.wait(lock);
                item = work.takeFirst();
            }
            item();
        }
    }
};

std::once_flag poolOnce;
WorkerPool* pool;

WorkerPool& workerPool()
{
    std::call_once(poolOnce, [] {
        // Never destroyed: workers may still be parked when the process exits.
        pool = new WorkerPool;
        Orrin::Locker locker { pool->lock };
        for (unsigned i = 0; i < workerCount; ++i)
            pool->startThread();
    });
    return *pool;
}

// Threads that each take one item at a time, started as items come, up to a bound; past it items wait for
// a thread to come free. Without a bound on its threads, a burst of work (many queues busy at once, a
// thousand callbacks made ready by one submit) would start a thread per item.
struct ThreadSet {
    // Long enough that a burst of work reuses its threads, short enough not to hoard them.
    static constexpr Orrin::Seconds idleLifetime { 10 };
    // How long every thread of a set whose items may block may be busy, with items waiting and none
    // taken, before the set adds a thread beyond its bound.
    static constexpr Orrin::Seconds stallTime { 0.02 };

    ThreadSet(size_t threadLimit, bool itemsMayBlock, bool runsQueueWork)
        : threadLimit(threadLimit)
        , itemsMayBlock(itemsMayBlock)
        , runsQueueWork(runsQueueWork)
    {
    }

    const size_t threadLimit;
    // Callbacks may wait for each other: when all the threads are taken by such waits, the items behind them
    // must still run, however many threads that takes.
    const bool itemsMayBlock;
    const bool runsQueueWork;

    Orrin::Lock lock;
    Orrin::Condition condition;
    Orrin::Condition stallCondition;
    Orrin::Deque<Orrin::Function<void()>> work;
    // All under the lock.
    size_t threadCount { 0 };
    size_t idleCount { 0 };
    size_t peakThreadCount { 0 };
    uint64_t takenCount { 0 };
    // The first items of the threads added for stalls: those takes tell nothing of whether the set still stalls.
    uint64_t takenByAddedThreads { 0 };
    bool watchesForStalls { false };
    size_t holdCount { 0 };

    // With the lock held.
    void add(Orrin::Function<void()>&& item)
    {
        work.append(std::move(item));
        if (work.size() <= idleCount) {
            condition.notifyOne();
            return;
        }
        if (threadCount < threadLimit) {
            startThread();
            return;
        }
        if (!itemsMayBlock)
            return;
        if (!std::exchange(watchesForStalls, true)) {
            std::thread([this] {
                watchForStalls();
            }).detach();
        } else
            stallCondition.notifyOne();
    }

    // With the lock held.
    void startThread(bool addedForStall = false)
    {
        peakThreadCount = std::max(peakThreadCount, ++threadCount);
        std::thread([this, addedForStall] {
            isThreadOfQueueSet = runsQueueWork;
            run(addedForStall);
        }).detach();
    }

    void run(bool addedForStall)
    {
        for (;;) {
            Orrin::Function<void()> item;
            {
                Orrin::Locker locker { lock };
                ++idleCount;
                auto deadline = Orrin::MonotonicTime::now() + idleLifetime;
                while (work.isEmpty() || holdCount) {
                    if (holdCount) {
                        condition.wait(lock);
                        deadline = Orrin::MonotonicTime::now() + idleLifetime;
                        continue;
                    }
                    if (!condition.waitUntil(lock, deadline) && work.isEmpty()) {
                        --idleCount;
                        --threadCount;
                        return;
                    }
                }
                --idleCount;
                ++takenCount;
                if (std::exchange(addedForStall, false))
                    ++takenByAddedThreads;
                item = work.takeFirst();
            }
            item();
        }
    }

    // The one thread that lives as long as the process once a set has been full: it adds a thread whenever
    // items wait and none was taken for the stall time, which only waits that cannot end without those
    // items explain. A set that merely has more work than threads takes items and stays within its bound.
    void watchForStalls()
    {
        Orrin::Locker locker { lock };
        for (;;) {
            while (work.size() <= idleCount)
                stallCondition.wait(lock);
            uint64_t taken = takenCount - takenByAddedThreads;
            // New items wake this wait early; the stall is measured over the whole time all the same.
            auto deadline = Orrin::MonotonicTime::now() + stallTime;
            while (Orrin::MonotonicTime::now() < deadline)
                stallCondition.waitUntil(lock, deadline);
            if (work.size() > idleCount && takenCount - takenByAddedThreads == taken && !holdCount)
                startThread(true);
        }
    }
};

std::once_flag ownThreadsOnce;
ThreadSet* queueThreads;
ThreadSet* callbackThreads;

void ensureOwnThreads()
{
    // Never destroyed, like the pool.
    std::call_once(ownThreadsOnce, [] {
        // Queue work never waits for anything but other queue work, so a few threads per core serve every
        // queue; the callbacks' set is larger, for callbacks that wait.
        queueThreads = new ThreadSet(std::max(4u, std::thread::hardware_concurrency()), false, true);
        callbackThreads = new ThreadSet(64, true, false);
    });
}

} // namespace

void runOnQueueThread(Orrin::Function<void()>&& work)
{
    ensureOwnThreads();
    Orrin::Locker locker { queueThreads->lock };
    queueThreads->add(std::move(work));
}

bool isQueueThread()
{
    return isThreadOfQueueSet;
}

bool isWorkerOrQueueThread()
{
    return isWorkerThread || isThreadOfQueueSet;
}

void runOnOwnThread(Orrin::Function<void()>&& work)
{
    ensureOwnThreads();
    Orrin::Locker locker { callbackThreads->lock };
    callbackThreads->add(std::move(work));
}

OwnThreadStatistics ownThreadStatistics()
{
    ensureOwnThreads();
    OwnThreadStatistics statistics;
    {
        Orrin::Locker locker { queueThreads->lock };
        statistics.queueThreadLimit = queueThreads->threadLimit;
        statistics.peakQueueThreads = queueThreads->peakThreadCount;
    }
    Orrin::Locker locker { callbackThreads->lock };
    statistics.callbackThreadLimit = callbackThreads->threadLimit;
    statistics.peakCallbackThreads = callbackThreads->peakThreadCount;
    return statistics;
}

CallbackThreadsHold::CallbackThreadsHold()
{
    ensureOwnThreads();
    Orrin::Locker locker { callbackThreads->lock };
    ++callbackThreads->holdCount;
}

CallbackThreadsHold::~CallbackThreadsHold()
{
    Orrin::Locker locker { callbackThreads->lock };
    if (!--callbackThreads->holdCount) {
        callbackThreads->condition.notifyAll();
        callbackThreads->stallCondition.notifyOne();
    }
}

void runOnWorker(Orrin::Function<void()>&& work)
{
    auto& workers = workerPool();
    Orrin::Locker locker { workers.lock };
    workers.work.append(std::move(work));
    workers.condition.notifyOne();
}

WorkerWaitScope::WorkerWaitScope()
    : m_isWorker(isWorkerThread)
{
    if (!m_isWorker)
        return;
    auto& workers = workerPool();
    Orrin::Locker locker { workers.lock };
    ++workers.waitingCount;
    // Threads never end, so the pool grows only to the largest number of workers that ever waited at once.
    if (workers.threadCount - workers.waitingCount < workerCount)
        workers.startThread();
}

WorkerWaitScope::~WorkerWaitScope()
{
    if (!m_isWorker)
        return;
    auto& workers = workerPool();
    Orrin::Locker locker { workers.lock };
    --workers.waitingCount;
}

} // namespace WebGPU
