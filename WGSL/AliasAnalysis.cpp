#include "WGSL/AliasAnalysis.h"

#include "WGSL/AST/AST.h"
#include "WGSL/AST/ASTScopedVisitor.h"
#include "WGSL/AST/ASTWalks.h"
#include "WGSL/CompilationMessage.h"
#include "WGSL/OverloadedDeclaration.h"
#include "WGSL/Types.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/FixedVector.h"
#include "orrin/HashFunctions.h"
#include "orrin/HashMap.h"
#include "orrin/HashSet.h"
#include "orrin/TypeCasts.h"

#include <memory>
#include <optional>
#include <variant>

namespace WGSL {

namespace {

struct MemoryLocation {
    enum Kind : uint8_t {
        Local = 1,
        Global = 2,
        Parameter = 3,
    };

    Kind kind { Local };
    uint32_t index { 0 };

    friend bool operator==(const MemoryLocation&, const MemoryLocation&) = default;
};

struct MemoryLocationHash {
    static unsigned hash(const MemoryLocation& location) { return Orrin::mixTwoHashes(location.kind, location.index); }
    static bool equal(const MemoryLocation& a, const MemoryLocation& b) { return a == b; }
};

using LocationSet = Orrin::HashSet<MemoryLocation, MemoryLocationHash>;

// What one user function does to its parameters and to the module-scope variables, its callees included.
struct FunctionInfo {
    explicit FunctionInfo(size_t parameterCount)
        : parameters(parameterCount)
    {
    }

    Orrin::FixedVector<MemoryLocation> parameters;
    LocationSet parameterReads;
    LocationSet parameterWrites;
    LocationSet globalReads;
    LocationSet globalWrites;
};

// Scoped like every block of the tree: a function (its parameters included), a compound statement, a for
// statement, a loop statement and its continuing block each open a scope.
class AliasAnalysis final : public AST::ScopedVisitor<MemoryLocation> {
    using Base = AST::ScopedVisitor<MemoryLocation>;

public:
    explicit AliasAnalysis(ShaderModule& module)
        : m_module(module)
    {
    }

    AST::VisitorResult run();

    using Base::visit;

    void visit(AST::Function&) override;
    void visit(AST::CallExpression&) override;
    void visit(AST::IdentifierExpression&) override;
    void visit(AST::AssignmentStatement&) override;
    void visit(AST::CompoundAssignmentStatement&) override;
    void visit(AST::DecrementIncrementStatement&) override;
    void visit(AST::VariableStatement&) override;

private:
    void read(MemoryLocation);
    void write(MemoryLocation);
    void write(const AST::Expression&);
    std::optional<MemoryLocation> getRootIdentifier(const AST::Expression&) const;
    void visitCallOfUserFunction(AST::CallExpression&, const FunctionInfo&);
    void visitAddressIndices(AST::Expression&);

    ShaderModule& m_module;
    Orrin::HashMap<const AST::Function*, std::unique_ptr<FunctionInfo>> m_functions;
    FunctionInfo* m_current { nullptr };
    uint32_t m_globalCount { 0 };
    uint32_t m_parameterCount { 0 };
    uint32_t m_localCount { 0 };
};

AST::VisitorResult AliasAnalysis::run()
{
    // Dependency order: every callee has its summary before its callers are walked, and every variable a
    // function uses is already numbered.
    for (auto& declaration : m_module.declarations()) {
        if (auto* variable = dynamicDowncast<AST::Variable>(declaration.get())) {
            introduceVariable(variable->name().id(), MemoryLocation { MemoryLocation::Global, m_globalCount++ });
            continue;
        }
        if (auto* function = dynamicDowncast<AST::Function>(declaration.get())) {
            visit(*function);
            if (hasError())
                break;
        }
    }
    return result();
}

void AliasAnalysis::read(MemoryLocation location)
{
    if (!m_current)
        return;
    if (location.kind == MemoryLocation::Global)
        m_current->globalReads.add(location);
    else if (location.kind == MemoryLocation::Parameter)
        m_current->parameterReads.add(location);
}

void AliasAnalysis::write(MemoryLocation location)
{
    if (!m_current)
        return;
    if (location.kind == MemoryLocation::Global)
        m_current->globalWrites.add(location);
    else if (location.kind == MemoryLocation::Parameter)
        m_current->parameterWrites.add(location);
}

void AliasAnalysis::write(const AST::Expression& expression)
{
    if (auto root = getRootIdentifier(expression))
        write(*root);
}

std::optional<MemoryLocation> AliasAnalysis::getRootIdentifier(const AST::Expression& expression) const
{
    auto* identifier = AST::rootIdentifier(expression);
    if (!identifier)
        return std::nullopt;
    if (auto* location = readVariable(identifier->identifier().id()))
        return *location;
    return std::nullopt;
}

void AliasAnalysis::visit(AST::Function& function)
{
    // The parameters are bound in the function's own scope, before its body is walked.
    Scope scope(bindings());
    auto info = std::make_unique<FunctionInfo>(function.parameters().size());
    m_current = info.get();
    m_functions.add(&function, std::move(info));

    for (size_t i = 0; i < function.parameters().size(); ++i) {
        MemoryLocation location { MemoryLocation::Parameter, m_parameterCount++ };
        m_current->parameters[i] = location;
        introduceVariable(function.parameters()[i].get().name().id(), location);
    }

    // Only the body reaches memory. The attributes and types name constants, overrides and types, and a type
    // alias keeps its written name, which may be spelt like a mangled global.
    visit(function.body());

    m_current = nullptr;
    m_parameterCount = 0;
    m_localCount = 0;
}

void AliasAnalysis::visit(AST::IdentifierExpression& expression)
{
    if (auto* location = readVariable(expression.identifier().id()))
        read(*location);
}

// The target is written, not read; its index expressions are not walked.
void AliasAnalysis::visit(AST::AssignmentStatement& statement)
{
    write(statement.lhs());
    AST::Visitor::visit(statement.rhs());
}

void AliasAnalysis::visit(AST::CompoundAssignmentStatement& statement)
{
    write(statement.lhs());
    AST::Visitor::visit(statement.rhs());
}

void AliasAnalysis::visit(AST::DecrementIncrementStatement& statement)
{
    write(statement.expression());
}

void AliasAnalysis::visit(AST::VariableStatement& statement)
{
    auto& variable = statement.variable();
    if (auto* initializer = variable.maybeInitializer())
        AST::Visitor::visit(*initializer);
    introduceVariable(variable.name().id(), MemoryLocation { MemoryLocation::Local, m_localCount++ });
}

void AliasAnalysis::visit(AST::CallExpression& call)
{
    auto* callee = call.calledFunction();
    if (!callee) {
        auto* declaration = call.builtinDeclaration();
        if (declaration && declaration->traits.writesFirstArgument) {
            ORRIN_RELEASE_ASSERT(!call.arguments().isEmpty());
            write(call.arguments()[0].get());
        }
        // The target names a builtin or a type, never memory; an alias among its names may be spelt like a
        // mangled global.
        for (auto& argument : call.arguments()) {
            if (!hasError())
                AST::Visitor::visit(argument.get());
        }
        return;
    }
    // Declarations are in dependency order: the callee was walked before its caller.
    auto function = m_functions.find(callee);
    ORRIN_RELEASE_ASSERT(function != m_functions.end());
    visitCallOfUserFunction(call, *function->value);
}

void AliasAnalysis::visitCallOfUserFunction(AST::CallExpression& call, const FunctionInfo& callee)
{
    if (m_current) {
        m_current->globalReads.addAll(callee.globalReads);
        m_current->globalWrites.addAll(callee.globalWrites);
    }

    LocationSet writtenRoots;
    LocationSet readRoots;
    auto& arguments = call.arguments();
    for (size_t i = 0; i < arguments.size(); ++i) {
        auto& argument = arguments[i].get();
        auto* type = argument.inferredType();
        if (!type || !std::holds_alternative<Types::Pointer>(*type) || i >= callee.parameters.size())
            continue;
        auto root = getRootIdentifier(argument);
        if (!root)
            continue;

        bool readsParameter = callee.parameterReads.contains(callee.parameters[i]);
        bool writesParameter = callee.parameterWrites.contains(callee.parameters[i]);
        if (writesParameter)
            write(*root);
        if (readsParameter)
            read(*root);

        bool wasWritten = writesParameter ? !writtenRoots.add(*root).inserted : writtenRoots.contains(*root);
        bool wasRead = readsParameter ? !readRoots.add(*root).inserted : readRoots.contains(*root);

        bool aliased = (writesParameter && (wasWritten || wasRead)) || (readsParameter && wasWritten);
        if (!aliased && root->kind == MemoryLocation::Global) {
            aliased = (callee.globalWrites.contains(*root) && (readsParameter || writesParameter))
                || (callee.globalReads.contains(*root) && writesParameter);
        }
        if (aliased) {
            setError(CompilationMessage("invalid aliased pointer argument"_s, argument.span()));
            return;
        }
    }

    // The arguments' own reads and calls belong to the caller too: a pointer argument's root is what the
    // callee does through it (above), but its indices are read here, and a value argument is read whole.
    for (auto& argument : arguments) {
        if (hasError())
            return;
        auto* type = argument.get().inferredType();
        if (type && std::holds_alternative<Types::Pointer>(*type))
            visitAddressIndices(argument.get());
        else
            AST::Visitor::visit(argument.get());
    }
}

void AliasAnalysis::visitAddressIndices(AST::Expression& expression)
{
    auto& root = AST::walkAccessChain(expression, AST::everyChainLink, [&](AST::IndexAccessExpression& access) {
        AST::Visitor::visit(access.index());
    });
    // A root that is not a variable (a call, for instance) is evaluated whole.
    if (!is<AST::IdentifierExpression>(root))
        AST::Visitor::visit(root);
}

// Only a call passing pointers can alias them, and the checker lets a pointer argument reach a pointer
// parameter only.
bool someFunctionTakesAPointer(ShaderModule& module)
{
    for (auto& declaration : module.declarations()) {
        auto* function = dynamicDowncast<AST::Function>(declaration.get());
        if (!function)
            continue;
        for (auto& parameter : function->parameters()) {
            auto* type = parameter.get().typeName().inferredType();
            if (type && std::holds_alternative<Types::Pointer>(*type))
                return true;
        }
    }
    return false;
}

} // namespace

std::optional<FailedCheck> aliasAnalysis(ShaderModule& module)
{
    checkBodyFacts(module, BodyFact::HoldsPointerOrHandle);
    // Most modules pass no pointer to a function of their own: then the walk could only find nothing. A call
    // that passes one has a pointer argument, which the checker's facts tell of without a look at any function.
    if (!module.bodyFacts().someFunctionMayHave(BodyFact::HoldsPointerOrHandle) || !someFunctionTakesAPointer(module))
        return std::nullopt;
    AliasAnalysis analysis(module);
    return analysis.run().failedCheck();
}

} // namespace WGSL
