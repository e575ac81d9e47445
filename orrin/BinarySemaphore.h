#pragma once

#include "orrin/Condition.h"
#include "orrin/Lock.h"
#include "orrin/MonotonicTime.h"
#include "orrin/Seconds.h"
#include "orrin/TimeWithDynamicClockType.h"

namespace Orrin {

// A flag one thread sets and another waits for; a successful wait consumes it.
class BinarySemaphore {
public:
    constexpr BinarySemaphore() = default;
    BinarySemaphore(const BinarySemaphore&) = delete;
    BinarySemaphore& operator=(const BinarySemaphore&) = delete;

    void signal();

    // True when the semaphore was set before the deadline (and is now consumed), false at the deadline.
    bool waitUntil(const TimeWithDynamicClockType&);
    bool waitFor(Seconds relativeTimeout);
    void wait() { waitUntil(MonotonicTime::infinity()); }

private:
    bool m_isSet { false };
    Lock m_lock;
    Condition m_condition;
};

} // namespace Orrin

using Orrin::BinarySemaphore;
