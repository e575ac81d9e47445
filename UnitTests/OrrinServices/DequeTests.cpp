/*
 * Checks a growable ring-buffer queue through its public calls and, where layout matters, through
 * its private start, end, mask and buffer. DequeInspector reads those fields, makeFullWrappedRing
 * builds a full ring whose contents run past the last slot, and drain empties a deque into a
 * vector so that order can be compared. The tests follow a ring through first allocation, growth,
 * wrapping, moving and destruction, and through the checks that stop the process. The rings seen
 * here have 16, 32 or 64 slots, one of which stays free so that a full ring differs from an empty
 * one.
 */
#include "orrin/Deque.h"
#include "orrin/Function.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace Orrin {

// Reads the ring's private positions so the tests can check the layout rules directly.
template<typename DequeType>
struct DequeInspector {
    static uint64_t start(const DequeType& deque) { return deque.m_start; }
    static uint64_t end(const DequeType& deque) { return deque.m_end; }
    static uint64_t mask(const DequeType& deque) { return deque.m_mask; }
    static const void* buffer(const DequeType& deque) { return deque.m_buffer; }
    static bool usesInlineStorage(DequeType& deque) { return deque.m_buffer && deque.m_buffer == deque.inlineBuffer(); }
    static void setBorrowed(DequeType& deque, bool borrowed)
    {
        // The top bit of the capacity word marks the storage as borrowed, and the other 31 bits
        // stay as they were in both branches. While the bit is set, growing or moving the deque is
        // expected to stop the process.
        if (borrowed)
            deque.m_capacityWord |= 0x80000000u;
        else
            deque.m_capacityWord &= 0x7fffffffu;
    }
    template<typename T>
    static uint64_t positionOf(const DequeType& deque, const T& element)
    {
        // Pointer subtraction counts slots, not bytes. The element must lie in the present buffer,
        // so a reference taken before growth must not be passed in.
        return &element - static_cast<const T*>(deque.m_buffer);
    }
};

} // namespace Orrin

namespace {

using Orrin::Deque;
using IntDeque = Deque<int>;
using Inspector = Orrin::DequeInspector<IntDeque>;

// Fills a fresh deque of 16 slots so that start and end land on the requested positions (15 elements, full).
void makeFullWrappedRing(IntDeque& deque, unsigned start, std::vector<int>& expectedOrder)
{
    // Values count up from 0. With start 10, positions 0 to 14 are filled, ten takes move start to
    // 10, and ten appends put 15 on position 15 and 16 to 24 on positions 0 to 8. End is then 9
    // and the ring holds 10 to 24. Start must be 1 to 15 for end to wrap.
    int next = 0;
    for (int i = 0; i < 15; ++i)
        deque.append(next++);
    for (unsigned i = 0; i < start; ++i)
        deque.takeFirst();
    for (unsigned i = 0; i < start; ++i)
        deque.append(next++);
    for (int value = next - 15; value < next; ++value)
        expectedOrder.push_back(value);
}

std::vector<int> drain(IntDeque& deque)
{
    // This empties the deque, so callers check size, positions and last element before they drain
    // it.
    std::vector<int> result;
    while (!deque.isEmpty())
        result.push_back(deque.takeFirst());
    return result;
}

TEST(Deque, FirstAppendAllocatesSixteenAndTheSixteenthGrows)
{
    // Without inline slots an empty deque has no buffer at all, and its mask of 0 goes with a
    // capacity of 0.
    IntDeque deque;
    EXPECT_EQ(deque.capacity(), 0u);
    EXPECT_EQ(Inspector::mask(deque), 0u);
    EXPECT_EQ(Inspector::buffer(deque), nullptr);
    deque.append(0);
    EXPECT_EQ(deque.capacity(), 16u);
    EXPECT_EQ(Inspector::mask(deque), 15u);
    for (int i = 1; i < 15; ++i)
        deque.append(i);
    EXPECT_EQ(deque.capacity(), 16u);
    EXPECT_EQ(deque.size(), 15u);
    // This is the condition for a full ring: with end 15 and mask 15, (15 + 1) & 15 gives 0, which
    // is start. Filling the last slot too would make start equal end, which already means empty.
    EXPECT_EQ((Inspector::end(deque) + 1) & Inspector::mask(deque), Inspector::start(deque));
    deque.append(15);
    EXPECT_EQ(deque.capacity(), 32u);
    EXPECT_EQ(deque.size(), 16u);
    std::vector<int> expected(16);
    for (int i = 0; i < 16; ++i)
        expected[i] = i;
    EXPECT_EQ(drain(deque), expected);
}

TEST(Deque, InlineStorageHoldsFifteenThenMovesToAHeapRingOf32)
{
    using InlineDeque = Deque<std::pair<int, int>, 16>;
    using InlineInspector = Orrin::DequeInspector<InlineDeque>;
    InlineDeque deque;
    EXPECT_EQ(deque.capacity(), 16u);
    EXPECT_EQ(InlineInspector::mask(deque), 15u);
    EXPECT_TRUE(InlineInspector::usesInlineStorage(deque));
    // Fifteen elements fill the 16 inline slots as far as the free slot allows, so the next append
    // has to move them to the heap.
    for (int i = 0; i < 15; ++i)
        deque.append({ i, -i });
    EXPECT_TRUE(InlineInspector::usesInlineStorage(deque));
    deque.append(std::pair { 15, -15 });
    EXPECT_FALSE(InlineInspector::usesInlineStorage(deque));
    EXPECT_EQ(deque.capacity(), 32u);
    EXPECT_EQ(deque.last(), (std::pair { 15, -15 }));

    // Clearing frees the heap ring and returns to the 16 inline slots.
    deque.clear();
    EXPECT_TRUE(deque.isEmpty());
    EXPECT_TRUE(InlineInspector::usesInlineStorage(deque));
    EXPECT_EQ(deque.capacity(), 16u);
    EXPECT_EQ(InlineInspector::mask(deque), 15u);
    EXPECT_EQ(InlineInspector::start(deque), 0u);
    EXPECT_EQ(InlineInspector::end(deque), 0u);
}

TEST(Deque, UsedAsAStack)
{
    Deque<int, 16> stack;
    // Forty elements force two growths, from 16 to 32 at the sixteenth append and to 64 at the
    // thirty-second, so the removals below also check that both kept the order.
    for (int i = 0; i < 40; ++i)
        stack.append(i);
    for (int i = 39; i >= 0; --i) {
        EXPECT_EQ(stack.last(), i);
        stack.removeLast();
    }
    EXPECT_TRUE(stack.isEmpty());
}

struct WrappedGrowthCase {
    // Position of the first element before growth. The two fields below give the positions
    // expected after one more append has doubled the ring.
    unsigned start;
    uint64_t expectedStart;
    uint64_t expectedEnd;
};

class DequeWrappedGrowth : public testing::TestWithParam<WrappedGrowthCase> { };

TEST_P(DequeWrappedGrowth, KeepsTheGapAndTheOrder)
{
    auto parameters = GetParam();
    IntDeque deque;
    std::vector<int> expected;
    makeFullWrappedRing(deque, parameters.start, expected);
    ASSERT_EQ(Inspector::start(deque), parameters.start);
    // The subtraction is unsigned, so a case with start 0 would compare against a huge number. The
    // cases therefore need a start of at least 1.
    ASSERT_EQ(Inspector::end(deque), parameters.start - 1);
    ASSERT_EQ(deque.size(), 15u);

    deque.append(1000);
    expected.push_back(1000);
    EXPECT_EQ(deque.capacity(), 32u);
    EXPECT_EQ(Inspector::start(deque), parameters.expectedStart);
    EXPECT_EQ(Inspector::end(deque), parameters.expectedEnd);
    // The last element sits one before end. No mask is needed here because the expected ends, 10
    // and 3, are above 0.
    EXPECT_EQ(Inspector::positionOf(deque, deque.last()), parameters.expectedEnd - 1);
    EXPECT_EQ(drain(deque), expected);
}

// The part from start to slot 15 moves up by the 16 new slots while the wrapped part stays. Start
// 10 becomes 26 and end goes from 9 to 10 with the new element; start 3 becomes 19 and end goes
// from 2 to 3.
INSTANTIATE_TEST_SUITE_P(Deque, DequeWrappedGrowth,
    testing::Values(WrappedGrowthCase { 10, 26, 10 }, WrappedGrowthCase { 3, 19, 3 }));

TEST(Deque, WrappedGrowthMovesOnlyTheFrontPart)
{
    // Start 10, end 9: positions 0 to 8 stay, 10 to 15 move to 26 to 31, the new element lands at 9.
    IntDeque deque;
    std::vector<int> expected;
    makeFullWrappedRing(deque, 10, expected);
    const int* slotZeroBefore = nullptr;
    // Iteration runs from the front, so position 0 is met partway through. In this ring it holds
    // 16, the seventh element.
    for (auto& element : deque) {
        if (Inspector::positionOf(deque, element) == 0)
            slotZeroBefore = &element;
    }
    ASSERT_NE(slotZeroBefore, nullptr);
    // The value is copied before the append because growth may replace the storage the pointer
    // refers to.
    int valueAtZero = *slotZeroBefore;
    deque.append(99);
    EXPECT_EQ(Inspector::start(deque), 26u);
    EXPECT_EQ(Inspector::end(deque), 10u);
    EXPECT_EQ(Inspector::positionOf(deque, deque.first()), 26u);
    EXPECT_EQ(Inspector::positionOf(deque, deque.last()), 9u);
    for (auto& element : deque) {
        if (Inspector::positionOf(deque, element) == 0) {
            EXPECT_EQ(element, valueAtZero);
        }
    }
}

TEST(Deque, UnwrappedFullRingGrowsInPlace)
{
    IntDeque deque;
    // Thirty-one appends fill a ring of 32 that starts at 0, so nothing is wrapped and growth has
    // no front part to move. The next element simply takes position 31.
    for (int i = 0; i < 31; ++i)
        deque.append(i);
    ASSERT_EQ(deque.capacity(), 32u);
    ASSERT_EQ(Inspector::start(deque), 0u);
    ASSERT_EQ(Inspector::end(deque), 31u);
    deque.append(31);
    EXPECT_EQ(deque.capacity(), 64u);
    EXPECT_EQ(Inspector::start(deque), 0u);
    EXPECT_EQ(Inspector::positionOf(deque, deque.last()), 31u);
    EXPECT_EQ(Inspector::end(deque), 32u);
}

TEST(Deque, TakingEverythingKeepsTheCapacity)
{
    IntDeque deque;
    for (int i = 0; i < 20; ++i)
        deque.append(i);
    drain(deque);
    EXPECT_TRUE(deque.isEmpty());
    EXPECT_EQ(deque.size(), 0u);
    // An empty ring is one where start meets end, wherever that happens. Neither index has to
    // return to 0, and the 32 slots stay for reuse.
    EXPECT_EQ(Inspector::start(deque), Inspector::end(deque));
    EXPECT_EQ(deque.capacity(), 32u);
}

TEST(Deque, SizeOfAWrappedRing)
{
    // start 14, end 3 in a ring of 16 holds 5 elements.
    IntDeque deque;
    for (int i = 0; i < 14; ++i)
        deque.append(i);
    for (int i = 0; i < 14; ++i)
        deque.takeFirst();
    for (int i = 0; i < 5; ++i)
        deque.append(i);
    EXPECT_EQ(Inspector::start(deque), 14u);
    EXPECT_EQ(Inspector::end(deque), 3u);
    // The size is the masked distance from start to end: (3 - 14) & 15 is 5. The elements lie on
    // positions 14, 15, 0, 1 and 2.
    EXPECT_EQ(deque.size(), 5u);
}

struct Tracked {
    // Log of destroyed ids, or null for no logging. It is set only around the destruction under
    // test, so the temporaries and moves that build the ring leave no entries.
    static std::vector<int>* destroyed;
    int id;
    // Cleared when the object is moved from, so an id is logged by the object that last held it
    // and not by the emptied source.
    bool live { true };
    explicit Tracked(int i)
        : id(i)
    {
    }
    Tracked(Tracked&& other)
        : id(other.id)
    {
        other.live = false;
    }
    Tracked& operator=(Tracked&& other)
    {
        // The id held before is overwritten without being logged.
        id = other.id;
        live = other.live;
        other.live = false;
        return *this;
    }
    ~Tracked()
    {
        if (live && destroyed)
            destroyed->push_back(id);
    }
};
std::vector<int>* Tracked::destroyed = nullptr;

TEST(Deque, DestroysAWrappedRingByPosition)
{
    std::vector<int> destroyed;
    {
        Deque<Tracked> deque;
        for (int i = 0; i < 15; ++i)
            deque.append(Tracked(i));
        for (int i = 0; i < 12; ++i)
            deque.takeFirst();
        // Positions 12 to 14 hold 12 to 14; the next four land on 15, 0, 1, 2.
        for (int i = 15; i < 19; ++i)
            deque.append(Tracked(i));
        // Logging starts once the ring is built, so only the deque's own destruction is recorded.
        // The vector is declared outside this block because it must outlive the deque.
        Tracked::destroyed = &destroyed;
    }
    Tracked::destroyed = nullptr;
    // Destruction goes by position and not by queue order: slots 0 to 2 hold 16 to 18 and come
    // first, then slots 12 to 15 with 12 to 15.
    EXPECT_EQ(destroyed, (std::vector<int> { 16, 17, 18, 12, 13, 14, 15 }));
}

TEST(Deque, MoveOnlyElementsSurviveGrowthAndMove)
{
    Deque<std::unique_ptr<int>> deque;
    // A hundred elements take the ring through 16, 32, 64 and 128 slots, and unique_ptr can't be
    // copied, so growth has to move them.
    for (int i = 0; i < 100; ++i)
        deque.append(std::make_unique<int>(i));
    Deque<std::unique_ptr<int>> moved = std::move(deque);
    EXPECT_TRUE(deque.isEmpty());
    EXPECT_EQ(moved.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(*moved.takeFirst(), i);
}

TEST(Deque, MoveAssignmentExchanges)
{
    IntDeque a;
    IntDeque b;
    a.append(1);
    b.append(2);
    b.append(3);
    // Assignment swaps the contents, so b ends up with the old elements of a instead of being
    // empty. Code that needs an empty source must assign into an empty deque.
    a = std::move(b);
    EXPECT_EQ(drain(a), (std::vector<int> { 2, 3 }));
    EXPECT_EQ(drain(b), (std::vector<int> { 1 }));
}

TEST(Deque, InlineDequesMoveTheirElements)
{
    using InlineDeque = Deque<int, 16>;
    InlineDeque small;
    InlineDeque large;
    for (int i = 0; i < 5; ++i)
        small.append(i);
    for (int i = 0; i < 40; ++i)
        large.append(100 + i);
    InlineDeque target = std::move(small);
    EXPECT_TRUE(small.isEmpty());
    // The target's five inline elements go to large while the forty on the heap come to target, so
    // both sides must stay usable afterwards.
    target = std::move(large);
    EXPECT_EQ(target.size(), 40u);
    EXPECT_EQ(large.size(), 5u);
    EXPECT_EQ(large.takeFirst(), 0);
    EXPECT_EQ(target.takeFirst(), 100);

    // A heap ring exchanged with an inline one.
    InlineDeque third;
    third.append(7);
    target = std::move(third);
    EXPECT_EQ(target.size(), 1u);
    EXPECT_EQ(target.first(), 7);
    // Target had 40 elements and lost 100 to the take above, so third receives the 39 from 101 to
    // 139.
    EXPECT_EQ(third.size(), 39u);
    EXPECT_EQ(third.takeFirst(), 101);
    EXPECT_EQ(third.last(), 139);
}

TEST(Deque, FunctionsAreMovedOneByOne)
{
    Deque<Orrin::Function<int()>> work;
    for (int i = 0; i < 50; ++i)
        work.append([i] { return i * 2; });
    int sum = 0;
    while (!work.isEmpty())
        sum += work.takeFirst()();
    EXPECT_EQ(sum, 2 * (49 * 50 / 2));
}

using DequeDeathTest = testing::Test;

TEST(Deque, AppendingItsOwnElementWhenFull)
{
    Deque<std::string> deque;
    // Strings of 32 characters are too long for the usual in-object buffer, so a reference left
    // pointing at released storage is likely to show up as wrong text.
    for (int i = 0; i < 15; ++i)
        deque.append(std::string(32, static_cast<char>('a' + i)));
    EXPECT_EQ(deque.capacity(), 16u);
    // The ring is full: the argument lives in the storage that growth replaces.
    deque.append(deque.first());
    EXPECT_EQ(deque.capacity(), 32u);
    EXPECT_EQ(deque.last(), std::string(32, 'a'));
    EXPECT_EQ(deque.first(), std::string(32, 'a'));
}

TEST(DequeDeathTest, TakingFromAnEmptyDequeStops)
{
    EXPECT_DEATH({ IntDeque deque; deque.takeFirst(); }, "isEmpty");
    // Here start and end meet at position 1 of an allocated ring, so the check must compare the
    // two and not just look for a missing buffer.
    EXPECT_DEATH({ IntDeque deque; deque.append(1); deque.takeFirst(); deque.takeFirst(); }, "isEmpty");
    using InlineDeque = Deque<int, 16>;
    EXPECT_DEATH({ InlineDeque deque; deque.takeLast(); }, "isEmpty");
    EXPECT_DEATH({ InlineDeque deque; deque.removeLast(); }, "isEmpty");
    EXPECT_DEATH({ IntDeque deque; deque.first(); }, "isEmpty");
    EXPECT_DEATH({ IntDeque deque; deque.last(); }, "isEmpty");
}

TEST(DequeDeathTest, BorrowedStorageCannotBeReplaced)
{
    // EXPECT_DEATH runs its statement in a child process and matches the pattern against that
    // process's error output. One element is present, so fourteen more fill the ring and the
    // twenty in the loop are sure to need growth.
    EXPECT_DEATH({
        IntDeque deque;
        deque.append(1);
        Inspector::setBorrowed(deque, true);
        for (int i = 0; i < 20; ++i)
            deque.append(i);
    }, "orrin/Deque\\.h:[0-9]+: .*::crashIfBorrowed\\(.*: !\\(m_capacityWord & borrowedBit\\)");
    EXPECT_DEATH({
        IntDeque deque;
        deque.append(1);
        Inspector::setBorrowed(deque, true);
        IntDeque other = std::move(deque);
    }, "orrin/Deque\\.h:[0-9]+: .*::crashIfBorrowed\\(.*: !\\(m_capacityWord & borrowedBit\\)");
}

struct Huge {
    // The implicit conversion from int lets append(1) compile without a 256 MiB object at the
    // call.
    Huge(int) { }
    char bytes[1 << 28];
};

TEST(DequeDeathTest, ARingBeyondTheBlockLimitStops)
{
    // 16 slots of 256 MiB exceed the 2^31 - 1 byte limit, so the first append stops before allocating, and
    // before it builds the element on the stack.
    EXPECT_DEATH({ Deque<Huge> deque; deque.append(1); }, "orrin/Deque\\.h:[0-9]+: .*::checkGrowthLimit\\(.*: grownCapacity\\(\\) <= maximumBlockSize / sizeof\\(T\\)");
}

} // namespace
