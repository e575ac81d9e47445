#pragma once

#include "WGSL/Overload.h"
#include "orrin/Vector.h"
#include <string_view>

namespace WGSL {

class TypeStore;

// Reads one builtin candidate in its written form, for example
//     <T: Float, N> (vecN<T>, T) -> vecN<T>
// Declarations name the type variables T, S, T2, T3 (in that order, each with an optional constraint set)
// and then the value variables N, C, R, K (sizes), AS (address space), AM (access mode) and F (texel
// format). Concrete types come from the store's named types and factories.
//
// The signatures are the table's own data, so a malformed one, a value variable that no parameter binds,
// or a type the sealed shared store does not hold is a broken invariant: the process stops with the text.
OverloadCandidate parseCandidateSignature(TypeStore&, std::string_view signature);

// One candidate per non-blank line, in order; an empty list is malformed too.
Orrin::Vector<OverloadCandidate> parseCandidateSignatures(TypeStore&, std::string_view lines);

} // namespace WGSL
