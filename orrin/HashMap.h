/*
 * Maps keys to values by storing key-value pairs in a HashTable, which does the hashing, probing
 * and removal. Lookups go through the table and turn a missing entry into null, nullopt or the
 * mapped type's empty value. Insertions hand the table a key and a callable that makes the value,
 * and the translator runs that callable only while it builds a new entry. Key and value views wrap
 * the table's iterators, so they follow the table's order and copy nothing.
 */
#pragma once

#include "orrin/HashTable.h"

#include <optional>

namespace Orrin {

// Writes the key and then the value of a new entry into the slot the insertion walk chose.
template<typename HashFunctions>
struct HashMapTranslator {
    template<typename T>
    static unsigned hash(const T& key) { return HashFunctions::hash(key); }
    // The stored key comes first and the sought key second, and their types may differ. A
    // translator passed to a lookup must hash its key to the value Hash gives the equal stored
    // key, or the search starts in the wrong place.
    template<typename Stored, typename T>
    static bool equal(const Stored& stored, const T& key) { return HashFunctions::equal(stored, key); }
    template<typename Bucket, typename K, typename ValueMaker>
    static void translate(Bucket& slot, K&& key, ValueMaker&& makeValue)
    {
        // Placement new runs no destructor on what the slot held, so the slot must contain nothing
        // that still needs destroying. The value is made here, as a constructor argument, and not
        // before the walk.
        new (&slot) Bucket(std::forward<K>(key), makeValue());
    }
};

// Iterates one field of a map's entries.
template<typename TableIterator, typename Field, bool isKey>
class HashMapFieldIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::remove_const_t<Field>;
    using difference_type = ptrdiff_t;
    using pointer = Field*;
    using reference = Field&;

    HashMapFieldIterator() = default;
    explicit HashMapFieldIterator(TableIterator iterator)
        : m_iterator(iterator)
    {
    }
    Field& operator*() const
    {
        // The choice is made at compile time; constness comes from Field, which keys() sets to
        // const Key.
        if constexpr (isKey)
            return m_iterator->key;
        else
            return m_iterator->value;
    }
    Field* operator->() const { return &**this; }
    HashMapFieldIterator& operator++()
    {
        ++m_iterator;
        return *this;
    }
    HashMapFieldIterator operator++(int)
    {
        HashMapFieldIterator result = *this;
        ++m_iterator;
        return result;
    }
    friend bool operator==(const HashMapFieldIterator&, const HashMapFieldIterator&) = default;

private:
    TableIterator m_iterator;
};

// Lets a range-for walk one field. It holds just two iterators, so it neither keeps the map alive
// nor survives a change that invalidates them.
template<typename Iterator>
struct HashMapFieldRange {
    Iterator m_begin;
    Iterator m_end;
    Iterator begin() const { return m_begin; }
    Iterator end() const { return m_end; }
};

template<typename Key, typename Value, typename Hash = DefaultHash<Key>, typename KeyTraits = HashTraits<Key>, typename MappedTraits = HashTraits<Value>,
    typename TableTraits = HashTableTraits, typename Malloc = FastMalloc>
class HashMap {
public:
    using KeyType = Key;
    using MappedType = Value;
    using KeyValuePairType = KeyValuePair<Key, Value>;
    using HashTableType = HashTable<Key, KeyValuePairType, KeyValuePairKeyExtractor, Hash, Malloc>;
    using iterator = typename HashTableType::iterator;
    using const_iterator = typename HashTableType::const_iterator;
    using AddResult = typename HashTableType::AddResult;
    using Translator = HashMapTranslator<Hash>;

    HashMap() = default;
    // The first of two equal keys wins, because add leaves a present entry alone: { {1, 10}, {1,
    // 20} } gives one entry with value 10.
    HashMap(std::initializer_list<KeyValuePairType> entries)
    {
        for (auto& entry : entries)
            add(entry.key, entry.value);
    }

    unsigned size() const { return m_impl.size(); }
    bool isEmpty() const { return m_impl.isEmpty(); }
    unsigned capacity() const { return m_impl.slotCount(); }
    const HashTableType& table() const { return m_impl; }

    iterator begin() { return m_impl.begin(); }
    iterator end() { return m_impl.end(); }
    const_iterator begin() const { return m_impl.begin(); }
    const_iterator end() const { return m_impl.end(); }

    // Keys are handed out as const even from a mutable map: changing one in place would leave it
    // in a slot chosen by its old hash.
    auto keys() const
    {
        using It = HashMapFieldIterator<const_iterator, const Key, true>;
        return HashMapFieldRange<It> { It(begin()), It(end()) };
    }
    auto values()
    {
        using It = HashMapFieldIterator<iterator, Value, false>;
        return HashMapFieldRange<It> { It(begin()), It(end()) };
    }
    auto values() const
    {
        using It = HashMapFieldIterator<const_iterator, const Value, false>;
        return HashMapFieldRange<It> { It(begin()), It(end()) };
    }

    template<typename HashTranslator = Translator, typename T = Key>
    iterator find(const T& key) { return m_impl.template find<HashTranslator>(key); }
    template<typename HashTranslator = Translator, typename T = Key>
    const_iterator find(const T& key) const { return m_impl.template find<HashTranslator>(key); }
    template<typename HashTranslator = Translator, typename T = Key>
    bool contains(const T& key) const { return m_impl.template contains<HashTranslator>(key); }

    // A copy of the stored value, or the value type's empty value when the key is absent.
    template<typename HashTranslator = Translator, typename T = Key>
    Value get(const T& key) const { return getImpl<HashTranslator>(key); }
    template<typename HashTranslator = Translator, typename T = Key>
    Value getImpl(const T& key) const
    {
        // A stored empty value and an absent key look the same to the caller here; getOptional and
        // contains tell them apart.
        if (auto* entry = m_impl.template lookup<HashTranslator>(key))
            return entry->value;
        return MappedTraits::emptyValue();
    }
    template<typename HashTranslator = Translator, typename T = Key>
    std::optional<Value> getOptional(const T& key) const
    {
        if (auto* entry = m_impl.template lookup<HashTranslator>(key))
            return entry->value;
        return std::nullopt;
    }
    // Pointer to the stored value, or null; valid until the map next changes.
    template<typename HashTranslator = Translator, typename T = Key>
    Value* getPointer(const T& key)
    {
        auto* entry = m_impl.template lookup<HashTranslator>(key);
        return entry ? &entry->value : nullptr;
    }

    // Stores key and value when the key is absent; a present key keeps its entry, and neither argument is touched.
    template<typename K = Key, typename V = Value>
    AddResult add(K&& key, V&& value)
    {
        return inlineAdd(std::forward<K>(key), std::forward<V>(value));
    }
    template<typename K = Key, typename V = Value>
    AddResult inlineAdd(K&& key, V&& value)
    {
        // The value travels as a callable returning the forwarded reference, so an rvalue is moved
        // straight into the new entry and stays unmoved when the key is present. The
        // decltype(auto) return keeps the reference; plain auto would create a temporary first.
        return m_impl.template add<Translator>(std::forward<K>(key), [&]() -> decltype(auto) { return std::forward<V>(value); });
    }

    // As add, but a present key has its value assigned from the argument.
    template<typename K = Key, typename V = Value>
    AddResult set(K&& key, V&& value)
    {
        return inlineSet(std::forward<K>(key), std::forward<V>(value));
    }
    template<typename K = Key, typename V = Value>
    AddResult inlineSet(K&& key, V&& value)
    {
        // Set by the callable itself, so it records whether the translator built an entry. On an
        // empty map, set(5, a) runs the callable and constructs the value from a; a following
        // set(5, b) does not run it, leaving b intact for the assignment below.
        bool wasAbsent = false;
        auto result = m_impl.template add<Translator>(std::forward<K>(key), [&]() -> decltype(auto) {
            wasAbsent = true;
            return std::forward<V>(value);
        });
        // Forwarding the value a second time is sound because this branch runs only if the first
        // forward did not. The entry's key stays the one first stored.
        if (!wasAbsent)
            result.entry->value = std::forward<V>(value);
        return result;
    }

    // The value is made by the functor only when the key is absent.
    template<typename K, typename Functor>
    AddResult ensure(K&& key, Functor&& functor)
    {
        // The functor runs in the middle of the insertion, with the slot already chosen, so it
        // must not add to or remove from this map: a rehash would leave the slot reference
        // dangling.
        return m_impl.template add<Translator>(std::forward<K>(key), [&]() -> decltype(auto) { return functor(); });
    }

    template<typename HashTranslator = Translator, typename T = Key>
    bool remove(const T& key) { return m_impl.template remove<HashTranslator>(key); }
    void remove(iterator position) { m_impl.remove(position); }
    void remove(const_iterator position) { m_impl.remove(position); }
    template<typename Predicate>
    bool removeIf(const Predicate& predicate) { return m_impl.removeIf(predicate); }

    // Removes the key's entry and returns its value, or the empty value when the key is absent.
    template<typename HashTranslator = Translator, typename T = Key>
    Value take(const T& key)
    {
        auto* entry = m_impl.template lookup<HashTranslator>(key);
        if (!entry)
            return MappedTraits::emptyValue();
        // The value has to be moved out before removeEntry ends the entry's life. Removing by
        // entry pointer also saves a second search for the key.
        Value result = std::move(entry->value);
        m_impl.removeEntry(entry);
        return result;
    }

    void clear() { m_impl.clear(); }
    // Sizes an empty map's table for `keyCount` keys at once, so that filling it rehashes nothing.
    void reserveInitialCapacity(unsigned keyCount) { m_impl.reserveInitialCapacity(keyCount); }
    void swap(HashMap& other) { m_impl.swap(other.m_impl); }

    friend bool operator==(const HashMap& a, const HashMap& b)
    {
        if (a.size() != b.size())
            return false;
        // Equal sizes and unique keys make one direction enough: if each entry of a has an equal
        // partner in b, b has none left over. Looking up by key makes the result independent of
        // slot order, so maps filled in different orders can still compare equal.
        for (auto& entry : a) {
            auto* other = b.m_impl.lookup(entry.key);
            if (!other || !(other->value == entry.value))
                return false;
        }
        return true;
    }

private:
    HashTableType m_impl;
};

} // namespace Orrin

using Orrin::HashMap;
