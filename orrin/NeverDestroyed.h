#pragma once

#include "orrin/Assertions.h"

#include <atomic>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

namespace Orrin {

// An object built in place and never destroyed, for process-wide tables that threads may still read while
// the process exits.
template<typename T>
class NeverDestroyed {
public:
    template<typename... Arguments>
    NeverDestroyed(Arguments&&... arguments)
    {
        new (storagePointer()) T(std::forward<Arguments>(arguments)...);
    }

    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;

    operator T&() { return *storagePointer(); }
    T& get() { return *storagePointer(); }
    T* operator->() { return storagePointer(); }
    operator const T&() const { return *storagePointer(); }
    const T& get() const { return *storagePointer(); }
    const T* operator->() const { return storagePointer(); }

private:
    T* storagePointer() const { return const_cast<T*>(std::launder(reinterpret_cast<const T*>(&m_storage))); }

    alignas(T) unsigned char m_storage[sizeof(T)];
};

template<typename T>
NeverDestroyed<T> makeNeverDestroyed(T&& argument)
{
    return NeverDestroyed<T>(std::forward<T>(argument));
}

// Storage for an object built later, exactly once, by construct(); never destroyed.
template<typename T>
class LazyNeverDestroyed {
public:
    template<typename... Arguments>
    void construct(Arguments&&... arguments)
    {
        ORRIN_ASSERT(!m_isConstructed.load(std::memory_order_relaxed));
        new (storagePointer()) T(std::forward<Arguments>(arguments)...);
        m_isConstructed.store(true, std::memory_order_release);
    }

    bool isConstructed() const { return m_isConstructed.load(std::memory_order_acquire); }

    operator T&() { return get(); }
    T& get()
    {
        ORRIN_ASSERT(isConstructed());
        return *storagePointer();
    }
    T* operator->() { return &get(); }
    const T& get() const
    {
        ORRIN_ASSERT(isConstructed());
        return *storagePointer();
    }
    const T* operator->() const { return &get(); }

private:
    T* storagePointer() const { return const_cast<T*>(std::launder(reinterpret_cast<const T*>(&m_storage))); }

    alignas(T) unsigned char m_storage[sizeof(T)];
    std::atomic<bool> m_isConstructed { false };
};

// The once-only guard: the first caller runs the initialisation; callers that arrive meanwhile wait for it to
// return; later callers only test the flag (an acquire load, no lock). The initialisation cannot fail, so the
// flag never resets.
class OnceFlag {
public:
    constexpr OnceFlag() = default;
    OnceFlag(const OnceFlag&) = delete;
    OnceFlag& operator=(const OnceFlag&) = delete;

    template<typename Function>
    void callOnce(Function&& function)
    {
        if (m_done.load(std::memory_order_acquire)) [[likely]]
            return;
        std::call_once(m_flag, [&] {
            std::forward<Function>(function)();
            m_done.store(true, std::memory_order_release);
        });
    }

    bool hasRun() const { return m_done.load(std::memory_order_acquire); }

private:
    std::once_flag m_flag;
    std::atomic<bool> m_done { false };
};

template<typename Function>
void callOnce(OnceFlag& flag, Function&& function)
{
    flag.callOnce(std::forward<Function>(function));
}

// A process-wide table, built on first use by exactly one thread (callers that arrive meanwhile wait for it)
// and never destroyed, so that threads may still read it while the process exits. Each call site passes a
// lambda of its own: the lambda's type keys the table, so two sites never share one. Tables asked on hot paths
// are the rule, so once built a table is answered by one inline acquire load.
template<typename Build>
std::invoke_result_t<Build&>& buildOnce(Build build)
{
    static_assert(std::is_class_v<Build>, "a table is keyed by its lambda's type: pass a lambda");
    using Table = std::invoke_result_t<Build&>;
    static std::atomic<Table*> built { nullptr };
    if (Table* table = built.load(std::memory_order_acquire)) [[likely]]
        return *table;
    static std::once_flag once;
    std::call_once(once, [&] { built.store(new Table(build()), std::memory_order_release); });
    return *built.load(std::memory_order_acquire);
}

} // namespace Orrin

using Orrin::LazyNeverDestroyed;
using Orrin::NeverDestroyed;
using Orrin::OnceFlag;
using Orrin::buildOnce;
using Orrin::callOnce;
