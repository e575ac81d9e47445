// The uniformity analysis on one long function with nested control flow; each size doubles the one before,
// so the times show whether the analysis stays linear in the function's size.

#include "WGSL/UniformityAnalysis.h"
#include "WGSL/WGSL.h"
#include "WGSL/WGSLShaderModule.h"

#include "FastestRepetition.h"

#include <benchmark/benchmark.h>
#include <string>
#include <variant>

namespace {

// Checks the module once, then times the uniformity analysis of the checked module alone.
void analyseRepeatedly(benchmark::State& state, const std::string& source, const char* sizeCounter)
{
    auto result = WGSL::staticCheck(Orrin::String(std::span<const char>(source.data(), source.size())), std::nullopt, WGSL::Configuration { });
    auto* checked = std::get_if<WGSL::SuccessfulCheck>(&result);
    if (!checked) {
        auto& failure = std::get<WGSL::FailedCheck>(result);
        state.SkipWithError(failure.errors.isEmpty() ? "the check failed" : failure.errors[0].message().utf8().data());
        return;
    }
    for (auto _ : state) {
        auto analysed = WGSL::uniformityAnalysis(checked->ast.get());
        benchmark::DoNotOptimize(analysed);
    }
    state.counters[sizeCounter] = static_cast<double>(state.range(0));
}

// About `statements` statements: each group holds a declaration, an if/else with two assignments, a loop
// with a nested if and a compound assignment, and a switch.
std::string longFunction(unsigned statements)
{
    std::string source = "var<private> p: u32;\n@compute @workgroup_size(1) fn main(@builtin(local_invocation_id) lid: vec3<u32>) {\n  var x = 0u;\n";
    constexpr unsigned statementsPerGroup = 10;
    for (unsigned group = 0; group < statements / statementsPerGroup; ++group) {
        auto n = std::to_string(group);
        source += "  let a" + n + " = x + " + n + "u;\n";
        source += "  if (a" + n + " > lid.x) { x = a" + n + "; } else { x = x ^ 3u; }\n";
        source += "  for (var i = 0u; i < 4u; i++) { if (x > i) { x += i; } }\n";
        source += "  switch (x & 3u) { case 0u: { x = p; } default: { x++; } }\n";
    }
    source += "  workgroupBarrier();\n}\n";
    return source;
}

void uniformityOfLongFunction(benchmark::State& state)
{
    analyseRepeatedly(state, longFunction(static_cast<unsigned>(state.range(0))), "statements");
}
BENCHMARK(uniformityOfLongFunction)->Arg(20000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond);

// `functions` small functions, each calling the one before it with a pointer and a value, so that every
// call reads its callee's summary; the module-scope variables are used throughout.
std::string manyFunctions(unsigned functions)
{
    std::string source = "var<private> p: u32;\nvar<workgroup> w: u32;\n@group(0) @binding(0) var<uniform> u: u32;\n";
    source += "fn f0(q: ptr<function, u32>, v: u32) -> u32 { if (v > u) { *q = p; } return *q + w; }\n";
    for (unsigned i = 1; i < functions; ++i) {
        auto n = std::to_string(i);
        auto previous = std::to_string(i - 1);
        source += "fn f" + n + "(q: ptr<function, u32>, v: u32) -> u32 {\n  var x = v;\n  for (var i = 0u; i < 3u; i++) { x += f" + previous + "(q, i); }\n";
        source += "  if (v > u) { *q = x; }\n  workgroupBarrier();\n  return x;\n}\n";
    }
    source += "@compute @workgroup_size(1) fn main() {\n  var y = 0u;\n  _ = f" + std::to_string(functions - 1) + "(&y, u);\n}\n";
    return source;
}

void uniformityOfManyFunctions(benchmark::State& state)
{
    analyseRepeatedly(state, manyFunctions(static_cast<unsigned>(state.range(0))), "functions");
}
BENCHMARK(uniformityOfManyFunctions)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

// `count` variables, then as many loops and switches, each binding one or two of them: the cost must follow
// what each statement binds, not the number of variables it could see.
std::string manyVariablesAndLoops(unsigned count)
{
    std::string source = "@compute @workgroup_size(1) fn main(@builtin(local_invocation_id) lid: vec3<u32>) {\n";
    for (unsigned i = 0; i < count; ++i)
        source += "  var v" + std::to_string(i) + " = 0u;\n";
    for (unsigned i = 0; i < count; ++i) {
        auto n = std::to_string(i);
        auto next = std::to_string((i + 1) % count);
        source += "  loop { if (v" + n + " > 2u) { break; } v" + n + "++; }\n";
        source += "  switch (v" + n + ") { case 0u: { v" + next + " = 2u; } default: { } }\n";
    }
    source += "  if (v0 == lid.x) { v1 = 1u; }\n  workgroupBarrier();\n}\n";
    return source;
}

void uniformityOfManyVariablesAndLoops(benchmark::State& state)
{
    analyseRepeatedly(state, manyVariablesAndLoops(static_cast<unsigned>(state.range(0))), "variables");
}
BENCHMARK(uniformityOfManyVariablesAndLoops)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return BenchmarkRuns::run(argc, argv);
}
