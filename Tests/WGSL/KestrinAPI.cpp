#include "Tests/WGSL/KestrinAPI.h"

#include "orrin/text/CString.h"
#include "orrin/text/PrintStream.h"

#include <gtest/gtest.h>

namespace KestrinAPI {

void logCompilationError(WGSL::FailedCheck& failure)
{
    Orrin::StringPrintStream out;
    unsigned count = failure.errors.size();
    out.print(count, " error", count == 1 ? "" : "s", " generated while compiling the shader:");
    for (auto& error : failure.errors)
        out.print("\n", error);
    OrrinLogAlways("%s", out.toString().utf8().data());
    FAIL();
}

} // namespace KestrinAPI
