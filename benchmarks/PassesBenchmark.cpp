// Each pass of the whole compile timed on its own, on the big generated shader at 1, 4 and 16 times its
// functions (see BigShader.h for its input): a pass whose time grows faster than the workload does not scale.
// The passes run in the compile's order; the counters are milliseconds per compile, and the "min" aggregate of
// a run with --benchmark_repetitions gives each pass's fastest repetition.

#include "WGSL/AliasAnalysis.h"
#include "WGSL/AttributeValidator.h"
#include "WGSL/BoundsCheck.h"
#include "WGSL/CallGraph.h"
#include "WGSL/CompilationScope.h"
#include "WGSL/ConstantValue.h"
#include "WGSL/EntryPointRewriter.h"
#include "WGSL/EvaluationOrderRewriter.h"
#include "WGSL/GlobalSorting.h"
#include "WGSL/GlobalVariableRewriter.h"
#include "WGSL/IOValidator.h"
#include "WGSL/MangleNames.h"
#include "WGSL/Metal/MetalCodeGenerator.h"
#include "WGSL/Parser.h"
#include "WGSL/PointerRewriter.h"
#include "WGSL/TypeCheck.h"
#include "WGSL/UniformityAnalysis.h"
#include "WGSL/VisibilityValidator.h"
#include "WGSL/WGSL.h"
#include "WGSL/WGSLShaderModule.h"

#include "BigShader.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

std::string g_source;

class PassClock {
public:
    explicit PassClock(benchmark::State& state)
        : m_state(state)
    {
    }

    // Runs `pass` and adds its time to the counter `name`; false when the pass reported an error.
    template<typename Pass>
    bool time(const char* name, Pass&& pass)
    {
        auto start = std::chrono::steady_clock::now();
        bool succeeded = pass();
        auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        auto& counter = m_state.counters[name];
        counter.value += elapsed;
        counter.flags = benchmark::Counter::kAvgIterations;
        if (!succeeded)
            m_state.SkipWithError(name);
        return succeeded;
    }

private:
    benchmark::State& m_state;
};

bool passed(const std::optional<WGSL::FailedCheck>& result)
{
    return !result || result->errors.isEmpty();
}

void passTimes(benchmark::State& state)
{
    const std::string& text = BigShader::scaled(g_source, state.range(0));
    Orrin::String source(std::span<const char>(text.data(), text.size()));
    PassClock clock(state);
    for (auto _ : state) {
        auto module = std::make_unique<WGSL::ShaderModule>(source, WGSL::Configuration { 8, 8, 8, 16384, { }, std::nullopt });
        auto& shaderModule = *module;
        bool checked = clock.time("parse", [&] { return passed(WGSL::parse(shaderModule)); })
            && clock.time("reorderGlobals", [&] { return passed(WGSL::reorderGlobals(shaderModule)); })
            && clock.time("typeCheck", [&] { return passed(WGSL::typeCheck(shaderModule)); })
            && clock.time("validateAttributes", [&] { return passed(WGSL::validateAttributes(shaderModule)); })
            && clock.time("buildCallGraph", [&] { WGSL::buildCallGraph(shaderModule); return true; })
            && clock.time("validateIO", [&] { return passed(WGSL::validateIO(shaderModule)); })
            && clock.time("validateVisibility", [&] { return passed(WGSL::validateVisibility(shaderModule)); })
            && clock.time("mangleNames", [&] { WGSL::mangleNames(shaderModule); return true; })
            && clock.time("rewriteEvaluationOrder", [&] { WGSL::rewriteEvaluationOrder(shaderModule); return true; })
            && clock.time("rewritePointers", [&] { WGSL::rewritePointers(shaderModule); return true; })
            && clock.time("aliasAnalysis", [&] { return passed(WGSL::aliasAnalysis(shaderModule)); })
            && clock.time("uniformityAnalysis", [&] { return passed(WGSL::uniformityAnalysis(shaderModule)); });
        if (!checked)
            break;
        shaderModule.astBuilder().shrinkToFit();

        Orrin::HashMap<Orrin::String, WGSL::PipelineLayout*> layouts;
        for (auto& entryPoint : shaderModule.callGraph().entryPoints())
            layouts.add(entryPoint.originalName, nullptr);
        Orrin::HashMap<Orrin::String, WGSL::Reflection::EntryPointInformation> entryPoints;
        std::optional<WGSL::PrepareResult> prepared;
        {
            WGSL::CompilationScope scope(shaderModule);
            clock.time("insertBoundsChecks", [&] { WGSL::insertBoundsChecks(shaderModule); return true; });
            clock.time("rewriteEntryPoints", [&] { WGSL::rewriteEntryPoints(shaderModule, layouts); return true; });
            if (!clock.time("rewriteGlobalVariables", [&] { return !WGSL::rewriteGlobalVariables(shaderModule, layouts, entryPoints); }))
                break;
            prepared.emplace(std::move(entryPoints), std::move(scope));
        }
        {
            std::optional<WGSL::CompilationScope> scope;
            scope.emplace(shaderModule);
            Orrin::HashMap<Orrin::String, WGSL::ConstantValue> constantValues;
            if (!clock.time("validateOverrides", [&] { return !shaderModule.validateOverrides(*prepared, constantValues); }))
                break;
            clock.time("generateMetalCode", [&] {
                auto code = WGSL::Metal::generateMetalCode(shaderModule, *prepared, constantValues, WGSL::DeviceState { 4, false, false });
                benchmark::DoNotOptimize(code);
                return !code.isEmpty();
            });
            clock.time("closeGenerateScope", [&] { scope.reset(); return true; });
        }
        clock.time("closePrepareScope", [&] { prepared.reset(); return true; });
        clock.time("destroyModule", [&] { module.reset(); return true; });
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(passTimes)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", BigShader::fastest);

} // namespace

int main(int argc, char** argv)
{
    return BigShader::runBenchmarks(argc, argv, g_source);
}
