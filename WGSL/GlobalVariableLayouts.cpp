// The resource interface of an entry point: which globals it uses, the checks that wait for override values,
// the argument-buffer structures that follow a caller's layout, and the default layout when there is none.
#include "WGSL/GlobalVariableRewriterPrivate.h"

#include "WGSL/ConstantValue.h"
#include "WGSL/Evaluate.h"
#include "WGSL/TypeStore.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/Assertions.h"
#include "orrin/TypeCasts.h"
#include "orrin/text/StringConcatenate.h"

#include <algorithm>
#include <iterator>

namespace WGSL {

// ----- Used globals and layout checks -----

static constexpr uint32_t maximumPrivateVariablesSize = 32768;

using CheckedTypes = Orrin::Vector<const Type*, 16>;

// Sizes are read when the check runs, so that arrays sized by overrides count with their final element count.
static bool combinedSizeExceeds(const CheckedTypes& types, uint32_t limit)
{
    uint32_t sum = 0;
    bool overflowed = false;
    // A null type counts as 0 bytes, and a sum equal to the limit is accepted: 32768 private bytes
    // pass and 32769 do not.
    for (auto* type : types) {
        uint32_t size = type ? type->size() : 0;
        // Testing against the remaining room avoids wrapping, which could make a huge total look
        // small. With a sum of 4294967000 and a size of 500, the room test compares against
        // 4294966795 and reports overflow, where the addition would have wrapped to 204. The flag
        // stays set whatever the later sizes are.
        if (sum > UINT32_MAX - size) {
            overflowed = true;
            continue;
        }
        sum += size;
    }
    return overflowed || sum > limit;
}

// Sorts the names in `reads` three ways: overrides go to the reflection data through
// `usesOverride`, variables with a group and binding go to `resources`, and the others go to
// `variables`. Only a binding clash fails at once; the size limits are queued as override
// validations, because an array sized by an override has no final size yet.
std::variant<RewriteGlobalVariables::UsedGlobals, CompilationMessage> RewriteGlobalVariables::determineUsedGlobals(const CallGraph::EntryPoint& entryPoint)
{
    UsedGlobals usedGlobals;
    CheckedTypes workgroupTypes;
    CheckedTypes privateTypes;

    for (auto& name : reads) {
        auto global = globals.find(name);
        ORRIN_RELEASE_ASSERT(global != globals.end());
        auto& variable = *global->value.declaration;
        if (variable.flavor() == AST::VariableFlavor::Override) {
            usesOverride(variable);
            continue;
        }
        if (auto& resource = global->value.resource) {
            auto& bindings = usedGlobals.resources.ensure(resource->group, [] { return Orrin::HashMap<uint64_t, const CallGraph::Global*> { }; }).entry->value;
            // Two variables may share a binding in the module as long as one entry point does not
            // read both. The check is therefore made over the names read here and not over all
            // globals.
            if (!bindings.add(resource->binding, &global->value).inserted)
                return CompilationMessage { Orrin::makeString("entry point '"_s, entryPoint.originalName, "' uses two variables with the same resource binding: @group("_s, resource->group, ") @binding("_s, resource->binding, ')'), entryPoint.function.span() };
            continue;
        }
        usedGlobals.variables.append(&global->value);
        // A variable without a qualifier counts as private, as does one whose address space is
        // anything but workgroup.
        auto* qualifier = variable.maybeQualifier();
        if (qualifier && qualifier->addressSpace() == AddressSpace::Workgroup)
            workgroupTypes.append(variable.storeType());
        else
            privateTypes.append(variable.storeType());
    }

    auto span = entryPoint.function.span();
    uint32_t workgroupLimit = module.configuration().maximumCombinedWorkgroupVariablesSize;
    // The check runs after this method has returned, so it owns its list of types and its span. It
    // is queued even when the list is empty, in which case the sum is 0 and it passes.
    module.overrideValidations().append([span, types = std::move(workgroupTypes), workgroupLimit](const OverrideValues&) -> std::optional<CompilationMessage> {
        if (!combinedSizeExceeds(types, workgroupLimit))
            return std::nullopt;
        return CompilationMessage { Orrin::makeString("The combined byte size of all variables in the workgroup address space exceeds "_s, workgroupLimit, " bytes"_s), span };
    });
    module.overrideValidations().append([span, types = std::move(privateTypes)](const OverrideValues&) -> std::optional<CompilationMessage> {
        if (!combinedSizeExceeds(types, maximumPrivateVariablesSize))
            return std::nullopt;
        return CompilationMessage { Orrin::makeString("The combined byte size of all variables in the private address space exceeds "_s, maximumPrivateVariablesSize, " bytes"_s), span };
    });
    return usedGlobals;
}

// Records an override the entry point reads as a specialization constant. Only the five scalar
// types listed can be recorded; any other store type stops the program, so earlier stages must
// have settled abstract types.
void RewriteGlobalVariables::usesOverride(AST::Variable& variable)
{
    auto* type = variable.storeType();
    ORRIN_RELEASE_ASSERT(type);
    auto* primitive = std::get_if<Types::Primitive>(type);
    ORRIN_RELEASE_ASSERT(primitive);
    Reflection::SpecializationConstantType constantType;
    switch (primitive->kind) {
    case Types::Primitive::Bool:
        constantType = Reflection::SpecializationConstantType::Bool;
        break;
    case Types::Primitive::F32:
        constantType = Reflection::SpecializationConstantType::F32;
        break;
    case Types::Primitive::I32:
        constantType = Reflection::SpecializationConstantType::I32;
        break;
    case Types::Primitive::U32:
        constantType = Reflection::SpecializationConstantType::U32;
        break;
    case Types::Primitive::F16:
        constantType = Reflection::SpecializationConstantType::F16;
        break;
    default:
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    }
    // The key is what a host uses to set the value: the number for an override with an id, so id 7
    // gives the key \"7\", and otherwise the name as written in the source. The entry itself holds
    // the variable's current name, which may differ from the source name. The initializer may be
    // absent.
    auto key = variable.id() ? Orrin::makeString(*variable.id()) : variable.unmangledName().id();
    entryPointInformation->specializationConstants.add(key, Reflection::SpecializationConstant { variable.name().id(), constantType, variable.maybeInitializer() });
}

// Returns the first entry for the binding that the stage can see, or null when the group lies past
// the layout or nothing matches. The pointer refers into the layout's own entries, so it lasts
// only while they are not moved.
static const BindGroupLayoutEntry* findVisibleEntry(const PipelineLayout& layout, uint32_t group, uint32_t binding, ShaderStage stage)
{
    if (group >= layout.bindGroupLayouts.size())
        return nullptr;
    for (auto& entry : layout.bindGroupLayouts[group].entries) {
        if (entry.binding == binding && entry.visibility.contains(stage))
            return &entry;
    }
    return nullptr;
}

// Refuses a filtering sampler paired with a texture whose layout sample type is not plain float:
// unfilterable float, depth and both integer types all fail. It judges by the layout entries
// alone, not by the shader's types. A pair with an entry that is absent or of another kind is
// skipped, since `insertStructs` reports resources that lack a fitting entry.
std::optional<CompilationMessage> RewriteGlobalVariables::errorValidatingTextureSamplerPairs(const CallGraph::EntryPoint& entryPoint, const PipelineLayout& layout) const
{
    for (auto& pair : entryPoint.textureSamplerPairs) {
        auto* samplerEntry = findVisibleEntry(layout, pair.samplerGroup, pair.samplerBinding, stage);
        if (!samplerEntry)
            continue;
        auto* sampler = std::get_if<SamplerBindingLayout>(&samplerEntry->bindingMember);
        if (!sampler || sampler->type != SamplerBindingType::Filtering)
            continue;
        auto* textureEntry = findVisibleEntry(layout, pair.textureGroup, pair.textureBinding, stage);
        if (!textureEntry)
            continue;
        auto* texture = std::get_if<TextureBindingLayout>(&textureEntry->bindingMember);
        if (!texture || texture->sampleType == TextureSampleType::Float)
            continue;
        return CompilationMessage { Orrin::makeString("Shader is incompatible with layout pipeline: entry point '"_s, entryPoint.originalName,
            "' uses the filtering sampler at @group("_s, pair.samplerGroup, ") @binding("_s, pair.samplerBinding,
            ") with the texture at @group("_s, pair.textureGroup, ") @binding("_s, pair.textureBinding,
            "), whose sample type is "_s, textureSampleTypeName(texture->sampleType)), SourceSpan::empty() };
    }
    return std::nullopt;
}

// Queues an evaluation of each used initializer that depends on overrides, so that an error in it
// is reported once the override values are known. Initializers whose value does not depend on
// overrides are left out.
void RewriteGlobalVariables::validateUsedGlobals(const UsedGlobals& usedGlobals) const
{
    auto registerCheck = [&](const CallGraph::Global& global) {
        auto* initializer = global.declaration->maybeInitializer();
        if (!initializer || hasOverrideIndependentValue(*initializer))
            return;
        // The module is captured by reference rather than through this object, so the check does
        // not need the rewriter to be alive when it runs. The computed value is dropped here; only
        // an error matters.
        module.overrideValidations().append([&module = module, initializer](const OverrideValues& values) -> std::optional<CompilationMessage> {
            auto value = module.ensureOverrideValue(*initializer, values);
            if (auto* error = std::get_if<CompilationMessage>(&value))
                return *error;
            return std::nullopt;
        });
    };
    for (auto* global : usedGlobals.variables)
        registerCheck(*global);
    for (auto& group : usedGlobals.resources) {
        for (auto& binding : group.value)
            registerCheck(*binding.value);
    }
}

// ----- Argument buffers for a caller layout -----

static Orrin::String placeholderName(uint32_t id)
{
    return Orrin::makeString("__ArgumentBufferPlaceholder_"_s, id);
}

// Gives the texture kind for a layout entry that has no variable to take it from. The multisampled
// flag counts only for the 2d dimension, and a dimension not listed, one-dimensional included,
// becomes a 1d texture.
static Types::Texture::Kind sampledTextureKind(const TextureBindingLayout& texture)
{
    switch (texture.viewDimension) {
    case TextureViewDimension::TwoDimensional:
        return texture.multisampled ? Types::Texture::Kind::TextureMultisampled2d : Types::Texture::Kind::Texture2d;
    case TextureViewDimension::TwoDimensionalArray:
        return Types::Texture::Kind::Texture2dArray;
    case TextureViewDimension::Cube:
        return Types::Texture::Kind::TextureCube;
    case TextureViewDimension::CubeArray:
        return Types::Texture::Kind::TextureCubeArray;
    case TextureViewDimension::ThreeDimensional:
        return Types::Texture::Kind::Texture3d;
    default:
        return Types::Texture::Kind::Texture1d;
    }
}

// Storage textures have no cube kinds, so a cube dimension stops the program here.
// `storageTextureMatches` turns the same dimension into an ordinary mismatch, but that applies
// only to entries with a variable.
static Types::TextureStorage::Kind storageTextureKind(TextureViewDimension dimension)
{
    switch (dimension) {
    case TextureViewDimension::OneDimensional:
        return Types::TextureStorage::Kind::TextureStorage1d;
    case TextureViewDimension::TwoDimensional:
        return Types::TextureStorage::Kind::TextureStorage2d;
    case TextureViewDimension::TwoDimensionalArray:
        return Types::TextureStorage::Kind::TextureStorage2dArray;
    case TextureViewDimension::ThreeDimensional:
        return Types::TextureStorage::Kind::TextureStorage3d;
    default:
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    }
}

static AccessMode storageTextureAccessMode(StorageTextureAccess access)
{
    switch (access) {
    case StorageTextureAccess::WriteOnly:
        return AccessMode::Write;
    case StorageTextureAccess::ReadOnly:
        return AccessMode::Read;
    case StorageTextureAccess::ReadWrite:
        return AccessMode::ReadWrite;
    }
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

// Finds a type for a layout entry the shader does not use, so that its member still takes its
// place in the structure. Buffers become pointers to void because the layout says nothing of their
// contents, while the address space and access mode do come from the layout. A buffer type other
// than the two storage ones is treated as uniform.
const Type* RewriteGlobalVariables::placeholderType(const BindingMember& bindingMember)
{
    auto& types = module.types();
    if (auto* buffer = std::get_if<BufferBindingLayout>(&bindingMember)) {
        switch (buffer->type) {
        case BufferBindingType::Storage:
            return types.pointerType(AddressSpace::Storage, types.voidType(), AccessMode::ReadWrite);
        case BufferBindingType::ReadOnlyStorage:
            return types.pointerType(AddressSpace::Storage, types.voidType(), AccessMode::Read);
        default:
            return types.pointerType(AddressSpace::Uniform, types.voidType(), AccessMode::Read);
        }
    }
    if (std::holds_alternative<SamplerBindingLayout>(bindingMember))
        return types.samplerType();
    if (auto* texture = std::get_if<TextureBindingLayout>(&bindingMember)) {
        // A sample type the host does not define gets f32 texels, like the float kinds.
        const Type* element = types.f32Type();
        // Depth entries also keep the f32 element, so their placeholder is a sampled f32 texture
        // and not a depth texture.
        if (texture->sampleType == TextureSampleType::SignedInt)
            element = types.i32Type();
        else if (texture->sampleType == TextureSampleType::UnsignedInt)
            element = types.u32Type();
        return types.textureType(sampledTextureKind(*texture), element);
    }
    if (auto* storageTexture = std::get_if<StorageTextureBindingLayout>(&bindingMember))
        return types.textureStorageType(storageTextureKind(storageTexture->viewDimension), storageTexture->format, storageTextureAccessMode(storageTexture->access));
    ORRIN_RELEASE_ASSERT(std::holds_alternative<ExternalTextureBindingLayout>(bindingMember));
    // The flag is set even though the shader never reads this entry, because the structure now
    // contains a member of the external texture type.
    module.setUsesExternalTextures();
    return types.textureExternalType();
}

// The name `void` is only a spelling for the type expression; the inferred type carries the actual
// type. The member is named after its id, so id 3 gives `__ArgumentBufferPlaceholder_3`, and
// distinct ids give distinct names within the structure.
AST::StructureMember& RewriteGlobalVariables::createPlaceholderEntry(uint32_t id, const BindGroupLayoutEntry& entry)
{
    auto& typeName = module.astBuilder().construct<AST::IdentifierExpression>(SourceSpan::empty(), AST::Identifier::make(Orrin::String("void"_s)));
    typeName.setInferredType(placeholderType(entry.bindingMember));
    return createArgumentBufferEntry(id, SourceSpan::empty(), placeholderName(id), typeName);
}

// These names serve the mismatch messages only and are coarser than the kinds: array, cube and
// multisampled textures all read as `Texture2d`. Do not use them to tell kinds apart.
static Orrin::ASCIILiteral sampledTextureKindName(Types::Texture::Kind kind)
{
    switch (kind) {
    case Types::Texture::Kind::Texture1d:
        return "Texture1d"_s;
    case Types::Texture::Kind::Texture3d:
        return "Texture3d"_s;
    case Types::Texture::Kind::Texture2d:
    case Types::Texture::Kind::Texture2dArray:
    case Types::Texture::Kind::TextureCube:
    case Types::Texture::Kind::TextureCubeArray:
    case Types::Texture::Kind::TextureMultisampled2d:
        return "Texture2d"_s;
    }
    return "Undefined"_s;
}

static Orrin::ASCIILiteral depthTextureKindName(Types::TextureDepth::Kind kind)
{
    switch (kind) {
    case Types::TextureDepth::Kind::TextureDepth2d:
    case Types::TextureDepth::Kind::TextureDepth2dArray:
    case Types::TextureDepth::Kind::TextureDepthCube:
    case Types::TextureDepth::Kind::TextureDepthCubeArray:
        return "TextureDepth2d"_s;
    case Types::TextureDepth::Kind::TextureDepthMultisampled2d:
        return "Texture2d"_s;
    }
    return "Undefined"_s;
}

static Orrin::ASCIILiteral primitiveKindName(Types::Primitive::Kind kind)
{
    // The table is indexed by the numeric value of the kind, so its order has to follow the order
    // of the enumeration. A kind added in the middle shifts the names after it; one past the end
    // yields \"undefined\".
    static constexpr Orrin::ASCIILiteral names[] = {
        "<AbstractInt>"_s, "int32"_s, "uint32"_s, "<AbstractFloat>"_s, "f16"_s, "f32"_s, "void"_s, "bool"_s,
        "sampler"_s, "sampler_comparison"_s, "texture_external"_s, "access_mode"_s, "texel_format"_s, "address_space"_s,
    };
    auto index = static_cast<size_t>(kind);
    return index < std::size(names) ? names[index] : "undefined"_s;
}

static Orrin::ASCIILiteral yesOrNo(bool value)
{
    return value ? "yes"_s : "no"_s;
}

// Compares the variable's texture kind with the entry's dimension. A multisampled entry takes only
// the multisampled 2d kind, and that kind fits no entry without the flag, because none of the
// cases below names it. One- and three-dimensional entries with a depth sample type are refused
// here, before the element type is looked at.
static bool sampledViewDimensionMatches(Types::Texture::Kind kind, const TextureBindingLayout& entry)
{
    if (entry.multisampled)
        return kind == Types::Texture::Kind::TextureMultisampled2d && entry.viewDimension == TextureViewDimension::TwoDimensional;
    switch (entry.viewDimension) {
    case TextureViewDimension::OneDimensional:
        return kind == Types::Texture::Kind::Texture1d && entry.sampleType != TextureSampleType::Depth;
    case TextureViewDimension::TwoDimensional:
        return kind == Types::Texture::Kind::Texture2d;
    case TextureViewDimension::TwoDimensionalArray:
        return kind == Types::Texture::Kind::Texture2dArray;
    case TextureViewDimension::Cube:
        return kind == Types::Texture::Kind::TextureCube;
    case TextureViewDimension::CubeArray:
        return kind == Types::Texture::Kind::TextureCubeArray;
    case TextureViewDimension::ThreeDimensional:
        return kind == Types::Texture::Kind::Texture3d && entry.sampleType != TextureSampleType::Depth;
    }
    return false;
}

// Follows the same scheme as `sampledViewDimensionMatches`, but depth textures have no 1d or 3d
// kind, so those dimensions fall into the default and never match.
static bool depthViewDimensionMatches(Types::TextureDepth::Kind kind, const TextureBindingLayout& entry)
{
    if (entry.multisampled)
        return kind == Types::TextureDepth::Kind::TextureDepthMultisampled2d && entry.viewDimension == TextureViewDimension::TwoDimensional;
    switch (entry.viewDimension) {
    case TextureViewDimension::TwoDimensional:
        return kind == Types::TextureDepth::Kind::TextureDepth2d;
    case TextureViewDimension::TwoDimensionalArray:
        return kind == Types::TextureDepth::Kind::TextureDepth2dArray;
    case TextureViewDimension::Cube:
        return kind == Types::TextureDepth::Kind::TextureDepthCube;
    case TextureViewDimension::CubeArray:
        return kind == Types::TextureDepth::Kind::TextureDepthCubeArray;
    default:
        return false;
    }
}

// Both float sample types accept f32 and f16 texels; whether the texture may be filtered is
// checked separately, against its sampler. A depth sample type gives false for every element, so a
// sampled texture such as `texture_2d<f32>` cannot stand for a depth entry.
static bool sampledElementMatches(TextureSampleType sampleType, Types::Primitive::Kind kind)
{
    switch (sampleType) {
    case TextureSampleType::Float:
    case TextureSampleType::UnfilterableFloat:
        return kind == Types::Primitive::F32 || kind == Types::Primitive::F16;
    case TextureSampleType::SignedInt:
        return kind == Types::Primitive::I32;
    case TextureSampleType::UnsignedInt:
        return kind == Types::Primitive::U32;
    default:
        return false;
    }
}

// The detail after "Shader is incompatible with layout pipeline: ", or nothing when the texture fits.
static std::optional<Orrin::String> textureMismatch(const Type* type, const TextureBindingLayout& entry)
{
    // The checks go from coarse to fine: binding type, then view dimension, then element type. The
    // first failure gives the message, so a texture that differs in both dimension and element is
    // reported for its dimension.
    auto bindingType = bindingTypeForType(type);
    auto expected = entry.multisampled ? BindingType::TextureMultisampled : BindingType::Texture;
    if (bindingType != expected)
        return Orrin::makeString("types don't match: WGSL type "_s, bindingTypeName(bindingType), " target type "_s, bindingTypeName(expected));

    auto sampleTypeName = textureSampleTypeName(entry.sampleType);
    if (auto* texture = std::get_if<Types::Texture>(type)) {
        if (!sampledViewDimensionMatches(texture->kind, entry)) {
            return Orrin::makeString("viewDimensions don't match: "_s, sampledTextureKindName(texture->kind), ", bindingViewDimension = "_s,
                textureViewDimensionName(entry.viewDimension), ", multisampled = "_s, yesOrNo(entry.multisampled), ", bindingSampleType = "_s, sampleTypeName);
        }
        auto* element = texture->element ? std::get_if<Types::Primitive>(texture->element) : nullptr;
        if (!element)
            return Orrin::makeString("WGSL texture has no elementType: sampleType "_s, sampleTypeName);
        if (!sampledElementMatches(entry.sampleType, element->kind))
            return Orrin::makeString("element types don't match: sampleType "_s, sampleTypeName, ", primitive->kind "_s, primitiveKindName(element->kind));
        return std::nullopt;
    }
    auto* depth = std::get_if<Types::TextureDepth>(type);
    if (depth && entry.sampleType == TextureSampleType::Depth) {
        if (!depthViewDimensionMatches(depth->kind, entry)) {
            return Orrin::makeString("viewDimensions don't match: "_s, depthTextureKindName(depth->kind), ", textureBinding view dimension "_s,
                textureViewDimensionName(entry.viewDimension), ", multisampled = "_s, yesOrNo(entry.multisampled));
        }
        return std::nullopt;
    }
    // Reached when the type is not a sampled texture and the pair is not a depth texture with a
    // depth entry, for example a depth texture against an entry with a float sample type.
    return Orrin::makeString("depth validation failed: "_s, sampleTypeName);
}

// The kind, the texel format and the access must all fit, and a null type or one that is not a
// storage texture never does. A cube dimension reaches the default and is a mismatch.
static bool storageTextureMatches(const Type* type, const StorageTextureBindingLayout& entry)
{
    auto* texture = type ? std::get_if<Types::TextureStorage>(type) : nullptr;
    if (!texture)
        return false;
    switch (entry.viewDimension) {
    case TextureViewDimension::OneDimensional:
        if (texture->kind != Types::TextureStorage::Kind::TextureStorage1d)
            return false;
        break;
    case TextureViewDimension::TwoDimensional:
        if (texture->kind != Types::TextureStorage::Kind::TextureStorage2d)
            return false;
        break;
    case TextureViewDimension::TwoDimensionalArray:
        if (texture->kind != Types::TextureStorage::Kind::TextureStorage2dArray)
            return false;
        break;
    case TextureViewDimension::ThreeDimensional:
        if (texture->kind != Types::TextureStorage::Kind::TextureStorage3d)
            return false;
        break;
    default:
        return false;
    }
    if (texture->format != entry.format)
        return false;
    // The access check is not symmetric. A variable that only writes fits a write-only or a
    // read-write entry, but one that only reads fits nothing except a read-only entry, and one
    // that does both needs a read-write entry.
    switch (texture->access) {
    case AccessMode::Write:
        return entry.access == StorageTextureAccess::WriteOnly || entry.access == StorageTextureAccess::ReadWrite;
    case AccessMode::ReadWrite:
        return entry.access == StorageTextureAccess::ReadWrite;
    default:
        return entry.access == StorageTextureAccess::ReadOnly;
    }
}

// The detail after "Shader is incompatible with layout pipeline: ", or nothing when the variable fits its entry.
static std::optional<Orrin::String> layoutMismatch(const AST::Variable& variable, const BindGroupLayoutEntry& entry)
{
    auto* type = variable.storeType();
    auto bindingType = bindingTypeForType(type);
    std::optional<Orrin::String> mismatch;
    // These defaults are what every binding other than a buffer is held to; only the buffer branch
    // changes them.
    AddressSpace expectedAddressSpace = AddressSpace::Handle;
    AccessMode expectedAccessMode = AccessMode::Read;

    if (auto* buffer = std::get_if<BufferBindingLayout>(&entry.bindingMember)) {
        if (bindingType != BindingType::Buffer)
            mismatch = Orrin::String("WGSL variable is not a buffer"_s);
        // A storage entry expects read-write access, while read-only storage and uniform entries
        // expect read. A variable declared `var<storage, read>` therefore does not fit a storage
        // entry that is not read-only.
        bool isStorage = buffer->type == BufferBindingType::Storage || buffer->type == BufferBindingType::ReadOnlyStorage;
        expectedAddressSpace = isStorage ? AddressSpace::Storage : AddressSpace::Uniform;
        if (buffer->type == BufferBindingType::Storage)
            expectedAccessMode = AccessMode::ReadWrite;
    } else if (auto* sampler = std::get_if<SamplerBindingLayout>(&entry.bindingMember)) {
        // A sampler type that is none of the three tested leaves `fits` true, so the variable's
        // type is not compared in that case.
        bool fits = true;
        if (sampler->type == SamplerBindingType::Filtering || sampler->type == SamplerBindingType::NonFiltering)
            fits = bindingType == BindingType::Sampler;
        else if (sampler->type == SamplerBindingType::Comparison)
            fits = bindingType == BindingType::SamplerComparison;
        if (!fits)
            mismatch = Orrin::String("WGSL variable is not a sampler"_s);
    } else if (std::holds_alternative<ExternalTextureBindingLayout>(entry.bindingMember)) {
        if (bindingType != BindingType::TextureExternal)
            mismatch = Orrin::String("WGSL variable is not an external texture"_s);
    } else if (auto* storageTexture = std::get_if<StorageTextureBindingLayout>(&entry.bindingMember)) {
        if (!storageTextureMatches(type, *storageTexture))
            mismatch = Orrin::String("WGSL variable is not a storage texture"_s);
    } else
        mismatch = textureMismatch(type, std::get<TextureBindingLayout>(entry.bindingMember));

    // A wrong type is reported ahead of a wrong address space or access mode. Those two are
    // compared only if the variable has them; one that is absent counts as fitting.
    if (mismatch)
        return mismatch;
    if (variable.addressSpace() && *variable.addressSpace() != expectedAddressSpace)
        return Orrin::String("variableAddressSpace != entryAddressSpace"_s);
    if (variable.accessMode() && *variable.accessMode() != expectedAccessMode)
        return Orrin::String("variableAccessMode != entryAccessMode"_s);
    return std::nullopt;
}

// Builds one structure per group from a caller's layout and returns the groups that got one, in
// ascending order. A first pass creates a member for each entry the stage can see, either from the
// used variable or as a placeholder, and notes which entry each variable matched. A second pass
// over the used resources then checks each match and finds resources that have none. The layout is
// also written to: matched buffer entries receive their minimum size.
std::variant<Orrin::Vector<uint32_t>, CompilationMessage> RewriteGlobalVariables::insertStructs(PipelineLayout& layout, const UsedResources& resources)
{
    static constexpr auto incompatible = "Shader is incompatible with layout pipeline"_s;

    // Length companions match no entry of their own: they are recorded with no entry.
    Orrin::HashMap<AST::Variable*, BindGroupLayoutEntry*> matches;
    Orrin::Vector<uint32_t> groups;

    for (uint32_t group = 0; group < layout.bindGroupLayouts.size(); ++group) {
        ArgumentBufferMembers members;
        Orrin::Vector<std::pair<uint32_t, AST::Variable*>> lengthMembers;
        for (auto& entry : layout.bindGroupLayouts[group].entries) {
            if (!entry.visibility.contains(stage))
                continue;
            // The member id is chosen by whoever made the layout and is required for each entry
            // visible to the stage; a missing one stops the program instead of producing an error
            // message.
            auto id = entry.*stageFields(stage).memberId;
            ORRIN_RELEASE_ASSERT(id);
            AST::Variable* variable = nullptr;
            // The variable stays null unless this entry point uses the binding. A global that only
            // another entry point reads thus gets a placeholder here, which keeps its id occupied.
            if (globalsByBinding.contains(std::make_pair(group, entry.binding))) {
                auto usedGroup = resources.find(group);
                if (usedGroup != resources.end()) {
                    auto used = usedGroup->value.find(entry.binding);
                    if (used != usedGroup->value.end())
                        variable = used->value->declaration;
                }
            }
            if (variable) {
                // Two visible entries for one binding would give the structure two members of one name.
                if (!matches.add(variable, &entry).inserted)
                    return CompilationMessage { Orrin::makeString(incompatible, ": @group("_s, group, ") @binding("_s, entry.binding, ") is described by more than one entry"_s), SourceSpan::empty() };
                members.append(std::make_pair(*id, &createArgumentBufferEntry(*id, *variable)));
            } else
                members.append(std::make_pair(*id, &createPlaceholderEntry(*id, entry)));
            // The length member is noted even when the variable is null, because the host's layout
            // reserves its id either way.
            if (auto lengthId = entry.*stageFields(stage).lengthMemberId)
                lengthMembers.append(std::make_pair(*lengthId, variable));
        }

        for (auto& [id, variable] : lengthMembers) {
            // An unused buffer has no companion variable to take a type from, so its length gets a
            // placeholder of the common length type.
            if (!variable) {
                members.append(std::make_pair(id, &createArgumentBufferEntry(id, SourceSpan::empty(), placeholderName(id), bufferLengthType())));
                continue;
            }
            auto companion = bufferLengthVariables.find(variable);
            ORRIN_RELEASE_ASSERT(companion != bufferLengthVariables.end());
            // The null entry marks the companion as accounted for. Without it, the pass over the
            // resources would find no match for a companion that is read and would refuse the
            // shader.
            matches.add(companion->value, nullptr);
            members.append(std::make_pair(id, &createArgumentBufferEntry(id, *companion->value)));
        }

        // A group with nothing visible to this stage gets no structure and is not returned, so no
        // parameter is made for it either.
        if (members.isEmpty())
            continue;

        // Two members at one id would overlap in the host's argument buffer and cannot be written as one
        // structure, so such a layout is refused here rather than producing text that does not compile.
        Orrin::Vector<uint32_t> ids;
        for (auto& member : members)
            ids.append(member.first);
        // Sorting brings equal ids next to each other, so comparing neighbours finds each repeat:
        // ids 2, 0, 2 become 0, 2, 2 and the last pair is caught. Length members take part, so a
        // length id that equals another entry's member id is refused as well.
        std::sort(ids.begin(), ids.end());
        for (size_t i = 1; i < ids.size(); ++i) {
            if (ids[i] == ids[i - 1])
                return CompilationMessage { Orrin::makeString(incompatible, ": argument buffer member id "_s, ids[i], " is used more than once in @group("_s, group, ')'), SourceSpan::empty() };
        }

        groups.append(group);
        finalizeArgumentBufferStruct(group, members);
    }

    // This pass waits until all groups are done because `matches` has to be complete before a
    // missing match means anything. The entry pointers in it stay valid, as the method changes
    // fields of the entries but never adds or removes any.
    for (auto& group : resources) {
        for (auto& binding : group.value) {
            auto& variable = *binding.value->declaration;
            auto match = matches.find(&variable);
            if (match != matches.end() && match->value) {
                auto& entry = *match->value;
                if (auto mismatch = layoutMismatch(variable, entry))
                    return CompilationMessage { Orrin::makeString(incompatible, ": "_s, *mismatch), SourceSpan::empty() };
                if (auto* buffer = std::get_if<BufferBindingLayout>(&entry.bindingMember)) {
                    auto* type = variable.storeType();
                    // The minimum size goes into the caller's layout, through the pointer kept in
                    // `matches`, and only after the variable has passed the mismatch checks. A
                    // variable without a store type gives 0.
                    buffer->minBindingSize = type ? static_cast<uint64_t>(type->size()) : 0;
                }
            }
            // A used resource with no visible entry is an error only if its own name is read; one
            // that is in the table without being read is let through.
            if (match == matches.end() && reads.contains(variable.name().id()))
                return CompilationMessage { Orrin::String(incompatible), SourceSpan::empty() };
        }
    }
    return groups;
}

// Builds one structure member whose binding attribute carries the argument buffer id and not the
// `@binding` number of the source. Each call also raises the entry point's member count, so
// placeholders and length members are counted, and a member must not be created and then thrown
// away.
AST::StructureMember& RewriteGlobalVariables::createArgumentBufferEntry(uint32_t id, const SourceSpan& span, const Orrin::String& name, AST::Expression& typeExpression)
{
    auto& builder = module.astBuilder();
    auto& literal = builder.construct<AST::AbstractIntegerLiteral>(span, static_cast<int64_t>(id));
    literal.setInferredType(module.types().abstractIntType());
    literal.setConstantValue(OptionalConstantValue(ConstantValue(id)));
    auto& attribute = builder.construct<AST::BindingAttribute>(span, literal);
    AST::ReferenceWrapperVector<AST::Attribute> attributes;
    attributes.append(std::ref(static_cast<AST::Attribute&>(attribute)));
    ++entryPointInformation->argumentBufferMemberCount;
    return builder.construct<AST::StructureMember>(span, AST::Identifier::make(name), typeExpression, std::move(attributes));
}

// The member takes the variable's current name and reference type. `insertMaterializations` reads
// the field by that name, so the variable must not be renamed between the two steps.
AST::StructureMember& RewriteGlobalVariables::createArgumentBufferEntry(uint32_t id, AST::Variable& variable)
{
    ORRIN_RELEASE_ASSERT(variable.referenceType());
    return createArgumentBufferEntry(id, variable.span(), variable.name().id(), *variable.referenceType());
}

// Sorts the members by id, so the structure's order does not depend on the order of the layout's
// entries: ids 4, 0, 1 are written as 0, 1, 4. Equal ids would land in no defined order, so
// callers must pass distinct ones. The caller's list is sorted in place.
void RewriteGlobalVariables::finalizeArgumentBufferStruct(uint32_t group, ArgumentBufferMembers& members)
{
    std::sort(members.begin(), members.end(), [](auto& a, auto& b) { return a.first < b.first; });
    AST::ReferenceWrapperVector<AST::StructureMember> sorted;
    for (auto& member : members)
        sorted.append(std::ref(*member.second));
    auto& structure = module.astBuilder().construct<AST::Structure>(SourceSpan::empty(), argumentBufferStructName(group), std::move(sorted), AST::StructureRole::ArgumentBuffer);
    auto* type = module.types().structType(structure);
    structure.setInferredType(type);
    // The structure joins the module's declarations, and its type is recorded under the group for
    // `insertParameter` to find. Parameters made before this point would have a null type.
    module.append(module.declarations(), std::ref(static_cast<AST::Declaration&>(structure)));
    argumentBufferStructTypes.add(group, type);
}

// The entry point index is part of the name because structures are declared at module scope, where
// two entry points using group 0 would otherwise declare the same name. Parameter names need only
// the group, as each belongs to its own function.
AST::Identifier RewriteGlobalVariables::argumentBufferStructName(uint32_t group) const
{
    return AST::Identifier::make(Orrin::makeString("__ArgumentBufferT_"_s, entryPointIndex, '_', group));
}

AST::Identifier RewriteGlobalVariables::argumentBufferParameterName(uint32_t group) const
{
    return AST::Identifier::make(Orrin::makeString("__ArgumentBuffer_"_s, group));
}

AST::Identifier RewriteGlobalVariables::dynamicOffsetVariableName() const
{
    return AST::Identifier::make(Orrin::String("__DynamicOffsets"_s));
}

// ----- Default layout -----

Orrin::Vector<uint32_t> RewriteGlobalVariables::insertStructs(const UsedResources& resources)
{
    // This overload makes up a layout as it goes, so there must be an object to write it to. It
    // assigns the member ids itself and finds no mismatches, since each entry is derived from its
    // variable; hence it has no error result.
    ORRIN_RELEASE_ASSERT(generatedLayout);
    Orrin::Vector<uint32_t> groups;

    // Groups come in the table's own order, not sorted: hosts see the bind group layouts in that order.
    for (auto& group : groupBindingMap) {
        // Groups the entry point does not use are left out of both the structures and the
        // generated layout.
        auto usedGroup = resources.find(group.key);
        if (usedGroup == resources.end())
            continue;
        uint32_t groupNumber = static_cast<uint32_t>(group.key);

        // Ids start again at 0 in each group, as each group has an argument buffer of its own.
        uint32_t nextId = 0;
        ArgumentBufferMembers members;
        // Length companion to the position of its resource's entry.
        Orrin::HashMap<AST::Variable*, size_t> companionEntries;

        for (auto& [binding, name] : group.value) {
            auto global = globals.find(name);
            ORRIN_RELEASE_ASSERT(global != globals.end());
            auto& variable = *global->value.declaration;

            // Length companions take a different path from ordinary resources. One is kept only if
            // its owner is in the storage address space, is not an external texture and already
            // has an entry in this group, so the owner must come before its companion in the
            // group's list. Whether the companion itself is read plays no part. Other variables
            // must be both used and read.
            auto owner = bufferLengthOwners.find(&variable);
            if (owner != bufferLengthOwners.end()) {
                auto& resource = *owner->value;
                if (bindingTypeForType(resource.storeType()) == BindingType::TextureExternal || resource.addressSpace() != AddressSpace::Storage || !companionEntries.contains(&variable))
                    continue;
            } else if (!usedGroup->value.contains(binding) || !reads.contains(name))
                continue;

            uint32_t id = nextId;
            members.append(std::make_pair(id, &createArgumentBufferEntry(id, variable)));

            // The layout's group is created with the first member that needs it, and its position
            // is remembered because positions need not equal group numbers: if group 3 comes first
            // and group 1 second, they sit at 0 and 1. A group already present, for example from
            // an earlier call, is extended.
            auto position = generatedLayoutGroupIndices.find(groupNumber);
            if (position == generatedLayoutGroupIndices.end()) {
                position = generatedLayoutGroupIndices.add(groupNumber, generatedLayout->bindGroupLayouts.size()).entry;
                generatedLayout->bindGroupLayouts.append(BindGroupLayout { groupNumber, { } });
            }
            // The reference is taken after the possible append above, since growing
            // `bindGroupLayouts` may move its elements.
            auto& entries = generatedLayout->bindGroupLayouts[position->value].entries;

            BindGroupLayoutEntry entry;
            // In the generated layout the binding is the argument buffer id, and the number from
            // the source is kept beside it. A buffer at `@binding(5)` that comes first in its
            // group has binding 0 and source binding 5.
            entry.binding = id;
            entry.wgslBinding = binding;
            entry.visibility = stage;
            entry.bindingMember = bindingMemberForGlobal(global->value);
            entry.name = variable.name().id();
            auto companion = bufferLengthVariables.find(&variable);
            // The size before the append is the index this entry is about to take. An index is
            // kept instead of a pointer because later appends may move the entries. When the
            // companion's turn comes, it uses the index to write its id back into its owner's
            // entry.
            if (companion != bufferLengthVariables.end())
                companionEntries.add(companion->value, entries.size());
            else if (auto resourceEntry = companionEntries.find(&variable); resourceEntry != companionEntries.end()) {
                // Hosts read the length member id from the vertex field whatever the stage; it is kept so.
                entries[resourceEntry->value].vertexLengthMemberId = id;
            }
            entries.append(std::move(entry));

            // An external texture takes six consecutive ids: its planes, sampler and conversion parameters.
            nextId += isPrimitive(variable.storeType(), Types::Primitive::TextureExternal) ? 6 : 1;
        }

        if (members.isEmpty())
            continue;
        groups.append(groupNumber);
        finalizeArgumentBufferStruct(groupNumber, members);
    }
    return groups;
}

// Gives the dimension that a layout entry needs for the variable's kind. Multisampled textures are
// plain two-dimensional here, and `bindingMemberForGlobal` passes the multisampling on as a
// separate flag. Each kind is listed without a default, so an unlisted value reaches the
// assertion.
static TextureViewDimension viewDimensionOfSampledTexture(Types::Texture::Kind kind)
{
    switch (kind) {
    case Types::Texture::Kind::Texture1d:
        return TextureViewDimension::OneDimensional;
    case Types::Texture::Kind::Texture2d:
    case Types::Texture::Kind::TextureMultisampled2d:
        return TextureViewDimension::TwoDimensional;
    case Types::Texture::Kind::Texture2dArray:
        return TextureViewDimension::TwoDimensionalArray;
    case Types::Texture::Kind::TextureCube:
        return TextureViewDimension::Cube;
    case Types::Texture::Kind::TextureCubeArray:
        return TextureViewDimension::CubeArray;
    case Types::Texture::Kind::Texture3d:
        return TextureViewDimension::ThreeDimensional;
    }
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

// The depth counterpart of `viewDimensionOfSampledTexture`: it treats the multisampled kind the
// same way and can never yield a 1d or 3d dimension.
static TextureViewDimension viewDimensionOfDepthTexture(Types::TextureDepth::Kind kind)
{
    switch (kind) {
    case Types::TextureDepth::Kind::TextureDepth2d:
    case Types::TextureDepth::Kind::TextureDepthMultisampled2d:
        return TextureViewDimension::TwoDimensional;
    case Types::TextureDepth::Kind::TextureDepth2dArray:
        return TextureViewDimension::TwoDimensionalArray;
    case Types::TextureDepth::Kind::TextureDepthCube:
        return TextureViewDimension::Cube;
    case Types::TextureDepth::Kind::TextureDepthCubeArray:
        return TextureViewDimension::CubeArray;
    }
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

static TextureViewDimension viewDimensionOfStorageTexture(Types::TextureStorage::Kind kind)
{
    switch (kind) {
    case Types::TextureStorage::Kind::TextureStorage1d:
        return TextureViewDimension::OneDimensional;
    case Types::TextureStorage::Kind::TextureStorage2d:
        return TextureViewDimension::TwoDimensional;
    case Types::TextureStorage::Kind::TextureStorage2dArray:
        return TextureViewDimension::TwoDimensionalArray;
    case Types::TextureStorage::Kind::TextureStorage3d:
        return TextureViewDimension::ThreeDimensional;
    }
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

// Derives a layout entry's contents from the variable alone, for the default layout. Samplers,
// textures and storage textures return from their own branch; scalars, vectors, matrices, arrays,
// structures and atomics fall through to the buffer case at the end. Any other type stops the
// program, as it cannot be a resource.
BindingMember RewriteGlobalVariables::bindingMemberForGlobal(const CallGraph::Global& global)
{
    auto& variable = *global.declaration;
    auto* type = variable.storeType();
    ORRIN_RELEASE_ASSERT(type);

    if (auto* primitive = std::get_if<Types::Primitive>(type)) {
        switch (primitive->kind) {
        case Types::Primitive::Sampler:
            // A plain sampler is always described as filtering, because its type does not say how
            // it will be used.
            return SamplerBindingLayout { SamplerBindingType::Filtering };
        case Types::Primitive::SamplerComparison:
            return SamplerBindingLayout { SamplerBindingType::Comparison };
        case Types::Primitive::TextureExternal:
            return ExternalTextureBindingLayout { };
        case Types::Primitive::AccessMode:
        case Types::Primitive::TexelFormat:
        case Types::Primitive::AddressSpace:
            ORRIN_RELEASE_ASSERT_NOT_REACHED();
        // Numeric and boolean scalars leave the switch here and are described as buffers below.
        default:
            break;
        }
    } else if (auto* texture = std::get_if<Types::Texture>(type)) {
        // Every sampled texture is described as unfilterable float whatever its texel type; hosts build their
        // bind group layouts from this, so it stays as it always was.
        return TextureBindingLayout { TextureSampleType::UnfilterableFloat, viewDimensionOfSampledTexture(texture->kind), texture->kind == Types::Texture::Kind::TextureMultisampled2d };
    } else if (auto* depth = std::get_if<Types::TextureDepth>(type))
        return TextureBindingLayout { TextureSampleType::Depth, viewDimensionOfDepthTexture(depth->kind), depth->kind == Types::TextureDepth::Kind::TextureDepthMultisampled2d };
    else if (auto* storageTexture = std::get_if<Types::TextureStorage>(type)) {
        // Read-only is the fallback, so an access mode other than write or read-write ends up
        // there.
        StorageTextureAccess access = StorageTextureAccess::ReadOnly;
        if (storageTexture->access == AccessMode::Write)
            access = StorageTextureAccess::WriteOnly;
        else if (storageTexture->access == AccessMode::ReadWrite)
            access = StorageTextureAccess::ReadWrite;
        return StorageTextureBindingLayout { access, storageTexture->format, viewDimensionOfStorageTexture(storageTexture->kind) };
    } else if (!std::holds_alternative<Types::Vector>(*type) && !std::holds_alternative<Types::Matrix>(*type) && !std::holds_alternative<Types::Array>(*type)
        && !std::holds_alternative<Types::Struct>(*type) && !std::holds_alternative<Types::Atomic>(*type))
        ORRIN_RELEASE_ASSERT_NOT_REACHED();

    // Uniform holds unless the reference type says storage, so a variable without a reference type
    // is described as uniform. For storage, read access gives a read-only entry and any other
    // access a read-write one: `var<storage, read_write>` becomes `Storage`.
    BufferBindingType bufferType = BufferBindingType::Uniform;
    if (auto* referenceType = variable.referenceType()) {
        auto& reference = Orrin::downcast<AST::ReferenceTypeExpression>(*referenceType);
        auto* referenced = reference.inferredType() ? std::get_if<Types::Reference>(reference.inferredType()) : nullptr;
        if (referenced && referenced->addressSpace == AddressSpace::Storage)
            bufferType = referenced->accessMode == AccessMode::Read ? BufferBindingType::ReadOnlyStorage : BufferBindingType::Storage;
    }
    // The size is that of the store type at this moment, and it becomes the entry's minimum
    // binding size.
    return BufferBindingLayout { bufferType, false, static_cast<uint64_t>(type->size()) };
}

} // namespace WGSL
