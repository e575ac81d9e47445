// The writer's text buffer: the same pieces must give the same text as a string builder, across the change
// from 8-bit to 16-bit text, moves and clearing.

#include "WGSL/Metal/MetalText.h"
#include "orrin/text/String.h"
#include "orrin/text/StringBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

namespace {

// Out of the template: clang 14 does not evaluate the literals' consteval operator inside one.
constexpr Orrin::ASCIILiteral vectorText = "vec<float, "_s;
constexpr Orrin::ASCIILiteral separatorText = ", "_s;

// Appends the same mixed pieces to both, `count` times.
template<typename Text>
void appendPieces(Text& text, const Orrin::String& name, int count)
{
    Orrin::Indentation<4> indentation;
    ++indentation;
    for (int i = 0; i < count; ++i) {
        text.append(indentation, vectorText, static_cast<unsigned>(i), '>');
        text.append('(');
        text.append(name);
        text.append(separatorText, static_cast<int64_t>(-i), ')');
    }
}

Orrin::String builderText(const Orrin::String& first, const Orrin::String& second, int count)
{
    Orrin::StringBuilder builder;
    appendPieces(builder, first, count);
    appendPieces(builder, second, count);
    return builder.toString();
}

Orrin::String metalText(const Orrin::String& first, const Orrin::String& second, int count)
{
    WGSL::Metal::MetalText text;
    appendPieces(text, first, count);
    appendPieces(text, second, count);
    EXPECT_EQ(text.length(), text.view().length());
    EXPECT_EQ(text.measuredLength(), text.view().length());
    return text.view().toString();
}

TEST(MetalText, SameTextAsTheStringBuilder)
{
    auto latin1 = Orrin::String::fromUTF8("caf\xC3\xA9");
    auto wide = Orrin::String::fromUTF8("\xE5\x90\x8D\xE5\x89\x8D");
    ASSERT_TRUE(latin1.is8Bit());
    ASSERT_FALSE(wide.is8Bit());
    // Enough pieces to grow the buffer several times, then a 16-bit name partway, first or never.
    for (int count : { 0, 1, 7, 500 }) {
        EXPECT_EQ(metalText(latin1, latin1, count), builderText(latin1, latin1, count)) << count;
        EXPECT_EQ(metalText(latin1, wide, count), builderText(latin1, wide, count)) << count;
        EXPECT_EQ(metalText(wide, latin1, count), builderText(wide, latin1, count)) << count;
    }
    EXPECT_FALSE(metalText(latin1, wide, 3).is8Bit());
}

TEST(MetalText, MovesAndClears)
{
    WGSL::Metal::MetalText first;
    first.append("one "_s, 1u);
    WGSL::Metal::MetalText second = std::move(first);
    EXPECT_TRUE(first.isEmpty());
    EXPECT_EQ(second.view().toString(), Orrin::String::fromUTF8("one 1"));
    first.append("two"_s);
    std::swap(first, second);
    EXPECT_EQ(first.view().toString(), Orrin::String::fromUTF8("one 1"));
    EXPECT_EQ(second.view().toString(), Orrin::String::fromUTF8("two"));

    second.append(Orrin::String::fromUTF8("\xE5\x90\x8D"));
    EXPECT_EQ(second.view().toString(), Orrin::String::fromUTF8("two\xE5\x90\x8D"));
    first = std::move(second);
    EXPECT_EQ(first.view().toString(), Orrin::String::fromUTF8("two\xE5\x90\x8D"));
    first.clear();
    EXPECT_TRUE(first.isEmpty());
    first.append("three"_s);
    EXPECT_TRUE(first.view().is8Bit());
    EXPECT_EQ(first.view().toString(), Orrin::String::fromUTF8("three"));
}

} // namespace
