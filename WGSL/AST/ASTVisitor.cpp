/*
 * Walks a WGSL tree depth first and gives passes a default visit for each kind of node. A visit
 * for a family, such as Statement, tests for an earlier error and for stack space, then casts by
 * kind and calls the concrete visit, which hands the children back to visit. A pass overrides the
 * kinds it cares about, and must call the inherited visit or walk the children itself if they are
 * still to be seen. An error stays recorded and ends the walk without exceptions: later visits
 * return early. The stack bound is computed per thread.
 */
#include "WGSL/AST/ASTVisitor.h"

#include "WGSL/AST/ASTAttribute.h"
#include "WGSL/AST/ASTBuilder.h"
#include "WGSL/AST/ASTConstAssert.h"
#include "WGSL/AST/ASTDeclarations.h"
#include "WGSL/AST/ASTDirective.h"
#include "WGSL/AST/ASTExpressions.h"
#include "WGSL/AST/ASTIdentifier.h"
#include "WGSL/AST/ASTStatements.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/TypeCasts.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>

namespace WGSL::AST {

namespace {

// The one message of every walk that runs short of stack; it names no limit, since the depth that fits
// depends on the thread and the pass.
constexpr Orrin::ASCIILiteral stackExhausted = "program is nested too deeply for the stack"_s;

} // namespace

// Per thread, because each thread has its own stack. Zero cannot be mistaken for a computed limit,
// which includes a reserve of at least 64 KiB. constinit guarantees that no initialization code
// runs at first use.
constinit thread_local uintptr_t Detail::stackLimit = 0;

// Stacks grow downward here, so the result is the lowest address frames should reach: the low end
// of the stack plus a reserve. For a stack of 8 MiB an eighth is 1 MiB, cut to 256 KiB; for 1 MiB
// it is 128 KiB.
uintptr_t Detail::computeStackLimit()
{
    auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    uintptr_t low = 0;
    size_t size = 0;
    pthread_attr_t attributes;
    // Zero means success. The attributes are then destroyed even if reading the bounds from them
    // fails.
    if (!pthread_getattr_np(pthread_self(), &attributes)) {
        void* address = nullptr;
        if (!pthread_attr_getstack(&attributes, &address, &size))
            low = reinterpret_cast<uintptr_t>(address);
        pthread_attr_destroy(&attributes);
    }
    // Testing here <= low first keeps the subtraction from wrapping. A distance above size means
    // that this frame is not on the reported stack, so the bounds say nothing about the room left.
    if (!low || !size || here <= low || here - low > size) {
        // Bounds not to be had: assume no more than the smallest stack a thread is commonly given.
        size = 256 * 1024;
        // Counts half of the assumed stack as used, which puts low 128 KiB below this frame. The
        // reserve then comes to 64 KiB and leaves another 64 KiB for the walk. std::min keeps the
        // result from wrapping below address zero.
        low = here - std::min<uintptr_t>(here, size / 2);
    }
    // Left for the work a pass does at a leaf (printing, folding a constant, allocating) and for the
    // sanitizers' own frames: an eighth of the stack, at least 64 KiB and at most 256 KiB.
    uintptr_t reserve = std::clamp<uintptr_t>(size / 8, 64 * 1024, 256 * 1024);
    return low + reserve;
}

// Gives code outside this file the same wording, as the constant itself is local to it.
Orrin::ASCIILiteral stackExhaustedMessage()
{
    return stackExhausted;
}

// The message points at the node where the walk gave up. Recording it makes hasError() true, which
// is what stops the remaining visits while the callers return.
void Visitor::recordStackExhausted(const Node& node)
{
    setError(CompilationMessage(stackExhausted, node.span()));
}

Visitor::~Visitor() = default;

// Family dispatch and the latch test: a pass that recorded an error sees nothing more.
#define CHECK_AND_VISIT(child) \
    do {                       \
        if (!hasError())       \
            visit(child);      \
    } while (0)

// Evaluates its argument once and skips null. The argument must not mention a variable called
// child: inside the macro that name already means the new, uninitialized pointer.
#define CHECK_AND_VISIT_OPTIONAL(pointer) \
    do {                                  \
        if (auto* child = pointer)        \
            CHECK_AND_VISIT(*child);      \
    } while (0)

void Visitor::visit(ShaderModule& shaderModule)
{
    for (auto& directive : shaderModule.directives())
        CHECK_AND_VISIT(directive.get());
    for (auto& declaration : shaderModule.declarations())
        CHECK_AND_VISIT(declaration.get());
}

// The cast selects the overload for the concrete class; visit(directive) without it would call
// this method again without end. The same pattern serves the other families below. Callers may
// hand over a node without testing for an error first, since that is done here.
void Visitor::visit(Directive& directive)
{
    if (hasError() || !hasStackFor(directive))
        return;
    switch (directive.kind()) {
    case NodeKind::DiagnosticDirective:
        visit(static_cast<DiagnosticDirective&>(directive));
        break;
    default:
        break;
    }
}

// Directive and attribute both lead to visit(Diagnostic&), so a pass can handle the two with one
// override.
void Visitor::visit(DiagnosticDirective& directive)
{
    visit(directive.diagnostic());
}

void Visitor::visit(Diagnostic&)
{
}

void Visitor::visit(Declaration& declaration)
{
    if (hasError() || !hasStackFor(declaration))
        return;
    switch (declaration.kind()) {
    case NodeKind::ConstAssert:
        visit(static_cast<ConstAssert&>(declaration));
        break;
    case NodeKind::Function:
        visit(static_cast<Function&>(declaration));
        break;
    case NodeKind::Structure:
        visit(static_cast<Structure&>(declaration));
        break;
    case NodeKind::TypeAlias:
        visit(static_cast<TypeAlias&>(declaration));
        break;
    case NodeKind::Variable:
        visit(static_cast<Variable&>(declaration));
        break;
    default:
        break;
    }
}

// Parameters and return type come before the body, so a pass that records declarations knows the
// parameters by the time it meets their uses.
void Visitor::visit(Function& function)
{
    for (auto& attribute : function.attributes())
        CHECK_AND_VISIT(attribute.get());
    for (auto& parameter : function.parameters())
        CHECK_AND_VISIT(parameter.get());
    for (auto& attribute : function.returnAttributes())
        CHECK_AND_VISIT(attribute.get());
    CHECK_AND_VISIT_OPTIONAL(function.maybeReturnType());
    CHECK_AND_VISIT(function.body());
}

// The variable's own name is not visited, nor are the names of functions, parameters, structures,
// members or accessed fields. Of the visits here, just the one for IdentifierExpression passes on
// an Identifier, so a pass that needs the declared names must read them from their nodes.
void Visitor::visit(Variable& variable)
{
    for (auto& attribute : variable.attributes())
        CHECK_AND_VISIT(attribute.get());
    CHECK_AND_VISIT_OPTIONAL(variable.maybeQualifier());
    CHECK_AND_VISIT_OPTIONAL(variable.maybeTypeName());
    CHECK_AND_VISIT_OPTIONAL(variable.maybeInitializer());
}

void Visitor::visit(Structure& structure)
{
    for (auto& member : structure.members())
        CHECK_AND_VISIT(member.get());
}

// Needs no test between children, as there is just one and its own visit tests for an error.
void Visitor::visit(TypeAlias& alias)
{
    visit(alias.type());
}

void Visitor::visit(ConstAssert& assertion)
{
    visit(assertion.test());
}

void Visitor::visit(Attribute& attribute)
{
    if (hasError() || !hasStackFor(attribute))
        return;
    switch (attribute.kind()) {
// Works only where the class and its NodeKind enumerator share a name. It is undefined after the
// switch because the cast names this method's parameter, and the other families define it again
// with theirs.
#define DISPATCH(name)                                \
    case NodeKind::name:                              \
        visit(static_cast<name&>(attribute));      \
        break;
        DISPATCH(AlignAttribute)
        DISPATCH(BindingAttribute)
        DISPATCH(BlendSrcAttribute)
        DISPATCH(BuiltinAttribute)
        DISPATCH(ConstAttribute)
        DISPATCH(DiagnosticAttribute)
        DISPATCH(GroupAttribute)
        DISPATCH(IdAttribute)
        DISPATCH(InterpolateAttribute)
        DISPATCH(InvariantAttribute)
        DISPATCH(LocationAttribute)
        DISPATCH(MustUseAttribute)
        DISPATCH(SizeAttribute)
        DISPATCH(StageAttribute)
        DISPATCH(WorkgroupSizeAttribute)
#undef DISPATCH
    default:
        break;
    }
}

void Visitor::visit(AlignAttribute& attribute) { visit(attribute.value()); }
void Visitor::visit(BindingAttribute& attribute) { visit(attribute.value()); }
void Visitor::visit(BlendSrcAttribute& attribute) { visit(attribute.value()); }
void Visitor::visit(BuiltinAttribute&) { }
void Visitor::visit(ConstAttribute&) { }
void Visitor::visit(DiagnosticAttribute& attribute) { visit(attribute.diagnostic()); }
void Visitor::visit(GroupAttribute& attribute) { visit(attribute.value()); }
void Visitor::visit(IdAttribute& attribute) { visit(attribute.value()); }
void Visitor::visit(InterpolateAttribute&) { }
void Visitor::visit(InvariantAttribute&) { }
void Visitor::visit(LocationAttribute& attribute) { visit(attribute.value()); }
void Visitor::visit(MustUseAttribute&) { }
void Visitor::visit(SizeAttribute& attribute) { visit(attribute.value()); }
void Visitor::visit(StageAttribute&) { }

void Visitor::visit(WorkgroupSizeAttribute& attribute)
{
    CHECK_AND_VISIT(attribute.x());
    CHECK_AND_VISIT_OPTIONAL(attribute.maybeY());
    CHECK_AND_VISIT_OPTIONAL(attribute.maybeZ());
}

// Type expressions belong to this family too, so the types of variables, parameters and members
// also pass through here. Nested expressions come back here at each level, which is how the stack
// test keeps up with the depth.
void Visitor::visit(Expression& expression)
{
    if (hasError() || !hasStackFor(expression))
        return;
    switch (expression.kind()) {
#define DISPATCH(name)                                \
    case NodeKind::name:                              \
        visit(static_cast<name&>(expression));     \
        break;
        DISPATCH(BinaryExpression)
        DISPATCH(CallExpression)
        DISPATCH(FieldAccessExpression)
        DISPATCH(IdentifierExpression)
        DISPATCH(IdentityExpression)
        DISPATCH(IndexAccessExpression)
        DISPATCH(UnaryExpression)
        DISPATCH(AbstractFloatLiteral)
        DISPATCH(AbstractIntegerLiteral)
        DISPATCH(BoolLiteral)
        DISPATCH(Float32Literal)
        DISPATCH(Float16Literal)
        DISPATCH(Signed32Literal)
        DISPATCH(Unsigned32Literal)
        DISPATCH(ArrayTypeExpression)
        DISPATCH(ElaboratedTypeExpression)
        DISPATCH(ReferenceTypeExpression)
#undef DISPATCH
    default:
        // A kind not listed above is skipped with its whole subtree and without an error. Because
        // of this default, compilers do not warn about a missing enumerator under the usual switch
        // check, so a new expression class has to be added by hand.
        break;
    }
}

void Visitor::visit(AbstractFloatLiteral&) { }
void Visitor::visit(AbstractIntegerLiteral&) { }

// Left before right, recursing on both: for ((a + b) + c) + d the walk is three binary nodes deep
// when it reaches a.
void Visitor::visit(BinaryExpression& expression)
{
    CHECK_AND_VISIT(expression.leftExpression());
    CHECK_AND_VISIT(expression.rightExpression());
}

void Visitor::visit(BoolLiteral&) { }

// An error in the target or an argument stops further visits but not the loop, which runs through
// the remaining arguments doing nothing.
void Visitor::visit(CallExpression& call)
{
    CHECK_AND_VISIT(call.target());
    for (auto& argument : call.arguments())
        CHECK_AND_VISIT(argument.get());
}

void Visitor::visit(FieldAccessExpression& access)
{
    CHECK_AND_VISIT(access.base());
}

void Visitor::visit(Float32Literal&) { }
void Visitor::visit(Float16Literal&) { }

void Visitor::visit(IdentifierExpression& expression)
{
    CHECK_AND_VISIT(expression.identifier());
}

void Visitor::visit(IdentityExpression& expression)
{
    CHECK_AND_VISIT(expression.expression());
}

void Visitor::visit(IndexAccessExpression& access)
{
    CHECK_AND_VISIT(access.base());
    CHECK_AND_VISIT(access.index());
}

// No node of this class is ever made; it has no kind to dispatch on.
void Visitor::visit(PointerDereferenceExpression&) { }

void Visitor::visit(Signed32Literal&) { }

void Visitor::visit(UnaryExpression& expression)
{
    CHECK_AND_VISIT(expression.expression());
}

void Visitor::visit(Unsigned32Literal&) { }

void Visitor::visit(Parameter& parameter)
{
    for (auto& attribute : parameter.attributes())
        CHECK_AND_VISIT(attribute.get());
    CHECK_AND_VISIT(parameter.typeName());
}

void Visitor::visit(Identifier&) { }

void Visitor::visit(Statement& statement)
{
    if (hasError() || !hasStackFor(statement))
        return;
    switch (statement.kind()) {
#define DISPATCH(name)                                \
    case NodeKind::name:                              \
        visit(static_cast<name&>(statement));      \
        break;
        DISPATCH(AssignmentStatement)
        DISPATCH(BreakStatement)
        DISPATCH(CallStatement)
        DISPATCH(CompoundAssignmentStatement)
        DISPATCH(CompoundStatement)
        DISPATCH(ConstAssertStatement)
        DISPATCH(ContinueStatement)
        DISPATCH(DecrementIncrementStatement)
        DISPATCH(DiscardStatement)
        DISPATCH(ForStatement)
        DISPATCH(IfStatement)
        DISPATCH(LoopStatement)
        DISPATCH(PhonyAssignmentStatement)
        DISPATCH(ReturnStatement)
        DISPATCH(SwitchStatement)
        DISPATCH(VariableStatement)
        DISPATCH(WhileStatement)
#undef DISPATCH
    default:
        break;
    }
}

void Visitor::visit(AssignmentStatement& statement)
{
    CHECK_AND_VISIT(statement.lhs());
    CHECK_AND_VISIT(statement.rhs());
}

void Visitor::visit(BreakStatement&) { }

// A pass that overrides visit(Expression&) does not see this call there; it needs
// visit(CallExpression&) to catch calls in both positions.
void Visitor::visit(CallStatement& statement)
{
    // Straight to the call's own visit, not through the expression family.
    CHECK_AND_VISIT(statement.call());
}

void Visitor::visit(CompoundAssignmentStatement& statement)
{
    CHECK_AND_VISIT(statement.leftExpression());
    CHECK_AND_VISIT(statement.rightExpression());
}

void Visitor::visit(CompoundStatement& statement)
{
    for (auto& child : statement.statements())
        CHECK_AND_VISIT(child.get());
}

// Leads to the same visit(ConstAssert&) as an assertion at module level, so one override covers
// both.
void Visitor::visit(ConstAssertStatement& statement)
{
    CHECK_AND_VISIT(statement.assertion());
}

void Visitor::visit(ContinueStatement&) { }

void Visitor::visit(DecrementIncrementStatement& statement)
{
    CHECK_AND_VISIT(statement.expression());
}

void Visitor::visit(DiscardStatement&) { }

// Follows the order of the source, not of execution: the update is visited before the body. A pass
// that tracks control flow has to override this.
void Visitor::visit(ForStatement& statement)
{
    CHECK_AND_VISIT_OPTIONAL(statement.maybeInitializer());
    CHECK_AND_VISIT_OPTIONAL(statement.maybeTest());
    CHECK_AND_VISIT_OPTIONAL(statement.maybeUpdate());
    CHECK_AND_VISIT(statement.body());
}

// An else-if is an IfStatement in the false body, so a long chain deepens the recursion by one
// statement for each link.
void Visitor::visit(IfStatement& statement)
{
    for (auto& attribute : statement.attributes())
        CHECK_AND_VISIT(attribute.get());
    CHECK_AND_VISIT(statement.test());
    CHECK_AND_VISIT(statement.trueBody());
    CHECK_AND_VISIT_OPTIONAL(statement.maybeFalseBody());
}

// The body is walked as a bare list of statements, so visit(CompoundStatement&) is not called for
// it. A pass that opens a scope there has to do so for loops separately.
void Visitor::visit(LoopStatement& statement)
{
    for (auto& attribute : statement.attributes())
        CHECK_AND_VISIT(attribute.get());
    for (auto& child : statement.body())
        CHECK_AND_VISIT(child.get());
    if (auto& continuing = statement.continuing())
        CHECK_AND_VISIT(*continuing);
}

void Visitor::visit(PhonyAssignmentStatement& statement)
{
    CHECK_AND_VISIT(statement.rhs());
}

void Visitor::visit(ReturnStatement& statement)
{
    CHECK_AND_VISIT_OPTIONAL(statement.maybeExpression());
}

// The default clause is kept apart from the others and visited last, so its position in the source
// cannot be learned from the order of visits.
void Visitor::visit(SwitchStatement& statement)
{
    CHECK_AND_VISIT(statement.value());
    for (auto& attribute : statement.bodyAttributes())
        CHECK_AND_VISIT(attribute.get());
    for (auto& clause : statement.clauses())
        CHECK_AND_VISIT(clause);
    CHECK_AND_VISIT(statement.defaultClause());
}

void Visitor::visit(VariableStatement& statement)
{
    CHECK_AND_VISIT(statement.variable());
}

void Visitor::visit(WhileStatement& statement)
{
    CHECK_AND_VISIT(statement.test());
    CHECK_AND_VISIT(statement.body());
}

void Visitor::visit(ArrayTypeExpression& type)
{
    CHECK_AND_VISIT_OPTIONAL(type.maybeElementType());
    CHECK_AND_VISIT_OPTIONAL(type.maybeElementCount());
}

// Walks just the arguments; the base is a name and is left to the pass.
void Visitor::visit(ElaboratedTypeExpression& type)
{
    for (auto& argument : type.arguments())
        CHECK_AND_VISIT(argument.get());
}

void Visitor::visit(ReferenceTypeExpression& type)
{
    CHECK_AND_VISIT(type.type());
}

void Visitor::visit(StructureMember& member)
{
    for (auto& attribute : member.attributes())
        CHECK_AND_VISIT(attribute.get());
    CHECK_AND_VISIT(member.type());
}

void Visitor::visit(VariableQualifier&) { }

void Visitor::visit(SwitchClause& clause)
{
    for (auto& selector : clause.selectors)
        CHECK_AND_VISIT(selector.get());
    CHECK_AND_VISIT(clause.body);
}

// The break condition comes after the body because it may use names declared there. The attributes
// are visited between the two.
void Visitor::visit(Continuing& continuing)
{
    for (auto& statement : continuing.body)
        CHECK_AND_VISIT(statement.get());
    for (auto& attribute : continuing.attributes)
        CHECK_AND_VISIT(attribute.get());
    CHECK_AND_VISIT_OPTIONAL(continuing.breakIf);
}

} // namespace WGSL::AST
