/*
 * Parses short WGSL sources and compares the text that AST::StringDumper writes for them,
 * character by character. Each source goes through narrow() and parseText() to a shader module,
 * which a dumper visits before toString() is read. The table fixes the layout for each kind of
 * construct, and the other tests show that blanks in the source leave no trace and that dumpNode()
 * can write one expression as well as a module.
 */
#include "UnitTests/WGSLFrontEnd/ParserTestSupport.h"

#include "WGSL/AST/ASTStringDumper.h"
#include "orrin/TypeCasts.h"
#include "orrin/text/PrintStream.h"

#include <gtest/gtest.h>

using namespace ParserTestSupport;
using namespace WGSL;

namespace {

// The source doubles as the trace label, so a failing row is known by its WGSL text.
struct DumpCase {
    const char* source;
    const char* dump;
};

// The dump is not WGSL with the same meaning: parentheses that only group are dropped, so (a + b)
// * -d[1].e comes out as a + b * -d[1].e, and let and const are both written as var.
const DumpCase dumpCases[] = {
    { "", "" },
    { "diagnostic(off, derivative_uniformity);", "diagnostic(off, derivative_uniformity)\n\n" },
    // Two blanks after the arrow when there are no return attributes.
    { "fn f() -> i32 { return 1; }", "fn f() ->  i32\n{\n    return 1;\n}\n\n" },
    { "fn f() { let x = 1; const y = 2; }", "fn f()\n{\n    var x = 1;\n    var y = 2;\n}\n\n" },
    { "struct S { a: i32, @align(8) b: f32 }", "struct S {\n    a: i32,\n    8 b: f32\n}\n\n" },
    // A call statement has no indent; a break writes nothing, which leaves an empty line.
    { "fn f() { x = 1; g(); break; y -= 2; }", "fn f()\n{\n    x = 1;\ng();\n\n    y -= 2;\n}\n\n" },
    { "fn f() { if a {} else if b {} else {} }", "fn f()\n{\n    if a\n    {}\n    else     if b\n    {}\n    else\n    {}\n\n}\n\n" },
    { "const c = (a + b) * -d[1].e;", "var c = a + b * -d[1].e;\n" },
    { "fn f() { { x = 1; } }", "fn f()\n{\n    {\n        x = 1;\n    }\n\n}\n\n" },
    { "@group(0) @binding(1) var<storage, read_write> x: array<f32>; var<private> y: array<i32, 4>;", "@group(0) @binding(1) var<storage,read_write> x: array<f32>;\nvar<private,read_write> y: array<i32, 4>;\n" },
    { "@compute @workgroup_size(8, 4) fn f() {} @compute @workgroup_size(8) fn g() {}", "@compute @workgroup_size(8, 4)\nfn f()\n{}\n\n@compute @workgroup_size(8)\nfn g()\n{}\n\n" },
    { "fn f() { for (var i = 0; i < 4; i++) {} }", "fn f()\n{\nfor (    var i = 0;;i < 4;    i++;)    {}\n\n}\n\n" },
    { "const a = 1i + 2u + 1.5f + 3 + true;", "var a = 1i + 2u + 1.500000f + 3 + true;\n" },
    { "alias A = vec3<f32>; const c = vec3<f32>(); fn f(@diagnostic(warning, subgroup_uniformity) @location(0) p: f32) { _ = p; }", "alias A = vec3<f32>;\nvar c = vec3<f32>();\nfn f(\n    @diagnostic(warning, subgroup_uniformity) @location(0) p: f32\n)\n{\n    _ = p;\n}\n\n" },
    { "fn f() { switch x { case 1: { a = 1; } default: {} } while y { b = 2; } }", "fn f()\n{\nx1    {\n        a = 1;\n    }\n    {}\n\ny    {\n        b = 2;\n    }\n\n}\n\n" },
};

} // namespace

TEST(StringDumper, Table)
{
    for (auto& dumpCase : dumpCases) {
        SCOPED_TRACE(dumpCase.source);
        auto parsed = parseText(narrow(dumpCase.source));
        EXPECT_FALSE(parsed.result.has_value());
        // Each row gets its own dumper, so the text read below belongs to one module.
        AST::StringDumper dumper;
        dumper.visit(*parsed.shaderModule);
        // The temporary from utf8() lives until the comparison is done, which keeps the pointer
        // from data() valid.
        EXPECT_STREQ(dumper.toString().utf8().data(), dumpCase.dump);
    }
}

TEST(StringDumper, LayoutOfTheSourceDoesNotMatter)
{
    // The two sources differ in blanks and line breaks alone, so their tokens match while their
    // spans do not.
    auto oneLine = parseText(narrow("@vertex fn main(@builtin(vertex_index) i : u32) -> @builtin(position) vec4<f32> { var p = array<vec2<f32>, 3>(vec2<f32>(0.0, 0.5), vec2<f32>(-0.5, -0.5), vec2<f32>(0.5, -0.5)); return vec4<f32>(p[i], 0.0, 1.0); }"));
    auto spread = parseText(narrow("@vertex\nfn   main( @builtin( vertex_index )\n i:u32 )->@builtin(position)vec4<f32>{\n var p=array<vec2<f32>,3>(vec2<f32>(0.0,0.5),\n vec2<f32>(-0.5,-0.5),vec2<f32>(0.5,-0.5));\n\n\n return vec4<f32>(p[i],0.0,1.0);}"));
    AST::StringDumper first;
    first.visit(*oneLine.shaderModule);
    AST::StringDumper second;
    second.visit(*spread.shaderModule);
    // Any line or offset leaking into the dump would make these differ.
    EXPECT_EQ(first.toString(), second.toString());
}

TEST(StringDumper, DumpNodeOfAnExpression)
{
    auto parsed = parseText(narrow("const c = f(a, 2)[0];"));
    auto& variable = Orrin::downcast<AST::Variable>(parsed.shaderModule->declarations()[0].get());
    Orrin::StringPrintStream out;
    // An expression dumped alone has no "var c = " before it and no ";" or newline after it; the
    // module dump below adds them.
    AST::dumpNode(out, *variable.maybeInitializer());
    EXPECT_STREQ(out.toString().utf8().data(), "f(a, 2)[0]");

    Orrin::StringPrintStream moduleOut;
    AST::dumpNode(moduleOut, *parsed.shaderModule);
    EXPECT_STREQ(moduleOut.toString().utf8().data(), "var c = f(a, 2)[0];\n");
}
