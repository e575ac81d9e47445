// Parse throughput (lexing and building the tree) on the big generated shader, and the size of the
// tree it builds.
//   ParserBenchmark [--input=FILE] [benchmark flags]
// Without --input the text is made at start-up by running shared/bench/bigshader.py (next to the
// repository); nothing generated is kept.

#include "WGSL/AST/ASTBuilder.h"
#include "WGSL/AST/ASTExpressions.h"
#include "WGSL/Parser.h"
#include "WGSL/WGSL.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/text/String.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string g_source;

std::string readFile(const char* path)
{
    std::ifstream stream(path, std::ios::binary);
    std::stringstream buffer;
    buffer << stream.rdbuf();
    return buffer.str();
}

std::string runScript()
{
    std::string file = __FILE__;
    std::string repository = file.substr(0, file.rfind('/'));
    repository = repository.substr(0, repository.rfind('/'));
    std::string command = "python3 '" + repository + "/../shared/bench/bigshader.py' 2>/dev/null";
    std::string result;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[65536];
        size_t count;
        while ((count = fread(chunk, 1, sizeof(chunk), pipe)) > 0)
            result.append(chunk, count);
        if (pclose(pipe))
            result.clear();
    }
    return result;
}

void parseBigShader(benchmark::State& state)
{
    Orrin::String source(std::span<const char>(g_source.data(), g_source.size()));
    for (auto _ : state) {
        auto shaderModule = std::make_unique<WGSL::ShaderModule>(source, WGSL::Configuration { });
        auto result = WGSL::parse(*shaderModule);
        if (result) {
            state.SkipWithError("the workload did not parse");
            break;
        }
        benchmark::DoNotOptimize(shaderModule->declarations().data());
        // Tearing the module down is not part of parsing.
        state.PauseTiming();
        shaderModule = nullptr;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(g_source.size()));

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
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i) {
        if (!std::strncmp(argv[i], "--input=", 8)) {
            g_source = readFile(argv[i] + 8);
            continue;
        }
        arguments.push_back(argv[i]);
    }
    if (g_source.empty())
        g_source = runScript();
    if (g_source.empty()) {
        std::fprintf(stderr, "ParserBenchmark: no input (give --input=FILE or install python3)\n");
        return 1;
    }
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
