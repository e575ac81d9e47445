/*
 * Exercises the life of a string builder: pieces go in, the text comes out as a string, and more
 * pieces may follow. Much of it turns on shared bodies, because the builder can take over a string
 * it is given and hand out its own buffer as one; a later append must leave the handed-out text
 * alone. Other cases follow the change from 8-bit to 16-bit storage, which one wide piece
 * triggers. Overflow is a lasting state: appends then write nothing, and reading the length, text
 * or view stops the process.
 */
#include "TextTestSupport.h"

#include "orrin/HashSet.h"
#include "orrin/text/StringBuilder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Orrin;
using TestText::HugePiece;
using TestText::string16;
using TestText::units;

TEST(StringBuilder, EmptyBuilder)
{
    StringBuilder builder;
    EXPECT_TRUE(builder.is8Bit());
    EXPECT_EQ(builder.length(), 0u);
    EXPECT_TRUE(builder.isEmpty());
    String text = builder.toString();
    EXPECT_FALSE(text.isNull());
    EXPECT_TRUE(text.isEmpty());
}

TEST(StringBuilder, AppendsOfMixedPieces)
{
    StringBuilder builder;
    Indentation<4> indent { 1 };
    String name("main"_s);
    builder.append(indent, "fn "_s, name, '(', static_cast<unsigned char>(3), ", "_s, -2, ", "_s, 7u, ", "_s, 8000000000ul, ")"_s);
    builder.append('\n');
    builder.append("end"_s);
    EXPECT_TRUE(builder.is8Bit());
    EXPECT_EQ(builder.toString(), "    fn main(3, -2, 7, 8000000000)\nend"_s);
    // Four spaces, "fn main(" and "3, -2, 7, 8000000000)" make 4 + 8 + 21 = 33 characters; the
    // newline and "end" add 4.
    EXPECT_EQ(builder.length(), 37u);
}

TEST(StringBuilder, TakesOverTheFirstString)
{
    String first = makeString("shared"_s, 1);
    StringBuilder builder;
    builder.append(first);
    EXPECT_EQ(builder.length(), first.length());
    EXPECT_EQ(builder.toString().impl(), first.impl());

    // Appending after the take-over copies; the shared body never changes.
    builder.append('!');
    EXPECT_EQ(first, "shared1"_s);
    EXPECT_EQ(builder.toString(), "shared1!"_s);
}

TEST(StringBuilder, NullStringLeavesTheBuilderEmpty)
{
    StringBuilder builder;
    builder.append(String());
    EXPECT_EQ(builder.length(), 0u);
    builder.append("x"_s);
    builder.append(String());
    EXPECT_EQ(builder.toString(), "x"_s);
}

TEST(StringBuilder, AppendOfAnotherBuilder)
{
    StringBuilder source;
    source.append("abc"_s, 1);
    // Asking the source for its string first gives it a finished body, which the empty taker then
    // shares; buffered below is appended without that step.
    String sourceText = source.toString();

    StringBuilder taker;
    taker.append(source);
    EXPECT_EQ(taker.toString().impl(), sourceText.impl());

    StringBuilder buffered;
    buffered.append("xyz"_s, 2);
    StringBuilder copier;
    copier.append(buffered);
    EXPECT_EQ(copier.toString(), "xyz2"_s);

    StringBuilder empty;
    copier.append(empty);
    EXPECT_EQ(copier.toString(), "xyz2"_s);

    StringBuilder wide;
    wide.append(string16(u"\u0161"));
    wide.append('a');
    copier.append(wide);
    EXPECT_FALSE(copier.is8Bit());
    EXPECT_EQ(units(copier.toString()), u"xyz2\u0161a");

    // Source and destination are one builder here, so its six units must be read before growth or
    // the new length disturbs them; the result is twelve units.
    copier.append(copier);
    EXPECT_EQ(units(copier.toString()), u"xyz2\u0161axyz2\u0161a");
}

TEST(StringBuilder, UpconvertKeepsEarlierCharacters)
{
    StringBuilder builder;
    // 0xE9 is a Latin-1 character, so the builder stays 8-bit until the arrow, U+2192, arrives;
    // the four characters before it are then widened.
    builder.append("caf"_s, '\xe9');
    EXPECT_TRUE(builder.is8Bit());
    builder.append(string16(u"\u2192"), "!"_s);
    EXPECT_FALSE(builder.is8Bit());
    builder.append('\xe9');
    builder.append("tail"_s, 5);
    EXPECT_EQ(units(builder.toString()), u"caf\u00e9\u2192!\u00e9tail5");
}

TEST(StringBuilder, EmptySixteenBitPieceSelectsTheWidePath)
{
    // The width flags decide, even for an empty 16-bit piece; nothing is written either way.
    StringBuilder builder;
    builder.append("ab"_s);
    std::u16string empty;
    builder.append("c"_s, std::span<const char16_t>(empty.data(), 0));
    EXPECT_EQ(units(builder.toString()), u"abc");
    EXPECT_FALSE(builder.is8Bit());
}

TEST(StringBuilder, AllEmptyPiecesChangeNothing)
{
    StringBuilder builder;
    builder.append(""_s, String(), Indentation<4> { 0 });
    EXPECT_EQ(builder.length(), 0u);
    builder.append("x"_s);
    builder.append(""_s, Indentation<4> { 0 });
    EXPECT_EQ(builder.toString(), "x"_s);
}

TEST(StringBuilder, ToStringThenAppendLeavesTheFirstStringAlone)
{
    StringBuilder builder;
    for (unsigned i = 0; i < 100; ++i)
        builder.append(i, ' ');
    String snapshot = builder.toString();
    std::string expected;
    for (unsigned i = 0; i < 100; ++i)
        expected += std::to_string(i) + " ";
    EXPECT_EQ(std::string(snapshot.span8().begin(), snapshot.span8().end()), expected);
    // The fast single-character path must not write into the shared body.
    builder.append('Z');
    builder.append("more"_s);
    EXPECT_EQ(snapshot.length(), expected.size());
    EXPECT_EQ(std::string(snapshot.span8().begin(), snapshot.span8().end()), expected);
    EXPECT_EQ(builder.toString().length(), expected.size() + 5);
}

// The buffer toString() hands out goes back to the builder once the string is dropped; growing it must not
// keep the hash cached for the shorter text.
TEST(StringBuilder, ReusedBufferStartsWithoutAHash)
{
    struct Row {
        const char* first;
        const char* second;
        bool wide;
    };
    const Row rows[] = {
        { "abcx", "yzw", false },
        { "sixteen-chars-ab", "c", false },
        { "abcx", "yzw", true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.first) + "|" + row.second + (row.wide ? " 16-bit" : ""));
        auto piece = [&](const char* text) {
            std::string narrow(text);
            return row.wide ? string16(std::u16string(narrow.begin(), narrow.end())) : String::fromLatin1(text);
        };
        StringBuilder builder;
        // The view lets the builder copy characters instead of taking over the String, and the
        // temporary it points into lives until the end of this statement.
        builder.append(piece(row.first).view());
        {
            String first = builder.toString();
            (void)first.hash();
        }
        builder.append(piece(row.second).view());
        String grown = builder.toString();
        // Built from Latin-1 bytes even in the wide row, so there equality and hash must agree
        // across the two widths.
        String fresh = String::fromLatin1((std::string(row.first) + row.second).c_str());
        EXPECT_EQ(grown, fresh);
        EXPECT_EQ(grown.hash(), fresh.hash());
        HashSet<String> set;
        set.add(grown);
        EXPECT_TRUE(set.contains(fresh));
    }
}

TEST(StringBuilder, ManyPiecesMatchAReference)
{
    StringBuilder builder;
    std::string reference;
    // The text ends up 191748 characters long: 100000 for "item" and ';', 88890 digits and 2858
    // single 'c's, one for each multiple of 7.
    for (int i = 0; i < 20000; ++i) {
        builder.append("item"_s, i, ';');
        reference += "item" + std::to_string(i) + ";";
        if (i % 7 == 0) {
            builder.append('c');
            reference += 'c';
        }
    }
    String text = builder.toString();
    ASSERT_EQ(text.length(), reference.size());
    EXPECT_EQ(std::string(text.span8().begin(), text.span8().end()), reference);
}

TEST(StringBuilder, CharacterIsLatin1AtEitherWidth)
{
    StringBuilder builder;
    builder.append(string16(u"\u0100"));
    builder.append('\xe9');
    builder.append('\xe9', 'x');
    EXPECT_EQ(units(builder.toString()), u"\u0100\u00e9\u00e9x");
}

TEST(StringBuilder, AppendOfOwnCharacters)
{
    StringBuilder builder;
    builder.append("abcdefghijklmnop"_s);
    // The span points into the builder's own buffer, so if the append moves to a larger one, the
    // old one must live until its characters are copied.
    builder.append(builder.span8());
    EXPECT_EQ(builder.toString(), "abcdefghijklmnopabcdefghijklmnop"_s);

    // The builder is the only owner of a string it took over: its characters must survive the append.
    StringBuilder taker;
    taker.append(makeString("owned"_s, 1));
    taker.append(taker.span8());
    EXPECT_EQ(taker.toString(), "owned1owned1"_s);
}

TEST(StringBuilder, SaturatingSum)
{
    EXPECT_EQ(saturatedSum(1, 2), 3u);
    // This sum is exact, the largest that fits. The next two would wrap to 0 and 4 in 32 bits, so
    // the result stays at 0xffffffff.
    EXPECT_EQ(saturatedSum(0x80000000u, 0x7fffffffu), 0xffffffffu);
    EXPECT_EQ(saturatedSum(0x80000000u, 0x80000000u), 0xffffffffu);
    EXPECT_EQ(saturatedSum(0xffffffffu, 5), 0xffffffffu);
}

TEST(StringBuilder, OverflowWritesNothing)
{
    unsigned writes = 0;
    StringBuilder builder;
    builder.append("a"_s);
    // 1 + 0x7fffffff is 0x80000000, one more than the limit of 2^31 - 1.
    builder.append(HugePiece { 0x7fffffffu, true, &writes });
    EXPECT_TRUE(builder.hasOverflowed());
    EXPECT_EQ(writes, 0u);
    // Overflowed is final: later appends write nothing, whatever their size.
    builder.append(HugePiece { 1, true, &writes }, "x"_s);
    // These two lengths add up to 2^32, which would wrap to 0 and pass for an empty append if the
    // sum did not saturate.
    builder.append(HugePiece { 0x80000000u, true, &writes }, HugePiece { 0x80000000u, true, &writes });
    builder.append('c');
    builder.append(String("s"_s));
    EXPECT_EQ(writes, 0u);
    EXPECT_TRUE(builder.hasOverflowed());

    // An overflowed source appends nothing to a builder that already has text.
    StringBuilder receiver;
    receiver.append("r"_s);
    receiver.append(builder);
    EXPECT_EQ(receiver.toString(), "r"_s);

    StringBuilder wideOverflow;
    // 16-bit text has the lower limit 0x7ffffff3, and this piece is one unit longer.
    wideOverflow.append(HugePiece { 0x7ffffff4u, false, &writes });
    EXPECT_TRUE(wideOverflow.hasOverflowed());
    EXPECT_EQ(writes, 0u);
}

// Makes one overflowed builder on first use and keeps it until the process ends; it is not
// deleted. The overflowing append itself returns normally. The calls sit inside EXPECT_DEATH, so
// the builder is made in the child process that is meant to die.
StringBuilder& overflowed()
{
    static StringBuilder* builder = [] {
        auto* builder = new StringBuilder;
        builder->append("a"_s);
        builder->append(HugePiece { 0x7fffffffu });
        return builder;
    }();
    return *builder;
}

TEST(StringBuilderDeathTest, OverflowedBuilderStopsWhenRead)
{
    // The pattern accepts any line number but pins the file, the function and the failed
    // condition; length() checks in the header, the other two in the source file.
    EXPECT_DEATH(overflowed().length(), "orrin/text/StringBuilder\\.h:[0-9]+: .*::length\\(.*: !hasOverflowed\\(\\)");
    // Its text is incomplete: handing it out as a whole string would hide the failure.
    EXPECT_DEATH(overflowed().toString(), "orrin/text/StringBuilder\\.cpp:[0-9]+: .*::toString\\(.*: !hasOverflowed\\(\\)");
    EXPECT_DEATH(overflowed().view(), "orrin/text/StringBuilder\\.cpp:[0-9]+: .*::view\\(.*: !hasOverflowed\\(\\)");
}

TEST(StringBuilderDeathTest, TakingOverAnOverflowedBuilderStops)
{
    // An empty receiver would take the source over, which needs its length, so this stops; a
    // receiver that already has text skips the source instead, as OverflowWritesNothing shows.
    EXPECT_DEATH({
        StringBuilder source;
        source.append(String("text"_s));
        source.append(HugePiece { 0x7fffffffu });
        StringBuilder empty;
        empty.append(source);
    },
        "orrin/text/StringBuilder\\.h:[0-9]+: .*::length\\(.*: !hasOverflowed\\(\\)");
}

TEST(StringBuilderDeathTest, OversizedLiteralStopsBeforeAppending)
{
    // The literal claims a size of 0x80000001 but has one character, so the size check must stop
    // before anything is read through it.
    EXPECT_DEATH({
        StringBuilder builder;
        builder.append(ASCIILiteral::fromLiteralUnsafe("x", 0x80000001ull), 1);
    },
        "orrin/text/StringConcatenate\\.h:[0-9]+: .*::StringTypeAdapter\\(.*: characters\\.size\\(\\) <= std::numeric_limits<int32_t>::max\\(\\)");
}

TEST(StringBuilder, MovedBuilderKeepsItsText)
{
    StringBuilder builder;
    builder.append("moved"_s, 1);
    StringBuilder other = std::move(builder);
    EXPECT_EQ(other.toString(), "moved1"_s);
    EXPECT_TRUE(builder.isEmpty());
    builder.append("again"_s);
    EXPECT_EQ(builder.toString(), "again"_s);
}

} // namespace

// Appends that fit the buffer skip the general path; none of them may write into a string handed out.
TEST(StringBuilder, AppendsWithRoomLeaveHandedOutStringsAlone)
{
    StringBuilder builder;
    // 64 has room for the 14 characters of the first part and the 14 + 14 + 3 = 31 at the end, so
    // the text fits without a larger buffer.
    builder.reserveCapacity(64);
    builder.append("abc"_s);
    String preserved = builder.toStringPreserveCapacity();
    builder.append("def"_s);
    builder.append(String("ghi"_s));
    builder.append(std::span<const char>("jkl", 3));
    // The argument is the new total length, not the growth: 12 + 2 = 14 returns a span for the 2
    // new characters, which the caller has to fill.
    auto destination = builder.extendBufferForAppendingLatin1Character(builder.length() + 2);
    ASSERT_EQ(destination.size(), 2u);
    destination[0] = 'm';
    destination[1] = 'n';
    EXPECT_EQ(preserved, "abc"_s);
    EXPECT_EQ(builder.toStringPreserveCapacity(), "abcdefghijklmn"_s);

    // Its own characters, as a String that shares the buffer and as a plain span, with room left.
    String shared = builder.toStringPreserveCapacity();
    builder.append(shared);
    builder.append(builder.span8().first(3));
    EXPECT_EQ(shared, "abcdefghijklmn"_s);
    EXPECT_EQ(builder.toString(), "abcdefghijklmnabcdefghijklmnabc"_s);

    // An extension by nothing still gives a usable, empty destination.
    StringBuilder empty;
    empty.reserveCapacity(8);
    auto none = empty.extendBufferForAppendingLatin1Character(0);
    EXPECT_NE(none.data(), nullptr);
    EXPECT_EQ(none.size(), 0u);
}
