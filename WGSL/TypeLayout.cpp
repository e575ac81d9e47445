#include "WGSL/Types.h"

#include "WGSL/ConstantValue.h"
#include "WGSL/AST/ASTDeclarations.h"
#include "WGSL/AST/ASTExpression.h"
#include "WGSL/ConstantValue.h"
#include "orrin/Assertions.h"
#include "orrin/Vector.h"
#include <limits>

namespace WGSL {

// Sizes that overflow 32 bits saturate: the buffer and workgroup limit checks report them later.
static constexpr unsigned saturatedSize = std::numeric_limits<unsigned>::max();

static unsigned primitiveAlignment(const Types::Primitive& primitive)
{
    switch (primitive.kind) {
    case Types::Primitive::I32:
    case Types::Primitive::U32:
    case Types::Primitive::F32:
        return 4;
    case Types::Primitive::F16:
        return 2;
    case Types::Primitive::Bool:
        return 1;
    default:
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    }
}

static std::optional<unsigned> primitiveSize(const Types::Primitive& primitive)
{
    switch (primitive.kind) {
    case Types::Primitive::I32:
    case Types::Primitive::U32:
    case Types::Primitive::F32:
        return 4;
    case Types::Primitive::F16:
        return 2;
    case Types::Primitive::Bool:
        return 1;
    default:
        return std::nullopt;
    }
}

// A vector of two components aligns to twice its element, of three or four to four times (vec3 like vec4).
static unsigned vectorAlignmentFactor(unsigned components)
{
    return components == 2 ? 2 : 4;
}

// Rounds up to a multiple of the alignment; none when the result does not fit 32 bits.
static std::optional<unsigned> roundUp(unsigned value, unsigned alignment)
{
    ORRIN_RELEASE_ASSERT(alignment);
    uint64_t rounded = (static_cast<uint64_t>(value) + alignment - 1) / alignment * alignment;
    if (rounded > std::numeric_limits<unsigned>::max())
        return std::nullopt;
    return static_cast<unsigned>(rounded);
}

unsigned Types::Array::stride() const
{
    ORRIN_RELEASE_ASSERT(element);
    auto elementSize = element->maybeSize();
    ORRIN_RELEASE_ASSERT(elementSize);
    auto rounded = roundUp(*elementSize, element->alignment());
    return rounded ? *rounded : saturatedSize;
}

// The count of an override-sized array is known once override values have been evaluated onto its expression.
static std::optional<uint64_t> overrideCount(const AST::Expression& expression)
{
    std::optional<ConstantValue> value = expression.constantValue();
    if (!value)
        return 1;
    int64_t count = value->integerValue();
    if (count < 0 || static_cast<uint64_t>(count) > std::numeric_limits<unsigned>::max())
        return std::nullopt;
    return static_cast<uint64_t>(count);
}

// One level of an array, from the size and alignment of its element.
static unsigned arraySize(const Types::Array& array, unsigned elementSize, unsigned elementAlignment)
{
    auto stride = roundUp(elementSize, elementAlignment);
    if (!stride)
        return saturatedSize;
    uint64_t count = 1;
    if (auto* fixed = std::get_if<unsigned>(&array.size))
        count = *fixed;
    else if (auto* expression = std::get_if<AST::Expression*>(&array.size)) {
        auto known = overrideCount(**expression);
        if (!known)
            return saturatedSize;
        count = *known;
    }
    uint64_t total = count * *stride;
    if (total > std::numeric_limits<unsigned>::max())
        return saturatedSize;
    return static_cast<unsigned>(total);
}

// The element below every level of nested arrays.
static const Type* innermostArrayElement(const Types::Array& array)
{
    const Type* element = array.element;
    while (element) {
        auto* level = std::get_if<Types::Array>(element);
        if (!level)
            break;
        element = level->element;
    }
    return element;
}

std::optional<unsigned> Type::maybeSize() const
{
    return std::visit([&](const auto& alternative) -> std::optional<unsigned> {
        using T = std::decay_t<decltype(alternative)>;
        if constexpr (std::is_same_v<T, Types::Primitive>)
            return primitiveSize(alternative);
        else if constexpr (std::is_same_v<T, Types::Vector>) {
            // A vector of an abstract scalar has no size, like its element; asking is not an error.
            auto elementSize = alternative.element->maybeSize();
            if (!elementSize)
                return std::nullopt;
            return alternative.size * *elementSize;
        } else if constexpr (std::is_same_v<T, Types::Matrix>) {
            auto elementSize = alternative.element->maybeSize();
            ORRIN_RELEASE_ASSERT(elementSize);
            unsigned columnAlignment = alternative.element->alignment() * vectorAlignmentFactor(alternative.rows);
            auto columnStride = roundUp(alternative.rows * *elementSize, columnAlignment);
            ORRIN_RELEASE_ASSERT(columnStride);
            return alternative.columns * *columnStride;
        } else if constexpr (std::is_same_v<T, Types::Array>) {
            // Aliases nest arrays hundreds of levels deep: the levels are peeled in a loop and sized from the
            // innermost out, rather than a frame per level. Every level aligns as the innermost element.
            Orrin::Vector<const Types::Array*, 4> levels;
            const Type* innermost = this;
            while (auto* level = std::get_if<Types::Array>(innermost)) {
                ORRIN_RELEASE_ASSERT(level->element);
                levels.append(level);
                innermost = level->element;
            }
            auto innermostSize = innermost->maybeSize();
            ORRIN_RELEASE_ASSERT(innermostSize);
            unsigned alignment = innermost->alignment();
            unsigned elementSize = *innermostSize;
            for (size_t index = levels.size(); index--;)
                elementSize = arraySize(*levels[index], elementSize, alignment);
            return elementSize;
        } else if constexpr (std::is_same_v<T, Types::Struct>) {
            // Recorded by attribute validation, which must have run.
            auto& size = alternative.structure.size();
            ORRIN_RELEASE_ASSERT(size);
            return *size;
        } else if constexpr (std::is_same_v<T, Types::PrimitiveStruct>) {
            uint64_t total = 0;
            for (auto* member : alternative.values) {
                auto memberSize = member->maybeSize();
                ORRIN_RELEASE_ASSERT(memberSize);
                total += *memberSize;
            }
            ORRIN_RELEASE_ASSERT(total <= std::numeric_limits<unsigned>::max());
            return static_cast<unsigned>(total);
        } else if constexpr (std::is_same_v<T, Types::Atomic>) {
            ORRIN_RELEASE_ASSERT(alternative.element);
            return alternative.element->maybeSize();
        } else
            return std::nullopt;
    }, variant());
}

unsigned Type::size() const
{
    auto result = maybeSize();
    ORRIN_RELEASE_ASSERT(result);
    return *result;
}

unsigned Type::alignment() const
{
    return std::visit([&](const auto& alternative) -> unsigned {
        using T = std::decay_t<decltype(alternative)>;
        if constexpr (std::is_same_v<T, Types::Primitive>)
            return primitiveAlignment(alternative);
        else if constexpr (std::is_same_v<T, Types::Vector>)
            return alternative.element->alignment() * vectorAlignmentFactor(alternative.size);
        else if constexpr (std::is_same_v<T, Types::Matrix>)
            return alternative.element->alignment() * vectorAlignmentFactor(alternative.rows);
        else if constexpr (std::is_same_v<T, Types::Array>) {
            // Nested arrays align as their innermost element, found in a loop rather than a frame per level.
            auto* element = innermostArrayElement(alternative);
            ORRIN_RELEASE_ASSERT(element);
            return element->alignment();
        } else if constexpr (std::is_same_v<T, Types::Struct>) {
            auto& alignment = alternative.structure.alignment();
            ORRIN_RELEASE_ASSERT(alignment);
            return *alignment;
        }
        else if constexpr (std::is_same_v<T, Types::PrimitiveStruct>) {
            unsigned largest = 0;
            for (auto* member : alternative.values)
                largest = std::max(largest, member->alignment());
            return largest;
        } else if constexpr (std::is_same_v<T, Types::Atomic>) {
            ORRIN_RELEASE_ASSERT(alternative.element);
            return alternative.element->alignment();
        } else
            ORRIN_RELEASE_ASSERT_NOT_REACHED();
    }, variant());
}

Packing Type::packing() const
{
    return std::visit([&](const auto& alternative) -> Packing {
        using T = std::decay_t<decltype(alternative)>;
        if constexpr (std::is_same_v<T, Types::Reference>)
            return alternative.element ? alternative.element->packing() : Packing::Unpacked;
        else if constexpr (std::is_same_v<T, Types::Vector>)
            return alternative.size == 3 ? Packing::Packed | Packing::Vec3 : Packing::Unpacked;
        else if constexpr (std::is_same_v<T, Types::Matrix>)
            return alternative.rows == 3 ? Packing::Packed | Packing::Vec3 : Packing::Unpacked;
        else if constexpr (std::is_same_v<T, Types::Array>) {
            // Nested arrays pack as their innermost element, found in a loop rather than a frame per level.
            auto* element = innermostArrayElement(alternative);
            Packing elementPacking = element ? element->packing() : Packing::Unpacked;
            if (elementPacking & Packing::Packed)
                elementPacking |= Packing::PArray;
            return elementPacking;
        } else if constexpr (std::is_same_v<T, Types::Struct>) {
            if (alternative.structure.role() == AST::StructureRole::UserDefinedWithPackedTwin)
                return Packing::Packed | Packing::PStruct;
            return Packing::Unpacked;
        } else
            return Packing::Unpacked;
    }, variant());
}

Packing packingOf(const Type* type)
{
    return type ? type->packing() : Packing::Unpacked;
}

} // namespace WGSL
