#include "WGSL/CompilationMessage.h"

#include "orrin/text/PrintStream.h"

namespace WGSL {

void CompilationMessage::dump(Orrin::PrintStream& out) const
{
    out.print(m_span.line, ":", m_span.lineOffset, ": ", m_message);
}

} // namespace WGSL
