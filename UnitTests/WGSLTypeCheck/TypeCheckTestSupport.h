#pragma once

#include "WGSL/WGSL.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/text/String.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

namespace TypeCheckTestSupport {

// The first error of a static check, as "line:column: message", or "" when the check succeeds.
struct Outcome {
    bool succeeded { false };
    std::string message;
    unsigned line { 0 };
    unsigned column { 0 };
};

inline Outcome runStaticCheck(const std::string& source, const WGSL::Configuration& configuration = { })
{
    auto result = WGSL::staticCheck(Orrin::String(std::span<const char>(source.data(), source.size())), std::nullopt, configuration);
    Outcome outcome;
    if (std::holds_alternative<WGSL::SuccessfulCheck>(result)) {
        outcome.succeeded = true;
        return outcome;
    }
    auto& failed = std::get<WGSL::FailedCheck>(result);
    if (failed.errors.isEmpty())
        return outcome;
    auto& error = failed.errors[0];
    outcome.message = std::string(error.message().utf8().data());
    outcome.line = error.span().line;
    outcome.column = error.span().lineOffset;
    return outcome;
}

// A module whose only function body is `body`.
inline std::string inFunction(const std::string& body)
{
    return "fn testFunction() {\n" + body + "\n}\n";
}

} // namespace TypeCheckTestSupport
