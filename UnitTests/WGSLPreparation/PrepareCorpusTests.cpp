// Every shader of the static-check cases that passes the check goes through prepare (default layouts for
// all its entry points) and generate; the tree must come back byte for byte once the preparation is gone.
#include "PrepareTestSupport.h"

#include "WGSL/CallGraph.h"
#include "WGSL/DeviceState.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace PrepareTestSupport;
using namespace WGSL;

// Collects WGSL sources by reading other test files as text and picking out string literals with
// regular expressions, then uses them as a corpus for the preparation. Sources that fail the
// static check are passed over. The others are dumped, prepared, put through the deferred checks
// and dumped again after the outcome is destroyed. That destruction is what undoes the rewrite, so
// the inner blocks in both tests matter: the last comparisons have to stay outside them.
std::string readFile(const std::string& path)
{
    // A file that cannot be opened yields an empty string, not an error. Binary mode keeps line
    // ends as they are on disk.
    std::ifstream stream(path, std::ios::binary);
    std::stringstream contents;
    contents << stream.rdbuf();
    return contents.str();
}

// Handles \n and \t; any other escape just loses its backslash, which is right for \" and \\. A
// lone backslash at the end is kept.
std::string unescape(const std::string& literal)
{
    std::string result;
    for (size_t i = 0; i < literal.size(); ++i) {
        if (literal[i] != '\\' || i + 1 == literal.size()) {
            result += literal[i];
            continue;
        }
        // Stepping over the escaped character here keeps it from being read again: two backslashes
        // followed by n give one backslash and the letter n, not a line break.
        char next = literal[++i];
        switch (next) {
        case 'n': result += '\n'; break;
        case 't': result += '\t'; break;
        default: result += next; break;
        }
    }
    return result;
}

// The rows of the static-check cases, turned into sources the way their runner builds them.
std::vector<std::string> staticCheckSources()
{
    std::string root = KESTRIN_SOURCE_DIR;
    std::string cases = readFile(root + "/Tests/WGSL/TypeCheckingTests.cpp");
    std::vector<std::string> sources;
    // Group 1 is the form and group 2 the literal, still escaped. The raw string needs its own
    // delimiter because the pattern itself contains a parenthesis followed by a quote.
    std::regex row(R"re(\{\s*Form::(Module|Body|F16Body|File),\s*"((?:[^"\\]|\\.)*)")re");
    for (auto it = std::sregex_iterator(cases.begin(), cases.end(), row); it != std::sregex_iterator(); ++it) {
        std::string form = (*it)[1];
        std::string text = unescape((*it)[2]);
        if (form == "Module")
            sources.push_back(text);
        else if (form == "Body")
            sources.push_back("@compute @workgroup_size(1) fn test() {\n" + text + "\n}");
        else if (form == "F16Body")
            sources.push_back("enable f16;\n\n@compute @workgroup_size(1) fn test() {\n" + text + "\n}");
        else
            sources.push_back(readFile(root + "/Tests/WGSL/shaders/" + text));
    }
    return sources;
}

// Every string literal (adjacent literals joined) of the compiler's unit tests: those that pass the static
// check are more shaders to prepare.
std::vector<std::string> unitTestLiterals()
{
    std::string root = KESTRIN_SOURCE_DIR;
    std::vector<std::string> sources;
    // Matches a literal together with those that follow it across white space alone, as the
    // compiler would join them; the second pattern then takes the match apart.
    std::regex literal(R"re("((?:[^"\\\n]|\\.)*)"((?:\s*"(?:[^"\\\n]|\\.)*")*))re");
    std::regex piece(R"re("((?:[^"\\\n]|\\.)*)")re");
    for (auto& entry : std::filesystem::recursive_directory_iterator(root + "/UnitTests")) {
        if (entry.path().extension() != ".cpp" || entry.path().parent_path().filename() == "WGSLPrepare")
            continue;
        {
            std::string contents = readFile(entry.path().string());
            for (auto it = std::sregex_iterator(contents.begin(), contents.end(), literal); it != std::sregex_iterator(); ++it) {
                // The inner iterator keeps pointing into this string, so it must be a named copy
                // that outlives the loop.
                std::string whole = (*it)[0];
                std::string text;
                for (auto part = std::sregex_iterator(whole.begin(), whole.end(), piece); part != std::sregex_iterator(); ++part)
                    text += unescape((*part)[1]);
                // A cheap filter that drops messages and names; other text that slips through is
                // rejected by the static check.
                if (text.find("fn ") != std::string::npos)
                    sources.push_back(text);
            }
        }
    }
    return sources;
}

TEST(PrepareCorpus, UnitTestShadersRestoreExactly)
{
    auto sources = unitTestLiterals();
    unsigned prepared = 0;
    for (auto& source : sources) {
        CheckedModule checked(source, allFeatures(deviceConfiguration()));
        if (!checked.succeeded())
            continue;
        SCOPED_TRACE(source);
        auto& module = checked.module();
        auto before = dump(module);
        Orrin::HashMap<Orrin::String, PipelineLayout*> layouts;
        for (auto& entryPoint : module.callGraph().entryPoints())
            layouts.add(entryPoint.originalName, nullptr);
        {
            auto outcome = prepare(module, layouts);
            if (auto* result = std::get_if<PrepareResult>(&outcome)) {
                auto preparedDump = dump(module);
                // No override values are supplied, so a check may well report a message. It is
                // ignored: what counts is that the checks leave the prepared tree unchanged.
                OverrideValues values;
                (void)runDeferredChecks(module, *result, values);
                EXPECT_EQ(dump(module), preparedDump);
                ++prepared;
            }
        }
        EXPECT_EQ(dump(module), before);
        EXPECT_EQ(module.compilationScopeDepth(), 0u);
    }
    std::cout << sources.size() << " literals, " << prepared << " prepared\n";
}

TEST(PrepareCorpus, StaticCheckCasesRestoreExactly)
{
    auto sources = staticCheckSources();
    // Guards against a moved or reformatted case table, which would otherwise give no rows and let
    // the loop pass without testing anything.
    ASSERT_GT(sources.size(), 100u);
    unsigned prepared = 0;
    for (auto& source : sources) {
        CheckedModule checked(source, allFeatures(deviceConfiguration()));
        if (!checked.succeeded())
            continue;
        SCOPED_TRACE(source);
        auto& module = checked.module();
        auto before = dump(module);
        size_t nodes = module.astBuilder().nodeCount();
        size_t validations = module.overrideValidations().size();
        Orrin::HashMap<Orrin::String, PipelineLayout*> layouts;
        for (auto& entryPoint : module.callGraph().entryPoints())
            layouts.add(entryPoint.originalName, nullptr);
        std::string first;
        // The second round shows that the restored module can be prepared again with the same
        // result, so no counter or name survives from the first.
        for (unsigned round = 0; round < 2; ++round) {
            {
                auto outcome = prepare(module, layouts);
                if (auto* result = std::get_if<PrepareResult>(&outcome)) {
                    auto preparedDump = dump(module);
                    if (!round)
                        first = preparedDump;
                    else
                        EXPECT_EQ(preparedDump, first);
                    OverrideValues values;
                    (void)runDeferredChecks(module, *result, values);
                    EXPECT_EQ(dump(module), preparedDump);
                    ++prepared;
                }
            }
            EXPECT_EQ(dump(module), before);
            EXPECT_EQ(module.astBuilder().nodeCount(), nodes);
            EXPECT_EQ(module.overrideValidations().size(), validations);
            EXPECT_EQ(module.compilationScopeDepth(), 0u);
        }
    }
    // Both rounds count, so a shader that prepares each time adds two: passing takes at least 21,
    // that is 11 such shaders.
    EXPECT_GT(prepared, 20u);
}

} // namespace
