#include "WGSL/Evaluate.h"

#include "WGSL/AST/ASTDeclarations.h"
#include "WGSL/AST/ASTExpressions.h"
#include "WGSL/AST/ASTVisitor.h"
#include "WGSL/ConstantConversion.h"
#include "WGSL/OverloadedDeclaration.h"
#include "WGSL/WGSLShaderModule.h"
#include "WGSL/Types.h"
#include "orrin/Assertions.h"

#include <utility>

namespace WGSL {

namespace {

class Evaluator {
public:
    Evaluator(const ShaderModule* module, ConstantFunctionLookup lookup, const OverrideValues& overrideValues, OverrideEvaluationMemo* memo)
        : m_module(module)
        , m_lookup(lookup)
        , m_overrideValues(overrideValues)
        , m_memo(memo)
    {
    }

    std::optional<ConstantValue> evaluate(const AST::Expression&);

private:
    std::optional<ConstantValue> evaluateNode(const AST::Expression&);
    std::optional<ConstantValue> candidateFor(const AST::Expression&, std::optional<ConstantValue> candidate);
    std::optional<ConstantValue> shortCircuit(const AST::BinaryExpression&, bool decidingValue, std::optional<ConstantValue> candidate);
    std::optional<ConstantValue> call(const AST::Expression&, const Orrin::String& name, const AST::Expression* const* arguments, size_t count);
    std::optional<ConstantValue> fieldAccess(const AST::FieldAccessExpression&, std::optional<ConstantValue> candidate);
    std::optional<ConstantValue> indexAccess(const AST::IndexAccessExpression&);

    const ShaderModule* m_module;
    ConstantFunctionLookup m_lookup;
    const OverrideValues& m_overrideValues;
    OverrideEvaluationMemo* m_memo;
    // Set when a walk ran short of stack: its outcome says nothing about the node and is not kept.
    bool m_ranShortOfStack { false };
};

// Results are written back onto the nodes the caller hands in: that is the evaluation's contract.
AST::Expression& writable(const AST::Expression& expression)
{
    return const_cast<AST::Expression&>(expression);
}

std::optional<ConstantValue> Evaluator::evaluate(const AST::Expression& expression)
{
    // Chains of any length parse, and this thread's stack may be smaller than the checker's: a walk that runs
    // short of stack gives no value, which the callers report.
    if (AST::stackIsNearlyExhausted()) {
        m_ranShortOfStack = true;
        return std::nullopt;
    }
    // A name costs one look-up whatever the memo holds, and a constant node only the conversion of the value
    // the checker left on it (which a memo hit would hand back unconverted): only the nodes that depend on
    // overrides are worth keeping.
    bool isConstant = expression.evaluation() == Evaluation::Constant && expression.constantValue().hasValue();
    if (!m_memo || isConstant || expression.kind() == AST::NodeKind::IdentifierExpression)
        return evaluateNode(expression);
    // A node found before holds its value: evaluating it again against the same values would find the same.
    auto known = m_memo->hasValue.find(&expression);
    if (known != m_memo->hasValue.end()) {
        if (!known->value)
            return std::nullopt;
        return expression.constantValue().toOptional();
    }
    bool outerRanShort = std::exchange(m_ranShortOfStack, false);
    auto result = evaluateNode(expression);
    if (!m_ranShortOfStack)
        m_memo->hasValue.add(&expression, result.has_value());
    m_ranShortOfStack = m_ranShortOfStack || outerRanShort;
    return result;
}

std::optional<ConstantValue> Evaluator::evaluateNode(const AST::Expression& expression)
{
    std::optional<ConstantValue> candidate = expression.constantValue().toOptional();
    // A constant expression has no override in it: the value the checker folded is the one a new walk would
    // fold, whatever the override values, and it is already on the node.
    if (candidate && expression.evaluation() == Evaluation::Constant) {
        const Type* type = expression.inferredType();
        ORRIN_RELEASE_ASSERT(type);
        if (convertValueImpl(type, *candidate))
            return candidate;
        candidate = expression.constantValue().toOptional();
    }
    candidate = candidateFor(expression, std::move(candidate));
    if (!candidate)
        return std::nullopt;
    const Type* type = expression.inferredType();
    ORRIN_RELEASE_ASSERT(type);
    if (!convertValueImpl(type, *candidate))
        return std::nullopt;
    writable(expression).constantValue() = ConstantValue(*candidate);
    return candidate;
}

std::optional<ConstantValue> Evaluator::candidateFor(const AST::Expression& expression, std::optional<ConstantValue> candidate)
{
    if (AST::isLiteralKind(expression.kind())) {
        // The type checker records a value on every literal.
        ORRIN_RELEASE_ASSERT(candidate);
        return candidate;
    }
    switch (expression.kind()) {
    case AST::NodeKind::IdentifierExpression: {
        // Without override values there is nothing to look up: most modules have no overrides. Only an
        // override's own name is looked up: a value keyed like a local's name must not make a run-time
        // value look known.
        if (m_overrideValues.isEmpty() || expression.evaluation() != Evaluation::Override)
            return candidate;
        auto& identifier = static_cast<const AST::IdentifierExpression&>(expression);
        auto it = m_overrideValues.find(identifier.identifier().id());
        if (it != m_overrideValues.end())
            return it->value;
        return candidate;
    }
    case AST::NodeKind::BinaryExpression: {
        auto& binary = static_cast<const AST::BinaryExpression&>(expression);
        if (binary.operation() == AST::BinaryOperation::ShortCircuitAnd)
            return shortCircuit(binary, false, std::move(candidate));
        if (binary.operation() == AST::BinaryOperation::ShortCircuitOr)
            return shortCircuit(binary, true, std::move(candidate));
        const AST::Expression* operands[2] = { &binary.leftExpression(), &binary.rightExpression() };
        return call(expression, Orrin::String(AST::toASCIILiteral(binary.operation())), operands, 2);
    }
    case AST::NodeKind::UnaryExpression: {
        auto& unary = static_cast<const AST::UnaryExpression&>(expression);
        const AST::Expression* operands[1] = { &unary.expression() };
        return call(expression, Orrin::String(AST::toASCIILiteral(unary.operation())), operands, 1);
    }
    case AST::NodeKind::CallExpression: {
        auto& callExpression = static_cast<const AST::CallExpression&>(expression);
        auto& arguments = callExpression.arguments();
        Orrin::Vector<const AST::Expression*> operands;
        for (auto& argument : arguments)
            operands.append(&argument.get());
        return call(expression, callExpression.resolvedTarget(), operands.data(), operands.size());
    }
    case AST::NodeKind::FieldAccessExpression:
        return fieldAccess(static_cast<const AST::FieldAccessExpression&>(expression), std::move(candidate));
    case AST::NodeKind::IndexAccessExpression:
        return indexAccess(static_cast<const AST::IndexAccessExpression&>(expression));
    default:
        return std::nullopt;
    }
}

std::optional<ConstantValue> Evaluator::shortCircuit(const AST::BinaryExpression& binary, bool decidingValue, std::optional<ConstantValue> candidate)
{
    auto left = evaluate(binary.leftExpression());
    if (left && left->is<bool>() && left->get<bool>() == decidingValue)
        return ConstantValue(decidingValue);
    auto right = evaluate(binary.rightExpression());
    if (!left || !right)
        return candidate;
    return ConstantValue(right->get<bool>());
}

std::optional<ConstantValue> Evaluator::call(const AST::Expression& expression, const Orrin::String& name, const AST::Expression* const* arguments, size_t count)
{
    ConstantArguments values(count);
    for (size_t i = 0; i < count; ++i) {
        auto value = evaluate(*arguments[i]);
        if (!value)
            return std::nullopt;
        values[i] = std::move(*value);
    }

    const Type* type = expression.inferredType();
    if (name == "array"_s) {
        if (!count)
            return zeroValue(type);
        return ConstantValue(ConstantArray(std::move(values)));
    }

    if (!name.isNull() && !name.isEmpty()) {
        ConstantFunction function = m_lookup(m_module, name);
        if (!function)
            return std::nullopt;
        auto result = function(type, values);
        if (!result)
            return std::nullopt; // the function's error text is not a diagnostic here
        return std::move(result).value();
    }

    // A structure constructor.
    auto* structure = type ? std::get_if<Types::Struct>(&type->variant()) : nullptr;
    if (!structure)
        return std::nullopt;
    if (!count)
        return zeroValue(type);
    auto& members = structure->structure.members();
    ORRIN_RELEASE_ASSERT(count <= members.size());
    // Keyed by the names as written, like the checker's values and the structure type's fields: mangling has
    // renamed the members since.
    ConstantStruct result;
    for (size_t i = 0; i < count; ++i)
        result.fields.set(members[i].get().unmangledName().id(), std::move(values[i]));
    return ConstantValue(std::move(result));
}

std::optional<ConstantValue> Evaluator::fieldAccess(const AST::FieldAccessExpression& access, std::optional<ConstantValue> candidate)
{
    auto base = evaluate(access.base());
    if (!base)
        return candidate;
    auto& name = access.fieldName().id();
    if (auto* structure = base->getIf<ConstantStruct>()) {
        auto it = structure->fields.find(access.unmangledFieldName().id());
        if (it == structure->fields.end())
            return candidate;
        return it->value;
    }
    auto& vector = base->get<ConstantVector>();
    ORRIN_RELEASE_ASSERT(name.is8Bit());
    auto letters = name.span8();
    ORRIN_RELEASE_ASSERT(!letters.empty());
    auto component = [&](size_t i) -> const ConstantValue& {
        auto letterComponent = AST::swizzleComponent(letters[i]);
        ORRIN_RELEASE_ASSERT(letterComponent);
        unsigned index = *letterComponent;
        ORRIN_RELEASE_ASSERT(index < vector.elements.size());
        return vector.elements[index];
    };
    if (letters.size() == 1)
        return component(0);
    ConstantArguments picked(letters.size());
    for (size_t i = 0; i < letters.size(); ++i)
        picked[i] = component(i);
    return ConstantValue(ConstantVector(std::move(picked)));
}

std::optional<ConstantValue> Evaluator::indexAccess(const AST::IndexAccessExpression& access)
{
    auto base = evaluate(access.base());
    if (!base)
        return std::nullopt;
    auto index = evaluate(access.index());
    if (!index)
        return std::nullopt;
    int64_t position = index->integerValue();
    if (position < 0 || static_cast<uint64_t>(position) >= base->upperBound())
        return std::nullopt;
    return (*base)[static_cast<unsigned>(position)];
}

ConstantFunction moduleLookup(const ShaderModule* module, const Orrin::String& name)
{
    auto* declaration = module->lookupOverload(name);
    return declaration ? declaration->constantFunction : nullptr;
}

} // namespace

std::optional<ConstantValue> evaluate(const ShaderModule* module, ConstantFunctionLookup lookup, const AST::Expression& expression, const OverrideValues& overrideValues)
{
    ORRIN_RELEASE_ASSERT(lookup);
    return Evaluator(module, lookup, overrideValues, nullptr).evaluate(expression);
}

std::optional<ConstantValue> evaluate(const ShaderModule& module, const AST::Expression& expression, const OverrideValues& overrideValues)
{
    auto* memo = module.overrideEvaluationMemo();
    if (memo) {
        // An evaluation against other values rewrites the values held on the nodes, and an edit of the tree
        // may change what a node computes: the outcomes found so far no longer hold.
        if (&overrideValues != &memo->values || module.undoLogSize() != memo->treeState) {
            memo->hasValue.clear();
            memo->treeState = module.undoLogSize();
        }
        if (&overrideValues != &memo->values)
            memo = nullptr;
    }
    return Evaluator(&module, moduleLookup, overrideValues, memo).evaluate(expression);
}

} // namespace WGSL
