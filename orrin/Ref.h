#pragma once

#include "orrin/Assertions.h"
#include "orrin/VectorTraits.h"

#include <cstddef>
#include <type_traits>
#include <utility>

namespace Orrin {

// The pointer is stored as it is.
template<typename T>
struct RawPtrTraits {
    using StorageType = T*;

    template<typename U>
    static T* exchange(StorageType& pointer, U&& newValue) { return std::exchange(pointer, std::forward<U>(newValue)); }
    static void swap(StorageType& a, StorageType& b) { std::swap(a, b); }
    static T* unwrap(const StorageType& pointer) { return pointer; }
};

// Adding and dropping a reference call the object's own ref and deref.
template<typename T>
struct DefaultRefDerefTraits {
    static T* refIfNotNull(T* pointer)
    {
        if (pointer) [[likely]]
            pointer->ref();
        return pointer;
    }
    static T& ref(T& object)
    {
        object.ref();
        return object;
    }
    static void derefIfNotNull(T* pointer)
    {
        if (pointer) [[likely]]
            pointer->deref();
    }
};

template<typename T, typename PtrTraits = RawPtrTraits<T>, typename RefDerefTraits = DefaultRefDerefTraits<T>> class Ref;
template<typename T, typename PtrTraits = RawPtrTraits<T>, typename RefDerefTraits = DefaultRefDerefTraits<T>> class RefPtr;
template<typename T, typename PtrTraits = RawPtrTraits<T>, typename RefDerefTraits = DefaultRefDerefTraits<T>>
Ref<T, PtrTraits, RefDerefTraits> adoptRef(T&);

// A counted handle that is never null, except after it has been moved from (then it may only be destroyed or assigned).
template<typename T, typename PtrTraits, typename RefDerefTraits>
class Ref {
public:
    static constexpr bool isRef = true;

    ~Ref() { RefDerefTraits::derefIfNotNull(PtrTraits::exchange(m_ptr, nullptr)); }

    Ref(T& object)
        : m_ptr(&RefDerefTraits::ref(object))
    {
    }
    Ref(const Ref& other)
        : m_ptr(&RefDerefTraits::ref(other.get()))
    {
    }
    template<typename U>
    Ref(const Ref<U, PtrTraits, RefDerefTraits>& other)
        : m_ptr(&RefDerefTraits::ref(other.get()))
    {
    }
    Ref(Ref&& other)
        : m_ptr(&other.leakRef())
    {
    }
    template<typename U>
    Ref(Ref<U, PtrTraits, RefDerefTraits>&& other)
        : m_ptr(&other.leakRef())
    {
    }

    Ref& operator=(T& object)
    {
        Ref copy = object;
        swap(copy);
        return *this;
    }
    Ref& operator=(const Ref& other)
    {
        Ref copy = other;
        swap(copy);
        return *this;
    }
    Ref& operator=(Ref&& other)
    {
        // The new object is stored before the old one is released, so a deref that reenters sees a sound handle.
        Ref moved = std::move(other);
        swap(moved);
        return *this;
    }
    template<typename U>
    Ref& operator=(Ref<U, PtrTraits, RefDerefTraits>&& other)
    {
        Ref moved = std::move(other);
        swap(moved);
        return *this;
    }

    Ref copyRef() const { return Ref(get()); }

    T* operator->() const { return ptr(); }
    T* ptr() const
    {
        ORRIN_ASSERT(m_ptr);
        return PtrTraits::unwrap(m_ptr);
    }
    T& get() const
    {
        ORRIN_ASSERT(m_ptr);
        return *PtrTraits::unwrap(m_ptr);
    }
    operator T&() const { return get(); }
    bool operator!() const { return false; }

    void swap(Ref& other) { PtrTraits::swap(m_ptr, other.m_ptr); }

    // The caller takes over the reference; this handle becomes moved-from.
    [[nodiscard]] T& leakRef()
    {
        ORRIN_ASSERT(m_ptr);
        return *PtrTraits::exchange(m_ptr, nullptr);
    }

    bool isHashTableDeletedValue() const { return PtrTraits::unwrap(m_ptr) == hashTableDeletedValue(); }
    static T* hashTableDeletedValue() { return reinterpret_cast<T*>(-1); }

    struct AdoptTag { };
    Ref(T& object, AdoptTag)
        : m_ptr(&object)
    {
    }

private:
    template<typename, typename, typename> friend class Ref;
    template<typename, typename, typename> friend class RefPtr;

    typename PtrTraits::StorageType m_ptr;
};

template<typename T, typename PtrTraits, typename RefDerefTraits>
Ref<T, PtrTraits, RefDerefTraits> adoptRef(T& object)
{
    return Ref<T, PtrTraits, RefDerefTraits>(object, typename Ref<T, PtrTraits, RefDerefTraits>::AdoptTag());
}

template<typename T, typename U, typename PtrTraits, typename RefDerefTraits>
bool operator==(const Ref<T, PtrTraits, RefDerefTraits>& a, const Ref<U, PtrTraits, RefDerefTraits>& b)
{
    return a.ptr() == b.ptr();
}
template<typename T, typename U, typename PtrTraits, typename RefDerefTraits>
bool operator==(const Ref<T, PtrTraits, RefDerefTraits>& a, const U* b)
{
    return a.ptr() == b;
}

// Holds one more reference to the object for as long as the returned value lives.
template<typename T>
    requires requires(T& object) { object.ref(); object.deref(); }
Ref<T> protect(T& object)
{
    return Ref<T>(object);
}
template<typename T, typename PtrTraits, typename RefDerefTraits>
Ref<T, PtrTraits, RefDerefTraits> protect(const Ref<T, PtrTraits, RefDerefTraits>& reference)
{
    return reference.copyRef();
}

// A handle is only its pointer, so containers relocate it by byte copy without touching the count.
template<typename T, typename P, typename R> struct VectorTraits<Ref<T, P, R>> : VectorTraitsMovableWithMemcpy { };

template<typename T> struct IsRef : std::false_type { };
template<typename T, typename P, typename R> struct IsRef<Ref<T, P, R>> : std::true_type { };

template<typename T, typename U, typename P, typename R>
Ref<T, P, R> static_reference_cast(Ref<U, P, R>&& reference)
{
    return adoptRef<T, P, R>(static_cast<T&>(reference.leakRef()));
}

} // namespace Orrin

using Orrin::Ref;
using Orrin::adoptRef;
