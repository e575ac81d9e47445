/*
 * Turns the process arguments into a configuration and words the messages shown to the user.
 * Parsing makes separate passes over one list: one for each option that takes a value, then one
 * that matches arguments against the flag table. Bad input does not stop it; the caller asks
 * afterwards for the unknown options and for a problem with the repetition count. The search for
 * unknown options reads the same tables as the parser, so a flag added to the flag table is both
 * parsed and recognised.
 */
#include "Runner/TestRunner.h"

#include "Platform/UserDefaults.h"

#include <charconv>
#include <limits>

namespace {

bool isDigit(char character)
{
    return character >= '0' && character <= '9';
}

// The last path component, as a file path reads it: trailing slashes do not count, and "/" alone stays "/".
std::string lastPathComponent(const std::string& path)
{
    // Without this an empty path would be taken for one made of slashes, since the search below
    // finds nothing in either, and would come out as "/".
    if (path.empty())
        return path;
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos)
        return "/";
    // For "/a/b//" the last character that is not a slash is at 3 and the slash before it at 2, so
    // one character from 3 is taken: "b".
    size_t start = path.find_last_of('/', end);
    start = start == std::string::npos ? 0 : start + 1;
    return path.substr(start, end + 1 - start);
}

// The options that take the next argument as their value.
constexpr const char* filterOption = "--filter";
constexpr const char* skipOption = "--skip";
constexpr const char* repetitionsOption = "--repetitions";
constexpr const char* valueOptions[] = { filterOption, skipOption, repetitionsOption };

// Ties an option's spelling to the field it sets. Two spellings may share a field, as "--help" and
// "-h" do.
struct Flag {
    const char* name;
    bool TestRunnerConfiguration::*field;
};

constexpr Flag flags[] = {
    { "--help", &TestRunnerConfiguration::help },
    { "-h", &TestRunnerConfiguration::help },
    { "--force", &TestRunnerConfiguration::force },
    { "--list-tests", &TestRunnerConfiguration::listTests },
    { "--pretty", &TestRunnerConfiguration::pretty },
    { "--parallel", &TestRunnerConfiguration::parallel },
};

bool isKnownOption(const std::string& argument)
{
    for (auto& flag : flags) {
        if (argument == flag.name)
            return true;
    }
    for (auto* name : valueOptions) {
        if (argument == name)
            return true;
    }
    return TestRunnerConfiguration::isForwardedGoogleTestArgument(argument) || argument == TestRunnerConfiguration::siteIsolationArgument;
}

bool startsWith(const std::string& string, const char* prefix)
{
    // Searching backwards from position 0 can match at the start and nowhere else, so the rest of
    // the string is not scanned.
    return string.rfind(prefix, 0) == 0;
}

} // namespace

bool TestRunnerConfiguration::isForwardedGoogleTestArgument(const std::string& argument)
{
    for (auto* prefix : forwardedGoogleTestPrefixes) {
        if (startsWith(argument, prefix))
            return true;
    }
    return false;
}

bool TestRunnerConfiguration::isDeathTestChildArgument(const std::string& argument)
{
    return startsWith(argument, deathTestChildPrefix);
}

// Checks the shape of the text first and converts afterwards. Negative counts and zero are
// accepted here ("-5" gives -5); whether a count is usable is decided by repetitionsProblem.
std::optional<int64_t> parseRepetitionCount(const std::string& text)
{
    size_t digitsStart = 0;
    if (!text.empty() && (text[0] == '+' || text[0] == '-'))
        digitsStart = 1;
    // Covers both empty text and a lone sign. Past this point the text has at least one character,
    // so text[0] can be read below.
    if (digitsStart == text.size())
        return std::nullopt;
    // Needed although from_chars checks digits itself: in "+-5" the plus is skipped below, and
    // from_chars would then accept "-5".
    for (size_t i = digitsStart; i < text.size(); ++i) {
        if (!isDigit(text[i]))
            return std::nullopt;
    }
    // from_chars takes "-" but not "+".
    const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
    const char* end = text.data() + text.size();
    int64_t value = 0;
    auto [pointer, error] = std::from_chars(begin, end, value);
    // A number outside 64 bits ends here: 9223372036854775808, one above the largest value, gives
    // nothing.
    if (error != std::errc() || pointer != end)
        return std::nullopt;
    return value;
}

std::vector<std::string> TestRunnerConfiguration::option(const std::string& name, const std::vector<std::string>& arguments)
{
    std::vector<std::string> values;
    // Writing the bound as i + 1 keeps it right for an empty list, where size() - 1 would wrap
    // around. A name in last place has no value and adds nothing. For {"--filter", "--skip", "x"},
    // "--filter" yields "--skip" and "--skip" yields "x".
    for (size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == name)
            values.push_back(arguments[i + 1]);
    }
    return values;
}

TestRunnerConfiguration::TestRunnerConfiguration(const std::vector<std::string>& arguments)
{
    if (!arguments.empty())
        programName = arguments[0];
    filter = option(filterOption, arguments);
    skip = option(skipOption, arguments);
    // The first value decides, unlike filter and skip, which keep every one. If it does not parse,
    // repetitions stays empty as if the option were absent, and later values are not tried.
    auto repetitionValues = option(repetitionsOption, arguments);
    if (!repetitionValues.empty())
        repetitions = parseRepetitionCount(repetitionValues[0]);
    for (auto& argument : arguments) {
        for (auto& flag : flags) {
            if (argument == flag.name)
                this->*flag.field = true;
        }
    }
}

// Marks the positions that are accounted for, then reports what is left and looks like an option.
// Marks go by position, not text, so the same string can be a value in one place and an unknown
// option in another.
std::vector<std::string> TestRunnerConfiguration::unknownOptions(const std::vector<std::string>& arguments)
{
    std::vector<bool> taken(arguments.size(), false);
    if (!taken.empty())
        taken[0] = true;
    // A "-name value" pair sets a user default: the platform takes both, so neither is an unknown option.
    for (size_t position : Platform::UserDefaults::argumentDomainNamePositions(arguments))
        taken[position] = taken[position + 1] = true;
    // The value after "--filter" may itself begin with "-". If the user defaults claim nothing,
    // {"prog", "--filter", "-x", "-y"} marks 0 and 2 and reports just "-y".
    for (size_t i = 0; i + 1 < arguments.size(); ++i) {
        for (auto* name : valueOptions) {
            if (arguments[i] == name)
                taken[i + 1] = true;
        }
    }
    std::vector<std::string> unknown;
    for (size_t i = 0; i < arguments.size(); ++i) {
        // A lone "-" is reported as well; a positional argument such as "name" is not, since it
        // has no leading dash.
        if (!taken[i] && !arguments[i].empty() && arguments[i][0] == '-' && !isKnownOption(arguments[i]))
            unknown.push_back(arguments[i]);
    }
    return unknown;
}

std::string TestRunnerConfiguration::unknownOptionWarning(const std::string& option) const
{
    return displayedProgramName() + ": ignoring unknown option '" + option + "'";
}

std::string TestRunnerConfiguration::displayedProgramName() const
{
    return programName ? lastPathComponent(*programName) : "TestTesselAPI";
}

std::optional<std::string> TestRunnerConfiguration::repetitionsProblem() const
{
    if (!repetitions)
        return std::nullopt;
    // Tested before listTests is looked at, because this limit holds in a listing too: 2147483647
    // passes and 2147483648 is refused either way.
    if (*repetitions > std::numeric_limits<int32_t>::max())
        return "--repetitions needs a count of at most " + std::to_string(std::numeric_limits<int32_t>::max()) + ", not " + std::to_string(*repetitions) + ".";
    // In a listing 0 and -1 are accepted; otherwise they fall through to the message below.
    if (listTests || *repetitions >= 1)
        return std::nullopt;
    return "--repetitions needs a count of at least 1, not " + std::to_string(*repetitions) + ".";
}

std::string TestRunnerConfiguration::usage() const
{
    std::string program = displayedProgramName();
    std::string package = eventStreamPackageName;
    const std::string lines[] = {
        "OVERVIEW: Runs the TestTesselAPI test suites (GoogleTest and " + package + ").",
        "",
        "USAGE: " + program + " [options]",
        "",
        "With no options, every test is run. Select a subset with --filter/--skip; both",
        "may be given more than once. Tests are chosen by pattern only: bare test names",
        "passed as positional arguments are ignored.",
        "",
        "TEST SELECTION:",
        "  --filter <pattern>     Run only tests matching <pattern>; may be repeated.",
        "                         GoogleTest patterns look like '<suite>.<test>' and accept",
        "                         '*' wildcards; " + package + " patterns are regular expressions.",
        "  --skip <pattern>       Skip tests matching <pattern>; may be repeated.",
        "  --force                Also run tests that are otherwise disabled.",
        "",
        "EXECUTION:",
        "  --repetitions <count>  Run the selected tests <count> times.",
        "  --parallel             Allow tests to run in parallel where supported.",
        "  --list-tests           Print the selected test names without running them.",
        "  --pretty               Produce verbose, human-readable output.",
        "  --site-isolation-enabled-by-default",
        "                         Force site isolation on for every test.",
        "",
        "GENERAL:",
        "  --help, -h             Print this help and exit.",
    };
    std::string text;
    for (auto& line : lines) {
        // Compares addresses because the blank lines are equal as text. The newline goes between
        // lines, so the text ends without one and the caller adds it.
        if (&line != &lines[0])
            text += '\n';
        text += line;
    }
    return text;
}
