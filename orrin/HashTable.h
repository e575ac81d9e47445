/*
 * Stores keys, or buckets a key can be extracted from, in one flat block that insertion, lookup
 * and rebuilding search with the same probe walk. A control byte per slot says whether it is
 * empty, deleted or full, and the hash bits in a full byte rule out mismatches before keys are
 * compared. The table pointer addresses the first bucket, with the counters just before the
 * buckets and the control bytes just after. Insertions and removals update the counters and may
 * then rebuild into a new block, which invalidates bucket pointers and iterators. Iteration scans
 * eight control bytes at a time, in slot order.
 */
#pragma once

#include "orrin/Assertions.h"
#include "orrin/HashTraits.h"
#include "orrin/MallocPolicy.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

namespace Orrin {

// Control byte values; a full slot holds its tag, which always has bit 7 set.
inline constexpr uint8_t hashTableEmptyControl = 0x00;
// Neither empty nor full: a probe walk continues past it, and with bit 7 clear it can't equal a
// tag.
inline constexpr uint8_t hashTableDeletedControl = 0x01;
// Picks bit 7 out of each of eight control bytes loaded as one word, which is set just for full
// slots.
inline constexpr uint64_t hashTableFullMask = 0x8080808080808080ull;
// Also the group width: a power of two no smaller than 8 divides evenly into groups, so an
// eight-byte load stays inside the control bytes.
inline constexpr uint32_t hashTableMinimumSlotCount = 8;
// The largest power of two a uint32_t slot count can hold; code that doubles a count asserts
// against it first.
inline constexpr uint64_t hashTableMaximumSlotCount = 1ull << 31;
// Tables up to this many slots may fill to three quarters; larger ones only to half.
inline constexpr uint32_t hashTableMaximumSmallSlotCount = 1024;

// The four counters that precede the buckets in a table's block.
struct HashTableHeader {
    uint32_t deletedSlotCount;
    uint32_t entryCount;
    // Kept beside slotCount because each tag computation shifts the hash by it.
    uint32_t slotCountLog2;
    uint32_t slotCount;
};
inline constexpr size_t hashTableHeaderSize = 16;
// The header is found by stepping back this many bytes from the first bucket, so the struct and
// the constant must agree.
static_assert(sizeof(HashTableHeader) == hashTableHeaderSize);

// Reads eight control bytes through memcpy, which needs no alignment, and leaves one bit for each
// full slot. Clearing the lowest set bit moves on to the next full slot.
inline uint64_t loadFullSlotGroup(const uint8_t* group)
{
    uint64_t word;
    std::memcpy(&word, group, sizeof(word));
    return word & hashTableFullMask;
}

// Offset of the first full slot in the group; the mask must not be zero, since that would give 8.
// A mask of 0x80008000 has its lowest bit at 15, and 15 / 8 is slot 1. Counting from the low end
// matches address order on a little-endian load.
inline unsigned slotInGroup(uint64_t mask) { return std::countr_zero(mask) / 8; }

// Bits 7 and up of the hash above the bits that choose the start slot, so the tag adds information the slot lacks.
inline uint8_t hashTableTag(unsigned hash, uint32_t slotCountLog2)
{
    // With 8 slots, hash 27 starts at slot 3 and has tag (27 >> 3) | 0x80 = 0x83; with 16 slots it
    // starts at slot 11 with tag 0x81. Tags therefore have to be recomputed whenever the slot
    // count changes.
    return static_cast<uint8_t>(hash >> (slotCountLog2 & 0xff)) | 0x80;
}

// Key count to slot count: the smallest power of two (at least 8) that holds n keys below the growth limit with
// room for further insertions.
inline uint32_t hashTableBestSlotCount(uint64_t n)
{
    uint64_t b = 1;
    if (n > 1) {
        ORRIN_RELEASE_ASSERT(n <= hashTableMaximumSlotCount);
        b = std::bit_ceil(n);
    }
    // First doubling: n would reach the growth limit at this size. Six keys round up to 8 slots,
    // and 24 >= 24 moves them to 16.
    if (b <= hashTableMaximumSmallSlotCount ? 4 * n >= 3 * b : 2 * n >= b) {
        ORRIN_RELEASE_ASSERT(b != hashTableMaximumSlotCount);
        b *= 2;
    }
    // Second doubling: leaves headroom below the limit, and judges the size by the b just
    // computed. Five keys pass the first test at 8 slots (20 < 24) but 240 >= 232 gives 16. A
    // thousand keys go from 1024 to 2048, where the large-table rule applies and 12000 >= 10240
    // gives 4096.
    if (b <= hashTableMaximumSmallSlotCount ? 48 * n >= 29 * b : 12 * n >= 5 * b) {
        ORRIN_RELEASE_ASSERT(b != hashTableMaximumSlotCount);
        b *= 2;
    }
    // Zero to four keys end here with b at 8 or less and get the minimum.
    return static_cast<uint32_t>(std::max<uint64_t>(b, hashTableMinimumSlotCount));
}

template<typename Bucket>
class HashTableIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::remove_const_t<Bucket>;
    using difference_type = ptrdiff_t;
    using pointer = Bucket*;
    using reference = Bucket&;

    HashTableIterator() = default;
    HashTableIterator(Bucket* bucket, Bucket* end, const uint8_t* control, uint64_t pendingMask)
        : m_bucket(bucket)
        , m_end(end)
        , m_control(control)
        , m_pendingMask(pendingMask)
    {
    }
    // Lets a mutable iterator pass where a read-only one is expected; the reverse conversion
    // doesn't exist.
    operator HashTableIterator<const Bucket>() const
        requires(!std::is_const_v<Bucket>)
    {
        return { m_bucket, m_end, m_control, m_pendingMask };
    }

    Bucket* get() const { return m_bucket; }
    Bucket& operator*() const { return *m_bucket; }
    Bucket* operator->() const { return m_bucket; }

    Bucket* bucket() const { return m_bucket; }
    Bucket* endBucket() const { return m_end; }
    const uint8_t* control() const { return m_control; }
    uint64_t pendingMask() const { return m_pendingMask; }

    HashTableIterator& operator++()
    {
        advance();
        return *this;
    }
    HashTableIterator operator++(int)
    {
        HashTableIterator result = *this;
        advance();
        return result;
    }

    // Compares the bucket alone, because two iterators at one slot may differ in control pointer
    // and pending mask, depending on whether they came from begin or from a lookup. Default
    // iterators compare equal, which makes begin equal end for a table without storage.
    friend bool operator==(const HashTableIterator& a, const HashTableIterator& b) { return a.m_bucket == b.m_bucket; }

private:
    // The control bytes start where the buckets end.
    void advance()
    {
        // The iterator must not be at the end, and the table must not have been rebuilt since it
        // was made.
        const uint8_t* controls = reinterpret_cast<const uint8_t*>(m_end);
        uint64_t mask = m_pendingMask;
        unsigned offset;
        // No mask yet: the iterator came from a lookup or insertion. Round its control pointer
        // down to the group start and drop the slots before the current one. Slot 10 gives offset
        // 2 in the group that starts at slot 8. The current slot must still be full, as the next
        // step clears the lowest bit on that assumption.
        if (!mask) {
            size_t slot = m_control - controls;
            offset = slot & 7;
            m_control = controls + (slot - offset);
            mask = loadFullSlotGroup(m_control) & (~0ull << (8 * offset));
        } else
            offset = slotInGroup(mask);
        // Clears the current slot's bit, so the lowest bit left is the next full slot of this
        // group.
        mask &= mask - 1;
        if (mask) {
            m_bucket += slotInGroup(mask) - offset;
            m_pendingMask = mask;
            return;
        }
        // The group is used up: go to the first bucket of the next one. The slot count is a
        // multiple of 8, so these jumps land exactly on m_end.
        m_bucket += 8 - offset;
        for (;;) {
            m_control += 8;
            // Checked before the load, since no control bytes lie beyond the last group.
            if (m_bucket == m_end) {
                m_pendingMask = 0;
                return;
            }
            mask = loadFullSlotGroup(m_control);
            if (mask) {
                m_pendingMask = mask;
                m_bucket += slotInGroup(mask);
                return;
            }
            m_bucket += 8;
        }
    }

    Bucket* m_bucket { nullptr };
    Bucket* m_end { nullptr };
    const uint8_t* m_control { nullptr };
    // Full slots of the current group from the current one on, with m_control at the group start.
    // Zero means not loaded yet, and m_control then points at the slot's own byte. It is a
    // snapshot, so later changes in the group go unnoticed.
    uint64_t m_pendingMask { 0 };
};

template<typename Bucket>
using HashTableConstIterator = HashTableIterator<const Bucket>;

template<typename Iterator>
struct HashTableAddResult {
    // The new entry, or the one already present when inserted is false. It holds until the table
    // is next rebuilt.
    Iterator entry;
    bool inserted;
};

// Looks keys of the table's own type up with the table's hash policy, and stores copies or moves of them.
template<typename HashFunctions>
struct IdentityHashTranslator {
    template<typename T>
    static unsigned hash(const T& key) { return HashFunctions::hash(key); }
    template<typename Stored, typename T>
    static bool equal(const Stored& stored, const T& key) { return HashFunctions::equal(stored, key); }
    // Constructs into raw storage, so the slot must hold no live bucket.
    template<typename Bucket, typename T>
    static void translate(Bucket& slot, T&& key) { new (&slot) Bucket(std::forward<T>(key)); }
};

// The open-addressing table under HashMap and HashSet: one block of header, buckets and one control byte per
// slot. Where each key lands is part of the contract (passes iterate tables and their output follows slot order),
// so every placement, growth and shrink rule here is exact.
template<typename Key, typename Bucket, typename Extractor, typename HashFunctions, typename Malloc = FastMalloc>
class HashTable {
    // Buckets begin 16 bytes into the block, so a stricter alignment could not be met there.
    static_assert(alignof(Bucket) <= hashTableHeaderSize);

public:
    using iterator = HashTableIterator<Bucket>;
    using const_iterator = HashTableConstIterator<Bucket>;
    using AddResult = HashTableAddResult<iterator>;
    using IdentityTranslator = IdentityHashTranslator<HashFunctions>;

    HashTable() = default;
    HashTable(const HashTable& other)
    {
        // An empty source gives a copy without storage, even if the source still owns a block.
        if (!other.m_table || !other.header().entryCount)
            return;
        // Sized from the entry count, not the source's slot count, so the copy drops deleted slots
        // and may order its entries differently.
        m_table = allocateTable(hashTableBestSlotCount(other.header().entryCount));
        uint32_t copied = 0;
        for (auto& bucket : other) {
            placeWithoutComparing(bucket);
            ++copied;
        }
        // placeWithoutComparing doesn't count, so the total is stored once the entries are in.
        header().entryCount = copied;
    }
    HashTable(HashTable&& other)
        : m_table(std::exchange(other.m_table, nullptr))
    {
    }
    HashTable& operator=(const HashTable& other)
    {
        // Copying onto itself would rebuild the table and could change its slot order.
        if (&other == this)
            return *this;
        HashTable copy(other);
        std::swap(m_table, copy.m_table);
        return *this;
    }
    HashTable& operator=(HashTable&& other)
    {
        if (&other == this)
            return *this;
        HashTable taken(std::move(other));
        std::swap(m_table, taken.m_table);
        return *this;
    }
    ~HashTable()
    {
        // The member is cleared first, so the table already reads as empty while bucket
        // destructors run.
        if (Bucket* table = std::exchange(m_table, nullptr))
            deallocateTable(table);
    }

    void swap(HashTable& other) { std::swap(m_table, other.m_table); }

    unsigned size() const { return m_table ? header().entryCount : 0; }
    bool isEmpty() const { return !size(); }
    unsigned slotCount() const { return m_table ? header().slotCount : 0; }
    unsigned deletedSlotCount() const { return m_table ? header().deletedSlotCount : 0; }
    bool hasStorage() const { return m_table; }
    // The control byte of slot i, for checks of the layout.
    uint8_t controlByte(unsigned slot) const
    {
        ORRIN_RELEASE_ASSERT(slot < slotCount());
        return controls()[slot];
    }

    iterator begin() { return beginImpl<iterator>(m_table); }
    iterator end() { return endImpl<iterator>(m_table); }
    const_iterator begin() const { return beginImpl<const_iterator>(m_table); }
    const_iterator end() const { return endImpl<const_iterator>(m_table); }

    template<typename Translator = IdentityTranslator, typename T>
    Bucket* lookup(const T& key)
    {
        return lookupImpl<Translator>(key);
    }
    template<typename Translator = IdentityTranslator, typename T>
    const Bucket* lookup(const T& key) const
    {
        return lookupImpl<Translator>(key);
    }
    template<typename Translator = IdentityTranslator, typename T>
    iterator find(const T& key)
    {
        // A default iterator equals end() here, because end() also returns one when there is no
        // storage.
        if (!m_table)
            return iterator();
        if (Bucket* bucket = lookupImpl<Translator>(key))
            return iteratorAt(bucket);
        return end();
    }
    template<typename Translator = IdentityTranslator, typename T>
    const_iterator find(const T& key) const
    {
        return const_cast<HashTable*>(this)->find<Translator>(key);
    }
    template<typename Translator = IdentityTranslator, typename T>
    bool contains(const T& key) const
    {
        return lookupImpl<Translator>(key);
    }

    // Inserts through the translator when the key is absent; a present key changes nothing and consumes nothing.
    template<typename Translator = IdentityTranslator, typename T, typename... Extra>
    AddResult add(T&& key, Extra&&... extra)
    {
        // Allocates the minimum table, so the header reads below are valid.
        if (!m_table)
            expand(nullptr);
        // The translator's hash must equal what HashFunctions gives for the stored key, because a
        // rebuild hashes the stored key again.
        unsigned hash = Translator::hash(key);
        uint32_t mask = header().slotCount - 1;
        uint8_t tag = hashTableTag(hash, header().slotCountLog2);
        uint8_t* control = controls();
        size_t slot = hash & mask;
        Bucket* deletedSlot = nullptr;
        // Steps grow by one, which on a power-of-two table reaches each slot once before
        // repeating: from slot 3 of 8 the walk is 3, 4, 6, 1, 5, 2, 0, 7. It ends because the
        // growth limit keeps some slots empty.
        for (size_t step = 1;; ++step) {
            uint8_t byte = control[slot];
            if (byte == tag && Translator::equal(Extractor::extract(m_table[slot]), key))
                return { iteratorAt(m_table + slot), false };
            if (byte == hashTableEmptyControl)
                break;
            // A deleted slot can't end the walk, as the key may lie further on. Later ones
            // overwrite earlier ones, so the last deleted slot before the empty one is reused; the
            // choice affects slot order.
            if (byte == hashTableDeletedControl)
                deletedSlot = m_table + slot;
            slot = (slot + step) & mask;
        }
        Bucket* target = m_table + slot;
        if (deletedSlot) {
            target = deletedSlot;
            --header().deletedSlotCount;
        }
        // The translator must not touch this table: target and control were worked out before the
        // call.
        Translator::translate(*target, std::forward<T>(key), std::forward<Extra>(extra)...);
        control[target - m_table] = tag;
        ++header().entryCount;
        // Growth comes after the insertion, so expand must report where the new entry went. In an
        // 8-slot table the sixth used slot triggers it (24 >= 24).
        if (shouldExpand())
            target = expand(target);
        return { iteratorAt(target), true };
    }

    template<typename Translator = IdentityTranslator, typename T>
    bool remove(const T& key)
    {
        Bucket* bucket = lookupImpl<Translator>(key);
        if (!bucket)
            return false;
        removeEntry(bucket);
        return true;
    }
    void remove(const_iterator position)
    {
        if (position == end())
            return;
        removeEntry(const_cast<Bucket*>(position.get()));
    }
    void remove(iterator position) { remove(const_iterator(position)); }

    // Visits the full slots from the highest down; removes each selected entry without rebuilding, then brings
    // a sparse table to its best size.
    template<typename Predicate>
    bool removeIf(const Predicate& predicate)
    {
        if (!m_table)
            return false;
        bool removedAny = false;
        uint8_t* control = controls();
        for (size_t slot = header().slotCount; slot--;) {
            if (!(control[slot] & 0x80) || !predicate(m_table[slot]))
                continue;
            // Marked deleted without a rebuild, so the cached control pointer and the downward
            // walk stay valid.
            control[slot] = hashTableDeletedControl;
            ++header().deletedSlotCount;
            --header().entryCount;
            m_table[slot].~Bucket();
            removedAny = true;
        }
        // Tested even when nothing was removed, so a false result doesn't mean that bucket
        // pointers survived.
        if (isSparse())
            shrinkToBestSize();
        return removedAny;
    }

    void clear()
    {
        // Gives the block back instead of keeping its capacity; the next add starts again at 8
        // slots.
        if (Bucket* table = std::exchange(m_table, nullptr))
            deallocateTable(table);
    }

    Bucket* expand(Bucket* entry)
    {
        if (!m_table)
            return rehash(hashTableMinimumSlotCount, entry);
        uint64_t slots = header().slotCount;
        ORRIN_RELEASE_ASSERT(slots != hashTableMaximumSlotCount);
        uint64_t entries = header().entryCount;
        // Doubles when at least a third of the slots hold entries; otherwise deleted slots used up
        // the room, and a rebuild at the same size clears them. With 8 slots, 3 entries double (18
        // >= 16) while 2 entries and 4 deleted slots stay at 8 (12 < 16).
        return rehash(6 * entries >= 2 * slots ? 2 * slots : slots, entry);
    }

    // Rebuilds into a new block of newSlotCount slots; the old full slots are taken in ascending order and each
    // entry goes to the first empty slot of its probe walk, so the new layout follows from the old one.
    Bucket* rehash(uint32_t newSlotCount, Bucket* entry)
    {
        Bucket* oldTable = m_table;
        uint32_t oldSlotCount = oldTable ? header().slotCount : 0;
        uint32_t entryCount = oldTable ? header().entryCount : 0;
        // The new block becomes current before the loop, because placeWithoutComparing writes to
        // m_table; the old one is reached through the saved pointer and count.
        m_table = allocateTable(newSlotCount);
        header().entryCount = entryCount;
        if (!oldTable)
            return nullptr;
        Bucket* newEntry = nullptr;
        forEachFullSlot(oldTable, oldSlotCount, [&](size_t slot) {
            Bucket& old = oldTable[slot];
            Bucket* placed = placeWithoutComparing(std::move(old));
            // freeTable releases memory without running destructors, so each moved-from bucket is
            // destroyed here.
            old.~Bucket();
            if (&old == entry)
                newEntry = placed;
        });
        freeTable(oldTable);
        return newEntry;
    }

    // For a table without storage. Zero keys still allocate the minimum 8 slots.
    void reserveInitialCapacity(unsigned keyCount)
    {
        ORRIN_RELEASE_ASSERT(!m_table);
        m_table = allocateTable(hashTableBestSlotCount(keyCount));
    }

    void shrinkToBestSize()
    {
        // Rebuilds even if the size stays the same, which clears deleted slots. The best size can
        // also be larger: five entries in 8 slots move to 16.
        if (m_table)
            rehash(hashTableBestSlotCount(header().entryCount), nullptr);
    }

    static void deallocateTable(Bucket* table)
    {
        const HashTableHeader& tableHeader = headerOf(table);
        // The walk over full slots is skipped when destroying a bucket does nothing.
        if constexpr (!std::is_trivially_destructible_v<Bucket>)
            forEachFullSlot(table, tableHeader.slotCount, [&](size_t slot) { table[slot].~Bucket(); });
        freeTable(table);
    }

private:
    static HashTableHeader& headerOf(Bucket* table) { return *reinterpret_cast<HashTableHeader*>(reinterpret_cast<char*>(table) - hashTableHeaderSize); }
    HashTableHeader& header() const { return headerOf(m_table); }
    static uint8_t* controlsOf(Bucket* table) { return reinterpret_cast<uint8_t*>(table + headerOf(table).slotCount); }
    uint8_t* controls() const { return controlsOf(m_table); }

    bool shouldExpand() const
    {
        // Deleted slots count as used because a probe walk stops just at empty ones; leaving them
        // out could fill the table until a search for an absent key has no end.
        uint64_t n = static_cast<uint64_t>(header().entryCount) + header().deletedSlotCount;
        uint64_t slots = header().slotCount;
        return slots <= hashTableMaximumSmallSlotCount ? 4 * n >= 3 * slots : 2 * n >= slots;
    }
    bool isSparse() const
    {
        // Below one sixth full, and above the minimum size: 16 slots are sparse with 2 entries (12
        // < 16) but not with 3 (18).
        return header().slotCount > hashTableMinimumSlotCount && 6 * static_cast<uint64_t>(header().entryCount) < header().slotCount;
    }

    static Bucket* allocateTable(uint32_t slotCount)
    {
        ORRIN_RELEASE_ASSERT(slotCount >= hashTableMinimumSlotCount && std::has_single_bit(slotCount));
        // Header, buckets, then control bytes: 8 slots of 8-byte buckets take 16 + 64 + 8 = 88
        // bytes.
        size_t bytes = hashTableHeaderSize + static_cast<size_t>(slotCount) * sizeof(Bucket) + slotCount;
        char* block = static_cast<char*>(Malloc::malloc(bytes));
        auto* tableHeader = reinterpret_cast<HashTableHeader*>(block);
        tableHeader->deletedSlotCount = 0;
        tableHeader->entryCount = 0;
        tableHeader->slotCountLog2 = std::countr_zero(slotCount);
        tableHeader->slotCount = slotCount;
        Bucket* table = reinterpret_cast<Bucket*>(block + hashTableHeaderSize);
        // Zero is the empty control value, so this marks the slots empty. The buckets stay
        // uninitialised until an entry is constructed in them.
        std::memset(static_cast<void*>(table + slotCount), 0, slotCount);
        return table;
    }
    static void freeTable(Bucket* table) { Malloc::free(reinterpret_cast<char*>(table) - hashTableHeaderSize); }

    template<typename Function>
    static void forEachFullSlot(Bucket* table, size_t slotCount, const Function& function)
    {
        const uint8_t* control = reinterpret_cast<const uint8_t*>(table + slotCount);
        for (size_t group = 0; group < slotCount; group += 8) {
            // The mask is taken before the calls and the control bytes lie apart from the buckets,
            // so the function may destroy the bucket it is given.
            for (uint64_t mask = loadFullSlotGroup(control + group); mask; mask &= mask - 1)
                function(group + slotInGroup(mask));
        }
    }

    // Moves or copies an entry into the first empty slot of its walk; used where keys are known to be distinct.
    template<typename Entry>
    Bucket* placeWithoutComparing(Entry&& entry)
    {
        // Hashed before the entry is moved from, since its key may be gone afterwards.
        unsigned hash = HashFunctions::hash(Extractor::extract(entry));
        uint32_t mask = header().slotCount - 1;
        uint8_t* control = controls();
        size_t slot = hash & mask;
        // Skips anything not empty and leaves the counters alone, so it suits freshly allocated
        // tables, where no slot is deleted.
        for (size_t step = 1; control[slot] != hashTableEmptyControl; ++step)
            slot = (slot + step) & mask;
        new (m_table + slot) Bucket(std::forward<Entry>(entry));
        control[slot] = hashTableTag(hash, header().slotCountLog2);
        return m_table + slot;
    }

    template<typename Translator, typename T>
    Bucket* lookupImpl(const T& key) const
    {
        if (!m_table)
            return nullptr;
        unsigned hash = Translator::hash(key);
        uint32_t mask = header().slotCount - 1;
        uint8_t tag = hashTableTag(hash, header().slotCountLog2);
        const uint8_t* control = controls();
        size_t slot = hash & mask;
        for (size_t step = 1;; ++step) {
            uint8_t byte = control[slot];
            // Different keys can share a tag, so a matching byte still needs the key comparison.
            if (byte == tag && Translator::equal(Extractor::extract(m_table[slot]), key))
                return m_table + slot;
            if (byte == hashTableEmptyControl)
                return nullptr;
            slot = (slot + step) & mask;
        }
    }

public:
    // Removes the entry held in bucket, which must be a full slot of this table.
    void removeEntry(Bucket* bucket)
    {
        --header().entryCount;
        // Deleted rather than empty, so that walks through this slot go on. In 8 slots, hashes 3
        // and 11 both start at slot 3 and the second entry goes to slot 4; emptying slot 3 would
        // hide it.
        controls()[bucket - m_table] = hashTableDeletedControl;
        ++header().deletedSlotCount;
        bucket->~Bucket();
        // Comes last because the rebuild frees the block that bucket points into. Going from 3
        // entries to 2 in 16 slots halves the table to 8.
        if (isSparse())
            rehash(header().slotCount / 2, nullptr);
    }

private:

    iterator iteratorAt(Bucket* bucket) const
    {
        Bucket* tableEnd = m_table + header().slotCount;
        // The zero mask puts off loading the group until the iterator is advanced, which a plain
        // lookup may never need.
        return iterator(bucket, tableEnd, controls() + (bucket - m_table), 0);
    }

    template<typename Iterator>
    static Iterator endImpl(Bucket* table)
    {
        if (!table)
            return Iterator();
        Bucket* tableEnd = table + headerOf(table).slotCount;
        return Iterator(tableEnd, tableEnd, controlsOf(table) + headerOf(table).slotCount, 0);
    }

    template<typename Iterator>
    static Iterator beginImpl(Bucket* table)
    {
        if (!table)
            return Iterator();
        // Avoids scanning the control bytes of a table that has storage but no entries.
        if (!headerOf(table).entryCount)
            return endImpl<Iterator>(table);
        const uint8_t* control = controlsOf(table);
        uint32_t slotCount = headerOf(table).slotCount;
        for (uint32_t group = 0; group < slotCount; group += 8) {
            if (uint64_t mask = loadFullSlotGroup(control + group))
                return Iterator(table + group + slotInGroup(mask), table + slotCount, control + group, mask);
        }
        return endImpl<Iterator>(table);
    }

    // First bucket of the owned block, or null for a table that has allocated nothing, which
    // behaves as empty.
    Bucket* m_table { nullptr };
};

} // namespace Orrin
