#pragma once

#include "Platform/Pasteboard.h"
#include "Platform/UserDefaults.h"
#include "Runner/TestRunner.h"

#include <memory>
#include <string>

namespace TestTesselAPI {

// The program entry: starts the main routine on the main thread and never returns.
[[noreturn]] void programEntry(int argc, char** argv);

// Start-up, the passes and the exit. Ends the process itself.
void main();

// Every start-up step, in order; gives the parsed command line.
TestRunnerConfiguration configure();

// One line on standard error for each unknown option of the command line; none in a death test's child.
void warnOfUnknownOptions(const TestRunnerConfiguration&, const std::vector<std::string>& processArguments);

// Sets the defaults the tests rely on, over any given on the command line.
void handleArguments(Platform::DefaultsDictionary&);

void forceSiteIsolationForTesting();

// The exit status once the event-stream pass has completed (an error is reported on standard error).
int exitStatusAfterEventStream(const TestRunOutcome& eventStream, const TestRunnerConfiguration&, bool googleTestStatus);

// This process's pasteboard for a standard name, or nothing for any other name.
std::shared_ptr<Platform::Pasteboard> isolatedPasteboard(const std::string& name);
std::string isolatedPasteboardName(const std::string& standardName);

} // namespace TestTesselAPI
