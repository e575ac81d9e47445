// Each pass of the whole compile timed on its own, on the big generated shader at 1, 4 and 16 times its
// functions (see BigShader.h for its input): a pass whose time grows faster than the workload does not scale.
// The passes run in the compile's order, the static check's and prepare's from the driver's own lists; each
// counter NAME_ms is that pass's milliseconds per compile (below 0.01 ms with an SI prefix: 245u is 0.000245 ms),
// and the _fastest row gives them for the fastest whole compile.

#include "WGSL/CallGraph.h"
#include "WGSL/CompilationScope.h"
#include "WGSL/ConstantValue.h"
#include "WGSL/Metal/MetalCodeGenerator.h"
#include "WGSL/Passes.h"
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

    // Runs `pass` and adds its time to the counter `name`_ms; false when the pass reported an error.
    template<typename Pass>
    bool time(const char* name, Pass&& pass)
    {
        auto start = std::chrono::steady_clock::now();
        bool succeeded = pass();
        auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        auto& counter = m_state.counters[std::string(name) + "_ms"];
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
        bool checked = true;
        for (auto& pass : WGSL::checkingPasses()) {
            checked = clock.time(pass.name, [&] { return passed(pass.run(shaderModule)); });
            if (!checked)
                break;
        }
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
            bool preparedAll = true;
            for (auto& pass : WGSL::preparingPasses()) {
                preparedAll = clock.time(pass.name, [&] { return !pass.run(shaderModule, layouts, entryPoints); });
                if (!preparedAll)
                    break;
            }
            if (!preparedAll)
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
BENCHMARK(passTimes)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return BigShader::runBenchmarks(argc, argv, g_source);
}
