/*
 * Copies text byte by byte into a pattern, escaping as it goes.
 */
#include "Platform/RegularExpression.h"

#include <cstring>

namespace Platform {

std::string escapedPatternForString(const std::string& string)
{
    static constexpr const char* metacharacters = "\\*?+[](){}^$|./";
    std::string result;
    result.reserve(string.size() * 2);
    for (char character : string) {
        // strchr also matches the terminating null, so a null byte is ruled out first.
        if (character && std::strchr(metacharacters, character))
            result += '\\';
        result += character;
    }
    return result;
}

} // namespace Platform
