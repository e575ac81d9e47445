/*
 * Checks that a parsed shader is written back as text in the dumper's own layout, whatever the
 * spacing of the source.
 */
#include "WGSL/AST/ASTExpressions.h"
#include "WGSL/AST/ASTStringDumper.h"
#include "WGSL/Parser.h"
#include "WGSL/WGSL.h"
#include "WGSL/WGSLShaderModule.h"

#include <gtest/gtest.h>

using namespace WGSL;

TEST(WGSLASTDumperTests, dumpTriangleVert)
{
    Configuration configuration;
    configuration.maxBuffersPerVertexStage = 8;
    configuration.maxBuffersPerFragmentStage = 8;
    configuration.maxBuffersPerComputeKernel = 8;
    configuration.maximumCombinedWorkgroupVariablesSize = 16384;

    ShaderModule shaderModule("@vertex\nfn main(\n    @builtin(vertex_index) VertexIndex : u32\n) -> @builtin(position) vec4<f32> {\n    var pos = array<vec2<f32>, 3>(\n        vec2<f32>(0.0, 0.5),\n        vec2<f32>(-0.5, -0.5),\n        vec2<f32>(0.5, -0.5)\n    );\n\n    return vec4<f32>(pos[VertexIndex], 0.0, 1.0);\n}\n"_s, configuration);
    // Parsing fills in the module that the dumper then walks. The expectation does not stop the
    // test, so a parse error is followed by a mismatch below.
    auto maybeError = parse(shaderModule);
    EXPECT_FALSE(maybeError.has_value());

    AST::StringDumper dumper;
    dumper.visit(shaderModule);
    // Differs from the source on purpose: 0.5 becomes 0.500000, the array arguments share one
    // line, and the opening brace gets its own.
    EXPECT_EQ(dumper.toString(), "@vertex\nfn main(\n    @builtin(vertex_index) VertexIndex: u32\n) -> @builtin(position) vec4<f32>\n{\n    var pos = array<vec2<f32>, 3>(vec2<f32>(0.000000, 0.500000), vec2<f32>(-0.500000, -0.500000), vec2<f32>(0.500000, -0.500000));\n    return vec4<f32>(pos[VertexIndex], 0.000000, 1.000000);\n}\n\n"_s);
}
