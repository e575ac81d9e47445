/*
 * Checks String as a key of HashMap and HashSet, where lookup must depend on the characters and
 * not on their 8-bit or 16-bit storage, and as a Vector element, where growth must keep reference
 * counts balanced.
 */
#include "TextTestSupport.h"

#include "orrin/HashMap.h"
#include "orrin/HashSet.h"
#include "orrin/Vector.h"
#include "orrin/text/String.h"

#include <gtest/gtest.h>

namespace {

using namespace Orrin;
using TestText::string16;

TEST(StringKeys, SixteenBitTextFindsEightBitKeys)
{
    HashMap<String, int> keywords;
    keywords.add(String("fn"_s), 1);
    keywords.add(String("var"_s), 2);
    keywords.add(makeString("struct"_s), 3);
    auto found = keywords.find(string16(u"var"));
    ASSERT_TRUE(found != keywords.end());
    EXPECT_EQ(found->value, 2);
    EXPECT_TRUE(keywords.find(string16(u"struct")) != keywords.end());
    EXPECT_TRUE(keywords.find(string16(u"let")) == keywords.end());
    EXPECT_FALSE(keywords.add(string16(u"fn"), 9).inserted);

    HashSet<String> members;
    EXPECT_TRUE(members.add(String("x"_s)).inserted);
    EXPECT_FALSE(members.add(string16(u"x")).inserted);
    // An empty string is a valid key, unlike the null string in NullKeyStops.
    EXPECT_TRUE(members.add(String(""_s)).inserted);
    EXPECT_TRUE(members.contains(String(""_s)));
}

TEST(StringKeysDeathTest, NullKeyStops)
{
    EXPECT_DEATH({
        HashSet<String> set;
        set.add(String());
    },
        "orrin/text/String\\.h:[0-9]+: .*::hash\\(.*: m_impl");
}

TEST(StringKeys, VectorGrowthLeavesCountsAlone)
{
    String shared = makeString("element"_s, 7);
    {
        Vector<String> strings;
        for (int i = 0; i < 100; ++i)
            strings.append(shared);
        // One String holder counts as 2, so shared gives 2 and its 100 copies give 200; an
        // unbalanced move during growth would show here.
        EXPECT_EQ(shared.impl()->refCount(), 2u + 200u);
        EXPECT_EQ(strings[99], "element7"_s);
    }
    EXPECT_EQ(shared.impl()->refCount(), 2u);
}

} // namespace
