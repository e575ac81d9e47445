// Feeds arbitrary bytes to parse three ways: as 8-bit text, as the same text widened to 16-bit characters,
// and as 16-bit text built from byte pairs (low byte first), which reaches characters beyond Latin-1. Any
// input must end in a tree or one message, never in a crash or a hang; the 8-bit and widened runs must also
// end alike: the same tree dump, or the same first message at the same span.
#include "WGSL/AST/ASTStringDumper.h"
#include "WGSL/Parser.h"
#include "WGSL/WGSL.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/Assertions.h"
#include "orrin/Vector.h"
#include "orrin/text/PrintStream.h"
#include "orrin/text/String.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

// What a run came to, as one text: the tree dump, or the counts of messages and the first error with its span.
static Orrin::String outcome(const Orrin::String& source)
{
    WGSL::Configuration configuration;
    WGSL::ShaderModule shaderModule(source, configuration);
    auto failure = WGSL::parse(shaderModule);
    Orrin::StringPrintStream out;
    if (failure) {
        out.print(failure->errors.size(), " errors, ", failure->warnings.size(), " warnings");
        if (!failure->errors.isEmpty()) {
            auto& first = failure->errors[0];
            out.print("\n", first.span().offset, "+", first.span().length, " ");
            first.dump(out);
        }
        return out.toString();
    }
    // The dumper is a visitor: this walks every node through the base visitor's dispatch as well.
    WGSL::AST::StringDumper dumper;
    dumper.visit(shaderModule);
    return dumper.toString();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Orrin::String narrow(std::span<const Orrin::Latin1Character>(data, size));
    Orrin::Vector<char16_t> widened;
    widened.reserveInitialCapacity(size);
    for (size_t i = 0; i < size; ++i)
        widened.append(data[i]);
    Orrin::String wide(std::span<const char16_t>(widened.data(), widened.size()));

    Orrin::String narrowOutcome = outcome(narrow);
    Orrin::String wideOutcome = outcome(wide);
    if (narrowOutcome != wideOutcome) {
        std::fprintf(stderr, "8-bit and 16-bit runs differ\n8-bit:\n%s\n16-bit:\n%s\n", narrowOutcome.utf8().data(), wideOutcome.utf8().data());
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    }

    Orrin::Vector<char16_t> pairs;
    pairs.reserveInitialCapacity(size / 2);
    for (size_t i = 0; i + 1 < size; i += 2)
        pairs.append(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    (void)outcome(Orrin::String(std::span<const char16_t>(pairs.data(), pairs.size())));
    return 0;
}
