// Parse throughput (lexing and building the tree) on the big generated shader, and the size of the
// tree it builds (see BigShader.h for its input).

#include "WGSL/AST/ASTBuilder.h"
#include "WGSL/AST/ASTExpressions.h"
#include "WGSL/Parser.h"
#include "WGSL/WGSL.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/text/String.h"

#include "BigShader.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Handed to BigShader::runBenchmarks by main and read only when the benchmark runs, so registering
// the benchmark does not need the text.
std::string g_source;

void parseBigShader(benchmark::State& state)
{
    // Built once outside the loop, so making the string is not timed.
    Orrin::String source(std::span<const char>(g_source.data(), g_source.size()));
    for (auto _ : state) {
        auto shaderModule = std::make_unique<WGSL::ShaderModule>(source, WGSL::Configuration { });
        auto result = WGSL::parse(*shaderModule);
        // A result that holds a value is a parse error. The loop must be left after SkipWithError,
        // as it does not end the function itself.
        if (result) {
            state.SkipWithError("the workload did not parse");
            break;
        }
        benchmark::DoNotOptimize(shaderModule->declarations().data());
        // Tearing the module down is not part of parsing.
        state.PauseTiming();
        // Destroys the module while the clock is stopped; left to the end of the scope, it would
        // be destroyed with the clock running again.
        shaderModule = nullptr;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(g_source.size()));

    // The loop's modules are gone by now, so the source is parsed once more, untimed, to measure
    // its tree. These counters are plain values, not divided by the iterations; 300 tree bytes for
    // 100 source bytes would give treePerSourceByte 3.
    WGSL::ShaderModule shaderModule(source, WGSL::Configuration { });
    (void)WGSL::parse(shaderModule);
    auto& builder = shaderModule.astBuilder();
    double footprint = static_cast<double>(builder.memoryFootprint());
    state.counters["sourceBytes"] = static_cast<double>(g_source.size());
    state.counters["treeBytes"] = footprint;
    state.counters["nodes"] = static_cast<double>(builder.nodeCount());
    state.counters["slabs"] = static_cast<double>(builder.slabCount());
    state.counters["treePerSourceByte"] = footprint / static_cast<double>(g_source.size());
}

} // namespace

BENCHMARK(parseBigShader)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return BigShader::runBenchmarks(argc, argv, g_source);
}
