// The function writer's own texts: type spellings, constants, structures and their packed twins, and the entry
// points it visits.

#include "MetalWriterTestSupport.h"

#include "WGSL/AST/AST.h"
#include "WGSL/CallGraph.h"
#include "WGSL/CompilationScope.h"
#include "WGSL/ConstantValue.h"
#include "WGSL/DeviceState.h"
#include "WGSL/Metal/MetalCodeGenerator.h"
#include "WGSL/Metal/MetalFunctionWriter.h"
#include "WGSL/TypeStore.h"
#include "WGSL/WGSL.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/text/String.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace CompilerTest;
using namespace WGSL;
using namespace MetalWriterTestSupport;

// A writer over an unchecked module, for the operations that print one type, constant or structure.
class WriterTest : public testing::Test {
protected:
    // Returns the Metal spelling of one type. The packed flag asks for the form used inside packed
    // structures, where a three-component vector takes 12 bytes and not 16.
    std::string spell(const Type* type, bool packed = false)
    {
        // The writer appends to body, so without clearing it the text of an earlier call would
        // lead the result.
        writer.body.clear();
        writer.visit(type, packed);
        return text(writer.body.toString());
    }

    // Writes the value in place through serializeConstant. Visiting an expression takes another
    // road, which moves array values out to named constants.
    std::string constant(const Type* type, const ConstantValue& value)
    {
        writer.body.clear();
        writer.serializeConstant(type, value);
        return text(writer.body.toString());
    }

    // Types have to come from the store of the module that the writer was built over.
    TypeStore& types() { return module.types(); }

    Orrin::StringBuilder output;
    // Members are initialised in declaration order: the scope in prepareResult needs this module,
    // and the writer at the end needs the four members above it. They are destroyed in reverse, so
    // the writer goes first.
    ShaderModule module { string(""), testConfiguration() };
    PrepareResult prepareResult { { }, CompilationScope(module) };
    OverrideValues values;
    Metal::FunctionDefinitionWriter writer { output, module, prepareResult, values, DeviceState { 4, false, false } };
};

// The C++ type of an element picks the kind of constant: 1u becomes an unsigned value, 1 a signed
// one and 1.0f a float. The list cannot mix them up silently, as the written suffix would differ.
ConstantValue vectorOf(std::initializer_list<ConstantValue> elements)
{
    return ConstantVector(Orrin::FixedVector<ConstantValue>(elements));
}

// Hand-built structures, as the lowering passes leave them.
class StructureTest : public WriterTest {
protected:
    // Builds a structure member without the parser or checker, so whatever these would fill in has
    // to be set by hand: the type on the type name, and the type and value on the binding's
    // literal.
    AST::StructureMember& member(const char* name, const Type* type, std::optional<int> binding = std::nullopt)
    {
        auto& builder = module.astBuilder();
        // The name T is a filler. The writer prints the inferred type set on the next line, and no
        // expected text contains the name.
        auto& typeName = builder.construct<AST::IdentifierExpression>(SourceSpan { }, AST::Identifier::make(string("T")));
        typeName.setInferredType(type);
        AST::ReferenceWrapperVector<AST::Attribute> attributes;
        // Without a binding the attribute list stays empty, and the expansion of an external
        // texture then numbers its fields from 0.
        if (binding) {
            auto& value = builder.construct<AST::AbstractIntegerLiteral>(SourceSpan { }, int64_t { *binding });
            value.setInferredType(types().i32Type());
            // The literal node alone is not enough, because the binding is read as a constant
            // value that the checker would have computed.
            value.constantValue() = ConstantValue(*binding);
            attributes.append(builder.construct<AST::BindingAttribute>(SourceSpan { }, value));
        }
        return builder.construct<AST::StructureMember>(SourceSpan { }, AST::Identifier::make(string(name)), typeName, std::move(attributes));
    }

    // Builds a structure and gives it its type. The role decides how the writer declares it: as a
    // plain structure, an argument buffer, a fragment input or one with a packed twin.
    AST::Structure& structure(const char* name, std::initializer_list<std::reference_wrapper<AST::StructureMember>> members, AST::StructureRole role)
    {
        AST::ReferenceWrapperVector<AST::StructureMember> list;
        for (auto& member : members)
            list.append(member.get());
        auto& result = module.astBuilder().construct<AST::Structure>(SourceSpan { }, AST::Identifier::make(string(name)), std::move(list), role);
        // The type refers to the structure node, so it can be made only once the node exists.
        // Later members may then use result.inferredType() as their own type.
        result.setInferredType(types().structType(result));
        return result;
    }

    // Returns the whole declaration, including the static assertions that follow an argument
    // buffer.
    std::string declaration(AST::Structure& structure)
    {
        writer.body.clear();
        writer.visit(structure);
        // The role is set while a structure is being written and must be gone afterwards, or it
        // would affect what the same writer prints next.
        EXPECT_FALSE(writer.structureRole);
        return text(writer.body.toString());
    }
};

// An external texture becomes six fields with consecutive ids from its binding: binding 3 gives
// ids 3 to 8, no binding gives 0 to 5. Buffer references are followed by a size assertion, which
// ties the layout computed for WGSL to the size of the Metal type.
TEST_F(StructureTest, ArgumentBufferExpandsExternalTexturesAndChecksSizes)
{
    auto& t = types();
    // The address space and access mode choose the qualifiers: uniform gives const constant,
    // readable storage const device, and writable storage device. The three-component vector is
    // packed here, so its assertion expects 12 bytes.
    auto& buffer = structure("__ArgumentBuffer_0", {
        member("t", t.textureExternalType(), 3),
        member("u", t.referenceType(AddressSpace::Uniform, t.vectorType(4, t.f32Type()), AccessMode::Read)),
        member("v", t.referenceType(AddressSpace::Storage, t.vectorType(3, t.f32Type()), AccessMode::ReadWrite)),
        member("r", t.referenceType(AddressSpace::Storage, t.arrayType(t.f32Type(), std::monostate { }), AccessMode::Read)),
        member("e", t.textureExternalType()),
    }, AST::StructureRole::ArgumentBuffer);
    EXPECT_EQ(declaration(buffer),
        "struct __ArgumentBuffer_0 {\n"
        "    texture2d<float> __t_FirstPlane [[id(3)]];\n"
        "    texture2d<float> __t_SecondPlane [[id(4)]];\n"
        "    float3x2 __t_UVRemapMatrix [[id(5)]];\n"
        "    float4x3 __t_ColorSpaceConversionMatrix [[id(6)]];\n"
        "    float3x4 __t_PrimariesConversionMatrix [[id(7)]];\n"
        "    uint2 __t_VisibleSize [[id(8)]];\n"
        "    const constant vec<float, 4>& u;\n"
        "    device packed_float3& v;\n"
        "    const device array<float, 1>& r;\n"
        "    texture2d<float> __e_FirstPlane [[id(0)]];\n"
        "    texture2d<float> __e_SecondPlane [[id(1)]];\n"
        "    float3x2 __e_UVRemapMatrix [[id(2)]];\n"
        "    float4x3 __e_ColorSpaceConversionMatrix [[id(3)]];\n"
        "    float3x4 __e_PrimariesConversionMatrix [[id(4)]];\n"
        "    uint2 __e_VisibleSize [[id(5)]];\n"
        "};\n\n"
        "static_assert(sizeof(__ArgumentBuffer_0::u) == 16);\n\n"
        "static_assert(sizeof(__ArgumentBuffer_0::v) == 12);\n\n"
        // The layout gives a runtime-sized array the size of one element, as its Metal spelling has.
        "static_assert(sizeof(__ArgumentBuffer_0::r) == 4);\n\n");
}

// The member order of the structure rules the text, not the order of the constant's field map. The
// separator is written after the last member too, which leaves two spaces before the closing
// brace.
TEST_F(StructureTest, StructureConstantsInMemberOrderWithTrailingSeparators)
{
    auto& t = types();
    auto& point = structure("Point", { member("x", t.i32Type()), member("y", t.f32Type()), member("z", t.vectorType(2, t.u32Type())) }, AST::StructureRole::UserDefined);
    ConstantStruct value;
    // Fields are added as z, y, x, the reverse of the declaration, so a writer that followed the
    // map would fail the comparison.
    value.fields.add(string("z"), ConstantValue(vectorOf({ 1u, 2u })));
    value.fields.add(string("y"), ConstantValue(2.0f));
    value.fields.add(string("x"), ConstantValue(std::numeric_limits<int>::min()));
    // The smallest int is written as a subtraction because 2147483648 does not fit an int literal,
    // and a minus sign applies only after the literal is read.
    EXPECT_EQ(constant(point.inferredType(), ConstantValue(std::move(value))), "Point { .x = (-2147483647 - 1), .y = 2., .z = vec<unsigned, 2>(1u, 2u),  }");
}

// A three-component vector is the telling case, since its packed and plain spellings differ.
// User-defined and fragment input structures both keep the plain one.
TEST_F(StructureTest, PackContextOnlyInsidePackedRoles)
{
    auto& t = types();
    auto* vec3 = t.vectorType(3, t.f32Type());
    auto& plain = structure("Plain", { member("a", vec3) }, AST::StructureRole::UserDefined);
    EXPECT_EQ(declaration(plain), "struct Plain {\n    vec<float, 3> a;\n};\n\n");
    auto& input = structure("In", { member("a", vec3) }, AST::StructureRole::FragmentInput);
    EXPECT_EQ(declaration(input), "struct In {\n    vec<float, 3> a;\n};\n\n");
    // A user structure with a twin is spelled through the trait only in a packed context.
    auto& twinned = structure("S", { member("a", vec3) }, AST::StructureRole::UserDefinedWithPackedTwin);
    EXPECT_EQ(spell(twinned.inferredType()), "S");
    EXPECT_EQ(spell(twinned.inferredType(), true), "__PackedType<S>");
    // An array hands the packed context on to its element type and leaves its own count as it is.
    EXPECT_EQ(spell(t.arrayType(twinned.inferredType(), 2u), true), "array<__PackedType<S>, 2>");
}

// Packing changes types with three-component parts. A vec3 becomes packed_float3, or
// PackedVec3<float> as an array element, and a matrix of 4 columns and 3 rows becomes
// PackedMatrix<float, 4>. Two-component vectors and matrices with 4 rows keep their spelling.
TEST_F(WriterTest, TypeSpellings)
{
    auto& t = types();
    auto* f32 = t.f32Type();
    auto* i32 = t.i32Type();
    auto* u32 = t.u32Type();
    auto* f16 = t.f16Type();
    struct Case {
        const Type* type;
        // Asks for the packed form from outside. Some types decide for themselves: a pointer to a
        // vec3 in storage is packed though the flag is false, while the reference to one is not.
        bool packed;
        const char* expected;
    };
    // Abstract numbers are spelled as int and float, a runtime-sized array as an array of one
    // element, and a reference in the handle address space as the bare texture. Multisampled
    // textures get access::read where other sampled textures get access::sample.
    const Case cases[] = {
        { t.abstractIntType(), false, "int" },
        { i32, false, "int" },
        { u32, false, "unsigned" },
        { t.abstractFloatType(), false, "float" },
        { f32, false, "float" },
        { f16, false, "half" },
        { t.voidType(), false, "void" },
        { t.boolType(), false, "bool" },
        { t.samplerType(), false, "sampler" },
        { t.samplerComparisonType(), false, "sampler" },
        { t.textureExternalType(), false, "texture_external" },
        { t.vectorType(4, f32), false, "vec<float, 4>" },
        { t.vectorType(3, f32), false, "vec<float, 3>" },
        { t.vectorType(3, f32), true, "packed_float3" },
        { t.vectorType(3, i32), true, "packed_int3" },
        { t.vectorType(3, t.abstractIntType()), true, "packed_int3" },
        { t.vectorType(3, u32), true, "packed_uint3" },
        { t.vectorType(3, f16), true, "packed_half3" },
        { t.vectorType(2, f16), true, "vec<half, 2>" },
        { t.matrixType(4, 3, f32), true, "PackedMatrix<float, 4>" },
        { t.matrixType(4, 3, f32), false, "matrix<float, 4, 3>" },
        { t.matrixType(3, 4, f32), true, "matrix<float, 3, 4>" },
        { t.matrixType(2, 2, f16), false, "matrix<half, 2, 2>" },
        { t.arrayType(t.vectorType(3, f32), 4u), true, "array<PackedVec3<float>, 4>" },
        { t.arrayType(t.vectorType(3, f32), 4u), false, "array<vec<float, 3>, 4>" },
        { t.arrayType(f32, std::monostate { }), false, "array<float, 1>" },
        { t.arrayType(t.arrayType(i32, 2u), 3u), false, "array<array<int, 2>, 3>" },
        { t.frexpResultType(f32, i32), false, "__frexp_result<float, int>" },
        { t.frexpResultType(t.vectorType(3, f32), t.vectorType(3, i32)), true, "__frexp_result<packed_float3, packed_int3>" },
        { t.modfResultType(f16, f16), false, "__modf_result<half, half>" },
        { t.textureType(Types::Texture::Kind::Texture1d, f32), false, "texture1d<float, access::sample>" },
        { t.textureType(Types::Texture::Kind::Texture2d, i32), false, "texture2d<int, access::sample>" },
        { t.textureType(Types::Texture::Kind::Texture2dArray, u32), false, "texture2d_array<unsigned, access::sample>" },
        { t.textureType(Types::Texture::Kind::Texture3d, f32), false, "texture3d<float, access::sample>" },
        { t.textureType(Types::Texture::Kind::TextureCube, f32), false, "texturecube<float, access::sample>" },
        { t.textureType(Types::Texture::Kind::TextureCubeArray, f32), false, "texturecube_array<float, access::sample>" },
        { t.textureType(Types::Texture::Kind::TextureMultisampled2d, f32), false, "texture2d_ms<float, access::read>" },
        { t.textureStorageType(Types::TextureStorage::Kind::TextureStorage1d, TexelFormat::R32float, AccessMode::Read), false, "texture1d<float, access::read>" },
        { t.textureStorageType(Types::TextureStorage::Kind::TextureStorage2d, TexelFormat::R32sint, AccessMode::Write), false, "texture2d<int, access::write>" },
        { t.textureStorageType(Types::TextureStorage::Kind::TextureStorage2dArray, TexelFormat::R32uint, AccessMode::ReadWrite), false, "texture2d_array<unsigned, access::read_write>" },
        { t.textureStorageType(Types::TextureStorage::Kind::TextureStorage3d, TexelFormat::R32float, AccessMode::Write), true, "texture3d<float, access::write>" },
        { t.textureDepth2dType(), false, "depth2d<float>" },
        { t.textureDepth2dArrayType(), false, "depth2d_array<float>" },
        { t.textureDepthCubeType(), false, "depthcube<float>" },
        { t.textureDepthCubeArrayType(), false, "depthcube_array<float>" },
        { t.textureDepthMultisampled2dType(), false, "depth2d_ms<float>" },
        { t.referenceType(AddressSpace::Function, i32, AccessMode::ReadWrite), false, "thread int&" },
        { t.referenceType(AddressSpace::Private, i32, AccessMode::ReadWrite), false, "thread int&" },
        { t.referenceType(AddressSpace::Storage, t.vectorType(3, f32), AccessMode::Read), false, "const device vec<float, 3>&" },
        { t.referenceType(AddressSpace::Uniform, f32, AccessMode::Read), false, "const constant float&" },
        { t.referenceType(AddressSpace::Workgroup, u32, AccessMode::ReadWrite), false, "threadgroup unsigned&" },
        { t.referenceType(AddressSpace::Handle, t.textureDepth2dType(), AccessMode::Read), false, "depth2d<float>" },
        { t.pointerType(AddressSpace::Uniform, u32, AccessMode::Read), false, "const constant unsigned*" },
        { t.pointerType(AddressSpace::Storage, t.vectorType(3, f32), AccessMode::ReadWrite), false, "device packed_float3*" },
        { t.pointerType(AddressSpace::Function, t.vectorType(3, f32), AccessMode::ReadWrite), false, "thread vec<float, 3>*" },
        { t.pointerType(AddressSpace::Workgroup, f32, AccessMode::ReadWrite), false, "threadgroup float*" },
        { t.atomicType(i32), false, "atomic_int" },
        { t.atomicType(u32), false, "atomic_uint" },
    };
    // The WGSL name of the type goes with a failure, because the spelled text alone does not say
    // which row it came from.
    for (auto& testCase : cases)
        EXPECT_EQ(spell(testCase.type, testCase.packed), testCase.expected) << testCase.type->toString().utf8().data();
}

// The call answers whether it wrote a reference. Textures are accepted as they are or behind a
// handle reference; other types are refused and must leave the text untouched.
TEST_F(WriterTest, TextureReferences)
{
    auto& t = types();
    // Cleared once for the whole test, so that the body gathers what the five calls write.
    writer.body.clear();
    EXPECT_TRUE(writer.emitTextureReference(t.textureType(Types::Texture::Kind::Texture2d, t.f32Type())));
    EXPECT_TRUE(writer.emitTextureReference(t.referenceType(AddressSpace::Handle, t.textureDepth2dType(), AccessMode::Read)));
    // The same depth texture as in the line before, so the address space alone makes the
    // difference.
    EXPECT_FALSE(writer.emitTextureReference(t.referenceType(AddressSpace::Function, t.textureDepth2dType(), AccessMode::Read)));
    EXPECT_FALSE(writer.emitTextureReference(t.f32Type()));
    EXPECT_FALSE(writer.emitTextureReference(t.samplerType()));
    // The two accepted references stand back to back, which proves that the refused calls wrote
    // nothing.
    EXPECT_EQ(text(writer.body.toString()), "const constant texture2d<float, access::sample>&const constant depth2d<float>&");
}

// The type picks the literal's form: u32 gets the suffix u and f16 the suffix h. Floating-point
// numbers keep a point or an exponent, so that 4.0 is written "4." and does not turn into an
// integer literal.
TEST_F(WriterTest, ConstantFormats)
{
    auto& t = types();
    auto* f32 = t.f32Type();
    auto* i32 = t.i32Type();
    auto* u32 = t.u32Type();
    auto* f16 = t.f16Type();
    auto* abstractInt = t.abstractIntType();
    auto* abstractFloat = t.abstractFloatType();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        const Type* type;
        ConstantValue value;
        const char* expected;
    };
    // An f32 is widened to double before it is printed: 0.1f gives 0.10000000149011612, while the
    // abstract float 0.1 stays 0.1. NaN and infinities have no literal and use the macros, wrapped
    // in half() for f16. Negative infinity and the smallest integers get parentheses, so that an
    // operator beside them cannot split the expression.
    const Case cases[] = {
        { i32, 5, "5" },
        { i32, -5, "-5" },
        { i32, 0, "0" },
        { i32, std::numeric_limits<int>::max(), "2147483647" },
        { i32, std::numeric_limits<int>::min(), "(-2147483647 - 1)" },
        { i32, std::numeric_limits<int>::min() + 1, "-2147483647" },
        { u32, 5u, "5u" },
        { u32, 0u, "0u" },
        { u32, std::numeric_limits<unsigned>::max(), "4294967295u" },
        { abstractInt, 42ll, "42" },
        { abstractInt, -42ll, "-42" },
        { abstractInt, std::numeric_limits<long long>::max(), "9223372036854775807" },
        { abstractInt, std::numeric_limits<long long>::min(), "(-9223372036854775807 - 1)" },
        { f32, 4.0f, "4." },
        { f32, 0.5f, "0.5" },
        { f32, -1.5f, "-1.5" },
        { f32, 0.0f, "0." },
        { f32, 0.1f, "0.10000000149011612" },
        { f32, std::numeric_limits<float>::max(), "3.4028234663852886e+38" },
        { f32, std::numeric_limits<float>::lowest(), "-3.4028234663852886e+38" },
        { f32, std::numeric_limits<float>::min(), "1.1754943508222875e-38" },
        { f32, std::numeric_limits<float>::quiet_NaN(), "NAN" },
        { f32, infinity, "INFINITY" },
        { f32, -infinity, "(-INFINITY)" },
        { abstractFloat, 1.0, "1." },
        { abstractFloat, 0.1, "0.1" },
        { abstractFloat, 4.0, "4." },
        { abstractFloat, 1e300, "1e+300" },
        { abstractFloat, static_cast<double>(std::numeric_limits<float>::max()), "3.4028234663852886e+38" },
        { abstractFloat, std::numeric_limits<double>::infinity(), "INFINITY" },
        { f16, half(0.5f), "0.5h" },
        { f16, half(1.0f), "1.h" },
        { f16, half(65504.0f), "65504.h" },
        { f16, half(-65504.0f), "-65504.h" },
        { f16, half(std::numeric_limits<float>::quiet_NaN()), "half(NAN)" },
        { f16, half(infinity), "half(INFINITY)" },
        { f16, half(-infinity), "half(-INFINITY)" },
        { t.boolType(), true, "true" },
        { t.boolType(), false, "false" },
        { t.referenceType(AddressSpace::Function, i32, AccessMode::ReadWrite), 7, "7" },
        { t.vectorType(4, f32), vectorOf({ 1.0f, 0.0f, 0.0f, 1.0f }), "vec<float, 4>(1., 0., 0., 1.)" },
        { t.vectorType(2, i32), vectorOf({ 0, 0 }), "vec<int, 2>(0, 0)" },
        { t.vectorType(3, u32), vectorOf({ 1u, 2u, 3u }), "vec<unsigned, 3>(1u, 2u, 3u)" },
        { t.vectorType(2, t.boolType()), vectorOf({ true, false }), "vec<bool, 2>(true, false)" },
        { t.vectorType(2, f16), vectorOf({ half(0.5f), half(2.0f) }), "vec<half, 2>(0.5h, 2.h)" },
        { t.matrixType(2, 3, f32), ConstantMatrix(2, 3, Orrin::FixedVector<ConstantValue>({ 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f })), "matrix<float, 2, 3>(1., 2., 3., 4., 5., 6.)" },
        { t.arrayType(i32, 3u), ConstantArray(Orrin::FixedVector<ConstantValue>({ 1, 2, 3 })), "array<int, 3>{1, 2, 3}" },
        { t.arrayType(t.vectorType(2, u32), 1u), ConstantArray(Orrin::FixedVector<ConstantValue>({ vectorOf({ 1u, 2u }) })), "array<vec<unsigned, 2>, 1>{vec<unsigned, 2>(1u, 2u)}" },
    };
    // Failures show both type and value, since several rows share one type and others share a
    // value.
    for (auto& testCase : cases)
        EXPECT_EQ(constant(testCase.type, testCase.value), testCase.expected) << testCase.type->toString().utf8().data() << " " << testCase.value.toString().utf8().data();
}

// The constant writer recurses once per level of the value; past the stack's reserve it stops and says so
// rather than overflow. The types are spelled beforehand, on the main thread: only the value is written on
// the small one.
TEST_F(WriterTest, ConstantDeeperThanTheStackStopsWriting)
{
    auto& t = types();
    // One level of array adds one level of recursion, so this depth is what has to outgrow the
    // small stack below while still fitting the main one.
    constexpr unsigned depth = 1000;
    const Type* type = t.i32Type();
    ConstantValue value = 1;
    // Works from the inside out: each turn wraps the type and the value in an array of one
    // element, keeping the two at the same depth. After the last turn they are 1,000 arrays around
    // a single 1.
    for (unsigned k = 0; k < depth; ++k) {
        type = t.arrayType(type, 1u);
        Orrin::FixedVector<ConstantValue> elements(1);
        // Moved, not copied: copying would duplicate the whole nest built so far on every turn.
        elements[0] = std::move(value);
        value = ConstantValue(ConstantArray(std::move(elements)));
    }
    spell(type);

    // Declared outside the lambda, so the text outlives the small stack on which it is made.
    std::string written;
    writer.body.clear();
    // The lambda captures by reference and its results are read right after, so this relies on
    // runOnStack returning when the work is done.
    runOnStack(128 * 1024, [&] {
        writer.serializeConstant(type, value);
        written = text(writer.body.toString());
    });
    EXPECT_TRUE(writer.constantStackExhausted);
    // The innermost array ends in "1}". The type spellings contain "1>" instead, so finding none
    // shows that writing stopped before it reached the bottom.
    EXPECT_EQ(written.find("1}"), std::string::npos);

    // The same value on the main thread's stack is written whole.
    writer.constantStackExhausted = false;
    // The flag had to be reset by hand above, but the partial text needs no care, as constant()
    // clears the body first.
    auto whole = constant(type, value);
    EXPECT_FALSE(writer.constantStackExhausted);
    EXPECT_NE(whole.find("{1}"), std::string::npos);
}

// The text of a result structure follows its members' declaration order, whatever the map's order.
TEST_F(WriterTest, PrimitiveStructConstantsFollowMemberOrder)
{
    auto& t = types();
    // Names and values of the two fields are kept apart, so the loop can add them to the map in
    // either order.
    struct Case {
        const Type* type;
        const char* firstKey;
        ConstantValue firstValue;
        const char* secondKey;
        ConstantValue secondValue;
        const char* expected;
    };
    // Unlike the constants of user structures, these have no separator after the last field. The
    // compared type also sets the form of old_value: 3 for i32 and 3u for u32.
    const Case cases[] = {
        { t.frexpResultType(t.f32Type(), t.i32Type()), "fract", 0.5f, "exp", 1, "__frexp_result<float, int> {.fract = 0.5, .exp = 1}" },
        { t.modfResultType(t.f32Type(), t.f32Type()), "fract", 0.25f, "whole", 3.0f, "__modf_result<float, float> {.fract = 0.25, .whole = 3.}" },
        { t.atomicCompareExchangeResultType(t.i32Type()), "old_value", 3, "exchanged", true, "__atomic_compare_exchange_result<int, bool> {.old_value = 3, .exchanged = true}" },
        { t.atomicCompareExchangeResultType(t.u32Type()), "old_value", 3u, "exchanged", false, "__atomic_compare_exchange_result<unsigned, bool> {.old_value = 3u, .exchanged = false}" },
    };
    for (auto& testCase : cases) {
        // Both insertion orders must give the same text.
        for (bool reversed : { false, true }) {
            // Made anew on each turn, because the comparison at the end moves it away.
            ConstantStruct value;
            if (reversed) {
                value.fields.add(string(testCase.secondKey), ConstantValue(testCase.secondValue));
                value.fields.add(string(testCase.firstKey), ConstantValue(testCase.firstValue));
            } else {
                value.fields.add(string(testCase.firstKey), ConstantValue(testCase.firstValue));
                value.fields.add(string(testCase.secondKey), ConstantValue(testCase.secondValue));
            }
            EXPECT_EQ(constant(testCase.type, ConstantValue(std::move(value))), testCase.expected);
        }
    }
}

// Visiting an expression whose constant is an array writes a name into the body and its definition
// into a separate buffer. Names come from a running count, so the same node visited twice gets two
// definitions, __wgslConst0 and __wgslConst1.
TEST_F(WriterTest, ConstantArraysAreOutlinedOncePerOccurrence)
{
    auto& t = types();
    auto* arrayType = t.arrayType(t.i32Type(), 2u);
    // The literal's own number 0 plays no part: the type and the constant value set below turn it
    // into an array { 1, 2 }.
    auto& literal = module.astBuilder().construct<AST::AbstractIntegerLiteral>(SourceSpan { }, int64_t { 0 });
    literal.setInferredType(arrayType);
    literal.constantValue() = ConstantValue(ConstantArray(Orrin::FixedVector<ConstantValue>({ 1, 2 })));

    writer.body.clear();
    // The cast chooses the overload for expressions in general, the entry that looks at the
    // constant value first.
    writer.visit(static_cast<AST::Expression&>(literal));
    writer.body.append(" + "_s);
    // The form with a context type must outline arrays just as the plain form does.
    writer.visit(arrayType, literal);
    EXPECT_EQ(text(writer.body.toString()), "__wgslConst0 + __wgslConst1");
    EXPECT_EQ(text(writer.constants.toString()), "const constant array<int, 2> __wgslConst0 = array<int, 2>{1, 2};\nconst constant array<int, 2> __wgslConst1 = array<int, 2>{1, 2};\n");
    EXPECT_EQ(writer.constantCount, 2u);

    // A scalar value is written in place; the context type decides its form.
    auto& scalar = module.astBuilder().construct<AST::AbstractIntegerLiteral>(SourceSpan { }, int64_t { 5 });
    // The inferred type is left abstract on purpose of the check: 42 of that type is written
    // without a suffix, so the u in the result comes from the u32 context.
    scalar.setInferredType(t.abstractIntType());
    scalar.constantValue() = ConstantValue(5u);
    writer.body.clear();
    writer.visit(t.u32Type(), scalar);
    EXPECT_EQ(text(writer.body.toString()), "5u");
}

} // namespace

namespace {

// The writer with stand-ins for the location attribute and the function writer, which belong to other
// operations: it marks the packing helpers that the named structures need when it meets an entry point.
class StructureWriter : public Metal::FunctionDefinitionWriter {
public:
    using FunctionDefinitionWriter::FunctionDefinitionWriter;
    using FunctionDefinitionWriter::visit;

    // Stands in for writing a function: notes the name, writes a small function that uses the
    // outlined array if one is given, and then asks for the packing helpers. Helpers are thus
    // requested after text has gone into the body, as happens when a real function body needs
    // them.
    void visit(AST::Function& function) override
    {
        visited.push_back(text(function.name().id()));
        if (outlinedArray) {
            body.append("fn first() { return "_s);
            visit(*outlinedArray);
            body.append("; }\n"_s);
        }
        // Looks the structures up by the names they carry after preparation, such as type1 or
        // __type1_Packed. A name that matches no declaration asks for nothing.
        for (auto& [helper, name] : needs) {
            for (auto& declaration : shaderModule.declarations()) {
                // Declarations of other kinds give a null pointer here, which the condition below
                // filters out.
                auto* structure = Orrin::dynamicDowncast<AST::Structure>(declaration.get());
                if (structure && text(structure->name().id()) == name)
                    usePackingHelper(helper, structure->inferredType());
            }
        }
    }

    // Writes a color attribute for the two fragment output roles and nothing elsewhere. It reads
    // the structureRole that the base class sets around a structure.
    void visit(AST::LocationAttribute& attribute) override
    {
        if (structureRole == AST::StructureRole::FragmentOutput || structureRole == AST::StructureRole::FragmentOutputWrapper)
            body.append("[[color("_s, static_cast<int64_t>(attribute.value().constantValue()->integerValue()), ")]]"_s);
    }

    // Pairs of a helper kind and a structure name. The same pair may occur twice.
    std::vector<std::pair<PackingHelper, std::string>> needs;
    // Not owned: the expression has to live until write() is done.
    AST::Expression* outlinedArray { nullptr };
    // Function names in the order of the visits, for comparing with the call graph.
    std::vector<std::string> visited;
};

// Prepares the module for one entry point and returns what the writer makes of its structures,
// without the fixed header that generate puts in front. The result is empty when preparation
// fails.
std::optional<std::string> writeStructures(ShaderModule& module, const char* entryPoint, std::vector<std::pair<Metal::FunctionDefinitionWriter::PackingHelper, std::string>> needs = { }, AST::Expression* outlinedArray = nullptr)
{
    auto prepared = prepare(module, string(entryPoint), nullptr);
    // The first alternative is the prepared result, so a nonzero index means an error.
    if (prepared.index())
        return std::nullopt;
    Orrin::StringBuilder output;
    OverrideValues values;
    {
        StructureWriter writer(output, module, std::get<PrepareResult>(prepared), values, DeviceState { 4, false, false });
        // Both settings must be in place before write(), which makes the visits that read them.
        writer.needs = std::move(needs);
        writer.outlinedArray = outlinedArray;
        writer.write();
    }
    return text(output.toString());
}

// A bare vec4 result carries its location on the function, so it is wrapped in a structure with
// one member for the color attribute. The constructor template lets a plain value convert to the
// wrapper in a return statement.
TEST(MetalStructures, FragmentOutputWrapper)
{
    CheckedModule checked("@fragment fn main() -> @location(0) vec4<f32> { return vec4(0); }", testConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto generated = writeStructures(checked.module(), "main");
    ASSERT_TRUE(generated);
    EXPECT_EQ(*generated, packingTraits + "struct __function0_FragmentOutput {\n    vec<float, 4> __value [[color(0)]];\n\n    template<typename T>\n    __function0_FragmentOutput(T value)\n        : __value(value)\n    { }\n};\n\n");
}

// Runs the same shader through the full generator, which adds the header in front and the real
// function behind.
TEST(MetalStructures, FragmentOutputThroughGenerate)
{
    CheckedModule checked("@fragment fn main() -> @location(0) vec4<f32> { return vec4(0); }", testConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto generated = compile(checked.module());
    ASSERT_TRUE(generated.text) << generated.error;
    // Searching backwards from position 0 can match at the start only, so this is a test for the
    // prefix. The function text after it is left unchecked.
    EXPECT_EQ(generated.text->rfind(header + packingTraits + "struct __function0_FragmentOutput {\n    vec<float, 4> __value [[color(0)]];\n\n    template<typename T>\n    __function0_FragmentOutput(T value)\n        : __value(value)\n    { }\n};\n\n", 0), 0u) << *generated.text;
}

// Clip distances must be a C array in Metal, with the attribute between the name and the size.
// Such an array cannot be copied in an initialiser list, so the constructor copies field0 there
// and the 4 elements of field1 in a loop.
TEST(MetalStructures, OutputConstructorsAndClipDistances)
{
    CheckedModule checked("enable clip_distances;\nstruct VOut { @builtin(position) p: vec4<f32>, @builtin(clip_distances) c: array<f32, 4>, }\n@vertex fn vs() -> VOut { var o: VOut; return o; }", testConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto generated = writeStructures(checked.module(), "vs");
    ASSERT_TRUE(generated);
    EXPECT_NE(generated->find("struct __type0_VertexOutput {\n    vec<float, 4> field0 [[position]];\n    float field1 [[clip_distance]] [4];\n\n    template<typename T>\n    __type0_VertexOutput(const thread T& other)\n        : field0(other.field0)\n    {\n        for (unsigned __i = 0; __i < 4; ++__i) field1[__i] = other.field1[__i];\n    }\n};\n\n"), std::string::npos) << *generated;
}

// Padding makes the twins match the WGSL layout. In type1 the float ends at byte 4 and the vector
// starts at 16, hence 12 bytes; the packed vector ends at 28 and the matrix starts at 32, hence 4.
// The trait specialisations for type0 come before __type1_Packed, whose field5 is spelled through
// them.
const std::string packedStructures =
    "struct type0 {\n    vec<float, 3> field0;\n};\n\n"
    "struct type1 {\n    float field1;\n    vec<float, 3> field2;\n    matrix<float, 4, 3> field3;\n    array<vec<float, 3>, 2> field4;\n    type0 field5;\n};\n\n"
    "struct __type0_Packed {\n    packed_float3 field0;\n    uint8_t __padding1[4]; \n};\n\n"
    "template<> struct __PackedTypeImpl<type0> { using Type = __type0_Packed; };\ntemplate<> struct __UnpackedTypeImpl<__type0_Packed> { using Type = type0; };\n\n"
    "struct __type1_Packed {\n    float field1;\n    uint8_t __padding1[12]; \n    packed_float3 field2;\n    uint8_t __padding2[4]; \n    PackedMatrix<float, 4> field3;\n    array<PackedVec3<float>, 2> field4;\n    __PackedType<type0> field5;\n};\n\n"
    "template<> struct __PackedTypeImpl<type1> { using Type = __type1_Packed; };\ntemplate<> struct __UnpackedTypeImpl<__type1_Packed> { using Type = type1; };\n\n";

// The structure declarations come out whether or not a helper is asked for. The helpers, in
// contrast, depend on a request, and this test makes none.
TEST(MetalStructures, PackedTwinsWithPaddingAndNoHelperUnlessCalled)
{
    CheckedModule checked(packedSource, testConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto generated = writeStructures(checked.module(), "main");
    ASSERT_TRUE(generated);
    auto position = generated->find("struct type0 {");
    ASSERT_NE(position, std::string::npos);
    EXPECT_EQ(generated->substr(position, packedStructures.size()), packedStructures);
    // The search includes the start of the parameter type, so it finds helpers of the numbered
    // structures and not other overloads of the same name.
    EXPECT_EQ(generated->find("__pack(type"), std::string::npos);
    EXPECT_EQ(generated->find("__unpack(__type"), std::string::npos);
}

// Asking for the helpers of type1 has to bring those of type0 as well, since field5 is packed
// through them, and they must be defined first. Vectors are converted by plain assignment, while
// matrices, arrays and nested structures go through __pack and __unpack.
TEST(MetalStructures, PackingHelpersOfNestedTwins)
{
    CheckedModule checked(packedSource, testConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    using Helper = Metal::FunctionDefinitionWriter::PackingHelper;
    // The last request repeats the first and must not produce a second definition. Packing is
    // asked for by the plain structure, unpacking by its twin.
    auto generated = writeStructures(checked.module(), "main", { { Helper::Pack, "type1" }, { Helper::Unpack, "__type1_Packed" }, { Helper::Pack, "type1" } });
    ASSERT_TRUE(generated);
    auto position = generated->find("struct type0 {");
    ASSERT_NE(position, std::string::npos);
    // The requests must leave the structure part as it is without them.
    EXPECT_EQ(generated->substr(position, packedStructures.size()), packedStructures);
    // The helpers follow every structure declaration, in declaration order of the twins.
    const std::string helpers = std::string()
        + "static __attribute__((always_inline)) __type0_Packed __pack(type0 unpacked)\n{\n    __type0_Packed packed;\n    packed.field0 = unpacked.field0;\n    return packed;\n}\n\n"
        + "static type0 __unpack(__type0_Packed packed)\n{\n    type0 unpacked;\n    unpacked.field0 = packed.field0;\n    return unpacked;\n}\n\n"
        + "static __attribute__((always_inline)) __type1_Packed __pack(type1 unpacked)\n{\n    __type1_Packed packed;\n    packed.field1 = unpacked.field1;\n    packed.field2 = unpacked.field2;\n    packed.field3 = __pack(unpacked.field3);\n    packed.field4 = __pack(unpacked.field4);\n    packed.field5 = __pack(unpacked.field5);\n    return packed;\n}\n\n"
        + "static type1 __unpack(__type1_Packed packed)\n{\n    type1 unpacked;\n    unpacked.field1 = packed.field1;\n    unpacked.field2 = packed.field2;\n    unpacked.field3 = __unpack(packed.field3);\n    unpacked.field4 = __unpack(packed.field4);\n    unpacked.field5 = __unpack(packed.field5);\n    return unpacked;\n}\n\n";
    // Keeps the unsigned subtraction below from wrapping round when the text is shorter than
    // expected.
    ASSERT_GE(generated->size(), helpers.size());
    // Compares the tail of the text, so nothing may stand after the helpers.
    EXPECT_EQ(generated->substr(generated->size() - helpers.size()), helpers);
    // A structure ends in "};" but a helper in "}" alone, so the last match is the last structure,
    // and it must lie before the helpers.
    EXPECT_LT(generated->rfind("};\n\n"), generated->size() - helpers.size());
}

// The packing helpers come before the outlined constants, and those before the functions, however late the
// expression that made them.
TEST(MetalStructures, OutlinedConstantsStandBetweenPackingHelpersAndFunctions)
{
    // Uses the source of the packing tests because the order matters only when helpers, constants
    // and functions are all present.
    CheckedModule checked(packedSource, testConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto& module = checked.module();
    auto& literal = module.astBuilder().construct<AST::AbstractIntegerLiteral>(SourceSpan { }, int64_t { 0 });
    literal.setInferredType(module.types().arrayType(module.types().f32Type(), 2u));
    literal.constantValue() = ConstantValue(ConstantArray(Orrin::FixedVector<ConstantValue>({ 0.5f, 1.0f })));
    using Helper = Metal::FunctionDefinitionWriter::PackingHelper;
    auto generated = writeStructures(module, "main", { { Helper::Pack, "type0" } }, &literal);
    ASSERT_TRUE(generated);
    auto pack = generated->find("__pack(type0 unpacked)");
    auto constant = generated->find("const constant array<float, 2> __wgslConst0 = array<float, 2>{0.5, 1.};\n");
    auto function = generated->find("fn first() { return __wgslConst0; }\n");
    // A missing text gives npos, the largest value, which would let the order checks below pass
    // for a function that was not found.
    ASSERT_NE(pack, std::string::npos);
    ASSERT_NE(constant, std::string::npos);
    ASSERT_NE(function, std::string::npos);
    EXPECT_LT(pack, constant);
    EXPECT_LT(constant, function);
    // The expected line has 36 characters including its line end, so this requires the function to
    // close the text.
    EXPECT_EQ(generated->substr(generated->size() - 36), "fn first() { return __wgslConst0; }\n");
}

// Only the prepared entry points are written, in the call graph's order.
TEST(MetalText, VisitsOnlyThePreparedEntryPoints)
{
    // Three entry points, of which the middle one is left out, so skipping has to work between two
    // that are kept.
    CheckedModule checked("@compute @workgroup_size(1) fn a() { }\n@compute @workgroup_size(1) fn b() { }\n@compute @workgroup_size(1) fn c() { }", testConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto& module = checked.module();
    Orrin::HashMap<Orrin::String, PipelineLayout*> layouts;
    // Added in the order c, a, against the source order, and held in a hash map, so the order of
    // the visits cannot be taken from here.
    layouts.add(string("c"), nullptr);
    layouts.add(string("a"), nullptr);
    auto prepared = prepare(module, layouts);
    ASSERT_EQ(prepared.index(), 0u);
    Orrin::StringBuilder output;
    OverrideValues values;
    StructureWriter writer(output, module, std::get<PrepareResult>(prepared), values, DeviceState { 4, false, false });
    writer.write();
    // Built from the call graph, because preparation may rename functions: the original name
    // selects the entry point, the current name is what the writer sees.
    std::vector<std::string> expected;
    for (auto& entryPoint : module.callGraph().entryPoints()) {
        if (text(entryPoint.originalName) != "b")
            expected.push_back(text(entryPoint.function.name().id()));
    }
    // Guards against an empty call graph, with which two empty lists would compare equal.
    EXPECT_EQ(expected.size(), 2u);
    EXPECT_EQ(writer.visited, expected);
}

} // namespace

// ----- The limit on the generated text -----

namespace {

using namespace CompilerTest;
using namespace MetalWriterTestSupport;

// A large constant is written in full at every use: a few kilobytes of source would ask for gigabytes of text.
std::string constantUsedManyTimes(unsigned uses)
{
    // The constant has 1,048,576 elements, and "0, " takes three bytes for each. The constant and
    // the function header fill the first two source lines, so use number k stands on line k + 3.
    std::string source = "const a = array<array<i32, 1024>, 1024>();\n@compute @workgroup_size(1) fn main() {\n";
    for (unsigned k = 0; k < uses; ++k)
        source += "  let l" + std::to_string(k) + " = a;\n";
    return source + "}\n";
}

// What is left of a run once the text is dropped: on success the message is empty and the length
// set, on an error the message and line are set and the length is 0.
struct Generated {
    std::string message;
    unsigned line { 0 };
    size_t length { 0 };
};

// Checks, prepares and generates the entry point main. An earlier failure is reported by the
// expectation and returns an empty result, so a caller that looks for an empty message relies on
// that report.
Generated generateMain(const std::string& source)
{
    CheckedModule checked(source, deviceConfiguration());
    // ASSERT_TRUE returns without a value and cannot be used in a function with a result, hence an
    // expectation followed by a return.
    EXPECT_TRUE(checked.succeeded()) << checked.error();
    if (!checked.succeeded())
        return { };
    auto outcome = prepareAll(checked.module(), { "main" });
    EXPECT_EQ(prepareError(outcome), "");
    if (!std::holds_alternative<WGSL::PrepareResult>(outcome))
        return { };
    WGSL::OverrideValues values;
    auto generated = WGSL::generate(checked.module(), std::get<WGSL::PrepareResult>(outcome), values, WGSL::DeviceState { 4, false, false });
    if (auto* error = std::get_if<WGSL::Error>(&generated))
        return { text(error->message()), error->span().line, 0 };
    // Only the length is passed on, which keeps texts of many megabytes from being copied into the
    // result.
    return { "", 0, std::get<Orrin::String>(generated).length() };
}

// The sanitizer build, many times slower at writing the 64 MiB up to the limit, checks the smaller shader only.
#if defined(KESTRIN_ASAN_BUILD)
constexpr std::initializer_list<unsigned> manyUses = { 200u };
#else
// Without a limit, 200 uses would come to over 600 MB and 700 to more than 2^31 bytes. Both must
// stop at the same place.
constexpr std::initializer_list<unsigned> manyUses = { 200u, 700u };
#endif

TEST(GeneratedSize, TextBeyondTheLimitIsAnErrorNotAText)
{
    for (unsigned uses : manyUses) {
        SCOPED_TRACE(uses);
        auto generated = generateMain(constantUsedManyTimes(uses));
        EXPECT_EQ(generated.message, "generated Metal code exceeds the limit of 67108864 bytes");
        // The use whose text went past the limit: each copy of the constant writes a little over 3 MB.
        EXPECT_GT(generated.line, 3u);
        EXPECT_LT(generated.line, 40u);
    }
}

// Writes the blocks without line breaks, so the nesting adds no source lines and the line numbers
// in errors stay easy to count.
std::string nestedBlocks(unsigned depth, const std::string& innermost)
{
    return std::string(depth, '{') + innermost + std::string(depth, '}');
}

// Deeper than 16 levels the indentation stays at 16: 1,100 functions of 127 nested blocks once wrote more than
// the limit from a valid source of 305 KB.
TEST(GeneratedSize, DeepNestingKeepsTheSixteenLevelIndentation)
{
    std::string source;
    std::string calls;
    // Main calls each function, so they are all reachable from the entry point; the lower bound on
    // the length counts on all 1,100.
    for (unsigned k = 0; k < 1100; ++k) {
        source += "fn f" + std::to_string(k) + "() { " + nestedBlocks(127, "") + " }\n";
        calls += " f" + std::to_string(k) + "();";
    }
    source += "@compute @workgroup_size(1) fn main() {" + calls + " }\n";
    auto generated = generateMain(source);
    EXPECT_EQ(generated.message, "");
    // Two lines a block, at most 64 spaces each.
    EXPECT_GT(generated.length, 1100u * 2 * 127 * 16);
    // A brace line takes at most 64 spaces, the brace and a line end, 66 bytes, so 80 leaves some
    // room. The bound is about 22 million bytes, well below the limit. At four spaces for each of
    // up to 127 levels the same lines would average over 256 bytes.
    EXPECT_LT(generated.length, 1100u * 2 * 127 * 80);

    // Twenty levels would ask for 80 spaces, so the cap has to show in this text.
    auto compiled = compile("fn f() { " + nestedBlocks(20, "") + " }\n@compute @workgroup_size(1) fn main() { f(); }\n");
    ASSERT_TRUE(compiled.text) << compiled.error;
    auto& metal = *compiled.text;
    // The line break in front makes the match start at the margin: the innermost braces stand at
    // exactly 64 spaces.
    EXPECT_NE(metal.find("\n" + std::string(64, ' ') + "{\n" + std::string(64, ' ') + "}\n"), std::string::npos) << metal;
    EXPECT_EQ(metal.find(std::string(65, ' ')), std::string::npos) << metal;
}

// Text that plain statements push past the limit is refused at the statement that crossed it.
TEST(GeneratedSize, StatementsBeyondTheLimitNameTheirStatement)
{
    std::string blocks;
    // An empty block becomes two lines of 66 bytes at the capped indentation, 132 in all, so
    // 520,000 blocks need about 68.6 million bytes and cross the limit near the end.
    for (unsigned k = 0; k < 520000; ++k)
        blocks += "{}";
    auto generated = generateMain("fn f() {\n" + nestedBlocks(20, "\n" + blocks + "\n") + "\n}\n@compute @workgroup_size(1) fn main() { f(); }\n");
    EXPECT_EQ(generated.message, "generated Metal code exceeds the limit of 67108864 bytes");
    EXPECT_EQ(generated.line, 3u);
}

TEST(GeneratedSize, ConstantsWithinTheLimitAreWrittenAtEachUse)
{
    auto generated = generateMain(constantUsedManyTimes(3));
    EXPECT_EQ(generated.message, "");
    // Three copies of about 3 MB pass a bound of 2 MiB each. A text that wrote the constant once
    // and referred to it would fall short.
    EXPECT_GT(generated.length, 3u * 2 * 1024 * 1024);
    EXPECT_LT(generated.length, 67108864u);
}

} // namespace

// ----- The stack of the constant writer -----

namespace {

using namespace CompilerTest;

// The zero value of a structure nested 250 levels deep (near the checker's limit on composite nesting): the
// writer spells it by recursing into every member.
std::string deeplyNestedStructureValue(unsigned depth)
{
    // Makes a chain in which S1 holds S0, S2 holds S1 and so on. With a depth of 250 the outermost
    // is S249, since the numbering starts at 0.
    std::string source = "struct S0 { x: i32 }\n";
    for (unsigned k = 1; k < depth; ++k) {
        auto level = std::to_string(k);
        auto below = std::to_string(k - 1);
        source += "struct S" + level + " { s: S" + below + " }\n";
    }
    auto top = std::to_string(depth - 1);
    // The value is assigned to a private variable so that the whole nested constant has to be
    // written out in main.
    return source + "var<private> p: S" + top + ";\n@compute @workgroup_size(1) fn main() { p = S" + top + "(); }\n";
}

TEST(ConstantWriterStack, DeepStructureValueOnASmallStackEndsInTextOrTheStackMessage)
{
    // The smaller stack may or may not suffice, depending on the size of the frames in the build,
    // so both endings are accepted for it.
    for (size_t stackSize : { 256u * 1024, 384u * 1024 }) {
        SCOPED_TRACE(stackSize);
        std::string source = deeplyNestedStructureValue(250);
        Compiled compiled;
        // The whole compile runs on the small stack, not the constant writer alone, so the stack
        // message may come from an earlier stage too.
        runOnStack(stackSize, [&] { compiled = compile(source); });
        // A thread of 384 KB holds the whole road, sanitizer frames included.
        if (stackSize >= 384u * 1024) {
            EXPECT_TRUE(compiled.text) << compiled.error;
        }
        // A text must hold the complete nest from its outer end, type249 around type248; a text
        // cut short without an error would not be told apart by its presence alone.
        if (!compiled.text)
            EXPECT_NE(compiled.error.find("program is nested too deeply for the stack"), std::string::npos) << compiled.error;
        else
            EXPECT_NE(compiled.text->find(" = type249 { .field249 = type248 { .field248 = "), std::string::npos);
    }
}

} // namespace
