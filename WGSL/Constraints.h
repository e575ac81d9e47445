/*
 * Declares the cost of an implicit conversion and a bit set of scalar types, along with the
 * functions that answer questions about types in those terms. A ConversionRank holds either a cost
 * or the marker none, so a result has to be tested before its value is asked for. Constraint bits
 * are combined by the operators here into the named sets in Constraints.
 */
#pragma once

#include <cstdint>
#include <limits>

namespace WGSL {

struct Type;
class TypeStore;

// The cost of an implicit conversion; smaller is cheaper.
class ConversionRank {
public:
    static constexpr unsigned none = std::numeric_limits<unsigned>::max();

    constexpr ConversionRank() = default;
    constexpr ConversionRank(unsigned value)
        : m_value(value)
    {
    }

    constexpr bool exists() const { return m_value != none; }
    // True for rank 0 as well, so a type converting to itself counts as a conversion; testing the
    // number instead would lose that case.
    constexpr explicit operator bool() const { return exists(); }
    // Only called where a conversion is known to exist.
    unsigned unsafeValue() const;
    unsigned value() const { return unsafeValue(); }
    // Skips the assertion: a missing conversion reads as the largest unsigned and so compares
    // above real costs.
    constexpr unsigned rawValue() const { return m_value; }

    friend constexpr bool operator==(ConversionRank, ConversionRank) = default;

private:
    unsigned m_value { none };
};

// A set of scalar types a type variable may take; empty means unconstrained.
enum class Constraint : uint8_t {
    None = 0,
    Bool = 1 << 0,
    AbstractInt = 1 << 1,
    I32 = 1 << 2,
    U32 = 1 << 3,
    AbstractFloat = 1 << 4,
    F32 = 1 << 5,
    F16 = 1 << 6,
};

constexpr Constraint operator|(Constraint a, Constraint b) { return static_cast<Constraint>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b)); }
constexpr Constraint operator&(Constraint a, Constraint b) { return static_cast<Constraint>(static_cast<uint8_t>(a) & static_cast<uint8_t>(b)); }
// Tests for overlap, not for the whole of bits: ConcreteInteger against I32 | F32 is true because
// I32 is shared. Empty bits give false.
constexpr bool contains(Constraint set, Constraint bits) { return (set & bits) != Constraint::None; }

namespace Constraints {
constexpr Constraint None = Constraint::None;
constexpr Constraint Bool = Constraint::Bool;
constexpr Constraint AbstractInt = Constraint::AbstractInt;
constexpr Constraint I32 = Constraint::I32;
constexpr Constraint U32 = Constraint::U32;
constexpr Constraint AbstractFloat = Constraint::AbstractFloat;
constexpr Constraint F32 = Constraint::F32;
constexpr Constraint F16 = Constraint::F16;

constexpr Constraint ConcreteInteger = I32 | U32;
constexpr Constraint ConcreteFloat = F16 | F32;
constexpr Constraint Concrete32BitNumber = I32 | U32 | F32;
constexpr Constraint Integer = ConcreteInteger | AbstractInt;
constexpr Constraint Float = ConcreteFloat | AbstractFloat;
constexpr Constraint Scalar = Bool | Integer | Float;
constexpr Constraint ConcreteScalar = Bool | ConcreteInteger | ConcreteFloat;
constexpr Constraint Concrete32BitScalar = Bool | Concrete32BitNumber;
// Leaves out U32 but keeps AbstractInt, which can still become I32.
constexpr Constraint SignedNumber = Float | AbstractInt | I32;
constexpr Constraint Number = Float | Integer;
constexpr Constraint ConcreteNumber = ConcreteFloat | ConcreteInteger;
}

ConversionRank conversionRank(const Type* source, const Type* target);
bool satisfies(const Type*, Constraint);
const Type* satisfyOrPromote(const Type*, Constraint, const TypeStore&);
const Type* concretize(const Type*, TypeStore&);

} // namespace WGSL
