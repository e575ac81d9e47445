#pragma once

// How the benchmark programs run and report: every benchmark is repeated (5 times unless
// --benchmark_repetitions says otherwise), and after the repetitions and Google Benchmark's own aggregates
// comes the row NAME_fastest: the repetition with the least wall-clock time per iteration, with its own
// counters and its own bytes_per_second. On a machine shared with other load that row tells the program's
// own speed. (A statistic of Google Benchmark takes the least of each figure on its own, which would pair the
// fastest time with the slowest repetition's rate.) The row goes to the screen and to a json or console --benchmark_out alike;
// --benchmark_display_aggregates_only and --benchmark_report_aggregates_only hide the repetitions, and
// with them the fastest row, from where they apply.

#include <benchmark/benchmark.h>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace BenchmarkRuns {

constexpr const char* defaultRepetitions = "--benchmark_repetitions=5";

// The repetition with the least wall-clock time per iteration among those without an error, as an aggregate row.
inline std::optional<benchmark::BenchmarkReporter::Run> fastestRepetition(const std::vector<benchmark::BenchmarkReporter::Run>& runs)
{
    const benchmark::BenchmarkReporter::Run* fastest = nullptr;
    for (auto& run : runs) {
        if (run.run_type != benchmark::BenchmarkReporter::Run::RT_Iteration || run.error_occurred || run.repetitions < 2)
            continue;
        if (!fastest || run.GetAdjustedRealTime() < fastest->GetAdjustedRealTime())
            fastest = &run;
    }
    if (!fastest)
        return std::nullopt;
    auto row = *fastest;
    // Its own iterations and times stay, so that its time per iteration and its rates are the repetition's own.
    row.run_type = benchmark::BenchmarkReporter::Run::RT_Aggregate;
    row.aggregate_name = "fastest";
    row.aggregate_unit = benchmark::kTime;
    return row;
}

// Passes every row on to `inner` and adds the fastest repetition after the aggregates of its benchmark.
class FastestRepetitionReporter final : public benchmark::BenchmarkReporter {
public:
    explicit FastestRepetitionReporter(benchmark::BenchmarkReporter& inner)
        : m_inner(inner)
    {
    }

    bool ReportContext(const Context& context) override
    {
        // Google Benchmark sets the streams on this reporter (the file's, for --benchmark_out).
        m_inner.SetOutputStream(&GetOutputStream());
        m_inner.SetErrorStream(&GetErrorStream());
        return m_inner.ReportContext(context);
    }

    // Google Benchmark reports one benchmark's repetitions in one call, then its aggregates in the next.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        if (runs.empty())
            return;
        if (runs.front().run_type == Run::RT_Iteration) {
            flush();
            m_inner.ReportRuns(runs);
            m_pending = fastestRepetition(runs);
            return;
        }
        if (!m_pending || m_pending->benchmark_name() != withAggregateName(runs.front(), "fastest")) {
            flush();
            m_inner.ReportRuns(runs);
            return;
        }
        auto rows = runs;
        rows.push_back(std::move(*m_pending));
        m_pending.reset();
        m_inner.ReportRuns(rows);
    }

    void Finalize() override
    {
        flush();
        m_inner.Finalize();
    }

private:
    static std::string withAggregateName(Run run, const char* name)
    {
        run.aggregate_name = name;
        return run.benchmark_name();
    }

    void flush()
    {
        if (!m_pending)
            return;
        m_inner.ReportRuns({ std::move(*m_pending) });
        m_pending.reset();
    }

    benchmark::BenchmarkReporter& m_inner;
    std::optional<Run> m_pending;
};

// The value of the flag `--name=value` among the arguments, or `fallback`.
inline std::string flagValue(const std::vector<char*>& arguments, const char* name, const char* fallback)
{
    std::string prefix = std::string("--") + name + "=";
    for (auto* argument : arguments) {
        if (!std::strncmp(argument, prefix.c_str(), prefix.size()))
            return argument + prefix.size();
    }
    return fallback;
}

// The reporter Google Benchmark would write --benchmark_out with, made here so that it can be wrapped; none
// for the deprecated csv format, which Google Benchmark then writes itself, without the fastest row.
inline std::unique_ptr<benchmark::BenchmarkReporter> fileReporter(const std::string& format)
{
    if (format == "console")
        return std::make_unique<benchmark::ConsoleReporter>(benchmark::ConsoleReporter::OO_None);
    if (format == "json")
        return std::make_unique<benchmark::JSONReporter>();
    return nullptr;
}

// Runs the registered benchmarks with `arguments` (the program's name first), repeated by default.
inline int run(std::vector<char*> arguments)
{
    if (flagValue(arguments, "benchmark_repetitions", "").empty())
        arguments.insert(arguments.begin() + (arguments.empty() ? 0 : 1), const_cast<char*>(defaultRepetitions));
    // Read before Initialize, which takes its flags out of the arguments.
    bool writesFile = !flagValue(arguments, "benchmark_out", "").empty();
    std::string fileFormat = flagValue(arguments, "benchmark_out_format", "json");
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 1;

    FastestRepetitionReporter display(*benchmark::CreateDefaultDisplayReporter());
    std::unique_ptr<benchmark::BenchmarkReporter> fileInner;
    std::optional<FastestRepetitionReporter> file;
    if (writesFile && (fileInner = fileReporter(fileFormat)))
        file.emplace(*fileInner);
    benchmark::RunSpecifiedBenchmarks(&display, file ? &*file : nullptr);
    benchmark::Shutdown();
    return 0;
}

inline int run(int argc, char** argv)
{
    return run(std::vector<char*>(argv, argv + argc));
}

} // namespace BenchmarkRuns
