#pragma once

// What the checker's tests look at beyond the shared harness: declarations by their written names, the calls
// of a module, and types and constants as text.

#include "CompilerTestSupport.h"

#include "WGSL/AST/AST.h"
#include "WGSL/AST/ASTVisitor.h"
#include "WGSL/TypeChecker.h"
#include "WGSL/Types.h"

#include <string>
#include <vector>

namespace TypeCheckTestSupport {

using namespace CompilerTest;

// A module whose only function body is `body`.
inline std::string inFunction(const std::string& body)
{
    return "fn testFunction() {\n" + body + "\n}\n";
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

// The call expressions of a module, in walk order.
class CallCollector : public WGSL::AST::Visitor {
public:
    using WGSL::AST::Visitor::visit;
    void visit(WGSL::AST::CallExpression& call) override
    {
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

inline std::string constantText(const WGSL::AST::Expression& expression)
{
    if (!expression.constantValue())
        return "(none)";
    return expression.constantValue()->toString().utf8().data();
}

} // namespace TypeCheckTestSupport
