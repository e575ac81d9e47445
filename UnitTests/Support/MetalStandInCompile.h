#pragma once

// The Metal text of a WGSL source, compiled on the Metal compiler stand-in at GPU families 8 and 9 with the
// family macro the host defines. Header-only: only the binaries that include it link MetalStandIn.

#include "CompilerTestSupport.h"

#include "Platform/Metal/MetalStandIn.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace CompilerTest {

inline void expectCompilesOnStandIn(const std::string& source)
{
    SCOPED_TRACE(source);
    if (Platform::Metal::findCompilerOnPath().empty())
        GTEST_SKIP() << "no clang on PATH";
    auto device = Platform::Metal::MTLCreateSystemDefaultDevice();
    for (unsigned family : { 8u, 9u }) {
        auto compiled = compile(source, family);
        ASSERT_TRUE(compiled.text) << compiled.error;
        Platform::Metal::CompileOptions options;
        options.setPreprocessorMacros({ { "__wgslMetalOmbraGPUFamily", std::to_string(family) } });
        std::shared_ptr<Platform::Metal::Error> error;
        auto library = device->newLibraryWithSource(*compiled.text, options, &error);
        EXPECT_TRUE(library) << "family " << family << ": " << (error ? error->localizedDescription() : std::string()) << "\n" << *compiled.text;
    }
}

} // namespace CompilerTest
