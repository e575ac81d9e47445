#pragma once

#include <type_traits>
#include <utility>

namespace Orrin {

// A non-owning reference to a callable that lives on the creator's stack; it must not outlive the call that
// receives it. Two fields: the generated call routine and the functor's address.
template<typename> class ScopedLambda;

template<typename ResultType, typename... ArgumentTypes>
class ScopedLambda<ResultType(ArgumentTypes...)> {
public:
    using ImplFunction = ResultType (*)(void*, ArgumentTypes...);

    ScopedLambda(ImplFunction implementation = nullptr, void* functor = nullptr)
        : m_impl(implementation)
        , m_functor(functor)
    {
    }

    template<typename Functor>
        requires(!std::is_base_of_v<ScopedLambda, std::remove_cvref_t<Functor>>
            && std::is_invocable_r_v<ResultType, Functor&, ArgumentTypes...>)
    ScopedLambda(Functor& functor)
        : m_impl(&implFunction<Functor>)
        , m_functor(const_cast<void*>(static_cast<const void*>(&functor)))
    {
    }

    ResultType operator()(ArgumentTypes... arguments) const
    {
        return m_impl(m_functor, std::forward<ArgumentTypes>(arguments)...);
    }

    explicit operator bool() const { return !!m_impl; }

protected:
    void rebind(ImplFunction implementation, void* functor)
    {
        m_impl = implementation;
        m_functor = functor;
    }

    template<typename Functor>
    static ResultType implFunction(void* functor, ArgumentTypes... arguments)
    {
        return (*static_cast<Functor*>(functor))(std::forward<ArgumentTypes>(arguments)...);
    }

private:
    ImplFunction m_impl;
    void* m_functor;
};

// A scoped lambda that carries its functor with it, for passing a lambda written at the call site.
// Neither copyable nor movable: the stored address would go stale.
template<typename, typename> class ScopedLambdaFunctor;

template<typename ResultType, typename... ArgumentTypes, typename Functor>
class ScopedLambdaFunctor<ResultType(ArgumentTypes...), Functor> : public ScopedLambda<ResultType(ArgumentTypes...)> {
    using Base = ScopedLambda<ResultType(ArgumentTypes...)>;

public:
    template<typename PassedFunctor>
    explicit ScopedLambdaFunctor(PassedFunctor&& functor)
        : m_functor(std::forward<PassedFunctor>(functor))
    {
        Base::rebind(&Base::template implFunction<Functor>, &m_functor);
    }

    ScopedLambdaFunctor(const ScopedLambdaFunctor&) = delete;
    ScopedLambdaFunctor& operator=(const ScopedLambdaFunctor&) = delete;

private:
    Functor m_functor;
};

template<typename FunctionType, typename Functor>
ScopedLambdaFunctor<FunctionType, std::decay_t<Functor>> scopedLambda(Functor&& functor)
{
    return ScopedLambdaFunctor<FunctionType, std::decay_t<Functor>>(std::forward<Functor>(functor));
}

// A scoped lambda over a functor that the caller keeps alive.
template<typename FunctionType, typename Functor>
ScopedLambda<FunctionType> scopedLambdaRef(Functor& functor)
{
    return ScopedLambda<FunctionType>(functor);
}

} // namespace Orrin

using Orrin::ScopedLambda;
using Orrin::scopedLambda;
using Orrin::scopedLambdaRef;
