#pragma once

#include "orrin/Assertions.h"
#include "orrin/FastMalloc.h"
#include "orrin/HashMap.h"
#include "orrin/HashSet.h"
#include "orrin/Vector.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace WGSL {

// The memory of the tables and lists that live for one pass: blocks bumped through and released together
// when the pass ends, instead of a heap block per table and list, each freed on its own. One arena is open
// per thread at a time; what a pass keeps after it ends must not come from it.
class PassArena {
public:
    PassArena()
    {
        ORRIN_RELEASE_ASSERT(!s_current);
        s_current = this;
    }
    PassArena(const PassArena&) = delete;
    PassArena& operator=(const PassArena&) = delete;
    ~PassArena()
    {
        ORRIN_RELEASE_ASSERT(s_current == this);
        s_current = nullptr;
        for (auto* block : m_blocks)
            Orrin::fastAlignedFree(block);
    }

    void* allocate(size_t bytes)
    {
        bytes = (bytes + alignment - 1) & ~(alignment - 1);
        if (bytes > static_cast<size_t>(m_end - m_next)) [[unlikely]]
            return allocateSlowCase(bytes);
        void* memory = m_next;
        m_next += bytes;
        return memory;
    }

    static PassArena& current()
    {
        ORRIN_RELEASE_ASSERT(s_current);
        return *s_current;
    }

private:
    static constexpr size_t alignment = 16;
    static constexpr size_t firstBlockSize = 16384;
    static constexpr size_t largestBlockSize = 1 << 20;

    void* allocateSlowCase(size_t bytes)
    {
        // A request larger than a block gets one of its own, so the current block keeps its free space.
        if (bytes > largestBlockSize / 4) {
            auto* block = static_cast<std::byte*>(Orrin::fastAlignedMalloc(alignment, bytes));
            m_blocks.append(block);
            return block;
        }
        m_blockSize = std::max(m_blockSize ? std::min(m_blockSize * 2, largestBlockSize) : firstBlockSize, bytes);
        auto* block = static_cast<std::byte*>(Orrin::fastAlignedMalloc(alignment, m_blockSize));
        m_blocks.append(block);
        m_next = block + bytes;
        m_end = block + m_blockSize;
        return block;
    }

    static inline thread_local PassArena* s_current { nullptr };

    Orrin::Vector<std::byte*> m_blocks;
    std::byte* m_next { nullptr };
    std::byte* m_end { nullptr };
    size_t m_blockSize { 0 };
};

// The allocator policy of a pass's own containers: memory from the thread's open pass arena. A block that
// growth gives up stays until the arena goes.
struct PassMalloc {
    static void* malloc(size_t bytes) { return PassArena::current().allocate(bytes ? bytes : 1); }
    static void* tryMalloc(size_t bytes) { return malloc(bytes); }
    static void free(void*) { }
};

template<typename T, size_t inlineCapacity = 0>
using PassVector = Orrin::Vector<T, inlineCapacity, Orrin::CrashOnOverflow, 16, PassMalloc>;
template<typename Key, typename Value>
using PassHashMap = Orrin::HashMap<Key, Value, Orrin::DefaultHash<Key>, Orrin::HashTraits<Key>, Orrin::HashTraits<Value>, Orrin::HashTableTraits, PassMalloc>;
template<typename Value>
using PassHashSet = Orrin::HashSet<Value, Orrin::DefaultHash<Value>, Orrin::HashTraits<Value>, Orrin::HashTableTraits, PassMalloc>;

// An object made in the open pass arena: destroyed with its owner, its memory released with the arena.
struct DestroyPassObject {
    template<typename T>
    void operator()(T* object) const { std::destroy_at(object); }
};
template<typename T>
using PassPointer = std::unique_ptr<T, DestroyPassObject>;

template<typename T, typename... Arguments>
PassPointer<T> makePassObject(Arguments&&... arguments)
{
    static_assert(alignof(T) <= 16);
    void* memory = PassArena::current().allocate(sizeof(T));
    return PassPointer<T>(new (memory) T(std::forward<Arguments>(arguments)...));
}

} // namespace WGSL
