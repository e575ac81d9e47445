/*
 * Types member access and indexing, and answers a later question about swizzles. Both visitors
 * infer their operands first, look through a reference or pointer to the type behind it, pick the
 * member or element type, and fold a constant when the base has one. If the base was a view of
 * memory, the result is wrapped in a reference again, so that it can still be read or written in
 * place. Each visitor ends by recording the type and an evaluation taken from the operands. The
 * duplicate check walks the types recorded this way, so it gives a useful answer only after
 * inference.
 */
#include "WGSL/TypeChecker.h"

#include "WGSL/AST/ASTWalks.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/text/StringConcatenate.h"

#include <algorithm>

namespace WGSL {

namespace {

// What a reference or pointer base gives to every access through it.
struct MemoryView {
    AddressSpace addressSpace;
    AccessMode accessMode;
    const Type* element;
};

// Empty for a plain value. Callers use that twice: to choose which type to look into, and to
// decide whether the access yields a reference or a value. Only one level is unwrapped.
std::optional<MemoryView> memoryView(const Type* type)
{
    if (auto* reference = std::get_if<Types::Reference>(&type->variant()))
        return MemoryView { reference->addressSpace, reference->accessMode, reference->element };
    if (auto* pointer = std::get_if<Types::Pointer>(&type->variant()))
        return MemoryView { pointer->addressSpace, pointer->accessMode, pointer->element };
    return std::nullopt;
}

// The values are separate bits, so the sets used by a whole name can be gathered with a bitwise
// or: "xy" gives 1, "rg" gives 2 and "xg" gives 3.
enum class SwizzleSet : uint8_t {
    None = 0,
    XYZW = 1,
    RGBA = 2,
};

struct SwizzleLetter {
    uint8_t component;
    SwizzleSet set;
};

// Both sets map to the same indices, so 'z' and 'b' both give 2. The size of the vector is not
// considered here; callers must compare the component with it.
std::optional<SwizzleLetter> swizzleLetter(char16_t character)
{
    switch (character) {
    case 'x':
        return SwizzleLetter { 0, SwizzleSet::XYZW };
    case 'y':
        return SwizzleLetter { 1, SwizzleSet::XYZW };
    case 'z':
        return SwizzleLetter { 2, SwizzleSet::XYZW };
    case 'w':
        return SwizzleLetter { 3, SwizzleSet::XYZW };
    case 'r':
        return SwizzleLetter { 0, SwizzleSet::RGBA };
    case 'g':
        return SwizzleLetter { 1, SwizzleSet::RGBA };
    case 'b':
        return SwizzleLetter { 2, SwizzleSet::RGBA };
    case 'a':
        return SwizzleLetter { 3, SwizzleSet::RGBA };
    default:
        return std::nullopt;
    }
}

} // namespace

// User structures and the builtin result structures share the message.
static CompilationMessage missingMember(const AST::FieldAccessExpression& expression, const Type& structure)
{
    return CompilationMessage(makeString("struct '"_s, structure, "' does not have a member called '"_s, expression.fieldName().id(), "'"_s), expression.span());
}

// A member of a constant structure is a constant; a name the constant lacks (which a well-typed
// program cannot produce) leaves the access without one.
static void foldMember(AST::FieldAccessExpression& expression)
{
    auto& constant = expression.base().constantValue();
    if (!constant)
        return;
    // A constant held in another form leaves the access unfolded instead of failing; the caller
    // still sets the type.
    auto* constantStruct = constant->getIf<ConstantStruct>();
    if (!constantStruct)
        return;
    auto member = constantStruct->fields.find(expression.fieldName().id());
    if (member != constantStruct->fields.end())
        expression.setConstantValue(OptionalConstantValue(member->value));
}

static CompilationMessage swizzleSizeError(const AST::FieldAccessExpression& expression)
{
    return CompilationMessage("invalid vector swizzle size"_s, expression.span());
}

Result<void> TypeChecker::visit(AST::FieldAccessExpression& expression)
{
    auto& base = expression.base();
    // The base's type, constant and evaluation are all read below, so it is inferred before
    // anything else, and an error in it returns before anything is recorded on this expression.
    TYPE_CHECK_TRY_ASSIGN(baseType, infer(base, m_evaluationLimit, DiscardResult::No));

    auto view = memoryView(baseType);
    const Type* accessed = view ? view->element : baseType;
    auto& name = expression.fieldName().id();

    const Type* memberType = nullptr;
    auto& variant = accessed->variant();
    if (auto* vector = std::get_if<Types::Vector>(&variant)) {
        // The callee both validates the swizzle and stores any folded constant on the expression,
        // which is why this branch does not call foldMember.
        TYPE_CHECK_TRY_ASSIGN(swizzleType, vectorFieldAccess(*vector, expression));
        memberType = swizzleType;
    } else if (auto* structure = std::get_if<Types::Struct>(&variant)) {
        auto iterator = structure->fields.find(name);
        if (iterator == structure->fields.end())
            return missingMember(expression, *accessed);
        memberType = iterator->value;
        foldMember(expression);
        // The member is a copy of its own.
        if (expression.constantValue())
            TYPE_CHECK_TRY(chargeFoldedConstant(memberType, expression.span()));
    } else if (auto* primitiveStruct = std::get_if<Types::PrimitiveStruct>(&variant)) {
        // Builtin result structures keep their member types in an array. The key table for the
        // structure's kind turns the name into an index, and a null result means that this kind
        // has no such member.
        auto& keys = Types::PrimitiveStruct::keys[static_cast<unsigned>(primitiveStruct->kind)];
        auto* index = keys.tryGet(name);
        if (!index)
            return missingMember(expression, *accessed);
        memberType = primitiveStruct->values[*index];
        foldMember(expression);
    } else
        return CompilationMessage(makeString("invalid member access expression. Expected vector or struct, got '"_s, *accessed, "'"_s), expression.span());

    // A member of something in memory is itself in memory, so it keeps the address space and
    // access mode of the base. A pointer base also gives a reference here. The flag depends on the
    // base being a vector, so it is set for "v.xy" as well as for "v.x".
    if (view) {
        bool isVectorComponent = std::holds_alternative<Types::Vector>(variant);
        memberType = m_types.referenceType(view->addressSpace, memberType, view->accessMode, isVectorComponent);
    }
    inferred(memberType);
    // Selecting a member adds no other operand, so the access takes exactly the evaluation that
    // infer left on the base.
    ORRIN_RELEASE_ASSERT(base.evaluation());
    evaluated(*base.evaluation());
    return { };
}

// Errors are tested in a fixed order: empty name, unknown letter, letter outside the vector or
// mixed sets, then length. On a vec4, "xyzwq" therefore reports the character and "xyzwx" the
// size. On success the return value is the type, and a constant base also leaves a constant on the
// expression.
Result<const Type*> TypeChecker::vectorFieldAccess(const Types::Vector& vector, AST::FieldAccessExpression& expression)
{
    auto& name = expression.fieldName().id();
    unsigned length = name.length();
    if (!length)
        return swizzleSizeError(expression);

    // Letters beyond the vector and mixed sets are only reported once every letter is known to be one.
    bool fits = true;
    uint8_t setsUsed = 0;
    for (unsigned i = 0; i < length; ++i) {
        auto letter = swizzleLetter(name[i]);
        if (!letter)
            return CompilationMessage("invalid vector swizzle character"_s, expression.span());
        if (letter->component >= vector.size)
            fits = false;
        setsUsed |= static_cast<uint8_t>(letter->set);
    }
    // On a vec3, "xg" has both components in range but gathers 1 | 2 = 3 and is refused. On a
    // vec2, "xyz" is refused because z is component 2, which is not below the size.
    if (!fits || setsUsed == (static_cast<uint8_t>(SwizzleSet::XYZW) | static_cast<uint8_t>(SwizzleSet::RGBA)))
        return CompilationMessage("invalid vector swizzle member"_s, expression.span());
    if (length > 4)
        return swizzleSizeError(expression);

    // From here every letter is known to be valid and below the vector size, so the optionals can
    // be dereferenced and the components indexed without another test.
    auto& baseConstant = expression.base().constantValue();
    const ConstantVector* constantVector = baseConstant ? baseConstant->getIf<ConstantVector>() : nullptr;

    if (length == 1) {
        if (constantVector)
            expression.setConstantValue(OptionalConstantValue((*constantVector)[swizzleLetter(name[0])->component]));
        return vector.element;
    }

    if (constantVector) {
        // Letters may repeat, so the elements are copied one by one: "xxy" of the constant (5, 6)
        // gives (5, 5, 6).
        Orrin::FixedVector<ConstantValue> elements(length);
        for (unsigned i = 0; i < length; ++i)
            elements[i] = (*constantVector)[swizzleLetter(name[i])->component];
        expression.setConstantValue(OptionalConstantValue(ConstantValue(ConstantVector(std::move(elements)))));
    }
    // The length comes from the name, not from the base: "xyzx" on a vec3<f32> gives a vec4<f32>.
    return m_types.vectorType(static_cast<uint8_t>(length), vector.element);
}

Result<void> TypeChecker::visit(AST::IndexAccessExpression& expression)
{
    auto& base = expression.base();
    auto& index = expression.index();
    TYPE_CHECK_TRY_ASSIGN(baseType, infer(base, m_evaluationLimit, DiscardResult::No));
    TYPE_CHECK_TRY_ASSIGN(indexType, infer(index, m_evaluationLimit, DiscardResult::No));

    // One possible conversion is enough. This only tests that it exists; the index keeps the type
    // it was inferred with.
    if (!conversionRank(indexType, m_types.i32Type()).exists() && !conversionRank(indexType, m_types.u32Type()).exists() && !conversionRank(indexType, m_types.abstractIntType()).exists())
        return CompilationMessage(makeString("index must be of type 'i32' or 'u32', found: '"_s, *indexType, "'"_s), expression.span());

    auto view = memoryView(baseType);
    const Type* indexed = view ? view->element : baseType;
    auto& baseConstant = base.constantValue();

    const Type* elementType = nullptr;
    // Stays empty when the element count is not known during checking, as for an array without a
    // fixed count whose base is not constant. Then only a negative constant index is refused.
    std::optional<uint64_t> bound;
    bool isVectorComponent = false;
    auto& variant = indexed->variant();
    if (auto* vector = std::get_if<Types::Vector>(&variant)) {
        elementType = vector->element;
        bound = vector->size;
        isVectorComponent = true;
    } else if (auto* matrix = std::get_if<Types::Matrix>(&variant)) {
        // Indexing a matrix selects a column, so the vector has as many components as there are
        // rows while the bound counts columns: a mat2x3<f32> accepts 0 and 1 and gives a
        // vec3<f32>.
        elementType = m_types.vectorType(matrix->rows, matrix->element);
        bound = matrix->columns;
    } else if (auto* array = std::get_if<Types::Array>(&variant)) {
        elementType = array->element;
        if (auto* count = std::get_if<unsigned>(&array->size))
            bound = *count;
        else if (baseConstant && baseConstant->is<ConstantArray>())
            bound = baseConstant->get<ConstantArray>().upperBound();
    } else
        return CompilationMessage(makeString("cannot index type '"_s, *indexed, "'"_s), expression.span());

    if (auto& indexConstant = index.constantValue()) {
        // The value is signed so that a negative index is caught before the cast to unsigned. For
        // a vec4 the bound is 4, so 3 passes and 4 is an error.
        int64_t value = indexConstant->integerValue();
        if (value < 0 || (bound && static_cast<uint64_t>(value) >= *bound))
            return indexOutOfBounds(value, bound, expression.span());
        // The constant is read only if the index is also below its own length; otherwise the
        // access keeps its type but gets no constant.
        if (baseConstant && static_cast<uint64_t>(value) < baseConstant->upperBound()) {
            // The element is a copy of its own.
            TYPE_CHECK_TRY(chargeFoldedConstant(elementType, expression.span()));
            expression.setConstantValue(OptionalConstantValue((*baseConstant)[static_cast<unsigned>(value)]));
        }
    } else if (auto* concrete = concretize(elementType, m_types)) {
        // Indexing at run time makes a value: a constant array of abstract numbers then yields a concrete one.
        elementType = concrete;
    }

    if (view)
        elementType = m_types.referenceType(view->addressSpace, elementType, view->accessMode, isVectorComponent);
    inferred(elementType);
    ORRIN_RELEASE_ASSERT(base.evaluation() && index.evaluation());
    // The access is known no earlier than the later of its two operands: a constant array with a
    // run-time index is a run-time expression. std::max relies on the order of the Evaluation
    // enumerators.
    evaluated(std::max(*base.evaluation(), *index.evaluation()));
    return { };
}

} // namespace WGSL

namespace WGSL {

// The components of the underlying vector that a swizzle chain selects, in order; nothing when the
// expression is not a swizzle.
static std::optional<Orrin::Vector<uint8_t, 4>> swizzleComponents(const AST::Expression& expression)
{
    auto* access = Orrin::dynamicDowncast<AST::FieldAccessExpression>(AST::withoutIdentities(expression));
    if (!access)
        return std::nullopt;
    // An expression that has not been inferred yet has no type here and is treated as not being a
    // swizzle.
    const Type* baseType = access->base().inferredType();
    if (!baseType)
        return std::nullopt;
    if (auto* reference = std::get_if<Types::Reference>(&baseType->variant()))
        baseType = reference->element;
    else if (auto* pointer = std::get_if<Types::Pointer>(&baseType->variant()))
        baseType = pointer->element;
    if (!std::holds_alternative<Types::Vector>(baseType->variant()))
        return std::nullopt;

    auto& name = access->fieldName().id();
    Orrin::Vector<uint8_t, 4> components;
    for (unsigned i = 0; i < name.length(); ++i) {
        auto letter = swizzleLetter(name[i]);
        if (!letter)
            return std::nullopt;
        components.append(letter->component);
    }

    // The recursion maps each outer letter through the inner swizzle. For "v.zyx.xy" the inner
    // list is 2, 1, 0 and the outer letters are 0, 1, so the result is 2, 1. When the base is not
    // a swizzle, the letters already name components of the underlying vector.
    auto baseComponents = swizzleComponents(access->base());
    if (!baseComponents)
        return components;
    for (auto& component : components) {
        // A well-typed chain never selects beyond what the inner swizzle gives.
        if (component >= baseComponents->size())
            return std::nullopt;
        component = (*baseComponents)[component];
    }
    return components;
}

// Compares components of the underlying vector, not letters: "v.xxy.xy" has a duplicate because
// both letters reach component 0, while "v.xxy.yz" selects 0 and 1 and has none. A single
// component, or an expression that is not a swizzle, gives false.
bool hasDuplicateSwizzleComponents(const AST::Expression& expression)
{
    auto components = swizzleComponents(expression);
    if (!components || components->size() < 2)
        return false;
    for (size_t i = 0; i < components->size(); ++i) {
        for (size_t j = i + 1; j < components->size(); ++j) {
            if ((*components)[i] == (*components)[j])
                return true;
        }
    }
    return false;
}

CompilationMessage indexOutOfBounds(int64_t index, std::optional<uint64_t> bound, const SourceSpan& span)
{
    // The printed range is inclusive, so a bound of 4 reads [0..3].
    if (bound)
        return CompilationMessage(makeString("index "_s, index, " is out of bounds [0.."_s, *bound - 1, "]"_s), span);
    return CompilationMessage(makeString("index "_s, index, " is out of bounds"_s), span);
}

} // namespace WGSL
