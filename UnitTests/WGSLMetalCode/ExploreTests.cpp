#include "MetalCodeTestSupport.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using namespace MetalCodeTestSupport;

// Prints the Metal text of the WGSL file named by KESTRIN_METAL_EXPLORE; does nothing otherwise.
TEST(MetalCodeExplore, PrintsGivenFile)
{
    const char* path = std::getenv("KESTRIN_METAL_EXPLORE");
    if (!path)
        return;
    std::ifstream stream(path);
    std::stringstream buffer;
    buffer << stream.rdbuf();
    const char* family = std::getenv("KESTRIN_METAL_FAMILY");
    auto compiled = compile(buffer.str(), family ? static_cast<uint32_t>(std::atoi(family)) : 4);
    if (!compiled.text) {
        printf("%s\n", compiled.error.c_str());
        return;
    }
    printf("%s\n", compiled.text->c_str());
}

} // namespace
