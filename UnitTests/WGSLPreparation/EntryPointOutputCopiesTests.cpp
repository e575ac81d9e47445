// Entry points of one stage prepared together that return one structure share its output copy: the copy is
// named after the structure, so a copy each would declare that name twice in the text.

#include "CompilerTestSupport.h"

#include <string>

using namespace CompilerTest;

TEST(EntryPointOutputCopies, OneCopyPerStructureAndStage)
{
    const std::string source =
        "struct VO { @invariant @builtin(position) p: vec4f, @location(0) c: vec4f }\n"
        "struct FO { @location(0) c: vec4f, @builtin(frag_depth) d: f32 }\n"
        "@vertex fn v1() -> VO { return VO(vec4f(1.0), vec4f(2.0)); }\n"
        "@vertex fn v2() -> VO { var o: VO; return o; }\n"
        "@fragment fn f1(i: VO) -> FO { return FO(i.c, 0.5); }\n"
        "@fragment fn f2() -> FO { var o: FO; o.d = 0.25; return o; }\n";
    auto compiled = compile(source);
    ASSERT_TRUE(compiled.text) << compiled.error;
    auto& text = *compiled.text;
    EXPECT_EQ(occurrences(text, "struct __type0_VertexOutput {"), 1u) << text;
    EXPECT_EQ(occurrences(text, "struct __type1_FragmentOutput {"), 1u) << text;
    // Both entry points of each stage return the one copy.
    EXPECT_EQ(occurrences(text, "[[vertex]] __type0_VertexOutput function"), 2u) << text;
    EXPECT_EQ(occurrences(text, "[[fragment]] __type1_FragmentOutput function"), 2u) << text;

    // Alone, an entry point gets the same copy.
    CompileOptions options;
    options.entryPoint = "v2";
    auto alone = compile(source, std::move(options));
    ASSERT_TRUE(alone.text) << alone.error;
    EXPECT_EQ(occurrences(*alone.text, "struct __type0_VertexOutput {"), 1u) << *alone.text;
}
