#include "WGSL/AST/AST.h"
#include "WGSL/ConstantValue.h"

#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace WGSLFrontEndTests {
namespace {

using namespace WGSL;
using namespace WGSL::AST;

// A node that records when its destructor runs, to check the arena's order.
std::vector<int>* destructionLog = nullptr;

class LoggingNode final : public Node {
public:
    explicit LoggingNode(int id)
        : Node(SourceSpan())
        , m_id(id)
    {
    }
    ~LoggingNode() override
    {
        if (destructionLog)
            destructionLog->push_back(m_id);
    }

private:
    int m_id;
};

class ArenaTest : public testing::Test {
protected:
    void SetUp() override { destructionLog = &m_log; }
    void TearDown() override { destructionLog = nullptr; }
    std::vector<int> m_log;
};

TEST_F(ArenaTest, FreshArenaHasNothing)
{
    Builder builder;
    EXPECT_EQ(builder.slabCount(), 0u);
    EXPECT_EQ(builder.nodeCount(), 0u);
    EXPECT_EQ(builder.offset(), Builder::slabSize);
    EXPECT_EQ(builder.memoryFootprint(), 0u);

    builder.construct<BoolLiteral>(SourceSpan(), true);
    EXPECT_EQ(builder.slabCount(), 1u);
    EXPECT_EQ(builder.nodeCount(), 1u);
    EXPECT_EQ(builder.offset(), sizeof(BoolLiteral));
    // One slab, a node list grown to 16 entries, one node.
    EXPECT_EQ(builder.memoryFootprint(), 16384u + 8 * 16 + 24);
}

TEST_F(ArenaTest, AllocationAlignsAndAbandonsTheTail)
{
    Builder builder;
    auto* first = static_cast<char*>(builder.allocate(3, 1));
    auto* aligned = static_cast<char*>(builder.allocate(8, 8));
    EXPECT_EQ(aligned - first, 8);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 8, 0u);
    auto* wide = static_cast<char*>(builder.allocate(1, 16));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide) % 16, 0u);

    // Leave 100 bytes; two 184-byte requests both land in one new slab.
    builder.allocate(Builder::slabSize - 100 - builder.offset(), 1);
    EXPECT_EQ(builder.offset(), Builder::slabSize - 100);
    auto* a = static_cast<char*>(builder.allocate(184, 8));
    EXPECT_EQ(builder.slabCount(), 2u);
    auto* b = static_cast<char*>(builder.allocate(184, 8));
    EXPECT_EQ(builder.slabCount(), 2u);
    EXPECT_EQ(b - a, 184);
    EXPECT_EQ(builder.offset(), 368u);

    // A whole slab fits exactly.
    builder.allocate(Builder::slabSize, 8);
    EXPECT_EQ(builder.slabCount(), 3u);
    EXPECT_EQ(builder.offset(), Builder::slabSize);
}

TEST(ArenaDeathTest, OversizedRequestStops)
{
    Builder builder;
    EXPECT_DEATH(builder.allocate(Builder::slabSize + 1, 8), "WGSL/AST/ASTBuilder\\.cpp:[0-9]+: .*::allocateInNewSlab\\(.*: size <= slabSize");
}

TEST(ArenaDeathTest, EmptyRequestOnAFreshArenaStops)
{
    // A fresh arena reads as one full slab: nothing is opened for an empty request, and handing out
    // an address without any slab is a broken invariant.
    Builder builder;
    EXPECT_DEATH(builder.allocate(0, 1), "orrin/Vector\\.h:[0-9]+: .*::at\\(.*: i < size\\(\\)");
}

// A node whose destructor builds another node in the arena that is destroying it.
class ReentrantNode final : public Node {
public:
    explicit ReentrantNode(Builder& builder)
        : Node(SourceSpan())
        , m_builder(builder)
    {
    }
    ~ReentrantNode() override { m_builder.construct<BoolLiteral>(SourceSpan(), true); }

private:
    Builder& m_builder;
};

TEST(ArenaDeathTest, GrowingTheNodeListDuringTeardownStops)
{
    EXPECT_DEATH(
        {
            auto* builder = new Builder;
            // Fill the node list to its capacity so that the append inside the teardown must grow it.
            builder->construct<ReentrantNode>(*builder);
            while (builder->nodeCount() < builder->nodeCapacity())
                builder->construct<BoolLiteral>(SourceSpan(), false);
            delete builder;
        },
        "isBorrowed");
}

TEST_F(ArenaTest, RestoreRollsBackNewestFirst)
{
    Builder builder;
    builder.construct<LoggingNode>(-1);
    Builder::State state = builder.saveCurrentState();
    size_t slabs = builder.slabCount();
    uint32_t offset = builder.offset();

    for (int i = 0; i < 1000; ++i)
        builder.construct<LoggingNode>(i);
    EXPECT_GT(builder.slabCount(), slabs);
    size_t capacity = builder.nodeCapacity();

    builder.restore(std::move(state));
    EXPECT_EQ(builder.nodeCount(), 1u);
    EXPECT_EQ(builder.slabCount(), slabs);
    EXPECT_EQ(builder.offset(), offset);
    EXPECT_EQ(builder.nodeCapacity(), capacity);
    ASSERT_EQ(m_log.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(m_log[i], 999 - i);

    // The memory of the destroyed nodes is handed out again.
    auto& again = builder.construct<LoggingNode>(7);
    EXPECT_EQ(builder.offset(), offset + sizeof(LoggingNode));
    (void)again;
}

TEST_F(ArenaTest, NestedStatesRestoreInReverse)
{
    Builder builder;
    Builder::State outer = builder.saveCurrentState();
    builder.construct<LoggingNode>(1);
    Builder::State inner = builder.saveCurrentState();
    builder.construct<LoggingNode>(2);
    builder.construct<LoggingNode>(3);
    builder.restore(std::move(inner));
    EXPECT_EQ(m_log, (std::vector<int> { 3, 2 }));
    EXPECT_EQ(builder.nodeCount(), 1u);
    builder.restore(std::move(outer));
    EXPECT_EQ(m_log, (std::vector<int> { 3, 2, 1 }));

    // A state from before any allocation frees every slab.
    EXPECT_EQ(builder.slabCount(), 0u);
    EXPECT_EQ(builder.offset(), Builder::slabSize);
    EXPECT_EQ(builder.memoryFootprint(), 8u * builder.nodeCapacity());
    builder.construct<LoggingNode>(4);
    EXPECT_EQ(builder.slabCount(), 1u);
}

TEST_F(ArenaTest, DestructorRunsNodesNewestFirst)
{
    {
        Builder builder;
        for (int i = 0; i < 5; ++i)
            builder.construct<LoggingNode>(i);
    }
    EXPECT_EQ(m_log, (std::vector<int> { 4, 3, 2, 1, 0 }));
}

TEST_F(ArenaTest, MovedFromArenaStartsOver)
{
    Builder source;
    source.construct<LoggingNode>(1);
    source.construct<LoggingNode>(2);
    Builder* moved = new Builder(std::move(source));
    EXPECT_EQ(source.slabCount(), 0u);
    EXPECT_EQ(source.nodeCount(), 0u);
    EXPECT_EQ(source.offset(), Builder::slabSize);
    EXPECT_EQ(moved->nodeCount(), 2u);

    source.construct<LoggingNode>(3);
    EXPECT_EQ(source.slabCount(), 1u);
    delete moved;
    EXPECT_EQ(m_log, (std::vector<int> { 2, 1 }));
}

TEST_F(ArenaTest, MovingKeepsInlineAndHeapSlabLists)
{
    for (unsigned slabs : { 2u, 7u }) {
        Builder source;
        for (unsigned i = 0; i < slabs; ++i)
            source.allocate(Builder::slabSize, 8);
        Builder moved(std::move(source));
        EXPECT_EQ(moved.slabCount(), slabs);
        EXPECT_EQ(source.slabCount(), 0u);
    }
}

TEST_F(ArenaTest, FootprintFormula)
{
    Builder builder;
    // Five slabs push the slab list out of its inline room, so its capacity counts.
    for (int i = 0; i < 5; ++i)
        builder.allocate(Builder::slabSize, 8);
    ASSERT_GT(builder.slabCapacity(), 4u);
    uint64_t expected = 16384u * 5 + 8 * builder.slabCapacity();
    EXPECT_EQ(builder.memoryFootprint(), expected);

    auto& literal = builder.construct<AbstractIntegerLiteral>(SourceSpan(), 1);
    auto& other = builder.construct<AbstractIntegerLiteral>(SourceSpan(), 2);
    auto& typeName = builder.construct<ElaboratedTypeExpression>(SourceSpan(), Identifier::make(Orrin::String::fromLatin1("vec2")), ReferenceWrapperVector<Expression> { });
    expected = 16384u * 6 + 8 * builder.slabCapacity() + 8 * builder.nodeCapacity() + 24 * 3;
    EXPECT_EQ(builder.memoryFootprint(), expected);

    // A scalar box costs 40; a vector box adds its element storage.
    literal.setConstantValue(OptionalConstantValue(ConstantValue(1LL)));
    EXPECT_EQ(builder.memoryFootprint(), expected + 40);
    ConstantValue vector = ConstantVector(Orrin::FixedVector<ConstantValue>({ ConstantValue(1.0f), ConstantValue(2.0f) }));
    size_t extra = vector.extraMemoryFootprint();
    EXPECT_GT(extra, 0u);
    other.setConstantValue(OptionalConstantValue(std::move(vector)));
    EXPECT_EQ(builder.memoryFootprint(), expected + 40 + 40 + extra);

    // Type expressions are not among the kinds whose boxes count.
    typeName.setConstantValue(OptionalConstantValue(ConstantValue(true)));
    EXPECT_EQ(builder.memoryFootprint(), expected + 40 + 40 + extra);

    // Nor is an identity wrapper, though it is an expression.
    auto& identity = builder.construct<IdentityExpression>(SourceSpan(), literal);
    identity.setConstantValue(OptionalConstantValue(ConstantValue(false)));
    expected += 24;
    EXPECT_EQ(builder.memoryFootprint(), expected + 40 + 40 + extra);
}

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
} // namespace WGSLFrontEndTests
