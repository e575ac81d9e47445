// The whole road on the big generated shader (see BigShader.h for its input): the static check, the preparation
// of every entry point with the default layouts, and the Metal text, as one compile; the preparation and the
// generation alone are timed too, on a checked module.

#include "WGSL/CallGraph.h"
#include "WGSL/CompilationScope.h"
#include "WGSL/ConstantValue.h"
#include "WGSL/WGSL.h"
#include "WGSL/WGSLShaderModule.h"

#include "BigShader.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

std::string g_source;

Orrin::String sourceText()
{
    return Orrin::String(std::span<const char>(g_source.data(), g_source.size()));
}

WGSL::Configuration configuration()
{
    return WGSL::Configuration { 8, 8, 8, 16384, { }, std::nullopt };
}

Orrin::HashMap<Orrin::String, WGSL::PipelineLayout*> defaultLayouts(WGSL::ShaderModule& module)
{
    Orrin::HashMap<Orrin::String, WGSL::PipelineLayout*> layouts;
    for (auto& entryPoint : module.callGraph().entryPoints())
        layouts.add(entryPoint.originalName, nullptr);
    return layouts;
}

// Prepares and generates; the text's length, or the failing step's message.
std::variant<size_t, std::string> prepareAndGenerate(WGSL::ShaderModule& module)
{
    auto prepared = WGSL::prepare(module, defaultLayouts(module));
    if (auto* error = std::get_if<WGSL::Error>(&prepared))
        return std::string("prepare: ") + error->message().utf8().data();
    Orrin::HashMap<Orrin::String, WGSL::ConstantValue> constantValues;
    auto generated = WGSL::generate(module, std::get<WGSL::PrepareResult>(prepared), constantValues, WGSL::DeviceState { 4, false, false });
    if (auto* error = std::get_if<WGSL::Error>(&generated))
        return std::string("generate: ") + error->message().utf8().data();
    return static_cast<size_t>(std::get<Orrin::String>(generated).length());
}

// The argument scales the workload, so that the sizes show whether the compile stays linear.
void wholeCompile(benchmark::State& state)
{
    const std::string& text = BigShader::scaled(g_source, state.range(0));
    Orrin::String source(std::span<const char>(text.data(), text.size()));
    size_t textLength = 0;
    for (auto _ : state) {
        auto result = WGSL::staticCheck(source, std::nullopt, configuration());
        auto* checked = std::get_if<WGSL::SuccessfulCheck>(&result);
        if (!checked) {
            auto& errors = std::get<WGSL::FailedCheck>(result).errors;
            state.SkipWithError(errors.isEmpty() ? "check failed without a message" : errors[0].message().utf8().data());
            break;
        }
        auto outcome = prepareAndGenerate(*checked->ast);
        if (auto* message = std::get_if<std::string>(&outcome)) {
            state.SkipWithError(message->c_str());
            break;
        }
        textLength = std::get<size_t>(outcome);
        state.PauseTiming();
        { auto discarded = std::move(result); }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["metal/source"] = static_cast<double>(textLength) / static_cast<double>(text.size());
}
BENCHMARK(wholeCompile)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// Preparation and generation on one checked module: every edit of the preparation is undone when its result goes.
void prepareAndGenerateOnly(benchmark::State& state)
{
    auto result = WGSL::staticCheck(sourceText(), std::nullopt, configuration());
    auto* checked = std::get_if<WGSL::SuccessfulCheck>(&result);
    if (!checked) {
        state.SkipWithError("the check failed");
        return;
    }
    for (auto _ : state) {
        auto outcome = prepareAndGenerate(*checked->ast);
        if (auto* message = std::get_if<std::string>(&outcome)) {
            state.SkipWithError(message->c_str());
            break;
        }
        benchmark::DoNotOptimize(outcome);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_source.size()));
}
BENCHMARK(prepareAndGenerateOnly)->Unit(benchmark::kMillisecond);

// The Metal text alone, generated again and again from one preparation.
void generateOnly(benchmark::State& state)
{
    auto result = WGSL::staticCheck(sourceText(), std::nullopt, configuration());
    auto* checked = std::get_if<WGSL::SuccessfulCheck>(&result);
    if (!checked) {
        state.SkipWithError("the check failed");
        return;
    }
    auto& module = *checked->ast;
    auto prepared = WGSL::prepare(module, defaultLayouts(module));
    auto* prepareResult = std::get_if<WGSL::PrepareResult>(&prepared);
    if (!prepareResult) {
        state.SkipWithError("the preparation failed");
        return;
    }
    for (auto _ : state) {
        Orrin::HashMap<Orrin::String, WGSL::ConstantValue> constantValues;
        auto generated = WGSL::generate(module, *prepareResult, constantValues, WGSL::DeviceState { 4, false, false });
        benchmark::DoNotOptimize(generated);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_source.size()));
}
BENCHMARK(generateOnly)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return BigShader::runBenchmarks(argc, argv, g_source);
}
