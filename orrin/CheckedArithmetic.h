/*
 * Integer arithmetic that notices a result its type cannot hold, with the reaction chosen by a
 * policy base class. Conversions and operators report a lost value to the policy's overflowed(),
 * which either stops the process or sets a flag that sticks through later arithmetic. The two
 * helpers at the end use that flag to test a whole sum or product.
 */
#pragma once

#include "orrin/Assertions.h"

#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

namespace Orrin {

// Overflow policies. A container's size computation that overflows is a broken invariant and stops the process;
// RecordOverflow lets a caller that can recover ask afterwards instead.
struct CrashOnOverflow {
    static constexpr bool crashes = true;
    void overflowed() { ORRIN_RELEASE_ASSERT_NOT_REACHED(); }
    void clearOverflow() { }
    bool hasOverflowed() const { return false; }
};

struct RecordOverflow {
    static constexpr bool crashes = false;
    void overflowed() { m_overflowed = true; }
    void clearOverflow() { m_overflowed = false; }
    bool hasOverflowed() const { return m_overflowed; }

private:
    bool m_overflowed { false };
};

// An integer whose arithmetic detects overflow. Reading the value of a RecordOverflow number that has
// overflowed stops the process: the caller must test hasOverflowed() first.
template<typename T, typename OverflowHandler = CrashOnOverflow>
class Checked : public OverflowHandler {
    static_assert(std::is_integral_v<T>);

public:
    constexpr Checked() = default;
    template<typename U>
        requires std::is_integral_v<U>
    Checked(U value)
    {
        // Compares mathematical values, so -1 for an unsigned T and 300 for uint8_t both count as
        // overflow.
        if (!fits(value))
            this->overflowed();
        else
            m_value = static_cast<T>(value);
    }
    // Carries an overflow across types and policies: converting an overflowed RecordOverflow
    // number to a crashing one stops the process.
    template<typename U, typename V>
    Checked(const Checked<U, V>& other)
    {
        if (other.hasOverflowed())
            this->overflowed();
        else
            *this = Checked(other.value());
    }

    T value() const
    {
        ORRIN_RELEASE_ASSERT(!this->hasOverflowed());
        return m_value;
    }
    // Needs no check, since a crashing number never outlives its overflow; RecordOverflow numbers
    // must go through value().
    operator T() const
        requires OverflowHandler::crashes
    {
        return m_value;
    }

    Checked& operator+=(Checked other) { return combine(other, [](T a, T b, T* r) { return __builtin_add_overflow(a, b, r); }); }
    Checked& operator-=(Checked other) { return combine(other, [](T a, T b, T* r) { return __builtin_sub_overflow(a, b, r); }); }
    Checked& operator*=(Checked other) { return combine(other, [](T a, T b, T* r) { return __builtin_mul_overflow(a, b, r); }); }
    Checked& operator++() { return *this += Checked(1); }
    Checked& operator--() { return *this -= Checked(1); }

    friend Checked operator+(Checked a, Checked b) { return a += b; }
    friend Checked operator-(Checked a, Checked b) { return a -= b; }
    friend Checked operator*(Checked a, Checked b) { return a *= b; }
    friend bool operator==(const Checked& a, const Checked& b) { return a.value() == b.value(); }

private:
    template<typename U>
    static constexpr bool fits(U value) { return std::in_range<T>(value); }

    template<typename Operation>
    Checked& combine(const Checked& other, Operation operation)
    {
        if (this->hasOverflowed() || other.hasOverflowed()) {
            this->overflowed();
            return *this;
        }
        T result;
        // On overflow m_value keeps its last good value: for uint8_t, 250 += 10 sets the flag and
        // leaves 250.
        if (operation(m_value, other.m_value, &result))
            this->overflowed();
        else
            m_value = result;
        return *this;
    }

    T m_value { 0 };
};

// Adds left to right, and an intermediate overflow counts: for int8_t, 100, 100, -100 gives true
// though the total is 100.
template<typename T, typename... Arguments>
bool sumOverflows(Arguments... values)
{
    Checked<T, RecordOverflow> sum = 0;
    ((sum += Checked<T, RecordOverflow>(values)), ...);
    return sum.hasOverflowed();
}

// Order matters with zero: for uint8_t, 16, 16, 0 overflows at 256, while 0, 16, 16 does not.
template<typename T, typename... Arguments>
bool productOverflows(Arguments... values)
{
    Checked<T, RecordOverflow> product = 1;
    ((product *= Checked<T, RecordOverflow>(values)), ...);
    return product.hasOverflowed();
}

} // namespace Orrin
