#pragma once

#include <string>
#include <string_view>

namespace Platform::Metal {

// Metal allocates threadgroup variables per threadgroup of a dispatch, so only kernel functions may declare
// them; clang cannot see that rule, since the stand-in's threadgroup space is OpenCL's __private. This finds
// such declarations in function bodies not marked [[kernel]] (or [[object]], [[mesh]]) and returns one
// message per declaration in the compiler's own format, followed by the count line; the empty string when
// there are none. It reads tokens, not the preprocessed text: what it cannot place (a body it does not
// recognise as a function's) it lets through.
std::string diagnoseThreadgroupVariablesOutsideKernels(std::string_view source);

} // namespace Platform::Metal
