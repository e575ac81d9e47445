/*
 * Checks a hash set that iterates in insertion order. It keeps an array of entries in that order
 * beside an index table of slots, so a removal leaves two traces: a deleted entry in the array and
 * a tombstone in the index. A full entry array is either compacted or moved to a larger table,
 * depending on how many entries are deleted, and removals can shrink it. Edge members hash to
 * their own number, which makes index walks predictable, while Counted members reveal whether
 * removed, copied and destroyed entries release what they hold.
 */
#include "orrin/OrderedHashSet.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Orrin;

// A counted handle standing in for a string member: one pointer to a shared count.
struct Counted {
    struct Body {
        unsigned id;
        int refs;
    };
    explicit Counted(Body& body)
        : body(&body)
    {
        ++body.refs;
    }
    Counted(const Counted& other)
        : body(other.body)
    {
        if (body)
            ++body->refs;
    }
    // The source is left null, which is why the copy constructor and the destructor test body
    // first.
    Counted(Counted&& other)
        : body(std::exchange(other.body, nullptr))
    {
    }
    ~Counted()
    {
        if (body)
            --body->refs;
    }
    Body* body;
};

struct CountedHash {
    static unsigned hash(const Counted& c) { return c.body->id; }
    static bool equal(const Counted& a, const Counted& b) { return a.body->id == b.body->id; }
};

// Keys hash to themselves so that probe walks are predictable.
struct Edge {
    const void* from;
    const void* to;
    bool operator==(const Edge&) const = default;
};
struct EdgeHash {
    static unsigned hash(const Edge& e) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(e.from)); }
    static bool equal(const Edge& a, const Edge& b) { return a == b; }
};
using EdgeSet = OrderedHashSet<Edge, EdgeHash>;

Edge edge(uintptr_t n) { return { reinterpret_cast<const void*>(n), nullptr }; }

std::vector<uintptr_t> order(const EdgeSet& set)
{
    std::vector<uintptr_t> result;
    for (auto& e : set)
        result.push_back(reinterpret_cast<uintptr_t>(e.from));
    return result;
}

TEST(OrderedHashSet, SixFitThenDouble)
{
    EdgeSet set;
    EXPECT_EQ(set.tableSize(), 0u);
    for (uintptr_t i = 1; i <= 6; ++i)
        EXPECT_TRUE(set.add(edge(i * 10)).inserted);
    EXPECT_EQ(set.tableSize(), 8u);
    EXPECT_EQ(set.entryCapacity(), 6u);
    // Eight index slots go with room for six entries, so the seventh member doubles both, to 16
    // and 12.
    set.add(edge(70));
    EXPECT_EQ(set.tableSize(), 16u);
    EXPECT_EQ(set.entryCapacity(), 12u);
    EXPECT_EQ(order(set), (std::vector<uintptr_t> { 10, 20, 30, 40, 50, 60, 70 }));
}

// Four-byte members whose traits mark a deleted slot with all ones and otherwise keep the generic test.
struct SmallMemberTraits : GenericHashTraits<uint32_t> {
    static void constructDeletedValue(uint32_t& slot) { slot = ~0u; }
};

TEST(OrderedHashSet, FourByteMembersAreReadWithinThemselves)
{
    // Six members fill the entry array exactly, so the last one ends the allocation.
    OrderedHashSet<uint32_t, IntHash<uint32_t>, SmallMemberTraits> set;
    for (uint32_t member = 1; member <= 6; ++member)
        EXPECT_TRUE(set.add(member).inserted);
    ASSERT_EQ(set.entryCapacity(), 6u);
    // Removing 3 and 6 leaves a gap in the middle and one in the last entry, so iteration must
    // skip both and still stop at the end of the allocation.
    EXPECT_TRUE(set.remove(3));
    EXPECT_TRUE(set.remove(6));
    EXPECT_EQ(std::vector<uint32_t>(set.begin(), set.end()), (std::vector<uint32_t> { 1, 2, 4, 5 }));
    auto copy = set;
    EXPECT_EQ(std::vector<uint32_t>(copy.begin(), copy.end()), (std::vector<uint32_t> { 1, 2, 4, 5 }));
    EXPECT_FALSE(copy.contains(3));
}

TEST(OrderedHashSet, CompactWhenManyDeleted)
{
    EdgeSet set;
    for (uintptr_t i = 1; i <= 6; ++i)
        set.add(edge(i));
    set.remove(edge(1));
    set.remove(edge(3));
    set.remove(edge(5));
    // The array is full, but 3 of its 6 entries are deleted, so the live ones are packed together
    // at the same size: 3 + 1 = 4 used.
    set.add(edge(9));
    EXPECT_EQ(set.tableSize(), 8u);
    EXPECT_EQ(set.usedEntryCount(), 4u);
    EXPECT_EQ(order(set), (std::vector<uintptr_t> { 2, 4, 6, 9 }));
}

TEST(OrderedHashSet, DoubleWhenFewDeleted)
{
    EdgeSet set;
    for (uintptr_t i = 1; i <= 6; ++i)
        set.add(edge(i));
    set.remove(edge(2));
    set.remove(edge(4));
    // With only 2 of 6 deleted the table doubles instead; the deleted entries are dropped on the
    // way, leaving 4 + 1 = 5 used.
    set.add(edge(9));
    EXPECT_EQ(set.tableSize(), 16u);
    EXPECT_EQ(set.usedEntryCount(), 5u);
    EXPECT_EQ(order(set), (std::vector<uintptr_t> { 1, 3, 5, 6, 9 }));
}

TEST(OrderedHashSet, PresentMemberAndReAdd)
{
    EdgeSet set;
    set.add(edge(1));
    set.add(edge(2));
    set.add(edge(3));
    auto again = set.add(edge(2));
    EXPECT_FALSE(again.inserted);
    EXPECT_EQ(again.entry.position(), 1u);
    EXPECT_EQ(set.size(), 3u);
    EXPECT_EQ(set.usedEntryCount(), 3u);
    EXPECT_TRUE(set.remove(edge(1)));
    EXPECT_FALSE(set.remove(edge(1)));
    set.add(edge(1));
    EXPECT_EQ(order(set), (std::vector<uintptr_t> { 2, 3, 1 }));
}

TEST(OrderedHashSet, ShrinkAtQuarter)
{
    EdgeSet set;
    for (uintptr_t i = 1; i <= 12; ++i)
        set.add(edge(i));
    ASSERT_EQ(set.tableSize(), 16u);
    ASSERT_EQ(set.usedEntryCount(), 12u);
    // Nine removals leave 3 of 12, a quarter, which still holds the size; the tenth leaves 2 and
    // halves it, dropping the deleted entries.
    for (uintptr_t i = 1; i <= 9; ++i) {
        set.remove(edge(i));
        EXPECT_EQ(set.tableSize(), 16u) << i;
    }
    set.remove(edge(10));
    EXPECT_EQ(set.tableSize(), 8u);
    EXPECT_EQ(set.usedEntryCount(), 2u);
    EXPECT_EQ(order(set), (std::vector<uintptr_t> { 11, 12 }));

    EdgeSet eight;
    for (uintptr_t i = 1; i <= 6; ++i)
        eight.add(edge(i));
    for (uintptr_t i = 1; i <= 6; ++i)
        eight.remove(edge(i));
    EXPECT_EQ(eight.tableSize(), 8u);
    EXPECT_TRUE(eight.isEmpty());
    EXPECT_EQ(eight.begin(), eight.end());
}

TEST(OrderedHashSet, TombstoneReuse)
{
    // 1 and 9 start at index slot 1; 9 goes to slot 2. Removing 1 leaves a tombstone at slot 1 that 17 reuses.
    EdgeSet set;
    set.add(edge(1));
    set.add(edge(9));
    set.remove(edge(1));
    set.add(edge(17));
    // The index slot is reused but the entry is not: 17 is appended, so the deleted entry of 1
    // still counts among the three used.
    EXPECT_EQ(set.usedEntryCount(), 3u);
    EXPECT_EQ(order(set), (std::vector<uintptr_t> { 9, 17 }));
    EXPECT_TRUE(set.contains(edge(17)));
    EXPECT_TRUE(set.contains(edge(9)));
    EXPECT_FALSE(set.contains(edge(1)));
}

TEST(OrderedHashSet, CopySizes)
{
    struct Case {
        uintptr_t live;
        uint32_t tableSize;
        uint32_t capacity;
    };
    // A copy takes the smallest table with room for the live entries: 3/4 of the slots up to 1024,
    // half beyond, so 768 fits in 1024 slots and 769 needs 2048.
    const Case cases[] = { { 1, 8, 6 }, { 6, 8, 6 }, { 7, 16, 12 }, { 24, 32, 24 }, { 25, 64, 48 }, { 768, 1024, 768 }, { 769, 2048, 1024 }, { 1025, 4096, 2048 } };
    for (auto& c : cases) {
        EdgeSet set;
        for (uintptr_t i = 1; i <= c.live; ++i)
            set.add(edge(i));
        EdgeSet copy(set);
        EXPECT_EQ(copy.tableSize(), c.tableSize) << c.live;
        EXPECT_EQ(copy.entryCapacity(), c.capacity) << c.live;
        EXPECT_EQ(order(copy), order(set));
    }
    EdgeSet emptied;
    emptied.add(edge(1));
    emptied.remove(edge(1));
    EdgeSet copy(emptied);
    EXPECT_EQ(copy.tableSize(), 0u);

    EdgeSet self;
    self.add(edge(4));
    auto& alias = self;
    self = alias;
    EXPECT_EQ(order(self), (std::vector<uintptr_t> { 4 }));
}

TEST(OrderedHashSet, RemovedMembersAreReleased)
{
    // Sized up front, because handles keep the addresses of these elements and a reallocation
    // would leave them dangling.
    std::vector<Counted::Body> bodies(40);
    for (unsigned i = 0; i < bodies.size(); ++i)
        bodies[i] = { i, 0 };
    {
        OrderedHashSet<Counted, CountedHash> set;
        for (auto& body : bodies)
            set.add(Counted(body));
        for (auto& body : bodies)
            EXPECT_EQ(body.refs, 1);
        for (unsigned i = 0; i < 30; ++i) {
            EXPECT_TRUE(set.remove(Counted(bodies[i])));
            // The temporary passed to remove was counted too but is gone here, so 0 means the
            // member was released at once, not at a later rebuild.
            EXPECT_EQ(bodies[i].refs, 0) << i;
        }
        for (unsigned i = 30; i < 40; ++i)
            EXPECT_EQ(bodies[i].refs, 1);
        OrderedHashSet<Counted, CountedHash> copy(set);
        for (unsigned i = 30; i < 40; ++i)
            EXPECT_EQ(bodies[i].refs, 2);
    }
    // A deleted entry destroyed a second time would show as -1 here.
    for (auto& body : bodies)
        EXPECT_EQ(body.refs, 0);
}

} // namespace
