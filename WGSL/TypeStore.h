#pragma once

#include "WGSL/Types.h"
#include "orrin/HashMap.h"
#include "orrin/Vector.h"
#include <array>
#include <cstdint>
#include <memory>
#include <tuple>

namespace WGSL {

class TypeStore;

// The interning cache: a map from a fixed five-number key to a type, plus the keys in insertion order so
// that a closing compilation scope can forget exactly the entries added since it opened.
class TypeCache {
public:
    using Key = std::tuple<uint8_t, uint8_t, uint16_t, uint32_t, uint64_t>;

    template<typename KeyRecord>
    const Type* find(const KeyRecord& key) const { return findKey(key.encode()); }

    template<typename KeyRecord>
    void insert(const KeyRecord& key, const Type* type) { insertKey(key.encode(), type); }

    const Type* findKey(const Key&) const;
    void insertKey(const Key&, const Type*);

    // A small table of the latest answers in front of the map, so that the few types a module names over
    // and over cost no hash look-up. Only a module's own store uses it: the shared store is read by many
    // threads at once. `slot` receives where the key's answer belongs, for rememberRecent.
    const Type* findRecent(const Key&, size_t& slot) const;
    void rememberRecent(size_t slot, const Key& key, const Type* type) { m_recent[slot] = { key, type }; }

    // Forgets every entry whose key was added after the first `count` keys, newest first.
    void shrink(size_t count);

    size_t keyCount() const { return m_keys.size(); }
    size_t memoryFootprint() const;

    // For tests of the shrinking rule.
    size_t entryCount() const { return m_storage.size(); }
    size_t tableSlotCount() const { return m_storage.capacity(); }

private:
    struct Recent {
        Key key { };
        const Type* type { nullptr };
    };
    static constexpr size_t recentCount = 64;

    Orrin::HashMap<Key, const Type*> m_storage;
    Orrin::Vector<Key> m_keys;
    std::array<Recent, recentCount> m_recent { };
};

struct VectorKey {
    const Type* element;
    uint8_t size;
    TypeCache::Key encode() const;
};

struct MatrixKey {
    const Type* element;
    uint8_t columns;
    uint8_t rows;
    TypeCache::Key encode() const;
};

struct ArrayKey {
    const Type* element;
    Types::Array::Size size;
    TypeCache::Key encode() const;
};

struct TextureKey {
    const Type* element;
    Types::Texture::Kind kind;
    TypeCache::Key encode() const;
};

struct TextureStorageKey {
    Types::TextureStorage::Kind kind;
    TexelFormat format;
    AccessMode access;
    TypeCache::Key encode() const;
};

struct ReferenceKey {
    const Type* element;
    AddressSpace addressSpace;
    AccessMode accessMode;
    bool isVectorComponent;
    TypeCache::Key encode() const;
};

struct PointerKey {
    const Type* element;
    AddressSpace addressSpace;
    AccessMode accessMode;
    TypeCache::Key encode() const;
};

struct PrimitiveStructKey {
    Types::PrimitiveStruct::Kind kind;
    const Type* firstMember;
    TypeCache::Key encode() const;
};

// Creates and owns types and interns the kinds built from other types. One store per module, plus the
// sealed process-wide store of predeclared types whose records every module store hands out.
class TypeStore {
    ORRIN_MAKE_FAST_ALLOCATED;

public:
    struct ConstructSharedBuiltinsTag { };

    TypeStore();
    explicit TypeStore(ConstructSharedBuiltinsTag);
    TypeStore(TypeStore&&);
    TypeStore(const TypeStore&) = delete;
    TypeStore& operator=(const TypeStore&) = delete;
    TypeStore& operator=(TypeStore&&) = delete;
    ~TypeStore();

    static TypeStore& sharedBuiltinTypes();

    const Type* abstractIntType() const { return m_abstractInt; }
    const Type* abstractFloatType() const { return m_abstractFloat; }
    const Type* voidType() const { return m_void; }
    const Type* boolType() const { return m_bool; }
    const Type* i32Type() const { return m_i32; }
    const Type* u32Type() const { return m_u32; }
    const Type* f32Type() const { return m_f32; }
    const Type* f16Type() const { return m_f16; }
    const Type* samplerType() const { return m_sampler; }
    const Type* samplerComparisonType() const { return m_samplerComparison; }
    const Type* textureExternalType() const { return m_textureExternal; }
    const Type* accessModeType() const { return m_accessMode; }
    const Type* texelFormatType() const { return m_texelFormat; }
    const Type* addressSpaceType() const { return m_addressSpace; }
    const Type* textureDepth2dType() const { return m_textureDepth2d; }
    const Type* textureDepth2dArrayType() const { return m_textureDepth2dArray; }
    const Type* textureDepthCubeType() const { return m_textureDepthCube; }
    const Type* textureDepthCubeArrayType() const { return m_textureDepthCubeArray; }
    const Type* textureDepthMultisampled2dType() const { return m_textureDepthMultisampled2d; }

    const Type* vectorType(uint8_t size, const Type* element);
    const Type* matrixType(uint8_t columns, uint8_t rows, const Type* element);
    const Type* textureType(Types::Texture::Kind, const Type* element);
    const Type* frexpResultType(const Type* fract, const Type* exp);
    const Type* modfResultType(const Type* fract, const Type* whole);
    const Type* arrayType(const Type* element, Types::Array::Size);
    const Type* textureStorageType(Types::TextureStorage::Kind, TexelFormat, AccessMode);
    const Type* referenceType(AddressSpace, const Type* element, AccessMode, bool isVectorComponent = false);
    const Type* pointerType(AddressSpace, const Type* element, AccessMode);
    const Type* structType(AST::Structure&, Orrin::HashMap<Orrin::String, const Type*>&& fields = { });
    const Type* functionType(Orrin::Vector<const Type*>&& parameters, const Type* result, bool mustUse = false, bool isEntryPoint = false, AST::Function* declaration = nullptr);
    const Type* typeConstructorType(Orrin::ASCIILiteral name, Types::TypeConstructor::Constructor&&);
    const Type* atomicType(const Type* element) const;
    const Type* atomicCompareExchangeResultType(const Type* element) const;

    size_t memoryFootprint() const;

    bool isSharedStore() const { return m_isSharedStore; }
    bool isSealed() const { return m_isSealed; }

    // What a compilation scope saves and restores.
    size_t typeCount() const { return m_types.size(); }
    TypeCache& cache() { return m_cache; }
    const TypeCache& cache() const { return m_cache; }
    void shrinkTypes(size_t count);

private:
    template<typename Alternative, typename... Arguments>
    const Type* allocateType(Arguments&&...);

    template<typename KeyRecord, typename Create>
    const Type* internShared(const KeyRecord&, const Create&);
    template<typename KeyRecord, typename Create>
    const Type* internOwn(const KeyRecord&, const Create&);
    template<typename Create>
    const Type* intern(const TypeCache::Key&, bool askSharedStore, const Create&);

    Orrin::Vector<std::unique_ptr<Type>> m_types;
    TypeCache m_cache;
    bool m_isSharedStore { false };
    bool m_isSealed { false };

    const Type* m_abstractInt { nullptr };
    const Type* m_abstractFloat { nullptr };
    const Type* m_void { nullptr };
    const Type* m_bool { nullptr };
    const Type* m_i32 { nullptr };
    const Type* m_u32 { nullptr };
    const Type* m_f32 { nullptr };
    const Type* m_f16 { nullptr };
    const Type* m_sampler { nullptr };
    const Type* m_samplerComparison { nullptr };
    const Type* m_textureExternal { nullptr };
    const Type* m_accessMode { nullptr };
    const Type* m_texelFormat { nullptr };
    const Type* m_addressSpace { nullptr };
    const Type* m_textureDepth2d { nullptr };
    const Type* m_textureDepth2dArray { nullptr };
    const Type* m_textureDepthCube { nullptr };
    const Type* m_textureDepthCubeArray { nullptr };
    const Type* m_textureDepthMultisampled2d { nullptr };
    const Type* m_atomicI32 { nullptr };
    const Type* m_atomicU32 { nullptr };

    const Type* m_atomicCompareExchangeResultI32 { nullptr };
    const Type* m_atomicCompareExchangeResultU32 { nullptr };
};

// The sampled type of a storage texel format: i32 for sint, u32 for uint, f32 for every other format.
const Type* shaderTypeForTexelFormat(TexelFormat, const TypeStore&);

} // namespace WGSL
