/*
 * Represents a duration as one double counted in seconds, so that code working in different units
 * can share a type. Factories and literals scale their argument to seconds on the way in,
 * accessors scale it back on the way out, and arithmetic and comparison work directly on the
 * stored number. A bare double converts only explicitly, which makes callers name the unit.
 */
#pragma once

#include <cmath>
#include <compare>
#include <limits>

namespace Orrin {

// A duration in seconds.
class Seconds {
public:
    constexpr Seconds() = default;
    explicit constexpr Seconds(double value)
        : m_value(value)
    {
    }

    constexpr double value() const { return m_value; }
    constexpr double seconds() const { return m_value; }
    constexpr double milliseconds() const { return m_value * 1000; }
    constexpr double microseconds() const { return m_value * 1000000; }
    constexpr double nanoseconds() const { return m_value * 1000000000; }
    constexpr double minutes() const { return m_value / 60; }

    static constexpr Seconds fromMinutes(double minutes) { return Seconds(minutes * 60); }
    static constexpr Seconds fromHours(double hours) { return Seconds(hours * 3600); }
    // Divides, so 250 milliseconds are stored as 0.25. Most decimal fractions have no exact
    // double, so compare converted values with a tolerance.
    static constexpr Seconds fromMilliseconds(double milliseconds) { return Seconds(milliseconds / 1000); }
    static constexpr Seconds fromMicroseconds(double microseconds) { return Seconds(microseconds / 1000000); }
    static constexpr Seconds fromNanoseconds(double nanoseconds) { return Seconds(nanoseconds / 1000000000); }
    static constexpr Seconds infinity() { return Seconds(std::numeric_limits<double>::infinity()); }
    static constexpr Seconds nan() { return Seconds(std::numeric_limits<double>::quiet_NaN()); }

    // True for negative infinity as well.
    bool isInfinity() const { return std::isinf(m_value); }
    bool isNaN() const { return std::isnan(m_value); }
    bool isFinite() const { return std::isfinite(m_value); }

    // False only for zero, of either sign; negative durations, infinities and NaN all give true.
    explicit constexpr operator bool() const { return !!m_value; }

    constexpr Seconds operator+(Seconds other) const { return Seconds(m_value + other.m_value); }
    constexpr Seconds operator-(Seconds other) const { return Seconds(m_value - other.m_value); }
    constexpr Seconds operator-() const { return Seconds(-m_value); }
    constexpr Seconds operator*(double scalar) const { return Seconds(m_value * scalar); }
    constexpr Seconds operator/(double scalar) const { return Seconds(m_value / scalar); }
    // The units cancel, so the result is a plain number: 90 seconds over 60 seconds is 1.5.
    constexpr double operator/(Seconds other) const { return m_value / other.m_value; }
    constexpr Seconds& operator+=(Seconds other) { return *this = *this + other; }
    constexpr Seconds& operator-=(Seconds other) { return *this = *this - other; }
    constexpr Seconds& operator*=(double scalar) { return *this = *this * scalar; }
    constexpr Seconds& operator/=(double scalar) { return *this = *this / scalar; }

    constexpr bool operator==(const Seconds&) const = default;
    // Partial because the value may be NaN, which is unordered: nan() == nan() is false, as is
    // every < or > against it. Test with isNaN() instead.
    constexpr std::partial_ordering operator<=>(const Seconds&) const = default;

private:
    double m_value { 0 };
};

// Lets the number stand on the left, as in 2 * 5_s, which the member operator cannot accept.
inline constexpr Seconds operator*(double scalar, Seconds seconds) { return seconds * scalar; }

// Being inline, it shows the literals to code in Orrin directly, and the using directive at the
// end of the file can export them without the rest of Orrin.
inline namespace SecondsLiterals {

// `10_s` is ten seconds. Text literals spelt `"..."_s` are a different overload and stay unaffected.
constexpr Seconds operator""_s(long double seconds) { return Seconds(static_cast<double>(seconds)); }
// An integer literal such as 10_s never falls back to the long double overload, so each suffix
// needs both forms. Counts above 2^53 may be rounded by the cast.
constexpr Seconds operator""_s(unsigned long long seconds) { return Seconds(static_cast<double>(seconds)); }
constexpr Seconds operator""_min(long double minutes) { return Seconds::fromMinutes(static_cast<double>(minutes)); }
constexpr Seconds operator""_min(unsigned long long minutes) { return Seconds::fromMinutes(static_cast<double>(minutes)); }
constexpr Seconds operator""_h(long double hours) { return Seconds::fromHours(static_cast<double>(hours)); }
constexpr Seconds operator""_h(unsigned long long hours) { return Seconds::fromHours(static_cast<double>(hours)); }
constexpr Seconds operator""_ms(long double milliseconds) { return Seconds::fromMilliseconds(static_cast<double>(milliseconds)); }
constexpr Seconds operator""_ms(unsigned long long milliseconds) { return Seconds::fromMilliseconds(static_cast<double>(milliseconds)); }
constexpr Seconds operator""_us(long double microseconds) { return Seconds::fromMicroseconds(static_cast<double>(microseconds)); }
constexpr Seconds operator""_us(unsigned long long microseconds) { return Seconds::fromMicroseconds(static_cast<double>(microseconds)); }
constexpr Seconds operator""_ns(long double nanoseconds) { return Seconds::fromNanoseconds(static_cast<double>(nanoseconds)); }
constexpr Seconds operator""_ns(unsigned long long nanoseconds) { return Seconds::fromNanoseconds(static_cast<double>(nanoseconds)); }

} // namespace SecondsLiterals

} // namespace Orrin

using Orrin::Seconds;
using namespace Orrin::SecondsLiterals;
