#pragma once

#include "orrin/text/ASCIILiteral.h"
#include "orrin/text/StringCommon.h"

#include <span>

namespace Orrin {

class String;
class CString;

// A non-owning view of 8-bit or 16-bit characters; the characters must outlive it. Passed by value.
class StringView {
public:
    constexpr StringView() = default;
    constexpr StringView(std::span<const Latin1Character> characters)
        : m_characters(characters.data())
        , m_length(static_cast<unsigned>(characters.size()))
        , m_is8Bit(true)
    {
        ORRIN_RELEASE_ASSERT(characters.size() <= 0xffffffffu);
    }
    constexpr StringView(std::span<const char16_t> characters)
        : m_characters(characters.data())
        , m_length(static_cast<unsigned>(characters.size()))
        , m_is8Bit(false)
    {
        ORRIN_RELEASE_ASSERT(characters.size() <= 0xffffffffu);
    }
    StringView(std::span<const char> characters)
        : StringView(std::span<const Latin1Character>(reinterpret_cast<const Latin1Character*>(characters.data()), characters.size()))
    {
    }
    StringView(ASCIILiteral literal)
        : m_characters(literal.characters())
        , m_length(static_cast<unsigned>(literal.length()))
        , m_is8Bit(true)
    {
    }
    constexpr StringView(const void* characters, unsigned length, bool is8Bit)
        : m_characters(characters)
        , m_length(length)
        , m_is8Bit(is8Bit)
    {
    }

    unsigned length() const { return m_length; }
    bool is8Bit() const { return m_is8Bit; }
    bool isEmpty() const { return !m_length; }
    bool isNull() const { return !m_characters; }
    const void* rawCharacters() const { return m_characters; }

    const Latin1Character* characters8() const
    {
        ORRIN_ASSERT(m_is8Bit);
        return static_cast<const Latin1Character*>(m_characters);
    }
    const char16_t* characters16() const
    {
        ORRIN_ASSERT(!m_is8Bit);
        return static_cast<const char16_t*>(m_characters);
    }
    std::span<const Latin1Character> span8() const { return { characters8(), m_length }; }
    std::span<const char16_t> span16() const { return { characters16(), m_length }; }

    char16_t operator[](size_t index) const
    {
        ORRIN_RELEASE_ASSERT(index < m_length);
        return m_is8Bit ? characters8()[index] : characters16()[index];
    }

    // Copies the characters to the start of destination: widened by zero extension into 16-bit, narrowed
    // (low byte) into 8-bit. A destination shorter than the view stops the process before any write.
    template<typename CharacterType> void getCharacters(std::span<CharacterType> destination) const
    {
        if (m_is8Bit)
            copyElements(destination, span8());
        else
            copyElements(destination, span16());
    }

    // Clamped to the view like a string's substring: start beyond the end gives an empty view.
    StringView substring(size_t start, size_t length = static_cast<size_t>(-1)) const
    {
        if (start >= m_length)
            return StringView(m_is8Bit ? static_cast<const void*>(characters8() + m_length) : nullptr, 0, m_is8Bit);
        size_t available = m_length - start;
        if (length > available)
            length = available;
        if (m_is8Bit)
            return StringView(characters8() + start, static_cast<unsigned>(length), true);
        return StringView(characters16() + start, static_cast<unsigned>(length), false);
    }
    StringView left(size_t length) const { return substring(0, length); }

    size_t find(StringView, size_t start = 0) const;
    size_t find(char16_t, size_t start = 0) const;
    bool contains(StringView other) const { return find(other) != notFound; }
    bool contains(char16_t character) const { return find(character) != notFound; }
    bool startsWith(StringView) const;
    bool endsWith(StringView) const;

    unsigned hash() const;
    String toString() const;
    CString utf8() const;

    void dump(PrintStream&) const;

private:
    const void* m_characters { nullptr };
    unsigned m_length { 0 };
    bool m_is8Bit { true };
};

// Character equality, whatever the widths.
bool equal(StringView, StringView);
inline bool operator==(StringView a, StringView b) { return equal(a, b); }
bool operator==(StringView, ASCIILiteral);

bool equalIgnoringASCIICase(StringView, StringView);

// Negative, zero or positive by code-point order; a proper prefix orders first.
int codePointCompare(StringView, StringView);
inline bool codePointLess(StringView a, StringView b) { return codePointCompare(a, b) < 0; }

// The UTF-8 bytes of a view, NUL-terminated.
CString makeUTF8CString(StringView);

} // namespace Orrin
