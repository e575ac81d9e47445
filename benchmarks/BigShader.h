#pragma once

// The standard large WGSL workload of the front-end benchmarks, made at start-up; nothing generated is kept.
//   Program [--input=FILE] [benchmark flags]
// Without --input the text comes from shared/bench/bigshader.py next to the repository; when that cannot
// run, an equivalent generator built in here makes the same text.

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace BigShader {

inline std::string readFile(const char* path)
{
    std::ifstream stream(path, std::ios::binary);
    std::stringstream buffer;
    buffer << stream.rdbuf();
    return buffer.str();
}

// Runs the generator script directly (no shell), so the repository's path is never read as a command.
inline std::string runScript()
{
    std::string file = __FILE__;
    std::string repository = file.substr(0, file.rfind('/'));
    repository = repository.substr(0, repository.rfind('/'));
    std::string script = repository + "/../shared/bench/bigshader.py";

    int fds[2];
    if (pipe(fds))
        return { };
    pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return { };
    }
    if (!child) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        if (FILE* null = std::fopen("/dev/null", "w"))
            dup2(fileno(null), STDERR_FILENO);
        char* arguments[] = { const_cast<char*>("python3"), script.data(), nullptr };
        execvp("python3", arguments);
        _exit(127);
    }
    close(fds[1]);
    std::string result;
    char chunk[65536];
    ssize_t count;
    while ((count = read(fds[0], chunk, sizeof(chunk))) > 0)
        result.append(chunk, static_cast<size_t>(count));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status))
        result.clear();
    return result;
}

// The same module the script writes, for machines without it.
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
inline std::string load(int argc, char** argv, std::vector<char*>& remaining)
{
    std::string source;
    for (int i = 0; i < argc; ++i) {
        if (!std::strncmp(argv[i], "--input=", 8))
            source = readFile(argv[i] + 8);
        else
            remaining.push_back(argv[i]);
    }
    if (source.empty())
        source = runScript();
    if (source.empty())
        source = generate(3000);
    return source;
}

// The main of a benchmark program over the workload: loads it into `source`, then runs the registered
// benchmarks with the arguments that are not the loader's.
// The "min" aggregate of a run with --benchmark_repetitions: the fastest repetition. On a machine shared with
// other load it is the figure that tells the program's own speed; with a short --benchmark_min_time each
// repetition is a single compile. Read its time: the aggregate takes the least of each counter too, so its
// bytes_per_second is the slowest repetition's rate.
inline double fastest(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

inline int runBenchmarks(int argc, char** argv, std::string& source)
{
    std::vector<char*> remaining;
    source = load(argc, argv, remaining);
    std::fprintf(stderr, "workload: %zu bytes\n", source.size());
    int remainingCount = static_cast<int>(remaining.size());
    benchmark::Initialize(&remainingCount, remaining.data());
    if (benchmark::ReportUnrecognizedArguments(remainingCount, remaining.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace BigShader
