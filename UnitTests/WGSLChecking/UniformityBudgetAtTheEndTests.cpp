#include "CompilerTestSupport.h"

#include <string>

namespace {

using namespace CompilerTest;

// Branches and switches make their joins on the way out of their levels, after every statement inside them
// has been processed. A nest that is the function's last statement is left with nothing after it, and the
// budget must still count what leaving it made.

struct ClosingLevel {
    const char* name;
    // The text before and after the next level inside; "#" stands for the level's number.
    const char* opening;
    const char* closing;
};

const ClosingLevel closingLevels[] = {
    { "if", "if (u > #u) {", "}" },
    { "if else", "if (u > #u) {", "} else { v0 = 1u; }" },
    { "switch", "switch (u) { case #u: {", "} default: { } }" },
};

// 120 levels of `level` around assignments to 30 variables, then `after` and the end of the entry point.
std::string nestEndingTheFunction(const ClosingLevel& level, const std::string& after)
{
    std::string text = "@group(0) @binding(0) var<uniform> u: u32;\n@compute @workgroup_size(1) fn main() {\n";
    for (unsigned i = 0; i < 30; ++i)
        text += "var v" + std::to_string(i) + " = 0u;\n";
    for (unsigned depth = 0; depth < 120; ++depth)
        text += replaceAll(level.opening, "#", std::to_string(depth)) + "\n";
    for (unsigned i = 0; i < 30; ++i)
        text += "v" + std::to_string(i) + " = u;\n";
    for (unsigned depth = 120; depth--;)
        text += replaceAll(level.closing, "#", std::to_string(depth)) + "\n";
    return text + after + "}\n";
}

TEST(UniformityBudgetAtTheEnd, ANestEndingTheFunctionEndsInTheMessage)
{
    WGSL::Configuration configuration;
    configuration.maximumUniformityNodesPerFunction = 2000;
    const std::string message = "uniformity analysis of function 'main' needs more than 2000 nodes";
    for (auto& level : closingLevels) {
        SCOPED_TRACE(level.name);
        // The verdict does not depend on whether a statement follows the nest.
        for (const char* after : { "", "return;\n", "workgroupBarrier();\n" }) {
            SCOPED_TRACE(after);
            std::string source = nestEndingTheFunction(level, after);
            expectCheckCase({ source, message, 2, 31 }, configuration);
        }
    }
}

} // namespace
