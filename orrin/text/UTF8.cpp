/*
 * Converts between UTF-8 bytes and strings of 8-bit or 16-bit characters. Decoding runs over the
 * input twice: the first pass validates, counts units and finds whether 8 bits suffice, and the
 * second writes into a body of exactly that size. Both passes and the validity check share one
 * decoder, so they agree on what is valid. Encoding rejects nothing and replaces unpaired
 * surrogates instead.
 */
#include "orrin/text/UTF8.h"

#include "orrin/text/String.h"


namespace Orrin {

namespace {

// Decodes one code point at bytes[i], advancing i; -1 on an invalid sequence.
int32_t decodeOne(std::span<const char8_t> bytes, size_t& i)
{
    uint8_t lead = bytes[i];
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    unsigned extra;
    int32_t codePoint;
    int32_t minimum;
    // Leads 0xc0 and 0xc1 could only begin overlong forms of ASCII, and leads above 0xf4 would
    // pass 0x10ffff, so they fail below together with stray continuation bytes.
    if (lead >= 0xc2 && lead <= 0xdf) {
        extra = 1;
        codePoint = lead & 0x1f;
        minimum = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        extra = 2;
        codePoint = lead & 0x0f;
        minimum = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        extra = 3;
        codePoint = lead & 0x07;
        minimum = 0x10000;
    } else
        return -1;
    // The caller guarantees i < size, so the subtraction cannot wrap. With extra = 2, at least
    // three bytes must remain.
    if (bytes.size() - i <= extra)
        return -1;
    for (unsigned k = 1; k <= extra; ++k) {
        uint8_t next = bytes[i + k];
        if ((next & 0xc0) != 0x80)
            return -1;
        // Each step adds six bits: e2 82 ac goes from 0x2 to 0x82 to 0x20ac.
        codePoint = (codePoint << 6) | (next & 0x3f);
    }
    // Catches what the lead byte alone cannot: e0 80 80 gives 0, below its minimum of 0x800; ed a0
    // 80 gives the surrogate 0xd800; f4 90 80 80 gives 0x110000.
    if (codePoint < minimum || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
        return -1;
    i += extra + 1;
    return codePoint;
}

} // namespace

bool isValidUTF8(std::span<const char8_t> bytes)
{
    for (size_t i = 0; i < bytes.size();) {
        if (decodeOne(bytes, i) < 0)
            return false;
    }
    return true;
}

String decodeUTF8(std::span<const char8_t> bytes, UTF8Fallback fallback)
{
    bool all8Bit = true;
    size_t units = 0;
    for (size_t i = 0; i < bytes.size();) {
        int32_t codePoint = decodeOne(bytes, i);
        if (codePoint < 0) {
            if (fallback == UTF8Fallback::Null)
                return String();
            // The whole input is reread as one character per byte, including any part that had
            // already decoded.
            return String(std::span<const Latin1Character>(reinterpret_cast<const Latin1Character*>(bytes.data()), bytes.size()));
        }
        if (codePoint > 0xff)
            all8Bit = false;
        units += codePoint > 0xffff ? 2 : 1;
    }
    // Has to precede the casts to unsigned below, which would cut off a larger count.
    ORRIN_RELEASE_ASSERT(units <= StringImpl::maxLength16Bit);
    if (all8Bit) {
        Latin1Character* characters;
        String result = String::adopt(StringImpl::tryCreateUninitialized(static_cast<unsigned>(units), characters));
        ORRIN_RELEASE_ASSERT(!result.isNull());
        // The result needs no check for -1, since the first pass accepted these same bytes. Empty
        // input gets the shared empty body and writes nothing.
        for (size_t i = 0, out = 0; i < bytes.size();)
            characters[out++] = static_cast<Latin1Character>(decodeOne(bytes, i));
        return result;
    }
    char16_t* characters;
    String result = String::adopt(StringImpl::tryCreateUninitialized(static_cast<unsigned>(units), characters));
    ORRIN_RELEASE_ASSERT(!result.isNull());
    for (size_t i = 0, out = 0; i < bytes.size();) {
        int32_t codePoint = decodeOne(bytes, i);
        if (codePoint > 0xffff) {
            // For U+1F600 this leaves 0xf600, whose upper ten bits give 0xd83d and lower ten
            // 0xde00.
            codePoint -= 0x10000;
            characters[out++] = static_cast<char16_t>(0xd800 + (codePoint >> 10));
            characters[out++] = static_cast<char16_t>(0xdc00 + (codePoint & 0x3ff));
        } else
            characters[out++] = static_cast<char16_t>(codePoint);
    }
    return result;
}

static void appendCodePoint(std::string& out, uint32_t codePoint)
{
    if (codePoint < 0x80)
        out.push_back(static_cast<char>(codePoint));
    else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3f)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xf0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3f)));
    }
}

void appendUTF8(std::string& out, std::span<const Latin1Character> characters)
{
    // A lower bound only: characters from 0x80 up take two bytes, as 0xe9 becomes c3 a9, so the
    // buffer may still grow.
    out.reserve(out.size() + characters.size());
    for (Latin1Character character : characters)
        appendCodePoint(out, character);
}

void appendUTF8(std::string& out, std::span<const char16_t> characters)
{
    out.reserve(out.size() + characters.size());
    for (size_t i = 0; i < characters.size(); ++i) {
        uint32_t unit = characters[i];
        // The bound on i + 1 must be tested before the next unit is read. A high surrogate at the
        // very end, or one without a low half after it, falls to the U+FFFD branch.
        if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < characters.size() && characters[i + 1] >= 0xdc00 && characters[i + 1] <= 0xdfff) {
            appendCodePoint(out, 0x10000 + ((unit - 0xd800) << 10) + (characters[i + 1] - 0xdc00));
            // Steps over the low half, which would otherwise be taken for an unpaired surrogate.
            ++i;
        } else if (unit >= 0xd800 && unit <= 0xdfff)
            appendCodePoint(out, 0xfffd);
        else
            appendCodePoint(out, unit);
    }
}

} // namespace Orrin
