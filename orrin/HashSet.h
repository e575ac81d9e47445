#pragma once

#include "orrin/HashTable.h"

#include <initializer_list>

namespace Orrin {

template<typename Value, typename Hash = DefaultHash<Value>, typename Traits = HashTraits<Value>, typename TableTraits = HashTableTraits, typename Malloc = FastMalloc>
class HashSet {
public:
    using ValueType = Value;
    using HashTableType = HashTable<Value, Value, IdentityExtractor, Hash, Malloc>;
    // Keys are never changed in place: every iterator is read-only.
    using iterator = typename HashTableType::const_iterator;
    using const_iterator = typename HashTableType::const_iterator;
    using AddResult = typename HashTableType::AddResult;
    using Translator = IdentityHashTranslator<Hash>;

    HashSet() = default;
    HashSet(std::initializer_list<Value> values)
    {
        for (auto& value : values)
            add(value);
    }
    // Reserves for the source's key count and adds its keys in the source's order, so no growth happens here.
    HashSet(const HashSet& other)
    {
        if (other.isEmpty())
            return;
        m_impl.reserveInitialCapacity(other.size());
        for (auto& value : other)
            add(value);
    }
    HashSet(HashSet&&) = default;
    HashSet& operator=(const HashSet& other)
    {
        if (&other != this) {
            HashSet copy(other);
            swap(copy);
        }
        return *this;
    }
    HashSet& operator=(HashSet&&) = default;

    unsigned size() const { return m_impl.size(); }
    bool isEmpty() const { return m_impl.isEmpty(); }
    unsigned capacity() const { return m_impl.slotCount(); }
    const HashTableType& table() const { return m_impl; }

    const_iterator begin() const { return m_impl.begin(); }
    const_iterator end() const { return m_impl.end(); }

    template<typename HashTranslator = Translator, typename T = Value>
    const_iterator find(const T& value) const { return m_impl.template find<HashTranslator>(value); }
    template<typename HashTranslator = Translator, typename T = Value>
    bool contains(const T& value) const { return m_impl.template contains<HashTranslator>(value); }

    template<typename T = Value>
    AddResult add(T&& value) { return m_impl.template add<Translator>(std::forward<T>(value)); }
    // Adds through a translator that may hash and compare another type and build the key from it.
    template<typename HashTranslator, typename T>
    AddResult addWithTranslator(T&& value) { return m_impl.template add<HashTranslator>(std::forward<T>(value)); }

    // True when at least one of the other set's keys was absent before.
    template<typename Other>
    bool addAll(const Other& other)
    {
        bool addedAny = false;
        for (auto& value : other)
            addedAny |= add(value).inserted;
        return addedAny;
    }

    template<typename HashTranslator = Translator, typename T = Value>
    bool remove(const T& value) { return m_impl.template remove<HashTranslator>(value); }
    void remove(const_iterator position) { m_impl.remove(position); }
    template<typename Predicate>
    bool removeIf(const Predicate& predicate) { return m_impl.removeIf(predicate); }

    // Removes the value and returns the stored key; the empty value when absent.
    template<typename T = Value>
    Value take(const T& value)
    {
        auto* stored = m_impl.lookup(value);
        if (!stored)
            return Traits::emptyValue();
        Value result = std::move(*stored);
        m_impl.removeEntry(stored);
        return result;
    }

    void clear() { m_impl.clear(); }
    void swap(HashSet& other) { m_impl.swap(other.m_impl); }

    friend bool operator==(const HashSet& a, const HashSet& b)
    {
        if (a.size() != b.size())
            return false;
        for (auto& value : a) {
            if (!b.contains(value))
                return false;
        }
        return true;
    }

private:
    HashTableType m_impl;
};

} // namespace Orrin

using Orrin::HashSet;
