#pragma once

#include "TypeCheckTestSupport.h"

#include <cstddef>
#include <string>

namespace TypeCheckTestSupport {

// One row: a module, and either the exact first error with its line and column, or success
// (an empty message).
struct CheckCase {
    std::string source;
    std::string message;
    unsigned line { 0 };
    unsigned column { 0 };
};

// Every optional feature a device may have, so that `enable` directives are accepted.
inline WGSL::Configuration configurationWithAllFeatures()
{
    WGSL::Configuration configuration;
    configuration.supportedFeatures.add("shader-f16"_s);
    configuration.supportedFeatures.add("subgroups"_s);
    configuration.supportedFeatures.add("clip-distances"_s);
    configuration.supportedFeatures.add("dual-source-blending"_s);
    configuration.supportedFeatures.add("primitive-index"_s);
    return configuration;
}

template<size_t count>
void expectCheckCases(const CheckCase (&cases)[count])
{
    for (auto& testCase : cases) {
        SCOPED_TRACE(testCase.source);
        auto outcome = runStaticCheck(testCase.source, configurationWithAllFeatures());
        if (testCase.message.empty()) {
            EXPECT_TRUE(outcome.succeeded) << outcome.line << ":" << outcome.column << ": " << outcome.message;
            continue;
        }
        EXPECT_FALSE(outcome.succeeded);
        EXPECT_EQ(outcome.message, testCase.message);
        EXPECT_EQ(outcome.line, testCase.line);
        EXPECT_EQ(outcome.column, testCase.column);
    }
}

// The module of a successful check, or null (the failure is reported).
inline std::optional<WGSL::SuccessfulCheck> checkedModule(const std::string& source)
{
    auto result = WGSL::staticCheck(Orrin::String(std::span<const char>(source.data(), source.size())), std::nullopt, configurationWithAllFeatures());
    if (auto* failed = std::get_if<WGSL::FailedCheck>(&result)) {
        ADD_FAILURE() << source << ": " << (failed->errors.isEmpty() ? std::string() : std::string(failed->errors[0].message().utf8().data()));
        return std::nullopt;
    }
    return std::move(std::get<WGSL::SuccessfulCheck>(result));
}

} // namespace TypeCheckTestSupport
