// What a function reads of the module's globals is decided by what its identifiers name, never by their text.
// Globals are renamed global0, global1, ... while an alias keeps the name it was written with, so an alias
// named global0 is spelt like the first global: wherever it stands, the Metal text must be the one of the same
// module with the alias named A.

#include "PrepareTestSupport.h"

#include "orrin/text/String.h"

#include <string>
#include <vector>

using namespace PrepareTestSupport;

namespace {

// A module whose first declaration is a global that `main` never names, and what `main` must then be: the
// global is global0, and reading it would show in the text or stop the compilation.
struct Effect {
    const char* name;
    const char* global;
    // The entry point, with USE for a u32 value that goes through the alias.
    const char* entryPoint;
    std::vector<const char*> absent;
};

const Effect effects[] = {
    // Read, the 16 KiB array would push the entry point's workgroup memory over the limit.
    { "WorkgroupMemoryLimit", "var<workgroup> big: array<u32, 4096>;\nvar<workgroup> small: u32;\n",
        "@compute @workgroup_size(1) fn main() {\n  var x = 1u;\n  small = USE;\n}\n", { "array<unsigned, 4096>" } },
    // Read, an override with no default would need a value that the entry point never uses.
    { "OverrideWithoutValue", "override n: u32;\n",
        "@compute @workgroup_size(1) fn main() {\n  var x = 1u;\n  _ = USE;\n}\n", { "global0" } },
    // Read, the fragment function would get a threadgroup variable, its zero-fill and a barrier.
    { "FragmentThreadgroupVariable", "var<workgroup> w: u32;\n",
        "@fragment fn main() -> @location(0) vec4f {\n  var x = 1u;\n  return vec4f(f32(USE));\n}\n",
        { "threadgroup", "__wgslZeroWorkgroupVar", "threadgroup_barrier" } },
    // Read, the vertex function would get the read-write storage buffer in its argument buffer.
    { "VertexStorageBuffer", "@group(0) @binding(0) var<storage, read_write> buffer: array<u32>;\n",
        "@vertex fn main() -> @builtin(position) vec4f {\n  var x = 1u;\n  return vec4f(f32(USE));\n}\n",
        { "device", "__ArgumentBuffer", "global0" } },
};

// Where the alias stands: declarations using ALIAS, and the u32 expression that `main` writes for USE (with the
// local `x` of type u32 in scope).
struct Position {
    const char* name;
    const char* declarations;
    const char* use;
};

const Position positions[] = {
    { "ParameterType", "fn h(i: ALIAS) -> u32 { return i; }\n", "h(x)" },
    { "PointerParameterStoreType", "fn h(p: ptr<function, ALIAS>) -> u32 { return *p; }\n", "h(&x)" },
    { "ReturnType", "fn h() -> ALIAS { return 1u; }\n", "h()" },
    { "ModuleVariableType", "var<private> v: ALIAS;\n", "v" },
    { "OverrideType", "override o: ALIAS = 3u;\n", "o" },
    { "TemplateArgumentOfAParameterType", "fn h(p: vec2<ALIAS>) -> u32 { return p.y; }\n", "h(vec2u(x))" },
    { "ArrayElementOfAParameterType", "fn h(p: array<ALIAS, 2>) -> u32 { return p[1]; }\n", "h(array(x, x))" },
    { "LocalVariableType", "fn h() -> u32 { var l: ALIAS = 2u; let m: ALIAS = l; return m; }\n", "h()" },
    { "ConstructorCalls", "fn h(i: u32) -> u32 { return ALIAS(i) + vec2<ALIAS>(i).x + array<ALIAS, 1>(i)[0] + bitcast<ALIAS>(1i); }\n", "h(x)" },
};

// Only main is prepared: the text holds what main and the functions it calls read.
CompileOptions mainOnly()
{
    CompileOptions options;
    options.entryPoint = "main";
    return options;
}

std::string moduleText(const Effect& effect, const Position& position, const std::string& alias)
{
    std::string source = std::string(effect.global) + "alias " + alias + " = u32;\n" + replaceAll(position.declarations, "ALIAS", alias);
    return source + replaceAll(effect.entryPoint, "USE", position.use);
}

} // namespace

TEST(GlobalVariableRewriterNames, AliasSpeltLikeAGlobalReadsNothing)
{
    for (auto& effect : effects) {
        for (auto& position : positions) {
            SCOPED_TRACE(std::string(effect.name) + " / " + position.name);
            auto spelt = compile(moduleText(effect, position, "global0"), mainOnly());
            auto plain = compile(moduleText(effect, position, "A"), mainOnly());
            EXPECT_TRUE(plain.text) << plain.error;
            EXPECT_TRUE(spelt.text) << spelt.error;
            if (!plain.text || !spelt.text)
                continue;
            EXPECT_EQ(*spelt.text, *plain.text);
            for (auto* piece : effect.absent)
                EXPECT_EQ(spelt.text->find(piece), std::string::npos) << piece << " in\n" << *spelt.text;
        }
    }
}

// Values inside a type are still reads: an override that sizes a workgroup array, named only in the type of a
// pointer parameter and of the variable, is used by the entry point.
TEST(GlobalVariableRewriterNames, ElementCountInATypeIsARead)
{
    const std::string source = "override n: u32;\nalias global0 = array<u32, n>;\nvar<workgroup> w: global0;\n"
        "fn h(p: ptr<workgroup, array<u32, n>>) -> u32 { return p[0]; }\n"
        "@compute @workgroup_size(1) fn main() { _ = h(&w); }\n";
    auto missing = compile(source, mainOnly());
    EXPECT_FALSE(missing.text);
    EXPECT_NE(missing.error.find("override n is used in shader but not provided"), std::string::npos) << missing.error;

    auto options = mainOnly();
    options.overrides.add(string("n"), WGSL::ConstantValue(uint32_t { 4 }));
    auto given = compile(source, std::move(options));
    ASSERT_TRUE(given.text) << given.error;
    EXPECT_NE(given.text->find("threadgroup"), std::string::npos);
}
