/*
 * Exercises an array whose length is set when it is built, looking at the address of its block as
 * well as its contents. Copies and assignments must end up with a block of their own, while an
 * empty array has none. Counter tallies live objects so that a leaked or doubly destroyed element
 * shows up as a wrong count, and the death test checks that indexing stops at the length.
 */
#include "orrin/FixedVector.h"
#include "orrin/Vector.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Orrin::FixedVector;

struct Counter {
    static inline int live = 0;
    Counter(int v = 0)
        : value(v)
    {
        ++live;
    }
    // Copies count as new objects; with no move constructor declared, moves come here too.
    Counter(const Counter& other)
        : value(other.value)
    {
        ++live;
    }
    Counter& operator=(const Counter&) = default;
    ~Counter() { --live; }
    bool operator==(const Counter& other) const { return value == other.value; }
    int value;
};

// A record that holds a list of itself, as constant values do.
struct Recursive {
    int value { 0 };
    FixedVector<Recursive> children;
};

TEST(FixedVector, EmptyHasNoBlock)
{
    FixedVector<int> fromList {};
    EXPECT_EQ(fromList.size(), 0u);
    EXPECT_EQ(fromList.storageForTesting(), nullptr);
    FixedVector<int> sized(0);
    EXPECT_EQ(sized.storageForTesting(), nullptr);
}

TEST(FixedVector, ConstructionAndCopy)
{
    FixedVector<std::string> three { "a", "b", "c" };
    EXPECT_EQ(three.size(), 3u);
    FixedVector<std::string> copy(three);
    EXPECT_NE(copy.storageForTesting(), three.storageForTesting());
    EXPECT_EQ(copy, three);
    FixedVector<int> zeros(4);
    for (int value : zeros)
        EXPECT_EQ(value, 0);
    Orrin::Vector<int> source { 7, 8 };
    FixedVector<int> fromVector(source);
    EXPECT_EQ(fromVector[1], 8);

    Recursive tree;
    tree.children = FixedVector<Recursive>(2);
    tree.children[1].value = 5;
    Recursive treeCopy = tree;
    EXPECT_EQ(treeCopy.children[1].value, 5);
}

TEST(FixedVector, AssignmentMakesNewBlock)
{
    Counter::live = 0;
    {
        FixedVector<Counter> a { Counter(1), Counter(2) };
        FixedVector<Counter> b { Counter(3), Counter(4) };
        // The initializer lists' temporaries are gone by now, so only the two elements in each
        // array count.
        EXPECT_EQ(Counter::live, 4);
        const void* old = a.storageForTesting();
        a = b;
        EXPECT_NE(a.storageForTesting(), old);
        EXPECT_NE(a.storageForTesting(), b.storageForTesting());
        EXPECT_EQ(a[0].value, 3);
        // Still 4: a's two old elements are gone and b's two were copied in.
        EXPECT_EQ(Counter::live, 4);

        FixedVector<Counter> empty;
        a = empty;
        EXPECT_EQ(a.storageForTesting(), nullptr);
        EXPECT_EQ(Counter::live, 2);

        const void* before = b.storageForTesting();
        auto& self = b;
        // Through the reference this is a self-assignment, which must keep the block rather than
        // free what it is about to copy.
        b = self;
        EXPECT_EQ(b.storageForTesting(), before);
        EXPECT_EQ(Counter::live, 2);
    }
    EXPECT_EQ(Counter::live, 0);
}

TEST(FixedVectorDeathTest, IndexOutOfRange)
{
    FixedVector<int> three { 1, 2, 3 };
    EXPECT_EQ(three[2], 3);
    EXPECT_DEATH((void)three[3], "orrin/FixedVector\\.h:[0-9]+: .*::at\\(.*: i < size\\(\\)");
    EXPECT_DEATH((void)FixedVector<int>()[0], "orrin/FixedVector\\.h:[0-9]+: .*::at\\(.*: i < size\\(\\)");
}

} // namespace
