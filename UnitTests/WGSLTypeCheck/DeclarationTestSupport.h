#pragma once

// Helpers of the frame, declaration, type-expression and binding tests: tables of expected outcomes and a
// look at the checked module.

#include "TypeCheckTestSupport.h"

#include "WGSL/AST/AST.h"
#include "WGSL/TypeChecker.h"
#include "WGSL/Types.h"

#include <memory>
#include <string>
#include <vector>

namespace DeclarationTestSupport {

// One row of a message table: a source and either success (message null) or the exact first error.
struct ExpectedOutcome {
    std::string source;
    const char* message;
    unsigned line;
    unsigned column;
};

inline void expectOutcomes(const std::vector<ExpectedOutcome>& table, const WGSL::Configuration& configuration = { })
{
    for (auto& row : table) {
        SCOPED_TRACE(row.source);
        auto outcome = TypeCheckTestSupport::runStaticCheck(row.source, configuration);
        if (!row.message) {
            EXPECT_TRUE(outcome.succeeded) << outcome.line << ":" << outcome.column << ": " << outcome.message;
            continue;
        }
        EXPECT_FALSE(outcome.succeeded);
        EXPECT_EQ(outcome.message, row.message);
        EXPECT_EQ(outcome.line, row.line) << outcome.message;
        EXPECT_EQ(outcome.column, row.column) << outcome.message;
    }
}

// The module of a successful check, or null (with a test failure naming the error).
inline std::unique_ptr<WGSL::SuccessfulCheck> checkedModule(const std::string& source, const WGSL::Configuration& configuration = { })
{
    auto result = WGSL::staticCheck(Orrin::String(std::span<const char>(source.data(), source.size())), std::nullopt, configuration);
    if (auto* failed = std::get_if<WGSL::FailedCheck>(&result)) {
        ADD_FAILURE() << source << "\n" << (failed->errors.isEmpty() ? std::string("no error") : std::string(failed->errors[0].message().utf8().data()));
        return nullptr;
    }
    return std::make_unique<WGSL::SuccessfulCheck>(std::move(std::get<WGSL::SuccessfulCheck>(result)));
}

// The static check mangles names after type checking: declarations are found by their source names.
inline Orrin::String sourceName(WGSL::AST::Declaration& declaration)
{
    if (auto* variable = dynamicDowncast<WGSL::AST::Variable>(declaration))
        return variable->unmangledName().id();
    if (auto* function = dynamicDowncast<WGSL::AST::Function>(declaration))
        return function->unmangledName();
    return declaration.name().id();
}

inline WGSL::AST::Declaration* findDeclaration(WGSL::ShaderModule& module, const char* name)
{
    for (auto& declaration : module.declarations()) {
        if (!is<WGSL::AST::ConstAssert>(declaration.get()) && sourceName(declaration.get()) == Orrin::String::fromLatin1(name))
            return &declaration.get();
    }
    return nullptr;
}

template<typename DeclarationType>
DeclarationType* findFirst(WGSL::ShaderModule& module)
{
    for (auto& declaration : module.declarations()) {
        if (auto* found = dynamicDowncast<DeclarationType>(declaration.get()))
            return found;
    }
    return nullptr;
}

inline WGSL::AST::Variable* findVariable(WGSL::ShaderModule& module, const char* name)
{
    return dynamicDowncast<WGSL::AST::Variable>(findDeclaration(module, name));
}

// A variable declared at the top level of the body of function `function`.
inline WGSL::AST::Variable* findLocalVariable(WGSL::ShaderModule& module, const char* function, const char* name)
{
    auto* declaration = dynamicDowncast<WGSL::AST::Function>(findDeclaration(module, function));
    if (!declaration)
        return nullptr;
    for (auto& statement : declaration->body().statements()) {
        if (auto* variableStatement = dynamicDowncast<WGSL::AST::VariableStatement>(statement.get())) {
            if (variableStatement->variable().unmangledName().id() == Orrin::String::fromLatin1(name))
                return &variableStatement->variable();
        }
    }
    return nullptr;
}

inline std::string spelling(const WGSL::Type* type)
{
    if (!type)
        return "(null)";
    return std::string(type->toString().utf8().data());
}

} // namespace DeclarationTestSupport
