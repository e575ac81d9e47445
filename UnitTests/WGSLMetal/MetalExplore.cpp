// Prints the Metal text the whole road writes for a WGSL file, or the message of the step that failed:
//   MetalExplore shader.wgsl [gpu-family]
// A tool for looking at the writer's output while working on it, not a test.

#include "CompilerTestSupport.h"
#include "orrin/FileSystem.h"
#include "orrin/text/String.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace {

constexpr uint32_t defaultFamily = 4;

void printUsage(const char* program)
{
    std::fprintf(stderr,
        "usage: %s shader.wgsl [gpu-family]\n"
        "  gpu-family: the GPU family number of the target device, a whole number from 1 to 4294967295 (default %u);\n"
        "  the text changes at 9 (forced inlining, loop guards, volatile atomic loads). A family name such as apple7\n"
        "  is written as its number: 7.\n",
        program, defaultFamily);
}

// The family number written in decimal digits alone; nothing for anything else, 0 or a number past 32 bits.
std::optional<uint32_t> familyNumber(const char* text)
{
    uint64_t value = 0;
    if (!*text)
        return std::nullopt;
    for (const char* character = text; *character; ++character) {
        if (*character < '0' || *character > '9')
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(*character - '0');
        if (value > UINT32_MAX)
            return std::nullopt;
    }
    if (!value)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        printUsage(argv[0]);
        return 2;
    }
    uint32_t family = defaultFamily;
    if (argc == 3) {
        auto number = familyNumber(argv[2]);
        if (!number) {
            std::fprintf(stderr, "%s: '%s' is not a GPU family number\n", argv[0], argv[2]);
            printUsage(argv[0]);
            return 2;
        }
        family = *number;
    }
    // A stream opened on a directory reads as an empty file here, and would print an empty module's Metal as
    // if it were the shader; the file is read whole or refused.
    auto contents = FileSystem::readEntireFile(Orrin::String::fromUTF8(argv[1]));
    if (!contents) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 2;
    }
    auto compiled = CompilerTest::compile(std::string(contents->begin(), contents->end()), family);
    if (!compiled.text) {
        // The failing step, then the message where the static check would show it: "line:column: message".
        std::fprintf(stderr, "%s\n", compiled.error.c_str());
        return 1;
    }
    std::fwrite(compiled.text->data(), 1, compiled.text->size(), stdout);
    return 0;
}
