/*
 * Checks the test helpers themselves: where shaders are looked up, how a missing file or null
 * source is handled, and what a failed expectation prints. Helpers meant to fail run inside
 * EXPECT_NONFATAL_FAILURE, which passes only if exactly one non-fatal failure containing the given
 * text is raised.
 */
#include "Tests/WGSL/KestrinAPI.h"

#include "WGSL/WGSL.h"
#include "WGSL/WGSLShaderModule.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <sstream>
#include <variant>

namespace {

TEST(KestrinHarness, ShadersPathIsBesideTheExecutable)
{
    auto& path = KestrinAPI::shadersPath();
    std::string text = path.utf8().data();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.front(), '/');
    // "/shaders" is 8 characters, so the path must end there, with no trailing slash.
    EXPECT_EQ(text.substr(text.size() - 8), "/shaders");
    // One value for the whole process.
    EXPECT_EQ(&path, &KestrinAPI::shadersPath());
}

TEST(KestrinHarness, MissingFileFailsWithItsPathAndGivesEmptyText)
{
    Orrin::String text;
    EXPECT_NONFATAL_FAILURE(text = KestrinAPI::file("no-such-file.wgsl"_s), "no-such-file.wgsl");
    // Emptiness alone would not tell a null string from a zero-length one.
    EXPECT_FALSE(text.isNull());
    EXPECT_TRUE(text.isEmpty());
}

TEST(KestrinHarness, NullSourceChecksAsEmpty)
{
    auto result = WGSL::staticCheck(Orrin::String(), std::nullopt, KestrinAPI::testConfiguration());
    EXPECT_TRUE(std::holds_alternative<WGSL::SuccessfulCheck>(result));
}

TEST(KestrinHarness, UnexpectedFailurePrintsTheCompilerMessages)
{
    EXPECT_NONFATAL_FAILURE(KestrinAPI::expectNoError("fn f() { _ = undefinedName; }"_s), "unresolved identifier 'undefinedName'");
}

TEST(KestrinHarness, WrongMessageIsReported)
{
    EXPECT_NONFATAL_FAILURE(KestrinAPI::expectTypeError("const_assert(1 > 2);"_s, "const assertion failed."_s), "const assertion failed.");
    // This source is valid, so the failure names the absent FailedCheck result, not a differing
    // message.
    EXPECT_NONFATAL_FAILURE(KestrinAPI::expectTypeError("const x = 1;"_s, "anything"_s), "FailedCheck");
}

TEST(KestrinHarness, StringsPrintAsText)
{
    std::ostringstream out;
    // GoogleTest prints values in failure messages through PrintTo where a type has one.
    PrintTo(Orrin::String("ref<storage, i32, read>"_s), &out);
    EXPECT_NE(out.str().find("ref<storage, i32, read>"), std::string::npos);
}

} // namespace
