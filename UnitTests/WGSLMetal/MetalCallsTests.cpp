// The call writer: its two builtin tables, sorted and searched whatever the width of a name's text, the names
// in neither table, and the helpers written on first use. And what its order relies on: it writes constructors
// before asking the builtin table, so no name of that table may be a type.

#include "ProbeSupport.h"
#include "WGSL/Metal/MetalEmitters.h"
#include "WGSL/OverloadedDeclaration.h"
#include "orrin/text/String.h"
#include "orrin/text/StringView.h"

#include <gtest/gtest.h>

#include <cstring>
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

namespace {

using namespace CompilerTest;
using namespace MetalCodeTestSupport;

TEST(MetalBuiltinTables, SortedInCodePointOrderAndComplete)
{
    auto builtins = WGSL::Metal::builtinTable();
    auto mapped = WGSL::Metal::mappedNameTable();
    EXPECT_EQ(builtins.size(), 48u);
    EXPECT_EQ(mapped.size(), 63u);
    for (size_t i = 1; i < builtins.size(); ++i)
        EXPECT_LT(Orrin::codePointCompare(Orrin::StringView(builtins[i - 1].name), Orrin::StringView(builtins[i].name)), 0) << i;
    for (size_t i = 1; i < mapped.size(); ++i)
        EXPECT_LT(Orrin::codePointCompare(Orrin::StringView(mapped[i - 1].name), Orrin::StringView(mapped[i].name)), 0) << i;

    // Every name is found by the search, and names that are in neither table are not.
    for (auto& entry : builtins)
        EXPECT_EQ(WGSL::Metal::findBuiltin(Orrin::String(entry.name)), entry.emitter);
    for (auto& entry : mapped)
        EXPECT_EQ(WGSL::Metal::findMappedName(Orrin::String(entry.name)), entry.callback);
    for (auto* name : { "abs", "fwidth", "", "a", "zzz", "textureSampl", "textureSampleX", "__pack", "function0" }) {
        Orrin::String string(std::span<const char>(name, strlen(name)));
        EXPECT_FALSE(WGSL::Metal::findBuiltin(string)) << name;
        EXPECT_FALSE(WGSL::Metal::findMappedName(string)) << name;
    }
}

// Names in neither table keep their WGSL spelling.
TEST(MetalBuiltinForms, OtherBuiltinsKeepTheirName)
{
    const FormCase cases[] = {
        { "abs", { "x: f32", "f32", "return abs(x);" }, "return abs(parameter0);" },
        { "pow", { "x: f32, y: f32", "f32", "return pow(x, y);" }, "return pow(parameter0, parameter1);" },
        { "fwidth", { "x: f32", "f32", "return fwidth(x);" }, "return fwidth(parameter0);" },
        { "clamp", { "x: f32", "f32", "return clamp(x, 0.0, 1.0);" }, "return clamp(parameter0, 0., 1.);" },
        { "select", { "x: f32, b: bool", "f32", "return select(x, 2.0, b);" }, "return select(parameter0, 2., parameter1);" },
    };
    for (auto& formCase : cases)
        runCase(formCase);
}

// Each helper stands once however many calls use it, in the order of first use, and not at all without a use.
TEST(MetalBuiltinForms, HelpersAreWrittenOnceInOrderOfFirstUse)
{
    auto compiled = compile("fn probe(x: f32) -> f32 { return acos(x) + asin(x) + acos(x * 2.0) + asin(x); }\n"
                            "@fragment fn main() -> @location(0) vec4<f32> { return vec4<f32>(probe(0.5)); }\n");
    ASSERT_TRUE(compiled.text) << compiled.error;
    auto& text = *compiled.text;
    EXPECT_EQ(occurrences(text, "T __wgslAcos(T value)"), 1u);
    EXPECT_EQ(occurrences(text, "T __wgslAsin(T value)"), 1u);
    EXPECT_LT(text.find("T __wgslAcos(T value)"), text.find("T __wgslAsin(T value)"));
    EXPECT_LT(text.find("T __wgslAsin(T value)"), text.find("float function0("));
    EXPECT_EQ(occurrences(text, "__wgslSqrt"), 0u);
    EXPECT_EQ(occurrences(text, "__wgslAddInt"), 0u);
}

} // namespace
