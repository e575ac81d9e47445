/*
 * Tests the locks, condition variable, binary semaphore and the parking layer by letting real
 * threads compete and then checking totals. The single-threaded tests pin down return values,
 * sizes and the state of the lock after a wait. The threaded ones share locals by reference, so
 * they join their threads before those locals go out of scope. Where a lost wake-up is possible
 * the failure shows as a wrong count, an expired time limit or a test that doesn't finish.
 */
#include "orrin/BinarySemaphore.h"
#include "orrin/Condition.h"
#include "orrin/Deque.h"
#include "orrin/Function.h"
#include "orrin/Lock.h"
#include "orrin/MonotonicTime.h"
#include "orrin/ParkingLot.h"
#include "orrin/WordLock.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

using namespace Orrin;

// Two tests start one thread fewer and give the remaining role, runner or notifier, to another
// thread.
constexpr int threadCount = 8;

template<typename LockType>
void runMutualExclusion(LockType& lock)
{
    constexpr int increments = 20000;
    // A plain counter: only the lock keeps the read-modify-write from tearing (ThreadSanitizer checks it too).
    long counter = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&] {
            for (int j = 0; j < increments; ++j) {
                lock.lock();
                // Read and write are kept apart, and on every 64th pass the thread yields between
                // them while holding the lock. Without exclusion another thread could add to the
                // counter in that gap, and writing back the old value plus one would lose its
                // work, leaving less than 8 * 20000 = 160000.
                long value = counter;
                if (!(j % 64))
                    std::this_thread::yield();
                counter = value + 1;
                lock.unlock();
            }
        });
    }
    // Joining comes before the read below, which takes no lock.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, static_cast<long>(threadCount) * increments);
    EXPECT_FALSE(lock.isHeld());
}

TEST(Lock, IsOneByteAndExcludes)
{
    static_assert(sizeof(Lock) == 1);
    Lock lock;
    runMutualExclusion(lock);
}

TEST(WordLock, IsOneWordAndExcludes)
{
    static_assert(sizeof(WordLock) == 8);
    WordLock lock;
    runMutualExclusion(lock);
}

TEST(Lock, TryLockAndLocker)
{
    Lock lock;
    {
        Locker locker { lock };
        EXPECT_TRUE(lock.isHeld());
        // The same thread already holds the lock, so tryLock must report failure instead of
        // waiting for itself.
        EXPECT_FALSE(lock.tryLock());
    }
    EXPECT_FALSE(lock.isHeld());
    EXPECT_TRUE(lock.tryLock());
    // The successful tryLock above has no Locker behind it, so it needs its own unlock.
    lock.unlock();
}

TEST(Condition, IsOneByte)
{
    static_assert(sizeof(Condition) == 1);
}

TEST(Condition, APastDeadlineReturnsFalseWithTheLockHeldAgain)
{
    Lock lock;
    Condition condition;
    Locker locker { lock };
    // The wait gives up at once but must still return with the lock held, because the Locker
    // unlocks it at the end of the scope. The second call repeats this with a wall-clock deadline.
    EXPECT_FALSE(condition.waitUntilUnchecked(lock, MonotonicTime::now() - Seconds(1)));
    EXPECT_TRUE(lock.isHeld());
    EXPECT_FALSE(condition.waitUntil(lock, WallTime::now() - Seconds(1)));
    EXPECT_TRUE(lock.isHeld());
}

TEST(Condition, AShortDeadlineTimesOut)
{
    Lock lock;
    Condition condition;
    Locker locker { lock };
    auto before = MonotonicTime::now();
    EXPECT_FALSE(condition.waitFor(lock, 20_ms));
    // One millisecond of slack allows for clock rounding. There is no upper limit, since a busy
    // machine may wake the thread much later.
    EXPECT_GE((MonotonicTime::now() - before).value(), 0.019);
    EXPECT_TRUE(lock.isHeld());
}

TEST(Condition, NotifyingWithoutWaitersDoesNothing)
{
    Condition condition;
    condition.notifyAll();
    // False means no thread was woken. It also shows that the notifyAll before it found nobody.
    EXPECT_FALSE(condition.notifyOne());
}

TEST(Condition, NotifyAllWakesEveryWaiter)
{
    Lock lock;
    Condition condition;
    bool ready = false;
    int woken = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&] {
            Locker locker { lock };
            // The predicate is checked with the lock held, so a thread that gets here after the
            // notification sees ready and doesn't sleep. The test therefore needn't wait until the
            // threads are parked.
            condition.wait(lock, [&] { return ready; });
            ++woken;
        });
    }
    {
        Locker locker { lock };
        // Set under the lock, so the change can't fall between a waiter's check of ready and its
        // going to sleep.
        ready = true;
        condition.notifyAll();
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(woken, threadCount);
}

// The pattern of the GPU API tests: producers append work under the lock and wake the runner, which moves the
// whole deque out under the lock and runs it after letting go.
TEST(Condition, LockedWorkQueue)
{
    Lock lock;
    Condition condition;
    Deque<Function<void()>> pending;
    std::atomic<int> ran = 0;
    constexpr int itemsPerProducer = 500;

    std::vector<std::thread> producers;
    for (int i = 0; i < threadCount - 1; ++i) {
        producers.emplace_back([&] {
            for (int j = 0; j < itemsPerProducer; ++j) {
                // The Locker lives for one pass, so the lock is let go between items and other
                // producers and the runner can get in.
                Locker locker { lock };
                pending.append([&] { ran.fetch_add(1); });
                condition.notifyAll();
            }
        });
    }
    int total = (threadCount - 1) * itemsPerProducer;
    int consumed = 0;
    while (consumed < total) {
        // A fresh, empty batch matters because move assignment exchanges the deques: pending
        // receives whatever batch held, and leftovers would be queued again.
        Deque<Function<void()>> batch;
        {
            Locker locker { lock };
            // The loop checks again after each return, since a wait may end by time-out with
            // nothing queued.
            while (pending.isEmpty())
                condition.waitFor(lock, 1_s);
            batch = std::move(pending);
        }
        // Running the items after the lock is released lets producers go on appending meanwhile.
        // The outer loop ends at 7 * 500 = 3500 items.
        while (!batch.isEmpty()) {
            batch.takeFirst()();
            ++consumed;
        }
    }
    for (auto& producer : producers)
        producer.join();
    EXPECT_EQ(ran.load(), total);
}

TEST(BinarySemaphore, SignalIsConsumedByOneWait)
{
    BinarySemaphore semaphore;
    semaphore.signal();
    // The signal came before this wait and is remembered, so even a wait of zero succeeds. It uses
    // the signal up, and the next wait times out.
    EXPECT_TRUE(semaphore.waitFor(0_s));
    auto before = MonotonicTime::now();
    EXPECT_FALSE(semaphore.waitFor(20_ms));
    EXPECT_GE((MonotonicTime::now() - before).value(), 0.019);
}

TEST(BinarySemaphore, SignalFromAnotherThreadWakesTheWaiter)
{
    // Two semaphores keep the directions apart, so neither thread can consume its own signal. The
    // ten-second limits turn a lost signal into a failed check instead of a hang.
    BinarySemaphore request;
    BinarySemaphore reply;
    std::thread helper([&] {
        EXPECT_TRUE(request.waitFor(10_s));
        reply.signal();
    });
    request.signal();
    EXPECT_TRUE(reply.waitFor(10_s));
    helper.join();
}

TEST(ParkingLot, ValidationDecidesWhetherToPark)
{
    int address = 0;
    bool beforeSleepRan = false;
    auto refuse = [] { return false; };
    auto beforeSleep = [&] { beforeSleepRan = true; };
    // The address serves only as a key. When validation refuses, the call returns without sleeping
    // or running beforeSleep, even with an infinite deadline.
    auto result = ParkingLot::parkConditionally(&address, refuse, beforeSleep, MonotonicTime::infinity());
    EXPECT_FALSE(result.wasUnparked);
    EXPECT_FALSE(beforeSleepRan);

    auto accept = [] { return true; };
    result = ParkingLot::parkConditionally(&address, accept, beforeSleep, MonotonicTime::now() + 5_ms);
    EXPECT_FALSE(result.wasUnparked);
    EXPECT_TRUE(beforeSleepRan);

    // The thread that timed out must have left the queue, so there is nobody to wake under this
    // address.
    auto unparked = ParkingLot::unparkOne(&address);
    EXPECT_FALSE(unparked.didUnparkThread);
    EXPECT_FALSE(unparked.mayHaveMoreThreads);
}

TEST(ParkingLot, UnparkOneWakesInOrderAndReportsTheRest)
{
    int address = 0;
    std::atomic<int> parked = 0;
    std::atomic<int> woken = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] {
            auto validation = [&] {
                // Counted during validation, when the thread may not be queued yet. The test
                // relies on unparkOne not slipping in between a successful validation and the
                // queueing.
                parked.fetch_add(1);
                return true;
            };
            auto beforeSleep = [] { };
            auto result = ParkingLot::parkConditionally(&address, validation, beforeSleep, MonotonicTime::infinity());
            EXPECT_TRUE(result.wasUnparked);
            EXPECT_EQ(result.token, 17);
            woken.fetch_add(1);
        });
    }
    while (parked.load() < 3)
        std::this_thread::yield();
    for (int i = 0; i < 3; ++i) {
        bool mayHaveMore = false;
        // The callback's return value becomes the token of the woken thread, which expects 17. It
        // runs before unparkOne returns, so mayHaveMore is set for the check below: true, true,
        // then false as the queue empties.
        ParkingLot::unparkOne(&address, [&](ParkingLot::UnparkResult result) -> intptr_t {
            EXPECT_TRUE(result.didUnparkThread);
            mayHaveMore = result.mayHaveMoreThreads;
            return 17;
        });
        EXPECT_EQ(mayHaveMore, i < 2);
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(woken.load(), 3);
}

// Waiters whose deadlines expire while notifications arrive: a wake-up and a time-out that race must neither
// lose the thread nor leave it queued.
TEST(Condition, TimeoutsRacingWithNotifications)
{
    Lock lock;
    Condition condition;
    std::atomic<bool> stop = false;
    std::atomic<int> woken = 0;
    std::atomic<int> timedOut = 0;
    std::vector<std::thread> waiters;
    for (int i = 0; i < threadCount - 1; ++i) {
        waiters.emplace_back([&] {
            for (int j = 0; j < 300; ++j) {
                Locker locker { lock };
                // Time limits run from 50 to 110 microseconds, so that expiry and notification
                // meet at varying moments.
                if (condition.waitFor(lock, Seconds::fromMicroseconds(50 + 10 * (j % 7))))
                    woken.fetch_add(1);
                else
                    timedOut.fetch_add(1);
            }
        });
    }
    std::thread notifier([&] {
        while (!stop.load()) {
            {
                Locker locker { lock };
                condition.notifyAll();
            }
            // Notifying without the lock adds orderings that the locked call above can't produce.
            condition.notifyOne();
            std::this_thread::yield();
        }
    });
    // The waiters finish while the notifier is still active, and only then is it told to stop.
    for (auto& waiter : waiters)
        waiter.join();
    stop.store(true);
    notifier.join();
    // A wait adds to exactly one counter, so the sum is 7 * 300 = 2100. A thread left asleep would
    // show up as a join that doesn't return.
    EXPECT_EQ(woken.load() + timedOut.load(), (threadCount - 1) * 300);
}

TEST(BinarySemaphore, PingPong)
{
    BinarySemaphore ping;
    BinarySemaphore pong;
    constexpr int rounds = 2000;
    std::thread other([&] {
        for (int i = 0; i < rounds; ++i) {
            // A failed ASSERT_TRUE leaves only this lambda.
            ASSERT_TRUE(ping.waitFor(10_s));
            pong.signal();
        }
    });
    for (int i = 0; i < rounds; ++i) {
        // The next ping is sent only after the pong has been received, so a semaphore holds at
        // most one signal and none is lost by merging with another.
        ping.signal();
        ASSERT_TRUE(pong.waitFor(10_s));
    }
    other.join();
}

} // namespace
