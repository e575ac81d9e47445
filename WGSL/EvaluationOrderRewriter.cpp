#include "WGSL/EvaluationOrderRewriter.h"

#include "WGSL/AST/AST.h"
#include "WGSL/AST/ASTVisitor.h"
#include "WGSL/AST/ASTWalks.h"
#include "WGSL/CallGraph.h"
#include "WGSL/OverloadedDeclaration.h"
#include "WGSL/Types.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/Assertions.h"
#include "orrin/TypeCasts.h"
#include "orrin/text/StringConcatenate.h"

#include <utility>
#include <variant>

namespace WGSL {

namespace {

// Finds a call that may have a side effect: a user function, or a builtin whose row says it has one.
class SideEffectFinder final : public AST::Visitor {
public:
    bool found() const { return m_found; }

    using AST::Visitor::visit;

    void visit(AST::CallExpression& call) override
    {
        if (call.isUserFunctionCall())
            m_found = true;
        else if (auto* declaration = call.builtinDeclaration(); declaration && declaration->traits.hasSideEffect)
            m_found = true;
        AST::Visitor::visit(call);
    }

private:
    bool m_found { false };
};

// Finds a read of memory: any part of the expression that is a reference, i.e. the value of a variable
// or of an element of one.
class MemoryReadFinder final : public AST::Visitor {
public:
    bool found() const { return m_found; }

    using AST::Visitor::visit;

    void visit(AST::Expression& expression) override
    {
        auto* type = expression.inferredType();
        if (type && std::holds_alternative<Types::Reference>(*type)) {
            m_found = true;
            return;
        }
        AST::Visitor::visit(expression);
    }

private:
    bool m_found { false };
};

// Only statements are walked: an expression holds no statement list, and the indices to move are found
// from the statements of each list.
class EvaluationOrderRewriter {
public:
    explicit EvaluationOrderRewriter(ShaderModule& module)
        : m_module(module)
    {
    }

    void run();

private:
    // Which indices move out.
    enum class Hoisting : uint8_t {
        // An assignment target: only indices with side effects move.
        SideEffects,
        // A pointer let: its uses take the initializer's place, so an index that reads memory (which may
        // change before a use) moves too, and every index is evaluated once, at the let.
        SideEffectsAndMemoryReads,
        // A pointer that is only discarded: an index that calls a function anywhere in it moves.
        AnySideEffects,
    };

    void rewrite(AST::ReferenceWrapperVector<AST::Statement>&);
    // Rewrites the statement lists nested in `statement`, in the order of the source.
    void rewriteNested(AST::Statement&);
    void hoistAssignmentTarget(AST::Statement&);
    void hoistPointerLet(AST::VariableStatement&);
    void hoistIndices(AST::Expression&, Hoisting);
    bool movesOut(AST::Expression& index, Hoisting);
    bool mayHaveSideEffects(AST::Expression&);
    bool callsWithSideEffects(AST::Expression&);
    bool readsMemory(AST::Expression&);
    void hoist(AST::IndexAccessExpression&);

    ShaderModule& m_module;
    AST::ReferenceWrapperVector<AST::Statement> m_pending;
    uint32_t m_counter { 0 };
};

void EvaluationOrderRewriter::run()
{
    // An index moves only for a call of a user function in it or of an atomic (whose first argument is a
    // pointer), or in a pointer: a body with neither has nothing to move, and a module with neither no body
    // to look at.
    auto& facts = m_module.bodyFacts();
    constexpr Orrin::OptionSet<BodyFact> movingIndices { BodyFact::CallsUserFunctionInIndex, BodyFact::HoldsPointerOrHandle };
    if (!facts.someFunctionMayHave(movingIndices))
        return;
    for (auto& declaration : m_module.declarations()) {
        auto* function = dynamicDowncast<AST::Function>(declaration.get());
        if (!function)
            continue;
        if (facts.mayHave(*function, movingIndices))
            rewrite(function->body().statements());
    }
}

void EvaluationOrderRewriter::rewriteNested(AST::Statement& statement)
{
    switch (statement.kind()) {
    case AST::NodeKind::CompoundStatement:
        rewrite(downcast<AST::CompoundStatement>(statement).statements());
        break;
    case AST::NodeKind::IfStatement: {
        auto& ifStatement = downcast<AST::IfStatement>(statement);
        rewriteNested(ifStatement.trueBody());
        if (auto* falseBody = ifStatement.maybeFalseBody())
            rewriteNested(*falseBody);
        break;
    }
    case AST::NodeKind::ForStatement:
        // The initializer and the update are single statements: only the body holds a list.
        rewriteNested(downcast<AST::ForStatement>(statement).body());
        break;
    case AST::NodeKind::WhileStatement:
        rewriteNested(downcast<AST::WhileStatement>(statement).body());
        break;
    case AST::NodeKind::LoopStatement: {
        auto& loop = downcast<AST::LoopStatement>(statement);
        rewrite(loop.body());
        if (auto& continuing = loop.continuing())
            rewrite(continuing->body);
        break;
    }
    case AST::NodeKind::SwitchStatement: {
        auto& switchStatement = downcast<AST::SwitchStatement>(statement);
        for (auto& clause : switchStatement.clauses())
            rewriteNested(clause.body);
        rewriteNested(switchStatement.defaultClause().body);
        break;
    }
    default:
        break;
    }
}

void EvaluationOrderRewriter::rewrite(AST::ReferenceWrapperVector<AST::Statement>& statements)
{
    // The list's lets in order, and for each statement that gets some, its position and how many.
    AST::ReferenceWrapperVector<AST::Statement> lets;
    Orrin::Vector<std::pair<size_t, size_t>> insertions;
    for (size_t i = 0; i < statements.size(); ++i) {
        hoistAssignmentTarget(statements[i].get());
        if (!m_pending.isEmpty()) {
            insertions.append({ i, m_pending.size() });
            lets.appendVector(m_pending);
            m_pending.shrink(0);
        }
        rewriteNested(statements[i].get());
    }
    if (insertions.isEmpty())
        return;
    // The new list is built in one pass and put in place in one edit: inserting the lets of each statement
    // on their own would move the whole tail of the list once per statement.
    AST::ReferenceWrapperVector<AST::Statement> rewritten;
    rewritten.reserveInitialCapacity(statements.size() + lets.size());
    size_t next = 0;
    size_t let = 0;
    for (auto [position, count] : insertions) {
        rewritten.append(statements.span().subspan(next, position - next));
        rewritten.append(lets.span().subspan(let, count));
        next = position;
        let += count;
    }
    rewritten.append(statements.span().subspan(next));
    m_module.replaceElements(statements, std::move(rewritten));
}

void EvaluationOrderRewriter::hoistAssignmentTarget(AST::Statement& statement)
{
    switch (statement.kind()) {
    case AST::NodeKind::AssignmentStatement:
        hoistIndices(downcast<AST::AssignmentStatement>(statement).lhs(), Hoisting::SideEffects);
        break;
    case AST::NodeKind::CompoundAssignmentStatement:
        hoistIndices(downcast<AST::CompoundAssignmentStatement>(statement).lhs(), Hoisting::SideEffects);
        break;
    case AST::NodeKind::VariableStatement:
        hoistPointerLet(downcast<AST::VariableStatement>(statement));
        break;
    case AST::NodeKind::PhonyAssignmentStatement: {
        // Pointer rewriting drops a phony assignment of a pointer; the calls in its indices must still run.
        auto& value = downcast<AST::PhonyAssignmentStatement>(statement).rhs();
        if (isPointer(value.inferredType()))
            hoistIndices(value, Hoisting::AnySideEffects);
        break;
    }
    case AST::NodeKind::ForStatement:
        // A pointer let of the initializer is substituted into the test, update and body, which run again
        // and again: its indices are taken once, before the loop, where the initializer runs.
        if (auto* initializer = dynamicDowncast<AST::VariableStatement>(downcast<AST::ForStatement>(statement).maybeInitializer()))
            hoistPointerLet(*initializer);
        break;
    default:
        break;
    }
}

void EvaluationOrderRewriter::hoistPointerLet(AST::VariableStatement& statement)
{
    // In valid WGSL only a let can hold a pointer.
    auto* initializer = statement.variable().maybeInitializer();
    if (initializer && isPointer(initializer->inferredType()))
        hoistIndices(*initializer, Hoisting::SideEffectsAndMemoryReads);
}

void EvaluationOrderRewriter::hoistIndices(AST::Expression& expression, Hoisting hoisting)
{
    // The outermost index access of the chain: field accesses, & and * lead to it.
    auto* access = dynamicDowncast<AST::IndexAccessExpression>(AST::accessChainRoot(expression, { AST::ChainLink::FieldAccess, AST::ChainLink::Unary }));
    if (!access)
        return;
    // Further left and further inside first: they are evaluated first.
    hoistIndices(access->base(), hoisting);
    // The index is examined, and moved, as a whole.
    if (movesOut(access->index(), hoisting))
        hoist(*access);
}

bool EvaluationOrderRewriter::movesOut(AST::Expression& index, Hoisting hoisting)
{
    switch (hoisting) {
    case Hoisting::SideEffects:
        return mayHaveSideEffects(index);
    case Hoisting::SideEffectsAndMemoryReads:
        if (index.constantValue() || !index.inferredType())
            return false;
        return readsMemory(index) || callsWithSideEffects(index);
    case Hoisting::AnySideEffects:
        return !index.constantValue() && callsWithSideEffects(index);
    }
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

bool EvaluationOrderRewriter::mayHaveSideEffects(AST::Expression& index)
{
    // A reference reads a variable or an element directly, whatever it contains.
    if (index.constantValue() || !index.inferredType() || isReferenceOrPointer(index.inferredType()))
        return false;
    return callsWithSideEffects(index);
}

bool EvaluationOrderRewriter::callsWithSideEffects(AST::Expression& index)
{
    SideEffectFinder finder;
    finder.visit(index);
    return finder.found();
}

bool EvaluationOrderRewriter::readsMemory(AST::Expression& index)
{
    MemoryReadFinder finder;
    finder.visit(index);
    return finder.found();
}

void EvaluationOrderRewriter::hoist(AST::IndexAccessExpression& access)
{
    auto& builder = m_module.astBuilder();
    auto name = Orrin::makeString("__evalOrder"_s, m_counter++);

    auto& index = access.index();
    // The let holds the value: an index that reads memory is loaded once, here.
    const Type* valueType = index.inferredType();
    if (auto* reference = valueType ? std::get_if<Types::Reference>(valueType) : nullptr)
        valueType = reference->element;

    auto& variable = builder.construct<AST::Variable>(SourceSpan::empty(), AST::VariableFlavor::Let, AST::Identifier::make(name), nullptr, nullptr, &index, AST::ReferenceWrapperVector<AST::Attribute> { });
    variable.setStoreType(valueType);
    auto& statement = builder.construct<AST::VariableStatement>(SourceSpan::empty(), variable);
    statement.setBehaviors(Behavior::Next);
    m_pending.append(statement);

    auto& use = builder.construct<AST::IdentifierExpression>(SourceSpan::empty(), AST::Identifier::make(name));
    use.setInferredType(valueType);

    auto& replacement = builder.construct<AST::IndexAccessExpression>(access.span(), access.base(), use);
    replacement.setInferredType(access.inferredType());
    m_module.replace(access, replacement);
}

} // namespace

void rewriteEvaluationOrder(ShaderModule& module)
{
    checkBodyFacts(module, { BodyFact::CallsUserFunctionInIndex, BodyFact::HoldsPointerOrHandle });
    EvaluationOrderRewriter rewriter(module);
    rewriter.run();
}

} // namespace WGSL
