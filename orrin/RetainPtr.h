#pragma once

#include "orrin/VectorTraits.h"

#include <cstddef>
#include <utility>

namespace Orrin {

// How a platform object is retained and released. There is no platform object runtime here, so the default
// asks the object itself; a platform layer specialises this for its own object types.
template<typename T>
struct RetainPtrObjectTraits {
    static void retain(T* object) { object->retain(); }
    static void release(T* object) { object->release(); }
};

template<typename T> class RetainPtr;
template<typename T> RetainPtr<T> adopt(T*);

// An owning reference to a retain-counted platform object; empty or holding one object.
template<typename T>
class RetainPtr {
public:
    using Traits = RetainPtrObjectTraits<T>;

    constexpr RetainPtr() = default;
    constexpr RetainPtr(std::nullptr_t) { }
    RetainPtr(T* object)
        : m_object(object)
    {
        if (m_object)
            Traits::retain(m_object);
    }
    RetainPtr(const RetainPtr& other)
        : RetainPtr(other.m_object)
    {
    }
    RetainPtr(RetainPtr&& other)
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }

    ~RetainPtr()
    {
        if (T* object = std::exchange(m_object, nullptr))
            Traits::release(object);
    }

    // Retains the new object, stores it, then releases the one held before.
    RetainPtr& operator=(T* object)
    {
        if (object)
            Traits::retain(object);
        T* old = std::exchange(m_object, object);
        if (old)
            Traits::release(old);
        return *this;
    }
    RetainPtr& operator=(const RetainPtr& other) { return *this = other.m_object; }
    RetainPtr& operator=(RetainPtr&& other)
    {
        if (this != &other) {
            T* old = std::exchange(m_object, std::exchange(other.m_object, nullptr));
            if (old)
                Traits::release(old);
        }
        return *this;
    }
    RetainPtr& operator=(std::nullptr_t) { return *this = static_cast<T*>(nullptr); }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return !!m_object; }

    // The caller takes over the retain; the holder becomes empty.
    [[nodiscard]] T* leakRef() { return std::exchange(m_object, nullptr); }

private:
    friend RetainPtr adopt<T>(T*);
    struct AdoptTag { };
    RetainPtr(T* object, AdoptTag)
        : m_object(object)
    {
    }

    T* m_object { nullptr };
};

// Takes over a retain the caller already owns.
template<typename T>
RetainPtr<T> adopt(T* object)
{
    return RetainPtr<T>(object, typename RetainPtr<T>::AdoptTag());
}

template<typename T> struct VectorTraits<RetainPtr<T>> : VectorTraitsMovableWithMemcpy { };

template<typename T, typename U>
bool operator==(const RetainPtr<T>& a, const RetainPtr<U>& b) { return a.get() == b.get(); }
template<typename T, typename U>
bool operator==(const RetainPtr<T>& a, U* b) { return a.get() == b; }

} // namespace Orrin

using Orrin::RetainPtr;
