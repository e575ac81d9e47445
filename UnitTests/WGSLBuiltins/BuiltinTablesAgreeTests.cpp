// Builtin knowledge lives in three name-keyed tables: the declarations, whose rows also carry what the
// passes after overload resolution need (uniformity kind, prelude helpers, constant texture arguments,
// sampling, a write through the first argument, a side effect, the subgroups extension), and the Metal
// writer's own emitters and mapped names. A builtin
// added to, renamed in or dropped from one of them and not the others, or given facts its declaration
// contradicts, is found here rather than by a shader that reaches the forgotten row.

#include "WGSL/Metal/MetalEmitters.h"
#include "WGSL/OverloadedDeclaration.h"
#include "orrin/text/String.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

using namespace WGSL;
using Kind = OverloadedDeclaration::Kind;

std::string text(Orrin::ASCIILiteral literal)
{
    return std::string(reinterpret_cast<const char*>(literal.span8().data()), literal.length());
}

// The declarations by spelling, in code-point order so that failures come out in a stable order.
std::map<std::string, const OverloadedDeclaration*> declarations()
{
    std::map<std::string, const OverloadedDeclaration*> result;
    for (auto& entry : sharedOverloadedOperations())
        result.emplace(entry.key.utf8().data(), &entry.value);
    return result;
}

// The builtins the uniformity analysis treats apart, as their rows say.
std::map<std::string, UniformityBuiltinKind> uniformityKinds()
{
    std::map<std::string, UniformityBuiltinKind> result;
    for (auto& [name, declaration] : declarations()) {
        if (declaration->traits.uniformity != UniformityBuiltinKind::Other)
            result.emplace(name, declaration->traits.uniformity);
    }
    return result;
}

std::set<std::string> metalNames()
{
    std::set<std::string> result;
    for (auto& entry : Metal::builtinTable())
        EXPECT_TRUE(result.insert(text(entry.name)).second) << "twice in the Metal tables: " << text(entry.name);
    for (auto& entry : Metal::mappedNameTable())
        EXPECT_TRUE(result.insert(text(entry.name)).second) << "twice in the Metal tables: " << text(entry.name);
    return result;
}

bool startsWith(const std::string& name, const char* prefix)
{
    return name.rfind(prefix, 0) == 0;
}

TEST(BuiltinTablesAgree, UniformityKindsAreOnFunctions)
{
    auto known = declarations();
    for (auto& [name, kind] : uniformityKinds())
        EXPECT_EQ(known[name]->kind, Kind::Function) << name;
}

// The sampling and gathering builtins are the ones that take a texture and a sampler together, so the
// layout checks must see the pair; only they have an offset that must be constant, and the interface
// validation's shortcut on the "texture" prefix holds for all of them.
TEST(BuiltinTablesAgree, SamplingAndOffsetRowsAreTheSamplingBuiltins)
{
    for (auto& [name, declaration] : declarations()) {
        SCOPED_TRACE(name);
        auto& traits = declaration->traits;
        bool samplingName = startsWith(name, "textureSample") || startsWith(name, "textureGather");
        EXPECT_EQ(traits.samplesTexture, samplingName);
        EXPECT_TRUE(!traits.constantTextureArguments || traits.samplesTexture);
    }
    // The one sampling builtin without an offset parameter.
    EXPECT_FALSE(declarations()["textureSampleBaseClampToEdge"]->traits.constantTextureArguments);
}

// A prelude helper is written by the Metal writer for calls it spells itself, so every builtin that asks for
// one has a Metal row.
TEST(BuiltinTablesAgree, PreludeHelpersBelongToMetalRows)
{
    auto metal = metalNames();
    unsigned flagged = 0;
    for (auto& [name, declaration] : declarations()) {
        if (declaration->traits.preludeFlags.isEmpty())
            continue;
        ++flagged;
        EXPECT_EQ(declaration->kind, Kind::Function) << name;
        EXPECT_TRUE(metal.count(name)) << name;
    }
    EXPECT_GT(flagged, 0u);
}

// The analysis must know every builtin whose call it has to judge, and the declarations say which those are:
// the fragment-only ones need uniform control flow as derivatives do, the compute-only ones are the barriers
// and workgroupUniformLoad, and the subgroup, quad and atomic families are named by their prefix.
TEST(BuiltinTablesAgree, UniformityCoversWhatTheDeclarationsRequire)
{
    using Stages = Orrin::OptionSet<ShaderStage>;
    auto kinds = uniformityKinds();
    for (auto& [name, declaration] : declarations()) {
        SCOPED_TRACE(name);
        auto iterator = kinds.find(name);
        auto kind = iterator == kinds.end() ? UniformityBuiltinKind::Other : iterator->second;
        if (declaration->kind != Kind::Function) {
            EXPECT_EQ(kind, UniformityBuiltinKind::Other);
            continue;
        }
        if (startsWith(name, "subgroup") || startsWith(name, "quad")) {
            EXPECT_TRUE(kind == UniformityBuiltinKind::Subgroup || kind == UniformityBuiltinKind::SubgroupUniformResult
                || kind == UniformityBuiltinKind::SubgroupShuffle);
            EXPECT_EQ(startsWith(name, "subgroupShuffle") && name != "subgroupShuffle", kind == UniformityBuiltinKind::SubgroupShuffle);
        } else if (startsWith(name, "atomic"))
            EXPECT_EQ(kind, UniformityBuiltinKind::Atomic);
        else if (declaration->visibility == Stages { ShaderStage::Fragment })
            EXPECT_EQ(kind, UniformityBuiltinKind::Derivative);
        else if (name == "workgroupUniformLoad")
            EXPECT_EQ(kind, UniformityBuiltinKind::WorkgroupUniformLoad);
        else if (declaration->visibility == Stages { ShaderStage::Compute })
            EXPECT_EQ(kind, UniformityBuiltinKind::Barrier);
        else if (name == "textureLoad")
            EXPECT_EQ(kind, UniformityBuiltinKind::TextureLoad);
        else
            EXPECT_EQ(kind, UniformityBuiltinKind::Other);
    }
}

// The checker reads from the rows which calls need the subgroups extension and which need a helper of the
// workgroup-uniform load: WGSL gives the extension to the subgroup and quad families, named by their prefix,
// and the helpers to workgroupUniformLoad alone.
TEST(BuiltinTablesAgree, ExtensionAndUniformLoadRowsAreTheirFamilies)
{
    unsigned subgroupRows = 0;
    for (auto& [name, declaration] : declarations()) {
        SCOPED_TRACE(name);
        auto& traits = declaration->traits;
        EXPECT_EQ(traits.needsSubgroups, startsWith(name, "subgroup") || startsWith(name, "quad"));
        bool isUniformLoad = traits.uniformity == UniformityBuiltinKind::WorkgroupUniformLoad;
        EXPECT_EQ(isUniformLoad, name == "workgroupUniformLoad");
        EXPECT_TRUE(!isUniformLoad || traits.preludeFlags.isEmpty());
        subgroupRows += traits.needsSubgroups;
    }
    EXPECT_EQ(subgroupRows, 25u);
}

// Names the rewrites give their own calls (spelled with the reserved prefix) are the only Metal rows without
// a declaration.
TEST(BuiltinTablesAgree, MetalNamesAreDeclaredFunctions)
{
    auto known = declarations();
    for (auto& name : metalNames()) {
        auto iterator = known.find(name);
        if (startsWith(name, "__")) {
            EXPECT_EQ(iterator, known.end()) << name;
            continue;
        }
        ASSERT_NE(iterator, known.end()) << "a Metal table names an undeclared builtin: " << name;
        EXPECT_EQ(iterator->second->kind, Kind::Function) << name;
    }
}

// A function in neither Metal table is written under its WGSL name, so that name must be a Metal library
// function. Those are listed here: a new builtin fails this test until it gets a row or joins the list.
TEST(BuiltinTablesAgree, MetalCoversEveryFunctionNotSpelledAsInMetal)
{
    const std::set<std::string> sameNameInMetal = {
        "abs", "all", "any", "asinh", "atan", "atan2", "ceil", "cos", "cosh", "cross", "determinant", "exp", "exp2",
        "fma", "floor", "fract", "fwidth", "ldexp", "max", "min", "mix", "normalize", "pow", "reflect", "refract",
        "saturate", "select", "sin", "sinh", "smoothstep", "step", "tan", "tanh", "transpose", "trunc",
    };
    auto metal = metalNames();
    std::set<std::string> unwritten;
    for (auto& [name, declaration] : declarations()) {
        if (declaration->kind == Kind::Function && !metal.count(name))
            unwritten.insert(name);
    }
    EXPECT_EQ(unwritten, sameNameInMetal);
    // Nothing that only the GPU can answer (textures, atomics, barriers, derivatives, subgroups) goes
    // unwritten except fwidth, whose Metal name is its own.
    auto known = declarations();
    for (auto& name : unwritten)
        EXPECT_TRUE(name == "fwidth" || known[name]->constantFunction) << name;
}

} // namespace
