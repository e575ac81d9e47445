#pragma once

#include "orrin/text/Latin1Character.h"

#include <cstdint>
#include <span>

namespace Orrin {

class PrintStream;

// A literal of the program image: characters followed by a NUL, and its size counting that NUL.
// Size 0 is the null literal, size 1 the empty one. Literals are never freed, so strings may point at them.
class ASCIILiteral {
public:
    constexpr ASCIILiteral() = default;

    static constexpr ASCIILiteral fromLiteralUnsafe(const char* characters, uint64_t sizeWithNul)
    {
        return ASCIILiteral { characters, sizeWithNul };
    }

    constexpr const char* characters() const { return m_characters; }
    constexpr uint64_t sizeWithNul() const { return m_size; }
    constexpr size_t length() const { return m_size ? m_size - 1 : 0; }
    constexpr bool isNull() const { return !m_size; }
    constexpr bool isEmpty() const { return length() == 0; }

    constexpr std::span<const char> span() const { return { m_characters, length() }; }
    std::span<const Latin1Character> span8() const
    {
        return { reinterpret_cast<const Latin1Character*>(m_characters), length() };
    }

    constexpr char operator[](size_t index) const { return index < length() ? m_characters[index] : 0; }

    void dump(PrintStream&) const;

private:
    constexpr ASCIILiteral(const char* characters, uint64_t size)
        : m_characters(characters)
        , m_size(size)
    {
    }

    const char* m_characters { nullptr };
    uint64_t m_size { 0 };
};

// Deliberately not constexpr: reaching it while a literal is checked makes the literal ill-formed.
void literalIsNotASCII();

inline namespace StringLiterals {

consteval ASCIILiteral operator""_s(const char* characters, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        // Literals are ASCII by contract: a byte above 0x7f would change meaning between widths.
        if (static_cast<unsigned char>(characters[i]) > 0x7f)
            literalIsNotASCII();
    }
    return ASCIILiteral::fromLiteralUnsafe(characters, length + 1);
}

} // namespace StringLiterals

} // namespace Orrin

using Orrin::StringLiterals::operator""_s;
