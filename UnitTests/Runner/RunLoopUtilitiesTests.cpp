#include "Helpers/Utilities.h"
#include "Platform/RunLoop.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Platform::RunLoop;
namespace Util = TestTesselAPI::Util;

double secondsSince(RunLoop::TimePoint start)
{
    return std::chrono::duration<double>(RunLoop::now() - start).count();
}

// Leaves the loop empty for the next test.
void drain()
{
    while (RunLoop::current().runOnce(RunLoop::distantPast())) { }
}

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
    drain();
    EXPECT_TRUE(ran);
}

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

TEST(RunLoopUtilities, RunUntilWorkSetsTheFlag)
{
    bool flag = false;
    int passes = 0;
    std::function<void()> step = [&] {
        if (++passes == 5)
            flag = true;
        else
            RunLoop::current().dispatch(step);
    };
    RunLoop::current().dispatch(step);
    Util::run(&flag);
    EXPECT_EQ(passes, 5);
}

TEST(RunLoopUtilities, RunUntilAnotherThreadPostsTheSetter)
{
    bool flag = false;
    auto& loop = RunLoop::current();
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
    RunLoop::current().cancelTimer(timer);
    EXPECT_EQ(RunLoop::current().pendingWorkCountForTesting(), 0u);
}

TEST(RunLoopUtilities, SpinRunLoopHandlesReadyWorkAndNeverWaits)
{
    int passes = 0;
    std::function<void()> step = [&] {
        ++passes;
        RunLoop::current().dispatch(step);
    };
    Util::spinRunLoop(0);
    EXPECT_EQ(passes, 0);
    RunLoop::current().dispatch(step);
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
    EXPECT_LE(fired, 21);
}

TEST(RunLoopUtilities, RepeatingTimerCanCancelItself)
{
    int fired = 0;
    RunLoop::TimerID timer = 0;
    bool done = false;
    timer = RunLoop::current().scheduleTimer(5ms, true, [&] {
        if (++fired == 3) {
            RunLoop::current().cancelTimer(timer);
            done = true;
        }
    });
    EXPECT_TRUE(Util::runFor(&done, Orrin::Seconds(10)));
    Util::runFor(Orrin::Seconds(0.05));
    EXPECT_EQ(fired, 3);
    EXPECT_EQ(RunLoop::current().pendingWorkCountForTesting(), 0u);
}

TEST(RunLoopUtilities, TimersFireInDueOrder)
{
    std::string order;
    bool done = false;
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
    RunLoop::current().run();
    EXPECT_TRUE(reached);
}

} // namespace
