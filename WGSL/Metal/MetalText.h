#pragma once

#include "orrin/text/StringBuilder.h"
#include "orrin/text/StringConcatenate.h"
#include "orrin/text/StringView.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <utility>

namespace WGSL::Metal {

// The text the writer builds: a great many short pieces (a parenthesis, an operator, a name) appended one
// after another. While every piece is 8-bit, an append is a test of the room left and a copy into a plain
// buffer. The first 16-bit piece (a name in a script beyond Latin-1) hands the text so far to a string builder,
// which then takes every later piece. Past 2^31 - 1 characters the text is marked overflowed, as a string
// builder marks itself: later appends write nothing, and reading its length or its text stops the process.
class MetalText {
public:
    MetalText() = default;
    MetalText(MetalText&& other)
        : m_characters(std::exchange(other.m_characters, nullptr))
        , m_length(std::exchange(other.m_length, 0))
        , m_capacity(std::exchange(other.m_capacity, 0))
        , m_overflowed(std::exchange(other.m_overflowed, false))
        , m_wide(std::exchange(other.m_wide, false))
        , m_builder(std::exchange(other.m_builder, Orrin::StringBuilder()))
    {
    }
    MetalText& operator=(MetalText&& other)
    {
        if (this != &other) {
            releaseBuffer();
            m_characters = std::exchange(other.m_characters, nullptr);
            m_length = std::exchange(other.m_length, 0);
            m_capacity = std::exchange(other.m_capacity, 0);
            m_overflowed = std::exchange(other.m_overflowed, false);
            m_wide = std::exchange(other.m_wide, false);
            m_builder = std::exchange(other.m_builder, Orrin::StringBuilder());
        }
        return *this;
    }
    MetalText(const MetalText&) = delete;
    MetalText& operator=(const MetalText&) = delete;
    ~MetalText() { releaseBuffer(); }

    // Any number and mix of values with string type adapters, as a string builder takes them. Inlined at every
    // call, so that a literal's length is a constant and its copy a few moves.
    template<typename... Values> [[gnu::always_inline]] void append(const Values&... values)
    {
        appendFromAdapters(Orrin::StringTypeAdapterFor<Values>(values)...);
    }

    // A name alone, the most common piece after the literals: its characters are copied straight in.
    [[gnu::always_inline]] void append(const Orrin::String& string)
    {
        auto* impl = string.impl();
        if (!impl)
            return;
        if (!m_wide && impl->is8Bit()) [[likely]] {
            unsigned added = impl->length();
            if (added > m_capacity - m_length && !reserveForAppend(added)) [[unlikely]]
                return;
            if (added)
                std::memcpy(m_characters + m_length, impl->characters8(), added);
            m_length += added;
            return;
        }
        appendFromAdapters(Orrin::StringTypeAdapter<Orrin::String>(string));
    }

    template<typename... Adapters> [[gnu::always_inline]] void appendFromAdapters(const Adapters&... adapters)
    {
        if (!m_wide && (adapters.is8Bit() && ...)) [[likely]] {
            // Each adapter's length is below 2^31, so the sum in 64 bits cannot wrap.
            uint64_t added = (static_cast<uint64_t>(adapters.length()) + ...);
            if (added > m_capacity - m_length && !reserveForAppend(added)) [[unlikely]]
                return;
            Orrin::stringTypeAdapterAccumulator(std::span<Orrin::Latin1Character>(m_characters + m_length, static_cast<size_t>(added)), adapters...);
            m_length += static_cast<unsigned>(added);
            return;
        }
        if (m_overflowed)
            return;
        if (!m_wide)
            widen();
        m_builder.appendFromAdapters(adapters...);
    }

    bool hasOverflowed() const { return m_wide ? m_builder.hasOverflowed() : m_overflowed; }
    // Stops the process when the text has overflowed.
    unsigned length() const
    {
        if (m_wide)
            return m_builder.length();
        ORRIN_RELEASE_ASSERT(!m_overflowed);
        return m_length;
    }
    bool isEmpty() const { return m_wide ? m_builder.isEmpty() : !m_length; }
    // The length, or 2^32 once the text has overflowed: more than any limit a caller measures it against.
    uint64_t measuredLength() const
    {
        constexpr uint64_t overflowed = uint64_t(1) << 32;
        if (m_wide)
            return m_builder.hasOverflowed() ? overflowed : m_builder.length();
        return m_overflowed ? overflowed : m_length;
    }
    // Stops the process when the text has overflowed.
    Orrin::StringView view() const;
    Orrin::String toString() const { return view().toString(); }
    void clear();

private:
    // Makes room for `added` more characters, or marks the text overflowed and returns false.
    bool reserveForAppend(uint64_t added);
    // Moves the text to the builder, which takes every later piece.
    void widen();
    void releaseBuffer();

    Orrin::Latin1Character* m_characters { nullptr };
    unsigned m_length { 0 };
    unsigned m_capacity { 0 };
    bool m_overflowed { false };
    bool m_wide { false };
    Orrin::StringBuilder m_builder;
};

} // namespace WGSL::Metal
