#pragma once

// The compiler tests' one harness: a static check's first error, the row of a message table and the loop that
// checks a table of them, a checked module to inspect, its preparation, and the whole road to Metal text. A test
// file holds its tables and calls these.

#include "WGSL/AST/AST.h"
#include "WGSL/AST/ASTVisitor.h"
#include "WGSL/CallGraph.h"
#include "WGSL/ConstantValue.h"
#include "WGSL/WGSL.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/text/String.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace CompilerTest {

// An 8-bit string of the text, and the UTF-8 text of a string ("" for a null one).
Orrin::String string(std::string_view);
std::string text(const Orrin::String&);

size_t occurrences(const std::string& text, const std::string& piece);
// The text with every occurrence of `from` replaced by `to`, left to right.
std::string replaceAll(std::string text, const std::string& from, const std::string& to);

// The tree dump of a module.
std::string dump(WGSL::ShaderModule&);

// The compiler tests' device: 8 buffers per stage, 16 KiB of workgroup memory.
WGSL::Configuration deviceConfiguration(uint32_t vertex = 8, uint32_t fragment = 8, uint32_t compute = 8);
// The configuration with every optional feature supported, so that each `enable` directive is accepted.
WGSL::Configuration allFeatures(WGSL::Configuration = { });
// Every extension allowed, whatever the features.
WGSL::Configuration allExtensions();

// The first error of a static check and its position (line from 1, column from 0); a failed check without
// an error has an empty message.
struct Outcome {
    bool succeeded { false };
    std::string message;
    unsigned line { 0 };
    unsigned column { 0 };

    friend std::ostream& operator<<(std::ostream&, const Outcome&);
};

Outcome outcomeOf(const std::string& source, const WGSL::Configuration& = { });
Outcome outcomeOf(const WGSL::CheckResult&);

// One row of a message table: a module, and either the exact first error with its line and column, or
// success (an empty message).
struct CheckCase {
    std::string source;
    std::string message;
    unsigned line { 0 };
    unsigned column { 0 };
};

// The one comparison of an outcome with a row's expectation.
void expectOutcomeMatches(const Outcome&, const CheckCase&);

// Checks one row; the one loop below runs it over a table.
void expectCheckCase(const CheckCase&, const WGSL::Configuration& = { });
void expectCheckCases(std::span<const CheckCase>, const WGSL::Configuration& = { });
void expectCheckCases(std::initializer_list<CheckCase>, const WGSL::Configuration& = { });
// The same loop with another way to reach the outcome of a source (another stack, another character width).
void expectCheckCases(std::span<const CheckCase>, const std::function<Outcome(const std::string&)>& check);

// A module after the static check, kept with its result; whether the check passed is the test's to assert.
class CheckedModule {
public:
    explicit CheckedModule(const std::string& source, const WGSL::Configuration& = { });

    bool succeeded() const;
    const Outcome& outcome() const { return m_outcome; }
    // The first error's text, or "" when there is none.
    const std::string& error() const { return m_outcome.message; }

    WGSL::CheckResult& result() { return *m_result; }
    WGSL::ShaderModule& module();
    WGSL::CallGraph& callGraph() { return module().callGraph(); }
    // The module when the check passed; otherwise null, with a test failure naming the first error.
    WGSL::ShaderModule* passedModule();
    std::string dump() { return CompilerTest::dump(module()); }

    // Declarations by the names they were written with (mangling renames them).
    WGSL::AST::Function* function(const char* name);
    WGSL::AST::Variable* variable(const char* name);

private:
    std::string m_source;
    std::unique_ptr<WGSL::CheckResult> m_result;
    Outcome m_outcome;
};

// A checked module that passed, or null with a test failure naming the first error.
std::unique_ptr<CheckedModule> checkedModule(const std::string& source, const WGSL::Configuration& = { });

// The whole road for a source: the static check, the preparation of every entry point (or of the one named) with
// one layout, the generation. On a failure the text is empty and `error` names the step that failed and why:
// "generate: line:column: message".
struct Compiled {
    std::optional<std::string> text;
    std::string error;
};

struct CompileOptions {
    uint32_t gpuFamily { 4 };
    bool conservative { false };
    // The layout of every entry point; null for the default layouts.
    WGSL::PipelineLayout* layout { nullptr };
    Orrin::HashMap<Orrin::String, WGSL::ConstantValue> overrides;
    // Only this entry point is prepared when one is named.
    const char* entryPoint { nullptr };
};

// Checked on the compiler tests' device with every feature.
Compiled compile(const std::string& source, CompileOptions&&);
Compiled compile(const std::string& source, uint32_t gpuFamily = 4, bool conservative = false);
// The preparation and generation of a module that passed its static check, as the host does them.
Compiled compile(WGSL::ShaderModule&, CompileOptions&& = { });

// Prepares every entry point named, each with a default layout.
WGSL::PrepareOutcome prepareAll(WGSL::ShaderModule&, std::initializer_list<const char*> names);
// The preparation's message, or "" when it succeeded.
std::string prepareError(const WGSL::PrepareOutcome&);

// Every node of one class reachable from the module (or from one of its nodes, a function say), once per path to
// it, in walk order.
template<typename NodeType, typename Root>
std::vector<NodeType*> collect(Root& root)
{
    struct Collector final : WGSL::AST::Visitor {
        using WGSL::AST::Visitor::visit;
        void visit(NodeType& node) override
        {
            nodes.push_back(&node);
            WGSL::AST::Visitor::visit(node);
        }
        std::vector<NodeType*> nodes;
    } collector;
    collector.visit(root);
    return collector.nodes;
}

// Levels of two functions, each calling both functions of the next level: 2^depth paths to the bottom, whose two
// functions hold the given body; the entry points follow.
std::string callDiamond(unsigned depth, const std::string& bottomBody, const std::string& entryPoints);

// Runs the work on a thread of its own with a stack of the given size (for the tests that show a walk needs no
// frame per level), and returns once it is done; a thread that cannot start is a test failure.
void runOnStack(size_t stackSize, const std::function<void()>& work);

template<typename Function>
double millisecondsOf(Function&& function)
{
    auto start = std::chrono::steady_clock::now();
    function();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace CompilerTest

