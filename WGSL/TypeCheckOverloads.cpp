/*
 * Settles which overload a builtin or operator call means, converts its arguments to the chosen
 * parameter types and folds the call when every argument has a constant value. chooseOverload
 * types the arguments and hands over to chooseOverloadForInferredArguments, which can be entered
 * directly once they carry a type and a stage. The choice comes from overloadChoice, which asks
 * resolveOverloads only for questions its table cannot answer. A null type as result means that
 * there was no declaration to choose from, while a call that fits no overload is an error. The
 * result type and stage also go out through inferred() and evaluated(), where infer() collects
 * them.
 */
#include "WGSL/TypeChecker.h"

#include "WGSL/Overload.h"
#include "WGSL/OverloadedDeclaration.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/text/StringBuilder.h"

#include <algorithm>

namespace WGSL {

static bool containsAbstract(const Type* type)
{
    if (auto* primitive = std::get_if<Types::Primitive>(type))
        return primitive->kind == Types::Primitive::AbstractInt || primitive->kind == Types::Primitive::AbstractFloat;
    if (auto* vector = std::get_if<Types::Vector>(type))
        return containsAbstract(vector->element);
    if (auto* matrix = std::get_if<Types::Matrix>(type))
        return containsAbstract(matrix->element);
    if (auto* array = std::get_if<Types::Array>(type))
        return containsAbstract(array->element);
    // One abstract member is enough to make the whole struct abstract. Kinds not tested here, such
    // as pointers and references, count as concrete.
    if (auto* structure = std::get_if<Types::PrimitiveStruct>(type)) {
        for (auto* value : structure->values) {
            if (containsAbstract(value))
                return true;
        }
    }
    return false;
}

// A value evaluated after shader creation never has an abstract type.
static const Type* concreteForm(const Type* type, TypeStore& types)
{
    if (!containsAbstract(type))
        return type;
    auto* concrete = concretize(type, types);
    ORRIN_RELEASE_ASSERT(concrete);
    return concrete;
}

// For kind "operator", name "+" and argument types A and B the text ends in `operator +(A, B)`;
// explicit type arguments go before the parenthesis, as in `name<T>(A, B)`.
static CompilationMessage noMatchingOverload(Orrin::ASCIILiteral kind, const SourceSpan& span, const Orrin::String& name, std::span<const Type* const> argumentTypes, std::span<const Type* const> typeArguments)
{
    Orrin::StringBuilder message;
    message.append("no matching overload for "_s, kind, ' ', name);
    if (!typeArguments.empty()) {
        message.append('<');
        for (size_t i = 0; i < typeArguments.size(); ++i) {
            if (i)
                message.append(", "_s);
            message.append(typeArguments[i]->toString());
        }
        message.append('>');
    }
    message.append('(');
    for (size_t i = 0; i < argumentTypes.size(); ++i) {
        if (i)
            message.append(", "_s);
        message.append(argumentTypes[i]->toString());
    }
    message.append(')');
    return CompilationMessage(message.toString(), span);
}

// Constant functions and validate hooks never call back into the checker, so one argument list of each
// length serves all their calls instead of a new one per call.
template<typename List>
static List& reusableArgumentList(Orrin::Vector<List>& lists, size_t length)
{
    // The list at index n has length n, so asking an empty store for length 2 adds lists of length
    // 0, 1 and 2. A list keeps the values of its last use, so the caller must write every place.
    // Growing the store may move the lists, so a reference must not be kept across a later
    // request.
    while (lists.size() <= length)
        lists.append(List(lists.size()));
    return lists[length];
}

const OperatorEntry& TypeChecker::operatorEntry(AST::BinaryOperation operation)
{
    auto& entry = m_overloadMemo.binaryOperators[static_cast<unsigned>(operation)];
    // A null spelling marks a slot not filled yet. Testing the spelling rather than the entry
    // keeps a lookup that found nothing from being repeated.
    if (entry.spelling.isNull()) {
        entry.spelling = Orrin::String(AST::toASCIILiteral(operation));
        entry.entry = m_shaderModule.lookupOverload(entry.spelling);
    }
    return entry;
}

const OperatorEntry& TypeChecker::operatorEntry(AST::UnaryOperation operation)
{
    // Unary operations are numbered by their own enum, so they need a table apart from the binary
    // one, where the same index can mean another operator.
    auto& entry = m_overloadMemo.unaryOperators[static_cast<unsigned>(operation)];
    if (entry.spelling.isNull()) {
        entry.spelling = Orrin::String(AST::toASCIILiteral(operation));
        entry.entry = m_shaderModule.lookupOverload(entry.spelling);
    }
    return entry;
}

Result<const Type*> TypeChecker::chooseOverload(Orrin::ASCIILiteral kind, const SourceSpan& span, AST::Expression* node, const Orrin::String& name, const OverloadedDeclaration* entry, ArgumentList arguments, std::span<const Type* const> typeArguments)
{
    // Without a declaration the arguments are left untyped; the caller has to handle the null
    // type.
    if (!entry)
        return static_cast<const Type*>(nullptr);
    // An argument's value is used even where the call's own result is discarded, hence
    // DiscardResult::No. infer() restores m_discardResult afterwards, so the check of the call
    // itself still sees the call's setting.
    for (auto& argument : arguments)
        TYPE_CHECK_TRY(infer(argument, m_evaluationLimit, DiscardResult::No));
    return chooseOverloadForInferredArguments(kind, span, node, name, entry, arguments, typeArguments);
}

OverloadChoice& TypeChecker::overloadChoice(const OverloadedDeclaration& entry, ArgumentList arguments, std::span<const Type* const> typeArguments)
{
    size_t argumentCount = arguments.size();
    size_t typeCount = argumentCount + typeArguments.size();
    // Too many types for a key: the question is resolved anew each time, and the returned
    // reference holds only until the next such call overwrites the member.
    if (typeCount > OverloadChoiceKey::capacity) [[unlikely]] {
        Orrin::Vector<const Type*, 8> argumentTypes;
        for (auto& argument : arguments)
            argumentTypes.append(argument.get().inferredType());
        m_unrememberedChoice = OverloadChoice(resolveOverloads(m_types, m_shaderModule.overloadCandidates(entry), argumentTypes.span(), typeArguments));
        return m_unrememberedChoice;
    }
    OverloadChoiceKey key;
    // Both counts belong to the key because the types stand in one row: `f(a, b)` with types A and
    // B and `f<B>(a)` both give A, B, but with counts 2 and 0 against 1 and 1.
    key.entry = &entry;
    key.valueArgumentCount = static_cast<uint8_t>(argumentCount);
    key.typeArgumentCount = static_cast<uint8_t>(typeArguments.size());
    for (size_t i = 0; i < argumentCount; ++i)
        key.types[i] = arguments[i].get().inferredType();
    std::copy(typeArguments.begin(), typeArguments.end(), key.types.begin() + argumentCount);
    size_t hash = m_overloadMemo.overloadChoices.hashOf(key);
    if (auto* choice = m_overloadMemo.overloadChoices.find(key, hash)) [[likely]]
        return **choice;
    return resolveOverloadChoice(entry, std::move(key), hash, arguments, typeArguments);
}

// Kept out of the hot path above: a module asks each distinct question once.
[[gnu::noinline]] OverloadChoice& TypeChecker::resolveOverloadChoice(const OverloadedDeclaration& entry, OverloadChoiceKey&& key, size_t hash, ArgumentList arguments, std::span<const Type* const> typeArguments)
{
    size_t argumentCount = arguments.size();
    Orrin::Vector<const Type*, 8> argumentTypes;
    argumentTypes.append(std::span<const Type* const>(key.types.data(), argumentCount));
    // Only the places in use were written; the stored copy has no unset pointers.
    std::fill(key.types.begin() + argumentCount + typeArguments.size(), key.types.end(), nullptr);
    // A question without a match is remembered too, as a choice whose overload is empty.
    auto overload = resolveOverloads(m_types, m_shaderModule.overloadCandidates(entry), argumentTypes.span(), typeArguments);
    // The hash was taken before the unused places were cleared, so it must not depend on them.
    // Each choice has its own heap allocation, so references to it survive growth of the table.
    return *m_overloadMemo.overloadChoices.add(std::move(key), hash, std::make_unique<OverloadChoice>(std::move(overload)));
}

// Must run before the arguments' types are replaced by parameter types, or the message would not
// show what was passed.
[[gnu::noinline]] static CompilationMessage noMatchingOverloadForArguments(Orrin::ASCIILiteral kind, const SourceSpan& span, const Orrin::String& name, TypeChecker::ArgumentList arguments, std::span<const Type* const> typeArguments)
{
    Orrin::Vector<const Type*, 8> argumentTypes;
    for (auto& argument : arguments)
        argumentTypes.append(argument.get().inferredType());
    return noMatchingOverload(kind, span, name, argumentTypes.span(), typeArguments);
}

// Each argument must have passed infer() already. The node may be null: a constant call is then
// still evaluated, so its errors are reported, but the value is stored nowhere.
Result<const Type*> TypeChecker::chooseOverloadForInferredArguments(Orrin::ASCIILiteral kind, const SourceSpan& span, AST::Expression* node, const Orrin::String& name, const OverloadedDeclaration* entry, ArgumentList arguments, std::span<const Type* const> typeArguments)
{
    if (!entry)
        return static_cast<const Type*>(nullptr);

    size_t argumentCount = arguments.size();
    OverloadChoice* choice = &overloadChoice(*entry, arguments, typeArguments);
    if (!choice->overload)
        return noMatchingOverloadForArguments(kind, span, name, arguments, typeArguments);
    auto& overload = *choice->overload;

    // infer() set this for the call being typed. A void result is accepted only where the result
    // is discarded.
    if (m_discardResult == DiscardResult::Yes) {
        if (entry->mustUse)
            return CompilationMessage(makeString("ignoring return value of builtin '"_s, name, '\''), span);
    } else if (isPrimitive(overload.result, Types::Primitive::Void))
        return CompilationMessage(makeString("builtin '"_s, name, "' does not return a value"_s), span);

    ORRIN_RELEASE_ASSERT(overload.parameters.size() == argumentCount);

    // The latest stage among the arguments wins: one constant and one run-time argument give
    // Runtime. A call without arguments stays Constant.
    Evaluation maximumEvaluation = Evaluation::Constant;
    for (auto& argument : arguments) {
        auto& evaluation = argument.get().evaluation();
        ORRIN_RELEASE_ASSERT(evaluation);
        maximumEvaluation = std::max(maximumEvaluation, *evaluation);
    }

    // Overload resolution prefers an exact abstract parameter, so `ldexp(1.0, i)` with a run-time `i` picks
    // (AbstractFloat, i32). A call that is not folded now must work on concrete values: its abstract
    // parameters and result take their concrete forms, made the first time a choice needs them.
    const Type* resultType = overload.result;
    std::span<const Type* const> parameters = overload.parameters.span();
    if (maximumEvaluation != Evaluation::Constant || !entry->constantFunction) {
        // The flag is needed because a choice without parameters has an empty list even after its
        // forms are made.
        if (!choice->hasConcreteForms) {
            choice->concreteParameters.reserveCapacity(overload.parameters.size());
            for (auto* parameter : overload.parameters)
                choice->concreteParameters.append(concreteForm(parameter, m_types));
            choice->concreteResult = concreteForm(overload.result, m_types);
            choice->hasConcreteForms = true;
        }
        parameters = choice->concreteParameters.span();
        resultType = choice->concreteResult;
    }

    // The conversion loop below takes its target from here. In `1 + x` with a u32 `x`, the
    // literal's type changes from AbstractInt to u32, and then its value is converted to match.
    for (size_t i = 0; i < argumentCount; ++i)
        arguments[i].get().setInferredType(parameters[i]);

    inferred(resultType);

    if (node && node->kind() == AST::NodeKind::CallExpression) {
        auto& call = Orrin::uncheckedDowncast<AST::CallExpression>(*node);
        call.setBuiltinDeclaration(*entry);
        call.setVisibility(entry->visibility);
        if (givesUsesStageLimitedFeature(call))
            noteBodyFact(BodyFact::UsesStageLimitedFeature);
        // Vectors are judged by their scalars, so `vec2<i32>(v)` with `v` a vec2<f32> counts as a
        // float to integer conversion.
        if (call.isConstructor() && arguments.size() == 1) {
            auto* resultScalar = scalarOf(resultType);
            bool toInteger = isPrimitive(resultScalar, Types::Primitive::I32) || isPrimitive(resultScalar, Types::Primitive::U32);
            if (toInteger && isFloatScalar(scalarOf(parameters[0])))
                m_shaderModule.setUsesFtoi();
        }
    }

    // Stays true for an empty argument list, so a call without arguments can be folded.
    bool allConstant = true;
    for (auto& argumentReference : arguments) {
        auto& argument = argumentReference.get();
        if (!argument.constantValue()) {
            allConstant = false;
            // Goes on rather than stopping, since later constant arguments must still be converted
            // to their parameter types.
            continue;
        }
        TYPE_CHECK_TRY(convertValue(argument.span(), argument.inferredType(), argument.constantValue()));
        // A failed conversion while short-circuiting drops the constant.
        if (!argument.constantValue())
            allConstant = false;
    }

    if (entry->constantFunction) {
        evaluated(maximumEvaluation);
        if (allConstant) {
            auto& constantArguments = reusableArgumentList(m_constantArgumentLists, arguments.size());
            for (size_t i = 0; i < arguments.size(); ++i)
                constantArguments[i] = *arguments[i].get().constantValue();
            auto value = entry->constantFunction(resultType, constantArguments);
            if (!value) {
                // In `false && 1 / 0 == 1` the division fails here but only loses its value; the
                // comparison then finds an argument without a constant and is not folded either. A
                // Constant stage therefore does not promise a constant value.
                if (m_shortCircuiting)
                    return resultType;
                return CompilationMessage(value.error(), span);
            }
            if (node)
                TYPE_CHECK_TRY(setConstantValue(*node, resultType, std::move(value).value()));
            // A folded call never reaches the validate hook below.
            return resultType;
        }
    } else {
        // Without a constant function the call can only run in the shader, so an earlier stage
        // rejects it, except in an operand that is never evaluated.
        if (m_evaluationLimit != Evaluation::Runtime && !m_shortCircuiting)
            return CompilationMessage(makeString("cannot call function from "_s, evaluationWord(m_evaluationLimit), " context"_s), span);
        evaluated(Evaluation::Runtime);
    }

    // The hook sees the constants that are known: for `f(x, 2)` with a run-time `x` it gets an
    // empty first place and the converted 2. Empty places are written explicitly because the
    // reused list still holds the previous call's values.
    if (entry->validateFunction) {
        auto& validateArguments = reusableArgumentList(m_validateArgumentLists, arguments.size());
        for (size_t i = 0; i < arguments.size(); ++i) {
            auto& constant = arguments[i].get().constantValue();
            if (constant)
                validateArguments[i] = *constant;
            else
                validateArguments[i] = std::nullopt;
        }
        if (auto error = entry->validateFunction(validateArguments, parameters))
            return CompilationMessage(std::move(*error), span);
    }

    return resultType;
}

} // namespace WGSL
