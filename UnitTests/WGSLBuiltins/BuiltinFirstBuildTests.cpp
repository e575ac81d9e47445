/*
 * Lets eight threads look up builtins at the same moment, before anything else has built the
 * table, and checks that it is built once and seen whole by each thread. Every thread writes only
 * its own slot of the arrays, so these need no lock, and the joins come before the slots are read.
 */
#include "WGSL/OverloadedDeclaration.h"
#include <gtest/gtest.h>
#include <array>
#include <latch>
#include <thread>

// In a program of its own, so that these threads really make the first lookups of the process.
namespace {

using namespace WGSL;

TEST(BuiltinTableFirstBuild, EightThreadsBuildItOnce)
{
    ASSERT_EQ(builtinTableConstructionCount(), 0u);

    static constexpr unsigned threadCount = 8;
    static constexpr const char* names[threadCount] = { "+", "vec3", "textureLoad", "atomicCompareExchangeWeak",
        "frexp", "subgroupBroadcast", "workgroupUniformLoad", "+" };
    std::array<const OverloadedDeclaration*, threadCount> found { };
    std::array<unsigned, threadCount> sizes { };
    std::array<unsigned, threadCount> emptyLists { };
    std::latch start(threadCount);

    std::vector<std::thread> threads;
    for (unsigned i = 0; i < threadCount; ++i) {
        threads.emplace_back([&, i] {
            // Holds the threads back until the last has arrived, so that their lookups overlap.
            start.arrive_and_wait();
            found[i] = lookupBuiltinDeclaration(Orrin::String::fromLatin1(names[i]));
            auto& table = sharedOverloadedOperations();
            sizes[i] = table.size();
            for (auto& entry : table)
                emptyLists[i] += entry.value.overloads.isEmpty();
        });
    }
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(builtinTableConstructionCount(), 1u);
    for (unsigned i = 0; i < threadCount; ++i) {
        EXPECT_NE(found[i], nullptr) << names[i];
        EXPECT_EQ(sizes[i], 182u);
        EXPECT_EQ(emptyLists[i], 0u);
    }
    // Slots 0 and 7 both asked for "+", so two racing threads must get one entry address.
    EXPECT_EQ(found[0], found[7]);
    EXPECT_EQ(found[0], lookupBuiltinDeclaration(Orrin::String::fromLatin1("+")));
}

} // namespace
