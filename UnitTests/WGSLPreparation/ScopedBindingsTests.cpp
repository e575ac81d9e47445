/*
 * Exercises a table of names with nested scopes, in which a lookup finds the innermost binding and
 * closing a scope brings back what it hid. Short fixed cases cover shadowing, a refused second
 * introduction, replacement and keys of different character width. A long random run then applies
 * the same operations to the table and to a simple model and compares the two as it goes.
 */
#include "WGSL/ScopedBindings.h"
#include "orrin/HashMap.h"
#include "orrin/Vector.h"
#include "orrin/text/String.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

Orrin::String name(const char* text) { return Orrin::String(std::span<const char>(text, std::char_traits<char>::length(text))); }

// A null lookup becomes -1, which keeps the expectations to one line. This works because the tests
// bind no negative value.
int valueOf(const WGSL::ScopedBindings<int>& bindings, const char* text)
{
    auto* value = bindings.lookup(name(text));
    return value ? *value : -1;
}

TEST(ScopedBindings, InnermostBindingWinsAndClosingRestoresTheShadowed)
{
    WGSL::ScopedBindings<int> bindings;
    EXPECT_EQ(valueOf(bindings, "a"), -1);
    // No scope has been opened yet: the outermost one exists from the start, and depth() counts
    // only those opened on top of it, hence the 0 at the end.
    ASSERT_TRUE(bindings.introduce(name("a"), 1));
    bindings.openScope();
    EXPECT_EQ(valueOf(bindings, "a"), 1);
    ASSERT_TRUE(bindings.introduce(name("a"), 2));
    ASSERT_TRUE(bindings.introduce(name("b"), 3));
    bindings.openScope();
    ASSERT_TRUE(bindings.introduce(name("a"), 4));
    EXPECT_EQ(valueOf(bindings, "a"), 4);
    bindings.closeScope();
    EXPECT_EQ(valueOf(bindings, "a"), 2);
    EXPECT_EQ(valueOf(bindings, "b"), 3);
    bindings.closeScope();
    EXPECT_EQ(valueOf(bindings, "a"), 1);
    EXPECT_EQ(valueOf(bindings, "b"), -1);
    EXPECT_EQ(bindings.depth(), 0u);
}

TEST(ScopedBindings, SecondIntroductionInOneScopeChangesNothing)
{
    WGSL::ScopedBindings<int> bindings;
    WGSL::ScopedBindings<int>::Scope scope(bindings);
    ASSERT_TRUE(bindings.introduce(name("a"), 1));
    EXPECT_FALSE(bindings.introduce(name("a"), 2));
    EXPECT_EQ(valueOf(bindings, "a"), 1);
}

TEST(ScopedBindings, SetReplacesInTheInnermostScopeAndShadowsOuterOnes)
{
    WGSL::ScopedBindings<int> bindings;
    bindings.openScope();
    bindings.set(name("a"), 1);
    bindings.set(name("a"), 2);
    EXPECT_EQ(valueOf(bindings, "a"), 2);
    bindings.openScope();
    bindings.set(name("a"), 3);
    bindings.set(name("b"), 4);
    bindings.set(name("a"), 5);
    auto entries = bindings.closeScopeTakingEntries();
    // The test does not rely on the order of the returned entries, so it sorts them by value: b
    // with 4 comes before a with 5.
    std::sort(entries.begin(), entries.end(), [](auto& x, auto& y) { return x.second < y.second; });
    // Three calls to set ran in this scope, but a was set twice, so it has one entry that holds
    // the later value.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].first == name("b"));
    EXPECT_EQ(entries[0].second, 4);
    EXPECT_TRUE(entries[1].first == name("a"));
    EXPECT_EQ(entries[1].second, 5);
    EXPECT_EQ(valueOf(bindings, "a"), 2);
    EXPECT_EQ(valueOf(bindings, "b"), -1);
}

TEST(ScopedBindings, NamesMatchByTextWhateverTheirWidth)
{
    WGSL::ScopedBindings<int> bindings;
    bindings.openScope();
    bindings.set(name("local0"), 7);
    // The array has seven elements with its terminator, so the length 6 is passed by hand to keep
    // the terminator out of the key.
    const char16_t wide[] = u"local0";
    EXPECT_EQ(*bindings.lookup(Orrin::String(std::span<const char16_t>(wide, 6))), 7);
}

// Random scopes, introductions and replacements against the plain model of one map per scope.
TEST(ScopedBindings, AgreesWithAStackOfMaps)
{
    // The fixed seed gives the same sequence on each run, so a failing step can be reproduced.
    std::mt19937 random(7);
    WGSL::ScopedBindings<int> bindings;
    // The model starts with one list for the outermost scope, so its size stays one above depth(),
    // as the last check of each step demands.
    std::vector<std::vector<std::pair<std::string, int>>> model(1);
    auto modelLookup = [&](const std::string& key) -> int {
        // The test reads i before lowering it, so the body runs from the last scope down to index
        // 0 without the unsigned counter wrapping inside the loop.
        for (size_t i = model.size(); i--;) {
            for (auto& [k, v] : model[i]) {
                if (k == key)
                    return v;
            }
        }
        return -1;
    };
    // Looks in the innermost scope only, because introduce and set act there and ignore outer
    // bindings of the same name. The pointer is good until that list grows.
    auto modelFind = [&](const std::string& key) -> std::pair<std::string, int>* {
        for (auto& entry : model.back()) {
            if (entry.first == key)
                return &entry;
        }
        return nullptr;
    };
    for (int step = 0; step < 20000; ++step) {
        // Twelve names over 20000 steps make shadowing and repeated introductions frequent.
        auto key = "n" + std::to_string(random() % 12);
        auto orrinKey = name(key.c_str());
        switch (random() % 6) {
        case 0:
            bindings.openScope();
            model.emplace_back();
            break;
        case 1:
            // The outermost scope is not closed; with nothing else open the step does nothing.
            if (model.size() > 1) {
                if (random() % 2) {
                    bindings.closeScope();
                    model.pop_back();
                    break;
                }
                auto entries = bindings.closeScopeTakingEntries();
                auto expected = model.back();
                model.pop_back();
                // Names are unique within a model scope, so equal sizes together with a match for
                // each expected entry prove that the two sets are the same.
                ASSERT_EQ(entries.size(), expected.size());
                for (auto& expectedEntry : expected) {
                    auto key = name(expectedEntry.first.c_str());
                    auto found = std::find_if(entries.begin(), entries.end(), [&](auto& entry) { return entry.first == key; });
                    ASSERT_NE(found, entries.end());
                    EXPECT_EQ(found->second, expectedEntry.second);
                }
            }
            break;
        case 2: {
            bool introduced = bindings.introduce(orrinKey, step);
            // The model is asked before it is changed: once the new entry is in, modelFind would
            // succeed and the expectation would turn around.
            EXPECT_EQ(introduced, !modelFind(key));
            if (!modelFind(key))
                model.back().emplace_back(key, step);
            break;
        }
        case 3:
            bindings.set(orrinKey, step);
            if (auto* entry = modelFind(key))
                entry->second = step;
            else
                model.back().emplace_back(key, step);
            break;
        default:
            ASSERT_EQ(valueOf(bindings, key.c_str()), modelLookup(key)) << step;
            break;
        }
        ASSERT_EQ(bindings.depth() + 1, model.size());
    }
}

} // namespace
