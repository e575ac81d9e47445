/*
 * Supplies inputs and expected text for tests of Metal generation: a configuration built anew on
 * each call, fixed pieces of Metal, and a WGSL module that exercises packed storage.
 */
#pragma once

// What the writer tests share: a configuration with the features they need and the text every generation
// starts with.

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
// The two Impl templates are only declared here, so either alias works only for a type with a
// specialization that defines Type.
inline const std::string packingTraits = "template<typename T>\nstruct __UnpackedTypeImpl;\n\ntemplate<typename T>\nstruct __PackedTypeImpl;\n\ntemplate<typename T>\nusing __UnpackedType = typename __UnpackedTypeImpl<T>::Type;\n\ntemplate<typename T>\nusing __PackedType = typename __PackedTypeImpl<T>::Type;\n\n";

// Copying s out and back needs both directions of conversion. WGSL puts a at 0, b at 16, m at 32,
// c at 96 and i at 128.
inline const char* packedSource = "struct Inner { v: vec3<f32>, }\nstruct S { a: f32, b: vec3<f32>, m: mat4x3<f32>, c: array<vec3<f32>, 2>, i: Inner, }\n@group(0) @binding(0) var<storage, read_write> s: S;\n@compute @workgroup_size(1) fn main() { let x = s; s = x; }";

} // namespace MetalWriterTestSupport
