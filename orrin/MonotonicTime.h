/*
 * Wraps a double of seconds so that arithmetic keeps points in time apart from durations. Adding
 * or subtracting Seconds moves a time, while subtracting two times gives Seconds. Raw doubles
 * enter through fromRawSeconds, since the constructor is private.
 */
#pragma once

#include "orrin/ClockType.h"
#include "orrin/Seconds.h"

namespace Orrin {

class WallTime;

// A point on the monotonic clock, in seconds from an arbitrary origin fixed at boot.
class MonotonicTime {
public:
    static constexpr ClockType clockType = ClockType::Monotonic;

    constexpr MonotonicTime() = default;

    static constexpr MonotonicTime fromRawSeconds(double value) { return MonotonicTime(value); }
    static MonotonicTime now();
    static constexpr MonotonicTime infinity() { return fromRawSeconds(std::numeric_limits<double>::infinity()); }
    static constexpr MonotonicTime nan() { return fromRawSeconds(std::numeric_limits<double>::quiet_NaN()); }

    constexpr Seconds secondsSinceEpoch() const { return Seconds(m_value); }
    constexpr double rawSeconds() const { return m_value; }
    // True for negative infinity too.
    bool isInfinity() const { return std::isinf(m_value); }
    bool isNaN() const { return std::isnan(m_value); }
    // False only for zero, the default value; infinity and NaN are both true.
    explicit constexpr operator bool() const { return !!m_value; }

    // Already on this clock, so the value is exact and no clock is read.
    MonotonicTime approximateMonotonicTime() const { return *this; }
    WallTime approximateWallTime() const;

    constexpr MonotonicTime operator+(Seconds other) const { return fromRawSeconds(m_value + other.value()); }
    constexpr MonotonicTime operator-(Seconds other) const { return fromRawSeconds(m_value - other.value()); }
    constexpr Seconds operator-(MonotonicTime other) const { return Seconds(m_value - other.m_value); }
    constexpr MonotonicTime& operator+=(Seconds other) { return *this = *this + other; }
    constexpr MonotonicTime& operator-=(Seconds other) { return *this = *this - other; }

    constexpr bool operator==(const MonotonicTime&) const = default;
    // Partial because of NaN, which is unordered against any value and unequal even to itself.
    constexpr std::partial_ordering operator<=>(const MonotonicTime&) const = default;

private:
    constexpr explicit MonotonicTime(double value)
        : m_value(value)
    {
    }
    double m_value { 0 };
};

} // namespace Orrin

using Orrin::MonotonicTime;
