/*
 * Implements the slow paths of the node arena: opening slabs, rolling back, tearing down and
 * measuring memory. Slabs move between the list in use and a chain of spares, which rollback fills
 * and allocation drains first. Node destructors always run before their slab is freed or relinked.
 */
#include "WGSL/AST/ASTBuilder.h"

#include "WGSL/AST/ASTExpression.h"
#include "WGSL/ConstantValue.h"
#include "orrin/Assertions.h"
#include "orrin/FastMalloc.h"

#include <cstring>
#include <unordered_set>

namespace WGSL::AST {

// Valid only for a slab on the spare chain, whose first bytes hold the link instead of node data.
static Builder::Slab* nextSpareSlab(Builder::Slab* slab)
{
    Builder::Slab* next;
    std::memcpy(&next, slab->bytes, sizeof(next));
    return next;
}

// Leaves the source with an offset of slabSize, which reads as a full slab, so its next allocation
// opens a new one.
Builder::Builder(Builder&& other)
    : m_slabs(std::move(other.m_slabs))
    , m_spareSlabs(std::exchange(other.m_spareSlabs, nullptr))
    , m_nodes(std::move(other.m_nodes))
    , m_offset(std::exchange(other.m_offset, slabSize))
{
}

Builder::~Builder()
{
    {
        auto borrow = m_nodes.borrow();
        // Counts down without underflow: three nodes give 2, 1, 0, and an empty list skips the
        // loop.
        for (size_t i = m_nodes.size(); i-- > 0;)
            m_nodes.data()[i]->~Node();
    }
    {
        auto borrow = m_slabs.borrow();
        for (size_t i = 0; i < m_slabs.size(); ++i)
            Orrin::fastAlignedFree(m_slabs.data()[i]);
    }
    while (Slab* slab = m_spareSlabs) {
        // The link lies inside the slab, so it must be read before the slab is freed.
        m_spareSlabs = nextSpareSlab(slab);
        Orrin::fastAlignedFree(slab);
    }
    // The lists' own destructors free their buffers (and stop the process if still borrowed).
}

// The rest of the current slab is abandoned; it is never filled later.
void* Builder::allocateInNewSlab(uint64_t size)
{
    Slab* slab;
    if (m_spareSlabs) {
        slab = m_spareSlabs;
        m_spareSlabs = nextSpareSlab(slab);
    } else
        slab = static_cast<Slab*>(Orrin::fastAlignedMalloc(slabAlignment, sizeof(Slab)));
    m_slabs.append(slab);
    ORRIN_RELEASE_ASSERT(size <= slabSize);
    // The block starts at byte 0, which suits any alignment up to 16.
    m_offset = static_cast<uint32_t>(size);
    return slab->bytes;
}

void Builder::restore(State&& state)
{
    ORRIN_RELEASE_ASSERT(state.nodeCount <= m_nodes.size());
    ORRIN_RELEASE_ASSERT(state.slabCount <= m_slabs.size());
    ORRIN_RELEASE_ASSERT(state.offset <= slabSize);
    while (m_nodes.size() > state.nodeCount) {
        Node* node = m_nodes.last();
        m_nodes.removeLast();
        node->~Node();
    }
    while (m_slabs.size() > state.slabCount) {
        Slab* slab = m_slabs.last();
        m_slabs.removeLast();
        // Overwrites the slab's first bytes, so the nodes must be destroyed by now. Going from
        // four slabs to two chains the fourth, then the third, which is reused first.
        std::memcpy(slab->bytes, &m_spareSlabs, sizeof(Slab*));
        m_spareSlabs = slab;
    }
    m_offset = state.offset;
}

// Guards the cast to Expression in memoryFootprint(), so a kind listed here must belong to an
// Expression class.
static bool mayHoldConstantValue(NodeKind kind)
{
    if (isLiteralKind(kind))
        return true;
    switch (kind) {
    case NodeKind::BinaryExpression:
    case NodeKind::CallExpression:
    case NodeKind::FieldAccessExpression:
    case NodeKind::IdentifierExpression:
    case NodeKind::IndexAccessExpression:
    case NodeKind::UnaryExpression:
        return true;
    default:
        return false;
    }
}

uint64_t Builder::memoryFootprint() const
{
    // A box is a reference count beside its value.
    constexpr uint64_t constantBoxSize = 40;

    uint64_t footprint = uint64_t(slabSize) * m_slabs.size() + 8 * uint64_t(m_nodes.capacity()) + 24 * uint64_t(m_nodes.size());
    // Up to four slab pointers sit inside the Builder itself; a capacity of 8 adds 64 bytes of
    // heap.
    if (m_slabs.capacity() > inlineSlabCount)
        footprint += 8 * uint64_t(m_slabs.capacity());

    std::unordered_set<const void*> countedBoxes;
    auto borrow = m_nodes.borrow();
    for (const Node* node : m_nodes) {
        if (!mayHoldConstantValue(node->kind()))
            continue;
        const auto& constant = static_cast<const Expression*>(node)->constantValue();
        if (!constant.hasValue())
            continue;
        // Expressions can share one box, so insert() reports repeats and the box is counted once.
        if (countedBoxes.insert(constant.box()).second)
            footprint += constant->extraMemoryFootprint() + constantBoxSize;
    }
    return footprint;
}

} // namespace WGSL::AST
