#pragma once

#include "orrin/Assertions.h"

namespace Orrin {

// Single-threaded reference count; the object starts with one reference that its creator adopts.
class RefCountedBase {
public:
    void ref() const { ++m_refCount; }
    bool hasOneRef() const { return m_refCount == 1; }
    unsigned refCount() const { return m_refCount; }

protected:
    RefCountedBase() = default;
    ~RefCountedBase()
    {
        // Deleting an object that someone still references would leave their handle dangling.
        ORRIN_ASSERT(m_deletionHasBegun || m_refCount == 1);
    }

    // True when the last reference went away and the caller must delete the object.
    bool derefBase() const
    {
        ORRIN_ASSERT(m_refCount);
        if (m_refCount == 1) {
#if defined(ORRIN_ASSERT_ENABLED) && ORRIN_ASSERT_ENABLED
            m_deletionHasBegun = true;
#endif
            return true;
        }
        --m_refCount;
        return false;
    }

private:
    RefCountedBase(const RefCountedBase&) = delete;
    RefCountedBase& operator=(const RefCountedBase&) = delete;

    mutable unsigned m_refCount { 1 };
#if defined(ORRIN_ASSERT_ENABLED) && ORRIN_ASSERT_ENABLED
    mutable bool m_deletionHasBegun { false };
#endif
};

template<typename T>
class RefCounted : public RefCountedBase {
public:
    void deref() const
    {
        if (derefBase())
            delete static_cast<const T*>(this);
    }

protected:
    RefCounted() = default;
    ~RefCounted() = default;
};

} // namespace Orrin

using Orrin::RefCounted;
