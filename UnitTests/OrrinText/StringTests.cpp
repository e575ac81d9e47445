/*
 * Pins down how String, StringImpl and StringView behave when text is created, shared, hashed,
 * compared, searched and converted to and from UTF-8. Many tests build the same text at both
 * widths, with literals for 8-bit and string16() for 16-bit, and expect equal results. The
 * reference count goes up by 2 per holder, and the hash word keeps flags in its low byte with the
 * hash above them. The death tests match the file, function and condition printed by a failed
 * assertion.
 */
#include "TextTestSupport.h"

#include "orrin/text/String.h"
#include "orrin/text/StringHash.h"
#include "orrin/text/StringView.h"
#include "orrin/text/UTF8.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Orrin;
using TestText::string16;
using TestText::units;

TEST(String, FromLiterals)
{
    EXPECT_TRUE(String(ASCIILiteral()).isNull());

    // The empty body is a static that other code may hold as well, so its count is compared with
    // an earlier reading and not with a fixed number.
    uint32_t countBefore = StringImpl::s_emptyAtomString.refCount();
    {
        String empty(""_s);
        EXPECT_FALSE(empty.isNull());
        EXPECT_TRUE(empty.isEmpty());
        EXPECT_EQ(empty.impl(), &StringImpl::s_emptyAtomString);
        EXPECT_EQ(StringImpl::s_emptyAtomString.refCount(), countBefore + 2);
    }
    EXPECT_EQ(StringImpl::s_emptyAtomString.refCount(), countBefore);

    ASCIILiteral literal = "abc"_s;
    String text(literal);
    EXPECT_EQ(text.length(), 3u);
    EXPECT_TRUE(text.is8Bit());
    // Literals are not copied.
    EXPECT_EQ(text.impl()->rawCharacters(), static_cast<const void*>(literal.characters()));
}

TEST(String, NullReadsAsEmpty8Bit)
{
    String null;
    EXPECT_TRUE(null.isNull());
    EXPECT_TRUE(null.isEmpty());
    EXPECT_TRUE(null.is8Bit());
    EXPECT_EQ(null.length(), 0u);
    EXPECT_EQ(null[0], 0);
    StringView view = null;
    EXPECT_EQ(view.rawCharacters(), nullptr);
    EXPECT_EQ(view.length(), 0u);
    EXPECT_TRUE(view.is8Bit());
    EXPECT_EQ(null.find("a"_s), notFound);
    EXPECT_FALSE(null.startsWith("a"_s));
    EXPECT_FALSE(null.contains("a"_s));
}

TEST(String, IndexBeyondTheEndGivesZero)
{
    String text("ab"_s);
    EXPECT_EQ(text[1], u'b');
    EXPECT_EQ(text[2], 0);
    EXPECT_EQ(string16(u"\u0161")[0], u'\u0161');
}

TEST(String, BodiesAndTheirLimits)
{
    // A length of 0 gives the static empty body even when 16-bit is asked for. The caller receives
    // a counted reference, which is why the test gives it back with deref().
    StringImpl* empty = StringImpl::tryCreateBody(0, false);
    EXPECT_EQ(empty, &StringImpl::s_emptyAtomString);
    empty->deref();

    // 0x80000000 is one above the 8-bit limit and 0x7ffffff4 one above the 16-bit limit. For
    // 0xffffffff 16-bit characters the byte size plus the 20-byte header would wrap to 18 in 32
    // bits, so the length has to be refused before such a sum is used.
    EXPECT_EQ(StringImpl::tryCreateBody(0x80000000u, true), nullptr);
    EXPECT_EQ(StringImpl::tryCreateBody(0x7ffffff4u, false), nullptr);
    EXPECT_EQ(StringImpl::tryCreateBody(0xffffffffu, false), nullptr);

    StringImpl* narrow = StringImpl::tryCreateBody(5, true);
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(narrow->refCount(), 2u);
    EXPECT_EQ(narrow->hashAndFlags(), 4u);
    EXPECT_EQ(narrow->length(), 5u);
    // The characters lie directly behind a 20-byte header, so a change to the fields of StringImpl
    // moves them.
    EXPECT_EQ(narrow->rawCharacters(), reinterpret_cast<uint8_t*>(narrow) + 20);
    narrow->deref();

    StringImpl* wide = StringImpl::tryCreateBody(3, false);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->hashAndFlags(), 0u);
    EXPECT_FALSE(wide->is8Bit());
    wide->deref();
}

TEST(String, CopiesShareOneCountedBody)
{
    String a = String(std::span<const char>("counted", 7));
    StringImpl* impl = a.impl();
    EXPECT_EQ(impl->refCount(), 2u);
    {
        String b = a;
        String c;
        c = b;
        String& alias = c;
        // The alias makes this a self-assignment, which must leave the count at 6: 2 each for a, b
        // and c.
        c = alias;
        EXPECT_EQ(impl->refCount(), 6u);
        // Moving passes the reference on: c becomes null and d takes over its 2, so the total
        // stays at 6.
        String d = std::move(c);
        EXPECT_TRUE(c.isNull());
        EXPECT_EQ(impl->refCount(), 6u);
    }
    EXPECT_EQ(impl->refCount(), 2u);
}

TEST(String, CountsAreAtomicAcrossThreads)
{
    String shared = makeString("shared"_s, 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The four threads copy and destroy Strings over one body, and the first hash() calls may
        // overlap because no hash was cached beforehand. An update lost between threads would
        // leave a final count other than 2.
        threads.emplace_back([&shared] {
            for (int i = 0; i < 10000; ++i) {
                String copy = shared;
                EXPECT_EQ(copy.hash(), shared.hash());
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(shared.impl()->refCount(), 2u);
}

TEST(String, HashIsCachedAndWidthIndependent)
{
    String narrow = makeString("identifier"_s, 42);
    String wide = string16(u"identifier42");
    // 0 stands for a hash not yet computed, so a computed hash must differ from 0, or it would be
    // worked out again at the next call.
    EXPECT_EQ(narrow.impl()->existingHash(), 0u);
    unsigned hash = narrow.hash();
    EXPECT_NE(hash, 0u);
    // The hash has 24 bits because it shares its word with 8 flag bits; caching it must leave
    // those flags unchanged, as the masks below check.
    EXPECT_LE(hash, 0xffffffu);
    EXPECT_EQ(narrow.impl()->existingHash(), hash);
    EXPECT_EQ(narrow.impl()->hashAndFlags() & 0xff, 4u);
    EXPECT_EQ(wide.hash(), hash);
    EXPECT_EQ(wide.impl()->hashAndFlags() & 0xff, 0u);
    EXPECT_EQ(StringView(narrow).hash(), hash);
    EXPECT_NE(String("identifier43"_s).hash(), hash);
    EXPECT_EQ(StringHash::hash(narrow), hash);
    EXPECT_TRUE(StringHash::equal(narrow, wide));
    EXPECT_EQ(ASCIICaseInsensitiveHash::hash(String("ABC"_s)), ASCIICaseInsensitiveHash::hash(String("abc"_s)));
    EXPECT_TRUE(ASCIICaseInsensitiveHash::equal(String("ABC"_s), String("abc"_s)));
}

TEST(String, CachedHashIsReadWithoutRecomputing)
{
    // A word above 0xff already holds the hash: it is returned as it stands, whatever the characters.
    StringImpl body { 3, 1, "a", (0x123456u << 8) | StringImpl::s_flagIs8Bit };
    EXPECT_EQ(body.hash(), 0x123456u);
    // Here the word holds the flag alone, so hash() has to read the character and store the
    // result.
    StringImpl fresh { 3, 1, "a", StringImpl::s_flagIs8Bit };
    EXPECT_EQ(fresh.hash(), String("a"_s).hash());
    EXPECT_EQ(fresh.existingHash(), fresh.hash());
}

TEST(String, LargestBodiesFailAsResults)
{
    // Within the character limits, but beyond what the allocator hands out: null, never a stop.
    EXPECT_EQ(StringImpl::tryCreateBody(0x7fffffffu, true), nullptr);
    EXPECT_EQ(StringImpl::tryCreateBody(0x7ffffff3u, false), nullptr);
}

TEST(StringDeathTest, HashingANullKeyStops)
{
    const char* const nullKey = "orrin/text/String\\.h:[0-9]+: .*::hash\\(.*: m_impl";
    String null;
    EXPECT_DEATH(null.hash(), nullKey);
    EXPECT_DEATH(StringHash::hash(null), nullKey);
    EXPECT_DEATH(DefaultHash<String>::hash(null), nullKey);
}

TEST(String, ViewEqualsLiteral)
{
    std::array<Latin1Character, 3> abc { 'a', 'b', 'c' };
    std::u16string ab16 = u"ab";
    std::u16string caron = u"\u0161";
    EXPECT_TRUE(StringView(std::span<const Latin1Character>(abc)) == "abc"_s);
    EXPECT_FALSE(StringView(std::span<const Latin1Character>(abc.data(), 2)) == "abc"_s);
    EXPECT_TRUE(StringView() == ""_s);
    EXPECT_TRUE(StringView(std::span<const char16_t>(ab16.data(), 2)) == "ab"_s);
    // U+0161 cut to one byte is 0x61, the code of a, so a comparison that narrowed the unit would
    // report a match.
    EXPECT_FALSE(StringView(std::span<const char16_t>(caron.data(), 1)) == "a"_s);
}

TEST(String, EqualityAcrossWidthsAndNull)
{
    EXPECT_TRUE(String("abc"_s) == string16(u"abc"));
    EXPECT_FALSE(String("abc"_s) == string16(u"abd"));
    EXPECT_TRUE(String() == String());
    // Between two Strings null and empty differ, while against a literal a null String reads as
    // empty text, so the next line gives true.
    EXPECT_FALSE(String() == String(""_s));
    EXPECT_TRUE(String() == ""_s);
    EXPECT_FALSE(String() == "a"_s);
    EXPECT_TRUE(equal(nullptr, static_cast<const StringImpl*>(nullptr)));
}

TEST(String, CodePointOrder)
{
    struct Case {
        std::u16string a;
        std::u16string b;
        int sign;
    };
    const Case cases[] = {
        { u"", u"", 0 }, { u"", u"a", -1 }, { u"a", u"", 1 }, { u"abc", u"abd", -1 }, { u"ab", u"abc", -1 },
        { u"b", u"abc", 1 }, { u"\u00e9", u"z", 1 }, { u"Z", u"a", -1 }, { u"same", u"same", 0 },
    };
    for (auto& testCase : cases) {
        String a16 = string16(testCase.a);
        String b16 = string16(testCase.b);
        // The size of the result does not matter, just its sign. For U+00E9 against z, 0xe9 is
        // above 0x7a, so the answer is positive; reading the 8-bit form as signed char would turn
        // it round.
        auto sign = [](int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; };
        EXPECT_EQ(sign(codePointCompare(a16.view(), b16.view())), testCase.sign);
        // The 8-bit forms order the same way.
        bool latin1 = testCase.a.find_first_of(u"\u0100") == std::u16string::npos;
        if (latin1) {
            std::vector<Latin1Character> a8(testCase.a.begin(), testCase.a.end());
            std::vector<Latin1Character> b8(testCase.b.begin(), testCase.b.end());
            EXPECT_EQ(sign(codePointCompare(StringView(std::span<const Latin1Character>(a8)), StringView(std::span<const Latin1Character>(b8)))), testCase.sign);
            EXPECT_EQ(sign(codePointCompare(StringView(std::span<const Latin1Character>(a8)), b16.view())), testCase.sign);
        }
    }
}

TEST(String, GetCharactersCopiesExactly)
{
    String text("abcde"_s);
    std::array<char16_t, 6> wide;
    // The sixth element keeps its # if exactly five are written, which exposes a write one past
    // the span.
    wide.fill(u'#');
    text.view().getCharacters(std::span<char16_t>(wide.data(), 5));
    EXPECT_EQ(std::u16string(wide.begin(), wide.end()), u"abcde#");

    std::array<Latin1Character, 6> narrow;
    narrow.fill('#');
    string16(u"vwxyz").view().getCharacters(std::span<Latin1Character>(narrow.data(), 5));
    EXPECT_EQ(std::string(narrow.begin(), narrow.end()), "vwxyz#");

    // The byte is read as Latin-1 and must widen to 0x00e9; sign extension of a char would give
    // 0xffe9.
    String latin1 = String(std::span<const char>("\xe9", 1));
    latin1.view().getCharacters(std::span<char16_t>(wide.data(), 1));
    EXPECT_EQ(wide[0], u'\u00e9');
}

TEST(StringDeathTest, GetCharactersIntoAShortSpanStops)
{
    // Five characters go into four places. The three calls copy from 8 to 8, 8 to 16 and 16 to 16
    // bits, and the pattern requires the size check in copyElements to stop each of them.
    const char* const shortDestination = "orrin/text/StringCommon\\.h:[0-9]+: .*::copyElements\\(.*: destination\\.size\\(\\) >= source\\.size\\(\\)";
    String text("abcde"_s);
    std::array<Latin1Character, 4> narrow;
    std::array<char16_t, 4> wide;
    EXPECT_DEATH(text.view().getCharacters(std::span<Latin1Character>(narrow)), shortDestination);
    EXPECT_DEATH(text.view().getCharacters(std::span<char16_t>(wide)), shortDestination);
    EXPECT_DEATH(string16(u"abcde").view().getCharacters(std::span<char16_t>(wide)), shortDestination);
}

TEST(String, SearchAndSubstrings)
{
    String text("@compute @workgroup_size(1)"_s);
    EXPECT_EQ(text.find("@"_s), 0u);
    EXPECT_EQ(text.find("@"_s, 1), 9u);
    EXPECT_EQ(text.find("size"_s), 20u);
    EXPECT_EQ(text.find("absent"_s), notFound);
    EXPECT_EQ(text.find(u'('), 24u);
    EXPECT_TRUE(text.contains("workgroup"_s));
    EXPECT_TRUE(text.startsWith("@compute"_s));
    EXPECT_TRUE(text.endsWith("(1)"_s));
    EXPECT_EQ(text.substring(1, 7), "compute"_s);
    // A start beyond the 27 characters gives empty text, while a start of 0 without a length
    // returns the same body, with no copy.
    EXPECT_EQ(text.substring(100), ""_s);
    EXPECT_EQ(text.substring(0).impl(), text.impl());
    String wide = string16(u"x\u0161yx");
    EXPECT_EQ(wide.find("yx"_s), 2u);
    EXPECT_EQ(wide.find(string16(u"\u0161")), 1u);
    EXPECT_EQ(text.find(""_s, 3), 3u);
}

struct UTF8Case {
    std::u8string bytes;
    std::u16string text;
    bool is8Bit;
};

TEST(String, UTF8Conversions)
{
    const UTF8Case cases[] = {
        { u8"", u"", true },
        { u8"plain", u"plain", true },
        { u8"caf\u00e9", u"caf\u00e9", true },
        { u8"\u0161", u"\u0161", false },
        { u8"\u20ac1", u"\u20ac1", false },
        { u8"\U0001F600", u"\U0001F600", false },
    };
    for (auto& testCase : cases) {
        // The width follows from the decoded characters, not from the byte count: U+00E9 takes two
        // bytes but fits 8 bits, while U+1F600 takes four bytes and becomes two units. The empty
        // case must give an empty String, not a null one.
        String decoded(std::span<const char8_t>(testCase.bytes.data(), testCase.bytes.size()));
        ASSERT_FALSE(decoded.isNull());
        EXPECT_EQ(units(decoded), testCase.text);
        EXPECT_EQ(decoded.is8Bit(), testCase.is8Bit);
        CString encoded = decoded.utf8();
        EXPECT_EQ(std::string(encoded.data()), std::string(testCase.bytes.begin(), testCase.bytes.end()));
        EXPECT_EQ(makeUTF8CString(decoded).length(), testCase.bytes.size());
        EXPECT_TRUE(isValidUTF8(std::span<const char8_t>(testCase.bytes.data(), testCase.bytes.size())));
    }

    // The sequences are invalid for different reasons, among them a lead byte without its
    // continuation, a continuation without a lead byte, an overlong form and an encoded surrogate.
    // fromUTF8() reports them as a null String.
    const std::string invalid[] = { "\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "a\x80", "\xf4\x90\x80\x80", "\xe2\x82" };
    for (auto& bytes : invalid) {
        std::span<const char8_t> span(reinterpret_cast<const char8_t*>(bytes.data()), bytes.size());
        EXPECT_FALSE(isValidUTF8(span));
        EXPECT_TRUE(String::fromUTF8(span).isNull());
        // The fallback turns each byte into one 8-bit character, so the length equals the byte
        // count. The cast below avoids a negative value where char is signed.
        String fallback = String::fromUTF8WithLatin1Fallback(span);
        EXPECT_TRUE(fallback.is8Bit());
        EXPECT_EQ(fallback.length(), bytes.size());
        EXPECT_EQ(fallback[0], static_cast<unsigned char>(bytes[0]));
    }
}

TEST(String, EmptyStringData)
{
    EXPECT_EQ(emptyString().impl(), &StringImpl::s_emptyAtomString);
    String copy = emptyString();
    EXPECT_TRUE(copy.isEmpty());
    EXPECT_FALSE(copy.isNull());
}

} // namespace
