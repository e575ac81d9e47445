#pragma once

#include "orrin/Assertions.h"
#include "orrin/RefCounted.h"
#include "orrin/RefPtr.h"

#include <type_traits>
#include <utility>

namespace Orrin {

// The shared cell that outlives its object and tells weak pointers whether the object is still there.
// Single-threaded: an object and its weak pointers stay on one thread.
class WeakPtrImpl : public RefCounted<WeakPtrImpl> {
public:
    static Ref<WeakPtrImpl> create() { return adoptRef(*new WeakPtrImpl); }
    bool isAlive() const { return m_isAlive; }
    void clear() { m_isAlive = false; }

private:
    WeakPtrImpl() = default;
    bool m_isAlive { true };
};

// A base that lets weak pointers be made to the object; they all go null when it is destroyed.
template<typename T>
class CanMakeWeakPtr {
public:
    WeakPtrImpl& weakImpl() const
    {
        if (!m_impl)
            m_impl = WeakPtrImpl::create();
        return *m_impl;
    }
    unsigned weakCount() const { return m_impl ? m_impl->refCount() - 1 : 0; }

protected:
    CanMakeWeakPtr() = default;
    CanMakeWeakPtr(const CanMakeWeakPtr&) { }
    CanMakeWeakPtr& operator=(const CanMakeWeakPtr&) { return *this; }
    ~CanMakeWeakPtr()
    {
        if (m_impl)
            m_impl->clear();
    }

private:
    mutable RefPtr<WeakPtrImpl> m_impl;
};

template<typename T>
class WeakPtr {
public:
    WeakPtr() = default;
    WeakPtr(std::nullptr_t) { }

    template<typename U>
        requires std::is_convertible_v<U*, T*>
    WeakPtr(U& object)
        : m_impl(&object.weakImpl())
        , m_target(&object)
    {
    }
    template<typename U>
        requires std::is_convertible_v<U*, T*>
    WeakPtr(U* object)
        : m_impl(object ? &object->weakImpl() : nullptr)
        , m_target(object)
    {
    }
    template<typename U>
        requires std::is_convertible_v<U*, T*>
    WeakPtr(const WeakPtr<U>& other)
        : m_impl(other.m_impl)
        , m_target(other.m_target)
    {
    }

    T* get() const { return m_impl && m_impl->isAlive() ? m_target : nullptr; }
    explicit operator bool() const { return !!get(); }
    T* operator->() const
    {
        T* target = get();
        ORRIN_RELEASE_ASSERT(target);
        return target;
    }
    T& operator*() const { return *operator->(); }

    void clear()
    {
        m_impl = nullptr;
        m_target = nullptr;
    }

private:
    template<typename> friend class WeakPtr;

    RefPtr<WeakPtrImpl> m_impl;
    T* m_target { nullptr };
};

template<typename T>
WeakPtr(T&) -> WeakPtr<T>;

} // namespace Orrin

using Orrin::CanMakeWeakPtr;
using Orrin::WeakPtr;
