/*
 * Builds constants from plain C++ literals, renders them as std::string and looks up types by
 * spelling, so that tests can state cases as short tables. The literal's C++ type picks the kind
 * of constant: an int prints with i, an unsigned with u, a float with f, while long long and
 * double make the unsuffixed abstract kinds. Braced lists pass through elements() on their way
 * into a vector, array or matrix.
 */
#pragma once

#include "WGSL/ConstantFunctions.h"
#include "WGSL/TypeStore.h"
#include "WGSL/Types.h"
#include <initializer_list>
#include <string>

namespace WGSLConstantsTest {

using namespace WGSL;

inline ConstantValue F(float value) { return ConstantValue(value); }
inline ConstantValue H(float value) { return ConstantValue(half(value)); }
inline ConstantValue HBits(uint16_t bits) { return ConstantValue(half::fromBits(bits)); }
inline ConstantValue D(double value) { return ConstantValue(value); }
inline ConstantValue I(int value) { return ConstantValue(value); }
inline ConstantValue U(unsigned value) { return ConstantValue(value); }
inline ConstantValue L(long long value) { return ConstantValue(value); }
inline ConstantValue B(bool value) { return ConstantValue(value); }

inline Orrin::FixedVector<ConstantValue> elements(std::initializer_list<ConstantValue> values)
{
    Orrin::FixedVector<ConstantValue> result(values.size());
    size_t i = 0;
    for (auto& value : values)
        result[i++] = value;
    return result;
}

inline ConstantValue Vec(std::initializer_list<ConstantValue> values) { return ConstantVector(elements(values)); }
inline ConstantValue Arr(std::initializer_list<ConstantValue> values) { return ConstantArray(elements(values)); }
// The values run column by column and must number columns times rows: Mat(2, 2, {1, 2, 3, 4}) has
// 3 and 4 as its second column.
inline ConstantValue Mat(uint32_t columns, uint32_t rows, std::initializer_list<ConstantValue> values)
{
    return ConstantMatrix(columns, rows, elements(values));
}

inline std::string text(const Orrin::String& string)
{
    std::string result;
    if (string.is8Bit()) {
        for (auto character : string.span8())
            result += static_cast<char>(character);
    }
    return result;
}

inline std::string text(const ConstantValue& value) { return text(value.toString()); }

// Resolves the few type spellings the tables use: scalars, vecN<T> and matCxR<T>.
inline const Type* typeNamed(const std::string& name)
{
    // Ends the recursion for unknown names: without a '<', open is npos and the wrapped arithmetic
    // below drops one last character per call until nothing is left.
    if (name.empty())
        return nullptr;
    auto& store = TypeStore::sharedBuiltinTypes();
    if (name == "i32") return store.i32Type();
    if (name == "u32") return store.u32Type();
    if (name == "f32") return store.f32Type();
    if (name == "f16") return store.f16Type();
    if (name == "bool") return store.boolType();
    if (name == "AbstractInt") return store.abstractIntType();
    if (name == "AbstractFloat") return store.abstractFloatType();
    auto open = name.find('<');
    // For "vec2<f32>", open is 4 and the length 9 - 4 - 2 = 3, which leaves "f32".
    const Type* element = typeNamed(name.substr(open + 1, name.size() - open - 2));
    if (!name.compare(0, 3, "vec"))
        return store.vectorType(static_cast<uint8_t>(name[3] - '0'), element);
    if (!name.compare(0, 3, "mat"))
        return store.matrixType(static_cast<uint8_t>(name[3] - '0'), static_cast<uint8_t>(name[5] - '0'), element);
    return nullptr;
}

} // namespace WGSLConstantsTest
