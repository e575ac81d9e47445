/*
 * Turns WGSL source into Metal text so that a test can work with plain strings. The source is
 * checked under a fixed configuration, and the resulting module is then prepared and generated
 * from; the first step to fail ends the run with its message in place of text. The shorter compile
 * overload only packs its arguments into options for the full one.
 */
#pragma once

#include "WGSL/CallGraph.h"
#include "WGSL/CompilationScope.h"
#include "WGSL/ConstantValue.h"
#include "WGSL/WGSL.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/text/String.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

namespace MetalCodeTestSupport {

inline std::string toStdString(const Orrin::String& string)
{
    if (string.isNull())
        return { };
    auto utf8 = string.utf8();
    return std::string(utf8.data(), utf8.length());
}

inline WGSL::Configuration configuration()
{
    WGSL::Configuration configuration { 8, 8, 8, 16384, { }, std::nullopt };
    configuration.supportedFeatures.add(Orrin::String("shader-f16"_s));
    configuration.supportedFeatures.add(Orrin::String("clip-distances"_s));
    configuration.supportedFeatures.add(Orrin::String("primitive-index"_s));
    configuration.supportedFeatures.add(Orrin::String("subgroups"_s));
    configuration.supportedFeatures.add(Orrin::String("dual-source-blending"_s));
    return configuration;
}

// The whole road: static check, preparation of every entry point with the default layouts, generation. On a
// failure the result is empty and `error` tells which step failed and why.
struct Compiled {
    std::optional<std::string> text;
    std::string error;
};

struct CompileOptions {
    uint32_t gpuFamily { 4 };
    bool conservative { false };
    // The layout of every entry point; null for the default layouts.
    WGSL::PipelineLayout* layout { nullptr };
    Orrin::HashMap<Orrin::String, WGSL::ConstantValue> overrides;
};

inline Compiled compile(const std::string& source, CompileOptions&& options)
{
    Compiled compiled;
    auto result = WGSL::staticCheck(Orrin::String(std::span<const char>(source.data(), source.size())), std::nullopt, configuration());
    if (auto* failed = std::get_if<WGSL::FailedCheck>(&result)) {
        // Only the first message is kept; the placeholder covers a failed check with an empty
        // error list, where reading element 0 would be out of range.
        compiled.error = "check: " + (failed->errors.isEmpty() ? std::string("(no error)") : toStdString(failed->errors[0].message()));
        return compiled;
    }
    // This refers to the module held by result, so result has to stay alive until generation is
    // done.
    auto& module = *std::get<WGSL::SuccessfulCheck>(result).ast;
    Orrin::HashMap<Orrin::String, WGSL::PipelineLayout*> layouts;
    // Each entry point gets an entry under its name in the source, even when the layout is null,
    // and all of them share the one layout given.
    for (auto& entryPoint : module.callGraph().entryPoints())
        layouts.add(entryPoint.originalName, options.layout);
    auto prepared = WGSL::prepare(module, layouts);
    if (auto* error = std::get_if<WGSL::Error>(&prepared)) {
        compiled.error = "prepare: " + toStdString(error->message());
        return compiled;
    }
    auto& prepareResult = std::get<WGSL::PrepareResult>(prepared);
    auto generated = WGSL::generate(module, prepareResult, options.overrides, WGSL::DeviceState { options.gpuFamily, options.conservative, false });
    if (auto* error = std::get_if<WGSL::Error>(&generated)) {
        compiled.error = "generate: " + toStdString(error->message());
        return compiled;
    }
    compiled.text = toStdString(std::get<Orrin::String>(generated));
    return compiled;
}

inline Compiled compile(const std::string& source, uint32_t gpuFamily = 4, bool conservative = false)
{
    return compile(source, CompileOptions { gpuFamily, conservative, nullptr, { } });
}

inline size_t occurrences(const std::string& text, const std::string& piece)
{
    size_t count = 0;
    // Moving on by one character counts overlapping matches too: "aa" occurs twice in "aaa".
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

} // namespace MetalCodeTestSupport
