#pragma once

// The stand-in compiler's verdict on the Metal text of the whole road, shared by the files of this binary that
// compile whole sources.

#include "CompilerTestSupport.h"

#include "Platform/Metal/MetalStandIn.h"

#include <gtest/gtest.h>

#include <string>

namespace StandInCompiles {

// The source's text at GPU families 8 and 9 must compile; the test is skipped where no clang is on PATH.
inline void expectCompiles(const std::string& source)
{
    SCOPED_TRACE(source);
    if (Platform::Metal::findCompilerOnPath().empty())
        GTEST_SKIP() << "no clang on PATH";
    auto device = Platform::Metal::MTLCreateSystemDefaultDevice();
    for (unsigned family : { 8u, 9u }) {
        auto compiled = CompilerTest::compile(source, family);
        ASSERT_TRUE(compiled.text) << compiled.error;
        Platform::Metal::CompileOptions options;
        options.setPreprocessorMacros({ { "__wgslMetalOmbraGPUFamily", std::to_string(family) } });
        std::shared_ptr<Platform::Metal::Error> error;
        auto library = device->newLibraryWithSource(*compiled.text, options, &error);
        EXPECT_TRUE(library) << "family " << family << ": " << (error ? error->localizedDescription() : std::string()) << "\n" << *compiled.text;
    }
}

} // namespace StandInCompiles
