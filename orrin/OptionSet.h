/*
 * Treats a word of flag bits as a typed set, with set operations done as bitwise steps on
 * m_storage. An enumerator converts implicitly to a set, so methods taking an OptionSet also
 * accept a single flag. Raw values enter through fromRaw and leave through toRaw, and iteration
 * yields the flags from the lowest bit up.
 */
#pragma once

#include "orrin/Assertions.h"

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <type_traits>

namespace Orrin {

// A set of flags of an enumeration whose enumerators are single bits, stored as their bitwise or in the
// enumeration's own width.
template<typename E>
class OptionSet {
    static_assert(std::is_enum_v<E>, "OptionSet holds enumerators");

public:
    using StorageType = std::make_unsigned_t<std::underlying_type_t<E>>;

    // Holds its own copy of the bits not yet visited, so changing the set during a loop does not
    // affect the loop.
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = E;
        using difference_type = std::ptrdiff_t;
        using pointer = const E*;
        using reference = E;

        constexpr Iterator() = default;
        // Complement plus one is the negated value, and masking with it keeps just the lowest set
        // bit: 6 (binary 110) gives 2.
        constexpr E operator*() const { return static_cast<E>(m_value & (~m_value + 1)); }
        constexpr Iterator& operator++()
        {
            // Clears the lowest set bit: 6 & 5 is 4, then 4 & 3 is 0, which equals end().
            m_value &= m_value - 1;
            return *this;
        }
        constexpr Iterator operator++(int)
        {
            Iterator old = *this;
            ++*this;
            return old;
        }
        constexpr bool operator==(const Iterator&) const = default;

    private:
        friend class OptionSet;
        constexpr explicit Iterator(StorageType value)
            : m_value(value)
        {
        }
        StorageType m_value { 0 };
    };
    using iterator = Iterator;
    using const_iterator = Iterator;
    using value_type = E;

    // Takes the bits as they are, with no check that they match enumerators.
    static constexpr OptionSet fromRaw(StorageType rawValue) { return OptionSet(rawValue, FromRawValue); }

    constexpr OptionSet() = default;
    constexpr OptionSet(E e)
        : m_storage(static_cast<StorageType>(e))
    {
        // An enumerator of value zero is accepted and gives the empty set.
        ORRIN_ASSERT(!m_storage || std::has_single_bit(m_storage));
    }
    constexpr OptionSet(std::initializer_list<E> initializerList)
    {
        for (E option : initializerList) {
            ORRIN_ASSERT(!static_cast<StorageType>(option) || std::has_single_bit(static_cast<StorageType>(option)));
            m_storage |= static_cast<StorageType>(option);
        }
    }

    constexpr StorageType toRaw() const { return m_storage; }

    constexpr bool isEmpty() const { return !m_storage; }
    constexpr explicit operator bool() const { return !!m_storage; }

    constexpr Iterator begin() const { return Iterator(m_storage); }
    constexpr Iterator end() const { return Iterator(0); }

    // False for a zero-valued enumerator, which has no bit to share.
    constexpr bool contains(E option) const { return containsAny(option); }
    constexpr bool containsAny(OptionSet optionSet) const { return !!(m_storage & optionSet.m_storage); }
    // True for an empty argument. A set of 5 contains all of 4 but not all of 6, whose bit 2 it
    // lacks.
    constexpr bool containsAll(OptionSet optionSet) const { return (m_storage & optionSet.m_storage) == optionSet.m_storage; }
    // True when no bit lies outside optionSet, so an empty set passes.
    constexpr bool containsOnly(OptionSet optionSet) const { return !(m_storage & ~optionSet.m_storage); }

    constexpr void add(OptionSet optionSet) { m_storage |= optionSet.m_storage; }
    constexpr void remove(OptionSet optionSet) { m_storage &= ~optionSet.m_storage; }
    constexpr void set(OptionSet optionSet, bool value)
    {
        if (value)
            add(optionSet);
        else
            remove(optionSet);
    }

    constexpr bool hasExactlyOneBitSet() const { return m_storage && std::has_single_bit(m_storage); }
    constexpr unsigned size() const { return static_cast<unsigned>(std::popcount(m_storage)); }

    constexpr std::optional<E> toSingleValue() const;

    constexpr friend bool operator==(OptionSet, OptionSet) = default;

    // Found through an OptionSet operand, so one side must already be a set; the other may be a
    // bare enumerator.
    constexpr friend OptionSet operator|(OptionSet lhs, OptionSet rhs) { return fromRaw(lhs.m_storage | rhs.m_storage); }
    constexpr friend OptionSet operator&(OptionSet lhs, OptionSet rhs) { return fromRaw(lhs.m_storage & rhs.m_storage); }
    // Bits of rhs that lhs lacks change nothing: 5 - 6 is 1.
    constexpr friend OptionSet operator-(OptionSet lhs, OptionSet rhs) { return fromRaw(lhs.m_storage & ~rhs.m_storage); }
    constexpr friend OptionSet operator^(OptionSet lhs, OptionSet rhs) { return fromRaw(lhs.m_storage ^ rhs.m_storage); }
    constexpr OptionSet& operator|=(OptionSet other)
    {
        add(other);
        return *this;
    }
    constexpr OptionSet& operator&=(OptionSet other)
    {
        m_storage &= other.m_storage;
        return *this;
    }
    constexpr OptionSet& operator-=(OptionSet other)
    {
        remove(other);
        return *this;
    }

private:
    enum InitializationTag { FromRawValue };
    // The tag keeps this apart from the enumerator constructor and its single-bit check.
    constexpr OptionSet(StorageType rawValue, InitializationTag)
        : m_storage(rawValue)
    {
    }

    StorageType m_storage { 0 };
};

template<typename E>
constexpr std::optional<E> OptionSet<E>::toSingleValue() const
{
    // The empty set and a set of several flags both give nullopt.
    if (!hasExactlyOneBitSet())
        return std::nullopt;
    return static_cast<E>(m_storage);
}

} // namespace Orrin

using Orrin::OptionSet;
