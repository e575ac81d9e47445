// Lexing throughput on the big generated shader (see BigShader.h for its input).

#include "WGSL/Lexer.h"

#include "BigShader.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string g_source;

void lex8Bit(benchmark::State& state)
{
    std::span<const Orrin::Latin1Character> text(reinterpret_cast<const Orrin::Latin1Character*>(g_source.data()), g_source.size());
    size_t tokenCount = 0;
    for (auto _ : state) {
        WGSL::Lexer<Orrin::Latin1Character> lexer(text);
        auto tokens = lexer.lex();
        tokenCount = tokens.size();
        benchmark::DoNotOptimize(tokens.data());
        // Releasing the tokens is the parser's cost, not the lexer's.
        state.PauseTiming();
        tokens.clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_source.size()));
    state.counters["tokens"] = static_cast<double>(tokenCount);
}
BENCHMARK(lex8Bit)->Unit(benchmark::kMillisecond);

void lex16Bit(benchmark::State& state)
{
    std::u16string wide(g_source.begin(), g_source.end());
    std::span<const char16_t> text(wide.data(), wide.size());
    for (auto _ : state) {
        WGSL::Lexer<char16_t> lexer(text);
        auto tokens = lexer.lex();
        benchmark::DoNotOptimize(tokens.data());
        state.PauseTiming();
        tokens.clear();
        state.ResumeTiming();
    }
    // Counted in characters, so the figure compares with the 8-bit one.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * wide.size()));
}
BENCHMARK(lex16Bit)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return BigShader::runBenchmarks(argc, argv, g_source);
}
