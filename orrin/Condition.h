#pragma once

#include "orrin/Lock.h"
#include "orrin/ParkingLot.h"
#include "orrin/TimeWithDynamicClockType.h"

#include <atomic>
#include <cstdint>

namespace Orrin {

// A condition variable in one byte: the flag says whether some thread may be parked on it, so that waking
// a condition nobody waits on never reaches the parking lot.
class Condition {
public:
    constexpr Condition() = default;
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    // With the lock held: true when woken by a notification, false when the deadline passed. The lock is held
    // again on return either way.
    bool waitUntilUnchecked(Lock& lock, const TimeWithDynamicClockType& timeout)
    {
        TimeWithDynamicClockType now = timeout.nowWithSameClock();
        if (timeout < now) {
            lock.unlock();
            lock.lock();
            return false;
        }
        // The flag is set under the parking queue's lock and the caller's lock is dropped only once this
        // thread is queued, so a notifier that runs after the drop sees the flag and finds the thread.
        auto validation = [&]() -> bool {
            m_hasWaiters.exchange(1);
            return true;
        };
        auto beforeSleep = [&] { lock.unlock(); };
        bool result = ParkingLot::parkConditionally(&m_hasWaiters, validation, beforeSleep, timeout).wasUnparked;
        lock.lock();
        return result;
    }

    bool waitUntil(Lock& lock, const TimeWithDynamicClockType& timeout) { return waitUntilUnchecked(lock, timeout); }

    template<typename Functor>
    bool waitUntil(Lock& lock, const TimeWithDynamicClockType& timeout, const Functor& predicate)
    {
        while (!predicate()) {
            if (!waitUntil(lock, timeout))
                return predicate();
        }
        return true;
    }

    bool waitFor(Lock& lock, Seconds relativeTimeout) { return waitUntil(lock, absoluteFromRelative(relativeTimeout)); }

    template<typename Functor>
    bool waitFor(Lock& lock, Seconds relativeTimeout, const Functor& predicate)
    {
        return waitUntil(lock, absoluteFromRelative(relativeTimeout), predicate);
    }

    void wait(Lock& lock) { waitUntil(lock, MonotonicTime::infinity()); }

    template<typename Functor>
    void wait(Lock& lock, const Functor& predicate)
    {
        while (!predicate())
            wait(lock);
    }

    // Wakes one waiter; true when one was woken.
    bool notifyOne()
    {
        if (!m_hasWaiters.load())
            return false;
        bool didNotifyThread = false;
        auto callback = [&](ParkingLot::UnparkResult result) -> intptr_t {
            if (!result.mayHaveMoreThreads)
                m_hasWaiters.store(0);
            didNotifyThread = result.didUnparkThread;
            return 0;
        };
        ParkingLot::unparkOne(&m_hasWaiters, callback);
        return didNotifyThread;
    }

    void notifyAll()
    {
        if (!m_hasWaiters.load())
            return;
        m_hasWaiters.exchange(0);
        ParkingLot::unparkAll(&m_hasWaiters);
    }

private:
    static TimeWithDynamicClockType absoluteFromRelative(Seconds relativeTimeout)
    {
        if (relativeTimeout.value() < 0)
            return MonotonicTime::fromRawSeconds(-std::numeric_limits<double>::infinity());
        if (relativeTimeout.isInfinity())
            return MonotonicTime::infinity();
        return MonotonicTime::now() + relativeTimeout;
    }

    std::atomic<uint8_t> m_hasWaiters { 0 };
};

} // namespace Orrin

using Orrin::Condition;
