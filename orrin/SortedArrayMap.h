#pragma once

#include "orrin/Assertions.h"
#include "orrin/text/ASCIILiteral.h"
#include "orrin/text/StringView.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace Orrin {

// Which characters a comparable literal may hold; every table here uses All.
enum class ASCIISubset : uint8_t { All, NoUppercaseLetters, NoUppercaseLettersOptimized };

// An ASCII literal that sorts by code point; the key of the constant tables below.
template<ASCIISubset subset>
struct ComparableASCIISubsetLiteral {
    ASCIILiteral literal;

    template<size_t size>
    constexpr ComparableASCIISubsetLiteral(const char (&characters)[size])
        : literal(ASCIILiteral::fromLiteralUnsafe(characters, size))
    {
        for (size_t i = 0; i + 1 < size; ++i) {
            if (static_cast<unsigned char>(characters[i]) > 0x7f)
                literalIsNotASCII();
        }
    }
    explicit constexpr ComparableASCIISubsetLiteral(ASCIILiteral asciiLiteral)
        : literal(asciiLiteral)
    {
    }

    constexpr size_t length() const { return literal.length(); }
    StringView view() const { return StringView(literal); }

    // Code-point order of two literals, usable while a table is checked at compile time.
    static constexpr int compare(ComparableASCIISubsetLiteral a, ComparableASCIISubsetLiteral b)
    {
        size_t length = a.length() < b.length() ? a.length() : b.length();
        for (size_t i = 0; i < length; ++i) {
            auto x = static_cast<unsigned char>(a.literal.characters()[i]);
            auto y = static_cast<unsigned char>(b.literal.characters()[i]);
            if (x != y)
                return x < y ? -1 : 1;
        }
        if (a.length() == b.length())
            return 0;
        return a.length() < b.length() ? -1 : 1;
    }
};

using ComparableASCIILiteral = ComparableASCIISubsetLiteral<ASCIISubset::All>;

// Deliberately not constexpr: reaching it while a table is built at compile time makes the table ill-formed.
inline void sortedArrayTableIsNotSortedOrHasEmptyOrDuplicateKeys()
{
    ORRIN_CRASH();
}

namespace Detail {

// Tables of at most this many entries are scanned with equality tests; larger ones are searched by binary search.
constexpr size_t sortedArrayScanLimit = 12;

template<typename Key>
StringView keyViewFor(const Key& key)
{
    return StringView(key);
}

// Index of the entry equal to the key, or count when there is none. `literalAt(i)` gives entry i's literal.
template<size_t count, typename LiteralAt>
size_t findSortedArrayEntry(StringView key, const LiteralAt& literalAt)
{
    if constexpr (count <= sortedArrayScanLimit) {
        for (size_t i = 0; i < count; ++i) {
            if (key == literalAt(i))
                return i;
        }
        return count;
    } else {
        // A lower bound on code-point order, then one equality test.
        size_t first = 0;
        size_t n = count;
        while (n > 0) {
            size_t half = n / 2;
            size_t middle = first + half;
            if (codePointCompare(StringView(literalAt(middle)), key) < 0) {
                first = middle + 1;
                n -= half + 1;
            } else
                n = half;
        }
        if (first == count || !(key == literalAt(first)))
            return count;
        return first;
    }
}

} // namespace Detail

// A constant map from literal names to values, sorted by the names' code points. The table is checked for
// order, uniqueness and non-empty names when it is built.
template<typename ArrayType>
class SortedArrayMap {
public:
    using ElementType = std::remove_cvref_t<decltype(std::declval<ArrayType&>()[0])>;
    using KeyType = typename ElementType::first_type;
    using ValueType = typename ElementType::second_type;
    static constexpr size_t size = std::extent_v<ArrayType>;

    consteval SortedArrayMap(const ArrayType& array)
        : m_array(array)
    {
        for (size_t i = 0; i < size; ++i) {
            if (!array[i].first.length())
                sortedArrayTableIsNotSortedOrHasEmptyOrDuplicateKeys();
            if (i && KeyType::compare(array[i - 1].first, array[i].first) >= 0)
                sortedArrayTableIsNotSortedOrHasEmptyOrDuplicateKeys();
        }
    }

    template<typename Key>
    const ValueType* tryGet(const Key& key) const
    {
        size_t index = Detail::findSortedArrayEntry<size>(Detail::keyViewFor(key), [&](size_t i) { return m_array[i].first.literal; });
        if (index == size)
            return nullptr;
        return &m_array[index].second;
    }

    template<typename Key>
    ValueType get(const Key& key, const ValueType& defaultValue = { }) const
    {
        if (auto* result = tryGet(key))
            return *result;
        return defaultValue;
    }

    template<typename Key>
    bool contains(const Key& key) const { return tryGet(key); }

    const ElementType* begin() const { return m_array; }
    const ElementType* end() const { return m_array + size; }

private:
    const ArrayType& m_array;
};

// A constant set of literal names sorted by code point.
template<typename ArrayType>
class SortedArraySet {
public:
    using ElementType = std::remove_cvref_t<decltype(std::declval<ArrayType&>()[0])>;
    static constexpr size_t size = std::extent_v<ArrayType>;

    consteval SortedArraySet(const ArrayType& array)
        : m_array(array)
    {
        for (size_t i = 0; i < size; ++i) {
            if (!array[i].length())
                sortedArrayTableIsNotSortedOrHasEmptyOrDuplicateKeys();
            if (i && ElementType::compare(array[i - 1], array[i]) >= 0)
                sortedArrayTableIsNotSortedOrHasEmptyOrDuplicateKeys();
        }
    }

    template<typename Key>
    bool contains(const Key& key) const
    {
        return Detail::findSortedArrayEntry<size>(Detail::keyViewFor(key), [&](size_t i) { return m_array[i].literal; }) != size;
    }

    const ElementType* begin() const { return m_array; }
    const ElementType* end() const { return m_array + size; }

private:
    const ArrayType& m_array;
};

} // namespace Orrin

using Orrin::ComparableASCIILiteral;
using Orrin::SortedArrayMap;
using Orrin::SortedArraySet;
