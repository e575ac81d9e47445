/*
 * Checks the arena that passes allocate from: raw blocks, containers that grow inside it, and the
 * rule that one arena is open at a time. The containers and makePassObject are not handed an
 * arena, so declaration order matters: the PassArena opens first and, as a local, closes last.
 */
#include "WGSL/PassArena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace WGSL;

namespace {

// Requests around the block sizes the arena steps through: each block must be writable whole, aligned and
// apart from every other.
TEST(PassArena, BlocksOfEverySizeAreAlignedWritableAndApart)
{
    // The closing 3 asks for a tiny block right after one of 1048577 bytes.
    const size_t sizes[] = { 1, 15, 16, 17, 4096, 16383, 16384, 16385, 40000, 100000, 262144, 262145, 1 << 20, (1 << 20) + 1, 3 };
    PassArena arena;
    struct Block {
        unsigned char* bytes;
        size_t size;
    };
    std::vector<Block> blocks;
    for (unsigned round = 0; round < 3; ++round) {
        for (size_t size : sizes) {
            auto* bytes = static_cast<unsigned char*>(arena.allocate(size));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % 16, 0u) << size;
            // The fill value is the block's index, 0 to 44 for 15 sizes in 3 rounds, so no two
            // blocks share one. Reading starts after the last write, which lets a later block's
            // overlap show.
            std::memset(bytes, static_cast<int>(blocks.size() & 0xff), size);
            blocks.push_back({ bytes, size });
        }
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
        auto& block = blocks[i];
        EXPECT_EQ(block.bytes[0], static_cast<unsigned char>(i & 0xff));
        EXPECT_EQ(block.bytes[block.size - 1], static_cast<unsigned char>(i & 0xff));
    }
}

TEST(PassArena, ContainersGrowInTheOpenArena)
{
    for (unsigned pass = 0; pass < 2; ++pass) {
        PassArena arena;
        PassVector<unsigned> list;
        PassHashMap<unsigned, unsigned> table;
        for (unsigned i = 0; i < 50000; ++i) {
            list.append(i);
            table.add(i + 1, i);
        }
        ASSERT_EQ(list.size(), 50000u);
        ASSERT_EQ(table.size(), 50000u);
        for (unsigned i = 0; i < 50000; i += 997) {
            EXPECT_EQ(list[i], i);
            EXPECT_EQ(table.get(i + 1), i);
        }
        auto object = makePassObject<PassVector<unsigned>>(list);
        EXPECT_EQ(object->size(), 50000u);
    }
}

TEST(PassArenaDeathTest, OneArenaAtATime)
{
    EXPECT_DEATH({
        PassArena outer;
        PassArena inner;
    }, "WGSL/PassArena\\.h:[0-9]+: .*OpenArena\\(.*PassArenaTag.*: !s_current");
}

} // namespace
