// Feeds arbitrary bytes, as 8-bit WGSL text, to the whole compile: the static check, then, for a module that
// passes, prepare of every entry point with a default layout, and generate with no override values. Any input
// must end in a result or one message, never in a crash or a hang; the prepared module must come back exactly
// (the same tree dump) once its preparation is dropped.
#include "WGSL/AST/ASTStringDumper.h"
#include "WGSL/CallGraph.h"
#include "WGSL/DeviceState.h"
#include "WGSL/WGSL.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/Assertions.h"
#include "orrin/text/String.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <variant>

static Orrin::String treeDump(WGSL::ShaderModule& module)
{
    WGSL::AST::StringDumper dumper;
    dumper.visit(module);
    return dumper.toString();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    WGSL::Configuration configuration { 8, 8, 8, 16384, { }, std::nullopt };
    Orrin::String source(std::span<const Orrin::Latin1Character>(data, size));
    auto checked = WGSL::staticCheck(source, std::nullopt, configuration);
    auto* success = std::get_if<WGSL::SuccessfulCheck>(&checked);
    if (!success)
        return 0;
    WGSL::ShaderModule& module = success->ast;
    Orrin::String before = treeDump(module);

    Orrin::HashMap<Orrin::String, WGSL::PipelineLayout*> layouts;
    for (auto& entryPoint : module.callGraph().entryPoints())
        layouts.add(entryPoint.originalName, nullptr);
    {
        auto prepared = WGSL::prepare(module, layouts);
        if (auto* result = std::get_if<WGSL::PrepareResult>(&prepared)) {
            WGSL::OverrideValues values;
            (void)WGSL::generate(module, *result, values, WGSL::DeviceState { });
            // Family 9 and the conservative switches take the writer's other forms: loop guards, forced
            // inlining, volatile atomic loads, switch clause scopes.
            WGSL::OverrideValues moreValues;
            (void)WGSL::generate(module, *result, moreValues, WGSL::DeviceState { 9, true, false });
        }
    }
    Orrin::String after = treeDump(module);
    if (before != after) {
        std::fprintf(stderr, "prepare left the module changed\nbefore:\n%s\nafter:\n%s\n", before.utf8().data(), after.utf8().data());
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    }
    return 0;
}
