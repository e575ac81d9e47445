/*
 * Provides a growable array whose elements lie in one block, starting in inline slots when the
 * type has them and moving to an allocator's block when they run out. VectorTypeOperations builds,
 * relocates and destroys elements in raw slots, VectorBuffer owns the storage, and Vector tracks
 * the size and decides when to grow. Slots below m_size hold live objects and the rest are raw
 * memory, a rule the mutating methods must restore before they return. Bit 31 of the capacity word
 * marks a borrow: iterators and VectorBorrowScope set it, and the paths that replace or free the
 * storage test it.
 */
#pragma once

#include "orrin/Assertions.h"
#include "orrin/CheckedArithmetic.h"
#include "orrin/MallocPolicy.h"
#include "orrin/VectorTraits.h"
#include "orrin/text/Latin1Character.h"

#include <algorithm>
#include <compare>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

namespace Orrin {

// Reference wrappers and unique owners are one pointer whose bytes can move freely.
template<typename T>
struct VectorTraits<std::reference_wrapper<T>> : VectorTraitsMovableWithMemcpy { };
template<typename T, typename Deleter>
struct VectorTraits<std::unique_ptr<T, Deleter>> : VectorTraitsMovableWithMemcpy { };

// Shares a 32-bit word with the capacity, which takes the lower 31 bits: a borrowed vector of
// capacity 16 holds 0x80000010.
inline constexpr uint32_t vectorBorrowedFlag = 0x80000000u;
inline constexpr uint32_t vectorCapacityMask = 0x7fffffffu;
// No heap block may exceed this many bytes.
inline constexpr size_t vectorMaximumBlockBytes = 0x7fffffff;

template<typename T>
struct VectorTypeOperations {
    static void destruct(T* begin, T* end)
    {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            for (; begin != end; ++begin)
                begin->~T();
        }
    }

    // Relocates [begin, end) into uninitialised slots that do not overlap it; the source slots are dead afterwards.
    static void move(T* begin, T* end, T* destination)
    {
        if constexpr (canMoveWithMemcpy<T>) {
            // The emptiness test is needed because an empty vector can have a null buffer, and
            // memcpy must not be given null even for zero bytes.
            if (begin != end)
                std::memcpy(static_cast<void*>(destination), static_cast<const void*>(begin), (end - begin) * sizeof(T));
        } else {
            for (; begin != end; ++begin, ++destination) {
                // Each object is moved and its source destroyed at once, so the callers must not
                // destroy the old range again.
                new (destination) T(std::move(*begin));
                begin->~T();
            }
        }
    }

    // Relocates [begin, end) to a destination that may overlap it.
    static void moveOverlapping(T* begin, T* end, T* destination)
    {
        if constexpr (canMoveWithMemcpy<T>) {
            if (begin != end)
                std::memmove(static_cast<void*>(destination), static_cast<const void*>(begin), (end - begin) * sizeof(T));
        } else if (destination < begin) {
            // Moving down, front to back is right: each target slot lies below the next unread
            // element, so it is raw or has just been vacated.
            move(begin, end, destination);
        } else {
            // Moving up, the walk runs backwards so that no live element is overwritten. Shifting
            // slots 1 to 3 up by one builds slot 4 from 3, then 3 from 2, then 2 from 1, leaving
            // slot 1 raw.
            T* target = destination + (end - begin);
            while (end != begin) {
                --end;
                --target;
                new (target) T(std::move(*end));
                end->~T();
            }
        }
    }

    static void uninitializedCopy(const T* begin, const T* end, T* destination)
    {
        if constexpr (std::is_trivially_copyable_v<T>) {
            if (begin != end)
                std::memcpy(static_cast<void*>(destination), static_cast<const void*>(begin), (end - begin) * sizeof(T));
        } else {
            for (; begin != end; ++begin, ++destination)
                new (destination) T(*begin);
        }
    }

    static void uninitializedFill(T* begin, T* end, const T& value)
    {
        for (; begin != end; ++begin)
            new (begin) T(value);
    }

    static void initialize(T* begin, T* end)
    {
        // The empty parentheses value-initialise, so numbers and pointers start at zero: a vector
        // made with size 3 of int holds three zeros.
        for (; begin != end; ++begin)
            new (begin) T();
    }

};

template<typename T, bool isReverse>
class VectorIterator;

// Whether an iterator walks a vector's storage forwards, element after element.
template<typename Iterator>
struct IsVectorIterator : std::false_type { };
template<typename T>
struct IsVectorIterator<VectorIterator<T, false>> : std::true_type { };

// Random-access iterator over a vector's elements. The iterator that begin() of a mutable vector makes marks the
// vector borrowed until it is destroyed, so that a range-for loop cannot see the storage replaced under it; copies
// of it do not borrow, so the mark is restored exactly once, in the order borrows end.
template<typename T, bool isReverse>
class VectorIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using iterator_concept = std::random_access_iterator_tag;
    using value_type = std::remove_const_t<T>;
    using difference_type = ptrdiff_t;
    using pointer = T*;
    using reference = T&;

    VectorIterator() = default;
    explicit VectorIterator(T* position)
        : m_position(position)
    {
    }
    // Takes the borrow. The flag's earlier state is saved so that borrows can nest: an outer one
    // saves 0 and an inner one saves the set bit, so the inner's end leaves the vector marked and
    // the outer's end clears it. Nested borrows must therefore end innermost first.
    VectorIterator(T* position, uint32_t& capacityWord)
        : m_position(position)
        , m_borrowedWord(&capacityWord)
        , m_savedFlag(capacityWord & vectorBorrowedFlag)
    {
        capacityWord |= vectorBorrowedFlag;
    }
    // A copy takes only the position and leaves m_borrowedWord null. Declaring this also
    // suppresses the implicit move, so moving an iterator copies it and the original keeps the
    // borrow.
    VectorIterator(const VectorIterator& other)
        : m_position(other.m_position)
    {
    }
    VectorIterator& operator=(const VectorIterator& other)
    {
        m_position = other.m_position;
        return *this;
    }
    ~VectorIterator()
    {
        // Only bit 31 is put back; the capacity bits stay as they are now. The word lies inside
        // the vector, so a borrowing iterator must be gone before its vector is.
        if (m_borrowedWord)
            *m_borrowedWord = (*m_borrowedWord & ~vectorBorrowedFlag) | m_savedFlag;
    }

    operator VectorIterator<const T, isReverse>() const
        requires(!std::is_const_v<T>)
    {
        return VectorIterator<const T, isReverse>(m_position);
    }

    T* position() const { return m_position; }

    reference operator*() const
    {
        // A reverse iterator stores the position one past its element, so rbegin can hold the end
        // and rend the beginning without forming a pointer before the first slot.
        if constexpr (isReverse)
            return *(m_position - 1);
        else
            return *m_position;
    }
    pointer operator->() const { return &**this; }
    reference operator[](difference_type offset) const { return *(*this + offset); }

    VectorIterator& operator+=(difference_type offset)
    {
        if constexpr (isReverse)
            m_position -= offset;
        else
            m_position += offset;
        return *this;
    }
    VectorIterator& operator-=(difference_type offset) { return *this += -offset; }
    VectorIterator& operator++() { return *this += 1; }
    VectorIterator& operator--() { return *this -= 1; }
    VectorIterator operator++(int)
    {
        VectorIterator result(*this);
        ++*this;
        return result;
    }
    VectorIterator operator--(int)
    {
        VectorIterator result(*this);
        --*this;
        return result;
    }
    friend VectorIterator operator+(VectorIterator iterator, difference_type offset) { return VectorIterator(iterator) += offset; }
    friend VectorIterator operator+(difference_type offset, VectorIterator iterator) { return VectorIterator(iterator) += offset; }
    friend VectorIterator operator-(VectorIterator iterator, difference_type offset) { return VectorIterator(iterator) -= offset; }
    friend difference_type operator-(const VectorIterator& a, const VectorIterator& b)
    {
        // Reversed operands keep distances positive in walking order: over three elements, rend
        // minus rbegin is end minus begin, which is 3.
        if constexpr (isReverse)
            return b.m_position - a.m_position;
        else
            return a.m_position - b.m_position;
    }
    friend bool operator==(const VectorIterator& a, const VectorIterator& b) { return a.m_position == b.m_position; }
    friend auto operator<=>(const VectorIterator& a, const VectorIterator& b)
    {
        if constexpr (isReverse)
            return b.m_position <=> a.m_position;
        else
            return a.m_position <=> b.m_position;
    }

private:
    T* m_position { nullptr };
    uint32_t* m_borrowedWord { nullptr };
    uint32_t m_savedFlag { 0 };
};

// Buffer pointer, capacity word (bit 31: borrowed) and size: the part of the storage that every vector shares.
template<typename T, typename Malloc>
class VectorBufferBase {
public:
    VectorBufferBase(const VectorBufferBase&) = delete;
    VectorBufferBase& operator=(const VectorBufferBase&) = delete;

    T* buffer() { return m_buffer; }
    const T* buffer() const { return m_buffer; }
    size_t capacity() const { return m_capacityWord & vectorCapacityMask; }
    size_t size() const { return m_size; }
    bool isBorrowed() const { return m_capacityWord & vectorBorrowedFlag; }

    void crashIfBorrowed() const { ORRIN_RELEASE_ASSERT(!isBorrowed()); }

    // Stops the process when n elements of T would make a block larger than the largest allowed.
    static void checkCapacityLimit(size_t n) { ORRIN_RELEASE_ASSERT(n <= vectorMaximumBlockBytes / sizeof(T)); }

protected:
    VectorBufferBase() = default;

    // Keeps the borrow bit, so storage can be set up without ending a borrow. The cast loses
    // nothing, since heap capacities pass checkCapacityLimit and inline ones a static_assert, both
    // bounded by 31 bits.
    void setCapacity(size_t capacity) { m_capacityWord = (m_capacityWord & vectorBorrowedFlag) | static_cast<uint32_t>(capacity); }

    void allocateHeapBuffer(size_t n)
    {
        // The check comes before the multiplication, so n * sizeof(T) cannot overflow; for 8-byte
        // elements the most allowed is 268435455. The old m_buffer is overwritten without being
        // freed, so a caller that has one must keep it first.
        checkCapacityLimit(n);
        m_buffer = static_cast<T*>(Malloc::malloc(n * sizeof(T)));
        setCapacity(n);
    }

    T* m_buffer { nullptr };
    // Mutable so that borrow() can mark a const vector.
    mutable uint32_t m_capacityWord { 0 };
    uint32_t m_size { 0 };
};

template<typename T, size_t inlineCapacity, typename Malloc>
class VectorBuffer : public VectorBufferBase<T, Malloc> {
    static_assert(inlineCapacity <= vectorCapacityMask);

public:
    using Base = VectorBufferBase<T, Malloc>;

    VectorBuffer()
    {
        this->m_buffer = inlineBuffer();
        this->m_capacityWord = inlineCapacity;
    }

    T* inlineBuffer() { return std::launder(reinterpret_cast<T*>(m_inlineStorage)); }
    const T* inlineBuffer() const { return std::launder(reinterpret_cast<const T*>(m_inlineStorage)); }
    bool isHeapBuffer() const { return this->m_buffer && this->m_buffer != inlineBuffer(); }

    // Picks the storage for exactly n elements: the inline slots when they suffice, otherwise a heap block.
    void allocateBuffer(size_t n)
    {
        if (n <= inlineCapacity) {
            this->m_buffer = inlineBuffer();
            this->setCapacity(inlineCapacity);
            return;
        }
        this->allocateHeapBuffer(n);
    }

    // Frees a heap block (its elements must be gone) and returns to the inline slots.
    void releaseBuffer()
    {
        if (isHeapBuffer()) {
            // The fields are cleared before the block is freed, so the vector no longer points at
            // it when free runs; the borrow bit is left alone.
            T* block = this->m_buffer;
            this->m_buffer = nullptr;
            this->m_capacityWord &= vectorBorrowedFlag;
            Malloc::free(block);
        }
        this->m_buffer = inlineBuffer();
        this->setCapacity(inlineCapacity);
    }

    // Takes over other's contents. The caller must have destroyed this vector's elements already,
    // because releaseBuffer frees slots without running destructors. A heap block changes hands by
    // pointer, so its elements stay where they are; inline elements have to be relocated into this
    // vector's slots, so pointers to them go stale. other ends up empty on its inline slots.
    void adopt(VectorBuffer&& other)
    {
        this->crashIfBorrowed();
        other.crashIfBorrowed();
        releaseBuffer();
        if (other.isHeapBuffer()) {
            this->m_buffer = other.m_buffer;
            this->setCapacity(other.capacity());
            other.m_buffer = other.inlineBuffer();
            other.setCapacity(inlineCapacity);
        } else {
            ORRIN_RELEASE_ASSERT(other.m_size <= inlineCapacity);
            VectorTypeOperations<T>::move(other.m_buffer, other.m_buffer + other.m_size, inlineBuffer());
            this->setCapacity(inlineCapacity);
        }
        this->m_size = other.m_size;
        other.m_size = 0;
    }

private:
    alignas(T) unsigned char m_inlineStorage[sizeof(T) * inlineCapacity];
};

template<typename T, typename Malloc>
class VectorBuffer<T, 0, Malloc> : public VectorBufferBase<T, Malloc> {
public:
    using Base = VectorBufferBase<T, Malloc>;

    VectorBuffer() = default;

    T* inlineBuffer() { return nullptr; }
    const T* inlineBuffer() const { return nullptr; }
    bool isHeapBuffer() const { return this->m_buffer; }

    void allocateBuffer(size_t n) { this->allocateHeapBuffer(n); }

    void releaseBuffer()
    {
        if (T* block = this->m_buffer) {
            this->m_buffer = nullptr;
            this->m_capacityWord &= vectorBorrowedFlag;
            Malloc::free(block);
        }
    }

    void adopt(VectorBuffer&& other)
    {
        this->crashIfBorrowed();
        other.crashIfBorrowed();
        releaseBuffer();
        this->m_buffer = std::exchange(other.m_buffer, nullptr);
        this->setCapacity(other.capacity());
        other.m_capacityWord &= vectorBorrowedFlag;
        this->m_size = std::exchange(other.m_size, 0);
    }
};

// Keeps a vector marked borrowed for a scope: while it lives, replacing or freeing the storage stops the process.
class VectorBorrowScope {
public:
    // Works as the borrowing iterator does: the prior flag is kept and put back by the destructor,
    // so scopes must end in reverse order and before the vector itself.
    explicit VectorBorrowScope(uint32_t& capacityWord)
        : m_word(capacityWord)
        , m_savedFlag(capacityWord & vectorBorrowedFlag)
    {
        capacityWord |= vectorBorrowedFlag;
    }
    ~VectorBorrowScope() { m_word = (m_word & ~vectorBorrowedFlag) | m_savedFlag; }
    VectorBorrowScope(const VectorBorrowScope&) = delete;
    VectorBorrowScope& operator=(const VectorBorrowScope&) = delete;

private:
    uint32_t& m_word;
    uint32_t m_savedFlag;
};

// The borrow mark guards where the storage lies, not what is in it: appending within the capacity
// or removing elements goes through while borrowed, whereas growing or releasing a heap block
// stops the process. minCapacity is the smallest capacity that the growth rule gives;
// reserveCapacity and the constructors may give less.
template<typename T, size_t inlineCapacity = 0, typename OverflowHandler = CrashOnOverflow, size_t minCapacity = 16, typename Malloc = FastMalloc>
class Vector : private VectorBuffer<T, inlineCapacity, Malloc> {
    using Buffer = VectorBuffer<T, inlineCapacity, Malloc>;
    using Operations = VectorTypeOperations<T>;

    template<typename, size_t, typename, size_t, typename> friend class Vector;

public:
    using ValueType = T;
    using value_type = T;
    using iterator = VectorIterator<T, false>;
    using const_iterator = VectorIterator<const T, false>;
    using reverse_iterator = VectorIterator<T, true>;
    using const_reverse_iterator = VectorIterator<const T, true>;
    using size_type = size_t;

    Vector() = default;

    explicit Vector(size_t size)
    {
        reserveInitialCapacity(size);
        Operations::initialize(begin_(), begin_() + size);
        // Set last, after the elements exist, because the destructor destroys every slot below
        // m_size.
        this->m_size = size;
    }

    Vector(size_t size, const T& value)
    {
        reserveInitialCapacity(size);
        Operations::uninitializedFill(begin_(), begin_() + size, value);
        this->m_size = size;
    }

    Vector(std::initializer_list<T> values)
    {
        if (!values.size())
            return;
        reserveInitialCapacity(values.size());
        Operations::uninitializedCopy(values.begin(), values.end(), begin_());
        this->m_size = values.size();
    }

    template<typename U, size_t extent>
        requires std::is_constructible_v<T, const U&>
    explicit Vector(std::span<U, extent> values)
    {
        if (values.empty())
            return;
        reserveInitialCapacity(values.size());
        for (auto& value : values)
            new (end_()) T(value), ++this->m_size;
    }

    Vector(const Vector& other)
    {
        if (!other.m_size)
            return;
        // Reserves for the elements, not for other's spare room: copying 3 elements out of a
        // capacity of 16 gives a block for 3, or the inline slots if they hold 3.
        reserveInitialCapacity(other.m_size);
        Operations::uninitializedCopy(other.begin_(), other.end_(), begin_());
        this->m_size = other.m_size;
    }

    template<size_t otherCapacity, typename OtherOverflow, size_t otherMinCapacity, typename OtherMalloc>
    explicit Vector(const Vector<T, otherCapacity, OtherOverflow, otherMinCapacity, OtherMalloc>& other)
    {
        if (!other.m_size)
            return;
        reserveInitialCapacity(other.m_size);
        Operations::uninitializedCopy(other.begin_(), other.end_(), begin_());
        this->m_size = other.m_size;
    }

    Vector(Vector&& other) { this->adopt(std::move(other)); }

    ~Vector()
    {
        // The elements go first, since releaseBuffer does not destroy them; a vector still
        // borrowed after that stops the process.
        Operations::destruct(begin_(), end_());
        this->crashIfBorrowed();
        this->releaseBuffer();
    }

    Vector& operator=(const Vector& other)
    {
        if (&other == this)
            return *this;
        // Brings size() down to at most other.size() and the capacity up to at least that, so the
        // steps below can split the work in two. When the block is too small, the old elements are
        // destroyed first rather than relocated only to be overwritten.
        if (size() > other.size())
            shrink(other.size());
        else if (other.size() > capacity()) {
            if (capacity()) {
                clearElements();
                this->crashIfBorrowed();
                this->releaseBuffer();
            }
            reserveCapacity(other.size());
        }
        // Live elements are assigned to and raw slots constructed. With room for 6, 2 elements
        // here and 6 in other, 2 are assigned and 4 built; with 5 here and 3 in other, the shrink
        // above leaves 3 to assign and none to build.
        std::copy(other.begin_(), other.begin_() + size(), begin_());
        Operations::uninitializedCopy(other.begin_() + size(), other.end_(), end_());
        this->m_size = other.m_size;
        return *this;
    }

    Vector& operator=(Vector&& other)
    {
        if (&other == this)
            return *this;
        clearElements();
        this->adopt(std::move(other));
        return *this;
    }

    // Builds a vector of exactly the given values, each moved in: one allocation, no per-element checks.
    template<typename... Values>
    static Vector from(Values&&... values)
    {
        static_assert(sizeof...(Values) >= 1);
        Vector result;
        // The new vector has no elements to relocate, so the storage is chosen directly, inline
        // slots included. At least one value is required, and uncheckedInitialize builds exactly
        // as many as are counted here.
        result.allocateBuffer(sizeof...(Values));
        result.m_size = sizeof...(Values);
        result.uncheckedInitialize(0, std::forward<Values>(values)...);
        return result;
    }

    // An empty vector on storage for exactly `capacity` elements that an arena lent through the allocator
    // policy (see LendingMalloc::lend): it is used as a heap block is, and growing past it moves to the heap.
    static Vector onLentStorage(T* storage, size_t capacity)
        requires(!inlineCapacity && std::is_same_v<Malloc, LendingMalloc>)
    {
        static_assert(alignof(T) <= LendingMalloc::maximumAlignment);
        Vector result;
        // Zero capacity keeps the null buffer and storage is ignored. Otherwise the lent block
        // takes the place of a heap block and is later passed to LendingMalloc::free like one.
        if (capacity) {
            Buffer::checkCapacityLimit(capacity);
            result.m_buffer = storage;
            result.setCapacity(capacity);
        }
        return result;
    }

    size_t size() const { return this->m_size; }
    size_t sizeInBytes() const { return this->m_size * sizeof(T); }
    size_t capacity() const { return Buffer::capacity(); }
    bool isEmpty() const { return !this->m_size; }
    bool isBorrowed() const { return Buffer::isBorrowed(); }
    void crashIfBorrowed() const { Buffer::crashIfBorrowed(); }

    // Marks the vector borrowed until the returned scope ends; borrows nest.
    [[nodiscard]] VectorBorrowScope borrow() const { return VectorBorrowScope(this->m_capacityWord); }

    T* data() { return this->m_buffer; }
    const T* data() const { return this->m_buffer; }
    std::span<T> mutableSpan() { return { data(), size() }; }
    std::span<const T> span() const { return { data(), size() }; }
    operator std::span<const T>() const { return span(); }

    T& at(size_t i)
    {
        ORRIN_RELEASE_ASSERT(i < size());
        return this->m_buffer[i];
    }
    const T& at(size_t i) const
    {
        ORRIN_RELEASE_ASSERT(i < size());
        return this->m_buffer[i];
    }
    T& operator[](size_t i) { return at(i); }
    const T& operator[](size_t i) const { return at(i); }
    T& first() { return at(0); }
    const T& first() const { return at(0); }
    // On an empty vector size() - 1 wraps to the largest size_t, which fails the range check in
    // at().
    T& last() { return at(size() - 1); }
    const T& last() const { return at(size() - 1); }

    // Iterating a mutable vector borrows it; see VectorIterator. Const iteration never writes, so that a table
    // shared read-only between threads may be walked by all of them.
    iterator begin() { return iterator(begin_(), this->m_capacityWord); }
    iterator end() { return iterator(end_()); }
    const_iterator begin() const { return const_iterator(begin_()); }
    const_iterator end() const { return const_iterator(end_()); }
    reverse_iterator rbegin() { return reverse_iterator(end_(), this->m_capacityWord); }
    reverse_iterator rend() { return reverse_iterator(begin_()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end_()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin_()); }

    template<typename U>
    size_t find(const U& value) const
    {
        return findIf([&](const T& element) { return element == value; });
    }
    template<typename Matches>
    size_t findIf(const Matches& matches) const
    {
        for (size_t i = 0; i < size(); ++i) {
            if (matches(this->m_buffer[i]))
                return i;
        }
        return notFound;
    }
    template<typename U>
    size_t reverseFind(const U& value) const
    {
        return reverseFindIf([&](const T& element) { return element == value; });
    }
    template<typename Matches>
    size_t reverseFindIf(const Matches& matches) const
    {
        // The test reads i before lowering it: for size 3 the body sees 2, 1 and 0, and for an
        // empty vector it does not run at all.
        for (size_t i = size(); i--;) {
            if (matches(this->m_buffer[i]))
                return i;
        }
        return notFound;
    }
    template<typename U>
    bool contains(const U& value) const { return find(value) != notFound; }
    template<typename Matches>
    bool containsIf(const Matches& matches) const { return findIf(matches) != notFound; }

    // Never shrinks, and grows to exactly newCapacity; the rounding up is done by expandCapacity.
    // Growth invalidates pointers and references to the elements. The result is true on each path.
    bool reserveCapacity(size_t newCapacity)
    {
        if (newCapacity <= capacity())
            return true;
        this->crashIfBorrowed();
        T* oldBuffer = this->m_buffer;
        T* oldEnd = end_();
        allocateBuffer(newCapacity);
        Operations::move(oldBuffer, oldEnd, this->m_buffer);
        // Moving elements can run constructors and destructors of T, so the mark is tested again
        // just before the old block is freed. Inline slots are part of the vector and a first
        // allocation has a null old buffer, so neither is freed.
        this->crashIfBorrowed();
        if (oldBuffer && oldBuffer != this->inlineBuffer())
            Malloc::free(oldBuffer);
        return true;
    }
    void reserveInitialCapacity(size_t newCapacity)
    {
        ORRIN_ASSERT(isEmpty());
        reserveCapacity(newCapacity);
    }

    bool expandCapacity(size_t newMinimumCapacity)
    {
        size_t oldCapacity = capacity();
        // Grows by half, at least by one slot, and never to less than minCapacity or the need.
        // With a minimum of 16, asking for one more slot each time takes the capacity from 0 to
        // 16, 24 and 36; asking for 100 from 24 gives 100.
        size_t grown = oldCapacity + std::max<size_t>(oldCapacity / 2, 1);
        return reserveCapacity(std::max({ static_cast<size_t>(minCapacity), newMinimumCapacity, grown }));
    }

    // Grows as above and returns pointer re-based into the new storage when it pointed at a live element.
    template<typename U>
    U* expandCapacity(size_t newMinimumCapacity, U* pointer)
    {
        const void* raw = pointer;
        // A pointer into the live elements is remembered as an index, since its address dies with
        // the old block; a pointer to slot 2 comes back as slot 2 of the new one. A pointer from
        // elsewhere is returned unchanged.
        if (raw >= static_cast<const void*>(begin_()) && raw < static_cast<const void*>(end_())) {
            size_t index = static_cast<const T*>(raw) - begin_();
            expandCapacity(newMinimumCapacity);
            return begin_() + index;
        }
        expandCapacity(newMinimumCapacity);
        return pointer;
    }

    template<typename U = T>
        requires std::is_constructible_v<T, U&&>
    void append(U&& value)
    {
        if (size() != capacity()) [[likely]] {
            new (end_()) T(std::forward<U>(value));
            ++this->m_size;
            return;
        }
        // When full, value may lie in the storage about to be freed. Small trivially copyable
        // values are passed on as a copy made before the growth; others of type T go by reference
        // and are re-based in appendSlowCase.
        if constexpr (std::is_same_v<std::remove_cvref_t<U>, T> && std::is_trivially_copyable_v<T> && sizeof(T) <= 16)
            appendSlowCaseByValue(value);
        else
            appendSlowCase(std::forward<U>(value));
    }

    template<typename... Arguments>
    T& constructAndAppend(Arguments&&... arguments)
    {
        if (size() == capacity()) {
            // The arguments may refer to this vector's elements: build the element before the storage moves.
            T value(std::forward<Arguments>(arguments)...);
            expandCapacity(size() + 1);
            new (end_()) T(std::move(value));
        } else
            new (end_()) T(std::forward<Arguments>(arguments)...);
        ++this->m_size;
        return last();
    }

    template<typename U = T>
    void uncheckedAppend(U&& value)
    {
        ORRIN_ASSERT(size() < capacity());
        new (end_()) T(std::forward<U>(value));
        ++this->m_size;
    }

    template<typename U, size_t extent>
    void append(std::span<U, extent> values)
        requires(!std::is_constructible_v<T, std::span<U, extent>>)
    {
        size_t count = values.size();
        size_t newSize = size() + count;
        // newSize >= size() catches a sum that wrapped round; the other bound keeps it within the
        // 31 bits of the capacity field.
        ORRIN_RELEASE_ASSERT(newSize >= size() && newSize <= vectorCapacityMask);
        U* source = values.data();
        if (newSize > capacity()) {
            // The values may be this vector's own elements: growing frees the storage they lie in.
            if constexpr (std::is_same_v<std::remove_cv_t<U>, T>)
                source = expandCapacity(newSize, source);
            else
                expandCapacity(newSize);
        }
        // source now points into the new storage if the values were this vector's own. They lie
        // below the old end and the copies go above it, so reading and writing do not meet.
        for (size_t i = 0; i < count; ++i)
            uncheckedAppend(source[i]);
    }

    template<typename Iterator>
    void appendRange(Iterator begin, Iterator end)
    {
        if constexpr (std::is_pointer_v<Iterator> || IsVectorIterator<Iterator>::value) {
            // The range may be this vector's own elements, which growing frees: the span form keeps them.
            if (begin != end)
                append(std::span(std::addressof(*begin), static_cast<size_t>(end - begin)));
        } else {
            for (; begin != end; ++begin)
                append(*begin);
        }
    }

    template<typename OtherVector>
    void appendVector(const OtherVector& other)
    {
        // Counted once: other may be this vector, whose size grows with every append below.
        size_t count = other.size();
        // By the growth rule, not to the exact size: appending many short vectors must not reallocate each time.
        if (size() + count > capacity())
            expandCapacity(size() + count);
        // Each element is looked up through other again, so when other is this vector the read
        // finds the element in the new storage.
        for (size_t i = 0; i < count; ++i)
            uncheckedAppend(other[i]);
    }
    template<typename U, size_t otherCapacity, typename OtherOverflow, size_t otherMinCapacity, typename OtherMalloc>
    void appendVector(Vector<U, otherCapacity, OtherOverflow, otherMinCapacity, OtherMalloc>&& other)
    {
        if (size() + other.size() > capacity())
            expandCapacity(size() + other.size());
        // other must be a separate vector, since its size is read on each round. The moved-from
        // elements are destroyed, and a heap block freed, by the clear() that follows.
        for (size_t i = 0; i < other.size(); ++i)
            uncheckedAppend(std::move(other[i]));
        other.clear();
    }

    void insertSpan(size_t position, std::span<const T> values)
    {
        // The values may be this vector's own elements, which growing frees and the shift below moves: such
        // values are copied out first.
        std::less<const T*> before;
        // The ranges overlap when each begins before the other ends; std::less orders pointers
        // into unrelated blocks, which the built-in operator need not do. The copy lies in its own
        // block, so the inner call skips this branch and the recursion stops after one level.
        if (!values.empty() && before(values.data(), end_()) && before(begin_(), values.data() + values.size())) {
            Vector<T> copy;
            copy.append(values);
            insertSpan(position, copy.span());
            return;
        }
        size_t count = values.size();
        size_t newSize = size() + count;
        ORRIN_RELEASE_ASSERT(newSize >= size() && newSize <= vectorCapacityMask);
        ORRIN_RELEASE_ASSERT(position <= size());
        if (newSize > capacity())
            expandCapacity(newSize);
        // Computed after any growth, since that moves the buffer. Inserting two values at position
        // 1 of a, b, c, d moves b, c, d to slots 3 to 5 and leaves slots 1 and 2 raw for the
        // copies.
        T* spot = begin_() + position;
        Operations::moveOverlapping(spot, end_(), spot + count);
        Operations::uninitializedCopy(values.data(), values.data() + count, spot);
        this->m_size = newSize;
    }

    template<typename U>
    void insert(size_t position, U&& value)
    {
        ORRIN_RELEASE_ASSERT(position <= size());
        // The value may be one of this vector's elements: take it before anything moves.
        T taken(std::forward<U>(value));
        if (size() == capacity())
            expandCapacity(size() + 1);
        T* spot = begin_() + position;
        Operations::moveOverlapping(spot, end_(), spot + 1);
        new (spot) T(std::move(taken));
        ++this->m_size;
    }

    template<typename OtherVector>
    void insertVector(size_t position, const OtherVector& other)
    {
        insertSpan(position, std::span<const T>(other.data(), other.size()));
    }

    void remove(size_t position) { remove(position, 1); }
    void remove(size_t position, size_t count)
    {
        // Written as a subtraction because position + count could wrap; the first test keeps
        // size() - position from going below zero.
        ORRIN_RELEASE_ASSERT(position <= size() && count <= size() - position);
        T* spot = begin_() + position;
        // The removed elements are destroyed, then the tail is relocated over the raw gap.
        // Removing 2 at position 1 from a, b, c, d, e destroys b and c and moves d and e to slots
        // 1 and 2. The capacity stays.
        Operations::destruct(spot, spot + count);
        Operations::moveOverlapping(spot + count, end_(), spot);
        this->m_size -= count;
    }
    void removeLast()
    {
        ORRIN_RELEASE_ASSERT(!isEmpty());
        shrink(size() - 1);
    }
    T takeLast()
    {
        T result = std::move(last());
        removeLast();
        return result;
    }
    T takeFirst()
    {
        T result = std::move(first());
        remove(0);
        return result;
    }
    template<typename U>
    bool removeFirst(const U& value)
    {
        return removeFirstMatching([&](const T& element) { return element == value; });
    }
    template<typename Matches>
    bool removeFirstMatching(const Matches& matches)
    {
        size_t index = findIf(matches);
        if (index == notFound)
            return false;
        remove(index);
        return true;
    }
    template<typename U>
    unsigned removeAll(const U& value)
    {
        return removeAllMatching([&](const T& element) { return element == value; });
    }
    template<typename Matches>
    unsigned removeAllMatching(const Matches& matches)
    {
        // Kept elements slide down to write and dropped ones are destroyed in place. Removing the
        // even numbers from 1, 2, 3, 4 keeps 1, destroys 2, moves 3 to slot 1 and destroys 4, so
        // removed is 4 - 2 = 2. m_size is stale until the end, so matches must not use this
        // vector.
        T* write = begin_();
        T* read = begin_();
        T* stop = end_();
        for (; read != stop; ++read) {
            if (matches(*read)) {
                read->~T();
                continue;
            }
            // While nothing has been dropped both cursors are on the same slot; move() there would
            // copy the element onto itself and destroy it.
            if (read != write)
                Operations::move(read, read + 1, write);
            ++write;
        }
        unsigned removed = stop - write;
        this->m_size -= removed;
        return removed;
    }

    // Destroys the elements from slot newSize on.
    void shrink(size_t newSize)
    {
        ORRIN_RELEASE_ASSERT(newSize <= size());
        Operations::destruct(begin_() + newSize, end_());
        this->m_size = newSize;
    }
    // Default-constructs elements up to newSize, growing by the growth rule.
    void grow(size_t newSize)
    {
        ORRIN_RELEASE_ASSERT(newSize >= size());
        if (newSize > capacity())
            expandCapacity(newSize);
        Operations::initialize(end_(), begin_() + newSize);
        this->m_size = newSize;
    }
    void resize(size_t newSize)
    {
        if (newSize <= size())
            shrink(newSize);
        else
            grow(newSize);
    }
    void resizeToFit(size_t newSize)
    {
        // Reserving first leaves grow() nothing to allocate, so the growth rule is bypassed: on a
        // fresh vector with no inline slots resizeToFit(5) gives capacity 5, where resize(5) gives
        // 16 by default.
        reserveCapacity(newSize);
        resize(newSize);
    }

    // Destroys every element and releases a heap block.
    void clear()
    {
        clearElements();
        if (this->isHeapBuffer()) {
            this->crashIfBorrowed();
            this->releaseBuffer();
        }
    }

    // Makes the storage exactly fit the elements (or the inline slots). Only an explicit call shrinks a vector.
    void shrinkToFit()
    {
        if (capacity() == size() || !this->isHeapBuffer())
            return;
        this->crashIfBorrowed();
        T* oldBuffer = this->m_buffer;
        T* oldEnd = end_();
        if (size() <= inlineCapacity) {
            this->m_buffer = this->inlineBuffer();
            this->setCapacity(inlineCapacity);
        } else if (!size()) {
            this->m_buffer = nullptr;
            this->setCapacity(0);
        } else
            this->allocateHeapBuffer(size());
        Operations::move(oldBuffer, oldEnd, this->m_buffer);
        this->crashIfBorrowed();
        Malloc::free(oldBuffer);
    }

    void fill(const T& value, size_t newSize)
    {
        // value may be an element of this vector, which the shrink or clear below would destroy.
        T taken(value);
        if (newSize < size())
            shrink(newSize);
        else if (newSize > capacity()) {
            clearElements();
            if (capacity()) {
                this->crashIfBorrowed();
                this->releaseBuffer();
            }
            reserveCapacity(newSize);
        }
        std::fill(begin_(), end_(), taken);
        Operations::uninitializedFill(end_(), begin_() + newSize, taken);
        this->m_size = newSize;
    }
    void fill(const T& value) { fill(value, size()); }

    // Exchanges three fields in constant time and leaves the elements in place, so pointers to
    // them stay valid but belong to the other vector. Inline elements could not change owner that
    // way, hence the constraint.
    void swap(Vector& other)
        requires(!inlineCapacity)
    {
        // A borrow refers to one vector's capacity word, and exchanging the words would carry its
        // mark to the wrong vector.
        this->crashIfBorrowed();
        other.crashIfBorrowed();
        std::swap(this->m_buffer, other.m_buffer);
        std::swap(this->m_capacityWord, other.m_capacityWord);
        std::swap(this->m_size, other.m_size);
    }

    void reverse() { std::reverse(begin_(), end_()); }

    template<size_t otherCapacity, typename OtherOverflow, size_t otherMinCapacity, typename OtherMalloc>
    bool operator==(const Vector<T, otherCapacity, OtherOverflow, otherMinCapacity, OtherMalloc>& other) const
    {
        return size() == other.size() && std::equal(begin_(), end_(), other.begin_());
    }

    // Builds slots position onwards from the values; the capacity was made ready by from().
    template<typename Value, typename... Rest>
    void uncheckedInitialize(size_t position, Value&& value, Rest&&... rest)
    {
        new (begin_() + position) T(std::forward<Value>(value));
        if constexpr (sizeof...(Rest) > 0)
            uncheckedInitialize(position + 1, std::forward<Rest>(rest)...);
    }

private:
    // Plain pointers take no borrow, so the methods here can walk the elements and still grow the
    // storage, which begin() would forbid.
    T* begin_() { return this->m_buffer; }
    T* end_() { return this->m_buffer + this->m_size; }
    const T* begin_() const { return this->m_buffer; }
    const T* end_() const { return this->m_buffer + this->m_size; }

    using Buffer::allocateBuffer;

    void clearElements()
    {
        Operations::destruct(begin_(), end_());
        this->m_size = 0;
    }

    template<typename U>
    [[gnu::noinline]] bool appendSlowCase(U&& value)
    {
        if constexpr (std::is_same_v<std::remove_cvref_t<U>, T>) {
            // value may be an element here, so its address is carried through the growth; the cast
            // keeps the caller's choice between copying and moving.
            auto* pointer = expandCapacity(size() + 1, std::addressof(value));
            new (end_()) T(static_cast<U&&>(*pointer));
        } else {
            expandCapacity(size() + 1);
            new (end_()) T(std::forward<U>(value));
        }
        ++this->m_size;
        return true;
    }

    [[gnu::noinline]] bool appendSlowCaseByValue(T value)
    {
        expandCapacity(size() + 1);
        new (end_()) T(std::move(value));
        ++this->m_size;
        return true;
    }
};

// A vector of non-owning references: destroying it, moving it or growing it never touches what it refers to.
// Its storage may be lent by an arena (the syntax tree's lists live beside their nodes).
template<typename T>
using ReferenceWrapperVector = Vector<std::reference_wrapper<T>, 0, CrashOnOverflow, 16, LendingMalloc>;

// Builds a vector of exactly the container's size from the results of mapping each element.
template<typename Container, typename Mapper>
auto map(Container&& container, Mapper&& mapper)
{
    using Result = std::remove_cvref_t<decltype(mapper(*std::begin(container)))>;
    Vector<Result> result;
    // Room for each result is reserved first, which uncheckedAppend relies on: the container must
    // not yield more elements than its size says.
    result.reserveInitialCapacity(std::size(container));
    for (auto&& element : container)
        result.uncheckedAppend(mapper(element));
    return result;
}

// Copies any iterable container's elements, in its iteration order, into a vector; one allocation when the
// container knows its size.
template<typename Container>
auto copyToVector(const Container& container)
{
    Vector<std::remove_cvref_t<decltype(*std::begin(container))>> result;
    if constexpr (requires { container.size(); })
        result.reserveInitialCapacity(container.size());
    for (auto& element : container)
        result.append(element);
    return result;
}

} // namespace Orrin

using Orrin::Vector;
