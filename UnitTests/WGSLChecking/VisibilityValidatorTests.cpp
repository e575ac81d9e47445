/*
 * Checks which pipeline stages may reach code limited to a stage, such as discard, a derivative or
 * a barrier. A table of small shaders gives the expected first error, found by following calls
 * from each entry point. The second test builds a deep diamond of calls and adds a time limit, so
 * that a walk repeating shared functions fails.
 */
#include "CompilerTestSupport.h"

#include <chrono>
#include <string>

using namespace CompilerTest;

namespace {

// Each row is source, message, line and column; an empty message with 0, 0 expects success. Lines
// count from 1 and columns from 0: in "fn f() { discard; }" the discard is at column 9. The error
// points at the limited construct, not at the entry point or the call leading to it.
const CheckCase visibilityCases[] = {
    { "fn f() { discard; }\n@compute @workgroup_size(1) fn main() { f(); }",
        "discard statement cannot be used by compute pipeline stage", 1, 9 },
    { "@vertex fn main() -> @builtin(position) vec4f { if false { discard; } return vec4f(); }",
        "discard statement cannot be used by vertex pipeline stage", 1, 59 },
    { "fn f() { discard; }\n@fragment fn main() { f(); }",
        "", 0, 0 },
    { "fn f() { discard; }\n@compute @workgroup_size(1) fn main() { }",
        "", 0, 0 },
    { "fn f() -> f32 { return dpdx(1.0); }\n@fragment fn fs() { _ = f(); }\n@compute @workgroup_size(1) fn cs() { _ = f(); }",
        "built-in cannot be used by compute pipeline stage", 1, 23 },
    { "fn f() -> f32 { return dpdx(1.0); }\n@fragment fn fs() { _ = f(); }",
        "", 0, 0 },
    { "@fragment fn main() { workgroupBarrier(); }",
        "built-in cannot be used by fragment pipeline stage", 1, 22 },
    { "@compute @workgroup_size(1) fn main() { workgroupBarrier(); }",
        "", 0, 0 },
    { "@compute @workgroup_size(1) fn main() { _ = dpdx(dpdy(1.0)); }",
        "built-in cannot be used by compute pipeline stage", 1, 49 },
    { "fn f() { discard; }\n@vertex fn main() -> @builtin(position) vec4f { f(); _ = dpdx(1.0); return vec4f(); }",
        "built-in cannot be used by vertex pipeline stage", 2, 57 },
    { "fn f() { discard; }\n@vertex fn vs() -> @builtin(position) vec4f { f(); return vec4f(); }\n@compute @workgroup_size(1) fn cs() { f(); }",
        "discard statement cannot be used by vertex pipeline stage", 1, 9 },
    // Reached through a function whose own body holds nothing limited to a stage.
    { "fn h() { workgroupBarrier(); }\nfn g() { h(); }\n@fragment fn main() { g(); }",
        "built-in cannot be used by fragment pipeline stage", 1, 9 },
    { "fn h() -> f32 { return 1.0; }\nfn g() -> f32 { loop { if true { discard; } break; } return h(); }\n@compute @workgroup_size(1) fn main() { _ = g(); }",
        "discard statement cannot be used by compute pipeline stage", 2, 33 },
};

} // namespace

TEST(VisibilityValidation, Messages)
{
    expectCheckCases(visibilityCases, allExtensions());
}

TEST(VisibilityValidation, DiamondIsCheckedOncePerStage)
{
    // Without a memo the walk would visit the bottom level once per path, 2^40 times.
    auto passing = callDiamond(40, "discard;", "@fragment fn fs() { a0(); b0(); }\n@compute @workgroup_size(1) fn cs() { }\n");
    Outcome outcome;
    // The lambda stores the outcome outside itself, so the checks below run after the clock has
    // stopped.
    double elapsed = millisecondsOf([&] {
        outcome = outcomeOf(passing, allExtensions());
    });
    EXPECT_TRUE(outcome.succeeded) << outcome;
    EXPECT_LT(elapsed, 2000.0);

    // The first error is the one the unmemoised walk would find: the a-chain down to a40's discard.
    auto failing = callDiamond(40, "discard;", "@fragment fn fs() { a0(); b0(); }\n@compute @workgroup_size(1) fn cs() { b0(); a0(); }\n");
    // Here cs reaches the discard too, and it calls b0 first, which decides the path of the first
    // error.
    elapsed = millisecondsOf([&] {
        outcome = outcomeOf(failing, allExtensions());
    });
    EXPECT_EQ(outcome.message, "discard statement cannot be used by compute pipeline stage");
    // b0 -> a1 -> ... -> a40: the first line declares a40.
    EXPECT_EQ(outcome.line, 1u);
    // "fn a40() { " is 11 characters long, so the discard starts at column 11, counted from 0.
    EXPECT_EQ(outcome.column, 11u);
    EXPECT_LT(elapsed, 2000.0);
}
