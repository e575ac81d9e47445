#pragma once

#include "orrin/Assertions.h"
#include "orrin/VectorTraits.h"

#include <memory>
#include <utility>

namespace Orrin {

template<typename T> class UniqueRef;

template<typename T, typename... Arguments>
UniqueRef<T> makeUniqueRef(Arguments&&...);

// The sole owner of an object; never null except after being moved from, when it may only be destroyed or
// assigned. The object is destroyed and freed through its class's own deallocation.
template<typename T>
class UniqueRef {
public:
    template<typename U>
        requires std::is_convertible_v<U*, T*>
    UniqueRef(UniqueRef<U>&& other)
        : m_ref(other.m_ref.release())
    {
        ORRIN_ASSERT(m_ref);
    }
    UniqueRef(UniqueRef&& other)
        : m_ref(other.m_ref.release())
    {
    }
    UniqueRef& operator=(UniqueRef&& other)
    {
        if (this != &other)
            m_ref.reset(other.m_ref.release());
        return *this;
    }
    template<typename U>
        requires std::is_convertible_v<U*, T*>
    UniqueRef& operator=(UniqueRef<U>&& other)
    {
        m_ref.reset(other.m_ref.release());
        return *this;
    }

    explicit UniqueRef(T& object)
        : m_ref(&object)
    {
    }

    UniqueRef(const UniqueRef&) = delete;
    UniqueRef& operator=(const UniqueRef&) = delete;

    // The field is cleared before the object is destroyed, so the object never sees a handle to itself half-dead.
    ~UniqueRef() { m_ref.reset(); }

    T& get() const
    {
        ORRIN_ASSERT(m_ref);
        return *m_ref;
    }
    T* ptr() const
    {
        ORRIN_ASSERT(m_ref);
        return m_ref.get();
    }
    T* operator->() const { return ptr(); }
    T& operator*() const { return get(); }
    operator T&() const { return get(); }

    std::unique_ptr<T> moveToUniquePtr() { return std::exchange(m_ref, nullptr); }

private:
    template<typename> friend class UniqueRef;

    std::unique_ptr<T> m_ref;
};

template<typename T, typename... Arguments>
UniqueRef<T> makeUniqueRef(Arguments&&... arguments)
{
    return UniqueRef<T>(*new T(std::forward<Arguments>(arguments)...));
}

template<typename T>
UniqueRef<T> makeUniqueRefFromNonNullUniquePtr(std::unique_ptr<T>&& pointer)
{
    ORRIN_RELEASE_ASSERT(pointer);
    return UniqueRef<T>(*pointer.release());
}

template<typename T> struct VectorTraits<UniqueRef<T>> : VectorTraitsMovableWithMemcpy { };

} // namespace Orrin

using Orrin::UniqueRef;
using Orrin::makeUniqueRef;
using Orrin::makeUniqueRefFromNonNullUniquePtr;
