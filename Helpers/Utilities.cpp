#include "Helpers/Utilities.h"

#include "Platform/RunLoop.h"

#include <chrono>
#include <cmath>

namespace TestTesselAPI::Util {

namespace {

void spinOnce()
{
    Platform::RunLoop::current().runOnce(Platform::RunLoop::distantPast());
}

// now + seconds, saturating so that huge or infinite durations mean "never".
Platform::RunLoop::TimePoint dateSinceNow(Orrin::Seconds interval)
{
    auto now = Platform::RunLoop::now();
    double seconds = interval.seconds();
    if (std::isnan(seconds))
        return now;
    using Duration = Platform::RunLoop::Clock::duration;
    // In floating point: the integer differences to the clock's ends can overflow.
    auto sinceEpoch = [](Platform::RunLoop::TimePoint point) { return std::chrono::duration<double>(point.time_since_epoch()).count(); };
    double current = sinceEpoch(now);
    // A margin of a second keeps the conversion below clear of the ends, where rounding could overflow.
    if (seconds >= sinceEpoch(Platform::RunLoop::TimePoint::max()) - current - 1)
        return Platform::RunLoop::TimePoint::max();
    if (seconds <= sinceEpoch(Platform::RunLoop::TimePoint::min()) - current + 1)
        return Platform::RunLoop::TimePoint::min();
    return now + std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
}

} // namespace

void run(bool* flag)
{
    while (!*flag)
        spinOnce();
}

bool runFor(bool* flag, Orrin::Seconds timeout)
{
    auto deadline = dateSinceNow(timeout);
    if (*flag)
        return true;
    while (true) {
        if (!(deadline > Platform::RunLoop::now()))
            return false;
        spinOnce();
        if (*flag)
            return true;
    }
}

void spinRunLoop(uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i)
        spinOnce();
}

void runFor(Orrin::Seconds duration)
{
    // A stop() from the work handled meanwhile ends only the pass loop it interrupts, not the wait: the run loop
    // runs on until the date, as a test that sleeps for a while expects.
    auto date = dateSinceNow(duration);
    auto& loop = Platform::RunLoop::current();
    while (Platform::RunLoop::now() < date)
        loop.runUntil(date);
}

} // namespace TestTesselAPI::Util
