#pragma once

#include "CompilerTestSupport.h"

#include "WGSL/AST/AST.h"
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
#include <vector>

namespace LayoutTestSupport {

using namespace CompilerTest;

inline WGSL::PrepareOutcome prepareWith(WGSL::ShaderModule& module, const char* entryPoint, WGSL::PipelineLayout* layout)
{
    Orrin::HashMap<Orrin::String, WGSL::PipelineLayout*> layouts;
    layouts.add(string(entryPoint), layout);
    return WGSL::prepare(module, layouts);
}

inline const WGSL::Reflection::EntryPointInformation& record(const WGSL::PrepareOutcome& outcome, const char* name)
{
    auto& entryPoints = std::get<WGSL::PrepareResult>(outcome).entryPoints;
    auto found = entryPoints.find(string(name));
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
    auto generated = WGSL::generate(module, std::get<WGSL::PrepareResult>(outcome), values, WGSL::DeviceState { });
    if (auto* error = std::get_if<WGSL::Error>(&generated))
        return text(error->message());
    return std::string();
}

// The dump with every run of white space turned into one space: the rewrite's shape, not the dumper's layout.
inline std::string squeezed(const std::string& text)
{
    std::string result;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t') {
            space = true;
            continue;
        }
        if (space && !result.empty())
            result += ' ';
        space = false;
        result += c;
    }
    return result;
}

// The first entry point's function.
inline const WGSL::AST::Function& entryFunction(WGSL::ShaderModule& module)
{
    return module.callGraph().entryPoints()[0].function;
}

// A shader and the pieces its squeezed prepared dump must hold in order, and must not hold; the tests of each
// pass give their own rows.
struct PreparedCase {
    const char* name;
    const char* source;
    std::vector<const char*> expected; // in this order in the squeezed dump
    std::vector<const char*> absent;
};

class PreparedBody : public testing::TestWithParam<PreparedCase> { };

} // namespace LayoutTestSupport
