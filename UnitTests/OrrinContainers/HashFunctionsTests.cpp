/*
 * Pins hash values to exact constants and checks how a deleted slot is marked and recognised.
 * Integers, enums and pointers of equal numeric value are expected to hash alike, and pairs,
 * tuples and field lists mix several values into one hash. The traits tests write the deleted mark
 * into real memory and read it back, including for members narrower than a machine word.
 */
#include "orrin/HashFunctions.h"
#include "orrin/HashTraits.h"

#include <gtest/gtest.h>

namespace {

using namespace Orrin;

TEST(HashFunctions, IntHashWorkedValues)
{
    EXPECT_EQ(IntHash<uint32_t>::hash(0), 0xc7abf0a9u);
    EXPECT_EQ(IntHash<uint64_t>::hash(1), 0x07301504u);
    EXPECT_EQ(IntHash<uint32_t>::hash(0xffffffffu), 0xda356e7du);
    // A 64-bit key whose upper half is zero hashes like the 32-bit key of the same value.
    EXPECT_EQ(IntHash<uint64_t>::hash(0x00000000ffffffffull), 0xda356e7du);
    enum class Small : uint8_t { Zero, One };
    EXPECT_EQ(IntHash<Small>::hash(Small::One), 0x07301504u);
    EXPECT_EQ(DefaultHash<const void*>::hash(nullptr), 0xc7abf0a9u);
    EXPECT_EQ(DefaultHash<uint8_t>::hash(1), 0x07301504u);
}

TEST(HashFunctions, MixTwoHashes)
{
    EXPECT_EQ(mixTwoHashes(0, 0), 0u);
    EXPECT_EQ(mixTwoHashes(1, 0), 0x476ad3e5u);
    // Swapping the arguments changes the result, so mixing depends on order.
    EXPECT_EQ(mixTwoHashes(0, 1), 0xf68623c7u);
}

TEST(HashFunctions, PairsAndTuples)
{
    EXPECT_EQ((DefaultHash<std::pair<uint32_t, uint32_t>>::hash({ 1, 2 })), 0x34771b74u);
    // The same two numbers hash differently as a tuple than as a pair, so the two forms are not
    // interchangeable.
    EXPECT_EQ((DefaultHash<std::tuple<uint32_t, uint32_t>>::hash({ 1, 2 })), 0xa06e0f5bu);
    using InterningKey = std::tuple<uint8_t, uint8_t, uint16_t, uint32_t, uint64_t>;
    EXPECT_EQ(DefaultHash<InterningKey>::hash({ 1, 2, 3, 4, 5 }), 0xefccd96fu);
    EXPECT_TRUE(DefaultHash<InterningKey>::equal({ 1, 2, 3, 4, 5 }, { 1, 2, 3, 4, 5 }));
    EXPECT_FALSE(DefaultHash<InterningKey>::equal({ 1, 2, 3, 4, 5 }, { 1, 2, 3, 4, 6 }));
    // A pair of pointers mixes the pointers' own hashes, as the dependency edges do.
    using Edge = std::pair<const void*, const void*>;
    EXPECT_EQ(DefaultHash<Edge>::hash({ nullptr, nullptr }), 0x8a30de46u);
}

TEST(HashFunctions, FieldsHash)
{
    EXPECT_EQ(computeFieldsHash(uint8_t(2), uint32_t(0)), 0x5c2c4d54u);
    EXPECT_EQ(computeFieldsHash(uint8_t(3), uint32_t(1)), 0x01adbe5cu);
}

TEST(HashTraits, EmptyValuesAndDeletedMarker)
{
    EXPECT_EQ(HashTraits<int*>::emptyValue(), nullptr);
    EXPECT_EQ(HashTraits<unsigned>::emptyValue(), 0u);
    struct Edge {
        void* from;
        void* to;
    };
    Edge edge { &edge, &edge };
    EXPECT_FALSE(HashTraits<Edge>::isDeletedValue(edge));
    HashTraits<Edge>::constructDeletedValue(edge);
    EXPECT_TRUE(HashTraits<Edge>::isDeletedValue(edge));
    // The mark is all ones in the first word; the second word is written as null.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(edge.from), ~uintptr_t(0));
    EXPECT_EQ(edge.to, nullptr);
}

TEST(HashTraits, SmallMemberIsReadWithinItself)
{
    // A marker of all ones followed by a zero word: a full-word read would take the member for live.
    uint32_t words[2] = { ~0u, 0 };
    EXPECT_TRUE(HashTraits<uint32_t>::isDeletedValue(words[0]));
    // The reverse case: one bit short of the mark, so the all-ones neighbour must not make it look
    // deleted.
    words[0] = 0xfffffffeu;
    words[1] = ~0u;
    EXPECT_FALSE(HashTraits<uint32_t>::isDeletedValue(words[0]));
    // Alone on the heap, a full-word read runs past the allocation (caught by the address sanitizer).
    auto* single = new uint16_t(0xffff);
    EXPECT_TRUE(HashTraits<uint16_t>::isDeletedValue(*single));
    delete single;
}

} // namespace
