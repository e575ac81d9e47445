#include "WGSL/IOValidator.h"

#include "WGSL/AST/AST.h"
#include "WGSL/AST/ASTScopedVisitor.h"
#include "WGSL/CallGraph.h"
#include "WGSL/NameBodyCache.h"
#include "WGSL/PassArena.h"
#include "WGSL/Types.h"
#include "WGSL/OverloadedDeclaration.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/HashMap.h"
#include "orrin/HashSet.h"
#include "orrin/OptionSet.h"
#include "orrin/TypeCasts.h"
#include "orrin/text/StringConcatenate.h"

#include <algorithm>

namespace WGSL {

namespace {

enum class Direction : uint8_t {
    Input = 0,
    Output = 1,
};

Orrin::ASCIILiteral toString(Direction direction)
{
    return direction == Direction::Input ? "input"_s : "output"_s;
}

using Builtins = PassHashSet<Builtin>;
using Locations = PassHashSet<uint64_t>;

// The stage and direction pairs in which a builtin may appear.
enum PipelineUse : uint8_t {
    VertexInput = 1 << 0,
    VertexOutput = 1 << 1,
    FragmentInput = 1 << 2,
    FragmentOutput = 1 << 3,
    ComputeInput = 1 << 4,
};

uint8_t pipelineUse(ShaderStage stage, Direction direction)
{
    switch (stage) {
    case ShaderStage::Vertex:
        return direction == Direction::Input ? VertexInput : VertexOutput;
    case ShaderStage::Fragment:
        return direction == Direction::Input ? FragmentInput : FragmentOutput;
    case ShaderStage::Compute:
        // Compute shaders have no outputs: no row allows one.
        return direction == Direction::Input ? ComputeInput : 0;
    }
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

enum class StoreType : uint8_t {
    Bool,
    U32,
    F32,
    Vec3U32,
    Vec4F32,
    // An array of f32 with a constant element count of at most 8.
    ClipDistances,
};

struct BuiltinRule {
    Builtin builtin;
    std::optional<Extension> extension;
    StoreType storeType;
    // As the store-type message names it, quotes included.
    Orrin::ASCIILiteral storeTypeText;
    uint8_t allowedUses;
    // Set for the rows whose stage message says where the builtin may be used rather than where it may not.
    Orrin::ASCIILiteral onlyUse;
};

constexpr BuiltinRule builtinRules[] = {
    { Builtin::ClipDistances, Extension::ClipDistances, StoreType::ClipDistances, "'array<f32, N>' (N <= 8)"_s, VertexOutput, "vertex shader output"_s },
    { Builtin::FragDepth, std::nullopt, StoreType::F32, "'f32'"_s, FragmentOutput, { } },
    { Builtin::FrontFacing, std::nullopt, StoreType::Bool, "'bool'"_s, FragmentInput, { } },
    { Builtin::GlobalInvocationId, std::nullopt, StoreType::Vec3U32, "'vec3<u32>'"_s, ComputeInput, { } },
    { Builtin::GlobalInvocationIndex, std::nullopt, StoreType::U32, "'u32'"_s, ComputeInput, { } },
    { Builtin::InstanceIndex, std::nullopt, StoreType::U32, "'u32'"_s, VertexInput, { } },
    { Builtin::LocalInvocationId, std::nullopt, StoreType::Vec3U32, "'vec3<u32>'"_s, ComputeInput, { } },
    { Builtin::LocalInvocationIndex, std::nullopt, StoreType::U32, "'u32'"_s, ComputeInput, { } },
    { Builtin::NumSubgroups, Extension::Subgroups, StoreType::U32, "'u32'"_s, ComputeInput, "compute shader input"_s },
    { Builtin::NumWorkgroups, std::nullopt, StoreType::Vec3U32, "'vec3<u32>'"_s, ComputeInput, { } },
    { Builtin::Position, std::nullopt, StoreType::Vec4F32, "'vec4<f32>'"_s, VertexOutput | FragmentInput, { } },
    { Builtin::PrimitiveIndex, Extension::PrimitiveIndex, StoreType::U32, "'u32'"_s, FragmentInput, "fragment shader input"_s },
    { Builtin::SampleIndex, std::nullopt, StoreType::U32, "'u32'"_s, FragmentInput, { } },
    { Builtin::SampleMask, std::nullopt, StoreType::U32, "'u32'"_s, FragmentInput | FragmentOutput, { } },
    { Builtin::SubgroupId, Extension::Subgroups, StoreType::U32, "'u32'"_s, ComputeInput, "compute shader input"_s },
    { Builtin::SubgroupInvocationId, Extension::Subgroups, StoreType::U32, "'u32'"_s, ComputeInput | FragmentInput, "compute or fragment shader input"_s },
    { Builtin::SubgroupSize, Extension::Subgroups, StoreType::U32, "'u32'"_s, ComputeInput | FragmentInput, "compute or fragment shader input"_s },
    { Builtin::VertexIndex, std::nullopt, StoreType::U32, "'u32'"_s, VertexInput, { } },
    { Builtin::WorkgroupId, std::nullopt, StoreType::Vec3U32, "'vec3<u32>'"_s, ComputeInput, { } },
    { Builtin::WorkgroupIndex, std::nullopt, StoreType::U32, "'u32'"_s, ComputeInput, { } },
};

const BuiltinRule* ruleFor(Builtin builtin)
{
    for (auto& rule : builtinRules) {
        if (rule.builtin == builtin)
            return &rule;
    }
    return nullptr;
}

bool isVectorOf(const Type* type, uint8_t size, Types::Primitive::Kind element)
{
    auto* vector = std::get_if<Types::Vector>(type);
    return vector && vector->size == size && isPrimitive(vector->element, element);
}

bool matchesStoreType(const Type* type, StoreType storeType)
{
    if (!type)
        return false;
    switch (storeType) {
    case StoreType::Bool:
        return isPrimitive(type, Types::Primitive::Bool);
    case StoreType::U32:
        return isPrimitive(type, Types::Primitive::U32);
    case StoreType::F32:
        return isPrimitive(type, Types::Primitive::F32);
    case StoreType::Vec3U32:
        return isVectorOf(type, 3, Types::Primitive::U32);
    case StoreType::Vec4F32:
        return isVectorOf(type, 4, Types::Primitive::F32);
    case StoreType::ClipDistances: {
        auto* array = std::get_if<Types::Array>(type);
        if (!array || !isPrimitive(array->element, Types::Primitive::F32))
            return false;
        auto* count = std::get_if<unsigned>(&array->size);
        return count && *count <= 8;
    }
    }
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

// Whether a call calls a builtin whose texture and sampler arguments are sampled together, as its declaration
// row says. The row is the one the checker resolved the call to, so that a constructor or a user function
// spelt like such a builtin takes no pair.
bool isSamplingFunction(const AST::CallExpression& call)
{
    // Nearly every call resolves to some other function: the prefix all of them share rules those out at once.
    if (!call.resolvedTarget().startsWith("texture"_s))
        return false;
    auto* declaration = CallGraph::builtinDeclarationOf(call);
    return declaration && declaration->traits.samplesTexture;
}

// Of a value's @builtin and @location, the one written second: a value is one pipeline input or output, so
// it takes one IO attribute, and the message stands where the second begins.
const AST::Attribute& secondIOAttribute(const AST::ReferenceWrapperVector<AST::Attribute>& attributes)
{
    bool seenOne = false;
    for (auto& attribute : attributes) {
        auto kind = attribute.get().kind();
        if (kind != AST::NodeKind::BuiltinAttribute && kind != AST::NodeKind::LocationAttribute)
            continue;
        if (seenOne)
            return attribute.get();
        seenOne = true;
    }
    // Attribute validation records a builtin and a location only from attributes of the list.
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

template<typename Pairs>
void appendUnlessPresent(Pairs& pairs, const CallGraph::TextureSamplerPair& pair)
{
    for (auto& existing : pairs) {
        if (existing == pair)
            return;
    }
    pairs.append(pair);
}

// Module-scope variables map to their records; parameters and locals map to null, hiding a module-scope
// variable of the same name.
class IOValidator final : public AST::ScopedVisitor<CallGraph::Global*> {
    using Base = AST::ScopedVisitor<CallGraph::Global*>;

public:
    explicit IOValidator(ShaderModule& module)
        : m_module(module)
        , m_callGraph(module.callGraph())
    {
    }

    std::optional<FailedCheck> validateIO();

    using Base::visit;

    void visit(AST::Function&) override;
    void visit(AST::Parameter&) override;
    void visit(AST::VariableStatement&) override;
    void visit(AST::IdentifierExpression&) override;
    void visit(AST::CallExpression&) override;

private:
    void collectGlobals();
    void validateEntryPointIO(const CallGraph::EntryPoint&);
    void validateBuiltinIO(const SourceSpan&, const Type*, ShaderStage, Builtin, Direction, Builtins&);
    void validateLocationIO(const SourceSpan&, const Type*, ShaderStage, uint32_t location, Locations&);
    void validateInterpolationIO(const SourceSpan&, ShaderStage, Direction, const Type*, const std::optional<AST::Interpolation>&);
    void validateStructIO(ShaderStage, const Types::Struct&, Direction, Builtins&, Locations&);
    void validateResources(const CallGraph::EntryPoint&);
    bool rejectTwoIOAttributes(const std::optional<Builtin>&, const std::optional<uint32_t>& location, const AST::ReferenceWrapperVector<AST::Attribute>&);

    CallGraph::Global* lookupGlobal(const Orrin::String& name)
    {
        if (!isGlobalName(name))
            return nullptr;
        return lookupUnlessHidden(name);
    }

    // Out of line: the callers' common path, a name no global has, then needs no registers saved.
    [[gnu::noinline]] CallGraph::Global* lookupUnlessHidden(const Orrin::String& name) const
    {
        auto* entry = readVariable(name);
        return entry ? *entry : nullptr;
    }

    // Whether some module-scope variable has the name, whatever hides it. No name's body is freed during the
    // walk; most names asked about are locals.
    bool isGlobalName(const Orrin::String& name)
    {
        return m_globalNameCache.lookUp(name, [&](const Orrin::String& name) { return m_globalNames.contains(name); });
    }

    // A parameter or local that hides no module-scope variable changes no lookup, so only the hiding ones
    // are bound: most functions then bind nothing, and the bindings stay as small as the module's globals.
    void hideGlobal(const Orrin::String& name)
    {
        if (lookupGlobal(name))
            introduceVariable(name, nullptr);
    }

    ShaderModule& m_module;
    CallGraph& m_callGraph;
    ShaderStage m_currentStage { ShaderStage::Vertex };
    Orrin::HashSet<CallGraph::Global*> m_usedGlobals;
    Orrin::Vector<CallGraph::TextureSamplerPair> m_textureSamplerPairs;
    // The stages each callee memo has been walked for. A memo is reused only for those stages, so a callee
    // reached from entry points of several stages has its uses checked against each of them, and a memo
    // that holds no globals still counts as filled.
    PassHashMap<const CallGraph::Callee*, Orrin::OptionSet<ShaderStage>> m_memoStages;
    PassHashSet<Orrin::String> m_globalNames;
    NameBodyCache<bool> m_globalNameCache;
};

std::optional<FailedCheck> IOValidator::validateIO()
{
    collectGlobals();
    for (auto& entryPoint : m_callGraph.entryPoints()) {
        validateEntryPointIO(entryPoint);
        if (hasError())
            break;
        m_currentStage = entryPoint.stage;
        visit(entryPoint.function);
        if (hasError())
            break;
        entryPoint.usedGlobals = std::exchange(m_usedGlobals, { });
        entryPoint.textureSamplerPairs = std::exchange(m_textureSamplerPairs, { });
        validateResources(entryPoint);
        if (hasError())
            break;
    }

    return result().failedCheck();
}

void IOValidator::collectGlobals()
{
    for (auto& declaration : m_module.declarations()) {
        auto* variable = Orrin::dynamicDowncast<AST::Variable>(declaration.get());
        if (!variable)
            continue;
        std::optional<CallGraph::Resource> resource;
        if (variable->group()) {
            ORRIN_RELEASE_ASSERT(variable->binding());
            resource = CallGraph::Resource { *variable->group(), *variable->binding() };
        }
        auto& global = m_callGraph.appendGlobal(CallGraph::Global { resource, variable });
        introduceVariable(variable->name().id(), &global);
        m_globalNames.add(variable->name().id());
    }
}

void IOValidator::validateEntryPointIO(const CallGraph::EntryPoint& entryPoint)
{
    auto& function = entryPoint.function;
    auto stage = entryPoint.stage;

    {
        Builtins builtins;
        Locations locations;
        for (auto& parameterReference : function.parameters()) {
            auto& parameter = parameterReference.get();
            const Type* type = parameter.typeName().inferredType();
            if (rejectTwoIOAttributes(parameter.builtin(), parameter.location(), parameter.attributes()))
                return;
            if (auto builtin = parameter.builtin())
                validateBuiltinIO(parameter.span(), type, stage, *builtin, Direction::Input, builtins);
            else if (auto location = parameter.location()) {
                validateLocationIO(parameter.span(), type, stage, *location, locations);
                if (!hasError())
                    validateInterpolationIO(parameter.span(), stage, Direction::Input, type, parameter.interpolation());
            } else if (auto* structType = type ? std::get_if<Types::Struct>(type) : nullptr)
                validateStructIO(stage, *structType, Direction::Input, builtins, locations);
            else
                error(parameter.span(), "missing entry point IO attribute on parameter"_s);
            if (hasError())
                return;
        }
    }

    if (auto* returnTypeExpression = function.maybeReturnType()) {
        Builtins builtins;
        Locations locations;
        const Type* type = returnTypeExpression->inferredType();
        if (rejectTwoIOAttributes(function.returnBuiltin(), function.returnLocation(), function.returnAttributes()))
            return;
        if (auto builtin = function.returnBuiltin())
            validateBuiltinIO(returnTypeExpression->span(), type, stage, *builtin, Direction::Output, builtins);
        else if (auto location = function.returnLocation())
            validateLocationIO(returnTypeExpression->span(), type, stage, *location, locations);
        else if (auto* structType = type ? std::get_if<Types::Struct>(type) : nullptr)
            validateStructIO(stage, *structType, Direction::Output, builtins, locations);
        else
            error(returnTypeExpression->span(), "missing entry point IO attribute on return type"_s);
        if (hasError())
            return;
        if (stage == ShaderStage::Vertex && !builtins.contains(Builtin::Position))
            error(returnTypeExpression->span(), "a vertex shader must include the 'position' builtin in its return type"_s);
        return;
    }

    if (stage == ShaderStage::Vertex)
        error(function.span(), "a vertex shader must include the 'position' builtin in its return type"_s);
}

// Checked before either attribute's own rules, which would otherwise judge the value by the builtin alone and
// leave its location uncounted.
bool IOValidator::rejectTwoIOAttributes(const std::optional<Builtin>& builtin, const std::optional<uint32_t>& location, const AST::ReferenceWrapperVector<AST::Attribute>& attributes)
{
    if (!builtin || !location)
        return false;
    auto& second = secondIOAttribute(attributes);
    bool locationSecond = second.kind() == AST::NodeKind::LocationAttribute;
    error(second.span(), locationSecond ? "@location"_s : "@builtin"_s, " is not allowed on entry point IO that has a "_s, locationSecond ? "@builtin"_s : "@location"_s, " attribute"_s);
    return true;
}

void IOValidator::validateBuiltinIO(const SourceSpan& span, const Type* type, ShaderStage stage, Builtin builtin, Direction direction, Builtins& builtins)
{
    auto* rule = ruleFor(builtin);
    // The parser refuses the one builtin without a row (threads_per_threadgroup) in source text.
    ORRIN_RELEASE_ASSERT(rule);
    auto name = WGSL::toString(builtin);

    if (rule->extension && !m_module.enabledExtensions().contains(*rule->extension)) {
        error(span, "@builtin("_s, name, ") requires the '"_s, WGSL::toString(*rule->extension), "' extension to be enabled"_s);
        return;
    }
    if (!matchesStoreType(type, rule->storeType)) {
        error(span, "store type of @builtin("_s, name, ") must be "_s, rule->storeTypeText);
        return;
    }
    if (!(rule->allowedUses & pipelineUse(stage, direction))) {
        if (!rule->onlyUse.isNull())
            error(span, "@builtin("_s, name, ") can only be used for "_s, rule->onlyUse);
        else
            error(span, "@builtin("_s, name, ") cannot be used for "_s, WGSL::toString(stage), " shader "_s, toString(direction));
        return;
    }
    // The same text for outputs.
    if (!builtins.add(builtin).inserted)
        error(span, "@builtin("_s, name, ") appears multiple times as pipeline input"_s);
}

void IOValidator::validateLocationIO(const SourceSpan& span, const Type* type, ShaderStage stage, uint32_t location, Locations& locations)
{
    if (stage == ShaderStage::Compute) {
        error(span, "@location cannot be used by compute shaders"_s);
        return;
    }
    if (!isNumericScalarOrVector(type)) {
        ORRIN_RELEASE_ASSERT(type);
        error(span, "cannot apply @location to declaration of type '"_s, *type, "'"_s);
        return;
    }
    if (!locations.add(location).inserted)
        error(span, "@location("_s, location, ") appears multiple times"_s);
}

void IOValidator::validateInterpolationIO(const SourceSpan& span, ShaderStage stage, Direction direction, const Type* type, const std::optional<AST::Interpolation>& interpolation)
{
    bool isVertexOutput = stage == ShaderStage::Vertex && direction == Direction::Output;
    bool isFragmentInput = stage == ShaderStage::Fragment && direction == Direction::Input;
    if (!isVertexOutput && !isFragmentInput)
        return;
    if (!isIntegralScalarOrVector(type))
        return;
    if (interpolation && interpolation->type == InterpolationType::Flat)
        return;
    error(span, "integral user-defined "_s, isVertexOutput ? "vertex output"_s : "fragment input"_s, " must have a @interpolate(flat) attribute"_s);
}

void IOValidator::validateStructIO(ShaderStage stage, const Types::Struct& structType, Direction direction, Builtins& builtins, Locations& locations)
{
    for (auto& memberReference : structType.structure.members()) {
        auto& member = memberReference.get();
        const Type* type = member.type().inferredType();
        if (rejectTwoIOAttributes(member.builtin(), member.location(), member.attributes()))
            return;
        if (auto builtin = member.builtin()) {
            validateBuiltinIO(member.span(), type, stage, *builtin, direction, builtins);
            if (hasError())
                return;
            continue;
        }
        auto location = member.location();
        if (!location) {
            if (type && std::holds_alternative<Types::Struct>(*type))
                error(member.span(), "nested structures cannot be used for entry point IO"_s);
            else
                error(member.span(), "missing entry point IO attribute"_s);
            return;
        }
        if (auto blendSrc = member.blendSrc()) {
            if (stage != ShaderStage::Fragment || direction != Direction::Output) {
                error(member.span(), "@blend_src can only be used for fragment shader output"_s);
                return;
            }
            // The second blend source shares its location with the first.
            if (*blendSrc == 1) {
                Locations ownLocations;
                validateLocationIO(member.span(), type, stage, *location, ownLocations);
                if (hasError())
                    return;
                continue;
            }
        }
        validateLocationIO(member.span(), type, stage, *location, locations);
        if (hasError())
            return;
        validateInterpolationIO(member.span(), stage, direction, type, member.interpolation());
        if (hasError())
            return;
    }
}

void IOValidator::visit(AST::Function& function)
{
    // A call chain may be longer than any stack holds, so the callees are walked from a work list of frames
    // rather than by recursion, in the same order: each callee's walk ends, and fills its memo, before its
    // caller's own body is walked.
    struct Frame {
        AST::Function* function;
        Orrin::Vector<CallGraph::Callee>* callees;
        size_t next { 0 };
        PassHashSet<CallGraph::Global*> globals;
        PassVector<CallGraph::TextureSamplerPair> pairs;
    };
    auto frameFor = [&](AST::Function& target) {
        auto* callees = m_callGraph.callees(target);
        // Only functions that an entry point reaches are walked, and the graph has a record for each of them.
        ORRIN_RELEASE_ASSERT(callees);
        return Frame { &target, callees, 0, { }, { } };
    };
    auto gather = [](Frame& frame, const CallGraph::Callee& callee) {
        frame.globals.addAll(callee.usedGlobals);
        for (auto& pair : callee.textureSamplerPairs)
            appendUnlessPresent(frame.pairs, pair);
        ++frame.next;
    };

    // The accumulators are empty whenever a function's walk starts: every walk hands back what it found.
    PassVector<Frame> frames;
    frames.append(frameFor(function));
    while (!frames.isEmpty()) {
        auto& frame = frames.last();
        if (frame.next < frame.callees->size()) {
            auto& callee = (*frame.callees)[frame.next];
            auto stages = m_memoStages.find(&callee);
            if (stages != m_memoStages.end() && stages->value.contains(m_currentStage))
                gather(frame, callee);
            else
                frames.append(frameFor(*callee.target));
            continue;
        }

        m_usedGlobals.addAll(frame.globals);
        for (auto& pair : frame.pairs)
            appendUnlessPresent(m_textureSamplerPairs, pair);
        // Parameters and body in a scope of their own, so that a parameter hides a module-scope variable.
        Base::visit(*frame.function);
        if (hasError())
            return;
        frames.removeLast();
        if (frames.isEmpty())
            break;
        auto& caller = frames.last();
        auto& callee = (*caller.callees)[caller.next];
        callee.usedGlobals = std::exchange(m_usedGlobals, { });
        callee.textureSamplerPairs = std::exchange(m_textureSamplerPairs, { });
        m_memoStages.add(&callee, Orrin::OptionSet<ShaderStage> { }).entry->value.add(m_currentStage);
        gather(caller, callee);
    }
}

void IOValidator::visit(AST::Parameter& parameter)
{
    Base::visit(parameter);
    hideGlobal(parameter.name().id());
}

void IOValidator::visit(AST::VariableStatement& statement)
{
    // The initializer is walked before the name is entered: it still sees a module-scope variable of the same name.
    Base::visit(statement);
    hideGlobal(statement.variable().name().id());
}

void IOValidator::visit(AST::IdentifierExpression& expression)
{
    auto* global = lookupGlobal(expression.identifier().id());
    if (!global)
        return;
    auto& variable = *global->declaration;
    if (auto addressSpace = variable.addressSpace(); addressSpace && m_currentStage != ShaderStage::Compute) {
        if (*addressSpace == AddressSpace::Workgroup) {
            error(expression.span(), "var with `workgroup` address space cannot be used by `"_s, WGSL::toString(m_currentStage), "` pipeline stage"_s);
            return;
        }
        if (m_currentStage == ShaderStage::Vertex) {
            auto* storageTexture = variable.storeType() ? std::get_if<Types::TextureStorage>(variable.storeType()) : nullptr;
            if (storageTexture && (storageTexture->access == AccessMode::Write || storageTexture->access == AccessMode::ReadWrite)) {
                error(expression.span(), "storage texture with `read_write` access mode cannot be used by `vertex` pipeline stage"_s);
                return;
            }
            auto accessMode = variable.accessMode();
            if (*addressSpace == AddressSpace::Storage && (accessMode == AccessMode::Write || accessMode == AccessMode::ReadWrite)) {
                error(expression.span(), "var with `storage` address space and `read_write` access mode cannot be used by `vertex` pipeline stage"_s);
                return;
            }
        }
    }
    m_usedGlobals.add(global);
}

void IOValidator::visit(AST::CallExpression& call)
{
    // The checker refuses a call of a value, so an identifier target names a function or a type, never a
    // variable; and of the constructible types it accepts as targets (vectors and matrices of scalars,
    // structures, arrays), only an array's element count may name one (`array<f32, n>()`).
    if (Orrin::is<AST::ArrayTypeExpression>(call.target()))
        visit(call.target());
    for (auto& argument : call.arguments()) {
        if (!hasError())
            visit(argument.get());
    }
    if (hasError() || !isSamplingFunction(call))
        return;

    // The last texture and the last sampler among the arguments that name module-scope variables.
    CallGraph::Global* texture = nullptr;
    CallGraph::Global* sampler = nullptr;
    for (auto& argument : call.arguments()) {
        auto* identifier = Orrin::dynamicDowncast<AST::IdentifierExpression>(argument.get());
        if (!identifier)
            continue;
        auto* global = lookupGlobal(identifier->identifier().id());
        if (!global)
            continue;
        const Type* type = global->declaration->storeType();
        if (!type)
            continue;
        if (type->isTexture())
            texture = global;
        else if (type->isSampler())
            sampler = global;
    }
    if (!texture || !sampler || !texture->resource || !sampler->resource)
        return;
    appendUnlessPresent(m_textureSamplerPairs, CallGraph::TextureSamplerPair {
        texture->resource->group, texture->resource->binding, sampler->resource->group, sampler->resource->binding });
}

// Walks the used variables in declaration order, so that the message names the earlier declared variable
// first whatever the set's iteration order.
void IOValidator::validateResources(const CallGraph::EntryPoint& entryPoint)
{
    PassHashMap<std::pair<uint32_t, uint32_t>, const CallGraph::Global*> firstByBinding;
    for (auto& global : m_callGraph.globals()) {
        if (!global->resource || !entryPoint.usedGlobals.contains(global.get()))
            continue;
        auto binding = std::make_pair(global->resource->group, global->resource->binding);
        auto result = firstByBinding.add(binding, global.get());
        if (result.inserted)
            continue;
        auto& first = *result.entry->value;
        error(global->declaration->span(), "entry point '"_s, entryPoint.originalName, "' uses variables '"_s, first.declaration->name().id(), "' and '"_s, global->declaration->name().id(),
            "', both which use the same resource binding: @group("_s, binding.first, ") @binding("_s, binding.second, ")"_s);
        return;
    }
}

} // namespace

std::optional<FailedCheck> validateIO(ShaderModule& module)
{
    // The walk's frames, memo stages and duplicate checks go with the pass; the used globals and pairs it
    // hands to the call graph stay on the heap.
    PassArena arena;
    IOValidator validator(module);
    return validator.validateIO();
}

} // namespace WGSL
