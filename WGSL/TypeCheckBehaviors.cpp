/*
 * Works out how control can leave each statement, by falling through, break, continue or return,
 * as a set of behaviours that is stored on the node and returned to the enclosing statement. The
 * recursion combines these sets on the way back up, while a stack of enclosing loops, switches and
 * continuing blocks lets each jump be checked against what surrounds it. Loops that cannot be left
 * are errors. The walk also marks the loops and switches that a continue has to cross, and notes
 * for-headers that need lowering.
 */
#include "WGSL/TypeChecker.h"

#include "WGSL/ForStatementLowering.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/TypeCasts.h"

namespace WGSL {

namespace {

// What a loop absorbs from its body. Return is not in the set because it leaves the function and
// must stay visible outside the loop.
constexpr Behaviors leavesLoop { Behavior::Break, Behavior::Continue, Behavior::Next };

// Pops on every exit path, so an analysis that stops at an error leaves the stack as it found it.
class BreakTargetScope {
public:
    BreakTargetScope(Orrin::Vector<TypeChecker::BreakTarget>& stack, TypeChecker::BreakTarget target)
        : m_stack(stack)
    {
        m_stack.append(target);
    }
    ~BreakTargetScope() { m_stack.removeLast(); }

    // A copy would pop the stack a second time for a single push.
    BreakTargetScope(const BreakTargetScope&) = delete;
    BreakTargetScope& operator=(const BreakTargetScope&) = delete;

private:
    Orrin::Vector<TypeChecker::BreakTarget>& m_stack;
};

} // namespace

// Starts with Next, so an empty list falls through. For "a; return; b;" the set goes from {Next}
// to {Next} to {Return}; b is analysed but not merged, because Next is gone by then.
Result<Behaviors> TypeChecker::analyzeStatements(AST::ReferenceWrapperVector<AST::Statement>& statements)
{
    Behaviors behaviors { Behavior::Next };
    for (auto& statement : statements) {
        // Statements after one that cannot fall through are still analysed: their errors count.
        TYPE_CHECK_TRY_ASSIGN(statementBehaviors, analyze(statement.get()));
        // The Next of the statements so far is replaced by what this statement does: {Break, Next}
        // followed by a return becomes {Break, Return}.
        if (behaviors.contains(Behavior::Next))
            behaviors = (behaviors - Behavior::Next) | statementBehaviors;
    }
    return behaviors;
}

// Simple statements and jumps leave the switch and have their set recorded at the end. The
// compound kinds return directly, because their own overloads record it.
Result<Behaviors> TypeChecker::analyze(AST::Statement& statement)
{
    Behaviors behaviors;
    switch (statement.kind()) {
    case AST::NodeKind::AssignmentStatement:
    case AST::NodeKind::CallStatement:
    case AST::NodeKind::CompoundAssignmentStatement:
    case AST::NodeKind::ConstAssertStatement:
    case AST::NodeKind::DecrementIncrementStatement:
    case AST::NodeKind::DiscardStatement:
    case AST::NodeKind::PhonyAssignmentStatement:
    case AST::NodeKind::VariableStatement:
        // A discard is counted as falling through too, so the statements after it are treated as
        // reachable.
        behaviors = Behavior::Next;
        break;
    case AST::NodeKind::CompoundStatement:
        return analyze(knownKindCast<AST::CompoundStatement>(statement));
    case AST::NodeKind::ForStatement:
        return analyze(knownKindCast<AST::ForStatement>(statement));
    case AST::NodeKind::IfStatement:
        return analyze(knownKindCast<AST::IfStatement>(statement));
    case AST::NodeKind::LoopStatement:
        return analyze(knownKindCast<AST::LoopStatement>(statement));
    case AST::NodeKind::SwitchStatement:
        return analyze(knownKindCast<AST::SwitchStatement>(statement));
    case AST::NodeKind::WhileStatement:
        return analyze(knownKindCast<AST::WhileStatement>(statement));
    case AST::NodeKind::BreakStatement:
        if (m_breakTargetStack.isEmpty())
            return CompilationMessage("break statement must be in a loop or switch case"_s, statement.span());
        // Only the innermost construct counts: a switch inside a continuing block may be left by a break.
        if (std::holds_alternative<AST::Continuing*>(m_breakTargetStack.last()))
            return CompilationMessage("`break` must not be used to exit from a continuing block. Use `break-if` instead"_s, statement.span());
        behaviors = Behavior::Break;
        break;
    case AST::NodeKind::ReturnStatement:
        // A return leaves every enclosing construct, so the whole stack is searched: a continuing
        // block further out forbids it even from within a nested loop or switch.
        for (auto& target : m_breakTargetStack) {
            if (std::holds_alternative<AST::Continuing*>(target))
                return CompilationMessage("continuing blocks must not contain a return statement"_s, statement.span());
        }
        behaviors = Behavior::Return;
        break;
    case AST::NodeKind::ContinueStatement: {
        auto& continueStatement = knownKindCast<AST::ContinueStatement>(statement);
        bool passedSwitch = false;
        bool found = false;
        // Walks from the innermost target outward, passing over switches, until a loop accepts the
        // continue or a continuing block refuses it. The decrement is inside the test so that the
        // unsigned index covers size - 1 down to 0 without wrapping.
        for (size_t index = m_breakTargetStack.size(); index-- > 0;) {
            auto& target = m_breakTargetStack[index];
            if (std::holds_alternative<AST::SwitchStatement*>(target)) {
                passedSwitch = true;
                continue;
            }
            if (std::holds_alternative<AST::Continuing*>(target))
                return CompilationMessage("continuing blocks must not contain a continue statement"_s, statement.span());
            found = true;
            auto* loop = std::get_if<AST::LoopStatement*>(&target);
            // Only a loop with a continuing block, reached across at least one switch, needs the
            // marks; a continue in a for or while loop gets none.
            if (loop && passedSwitch && (*loop)->continuing()) {
                // The continue must leave the switches before the loop's continuing block can run: the
                // switch in the loop body runs it, the switches inside that one pass the continue outward.
                (*loop)->setHasContinueFromSwitch();
                continueStatement.setIsFromSwitchToContinuing();
                // Everything above the loop on the stack is a switch, since any other target would
                // have ended the walk, so these std::get calls match. With loop, switch A, switch
                // B on the stack, index is 0: A is marked as forwarding to the loop and B as
                // forwarding outward.
                std::get<AST::SwitchStatement*>(m_breakTargetStack[index + 1])->setForwardsContinueToLoop();
                for (size_t inner = index + 2; inner < m_breakTargetStack.size(); ++inner)
                    std::get<AST::SwitchStatement*>(m_breakTargetStack[inner])->setForwardsContinueOutward();
            }
            break;
        }
        if (!found)
            return CompilationMessage("continue statement must be in a loop"_s, statement.span());
        behaviors = Behavior::Continue;
        break;
    }
    default:
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    }
    statement.setBehaviors(behaviors);
    return behaviors;
}

Result<Behaviors> TypeChecker::analyze(AST::CompoundStatement& statement)
{
    TYPE_CHECK_TRY_ASSIGN(behaviors, analyzeStatements(statement.statements()));
    statement.setBehaviors(behaviors);
    return behaviors;
}

Result<Behaviors> TypeChecker::analyze(AST::ForStatement& statement)
{
    Behaviors bodyBehaviors;
    {
        BreakTargetScope target(m_breakTargetStack, &statement);
        TYPE_CHECK_TRY_ASSIGN(behaviors, analyze(statement.body()));
        bodyBehaviors = behaviors;
    }
    Behaviors behaviors;
    // Without a test, only a break or a return ends the loop. "for (;;) { return; }" gives just
    // {Return}, so what follows it is unreachable, and "for (;;) { }" is an error. With a test or
    // a break, the loop can also fall through.
    if (!statement.maybeTest() && !bodyBehaviors.contains(Behavior::Break)) {
        if (!bodyBehaviors.contains(Behavior::Return))
            return CompilationMessage("for-loop does not exit"_s, statement.span());
        behaviors = Behavior::Return;
    } else
        behaviors = (bodyBehaviors - leavesLoop) | Behavior::Next;
    statement.setBehaviors(behaviors);
    // The header's statements (assignments, increments, calls, declarations) fall through, as they would in a
    // list: the for lowering moves them into one, where the later walks read their behaviours.
    if (auto* initializer = statement.maybeInitializer())
        initializer->setBehaviors(Behavior::Next);
    if (auto* update = statement.maybeUpdate())
        update->setBehaviors(Behavior::Next);
    if (forHeaderNeedsLowering(statement))
        noteBodyFact(BodyFact::LowersForHeader);
    return behaviors;
}

// Either branch may run, so the sets are united, and a missing else counts as a branch that falls
// through: "if c { return; }" gives {Return, Next}, while a return in both branches gives only
// {Return}.
Result<Behaviors> TypeChecker::analyze(AST::IfStatement& statement)
{
    TYPE_CHECK_TRY_ASSIGN(behaviors, analyze(statement.trueBody()));
    if (auto* falseBody = statement.maybeFalseBody()) {
        TYPE_CHECK_TRY_ASSIGN(falseBehaviors, analyze(*falseBody));
        behaviors |= falseBehaviors;
    } else
        behaviors |= Behavior::Next;
    statement.setBehaviors(behaviors);
    return behaviors;
}

Result<Behaviors> TypeChecker::analyze(AST::LoopStatement& statement)
{
    Behaviors bodyBehaviors;
    {
        BreakTargetScope loopTarget(m_breakTargetStack, &statement);
        TYPE_CHECK_TRY_ASSIGN(behaviors, analyzeStatements(statement.body()));
        // Stored before the continuing block is merged, so the node keeps the body's own set apart
        // from that of the whole loop.
        statement.setBodyBehaviors(behaviors);
        bodyBehaviors = behaviors;
        if (auto& continuing = statement.continuing()) {
            // Pushed on top of the loop's own target, which is still on the stack. A break or
            // continue written directly in the continuing block therefore meets this entry first
            // and is refused.
            BreakTargetScope continuingTarget(m_breakTargetStack, &*continuing);
            TYPE_CHECK_TRY_ASSIGN(continuingBehaviors, analyzeStatements(continuing->body));
            // The continuing block runs only after a body that continues or falls through; otherwise its
            // errors count, but neither it nor its break-if can end the loop.
            if (bodyBehaviors.containsAny({ Behavior::Continue, Behavior::Next })) {
                bodyBehaviors |= continuingBehaviors;
                if (continuing->breakIf)
                    bodyBehaviors |= Behaviors { Behavior::Break, Behavior::Continue };
            }
        }
    }
    Behaviors behaviors;
    // A break that ends the loop becomes Next outside it. Without one only Return can be left
    // over: "loop { }" has {Next}, which leaves nothing and is an error, while an empty body with
    // a break-if gains Break and the loop gives {Next}.
    if (bodyBehaviors.contains(Behavior::Break))
        behaviors = (bodyBehaviors - leavesLoop) | Behavior::Next;
    else {
        behaviors = bodyBehaviors - leavesLoop;
        if (behaviors.isEmpty())
            return CompilationMessage("loop does not exit"_s, statement.span());
    }
    statement.setBehaviors(behaviors);
    return behaviors;
}

// Clauses are alternatives, so their sets are united and not chained as in a list; control does
// not run from one clause into the next.
Result<Behaviors> TypeChecker::analyze(AST::SwitchStatement& statement)
{
    Behaviors clauseBehaviors;
    {
        BreakTargetScope target(m_breakTargetStack, &statement);
        TYPE_CHECK_TRY_ASSIGN(defaultBehaviors, analyze(statement.defaultClause().body));
        clauseBehaviors = defaultBehaviors;
        for (auto& clause : statement.clauses()) {
            TYPE_CHECK_TRY_ASSIGN(behaviors, analyze(clause.body));
            clauseBehaviors |= behaviors;
        }
    }
    Behaviors behaviors = clauseBehaviors;
    // A break ends only the switch, so it becomes Next, while Continue and Return pass through to
    // the enclosing statement: clauses with {Break} and {Continue} together give {Next, Continue}.
    if (clauseBehaviors.contains(Behavior::Break))
        behaviors = (clauseBehaviors - Behaviors { Behavior::Break, Behavior::Next }) | Behavior::Next;
    statement.setBehaviors(behaviors);
    return behaviors;
}

Result<Behaviors> TypeChecker::analyze(AST::WhileStatement& statement)
{
    Behaviors bodyBehaviors;
    {
        BreakTargetScope target(m_breakTargetStack, &statement);
        TYPE_CHECK_TRY_ASSIGN(behaviors, analyze(statement.body()));
        bodyBehaviors = behaviors;
    }
    // The condition's value is not looked at, so Next is added in every case: "while true {
    // return; }" gives {Return, Next}, and no while loop is reported as having no exit.
    Behaviors behaviors = (bodyBehaviors - leavesLoop) | Behavior::Next;
    statement.setBehaviors(behaviors);
    return behaviors;
}

} // namespace WGSL
