#pragma once

#include "orrin/Assertions.h"
#include "orrin/text/Latin1Character.h"

#include <atomic>
#include <cstdint>
#include <span>

namespace Orrin {

class StringView;

// The body of a string: an immutable run of 8-bit or 16-bit characters with an atomic count and a lazily
// cached hash. Owned characters follow the 20-byte header directly, in the same block, so the header is
// packed: with natural alignment the compiler would pad it to 24 bytes and the characters would move.
#pragma pack(push, 4)
class StringImpl {
public:
    static constexpr uint32_t s_flagIs8Bit = 4;
    static constexpr unsigned s_hashShift = 8;
    static constexpr uint32_t s_flagMask = (1u << s_hashShift) - 1;
    static constexpr unsigned maxLength8Bit = 0x7fffffff;
    // Characters, not bytes: the block of 20 + 2n bytes stays below 2^32 (the allocator may still refuse it).
    static constexpr unsigned maxLength16Bit = 0x7ffffff3;
    static constexpr unsigned headerSize = 20;

    StringImpl(const StringImpl&) = delete;
    StringImpl& operator=(const StringImpl&) = delete;

    void ref() { m_refCount.fetch_add(2, std::memory_order_seq_cst); }
    void deref()
    {
        if (m_refCount.fetch_sub(2, std::memory_order_seq_cst) == 2)
            destroy(this);
    }
    bool hasOneRef() const { return m_refCount.load(std::memory_order_acquire) == 2; }
    uint32_t refCount() const { return m_refCount.load(std::memory_order_relaxed); }

    unsigned length() const { return m_length; }
    bool isEmpty() const { return !m_length; }
    bool is8Bit() const { return m_hashAndFlags.load(std::memory_order_relaxed) & s_flagIs8Bit; }
    uint32_t hashAndFlags() const { return m_hashAndFlags.load(std::memory_order_relaxed); }

    const Latin1Character* characters8() const
    {
        ORRIN_ASSERT(is8Bit());
        return static_cast<const Latin1Character*>(m_characters);
    }
    const char16_t* characters16() const
    {
        ORRIN_ASSERT(!is8Bit());
        return static_cast<const char16_t*>(m_characters);
    }
    const void* rawCharacters() const { return m_characters; }
    std::span<const Latin1Character> span8() const { return { characters8(), m_length }; }
    std::span<const char16_t> span16() const { return { characters16(), m_length }; }

    // Code unit at index at the body's width; 0 beyond the end.
    char16_t at(size_t index) const
    {
        if (index >= m_length)
            return 0;
        return is8Bit() ? characters8()[index] : characters16()[index];
    }

    unsigned hash() const
    {
        uint32_t word = m_hashAndFlags.load(std::memory_order_relaxed);
        if (word > s_flagMask)
            return word >> s_hashShift;
        return hashSlowCase();
    }
    unsigned existingHash() const { return m_hashAndFlags.load(std::memory_order_relaxed) >> s_hashShift; }
    unsigned hashSlowCase() const;

    // The hash of a run of characters, as a body holding them would compute it. Equal text gives equal
    // hashes whatever its width, so 16-bit identifiers find the 8-bit keys of the compiler's tables.
    static unsigned computeHash(std::span<const Latin1Character>);
    static unsigned computeHash(std::span<const char16_t>);

    // A body with room for length characters of the given width and one reference, or null when the length
    // is beyond the width's limit or memory cannot be had. Length 0 gives the shared empty body. The caller
    // fills every character before sharing the body.
    static StringImpl* tryCreateBody(unsigned length, bool is8Bit);
    static StringImpl* tryCreateUninitialized(unsigned length, Latin1Character*& characters);
    static StringImpl* tryCreateUninitialized(unsigned length, char16_t*& characters);
    // Copies; stop the process when memory runs out.
    static StringImpl* create(std::span<const Latin1Character>);
    static StringImpl* create(std::span<const char16_t>);
    // Bodies that point at characters living elsewhere (literals, shader source); never copied or freed.
    static StringImpl* createWithoutCopyingNonEmpty(std::span<const Latin1Character>);
    static StringImpl* createWithoutCopyingNonEmpty(std::span<const char16_t>);
    static StringImpl* createWithoutCopying(std::span<const Latin1Character>);
    static StringImpl* createWithoutCopying(std::span<const char16_t>);

    static void destroy(StringImpl*);

    // Writable characters of a body under construction (the builder's buffer, a new concatenation).
    Latin1Character* mutableCharacters8() { return static_cast<Latin1Character*>(const_cast<void*>(m_characters)); }
    char16_t* mutableCharacters16() { return static_cast<char16_t*>(const_cast<void*>(m_characters)); }
    bool ownsCharacters() const { return m_characters == inlineCharacters(); }

    // Searches; notFound when absent.
    size_t find(StringView, size_t start = 0) const;
    size_t find(std::span<const Latin1Character>, size_t start) const;
    size_t find(char16_t, size_t start = 0) const;
    bool startsWith(StringView) const;
    bool endsWith(StringView) const;

    // Shared empty body: length 0, 8-bit. Its count starts odd, and references only move it in steps of 2,
    // so it can never reach 0 and be destroyed.
    static StringImpl s_emptyAtomString;

    // Only for building the static empty body and in-place bodies.
    constexpr StringImpl(uint32_t refCount, unsigned length, const void* characters, uint32_t hashAndFlags)
        : m_refCount(refCount)
        , m_length(length)
        , m_characters(characters)
        , m_hashAndFlags(hashAndFlags)
    {
    }

private:
    friend class StringBuilder;

    const void* inlineCharacters() const { return reinterpret_cast<const uint8_t*>(this) + headerSize; }
    static StringImpl* initializeBlock(void* block, unsigned length, bool is8Bit);

    std::atomic<uint32_t> m_refCount;
    unsigned m_length;
    const void* m_characters;
    mutable std::atomic<uint32_t> m_hashAndFlags;
};
#pragma pack(pop)

static_assert(sizeof(StringImpl) == StringImpl::headerSize, "owned characters must begin at byte 20 of a body");

} // namespace Orrin
