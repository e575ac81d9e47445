#include "CompilerTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using namespace CompilerTest;

// The uniformity graph of a function grows with the variables that each enclosing statement carries: these
// tests nest many levels of one kind of statement around assignments to many variables.

struct LevelKind {
    const char* name;
    // The text before and after the next level inside; "#" stands for the level's number.
    const char* opening;
    const char* closing;
    // Whether each variable leaves the level with one value, so that the level needs no merge node.
    bool joinsNothing;
};

const LevelKind levelKinds[] = {
    { "loop", "loop {", "if (u > #u) { break; } }", false },
    { "while", "while (u > #u) {", "}", false },
    { "for", "for (var i# = 0u; i# < u; i#++) {", "}", false },
    { "switch", "switch (u) { case #u: {", "} default: { } }", false },
    { "if", "if (u > #u) {", "}", false },
    { "block", "{", "}", true },
};

const std::string uniformInput = "@group(0) @binding(0) var<uniform> u: u32;\n";

// A compute entry point that declares `variables` variables, nests `depth` levels of `kind` and assigns every
// variable in the innermost one; then `after`, by default a barrier, which the uniform conditions allow.
std::string nestedFunction(const std::string& name, const LevelKind& kind, unsigned depth, unsigned variables, const std::string& after = "workgroupBarrier();\n")
{
    std::string text = "@compute @workgroup_size(1) fn " + name + "() {\n";
    for (unsigned i = 0; i < variables; ++i)
        text += "var v" + std::to_string(i) + " = 0u;\n";
    for (unsigned level = 0; level < depth; ++level)
        text += replaceAll(kind.opening, "#", std::to_string(level)) + "\n";
    for (unsigned i = 0; i < variables; ++i)
        text += "v" + std::to_string(i) + " = u;\n";
    for (unsigned level = depth; level--;)
        text += replaceAll(kind.closing, "#", std::to_string(level)) + "\n";
    return text + after + "}\n";
}

WGSL::Configuration withBudget(uint64_t nodes)
{
    WGSL::Configuration configuration;
    configuration.maximumUniformityNodesPerFunction = nodes;
    return configuration;
}

std::string budgetMessage(const std::string& function, uint64_t nodes)
{
    return "uniformity analysis of function '" + function + "' needs more than " + std::to_string(nodes) + " nodes";
}

// The line of `fn NAME(` in the source, from 1, and the column of the name, from 0.
std::pair<unsigned, unsigned> namePosition(const std::string& source, const std::string& name)
{
    size_t offset = source.find("fn " + name + "(");
    EXPECT_NE(offset, std::string::npos);
    size_t lineStart = source.rfind('\n', offset);
    lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
    unsigned line = 1 + static_cast<unsigned>(std::count(source.begin(), source.begin() + offset, '\n'));
    return { line, static_cast<unsigned>(offset + 3 - lineStart) };
}

TEST(UniformityBudget, EveryKindOfLevelEndsInTheMessageAtTheFunction)
{
    // A helper before the entry point is within the budget; the entry point is not, on the way into the
    // levels (loops make their merges on entry) or on the way out (branches join after both sides).
    constexpr uint64_t budget = 300;
    for (auto& kind : levelKinds) {
        SCOPED_TRACE(kind.name);
        std::string source = uniformInput + "fn helper() -> u32 { var x = u; if (x > 1u) { x = 2u; } return x; }\n" + nestedFunction("main", kind, 120, 200);
        auto outcome = outcomeOf(source, withBudget(budget));
        auto [line, column] = namePosition(source, "main");
        expectOutcomeMatches(outcome, { source, budgetMessage("main", budget), line, column });
    }
}

TEST(UniformityBudget, TheLevelsAreWhatCosts)
{
    // One level of each kind fits the budget; 120 levels do only where a level joins nothing: a block, and
    // an `if` whose other side returns, after which each variable has one value.
    constexpr uint64_t budget = 2000;
    std::vector<LevelKind> kinds(std::begin(levelKinds), std::end(levelKinds));
    kinds.push_back({ "if returning otherwise", "if (u > #u) {", "} else { return; }", true });
    for (auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        EXPECT_EQ(outcomeOf(uniformInput + nestedFunction("main", kind, 1, 30), withBudget(budget)).message, "");
        EXPECT_EQ(outcomeOf(uniformInput + nestedFunction("main", kind, 120, 30), withBudget(budget)).message, kind.joinsNothing ? "" : budgetMessage("main", budget));
    }
}

TEST(UniformityBudget, ANestEndingTheFunctionIsCountedToo)
{
    // Branches and switches join on the way out of their levels, after every statement inside them: the
    // verdict must not depend on whether a statement follows the nest.
    constexpr uint64_t budget = 2000;
    for (auto& kind : levelKinds) {
        if (kind.joinsNothing)
            continue;
        SCOPED_TRACE(kind.name);
        for (const char* after : { "", "return;\n" }) {
            std::string source = uniformInput + nestedFunction("main", kind, 120, 30, after);
            auto [line, column] = namePosition(source, "main");
            expectOutcomeMatches(outcomeOf(source, withBudget(budget)), { source, budgetMessage("main", budget), line, column });
        }
    }
}

TEST(UniformityBudget, TheBudgetDoesNotHideAnEarlierError)
{
    // Functions are analysed in order: an error in one before the costly function is the one reported.
    std::string source = uniformInput + "var<private> p: u32;\nfn first() { if (p > 0u) { workgroupBarrier(); } }\n" + nestedFunction("main", levelKinds[0], 120, 200);
    EXPECT_EQ(outcomeOf(source, withBudget(300)).message, "call to 'workgroupBarrier' requires uniform control flow");
}

#if defined(KESTRIN_ASAN_BUILD)
// Many times slower under the sanitizer: the same 20 entry points and 120 loops, with fewer variables.
constexpr unsigned entryPointVariables = 800;
#else
constexpr unsigned entryPointVariables = 8000;
#endif

// In a child process: the static check of `source` with the address space limited to `gibibytes`. It reports
// the first error, or "passed", and exits normally; a check that aborts or runs out of memory does not.
[[noreturn]] void checkUnderAddressLimit(const std::string& source, rlim_t gibibytes)
{
    rlim_t limit = gibibytes << 30;
    rlimit addressSpace { limit, limit };
    if (setrlimit(RLIMIT_AS, &addressSpace))
        std::_Exit(2);
    auto outcome = outcomeOf(source);
    std::fprintf(stderr, "outcome: %s\n", outcome.succeeded ? "passed" : outcome.message.c_str());
    std::_Exit(0);
}

void expectOutcomeUnderAddressLimit(const std::string& source, rlim_t gibibytes, const std::string& expected)
{
    EXPECT_EXIT(checkUnderAddressLimit(source, gibibytes), testing::ExitedWithCode(0), "outcome: " + expected + "\n");
}

TEST(UniformityBudget, ManyEntryPointsWithinTheDefaultBudgetCompile)
{
    // Each graph is freed once its summary is taken: the twenty together would need several GiB, one fits
    // in the 1 GiB the check runs under, with the tree of the 4.5 MB source.
    std::string source = uniformInput;
    for (unsigned entryPoint = 0; entryPoint < 20; ++entryPoint)
        source += nestedFunction("main" + std::to_string(entryPoint), levelKinds[0], 120, entryPointVariables);
#if defined(KESTRIN_ASAN_BUILD)
    // The sanitizer reserves more address space than any limit would leave room for; the check runs here.
    EXPECT_EQ(outcomeOf(source).message, "");
#else
    expectOutcomeUnderAddressLimit(source, 1, "passed");
#endif
}

TEST(UniformityBudget, TooManyVariablesInDeepLoopsEndInTheMessageNotAnAbort)
{
#if defined(KESTRIN_ASAN_BUILD)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space, so the 4 GiB address-space limit this test runs under cannot be set";
#endif
    std::string source = uniformInput + nestedFunction("main", levelKinds[0], 120, 96000);
    expectOutcomeUnderAddressLimit(source, 4, budgetMessage("main", WGSL::Configuration { }.maximumUniformityNodesPerFunction));
}

} // namespace
