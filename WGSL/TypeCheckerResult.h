#pragma once

#include "WGSL/CompilationMessage.h"
#include "orrin/Assertions.h"

#include <optional>
#include <utility>
#include <variant>

namespace WGSL {

// The outcome of every type-checker operation: a value, or the one error that ends the check.
template<typename T>
class [[nodiscard]] Result {
public:
    Result(T value)
        : m_storage(std::in_place_index<0>, std::move(value))
    {
    }
    Result(CompilationMessage error)
        : m_storage(std::in_place_index<1>, std::move(error))
    {
    }

    bool hasError() const { return m_storage.index() == 1; }
    explicit operator bool() const { return !hasError(); }

    T& value()
    {
        ORRIN_RELEASE_ASSERT(!hasError());
        return std::get<0>(m_storage);
    }
    const T& value() const
    {
        ORRIN_RELEASE_ASSERT(!hasError());
        return std::get<0>(m_storage);
    }
    CompilationMessage& error()
    {
        ORRIN_RELEASE_ASSERT(hasError());
        return std::get<1>(m_storage);
    }

private:
    std::variant<T, CompilationMessage> m_storage;
};

template<>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(CompilationMessage error)
        : m_error(std::move(error))
    {
    }

    bool hasError() const { return m_error.has_value(); }
    explicit operator bool() const { return !hasError(); }
    CompilationMessage& error()
    {
        ORRIN_RELEASE_ASSERT(hasError());
        return *m_error;
    }

private:
    std::optional<CompilationMessage> m_error;
};

} // namespace WGSL

// Returns the error of a failed operation from the enclosing operation, unchanged.
#define TYPE_CHECK_TRY(expression)                       \
    do {                                                 \
        auto typeCheckTryResult = (expression);          \
        if (typeCheckTryResult.hasError())               \
            return std::move(typeCheckTryResult.error()); \
    } while (0)

// Declares `variable` with the value of a successful operation, or returns its error.
#define TYPE_CHECK_TRY_ASSIGN(variable, expression)        \
    auto variable##TryResult = (expression);               \
    if (variable##TryResult.hasError())                    \
        return std::move(variable##TryResult.error());     \
    auto variable = std::move(variable##TryResult.value())
