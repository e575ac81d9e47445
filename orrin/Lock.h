/*
 * Guards data with a mutex kept in one atomic byte and ties taking or dropping it to scopes. lock
 * and unlock swap the byte between 0 and 1; when the swap fails they go to the out-of-line slow
 * paths, which park and wake threads. Locker and DropLockForScope are mirror images that work on a
 * type with lock and unlock.
 */
#pragma once

#include "orrin/Assertions.h"

#include <atomic>
#include <cstdint>

namespace Orrin {

// A one-byte mutex. The uncontended lock and unlock are one compare-and-swap each and never call out.
class Lock {
public:
    constexpr Lock() = default;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    void lock()
    {
        uint8_t expected = 0;
        if (!m_byte.compare_exchange_strong(expected, isHeldBit)) [[unlikely]]
            lockSlow();
    }

    // Fails only when the held bit is seen set; a failed weak swap reloads current and tests
    // again. Or-ing the bit in keeps a parked bit, so 2 becomes 3 and the later unlock takes the
    // slow path.
    bool tryLock()
    {
        uint8_t current = m_byte.load(std::memory_order_relaxed);
        while (!(current & isHeldBit)) {
            if (m_byte.compare_exchange_weak(current, current | isHeldBit))
                return true;
        }
        return false;
    }

    void unlock()
    {
        uint8_t expected = isHeldBit;
        if (!m_byte.compare_exchange_strong(expected, 0)) [[unlikely]]
            unlockSlow();
    }

    bool isHeld() const { return m_byte.load() & isHeldBit; }
    bool isLocked() const { return isHeld(); }
    // The byte records no owner, so this checks only that some thread holds the lock.
    void assertIsOwner() const { ORRIN_ASSERT(isHeld()); }

    void lockSlow();
    void unlockSlow();

private:
    static constexpr uint8_t isHeldBit = 1;

    std::atomic<uint8_t> m_byte { 0 };
};

// Holds a lock for the life of the scope.
template<typename LockType>
class [[nodiscard]] Locker {
public:
    explicit Locker(LockType& lock)
        : m_lock(&lock)
    {
        m_lock->lock();
    }
    // A null pointer gives a Locker that locks and unlocks nothing.
    explicit Locker(LockType* lock)
        : m_lock(lock)
    {
        if (m_lock)
            m_lock->lock();
    }
    ~Locker() { unlockEarly(); }

    void unlockEarly()
    {
        if (m_lock) {
            m_lock->unlock();
            // Cleared so that the destructor does not unlock again.
            m_lock = nullptr;
        }
    }

    LockType* lockIfHeld() const { return m_lock; }

    Locker(const Locker&) = delete;
    Locker& operator=(const Locker&) = delete;

private:
    LockType* m_lock;
};

template<typename LockType> Locker(LockType&) -> Locker<LockType>;
template<typename LockType> Locker(LockType*) -> Locker<LockType>;

// Releases a held lock for the life of the scope and takes it back at the end.
template<typename LockType>
class DropLockForScope {
public:
    // The caller must hold the lock; guarded data may change before the scope ends.
    explicit DropLockForScope(LockType& lock)
        : m_lock(lock)
    {
        m_lock.unlock();
    }
    ~DropLockForScope() { m_lock.lock(); }

    DropLockForScope(const DropLockForScope&) = delete;
    DropLockForScope& operator=(const DropLockForScope&) = delete;

private:
    LockType& m_lock;
};

} // namespace Orrin

using Orrin::DropLockForScope;
using Orrin::Lock;
using Orrin::Locker;
