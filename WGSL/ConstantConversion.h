#pragma once

// Implicit conversion (which may refuse a value), explicit conversion (which saturates and never
// fails), zero values and the infinity test of the arithmetic hooks.

#include "WGSL/ConstantValue.h"

namespace WGSL {

struct SourceSpan;
struct Type;

// Policy tags of convertValue.
struct StaticCast { };
struct BitwiseCast { };

// Rewrites `value` in place into the representation of `type`; false when it is not representable.
// After false the value may be partly converted and must be discarded.
bool convertValueImpl(const SourceSpan&, const Type*, ConstantValue&);
bool convertValueImpl(const Type*, ConstantValue&);

template<typename Destination, typename Policy> ConstantValue convertValue(const ConstantValue&);

template<> ConstantValue convertValue<bool, StaticCast>(const ConstantValue&);
template<> ConstantValue convertValue<int, StaticCast>(const ConstantValue&);
template<> ConstantValue convertValue<unsigned, StaticCast>(const ConstantValue&);
template<> ConstantValue convertValue<float, StaticCast>(const ConstantValue&);
template<> ConstantValue convertValue<half, StaticCast>(const ConstantValue&);
template<> ConstantValue convertValue<double, StaticCast>(const ConstantValue&);
template<> ConstantValue convertValue<long long, StaticCast>(const ConstantValue&);

// Explicit conversion to a primitive type.
template<typename Policy> ConstantValue convertValue(const Type*, const ConstantValue&);
template<> ConstantValue convertValue<StaticCast>(const Type*, const ConstantValue&);

ConstantValue zeroValue(const Type*);

bool containsInfinity(const ConstantValue&);

} // namespace WGSL
