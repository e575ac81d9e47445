/*
 * Hands out type records so that asking for the same vector, array or pointer twice gives the same
 * pointer back. A request is packed into a key record and encoded into five numbers, then looked
 * up in the recent answers, the shared store where that applies, and the store's own map; a record
 * is allocated when all of these miss. Struct, function and type constructor types bypass the
 * cache and get a new record per call. A module store borrows the predeclared types from one
 * sealed shared store. Rolling a store back takes both the cache's shrink and shrinkTypes, or the
 * map would keep pointers to destroyed types.
 */
#include "WGSL/TypeStore.h"

#include "orrin/Assertions.h"
#include "orrin/NeverDestroyed.h"

namespace WGSL {

// An element is identified by its address, so nested types match when their elements are the same
// record. An entry must therefore go when its element is destroyed: a later type at the same
// address would match the old key.
static uint64_t address(const Type* type)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(type));
}

// Kind tags of the cache key.
enum : uint8_t {
    // The tags must stay distinct. A pointer and a reference that is not a vector component, with
    // the same element, address space and access mode, encode to keys that differ in this first
    // number alone.
    VectorTag = 1,
    MatrixTag = 2,
    ArrayTag = 3,
    TextureTag = 4,
    TextureStorageTag = 5,
    ReferenceTag = 6,
    PointerTag = 7,
    PrimitiveStructTag = 8,
};

// Array size kinds, kept in the key's 8-bit field so that the three kinds never share a key whatever
// the address of an override count expression (nodes may well lie below 4 GiB).
enum : uint8_t {
    // An array with a fixed count of 0 and a runtime-sized one of the same element have equal
    // third, fourth and fifth numbers; 1 against 0 in the second keeps them apart.
    RuntimeSized = 0,
    FixedCount = 1,
    OverrideSized = 2,
};

TypeCache::Key VectorKey::encode() const
{
    return { VectorTag, size, 0, 0, address(element) };
}

TypeCache::Key MatrixKey::encode() const
{
    // Columns and rows have fields of their own, so 2 columns by 3 rows gives 2, 2, 3 and 3
    // columns by 2 rows gives 2, 3, 2.
    return { MatrixTag, columns, rows, 0, address(element) };
}

TypeCache::Key ArrayKey::encode() const
{
    if (auto* count = std::get_if<unsigned>(&size))
        return { ArrayTag, FixedCount, 0, *count, address(element) };
    if (auto* expression = std::get_if<AST::Expression*>(&size)) {
        // The node itself is the identity, not its value: two override expressions that evaluate
        // to the same count still make two array types.
        uint64_t identity = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(*expression));
        // User-space addresses fit 48 bits: bits 32 to 47 and 0 to 31 identify the node.
        ORRIN_RELEASE_ASSERT(!(identity >> 48));
        // For a node at 0x7F1234567890 the third number is 0x7F12 and the fourth 0x34567890.
        // Without the assertion above, the 16-bit cast would drop higher address bits and two
        // nodes could share a key.
        return { ArrayTag, OverrideSized, static_cast<uint16_t>(identity >> 32), static_cast<uint32_t>(identity), address(element) };
    }
    return { ArrayTag, RuntimeSized, 0, 0, address(element) };
}

TypeCache::Key TextureKey::encode() const
{
    return { TextureTag, static_cast<uint8_t>(kind), 0, 0, address(element) };
}

TypeCache::Key TextureStorageKey::encode() const
{
    // No element type takes part, so the address field is 0 and kind, format and access alone tell
    // these types apart.
    return { TextureStorageTag, static_cast<uint8_t>(kind), static_cast<uint16_t>(format), static_cast<uint32_t>(access), 0 };
}

TypeCache::Key ReferenceKey::encode() const
{
    // The component flag is part of the key because it is stored in the record: a reference to a
    // vector component must not be answered with a plain reference to the same element type.
    return { ReferenceTag, static_cast<uint8_t>(addressSpace), static_cast<uint16_t>(accessMode), isVectorComponent ? 1u : 0u, address(element) };
}

TypeCache::Key PointerKey::encode() const
{
    return { PointerTag, static_cast<uint8_t>(addressSpace), static_cast<uint16_t>(accessMode), 0, address(element) };
}

// A frexp or modf result is keyed by its fraction type alone: the other member follows from it.
TypeCache::Key PrimitiveStructKey::encode() const
{
    // The kind separates a frexp result from a modf result with the same fraction type.
    return { PrimitiveStructTag, static_cast<uint8_t>(kind), 0, 0, address(firstMember) };
}

// Leaves the recent table alone, which lets module stores on several threads query the sealed
// shared store through it.
const Type* TypeCache::findKey(const Key& key) const
{
    auto iterator = m_storage.find(key);
    if (iterator == m_storage.end())
        return nullptr;
    return iterator->value;
}

// Each key maps to exactly one slot, and a newer answer replaces the older one there. The slot is
// set on a miss too, because intern needs it afterwards to remember the answer.
const Type* TypeCache::findRecent(const Key& key, size_t& slot) const
{
    // Most keys differ in the element's address, whose low bits are alignment zeros.
    uint64_t mixed = (std::get<4>(key) >> 4) ^ (static_cast<uint64_t>(std::get<0>(key)) << 8 | std::get<1>(key)) ^ (static_cast<uint64_t>(std::get<2>(key)) << 16 | static_cast<uint64_t>(std::get<3>(key)) << 24);
    // The multiplication carries differences in the low bits up into the high bits, which choose
    // the slot.
    mixed *= 0x9E3779B97F4A7C15ull;
    // Keeps the top 6 of 64 bits, giving 0 to 63. The shift must change together with recentCount.
    slot = static_cast<size_t>(mixed >> 58);
    auto& recent = m_recent[slot];
    // Different keys can land in one slot, so the whole key is compared; a null type marks a slot
    // not yet filled.
    if (recent.type && recent.key == key)
        return recent.type;
    return nullptr;
}

// The key must not be present yet, which intern ensures by looking first. With a key listed twice,
// shrinking past the later copy would remove the map entry that the earlier copy still stands for.
void TypeCache::insertKey(const Key& key, const Type* type)
{
    m_storage.add(key, type);
    m_keys.append(key);
}

void TypeCache::shrink(size_t count)
{
    if (m_keys.size() <= count)
        return;
    // Recent slots may point to types that are about to be destroyed, and they don't record when
    // they were filled, so all are cleared. Answers that are still valid are found again through
    // the maps.
    m_recent.fill({ });
    // Without a table there is nothing to remove, so cutting the key list is enough.
    if (!m_storage.capacity()) {
        m_keys.shrink(count);
        return;
    }
    while (m_keys.size() > count) {
        // Copied, because the key is still needed for the map after it has left the list. With 13
        // keys and a count of 10, this removes the 13th, 12th and 11th.
        Key key = m_keys.last();
        m_keys.removeLast();
        m_storage.remove(key);
    }
}

size_t TypeCache::memoryFootprint() const
{
    // Counts reserved capacity rather than entries in use. The recent table lies inside the object
    // and is not included.
    return m_storage.capacity() * sizeof(std::pair<Key, const Type*>) + m_keys.capacity() * sizeof(Key);
}

TypeStore& TypeStore::sharedBuiltinTypes()
{
    // The tag picks the constructor that builds the types; the default constructor calls this
    // function and would recurse.
    return Orrin::buildOnce([] { return TypeStore(ConstructSharedBuiltinsTag { }); });
}

// Copies pointers, not records: m_types starts empty, so shrinkTypes cannot destroy a predeclared
// type. A new predeclared member has to be set here, in the tagged constructor and in the move
// constructor, or it stays null in some stores.
TypeStore::TypeStore()
{
    const TypeStore& shared = sharedBuiltinTypes();
    m_abstractInt = shared.m_abstractInt;
    m_abstractFloat = shared.m_abstractFloat;
    m_void = shared.m_void;
    m_bool = shared.m_bool;
    m_i32 = shared.m_i32;
    m_u32 = shared.m_u32;
    m_f32 = shared.m_f32;
    m_f16 = shared.m_f16;
    m_sampler = shared.m_sampler;
    m_samplerComparison = shared.m_samplerComparison;
    m_textureExternal = shared.m_textureExternal;
    m_accessMode = shared.m_accessMode;
    m_texelFormat = shared.m_texelFormat;
    m_addressSpace = shared.m_addressSpace;
    m_textureDepth2d = shared.m_textureDepth2d;
    m_textureDepth2dArray = shared.m_textureDepth2dArray;
    m_textureDepthCube = shared.m_textureDepthCube;
    m_textureDepthCubeArray = shared.m_textureDepthCubeArray;
    m_textureDepthMultisampled2d = shared.m_textureDepthMultisampled2d;
    m_atomicI32 = shared.m_atomicI32;
    m_atomicU32 = shared.m_atomicU32;
    m_atomicCompareExchangeResultI32 = shared.m_atomicCompareExchangeResultI32;
    m_atomicCompareExchangeResultU32 = shared.m_atomicCompareExchangeResultU32;
}

// The shared flag is set before the body runs, so that intern does not ask for the shared store
// while it is still being built. Scalars come first because the later steps use them as elements.
TypeStore::TypeStore(ConstructSharedBuiltinsTag)
    : m_isSharedStore(true)
{
    using Kind = Types::Primitive::Kind;
    // These records have no cache key. They are reached through their members, so one allocation
    // apiece keeps them unique.
    auto primitive = [&](Kind kind) { return allocateType<Types::Primitive>(kind); };
    m_abstractInt = primitive(Kind::AbstractInt);
    m_abstractFloat = primitive(Kind::AbstractFloat);
    m_void = primitive(Kind::Void);
    m_bool = primitive(Kind::Bool);
    m_i32 = primitive(Kind::I32);
    m_u32 = primitive(Kind::U32);
    m_f32 = primitive(Kind::F32);
    m_f16 = primitive(Kind::F16);
    m_sampler = primitive(Kind::Sampler);
    m_samplerComparison = primitive(Kind::SamplerComparison);
    m_textureExternal = primitive(Kind::TextureExternal);
    m_accessMode = primitive(Kind::AccessMode);
    m_texelFormat = primitive(Kind::TexelFormat);
    m_addressSpace = primitive(Kind::AddressSpace);

    using DepthKind = Types::TextureDepth::Kind;
    m_textureDepth2d = allocateType<Types::TextureDepth>(DepthKind::TextureDepth2d);
    m_textureDepth2dArray = allocateType<Types::TextureDepth>(DepthKind::TextureDepth2dArray);
    m_textureDepthCube = allocateType<Types::TextureDepth>(DepthKind::TextureDepthCube);
    m_textureDepthCubeArray = allocateType<Types::TextureDepth>(DepthKind::TextureDepthCubeArray);
    m_textureDepthMultisampled2d = allocateType<Types::TextureDepth>(DepthKind::TextureDepthMultisampled2d);

    m_atomicI32 = allocateType<Types::Atomic>(m_i32);
    m_atomicU32 = allocateType<Types::Atomic>(m_u32);

    auto compareExchangeResult = [&](const Type* element) {
        return allocateType<Types::PrimitiveStruct>("__atomic_compare_exchange_result"_s, Types::PrimitiveStruct::Kind::AtomicCompareExchangeResult, Orrin::FixedVector<const Type*> { element, m_bool });
    };
    m_atomicCompareExchangeResultI32 = compareExchangeResult(m_i32);
    m_atomicCompareExchangeResultU32 = compareExchangeResult(m_u32);

    // The returned pointers are ignored: the calls serve to fill the cache that module stores
    // consult. Three sizes of seven elements make 21 vectors.
    const Type* vectorElements[] = { m_bool, m_i32, m_u32, m_f32, m_f16, m_abstractInt, m_abstractFloat };
    for (uint8_t size = 2; size <= 4; ++size) {
        for (auto* element : vectorElements)
            vectorType(size, element);
    }

    const Type* matrixElements[] = { m_f32, m_f16, m_abstractFloat };
    for (uint8_t columns = 2; columns <= 4; ++columns) {
        for (uint8_t rows = 2; rows <= 4; ++rows) {
            for (auto* element : matrixElements)
                matrixType(columns, rows, element);
        }
    }

    using TextureKind = Types::Texture::Kind;
    TextureKind textureKinds[] = {
        TextureKind::Texture1d,
        TextureKind::Texture2d,
        TextureKind::TextureMultisampled2d,
        TextureKind::Texture2dArray,
        TextureKind::Texture3d,
        TextureKind::TextureCube,
        TextureKind::TextureCubeArray,
    };
    const Type* textureElements[] = { m_i32, m_u32, m_f32 };
    for (auto kind : textureKinds) {
        for (auto* element : textureElements)
            textureType(kind, element);
    }

    // Each pair gives one scalar and three vector results, 12 in all. The vectors were interned
    // above, so vectorType finds them and allocates nothing here.
    std::pair<const Type*, const Type*> frexpPairs[] = { { m_f32, m_i32 }, { m_f16, m_i32 }, { m_abstractFloat, m_abstractInt } };
    for (auto [fract, exp] : frexpPairs) {
        frexpResultType(fract, exp);
        for (uint8_t size = 2; size <= 4; ++size)
            frexpResultType(vectorType(size, fract), vectorType(size, exp));
    }

    const Type* modfElements[] = { m_f32, m_f16, m_abstractFloat };
    for (auto* element : modfElements) {
        modfResultType(element, element);
        for (uint8_t size = 2; size <= 4; ++size)
            modfResultType(vectorType(size, element), vectorType(size, element));
    }

    // Must come last, since allocateType asserts that the store is not sealed. From here on, a
    // request to this store that misses its cache stops at that assertion.
    m_isSealed = true;
}

// Moving the list transfers ownership of the records without relocating them, so the element
// pointers, cached answers and members copied below remain valid.
TypeStore::TypeStore(TypeStore&& other)
    : m_types(std::move(other.m_types))
    , m_cache(std::move(other.m_cache))
    , m_isSharedStore(other.m_isSharedStore)
    , m_isSealed(other.m_isSealed)
    , m_abstractInt(other.m_abstractInt)
    , m_abstractFloat(other.m_abstractFloat)
    , m_void(other.m_void)
    , m_bool(other.m_bool)
    , m_i32(other.m_i32)
    , m_u32(other.m_u32)
    , m_f32(other.m_f32)
    , m_f16(other.m_f16)
    , m_sampler(other.m_sampler)
    , m_samplerComparison(other.m_samplerComparison)
    , m_textureExternal(other.m_textureExternal)
    , m_accessMode(other.m_accessMode)
    , m_texelFormat(other.m_texelFormat)
    , m_addressSpace(other.m_addressSpace)
    , m_textureDepth2d(other.m_textureDepth2d)
    , m_textureDepth2dArray(other.m_textureDepth2dArray)
    , m_textureDepthCube(other.m_textureDepthCube)
    , m_textureDepthCubeArray(other.m_textureDepthCubeArray)
    , m_textureDepthMultisampled2d(other.m_textureDepthMultisampled2d)
    , m_atomicI32(other.m_atomicI32)
    , m_atomicU32(other.m_atomicU32)
    , m_atomicCompareExchangeResultI32(other.m_atomicCompareExchangeResultI32)
    , m_atomicCompareExchangeResultU32(other.m_atomicCompareExchangeResultU32)
{
}

TypeStore::~TypeStore() = default;

template<typename Alternative, typename... Arguments>
const Type* TypeStore::allocateType(Arguments&&... arguments)
{
    // Nothing may be added to the shared store once it is built: every compilation reads it unlocked.
    ORRIN_RELEASE_ASSERT(!m_isSealed);
    // Arguments must be in the order the alternative expects, which can differ from its key
    // record: a reference takes its address space first, while ReferenceKey begins with the
    // element.
    auto type = std::make_unique<Type>(std::in_place_type<Alternative>, Alternative { std::forward<Arguments>(arguments)... });
    const Type* result = type.get();
    m_types.append(std::move(type));
    return result;
}

// Returns the one record for a key, calling create only after every look-up has missed. The create
// callback must build exactly the type the key describes, since later requests get that record
// unchecked.
template<typename Create>
const Type* TypeStore::intern(const TypeCache::Key& encoded, bool askSharedStore, const Create& create)
{
    size_t slot = 0;
    // The shared store skips the recent table, which would be written even on a look-up; its slot
    // stays 0 and unused.
    if (!m_isSharedStore) {
        if (auto* type = m_cache.findRecent(encoded, slot))
            return type;
    }
    const Type* type = nullptr;
    // Asked before the own map, so that modules agree on one record for a predeclared type.
    if (askSharedStore && !m_isSharedStore)
        type = sharedBuiltinTypes().m_cache.findKey(encoded);
    if (!type)
        type = m_cache.findKey(encoded);
    if (!type) {
        type = create();
        m_cache.insertKey(encoded, type);
    }
    // Answers from the shared store are remembered too, so a repeated request touches neither map.
    if (!m_isSharedStore)
        m_cache.rememberRecent(slot, encoded, type);
    return type;
}

// For arrays, storage textures, references and pointers. The shared store is built with none of
// these, so asking it would be a wasted look-up.
template<typename KeyRecord, typename Create>
const Type* TypeStore::internOwn(const KeyRecord& key, const Create& create)
{
    return intern(key.encode(), false, create);
}

// For kinds the shared store is filled with. A combination it lacks is created in the module's own
// store.
template<typename KeyRecord, typename Create>
const Type* TypeStore::internShared(const KeyRecord& key, const Create& create)
{
    return intern(key.encode(), true, create);
}

const Type* TypeStore::vectorType(uint8_t size, const Type* element)
{
    // A module's f32 is the shared store's own pointer, so a request for size 3 of f32 encodes to
    // the same key there. The shared record is returned and the module's type count does not
    // change.
    return internShared(VectorKey { element, size }, [&] {
        return allocateType<Types::Vector>(element, size);
    });
}

const Type* TypeStore::matrixType(uint8_t columns, uint8_t rows, const Type* element)
{
    return internShared(MatrixKey { element, columns, rows }, [&] {
        return allocateType<Types::Matrix>(element, columns, rows);
    });
}

const Type* TypeStore::textureType(Types::Texture::Kind kind, const Type* element)
{
    return internShared(TextureKey { element, kind }, [&] {
        return allocateType<Types::Texture>(element, kind);
    });
}

// The exponent type is not in the key and is ignored on a hit, so callers must pass the one that
// belongs to the fraction: i32 for f32 and f16, abstract int for abstract float, or vectors of
// these in the same size.
const Type* TypeStore::frexpResultType(const Type* fract, const Type* exp)
{
    return internShared(PrimitiveStructKey { Types::PrimitiveStruct::Kind::FrexpResult, fract }, [&] {
        return allocateType<Types::PrimitiveStruct>("__frexp_result"_s, Types::PrimitiveStruct::Kind::FrexpResult, Orrin::FixedVector<const Type*> { fract, exp });
    });
}

const Type* TypeStore::modfResultType(const Type* fract, const Type* whole)
{
    return internShared(PrimitiveStructKey { Types::PrimitiveStruct::Kind::ModfResult, fract }, [&] {
        return allocateType<Types::PrimitiveStruct>("__modf_result"_s, Types::PrimitiveStruct::Kind::ModfResult, Orrin::FixedVector<const Type*> { fract, whole });
    });
}

// Nested arrays are interned from the inside out: the inner array's record must exist first, as
// its address is part of the outer key.
const Type* TypeStore::arrayType(const Type* element, Types::Array::Size size)
{
    return internOwn(ArrayKey { element, size }, [&] {
        return allocateType<Types::Array>(element, size);
    });
}

const Type* TypeStore::textureStorageType(Types::TextureStorage::Kind kind, TexelFormat format, AccessMode access)
{
    return internOwn(TextureStorageKey { kind, format, access }, [&] {
        return allocateType<Types::TextureStorage>(kind, format, access);
    });
}

const Type* TypeStore::referenceType(AddressSpace addressSpace, const Type* element, AccessMode accessMode, bool isVectorComponent)
{
    return internOwn(ReferenceKey { element, addressSpace, accessMode, isVectorComponent }, [&] {
        return allocateType<Types::Reference>(addressSpace, accessMode, element, isVectorComponent);
    });
}

const Type* TypeStore::pointerType(AddressSpace addressSpace, const Type* element, AccessMode accessMode)
{
    return internOwn(PointerKey { element, addressSpace, accessMode }, [&] {
        return allocateType<Types::Pointer>(addressSpace, accessMode, element);
    });
}

// Not interned, so structures with identical fields remain different types. A second call for the
// same structure would also yield a different pointer, so the first result has to be kept.
const Type* TypeStore::structType(AST::Structure& structure, Orrin::HashMap<Orrin::String, const Type*>&& fields)
{
    return allocateType<Types::Struct>(structure, std::move(fields));
}

// Each call makes a new record; equal signatures do not imply equal pointers.
const Type* TypeStore::functionType(Orrin::Vector<const Type*>&& parameters, const Type* result, bool mustUse, bool isEntryPoint, AST::Function* declaration)
{
    return allocateType<Types::Function>(std::move(parameters), result, mustUse, isEntryPoint, declaration);
}

const Type* TypeStore::typeConstructorType(Orrin::ASCIILiteral name, Types::TypeConstructor::Constructor&& constructor)
{
    return allocateType<Types::TypeConstructor>(name, std::move(constructor));
}

// Comparing pointers works in every module store because i32 and u32 are the shared records.
// Nothing is allocated.
const Type* TypeStore::atomicType(const Type* element) const
{
    if (element == m_i32)
        return m_atomicI32;
    // Only i32 and u32 atomics exist; quietly answering atomic<u32> for anything else would hide a checker bug.
    ORRIN_RELEASE_ASSERT(element == m_u32);
    return m_atomicU32;
}

const Type* TypeStore::atomicCompareExchangeResultType(const Type* element) const
{
    if (element == m_i32)
        return m_atomicCompareExchangeResultI32;
    // As for atomicType: any other element than u32 here is a checker bug, not a u32 result.
    ORRIN_RELEASE_ASSERT(element == m_u32);
    return m_atomicCompareExchangeResultU32;
}

size_t TypeStore::memoryFootprint() const
{
    // An estimate: heap memory held inside the records, such as parameter lists, is left out, and
    // so are the borrowed predeclared types.
    return m_types.size() * sizeof(Type) + m_types.capacity() * sizeof(void*) + m_cache.memoryFootprint();
}

// The cache must be shrunk as well, with a count of its own: struct and function types add a
// record but no key, so the type count and key count drift apart.
void TypeStore::shrinkTypes(size_t count)
{
    ORRIN_RELEASE_ASSERT(m_types.size() >= count);
    // Destroyed in ascending order, as they were created.
    for (size_t i = count; i < m_types.size(); ++i)
        m_types[i] = nullptr;
    // The entries cut here are already null, so this call destroys no types and the ascending
    // order holds.
    m_types.shrink(count);
}

const Type* shaderTypeForTexelFormat(TexelFormat format, const TypeStore& store)
{
    switch (format) {
    case TexelFormat::R16sint:
    case TexelFormat::R32sint:
    case TexelFormat::R8sint:
    case TexelFormat::RG16sint:
    case TexelFormat::RG32sint:
    case TexelFormat::RG8sint:
    case TexelFormat::RGBA16sint:
    case TexelFormat::RGBA32sint:
    case TexelFormat::RGBA8sint:
        return store.i32Type();
    case TexelFormat::R16uint:
    case TexelFormat::R32uint:
    case TexelFormat::R8uint:
    case TexelFormat::RG16uint:
    case TexelFormat::RG32uint:
    case TexelFormat::RG8uint:
    case TexelFormat::RGB10A2uint:
    case TexelFormat::RGBA16uint:
    case TexelFormat::RGBA32uint:
    case TexelFormat::RGBA8uint:
        return store.u32Type();
    // Also catches any format not listed above, so a new sint or uint format must be added to its
    // group or it is silently sampled as f32.
    default:
        return store.f32Type();
    }
}

} // namespace WGSL
