#include "orrin/text/StringBuilder.h"

#include "orrin/FastMalloc.h"

#include <algorithm>
#include <cstring>

namespace Orrin {

namespace {

constexpr unsigned maximumLength = static_cast<unsigned>(std::numeric_limits<int32_t>::max());
constexpr unsigned minimumCapacity = 16;

// The extend operations must return a non-null span even when nothing is to be written.
Latin1Character emptyDestination8[1];
char16_t emptyDestination16[1];

unsigned clampedSize(size_t size)
{
    return size > std::numeric_limits<unsigned>::max() ? std::numeric_limits<unsigned>::max() : static_cast<unsigned>(size);
}

// Whether characters lie inside a body's characters (for the builder's buffer: its whole capacity).
template<typename CharacterType> bool overlaps(std::span<const CharacterType> characters, const StringImpl* body)
{
    if (!body || characters.empty())
        return false;
    auto* begin = reinterpret_cast<const uint8_t*>(characters.data());
    auto* end = begin + characters.size_bytes();
    auto* bodyBegin = static_cast<const uint8_t*>(body->rawCharacters());
    auto* bodyEnd = bodyBegin + static_cast<size_t>(body->length()) * (body->is8Bit() ? 1 : 2);
    return begin < bodyEnd && end > bodyBegin;
}

} // namespace

void StringBuilder::didOverflow()
{
    // Every bit set: bit 31 marks the overflow and no later sum can bring the length back below it.
    m_length = std::numeric_limits<unsigned>::max();
}

bool StringBuilder::reallocateBuffer(unsigned capacity, bool to8Bit)
{
    ORRIN_ASSERT(capacity >= m_length);
    unsigned limit = to8Bit ? StringImpl::maxLength8Bit : StringImpl::maxLength16Bit;
    if (capacity > limit)
        return false;
    size_t characterSize = to8Bit ? 1 : 2;
    size_t bytes = StringImpl::headerSize + static_cast<size_t>(capacity) * characterSize;

    if (m_buffer && m_buffer->hasOneRef() && m_buffer->is8Bit() == to8Bit && m_buffer->ownsCharacters()) {
        // Sole owner of a buffer of the right width: let the allocator move it.
        void* block = tryFastRealloc(m_buffer, bytes);
        if (!block)
            return false;
        m_buffer = static_cast<StringImpl*>(block);
        m_buffer->m_characters = reinterpret_cast<uint8_t*>(block) + StringImpl::headerSize;
        m_buffer->m_length = capacity;
        // The block may be one that toString() handed out and someone hashed: the header moved with it, and
        // a cached hash of the old text would make the grown text unequal to its equals in every table.
        uint32_t flags = m_buffer->m_hashAndFlags.load(std::memory_order_relaxed) & StringImpl::s_flagMask;
        m_buffer->m_hashAndFlags.store(flags, std::memory_order_relaxed);
        m_string = String();
        return true;
    }

    StringImpl* buffer = StringImpl::tryCreateBody(capacity, to8Bit);
    if (!buffer)
        return false;
    ORRIN_ASSERT(buffer != &StringImpl::s_emptyAtomString);
    StringView text = m_buffer ? StringView(m_buffer->rawCharacters(), m_length, m_buffer->is8Bit()) : m_string.view();
    ORRIN_ASSERT(text.length() == m_length);
    if (to8Bit)
        text.getCharacters(std::span<Latin1Character>(buffer->mutableCharacters8(), capacity));
    else
        text.getCharacters(std::span<char16_t>(buffer->mutableCharacters16(), capacity));
    releaseBuffer();
    m_buffer = buffer;
    m_string = String();
    return true;
}

template<typename CharacterType>
std::span<CharacterType> StringBuilder::extendBuffer(unsigned requiredLength)
{
    constexpr bool to8Bit = sizeof(CharacterType) == 1;
    if (requiredLength > maximumLength) {
        didOverflow();
        return {};
    }
    unsigned oldLength = m_length;
    ORRIN_ASSERT(requiredLength >= oldLength);
    if (requiredLength == oldLength) {
        if constexpr (to8Bit)
            return { emptyDestination8, 0 };
        else
            return { emptyDestination16, 0 };
    }

    // A buffer that toString() handed out is shared with that string; dropping our own reference may make
    // it ours again. Shared bodies never change, so otherwise the text moves to a new buffer.
    if (m_buffer && m_string.impl() == m_buffer)
        m_string = String();
    bool canWriteInPlace = m_buffer && m_buffer->hasOneRef() && m_buffer->is8Bit() == to8Bit && requiredLength <= m_buffer->length();
    if (!canWriteInPlace) {
        unsigned currentCapacity = m_buffer ? m_buffer->length() : m_length;
        unsigned limit = to8Bit ? StringImpl::maxLength8Bit : StringImpl::maxLength16Bit;
        uint64_t grown = std::max<uint64_t>({ requiredLength, minimumCapacity, static_cast<uint64_t>(currentCapacity) * 2 });
        unsigned capacity = static_cast<unsigned>(std::min<uint64_t>(grown, limit));
        bool grew = capacity >= requiredLength && reallocateBuffer(capacity, to8Bit);
        // When doubling cannot be had, the exact size may still be.
        if (!grew && (requiredLength > limit || capacity == requiredLength || !reallocateBuffer(requiredLength, to8Bit))) {
            didOverflow();
            return {};
        }
    }
    m_string = String();

    m_length = requiredLength;
    if constexpr (to8Bit)
        return { m_buffer->mutableCharacters8() + oldLength, requiredLength - oldLength };
    else
        return { m_buffer->mutableCharacters16() + oldLength, requiredLength - oldLength };
}

std::span<Latin1Character> StringBuilder::extendBufferForAppendingLatin1CharacterSlowCase(unsigned requiredLength)
{
    // Narrowing a 16-bit builder would lose characters: the 16-bit path is the only one for it.
    ORRIN_RELEASE_ASSERT(is8Bit() || requiredLength > maximumLength || requiredLength == m_length);
    return extendBuffer<Latin1Character>(requiredLength);
}

std::span<char16_t> StringBuilder::extendBufferForAppendingWithUpconvert(unsigned requiredLength)
{
    return extendBuffer<char16_t>(requiredLength);
}

template<typename CharacterType>
void StringBuilder::appendCharacters(std::span<const CharacterType> characters)
{
    if (characters.empty())
        return;
    if constexpr (sizeof(CharacterType) == 1) {
        // Room in an unshared 8-bit buffer (m_string is then null) and characters from elsewhere: copy them.
        if (Latin1Character* destination = roomFor8BitCharacters(characters.size()); destination && !overlaps(characters, m_buffer)) {
            std::memcpy(destination, characters.data(), characters.size());
            m_length += static_cast<unsigned>(characters.size());
            return;
        }
    }
    if (overlaps(characters, m_buffer) || overlaps(characters, m_string.impl())) {
        // Growing may move or release the body the characters come from.
        String copy(characters);
        if constexpr (sizeof(CharacterType) == 1)
            appendCharacters(copy.span8());
        else
            appendCharacters(copy.span16());
        return;
    }
    unsigned requiredLength = saturatedSum(m_length, clampedSize(characters.size()));
    if constexpr (sizeof(CharacterType) == 1) {
        if (is8Bit()) {
            std::span<Latin1Character> destination = extendBufferForAppendingLatin1Character(requiredLength);
            if (destination.data())
                copyElements(destination, characters);
            return;
        }
    }
    std::span<char16_t> destination = extendBufferForAppendingWithUpconvert(requiredLength);
    if (destination.data())
        copyElements(destination, characters);
}

void StringBuilder::append(std::span<const Latin1Character> characters)
{
    appendCharacters(characters);
}

void StringBuilder::append(std::span<const char16_t> characters)
{
    appendCharacters(characters);
}

void StringBuilder::append(StringView view)
{
    if (view.is8Bit())
        append(view.span8());
    else
        append(view.span16());
}

void StringBuilder::appendString(const String& string)
{
    if (!m_length && !m_buffer) {
        // Share instead of copying: the builder's text is that very body.
        m_string = string;
        m_length = string.length();
        return;
    }
    if (string.isNull())
        return;
    if (string.is8Bit())
        append(string.span8());
    else
        append(string.span16());
}

void StringBuilder::append(const StringBuilder& other)
{
    if (&other == this) {
        String copy = toStringPreserveCapacity();
        append(copy);
        return;
    }
    if (!m_length && !m_buffer && !other.m_string.isNull()) {
        m_string = other.m_string;
        m_length = other.length();
        return;
    }
    if (static_cast<int32_t>(other.m_length) <= 0)
        return;
    if (!other.m_string.isNull()) {
        append(other.m_string.view());
        return;
    }
    ORRIN_RELEASE_ASSERT(other.m_buffer && other.m_length <= other.m_buffer->length());
    append(StringView(other.m_buffer->rawCharacters(), other.m_length, other.m_buffer->is8Bit()));
}

void StringBuilder::shrinkToFit()
{
    if (!m_buffer || hasOverflowed() || m_buffer->length() == m_length || !m_buffer->hasOneRef())
        return;
    if (!m_length) {
        releaseBuffer();
        return;
    }
    // Failure to shrink is harmless: the text is unchanged either way.
    reallocateBuffer(m_length, m_buffer->is8Bit());
}

void StringBuilder::reifyString() const
{
    if (!m_string.isNull() || hasOverflowed())
        return;
    if (!m_buffer || !m_length) {
        m_string = emptyString();
        return;
    }
    if (m_length == m_buffer->length()) {
        m_string = String(m_buffer);
        return;
    }
    m_string = StringView(m_buffer->rawCharacters(), m_length, m_buffer->is8Bit()).toString();
}

String StringBuilder::toString()
{
    ORRIN_RELEASE_ASSERT(!hasOverflowed());
    if (m_string.isNull()) {
        shrinkToFit();
        reifyString();
    }
    return m_string;
}

String StringBuilder::toStringPreserveCapacity() const
{
    ORRIN_RELEASE_ASSERT(!hasOverflowed());
    reifyString();
    return m_string;
}

StringView StringBuilder::view() const
{
    ORRIN_RELEASE_ASSERT(!hasOverflowed());
    if (!m_string.isNull())
        return m_string.view();
    if (m_buffer)
        return StringView(m_buffer->rawCharacters(), m_length, m_buffer->is8Bit());
    return StringView();
}

void StringBuilder::clear()
{
    releaseBuffer();
    m_string = String();
    m_length = 0;
}

void StringBuilder::reserveCapacity(unsigned capacity)
{
    if (hasOverflowed() || capacity <= (m_buffer ? m_buffer->length() : 0) || capacity < m_length)
        return;
    if (!reallocateBuffer(capacity, is8Bit()))
        didOverflow();
}

} // namespace Orrin
