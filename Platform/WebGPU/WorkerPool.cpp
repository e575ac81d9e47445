#include "Platform/WebGPU/WorkerPool.h"

#include "orrin/Condition.h"
#include "orrin/Deque.h"
#include "orrin/Lock.h"

#include <mutex>
#include <thread>

namespace WebGPU {

namespace {

constexpr unsigned workerCount = 4;

struct WorkerPool {
    Orrin::Lock lock;
    Orrin::Condition condition;
    Orrin::Deque<Orrin::Function<void()>> work;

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

} // namespace

void runOnWorker(Orrin::Function<void()>&& work)
{
    std::call_once(poolOnce, [] {
        // Never destroyed: workers may still be parked when the process exits.
        pool = new WorkerPool;
        for (unsigned i = 0; i < workerCount; ++i)
            std::thread([] { pool->run(); }).detach();
    });
    Orrin::Locker locker { pool->lock };
    pool->work.append(std::move(work));
    pool->condition.notifyOne();
}

} // namespace WebGPU
