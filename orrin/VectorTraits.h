#pragma once

#include <type_traits>
#include <utility>

namespace Orrin {

// How a container moves its elements into new storage. When canMoveWithMemcpy is true the element's bytes are
// copied as one block and nothing runs on the old slots: no move constructor, no destructor. That is what keeps
// growing a vector of counted handles from touching their reference counts.
//
// Plain records, scalars, pointers and enumerations qualify by default. A handle class whose state is only its
// own bytes (a counted pointer, a string, a unique owner) opts in from its own header:
//
//     template<typename T> struct VectorTraits<Ref<T>> : VectorTraitsMovableWithMemcpy { };
template<typename T>
struct VectorTraits {
    static constexpr bool canMoveWithMemcpy = std::is_trivially_copyable_v<T>;
};

struct VectorTraitsMovableWithMemcpy {
    static constexpr bool canMoveWithMemcpy = true;
};

template<typename First, typename Second>
struct VectorTraits<std::pair<First, Second>> {
    static constexpr bool canMoveWithMemcpy = VectorTraits<First>::canMoveWithMemcpy && VectorTraits<Second>::canMoveWithMemcpy;
};

template<typename T>
inline constexpr bool canMoveWithMemcpy = VectorTraits<std::remove_cv_t<T>>::canMoveWithMemcpy;

} // namespace Orrin
