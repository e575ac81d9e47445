// Rewires a prepared entry point to read its resources out of its argument buffers: the buffer parameters, the
// dynamic-offsets parameter, one let per used resource, and the private and workgroup variables as locals.
#include "WGSL/GlobalVariableRewriterPrivate.h"

#include "WGSL/ConstantValue.h"
#include "WGSL/TypeStore.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/Assertions.h"
#include "orrin/TypeCasts.h"
#include "orrin/text/StringConcatenate.h"

#include <algorithm>

namespace WGSL {

// Turns the layout's groups and the entry point's used globals into parameters and leading
// statements of the function. The group parameters name structures recorded in
// `argumentBufferStructTypes`, so those structures have to be built before the parameters. Dynamic
// offsets pass through `dynamicOffsetSlots`: it must be filled first, because it decides both
// whether the offsets parameter exists and which resource lets are wrapped in a call. Resource
// lets and local definitions are both placed at the front of the body, so whichever step runs
// later ends up first.
void RewriteGlobalVariables::insertParameters(AST::Function& function, const Orrin::Vector<uint32_t>& groups)
{
    for (auto group : groups)
        insertParameter(function.span(), function, group, argumentBufferParameterName(group), nullptr, AST::ParameterRole::BindGroup);
    insertDynamicOffsetsBufferIfNeeded(function);
}

void RewriteGlobalVariables::insertParameter(const SourceSpan& span, AST::Function& function, uint32_t number, AST::Identifier&& name, AST::Expression* typeExpression, AST::ParameterRole role)
{
    auto& builder = module.astBuilder();
    // A null type expression means an argument buffer: the type name is rebuilt from the entry
    // point index and the group, so entry point 1 and group 2 give `__ArgumentBufferT_1_2`. It has
    // to stay the same spelling as `argumentBufferStructName`. The inferred type comes from
    // `finalizeArgumentBufferStruct` and is null if no structure was finalized for the group.
    if (!typeExpression) {
        auto& structName = builder.construct<AST::IdentifierExpression>(span, AST::Identifier::make(Orrin::makeString("__ArgumentBufferT_"_s, entryPointIndex, '_', number)));
        auto structType = argumentBufferStructTypes.find(number);
        structName.setInferredType(structType == argumentBufferStructTypes.end() ? nullptr : structType->value);
        typeExpression = &structName;
    }

    // The number ends up as the parameter's group attribute. Its literal is made by hand, so its
    // type and constant value are set here too.
    auto& literal = builder.construct<AST::AbstractIntegerLiteral>(span, static_cast<int64_t>(number));
    literal.setInferredType(module.types().abstractIntType());
    literal.setConstantValue(OptionalConstantValue(ConstantValue(number)));
    auto& attribute = builder.construct<AST::GroupAttribute>(span, literal);
    AST::ReferenceWrapperVector<AST::Attribute> attributes;
    attributes.append(std::ref(static_cast<AST::Attribute&>(attribute)));

    auto& parameter = builder.construct<AST::Parameter>(span, std::move(name), *typeExpression, std::move(attributes), role);
    module.append(function.parameters(), std::ref(parameter));
}

// Records the dynamic offset slot of each entry the current stage can see, keyed by group and
// binding, which is the key `insertMaterializations` looks up. The group number is the position in
// `bindGroupLayouts`. An entry with no slot for this stage adds nothing, so an empty map means
// that no resource needs an offset.
void RewriteGlobalVariables::collectDynamicOffsetGlobals(const PipelineLayout& layout)
{
    for (uint32_t group = 0; group < layout.bindGroupLayouts.size(); ++group) {
        for (auto& entry : layout.bindGroupLayouts[group].entries) {
            if (!entry.visibility.contains(stage))
                continue;
            if (auto slot = entry.*stageFields(stage).dynamicOffsetSlot)
                dynamicOffsetSlots.add(std::make_pair(group, entry.binding), *slot);
        }
    }
}

void RewriteGlobalVariables::insertDynamicOffsetsBufferIfNeeded(const SourceSpan& span, AST::Function& function)
{
    // Fragment entry points also read the depth range and the sample mask from this buffer.
    bool needed = !dynamicOffsetSlots.isEmpty() || (stage == ShaderStage::Fragment && (module.usesFragDepth() || module.usesSampleMask()));
    if (!needed)
        return;

    // The parameter's number is the stage's buffer limit itself: with a limit of 8 it is 8, one
    // past the numbers 0 to 7.
    auto& configuration = module.configuration();
    uint32_t number = configuration.maxBuffersPerVertexStage;
    if (stage == ShaderStage::Fragment)
        number = configuration.maxBuffersPerFragmentStage;
    else if (stage == ShaderStage::Compute)
        number = configuration.maxBuffersPerComputeKernel;

    // The spelled name is plain `u32`, but the inferred type is a read-only uniform pointer to
    // u32, and code that needs the real type must read the latter.
    auto& typeName = module.astBuilder().construct<AST::IdentifierExpression>(span, AST::Identifier::make(Orrin::String("u32"_s)));
    typeName.setInferredType(module.types().pointerType(AddressSpace::Uniform, module.types().u32Type(), AccessMode::Read));
    insertParameter(span, function, number, dynamicOffsetVariableName(), &typeName, AST::ParameterRole::UserDefined);
}

void RewriteGlobalVariables::insertDynamicOffsetsBufferIfNeeded(AST::Function& function)
{
    insertDynamicOffsetsBufferIfNeeded(function.span(), function);
}

// Gives the body one let per resource, under the resource's own name, so existing uses in the body
// resolve to it unchanged. For group 0 and a variable `data` the result is `let data =
// __ArgumentBuffer_0.data`. Each let goes in at position 0, so they end up in reverse order of the
// walk; that does no harm, since an initializer refers only to the parameter and never to another
// let.
void RewriteGlobalVariables::insertMaterializations(AST::Function& function, const UsedResources& resources)
{
    auto& builder = module.astBuilder();
    auto& statements = function.body().statements();
    for (auto& group : resources) {
        uint32_t groupNumber = static_cast<uint32_t>(group.key);
        auto& base = builder.construct<AST::IdentifierExpression>(function.span(), argumentBufferParameterName(groupNumber));

        for (auto& binding : group.value) {
            auto& variable = *binding.value->declaration;
            auto* type = variable.storeType();

            Orrin::String fieldName = variable.name().id();
            if (isPrimitive(type, Types::Primitive::TextureExternal)) {
                fieldName = Orrin::makeString("__"_s, fieldName);
                module.setUsesExternalTextures();
            }
            AST::Expression* initializer = &builder.construct<AST::FieldAccessExpression>(SourceSpan::empty(), base, AST::Identifier::make(fieldName));

            // A resource with a dynamic offset is read through a call: slot 2 gives
            // `__dynamicOffset(__ArgumentBuffer_0.data, 2)`. The call target's inferred type is a
            // pointer with the address space and access mode of the variable's reference, which is
            // why a missing reference type is fatal here.
            auto slot = dynamicOffsetSlots.find(std::make_pair(groupNumber, static_cast<uint32_t>(binding.key)));
            if (variable.binding() && slot != dynamicOffsetSlots.end()) {
                auto* referenceType = variable.referenceType() ? variable.referenceType()->inferredType() : nullptr;
                auto* reference = referenceType ? std::get_if<Types::Reference>(referenceType) : nullptr;
                ORRIN_RELEASE_ASSERT(reference);
                auto& target = builder.construct<AST::IdentifierExpression>(SourceSpan::empty(), AST::Identifier::make(Orrin::String("__dynamicOffset"_s)));
                target.setInferredType(module.types().pointerType(reference->addressSpace, type, reference->accessMode));
                AST::ReferenceWrapperVector<AST::Expression> arguments;
                arguments.append(std::ref(*initializer));
                arguments.append(std::ref(static_cast<AST::Expression&>(unsigned32Literal(slot->value))));
                initializer = &builder.construct<AST::CallExpression>(SourceSpan::empty(), target, std::move(arguments));
            }

            ORRIN_RELEASE_ASSERT(variable.referenceType());
            auto& let = builder.construct<AST::Variable>(SourceSpan::empty(), AST::VariableFlavor::Let, AST::Identifier::make(variable.name().id()), nullptr, variable.referenceType(), initializer, AST::ReferenceWrapperVector<AST::Attribute> { });
            let.setRole(AST::VariableRole::PackedResource);
            // The let holds a reference to the resource, so its store type is the reference type
            // and not the type of the data behind it.
            let.setStoreType(variable.referenceType()->inferredType());
            auto& statement = builder.construct<AST::VariableStatement>(SourceSpan::empty(), let);
            module.insert(statements, 0, std::ref(static_cast<AST::Statement&>(statement)));
        }
    }
}

void RewriteGlobalVariables::insertLocalDefinitions(AST::Function& function, const Orrin::Vector<const CallGraph::Global*>& variables)
{
    auto& statements = function.body().statements();
    // In one insertion, last variable first as before: one at a time at the front cost the product of the
    // variables and the statements.
    AST::ReferenceWrapperVector<AST::Statement> declarations;
    declarations.reserveInitialCapacity(variables.size());
    // The statement wraps the global's own variable node, not a copy, so the module-scope
    // declaration and the local share one node.
    for (auto* global : variables)
        declarations.append(std::ref(static_cast<AST::Statement&>(module.astBuilder().construct<AST::VariableStatement>(global->declaration->span(), *global->declaration))));
    std::reverse(declarations.begin(), declarations.end());
    module.insertVector(statements, 0, declarations);
    // The count is also the index of the first statement after the new declarations.
    initializeVariables(function, variables, declarations.size());
}

} // namespace WGSL
