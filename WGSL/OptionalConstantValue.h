#pragma once

// The shared, copy-on-write holder of a compile-time constant that syntax-tree nodes and name
// bindings carry. Kept free of the full ConstantValue definition so that the tree can include it
// cheaply; everything that touches the value lives in ConstantValue.cpp.

#include <optional>

namespace WGSL {

struct ConstantValue;
struct Type;

class OptionalConstantValue {
public:
    class Box;

    OptionalConstantValue() = default;
    OptionalConstantValue(std::nullopt_t) { }
    OptionalConstantValue(ConstantValue&&);
    OptionalConstantValue(const ConstantValue&);
    // Most holders are empty: only a held box costs a call.
    OptionalConstantValue(const OptionalConstantValue& other)
        : m_box(other.m_box)
    {
        if (m_box)
            retain(m_box);
    }
    OptionalConstantValue(OptionalConstantValue&& other) noexcept
        : m_box(other.m_box)
    {
        other.m_box = nullptr;
    }
    ~OptionalConstantValue()
    {
        if (m_box)
            release(m_box);
    }

    OptionalConstantValue& operator=(const OptionalConstantValue&);
    OptionalConstantValue& operator=(OptionalConstantValue&&) noexcept;
    OptionalConstantValue& operator=(ConstantValue&&);
    OptionalConstantValue& operator=(const ConstantValue&);
    OptionalConstantValue& operator=(std::nullopt_t);

    bool hasValue() const { return m_box; }
    bool has_value() const { return m_box; }
    explicit operator bool() const { return m_box; }

    const ConstantValue& operator*() const;
    const ConstantValue* operator->() const;
    const ConstantValue& value() const { return **this; }

    // Copy on write: the returned value belongs to this holder alone.
    ConstantValue& mutableValue();

    // A copy of the value, or nothing.
    operator std::optional<ConstantValue>() const;
    std::optional<ConstantValue> toOptional() const;

    // The type the value was last converted to; cleared whenever the value changes.
    const Type* convertedType() const;
    void setConvertedType(const Type*);

    // Whether two holders share one box (for tests and memory accounting).
    const Box* box() const { return m_box; }
    unsigned referenceCount() const;

private:
    static void retain(Box*);
    static void release(Box*);

    Box* m_box { nullptr };
};

} // namespace WGSL
