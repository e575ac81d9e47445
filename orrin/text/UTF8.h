#pragma once

#include "orrin/text/Latin1Character.h"

#include <span>
#include <string>

namespace Orrin {

class String;

enum class UTF8Fallback : uint8_t {
    Null, // invalid bytes give the null string
    Latin1, // invalid bytes give each byte as one Latin-1 character
};

// Whether the bytes are strict UTF-8, as decodeUTF8 reads it.
bool isValidUTF8(std::span<const char8_t>);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. The result is 8-bit when every
// character is at most U+00FF, else 16-bit with surrogate pairs beyond U+FFFF.
String decodeUTF8(std::span<const char8_t>, UTF8Fallback);

// Appends the UTF-8 form of the characters. A lone surrogate of 16-bit text becomes U+FFFD.
void appendUTF8(std::string&, std::span<const Latin1Character>);
void appendUTF8(std::string&, std::span<const char16_t>);

} // namespace Orrin
