/*
 * Wraps a double count of seconds in its own type, so that points in time and durations stay
 * distinct: subtracting two times yields Seconds, while adding or subtracting Seconds yields
 * another time. Code outside the class passes a raw double in through fromRawSeconds, because the
 * converting constructor is private.
 */
#pragma once

#include "orrin/ClockType.h"
#include "orrin/Seconds.h"

namespace Orrin {

class MonotonicTime;

// A point on the wall clock, in seconds since the Unix epoch.
class WallTime {
public:
    static constexpr ClockType clockType = ClockType::Wall;

    constexpr WallTime() = default;

    static constexpr WallTime fromRawSeconds(double value) { return WallTime(value); }
    static WallTime now();
    static constexpr WallTime infinity() { return fromRawSeconds(std::numeric_limits<double>::infinity()); }
    static constexpr WallTime nan() { return fromRawSeconds(std::numeric_limits<double>::quiet_NaN()); }

    constexpr Seconds secondsSinceEpoch() const { return Seconds(m_value); }
    constexpr double rawSeconds() const { return m_value; }
    bool isInfinity() const { return std::isinf(m_value); }
    bool isNaN() const { return std::isnan(m_value); }
    // False only for zero, which is also the default value; NaN and both infinities convert to
    // true.
    explicit constexpr operator bool() const { return !!m_value; }

    WallTime approximateWallTime() const { return *this; }
    MonotonicTime approximateMonotonicTime() const;

    constexpr WallTime operator+(Seconds other) const { return fromRawSeconds(m_value + other.value()); }
    constexpr WallTime operator-(Seconds other) const { return fromRawSeconds(m_value - other.value()); }
    constexpr Seconds operator-(WallTime other) const { return Seconds(m_value - other.m_value); }
    constexpr WallTime& operator+=(Seconds other) { return *this = *this + other; }
    constexpr WallTime& operator-=(Seconds other) { return *this = *this - other; }

    constexpr bool operator==(const WallTime&) const = default;
    // Partial because NaN is unordered: with a NaN on either side <, > and == are all false, so
    // NaN values break sorting.
    constexpr std::partial_ordering operator<=>(const WallTime&) const = default;

private:
    constexpr explicit WallTime(double value)
        : m_value(value)
    {
    }
    double m_value { 0 };
};

} // namespace Orrin

using Orrin::WallTime;
