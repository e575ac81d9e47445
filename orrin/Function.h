#pragma once

#include "orrin/Assertions.h"
#include "orrin/FastMalloc.h"

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace Orrin {

namespace Detail {

// The one virtual interface shared by every wrapper of a signature: destructor, deleting destructor, call.
template<typename Out, typename... In>
class CallableWrapperBase {
public:
    virtual ~CallableWrapperBase() = default;
    virtual Out call(In...) = 0;

    // Wrappers come from the foundation allocator, sized exactly to the wrapper.
    static void* operator new(size_t size) { return fastMalloc(size); }
    static void operator delete(void* block) { fastFree(block); }
};

template<typename, typename, typename...> class CallableWrapper;

template<typename CallableType, typename Out, typename... In>
class CallableWrapper : public CallableWrapperBase<Out, In...> {
public:
    template<typename C>
    explicit CallableWrapper(C&& callable)
        : m_callable(std::forward<C>(callable))
    {
    }

    Out call(In... in) final { return m_callable(std::forward<In>(in)...); }

private:
    CallableType m_callable;
};

} // namespace Detail

template<typename> class Function;

// A move-only owner of one callable of a fixed signature; null when empty.
template<typename Out, typename... In>
class Function<Out(In...)> {
public:
    using Impl = Detail::CallableWrapperBase<Out, In...>;

    Function() = default;
    Function(std::nullptr_t) { }

    template<typename CallableType>
        requires(!std::is_same_v<std::remove_cvref_t<CallableType>, Function>
            && std::is_invocable_r_v<Out, std::remove_cvref_t<CallableType>&, In...>)
    Function(CallableType&& callable)
        : m_callableWrapper(new Detail::CallableWrapper<std::remove_cvref_t<CallableType>, Out, In...>(std::forward<CallableType>(callable)))
    {
    }

    Function(Function&& other)
        : m_callableWrapper(std::exchange(other.m_callableWrapper, nullptr))
    {
    }
    Function& operator=(Function&& other)
    {
        if (this != &other) {
            Impl* old = std::exchange(m_callableWrapper, std::exchange(other.m_callableWrapper, nullptr));
            delete old;
        }
        return *this;
    }
    Function& operator=(std::nullptr_t)
    {
        delete std::exchange(m_callableWrapper, nullptr);
        return *this;
    }
    template<typename CallableType>
        requires(!std::is_same_v<std::remove_cvref_t<CallableType>, Function>
            && std::is_invocable_r_v<Out, std::remove_cvref_t<CallableType>&, In...>)
    Function& operator=(CallableType&& callable)
    {
        Function replacement(std::forward<CallableType>(callable));
        return *this = std::move(replacement);
    }

    Function(const Function&) = delete;
    Function& operator=(const Function&) = delete;

    ~Function() { delete std::exchange(m_callableWrapper, nullptr); }

    Out operator()(In... in) const
    {
        // An empty function has no wrapper to call into: stop cleanly instead of jumping through null.
        ORRIN_RELEASE_ASSERT(m_callableWrapper);
        return m_callableWrapper->call(std::forward<In>(in)...);
    }

    explicit operator bool() const { return !!m_callableWrapper; }
    bool isNull() const { return !m_callableWrapper; }

    // Hands the wrapper to the caller, who must eventually give it to adopt() or delete it.
    [[nodiscard]] Impl* leak() { return std::exchange(m_callableWrapper, nullptr); }
    static Function adopt(Impl* impl)
    {
        Function function;
        function.m_callableWrapper = impl;
        return function;
    }

private:
    Impl* m_callableWrapper { nullptr };
};

} // namespace Orrin

using Orrin::Function;
