#pragma once

#include "WGSL/AST/AST.h"
#include "WGSL/CallGraph.h"
#include "WGSL/WGSL.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/TypeCasts.h"
#include "orrin/text/String.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <variant>

namespace ValidationTestSupport {

// Every extension is allowed, so that a check fails only for what the passes find.
inline WGSL::Configuration permissiveConfiguration()
{
    WGSL::Configuration configuration;
    configuration.allowedExtensions = Orrin::OptionSet<WGSL::Extension> { WGSL::Extension::ClipDistances, WGSL::Extension::F16,
        WGSL::Extension::PrimitiveIndex, WGSL::Extension::Subgroups, WGSL::Extension::DualSourceBlending };
    return configuration;
}

inline WGSL::CheckResult check(const std::string& source)
{
    return WGSL::staticCheck(Orrin::String(std::span<const char>(source.data(), source.size())), std::nullopt, permissiveConfiguration());
}

// The first error of a static check; an empty message when the check succeeds.
struct Outcome {
    std::string message;
    unsigned line { 0 };
    unsigned column { 0 };

    friend bool operator==(const Outcome&, const Outcome&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Outcome& outcome)
    {
        if (outcome.message.empty())
            return out << "success";
        return out << outcome.line << ":" << outcome.column << ": " << outcome.message;
    }
};

inline Outcome outcomeOf(const std::string& source)
{
    auto result = check(source);
    Outcome outcome;
    if (auto* failed = std::get_if<WGSL::FailedCheck>(&result)) {
        if (failed->errors.isEmpty())
            return { "failed without an error", 0, 0 };
        auto& error = failed->errors[0];
        outcome.message = error.message().utf8().data();
        outcome.line = error.span().line;
        outcome.column = error.span().lineOffset;
    }
    return outcome;
}

// One row of a message table: the source, and the first error's text and position (line from 1, column
// from 0); an empty message means the check succeeds.
struct MessageCase {
    const char* source;
    const char* message;
    unsigned line;
    unsigned column;
};

inline void runMessageTable(const MessageCase* cases, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        auto& testCase = cases[i];
        Outcome expected { testCase.message, testCase.message[0] ? testCase.line : 0, testCase.message[0] ? testCase.column : 0 };
        EXPECT_EQ(outcomeOf(testCase.source), expected) << "case " << i << ":\n" << testCase.source;
    }
}

template<size_t count>
void runMessageTable(const MessageCase (&cases)[count])
{
    runMessageTable(cases, count);
}

// A module that passed the static check, for inspecting what the passes recorded.
class CheckedModule {
public:
    explicit CheckedModule(const std::string& source)
        : m_result(std::make_unique<WGSL::CheckResult>(check(source)))
    {
        if (auto* failed = std::get_if<WGSL::FailedCheck>(m_result.get())) {
            if (!failed->errors.isEmpty())
                m_error = failed->errors[0].message().utf8().data();
        }
    }

    bool succeeded() const { return std::holds_alternative<WGSL::SuccessfulCheck>(*m_result); }
    const std::string& error() const { return m_error; }

    WGSL::ShaderModule& module() { return std::get<WGSL::SuccessfulCheck>(*m_result).ast.get(); }
    WGSL::CallGraph& callGraph() { return module().callGraph(); }

    // Functions and variables by the names they were written with (mangling renames them).
    WGSL::AST::Function* function(const char* name) { return findDeclaration<WGSL::AST::Function>(name); }
    WGSL::AST::Variable* variable(const char* name) { return findDeclaration<WGSL::AST::Variable>(name); }

    // A structure by the written name of its first member; mangling renames structures too.
    WGSL::AST::Structure* structureWithFirstMember(const char* memberName)
    {
        for (auto& declaration : module().declarations()) {
            auto* structure = Orrin::dynamicDowncast<WGSL::AST::Structure>(declaration.get());
            if (structure && !structure->members().isEmpty() && text(structure->members()[0].get().unmangledName().id()) == memberName)
                return structure;
        }
        return nullptr;
    }

private:
    static std::string text(const Orrin::String& string) { return string.utf8().data(); }
    static const Orrin::String& writtenName(const WGSL::AST::Function& function) { return function.unmangledName(); }
    static const Orrin::String& writtenName(const WGSL::AST::Variable& variable) { return variable.unmangledName().id(); }

    template<typename Declaration>
    Declaration* findDeclaration(const char* name)
    {
        for (auto& declaration : module().declarations()) {
            auto* typed = Orrin::dynamicDowncast<Declaration>(declaration.get());
            if (typed && text(writtenName(*typed)) == name)
                return typed;
        }
        return nullptr;
    }

    std::unique_ptr<WGSL::CheckResult> m_result;
    std::string m_error;
};

inline std::string nameOf(const WGSL::AST::Function& function)
{
    return function.unmangledName().utf8().data();
}

} // namespace ValidationTestSupport
