#include "Helpers/WaitForCondition.h"
#include "Platform/RunLoop.h"

#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Platform::RunLoop;
namespace Util = TestTesselAPI::Util;

double secondsSince(RunLoop::TimePoint start)
{
    return std::chrono::duration<double>(RunLoop::now() - start).count();
}

void drain()
{
    while (RunLoop::current().runOnce(RunLoop::distantPast())) { }
}

// Standard error into a pipe that the test reads while the wait is still going on.
class StandardErrorPipe {
public:
    StandardErrorPipe()
    {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        m_readEnd = ends[0];
        fcntl(m_readEnd, F_SETFL, fcntl(m_readEnd, F_GETFL) | O_NONBLOCK);
        std::fflush(stderr);
        m_savedStandardError = dup(STDERR_FILENO);
        dup2(ends[1], STDERR_FILENO);
        close(ends[1]);
    }
    ~StandardErrorPipe()
    {
        restore();
        close(m_readEnd);
    }

    void restore()
    {
        if (m_savedStandardError < 0)
            return;
        std::fflush(stderr);
        dup2(m_savedStandardError, STDERR_FILENO);
        close(m_savedStandardError);
        m_savedStandardError = -1;
    }

    // All written so far.
    const std::string& text()
    {
        char buffer[4096];
        ssize_t count;
        while ((count = read(m_readEnd, buffer, sizeof(buffer))) > 0)
            m_text.append(buffer, static_cast<size_t>(count));
        return m_text;
    }

private:
    int m_readEnd { -1 };
    int m_savedStandardError { -1 };
    std::string m_text;
};

// Work that queues itself again on every pass, so that each pass of the loop handles exactly one step.
struct SelfRequeuingWork {
    int passes { 0 };
    bool stopped { false };

    void start() { RunLoop::current().dispatch([this] { step(); }); }
    void step()
    {
        if (stopped)
            return;
        ++passes;
        RunLoop::current().dispatch([this] { step(); });
    }
    ~SelfRequeuingWork()
    {
        stopped = true;
        drain();
    }
};

TEST(WaitForConditionWithLogging, ConditionAlreadyTrueReturnsAfterOnePassAndLogsNothing)
{
    SelfRequeuingWork work;
    work.start();
    int calls = 0;
    StandardErrorPipe standardError;
    // Even with no time-out the message is due only after a false answer.
    Util::waitForConditionWithLogging([&] { ++calls; return true; }, Orrin::Seconds(0), "never logged");
    EXPECT_EQ(work.passes, 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(standardError.text(), "");
}

struct LoggingCase {
    const char* name;
    double timeout;
    // When the condition turns true: after this many calls, or when a timer fires after this delay.
    std::optional<int> trueAfterCalls;
    std::chrono::milliseconds trueAfterDelay;
    int expectedLines;
};

class WaitForConditionLogging : public testing::TestWithParam<LoggingCase> { };

TEST_P(WaitForConditionLogging, LogsAtMostOnceAndOnlyPastTheTimeOut)
{
    const auto& row = GetParam();
    bool timerFired = false;
    // Taken before the timer is scheduled: the timer counts its delay from then, so a start taken after it
    // would see the timer fire a few microseconds short of the delay.
    auto start = RunLoop::now();
    std::optional<RunLoop::TimerID> timer;
    if (!row.trueAfterCalls)
        timer = RunLoop::current().scheduleTimer(row.trueAfterDelay, false, [&] { timerFired = true; });
    int calls = 0;
    {
        StandardErrorPipe standardError;
        Util::waitForConditionWithLogging([&] {
            ++calls;
            return row.trueAfterCalls ? calls >= *row.trueAfterCalls : timerFired;
        }, Orrin::Seconds(row.timeout), "still waiting for %s (%d)", "the condition", 42);
        std::string expected;
        for (int i = 0; i < row.expectedLines; ++i)
            expected += "still waiting for the condition (42)\n";
        EXPECT_EQ(standardError.text(), expected);
    }
    if (row.trueAfterCalls)
        EXPECT_EQ(calls, *row.trueAfterCalls);
    else {
        EXPECT_TRUE(timerFired);
        EXPECT_GE(secondsSince(start), std::chrono::duration<double>(row.trueAfterDelay).count());
    }
    drain();
}

constexpr double infinity = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(Rows, WaitForConditionLogging, testing::Values(
    LoggingCase { "ZeroTimeOutFalseOnce", 0, 2, { }, 1 },
    LoggingCase { "ZeroTimeOutFalseManyTimes", 0, 500, { }, 1 },
    LoggingCase { "ZeroTimeOutUntilATimer", 0, std::nullopt, 50ms, 1 },
    LoggingCase { "NegativeTimeOut", -1, std::nullopt, 30ms, 1 },
    LoggingCase { "LongTimeOut", 10, std::nullopt, 30ms, 0 },
    LoggingCase { "InfiniteTimeOut", infinity, std::nullopt, 30ms, 0 },
    LoggingCase { "NaNTimeOut", std::nan(""), std::nullopt, 30ms, 0 }),
    [](const testing::TestParamInfo<LoggingCase>& info) { return std::string(info.param.name); });

TEST(WaitForConditionWithLogging, LogLineAppearsOnceTheTimeOutHasPassed)
{
    // The condition watches standard error itself, so it sees when the line was written.
    StandardErrorPipe standardError;
    auto start = RunLoop::now();
    std::optional<double> loggedAt;
    double lastFalseAnswerAt = 0;
    Util::waitForConditionWithLogging([&] {
        double now = secondsSince(start);
        if (!loggedAt && !standardError.text().empty())
            loggedAt = now;
        if (now < 0.3) {
            lastFalseAnswerAt = now;
            return false;
        }
        return true;
    }, Orrin::Seconds(0.1), "waited %.1f s", 0.1);
    std::string text = standardError.text();
    standardError.restore();
    EXPECT_EQ(text, "waited 0.1 s\n");
    ASSERT_TRUE(loggedAt);
    EXPECT_GE(*loggedAt, 0.1);
    EXPECT_LT(*loggedAt, 0.25);
    EXPECT_GE(lastFalseAnswerAt, 0.1);
}

TEST(WaitForConditionWithLogging, AnIdleLoopDoesNotEndTheWait)
{
    // Nothing is ready on most passes; the wait still lasts until work from another thread makes it true.
    bool flag = false;
    auto& loop = RunLoop::current();
    // Taken before the poster starts its sleep, so a slow start of this thread cannot shorten the wait seen.
    auto start = RunLoop::now();
    std::thread poster([&loop, &flag] {
        std::this_thread::sleep_for(40ms);
        loop.dispatch([&flag] { flag = true; });
    });
    Util::waitForConditionWithLogging([&] { return flag; }, Orrin::Seconds(10), "unexpected");
    EXPECT_TRUE(flag);
    EXPECT_GE(secondsSince(start), 0.04);
    poster.join();
}

TEST(WaitForConditionWithLogging, MessageThatEndsItsLineGetsNoSecondLineFeed)
{
    StandardErrorPipe standardError;
    int calls = 0;
    Util::waitForConditionWithLogging([&] { return ++calls == 3; }, Orrin::Seconds(0), "done %s\n", "waiting");
    EXPECT_EQ(standardError.text(), "done waiting\n");
}

TEST(WaitForConditionWithLogging, MessageKeepsItsUTF8Bytes)
{
    StandardErrorPipe standardError;
    int calls = 0;
    Util::waitForConditionWithLogging([&] { return ++calls == 2; }, Orrin::Seconds(0), "caf\xC3\xA9 %s", "\xE2\x9C\x93");
    EXPECT_EQ(standardError.text(), "caf\xC3\xA9 \xE2\x9C\x93\n");
}

TEST(WaitForConditionWithLogging, TakesTheConditionOver)
{
    auto token = std::make_shared<int>(0);
    Orrin::Function<bool()> condition = [token] { return true; };
    EXPECT_EQ(token.use_count(), 2);
    Util::waitForConditionWithLogging(std::move(condition), Orrin::Seconds(1), "unexpected");
    // The callable is destroyed by the wait, not left with the caller.
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_FALSE(condition);
}

TEST(WaitForConditionWithLoggingDeathTest, EmptyConditionStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(Util::waitForConditionWithLogging(nullptr, Orrin::Seconds(0), "x"), "condition");
}

} // namespace
