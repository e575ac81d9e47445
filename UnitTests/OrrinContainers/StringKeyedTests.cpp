/*
 * Checks that containers of String keep its reference count exact: a copy stored in a container
 * adds one, growth adds none, and removing or clearing gives it back. The tests build strings with
 * makeString, hold on to their own handles, and read the count through references() around
 * container operations. Equal text built separately has its own impl, so comparing impl pointers
 * shows which object a table kept.
 */
#include "orrin/HashMap.h"
#include "orrin/HashSet.h"
#include "orrin/OrderedHashSet.h"
#include "orrin/Vector.h"
#include "orrin/text/String.h"
#include "orrin/text/StringHash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Orrin;

String makeString(const std::string& text) { return String(std::span<const char>(text.data(), text.size())); }

// The raw count is halved so that results read as numbers of handles. The string must not be null,
// as impl() is dereferenced.
unsigned references(const String& string) { return string.impl()->refCount() / 2; }

TEST(StringKeyedContainers, VectorGrowthLeavesCountsAlone)
{
    String shared = makeString("shared text");
    Vector<String> strings;
    for (int i = 0; i < 100; ++i)
        strings.append(shared);
    // One handle in shared plus the 100 copies; the reservation below relocates them and must
    // leave 101.
    EXPECT_EQ(references(shared), 101u);
    strings.reserveCapacity(5000);
    EXPECT_EQ(references(shared), 101u);
    strings.clear();
    EXPECT_EQ(references(shared), 1u);
}

TEST(StringKeyedContainers, HashMapCopiesOrMovesKeys)
{
    HashMap<String, int> map;
    String copied = makeString("copied");
    map.add(copied, 1);
    EXPECT_EQ(references(copied), 2u);
    EXPECT_EQ(map.find(copied)->key.impl(), copied.impl());

    String moved = makeString("moved");
    map.add(std::move(moved), 2);
    EXPECT_TRUE(moved.isNull());
    // Found through a second string with equal text, so lookup compares contents rather than impl
    // pointers.
    EXPECT_EQ(map.get(makeString("moved")), 2);
    EXPECT_EQ(map.get(makeString("absent")), 0);

    // A present key keeps the stored key object.
    String again = makeString("copied");
    auto result = map.set(again, 5);
    EXPECT_FALSE(result.inserted);
    EXPECT_EQ(result.entry->key.impl(), copied.impl());
    EXPECT_EQ(references(again), 1u);
    map.clear();
    EXPECT_EQ(references(copied), 1u);
}

TEST(StringKeyedContainers, HashSetOfStrings)
{
    HashSet<String> names;
    EXPECT_TRUE(names.add(makeString("x")).inserted);
    EXPECT_FALSE(names.add(makeString("x")).inserted);
    EXPECT_TRUE(names.contains(makeString("x")));
    EXPECT_FALSE(names.contains(makeString("y")));
    HashSet<String> copy(names);
    EXPECT_EQ(copy.size(), 1u);
}

TEST(StringKeyedContainersDeathTest, NullKeyStops)
{
    HashSet<String> names;
    names.add(makeString("x"));
    // A null string has no impl to hash, so the lookup itself must stop.
    EXPECT_DEATH(names.contains(String()), "orrin/text/String\\.h:[0-9]+: .*::hash\\(.*: m_impl");
}

TEST(StringKeyedContainers, OrderedSetRemovalReleasesMember)
{
    std::vector<String> strings;
    for (int i = 0; i < 30; ++i)
        strings.push_back(makeString("member" + std::to_string(i)));
    {
        OrderedHashSet<String> set;
        for (auto& string : strings)
            set.add(string);
        for (auto& string : strings)
            EXPECT_EQ(references(string), 2u);
        for (int i = 0; i < 20; ++i) {
            EXPECT_TRUE(set.remove(strings[i]));
            // The reference has to go at the removal itself, not at a later rebuild of the table.
            EXPECT_EQ(references(strings[i]), 1u) << i;
        }
        Vector<String> remaining;
        for (auto& member : set)
            remaining.append(member);
        ASSERT_EQ(remaining.size(), 10u);
        // Members 20 to 29 survive, in the order they were added.
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(remaining[i].impl(), strings[20 + i].impl());
        // Adding more forces compaction or rebuilding over the deleted slots.
        for (int i = 0; i < 20; ++i)
            set.add(strings[i]);
        EXPECT_EQ(set.size(), 30u);
    }
    for (auto& string : strings)
        EXPECT_EQ(references(string), 1u);
}

} // namespace
