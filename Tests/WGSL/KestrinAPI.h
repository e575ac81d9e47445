#pragma once

#include "WGSL/CompilationMessage.h"
#include "WGSL/WGSL.h"
#include "orrin/text/String.h"

#include <optional>

namespace KestrinAPI {

// Logs every error of a failed compilation and fails the running case fatally.
void logCompilationError(WGSL::FailedCheck&);

// The limits and features every compiler test uses; the feature list is empty where a test says so.
WGSL::Configuration testConfiguration(bool withFeatures = true);

// The directory of the WGSL data files: "shaders" beside the running executable, found from the
// executable's own path so that the program works from any working directory.
const Orrin::String& shadersPath();

// The text of the data file `name` in shadersPath(). A file that cannot be read fails the running case
// with its path and gives the empty string, never a null one.
Orrin::String file(const Orrin::String& name);

// The static check with the full test configuration.
WGSL::CheckResult staticCheck(const Orrin::String& source);

// The three checks of the static-check tests. Each reports through non-fatal expectations and prints the
// compiler's messages when the outcome is not the expected one.
void expectTypeError(const Orrin::String& source, const Orrin::String& errorMessage);
void expectNoError(const Orrin::String& source);
void expectStaticCheckErrorContaining(const Orrin::String& source, const Orrin::String& errorMessageSubstring);

} // namespace KestrinAPI
