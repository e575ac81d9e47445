#include "CompilerTestSupport.h"

#include <string>

using namespace CompilerTest;

namespace {

// `fn f0() { <leaf> }`, each fK calling f(K-1), and the entry point calling the last: what the leaf does
// must be found at the far end of the chain, by walks whose stack does not grow with the chain.
std::string chainTo(const std::string& prefix, const std::string& leaf, unsigned length, const std::string& entryPoint)
{
    std::string source = prefix + "fn f0() { " + leaf + " }\n";
    for (unsigned k = 1; k <= length; ++k)
        source += "fn f" + std::to_string(k) + "() { f" + std::to_string(k - 1) + "(); }\n";
    return source + entryPoint + "{ f" + std::to_string(length) + "(); }\n";
}

Outcome checkOnSmallStack(const std::string& source)
{
    Outcome outcome;
    runOnStack(256 * 1024, [&] { outcome = outcomeOf(source, allExtensions()); });
    return outcome;
}

constexpr unsigned chainLength = 3000;

TEST(CallChainValidation, UsesAtTheEndOfALongChainAreChecked)
{
    const CheckCase cases[] = {
        { chainTo("", "", chainLength, "@compute @workgroup_size(1) fn main() "), "", 0, 0 },
        // The input/output validation walks the chain for the variables each entry point uses.
        { chainTo("var<workgroup> w: u32;\n", "_ = w;", chainLength, "@fragment fn main() "), "var with `workgroup` address space cannot be used by `fragment` pipeline stage", 2, 14 },
        { chainTo("@group(0) @binding(0) var<uniform> a: u32;\n@group(0) @binding(0) var<uniform> b: u32;\n", "_ = a; _ = b;", chainLength, "@compute @workgroup_size(1) fn main() "),
            "entry point 'main' uses variables 'a' and 'b', both which use the same resource binding: @group(0) @binding(0)", 2, 22 },
        // The visibility validation walks it for the builtins of each stage.
        { chainTo("", "workgroupBarrier();", chainLength, "@fragment fn main() "), "built-in cannot be used by fragment pipeline stage", 1, 10 },
    };
    expectCheckCases(cases, checkOnSmallStack);
}

} // namespace
