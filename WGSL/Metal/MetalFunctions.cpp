// Function definitions, parameters, variable declarations, attributes and the choice of forced inlining.

#include "WGSL/CallGraph.h"
#include "WGSL/CompilationScope.h"
#include "WGSL/Metal/MetalEmitters.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/SetForScope.h"

#include <algorithm>

namespace WGSL::Metal {

namespace {

// Reads an attribute argument as its folded integer. The release assert stops the writer on an
// argument without a constant value, since the number goes straight into a Metal index such as
// [[buffer(n)]].
int64_t attributeValue(const AST::Expression& value)
{
    auto& constant = value.constantValue();
    ORRIN_RELEASE_ASSERT(constant.hasValue());
    return constant->integerValue();
}

// Accepts the type itself and a reference to it, so a variable counts as an external texture in
// either form. A null type gives false.
bool isTextureExternal(const Type* type)
{
    return type && (isPrimitive(type, Types::Primitive::TextureExternal) || isPrimitiveReference(type, Types::Primitive::TextureExternal));
}

// Flat returns before the switch because its text has no sampling part. Either and First have no
// Metal spelling here, so combining them with another type runs into the assert. A type that is
// neither Flat nor Perspective takes the no_perspective names: with Centroid it gives
// centroid_no_perspective.
Orrin::ASCIILiteral sampleMode(InterpolationType type, InterpolationSampling sampling)
{
    if (type == InterpolationType::Flat)
        return "flat"_s;
    bool perspective = type == InterpolationType::Perspective;
    switch (sampling) {
    case InterpolationSampling::Center:
        return perspective ? "center_perspective"_s : "center_no_perspective"_s;
    case InterpolationSampling::Centroid:
        return perspective ? "centroid_perspective"_s : "centroid_no_perspective"_s;
    case InterpolationSampling::Sample:
        return perspective ? "sample_perspective"_s : "sample_no_perspective"_s;
    case InterpolationSampling::Either:
    case InterpolationSampling::First:
        break;
    }
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

// Maps a builtin to its complete Metal attribute, brackets included. The depth mode matters for
// FragDepth alone. There is no default case, so a value without a return of its own ends at the
// assert and not in malformed output.
Orrin::ASCIILiteral builtinAttribute(Builtin builtin, AST::DepthMode depthMode)
{
    switch (builtin) {
    case Builtin::ClipDistances:
        return "[[clip_distance]]"_s;
    case Builtin::FragDepth:
        switch (depthMode) {
        case AST::DepthMode::Any:
            return "[[depth(any)]]"_s;
        case AST::DepthMode::Less:
            return "[[depth(less)]]"_s;
        case AST::DepthMode::Greater:
            return "[[depth(greater)]]"_s;
        }
        break;
    case Builtin::FrontFacing:
        return "[[front_facing]]"_s;
    case Builtin::GlobalInvocationId:
        return "[[thread_position_in_grid]]"_s;
    case Builtin::InstanceIndex:
        return "[[instance_id]]"_s;
    case Builtin::LocalInvocationId:
        return "[[thread_position_in_threadgroup]]"_s;
    case Builtin::LocalInvocationIndex:
        return "[[thread_index_in_threadgroup]]"_s;
    case Builtin::NumSubgroups:
        return "[[simdgroups_per_threadgroup]]"_s;
    case Builtin::NumWorkgroups:
        return "[[threadgroups_per_grid]]"_s;
    case Builtin::Position:
        return "[[position]]"_s;
    case Builtin::PrimitiveIndex:
        return "[[primitive_id]]"_s;
    case Builtin::SampleIndex:
        return "[[sample_id]]"_s;
    case Builtin::SampleMask:
        return "[[sample_mask]]"_s;
    case Builtin::SubgroupId:
        return "[[simdgroup_index_in_threadgroup]]"_s;
    case Builtin::SubgroupInvocationId:
        return "[[thread_index_in_simdgroup]]"_s;
    case Builtin::SubgroupSize:
        return "[[threads_per_simdgroup]]"_s;
    case Builtin::ThreadsPerThreadgroup:
        return "[[threads_per_threadgroup]]"_s;
    case Builtin::VertexIndex:
        return "[[vertex_id]]"_s;
    case Builtin::WorkgroupId:
        return "[[threadgroup_position_in_grid]]"_s;
    // The entry-point rewrite computes these from other builtins before the writer runs.
    case Builtin::GlobalInvocationIndex:
    case Builtin::WorkgroupIndex:
        break;
    }
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

// An absent role matches nothing, not even an empty list. Callers that treat "no structure"
// differently have to test for it first, as the builtin attribute does.
bool structureRoleIs(const std::optional<AST::StructureRole>& role, std::initializer_list<AST::StructureRole> roles)
{
    return role && std::find(roles.begin(), roles.end(), *role) != roles.end();
}

} // namespace

// Metal needs a function declared before it is called, hence the walk order. visitedFunctions
// outlives this call, so a helper shared by two entry points is written once, in front of the
// first of them.
void FunctionDefinitionWriter::visit(AST::Function& function)
{
    // The callees are written before their first caller, in the order a recursive walk would take.
    walkCalleesFirst(shaderModule.callGraph(), function, visitedFunctions, [](const CallGraph::Callee&) { }, [&](AST::Function& written) {
        writeFunction(written);
    });
}

void FunctionDefinitionWriter::writeFunction(AST::Function& function)
{
    // The attributes come first for more than syntax: visiting the stage attribute sets
    // entryPointStage, which the inlining test and the group attributes of the parameters read
    // further down.
    for (auto& attribute : function.attributes()) {
        visit(attribute.get());
        body.append(' ');
    }

    if (!entryPointStage && shouldForceInlining(function))
        body.append("__attribute__((always_inline)) "_s);

    if (auto* returnType = function.maybeReturnType())
        visit(returnType->inferredType(), false);
    else
        body.append("void"_s);
    body.append(' ', function.name().id(), '(');

    bool first = true;
    for (auto& parameter : function.parameters()) {
        if (!first)
            body.append(", "_s);
        first = false;
        // A stage-in parameter gets [[stage_in]] after its own attributes, and a bind group
        // becomes a reference into constant memory. The other two roles are written as plain
        // parameters.
        switch (parameter.get().role()) {
        case AST::ParameterRole::StageIn:
            visit(parameter.get());
            body.append(" [[stage_in]]"_s);
            break;
        case AST::ParameterRole::BindGroup:
            visitArgumentBufferParameter(parameter.get());
            break;
        case AST::ParameterRole::UserDefined:
        case AST::ParameterRole::PackedResource:
            visit(parameter.get());
            break;
        }
    }
    // The stage is needed up to the last parameter, where [[buffer(n)]] depends on it. It is
    // cleared here because a helper has no stage attribute that would overwrite it, and would
    // otherwise be written as if it were an entry point.
    entryPointStage = std::nullopt;

    // Set just while the body is written, so code that runs between functions sees null.
    currentFunction = &function;
    body.append(")\n"_s);
    visit(function.body());
    body.append("\n\n"_s);
    currentFunction = nullptr;
}

// The role is visible to the type and attribute writers through parameterRole, and SetForScope
// puts the former value back on return. The attributes follow the name, as Metal's grammar
// demands.
void FunctionDefinitionWriter::visit(AST::Parameter& parameter)
{
    Orrin::SetForScope role(parameterRole, std::optional<AST::ParameterRole>(parameter.role()));
    const Type* type = parameter.typeName().inferredType();
    // A true result means that the type has already been written in its texture form, so writing
    // it again would put two types in front of the name.
    if (!emitTextureReference(type))
        visit(type, false);
    body.append(' ', parameter.name().id());
    for (auto& attribute : parameter.attributes()) {
        body.append(' ');
        visit(attribute.get());
    }
}

// Writes a bind group as, for example, "constant T& name [[buffer(0)]]". The reference lets the
// shader read the argument buffer in place, and the index comes from the group attribute visited
// in the loop.
void FunctionDefinitionWriter::visitArgumentBufferParameter(AST::Parameter& parameter)
{
    body.append("constant "_s);
    visit(parameter.typeName().inferredType(), false);
    body.append("& "_s, parameter.name().id());
    for (auto& attribute : parameter.attributes()) {
        body.append(' ');
        visit(attribute.get());
    }
}

void FunctionDefinitionWriter::visit(AST::Variable& variable)
{
    serializeVariable(variable);
}

void FunctionDefinitionWriter::serializeVariable(AST::Variable& variable)
{
    // Uses of a constant are written as its value.
    if (variable.flavor() == AST::VariableFlavor::Const)
        return;

    Orrin::SetForScope role(variableRole, std::optional<AST::VariableRole>(variable.role()));
    const Type* type = variable.storeType();
    auto* initializer = variable.maybeInitializer();

    // An external texture becomes one aggregate with six members. The initializer is written six
    // times, each time with a suffix glued on, so an initializer written as "t" gives
    // t_FirstPlane, t_SecondPlane and so on. Its text therefore has to end in a name.
    if (isTextureExternal(type)) {
        ORRIN_RELEASE_ASSERT(initializer);
        body.append("texture_external "_s, variable.name().id(), " { "_s);
        // Aggregate initialization goes by position, so this order has to match the fields of
        // texture_external in the prelude. A field added or moved there needs the same change
        // here.
        static constexpr Orrin::ASCIILiteral planes[] = { "_FirstPlane"_s, "_SecondPlane"_s, "_UVRemapMatrix"_s, "_ColorSpaceConversionMatrix"_s, "_PrimariesConversionMatrix"_s, "_VisibleSize"_s };
        bool first = true;
        for (auto plane : planes) {
            if (!first)
                body.append(", "_s);
            first = false;
            visit(*initializer);
            body.append(plane);
        }
        body.append(" }"_s);
        return;
    }

    // References into storage and uniform memory are remembered by name, before the declaration is
    // written, so the name is already known when later text is produced.
    if (auto* reference = std::get_if<Types::Reference>(type); reference && (reference->addressSpace == AddressSpace::Storage || reference->addressSpace == AddressSpace::Uniform))
        bufferReferenceNames.add(variable.name().id());

    auto* qualifier = variable.maybeQualifier();
    bool isThreadgroup = qualifier && qualifier->addressSpace() == AddressSpace::Workgroup;
    if (isThreadgroup)
        body.append("threadgroup "_s);
    if (!emitTextureReference(type))
        visit(type, false);
    body.append(' ', variable.name().id());
    // An override ends after its name: neither its initializer nor the zero braces below are
    // written for it.
    if (variable.flavor() == AST::VariableFlavor::Override)
        return;
    // WGSL gives a variable without an initializer the value zero, while a Metal local would hold
    // garbage. The empty braces make up for that.
    if (initializer) {
        body.append(" = "_s);
        visit(type, *initializer);
    } else if (!isThreadgroup) {
        // Metal allows no initializer on threadgroup memory; the preparation zeroes it in the entry point instead.
        body.append(" { }"_s);
    }
}

// A const assertion is settled at compile time and leaves nothing to run, so no Metal text is
// produced.
void FunctionDefinitionWriter::visit(AST::ConstAssert&)
{
}

void FunctionDefinitionWriter::visit(AST::Attribute& attribute)
{
    AST::Visitor::visit(attribute);
}

// The layout reaches host-shareable memory through the packed twins' padding, the workgroup size reaches the
// host through the entry point's reflection record.
void FunctionDefinitionWriter::visit(AST::AlignAttribute&) { }
void FunctionDefinitionWriter::visit(AST::SizeAttribute&) { }
void FunctionDefinitionWriter::visit(AST::WorkgroupSizeAttribute&) { }

// Gives the member's index within its argument buffer, so @binding(3) becomes [[id(3)]].
void FunctionDefinitionWriter::visit(AST::BindingAttribute& attribute)
{
    body.append("[[id("_s, attributeValue(attribute.value()), ")]]"_s);
}

// With maxBuffersPerVertexStage at 8 the highest index is 7, so in a vertex entry point group 0
// lands in buffer 7 and group 1 in buffer 6. In other stages the group number is the buffer index.
// A group above the highest index keeps its number, which keeps the subtraction from going
// negative.
void FunctionDefinitionWriter::visit(AST::GroupAttribute& attribute)
{
    int64_t group = attributeValue(attribute.value());
    int64_t buffer = group;
    // Vertex buffers take the low buffer indices, so a vertex entry point's bind groups count down from the top.
    if (entryPointStage == ShaderStage::Vertex) {
        int64_t highest = static_cast<int64_t>(shaderModule.configuration().maxBuffersPerVertexStage) - 1;
        if (group <= highest)
            buffer = highest - group;
    }
    body.append("[[buffer("_s, buffer, ")]]"_s);
}

void FunctionDefinitionWriter::visit(AST::LocationAttribute& attribute)
{
    using Role = AST::StructureRole;
    // Without an enclosing structure the location has no Metal form here and is dropped.
    if (!structureRole)
        return;
    int64_t location = attributeValue(attribute.value());
    // Location 2 becomes attribute(2) on vertex input, user(loc2) between the stages and color(2)
    // on fragment output. Metal matches vertex outputs to fragment inputs by the user name, so
    // both sides must keep the same spelling.
    switch (*structureRole) {
    case Role::VertexInput:
        body.append("[[attribute("_s, location, ")]]"_s);
        break;
    case Role::FragmentInput:
    case Role::VertexOutput:
    case Role::VertexOutputWrapper:
        body.append("[[user(loc"_s, location, ")]]"_s);
        break;
    case Role::FragmentOutput:
    case Role::FragmentOutputWrapper:
        body.append("[[color("_s, location, ")]]"_s);
        break;
    default:
        break;
    }
}

// Chooses the source for dual-source blending, which has a meaning on fragment output alone. In
// other roles the attribute is dropped.
void FunctionDefinitionWriter::visit(AST::BlendSrcAttribute& attribute)
{
    if (structureRole == AST::StructureRole::FragmentOutput)
        body.append("[[index("_s, attributeValue(attribute.value()), ")]]"_s);
}

// Dropped outside vertex output, so a structure used in another role can carry the attribute
// without producing text that Metal would reject there.
void FunctionDefinitionWriter::visit(AST::InvariantAttribute&)
{
    if (structureRoleIs(structureRole, { AST::StructureRole::VertexOutput, AST::StructureRole::VertexOutputWrapper }))
        body.append("[[invariant]]"_s);
}

void FunctionDefinitionWriter::visit(AST::InterpolateAttribute& attribute)
{
    body.append("[["_s, sampleMode(attribute.type(), attribute.sampling()), "]]"_s);
}

void FunctionDefinitionWriter::visit(AST::BuiltinAttribute& attribute)
{
    using Role = AST::StructureRole;
    // Without a role the builtin sits directly on a parameter and is written. Inside a structure
    // it is written for the four output roles alone. The separate test for a present role is
    // needed because structureRoleIs also returns false when there is none.
    if (structureRole && !structureRoleIs(structureRole, { Role::VertexOutput, Role::VertexOutputWrapper, Role::FragmentOutput, Role::FragmentOutputWrapper }))
        return;
    body.append(builtinAttribute(attribute.builtin(), attribute.depthMode()));
}

void FunctionDefinitionWriter::visit(AST::StageAttribute& attribute)
{
    switch (attribute.stage()) {
    case ShaderStage::Vertex:
        body.append("[[vertex]]"_s);
        break;
    case ShaderStage::Fragment:
        body.append("[[fragment]]"_s);
        break;
    case ShaderStage::Compute:
        body.append("[[kernel]]"_s);
        break;
    }
    // From here until the parameter list is finished, the writer treats the function as an entry
    // point.
    entryPointStage = attribute.stage();
}

// Forced inlining ---------------------------------------------------------------------------------------------

void FunctionDefinitionWriter::collectCallSiteInfo(AST::Function& function)
{
    // Each function is listed after its callees.
    auto noteCall = [&](const CallGraph::Callee& callee) {
        // add leaves an existing entry alone, so what is noted here accumulates over the callers
        // of a function.
        auto& info = callSiteInfo.add(callee.target, CallSiteInfo { }).entry->value;
        for (auto& callSite : callee.callSites) {
            auto& arguments = callSite.second->arguments();
            while (info.argumentKinds.size() < arguments.size())
                info.argumentKinds.append({ });
            for (unsigned index = 0; index < arguments.size(); ++index) {
                auto& kinds = info.argumentKinds[index];
                // Kinds are gathered per argument position. For the calls f(1, x) and f(y, x) with
                // run-time x and y, position 0 has seen both kinds and marks f as mixed, while
                // position 1 has seen Runtime alone.
                kinds.add(arguments[index].get().constantValue().hasValue() ? ArgumentKind::Constant : ArgumentKind::Runtime);
                if (kinds.containsAll({ ArgumentKind::Constant, ArgumentKind::Runtime }))
                    info.mixed = true;
            }
        }
    };
    // callSiteVisited is shared between entry points, so a common helper is listed and counted
    // once. The callee-first order of reachableFunctions is what the selection below relies on.
    walkCalleesFirst(shaderModule.callGraph(), function, callSiteVisited, noteCall, [&](AST::Function& finished) {
        reachableFunctions.append(&finished);
    });
}

// Fills forcedInlining, and has to run before functions are written: with an empty set no function
// gets the attribute. Below GPU family 9, or without a call graph, the set stays empty.
void FunctionDefinitionWriter::selectForcedInliningCallees()
{
    if (deviceState.gpuFamily < 9 || !shaderModule.hasCallGraph())
        return;
    auto& callGraph = shaderModule.callGraph();
    for (auto& entryPoint : callGraph.entryPoints()) {
        if (prepareResult.entryPoints.contains(entryPoint.originalName))
            collectCallSiteInfo(entryPoint.function);
    }
    if (reachableFunctions.isEmpty())
        return;

    // Capping the counts at 32 bits keeps the products of copies with call sites or source length
    // inside 64 bits, even when calls multiply through many levels.
    constexpr uint64_t maximumCopies = 0xffffffffu;
    // The length of the source text stands in for the size of the generated code.
    auto sizeOf = [](AST::Function& function) -> uint64_t { return function.span().length; };

    uint64_t budget = 0;
    for (auto* function : reachableFunctions)
        budget += sizeOf(*function);
    // Extra copies may add up to four times the reachable source: 1000 characters in total allow
    // 4000 characters of copies.
    budget *= 4;

    Orrin::HashMap<AST::Function*, uint64_t> copyCounts;
    // Going backwards visits callers before their callees, so a function's copy count is complete
    // by the time it is read. An entry point that nothing calls has no count and is taken as one
    // copy.
    for (size_t index = reachableFunctions.size(); index-- > 0;) {
        auto& function = *reachableFunctions[index];
        uint64_t copies = copyCounts.get(&function);
        if (!copies)
            copies = 1;

        // Returning an array or structure of 128 bytes or more counts as large. A type whose size
        // is not known does not, and entry points are left out.
        bool largeResult = false;
        if (!function.stage()) {
            if (auto* returnType = function.maybeReturnType()) {
                const Type* type = returnType->inferredType();
                if (type && (std::holds_alternative<Types::Array>(*type) || std::holds_alternative<Types::Struct>(*type))) {
                    auto size = type->maybeSize();
                    largeResult = size && *size >= 128;
                }
            }
        }

        // A large result is inlined whatever the budget says and is not charged to it. Its copy
        // count is kept, so its callees are multiplied accordingly.
        if (largeResult)
            forcedInlining.add(&function);
        else if (auto entry = callSiteInfo.find(&function); entry != callSiteInfo.end() && entry->value.mixed) {
            // One body exists in any case, so just the additional ones are charged: 3 copies of a
            // 200-character function cost 400.
            uint64_t cost = (copies - 1) * sizeOf(function);
            if (cost <= budget) {
                budget -= cost;
                forcedInlining.add(&function);
            } else
                copies = 1;
        } else
            copies = 1;

        // Passes the copies down the graph: a function with 3 copies and 2 call sites of g adds 6
        // to the count of g. Counts from several callers add up.
        if (auto* callees = callGraph.callees(function)) {
            for (auto& callee : *callees) {
                auto& count = copyCounts.add(callee.target, 0).entry->value;
                count = std::min<uint64_t>(count + copies * callee.callSites.size(), maximumCopies);
            }
        }
    }
}

// Relies on entryPointStage still holding the stage of the function being written, so it has to be
// asked before writeFunction clears it.
bool FunctionDefinitionWriter::shouldForceInlining(AST::Function& function)
{
    if (entryPointStage)
        return false;
    return forcedInlining.contains(&function);
}

} // namespace WGSL::Metal
