#pragma once

// The standard large WGSL workload of the front-end benchmarks, made at start-up; nothing generated is kept.
//   Program [--input=FILE] [benchmark flags]
// Without --input the generator below makes the text: 3000 functions (about 1.3 MB) at scale 1; a
// benchmark given a scale gets as many times the functions. --input=FILE puts the file's text in place of
// the scale-1 workload only: the larger scales stay the generator's. A file that cannot be read or is empty
// stops the program with a message and a non-zero status.

#include "FastestRepetition.h"

#include <benchmark/benchmark.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace BigShader {

// The functions of the workload at scale 1.
constexpr int baseFunctionCount = 3000;

// The whole file, or nothing when it cannot be opened or read (a directory opens but cannot be read).
inline std::optional<std::string> readFile(const char* path)
{
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return std::nullopt;
    std::string text;
    char buffer[1 << 16];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, count);
    bool failed = std::ferror(file);
    int error = errno;
    std::fclose(file);
    if (failed) {
        errno = error;
        return std::nullopt;
    }
    return text;
}

// `count` small functions that each read and write a storage buffer, and one entry point calling them all.
inline std::string generate(int count)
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

// Takes --input=FILE out of the arguments and returns the workload; the other arguments stay in `remaining`.
// A file that cannot be read, or is empty, gives nothing and a message in `problem`: measuring the built-in
// workload in its place would report figures for a text the user did not ask for.
inline std::optional<std::string> load(int argc, char** argv, std::vector<char*>& remaining, std::string& problem)
{
    const char* input = nullptr;
    for (int i = 0; i < argc; ++i) {
        if (!std::strncmp(argv[i], "--input=", 8))
            input = argv[i] + 8;
        else
            remaining.push_back(argv[i]);
    }
    if (!input)
        return generate(baseFunctionCount);
    auto source = readFile(input);
    if (!source) {
        problem = std::string("cannot read the --input file '") + input + "': " + std::strerror(errno);
        return std::nullopt;
    }
    if (source->empty()) {
        problem = std::string("the --input file '") + input + "' is empty";
        return std::nullopt;
    }
    return source;
}

// The workload at `scale` (a benchmark's argument): the loaded text at 1, the generator's text with `scale`
// times the functions above it, made once per scale and kept for the program's run.
inline const std::string& scaled(const std::string& base, int64_t scale)
{
    if (scale <= 1)
        return base;
    static std::vector<std::pair<int64_t, std::string>> made;
    for (auto& entry : made) {
        if (entry.first == scale)
            return entry.second;
    }
    made.emplace_back(scale, generate(static_cast<int>(scale) * baseFunctionCount));
    return made.back().second;
}

// glibc hands freed memory back to the system once a free block passes its thresholds (a block of more than
// 32 MiB is a mapping of its own, and more than 64 MiB free at the top of the heap is trimmed). The 1x workload
// stays under them and reuses its memory from one repetition to the next, while at 16x every compile would
// page-fault some 460 MB of fresh memory. Keeping freed memory in the process measures every size alike.
inline void keepFreedMemory()
{
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 0x7fffffff);
}

// The main of a benchmark program over the workload: loads it into `source`, then runs the registered
// benchmarks with the arguments that are not the loader's, repeated and reported as FastestRepetition.h says.
inline int runBenchmarks(int argc, char** argv, std::string& source)
{
    keepFreedMemory();
    std::vector<char*> remaining;
    std::string problem;
    auto loaded = load(argc, argv, remaining, problem);
    if (!loaded) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    source = std::move(*loaded);
    std::fprintf(stderr, "workload: %zu bytes\n", source.size());
    return BenchmarkRuns::run(std::move(remaining));
}

} // namespace BigShader
