// The prelude: which helper groups each usage flag brings in, their order, and their texts.

#include "MetalWriterTestSupport.h"

#include "WGSL/CompilationScope.h"
#include "WGSL/Metal/MetalCodeGenerator.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace CompilerTest;
using namespace WGSL;
using namespace MetalWriterTestSupport;

// Generates a module that sets exactly the given usage flags, with no entry point.
class PreludeTest : public testing::Test {
protected:
    // Sets the flags on the fixture's one module, and nothing clears them afterwards, so a second
    // call within a test generates with the earlier flags as well. A test that needs a clean set
    // of flags must make its own CheckedModule. GoogleTest builds a new fixture for each test, so
    // flags do not pass from one test to the next.
    std::string generateWith(std::initializer_list<void (ShaderModule::*)(bool)> setters, DeviceState deviceState = { 4, false, false })
    {
        // The argument must be spelt out: a call through a pointer to member cannot use the
        // default argument that the direct calls further down rely on.
        for (auto setter : setters)
            (module.*setter)(true);
        PrepareResult prepareResult { { }, CompilationScope(module) };
        OverrideValues values;
        return text(Metal::generateMetalCode(module, prepareResult, values, deviceState));
    }

    static size_t count(const std::string& haystack, const std::string& needle)
    {
        size_t result = 0;
        // The search resumes one character after the last match, so overlapping matches count
        // separately: "aa" is found twice in "aaa".
        for (size_t position = haystack.find(needle); position != std::string::npos; position = haystack.find(needle, position + 1))
            ++result;
        return result;
    }

    // Must stay declared before the reference below. Members are initialised in declaration order,
    // and the reference is taken from this object.
    CheckedModule checked { "", testConfiguration() };
    ShaderModule& module { checked.module() };
};

// Pairs a flag's setter with text that identifies its group. The order of the table matters too:
// GroupsStandInTheirOrder reads it as the order in which the prelude writes the groups.
struct PreludeGroup {
    void (ShaderModule::*setter)(bool);
    // Has to occur exactly once when its own flag is set alone and not at all under another row's
    // flag. The two uniform loads share a function name, for example, so their markers run on to
    // the parameter type that tells them apart.
    const char* marker;
};

// One line that only its own group writes.
const PreludeGroup preludeGroups[] = {
    { &ShaderModule::setUsesPackedVec3, "struct PackedVec3 {\n" },
    { &ShaderModule::setUsesExternalTextures, "struct texture_external {\n" },
    { &ShaderModule::setUsesPackVector, "static __attribute__((always_inline)) packed_vec<T, 3> __pack(vec<T, 3> unpacked) { return unpacked; }\n\n" },
    { &ShaderModule::setUsesUnpackVector, "static __attribute__((always_inline)) vec<T, 3> __unpack(packed_vec<T, 3> packed) { return packed; }\n\n" },
    { &ShaderModule::setUsesPackArray, "        packed[i] = __pack(unpacked[i]);\n" },
    { &ShaderModule::setUsesUnpackArray, "        unpacked[i] = __unpack(packed[i]);\n" },
    { &ShaderModule::setUsesWorkgroupUniformLoad, "static T __workgroup_uniform_load(threadgroup T* const ptr)\n" },
    { &ShaderModule::setUsesAtomicWorkgroupUniformLoad, "static T __workgroup_uniform_load(threadgroup atomic<T>* const ptr)\n" },
    { &ShaderModule::setUsesDivision, "static V __wgslDiv(T lhs, U rhs)\n" },
    { &ShaderModule::setUsesModulo, "static V __wgslMod(T lhs, U rhs)\n" },
    { &ShaderModule::setUsesFrexp, "static __frexp_result<T, U> __wgslFrexp(T value)\n" },
    { &ShaderModule::setUsesModf, "static __modf_result<T, T> __wgslModf(T value)\n" },
    { &ShaderModule::setUsesAtomicCompareExchange, "template<typename T, typename S, typename V> __atomic_compare_exchange_result<S> __wgslAtomicCompareExchangeWeak(T atomic1, S compare, V value) {\n" },
    { &ShaderModule::setUsesDot, "static T __wgslDot(vec<T, N> lhs, vec<T, N> rhs)\n" },
    { &ShaderModule::setUsesDot4I8Packed, "static int __wgslDot4I8Packed(uint lhs, uint rhs)\n" },
    { &ShaderModule::setUsesDot4U8Packed, "static uint __wgslDot4U8Packed(uint lhs, uint rhs)\n" },
    { &ShaderModule::setUsesFirstLeadingBit, "static T __wgslFirstLeadingBit(T e)\n" },
    { &ShaderModule::setUsesFirstTrailingBit, "static T __wgslFirstTrailingBit(T e)\n" },
    { &ShaderModule::setUsesSign, "static T __wgslSign(T e)\n" },
    { &ShaderModule::setUsesExtractBits, "static T __wgslExtractBits(T e, uint offset, uint count)\n" },
    { &ShaderModule::setUsesMin, "static uint __attribute__((always_inline)) __wgslMin(uint a, uint b)\n" },
    { &ShaderModule::setUsesFtoi, "template <typename T, typename S>\nstatic T __wgslFtoi(S value)\n" },
    { &ShaderModule::setUsesInsertBits, "template <typename T>\nstatic T __wgslInsertBits(T e, T newBits, unsigned offset, unsigned count)\n" },
    { &ShaderModule::setUsesZeroInitializeWorkgroupMemory, "template<typename T>\nstatic void __wgslZeroWorkgroupVar(threadgroup T& v)\n" },
};

TEST_F(PreludeTest, NoFlagGivesOnlyThePackingTraits)
{
    // Compares the whole text rather than searching it, so a helper written without its flag fails
    // here even if no marker in the table covers it.
    EXPECT_EQ(generateWith({ }), header + packingTraits);
}

// Checks the full square of flags against markers: each row's flag is set alone, and the text is
// then searched for every row's marker.
TEST_F(PreludeTest, EachGroupOnlyWithItsFlag)
{
    for (auto& group : preludeGroups) {
        // A new module for each row, because the fixture's module would keep the flags of the rows
        // before. It is declared ahead of the PrepareResult whose scope is built from it, and so
        // is destroyed after it.
        CheckedModule fresh("", testConfiguration());
        ASSERT_TRUE(fresh.succeeded());
        (fresh.module().*group.setter)(true);
        PrepareResult prepareResult { { }, CompilationScope(fresh.module()) };
        OverrideValues values;
        auto generated = text(Metal::generateMetalCode(fresh.module(), prepareResult, values, DeviceState { 4, false, false }));
        // With a start position of 0, rfind can match only at the beginning, which makes this a
        // prefix test: the flag's text must come after the header and the traits, not before or
        // between them.
        EXPECT_EQ(generated.rfind(header + packingTraits, 0), 0u) << group.marker;
        // Rows are told apart by address. That works because both loops take references into the
        // same array; copying the row in either loop would make the addresses differ and expect 0
        // everywhere.
        for (auto& other : preludeGroups)
            EXPECT_EQ(count(generated, other.marker), &other == &group ? 1u : 0u) << "flag of " << group.marker << "\nlooking for " << other.marker;
        EXPECT_EQ(count(generated, "[[clang::optnone]]"), 0u);
    }
}

// Sets every flag at once and walks the table, requiring each marker to start after the one before
// it. A new group therefore has to be put in the table at the place where the prelude writes it.
TEST_F(PreludeTest, GroupsStandInTheirOrder)
{
    // Declared outside the block so that the text outlives the module and the scope it was
    // generated from.
    std::string all;
    {
        CheckedModule fresh("", testConfiguration());
        for (auto& group : preludeGroups)
            (fresh.module().*group.setter)(true);
        PrepareResult prepareResult { { }, CompilationScope(fresh.module()) };
        OverrideValues values;
        all = text(Metal::generateMetalCode(fresh.module(), prepareResult, values, DeviceState { 4, false, false }));
    }
    // The order in which the prelude writes them: PackedVec3 first, then external textures, and so on.
    size_t previous = 0;
    for (auto& group : preludeGroups) {
        size_t position = all.find(group.marker);
        // Must come before the comparison: npos is the largest size_t, so a missing marker would
        // pass as standing after the previous one.
        ASSERT_NE(position, std::string::npos) << group.marker;
        EXPECT_GT(position, previous) << group.marker;
        previous = position;
    }
}

// The matrix overload names PackedMatrix, so it needs more than the vector flag. Exact equality
// shows that nothing follows the vector overload here; the next test adds the second flag and
// expects the matrix one.
TEST_F(PreludeTest, PackVectorAloneHasNoMatrixPack)
{
    auto generated = generateWith({ &ShaderModule::setUsesPackVector });
    EXPECT_EQ(generated, header + packingTraits + "template<typename T>\nstatic __attribute__((always_inline)) packed_vec<T, 3> __pack(vec<T, 3> unpacked) { return unpacked; }\n\n");
}

TEST_F(PreludeTest, PackVectorWithPackedVec3FollowsWithTheMatrixPack)
{
    auto generated = generateWith({ &ShaderModule::setUsesPackVector, &ShaderModule::setUsesPackedVec3 });
    auto vector = generated.find("__pack(vec<T, 3> unpacked)");
    auto matrix = generated.find("static __attribute__((always_inline)) PackedMatrix<T, C> __pack(matrix<T, C, 3> unpacked)\n");
    ASSERT_NE(vector, std::string::npos);
    // Without this check a missing matrix overload would give npos, and the order test below would
    // still hold.
    ASSERT_NE(matrix, std::string::npos);
    EXPECT_LT(vector, matrix);
}

// The array groups change with another flag: alongside PackedVec3 they gain specialisations for
// packed vectors and matrices, and without it they keep only the generic element-by-element form.
TEST_F(PreludeTest, ArrayGroupsWithPackedVec3)
{
    auto generated = generateWith({ &ShaderModule::setUsesPackArray, &ShaderModule::setUsesUnpackArray, &ShaderModule::setUsesPackedVec3 });
    for (auto* expected : {
             "template<typename T, size_t N>\nstruct __PackedTypeImpl<array<T, N>> {\n    using Type = array<__PackedType<T>, N>;\n};\n\n",
             "struct __PackedTypeImpl<array<vec<T, 3>, N>> {\n    using Type = array<PackedVec3<T>, N>;\n};\n",
             "struct __PackedTypeImpl<matrix<T, C, 3>> {\n    using Type = PackedMatrix<T, C>;\n};\n",
             "static __attribute__((always_inline)) array<PackedVec3<T>, N> __pack(array<vec<T, 3>, N> unpacked)\n",
             "struct __UnpackedTypeImpl<array<T, N>> {\n    using Type = array<__UnpackedType<T>, N>;\n};\n",
             "struct __UnpackedTypeImpl<array<PackedVec3<T>, N>> {\n    using Type = array<vec<T, 3>, N>;\n};\n",
             "struct __UnpackedTypeImpl<PackedMatrix<T, C>> {\n    using Type = matrix<T, C, 3>;\n};\n",
             "__unpack(array<PackedVec3<T>, N> packed)\n",
             "    for (size_t i = 0; i < N; ++i)\n" })
        EXPECT_NE(generated.find(expected), std::string::npos) << expected;

    // The fixture's module already has the PackedVec3 flag set by the call above, so the second
    // half needs a module of its own.
    CheckedModule withoutPackedVec3("", testConfiguration());
    withoutPackedVec3.module().setUsesPackArray();
    withoutPackedVec3.module().setUsesUnpackArray();
    PrepareResult prepareResult { { }, CompilationScope(withoutPackedVec3.module()) };
    OverrideValues values;
    auto plain = text(Metal::generateMetalCode(withoutPackedVec3.module(), prepareResult, values, DeviceState { 4, false, false }));
    EXPECT_EQ(plain.find("PackedVec3"), std::string::npos);
    EXPECT_EQ(plain.find("PackedMatrix"), std::string::npos);
    // Shows that the array group was written at all; otherwise the two absences above would also
    // hold for an empty prelude.
    EXPECT_NE(plain.find("        packed[i] = __pack(unpacked[i]);\n"), std::string::npos);
}

TEST_F(PreludeTest, OptnoneOnlyOnTheUniformLoadsOfConservativeGeneration)
{
    auto conservative = generateWith({ &ShaderModule::setUsesWorkgroupUniformLoad, &ShaderModule::setUsesAtomicWorkgroupUniformLoad, &ShaderModule::setUsesDivision }, DeviceState { 4, true, false });
    // Three flags are set but two matches are expected: the division helper must not carry the
    // attribute.
    EXPECT_EQ(count(conservative, "[[clang::optnone]] "), 2u);
    EXPECT_NE(conservative.find("template<typename T>\n[[clang::optnone]] static T __workgroup_uniform_load(threadgroup T* const ptr)\n{\n    threadgroup_barrier(mem_flags::mem_threadgroup);\n    auto result = *ptr;\n    threadgroup_barrier(mem_flags::mem_threadgroup);\n    return result;\n}\n"), std::string::npos);
    EXPECT_NE(conservative.find("template<typename T>\n[[clang::optnone]] static T __workgroup_uniform_load(threadgroup atomic<T>* const ptr)\n{\n    threadgroup_barrier(mem_flags::mem_threadgroup);\n    auto result = atomic_load_explicit(ptr, memory_order_relaxed);\n"), std::string::npos);

    // The empty list adds no flags, but the three set above are still on the module, so only the
    // device state differs between the two texts.
    auto plain = generateWith({ }, DeviceState { 4, false, false });
    EXPECT_EQ(count(plain, "optnone"), 0u);
    // Confirms that both overloads are still present, with nothing between the template line and
    // the function, so the zero count above does not come from missing helpers.
    EXPECT_EQ(count(plain, "template<typename T>\nstatic T __workgroup_uniform_load("), 2u);
}

// The loaded value is only uniform if no invocation can write the variable before every other one has
// read it: a barrier after the load as well as before it, in both overloads.
TEST_F(PreludeTest, UniformLoadsEndWithABarrierAfterTheLoad)
{
    auto generated = generateWith({ &ShaderModule::setUsesWorkgroupUniformLoad, &ShaderModule::setUsesAtomicWorkgroupUniformLoad });
    const std::string barrier = "    threadgroup_barrier(mem_flags::mem_threadgroup);\n";
    for (const char* load : { "    auto result = *ptr;\n", "    auto result = atomic_load_explicit(ptr, memory_order_relaxed);\n" }) {
        SCOPED_TRACE(load);
        // Searches for the four lines as one run, so nothing may stand between a barrier and the
        // load. Each load line belongs to one overload, hence one match each.
        EXPECT_EQ(count(generated, barrier + load + barrier + "    return result;\n}\n"), 1u);
    }
}

// The remainder must never be taken of a zero divisor, nor of the lowest value by -1: the divisor is
// replaced first, and the result chosen after.
TEST_F(PreludeTest, ModuloGuardsTheDivisorBeforeTheRemainder)
{
    auto generated = generateWith({ &ShaderModule::setUsesModulo, &ShaderModule::setUsesDivision });
    // Where the predicate holds, the divisor becomes 1 and the result 0: 7 % 0 is computed as 7 %
    // 1, and select then picks V(0).
    EXPECT_NE(generated.find("    return select(lhs % select(V(rhs), V(1), predicate), V(0), predicate);\n}\n"), std::string::npos);
    EXPECT_EQ(generated.find("lhs % V(rhs)"), std::string::npos);
    // Division replaces the divisor in the same way but needs no second select: 7 / 0 becomes 7 /
    // 1, which gives 7.
    EXPECT_NE(generated.find("    return lhs / select(V(rhs), V(1), predicate);\n}\n"), std::string::npos);
    // V is the left type when the right operand is a scalar and the right type otherwise, so
    // mixing a vector with a scalar gives a vector whichever side it is on.
    EXPECT_NE(generated.find("template<typename T, typename U, typename V = conditional_t<is_scalar_v<U>, T, U>>\nstatic V __wgslMod(T lhs, U rhs)\n"), std::string::npos);
}

TEST_F(PreludeTest, ExternalTextureCarriesTheHDRHelpers)
{
    auto generated = generateWith({ &ShaderModule::setUsesExternalTextures });
    auto decode = generated.find("static float3 __wgslDecodeHDR(float3 encoded, bool isHLG, float targetHeadroom)\n");
    auto toneMap = generated.find("static float3 __wgslToneMapHDR(float3 linearLight, float targetHeadroom)\n");
    auto encode = generated.find("static float3 __wgslEncodeHDR(float3 linearLight, float targetHeadroom)\n");
    auto structure = generated.find("\nstruct texture_external {\n    texture2d<float> FirstPlane;\n    texture2d<float> SecondPlane;\n    float3x2 UVRemapMatrix;\n    float4x3 ColorSpaceConversionMatrix;\n    float3x4 PrimariesConversionMatrix;\n    uint2 VisibleSize;\n");
    // Asserting the two ends is enough. If a helper in the middle were missing, its npos would
    // fail the comparison in which it is the smaller side.
    ASSERT_NE(decode, std::string::npos);
    ASSERT_NE(structure, std::string::npos);
    EXPECT_LT(decode, toneMap);
    EXPECT_LT(toneMap, encode);
    EXPECT_LT(encode, structure);
    for (auto* method : { "    uint get_width(uint lod = 0) const\n", "    uint get_height(uint lod = 0) const\n", "    float4 to_destination_color_space(float3 rgb, float alpha, float premultiplied) const\n" })
        EXPECT_NE(generated.find(method), std::string::npos) << method;
    EXPECT_EQ(generated.find("__wgslMetalOmbraGPUFamily"), std::string::npos);
}

// The prelude consumes some flags; it must consume its own copies, or a second generation of the same
// preparation would use PackedVec3 and __pack without writing them.
TEST_F(PreludeTest, GenerationLeavesTheModuleFlagsAndRepeats)
{
    module.setUsesPackedVec3();
    module.setUsesPackVector();
    module.setUsesUnpackVector();
    module.setUsesPackArray();
    module.setUsesUnpackArray();
    module.setUsesExternalTextures();
    PrepareResult prepareResult { { }, CompilationScope(module) };
    OverrideValues values;
    auto first = text(Metal::generateMetalCode(module, prepareResult, values, DeviceState { 4, false, false }));
    // Read between the two generations, so a flag cleared by the first is reported by name and not
    // just as a difference in the texts.
    EXPECT_TRUE(module.usesPackedVec3());
    EXPECT_TRUE(module.usesPackVector());
    EXPECT_TRUE(module.usesUnpackVector());
    EXPECT_TRUE(module.usesPackArray());
    EXPECT_TRUE(module.usesUnpackArray());
    EXPECT_TRUE(module.usesExternalTextures());
    // Reuses the same PrepareResult and override values, so the texts can differ only if the first
    // generation left something changed.
    auto second = text(Metal::generateMetalCode(module, prepareResult, values, DeviceState { 4, false, false }));
    EXPECT_EQ(first, second);
    EXPECT_NE(second.find("struct PackedVec3 {\n"), std::string::npos);
    EXPECT_NE(second.find("struct texture_external {\n"), std::string::npos);
}

} // namespace
