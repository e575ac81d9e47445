// The checks generate makes once the override values are known (division and modulo by zero, clamp bounds,
// shift widths, bit ranges) refuse only constant and override operands. A run-time operand can have a value
// the evaluator finds, as a short-circuit whose left side the override decides, but WGSL computes it when
// the shader runs and defines the result: the pipeline is not refused.

#include "CompilerTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using CompilerTest::compile;

struct OperandCase {
    const char* name;
    // An i32 expression; with k = 10, each run-time operand below is 0 or 1 and the override one fails.
    const char* expression;
    // The message of generate, or "" when it succeeds.
    const char* message;
};

const OperandCase operandCases[] = {
    { "DivisionByShortCircuitOfACall", "k / i32(k < 0 && g() > 0)", "" },
    { "DivisionByShortCircuitOfAParameter", "k / i32(k < 0 && i > 0u)", "" },
    { "ModuloByShortCircuit", "k % i32(k < 0 && i > 0u)", "" },
    { "ClampHighOfAShortCircuit", "clamp(k, 1, i32(k < 0 && g() > 0))", "" },
    // c is read before g writes it, so it is taken into a let first.
    { "ClampOfAHoistedRead", "clamp(c, 1, i32(k < 0 && g() > 0))", "" },
    { "ShiftByShortCircuit", "i32(u32(k) << (31u + u32(k > 0 || i > 0u)))", "" },
    { "ExtractBitsOffsetOfShortCircuit", "extractBits(k, 31u + u32(k > 0 || g() > 0), 1u)", "" },
    // The same checks still refuse override operands.
    { "DivisionByOverride", "k / (k - 10)", "invalid division by zero" },
    { "ClampOfOverrides", "clamp(i32(i), k, 1)", "clamp called with low (10i) greater than high (1i)" },
    { "ExtractBitsOffsetOfOverride", "extractBits(k, u32(k) + 30u, 3u)", "the sum of offset (40) and count (3) must be at most the bit width of the operand, which is 32" },
};

class MetalRunTimeOperandChecks : public testing::TestWithParam<OperandCase> { };

TEST_P(MetalRunTimeOperandChecks, OnlyOverrideOperandsFail)
{
    auto& row = GetParam();
    auto compiled = compile(std::string(
        "var<private> c: i32;\n"
        "fn g() -> i32 { c++; return c; }\n"
        "override k: i32 = 10;\n"
        "@group(0) @binding(0) var<storage, read_write> o: array<i32, 4>;\n"
        "@compute @workgroup_size(1) fn main(@builtin(local_invocation_index) i: u32) {\n"
        "  o[0] = ") + row.expression + ";\n}\n");
    std::string message = row.message;
    if (message.empty()) {
        ASSERT_TRUE(compiled.text) << compiled.error;
        return;
    }
    EXPECT_FALSE(compiled.text);
    EXPECT_NE(compiled.error.find("generate: "), std::string::npos) << compiled.error;
    EXPECT_NE(compiled.error.find(message), std::string::npos) << compiled.error;
}

INSTANTIATE_TEST_SUITE_P(MetalRunTimeOperandChecks, MetalRunTimeOperandChecks, testing::ValuesIn(operandCases), [](auto& info) {
    return std::string(info.param.name);
});

} // namespace
