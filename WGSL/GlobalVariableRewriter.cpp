/*
 * Turns module-scope variables that functions read implicitly into explicit parameters, call
 * arguments and local definitions, one entry point at a time. Globals are first tabulated by name
 * and by group and binding, and each bound resource gains a companion variable for its length in
 * bytes. An entry point's call tree is then walked callees first, with the set `reads` carrying
 * the names a function needs up to its callers. What is left in `reads` at the entry point decides
 * its structures and parameters. The tables of globals and of finished callees are shared by
 * successive entry points, so collection has to run first.
 */
#include "WGSL/GlobalVariableRewriter.h"

#include "WGSL/GlobalVariableRewriterPrivate.h"
#include "WGSL/AST/ASTWalks.h"
#include "WGSL/ConstantValue.h"
#include "WGSL/TypeStore.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/Assertions.h"
#include "orrin/SetForScope.h"
#include "orrin/TypeCasts.h"
#include "orrin/text/StringConcatenate.h"

#include <algorithm>
#include <iterator>
#include <type_traits>
#include <variant>
#include <tuple>

namespace WGSL {

// Limit in bytes for the variables of one function; visitBody accepts a total of exactly this size
// and reports an error above it.
static constexpr uint32_t maximumFunctionVariablesSize = 32768;

// Picks the kind of binding by visiting the alternatives of the type variant. A null type gives
// Undefined, and an alternative with no branch of its own, such as a struct or an array, falls
// through to Buffer.
BindingType bindingTypeForType(const Type* type)
{
    if (!type)
        return BindingType::Undefined;
    return std::visit([](auto& alternative) -> BindingType {
        using Alternative = std::decay_t<decltype(alternative)>;
        if constexpr (std::is_same_v<Alternative, Types::Primitive>) {
            switch (alternative.kind) {
            case Types::Primitive::Sampler:
                return BindingType::Sampler;
            case Types::Primitive::SamplerComparison:
                return BindingType::SamplerComparison;
            case Types::Primitive::TextureExternal:
                return BindingType::TextureExternal;
            // These kinds are enumerant-like arguments of other types, not something that can be
            // bound, so they have no binding type.
            case Types::Primitive::AccessMode:
            case Types::Primitive::TexelFormat:
            case Types::Primitive::AddressSpace:
                return BindingType::Undefined;
            // Scalars and other plain primitives live in memory, so a resource of such a type is a
            // buffer.
            default:
                return BindingType::Buffer;
            }
        } else if constexpr (std::is_same_v<Alternative, Types::Texture>)
            return alternative.kind == Types::Texture::Kind::TextureMultisampled2d ? BindingType::TextureMultisampled : BindingType::Texture;
        else if constexpr (std::is_same_v<Alternative, Types::TextureDepth>)
            return alternative.kind == Types::TextureDepth::Kind::TextureDepthMultisampled2d ? BindingType::TextureMultisampled : BindingType::Texture;
        else if constexpr (std::is_same_v<Alternative, Types::TextureStorage>) {
            if (alternative.access == AccessMode::Write)
                return BindingType::TextureStorageWriteOnly;
            if (alternative.access == AccessMode::ReadWrite)
                return BindingType::TextureStorageReadWrite;
            // Reached for whatever access mode is neither Write nor ReadWrite, which makes
            // read-only the fallback.
            return BindingType::TextureStorageReadOnly;
        } else if constexpr (std::is_same_v<Alternative, Types::Function> || std::is_same_v<Alternative, Types::TypeConstructor>)
            ORRIN_RELEASE_ASSERT_NOT_REACHED();
        else
            return BindingType::Buffer;
    }, type->variant());
}

Orrin::ASCIILiteral bindingTypeName(BindingType type)
{
    // Indexed by the numeric value of the enumerator, so the entries must stay in enumerator
    // order. Adding or moving an enumerator without the same change here would shift the names.
    static constexpr Orrin::ASCIILiteral names[] = {
        "Undefined"_s, "Buffer"_s, "Texture"_s, "TextureMultisampled"_s, "TextureStorageReadOnly"_s,
        "TextureStorageReadWrite"_s, "TextureStorageWriteOnly"_s, "Sampler"_s, "SamplerComparison"_s, "TextureExternal"_s,
    };
    auto index = static_cast<size_t>(type);
    // A value past the end of the table gets the fallback name instead of an out-of-bounds read.
    return index < std::size(names) ? names[index] : "Undefined"_s;
}

Orrin::ASCIILiteral textureSampleTypeName(TextureSampleType type)
{
    // The position in this table is the enumerator's numeric value, as in bindingTypeName.
    static constexpr Orrin::ASCIILiteral names[] = { "Float"_s, "UnfilterableFloat"_s, "Depth"_s, "SignedInt"_s, "UnsignedInt"_s };
    auto index = static_cast<size_t>(type);
    return index < std::size(names) ? names[index] : "Undefined"_s;
}

Orrin::ASCIILiteral textureViewDimensionName(TextureViewDimension dimension)
{
    // Same indexing rule as the two tables above; note that the fallback below is spelled in lower
    // case here.
    static constexpr Orrin::ASCIILiteral names[] = { "1d"_s, "2d"_s, "2d_array"_s, "cube"_s, "cube-array"_s, "3d"_s };
    auto index = static_cast<size_t>(dimension);
    return index < std::size(names) ? names[index] : "undefined"_s;
}

RewriteGlobalVariables::RewriteGlobalVariables(ShaderModule& module, const Orrin::HashMap<Orrin::String, PipelineLayout*>& pipelineLayouts, Orrin::HashMap<Orrin::String, Reflection::EntryPointInformation>& preparedEntryPoints)
    : module(module)
    , pipelineLayouts(pipelineLayouts)
    , preparedEntryPoints(preparedEntryPoints)
{
}

// Stops at the first error. Entry points prepared before it keep their records in
// preparedEntryPoints, so a caller has to look at the returned message before using that map.
std::optional<CompilationMessage> RewriteGlobalVariables::run()
{
    if (auto error = collectGlobals())
        return error;
    auto& entryPoints = module.callGraph().entryPoints();
    for (size_t i = 0; i < entryPoints.size(); ++i) {
        auto error = visitEntryPoint(entryPoints[i]);
        // Advances before the error test and also for an entry point that was skipped for want of
        // a layout, so the index keeps matching the position in the call graph's list.
        ++entryPointIndex;
        if (error)
            return error;
    }
    return std::nullopt;
}

// Gives the number of buffer slots of a stage. The result is a count, so valid indices run from 0
// to one less than it.
static uint32_t maximumBufferCount(const Configuration& configuration, ShaderStage stage)
{
    switch (stage) {
    case ShaderStage::Vertex:
        return configuration.maxBuffersPerVertexStage;
    case ShaderStage::Fragment:
        return configuration.maxBuffersPerFragmentStage;
    case ShaderStage::Compute:
        return configuration.maxBuffersPerComputeKernel;
    }
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

// Fills the lookup tables in two passes. The first records the declared variables and checks their
// groups; the second adds the length companions, whose binding numbers depend on the complete,
// sorted list of each group. Returns an error when a group does not fit.
std::optional<CompilationMessage> RewriteGlobalVariables::collectGlobals()
{
    // A group must fit the buffer table of every stage that reads it, so judge it by the stages of the entry
    // points that use one of its resources; a group no entry point uses keeps the vertex limit.
    Orrin::HashMap<uint64_t, Orrin::OptionSet<ShaderStage>> stagesByGroup;
    for (auto& entryPoint : module.callGraph().entryPoints()) {
        for (auto* global : entryPoint.usedGlobals) {
            if (global->resource)
                stagesByGroup.ensure(global->resource->group, [] { return Orrin::OptionSet<ShaderStage> { }; }).entry->value.add(entryPoint.stage);
        }
    }

    // A bound variable with its group and binding copied out, so that the companions can be
    // created in sorted order after the declarations have been walked.
    struct Resource {
        AST::Variable* variable;
        uint32_t group;
        uint32_t binding;
    };
    Orrin::Vector<Resource> resources;

    auto& configuration = module.configuration();
    // Packing a resource appends its structure's packed twin to the declarations, so the walk goes by index
    // over the declarations present when it starts (the twins are structures, not variables).
    size_t declarationCount = module.declarations().size();
    for (size_t index = 0; index < declarationCount; ++index) {
        auto* variable = Orrin::dynamicDowncast<AST::Variable>(module.declarations()[index].get());
        if (!variable)
            continue;
        std::optional<uint32_t> group = variable->group();
        if (group) {
            // A group without a binding stops here, because the binding is dereferenced without a
            // further test below.
            ORRIN_RELEASE_ASSERT(variable->binding());
            Orrin::OptionSet<ShaderStage> stages { ShaderStage::Vertex };
            auto used = stagesByGroup.find(*group);
            if (used != stagesByGroup.end())
                stages = used->value;
            // The group has to pass the limit of each stage in the set. With a limit of 8, group 7
            // is accepted and group 8 is rejected; the first stage to fail, in the order listed,
            // supplies the limit quoted in the message.
            for (auto candidate : { ShaderStage::Vertex, ShaderStage::Fragment, ShaderStage::Compute }) {
                if (!stages.contains(candidate))
                    continue;
                uint32_t limit = maximumBufferCount(configuration, candidate);
                if (*group >= limit)
                    return CompilationMessage { Orrin::makeString("global has buffer index "_s, *group, " which exceeds the max allowed buffer index "_s, limit, " for this stage"_s), SourceSpan::empty() };
            }
        }

        // Stays empty for variables with no group, such as private or workgroup ones. They are
        // still entered in `globals`, since they must be threaded through calls as well.
        std::optional<CallGraph::Resource> resource;
        if (group)
            resource = CallGraph::Resource { *group, *variable->binding() };
        globals.add(variable->name().id(), CallGraph::Global { resource, variable });

        // The tables below are keyed by group and binding, so an unbound variable has no place in
        // them.
        if (!group)
            continue;
        uint32_t binding = *variable->binding();
        globalsByBinding.add(std::make_pair(*group, binding), variable);
        groupBindingMap.ensure(*group, [] { return Orrin::Vector<std::pair<uint32_t, Orrin::String>> { }; }).entry->value.append(std::make_pair(binding, variable->name().id()));
        packResource(*variable);
        resources.append(Resource { variable, *group, binding });
    }

    for (auto& entry : groupBindingMap) {
        auto& list = entry.value;
        // Sorting by binding puts the highest number last, which the numbering of the companions
        // below depends on.
        std::sort(list.begin(), list.end(), [](auto& a, auto& b) { return a.first < b.first; });
    }
    // Ordering by group and then binding makes the companion numbers depend on the bindings and
    // not on the order of declarations in the source.
    std::sort(resources.begin(), resources.end(), [](auto& a, auto& b) { return std::tie(a.group, a.binding) < std::tie(b.group, b.binding); });

    for (auto& resource : resources) {
        auto& builder = module.astBuilder();
        // The companion is a u32 variable with no initializer, named after its resource: `buf`
        // gets `__buf_ArrayLength`. It is entered in the tables here and not appended to the
        // module's declarations.
        auto& companion = builder.construct<AST::Variable>(SourceSpan::empty(), AST::VariableFlavor::Var,
            AST::Identifier::make(Orrin::makeString("__"_s, resource.variable->name().id(), "_ArrayLength"_s)),
            nullptr, &bufferLengthType(), nullptr, AST::ReferenceWrapperVector<AST::Attribute> { });
        companion.setReferenceType(&bufferLengthReferenceType());
        companion.setStoreType(module.types().u32Type());

        auto& list = groupBindingMap.find(resource.group)->value;
        // Takes the next number after the highest in the group. If a group has bindings 0 and 2,
        // the companion of 0 becomes 3 and, since that is now last in the list, the companion of 2
        // becomes 4.
        uint32_t binding = list.last().first + 1;
        list.append(std::make_pair(binding, companion.name().id()));
        // Registering the companion as a global lets it be read, threaded through calls and bound
        // in the same way as a declared resource.
        globals.add(companion.name().id(), CallGraph::Global { CallGraph::Resource { resource.group, binding }, &companion });
        // The two maps are inverses: one leads from a resource to its length, the other from a
        // length back to its resource.
        bufferLengthVariables.add(resource.variable, &companion);
        bufferLengthOwners.add(&companion, resource.variable);
    }
    return std::nullopt;
}

// True when the function's return value carries the invariant attribute itself, or when it returns
// a struct with at least one invariant member. A function without a return type, or with one that
// has no inferred type, gives false.
static bool returnsInvariantPosition(const AST::Function& function)
{
    if (function.returnInvariant())
        return true;
    auto* returnType = function.maybeReturnType();
    if (!returnType || !returnType->inferredType())
        return false;
    auto* structType = std::get_if<Types::Struct>(returnType->inferredType());
    if (!structType)
        return false;
    for (auto& member : structType->structure.members()) {
        if (member.get().invariant())
            return true;
    }
    return false;
}

// Prepares one entry point: resets the per-entry state, fills in its reflection record, walks the
// function and its callees, then generates structures and parameters from the collected reads. An
// error from any stage is returned at once, which leaves the later stages undone.
std::optional<CompilationMessage> RewriteGlobalVariables::visitEntryPoint(const CallGraph::EntryPoint& entryPoint)
{
    auto layout = pipelineLayouts.find(entryPoint.originalName);
    // An entry point absent from the map was not asked for and is left alone. This differs from
    // one present with a null layout, which gets a generated layout below.
    if (layout == pipelineLayouts.end())
        return std::nullopt;

    // These describe a single entry point and would leak into the next one. The record of visited
    // callees is deliberately not among them: a helper shared by two entry points must receive its
    // extra parameters once.
    reads.clear();
    argumentBufferStructTypes.clear();
    dynamicOffsetSlots.clear();
    generatedLayoutGroupIndices.clear();

    auto& function = entryPoint.function;
    auto added = preparedEntryPoints.add(entryPoint.originalName, Reflection::EntryPointInformation { });
    // The name must be new to the result map; an existing record would otherwise be extended with
    // the data of a second run.
    ORRIN_RELEASE_ASSERT(added.inserted);
    // Points into the map's own storage and is set anew for each entry point.
    entryPointInformation = &added.entry->value;
    stage = entryPoint.stage;
    entryPointInformation->originalName = entryPoint.originalName;
    entryPointInformation->mangledName = function.name().id();

    switch (stage) {
    case ShaderStage::Vertex:
        entryPointInformation->stageInformation = Reflection::VertexInformation { };
        entryPointInformation->positionInvariant = returnsInvariantPosition(function);
        break;
    case ShaderStage::Fragment:
        entryPointInformation->stageInformation = Reflection::FragmentInformation { };
        break;
    case ShaderStage::Compute: {
        entryPointInformation->usesWorkgroupIndex = entryPoint.usesWorkgroupIndex;
        entryPointInformation->usesGlobalInvocationIndex = entryPoint.usesGlobalInvocationIndex;
        for (auto& attribute : function.attributes()) {
            auto* workgroupSize = Orrin::dynamicDowncast<AST::WorkgroupSizeAttribute>(attribute.get());
            if (!workgroupSize)
                continue;
            // Keeps pointers to the size expressions, not evaluated numbers. The y and z pointers
            // may be null when the attribute gives fewer than three sizes.
            entryPointInformation->stageInformation = Reflection::ComputeInformation { { &workgroupSize->x(), workgroupSize->maybeY(), workgroupSize->maybeZ() } };
            break;
        }
        break;
    }
    }

    PipelineLayout* callerLayout = layout->value;
    // A layout from the caller is followed as given. Without one, a default layout is created
    // inside the reflection record and generatedLayout points at it, so it is null exactly when
    // the caller supplied a layout.
    if (callerLayout) {
        generatedLayout = nullptr;
        collectDynamicOffsetGlobals(*callerLayout);
    } else {
        entryPointInformation->defaultLayout = PipelineLayout { };
        generatedLayout = &*entryPointInformation->defaultLayout;
    }

    // Once this returns without an error, `reads` holds the globals needed by the entry point and
    // by the functions it reaches.
    visit(function);
    if (hasError())
        return result().error();

    // With no globals there is nothing to bind or materialize, but the dynamic offsets buffer is
    // handled separately from the reads and still has to be considered.
    if (reads.isEmpty()) {
        insertDynamicOffsetsBufferIfNeeded(function);
        return std::nullopt;
    }

    auto usedGlobalsOrError = determineUsedGlobals(entryPoint);
    if (auto* error = std::get_if<CompilationMessage>(&usedGlobalsOrError))
        return *error;
    auto& usedGlobals = std::get<UsedGlobals>(usedGlobalsOrError);

    Orrin::Vector<uint32_t> groups;
    if (callerLayout) {
        // Validation comes before insertStructs, so a layout that fails it is reported before any
        // structure is generated from it.
        if (auto error = errorValidatingTextureSamplerPairs(entryPoint, *callerLayout))
            return error;
        auto groupsOrError = insertStructs(*callerLayout, usedGlobals.resources);
        if (auto* error = std::get_if<CompilationMessage>(&groupsOrError))
            return *error;
        groups = std::move(std::get<Orrin::Vector<uint32_t>>(groupsOrError));
    } else
        groups = insertStructs(usedGlobals.resources);

    // The groups returned by insertStructs determine the parameters, so this step cannot move
    // ahead of it.
    insertParameters(function, groups);
    insertMaterializations(function, usedGlobals.resources);
    insertLocalDefinitions(function, usedGlobals.variables);
    validateUsedGlobals(usedGlobals);

    for (auto* global : usedGlobals.variables) {
        auto* qualifier = global->declaration->maybeQualifier();
        if (!qualifier || qualifier->addressSpace() != AddressSpace::Workgroup)
            continue;
        auto* type = global->declaration->storeType();
        uint32_t size = type ? type->size() : 0;
        // Rounds each variable up to a multiple of 16 bytes before adding it. A size of 20 gives
        // (20 + 15) & ~15 = 32, a size of 16 stays 16, and a missing store type adds 0.
        entryPointInformation->workgroupMemorySize += (size + 15) & ~15u;
    }
    return std::nullopt;
}

void RewriteGlobalVariables::visit(AST::CompoundStatement& statement)
{
    // Leaves the remaining statements unwalked after an error, so that nothing more is rewritten
    // on top of a failed step.
    auto& statements = statement.statements();
    for (size_t i = 0; i < statements.size(); ++i) {
        if (hasError())
            break;
        AST::Visitor::visit(statements[i].get());
    }
}

// ----- Threading globals through calls -----

void RewriteGlobalVariables::visit(AST::Function& function)
{
    // A call chain may be longer than any stack holds, so the callees are threaded from a work list of frames
    // rather than by recursion, in the same order: a callee is rewritten, and its parameters and call-site
    // arguments added, before its caller's body is walked.
    struct Frame {
        // One function in progress. `callees` may be null when the call graph has no entry for it,
        // `next` is the callee being handled, and `calleeReads` gathers what finished callees
        // need.
        AST::Function* function;
        const Orrin::Vector<CallGraph::Callee>* callees;
        size_t next { 0 };
        Orrin::OrderedHashSet<Orrin::String> calleeReads;
    };
    // Merges a finished callee's reads into its caller and only then moves on. `next` must not
    // advance earlier, because the caller's frame uses it to find the callee again once that
    // callee's frame is popped.
    auto gather = [&](Frame& frame, const Orrin::OrderedHashSet<Orrin::String>& calleeReads) {
        for (auto& name : calleeReads)
            frame.calleeReads.add(name);
        ++frame.next;
    };

    Orrin::Vector<Frame> frames;
    frames.append(Frame { &function, module.callGraph().callees(function), 0, { } });
    // If main calls a and a calls b, the frames grow to main, a, b. The body of b is walked first,
    // then a with the arguments for b already in its calls, then main. This ends because WGSL
    // forbids recursion, so the call graph has no cycles.
    while (!frames.isEmpty()) {
        auto& frame = frames.last();
        if (frame.callees && frame.next < frame.callees->size()) {
            auto& callee = (*frame.callees)[frame.next];
            auto visited = visitedCallees.find(callee.target);
            if (visited == visitedCallees.end()) {
                frames.append(Frame { callee.target, module.callGraph().callees(*callee.target), 0, { } });
                // Appending may move the frames in memory, so `frame` must not be touched after
                // it; the loop fetches it afresh.
                continue;
            }
            // The callee already has its extra parameters from an earlier visit, so only the calls
            // made by this caller still need the matching arguments.
            addCallSiteArguments(callee, visited->value);
            gather(frame, visited->value);
            continue;
        }

        visitBody(*frame.function, std::move(frame.calleeReads));
        if (hasError())
            return;
        frames.removeLast();
        // The last frame popped is the entry point itself. It has no call sites, so finishCallee
        // is not run for it and its reads stay in `reads`.
        if (frames.isEmpty())
            break;
        auto& caller = frames.last();
        gather(caller, finishCallee((*caller.callees)[caller.next]));
    }
}

// Walks one function with its callees' needs as the starting set, so `reads` ends up as their
// union with the function's own reads. Attributes, parameters and return type are walked too,
// because their expressions can also name globals.
void RewriteGlobalVariables::visitBody(AST::Function& function, Orrin::OrderedHashSet<Orrin::String>&& calleeReads)
{
    reads = std::move(calleeReads);

    // Names and sizes are counted per function: a local of one function must not hide a global in
    // the next.
    defs.clear();
    functionVariablesSize = 0;
    functionVariablesSizeOverflowed = false;
    def(function.name(), nullptr);

    currentFunction = &function;
    for (auto& attribute : function.attributes())
        visit(attribute.get());
    for (auto& parameter : function.parameters()) {
        if (!hasError())
            visit(parameter.get());
    }
    for (auto& attribute : function.returnAttributes())
        visit(attribute.get());
    if (auto* returnType = function.maybeReturnType())
        visitType(*returnType);
    if (!hasError())
        visit(function.body());
    currentFunction = nullptr;

    if (functionVariablesSizeOverflowed || functionVariablesSize > maximumFunctionVariablesSize)
        setError(CompilationMessage { Orrin::makeString("The combined byte size of all variables in this function exceeds "_s, maximumFunctionVariablesSize, " bytes"_s), function.span() });
}

// Appends a parameter to the callee for each global in `reads`, then one for each array length it
// needs through its own pointer parameters. The arguments are added in the same order by
// addCallSiteArguments, and parameters and arguments are matched by position, so the two loops
// must stay in step.
const Orrin::OrderedHashSet<Orrin::String>& RewriteGlobalVariables::finishCallee(const CallGraph::Callee& callee)
{
    auto& target = *callee.target;
    auto& builder = module.astBuilder();
    for (auto& name : reads) {
        auto global = globals.find(name);
        ORRIN_RELEASE_ASSERT(global != globals.end());
        auto& declaration = *global->value.declaration;
        AST::Expression* typeExpression = nullptr;
        // A `var` is passed by reference, so that writes in the callee reach the original. Other
        // declarations are passed by value, under their written type or, when they have none,
        // under the spelling of their store type.
        if (declaration.flavor() == AST::VariableFlavor::Var)
            typeExpression = declaration.referenceType();
        else if (declaration.maybeTypeName())
            typeExpression = declaration.maybeTypeName();
        else {
            auto& spelled = builder.construct<AST::IdentifierExpression>(SourceSpan::empty(), AST::Identifier::make(declaration.storeType()->toString()));
            spelled.setInferredType(declaration.storeType());
            typeExpression = &spelled;
        }
        ORRIN_RELEASE_ASSERT(typeExpression);
        // A packed resource keeps its role as a parameter, so that the callee can still tell its
        // layout from that of an ordinary value.
        auto role = declaration.role() == AST::VariableRole::PackedResource ? AST::ParameterRole::PackedResource : AST::ParameterRole::UserDefined;
        auto& parameter = builder.construct<AST::Parameter>(SourceSpan::empty(), AST::Identifier::make(name), *typeExpression, AST::ReferenceWrapperVector<AST::Attribute> { }, role);
        module.append(target.parameters(), std::ref(parameter));
    }

    // Roots are pointer parameters whose array length the callee asks for. For a parameter `p` the
    // callee gains a u32 parameter `__p_ArrayLength`.
    auto roots = arrayLengthRoots.find(&target);
    if (roots != arrayLengthRoots.end() && !roots->value.isEmpty()) {
        auto& u32 = builder.construct<AST::IdentifierExpression>(SourceSpan::empty(), AST::Identifier::make(Orrin::String("u32"_s)));
        u32.setInferredType(module.types().u32Type());
        for (auto& root : roots->value) {
            auto lengthName = Orrin::makeString("__"_s, root, "_ArrayLength"_s);
            // A root that is a global has its companion in `reads` and already got a parameter in
            // the loop above; a second one would duplicate the name.
            if (reads.contains(lengthName))
                continue;
            auto& parameter = builder.construct<AST::Parameter>(SourceSpan::empty(), AST::Identifier::make(lengthName), u32, AST::ReferenceWrapperVector<AST::Attribute> { }, AST::ParameterRole::UserDefined);
            module.append(target.parameters(), std::ref(parameter));
        }
    }

    // Has to come before the move below, which empties `reads`.
    addCallSiteArguments(callee, reads);
    // The reads move to the callee's record: the next walk starts its own set.
    return visitedCallees.add(&target, std::move(reads)).entry->value;
}

// Appends to the calls of one caller the arguments that match the parameters added in
// finishCallee: first the globals, then the lengths. It also runs for a callee finished earlier,
// since each caller has its own call sites.
void RewriteGlobalVariables::addCallSiteArguments(const CallGraph::Callee& callee, const Orrin::OrderedHashSet<Orrin::String>& calleeReads)
{
    auto& builder = module.astBuilder();
    for (auto& name : calleeReads) {
        auto* global = globals.getPointer(name);
        ORRIN_RELEASE_ASSERT(global);
        for (auto& callSite : callee.callSites) {
            auto& argument = builder.construct<AST::IdentifierExpression>(SourceSpan::empty(), AST::Identifier::make(name));
            argument.setInferredType(global->declaration->storeType());
            module.append(callSite.second->arguments(), std::ref(static_cast<AST::Expression&>(argument)));
            // Marks the identifier as inserted by this pass, which distinguishes it from an
            // argument written in the source.
            threadedArguments.add(&argument);
        }
    }

    auto roots = arrayLengthRoots.find(callee.target);
    if (roots == arrayLengthRoots.end())
        return;
    // Collected first and stored after the loop, because adding to arrayLengthRoots while `roots`
    // points into it could invalidate that iterator.
    Orrin::Vector<std::pair<AST::Function*, Orrin::String>> remembered;
    auto& parameters = callee.target->parameters();
    for (auto& root : roots->value) {
        if (calleeReads.contains(Orrin::makeString("__"_s, root, "_ArrayLength"_s)))
            continue;
        // Starts past the last parameter, so a root that is not found trips the assertion below.
        // New arguments go to the end, so a parameter's index is also the index of its argument.
        size_t position = parameters.size();
        for (size_t i = 0; i < parameters.size(); ++i) {
            if (parameters[i].get().name().id() == root) {
                position = i;
                break;
            }
        }
        for (auto& callSite : callee.callSites) {
            auto& arguments = callSite.second->arguments();
            ORRIN_RELEASE_ASSERT(position < arguments.size());
            unsigned offset = 0;
            // Traces the argument back to the variable it comes from. For `&buf.data` with `data`
            // at byte 16, the root is `buf` and the offset 16, so the callee receives the length
            // of `buf` less 16 bytes, counted from where its pointer starts.
            auto& base = getBase(arguments[position].get(), offset);
            auto& rootName = Orrin::downcast<AST::IdentifierExpression>(base).identifier().id();
            module.append(arguments, std::ref(lengthExpression(lengthVariable(rootName), offset)));
            remembered.append(std::make_pair(callSite.first, rootName));
        }
    }
    // When the root is itself a pointer parameter of the caller, the caller needs its length from
    // further up, so the request climbs one call at a time. For a global root, the walk of the
    // caller's body finds the companion instead.
    for (auto& [caller, rootName] : remembered)
        arrayLengthRoots.ensure(caller, [] { return Orrin::OrderedHashSet<Orrin::String> { }; }).entry->value.add(rootName);
}

// Strips field accesses and unary operators such as & and * down to the root identifier, adding
// the offsets of the fields passed to `offset`. The caller must start `offset` at zero.
AST::Expression& RewriteGlobalVariables::getBase(AST::Expression& expression, unsigned& offset)
{
    auto& root = AST::walkAccessChain(expression, { AST::ChainLink::FieldAccess, AST::ChainLink::Unary }, [&](AST::FieldAccessExpression& access) {
        const Type* baseType = access.base().inferredType();
        // A base may be a reference, a pointer or a reference to a pointer, so both layers are
        // peeled off in that order before the struct is looked up.
        if (auto* reference = baseType ? std::get_if<Types::Reference>(baseType) : nullptr)
            baseType = reference->element;
        if (auto* pointer = baseType ? std::get_if<Types::Pointer>(baseType) : nullptr)
            baseType = pointer->element;
        auto* structType = baseType ? std::get_if<Types::Struct>(baseType) : nullptr;
        ORRIN_RELEASE_ASSERT(structType);
        auto& members = structType->structure.members();
        // A runtime-sized array can only be the last member of a struct, so any other field here
        // means the chain does not lead to one.
        ORRIN_RELEASE_ASSERT(!members.isEmpty() && members.last().get().name().id() == access.fieldName().id());
        offset += members.last().get().offset();
    });
    ORRIN_RELEASE_ASSERT(Orrin::is<AST::IdentifierExpression>(root));
    return root;
}

Orrin::String RewriteGlobalVariables::lengthName(const Orrin::String& rootName)
{
    // A resource's companion already carries the name: sharing it spares spelling and hashing it again.
    if (auto* global = globals.getPointer(rootName)) {
        if (auto* companion = bufferLengthVariables.get(global->declaration))
            return companion->name().id();
    }
    return Orrin::makeString("__"_s, rootName, "_ArrayLength"_s);
}

AST::IdentifierExpression& RewriteGlobalVariables::lengthVariable(const Orrin::String& rootName)
{
    auto& length = module.astBuilder().construct<AST::IdentifierExpression>(SourceSpan::empty(), AST::Identifier::make(lengthName(rootName)));
    length.setInferredType(module.types().u32Type());
    return length;
}

// Gives the number of bytes left after `offset`. With an offset of 16, a length of 80 gives
// max(80, 16) - 16 = 64, and a length of 10 gives max(10, 16) - 16 = 0.
AST::Expression& RewriteGlobalVariables::lengthExpression(AST::IdentifierExpression& length, unsigned offset)
{
    if (!offset)
        return length;
    // A buffer shorter than the member's offset holds none of the array: the subtraction saturates, so
    // that the length is 0 and not a wrapped huge count that would defeat every clamp built on it.
    auto& builder = module.astBuilder();
    auto& limit = unsigned32Literal(offset);
    AST::ReferenceWrapperVector<AST::Expression> arguments;
    arguments.append(std::ref(static_cast<AST::Expression&>(length)));
    arguments.append(std::ref(static_cast<AST::Expression&>(limit)));
    auto& atLeastOffset = unsignedBuiltinCall("max"_s, std::move(arguments));
    auto& difference = builder.construct<AST::BinaryExpression>(SourceSpan::empty(), atLeastOffset, unsigned32Literal(offset), AST::BinaryOperation::Subtract);
    difference.setInferredType(module.types().u32Type());
    return difference;
}

// Builds a new node at each call, so a literal is not shared between two places in the tree; what
// is shared is the constant value behind it.
AST::Unsigned32Literal& RewriteGlobalVariables::unsigned32Literal(uint32_t value)
{
    auto& literal = module.astBuilder().construct<AST::Unsigned32Literal>(SourceSpan::empty(), value);
    literal.setInferredType(module.types().u32Type());
    literal.setEvaluation(Evaluation::Constant);
    // The same strides and offsets recur at every arrayLength: literals of one value share a copy-on-write
    // box. A handful of values covers ordinary modules; past it, a literal keeps a box of its own.
    for (auto& [known, constant] : unsignedConstants) {
        if (known == value) {
            literal.setConstantValue(constant);
            return literal;
        }
    }
    OptionalConstantValue constant { ConstantValue(value) };
    if (unsignedConstants.size() < 16)
        unsignedConstants.append(std::make_pair(value, constant));
    literal.setConstantValue(std::move(constant));
    return literal;
}

// Builds a call to a builtin whose result is u32. Type, evaluation and resolved target are set by
// hand so that the new node carries the same information as a call that has been through type
// checking.
AST::CallExpression& RewriteGlobalVariables::unsignedBuiltinCall(Orrin::ASCIILiteral name, AST::ReferenceWrapperVector<AST::Expression>&& arguments)
{
    auto& builder = module.astBuilder();
    auto& target = builder.construct<AST::IdentifierExpression>(SourceSpan::empty(), AST::Identifier::make(Orrin::String(name)));
    target.setInferredType(module.types().u32Type());
    auto& call = builder.construct<AST::CallExpression>(SourceSpan::empty(), target, std::move(arguments));
    call.setInferredType(module.types().u32Type());
    call.setEvaluation(Evaluation::Runtime);
    call.setResolvedTarget(Orrin::String(name));
    return call;
}

// Replaces the call by the bytes available to the array divided by its stride. If `buf` is 80
// bytes long and its array starts at byte 16 with a stride of 16, the result is (80 - 16) / 16 =
// 4. A partial element at the end is dropped by the integer division.
void RewriteGlobalVariables::rewriteArrayLength(AST::CallExpression& call)
{
    ORRIN_RELEASE_ASSERT(call.arguments().size() == 1);
    auto& argument = call.arguments()[0].get();
    unsigned offset = 0;
    auto& root = Orrin::downcast<AST::IdentifierExpression>(getBase(argument, offset));
    auto& rootName = root.identifier().id();
    auto& length = lengthVariable(rootName);
    auto& byteLength = lengthExpression(length, offset);

    auto* rootGlobal = globals.getPointer(rootName);
    // The root is a pointer parameter, whose buffer is known only to the callers. Recording it
    // makes finishCallee add the length parameter that the new expression refers to.
    if (!rootGlobal) {
        ORRIN_RELEASE_ASSERT(currentFunction);
        arrayLengthRoots.ensure(currentFunction, [] { return Orrin::OrderedHashSet<Orrin::String> { }; }).entry->value.add(rootName);
    }

    auto* pointer = argument.inferredType() ? std::get_if<Types::Pointer>(argument.inferredType()) : nullptr;
    ORRIN_RELEASE_ASSERT(pointer);
    auto* array = std::get_if<Types::Array>(pointer->element);
    ORRIN_RELEASE_ASSERT(array);
    unsigned size = array->element->size();
    unsigned alignment = array->element->alignment();
    // Rounds the element size up to its alignment: a vec3<f32> has size 12 and alignment 16,
    // giving (12 + 15) / 16 * 16 = 16. An alignment of 0 would divide by zero, so the size is used
    // as it is.
    unsigned stride = alignment ? (size + alignment - 1) / alignment * alignment : size;

    auto& quotient = module.astBuilder().construct<AST::BinaryExpression>(call.span(), byteLength, unsigned32Literal(stride), AST::BinaryOperation::Divide);
    quotient.setInferredType(module.types().u32Type());
    quotient.setEvaluation(Evaluation::Runtime);
    module.replace(call, quotient);
    module.setUsesDivision();

    // The original argument has left the tree with the replaced call, so the read of the resource
    // is recorded explicitly here.
    if (rootGlobal)
        readGlobal(rootName, *rootGlobal);
    // Records the companion when the root is a global. For a pointer parameter the name is not in
    // `globals`, and this does nothing.
    readVariable(length);
}

const CallGraph::Global* RewriteGlobalVariables::readVariable(AST::IdentifierExpression& identifier)
{
    auto& name = identifier.identifier().id();
    // The small table of globals first: most names are locals, which it turns away at once.
    auto* global = globals.getPointer(name);
    if (!global)
        return nullptr;
    return readGlobal(name, *global);
}

// Adds the global to `reads` and, on its first read, walks what its declaration depends on.
// Returns null when a local hides the name or the global is a `const`; a repeated read still
// returns the global.
const CallGraph::Global* RewriteGlobalVariables::readGlobal(const Orrin::String& name, CallGraph::Global& global)
{
    if (defs.contains(name))
        return nullptr;
    auto& declaration = *global.declaration;
    if (declaration.flavor() == AST::VariableFlavor::Const)
        return nullptr;
    // The name is added before its declaration is walked, so each declaration is walked once per
    // set of reads, however often it is named.
    if (reads.add(name).inserted) {
        // A variable read in the initializer of another is walked inside that walk, so a chain of overrides
        // that each read the one before would recurse once per link. Past a small depth, which no ordinary
        // module reaches, the walk is put off until the outermost read ends, with the short-circuit context
        // it would have had; the reads are then listed in that order.
        if (globalReadDepth >= maximumNestedGlobalReads) {
            deferredGlobalReads.append({ &declaration, shortCircuitStack });
            return &global;
        }
        walkGlobal(declaration);
        // Back at the outermost read, the postponed walks are worked off. walkGlobal raises the
        // depth again while it runs, so reads inside it cannot start this loop a second time; they
        // can only add to the list.
        if (!globalReadDepth) {
            while (!deferredGlobalReads.isEmpty() && !hasError()) {
                auto [deferred, context] = deferredGlobalReads.takeLast();
                SetForScope shortCircuits(shortCircuitStack, std::move(context));
                walkGlobal(*deferred);
            }
            // Drops what an error left behind, so that it cannot be picked up by a later read.
            deferredGlobalReads.clear();
        }
    }
    return &global;
}

// Visits the type, initializer and store type of a global, so that the overrides they mention are
// read as well. The depth is raised for the duration and restored on return.
void RewriteGlobalVariables::walkGlobal(AST::Variable& declaration)
{
    SetForScope depth(globalReadDepth, globalReadDepth + 1);
    if (auto* typeName = declaration.maybeTypeName())
        visitType(*typeName);
    if (auto* initializer = declaration.maybeInitializer())
        visit(*initializer);
    recordTypeReads(declaration.storeType());
}

void RewriteGlobalVariables::def(const AST::Identifier& name, AST::Variable* variable)
{
    // Only a definition that hides a global is ever looked up (readGlobal); the others need no entry.
    if (globals.contains(name.id()))
        defs.add(name.id(), variable);
}

// Follows a type inwards to find array sizes that are expressions, such as an override used as an
// element count. For a pointer to array<atomic<u32>, N> it passes the pointer, visits N, passes
// the atomic and stops at u32. Structs are not entered.
void RewriteGlobalVariables::recordTypeReads(const Type* type)
{
    while (type) {
        if (auto* array = std::get_if<Types::Array>(type)) {
            if (auto* count = std::get_if<AST::Expression*>(&array->size))
                visit(**count);
            type = array->element;
        } else if (auto* atomic = std::get_if<Types::Atomic>(type))
            type = atomic->element;
        else if (auto* reference = std::get_if<Types::Reference>(type))
            type = reference->element;
        else if (auto* pointer = std::get_if<Types::Pointer>(type))
            type = pointer->element;
        else
            break;
    }
}

void RewriteGlobalVariables::visit(AST::Parameter& parameter)
{
    def(parameter.name(), nullptr);
    for (auto& attribute : parameter.attributes())
        visit(attribute.get());
    visitType(parameter.typeName());
    // The inferred type is followed in addition to the written one, because an alias can hide an
    // array size that the written name does not show.
    recordTypeReads(parameter.typeName().inferredType());
}

void RewriteGlobalVariables::visit(AST::Variable& variable)
{
    def(variable.name(), &variable);
    for (auto& attribute : variable.attributes())
        visit(attribute.get());
    if (auto* typeName = variable.maybeTypeName())
        visitType(*typeName);
    if (auto* initializer = variable.maybeInitializer(); initializer && !hasError())
        visit(*initializer);
    // A declaration such as `let p = &values;` writes no type, so an override that sizes the array
    // is found only through the store type.
    recordTypeReads(variable.storeType());
}

// A bare identifier in type position names a type and not a variable, so it is skipped; the other
// forms may contain expressions and are visited.
void RewriteGlobalVariables::visitType(AST::Expression& type)
{
    if (!hasError() && !Orrin::is<AST::IdentifierExpression>(type))
        visit(type);
}

// Element type and count are both optional. The count is an ordinary expression and is visited as
// one, so a global named there is recorded as a read.
void RewriteGlobalVariables::visit(AST::ArrayTypeExpression& type)
{
    if (auto* element = type.maybeElementType())
        visitType(*element);
    if (auto* count = type.maybeElementCount(); count && !hasError())
        visit(*count);
}

// Only the arguments are visited, since the base name of a form such as `vec4<f32>` refers to a
// type.
void RewriteGlobalVariables::visit(AST::ElaboratedTypeExpression& type)
{
    for (auto& argument : type.arguments())
        visitType(argument.get());
}

void RewriteGlobalVariables::visit(AST::ReferenceTypeExpression& type)
{
    visitType(type.type());
}

// Entry to the pass. The call graph must have been built beforehand. The module is changed in
// place, and `preparedEntryPoints` receives one record for each entry point that has an entry in
// `pipelineLayouts`, up to the first error.
std::optional<CompilationMessage> rewriteGlobalVariables(ShaderModule& module, const Orrin::HashMap<Orrin::String, PipelineLayout*>& pipelineLayouts, Orrin::HashMap<Orrin::String, Reflection::EntryPointInformation>& preparedEntryPoints)
{
    ORRIN_RELEASE_ASSERT(module.hasCallGraph());
    RewriteGlobalVariables pass(module, pipelineLayouts, preparedEntryPoints);
    return pass.run();
}

} // namespace WGSL
