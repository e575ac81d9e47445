#pragma once

#include "orrin/Assertions.h"
#include "orrin/MallocPolicy.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

namespace Orrin {

// An array whose length is fixed when it is made. It is one pointer wide: the count and the elements share one
// heap block, and an empty array has no block, so many small lists inside other values cost little.
// The element type may still be incomplete where a FixedVector member is declared (a constant value holding a
// list of constant values).
template<typename T>
inline constexpr bool isSpan = false;
template<typename T, size_t extent>
inline constexpr bool isSpan<std::span<T, extent>> = true;

template<typename T, typename Malloc = FastMalloc>
class FixedVector {
public:
    using ValueType = T;
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    FixedVector() = default;

    // n default-constructed elements.
    explicit FixedVector(size_t n)
    {
        if (!n)
            return;
        m_storage = allocate(n);
        for (size_t i = 0; i < n; ++i)
            new (elements() + i) T();
    }

    FixedVector(size_t n, const T& value)
    {
        if (!n)
            return;
        m_storage = allocate(n);
        for (size_t i = 0; i < n; ++i)
            new (elements() + i) T(value);
    }

    FixedVector(std::initializer_list<T> values)
        : FixedVector(std::span<const T>(values.begin(), values.size()))
    {
    }

    template<typename U, size_t extent>
    explicit FixedVector(std::span<U, extent> values)
    {
        if (values.empty())
            return;
        m_storage = allocate(values.size());
        for (size_t i = 0; i < values.size(); ++i)
            new (elements() + i) T(values[i]);
    }

    // From any container with size() and indexing, such as a Vector; the elements are copied or, from an
    // rvalue container, moved.
    template<typename Container>
        requires(!std::is_same_v<std::remove_cvref_t<Container>, FixedVector> && !isSpan<std::remove_cvref_t<Container>>
            && requires(Container& c) { c.size(); c[0]; c.data(); })
    explicit FixedVector(Container&& container)
    {
        size_t n = container.size();
        if (!n)
            return;
        m_storage = allocate(n);
        for (size_t i = 0; i < n; ++i) {
            if constexpr (std::is_rvalue_reference_v<Container&&>)
                new (elements() + i) T(std::move(container[i]));
            else
                new (elements() + i) T(container[i]);
        }
    }

    FixedVector(const FixedVector& other)
        : m_storage(copyStorage(other))
    {
    }
    FixedVector(FixedVector&& other)
        : m_storage(std::exchange(other.m_storage, nullptr))
    {
    }

    // The copy is complete before the old elements go; a new block is made even when the counts match.
    FixedVector& operator=(const FixedVector& other)
    {
        if (&other == this)
            return *this;
        Storage* old = std::exchange(m_storage, copyStorage(other));
        destroy(old);
        return *this;
    }
    FixedVector& operator=(FixedVector&& other)
    {
        if (&other == this)
            return *this;
        Storage* old = std::exchange(m_storage, std::exchange(other.m_storage, nullptr));
        destroy(old);
        return *this;
    }

    ~FixedVector() { destroy(std::exchange(m_storage, nullptr)); }

    size_t size() const { return m_storage ? m_storage->count : 0; }
    bool isEmpty() const { return !m_storage; }

    T& at(size_t i)
    {
        ORRIN_RELEASE_ASSERT(i < size());
        return elements()[i];
    }
    const T& at(size_t i) const
    {
        ORRIN_RELEASE_ASSERT(i < size());
        return elements()[i];
    }
    T& operator[](size_t i) { return at(i); }
    const T& operator[](size_t i) const { return at(i); }
    T& first() { return at(0); }
    const T& first() const { return at(0); }
    T& last() { return at(size() - 1); }
    const T& last() const { return at(size() - 1); }

    T* data() { return m_storage ? elements() : nullptr; }
    const T* data() const { return m_storage ? elements() : nullptr; }
    std::span<T> mutableSpan() { return { data(), size() }; }
    std::span<const T> span() const { return { data(), size() }; }

    iterator begin() { return data(); }
    iterator end() { return data() + size(); }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size(); }

    void fill(const T& value) { std::fill(begin(), end(), value); }
    void swap(FixedVector& other) { std::swap(m_storage, other.m_storage); }

    friend bool operator==(const FixedVector& a, const FixedVector& b)
    {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

    // The address of the heap block, for checks that no block exists or that a new one was made.
    const void* storageForTesting() const { return m_storage; }

private:
    struct Storage {
        uint32_t count;
    };

    static constexpr size_t elementsOffset()
    {
        return (sizeof(Storage) + alignof(T) - 1) / alignof(T) * alignof(T);
    }

    T* elements() const { return std::launder(reinterpret_cast<T*>(reinterpret_cast<char*>(m_storage) + elementsOffset())); }
    static T* elementsOf(Storage* storage) { return std::launder(reinterpret_cast<T*>(reinterpret_cast<char*>(storage) + elementsOffset())); }

    static Storage* allocate(size_t n)
    {
        static_assert(alignof(T) <= 16);
        ORRIN_RELEASE_ASSERT(n <= UINT32_MAX);
        auto* storage = static_cast<Storage*>(Malloc::malloc(elementsOffset() + n * sizeof(T)));
        storage->count = static_cast<uint32_t>(n);
        return storage;
    }

    static Storage* copyStorage(const FixedVector& other)
    {
        if (!other.m_storage)
            return nullptr;
        size_t n = other.m_storage->count;
        Storage* storage = allocate(n);
        for (size_t i = 0; i < n; ++i)
            new (elementsOf(storage) + i) T(other.elements()[i]);
        return storage;
    }

    static void destroy(Storage* storage)
    {
        if (!storage)
            return;
        T* first = elementsOf(storage);
        for (size_t i = 0; i < storage->count; ++i)
            first[i].~T();
        Malloc::free(storage);
    }

    Storage* m_storage { nullptr };
};

} // namespace Orrin

using Orrin::FixedVector;
