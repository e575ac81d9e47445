#include "WGSL/TypeStore.h"
#include "WGSL/Types.h"
#include "orrin/text/String.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace WGSL;

std::string spelling(const Type* type)
{
    auto text = type->toString();
    return std::string(reinterpret_cast<const char*>(text.span8().data()), text.length());
}

// Asking again gives the same type whether the answer comes from the recent answers or the map, also when
// many keys compete for the same recent slots.
TEST(TypeInterning, RepeatedQuestionsGiveTheSameTypes)
{
    TypeStore store;
    std::vector<const Type*> arrays;
    std::vector<const Type*> references;
    for (unsigned i = 0; i < 300; ++i) {
        arrays.push_back(store.arrayType(store.u32Type(), i + 1));
        references.push_back(store.referenceType(AddressSpace::Function, arrays.back(), AccessMode::ReadWrite));
    }
    size_t keys = store.cache().keyCount();
    size_t types = store.typeCount();
    for (unsigned round = 0; round < 2; ++round) {
        for (unsigned i = 0; i < 300; ++i) {
            EXPECT_EQ(store.arrayType(store.u32Type(), i + 1), arrays[i]);
            EXPECT_EQ(store.referenceType(AddressSpace::Function, arrays[i], AccessMode::ReadWrite), references[i]);
        }
    }
    EXPECT_EQ(store.cache().keyCount(), keys);
    EXPECT_EQ(store.typeCount(), types);
    EXPECT_EQ(spelling(arrays[41]), "array<u32, 42>");
    // Types of the shared store are handed out without a key of the module's own.
    const Type* vector = store.vectorType(3, store.f32Type());
    EXPECT_EQ(store.vectorType(3, store.f32Type()), vector);
    EXPECT_EQ(store.cache().keyCount(), keys);
}

// What a compilation scope does when it closes: the forgotten keys and their types are never answered
// again from the recent answers, so the next question makes the type anew.
TEST(TypeInterning, ShrinkingForgetsRecentAnswers)
{
    TypeStore store;
    size_t keys = store.cache().keyCount();
    size_t types = store.typeCount();
    const Type* array = store.arrayType(store.i32Type(), 5u);
    EXPECT_EQ(store.arrayType(store.i32Type(), 5u), array);
    EXPECT_EQ(store.cache().keyCount(), keys + 1);

    store.cache().shrink(keys);
    store.shrinkTypes(types);
    const Type* again = store.arrayType(store.i32Type(), 5u);
    EXPECT_EQ(store.cache().keyCount(), keys + 1);
    EXPECT_EQ(store.typeCount(), types + 1);
    EXPECT_EQ(spelling(again), "array<i32, 5>");
    EXPECT_EQ(store.arrayType(store.i32Type(), 5u), again);
}

} // namespace
