#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace Platform {

// A per-thread queue of work plus timers, served only by its own thread. The main thread's loop exists from
// program load on, so "run on the main executor" can post to it before anything else has started.
class RunLoop {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    using TimerID = uint64_t;

    static RunLoop& current();
    static RunLoop& main();
    static bool isMainThread();

    static TimePoint distantPast() { return TimePoint::min(); }
    static TimePoint distantFuture() { return TimePoint::max(); }
    static TimePoint now() { return Clock::now(); }

    // Thread-safe: queues the function; it runs on the next pass of this loop.
    void dispatch(std::function<void()>);

    // Thread-safe: the function runs on this loop once `delay` has passed (and every `delay` when repeating).
    TimerID scheduleTimer(std::chrono::nanoseconds delay, bool repeats, std::function<void()>);
    void cancelTimer(TimerID);

    // One pass: runs the due timers and the work queued before the pass began. When there was nothing to do it
    // waits for work, a timer or the limit date, whichever comes first, and handles what then became ready.
    // A limit date in the past never waits. Returns whether anything was handled. Only the owning thread may call it.
    bool runOnce(TimePoint limitDate);

    // Passes until the date is reached (or stop() is called); every pass may wait.
    void runUntil(TimePoint date);

    // Passes until stop() is called.
    void run();

    // Thread-safe: makes the innermost run()/runUntil() of this loop return after its current pass.
    void stop();

    size_t pendingWorkCountForTesting();

private:
    RunLoop();
    friend struct RunLoopAccess;

    bool handleReady();

    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::deque<std::function<void()>> m_queue;
    struct Timer {
        TimerID id;
        std::chrono::nanoseconds interval;
        bool repeats;
        std::function<void()> function;
    };
    std::multimap<TimePoint, Timer> m_timers;
    TimerID m_nextTimerID { 1 };
    bool m_stopRequested { false };
    std::thread::id m_owner;
};

// The main executor: queues work on the main thread's run loop.
void runOnMainExecutor(std::function<void()>);

} // namespace Platform
