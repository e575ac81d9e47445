/*
 * Checks how pieces of different types become one string. Each piece is wrapped in an adapter that
 * knows its length and width; the lengths are summed, one 16-bit piece makes the whole result
 * 16-bit, and the pieces are written in argument order into a single new body. A total of zero
 * gives the shared empty body. When the text is too long, tryMakeString returns null and
 * makeString stops the process, though an oversized literal or span already stops in its adapter.
 */
#include "TextTestSupport.h"

#include "orrin/text/StringConcatenate.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using namespace Orrin;
using TestText::HugePiece;
using TestText::string16;
using TestText::units;

// Reports what the adapter for a value announces, length and 8-bit flag, without making a string.
template<typename Value> std::pair<unsigned, bool> measure(const Value& value)
{
    StringTypeAdapterFor<Value> adapter(value);
    return { adapter.length(), adapter.is8Bit() };
}

TEST(StringTypeAdapter, LengthsAndWidths)
{
    String wide = string16(u"ab");
    String narrow("abc"_s);
    std::array<char, 3> bytes { 'x', 'y', 'z' };
    EXPECT_EQ(measure("abcd"_s), std::make_pair(4u, true));
    EXPECT_EQ(measure(""_s), std::make_pair(0u, true));
    EXPECT_EQ(measure(ASCIILiteral()), std::make_pair(0u, true));
    EXPECT_EQ(measure(std::span<const char>(bytes)), std::make_pair(3u, true));
    EXPECT_EQ(measure('c'), std::make_pair(1u, true));
    // A number's length is its digit count plus any sign: 255 takes 3, -1 takes 2, and 2^32,
    // beyond the range of a 32-bit unsigned, takes 10.
    EXPECT_EQ(measure(static_cast<unsigned char>(255)), std::make_pair(3u, true));
    EXPECT_EQ(measure(0u), std::make_pair(1u, true));
    EXPECT_EQ(measure(-1), std::make_pair(2u, true));
    EXPECT_EQ(measure(4294967296ul), std::make_pair(10u, true));
    EXPECT_EQ(measure(Indentation<4> { 3 }), std::make_pair(12u, true));
    EXPECT_EQ(measure(Indentation<4> { 0 }), std::make_pair(0u, true));
    EXPECT_EQ(measure(String()), std::make_pair(0u, true));
    EXPECT_EQ(measure(narrow), std::make_pair(3u, true));
    // The flag decides, not the characters: every unit of this text is below 256.
    EXPECT_EQ(measure(wide), std::make_pair(2u, false));
    EXPECT_EQ(measure(static_cast<StringImpl*>(nullptr)), std::make_pair(0u, true));
    EXPECT_EQ(measure(0.5), std::make_pair(3u, true));
}

// 0x40000001 x 4 is 0x100000004, and its low 32 bits are 4.
TEST(StringTypeAdapter, IndentationLengthWrapsLikeItsWriting)
{
    // level x 4 modulo 2^32.
    EXPECT_EQ(measure(Indentation<4> { 0x40000001u }).first, 4u);
}

TEST(StringTypeAdapter, AccumulatorFillsExactlyAndStopsWhenShort)
{
    std::array<Latin1Character, 9> buffer;
    buffer.fill('.');
    // The pieces need 2 + 3 + 1 + 0 + 2 = 8 places, and the '.' left in the ninth shows that
    // nothing was written past the span.
    stringTypeAdapterAccumulator(std::span<Latin1Character>(buffer.data(), 8), StringTypeAdapter<ASCIILiteral>("ab"_s),
        StringTypeAdapter<unsigned>(123), StringTypeAdapter<char>('!'), StringTypeAdapter<Indentation<4>>(Indentation<4> { 0 }), StringTypeAdapter<int>(-1));
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "ab123!-1.");

    // Six places hold "ab" and "123" with one left, too few for "xy", so the copy of the last
    // piece stops.
    EXPECT_DEATH(stringTypeAdapterAccumulator(std::span<Latin1Character>(buffer.data(), 6), StringTypeAdapter<ASCIILiteral>("ab"_s),
                     StringTypeAdapter<unsigned>(123), StringTypeAdapter<ASCIILiteral>("xy"_s)),
        "orrin/text/StringCommon\\.h:[0-9]+: .*::copyElements\\(.*: destination\\.size\\(\\) >= source\\.size\\(\\)");
}

TEST(MakeString, MixesPiecesInArgumentOrder)
{
    String name("name"_s);
    String result = makeString("unresolved type '"_s, name, '\'', ' ', 42u, ' ', -7, ' ', 123456789012ll, ' ', static_cast<unsigned char>(9));
    EXPECT_TRUE(result.is8Bit());
    EXPECT_EQ(result, "unresolved type 'name' 42 -7 123456789012 9"_s);
}

TEST(MakeString, OneSixteenBitPieceWidensEverything)
{
    String wide = string16(u"\u0161t");
    String result = makeString("<"_s, wide, '>', 10000u, Indentation<4> { 1 }, String(std::span<const char>("e\xe9", 2)), '\xe9');
    EXPECT_FALSE(result.is8Bit());
    // Literal bytes and the char adapter are zero-extended: 0xE9 stays U+00E9, never U+FFE9.
    EXPECT_EQ(units(result), u"<\u0161t>10000    e\u00e9\u00e9");

    // A 16-bit piece whose units all fit in 8 bits still makes the body 16-bit.
    String wideButLatin1 = string16(u"ab");
    EXPECT_FALSE(makeString("x"_s, wideButLatin1).is8Bit());
    EXPECT_TRUE(makeString("x"_s, String("ab"_s), 1).is8Bit());
}

TEST(MakeString, EmptyTotalIsTheSharedEmptyBody)
{
    String result = makeString(""_s, String(), Indentation<4> { 0 }, ASCIILiteral());
    EXPECT_FALSE(result.isNull());
    EXPECT_TRUE(result.isEmpty());
    // Comparing addresses shows that the result is the shared body and not a new one; a null
    // String and an empty 16-bit one end here too.
    EXPECT_EQ(result.impl(), &StringImpl::s_emptyAtomString);
    EXPECT_EQ(makeString(String()).impl(), &StringImpl::s_emptyAtomString);
    EXPECT_EQ(tryMakeString(string16(u"")).impl(), &StringImpl::s_emptyAtomString);
}

TEST(MakeString, NewBodyLayout)
{
    String source("abc"_s);
    String copy = makeString(source);
    EXPECT_NE(copy.impl(), source.impl());
    EXPECT_EQ(copy, source);
    StringImpl* impl = copy.impl();
    // One owner reads as 2, because each reference counts for 2; OwningAdapterReleasesItsText
    // shows 4 for two owners.
    EXPECT_EQ(impl->refCount(), 2u);
    // Only the width flag is set, so no hash is cached yet; a new 16-bit body has 0 here.
    EXPECT_EQ(impl->hashAndFlags(), StringImpl::s_flagIs8Bit);
    // The characters follow the header in the same block, 20 bytes from its start, at either
    // width.
    EXPECT_EQ(impl->rawCharacters(), reinterpret_cast<const uint8_t*>(impl) + 20);

    String wide = makeString(string16(u"\u0100"));
    EXPECT_EQ(wide.impl()->hashAndFlags(), 0u);
    EXPECT_EQ(wide.impl()->rawCharacters(), reinterpret_cast<const uint8_t*>(wide.impl()) + 20);
}

TEST(MakeString, LimitPaths)
{
    unsigned writes = 0;
    // One piece beyond 2^31 - 1, and a sum beyond it: null, nothing written.
    EXPECT_TRUE(tryMakeString(HugePiece { 0x80000000u, true, &writes }).isNull());
    EXPECT_TRUE(tryMakeString(HugePiece { 0x7fffffffu, true, &writes }, 'x').isNull());
    EXPECT_TRUE(tryMakeString(HugePiece { 0x40000000u, true, &writes }, HugePiece { 0x40000000u, true, &writes }).isNull());
    // In 32 bits 0xffffffff + 1 wraps to 0, so a plain sum would pass for an empty string.
    EXPECT_TRUE(tryMakeString(HugePiece { 0xffffffffu, true, &writes }, HugePiece { 1, true, &writes }).isNull());
    // 16-bit bodies stop at 0x7ffffff3 characters.
    EXPECT_TRUE(tryMakeString(HugePiece { 0x7ffffff4u, false, &writes }).isNull());
    // The huge piece alone is within the limit; the wide character adds one and brings in the
    // lower 16-bit limit, so a total of 0x7ffffff4 is refused.
    EXPECT_TRUE(tryMakeString(HugePiece { 0x7ffffff3u, true, &writes }, string16(u"\u0100")).isNull());
    EXPECT_EQ(writes, 0u);

    // Exactly the sum's limit passes the sum; the allocator then refuses a block that large.
    EXPECT_TRUE(tryMakeString(HugePiece { 0x7fffffffu, true, &writes }).isNull());
    EXPECT_EQ(writes, 0u);

    // A piece that fits is written once, which shows that the counter works and that the zeros
    // above mean something.
    String small = tryMakeString(HugePiece { 3, true, &writes }, "!"_s);
    EXPECT_EQ(small, "###!"_s);
    EXPECT_EQ(writes, 1u);
}

TEST(MakeStringDeathTest, NullResultStops)
{
    const char* const nullResult = "orrin/text/StringConcatenate\\.h:[0-9]+: .*::makeString\\(.*: !result\\.isNull\\(\\)";
    EXPECT_DEATH(makeString(HugePiece { 0x80000000u }), nullResult);
    EXPECT_DEATH(makeString("a"_s, HugePiece { 0x7fffffffu }), nullResult);
    EXPECT_DEATH(makeString(HugePiece { 0x7ffffff4u, false }), nullResult);
}

TEST(MakeStringDeathTest, OversizedLiteralStopsAtItsAdapter)
{
    auto huge = ASCIILiteral::fromLiteralUnsafe("x", 0x80000001ull);
    EXPECT_DEATH(tryMakeString(huge), "orrin/text/StringConcatenate\\.h:[0-9]+: .*::StringTypeAdapter\\(.*: characters\\.size\\(\\) <= std::numeric_limits<int32_t>::max\\(\\)");
    // 0x80000000 is one more than int32_t can hold; the check has to come before any read, as the
    // pointer leads to a one-character literal.
    std::span<const char> hugeSpan(static_cast<const char*>("x"), size_t { 0x80000000u });
    EXPECT_DEATH(tryMakeString(hugeSpan), "orrin/text/StringConcatenate\\.h:[0-9]+: .*::StringTypeAdapter\\(.*: characters\\.size\\(\\) <= std::numeric_limits<int32_t>::max\\(\\)");
}

TEST(MakeString, OwningAdapterReleasesItsText)
{
    String made = makeString("made"_s, 1);
    StringImpl* impl = made.impl();
    EXPECT_EQ(impl->refCount(), 2u);
    {
        // The adapter holds a reference of its own, so the count goes from 2 to 4 and back when
        // the scope ends.
        OwningStringTypeAdapter adapter { String(made) };
        EXPECT_EQ(impl->refCount(), 4u);
        EXPECT_EQ(tryMakeStringFromAdapters(StringTypeAdapter<ASCIILiteral>("<"_s), adapter), "<made1"_s);
    }
    EXPECT_EQ(impl->refCount(), 2u);
}

} // namespace
