/*
 * Checks how the runner's command line becomes a TestRunnerConfiguration and what follows from it:
 * the refusal of a repetition count, the usage text, warnings about unknown options and the
 * argument vector for googletest. Most of the work is done by tables that pair argument lists with
 * expected results. Parsing itself reports no errors; repetitionsProblem() and unknownOptions()
 * judge the input separately. GoogleTestsController::parseArguments() takes the configuration
 * together with the raw list, since it also passes on some googletest arguments as they stand.
 */
#include "Runner/GoogleTestsController.h"
#include "Runner/TestRunner.h"

#include <gtest/gtest.h>

namespace {

using Arguments = std::vector<std::string>;

// Starts from the default configuration and applies edit, so a case states what differs from the
// defaults while the test still compares the fields left alone. The program name is the one
// parseCases() puts first in its lists; the two must agree.
TestRunnerConfiguration expected(std::function<void(TestRunnerConfiguration&)> edit)
{
    TestRunnerConfiguration configuration;
    configuration.programName = "/usr/bin/Kestrin";
    edit(configuration);
    return configuration;
}

// One argument list and the configuration it must give. name becomes part of the googletest test
// name, so it has to be unique and made of letters, digits or underscores.
struct ParseCase {
    const char* name;
    Arguments arguments;
    TestRunnerConfiguration configuration;
};

// An option name counts wherever it appears, even as the value of the option before it. Thus
// --filter --filter x gives the filters --filter and x, because the second --filter is first a
// value and then an option with a value of its own. An option in last place has no value and adds
// nothing. Names are compared with case, and the program path is examined as well.
std::vector<ParseCase> parseCases()
{
    const std::string program = "/usr/bin/Kestrin";
    // --repetitions takes one optional sign and decimal digits that fill the whole text and fit a
    // signed 64-bit integer: 9223372036854775807 passes and one more does not. A value that does
    // not parse leaves the default. The first occurrence decides, even when malformed, so x
    // followed by a second --repetitions with 5 leaves the default and does not fall back to 5.
    return {
        { "NoOptions", { program }, expected([](auto&) { }) },
        { "EmptyArgumentList", { }, TestRunnerConfiguration { } },
        { "Flags", { program, "--force", "--parallel", "--pretty", "--list-tests" },
            expected([](auto& c) { c.force = c.parallel = c.pretty = c.listTests = true; }) },
        { "FlagAsValueIsBothValueAndFlag", { program, "--filter", "--pretty" },
            expected([](auto& c) { c.filter = { "--pretty" }; c.pretty = true; }) },
        { "RepeatedFilterTakesTheNextEvenWhenAnOption", { program, "--filter", "--filter", "x" },
            expected([](auto& c) { c.filter = { "--filter", "x" }; }) },
        { "FiltersAndSkipsInOrder", { program, "--filter", "a", "--skip", "s1", "--filter", "b", "--skip", "s2" },
            expected([](auto& c) { c.filter = { "a", "b" }; c.skip = { "s1", "s2" }; }) },
        { "SkipLastAddsNothing", { program, "--skip" }, expected([](auto&) { }) },
        { "HelpShort", { program, "-h" }, expected([](auto& c) { c.help = true; }) },
        { "HelpAsFilterValue", { program, "--filter", "-h" }, expected([](auto& c) { c.filter = { "-h" }; c.help = true; }) },
        { "HelpLong", { program, "--help" }, expected([](auto& c) { c.help = true; }) },
        { "PositionalAndUnknownIgnored", { program, "SuiteName", "--unknown", "-x" }, expected([](auto&) { }) },
        { "ProgramPathIsExaminedToo", { "--pretty" }, [] { TestRunnerConfiguration c; c.programName = "--pretty"; c.pretty = true; return c; }() },
        { "NotCaseInsensitive", { program, "--Pretty", "--FILTER", "x" }, expected([](auto&) { }) },
        { "RepetitionsPlain", { program, "--repetitions", "3" }, expected([](auto& c) { c.repetitions = 3; }) },
        { "RepetitionsPlus", { program, "--repetitions", "+3" }, expected([](auto& c) { c.repetitions = 3; }) },
        { "RepetitionsNegative", { program, "--repetitions", "-1" }, expected([](auto& c) { c.repetitions = -1; }) },
        { "RepetitionsLeadingZeros", { program, "--repetitions", "007" }, expected([](auto& c) { c.repetitions = 7; }) },
        { "RepetitionsMinimum", { program, "--repetitions", "-9223372036854775808" }, expected([](auto& c) { c.repetitions = INT64_MIN; }) },
        { "RepetitionsMaximum", { program, "--repetitions", "9223372036854775807" }, expected([](auto& c) { c.repetitions = INT64_MAX; }) },
        { "RepetitionsEmpty", { program, "--repetitions", "" }, expected([](auto&) { }) },
        { "RepetitionsSignOnly", { program, "--repetitions", "+" }, expected([](auto&) { }) },
        { "RepetitionsTwoSigns", { program, "--repetitions", "+-3" }, expected([](auto&) { }) },
        { "RepetitionsTrailing", { program, "--repetitions", "3x" }, expected([](auto&) { }) },
        { "RepetitionsLeadingSpace", { program, "--repetitions", " 3" }, expected([](auto&) { }) },
        { "RepetitionsHex", { program, "--repetitions", "0x10" }, expected([](auto&) { }) },
        { "RepetitionsOverflow", { program, "--repetitions", "9223372036854775808" }, expected([](auto&) { }) },
        { "RepetitionsFirstWins", { program, "--repetitions", "2", "--repetitions", "5" }, expected([](auto& c) { c.repetitions = 2; }) },
        { "RepetitionsFirstMalformedWins", { program, "--repetitions", "x", "--repetitions", "5" }, expected([](auto&) { }) },
        { "RepetitionsLast", { program, "--repetitions" }, expected([](auto&) { }) },
    };
}

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const ParseCase& value, std::ostream* stream) { *stream << value.name; }

class ConfigurationParsing : public testing::TestWithParam<ParseCase> { };

TEST_P(ConfigurationParsing, GivesConfiguration)
{
    auto& parseCase = GetParam();
    TestRunnerConfiguration parsed(parseCase.arguments);
    // Comparing field by field makes a failure name the field; a field added to the configuration
    // needs its own line here.
    EXPECT_EQ(parsed.programName, parseCase.configuration.programName);
    EXPECT_EQ(parsed.help, parseCase.configuration.help);
    EXPECT_EQ(parsed.pretty, parseCase.configuration.pretty);
    EXPECT_EQ(parsed.listTests, parseCase.configuration.listTests);
    EXPECT_EQ(parsed.filter, parseCase.configuration.filter);
    EXPECT_EQ(parsed.skip, parseCase.configuration.skip);
    EXPECT_EQ(parsed.repetitions, parseCase.configuration.repetitions);
    EXPECT_EQ(parsed.force, parseCase.configuration.force);
    EXPECT_EQ(parsed.parallel, parseCase.configuration.parallel);
}

INSTANTIATE_TEST_SUITE_P(Runner, ConfigurationParsing, testing::ValuesIn(parseCases()), [](auto& info) { return std::string(info.param.name); });

// A count is refused below 1 and above 2147483647, the largest 32-bit int, while a value that does
// not parse is no problem here because the default stays. For a listing the lower bound is dropped
// but the upper one is not: 4294967297 is 2^32 + 1 and would become 1 if cut to 32 bits.
TEST(Configuration, RepetitionsBelowOneAreRefused)
{
    struct { const char* value; bool refused; } cases[] = { { "1", false }, { "5", false }, { "0", true }, { "-1", true }, { "-9223372036854775808", true }, { "x", false },
        { "2147483647", false }, { "2147483648", true }, { "9223372036854775807", true } };
    for (auto& repetitionCase : cases) {
        TestRunnerConfiguration configuration({ "Kestrin", "--repetitions", repetitionCase.value });
        EXPECT_EQ(configuration.repetitionsProblem().has_value(), repetitionCase.refused) << repetitionCase.value;
    }
    EXPECT_EQ(*TestRunnerConfiguration({ "Kestrin", "--repetitions", "-1" }).repetitionsProblem(), "--repetitions needs a count of at least 1, not -1.");
    // A listing runs nothing, so no count can make it hang or pass falsely.
    for (const char* value : { "0", "-1" })
        EXPECT_FALSE(TestRunnerConfiguration({ "Kestrin", "--list-tests", "--repetitions", value }).repetitionsProblem()) << value;
    // googletest cannot take a count beyond 32 bits even for a listing.
    EXPECT_EQ(*TestRunnerConfiguration({ "Kestrin", "--list-tests", "--repetitions", "4294967297" }).repetitionsProblem(),
        "--repetitions needs a count of at most 2147483647, not 4294967297.");
}

TEST(Configuration, UsageText)
{
    // The whole text is compared, spaces and line breaks included, so a change to an option's help
    // has to be made here too. The text ends without a newline, and of the program path just the
    // last component appears.
    const char* expectedUsage =
        "OVERVIEW: Runs the TestTesselAPI test suites (GoogleTest and EventStreamTesting).\n"
        "\n"
        "USAGE: Kestrin [options]\n"
        "\n"
        "With no options, every test is run. Select a subset with --filter/--skip; both\n"
        "may be given more than once. Tests are chosen by pattern only: bare test names\n"
        "passed as positional arguments are ignored.\n"
        "\n"
        "TEST SELECTION:\n"
        "  --filter <pattern>     Run only tests matching <pattern>; may be repeated.\n"
        "                         GoogleTest patterns look like '<suite>.<test>' and accept\n"
        "                         '*' wildcards; EventStreamTesting patterns are regular expressions.\n"
        "  --skip <pattern>       Skip tests matching <pattern>; may be repeated.\n"
        "  --force                Also run tests that are otherwise disabled.\n"
        "\n"
        "EXECUTION:\n"
        "  --repetitions <count>  Run the selected tests <count> times.\n"
        "  --parallel             Allow tests to run in parallel where supported.\n"
        "  --list-tests           Print the selected test names without running them.\n"
        "  --pretty               Produce verbose, human-readable output.\n"
        "  --site-isolation-enabled-by-default\n"
        "                         Force site isolation on for every test.\n"
        "\n"
        "GENERAL:\n"
        "  --help, -h             Print this help and exit.";
    EXPECT_EQ(TestRunnerConfiguration({ "/a/b/c/Kestrin" }).usage(), expectedUsage);
}

TEST(Configuration, UsageProgramName)
{
    // An empty list falls back to the name TestTesselAPI. Otherwise the last path component is
    // used and a trailing slash is ignored, so build/Runner/ gives Runner, but a path of / alone
    // stays as it is.
    struct { Arguments arguments; const char* line; } cases[] = {
        { { }, "USAGE: TestTesselAPI [options]" },
        { { "Kestrin" }, "USAGE: Kestrin [options]" },
        { { "/usr/local/bin/Kestrin" }, "USAGE: Kestrin [options]" },
        { { "build/Runner/" }, "USAGE: Runner [options]" },
        { { "/" }, "USAGE: / [options]" },
    };
    for (auto& usageCase : cases) {
        auto usage = TestRunnerConfiguration(usageCase.arguments).usage();
        auto third = usage.substr(usage.find("USAGE: "));
        EXPECT_EQ(third.substr(0, third.find('\n')), usageCase.line);
    }
}

// Only arguments beginning with "-" are options; bare words, option values, user-default pairs and the
// forwarded googletest arguments are not warned of.
TEST(Configuration, UnknownOptions)
{
    const std::string program = "/usr/bin/Kestrin";
    // A value is skipped together with its option, unlike in parsing, which would examine it
    // again: after --filter, --bogus is not reported. An unknown single-dash word also takes the
    // word after it, so -Other --bogus gives nothing, while -x in last place has no partner and is
    // reported. Of the googletest arguments, --gtest_filter= and --gtest_internal_run_death_test=
    // pass, but a bare --gtest_filter or --gtest_brief=0 does not. Repeated options are reported
    // again, in order.
    struct { Arguments arguments; Arguments unknown; } cases[] = {
        { { program, "--bogus" }, { "--bogus" } },
        { { program, "--filer", "X" }, { "--filer" } },
        { { program, "--bogus", "--bogus" }, { "--bogus", "--bogus" } },
        { { program, "--filter=A.*", "--Pretty", "-" }, { "--filter=A.*", "--Pretty", "-" } },
        { { program, "--unknown", "-x" }, { "--unknown", "-x" } },
        { { program, "SuiteName", "Suite.test" }, { } },
        { { program, "--help", "-h", "--force", "--list-tests", "--pretty", "--parallel", "--site-isolation-enabled-by-default" }, { } },
        // A value is not an option, whatever it looks like; an option in last place has no value.
        { { program, "--filter", "--bogus", "--skip", "-x", "--repetitions", "-1", "--filter" }, { } },
        { { program, "--gtest_filter=A.*", "--gtest_internal_run_death_test=f|1" }, { } },
        { { program, "--gtest_brief=0", "--gtest_filter" }, { "--gtest_brief=0", "--gtest_filter" } },
        // "-name value" sets a user default, which the platform reads.
        { { program, "-NSOverlayScrollersEnabled", "YES", "-Other", "--bogus" }, { } },
        // Nor is the program path an option.
        { { "--bogus" }, { } },
        { { }, { } },
    };
    for (auto& optionsCase : cases) {
        std::string joined;
        for (auto& argument : optionsCase.arguments)
            joined += " " + argument;
        // The rows have no names, so a failure shows the joined arguments.
        SCOPED_TRACE(joined);
        EXPECT_EQ(TestRunnerConfiguration::unknownOptions(optionsCase.arguments), optionsCase.unknown);
    }
    EXPECT_EQ(TestRunnerConfiguration({ program }).unknownOptionWarning("--bogus"), "Kestrin: ignoring unknown option '--bogus'");
    EXPECT_EQ(TestRunnerConfiguration().unknownOptionWarning("-x"), "TestTesselAPI: ignoring unknown option '-x'");
}

struct GTestArgumentsCase {
    const char* name;
    Arguments arguments;
    Arguments expected;
};

std::vector<GTestArgumentsCase> gtestArgumentsCases()
{
    // Filters are joined with colons and the skips follow a single minus sign, so filter A.* with
    // skip A.b becomes A.*-A.b; skips alone leave the part before the minus empty. --parallel and
    // --help have no counterpart and are dropped.
    return {
        { "Nothing", { "K" }, { "K" } },
        { "NoArgumentsAtAll", { }, { } },
        { "Flags", { "K", "--list-tests", "--pretty", "--force", "--parallel", "--help" },
            { "K", "--gtest_list_tests", "--gtest_brief=0", "--gtest_also_run_disabled_tests" } },
        { "FiltersJoined", { "K", "--filter", "A.*", "--filter", "B.c" }, { "K", "--gtest_filter=A.*:B.c" } },
        { "FilterAndSkip", { "K", "--filter", "A.*", "--skip", "A.b" }, { "K", "--gtest_filter=A.*-A.b" } },
        { "SkipsOnly", { "K", "--skip", "A.b", "--skip", "C.*" }, { "K", "--gtest_filter=-A.b:C.*" } },
        { "Repetitions", { "K", "--repetitions", "3" }, { "K", "--gtest_repeat=3" } },
        { "NegativeRepetitions", { "K", "--repetitions", "-2" }, { "K", "--gtest_repeat=-2" } },
        { "ForwardedAfterOwnFilter", { "K", "--gtest_filter=X.y", "--filter", "A.b", "--gtest_internal_run_death_test=f|1", "--gtest_brief=0" },
            { "K", "--gtest_filter=A.b", "--gtest_filter=X.y", "--gtest_internal_run_death_test=f|1" } },
    };
}

void PrintTo(const GTestArgumentsCase& value, std::ostream* stream) { *stream << value.name; }

class GoogleTestArguments : public testing::TestWithParam<GTestArgumentsCase> { };

TEST_P(GoogleTestArguments, Vector)
{
    auto& argumentsCase = GetParam();
    TestRunnerConfiguration configuration(argumentsCase.arguments);
    // A forwarded --gtest_filter goes after the one built from --filter, even if it came first on
    // the command line, because googletest keeps the last value. A death test that re-runs the
    // program passes its own filter and --gtest_internal_run_death_test this way, and the child
    // must run that one test.
    EXPECT_EQ(GoogleTestsController::parseArguments(configuration, argumentsCase.arguments), argumentsCase.expected);
}

INSTANTIATE_TEST_SUITE_P(Runner, GoogleTestArguments, testing::ValuesIn(gtestArgumentsCases()), [](auto& info) { return std::string(info.param.name); });

TEST(CStyleArguments, CopiesEndWithNullAndSurviveRearranging)
{
    Arguments list { "Kestrin", "--gtest_filter=a", "", "x y" };
    int result = withUnsafeMutableCStyleArguments(list, [&](int count, char** vector) {
        EXPECT_EQ(count, 4);
        for (int i = 0; i < count; ++i)
            EXPECT_STREQ(vector[i], list[i].c_str());
        // As with argv in main, a null pointer follows the last entry.
        EXPECT_EQ(vector[count], nullptr);
        // The callee may rearrange the vector, as googletest does; freeing must still hit every copy once.
        std::swap(vector[0], vector[3]);
        // After this the vector no longer leads to one of the copies, so the pointers to free have
        // to be kept elsewhere.
        vector[2] = nullptr;
        return 42;
    });
    EXPECT_EQ(result, 42);

    // An empty list still needs a readable vector of one null pointer.
    withUnsafeMutableCStyleArguments({ }, [](int count, char** vector) {
        EXPECT_EQ(count, 0);
        EXPECT_EQ(vector[0], nullptr);
        return 0;
    });
}

} // namespace
