#pragma once

#include "orrin/ScopedLambda.h"
#include "orrin/TimeWithDynamicClockType.h"

#include <cstdint>

namespace Orrin {

// Queues of sleeping threads keyed by address. A lock or condition keeps only a few bits of state and parks
// its waiters here, so it need not own any waiting machinery itself.
class ParkingLot {
public:
    struct ParkResult {
        bool wasUnparked { false };
        intptr_t token { 0 };
    };

    struct UnparkResult {
        bool didUnparkThread { false };
        bool mayHaveMoreThreads { false };
    };

    // Runs `validation` with the address's queue locked; only if it answers true is the thread queued, then
    // `beforeSleep` runs (with the queue unlocked), then the thread sleeps until it is unparked or the
    // deadline passes.
    static ParkResult parkConditionallyImpl(const void* address, const ScopedLambda<bool()>& validation,
        const ScopedLambda<void()>& beforeSleep, const TimeWithDynamicClockType& timeout);

    template<typename ValidationFunctor, typename BeforeSleepFunctor>
    static ParkResult parkConditionally(const void* address, const ValidationFunctor& validation,
        const BeforeSleepFunctor& beforeSleep, const TimeWithDynamicClockType& timeout)
    {
        return parkConditionallyImpl(address, scopedLambdaRef<bool()>(validation), scopedLambdaRef<void()>(beforeSleep), timeout);
    }

    // Parks while the value at the address equals `expected`.
    template<typename T>
    static ParkResult compareAndPark(const T* address, T expected)
    {
        auto validation = [&]() -> bool { return __atomic_load_n(address, __ATOMIC_SEQ_CST) == expected; };
        auto beforeSleep = [] { };
        return parkConditionally(address, validation, beforeSleep, MonotonicTime::infinity());
    }

    static UnparkResult unparkOne(const void* address);

    // `callback` runs with the address's queue still locked, after the choice of thread and before it wakes;
    // its answer becomes the woken thread's token.
    static void unparkOneImpl(const void* address, const ScopedLambda<intptr_t(UnparkResult)>& callback);

    template<typename Callback>
    static void unparkOne(const void* address, const Callback& callback)
    {
        unparkOneImpl(address, scopedLambdaRef<intptr_t(UnparkResult)>(callback));
    }

    static unsigned unparkCount(const void* address, unsigned count);
    static void unparkAll(const void* address);
};

} // namespace Orrin

using Orrin::ParkingLot;
