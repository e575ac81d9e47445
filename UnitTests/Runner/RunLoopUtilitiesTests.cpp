/*
 * Checks the waiting helpers run, runFor and spinRunLoop together with the loop under them: when
 * the flag is read, when the clock ends a wait, and how timers, stops and posts from other threads
 * are served. The tests share the loop of the thread they run on, and their callbacks capture
 * locals by reference. Work left behind would therefore run in a later test on dead variables,
 * which is why tests drain the loop or cancel their timers. Lower time bounds are exact, while
 * upper ones leave room for a slow machine.
 */
#include "Helpers/Utilities.h"
#include "Platform/RunLoop.h"

#include <chrono>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Platform::RunLoop;
namespace Util = TestTesselAPI::Util;

// Reads the loop's own clock, the one deadlines are set on, so that elapsed times and deadlines
// can be compared.
double secondsSince(RunLoop::TimePoint start)
{
    return std::chrono::duration<double>(RunLoop::now() - start).count();
}

// Leaves the loop empty for the next test.
void drain()
{
    // A limit in the past makes each call handle what is ready without waiting. Work that keeps
    // queuing itself has to be stopped first, or this would not end.
    while (RunLoop::current().runOnce(RunLoop::distantPast())) { }
}

// The queued callback is a probe, since any spin would run it. The flag is read before the time
// limit, so even a zero or negative duration returns true.
TEST(RunLoopUtilities, RunWithFlagAlreadySetDoesNotSpin)
{
    bool ran = false;
    RunLoop::current().dispatch([&] { ran = true; });
    bool flag = true;
    Util::run(&flag);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(Util::runFor(&flag, Orrin::Seconds(0)));
    EXPECT_TRUE(Util::runFor(&flag, Orrin::Seconds(-5)));
    EXPECT_FALSE(ran);
    // Runs the probe while the local it writes to still exists, and shows that it was queued all
    // along.
    drain();
    EXPECT_TRUE(ran);
}

// NaN, which compares false with every number, has to count as no time left and not as an endless
// wait.
TEST(RunLoopUtilities, RunForWithNoTimeLeftReturnsFalseWithoutSpinning)
{
    bool ran = false;
    RunLoop::current().dispatch([&] { ran = true; });
    bool flag = false;
    EXPECT_FALSE(Util::runFor(&flag, Orrin::Seconds(0)));
    EXPECT_FALSE(Util::runFor(&flag, Orrin::Seconds(-1)));
    EXPECT_FALSE(Util::runFor(&flag, Orrin::Seconds::nan()));
    EXPECT_FALSE(ran);
    drain();
}

// Work that queues itself again on every pass, so that each spin handles exactly one step of it.
struct SelfRequeuingWork {
    int passes { 0 };
    // Compared after passes has been raised to at least 1, so the default 0 means the flag is not
    // set at all.
    int setFlagAt { 0 };
    // Not owned; the tests declare the flag before the work, so it outlives the draining in the
    // destructor.
    bool* flag { nullptr };
    Orrin::Seconds sleepPerPass { 0 };
    bool stopped { false };

    // The queued callback holds this pointer, so the object must stay where it is until its
    // destructor has emptied the loop.
    void start() { RunLoop::current().dispatch([this] { step(); }); }
    void step()
    {
        // Comes before the counting and the requeuing, so the last queued step leaves nothing
        // behind.
        if (stopped)
            return;
        ++passes;
        if (sleepPerPass.seconds() > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(sleepPerPass.seconds()));
        if (flag && passes == setFlagAt)
            *flag = true;
        RunLoop::current().dispatch([this] { step(); });
    }
    // Lets the queued step run as a no-op, so that the loop is empty for the next test.
    ~SelfRequeuingWork()
    {
        // Has to be set before draining: otherwise each drained step would queue the next one and
        // the drain would go on forever.
        stopped = true;
        drain();
    }
};

TEST(RunLoopUtilities, RunUntilWorkSetsTheFlag)
{
    bool flag = false;
    SelfRequeuingWork work { .setFlagAt = 5, .flag = &flag };
    work.start();
    Util::run(&flag);
    // The flag is looked at after every spin: not one spin more once it is set.
    EXPECT_EQ(work.passes, 5);
}

// The ten seconds are far more than three passes need, so a true result comes from the flag and
// not from the clock.
TEST(RunLoopUtilities, RunForStopsAtTheSpinThatSetsTheFlag)
{
    bool flag = false;
    SelfRequeuingWork work { .setFlagAt = 3, .flag = &flag };
    work.start();
    EXPECT_TRUE(Util::runFor(&flag, Orrin::Seconds(10)));
    EXPECT_EQ(work.passes, 3);
}

TEST(RunLoopUtilities, RunForLooksAtTheFlagAfterASpinThatOutlastsTheDeadline)
{
    // The flag is read after the spin before the clock is read again, so a spin that ends past the deadline
    // with the flag set still counts.
    bool flag = false;
    // One pass sleeps 60 ms against a limit of 10 ms, so the deadline is long past when the flag
    // is looked at.
    SelfRequeuingWork work { .setFlagAt = 1, .flag = &flag, .sleepPerPass = Orrin::Seconds(0.06) };
    work.start();
    EXPECT_TRUE(Util::runFor(&flag, Orrin::Seconds(0.01)));
    EXPECT_EQ(work.passes, 1);
}

TEST(RunLoopUtilities, RunForComparesTheClockBeforeEverySpinWhileWorkIsReady)
{
    // The loop is never idle here, so only the clock can end the wait.
    bool flag = false;
    // With setFlagAt left at 0 the flag stays false. Passes begin at about 0, 30, 60 and 90 ms; a
    // fifth would begin at 120 ms, past the 100 ms limit. A slow machine may fit in fewer.
    SelfRequeuingWork work { .flag = &flag, .sleepPerPass = Orrin::Seconds(0.03) };
    work.start();
    auto start = RunLoop::now();
    EXPECT_FALSE(Util::runFor(&flag, Orrin::Seconds(0.1)));
    EXPECT_GE(secondsSince(start), 0.1);
    // After four passes of at least 30 ms each the deadline has passed.
    EXPECT_GE(work.passes, 1);
    EXPECT_LE(work.passes, 4);
}

TEST(RunLoopUtilities, ExtremeDurationsNeitherOverflowNorWrap)
{
    // Durations beyond the clock's range mean "never" or "already passed", never a deadline on the other side.
    for (double seconds : { std::numeric_limits<double>::infinity(), 1e300, 1e12 }) {
        bool flag = false;
        // If a huge duration wrapped round to a deadline in the past, the wait would return false
        // before this timer could fire.
        RunLoop::current().scheduleTimer(5ms, false, [&] { flag = true; });
        EXPECT_TRUE(Util::runFor(&flag, Orrin::Seconds(seconds))) << seconds;
    }
    for (double seconds : { -std::numeric_limits<double>::infinity(), -1e300, -1e12 }) {
        bool ran = false;
        RunLoop::current().dispatch([&] { ran = true; });
        bool flag = false;
        EXPECT_FALSE(Util::runFor(&flag, Orrin::Seconds(seconds))) << seconds;
        auto start = RunLoop::now();
        // The form without a flag has to return at once as well, and without a spin, which the
        // probe checks.
        Util::runFor(Orrin::Seconds(seconds));
        EXPECT_LT(secondsSince(start), 1) << seconds;
        EXPECT_FALSE(ran) << seconds;
        drain();
    }
    auto start = RunLoop::now();
    Util::runFor(Orrin::Seconds::nan());
    EXPECT_LT(secondsSince(start), 1);
}

TEST(RunLoopUtilities, RunUntilAnotherThreadPostsTheSetter)
{
    bool flag = false;
    auto& loop = RunLoop::current();
    // The flag is written by the posted callback on the waiting thread, not by the poster, so a
    // plain bool is enough. The wait has no time limit, so the post must wake a loop that is
    // already asleep.
    std::thread poster([&loop, &flag] {
        std::this_thread::sleep_for(20ms);
        loop.dispatch([&flag] { flag = true; });
    });
    Util::run(&flag);
    EXPECT_TRUE(flag);
    poster.join();
}

TEST(RunLoopUtilities, RunForTimerBeforeDeadline)
{
    bool flag = false;
    auto start = RunLoop::now();
    RunLoop::current().scheduleTimer(50ms, false, [&] { flag = true; });
    EXPECT_TRUE(Util::runFor(&flag, Orrin::Seconds(10)));
    double elapsed = secondsSince(start);
    EXPECT_GE(elapsed, 0.05);
    // Well under the ten second limit, which shows that the timer ended the wait.
    EXPECT_LT(elapsed, 5);
}

TEST(RunLoopUtilities, RunForDeadlineBeforeTimer)
{
    bool flag = false;
    auto start = RunLoop::now();
    auto timer = RunLoop::current().scheduleTimer(3s, false, [&] { flag = true; });
    EXPECT_FALSE(Util::runFor(&flag, Orrin::Seconds(0.1)));
    double elapsed = secondsSince(start);
    EXPECT_GE(elapsed, 0.1);
    EXPECT_LT(elapsed, 2);
    EXPECT_FALSE(flag);
    // The timer still refers to the local flag, so it must go before the test returns. The count
    // then shows that a cancelled timer leaves nothing pending.
    RunLoop::current().cancelTimer(timer);
    EXPECT_EQ(RunLoop::current().pendingWorkCountForTesting(), 0u);
}

TEST(RunLoopUtilities, SpinRunLoopHandlesReadyWorkAndNeverWaits)
{
    int passes = 0;
    // Queues itself again through the captured variable, so there is ready work for every spin and
    // passes counts the spins.
    std::function<void()> step = [&] {
        ++passes;
        RunLoop::current().dispatch(step);
    };
    Util::spinRunLoop(0);
    EXPECT_EQ(passes, 0);
    RunLoop::current().dispatch(step);
    // Zero spins must leave even ready work alone.
    Util::spinRunLoop(0);
    EXPECT_EQ(passes, 0);

    // A far timer must not make a spin wait for it.
    auto timer = RunLoop::current().scheduleTimer(10s, false, [] { });
    auto start = RunLoop::now();
    Util::spinRunLoop(3);
    EXPECT_EQ(passes, 3);
    Util::spinRunLoop(3);
    EXPECT_EQ(passes, 6);
    EXPECT_LT(secondsSince(start), 1);
    RunLoop::current().cancelTimer(timer);

    // An empty loop: still no waiting.
    passes = 0;
    // A step that is still queued now hands the loop this empty function instead of itself, so the
    // drain can end.
    step = [] { };
    drain();
    start = RunLoop::now();
    Util::spinRunLoop(1000);
    EXPECT_LT(secondsSince(start), 1);
}

TEST(RunLoopUtilities, RunForDurationServesRepeatingTimer)
{
    int fired = 0;
    auto start = RunLoop::now();
    auto timer = RunLoop::current().scheduleTimer(10ms, true, [&] { ++fired; });
    Util::runFor(Orrin::Seconds(0.2));
    double elapsed = secondsSince(start);
    RunLoop::current().cancelTimer(timer);
    EXPECT_GE(elapsed, 0.2);
    EXPECT_LT(elapsed, 2);
    EXPECT_GE(fired, 2);
    // In 200 ms a 10 ms timer is due 20 times; one more is allowed for the edge.
    EXPECT_LE(fired, 21);
}

// A stop ends one run of the loop, but runFor has to go on until its time is up. Seeing at least
// two stops shows that it carried on after the first.
TEST(RunLoopUtilities, RunForDurationRunsOnPastAStopOfTheLoop)
{
    int stops = 0;
    auto stopper = RunLoop::current().scheduleTimer(20ms, true, [&] {
        ++stops;
        RunLoop::current().stop();
    });
    auto start = RunLoop::now();
    Util::runFor(Orrin::Seconds(0.15));
    EXPECT_GE(secondsSince(start), 0.15);
    EXPECT_GE(stops, 2);
    RunLoop::current().cancelTimer(stopper);

    // No stop request is left behind to end the next run at once.
    start = RunLoop::now();
    // Calls the loop directly, without the helper that carries on after a stop, so a leftover
    // request would show as an early return.
    RunLoop::current().runUntil(RunLoop::now() + 50ms);
    EXPECT_GE(secondsSince(start), 0.05);
}

// Counts the processor time of the calling thread only, so time spent asleep adds nothing. For
// example, 1 s and 250000000 ns give 1.25.
double threadCPUSeconds()
{
    timespec time { };
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

TEST(RunLoopUtilities, RunForDurationWaitsRatherThanSpins)
{
    // Leftover work would use processor time and blur the measurement.
    drain();
    bool fired = false;
    RunLoop::current().scheduleTimer(150ms, false, [&] { fired = true; });
    double cpuStart = threadCPUSeconds();
    auto start = RunLoop::now();
    Util::runFor(Orrin::Seconds(0.3));
    EXPECT_GE(secondsSince(start), 0.3);
    EXPECT_TRUE(fired);
    // A spinning wait would burn most of the 0.3 s.
    EXPECT_LT(threadCPUSeconds() - cpuStart, 0.1);
}

// One spin by default, then two more, makes three passes.
TEST(RunLoopUtilities, SpinRunLoopSpinsOnceByDefault)
{
    SelfRequeuingWork work;
    work.start();
    Util::spinRunLoop();
    EXPECT_EQ(work.passes, 1);
    Util::spinRunLoop(uint64_t { 2 });
    EXPECT_EQ(work.passes, 3);
}

TEST(RunLoopUtilities, RepeatingTimerCanCancelItself)
{
    int fired = 0;
    RunLoop::TimerID timer = 0;
    bool done = false;
    // Captures the identifier by reference because it is known only once scheduling returns; the
    // callback cannot run before the loop is served below.
    timer = RunLoop::current().scheduleTimer(5ms, true, [&] {
        if (++fired == 3) {
            RunLoop::current().cancelTimer(timer);
            done = true;
        }
    });
    EXPECT_TRUE(Util::runFor(&done, Orrin::Seconds(10)));
    // Ten more periods, enough for a timer that was armed again after cancelling itself to show
    // up.
    Util::runFor(Orrin::Seconds(0.05));
    EXPECT_EQ(fired, 3);
    EXPECT_EQ(RunLoop::current().pendingWorkCountForTesting(), 0u);
}

TEST(RunLoopUtilities, TimersFireInDueOrder)
{
    std::string order;
    bool done = false;
    // Scheduled first but due last, so the order of scheduling would give "cab". It also ends the
    // wait, by which time the other two must have fired.
    RunLoop::current().scheduleTimer(30ms, false, [&] { order += 'c'; done = true; });
    RunLoop::current().scheduleTimer(10ms, false, [&] { order += 'a'; });
    RunLoop::current().scheduleTimer(20ms, false, [&] { order += 'b'; });
    EXPECT_TRUE(Util::runFor(&done, Orrin::Seconds(10)));
    EXPECT_EQ(order, "abc");
}

TEST(RunLoopUtilities, OtherThreadsHaveTheirOwnLoop)
{
    auto* mainLoop = &RunLoop::current();
    EXPECT_EQ(mainLoop, &RunLoop::main());
    EXPECT_TRUE(RunLoop::isMainThread());
    bool ok = false;
    // Nobody serves the main loop while this thread is joined, so the timer can fire only if the
    // new thread's own loop runs it.
    std::thread([&] {
        EXPECT_FALSE(RunLoop::isMainThread());
        EXPECT_NE(&RunLoop::current(), mainLoop);
        bool flag = false;
        RunLoop::current().scheduleTimer(10ms, false, [&] { flag = true; });
        ok = Util::runFor(&flag, Orrin::Seconds(10));
    }).join();
    EXPECT_TRUE(ok);
}

TEST(RunLoopUtilities, StopEndsRun)
{
    bool reached = false;
    RunLoop::current().scheduleTimer(20ms, false, [&] {
        reached = true;
        RunLoop::current().stop();
    });
    // This run has no deadline, so only the stop from the timer ends it.
    RunLoop::current().run();
    EXPECT_TRUE(reached);
}

} // namespace
