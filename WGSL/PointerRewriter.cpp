#include "WGSL/PointerRewriter.h"

#include "WGSL/AST/AST.h"
#include "WGSL/AST/ASTVisitor.h"
#include "WGSL/AST/ASTWalks.h"
#include "WGSL/ScopedBindings.h"
#include "WGSL/Types.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/Assertions.h"
#include "orrin/SetForScope.h"
#include "orrin/TypeCasts.h"

#include <optional>
#include <utility>
#include <variant>

namespace WGSL {

namespace {

// A scope maps a local's name to the initializer that takes its place, or to null for a local that stays.
class PointerRewriter final : public AST::Visitor {
    using Base = AST::Visitor;
    using ContextScope = ScopedBindings<AST::Expression*>::Scope;

public:
    explicit PointerRewriter(ShaderModule& module)
        : m_module(module)
    {
    }

    void run()
    {
        // Outside function bodies there is no pointer, texture or sampler value to substitute or fold.
        if (m_module.bodyFacts().someFunctionMayHave(BodyFact::HoldsPointerOrHandle))
            AST::Visitor::visit(m_module);
    }

    using Base::visit;

    void visit(AST::Function&) override;
    void visit(AST::CompoundStatement&) override;
    void visit(AST::LoopStatement&) override;
    void visit(AST::ForStatement&) override;
    void visit(AST::VariableStatement&) override;
    void visit(AST::PhonyAssignmentStatement&) override;
    void visit(AST::IdentifierExpression&) override;
    void visit(AST::UnaryExpression&) override;

private:
    // `beforeClosing` runs after the list's removals, in the list's scope: a loop's continuing block
    // sees the loop body's declarations.
    template<typename BeforeClosing>
    void rewrite(AST::ReferenceWrapperVector<AST::Statement>&, const BeforeClosing&);
    void rewrite(AST::ReferenceWrapperVector<AST::Statement>& statements)
    {
        rewrite(statements, [] { });
    }

    void removeCurrentStatement();
    // Removes the statements recorded in m_deletions from the list just walked.
    void removeDeletions(AST::ReferenceWrapperVector<AST::Statement>&);

    ShaderModule& m_module;
    // The position of the statement being visited in the list being rewritten; none for a statement that
    // is not an element of a list (a for statement's initializer and update).
    std::optional<uint32_t> m_currentStatementIndex;
    Orrin::Vector<uint32_t> m_deletions;
    ScopedBindings<AST::Expression*> m_scopes;
};

template<typename BeforeClosing>
void PointerRewriter::rewrite(AST::ReferenceWrapperVector<AST::Statement>& statements, const BeforeClosing& beforeClosing)
{
    SetForScope index(m_currentStatementIndex, 0u);
    auto savedDeletions = std::exchange(m_deletions, { });
    {
        ContextScope scope(m_scopes);
        // Statements are only replaced in place while the list is walked.
        size_t size = statements.size();
        for (size_t i = 0; i < size; ++i) {
            AST::Visitor::visit(statements[i].get());
            m_currentStatementIndex = *m_currentStatementIndex + 1;
        }
        if (!m_deletions.isEmpty())
            removeDeletions(statements);
        beforeClosing();
    }
    m_deletions = std::move(savedDeletions);
}

void PointerRewriter::removeDeletions(AST::ReferenceWrapperVector<AST::Statement>& statements)
{
    // The statements that stay are gathered in one pass and put in place in one edit: removing each
    // deletion on its own would move the whole tail of the list once per deletion.
    AST::ReferenceWrapperVector<AST::Statement> kept;
    kept.reserveInitialCapacity(statements.size() - m_deletions.size());
    size_t next = 0;
    for (size_t deleted : m_deletions) {
        // Recorded in increasing order, each once.
        ORRIN_RELEASE_ASSERT(next <= deleted && deleted < statements.size());
        kept.append(statements.span().subspan(next, deleted - next));
        next = deleted + 1;
    }
    kept.append(statements.span().subspan(next));
    m_module.replaceElements(statements, std::move(kept));
}

void PointerRewriter::removeCurrentStatement()
{
    if (m_currentStatementIndex)
        m_deletions.append(*m_currentStatementIndex);
}

void PointerRewriter::visit(AST::Function& function)
{
    // Only a pointer, a texture or a sampler value gives this pass something to substitute or fold.
    if (!m_module.bodyFacts().mayHave(function, BodyFact::HoldsPointerOrHandle))
        return;
    ContextScope scope(m_scopes);
    Base::visit(function);
}

void PointerRewriter::visit(AST::CompoundStatement& statement)
{
    ContextScope scope(m_scopes);
    rewrite(statement.statements());
}

void PointerRewriter::visit(AST::LoopStatement& statement)
{
    ContextScope scope(m_scopes);
    rewrite(statement.body(), [&] {
        auto& continuing = statement.continuing();
        if (!continuing)
            return;
        ContextScope continuingScope(m_scopes);
        rewrite(continuing->body, [&] {
            if (continuing->breakIf)
                AST::Visitor::visit(*continuing->breakIf);
        });
    });
}

void PointerRewriter::visit(AST::ForStatement& statement)
{
    ContextScope scope(m_scopes);
    {
        SetForScope outsideList(m_currentStatementIndex, std::nullopt);
        if (auto* initializer = statement.maybeInitializer())
            AST::Visitor::visit(*initializer);
        if (auto* test = statement.maybeTest())
            AST::Visitor::visit(*test);
        if (auto* update = statement.maybeUpdate())
            AST::Visitor::visit(*update);
    }
    visit(statement.body());
}

void PointerRewriter::visit(AST::VariableStatement& statement)
{
    auto& variable = statement.variable();
    // Uses inside the initializer are substituted before the declaration is examined.
    AST::Visitor::visit(variable);

    auto* initializer = variable.maybeInitializer();
    const Type* type = initializer ? initializer->inferredType() : nullptr;
    if (type && (type->isTexture() || type->isSampler())) {
        m_scopes.introduce(variable.name().id(), initializer);
        auto& phony = m_module.astBuilder().construct<AST::PhonyAssignmentStatement>(statement.span(), *initializer);
        phony.setBehaviors(Behavior::Next);
        // The statement's storage now holds the phony assignment.
        m_module.replace(statement, phony);
        return;
    }
    if (type && std::holds_alternative<Types::Pointer>(*type)) {
        m_scopes.introduce(variable.name().id(), initializer);
        // A pointer let in a for statement's initializer stays in place: nothing refers to it any more.
        removeCurrentStatement();
        return;
    }
    m_scopes.introduce(variable.name().id(), nullptr);
}

void PointerRewriter::visit(AST::PhonyAssignmentStatement& statement)
{
    auto* type = statement.rhs().inferredType();
    if (type && std::holds_alternative<Types::Pointer>(*type)) {
        removeCurrentStatement();
        return;
    }
    AST::Visitor::visit(statement);
}

void PointerRewriter::visit(AST::IdentifierExpression& expression)
{
    auto* entry = m_scopes.lookup(expression.identifier().id());
    if (!entry || !*entry)
        return;
    auto& identity = m_module.astBuilder().construct<AST::IdentityExpression>(expression.span(), **entry);
    m_module.replace(expression, identity);
}

void PointerRewriter::visit(AST::UnaryExpression& expression)
{
    AST::Visitor::visit(expression);
    if (expression.operation() != AST::UnaryOperation::Dereference)
        return;
    auto* addressOf = dynamicDowncast<AST::UnaryExpression>(AST::withoutIdentities(expression.expression()));
    if (!addressOf || addressOf->operation() != AST::UnaryOperation::AddressOf)
        return;
    auto& identity = m_module.astBuilder().construct<AST::IdentityExpression>(expression.span(), addressOf->expression());
    identity.setInferredType(expression.inferredType());
    m_module.replace(expression, identity);
}

} // namespace

void rewritePointers(ShaderModule& module)
{
    checkBodyFacts(module, BodyFact::HoldsPointerOrHandle);
    PointerRewriter rewriter(module);
    rewriter.run();
}

} // namespace WGSL
