// Lexing throughput on the big generated shader.
//   FrontEndBenchmark [--input=FILE] [benchmark flags]
// Without --input the text is made by running shared/bench/bigshader.py (next to the repository);
// if that cannot run, an equivalent generator built in here makes the same text.

#include "WGSL/Lexer.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <fstream>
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

// The same module the script writes, for machines without it.
std::string generateShader(int count)
{
    std::string text = "struct S { a: vec4<f32>, b: array<u32, 4>, c: f32 }\n@group(0) @binding(0) var<storage, read_write> buf: array<S>;";
    for (int i = 0; i < count; ++i) {
        std::string n = std::to_string(i);
        text += "\nfn work" + n + "(x: f32, y: vec3<f32>, idx: u32) -> f32 {\n"
            "  var acc = x * " + n + ".5 + dot(y, vec3<f32>(1.0, 2.0, 3.0));\n"
            "  for (var k = 0u; k < 4u; k++) {\n"
            "    acc += f32(buf[idx].b[k]) * select(0.5, 2.0, acc > " + n + ".0);\n"
            "    if (acc > 1000.0) { break; }\n"
            "  }\n"
            "  let m = mat2x2<f32>(acc, 1.0, 2.0, x);\n"
            "  buf[idx].c = (m * vec2<f32>(y.x, y.z)).x + clamp(acc, -1.0, 1.0);\n"
            "  return acc + length(y) * sin(x);\n"
            "}";
    }
    text += "\n@compute @workgroup_size(64) fn main(@builtin(global_invocation_id) gid: vec3<u32>) { var t = 0.0; ";
    for (int i = 0; i < count; ++i) {
        if (i)
            text += " ";
        text += "t += work" + std::to_string(i) + "(t, vec3<f32>(t), gid.x);";
    }
    text += " buf[gid.x].c = t; }";
    return text;
}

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
    std::vector<char*> remaining;
    for (int i = 0; i < argc; ++i) {
        if (!std::strncmp(argv[i], "--input=", 8))
            g_source = readFile(argv[i] + 8);
        else
            remaining.push_back(argv[i]);
    }
    if (g_source.empty())
        g_source = runScript();
    if (g_source.empty())
        g_source = generateShader(3000);
    std::fprintf(stderr, "lexing %zu bytes\n", g_source.size());

    int remainingCount = static_cast<int>(remaining.size());
    benchmark::Initialize(&remainingCount, remaining.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
