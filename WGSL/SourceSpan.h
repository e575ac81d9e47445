#pragma once

#include <cstdint>

namespace WGSL {

// Positions count code units of the text's own width (bytes of 8-bit text, UTF-16 units of
// 16-bit text). Only a line feed starts a new line.
struct SourcePosition {
    uint32_t line { 0 };       // from 1 once a lexer has positioned it
    uint32_t lineOffset { 0 }; // column, from 0
    uint32_t offset { 0 };     // from the start of the text, from 0

    friend constexpr bool operator==(const SourcePosition&, const SourcePosition&) = default;
};

struct SourceSpan {
    uint32_t line { 0 };
    uint32_t lineOffset { 0 };
    uint32_t offset { 0 };
    uint32_t length { 0 };

    constexpr SourceSpan() = default;
    constexpr SourceSpan(uint32_t line, uint32_t lineOffset, uint32_t offset, uint32_t length)
        : line(line)
        , lineOffset(lineOffset)
        , offset(offset)
        , length(length)
    {
    }

    // From where a construct started to where the next one starts; an end before the start
    // (which well-formed callers never give) yields an empty span rather than a huge one.
    constexpr SourceSpan(SourcePosition start, SourcePosition end)
        : line(start.line)
        , lineOffset(start.lineOffset)
        , offset(start.offset)
        , length(end.offset >= start.offset ? end.offset - start.offset : 0)
    {
    }

    // Nodes synthesised by later passes carry the all-zero span.
    static constexpr SourceSpan empty() { return { }; }

    constexpr SourcePosition start() const { return { line, lineOffset, offset }; }

    friend constexpr bool operator==(const SourceSpan&, const SourceSpan&) = default;
};

static_assert(sizeof(SourcePosition) == 12);
static_assert(sizeof(SourceSpan) == 16);

} // namespace WGSL
