#pragma once

#include "orrin/Assertions.h"
#include "orrin/FastMalloc.h"
#include "orrin/Lock.h"
#include "orrin/RefPtr.h"
#include "orrin/ThreadSafeRefCounted.h"
#include "orrin/WordLock.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>

namespace Orrin {

template<typename, DestructionThread> class ThreadSafeRefCountedAndCanMakeThreadSafeWeakPtr;
template<typename> class ThreadSafeWeakPtr;

using ObjectOffset = int16_t;

// Holds an object's counts once the first weak pointer exists: the object's count word then points here.
// Lives while the object lives or any weak pointer refers to it.
class ThreadSafeWeakPtrControlBlock {
public:
    ORRIN_MAKE_FAST_ALLOCATED;

public:
    ThreadSafeWeakPtrControlBlock(uint32_t strongCount, const void* object)
        : m_strongReferenceCount(strongCount)
        , m_object(object)
    {
    }

    void strongRef() const
    {
        Locker locker { m_lock };
        ORRIN_ASSERT(m_object && m_strongReferenceCount);
        ++m_strongReferenceCount;
    }

    template<typename T>
    void strongDeref() const
    {
        const T* object = nullptr;
        {
            Locker locker { m_lock };
            ORRIN_ASSERT(m_strongReferenceCount);
            if (--m_strongReferenceCount)
                return;
            // While the object dies the block shows no object, one strong reference and one extra weak
            // reference, so neither a promotion nor the release of the last weak pointer frees it underneath us.
            object = static_cast<const T*>(std::exchange(m_object, nullptr));
            m_strongReferenceCount = 1;
            ++m_weakReferenceCount;
        }
        // The deleting destructor never runs under the block's lock: it may drop other references.
        if (object)
            delete object;

        bool shouldDeleteBlock;
        {
            Locker locker { m_lock };
            m_strongReferenceCount = 0;
            shouldDeleteBlock = !--m_weakReferenceCount;
        }
        if (shouldDeleteBlock)
            delete this;
    }

    void weakRef() const
    {
        Locker locker { m_lock };
        ++m_weakReferenceCount;
    }

    void weakDeref() const
    {
        bool shouldDeleteBlock = false;
        {
            Locker locker { m_lock };
            ORRIN_ASSERT(m_weakReferenceCount);
            if (!--m_weakReferenceCount)
                shouldDeleteBlock = !m_strongReferenceCount;
        }
        if (shouldDeleteBlock)
            delete this;
    }

    // A strong reference to the target, or null once the object's destruction has begun.
    template<typename U>
    U* makeStrongReferenceIfPossible(ObjectOffset offset) const
    {
        Locker locker { m_lock };
        if (!m_object)
            return nullptr;
        ++m_strongReferenceCount;
        return static_cast<U*>(const_cast<void*>(static_cast<const void*>(static_cast<const char*>(m_object) + offset)));
    }

    // The target's address minus the object's; must fit 16 signed bits. Called under the block's lock.
    ObjectOffset objectOffsetLocked(const void* target) const
    {
        if (!m_object)
            return 0;
        intptr_t offset = reinterpret_cast<intptr_t>(target) - reinterpret_cast<intptr_t>(m_object);
        ORRIN_RELEASE_ASSERT(offset >= std::numeric_limits<ObjectOffset>::min() && offset <= std::numeric_limits<ObjectOffset>::max());
        return static_cast<ObjectOffset>(offset);
    }

    template<typename U>
    ObjectOffset objectOffset(const U* target) const
    {
        Locker locker { m_lock };
        return objectOffsetLocked(static_cast<const void*>(target));
    }

    uint32_t strongReferenceCount() const
    {
        Locker locker { m_lock };
        return m_strongReferenceCount;
    }
    uint32_t weakReferenceCount() const
    {
        Locker locker { m_lock };
        return m_weakReferenceCount;
    }
    bool objectHasStartedDeletion() const
    {
        Locker locker { m_lock };
        return !m_object;
    }

private:
    template<typename, DestructionThread> friend class ThreadSafeRefCountedAndCanMakeThreadSafeWeakPtr;

    mutable WordLock m_lock;
    mutable uint32_t m_strongReferenceCount { 1 };
    mutable uint32_t m_weakReferenceCount { 0 };
    mutable const void* m_object { nullptr };
};

struct ControlBlockAndObjectOffset {
    ThreadSafeWeakPtrControlBlock* controlBlock { nullptr };
    ObjectOffset objectOffset { 0 };
};

// One 64-bit count word: odd 2c + 1 holds c strong references inline; even is the address of the control
// block made when the first weak pointer was; destroyedCountWord marks an object whose last inline
// reference is gone.
template<typename T, DestructionThread destructionThread = DestructionThread::Any>
class ThreadSafeRefCountedAndCanMakeThreadSafeWeakPtr {
public:
    static constexpr uint64_t destroyedCountWord = 0x8000000000000003ULL;
    static constexpr uint64_t initialCountWord = 3;

    void ref() const
    {
        uint64_t word = m_bits.load();
        for (;;) {
            if (!(word & 1)) {
                controlBlockFromBits(word)->strongRef();
                return;
            }
            if (m_bits.compare_exchange_weak(word, word + 2))
                return;
        }
    }

    void deref() const
    {
        uint64_t word = m_bits.load();
        for (;;) {
            if (!(word & 1)) {
                controlBlockFromBits(word)->template strongDeref<T>();
                return;
            }
            uint64_t newWord = word == 3 ? destroyedCountWord : word - 2;
            if (m_bits.compare_exchange_weak(word, newWord)) {
                if (word == 3)
                    delete static_cast<const T*>(this);
                return;
            }
        }
    }

    uint32_t refCount() const
    {
        uint64_t word = m_bits.load();
        if (word & 1)
            return static_cast<uint32_t>(word) >> 1;
        return controlBlockFromBits(word)->strongReferenceCount();
    }
    bool hasOneRef() const { return refCount() == 1; }

    // Finds or makes the object's control block and the target's offset within the object. The block is
    // returned even when the object's destruction has begun (the offset is 0 then).
    template<typename U>
    ControlBlockAndObjectOffset controlBlockAndObjectOffset(const U& target) const
    {
        ThreadSafeWeakPtrControlBlock* block = controlBlock();
        ObjectOffset offset;
        {
            Locker locker { block->m_lock };
            offset = block->objectOffsetLocked(static_cast<const void*>(&target));
        }
        return { block, offset };
    }

    uint64_t countWordForTesting() const { return m_bits.load(); }

protected:
    ThreadSafeRefCountedAndCanMakeThreadSafeWeakPtr() = default;
    ThreadSafeRefCountedAndCanMakeThreadSafeWeakPtr(const ThreadSafeRefCountedAndCanMakeThreadSafeWeakPtr&) = delete;
    ThreadSafeRefCountedAndCanMakeThreadSafeWeakPtr& operator=(const ThreadSafeRefCountedAndCanMakeThreadSafeWeakPtr&) = delete;
    ~ThreadSafeRefCountedAndCanMakeThreadSafeWeakPtr() = default;

private:
    static ThreadSafeWeakPtrControlBlock* controlBlockFromBits(uint64_t word)
    {
        return reinterpret_cast<ThreadSafeWeakPtrControlBlock*>(static_cast<uintptr_t>(word));
    }

    ThreadSafeWeakPtrControlBlock* controlBlock() const
    {
        uint64_t word = m_bits.load();
        if (!(word & 1))
            return controlBlockFromBits(word);

        // The block's counts are taken from the word at the moment of publication, so references added or
        // dropped concurrently are never lost: a failed swap re-reads the word and tries again.
        auto* newBlock = new ThreadSafeWeakPtrControlBlock(static_cast<uint32_t>(word) >> 1, static_cast<const T*>(this));
        for (;;) {
            newBlock->m_strongReferenceCount = static_cast<uint32_t>(word) >> 1;
            if (m_bits.compare_exchange_weak(word, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(newBlock))))
                return newBlock;
            if (!(word & 1)) {
                // Another thread published its block first.
                delete newBlock;
                return controlBlockFromBits(word);
            }
        }
    }

    mutable std::atomic<uint64_t> m_bits { initialCountWord };
};

// The pair (control block, offset) behind a weak pointer, guarded by its own lock. The storage lock is always
// taken before a block's lock, never the other way round.
class ThreadSafeWeakPtrStorage {
public:
    ThreadSafeWeakPtrStorage() = default;
    ThreadSafeWeakPtrStorage(ThreadSafeWeakPtrControlBlock* block, ObjectOffset offset)
        : m_controlBlock(block)
        , m_objectOffset(offset)
    {
    }

    // Installs a pair whose weak reference the caller has already counted, then drops the old one.
    void adopt(ThreadSafeWeakPtrControlBlock* block, ObjectOffset offset)
    {
        ThreadSafeWeakPtrControlBlock* oldBlock;
        {
            Locker locker { m_lock };
            oldBlock = std::exchange(m_controlBlock, block);
            m_objectOffset = offset;
        }
        if (oldBlock)
            oldBlock->weakDeref();
    }

    // A new weak reference to the same block, counted for the caller.
    ControlBlockAndObjectOffset copyWeakReference() const
    {
        Locker locker { m_lock };
        if (m_controlBlock)
            m_controlBlock->weakRef();
        return { m_controlBlock, m_objectOffset };
    }

    template<typename U>
    U* makeStrongReferenceIfPossible() const
    {
        Locker locker { m_lock };
        if (!m_controlBlock)
            return nullptr;
        return m_controlBlock->makeStrongReferenceIfPossible<U>(m_objectOffset);
    }

    bool isNull() const
    {
        Locker locker { m_lock };
        return !m_controlBlock;
    }

    bool objectHasStartedDeletion() const
    {
        Locker locker { m_lock };
        return !m_controlBlock || m_controlBlock->objectHasStartedDeletion();
    }

    ThreadSafeWeakPtrControlBlock* controlBlockForTesting() const
    {
        Locker locker { m_lock };
        return m_controlBlock;
    }

private:
    ThreadSafeWeakPtrControlBlock* m_controlBlock { nullptr };
    ObjectOffset m_objectOffset { 0 };
    mutable Lock m_lock;
};

// A weak pointer usable from any thread; get() gives a strong reference while the object lives, null afterwards.
template<typename T>
class ThreadSafeWeakPtr {
public:
    ThreadSafeWeakPtr() = default;
    ThreadSafeWeakPtr(std::nullptr_t) { }

    // The object may be of a class derived from T; the weak pointer keeps T's offset within it.
    template<typename U>
        requires std::is_convertible_v<const U*, const T*>
    ThreadSafeWeakPtr(const U& object) { adoptWeakReferenceTo(&object); }
    template<typename U>
        requires std::is_convertible_v<const U*, const T*>
    ThreadSafeWeakPtr(const U* object) { adoptWeakReferenceTo(object); }
    template<typename U>
    ThreadSafeWeakPtr(const RefPtr<U>& object) { adoptWeakReferenceTo(object.get()); }
    template<typename U>
    ThreadSafeWeakPtr(const Ref<U>& object) { adoptWeakReferenceTo(object.ptr()); }

    ThreadSafeWeakPtr(const ThreadSafeWeakPtr& other)
    {
        auto pair = other.m_storage.copyWeakReference();
        m_storage.adopt(pair.controlBlock, pair.objectOffset);
    }
    ThreadSafeWeakPtr(ThreadSafeWeakPtr&& other)
    {
        auto pair = other.takeWeakReference();
        m_storage.adopt(pair.controlBlock, pair.objectOffset);
    }

    ThreadSafeWeakPtr& operator=(const ThreadSafeWeakPtr& other)
    {
        if (this != &other) {
            auto pair = other.m_storage.copyWeakReference();
            m_storage.adopt(pair.controlBlock, pair.objectOffset);
        }
        return *this;
    }
    ThreadSafeWeakPtr& operator=(ThreadSafeWeakPtr&& other)
    {
        if (this != &other) {
            auto pair = other.takeWeakReference();
            m_storage.adopt(pair.controlBlock, pair.objectOffset);
        }
        return *this;
    }
    template<typename U>
        requires std::is_convertible_v<const U*, const T*>
    ThreadSafeWeakPtr& operator=(const U& object)
    {
        adoptWeakReferenceTo(&object);
        return *this;
    }
    ThreadSafeWeakPtr& operator=(std::nullptr_t)
    {
        m_storage.adopt(nullptr, 0);
        return *this;
    }

    ~ThreadSafeWeakPtr() { m_storage.adopt(nullptr, 0); }

    RefPtr<T> get() const { return adoptRef(m_storage.template makeStrongReferenceIfPossible<T>()); }

    bool isNull() const { return m_storage.isNull(); }
    explicit operator bool() const { return !m_storage.isNull(); }
    bool objectHasStartedDeletion() const { return m_storage.objectHasStartedDeletion(); }

    ThreadSafeWeakPtrControlBlock* controlBlockForTesting() const { return m_storage.controlBlockForTesting(); }

private:
    template<typename U>
    void adoptWeakReferenceTo(const U* object)
    {
        if (!object) {
            m_storage.adopt(nullptr, 0);
            return;
        }
        auto pair = object->controlBlockAndObjectOffset(static_cast<const T&>(*object));
        if (pair.controlBlock)
            pair.controlBlock->weakRef();
        m_storage.adopt(pair.controlBlock, pair.objectOffset);
    }

    ControlBlockAndObjectOffset takeWeakReference()
    {
        // A counted copy for the destination, then the source lets go of its own.
        auto pair = m_storage.copyWeakReference();
        m_storage.adopt(nullptr, 0);
        return pair;
    }

    ThreadSafeWeakPtrStorage m_storage;
};

template<typename T>
ThreadSafeWeakPtr(const T&) -> ThreadSafeWeakPtr<T>;
template<typename T>
ThreadSafeWeakPtr(const Ref<T>&) -> ThreadSafeWeakPtr<T>;
template<typename T>
ThreadSafeWeakPtr(const RefPtr<T>&) -> ThreadSafeWeakPtr<T>;

} // namespace Orrin

using Orrin::ThreadSafeRefCountedAndCanMakeThreadSafeWeakPtr;
using Orrin::ThreadSafeWeakPtr;
