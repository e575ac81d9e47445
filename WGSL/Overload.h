#pragma once

#include "WGSL/Constraints.h"
#include "WGSL/Types.h"
#include "orrin/Vector.h"
#include <memory>
#include <optional>
#include <span>
#include <variant>

namespace Orrin {
class PrintStream;
}

namespace WGSL {

class TypeStore;

// A variable of a builtin signature that stands for a type, within its constraint.
struct TypeVariable {
    unsigned id;
    Constraint constraints { Constraint::None };
};

// A variable that stands for an unsigned part of a type: a vector size, matrix columns or rows, an address
// space, an access mode or a texel format.
struct ValueVariable {
    unsigned id;
};

using AbstractValue = std::variant<ValueVariable, unsigned>;

struct AbstractTypeImpl;

// Anything but an abstract value (or the type itself) may start a pattern node; keeping values out avoids
// ambiguity between overloads taking either.
template<typename T>
inline constexpr bool isAbstractTypeAlternative = !std::is_same_v<std::remove_cvref_t<T>, class AbstractType>
    && !std::is_same_v<std::remove_cvref_t<T>, AbstractValue>
    && !std::is_same_v<std::remove_cvref_t<T>, ValueVariable>
    && !std::is_integral_v<std::remove_cvref_t<T>>;

// An owning pointer to one node of a signature's type pattern.
class AbstractType {
public:
    template<typename Alternative>
        requires(isAbstractTypeAlternative<Alternative>)
    AbstractType(Alternative&& alternative);

    AbstractType(AbstractType&&) = default;
    AbstractType& operator=(AbstractType&&) = default;
    ~AbstractType();

    const AbstractTypeImpl& operator*() const { return *m_impl; }
    const AbstractTypeImpl* operator->() const { return m_impl.get(); }

private:
    std::unique_ptr<AbstractTypeImpl> m_impl;
};

struct AbstractVector {
    AbstractValue size;
    AbstractType element;
};

struct AbstractMatrix {
    AbstractValue columns;
    AbstractValue rows;
    AbstractType element;
};

struct AbstractTexture {
    Types::Texture::Kind kind;
    AbstractType element;
};

struct AbstractTextureStorage {
    Types::TextureStorage::Kind kind;
    AbstractValue format;
    AbstractValue access;
};

// A value of the sampled type of a texel format.
struct AbstractChannelFormat {
    AbstractValue format;
};

struct AbstractReference {
    AbstractValue addressSpace;
    AbstractType element;
    AbstractValue accessMode;
};

struct AbstractPointer {
    AbstractPointer(AbstractValue addressSpace, AbstractType element, AbstractValue accessMode);
    // Takes the default access mode of the address space, which must be fixed.
    AbstractPointer(AbstractValue addressSpace, AbstractType element);

    AbstractValue addressSpace;
    AbstractType element;
    AbstractValue accessMode;
};

// Matches a runtime-sized array only.
struct AbstractArray {
    AbstractType element;
};

struct AbstractAtomic {
    AbstractType element;
};

using AbstractTypeVariant = std::variant<
    AbstractVector,
    AbstractMatrix,
    AbstractTexture,
    AbstractTextureStorage,
    AbstractChannelFormat,
    AbstractReference,
    AbstractPointer,
    AbstractArray,
    AbstractAtomic,
    TypeVariable,
    const Type*>;

struct AbstractTypeImpl : AbstractTypeVariant {
    using AbstractTypeVariant::AbstractTypeVariant;
    const AbstractTypeVariant& variant() const { return *this; }
};

template<typename Alternative>
    requires(isAbstractTypeAlternative<Alternative>)
AbstractType::AbstractType(Alternative&& alternative)
    : m_impl(std::make_unique<AbstractTypeImpl>(std::forward<Alternative>(alternative)))
{
}

inline AbstractType::~AbstractType() = default;

// One signature of a builtin operator, constructor or function.
struct OverloadCandidate {
    Orrin::Vector<TypeVariable> typeVariables;
    Orrin::Vector<ValueVariable> valueVariables;
    Orrin::Vector<AbstractType> parameters;
    AbstractType result;
};

struct SelectedOverload {
    // Inline room for the usual argument counts: one overload is chosen per operator and call.
    Orrin::Vector<const Type*, 8> parameters;
    const Type* result;
};

// Picks the matching candidate of least conversion cost; ties go to the earlier candidate and never raise
// an ambiguity. Nothing when no candidate matches. May create types in the store.
std::optional<SelectedOverload> resolveOverloads(TypeStore&, const Orrin::Vector<OverloadCandidate>&, std::span<const Type* const> valueArguments, std::span<const Type* const> typeArguments);

// Debugging output only.
void printInternal(Orrin::PrintStream&, const ValueVariable&);
void printInternal(Orrin::PrintStream&, const AbstractValue&);
void printInternal(Orrin::PrintStream&, const TypeVariable&);
void printInternal(Orrin::PrintStream&, const AbstractType&);
void printInternal(Orrin::PrintStream&, const OverloadCandidate&);

} // namespace WGSL
