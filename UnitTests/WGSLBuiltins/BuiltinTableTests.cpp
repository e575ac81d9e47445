/*
 * Checks the table of builtin functions, constructors and operators by resolving calls against its
 * candidate lists, by comparing its names with a written-out set, and by compiling short WGSL
 * sources whose errors and folded constants reveal the other columns. Cases spell types as text;
 * typeFromText turns them into types of a local store, and results are compared by address.
 * Instantiation goes the other way and makes argument types from a candidate's own parameters. The
 * table is one object for the whole process, which the tests only read. A new entry needs its name
 * here and, depending on its columns, a folding row or a hook row.
 */
#include "BuiltinTestSupport.h"
#include "CompilerTestSupport.h"

#include "WGSL/ConstantFunctions.h"
#include "WGSL/Overload.h"
#include "WGSL/OverloadedDeclaration.h"
#include "WGSL/TypeStore.h"
#include "WGSL/WGSL.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/text/PrintStream.h"
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace WGSL;
using namespace WGSLBuiltinsTest;

// Serves the failure messages, where a type may be missing, so null becomes a text instead of
// being dereferenced. The returned std::string is made from the UTF-8 buffer before that temporary
// goes away.
std::string describe(const Type* type)
{
    if (!type)
        return "(null)";
    return type->toString().utf8().data();
}

// Gives the address of the entry inside the shared table, or null for a name without an entry. The
// caller does not own it and must not change it, since other tests read the same entry.
const OverloadedDeclaration* lookup(const char* name)
{
    return lookupBuiltinDeclaration(Orrin::String::fromLatin1(name));
}

// One call through the table: the callee's spelling, its argument types, its explicit template arguments,
// the candidate (numbered from 1 in table order, 0 for no match) and the result type; the parameter types
// after conversion are checked when given.
struct ResolutionCase {
    const char* callee;
    // Spellings that typeFromText understands. AbstractInt and AbstractFloat stand for literals
    // without a suffix, which may still convert to a concrete type.
    std::vector<const char*> arguments;
    // Bound to the candidate's type variables by position. The list may be shorter than the
    // variables, as in textureLoad with just { "u32" }, where the rest follows from the arguments.
    std::vector<const char*> templateArguments;
    unsigned candidate;
    // Null in the rows with candidate 0, for which checkResolution returns before it reads this.
    const char* result;
    // Left out in most rows, which then skip the check of converted types. It must not be longer
    // than arguments, because its index is also used on the selected parameters.
    std::vector<const char*> parameters { };
};

// Reading two rows: "+" with AbstractInt and f32 takes candidate 1, the literal becomes f32, and
// so both parameters and the result are f32. "*" with mat2x3<f32> and vec2<f32> takes candidate 7:
// two columns match the vector's two components, and three rows give vec3<f32>. The numbers are
// positions in the table's lists, so putting a new candidate in the middle of a list shifts the
// rows that name later ones.
const std::vector<ResolutionCase>& resolutionCases()
{
    // Built on the first call and kept, so the returned reference stays valid. Refused rows often
    // sit next to accepted ones that differ in one point. For textureLoad on texture_1d<f32>, the
    // template arguments u32, i32, f32 turn the coordinate into u32 and the level into i32; with
    // u32 as the third argument the texel type contradicts the texture, and nothing matches.
    static const std::vector<ResolutionCase> cases = {
        // Negation and subtraction share one entry and are kept apart by the operand count.
        { "-", { "u32" }, { }, 0, nullptr },
        { "-", { "bool" }, { }, 0, nullptr },
        { "-", { "i32" }, { }, 1, "i32" },
        { "-", { "vec3<f16>" }, { }, 2, "vec3<f16>" },
        { "-", { "i32", "i32" }, { }, 3, "i32" },
        { "-", { "u32", "u32" }, { }, 3, "u32" },
        { "-", { "mat2x3<f32>", "mat2x3<f32>" }, { }, 7, "mat2x3<f32>" },
        { "+", { "AbstractInt", "f32" }, { }, 1, "f32", { "f32", "f32" } },
        { "+", { "mat2x3<f32>", "mat2x3<f32>" }, { }, 5, "mat2x3<f32>" },
        { "+", { "mat2x3<f32>", "f32" }, { }, 0, nullptr },
        { "+", { "vec2<f32>", "AbstractFloat" }, { }, 2, "vec2<f32>", { "vec2<f32>", "f32" } },
        { "||", { "vec2<bool>", "vec2<bool>" }, { }, 0, nullptr },
        { "&&", { "bool", "bool" }, { }, 1, "bool" },
        { "|", { "vec2<bool>", "vec2<bool>" }, { }, 2, "vec2<bool>" },
        { "&", { "i32", "i32" }, { }, 3, "i32" },
        { "&", { "f32", "f32" }, { }, 0, nullptr },
        { "|", { "vec3<u32>", "vec3<u32>" }, { }, 4, "vec3<u32>" },
        { "^", { "bool", "bool" }, { }, 0, nullptr },
        { "~", { "bool" }, { }, 0, nullptr },
        { "~", { "vec2<i32>" }, { }, 2, "vec2<i32>" },
        { "!", { "i32" }, { }, 0, nullptr },
        { "!", { "vec4<bool>" }, { }, 2, "vec4<bool>" },
        { "<<", { "i32", "u32" }, { }, 1, "i32" },
        { "<<", { "i32", "i32" }, { }, 0, nullptr },
        { ">>", { "vec3<u32>", "u32" }, { }, 0, nullptr },
        { ">>", { "vec3<u32>", "vec3<u32>" }, { }, 2, "vec3<u32>" },
        { "==", { "bool", "bool" }, { }, 1, "bool" },
        { "!=", { "vec2<f16>", "vec2<f16>" }, { }, 2, "vec2<bool>" },
        { "<", { "bool", "bool" }, { }, 0, nullptr },
        { "<", { "vec4<f32>", "vec4<f32>" }, { }, 2, "vec4<bool>" },
        { "<", { "vec4<f32>", "f32" }, { }, 0, nullptr },
        { "*", { "vec4<f32>", "f32" }, { }, 2, "vec4<f32>" },
        // Matrix products: C columns, R rows.
        { "*", { "mat2x3<f32>", "vec2<f32>" }, { }, 7, "vec3<f32>" },
        { "*", { "vec3<f32>", "mat2x3<f32>" }, { }, 8, "vec2<f32>" },
        { "*", { "mat2x3<f32>", "vec3<f32>" }, { }, 0, nullptr },
        { "*", { "mat2x3<f32>", "mat4x2<f32>" }, { }, 9, "mat4x3<f32>" },
        { "*", { "mat2x3<f32>", "f32" }, { }, 5, "mat2x3<f32>" },
        { "*", { "f32", "mat2x3<f32>" }, { }, 6, "mat2x3<f32>" },
        { "*", { "mat2x3<f32>", "AbstractInt" }, { }, 5, "mat2x3<f32>", { "mat2x3<f32>", "f32" } },
        { "*", { "vec3<f32>", "vec3<f32>" }, { }, 4, "vec3<f32>" },
        { "/", { "mat2x3<f32>", "f32" }, { }, 0, nullptr },
        { "%", { "mat2x2<f32>", "mat2x2<f32>" }, { }, 0, nullptr },
        { "%", { "f32", "f32" }, { }, 1, "f32" },
        { "/", { "i32", "vec2<i32>" }, { }, 3, "vec2<i32>" },

        // Value constructors, with and without an explicit element type.
        { "vec3", { }, { }, 8, "vec3<AbstractInt>" },
        { "vec3", { }, { "f32" }, 1, "vec3<f32>" },
        { "vec2", { }, { "bool" }, 1, "vec2<bool>" },
        { "mat2x2", { }, { "i32" }, 0, nullptr },
        { "mat2x2", { }, { }, 0, nullptr },
        { "mat3x4", { }, { "f16" }, 1, "mat3x4<f16>" },
        { "vec3", { "vec3<i32>" }, { "f32" }, 3, "vec3<f32>" },
        { "vec3", { "vec3<i32>" }, { }, 4, "vec3<i32>" },
        { "vec2", { "vec2<f32>" }, { "f32" }, 3, "vec2<f32>" },
        { "vec4", { "i32" }, { "f32" }, 0, nullptr },
        { "vec4", { "AbstractFloat" }, { }, 2, "vec4<AbstractFloat>" },
        { "vec4", { "vec2<f32>", "vec2<f32>" }, { }, 9, "vec4<f32>" },
        { "vec4", { "f32", "vec2<f32>", "f32" }, { }, 6, "vec4<f32>" },
        { "vec4", { "f32", "f32", "vec2<f32>" }, { }, 7, "vec4<f32>" },
        { "vec4", { "vec3<u32>", "AbstractInt" }, { }, 10, "vec4<u32>" },
        { "vec3", { "AbstractInt", "vec2<f32>" }, { }, 7, "vec3<f32>" },
        { "vec2", { "AbstractInt", "u32" }, { }, 5, "vec2<u32>", { "u32", "u32" } },
        { "vec2", { "f32", "i32" }, { }, 0, nullptr },
        { "vec2", { "f32" }, { "f32", "f32" }, 0, nullptr },
        { "mat2x3", { "AbstractInt", "AbstractInt", "AbstractInt", "AbstractInt", "AbstractInt", "AbstractInt" }, { }, 4, "mat2x3<AbstractFloat>" },
        { "mat2x3", { "vec3<f32>", "vec3<f32>" }, { }, 5, "mat2x3<f32>" },
        { "mat2x2", { "mat2x2<f16>" }, { "f32" }, 2, "mat2x2<f32>" },
        { "mat2x2", { "mat2x2<f16>" }, { }, 3, "mat2x2<f16>" },
        { "bool", { "AbstractFloat" }, { }, 2, "bool" },
        { "i32", { "bool" }, { }, 2, "i32" },
        { "f32", { "AbstractInt" }, { }, 2, "f32" },
        { "u32", { }, { }, 1, "u32" },

        // Numeric builtins.
        { "all", { "bool" }, { }, 2, "bool" },
        { "any", { "vec3<bool>" }, { }, 1, "bool" },
        { "all", { "i32" }, { }, 0, nullptr },
        { "select", { "vec2<f32>", "vec2<f32>", "bool" }, { }, 2, "vec2<f32>" },
        { "select", { "f32", "f32", "vec2<bool>" }, { }, 0, nullptr },
        { "select", { "vec2<f32>", "vec2<f32>", "vec3<bool>" }, { }, 0, nullptr },
        { "select", { "vec3<i32>", "vec3<i32>", "vec3<bool>" }, { }, 3, "vec3<i32>" },
        { "arrayLength", { "ptr<storage, array<f32>, read>" }, { }, 1, "u32" },
        { "arrayLength", { "ptr<storage, array<vec4<f32>>, read_write>" }, { }, 2, "u32" },
        { "arrayLength", { "ptr<workgroup, array<f32>, read_write>" }, { }, 0, nullptr },
        { "arrayLength", { "ptr<storage, array<f32, 4>, read>" }, { }, 0, nullptr },
        { "sin", { "i32" }, { }, 0, nullptr },
        { "sin", { "AbstractInt" }, { }, 1, "AbstractFloat" },
        { "exp2", { "vec3<f16>" }, { }, 2, "vec3<f16>" },
        { "abs", { "u32" }, { }, 1, "u32" },
        { "abs", { "bool" }, { }, 0, nullptr },
        { "countOneBits", { "AbstractInt" }, { }, 1, "i32" },
        { "countLeadingZeros", { "f32" }, { }, 0, nullptr },
        { "cross", { "vec2<f32>", "vec2<f32>" }, { }, 0, nullptr },
        { "cross", { "vec3<f32>", "vec3<f32>" }, { }, 1, "vec3<f32>" },
        { "determinant", { "mat2x3<f32>" }, { }, 0, nullptr },
        { "determinant", { "mat3x3<f32>" }, { }, 1, "f32" },
        { "distance", { "vec3<f32>", "vec3<f32>" }, { }, 2, "f32" },
        { "dot", { "f32", "f32" }, { }, 0, nullptr },
        { "dot", { "vec2<f32>", "vec3<f32>" }, { }, 0, nullptr },
        { "dot", { "vec3<u32>", "vec3<u32>" }, { }, 1, "u32" },
        { "dot4I8Packed", { "i32", "i32" }, { }, 0, nullptr },
        { "dot4I8Packed", { "u32", "u32" }, { }, 1, "i32" },
        { "dot4U8Packed", { "u32", "AbstractInt" }, { }, 1, "u32" },
        { "clamp", { "vec2<f32>", "vec2<f32>", "vec2<f32>" }, { }, 2, "vec2<f32>" },
        { "extractBits", { "AbstractInt", "u32", "u32" }, { }, 1, "i32", { "i32", "u32", "u32" } },
        { "extractBits", { "vec2<u32>", "u32", "u32" }, { }, 4, "vec2<u32>" },
        { "extractBits", { "f32", "u32", "u32" }, { }, 0, nullptr },
        { "extractBits", { "i32", "i32", "u32" }, { }, 0, nullptr },
        { "firstLeadingBit", { "AbstractInt" }, { }, 1, "i32" },
        { "firstTrailingBit", { "AbstractInt" }, { }, 1, "i32" },
        { "firstLeadingBit", { "f32" }, { }, 0, nullptr },
        { "frexp", { "f32" }, { }, 1, "__frexp_result(f32, i32)" },
        { "frexp", { "AbstractFloat" }, { }, 3, "__frexp_result(AbstractFloat, AbstractInt)" },
        { "frexp", { "vec3<f16>" }, { }, 8, "__frexp_result(vec3<f16>, vec3<i32>)" },
        { "frexp", { "i32" }, { }, 0, nullptr },
        { "frexp", { "mat2x2<f32>" }, { }, 0, nullptr },
        { "modf", { "vec2<f32>" }, { }, 4, "__modf_result(vec2<f32>, vec2<f32>)" },
        { "modf", { "vec4<AbstractFloat>" }, { }, 12, "__modf_result(vec4<AbstractFloat>, vec4<AbstractFloat>)" },
        { "ldexp", { "f32", "AbstractInt" }, { }, 1, "f32", { "f32", "i32" } },
        { "ldexp", { "AbstractFloat", "AbstractInt" }, { }, 2, "AbstractFloat" },
        { "ldexp", { "AbstractFloat", "i32" }, { }, 3, "AbstractFloat" },
        { "ldexp", { "f32", "u32" }, { }, 0, nullptr },
        { "ldexp", { "vec2<f32>", "i32" }, { }, 0, nullptr },
        { "ldexp", { "vec2<f32>", "vec3<i32>" }, { }, 0, nullptr },
        { "length", { "vec3<f32>" }, { }, 2, "f32" },
        { "mix", { "vec3<f32>", "vec3<f32>", "f32" }, { }, 3, "vec3<f32>" },
        { "mix", { "vec3<f32>", "vec3<f32>", "vec3<f32>" }, { }, 2, "vec3<f32>" },
        { "mix", { "vec3<f32>", "vec3<f32>", "AbstractFloat" }, { }, 3, "vec3<f32>", { "vec3<f32>", "vec3<f32>", "f32" } },
        { "quantizeToF16", { "f16" }, { }, 0, nullptr },
        { "quantizeToF16", { "AbstractFloat" }, { }, 1, "f32" },
        { "normalize", { "f32" }, { }, 0, nullptr },
        { "refract", { "vec3<f32>", "vec3<f32>", "vec3<f32>" }, { }, 0, nullptr },
        { "refract", { "vec3<f32>", "vec3<f32>", "f32" }, { }, 1, "vec3<f32>" },
        { "transpose", { "mat2x3<f32>" }, { }, 1, "mat3x2<f32>" },
        { "transpose", { "mat4x4<f16>" }, { }, 1, "mat4x4<f16>" },
        { "transpose", { "vec2<f32>" }, { }, 0, nullptr },
        { "sign", { "u32" }, { }, 0, nullptr },
        { "sign", { "i32" }, { }, 1, "i32" },
        { "sign", { "AbstractInt" }, { }, 1, "AbstractInt" },
        { "max", { "u32", "u32" }, { }, 1, "u32" },
        { "min", { "bool", "bool" }, { }, 0, nullptr },
        { "insertBits", { "u32", "u32", "AbstractInt", "AbstractInt" }, { }, 1, "u32", { "u32", "u32", "u32", "u32" } },
        { "insertBits", { "u32", "u32", "i32", "u32" }, { }, 0, nullptr },
        { "smoothstep", { "f32", "f32", "AbstractFloat" }, { }, 1, "f32" },

        // Derivatives: f32 only.
        { "dpdx", { "f16" }, { }, 0, nullptr },
        { "dpdx", { "i32" }, { }, 0, nullptr },
        { "dpdx", { "AbstractFloat" }, { }, 1, "f32" },
        { "dpdx", { "AbstractInt" }, { }, 1, "f32" },
        { "dpdy", { "vec3<f32>" }, { }, 2, "vec3<f32>" },
        { "fwidth", { "vec2<AbstractFloat>" }, { }, 2, "vec2<f32>" },
        { "fwidthFine", { "mat2x2<f32>" }, { }, 0, nullptr },

        // Texture queries.
        { "textureDimensions", { "texture_2d<f32>" }, { }, 4, "vec2<u32>" },
        { "textureDimensions", { "texture_2d<f32>", "AbstractInt" }, { }, 17, "vec2<u32>", { "texture_2d<f32>", "i32" } },
        { "textureDimensions", { "texture_2d<f32>", "u32" }, { }, 17, "vec2<u32>", { "texture_2d<f32>", "u32" } },
        { "textureDimensions", { "texture_depth_2d", "u32" }, { }, 21, "vec2<u32>" },
        { "textureDimensions", { "texture_multisampled_2d<f32>", "i32" }, { }, 0, nullptr },
        { "textureDimensions", { "texture_external", "i32" }, { }, 0, nullptr },
        { "textureDimensions", { "texture_storage_2d<rgba8unorm, write>", "i32" }, { }, 0, nullptr },
        { "textureDimensions", { "texture_storage_1d<r32float, read>" }, { }, 2, "u32" },
        { "textureDimensions", { "texture_storage_3d<rgba8unorm, read_write>" }, { }, 26, "vec3<u32>" },
        { "textureDimensions", { "texture_3d<u32>", "i32" }, { }, 27, "vec3<u32>" },
        { "textureNumLayers", { "texture_2d<f32>" }, { }, 0, nullptr },
        { "textureNumLayers", { "texture_storage_2d_array<r32uint, write>" }, { }, 5, "u32" },
        { "textureNumLevels", { "texture_multisampled_2d<f32>" }, { }, 0, nullptr },
        { "textureNumLevels", { "texture_depth_cube_array" }, { }, 10, "u32" },
        { "textureNumSamples", { "texture_depth_multisampled_2d" }, { }, 2, "u32" },
        { "textureNumSamples", { "texture_2d<f32>" }, { }, 0, nullptr },

        // textureLoad: the coordinate variable binds first, the texel variable last.
        { "textureLoad", { "texture_2d<f32>", "vec2<AbstractInt>", "AbstractInt" }, { }, 4, "vec4<f32>", { "texture_2d<f32>", "vec2<i32>", "i32" } },
        { "textureLoad", { "texture_2d<f32>", "vec2<u32>", "i32" }, { }, 4, "vec4<f32>", { "texture_2d<f32>", "vec2<u32>", "i32" } },
        { "textureLoad", { "texture_1d<f32>", "AbstractInt", "AbstractInt" }, { "u32", "i32", "f32" }, 1, "vec4<f32>", { "texture_1d<f32>", "u32", "i32" } },
        { "textureLoad", { "texture_1d<f32>", "i32", "i32" }, { "i32", "i32", "u32" }, 0, nullptr },
        { "textureLoad", { "texture_storage_1d<r32sint, read>", "AbstractInt" }, { "u32" }, 2, "vec4<i32>", { "texture_storage_1d<r32sint, read>", "u32" } },
        { "textureLoad", { "texture_2d_array<u32>", "vec2<i32>", "i32", "u32" }, { }, 5, "vec4<u32>" },
        { "textureLoad", { "texture_depth_2d", "vec2<i32>", "i32" }, { }, 8, "f32" },
        { "textureLoad", { "texture_external", "vec2<i32>" }, { }, 11, "vec4<f32>" },
        { "textureLoad", { "texture_external", "vec2<i32>", "i32" }, { }, 0, nullptr },
        { "textureLoad", { "texture_multisampled_2d<i32>", "vec2<i32>", "i32" }, { }, 7, "vec4<i32>" },
        { "textureLoad", { "texture_cube<f32>", "vec3<i32>", "i32" }, { }, 0, nullptr },
        { "textureLoad", { "texture_depth_cube", "vec3<i32>", "i32" }, { }, 0, nullptr },
        { "textureLoad", { "texture_2d<f32>", "vec2<f32>", "i32" }, { }, 0, nullptr },
        { "textureLoad", { "texture_storage_2d<rgba8sint, read>", "vec2<i32>" }, { }, 12, "vec4<i32>" },
        { "textureLoad", { "texture_storage_2d<rgba8unorm, read_write>", "vec2<u32>" }, { }, 13, "vec4<f32>" },
        { "textureLoad", { "texture_storage_3d<r32uint, read>", "vec3<i32>" }, { }, 16, "vec4<u32>" },
        { "textureLoad", { "texture_storage_2d<rgba8unorm, write>", "vec2<i32>" }, { }, 0, nullptr },
        { "textureStore", { "texture_storage_2d<rgba8unorm, write>", "vec2<i32>", "vec4<f32>" }, { }, 3, "void" },
        { "textureStore", { "texture_storage_2d_array<r32uint, read_write>", "vec2<i32>", "u32", "vec4<AbstractInt>" }, { }, 6, "void" },
        { "textureStore", { "texture_storage_2d<rgba8unorm, read>", "vec2<i32>", "vec4<f32>" }, { }, 0, nullptr },
        { "textureStore", { "texture_storage_2d<rgba8unorm, write>", "vec2<i32>", "vec3<f32>" }, { }, 0, nullptr },
        { "textureStore", { "texture_storage_2d<rgba8uint, write>", "vec2<i32>", "vec4<f32>" }, { }, 0, nullptr },

        // Sampling and gathering; textureGather's component is its first type variable.
        { "textureSample", { "texture_2d<i32>", "sampler", "vec2<f32>" }, { }, 0, nullptr },
        { "textureSample", { "texture_2d<f32>", "sampler", "vec2<AbstractFloat>" }, { }, 2, "vec4<f32>" },
        { "textureSample", { "texture_2d<f32>", "sampler_comparison", "vec2<f32>" }, { }, 0, nullptr },
        { "textureSample", { "texture_cube<f32>", "sampler", "vec3<f32>", "vec3<i32>" }, { }, 0, nullptr },
        { "textureSample", { "texture_3d<f32>", "sampler", "vec3<f32>", "vec3<AbstractInt>" }, { }, 8, "vec4<f32>" },
        { "textureSample", { "texture_2d<f32>", "sampler", "vec2<f32>", "vec2<u32>" }, { }, 0, nullptr },
        { "textureSample", { "texture_depth_cube_array", "sampler", "vec3<f32>", "u32" }, { }, 15, "f32" },
        { "textureGather", { "AbstractInt", "texture_2d<i32>", "sampler", "vec2<f32>" }, { }, 1, "vec4<i32>", { "i32", "texture_2d<i32>", "sampler", "vec2<f32>" } },
        { "textureGather", { "AbstractInt", "texture_2d<u32>", "sampler", "vec2<f32>" }, { "u32" }, 1, "vec4<u32>", { "u32", "texture_2d<u32>", "sampler", "vec2<f32>" } },
        { "textureGather", { "AbstractInt", "texture_2d_array<f32>", "sampler", "vec2<f32>", "u32" }, { }, 3, "vec4<f32>", { "i32", "texture_2d_array<f32>", "sampler", "vec2<f32>", "u32" } },
        { "textureGather", { "AbstractInt", "texture_depth_2d", "sampler", "vec2<f32>" }, { }, 0, nullptr },
        { "textureGather", { "texture_depth_2d", "sampler", "vec2<f32>" }, { }, 7, "vec4<f32>" },
        { "textureGather", { "AbstractInt", "texture_3d<f32>", "sampler", "vec3<f32>" }, { }, 0, nullptr },
        { "textureGather", { "texture_depth_2d", "sampler_comparison", "vec2<f32>" }, { }, 0, nullptr },
        { "textureGatherCompare", { "texture_depth_2d", "sampler_comparison", "vec2<f32>", "f32" }, { }, 1, "vec4<f32>" },
        { "textureGatherCompare", { "texture_depth_2d", "sampler", "vec2<f32>", "f32" }, { }, 0, nullptr },
        { "textureSampleCompare", { "texture_depth_2d_array", "sampler_comparison", "vec2<f32>", "i32", "f32" }, { }, 3, "f32" },
        { "textureSampleCompareLevel", { "texture_depth_cube", "sampler_comparison", "vec3<f32>", "f32" }, { }, 5, "f32" },
        { "textureSampleLevel", { "texture_depth_2d", "sampler", "vec2<f32>", "f32" }, { }, 0, nullptr },
        { "textureSampleLevel", { "texture_depth_2d", "sampler", "vec2<f32>", "AbstractInt" }, { }, 10, "f32", { "texture_depth_2d", "sampler", "vec2<f32>", "i32" } },
        { "textureSampleLevel", { "texture_2d<f32>", "sampler", "vec2<f32>", "AbstractInt" }, { }, 2, "vec4<f32>", { "texture_2d<f32>", "sampler", "vec2<f32>", "f32" } },
        { "textureSampleLevel", { "texture_depth_2d_array", "sampler", "vec2<f32>", "i32", "u32" }, { }, 12, "f32" },
        { "textureSampleLevel", { "texture_1d<f32>", "sampler", "f32", "f32" }, { }, 1, "vec4<f32>" },
        { "textureSampleBias", { "texture_1d<f32>", "sampler", "f32", "f32" }, { }, 0, nullptr },
        { "textureSampleGrad", { "texture_cube_array<f32>", "sampler", "vec3<f32>", "i32", "vec3<f32>", "vec3<f32>" }, { }, 8, "vec4<f32>" },
        { "textureSampleBaseClampToEdge", { "texture_external", "sampler", "vec2<f32>" }, { }, 1, "vec4<f32>" },
        { "textureSampleBaseClampToEdge", { "texture_2d<f32>", "sampler", "vec2<f32>" }, { }, 2, "vec4<f32>" },
        { "textureSampleBaseClampToEdge", { "texture_2d_array<f32>", "sampler", "vec2<f32>" }, { }, 0, nullptr },

        // Atomics: the pointer must be read_write; compare-exchange gives the store's result structure.
        { "atomicAdd", { "ptr<storage, atomic<u32>, read_write>", "AbstractInt" }, { }, 1, "u32", { "ptr<storage, atomic<u32>, read_write>", "u32" } },
        { "atomicAdd", { "ptr<storage, atomic<u32>, read>", "AbstractInt" }, { }, 0, nullptr },
        { "atomicMax", { "ptr<workgroup, atomic<i32>, read_write>", "i32" }, { }, 1, "i32" },
        { "atomicMax", { "ptr<workgroup, atomic<i32>, read_write>", "u32" }, { }, 0, nullptr },
        { "atomicStore", { "ptr<workgroup, atomic<i32>, read_write>", "i32" }, { }, 1, "void" },
        { "atomicLoad", { "ptr<storage, atomic<u32>, read_write>" }, { }, 1, "u32" },
        { "atomicLoad", { "ptr<storage, atomic<u32>, read_write>", "u32" }, { }, 0, nullptr },
        { "atomicLoad", { "ptr<storage, u32, read_write>" }, { }, 0, nullptr },
        { "atomicCompareExchangeWeak", { "ptr<storage, atomic<u32>, read_write>", "AbstractInt", "AbstractInt" }, { }, 2, "__atomic_compare_exchange_result(u32)" },
        { "atomicCompareExchangeWeak", { "ptr<workgroup, atomic<i32>, read_write>", "i32", "AbstractInt" }, { }, 1, "__atomic_compare_exchange_result(i32)" },
        { "atomicCompareExchangeWeak", { "ptr<storage, atomic<i32>, read_write>", "u32", "i32" }, { }, 0, nullptr },

        // Packing.
        { "pack4x8unorm", { "vec4<AbstractFloat>" }, { }, 1, "u32", { "vec4<f32>" } },
        { "pack4x8snorm", { "vec4<f16>" }, { }, 0, nullptr },
        { "pack4xI8", { "vec4<u32>" }, { }, 0, nullptr },
        { "pack4xU8", { "vec4<AbstractInt>" }, { }, 1, "u32", { "vec4<u32>" } },
        { "pack2x16float", { "vec3<f32>" }, { }, 0, nullptr },
        { "unpack4x8snorm", { "i32" }, { }, 0, nullptr },
        { "unpack4x8snorm", { "AbstractInt" }, { }, 1, "vec4<f32>" },
        { "unpack4xI8", { "u32" }, { }, 1, "vec4<i32>" },
        { "unpack4xU8", { "u32" }, { }, 1, "vec4<u32>" },
        { "unpack2x16float", { "u32" }, { }, 1, "vec2<f32>" },

        // Barriers and workgroupUniformLoad, whose atomic form comes first.
        { "workgroupBarrier", { }, { }, 1, "void" },
        { "storageBarrier", { "i32" }, { }, 0, nullptr },
        { "workgroupUniformLoad", { "ptr<workgroup, atomic<u32>, read_write>" }, { }, 1, "u32" },
        { "workgroupUniformLoad", { "ptr<workgroup, array<f32, 64>, read_write>" }, { }, 2, "array<f32, 64>" },
        { "workgroupUniformLoad", { "ptr<workgroup, array<atomic<u32>, 4>, read_write>" }, { }, 2, "array<atomic<u32>, 4>" },
        { "workgroupUniformLoad", { "ptr<private, f32, read_write>" }, { }, 0, nullptr },
        { "workgroupUniformLoad", { "ptr<storage, f32, read_write>" }, { }, 0, nullptr },

        // Subgroup and quad builtins: concrete types only.
        { "subgroupAdd", { "AbstractInt" }, { }, 1, "i32" },
        { "subgroupMax", { "AbstractFloat" }, { }, 1, "f32" },
        { "subgroupAdd", { "vec2<AbstractInt>" }, { }, 2, "vec2<i32>" },
        { "subgroupAnd", { "f32" }, { }, 0, nullptr },
        { "subgroupXor", { "AbstractInt" }, { }, 1, "i32" },
        { "subgroupBroadcastFirst", { "bool" }, { }, 0, nullptr },
        { "subgroupAll", { "vec2<bool>" }, { }, 0, nullptr },
        { "subgroupAny", { "bool" }, { }, 1, "bool" },
        { "subgroupBallot", { "bool" }, { }, 1, "vec4<u32>" },
        { "subgroupElect", { "bool" }, { }, 0, nullptr },
        { "subgroupElect", { }, { }, 1, "bool" },
        { "subgroupBroadcast", { "vec3<f32>", "AbstractInt" }, { }, 2, "vec3<f32>", { "vec3<f32>", "i32" } },
        { "subgroupShuffle", { "f32", "u32" }, { }, 1, "f32" },
        { "subgroupShuffleDown", { "f32", "i32" }, { }, 0, nullptr },
        { "subgroupShuffleXor", { "vec4<u32>", "AbstractInt" }, { }, 2, "vec4<u32>", { "vec4<u32>", "u32" } },
        { "quadBroadcast", { "f16", "AbstractInt" }, { }, 1, "f16" },
        { "quadSwapX", { "mat2x2<f32>" }, { }, 0, nullptr },
    };
    return cases;
}

// Spells a case like the call it stands for, such as vec3<f32>(vec3<i32>) or +(AbstractInt, f32),
// so that a failure in a long list can be traced to its row.
std::string caseName(const ResolutionCase& testCase)
{
    std::string name = testCase.callee;
    if (!testCase.templateArguments.empty()) {
        name += "<";
        // The separator comes before each item but the first. One side has to be a std::string,
        // because two character pointers cannot be added.
        for (size_t i = 0; i < testCase.templateArguments.size(); ++i)
            name += (i ? ", " : "") + std::string(testCase.templateArguments[i]);
        name += ">";
    }
    name += "(";
    for (size_t i = 0; i < testCase.arguments.size(); ++i)
        name += (i ? ", " : "") + std::string(testCase.arguments[i]);
    return name + ")";
}

// Resolves a case twice: once against the entry's whole list, which gives the result and the
// converted parameters, and once against the expected candidate alone, which confirms the number
// in the row. A failed ASSERT leaves only this function, so the callers' loops go on with their
// next case. store has to serve both the arguments and the expectations, or equal types could have
// different addresses.
void checkResolution(TypeStore& store, const ResolutionCase& testCase)
{
    SCOPED_TRACE(caseName(testCase));
    auto* declaration = lookup(testCase.callee);
    ASSERT_NE(declaration, nullptr);

    // The types are made in the caller's store, in the order of the operands; an empty list is a
    // call without arguments, as for workgroupBarrier.
    std::vector<const Type*> arguments;
    for (auto* text : testCase.arguments)
        arguments.push_back(typeFromText(store, text));
    std::vector<const Type*> templateArguments;
    for (auto* text : testCase.templateArguments)
        templateArguments.push_back(typeFromText(store, text));

    auto selected = resolveOverloads(store, declaration->overloads, arguments, templateArguments);
    // For a row that expects no match this is the end. Going on would read a null result text, and
    // candidate - 1 would wrap around to a huge index.
    if (!testCase.candidate) {
        EXPECT_FALSE(selected) << "resolved to " << describe(selected->result);
        return;
    }
    ASSERT_TRUE(selected);
    const Type* expectedResult = typeFromText(store, testCase.result);
    // Compares addresses, which relies on the stores giving one object per type. The names are
    // spelled out only for the message.
    EXPECT_EQ(selected->result, expectedResult) << describe(selected->result) << " instead of " << describe(expectedResult);
    // Guards the indexing below: one parameter must have been selected for each argument.
    ASSERT_EQ(selected->parameters.size(), arguments.size());
    // Runs over the row's expectations, not over the arguments, so a row without them checks
    // nothing here. For ldexp with f32 and AbstractInt it confirms that the second parameter
    // became i32.
    for (size_t i = 0; i < testCase.parameters.size(); ++i) {
        const Type* expected = typeFromText(store, testCase.parameters[i]);
        EXPECT_EQ(selected->parameters[i], expected) << "parameter " << i << ": " << describe(selected->parameters[i]) << " instead of " << describe(expected);
    }

    // The expected candidate, taken alone from a fresh build of the entry's list, gives the same answer.
    auto fresh = declaration->candidateBuilder(TypeStore::sharedBuiltinTypes());
    // Keeps a row with too high a number from indexing past the end of the list.
    ASSERT_LE(testCase.candidate, fresh.size());
    Orrin::Vector<OverloadCandidate> alone;
    // Rows count from 1 and the list from 0. The candidate is moved out of the fresh list, which
    // belongs to this call, so the shared entry stays untouched.
    alone.append(std::move(fresh[testCase.candidate - 1]));
    // The result type by itself does not show which candidate was taken. Taken alone, the named
    // one must match as well: for "*" with mat2x3<f32> and f32, candidate 5 does, while candidate
    // 6, which wants the scalar first, would not.
    auto single = resolveOverloads(store, alone, arguments, templateArguments);
    ASSERT_TRUE(single) << "candidate " << testCase.candidate << " does not match";
    EXPECT_EQ(single->result, selected->result);
    // Conversions have to agree too, so a wrong number is noticed even where two candidates give
    // the same result type but convert the arguments differently.
    for (size_t i = 0; i < arguments.size(); ++i)
        EXPECT_EQ(single->parameters[i], selected->parameters[i]) << "parameter " << i;
}

TEST(BuiltinTable, ResolvesCallsThroughTheTable)
{
    // A store of its own, since the shared one is sealed and stops the process when asked for a
    // type it does not hold. The cases run against this one store in turn.
    TypeStore store;
    for (auto& testCase : resolutionCases())
        checkResolution(store, testCase);
}

// Entries that share a candidate list, each given the calls that tell that list apart from the lists of the
// same length: an entry handed a neighbouring family's list (pow with the one-operand list, sin with abs's,
// atomicSub with atomicStore's) fails here even though its candidate count is right.
struct FamilyProbe {
    // A probe is a resolution case without the callee, which comes from the family's entries, and
    // without converted parameter types, which these checks leave out.
    std::vector<const char*> arguments;
    std::vector<const char*> templateArguments;
    unsigned candidate;
    const char* result;
};

struct Family {
    // Each entry is tried with each probe. The 26 one-operand float functions with their six
    // probes make 156 resolutions.
    std::vector<const char*> entries;
    std::vector<FamilyProbe> probes;
};

// The probes that expect no match do much of the separating. sin refuses u32, which abs accepts;
// pow refuses two i32 operands, which max accepts; atomicSub differs from atomicStore by giving
// back i32 where the other gives void. When a new list resembles an existing one, it needs a probe
// on which the two disagree.
const std::vector<Family>& families()
{
    // The scalar constructors have just one probe here, a refused vector, because their accepted
    // calls give a different type for each entry. SharedListsGoToTheirFamilies tries those
    // separately, and the matrix constructors too.
    static const std::vector<Family> list = {
        { { "==", "!=" }, { { { "bool", "bool" }, { }, 1, "bool" }, { { "vec3<f16>", "vec3<f16>" }, { }, 2, "vec3<bool>" } } },
        { { "<", "<=", ">", ">=" },
            { { { "u32", "u32" }, { }, 1, "bool" }, { { "vec2<AbstractFloat>", "vec2<AbstractFloat>" }, { }, 2, "vec2<bool>" },
                { { "bool", "bool" }, { }, 0, nullptr } } },
        { { "bool", "i32", "u32", "f32", "f16" }, { { { "vec2<f32>" }, { }, 0, nullptr } } },
        { { "acos", "asin", "atan", "cos", "sin", "tan", "acosh", "asinh", "atanh", "cosh", "sinh", "tanh", "ceil", "degrees",
              "exp", "exp2", "floor", "fract", "inverseSqrt", "log", "log2", "radians", "round", "saturate", "sqrt", "trunc" },
            { { { "f16" }, { }, 1, "f16" }, { { "AbstractInt" }, { }, 1, "AbstractFloat" }, { { "vec4<f32>" }, { }, 2, "vec4<f32>" },
                { { "u32" }, { }, 0, nullptr }, { { "i32" }, { }, 0, nullptr }, { { "f32", "f32" }, { }, 0, nullptr } } },
        { { "atan2", "pow", "step" },
            { { { "f32", "AbstractFloat" }, { }, 1, "f32" }, { { "vec3<f16>", "vec3<f16>" }, { }, 2, "vec3<f16>" },
                { { "i32", "i32" }, { }, 0, nullptr }, { { "vec2<f32>", "f32" }, { }, 0, nullptr } } },
        { { "fma", "smoothstep" },
            { { { "f32", "f32", "f32" }, { }, 1, "f32" }, { { "vec2<f32>", "vec2<f32>", "vec2<f32>" }, { }, 2, "vec2<f32>" },
                { { "vec2<f32>", "vec2<f32>", "f32" }, { }, 0, nullptr }, { { "i32", "i32", "i32" }, { }, 0, nullptr } } },
        { { "countLeadingZeros", "countOneBits", "countTrailingZeros", "firstTrailingBit", "reverseBits" },
            { { { "u32" }, { }, 1, "u32" }, { { "vec3<i32>" }, { }, 2, "vec3<i32>" }, { { "AbstractInt" }, { }, 1, "i32" },
                { { "f32" }, { }, 0, nullptr } } },
        { { "max", "min" },
            { { { "u32", "AbstractInt" }, { }, 1, "u32" }, { { "vec2<i32>", "vec2<i32>" }, { }, 2, "vec2<i32>" },
                { { "vec2<i32>", "i32" }, { }, 0, nullptr } } },
        { { "faceForward" }, { { { "vec3<f32>", "vec3<f32>", "vec3<f32>" }, { }, 1, "vec3<f32>" }, { { "f32", "f32", "f32" }, { }, 0, nullptr } } },
        { { "reflect" }, { { { "vec2<f16>", "vec2<f16>" }, { }, 1, "vec2<f16>" }, { { "f32", "f32" }, { }, 0, nullptr } } },
        { { "dpdx", "dpdxCoarse", "dpdxFine", "dpdy", "dpdyCoarse", "dpdyFine", "fwidth", "fwidthCoarse", "fwidthFine" },
            { { { "AbstractFloat" }, { }, 1, "f32" }, { { "vec4<f32>" }, { }, 2, "vec4<f32>" }, { { "f16" }, { }, 0, nullptr } } },
        { { "atomicAdd", "atomicSub", "atomicMax", "atomicMin", "atomicAnd", "atomicOr", "atomicXor", "atomicExchange" },
            { { { "ptr<workgroup, atomic<i32>, read_write>", "AbstractInt" }, { }, 1, "i32" },
                { { "ptr<storage, atomic<u32>, read_write>", "u32" }, { }, 1, "u32" },
                { { "ptr<storage, atomic<u32>, read_write>", "i32" }, { }, 0, nullptr },
                { { "ptr<storage, atomic<u32>, read_write>" }, { }, 0, nullptr } } },
        { { "pack4x8snorm", "pack4x8unorm" }, { { { "vec4<f32>" }, { }, 1, "u32" }, { { "vec4<i32>" }, { }, 0, nullptr }, { { "vec2<f32>" }, { }, 0, nullptr } } },
        { { "pack4xI8", "pack4xI8Clamp" }, { { { "vec4<i32>" }, { }, 1, "u32" }, { { "vec4<u32>" }, { }, 0, nullptr } } },
        { { "pack4xU8", "pack4xU8Clamp" }, { { { "vec4<u32>" }, { }, 1, "u32" }, { { "vec4<i32>" }, { }, 0, nullptr } } },
        { { "pack2x16snorm", "pack2x16unorm", "pack2x16float" }, { { { "vec2<f32>" }, { }, 1, "u32" }, { { "vec4<f32>" }, { }, 0, nullptr } } },
        { { "unpack4x8snorm", "unpack4x8unorm" }, { { { "u32" }, { }, 1, "vec4<f32>" } } },
        { { "unpack2x16snorm", "unpack2x16unorm", "unpack2x16float" }, { { { "u32" }, { }, 1, "vec2<f32>" } } },
        { { "storageBarrier", "textureBarrier", "workgroupBarrier" }, { { { }, { }, 1, "void" } } },
        { { "subgroupAdd", "subgroupExclusiveAdd", "subgroupInclusiveAdd", "subgroupMul", "subgroupExclusiveMul",
              "subgroupInclusiveMul", "subgroupMax", "subgroupMin", "subgroupBroadcastFirst", "quadSwapDiagonal", "quadSwapX", "quadSwapY" },
            { { { "f16" }, { }, 1, "f16" }, { { "vec3<u32>" }, { }, 2, "vec3<u32>" }, { { "bool" }, { }, 0, nullptr },
                { { "f32", "u32" }, { }, 0, nullptr } } },
        { { "subgroupAnd", "subgroupOr", "subgroupXor" },
            { { { "u32" }, { }, 1, "u32" }, { { "vec2<i32>" }, { }, 2, "vec2<i32>" }, { { "f32" }, { }, 0, nullptr } } },
        { { "subgroupAll", "subgroupAny" }, { { { "bool" }, { }, 1, "bool" }, { { "vec2<bool>" }, { }, 0, nullptr } } },
        { { "subgroupBroadcast", "subgroupShuffle", "quadBroadcast" },
            { { { "i32", "u32" }, { }, 1, "i32" }, { { "vec2<f16>", "i32" }, { }, 2, "vec2<f16>" }, { { "f32", "f32" }, { }, 0, nullptr } } },
        { { "subgroupShuffleDown", "subgroupShuffleUp", "subgroupShuffleXor" },
            { { { "i32", "u32" }, { }, 1, "i32" }, { { "vec2<f16>", "AbstractInt" }, { }, 2, "vec2<f16>" }, { { "f32", "i32" }, { }, 0, nullptr } } },
    };
    return list;
}

// First runs the families' probes, then the constructors, whose result depends on the entry's name
// and so cannot be written as one probe for the whole family.
TEST(BuiltinTable, SharedListsGoToTheirFamilies)
{
    TypeStore store;
    for (auto& family : families()) {
        for (auto* entry : family.entries) {
            // Puts the entry's name and the probe together into a temporary case; the parameter
            // list keeps its empty default, so only the result and the candidate are checked.
            for (auto& probe : family.probes)
                checkResolution(store, { entry, probe.arguments, probe.templateArguments, probe.candidate, probe.result });
        }
    }

    // Scalar constructors: the zero value and the conversion give the entry's own type.
    for (auto* scalar : { "bool", "i32", "u32", "f32", "f16" }) {
        // The expected result is the callee's own name, so an i32 entry that was handed the list
        // of u32 fails although the shape of both lists is the same.
        checkResolution(store, { scalar, { }, { }, 1, scalar });
        // Conversion from bool is tried for all five, bool itself included, and has to be the
        // second candidate.
        checkResolution(store, { scalar, { "bool" }, { }, 2, scalar });
    }

    // Matrix constructors: the entry's own shape, columns times rows scalars, or one vector per column.
    for (unsigned columns = 2; columns <= 4; ++columns) {
        for (unsigned rows = 2; rows <= 4; ++rows) {
            // The cases below keep only pointers to characters, so these strings must live in
            // variables until the checks have returned. Passing name + "<f32>" directly and
            // storing its c_str() beyond the statement would leave a dangling pointer.
            std::string name = "mat" + std::to_string(columns) + "x" + std::to_string(rows);
            std::string f32Matrix = name + "<f32>";
            std::string f16Matrix = name + "<f16>";
            // The number of rows is the height of a column, so the column type of mat2x3 is vec3.
            std::string column = "vec" + std::to_string(rows) + "<f32>";
            // A column of the wrong height.
            std::string wrongColumn = "vec" + std::to_string(rows == 4 ? 3 : rows + 1) + "<f32>";
            // With no argument to infer the element type from, the explicit f16 is what makes the
            // call resolvable; the plain cases show mat2x2 without both being refused.
            checkResolution(store, { name.c_str(), { }, { "f16" }, 1, f16Matrix.c_str() });
            // The source matrix is f16 and the template argument f32, so the result shows that the
            // explicit type decides and not the argument's own.
            checkResolution(store, { name.c_str(), { f16Matrix.c_str() }, { "f32" }, 2, f32Matrix.c_str() });
            // The vector constructor called with a count and a value makes columns * rows copies,
            // from 4 for mat2x2 up to 16 for mat4x4. The literals take the explicit f32.
            checkResolution(store, { name.c_str(), std::vector<const char*>(columns * rows, "AbstractFloat"), { "f32" }, 4, f32Matrix.c_str() });
            // One scalar short: 3 for mat2x2 and 15 for mat4x4. Neither the list of scalars nor
            // the list of columns may accept that.
            checkResolution(store, { name.c_str(), std::vector<const char*>(columns * rows - 1, "f32"), { }, 0, nullptr });
            // One vector per column and no template argument, so the element type has to come from
            // the columns.
            checkResolution(store, { name.c_str(), std::vector<const char*>(columns, column.c_str()), { }, 5, f32Matrix.c_str() });
            // The wrong height is one more than the right one, or 3 where the right one is 4, so
            // it still spells an existing vector type and the refusal is due to the shape alone.
            checkResolution(store, { name.c_str(), std::vector<const char*>(columns, wrongColumn.c_str()), { }, 0, nullptr });
        }
    }
}

// The list mixes names that differ from an entry by case or by a trailing blank, a bare prefix,
// and words of the language such as bitcast, array and ptr that have no entry here. A lookup that
// folds case, trims or matches prefixes would find some of them.
TEST(BuiltinTable, FailedLookups)
{
    for (auto* name : { "bitcast", "array", "Vec2", "vec2 ", "", "ptr", "texture_2d", "mat2", "subgroupBroadcastfirst" })
        EXPECT_EQ(lookup(name), nullptr) << '"' << name << '"';
}

// Looks up the same spelling through a String of 16-bit characters. Hashing and comparison must
// depend on the characters and not on their width, or names taken from a 16-bit source would miss
// their entries.
TEST(BuiltinTable, SixteenBitKeyFindsTheEightBitEntry)
{
    auto* eightBit = lookup("textureSampleCompareLevel");
    ASSERT_NE(eightBit, nullptr);
    static constexpr char16_t wide[] = u"textureSampleCompareLevel";
    // The array has 26 elements for the 25 letters; the one taken off is the terminating zero,
    // which would otherwise become part of the key.
    Orrin::String key { std::span<const char16_t>(wide, std::size(wide) - 1) };
    // Makes sure the key really is 16 bits wide. With a narrowed key the lookup below would pass
    // without testing anything new.
    ASSERT_FALSE(key.is8Bit());
    EXPECT_EQ(lookupBuiltinDeclaration(key), eightBit);

    static constexpr char16_t operatorSpelling[] = u"<<";
    // An operator takes the same path. Here the length is given as 2, which again leaves out the
    // terminating zero.
    EXPECT_EQ(lookupBuiltinDeclaration(Orrin::String { std::span<const char16_t>(operatorSpelling, 2) }), lookup("<<"));
}

// Rebuilds each key from its UTF-8 text and looks that up. Comparing addresses shows that the
// caller gets the table's own entry and not a copy, which other tests and the modules rely on when
// they compare entries by address.
TEST(BuiltinTable, EverySpellingYieldsOneEntryAddress)
{
    auto& table = sharedOverloadedOperations();
    for (auto& entry : table) {
        Orrin::String copy { std::span<const char>(entry.key.utf8().span()) };
        EXPECT_EQ(lookupBuiltinDeclaration(copy), &entry.value);
    }
    EXPECT_EQ(&sharedOverloadedOperations(), &table);
    // The access at the top of this test has already forced the build, so the count is 1 whichever
    // tests ran before and however many lookups they made.
    EXPECT_EQ(builtinTableConstructionCount(), 1u);
}

// Two modules with different sources, one of them empty, must hand out the same entry for "-" and
// the same candidate list, so creating a module must not make a table of its own.
TEST(BuiltinTable, EveryModuleSeesTheSameTable)
{
    ShaderModule first(Orrin::String::fromLatin1("fn f() { }"), Configuration { });
    ShaderModule second(Orrin::String::fromLatin1(""), Configuration { });
    auto* entry = first.lookupOverload(Orrin::String::fromLatin1("-"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(second.lookupOverload(Orrin::String::fromLatin1("-")), entry);
    // Compares the addresses of the lists themselves: the module returns the entry's list and not
    // a copy for the module.
    EXPECT_EQ(&second.overloadCandidates(*entry), &entry->overloads);
    // Negation and subtraction together. Seven is also the candidate number that the resolution
    // cases give for subtracting two matrices.
    EXPECT_EQ(entry->overloads.size(), 7u);
    EXPECT_EQ(first.lookupOverload(Orrin::String::fromLatin1("bitcast")), nullptr);
}

TEST(BuiltinTableDeathTest, NullNameIsABrokenInvariant)
{
    // A null String is not the same as an unknown name: the latter returns null, while this one
    // trips an assertion whose text has to contain "isNull". The dying statement runs in a new
    // process, so the shared table of this one is not involved.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(lookupBuiltinDeclaration(Orrin::String()), "isNull");
}

// Every entry of the table, by the family lists it shares. What the other columns do (must-use, stages) is
// checked by the calls below, through the checker; what each list holds, by the resolutions above and below.
const std::set<std::string>& expectedEntries()
{
    // Filled once by the lambda and kept for the life of the process. The names are written out by
    // hand and not taken from the table, so that an entry lost or added by mistake is noticed.
    // They come to 182, the size that the first-build test expects.
    static const std::set<std::string> entries = [] {
        std::set<std::string> result;
        // insert reports false for a name that is already there, so a name listed in two groups
        // fails here instead of quietly making the set smaller than the list looks.
        auto add = [&](std::initializer_list<const char*> names) {
            for (auto* name : names)
                EXPECT_TRUE(result.insert(name).second) << name;
        };
        // The groups are there for the reader: the names all land in one set, and moving one to
        // another group changes no check.
        add({ "!" });
        add({ "||", "&&" });
        add({ "|", "&" });
        add({ "-" });
        add({ "+" });
        add({ "*" });
        add({ "/", "%" });
        add({ "==", "!=", "<", "<=", ">", ">=", "~", "^", "<<", ">>" });
        add({ "bool", "i32", "u32", "f32", "f16" });
        add({ "vec2" });
        add({ "vec3" });
        add({ "vec4" });
        add({ "mat2x2", "mat2x3", "mat2x4", "mat3x2", "mat3x3", "mat3x4", "mat4x2", "mat4x3", "mat4x4" });
        add({ "all", "any", "arrayLength", "acos", "asin", "atan", "cos", "sin", "tan", "acosh", "asinh", "atanh", "cosh",
            "sinh", "tanh", "abs", "atan2", "ceil", "clamp", "countLeadingZeros", "countOneBits", "countTrailingZeros",
            "degrees", "distance", "exp", "exp2" });
        add({ "select" });
        add({ "cross", "determinant", "dot", "dot4U8Packed", "dot4I8Packed" });
        add({ "extractBits", "firstLeadingBit" });
        add({ "faceForward", "normalize", "reflect", "refract", "transpose" });
        add({ "firstTrailingBit", "floor", "fma", "fract", "insertBits", "inverseSqrt", "length", "log", "log2", "max", "min",
            "pow", "quantizeToF16", "radians", "reverseBits", "round", "saturate", "sign", "smoothstep", "sqrt", "step", "trunc" });
        add({ "frexp", "modf" });
        add({ "ldexp" });
        add({ "mix" });
        add({ "dpdx", "dpdxCoarse", "dpdxFine", "dpdy", "dpdyCoarse", "dpdyFine", "fwidth", "fwidthCoarse", "fwidthFine" });
        add({ "textureDimensions", "textureNumLayers", "textureNumLevels", "textureNumSamples", "textureLoad", "textureStore",
            "textureGather", "textureGatherCompare", "textureSampleCompareLevel", "textureSampleCompare", "textureSample",
            "textureSampleBias", "textureSampleGrad", "textureSampleLevel", "textureSampleBaseClampToEdge" });
        add({ "atomicLoad", "atomicStore", "atomicAdd", "atomicSub", "atomicMax", "atomicMin", "atomicAnd", "atomicOr", "atomicXor", "atomicExchange" });
        add({ "atomicCompareExchangeWeak" });
        add({ "pack4x8snorm", "pack4x8unorm", "pack4xI8", "pack4xU8", "pack4xI8Clamp", "pack4xU8Clamp", "pack2x16snorm",
            "pack2x16unorm", "pack2x16float", "unpack4x8snorm", "unpack4x8unorm", "unpack4xI8", "unpack4xU8",
            "unpack2x16snorm", "unpack2x16unorm", "unpack2x16float" });
        add({ "storageBarrier", "textureBarrier", "workgroupBarrier" });
        add({ "workgroupUniformLoad" });
        add({ "subgroupAdd", "subgroupExclusiveAdd", "subgroupInclusiveAdd", "subgroupMul", "subgroupExclusiveMul",
            "subgroupInclusiveMul", "subgroupMax", "subgroupMin", "subgroupBroadcastFirst", "subgroupAnd", "subgroupOr",
            "subgroupXor", "subgroupBroadcast", "subgroupShuffle", "subgroupShuffleDown", "subgroupShuffleUp",
            "subgroupShuffleXor", "quadBroadcast", "quadSwapDiagonal", "quadSwapX", "quadSwapY" });
        add({ "subgroupAll", "subgroupAny", "subgroupBallot", "subgroupElect" });
        return result;
    }();
    return entries;
}

// Compares in both directions. Each expected name must be found and have candidates, and each key
// of the table must be expected; together with the equal sizes at the end, this makes the two sets
// the same.
TEST(BuiltinTable, EntriesAreTheExpectedNames)
{
    auto& expected = expectedEntries();
    auto& table = sharedOverloadedOperations();
    for (auto& name : expected) {
        SCOPED_TRACE(name);
        auto* declaration = lookup(name.c_str());
        // Leaves the test at the first missing name, since the checks after it read through the
        // pointer.
        ASSERT_NE(declaration, nullptr);
        EXPECT_FALSE(declaration->overloads.isEmpty());
        // Operators are the spellings no call can name.
        bool identifier = (name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z');
        // Judged by the first character alone: "<<" has to be an Operator, while "vec2" and "abs"
        // have to be of some other kind. The kind matters further down, where folding is expected
        // of everything that is not a Function.
        EXPECT_EQ(declaration->kind == OverloadedDeclaration::Kind::Operator, !identifier);
    }
    // Nothing else is in the table.
    for (auto& entry : table)
        EXPECT_TRUE(expected.contains(entry.key.utf8().data())) << entry.key.utf8().data();
    // The loops above would already name a missing or an extra entry; the equal count additionally
    // rules out a key that occurs twice.
    EXPECT_EQ(table.size(), expected.size());
}

// Joins several lambdas into one visitor by inheriting from them and bringing in their call
// operators. std::visit then picks the lambda by the alternative's type, and an alternative that
// no lambda accepts is a compile error.
template<typename... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Lets the template arguments be deduced from the lambdas in the braces, whose types have no names
// that could be written down.
template<typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Concrete types for the parameters of one candidate: a type variable takes the first of f32, i32, u32, f16,
// bool, AbstractFloat and AbstractInt that its constraint allows; a value variable takes, at its first use, a
// value every builtin accepts there (size 3, a 2-column matrix, storage, read_write, r32float).
class Instantiation {
public:
    // Make one for each candidate. Variable ids start again at 0 in every signature, so the
    // bindings of one candidate would be wrong for the next. The store is held by reference and
    // has to outlive this object.
    explicit Instantiation(TypeStore& store)
        : m_store(store)
    {
    }

    // Replaces the variables of an abstract type from the inside out and builds the concrete type
    // in the store. Bindings persist between calls, so the parameters of one candidate fit
    // together. For "(vecN<T>, T)", with f32 allowed for T, the first call binds N to 3 and T to
    // f32 and gives vec3<f32>, and the second call gives f32.
    const Type* type(const AbstractType& abstract)
    {
        return std::visit(Overloaded {
            [&](const AbstractVector& vector) -> const Type* {
                // A fixed size is kept and a variable one becomes 3, unless an earlier parameter
                // has already settled it.
                return m_store.vectorType(static_cast<uint8_t>(value(vector.size, 3)), type(vector.element));
            },
            [&](const AbstractMatrix& matrix) -> const Type* {
                // Columns and rows prefer different numbers, so swapped dimensions do not go
                // unnoticed. For "(matKxR<T>, matCxK<T>)" the first parameter binds K to 2 and R
                // to 3 and becomes mat2x3; in the second, C is 2 and K is already 2, which makes
                // mat2x2 and keeps the product valid.
                return m_store.matrixType(static_cast<uint8_t>(value(matrix.columns, 2)), static_cast<uint8_t>(value(matrix.rows, 3)), type(matrix.element));
            },
            [&](const AbstractTexture& texture) -> const Type* { return m_store.textureType(texture.kind, type(texture.element)); },
            [&](const AbstractTextureStorage& texture) -> const Type* {
                // Format and access may each be fixed or variable. The preferred pair is r32float
                // with read_write, because that access is not permitted for many other formats.
                return m_store.textureStorageType(texture.kind, static_cast<TexelFormat>(value(texture.format, static_cast<unsigned>(TexelFormat::R32float))),
                    static_cast<AccessMode>(value(texture.access, static_cast<unsigned>(AccessMode::ReadWrite))));
            },
            [&](const AbstractChannelFormat& channel) -> const Type* {
                // Looks at the same format variable as the storage texture parameter, so a texel
                // argument gets the type that belongs to the chosen format: f32 for r32float.
                return shaderTypeForTexelFormat(static_cast<TexelFormat>(value(channel.format, static_cast<unsigned>(TexelFormat::R32float))), m_store);
            },
            [&](const AbstractReference& reference) -> const Type* {
                // The element is made in a statement of its own, so its variables are bound before
                // those of the address space and access mode, whatever order the compiler
                // evaluates call arguments in.
                auto* element = type(reference.element);
                return m_store.referenceType(addressSpace(reference.addressSpace), element, accessMode(reference.accessMode));
            },
            [&](const AbstractPointer& pointer) -> const Type* {
                // Same order as for references. A fixed space such as workgroup is kept; a
                // variable one becomes storage with read_write, which the atomic builtins accept.
                auto* element = type(pointer.element);
                return m_store.pointerType(addressSpace(pointer.addressSpace), element, accessMode(pointer.accessMode));
            },
            [&](const AbstractArray& array) -> const Type* { return m_store.arrayType(type(array.element), std::monostate { }); },
            [&](const AbstractAtomic& atomic) -> const Type* {
                // Only i32 and u32 atomics exist, whatever the variable's own constraint.
                if (auto* variable = std::get_if<TypeVariable>(&atomic.element->variant()))
                    m_types.emplace(variable->id, contains(variable->constraints, Constraint::U32) && !contains(variable->constraints, Constraint::I32) ? m_store.u32Type() : m_store.i32Type());
                // By now the element variable is bound to i32, or to u32 if its constraint allows
                // only that, and type() finds this binding. Left to firstAllowed, a variable
                // without a constraint would become f32, and there is no atomic<f32>. Since
                // emplace does not replace an existing binding, a type chosen by an earlier
                // parameter stays.
                return m_store.atomicType(type(atomic.element));
            },
            [&](const TypeVariable& variable) -> const Type* { return this->variable(variable); },
            [&](const Type* concrete) -> const Type* { return concrete; },
        }, abstract->variant());
    }

    // Inserts an empty binding and fills it only if the id was new, so later uses of the variable
    // get the type of the first. The reachability test also calls this for variables that no
    // parameter mentions, which binds them at that moment.
    const Type* variable(const TypeVariable& variable)
    {
        auto [iterator, added] = m_types.emplace(variable.id, nullptr);
        if (added)
            iterator->second = firstAllowed(variable.constraints);
        return iterator->second;
    }

    // Asks without binding, so the caller can find out which type variables the parameters left
    // open before it fills them in.
    bool isBound(const TypeVariable& variable) const { return m_types.contains(variable.id); }

private:
    // A fixed number is returned as it is. For a variable, emplace stores the preferred number
    // only at the first use and otherwise gives back what is stored, so a second place that
    // prefers another number still gets the first one.
    unsigned value(const AbstractValue& abstract, unsigned preferred)
    {
        if (auto* fixed = std::get_if<unsigned>(&abstract))
            return *fixed;
        return m_values.emplace(std::get<ValueVariable>(abstract).id, preferred).first->second;
    }
    // Enumerators travel as unsigned numbers through value(), the form in which an abstract value
    // stores them, and are cast back here.
    AddressSpace addressSpace(const AbstractValue& abstract) { return static_cast<AddressSpace>(value(abstract, static_cast<unsigned>(AddressSpace::Storage))); }
    AccessMode accessMode(const AbstractValue& abstract) { return static_cast<AccessMode>(value(abstract, static_cast<unsigned>(AccessMode::ReadWrite))); }

    // Walks a fixed order of preference and takes the first type that the constraint contains.
    // With F32 missing and both I32 and U32 present, it gives i32; the abstract types come last,
    // so they are used only by variables that accept nothing concrete. A constraint with none of
    // the listed bits gives null.
    const Type* firstAllowed(Constraint constraint)
    {
        const std::pair<Constraint, const Type*> order[] = {
            { Constraint::F32, m_store.f32Type() }, { Constraint::I32, m_store.i32Type() }, { Constraint::U32, m_store.u32Type() },
            { Constraint::F16, m_store.f16Type() }, { Constraint::Bool, m_store.boolType() },
            { Constraint::AbstractFloat, m_store.abstractFloatType() }, { Constraint::AbstractInt, m_store.abstractIntType() },
        };
        // A variable without a constraint has no bit that the loop could find, although it accepts
        // these types. f32 is the first choice here as well.
        if (constraint == Constraint::None)
            return m_store.f32Type();
        for (auto& [bit, type] : order) {
            if (contains(constraint, bit))
                return type;
        }
        return nullptr;
    }

    TypeStore& m_store;
    // Kept apart from the numbers below, because type variables and value variables are each
    // counted from 0 and would collide in one map.
    std::map<unsigned, const Type*> m_types;
    std::map<unsigned, unsigned> m_values;
};

// No candidate is dead: called with its own parameter types, each candidate of each entry is matched, and the
// whole list gives the call the result that candidate alone gives (an earlier candidate may take it only with
// the same answer). A candidate that matches nothing, or one that an earlier candidate shadows with another
// result, shows here.
TEST(BuiltinTable, EveryCandidateIsReachable)
{
    TypeStore store;
    for (auto& entry : sharedOverloadedOperations()) {
        auto& declaration = entry.value;
        // Built anew because the candidates are moved out one after another below. The shared list
        // has to stay whole, both for the comparison within this test and for the other tests.
        auto fresh = declaration.candidateBuilder(TypeStore::sharedBuiltinTypes());
        // The two lists must have equal length, or the positions reported below would not refer to
        // the same candidates in both.
        ASSERT_EQ(fresh.size(), declaration.overloads.size());
        for (size_t index = 0; index < fresh.size(); ++index) {
            SCOPED_TRACE(std::string(entry.key.utf8().data()) + " candidate " + std::to_string(index + 1));
            Instantiation instantiation(store);
            std::vector<const Type*> arguments;
            for (auto& parameter : fresh[index].parameters)
                arguments.push_back(instantiation.type(parameter));
            // A type variable that no parameter fixes is given as a template argument, with those before it.
            auto& variables = fresh[index].typeVariables;
            // Becomes one more than the position of the last open variable. With T bound by a
            // parameter and S and T2 open, it ends at 3, so T is given too, because template
            // arguments bind by position. If the parameters settle everything, it stays 0 and the
            // call carries no template arguments.
            size_t templateCount = 0;
            for (size_t i = 0; i < variables.size(); ++i) {
                if (!instantiation.isBound(variables[i]))
                    templateCount = i + 1;
            }
            std::vector<const Type*> templateArguments;
            // For the variables already bound this repeats the type chosen from the parameters, so
            // the explicit arguments cannot contradict the call's own arguments.
            for (size_t i = 0; i < templateCount; ++i)
                templateArguments.push_back(instantiation.variable(variables[i]));
            // Printed here because the candidate is moved from two statements later, after which
            // its contents can no longer be relied on for a message.
            std::string signature = Orrin::toStringThroughPrint(fresh[index]).utf8().data();
            Orrin::Vector<OverloadCandidate> alone;
            alone.append(std::move(fresh[index]));
            auto single = resolveOverloads(store, alone, arguments, templateArguments);
            // Reports and goes on, so that one dead candidate does not hide others behind it; an
            // ASSERT would end the whole test at the first.
            if (!single) {
                ADD_FAILURE() << signature << " matches nothing";
                continue;
            }
            // Asks the entry's full list with the same arguments. Which candidate wins is left
            // open on purpose, and only the result type is compared, since an earlier and more
            // general candidate may rightly take the call.
            auto selected = resolveOverloads(store, declaration.overloads, arguments, templateArguments);
            if (!selected) {
                ADD_FAILURE() << signature << ": the whole list matches nothing";
                continue;
            }
            EXPECT_EQ(selected->result, single->result) << signature << ": " << describe(selected->result) << " instead of " << describe(single->result);
        }
    }
}

// One call of each must-use and stage pattern the table holds, checked in every stage as a statement and as a
// discarded value: an entry registered with the wrong must-use or visibility changes a message here.
struct CallPattern {
    const char* name;
    // Placed in front of the entry point in the source. An enable directive goes here as well,
    // because WGSL wants directives before the declarations.
    const char* declarations;
    const char* call;
    // True where a call as a statement of its own is an error because the returned value would be
    // lost.
    bool mustUse;
    // False for the calls without a result, such as the barriers; these are not tried in the "_ ="
    // form.
    bool returnsValue;
    // The stages that may call the builtin, as a sum of the bits below: 6 means fragment and
    // compute.
    uint8_t stages;
    // The stages whose entry points may use the declarations at all; the others answer with that rule first.
    uint8_t declarationStages;
};

// One bit per stage, so that a set of stages fits in a byte and is tested with a bitwise and; all
// three together make 7.
constexpr uint8_t vertexStage = 1, fragmentStage = 2, computeStage = 4, allStages = vertexStage | fragmentStage | computeStage;

// These texts end in a newline, so the entry point begins on a line of its own. The patterns that
// share them differ only in the call.
constexpr const char* sampled = "@group(0) @binding(0) var t: texture_2d<f32>;\n@group(0) @binding(1) var s: sampler;\n";
constexpr const char* depth = "@group(0) @binding(0) var t: texture_depth_2d;\n@group(0) @binding(1) var s: sampler_comparison;\n";
constexpr const char* atomic = "@group(0) @binding(0) var<storage, read_write> a: atomic<u32>;\n";

// mustUse and returnsValue are separate because the atomics return a value that may be ignored.
// textureStore is callable in all stages, yet its writable storage texture is not allowed in the
// vertex stage, so declarationStages leaves that one out and the vertex check is skipped.
// textureSample declares things usable everywhere but is itself limited to the fragment stage, so
// there the vertex and compute checks expect an error.
const CallPattern callPatterns[] = {
    { "abs", "", "abs(1.0)", true, true, allStages, allStages },
    { "select", "", "select(1, 2, true)", true, true, allStages, allStages },
    { "arrayLength", "@group(0) @binding(0) var<storage> r: array<u32>;\n", "arrayLength(&r)", true, true, allStages, allStages },
    { "textureLoad", sampled, "textureLoad(t, vec2i(), 0)", true, true, allStages, allStages },
    { "textureSampleLevel", sampled, "textureSampleLevel(t, s, vec2f(), 0.0)", true, true, allStages, allStages },
    { "textureSampleGrad", sampled, "textureSampleGrad(t, s, vec2f(), vec2f(), vec2f())", true, true, allStages, allStages },
    { "textureSampleCompareLevel", depth, "textureSampleCompareLevel(t, s, vec2f(), 0.0)", true, true, allStages, allStages },
    { "textureStore", "@group(0) @binding(0) var t: texture_storage_2d<rgba8unorm, write>;\n", "textureStore(t, vec2i(), vec4f())", false, false, allStages, fragmentStage | computeStage },
    { "textureSample", sampled, "textureSample(t, s, vec2f())", true, true, fragmentStage, allStages },
    { "textureSampleBias", sampled, "textureSampleBias(t, s, vec2f(), 0.0)", true, true, fragmentStage, allStages },
    { "textureSampleCompare", depth, "textureSampleCompare(t, s, vec2f(), 0.0)", true, true, fragmentStage, allStages },
    { "dpdx", "", "dpdx(1.0)", true, true, fragmentStage, allStages },
    { "dpdyCoarse", "", "dpdyCoarse(1.0)", true, true, fragmentStage, allStages },
    { "fwidthFine", "", "fwidthFine(1.0)", true, true, fragmentStage, allStages },
    { "atomicLoad", atomic, "atomicLoad(&a)", false, true, fragmentStage | computeStage, fragmentStage | computeStage },
    { "atomicStore", atomic, "atomicStore(&a, 1u)", false, false, fragmentStage | computeStage, fragmentStage | computeStage },
    { "atomicAdd", atomic, "atomicAdd(&a, 1u)", false, true, fragmentStage | computeStage, fragmentStage | computeStage },
    { "atomicCompareExchangeWeak", atomic, "atomicCompareExchangeWeak(&a, 1u, 2u)", false, true, fragmentStage | computeStage, fragmentStage | computeStage },
    { "subgroupAdd", "enable subgroups;\n", "subgroupAdd(1.0)", true, true, fragmentStage | computeStage, allStages },
    { "subgroupElect", "enable subgroups;\n", "subgroupElect()", true, true, fragmentStage | computeStage, allStages },
    { "quadSwapX", "enable subgroups;\n", "quadSwapX(1.0)", true, true, fragmentStage | computeStage, allStages },
    { "storageBarrier", "", "storageBarrier()", false, false, computeStage, allStages },
    { "textureBarrier", "", "textureBarrier()", false, false, computeStage, allStages },
    { "workgroupBarrier", "", "workgroupBarrier()", false, false, computeStage, allStages },
    { "workgroupUniformLoad", "var<workgroup> w: u32;\n", "workgroupUniformLoad(&w)", true, true, computeStage, computeStage },
};

// The first error of the check, or "" when it passed.
std::string firstError(const std::string& source)
{
    auto outcome = CompilerTest::outcomeOf(source, CompilerTest::allFeatures(CompilerTest::deviceConfiguration()));
    // A failure without a message gets a text of its own; returning its empty message would look
    // the same as a pass.
    return outcome.succeeded ? "" : outcome.message.empty() ? "(failed without an error)" : outcome.message;
}

// Wraps the statement in the smallest entry point of the stage. A vertex function has to return a
// position, so it gets a result and a return after the statement; the other two return nothing. A
// value that is neither vertex nor fragment is treated as compute.
std::string entryPoint(uint8_t stage, const std::string& statement)
{
    if (stage == vertexStage)
        return "@vertex fn main() -> @builtin(position) vec4f { " + statement + " return vec4f(); }\n";
    if (stage == fragmentStage)
        return "@fragment fn main() { " + statement + " }\n";
    return "@compute @workgroup_size(1) fn main() { " + statement + " }\n";
}

// Checks the must-use column first, in a stage where the builtin is allowed, and then the
// visibility column in the stages one by one. The messages are compared as a whole, so an
// unrelated error in one of the sources also fails.
TEST(BuiltinTable, MustUseAndStagesShowInTheChecksMessages)
{
    for (auto& pattern : callPatterns) {
        SCOPED_TRACE(pattern.name);
        auto* declaration = lookup(pattern.name);
        ASSERT_NE(declaration, nullptr);

        std::string statement = std::string(pattern.call) + ";";
        // Assigning to the underscore uses the value without keeping it, which satisfies the
        // must-use rule. For abs(1.0) the two forms are "abs(1.0);" and "_ = abs(1.0);".
        std::string discarded = "_ = " + std::string(pattern.call) + ";";
        // Takes compute where it is allowed and fragment otherwise, so each pattern has to permit
        // one of the two. A stage error thus cannot hide the must-use message.
        uint8_t visibleStage = pattern.stages & computeStage ? computeStage : fragmentStage;
        // For abs the plain statement has to fail with "ignoring return value of builtin 'abs'";
        // for atomicAdd, whose result may be dropped, it has to pass.
        EXPECT_EQ(firstError(pattern.declarations + entryPoint(visibleStage, statement)),
            pattern.mustUse ? "ignoring return value of builtin '" + std::string(pattern.name) + "'" : "");
        if (pattern.returnsValue) {
            EXPECT_EQ(firstError(pattern.declarations + entryPoint(visibleStage, discarded)), "");
        }

        // The form of the call that is right apart from the stage: must-use builtins are discarded
        // explicitly and the others stand as a statement, since one without a value could not be
        // assigned.
        const std::string& valid = pattern.mustUse ? discarded : statement;
        for (auto [stage, stageName] : { std::pair { vertexStage, "vertex" }, { fragmentStage, "fragment" }, { computeStage, "compute" } }) {
            SCOPED_TRACE(stageName);
            // Here the declarations alone would already be refused, with a message about them and
            // not about the builtin.
            if (!(pattern.declarationStages & stage))
                continue;
            // dpdx expects no error in the fragment stage and "built-in cannot be used by vertex
            // pipeline stage" in the vertex stage.
            EXPECT_EQ(firstError(pattern.declarations + entryPoint(stage, valid)),
                pattern.stages & stage ? std::string() : "built-in cannot be used by " + std::string(stageName) + " pipeline stage");
        }
    }
}

// Holds the table's two function columns in place. Both parts work alike: a hand-written row shows
// what an entry's function does, and the set of names covered by the rows has to equal the set of
// entries that have such a function, so one added or lost without a matching row fails.
TEST(BuiltinTable, ConstantFunctionsAndValidateHooks)
{
    // Entries that can never be folded.
    for (auto& entry : sharedOverloadedOperations()) {
        std::string name = entry.key.utf8().data();
        // Operators and constructors have to fold, being of another kind than Function. Among the
        // functions, those that depend on resources, memory, neighbouring invocations or subgroups
        // are picked out by name, mostly by prefix: "dpd" covers the six dpdx and dpdy forms, and
        // the ending "Barrier" covers the three barriers. A new builtin with one of these prefixes
        // is expected not to fold.
        bool foldable = entry.value.kind != OverloadedDeclaration::Kind::Function
            || !(name == "arrayLength" || name.starts_with("dpd") || name.starts_with("fwidth") || name.starts_with("texture")
                || name.starts_with("atomic") || name.ends_with("Barrier") || name == "workgroupUniformLoad"
                || name.starts_with("subgroup") || name.starts_with("quad"));
        // Turns the function into a plain yes or no for the comparison; which function it is, the
        // folded values below have to show.
        EXPECT_EQ(!!entry.value.constantFunction, foldable) << name;
    }

    // Every foldable entry folds one call through the checker to its own value: a swap between neighbours
    // (acos and asin, min and max, the snorm and unorm packings) keeps every count right and shows here.
    struct Folded {
        const char* name;
        const char* expression;
        // The text of the folded constant including its suffix, so the type is checked along with
        // the number: 2i, 2f and 2h are different answers.
        const char* value;
    };
    // The inputs are chosen so that likely mix-ups give other values. pack4x8snorm of (1, 0, 0,
    // -1) packs the bytes 7F, 00, 00 and 81 from the lowest up, which is 0x8100007F or 2164260991.
    // pack4xI8Clamp turns 200 into 127, and insertBits(0u, 3u, 4u, 2u) moves 3 up by four bits to
    // 48. In dot4I8Packed the byte FF counts as -1, so -1 + 2 + 3 + 4 gives 8. smoothstep at 0.25
    // is 0.0625 * 2.5, or 0.15625.
    const Folded folded[] = {
        { "!", "!true", "false" },
        { "||", "true || false", "true" },
        { "&&", "true && false", "false" },
        { "|", "5i | 3i", "7i" },
        { "&", "5i & 3i", "1i" },
        { "-", "5i - 3i", "2i" },
        { "+", "5i + 3i", "8i" },
        { "*", "5i * 3i", "15i" },
        { "/", "7i / 2i", "3i" },
        { "%", "7i % 2i", "1i" },
        { "==", "1i == 2i", "false" },
        { "!=", "1i != 2i", "true" },
        { "<", "1i < 2i", "true" },
        { "<=", "2i <= 2i", "true" },
        { ">", "2i > 2i", "false" },
        { ">=", "2i >= 2i", "true" },
        { "~", "~5i", "-6i" },
        { "^", "5i ^ 3i", "6i" },
        { "<<", "5i << 1u", "10i" },
        { ">>", "5i >> 1u", "2i" },
        { "bool", "bool(1i)", "true" },
        { "i32", "i32(2.5f)", "2i" },
        { "u32", "u32(3.7f)", "3u" },
        { "f32", "f32(2i)", "2f" },
        { "f16", "f16(2i)", "2h" },
        { "vec2", "vec2(1i, 2i)", "vec2(1i, 2i)" },
        { "vec3", "vec3(1i, 2i, 3i)", "vec3(1i, 2i, 3i)" },
        { "vec4", "vec4(1i, 2i, 3i, 4i)", "vec4(1i, 2i, 3i, 4i)" },
        { "mat2x2", "mat2x2(1f, 2f, 3f, 4f)", "mat2x2(1f, 2f, 3f, 4f)" },
        { "mat2x3", "mat2x3(1f, 2f, 3f, 4f, 5f, 6f)", "mat2x3(1f, 2f, 3f, 4f, 5f, 6f)" },
        { "mat2x4", "mat2x4(1f, 2f, 3f, 4f, 5f, 6f, 7f, 8f)", "mat2x4(1f, 2f, 3f, 4f, 5f, 6f, 7f, 8f)" },
        { "mat3x2", "mat3x2(1f, 2f, 3f, 4f, 5f, 6f)", "mat3x2(1f, 2f, 3f, 4f, 5f, 6f)" },
        { "mat3x3", "mat3x3(1f, 2f, 3f, 4f, 5f, 6f, 7f, 8f, 9f)", "mat3x3(1f, 2f, 3f, 4f, 5f, 6f, 7f, 8f, 9f)" },
        { "mat3x4", "mat3x4(1f, 2f, 3f, 4f, 5f, 6f, 7f, 8f, 9f, 10f, 11f, 12f)", "mat3x4(1f, 2f, 3f, 4f, 5f, 6f, 7f, 8f, 9f, 10f, 11f, 12f)" },
        { "mat4x2", "mat4x2(1f, 2f, 3f, 4f, 5f, 6f, 7f, 8f)", "mat4x2(1f, 2f, 3f, 4f, 5f, 6f, 7f, 8f)" },
        { "mat4x3", "mat4x3(1f, 2f, 3f, 4f, 5f, 6f, 7f, 8f, 9f, 10f, 11f, 12f)", "mat4x3(1f, 2f, 3f, 4f, 5f, 6f, 7f, 8f, 9f, 10f, 11f, 12f)" },
        { "mat4x4", "mat4x4(1f, 2f, 3f, 4f, 5f, 6f, 7f, 8f, 9f, 10f, 11f, 12f, 13f, 14f, 15f, 16f)", "mat4x4(1f, 2f, 3f, 4f, 5f, 6f, 7f, 8f, 9f, 10f, 11f, 12f, 13f, 14f, 15f, 16f)" },
        { "all", "all(vec2(true, false))", "false" },
        { "any", "any(vec2(true, false))", "true" },
        { "select", "select(1i, 2i, true)", "2i" },
        { "acos", "acos(0.5f)", "1.0471976f" },
        { "asin", "asin(0.5f)", "0.5235988f" },
        { "atan", "atan(0.5f)", "0.4636476f" },
        { "cos", "cos(0.5f)", "0.87758255f" },
        { "sin", "sin(0.5f)", "0.47942555f" },
        { "tan", "tan(0.5f)", "0.5463025f" },
        { "acosh", "acosh(2f)", "1.316958f" },
        { "asinh", "asinh(2f)", "1.4436355f" },
        { "atanh", "atanh(0.5f)", "0.54930615f" },
        { "cosh", "cosh(0.5f)", "1.127626f" },
        { "sinh", "sinh(0.5f)", "0.5210953f" },
        { "tanh", "tanh(0.5f)", "0.46211717f" },
        { "abs", "abs(-3i)", "3i" },
        { "atan2", "atan2(1f, 2f)", "0.4636476f" },
        { "ceil", "ceil(1.5f)", "2f" },
        { "clamp", "clamp(5i, 1i, 3i)", "3i" },
        { "countLeadingZeros", "countLeadingZeros(1u)", "31u" },
        { "countOneBits", "countOneBits(7u)", "3u" },
        { "countTrailingZeros", "countTrailingZeros(8u)", "3u" },
        { "cross", "cross(vec3(1f, 0f, 0f), vec3(0f, 1f, 0f))", "vec3(0f, 0f, 1f)" },
        { "degrees", "degrees(1f)", "57.29578f" },
        { "determinant", "determinant(mat2x2(1f, 2f, 3f, 4f))", "-2f" },
        { "distance", "distance(1f, 4f)", "3f" },
        { "dot", "dot(vec2(1f, 2f), vec2(3f, 4f))", "11f" },
        { "dot4U8Packed", "dot4U8Packed(0x01020304u, 0x01010101u)", "10u" },
        { "dot4I8Packed", "dot4I8Packed(0xFF020304u, 0x01010101u)", "8i" },
        { "exp", "exp(1f)", "2.7182817f" },
        { "exp2", "exp2(3f)", "8f" },
        { "extractBits", "extractBits(0xF0u, 4u, 4u)", "15u" },
        { "faceForward", "faceForward(vec2(1f, 0f), vec2(1f, 0f), vec2(1f, 0f))", "vec2(-1f, -0f)" },
        { "firstLeadingBit", "firstLeadingBit(12u)", "3u" },
        { "firstTrailingBit", "firstTrailingBit(12u)", "2u" },
        { "floor", "floor(-2.5f)", "-3f" },
        { "fma", "fma(2f, 3f, 4f)", "10f" },
        { "fract", "fract(1.25f)", "0.25f" },
        { "frexp", "frexp(8f).exp", "4i" },
        { "insertBits", "insertBits(0u, 3u, 4u, 2u)", "48u" },
        { "inverseSqrt", "inverseSqrt(4f)", "0.5f" },
        { "ldexp", "ldexp(1f, 3i)", "8f" },
        { "length", "length(vec2(3f, 4f))", "5f" },
        { "log", "log(2f)", "0.6931472f" },
        { "log2", "log2(8f)", "3f" },
        { "max", "max(1i, 2i)", "2i" },
        { "min", "min(1i, 2i)", "1i" },
        { "mix", "mix(0f, 10f, 0.25f)", "2.5f" },
        { "modf", "modf(1.5f).fract", "0.5f" },
        { "normalize", "normalize(vec2(3f, 4f))", "vec2(0.6f, 0.8f)" },
        { "pow", "pow(2f, 3f)", "8f" },
        { "quantizeToF16", "quantizeToF16(1.0001f)", "1f" },
        { "radians", "radians(180f)", "3.1415927f" },
        { "reflect", "reflect(vec2(1f, -1f), vec2(0f, 1f))", "vec2(1f, 1f)" },
        { "refract", "refract(vec2(0f, -1f), vec2(0f, 1f), 0.5f)", "vec2(0f, -1f)" },
        { "reverseBits", "reverseBits(1u)", "2147483648u" },
        { "round", "round(vec2(1.7f, -1.7f))", "vec2(2f, -2f)" },
        { "saturate", "saturate(-0.5f)", "0f" },
        { "sign", "sign(-2f)", "-1f" },
        { "smoothstep", "smoothstep(0f, 1f, 0.25f)", "0.15625f" },
        { "sqrt", "sqrt(4f)", "2f" },
        { "step", "step(2f, 1f)", "0f" },
        { "transpose", "transpose(mat2x3(1f, 2f, 3f, 4f, 5f, 6f))", "mat3x2(1f, 4f, 2f, 5f, 3f, 6f)" },
        { "trunc", "trunc(-2.7f)", "-2f" },
        { "pack4x8snorm", "pack4x8snorm(vec4(1f, 0f, 0f, -1f))", "2164260991u" },
        { "pack4x8unorm", "pack4x8unorm(vec4(1f, 0f, 0f, 0.5f))", "2147483903u" },
        { "pack4xI8", "pack4xI8(vec4(1i, 2i, 3i, -1i))", "4278387201u" },
        { "pack4xU8", "pack4xU8(vec4(1u, 2u, 3u, 4u))", "67305985u" },
        { "pack4xI8Clamp", "pack4xI8Clamp(vec4(200i, 2i, 3i, -1i))", "4278387327u" },
        { "pack4xU8Clamp", "pack4xU8Clamp(vec4(300u, 2u, 3u, 4u))", "67306239u" },
        { "pack2x16snorm", "pack2x16snorm(vec2(1f, -1f))", "2147581951u" },
        { "pack2x16unorm", "pack2x16unorm(vec2(1f, 0.5f))", "2147549183u" },
        { "pack2x16float", "pack2x16float(vec2(1f, 0f))", "15360u" },
        { "unpack4x8snorm", "unpack4x8snorm(0x7Fu)", "vec4(1f, 0f, 0f, 0f)" },
        { "unpack4x8unorm", "unpack4x8unorm(0xFFu)", "vec4(1f, 0f, 0f, 0f)" },
        { "unpack4xI8", "unpack4xI8(0xFFu)", "vec4(-1i, 0i, 0i, 0i)" },
        { "unpack4xU8", "unpack4xU8(0xFFu)", "vec4(255u, 0u, 0u, 0u)" },
        { "unpack2x16snorm", "unpack2x16snorm(0x7FFFu)", "vec2(1f, 0f)" },
        { "unpack2x16unorm", "unpack2x16unorm(0xFFFFu)", "vec2(1f, 0f)" },
        { "unpack2x16float", "unpack2x16float(0x3C00u)", "vec2(1f, 0f)" },
    };
    // Collected from the table and not from the rule by names above, so the comparison after the
    // loop refers to the entries that really have a constant function.
    std::set<std::string> foldable;
    for (auto& entry : sharedOverloadedOperations()) {
        if (entry.value.constantFunction)
            foldable.insert(entry.key.utf8().data());
    }
    std::set<std::string> foldedNames;
    for (auto& row : folded) {
        SCOPED_TRACE(row.expression);
        // Permits one row per entry; a second row for the same name is reported.
        EXPECT_TRUE(foldedNames.insert(row.name).second) << row.name;
        // The f16 type has to be enabled before it can be named, and the directive has to stand
        // first in the source. The other rows do without f16 and get no prefix.
        std::string source = std::string(std::string(row.name) == "f16" ? "enable f16;\n" : "") + "const c = " + row.expression + ";\n";
        CompilerTest::CheckedModule checked(source, CompilerTest::allFeatures());
        // A source that fails the check has no constant to look at, so the test stops here and
        // shows the outcome.
        ASSERT_TRUE(checked.succeeded()) << checked.outcome();
        auto* constant = checked.variable("c");
        // Goes through the chain one link at a time: the variable exists, has an initializer, and
        // that initializer was folded to a value. The comparison below dereferences all of them.
        ASSERT_TRUE(constant && constant->maybeInitializer() && constant->maybeInitializer()->constantValue());
        EXPECT_EQ(CompilerTest::text(constant->maybeInitializer()->constantValue()->toString()), row.value);
    }
    // A foldable entry without a row and a row whose entry no longer folds both show up here as a
    // difference between the sets.
    EXPECT_EQ(foldedNames, foldable);

    // Every hook rejects its own case through the checker. The arithmetic operators' hooks only see operands the
    // constant function could not fold, which no check reaches alone: they are held by identity.
    struct Hooked {
        const char* name;
        // Holds the source, the message, and then line and column. Lines count from 1 and columns
        // from 0: in "const c = 1i / 0i;" the slash is at column 13, and the clamp call in its row
        // begins at column 10.
        CompilerTest::CheckCase rejected;
    };
    // The operands break the rule that the hook enforces, several of them by the smallest step: a
    // shift by 32 for a 32-bit value, the id 128 for the range [0, 128), and 4 for quadBroadcast.
    // For extractBits the offset 20 and the count 20 are each in range, but their sum of 40
    // exceeds 32. In the rows with an entry point, column 44 is where the builtin's name starts
    // after "_ = ".
    const Hooked hooked[] = {
        { "/", { "const c = 1i / 0i;", "invalid division by zero", 1, 13 } },
        { "%", { "const c = 1i % 0i;", "invalid modulo by zero", 1, 13 } },
        { "<<", { "const c = 1i << 32u;", "shift left value must be less than the bit width of the shifted value, which is 32", 1, 13 } },
        { ">>", { "const c = 1i >> 32u;", "shift right value must be less than the bit width of the shifted value, which is 32", 1, 13 } },
        { "clamp", { "const c = clamp(1i, 3i, 2i);", "clamp called with low (3) greater than high (2)", 1, 10 } },
        { "extractBits", { "const c = extractBits(1u, 20u, 20u);", "the sum of offset (20) and count (20) must be at most the bit width of the operand, which is 32", 1, 10 } },
        { "insertBits", { "const c = insertBits(1u, 1u, 20u, 20u);", "the sum of offset (20) and count (20) must be at most the bit width of the operand, which is 32", 1, 10 } },
        { "ldexp", { "const c = ldexp(1f, 200i);", "e2 must be less than or equal to 128", 1, 10 } },
        { "smoothstep", { "const c = smoothstep(1f, 1f, 0.5f);", "smoothstep called with low (1) equal high (1)", 1, 10 } },
        { "workgroupUniformLoad", { "var<workgroup> w: array<atomic<u32>, 2>;\n@compute @workgroup_size(1) fn main() { _ = workgroupUniformLoad(&w); }", "the type of the argument to 'workgroupUniformLoad' must be constructible, but 'array<atomic<u32>, 2>' is not", 2, 44 } },
        { "subgroupBroadcast", { "enable subgroups;\n@compute @workgroup_size(1) fn main() { _ = subgroupBroadcast(1u, 128u); }", "the id argument of subgroupBroadcast must be in the range [0, 128), but was 128", 2, 44 } },
        { "subgroupShuffle", { "enable subgroups;\n@compute @workgroup_size(1) fn main() { _ = subgroupShuffle(1u, 128u); }", "the id argument of a subgroup shuffle must be in the range [0, 128), but was 128", 2, 44 } },
        { "subgroupShuffleDown", { "enable subgroups;\n@compute @workgroup_size(1) fn main() { _ = subgroupShuffleDown(1u, 128u); }", "the id argument of a subgroup shuffle must be in the range [0, 128), but was 128", 2, 44 } },
        { "subgroupShuffleUp", { "enable subgroups;\n@compute @workgroup_size(1) fn main() { _ = subgroupShuffleUp(1u, 128u); }", "the id argument of a subgroup shuffle must be in the range [0, 128), but was 128", 2, 44 } },
        { "subgroupShuffleXor", { "enable subgroups;\n@compute @workgroup_size(1) fn main() { _ = subgroupShuffleXor(1u, 128u); }", "the id argument of a subgroup shuffle must be in the range [0, 128), but was 128", 2, 44 } },
        { "quadBroadcast", { "enable subgroups;\n@compute @workgroup_size(1) fn main() { _ = quadBroadcast(1u, 4u); }", "the id argument of quadBroadcast must be in the range [0, 4), but was 4", 2, 44 } },
    };
    // Starts with the three operators that have no row, because they are compared directly below,
    // so that the final comparison of sets accounts for them.
    std::set<std::string> hookedNames = { "-", "+", "*" };
    // Compares function addresses: a mix-up among the three hooks is caught even though none of
    // them is run here.
    EXPECT_EQ(lookup("-")->validateFunction, validateMinus);
    EXPECT_EQ(lookup("+")->validateFunction, validateAdd);
    EXPECT_EQ(lookup("*")->validateFunction, validateMultiply);
    for (auto& row : hooked) {
        // Fails for a name with two rows, and also for a row that repeats one of the three
        // operators already in the set.
        EXPECT_TRUE(hookedNames.insert(row.name).second) << row.name;
        CompilerTest::expectCheckCase(row.rejected, CompilerTest::allFeatures());
    }
    // The entries that have a hook according to the table, to be compared with the names covered
    // above. A new hook therefore needs a row in the list, or an identity check like those of the
    // three operators.
    std::set<std::string> withHooks;
    for (auto& entry : sharedOverloadedOperations()) {
        if (entry.value.validateFunction)
            withHooks.insert(entry.key.utf8().data());
    }
    EXPECT_EQ(hookedNames, withHooks);
}

// Types of a candidate are the shared store's objects, so a module's types compare with them by identity.
TEST(BuiltinTable, CandidateTypesAreTheSharedStoresObjects)
{
    // An ordinary store such as a module has, separate from the shared one whose types the
    // candidates hold.
    TypeStore module;
    auto& derivative = lookup("dpdx")->overloads;
    ASSERT_EQ(derivative.size(), 2u);
    // dpdx takes f32 and nothing else, so its first parameter has no variable in it and is held as
    // a finished type. With a type variable there, get_if would return null.
    auto* parameter = std::get_if<const Type*>(&derivative[0].parameters[0]->variant());
    ASSERT_NE(parameter, nullptr);
    // Both stores have to give the same f32 object; otherwise resolving a module's call would
    // compare two addresses for one type and refuse it.
    EXPECT_EQ(*parameter, module.f32Type());

    auto& ballot = lookup("subgroupBallot")->overloads;
    auto* result = std::get_if<const Type*>(&ballot[0].result->variant());
    ASSERT_NE(result, nullptr);
    // The same holds for a composed type: asking the module's store for vec4<u32> has to give the
    // object that the shared store already holds, not a new one of equal shape.
    EXPECT_EQ(*result, module.vectorType(4, module.u32Type()));
}

} // namespace
