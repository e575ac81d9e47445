/*
 * Works out how one shader type may stand in for another: what an implicit conversion costs,
 * whether a type fits a set of scalar types, which promotion makes it fit, and what it becomes
 * when it has to be concrete. Type identity is pointer identity, and the functions keep no state
 * of their own, so new types come from the TypeStore passed in. A mismatch reaches the caller as
 * false, null or a rank that does not exist.
 */
#include "WGSL/Constraints.h"

#include "WGSL/TypeStore.h"
#include "orrin/Assertions.h"
#include "orrin/Vector.h"

namespace WGSL {

// Asserts that a conversion exists before giving its cost, because the marker for none is the
// largest unsigned and would otherwise pass for a very high cost. value() forwards here and so
// makes the same check.
unsigned ConversionRank::unsafeValue() const
{
    ORRIN_RELEASE_ASSERT(exists());
    return m_value;
}

// One permitted conversion and its cost. The ranks in the table differ from one another and start
// at 1, since 0 stands for a type converting to itself.
struct PrimitiveRank {
    Types::Primitive::Kind from;
    Types::Primitive::Kind to;
    unsigned rank;
};

// The only conversions between different primitives: from the abstract types to others.
static constexpr PrimitiveRank primitiveRanks[] = {
    { Types::Primitive::AbstractFloat, Types::Primitive::F32, 1 },
    { Types::Primitive::AbstractFloat, Types::Primitive::F16, 2 },
    { Types::Primitive::AbstractInt, Types::Primitive::I32, 3 },
    { Types::Primitive::AbstractInt, Types::Primitive::U32, 4 },
    { Types::Primitive::AbstractInt, Types::Primitive::AbstractFloat, 5 },
    { Types::Primitive::AbstractInt, Types::Primitive::F32, 6 },
    { Types::Primitive::AbstractInt, Types::Primitive::F16, 7 },
};

static bool sameArraySize(const Types::Array& a, const Types::Array& b)
{
    return a.size == b.size;
}

// Walks both types down in step, one layer per turn, until they are the same type or reach two
// primitives; the rank of that innermost pair is the rank of the whole. From a vector of three
// AbstractInt to a vector of three F32, the sizes match, the loop goes on with the elements and
// returns 6. The other way round finds no table entry and gives the empty rank.
ConversionRank conversionRank(const Type* source, const Type* target)
{
    while (true) {
        // The table has no entry for a kind paired with itself, so identity is caught here. Types
        // without a branch below, such as user structures, convert by this test alone.
        if (source == target)
            return 0;

        // A read or read_write reference converts like the value it refers to, on either side.
        if (source) {
            if (auto* reference = std::get_if<Types::Reference>(source)) {
                if (reference->accessMode == AccessMode::Write)
                    return { };
                source = reference->element;
                continue;
            }
        }
        if (target) {
            if (auto* reference = std::get_if<Types::Reference>(target)) {
                if (reference->accessMode == AccessMode::Write)
                    return { };
                target = reference->element;
                continue;
            }
        }

        if (!source || !target)
            return { };

        if (auto* primitive = std::get_if<Types::Primitive>(source)) {
            auto* targetPrimitive = std::get_if<Types::Primitive>(target);
            if (!targetPrimitive)
                return { };
            for (auto& entry : primitiveRanks) {
                if (entry.from == primitive->kind && entry.to == targetPrimitive->kind)
                    return entry.rank;
            }
            return { };
        }

        if (auto* vector = std::get_if<Types::Vector>(source)) {
            auto* targetVector = std::get_if<Types::Vector>(target);
            if (!targetVector || targetVector->size != vector->size)
                return { };
            source = vector->element;
            target = targetVector->element;
            continue;
        }

        if (auto* matrix = std::get_if<Types::Matrix>(source)) {
            auto* targetMatrix = std::get_if<Types::Matrix>(target);
            if (!targetMatrix || targetMatrix->columns != matrix->columns || targetMatrix->rows != matrix->rows)
                return { };
            source = matrix->element;
            target = targetMatrix->element;
            continue;
        }

        if (auto* array = std::get_if<Types::Array>(source)) {
            auto* targetArray = std::get_if<Types::Array>(target);
            if (!targetArray || !sameArraySize(*array, *targetArray))
                return { };
            source = array->element;
            target = targetArray->element;
            continue;
        }

        if (auto* primitiveStruct = std::get_if<Types::PrimitiveStruct>(source)) {
            auto* targetStruct = std::get_if<Types::PrimitiveStruct>(target);
            if (!targetStruct || targetStruct->kind != primitiveStruct->kind)
                return { };
            if (primitiveStruct->kind != Types::PrimitiveStruct::Kind::FrexpResult && primitiveStruct->kind != Types::PrimitiveStruct::Kind::ModfResult)
                return { };
            ORRIN_RELEASE_ASSERT(primitiveStruct->values.size() && targetStruct->values.size());
            // The first value sets the rank of the whole result: AbstractFloat going to F16 there
            // gives 2.
            source = primitiveStruct->values[0];
            target = targetStruct->values[0];
            continue;
        }

        return { };
    }
}

// Follows nested references down to the first type that is not one. Null comes back as null, so
// callers test the result.
static const Type* readThroughReferences(const Type* type)
{
    while (type) {
        auto* reference = std::get_if<Types::Reference>(type);
        if (!reference)
            break;
        type = reference->element;
    }
    return type;
}

// Tells whether a type can take some member of the set, by itself or, for the abstract types, by
// promotion. An empty constraint accepts whatever is passed, null included. Otherwise null and
// non-primitive types fail, so a vector's element has to be passed in place of the vector.
bool satisfies(const Type* type, Constraint constraint)
{
    if (constraint == Constraint::None)
        return true;
    type = readThroughReferences(type);
    if (!type)
        return false;
    auto* primitive = std::get_if<Types::Primitive>(type);
    if (!primitive)
        return false;
    switch (primitive->kind) {
    // None was dealt with above, so a set other than exactly Bool holds at least one numeric bit;
    // Bool together with F16 passes.
    case Types::Primitive::AbstractInt:
        // It can become any numeric type, but never a bool.
        return constraint != Constraint::Bool;
    case Types::Primitive::AbstractFloat:
        return contains(constraint, Constraint::AbstractFloat | Constraint::F32 | Constraint::F16);
    case Types::Primitive::I32:
        return contains(constraint, Constraint::I32);
    case Types::Primitive::U32:
        return contains(constraint, Constraint::U32);
    case Types::Primitive::F32:
        return contains(constraint, Constraint::F32);
    case Types::Primitive::F16:
        return contains(constraint, Constraint::F16);
    case Types::Primitive::Bool:
        return contains(constraint, Constraint::Bool);
    default:
        return false;
    }
}

// Finds the type a value takes on under a constraint, or null where satisfies() would refuse it.
// Concrete types come back with their references stripped; abstract ones stay abstract if the set
// allows it and otherwise take the cheapest member. With an empty constraint the type is returned
// untouched, reference and all.
const Type* satisfyOrPromote(const Type* type, Constraint constraint, const TypeStore& store)
{
    if (constraint == Constraint::None)
        return type;
    type = readThroughReferences(type);
    if (!type)
        return nullptr;
    auto* primitive = std::get_if<Types::Primitive>(type);
    if (!primitive)
        return nullptr;

    auto firstOf = [&](std::initializer_list<std::pair<Constraint, const Type*>> order) -> const Type* {
        for (auto& [bit, candidate] : order) {
            if (contains(constraint, bit))
                return candidate;
        }
        // Every non-empty constraint that admits an abstract type names one of its promotions.
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    };

    switch (primitive->kind) {
    case Types::Primitive::AbstractInt:
        if (constraint == Constraint::Bool)
            return nullptr;
        // The order follows the ranks in primitiveRanks, with the unpromoted type first, so a
        // change to the ranks has to be mirrored here. ConcreteFloat holds none of the first four
        // bits, so F32 is chosen ahead of F16.
        return firstOf({
            { Constraint::AbstractInt, type },
            { Constraint::I32, store.i32Type() },
            { Constraint::U32, store.u32Type() },
            { Constraint::AbstractFloat, store.abstractFloatType() },
            { Constraint::F32, store.f32Type() },
            { Constraint::F16, store.f16Type() },
        });
    case Types::Primitive::AbstractFloat:
        // Has to run before firstOf, which asserts when no candidate matches; Integer, for
        // instance, shares no bit with the list below.
        if (!contains(constraint, Constraint::AbstractFloat | Constraint::F32 | Constraint::F16))
            return nullptr;
        return firstOf({
            { Constraint::AbstractFloat, type },
            { Constraint::F32, store.f32Type() },
            { Constraint::F16, store.f16Type() },
        });
    case Types::Primitive::I32:
    case Types::Primitive::U32:
    case Types::Primitive::F32:
    case Types::Primitive::F16:
    case Types::Primitive::Bool:
        return satisfies(type, constraint) ? type : nullptr;
    default:
        return nullptr;
    }
}

// Replaces abstract types with I32 or F32 and rebuilds the vector, matrix, array or result around
// them. Null means some part has no concrete form, and it is passed outwards instead of being
// wrapped. References are not read through here: they land in the last branch and give null.
const Type* concretize(const Type* type, TypeStore& store)
{
    if (!type)
        return nullptr;
    return std::visit([&](const auto& alternative) -> const Type* {
        using T = std::decay_t<decltype(alternative)>;
        if constexpr (std::is_same_v<T, Types::Primitive>) {
            switch (alternative.kind) {
            case Types::Primitive::AbstractInt:
                return store.i32Type();
            case Types::Primitive::AbstractFloat:
                return store.f32Type();
            case Types::Primitive::I32:
            case Types::Primitive::U32:
            case Types::Primitive::F32:
            case Types::Primitive::F16:
            case Types::Primitive::Bool:
                return type;
            default:
                return nullptr;
            }
        } else if constexpr (std::is_same_v<T, Types::Vector>) {
            auto* element = concretize(alternative.element, store);
            return element ? store.vectorType(alternative.size, element) : nullptr;
        } else if constexpr (std::is_same_v<T, Types::Matrix>) {
            auto* element = concretize(alternative.element, store);
            return element ? store.matrixType(alternative.columns, alternative.rows, element) : nullptr;
        } else if constexpr (std::is_same_v<T, Types::Array>) {
            // Aliases nest arrays hundreds of levels deep: the levels are peeled in a loop and built again from the
            // innermost, rather than a frame per level.
            Orrin::Vector<const Types::Array*, 4> levels;
            // Ends as a type that is not an array, so the concretize call below does not come back
            // to this branch.
            const Type* innermost = type;
            while (auto* array = std::get_if<Types::Array>(innermost)) {
                levels.append(array);
                innermost = array->element;
            }
            const Type* element = concretize(innermost, store);
            // Rebuilds from the inside out. For an array of 3 arrays of 2 AbstractInt, levels
            // holds the sizes 3 then 2, so I32 is wrapped in size 2 first and size 3 last. The
            // index is tested before it is decremented, so the loop ends at 0 without reading out
            // of range, and a null element skips it altogether.
            for (size_t index = levels.size(); element && index--;)
                element = store.arrayType(element, levels[index]->size);
            return element;
        } else if constexpr (std::is_same_v<T, Types::Struct>)
            return type;
        else if constexpr (std::is_same_v<T, Types::PrimitiveStruct>) {
            ORRIN_RELEASE_ASSERT(alternative.values.size() == 2);
            switch (alternative.kind) {
            case Types::PrimitiveStruct::Kind::FrexpResult:
            case Types::PrimitiveStruct::Kind::ModfResult: {
                auto* first = concretize(alternative.values[0], store);
                auto* second = concretize(alternative.values[1], store);
                if (!first || !second)
                    return nullptr;
                if (alternative.kind == Types::PrimitiveStruct::Kind::FrexpResult)
                    return store.frexpResultType(first, second);
                return store.modfResultType(first, second);
            }
            case Types::PrimitiveStruct::Kind::AtomicCompareExchangeResult:
                return type;
            }
            ORRIN_RELEASE_ASSERT_NOT_REACHED();
        } else if constexpr (std::is_same_v<T, Types::Pointer> || std::is_same_v<T, Types::Atomic>)
            return type;
        else
            return nullptr;
    }, type->variant());
}

} // namespace WGSL
