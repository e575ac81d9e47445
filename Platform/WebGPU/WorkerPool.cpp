#include "Platform/WebGPU/WorkerPool.h"

#include "orrin/Condition.h"
#include "orrin/Deque.h"
#include "orrin/Lock.h"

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

} // namespace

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
