/*
 * Ties a cleanup call to a scope: makeScopeExit() or the deduction guide wraps a callable, and the
 * destructor runs it on every way out of the scope, including an early return, unless release()
 * has cleared the flag.
 */
#pragma once

#include <type_traits>
#include <utility>

namespace Orrin {

// Runs a function when the scope ends, unless release() was called.
template<typename ExitFunction>
class ScopeExit final {
public:
    template<typename F>
    explicit ScopeExit(F&& exitFunction)
        : m_exitFunction(std::forward<F>(exitFunction))
    {
    }

    // The source's flag is cleared as it is read, so only the new object can still run the
    // function.
    ScopeExit(ScopeExit&& other)
        : m_exitFunction(std::move(other.m_exitFunction))
        , m_execute(std::exchange(other.m_execute, false))
    {
    }

    ~ScopeExit()
    {
        if (m_execute)
            m_exitFunction();
    }

    void release() { m_execute = false; }

    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ScopeExit& operator=(ScopeExit&&) = delete;

private:
    ExitFunction m_exitFunction;
    bool m_execute { true };
};

// The constructor's own F says nothing about ExitFunction, so deduction needs this guide.
template<typename ExitFunction>
ScopeExit(ExitFunction&&) -> ScopeExit<std::decay_t<ExitFunction>>;

template<typename ExitFunction>
ScopeExit<std::decay_t<ExitFunction>> makeScopeExit(ExitFunction&& exitFunction)
{
    return ScopeExit<std::decay_t<ExitFunction>>(std::forward<ExitFunction>(exitFunction));
}

} // namespace Orrin

using Orrin::ScopeExit;
using Orrin::makeScopeExit;
