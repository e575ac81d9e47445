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

// Blocks bumped through and released together, instead of a heap block per table and list, each freed on its
// own. `reset` forgets everything allocated: the blocks of the usual size serve what comes next, the large
// ones, each made for one request, are freed. One arena of each `Tag` is open per thread at a time, reached
// through `current`.
template<typename Tag>
class OpenArena {
public:
    OpenArena()
    {
        ORRIN_RELEASE_ASSERT(!s_current);
        s_current = this;
    }
    OpenArena(const OpenArena&) = delete;
    OpenArena& operator=(const OpenArena&) = delete;
    ~OpenArena()
    {
        ORRIN_RELEASE_ASSERT(s_current == this);
        s_current = nullptr;
        reset();
        for (auto& block : m_blocks)
            Orrin::fastAlignedFree(block.start);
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

    void reset()
    {
        for (auto* block : m_largeBlocks)
            Orrin::fastAlignedFree(block);
        m_largeBlocks.clear();
        m_blocksInUse = 0;
        m_next = m_end = nullptr;
    }

    static OpenArena& current()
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
            m_largeBlocks.append(block);
            return block;
        }
        // The kept blocks in order, skipping one too small for the request.
        while (m_blocksInUse < m_blocks.size()) {
            auto& block = m_blocks[m_blocksInUse++];
            if (block.size >= bytes)
                return startBlock(block, bytes);
        }
        size_t size = std::max(m_blocks.isEmpty() ? firstBlockSize : std::min(m_blocks.last().size * 2, largestBlockSize), bytes);
        m_blocks.append({ static_cast<std::byte*>(Orrin::fastAlignedMalloc(alignment, size)), size });
        m_blocksInUse = m_blocks.size();
        return startBlock(m_blocks.last(), bytes);
    }

    struct Block {
        std::byte* start;
        size_t size;
    };
    void* startBlock(const Block& block, size_t bytes)
    {
        m_next = block.start + bytes;
        m_end = block.start + block.size;
        return block.start;
    }

    static inline thread_local OpenArena* s_current { nullptr };

    Orrin::Vector<Block> m_blocks;
    size_t m_blocksInUse { 0 };
    Orrin::Vector<std::byte*> m_largeBlocks;
    std::byte* m_next { nullptr };
    std::byte* m_end { nullptr };
};

// The allocator policy of containers whose memory comes from the thread's open arena of a kind. A block
// that growth gives up stays until the arena is reset or goes.
template<typename Arena>
struct ArenaMalloc {
    static void* malloc(size_t bytes) { return Arena::current().allocate(bytes ? bytes : 1); }
    static void* tryMalloc(size_t bytes) { return malloc(bytes); }
    static void free(void*) { }
};

// The memory of the tables and lists that live for one pass, released when the pass ends; what a pass keeps
// after it ends must not come from it.
using PassArena = OpenArena<struct PassArenaTag>;
using PassMalloc = ArenaMalloc<PassArena>;

// The containers of an arena kind, given its allocator policy.
template<typename Malloc, typename T, size_t inlineCapacity = 0>
using ArenaVector = Orrin::Vector<T, inlineCapacity, Orrin::CrashOnOverflow, 16, Malloc>;
template<typename Malloc, typename Key, typename Value>
using ArenaHashMap = Orrin::HashMap<Key, Value, Orrin::DefaultHash<Key>, Orrin::HashTraits<Key>, Orrin::HashTraits<Value>, Orrin::HashTableTraits, Malloc>;
template<typename Malloc, typename Value>
using ArenaHashSet = Orrin::HashSet<Value, Orrin::DefaultHash<Value>, Orrin::HashTraits<Value>, Orrin::HashTableTraits, Malloc>;

template<typename T, size_t inlineCapacity = 0>
using PassVector = ArenaVector<PassMalloc, T, inlineCapacity>;
template<typename Key, typename Value>
using PassHashMap = ArenaHashMap<PassMalloc, Key, Value>;
template<typename Value>
using PassHashSet = ArenaHashSet<PassMalloc, Value>;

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
