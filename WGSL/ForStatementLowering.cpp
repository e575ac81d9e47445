/*
 * Finds the `for` statements whose initializer or update cannot be written inside a header and
 * turns each into a block holding a `loop`. The module-level entry uses the recorded body facts to
 * pick functions, then a recursive walk goes through their statement lists and tests each `for`
 * header it meets. A header that fails the test is rebuilt from the existing test, body,
 * initializer and update nodes, and the new block replaces the `for` in the module. Types,
 * evaluation and behaviors of the new nodes are filled in by hand as they are built.
 */
#include "WGSL/ForStatementLowering.h"

#include "WGSL/AST/AST.h"
#include "WGSL/AST/ASTWalks.h"
#include "WGSL/BodyFacts.h"
#include "WGSL/EvaluationOrderRewriter.h"
#include "WGSL/Types.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/TypeCasts.h"

#include <optional>

namespace WGSL {

namespace {

// The number of components of a swizzle, 0 when the expression is none: a field access on a vector (through a
// reference or a pointer) selects components by its letters.
unsigned swizzleSize(const AST::Expression& expression)
{
    auto* access = dynamicDowncast<AST::FieldAccessExpression>(AST::withoutIdentities(expression));
    if (!access)
        return 0;
    const Type* base = access->base().inferredType();
    // The pointer is unwrapped before the reference, so both `v.xy` and `p.xy` with `p` a pointer
    // to a vector reach the vector type. An expression with no inferred type counts as no swizzle.
    if (auto* pointer = base ? std::get_if<Types::Pointer>(base) : nullptr)
        base = pointer->element;
    base = withoutReference(base);
    if (!base || !std::holds_alternative<Types::Vector>(*base))
        return 0;
    // One letter names one component, so `v.x` gives 1 and `v.xyz` gives 3.
    return access->fieldName().id().length();
}

// The writer's rules for a header part: a swizzle of two or more components is assigned in a block, and so
// is a compound assignment to a swizzle of a swizzle; any other compound assignment `L op= R` is written
// `L = L op R`, which runs the calls in L twice.
bool needsStatementForm(const AST::Statement& statement)
{
    switch (statement.kind()) {
    case AST::NodeKind::AssignmentStatement:
        return swizzleSize(downcast<AST::AssignmentStatement>(statement).lhs()) >= 2;
    case AST::NodeKind::CompoundAssignmentStatement: {
        auto& target = downcast<AST::CompoundAssignmentStatement>(statement).lhs();
        if (auto size = swizzleSize(target)) {
            // For `v.zy.x += 1` the outer size is 1, but the base `v.zy` has size 2, so the
            // statement form is needed. The downcast holds because a nonzero size means the target
            // is a field access once identities are removed.
            if (size >= 2 || swizzleSize(downcast<AST::FieldAccessExpression>(AST::withoutIdentities(target)).base()))
                return true;
        }
        return holdsCallWithSideEffect(target);
    }
    default:
        return false;
    }
}

class ForStatementLowering {
public:
    explicit ForStatementLowering(ShaderModule& module)
        : m_module(module)
    {
    }

    void lower(AST::ReferenceWrapperVector<AST::Statement>&);

private:
    void lowerNested(AST::Statement&);

    ShaderModule& m_module;
};

// Only statements are walked: an expression holds no for statement.
void ForStatementLowering::lower(AST::ReferenceWrapperVector<AST::Statement>& statements)
{
    for (auto& statement : statements)
        lowerNested(statement.get());
}

void ForStatementLowering::lowerNested(AST::Statement& statement)
{
    switch (statement.kind()) {
    case AST::NodeKind::CompoundStatement:
        lower(downcast<AST::CompoundStatement>(statement).statements());
        break;
    case AST::NodeKind::IfStatement: {
        auto& ifStatement = downcast<AST::IfStatement>(statement);
        lowerNested(ifStatement.trueBody());
        if (auto* falseBody = ifStatement.maybeFalseBody())
            lowerNested(*falseBody);
        break;
    }
    case AST::NodeKind::ForStatement: {
        auto& forStatement = downcast<AST::ForStatement>(statement);
        // The body stays the for's own block, whichever form the for takes.
        auto& body = forStatement.body();
        // `body` has to be fetched before this call, which replaces the `for` node; `forStatement`
        // must not be read as a `for` afterwards.
        if (forHeaderNeedsLowering(forStatement))
            lowerForStatement(m_module, forStatement);
        // Runs whether or not the outer loop was lowered, so a nested `for` is tested on its own
        // header.
        lower(body.statements());
        break;
    }
    case AST::NodeKind::WhileStatement:
        lowerNested(downcast<AST::WhileStatement>(statement).body());
        break;
    case AST::NodeKind::LoopStatement: {
        auto& loop = downcast<AST::LoopStatement>(statement);
        lower(loop.body());
        if (auto& continuing = loop.continuing())
            lower(continuing->body);
        break;
    }
    case AST::NodeKind::SwitchStatement: {
        auto& switchStatement = downcast<AST::SwitchStatement>(statement);
        for (auto& clause : switchStatement.clauses())
            lower(clause.body.statements());
        // The default clause is held apart from the other clauses and needs its own visit.
        lower(switchStatement.defaultClause().body.statements());
        break;
    }
    default:
        break;
    }
}

} // namespace

bool forHeaderNeedsLowering(const AST::ForStatement& statement)
{
    auto* initializer = statement.maybeInitializer();
    auto* update = statement.maybeUpdate();
    // The test plays no part here: a `for` with only a test, or with an empty header, stays as it
    // is.
    return (initializer && needsStatementForm(*initializer)) || (update && needsStatementForm(*update));
}

// Turns `for (init; test; update) body` into `{ init; loop { if (!test) { break; } body continuing
// { update } } }`, leaving out the pieces that are absent. The returned loop is a separate node
// inside the block, so it stays usable after the `for` has been replaced.
AST::LoopStatement& lowerForStatement(ShaderModule& module, AST::ForStatement& statement)
{
    auto& builder = module.astBuilder();
    auto& body = statement.body();
    auto span = statement.span();
    // The block takes the for's place, so it keeps the for's severities; the body keeps its own.
    auto diagnostics = statement.diagnostics();
    auto behaviors = statement.behaviors();

    AST::ReferenceWrapperVector<AST::Statement> loopBody;
    Behaviors bodyBehaviors = body.behaviors();
    if (auto* test = statement.maybeTest()) {
        auto& negation = builder.construct<AST::UnaryExpression>(test->span(), *test, AST::UnaryOperation::Not);
        // The test may be a reference to a bool variable, while its negation is a plain bool
        // value.
        negation.setInferredType(withoutReference(test->inferredType()));
        negation.setEvaluation(test->evaluation());
        auto& exit = builder.construct<AST::BreakStatement>(test->span());
        exit.setBehaviors(Behavior::Break);
        AST::ReferenceWrapperVector<AST::Statement> exitStatements;
        exitStatements.append(exit);
        auto& exitBlock = builder.construct<AST::CompoundStatement>(test->span(), AST::ReferenceWrapperVector<AST::Attribute> { }, std::move(exitStatements));
        exitBlock.setBehaviors(Behavior::Break);
        auto& check = builder.construct<AST::IfStatement>(test->span(), negation, exitBlock, nullptr, AST::ReferenceWrapperVector<AST::Attribute> { });
        check.setBehaviors({ Behavior::Break, Behavior::Next });
        loopBody.append(check);
        // The `if` falls through into the body or leaves the loop.
        bodyBehaviors.add(Behavior::Break);
    }
    // The body goes in as a nested block rather than statement by statement, which keeps its
    // declarations out of the update's sight. In `for (var i = 0; i < 4; i += 1) { let i = 7; }`
    // the update must still mean the outer `i`.
    loopBody.append(body);

    std::optional<AST::Continuing> continuing;
    // A `continue` in the body jumps to the continuing block, so the update still runs on that
    // path, as it would in a `for`.
    if (auto* update = statement.maybeUpdate()) {
        AST::ReferenceWrapperVector<AST::Statement> updateStatements;
        updateStatements.append(*update);
        continuing.emplace(std::move(updateStatements), AST::ReferenceWrapperVector<AST::Attribute> { }, nullptr);
    }

    auto& loop = builder.construct<AST::LoopStatement>(span, AST::ReferenceWrapperVector<AST::Attribute> { }, AST::ReferenceWrapperVector<AST::Attribute> { }, std::move(loopBody), std::move(continuing));
    loop.setBehaviors(behaviors);
    loop.setBodyBehaviors(bodyBehaviors);

    AST::ReferenceWrapperVector<AST::Statement> blockStatements;
    // Placed before the loop so that it runs once, and inside the block so that a variable it
    // declares ends with the statement.
    if (auto* initializer = statement.maybeInitializer())
        blockStatements.append(*initializer);
    blockStatements.append(loop);
    auto& block = builder.construct<AST::CompoundStatement>(span, AST::ReferenceWrapperVector<AST::Attribute>(statement.attributes()), std::move(blockStatements));
    block.diagnostics() = diagnostics;
    block.setBehaviors(behaviors);

    static_assert(sizeof(AST::CompoundStatement) <= sizeof(AST::ForStatement), "the block must fit the for statement's storage");
    module.replace(statement, block);
    return loop;
}

void lowerForStatements(ShaderModule& module)
{
    checkBodyFacts(module, BodyFact::LowersForHeader);
    auto& facts = module.bodyFacts();
    if (!facts.someFunctionMayHave(BodyFact::LowersForHeader))
        return;
    ForStatementLowering lowering(module);
    for (auto& declaration : module.declarations()) {
        auto* function = dynamicDowncast<AST::Function>(declaration.get());
        // The fact only says that a function may need the work; `lower` still tests each header,
        // so a function picked without need comes out unchanged.
        if (function && facts.mayHave(*function, BodyFact::LowersForHeader))
            lowering.lower(function->body().statements());
    }
}

} // namespace WGSL
