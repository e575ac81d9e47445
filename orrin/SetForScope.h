#pragma once

#include <utility>

namespace Orrin {

// Gives a variable a new value for the life of this object and puts the value it had back at the end.
template<typename T>
class SetForScope {
public:
    template<typename U>
    SetForScope(T& scopedVariable, U&& newValue)
        : m_scopedVariable(&scopedVariable)
        , m_savedValue(scopedVariable)
    {
        *m_scopedVariable = std::forward<U>(newValue);
    }

    ~SetForScope() { *m_scopedVariable = std::move(m_savedValue); }

    SetForScope(const SetForScope&) = delete;
    SetForScope& operator=(const SetForScope&) = delete;

private:
    T* m_scopedVariable;
    T m_savedValue;
};

template<typename T, typename U>
SetForScope(T&, U&&) -> SetForScope<T>;

} // namespace Orrin

using Orrin::SetForScope;
