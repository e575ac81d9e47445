/*
 * Takes WGSL source through the static check, the preparation and the generation for the compiler
 * tests, and turns the variant each step returns into plain values that googletest can compare and
 * print. A check becomes an Outcome, which the table functions compare with a CheckCase;
 * CheckedModule keeps the check's result so that its module can be inspected or passed on to
 * compile(). The steps run in that order and stop at the first error. string() and text() convert
 * between the standard strings of the tests and the compiler's own.
 */
#include "CompilerTestSupport.h"

#include "WGSL/AST/ASTStringDumper.h"
#include "orrin/TypeCasts.h"

#include <cstring>
#include <pthread.h>
#include <variant>

namespace CompilerTest {

Orrin::String string(std::string_view characters)
{
    return Orrin::String(std::span<const char>(characters.data(), characters.size()));
}

std::string text(const Orrin::String& string)
{
    if (string.isNull())
        return { };
    auto utf8 = string.utf8();
    return std::string(utf8.data(), utf8.length());
}

// Overlapping matches count, since the search resumes one character further on: "aa" occurs twice
// in "aaa".
size_t occurrences(const std::string& text, const std::string& piece)
{
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    // The search resumes behind the inserted text, so a `to` that contains `from` is not replaced
    // again: "a" to "aa" turns "aba" into "aabaa". `from` must not be empty, as an empty piece is
    // found at every position.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string dump(WGSL::ShaderModule& module)
{
    WGSL::AST::StringDumper dumper;
    dumper.visit(module);
    return text(dumper.toString());
}

WGSL::Configuration deviceConfiguration(uint32_t vertex, uint32_t fragment, uint32_t compute)
{
    return WGSL::Configuration { vertex, fragment, compute, 16384, { }, std::nullopt };
}

// Changes its own copy, so the limits given by the caller are kept in the result and the caller's
// configuration stays as it was.
WGSL::Configuration allFeatures(WGSL::Configuration configuration)
{
    for (auto* feature : { "shader-f16", "subgroups", "clip-distances", "dual-source-blending", "primitive-index" })
        configuration.supportedFeatures.add(string(feature));
    return configuration;
}

// Fills allowedExtensions and leaves the supported features at their default, where allFeatures()
// adds to the features alone.
WGSL::Configuration allExtensions()
{
    WGSL::Configuration configuration;
    configuration.allowedExtensions = Orrin::OptionSet<WGSL::Extension> { WGSL::Extension::ClipDistances, WGSL::Extension::F16,
        WGSL::Extension::PrimitiveIndex, WGSL::Extension::Subgroups, WGSL::Extension::DualSourceBlending };
    return configuration;
}

std::ostream& operator<<(std::ostream& out, const Outcome& outcome)
{
    if (outcome.succeeded)
        return out << "success";
    if (outcome.message.empty())
        return out << "failed without an error";
    return out << outcome.line << ":" << outcome.column << ": " << outcome.message;
}

Outcome outcomeOf(const WGSL::CheckResult& result)
{
    Outcome outcome;
    auto* failed = std::get_if<WGSL::FailedCheck>(&result);
    if (!failed) {
        outcome.succeeded = true;
        return outcome;
    }
    // The outcome keeps its defaults here, failed with an empty message, which sets it apart from
    // success only by `succeeded`.
    if (failed->errors.isEmpty())
        return outcome;
    auto& error = failed->errors[0];
    outcome.message = text(error.message());
    outcome.line = error.span().line;
    outcome.column = error.span().lineOffset;
    return outcome;
}

// The check's result is gone when this returns; the Outcome holds its own copy of the message and
// does not depend on it.
Outcome outcomeOf(const std::string& source, const WGSL::Configuration& configuration)
{
    return outcomeOf(WGSL::staticCheck(string(source), std::nullopt, configuration));
}

void expectOutcomeMatches(const Outcome& outcome, const CheckCase& testCase)
{
    // An empty message in the row stands for success, so a check that fails without an error
    // matches no row: here `succeeded` is false, and below the messages differ.
    if (testCase.message.empty()) {
        EXPECT_TRUE(outcome.succeeded) << outcome;
        return;
    }
    EXPECT_FALSE(outcome.succeeded);
    // These checks do not stop at the first difference, so a row with a wrong message shows its
    // wrong position too.
    EXPECT_EQ(outcome.message, testCase.message);
    EXPECT_EQ(outcome.line, testCase.line) << outcome.message;
    EXPECT_EQ(outcome.column, testCase.column) << outcome.message;
}

void expectCheckCase(const CheckCase& testCase, const WGSL::Configuration& configuration)
{
    SCOPED_TRACE(testCase.source);
    expectOutcomeMatches(outcomeOf(testCase.source, configuration), testCase);
}

void expectCheckCases(std::span<const CheckCase> cases, const WGSL::Configuration& configuration)
{
    for (auto& testCase : cases)
        expectCheckCase(testCase, configuration);
}

void expectCheckCases(std::initializer_list<CheckCase> cases, const WGSL::Configuration& configuration)
{
    expectCheckCases(std::span<const CheckCase>(cases.begin(), cases.size()), configuration);
}

void expectCheckCases(std::span<const CheckCase> cases, const std::function<Outcome(const std::string&)>& check)
{
    for (auto& testCase : cases) {
        // Only the start of the source is shown in the trace, which keeps the report short when a
        // table holds very long modules.
        SCOPED_TRACE(testCase.source.substr(0, 200));
        expectOutcomeMatches(check(testCase.source), testCase);
    }
}

// The outcome is read from m_result, so m_result must stay declared before m_outcome in the class:
// members are initialized in the order of their declaration.
CheckedModule::CheckedModule(const std::string& source, const WGSL::Configuration& configuration)
    : m_source(source)
    , m_result(std::make_unique<WGSL::CheckResult>(WGSL::staticCheck(string(source), std::nullopt, configuration)))
    , m_outcome(outcomeOf(*m_result))
{
}

bool CheckedModule::succeeded() const
{
    return std::holds_alternative<WGSL::SuccessfulCheck>(*m_result);
}

// Only for a check that passed: std::get throws std::bad_variant_access otherwise. The module is
// reached through m_result, so this object must be kept while the reference is in use.
WGSL::ShaderModule& CheckedModule::module()
{
    return std::get<WGSL::SuccessfulCheck>(*m_result).ast.get();
}

// The failure recorded here does not end the test, so the caller must test for null before going
// on.
WGSL::ShaderModule* CheckedModule::passedModule()
{
    if (succeeded())
        return &module();
    ADD_FAILURE() << m_source << "\n  fails: " << m_outcome;
    return nullptr;
}

std::unique_ptr<CheckedModule> checkedModule(const std::string& source, const WGSL::Configuration& configuration)
{
    auto checked = std::make_unique<CheckedModule>(source, configuration);
    if (!checked->passedModule())
        return nullptr;
    return checked;
}

// "line:column: message", as the static check's messages are shown.
static std::string located(const WGSL::CompilationMessage& message)
{
    return std::to_string(message.span().line) + ":" + std::to_string(message.span().lineOffset) + ": " + text(message.message());
}

Compiled compile(const std::string& source, CompileOptions&& options)
{
    // The options play no part in the check. `checked` lives until the other compile() has
    // returned, and the Compiled it returns owns its strings.
    CheckedModule checked(source, allFeatures(deviceConfiguration()));
    if (!checked.succeeded()) {
        auto& outcome = checked.outcome();
        Compiled compiled;
        compiled.error = "check: " + (outcome.message.empty() ? std::string("(no error)") : std::to_string(outcome.line) + ":" + std::to_string(outcome.column) + ": " + outcome.message);
        return compiled;
    }
    return compile(checked.module(), std::move(options));
}

Compiled compile(WGSL::ShaderModule& module, CompileOptions&& options)
{
    Compiled compiled;
    Orrin::HashMap<Orrin::String, WGSL::PipelineLayout*> layouts;
    // The map selects what is prepared: the one name given, or each entry point of the call graph
    // under its original name. All of them share the one layout pointer, which may be null.
    if (options.entryPoint)
        layouts.add(string(options.entryPoint), options.layout);
    else {
        for (auto& entryPoint : module.callGraph().entryPoints())
            layouts.add(entryPoint.originalName, options.layout);
    }
    auto prepared = WGSL::prepare(module, layouts);
    if (auto* error = std::get_if<WGSL::Error>(&prepared)) {
        compiled.error = "prepare: " + located(*error);
        return compiled;
    }
    // A reference into `prepared`, which therefore has to stay alive until the generation is done.
    auto& prepareResult = std::get<WGSL::PrepareResult>(prepared);
    auto generated = WGSL::generate(module, prepareResult, options.overrides, WGSL::DeviceState { options.gpuFamily, options.conservative, false });
    if (auto* error = std::get_if<WGSL::Error>(&generated)) {
        compiled.error = "generate: " + located(*error);
        return compiled;
    }
    // Set on this path alone, so `text` holds a value exactly when `error` is empty.
    compiled.text = text(std::get<Orrin::String>(generated));
    return compiled;
}

Compiled compile(const std::string& source, uint32_t gpuFamily, bool conservative)
{
    return compile(source, CompileOptions { gpuFamily, conservative, nullptr, { } });
}

WGSL::PrepareOutcome prepareAll(WGSL::ShaderModule& module, std::initializer_list<const char*> names)
{
    Orrin::HashMap<Orrin::String, WGSL::PipelineLayout*> layouts;
    for (auto* name : names)
        layouts.add(string(name), nullptr);
    return WGSL::prepare(module, layouts);
}

// The bare message without step or position, unlike the `error` of a Compiled.
std::string prepareError(const WGSL::PrepareOutcome& outcome)
{
    if (auto* error = std::get_if<WGSL::Error>(&outcome))
        return text(error->message());
    return std::string();
}

// Returns the first declaration in module order that is of the wanted class and was written with
// this name, or null.
template<typename Declaration>
static Declaration* findWritten(WGSL::ShaderModule& module, const char* name)
{
    for (auto& declaration : module.declarations()) {
        auto* typed = Orrin::dynamicDowncast<Declaration>(declaration.get());
        if (!typed)
            continue;
        // A function's unmangled name is a string already, while the other declarations give an
        // identifier whose id() is the string. The choice is made at compile time because neither
        // form would compile for both.
        if constexpr (std::is_same_v<Declaration, WGSL::AST::Function>) {
            if (text(typed->unmangledName()) == name)
                return typed;
        } else if (text(typed->unmangledName().id()) == name)
            return typed;
    }
    return nullptr;
}

// Like variable() below, it needs a check that passed, since it goes through module().
WGSL::AST::Function* CheckedModule::function(const char* name)
{
    return findWritten<WGSL::AST::Function>(module(), name);
}

WGSL::AST::Variable* CheckedModule::variable(const char* name)
{
    return findWritten<WGSL::AST::Variable>(module(), name);
}

// Depth 1 gives a1 and b1 with the body, then a0 and b0 that each call both, so the entry points
// should call a0 or b0. The text grows by two functions a level while the paths double: depth 10
// has 22 functions and 1024 paths from a0.
std::string callDiamond(unsigned depth, const std::string& bottomBody, const std::string& entryPoints)
{
    std::string source = "fn a" + std::to_string(depth) + "() { " + bottomBody + " }\nfn b" + std::to_string(depth) + "() { " + bottomBody + " }\n";
    // The test comes before the decrement, so the body sees depth - 1 down to 0, and depth 0
    // leaves just the two bottom functions.
    for (unsigned level = depth; level-- > 0;) {
        std::string next = std::to_string(level + 1);
        for (const char* name : { "a", "b" })
            source += "fn " + std::string(name) + std::to_string(level) + "() { a" + next + "(); b" + next + "(); }\n";
    }
    return source + entryPoints;
}

// Uses pthreads directly because std::thread has no way to set the stack size. These functions
// return their error number instead of setting errno, hence the strerror() of the result.
void runOnStack(size_t stackSize, const std::function<void()>& work)
{
    pthread_attr_t attributes;
    if (int error = pthread_attr_init(&attributes)) {
        ADD_FAILURE() << "cannot make a thread's attributes: " << std::strerror(error);
        return;
    }
    int error = pthread_attr_setstacksize(&attributes, stackSize);
    pthread_t thread;
    // A refused size, such as one below the system's minimum, must not lead to a thread with the
    // default stack, on which the work would prove nothing.
    if (!error) {
        auto body = [](void* argument) -> void* {
            (*static_cast<const std::function<void()>*>(argument))();
            return nullptr;
        };
        // The thread gets only a pointer to the caller's `work`; the join below keeps that valid
        // until the work is done. The const removed here is put back in `body`.
        error = pthread_create(&thread, &attributes, body, const_cast<std::function<void()>*>(&work));
    }
    pthread_attr_destroy(&attributes);
    if (error) {
        ADD_FAILURE() << "cannot start a thread with a stack of " << stackSize << " bytes: " << std::strerror(error);
        return;
    }
    pthread_join(thread, nullptr);
}

} // namespace CompilerTest
