#include "orrin/text/StringImpl.h"

#include "orrin/FastMalloc.h"
#include "orrin/text/StringCommon.h"
#include "orrin/text/StringView.h"

#include <cstring>
#include <new>

namespace Orrin {

// Odd count: see the declaration. The characters pointer must be non-null so that views of it are not null.
alignas(8) StringImpl StringImpl::s_emptyAtomString { 3, 0, "", StringImpl::s_flagIs8Bit };

namespace {

// FNV-1a over code units, so 8-bit and 16-bit bodies of the same text hash alike, then a full avalanche:
// the tables take their slot from the low bits and a tag from the bits above them.
template<typename CharacterType>
unsigned hashCharacters(std::span<const CharacterType> characters)
{
    uint32_t hash = 2166136261u;
    for (CharacterType character : characters) {
        hash ^= static_cast<char16_t>(character);
        hash *= 16777619u;
    }
    hash ^= hash >> 16;
    hash *= 0x85ebca6bu;
    hash ^= hash >> 13;
    hash *= 0xc2b2ae35u;
    hash ^= hash >> 16;
    hash &= 0xffffff;
    // 0 would read as "not computed yet" and cost a recomputation on every lookup.
    return hash ? hash : 0x800000;
}

} // namespace

unsigned StringImpl::computeHash(std::span<const Latin1Character> characters)
{
    return hashCharacters(characters);
}

unsigned StringImpl::computeHash(std::span<const char16_t> characters)
{
    return hashCharacters(characters);
}

unsigned StringImpl::hashSlowCase() const
{
    unsigned hash = is8Bit() ? computeHash(span8()) : computeHash(span16());
    // Two threads may race here; both store the same word, since the flags never change after creation.
    uint32_t flags = m_hashAndFlags.load(std::memory_order_relaxed) & s_flagMask;
    m_hashAndFlags.store((hash << s_hashShift) | flags, std::memory_order_relaxed);
    return hash;
}

StringImpl* StringImpl::initializeBlock(void* block, unsigned length, bool is8Bit)
{
    auto* characters = static_cast<uint8_t*>(block) + headerSize;
    return new (block) StringImpl(2, length, characters, is8Bit ? s_flagIs8Bit : 0);
}

StringImpl* StringImpl::tryCreateBody(unsigned length, bool is8Bit)
{
    if (!length) {
        s_emptyAtomString.ref();
        return &s_emptyAtomString;
    }
    if (length > (is8Bit ? maxLength8Bit : maxLength16Bit))
        return nullptr;
    uint64_t bytes = headerSize + static_cast<uint64_t>(length) * (is8Bit ? 1 : 2);
    void* block = tryFastCompactMalloc(static_cast<size_t>(bytes));
    if (!block)
        return nullptr;
    return initializeBlock(block, length, is8Bit);
}

StringImpl* StringImpl::tryCreateUninitialized(unsigned length, Latin1Character*& characters)
{
    StringImpl* impl = tryCreateBody(length, true);
    characters = impl ? impl->mutableCharacters8() : nullptr;
    return impl;
}

StringImpl* StringImpl::tryCreateUninitialized(unsigned length, char16_t*& characters)
{
    StringImpl* impl = tryCreateBody(length, false);
    // The shared empty body is 8-bit; nobody writes through an empty span anyway.
    characters = impl && length ? impl->mutableCharacters16() : nullptr;
    return impl;
}

StringImpl* StringImpl::create(std::span<const Latin1Character> characters)
{
    ORRIN_RELEASE_ASSERT(characters.size() <= maxLength8Bit);
    StringImpl* impl = tryCreateBody(static_cast<unsigned>(characters.size()), true);
    ORRIN_RELEASE_ASSERT(impl);
    if (!characters.empty())
        std::memcpy(impl->mutableCharacters8(), characters.data(), characters.size());
    return impl;
}

StringImpl* StringImpl::create(std::span<const char16_t> characters)
{
    ORRIN_RELEASE_ASSERT(characters.size() <= maxLength16Bit);
    StringImpl* impl = tryCreateBody(static_cast<unsigned>(characters.size()), false);
    ORRIN_RELEASE_ASSERT(impl);
    if (!characters.empty())
        std::memcpy(impl->mutableCharacters16(), characters.data(), characters.size() * sizeof(char16_t));
    return impl;
}

StringImpl* StringImpl::createWithoutCopyingNonEmpty(std::span<const Latin1Character> characters)
{
    ORRIN_RELEASE_ASSERT(!characters.empty() && characters.size() <= maxLength8Bit);
    void* block = fastMalloc(headerSize);
    return new (block) StringImpl(2, static_cast<unsigned>(characters.size()), characters.data(), s_flagIs8Bit);
}

StringImpl* StringImpl::createWithoutCopyingNonEmpty(std::span<const char16_t> characters)
{
    ORRIN_RELEASE_ASSERT(!characters.empty() && characters.size() <= maxLength16Bit);
    void* block = fastMalloc(headerSize);
    return new (block) StringImpl(2, static_cast<unsigned>(characters.size()), characters.data(), 0);
}

StringImpl* StringImpl::createWithoutCopying(std::span<const Latin1Character> characters)
{
    if (characters.empty()) {
        s_emptyAtomString.ref();
        return &s_emptyAtomString;
    }
    return createWithoutCopyingNonEmpty(characters);
}

StringImpl* StringImpl::createWithoutCopying(std::span<const char16_t> characters)
{
    if (characters.empty()) {
        s_emptyAtomString.ref();
        return &s_emptyAtomString;
    }
    return createWithoutCopyingNonEmpty(characters);
}

void StringImpl::destroy(StringImpl* impl)
{
    // Owned characters live in the body's own block, borrowed ones elsewhere: freeing the block is all.
    ORRIN_RELEASE_ASSERT(impl != &s_emptyAtomString);
    impl->~StringImpl();
    fastFree(impl);
}

size_t StringImpl::find(StringView needle, size_t start) const
{
    return StringView(rawCharacters(), m_length, is8Bit()).find(needle, start);
}

size_t StringImpl::find(std::span<const Latin1Character> needle, size_t start) const
{
    return find(StringView(needle), start);
}

size_t StringImpl::find(char16_t character, size_t start) const
{
    return StringView(rawCharacters(), m_length, is8Bit()).find(character, start);
}

bool StringImpl::startsWith(StringView prefix) const
{
    return StringView(rawCharacters(), m_length, is8Bit()).startsWith(prefix);
}

bool StringImpl::endsWith(StringView suffix) const
{
    return StringView(rawCharacters(), m_length, is8Bit()).endsWith(suffix);
}

} // namespace Orrin
