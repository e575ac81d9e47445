// Runs the sample program as a child, as a user runs Kestrin, and compares its exact output and exit status.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct ChildResult {
    std::string output;
    int status;
    // Only when asked for.
    std::string errors;
};

ChildResult runSample(const std::string& arguments, const std::string& environment = "", bool keepErrors = false)
{
    std::string errorPath;
    if (keepErrors) {
        char pattern[] = "/tmp/RunnerSampleErrorsXXXXXX";
        int descriptor = mkstemp(pattern);
        EXPECT_GE(descriptor, 0);
        if (descriptor < 0)
            return { "", -1, "" };
        close(descriptor);
        errorPath = pattern;
    }
    std::string command = environment + " " RUNNER_SAMPLE_PATH " " + arguments + " 2>" + (keepErrors ? errorPath : std::string("/dev/null"));
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    if (!pipe)
        return { "", -1, "" };
    std::string output;
    char buffer[4096];
    size_t count;
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, count);
    int status = pclose(pipe);
    std::string errors;
    if (keepErrors) {
        std::ifstream stream(errorPath, std::ios::binary);
        errors.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
        unlink(errorPath.c_str());
    }
    return { output, WIFEXITED(status) ? WEXITSTATUS(status) : -1, errors };
}

struct SampleCase {
    const char* name;
    const char* arguments;
    const char* environment;
    const char* expectedOutput;
    int expectedStatus;
};

const SampleCase sampleCases[] = {
    { "Passing", "--filter Sample.Passes", "", "**PASS** Sample.Passes\n", 0 },
    { "FailingWithTwoFailures", "--filter Sample.FailsTwice", "",
        "**FAIL** Sample.FailsTwice\n"
        "\n"
        "Sample.cpp:7\n"
        "first failure\n"
        "\n"
        "\n"
        "File name unavailable\n"
        "second failure\n"
        "\n",
        1 },
    // A skip is reported as a failure line, but googletest's verdict stands.
    { "Skipped", "--filter Sample.Skipped", "", "**FAIL** Sample.Skipped\n", 0 },
    { "AllInOrder", "--filter 'Sample.*'", "",
        "**PASS** Sample.Passes\n"
        "**FAIL** Sample.FailsTwice\n\nSample.cpp:7\nfirst failure\n\n\nFile name unavailable\nsecond failure\n\n"
        "**FAIL** Sample.Skipped\n",
        1 },
    { "SkipPattern", "--skip 'Sample.F*' --skip Sample.Skipped", "", "**PASS** Sample.Passes\n**PASS** SampleDeath.ExitsWithThree\n", 0 },
    { "FilterAndSkip", "--filter 'Sample.*' --skip 'Sample.F*'", "", "**PASS** Sample.Passes\n**FAIL** Sample.Skipped\n", 0 },
    // The user's own googletest filter follows the runner's and so wins.
    { "ForwardedGTestFilter", "--filter Sample.FailsTwice --gtest_filter=Sample.Passes", "", "**PASS** Sample.Passes\n", 0 },
    { "Repetitions", "--filter Sample.Passes --repetitions 2", "", "**PASS** Sample.Passes\n**PASS** Sample.Passes\n", 0 },
    // When googletest ran a case, the event-stream framework is never started.
    { "GTestRanSoFrameworkNotStarted", "--filter Sample.Passes", "RUNNER_SAMPLE_FRAMEWORK=error", "**PASS** Sample.Passes\n", 0 },
    // No googletest case selected: the built-in framework declares nothing and succeeds.
    { "NoCaseSelected", "--filter NoSuch.Case", "", "", 0 },
    { "FrameworkTests", "--filter NoSuch.Case", "RUNNER_SAMPLE_FRAMEWORK=tests",
        "**PASS** Mod.Suite/pass()\n"
        "**FAIL** Mod.Suite/fail()\n"
        "\u2718 Expectation failed\n"
        "\u21AA\uFE0E 1 != 2\n"
        "**DISABLED** Mod.Suite/skipped()\n",
        0 },
    { "FrameworkTestsFailingRun", "--filter NoSuch.Case", "RUNNER_SAMPLE_FRAMEWORK=tests-failing",
        "**PASS** Mod.Suite/pass()\n"
        "**FAIL** Mod.Suite/fail()\n"
        "\u2718 Expectation failed\n"
        "\u21AA\uFE0E 1 != 2\n"
        "**DISABLED** Mod.Suite/skipped()\n",
        1 },
    { "FrameworkFailsWithoutTests", "--filter NoSuch.Case", "RUNNER_SAMPLE_FRAMEWORK=fail", "", 1 },
    { "FrameworkError", "--filter NoSuch.Case", "RUNNER_SAMPLE_FRAMEWORK=error", "", 1 },
    { "UnreadableRecord", "--filter NoSuch.Case", "RUNNER_SAMPLE_FRAMEWORK=malformed", "", 1 },
    // A listing ignores the framework's records; the verdict is both passes'.
    { "ListingIgnoresRecords", "--filter NoSuch.Case --list-tests", "RUNNER_SAMPLE_FRAMEWORK=tests", "", 0 },
    { "ListingWithFailingFramework", "--filter NoSuch.Case --list-tests", "RUNNER_SAMPLE_FRAMEWORK=fail", "", 1 },
    { "ListingWithFrameworkError", "--list-tests", "RUNNER_SAMPLE_FRAMEWORK=error", "Sample.\n  Passes\n  FailsTwice\n  Skipped\nSampleDeath.\n  ExitsWithThree\n", 1 },
    { "Listing", "--list-tests", "", "Sample.\n  Passes\n  FailsTwice\n  Skipped\nSampleDeath.\n  ExitsWithThree\n", 0 },
    // A listing repeats nothing, so a count below 1 does not stop it.
    { "ListingWithZeroRepetitions", "--list-tests --repetitions 0 --filter 'Sample.P*'", "", "Sample.\n  Passes\n", 0 },
    { "ListingWithNegativeRepetitions", "--list-tests --repetitions -1 --filter 'Sample.P*'", "", "Sample.\n  Passes\n", 0 },
    { "DeathTestChildGetsGoogleTestFlags", "--filter 'SampleDeath.*'", "", "**PASS** SampleDeath.ExitsWithThree\n", 0 },
    // A count below 1 would repeat forever or report success for running nothing.
    { "NegativeRepetitions", "--filter Sample.Passes --repetitions -1", "", "", 1 },
    { "ZeroRepetitions", "--filter Sample.Passes --repetitions 0", "", "", 1 },
    // googletest takes 32-bit counts only: a larger one would print its help, run nothing and pass.
    { "HugeRepetitions", "--filter Sample.Passes --repetitions 4294967297", "", "", 1 },
    { "HugeRepetitionsInAListing", "--list-tests --filter Sample.Passes --repetitions 4294967297", "", "", 1 },
    // A malformed count is ignored.
    { "MalformedRepetitions", "--filter Sample.Passes --repetitions 3x", "", "**PASS** Sample.Passes\n", 0 },
};

void PrintTo(const SampleCase& value, std::ostream* stream) { *stream << value.name; }

class SampleProgram : public testing::TestWithParam<SampleCase> { };

TEST_P(SampleProgram, OutputAndExitStatus)
{
    auto& sample = GetParam();
    auto result = runSample(sample.arguments, sample.environment);
    EXPECT_EQ(result.output, sample.expectedOutput);
    EXPECT_EQ(result.status, sample.expectedStatus);
}

INSTANTIATE_TEST_SUITE_P(Runner, SampleProgram, testing::ValuesIn(sampleCases), [](auto& info) { return std::string(info.param.name); });

TEST(SampleProgram, HelpPrintsUsageAndExitsZero)
{
    for (const char* arguments : { "--help", "-h", "--filter -h", "--filter Sample.FailsTwice --help" }) {
        SCOPED_TRACE(arguments);
        auto result = runSample(arguments);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output.rfind("OVERVIEW: Runs the TestTesselAPI test suites (GoogleTest and EventStreamTesting).\n\nUSAGE: RunnerSample [options]\n", 0), 0u);
        std::string lastLine = "\n  --help, -h             Print this help and exit.\n";
        ASSERT_GE(result.output.size(), lastLine.size());
        EXPECT_EQ(result.output.substr(result.output.size() - lastLine.size()), lastLine);
        EXPECT_EQ(result.output.find("**PASS**"), std::string::npos);
    }
}

TEST(SampleProgram, PrettyKeepsGoogleTestOutput)
{
    auto result = runSample("--filter Sample.Passes --pretty");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output.find("**PASS**"), std::string::npos);
    EXPECT_NE(result.output.find("[       OK ] Sample.Passes"), std::string::npos);
}

TEST(SampleProgram, UsersOwnBriefFlagIsNotForwarded)
{
    auto result = runSample("--filter Sample.Passes --gtest_brief=0");
    EXPECT_EQ(result.output, "**PASS** Sample.Passes\n");
}

// Unknown options are still ignored, but each gets one warning line on standard error; the run and its
// verdict are those without them. A death test's child, started again with googletest's own arguments, warns
// of nothing (its standard error is what the death test matches).
TEST(SampleProgram, UnknownOptionsAreWarnedOfAndIgnored)
{
    struct { const char* arguments; const char* output; int status; const char* errors; } cases[] = {
        { "--filter Sample.Passes --bogus --filer x", "**PASS** Sample.Passes\n", 0,
            "RunnerSample: ignoring unknown option '--bogus'\nRunnerSample: ignoring unknown option '--filer'\n" },
        { "--filter Sample.Passes Sample.FailsTwice", "**PASS** Sample.Passes\n", 0, "" },
        { "--filter Sample.FailsTwice --gtest_brief=1", "**FAIL** Sample.FailsTwice\n\nSample.cpp:7\nfirst failure\n\n\nFile name unavailable\nsecond failure\n\n", 1,
            "RunnerSample: ignoring unknown option '--gtest_brief=1'\n" },
        { "--filter 'SampleDeath.*' --force --repetitions 1 --bogus", "**PASS** SampleDeath.ExitsWithThree\n", 0,
            "RunnerSample: ignoring unknown option '--bogus'\n" },
    };
    for (auto& optionsCase : cases) {
        SCOPED_TRACE(optionsCase.arguments);
        auto result = runSample(optionsCase.arguments, "", true);
        EXPECT_EQ(result.output, optionsCase.output);
        EXPECT_EQ(result.status, optionsCase.status);
        EXPECT_EQ(result.errors, optionsCase.errors);
    }
}

} // namespace
