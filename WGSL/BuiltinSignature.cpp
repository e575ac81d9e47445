/*
 * Reads overload signatures such as "<T: Number, N>(vecN<T>, vecN<T>) -> T" and builds the
 * OverloadCandidate that each one describes. A block of text is split into lines, and each
 * non-blank line gets a parser of its own, which moves forward through declarations, parameters
 * and result without backing up. Declarations come first because later names are looked up among
 * them, and parameters precede the result because they bind the value variables it may read. A
 * type with no variable left in it mostly comes straight from the TypeStore, while the others keep
 * an abstract form. Malformed text ends the process instead of returning an error.
 */
#include "WGSL/BuiltinSignature.h"

#include "WGSL/Constraints.h"
#include "WGSL/TypeStore.h"
#include "WGSL/Types.h"
#include "WGSL/WGSLEnums.h"
#include "orrin/Assertions.h"
#include "orrin/text/String.h"
#include <array>
#include <cstdio>
#include <limits>
#include <optional>

namespace WGSL {

namespace {

struct NamedConstraint {
    std::string_view name;
    Constraint constraint;
};

// The names allowed after the colon of a type variable, as in "<T: Float>". A variable without a
// colon gets Constraints::None, which has no spelling here.
static constexpr NamedConstraint constraintSets[] = {
    { "Scalar", Constraints::Scalar },
    { "Number", Constraints::Number },
    { "SignedNumber", Constraints::SignedNumber },
    { "Float", Constraints::Float },
    { "Integer", Constraints::Integer },
    { "ConcreteScalar", Constraints::ConcreteScalar },
    { "ConcreteNumber", Constraints::ConcreteNumber },
    { "ConcreteFloat", Constraints::ConcreteFloat },
    { "ConcreteInteger", Constraints::ConcreteInteger },
    { "Concrete32BitNumber", Constraints::Concrete32BitNumber },
};

struct NamedType {
    std::string_view name;
    const Type* (TypeStore::*get)() const;
};

// Types written as a bare name. An entry holds a member function pointer because the type itself
// can be had only from the store that the parser is given.
static constexpr NamedType namedTypes[] = {
    { "AbstractInt", &TypeStore::abstractIntType },
    { "AbstractFloat", &TypeStore::abstractFloatType },
    { "void", &TypeStore::voidType },
    { "bool", &TypeStore::boolType },
    { "i32", &TypeStore::i32Type },
    { "u32", &TypeStore::u32Type },
    { "f32", &TypeStore::f32Type },
    { "f16", &TypeStore::f16Type },
    { "sampler", &TypeStore::samplerType },
    { "sampler_comparison", &TypeStore::samplerComparisonType },
    { "texture_external", &TypeStore::textureExternalType },
    { "texture_depth_2d", &TypeStore::textureDepth2dType },
    { "texture_depth_2d_array", &TypeStore::textureDepth2dArrayType },
    { "texture_depth_cube", &TypeStore::textureDepthCubeType },
    { "texture_depth_cube_array", &TypeStore::textureDepthCubeArrayType },
    { "texture_depth_multisampled_2d", &TypeStore::textureDepthMultisampled2dType },
};

struct NamedTextureKind {
    std::string_view name;
    Types::Texture::Kind kind;
};

// Textures whose single argument is a type, as in texture_2d<f32>. Storage textures take a format
// and an access mode instead, so they are matched through a separate table and branch.
static constexpr NamedTextureKind sampledTextureKinds[] = {
    { "texture_1d", Types::Texture::Kind::Texture1d },
    { "texture_2d", Types::Texture::Kind::Texture2d },
    { "texture_2d_array", Types::Texture::Kind::Texture2dArray },
    { "texture_3d", Types::Texture::Kind::Texture3d },
    { "texture_cube", Types::Texture::Kind::TextureCube },
    { "texture_cube_array", Types::Texture::Kind::TextureCubeArray },
    { "texture_multisampled_2d", Types::Texture::Kind::TextureMultisampled2d },
};

struct NamedStorageKind {
    std::string_view name;
    Types::TextureStorage::Kind kind;
};

static constexpr NamedStorageKind storageTextureKinds[] = {
    { "texture_storage_1d", Types::TextureStorage::Kind::TextureStorage1d },
    { "texture_storage_2d", Types::TextureStorage::Kind::TextureStorage2d },
    { "texture_storage_2d_array", Types::TextureStorage::Kind::TextureStorage2dArray },
    { "texture_storage_3d", Types::TextureStorage::Kind::TextureStorage3d },
};

// What a value variable, or a fixed value in its place, stands for.
enum class ValueRole : uint8_t {
    Size,
    AddressSpace,
    AccessMode,
    TexelFormat,
};

struct NamedValueVariable {
    std::string_view name;
    ValueRole role;
};

// The name alone fixes the role, so a declaration never states it. Size names must stay one
// character long: parseType recognizes "vecN" by its length of four and "matCxR" by its length of
// six.
static constexpr NamedValueVariable valueVariableNames[] = {
    { "N", ValueRole::Size },
    { "C", ValueRole::Size },
    { "R", ValueRole::Size },
    { "K", ValueRole::Size },
    { "AS", ValueRole::AddressSpace },
    { "AM", ValueRole::AccessMode },
    { "F", ValueRole::TexelFormat },
};

// Type variables are named by their position; any other name in a declaration is a typo.
static constexpr std::string_view typeVariableNames[] = { "T", "S", "T2", "T3" };

// Exact, case-sensitive linear search that gives null when nothing matches. The cast on the last
// return is needed because both returns must deduce the same pointer type.
template<typename Table>
static auto* findByName(const Table& table, std::string_view name)
{
    for (auto& entry : table) {
        if (entry.name == name)
            return &entry;
    }
    return static_cast<decltype(&table[0])>(nullptr);
}

// Marks a value variable that no parameter has bound yet. It is the largest unsigned, so it cannot
// be mistaken for the index of a real parameter.
static constexpr unsigned notBound = std::numeric_limits<unsigned>::max();

// Good for one signature only: the position, the declared variables and the parameter index are
// never reset. The declared names are views into the text, so the text must outlive the parser,
// but the candidate receives just the variables and not their names.
class SignatureParser {
public:
    SignatureParser(TypeStore& store, std::string_view text)
        : m_store(store)
        , m_text(text)
    {
    }

    OverloadCandidate parse();
    [[noreturn]] void fail(const char* reason) const;

private:
    struct DeclaredType {
        std::string_view name;
        TypeVariable variable;
    };

    struct DeclaredValue {
        std::string_view name;
        ValueRole role;
        ValueVariable variable;
        // The first parameter that binds it (a channel format reads a binding, it does not make one).
        unsigned bindingParameter { notBound };
    };

    void skipSpaces();
    bool consume(char);
    bool consume(std::string_view);
    void expect(char);
    std::string_view identifier();
    bool atEnd();

    void parseDeclarations();
    AbstractType parseType();
    AbstractValue parseValue(ValueRole, bool insideChannel = false);
    AbstractValue valueFromName(std::string_view, ValueRole, bool insideChannel);
    const Type* parseConcreteType();
    AbstractType parseElement();

    // Gives null for whatever is still in an abstract form. Since parseType already turns
    // vec3<f32> into a store type, looking at the outermost level is enough. array<f32> stays an
    // AbstractArray and so counts as not concrete.
    static const Type* concreteType(const AbstractType& type)
    {
        if (auto* concrete = std::get_if<const Type*>(&type->variant()))
            return *concrete;
        return nullptr;
    }

    TypeStore& m_store;
    std::string_view m_text;
    size_t m_position { 0 };
    // Both arrays are sized by their name tables. Type variables must follow the table's order and
    // value variables may not repeat, so the counts cannot run past the ends.
    std::array<DeclaredType, std::size(typeVariableNames)> m_typeVariables;
    unsigned m_typeVariableCount { 0 };
    std::array<DeclaredValue, std::size(valueVariableNames)> m_valueVariables;
    unsigned m_valueVariableCount { 0 };
    // The parameter being read; the parameter count while the result is read.
    unsigned m_parameterIndex { 0 };
    bool m_readingResult { false };
};

// Does not return, which is why callers need no value or break after it. The column is one past
// the characters already read, so a bad name is reported just behind its end: "(foo) -> bool"
// fails at column 5, the closing parenthesis.
void SignatureParser::fail(const char* reason) const
{
    // The signature is printed whole: it is the table's text, and the fix is made there.
    static char message[768];
    // The view need not end in a null character, so its length is passed along with the pointer. A
    // signature too long for the buffer is cut off by snprintf.
    std::snprintf(message, sizeof(message), "malformed builtin signature \"%.*s\" at column %zu: %s",
        static_cast<int>(m_text.size()), m_text.data(), m_position + 1, reason);
    Orrin::crashWithLocation(__FILE__, __LINE__, __PRETTY_FUNCTION__, message);
}

// Skips the space character only. A tab or a line break inside a signature is therefore unexpected
// text and makes the parse fail.
void SignatureParser::skipSpaces()
{
    while (m_position < m_text.size() && m_text[m_position] == ' ')
        ++m_position;
}

bool SignatureParser::atEnd()
{
    skipSpaces();
    return m_position == m_text.size();
}

bool SignatureParser::consume(char character)
{
    skipSpaces();
    if (m_position < m_text.size() && m_text[m_position] == character) {
        ++m_position;
        return true;
    }
    return false;
}

// The token must appear in one piece, so "- >" does not match "->". The position never exceeds the
// text's length, which keeps substr in range; near the end it yields a shorter view that compares
// unequal. A failed match consumes nothing but spaces.
bool SignatureParser::consume(std::string_view token)
{
    skipSpaces();
    if (m_text.substr(m_position, token.size()) == token) {
        m_position += token.size();
        return true;
    }
    return false;
}

void SignatureParser::expect(char character)
{
    if (consume(character))
        return;
    static char reason[] = "expected '?'";
    // Index 10 is the question mark between the quotes, so a missing parenthesis reads as
    // "expected '('".
    reason[10] = character;
    fail(reason);
}

// Takes the longest run of letters, digits and underscores, so "vecN" and "mat2x3" arrive as one
// name and parseType has to take them apart. An empty run fails, which also rejects a trailing
// comma as in "(T,)".
std::string_view SignatureParser::identifier()
{
    skipSpaces();
    size_t start = m_position;
    while (m_position < m_text.size()) {
        char character = m_text[m_position];
        bool isWordCharacter = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z')
            || (character >= '0' && character <= '9') || character == '_';
        if (!isWordCharacter)
            break;
        ++m_position;
    }
    if (start == m_position)
        fail("expected a name");
    return m_text.substr(start, m_position - start);
}

// Reads the optional list in angle brackets. With "<T: Number, N>", T becomes type variable 0 with
// the Number constraint and N becomes value variable 0; the two kinds are numbered separately.
// Without a leading '<' the signature has no variables.
void SignatureParser::parseDeclarations()
{
    if (!consume('<'))
        return;
    do {
        std::string_view name = identifier();
        if (auto* valueName = findByName(valueVariableNames, name)) {
            for (unsigned i = 0; i < m_valueVariableCount; ++i) {
                if (m_valueVariables[i].name == name)
                    fail("value variable declared twice");
            }
            if (consume(':'))
                fail("a value variable takes no constraint set");
            m_valueVariables[m_valueVariableCount] = { name, valueName->role, ValueVariable { m_valueVariableCount }, notBound };
            ++m_valueVariableCount;
            // In a do-while loop this jumps to the condition, so the comma after a value variable
            // is still consumed.
            continue;
        }
        if (m_valueVariableCount)
            fail("type variables must be declared before value variables");
        // The count is tested first so that the table is not read past its end. Requiring the
        // exact next name also rejects duplicates: in "<T, T>" the second name has to be S.
        if (m_typeVariableCount == std::size(typeVariableNames) || name != typeVariableNames[m_typeVariableCount])
            fail("type variables are named T, S, T2, T3 in declaration order");
        Constraint constraint = Constraints::None;
        if (consume(':')) {
            auto* set = findByName(constraintSets, identifier());
            if (!set)
                fail("unknown constraint set");
            constraint = set->constraint;
        }
        m_typeVariables[m_typeVariableCount] = { name, TypeVariable { m_typeVariableCount, constraint } };
        ++m_typeVariableCount;
    } while (consume(','));
    expect('>');
}

// Resolves a name in a value position to a declared variable or to a fixed number. Enumerators are
// returned as plain unsigned, so a reader of the result has to know the role from where the value
// stands. The flag insideChannel marks a use that reads a binding instead of making one.
AbstractValue SignatureParser::valueFromName(std::string_view name, ValueRole role, bool insideChannel)
{
    for (unsigned i = 0; i < m_valueVariableCount; ++i) {
        auto& declared = m_valueVariables[i];
        if (declared.name != name)
            continue;
        if (declared.role != role)
            fail("value variable used in the wrong role");
        // In "(texture_storage_2d<F, write>, channel(F))" parameter 0 binds F before parameter 1
        // reads it. With the two swapped, channel(F) finds F unbound and fails. A binding made
        // within the same parameter does not count either, hence the strict comparison.
        if (m_readingResult || insideChannel) {
            // Only arguments bind value variables, and parameters are matched in order.
            bool boundEarlier = declared.bindingParameter != notBound && (m_readingResult || declared.bindingParameter < m_parameterIndex);
            if (!boundEarlier)
                fail("value variable read before a parameter binds it");
        } else if (declared.bindingParameter == notBound)
            declared.bindingParameter = m_parameterIndex;
        return declared.variable;
    }
    // Without this test an undeclared N would be reported as a bad size, which hides the real
    // mistake: the missing declaration.
    if (findByName(valueVariableNames, name))
        fail("undeclared value variable");

    String text { std::span<const char>(name.data(), name.size()) };
    switch (role) {
    case ValueRole::Size:
        if (name == "2" || name == "3" || name == "4")
            return static_cast<unsigned>(name[0] - '0');
        fail("a size is 2, 3, 4 or a declared size variable");
    case ValueRole::AddressSpace:
        if (auto space = parseAddressSpace(text))
            return static_cast<unsigned>(*space);
        fail("unknown address space");
    case ValueRole::AccessMode:
        if (auto access = parseAccessMode(text))
            return static_cast<unsigned>(*access);
        fail("unknown access mode");
    case ValueRole::TexelFormat:
        if (auto format = parseTexelFormat(text))
            return static_cast<unsigned>(*format);
        fail("unknown texel format");
    }
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

AbstractValue SignatureParser::parseValue(ValueRole role, bool insideChannel)
{
    return valueFromName(identifier(), role, insideChannel);
}

AbstractType SignatureParser::parseElement()
{
    expect('<');
    AbstractType element = parseType();
    expect('>');
    return element;
}

const Type* SignatureParser::parseConcreteType()
{
    AbstractType type = parseType();
    auto* concrete = concreteType(type);
    if (!concrete)
        fail("a result structure is made of concrete types");
    return concrete;
}

// The order of the lookups matters: declared variables win, then bare names, then the forms with
// arguments. Each form reads its own brackets and recurses for element types, so collapsing to a
// store type works from the inside out.
AbstractType SignatureParser::parseType()
{
    std::string_view name = identifier();

    for (unsigned i = 0; i < m_typeVariableCount; ++i) {
        if (m_typeVariables[i].name == name)
            return m_typeVariables[i].variable;
    }
    if (auto* named = findByName(namedTypes, name))
        return (m_store.*named->get)();

    // vecN<T>, vec3<T>: a fixed size with a concrete element is the store's own vector type.
    if (name.size() == 4 && name.substr(0, 3) == "vec") {
        AbstractValue size = valueFromName(name.substr(3), ValueRole::Size, false);
        AbstractType element = parseElement();
        auto* fixedSize = std::get_if<unsigned>(&size);
        // Both the size and the element have to be fixed: vec3<f32> becomes a store type, while
        // vecN<f32> and vec3<T> remain AbstractVector.
        if (auto* concrete = concreteType(element); concrete && fixedSize)
            return m_store.vectorType(static_cast<uint8_t>(*fixedSize), concrete);
        return AbstractVector { size, std::move(element) };
    }

    // matCxR<T>, mat2x3<T>.
    if (name.size() == 6 && name.substr(0, 3) == "mat" && name[4] == 'x') {
        AbstractValue columns = valueFromName(name.substr(3, 1), ValueRole::Size, false);
        AbstractValue rows = valueFromName(name.substr(5, 1), ValueRole::Size, false);
        // The variant index tells a variable from a number, so mat2xR is rejected. This is what
        // lets the branch below test only the columns before it reads both as unsigned.
        if (columns.index() != rows.index())
            fail("matrix columns and rows are both variables or both fixed");
        AbstractType element = parseElement();
        if (auto* concrete = concreteType(element); concrete && std::holds_alternative<unsigned>(columns))
            return m_store.matrixType(static_cast<uint8_t>(std::get<unsigned>(columns)), static_cast<uint8_t>(std::get<unsigned>(rows)), concrete);
        return AbstractMatrix { columns, rows, std::move(element) };
    }

    if (auto* sampled = findByName(sampledTextureKinds, name)) {
        AbstractType element = parseElement();
        if (auto* concrete = concreteType(element))
            return m_store.textureType(sampled->kind, concrete);
        return AbstractTexture { sampled->kind, std::move(element) };
    }

    if (auto* storage = findByName(storageTextureKinds, name)) {
        expect('<');
        AbstractValue format = parseValue(ValueRole::TexelFormat);
        expect(',');
        AbstractValue access = parseValue(ValueRole::AccessMode);
        expect('>');
        return AbstractTextureStorage { storage->kind, format, access };
    }

    if (name == "ptr") {
        expect('<');
        AbstractValue space = parseValue(ValueRole::AddressSpace);
        expect(',');
        AbstractType element = parseType();
        if (consume(',')) {
            AbstractValue access = parseValue(ValueRole::AccessMode);
            expect('>');
            return AbstractPointer { space, std::move(element), access };
        }
        expect('>');
        // The access mode defaults from the address space, which must then be fixed.
        if (!std::holds_alternative<unsigned>(space))
            fail("a pointer without an access mode needs a fixed address space");
        return AbstractPointer { space, std::move(element) };
    }

    if (name == "array")
        return AbstractArray { parseElement() };

    if (name == "atomic") {
        AbstractType element = parseElement();
        // Types are compared by address, which works because the store hands out one pointer per
        // type. An element that is still a variable skips this test and is kept as AbstractAtomic.
        if (auto* concrete = concreteType(element)) {
            // The store has only these two atomics and answers atomic<u32> for anything else.
            if (concrete != m_store.i32Type() && concrete != m_store.u32Type())
                fail("an atomic holds i32 or u32");
            return m_store.atomicType(concrete);
        }
        return AbstractAtomic { std::move(element) };
    }

    if (name == "channel") {
        expect('(');
        AbstractValue format = parseValue(ValueRole::TexelFormat, true);
        expect(')');
        return AbstractChannelFormat { format };
    }

    // These result structures take their members in parentheses, and both must already be
    // concrete. A type variable is refused, so a signature names one particular result, such as
    // __modf_result(f32, f32).
    if (name == "__frexp_result" || name == "__modf_result") {
        expect('(');
        const Type* fract = parseConcreteType();
        expect(',');
        const Type* second = parseConcreteType();
        expect(')');
        if (name == "__frexp_result")
            return m_store.frexpResultType(fract, second);
        return m_store.modfResultType(fract, second);
    }

    if (name == "__atomic_compare_exchange_result") {
        expect('(');
        const Type* element = parseConcreteType();
        expect(')');
        if (element != m_store.i32Type() && element != m_store.u32Type())
            fail("a compare-exchange result holds i32 or u32");
        return m_store.atomicCompareExchangeResultType(element);
    }

    fail("unknown type name");
}

// Drives the whole parse. Its steps share m_parameterIndex and m_readingResult, which
// valueFromName consults to decide whether a use binds a variable or needs an earlier binding, so
// both must be updated exactly where they are.
OverloadCandidate SignatureParser::parse()
{
    parseDeclarations();

    Orrin::Vector<AbstractType> parameters;
    expect('(');
    if (!consume(')')) {
        do {
            parameters.append(parseType());
            // Advanced only after the parameter is complete, so that everything nested inside it
            // is recorded under the same index.
            ++m_parameterIndex;
        } while (consume(','));
        expect(')');
    }
    if (!consume("->"))
        fail("expected '->'");
    // Must be set before the result is parsed; otherwise a size or format there would count as a
    // binding, and a variable that no argument determines would be accepted.
    m_readingResult = true;
    AbstractType result = parseType();
    if (!atEnd())
        fail("unexpected text after the result");

    // Catches a variable that is declared but never used in a parameter. One used only in the
    // result or in a channel has already failed in valueFromName.
    for (unsigned i = 0; i < m_valueVariableCount; ++i) {
        if (m_valueVariables[i].bindingParameter == notBound)
            fail("declared value variable bound by no parameter");
    }

    Orrin::Vector<TypeVariable> typeVariables;
    typeVariables.reserveInitialCapacity(m_typeVariableCount);
    for (unsigned i = 0; i < m_typeVariableCount; ++i)
        typeVariables.append(m_typeVariables[i].variable);
    Orrin::Vector<ValueVariable> valueVariables;
    valueVariables.reserveInitialCapacity(m_valueVariableCount);
    for (unsigned i = 0; i < m_valueVariableCount; ++i)
        valueVariables.append(m_valueVariables[i].variable);

    return OverloadCandidate { std::move(typeVariables), std::move(valueVariables), std::move(parameters), std::move(result) };
}

} // namespace

// Concrete types inside the candidate are pointers obtained from this store, so the candidate is
// to be used with the same store.
OverloadCandidate parseCandidateSignature(TypeStore& store, std::string_view signature)
{
    return SignatureParser(store, signature).parse();
}

Orrin::Vector<OverloadCandidate> parseCandidateSignatures(TypeStore& store, std::string_view lines)
{
    Orrin::Vector<std::string_view> signatures;
    size_t start = 0;
    // The bound includes the length itself, so empty text still gets one pass and a last line
    // without a line break is not lost. When the text ends in a line break, the final pass sees an
    // empty line, which is dropped below.
    while (start <= lines.size()) {
        size_t end = lines.find('\n', start);
        if (end == std::string_view::npos)
            end = lines.size();
        std::string_view line = lines.substr(start, end - start);
        if (line.find_first_not_of(' ') != std::string_view::npos)
            signatures.append(line);
        start = end + 1;
    }
    // This parser exists only to report the failure with the entry's text; nothing has been read,
    // so the column is 1.
    if (signatures.isEmpty())
        SignatureParser(store, lines).fail("an entry needs at least one candidate");

    Orrin::Vector<OverloadCandidate> candidates;
    candidates.reserveInitialCapacity(signatures.size());
    // Candidates keep the order of their lines.
    for (auto signature : signatures)
        candidates.append(parseCandidateSignature(store, signature));
    return candidates;
}

} // namespace WGSL
