#include "WGSL/WGSL.h"

#include "WGSL/AliasAnalysis.h"
#include "WGSL/AttributeValidator.h"
#include "WGSL/BoundsCheck.h"
#include "WGSL/CallGraph.h"
#include "WGSL/EntryPointRewriter.h"
#include "WGSL/EvaluationOrderRewriter.h"
#include "WGSL/ForStatementLowering.h"
#include "WGSL/GlobalSorting.h"
#include "WGSL/GlobalVariableRewriter.h"
#include "WGSL/IOValidator.h"
#include "WGSL/MangleNames.h"
#include "WGSL/Metal/MetalCodeGenerator.h"
#include "WGSL/Parser.h"
#include "WGSL/Passes.h"
#include "WGSL/PointerRewriter.h"
#include "WGSL/TypeCheck.h"
#include "WGSL/UniformityAnalysis.h"
#include "WGSL/VisibilityValidator.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/text/String.h"
#include "orrin/text/StringConcatenate.h"

namespace WGSL {

SuccessfulCheck::SuccessfulCheck(Orrin::Vector<CompilationMessage>&& warnings, Orrin::UniqueRef<ShaderModule>&& ast)
    : warnings(std::move(warnings))
    , ast(std::move(ast))
{
}

SuccessfulCheck::SuccessfulCheck(SuccessfulCheck&&) = default;

SuccessfulCheck::~SuccessfulCheck() = default;

namespace {

struct ExtensionRequirement {
    Extension extension;
    Orrin::ASCIILiteral wgslName;
    Orrin::ASCIILiteral featureName;
};

// In bit order: the first disallowed extension is the one reported.
constexpr ExtensionRequirement extensionRequirements[] = {
    { Extension::ClipDistances, "clip_distances"_s, "clip-distances"_s },
    { Extension::F16, "f16"_s, "shader-f16"_s },
    { Extension::PrimitiveIndex, "primitive_index"_s, "primitive-index"_s },
    { Extension::Subgroups, "subgroups"_s, "subgroups"_s },
    { Extension::DualSourceBlending, "dual_source_blending"_s, "dual-source-blending"_s },
};

} // namespace

std::optional<FailedCheck> checkEnabledExtensions(const ShaderModule& module)
{
    auto& configuration = module.configuration();
    for (auto& requirement : extensionRequirements) {
        if (!module.enabledExtensions().contains(requirement.extension))
            continue;
        bool allowed = configuration.allowedExtensions
            ? configuration.allowedExtensions->contains(requirement.extension)
            : configuration.supportedFeatures.contains(Orrin::String(requirement.featureName));
        if (allowed)
            continue;
        return failure(CompilationMessage {
            Orrin::makeString("Extension '"_s, requirement.wgslName, "' requires feature '"_s, requirement.featureName, "' which is not enabled on this device"_s),
            SourceSpan { 0, 0, 0, 0 } });
    }
    return std::nullopt;
}

namespace {

// How one checking pass's result enters the check: an error ends it with that pass's own result (warnings
// of earlier passes are dropped); warnings alone are collected.
bool collect(std::optional<FailedCheck>&& result, Orrin::Vector<CompilationMessage>& warnings, std::optional<FailedCheck>& failure)
{
    if (!result)
        return true;
    if (!result->errors.isEmpty()) {
        // A copy, not the pass's own vectors: the caller's result holds no growth slack.
        failure = *result;
        return false;
    }
    for (auto& warning : result->warnings)
        warnings.append(std::move(warning));
    return true;
}

// A pass that reports nothing, in the shape of the checking passes.
template<void (*pass)(ShaderModule&)>
std::optional<FailedCheck> reportsNothing(ShaderModule& module)
{
    pass(module);
    return std::nullopt;
}

// The passes of the static check, in order; each pass that is added goes in its place in this list.
constexpr CheckingPass checkingPassList[] = {
    { "parse", parse },
    // The checker walks the declarations once, so every declaration must follow those it uses.
    { "reorderGlobals", reorderGlobals },
    { "typeCheck", typeCheck },
    // Attribute values read the constants the checker folded; structure layouts must precede any size query.
    { "validateAttributes", validateAttributes },
    // The call graph finds the entry points by the stages that attribute validation recorded.
    { "buildCallGraph", reportsNothing<buildCallGraph> },
    // IO validation completes the call graph with each entry point's used globals.
    { "validateIO", validateIO },
    // Visibility is checked per entry point along the call graph.
    { "validateVisibility", validateVisibility },
    // After the call graph has kept each entry point's source name; the rewrites work on mangled names.
    { "mangleNames", reportsNothing<mangleNames> },
    // Before the evaluation-order rewrite: a for header part that Metal's header cannot hold as one expression
    // becomes a statement of a list, whose indices that rewrite then takes once.
    { "lowerForStatements", reportsNothing<lowerForStatements> },
    // Its lets take names no WGSL identifier can have (a leading "__"), so they need no mangling of their own.
    { "rewriteEvaluationOrder", reportsNothing<rewriteEvaluationOrder> },
    // After the hoisting, so a substituted pointer let indexes with values taken once, at the let.
    { "rewritePointers", reportsNothing<rewritePointers> },
    // Needs every pointer argument written in terms of its root variable.
    { "aliasAnalysis", aliasAnalysis },
    // Reads the behaviours, the stages and builtins, the severities and the mangled names.
    { "uniformityAnalysis", uniformityAnalysis },
    // Last: the extensions enabled by the source must be allowed on this device.
    { "checkEnabledExtensions", [](ShaderModule& module) { return checkEnabledExtensions(module); } },
};

using PipelineLayouts = Orrin::HashMap<Orrin::String, PipelineLayout*>;
using PreparedEntryPoints = Orrin::HashMap<Orrin::String, Reflection::EntryPointInformation>;

// The passes of prepare, in order.
constexpr PreparingPass preparingPassList[] = {
    // Clamps first: the entry-point and global rewrites copy and wrap accesses that must already be clamped.
    { "insertBoundsChecks", [](ShaderModule& module, const PipelineLayouts& pipelineLayouts, PreparedEntryPoints&) -> std::optional<Error> {
        insertBoundsChecks(module, pipelineLayouts);
        return std::nullopt;
    } },
    // Before the globals: the argument buffers and threaded parameters go after the rewritten interface.
    { "rewriteEntryPoints", [](ShaderModule& module, const PipelineLayouts& pipelineLayouts, PreparedEntryPoints&) -> std::optional<Error> {
        rewriteEntryPoints(module, pipelineLayouts);
        return std::nullopt;
    } },
    // Last and the only one that can fail; on failure prepare's scope closes and undoes the preparation.
    { "rewriteGlobalVariables", rewriteGlobalVariables },
};

} // namespace

std::span<const CheckingPass> checkingPasses()
{
    return checkingPassList;
}

std::span<const PreparingPass> preparingPasses()
{
    return preparingPassList;
}

CheckResult staticCheck(const Orrin::String& source, const std::optional<SourceMap>&, const Configuration& configuration)
{
    auto module = Orrin::makeUniqueRef<ShaderModule>(source, configuration);
    Orrin::Vector<CompilationMessage> warnings;

    std::optional<FailedCheck> failure;
    for (auto& pass : checkingPasses()) {
        if (!collect(pass.run(module), warnings, failure))
            return std::move(*failure);
    }

    // The checked module is kept for the rest of the compilation: it holds no growth slack meanwhile.
    module->astBuilder().shrinkToFit();
    return SuccessfulCheck { std::move(warnings), std::move(module) };
}

PrepareOutcome prepare(ShaderModule& module, const Orrin::HashMap<Orrin::String, PipelineLayout*>& pipelineLayouts)
{
    CompilationScope scope(module);
    Orrin::HashMap<Orrin::String, Reflection::EntryPointInformation> entryPoints;

    // A module that never passed the static check has no call graph, hence no entry point to prepare.
    if (!module.hasCallGraph())
        return PrepareResult { std::move(entryPoints), std::move(scope) };

    module.startPreparationUsageFlags();
    for (auto& pass : preparingPasses()) {
        if (auto error = pass.run(module, pipelineLayouts, entryPoints))
            return std::move(*error);
    }

    return PrepareResult { std::move(entryPoints), std::move(scope) };
}

PrepareOutcome prepare(ShaderModule& module, const Orrin::String& entryPointName, PipelineLayout* pipelineLayout)
{
    Orrin::HashMap<Orrin::String, PipelineLayout*> pipelineLayouts;
    pipelineLayouts.add(entryPointName, pipelineLayout);
    return prepare(module, pipelineLayouts);
}

GenerateOutcome generate(ShaderModule& module, PrepareResult& prepareResult, Orrin::HashMap<Orrin::String, ConstantValue>& constantValues, DeviceState&& deviceState)
{
    // Nests inside the preparation's scope; closes before returning, whatever the outcome.
    CompilationScope scope(module);

    // The writer reads only the settled values: a key of the caller's spelled like a current name is no value.
    OverrideValues settled;
    if (auto error = module.validateOverrides(prepareResult, constantValues, settled))
        return std::move(*error);

    auto generated = Metal::tryGenerateMetalCode(module, prepareResult, settled, std::move(deviceState));
    if (auto* error = std::get_if<CompilationMessage>(&generated))
        return std::move(*error);
    return std::get<Orrin::String>(std::move(generated));
}

} // namespace WGSL
