#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The parsed command line of Kestrin. Parsing never fails: unknown arguments are ignored.
struct TestRunnerConfiguration {
    TestRunnerConfiguration() = default;
    explicit TestRunnerConfiguration(const std::vector<std::string>& arguments);

    // The value after every occurrence of `name`, in argument order. A value is not consumed: it is looked at again
    // as an option name and as a flag.
    static std::vector<std::string> option(const std::string& name, const std::vector<std::string>& arguments);

    // The published name of the event-stream test framework's package, as the usage text shows it.
    static constexpr const char* eventStreamPackageName = "EventStreamTesting";

    // Read by start-up from the process arguments; no field holds it.
    static constexpr const char* siteIsolationArgument = "--site-isolation-enabled-by-default";
    // The googletest arguments the googletest pass forwards as they are; the second marks a death test's child.
    static constexpr const char* googleTestFilterPrefix = "--gtest_filter=";
    static constexpr const char* deathTestChildPrefix = "--gtest_internal_run_death_test=";
    static constexpr const char* forwardedGoogleTestPrefixes[] = { googleTestFilterPrefix, deathTestChildPrefix };
    // Whether an argument begins with one of those prefixes, or with the death-test child's.
    static bool isForwardedGoogleTestArgument(const std::string&);
    static bool isDeathTestChildArgument(const std::string&);

    // The arguments that look like options (they begin with "-") but that neither the runner, the googletest
    // pass nor the user defaults take, in argument order; the program path and the value after an option that
    // takes one are never among them. They are ignored like every unknown argument; start-up warns of each,
    // since a mistyped option would otherwise run the whole suite and pass unnoticed.
    static std::vector<std::string> unknownOptions(const std::vector<std::string>& arguments);
    // The warning line, without its newline, named like the usage text's program.
    std::string unknownOptionWarning(const std::string& option) const;

    std::string usage() const;

    // A repetition count below 1 would make googletest repeat forever (negative) or report success for running
    // nothing (zero); the runner refuses both, except in a listing, which repeats nothing. A count beyond 32 bits
    // makes googletest print its help and run nothing, listing included, so it is refused everywhere. Gives the
    // message to show, or nothing when the count is usable.
    std::optional<std::string> repetitionsProblem() const;

    // The last path component of the program path, or "TestTesselAPI" without one.
    std::string displayedProgramName() const;

    bool operator==(const TestRunnerConfiguration&) const = default;

    std::optional<std::string> programName;
    bool help { false };
    bool pretty { false };
    bool listTests { false };
    std::vector<std::string> filter;
    std::vector<std::string> skip;
    std::optional<int64_t> repetitions;
    bool force { false };
    bool parallel { false };
};

// The verdict of one test pass.
struct TestRunResult {
    bool status { false };
    bool didRunAnyTest { false };
    bool operator==(const TestRunResult&) const = default;
};

struct TestRunError {
    std::string description;
};

using TestRunOutcome = std::variant<TestRunResult, TestRunError>;
using TestRunCompletion = std::function<void(TestRunOutcome)>;

// One test pass. `run` completes once, on the thread that called it (on that thread's run loop when the pass
// works elsewhere meanwhile).
class TestRunner {
public:
    virtual ~TestRunner() = default;
    virtual void run(const TestRunnerConfiguration&, TestRunCompletion) = 0;
};

// Reads a decimal count: an optional single sign, then one or more ASCII digits and nothing else, fitting 64 bits.
std::optional<int64_t> parseRepetitionCount(const std::string&);
