#pragma once

#include "orrin/RefPtr.h"
#include "orrin/VectorTraits.h"
#include "orrin/text/ASCIILiteral.h"
#include "orrin/text/CString.h"
#include "orrin/text/StringImpl.h"
#include "orrin/text/StringView.h"

#include <iosfwd>
#include <span>
#include <utility>

namespace Orrin {

// Shared immutable text: null (no body), empty, or non-empty. A null string reads as empty 8-bit text;
// only isNull() and the body comparisons tell null from empty. Copies share the body.
class String {
public:
    String() = default;
    String(ASCIILiteral);
    String(const String& other)
        : m_impl(other.m_impl)
    {
        if (m_impl)
            m_impl->ref();
    }
    String(String&& other)
        : m_impl(std::exchange(other.m_impl, nullptr))
    {
    }
    // Takes a new reference to the body (which may be null).
    explicit String(StringImpl* impl)
        : m_impl(impl)
    {
        if (m_impl)
            m_impl->ref();
    }
    String(RefPtr<StringImpl>&& impl)
        : m_impl(impl.leakRef())
    {
    }
    String(const RefPtr<StringImpl>& impl)
        : String(impl.get())
    {
    }
    String(Ref<StringImpl>&& impl)
        : m_impl(&impl.leakRef())
    {
    }
    // Copies the characters (an empty span gives the empty string).
    explicit String(std::span<const Latin1Character>);
    explicit String(std::span<const char16_t>);
    explicit String(std::span<const char> characters)
        : String(std::span<const Latin1Character>(reinterpret_cast<const Latin1Character*>(characters.data()), characters.size()))
    {
    }
    // Decodes UTF-8; the result is 16-bit when a character is beyond Latin-1, null when the bytes are not UTF-8.
    explicit String(std::span<const char8_t>);
    explicit String(StringView view)
        : String(view.toString())
    {
    }

    ~String()
    {
        if (m_impl)
            m_impl->deref();
    }

    String& operator=(const String& other)
    {
        // Reference the new body before releasing the old one: self-assignment stays safe.
        StringImpl* impl = other.m_impl;
        if (impl)
            impl->ref();
        StringImpl* old = std::exchange(m_impl, impl);
        if (old)
            old->deref();
        return *this;
    }
    String& operator=(String&& other)
    {
        StringImpl* old = std::exchange(m_impl, std::exchange(other.m_impl, nullptr));
        if (old)
            old->deref();
        return *this;
    }

    // For static strings over bodies that are never destroyed: no reference is taken at construction.
    struct StaticBodyTag { };
    constexpr String(StringImpl* impl, StaticBodyTag)
        : m_impl(impl)
    {
    }

    // Takes over one reference the caller already holds (a body fresh from a maker).
    static String adopt(StringImpl* impl)
    {
        String result;
        result.m_impl = impl;
        return result;
    }
    // Gives the caller the reference this string held; the string becomes null.
    StringImpl* leakImpl() { return std::exchange(m_impl, nullptr); }
    RefPtr<StringImpl> releaseImpl() { return adoptRef(std::exchange(m_impl, nullptr)); }

    StringImpl* impl() const { return m_impl; }
    unsigned length() const { return m_impl ? m_impl->length() : 0; }
    bool isNull() const { return !m_impl; }
    bool isEmpty() const { return !m_impl || !m_impl->length(); }
    bool is8Bit() const { return !m_impl || m_impl->is8Bit(); }
    explicit operator bool() const = delete;

    const Latin1Character* characters8() const { return m_impl ? m_impl->characters8() : nullptr; }
    const char16_t* characters16() const { return m_impl ? m_impl->characters16() : nullptr; }
    std::span<const Latin1Character> span8() const { return m_impl ? m_impl->span8() : std::span<const Latin1Character>(); }
    std::span<const char16_t> span16() const { return m_impl ? m_impl->span16() : std::span<const char16_t>(); }

    // 0 for a null string and beyond the end.
    char16_t operator[](size_t index) const { return m_impl ? m_impl->at(index) : 0; }
    char16_t characterAt(size_t index) const { return (*this)[index]; }

    operator StringView() const
    {
        if (!m_impl)
            return StringView();
        return StringView(m_impl->rawCharacters(), m_impl->length(), m_impl->is8Bit());
    }
    StringView view() const { return *this; }

    // A string key is never null: hashing one is a caller's broken invariant.
    unsigned hash() const
    {
        ORRIN_RELEASE_ASSERT(m_impl);
        return m_impl->hash();
    }

    size_t find(StringView needle, size_t start = 0) const { return m_impl ? m_impl->find(needle, start) : notFound; }
    size_t find(ASCIILiteral needle, size_t start = 0) const { return m_impl ? m_impl->find(needle.span8(), start) : notFound; }
    size_t find(char16_t character, size_t start = 0) const { return m_impl ? m_impl->find(character, start) : notFound; }
    bool contains(StringView needle) const { return find(needle) != notFound; }
    bool contains(ASCIILiteral needle) const { return find(needle) != notFound; }
    bool contains(char16_t character) const { return find(character) != notFound; }
    bool startsWith(StringView prefix) const { return m_impl && m_impl->startsWith(prefix); }
    bool endsWith(StringView suffix) const { return m_impl && m_impl->endsWith(suffix); }

    // A copy of the part; the whole string shares the body.
    String substring(size_t start, size_t length = static_cast<size_t>(-1)) const;
    String left(size_t length) const { return substring(0, length); }

    CString utf8() const { return view().utf8(); }

    // Decimal text of integers; shortest round-trip text of floating point (see NumberToString.h).
    static String number(int);
    static String number(unsigned);
    static String number(long);
    static String number(unsigned long);
    static String number(long long);
    static String number(unsigned long long);
    static String number(float);
    static String number(double);

    // UTF-8 (null when invalid), or each byte read as Latin-1 when the bytes are not UTF-8.
    static String fromUTF8(std::span<const char8_t>);
    static String fromUTF8(const char*);
    static String fromUTF8WithLatin1Fallback(std::span<const char8_t>);
    static String fromLatin1(const char*);

    void dump(PrintStream&) const;

private:
    StringImpl* m_impl { nullptr };
};

// A string is one pointer: growing a vector of strings copies the bytes and leaves the counts alone.
template<> struct VectorTraits<String> : VectorTraitsMovableWithMemcpy { };

// Character equality of bodies. A null body equals only a null body.
bool equal(const StringImpl&, const StringImpl&);
bool equal(const StringImpl*, const StringImpl*);
// A null body equals only the empty literal text.
bool equal(const StringImpl*, std::span<const Latin1Character>);

// Strings often share one body (a name and its uses): that case is settled inline, without the call.
inline bool operator==(const String& a, const String& b) { return a.impl() == b.impl() || equal(a.impl(), b.impl()); }
inline bool operator==(const String& a, ASCIILiteral b) { return equal(a.impl(), b.span8()); }
inline bool operator==(const String& a, StringView b) { return equal(a.view(), b); }

// googletest shows strings in failure messages through these (as UTF-8 in quotes, or null).
void PrintTo(const String&, std::ostream*);
void PrintTo(StringView, std::ostream*);

// A String holding the shared empty body; copy it where an empty string is wanted.
extern const String emptyStringData;
inline const String& emptyString() { return emptyStringData; }

// Sorting helper for strings by code point, null ordering as empty.
inline bool codePointCompareLessThan(const String& a, const String& b) { return codePointCompare(a.view(), b.view()) < 0; }

} // namespace Orrin

using Orrin::String;

// Every user of String as a table key gets its hash policy.
#include "orrin/text/StringHash.h"
