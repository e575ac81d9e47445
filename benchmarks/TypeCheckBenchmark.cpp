// Static-check throughput on the big generated shader (see BigShader.h for its input): parse, global ordering
// and type checking, which are the passes a module must get through before any later pass can read types.
// The module's memory footprint after the check is reported relative to the source size.

#include "WGSL/GlobalSorting.h"
#include "WGSL/Parser.h"
#include "WGSL/TypeCheck.h"
#include "WGSL/WGSL.h"
#include "WGSL/WGSLShaderModule.h"

#include "BigShader.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string g_source;

Orrin::String sourceText()
{
    return Orrin::String(std::span<const char>(g_source.data(), g_source.size()));
}

const char* firstError(const std::optional<WGSL::FailedCheck>& failure)
{
    if (!failure)
        return nullptr;
    return failure->errors.isEmpty() ? "failed without a message" : "failed";
}

// Parse, order and type check; the module is destroyed outside the timed region.
void parseOrderTypeCheck(benchmark::State& state)
{
    Orrin::String source = sourceText();
    size_t footprint = 0;
    for (auto _ : state) {
        auto module = std::make_unique<WGSL::ShaderModule>(source, WGSL::Configuration { });
        std::optional<WGSL::FailedCheck> failure = WGSL::parse(*module);
        if (!failure)
            failure = WGSL::reorderGlobals(*module);
        if (!failure)
            failure = WGSL::typeCheck(*module);
        if (failure) {
            auto& errors = failure->errors;
            std::string message = errors.isEmpty() ? std::string(firstError(failure)) : std::string(errors[0].message().utf8().data());
            state.SkipWithError(message.c_str());
            break;
        }
        state.PauseTiming();
        footprint = module->memoryFootprint();
        module.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_source.size()));
    state.counters["footprint/source"] = static_cast<double>(footprint) / static_cast<double>(g_source.size());
}
BENCHMARK(parseOrderTypeCheck)->Unit(benchmark::kMillisecond);

// The whole static check, every pass included, for comparison; the argument scales the workload, so that the
// sizes show whether the check stays linear.
void wholeStaticCheck(benchmark::State& state)
{
    const std::string& text = BigShader::scaled(g_source, state.range(0));
    Orrin::String source(std::span<const char>(text.data(), text.size()));
    size_t footprint = 0;
    for (auto _ : state) {
        auto result = WGSL::staticCheck(source, std::nullopt, WGSL::Configuration { });
        auto* checked = std::get_if<WGSL::SuccessfulCheck>(&result);
        if (!checked) {
            auto& errors = std::get<WGSL::FailedCheck>(result).errors;
            std::string message = errors.isEmpty() ? std::string("failed without a message") : std::string(errors[0].message().utf8().data());
            state.SkipWithError(message.c_str());
            break;
        }
        state.PauseTiming();
        footprint = checked->ast->memoryFootprint();
        { auto discarded = std::move(result); }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["footprint/source"] = static_cast<double>(footprint) / static_cast<double>(text.size());
}
BENCHMARK(wholeStaticCheck)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return BigShader::runBenchmarks(argc, argv, g_source);
}
