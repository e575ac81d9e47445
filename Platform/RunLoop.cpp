/*
 * Gives a thread that asks for one a queue of functions and timers. Other threads add to it under
 * the loop's mutex and signal its condition; the owning thread takes out what is due and runs it
 * with the mutex released. The main thread's loop is made during static initialisation, the others
 * on the first call to current(). stop() only sets a flag, which the innermost runUntil() reads
 * and clears after a pass.
 */
#include "Platform/RunLoop.h"

#include "orrin/Assertions.h"

#include <atomic>
#include <vector>

namespace Platform {

struct RunLoopAccess {
    static RunLoop* create() { return new RunLoop; }
};

namespace {

thread_local RunLoop* currentLoop;
std::atomic<RunLoop*> mainLoop;
std::thread::id mainThreadID;

// Program load runs on the main thread: that is the thread whose loop the main executor serves.
struct MainLoopInstaller {
    // Comes after the variables it fills, because a file's statics are initialised in order of
    // declaration.
    MainLoopInstaller()
    {
        RunLoop* loop = RunLoopAccess::create();
        mainThreadID = std::this_thread::get_id();
        currentLoop = loop;
        mainLoop.store(loop, std::memory_order_release);
    }
} mainLoopInstaller;

// A thread's loop lives as long as the process, since other threads may still post to it after the thread ends;
// the list keeps every one reachable.
RunLoop* createThreadLoop()
{
    static std::mutex listMutex;
    static auto* loops = new std::vector<RunLoop*>;
    RunLoop* loop = RunLoopAccess::create();
    std::lock_guard locker(listMutex);
    loops->push_back(loop);
    return loop;
}

} // namespace

RunLoop::RunLoop()
    : m_owner(std::this_thread::get_id())
{
}

RunLoop& RunLoop::current()
{
    if (!currentLoop) {
        if (isMainThread())
            currentLoop = mainLoop.load(std::memory_order_acquire);
        else
            currentLoop = createThreadLoop();
    }
    return *currentLoop;
}

RunLoop& RunLoop::main()
{
    RunLoop* loop = mainLoop.load(std::memory_order_acquire);
    ORRIN_RELEASE_ASSERT(loop);
    return *loop;
}

bool RunLoop::isMainThread()
{
    return std::this_thread::get_id() == mainThreadID;
}

void RunLoop::dispatch(std::function<void()> function)
{
    ORRIN_RELEASE_ASSERT(function);
    {
        std::lock_guard locker(m_mutex);
        m_queue.push_back(std::move(function));
    }
    m_condition.notify_all();
}

RunLoop::TimerID RunLoop::scheduleTimer(std::chrono::nanoseconds delay, bool repeats, std::function<void()> function)
{
    ORRIN_RELEASE_ASSERT(function);
    // A repeating timer of no interval would starve the loop.
    ORRIN_RELEASE_ASSERT(!repeats || delay.count() > 0);
    if (delay.count() < 0)
        delay = std::chrono::nanoseconds(0);
    TimerID id;
    {
        std::lock_guard locker(m_mutex);
        id = m_nextTimerID++;
        m_timers.emplace(now() + delay, Timer { id, delay, repeats, std::move(function) });
    }
    m_condition.notify_all();
    return id;
}

void RunLoop::cancelTimer(TimerID id)
{
    std::lock_guard locker(m_mutex);
    // The map is ordered by time, so finding an id takes a scan. A repeating timer keeps its id
    // when rescheduled, so one erase ends the repeat; an unknown id does nothing.
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it->second.id == id) {
            m_timers.erase(it);
            return;
        }
    }
}

bool RunLoop::handleReady()
{
    // Both lists are filled under the mutex and run without it, since a function may itself call
    // dispatch(), scheduleTimer() or cancelTimer(), which lock it. What it dispatches waits for
    // the next pass.
    std::vector<Timer> dueTimers;
    std::deque<std::function<void()>> work;
    {
        std::lock_guard locker(m_mutex);
        auto nowTime = now();
        while (!m_timers.empty() && m_timers.begin()->first <= nowTime) {
            auto node = m_timers.extract(m_timers.begin());
            Timer timer = std::move(node.mapped());
            if (timer.repeats) {
                // The repeat is rescheduled before it fires, so the timer's own function can cancel it.
                Timer next { timer.id, timer.interval, true, timer.function };
                // Counted from now, not from the missed time: a 10 ms timer due at 100 and handled
                // at 135 fires once and is next due at 145. As the interval is above zero, the new
                // entry lies after nowTime and this loop ends.
                m_timers.emplace(nowTime + timer.interval, std::move(next));
            }
            dueTimers.push_back(std::move(timer));
        }
        work.swap(m_queue);
    }
    for (auto& timer : dueTimers)
        timer.function();
    for (auto& function : work)
        function();
    return !dueTimers.empty() || !work.empty();
}

bool RunLoop::runOnce(TimePoint limitDate)
{
    ORRIN_RELEASE_ASSERT(std::this_thread::get_id() == m_owner);
    // Ready work is handled before the limit is looked at, so a past date still runs it.
    if (handleReady())
        return true;
    if (limitDate <= now())
        return false;
    {
        std::unique_lock locker(m_mutex);
        auto ready = [&] {
            return !m_queue.empty() || m_stopRequested || (!m_timers.empty() && m_timers.begin()->first <= now());
        };
        // A wait can end without cause, or because an earlier timer was added, so the wake-up time
        // is worked out anew each round.
        while (!ready()) {
            TimePoint wakeUp = limitDate;
            if (!m_timers.empty() && m_timers.begin()->first < wakeUp)
                wakeUp = m_timers.begin()->first;
            if (wakeUp <= now())
                break;
            // Neither a timer nor a limit sets an end here, so only a notification can wake the
            // loop.
            if (wakeUp == distantFuture())
                m_condition.wait(locker);
            else
                m_condition.wait_until(locker, wakeUp);
            if (limitDate <= now())
                break;
        }
    }
    return handleReady();
}

void RunLoop::runUntil(TimePoint date)
{
    while (now() < date) {
        runOnce(date);
        std::lock_guard locker(m_mutex);
        // Cleared here so that one stop() ends one run: an outer runUntil() goes on.
        if (m_stopRequested) {
            m_stopRequested = false;
            return;
        }
    }
}

void RunLoop::run()
{
    runUntil(distantFuture());
}

void RunLoop::stop()
{
    {
        std::lock_guard locker(m_mutex);
        m_stopRequested = true;
    }
    m_condition.notify_all();
}

size_t RunLoop::pendingWorkCountForTesting()
{
    std::lock_guard locker(m_mutex);
    return m_queue.size() + m_timers.size();
}

void runOnMainExecutor(std::function<void()> function)
{
    RunLoop::main().dispatch(std::move(function));
}

} // namespace Platform
