/*
 * Holds the slow paths of the text buffer: growth, the switch to the string builder, and release.
 * The inline appends call in here when the room left is too small or the first 16-bit piece
 * arrives.
 */
#include "WGSL/Metal/MetalText.h"

#include "orrin/FastMalloc.h"

#include <algorithm>
#include <cstring>

namespace WGSL::Metal {

namespace {

constexpr uint64_t maximumLength = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
constexpr uint64_t minimumCapacity = 64;

} // namespace

bool MetalText::reserveForAppend(uint64_t added)
{
    if (m_overflowed)
        return false;
    uint64_t required = static_cast<uint64_t>(m_length) + added;
    if (required <= m_capacity)
        return true;
    if (required > maximumLength) {
        m_overflowed = true;
        // No later append finds room: each one comes here and writes nothing.
        m_capacity = m_length;
        return false;
    }
    // Doubling keeps many short appends cheap: a first append of 10 characters gets 64, and one
    // more at length 64 gets 128.
    uint64_t capacity = std::min(std::max({ required, minimumCapacity, static_cast<uint64_t>(m_capacity) * 2 }), maximumLength);
    auto* characters = static_cast<Orrin::Latin1Character*>(Orrin::tryFastRealloc(m_characters, static_cast<size_t>(capacity)));
    if (!characters) {
        // m_characters is left as it was, so releaseBuffer still frees the old block.
        m_overflowed = true;
        m_capacity = m_length;
        return false;
    }
    m_characters = characters;
    m_capacity = static_cast<unsigned>(capacity);
    return true;
}

void MetalText::widen()
{
    m_builder.clear();
    m_builder.append(Orrin::StringView(std::span<const Orrin::Latin1Character>(m_characters, m_length)));
    // The view above points into this buffer, so the release has to follow the append.
    releaseBuffer();
    m_wide = true;
}

void MetalText::releaseBuffer()
{
    if (m_characters)
        Orrin::fastFree(std::exchange(m_characters, nullptr));
    m_length = 0;
    m_capacity = 0;
}

Orrin::StringView MetalText::view() const
{
    if (m_wide)
        return m_builder.view();
    ORRIN_RELEASE_ASSERT(!m_overflowed);
    return Orrin::StringView(std::span<const Orrin::Latin1Character>(m_characters, m_length));
}

void MetalText::clear()
{
    releaseBuffer();
    m_overflowed = false;
    m_wide = false;
    m_builder.clear();
}

} // namespace WGSL::Metal
