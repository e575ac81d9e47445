/*
 * Provides a nullable owning pointer for objects that carry their own reference count. Copies and
 * raw pointers add a reference, while moves and adoption take over an existing one and leave the
 * count alone. Assignments go through a temporary and a swap, except for null, which clears the
 * handle directly. Conversions to and from the non-null handle, casts and comparisons build on the
 * same two operations: reading the pointer and leaking it.
 */
#pragma once

#include "orrin/Ref.h"

namespace Orrin {

template<typename T, typename PtrTraits = RawPtrTraits<T>, typename RefDerefTraits = DefaultRefDerefTraits<T>>
RefPtr<T, PtrTraits, RefDerefTraits> adoptRef(T*);

// A counted handle that may be null.
template<typename T, typename PtrTraits, typename RefDerefTraits>
class RefPtr {
public:
    using ValueType = T;
    static constexpr bool isRefPtr = true;

    constexpr RefPtr()
        : m_ptr(nullptr)
    {
    }
    constexpr RefPtr(std::nullptr_t)
        : m_ptr(nullptr)
    {
    }
    // Adds a reference of its own. A new RefCounted object already counts 1, so passing it here
    // gives 2 and one handle's release leaves it alive; adoptRef keeps it at 1.
    RefPtr(T* pointer)
        : m_ptr(RefDerefTraits::refIfNotNull(pointer))
    {
    }
    RefPtr(T& object)
        : m_ptr(&RefDerefTraits::ref(object))
    {
    }
    RefPtr(const RefPtr& other)
        : m_ptr(RefDerefTraits::refIfNotNull(PtrTraits::unwrap(other.m_ptr)))
    {
    }
    template<typename U>
    RefPtr(const RefPtr<U, PtrTraits, RefDerefTraits>& other)
        : m_ptr(RefDerefTraits::refIfNotNull(PtrTraits::unwrap(other.m_ptr)))
    {
    }
    RefPtr(RefPtr&& other)
        : m_ptr(other.leakRef())
    {
    }
    template<typename U>
    RefPtr(RefPtr<U, PtrTraits, RefDerefTraits>&& other)
        : m_ptr(other.leakRef())
    {
    }
    // The reference moves across with no change to the count, and the source handle becomes
    // moved-from.
    template<typename U>
    RefPtr(Ref<U, PtrTraits, RefDerefTraits>&& other)
        : m_ptr(&other.leakRef())
    {
    }
    template<typename U>
    RefPtr(const Ref<U, PtrTraits, RefDerefTraits>& other)
        : m_ptr(&RefDerefTraits::ref(other.get()))
    {
    }

    // The member is nulled before the deref, so code that runs during the object's destruction
    // finds this handle empty.
    ~RefPtr() { RefDerefTraits::derefIfNotNull(PtrTraits::exchange(m_ptr, nullptr)); }

    T* get() const { return PtrTraits::unwrap(m_ptr); }
    T& operator*() const
    {
        ORRIN_ASSERT(m_ptr);
        return *PtrTraits::unwrap(m_ptr);
    }
    T* operator->() const
    {
        ORRIN_ASSERT(m_ptr);
        return PtrTraits::unwrap(m_ptr);
    }
    explicit operator bool() const { return !!m_ptr; }
    bool operator!() const { return !m_ptr; }

    RefPtr copyRef() const { return RefPtr(get()); }

    // The caller takes over the reference (if any); this handle becomes null.
    [[nodiscard]] T* leakRef() { return PtrTraits::exchange(m_ptr, nullptr); }

    Ref<T, PtrTraits, RefDerefTraits> releaseNonNull()
    {
        // Checked before leaking, because the next line dereferences the pointer to form a Ref,
        // which cannot start out null.
        ORRIN_RELEASE_ASSERT(m_ptr);
        return Ref<T, PtrTraits, RefDerefTraits>(*leakRef(), typename Ref<T, PtrTraits, RefDerefTraits>::AdoptTag());
    }

    // Assignments build the new value first and release the old object last, so a deref that reenters sees a sound handle.
    RefPtr& operator=(const RefPtr& other)
    {
        RefPtr copy = other;
        // The old object leaves in the temporary and is released when that goes out of scope.
        // Self-assignment holds too: a count of 1 rises to 2, then returns to 1.
        swap(copy);
        return *this;
    }
    RefPtr& operator=(RefPtr&& other)
    {
        RefPtr moved = std::move(other);
        swap(moved);
        return *this;
    }
    template<typename U>
    RefPtr& operator=(RefPtr<U, PtrTraits, RefDerefTraits>&& other)
    {
        RefPtr moved = std::move(other);
        swap(moved);
        return *this;
    }
    template<typename U>
    RefPtr& operator=(Ref<U, PtrTraits, RefDerefTraits>&& other)
    {
        RefPtr moved = std::move(other);
        swap(moved);
        return *this;
    }
    RefPtr& operator=(T* pointer)
    {
        // The new pointer gains its reference before the old one loses its own, so assigning the
        // object already held cannot destroy it midway.
        RefPtr copy = pointer;
        swap(copy);
        return *this;
    }
    RefPtr& operator=(std::nullptr_t)
    {
        RefDerefTraits::derefIfNotNull(PtrTraits::exchange(m_ptr, nullptr));
        return *this;
    }

    void swap(RefPtr& other) { PtrTraits::swap(m_ptr, other.m_ptr); }

    bool isHashTableDeletedValue() const { return PtrTraits::unwrap(m_ptr) == hashTableDeletedValue(); }
    // An all-ones address marks a deleted slot. It is not null, so the destructor would call deref
    // on it; a handle with this value must not be destroyed normally.
    static T* hashTableDeletedValue() { return reinterpret_cast<T*>(-1); }

    struct AdoptTag { };
    RefPtr(T* pointer, AdoptTag)
        : m_ptr(pointer)
    {
    }

private:
    // Each instantiation is a separate class, and the converting copy constructor reads the
    // other's private pointer.
    template<typename, typename, typename> friend class RefPtr;

    typename PtrTraits::StorageType m_ptr;
};

template<typename T, typename PtrTraits, typename RefDerefTraits>
RefPtr<T, PtrTraits, RefDerefTraits> adoptRef(T* pointer)
{
    return RefPtr<T, PtrTraits, RefDerefTraits>(pointer, typename RefPtr<T, PtrTraits, RefDerefTraits>::AdoptTag());
}

template<typename T, typename U, typename P, typename R>
bool operator==(const RefPtr<T, P, R>& a, const RefPtr<U, P, R>& b)
{
    return a.get() == b.get();
}
template<typename T, typename U, typename P, typename R>
bool operator==(const RefPtr<T, P, R>& a, U* b)
{
    return a.get() == b;
}
template<typename T, typename P, typename R>
bool operator==(const RefPtr<T, P, R>& a, std::nullptr_t)
{
    return !a.get();
}
template<typename T, typename U, typename P, typename R>
bool operator==(const RefPtr<T, P, R>& a, const Ref<U, P, R>& b)
{
    return a.get() == b.ptr();
}

template<typename T, typename P, typename R>
Ref<T, P, R> protect(const RefPtr<T, P, R>& pointer)
{
    ORRIN_RELEASE_ASSERT(pointer);
    // The Ref takes an additional reference, so the object outlives a later clearing of the
    // original pointer while the result exists.
    return Ref<T, P, R>(*pointer);
}

template<typename T, typename U, typename P, typename R>
RefPtr<T, P, R> static_pointer_cast(RefPtr<U, P, R>&& pointer)
{
    // Leaking and then adopting carries the one reference over to the new type. A null source
    // gives a null result.
    return adoptRef<T, P, R>(static_cast<T*>(pointer.leakRef()));
}

template<typename T, typename P, typename R> struct VectorTraits<RefPtr<T, P, R>> : VectorTraitsMovableWithMemcpy { };

template<typename T> struct IsRefPtr : std::false_type { };
template<typename T, typename P, typename R> struct IsRefPtr<RefPtr<T, P, R>> : std::true_type { };

} // namespace Orrin

using Orrin::RefPtr;
