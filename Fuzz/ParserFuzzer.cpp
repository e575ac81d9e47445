// Feeds arbitrary bytes to parse, once as 8-bit text and once as 16-bit text (pairs of bytes,
// low byte first). Any input must end in a tree or one message, never in a crash or a hang.
#include "WGSL/AST/ASTExpressions.h"
#include "WGSL/Parser.h"
#include "WGSL/WGSL.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/Vector.h"
#include "orrin/text/String.h"

#include <cstddef>
#include <cstdint>
#include <span>

static void parseText(const Orrin::String& source)
{
    WGSL::Configuration configuration;
    WGSL::ShaderModule shaderModule(source, configuration);
    (void)WGSL::parse(shaderModule);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    parseText(Orrin::String(std::span<const Orrin::Latin1Character>(data, size)));

    Orrin::Vector<char16_t> units;
    units.reserveInitialCapacity(size / 2);
    for (size_t i = 0; i + 1 < size; i += 2)
        units.append(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    parseText(Orrin::String(std::span<const char16_t>(units.data(), units.size())));
    return 0;
}
