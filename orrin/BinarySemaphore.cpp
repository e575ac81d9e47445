/*
 * A flag guarded by a lock and a condition variable: signals do not accumulate, so two before a
 * wait release one waiter.
 */
#include "orrin/BinarySemaphore.h"

namespace Orrin {

void BinarySemaphore::signal()
{
    Locker locker { m_lock };
    m_isSet = true;
    m_condition.notifyOne();
}

bool BinarySemaphore::waitUntil(const TimeWithDynamicClockType& absoluteTime)
{
    Locker locker { m_lock };
    bool satisfied = m_condition.waitUntil(m_lock, absoluteTime, [&] { return m_isSet; });
    // Cleared under the lock that saw it set, so one signal satisfies one wait.
    if (satisfied)
        m_isSet = false;
    return satisfied;
}

bool BinarySemaphore::waitFor(Seconds relativeTimeout)
{
    if (relativeTimeout.isInfinity())
        return waitUntil(MonotonicTime::infinity());
    return waitUntil(MonotonicTime::now() + relativeTimeout);
}

} // namespace Orrin
