#pragma once

#include "orrin/ClockType.h"
#include "orrin/MonotonicTime.h"
#include "orrin/WallTime.h"

#include <compare>

namespace Orrin {

// A time point that carries the clock it counts on, so one wait routine serves deadlines of every clock.
class TimeWithDynamicClockType {
public:
    constexpr TimeWithDynamicClockType() = default;
    constexpr TimeWithDynamicClockType(MonotonicTime time)
        : m_value(time.rawSeconds())
        , m_type(ClockType::Monotonic)
    {
    }
    constexpr TimeWithDynamicClockType(WallTime time)
        : m_value(time.rawSeconds())
        , m_type(ClockType::Wall)
    {
    }

    static constexpr TimeWithDynamicClockType fromRawSeconds(double value, ClockType type)
    {
        TimeWithDynamicClockType result;
        result.m_value = value;
        result.m_type = type;
        return result;
    }

    constexpr double rawSeconds() const { return m_value; }
    constexpr ClockType clockType() const { return m_type; }
    constexpr Seconds secondsSinceEpoch() const { return Seconds(m_value); }
    bool isInfinity() const { return std::isinf(m_value); }

    static TimeWithDynamicClockType now(ClockType);
    TimeWithDynamicClockType nowWithSameClock() const;

    MonotonicTime monotonicTime() const;
    WallTime wallTime() const;
    // The deadline moved onto the monotonic clock, which is what the sleepers wait on.
    MonotonicTime approximateMonotonicTime() const;
    WallTime approximateWallTime() const;

    TimeWithDynamicClockType operator+(Seconds other) const { return fromRawSeconds(m_value + other.value(), m_type); }
    TimeWithDynamicClockType operator-(Seconds other) const { return fromRawSeconds(m_value - other.value(), m_type); }
    // Both times must count on the same clock.
    Seconds operator-(const TimeWithDynamicClockType&) const;

    bool operator==(const TimeWithDynamicClockType& other) const { return m_value == other.m_value && m_type == other.m_type; }

private:
    double m_value { 0 };
    ClockType m_type { ClockType::Wall };
};

// Orders two times of the same clock; comparing times of different clocks is a broken invariant.
std::partial_ordering operator<=>(const TimeWithDynamicClockType&, const TimeWithDynamicClockType&);

bool hasElapsed(const TimeWithDynamicClockType&);

} // namespace Orrin

using Orrin::TimeWithDynamicClockType;
