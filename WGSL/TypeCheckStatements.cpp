/*
 * Checks the statements of WGSL function bodies: one dispatching visit picks an overload by
 * statement kind, and bodies recurse back into it. The overloads type their operands through
 * infer, test the resulting types, and hand the first error up as a Result, which ends the walk.
 * Scope objects on m_scopes are destroyed in reverse order on every exit, so the point where one
 * is constructed decides which names a test, update or body can see. State outliving one statement
 * sits in checker fields: the expected return type, plus the continue offset and loop numbers that
 * mark declarations a continuing block cannot reach.
 */
#include "WGSL/TypeChecker.h"

#include "WGSL/WGSLShaderModule.h"
#include "orrin/HashSet.h"
#include "orrin/SetForScope.h"
#include "orrin/TypeCasts.h"
#include "orrin/text/StringConcatenate.h"

namespace WGSL {

namespace {

// A test passes when it is bool or reads as bool (a readable reference to bool).
bool isBoolTest(const TypeStore& types, const Type* type)
{
    return type == types.boolType() || conversionRank(type, types.boolType()).exists();
}

// Gives null for anything that is not a reference; the storing statements below take null to mean
// that the expression names no memory to write to.
const Types::Reference* asReference(const Type* type)
{
    return std::get_if<Types::Reference>(&type->variant());
}

// A loop body, a for statement and a while statement each track their own first `continue`.
class FirstContinueScope {
public:
    // Saves the enclosing loop's offset before overwriting it. UINT32_MAX stands for "no continue
    // yet": std::min replaces it with any real offset, and no declaration's offset compares
    // greater than it.
    explicit FirstContinueScope(uint32_t& offset)
        : m_offset(offset)
        , m_saved(offset)
    {
        offset = UINT32_MAX;
    }
    // Runs on early error returns too, so a `continue` in an inner loop never counts as one of the
    // outer loop.
    ~FirstContinueScope() { m_offset = m_saved; }

private:
    uint32_t& m_offset;
    uint32_t m_saved;
};

} // namespace

// Nested statements come back through here, which makes this the place to bound recursion: deeply
// nested source gets an ordinary error before the native stack runs out.
Result<void> TypeChecker::visit(AST::Statement& statement)
{
    if (AST::stackIsNearlyExhausted())
        return CompilationMessage(AST::stackExhaustedMessage(), statement.span());
    switch (statement.kind()) {
    case AST::NodeKind::AssignmentStatement:
        return visit(knownKindCast<AST::AssignmentStatement>(statement));
    case AST::NodeKind::BreakStatement:
        return { };
    case AST::NodeKind::DiscardStatement:
        // Nothing to type; the fact is recorded against the body being checked.
        noteBodyFact(BodyFact::UsesStageLimitedFeature);
        return { };
    case AST::NodeKind::CallStatement:
        return visit(knownKindCast<AST::CallStatement>(statement));
    case AST::NodeKind::CompoundAssignmentStatement:
        return visit(knownKindCast<AST::CompoundAssignmentStatement>(statement));
    case AST::NodeKind::CompoundStatement:
        return visit(knownKindCast<AST::CompoundStatement>(statement));
    case AST::NodeKind::ConstAssertStatement:
        return visit(knownKindCast<AST::ConstAssertStatement>(statement).assertion());
    // The smallest offset wins: with continues at offsets 40 and 90, 40 is kept. One nested in an
    // if or switch still counts for the enclosing loop, since those statements open no
    // FirstContinueScope.
    case AST::NodeKind::ContinueStatement:
        // Declarations after this point of the loop body are out of reach of the continuing block.
        m_firstContinueOffset = std::min(m_firstContinueOffset, statement.span().offset);
        return { };
    case AST::NodeKind::DecrementIncrementStatement:
        return visit(knownKindCast<AST::DecrementIncrementStatement>(statement));
    case AST::NodeKind::ForStatement:
        return visit(knownKindCast<AST::ForStatement>(statement));
    case AST::NodeKind::IfStatement:
        return visit(knownKindCast<AST::IfStatement>(statement));
    case AST::NodeKind::LoopStatement:
        return visit(knownKindCast<AST::LoopStatement>(statement));
    case AST::NodeKind::PhonyAssignmentStatement:
        return visit(knownKindCast<AST::PhonyAssignmentStatement>(statement));
    case AST::NodeKind::ReturnStatement:
        return visit(knownKindCast<AST::ReturnStatement>(statement));
    case AST::NodeKind::SwitchStatement:
        return visit(knownKindCast<AST::SwitchStatement>(statement));
    case AST::NodeKind::VariableStatement:
        return visit(knownKindCast<AST::VariableStatement>(statement).variable());
    case AST::NodeKind::WhileStatement:
        return visit(knownKindCast<AST::WhileStatement>(statement));
    default:
        break;
    }
    // Reached when a node kind has no case above. A new statement kind needs its own case, or
    // checking it stops the process here.
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

Result<void> TypeChecker::visit(AST::AssignmentStatement& statement)
{
    // The target is typed before the value, so when both are faulty the error reported is the
    // target's.
    TYPE_CHECK_TRY_ASSIGN(targetType, infer(statement.lhs(), Evaluation::Runtime, DiscardResult::No));
    TYPE_CHECK_TRY_ASSIGN(valueType, infer(statement.rhs(), Evaluation::Runtime, DiscardResult::No));

    auto* reference = asReference(targetType);
    if (!reference)
        return CompilationMessage(Orrin::makeString("cannot assign to a value of type '"_s, *targetType, "'"_s), statement.span());
    if (reference->accessMode == AccessMode::Read)
        return CompilationMessage(Orrin::makeString("cannot store into a read-only type '"_s, *targetType, "'"_s), statement.span());
    if (hasDuplicateSwizzleComponents(statement.lhs()))
        return CompilationMessage("cannot assign to swizzle with duplicate components"_s, statement.span());

    auto* elementType = reference->element;
    // Atomics and runtime-sized arrays (alone or inside structures) cannot be copied: such a store
    // would otherwise pass here and reach the generated code.
    if (!elementType->isConstructible())
        return CompilationMessage(Orrin::makeString("cannot store into a non-constructible type '"_s, *targetType, "'"_s), statement.span());
    // Types are compared by pointer first; a conversion is looked for only when they differ.
    // Storing `1` into an f32 passes because an abstract integer converts to f32.
    if (valueType != elementType && !conversionRank(valueType, elementType).exists())
        return CompilationMessage(Orrin::makeString("cannot assign value of type '"_s, *valueType, "' to '"_s, *elementType, "'"_s), statement.span());
    // The value takes the type it is stored as, not the one it was inferred with: the `1` stored
    // into an f32 is recorded as f32. Its constant, if there is one, is then converted to match,
    // and a failure there fails the statement.
    statement.rhs().setInferredType(elementType);
    return convertValue(statement.rhs().span(), elementType, statement.rhs().constantValue());
}

Result<void> TypeChecker::visit(AST::CallStatement& statement)
{
    // DiscardResult::Yes tells infer that nobody uses the value; the other statements here consume
    // theirs and pass No.
    TYPE_CHECK_TRY(infer(statement.call(), Evaluation::Runtime, DiscardResult::Yes));
    return { };
}

Result<void> TypeChecker::visit(AST::CompoundAssignmentStatement& statement)
{
    TYPE_CHECK_TRY_ASSIGN(targetType, infer(statement.lhs(), Evaluation::Runtime, DiscardResult::No));

    auto* reference = asReference(targetType);
    if (!reference)
        return CompilationMessage(Orrin::makeString("cannot assign to a value of type '"_s, *targetType, "'"_s), statement.span());
    if (reference->accessMode == AccessMode::Read)
        return CompilationMessage(Orrin::makeString("cannot store into a read-only type '"_s, *targetType, "'"_s), statement.span());
    if (hasDuplicateSwizzleComponents(statement.lhs()))
        return CompilationMessage("cannot assign to swizzle with duplicate components"_s, statement.span());

    // Typed as the binary operation `target op value`, so an overload error names the reference type.
    TYPE_CHECK_TRY(binaryExpression(statement.span(), nullptr, statement.operation(), statement.lhs(), statement.rhs(), true));
    // The overload choice records the loaded value's type on its operands; the target stays the reference it
    // stores through, as the target of a plain assignment is.
    statement.lhs().setInferredType(targetType);
    // binaryExpression leaves its result in checker fields instead of returning it. Both are taken
    // and cleared here so that no stale result is pending when the next expression is typed.
    auto* resultType = m_inferredType;
    m_inferredType = nullptr;
    m_inferredEvaluation = std::nullopt;
    ORRIN_RELEASE_ASSERT(resultType);
    // No conversion is tried, the types must be identical. With an f32 `x` and a vec3<f32> `v`, `x
    // *= v` gives vec3<f32>, which does not match f32 and is refused.
    if (resultType != reference->element)
        return CompilationMessage(Orrin::makeString("cannot assign '"_s, *resultType, "' to '"_s, *reference->element, "'"_s), statement.span());
    return { };
}

Result<void> TypeChecker::visit(AST::CompoundStatement& statement)
{
    Scopes::ContextScope blockScope(&m_scopes);
    TYPE_CHECK_TRY(visitStatements(statement.statements()));
    return { };
}

Result<void> TypeChecker::visit(AST::DecrementIncrementStatement& statement)
{
    TYPE_CHECK_TRY_ASSIGN(type, infer(statement.expression(), Evaluation::Runtime, DiscardResult::No));
    auto* reference = asReference(type);
    if (!reference)
        return CompilationMessage(Orrin::makeString("cannot modify a value of type '"_s, *type, "'"_s), statement.span());
    if (reference->accessMode == AccessMode::Read)
        return CompilationMessage(Orrin::makeString("cannot modify read-only type '"_s, *type, "'"_s), statement.span());
    auto* element = reference->element;
    // The element type is tested rather than the reference, so an f32 variable fails both
    // conversions and gets the message below.
    if (!conversionRank(element, m_types.i32Type()).exists() && !conversionRank(element, m_types.u32Type()).exists()) {
        auto word = statement.operation() == AST::DecrementIncrementStatement::Operation::Increment ? "increment"_s : "decrement"_s;
        return CompilationMessage(Orrin::makeString(word, " can only be applied to integers, found "_s, *element), statement.span());
    }
    return { };
}

Result<void> TypeChecker::visit(AST::ForStatement& statement)
{
    // Holds the initializer's variable, keeping it visible to the test, update and body but not to
    // statements after the loop.
    Scopes::ContextScope forScope(&m_scopes);
    FirstContinueScope continueScope(m_firstContinueOffset);
    if (auto* initializer = statement.maybeInitializer())
        TYPE_CHECK_TRY(visit(*initializer));
    if (auto* test = statement.maybeTest()) {
        TYPE_CHECK_TRY_ASSIGN(testType, infer(*test, Evaluation::Runtime, DiscardResult::No));
        if (!isBoolTest(m_types, testType))
            return CompilationMessage(Orrin::makeString("for-loop condition must be bool, got "_s, *testType), test->span());
    }
    // Checked before the body although it runs after it, so its names cannot resolve to the body's
    // declarations.
    if (auto* update = statement.maybeUpdate())
        TYPE_CHECK_TRY(visit(*update));
    // A second scope inside the header's, so the body may redeclare the initializer's name. The
    // body's statements are visited directly, not as a CompoundStatement, which would open one
    // more scope.
    Scopes::ContextScope bodyScope(&m_scopes);
    TYPE_CHECK_TRY(visitStatements(statement.body().statements()));
    return { };
}

Result<void> TypeChecker::visit(AST::IfStatement& statement)
{
    TYPE_CHECK_TRY_ASSIGN(testType, infer(statement.test(), Evaluation::Runtime, DiscardResult::No));
    if (!isBoolTest(m_types, testType))
        return CompilationMessage(Orrin::makeString("expected 'bool', found '"_s, *testType, "'"_s), statement.test().span());
    {
        // The braces end this scope before the else branch is visited, hiding the true body's
        // declarations from it.
        Scopes::ContextScope trueScope(&m_scopes);
        TYPE_CHECK_TRY(visitStatements(statement.trueBody().statements()));
    }
    // Goes through the dispatcher, so `else if` recurses as another IfStatement under the stack
    // check, and a plain block opens its own scope.
    if (auto* falseBody = statement.maybeFalseBody())
        TYPE_CHECK_TRY(visit(*falseBody));
    return { };
}

Result<void> TypeChecker::visit(AST::LoopStatement& statement)
{
    Scopes::ContextScope loopScope(&m_scopes);
    TYPE_CHECK_TRY(visitAttributes(statement.attributes()));
    FirstContinueScope continueScope(m_firstContinueOffset);
    // Incremented before use because 0 is taken: in m_declaredAfterContinue it means "not declared
    // after a continue".
    uint32_t loop = ++m_loopCount;
    for (auto& child : statement.body()) {
        auto& body = child.get();
        // Only declarations directly in the loop body are marked, as those in nested blocks are
        // out of scope by the continuing block. With the first continue at offset 40, a `let` at
        // 60 is marked and one at 20 is not.
        bool afterContinue = body.kind() == AST::NodeKind::VariableStatement && body.span().offset > m_firstContinueOffset;
        // Restored after each child, so the mark covers a single declaration. Any other statement
        // is visited with 0.
        Orrin::SetForScope declaredAfterContinue(m_declaredAfterContinue, afterContinue ? loop : 0);
        TYPE_CHECK_TRY(visit(body));
    }
    // Inside the loop's scope: the continuing block sees the body's declarations.
    if (auto& continuing = statement.continuing()) {
        // A stack, since a continuing block may itself contain loops with continuing blocks; the
        // innermost is last.
        m_continuingLoops.append(loop);
        // The result is held back so that the loop number is popped on failure as well, before the
        // error is passed on.
        auto result = visit(*continuing);
        m_continuingLoops.removeLast();
        TYPE_CHECK_TRY(std::move(result));
    }
    return { };
}

Result<void> TypeChecker::visit(AST::Continuing& continuing)
{
    Scopes::ContextScope continuingScope(&m_scopes);
    TYPE_CHECK_TRY(visitAttributes(continuing.attributes));
    TYPE_CHECK_TRY(visitStatements(continuing.body));
    // Typed while continuingScope is still open, so the condition can use variables declared in
    // the continuing block.
    if (auto* breakIf = continuing.breakIf) {
        TYPE_CHECK_TRY_ASSIGN(testType, infer(*breakIf, Evaluation::Runtime, DiscardResult::No));
        // Unlike the if statement's message, this one leaves the type unquoted.
        if (!isBoolTest(m_types, testType))
            return CompilationMessage(Orrin::makeString("expected 'bool', found "_s, *testType), breakIf->span());
    }
    return { };
}

Result<void> TypeChecker::visit(AST::PhonyAssignmentStatement& statement)
{
    TYPE_CHECK_TRY_ASSIGN(type, infer(statement.rhs(), Evaluation::Runtime, DiscardResult::No));
    // Only references get the element check. Textures and samplers are let through although they
    // are not constructible, while an atomic or a runtime-sized array is refused.
    if (auto* reference = asReference(type)) {
        auto* element = reference->element;
        if (!element->isConstructible() && !element->isTexture() && !element->isSampler())
            return CompilationMessage(Orrin::makeString("cannot assign '"_s, *element, "' to '_' because it is not constructible"_s), statement.rhs().span());
    }
    return { };
}

Result<void> TypeChecker::visit(AST::ReturnStatement& statement)
{
    // Must be set before a body is visited. A function without a result needs the void type here,
    // not null, because a bare `return;` is compared as void.
    ORRIN_RELEASE_ASSERT(m_returnType);
    auto* value = statement.maybeExpression();
    const Type* valueType = m_types.voidType();
    if (value) {
        TYPE_CHECK_TRY_ASSIGN(inferredType, infer(*value, Evaluation::Runtime, DiscardResult::No));
        valueType = inferredType;
    }
    if (valueType != m_returnType && !conversionRank(valueType, m_returnType).exists())
        return CompilationMessage(Orrin::makeString("return statement type does not match its function return type, returned '"_s, *valueType, "', expected '"_s, *m_returnType, "'"_s), statement.span());
    if (value) {
        // As in an assignment, the value is recorded with the type it is returned as: `return 1;`
        // in a function returning f32 becomes an f32 constant.
        value->setInferredType(m_returnType);
        TYPE_CHECK_TRY(convertValue(value->span(), m_returnType, value->constantValue()));
    }
    return { };
}

Result<void> TypeChecker::visit(AST::SwitchStatement& statement)
{
    TYPE_CHECK_TRY_ASSIGN(selectorType, infer(statement.value(), Evaluation::Runtime, DiscardResult::No));
    if (!satisfies(selectorType, Constraints::ConcreteInteger))
        return CompilationMessage("switch selector must be of type i32 or u32"_s, statement.value().span());
    TYPE_CHECK_TRY(visitAttributes(statement.bodyAttributes()));

    // Widened by the case selectors; used only to compare them, never recorded.
    const Type* commonType = selectorType;
    // Shared by all clauses and keyed by value alone, so `case 1, 2` followed by `case 2` is
    // refused, and so are `1` and `1u` together.
    Orrin::HashSet<int64_t> seenValues;
    // Abstract-integer selector values, checked against the final common type once it is known.
    Orrin::Vector<std::pair<AST::Expression*, int64_t>> abstractValues;

    // Captures by reference: each clause sees the common type and the values left by the clauses
    // visited before it.
    auto visitClause = [&](AST::SwitchClause& clause) -> Result<void> {
        for (auto& element : clause.selectors) {
            auto& selector = element.get();
            TYPE_CHECK_TRY_ASSIGN(caseType, infer(selector, Evaluation::Runtime, DiscardResult::No));
            // Typed under the runtime limit, so that a let, a var, a parameter or an override is refused here with
            // this message rather than the general stage message; the writer prints a selector as a Metal case
            // label, which takes nothing but a constant.
            if (selector.evaluation() != Evaluation::Constant)
                return CompilationMessage("case selector must be a constant expression"_s, selector.span());
            // A selector may carry no constant value; it then skips the duplicate and range checks
            // but still has its type compared.
            auto& constant = selector.constantValue();
            if (constant) {
                auto kind = constant->kind();
                if (kind == ConstantKind::Int || kind == ConstantKind::Unsigned || kind == ConstantKind::LongLong) {
                    int64_t value = constant->integerValue();
                    if (!seenValues.add(value).inserted)
                        return CompilationMessage(Orrin::makeString("the case selector value '"_s, value, "' appears more than once in the switch statement"_s), selector.span());
                    if (kind == ConstantKind::LongLong)
                        abstractValues.append({ &selector, value });
                }
            }
            if (caseType == commonType || conversionRank(caseType, commonType).exists())
                continue;
            // Widening stays among the integers: an abstract-integer selector would otherwise take a float
            // case (`case 1.5`) and let a switch over a non-integer through.
            if (conversionRank(commonType, caseType).exists() && satisfies(caseType, Constraints::ConcreteInteger)) {
                // In `switch 1`, `case 2u` turns the common type from abstract integer into u32. A
                // later `case 3i` is then refused, because i32 and u32 do not convert to each
                // other.
                commonType = caseType;
                continue;
            }
            return CompilationMessage(Orrin::makeString("the case selector values must have the same type as the selector expression: the selector expression has type '"_s, *commonType, "' and case selector has type '"_s, *caseType, "'"_s), selector.span());
        }
        // Opened after the selectors are typed, so they cannot see the clause's own declarations.
        Scopes::ContextScope clauseScope(&m_scopes);
        TYPE_CHECK_TRY(visitStatements(clause.body.statements()));
        return { };
    };

    // The default clause comes first, whatever its place in the source.
    TYPE_CHECK_TRY(visitClause(statement.defaultClause()));
    for (auto& clause : statement.clauses())
        TYPE_CHECK_TRY(visitClause(clause));

    // The selectors are not converted, so a value that the switch's type cannot hold would otherwise
    // pass unnoticed (`case 5000000000` in a switch over an i32).
    const Type* concreteType = commonType;
    // A switch over a variable keeps a reference as its common type, which would never equal
    // i32Type() below.
    if (auto* reference = asReference(concreteType))
        concreteType = reference->element;
    // Still abstract means that neither the selector nor a case named a concrete type; i32 is the
    // default for abstract integers.
    if (concreteType == m_types.abstractIntType())
        concreteType = m_types.i32Type();
    bool isSigned = concreteType == m_types.i32Type();
    // Bounds are kept in 64 bits to fit both ranges: -2147483648 to 2147483647 for i32, 0 to
    // 4294967295 for u32.
    int64_t minimum = isSigned ? INT32_MIN : 0;
    int64_t maximum = isSigned ? INT32_MAX : static_cast<int64_t>(UINT32_MAX);
    // Has to wait for the last clause. In `switch 1`, `case 3000000000` is too large for i32, but
    // is accepted if another clause has `case 2u` and makes the type u32.
    for (auto& [selector, value] : abstractValues) {
        if (value < minimum || value > maximum)
            return CompilationMessage(Orrin::makeString("value "_s, value, " cannot be represented as '"_s, *concreteType, "'"_s), selector->span());
    }
    return { };
}

Result<void> TypeChecker::visit(AST::WhileStatement& statement)
{
    FirstContinueScope continueScope(m_firstContinueOffset);
    TYPE_CHECK_TRY_ASSIGN(testType, infer(statement.test(), Evaluation::Runtime, DiscardResult::No));
    if (!isBoolTest(m_types, testType))
        return CompilationMessage(Orrin::makeString("while condition must be bool, got "_s, *testType), statement.test().span());
    // Opened after the test is typed, so the condition cannot name variables of the body. With no
    // initializer, the header needs no scope of its own.
    Scopes::ContextScope bodyScope(&m_scopes);
    TYPE_CHECK_TRY(visitStatements(statement.body().statements()));
    return { };
}

} // namespace WGSL
