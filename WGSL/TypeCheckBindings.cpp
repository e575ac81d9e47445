/*
 * Builds the table of builtin names that type checkers share: plain types, template types such as
 * vectors and textures, and the names of access modes, texel formats and address spaces, which are
 * bound as values. The table is built once and handed out as const. A template type is stored as a
 * callback; when a checker uses it, the callback reads the arguments through that checker,
 * validates them and asks the checker's own type store for the result. A bad argument comes back
 * as a message with a source span.
 */
#include "WGSL/TypeChecker.h"

#include "WGSL/WGSLShaderModule.h"
#include "orrin/NeverDestroyed.h"
#include "orrin/text/StringConcatenate.h"

#include <memory>

namespace WGSL {

namespace {

using ConstructorResult = Types::TypeConstructor::Result;

// An element check of a vector, matrix or sampled-texture constructor: the constraint the element must
// satisfy and the message when it does not.
struct ElementRule {
    Constraint constraint;
    Orrin::ASCIILiteral message;
};

constexpr ElementRule vectorElementRule { Constraints::Scalar, "vector element type must be a scalar type"_s };
constexpr ElementRule matrixElementRule { Constraints::Float, "matrix element type must be a floating point type"_s };
constexpr ElementRule textureElementRule { Constraints::Concrete32BitNumber, "texture sampled type must be one 'i32', 'u32' or 'f32'"_s };

// These stop the build if the bits of a constraint change, so that an element rule cannot begin to
// accept or refuse other types unnoticed.
static_assert(static_cast<uint8_t>(Constraints::Scalar) == 127);
static_assert(static_cast<uint8_t>(Constraints::Float) == 112);
static_assert(static_cast<uint8_t>(Constraints::Concrete32BitNumber) == 44);

// Literals used inside templates are spelt here: some compilers fail to evaluate a literal operator there.
constexpr Orrin::ASCIILiteral quote = "'"_s;
constexpr Orrin::ASCIILiteral requiresOneArgument = "' requires 1 template argument"_s;

// The shape shared by vectors, matrices and sampled textures: one element type, checked, then handed to
// the module's own store so that the result is interned there (and is the shared type where one exists).
template<typename Make>
ConstructorResult elementConstructor(TypeChecker& checker, AST::ElaboratedTypeExpression& expression, const ElementRule& rule, const Make& make)
{
    auto& arguments = expression.arguments();
    // The count is tested before arguments[0] is read. An error from resolving the argument is
    // passed on as it is, and the rule's message is used only for an argument that did resolve to
    // a type.
    if (arguments.size() != 1)
        return CompilationMessage(Orrin::makeString(quote, expression.base().id(), requiresOneArgument), expression.span());
    auto element = checker.resolve(arguments[0]);
    if (element.hasError())
        return std::move(element.error());
    if (!satisfies(element.value(), rule.constraint))
        return CompilationMessage(Orrin::String(rule.message), expression.span());
    return make(checker.types(), element.value());
}

// The arguments are a texel format and then an access mode. Neither is a type, so they go through
// the checker's own lookups for them instead of resolve, and the first one that fails decides the
// message.
ConstructorResult storageTextureConstructor(TypeChecker& checker, AST::ElaboratedTypeExpression& expression, Types::TextureStorage::Kind kind)
{
    auto& arguments = expression.arguments();
    if (arguments.size() != 2)
        return CompilationMessage(Orrin::makeString("'"_s, expression.base().id(), "' requires 2 template argument"_s), expression.span());
    auto format = checker.texelFormat(arguments[0]);
    if (format.hasError())
        return std::move(format.error());
    auto access = checker.accessMode(arguments[1]);
    if (access.hasError())
        return std::move(access.error());
    return checker.types().textureStorageType(kind, format.value(), access.value());
}

ConstructorResult atomicConstructor(TypeChecker& checker, AST::ElaboratedTypeExpression& expression)
{
    auto& arguments = expression.arguments();
    if (arguments.size() != 1)
        return CompilationMessage("'atomic' requires 1 template argument"_s, expression.span());
    auto element = checker.resolve(arguments[0]);
    if (element.hasError())
        return std::move(element.error());
    // Checked before the store is asked: it only knows atomics of i32 and u32.
    auto& types = checker.types();
    // Comparing addresses relies on the store handing out one object for each of these types,
    // however the argument was written. The error points at the argument, not at the whole type.
    if (element.value() != types.i32Type() && element.value() != types.u32Type())
        return CompilationMessage("atomic only supports i32 or u32 types"_s, arguments[0].get().span());
    return types.atomicType(element.value());
}

// Accepts an address space, a store type and an optional access mode, as in ptr<function, i32> or
// ptr<storage, i32, read>. The space is read first because the later rules depend on it, and the
// first rule that is broken gives the message.
ConstructorResult pointerConstructor(TypeChecker& checker, AST::ElaboratedTypeExpression& expression)
{
    auto& arguments = expression.arguments();
    const auto& span = expression.span();
    if (arguments.size() < 2)
        return CompilationMessage("'ptr' requires at least 2 template arguments"_s, span);
    if (arguments.size() > 3)
        return CompilationMessage("'ptr' requires at most 3 template arguments"_s, span);

    auto space = checker.addressSpace(arguments[0]);
    if (space.hasError())
        return std::move(space.error());
    auto storeType = checker.resolve(arguments[1]);
    if (storeType.hasError())
        return std::move(storeType.error());
    AddressSpace addressSpace = space.value();
    const Type* type = storeType.value();

    if (!type->isStorable())
        return CompilationMessage(Orrin::makeString("'"_s, *type, "' cannot be used as the store type of a pointer"_s), span);
    if (type->isTexture() || type->isSampler())
        return CompilationMessage(Orrin::makeString("'"_s, *type, "' cannot be used as the store type of a pointer in the <"_s, toString(addressSpace), "> address space"_s), span);
    if (std::holds_alternative<Types::Atomic>(*type) && addressSpace != AddressSpace::Storage && addressSpace != AddressSpace::Workgroup)
        return CompilationMessage(Orrin::makeString("'"_s, *type, "' atomic variables must have <storage> or <workgroup> address space"_s), span);
    // The two array rules each leave one space open: a store type with a runtime-sized array needs
    // <storage>, and one with an override count needs <workgroup>. ptr<function, array<i32>> stops
    // here.
    if (addressSpace != AddressSpace::Storage && type->containsRuntimeArray())
        return CompilationMessage("runtime-sized arrays can only be used in the <storage> address space"_s, span);
    if (addressSpace != AddressSpace::Workgroup && type->containsOverrideArray())
        return CompilationMessage("array with an 'override' element count can only be pointed to in the <workgroup> address space"_s, span);

    // With two arguments this default is the result. With three it is replaced, but only in
    // <storage>, so a pointer to any other space has the default mode of its space.
    AccessMode accessMode = AST::VariableQualifier::defaultAccessMode(addressSpace);
    if (arguments.size() == 3) {
        auto& accessArgument = arguments[2].get();
        // Tested before the mode itself is read, so a third argument outside <storage> is reported
        // as out of place even when it names no access mode.
        if (addressSpace != AddressSpace::Storage)
            return CompilationMessage("only pointers in <storage> address space may specify an access mode"_s, accessArgument.span());
        auto access = checker.accessMode(accessArgument);
        if (access.hasError())
            return std::move(access.error());
        // This leaves read and read_write as the modes that can be written for a storage pointer.
        if (access.value() == AccessMode::Write)
            return CompilationMessage("access mode 'write' is not valid for the <storage> address space"_s, accessArgument.span());
        accessMode = access.value();
    }
    return checker.types().pointerType(addressSpace, type, accessMode);
}

// Fills the table in binding order. The type constructors it makes belong to no store: they are kept in
// `ownedTypes` until the table is published and then live as long as the process.
class BindingsBuilder {
public:
    explicit BindingsBuilder(BindingMap& map)
        : m_map(map)
    {
    }

    void bindType(Orrin::ASCIILiteral name, const Type* type) { add(name, Binding::Kind::Type, type); }
    void bindValue(Orrin::ASCIILiteral name, const Type* type) { add(name, Binding::Kind::Value, type); }

    void bindTypeConstructor(Orrin::ASCIILiteral name, Types::TypeConstructor::Constructor&& constructor)
    {
        // Each constructor type is allocated on its own because the table keeps its raw address.
        // When m_ownedTypes grows it moves only the owning pointers, and the addresses stay valid.
        auto type = std::make_unique<Type>(std::in_place_type<Types::TypeConstructor>, Types::TypeConstructor { name, std::move(constructor) });
        // The address has to be taken before the move below, which leaves the pointer null.
        bindType(name, type.get());
        m_ownedTypes.append(std::move(type));
    }

    template<typename Make>
    void bindFactoryConstructor(Orrin::ASCIILiteral name, const ElementRule& rule, Make make)
    {
        // The callback outlives this call, so make is captured by value. The rule is captured by
        // reference and must therefore have static storage, as the three rules at the top do; a
        // local rule would dangle once the table is in use.
        bindTypeConstructor(name, [&rule, make](TypeChecker& checker, AST::ElaboratedTypeExpression& expression) {
            return elementConstructor(checker, expression, rule, make);
        });
    }

    void bindStorageTextureConstructor(Orrin::ASCIILiteral name, Types::TextureStorage::Kind kind)
    {
        bindTypeConstructor(name, [kind](TypeChecker& checker, AST::ElaboratedTypeExpression& expression) {
            return storageTextureConstructor(checker, expression, kind);
        });
    }

    // Gives up ownership so that the builder's destructor does not free types the table still
    // points to. It must follow the last bind: a constructor bound afterwards would still be owned
    // here and be freed with the builder, leaving a dangling pointer in the table.
    void publish()
    {
        for (auto& type : m_ownedTypes)
            (void)type.release();
        m_ownedTypes.clear();
    }

private:
    void add(Orrin::ASCIILiteral name, Binding::Kind kind, const Type* type)
    {
        // Every builtin gets the same run-time evaluation and no constant; only the name, the kind
        // and the type differ.
        auto result = m_map.add(Orrin::String(name), Binding { kind, type, Evaluation::Runtime, { }, false });
        // A name bound twice stops the process here, instead of one of its two meanings being lost
        // unnoticed.
        ORRIN_RELEASE_ASSERT(result.inserted);
    }

    BindingMap& m_map;
    Orrin::Vector<std::unique_ptr<Type>> m_ownedTypes;
};

void buildBindings(BindingMap& map)
{
    // The table keeps raw pointers to these types, so they come from the shared store and not from
    // the store of one module, which the table could outlive.
    TypeStore& shared = TypeStore::sharedBuiltinTypes();
    BindingsBuilder builder(map);

    builder.bindType("bool"_s, shared.boolType());
    builder.bindType("i32"_s, shared.i32Type());
    builder.bindType("u32"_s, shared.u32Type());
    builder.bindType("f32"_s, shared.f32Type());
    builder.bindType("f16"_s, shared.f16Type());
    builder.bindType("sampler"_s, shared.samplerType());
    builder.bindType("sampler_comparison"_s, shared.samplerComparisonType());
    builder.bindType("texture_external"_s, shared.textureExternalType());
    builder.bindType("texture_depth_2d"_s, shared.textureDepth2dType());
    builder.bindType("texture_depth_2d_array"_s, shared.textureDepth2dArrayType());
    builder.bindType("texture_depth_cube"_s, shared.textureDepthCubeType());
    builder.bindType("texture_depth_cube_array"_s, shared.textureDepthCubeArrayType());
    builder.bindType("texture_depth_multisampled_2d"_s, shared.textureDepthMultisampled2dType());

    builder.bindTypeConstructor("ptr"_s, &pointerConstructor);
    builder.bindTypeConstructor("atomic"_s, &atomicConstructor);

    static constexpr Orrin::ASCIILiteral vectorNames[] = { "vec2"_s, "vec3"_s, "vec4"_s };
    for (uint8_t size = 2; size <= 4; ++size) {
        // The size is captured by value because the callback runs long after the loop has ended.
        // The names start at size 2, so size 3 picks entry 1, "vec3".
        builder.bindFactoryConstructor(vectorNames[size - 2], vectorElementRule, [size](TypeStore& types, const Type* element) {
            return types.vectorType(size, element);
        });
    }

    static constexpr Orrin::ASCIILiteral matrixNames[3][3] = {
        { "mat2x2"_s, "mat2x3"_s, "mat2x4"_s },
        { "mat3x2"_s, "mat3x3"_s, "mat3x4"_s },
        { "mat4x2"_s, "mat4x3"_s, "mat4x4"_s },
    };
    for (uint8_t columns = 2; columns <= 4; ++columns) {
        for (uint8_t rows = 2; rows <= 4; ++rows) {
            // The first digit of the name is the number of columns: columns 4 and rows 2 pick
            // entry [2][0], "mat4x2". Swapping the two would still compile but give every
            // non-square name the wrong shape.
            builder.bindFactoryConstructor(matrixNames[columns - 2][rows - 2], matrixElementRule, [columns, rows](TypeStore& types, const Type* element) {
                return types.matrixType(columns, rows, element);
            });
        }
    }

    using TextureKind = Types::Texture::Kind;
    static constexpr std::pair<Orrin::ASCIILiteral, TextureKind> textures[] = {
        { "texture_1d"_s, TextureKind::Texture1d },
        { "texture_2d"_s, TextureKind::Texture2d },
        { "texture_2d_array"_s, TextureKind::Texture2dArray },
        { "texture_3d"_s, TextureKind::Texture3d },
        { "texture_cube"_s, TextureKind::TextureCube },
        { "texture_cube_array"_s, TextureKind::TextureCubeArray },
        { "texture_multisampled_2d"_s, TextureKind::TextureMultisampled2d },
    };
    for (auto& texture : textures) {
        // Copied into a local so that the callback holds the kind itself and not a reference to
        // the loop variable.
        TextureKind kind = texture.second;
        builder.bindFactoryConstructor(texture.first, textureElementRule, [kind](TypeStore& types, const Type* element) {
            return types.textureType(kind, element);
        });
    }

    using StorageKind = Types::TextureStorage::Kind;
    // Storage textures take a format and an access mode where the sampled ones above take an
    // element type, so they need the other constructor.
    builder.bindStorageTextureConstructor("texture_storage_1d"_s, StorageKind::TextureStorage1d);
    builder.bindStorageTextureConstructor("texture_storage_2d"_s, StorageKind::TextureStorage2d);
    builder.bindStorageTextureConstructor("texture_storage_2d_array"_s, StorageKind::TextureStorage2dArray);
    builder.bindStorageTextureConstructor("texture_storage_3d"_s, StorageKind::TextureStorage3d);

    // The three names share one type and carry no constant, so the binding says only that a name
    // is an access mode; which mode it is has to come from the name.
    for (auto name : { "read"_s, "write"_s, "read_write"_s })
        builder.bindValue(name, shared.accessModeType());

    static constexpr Orrin::ASCIILiteral texelFormats[] = {
        "bgra8unorm"_s, "r32float"_s, "r32sint"_s, "r32uint"_s, "rg32float"_s, "rg32sint"_s, "rg32uint"_s,
        "rgba16float"_s, "rgba16sint"_s, "rgba16uint"_s, "rgba32float"_s, "rgba32sint"_s, "rgba32uint"_s,
        "rgba8sint"_s, "rgba8snorm"_s, "rgba8uint"_s, "rgba8unorm"_s, "r16float"_s, "r16sint"_s, "r16uint"_s,
        "r8sint"_s, "r8snorm"_s, "r8uint"_s, "r8unorm"_s, "rg16float"_s, "rg8sint"_s, "rg8snorm"_s, "rg8uint"_s,
        "rg8unorm"_s, "rgb10a2uint"_s, "rgb10a2unorm"_s, "rg16sint"_s, "rg16uint"_s, "rg11b10ufloat"_s,
        "r16unorm"_s, "r16snorm"_s, "rg16snorm"_s, "rg16unorm"_s, "rgba16snorm"_s, "rgba16unorm"_s,
    };
    // Catches a format added or dropped by accident at compile time. The count is also part of the
    // total asserted at the end.
    static_assert(std::size(texelFormats) == 40);
    for (auto name : texelFormats)
        builder.bindValue(name, shared.texelFormatType());

    // "handle" is deliberately absent: no template argument may name it.
    for (auto name : { "function"_s, "private"_s, "workgroup"_s, "uniform"_s, "storage"_s })
        builder.bindValue(name, shared.addressSpaceType());

    // For each size: the four vector aliases, then the float matrices with that many columns.
    static constexpr Orrin::ASCIILiteral aliasNames[3][10] = {
        { "vec2f"_s, "vec2h"_s, "vec2i"_s, "vec2u"_s, "mat2x2f"_s, "mat2x2h"_s, "mat2x3f"_s, "mat2x3h"_s, "mat2x4f"_s, "mat2x4h"_s },
        { "vec3f"_s, "vec3h"_s, "vec3i"_s, "vec3u"_s, "mat3x2f"_s, "mat3x2h"_s, "mat3x3f"_s, "mat3x3h"_s, "mat3x4f"_s, "mat3x4h"_s },
        { "vec4f"_s, "vec4h"_s, "vec4i"_s, "vec4u"_s, "mat4x2f"_s, "mat4x2h"_s, "mat4x3f"_s, "mat4x3h"_s, "mat4x4f"_s, "mat4x4h"_s },
    };
    for (uint8_t size = 2; size <= 4; ++size) {
        auto& names = aliasNames[size - 2];
        // The order must match the first four names of each row, which end in f, h, i and u; a
        // different order would bind an alias to the wrong element type without any error.
        const Type* vectorElements[] = { shared.f32Type(), shared.f16Type(), shared.i32Type(), shared.u32Type() };
        for (unsigned i = 0; i < 4; ++i)
            builder.bindType(names[i], shared.vectorType(size, vectorElements[i]));
        for (uint8_t rows = 2; rows <= 4; ++rows) {
            // Matrix names start at entry 4 and come in f32 and f16 pairs, one pair for each row
            // count. For size 3 and rows 4 the entries are 4 + 2 * 2 = 8, "mat3x4f", and 9,
            // "mat3x4h".
            builder.bindType(names[4 + 2 * (rows - 2)], shared.matrixType(size, rows, shared.f32Type()));
            builder.bindType(names[5 + 2 * (rows - 2)], shared.matrixType(size, rows, shared.f16Type()));
        }
    }

    // The total is 13 plain types, 2 + 3 + 9 + 7 + 4 = 25 constructors, 3 access modes, 40 texel
    // formats, 5 address spaces and 30 aliases. Adding or removing a name means changing this
    // number too.
    ORRIN_RELEASE_ASSERT(map.size() == 116);

    // Readers on other threads hash their own names; the keys' hashes are cached now, while one thread owns
    // the table, so that no lookup ever writes into a shared key.
    for (auto& key : map.keys())
        (void)key.hash();

    // Comes after the assertions and the last bind; from here on the constructor types have no
    // owner and are not freed.
    builder.publish();
}

} // namespace

// Callers get a const reference to the one table, so names that belong to a single module have to
// be kept elsewhere. The map is returned by value from the lambda, which is harmless to the
// bindings because they point to types that live outside the map.
const BindingMap& TypeChecker::sharedBuiltinBindings()
{
    return Orrin::buildOnce([] {
        BindingMap map;
        buildBindings(map);
        return map;
    });
}

} // namespace WGSL
