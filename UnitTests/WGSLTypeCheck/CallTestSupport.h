/*
 * Runs static checks on WGSL sources and compares the outcome with an expected error, or keeps the
 * checked module so that its calls, types and constants can be examined. For the second use, a
 * test builds a CheckedModule, tests module() for null, finds a call with findCall, and turns what
 * it holds into text with typeName or constantText. The nodes found belong to the module, so the
 * CheckedModule must stay alive while they are used.
 */
#pragma once

#include "TypeCheckTestSupport.h"

#include "WGSL/AST/AST.h"
#include "WGSL/AST/ASTVisitor.h"
#include "WGSL/Types.h"

#include <optional>
#include <string>
#include <vector>

namespace CallTestSupport {

using TypeCheckTestSupport::Outcome;

// One expected first error (or success when `message` is empty) of a static check.
struct MessageCase {
    std::string source;
    std::string message;
    unsigned line { 0 };
    unsigned column { 0 };
};

// The default here is a plain Configuration, while CheckedModule defaults to allExtensions(); a
// case that relies on an allowed extension has to pass that configuration itself.
inline void expectOutcome(const MessageCase& testCase, const WGSL::Configuration& configuration = { })
{
    // Adds the source to each failure reported below, which tells apart cases run from a loop.
    SCOPED_TRACE(testCase.source);
    auto outcome = TypeCheckTestSupport::runStaticCheck(testCase.source, configuration);
    if (testCase.message.empty()) {
        EXPECT_TRUE(outcome.succeeded) << outcome.line << ":" << outcome.column << ": " << outcome.message;
        return;
    }
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.message, testCase.message);
    EXPECT_EQ(outcome.line, testCase.line);
    EXPECT_EQ(outcome.column, testCase.column);
}

// Every extension may be enabled.
inline WGSL::Configuration allExtensions()
{
    WGSL::Configuration configuration;
    configuration.allowedExtensions = Orrin::OptionSet<WGSL::Extension> { WGSL::Extension::ClipDistances, WGSL::Extension::F16, WGSL::Extension::PrimitiveIndex, WGSL::Extension::Subgroups, WGSL::Extension::DualSourceBlending };
    return configuration;
}

// The checked module of a source that must pass the static check, or nothing (with a test failure).
struct CheckedModule {
    std::optional<WGSL::CheckResult> result;

    explicit CheckedModule(const std::string& source, const WGSL::Configuration& configuration = allExtensions())
    {
        result.emplace(WGSL::staticCheck(Orrin::String(std::span<const char>(source.data(), source.size())), std::nullopt, configuration));
        if (auto* failed = std::get_if<WGSL::FailedCheck>(&*result)) {
            ADD_FAILURE() << source << "\n  fails: " << (failed->errors.isEmpty() ? std::string("(no error)") : std::string(failed->errors[0].message().utf8().data()));
            // Dropping the failed result keeps the rule module() relies on: a filled optional
            // always holds a SuccessfulCheck. ADD_FAILURE does not stop the test, so callers still
            // have to handle the null that module() then returns.
            result.reset();
        }
    }

    WGSL::ShaderModule* module()
    {
        if (!result)
            return nullptr;
        return std::get<WGSL::SuccessfulCheck>(*result).ast.ptr();
    }
};

// The call expressions of a module, in walk order.
class CallCollector : public WGSL::AST::Visitor {
public:
    using WGSL::AST::Visitor::visit;
    void visit(WGSL::AST::CallExpression& call) override
    {
        // Recorded before descending, so an outer call precedes the calls nested in it, and
        // findCall returns the outer one when both resolve to the same name.
        calls.push_back(&call);
        WGSL::AST::Visitor::visit(call);
    }
    void visit(WGSL::AST::BinaryExpression& binary) override
    {
        binaries.push_back(&binary);
        WGSL::AST::Visitor::visit(binary);
    }

    std::vector<WGSL::AST::CallExpression*> calls;
    std::vector<WGSL::AST::BinaryExpression*> binaries;
};

// The first call resolved under `name` (its callee name), or null.
inline WGSL::AST::CallExpression* findCall(WGSL::ShaderModule& module, const char* name)
{
    CallCollector collector;
    collector.visit(module);
    for (auto* call : collector.calls) {
        if (call->resolvedTarget() == Orrin::String::fromLatin1(name))
            return call;
    }
    return nullptr;
}

inline std::string typeName(const WGSL::Type* type)
{
    if (!type)
        return "(null)";
    // The return type is std::string, so the characters are copied before the temporaries behind
    // this pointer are destroyed.
    return type->toString().utf8().data();
}

inline std::string constantText(const WGSL::AST::Expression& expression)
{
    // An expression without a constant value gives this marker instead of a null dereference, so a
    // test can also expect "(none)".
    if (!expression.constantValue())
        return "(none)";
    return expression.constantValue()->toString().utf8().data();
}

} // namespace CallTestSupport
