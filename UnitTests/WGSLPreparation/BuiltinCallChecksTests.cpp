// The deferred checks of builtin calls with a validate hook: a call whose arguments depend on an override is
// judged with the values generate completes; a call of constants and run-time values was judged by the
// static check already and passes generate whatever the override values.

#include "PrepareTestSupport.h"

#include <utility>
#include <vector>

namespace {

using namespace PrepareTestSupport;
using namespace WGSL;

const DeferredCheckCase builtinCallCases[] = {
    { "OverrideLowAboveHigh", "override lo: i32;\n@compute @workgroup_size(1) fn main() { var x = 1; let y = clamp(x, lo, 1); }",
        { { "lo", 2 } }, "clamp called with low (2i) greater than high (1i)" },
    { "OverrideLowBelowHigh", "override lo: i32;\n@compute @workgroup_size(1) fn main() { var x = 1; let y = clamp(x, lo, 1); }",
        { { "lo", 0 } }, "" },
    { "OverrideHighBelowConstantLow", "override hi: i32;\n@compute @workgroup_size(1) fn main() { var x = 1; let y = clamp(x, 1, hi); }",
        { { "hi", 0 } }, "clamp called with low (1i) greater than high (0i)" },
    { "RuntimeValueWithConstantBounds", "override unused: i32;\n@compute @workgroup_size(1) fn main() { var x = 1; let y = clamp(x, 0, 1); }",
        { { "unused", 5 } }, "" },
    { "RuntimeBoundsNeverKnown", "override unused: i32;\n@compute @workgroup_size(1) fn main() { var lo = 2; let y = clamp(1, lo, 1); }",
        { { "unused", 5 } }, "" },
};

INSTANTIATE_TEST_SUITE_P(BuiltinCallChecks, DeferredChecks, testing::ValuesIn(builtinCallCases), [](auto& info) { return std::string(info.param.name); });

} // namespace
