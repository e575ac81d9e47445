/*
 * Prints a diagnostic as position and text, and wraps one error, with its warnings, into an always
 * engaged optional that signals a failed check.
 */
#include "WGSL/CompilationMessage.h"

#include "orrin/text/PrintStream.h"

namespace WGSL {

void CompilationMessage::dump(Orrin::PrintStream& out) const
{
    out.print(m_span.line, ":", m_span.lineOffset, ": ", m_message);
}

std::optional<FailedCheck> failure(CompilationMessage error, Orrin::Vector<CompilationMessage>&& warnings)
{
    Orrin::Vector<CompilationMessage> errors;
    errors.append(std::move(error));
    return FailedCheck { std::move(errors), std::move(warnings) };
}

} // namespace WGSL
