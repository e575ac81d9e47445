/*
 * Covers a set of small independent utilities: enum bit sets, checked class casts, time values and
 * clocks, whole-file reading, random numbers, and objects built once or kept for the life of the
 * process. Most of it compares results on one thread. The tests of one-time construction start
 * eight threads that race for the first call and count the runs and the wrong reads. Node, Leaf
 * and Branch exist only for the cast tests, which depend on the type checks defined between the
 * two unnamed namespaces.
 */
#include "orrin/CryptographicallyRandomNumber.h"
#include "orrin/FileSystem.h"
#include "orrin/MonotonicTime.h"
#include "orrin/NeverDestroyed.h"
#include "orrin/OptionSet.h"
#include "orrin/Seconds.h"
#include "orrin/TimeWithDynamicClockType.h"
#include "orrin/TypeCasts.h"
#include "orrin/WallTime.h"
#include "orrin/text/String.h"

#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

enum class Stage : uint8_t { Vertex = 1 << 0, Fragment = 1 << 1, Compute = 1 << 2 };
// Bits 9 and 15 don't fit in one byte, so these values check both the two-byte storage and
// iteration up to its top bit.
enum class Feature : uint16_t { A = 1 << 0, B = 1 << 9, C = 1 << 15 };

TEST(OptionSet, StoredInTheEnumerationsWidthAndIteratedFromTheLowestBit)
{
    static_assert(sizeof(Orrin::OptionSet<Stage>) == 1);
    static_assert(sizeof(Orrin::OptionSet<Feature>) == 2);
    Orrin::OptionSet<Stage> stages { Stage::Compute, Stage::Vertex };
    // Compute is 4 and Vertex is 1, so the raw value is 5 whatever order they are listed in.
    EXPECT_EQ(stages.toRaw(), 5u);
    std::vector<Stage> order(stages.begin(), stages.end());
    EXPECT_EQ(order, (std::vector<Stage> { Stage::Vertex, Stage::Compute }));
    EXPECT_TRUE(stages.contains(Stage::Vertex));
    EXPECT_FALSE(stages.contains(Stage::Fragment));
    // Compute alone satisfies containsAny, while containsAll fails because Fragment is absent.
    EXPECT_TRUE(stages.containsAny({ Stage::Fragment, Stage::Compute }));
    EXPECT_FALSE(stages.containsAll({ Stage::Fragment, Stage::Compute }));
    stages.remove(Stage::Vertex);
    EXPECT_EQ(stages.toSingleValue(), Stage::Compute);
    stages.add(Stage::Fragment);
    // A single value exists only when exactly one bit is set. Fragment and Compute are both
    // present now, so the result is empty.
    EXPECT_EQ(stages.toSingleValue(), std::nullopt);
    EXPECT_EQ(stages - Stage::Fragment, Orrin::OptionSet<Stage>(Stage::Compute));
    EXPECT_TRUE(Orrin::OptionSet<Stage>().isEmpty());

    Orrin::OptionSet<Feature> features { Feature::C, Feature::B };
    std::vector<Feature> featureOrder(features.begin(), features.end());
    EXPECT_EQ(featureOrder, (std::vector<Feature> { Feature::B, Feature::C }));
    EXPECT_EQ(features.size(), 2u);
}

struct Node {
    // The casts decide by this tag, so a derived constructor has to pass the value that its isType
    // check looks for.
    enum class Kind { Leaf, Branch } kind;
    explicit Node(Kind k)
        : kind(k)
    {
    }
    virtual ~Node() = default;
};
struct Leaf : Node {
    Leaf()
        : Node(Kind::Leaf)
    {
    }
    int value { 3 };
};
struct Branch : Node {
    Branch()
        : Node(Kind::Branch)
    {
    }
};

} // namespace

// These stand at global scope, with the unnamed namespace closed before and reopened after,
// because a template of another namespace can't be specialized inside it.
SPECIALIZE_TYPE_TRAITS_BEGIN(Leaf)
static bool isType(const Node& node) { return node.kind == Node::Kind::Leaf; }
SPECIALIZE_TYPE_TRAITS_END()

SPECIALIZE_TYPE_TRAITS_BEGIN(Branch)
static bool isType(const Node& node) { return node.kind == Node::Kind::Branch; }
SPECIALIZE_TYPE_TRAITS_END()

namespace {

TEST(TypeCasts, IsAndDowncastFollowTheKind)
{
    Leaf leaf;
    Branch branch;
    Node& leafNode = leaf;
    const Node& branchNode = branch;
    EXPECT_TRUE(Orrin::is<Leaf>(leafNode));
    EXPECT_FALSE(Orrin::is<Leaf>(branchNode));
    EXPECT_TRUE(Orrin::is<Branch>(&branchNode));
    // A null pointer is of no type, so the check answers false and must not read the kind.
    EXPECT_FALSE(Orrin::is<Branch>(static_cast<Node*>(nullptr)));
    EXPECT_EQ(Orrin::downcast<Leaf>(leafNode).value, 3);
    const Branch& castBranch = Orrin::downcast<Branch>(branchNode);
    EXPECT_EQ(&castBranch, &branch);
    // A mismatch gives null here, whereas downcast stops the process. Use this form when the type
    // isn't known beforehand.
    EXPECT_EQ(Orrin::dynamicDowncast<Leaf>(branchNode), nullptr);
    EXPECT_EQ(Orrin::dynamicDowncast<Leaf>(&leafNode), &leaf);
}

TEST(TypeCastsDeathTest, DowncastToTheWrongClassStops)
{
    // The check has to fire on the kind tag, since a static cast alone would hand back a Leaf
    // reference to a Branch object.
    EXPECT_DEATH({
        Branch branch;
        Node& node = branch;
        Orrin::downcast<Leaf>(node);
    }, "is<Target>");
}

TEST(Seconds, LiteralsAndArithmetic)
{
    EXPECT_EQ(10_s, Orrin::Seconds(10));
    EXPECT_EQ(1.5_s, Orrin::Seconds(1.5));
    // 0.25 and 1.5 have exact binary forms, so these comparisons need no tolerance.
    EXPECT_EQ(250_ms, Orrin::Seconds(0.25));
    EXPECT_EQ(2_min, Orrin::Seconds(120));
    EXPECT_EQ((3_s + 2_s).value(), 5);
    EXPECT_LT(1_s, 2_s);
    EXPECT_TRUE(Orrin::Seconds::infinity().isInfinity());
    // The text literal of the same suffix stays a text literal.
    EXPECT_EQ("abc"_s.length(), 3u);
}

TEST(MonotonicTime, NeverGoesBackAndCarriesItsClock)
{
    auto a = Orrin::MonotonicTime::now();
    auto b = Orrin::MonotonicTime::now();
    // Two readings may be equal when the clock hasn't advanced between them, so this can't demand
    // strictly less.
    EXPECT_LE(a, b);
    // The conversion keeps the clock type with the value, so the later comparisons read the same
    // clock. Ten seconds leave ample room for the checks before it elapses.
    Orrin::TimeWithDynamicClockType deadline = a + 10_s;
    EXPECT_EQ(deadline.clockType(), Orrin::ClockType::Monotonic);
    EXPECT_TRUE(deadline.nowWithSameClock() < deadline);
    EXPECT_EQ(deadline.nowWithSameClock().clockType(), Orrin::ClockType::Monotonic);
    EXPECT_FALSE(Orrin::hasElapsed(deadline));
    EXPECT_TRUE(Orrin::hasElapsed(Orrin::TimeWithDynamicClockType(a - 1_s)));
    EXPECT_FALSE(Orrin::hasElapsed(Orrin::MonotonicTime::infinity()));
    Orrin::TimeWithDynamicClockType wall = Orrin::WallTime::now();
    EXPECT_EQ(wall.clockType(), Orrin::ClockType::Wall);
    // The wall reading is expected above 1.5e9 seconds, so the machine's date must be set
    // sensibly.
    EXPECT_GT(wall.rawSeconds(), 1.5e9);
}

TEST(FileSystem, ReadsTheWholeFile)
{
    // A writable array is needed because mkstemp replaces the six X characters in place.
    char path[] = "/tmp/orrin-services-XXXXXX";
    int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0);
    std::string contents(40000, 'x');
    // Since 7 is odd, i * 7 runs through the 256 byte values before it repeats, so the file
    // contains zero bytes and values above 127.
    for (size_t i = 0; i < contents.size(); ++i)
        contents[i] = static_cast<char>(i * 7);
    ASSERT_EQ(write(descriptor, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
    close(descriptor);

    // The length leaves out the array's terminating zero, which would otherwise become part of the
    // path.
    auto result = Orrin::FileSystemImpl::readEntireFile(Orrin::String(std::span<const char>(path, sizeof(path) - 1)));
    // The file is removed before the checks, so a failed assertion doesn't leave it behind.
    unlink(path);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), contents.size());
    // The cast matters where char is signed: at i = 20 the byte is 140, which a signed char would
    // compare as -116.
    for (size_t i = 0; i < contents.size(); ++i)
        ASSERT_EQ((*result)[i], static_cast<uint8_t>(contents[i]));
}

TEST(FileSystem, MissingFilesAndDirectoriesGiveNothing)
{
    EXPECT_FALSE(Orrin::FileSystemImpl::readEntireFile(Orrin::String("/nonexistent/orrin/file"_s)));
    EXPECT_FALSE(Orrin::FileSystemImpl::readEntireFile(Orrin::String("/tmp"_s)));
    EXPECT_FALSE(Orrin::FileSystemImpl::readEntireFile(Orrin::String()));
    // Reading nothing is a success with an empty buffer, unlike the failures above, which give no
    // result at all.
    auto empty = Orrin::FileSystemImpl::readEntireFile(Orrin::String("/dev/null"_s));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
}

TEST(CryptographicallyRandomNumber, VariesAndFills)
{
    // Sixteen equal 32-bit draws in a row would mean the source is broken.
    uint32_t first = Orrin::cryptographicallyRandomNumber();
    bool varied = false;
    // The loop stops at the first draw that differs. Sixteen repeats from a working source have a
    // chance of 1 in 2^512.
    for (int i = 0; i < 16 && !varied; ++i)
        varied = Orrin::cryptographicallyRandomNumber() != first;
    EXPECT_TRUE(varied);
    // Starts as zeros so that bytes left unfilled show up. Random filling gives about 64 * 255 /
    // 256, or nearly 64, non-zero bytes, far above the limit of 32.
    uint8_t buffer[64] = { };
    Orrin::cryptographicallyRandomValues(buffer, sizeof(buffer));
    int nonZero = 0;
    for (uint8_t byte : buffer)
        nonZero += !!byte;
    EXPECT_GT(nonZero, 32);
    double unit = Orrin::cryptographicallyRandomUnitInterval();
    EXPECT_GE(unit, 0.0);
    EXPECT_LT(unit, 1.0);
}

TEST(OnceFlag, RunsOnceAndLateCallersSeeTheResult)
{
    for (int round = 0; round < 20; ++round) {
        // A flag can run its function only once, so a new one is needed for each round of the
        // race.
        Orrin::OnceFlag flag;
        std::atomic<int> runs = 0;
        int table = 0;
        std::vector<std::thread> threads;
        std::atomic<int> wrongReads = 0;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&] {
                Orrin::callOnce(flag, [&] {
                    runs.fetch_add(1);
                    // Yielding before the write widens the moment in which a caller let through
                    // too early would still read 0. callOnce must hold back late callers until the
                    // function has finished.
                    std::this_thread::yield();
                    table = 42;
                });
                if (table != 42)
                    wrongReads.fetch_add(1);
            });
        }
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(runs.load(), 1);
        EXPECT_EQ(wrongReads.load(), 0);
        EXPECT_TRUE(flag.hasRun());
    }
}

TEST(NeverDestroyed, BuildsInPlace)
{
    static Orrin::NeverDestroyed<std::string> text("kept");
    EXPECT_EQ(text.get(), "kept");
    static Orrin::LazyNeverDestroyed<std::vector<int>> lazy;
    EXPECT_FALSE(lazy.isConstructed());
    // The arguments reach the vector as a count and a value, giving three nines. Brace
    // initialization would have made a list of two elements.
    lazy.construct(3, 9);
    EXPECT_EQ(lazy->size(), 3u);
}

// Concurrent first callers get one table, built once; a second call site, with a lambda of its own, gets
// its own table even when the lambdas return the same type.
TEST(NeverDestroyed, BuildOnceKeysEachTableByItsLambda)
{
    // Static, so the building lambda can use it without capturing anything.
    static std::atomic<int> builds = 0;
    auto first = []() -> const std::vector<int>& {
        // The threads share this one call site, so they pass the same lambda type and compete for
        // one table.
        return Orrin::buildOnce([] {
            builds.fetch_add(1);
            std::this_thread::yield();
            return std::vector<int> { 1, 2, 3 };
        });
    };
    std::vector<std::thread> threads;
    std::atomic<int> wrongReads = 0;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            if (first().size() != 3)
                wrongReads.fetch_add(1);
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(builds.load(), 1);
    EXPECT_EQ(wrongReads.load(), 0);
    // Repeated calls must return the same object, not an equal copy.
    EXPECT_EQ(&first(), &first());

    auto& second = Orrin::buildOnce([] { return std::vector<int> { 4 }; });
    // A lambda expression has a type of its own, so this call gets another table although both
    // return a vector of int.
    EXPECT_NE(&second, &first());
    EXPECT_EQ(second, std::vector<int> { 4 });
    // The second lambda doesn't touch the counter, so a higher count would mean the first table
    // had been built again.
    EXPECT_EQ(builds.load(), 1);
}

} // namespace
