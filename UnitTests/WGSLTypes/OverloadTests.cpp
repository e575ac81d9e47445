/*
 * Tests how a call picks one of several overloads. The helpers build candidates by hand from
 * concrete types or from patterns with numbered variables; resolve passes them with the argument
 * types to resolveOverloads, and the tests look at the parameter and result types of the winner.
 * Types are compared by pointer, which works because a store keeps one record per distinct type,
 * so the types in a test have to come from the fixture's store. Each argument gets a conversion
 * rank, where 0 is an exact match and lower is better, and a later candidate wins only by being
 * better somewhere and worse nowhere.
 */
#include "WGSL/Overload.h"
#include "WGSL/TypeStore.h"
#include "orrin/text/PrintStream.h"
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace WGSL;

// T op T -> T, T within a constraint.
OverloadCandidate binary(Constraint constraint)
{
    // The initializer lists the type variables, the value variables, the parameters and the
    // result. Variable 0 appears in both parameters and in the result, which forces all three to
    // the same type. The constraint is repeated at each use, not only in the variable list.
    OverloadCandidate candidate { { TypeVariable { 0, constraint } }, { }, { }, AbstractType { TypeVariable { 0, constraint } } };
    candidate.parameters.append(AbstractType { TypeVariable { 0, constraint } });
    candidate.parameters.append(AbstractType { TypeVariable { 0, constraint } });
    return candidate;
}

// Without variables nothing is bound, so an argument fits only if it converts to the parameter
// type as it stands.
OverloadCandidate concrete(std::initializer_list<const Type*> parameters, const Type* result)
{
    OverloadCandidate candidate { { }, { }, { }, AbstractType { result } };
    for (auto* parameter : parameters)
        candidate.parameters.append(AbstractType { parameter });
    return candidate;
}

class Resolution : public ::testing::Test {
protected:
    // The spans point into the callers' braced lists, which live until the end of the calling
    // expression; that covers the whole resolution.
    std::optional<SelectedOverload> resolve(const Orrin::Vector<OverloadCandidate>& candidates, std::initializer_list<const Type*> arguments, std::initializer_list<const Type*> typeArguments = { })
    {
        return resolveOverloads(store, candidates, std::span<const Type* const>(arguments.begin(), arguments.size()), std::span<const Type* const>(typeArguments.begin(), typeArguments.size()));
    }

    // Takes candidates by rvalue and appends them, so a candidate kept in a named variable has to
    // be handed over with std::move and should not be used afterwards.
    static Orrin::Vector<OverloadCandidate> list(OverloadCandidate&& a)
    {
        Orrin::Vector<OverloadCandidate> candidates;
        candidates.append(std::move(a));
        return candidates;
    }
    static Orrin::Vector<OverloadCandidate> list(OverloadCandidate&& a, OverloadCandidate&& b)
    {
        auto candidates = list(std::move(a));
        candidates.append(std::move(b));
        return candidates;
    }

    // GoogleTest makes a new fixture for each test, so the type counts in one test are not
    // disturbed by types made in another.
    TypeStore store;
};

TEST_F(Resolution, AbstractIntThenF32BindsF32)
{
    auto candidates = list(binary(Constraints::Number));
    // The first argument alone would leave T at abstract int. An f32 does not convert to abstract
    // int, but abstract int converts to f32, so T ends as f32 and both parameters report it.
    auto selected = resolve(candidates, { store.abstractIntType(), store.f32Type() });
    ASSERT_TRUE(selected);
    ASSERT_EQ(selected->parameters.size(), 2u);
    EXPECT_EQ(selected->parameters[0], store.f32Type());
    EXPECT_EQ(selected->parameters[1], store.f32Type());
    EXPECT_EQ(selected->result, store.f32Type());

    // The same pair the other way round has to give the same type: the outcome must not depend on
    // which argument binds T first.
    auto reversed = resolve(candidates, { store.f32Type(), store.abstractIntType() });
    ASSERT_TRUE(reversed);
    EXPECT_EQ(reversed->result, store.f32Type());
}

TEST_F(Resolution, AbstractArgumentsPromoteToTheFirstConcreteType)
{
    auto candidates = list(binary(Constraints::ConcreteNumber));
    // Both arguments agree on abstract int, but the constraint admits concrete numbers only, so T
    // is promoted. The concrete type with the best rank for abstract int is i32.
    auto selected = resolve(candidates, { store.abstractIntType(), store.abstractIntType() });
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->parameters[0], store.i32Type());
    EXPECT_EQ(selected->result, store.i32Type());
}

// Ranks (3, 3) for the first candidate; the second, over u32, ranks (4, 4); ties and incomparable ranks keep
// the earlier candidate.
TEST_F(Resolution, TiesAndIncomparableCandidatesKeepTheFirst)
{
    auto* i32 = store.i32Type();
    auto* u32 = store.u32Type();
    auto* abstractInt = store.abstractIntType();

    // The candidates differ only in their result, so the result type tells which of the two was
    // chosen.
    auto sameRanks = list(concrete({ i32, i32 }, i32), concrete({ i32, i32 }, u32));
    auto selected = resolve(sameRanks, { abstractInt, abstractInt });
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->result, i32);

    // (abstract float to f32 = 1, abstract float to f16 = 2) against (2, 1).
    auto* f32 = store.f32Type();
    auto* f16 = store.f16Type();
    auto* abstractFloat = store.abstractFloatType();
    auto incomparable = list(concrete({ f32, f16 }, f32), concrete({ f16, f32 }, f16));
    auto chosen = resolve(incomparable, { abstractFloat, abstractFloat });
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->result, f32);

    // A later candidate that is better at one argument and no worse elsewhere wins.
    auto better = list(concrete({ u32, i32 }, u32), concrete({ i32, i32 }, i32));
    // Abstract int to u32 ranks 4 and to i32 ranks 3, so this compares (4, 3) with (3, 3): the
    // second candidate wins on the first argument and ties on the other.
    auto winner = resolve(better, { abstractInt, abstractInt });
    ASSERT_TRUE(winner);
    EXPECT_EQ(winner->result, i32);
}

TEST_F(Resolution, ExactMatchStopsTheWalk)
{
    auto* f32 = store.f32Type();
    auto candidates = list(concrete({ f32 }, f32), concrete({ f32 }, store.boolType()));
    auto selected = resolve(candidates, { f32 });
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->result, f32);

    // A later candidate could never win against ranks of 0, so only its side effect shows whether it was
    // looked at: materializing its result would make a runtime-sized array in the store.
    OverloadCandidate later { { TypeVariable { 0 } }, { }, { }, AbstractType { AbstractArray { AbstractType { TypeVariable { 0 } } } } };
    later.parameters.append(AbstractType { TypeVariable { 0 } });
    auto exactFirst = list(concrete({ f32 }, f32), std::move(later));
    // Read after the candidates are built and right before the call, so a difference can only come
    // from the resolution itself.
    size_t types = store.typeCount();
    ASSERT_TRUE(resolve(exactFirst, { f32 }));
    EXPECT_EQ(store.typeCount(), types);

    // Without an exact match the walk goes on, and the later candidate's types stay even though it loses.
    OverloadCandidate laterAgain { { TypeVariable { 0, Constraints::ConcreteFloat } }, { }, { }, AbstractType { AbstractArray { AbstractType { TypeVariable { 0, Constraints::ConcreteFloat } } } } };
    laterAgain.parameters.append(AbstractType { TypeVariable { 0, Constraints::ConcreteFloat } });
    // The constraint promotes T from abstract float to f32, so both candidates take an f32 and
    // tie, and the earlier one is kept.
    auto inexactFirst = list(concrete({ f32 }, f32), std::move(laterAgain));
    auto chosen = resolve(inexactFirst, { store.abstractFloatType() });
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->result, f32);
    // The one new type is array<f32>, the result of the losing candidate. The count taken before
    // the exact match still serves as the base, because that call added nothing.
    EXPECT_EQ(store.typeCount(), types + 1);
}

TEST_F(Resolution, ExplicitTypeArguments)
{
    auto candidates = list(binary(Constraints::Float));
    // An explicit type argument has to meet the constraint too: i32 is no float, so the candidate
    // drops out although abstract int arguments could have been read as floats.
    EXPECT_FALSE(resolve(candidates, { store.abstractIntType(), store.abstractIntType() }, { store.i32Type() }));
    // T is fixed to f16 in advance, and both abstract arguments convert to it; without the
    // explicit type they would not have ended there.
    auto selected = resolve(candidates, { store.abstractIntType(), store.abstractFloatType() }, { store.f16Type() });
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->result, store.f16Type());
    // Two type arguments for a candidate with one type variable rule it out, although the value
    // arguments alone would match.
    EXPECT_FALSE(resolve(candidates, { store.f32Type(), store.f32Type() }, { store.f32Type(), store.f32Type() }));
}

TEST_F(Resolution, ArgumentCountMustMatch)
{
    auto candidates = list(binary(Constraints::Number));
    // The candidate takes two parameters, so both one argument too few and one too many must find
    // nothing.
    EXPECT_FALSE(resolve(candidates, { store.f32Type() }));
    EXPECT_FALSE(resolve(candidates, { store.f32Type(), store.f32Type(), store.f32Type() }));
}

TEST_F(Resolution, ReferencesReadThroughAndMatchReferencePatterns)
{
    auto* f32 = store.f32Type();
    auto* readWrite = store.referenceType(AddressSpace::Function, f32, AccessMode::ReadWrite);
    auto* writeOnly = store.referenceType(AddressSpace::Storage, f32, AccessMode::Write);

    auto byValue = list(binary(Constraints::Float));
    auto selected = resolve(byValue, { readWrite, store.abstractFloatType() });
    ASSERT_TRUE(selected);
    // The variable binds the reference, and materializing it reads through to the value type.
    EXPECT_EQ(selected->result, f32);

    auto concreteValue = list(concrete({ f32 }, f32));
    EXPECT_TRUE(resolve(concreteValue, { readWrite }));
    // Passing a reference where a value is wanted means loading from it, which write-only access
    // does not allow.
    EXPECT_FALSE(resolve(concreteValue, { writeOnly }));

    OverloadCandidate byReference { { TypeVariable { 0 } }, { }, { }, AbstractType { store.voidType() } };
    // The pattern carries the address space and access mode as numbers. The calls below change one
    // part at a time to show that space and mode must both match exactly, and that a plain value
    // does not stand in for a reference.
    byReference.parameters.append(AbstractType { AbstractReference { static_cast<unsigned>(AddressSpace::Function), AbstractType { TypeVariable { 0 } }, static_cast<unsigned>(AccessMode::ReadWrite) } });
    auto references = list(std::move(byReference));
    EXPECT_TRUE(resolve(references, { readWrite }));
    EXPECT_FALSE(resolve(references, { store.referenceType(AddressSpace::Private, f32, AccessMode::ReadWrite) }));
    EXPECT_FALSE(resolve(references, { store.referenceType(AddressSpace::Function, f32, AccessMode::Read) }));
    EXPECT_FALSE(resolve(references, { f32 }));
}

TEST_F(Resolution, VectorsMatricesArraysAndPointers)
{
    auto* f32 = store.f32Type();
    // vecN<T> -> T over floats.
    OverloadCandidate length { { TypeVariable { 0, Constraints::Float } }, { ValueVariable { 0 } }, { }, AbstractType { TypeVariable { 0, Constraints::Float } } };
    length.parameters.append(AbstractType { AbstractVector { ValueVariable { 0 }, AbstractType { TypeVariable { 0, Constraints::Float } } } });
    auto lengths = list(std::move(length));
    // Abstract int is not a float, so T moves to abstract float, which ranks better (5) than f32
    // (6) or f16 (7). The vector size binds to 3 and is carried over to the parameter type.
    auto selected = resolve(lengths, { store.vectorType(3, store.abstractIntType()) });
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->result, store.abstractFloatType());
    EXPECT_EQ(selected->parameters[0], store.vectorType(3, store.abstractFloatType()));
    EXPECT_FALSE(resolve(lengths, { f32 }));

    // arrayLength(ptr<storage, array<T>, read>) only takes runtime-sized arrays.
    OverloadCandidate arrayLength { { TypeVariable { 0 } }, { }, { }, AbstractType { store.u32Type() } };
    // The pattern names no access mode. The calls below show that for storage it then takes a read
    // pointer and refuses a read_write one.
    arrayLength.parameters.append(AbstractType { AbstractPointer { static_cast<unsigned>(AddressSpace::Storage), AbstractType { AbstractArray { AbstractType { TypeVariable { 0 } } } } } });
    auto lengthsOfArrays = list(std::move(arrayLength));
    // std::monostate as the count makes a runtime-sized array, while an unsigned number makes a
    // fixed one.
    auto* runtimeArray = store.arrayType(f32, std::monostate { });
    auto* fixedArray = store.arrayType(f32, 4u);
    EXPECT_TRUE(resolve(lengthsOfArrays, { store.pointerType(AddressSpace::Storage, runtimeArray, AccessMode::Read) }));
    EXPECT_FALSE(resolve(lengthsOfArrays, { store.pointerType(AddressSpace::Storage, fixedArray, AccessMode::Read) }));
    EXPECT_FALSE(resolve(lengthsOfArrays, { store.pointerType(AddressSpace::Storage, runtimeArray, AccessMode::ReadWrite) }));
}

TEST_F(Resolution, StorageTexturesBindTheirChannelFormat)
{
    // textureStore(texture_storage_2d<F, write>, vec2<i32>, vec4<ChannelFormat<F>>)
    OverloadCandidate textureStore { { }, { ValueVariable { 0 } }, { }, AbstractType { store.voidType() } };
    // Value variable 0 is bound to the texel format of the first argument. The third parameter
    // uses the same variable to work out its element type, so the texture decides which vector the
    // call accepts.
    textureStore.parameters.append(AbstractType { AbstractTextureStorage { Types::TextureStorage::Kind::TextureStorage2d, ValueVariable { 0 }, static_cast<unsigned>(AccessMode::Write) } });
    textureStore.parameters.append(AbstractType { store.vectorType(2, store.i32Type()) });
    textureStore.parameters.append(AbstractType { AbstractVector { 4u, AbstractType { AbstractChannelFormat { ValueVariable { 0 } } } } });
    auto candidates = list(std::move(textureStore));

    auto* unsignedTexture = store.textureStorageType(Types::TextureStorage::Kind::TextureStorage2d, TexelFormat::R32uint, AccessMode::Write);
    // The format R32uint has u32 channels, so the third parameter becomes vec4<u32>. The abstract
    // int vector converts to it, while the f32 vector in the last call does not.
    auto selected = resolve(candidates, { unsignedTexture, store.vectorType(2, store.abstractIntType()), store.vectorType(4, store.abstractIntType()) });
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->parameters[2], store.vectorType(4, store.u32Type()));
    EXPECT_FALSE(resolve(candidates, { unsignedTexture, store.vectorType(2, store.i32Type()), store.vectorType(4, store.f32Type()) }));
}

TEST_F(Resolution, CandidatesPrintForDebugging)
{
    auto candidate = binary(Constraints::Number);
    // No parameter uses this variable; it is added to show that value variables print after the
    // type variables.
    candidate.valueVariables.append(ValueVariable { 0 });
    Orrin::StringPrintStream out;
    printInternal(out, candidate);
    auto text = out.toString();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.span8().data()), text.length()), "<type0, val0>(type0, type0) -> type0");

    Orrin::StringPrintStream vectorOut;
    // The element type prints before the size, and the number in val1 is the variable's own index,
    // not its position in a list.
    printInternal(vectorOut, AbstractType { AbstractVector { ValueVariable { 1 }, AbstractType { store.f32Type() } } });
    auto vectorText = vectorOut.toString();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(vectorText.span8().data()), vectorText.length()), "vector<f32, val1>");
}

} // namespace
