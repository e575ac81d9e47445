/*
 * Prints WGSL types as text and answers yes-or-no questions about them. Printing visits the type's
 * variant and writes nested types to the same stream. The larger predicates each pass a small
 * judge to one shared loop, which walks a type's parts and stops at the first that fails. The
 * runtime and override array queries take a narrower path, through references and last structure
 * members. The free functions at the end look at a reference, pointer, vector or scalar by its
 * outer levels and take null as a plain no.
 */
#include "WGSL/Types.h"

#include "WGSL/ConstantValue.h"
#include "WGSL/AST/ASTDeclarations.h"
#include "WGSL/AST/ASTExpression.h"
#include "WGSL/AST/ASTStringDumper.h"
#include "orrin/Assertions.h"
#include "orrin/HashSet.h"
#include "orrin/SortedArrayMap.h"
#include "orrin/Vector.h"
#include "orrin/text/PrintStream.h"

namespace WGSL {

namespace {

// Gathers several lambdas into one overload set for std::visit. The using declaration is needed
// because call operators inherited from different bases would otherwise be ambiguous. A generic
// lambda taking const auto& loses to a lambda that names the exact type, so it serves as the
// fallback for the remaining alternatives.
template<typename... Ts>
struct Visitor : Ts... {
    using Ts::operator()...;
};
// Lets Visitor { ... } work out its bases from the lambdas, whose types have no names to write.
template<typename... Ts>
Visitor(Ts...) -> Visitor<Ts...>;

// Indexed directly by Primitive::Kind, which starts at 0: F16 is 4 and finds "f16". The order must
// follow the enum, since an entry out of place would give the wrong name to the kinds after it.
// The angle brackets mark abstract types, which WGSL source cannot name.
constexpr Orrin::ASCIILiteral primitiveSpellings[] = {
    "<AbstractInt>"_s,
    "i32"_s,
    "u32"_s,
    "<AbstractFloat>"_s,
    "f16"_s,
    "f32"_s,
    "void"_s,
    "bool"_s,
    "sampler"_s,
    "sampler_comparison"_s,
    "texture_external"_s,
    "access_mode"_s,
    "texel_format"_s,
    "address_space"_s,
};

// In the order of Texture::Kind, which starts at 1, so Texture2dArray with value 3 is found at
// index 2. The storage and depth tables below follow their own enums in the same way.
constexpr Orrin::ASCIILiteral textureSpellings[] = {
    "texture_1d"_s,
    "texture_2d"_s,
    "texture_2d_array"_s,
    "texture_3d"_s,
    "texture_cube"_s,
    "texture_cube_array"_s,
    "texture_multisampled_2d"_s,
};

constexpr Orrin::ASCIILiteral textureStorageSpellings[] = {
    "texture_storage_1d"_s,
    "texture_storage_2d"_s,
    "texture_storage_2d_array"_s,
    "texture_storage_3d"_s,
};

constexpr Orrin::ASCIILiteral textureDepthSpellings[] = {
    "texture_depth_2d"_s,
    "texture_depth_2d_array"_s,
    "texture_depth_cube"_s,
    "texture_depth_cube_array"_s,
    "texture_depth_multisampled_2d"_s,
};

// Kinds start at 1; a kind outside its table prints nothing.
template<size_t N, typename Kind>
void printKind(Orrin::PrintStream& out, const Orrin::ASCIILiteral (&spellings)[N], Kind kind)
{
    auto index = static_cast<unsigned>(kind);
    // The lower bound matters as much as the upper: for kind 0, index - 1 would wrap around to a
    // huge unsigned value. With the five depth spellings, kind 5 prints the one at index 4 and
    // kind 6 prints nothing.
    if (index >= 1 && index <= N)
        out.print(spellings[index - 1]);
}

// Member lists hold references; this reads through the wrapper whichever form the list uses.
template<typename T>
decltype(auto) unwrap(T& element)
{
    // The return type is decltype(auto) so that a reference is handed on as a reference, and
    // callers work on the member itself rather than a copy.
    if constexpr (requires { element.get(); })
        return element.get();
    else
        return (element);
}

// Null means either an empty structure or a last member that has no inferred type; the caller
// cannot tell the two apart.
const Type* lastMemberType(const Types::Struct& structType)
{
    auto& members = structType.structure.members();
    if (members.isEmpty())
        return nullptr;
    return unwrap(members.last()).type().inferredType();
}

} // namespace

namespace {

// SortedArrayMap needs its keys in alphabetical order, which is not the order of the indexes:
// "exp" stands first here but has index 1, and "fract" has index 0. A new name must go in its
// sorted place, whatever its index.
constexpr std::pair<Orrin::ComparableASCIILiteral, unsigned> frexpResultKeys[] = {
    { "exp", Types::PrimitiveStruct::FrexpResult::exp },
    { "fract", Types::PrimitiveStruct::FrexpResult::fract },
};
constexpr std::pair<Orrin::ComparableASCIILiteral, unsigned> modfResultKeys[] = {
    { "fract", Types::PrimitiveStruct::ModfResult::fract },
    { "whole", Types::PrimitiveStruct::ModfResult::whole },
};
// Sorted by name again, so "exchanged" with index 1 comes before "old_value" with index 0.
constexpr std::pair<Orrin::ComparableASCIILiteral, unsigned> atomicCompareExchangeResultKeys[] = {
    { "exchanged", Types::PrimitiveStruct::AtomicCompareExchangeResult::exchanged },
    { "old_value", Types::PrimitiveStruct::AtomicCompareExchangeResult::oldValue },
};

} // namespace

// Entries must stay in the order of the enum values 0, 1 and 2, because a kind's value is its
// position here. An entry holds only its kind; the names come from the map that tryGet picks by
// that kind.
const Types::PrimitiveStruct::Keys Types::PrimitiveStruct::keys[3] = {
    { Kind::FrexpResult },
    { Kind::ModfResult },
    { Kind::AtomicCompareExchangeResult },
};

// Gives null for a name the kind does not have. The maps are static, so the returned pointer stays
// valid after the call.
const unsigned* Types::PrimitiveStruct::Keys::tryGet(const Orrin::String& name) const
{
    static constexpr Orrin::SortedArrayMap frexpMap { frexpResultKeys };
    static constexpr Orrin::SortedArrayMap modfMap { modfResultKeys };
    static constexpr Orrin::SortedArrayMap compareExchangeMap { atomicCompareExchangeResultKeys };
    switch (kind) {
    case Kind::FrexpResult:
        return frexpMap.tryGet(name);
    case Kind::ModfResult:
        return modfMap.tryGet(name);
    case Kind::AtomicCompareExchangeResult:
        return compareExchangeMap.tryGet(name);
    }
    // Reached only when kind holds a value outside the enum, as each enumerator returns above.
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

// The same lookup with the index copied out: "whole" gives 1 for ModfResult, while "exp" gives
// nullopt there.
std::optional<unsigned> Types::PrimitiveStruct::Keys::get(const Orrin::String& name) const
{
    if (auto* index = tryGet(name))
        return *index;
    return std::nullopt;
}

// Writes the bare texture name; Type::dump adds the element type, or the format and access mode,
// in angle brackets. Depth textures have no such parameters, so their name is the whole spelling.
void printInternal(Orrin::PrintStream& out, Types::Texture::Kind kind)
{
    printKind(out, textureSpellings, kind);
}

void printInternal(Orrin::PrintStream& out, Types::TextureStorage::Kind kind)
{
    printKind(out, textureStorageSpellings, kind);
}

void printInternal(Orrin::PrintStream& out, Types::TextureDepth::Kind kind)
{
    printKind(out, textureDepthSpellings, kind);
}

// Each alternative needs a lambda here, as there is no generic fallback: a new one added to
// TypeVariant will not compile until its spelling is given.
void Type::dump(Orrin::PrintStream& out) const
{
    std::visit(Visitor {
        [&](const Types::Primitive& primitive) {
            // AddressSpace is the last kind and so the last valid index. A kind added after it
            // prints nothing until both this bound and the table are extended.
            if (primitive.kind <= Types::Primitive::AddressSpace)
                out.print(primitiveSpellings[primitive.kind]);
        },
        [&](const Types::Vector& vector) {
            out.print("vec", vector.size, "<", *vector.element, ">");
        },
        [&](const Types::Matrix& matrix) {
            out.print("mat", matrix.columns, "x", matrix.rows, "<", *matrix.element, ">");
        },
        [&](const Types::Array&) {
            // Aliases nest arrays hundreds of levels deep: the levels are printed in a loop rather than a frame each.
            Orrin::Vector<const Types::Array*, 4> levels;
            // For an array of 2 arrays of 4 f32, this loop writes "array<array<" and stops at f32.
            // The loop after it closes the levels from the inside out, ", 4>" and then ", 2>",
            // giving array<array<f32, 4>, 2>.
            const Type* innermost = this;
            while (auto* level = std::get_if<Types::Array>(innermost)) {
                out.print("array<");
                levels.append(level);
                innermost = level->element;
            }
            out.print(*innermost);
            // The condition tests index before lowering it, so the body sees size - 1 down to 0
            // and the unsigned index never wraps inside it.
            for (size_t index = levels.size(); index--;) {
                // A runtime-sized level matches neither branch and gets only its closing bracket,
                // as in array<f32>.
                auto& size = levels[index]->size;
                if (auto* count = std::get_if<unsigned>(&size))
                    out.print(", ", *count);
                else if (auto* expression = std::get_if<AST::Expression*>(&size)) {
                    out.print(", ");
                    AST::dumpNode(out, **expression);
                }
                out.print(">");
            }
        },
        [&](const Types::Struct& structType) {
            out.print(structType.structure.name().id());
        },
        [&](const Types::PrimitiveStruct& primitiveStruct) {
            // The spelling reads values[0], so an empty list has to stop here. Only the first
            // member's type is shown, even where the second differs.
            ORRIN_RELEASE_ASSERT(primitiveStruct.values.size());
            out.print(primitiveStruct.name, "<", *primitiveStruct.values[0], ">");
        },
        [&](const Types::Function& function) {
            out.print("(");
            // Puts commas between parameters only: two give "(i32, f32) -> ", none gives "() -> ".
            bool first = true;
            for (auto* parameter : function.parameters) {
                if (!first)
                    out.print(", ");
                first = false;
                out.print(*parameter);
            }
            out.print(") -> ", *function.result);
        },
        [&](const Types::Texture& texture) {
            printInternal(out, texture.kind);
            out.print("<", *texture.element, ">");
        },
        [&](const Types::TextureStorage& texture) {
            printInternal(out, texture.kind);
            out.print("<", texture.format, ", ", texture.access, ">");
        },
        [&](const Types::TextureDepth& texture) {
            printInternal(out, texture.kind);
        },
        [&](const Types::Reference& reference) {
            // WGSL source has no way to write a reference type, so this copies the form of ptr.
            // isVectorComponent is not shown, so two references that differ only in it print
            // alike.
            out.print("ref<", reference.addressSpace, ", ", *reference.element, ", ", reference.accessMode, ">");
        },
        [&](const Types::Pointer& pointer) {
            out.print("ptr<", pointer.addressSpace, ", ", *pointer.element, ", ", pointer.accessMode, ">");
        },
        [&](const Types::Atomic& atomic) {
            out.print("atomic<", *atomic.element, ">");
        },
        [&](const Types::TypeConstructor& constructor) {
            out.print(constructor.name);
        },
    }, variant());
}

Orrin::String Type::toString() const
{
    Orrin::StringPrintStream out;
    dump(out);
    return out.toString();
}

namespace {

// What a property says of one type by itself: it fails, it holds, or it holds when it holds of every type the
// type is made of (a structure's members, an array's, vector's or matrix's element).
enum class Verdict : uint8_t {
    Fails,
    Holds,
    // Allowed only for structures, arrays, vectors and matrices. For any other type the walk finds
    // no parts to visit and ends in the release assertion.
    HoldsOfParts,
};

// Arrays and structures nest hundreds of levels deep, so the parts are walked in a loop rather than a frame per
// level; a structure met again through another member is judged once. A member without a type fails, and an
// empty structure holds.
template<typename Judge>
bool holdsThroughout(const Type& root, const Judge& judge)
{
    Orrin::Vector<const Type*, 8> pending;
    Orrin::HashSet<const Type*> seenStructures;
    pending.append(&root);
    while (!pending.isEmpty()) {
        // Taking from the end keeps removal cheap. The order cannot change the answer, since every
        // part must hold and one failure settles it.
        const Type* type = pending.takeLast();
        switch (judge(*type)) {
        case Verdict::Fails:
            return false;
        case Verdict::Holds:
            // This continues the while loop, so the type's parts are skipped, whereas the break
            // below leaves only the switch and goes on to push them.
            continue;
        case Verdict::HoldsOfParts:
            break;
        }
        if (auto* structType = std::get_if<Types::Struct>(type)) {
            for (auto& member : structType->structure.members()) {
                const Type* memberType = unwrap(member).type().inferredType();
                if (!memberType)
                    return false;
                if (!std::holds_alternative<Types::Struct>(*memberType) || seenStructures.add(memberType).inserted)
                    pending.append(memberType);
            }
        } else if (auto* array = std::get_if<Types::Array>(type))
            pending.append(array->element);
        else if (auto* vector = std::get_if<Types::Vector>(type))
            pending.append(vector->element);
        else if (auto* matrix = std::get_if<Types::Matrix>(type))
            pending.append(matrix->element);
        else
            ORRIN_RELEASE_ASSERT_NOT_REACHED();
    }
    return true;
}

// For judges that settle a type on the spot: neither answer asks for its parts to be walked.
Verdict verdict(bool holds)
{
    return holds ? Verdict::Holds : Verdict::Fails;
}

} // namespace

// An array needs a count fixed at shader creation and a constructible element: array<f32, 4>
// holds, but a runtime-sized or override-sized array fails. Atomics, textures, references and
// pointers land in the fallback, so one atomic member makes a whole structure fail. Vectors and
// matrices hold without a look at their element, which lets abstract ones through.
bool Type::isConstructible() const
{
    return holdsThroughout(*this, [](const Type& type) {
        return std::visit(Visitor {
            [](const Types::Primitive& primitive) {
                switch (primitive.kind) {
                case Types::Primitive::AbstractInt:
                case Types::Primitive::I32:
                case Types::Primitive::U32:
                case Types::Primitive::AbstractFloat:
                case Types::Primitive::F16:
                case Types::Primitive::F32:
                case Types::Primitive::Bool:
                    return Verdict::Holds;
                default:
                    return Verdict::Fails;
                }
            },
            [](const Types::Vector&) { return Verdict::Holds; },
            [](const Types::Matrix&) { return Verdict::Holds; },
            [](const Types::Array& array) { return array.isCreationFixed() ? Verdict::HoldsOfParts : Verdict::Fails; },
            [](const Types::Struct&) { return Verdict::HoldsOfParts; },
            [](const Types::PrimitiveStruct&) { return Verdict::Holds; },
            [](const auto&) { return Verdict::Fails; },
        }, type.variant());
    });
}

// Array size plays no part, so a runtime-sized array of u32 holds. Samplers and textures hold too.
// Vectors and matrices are judged by their element, so a vector of abstract integers fails here
// though it is constructible.
bool Type::isStorable() const
{
    return holdsThroughout(*this, [](const Type& type) {
        return std::visit(Visitor {
            [](const Types::Primitive& primitive) {
                switch (primitive.kind) {
                case Types::Primitive::I32:
                case Types::Primitive::U32:
                case Types::Primitive::F16:
                case Types::Primitive::F32:
                case Types::Primitive::Bool:
                case Types::Primitive::Sampler:
                case Types::Primitive::SamplerComparison:
                case Types::Primitive::TextureExternal:
                    return Verdict::Holds;
                default:
                    return Verdict::Fails;
                }
            },
            [](const Types::Vector&) { return Verdict::HoldsOfParts; },
            [](const Types::Matrix&) { return Verdict::HoldsOfParts; },
            [](const Types::Array&) { return Verdict::HoldsOfParts; },
            [](const Types::Struct&) { return Verdict::HoldsOfParts; },
            [](const Types::Atomic&) { return Verdict::Holds; },
            [](const Types::Texture&) { return Verdict::Holds; },
            [](const Types::TextureStorage&) { return Verdict::Holds; },
            [](const Types::TextureDepth&) { return Verdict::Holds; },
            [](const auto&) { return Verdict::Fails; },
        }, type.variant());
    });
}

// Narrower than isStorable: bool, samplers and textures are left out. Because vectors are walked
// to their element, vec2<bool> fails, and so does a structure with such a member.
bool Type::isHostShareable() const
{
    return holdsThroughout(*this, [](const Type& type) {
        return std::visit(Visitor {
            [](const Types::Primitive& primitive) {
                switch (primitive.kind) {
                case Types::Primitive::I32:
                case Types::Primitive::U32:
                case Types::Primitive::F16:
                case Types::Primitive::F32:
                    return Verdict::Holds;
                default:
                    return Verdict::Fails;
                }
            },
            [](const Types::Vector&) { return Verdict::HoldsOfParts; },
            [](const Types::Matrix&) { return Verdict::HoldsOfParts; },
            [](const Types::Array&) { return Verdict::HoldsOfParts; },
            [](const Types::Struct&) { return Verdict::HoldsOfParts; },
            [](const Types::Atomic&) { return Verdict::Holds; },
            [](const auto&) { return Verdict::Fails; },
        }, type.variant());
    });
}

// Shared by the two footprint checks below so that they agree on scalars and differ only over
// arrays.
static bool primitiveHasFixedFootprint(const Types::Primitive& primitive)
{
    switch (primitive.kind) {
    case Types::Primitive::I32:
    case Types::Primitive::U32:
    case Types::Primitive::F16:
    case Types::Primitive::F32:
    case Types::Primitive::Bool:
        return true;
    default:
        return false;
    }
}

// An array is judged by its size alone and its element is not walked; WGSL itself requires
// elements to have a creation-fixed footprint. An override-sized array holds, because its count is
// settled by the time a pipeline is created.
bool Type::hasFixedFootprint() const
{
    return holdsThroughout(*this, [](const Type& type) {
        return std::visit(Visitor {
            [](const Types::Primitive& primitive) { return verdict(primitiveHasFixedFootprint(primitive)); },
            [](const Types::Vector&) { return Verdict::Holds; },
            [](const Types::Matrix&) { return Verdict::Holds; },
            [](const Types::Array& array) { return verdict(!array.isRuntimeSized()); },
            [](const Types::Struct&) { return Verdict::HoldsOfParts; },
            [](const Types::Atomic&) { return Verdict::Holds; },
            [](const auto&) { return Verdict::Fails; },
        }, type.variant());
    });
}

// Stricter than hasFixedFootprint: array<u32, 4> passes both, but an array whose count is an
// override expression passes only the other. Whatever holds here holds there as well.
bool Type::hasCreationFixedFootprint() const
{
    return holdsThroughout(*this, [](const Type& type) {
        return std::visit(Visitor {
            [](const Types::Primitive& primitive) { return verdict(primitiveHasFixedFootprint(primitive)); },
            [](const Types::Vector&) { return Verdict::Holds; },
            [](const Types::Matrix&) { return Verdict::Holds; },
            [](const Types::Array& array) { return verdict(array.isCreationFixed()); },
            [](const Types::Struct&) { return Verdict::HoldsOfParts; },
            [](const Types::Atomic&) { return Verdict::Holds; },
            [](const auto&) { return Verdict::Fails; },
        }, type.variant());
    });
}

// Only the outermost array reached through references and last members is examined.
static const Types::Array* outermostTrailingArray(const Type* type)
{
    // For a reference to a structure whose last member is array<f32>, the steps are reference,
    // structure, array. Pointers are not followed, and an array's element is not entered.
    while (type) {
        if (auto* reference = std::get_if<Types::Reference>(type)) {
            type = reference->element;
            continue;
        }
        if (auto* structType = std::get_if<Types::Struct>(type)) {
            // May become null, for an empty structure or an untyped last member; the loop
            // condition then ends the search with no array found.
            type = lastMemberType(*structType);
            continue;
        }
        return std::get_if<Types::Array>(type);
    }
    return nullptr;
}

// WGSL allows a runtime-sized array inside a structure only as its last member, so following last
// members is enough to find it.
bool Type::containsRuntimeArray() const
{
    auto* array = outermostTrailingArray(this);
    return array && array->isRuntimeSized();
}

bool Type::containsOverrideArray() const
{
    auto* array = outermostTrailingArray(this);
    return array && array->isOverrideSized();
}

// Looks through exactly one reference: a reference to u32 matches U32, while a plain u32 or a
// pointer to u32 does not.
bool isPrimitiveReference(const Type* type, Types::Primitive::Kind kind)
{
    if (!type)
        return false;
    auto* reference = std::get_if<Types::Reference>(type);
    return reference && isPrimitive(reference->element, kind);
}

// Scalars only, so vec2<f32> gives false; a caller that wants vectors too can pass the result of
// scalarOf.
bool isFloatScalar(const Type* type)
{
    return isPrimitive(type, Types::Primitive::AbstractFloat) || isPrimitive(type, Types::Primitive::F16) || isPrimitive(type, Types::Primitive::F32);
}

// References are not looked through, so a reference to f32 gives false unless the caller strips it
// first with withoutReference. Bool and vectors of bool give false as well.
bool isNumericScalarOrVector(const Type* type)
{
    if (!type)
        return false;
    // From here on a vector is judged as its element, so vec3<f16> takes the same path as f16.
    if (auto* vector = std::get_if<Types::Vector>(type))
        type = vector->element;
    auto* primitive = std::get_if<Types::Primitive>(type);
    if (!primitive)
        return false;
    switch (primitive->kind) {
    case Types::Primitive::AbstractInt:
    case Types::Primitive::I32:
    case Types::Primitive::U32:
    case Types::Primitive::AbstractFloat:
    case Types::Primitive::F32:
    case Types::Primitive::F16:
        return true;
    default:
        return false;
    }
}

// Follows the same steps as isNumericScalarOrVector with a shorter list: vec2<u32> holds,
// vec2<f32> and bool do not.
bool isIntegralScalarOrVector(const Type* type)
{
    if (!type)
        return false;
    if (auto* vector = std::get_if<Types::Vector>(type))
        type = vector->element;
    return isPrimitive(type, Types::Primitive::AbstractInt) || isPrimitive(type, Types::Primitive::I32) || isPrimitive(type, Types::Primitive::U32);
}

bool isReferenceOrPointer(const Type* type)
{
    // The null test must come first, because holds_alternative takes the type by reference and so
    // needs it dereferenced.
    return type && (std::holds_alternative<Types::Reference>(*type) || std::holds_alternative<Types::Pointer>(*type));
}

} // namespace WGSL
