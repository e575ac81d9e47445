#pragma once

#include "orrin/Assertions.h"

#include <atomic>
#include <cstdint>

namespace Orrin {

// Which thread runs the destructor of a counted object. Only the thread that drops the last reference does, here.
enum class DestructionThread : uint8_t { Any, Main, MainRunLoop };

// A 32-bit atomic count at the start of the object; a new object holds one reference.
class ThreadSafeRefCountedBase {
public:
    ThreadSafeRefCountedBase() = default;
    ThreadSafeRefCountedBase(const ThreadSafeRefCountedBase&) = delete;
    ThreadSafeRefCountedBase& operator=(const ThreadSafeRefCountedBase&) = delete;

    void ref() const { m_refCount.fetch_add(1); }
    bool hasOneRef() const { return refCount() == 1; }
    unsigned refCount() const { return m_refCount.load(); }

protected:
    ~ThreadSafeRefCountedBase() = default;

    // True when the caller dropped the last reference and must destroy the object.
    bool derefBase() const
    {
        if (m_refCount.fetch_sub(1) != 1)
            return false;
        // Back to one, so that a handle made and dropped during destruction cannot start a second destruction.
        m_refCount.store(1);
        return true;
    }

private:
    mutable std::atomic<uint32_t> m_refCount { 1 };
};

template<typename T, DestructionThread destructionThread = DestructionThread::Any>
class ThreadSafeRefCounted : public ThreadSafeRefCountedBase {
public:
    void deref() const
    {
        if (derefBase())
            delete static_cast<const T*>(this);
    }

protected:
    ThreadSafeRefCounted() = default;
    ~ThreadSafeRefCounted() = default;
};

// The plain thread-safe count goes by both names.
template<typename T, DestructionThread destructionThread = DestructionThread::Any>
using ThreadSafeCounted = ThreadSafeRefCounted<T, destructionThread>;

} // namespace Orrin

using Orrin::ThreadSafeRefCounted;
