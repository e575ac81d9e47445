#include "orrin/MallocPolicy.h"
#include "orrin/Vector.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <utility>

namespace {

using List = Orrin::ReferenceWrapperVector<int>;

// Storage an arena would lend: the tag word, then room for `slots` references.
template<size_t slots>
struct LenderMemory {
    alignas(8) std::byte bytes[Orrin::LendingMalloc::tagSize + slots * sizeof(void*)];

    std::reference_wrapper<int>* lend() { return static_cast<std::reference_wrapper<int>*>(Orrin::LendingMalloc::lend(bytes)); }
};

// The lender's memory is on the stack here: the sanitizer build stops the test if any step frees it.
TEST(LentStorage, AVectorUsesLentStorageInPlaceAndNeverFreesIt)
{
    int values[6] = { 10, 11, 12, 13, 14, 15 };
    LenderMemory<3> memory;
    auto* storage = memory.lend();
    {
        auto list = List::onLentStorage(storage, 3);
        EXPECT_TRUE(list.isEmpty());
        EXPECT_EQ(list.capacity(), 3u);
        for (int i = 0; i < 3; ++i)
            list.append(values[i]);
        EXPECT_EQ(list.data(), storage);

        // Moving hands the storage over; the moved-from list holds none.
        List moved = std::move(list);
        EXPECT_EQ(moved.data(), storage);
        EXPECT_EQ(list.data(), nullptr);

        // A copy gets a heap block of its own.
        List copy = moved;
        EXPECT_NE(copy.data(), storage);
        EXPECT_EQ(&copy[2].get(), &values[2]);

        // Growing past the lent room moves to the heap, keeping the elements in order.
        for (int i = 3; i < 6; ++i)
            moved.append(values[i]);
        EXPECT_NE(moved.data(), storage);
        ASSERT_EQ(moved.size(), 6u);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(&moved[i].get(), &values[i]);
    }
    // Each way of letting go of lent storage leaves it to the lender.
    {
        auto list = List::onLentStorage(memory.lend(), 3);
        list.append(values[0]);
        list.clear();
        EXPECT_EQ(list.capacity(), 0u);
    }
    {
        auto list = List::onLentStorage(memory.lend(), 3);
        list.append(values[0]);
        list.shrinkToFit();
        EXPECT_EQ(list.capacity(), 1u);
        EXPECT_EQ(&list[0].get(), &values[0]);
    }
    {
        auto list = List::onLentStorage(memory.lend(), 3);
        list = List { std::ref(values[4]) };
        EXPECT_EQ(&list[0].get(), &values[4]);
    }
}

TEST(LentStorage, NoRoomLendsNothing)
{
    LenderMemory<1> memory;
    auto list = List::onLentStorage(memory.lend(), 0);
    EXPECT_EQ(list.data(), nullptr);
    EXPECT_EQ(list.capacity(), 0u);
}

} // namespace
