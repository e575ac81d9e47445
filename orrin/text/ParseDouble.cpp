#include "orrin/text/ParseDouble.h"

#include "orrin/text/StringCommon.h"

#include <charconv>
#include <cstdlib>
#include <string>

namespace Orrin {

namespace {

// Length of the longest prefix with the shape [-] digits [. digits] [e [+-] digits] (at least one digit in
// the mantissa). Measured first so that the conversion below never sees hexadecimal or words.
template<typename CharacterType>
size_t decimalNumberPrefixLength(std::span<const CharacterType> text)
{
    size_t i = 0;
    size_t size = text.size();
    if (i < size && text[i] == '-')
        ++i;
    size_t mantissaDigits = 0;
    while (i < size && isASCIIDigit(text[i])) {
        ++i;
        ++mantissaDigits;
    }
    if (i < size && text[i] == '.') {
        ++i;
        while (i < size && isASCIIDigit(text[i])) {
            ++i;
            ++mantissaDigits;
        }
    }
    if (!mantissaDigits)
        return 0;
    if (i < size && (text[i] == 'e' || text[i] == 'E')) {
        size_t exponentStart = i + 1;
        if (exponentStart < size && (text[exponentStart] == '+' || text[exponentStart] == '-'))
            ++exponentStart;
        size_t j = exponentStart;
        while (j < size && isASCIIDigit(text[j]))
            ++j;
        if (j > exponentStart)
            i = j;
    }
    return i;
}

double convert(const char* begin, size_t length)
{
    double value = 0;
    auto result = std::from_chars(begin, begin + length, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone out of range; strtod gives infinity or the underflowed value.
        std::string copy(begin, length);
        value = std::strtod(copy.c_str(), nullptr);
    }
    return value;
}

} // namespace

double parseDouble(std::span<const char> text, size_t& parsedLength)
{
    parsedLength = decimalNumberPrefixLength(text);
    if (!parsedLength)
        return 0;
    return convert(text.data(), parsedLength);
}

double parseDouble(std::span<const Latin1Character> text, size_t& parsedLength)
{
    return parseDouble(std::span<const char>(reinterpret_cast<const char*>(text.data()), text.size()), parsedLength);
}

double parseDouble(std::span<const char16_t> text, size_t& parsedLength)
{
    parsedLength = decimalNumberPrefixLength(text);
    if (!parsedLength)
        return 0;
    // Every character of the prefix is ASCII by construction.
    std::string narrow(parsedLength, '\0');
    for (size_t i = 0; i < parsedLength; ++i)
        narrow[i] = static_cast<char>(text[i]);
    return convert(narrow.data(), parsedLength);
}

} // namespace Orrin
