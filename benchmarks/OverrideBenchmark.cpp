// Generation of long sums of an override against the same sums of a private variable. The operator checks of an
// override expression wait for the override values and run in generate; each of them looks at its operands'
// values, so a left-deep sum must still cost its length, not the square of it. The argument is the count of
// statements (or of module-scope overrides), each a sum of a fixed count of terms.

#include "WGSL/CallGraph.h"
#include "WGSL/ConstantValue.h"
#include "WGSL/WGSL.h"
#include "WGSL/WGSLShaderModule.h"

#include "FastestRepetition.h"

#include <benchmark/benchmark.h>
#include <optional>
#include <string>
#include <variant>

namespace {

WGSL::Configuration configuration()
{
    return WGSL::Configuration { 8, 8, 8, 16384, { }, std::nullopt };
}

std::string sum(const char* term, int terms)
{
    std::string text = term;
    for (int i = 1; i < terms; ++i)
        text += std::string(" + ") + term;
    return text;
}

// `count` statements in the entry point, each storing a sum of 511 terms of `k`.
std::string statementSums(bool overrideTerm, int count)
{
    std::string source = overrideTerm ? "override k: i32 = 1;\n" : "var<private> k: i32 = 1;\n";
    source += "@group(0) @binding(0) var<storage, read_write> o: array<i32, " + std::to_string(count) + ">;\n";
    source += "@compute @workgroup_size(1) fn main() {\n";
    std::string line = sum("k", 511);
    for (int i = 0; i < count; ++i)
        source += "  o[" + std::to_string(i) + "] = " + line + ";\n";
    return source + "}\n";
}

// `count` module-scope declarations of 400 terms of `k`, each stored by the entry point.
std::string declarationSums(bool overrideTerm, int count)
{
    std::string source = overrideTerm ? "override k: i32 = 1;\n" : "var<private> k: i32 = 1;\n";
    std::string line = sum("k", 400);
    std::string body;
    for (int i = 0; i < count; ++i) {
        std::string name = "s" + std::to_string(i);
        if (overrideTerm)
            source += "override " + name + ": i32 = " + line + ";\n";
        else
            source += "fn " + name + "() -> i32 { return " + line + "; }\n";
        body += "  o[" + std::to_string(i) + "] = " + name + (overrideTerm ? "" : "()") + ";\n";
    }
    source += "@group(0) @binding(0) var<storage, read_write> o: array<i32, " + std::to_string(count) + ">;\n";
    return source + "@compute @workgroup_size(1) fn main() {\n" + body + "}\n";
}

// Checks and prepares once, then times generate alone.
void generateOnly(benchmark::State& state, const std::string& text)
{
    Orrin::String source(std::span<const char>(text.data(), text.size()));
    auto result = WGSL::staticCheck(source, std::nullopt, configuration());
    auto* checked = std::get_if<WGSL::SuccessfulCheck>(&result);
    if (!checked) {
        auto& errors = std::get<WGSL::FailedCheck>(result).errors;
        state.SkipWithError(errors.isEmpty() ? "check failed without a message" : errors[0].message().utf8().data());
        return;
    }
    auto& module = *checked->ast;
    Orrin::HashMap<Orrin::String, WGSL::PipelineLayout*> layouts;
    for (auto& entryPoint : module.callGraph().entryPoints())
        layouts.add(entryPoint.originalName, nullptr);
    auto prepared = WGSL::prepare(module, layouts);
    auto* prepareResult = std::get_if<WGSL::PrepareResult>(&prepared);
    if (!prepareResult) {
        state.SkipWithError(std::get<WGSL::Error>(prepared).message().utf8().data());
        return;
    }
    for (auto _ : state) {
        Orrin::HashMap<Orrin::String, WGSL::ConstantValue> constantValues;
        auto generated = WGSL::generate(module, *prepareResult, constantValues, WGSL::DeviceState { 4, false, false });
        if (auto* error = std::get_if<WGSL::Error>(&generated)) {
            state.SkipWithError(error->message().utf8().data());
            break;
        }
        benchmark::DoNotOptimize(generated);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void overrideStatementSums(benchmark::State& state)
{
    generateOnly(state, statementSums(true, static_cast<int>(state.range(0))));
}
void privateStatementSums(benchmark::State& state)
{
    generateOnly(state, statementSums(false, static_cast<int>(state.range(0))));
}
void overrideDeclarationSums(benchmark::State& state)
{
    generateOnly(state, declarationSums(true, static_cast<int>(state.range(0))));
}
void functionDeclarationSums(benchmark::State& state)
{
    generateOnly(state, declarationSums(false, static_cast<int>(state.range(0))));
}

BENCHMARK(overrideStatementSums)->Arg(25)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(privateStatementSums)->Arg(25)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(overrideDeclarationSums)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(functionDeclarationSums)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return BenchmarkRuns::run(argc, argv);
}
