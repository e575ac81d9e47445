// Call classification, the two builtin tables and the helpers that calls write on first use.

#include "WGSL/AST/ASTWalks.h"
#include "WGSL/Metal/MetalEmitters.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/HashMap.h"
#include "orrin/NeverDestroyed.h"
#include "orrin/text/StringView.h"

#include <algorithm>

namespace WGSL::Metal {

namespace {

using Helper = bool HelperGenerator::*;

// Writes a helper's text the first time it is asked for.
void ensureHelper(HelperGenerator& helpers, Helper flag, Orrin::ASCIILiteral text)
{
    // The flag is set in the same step that reads it, so a second request finds true and returns.
    // Two calls of `acos` in a shader thus give one definition, where two would be a redefinition
    // error in Metal.
    if (std::exchange(helpers.*flag, true))
        return;
    helpers.output().append(text);
}

// The flag, text and name are template arguments, so an instance is an ordinary function whose
// address fits a row of mappedNames. The call is left unread: the same text serves scalars and
// vectors, since the helpers are templates themselves. The returned name is what writeNamedCall
// puts before the argument list.
template<Helper flag, const Orrin::ASCIILiteral& text, const Orrin::ASCIILiteral& name>
Orrin::ASCIILiteral withHelper(HelperGenerator& helpers, AST::CallExpression&)
{
    ensureHelper(helpers, flag, text);
    return name;
}

// Metal's limits exist for scalars only: a helper that may be called with a vector asks for the limits of its
// component type.
constexpr Orrin::ASCIILiteral scalarOfText = "template <typename T> struct __wgslScalarOf { using Type = T; };\ntemplate <typename T, int N> struct __wgslScalarOf<vec<T, N>> { using Type = T; };\n"_s;

template<Helper flag, const Orrin::ASCIILiteral& text, const Orrin::ASCIILiteral& name>
Orrin::ASCIILiteral withLimitsHelper(HelperGenerator& helpers, AST::CallExpression& call)
{
    // The trait goes first because the helper's text names `__wgslScalarOf`, which Metal must have
    // seen by then. It has its own flag: a shader using `log` and then `sqrt` gets the trait, the
    // log helper and the sqrt helper, with no second trait.
    ensureHelper(helpers, &HelperGenerator::scalarOf, scalarOfText);
    return withHelper<flag, text, name>(helpers, call);
}

// For names that need no text written by this callback. It does not touch the HelperGenerator, so
// a `__wgsl` name given to it has to be defined by some other part of the output.
template<const Orrin::ASCIILiteral& name>
Orrin::ASCIILiteral plainName(HelperGenerator&, AST::CallExpression&)
{
    return name;
}

// Each literal becomes a named variable because a reference template parameter, as withHelper has,
// cannot bind to a string literal. The suffix is pasted onto the last token of `text`; where
// several literals stand side by side, as in the packing helpers, it then applies to the joined
// string.
#define WGSL_METAL_NAME(variable, text) constexpr Orrin::ASCIILiteral variable = text##_s;

// These helpers swap an argument outside the function's domain for zero before the Metal function
// sees it: `select(a, b, c)` yields b where c holds. `__wgslAcos(1.5)` finds 1.5 > 1 and computes
// acos(0). For a vector the choice is made per component, so (1.5, 0.5) becomes (0, 0.5). The
// bounds are wrapped in T(...) to give them the argument's shape.
WGSL_METAL_NAME(acosName, "__wgslAcos")
WGSL_METAL_NAME(acosText, "template <typename T> T __wgslAcos(T value) { return acos(select(value, T(0), value < T(-1) || value > T(1))); }")
WGSL_METAL_NAME(asinName, "__wgslAsin")
WGSL_METAL_NAME(asinText, "template <typename T> T __wgslAsin(T value) { return asin(select(value, T(0), value < T(-1) || value > T(1))); }")
WGSL_METAL_NAME(acoshName, "__wgslAcosh")
WGSL_METAL_NAME(acoshText, "template <typename T> T __wgslAcosh(T value) { return acosh(select(value, T(0), value < T(1) || value > T(numeric_limits<typename __wgslScalarOf<T>::Type>::max()))); }")
WGSL_METAL_NAME(atanhName, "__wgslAtanh")
WGSL_METAL_NAME(atanhText, "template <typename T> T __wgslAtanh(T value) { return atanh(select(value, T(0), value < T(-1) || value > T(1))); }")
WGSL_METAL_NAME(inverseSqrtName, "__wgslInverseSqrt")
WGSL_METAL_NAME(inverseSqrtText, "template <typename T> T __wgslInverseSqrt(T value) { return rsqrt(select(value, T(0), value < T(0) || value > T(numeric_limits<typename __wgslScalarOf<T>::Type>::infinity()))); }")
WGSL_METAL_NAME(logName, "__wgslLog")
WGSL_METAL_NAME(logText, "template <typename T> T __wgslLog(T value) { if constexpr(__wgslMetalOmbraGPUFamily < 9) { \n volatile auto result = log(select(value, T(0), value < T(0) || value > T(numeric_limits<typename __wgslScalarOf<T>::Type>::infinity()))); return result; } else { \n return log(select(value, T(0), value < T(0) || value > T(numeric_limits<typename __wgslScalarOf<T>::Type>::infinity()))); }\n }")
WGSL_METAL_NAME(log2Name, "__wgslLog2")
WGSL_METAL_NAME(log2Text, "template <typename T> T __wgslLog2(T value) { return log2(select(value, T(0), value < T(0) || value > T(numeric_limits<typename __wgslScalarOf<T>::Type>::infinity()))); }")
WGSL_METAL_NAME(sqrtName, "__wgslSqrt")
WGSL_METAL_NAME(sqrtText, "template <typename T> T __wgslSqrt(T value) { return sqrt(select(value, T(0), value < T(0) || value > T(numeric_limits<typename __wgslScalarOf<T>::Type>::infinity()))); }")

#define WGSL_METAL_PACK_HELPER(Capitalised, lower)                                                             \
    WGSL_METAL_NAME(packFloatTo##Capitalised##Name, "__wgslPackFloatTo" #Capitalised)                          \
    WGSL_METAL_NAME(packFloatTo##Capitalised##Text, "template <typename T>\n auto __wgslPackFloatTo" #Capitalised \
        "(T value)\n {\n if constexpr(__wgslMetalOmbraGPUFamily < 9) { \n volatile auto result = pack_float_to_" #lower \
        "(value);\n return result;\n } else { \n auto result = pack_float_to_" #lower "(value);\n return result;\n }\n }\n")

WGSL_METAL_PACK_HELPER(Snorm2x16, snorm2x16)
WGSL_METAL_PACK_HELPER(Unorm2x16, unorm2x16)
WGSL_METAL_PACK_HELPER(Snorm4x8, snorm4x8)
WGSL_METAL_PACK_HELPER(Unorm4x8, unorm4x8)

WGSL_METAL_NAME(atomicCompareExchangeWeakName, "__wgslAtomicCompareExchangeWeak")
WGSL_METAL_NAME(clzName, "clz")
WGSL_METAL_NAME(popcountName, "popcount")
WGSL_METAL_NAME(ctzName, "ctz")
WGSL_METAL_NAME(dotName, "__wgslDot")
WGSL_METAL_NAME(dot4I8PackedName, "__wgslDot4I8Packed")
WGSL_METAL_NAME(dot4U8PackedName, "__wgslDot4U8Packed")
WGSL_METAL_NAME(dfdxName, "dfdx")
WGSL_METAL_NAME(dfdyName, "dfdy")
WGSL_METAL_NAME(extractBitsName, "__wgslExtractBits")
WGSL_METAL_NAME(faceforwardName, "faceforward")
WGSL_METAL_NAME(firstLeadingBitName, "__wgslFirstLeadingBit")
WGSL_METAL_NAME(firstTrailingBitName, "__wgslFirstTrailingBit")
WGSL_METAL_NAME(frexpName, "__wgslFrexp")
WGSL_METAL_NAME(fwidthName, "fwidth")
WGSL_METAL_NAME(insertBitsName, "__wgslInsertBits")
WGSL_METAL_NAME(modfName, "__wgslModf")
WGSL_METAL_NAME(quadBroadcastName, "quad_broadcast")
WGSL_METAL_NAME(reverseBitsName, "reverse_bits")
WGSL_METAL_NAME(rintName, "rint")
WGSL_METAL_NAME(signName, "__wgslSign")
WGSL_METAL_NAME(simdSumName, "simd_sum")
WGSL_METAL_NAME(simdAllName, "simd_all")
WGSL_METAL_NAME(simdAndName, "simd_and")
WGSL_METAL_NAME(simdAnyName, "simd_any")
WGSL_METAL_NAME(simdBroadcastName, "simd_broadcast")
WGSL_METAL_NAME(simdBroadcastFirstName, "simd_broadcast_first")
WGSL_METAL_NAME(simdIsFirstName, "simd_is_first")
WGSL_METAL_NAME(simdPrefixExclusiveSumName, "simd_prefix_exclusive_sum")
WGSL_METAL_NAME(simdPrefixExclusiveProductName, "simd_prefix_exclusive_product")
WGSL_METAL_NAME(simdPrefixInclusiveSumName, "simd_prefix_inclusive_sum")
WGSL_METAL_NAME(simdPrefixInclusiveProductName, "simd_prefix_inclusive_product")
WGSL_METAL_NAME(simdMaxName, "simd_max")
WGSL_METAL_NAME(simdMinName, "simd_min")
WGSL_METAL_NAME(simdProductName, "simd_product")
WGSL_METAL_NAME(simdOrName, "simd_or")
WGSL_METAL_NAME(simdShuffleName, "simd_shuffle")
WGSL_METAL_NAME(simdShuffleDownName, "simd_shuffle_down")
WGSL_METAL_NAME(simdShuffleUpName, "simd_shuffle_up")
WGSL_METAL_NAME(simdShuffleXorName, "simd_shuffle_xor")
WGSL_METAL_NAME(simdXorName, "simd_xor")
WGSL_METAL_NAME(unpackSnorm2x16Name, "unpack_snorm2x16_to_float")
WGSL_METAL_NAME(unpackUnorm2x16Name, "unpack_unorm2x16_to_float")
WGSL_METAL_NAME(unpackSnorm4x8Name, "unpack_snorm4x8_to_float")
WGSL_METAL_NAME(unpackUnorm4x8Name, "unpack_unorm4x8_to_float")

#undef WGSL_METAL_PACK_HELPER
#undef WGSL_METAL_NAME

constexpr Orrin::ASCIILiteral clampToEdge2dText = "float4 __wgslTextureSampleBaseClampToEdge(const constant texture2d<float>& __texture, sampler __sampler, float2 __coords)\n"
    "{\n"
    "    float2 const __bounds = (float2(0.5f) / float2(uint2(__texture.get_width(), __texture.get_height())));\n"
    "    return __texture.sample(__sampler, clamp(__coords, __bounds, float2(1.0f) - __bounds));\n"
    "}\n"_s;

// The remapped coordinates are held half a texel inside the first plane, then half a texel inside
// the second. With planes 1920 and 960 wide and an x of 0 after remapping, the first is sampled at
// 0.5/1920 and the second at 0.5/960, so filtering does not reach past either edge. Planes of
// equal size share the caller's sampler; otherwise the second plane is read with the linear one
// declared here. The plane and matrix members must match the emitted `texture_external` structure.
constexpr Orrin::ASCIILiteral clampToEdgeExternalText = "float4 __wgslTextureSampleBaseClampToEdge(texture_external __texture, sampler __sampler, float2 __inputCoords)\n"
    "{\n"
    "    constexpr sampler __reconstructionSampler(coord::normalized, address::clamp_to_edge, filter::linear);\n"
    "    uint2 const __firstPlaneSize = uint2(__texture.FirstPlane.get_width(), __texture.FirstPlane.get_height());\n"
    "    uint2 const __secondPlaneSize = uint2(__texture.SecondPlane.get_width(), __texture.SecondPlane.get_height());\n"
    "    float2 const __lumaBounds = (float2(0.5f) / float2(__firstPlaneSize));\n"
    "    float2 const __chromaBounds = (float2(0.5f) / float2(__secondPlaneSize));\n"
    "    float2 const __coords = clamp((__texture.UVRemapMatrix * float3(__inputCoords, 1)).xy, __lumaBounds, float2(1.0f) - __lumaBounds);\n"
    "    float2 const __secondCoords = clamp(__coords, __chromaBounds, float2(1.0f) - __chromaBounds);\n"
    "    float const __y = __texture.FirstPlane.sample(__sampler, __coords).r;\n"
    "    float4 const __second = all(__secondPlaneSize == __firstPlaneSize)\n"
    "        ? __texture.SecondPlane.sample(__sampler, __secondCoords)\n"
    "        : __texture.SecondPlane.sample(__reconstructionSampler, __secondCoords);\n"
    "    float3 const __rgb = __texture.ColorSpaceConversionMatrix * float4(float3(__y, __second.rg), 1);\n"
    "    return __texture.to_destination_color_space(__rgb, __second.a, __second.b);\n"
    "}\n"_s;

// The two overloads have their own flags: a shader sampling both kinds of texture needs both.
Orrin::ASCIILiteral textureSampleBaseClampToEdge(HelperGenerator& helpers, AST::CallExpression& call)
{
    // The first argument picks the overload, so a call without arguments cannot be written and
    // stops the process here, before the element is read.
    ORRIN_RELEASE_ASSERT(!call.arguments().isEmpty());
    // A texture argument may be typed as a reference to the texture, so the reference is taken off
    // before the kind is tested. Anything other than Types::Texture, a null type included, selects
    // the external text.
    const Type* texture = withoutReference(call.arguments()[0].get().inferredType());
    if (texture && std::holds_alternative<Types::Texture>(*texture))
        ensureHelper(helpers, &HelperGenerator::textureSampleBaseClampToEdge2d, clampToEdge2dText);
    else
        ensureHelper(helpers, &HelperGenerator::textureSampleBaseClampToEdgeExternal, clampToEdgeExternalText);
    // Both overloads carry this name; Metal picks between them by the type of the first argument,
    // so the call itself is written the same way for either.
    return "__wgslTextureSampleBaseClampToEdge"_s;
}

// An emitter in this table writes the whole call, arguments included, which is what a builtin
// needs when its Metal form is more than another name before the same argument list. Look-ups go
// through callTableIndex, so they do not depend on the order of the rows. Should a name occur
// twice, the later row would take effect.
constexpr BuiltinEntry builtins[] = {
    { "__dynamicOffset"_s, emitDynamicOffset },
    { "arrayLength"_s, emitArrayLength },
    { "atomicAdd"_s, emitAtomicAdd },
    { "atomicAnd"_s, emitAtomicAnd },
    { "atomicExchange"_s, emitAtomicExchange },
    { "atomicLoad"_s, emitAtomicLoad },
    { "atomicMax"_s, emitAtomicMax },
    { "atomicMin"_s, emitAtomicMin },
    { "atomicOr"_s, emitAtomicOr },
    { "atomicStore"_s, emitAtomicStore },
    { "atomicSub"_s, emitAtomicSub },
    { "atomicXor"_s, emitAtomicXor },
    { "clamp"_s, emitClamp },
    { "degrees"_s, emitDegrees },
    { "distance"_s, emitDistance },
    { "length"_s, emitLength },
    { "pack2x16float"_s, emitPack2x16Float },
    { "pack4xI8"_s, emitPack4xI8 },
    { "pack4xI8Clamp"_s, emitPack4xI8Clamp },
    { "pack4xU8"_s, emitPack4xU8 },
    { "pack4xU8Clamp"_s, emitPack4xU8Clamp },
    { "quadSwapDiagonal"_s, emitQuadSwapDiagonal },
    { "quadSwapX"_s, emitQuadSwapX },
    { "quadSwapY"_s, emitQuadSwapY },
    { "quantizeToF16"_s, emitQuantizeToF16 },
    { "radians"_s, emitRadians },
    { "storageBarrier"_s, emitStorageBarrier },
    { "subgroupBallot"_s, emitSubgroupBallot },
    { "textureBarrier"_s, emitTextureBarrier },
    { "textureDimensions"_s, emitTextureDimensions },
    { "textureGather"_s, emitTextureGather },
    { "textureGatherCompare"_s, emitTextureGatherCompare },
    { "textureLoad"_s, emitTextureLoad },
    { "textureNumLayers"_s, emitTextureNumLayers },
    { "textureNumLevels"_s, emitTextureNumLevels },
    { "textureNumSamples"_s, emitTextureNumSamples },
    { "textureSample"_s, emitTextureSample },
    { "textureSampleBias"_s, emitTextureSampleBias },
    { "textureSampleCompare"_s, emitTextureSampleCompare },
    { "textureSampleCompareLevel"_s, emitTextureSampleCompareLevel },
    { "textureSampleGrad"_s, emitTextureSampleGrad },
    { "textureSampleLevel"_s, emitTextureSampleLevel },
    { "textureStore"_s, emitTextureStore },
    { "unpack2x16float"_s, emitUnpack2x16Float },
    { "unpack4xI8"_s, emitUnpack4xI8 },
    { "unpack4xU8"_s, emitUnpack4xU8 },
    { "workgroupBarrier"_s, emitWorkgroupBarrier },
    { "workgroupUniformLoad"_s, emitWorkgroupUniformLoad },
};

// A row here changes just the name: writeNamedCall writes the arguments after it, from the first
// on and in their WGSL order. A builtin whose arguments must be reordered, dropped or clamped
// therefore belongs in `builtins`. Several names may share one target, as `dpdx`, `dpdxCoarse` and
// `dpdxFine` all become `dfdx`.
constexpr MappedNameEntry mappedNames[] = {
    { "acos"_s, withHelper<&HelperGenerator::acos, acosText, acosName> },
    { "acosh"_s, withLimitsHelper<&HelperGenerator::acosh, acoshText, acoshName> },
    { "asin"_s, withHelper<&HelperGenerator::asin, asinText, asinName> },
    { "atanh"_s, withHelper<&HelperGenerator::atanh, atanhText, atanhName> },
    { "atomicCompareExchangeWeak"_s, plainName<atomicCompareExchangeWeakName> },
    { "countLeadingZeros"_s, plainName<clzName> },
    { "countOneBits"_s, plainName<popcountName> },
    { "countTrailingZeros"_s, plainName<ctzName> },
    { "dot"_s, plainName<dotName> },
    { "dot4I8Packed"_s, plainName<dot4I8PackedName> },
    { "dot4U8Packed"_s, plainName<dot4U8PackedName> },
    { "dpdx"_s, plainName<dfdxName> },
    { "dpdxCoarse"_s, plainName<dfdxName> },
    { "dpdxFine"_s, plainName<dfdxName> },
    { "dpdy"_s, plainName<dfdyName> },
    { "dpdyCoarse"_s, plainName<dfdyName> },
    { "dpdyFine"_s, plainName<dfdyName> },
    { "extractBits"_s, plainName<extractBitsName> },
    { "faceForward"_s, plainName<faceforwardName> },
    { "firstLeadingBit"_s, plainName<firstLeadingBitName> },
    { "firstTrailingBit"_s, plainName<firstTrailingBitName> },
    { "frexp"_s, plainName<frexpName> },
    { "fwidthCoarse"_s, plainName<fwidthName> },
    { "fwidthFine"_s, plainName<fwidthName> },
    { "insertBits"_s, plainName<insertBitsName> },
    { "inverseSqrt"_s, withLimitsHelper<&HelperGenerator::inverseSqrt, inverseSqrtText, inverseSqrtName> },
    { "log"_s, withLimitsHelper<&HelperGenerator::log, logText, logName> },
    { "log2"_s, withLimitsHelper<&HelperGenerator::log2, log2Text, log2Name> },
    { "modf"_s, plainName<modfName> },
    { "pack2x16snorm"_s, withHelper<&HelperGenerator::packFloatToSnorm2x16, packFloatToSnorm2x16Text, packFloatToSnorm2x16Name> },
    { "pack2x16unorm"_s, withHelper<&HelperGenerator::packFloatToUnorm2x16, packFloatToUnorm2x16Text, packFloatToUnorm2x16Name> },
    { "pack4x8snorm"_s, withHelper<&HelperGenerator::packFloatToSnorm4x8, packFloatToSnorm4x8Text, packFloatToSnorm4x8Name> },
    { "pack4x8unorm"_s, withHelper<&HelperGenerator::packFloatToUnorm4x8, packFloatToUnorm4x8Text, packFloatToUnorm4x8Name> },
    { "quadBroadcast"_s, plainName<quadBroadcastName> },
    { "reverseBits"_s, plainName<reverseBitsName> },
    { "round"_s, plainName<rintName> },
    { "sign"_s, plainName<signName> },
    { "sqrt"_s, withLimitsHelper<&HelperGenerator::sqrt, sqrtText, sqrtName> },
    { "subgroupAdd"_s, plainName<simdSumName> },
    { "subgroupAll"_s, plainName<simdAllName> },
    { "subgroupAnd"_s, plainName<simdAndName> },
    { "subgroupAny"_s, plainName<simdAnyName> },
    { "subgroupBroadcast"_s, plainName<simdBroadcastName> },
    { "subgroupBroadcastFirst"_s, plainName<simdBroadcastFirstName> },
    { "subgroupElect"_s, plainName<simdIsFirstName> },
    { "subgroupExclusiveAdd"_s, plainName<simdPrefixExclusiveSumName> },
    { "subgroupExclusiveMul"_s, plainName<simdPrefixExclusiveProductName> },
    { "subgroupInclusiveAdd"_s, plainName<simdPrefixInclusiveSumName> },
    { "subgroupInclusiveMul"_s, plainName<simdPrefixInclusiveProductName> },
    { "subgroupMax"_s, plainName<simdMaxName> },
    { "subgroupMin"_s, plainName<simdMinName> },
    { "subgroupMul"_s, plainName<simdProductName> },
    { "subgroupOr"_s, plainName<simdOrName> },
    { "subgroupShuffle"_s, plainName<simdShuffleName> },
    { "subgroupShuffleDown"_s, plainName<simdShuffleDownName> },
    { "subgroupShuffleUp"_s, plainName<simdShuffleUpName> },
    { "subgroupShuffleXor"_s, plainName<simdShuffleXorName> },
    { "subgroupXor"_s, plainName<simdXorName> },
    { "textureSampleBaseClampToEdge"_s, textureSampleBaseClampToEdge },
    { "unpack2x16snorm"_s, plainName<unpackSnorm2x16Name> },
    { "unpack2x16unorm"_s, plainName<unpackUnorm2x16Name> },
    { "unpack4x8snorm"_s, plainName<unpackSnorm4x8Name> },
    { "unpack4x8unorm"_s, plainName<unpackUnorm4x8Name> },
};

// Every call asks both tables, and most calls (user functions, constructors) are in neither: one hash of both
// tables, built once, answers with the name's cached hash in a single look-up.
struct CallTableEntry {
    // Both pointers refer to rows of the constant tables above and own nothing. Either may be
    // null, and an entry with both null means that the name is in neither table.
    const BuiltinEntry* builtin { nullptr };
    const MappedNameEntry* mappedName { nullptr };
};

using CallTableIndex = Orrin::HashMap<Orrin::String, CallTableEntry>;

// The index keeps addresses of table rows, which stay valid because both tables have static
// storage. Its keys are built from the rows' literals, so a new row needs no change here.
const CallTableIndex& callTableIndex()
{
    return Orrin::buildOnce([] {
        CallTableIndex index;
        // The empty entry is a starting value; the row is then set through the entry that `add`
        // returns. Each loop writes its own field and leaves the other one to the other loop.
        for (auto& entry : builtins)
            index.add(Orrin::String(entry.name), CallTableEntry { }).entry->value.builtin = &entry;
        for (auto& entry : mappedNames)
            index.add(Orrin::String(entry.name), CallTableEntry { }).entry->value.mappedName = &entry;
        return index;
    });
}

// Returns the entry by value, so callers can test its two pointers without asking first whether
// the name was found.
CallTableEntry findCallTableEntry(const Orrin::String& name)
{
    // A null string has no characters to look up and gets the answer of an unknown name: both
    // pointers null.
    if (name.isNull())
        return { };
    return callTableIndex().get(name);
}

// Abstract integers do not count, as they have no fixed width to saturate to. A null type answers
// false, so the result of scalarOf can be passed in unchecked.
bool isConcreteInteger(const Type* type)
{
    return type && (isPrimitive(type, Types::Primitive::I32) || isPrimitive(type, Types::Primitive::U32));
}

} // namespace

// The span views static storage and stays valid for the life of the process; the same holds for
// mappedNameTable.
std::span<const BuiltinEntry> builtinTable()
{
    return builtins;
}

std::span<const MappedNameEntry> mappedNameTable()
{
    return mappedNames;
}

// Null means that the name has no emitter, which is no error: it may still have a row in
// mappedNames or be written unchanged.
BuiltinEmitter findBuiltin(const Orrin::String& name)
{
    auto* entry = findCallTableEntry(name).builtin;
    return entry ? entry->emitter : nullptr;
}

// Reads the other half of the same entry. A caller that needs both answers does better with one
// findCallTableEntry, as writeNamedCall does, since each of these two functions makes its own
// look-up.
MappedNameCallback findMappedName(const Orrin::String& name)
{
    auto* entry = findCallTableEntry(name).mappedName;
    return entry ? entry->callback : nullptr;
}

namespace {

// Whether the pointer is the address of an element of an array of three-element vectors (or of a column of
// a three-row matrix) in storage or uniform memory. Those elements are PackedVec3<T>, while a pointer to a
// vec3 there is spelled `packed_vec<T, 3>*`; the first twelve bytes of the one are laid out as the other.
bool pointsToPackedVec3Element(AST::Expression& pointer)
{
    // Most arguments are no address: one kind read turns them away before the walk below.
    auto kind = pointer.kind();
    // Identity nodes must pass this test because they can wrap the address-of being sought; they
    // are stripped in the next step.
    if (kind != AST::NodeKind::UnaryExpression && kind != AST::NodeKind::IdentityExpression)
        return false;
    // The kind test has let through other unary operations and identities around any expression,
    // so the stripped node is checked again here, for its class and its operation.
    auto* addressOf = Orrin::dynamicDowncast<AST::UnaryExpression>(AST::withoutIdentities(pointer));
    if (!addressOf || addressOf->operation() != AST::UnaryOperation::AddressOf)
        return false;
    auto& operand = AST::withoutIdentities(addressOf->expression());
    // `&*p` is the same address as `p`, so the question is handed on to `p`: for `&*&a[i]` the
    // second round sees `&a[i]`. The recursion ends because each round works on a smaller
    // expression.
    if (auto* dereference = Orrin::dynamicDowncast<AST::UnaryExpression>(operand); dereference && dereference->operation() == AST::UnaryOperation::Dereference)
        return pointsToPackedVec3Element(dereference->expression());
    // What remains must be an indexing such as `a[i]`. The address of a plain variable or of a
    // structure member, `&v` or `&s.v`, answers false here and is passed without a cast.
    auto* access = Orrin::dynamicDowncast<AST::IndexAccessExpression>(operand);
    if (!access || !access->base().inferredType())
        return false;
    // The indexed base is a reference when it names memory directly and a pointer when the index
    // is applied to a pointer, as in `p[i]`. Both carry the stored type and the address space. A
    // base of any other type is no memory of this kind, and returning there keeps `addressSpace`
    // from being read unset.
    auto* baseType = access->base().inferredType();
    const Type* stored = nullptr;
    AddressSpace addressSpace;
    if (auto* reference = std::get_if<Types::Reference>(baseType)) {
        stored = reference->element;
        addressSpace = reference->addressSpace;
    } else if (auto* pointerType = std::get_if<Types::Pointer>(baseType)) {
        stored = pointerType->element;
        addressSpace = pointerType->addressSpace;
    } else
        return false;
    if (addressSpace != AddressSpace::Storage && addressSpace != AddressSpace::Uniform)
        return false;
    // Indexing an array yields its element, so that must be a vector of exactly three components.
    if (auto* array = std::get_if<Types::Array>(stored)) {
        auto* vector = std::get_if<Types::Vector>(array->element);
        return vector && vector->size == 3;
    }
    // Indexing a matrix yields a column, whose length is the number of rows: a column of mat4x3
    // has three components and counts, one of mat3x4 has four and does not. A base that is itself
    // a vector, as in `&v[1]`, is neither array nor matrix and answers false.
    auto* matrix = std::get_if<Types::Matrix>(stored);
    return matrix && matrix->rows == 3;
}

} // namespace

// Writes the parenthesised list from argument `start` on. `clamp` counts from the first argument
// of the call, not from `start`: for four arguments (t, s, c, i) with start 2 and clamp 3 the
// result is `(c, max(i, 0))`. When `start` is at or past the end, the result is `()`. Emitters can
// write the leading arguments themselves and leave the rest to this function.
void visitArguments(FunctionDefinitionWriter* writer, AST::CallExpression& call, unsigned start, unsigned clamp)
{
    auto& arguments = call.arguments();
    // An index past the end would match no argument and the clamp would be dropped without a sign,
    // so it stops the process instead. noClampedArgument is the one value outside the range that
    // is accepted.
    ORRIN_RELEASE_ASSERT(clamp == noClampedArgument || clamp < arguments.size());
    writer->body.append('(');
    for (unsigned index = start; index < arguments.size(); ++index) {
        // Compared with `start` rather than zero, or a list beginning at a later argument would
        // open with a comma.
        if (index != start)
            writer->body.append(", "_s);
        auto& argument = arguments[index].get();
        // A u32 index cannot go below zero, and max(uint, int) would not resolve in Metal; a loaded u32 (a
        // reference) is as unsigned as a u32 value.
        if (index == clamp && !isPrimitive(argument.inferredType(), Types::Primitive::U32) && !isPrimitiveReference(argument.inferredType(), Types::Primitive::U32)) {
            // Only the lower end is held: -1 becomes 0, while a value that is too large passes
            // unchanged.
            writer->body.append("max("_s);
            writer->visit(argument);
            writer->body.append(", 0)"_s);
        } else if (pointsToPackedVec3Element(argument) && argument.inferredType()) {
            // The parameter is a pointer to a packed vec3 (as a structure member is); see above.
            writer->body.append("reinterpret_cast<"_s);
            // The cast target is the argument's own inferred type, the pointer type WGSL gives the
            // address. The address keeps its value; it is only retyped, so that the element
            // pointer matches the parameter it is passed to.
            writer->visit(argument.inferredType(), false);
            writer->body.append(">("_s);
            writer->visit(argument);
            writer->body.append(')');
        } else
            writer->visit(argument);
    }
    writer->body.append(')');
}

namespace {

// The calls whose form the type decides: bit casts, array and structure constructors, and the conversions and
// constructors spelled by the result type.
void writeTypedCall(FunctionDefinitionWriter& writer, const Type* type, AST::CallExpression& call)
{
    auto& target = call.target();
    auto& arguments = call.arguments();
    auto& body = writer.body;

    // Tested before the constructors because a bitcast keeps the bits where a conversion keeps the
    // value: f32 1.0 cast to u32 gives 0x3f800000, while u32(1.0) gives 1.
    if (call.calleeKind() == AST::CallTargetKind::Bitcast) {
        ORRIN_RELEASE_ASSERT(!arguments.isEmpty());
        body.append("as_type<"_s);
        // The target's type is the one to cast to; when none is recorded on the target, the result
        // type of the call stands in for it.
        writer.visit(target.inferredType() ? target.inferredType() : call.inferredType(), false);
        body.append(">("_s);
        writer.visit(arguments[0].get());
        body.append(')');
        return;
    }

    if (call.isConstructor()) {
        // `type` may be null, which std::get_if would not accept once dereferenced, so it is
        // tested first; the array kind is then read from the type rather than from the callee.
        auto* array = type ? std::get_if<Types::Array>(type) : nullptr;
        bool isStructure = call.calleeKind() == AST::CallTargetKind::StructureConstructor;
        if (array || isStructure) {
            writer.visit(type, false);
            // Arrays and structures become `Type({ a, b, })`, a braced list inside the
            // parentheses. A comma follows each argument, the last one too, which a braced list
            // permits; with no arguments the braces stay empty.
            body.append("({\n"_s);
            {
                // The deeper indentation ends with this block, before the closing `})` is written,
                // so the bracket lines up with the statement and not with the elements.
                Orrin::IndentationScope scope(writer.indentation);
                for (auto& argument : arguments) {
                    body.append(writer.indentation);
                    // An array has one element type, which is passed along with each argument. A
                    // structure's arguments are written without one, as no member types are looked
                    // up here.
                    if (array)
                        writer.visit(array->element, argument.get());
                    else
                        writer.visit(argument.get());
                    body.append(",\n"_s);
                }
            }
            body.append(writer.indentation, "})"_s);
            return;
        }

        // Both types are reduced to their scalar, so vec3<i32> built from one vec3<f32> takes the
        // saturating path just as i32(f) does. With more than one argument, or with an argument
        // that is not a float, the plain type name is written.
        const Type* result = scalarOf(call.inferredType());
        if (isConcreteInteger(result) && arguments.size() == 1 && isFloatScalar(scalarOf(arguments[0].get().inferredType()))) {
            // Float to integer conversions saturate in WGSL.
            body.append("__wgslFtoi<"_s);
            // The template argument is the full result type, vector included, while the test above
            // looked at its component. The argument list written after the branch completes both
            // spellings.
            writer.visit(type, false);
            body.append('>');
        } else
            writer.visit(type, false);
        visitArguments(&writer, call, 0, noClampedArgument);
        return;
    }

    // Reached by a call that is neither a bitcast nor a constructor and whose target is no
    // identifier, so the type is what is left to name it by.
    writer.visit(type, false);
    visitArguments(&writer, call, 0, noClampedArgument);
}

// The calls written by name: builtins with an emitter or a Metal name, the packing helpers and user functions.
void writeNamedCall(FunctionDefinitionWriter& writer, const Orrin::String& name, AST::CallExpression& call)
{
    auto& arguments = call.arguments();
    // One look-up answers for both tables. An emitter is preferred over a mapped name, should a
    // name have both.
    auto entry = findCallTableEntry(name);
    if (entry.builtin) {
        // The emitter has written the arguments too; going on to visitArguments would write them
        // twice.
        entry.builtin->emitter(&writer, call);
        return;
    }
    if (entry.mappedName) {
        // The callback runs before the append, so on first use the helper's text has gone to the
        // generator's output by the time its name enters the body.
        writer.body.append(entry.mappedName->callback(writer.helperGenerator, call));
        visitArguments(&writer, call, 0, noClampedArgument);
        return;
    }
    // `__pack` and `__unpack` depend on the type of their first argument, so the helper for that
    // type is requested before the call is written. The guard keeps an empty list from being
    // indexed.
    if (!arguments.isEmpty()) {
        if (name == "__pack"_s)
            writer.usePackingHelper(FunctionDefinitionWriter::PackingHelper::Pack, arguments[0].get().inferredType());
        else if (name == "__unpack"_s)
            writer.usePackingHelper(FunctionDefinitionWriter::PackingHelper::Unpack, arguments[0].get().inferredType());
    }
    // A name found in no table is written unchanged, which covers builtins spelled alike in both
    // languages, such as `min`.
    writer.body.append(name);
    visitArguments(&writer, call, 0, noClampedArgument);
}

} // namespace

void FunctionDefinitionWriter::visit(const Type* type, AST::CallExpression& call)
{
    // A user function is named by its declaration, not by the call's target: `array(x)` calling a function
    // of that name is written with an array type as its target.
    if (auto* function = call.calledFunction()) {
        // Taking this path first also keeps a user function that shares a builtin's name, say
        // `clamp`, away from the tables, where an emitter would replace the call.
        body.append(function->name().id());
        visitArguments(this, call, 0, noClampedArgument);
        return;
    }
    // A builtin is written by its name; a constructor and a bitcast by the type the checker recorded, since
    // their target may be an alias spelt like a builtin or a templated name.
    auto* identifier = Orrin::dynamicDowncast<AST::IdentifierExpression>(call.target());
    if (identifier && !call.isConstructor()) {
        writeNamedCall(*this, identifier->identifier().id(), call);
        return;
    }
    writeTypedCall(*this, type, call);
}

} // namespace WGSL::Metal
