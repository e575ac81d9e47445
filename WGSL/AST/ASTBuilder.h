#pragma once

#include "WGSL/AST/ASTForward.h"
#include "WGSL/AST/ASTNode.h"
#include "orrin/Assertions.h"
#include "orrin/MallocPolicy.h"
#include "orrin/Vector.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

namespace WGSL::AST {

// The arena that owns every node of one shader module. Memory comes from fixed 16 KiB slabs by
// bumping an offset; the arena remembers each node it built so that it can run the destructors,
// newest first, when it dies or rolls back to a saved state. Nodes are never freed one by one.
class Builder {
public:
    static constexpr uint32_t slabSize = 16384;
    static constexpr size_t slabAlignment = 16;

    struct alignas(slabAlignment) Slab {
        std::byte bytes[slabSize];
    };

    struct State {
        uint32_t nodeCount { 0 };
        uint32_t slabCount { 0 };
        uint32_t offset { slabSize };
    };

    Builder() = default;
    Builder(Builder&&);
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;
    Builder& operator=(Builder&&) = delete;
    ~Builder();

    // Raw memory, aligned to `alignment` up to the slab's own 16; not recorded as a node. Inline: every node and
    // every list the parser makes comes through here, and nearly always fits the current slab.
    void* allocate(uint64_t size, uint64_t alignment)
    {
        ORRIN_ASSERT(alignment && !(alignment & (alignment - 1)));
        uint64_t start = (static_cast<uint64_t>(m_offset) + alignment - 1) & -alignment;
        if (start + size > slabSize) [[unlikely]]
            return allocateInNewSlab(size);
        m_offset = static_cast<uint32_t>(start + size);
        return m_slabs.last()->bytes + start;
    }

    template<typename T, typename... Arguments>
    T& construct(Arguments&&... arguments)
    {
        static_assert(std::is_base_of_v<Node, T>);
        // Names are embedded in the nodes that carry them, never arena nodes of their own.
        static_assert(!std::is_same_v<T, Identifier>);
        static_assert(sizeof(T) <= slabSize);
        void* memory = allocate(sizeof(T), alignof(T));
        T* node = new (memory) T(std::forward<Arguments>(arguments)...);
        m_nodes.append(static_cast<Node*>(node));
        return *node;
    }

    // An empty node list with room for exactly `capacity` elements, its storage lent by the arena, so that the
    // tree's many small lists cost no heap block of their own and no free when their nodes die. A list that a
    // later pass grows moves to the heap; a long one is given a heap block at once rather than most of a slab.
    template<typename T>
    ReferenceWrapperVector<T> makeList(size_t capacity)
    {
        if (!capacity)
            return { };
        if (capacity > largestLentListCapacity) {
            ReferenceWrapperVector<T> list;
            list.reserveInitialCapacity(capacity);
            return list;
        }
        void* memory = allocate(Orrin::LendingMalloc::tagSize + capacity * sizeof(void*), Orrin::LendingMalloc::maximumAlignment);
        return ReferenceWrapperVector<T>::onLentStorage(static_cast<std::reference_wrapper<T>*>(Orrin::LendingMalloc::lend(memory)), capacity);
    }

    State saveCurrentState() const
    {
        return { static_cast<uint32_t>(m_nodes.size()), static_cast<uint32_t>(m_slabs.size()), m_offset };
    }

    // Destroys the nodes made since the state was saved, newest first, and gives back the slabs opened
    // since. States are restored in the reverse order of saving.
    void restore(State&&);
    // The nodes that restoring the state would destroy.
    std::span<Node* const> nodesMadeSince(const State& state) const
    {
        ORRIN_RELEASE_ASSERT(state.nodeCount <= m_nodes.size());
        return { m_nodes.data() + state.nodeCount, m_nodes.size() - state.nodeCount };
    }

    uint64_t memoryFootprint() const;

    // Makes room in the node list for `count` nodes in all, so that a parse whose size is known roughly does
    // not copy the list again and again as it grows.
    void reserveNodeCapacity(size_t count) { m_nodes.reserveCapacity(count); }

    // Drops the node list's growth slack, once a module's tree is built and checked.
    void shrinkToFit() { m_nodes.shrinkToFit(); }

    size_t nodeCount() const { return m_nodes.size(); }
    size_t slabCount() const { return m_slabs.size(); }
    uint32_t offset() const { return m_offset; }
    size_t nodeCapacity() const { return m_nodes.capacity(); }
    size_t slabCapacity() const { return m_slabs.capacity(); }

private:
    static constexpr size_t inlineSlabCount = 4;

    void* allocateInNewSlab(uint64_t size);
    static constexpr size_t largestLentListCapacity = slabSize / 8 / sizeof(void*);

    Orrin::Vector<Slab*, inlineSlabCount> m_slabs;
    // Slabs given back by a rollback, chained through their first bytes, reused before new ones are
    // allocated and freed with the arena: a rollback then calls the allocator neither to free nor to grow a
    // list (either makes glibc merge every small block freed since, which the nodes' own destructors have
    // just produced by the thousand), and the next build from the same prepared module allocates no slab.
    Slab* m_spareSlabs { nullptr };
    Orrin::Vector<Node*> m_nodes;
    uint32_t m_offset { slabSize };
};

} // namespace WGSL::AST
