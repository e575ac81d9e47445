#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

namespace Orrin {

// Hash values decide where every key lands and so the iteration order of every table; each function here is
// reproduced bit for bit wherever the order reaches output.

// Both halves of a 64 x 64 -> 128-bit product of the key against two fixed masks, folded to 32 bits.
constexpr uint32_t intHash64(uint64_t key)
{
    unsigned __int128 product = static_cast<unsigned __int128>(key ^ 0x2d358dccaa6c78a5ull) * (key ^ 0x8bb84b93962eacc9ull);
    return static_cast<uint32_t>(static_cast<uint64_t>(product >> 64) ^ static_cast<uint64_t>(product));
}

// Not symmetric: the first argument takes the larger multiplier.
constexpr uint32_t mixTwoHashes(uint32_t first, uint32_t second)
{
    uint32_t sum = first * 277951225u + second * 95187966u;
    uint64_t product = static_cast<uint64_t>(sum) * 0x44628d7862706eull;
    return static_cast<uint32_t>(product >> 32);
}

// Every key widens to 64 bits with zeros: signed values through their unsigned form, enumerations through their
// underlying type, pointers as their address.
template<typename T>
constexpr uint64_t widenForHash(T key)
{
    if constexpr (std::is_enum_v<T>)
        return widenForHash(static_cast<std::underlying_type_t<T>>(key));
    else if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<uintptr_t>(key);
    else if constexpr (std::is_same_v<T, std::nullptr_t>)
        return 0;
    else if constexpr (std::is_same_v<T, bool>)
        return key ? 1 : 0;
    else
        return static_cast<uint64_t>(static_cast<std::make_unsigned_t<T>>(key));
}

template<typename T>
struct IntHash {
    static unsigned hash(T key) { return intHash64(widenForHash(key)); }
    static bool equal(T a, T b) { return a == b; }
    static constexpr bool safeToCompareToEmptyOrDeleted = true;
};

template<typename T>
struct PtrHash {
    static unsigned hash(T key) { return intHash64(widenForHash(key)); }
    static bool equal(T a, T b) { return a == b; }
    static constexpr bool safeToCompareToEmptyOrDeleted = true;
};

// The default hash policy of a key type. Other headers add specialisations for their own types (the string
// body's cached hash is added by the text library).
template<typename T>
struct DefaultHash;

template<typename T>
    requires(std::is_integral_v<T> || std::is_enum_v<T>)
struct DefaultHash<T> : IntHash<T> { };

template<typename T>
struct DefaultHash<T*> : PtrHash<T*> { };

template<>
struct DefaultHash<std::nullptr_t> : PtrHash<std::nullptr_t> { };

// The element hash inside a pair: integers of 32 bits or fewer enter the mix as they are; anything else through
// its own default hash.
template<typename T>
unsigned pairElementHash(const T& element)
{
    if constexpr ((std::is_integral_v<T> || std::is_enum_v<T>) && sizeof(T) <= 4)
        return static_cast<uint32_t>(widenForHash(element));
    else
        return DefaultHash<T>::hash(element);
}

template<typename First, typename Second>
struct PairHash {
    static unsigned hash(const std::pair<First, Second>& pair) { return mixTwoHashes(pairElementHash(pair.first), pairElementHash(pair.second)); }
    static bool equal(const std::pair<First, Second>& a, const std::pair<First, Second>& b)
    {
        return DefaultHash<First>::equal(a.first, b.first) && DefaultHash<Second>::equal(a.second, b.second);
    }
    static constexpr bool safeToCompareToEmptyOrDeleted = true;
};

template<typename First, typename Second>
struct DefaultHash<std::pair<First, Second>> : PairHash<First, Second> { };

// Folds the element hashes from the right: mix(h0, mix(h1, ... mix(h(n-1), hn))).
template<typename... Elements>
struct TupleHash {
    static unsigned hash(const std::tuple<Elements...>& tuple) { return fold<0>(tuple); }
    static bool equal(const std::tuple<Elements...>& a, const std::tuple<Elements...>& b) { return equalFrom<0>(a, b); }
    static constexpr bool safeToCompareToEmptyOrDeleted = true;

private:
    template<size_t i>
    static unsigned fold(const std::tuple<Elements...>& tuple)
    {
        using Element = std::tuple_element_t<i, std::tuple<Elements...>>;
        unsigned elementHash = DefaultHash<Element>::hash(std::get<i>(tuple));
        if constexpr (i + 1 == sizeof...(Elements))
            return elementHash;
        else
            return mixTwoHashes(elementHash, fold<i + 1>(tuple));
    }
    template<size_t i>
    static bool equalFrom(const std::tuple<Elements...>& a, const std::tuple<Elements...>& b)
    {
        if constexpr (i == sizeof...(Elements))
            return true;
        else {
            using Element = std::tuple_element_t<i, std::tuple<Elements...>>;
            return DefaultHash<Element>::equal(std::get<i>(a), std::get<i>(b)) && equalFrom<i + 1>(a, b);
        }
    }
};

template<typename... Elements>
    requires(sizeof...(Elements) > 0)
struct DefaultHash<std::tuple<Elements...>> : TupleHash<Elements...> { };

// Hash of a record of small unsigned fields, each widened to 32 bits and taken as two 16-bit halves, low half
// first; the finish spreads the last bits. Zero is never produced: it maps to 0x800000.
class FieldsHasher {
public:
    void add(uint32_t field)
    {
        mixHalf(field & 0xffff, field >> 16);
    }

    uint32_t hash() const
    {
        uint32_t h = m_hash;
        h ^= h << 3;
        h += h >> 5;
        h ^= h << 2;
        h += h >> 15;
        h ^= h << 10;
        return h ? h : 0x800000;
    }

private:
    void mixHalf(uint32_t low, uint32_t high)
    {
        m_hash += low;
        uint32_t t = (high << 11) ^ m_hash;
        m_hash = (m_hash << 16) ^ t;
        m_hash += m_hash >> 11;
    }

    uint32_t m_hash { 0x9E3779B9u };
};

template<typename... Fields>
uint32_t computeFieldsHash(Fields... fields)
{
    FieldsHasher hasher;
    (hasher.add(static_cast<uint32_t>(widenForHash(fields))), ...);
    return hasher.hash();
}

} // namespace Orrin

using Orrin::DefaultHash;
using Orrin::IntHash;
