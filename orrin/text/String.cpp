/*
 * Builds strings from literals, character spans, UTF-8 bytes and numbers, and compares their
 * bodies. A String holds one counted reference to its body, or no body when null, so each path
 * here either takes a reference or adopts the one a fresh body comes with. Null and empty stay
 * distinct through construction, and the comparisons differ in how they treat the two.
 */
#include "orrin/text/String.h"

#include "orrin/text/IntegerToString.h"
#include "orrin/text/NumberToString.h"
#include "orrin/text/StringCommon.h"
#include "orrin/text/UTF8.h"

#include <cstring>
#include <ostream>
#include <string>

namespace Orrin {

// Initialised at compile time, so static initialisers elsewhere can copy it whatever order they
// run in.
constinit const String emptyStringData { &StringImpl::s_emptyAtomString, String::StaticBodyTag { } };

String::String(ASCIILiteral literal)
{
    if (literal.isNull())
        return;
    if (literal.isEmpty()) {
        // The destructor gives up one reference, so sharing the static empty body has to take one
        // here.
        StringImpl::s_emptyAtomString.ref();
        m_impl = &StringImpl::s_emptyAtomString;
        return;
    }
    ORRIN_RELEASE_ASSERT(literal.length() <= StringImpl::maxLength8Bit);
    m_impl = StringImpl::createWithoutCopyingNonEmpty(literal.span8());
}

String::String(std::span<const Latin1Character> characters)
    : m_impl(StringImpl::create(characters))
{
}

String::String(std::span<const char16_t> characters)
    : m_impl(StringImpl::create(characters))
{
}

String::String(std::span<const char8_t> bytes)
    : String(fromUTF8(bytes))
{
}

// A null string stays null, and a range covering the whole text shares the body: on "abcdef", (0,
// 6) copies no characters while (2, 3) makes a new string "cde".
String String::substring(size_t start, size_t length) const
{
    if (!m_impl)
        return String();
    if (!start && length >= m_impl->length())
        return *this;
    return view().substring(start, length).toString();
}

template<typename Integer> static String integerToString(Integer value)
{
    Latin1Character* characters;
    if constexpr (std::is_signed_v<Integer>) {
        unsigned length = lengthOfSignedIntegerAsString(value);
        // The body arrives with its characters unset and its length fixed, so the measured length
        // must be exact and the digits written before the string is returned. For -42 that is 3
        // characters. Adopting takes no extra reference.
        String result = String::adopt(StringImpl::tryCreateUninitialized(length, characters));
        ORRIN_RELEASE_ASSERT(!result.isNull());
        writeSignedIntegerToBuffer(static_cast<int64_t>(value), std::span<Latin1Character>(characters, length));
        return result;
    } else {
        unsigned length = lengthOfIntegerAsString(value);
        String result = String::adopt(StringImpl::tryCreateUninitialized(length, characters));
        ORRIN_RELEASE_ASSERT(!result.isNull());
        writeIntegerToBuffer(static_cast<uint64_t>(value), std::span<Latin1Character>(characters, length));
        return result;
    }
}

String String::number(int value) { return integerToString(value); }
String String::number(unsigned value) { return integerToString(value); }
String String::number(long value) { return integerToString(value); }
String String::number(unsigned long value) { return integerToString(value); }
String String::number(long long value) { return integerToString(value); }
String String::number(unsigned long long value) { return integerToString(value); }

String String::number(float value)
{
    NumberToStringBuffer buffer;
    // The returned span points into the local buffer; the String constructor copies the characters
    // before the buffer goes away.
    return String(numberToStringAndSize(value, buffer));
}

String String::number(double value)
{
    NumberToStringBuffer buffer;
    return String(numberToStringAndSize(value, buffer));
}

String String::fromUTF8(std::span<const char8_t> bytes)
{
    return decodeUTF8(bytes, UTF8Fallback::Null);
}

String String::fromUTF8(const char* bytes)
{
    // A null pointer and invalid bytes both give a null string, so the caller cannot tell them
    // apart by the result.
    if (!bytes)
        return String();
    return fromUTF8(std::span<const char8_t>(reinterpret_cast<const char8_t*>(bytes), std::strlen(bytes)));
}

String String::fromUTF8WithLatin1Fallback(std::span<const char8_t> bytes)
{
    return decodeUTF8(bytes, UTF8Fallback::Latin1);
}

String String::fromLatin1(const char* characters)
{
    if (!characters)
        return String();
    return String(std::span<const char>(characters, std::strlen(characters)));
}

void PrintTo(const String& string, std::ostream* out)
{
    // Null prints without quotes, which keeps it apart from an empty string, shown as a pair of
    // quotes.
    if (string.isNull()) {
        *out << "(null String)";
        return;
    }
    PrintTo(string.view(), out);
}

void PrintTo(StringView view, std::ostream* out)
{
    CString bytes = view.utf8();
    *out << '"' << bytes.view() << '"';
}

bool equal(const StringImpl& a, const StringImpl& b)
{
    if (&a == &b)
        return true;
    if (a.length() != b.length())
        return false;
    if (a.is8Bit() && b.is8Bit())
        return equalCharacters(a.span8(), b.span8());
    // The same text may be held 8-bit in one body and 16-bit in the other, so differing widths do
    // not settle the answer; the views compare the characters.
    return equal(StringView(a.rawCharacters(), a.length(), a.is8Bit()), StringView(b.rawCharacters(), b.length(), b.is8Bit()));
}

bool equal(const StringImpl* a, const StringImpl* b)
{
    if (!a || !b)
        return a == b;
    return equal(*a, *b);
}

bool equal(const StringImpl* a, std::span<const Latin1Character> b)
{
    // Here null matches empty text, unlike in the overload for two pointers: a null String equals
    // the literal "" but not emptyString().
    if (!a)
        return b.empty();
    if (a->length() != b.size())
        return false;
    if (a->is8Bit())
        return equalCharacters(a->span8(), b);
    return equalCharacters(a->span16(), b);
}

} // namespace Orrin
