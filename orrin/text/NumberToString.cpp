/*
 * Turns floating-point values into the shortest decimal text that reads back as the same value.
 * The standard library picks the digits in scientific form, shortestDigits splits that text into
 * digits, exponent and sign, and formatShortest lays them out again in plain or exponent notation.
 * The returned span points into the caller's buffer and has no terminating NUL, so it is valid
 * only while that buffer is alive and unchanged.
 */
#include "orrin/text/NumberToString.h"

#include "orrin/Assertions.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace Orrin {

namespace {

// Shortest round-trip digits d1 d2 ... dn with the value d1.d2...dn x 10^exponent.
struct ShortestDigits {
    char digits[32];
    int count { 0 };
    int exponent { 0 };
    bool negative { false };
};

// Takes the library's text apart: -123.5 arrives as -1.235e+02 and leaves as digits 1235, exponent
// 2 and negative set.
template<typename FloatType>
ShortestDigits shortestDigits(FloatType value)
{
    char text[64];
    // Scientific form of the shortest text that reads back as the same value of this type.
    auto result = std::to_chars(text, text + sizeof(text), value, std::chars_format::scientific);
    ORRIN_RELEASE_ASSERT(result.ec == std::errc());
    const char* p = text;
    const char* end = result.ptr;
    ShortestDigits digits;
    if (*p == '-') {
        digits.negative = true;
        ++p;
    }
    for (; p < end && *p != 'e'; ++p) {
        if (*p != '.')
            digits.digits[digits.count++] = *p;
    }
    ORRIN_RELEASE_ASSERT(p < end && *p == 'e');
    ++p;
    bool negativeExponent = *p == '-';
    // The exponent carries a sign even when positive, so one character is skipped either way.
    ++p;
    int exponent = 0;
    for (; p < end; ++p)
        exponent = exponent * 10 + (*p - '0');
    digits.exponent = negativeExponent ? -exponent : exponent;
    return digits;
}

// The one formatter of shortest floating-point text; both public forms go through it.
template<typename FloatType>
std::span<const char> formatShortest(FloatType value, bool trailingPoint, NumberToStringBuffer& buffer)
{
    char* out = buffer.data();
    size_t length = 0;
    auto put = [&](char c) { out[length++] = c; };
    auto putText = [&](const char* text) {
        while (*text)
            put(*text++);
    };

    // NaN and infinity must return before shortestDigits, which asserts on an 'e' that their text
    // lacks.
    if (std::isnan(value)) {
        putText("NaN");
        return { out, length };
    }
    if (std::isinf(value)) {
        putText(value < 0 ? "-Infinity" : "Infinity");
        return { out, length };
    }

    ShortestDigits digits = shortestDigits(value);
    if (digits.negative)
        put('-');
    int exponent = digits.exponent;
    // Plain notation runs from 1e-6 up to, but not including, 1e21, which is written 1e+21.
    if (exponent >= -6 && exponent < 21) {
        if (exponent >= 0) {
            int integerDigits = exponent + 1;
            // Zeros fill in once the digits run out: 1500 has digits 15 and exponent 3, so two
            // zeros follow.
            for (int i = 0; i < integerDigits; ++i)
                put(i < digits.count ? digits.digits[i] : '0');
            if (digits.count > integerDigits) {
                put('.');
                for (int i = integerDigits; i < digits.count; ++i)
                    put(digits.digits[i]);
            } else if (trailingPoint)
                put('.');
        } else {
            put('0');
            put('.');
            // For 0.00015 the exponent is -4, so three zeros go between the point and 15.
            for (int i = 0; i < -exponent - 1; ++i)
                put('0');
            for (int i = 0; i < digits.count; ++i)
                put(digits.digits[i]);
        }
    } else {
        put(digits.digits[0]);
        if (digits.count > 1) {
            put('.');
            for (int i = 1; i < digits.count; ++i)
                put(digits.digits[i]);
        }
        put('e');
        put(exponent < 0 ? '-' : '+');
        char exponentText[8];
        auto result = std::to_chars(exponentText, exponentText + sizeof(exponentText), exponent < 0 ? -exponent : exponent);
        for (char* p = exponentText; p < result.ptr; ++p)
            put(*p);
    }
    ORRIN_RELEASE_ASSERT(length <= buffer.size());
    return { out, length };
}

} // namespace

std::span<const char> numberToStringAndSize(double value, NumberToStringBuffer& buffer)
{
    return formatShortest(value, false, buffer);
}

// Stays in float because the shortest text depends on the type: 0.1f gives 0.1, but widened to
// double it would give 0.10000000149011612.
std::span<const char> numberToStringAndSize(float value, NumberToStringBuffer& buffer)
{
    return formatShortest(value, false, buffer);
}

// Only whole numbers in plain notation gain the point: 5 becomes "5.", while 2.5, 1e+21 and NaN
// are unchanged.
std::span<const char> numberToStringWithTrailingPoint(double value, NumberToStringBuffer& buffer)
{
    return formatShortest(value, true, buffer);
}

} // namespace Orrin
