/*
 * Compares the values gathered by the C function with the numbers fixed by the WebGPU native
 * header, then checks how string views become strings. The first test needs no instance or device.
 */
#include "UnitTests/WebGPU/CInterface.h"

#include "Platform/WebGPU/InstanceCore.h"

#include <gtest/gtest.h>

namespace {

TEST(WebGPUCInterface, ACTranslationUnitSeesTheStandardValues)
{
    auto facts = cInterfaceFacts();
    EXPECT_TRUE(facts.strlenIsSizeMax);
    EXPECT_TRUE(facts.wholeMapSizeIsSizeMax);
    EXPECT_TRUE(facts.limitsStartUndefined);
    EXPECT_EQ(facts.futureIDBits, 64u);
    EXPECT_EQ(facts.waitAnyOnly, 1u);
    EXPECT_EQ(facts.allowProcessEvents, 2u);
    EXPECT_EQ(facts.waitSuccess, 1u);
    EXPECT_EQ(facts.waitTimedOut, 2u);
    EXPECT_EQ(facts.timedWaitAny, 1u);
    EXPECT_EQ(facts.errorFilterValidation, 1u);
    EXPECT_EQ(facts.errorFilterOutOfMemory, 2u);
    EXPECT_EQ(facts.bufferUsage, 9u);
    // RenderAttachment is 0x10 and CopySrc is 0x01.
    EXPECT_EQ(facts.textureUsage, 0x11u);
    EXPECT_EQ(facts.mapRead, 1u);
    EXPECT_EQ(facts.flagsBits, 64u);
    EXPECT_EQ(facts.functionsDeclared, 8);
}

TEST(WebGPUCInterface, StringViewsReadUpToTheNulOnlyForTheNoLengthMarker)
{
    struct Row {
        WGPUStringView view;
        const char* expected;
    };
    const Row rows[] = {
        { { "label", WGPU_STRLEN }, "label" },
        { { "label", 3 }, "lab" },
        { { "label", 0 }, "" },
        { { "a\0b", 3 }, nullptr },
    };
    for (auto& row : rows) {
        auto string = WebGPU::stringFromView(row.view);
        if (!row.expected) {
            // The expected text could not be written as a C string, which would end at the
            // embedded NUL, so only the length is compared: all 3 bytes must count.
            EXPECT_EQ(string.length(), 3u);
            continue;
        }
        EXPECT_EQ(string, Orrin::String::fromUTF8(row.expected)) << row.expected;
    }
    // Null data gives a null string with either length.
    EXPECT_TRUE(WebGPU::stringFromView({ nullptr, WGPU_STRLEN }).isNull());
    EXPECT_TRUE(WebGPU::stringFromView({ nullptr, 0 }).isNull());
}

} // namespace
