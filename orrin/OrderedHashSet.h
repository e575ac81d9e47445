/*
 * Stores unique members in insertion order with hashed lookup. An add probes the index table,
 * appends the member to the entry array and records its entry number in the index; lookups follow
 * the same probe path and compare members through those numbers. Removal leaves the index slot
 * pointing at a deleted entry, which keeps longer probe paths intact. Storage is allocated on the
 * first add; a full entry array is compacted or doubled and a sparse one halved. These rebuilds
 * can renumber entries, so iterators must not be kept across an add or remove.
 */
#pragma once

#include "orrin/Assertions.h"
#include "orrin/HashTraits.h"
#include "orrin/MallocPolicy.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

namespace Orrin {

// All its bytes are 0xFF, so memset can fill an index table with it; lookup also returns it for an
// absent member.
inline constexpr uint32_t orderedHashTableEmptyIndex = 0xFFFFFFFFu;
inline constexpr uint32_t orderedHashTableMinimumSize = 8;

// Member slots that an index table of tableSize slots allows: three quarters up to 1024 slots, half above.
constexpr uint32_t orderedHashTableEntryCapacity(uint32_t tableSize)
{
    // Capacity stays below the table size, so an empty index slot remains and probing ends: 8
    // slots allow 6 members, 1024 allow 768, 2048 allow 1024.
    return tableSize <= 1024 ? tableSize * 3 / 4 : tableSize / 2;
}

// A hash set that yields its members in the order they were added. Members live densely in an entry array in
// insertion order; an index table of 32-bit entry numbers is probed by hash. Removal marks the member's slot
// deleted; compaction and rebuilding drop deleted members and keep the order of the rest.
template<typename T, typename Hash = DefaultHash<T>, typename Traits = HashTraits<T>, typename Malloc = FastMalloc>
class OrderedHashTable {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;
        const_iterator(const OrderedHashTable* table, uint32_t position)
            : m_table(table)
            , m_position(position)
        {
        }
        const T& operator*() const { return m_table->m_entries[m_position]; }
        const T* operator->() const { return &**this; }
        const_iterator& operator++()
        {
            // Steps over deleted entries and stops at m_usedEntryCount, the position of end().
            m_position = m_table->nextLive(m_position + 1);
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator result = *this;
            ++*this;
            return result;
        }
        uint32_t position() const { return m_position; }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;

    private:
        const OrderedHashTable* m_table { nullptr };
        uint32_t m_position { 0 };
    };
    using iterator = const_iterator;

    struct AddResult {
        const_iterator entry;
        bool inserted;
    };

    OrderedHashTable() = default;
    OrderedHashTable(const OrderedHashTable& other)
    {
        if (!other.m_liveEntryCount)
            return;
        // The copy gets the smallest table that fits the live members, whatever the source's size:
        // 7 members need 16 slots, since 8 allow only 6.
        uint32_t size = orderedHashTableMinimumSize;
        while (orderedHashTableEntryCapacity(size) < other.m_liveEntryCount)
            size *= 2;
        allocateStorage(size);
        for (uint32_t i = 0; i < other.m_usedEntryCount; ++i) {
            const T& member = other.m_entries[i];
            if (Traits::isDeletedValue(member))
                continue;
            new (m_entries + m_usedEntryCount) T(member);
            m_indexTable[firstEmptyIndexSlot(Hash::hash(member))] = m_usedEntryCount;
            ++m_usedEntryCount;
            ++m_liveEntryCount;
        }
    }
    // Swapping with the unallocated initial state leaves other empty and usable.
    OrderedHashTable(OrderedHashTable&& other) { swap(other); }
    // The new contents are complete before the old ones are destroyed.
    OrderedHashTable& operator=(const OrderedHashTable& other)
    {
        if (&other == this)
            return *this;
        OrderedHashTable copy(other);
        swap(copy);
        return *this;
    }
    OrderedHashTable& operator=(OrderedHashTable&& other)
    {
        if (&other == this)
            return *this;
        // The old contents end up in taken and are destroyed with it; other is left empty.
        OrderedHashTable taken(std::move(other));
        swap(taken);
        return *this;
    }
    ~OrderedHashTable() { release(); }

    void swap(OrderedHashTable& other)
    {
        std::swap(m_indexTable, other.m_indexTable);
        std::swap(m_entries, other.m_entries);
        std::swap(m_tableSize, other.m_tableSize);
        std::swap(m_entryCapacity, other.m_entryCapacity);
        std::swap(m_usedEntryCount, other.m_usedEntryCount);
        std::swap(m_liveEntryCount, other.m_liveEntryCount);
    }

    unsigned size() const { return m_liveEntryCount; }
    bool isEmpty() const { return !m_liveEntryCount; }
    uint32_t tableSize() const { return m_tableSize; }
    uint32_t entryCapacity() const { return m_entryCapacity; }
    uint32_t usedEntryCount() const { return m_usedEntryCount; }

    const_iterator begin() const { return const_iterator(this, nextLive(0)); }
    const_iterator end() const { return const_iterator(this, m_usedEntryCount); }
    const T& first() const
    {
        ORRIN_RELEASE_ASSERT(!isEmpty());
        return *begin();
    }

    bool contains(const T& member) const { return lookup(member) != orderedHashTableEmptyIndex; }
    const_iterator find(const T& member) const
    {
        uint32_t entry = lookup(member);
        return entry == orderedHashTableEmptyIndex ? end() : const_iterator(this, entry);
    }

    template<typename U>
    AddResult add(U&& member)
    {
        // The stored member is built only if the lookup fails, so an argument already present is
        // not moved from.
        return internalAdd(member, [&](T* slot) { new (slot) T(std::forward<U>(member)); });
    }

    // The body of add: the maker builds the stored member once, after the lookup has failed.
    template<typename Maker>
    AddResult internalAdd(const T& member, const Maker& make)
    {
        if (!m_indexTable)
            allocateStorage(orderedHashTableMinimumSize);
        unsigned hash = Hash::hash(member);
        uint32_t mask = m_tableSize - 1;
        uint32_t slot = hash & mask;
        // An equal member may lie beyond a deleted one, so the search runs on to an empty slot
        // before inserting; the first deleted slot is remembered for reuse.
        uint32_t tombstone = orderedHashTableEmptyIndex;
        for (uint32_t step = 1;; ++step) {
            uint32_t entry = m_indexTable[slot];
            if (entry == orderedHashTableEmptyIndex)
                break;
            const T& stored = m_entries[entry];
            if (Traits::isDeletedValue(stored)) {
                if (tombstone == orderedHashTableEmptyIndex)
                    tombstone = slot;
            } else if (Hash::equal(stored, member))
                return { const_iterator(this, entry), false };
            slot = (slot + step) & mask;
        }
        uint32_t target;
        if (m_usedEntryCount == m_entryCapacity) {
            // Reclaims deleted entries when enough have piled up, otherwise doubles the table.
            // With 6 used, 6 * 3 / 4 is 4, so 3 live members lead to compaction and 4 to doubling.
            if (m_liveEntryCount < m_usedEntryCount * 3 / 4)
                compactInPlace();
            else
                rehash(m_tableSize * 2);
            // Both rebuilds refill the index, so the slot and tombstone found above no longer
            // apply.
            target = firstEmptyIndexSlot(hash);
        } else
            target = tombstone != orderedHashTableEmptyIndex ? tombstone : slot;
        uint32_t entry = m_usedEntryCount;
        // The maker must build a member equal to the one looked up, or the index slot would not
        // match its hash. A member that the traits see as deleted would be missed by lookups and
        // iteration.
        make(m_entries + entry);
        m_indexTable[target] = entry;
        ++m_usedEntryCount;
        ++m_liveEntryCount;
        return { const_iterator(this, entry), true };
    }

    bool remove(const T& member)
    {
        // member may refer into this set, as it does from the iterator overload, so it is not read
        // after the lookup.
        uint32_t entry = lookup(member);
        if (entry == orderedHashTableEmptyIndex)
            return false;
        // Releasing the member before the marker overwrites it: a string member would otherwise keep its
        // reference forever, since deleted slots are never destroyed.
        m_entries[entry].~T();
        Traits::constructDeletedValue(m_entries[entry]);
        --m_liveEntryCount;
        // Halves a sparse table: at 16 slots with 12 used, the removal that leaves 2 live rebuilds
        // at 8 slots. The rebuild makes the used count equal the live count, so the next removal
        // does not halve again.
        if (m_tableSize > orderedHashTableMinimumSize && m_liveEntryCount < m_usedEntryCount / 4)
            rehash(std::max(m_tableSize / 2, orderedHashTableMinimumSize));
        return true;
    }
    bool remove(const_iterator position)
    {
        if (position == end())
            return false;
        return remove(*position);
    }

    T takeFirst()
    {
        ORRIN_RELEASE_ASSERT(!isEmpty());
        // Copied out first, because remove destroys the stored member.
        T result = *begin();
        remove(result);
        return result;
    }

    void clear()
    {
        // The old arrays go away with the temporary, and the set is unallocated again.
        OrderedHashTable empty;
        swap(empty);
    }

    // Rebuilds the index and the entry array at newSize slots, keeping the order; callers ensure the live
    // members fit.
    void rehash(uint32_t newSize)
    {
        // allocateStorage overwrites these fields without freeing, so the old arrays are kept here
        // until their members have moved. newSize must be a power of two, since probing masks with
        // the size minus one.
        uint32_t* oldIndexTable = m_indexTable;
        T* oldEntries = m_entries;
        uint32_t oldUsed = m_usedEntryCount;
        allocateStorage(newSize);
        for (uint32_t i = 0; i < oldUsed; ++i) {
            T& member = oldEntries[i];
            if (Traits::isDeletedValue(member))
                continue;
            new (m_entries + m_usedEntryCount) T(std::move(member));
            member.~T();
            // The old members were already distinct, so an empty slot is enough and no equality
            // test is needed.
            m_indexTable[firstEmptyIndexSlot(Hash::hash(m_entries[m_usedEntryCount]))] = m_usedEntryCount;
            ++m_usedEntryCount;
            ++m_liveEntryCount;
        }
        if (oldEntries)
            Malloc::free(oldEntries);
        if (oldIndexTable)
            Malloc::free(oldIndexTable);
    }

    // Drops deleted members in place, keeping the order, and rebuilds the index at the same size.
    void compactInPlace()
    {
        // write never passes read, and the slots between them hold deleted markers, so nothing
        // live is overwritten. With a, deleted, b, c: b moves to 1, c to 2, and the used count
        // ends at 3.
        uint32_t write = 0;
        for (uint32_t read = 0; read < m_usedEntryCount; ++read) {
            T& member = m_entries[read];
            if (Traits::isDeletedValue(member))
                continue;
            if (read != write) {
                new (m_entries + write) T(std::move(member));
                member.~T();
                // The vacated slot holds nothing live from here on; marking it keeps the array readable.
                Traits::constructDeletedValue(member);
            }
            ++write;
        }
        m_usedEntryCount = write;
        m_liveEntryCount = write;
        // The moves made the old entry numbers stale, so the index is emptied and refilled.
        std::memset(static_cast<void*>(m_indexTable), 0xFF, m_tableSize * sizeof(uint32_t));
        for (uint32_t k = 0; k < write; ++k)
            m_indexTable[firstEmptyIndexSlot(Hash::hash(m_entries[k]))] = k;
    }

private:
    uint32_t nextLive(uint32_t position) const
    {
        while (position < m_usedEntryCount && Traits::isDeletedValue(m_entries[position]))
            ++position;
        return position;
    }

    uint32_t lookup(const T& member) const
    {
        if (!m_indexTable)
            return orderedHashTableEmptyIndex;
        unsigned hash = Hash::hash(member);
        uint32_t mask = m_tableSize - 1;
        uint32_t slot = hash & mask;
        // Steps of 1, 2, 3 and so on reach each slot of a power-of-two table: from slot 5 of 8 the
        // path is 5, 6, 0, 3, 7, 4, 2, 1.
        for (uint32_t step = 1;; ++step) {
            uint32_t entry = m_indexTable[slot];
            // An empty slot proves absence, since an add would have used this slot or an earlier
            // one.
            if (entry == orderedHashTableEmptyIndex)
                return orderedHashTableEmptyIndex;
            const T& stored = m_entries[entry];
            // A deleted entry does not end the search, and is tested first so that its marker is
            // not passed to Hash::equal.
            if (!Traits::isDeletedValue(stored) && Hash::equal(stored, member))
                return entry;
            slot = (slot + step) & mask;
        }
    }

    // Does not look for deleted entries to reuse, which suits its callers: they fill an index that
    // was just emptied.
    uint32_t firstEmptyIndexSlot(unsigned hash) const
    {
        uint32_t mask = m_tableSize - 1;
        uint32_t slot = hash & mask;
        for (uint32_t step = 1; m_indexTable[slot] != orderedHashTableEmptyIndex; ++step)
            slot = (slot + step) & mask;
        return slot;
    }

    // Fresh, empty arrays for a table of size slots; the counts start at zero.
    void allocateStorage(uint32_t size)
    {
        m_tableSize = size;
        m_indexTable = static_cast<uint32_t*>(Malloc::malloc(size * sizeof(uint32_t)));
        std::memset(static_cast<void*>(m_indexTable), 0xFF, size * sizeof(uint32_t));
        m_entryCapacity = orderedHashTableEntryCapacity(size);
        m_entries = static_cast<T*>(Malloc::malloc(m_entryCapacity * sizeof(T)));
        m_usedEntryCount = 0;
        m_liveEntryCount = 0;
    }

    void release()
    {
        if (m_entries) {
            for (uint32_t i = 0; i < m_usedEntryCount; ++i) {
                if (!Traits::isDeletedValue(m_entries[i]))
                    m_entries[i].~T();
            }
            Malloc::free(std::exchange(m_entries, nullptr));
        }
        if (m_indexTable)
            Malloc::free(std::exchange(m_indexTable, nullptr));
    }

    uint32_t* m_indexTable { nullptr };
    T* m_entries { nullptr };
    uint32_t m_tableSize { 0 };
    uint32_t m_entryCapacity { 0 };
    // Entries filled so far, deleted ones included; also the number the next entry gets.
    uint32_t m_usedEntryCount { 0 };
    // Used entries minus the deleted ones.
    uint32_t m_liveEntryCount { 0 };
};

template<typename T, typename Hash = DefaultHash<T>, typename Traits = HashTraits<T>, typename Malloc = FastMalloc>
using OrderedHashSet = OrderedHashTable<T, Hash, Traits, Malloc>;

} // namespace Orrin

using Orrin::OrderedHashSet;
