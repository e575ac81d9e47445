#include "WGSL/Evaluate.h"

#include "WGSL/AST/ASTDeclarations.h"
#include "WGSL/AST/ASTExpressions.h"
#include "WGSL/AST/ASTVisitor.h"
#include "WGSL/AST/ASTWalks.h"
#include "WGSL/ConstantConversion.h"
#include "WGSL/OverloadedDeclaration.h"
#include "WGSL/TypeChecker.h"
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
    // Why the last evaluation gave no value, when a reason was found.
    std::optional<CompilationMessage>& failure() { return m_failure; }

private:
    std::optional<ConstantValue> evaluateNode(const AST::Expression&);
    std::optional<ConstantValue> candidateFor(const AST::Expression&, std::optional<ConstantValue> candidate);
    std::optional<ConstantValue> shortCircuit(const AST::BinaryExpression&, bool decidingValue, std::optional<ConstantValue> candidate);
    std::optional<ConstantValue> operatorCall(const AST::Expression&, const Orrin::String& spelling, const AST::Expression* const* arguments, size_t count);
    std::optional<ConstantValue> call(const AST::CallExpression&);
    // The value of each argument in order, `argumentAt(i)` giving the i-th; the first without one ends the walk.
    template<typename ArgumentAt> bool evaluateArguments(size_t count, const ArgumentAt& argumentAt, ConstantArguments&);
    std::optional<ConstantValue> applyConstantFunction(const AST::Expression&, ConstantFunction, const ConstantArguments&);
    const ConstantValue* lookInto(const AST::Expression&, std::optional<ConstantValue>& owned);
    const ConstantValue* select(const AST::Expression&, std::optional<ConstantValue>& owned);
    const ConstantValue* indexAccess(const AST::IndexAccessExpression&, std::optional<ConstantValue>& owned);
    const ConstantValue* fieldAccess(const AST::FieldAccessExpression&, std::optional<ConstantValue>& owned);
    bool charge(const AST::Expression&, const ConstantValue&);
    void fail(CompilationMessage&&);

    const ShaderModule* m_module;
    ConstantFunctionLookup m_lookup;
    const OverrideValues& m_overrideValues;
    OverrideEvaluationMemo* m_memo;
    // Set when a walk ran short of stack: its outcome says nothing about the node and is not kept.
    bool m_ranShortOfStack { false };
    std::optional<CompilationMessage> m_failure;
};

// Results are written back onto the nodes the caller hands in: that is the evaluation's contract.
AST::Expression& writable(const AST::Expression& expression)
{
    return const_cast<AST::Expression&>(expression);
}

void Evaluator::fail(CompilationMessage&& message)
{
    // The first reason found is the one the constant path would have met first.
    if (!m_failure)
        m_failure = std::move(message);
}

std::optional<ConstantValue> Evaluator::evaluate(const AST::Expression& written)
{
    // Chains of any length parse, and this thread's stack may be smaller than the checker's: a walk that runs
    // short of stack gives no value, which the callers report.
    if (AST::stackIsNearlyExhausted()) {
        m_ranShortOfStack = true;
        fail(CompilationMessage(AST::stackExhaustedMessage(), written.span()));
        return std::nullopt;
    }
    // A rewrite that could not replace a node in place left an identity that forwards to the replacement.
    auto& expression = AST::withoutIdentities(written);
    // A name costs one look-up whatever the memo holds, and a constant node only the conversion of the value
    // the checker left on it (which a memo hit would hand back unconverted): only the nodes that depend on
    // overrides are worth keeping.
    bool isConstant = expression.evaluation() == Evaluation::Constant && expression.constantValue().hasValue();
    auto outerFailure = std::exchange(m_failure, std::nullopt);
    std::optional<ConstantValue> result;
    if (!m_memo || isConstant || expression.kind() == AST::NodeKind::IdentifierExpression)
        result = evaluateNode(expression);
    else if (auto known = m_memo->hasValue.find(&expression); known != m_memo->hasValue.end()) {
        // A node found before holds its value: evaluating it again against the same values would find the same.
        if (known->value)
            result = expression.constantValue().toOptional();
        else if (auto reason = m_memo->failures.find(&expression); reason != m_memo->failures.end())
            m_failure = reason->value;
    } else {
        bool outerRanShort = std::exchange(m_ranShortOfStack, false);
        result = evaluateNode(expression);
        if (!m_ranShortOfStack) {
            m_memo->hasValue.add(&expression, result.has_value());
            if (!result && m_failure)
                m_memo->failures.add(&expression, *m_failure);
        }
        m_ranShortOfStack = m_ranShortOfStack || outerRanShort;
    }
    // A node that has a value after all (a short circuit, a value kept from an earlier evaluation) leaves no
    // reason behind; an earlier reason stays the first.
    if (result || outerFailure)
        m_failure = std::move(outerFailure);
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
    if (!convertValueImpl(type, *candidate)) {
        fail(unrepresentableConstant(*candidate, type, expression.span()));
        return std::nullopt;
    }
    if (!charge(expression, *candidate))
        return std::nullopt;
    writable(expression).constantValue() = ConstantValue(*candidate);
    return candidate;
}

// The values evaluation leaves on the tree count against the module's limit on constants, as the checker's
// do, for as long as their nodes hold them: a node evaluated again gives back the share of the value it
// replaces, so that evaluating it with other override values costs nothing new.
bool Evaluator::charge(const AST::Expression& expression, const ConstantValue& value)
{
    if (!m_module || (!value.is<ConstantArray>() && !value.is<ConstantStruct>()))
        return true;
    auto& held = m_module->heldConstants();
    const AST::Node* node = &expression;
    auto previous = held.nodes.find(node);
    uint64_t replaced = previous == held.nodes.end() ? 0 : previous->value;
    uint64_t scalars = constantScalarCount(expression.inferredType());
    ORRIN_RELEASE_ASSERT(held.scalars >= replaced);
    uint64_t bound = m_module->configuration().maximumFoldedConstantScalars;
    uint64_t total = held.scalars - replaced + scalars;
    if (total > bound) {
        fail(foldedConstantsTooLarge(bound, expression.span()));
        return false;
    }
    held.scalars = total;
    held.nodes.set(node, scalars);
    return true;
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
        return operatorCall(expression, Orrin::String(AST::toASCIILiteral(binary.operation())), operands, 2);
    }
    case AST::NodeKind::UnaryExpression: {
        auto& unary = static_cast<const AST::UnaryExpression&>(expression);
        const AST::Expression* operands[1] = { &unary.expression() };
        return operatorCall(expression, Orrin::String(AST::toASCIILiteral(unary.operation())), operands, 1);
    }
    case AST::NodeKind::CallExpression:
        return call(static_cast<const AST::CallExpression&>(expression));
    case AST::NodeKind::FieldAccessExpression:
    case AST::NodeKind::IndexAccessExpression: {
        std::optional<ConstantValue> owned;
        auto* selected = select(expression, owned);
        if (!selected)
            return std::nullopt;
        if (owned && selected == &*owned)
            return owned;
        return ConstantValue(*selected);
    }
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

template<typename ArgumentAt>
bool Evaluator::evaluateArguments(size_t count, const ArgumentAt& argumentAt, ConstantArguments& values)
{
    for (size_t i = 0; i < count; ++i) {
        auto value = evaluate(argumentAt(i));
        if (!value)
            return false;
        values[i] = std::move(*value);
    }
    return true;
}

std::optional<ConstantValue> Evaluator::applyConstantFunction(const AST::Expression& expression, ConstantFunction function, const ConstantArguments& values)
{
    auto result = function(expression.inferredType(), values);
    if (!result) {
        fail(CompilationMessage(result.error(), expression.span()));
        return std::nullopt;
    }
    return std::move(result).value();
}

std::optional<ConstantValue> Evaluator::operatorCall(const AST::Expression& expression, const Orrin::String& spelling, const AST::Expression* const* arguments, size_t count)
{
    ConstantArguments values(count);
    if (!evaluateArguments(count, [&](size_t i) -> const AST::Expression& { return *arguments[i]; }, values))
        return std::nullopt;
    ConstantFunction function = m_lookup(m_module, spelling);
    if (!function)
        return std::nullopt;
    return applyConstantFunction(expression, function, values);
}

// What the call calls, as the checker recorded it, decides: a user function runs only at run time, so neither
// its result nor anything that reads it is folded (its arguments are, like any other call's).
std::optional<ConstantValue> Evaluator::call(const AST::CallExpression& call)
{
    const Type* type = call.inferredType();
    auto kind = call.calleeKind();
    ConstantFunction function = nullptr;
    switch (kind) {
    case AST::CallTargetKind::Unresolved:
    case AST::CallTargetKind::UserFunction:
        break;
    case AST::CallTargetKind::Builtin:
    case AST::CallTargetKind::ValueConstructor:
        function = call.builtinDeclaration()->constantFunction;
        break;
    case AST::CallTargetKind::Bitcast:
        // bitcast has no row in the builtin table, the checker types it apart; it folds as the checker folds it.
        function = constantBitcast;
        break;
    case AST::CallTargetKind::StructureConstructor:
    case AST::CallTargetKind::ArrayConstructor:
        // An array or structure past the limit on one value is refused before its arguments are copied in.
        if (type) {
            if (auto tooLarge = constantTooLarge(type, call.span())) {
                fail(std::move(*tooLarge));
                return std::nullopt;
            }
        }
        break;
    }

    auto& arguments = call.arguments();
    size_t count = arguments.size();
    ConstantArguments values(count);
    if (!evaluateArguments(count, [&](size_t i) -> const AST::Expression& { return arguments[i].get(); }, values))
        return std::nullopt;

    if (kind != AST::CallTargetKind::StructureConstructor && kind != AST::CallTargetKind::ArrayConstructor) {
        if (!function)
            return std::nullopt;
        return applyConstantFunction(call, function, values);
    }

    if (kind == AST::CallTargetKind::ArrayConstructor) {
        if (!count)
            return zeroValue(type);
        return ConstantValue(ConstantArray(std::move(values)));
    }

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

// The value of an access's base, looked at where it is held: a constant's value on its node, or the part of
// it an access chain selects. Only a base that has to be computed is computed, into `owned`. Indexing a large
// constant by an override thus copies only the element, and the accesses inside a chain keep no value of
// their own: nothing reads it, only the outermost access's value is written out.
const ConstantValue* Evaluator::lookInto(const AST::Expression& written, std::optional<ConstantValue>& owned)
{
    if (AST::stackIsNearlyExhausted()) {
        m_ranShortOfStack = true;
        fail(CompilationMessage(AST::stackExhaustedMessage(), written.span()));
        return nullptr;
    }
    auto& expression = AST::withoutIdentities(written);
    // Left unconverted: an element converts the same alone as inside its aggregate, and the outermost access
    // converts what it selects.
    if (expression.evaluation() == Evaluation::Constant && expression.constantValue().hasValue())
        return &*expression.constantValue();
    auto kind = expression.kind();
    if (kind == AST::NodeKind::IndexAccessExpression || kind == AST::NodeKind::FieldAccessExpression)
        return select(expression, owned);
    owned = evaluate(expression);
    return owned ? &*owned : nullptr;
}

const ConstantValue* Evaluator::select(const AST::Expression& expression, std::optional<ConstantValue>& owned)
{
    if (expression.kind() == AST::NodeKind::IndexAccessExpression)
        return indexAccess(static_cast<const AST::IndexAccessExpression&>(expression), owned);
    return fieldAccess(static_cast<const AST::FieldAccessExpression&>(expression), owned);
}

// A part of a base that dies with the caller's frame goes into `owned`; a part of a value held on a node is
// pointed at where it is.
static const ConstantValue* keep(const ConstantValue& part, std::optional<ConstantValue>& base, std::optional<ConstantValue>& owned)
{
    if (!base)
        return &part;
    owned = std::move(const_cast<ConstantValue&>(part));
    return &*owned;
}

const ConstantValue* Evaluator::indexAccess(const AST::IndexAccessExpression& access, std::optional<ConstantValue>& owned)
{
    std::optional<ConstantValue> ownedBase;
    auto* base = lookInto(access.base(), ownedBase);
    if (!base)
        return nullptr;
    auto index = evaluate(access.index());
    if (!index)
        return nullptr;
    int64_t position = index->integerValue();
    uint64_t bound = base->upperBound();
    if (position < 0 || static_cast<uint64_t>(position) >= bound) {
        fail(indexOutOfBounds(position, bound, access.span()));
        return nullptr;
    }
    // A matrix's column is made anew.
    if (base->is<ConstantMatrix>()) {
        owned = (*base)[static_cast<unsigned>(position)];
        return &*owned;
    }
    auto& elements = base->is<ConstantArray>() ? base->get<ConstantArray>().elements : base->get<ConstantVector>().elements;
    return keep(elements[static_cast<size_t>(position)], ownedBase, owned);
}

const ConstantValue* Evaluator::fieldAccess(const AST::FieldAccessExpression& access, std::optional<ConstantValue>& owned)
{
    // Without a value of the base the access keeps what it holds from an earlier evaluation, if anything.
    auto held = [&]() -> const ConstantValue* {
        auto& value = access.constantValue();
        return value.hasValue() ? &*value : nullptr;
    };
    std::optional<ConstantValue> ownedBase;
    auto* base = lookInto(access.base(), ownedBase);
    if (!base)
        return held();
    if (auto* structure = base->getIf<ConstantStruct>()) {
        auto it = structure->fields.find(access.unmangledFieldName().id());
        if (it == structure->fields.end())
            return held();
        return keep(it->value, ownedBase, owned);
    }
    auto& name = access.fieldName().id();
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
        return keep(component(0), ownedBase, owned);
    ConstantArguments picked(letters.size());
    for (size_t i = 0; i < letters.size(); ++i)
        picked[i] = component(i);
    owned = ConstantValue(ConstantVector(std::move(picked)));
    return &*owned;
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

bool hasOverrideIndependentValue(const AST::Expression& expression)
{
    return expression.constantValue().hasValue() && expression.evaluation() != Evaluation::Override;
}

// The memo that holds for an evaluation against these values, if any.
static OverrideEvaluationMemo* memoFor(const ShaderModule& module, const OverrideValues& overrideValues)
{
    auto* memo = module.overrideEvaluationMemo();
    if (!memo)
        return nullptr;
    // An evaluation against other values rewrites the values held on the nodes, and an edit of the tree
    // may change what a node computes: the outcomes found so far no longer hold.
    if (&overrideValues != &memo->values || module.undoLogSize() != memo->treeState) {
        memo->hasValue.clear();
        memo->failures.clear();
        memo->treeState = module.undoLogSize();
    }
    return &overrideValues == &memo->values ? memo : nullptr;
}

std::optional<ConstantValue> evaluate(const ShaderModule& module, const AST::Expression& expression, const OverrideValues& overrideValues)
{
    return Evaluator(&module, moduleLookup, overrideValues, memoFor(module, overrideValues)).evaluate(expression);
}

std::variant<ConstantValue, CompilationMessage> evaluateOrExplain(const ShaderModule& module, const AST::Expression& expression, const OverrideValues& overrideValues)
{
    Evaluator evaluator(&module, moduleLookup, overrideValues, memoFor(module, overrideValues));
    if (auto value = evaluator.evaluate(expression))
        return std::move(*value);
    if (auto& failure = evaluator.failure())
        return std::move(*failure);
    return CompilationMessage { "Failed to evaluate override value"_s, expression.span() };
}

} // namespace WGSL
