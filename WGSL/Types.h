#pragma once

#include "WGSL/CompilationMessage.h"
#include "WGSL/WGSLEnums.h"
#include "orrin/FastMalloc.h"
#include "orrin/FixedVector.h"
#include "orrin/Function.h"
#include "orrin/HashMap.h"
#include "orrin/Vector.h"
#include "orrin/text/ASCIILiteral.h"
#include "orrin/text/String.h"
#include "orrin/text/StringConcatenate.h"
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

namespace Orrin {
class PrintStream;
}

namespace WGSL {

class TypeChecker;
class TypeStore;
struct Type;

namespace AST {
class ElaboratedTypeExpression;
class Expression;
class Function;
class Structure;
}

// How a value of a type is held in a host-shareable buffer.
enum Packing : uint8_t {
    Packed = 1 << 0,
    Unpacked = 1 << 1,
    PStruct = 1 << 2,
    PArray = 1 << 3,
    Vec3 = 1 << 4,
};

constexpr Packing operator|(Packing a, Packing b) { return static_cast<Packing>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b)); }
constexpr Packing operator&(Packing a, Packing b) { return static_cast<Packing>(static_cast<uint8_t>(a) & static_cast<uint8_t>(b)); }
constexpr Packing& operator|=(Packing& a, Packing b) { return a = a | b; }

namespace Types {

struct Primitive {
    enum Kind : uint8_t {
        AbstractInt = 0,
        I32,
        U32,
        AbstractFloat,
        F16,
        F32,
        Void,
        Bool,
        Sampler,
        SamplerComparison,
        TextureExternal,
        AccessMode,
        TexelFormat,
        AddressSpace,
    };

    Kind kind;
};

struct Vector {
    const Type* element;
    uint8_t size;
};

struct Matrix {
    const Type* element;
    uint8_t columns;
    uint8_t rows;
};

struct Array {
    // Runtime-sized (no value), a fixed count, or the override expression that gives the count.
    using Size = std::variant<std::monostate, unsigned, AST::Expression*>;

    const Type* element;
    Size size;

    bool isRuntimeSized() const { return std::holds_alternative<std::monostate>(size); }
    bool isCreationFixed() const { return std::holds_alternative<unsigned>(size); }
    bool isOverrideSized() const { return std::holds_alternative<AST::Expression*>(size); }

    // The distance between two elements: the element's size rounded up to its alignment.
    unsigned stride() const;
};

struct Struct {
    AST::Structure& structure;
    Orrin::HashMap<Orrin::String, const Type*> fields;
};

// The result types of frexp, modf and atomicCompareExchangeWeak.
struct PrimitiveStruct {
    enum class Kind : uint8_t {
        FrexpResult = 0,
        ModfResult = 1,
        AtomicCompareExchangeResult = 2,
    };

    struct FrexpResult {
        static constexpr Kind kind = Kind::FrexpResult;
        static constexpr unsigned fract = 0;
        static constexpr unsigned exp = 1;
    };

    struct ModfResult {
        static constexpr Kind kind = Kind::ModfResult;
        static constexpr unsigned fract = 0;
        static constexpr unsigned whole = 1;
    };

    struct AtomicCompareExchangeResult {
        static constexpr Kind kind = Kind::AtomicCompareExchangeResult;
        static constexpr unsigned oldValue = 0;
        static constexpr unsigned exchanged = 1;
    };

    // Per kind (indexed by its value): member name to member index.
    struct Keys {
        const unsigned* tryGet(const Orrin::String& name) const;
        std::optional<unsigned> get(const Orrin::String& name) const;
        Kind kind;
    };
    static const Keys keys[3];

    Orrin::ASCIILiteral name;
    Kind kind;
    Orrin::FixedVector<const Type*> values;
};

struct Function {
    Orrin::Vector<const Type*> parameters;
    const Type* result;
    bool mustUse;
    bool isEntryPoint;
    // The declaration the checker made the type for, which its calls record as what they call.
    AST::Function* declaration { nullptr };
};

struct Texture {
    enum class Kind : uint8_t {
        Texture1d = 1,
        Texture2d,
        Texture2dArray,
        Texture3d,
        TextureCube,
        TextureCubeArray,
        TextureMultisampled2d,
    };

    const Type* element;
    Kind kind;
};

struct TextureStorage {
    enum class Kind : uint8_t {
        TextureStorage1d = 1,
        TextureStorage2d,
        TextureStorage2dArray,
        TextureStorage3d,
    };

    Kind kind;
    TexelFormat format;
    AccessMode access;
};

struct TextureDepth {
    enum class Kind : uint8_t {
        TextureDepth2d = 1,
        TextureDepth2dArray,
        TextureDepthCube,
        TextureDepthCubeArray,
        TextureDepthMultisampled2d,
    };

    Kind kind;
};

struct Reference {
    AddressSpace addressSpace;
    AccessMode accessMode;
    const Type* element;
    bool isVectorComponent;
};

struct Pointer {
    AddressSpace addressSpace;
    AccessMode accessMode;
    const Type* element;
};

struct Atomic {
    const Type* element;
};

struct TypeConstructor {
    using Result = std::variant<const Type*, CompilationMessage>;
    using Constructor = Orrin::Function<Result(TypeChecker&, AST::ElaboratedTypeExpression&)>;

    Orrin::ASCIILiteral name;
    Constructor constructor;
};

} // namespace Types

using TypeVariant = std::variant<
    Types::Primitive,
    Types::Vector,
    Types::Matrix,
    Types::Array,
    Types::Struct,
    Types::PrimitiveStruct,
    Types::Function,
    Types::Texture,
    Types::TextureStorage,
    Types::TextureDepth,
    Types::Reference,
    Types::Pointer,
    Types::Atomic,
    Types::TypeConstructor>;

// One immutable WGSL type, made only by a TypeStore and compared by address.
struct Type : public TypeVariant {
    ORRIN_MAKE_FAST_ALLOCATED;

public:
    using TypeVariant::TypeVariant;

    Type(const Type&) = delete;
    Type& operator=(const Type&) = delete;

    void dump(Orrin::PrintStream&) const;
    Orrin::String toString() const;

    std::optional<unsigned> maybeSize() const;
    unsigned size() const;
    unsigned alignment() const;
    Packing packing() const;

    bool isConstructible() const;
    bool isStorable() const;
    bool isHostShareable() const;
    bool hasFixedFootprint() const;
    bool hasCreationFixedFootprint() const;
    bool containsRuntimeArray() const;
    bool containsOverrideArray() const;
    // Asked of nearly every expression, hence inline.
    bool isTexture() const
    {
        if (auto* primitive = std::get_if<Types::Primitive>(this))
            return primitive->kind == Types::Primitive::TextureExternal;
        return std::holds_alternative<Types::Texture>(*this) || std::holds_alternative<Types::TextureStorage>(*this) || std::holds_alternative<Types::TextureDepth>(*this);
    }
    bool isSampler() const
    {
        auto* primitive = std::get_if<Types::Primitive>(this);
        return primitive && (primitive->kind == Types::Primitive::Sampler || primitive->kind == Types::Primitive::SamplerComparison);
    }

    const TypeVariant& variant() const { return *this; }
};

// A null type counts as unpacked.
Packing packingOf(const Type*);

// These answer false for a null type: a failed check leaves an expression without one.
inline bool isPrimitive(const Type* type, Types::Primitive::Kind kind)
{
    if (!type)
        return false;
    auto* primitive = std::get_if<Types::Primitive>(type);
    return primitive && primitive->kind == kind;
}
bool isPrimitiveReference(const Type*, Types::Primitive::Kind);
inline bool isPointer(const Type* type)
{
    return type && std::holds_alternative<Types::Pointer>(*type);
}
bool isReferenceOrPointer(const Type*);

// The store type of a reference; any other type, and null, as it is.
inline const Type* withoutReference(const Type* type)
{
    if (auto* reference = type ? std::get_if<Types::Reference>(type) : nullptr)
        return reference->element;
    return type;
}
// Through one reference level, then one vector level: the scalar of a scalar or vector value.
inline const Type* scalarOf(const Type* type)
{
    type = withoutReference(type);
    if (auto* vector = type ? std::get_if<Types::Vector>(type) : nullptr)
        return vector->element;
    return type;
}
// Abstract float, f16 or f32.
bool isFloatScalar(const Type*);
// A numeric scalar (abstract or concrete) or a vector of one: what @location accepts, on a structure
// member as on an entry point's input or output.
bool isNumericScalarOrVector(const Type*);
// An integer scalar (abstract or concrete) or a vector of one.
bool isIntegralScalarOrVector(const Type*);

void printInternal(Orrin::PrintStream&, Types::Texture::Kind);
void printInternal(Orrin::PrintStream&, Types::TextureStorage::Kind);
void printInternal(Orrin::PrintStream&, Types::TextureDepth::Kind);

} // namespace WGSL

namespace Orrin {

// Lets a type stand in makeString: its spelling is taken once, when the adapter is made.
template<>
class StringTypeAdapter<WGSL::Type> {
public:
    StringTypeAdapter(const WGSL::Type& type)
        : m_text(type.toString())
    {
    }

    unsigned length() const { return StringTypeAdapter<String>(m_text).length(); }
    bool is8Bit() const { return StringTypeAdapter<String>(m_text).is8Bit(); }
    void writeTo(std::span<Latin1Character> destination) const { StringTypeAdapter<String>(m_text).writeTo(destination); }
    void writeTo(std::span<char16_t> destination) const { StringTypeAdapter<String>(m_text).writeTo(destination); }

private:
    String m_text;
};

} // namespace Orrin
