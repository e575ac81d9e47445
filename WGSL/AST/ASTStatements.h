/*
 * Defines the statement nodes of the tree and the two records, Continuing and SwitchClause, that
 * loops and switches embed. A required child is held by reference, an optional one by a pointer
 * that is null when the source leaves it out, and a list as a vector of references. The children
 * live in the module's arena, so a statement's destruction leaves them alone. Constructors set up
 * the links; flags, behaviours and diagnostics start at their defaults and are filled in through
 * setters and mutable accessors.
 */
#pragma once

#include "WGSL/AST/ASTConstAssert.h"
#include "WGSL/AST/ASTExpressions.h"
#include "WGSL/AST/ASTStatement.h"

#include <optional>

namespace WGSL::AST {

// VariableStatement stores only a reference, so the full definition is not needed here.
class Variable;

// Reference members cannot be rebound: to give the statement another operand, a pass has to alter
// the expression or replace the statement. The accessors are const yet return mutable expressions,
// because constness does not reach through a reference. The same holds for the other statements
// below.
class AssignmentStatement final : public Statement {
public:
    AssignmentStatement(const SourceSpan& span, Expression& lhs, Expression& rhs)
        : Statement(span)
        , m_lhs(lhs)
        , m_rhs(rhs)
    {
    }
    NodeKind kind() const override { return NodeKind::AssignmentStatement; }

    Expression& lhs() const { return m_lhs; }
    Expression& rhs() const { return m_rhs; }

private:
    Expression& m_lhs;
    Expression& m_rhs;
};

// The conditional break of a continuing block is Continuing::breakIf, not a statement.
class BreakStatement final : public Statement {
public:
    explicit BreakStatement(const SourceSpan& span)
        : Statement(span)
    {
    }
    NodeKind kind() const override { return NodeKind::BreakStatement; }
};

// Takes a CallExpression rather than any Expression, so no other expression can stand as a
// statement through this node.
class CallStatement final : public Statement {
public:
    CallStatement(const SourceSpan& span, CallExpression& call)
        : Statement(span)
        , m_call(call)
    {
    }
    NodeKind kind() const override { return NodeKind::CallStatement; }

    CallExpression& call() const { return m_call; }

private:
    CallExpression& m_call;
};

// Stores the plain binary operator: `x += 1` holds the one spelled `+`. toASCIILiteral therefore
// gives the spelling without the equals sign, which a printer has to add.
class CompoundAssignmentStatement final : public Statement {
public:
    CompoundAssignmentStatement(const SourceSpan& span, Expression& lhs, Expression& rhs, BinaryOperation operation)
        : Statement(span)
        , m_lhs(lhs)
        , m_rhs(rhs)
        , m_operation(operation)
    {
    }
    NodeKind kind() const override { return NodeKind::CompoundAssignmentStatement; }

    Expression& lhs() const { return m_lhs; }
    Expression& rhs() const { return m_rhs; }
    // A second pair of names for the same two operands, not copies.
    Expression& leftExpression() const { return m_lhs; }
    Expression& rightExpression() const { return m_rhs; }
    BinaryOperation operation() const { return m_operation; }

private:
    Expression& m_lhs;
    Expression& m_rhs;
    BinaryOperation m_operation;
};

// ScopedVisitor opens a scope for each of these, so wrapping statements in a new one, or
// unwrapping them, changes where the names they declare are visible.
class CompoundStatement final : public Statement {
public:
    CompoundStatement(const SourceSpan& span, ReferenceWrapperVector<Attribute>&& attributes, ReferenceWrapperVector<Statement>&& statements)
        : Statement(span)
        , m_attributes(std::move(attributes))
        , m_statements(std::move(statements))
    {
    }
    NodeKind kind() const override { return NodeKind::CompoundStatement; }

    ReferenceWrapperVector<Attribute>& attributes() { return m_attributes; }
    const ReferenceWrapperVector<Attribute>& attributes() const { return m_attributes; }
    // The list can be edited in place. Removing an entry drops only the reference, not the
    // statement it refers to.
    ReferenceWrapperVector<Statement>& statements() { return m_statements; }
    const ReferenceWrapperVector<Statement>& statements() const { return m_statements; }

private:
    ReferenceWrapperVector<Attribute> m_attributes;
    ReferenceWrapperVector<Statement> m_statements;
};

// ConstAssert belongs to the declaration kinds, so it cannot enter a list of statements itself;
// this wrapper lets the same node stand inside a function body.
class ConstAssertStatement final : public Statement {
public:
    ConstAssertStatement(const SourceSpan& span, ConstAssert& assertion)
        : Statement(span)
        , m_assertion(assertion)
    {
    }
    NodeKind kind() const override { return NodeKind::ConstAssertStatement; }

    ConstAssert& assertion() const { return m_assertion; }

private:
    ConstAssert& m_assertion;
};

class ContinueStatement final : public Statement {
public:
    explicit ContinueStatement(const SourceSpan& span)
        : Statement(span)
    {
    }
    NodeKind kind() const override { return NodeKind::ContinueStatement; }

    // Set when this continue leaves a switch to reach a loop's continuing block.
    bool isFromSwitchToContinuing() const { return m_isFromSwitchToContinuing; }
    void setIsFromSwitchToContinuing(bool value = true) { m_isFromSwitchToContinuing = value; }

private:
    // No constructor argument sets this, so a continue made by any pass starts unmarked.
    bool m_isFromSwitchToContinuing { false };
};

class DecrementIncrementStatement final : public Statement {
public:
    // The values index the spelling table in ASTOperators.cpp, so reordering them swaps the
    // printed operators.
    enum class Operation : uint8_t {
        Decrement,
        Increment,
    };

    DecrementIncrementStatement(const SourceSpan& span, Expression& expression, Operation operation)
        : Statement(span)
        , m_expression(expression)
        , m_operation(operation)
    {
    }
    NodeKind kind() const override { return NodeKind::DecrementIncrementStatement; }

    Expression& expression() const { return m_expression; }
    Operation operation() const { return m_operation; }

private:
    Expression& m_expression;
    Operation m_operation;
};

Orrin::ASCIILiteral toASCIILiteral(DecrementIncrementStatement::Operation);
void printInternal(Orrin::PrintStream&, DecrementIncrementStatement::Operation);

class DiscardStatement final : public Statement {
public:
    explicit DiscardStatement(const SourceSpan& span)
        : Statement(span)
    {
    }
    NodeKind kind() const override { return NodeKind::DiscardStatement; }
};

// Each of the three header parts may be missing independently of the others: `for (;;) { }` has
// three null pointers. The body is always present.
class ForStatement final : public Statement {
public:
    ForStatement(const SourceSpan& span, ReferenceWrapperVector<Attribute>&& attributes, Statement* maybeInitializer, Expression* maybeTest, Statement* maybeUpdate, CompoundStatement& body)
        : Statement(span)
        , m_attributes(std::move(attributes))
        , m_maybeInitializer(maybeInitializer)
        , m_maybeTest(maybeTest)
        , m_maybeUpdate(maybeUpdate)
        , m_body(body)
    {
    }
    NodeKind kind() const override { return NodeKind::ForStatement; }

    ReferenceWrapperVector<Attribute>& attributes() { return m_attributes; }
    const ReferenceWrapperVector<Attribute>& attributes() const { return m_attributes; }
    // ScopedVisitor gives the whole statement one scope, so a variable declared here does not
    // outlive the loop. The body, a compound statement, has a further scope of its own and may
    // shadow it.
    Statement* maybeInitializer() const { return m_maybeInitializer; }
    // Null means that no condition ends the loop; a break or return in the body has to do it.
    Expression* maybeTest() const { return m_maybeTest; }
    Statement* maybeUpdate() const { return m_maybeUpdate; }
    CompoundStatement& body() const { return m_body; }

    // Only the zero-initialisation loops that global-variable rewriting makes.
    bool isInternallyGenerated() const { return m_isInternallyGenerated; }
    void setIsInternallyGenerated(bool value = true) { m_isInternallyGenerated = value; }

private:
    ReferenceWrapperVector<Attribute> m_attributes;
    Statement* m_maybeInitializer;
    Expression* m_maybeTest;
    Statement* m_maybeUpdate;
    CompoundStatement& m_body;
    bool m_isInternallyGenerated { false };
};

// An `else if` chain nests through the false body. For `if a { } else if b { } else { }` the outer
// node tests a, its false body is an IfStatement testing b, and that node's false body is the last
// compound statement. Code that handles the whole chain must follow these links until it meets a
// compound statement or null.
class IfStatement final : public Statement {
public:
    // The false body is a compound statement or, for `else if`, another if statement.
    IfStatement(const SourceSpan& span, Expression& test, CompoundStatement& trueBody, Statement* maybeFalseBody, ReferenceWrapperVector<Attribute>&& attributes)
        : Statement(span)
        , m_test(test)
        , m_trueBody(trueBody)
        , m_maybeFalseBody(maybeFalseBody)
        , m_attributes(std::move(attributes))
    {
    }
    NodeKind kind() const override { return NodeKind::IfStatement; }

    Expression& test() const { return m_test; }
    CompoundStatement& trueBody() const { return m_trueBody; }
    // Null when there is no else part, which differs from an else with an empty block.
    Statement* maybeFalseBody() const { return m_maybeFalseBody; }
    ReferenceWrapperVector<Attribute>& attributes() { return m_attributes; }
    const ReferenceWrapperVector<Attribute>& attributes() const { return m_attributes; }

private:
    Expression& m_test;
    CompoundStatement& m_trueBody;
    Statement* m_maybeFalseBody;
    ReferenceWrapperVector<Attribute> m_attributes;
};

// The continuing block of a loop; a record, not a node.
struct Continuing {
    // The parameters share the members' names: inside the parentheses each name means the
    // parameter. Diagnostics are not passed in, so they start empty.
    Continuing(ReferenceWrapperVector<Statement>&& body, ReferenceWrapperVector<Attribute>&& attributes, Expression* breakIf)
        : body(std::move(body))
        , attributes(std::move(attributes))
        , breakIf(breakIf)
    {
    }
    // Declaring the move constructor deletes the implicit copy operations, so a Continuing can
    // only be moved.
    Continuing(Continuing&&) = default;
    // Moves both lists (the target's old buffers are released) and copies the rest.
    Continuing& operator=(Continuing&& other)
    {
        // Written out member by member, so a field added to this struct must be added here as
        // well, or assignment will leave the target's old value in place.
        diagnostics = other.diagnostics;
        body = std::move(other.body);
        attributes = std::move(other.attributes);
        breakIf = other.breakIf;
        return *this;
    }

    DiagnosticContainer diagnostics;
    // A bare list rather than a CompoundStatement. No block node brings a scope with it, which is
    // why ScopedVisitor opens one for the continuing block itself.
    ReferenceWrapperVector<Statement> body;
    ReferenceWrapperVector<Attribute> attributes;
    // Null when the block has no `break if`. WGSL puts it last in the block, after the statements
    // in `body`, so it can use names they declare.
    Expression* breakIf { nullptr };
};

// The body is a bare list of statements, not a CompoundStatement, because the continuing block
// must see the names declared in it. A pass that handles blocks by visiting CompoundStatement will
// not meet this body and has to treat it here.
class LoopStatement final : public Statement {
public:
    // The two attribute lists have the same type, so the compiler will not catch a swap: in `@x
    // loop @y { }`, @x belongs to the first and @y to the second.
    LoopStatement(const SourceSpan& span, ReferenceWrapperVector<Attribute>&& attributes, ReferenceWrapperVector<Attribute>&& bodyAttributes, ReferenceWrapperVector<Statement>&& body, std::optional<Continuing>&& continuing)
        : Statement(span)
        , m_attributes(std::move(attributes))
        , m_bodyAttributes(std::move(bodyAttributes))
        , m_body(std::move(body))
        , m_continuing(std::move(continuing))
    {
    }
    NodeKind kind() const override { return NodeKind::LoopStatement; }

    ReferenceWrapperVector<Attribute>& attributes() { return m_attributes; }
    const ReferenceWrapperVector<Attribute>& attributes() const { return m_attributes; }
    ReferenceWrapperVector<Attribute>& bodyAttributes() { return m_bodyAttributes; }
    const ReferenceWrapperVector<Attribute>& bodyAttributes() const { return m_bodyAttributes; }
    ReferenceWrapperVector<Statement>& body() { return m_body; }
    const ReferenceWrapperVector<Statement>& body() const { return m_body; }
    // No value means that the loop has no continuing block; a block that was written but left
    // empty is still a value, with an empty body.
    std::optional<Continuing>& continuing() { return m_continuing; }
    const std::optional<Continuing>& continuing() const { return m_continuing; }

    // The loop does not work this out from its body. A pass that adds or removes such a continue
    // has to keep the flag in step.
    bool hasContinueFromSwitch() const { return m_hasContinueFromSwitch; }
    void setHasContinueFromSwitch(bool value = true) { m_hasContinueFromSwitch = value; }
    // Kept apart from behaviors(), which describes the loop as a whole. By WGSL's rules the body
    // of `loop { break; }` has the behaviour Break, while the loop itself has Next.
    Behaviors bodyBehaviors() const { return m_bodyBehaviors; }
    void setBodyBehaviors(Behaviors behaviors) { m_bodyBehaviors = behaviors; }
    // The body is no Statement and so has no container of its own; its severities are held here,
    // beside those of the loop in diagnostics().
    DiagnosticContainer& bodyDiagnostics() { return m_bodyDiagnostics; }
    const DiagnosticContainer& bodyDiagnostics() const { return m_bodyDiagnostics; }

private:
    ReferenceWrapperVector<Attribute> m_attributes;
    ReferenceWrapperVector<Attribute> m_bodyAttributes;
    ReferenceWrapperVector<Statement> m_body;
    std::optional<Continuing> m_continuing;
    bool m_hasContinueFromSwitch { false };
    Behaviors m_bodyBehaviors;
    DiagnosticContainer m_bodyDiagnostics;
};

// An assignment to the phony target `_`.
class PhonyAssignmentStatement final : public Statement {
public:
    PhonyAssignmentStatement(const SourceSpan& span, Expression& rhs)
        : Statement(span)
        , m_rhs(rhs)
    {
    }
    NodeKind kind() const override { return NodeKind::PhonyAssignmentStatement; }

    // The only operand. The node's kind already implies the target, so no expression stands for
    // the underscore.
    Expression& rhs() const { return m_rhs; }

private:
    Expression& m_rhs;
};

class ReturnStatement final : public Statement {
public:
    ReturnStatement(const SourceSpan& span, Expression* maybeExpression)
        : Statement(span)
        , m_maybeExpression(maybeExpression)
    {
    }
    NodeKind kind() const override { return NodeKind::ReturnStatement; }

    // Null for a plain `return;`, so test it before use.
    Expression* maybeExpression() const { return m_maybeExpression; }

private:
    Expression* m_maybeExpression;
};

// One case of a switch. `selectors` leaves out the word `default`: the default clause's list is
// empty when it was written alone and holds the other selectors when it shared a case clause.
struct SwitchClause {
    // For `case 1, default, 3` the default clause holds the two expressions 1 and 3.
    ReferenceWrapperVector<Expression> selectors;
    // The reference rules out assignment: a clause can be moved into a new object but not over an
    // existing one.
    CompoundStatement& body;
};

// The default clause is kept apart from the others, so a pass that walks clauses() alone misses
// one body. Its place among the cases is not recorded; WGSL has no fall-through, so the order does
// not affect which body runs.
class SwitchStatement final : public Statement {
public:
    // The default clause is required, as WGSL demands exactly one in every switch. As with a loop,
    // the first attribute list precedes the keyword's statement and the second precedes the
    // opening brace of the body.
    SwitchStatement(const SourceSpan& span, ReferenceWrapperVector<Attribute>&& attributes, Expression& value, ReferenceWrapperVector<Attribute>&& bodyAttributes, Orrin::Vector<SwitchClause>&& clauses, SwitchClause&& defaultClause)
        : Statement(span)
        , m_attributes(std::move(attributes))
        , m_value(value)
        , m_bodyAttributes(std::move(bodyAttributes))
        , m_clauses(std::move(clauses))
        , m_defaultClause(std::move(defaultClause))
    {
    }
    NodeKind kind() const override { return NodeKind::SwitchStatement; }

    ReferenceWrapperVector<Attribute>& attributes() { return m_attributes; }
    const ReferenceWrapperVector<Attribute>& attributes() const { return m_attributes; }
    Expression& value() const { return m_value; }
    ReferenceWrapperVector<Attribute>& bodyAttributes() { return m_bodyAttributes; }
    const ReferenceWrapperVector<Attribute>& bodyAttributes() const { return m_bodyAttributes; }
    Orrin::Vector<SwitchClause>& clauses() { return m_clauses; }
    const Orrin::Vector<SwitchClause>& clauses() const { return m_clauses; }
    SwitchClause& defaultClause() { return m_defaultClause; }
    const SwitchClause& defaultClause() const { return m_defaultClause; }
    // For the braces around all the clauses. Each clause body is a compound statement with a
    // container of its own.
    DiagnosticContainer& bodyDiagnostics() { return m_bodyDiagnostics; }
    const DiagnosticContainer& bodyDiagnostics() const { return m_bodyDiagnostics; }

    // Set by the behaviour analysis for a continue that crosses this switch to a continuing block.
    bool forwardsContinueToLoop() const { return m_forwardsContinueToLoop; }
    void setForwardsContinueToLoop(bool value = true) { m_forwardsContinueToLoop = value; }
    // Independent of the flag above: neither setter touches the other, and both start false.
    bool forwardsContinueOutward() const { return m_forwardsContinueOutward; }
    void setForwardsContinueOutward(bool value = true) { m_forwardsContinueOutward = value; }

private:
    bool m_forwardsContinueToLoop { false };
    bool m_forwardsContinueOutward { false };
    ReferenceWrapperVector<Attribute> m_attributes;
    Expression& m_value;
    ReferenceWrapperVector<Attribute> m_bodyAttributes;
    Orrin::Vector<SwitchClause> m_clauses;
    SwitchClause m_defaultClause;
    DiagnosticContainer m_bodyDiagnostics;
};

// Variable is a declaration kind, so a local declaration needs this wrapper to take its place
// among the statements.
class VariableStatement final : public Statement {
public:
    VariableStatement(const SourceSpan& span, Variable& variable)
        : Statement(span)
        , m_variable(variable)
    {
    }
    NodeKind kind() const override { return NodeKind::VariableStatement; }

    Variable& variable() const { return m_variable; }

private:
    Variable& m_variable;
};

// Unlike in a for statement, the test is always present. ScopedVisitor adds no scope for this
// node: its header cannot declare a name, and the body brings its own scope.
class WhileStatement final : public Statement {
public:
    WhileStatement(const SourceSpan& span, ReferenceWrapperVector<Attribute>&& attributes, Expression& test, CompoundStatement& body)
        : Statement(span)
        , m_attributes(std::move(attributes))
        , m_test(test)
        , m_body(body)
    {
    }
    NodeKind kind() const override { return NodeKind::WhileStatement; }

    ReferenceWrapperVector<Attribute>& attributes() { return m_attributes; }
    const ReferenceWrapperVector<Attribute>& attributes() const { return m_attributes; }
    Expression& test() const { return m_test; }
    CompoundStatement& body() const { return m_body; }

private:
    ReferenceWrapperVector<Attribute> m_attributes;
    Expression& m_test;
    CompoundStatement& m_body;
};

} // namespace WGSL::AST

// These stand outside the namespace because the macro specialises a template of Orrin's and spells
// out WGSL::AST itself. Each accepts exactly one kind. A new statement class needs a line here,
// and its kind must also satisfy isStatementKind, or the cast to Statement fails.
WGSL_AST_CONCRETE_TYPE_TRAITS(AssignmentStatement)
WGSL_AST_CONCRETE_TYPE_TRAITS(BreakStatement)
WGSL_AST_CONCRETE_TYPE_TRAITS(CallStatement)
WGSL_AST_CONCRETE_TYPE_TRAITS(CompoundAssignmentStatement)
WGSL_AST_CONCRETE_TYPE_TRAITS(CompoundStatement)
WGSL_AST_CONCRETE_TYPE_TRAITS(ConstAssertStatement)
WGSL_AST_CONCRETE_TYPE_TRAITS(ContinueStatement)
WGSL_AST_CONCRETE_TYPE_TRAITS(DecrementIncrementStatement)
WGSL_AST_CONCRETE_TYPE_TRAITS(DiscardStatement)
WGSL_AST_CONCRETE_TYPE_TRAITS(ForStatement)
WGSL_AST_CONCRETE_TYPE_TRAITS(IfStatement)
WGSL_AST_CONCRETE_TYPE_TRAITS(LoopStatement)
WGSL_AST_CONCRETE_TYPE_TRAITS(PhonyAssignmentStatement)
WGSL_AST_CONCRETE_TYPE_TRAITS(ReturnStatement)
WGSL_AST_CONCRETE_TYPE_TRAITS(SwitchStatement)
WGSL_AST_CONCRETE_TYPE_TRAITS(VariableStatement)
WGSL_AST_CONCRETE_TYPE_TRAITS(WhileStatement)
