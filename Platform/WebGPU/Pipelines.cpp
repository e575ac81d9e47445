#include "Platform/WebGPU/InstanceCore.h"

#include "Platform/WebGPU/WorkerPool.h"
#include "WGSL/AST/AST.h"
#include "WGSL/ConstantValue.h"
#include "WGSL/Evaluate.h"
#include "WGSL/Reflection.h"
#include "WGSL/Types.h"
#include "WGSL/WGSL.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/text/StringConcatenate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace WebGPU {

namespace {

// Metal's argument table holds 31 buffers per stage; the compiler places argument buffers within it.
constexpr uint32_t buffersPerStage = 31;
// The GPU family whose Metal the pipelines are generated for.
constexpr uint32_t gpuFamily = 8;

WGSL::Configuration compilerConfiguration(const Limits& limits)
{
    WGSL::Configuration configuration;
    configuration.maxBuffersPerVertexStage = buffersPerStage;
    configuration.maxBuffersPerFragmentStage = buffersPerStage;
    configuration.maxBuffersPerComputeKernel = buffersPerStage;
    configuration.maximumCombinedWorkgroupVariablesSize = limits.maxComputeWorkgroupStorageSize;
    return configuration;
}

Orrin::ASCIILiteral stageName(WGSL::ShaderStage stage)
{
    switch (stage) {
    case WGSL::ShaderStage::Vertex:
        return "vertex"_s;
    case WGSL::ShaderStage::Fragment:
        return "fragment"_s;
    case WGSL::ShaderStage::Compute:
        return "compute"_s;
    }
    return "compute"_s;
}

// The entry points that the source declares for a stage, by their names in the source.
Orrin::Vector<Orrin::String> entryPointsOfStage(const WGSL::ShaderModule& module, WGSL::ShaderStage stage)
{
    Orrin::Vector<Orrin::String> names;
    for (auto& declaration : module.declarations()) {
        if (declaration.get().kind() != WGSL::AST::NodeKind::Function)
            continue;
        auto& function = static_cast<const WGSL::AST::Function&>(declaration.get());
        for (auto& attribute : function.attributes()) {
            if (attribute.get().kind() == WGSL::AST::NodeKind::StageAttribute && static_cast<const WGSL::AST::StageAttribute&>(attribute.get()).stage() == stage)
                names.append(function.unmangledName());
        }
    }
    return names;
}

// `value` is finite. Integers drop their fraction before their range is checked, and floats must round to a
// finite value of their type, as the standard's conversion of a pipeline constant does.
std::optional<WGSL::ConstantValue> constantOfType(WGSL::Reflection::SpecializationConstantType type, double value)
{
    switch (type) {
    case WGSL::Reflection::SpecializationConstantType::Bool:
        return WGSL::ConstantValue(value != 0);
    case WGSL::Reflection::SpecializationConstantType::F32:
        // Halfway between the largest float and 2^128, and beyond, rounds to infinity.
        if (!(std::fabs(value) < 0x1.ffffffp+127))
            return std::nullopt;
        return WGSL::ConstantValue(static_cast<float>(value));
    case WGSL::Reflection::SpecializationConstantType::I32:
        value = std::trunc(value);
        if (!(value >= -2147483648.0 && value <= 2147483647.0))
            return std::nullopt;
        return WGSL::ConstantValue(static_cast<int>(value));
    case WGSL::Reflection::SpecializationConstantType::U32:
        value = std::trunc(value);
        if (!(value >= 0 && value <= 4294967295.0))
            return std::nullopt;
        return WGSL::ConstantValue(static_cast<unsigned>(value));
    case WGSL::Reflection::SpecializationConstantType::F16: {
        WGSL::half rounded(value);
        if (!rounded.isFinite())
            return std::nullopt;
        return WGSL::ConstantValue(rounded);
    }
    }
    return std::nullopt;
}

PipelineError validationError(Orrin::String&& message)
{
    return PipelineError { std::move(message), PipelineErrorReason::Validation };
}

// The compiler accepts a compute entry point without a workgroup size, and sizes of any magnitude: the
// device's limits are the pipeline's to enforce, with override-sized dimensions evaluated with the
// pipeline's constants (held in `overrideValues` by the names the tree gives them).
std::optional<PipelineError> workgroupSizeError(const WGSL::ShaderModule& tree, const WGSL::Reflection::EntryPointInformation& entryPoint, const WGSL::OverrideValues& overrideValues, const Limits& limits)
{
    auto* compute = std::get_if<WGSL::Reflection::ComputeInformation>(&entryPoint.stageInformation);
    if (!compute || !compute->workgroupSize.x)
        return validationError(Orrin::makeString("The compute entry point '"_s, entryPoint.originalName, "' has no @workgroup_size attribute"_s));
    const WGSL::AST::Expression* expressions[] = { compute->workgroupSize.x, compute->workgroupSize.y, compute->workgroupSize.z };
    uint64_t size[3] = { 1, 1, 1 };
    for (size_t i = 0; i < 3; ++i) {
        if (!expressions[i])
            continue;
        auto value = WGSL::evaluate(tree, *expressions[i], overrideValues);
        bool isInteger = value && (value->is<int>() || value->is<unsigned>() || value->is<long long>());
        if (!isInteger)
            return validationError(Orrin::makeString("The workgroup size of the compute entry point '"_s, entryPoint.originalName, "' cannot be evaluated"_s));
        int64_t dimension = value->integerValue();
        if (dimension < 1)
            return validationError(Orrin::makeString("The workgroup size of the compute entry point '"_s, entryPoint.originalName, "' has a dimension of "_s, dimension, ", less than 1"_s));
        size[i] = static_cast<uint64_t>(dimension);
    }
    // Saturating: dimensions beyond the per-dimension limits are reported before the product is.
    uint64_t invocations = size[0];
    for (size_t i = 1; i < 3; ++i)
        invocations = invocations > UINT64_MAX / size[i] ? UINT64_MAX : invocations * size[i];
    struct Bound {
        uint64_t value;
        uint32_t limit;
        Orrin::ASCIILiteral name;
    };
    const Bound bounds[] = {
        { size[0], limits.maxComputeWorkgroupSizeX, "maxComputeWorkgroupSizeX"_s },
        { size[1], limits.maxComputeWorkgroupSizeY, "maxComputeWorkgroupSizeY"_s },
        { size[2], limits.maxComputeWorkgroupSizeZ, "maxComputeWorkgroupSizeZ"_s },
        { invocations, limits.maxComputeInvocationsPerWorkgroup, "maxComputeInvocationsPerWorkgroup"_s },
    };
    for (auto& bound : bounds) {
        if (bound.value > bound.limit) {
            return validationError(Orrin::makeString("The workgroup size ("_s, size[0], ", "_s, size[1], ", "_s, size[2], ") of the compute entry point '"_s, entryPoint.originalName,
                "' exceeds the device's "_s, bound.name, " limit of "_s, bound.limit));
        }
    }
    return std::nullopt;
}

} // namespace

// Set by the check within create, before anyone else sees the module, and never changed after.
struct ShaderModule::Compilation {
    WGSL::Configuration configuration;
    std::optional<WGSL::SuccessfulCheck> check;
    Orrin::String error;
    CompilationInfo info;
    // One preparation at a time: prepare edits the tree until its result is dropped.
    Orrin::Lock treeLock;
};

Orrin::Ref<ShaderModule> ShaderModule::create(Device& device, const ShaderModuleDescriptor& descriptor)
{
    auto module = Orrin::adoptRef(*new ShaderModule(device, descriptor));
    // A module with errors is a validation error of its creation, on the creating thread's error scopes:
    // the check cannot wait for a worker.
    module->check();
    if (!module->m_compilation->check)
        device.generateError(ErrorType::Validation, Orrin::makeString("The shader module failed to compile: "_s, module->m_compilation->error));
    return module;
}

ShaderModule::ShaderModule(Device& device, const ShaderModuleDescriptor& descriptor)
    : m_source(descriptor.code)
    , m_compilation(std::make_unique<Compilation>())
{
    m_compilation->configuration = compilerConfiguration(device.limits());
}

ShaderModule::~ShaderModule() = default;

bool ShaderModule::isValid() const
{
    return !!m_compilation->check;
}

const CompilationInfo& ShaderModule::compilationInfo() const
{
    return m_compilation->info;
}

static void appendMessages(CompilationInfo& info, const Orrin::Vector<WGSL::CompilationMessage>& messages, CompilationMessageType type)
{
    for (auto& message : messages) {
        auto& span = message.span();
        info.messages.append(CompilationMessage { message.message(), type, span.line, static_cast<uint64_t>(span.lineOffset) + 1, span.offset, span.length });
    }
}

void ShaderModule::check()
{
    auto& compilation = *m_compilation;
    auto result = WGSL::staticCheck(m_source, std::nullopt, compilation.configuration);
    if (auto* success = std::get_if<WGSL::SuccessfulCheck>(&result)) {
        appendMessages(compilation.info, success->warnings, CompilationMessageType::Warning);
        compilation.check.emplace(std::move(*success));
    } else {
        auto& failure = std::get<WGSL::FailedCheck>(result);
        // The warnings were met before the error that ended the check.
        appendMessages(compilation.info, failure.warnings, CompilationMessageType::Warning);
        appendMessages(compilation.info, failure.errors, CompilationMessageType::Error);
        compilation.error = failure.errors.isEmpty() ? Orrin::String("The shader failed to compile"_s) : failure.errors[0].message();
    }
}

namespace {

struct StageRequest {
    Orrin::Ref<ShaderModule> module;
    WGSL::ShaderStage stage;
    Orrin::String entryPoint;
    Orrin::Vector<ConstantEntry> constants;
    // The write mask of each color target, for a fragment stage.
    Orrin::Vector<ColorWriteFlags> targetWriteMasks;
    // The buffers that give a vertex stage its inputs, and the primitives it makes.
    Orrin::Vector<VertexBufferLayout> vertexBuffers;
    PrimitiveTopology topology { PrimitiveTopology::TriangleList };
};

using StagesOutcome = std::variant<Orrin::Vector<CompiledStage>, PipelineError>;

const WGSL::AST::Function* entryPointFunction(const WGSL::ShaderModule& module, const Orrin::String& name)
{
    for (auto& declaration : module.declarations()) {
        if (declaration.get().kind() != WGSL::AST::NodeKind::Function)
            continue;
        auto& function = static_cast<const WGSL::AST::Function&>(declaration.get());
        if (function.unmangledName() == name)
            return &function;
    }
    return nullptr;
}

// A user-defined input or output of an entry point: a parameter, or the return value, at a location, or a
// member at a location of a structure that is one.
struct InterfaceVariable {
    uint32_t location;
    const WGSL::Type* type;
};

struct StageInterface {
    Orrin::Vector<InterfaceVariable> variables;
    // The built-in values among the inputs or outputs.
    Orrin::Vector<WGSL::Builtin> builtins;
};

// Adds a value of `type` at `location`, or with `builtin`, or else the members of the structure it is.
void addInterfaceValue(StageInterface& interface, const WGSL::Type* type, const std::optional<uint32_t>& location, const std::optional<WGSL::Builtin>& builtin)
{
    if (location) {
        interface.variables.append({ *location, type });
        return;
    }
    if (builtin) {
        interface.builtins.append(*builtin);
        return;
    }
    auto* structure = type ? std::get_if<WGSL::Types::Struct>(type) : nullptr;
    if (!structure)
        return;
    for (auto& member : structure->structure.members())
        addInterfaceValue(interface, member.get().type().inferredType(), member.get().location(), member.get().builtin());
}

StageInterface stageInputs(const WGSL::AST::Function& function)
{
    StageInterface inputs;
    for (auto& parameter : function.parameters())
        addInterfaceValue(inputs, parameter.get().typeName().inferredType(), parameter.get().location(), parameter.get().builtin());
    return inputs;
}

StageInterface stageOutputs(const WGSL::AST::Function& function)
{
    StageInterface outputs;
    if (auto* type = function.maybeReturnType())
        addInterfaceValue(outputs, type->inferredType(), function.returnLocation(), function.returnBuiltin());
    return outputs;
}

// A color target that the fragment entry point writes nothing to must not be written: its mask must be 0.
std::optional<PipelineError> unwrittenTargetError(const WGSL::ShaderModule& module, const StageRequest& stage, const Orrin::String& name)
{
    if (stage.targetWriteMasks.isEmpty())
        return std::nullopt;
    auto* function = entryPointFunction(module, name);
    if (!function)
        return std::nullopt;
    auto outputs = stageOutputs(*function).variables;
    auto writes = [&](uint32_t location) {
        return std::any_of(outputs.begin(), outputs.end(), [&](const InterfaceVariable& output) { return output.location == location; });
    };
    for (uint32_t i = 0; i < stage.targetWriteMasks.size(); ++i) {
        if (stage.targetWriteMasks[i] && !writes(i))
            return validationError(Orrin::makeString("The color target "_s, i, " has a write mask, but the fragment shader writes no output at location "_s, i));
    }
    return std::nullopt;
}

// The scalar type of a numeric scalar or vector, the only types an input at a location may have.
std::optional<VertexInputType> vertexInputType(const WGSL::Type* type)
{
    if (auto* vector = type ? std::get_if<WGSL::Types::Vector>(type) : nullptr)
        type = vector->element;
    auto* primitive = type ? std::get_if<WGSL::Types::Primitive>(type) : nullptr;
    if (!primitive)
        return std::nullopt;
    switch (primitive->kind) {
    case WGSL::Types::Primitive::F32:
        return VertexInputType::F32;
    case WGSL::Types::Primitive::F16:
        return VertexInputType::F16;
    case WGSL::Types::Primitive::U32:
        return VertexInputType::U32;
    case WGSL::Types::Primitive::I32:
        return VertexInputType::I32;
    default:
        return std::nullopt;
    }
}

// How many inter-stage variables a stage may have, with what takes some of them away; their locations are
// below the limit whatever the count.
struct InterStageBound {
    size_t count;
    Orrin::ASCIILiteral reason;
};

std::optional<PipelineError> interStageError(const StageInterface& interface, Orrin::ASCIILiteral what, const InterStageBound& bound, const Limits& limits)
{
    if (interface.variables.size() > bound.count) {
        return validationError(Orrin::makeString("The "_s, what, " has "_s, interface.variables.size(), " user-defined inter-stage variables, more than the "_s, bound.count,
            " that the device's maxInterStageShaderVariables limit of "_s, limits.maxInterStageShaderVariables, " allows"_s, bound.reason));
    }
    for (auto& variable : interface.variables) {
        if (variable.location >= limits.maxInterStageShaderVariables)
            return validationError(Orrin::makeString("The "_s, what, " has an inter-stage variable at location "_s, variable.location, ", not less than the device's maxInterStageShaderVariables limit of "_s, limits.maxInterStageShaderVariables));
    }
    return std::nullopt;
}

// The inputs of a vertex stage against its buffers, and the inter-stage variables between the stages; read
// from the entry point as the check left it. A clip_distances output, which would take inter-stage
// variables too, needs a feature no device has.
std::optional<PipelineError> stageInterfaceError(const WGSL::ShaderModule& module, const StageRequest& stage, const Orrin::String& name, const Limits& limits)
{
    auto* function = entryPointFunction(module, name);
    if (!function)
        return std::nullopt;
    uint32_t limit = limits.maxInterStageShaderVariables;
    // A device may have asked for no inter-stage variable at all.
    size_t oneFewer = limit ? limit - 1 : 0;
    switch (stage.stage) {
    case WGSL::ShaderStage::Vertex: {
        for (auto& input : stageInputs(*function).variables) {
            auto type = vertexInputType(input.type);
            if (!type)
                continue;
            if (auto error = vertexInputError(stage.vertexBuffers, input.location, *type))
                return validationError(std::move(*error));
        }
        // A point takes one of the variables for its size.
        bool isPointList = stage.topology == PrimitiveTopology::PointList;
        InterStageBound bound { isPointList ? oneFewer : limit, isPointList ? " with a point-list topology"_s : ""_s };
        return interStageError(stageOutputs(*function), "vertex shader"_s, bound, limits);
    }
    case WGSL::ShaderStage::Fragment: {
        auto inputs = stageInputs(*function);
        bool takesOne = std::any_of(inputs.builtins.begin(), inputs.builtins.end(), [](WGSL::Builtin builtin) {
            return builtin == WGSL::Builtin::FrontFacing || builtin == WGSL::Builtin::SampleIndex || builtin == WGSL::Builtin::SampleMask;
        });
        InterStageBound bound { takesOne ? oneFewer : limit, takesOne ? " beside front_facing, sample_index or sample_mask"_s : ""_s };
        return interStageError(inputs, "fragment shader"_s, bound, limits);
    }
    case WGSL::ShaderStage::Compute:
        return std::nullopt;
    }
    return std::nullopt;
}

struct StageConstants {
    WGSL::OverrideValues values;
    // The caller's numbers bit for bit, by key: equal tables give equal values, and -0 stays apart from 0.
    Orrin::HashMap<Orrin::String, uint64_t> bits;
};

// The type of the module's override whose key (its @id number, else its name in the source) is `key`. A stage
// may set any override of its module, whether its entry point uses that override or not.
std::optional<WGSL::Reflection::SpecializationConstantType> overrideType(const WGSL::ShaderModule& tree, const Orrin::String& key)
{
    using Type = WGSL::Reflection::SpecializationConstantType;
    for (auto* variable : tree.overrides()) {
        auto variableKey = variable->id() ? Orrin::makeString(*variable->id()) : variable->unmangledName().id();
        if (variableKey != key)
            continue;
        auto* primitive = variable->storeType() ? std::get_if<WGSL::Types::Primitive>(variable->storeType()) : nullptr;
        if (!primitive)
            return std::nullopt;
        switch (primitive->kind) {
        case WGSL::Types::Primitive::Bool:
            return Type::Bool;
        case WGSL::Types::Primitive::F32:
            return Type::F32;
        case WGSL::Types::Primitive::I32:
            return Type::I32;
        case WGSL::Types::Primitive::U32:
            return Type::U32;
        case WGSL::Types::Primitive::F16:
            return Type::F16;
        default:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::variant<StageConstants, PipelineError> stageConstants(const WGSL::ShaderModule& tree, const Orrin::Vector<ConstantEntry>& entries)
{
    StageConstants table;
    for (auto& constant : entries) {
        // Refused for every type, a bool's too: the compiler never sees such a value.
        if (!std::isfinite(constant.value))
            return validationError(Orrin::makeString("The pipeline constant '"_s, constant.key, "' is not a finite number"_s));
        std::optional<WGSL::ConstantValue> value;
        if (auto type = overrideType(tree, constant.key))
            value = constantOfType(*type, constant.value);
        if (!value)
            return validationError(Orrin::makeString("The pipeline constant '"_s, constant.key, "' matches no override of the shader or does not fit its type"_s));
        uint64_t bits;
        std::memcpy(&bits, &constant.value, sizeof(bits));
        // The first entry of a key holds, as in the compiler's map.
        table.bits.add(constant.key, bits);
        table.values.add(constant.key, std::move(*value));
    }
    return table;
}

// What the device's limits look at in a stage's default layout, copied away from the tree: the entries by
// their @binding numbers, without the length members the compiler adds for runtime-sized arrays.
WGSL::PipelineLayout limitsViewOfDefaultLayout(const WGSL::PipelineLayout& layout)
{
    WGSL::PipelineLayout view;
    for (auto& group : layout.bindGroupLayouts) {
        WGSL::BindGroupLayout copy { group.group, { } };
        for (auto& entry : group.entries) {
            bool isLengthMember = std::any_of(group.entries.begin(), group.entries.end(), [&entry](auto& other) { return other.vertexLengthMemberId == entry.binding; });
            if (isLengthMember)
                continue;
            WGSL::BindGroupLayoutEntry limitsEntry;
            limitsEntry.binding = entry.wgslBinding;
            limitsEntry.visibility = entry.visibility;
            limitsEntry.bindingMember = entry.bindingMember;
            copy.entries.append(std::move(limitsEntry));
        }
        view.bindGroupLayouts.append(std::move(copy));
    }
    return view;
}

// Prepares and generates the stages `group` of one module with one table of constants: the Metal text holds
// all of them. Without a layout, each stage's default layout is added to `defaultLayouts`.
std::optional<PipelineError> generateStages(WGSL::ShaderModule& tree, const Orrin::Vector<size_t>& group, const Orrin::Vector<Orrin::String>& names, const WGSL::OverrideValues& constants, const std::optional<WGSL::PipelineLayout>& layout, const Limits& limits, Orrin::Vector<StageRequest*>& stages, Orrin::Vector<CompiledStage*>& results, Orrin::Vector<WGSL::PipelineLayout>& defaultLayouts)
{
    // The compiler completes the caller's layout; each compile works on its own copy.
    std::optional<WGSL::PipelineLayout> layoutCopy = layout;
    WGSL::PipelineLayout* layoutPointer = layoutCopy ? &*layoutCopy : nullptr;
    Orrin::HashMap<Orrin::String, WGSL::PipelineLayout*> layouts;
    for (auto i : group)
        layouts.add(names[i], layoutPointer);

    auto prepared = WGSL::prepare(tree, layouts);
    if (auto* error = std::get_if<WGSL::Error>(&prepared))
        return validationError(Orrin::String(error->message()));
    auto& prepareResult = std::get<WGSL::PrepareResult>(prepared);
    if (!layout) {
        for (auto i : group) {
            auto entryPoint = prepareResult.entryPoints.find(names[i]);
            if (entryPoint != prepareResult.entryPoints.end() && entryPoint->value.defaultLayout)
                defaultLayouts.append(limitsViewOfDefaultLayout(*entryPoint->value.defaultLayout));
        }
        // The layout the shaders make is the pipeline's: it keeps to the device's limits as an explicit one
        // must, and is checked before generation, whose own limits are those of Metal. The stages prepared so
        // far make a part of it, which breaks a limit only if the whole does.
        if (auto error = defaultLayoutError(defaultLayouts, limits))
            return validationError(std::move(*error));
    }

    // Generation moves the values to the names the tree gives the overrides.
    WGSL::OverrideValues constantValues = constants;
    auto generated = WGSL::generate(tree, prepareResult, constantValues, WGSL::DeviceState { gpuFamily, false, false });
    if (auto* error = std::get_if<WGSL::Error>(&generated))
        return validationError(Orrin::String(error->message()));
    auto& metalSource = std::get<Orrin::String>(generated);
    // Generation has settled every override the stages use, under the names the tree gives them.
    for (auto i : group) {
        if (stages[i]->stage != WGSL::ShaderStage::Compute)
            continue;
        auto entryPoint = prepareResult.entryPoints.find(names[i]);
        if (entryPoint == prepareResult.entryPoints.end())
            return validationError(Orrin::makeString("The shader module has no compute entry point named '"_s, names[i], "'"_s));
        if (auto error = workgroupSizeError(tree, entryPoint->value, constantValues, limits))
            return error;
    }
    for (auto i : group)
        *results[i] = CompiledStage { names[i], metalSource };
    return std::nullopt;
}

// Prepares and generates the stages that share one module.
std::optional<PipelineError> compileModuleStages(ShaderModule& module, Orrin::Vector<StageRequest*>& stages, const std::optional<WGSL::PipelineLayout>& layout, const Limits& limits, Orrin::Vector<CompiledStage*>& results, Orrin::Vector<WGSL::PipelineLayout>& defaultLayouts)
{
    auto& compilation = module.compilation();
    if (!compilation.check)
        return validationError(Orrin::makeString("The shader module failed to compile: "_s, compilation.error));
    auto& tree = compilation.check->ast.get();
    // Held from the first look at the tree: a compile of another pipeline from this module adds and removes
    // declarations while it prepares.
    Orrin::Locker locker { compilation.treeLock };

    Orrin::Vector<Orrin::String> names;
    for (auto* stage : stages) {
        auto candidates = entryPointsOfStage(tree, stage->stage);
        if (stage->entryPoint.isNull()) {
            if (candidates.size() != 1)
                return validationError(Orrin::makeString("The shader module must have exactly one "_s, stageName(stage->stage), " entry point when none is named"_s));
            names.append(candidates[0]);
            continue;
        }
        bool found = false;
        for (auto& candidate : candidates)
            found = found || candidate == stage->entryPoint;
        if (!found)
            return validationError(Orrin::makeString("The shader module has no "_s, stageName(stage->stage), " entry point named '"_s, stage->entryPoint, "'"_s));
        names.append(stage->entryPoint);
    }
    // Read before the preparations below: each edits the tree until its result is dropped.
    for (size_t i = 0; i < stages.size(); ++i) {
        if (auto error = unwrittenTargetError(tree, *stages[i], names[i]))
            return error;
        if (auto error = stageInterfaceError(tree, *stages[i], names[i], limits))
            return error;
    }

    // Each stage's constants apply to that stage alone. Stages whose tables are equal share one
    // preparation and one generation; the others are prepared and generated each on their own.
    Orrin::Vector<StageConstants> constants;
    for (auto* stage : stages) {
        auto table = stageConstants(tree, stage->constants);
        if (auto* error = std::get_if<PipelineError>(&table))
            return std::move(*error);
        constants.append(std::move(std::get<StageConstants>(table)));
    }
    Orrin::Vector<bool> generated(stages.size(), false);
    for (size_t first = 0; first < stages.size(); ++first) {
        if (generated[first])
            continue;
        Orrin::Vector<size_t> group;
        for (size_t i = first; i < stages.size(); ++i) {
            if (!generated[i] && constants[i].bits == constants[first].bits) {
                generated[i] = true;
                group.append(i);
            }
        }
        if (auto error = generateStages(tree, group, names, constants[first].values, layout, limits, stages, results, defaultLayouts))
            return error;
    }
    return std::nullopt;
}

// `vertexBufferCount` is that of a render pipeline's vertex state, null for a compute pipeline.
StagesOutcome compileStages(Orrin::Vector<StageRequest>& stages, const std::optional<WGSL::PipelineLayout>& layout, std::optional<size_t> vertexBufferCount, const Limits& limits)
{
    Orrin::Vector<CompiledStage> results(stages.size());
    Orrin::Vector<WGSL::PipelineLayout> defaultLayouts;
    Orrin::Vector<bool> done(stages.size(), false);
    for (size_t i = 0; i < stages.size(); ++i) {
        if (done[i])
            continue;
        Orrin::Vector<StageRequest*> group;
        Orrin::Vector<CompiledStage*> groupResults;
        for (size_t j = i; j < stages.size(); ++j) {
            if (done[j] || stages[j].module.ptr() != stages[i].module.ptr())
                continue;
            done[j] = true;
            group.append(&stages[j]);
            groupResults.append(&results[j]);
        }
        if (auto error = compileModuleStages(stages[i].module.get(), group, layout, limits, groupResults, defaultLayouts))
            return std::move(*error);
    }
    // The bind group count of a default layout is known once every stage is prepared.
    if (!layout && vertexBufferCount) {
        if (auto error = vertexBufferCountError(defaultLayoutBindGroupCount(defaultLayouts), *vertexBufferCount, limits))
            return validationError(std::move(*error));
    }
    return results;
}

// A layout that failed its creation raised its validation error then; the pipeline only reports it.
std::optional<PipelineError> invalidLayoutError(const Orrin::RefPtr<PipelineLayout>& layout)
{
    if (!layout || layout->isValid())
        return std::nullopt;
    return validationError("The pipeline layout is invalid"_s);
}

std::optional<WGSL::PipelineLayout> compilerLayout(const Orrin::RefPtr<PipelineLayout>& layout)
{
    // No layout asks for the compiler's default layout.
    return layout ? layout->compilerLayout() : std::nullopt;
}

// Runs a pipeline compile on a worker; the completion is handed over before the instance hears that the
// compile is done.
template<typename Make, typename Completion>
void compileOnWorker(Device& device, Orrin::Vector<StageRequest>&& stages, std::optional<WGSL::PipelineLayout>&& layout, std::optional<size_t> vertexBufferCount, Make&& make, Completion&& completion)
{
    auto& core = device.core();
    core.beginWork();
    runOnWorker([device = Orrin::RefPtr<Device>(&device), core = Orrin::Ref<InstanceCore>(core), stages = std::move(stages), layout = std::move(layout), vertexBufferCount, make = std::forward<Make>(make), completion = std::forward<Completion>(completion)]() mutable {
        {
            PendingWorkScope scope { core.get() };
            auto outcome = compileStages(stages, layout, vertexBufferCount, device->limits());
            auto result = make(*device, std::move(outcome));
            stages.clear();
            device = nullptr;
            core->deliver([completion = std::move(completion), result = std::move(result)]() mutable {
                completion(std::move(result));
            });
        }
        core->endWork();
    });
}

} // namespace

void Device::createComputePipelineAsync(const ComputePipelineDescriptor& descriptor, ComputePipelineCompletion&& completion)
{
    using Result = Expected<Orrin::Ref<ComputePipeline>, PipelineError>;
    if (!descriptor.compute.module) {
        // Asynchronous creation reports its errors through the completion only, never to an error scope.
        auto message = "A compute pipeline needs a shader module"_s;
        m_core->deliver([completion = std::move(completion), message]() mutable {
            completion(Result::makeError(validationError(message)));
        });
        return;
    }
    if (auto error = invalidLayoutError(descriptor.layout)) {
        m_core->deliver([completion = std::move(completion), error = std::move(*error)]() mutable {
            completion(Result::makeError(std::move(error)));
        });
        return;
    }
    Orrin::Vector<StageRequest> stages;
    stages.append(StageRequest { *descriptor.compute.module, WGSL::ShaderStage::Compute, descriptor.compute.entryPoint, descriptor.compute.constants, { }, { }, PrimitiveTopology::TriangleList });
    auto make = [](Device& device, StagesOutcome&& outcome) -> Result {
        if (auto* error = std::get_if<PipelineError>(&outcome))
            return Result::makeError(std::move(*error));
        return Result(ComputePipeline::create(device, std::move(std::get<0>(outcome)[0])));
    };
    compileOnWorker(*this, std::move(stages), compilerLayout(descriptor.layout), std::nullopt, std::move(make), std::move(completion));
}

namespace {

using RenderResult = Expected<Orrin::Ref<RenderPipeline>, PipelineError>;

// The rules of a render pipeline that need no shader, in order; only the first broken one is reported.
std::optional<PipelineError> renderDescriptorError(const RenderPipelineDescriptor& descriptor, const Limits& limits)
{
    bool hasModules = descriptor.vertex.module && (!descriptor.fragment || descriptor.fragment->module);
    if (!hasModules)
        return validationError("Every stage of a render pipeline needs a shader module"_s);
    if (auto error = invalidLayoutError(descriptor.layout))
        return error;
    // An explicit layout gives its bind group count now; a default one once the shaders are prepared.
    if (descriptor.layout && !descriptor.layout->usesDefaultLayout()) {
        if (auto error = vertexBufferCountError(descriptor.layout->bindGroupCount(), descriptor.vertex.buffers.size(), limits))
            return validationError(std::move(*error));
    }
    if (auto error = vertexStateError(descriptor.vertex.buffers, limits))
        return validationError(std::move(*error));
    if (descriptor.fragment) {
        if (auto error = colorTargetsError(descriptor.fragment->targets, limits))
            return validationError(std::move(*error));
    }
    return std::nullopt;
}

Orrin::Vector<StageRequest> renderStages(const RenderPipelineDescriptor& descriptor)
{
    Orrin::Vector<StageRequest> stages;
    stages.append(StageRequest { *descriptor.vertex.module, WGSL::ShaderStage::Vertex, descriptor.vertex.entryPoint, descriptor.vertex.constants, { }, descriptor.vertex.buffers, descriptor.primitive.topology });
    if (descriptor.fragment) {
        Orrin::Vector<ColorWriteFlags> writeMasks;
        for (auto& target : descriptor.fragment->targets)
            writeMasks.append(target.writeMask);
        stages.append(StageRequest { *descriptor.fragment->module, WGSL::ShaderStage::Fragment, descriptor.fragment->entryPoint, descriptor.fragment->constants, std::move(writeMasks), { }, descriptor.primitive.topology });
    }
    return stages;
}

RenderResult renderPipeline(Device& device, StagesOutcome&& outcome)
{
    if (auto* error = std::get_if<PipelineError>(&outcome))
        return RenderResult::makeError(std::move(*error));
    auto& compiled = std::get<0>(outcome);
    std::optional<CompiledStage> fragment;
    if (compiled.size() > 1)
        fragment = std::move(compiled[1]);
    return RenderResult(RenderPipeline::create(device, std::move(compiled[0]), std::move(fragment)));
}

} // namespace

Orrin::Ref<RenderPipeline> Device::createRenderPipeline(const RenderPipelineDescriptor& descriptor)
{
    auto error = renderDescriptorError(descriptor, m_limits);
    if (!error) {
        auto stages = renderStages(descriptor);
        auto result = renderPipeline(*this, compileStages(stages, compilerLayout(descriptor.layout), descriptor.vertex.buffers.size(), m_limits));
        if (result)
            return std::move(result.value());
        error = std::move(result.error());
    }
    generateError(error->reason == PipelineErrorReason::Internal ? ErrorType::Internal : ErrorType::Validation, std::move(error->message));
    return RenderPipeline::createInvalid(*this);
}

void Device::createRenderPipelineAsync(const RenderPipelineDescriptor& descriptor, RenderPipelineCompletion&& completion)
{
    if (auto error = renderDescriptorError(descriptor, m_limits)) {
        m_core->deliver([completion = std::move(completion), error = std::move(*error)]() mutable {
            completion(RenderResult::makeError(std::move(error)));
        });
        return;
    }
    compileOnWorker(*this, renderStages(descriptor), compilerLayout(descriptor.layout), descriptor.vertex.buffers.size(), renderPipeline, std::move(completion));
}

Orrin::RefPtr<ShaderModule> Device::createShaderModule(const ShaderModuleDescriptor& descriptor)
{
    return ShaderModule::create(*this, descriptor).ptr();
}

} // namespace WebGPU
