#pragma once

#include "CompilerTestSupport.h"

#include "WGSL/AST/AST.h"
#include "WGSL/CompilationScope.h"
#include "WGSL/ConstantValue.h"
#include "WGSL/WGSL.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/text/String.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace PrepareTestSupport {

using namespace CompilerTest;

// What generate does before any text: complete the override values and run the deferred checks, inside a
// scope of its own that undoes the clamps they insert. Keeps these tests apart from the Metal writer.
inline std::optional<WGSL::CompilationMessage> runDeferredChecks(WGSL::ShaderModule& module, WGSL::PrepareResult& result, WGSL::OverrideValues& values)
{
    WGSL::CompilationScope scope(module);
    return module.validateOverrides(result, values);
}

// A shader and the pieces its prepared dump must and must not hold; the tests of each pass give their own rows.
struct PreparedDumpCase {
    const char* name;
    const char* source;
    std::vector<const char*> expected;
    std::vector<const char*> absent;
};

class PreparedDump : public testing::TestWithParam<PreparedDumpCase> { };

// A shader, the override values generate completes it with, and the first message of the checks that wait for
// them ("" when they pass); the passes that register such checks give their own rows.
struct DeferredCheckCase {
    const char* name;
    const char* source;
    std::vector<std::pair<const char*, int>> values; // by override name; the override's type decides the kind
    const char* expected;
    // The checks the preparation adds at least (the two size checks of an entry point that reads a global).
    size_t addedChecks { 0 };
};

class DeferredChecks : public testing::TestWithParam<DeferredCheckCase> { };

} // namespace PrepareTestSupport

namespace PrepareTestSupport {

// An expression with every operation in parentheses, so that the nesting of a rewrite can be compared (the
// tree dump prints binary operations without them).
inline std::string parenthesized(const WGSL::AST::Expression& expression)
{
    using namespace WGSL::AST;
    switch (expression.kind()) {
    case NodeKind::BinaryExpression: {
        auto& binary = static_cast<const BinaryExpression&>(expression);
        static const char* spellings[] = { "+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>", "==", "!=", ">", ">=", "<", "<=", "&&", "||" };
        auto index = static_cast<unsigned>(binary.operation());
        std::string op = index < 18 ? spellings[index] : "?";
        return "(" + parenthesized(binary.leftExpression()) + " " + op + " " + parenthesized(binary.rightExpression()) + ")";
    }
    case NodeKind::CallExpression: {
        auto& call = static_cast<const CallExpression&>(expression);
        std::string result = parenthesized(call.target()) + "(";
        for (size_t i = 0; i < call.arguments().size(); ++i)
            result += (i ? ", " : "") + parenthesized(call.arguments()[i].get());
        return result + ")";
    }
    case NodeKind::FieldAccessExpression: {
        auto& access = static_cast<const FieldAccessExpression&>(expression);
        return parenthesized(access.base()) + "." + text(access.fieldName().id());
    }
    case NodeKind::IndexAccessExpression: {
        auto& access = static_cast<const IndexAccessExpression&>(expression);
        return parenthesized(access.base()) + "[" + parenthesized(access.index()) + "]";
    }
    case NodeKind::IdentifierExpression:
        return text(static_cast<const IdentifierExpression&>(expression).identifier().id());
    case NodeKind::IdentityExpression:
        return parenthesized(static_cast<const IdentityExpression&>(expression).expression());
    case NodeKind::UnaryExpression: {
        auto& unary = static_cast<const UnaryExpression&>(expression);
        static const char* spellings[] = { "&", "~", "*", "-", "!" };
        return std::string(spellings[static_cast<unsigned>(unary.operation())]) + parenthesized(unary.expression());
    }
    case NodeKind::Unsigned32Literal:
        return std::to_string(static_cast<const Unsigned32Literal&>(expression).value()) + "u";
    case NodeKind::AbstractIntegerLiteral:
        return std::to_string(static_cast<const AbstractIntegerLiteral&>(expression).value());
    default:
        return "<?>";
    }
}

// The initializer of the first variable statement named `name` in the body of the function named `function`.
inline const WGSL::AST::Expression* initializerOf(WGSL::ShaderModule& module, const std::string& function, const std::string& name)
{
    using namespace WGSL::AST;
    for (auto& declaration : module.declarations()) {
        if (declaration.get().kind() != NodeKind::Function)
            continue;
        auto& candidate = static_cast<WGSL::AST::Function&>(declaration.get());
        if (text(candidate.name().id()) != function)
            continue;
        for (auto& statement : candidate.body().statements()) {
            if (statement.get().kind() != NodeKind::VariableStatement)
                continue;
            auto& variable = static_cast<VariableStatement&>(statement.get()).variable();
            if (text(variable.name().id()) == name)
                return variable.maybeInitializer();
        }
    }
    return nullptr;
}

} // namespace PrepareTestSupport
