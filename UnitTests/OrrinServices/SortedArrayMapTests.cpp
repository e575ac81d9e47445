/*
 * Looks up present, absent and near-miss keys in constant tables that are sorted by key, both maps
 * with values and sets with keys alone. Small tables and tables of 21 entries are both used,
 * because the lookup strategy depends on the size. Keys arrive as 8-bit views, 16-bit views or
 * String objects, and these forms must lead to the same answers. The misses sit where a search can
 * go wrong: before the first entry, after the last, and next to entries that share a prefix.
 */
#include "orrin/SortedArrayMap.h"
#include "orrin/text/String.h"
#include "orrin/text/StringView.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using Orrin::ComparableASCIILiteral;
using Orrin::SortedArrayMap;
using Orrin::SortedArraySet;
using Orrin::StringView;

// No table entry maps to None, so the tests can pass it as the default and read it back as
// "absent".
enum class Access : uint8_t { None, Read, ReadWrite, Write };

// A scanned table (3 entries) and a binary-searched one (21 entries).
static constexpr std::pair<ComparableASCIILiteral, Access> accessModes[] {
    { "read", Access::Read },
    { "read_write", Access::ReadWrite },
    { "write", Access::Write },
};
static constexpr SortedArrayMap accessModeMap { accessModes };

// Each value is the entry's position in the table, so a search that lands on a neighbour returns a
// visibly wrong number. Keys must stay in ascending order when entries are added.
static constexpr std::pair<ComparableASCIILiteral, int> builtinValues[] {
    { "clip_distances", 0 }, { "frag_depth", 1 }, { "front_facing", 2 }, { "global_invocation_id", 3 },
    { "instance_index", 4 }, { "local_invocation_id", 5 }, { "local_invocation_index", 6 }, { "num_workgroups", 7 },
    { "position", 8 }, { "primitive_index", 9 }, { "sample_index", 10 }, { "sample_mask", 11 },
    { "subgroup_id", 12 }, { "subgroup_invocation_id", 13 }, { "subgroup_size", 14 }, { "vertex_index", 15 },
    { "view_index", 16 }, { "workgroup_id", 17 }, { "x", 18 }, { "y", 19 }, { "z", 20 },
};
static constexpr SortedArrayMap builtinMap { builtinValues };

// The order is by character code: capitals come before lowercase letters, and the underscore lies
// between them. That is why "asm_fragment" precedes "async" and "co_yield" precedes "coherent".
static constexpr ComparableASCIILiteral reservedWords[] {
    "NULL", "Self", "abstract", "active", "alignas", "alignof", "as", "asm", "asm_fragment", "async", "attribute",
    "auto", "await", "become", "cast", "catch", "class", "co_await", "co_return", "co_yield", "coherent",
};
static constexpr SortedArraySet reservedWordSet { reservedWords };

static constexpr ComparableASCIILiteral atomicWrites[] { "atomicAdd", "atomicStore", "atomicSub" };
static constexpr SortedArraySet atomicWriteSet { atomicWrites };

StringView view(const char* text)
{
    return StringView(std::span<const char>(text, std::char_traits<char>::length(text)));
}

// The result owns its characters. Callers keep it in a named variable because the span they build
// points into it.
std::u16string widened(const char* text)
{
    std::u16string result;
    for (; *text; ++text)
        result.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
    return result;
}

struct LookupCase {
    const char* key;
    int expected; // -1: absent
};

class SortedArrayMapLookup : public testing::TestWithParam<LookupCase> { };

TEST_P(SortedArrayMapLookup, EightAndSixteenBitKeysAgree)
{
    auto parameters = GetParam();
    const int* found = builtinMap.tryGet(view(parameters.key));
    if (parameters.expected < 0)
        EXPECT_EQ(found, nullptr);
    else {
        // Stops the test here on a missing entry, before the next line would dereference null.
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(*found, parameters.expected);
    }
    auto wide = widened(parameters.key);
    const int* foundWide = builtinMap.tryGet(StringView(std::span<const char16_t>(wide.data(), wide.size())));
    // This compares addresses, so both widths must reach the same table entry and not merely an
    // equal value. For an absent key both are null.
    EXPECT_EQ(found, foundWide);
    // The default -7 is neither a table value nor the -1 that marks absence in the cases, so it
    // can come back only as the default.
    EXPECT_EQ(builtinMap.get(view(parameters.key), -7), parameters.expected < 0 ? -7 : parameters.expected);
}

INSTANTIATE_TEST_SUITE_P(SortedArrayMap, SortedArrayMapLookup,
    testing::Values(
        LookupCase { "clip_distances", 0 }, // first entry
        LookupCase { "z", 20 }, // last entry
        LookupCase { "position", 8 },
        LookupCase { "zz", -1 }, // after every entry
        LookupCase { "a", -1 }, // before every entry
        LookupCase { "sample", -1 }, // a proper prefix of an entry
        LookupCase { "sample_mask_", -1 }, // an entry is a prefix of the key
        LookupCase { "Position", -1 }, // case matters
        LookupCase { "", -1 }));

TEST(SortedArrayMap, ScannedTable)
{
    EXPECT_EQ(accessModeMap.get(view("read"), Access::None), Access::Read);
    EXPECT_EQ(accessModeMap.get(view("read_write"), Access::None), Access::ReadWrite);
    EXPECT_EQ(accessModeMap.get(view("write"), Access::None), Access::Write);
    EXPECT_EQ(accessModeMap.get(view("rea"), Access::None), Access::None);
    EXPECT_EQ(accessModeMap.get(view("READ"), Access::None), Access::None);
    // This key extends "read" and is a prefix of "read_write", so a comparison that stops at the
    // shorter length would accept it.
    EXPECT_EQ(accessModeMap.tryGet(view("read_writ")), nullptr);
    auto wide = widened("write");
    EXPECT_EQ(accessModeMap.get(StringView(std::span<const char16_t>(wide.data(), wide.size())), Access::None), Access::Write);
}

TEST(SortedArrayMap, NullAndEmptyStringsAreAbsent)
{
    // A null string and an empty one must both miss, in the small tables as well as the large
    // ones.
    EXPECT_EQ(accessModeMap.tryGet(Orrin::String()), nullptr);
    EXPECT_EQ(builtinMap.tryGet(Orrin::String()), nullptr);
    EXPECT_EQ(builtinMap.tryGet(Orrin::String(""_s)), nullptr);
    EXPECT_FALSE(reservedWordSet.contains(Orrin::String()));
    EXPECT_FALSE(atomicWriteSet.contains(Orrin::String(""_s)));
    // A real key passed as a String is found, which shows that the misses above do not come from
    // the argument type.
    EXPECT_EQ(*builtinMap.tryGet(Orrin::String("vertex_index"_s)), 15);
}

TEST(SortedArraySet, Membership)
{
    EXPECT_TRUE(reservedWordSet.contains(view("NULL")));
    EXPECT_TRUE(reservedWordSet.contains(view("coherent")));
    EXPECT_TRUE(reservedWordSet.contains(view("asm")));
    EXPECT_TRUE(reservedWordSet.contains(view("asm_fragment")));
    EXPECT_FALSE(reservedWordSet.contains(view("null")));
    // Sorts between "asm" and "asm_fragment", both of which are present.
    EXPECT_FALSE(reservedWordSet.contains(view("asm_")));
    EXPECT_FALSE(reservedWordSet.contains(view("zzz")));
    // Sorts before "NULL", the first entry, while "zzz" above lies past the last.
    EXPECT_FALSE(reservedWordSet.contains(view("A")));
    EXPECT_TRUE(atomicWriteSet.contains(Orrin::String("atomicSub"_s)));
    EXPECT_FALSE(atomicWriteSet.contains(Orrin::String("atomicLoad"_s)));
}

} // namespace
