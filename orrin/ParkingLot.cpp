#include "orrin/ParkingLot.h"

#include "orrin/Assertions.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace Orrin {

namespace {

// One per thread that has ever parked. `queuedAddress` and `nextInQueue` belong to the bucket's mutex;
// `isParked` and `token` to `parkingMutex`: the unparker clears `isParked`, which is what the sleeper waits for.
struct ThreadData {
    std::mutex parkingMutex;
    std::condition_variable parkingCondition;
    bool isParked { false };
    intptr_t token { 0 };
    const void* queuedAddress { nullptr };
    ThreadData* nextInQueue { nullptr };
};

struct Bucket {
    std::mutex mutex;
    ThreadData* queueHead { nullptr };
    ThreadData* queueTail { nullptr };

    void enqueue(ThreadData* data)
    {
        data->nextInQueue = nullptr;
        if (queueTail)
            queueTail->nextInQueue = data;
        else
            queueHead = data;
        queueTail = data;
    }

    // Walks the queue in order; `function(data, shouldStop)` answers whether to dequeue that thread.
    template<typename Function>
    void genericDequeue(const Function& function)
    {
        ThreadData** link = &queueHead;
        ThreadData* previous = nullptr;
        bool shouldStop = false;
        while (*link && !shouldStop) {
            ThreadData* current = *link;
            if (function(current, shouldStop)) {
                *link = current->nextInQueue;
                if (queueTail == current)
                    queueTail = previous;
                current->nextInQueue = nullptr;
            } else {
                previous = current;
                link = &current->nextInQueue;
            }
        }
    }
};

// A fixed table keeps the bucket of an address stable for the life of the process, so no rehashing needs to
// be coordinated with sleeping threads. Collisions only share a mutex and a queue walk.
constexpr size_t bucketCount = 1024;

Bucket& bucketFor(const void* address)
{
    // Built on first use under the language's thread-safe static initialisation; never destroyed, so threads
    // that park during process exit still find it.
    static Bucket* buckets = new Bucket[bucketCount];
    uintptr_t value = reinterpret_cast<uintptr_t>(address);
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdULL;
    value ^= value >> 33;
    return buckets[value % bucketCount];
}

ThreadData& myThreadData()
{
    static thread_local ThreadData data;
    return data;
}

void wakeThread(ThreadData* data, intptr_t token)
{
    std::lock_guard<std::mutex> locker(data->parkingMutex);
    data->isParked = false;
    data->token = token;
    data->parkingCondition.notify_one();
}

} // namespace

ParkingLot::ParkResult ParkingLot::parkConditionallyImpl(const void* address, const ScopedLambda<bool()>& validation,
    const ScopedLambda<void()>& beforeSleep, const TimeWithDynamicClockType& timeout)
{
    ThreadData& me = myThreadData();
    Bucket& bucket = bucketFor(address);
    {
        std::lock_guard<std::mutex> locker(bucket.mutex);
        if (!validation())
            return { };
        {
            std::lock_guard<std::mutex> parkingLocker(me.parkingMutex);
            me.isParked = true;
            me.token = 0;
        }
        me.queuedAddress = address;
        bucket.enqueue(&me);
    }

    beforeSleep();

    bool infinite = timeout.rawSeconds() == std::numeric_limits<double>::infinity();
    auto steadyDeadline = std::chrono::steady_clock::now();
    if (!infinite) {
        double remaining = (timeout - timeout.nowWithSameClock()).value();
        if (remaining > 0) {
            // Saturate far deadlines so the conversion cannot overflow the clock's representation.
            constexpr double limit = 100.0 * 365 * 24 * 3600;
            steadyDeadline += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(remaining < limit ? remaining : limit));
        }
    }

    {
        std::unique_lock<std::mutex> parkingLocker(me.parkingMutex);
        while (me.isParked) {
            if (infinite)
                me.parkingCondition.wait(parkingLocker);
            else if (me.parkingCondition.wait_until(parkingLocker, steadyDeadline) == std::cv_status::timeout)
                break;
        }
        if (!me.isParked)
            return { true, me.token };
    }

    // Timed out: leave the queue, unless an unparker dequeued us first, in which case its wake-up is on its way.
    bool didDequeue = false;
    {
        std::lock_guard<std::mutex> locker(bucket.mutex);
        bucket.genericDequeue([&](ThreadData* element, bool& shouldStop) {
            if (element != &me)
                return false;
            didDequeue = true;
            shouldStop = true;
            return true;
        });
    }
    std::unique_lock<std::mutex> parkingLocker(me.parkingMutex);
    if (didDequeue) {
        me.isParked = false;
        return { };
    }
    while (me.isParked)
        me.parkingCondition.wait(parkingLocker);
    return { true, me.token };
}

void ParkingLot::unparkOneImpl(const void* address, const ScopedLambda<intptr_t(UnparkResult)>& callback)
{
    Bucket& bucket = bucketFor(address);
    ThreadData* woken = nullptr;
    intptr_t token;
    {
        std::lock_guard<std::mutex> locker(bucket.mutex);
        UnparkResult result;
        bucket.genericDequeue([&](ThreadData* element, bool& shouldStop) {
            if (element->queuedAddress != address)
                return false;
            if (woken) {
                result.mayHaveMoreThreads = true;
                shouldStop = true;
                return false;
            }
            woken = element;
            return true;
        });
        result.didUnparkThread = !!woken;
        token = callback(result);
    }
    if (woken)
        wakeThread(woken, token);
}

ParkingLot::UnparkResult ParkingLot::unparkOne(const void* address)
{
    UnparkResult answer;
    auto callback = [&](UnparkResult result) -> intptr_t {
        answer = result;
        return 0;
    };
    unparkOneImpl(address, scopedLambdaRef<intptr_t(UnparkResult)>(callback));
    return answer;
}

unsigned ParkingLot::unparkCount(const void* address, unsigned count)
{
    if (!count)
        return 0;
    Bucket& bucket = bucketFor(address);
    // The dequeued threads are chained through their now unused queue links until they are woken.
    ThreadData* wokenHead = nullptr;
    ThreadData* wokenTail = nullptr;
    unsigned woken = 0;
    {
        std::lock_guard<std::mutex> locker(bucket.mutex);
        ThreadData** link = &bucket.queueHead;
        ThreadData* previous = nullptr;
        while (*link && woken < count) {
            ThreadData* current = *link;
            if (current->queuedAddress != address) {
                previous = current;
                link = &current->nextInQueue;
                continue;
            }
            *link = current->nextInQueue;
            if (bucket.queueTail == current)
                bucket.queueTail = previous;
            current->nextInQueue = nullptr;
            if (wokenTail)
                wokenTail->nextInQueue = current;
            else
                wokenHead = current;
            wokenTail = current;
            ++woken;
        }
    }
    while (wokenHead) {
        ThreadData* next = wokenHead->nextInQueue;
        wokenHead->nextInQueue = nullptr;
        wakeThread(wokenHead, 0);
        wokenHead = next;
    }
    return woken;
}

void ParkingLot::unparkAll(const void* address)
{
    unparkCount(address, std::numeric_limits<unsigned>::max());
}

} // namespace Orrin
