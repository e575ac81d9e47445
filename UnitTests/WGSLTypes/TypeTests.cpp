/*
 * Pins the WGSL type model: how types print, how stores share and intern them, their storage
 * layout, conversion ranks and constraints, and how the cache of keys grows and shrinks. Types are
 * immutable records compared by pointer, so a test asks a store for a type and checks whether it
 * gets the same record back. A module store answers common types from one sealed store shared by
 * the whole process and makes only the others itself, which is why many tests watch typeCount and
 * keyCount. Broken preconditions stop the process and are checked with death tests.
 */
#include "WGSL/Constraints.h"
#include "WGSL/TypeStore.h"
#include "WGSL/Types.h"
#include "orrin/text/String.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace WGSL;

// The text is held in a local so that its characters outlive the copy. Reading them as 8-bit is
// enough here, since the expected type spellings are plain ASCII.
std::string spelling(const Type* type)
{
    auto text = type->toString();
    return std::string(reinterpret_cast<const char*>(text.span8().data()), text.length());
}

// Gives each test a new module store and short names for common types. The scalars come from the
// shared store, so asking for them leaves the module store's counts at 0, and the counts show just
// what a test itself makes.
class TypeModel : public ::testing::Test {
protected:
    TypeStore store;
    const Type* i32() { return store.i32Type(); }
    const Type* u32() { return store.u32Type(); }
    const Type* f32() { return store.f32Type(); }
    const Type* f16() { return store.f16Type(); }
    const Type* boolean() { return store.boolType(); }
    const Type* abstractInt() { return store.abstractIntType(); }
    const Type* abstractFloat() { return store.abstractFloatType(); }
    const Type* vec(uint8_t size, const Type* element) { return store.vectorType(size, element); }
    const Type* mat(uint8_t columns, uint8_t rows, const Type* element) { return store.matrixType(columns, rows, element); }
    // The address space comes last and defaults to Function, because the tests that use this
    // helper mostly vary the access mode and the element.
    const Type* reference(AccessMode mode, const Type* element, AddressSpace space = AddressSpace::Function) { return store.referenceType(space, element, mode); }
};

TEST_F(TypeModel, PrintsInWGSLSpelling)
{
    // Some rows hold surprises. Abstract scalars carry their own angle brackets, so a vector of
    // them shows doubled ones. The extra flag on the second reference does not appear in its text.
    // A frexp result prints its fraction type only, not the exponent type.
    struct Case {
        const Type* type;
        const char* expected;
    } cases[] = {
        { abstractInt(), "<AbstractInt>" },
        { abstractFloat(), "<AbstractFloat>" },
        { store.voidType(), "void" },
        { store.samplerComparisonType(), "sampler_comparison" },
        { store.textureExternalType(), "texture_external" },
        { store.accessModeType(), "access_mode" },
        { store.texelFormatType(), "texel_format" },
        { store.addressSpaceType(), "address_space" },
        { vec(2, f16()), "vec2<f16>" },
        { vec(2, abstractInt()), "vec2<<AbstractInt>>" },
        { mat(3, 3, f32()), "mat3x3<f32>" },
        { mat(2, 4, f16()), "mat2x4<f16>" },
        { store.arrayType(i32(), 1u), "array<i32, 1>" },
        { store.arrayType(f32(), std::monostate { }), "array<f32>" },
        { store.referenceType(AddressSpace::Storage, i32(), AccessMode::Read), "ref<storage, i32, read>" },
        { store.referenceType(AddressSpace::Function, i32(), AccessMode::ReadWrite, true), "ref<function, i32, read_write>" },
        { store.pointerType(AddressSpace::Function, vec(2, f32()), AccessMode::ReadWrite), "ptr<function, vec2<f32>, read_write>" },
        { store.atomicType(i32()), "atomic<i32>" },
        { store.textureDepth2dType(), "texture_depth_2d" },
        { store.textureDepthMultisampled2dType(), "texture_depth_multisampled_2d" },
        { store.textureType(Types::Texture::Kind::Texture2d, f32()), "texture_2d<f32>" },
        { store.textureType(Types::Texture::Kind::TextureMultisampled2d, i32()), "texture_multisampled_2d<i32>" },
        { store.textureStorageType(Types::TextureStorage::Kind::TextureStorage2dArray, TexelFormat::RGBA8unorm, AccessMode::Write), "texture_storage_2d_array<rgba8unorm, write>" },
        { store.frexpResultType(f32(), i32()), "__frexp_result<f32>" },
        { store.frexpResultType(vec(2, f32()), vec(2, i32())), "__frexp_result<vec2<f32>>" },
        { store.modfResultType(vec(4, f16()), vec(4, f16())), "__modf_result<vec4<f16>>" },
        { store.atomicCompareExchangeResultType(u32()), "__atomic_compare_exchange_result<u32>" },
        { store.functionType({ i32(), f32() }, store.voidType()), "(i32, f32) -> void" },
        { store.functionType({ }, f32()), "() -> f32" },
    };
    for (auto& [type, expected] : cases)
        EXPECT_EQ(spelling(type), expected);
}

// Every kind's spelling, primitive and texture tables in full, and the one kind printed by name only.
TEST_F(TypeModel, EveryKindSpelling)
{
    const char* primitives[] = { "<AbstractInt>", "i32", "u32", "<AbstractFloat>", "f16", "f32", "void", "bool", "sampler",
        "sampler_comparison", "texture_external", "access_mode", "texel_format", "address_space" };
    const Type* primitiveTypes[] = { abstractInt(), i32(), u32(), abstractFloat(), f16(), f32(), store.voidType(), boolean(), store.samplerType(),
        store.samplerComparisonType(), store.textureExternalType(), store.accessModeType(), store.texelFormatType(), store.addressSpaceType() };
    // The index serves as the expected kind number too, so both arrays have to stay in the order
    // of the Primitive enumeration: i32 is 1 in both, f32 is 5.
    for (unsigned kind = 0; kind < std::size(primitives); ++kind) {
        EXPECT_EQ(std::get<Types::Primitive>(*primitiveTypes[kind]).kind, kind);
        EXPECT_EQ(spelling(primitiveTypes[kind]), primitives[kind]);
    }

    const char* sampled[] = { "texture_1d", "texture_2d", "texture_2d_array", "texture_3d", "texture_cube", "texture_cube_array", "texture_multisampled_2d" };
    // Sampled texture kinds are numbered from 1, so kind 7 reads sampled[6], the multisampled
    // texture.
    for (unsigned kind = 1; kind <= 7; ++kind)
        EXPECT_EQ(spelling(store.textureType(static_cast<Types::Texture::Kind>(kind), u32())), std::string(sampled[kind - 1]) + "<u32>");

    const char* storage[] = { "texture_storage_1d", "texture_storage_2d", "texture_storage_2d_array", "texture_storage_3d" };
    // Storage texture kinds also start at 1, and each must put the format before the access mode.
    for (unsigned kind = 1; kind <= 4; ++kind)
        EXPECT_EQ(spelling(store.textureStorageType(static_cast<Types::TextureStorage::Kind>(kind), TexelFormat::R32float, AccessMode::ReadWrite)), std::string(storage[kind - 1]) + "<r32float, read_write>");

    const Type* depth[] = { store.textureDepth2dType(), store.textureDepth2dArrayType(), store.textureDepthCubeType(), store.textureDepthCubeArrayType(), store.textureDepthMultisampled2dType() };
    const char* depthSpellings[] = { "texture_depth_2d", "texture_depth_2d_array", "texture_depth_cube", "texture_depth_cube_array", "texture_depth_multisampled_2d" };
    for (unsigned i = 0; i < 5; ++i) {
        // Depth texture kinds start at 1 as well, hence i + 1 for the entry at index i.
        EXPECT_EQ(static_cast<unsigned>(std::get<Types::TextureDepth>(*depth[i]).kind), i + 1);
        EXPECT_EQ(spelling(depth[i]), depthSpellings[i]);
    }

    // Printing uses the constructor's name and does not run its callback, so a callback that
    // returns null is enough.
    auto* constructor = store.typeConstructorType("vec2"_s, [](TypeChecker&, AST::ElaboratedTypeExpression&) -> Types::TypeConstructor::Result { return nullptr; });
    EXPECT_EQ(spelling(constructor), "vec2");
    EXPECT_EQ(spelling(store.atomicType(u32())), "atomic<u32>");
    EXPECT_EQ(spelling(store.atomicCompareExchangeResultType(i32())), "__atomic_compare_exchange_result<i32>");
}

TEST_F(TypeModel, TypesStandInConcatenation)
{
    // A type can be passed to makeString directly, by reference, without building its text first.
    auto message = Orrin::makeString("cannot use '"_s, *vec(3, abstractFloat()), "' here"_s);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(message.span8().data()), message.length()), "cannot use 'vec3<<AbstractFloat>>' here");
    // The second character does not fit in 8 bits, so the joined text has to be 16-bit. Its length
    // is 2 + 3 = 5, with "f32" at indices 2 to 4, which shows that the type's 8-bit spelling is
    // widened correctly.
    std::u16string wide = u"\u00e9\u4e2d";
    auto sixteenBit = Orrin::makeString(Orrin::String(std::span<const char16_t>(wide.data(), wide.size())), *f32());
    ASSERT_FALSE(sixteenBit.is8Bit());
    ASSERT_EQ(sixteenBit.length(), 5u);
    EXPECT_EQ(sixteenBit[2], u'f');
    EXPECT_EQ(sixteenBit[4], u'2');
}

TEST_F(TypeModel, KindOutsideItsTablePrintsNothingForThatPart)
{
    // Kind 0 lies before the first table entry. The lookup has to notice this and leave the name
    // out, while the element type still prints.
    auto* texture = store.textureType(static_cast<Types::Texture::Kind>(0), f32());
    EXPECT_EQ(spelling(texture), "<f32>");
}

TEST(TypeStore, SharedStoreHoldsExactlyThePredeclaredTypes)
{
    auto& shared = TypeStore::sharedBuiltinTypes();
    EXPECT_TRUE(shared.isSharedStore());
    EXPECT_TRUE(shared.isSealed());

    // The types every module finds without making one: the named ones, then the cached shapes. A sealed store
    // stops on a query it cannot answer, so each query below shows its type is there.
    const Type* named[] = {
        shared.abstractIntType(), shared.abstractFloatType(), shared.voidType(), shared.boolType(), shared.i32Type(),
        shared.u32Type(), shared.f32Type(), shared.f16Type(), shared.samplerType(), shared.samplerComparisonType(),
        shared.textureExternalType(), shared.accessModeType(), shared.texelFormatType(), shared.addressSpaceType(),
        shared.textureDepth2dType(), shared.textureDepth2dArrayType(), shared.textureDepthCubeType(),
        shared.textureDepthCubeArrayType(), shared.textureDepthMultisampled2dType(),
        shared.atomicType(shared.i32Type()), shared.atomicType(shared.u32Type()),
        shared.atomicCompareExchangeResultType(shared.i32Type()), shared.atomicCompareExchangeResultType(shared.u32Type()),
    };
    // Putting the pointers in a set drops duplicates, so an equal size means that the 23 named
    // types are 23 separate records.
    std::set<const Type*> namedTypes(std::begin(named), std::end(named));
    EXPECT_EQ(namedTypes.size(), std::size(named)) << "two names share a record";

    std::set<const Type*> cached;
    // Each cached shape must be a new record: neither one of the named types nor one already
    // returned for a different query.
    auto add = [&](const Type* type) {
        EXPECT_FALSE(namedTypes.contains(type));
        EXPECT_TRUE(cached.insert(type).second) << spelling(type) << " answered twice";
    };
    // 3 sizes times 7 element types make 21 vectors.
    for (uint8_t size = 2; size <= 4; ++size) {
        for (auto* element : { shared.boolType(), shared.i32Type(), shared.u32Type(), shared.f32Type(), shared.f16Type(), shared.abstractIntType(), shared.abstractFloatType() })
            add(shared.vectorType(size, element));
    }
    // 3 column counts, 3 row counts and 3 float types make 27 matrices.
    for (uint8_t columns = 2; columns <= 4; ++columns) {
        for (uint8_t rows = 2; rows <= 4; ++rows) {
            for (auto* element : { shared.f32Type(), shared.f16Type(), shared.abstractFloatType() })
                add(shared.matrixType(columns, rows, element));
        }
    }
    using TextureKind = Types::Texture::Kind;
    // 7 kinds times 3 element types make 21 sampled textures. f16 is not among the elements, since
    // no shared texture has it.
    for (auto kind : { TextureKind::Texture1d, TextureKind::Texture2d, TextureKind::TextureMultisampled2d, TextureKind::Texture2dArray,
             TextureKind::Texture3d, TextureKind::TextureCube, TextureKind::TextureCubeArray }) {
        for (auto* element : { shared.i32Type(), shared.u32Type(), shared.f32Type() })
            add(shared.textureType(kind, element));
    }
    std::pair<const Type*, const Type*> frexpPairs[] = { { shared.f32Type(), shared.i32Type() }, { shared.f16Type(), shared.i32Type() }, { shared.abstractFloatType(), shared.abstractIntType() } };
    // Each of the 3 pairs gives one scalar result and three vector results, 12 in all. The
    // fraction and exponent vectors must have the same size.
    for (auto [fract, exp] : frexpPairs) {
        add(shared.frexpResultType(fract, exp));
        for (uint8_t size = 2; size <= 4; ++size)
            add(shared.frexpResultType(shared.vectorType(size, fract), shared.vectorType(size, exp)));
    }
    // Again 3 times 4 = 12 results; here both members have the same type.
    for (auto* element : { shared.f32Type(), shared.f16Type(), shared.abstractFloatType() }) {
        add(shared.modfResultType(element, element));
        for (uint8_t size = 2; size <= 4; ++size)
            add(shared.modfResultType(shared.vectorType(size, element), shared.vectorType(size, element)));
    }

    // Nothing else is in the store, and every cached shape has its key (the named types have none).
    EXPECT_EQ(shared.typeCount(), namedTypes.size() + cached.size());
    EXPECT_EQ(shared.cache().keyCount(), cached.size());
}

TEST_F(TypeModel, ModuleStoreReturnsSharedRecords)
{
    auto& shared = TypeStore::sharedBuiltinTypes();
    // Pointer equality across two stores: the module store passes on the shared record instead of
    // making a copy.
    EXPECT_EQ(store.i32Type(), shared.i32Type());
    EXPECT_EQ(store.textureDepthCubeArrayType(), shared.textureDepthCubeArrayType());
    EXPECT_EQ(store.atomicCompareExchangeResultType(i32()), shared.atomicCompareExchangeResultType(shared.i32Type()));

    const Type* common[] = {
        vec(3, f32()), vec(4, boolean()), vec(2, abstractFloat()), mat(4, 2, abstractFloat()), mat(2, 3, f16()),
        store.textureType(Types::Texture::Kind::TextureCubeArray, u32()),
        store.frexpResultType(f32(), i32()), store.frexpResultType(vec(3, abstractFloat()), vec(3, abstractInt())),
        store.modfResultType(f16(), f16()), store.modfResultType(vec(2, f32()), vec(2, f32())),
    };
    for (auto* type : common)
        EXPECT_NE(type, nullptr);
    // Ten composites were asked for above, and none of them may leave a record or a key in the
    // module store.
    EXPECT_EQ(store.typeCount(), 0u);
    EXPECT_EQ(store.cache().keyCount(), 0u);
    EXPECT_EQ(vec(3, f32()), TypeStore::sharedBuiltinTypes().vectorType(3, shared.f32Type()));
}

// Every predeclared composite is answered from the shared store: asking a module store for all of them
// makes nothing, and together with the shared store's count this pins its contents exactly.
TEST_F(TypeModel, EveryPredeclaredCompositeComesFromTheSharedStore)
{
    const Type* vectorElements[] = { boolean(), i32(), u32(), f32(), f16(), abstractInt(), abstractFloat() };
    const Type* floats[] = { f32(), f16(), abstractFloat() };
    std::vector<const Type*> seen;
    for (uint8_t size = 2; size <= 4; ++size) {
        // Asks for the vector elements in another order than the shared store test; the order must
        // not matter to the lookup.
        for (auto* element : vectorElements)
            seen.push_back(vec(size, element));
    }
    for (uint8_t columns = 2; columns <= 4; ++columns) {
        for (uint8_t rows = 2; rows <= 4; ++rows) {
            for (auto* element : floats)
                seen.push_back(mat(columns, rows, element));
        }
    }
    for (unsigned kind = 1; kind <= 7; ++kind) {
        for (auto* element : { i32(), u32(), f32() })
            seen.push_back(store.textureType(static_cast<Types::Texture::Kind>(kind), element));
    }
    std::pair<const Type*, const Type*> frexpPairs[] = { { f32(), i32() }, { f16(), i32() }, { abstractFloat(), abstractInt() } };
    for (auto [fract, exp] : frexpPairs) {
        seen.push_back(store.frexpResultType(fract, exp));
        for (uint8_t size = 2; size <= 4; ++size)
            seen.push_back(store.frexpResultType(vec(size, fract), vec(size, exp)));
    }
    for (auto* element : floats) {
        seen.push_back(store.modfResultType(element, element));
        for (uint8_t size = 2; size <= 4; ++size)
            seen.push_back(store.modfResultType(vec(size, element), vec(size, element)));
    }
    // The same 93 shapes as in the shared store test: 21 vectors, 27 matrices, 21 textures, 12
    // frexp and 12 modf results.
    EXPECT_EQ(seen.size(), 93u);
    EXPECT_EQ(store.typeCount(), 0u);
    EXPECT_EQ(store.cache().keyCount(), 0u);
    // std::unique only compares neighbours, so the pointers are sorted first. If it returns the
    // end, no two of the 93 queries gave the same record.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());

    // Just outside the lists: made in the module store.
    vec(2, store.samplerType());
    mat(2, 2, i32());
    store.textureType(Types::Texture::Kind::Texture2d, f16());
    // Exactly three: vec2<sampler>, mat2x2<i32> and texture_2d<f16>. Their element types come from
    // the shared store and do not count.
    EXPECT_EQ(store.typeCount(), 3u);
}

TEST_F(TypeModel, InterningGivesOneRecordPerDistinctType)
{
    // Composites with an element made in this store are made here as well. Interning does not
    // judge whether WGSL allows a shape, so even a vector of arrays gets its record.
    auto* arrayOfF32 = store.arrayType(f32(), 4u);
    auto* vectorOfArrays = vec(3, arrayOfF32);
    EXPECT_EQ(store.typeCount(), 2u);
    EXPECT_EQ(vec(3, arrayOfF32), vectorOfArrays);
    EXPECT_EQ(store.arrayType(f32(), 4u), arrayOfF32);
    // Asking for both types again has added nothing.
    EXPECT_EQ(store.typeCount(), 2u);

    // The last argument is part of the key although the spelling does not show it, so these two
    // references print alike but are different types.
    EXPECT_NE(store.referenceType(AddressSpace::Function, i32(), AccessMode::ReadWrite, false), store.referenceType(AddressSpace::Function, i32(), AccessMode::ReadWrite, true));
    EXPECT_EQ(store.pointerType(AddressSpace::Private, f32(), AccessMode::ReadWrite), store.pointerType(AddressSpace::Private, f32(), AccessMode::ReadWrite));
    // The address space distinguishes pointers that agree in everything else.
    EXPECT_NE(store.pointerType(AddressSpace::Private, f32(), AccessMode::ReadWrite), store.pointerType(AddressSpace::Workgroup, f32(), AccessMode::ReadWrite));

    // Not held by the shared store, so made here even for the commonest arguments.
    size_t before = store.typeCount();
    store.textureStorageType(Types::TextureStorage::Kind::TextureStorage2d, TexelFormat::RGBA8unorm, AccessMode::Write);
    store.pointerType(AddressSpace::Function, i32(), AccessMode::ReadWrite);
    EXPECT_EQ(store.typeCount(), before + 2);
}

// Nodes may lie anywhere, even below 4 GiB: no array size kind may share a key with another.
TEST_F(TypeModel, ArraySizeKindsNeverShareAKey)
{
    // Three counts that could easily be confused: no count at all, a count of 0 and a count of 1.
    // Each needs its own record, and a count of 0 must not read as runtime-sized.
    auto* runtime = store.arrayType(f32(), std::monostate { });
    auto* fixedZero = store.arrayType(f32(), 0u);
    auto* fixedOne = store.arrayType(f32(), 1u);
    EXPECT_NE(runtime, fixedZero);
    EXPECT_NE(fixedZero, fixedOne);
    EXPECT_TRUE(std::get<Types::Array>(*runtime).isRuntimeSized());
    EXPECT_TRUE(std::get<Types::Array>(*fixedZero).isCreationFixed());

    // Only the identity of a count expression is used: fake addresses with low bits that equal the counts.
    auto* expressionA = reinterpret_cast<AST::Expression*>(uintptr_t { 0x1000 });
    auto* expressionB = reinterpret_cast<AST::Expression*>(uintptr_t { 0x2000 });
    auto* overrideA = store.arrayType(f32(), expressionA);
    auto* overrideB = store.arrayType(f32(), expressionB);
    // The count has the same bits as expressionA's address, so the two arrays can only be told
    // apart if the key also records the kind of count.
    auto* fixedSameBits = store.arrayType(f32(), 0x1000u);
    EXPECT_NE(overrideA, overrideB);
    EXPECT_NE(overrideA, fixedSameBits);
    EXPECT_EQ(store.arrayType(f32(), expressionA), overrideA);

    // A null expression is still an expression count: its zero bits must not make it the
    // runtime-sized array or the array with a fixed count of 0.
    auto* expressionZero = reinterpret_cast<AST::Expression*>(uintptr_t { 0 });
    EXPECT_NE(store.arrayType(f32(), expressionZero), runtime);
    EXPECT_NE(store.arrayType(f32(), expressionZero), fixedZero);
}

TEST_F(TypeModel, AtomicsAreTheTwoNamedRecords)
{
    EXPECT_EQ(store.atomicType(i32()), store.atomicType(i32()));
    EXPECT_NE(store.atomicType(i32()), store.atomicType(u32()));
    // Both atomic types are predeclared, so they too come from the shared store.
    EXPECT_EQ(store.typeCount(), 0u);
}

TEST_F(TypeModel, AtomicOfNonIntegerStops)
{
    // Each pattern pins the source file, the function and the failed condition but leaves the line
    // number open, so moving code within the file does not break the test. The death runs in a
    // child process, and the store here is untouched by it.
    EXPECT_DEATH(store.atomicType(f32()), "WGSL/TypeStore\\.cpp:[0-9]+: .*::atomicType\\(.*: element == m_u32");
    EXPECT_DEATH(store.atomicType(vec(2, i32())), "WGSL/TypeStore\\.cpp:[0-9]+: .*::atomicType\\(.*: element == m_u32");
    EXPECT_DEATH(store.atomicCompareExchangeResultType(f32()), "WGSL/TypeStore\\.cpp:[0-9]+: .*::atomicCompareExchangeResultType\\(.*: element == m_u32");
}

TEST(TypeStore, SealedSharedStoreRefusesNewTypes)
{
    auto& shared = TypeStore::sharedBuiltinTypes();
    // Keys it holds are answered.
    EXPECT_NE(shared.vectorType(4, shared.f16Type()), nullptr);
    // The shared store must not grow once it is sealed, since other stores hand out its records. A
    // module store makes both of these types without trouble, as other tests show.
    EXPECT_DEATH(shared.arrayType(shared.f32Type(), 3u), "WGSL/TypeStore\\.cpp:[0-9]+: .*::allocateType\\(.*: !m_isSealed");
    EXPECT_DEATH(shared.vectorType(2, shared.samplerType()), "WGSL/TypeStore\\.cpp:[0-9]+: .*::allocateType\\(.*: !m_isSealed");
}

// Eight compilations start at once in a fresh process, so each races to build the shared store.
void makeFirstUseOnEightThreads()
{
    // Each thread owns three neighbouring slots, so the threads write without a lock. The vector
    // gets its full size here because growing it while they run would move the slots.
    std::vector<const Type*> seen(8 * 3);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < 8; ++i) {
        // The index is captured by value, since the loop changes it while the threads run; the
        // vector is captured by reference, so it must outlive them, which the joins below ensure.
        threads.emplace_back([i, &seen] {
            // This store ends with the lambda, but the three recorded types belong to the shared
            // store, which remains.
            TypeStore store;
            seen[i * 3] = store.f32Type();
            seen[i * 3 + 1] = store.vectorType(3, store.f32Type());
            seen[i * 3 + 2] = store.frexpResultType(store.vectorType(4, store.f16Type()), store.vectorType(4, store.i32Type()));
        });
    }
    // The slots may be read only after all threads have been joined.
    for (auto& thread : threads)
        thread.join();
    bool same = true;
    for (unsigned i = 1; i < 8; ++i) {
        // Every thread is compared with the first one, slot by slot. The last condition also rules
        // out null, which would otherwise compare equal on all threads.
        for (unsigned j = 0; j < 3; ++j)
            same = same && seen[i * 3 + j] == seen[j] && seen[j];
    }
    // 116 is the 23 named types plus the 93 cached shapes: a race that built the store twice or
    // lost entries would show up as differing pointers or another count.
    if (!same || TypeStore::sharedBuiltinTypes().typeCount() != 116)
        std::_Exit(1);
    // The exit code is the only result the parent test sees. _Exit skips static destructors, so
    // nothing in the teardown can change it.
    std::_Exit(0);
}

TEST(TypeStore, EightThreadsMakeTheirFirstUseAtOnce)
{
    // The threadsafe style runs the body in a freshly started copy of this program, where nothing has
    // touched the shared store yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Under ThreadSanitizer a race is only reported, and the child still exits with 0: refuse its report.
    EXPECT_EXIT(makeFirstUseOnEightThreads(), ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("ThreadSanitizer")));
}

TEST_F(TypeModel, TexelFormatsSampleAsTheirChannelType)
{
    // Formats ending in uint give u32 and those in sint give i32. The rest give f32, and that
    // includes the normalized ones and ufloat, however few bits a channel has.
    struct Case {
        TexelFormat format;
        const Type* expected;
    } cases[] = {
        { TexelFormat::R32uint, u32() }, { TexelFormat::RGB10A2uint, u32() }, { TexelFormat::RGBA8sint, i32() },
        { TexelFormat::BGRA8unorm, f32() }, { TexelFormat::RG11B10ufloat, f32() }, { TexelFormat::R16snorm, f32() },
        { TexelFormat::RGB10A2unorm, f32() }, { TexelFormat::RG32sint, i32() }, { TexelFormat::RGBA16uint, u32() },
    };
    for (auto& [format, expected] : cases)
        EXPECT_EQ(shaderTypeForTexelFormat(format, store), expected) << static_cast<unsigned>(format);
}

TEST_F(TypeModel, Predicates)
{
    EXPECT_TRUE(store.textureType(Types::Texture::Kind::Texture2d, f32())->isStorable());
    EXPECT_TRUE(store.textureDepth2dType()->isStorable());
    EXPECT_TRUE(store.samplerType()->isStorable());
    EXPECT_FALSE(abstractInt()->isStorable());
    // Being constructible and being storable are separate questions: abstract int is the former
    // but not the latter, and so is the frexp result further down.
    EXPECT_TRUE(abstractInt()->isConstructible());
    EXPECT_FALSE(store.voidType()->isConstructible());
    EXPECT_FALSE(store.arrayType(f32(), std::monostate { })->isConstructible());
    EXPECT_TRUE(store.arrayType(f32(), 3u)->isConstructible());
    // A runtime-sized array can be shared with the host although it cannot be constructed, because
    // its length is unknown when the program is compiled.
    EXPECT_TRUE(store.arrayType(f32(), std::monostate { })->isHostShareable());
    EXPECT_FALSE(boolean()->isHostShareable());
    // The answer for a vector follows its element: bool cannot be shared with the host, so neither
    // can a vector of bool.
    EXPECT_FALSE(vec(3, boolean())->isHostShareable());
    EXPECT_TRUE(store.atomicType(u32())->isHostShareable());
    EXPECT_FALSE(store.frexpResultType(f32(), i32())->isStorable());
    EXPECT_TRUE(store.frexpResultType(f32(), i32())->isConstructible());

    // A fixed count whose total size exceeds 32 bits still has a fixed footprint.
    auto* huge = store.arrayType(vec(4, f32()), 0xffffffffu);
    EXPECT_TRUE(huge->hasFixedFootprint());
    EXPECT_TRUE(huge->hasCreationFixedFootprint());
    EXPECT_FALSE(store.arrayType(f32(), std::monostate { })->hasFixedFootprint());
    // The count is an override expression, settled after the module is made. The footprint is
    // therefore fixed but not known at creation. The address is made up; these predicates only
    // need to see that the count is an expression.
    auto* overrideSized = store.arrayType(f32(), reinterpret_cast<AST::Expression*>(uintptr_t { 0x40 }));
    EXPECT_TRUE(overrideSized->hasFixedFootprint());
    EXPECT_FALSE(overrideSized->hasCreationFixedFootprint());
    EXPECT_TRUE(overrideSized->containsOverrideArray());
    EXPECT_FALSE(overrideSized->containsRuntimeArray());

    EXPECT_TRUE(store.textureExternalType()->isTexture());
    EXPECT_TRUE(store.textureDepthCubeType()->isTexture());
    EXPECT_FALSE(store.samplerType()->isTexture());
    EXPECT_TRUE(store.samplerComparisonType()->isSampler());
    EXPECT_FALSE(store.textureExternalType()->isSampler());

    EXPECT_TRUE(isPrimitive(f32(), Types::Primitive::F32));
    // Null is a valid question for both helpers and gets the answer false, so callers need no
    // check of their own.
    EXPECT_FALSE(isPrimitive(nullptr, Types::Primitive::F32));
    EXPECT_FALSE(isPrimitive(vec(2, f32()), Types::Primitive::F32));
    // This helper requires a reference and tests the type behind it; a bare u32 gives false, while
    // isPrimitive above takes the bare type.
    EXPECT_TRUE(isPrimitiveReference(reference(AccessMode::Read, u32()), Types::Primitive::U32));
    EXPECT_FALSE(isPrimitiveReference(u32(), Types::Primitive::U32));
    EXPECT_FALSE(isPrimitiveReference(nullptr, Types::Primitive::U32));

    // The search goes through the reference to the array it refers to.
    EXPECT_TRUE(reference(AccessMode::ReadWrite, store.arrayType(u32(), std::monostate { }))->containsRuntimeArray());
}

TEST_F(TypeModel, LayoutNumbers)
{
    // Matrix columns are padded to their alignment: mat2x3<f32> has 2 columns of 12 bytes, each
    // rounded up to 16, which gives 32, while mat3x2<f32> is 3 times 8 = 24. Array elements are
    // padded in the same way, so 2 elements of vec3<f32> take 32 bytes. A runtime-sized array
    // reports the size of a single element.
    struct Case {
        const Type* type;
        unsigned size;
        unsigned alignment;
    } cases[] = {
        { i32(), 4, 4 }, { f16(), 2, 2 }, { boolean(), 1, 1 },
        { vec(3, f32()), 12, 16 }, { vec(2, f16()), 4, 4 }, { vec(3, f16()), 6, 8 }, { vec(3, boolean()), 3, 4 }, { vec(4, f32()), 16, 16 },
        { mat(2, 3, f32()), 32, 16 }, { mat(3, 2, f32()), 24, 8 }, { mat(2, 2, f16()), 8, 4 }, { mat(3, 3, f32()), 48, 16 }, { mat(4, 4, f16()), 32, 8 },
        { store.arrayType(f32(), 4u), 16, 4 }, { store.arrayType(vec(3, f32()), 2u), 32, 16 }, { store.arrayType(vec(3, f32()), 4u), 64, 16 },
        { store.arrayType(f32(), std::monostate { }), 4, 4 },
        { store.frexpResultType(f32(), i32()), 8, 4 }, { store.frexpResultType(vec(3, f32()), vec(3, i32())), 24, 16 },
        { store.modfResultType(vec(4, f32()), vec(4, f32())), 32, 16 },
        { store.atomicType(u32()), 4, 4 },
    };
    for (auto& [type, size, alignment] : cases) {
        SCOPED_TRACE(spelling(type));
        // The optional is dereferenced on the next line, so a type without a size has to end the
        // test here.
        ASSERT_TRUE(type->maybeSize());
        EXPECT_EQ(*type->maybeSize(), size);
        EXPECT_EQ(type->size(), size);
        EXPECT_EQ(type->alignment(), alignment);
    }
    EXPECT_EQ(std::get<Types::Array>(*store.arrayType(f32(), 4u)).stride(), 4u);
    // A vec3<f32> is 12 bytes with alignment 16, so the step from one element to the next is 16.
    EXPECT_EQ(std::get<Types::Array>(*store.arrayType(vec(3, f32()), 2u)).stride(), 16u);
    EXPECT_FALSE(store.samplerType()->maybeSize());
    // Abstract scalars have no size, nor do vectors of them; asking must not stop the process.
    EXPECT_FALSE(abstractInt()->maybeSize());
    EXPECT_FALSE(vec(2, abstractInt())->maybeSize());
    EXPECT_FALSE(vec(3, abstractFloat())->maybeSize());
    EXPECT_FALSE(store.textureDepth2dType()->maybeSize());
    EXPECT_FALSE(reference(AccessMode::Read, f32())->maybeSize());
}

TEST_F(TypeModel, OversizedArraysSaturate)
{
    // 0x20000000 elements of 16 bytes are 0x200000000 bytes, which does not fit in 32 bits. The
    // size stops at the maximum; wrapping round would have given 0.
    EXPECT_EQ(store.arrayType(vec(4, f32()), 0x20000000u)->size(), 0xffffffffu);
    // A size that is already at the maximum must stay there when it is multiplied again.
    EXPECT_EQ(store.arrayType(store.arrayType(vec(4, f32()), 0x20000000u), 2u)->size(), 0xffffffffu);
    // 0x3fffffff times 4 is 0xfffffffc, which just fits, so the exact size has to come back and
    // not the maximum.
    EXPECT_EQ(store.arrayType(f32(), 0x3fffffffu)->size(), 0xfffffffcu);
}

TEST_F(TypeModel, LayoutBrokenInvariantsStop)
{
    // Asking for the alignment of a type without a layout is a caller's error and stops, unlike
    // maybeSize, which answers such a type with nothing.
    EXPECT_DEATH(store.samplerType()->alignment(), "WGSL/TypeLayout\\.cpp:[0-9]+: .*::primitiveAlignment\\(.*: NOT REACHED");
    EXPECT_DEATH(reference(AccessMode::Read, f32())->alignment(), "WGSL/TypeLayout\\.cpp:[0-9]+: .*::alignment\\(.*: NOT REACHED");
    // size() demands the result that maybeSize() merely offers, so it is meant for types known to
    // have a size.
    EXPECT_DEATH(store.textureDepth2dType()->size(), "WGSL/TypeLayout\\.cpp:[0-9]+: .*::size\\(.*: result");
    // Here even maybeSize stops: an array is expected to have an innermost element with a size,
    // and a sampler has none.
    EXPECT_DEATH(store.arrayType(store.samplerType(), 2u)->maybeSize(), "WGSL/TypeLayout\\.cpp:[0-9]+: .*::maybeSize\\(.*: innermostSize");
}

TEST_F(TypeModel, Packing)
{
    // The value is a set of flags. A three-component vector gives 17, also when seen through a
    // reference, and an array of such vectors adds 8 for 25.
    auto* arrayOfVec3 = store.arrayType(vec(3, f32()), 2u);
    EXPECT_EQ(packingOf(store.arrayType(arrayOfVec3, 2u)), Packing::Packed | Packing::Vec3 | Packing::PArray);
    EXPECT_EQ(static_cast<unsigned>(packingOf(arrayOfVec3)), 25u);
    EXPECT_EQ(static_cast<unsigned>(packingOf(vec(4, f32()))), 2u);
    // Null is accepted and gives the same 2 as types that need no packing.
    EXPECT_EQ(static_cast<unsigned>(packingOf(nullptr)), 2u);
    EXPECT_EQ(static_cast<unsigned>(packingOf(reference(AccessMode::Read, vec(3, f32())))), 17u);
    // The number of rows decides, because a column is a vector of that length: 4 columns of vec3
    // are packed, 3 columns of vec4 are not.
    EXPECT_EQ(static_cast<unsigned>(packingOf(mat(4, 3, f32()))), 17u);
    EXPECT_EQ(static_cast<unsigned>(packingOf(mat(3, 4, f32()))), 2u);
    EXPECT_EQ(static_cast<unsigned>(packingOf(store.arrayType(f32(), 2u))), 2u);
}

TEST_F(TypeModel, ConversionRanks)
{
    auto none = ConversionRank::none;
    // Lower ranks are better and 0 means no conversion. Abstract int prefers i32 (3), u32 (4),
    // abstract float (5), f32 (6) and f16 (7), in that order; abstract float prefers f32 (1) to
    // f16 (2). Concrete types do not convert to each other. A composite takes the rank of its
    // elements, provided that its shape matches: size, columns and rows, or the kind of array
    // count. A reference counts as its value if it can be read, and null on either side gives
    // none.
    struct Case {
        const Type* from;
        const Type* to;
        unsigned rank;
    } cases[] = {
        { abstractInt(), f16(), 7 }, { abstractInt(), i32(), 3 }, { abstractInt(), u32(), 4 }, { abstractInt(), abstractFloat(), 5 },
        { abstractInt(), f32(), 6 }, { abstractFloat(), f32(), 1 }, { abstractFloat(), f16(), 2 },
        { abstractFloat(), i32(), none }, { i32(), abstractInt(), none }, { i32(), i32(), 0 }, { i32(), u32(), none },
        { f32(), f16(), none }, { boolean(), i32(), none }, { abstractInt(), boolean(), none },
        { vec(3, abstractInt()), vec(3, f32()), 6 }, { vec(3, abstractInt()), vec(2, f32()), none },
        { mat(2, 3, abstractFloat()), mat(2, 3, f16()), 2 }, { mat(2, 3, abstractFloat()), mat(3, 2, f16()), none },
        { store.arrayType(abstractInt(), 3u), store.arrayType(u32(), 3u), 4 }, { store.arrayType(abstractInt(), 3u), store.arrayType(u32(), 4u), none },
        { store.arrayType(abstractInt(), std::monostate { }), store.arrayType(i32(), std::monostate { }), 3 },
        { store.arrayType(abstractInt(), 3u), store.arrayType(i32(), std::monostate { }), none },
        { reference(AccessMode::ReadWrite, i32()), i32(), 0 }, { reference(AccessMode::Write, i32()), i32(), none },
        { i32(), reference(AccessMode::ReadWrite, i32()), 0 }, { reference(AccessMode::Read, abstractInt()), f32(), 6 },
        { store.frexpResultType(abstractFloat(), abstractInt()), store.frexpResultType(f32(), i32()), 1 },
        { store.modfResultType(abstractFloat(), abstractFloat()), store.frexpResultType(f32(), i32()), none },
        { store.atomicCompareExchangeResultType(i32()), store.atomicCompareExchangeResultType(u32()), none },
        { nullptr, i32(), none }, { i32(), nullptr, none },
    };
    for (auto& [from, to, rank] : cases) {
        // The table contains null types, and spelling would dereference them, so the trace message
        // names them itself.
        SCOPED_TRACE((from ? spelling(from) : "null") + " -> " + (to ? spelling(to) : "null"));
        EXPECT_EQ(conversionRank(from, to).rawValue(), rank);
    }
}

TEST_F(TypeModel, Constraints)
{
    EXPECT_TRUE(satisfies(abstractInt(), Constraint::F32));
    EXPECT_FALSE(satisfies(abstractInt(), Constraint::Bool));
    // One matching alternative is enough: abstract int is no bool, but it can become u32.
    EXPECT_TRUE(satisfies(abstractInt(), Constraint::Bool | Constraint::U32));
    EXPECT_FALSE(satisfies(abstractFloat(), Constraint::I32));
    EXPECT_TRUE(satisfies(abstractFloat(), Constraint::F16));
    // The empty constraint accepts everything, even null; with another constraint, null fails.
    EXPECT_TRUE(satisfies(nullptr, Constraint::None));
    EXPECT_TRUE(satisfies(store.samplerType(), Constraint::None));
    EXPECT_FALSE(satisfies(nullptr, Constraint::I32));
    // A vector does not satisfy a scalar constraint through its element, whereas a reference on
    // the next line is judged by the type behind it, even if it is write-only.
    EXPECT_FALSE(satisfies(vec(2, i32()), Constraint::I32));
    EXPECT_TRUE(satisfies(reference(AccessMode::Write, i32()), Constraint::I32));
    EXPECT_FALSE(satisfies(store.voidType(), Constraints::Scalar));
    EXPECT_TRUE(satisfies(boolean(), Constraint::Bool));

    // i32 would come first for abstract int but is not allowed here, so the next in rank is taken:
    // u32 before f32.
    EXPECT_EQ(satisfyOrPromote(abstractInt(), Constraint::U32 | Constraint::F32, store), u32());
    EXPECT_EQ(satisfyOrPromote(abstractFloat(), Constraint::F16 | Constraint::F32, store), f32());
    // This constraint admits abstract numbers, so the type stays abstract; with the concrete one
    // on the next line it becomes i32.
    EXPECT_EQ(satisfyOrPromote(abstractInt(), Constraints::Number, store), abstractInt());
    EXPECT_EQ(satisfyOrPromote(abstractInt(), Constraints::ConcreteNumber, store), i32());
    EXPECT_EQ(satisfyOrPromote(abstractInt(), Constraint::Bool, store), nullptr);
    EXPECT_EQ(satisfyOrPromote(abstractFloat(), Constraints::Integer, store), nullptr);
    EXPECT_EQ(satisfyOrPromote(f32(), Constraints::Integer, store), nullptr);
    // For a real constraint the answer is the value type behind the reference. With the empty
    // constraint below nothing has to be tested, and the reference itself comes back.
    EXPECT_EQ(satisfyOrPromote(reference(AccessMode::Read, u32()), Constraints::Integer, store), u32());
    auto* ref = reference(AccessMode::Read, u32());
    EXPECT_EQ(satisfyOrPromote(ref, Constraint::None, store), ref);
    EXPECT_EQ(satisfyOrPromote(vec(2, f32()), Constraints::Float, store), nullptr);
}

TEST_F(TypeModel, Concretize)
{
    // The default concrete types are i32 for abstract int and f32 for abstract float; a type that
    // is already concrete comes back unchanged.
    EXPECT_EQ(concretize(abstractInt(), store), i32());
    EXPECT_EQ(concretize(abstractFloat(), store), f32());
    EXPECT_EQ(concretize(f16(), store), f16());
    EXPECT_EQ(concretize(vec(2, abstractFloat()), store), TypeStore::sharedBuiltinTypes().vectorType(2, f32()));
    // Composites are rebuilt around their concrete element and keep their shape, here the count of
    // 3. Interning then makes the result the same record as the type asked for directly.
    EXPECT_EQ(concretize(store.arrayType(abstractInt(), 3u), store), store.arrayType(i32(), 3u));
    EXPECT_EQ(concretize(mat(3, 2, abstractFloat()), store), mat(3, 2, f32()));
    EXPECT_EQ(concretize(store.frexpResultType(abstractFloat(), abstractInt()), store), store.frexpResultType(f32(), i32()));
    EXPECT_EQ(concretize(store.modfResultType(vec(3, abstractFloat()), vec(3, abstractFloat())), store), store.modfResultType(vec(3, f32()), vec(3, f32())));
    auto* compareExchange = store.atomicCompareExchangeResultType(i32());
    EXPECT_EQ(concretize(compareExchange, store), compareExchange);
    auto* pointer = store.pointerType(AddressSpace::Function, i32(), AccessMode::ReadWrite);
    EXPECT_EQ(concretize(pointer, store), pointer);
    EXPECT_EQ(concretize(store.atomicType(i32()), store), store.atomicType(i32()));
    // Null means that there is no concrete value type. A reference gives null too and is not read
    // through, so a caller has to load the value first.
    EXPECT_EQ(concretize(reference(AccessMode::Read, i32()), store), nullptr);
    EXPECT_EQ(concretize(store.textureType(Types::Texture::Kind::Texture2d, f32()), store), nullptr);
    EXPECT_EQ(concretize(store.voidType(), store), nullptr);
    EXPECT_EQ(concretize(store.samplerType(), store), nullptr);
    // The failure of the element passes up to the vector around it.
    EXPECT_EQ(concretize(vec(2, store.samplerType()), store), nullptr);
    EXPECT_EQ(concretize(nullptr, store), nullptr);
}

TEST_F(TypeModel, CacheShrinkForgetsNewestKeys)
{
    auto& cache = store.cache();
    cache.shrink(0);
    EXPECT_EQ(cache.keyCount(), 0u);

    std::vector<const Type*> arrays;
    // Only the counts differ, and the element i32 needs no key in this store, so the 40 arrays
    // give exactly 40 keys, with the key at position i belonging to count i.
    for (unsigned i = 0; i < 40; ++i)
        arrays.push_back(store.arrayType(i32(), i));
    EXPECT_EQ(cache.keyCount(), 40u);
    unsigned slotsBefore = cache.tableSlotCount();

    // Shrinking to more keys than there are changes nothing; the number is an upper limit, not a
    // size to grow to.
    cache.shrink(50);
    EXPECT_EQ(cache.keyCount(), 40u);

    // The newest keys go first: the arrays with counts 38 and 39 are forgotten, and count 37 is
    // the last one still known.
    cache.shrink(38);
    EXPECT_EQ(cache.keyCount(), 38u);
    // keyCount and entryCount have to agree after a shrink, otherwise a forgotten key could still
    // be found.
    EXPECT_EQ(cache.entryCount(), 38u);
    EXPECT_EQ(store.arrayType(i32(), 37u), arrays[37]);

    cache.shrink(2);
    EXPECT_EQ(cache.entryCount(), 2u);
    EXPECT_LT(cache.tableSlotCount(), slotsBefore);
    // Two keys remain, for the counts 0 and 1, and the older of the arrays are still found in the
    // table after it was rebuilt smaller.
    EXPECT_EQ(store.arrayType(i32(), 1u), arrays[1]);
}

// Each forgotten key is one removal: a table of more than 8 slots that falls below one key per 6 slots is
// rebuilt at half its slots, and at no other time.
TEST_F(TypeModel, CacheShrinkHalvesTheTableByTheRemovalRule)
{
    auto& cache = store.cache();
    for (unsigned i = 0; i < 100; ++i)
        store.arrayType(u32(), i);
    unsigned slots = cache.tableSlotCount();
    ASSERT_GT(slots, 8u);
    // Keys are dropped one at a time, so each call is one removal and the table can halve at most
    // once per step.
    for (unsigned keys = 99; keys > 0; --keys) {
        cache.shrink(keys);
        // The test keeps its own copy of the rule and compares after each step. A table of 256
        // slots would stay at 43 keys, since 6 * 43 = 258, and halve at 42, since 6 * 42 = 252 is
        // below 256. At 8 slots the halving ends, however few keys are left.
        if (slots > 8 && 6 * keys < slots)
            slots /= 2;
        ASSERT_EQ(cache.tableSlotCount(), slots) << keys << " keys";
        ASSERT_EQ(cache.entryCount(), keys);
    }
}

} // namespace

namespace {

TEST(PrimitiveStructKeys, MemberNamesGiveMemberIndices)
{
    using Kind = WGSL::Types::PrimitiveStruct::Kind;
    // The kind selects one map from the table, and the member name is looked up in it; the result
    // is the member's index, or nothing for an unknown name.
    auto key = [](Kind kind, const char* name) {
        return WGSL::Types::PrimitiveStruct::keys[static_cast<unsigned>(kind)].get(Orrin::String(std::span<const char>(name, std::strlen(name))));
    };
    EXPECT_EQ(key(Kind::FrexpResult, "fract"), 0u);
    EXPECT_EQ(key(Kind::FrexpResult, "exp"), 1u);
    EXPECT_EQ(key(Kind::ModfResult, "whole"), 1u);
    EXPECT_EQ(key(Kind::AtomicCompareExchangeResult, "old_value"), 0u);
    EXPECT_EQ(key(Kind::AtomicCompareExchangeResult, "exchanged"), 1u);
    // Names belong to their own kind: "exp" is a member of the frexp result but not of the modf
    // result. The lookup is also case-sensitive, as the next line shows.
    EXPECT_FALSE(key(Kind::ModfResult, "exp"));
    EXPECT_FALSE(key(Kind::FrexpResult, "Fract"));
}

} // namespace
