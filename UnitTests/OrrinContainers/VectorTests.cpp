/*
 * Tests the storage rules of Vector by what can be seen from outside: capacity, data pointers,
 * allocator calls and instrumented element types. CountingMalloc and RecordingMalloc serve as
 * allocators, while Tracked, Handle and Marked show how elements are copied, moved and destroyed.
 * The counters are static and shared between tests, so tests that count reset them first. Much of
 * the work is on arguments that live inside the vector being changed, and on stopping storage
 * changes while a vector is borrowed. Such stops are checked with death tests, which run their
 * statement in a child process.
 */
#include "orrin/Vector.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <utility>

namespace {

using Orrin::Vector;

// Records every request and hands out real blocks, so the exact sizes that containers ask for can be checked.
struct CountingMalloc {
    // Shared by all CountedVector instantiations, whatever the element type or inline capacity, so
    // call reset() before counting.
    static inline size_t mallocCount = 0;
    static inline size_t freeCount = 0;
    static inline size_t lastBytes = 0;
    static void reset() { mallocCount = freeCount = lastBytes = 0; }
    static void* malloc(size_t bytes)
    {
        ++mallocCount;
        lastBytes = bytes;
        return Orrin::fastMalloc(bytes);
    }
    static void free(void* block)
    {
        ++freeCount;
        Orrin::fastFree(block);
    }
};

// Records the size asked for and returns one small block: lets a test ask for a huge capacity without memory.
struct RecordingMalloc {
    static inline size_t lastBytes = 0;
    // One block of 64 bytes serves every request, whatever size was asked for. Vectors on this
    // allocator must stay empty or tiny, and two of them holding elements at once would overwrite
    // each other.
    alignas(16) static inline unsigned char block[64];
    static void* malloc(size_t bytes)
    {
        lastBytes = bytes;
        return block;
    }
    static void free(void*) { }
};

template<typename T, size_t inlineCapacity = 0>
using CountedVector = Vector<T, inlineCapacity, Orrin::CrashOnOverflow, 16, CountingMalloc>;

// Counts live instances, copies, moves and destructions.
struct Tracked {
    // Goes up in all three constructors and down in the destructor, so it returns to 0 when they
    // balance. Calling reset() while instances exist breaks that balance; the assignment tests do
    // so and look only at copies and destructions.
    static inline int live = 0;
    static inline int copies = 0;
    static inline int moves = 0;
    static inline int destructions = 0;
    static void reset() { live = copies = moves = destructions = 0; }

    Tracked(int v = 0)
        : value(v)
    {
        ++live;
    }
    Tracked(const Tracked& other)
        : value(other.value)
    {
        ++live;
        ++copies;
    }
    Tracked(Tracked&& other)
        : value(other.value)
    {
        other.value = -1;
        ++live;
        ++moves;
    }
    Tracked& operator=(const Tracked& other)
    {
        value = other.value;
        ++copies;
        return *this;
    }
    // Unlike the move constructor, this leaves the source's value as it was and touches no
    // counter.
    Tracked& operator=(Tracked&&) = default;
    ~Tracked()
    {
        --live;
        ++destructions;
    }
    bool operator==(const Tracked& other) const { return value == other.value; }
    int value;
};

// A counted handle that opts in to byte-copy relocation, like a string or a Ref.
struct Handle {
    static inline int refs = 0;
    // Takes a non-null pointer: refs rises here in any case, while the destructor lowers it only
    // when a pointer is held.
    explicit Handle(int* p)
        : pointer(p)
    {
        ++refs;
    }
    Handle(const Handle& other)
        : pointer(other.pointer)
    {
        ++refs;
    }
    // The count travels with the pointer: refs stays the same, and the emptied source skips its
    // decrement when destroyed.
    Handle(Handle&& other)
        : pointer(std::exchange(other.pointer, nullptr))
    {
    }
    ~Handle()
    {
        if (pointer)
            --refs;
    }
    int* pointer;
};

} // namespace

// A specialization must be declared in a namespace enclosing the template, hence the break in the
// unnamed namespace, and before Vector<Handle> is first instantiated. Byte copying works for
// Handle because it holds just a pointer and no address of itself; the old bytes are then dropped
// without running the destructor.
template<>
struct Orrin::VectorTraits<Handle> : Orrin::VectorTraitsMovableWithMemcpy { };

namespace {

TEST(VectorGrowth, CapacitySequenceFromEmpty)
{
    Vector<int> vector;
    EXPECT_EQ(vector.capacity(), 0u);
    EXPECT_EQ(vector.data(), nullptr);
    // After the minimum of 16, a full vector grows by half, rounded down: 16 + 8 = 24, 81 + 40 =
    // 121, 2053 + 1026 = 3079.
    const size_t expected[] = { 16, 24, 36, 54, 81, 121, 181, 271, 406, 609, 913, 1369, 2053, 3079 };
    size_t seen[std::size(expected)];
    size_t count = 0;
    size_t last = 0;
    // Ends on the number of capacities seen, not on i: the fourteenth, 3079, comes with the 2054th
    // append, when 2053 slots are full. Starting last at 0, the capacity of an empty vector, makes
    // 16 the first entry.
    for (int i = 0; count < std::size(expected); ++i) {
        vector.append(i);
        if (vector.capacity() != last)
            seen[count++] = last = vector.capacity();
    }
    for (size_t i = 0; i < count; ++i)
        EXPECT_EQ(seen[i], expected[i]) << i;
    for (size_t i = 0; i < vector.size(); ++i)
        ASSERT_EQ(vector[i], static_cast<int>(i));
}

TEST(VectorGrowth, ThresholdsAndReservation)
{
    struct Case {
        size_t reserved;
        size_t appends;
        size_t capacity;
    };
    // A reservation is taken exactly, and the growth rule applies once it is exceeded. From 1 or 3
    // slots, adding half gives 1 or 4, so the minimum of 16 wins; from 40 it gives 60.
    const Case cases[] = {
        { 0, 16, 16 }, { 0, 17, 24 }, { 0, 25, 36 }, { 1, 1, 1 }, { 1, 2, 16 }, { 3, 3, 3 }, { 3, 4, 16 }, { 40, 41, 60 },
    };
    for (auto& c : cases) {
        Vector<int> vector;
        vector.reserveCapacity(c.reserved);
        for (size_t i = 0; i < c.appends; ++i)
            vector.append(static_cast<int>(i));
        EXPECT_EQ(vector.capacity(), c.capacity) << c.reserved << " " << c.appends;
    }
}

TEST(VectorGrowth, InlineCapacityGrowth)
{
    Vector<int, 4> small;
    const int* inlineStart = small.data();
    EXPECT_EQ(small.capacity(), 4u);
    for (int i = 0; i < 4; ++i)
        small.append(i);
    EXPECT_EQ(small.data(), inlineStart);
    small.append(4);
    // Half more than 4 is 6, below the minimum of 16; the 32 inline slots further down grow to 48
    // by the plain rule.
    EXPECT_EQ(small.capacity(), 16u);
    EXPECT_NE(small.data(), inlineStart);

    Vector<int, 32> larger;
    for (int i = 0; i < 33; ++i)
        larger.append(i);
    EXPECT_EQ(larger.capacity(), 48u);
    for (int i = 0; i < 33; ++i)
        EXPECT_EQ(larger[i], i);
}

TEST(VectorGrowth, ReserveSmallerOrEqualDoesNothing)
{
    CountingMalloc::reset();
    CountedVector<int> vector;
    vector.reserveCapacity(0);
    EXPECT_EQ(CountingMalloc::mallocCount, 0u);
    vector.reserveCapacity(10);
    EXPECT_EQ(CountingMalloc::mallocCount, 1u);
    EXPECT_EQ(CountingMalloc::lastBytes, 10 * sizeof(int));
    const int* buffer = vector.data();
    vector.reserveCapacity(10);
    vector.reserveCapacity(5);
    EXPECT_EQ(vector.data(), buffer);
    EXPECT_EQ(CountingMalloc::mallocCount, 1u);
}

using Recorded64 = Vector<uint64_t, 0, Orrin::CrashOnOverflow, 16, RecordingMalloc>;
using Recorded32 = Vector<uint32_t, 0, Orrin::CrashOnOverflow, 16, RecordingMalloc>;

TEST(VectorGrowth, CapacityLimit)
{
    Recorded64 vector;
    // The largest count accepted for 8-byte elements: 268435455 * 8 = 2147483640 bytes. One more
    // reaches 2147483648, as do 536870912 elements of 4 bytes, so the limit is on bytes and not on
    // the element count. No element is appended, so the small shared block is not written.
    vector.reserveCapacity(0x0FFFFFFF);
    EXPECT_EQ(RecordingMalloc::lastBytes, 2147483640u);
    EXPECT_DEATH(
        {
            Recorded64 tooLarge;
            tooLarge.reserveCapacity(0x10000000);
        },
        "orrin/Vector\\.h:[0-9]+: .*::checkCapacityLimit\\(.*: n <= vectorMaximumBlockBytes / sizeof\\(T\\)");
    EXPECT_DEATH(
        {
            Recorded32 tooLarge;
            tooLarge.reserveCapacity(536870912);
        },
        "orrin/Vector\\.h:[0-9]+: .*::checkCapacityLimit\\(.*: n <= vectorMaximumBlockBytes / sizeof\\(T\\)");
}

TEST(VectorGrowth, AppendOwnElementWhenFull)
{
    Vector<std::string> vector;
    for (int i = 0; i < 16; ++i)
        vector.append(std::string(40, 'a' + i));
    ASSERT_EQ(vector.size(), vector.capacity());
    // The argument refers to slot 0 of the block that this append replaces, so its value has to be
    // taken before the old block is released.
    vector.append(vector[0]);
    EXPECT_EQ(vector.last(), std::string(40, 'a'));
    EXPECT_EQ(vector.first(), std::string(40, 'a'));

    Vector<int> ints;
    for (int i = 0; i < 16; ++i)
        ints.append(i + 100);
    ints.append(ints[3]);
    EXPECT_EQ(ints.last(), 103);
}

TEST(VectorGrowth, ExpandCapacityRebasesOnlyLiveElements)
{
    Vector<int> vector { 1, 2, 3 };
    int* pastEnd = vector.data() + vector.size();
    // A pointer to the end of the live elements counts as an outside pointer and comes back
    // unchanged, though the block has been replaced. It is only compared here, not read.
    EXPECT_EQ(vector.expandCapacity(10, pastEnd), pastEnd);
    int* second = vector.data() + 1;
    int* rebased = vector.expandCapacity(vector.capacity() + 1, second);
    EXPECT_EQ(rebased, vector.data() + 1);
    EXPECT_EQ(*rebased, 2);
}

TEST(VectorGrowth, ByteCopyRelocationLeavesCountsAlone)
{
    int target = 0;
    Handle::refs = 0;
    {
        Vector<Handle> handles;
        for (int i = 0; i < 100; ++i)
            handles.append(Handle(&target));
        EXPECT_EQ(Handle::refs, 100);
        // Running destructors on the old bytes would drop refs below 100, and copying without
        // destroying would raise it.
        handles.reserveCapacity(1000);
        EXPECT_EQ(Handle::refs, 100);
    }
    EXPECT_EQ(Handle::refs, 0);

    Tracked::reset();
    {
        Vector<Tracked> tracked;
        for (int i = 0; i < 17; ++i)
            tracked.append(Tracked(i));
        // Element-by-element relocation: the 16 elements moved at the growth were destroyed in the old block.
        EXPECT_EQ(Tracked::live, 17);
        for (int i = 0; i < 17; ++i)
            EXPECT_EQ(tracked[i].value, i);
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(VectorBorrow, IterationSetsAndRestoresFlag)
{
    Vector<int> vector { 1, 2, 3 };
    EXPECT_FALSE(vector.isBorrowed());
    int sum = 0;
    for (int& value : vector) {
        EXPECT_TRUE(vector.isBorrowed());
        // The nested loop borrows the vector again. When it ends, the flag must go back to set,
        // not to clear, since the outer loop is still running.
        for (int& inner : vector)
            sum += inner;
        EXPECT_TRUE(vector.isBorrowed());
        sum += value;
        if (value == 2)
            break;
    }
    // The inner sum 6 plus value 1, then 6 plus 2, where break leaves the outer loop: 15. That
    // early exit has to give back the borrow too.
    EXPECT_EQ(sum, 6 + 1 + 6 + 2);
    EXPECT_FALSE(vector.isBorrowed());
    // The temporary made by rend() is gone before the body runs; its end must not clear the flag
    // while the loop's own iterator still lives.
    for (auto it = vector.rbegin(); it != vector.rend(); ++it)
        EXPECT_TRUE(vector.isBorrowed());
    EXPECT_FALSE(vector.isBorrowed());
    {
        auto scope = vector.borrow();
        EXPECT_TRUE(vector.isBorrowed());
    }
    EXPECT_FALSE(vector.isBorrowed());
}

TEST(VectorBorrow, AppendWithinCapacityWhileIterating)
{
    Vector<int> vector;
    vector.reserveCapacity(8);
    vector.append(1);
    // The end is fixed when the loop starts, so the appended 2 is not visited and the body runs
    // once. With 8 slots reserved no block is replaced, which is why appending is allowed during a
    // borrow.
    for (int value : vector)
        vector.append(value + 1);
    EXPECT_EQ(vector.size(), 2u);
    {
        auto scope = vector.borrow();
        while (vector.size() < 8)
            vector.append(static_cast<int>(vector.size()));
    }
    EXPECT_EQ(vector.size(), 8u);
    EXPECT_EQ(vector.capacity(), 8u);
}

TEST(VectorBorrowDeathTest, StorageChangesWhileBorrowedStop)
{
    const char* const borrowed = "orrin/Vector\\.h:[0-9]+: .*::crashIfBorrowed\\(.*: !isBorrowed\\(\\)";
    // Hands back 16 elements in 16 slots, so one more element needs a new block.
    auto full = [] {
        Vector<int> vector;
        for (int i = 0; i < 16; ++i)
            vector.append(i);
        return vector;
    };
    EXPECT_DEATH(
        {
            auto vector = full();
            for (int value : vector)
                vector.append(value);
        },
        borrowed);
    EXPECT_DEATH(
        {
            auto vector = full();
            for ([[maybe_unused]] int value : vector)
                vector.reserveCapacity(100);
        },
        borrowed);
    // Needs 18 slots, and the fill below needs 40, so both would replace the block that the loop
    // is reading.
    EXPECT_DEATH(
        {
            auto vector = full();
            Vector<int> more(2);
            for ([[maybe_unused]] int value : vector)
                vector.insertSpan(0, more.span());
        },
        borrowed);
    EXPECT_DEATH(
        {
            auto vector = full();
            for ([[maybe_unused]] int value : vector)
                vector.fill(0, 40);
        },
        borrowed);
    EXPECT_DEATH(
        {
            auto vector = full();
            auto scope = vector.borrow();
            Vector<int> other = std::move(vector);
        },
        borrowed);
    EXPECT_DEATH(
        {
            auto vector = full();
            auto scope = vector.borrow();
            vector = Vector<int> { 1 };
        },
        borrowed);
    // Created with new because a local vector would be destroyed after scope, when the borrow is
    // already over; delete runs the destructor while scope still exists.
    EXPECT_DEATH(
        {
            auto* vector = new Vector<int>(full());
            auto scope = vector->borrow();
            delete vector;
        },
        borrowed);
}

TEST(VectorDeathTest, IndexOutOfRangeStops)
{
    const char* const outOfRange = "orrin/Vector\\.h:[0-9]+: .*::at\\(.*: i < size\\(\\)";
    Vector<int> vector { 1, 2, 3 };
    EXPECT_EQ(vector[2], 3);
    EXPECT_DEATH((void)vector[3], outOfRange);
    EXPECT_DEATH((void)Vector<int>().first(), outOfRange);
    EXPECT_DEATH((void)Vector<int>().last(), outOfRange);
    // Position 3 equals size() and passes the first half of the check; the second half, count <= 3
    // - 3, is what stops it.
    EXPECT_DEATH(vector.remove(3), "orrin/Vector\\.h:[0-9]+: .*::remove\\(.*: position <= size\\(\\) && count <= size\\(\\) - position");
    EXPECT_DEATH(Vector<int>().removeLast(), "orrin/Vector\\.h:[0-9]+: .*::removeLast\\(.*: !isEmpty\\(\\)");
    // Reported by at() and not by removeLast(): the element is read before it is removed.
    EXPECT_DEATH(Vector<int>().takeLast(), outOfRange);
}

TEST(VectorInsertSpan, Positions)
{
    const int extra[] = { 7, 8 };
    Vector<int> atEnd { 1, 2, 3 };
    atEnd.insertSpan(3, std::span<const int>(extra));
    EXPECT_EQ(atEnd, (Vector<int> { 1, 2, 3, 7, 8 }));

    Vector<int> atStart { 1, 2, 3 };
    atStart.insertSpan(0, std::span<const int>(extra));
    EXPECT_EQ(atStart, (Vector<int> { 7, 8, 1, 2, 3 }));

    Vector<int> empty { 1 };
    empty.insertSpan(1, std::span<const int>());
    EXPECT_EQ(empty, (Vector<int> { 1 }));

    Vector<int> grows { 1, 2, 3 };
    int many[20];
    for (int i = 0; i < 20; ++i)
        many[i] = 100 + i;
    grows.insertSpan(1, std::span<const int>(many));
    ASSERT_EQ(grows.size(), 23u);
    EXPECT_EQ(grows[0], 1);
    EXPECT_EQ(grows[1], 100);
    EXPECT_EQ(grows[21], 2);
    // The growth rule would offer 16 from 3 slots; the 23 needed are more, so they decide.
    EXPECT_EQ(grows.capacity(), 23u);

    EXPECT_DEATH(atEnd.insertSpan(atEnd.size() + 1, std::span<const int>(extra)), "orrin/Vector\\.h:[0-9]+: .*::insertSpan\\(.*: position <= size\\(\\)");
}

// Inserting a vector's own elements, with room to spare (the shift moves them) and when full (growth frees
// them); std::string elements make a read of moved-from or freed storage show.
TEST(VectorInsertSpan, OwnElements)
{
    Vector<std::string> roomy;
    roomy.reserveInitialCapacity(16);
    for (const char* text : { "alpha-long-enough-to-allocate", "beta-long-enough-to-allocate", "gamma-long-enough-to-allocate" })
        roomy.append(std::string(text));
    // Shifting by two sends beta and gamma from slots 1 and 2 to 3 and 4, and alpha to slot 2, so
    // reading the span's old addresses afterwards would give the wrong elements.
    roomy.insertSpan(0, std::span<const std::string>(roomy.data() + 1, 2));
    EXPECT_EQ(roomy, (Vector<std::string> { "beta-long-enough-to-allocate", "gamma-long-enough-to-allocate", "alpha-long-enough-to-allocate", "beta-long-enough-to-allocate", "gamma-long-enough-to-allocate" }));

    Vector<std::string> full { "one-long-enough-to-allocate", "two-long-enough-to-allocate" };
    // Leaves no spare slot, so inserting the vector into itself must replace the block it is
    // reading from.
    full.shrinkToFit();
    full.insertVector(1, full);
    EXPECT_EQ(full, (Vector<std::string> { "one-long-enough-to-allocate", "one-long-enough-to-allocate", "two-long-enough-to-allocate", "two-long-enough-to-allocate" }));
}

TEST(VectorFill, TruncateExtendRefill)
{
    Vector<int> vector { 1, 2, 3, 4, 5 };
    vector.fill(9, 3);
    EXPECT_EQ(vector, (Vector<int> { 9, 9, 9 }));
    EXPECT_EQ(vector.capacity(), 5u);
    vector.fill(7, 5);
    EXPECT_EQ(vector, (Vector<int> { 7, 7, 7, 7, 7 }));
    EXPECT_EQ(vector.capacity(), 5u);
    vector.fill(6, 30);
    EXPECT_EQ(vector.capacity(), 30u);
    EXPECT_EQ(vector.size(), 30u);
    EXPECT_EQ(vector[29], 6);

    Vector<int, 8> small;
    small.fill(1, 6);
    EXPECT_EQ(small.capacity(), 8u);
    small.fill(2, 9);
    // A fill takes just the slots it needs: the growth rule would have given 16 here.
    EXPECT_EQ(small.capacity(), 9u);

    Vector<std::string> strings { "a", "b", "c" };
    // The fill value is an element of the vector being refilled, and 20 elements need a new block,
    // so the value must stay readable until the last copy is made.
    strings.fill(strings[1], 20);
    for (auto& s : strings)
        EXPECT_EQ(s, "b");
}

TEST(VectorAdopt, InlineAndHeapSources)
{
    Vector<int, 4> inlineSource { 1, 2, 3 };
    // Inline storage cannot be handed over like a heap block, so the elements themselves are
    // transferred and the source is left empty.
    Vector<int, 4> fromInline(std::move(inlineSource));
    EXPECT_EQ(fromInline, (Vector<int, 4> { 1, 2, 3 }));
    EXPECT_EQ(fromInline.capacity(), 4u);
    EXPECT_TRUE(inlineSource.isEmpty());
    EXPECT_EQ(inlineSource.capacity(), 4u);

    Vector<int, 4> heapSource;
    for (int i = 0; i < 10; ++i)
        heapSource.append(i);
    const int* block = heapSource.data();
    Vector<int, 4> fromHeap(std::move(heapSource));
    EXPECT_EQ(fromHeap.data(), block);
    EXPECT_EQ(fromHeap.capacity(), 16u);
    // With its block gone, the source falls back on its 4 inline slots and can be used again, as
    // the append below shows.
    EXPECT_EQ(heapSource.capacity(), 4u);
    EXPECT_TRUE(heapSource.isEmpty());
    heapSource.append(5);
    EXPECT_EQ(heapSource[0], 5);
}

TEST(VectorConstruction, ExactAllocation)
{
    Vector<int> source;
    for (int i = 0; i < 3; ++i)
        source.append(i);
    EXPECT_EQ(source.capacity(), 16u);
    Vector<int> copy(source);
    // A copy is sized by the 3 elements, not by the source's 16 slots; a copy of an empty vector,
    // below, has no block at all.
    EXPECT_EQ(copy.capacity(), 3u);
    EXPECT_EQ(copy, source);

    Vector<int> emptyWithCapacity;
    emptyWithCapacity.reserveCapacity(16);
    Vector<int> emptyCopy(emptyWithCapacity);
    EXPECT_EQ(emptyCopy.data(), nullptr);
    EXPECT_EQ(emptyCopy.capacity(), 0u);

    CountingMalloc::reset();
    CountedVector<int> none {};
    EXPECT_EQ(CountingMalloc::mallocCount, 0u);
    CountedVector<int> five { 5, 4, 3, 2, 1 };
    EXPECT_EQ(CountingMalloc::mallocCount, 1u);
    EXPECT_EQ(five.capacity(), 5u);
    EXPECT_EQ(five[0], 5);
    EXPECT_EQ(five[4], 1);
}

TEST(VectorConstruction, FromMovesEachValue)
{
    Tracked::reset();
    Tracked values[27];
    auto vector = [&]<size_t... i>(std::index_sequence<i...>) {
        ((values[i].value = static_cast<int>(i)), ...);
        return Vector<Tracked>::from(std::move(values[i])...);
    }(std::make_index_sequence<27>());
    EXPECT_EQ(vector.capacity(), 27u);
    EXPECT_EQ(vector.size(), 27u);
    EXPECT_EQ(Tracked::copies, 0);
    for (int i = 0; i < 27; ++i) {
        EXPECT_EQ(vector[i].value, i);
        // The mark left by the move constructor; with copies still at 0, it shows that all 27
        // values were moved.
        EXPECT_EQ(values[i].value, -1);
    }
}

TEST(VectorAssignment, CopyAssignmentReusesStorage)
{
    auto make = [](int count) {
        Vector<Tracked> vector;
        for (int i = 0; i < count; ++i)
            vector.append(Tracked(i + 1000));
        return vector;
    };

    auto ten = make(10);
    const Tracked* block = ten.data();
    Vector<Tracked> two { Tracked(1), Tracked(2) };
    // Reset only after the vectors are built, so that the temporaries used in building them are
    // not counted.
    Tracked::reset();
    ten = two;
    // Two of the ten elements are assigned over and the other 8 destroyed, in the same block.
    EXPECT_EQ(Tracked::destructions, 8);
    EXPECT_EQ(Tracked::copies, 2);
    EXPECT_EQ(ten.capacity(), 16u);
    EXPECT_EQ(ten.data(), block);
    EXPECT_EQ(ten, two);

    auto five = make(5);
    auto tenAgain = make(10);
    Tracked::reset();
    five = tenAgain;
    // Five copies assign over existing elements and five construct new ones; 10 fit in the 16
    // slots, so no element is destroyed.
    EXPECT_EQ(Tracked::copies, 10);
    EXPECT_EQ(Tracked::destructions, 0);
    EXPECT_EQ(five.capacity(), 16u);

    auto small = make(5);
    auto twenty = make(20);
    CountingMalloc::reset();
    Tracked::reset();
    small = twenty;
    EXPECT_EQ(Tracked::destructions, 5);
    // Twenty elements do not fit in 16 slots, and the new block is sized to the 20, not to the 24
    // of the growth rule.
    EXPECT_EQ(small.capacity(), 20u);
    EXPECT_EQ(small, twenty);

    Vector<Tracked> noStorage;
    Vector<Tracked> three { Tracked(1), Tracked(2), Tracked(3) };
    noStorage = three;
    EXPECT_EQ(noStorage.capacity(), 3u);

    const Tracked* before = three.data();
    auto& self = three;
    // Self-assignment has to change nothing: clearing the target first would destroy the source as
    // well.
    three = self;
    EXPECT_EQ(three.data(), before);
    EXPECT_EQ(three.size(), 3u);
}

TEST(VectorAssignment, MoveAssignment)
{
    Vector<Tracked> target { Tracked(1), Tracked(2) };
    Vector<Tracked> source { Tracked(3) };
    Tracked::reset();
    target = std::move(source);
    // These are the two old elements of target. The move leaves source without storage, yet it can
    // be appended to again.
    EXPECT_EQ(Tracked::destructions, 2);
    EXPECT_EQ(target.size(), 1u);
    EXPECT_EQ(target[0].value, 3);
    EXPECT_EQ(source.data(), nullptr);
    EXPECT_EQ(source.capacity(), 0u);
    EXPECT_EQ(source.size(), 0u);
    source.append(Tracked(4));
    EXPECT_EQ(source.size(), 1u);
}

TEST(VectorDestruction, InlineNeverFreed)
{
    CountingMalloc::reset();
    {
        CountedVector<int, 4> vector { 1, 2 };
    }
    EXPECT_EQ(CountingMalloc::freeCount, 0u);
    {
        CountedVector<int, 4> vector;
        for (int i = 0; i < 20; ++i)
            vector.append(i);
    }
    EXPECT_EQ(CountingMalloc::mallocCount, CountingMalloc::freeCount);
    // Appending 20 goes from 4 inline slots to 16 and then 24: the first block is freed at the
    // 17th append, the second on destruction.
    EXPECT_EQ(CountingMalloc::freeCount, 2u);
}

TEST(VectorElements, RemoveInsertFind)
{
    Vector<std::string> vector { "a", "b", "c", "b" };
    vector.insert(1, std::string("x"));
    EXPECT_EQ(vector, (Vector<std::string> { "a", "x", "b", "c", "b" }));
    // The argument sits in slot 4, which the shift moves to slot 5; its text must still arrive at
    // the front.
    vector.insert(0, vector[4]);
    EXPECT_EQ(vector[0], "b");
    EXPECT_EQ(vector.find(std::string("c")), 4u);
    EXPECT_EQ(vector.find(std::string("zz")), Orrin::notFound);
    EXPECT_EQ(vector.removeAll(std::string("b")), 3u);
    EXPECT_EQ(vector, (Vector<std::string> { "a", "x", "c" }));
    vector.remove(0, 2);
    EXPECT_EQ(vector, (Vector<std::string> { "c" }));
    EXPECT_EQ(vector.takeLast(), "c");
    EXPECT_TRUE(vector.isEmpty());
}

TEST(VectorElements, AppendVectorToItself)
{
    Vector<std::string> vector { "a", "b", "c" };
    // The length to copy must be fixed before appending, or the vector would chase its own growing
    // end.
    vector.appendVector(vector);
    EXPECT_EQ(vector, (Vector<std::string> { "a", "b", "c", "a", "b", "c" }));
    Vector<int> numbers;
    numbers.appendVector(numbers);
    EXPECT_TRUE(numbers.isEmpty());
}

// Moving or destroying one leaves a mark, so that a read of a relocated or dead element shows.
struct Marked {
    explicit Marked(int value)
        : value(value)
    {
    }
    Marked(const Marked&) = default;
    // A moved-from element holds -1 and a destroyed one -2; the tests use positive values, so
    // either mark fails a comparison. Declaring this constructor also leaves Marked without
    // assignment, so operations on it have to construct elements rather than assign them.
    Marked(Marked&& other)
        : value(std::exchange(other.value, -1))
    {
    }
    ~Marked() { value = -2; }
    friend bool operator==(const Marked&, const Marked&) = default;
    int value;
};

TEST(VectorElements, AppendOfOwnSpanWhenFull)
{
    // Full, so the append grows and frees the storage the span points into.
    Vector<Marked> vector;
    vector.reserveCapacity(3);
    for (int value : { 1, 2, 3 })
        vector.append(Marked(value));
    ASSERT_EQ(vector.size(), vector.capacity());
    vector.append(vector.span());
    EXPECT_EQ(vector, (Vector<Marked> { Marked(1), Marked(2), Marked(3), Marked(1), Marked(2), Marked(3) }));
    // Strings, for the address sanitizer.
    Vector<std::string> strings;
    strings.reserveCapacity(2);
    strings.append(std::string(40, 'a'));
    strings.append(std::string(40, 'b'));
    strings.append(strings.span());
    EXPECT_EQ(strings, (Vector<std::string> { std::string(40, 'a'), std::string(40, 'b'), std::string(40, 'a'), std::string(40, 'b') }));
    // A part of its own elements, leaving inline storage behind.
    Vector<Marked, 2> small { Marked(7), Marked(8) };
    small.append(small.span().subspan(1));
    EXPECT_EQ(small, (Vector<Marked, 2> { Marked(7), Marked(8), Marked(8) }));
}

TEST(VectorElements, AppendRangeOfOwnElementsWhenFull)
{
    // The range's storage is freed by the growth its own append causes.
    Vector<std::string> strings;
    strings.reserveCapacity(2);
    strings.append(std::string(40, 'a'));
    strings.append(std::string(40, 'b'));
    // Iterators of a non-const vector borrow it, and growing a borrowed vector stops the program.
    // Going through a const reference gives iterators that do not block the growth.
    const auto& view = strings;
    strings.appendRange(view.begin(), view.end());
    EXPECT_EQ(strings, (Vector<std::string> { std::string(40, 'a'), std::string(40, 'b'), std::string(40, 'a'), std::string(40, 'b') }));
    Vector<Marked> marked;
    marked.reserveCapacity(3);
    for (int value : { 1, 2, 3 })
        marked.append(Marked(value));
    marked.appendRange(marked.data() + 1, marked.data() + 3);
    EXPECT_EQ(marked, (Vector<Marked> { Marked(1), Marked(2), Marked(3), Marked(2), Marked(3) }));
    // Iterators of another kind append element by element.
    std::list<int> list { 4, 5 };
    Vector<int> numbers { 1 };
    numbers.appendRange(list.begin(), list.end());
    EXPECT_EQ(numbers, (Vector<int> { 1, 4, 5 }));
}

TEST(VectorElements, AppendVectorGrowsByTheGrowthRule)
{
    // Many short appends must reallocate a logarithmic number of times, not once per append.
    Vector<int> pair { 1, 2 };
    Vector<int> target;
    Vector<int> span;
    unsigned targetGrowths = 0;
    unsigned spanGrowths = 0;
    for (unsigned i = 0; i < 10000; ++i) {
        size_t before = target.capacity();
        target.appendVector(pair);
        targetGrowths += target.capacity() != before;
        before = span.capacity();
        span.append(pair.span());
        spanGrowths += span.capacity() != before;
    }
    EXPECT_EQ(target.size(), 20000u);
    EXPECT_EQ(target[19999], 2);
    // Growing by half from 16 passes 20000 at the 19th block, 23377, so 30 leaves some room;
    // fitting exactly each time would take 10000.
    EXPECT_LE(targetGrowths, 30u);
    EXPECT_LE(spanGrowths, 30u);
    Vector<int> moved;
    unsigned movedGrowths = 0;
    for (unsigned i = 0; i < 10000; ++i) {
        size_t before = moved.capacity();
        moved.appendVector(Vector<int> { 3, 4 });
        movedGrowths += moved.capacity() != before;
    }
    EXPECT_EQ(moved.size(), 20000u);
    EXPECT_LE(movedGrowths, 30u);
}

TEST(VectorElements, ConstructAndAppendFromOwnElementWhenFull)
{
    Vector<std::string> vector;
    vector.reserveCapacity(2);
    vector.append(std::string(40, 'a'));
    vector.append(std::string(40, 'b'));
    // The vector is full: the argument lives in the storage that growth replaces.
    vector.constructAndAppend(vector[0], 0, 3);
    EXPECT_EQ(vector.size(), 3u);
    // The arguments are those of the std::string substring constructor: three characters from
    // position 0 of the forty. Slot 0 keeping its full text shows that the source was read and not
    // consumed.
    EXPECT_EQ(vector[2], "aaa");
    EXPECT_EQ(vector[0], std::string(40, 'a'));
}

TEST(ReferenceWrapperVector, NeverTouchesReferents)
{
    struct Node {
        int id;
        bool destroyed { false };
    };
    Node nodes[20];
    for (int i = 0; i < 20; ++i)
        nodes[i].id = i;
    Orrin::ReferenceWrapperVector<Node> target;
    target.append(nodes[0]);
    {
        Orrin::ReferenceWrapperVector<Node> list;
        for (auto& node : nodes)
            list.append(node);
        int expected = 0;
        for (Node& node : list)
            EXPECT_EQ(node.id, expected++);
        target = std::move(list);
        EXPECT_TRUE(list.isEmpty());
    }
    EXPECT_EQ(target.size(), 20u);
    // Same address as in the array: the vector holds references, so moving it and ending list
    // leave the nodes where they are.
    EXPECT_EQ(&target[7].get(), &nodes[7]);
}

} // namespace
