#pragma once

#include "orrin/Assertions.h"
#include "orrin/text/StringConcatenate.h"

#include <cstring>
#include <limits>
#include <span>
#include <utility>

namespace Orrin {

// Builds one String piece by piece. Text stays 8-bit until a 16-bit piece arrives; an append of several
// values measures them all, grows the buffer once and lets each write in place; the first String appended
// to an empty builder is shared, not copied.
//
// Running out of room (more than 2^31 - 1 characters) is not reported by the append: the builder is marked
// overflowed (bit 31 of its length), later appends write nothing, and reading its length or its string
// stops the process, so a truncated text is never mistaken for the whole.
class StringBuilder {
public:
    StringBuilder() = default;
    StringBuilder(StringBuilder&& other)
        : m_string(std::move(other.m_string))
        , m_buffer(std::exchange(other.m_buffer, nullptr))
        , m_length(std::exchange(other.m_length, 0))
        , m_shouldReportOverflow(other.m_shouldReportOverflow)
    {
    }
    StringBuilder& operator=(StringBuilder&& other)
    {
        if (this != &other) {
            releaseBuffer();
            m_string = std::move(other.m_string);
            m_buffer = std::exchange(other.m_buffer, nullptr);
            m_length = std::exchange(other.m_length, 0);
        }
        return *this;
    }
    StringBuilder(const StringBuilder&) = delete;
    StringBuilder& operator=(const StringBuilder&) = delete;
    ~StringBuilder()
    {
        releaseBuffer();
    }

    // Any number and mix of values with string type adapters.
    template<typename... Values> void append(const Values&... values)
    {
        appendFromAdapters(StringTypeAdapterFor<Values>(values)...);
    }
    void append(ASCIILiteral literal)
    {
        // A literal lives in static storage, never in the buffer: room is all the fast path needs.
        auto characters = literal.span8();
        if (Latin1Character* destination = roomFor8BitCharacters(characters.size())) [[likely]] {
            std::memcpy(destination, characters.data(), characters.size());
            m_length += static_cast<unsigned>(characters.size());
            return;
        }
        append(characters);
    }
    void append(const String& string)
    {
        // An 8-bit string into room in an unshared buffer: no String holds that buffer, so the string's
        // characters lie elsewhere and a copy is all it takes.
        if (StringImpl* impl = string.impl(); impl && impl->is8Bit()) [[likely]] {
            if (Latin1Character* destination = roomFor8BitCharacters(impl->length())) [[likely]] {
                std::memcpy(destination, impl->characters8(), impl->length());
                m_length += impl->length();
                return;
            }
        }
        appendString(string);
    }
    void append(const StringBuilder&);
    void append(StringView);
    void append(char character)
    {
        StringImpl* buffer = m_buffer;
        unsigned length = m_length;
        if (buffer && length < buffer->m_length && m_string.isNull()) [[likely]] {
            // Room in an unshared buffer: the byte itself, or its unsigned value in 16-bit text.
            void* characters = const_cast<void*>(buffer->m_characters);
            m_length = length + 1;
            if (buffer->is8Bit()) [[likely]]
                static_cast<Latin1Character*>(characters)[length] = static_cast<Latin1Character>(character);
            else
                static_cast<char16_t*>(characters)[length] = static_cast<Latin1Character>(character);
            return;
        }
        Latin1Character latin1 = static_cast<Latin1Character>(character);
        append(std::span<const Latin1Character>(&latin1, 1));
    }
    void append(std::span<const Latin1Character>);
    void append(std::span<const char16_t>);
    void append(std::span<const char> characters)
    {
        append(std::span<const Latin1Character>(reinterpret_cast<const Latin1Character*>(characters.data()), characters.size()));
    }

    template<typename... Adapters> void appendFromAdapters(const Adapters&... adapters)
    {
        unsigned requiredLength = m_length;
        ((requiredLength = saturatedSum(requiredLength, adapters.length())), ...);
        if (is8Bit() && (adapters.is8Bit() && ...)) {
            std::span<Latin1Character> destination = extendBufferForAppendingLatin1Character(requiredLength);
            if (!destination.data())
                return;
            if constexpr (sizeof...(Adapters) > 0)
                stringTypeAdapterAccumulator(destination, adapters...);
        } else {
            std::span<char16_t> destination = extendBufferForAppendingWithUpconvert(requiredLength);
            if (!destination.data())
                return;
            if constexpr (sizeof...(Adapters) > 0)
                stringTypeAdapterAccumulator(destination, adapters...);
        }
    }

    // Stops the process when the builder has overflowed.
    unsigned length() const
    {
        ORRIN_RELEASE_ASSERT(!hasOverflowed());
        return m_length;
    }
    bool isEmpty() const { return !m_length; }
    bool hasOverflowed() const { return m_length > static_cast<unsigned>(std::numeric_limits<int32_t>::max()); }
    bool is8Bit() const
    {
        if (m_buffer)
            return m_buffer->is8Bit();
        return m_string.is8Bit();
    }

    // The text so far as a String; the builder keeps it and may be appended to afterwards. An overflowed
    // builder stops the process here as in length(): its text is incomplete.
    String toString();
    String toStringPreserveCapacity() const;
    StringView view() const;
    std::span<const Latin1Character> span8() const { return view().span8(); }
    std::span<const char16_t> span16() const { return view().span16(); }
    char16_t operator[](size_t index) const { return view()[index]; }

    void clear();
    void reserveCapacity(unsigned);
    unsigned capacity() const { return m_buffer ? m_buffer->length() : length(); }

    // Buffer management: make room for a total length, set the length to it and return the span of the new
    // characters behind the kept text (widened first for the 16-bit form). A total beyond 2^31 - 1, or memory
    // that cannot be had, marks the builder overflowed and returns a null span.
    std::span<Latin1Character> extendBufferForAppendingLatin1Character(unsigned requiredLength)
    {
        unsigned length = m_length;
        if (requiredLength >= length) [[likely]] {
            if (Latin1Character* destination = roomFor8BitCharacters(requiredLength - length)) [[likely]] {
                m_length = requiredLength;
                return { destination, requiredLength - length };
            }
        }
        return extendBufferForAppendingLatin1CharacterSlowCase(requiredLength);
    }
    std::span<char16_t> extendBufferForAppendingWithUpconvert(unsigned requiredLength);
    void shrinkToFit();
    void reifyString() const;

private:
    // Where `count` more characters go when an unshared 8-bit buffer has room for them behind the text, or
    // null. An unshared buffer is one no String holds: toString() keeps its String in m_string, and the next
    // extension moves the text to a new buffer while that String lives.
    Latin1Character* roomFor8BitCharacters(size_t count) const
    {
        StringImpl* buffer = m_buffer;
        if (!buffer || !m_string.isNull() || !buffer->is8Bit())
            return nullptr;
        unsigned length = m_length;
        unsigned capacity = buffer->m_length;
        // An overflowed length is beyond every capacity.
        if (length > capacity || count > capacity - length)
            return nullptr;
        return static_cast<Latin1Character*>(const_cast<void*>(buffer->m_characters)) + length;
    }
    std::span<Latin1Character> extendBufferForAppendingLatin1CharacterSlowCase(unsigned requiredLength);
    void releaseBuffer()
    {
        if (m_buffer)
            std::exchange(m_buffer, nullptr)->deref();
    }
    void appendString(const String&);
    void didOverflow();
    bool reallocateBuffer(unsigned capacity, bool is8Bit);
    template<typename CharacterType> std::span<CharacterType> extendBuffer(unsigned requiredLength);
    template<typename CharacterType> void appendCharacters(std::span<const CharacterType>);

    mutable String m_string;
    // Its length is the capacity; held by one reference, managed by hand because the block is reallocated.
    StringImpl* m_buffer { nullptr };
    unsigned m_length { 0 };
    bool m_shouldReportOverflow { true };
};

} // namespace Orrin

using Orrin::StringBuilder;
