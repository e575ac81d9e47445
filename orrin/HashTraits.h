#pragma once

#include "orrin/HashFunctions.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace Orrin {

// Per-type facts the tables consult. No key value is reserved: a slot's state lives in its control byte, so 0,
// all-ones values and null pointers are ordinary keys.
template<typename T>
struct GenericHashTraits {
    using TraitType = T;

    // What a map's get returns for an absent key: null for pointers, a default-constructed value otherwise.
    static T emptyValue() { return T(); }

    // The deleted marker, stored only in the entry array of an ordered set: the first pointer-sized word all ones
    // and the rest zero. The slot must hold no live value when the marker is written; the marker is never destroyed.
    static void constructDeletedValue(T& slot)
    {
        static_assert(sizeof(T) >= sizeof(uintptr_t), "a deleted marker needs a pointer-sized first word");
        std::memset(static_cast<void*>(std::addressof(slot)), 0, sizeof(T));
        uintptr_t allOnes = ~static_cast<uintptr_t>(0);
        std::memcpy(static_cast<void*>(std::addressof(slot)), &allOnes, sizeof(allOnes));
    }
    // A member smaller than a word (whose own traits write the marker as all ones) is read within itself:
    // a whole word would run past it, and past the entry array for the last member.
    static bool isDeletedValue(const T& value)
    {
        constexpr size_t size = sizeof(T) < sizeof(uintptr_t) ? sizeof(T) : sizeof(uintptr_t);
        uintptr_t firstWord = 0;
        std::memcpy(&firstWord, static_cast<const void*>(std::addressof(value)), size);
        return firstWord == (~static_cast<uintptr_t>(0) >> (8 * (sizeof(uintptr_t) - size)));
    }
};

// Specialise from the key type's own header to change any of the above.
template<typename T>
struct HashTraits : GenericHashTraits<T> { };

// Table-level policy; the tables' sizing rules are fixed, so it carries nothing yet.
struct HashTableTraits { };

template<typename Key, typename Value>
struct KeyValuePair {
    using KeyType = Key;
    using ValueType = Value;

    KeyValuePair() = default;
    template<typename K, typename V>
    KeyValuePair(K&& key, V&& value)
        : key(std::forward<K>(key))
        , value(std::forward<V>(value))
    {
    }
    KeyValuePair(const KeyValuePair&) = default;
    KeyValuePair(KeyValuePair&&) = default;
    KeyValuePair& operator=(const KeyValuePair&) = default;
    KeyValuePair& operator=(KeyValuePair&&) = default;

    // Destroyed value first, then key: the reverse of declaration order.
    Key key;
    Value value;
};

template<typename K, typename V>
KeyValuePair(K, V) -> KeyValuePair<K, V>;

struct IdentityExtractor {
    template<typename T>
    static const T& extract(const T& value) { return value; }
};

struct KeyValuePairKeyExtractor {
    template<typename Pair>
    static const typename Pair::KeyType& extract(const Pair& pair) { return pair.key; }
};

} // namespace Orrin

using Orrin::HashTraits;
using Orrin::KeyValuePair;
