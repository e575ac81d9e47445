/*
 * Turns a parsed runner configuration into googletest arguments, runs googletest on them and hands
 * back the verdict. The configuration's own arguments come first and the forwarded process
 * arguments last; the list is then copied into a C-style vector that lives just for the call. It
 * all happens on the calling thread, so the completion has been called by the time run returns.
 */
#include "Runner/GoogleTestsController.h"

#include "Platform/ProcessInfo.h"
#include "Runner/TestTesselAPISupport.h"

namespace {

std::string joined(const std::vector<std::string>& patterns)
{
    std::string result;
    for (auto& pattern : patterns) {
        // Compares addresses, not text, so a repeated pattern keeps its separator: {"A", "A"}
        // gives "A:A".
        if (&pattern != &patterns.front())
            result += ':';
        result += pattern;
    }
    return result;
}

} // namespace

std::vector<std::string> GoogleTestsController::parseArguments(const TestRunnerConfiguration& configuration)
{
    return parseArguments(configuration, Platform::processArguments());
}

std::vector<std::string> GoogleTestsController::parseArguments(const TestRunnerConfiguration& configuration, const std::vector<std::string>& processArguments)
{
    std::vector<std::string> arguments;
    if (configuration.programName)
        arguments.push_back(*configuration.programName);
    if (configuration.listTests)
        arguments.push_back("--gtest_list_tests");
    if (configuration.pretty)
        arguments.push_back("--gtest_brief=0");
    if (configuration.force)
        arguments.push_back("--gtest_also_run_disabled_tests");
    // Filter {"A.*", "B.*"} with skip {"C.*"} gives "A.*:B.*-C.*"; skip alone gives "-C.*", which
    // googletest reads as everything except C.*.
    std::string filter = joined(configuration.filter);
    if (!configuration.skip.empty())
        filter += "-" + joined(configuration.skip);
    if (!filter.empty())
        arguments.push_back("--gtest_filter=" + filter);
    if (configuration.repetitions)
        arguments.push_back("--gtest_repeat=" + std::to_string(*configuration.repetitions));
    // Appended last because googletest lets the later of two equal flags win: a forwarded filter
    // overrides the one built above.
    for (auto& argument : processArguments) {
        if (TestRunnerConfiguration::isForwardedGoogleTestArgument(argument))
            arguments.push_back(argument);
    }
    return arguments;
}

TestRunResult GoogleTestsController::runSynchronously(const TestRunnerConfiguration& configuration)
{
    bool didRunAnyTest = false;
    bool status = withUnsafeMutableCStyleArguments(parseArguments(configuration), [&](int count, char** vector) {
        return TestTesselAPIRunTests(count, vector, &didRunAnyTest);
    });
    return { status, didRunAnyTest };
}

void GoogleTestsController::run(const TestRunnerConfiguration& configuration, TestRunCompletion completion)
{
    completion(runSynchronously(configuration));
}
