/*
 * Reads the system clocks and converts times between the monotonic and the wall clock. Both now
 * functions go through readClock, and the conversions carry a time's distance from the present
 * over to the other clock. A TimeWithDynamicClockType pairs raw seconds with a clock tag; its
 * methods either dispatch on the tag or assert that it is the one needed.
 */
#include "orrin/MonotonicTime.h"

#include "orrin/Assertions.h"
#include "orrin/TimeWithDynamicClockType.h"
#include "orrin/WallTime.h"

#include <ctime>

namespace Orrin {

static double readClock(clockid_t clock)
{
    timespec time;
    int result = clock_gettime(clock, &time);
    ORRIN_RELEASE_ASSERT(!result);
    // 5 s and 250000000 ns become 5.25.
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1.0e9;
}

MonotonicTime MonotonicTime::now()
{
    return fromRawSeconds(readClock(CLOCK_MONOTONIC));
}

WallTime WallTime::now()
{
    return fromRawSeconds(readClock(CLOCK_REALTIME));
}

// Approximate, because the two clocks are read at slightly different moments and the wall clock
// can be set. With the monotonic clock at 100 and the wall clock at 5000, a time of 130 becomes
// 5030.
WallTime MonotonicTime::approximateWallTime() const
{
    // An infinite time keeps its sign and needs no clock read.
    if (isInfinity())
        return WallTime::fromRawSeconds(m_value);
    return WallTime::now() + (*this - MonotonicTime::now());
}

MonotonicTime WallTime::approximateMonotonicTime() const
{
    if (isInfinity())
        return MonotonicTime::fromRawSeconds(m_value);
    return MonotonicTime::now() + (*this - WallTime::now());
}

TimeWithDynamicClockType TimeWithDynamicClockType::now(ClockType type)
{
    switch (type) {
    case ClockType::Wall:
        return WallTime::now();
    case ClockType::Monotonic:
        return MonotonicTime::now();
    }
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

TimeWithDynamicClockType TimeWithDynamicClockType::nowWithSameClock() const
{
    return now(m_type);
}

// Exact, so the tag must match; the approximate variants accept either clock.
MonotonicTime TimeWithDynamicClockType::monotonicTime() const
{
    ORRIN_RELEASE_ASSERT(m_type == ClockType::Monotonic);
    return MonotonicTime::fromRawSeconds(m_value);
}

WallTime TimeWithDynamicClockType::wallTime() const
{
    ORRIN_RELEASE_ASSERT(m_type == ClockType::Wall);
    return WallTime::fromRawSeconds(m_value);
}

MonotonicTime TimeWithDynamicClockType::approximateMonotonicTime() const
{
    switch (m_type) {
    case ClockType::Wall:
        return WallTime::fromRawSeconds(m_value).approximateMonotonicTime();
    case ClockType::Monotonic:
        return MonotonicTime::fromRawSeconds(m_value);
    }
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

WallTime TimeWithDynamicClockType::approximateWallTime() const
{
    switch (m_type) {
    case ClockType::Wall:
        return WallTime::fromRawSeconds(m_value);
    case ClockType::Monotonic:
        return MonotonicTime::fromRawSeconds(m_value).approximateWallTime();
    }
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

Seconds TimeWithDynamicClockType::operator-(const TimeWithDynamicClockType& other) const
{
    // The clocks count from different origins, so a difference across them would mean nothing.
    ORRIN_RELEASE_ASSERT(m_type == other.m_type);
    return Seconds(m_value - other.m_value);
}

std::partial_ordering operator<=>(const TimeWithDynamicClockType& a, const TimeWithDynamicClockType& b)
{
    ORRIN_RELEASE_ASSERT(a.clockType() == b.clockType());
    return a.rawSeconds() <=> b.rawSeconds();
}

bool hasElapsed(const TimeWithDynamicClockType& time)
{
    // Infinity never elapses; checking it first avoids reading the clock for waits without a deadline.
    if (time.rawSeconds() == std::numeric_limits<double>::infinity())
        return false;
    // A time equal to now counts as elapsed; NaN compares unordered and so never does.
    return time <= time.nowWithSameClock();
}

} // namespace Orrin
