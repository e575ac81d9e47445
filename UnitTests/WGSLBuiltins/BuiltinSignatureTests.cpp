/*
 * Parses the text form of builtin signatures and checks the abstract types that come out, then
 * feeds in malformed texts and expects the process to stop with a fitting message. The helpers
 * take one alternative out of a variant and record a failure when another is held. Concrete types
 * are compared by address with those of the shared store, which is sealed: a signature may only
 * name types it already holds.
 */
#include "WGSL/BuiltinSignature.h"
#include "WGSL/Overload.h"
#include "WGSL/TypeStore.h"
#include <gtest/gtest.h>

namespace {

using namespace WGSL;

// The failure message gives the index of the alternative that the type holds instead.
template<typename Alternative>
const Alternative& as(const AbstractType& type)
{
    auto* alternative = std::get_if<Alternative>(&type->variant());
    EXPECT_NE(alternative, nullptr) << "alternative index " << type->variant().index();
    static const Alternative* none = nullptr;
    return alternative ? *alternative : *none;
}

// On a wrong alternative it returns ~0u, which equals no id expected here, so the caller's
// comparison fails as well.
unsigned variableOf(const AbstractValue& value)
{
    EXPECT_TRUE(std::holds_alternative<ValueVariable>(value));
    return std::holds_alternative<ValueVariable>(value) ? std::get<ValueVariable>(value).id : ~0u;
}

// Enumerators such as access modes are stored as plain unsigned numbers, which is why the tests
// cast their expected values.
unsigned fixedOf(const AbstractValue& value)
{
    EXPECT_TRUE(std::holds_alternative<unsigned>(value));
    return std::holds_alternative<unsigned>(value) ? std::get<unsigned>(value) : ~0u;
}

TypeStore& shared() { return TypeStore::sharedBuiltinTypes(); }

TEST(BuiltinSignature, VariablesAreNumberedInDeclarationOrder)
{
    // Type and value variables are numbered apart, so T and C both have id 0, while R is 1 and K
    // is 2. matKxR has K columns and R rows, hence ids 2 and 1 for the left operand; the result
    // matCxR gives 0 and 1.
    auto candidate = parseCandidateSignature(shared(), "<T: Float, C, R, K> (matKxR<T>, matCxK<T>) -> matCxR<T>");
    ASSERT_EQ(candidate.typeVariables.size(), 1u);
    EXPECT_EQ(candidate.typeVariables[0].id, 0u);
    EXPECT_EQ(candidate.typeVariables[0].constraints, Constraints::Float);
    ASSERT_EQ(candidate.valueVariables.size(), 3u);
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_EQ(candidate.valueVariables[i].id, i);
    ASSERT_EQ(candidate.parameters.size(), 2u);

    auto& left = as<AbstractMatrix>(candidate.parameters[0]);
    EXPECT_EQ(variableOf(left.columns), 2u);
    EXPECT_EQ(variableOf(left.rows), 1u);
    EXPECT_EQ(as<TypeVariable>(left.element).id, 0u);
    auto& right = as<AbstractMatrix>(candidate.parameters[1]);
    EXPECT_EQ(variableOf(right.columns), 0u);
    EXPECT_EQ(variableOf(right.rows), 2u);
    auto& result = as<AbstractMatrix>(candidate.result);
    EXPECT_EQ(variableOf(result.columns), 0u);
    EXPECT_EQ(variableOf(result.rows), 1u);
}

TEST(BuiltinSignature, UnusedTypeVariablesStayDeclared)
{
    // Explicit template arguments bind by position, so S and T2 count even though no type uses them.
    auto candidate = parseCandidateSignature(shared(), "<T: ConcreteInteger, S: ConcreteInteger, T2: Concrete32BitNumber, F> (texture_storage_1d<F, read>, T) -> vec4<channel(F)>");
    // T, S and T2 take ids 0, 1 and 2. F stands for a texel format, so it counts as a value
    // variable and starts again at 0.
    ASSERT_EQ(candidate.typeVariables.size(), 3u);
    EXPECT_EQ(candidate.typeVariables[2].id, 2u);
    EXPECT_EQ(candidate.typeVariables[2].constraints, Constraints::Concrete32BitNumber);
    ASSERT_EQ(candidate.valueVariables.size(), 1u);
    auto& storage = as<AbstractTextureStorage>(candidate.parameters[0]);
    EXPECT_EQ(storage.kind, Types::TextureStorage::Kind::TextureStorage1d);
    EXPECT_EQ(variableOf(storage.format), 0u);
    EXPECT_EQ(fixedOf(storage.access), static_cast<unsigned>(AccessMode::Read));
    auto& result = as<AbstractVector>(candidate.result);
    EXPECT_EQ(fixedOf(result.size), 4u);
    // channel(F) refers to the same variable as the texture's format, so binding the format from
    // the argument also settles the element type of the result.
    EXPECT_EQ(variableOf(as<AbstractChannelFormat>(result.element).format), 0u);
}

TEST(BuiltinSignature, ConcreteFormsComeFromTheStore)
{
    TypeStore& store = shared();
    auto candidate = parseCandidateSignature(store, "(texture_2d<f32>, sampler, vec2<f32>, vec2<i32>) -> vec4<f32>");
    EXPECT_TRUE(candidate.typeVariables.isEmpty());
    EXPECT_TRUE(candidate.valueVariables.isEmpty());
    ASSERT_EQ(candidate.parameters.size(), 4u);
    // A type without variables is held as a pointer to the store's own object, so comparing
    // addresses is enough.
    EXPECT_EQ(as<const Type*>(candidate.parameters[0]), store.textureType(Types::Texture::Kind::Texture2d, store.f32Type()));
    EXPECT_EQ(as<const Type*>(candidate.parameters[1]), store.samplerType());
    EXPECT_EQ(as<const Type*>(candidate.parameters[3]), store.vectorType(2, store.i32Type()));
    EXPECT_EQ(as<const Type*>(candidate.result), store.vectorType(4, store.f32Type()));

    // Only the address space varies here: the pointer stays abstract while its element,
    // atomic<u32>, is already a concrete type.
    auto exchange = parseCandidateSignature(store, "<AS> (ptr<AS, atomic<u32>, read_write>, u32, u32) -> __atomic_compare_exchange_result(u32)");
    auto& pointer = as<AbstractPointer>(exchange.parameters[0]);
    EXPECT_EQ(variableOf(pointer.addressSpace), 0u);
    EXPECT_EQ(fixedOf(pointer.accessMode), static_cast<unsigned>(AccessMode::ReadWrite));
    EXPECT_EQ(as<const Type*>(pointer.element), store.atomicType(store.u32Type()));
    EXPECT_EQ(as<const Type*>(exchange.result), store.atomicCompareExchangeResultType(store.u32Type()));

    auto frexp = parseCandidateSignature(store, "(vec3<f16>) -> __frexp_result(vec3<f16>, vec3<i32>)");
    EXPECT_EQ(as<const Type*>(frexp.result), store.frexpResultType(store.vectorType(3, store.f16Type()), store.vectorType(3, store.i32Type())));
}

TEST(BuiltinSignature, PointerWithoutAccessTakesTheSpacesDefault)
{
    // The access mode left out of the text is filled in from the address space: read_write for
    // workgroup and read for storage.
    auto candidate = parseCandidateSignature(shared(), "<T> (ptr<workgroup, atomic<T>>) -> T");
    auto& pointer = as<AbstractPointer>(candidate.parameters[0]);
    EXPECT_EQ(fixedOf(pointer.addressSpace), static_cast<unsigned>(AddressSpace::Workgroup));
    EXPECT_EQ(fixedOf(pointer.accessMode), static_cast<unsigned>(AccessMode::ReadWrite));
    EXPECT_EQ(as<TypeVariable>(as<AbstractAtomic>(pointer.element).element).id, 0u);

    auto storage = parseCandidateSignature(shared(), "<T> (ptr<storage, array<T>>) -> u32");
    EXPECT_EQ(fixedOf(as<AbstractPointer>(storage.parameters[0]).accessMode), static_cast<unsigned>(AccessMode::Read));
}

TEST(BuiltinSignature, ListsKeepTheirOrder)
{
    // The blank line is skipped, so four lines give three candidates. Their order matters because
    // callers refer to candidates by position.
    auto candidates = parseCandidateSignatures(shared(),
        "<T: Number> (T, T) -> T\n"
        "\n"
        "<T: Number, N> (vecN<T>, T) -> vecN<T>\n"
        "() -> vec2<AbstractInt>");
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[0].parameters.size(), 2u);
    EXPECT_EQ(candidates[1].valueVariables.size(), 1u);
    EXPECT_TRUE(candidates[2].parameters.isEmpty());
}

// A typo in the table must stop the first build, with the offending text.
struct MalformedCase {
    const char* signature;
    // A regular expression matched against what the dying process prints, hence the escaped
    // parenthesis in one of the cases.
    const char* reason;
};

class MalformedSignature : public ::testing::TestWithParam<MalformedCase> { };

// The threadsafe style runs the test binary again for the dying statement, so the child builds a
// shared store of its own and does not inherit other threads in the middle of their work.
TEST_P(MalformedSignature, StopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto& testCase = GetParam();
    EXPECT_DEATH(parseCandidateSignature(shared(), testCase.signature), testCase.reason);
}

// Signatures cannot serve as test names, so the cases are called case0, case1 and so on. Adding a
// row in the middle renumbers the ones after it.
INSTANTIATE_TEST_SUITE_P(BuiltinSignature, MalformedSignature,
    ::testing::Values(
        MalformedCase { "<T: Flaot> (T) -> T", "unknown constraint set" },
        MalformedCase { "<T: Float> (T) ->", "expected a name" },
        MalformedCase { "<T: Float> (T) T", "expected '->'" },
        MalformedCase { "<T: Float> (T -> T", "expected '\\)'" },
        MalformedCase { "<S> (S) -> S", "named T, S, T2, T3" },
        MalformedCase { "<T, T> (T) -> T", "named T, S, T2, T3" },
        MalformedCase { "<N, T> (vecN<T>) -> T", "before value variables" },
        MalformedCase { "<N, N> (vecN<f32>) -> f32", "declared twice" },
        MalformedCase { "(vecN<f32>) -> f32", "undeclared value variable" },
        MalformedCase { "<T> (vec5<T>) -> T", "a size is 2, 3, 4" },
        MalformedCase { "<T, N> (T) -> vecN<T>", "read before a parameter binds it" },
        MalformedCase { "<T, N> (T) -> T", "bound by no parameter" },
        MalformedCase { "<F> (vec4<channel(F)>, texture_storage_2d<F, write>) -> void", "read before a parameter binds it" },
        MalformedCase { "<N> (texture_storage_2d<N, write>) -> void", "wrong role" },
        MalformedCase { "<T, C> (matCx3<T>) -> T", "both variables or both fixed" },
        MalformedCase { "(f32) -> f32 f32", "after the result" },
        MalformedCase { "(f33) -> f32", "unknown type name" },
        MalformedCase { "<T> (ptr<storeage, T, read>) -> T", "unknown address space" },
        MalformedCase { "<T, AS> (ptr<AS, T>) -> T", "needs a fixed address space" },
        MalformedCase { "(atomic<f32>) -> f32", "holds i32 or u32" },
        MalformedCase { "<T> (T) -> __frexp_result(T, i32)", "concrete types" },
        MalformedCase { "<N: Float> (vecN<f32>) -> f32", "takes no constraint set" }),
    [](const ::testing::TestParamInfo<MalformedCase>& info) { return "case" + std::to_string(info.index); });

TEST(BuiltinSignatureDeathTest, EmptyListStopsTheProcess)
{
    // The text holds two lines with nothing but blanks, so skipping them leaves no candidate at
    // all.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(parseCandidateSignatures(shared(), "\n  \n"), "at least one candidate");
}

TEST(BuiltinSignatureDeathTest, TypeMissingFromTheSealedStoreStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TypeStore& store = shared();
    // Without the seal the store could simply create the missing types, and the two statements
    // below would not die.
    ASSERT_TRUE(store.isSealed());
    // Neither type is among the shared store's predeclared ones.
    EXPECT_DEATH(parseCandidateSignature(store, "(vec2<sampler>) -> bool"), "WGSL/TypeStore\\.cpp:[0-9]+: .*::allocateType\\(.*: !m_isSealed");
    // The pattern names the source file and the function of the assertion but accepts any line
    // number, so edits to that file do not break the test.
    EXPECT_DEATH(parseCandidateSignature(store, "(mat2x2<i32>) -> bool"), "WGSL/TypeStore\\.cpp:[0-9]+: .*::allocateType\\(.*: !m_isSealed");
}

} // namespace
