#pragma once

#include "orrin/Assertions.h"
#include "orrin/FastMalloc.h"
#include "orrin/Vector.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

namespace Orrin {

template<typename> struct DequeInspector;

// A double-ended queue in a ring whose capacity is a power of two (16 or more once it has storage). One slot
// always stays free, so start == end means empty and (end + 1) & mask == start means full.
template<typename T, size_t inlineCapacity = 0>
class Deque {
    static_assert(!inlineCapacity || (inlineCapacity >= 16 && !(inlineCapacity & (inlineCapacity - 1))),
        "the inline ring must be a power of two of at least 16");

public:
    using ValueType = T;

    template<typename Value>
    class IteratorBase {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = Value*;
        using reference = Value&;

        IteratorBase() = default;
        Value& operator*() const { return m_deque->m_buffer[m_index]; }
        Value* operator->() const { return &**this; }
        IteratorBase& operator++()
        {
            m_index = (m_index + 1) & m_deque->m_mask;
            return *this;
        }
        IteratorBase operator++(int)
        {
            IteratorBase old = *this;
            ++*this;
            return old;
        }
        bool operator==(const IteratorBase& other) const { return m_index == other.m_index; }

    private:
        friend class Deque;
        IteratorBase(const Deque* deque, uint64_t index)
            : m_deque(deque)
            , m_index(index)
        {
        }
        const Deque* m_deque { nullptr };
        uint64_t m_index { 0 };
    };
    using iterator = IteratorBase<T>;
    using const_iterator = IteratorBase<const T>;

    Deque() { resetToInitialStorage(); }

    Deque(Deque&& other)
        : Deque()
    {
        swap(other);
    }
    // Moving exchanges the two deques: the source is left holding what the target held.
    Deque& operator=(Deque&& other)
    {
        if (this != &other)
            swap(other);
        return *this;
    }

    Deque(const Deque&) = delete;
    Deque& operator=(const Deque&) = delete;

    ~Deque()
    {
        destroyAll();
        releaseStorage();
    }

    bool isEmpty() const { return m_start == m_end; }
    size_t size() const { return (m_end - m_start) & m_mask; }
    size_t capacity() const { return m_capacityWord & capacityMask; }

    iterator begin() { return iterator(this, m_start); }
    iterator end() { return iterator(this, m_end); }
    const_iterator begin() const { return const_iterator(this, m_start); }
    const_iterator end() const { return const_iterator(this, m_end); }

    // The default lets a braced list build the element: append({ a, b }).
    template<typename U = T>
    void append(U&& value)
    {
        if (((m_end + 1) & m_mask) == m_start) {
            // Checked here, before a frame holds the value taken on the stack: an element too large for
            // the ring would otherwise overflow the stack before the growth reached its own check.
            checkGrowthLimit();
            appendGrowing(std::forward<U>(value));
        } else {
            ORRIN_RELEASE_ASSERT(m_end < capacity());
            new (&m_buffer[m_end]) T(std::forward<U>(value));
        }
        m_end = (m_end + 1) & m_mask;
    }

    T& first()
    {
        ORRIN_RELEASE_ASSERT(!isEmpty());
        return m_buffer[m_start];
    }
    const T& first() const
    {
        ORRIN_RELEASE_ASSERT(!isEmpty());
        return m_buffer[m_start];
    }
    T& last()
    {
        ORRIN_RELEASE_ASSERT(!isEmpty());
        return m_buffer[(m_end - 1) & m_mask];
    }
    const T& last() const
    {
        ORRIN_RELEASE_ASSERT(!isEmpty());
        return m_buffer[(m_end - 1) & m_mask];
    }

    // Taking or removing from an empty deque would hand out a slot that holds no element: stop instead.
    T takeFirst()
    {
        ORRIN_RELEASE_ASSERT(!isEmpty());
        ORRIN_RELEASE_ASSERT(m_start < capacity());
        T result = std::move(m_buffer[m_start]);
        m_buffer[m_start].~T();
        m_start = (m_start + 1) & m_mask;
        return result;
    }
    T takeLast()
    {
        ORRIN_RELEASE_ASSERT(!isEmpty());
        uint64_t index = (m_end - 1) & m_mask;
        T result = std::move(m_buffer[index]);
        m_buffer[index].~T();
        m_end = index;
        return result;
    }
    void removeFirst()
    {
        ORRIN_RELEASE_ASSERT(!isEmpty());
        m_buffer[m_start].~T();
        m_start = (m_start + 1) & m_mask;
    }
    void removeLast()
    {
        ORRIN_RELEASE_ASSERT(!isEmpty());
        uint64_t index = (m_end - 1) & m_mask;
        m_buffer[index].~T();
        m_end = index;
    }

    void clear()
    {
        destroyAll();
        m_start = 0;
        m_end = 0;
        releaseStorage();
        resetToInitialStorage();
    }

    void swap(Deque& other)
    {
        std::swap(m_start, other.m_start);
        std::swap(m_end, other.m_end);
        std::swap(m_mask, other.m_mask);
        crashIfBorrowed();
        other.crashIfBorrowed();
        if constexpr (!inlineCapacity) {
            std::swap(m_buffer, other.m_buffer);
            std::swap(m_capacityWord, other.m_capacityWord);
        } else
            swapWithInlineStorage(other);
    }

    // Doubles the ring (to at least 16). A wrapped ring stays wrapped: its front part moves to the end of the
    // new ring rather than being rotated into place.
    void expandCapacity()
    {
        size_t oldCapacity = capacity();
        size_t newCapacity = grownCapacity();
        crashIfBorrowed();
        checkGrowthLimit();

        T* oldBuffer = m_buffer;
        T* newBuffer = static_cast<T*>(fastMalloc(newCapacity * sizeof(T)));
        m_buffer = newBuffer;
        m_capacityWord = (m_capacityWord & borrowedBit) | static_cast<uint32_t>(newCapacity);

        if (m_start <= m_end)
            relocate(oldBuffer + m_start, oldBuffer + m_end, newBuffer + m_start);
        else {
            relocate(oldBuffer, oldBuffer + m_end, newBuffer);
            uint64_t newStart = m_start + newCapacity - oldCapacity;
            relocate(oldBuffer + m_start, oldBuffer + oldCapacity, newBuffer + newStart);
            m_start = newStart;
        }

        crashIfBorrowed();
        if (oldBuffer && oldBuffer != inlineBuffer())
            fastFree(oldBuffer);
        m_mask = newCapacity - 1;
    }

private:
    template<typename> friend struct DequeInspector;

    static constexpr uint32_t borrowedBit = 0x80000000u;
    static constexpr uint32_t capacityMask = 0x7fffffffu;
    static constexpr size_t maximumBlockSize = 0x7fffffff;

    T* inlineBuffer()
    {
        if constexpr (inlineCapacity)
            return reinterpret_cast<T*>(m_inlineStorage);
        else
            return nullptr;
    }

    void crashIfBorrowed() const { ORRIN_RELEASE_ASSERT(!(m_capacityWord & borrowedBit)); }

    // The capacity the next growth gives the ring: twice the current one, at least 16.
    size_t grownCapacity() const
    {
        size_t oldCapacity = capacity();
        size_t newCapacity = oldCapacity ? 2 * oldCapacity : 16;
        return newCapacity < 16 ? 16 : newCapacity;
    }

    void checkGrowthLimit() const { ORRIN_RELEASE_ASSERT(grownCapacity() <= maximumBlockSize / sizeof(T)); }

    // Grows the full ring and builds the value at the end slot; append moves the end.
    template<typename U>
    void appendGrowing(U&& value)
    {
        // The value may be one of this deque's elements: take it before the ring moves.
        T taken(std::forward<U>(value));
        expandCapacity();
        ORRIN_RELEASE_ASSERT(m_end < capacity());
        new (&m_buffer[m_end]) T(std::move(taken));
    }

    void resetToInitialStorage()
    {
        if constexpr (inlineCapacity) {
            m_mask = inlineCapacity - 1;
            if (!m_buffer) {
                m_buffer = inlineBuffer();
                m_capacityWord = (m_capacityWord & borrowedBit) | static_cast<uint32_t>(inlineCapacity);
            }
        } else
            m_mask = 0;
    }

    // Byte copy for handles and plain records, move then destroy for the rest: the same rule as vectors.
    static void relocate(T* begin, T* end, T* destination) { VectorTypeOperations<T>::move(begin, end, destination); }

    // Destroys the elements in position order: [0, end) before [start, capacity) when the ring wraps.
    void destroyAll()
    {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            if (m_start <= m_end) {
                for (uint64_t i = m_start; i < m_end; ++i)
                    m_buffer[i].~T();
            } else {
                for (uint64_t i = 0; i < m_end; ++i)
                    m_buffer[i].~T();
                for (uint64_t i = m_start; i < capacity(); ++i)
                    m_buffer[i].~T();
            }
        }
    }

    void releaseStorage()
    {
        crashIfBorrowed();
        if (m_buffer && m_buffer != inlineBuffer()) {
            T* block = m_buffer;
            m_buffer = nullptr;
            m_capacityWord &= borrowedBit;
            fastFree(block);
        }
    }

    void swapWithInlineStorage(Deque& other)
    {
        // Heap rings trade places; an inline ring's elements move into the other deque's own inline slots.
        bool thisInline = m_buffer == inlineBuffer();
        bool otherInline = other.m_buffer == other.inlineBuffer();
        if (!thisInline && !otherInline) {
            std::swap(m_buffer, other.m_buffer);
            std::swap(m_capacityWord, other.m_capacityWord);
            return;
        }
        alignas(T) unsigned char scratch[sizeof(T) * inlineCapacity];
        T* scratchBuffer = reinterpret_cast<T*>(scratch);
        // The positions were already exchanged; move the slot contents accordingly.
        auto moveRing = [](T* from, T* to, uint64_t start, uint64_t end, size_t ringCapacity) {
            if (start <= end)
                relocate(from + start, from + end, to + start);
            else {
                relocate(from, from + end, to);
                relocate(from + start, from + ringCapacity, to + start);
            }
        };
        if (thisInline && otherInline) {
            moveRing(inlineBuffer(), scratchBuffer, other.m_start, other.m_end, inlineCapacity);
            moveRing(other.inlineBuffer(), inlineBuffer(), m_start, m_end, inlineCapacity);
            moveRing(scratchBuffer, other.inlineBuffer(), other.m_start, other.m_end, inlineCapacity);
            return;
        }
        if (thisInline) {
            // This held the inline ring (now described by other's positions) and other a heap ring.
            moveRing(inlineBuffer(), other.inlineBuffer(), other.m_start, other.m_end, inlineCapacity);
            m_buffer = other.m_buffer;
            m_capacityWord = other.m_capacityWord;
            other.m_buffer = other.inlineBuffer();
            other.m_capacityWord = static_cast<uint32_t>(inlineCapacity);
            return;
        }
        moveRing(other.inlineBuffer(), inlineBuffer(), m_start, m_end, inlineCapacity);
        other.m_buffer = m_buffer;
        other.m_capacityWord = m_capacityWord;
        m_buffer = inlineBuffer();
        m_capacityWord = static_cast<uint32_t>(inlineCapacity);
    }

    uint64_t m_start { 0 };
    uint64_t m_end { 0 };
    uint64_t m_mask { 0 };
    T* m_buffer { nullptr };
    uint32_t m_capacityWord { 0 };
    struct Empty { };
    [[no_unique_address]] alignas(T) std::conditional_t<inlineCapacity != 0, unsigned char[sizeof(T) * (inlineCapacity ? inlineCapacity : 1)], Empty> m_inlineStorage;
};

} // namespace Orrin

using Orrin::Deque;
