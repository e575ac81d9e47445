/*
 * Compares, searches, hashes and converts views whose characters may be 8-bit or 16-bit. The usual
 * pattern is to pick the span that matches a view's width flag and hand it to a template taking
 * either width, so mixed pairs need no conversion first. Prefix and suffix tests reduce to
 * equality on a substring. The case-insensitive key policy feeds lowered text to the same hash
 * routine that string bodies use.
 */
#include "orrin/text/StringView.h"

#include "orrin/text/CString.h"
#include "orrin/text/String.h"
#include "orrin/text/StringHash.h"
#include "orrin/text/UTF8.h"

#include <string>

namespace Orrin {

bool equal(StringView a, StringView b)
{
    if (a.length() != b.length())
        return false;
    // The same address proves equality only when the widths agree too, since the same bytes read
    // as 8-bit and as 16-bit units are different text.
    if (a.rawCharacters() == b.rawCharacters() && a.is8Bit() == b.is8Bit())
        return true;
    if (a.is8Bit())
        return b.is8Bit() ? equalCharacters(a.span8(), b.span8()) : equalCharacters(a.span8(), b.span16());
    return b.is8Bit() ? equalCharacters(a.span16(), b.span8()) : equalCharacters(a.span16(), b.span16());
}

bool operator==(StringView view, ASCIILiteral literal)
{
    size_t length = literal.length();
    if (view.length() != length)
        return false;
    if (view.rawCharacters() == static_cast<const void*>(literal.characters()))
        return true;
    if (!length)
        return true;
    // A 16-bit unit above 0xff never matches a zero-extended literal byte.
    if (view.is8Bit())
        return equalCharacters(view.span8(), literal.span8());
    return equalCharacters(view.span16(), literal.span8());
}

template<typename A, typename B> static int compareCodePoints(std::span<const A> a, std::span<const B> b)
{
    size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        char16_t x = static_cast<char16_t>(a[i]);
        char16_t y = static_cast<char16_t>(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // The shared part matched, so length decides: "ab" against "abc" gives -1.
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool equalIgnoringASCIICase(StringView a, StringView b)
{
    if (a.length() != b.length())
        return false;
    for (unsigned i = 0; i < a.length(); ++i) {
        if (toASCIILower(a[i]) != toASCIILower(b[i]))
            return false;
    }
    return true;
}

unsigned ASCIICaseInsensitiveHash::hash(const String& key)
{
    ORRIN_RELEASE_ASSERT(!key.isNull());
    std::u16string lowered;
    lowered.reserve(key.length());
    for (unsigned i = 0; i < key.length(); ++i)
        lowered.push_back(toASCIILower(key[i]));
    // Hashing 16-bit units here is harmless because the hash mixes unit values, not bytes: an
    // 8-bit "Key" and a 16-bit "KEY" both hash as "key", which keeps this in step with equal().
    return StringImpl::computeHash(std::span<const char16_t>(lowered.data(), lowered.size()));
}

bool ASCIICaseInsensitiveHash::equal(const String& a, const String& b)
{
    // Settled before the views are compared, because that comparison sees only lengths and
    // characters and could not tell a null string from an empty one.
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return equalIgnoringASCIICase(a.view(), b.view());
}

int codePointCompare(StringView a, StringView b)
{
    if (a.is8Bit())
        return b.is8Bit() ? compareCodePoints(a.span8(), b.span8()) : compareCodePoints(a.span8(), b.span16());
    return b.is8Bit() ? compareCodePoints(a.span16(), b.span8()) : compareCodePoints(a.span16(), b.span16());
}

size_t StringView::find(StringView needle, size_t start) const
{
    if (m_is8Bit)
        return needle.is8Bit() ? findCharacters(span8(), needle.span8(), start) : findCharacters(span8(), needle.span16(), start);
    return needle.is8Bit() ? findCharacters(span16(), needle.span8(), start) : findCharacters(span16(), needle.span16(), start);
}

size_t StringView::find(char16_t character, size_t start) const
{
    return m_is8Bit ? findCharacter(span8(), character, start) : findCharacter(span16(), character, start);
}

bool StringView::startsWith(StringView prefix) const
{
    if (prefix.length() > m_length)
        return false;
    return equal(substring(0, prefix.length()), prefix);
}

bool StringView::endsWith(StringView suffix) const
{
    // Keeps the subtraction below from wrapping around. An empty suffix starts at m_length, where
    // substring gives an empty view, so it matches.
    if (suffix.length() > m_length)
        return false;
    return equal(substring(m_length - suffix.length()), suffix);
}

unsigned StringView::hash() const
{
    return m_is8Bit ? StringImpl::computeHash(span8()) : StringImpl::computeHash(span16());
}

String StringView::toString() const
{
    // The characters are copied, so the result may outlive the view. A null view becomes the
    // shared empty body, not a null string.
    if (m_is8Bit)
        return String::adopt(StringImpl::create(span8()));
    return String::adopt(StringImpl::create(span16()));
}

CString StringView::utf8() const
{
    std::string bytes;
    if (m_is8Bit)
        appendUTF8(bytes, span8());
    else
        appendUTF8(bytes, span16());
    return CString(std::move(bytes));
}

CString makeUTF8CString(StringView view)
{
    return view.utf8();
}

} // namespace Orrin
