#pragma once

// What the writer tests share: a configuration with the features they need, the text every generation starts
// with, and a compile that prepares and generates as the host does.

#include "CompilerTestSupport.h"

#include "WGSL/WGSL.h"
#include "WGSL/WGSLShaderModule.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <variant>

namespace MetalWriterTestSupport {

using namespace CompilerTest;
using namespace WGSL;

inline Configuration testConfiguration()
{
    Configuration configuration { 8, 8, 8, 16384, { }, std::nullopt };
    for (auto* feature : { "shader-f16", "clip-distances", "primitive-index" })
        configuration.supportedFeatures.add(string(feature));
    return configuration;
}

inline const std::string header = "#include <metal_stdlib>\n#include <metal_types>\n\nusing namespace metal;\n\n";
inline const std::string packingTraits = "template<typename T>\nstruct __UnpackedTypeImpl;\n\ntemplate<typename T>\nstruct __PackedTypeImpl;\n\ntemplate<typename T>\nusing __UnpackedType = typename __UnpackedTypeImpl<T>::Type;\n\ntemplate<typename T>\nusing __PackedType = typename __PackedTypeImpl<T>::Type;\n\n";

// Prepares the named entry points (all of them when none is named) and generates, as the host does.
inline std::optional<std::string> compile(ShaderModule& module, std::initializer_list<const char*> entryPoints, DeviceState deviceState = { 4, false, false })
{
    Orrin::HashMap<Orrin::String, PipelineLayout*> layouts;
    for (auto* name : entryPoints)
        layouts.add(string(name), nullptr);
    auto prepared = prepare(module, layouts);
    if (prepared.index())
        return std::nullopt;
    OverrideValues values;
    auto generated = generate(module, std::get<PrepareResult>(prepared), values, std::move(deviceState));
    if (generated.index())
        return std::nullopt;
    return text(std::get<Orrin::String>(generated));
}

inline const char* packedSource = "struct Inner { v: vec3<f32>, }\nstruct S { a: f32, b: vec3<f32>, m: mat4x3<f32>, c: array<vec3<f32>, 2>, i: Inner, }\n@group(0) @binding(0) var<storage, read_write> s: S;\n@compute @workgroup_size(1) fn main() { let x = s; s = x; }";

// Prepares every entry point named, each with a default layout.
inline PrepareOutcome prepareAll(ShaderModule& module, std::initializer_list<const char*> names)
{
    Orrin::HashMap<Orrin::String, PipelineLayout*> layouts;
    for (auto* name : names)
        layouts.add(string(name), nullptr);
    return prepare(module, layouts);
}

inline std::string prepareError(const PrepareOutcome& outcome)
{
    if (auto* error = std::get_if<Error>(&outcome))
        return text(error->message());
    return std::string();
}

} // namespace MetalWriterTestSupport
