#include "WGSL/TypeChecker.h"

#include "WGSL/ConstantConversion.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/SetForScope.h"
#include "orrin/text/StringConcatenate.h"

#include <cstring>
#include <utility>

namespace WGSL {

// The one text of a stage violation, shared by expressions and by the names inside them.
static CompilationMessage stageError(const SourceSpan& span, Evaluation requested, Evaluation limit)
{
    return CompilationMessage(makeString("cannot use "_s, evaluationWord(requested), " value in "_s, evaluationWord(limit), " expression"_s), span);
}

Result<const Type*> TypeChecker::infer(AST::Expression& expression, Evaluation requested, DiscardResult discard)
{
    if (requested > m_evaluationLimit)
        return stageError(expression.span(), requested, m_evaluationLimit);
    // The checker recurses along the tree; a worker thread's stack may be too small for the deepest trees.
    if (AST::stackIsNearlyExhausted())
        return CompilationMessage(AST::stackExhaustedMessage(), expression.span());

    Result<void> result;
    {
        Orrin::SetForScope limitScope(m_evaluationLimit, requested);
        Orrin::SetForScope discardScope(m_discardResult, discard);
        result = visit(expression);
    }
    if (result.hasError()) {
        // A failed visit may have left half its facts behind; they must not leak into the next one.
        m_inferredType = nullptr;
        m_inferredEvaluation = std::nullopt;
        return std::move(result.error());
    }

    ORRIN_RELEASE_ASSERT(m_inferredEvaluation);
    const Type* type = m_inferredType;
    expression.setInferredType(type);
    expression.setEvaluation(*m_inferredEvaluation);
    // Asked of every expression: once a body is known to hold such a value, its later expressions need no test.
    if (m_currentFunction && !m_bodyFacts.contains(BodyFact::HoldsPointerOrHandle) && givesHoldsPointerOrHandle(type))
        m_bodyFacts.add(BodyFact::HoldsPointerOrHandle);
    m_inferredType = nullptr;
    m_inferredEvaluation = std::nullopt;
    return type;
}

Result<const Type*> TypeChecker::check(AST::Expression& expression, Constraint constraint, Evaluation evaluation)
{
    TYPE_CHECK_TRY_ASSIGN(type, infer(expression, evaluation, DiscardResult::No));
    const Type* promoted = satisfyOrPromote(type, constraint, m_types);
    if (!promoted)
        return static_cast<const Type*>(nullptr);
    TYPE_CHECK_TRY(convertValue(expression.span(), promoted, expression.constantValue()));
    return promoted;
}

// The key of a scalar's shared box: its type and exact bits, so that -0.0 and 0.0, or two NaNs, never share.
// False for composite values, which are not shared.
static bool scalarBoxKey(const ConstantValue& value, const Type* type, TypeChecker::ScalarBoxKey& key)
{
    key = { type, 0, static_cast<uint8_t>(value.kind()) };
    auto copyBits = [&](const auto& scalar) {
        static_assert(sizeof(scalar) <= sizeof(key.bits));
        std::memcpy(&key.bits, &scalar, sizeof(scalar));
    };
    switch (value.kind()) {
    case ConstantKind::Float: copyBits(value.get<float>()); return true;
    case ConstantKind::Half: copyBits(value.get<half>()); return true;
    case ConstantKind::Double: copyBits(value.get<double>()); return true;
    case ConstantKind::Int: copyBits(value.get<int>()); return true;
    case ConstantKind::Unsigned: copyBits(value.get<unsigned>()); return true;
    case ConstantKind::LongLong: copyBits(value.get<long long>()); return true;
    case ConstantKind::Bool: key.bits = value.get<bool>(); return true;
    default:
        return false;
    }
}

Result<void> TypeChecker::convertValue(const SourceSpan& span, const Type* target, OptionalConstantValue& value)
{
    if (!value)
        return { };
    ORRIN_RELEASE_ASSERT(target);
    // A value is never a reference; the conversion is to what the reference holds.
    if (auto* reference = std::get_if<Types::Reference>(&target->variant()))
        target = reference->element;
    if (value.convertedType() == target)
        return { };

    // A scalar is converted on the side and takes the module's box of the result straight away, rather than
    // copying its box first and dropping the copy again when a box of that value exists already. A failed
    // conversion takes the general way below, which gives the message.
    if (value->kind() < ConstantKind::Array) {
        // The same few literals and constants are converted to the same types over and over. Only the
        // module's shared boxes, which have a converted type, are met again.
        bool shared = value.convertedType();
        ScalarConversionKey conversionKey { value.box(), target };
        size_t conversionHash = 0;
        if (shared) {
            conversionHash = m_scalarConversions.hashOf(conversionKey);
            if (auto* known = m_scalarConversions.find(conversionKey, conversionHash)) {
                value = known->result;
                return { };
            }
        }
        ConstantValue converted = *value;
        ScalarBoxKey key;
        if (convertValueImpl(span, target, converted) && scalarBoxKey(converted, target, key)) {
            OptionalConstantValue source = value;
            adoptScalarBox(value, key, std::move(converted));
            if (shared)
                m_scalarConversions.add(std::move(conversionKey), conversionHash, ScalarConversion { std::move(source), value });
            return { };
        }
    }

    // Taking the value for writing copies a box that is shared (with a const declaration and its
    // other uses), which therefore keep their own value.
    if (value.referenceCount() > 1)
        TYPE_CHECK_TRY(chargeFoldedConstant(target, span));
    if (convertValueImpl(span, target, value.mutableValue())) {
        value.setConvertedType(target);
        shareScalarBox(value);
        return { };
    }
    if (m_shortCircuiting) {
        value = std::nullopt;
        return { };
    }
    // The value is printed as the failed conversion left it: the elements before the one that does
    // not fit are already converted.
    return unrepresentableConstant(*value, target, span);
}

CompilationMessage unrepresentableConstant(const ConstantValue& value, const Type* type, const SourceSpan& span)
{
    return CompilationMessage(makeString("value "_s, value, " cannot be represented as '"_s, *type, "'"_s), span);
}

void TypeChecker::shareScalarBox(OptionalConstantValue& value)
{
    if (!value || !value.convertedType())
        return;
    ScalarBoxKey key;
    if (!scalarBoxKey(*value, value.convertedType(), key))
        return;
    size_t hash = m_scalarBoxes.hashOf(key);
    if (auto* shared = m_scalarBoxes.find(key, hash))
        value = *shared;
    else
        m_scalarBoxes.add(std::move(key), hash, OptionalConstantValue(value));
}

void TypeChecker::adoptScalarBox(OptionalConstantValue& value, const ScalarBoxKey& key, ConstantValue&& scalar)
{
    size_t hash = m_scalarBoxes.hashOf(key);
    if (auto* shared = m_scalarBoxes.find(key, hash)) {
        value = *shared;
        return;
    }
    value = std::move(scalar);
    value.setConvertedType(key.type);
    m_scalarBoxes.add(ScalarBoxKey(key), hash, OptionalConstantValue(value));
}

template<typename T>
Result<void> TypeChecker::setConstantValue(T& expression, const Type* type, ConstantValue&& value)
{
    // A folded scalar is converted before it is boxed and takes the module's box of the result, rather
    // than a box of its own that the conversion would replace at once. A failed conversion takes the
    // general way below, which gives the message.
    if (value.kind() < ConstantKind::Array) {
        const Type* target = type;
        if (auto* reference = std::get_if<Types::Reference>(&target->variant()))
            target = reference->element;
        ConstantValue converted = value;
        ScalarBoxKey key;
        if (convertValueImpl(expression.span(), target, converted) && scalarBoxKey(converted, target, key)) {
            adoptScalarBox(expression.constantValue(), key, std::move(converted));
            return { };
        }
    }
    TYPE_CHECK_TRY(chargeFoldedConstant(type, expression.span()));
    // Assigning writes in place only into a box nobody else holds.
    expression.constantValue() = std::move(value);
    return convertValue(expression.span(), type, expression.constantValue());
}

template Result<void> TypeChecker::setConstantValue<AST::Expression>(AST::Expression&, const Type*, ConstantValue&&);
template Result<void> TypeChecker::setConstantValue<AST::CallExpression>(AST::CallExpression&, const Type*, ConstantValue&&);

template<typename Literal>
static void setLiteralConstant(TypeChecker& checker, Literal& literal, const Type* type, ConstantValue&& value)
{
    // A literal's value is already in its type's representation.
    TypeChecker::ScalarBoxKey key;
    bool isScalar = scalarBoxKey(value, type, key);
    ORRIN_RELEASE_ASSERT(isScalar);
    checker.adoptScalarBox(literal.constantValue(), key, std::move(value));
}

// The type and value of a literal, in its type's representation: the one place the literal kinds differ.
static std::pair<const Type*, ConstantValue> literalTypeAndValue(TypeStore& types, AST::Expression& literal)
{
    switch (literal.kind()) {
    case AST::NodeKind::AbstractFloatLiteral:
        return { types.abstractFloatType(), knownKindCast<AST::AbstractFloatLiteral>(literal).value() };
    case AST::NodeKind::AbstractIntegerLiteral:
        return { types.abstractIntType(), static_cast<long long>(knownKindCast<AST::AbstractIntegerLiteral>(literal).value()) };
    case AST::NodeKind::BoolLiteral:
        return { types.boolType(), knownKindCast<AST::BoolLiteral>(literal).value() };
    case AST::NodeKind::Float32Literal:
        return { types.f32Type(), knownKindCast<AST::Float32Literal>(literal).value() };
    case AST::NodeKind::Float16Literal:
        return { types.f16Type(), knownKindCast<AST::Float16Literal>(literal).value() };
    case AST::NodeKind::Signed32Literal:
        return { types.i32Type(), static_cast<int>(knownKindCast<AST::Signed32Literal>(literal).value()) };
    case AST::NodeKind::Unsigned32Literal:
        return { types.u32Type(), static_cast<unsigned>(knownKindCast<AST::Unsigned32Literal>(literal).value()) };
    default:
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    }
}

Result<void> TypeChecker::visit(AST::Expression& expression)
{
    if (AST::isLiteralKind(expression.kind())) {
        auto [type, value] = literalTypeAndValue(m_types, expression);
        setLiteralConstant(*this, expression, type, std::move(value));
        inferred(type);
        evaluated(Evaluation::Constant);
        return { };
    }
    switch (expression.kind()) {
    case AST::NodeKind::BinaryExpression:
        return visit(knownKindCast<AST::BinaryExpression>(expression));
    case AST::NodeKind::CallExpression:
        return visit(knownKindCast<AST::CallExpression>(expression));
    case AST::NodeKind::FieldAccessExpression:
        return visit(knownKindCast<AST::FieldAccessExpression>(expression));
    case AST::NodeKind::IdentifierExpression:
        return visit(knownKindCast<AST::IdentifierExpression>(expression));
    case AST::NodeKind::IndexAccessExpression:
        return visit(knownKindCast<AST::IndexAccessExpression>(expression));
    case AST::NodeKind::UnaryExpression:
        return visit(knownKindCast<AST::UnaryExpression>(expression));
    case AST::NodeKind::ArrayTypeExpression:
        return visit(knownKindCast<AST::ArrayTypeExpression>(expression));
    case AST::NodeKind::ElaboratedTypeExpression:
        return visit(knownKindCast<AST::ElaboratedTypeExpression>(expression));
    default:
        // Identity expressions and the other kinds only exist after the static check.
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    }
    evaluated(Evaluation::Constant);
    return { };
}

Result<void> TypeChecker::visit(AST::IdentifierExpression& expression)
{
    auto& name = expression.identifier().id();
    auto* binding = m_scopes.readVariable(name);
    if (!binding)
        return CompilationMessage(makeString("unresolved identifier '"_s, name, "'"_s), expression.span());

    switch (binding->kind) {
    case Binding::Kind::Type:
        return CompilationMessage(makeString("cannot use type '"_s, name, "' as value"_s), expression.span());
    case Binding::Kind::Function:
        return CompilationMessage(makeString("cannot use function '"_s, name, "' as value"_s), expression.span());
    case Binding::Kind::Value:
        break;
    }

    if (binding->evaluation > m_evaluationLimit)
        return stageError(expression.span(), binding->evaluation, m_evaluationLimit);

    if (binding->declaredAfterContinue && m_continuingLoops.contains(binding->declaredAfterContinue))
        return CompilationMessage(makeString("the 'continuing' clause cannot use '"_s, name, "', which is declared after a 'continue' statement in the loop body"_s), expression.span());

    const Type* type = binding->type;
    evaluated(binding->evaluation);
    inferred(type);
    if (binding->constantValue) {
        // The node shares the declaration's box; a later conversion of the use copies it first.
        expression.setConstantValue(binding->constantValue);
        TYPE_CHECK_TRY(convertValue(expression.span(), type, expression.constantValue()));
    }
    return { };
}

Result<const Type*> TypeChecker::lookupType(const AST::Identifier& identifier)
{
    auto& name = identifier.id();
    TypeChecker::NameRecord* record;
    auto* binding = lookUpName(name, record);
    if (!binding)
        return CompilationMessage(makeString("unresolved type '"_s, name, "'"_s), identifier.span());

    switch (binding->kind) {
    case Binding::Kind::Value:
        return CompilationMessage(makeString("cannot use value '"_s, name, "' as type"_s), identifier.span());
    case Binding::Kind::Function:
        return CompilationMessage(makeString("cannot use function '"_s, name, "' as type"_s), identifier.span());
    case Binding::Kind::Type:
        break;
    }

    const Type* type = binding->type;
    TYPE_CHECK_TRY(validateF16Usage(identifier.span(), type));
    return type;
}

Result<void> TypeChecker::visit(AST::UnaryExpression& expression)
{
    auto operation = expression.operation();
    auto& operand = expression.expression();

    switch (operation) {
    case AST::UnaryOperation::AddressOf: {
        TYPE_CHECK_TRY_ASSIGN(operandType, infer(operand, Evaluation::Runtime, DiscardResult::No));
        auto* reference = std::get_if<Types::Reference>(&operandType->variant());
        if (!reference)
            return CompilationMessage("cannot take address of expression"_s, expression.span());
        if (reference->addressSpace == AddressSpace::Handle)
            return CompilationMessage("cannot take the address of expression in handle address space"_s, expression.span());
        if (reference->isVectorComponent)
            return CompilationMessage("cannot take the address of a vector component"_s, expression.span());
        inferred(m_types.pointerType(reference->addressSpace, reference->element, reference->accessMode));
        evaluated(Evaluation::Runtime);
        return { };
    }
    case AST::UnaryOperation::Dereference: {
        TYPE_CHECK_TRY_ASSIGN(operandType, infer(operand, Evaluation::Runtime, DiscardResult::No));
        auto* pointer = std::get_if<Types::Pointer>(&operandType->variant());
        if (!pointer)
            return CompilationMessage(makeString("cannot dereference expression of type '"_s, *operandType, "'"_s), expression.span());
        inferred(m_types.referenceType(pointer->addressSpace, pointer->element, pointer->accessMode, false));
        evaluated(Evaluation::Runtime);
        return { };
    }
    case AST::UnaryOperation::Complement:
    case AST::UnaryOperation::Negate:
    case AST::UnaryOperation::Not: {
        std::reference_wrapper<AST::Expression> arguments[] { operand };
        auto& entry = operatorEntry(operation);
        TYPE_CHECK_TRY_ASSIGN(type, chooseOverload("operator"_s, expression.span(), &expression, entry.spelling, entry.entry, arguments, { }));
        // Every operator spelling has a table entry.
        ORRIN_RELEASE_ASSERT(type);
        return { };
    }
    }
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

Result<void> TypeChecker::visit(AST::BinaryExpression& expression)
{
    return binaryExpression(expression.span(), &expression, expression.operation(), expression.leftExpression(), expression.rightExpression());
}

static bool hasZeroInteger(const ConstantValue& value)
{
    if (auto* vector = value.getIf<ConstantVector>()) {
        for (size_t i = 0; i < vector->elements.size(); ++i) {
            if (hasZeroInteger(vector->elements[i]))
                return true;
        }
        return false;
    }
    switch (value.kind()) {
    case ConstantKind::Int:
    case ConstantKind::Unsigned:
    case ConstantKind::LongLong:
        return !value.integerValue();
    default:
        return false;
    }
}

Result<void> TypeChecker::binaryExpression(const SourceSpan& span, AST::Expression* node, AST::BinaryOperation operation, AST::Expression& left, AST::Expression& right, bool leftIsInferred)
{
    auto& operatorInfo = operatorEntry(operation);
    auto& spelling = operatorInfo.spelling;
    std::reference_wrapper<AST::Expression> arguments[] { left, right };

    if (operation != AST::BinaryOperation::ShortCircuitAnd && operation != AST::BinaryOperation::ShortCircuitOr) {
        const Type* type = nullptr;
        if (leftIsInferred) {
            // Typing the operand again would give the same type and stage and report nothing new.
            TYPE_CHECK_TRY(infer(right, m_evaluationLimit, DiscardResult::No));
            TYPE_CHECK_TRY_ASSIGN(chosen, chooseOverloadForInferredArguments("operator"_s, span, node, spelling, operatorInfo.entry, arguments, { }));
            type = chosen;
        } else {
            TYPE_CHECK_TRY_ASSIGN(chosen, chooseOverload("operator"_s, span, node, spelling, operatorInfo.entry, arguments, { }));
            type = chosen;
        }
        ORRIN_RELEASE_ASSERT(type);

        bool isDivision = operation == AST::BinaryOperation::Divide;
        if (!isDivision && operation != AST::BinaryOperation::Modulo)
            return { };

        // Integer division and modulo go through run-time helpers that guard against zero and overflow.
        const Type* divisorType = right.inferredType();
        if (divisorType) {
            if (auto* reference = std::get_if<Types::Reference>(&divisorType->variant()))
                divisorType = reference->element;
            if (auto* vector = std::get_if<Types::Vector>(&divisorType->variant()))
                divisorType = vector->element;
        }
        if (!satisfies(divisorType, Constraints::AbstractInt | Constraints::I32 | Constraints::U32))
            return { };
        if (isDivision)
            m_shaderModule.setUsesDivision(true);
        else
            m_shaderModule.setUsesModulo(true);

        // With both operands constant the operator's constant function has judged the division already.
        if (left.constantValue() || !right.constantValue())
            return { };
        if (hasZeroInteger(*right.constantValue()))
            return CompilationMessage(isDivision ? "invalid division by zero"_s : "invalid modulo by zero"_s, span);
        return { };
    }

    // No compound assignment spells a short-circuit operator.
    ORRIN_RELEASE_ASSERT(!leftIsInferred);
    bool isAnd = operation == AST::BinaryOperation::ShortCircuitAnd;
    TYPE_CHECK_TRY_ASSIGN(leftType, infer(left, m_evaluationLimit, DiscardResult::No));

    auto& leftConstant = left.constantValue();
    if (leftType == m_types.boolType() && leftConstant && leftConstant->is<bool>() && leftConstant->get<bool>() != isAnd) {
        // The right operand is never evaluated: its constant failures are not errors, but it must
        // still be a well-typed bool.
        Evaluation evaluation = *left.evaluation();
        {
            Orrin::SetForScope shortCircuit(m_shortCircuiting, true);
            TYPE_CHECK_TRY_ASSIGN(rightType, infer(right, m_evaluationLimit, DiscardResult::No));
            if (auto* reference = std::get_if<Types::Reference>(&rightType->variant()))
                rightType = reference->element;
            if (rightType != m_types.boolType())
                return CompilationMessage(makeString("no matching overload for operator "_s, spelling, "("_s, *leftType, ", "_s, *rightType, ")"_s), span);
        }
        inferred(m_types.boolType());
        evaluated(evaluation);
        if (node)
            TYPE_CHECK_TRY(setConstantValue(*node, m_types.boolType(), ConstantValue(!isAnd)));
        return { };
    }

    TYPE_CHECK_TRY(infer(right, m_evaluationLimit, DiscardResult::No));
    TYPE_CHECK_TRY_ASSIGN(type, chooseOverloadForInferredArguments("operator"_s, span, node, spelling, operatorInfo.entry, arguments, { }));
    ORRIN_RELEASE_ASSERT(type);
    return { };
}

} // namespace WGSL
