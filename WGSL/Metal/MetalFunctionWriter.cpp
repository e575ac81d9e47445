/*
 * Turns a prepared module into one Metal text. write() sends the prelude and the structures to
 * `output`, walks the requested entry points into `body`, then joins packing helpers, outlined
 * constants and functions so that definitions precede their uses. The visits write to `body`, and
 * code that wants text elsewhere swaps another builder into its place. Types are spelled packed or
 * unpacked according to the role of the structure, variable or parameter being written, and
 * expressions with a known value are written as constants. Running short of stack or reaching the
 * text limit stops the writing below it, and write() turns that into a message at the end.
 */
#include "WGSL/Metal/MetalFunctionWriter.h"

#include "WGSL/CallGraph.h"
#include "WGSL/CompilationScope.h"
#include "WGSL/Metal/MetalEmitters.h"
#include "WGSL/Metal/MetalPrelude.h"
#include "WGSL/TypeStore.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/Assertions.h"
#include "orrin/TypeCasts.h"

#include <climits>
#include <cmath>
#include <limits>

namespace WGSL::Metal {

FunctionDefinitionWriter::FunctionDefinitionWriter(Orrin::StringBuilder& output, ShaderModule& module, PrepareResult& prepareResult, Orrin::HashMap<Orrin::String, ConstantValue>& constantValues, DeviceState deviceState)
    : helperGenerator(output)
    , output(output)
    , shaderModule(module)
    , prepareResult(prepareResult)
    , constantValues(constantValues)
    , deviceState(deviceState)
{
    // A masked copy of the module's flags: emitNecessaryHelpers takes flags out of it as it writes
    // their groups, while the module's own flags stay whole.
    preludeFlags = module.usageFlags() & preludeUsageFlags;
}

FunctionDefinitionWriter::~FunctionDefinitionWriter() = default;

// Returns a message on failure and nothing on success. `output` already holds the prelude and
// structures when a failure is found, so its text counts only after a success.
std::optional<CompilationMessage> FunctionDefinitionWriter::write()
{
    emitNecessaryHelpers();

    for (auto& declaration : shaderModule.declarations()) {
        auto* structure = Orrin::dynamicDowncast<AST::Structure>(declaration.get());
        if (!structure)
            continue;
        visit(*structure);
        // Records the packed twin of a user's structure. usePackingHelper looks twins up here, so
        // the map has to be complete before the first function is walked.
        if (structure->role() == AST::StructureRole::PackedTwin && structure->unpackedStructure())
            packedStructures.add(structure->unpackedStructure(), structure);
    }
    // The structures are flushed before the walk because helpers requested by expressions go
    // directly to `output`; `body` is then empty and collects functions alone.
    output.append(body);
    body.clear();

    selectForcedInliningCallees();

    // Every checked module has its call graph; a module that was never checked has no entry point to write.
    if (shaderModule.hasCallGraph()) {
        for (auto& entryPoint : shaderModule.callGraph().entryPoints()) {
            // An entry point that was not prepared is passed over, together with any function that
            // no prepared entry point reaches through its visit. The lookup goes by the name
            // before mangling.
            if (!prepareResult.entryPoints.contains(entryPoint.originalName))
                continue;
            visit(entryPoint.function);
        }
    }

    // Which packing helpers are needed is known only after the functions have been walked, yet the
    // helpers have to stand ahead of them. The functions are set aside, and `body` starts empty
    // for the helpers.
    Orrin::StringBuilder functions = std::exchange(body, Orrin::StringBuilder());

    // Goes through the declarations rather than the two sets, so the order of the helpers in the
    // text does not depend on how a set stores its entries.
    for (auto& declaration : shaderModule.declarations()) {
        if (auto* structure = Orrin::dynamicDowncast<AST::Structure>(declaration.get()))
            generatePackingHelpers(*structure);
    }

    // A walk that ran short of stack left holes in the text: the generation fails with the stack message.
    if (hasError())
        return result().error();
    // Every constant is written in full at each use, so a small source can ask for gigabytes of text; past the
    // limit nothing more is written, and the generation fails rather than hand out a text with holes in it.
    if (textLimitReached() || functions.hasOverflowed()
        || static_cast<uint64_t>(output.length()) + body.length() + constants.length() + functions.length() > maximumTextLength)
        return textLimitMessage();
    // The whole text at once: no growth while the pieces are joined, and no shrinking copy when it is handed out.
    output.reserveCapacity(output.length() + body.length() + constants.length() + functions.length());
    // The functions come last because they call the packing helpers and name the `__wgslConst`
    // definitions, both of which must already be declared.
    output.append(body);
    output.append(constants);
    output.append(functions);
    body.clear();
    // The builder notes an overflow rather than stopping at it, so the joined text is tested once
    // more before success is reported.
    if (output.hasOverflowed())
        return textLimitMessage();
    return std::nullopt;
}

// ------------------------------------------------------------------------------------------------------------
// The prelude
// ------------------------------------------------------------------------------------------------------------

void FunctionDefinitionWriter::emitNecessaryHelpers()
{
    output.append(preludePackingTraits());

    // Unlike the groups below, this flag is not removed once its text is written: the vector and
    // array packing groups ask for it again to add their three-component parts. It is cleared at
    // the very end.
    if (preludeFlags.contains(UsageFlag::PackedVec3))
        output.append(preludePackedVec3());

    if (preludeFlags.contains(UsageFlag::ExternalTextures)) {
        preludeFlags.remove(UsageFlag::ExternalTextures);
        output.append(hdrToSDRMetalSource(), "\n"_s, preludeExternalTexture());
    }

    if (preludeFlags.contains(UsageFlag::PackVector)) {
        preludeFlags.remove(UsageFlag::PackVector);
        output.append(preludePackVector());
        if (preludeFlags.contains(UsageFlag::PackedVec3))
            output.append(preludePackMatrix());
    }

    if (preludeFlags.contains(UsageFlag::UnpackVector)) {
        preludeFlags.remove(UsageFlag::UnpackVector);
        output.append(preludeUnpackVector());
        if (preludeFlags.contains(UsageFlag::PackedVec3))
            output.append(preludeUnpackPackedVec3());
    }

    // The order of the pieces matters: in C++ a specialization has to follow its primary template
    // and precede the first use that would select it. The part for three-component vectors
    // therefore stands between the trait and the function; the unpacking group below does the
    // same.
    if (preludeFlags.contains(UsageFlag::PackArray)) {
        preludeFlags.remove(UsageFlag::PackArray);
        output.append(preludePackArrayTrait());
        if (preludeFlags.contains(UsageFlag::PackedVec3))
            output.append(preludePackArrayOfVec3());
        output.append(preludePackArray());
    }

    if (preludeFlags.contains(UsageFlag::UnpackArray)) {
        preludeFlags.remove(UsageFlag::UnpackArray);
        output.append(preludeUnpackArrayTrait());
        if (preludeFlags.contains(UsageFlag::PackedVec3))
            output.append(preludeUnpackArrayOfVec3());
        output.append(preludeUnpackArray());
    }

    // The attribute has to stand between the template line and the function it applies to, which
    // is why the template line is written here rather than being part of the prelude text. The
    // literal ends in a blank for the same reason.
    auto optnone = deviceState.conservativeCodeGeneration ? "[[clang::optnone]] "_s : ""_s;
    if (shaderModule.usesWorkgroupUniformLoad())
        output.append("template<typename T>\n"_s, optnone, preludeWorkgroupUniformLoad());
    if (shaderModule.usesAtomicWorkgroupUniformLoad())
        output.append("template<typename T>\n"_s, optnone, preludeAtomicWorkgroupUniformLoad());

    struct FlaggedGroup {
        UsageFlag flag;
        Orrin::ASCIILiteral (*text)();
    };
    // Groups without conditions of their own: one row per flag. The text is held as a function,
    // which is called for the flags the module uses. The table is checked against the module's
    // flags, not against the copy that shrinks above.
    static constexpr FlaggedGroup groups[] = {
        { UsageFlag::Division, preludeDivision },
        { UsageFlag::Modulo, preludeModulo },
        { UsageFlag::Frexp, preludeFrexp },
        { UsageFlag::Modf, preludeModf },
        { UsageFlag::AtomicCompareExchange, preludeAtomicCompareExchange },
        { UsageFlag::Dot, preludeDot },
        { UsageFlag::Dot4I8Packed, preludeDot4I8Packed },
        { UsageFlag::Dot4U8Packed, preludeDot4U8Packed },
        { UsageFlag::FirstLeadingBit, preludeFirstLeadingBit },
        { UsageFlag::FirstTrailingBit, preludeFirstTrailingBit },
        { UsageFlag::Sign, preludeSign },
        { UsageFlag::ExtractBits, preludeExtractBits },
        { UsageFlag::Min, preludeMin },
        { UsageFlag::Ftoi, preludeFtoi },
        { UsageFlag::InsertBits, preludeInsertBits },
        { UsageFlag::ZeroInitializeWorkgroupMemory, preludeZeroInitializeWorkgroupMemory },
    };
    for (auto& group : groups) {
        if (shaderModule.usageFlags().contains(group.flag))
            output.append(group.text());
    }

    preludeFlags.remove(UsageFlag::PackedVec3);
}

// ------------------------------------------------------------------------------------------------------------
// Types
// ------------------------------------------------------------------------------------------------------------

namespace {

// Indexed by kind; the kinds start at 1.
constexpr Orrin::ASCIILiteral textureNames[] = { "texture1d"_s, "texture2d"_s, "texture2d_array"_s, "texture3d"_s, "texturecube"_s, "texturecube_array"_s, "texture2d_ms"_s };
// The order of the names has to follow the numbering of the kinds, as in the tables around it; a
// storage texture has no cube or multisampled form, so this table is shorter.
constexpr Orrin::ASCIILiteral storageTextureNames[] = { "texture1d"_s, "texture2d"_s, "texture2d_array"_s, "texture3d"_s };
constexpr Orrin::ASCIILiteral storageTextureAccess[] = { "read"_s, "write"_s, "read_write"_s };
constexpr Orrin::ASCIILiteral depthTextureNames[] = { "depth2d"_s, "depth2d_array"_s, "depthcube"_s, "depthcube_array"_s, "depth2d_ms"_s };

// The size is deduced from the table, so each table brings its own bound. Kind 1 reads the first
// name; 0, or a kind past the end such as 5 for a storage texture, stops at the assertion instead
// of reading outside.
template<size_t size>
Orrin::ASCIILiteral nameByKind(const Orrin::ASCIILiteral (&names)[size], unsigned kind)
{
    ORRIN_RELEASE_ASSERT(kind >= 1 && kind <= size);
    return names[kind - 1];
}

// The member names of the result structures of frexp, modf and atomicCompareExchangeWeak, by kind, in the
// order of their values.
struct PrimitiveStructMembers {
    Orrin::ASCIILiteral names[2];
};
constexpr PrimitiveStructMembers primitiveStructMembers[] = {
    { { "fract"_s, "exp"_s } },
    { { "fract"_s, "whole"_s } },
    { { "old_value"_s, "exchanged"_s } },
};

} // namespace

// Any one of the three roles is enough. They are context set by whoever is writing a structure,
// variable or parameter: the same three-component f32 vector becomes `packed_float3` in a packed
// twin and `vec<float, 3>` in the user's structure.
bool FunctionDefinitionWriter::shouldPackType() const
{
    if (structureRole && (*structureRole == AST::StructureRole::ArgumentBuffer || *structureRole == AST::StructureRole::PackedTwin))
        return true;
    if (variableRole && *variableRole == AST::VariableRole::PackedResource)
        return true;
    if (parameterRole && *parameterRole == AST::ParameterRole::PackedResource)
        return true;
    return false;
}

// Answers false, with nothing written, when the vector is not to be packed or has not three
// components, and the caller then writes the ordinary form. Three is the case that matters because
// Metal gives a plain `float3` 16 bytes and a `packed_float3` 12.
bool FunctionDefinitionWriter::emitPackedVector(const Types::Vector& vector, bool packed)
{
    if (!packed || vector.size != 3)
        return false;
    auto* primitive = std::get_if<Types::Primitive>(vector.element);
    ORRIN_RELEASE_ASSERT(primitive);
    switch (primitive->kind) {
    case Types::Primitive::AbstractInt:
    case Types::Primitive::I32:
        body.append("packed_int3"_s);
        return true;
    case Types::Primitive::U32:
        body.append("packed_uint3"_s);
        return true;
    case Types::Primitive::AbstractFloat:
    case Types::Primitive::F32:
        body.append("packed_float3"_s);
        return true;
    case Types::Primitive::F16:
        body.append("packed_half3"_s);
        return true;
    default:
        break;
    }
    // A bool vector ends here: WGSL keeps bool out of host-shareable memory, so a packed one
    // should not be asked for.
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
    return false;
}

// Writes a parameter or alias type such as `const constant texture2d<float, access::sample>&`.
// False means nothing was written and the caller has to spell the type itself; samplers, external
// textures and references outside the handle space all give false.
bool FunctionDefinitionWriter::emitTextureReference(const Type* type)
{
    if (auto* reference = std::get_if<Types::Reference>(type)) {
        if (reference->addressSpace != AddressSpace::Handle)
            return false;
        type = reference->element;
    }
    if (!std::holds_alternative<Types::Texture>(*type) && !std::holds_alternative<Types::TextureStorage>(*type) && !std::holds_alternative<Types::TextureDepth>(*type))
        return false;
    body.append("const constant "_s);
    visit(type);
    body.append('&');
    return true;
}

void FunctionDefinitionWriter::visit(const Type* type, bool packed)
{
    ORRIN_RELEASE_ASSERT(type);
    // A primitive's spelling is one literal: quicker written than looked up. Inside a packing context, or past
    // an overflow, the spelling is written afresh.
    if (std::holds_alternative<Types::Primitive>(*type) || shouldPackType() || body.hasOverflowed()) {
        // The stored spellings are keyed by the type and the `packed` argument, not by the current
        // role. Reading or filling them inside a packing context would mix packed and unpacked
        // texts under one key.
        writeTypeSpelling(type, packed);
        return;
    }

    // Declarations, parameters, constructors and constants spell the same few types over and over: each
    // spelling is made once per generation, unless it holds an expression (an array sized by an override).
    auto& spellings = packed ? packedTypeSpellings : typeSpellings;
    if (auto entry = spellings.find(type); entry != spellings.end()) {
        body.append(entry->value);
        return;
    }
    // Cleared so that it reports on this spelling alone; the value for the enclosing spelling is
    // kept aside until the end.
    bool enclosingHoldsExpression = std::exchange(typeSpellingHoldsExpression, false);
    // Nested types append to the same body, so everything from this offset on is the spelling of
    // this type. After an overflow that would not hold, and nothing is stored.
    unsigned start = body.length();
    writeTypeSpelling(type, packed);
    if (!typeSpellingHoldsExpression && !body.hasOverflowed())
        spellings.add(type, body.view().substring(start).toString());
    // Combining both values passes an expression found in an inner type outwards: a pointer to an
    // array sized by an override is not stored either. It also keeps what an earlier part of the
    // enclosing type had found.
    typeSpellingHoldsExpression |= enclosingHoldsExpression;
}

// Spells one type, going through visit() for the inner types so that they can use the stored
// spellings. A branch that passes false for an inner type does not switch packing off inside a
// packing role, since the role is asked again at each level.
void FunctionDefinitionWriter::writeTypeSpelling(const Type* type, bool packed)
{
    bool pack = packed || shouldPackType();
    // Plain tests rather than a generic lambda: clang 14 does not evaluate the literals' consteval operator there.
    if (auto* alternativePointer = std::get_if<Types::Primitive>(type)) {
        auto& alternative = *alternativePointer;
        switch (alternative.kind) {
        case Types::Primitive::AbstractInt:
        case Types::Primitive::I32:
            body.append("int"_s);
            return;
        case Types::Primitive::U32:
            body.append("unsigned"_s);
            return;
        case Types::Primitive::AbstractFloat:
        case Types::Primitive::F32:
            body.append("float"_s);
            return;
        case Types::Primitive::F16:
            body.append("half"_s);
            return;
        case Types::Primitive::Void:
            body.append("void"_s);
            return;
        case Types::Primitive::Bool:
            body.append("bool"_s);
            return;
        case Types::Primitive::Sampler:
        case Types::Primitive::SamplerComparison:
            body.append("sampler"_s);
            return;
        case Types::Primitive::TextureExternal:
            body.append("texture_external"_s);
            return;
        case Types::Primitive::AccessMode:
        case Types::Primitive::TexelFormat:
        case Types::Primitive::AddressSpace:
            // These three appear as template arguments of other types, not as the type of a value,
            // so they have no spelling.
            break;
        }
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    } else if (auto* alternativePointer = std::get_if<Types::Vector>(type)) {
        auto& alternative = *alternativePointer;
        if (emitPackedVector(alternative, pack))
            return;
        body.append("vec<"_s);
        visit(alternative.element, pack);
        body.append(", "_s, static_cast<unsigned>(alternative.size), '>');
    } else if (auto* alternativePointer = std::get_if<Types::Matrix>(type)) {
        auto& alternative = *alternativePointer;
        // Three rows mean columns of three components, the size that differs when packed. A packed
        // matrix of four columns and three rows is `PackedMatrix<float, 4>`; the other shapes keep
        // `matrix<`, with the columns before the rows.
        if (pack && alternative.rows == 3) {
            body.append("PackedMatrix<"_s);
            visit(alternative.element, true);
            body.append(", "_s, static_cast<unsigned>(alternative.columns), '>');
            return;
        }
        body.append("matrix<"_s);
        visit(alternative.element, pack);
        body.append(", "_s, static_cast<unsigned>(alternative.columns), ", "_s, static_cast<unsigned>(alternative.rows), '>');
    } else if (auto* alternativePointer = std::get_if<Types::Array>(type)) {
        // Aliases nest arrays hundreds of levels deep: the levels are spelled in a loop, opened outermost first and
        // closed innermost first, rather than two frames per level.
        Orrin::Vector<const Types::Array*, 4> levels;
        // A packed array of 2 arrays of 4 three-component f32 vectors opens with `array<array<`,
        // then writes `PackedVec3<float>`, then closes with `, 4>, 2>`. The counts come out in
        // reverse because the innermost array closes first.
        for (auto* level = alternativePointer; level; level = std::get_if<Types::Array>(level->element)) {
            body.append("array<"_s);
            levels.append(level);
        }
        auto* element = levels.last()->element;
        auto* vector = std::get_if<Types::Vector>(element);
        if (pack && vector && vector->size == 3) {
            body.append("PackedVec3<"_s);
            visit(vector->element, true);
            body.append('>');
        } else
            visit(element, pack);
        for (size_t index = levels.size(); index--;) {
            auto& alternative = *levels[index];
            body.append(", "_s);
            // The count is a number or, for an array sized by an override, an expression written
            // in place. A runtime-sized array has neither and is given 1, since the Metal template
            // needs a count.
            if (auto* count = std::get_if<unsigned>(&alternative.size))
                body.append(*count);
            else if (auto* expression = std::get_if<AST::Expression*>(&alternative.size)) {
                // Tells visit() not to store this spelling or any that encloses it.
                typeSpellingHoldsExpression = true;
                visit(**expression);
            }
            else
                body.append('1');
            body.append('>');
        }
    } else if (auto* alternativePointer = std::get_if<Types::Struct>(type)) {
        auto& alternative = *alternativePointer;
        // The twin is named through a trait rather than by its own name; visit(AST::Structure&)
        // writes the specialization that links the two when it writes the twin.
        if (pack && alternative.structure.role() == AST::StructureRole::UserDefinedWithPackedTwin)
            body.append("__PackedType<"_s, alternative.structure.name().id(), '>');
        else
            body.append(alternative.structure.name().id());
    } else if (auto* alternativePointer = std::get_if<Types::PrimitiveStruct>(type)) {
        auto& alternative = *alternativePointer;
        body.append(alternative.name, '<');
        bool first = true;
        for (auto* value : alternative.values) {
            if (!first)
                body.append(", "_s);
            first = false;
            visit(value, pack);
        }
        body.append('>');
    } else if (auto* alternativePointer = std::get_if<Types::Texture>(type)) {
        auto& alternative = *alternativePointer;
        body.append(nameByKind(textureNames, static_cast<unsigned>(alternative.kind)), '<');
        visit(alternative.element, pack);
        // Metal lets a multisampled texture be read but not sampled, so it takes another access
        // word than the rest.
        body.append(", access::"_s, alternative.kind == Types::Texture::Kind::TextureMultisampled2d ? "read"_s : "sample"_s, '>');
    } else if (auto* alternativePointer = std::get_if<Types::TextureStorage>(type)) {
        auto& alternative = *alternativePointer;
        body.append(nameByKind(storageTextureNames, static_cast<unsigned>(alternative.kind)), '<');
        // A storage texture names a texel format, not an element type; the type that shaders see
        // is derived from it, `float` for rgba8unorm.
        visit(shaderTypeForTexelFormat(alternative.format, shaderModule.types()), false);
        body.append(", access::"_s, nameByKind(storageTextureAccess, static_cast<unsigned>(alternative.access)), '>');
    } else if (auto* alternativePointer = std::get_if<Types::TextureDepth>(type)) {
        auto& alternative = *alternativePointer;
        body.append(nameByKind(depthTextureNames, static_cast<unsigned>(alternative.kind)), "<float>"_s);
    } else if (auto* alternativePointer = std::get_if<Types::Reference>(type)) {
        auto& alternative = *alternativePointer;
        // Textures and samplers are handles that Metal passes by value, so neither a qualifier nor
        // `&` is written. Where a reference to a texture is wanted, emitTextureReference writes
        // it.
        if (alternative.addressSpace == AddressSpace::Handle) {
            visit(alternative.element, false);
            return;
        }
        // A read-only storage reference to an f32 becomes `const device float&`.
        if (alternative.accessMode == AccessMode::Read)
            body.append("const "_s);
        body.append(addressSpaceQualifier(alternative.addressSpace), ' ');
        visit(alternative.element, false);
        body.append('&');
    } else if (auto* alternativePointer = std::get_if<Types::Pointer>(type)) {
        auto& alternative = *alternativePointer;
        if (alternative.accessMode == AccessMode::Read)
            body.append("const "_s);
        if (alternative.addressSpace != AddressSpace::Handle)
            body.append(addressSpaceQualifier(alternative.addressSpace), ' ');
        // What a storage or uniform pointer points to is laid out packed, so the element has to be
        // spelled that way: a read-write storage pointer to three f32 components is `device
        // packed_float3*`. With the unpacked type, loads and pointer steps would use the wrong
        // size.
        visit(alternative.element, alternative.addressSpace == AddressSpace::Storage || alternative.addressSpace == AddressSpace::Uniform);
        body.append('*');
    } else if (auto* alternativePointer = std::get_if<Types::Atomic>(type)) {
        auto& alternative = *alternativePointer;
        // Compares addresses, which relies on the type store holding a single i32 type object.
        body.append(alternative.element == shaderModule.types().i32Type() ? "atomic_int"_s : "atomic_uint"_s);
    } else {
        // Function types and type constructors never reach a prepared module's text.
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    }
}

// ------------------------------------------------------------------------------------------------------------
// Structures and packing
// ------------------------------------------------------------------------------------------------------------

namespace {

bool hasClipDistances(const AST::StructureMember& member)
{
    return member.builtin() && *member.builtin() == Builtin::ClipDistances;
}

// The wrappers around these two are not output structures in this sense: they hold a single member
// and get a constructor of another shape.
bool isOutputStructure(AST::StructureRole role)
{
    return role == AST::StructureRole::VertexOutput || role == AST::StructureRole::FragmentOutput;
}

// Gives 0 when the size is not a plain number; the copy loop written from it then runs no rounds.
// A type that is not an array stops at the assertion.
unsigned fixedArrayCount(const Type* type)
{
    auto* array = std::get_if<Types::Array>(withoutReference(type));
    ORRIN_RELEASE_ASSERT(array);
    auto* count = std::get_if<unsigned>(&array->size);
    return count ? *count : 0;
}

// The first binding attribute decides, and a member without one gives 0. The attribute's value
// must have been evaluated before the writer runs.
uint32_t bindingOf(const AST::StructureMember& member)
{
    for (auto& attribute : member.attributes()) {
        auto* binding = Orrin::dynamicDowncast<AST::BindingAttribute>(attribute.get());
        if (!binding)
            continue;
        auto& value = binding->value().constantValue();
        ORRIN_RELEASE_ASSERT(value.hasValue());
        return static_cast<uint32_t>(value->integerValue());
    }
    return 0;
}

struct ExternalTexturePlane {
    Orrin::ASCIILiteral type;
    Orrin::ASCIILiteral suffix;
};
// An external texture is replaced by these six members, numbered in this order from its own
// binding: binding 3 takes the ids 3 to 8. Moving a row changes the ids that the host has to fill.
constexpr ExternalTexturePlane externalTexturePlanes[] = {
    { "texture2d<float>"_s, "_FirstPlane"_s },
    { "texture2d<float>"_s, "_SecondPlane"_s },
    { "float3x2"_s, "_UVRemapMatrix"_s },
    { "float4x3"_s, "_ColorSpaceConversionMatrix"_s },
    { "float3x4"_s, "_PrimariesConversionMatrix"_s },
    { "uint2"_s, "_VisibleSize"_s },
};

} // namespace

void FunctionDefinitionWriter::visit(AST::Structure& structure)
{
    // Sets the packing context for the member types spelled below. It is cleared once the
    // structure is written, so that types written afterwards are not packed by mistake.
    structureRole = structure.role();
    body.append(indentation, "struct "_s, structure.name().id(), " {\n"_s);
    ++indentation;

    auto writeAttributes = [&](AST::StructureMember& member) {
        for (auto& attribute : member.attributes()) {
            // An attribute writer may write nothing in this structure's role; the blank goes only in front of
            // what it writes.
            Orrin::StringBuilder memberText = std::exchange(body, Orrin::StringBuilder());
            visit(attribute.get());
            Orrin::StringBuilder attributeText = std::exchange(body, std::move(memberText));
            if (!attributeText.isEmpty())
                body.append(' ', attributeText.view());
        }
    };

    unsigned paddingCount = 0;
    for (auto& memberReference : structure.members()) {
        auto& member = memberReference.get();
        const Type* type = member.type().inferredType();
        auto& name = member.name().id();
        if (isPrimitive(withoutReference(type), Types::Primitive::TextureExternal)) {
            // The planes carry ids of their own, so the member's attributes are skipped along with
            // its type. The suffixes keep the names apart when a structure holds several external
            // textures.
            uint32_t binding = bindingOf(member);
            for (auto& plane : externalTexturePlanes)
                body.append(indentation, plane.type, " __"_s, name, plane.suffix, " [[id("_s, binding++, ")]];\n"_s);
            continue;
        }
        // Metal takes the clip distances only as a C array, which cannot be assigned or copied whole: only the
        // entry point's output structure holds one, filled element by element from the user's structure.
        if (hasClipDistances(member) && isOutputStructure(structure.role())) {
            auto* array = std::get_if<Types::Array>(withoutReference(type));
            ORRIN_RELEASE_ASSERT(array);
            body.append(indentation);
            // The element type comes first and the extent last, as a C array is declared, with the
            // attributes between the name and the extent.
            visit(array->element, false);
            body.append(' ', name);
            writeAttributes(member);
            body.append(" ["_s);
            if (auto* count = std::get_if<unsigned>(&array->size))
                body.append(*count);
            body.append(']');
        } else {
            body.append(indentation);
            visit(type, false);
            body.append(' ', name);
            writeAttributes(member);
        }
        body.append(";\n"_s);
        // Bytes that keep the next member at its WGSL offset, since packed members take less room
        // than unpacked ones. The counter makes the names distinct: the first padding of four
        // bytes is `uint8_t __padding1[4]`.
        if (structure.role() == AST::StructureRole::PackedTwin && member.padding())
            body.append(indentation, "uint8_t __padding"_s, ++paddingCount, '[', member.padding(), "]; \n"_s);
    }

    auto& structureName = structure.name().id();
    switch (structure.role()) {
    case AST::StructureRole::VertexOutput:
    case AST::StructureRole::FragmentOutput: {
        // A constructor from any structure with members of the same names, through which the
        // user's result becomes the output structure. The members are initialized in declaration
        // order, except the clip distances, which a C array cannot take from an initializer list
        // and which the body copies one element at a time.
        body.append('\n', indentation, "template<typename T>\n"_s, indentation, structureName, "(const thread T& other)\n"_s);
        {
            Orrin::IndentationScope<4> scope(indentation);
            bool first = true;
            for (auto& member : structure.members()) {
                if (hasClipDistances(member.get()))
                    continue;
                auto& name = member.get().name().id();
                body.append(indentation, first ? ": "_s : ", "_s, name, "(other."_s, name, ")\n"_s);
                first = false;
            }
        }
        body.append(indentation, "{\n"_s);
        {
            Orrin::IndentationScope<4> scope(indentation);
            for (auto& member : structure.members()) {
                if (!hasClipDistances(member.get()))
                    continue;
                auto& name = member.get().name().id();
                body.append(indentation, "for (unsigned __i = 0; __i < "_s, fixedArrayCount(member.get().type().inferredType()), "; ++__i) "_s, name, "[__i] = other."_s, name, "[__i];\n"_s);
            }
        }
        body.append(indentation, "}\n"_s);
        break;
    }
    case AST::StructureRole::VertexOutputWrapper:
    case AST::StructureRole::FragmentOutputWrapper: {
        // The constructor passes its argument to the single member, so a value of the user's type
        // can be turned into the wrapper directly; whatever conversion the member needs happens in
        // the member's own constructor.
        ORRIN_RELEASE_ASSERT(structure.members().size() == 1);
        body.append('\n', indentation, "template<typename T>\n"_s, indentation, structureName, "(T value)\n"_s);
        {
            Orrin::IndentationScope<4> scope(indentation);
            body.append(indentation, ": "_s, structure.members()[0].get().name().id(), "(value)\n"_s);
        }
        body.append(indentation, "{ }\n"_s);
        break;
    }
    default:
        break;
    }

    --indentation;
    body.append(indentation, "};\n\n"_s);

    if (structure.role() == AST::StructureRole::PackedTwin) {
        // These specializations let `__PackedType` and its opposite map between the two
        // structures. C++ needs both names declared by now, so the user's structure has to stand
        // ahead of its twin among the declarations.
        auto* unpacked = structure.unpackedStructure();
        ORRIN_RELEASE_ASSERT(unpacked);
        auto& unpackedName = unpacked->name().id();
        body.append("template<> struct __PackedTypeImpl<"_s, unpackedName, "> { using Type = "_s, structureName, "; };\n"_s);
        body.append("template<> struct __UnpackedTypeImpl<"_s, structureName, "> { using Type = "_s, unpackedName, "; };\n\n"_s);
    }

    structureRole = std::nullopt;

    if (structure.role() == AST::StructureRole::ArgumentBuffer) {
        for (auto& member : structure.members()) {
            // Has the Metal compiler confirm that each member is as large as WGSL computed it; a
            // difference would shift what the host writes. Members without a known size are passed
            // over, and sizeof of a reference member gives the size of what it refers to.
            auto size = withoutReference(member.get().type().inferredType())->maybeSize();
            if (!size)
                continue;
            body.append("static_assert(sizeof("_s, structureName, "::"_s, member.get().name().id(), ") == "_s, *size, ");\n\n"_s);
        }
    }
}

void FunctionDefinitionWriter::usePackingHelper(PackingHelper helper, const Type* type)
{
    // Arrays are looked through because packing an array packs its elements, which needs the
    // helper of their structure.
    while (type) {
        if (auto* reference = std::get_if<Types::Reference>(type))
            type = reference->element;
        else if (auto* array = std::get_if<Types::Array>(type))
            type = array->element;
        else
            break;
    }
    auto* structType = type ? std::get_if<Types::Struct>(type) : nullptr;
    if (!structType)
        return;
    AST::Structure* twin = &structType->structure;
    // Accepts the user's structure or its twin, but the sets hold twins. A structure without a
    // twin has the same layout both ways and needs no helper.
    if (twin->role() != AST::StructureRole::PackedTwin) {
        twin = packedStructures.get(twin);
        if (!twin)
            return;
    }
    auto& set = helper == PackingHelper::Pack ? structuresNeedingPack : structuresNeedingUnpack;
    // A twin that is already in the set ends the recursion: its members were requested when it was
    // added, so shared structures are walked once per direction.
    if (!set.add(twin).inserted)
        return;
    // The generated helper calls itself by overload on its structure and array members, so theirs
    // have to be written as well.
    for (auto& member : twin->members())
        usePackingHelper(helper, member.get().type().inferredType());
}

void FunctionDefinitionWriter::generatePackingHelpers(AST::Structure& structure)
{
    if (structure.role() != AST::StructureRole::PackedTwin)
        return;
    // A structure that cannot be constructed, such as one with an atomic or a runtime-sized array,
    // cannot be returned by value, which both helpers do.
    auto* structType = structure.inferredType();
    if (!structType || !structType->isConstructible())
        return;
    auto* unpacked = structure.unpackedStructure();
    ORRIN_RELEASE_ASSERT(unpacked);
    auto& unpackedName = unpacked->name().id();
    auto& packedName = structure.name().id();

    // These members differ in type between the two structures and are converted by a nested call:
    // `packed.a = __pack(unpacked.a);`. The others are assigned directly; that includes
    // three-component vectors, as Metal converts between `packed_float3` and `float3` by itself.
    auto needsConversion = [](const Type* type) {
        if (packingOf(type) & (Packing::PStruct | Packing::PArray))
            return true;
        auto* matrix = std::get_if<Types::Matrix>(type);
        return matrix && matrix->rows == 3;
    };

    // One writer serves both directions: the caller swaps the two structure names and the two
    // variable names, so a change to the member loop keeps packing and unpacking in step.
    auto writeHelper = [&](Orrin::ASCIILiteral signature, const Orrin::String& resultName, const Orrin::String& argumentName, Orrin::ASCIILiteral result, Orrin::ASCIILiteral argument, Orrin::ASCIILiteral function) {
        body.append(signature, resultName, ' ', function, '(', argumentName, ' ', argument, ")\n"_s, "{\n"_s);
        {
            Orrin::IndentationScope<4> scope(indentation);
            body.append(indentation, resultName, ' ', result, ";\n"_s);
            for (auto& member : structure.members()) {
                auto& name = member.get().name().id();
                if (needsConversion(member.get().type().inferredType()))
                    body.append(indentation, result, '.', name, " = "_s, function, '(', argument, '.', name, ");\n"_s);
                else
                    body.append(indentation, result, '.', name, " = "_s, argument, '.', name, ";\n"_s);
            }
            body.append(indentation, "return "_s, result, ";\n"_s);
        }
        body.append("}\n\n"_s);
    };

    if (structuresNeedingPack.contains(&structure))
        writeHelper("static __attribute__((always_inline)) "_s, packedName, unpackedName, "packed"_s, "unpacked"_s, "__pack"_s);
    if (structuresNeedingUnpack.contains(&structure))
        writeHelper("static "_s, unpackedName, packedName, "unpacked"_s, "packed"_s, "__unpack"_s);
}

// ------------------------------------------------------------------------------------------------------------
// Constants
// ------------------------------------------------------------------------------------------------------------

void FunctionDefinitionWriter::visit(AST::Expression& expression)
{
    visit(expression.inferredType(), expression);
}

// The given type may differ from the expression's own and decides how a constant is spelled.
// Identity expressions are stepped through in the loop, keeping that type.
void FunctionDefinitionWriter::visit(const Type* type, AST::Expression& expression)
{
    AST::Expression* current = &expression;
    while (true) {
        // Tested before anything else at each level, so an expression with a known value is
        // written as that value and its operands are not walked: `2 + 3` comes out as 5.
        if (auto& value = current->constantValue(); value.hasValue()) {
            if (!outlineConstant(type, *current))
                serializeConstant(type, *value);
            // Both notes follow the writing because the constant writers know no source position;
            // this is the nearest place that has a span.
            noteTextLimit(*current);
            noteConstantStackExhausted(*current);
            return;
        }
        // One reading of the kind (a virtual call) serves the whole dispatch, and the writer's own visits are
        // called directly; the stack test is the base visitor's.
        auto kind = current->kind();
        if (kind == AST::NodeKind::IdentityExpression) {
            current = &static_cast<AST::IdentityExpression&>(*current).expression();
            continue;
        }
        if (kind == AST::NodeKind::CallExpression) {
            visit(type, static_cast<AST::CallExpression&>(*current));
            return;
        }
        // Leaves a hole in the text, which write() turns into a failure by testing for the error
        // at the end.
        if (hasError() || !hasStackFor(*current))
            return;
        switch (kind) {
#define WGSL_METAL_DISPATCH(name)                                            \
    case AST::NodeKind::name:                                                \
        FunctionDefinitionWriter::visit(static_cast<AST::name&>(*current)); \
        return;
            WGSL_METAL_DISPATCH(BinaryExpression)
            WGSL_METAL_DISPATCH(FieldAccessExpression)
            WGSL_METAL_DISPATCH(IdentifierExpression)
            WGSL_METAL_DISPATCH(IndexAccessExpression)
            WGSL_METAL_DISPATCH(UnaryExpression)
            WGSL_METAL_DISPATCH(AbstractFloatLiteral)
            WGSL_METAL_DISPATCH(AbstractIntegerLiteral)
            WGSL_METAL_DISPATCH(BoolLiteral)
            WGSL_METAL_DISPATCH(Float32Literal)
            WGSL_METAL_DISPATCH(Float16Literal)
            WGSL_METAL_DISPATCH(Signed32Literal)
            WGSL_METAL_DISPATCH(Unsigned32Literal)
#undef WGSL_METAL_DISPATCH
        default:
            // The remaining kinds have no direct case above and go through the base visitor's own
            // dispatch.
            AST::Visitor::visit(*current);
            return;
        }
    }
}

// Moves an array constant out of the function into a definition of its own and writes its name in
// its place: `const constant array<int, 3> __wgslConst0 = array<int, 3>{1, 2, 3};`. A value that
// is no array gives false with nothing written. Each call takes a new number, so equal arrays used
// twice are defined twice.
bool FunctionDefinitionWriter::outlineConstant(const Type* type, AST::Expression& expression)
{
    auto& value = expression.constantValue();
    if (!value.hasValue() || !value->is<ConstantArray>())
        return false;
    unsigned number = constantCount++;
    // The type and value writers append to `body`, so the two builders change places while the
    // definition is written. They must be swapped back before the name goes into the function.
    std::swap(body, constants);
    body.append("const constant "_s);
    visit(type, false);
    body.append(" __wgslConst"_s, number, " = "_s);
    serializeConstant(type, *value);
    body.append(";\n"_s);
    std::swap(body, constants);
    body.append("__wgslConst"_s, number);
    return true;
}

namespace {

// Metal has no literal for the non-finite values; the shortest-number format would write words that do not
// parse. The static check refuses non-finite constants, so these only guard against a value that slipped by.
bool appendNonFinite(Orrin::StringBuilder& builder, double value, bool isHalf)
{
    // False means nothing was written and the caller formats the number. A negative infinity is
    // put in parentheses so that its minus cannot join a neighbouring operator; for a half the
    // conversion already encloses it.
    if (!std::isnan(value) && !std::isinf(value))
        return false;
    auto text = std::isnan(value) ? "NAN"_s : value < 0 ? "-INFINITY"_s : "INFINITY"_s;
    if (isHalf)
        builder.append("half("_s, text, ')');
    else if (value < 0)
        builder.append('(', text, ')');
    else
        builder.append(text);
    return true;
}

} // namespace

CompilationMessage FunctionDefinitionWriter::textLimitMessage() const
{
    return CompilationMessage(Orrin::makeString("generated Metal code exceeds the limit of "_s, maximumTextLength, " bytes"_s), textLimitSpan.value_or(SourceSpan::empty()));
}

// Keeps the first expression after which the limit was reached, as later ones would overwrite the
// most useful position. Without any, the message has an empty span.
void FunctionDefinitionWriter::noteTextLimit(const AST::Expression& expression)
{
    if (!textLimitSpan && textLimitReached())
        textLimitSpan = expression.span();
}

// Turns the flag left by writeConstant into an error at the expression that asked for the
// constant. An error that is already set is kept.
void FunctionDefinitionWriter::noteConstantStackExhausted(const AST::Expression& expression)
{
    if (constantStackExhausted && !hasError())
        setError(CompilationMessage(AST::stackExhaustedMessage(), expression.span()));
}

// The way in for expressions: it tests the text limit once, and the nested values then go through
// writeConstant directly.
void FunctionDefinitionWriter::serializeConstant(const Type* type, const ConstantValue& value)
{
    if (textLimitReached())
        return;
    writeConstant(type, value);
}

// Only an array's elements test the limit again: every other value's text is bounded by its type's size.
// Each kind has its own function, so that the frame a level of nesting costs holds only the locals of that
// level's kind.
void FunctionDefinitionWriter::writeConstant(const Type* type, const ConstantValue& value)
{
    ORRIN_RELEASE_ASSERT(type);
    // A value nests as deep as its type, one call per level; the expression that asked for it gets the message.
    if (constantStackExhausted || AST::stackIsNearlyExhausted()) [[unlikely]] {
        // The flag stays set, so the levels and elements that remain return at once rather than
        // each probing the stack again.
        constantStackExhausted = true;
        return;
    }
    // Plain tests rather than a generic lambda: clang 14 does not evaluate the literals' consteval operator there.
    if (auto* primitive = std::get_if<Types::Primitive>(type))
        writePrimitiveConstant(*primitive, value);
    else if (std::holds_alternative<Types::Vector>(*type))
        writeVectorConstant(type, value);
    else if (auto* matrix = std::get_if<Types::Matrix>(type))
        writeMatrixConstant(*matrix, value);
    else if (std::holds_alternative<Types::Array>(*type))
        writeArrayConstant(type, value);
    else if (auto* structure = std::get_if<Types::Struct>(type))
        writeStructureConstant(*structure, value);
    else if (auto* primitiveStruct = std::get_if<Types::PrimitiveStruct>(type))
        writePrimitiveStructConstant(*primitiveStruct, value);
    else if (auto* reference = std::get_if<Types::Reference>(type))
        writeConstant(reference->element, value);
    else
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

// The type decides which alternative is read from the value, so the value must already have been
// converted to it: an F32 constant has to hold a float, not an abstract double.
void FunctionDefinitionWriter::writePrimitiveConstant(const Types::Primitive& alternative, const ConstantValue& value)
{
    switch (alternative.kind) {
    case Types::Primitive::AbstractInt: {
        long long integer = value.get<long long>();
        // The lowest value has no literal: its magnitude does not fit the signed type.
        if (integer == std::numeric_limits<long long>::min())
            body.append("(-9223372036854775807 - 1)"_s);
        else
            body.append(static_cast<int64_t>(integer));
        return;
    }
    case Types::Primitive::I32: {
        int integer = value.get<int>();
        // "-2147483648" would be the negation of a long literal, which picks the wrong overloads.
        if (integer == std::numeric_limits<int>::min())
            body.append("(-2147483647 - 1)"_s);
        else
            body.append(integer);
        return;
    }
    case Types::Primitive::U32:
        // The suffix keeps the literal unsigned, so that it selects the u32 overload.
        body.append(value.get<unsigned>(), 'u');
        return;
    case Types::Primitive::AbstractFloat: {
        double number = value.get<double>();
        if (!appendNonFinite(body, number, false))
            appendNumberWithTrailingPoint(body, number);
        return;
    }
    case Types::Primitive::F32: {
        double number = value.get<float>();
        if (!appendNonFinite(body, number, false))
            appendNumberWithTrailingPoint(body, number);
        return;
    }
    case Types::Primitive::F16: {
        // The steps from half to float to double are exact. A suffix makes the literal a half, as
        // in `0.5h` or `1.h`; the non-finite forms are converted by `half(...)` and take none.
        double number = static_cast<float>(value.get<half>());
        if (!appendNonFinite(body, number, true)) {
            appendNumberWithTrailingPoint(body, number);
            body.append('h');
        }
        return;
    }
    case Types::Primitive::Bool:
        body.append(value.get<bool>() ? "true"_s : "false"_s);
        return;
    default:
        break;
    }
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

// Gives a constructor call with all components in order, such as `vec<float, 3>(1., 2., 0.5)`. The
// components are written with the element type of the vector, not with a type of their own.
void FunctionDefinitionWriter::writeVectorConstant(const Type* type, const ConstantValue& value)
{
    auto& alternative = std::get<Types::Vector>(*type);
    auto& vector = value.get<ConstantVector>();
    visit(type, false);
    body.append('(');
    bool first = true;
    for (auto& element : vector.elements) {
        if (!first)
            body.append(", "_s);
        first = false;
        writeConstant(alternative.element, element);
    }
    body.append(')');
}

// The elements are written as one flat list in the order in which they are stored, which has to be
// column by column, since that is how Metal's constructor takes single numbers.
void FunctionDefinitionWriter::writeMatrixConstant(const Types::Matrix& alternative, const ConstantValue& value)
{
    auto& matrix = value.get<ConstantMatrix>();
    body.append("matrix<"_s);
    visit(alternative.element, false);
    body.append(", "_s, static_cast<unsigned>(alternative.columns), ", "_s, static_cast<unsigned>(alternative.rows), ">("_s);
    bool first = true;
    for (auto& element : matrix.elements) {
        if (!first)
            body.append(", "_s);
        first = false;
        writeConstant(alternative.element, element);
    }
    body.append(')');
}

void FunctionDefinitionWriter::writeArrayConstant(const Type* type, const ConstantValue& value)
{
    auto& alternative = std::get<Types::Array>(*type);
    auto& array = value.get<ConstantArray>();
    visit(type, false);
    body.append('{');
    bool first = true;
    for (auto& element : array.elements) {
        // A long array is the one value whose text can outgrow the limit many times over.
        if (textLimitReached())
            return;
        if (!first)
            body.append(", "_s);
        first = false;
        writeConstant(alternative.element, element);
    }
    body.append('}');
}

void FunctionDefinitionWriter::writeStructureConstant(const Types::Struct& alternative, const ConstantValue& value)
{
    auto& fields = value.get<ConstantStruct>().fields;
    auto& structure = alternative.structure;
    // Gives `S { .a = 1, .b = 2u,  }`. Going through the structure's members rather than the map
    // gives the order of declaration, which C++ requires of named initializers; the comma after
    // the last one is allowed.
    body.append(structure.name().id(), " { "_s);
    for (auto& memberReference : structure.members()) {
        auto& member = memberReference.get();
        // Constants are evaluated before mangling, so their fields carry the names as written.
        auto field = fields.find(member.unmangledName().id());
        if (field == fields.end())
            field = fields.find(member.name().id());
        // Tried under the written name and then under the current one. A member found under
        // neither would be left zero without notice, so it stops here.
        ORRIN_RELEASE_ASSERT(field != fields.end());
        body.append('.', member.name().id(), " = "_s);
        writeConstant(member.type().inferredType(), field->value);
        body.append(", "_s);
    }
    body.append(" }"_s);
}

void FunctionDefinitionWriter::writePrimitiveStructConstant(const Types::PrimitiveStruct& alternative, const ConstantValue& value)
{
    auto& fields = value.get<ConstantStruct>().fields;
    // The type arguments are spelled first, then the named values. A frexp result of 1.0 ends in
    // `<float, int> {.fract = 0.5, .exp = 1}`.
    body.append(alternative.name, '<');
    bool first = true;
    for (auto* valueType : alternative.values) {
        if (!first)
            body.append(", "_s);
        first = false;
        visit(valueType, false);
    }
    body.append("> {"_s);
    // In the order of the structure's members, not of the map: the text must not depend on hashing.
    auto kind = static_cast<unsigned>(alternative.kind);
    // The kind is used as an index from 0, so the table of names has to follow the order of the
    // kinds.
    ORRIN_RELEASE_ASSERT(kind < std::size(primitiveStructMembers));
    ORRIN_RELEASE_ASSERT(fields.size() <= alternative.values.size());
    first = true;
    for (unsigned index = 0; index < alternative.values.size(); ++index) {
        Orrin::String key = primitiveStructMembers[kind].names[index];
        auto field = fields.find(key);
        // A field that is absent is left out of the list, and Metal then sets that member to zero.
        // The `first` flag, rather than the index, decides on the comma, since the first member
        // may be the absent one.
        if (field == fields.end())
            continue;
        if (!first)
            body.append(", "_s);
        first = false;
        body.append('.', key, " = "_s);
        writeConstant(alternative.values[index], field->value);
    }
    body.append('}');
}

} // namespace WGSL::Metal
