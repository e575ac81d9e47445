#pragma once

#include <string>

namespace Platform {

// Puts a backslash before every regular-expression metacharacter, so that the result matches the text literally.
std::string escapedPatternForString(const std::string&);

} // namespace Platform
