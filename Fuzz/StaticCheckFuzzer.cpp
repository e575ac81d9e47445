// Feeds arbitrary bytes to the whole static check two ways: as 8-bit text and as the same text widened to
// 16-bit characters. Any input must end in a checked module or its messages, never in a crash or a hang; the
// two widths must also end alike: the same tree dump and warnings, or the same first error at the same span.
#include "WGSL/AST/ASTStringDumper.h"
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
#include <variant>

static void printMessages(Orrin::StringPrintStream& out, const char* kind, const Orrin::Vector<WGSL::CompilationMessage>& messages)
{
    for (auto& message : messages) {
        out.print(kind, " ", message.span().offset, "+", message.span().length, " ");
        message.dump(out);
        out.print("\n");
    }
}

// What a run came to, as one text: the messages with their spans, and the tree dump of a checked module.
static Orrin::String outcome(const Orrin::String& source)
{
    auto checked = WGSL::staticCheck(source, std::nullopt, WGSL::Configuration { });
    Orrin::StringPrintStream out;
    if (auto* failure = std::get_if<WGSL::FailedCheck>(&checked)) {
        printMessages(out, "error", failure->errors);
        printMessages(out, "warning", failure->warnings);
        return out.toString();
    }
    auto& success = std::get<WGSL::SuccessfulCheck>(checked);
    printMessages(out, "warning", success.warnings);
    WGSL::AST::StringDumper dumper;
    dumper.visit(success.ast.get());
    out.print(dumper.toString());
    return out.toString();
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
    return 0;
}
