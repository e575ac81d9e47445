#pragma once

#include "orrin/Assertions.h"
#include "orrin/text/ASCIILiteral.h"
#include "orrin/text/IntegerToString.h"
#include "orrin/text/NumberToString.h"
#include "orrin/text/String.h"
#include "orrin/text/StringCommon.h"
#include "orrin/text/StringView.h"

#include <concepts>
#include <cstring>
#include <limits>
#include <span>
#include <type_traits>

namespace Orrin {

// One adapter per value kind. Each answers, before anything is written, its exact length and whether every
// character fits in 8 bits, then writes exactly length() characters at the start of a destination:
//     unsigned length() const;
//     bool is8Bit() const;
//     template<typename CharacterType> void writeTo(std::span<CharacterType>) const;
// Adapters never change after construction. Borrowing adapters (strings, literals, spans) hold pointers
// only: the values outlive the call. Compiler types add their own specialisations next to the types.
template<typename T, typename = void> class StringTypeAdapter;

// Spans of 8-bit characters; the literal adapter is this one. A span of 2^31 characters or more is refused
// here, before anything has been summed or allocated.
template<typename CharacterType>
    requires(std::same_as<CharacterType, Latin1Character> || std::same_as<CharacterType, char>)
class StringTypeAdapter<std::span<const CharacterType>> {
public:
    template<size_t Extent>
    StringTypeAdapter(std::span<const CharacterType, Extent> characters)
        : m_characters(reinterpret_cast<const Latin1Character*>(characters.data()))
        , m_length(static_cast<unsigned>(characters.size()))
    {
        ORRIN_RELEASE_ASSERT(characters.size() <= std::numeric_limits<int32_t>::max());
    }
    template<size_t Extent>
    StringTypeAdapter(std::span<CharacterType, Extent> characters)
        : StringTypeAdapter(std::span<const CharacterType, Extent>(characters))
    {
    }

    unsigned length() const { return m_length; }
    bool is8Bit() const { return true; }
    template<typename D> void writeTo(std::span<D> destination) const
    {
        copyElements(destination, std::span<const Latin1Character>(m_characters, m_length));
    }

private:
    const Latin1Character* m_characters;
    unsigned m_length;
};

template<typename CharacterType>
    requires(std::same_as<CharacterType, Latin1Character> || std::same_as<CharacterType, char>)
class StringTypeAdapter<std::span<CharacterType>> : public StringTypeAdapter<std::span<const CharacterType>> {
public:
    using StringTypeAdapter<std::span<const CharacterType>>::StringTypeAdapter;
};

template<> class StringTypeAdapter<ASCIILiteral> : public StringTypeAdapter<std::span<const Latin1Character>> {
public:
    StringTypeAdapter(ASCIILiteral literal)
        : StringTypeAdapter<std::span<const Latin1Character>>(literal.span8())
    {
    }
};

// NUL-terminated text; measured once.
template<> class StringTypeAdapter<const char*> : public StringTypeAdapter<std::span<const char>> {
public:
    StringTypeAdapter(const char* characters)
        : StringTypeAdapter<std::span<const char>>(std::span<const char>(characters, characters ? std::strlen(characters) : 0))
    {
    }
};
template<> class StringTypeAdapter<char*> : public StringTypeAdapter<const char*> {
public:
    using StringTypeAdapter<const char*>::StringTypeAdapter;
};
template<size_t N> class StringTypeAdapter<char[N]> : public StringTypeAdapter<const char*> {
public:
    using StringTypeAdapter<const char*>::StringTypeAdapter;
};
template<size_t N> class StringTypeAdapter<const char[N]> : public StringTypeAdapter<const char*> {
public:
    using StringTypeAdapter<const char*>::StringTypeAdapter;
};

template<> class StringTypeAdapter<std::span<const char16_t>> {
public:
    StringTypeAdapter(std::span<const char16_t> characters)
        : m_characters(characters.data())
        , m_length(static_cast<unsigned>(characters.size()))
    {
        ORRIN_RELEASE_ASSERT(characters.size() <= std::numeric_limits<int32_t>::max());
    }

    unsigned length() const { return m_length; }
    bool is8Bit() const { return false; }
    template<typename D> void writeTo(std::span<D> destination) const
    {
        // Never asked into 8-bit storage: this adapter answers 16-bit.
        copyElements(destination, std::span<const char16_t>(m_characters, m_length));
    }

private:
    const char16_t* m_characters;
    unsigned m_length;
};

// One character, read as Latin-1: a byte of 0x80 or more is the same character at either width. It is
// zero-extended into 16-bit text; sign extension would turn U+00E9 into U+FFE9.
template<> class StringTypeAdapter<char> {
public:
    StringTypeAdapter(char character)
        : m_character(static_cast<Latin1Character>(character))
    {
    }

    unsigned length() const { return 1; }
    bool is8Bit() const { return true; }
    template<typename D> void writeTo(std::span<D> destination) const
    {
        ORRIN_RELEASE_ASSERT(!destination.empty());
        destination[0] = static_cast<D>(m_character);
    }

private:
    Latin1Character m_character;
};

// A 16-bit code unit.
template<> class StringTypeAdapter<char16_t> {
public:
    StringTypeAdapter(char16_t character)
        : m_character(character)
    {
    }

    unsigned length() const { return 1; }
    bool is8Bit() const { return m_character <= 0xff; }
    template<typename D> void writeTo(std::span<D> destination) const
    {
        ORRIN_RELEASE_ASSERT(!destination.empty());
        destination[0] = static_cast<D>(m_character);
    }

private:
    char16_t m_character;
};

// Integers, `unsigned char` included: always decimal numbers, never characters.
template<typename Integer>
    requires(std::is_integral_v<Integer> && !std::is_same_v<Integer, bool> && !std::is_same_v<Integer, char>
        && !std::is_same_v<Integer, char8_t> && !std::is_same_v<Integer, char16_t> && !std::is_same_v<Integer, char32_t>
        && !std::is_same_v<Integer, wchar_t>)
class StringTypeAdapter<Integer> {
public:
    StringTypeAdapter(Integer value)
        : m_value(value)
    {
    }

    unsigned length() const
    {
        if constexpr (std::is_signed_v<Integer>)
            return lengthOfSignedIntegerAsString(static_cast<int64_t>(m_value));
        else
            return lengthOfIntegerAsString(static_cast<uint64_t>(m_value));
    }
    bool is8Bit() const { return true; }
    template<typename D> void writeTo(std::span<D> destination) const
    {
        if constexpr (std::is_signed_v<Integer>)
            writeSignedIntegerToBuffer(static_cast<int64_t>(m_value), destination);
        else
            writeIntegerToBuffer(static_cast<uint64_t>(m_value), destination);
    }

private:
    Integer m_value;
};

// Floating point: the text is made once, at construction, into the adapter's own buffer.
template<typename Float>
    requires(std::is_same_v<Float, float> || std::is_same_v<Float, double>)
class StringTypeAdapter<Float> {
public:
    StringTypeAdapter(Float value)
        : m_length(static_cast<unsigned>(numberToStringAndSize(value, m_buffer).size()))
    {
    }

    unsigned length() const { return m_length; }
    bool is8Bit() const { return true; }
    template<typename D> void writeTo(std::span<D> destination) const
    {
        ORRIN_RELEASE_ASSERT(m_length <= m_buffer.size());
        copyElements(destination, std::span<const char>(m_buffer.data(), m_length));
    }

private:
    NumberToStringBuffer m_buffer;
    unsigned m_length;
};

// Indentation of the shader text writers: level x N spaces (the product modulo 2^32, as the length says).
template<unsigned N> struct Indentation {
    unsigned value { 0 };

    Indentation& operator++()
    {
        ++value;
        return *this;
    }
    Indentation& operator--()
    {
        ORRIN_ASSERT(value);
        --value;
        return *this;
    }
};

// Raises an indentation for a scope.
template<unsigned N> class IndentationScope {
public:
    explicit IndentationScope(Indentation<N>& indentation)
        : m_indentation(indentation)
    {
        ++m_indentation;
    }
    ~IndentationScope() { --m_indentation; }
    IndentationScope(const IndentationScope&) = delete;
    IndentationScope& operator=(const IndentationScope&) = delete;

private:
    Indentation<N>& m_indentation;
};

template<unsigned N> class StringTypeAdapter<Indentation<N>> {
public:
    StringTypeAdapter(Indentation<N> indentation)
        : m_count(indentation.value * N)
    {
    }

    unsigned length() const { return m_count; }
    bool is8Bit() const { return true; }
    template<typename D> void writeTo(std::span<D> destination) const
    {
        ORRIN_RELEASE_ASSERT(destination.size() >= m_count);
        std::fill_n(destination.data(), m_count, static_cast<D>(' '));
    }

private:
    unsigned m_count;
};

// A body pointer, borrowed: no reference is taken. Null counts as empty 8-bit text.
template<> class StringTypeAdapter<StringImpl*> {
public:
    StringTypeAdapter(const StringImpl* impl)
        : m_impl(impl)
    {
    }

    unsigned length() const { return m_impl ? m_impl->length() : 0; }
    bool is8Bit() const { return !m_impl || m_impl->is8Bit(); }
    void writeTo(std::span<Latin1Character> destination) const
    {
        if (!m_impl)
            return;
        // Callers choose 8-bit destinations only when every adapter answered 8-bit.
        StringView(m_impl->rawCharacters(), m_impl->length(), m_impl->is8Bit()).getCharacters(destination);
    }
    void writeTo(std::span<char16_t> destination) const
    {
        if (!m_impl)
            return;
        if (m_impl->is8Bit())
            copyElements(destination, m_impl->span8());
        else
            copyElements(destination, m_impl->span16());
    }

private:
    const StringImpl* m_impl;
};

template<> class StringTypeAdapter<const StringImpl*> : public StringTypeAdapter<StringImpl*> {
public:
    using StringTypeAdapter<StringImpl*>::StringTypeAdapter;
};

// A String, borrowed through its body.
template<> class StringTypeAdapter<String> : public StringTypeAdapter<StringImpl*> {
public:
    StringTypeAdapter(const String& string)
        : StringTypeAdapter<StringImpl*>(string.impl())
    {
    }
};

// A String the adapter owns: for value kinds whose text is made when the adapter is built (compiler types
// and constant values). The reference is released with the adapter, whatever the call's result.
class OwningStringTypeAdapter : public StringTypeAdapter<StringImpl*> {
public:
    explicit OwningStringTypeAdapter(String&& string)
        : StringTypeAdapter<StringImpl*>(string.impl())
        , m_string(std::move(string))
    {
    }
    OwningStringTypeAdapter(const OwningStringTypeAdapter& other)
        : StringTypeAdapter<StringImpl*>(other.m_string.impl())
        , m_string(other.m_string)
    {
    }
    OwningStringTypeAdapter& operator=(const OwningStringTypeAdapter&) = delete;

private:
    String m_string;
};

// Any value whose class makes its own text (the compiler's types): the text is made once, when the adapter
// is built, and owned by it. A class with an explicit adapter of its own keeps that one.
template<typename T>
concept HasToString = requires(const T& value) {
    { value.toString() } -> std::same_as<String>;
};

template<HasToString T> class StringTypeAdapter<T> : public OwningStringTypeAdapter {
public:
    StringTypeAdapter(const T& value)
        : OwningStringTypeAdapter(value.toString())
    {
    }
};

template<> class StringTypeAdapter<StringView> {
public:
    StringTypeAdapter(StringView view)
        : m_view(view)
    {
    }

    unsigned length() const { return m_view.length(); }
    bool is8Bit() const { return m_view.is8Bit(); }
    template<typename D> void writeTo(std::span<D> destination) const { m_view.getCharacters(destination); }

private:
    StringView m_view;
};

// Has each adapter write its characters straight after its predecessor's, in argument order.
template<typename CharacterType, typename Adapter, typename... Adapters>
inline void stringTypeAdapterAccumulator(std::span<CharacterType> destination, const Adapter& adapter, const Adapters&... adapters)
{
    adapter.writeTo(destination);
    unsigned length = adapter.length();
    ORRIN_RELEASE_ASSERT(length <= destination.size());
    if constexpr (sizeof...(Adapters) > 0)
        stringTypeAdapterAccumulator(destination.subspan(length), adapters...);
}

// Saturating sum of lengths: the exact total, or 2^32 - 1 when it does not fit.
inline unsigned saturatedSum(unsigned a, unsigned b)
{
    unsigned result;
    if (__builtin_add_overflow(a, b, &result))
        return std::numeric_limits<unsigned>::max();
    return result;
}

namespace Detail {

// Checked signed 32-bit sum: false on overflow.
template<typename... Adapters> inline bool sumLengths(unsigned& total, const Adapters&... adapters)
{
    int32_t sum = 0;
    bool overflow = false;
    auto add = [&](unsigned length) {
        if (length > static_cast<unsigned>(std::numeric_limits<int32_t>::max()) || __builtin_add_overflow(sum, static_cast<int32_t>(length), &sum))
            overflow = true;
    };
    (add(adapters.length()), ...);
    total = static_cast<unsigned>(sum);
    return !overflow;
}

} // namespace Detail

// One body of exactly length characters at the given width, written by the adapters; null when the length is
// beyond the width's limit or memory cannot be had. Length 0 gives the shared empty body.
template<typename... Adapters>
RefPtr<StringImpl> tryMakeStringImplFromAdaptersInternal(unsigned length, bool is8Bit, const Adapters&... adapters)
{
    if (is8Bit) {
        Latin1Character* characters;
        StringImpl* impl = StringImpl::tryCreateUninitialized(length, characters);
        if (impl && length)
            stringTypeAdapterAccumulator(std::span<Latin1Character>(characters, length), adapters...);
        return adoptRef(impl);
    }
    char16_t* characters;
    StringImpl* impl = StringImpl::tryCreateUninitialized(length, characters);
    if (impl && length)
        stringTypeAdapterAccumulator(std::span<char16_t>(characters, length), adapters...);
    return adoptRef(impl);
}

template<typename... Adapters> String tryMakeStringFromAdapters(const Adapters&... adapters)
{
    static_assert(sizeof...(Adapters) > 0);
    unsigned length;
    if (!Detail::sumLengths(length, adapters...))
        return String();
    bool is8Bit = (adapters.is8Bit() && ...);
    return String(tryMakeStringImplFromAdaptersInternal(length, is8Bit, adapters...));
}

// The adapter kind of a value type: arrays and string literals decay to NUL-terminated text.
template<typename T> using StringTypeAdapterFor = StringTypeAdapter<std::remove_cvref_t<T>>;

// A new string holding the values' texts in order, in one allocation; null when the total length is beyond
// 2^31 - 1 (or the 16-bit limit) or memory runs out.
template<typename... Values> String tryMakeString(const Values&... values)
{
    return tryMakeStringFromAdapters(StringTypeAdapterFor<Values>(values)...);
}

// The same, for callers that cannot handle failure: a null result stops the process. Never returns null.
template<typename... Values> String makeString(const Values&... values)
{
    String result = tryMakeString(values...);
    ORRIN_RELEASE_ASSERT(!result.isNull());
    return result;
}

} // namespace Orrin

using Orrin::makeString;
using Orrin::tryMakeString;
