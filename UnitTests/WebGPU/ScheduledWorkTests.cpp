/*
 * Checks a queue of closures that one thread appends to and another drains, either one batch at a
 * time or until a condition holds. The tests pin down batch boundaries, waking across threads, and
 * what happens to closures still queued at destruction.
 */
#include "Tests/WebGPU/ScheduledWork.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using TestTesselAPI::ScheduledWork;

TEST(ScheduledWork, RunsTheQueuedWorkInOrderAndLeavesWhatItAppendsForTheNextRun)
{
    auto work = ScheduledWork::create();
    EXPECT_EQ(work->runScheduledWork(), 0u);
    std::vector<int> order;
    work->append([&] { order.push_back(1); });
    // Appends while it is itself running: the new closure must wait, so this run returns 2 and the
    // next returns 1.
    work->append([&] {
        order.push_back(2);
        work->append([&] { order.push_back(3); });
    });
    EXPECT_EQ(work->runScheduledWork(), 2u);
    EXPECT_EQ(order, (std::vector<int> { 1, 2 }));
    EXPECT_EQ(work->runScheduledWork(), 1u);
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ(work->runScheduledWork(), 0u);
}

TEST(ScheduledWork, RunWorkUntilWakesForWorkFromAnotherThread)
{
    auto work = ScheduledWork::create();
    bool done = false;
    // A condition that already holds must return at once, since nothing is queued yet to wake the
    // wait.
    work->runWorkUntil([&] { return true; });
    std::thread appender([work = Orrin::Ref<ScheduledWork>(work), &done] {
        // Closures 0 and 1 store false, so the wait cannot end before the third has run.
        for (int i = 0; i < 3; ++i)
            work->append([&done, i] { done = i == 2; });
    });
    work->runWorkUntil([&] { return done; });
    appender.join();
    EXPECT_TRUE(done);
}

TEST(ScheduledWork, DestroyingItDestroysTheWorkUnrun)
{
    struct Flag {
        explicit Flag(bool* destroyed)
            : destroyed(destroyed)
        {
        }
        ~Flag() { *destroyed = true; }
        bool* destroyed;
    };
    bool ran = false;
    bool destroyed = false;
    {
        auto work = ScheduledWork::create();
        // The closure holds the sole reference to the flag, so destroyed turns true exactly when
        // the closure is freed.
        work->append([&ran, flag = std::make_shared<Flag>(&destroyed)] { ran = true; });
    }
    EXPECT_FALSE(ran);
    EXPECT_TRUE(destroyed);
}

} // namespace
