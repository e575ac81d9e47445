/*
 * Turns WGSL source and a hand-built caller layout into the inputs of layout preparation, and
 * turns the results back into plain values a test can compare. A test checks its source with
 * Checked, describes bindings with entry and layoutOf, and passes the module and layout to
 * prepareWith. The outcome is then read with prepareError or record, or handed on to
 * generateError. The Checked object holds the check result through which the module is reached, so
 * keep it alive through all these steps.
 */
#pragma once

#include "WGSL/AST/AST.h"
#include "WGSL/AST/ASTStringDumper.h"
#include "WGSL/CallGraph.h"
#include "WGSL/CompilationScope.h"
#include "WGSL/ConstantValue.h"
#include "WGSL/DeviceState.h"
#include "WGSL/PipelineLayout.h"
#include "WGSL/Reflection.h"
#include "WGSL/WGSL.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/text/String.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

namespace LayoutTestSupport {

inline Orrin::String str(const std::string& text)
{
    return Orrin::String(std::span<const char>(text.data(), text.size()));
}

inline std::string text(const Orrin::String& string)
{
    // The char pointer carries no length, so the copy ends at the first NUL. It is taken before
    // the temporary from utf8() dies at the end of the statement.
    return std::string(string.utf8().data());
}

// The compiler tests' device: 8 buffers per stage, 16 KiB of workgroup memory.
inline WGSL::Configuration testConfiguration()
{
    return WGSL::Configuration { 8, 8, 8, 16384, { }, std::nullopt };
}

inline std::string dump(WGSL::ShaderModule& module)
{
    WGSL::AST::StringDumper dumper;
    dumper.visit(module);
    return text(dumper.toString());
}

// A statically checked module; the check must pass.
struct Checked {
    explicit Checked(const std::string& source)
        : result(WGSL::staticCheck(str(source), std::nullopt, testConfiguration()))
    {
    }

    bool succeeded() const { return std::holds_alternative<WGSL::SuccessfulCheck>(result); }
    std::string error() const
    {
        // Valid only after a failed check: std::get throws std::bad_variant_access when the result
        // holds the other alternative. module() has the opposite precondition, so ask succeeded()
        // first.
        auto& failed = std::get<WGSL::FailedCheck>(result);
        return failed.errors.isEmpty() ? std::string() : text(failed.errors[0].message());
    }
    WGSL::ShaderModule& module() { return *std::get<WGSL::SuccessfulCheck>(result).ast; }

    WGSL::CheckResult result;
};

inline WGSL::PrepareOutcome prepareWith(WGSL::ShaderModule& module, const char* entryPoint, WGSL::PipelineLayout* layout)
{
    Orrin::HashMap<Orrin::String, WGSL::PipelineLayout*> layouts;
    // The map stores the caller's raw pointer under this one entry point name, so the layout must
    // outlive the call.
    layouts.add(str(entryPoint), layout);
    return WGSL::prepare(module, layouts);
}

inline std::string prepareError(const WGSL::PrepareOutcome& outcome)
{
    if (auto* error = std::get_if<WGSL::Error>(&outcome))
        return text(error->message());
    return std::string();
}

// The returned reference points into the outcome, so keep the outcome in a variable rather than
// passing a temporary. An outcome that holds an Error makes std::get throw.
inline const WGSL::Reflection::EntryPointInformation& record(const WGSL::PrepareOutcome& outcome, const char* name)
{
    auto& entryPoints = std::get<WGSL::PrepareResult>(outcome).entryPoints;
    auto found = entryPoints.find(str(name));
    EXPECT_TRUE(found != entryPoints.end()) << name;
    return found->value;
}

// One caller-layout entry visible to the given stages, with the same member id for each of them.
inline WGSL::BindGroupLayoutEntry entry(uint32_t binding, WGSL::BindingMember member, uint32_t memberId, Orrin::OptionSet<WGSL::ShaderStage> visibility = { WGSL::ShaderStage::Vertex, WGSL::ShaderStage::Fragment, WGSL::ShaderStage::Compute }, std::optional<uint32_t> lengthMemberId = std::nullopt)
{
    WGSL::BindGroupLayoutEntry result;
    result.binding = binding;
    result.visibility = visibility;
    result.bindingMember = member;
    result.vertexMemberId = memberId;
    result.fragmentMemberId = memberId;
    result.computeMemberId = memberId;
    result.vertexLengthMemberId = lengthMemberId;
    result.fragmentLengthMemberId = lengthMemberId;
    result.computeLengthMemberId = lengthMemberId;
    return result;
}

inline WGSL::PipelineLayout layoutOf(std::initializer_list<std::initializer_list<WGSL::BindGroupLayoutEntry>> groups)
{
    WGSL::PipelineLayout layout;
    uint32_t group = 0;
    for (auto& entries : groups) {
        WGSL::BindGroupLayout bindGroup;
        // Group numbers come from list position, and an empty inner list still uses one up: three
        // lists with the second empty give groups 0, 1 and 2.
        bindGroup.group = group++;
        for (auto& each : entries)
            bindGroup.entries.append(each);
        layout.bindGroupLayouts.append(std::move(bindGroup));
    }
    return layout;
}

// Generates with the given override values; returns the message, or an empty text on success.
inline std::string generateError(WGSL::ShaderModule& module, WGSL::PrepareOutcome& outcome, WGSL::OverrideValues values = { })
{
    // Needs an outcome from a successful prepare, since std::get throws on one that holds an
    // Error.
    auto generated = WGSL::generate(module, std::get<WGSL::PrepareResult>(outcome), values, WGSL::DeviceState { });
    if (auto* error = std::get_if<WGSL::Error>(&generated))
        return text(error->message());
    return std::string();
}

} // namespace LayoutTestSupport
