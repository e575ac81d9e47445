#include "WGSL/TypeChecker.h"

#include "WGSL/WGSLShaderModule.h"
#include "orrin/text/StringConcatenate.h"

#include <algorithm>

namespace WGSL {

Result<const Type*> TypeChecker::resolve(AST::Expression& expression)
{
    if (AST::stackIsNearlyExhausted())
        return CompilationMessage(AST::stackExhaustedMessage(), expression.span());
    const Type* type = nullptr;
    if (auto* identifier = dynamicDowncast<AST::IdentifierExpression>(expression)) {
        TYPE_CHECK_TRY_ASSIGN(named, lookupType(identifier->identifier()));
        inferred(named);
        evaluated(Evaluation::Constant);
        type = named;
    } else {
        // Array and elaborated forms come back here through the dispatch; anything else is typed as a
        // value and its type is taken, so `vec3<f32(1)>` is `vec3<f32>`.
        TYPE_CHECK_TRY(visit(expression));
        type = m_inferredType;
        ORRIN_RELEASE_ASSERT(type);
    }

    if (std::holds_alternative<Types::TypeConstructor>(*type))
        return CompilationMessage(Orrin::makeString("type '"_s, *type, "' requires template arguments"_s), expression.span());
    TYPE_CHECK_TRY(checkTypeDepth(expression.span(), type));

    expression.setInferredType(type);
    expression.setEvaluation(Evaluation::Constant);
    m_inferredType = nullptr;
    m_inferredEvaluation.reset();
    return type;
}

Result<void> TypeChecker::checkArrayElementType(const Type* element, ArrayElementUse use, const SourceSpan& span)
{
    bool allowed = use == ArrayElementUse::Stored ? element->hasCreationFixedFootprint() : element->isConstructible();
    if (!allowed)
        return CompilationMessage(Orrin::makeString("'"_s, *element, "' cannot be used as an element type of an array"_s), span);
    return { };
}

Result<void> TypeChecker::checkArrayCountType(const Type* countType, const SourceSpan& span)
{
    if (!conversionRank(countType, m_types.i32Type()).exists() && !conversionRank(countType, m_types.u32Type()).exists())
        return CompilationMessage(Orrin::makeString("array count must be an i32 or u32 value, found '"_s, *countType, "'"_s), span);
    return { };
}

Result<void> TypeChecker::checkArrayCountIsPositive(int64_t count, const SourceSpan& span)
{
    if (count < 1)
        return CompilationMessage("array count must be greater than 0"_s, span);
    return { };
}

Result<void> TypeChecker::visit(AST::ArrayTypeExpression& array)
{
    const auto& span = array.span();
    auto* elementExpression = array.maybeElementType();
    if (!elementExpression) {
        // With no template list, "array" is a type name like any other: a declaration of that name is what it
        // names (a structure or alias is the type, a value or function the refusal of lookupType).
        TypeChecker::NameRecord* record;
        if (!lookUpName("array"_s, record))
            return CompilationMessage("'array' requires at least 1 template argument"_s, span);
        TYPE_CHECK_TRY_ASSIGN(declared, lookupType(AST::Identifier::make(span, "array"_s)));
        inferred(declared);
        evaluated(Evaluation::Constant);
        return { };
    }

    TYPE_CHECK_TRY_ASSIGN(element, resolve(*elementExpression));
    TYPE_CHECK_TRY(checkArrayElementType(element, ArrayElementUse::Stored, span));

    auto* countExpression = array.maybeElementCount();
    if (!countExpression) {
        inferred(m_types.arrayType(element, std::monostate { }));
        evaluated(Evaluation::Constant);
        return { };
    }

    // A count is known no later than pipeline creation; under a constant limit it must be a constant.
    TYPE_CHECK_TRY_ASSIGN(countType, infer(*countExpression, std::min(m_evaluationLimit, Evaluation::Override), DiscardResult::No));
    TYPE_CHECK_TRY(checkArrayCountType(countType, span));

    auto& constant = countExpression->constantValue();
    if (constant.hasValue()) {
        TYPE_CHECK_TRY(convertValue(countExpression->span(), concretize(countType, m_types), constant));
        // The conversion may have dropped an unrepresentable constant while short-circuiting.
        if (constant.hasValue()) {
            int64_t count = constant->integerValue();
            TYPE_CHECK_TRY(checkArrayCountIsPositive(count, span));
            inferred(m_types.arrayType(element, static_cast<unsigned>(count)));
            evaluated(Evaluation::Constant);
            return { };
        }
    }

    // An override count: the same override name always gives the same type, whichever expression names it.
    AST::Expression* size = countExpression;
    if (auto* identifier = dynamicDowncast<AST::IdentifierExpression>(*countExpression)) {
        auto result = m_overrideArrayCounts.add(identifier->identifier().id(), identifier);
        size = result.entry->value;
    }
    inferred(m_types.arrayType(element, size));
    evaluated(Evaluation::Constant);
    return { };
}

Result<void> TypeChecker::visit(AST::ElaboratedTypeExpression& expression)
{
    TYPE_CHECK_TRY_ASSIGN(type, lookupType(expression.base()));
    auto* constructor = std::get_if<Types::TypeConstructor>(type);
    if (!constructor)
        return CompilationMessage(Orrin::makeString("type '"_s, *type, "' does not take template arguments"_s), expression.span());
    auto result = constructor->constructor(*this, expression);
    if (auto* error = std::get_if<CompilationMessage>(&result))
        return std::move(*error);
    inferred(std::get<const Type*>(result));
    evaluated(Evaluation::Constant);
    return { };
}

// The three enumeration arguments share one shape: a value of the enumeration's primitive type, which only
// the builtin bindings can produce, so the argument is the identifier naming the enumerant.
static constexpr Orrin::ASCIILiteral cannotUse = "cannot use '"_s;
static constexpr Orrin::ASCIILiteral quoteAs = "' as "_s;

template<typename Enumeration>
static Result<Enumeration> enumerationArgument(TypeChecker& checker, AST::Expression& argument, const Type* expectedType, Orrin::ASCIILiteral what, std::optional<Enumeration> (*parse)(const Orrin::String&))
{
    TYPE_CHECK_TRY_ASSIGN(type, checker.infer(argument, Evaluation::Runtime, DiscardResult::No));
    if (type != expectedType && !conversionRank(expectedType, type).exists())
        return CompilationMessage(Orrin::makeString(cannotUse, *type, quoteAs, what), argument.span());
    auto& identifier = downcast<AST::IdentifierExpression>(argument);
    auto value = parse(identifier.identifier().id());
    ORRIN_RELEASE_ASSERT(value);
    return *value;
}

Result<TexelFormat> TypeChecker::texelFormat(AST::Expression& argument)
{
    return enumerationArgument<TexelFormat>(*this, argument, m_types.texelFormatType(), "texel format"_s, parseTexelFormat);
}

Result<AccessMode> TypeChecker::accessMode(AST::Expression& argument)
{
    return enumerationArgument<AccessMode>(*this, argument, m_types.accessModeType(), "access mode"_s, parseAccessMode);
}

Result<AddressSpace> TypeChecker::addressSpace(AST::Expression& argument)
{
    return enumerationArgument<AddressSpace>(*this, argument, m_types.addressSpaceType(), "address space"_s, parseAddressSpace);
}

Result<void> TypeChecker::validateF16Usage(const SourceSpan& span, const Type* type)
{
    const Type* scalar = type;
    if (auto* vector = std::get_if<Types::Vector>(type))
        scalar = vector->element;
    else if (auto* matrix = std::get_if<Types::Matrix>(type))
        scalar = matrix->element;
    if (scalar == m_types.f16Type() && !m_shaderModule.enabledExtensions().contains(Extension::F16))
        return CompilationMessage("f16 type used without f16 extension enabled"_s, span);
    return { };
}

// Types nest through aliases and structures without bound in the text, and many later walks over a type
// recurse into its elements and members. The nesting depth and, for structures, the number of members once
// unfolded are therefore bounded here; the walk follows element chains itself and reads the recorded extent
// of a structure, so it costs at most the depth limit.
TypeChecker::TypeExtent TypeChecker::typeExtent(const Type* type) const
{
    TypeExtent extent { 0, 0 };
    const Type* current = type;
    while (current && extent.depth <= maximumTypeDepth) {
        ++extent.depth;
        ++extent.size;
        const Type* next = nullptr;
        std::visit([&](const auto& alternative) {
            using Alternative = std::decay_t<decltype(alternative)>;
            if constexpr (std::is_same_v<Alternative, Types::Vector> || std::is_same_v<Alternative, Types::Matrix>
                || std::is_same_v<Alternative, Types::Array> || std::is_same_v<Alternative, Types::Atomic>
                || std::is_same_v<Alternative, Types::Pointer> || std::is_same_v<Alternative, Types::Reference>)
                next = alternative.element;
            else if constexpr (std::is_same_v<Alternative, Types::Struct>) {
                auto iterator = m_structureExtents.find(current);
                if (iterator != m_structureExtents.end()) {
                    extent.depth += iterator->value.depth - 1;
                    extent.size += iterator->value.size - 1;
                }
            }
        }, current->variant());
        current = next;
    }
    return extent;
}

Result<void> TypeChecker::checkTypeDepth(const SourceSpan& span, const Type* type)
{
    // Scalars, vectors and matrices, most of the types checked, are at most two deep.
    if (std::holds_alternative<Types::Primitive>(*type) || std::holds_alternative<Types::Vector>(*type) || std::holds_alternative<Types::Matrix>(*type))
        return { };
    if (typeExtent(type).depth > maximumTypeDepth)
        return CompilationMessage(Orrin::makeString("composite type may not be nested more than "_s, maximumTypeDepth, " levels"_s), span);
    return { };
}

} // namespace WGSL
