#pragma once

#include "WGSL/CompilationMessage.h"
#include "orrin/text/Latin1Character.h"

#include <optional>

namespace WGSL {

class ShaderModule;

// Lexes and parses the module's whole source into its tree, directives and declarations. Empty
// when the source parsed without any message; otherwise at most one error (the parse stops at
// the first) and the warnings met before it.
std::optional<FailedCheck> parse(ShaderModule&);

template<typename CharacterType>
std::optional<FailedCheck> parse(ShaderModule&);

} // namespace WGSL
