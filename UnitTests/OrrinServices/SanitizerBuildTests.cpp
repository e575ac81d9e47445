#include <gtest/gtest.h>

#include <climits>

namespace {

#if defined(KESTRIN_ASAN_BUILD)
// In the sanitized build undefined behaviour must stop the program: a report that returns would let the test
// that hit it pass.
TEST(SanitizerBuildDeathTest, UndefinedBehaviourStopsTheProgram)
{
    EXPECT_DEATH(
        {
            volatile int largest = INT_MAX;
            volatile int sum = largest + 1;
            (void)sum;
        },
        "signed integer overflow");
}

TEST(SanitizerBuildDeathTest, HeapOverflowStopsTheProgram)
{
    EXPECT_DEATH(
        {
            auto* bytes = new volatile char[4];
            bytes[4] = 1;
            delete[] bytes;
        },
        "heap-buffer-overflow");
}
#endif

} // namespace
