// What the call writer's order relies on: it writes constructors before asking the builtin table, so no name
// of that table may be a type; and the tables answer a name whatever the width of its text.

#include "WGSL/Metal/MetalEmitters.h"
#include "WGSL/OverloadedDeclaration.h"
#include "orrin/text/String.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MetalCallTables, NoBuiltinOfTheTableIsAConstructor)
{
    for (auto& entry : WGSL::Metal::builtinTable()) {
        std::string name(reinterpret_cast<const char*>(entry.name.span8().data()), entry.name.length());
        auto* declaration = WGSL::lookupBuiltinDeclaration(Orrin::String(entry.name));
        if (!declaration)
            continue;
        EXPECT_NE(declaration->kind, WGSL::OverloadedDeclaration::Kind::Constructor) << name;
    }
    // And the constructors are where the writer looks first.
    unsigned constructors = 0;
    for (const char* type : { "vec2", "vec3", "vec4", "vec3f", "mat3x3", "mat3x3f", "array", "i32", "u32", "f32", "f16", "bool" }) {
        EXPECT_FALSE(WGSL::Metal::findBuiltin(Orrin::String::fromUTF8(type))) << type;
        auto* declaration = WGSL::lookupBuiltinDeclaration(Orrin::String::fromUTF8(type));
        if (declaration && declaration->kind == WGSL::OverloadedDeclaration::Kind::Constructor)
            ++constructors;
    }
    EXPECT_GT(constructors, 0u);
}

TEST(MetalCallTables, SixteenBitNamesAreFound)
{
    for (auto& entry : WGSL::Metal::builtinTable()) {
        std::u16string wide(entry.name.span8().begin(), entry.name.span8().end());
        Orrin::String name(std::span<const char16_t>(wide.data(), wide.size()));
        ASSERT_FALSE(name.is8Bit());
        EXPECT_EQ(WGSL::Metal::findBuiltin(name), entry.emitter);
    }
    for (auto& entry : WGSL::Metal::mappedNameTable()) {
        std::u16string wide(entry.name.span8().begin(), entry.name.span8().end());
        Orrin::String name(std::span<const char16_t>(wide.data(), wide.size()));
        EXPECT_EQ(WGSL::Metal::findMappedName(name), entry.callback);
    }
    EXPECT_FALSE(WGSL::Metal::findBuiltin(Orrin::String()));
    EXPECT_FALSE(WGSL::Metal::findMappedName(Orrin::String()));
}

} // namespace
