/*
 * The inline paths swap the whole word between 0 and isHeldBit; a word with any other content
 * fails the swap and takes the out-of-line slow path.
 */
#pragma once

#include "orrin/Assertions.h"

#include <atomic>
#include <cstdint>

namespace Orrin {

// A mutex in one 64-bit word; the uncontended lock and unlock are one compare-and-swap each.
class WordLock {
public:
    constexpr WordLock() = default;
    WordLock(const WordLock&) = delete;
    WordLock& operator=(const WordLock&) = delete;

    void lock()
    {
        uint64_t expected = 0;
        if (!m_word.compare_exchange_strong(expected, isHeldBit)) [[unlikely]]
            lockSlow();
    }

    void unlock()
    {
        // Expects exactly isHeldBit: if another bit is set too, the swap fails and unlockSlow
        // takes over.
        uint64_t expected = isHeldBit;
        if (!m_word.compare_exchange_strong(expected, 0)) [[unlikely]]
            unlockSlow();
    }

    // A snapshot that tells whether the lock is held, not by which thread.
    bool isHeld() const { return m_word.load() & isHeldBit; }
    bool isLocked() const { return isHeld(); }

    void lockSlow();
    void unlockSlow();

private:
    static constexpr uint64_t isHeldBit = 1;

    std::atomic<uint64_t> m_word { 0 };
};

} // namespace Orrin

using Orrin::WordLock;
