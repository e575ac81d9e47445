#pragma once

#include "WGSL/Float16.h"
#include "WGSL/OptionalConstantValue.h"
#include "orrin/FixedVector.h"
#include "orrin/HashMap.h"
#include "orrin/text/String.h"
#include "orrin/text/StringConcatenate.h"
#include <cstddef>
#include <atomic>
#include <cstdint>
#include <variant>

namespace Orrin {
class PrintStream;
}

namespace WGSL {

struct ConstantValue;

// Arrays and structures nest as deep as their types (hundreds of levels): their copies and destructions walk
// the nested values in a loop, since a frame per level would overflow a small thread's stack.
struct ConstantArray {
    ConstantArray() = default;
    explicit ConstantArray(size_t size);
    explicit ConstantArray(Orrin::FixedVector<ConstantValue>&&);
    ConstantArray(const ConstantArray&);
    ConstantArray(ConstantArray&&) = default;
    ConstantArray& operator=(const ConstantArray&);
    ConstantArray& operator=(ConstantArray&&) = default;
    ~ConstantArray();

    size_t upperBound() const { return elements.size(); }
    ConstantValue operator[](unsigned index) const;

    Orrin::FixedVector<ConstantValue> elements;
};

struct ConstantVector {
    ConstantVector() = default;
    // A count of n gives n f32 zeros.
    explicit ConstantVector(size_t size);
    explicit ConstantVector(Orrin::FixedVector<ConstantValue>&&);

    size_t upperBound() const { return elements.size(); }
    ConstantValue operator[](unsigned index) const;

    Orrin::FixedVector<ConstantValue> elements;
};

// Elements in column-major order: column c, row r is at c * rows + r.
struct ConstantMatrix {
    ConstantMatrix() = default;
    ConstantMatrix(uint32_t columns, uint32_t rows, Orrin::FixedVector<ConstantValue>&&);
    ConstantMatrix(uint32_t columns, uint32_t rows, const Orrin::FixedVector<ConstantValue>&);

    size_t upperBound() const { return columns; }
    // Column `index` as a vector of `rows` elements.
    ConstantValue operator[](unsigned index) const;

    uint32_t columns { 0 };
    uint32_t rows { 0 };
    Orrin::FixedVector<ConstantValue> elements;
};

// Member name to member value; iteration follows the hash table, not the declaration order.
// The map is held out of line because its value type, ConstantValue, is not complete here; `fields`
// always refers to this structure's own map.
struct ConstantStruct {
    using Fields = Orrin::HashMap<Orrin::String, ConstantValue>;

    ConstantStruct();
    ConstantStruct(const ConstantStruct&);
    // Leaves the source with an empty map.
    ConstantStruct(ConstantStruct&&);
    ConstantStruct& operator=(const ConstantStruct&);
    ConstantStruct& operator=(ConstantStruct&&);
    ~ConstantStruct();

    Fields& fields;
};

// The alternative order is the index every switch over a constant relies on.
using ConstantValueVariant = std::variant<
    float,
    half,
    double,
    int,
    unsigned,
    long long,
    bool,
    ConstantArray,
    ConstantVector,
    ConstantMatrix,
    ConstantStruct>;

enum class ConstantKind : uint8_t {
    Float = 0,
    Half,
    Double,
    Int,
    Unsigned,
    LongLong,
    Bool,
    Array,
    Vector,
    Matrix,
    Struct,
};

// A compile-time value. It carries no type: whoever holds it knows the WGSL type.
struct ConstantValue : public ConstantValueVariant {
    using ConstantValueVariant::ConstantValueVariant;
    using ConstantValueVariant::operator=;

    ConstantValue() = default;

    ConstantKind kind() const { return static_cast<ConstantKind>(index()); }

    template<typename T> bool is() const { return std::holds_alternative<T>(*this); }
    template<typename T> const T& get() const;
    template<typename T> T& get();
    template<typename T> const T* getIf() const { return std::get_if<T>(this); }
    template<typename T> T* getIf() { return std::get_if<T>(this); }

    bool isVector() const { return is<ConstantVector>(); }
    bool isMatrix() const { return is<ConstantMatrix>(); }

    size_t upperBound() const;
    ConstantValue operator[](unsigned index) const;
    int64_t integerValue() const;
    size_t extraMemoryFootprint() const;

    void dump(Orrin::PrintStream&) const;
    Orrin::String toString() const;
};

// A bad alternative access is a broken invariant, never an exception.
void constantValueBadAccess();

template<typename T> const T& ConstantValue::get() const
{
    auto* value = std::get_if<T>(this);
    if (!value)
        constantValueBadAccess();
    return *value;
}

template<typename T> T& ConstantValue::get()
{
    auto* value = std::get_if<T>(this);
    if (!value)
        constantValueBadAccess();
    return *value;
}

// The shared box: its count, the value, and the type the value was last converted to.
class OptionalConstantValue::Box {
public:
    static Box* create(ConstantValue&&);

    void ref() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void deref();
    uint32_t refCount() const { return m_refCount.load(std::memory_order_acquire); }

private:
    friend class OptionalConstantValue;
    explicit Box(ConstantValue&& value)
        : m_value(std::move(value))
    {
    }

    std::atomic<uint32_t> m_refCount { 1 };
    ConstantValue m_value;
    const Type* m_convertedType { nullptr };
};

} // namespace WGSL

namespace Orrin {

// Lets a constant stand inside concatenated messages, printed in WGSL spelling.
template<> class StringTypeAdapter<WGSL::ConstantValue> : public OwningStringTypeAdapter {
public:
    StringTypeAdapter(const WGSL::ConstantValue& value)
        : OwningStringTypeAdapter(value.toString())
    {
    }
};

} // namespace Orrin
