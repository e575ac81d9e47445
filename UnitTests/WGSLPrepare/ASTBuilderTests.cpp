#include "WGSL/AST/AST.h"

#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace WGSLPrepareTests {
namespace {

using namespace WGSL;
using namespace WGSL::AST;

std::byte* slabOf(void* memory)
{
    return static_cast<std::byte*>(memory) - reinterpret_cast<uintptr_t>(memory) % Builder::slabAlignment;
}

// Fills `count` fresh slabs with literals and returns where each slab's first literal went.
std::vector<void*> fillSlabs(Builder& builder, size_t count)
{
    std::vector<void*> firsts;
    for (size_t slab = 0; slab < count; ++slab) {
        if (builder.slabCount())
            builder.allocate(Builder::slabSize - builder.offset(), 1);
        firsts.push_back(&builder.construct<BoolLiteral>(SourceSpan(), true));
        for (int i = 0; i < 100; ++i)
            builder.construct<Unsigned32Literal>(SourceSpan(), i);
    }
    return firsts;
}

// A rollback gives its slabs back to the arena: the next build after it (a second generation from one
// prepared module) reuses them, and the nodes built there are whole and independent of the dropped ones.
TEST(ArenaRollback, RebuildAfterRestoreReusesTheGivenBackSlabs)
{
    Builder builder;
    auto& kept = builder.construct<Signed32Literal>(SourceSpan(), -7);
    auto state = builder.saveCurrentState();
    auto firstRun = fillSlabs(builder, 5);
    EXPECT_EQ(builder.slabCount(), 6u);
    builder.restore(Builder::State(state));
    EXPECT_EQ(builder.slabCount(), 1u);
    EXPECT_EQ(builder.nodeCount(), 1u);

    auto secondRun = fillSlabs(builder, 5);
    EXPECT_EQ(builder.slabCount(), 6u);
    std::set<std::byte*> firstSlabs;
    for (void* node : firstRun)
        firstSlabs.insert(slabOf(node));
    std::set<std::byte*> secondSlabs;
    for (void* node : secondRun)
        secondSlabs.insert(slabOf(node));
    EXPECT_EQ(firstSlabs.size(), 5u);
    EXPECT_EQ(secondSlabs, firstSlabs);

    // The link that chained a given-back slab sat in its first bytes: the reused slab's nodes read back
    // as built, and the node from before the rollback is untouched.
    for (void* node : secondRun)
        EXPECT_TRUE(static_cast<BoolLiteral*>(node)->value());
    EXPECT_EQ(kept.value(), -7);

    // More slabs than were given back: the rest are new, and the arena frees all of them when it dies.
    builder.restore(Builder::State(state));
    auto thirdRun = fillSlabs(builder, 8);
    EXPECT_EQ(builder.slabCount(), 9u);
    std::set<std::byte*> thirdSlabs;
    for (void* node : thirdRun)
        thirdSlabs.insert(slabOf(node));
    EXPECT_EQ(thirdSlabs.size(), 8u);
    for (std::byte* slab : firstSlabs)
        EXPECT_TRUE(thirdSlabs.count(slab));
}

// Nested rollbacks give back slabs in their order of closing; a moved arena takes its given-back slabs along.
TEST(ArenaRollback, NestedRestoresAndMoveKeepTheSpareSlabs)
{
    Builder builder;
    auto outer = builder.saveCurrentState();
    fillSlabs(builder, 2);
    auto inner = builder.saveCurrentState();
    fillSlabs(builder, 3);
    builder.restore(Builder::State(inner));
    EXPECT_EQ(builder.slabCount(), 2u);
    builder.restore(Builder::State(outer));
    EXPECT_EQ(builder.slabCount(), 0u);

    Builder moved(std::move(builder));
    auto rebuilt = fillSlabs(moved, 5);
    EXPECT_EQ(moved.slabCount(), 5u);
    EXPECT_EQ(moved.nodeCount(), 5u * 101);
    for (void* node : rebuilt)
        EXPECT_TRUE(static_cast<BoolLiteral*>(node)->value());
    // The moved-from arena was left with no slab of either kind to free.
    EXPECT_EQ(builder.slabCount(), 0u);
}

} // namespace
} // namespace WGSLPrepareTests
