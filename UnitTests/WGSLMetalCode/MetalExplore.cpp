// Prints the Metal text the whole road writes for a WGSL file, or the message of the step that failed:
//   MetalExplore shader.wgsl [gpu-family]
// A tool for looking at the writer's output while working on it, not a test.

#include "CompilerTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s shader.wgsl [gpu-family]\n", argv[0]);
        return 2;
    }
    std::ifstream stream(argv[1], std::ios::binary);
    if (!stream) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 2;
    }
    std::stringstream buffer;
    buffer << stream.rdbuf();
    uint32_t family = argc == 3 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 4;
    auto compiled = CompilerTest::compile(buffer.str(), family);
    if (!compiled.text) {
        std::fprintf(stderr, "%s\n", compiled.error.c_str());
        return 1;
    }
    std::fwrite(compiled.text->data(), 1, compiled.text->size(), stdout);
    return 0;
}
