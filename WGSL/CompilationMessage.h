#pragma once

#include "WGSL/SourceSpan.h"
#include "orrin/FastMalloc.h"
#include "orrin/Vector.h"
#include "orrin/text/String.h"

#include <optional>

namespace Orrin {
class PrintStream;
}

namespace WGSL {

// One error or warning: a text and the source range it refers to.
class CompilationMessage {
    ORRIN_MAKE_FAST_ALLOCATED;

public:
    CompilationMessage(Orrin::String message, SourceSpan span)
        : m_message(std::move(message))
        , m_span(span)
    {
    }

    const Orrin::String& message() const { return m_message; }
    const SourceSpan& span() const { return m_span; }

    // line ":" column ": " message, without a newline.
    void dump(Orrin::PrintStream&) const;

private:
    Orrin::String m_message;
    SourceSpan m_span;
};

// prepare and generate report their failure as a plain message.
using Error = CompilationMessage;

struct FailedCheck {
    FailedCheck() = default;
    FailedCheck(Orrin::Vector<CompilationMessage>&& errors, Orrin::Vector<CompilationMessage>&& warnings)
        : errors(std::move(errors))
        , warnings(std::move(warnings))
    {
    }
    FailedCheck(const FailedCheck&) = default;
    FailedCheck(FailedCheck&&) = default;
    FailedCheck& operator=(const FailedCheck&) = default;
    FailedCheck& operator=(FailedCheck&&) = default;
    ~FailedCheck() = default;

    Orrin::Vector<CompilationMessage> errors;
    Orrin::Vector<CompilationMessage> warnings;
};

// How a check that stops at its first error reports it, with the warnings it gathered until then.
std::optional<FailedCheck> failure(CompilationMessage error, Orrin::Vector<CompilationMessage>&& warnings = { });

} // namespace WGSL
