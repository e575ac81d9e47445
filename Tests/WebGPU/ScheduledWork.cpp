/*
 * Queues closures under a lock and runs them on the calling thread with the lock released. The
 * notify in append wakes runWorkUntil, which sleeps while the queue is empty, drains it once work
 * arrives, and then tests its predicate again.
 */
#include "Tests/WebGPU/ScheduledWork.h"

#include "orrin/MonotonicTime.h"
#include "orrin/Seconds.h"

#include <gtest/gtest.h>

namespace TestTesselAPI {

void ScheduledWork::append(Orrin::Function<void()>&& work)
{
    Orrin::Locker locker { m_lock };
    m_work.append(std::move(work));
    m_condition.notifyAll();
}

size_t ScheduledWork::runScheduledWork()
{
    Orrin::Deque<Orrin::Function<void()>> work;
    {
        Orrin::Locker locker { m_lock };
        work = std::move(m_work);
    }
    size_t count = 0;
    // Outside the lock: work may append further work.
    while (!work.isEmpty()) {
        auto item = work.takeFirst();
        item();
        ++count;
    }
    return count;
}

void ScheduledWork::runWorkUntil(const Orrin::Function<bool()>& predicate)
{
    while (!predicate()) {
        {
            Orrin::Locker locker { m_lock };
            // Fixed before the inner loop, so an early wakeup does not extend the wait; each new
            // pass gets a fresh 10 seconds.
            auto deadline = Orrin::MonotonicTime::now() + 10_s;
            while (m_work.isEmpty()) {
                if (!m_condition.waitUntil(m_lock, deadline))
                    break;
            }
            if (m_work.isEmpty()) {
                ADD_FAILURE() << "No work was scheduled";
                return;
            }
        }
        runScheduledWork();
    }
}

} // namespace TestTesselAPI
