// The texture builtins: member calls on the Metal texture object, with the WGSL argument order kept.

#include "WGSL/Metal/MetalEmitters.h"
#include "WGSL/WGSLShaderModule.h"

namespace WGSL::Metal {

namespace {

// The index check holds in release builds too: a call with fewer arguments than an emitter expects
// stops the process instead of reading past the list. Emitters compare against arguments().size()
// themselves before they touch an optional argument.
AST::Expression& argument(AST::CallExpression& call, unsigned index)
{
    ORRIN_RELEASE_ASSERT(index < call.arguments().size());
    return call.arguments()[index].get();
}

// The result is non-null and has any reference stripped, so callers can dereference it and test
// its variant directly. The index differs from 0 for a gather whose first argument is a component.
const Type* textureType(AST::CallExpression& call, unsigned index = 0)
{
    const Type* type = withoutReference(argument(call, index).inferredType());
    ORRIN_RELEASE_ASSERT(type);
    return type;
}

// Depth, storage and external textures give no kind. Some callers assert that there is one, while
// emitTextureSampleLevel relies on the empty result comparing unequal to Texture1d.
std::optional<Types::Texture::Kind> sampledKind(const Type* type)
{
    if (auto* texture = std::get_if<Types::Texture>(type))
        return texture->kind;
    return std::nullopt;
}

// Looks at sampled, depth and storage textures in turn; a type outside these, such as the external
// texture primitive, counts as not arrayed. In a sampling call the array index follows the
// coordinates, so a true result moves the positions of the later arguments up by one.
bool isArrayed(const Type* type)
{
    if (auto* texture = std::get_if<Types::Texture>(type))
        return texture->kind == Types::Texture::Kind::Texture2dArray || texture->kind == Types::Texture::Kind::TextureCubeArray;
    if (auto* depth = std::get_if<Types::TextureDepth>(type))
        return depth->kind == Types::TextureDepth::Kind::TextureDepth2dArray || depth->kind == Types::TextureDepth::Kind::TextureDepthCubeArray;
    if (auto* storage = std::get_if<Types::TextureStorage>(type))
        return storage->kind == Types::TextureStorage::Kind::TextureStorage2dArray;
    return false;
}

// Both forms are tested because callers pass inferredType() as it stands, and a u32 variable may
// appear there as a reference to u32.
bool isUnsigned(const Type* type)
{
    return isPrimitive(type, Types::Primitive::U32) || isPrimitiveReference(type, Types::Primitive::U32);
}

// An array index cannot go below zero; a u32 cannot anyway.
void writeClampedIndex(FunctionDefinitionWriter* writer, AST::Expression& index)
{
    // An i32 index holding -2 is wrapped in max and selects layer 0, while a u32 index is written
    // bare. No upper bound is applied here.
    if (isUnsigned(index.inferredType())) {
        writer->visit(index);
        return;
    }
    writer->body.append("max("_s);
    writer->visit(index);
    writer->body.append(", 0)"_s);
}

// Each argument from `start` up to but not including `end`, each behind the separator.
void writeArgumentsBehind(FunctionDefinitionWriter* writer, AST::CallExpression& call, unsigned start, unsigned end, Orrin::ASCIILiteral separator)
{
    // The second bound lets a caller pass a start beyond the last argument: a sample without an
    // offset then gets nothing appended, not even a separator.
    for (unsigned index = start; index < end && index < call.arguments().size(); ++index) {
        writer->body.append(separator);
        writer->visit(argument(call, index));
    }
}

// Serves the builtins whose argument order already matches Metal's member function: the texture
// becomes the receiver and the rest follow from argument 1. With the texture at 0, the sampler at
// 1 and the coordinates at 2, the array index of an arrayed texture is argument 3, the one to
// clamp.
void writeMethodCall(FunctionDefinitionWriter* writer, AST::CallExpression& call, Orrin::ASCIILiteral method)
{
    const Type* texture = textureType(call);
    writer->visit(argument(call, 0));
    writer->body.append(method);
    visitArguments(writer, call, 1, isArrayed(texture) ? 3 : noClampedArgument);
}

// uint(c), uint2(c) or uint3(c): texel coordinates are unsigned in Metal.
void writeCoordinates(FunctionDefinitionWriter* writer, AST::Expression& coordinates)
{
    const Type* type = withoutReference(coordinates.inferredType());
    ORRIN_RELEASE_ASSERT(type);
    if (auto* vector = std::get_if<Types::Vector>(type)) {
        // A vector of any other size stops the process, since the choice below would otherwise
        // turn it into uint3.
        ORRIN_RELEASE_ASSERT(vector->size == 2 || vector->size == 3);
        writer->body.append(vector->size == 2 ? "uint2("_s : "uint3("_s);
    } else
        writer->body.append("uint("_s);
    writer->visit(coordinates);
    writer->body.append(')');
}

// Tells a one-dimensional texture by its coordinates alone, without its type. An unknown type
// counts as not scalar, so emitTextureLoad then keeps the level argument.
bool isScalarCoordinates(AST::Expression& coordinates)
{
    const Type* type = withoutReference(coordinates.inferredType());
    return type && !std::holds_alternative<Types::Vector>(*type);
}

// Recognises a texel offset at the end of a gather call: an offset is an integer vector, while the
// coordinates are a float vector and an array index is a scalar. AbstractInt is accepted because
// an offset written with plain literals may still have that element type.
bool isIntegerVector(const Type* type)
{
    type = withoutReference(type);
    auto* vector = type ? std::get_if<Types::Vector>(type) : nullptr;
    if (!vector)
        return false;
    return isPrimitive(vector->element, Types::Primitive::I32) || isPrimitive(vector->element, Types::Primitive::U32) || isPrimitive(vector->element, Types::Primitive::AbstractInt);
}

// Filters between two mip levels by hand when a size is no power of two and either level has a
// side below 8. Scaling the coordinates by exp2(bias) scales their derivatives, which adds the
// bias to the computed level. Take a 300x300 texture at level 5.25: 300 & 299 is not zero, level 5
// is 9x9 and level 6 is 4x4. An offset of (1, 0) then moves the coordinates by 1/9 and 1/4, and
// the samples are mixed with weight 0.25. At level 3.5 the sides are 37 and 18, so the ordinary
// biased sample runs.
constexpr Orrin::ASCIILiteral biasWithOffset2dText = "template<int __x, int __y>\n"
    "float4 __wgslTextureSampleBiasWithOffset(const constant texture2d<float>& __texture, sampler __sampler, float2 __coords, float __bias)\n"
    "{\n"
    "    if constexpr(__wgslMetalOmbraGPUFamily <= 9) {\n"
    "        uint2 const __size = uint2(__texture.get_width(), __texture.get_height());\n"
    "        if (!all((__size & (__size - 1u)) == 0u)) {\n"
    "            uint const __levels = __texture.get_num_mip_levels();\n"
    "            float const __lod = clamp(__texture.calculate_clamped_lod(__sampler, __coords * exp2(__bias)), 0.0f, float(__levels - 1));\n"
    "            uint const __low = uint(__lod);\n"
    "            uint const __high = min(__low + 1u, __levels - 1u);\n"
    "            uint2 const __lowSize = uint2(__texture.get_width(__low), __texture.get_height(__low));\n"
    "            uint2 const __highSize = uint2(__texture.get_width(__high), __texture.get_height(__high));\n"
    "            if (!all(min(__lowSize, __highSize) >= 8u)) {\n"
    "                float2 const __offset = float2(__x, __y);\n"
    "                return mix(__texture.sample(__sampler, __coords + __offset / float2(__lowSize), level(float(__low))),\n"
    "                    __texture.sample(__sampler, __coords + __offset / float2(__highSize), level(float(__high))), __lod - float(__low));\n"
    "            }\n"
    "        }\n"
    "    }\n"
    "    return __texture.sample(__sampler, __coords, bias(__bias), int2(__x, __y));\n"
    "}\n"_s;

// Follows the same steps as the 2D text, with the array index handed to each sample call. The
// layer count takes no part in the size tests, and the offset stays two-dimensional because it
// never crosses layers. A change to the steps in one of the three texts has to be carried to the
// others.
constexpr Orrin::ASCIILiteral biasWithOffset2dArrayText = "template<int __x, int __y>\n"
    "float4 __wgslTextureSampleBiasWithOffset(const constant texture2d_array<float>& __texture, sampler __sampler, float2 __coords, uint __arrayIndex, float __bias)\n"
    "{\n"
    "    if constexpr(__wgslMetalOmbraGPUFamily <= 9) {\n"
    "        uint2 const __size = uint2(__texture.get_width(), __texture.get_height());\n"
    "        if (!all((__size & (__size - 1u)) == 0u)) {\n"
    "            uint const __levels = __texture.get_num_mip_levels();\n"
    "            float const __lod = clamp(__texture.calculate_clamped_lod(__sampler, __coords * exp2(__bias)), 0.0f, float(__levels - 1));\n"
    "            uint const __low = uint(__lod);\n"
    "            uint const __high = min(__low + 1u, __levels - 1u);\n"
    "            uint2 const __lowSize = uint2(__texture.get_width(__low), __texture.get_height(__low));\n"
    "            uint2 const __highSize = uint2(__texture.get_width(__high), __texture.get_height(__high));\n"
    "            if (!all(min(__lowSize, __highSize) >= 8u)) {\n"
    "                float2 const __offset = float2(__x, __y);\n"
    "                return mix(__texture.sample(__sampler, __coords + __offset / float2(__lowSize), __arrayIndex, level(float(__low))),\n"
    "                    __texture.sample(__sampler, __coords + __offset / float2(__highSize), __arrayIndex, level(float(__high))), __lod - float(__low));\n"
    "            }\n"
    "        }\n"
    "    }\n"
    "    return __texture.sample(__sampler, __coords, __arrayIndex, bias(__bias), int2(__x, __y));\n"
    "}\n"_s;

// Depth counts in both size tests here. A 64x64x20 texture is no power of two because of its depth
// alone (20 & 19 is 16). At level 1.5 the depths are 10 and 5, so the manual path is taken
// although the widths are still 32 and 16.
constexpr Orrin::ASCIILiteral biasWithOffset3dText = "template<int __x, int __y, int __z>\n"
    "float4 __wgslTextureSampleBiasWithOffset(const constant texture3d<float>& __texture, sampler __sampler, float3 __coords, float __bias)\n"
    "{\n"
    "    if constexpr(__wgslMetalOmbraGPUFamily <= 9) {\n"
    "        uint3 const __size = uint3(__texture.get_width(), __texture.get_height(), __texture.get_depth());\n"
    "        if (!all((__size & (__size - 1u)) == 0u)) {\n"
    "            uint const __levels = __texture.get_num_mip_levels();\n"
    "            float const __lod = clamp(__texture.calculate_clamped_lod(__sampler, __coords * exp2(__bias)), 0.0f, float(__levels - 1));\n"
    "            uint const __low = uint(__lod);\n"
    "            uint const __high = min(__low + 1u, __levels - 1u);\n"
    "            uint3 const __lowSize = uint3(__texture.get_width(__low), __texture.get_height(__low), __texture.get_depth(__low));\n"
    "            uint3 const __highSize = uint3(__texture.get_width(__high), __texture.get_height(__high), __texture.get_depth(__high));\n"
    "            if (!all(min(__lowSize, __highSize) >= 8u)) {\n"
    "                float3 const __offset = float3(__x, __y, __z);\n"
    "                return mix(__texture.sample(__sampler, __coords + __offset / float3(__lowSize), level(float(__low))),\n"
    "                    __texture.sample(__sampler, __coords + __offset / float3(__highSize), level(float(__high))), __lod - float(__low));\n"
    "            }\n"
    "        }\n"
    "    }\n"
    "    return __texture.sample(__sampler, __coords, bias(__bias), int3(__x, __y, __z));\n"
    "}\n"_s;

// Adds the helper text for one texture kind to the generator's output, not to the function body
// being written. The three texts share one function name; Metal picks the overload by the texture
// type and the number of template arguments.
void ensureBiasWithOffsetHelper(HelperGenerator& helpers, Types::Texture::Kind kind)
{
    bool* flag = nullptr;
    Orrin::ASCIILiteral text;
    switch (kind) {
    case Types::Texture::Kind::Texture2d:
        flag = &helpers.textureSampleBiasWithOffset2d;
        text = biasWithOffset2dText;
        break;
    case Types::Texture::Kind::Texture2dArray:
        flag = &helpers.textureSampleBiasWithOffset2dArray;
        text = biasWithOffset2dArrayText;
        break;
    case Types::Texture::Kind::Texture3d:
        flag = &helpers.textureSampleBiasWithOffset3d;
        text = biasWithOffset3dText;
        break;
    default:
        // Callers have to filter the kind first, as helperKind does in emitTextureSampleBias; cube
        // and one-dimensional textures, among others, have no helper.
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    }
    // The exchange sets the flag and yields its old value, so the first call appends the text and
    // later calls return here. Appending it twice would define the same function template twice in
    // the Metal source.
    if (std::exchange(*flag, true))
        return;
    helpers.output().append(text);
}

} // namespace

// The array index, if there is one, and an offset need no rearranging, so the shared path writes
// the whole call.
void emitTextureSample(FunctionDefinitionWriter* writer, AST::CallExpression& call)
{
    writeMethodCall(writer, call, ".sample"_s);
}

void emitTextureSampleCompare(FunctionDefinitionWriter* writer, AST::CallExpression& call)
{
    writeMethodCall(writer, call, ".sample_compare"_s);
}

void emitTextureGatherCompare(FunctionDefinitionWriter* writer, AST::CallExpression& call)
{
    writeMethodCall(writer, call, ".gather_compare"_s);
}

// Metal wants the explicit level wrapped in level(), so the arguments are written one by one. For
// a 2D array, the arguments (t, s, uv, i, l, o) become t.sample(s,uv,max(i, 0), level(l),o) when i
// is signed.
void emitTextureSampleLevel(FunctionDefinitionWriter* writer, AST::CallExpression& call)
{
    const Type* texture = textureType(call);
    bool arrayed = isArrayed(texture) && (std::holds_alternative<Types::Texture>(*texture) || std::holds_alternative<Types::TextureDepth>(*texture));
    writer->visit(argument(call, 0));
    writer->body.append(".sample("_s);
    writer->visit(argument(call, 1));
    writer->body.append(',');
    writer->visit(argument(call, 2));
    // Position of the level argument: 3 without an array index, 4 with one. The offset, if given,
    // is the argument after it.
    unsigned level = 3;
    if (arrayed) {
        writer->body.append(',');
        writeClampedIndex(writer, argument(call, 3));
        level = 4;
    }
    // A depth texture has no sampled kind, and an empty optional is unequal to Texture1d, so it
    // gets its level as well. A one-dimensional texture drops the argument, because Metal's sample
    // takes no level for it; the rest still starts at level + 1.
    if (sampledKind(texture) != Types::Texture::Kind::Texture1d) {
        writer->body.append(", level("_s);
        writer->visit(argument(call, level));
        writer->body.append(')');
    }
    writeArgumentsBehind(writer, call, level + 1, call.arguments().size(), ","_s);
    writer->body.append(')');
}

// WGSL has no level argument in this builtin and always compares at level 0, whereas Metal needs
// level(0) spelled out, or it would derive a level from the coordinates. The option goes after the
// depth reference and before the offset.
void emitTextureSampleCompareLevel(FunctionDefinitionWriter* writer, AST::CallExpression& call)
{
    const Type* texture = textureType(call);
    bool arrayed = isArrayed(texture);
    unsigned depthReference = arrayed ? 4 : 3;
    writer->visit(argument(call, 0));
    writer->body.append(".sample_compare("_s);
    writer->visit(argument(call, 1));
    // Writes the coordinates, the array index if there is one, and the depth reference. The index
    // sits at 3 when the texture is arrayed; otherwise argument 3 is the depth reference, which
    // must not be clamped as an index.
    for (unsigned index = 2; index <= depthReference; ++index) {
        writer->body.append(", "_s);
        if (arrayed && index == 3)
            writeClampedIndex(writer, argument(call, index));
        else
            writer->visit(argument(call, index));
    }
    writer->body.append(", level(0)"_s);
    writeArgumentsBehind(writer, call, depthReference + 1, call.arguments().size(), ", "_s);
    writer->body.append(')');
}

// The two derivatives are separate arguments in WGSL but one gradient option in Metal, named after
// the shape of the texture. For a plain 2D texture, (t, s, uv, dx, dy) becomes t.sample(s, uv,
// gradient2d(dx, dy)).
void emitTextureSampleGrad(FunctionDefinitionWriter* writer, AST::CallExpression& call)
{
    auto kind = sampledKind(textureType(call));
    ORRIN_RELEASE_ASSERT(kind);
    bool arrayed = *kind == Types::Texture::Kind::Texture2dArray || *kind == Types::Texture::Kind::TextureCubeArray;
    writer->visit(argument(call, 0));
    writer->body.append(".sample("_s);
    writer->visit(argument(call, 1));
    writer->body.append(", "_s);
    writer->visit(argument(call, 2));
    unsigned gradient = 3;
    if (arrayed) {
        writer->body.append(", "_s);
        writeClampedIndex(writer, argument(call, 3));
        gradient = 4;
    }
    // Arrays share the function of their base shape: a 2D array keeps this default, and a cube
    // array uses gradientcube.
    Orrin::ASCIILiteral function = "gradient2d"_s;
    if (*kind == Types::Texture::Kind::Texture3d)
        function = "gradient3d"_s;
    else if (*kind == Types::Texture::Kind::TextureCube || *kind == Types::Texture::Kind::TextureCubeArray)
        function = "gradientcube"_s;
    writer->body.append(", "_s, function, '(');
    writer->visit(argument(call, gradient));
    writer->body.append(", "_s);
    writer->visit(argument(call, gradient + 1));
    writer->body.append(')');
    // The two derivatives take the positions gradient and gradient + 1, so an offset can start no
    // earlier than gradient + 2.
    writeArgumentsBehind(writer, call, gradient + 2, call.arguments().size(), ", "_s);
    writer->body.append(')');
}

// Chooses between a plain biased sample and the helper template. The helper is used when the
// texture is 2D, 2D array or 3D and the offset has a constant value; a call without an offset
// takes the plain path.
void emitTextureSampleBias(FunctionDefinitionWriter* writer, AST::CallExpression& call)
{
    auto kind = sampledKind(textureType(call));
    ORRIN_RELEASE_ASSERT(kind);
    bool arrayed = *kind == Types::Texture::Kind::Texture2dArray || *kind == Types::Texture::Kind::TextureCubeArray;
    // Arguments run texture, sampler, coordinates, optional array index, bias, optional offset.
    // That puts the bias at 3 and the offset at 4, or at 4 and 5 for an arrayed texture.
    unsigned offset = arrayed ? 5 : 4;
    unsigned bias = offset - 1;

    auto writeHead = [&](Orrin::ASCIILiteral separatorBeforeTexture) {
        writer->body.append(separatorBeforeTexture);
        writer->visit(argument(call, 0));
    };

    bool helperKind = *kind == Types::Texture::Kind::Texture2d || *kind == Types::Texture::Kind::Texture2dArray || *kind == Types::Texture::Kind::Texture3d;
    const ConstantVector* offsetValue = nullptr;
    // The size test comes first because argument() stops the process on a missing index.
    if (helperKind && offset < call.arguments().size()) {
        // The offset becomes a template argument of the helper, and those must be known when the
        // Metal source is compiled. An offset without a constant value leaves offsetValue null.
        auto& constant = argument(call, offset).constantValue();
        if (constant.hasValue())
            offsetValue = constant->getIf<ConstantVector>();
    }

    // A constant offset with a bias goes through a helper: some devices sample such textures wrongly when the
    // level around the biased detail is small.
    if (offsetValue) {
        ensureBiasWithOffsetHelper(writer->helperGenerator, *kind);
        writer->body.append("__wgslTextureSampleBiasWithOffset<"_s);
        bool first = true;
        // Writes the components as decimal template arguments: a constant offset of (1, -2) gives
        // <1, -2>, and a 3D offset gives three values to match the 3D template.
        for (auto& component : offsetValue->elements) {
            ORRIN_RELEASE_ASSERT(component.is<int>() || component.is<unsigned>() || component.is<long long>());
            writer->body.append(first ? ""_s : ", "_s, component.integerValue());
            first = false;
        }
        writeHead(">("_s);
        writer->body.append(", "_s);
        writer->visit(argument(call, 1));
        writer->body.append(", "_s);
        writer->visit(argument(call, 2));
        // The array index goes before the bias, in the order of the helper's parameters; the 2D
        // and 3D helpers have no such parameter.
        if (*kind == Types::Texture::Kind::Texture2dArray) {
            writer->body.append(", "_s);
            writeClampedIndex(writer, argument(call, 3));
        }
        // The limits match those of the plain path below, so both treat an extreme bias alike: 20
        // is passed on as 15.99. The last parenthesis closes the helper call, and the offset is
        // not written again.
        writer->body.append(", clamp("_s);
        writer->visit(argument(call, bias));
        writer->body.append(", -16.0f, 15.99f))"_s);
        return;
    }

    writeHead(""_s);
    writer->body.append(".sample("_s);
    writer->visit(argument(call, 1));
    writer->body.append(", "_s);
    writer->visit(argument(call, 2));
    if (arrayed) {
        writer->body.append(", "_s);
        writeClampedIndex(writer, argument(call, 3));
    }
    writer->body.append(", bias(clamp("_s);
    writer->visit(argument(call, bias));
    writer->body.append(", -16.0f, 15.99f))"_s);
    // An offset that did not go to the helper is passed on here as an ordinary argument.
    writeArgumentsBehind(writer, call, bias + 1, call.arguments().size(), ", "_s);
    writer->body.append(')');
}

// WGSL puts the gathered component first, while Metal wants it last and as a named constant. For a
// 2D texture, (c, t, s, uv) becomes t.gather(s, uv, int2(0), component::name), where the name
// comes from the value of c. Without a component the texture is argument 0 and the call ends after
// its own arguments.
void emitTextureGather(FunctionDefinitionWriter* writer, AST::CallExpression& call)
{
    unsigned textureIndex = 0;
    std::optional<Orrin::ASCIILiteral> component;
    bool defaultOffset = false;
    const Type* first = withoutReference(argument(call, 0).inferredType());
    // A scalar first argument marks the form with a component, since a texture that can be
    // gathered is not a primitive type here.
    if (first && std::holds_alternative<Types::Primitive>(*first)) {
        auto& value = argument(call, 0).constantValue();
        // The component is turned into a name in the Metal source, so its value must be known now.
        // The range check comes before the cast to unsigned, which would turn a negative value
        // into a large one.
        ORRIN_RELEASE_ASSERT(value.hasValue() && (value->is<int>() || value->is<unsigned>() || value->is<long long>()));
        auto index = value->integerValue();
        ORRIN_RELEASE_ASSERT(index >= 0 && index <= 3);
        component = swizzleComponentName(static_cast<unsigned>(index));
        textureIndex = 1;
        auto kind = sampledKind(textureType(call, 1));
        ORRIN_RELEASE_ASSERT(kind);
        // Metal's gather takes the component only behind an offset; a missing offset is a zero one.
        if ((*kind == Types::Texture::Kind::Texture2d || *kind == Types::Texture::Kind::Texture2dArray) && !isIntegerVector(call.arguments().last().get().inferredType()))
            defaultOffset = true;
    }
    const Type* texture = textureType(call, textureIndex);
    // The array index is three places after the texture: argument 4 when a component comes first,
    // argument 3 otherwise.
    unsigned clamp = isArrayed(texture) ? textureIndex + 3 : noClampedArgument;

    writer->visit(argument(call, textureIndex));
    writer->body.append(".gather("_s);
    // Starts at the sampler, since the texture is already written as the receiver and a component
    // is appended at the end.
    for (unsigned index = textureIndex + 1; index < call.arguments().size(); ++index) {
        if (index != textureIndex + 1)
            writer->body.append(", "_s);
        if (index == clamp)
            writeClampedIndex(writer, argument(call, index));
        else
            writer->visit(argument(call, index));
    }
    if (defaultOffset)
        writer->body.append(", int2(0)"_s);
    if (component)
        writer->body.append(", component::"_s, *component);
    writer->body.append(')');
}

// An external texture is read from two planes and converted to a colour by a block of statements;
// other textures become a single read call.
void emitTextureLoad(FunctionDefinitionWriter* writer, AST::CallExpression& call)
{
    const Type* texture = textureType(call);
    auto& textureArgument = argument(call, 0);
    auto& coordinates = argument(call, 1);

    if (isPrimitive(texture, Types::Primitive::TextureExternal)) {
        auto& body = writer->body;
        // The texture expression is written out afresh at each use instead of being bound to a
        // local in the block.
        auto writeTexture = [&] { writer->visit(textureArgument); };
        // A statement expression lets several statements stand where WGSL has one expression. Its
        // value is that of the last statement, so the colour conversion has to stay at the end.
        body.append("({\n"_s);
        {
            Orrin::IndentationScope scope(writer->indentation);
            auto& indentation = writer->indentation;
            // The third component of 1 lets the matrix shift the position as well as scale or turn
            // it. The result is cut to whole texels by the uint2 conversion.
            body.append(indentation, "auto __coords = uint2(("_s);
            writeTexture();
            body.append(".UVRemapMatrix * float3(float2("_s);
            writer->visit(coordinates);
            body.append("), 1)).xy);\n"_s);
            body.append(indentation, "auto __y = float("_s);
            writeTexture();
            body.append(".FirstPlane.read(__coords).r);\n"_s);
            // The planes may differ in size, so coordinates for the first are scaled for the
            // second. With widths of 1920 and 960 the factor is 0.5, and x = 101 reads column 50.
            // The cast to float matters: whole-number division would give 0.
            body.append(indentation, "auto __xAdjustment = "_s);
            writeTexture();
            body.append(".SecondPlane.get_width(0) / static_cast<float>("_s);
            writeTexture();
            body.append(".FirstPlane.get_width(0));\n"_s);
            body.append(indentation, "auto __yAdjustment = "_s);
            writeTexture();
            body.append(".SecondPlane.get_height(0) / static_cast<float>("_s);
            writeTexture();
            body.append(".FirstPlane.get_height(0));\n"_s);
            // This read supplies the r and g channels used beside __y in the colour conversion;
            // its a and b channels go to the final call.
            body.append(indentation, "auto __second = "_s);
            writeTexture();
            body.append(".SecondPlane.read(uint2(uint(__coords.x * __xAdjustment), uint(__coords.y * __yAdjustment)));\n"_s);
            body.append(indentation, "auto __ycbcr = float3(__y, float2(__second.rg));\n"_s);
            body.append(indentation, "float3 const __rgb = "_s);
            writeTexture();
            body.append(".ColorSpaceConversionMatrix * float4(__ycbcr, 1);\n"_s);
            body.append(indentation);
            writeTexture();
            body.append(".to_destination_color_space(__rgb, __second.a, __second.b);\n"_s);
        }
        body.append(writer->indentation, "})"_s);
        return;
    }

    writer->visit(textureArgument);
    writer->body.append(".read("_s);
    writeCoordinates(writer, coordinates);
    unsigned end = call.arguments().size();
    // One-dimensional textures have no mip levels in Metal's read.
    if (isScalarCoordinates(coordinates) && end > 2)
        --end;
    writeArgumentsBehind(writer, call, 2, end, ", "_s);
    writer->body.append(')');
}

void emitTextureStore(FunctionDefinitionWriter* writer, AST::CallExpression& call)
{
    // With at least three arguments, the last one taken below as the value cannot be the
    // coordinates.
    ORRIN_RELEASE_ASSERT(call.arguments().size() >= 3);
    const Type* texture = textureType(call);
    auto* storage = std::get_if<Types::TextureStorage>(texture);
    ORRIN_RELEASE_ASSERT(storage);
    auto& textureArgument = argument(call, 0);
    writer->visit(textureArgument);
    writer->body.append(".write("_s);
    // Metal's write takes the value before the coordinates, so (t, xy, v) becomes t.write(v,
    // uint2(xy)).
    writer->visit(call.arguments().last().get());
    writer->body.append(", "_s);
    writeCoordinates(writer, argument(call, 1));
    // Four arguments mean an array index between the coordinates and the value; Metal takes it
    // after the coordinates.
    if (call.arguments().size() == 4) {
        writer->body.append(", "_s);
        writer->visit(argument(call, 2));
    }
    writer->body.append(')');
    // A later read of the texture in this invocation must see the write.
    // In a for header the two must stay one expression.
    if (storage->access == AccessMode::ReadWrite) {
        // The comma operator joins the write and the fence where a semicolon would end that part
        // of the for header. In both forms the fence is left without a semicolon of its own.
        if (writer->inForHeader)
            writer->body.append(", "_s);
        else
            writer->body.append(";\n"_s, writer->indentation);
        writer->visit(textureArgument);
        writer->body.append(".fence()"_s);
    }
}

// The inferred result type decides the shape: a scalar asks for the width alone, a vector of two
// adds the height and a vector of three the depth. For a 2D texture without a level this gives
// uint2(t.get_width(), t.get_height()).
void emitTextureDimensions(FunctionDefinitionWriter* writer, AST::CallExpression& call)
{
    auto& texture = argument(call, 0);
    AST::Expression* level = call.arguments().size() > 1 ? &argument(call, 1) : nullptr;
    auto writeTerm = [&](Orrin::ASCIILiteral name, bool withLevel) {
        writer->visit(texture);
        writer->body.append(".get_"_s, name, '(');
        // The level is held to the last one the texture has: with 5 levels, a request for 9 reads
        // level 4. The conversion to uint comes before the min, so a level of -1 becomes a huge
        // number and ends at 4 too.
        if (withLevel && level) {
            writer->body.append("min("_s);
            writer->visit(texture);
            writer->body.append(".get_num_mip_levels() - 1, uint("_s);
            writer->visit(*level);
            writer->body.append("))"_s);
        }
        writer->body.append(')');
    };

    const Type* type = withoutReference(call.inferredType());
    auto* vector = type ? std::get_if<Types::Vector>(type) : nullptr;
    if (!vector) {
        // The level is left out for a one-dimensional texture, whose width does not depend on it.
        writeTerm("width"_s, false);
        return;
    }
    ORRIN_RELEASE_ASSERT(vector->size == 2 || vector->size == 3);
    writer->body.append("uint"_s, static_cast<unsigned>(vector->size), '(');
    writeTerm("width"_s, true);
    writer->body.append(", "_s);
    writeTerm("height"_s, true);
    if (vector->size == 3) {
        writer->body.append(", "_s);
        writeTerm("depth"_s, true);
    }
    writer->body.append(')');
}

// Metal returns a uint here, which matches WGSL's u32 result, so no conversion is written.
void emitTextureNumLayers(FunctionDefinitionWriter* writer, AST::CallExpression& call)
{
    writer->visit(argument(call, 0));
    writer->body.append(".get_array_size()"_s);
}

// This is the count itself, one more than the highest level that emitTextureDimensions lets
// through.
void emitTextureNumLevels(FunctionDefinitionWriter* writer, AST::CallExpression& call)
{
    writer->visit(argument(call, 0));
    writer->body.append(".get_num_mip_levels()"_s);
}

void emitTextureNumSamples(FunctionDefinitionWriter* writer, AST::CallExpression& call)
{
    writer->visit(argument(call, 0));
    writer->body.append(".get_num_samples()"_s);
}

} // namespace WGSL::Metal
