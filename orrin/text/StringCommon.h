#pragma once

#include "orrin/Assertions.h"
#include "orrin/text/Latin1Character.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <type_traits>

namespace Orrin {

// The one character copy of the text code: same width, widening (zero extension) or narrowing (low byte).
// A destination shorter than the source stops the process before anything is written; only the first
// source.size() cells of the destination are touched.
template<typename DestinationType, typename SourceType>
inline void copyElements(std::span<DestinationType> destination, std::span<const SourceType> source)
{
    static_assert(sizeof(DestinationType) <= 2 && sizeof(SourceType) <= 2);
    static_assert(!std::is_const_v<DestinationType>);
    ORRIN_RELEASE_ASSERT(destination.size() >= source.size());
    if (source.empty())
        return;
    if constexpr (sizeof(DestinationType) == sizeof(SourceType))
        std::memcpy(destination.data(), source.data(), source.size() * sizeof(SourceType));
    else if constexpr (sizeof(DestinationType) > sizeof(SourceType)) {
        // Unsigned source units: each byte becomes U+0000 + byte, never sign-extended.
        const auto* from = source.data();
        auto* to = destination.data();
        for (size_t i = 0, size = source.size(); i < size; ++i)
            to[i] = static_cast<DestinationType>(static_cast<uint8_t>(from[i]));
    } else {
        const auto* from = source.data();
        auto* to = destination.data();
        for (size_t i = 0, size = source.size(); i < size; ++i)
            to[i] = static_cast<DestinationType>(from[i]);
    }
}

template<typename DestinationType, typename SourceType>
inline void copyElements(std::span<DestinationType> destination, std::span<SourceType> source)
{
    copyElements(destination, std::span<const std::remove_const_t<SourceType>>(source.data(), source.size()));
}

template<typename A, typename B>
inline bool equalCharacters(std::span<const A> a, std::span<const B> b)
{
    if (a.size() != b.size())
        return false;
    if constexpr (sizeof(A) == sizeof(B)) {
        // Most strings compared are names, a few units long: a plain loop beats a call to memcmp for them.
        if (a.size() <= 16) {
            for (size_t i = 0; i < a.size(); ++i) {
                if (a[i] != b[i])
                    return false;
            }
            return true;
        }
        return !std::memcmp(a.data(), b.data(), a.size() * sizeof(A));
    } else {
        for (size_t i = 0; i < a.size(); ++i) {
            if (static_cast<char16_t>(a[i]) != static_cast<char16_t>(b[i]))
                return false;
        }
        return true;
    }
}

// First index at or after start where needle occurs in haystack, or notFound. An empty needle is found at
// start when start is within the haystack.
template<typename H, typename N>
inline size_t findCharacters(std::span<const H> haystack, std::span<const N> needle, size_t start)
{
    if (start > haystack.size())
        return notFound;
    if (needle.empty())
        return start;
    if (needle.size() > haystack.size() - start)
        return notFound;
    size_t last = haystack.size() - needle.size();
    char16_t first = static_cast<char16_t>(needle[0]);
    for (size_t i = start; i <= last; ++i) {
        if (static_cast<char16_t>(haystack[i]) != first)
            continue;
        size_t j = 1;
        while (j < needle.size() && static_cast<char16_t>(haystack[i + j]) == static_cast<char16_t>(needle[j]))
            ++j;
        if (j == needle.size())
            return i;
    }
    return notFound;
}

template<typename C>
inline size_t findCharacter(std::span<const C> haystack, char16_t character, size_t start)
{
    for (size_t i = start; i < haystack.size(); ++i) {
        if (static_cast<char16_t>(haystack[i]) == character)
            return i;
    }
    return notFound;
}

inline constexpr bool isASCII(char16_t c) { return c < 0x80; }
inline constexpr bool isASCIIDigit(char16_t c) { return c >= '0' && c <= '9'; }
inline constexpr bool isASCIIAlpha(char16_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline constexpr bool isASCIIAlphanumeric(char16_t c) { return isASCIIDigit(c) || isASCIIAlpha(c); }
inline constexpr bool isASCIIHexDigit(char16_t c) { return isASCIIDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
inline constexpr bool isASCIIWhitespace(char16_t c) { return c == ' ' || (c >= 0x09 && c <= 0x0d); }
inline constexpr char16_t toASCIILower(char16_t c) { return (c >= 'A' && c <= 'Z') ? c | 0x20 : c; }
inline constexpr char16_t toASCIIUpper(char16_t c) { return (c >= 'a' && c <= 'z') ? c & ~0x20 : c; }

} // namespace Orrin
