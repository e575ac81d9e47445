#include "Platform/WebGPU/WorkerPool.h"

#include "orrin/Condition.h"
#include "orrin/Deque.h"
#include "orrin/Lock.h"
#include "orrin/MonotonicTime.h"
#include "orrin/Seconds.h"

#include <mutex>
#include <thread>

namespace WebGPU {

namespace {

constexpr unsigned workerCount = 4;

thread_local bool isWorkerThread = false;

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

// Threads that each take one item at a time and start as items come: an item never waits for another.
struct OwnThreads {
    // Long enough that a burst of queue work reuses its threads, short enough not to hoard them.
    static constexpr Orrin::Seconds idleLifetime { 10 };

    Orrin::Lock lock;
    Orrin::Condition condition;
    Orrin::Deque<Orrin::Function<void()>> work;
    // Threads waiting for work, under the lock.
    size_t idleCount { 0 };

    // With the lock held.
    void add(Orrin::Function<void()>&& item)
    {
        work.append(std::move(item));
        if (work.size() <= idleCount) {
            condition.notifyOne();
            return;
        }
        std::thread([this] {
            run();
        }).detach();
    }

    void run()
    {
        for (;;) {
            Orrin::Function<void()> item;
            {
                Orrin::Locker locker { lock };
                ++idleCount;
                auto deadline = Orrin::MonotonicTime::now() + idleLifetime;
                while (work.isEmpty()) {
                    if (!condition.waitUntil(lock, deadline) && work.isEmpty()) {
                        --idleCount;
                        return;
                    }
                }
                --idleCount;
                item = work.takeFirst();
            }
            item();
        }
    }
};

std::once_flag ownThreadsOnce;
OwnThreads* ownThreads;

} // namespace

void runOnOwnThread(Orrin::Function<void()>&& work)
{
    // Never destroyed, like the pool.
    std::call_once(ownThreadsOnce, [] {
        ownThreads = new OwnThreads;
    });
    Orrin::Locker locker { ownThreads->lock };
    ownThreads->add(std::move(work));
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
