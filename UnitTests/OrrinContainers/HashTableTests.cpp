/*
 * Pins down the layout of an open-addressed hash table, not just its answers, because iteration
 * follows slot order and so depends on sizes, probe walks and the history of insertions and
 * removals. A key's hash gives a start slot and a tag; the tag goes into the control byte of the
 * slot where the walk ends. Live and deleted slots together drive growth and rebuilding, live
 * entries alone drive shrinking, and a copy picks its size afresh from the number of entries.
 * RawHash lets tests place keys by hand, and keysInOrder reads back the resulting order.
 */
#include "orrin/HashMap.h"
#include "orrin/HashSet.h"
#include "orrin/Vector.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace {

using namespace Orrin;

// The key is its own hash, so a test can place keys in chosen slots with chosen tags.
struct RawHash {
    // With the identity as hash, the low bits pick the slot and the bits above them the tag: key
    // 13 in 8 slots starts at 13 & 7 = 5 with tag (13 >> 3) | 0x80 = 0x81.
    static unsigned hash(uint32_t key) { return key; }
    static bool equal(uint32_t a, uint32_t b) { return a == b; }
};

using RawSet = HashSet<uint32_t, RawHash>;
using RawMap = HashMap<uint32_t, int, RawHash>;

template<typename Container>
std::vector<uint32_t> keysInOrder(const Container& container)
{
    std::vector<uint32_t> keys;
    for (auto& entry : container) {
        if constexpr (requires { entry.key; })
            keys.push_back(entry.key);
        else
            keys.push_back(entry);
    }
    return keys;
}

TEST(HashTable, GrowthSequence)
{
    HashSet<uint64_t> set;
    EXPECT_EQ(set.capacity(), 0u);
    set.add(0);
    EXPECT_EQ(set.capacity(), 8u);
    struct Step {
        unsigned keyCount;
        unsigned slots;
    };
    // Up to 1024 slots the table doubles when an insertion brings it to 3/4 full (6 of 8, 768 of
    // 1024); beyond that, half is enough (1024 of 2048, 2048 of 4096).
    const Step steps[] = { { 5, 8 }, { 6, 16 }, { 11, 16 }, { 12, 32 }, { 24, 64 }, { 48, 128 }, { 96, 256 }, { 192, 512 }, { 384, 1024 },
        { 767, 1024 }, { 768, 2048 }, { 1023, 2048 }, { 1024, 4096 }, { 2047, 4096 }, { 2048, 8192 } };
    uint64_t next = 1;
    for (auto& step : steps) {
        while (set.size() < step.keyCount)
            set.add(next++);
        EXPECT_EQ(set.capacity(), step.slots) << step.keyCount;
    }
    // Key 0 went in first, so 0 to next - 1 are the 2048 keys, which must have survived ten
    // doublings.
    for (uint64_t k = 0; k < next; ++k)
        ASSERT_TRUE(set.contains(k));
}

TEST(HashTable, StartSlotTagAndProbeWalk)
{
    // 0x2C5 in 8 slots: start slot 5, tag 0xD8.
    RawSet set;
    set.add(0x2C5);
    EXPECT_EQ(set.table().controlByte(5), 0xD8);
    // Keys whose start slot is 5 take the walk 5, 6, 0, 3, 7 (the table grows at the 6th key).
    RawSet walk;
    const uint32_t keys[] = { 5, 13, 21, 29, 37 };
    for (uint32_t key : keys)
        walk.add(key);
    EXPECT_EQ(walk.capacity(), 8u);
    // The step grows by one each time, modulo 8: from 5, +1 gives 6, +2 gives 0, +3 gives 3 and +4
    // gives 7.
    const size_t expectedSlots[] = { 5, 6, 0, 3, 7 };
    for (size_t i = 0; i < 5; ++i) {
        uint8_t tag = static_cast<uint8_t>(keys[i] >> 3) | 0x80;
        EXPECT_EQ(walk.table().controlByte(expectedSlots[i]), tag) << i;
    }
    EXPECT_EQ(keysInOrder(walk), (std::vector<uint32_t> { 21, 29, 5, 13, 37 }));

    RawSet sixteen;
    sixteen.add(0x2C5);
    // These fillers start at slot 0 and walk 0, 1, 3, 6, 10, leaving slot 5 to 0x2C5. With 16
    // slots four bits pick the slot, so its tag becomes 0x2C | 0x80 = 0xAC.
    for (uint32_t k = 1; k <= 5; ++k)
        sixteen.add(k * 0x1000);
    ASSERT_EQ(sixteen.capacity(), 16u);
    EXPECT_EQ(sixteen.table().controlByte(5), 0xAC);
}

TEST(HashTable, InsertionReusesLastDeletedSlot)
{
    // Three keys on the walk from slot 1 of a 16-slot table (slots 1, 2, 4), then remove the first two.
    RawSet set;
    for (uint32_t k = 8; k < 14; ++k)
        set.add(k);
    ASSERT_EQ(set.capacity(), 16u);
    set.add(1);
    set.add(17);
    set.add(33);
    ASSERT_EQ(set.table().controlByte(1) & 0x80, 0x80);
    ASSERT_EQ(set.table().controlByte(2) & 0x80, 0x80);
    ASSERT_EQ(set.table().controlByte(4) & 0x80, 0x80);
    EXPECT_TRUE(set.remove(1));
    EXPECT_TRUE(set.remove(17));
    ASSERT_EQ(set.capacity(), 16u);
    EXPECT_EQ(set.table().deletedSlotCount(), 2u);
    unsigned before = set.size() + set.table().deletedSlotCount();
    // 49 also starts at slot 1 and passes both deleted slots, then 33 in slot 4, before the empty
    // slot 7 proves it absent. It takes the deleted slot met last, slot 2.
    set.add(49);
    EXPECT_EQ(set.table().controlByte(2), static_cast<uint8_t>(49 >> 4) | 0x80);
    EXPECT_EQ(set.table().controlByte(1), 0x01);
    EXPECT_EQ(set.table().deletedSlotCount(), 1u);
    // Reusing a deleted slot lowers one count and raises the other, 7 + 2 = 9 and 8 + 1 = 9, so it
    // brings the table no nearer its limit.
    EXPECT_EQ(set.size() + set.table().deletedSlotCount(), before);
}

TEST(HashTable, RebuildAtSameSizeClearsDeletedSlots)
{
    RawSet set;
    for (uint32_t k = 0; k < 5; ++k)
        set.add(k);
    for (uint32_t k = 0; k < 4; ++k)
        set.remove(k);
    EXPECT_EQ(set.capacity(), 8u);
    EXPECT_EQ(set.size(), 1u);
    EXPECT_EQ(set.table().deletedSlotCount(), 4u);
    // Slot 5 is empty, so the walk meets no deleted slot; n = 2 + 4 reaches the limit and the table is rebuilt.
    set.add(5);
    EXPECT_EQ(set.capacity(), 8u);
    EXPECT_EQ(set.table().deletedSlotCount(), 0u);
    EXPECT_EQ(keysInOrder(set), (std::vector<uint32_t> { 4, 5 }));
}

TEST(HashTable, RemoveShrinks)
{
    auto sixteenWith = [](unsigned count) {
        RawSet set;
        for (uint32_t k = 0; k < 6; ++k)
            set.add(k);
        for (uint32_t k = count; k < 6; ++k)
            set.remove(k);
        return set;
    };
    RawSet four = sixteenWith(6);
    EXPECT_EQ(four.capacity(), 16u);
    four.remove(5);
    EXPECT_EQ(four.capacity(), 16u); // 6 x 5 = 30 >= 16
    four.remove(4);
    four.remove(3);
    EXPECT_EQ(four.capacity(), 16u); // 6 x 3 = 18 >= 16
    four.remove(2);
    EXPECT_EQ(four.capacity(), 8u); // 6 x 2 = 12 < 16
    EXPECT_FALSE(four.remove(77));
    EXPECT_EQ(keysInOrder(four), (std::vector<uint32_t> { 0, 1 }));
}

TEST(HashTable, BestSlotCount)
{
    struct Range {
        uint64_t low, high;
        uint32_t slots;
    };
    // Each row holds the smallest and largest count for one size. The sizes are looser than the
    // growth limits require, at most about 60% full up to 1024 slots (618 of 1024) and about 42%
    // beyond (853 of 2048), so a table sized this way can take insertions before it must grow.
    const Range ranges[] = { { 0, 4, 8 }, { 5, 9, 16 }, { 10, 19, 32 }, { 20, 38, 64 }, { 39, 77, 128 }, { 78, 154, 256 }, { 155, 309, 512 },
        { 310, 618, 1024 }, { 619, 853, 2048 }, { 854, 1706, 4096 }, { 1707, 3413, 8192 }, { 3414, 6826, 16384 } };
    for (auto& range : ranges) {
        EXPECT_EQ(hashTableBestSlotCount(range.low), range.slots) << range.low;
        EXPECT_EQ(hashTableBestSlotCount(range.high), range.slots) << range.high;
    }
    EXPECT_EQ(hashTableBestSlotCount(1024), 4096u);
    EXPECT_DEATH(hashTableBestSlotCount((1ull << 31) + 1), "orrin/HashTable\\.h:[0-9]+: .*::hashTableBestSlotCount\\(.*: n <= hashTableMaximumSlotCount");
}

TEST(HashTable, CopiesUseBestSize)
{
    RawSet five;
    for (uint32_t k = 0; k < 5; ++k)
        five.add(k * 8 + 1);
    ASSERT_EQ(five.capacity(), 8u);
    RawSet copy(five);
    // Five keys fit in 8 slots when added one by one, but the sizing rule gives 16 for five.
    EXPECT_EQ(copy.capacity(), 16u);
    // The tables differ in layout, since 9 and 25 start at slot 1 in 8 slots but at slot 9 in 16,
    // so equality must go by content.
    EXPECT_EQ(copy, five);

    RawMap map;
    for (uint32_t k = 0; k < 5; ++k)
        map.add(k, static_cast<int>(k));
    RawMap mapCopy(map);
    EXPECT_EQ(mapCopy.capacity(), 16u);
    EXPECT_EQ(mapCopy, map);

    RawMap emptied;
    emptied.add(1, 1);
    emptied.remove(1);
    RawMap emptiedCopy(emptied);
    EXPECT_EQ(emptiedCopy.capacity(), 0u);
    EXPECT_EQ(emptied.begin(), emptied.end());

    mapCopy = emptied;
    EXPECT_EQ(mapCopy.capacity(), 0u);
    auto& self = map;
    map = self;
    EXPECT_EQ(map.size(), 5u);
}

TEST(HashTable, IterationEmptyAndStorageless)
{
    HashMap<uint32_t, int> map;
    EXPECT_EQ(map.begin(), map.end());
    auto found = map.find(3);
    EXPECT_EQ(found.bucket(), nullptr);
    EXPECT_EQ(found.endBucket(), nullptr);
    EXPECT_EQ(found.control(), nullptr);
    EXPECT_EQ(found.pendingMask(), 0u);
    EXPECT_EQ(found, map.end());
    map.add(1, 2);
    EXPECT_EQ(map.find(3), map.end());
    auto end = map.end();
    EXPECT_EQ(end.bucket(), end.endBucket());
    // The control bytes follow the slots, one per slot, so the end position lies capacity bytes
    // past the last slot.
    EXPECT_EQ(end.control(), reinterpret_cast<const uint8_t*>(end.endBucket()) + map.capacity());
}

TEST(HashTable, IterationVisitsEveryEntryInSlotOrder)
{
    RawSet set;
    std::set<uint32_t> expected;
    for (uint32_t k = 0; k < 300; ++k) {
        uint32_t key = k * 37 + (k % 3);
        set.add(key);
        expected.insert(key);
        // Every fourth key goes again at once, so that deletions are interleaved with growth.
        if (k % 4 == 0) {
            set.remove(key);
            expected.erase(key);
        }
    }
    std::set<uint32_t> seen;
    const uint32_t* previous = nullptr;
    for (auto it = set.begin(); it != set.end(); ++it) {
        // Rising addresses prove slot order and also rule out a repeated visit, which the std::set
        // below would hide.
        EXPECT_TRUE(!previous || it.get() > previous);
        previous = it.get();
        seen.insert(*it);
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(seen.size(), set.size());
}

TEST(HashMap, AddKeepsPresentEntry)
{
    HashMap<uint32_t, std::unique_ptr<int>> map;
    auto first = map.add(1u, std::make_unique<int>(10));
    EXPECT_TRUE(first.inserted);
    auto replacement = std::make_unique<int>(20);
    auto second = map.add(1u, std::move(replacement));
    EXPECT_FALSE(second.inserted);
    EXPECT_EQ(second.entry, first.entry);
    EXPECT_EQ(*second.entry->value, 10);
    // The key was present, so the argument was not moved from and the caller still owns 20.
    ASSERT_TRUE(replacement);
    EXPECT_EQ(*replacement, 20);

    // Five keys in eight slots: the next insertion would grow the table, a repeated one must not.
    HashMap<uint32_t, int> atLimit;
    for (uint32_t k = 0; k < 5; ++k)
        atLimit.add(k, 0);
    ASSERT_EQ(atLimit.capacity(), 8u);
    EXPECT_FALSE(atLimit.add(3u, 1).inserted);
    EXPECT_EQ(atLimit.capacity(), 8u);
    EXPECT_EQ(atLimit.get(3), 0);
}

TEST(HashMap, SetReplacesValueKeepsKey)
{
    HashMap<std::pair<uint32_t, uint32_t>, int> map;
    map.set(std::pair<uint32_t, uint32_t>(1, 2), 5);
    auto result = map.set(std::pair<uint32_t, uint32_t>(1, 2), 6);
    EXPECT_FALSE(result.inserted);
    EXPECT_EQ(result.entry->value, 6);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_TRUE(map.set(std::pair<uint32_t, uint32_t>(2, 1), 7).inserted);
    EXPECT_EQ(map.get({ 2, 1 }), 7);
}

TEST(HashMap, GetReturnsEmptyValue)
{
    HashMap<uint32_t, const int*> pointers;
    EXPECT_EQ(pointers.get(1), nullptr);
    int value = 3;
    pointers.add(1u, &value);
    // A stored null and a missing key both read as null; contains tells them apart.
    pointers.add(2u, nullptr);
    EXPECT_EQ(pointers.get(1), &value);
    EXPECT_EQ(pointers.get(2), nullptr);
    EXPECT_EQ(pointers.get(3), nullptr);
    EXPECT_TRUE(pointers.contains(2));

    HashMap<uint64_t, Vector<int>> vectors;
    EXPECT_TRUE(vectors.get(4).isEmpty());
}

TEST(HashMap, ZeroAllOnesAndNullAreOrdinaryKeys)
{
    HashMap<uint32_t, int> map;
    map.add(0u, 1);
    // Occupancy is kept in the control bytes, so no key value is reserved as an empty or deleted
    // mark.
    map.add(0xffffffffu, 2);
    EXPECT_EQ(map.get(0), 1);
    EXPECT_EQ(map.get(0xffffffffu), 2);
    HashSet<const void*> pointers;
    EXPECT_TRUE(pointers.add(nullptr).inserted);
    EXPECT_FALSE(pointers.add(nullptr).inserted);
    EXPECT_TRUE(pointers.contains(nullptr));
}

TEST(HashMap, EntryFromGrowingAddPointsIntoNewBlock)
{
    HashMap<uint32_t, int> map;
    for (uint32_t k = 0; k < 5; ++k)
        map.add(k, static_cast<int>(k));
    ASSERT_EQ(map.capacity(), 8u);
    // The sixth key makes the table double, which moves the entries; the result must point into
    // the new block.
    auto result = map.add(100u, 42);
    EXPECT_EQ(map.capacity(), 16u);
    EXPECT_EQ(result.entry, map.find(100));
    EXPECT_EQ(result.entry->key, 100u);
    EXPECT_EQ(result.entry->value, 42);
}

TEST(HashMap, MovedValuesAndNestedMaps)
{
    HashMap<uint32_t, HashMap<uint32_t, int>> outer;
    HashMap<uint32_t, int> inner;
    inner.add(1u, 1);
    outer.add(7u, std::move(inner));
    EXPECT_EQ(inner.capacity(), 0u);
    EXPECT_EQ(outer.get(7).get(1), 1);

    HashMap<uint32_t, Vector<int>> vectors;
    Vector<int> list { 1, 2, 3 };
    vectors.add(1u, std::move(list));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(vectors.find(1)->value.size(), 3u);
    auto ensured = vectors.ensure(2u, [] { return Vector<int> { 9 }; });
    EXPECT_TRUE(ensured.inserted);
    bool called = false;
    vectors.ensure(2u, [&] {
        called = true;
        return Vector<int> {};
    });
    EXPECT_FALSE(called);
    EXPECT_EQ(vectors.take(2).size(), 1u);
    EXPECT_FALSE(vectors.contains(2));
}

TEST(HashMap, RemoveIfScansDownAndShrinks)
{
    RawMap map;
    for (uint32_t k = 0; k < 40; ++k)
        map.add(k, static_cast<int>(k));
    ASSERT_EQ(map.capacity(), 64u);
    std::vector<uint32_t> visited;
    map.removeIf([&](auto& entry) {
        visited.push_back(entry.key);
        return entry.key >= 5;
    });
    ASSERT_EQ(visited.size(), 40u);
    // Each key sits in the slot of its own number, so 39 first and 0 last shows a scan from the
    // top slot down.
    EXPECT_EQ(visited.front(), 39u);
    EXPECT_EQ(visited.back(), 0u);
    EXPECT_EQ(map.size(), 5u);
    // 6 x 5 = 30 is below 64 and below 32 but not below 16, so the table goes past a single
    // halving.
    EXPECT_EQ(map.capacity(), 16u);
}

TEST(HashSet, AddAll)
{
    HashSet<uint32_t> set;
    HashSet<uint32_t> empty;
    EXPECT_FALSE(set.addAll(empty));
    EXPECT_EQ(set.capacity(), 0u);
    HashSet<uint32_t> other { 1, 2, 3 };
    EXPECT_TRUE(set.addAll(other));
    EXPECT_FALSE(set.addAll(other));
    EXPECT_EQ(set.size(), 3u);
    other.add(4);
    EXPECT_TRUE(set.addAll(other));
    EXPECT_EQ(set.size(), 4u);
}

// 2^31 passes the check on n, which refuses 2^31 + 1 in the BestSlotCount test, but it already
// needs the largest size b and leaves no room to double.
TEST(HashTableDeathTest, ExpandBeyondLargestStops)
{
    // The largest table cannot grow: reached here through a table whose header says 2^31 slots is impractical,
    // so check the sizing rule that guards it instead.
    EXPECT_DEATH(hashTableBestSlotCount(1ull << 31), "orrin/HashTable\\.h:[0-9]+: .*::hashTableBestSlotCount\\(.*: b != hashTableMaximumSlotCount");
}

} // namespace

namespace {

TEST(HashSet, CopyToVectorFollowsSlotOrder)
{
    // 9 takes slot 1, so 1 walks on to slot 2; 4 sits in slot 4.
    RawSet set { 9, 1, 4 };
    auto vector = Orrin::copyToVector(set);
    EXPECT_EQ(vector.capacity(), 3u);
    EXPECT_EQ(vector, (Orrin::Vector<uint32_t> { 9, 1, 4 }));
}

} // namespace

namespace {

// The whole history of adds and removals decides the layout; this order was worked out independently from the
// placement rules (start slot, triangular walk, last deleted slot reused, growth, shrink and rebuild order).
TEST(HashTable, OrderAfterMixedHistory)
{
    HashSet<uint32_t> set;
    for (uint32_t k = 0; k < 50; ++k)
        set.add(k);
    // Removing 17 of 50 leaves 33, and 6 x 33 = 198 keeps the 128 slots, so deleted slots stay
    // behind for the next insertions to meet.
    for (uint32_t k = 0; k < 50; k += 3)
        set.remove(k);
    for (uint32_t k = 100; k < 120; ++k)
        set.add(k);
    for (uint32_t k = 100; k < 120; k += 2)
        set.remove(k);
    set.add(7);
    set.add(300);
    EXPECT_EQ(set.capacity(), 128u);
    const std::vector<uint32_t> expected { 103, 1, 13, 109, 32, 37, 44, 41, 5, 101, 105, 43, 115, 49, 8, 2, 14, 4, 17, 19, 29, 31,
        38, 111, 26, 113, 28, 16, 22, 300, 20, 10, 35, 47, 119, 107, 25, 23, 11, 46, 40, 34, 7, 117 };
    EXPECT_EQ(keysInOrder(set), expected);

    HashSet<uint32_t> shrunk;
    for (uint32_t k = 0; k < 12; ++k)
        shrunk.add(k);
    // Twelve keys gave 32 slots. At 5 left, 30 < 32 halves the table to 16, and at 2 left, 12 < 16
    // halves it to 8.
    for (uint32_t k = 0; k < 10; ++k)
        shrunk.remove(k);
    EXPECT_EQ(shrunk.capacity(), 8u);
    EXPECT_EQ(keysInOrder(shrunk), (std::vector<uint32_t> { 10, 11 }));
}

} // namespace
