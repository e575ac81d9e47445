#pragma once

#include "orrin/ParkingLot.h"

#include <atomic>
#include <sched.h>

namespace Orrin {

// The contended paths shared by the one-byte Lock and the word-sized WordLock. Bit 0 is "held", bit 1 "some
// thread may be parked on this lock"; the fast paths only ever move between 0 and 1, so any other value lands
// here.
template<typename LockType>
class LockAlgorithm {
public:
    static constexpr LockType isHeldBit = 1;
    static constexpr LockType hasParkedBit = 2;

    static void lockSlow(std::atomic<LockType>& lock)
    {
        // A short spin catches the common case of a lock held for a few instructions without sleeping.
        constexpr unsigned spinLimit = 40;
        unsigned spinCount = 0;
        for (;;) {
            LockType current = lock.load();
            if (!(current & isHeldBit)) {
                if (lock.compare_exchange_weak(current, current | isHeldBit))
                    return;
                continue;
            }
            if (!(current & hasParkedBit) && spinCount < spinLimit) {
                ++spinCount;
                sched_yield();
                continue;
            }
            if (!(current & hasParkedBit)) {
                if (!lock.compare_exchange_weak(current, current | hasParkedBit))
                    continue;
            }
            LockType expected = isHeldBit | hasParkedBit;
            auto validation = [&]() -> bool { return lock.load() == expected; };
            auto beforeSleep = [] { };
            ParkingLot::parkConditionally(&lock, validation, beforeSleep, MonotonicTime::infinity());
            // Woken or not, compete again; the waker cleared or kept the parked bit for the others.
        }
    }

    static void unlockSlow(std::atomic<LockType>& lock)
    {
        for (;;) {
            LockType current = lock.load();
            ORRIN_RELEASE_ASSERT(current & isHeldBit);
            if (current == isHeldBit) {
                if (lock.compare_exchange_weak(current, 0))
                    return;
                continue;
            }
            // The lock's value is settled under the parking queue's lock, so a thread that is about to park
            // either sees the new value in its validation or is already queued and gets woken.
            auto callback = [&](ParkingLot::UnparkResult result) -> intptr_t {
                lock.store(result.mayHaveMoreThreads ? hasParkedBit : 0);
                return 0;
            };
            ParkingLot::unparkOne(&lock, callback);
            return;
        }
    }
};

} // namespace Orrin
