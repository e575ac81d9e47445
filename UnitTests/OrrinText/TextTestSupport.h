#pragma once

#include "orrin/text/StringConcatenate.h"

#include <string>

namespace TestText {

// A piece that reports any length and width without holding characters: the limit paths of concatenation
// and the builder are reached without allocating gigabytes. Writing it records the call.
struct HugePiece {
    unsigned length;
    bool is8Bit { true };
    mutable unsigned* writes { nullptr };
};

// The text of a string as UTF-16 units, for comparing 8-bit and 16-bit results alike.
inline std::u16string units(Orrin::StringView view)
{
    std::u16string result;
    for (unsigned i = 0; i < view.length(); ++i)
        result.push_back(view[i]);
    return result;
}

inline Orrin::String string16(const std::u16string& text)
{
    return Orrin::String(std::span<const char16_t>(text.data(), text.size()));
}

} // namespace TestText

template<> class Orrin::StringTypeAdapter<TestText::HugePiece> {
public:
    StringTypeAdapter(const TestText::HugePiece& piece)
        : m_piece(piece)
    {
    }
    unsigned length() const { return m_piece.length; }
    bool is8Bit() const { return m_piece.is8Bit; }
    template<typename CharacterType> void writeTo(std::span<CharacterType> destination) const
    {
        if (m_piece.writes)
            ++*m_piece.writes;
        ORRIN_RELEASE_ASSERT(destination.size() >= m_piece.length);
        std::fill_n(destination.data(), m_piece.length, static_cast<CharacterType>('#'));
    }

private:
    TestText::HugePiece m_piece;
};
