#pragma once

#include "CompilerTestSupport.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace MetalCodeTestSupport {

using namespace CompilerTest;

enum class Stage { Fragment, Compute };

// One function under test, `probe`, written first so that its parameters are parameter0, parameter1, ...;
// an entry point of the stage calls it once with a module-scope variable of each parameter's type.
struct Probe {
    const char* parameters;
    const char* returnType; // empty for a function without a result
    const char* body;
    Stage stage { Stage::Fragment };
    const char* declarations { "" };
};

inline std::vector<std::string> splitParameters(const std::string& parameters)
{
    std::vector<std::string> result;
    int depth = 0;
    std::string current;
    for (char character : parameters) {
        if (character == '<')
            ++depth;
        if (character == '>')
            --depth;
        if (character == ',' && !depth) {
            result.push_back(current);
            current.clear();
            continue;
        }
        if (character == ' ' && current.empty())
            continue;
        current += character;
    }
    if (!current.empty())
        result.push_back(current);
    return result;
}

inline std::string probeSource(const Probe& probe)
{
    std::string globals;
    std::string locals;
    std::string arguments;
    unsigned binding = 0;
    unsigned index = 0;
    for (auto& parameter : splitParameters(probe.parameters)) {
        auto colon = parameter.find(':');
        std::string type = parameter.substr(colon + 1);
        while (!type.empty() && type[0] == ' ')
            type.erase(0, 1);
        std::string name = "g" + std::to_string(index++);
        if (!arguments.empty())
            arguments += ", ";
        if (type.rfind("texture", 0) == 0 || type.rfind("sampler", 0) == 0) {
            globals += "@group(0) @binding(" + std::to_string(binding++) + ") var " + name + ": " + type + ";\n";
            arguments += name;
        } else if (type.rfind("ptr<", 0) == 0) {
            // ptr<space, T> or ptr<space, T, access>
            auto comma = type.find(',');
            std::string space = type.substr(4, comma - 4);
            std::string element = type.substr(comma + 1, type.size() - comma - 2);
            while (!element.empty() && element[0] == ' ')
                element.erase(0, 1);
            if (space == "function")
                locals += "var " + name + ": " + element + ";\n";
            else
                globals += "var<" + space + "> " + name + ": " + element + ";\n";
            arguments += "&" + name;
        } else {
            globals += "var<private> " + name + ": " + type + ";\n";
            arguments += name;
        }
    }

    std::string source = probe.declarations;
    source += "\nfn probe(" + std::string(probe.parameters) + ")";
    if (*probe.returnType)
        source += " -> " + std::string(probe.returnType);
    source += " {\n" + std::string(probe.body) + "\n}\n" + globals;
    std::string call = *probe.returnType ? "_ = probe(" + arguments + ");" : "probe(" + arguments + ");";
    if (probe.stage == Stage::Fragment)
        source += "@fragment fn main() -> @location(0) vec4<f32> {\n" + locals + call + "\nreturn vec4<f32>();\n}\n";
    else
        source += "@compute @workgroup_size(1) fn main() {\n" + locals + call + "\n}\n";
    return source;
}

// With KESTRIN_METAL_CORPUS naming a directory, every source a case compiles is also written there, as seeds
// for the compile fuzzer.
inline void keepForCorpus(const std::string& source)
{
    const char* directory = std::getenv("KESTRIN_METAL_CORPUS");
    if (!directory)
        return;
    static std::atomic<unsigned> count { 0 };
    std::ofstream(std::string(directory) + "/case" + std::to_string(count++) + ".wgsl") << source;
}

// A probe and the Metal text its call must give.
struct FormCase {
    const char* name;
    Probe probe;
    const char* expected;
    uint32_t gpuFamily { 4 };
    // A second text that must stand in the output too (a helper's signature), or null.
    const char* alsoExpected { nullptr };
};

inline void runCase(const FormCase& formCase)
{
    SCOPED_TRACE(formCase.name);
    auto source = probeSource(formCase.probe);
    keepForCorpus(source);
    auto compiled = compile(source, formCase.gpuFamily);
    ASSERT_TRUE(compiled.text) << compiled.error << "\n" << source;
    EXPECT_NE(compiled.text->find(formCase.expected), std::string::npos) << *compiled.text;
    if (formCase.alsoExpected) {
        EXPECT_EQ(occurrences(*compiled.text, formCase.alsoExpected), 1u) << *compiled.text;
    }
}

// A probe and a piece of text its function body must give, at a GPU family and with or without conservative
// generation.
struct TextCase {
    const char* name;
    Probe probe;
    const char* expected;
    uint32_t gpuFamily { 4 };
    bool conservative { false };
};

inline void runCase(const TextCase& textCase)
{
    SCOPED_TRACE(textCase.name);
    auto source = probeSource(textCase.probe);
    keepForCorpus(source);
    auto compiled = compile(source, textCase.gpuFamily, textCase.conservative);
    ASSERT_TRUE(compiled.text) << compiled.error << "\n" << source;
    EXPECT_NE(compiled.text->find(textCase.expected), std::string::npos) << "expected:\n" << textCase.expected << "\nin:\n" << *compiled.text;
}

} // namespace MetalCodeTestSupport
