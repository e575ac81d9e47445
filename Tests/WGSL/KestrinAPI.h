#pragma once

#include "WGSL/CompilationMessage.h"

namespace KestrinAPI {

// Logs every error of a failed compilation and fails the running case fatally.
void logCompilationError(WGSL::FailedCheck&);

} // namespace KestrinAPI
