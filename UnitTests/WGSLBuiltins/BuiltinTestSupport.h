/*
 * Turns the type text in a test table into a type from the given TypeStore, so that expected types
 * can be written as plain strings. typeFromText() runs a small recursive-descent reader over the
 * text: readType() takes a word, looks it up among the known spellings and calls itself for the
 * types nested inside. The readers share one position in the text, so they must run in the order
 * in which the parts are written. Bad text records a test failure and gives a null type or a
 * fallback value.
 */
#pragma once

#include "WGSL/TypeStore.h"
#include "WGSL/Types.h"
#include "WGSL/WGSLEnums.h"
#include "orrin/text/String.h"
#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace WGSLBuiltinsTest {

using namespace WGSL;

// Reads the argument and result types of the test tables, written as WGSL spells them
// ("vec3<f32>", "ptr<storage, atomic<u32>, read_write>", "array<f32, 64>", "array<f32>" runtime-sized,
// "ref<storage, f32, read>", "__frexp_result(f32, i32)"). A typo in a test case fails the test, loudly.
class TypeReader {
public:
    // The text is held as a view, so its characters must outlive the reader.
    TypeReader(TypeStore& store, std::string_view text)
        : m_store(store)
        , m_text(text)
    {
    }

    // Takes one type and then insists on the end of the text, so "f32>" fails instead of passing
    // for f32. Spaces at the end are allowed.
    const Type* read()
    {
        const Type* type = readType();
        skipSpaces();
        if (m_position != m_text.size())
            return failed("trailing text");
        return type;
    }

private:
    const Type* failed(const char* reason)
    {
        // ADD_FAILURE() marks the test as failed but doesn't leave the function, so the reader
        // still has to come to an end by itself.
        ADD_FAILURE() << "bad test type \"" << m_text << "\": " << reason;
        // Jumping to the end leaves later reads nothing to find and keeps read() from complaining
        // about trailing text too. A caller further up may still add a failure, such as a missing
        // '>'.
        m_position = m_text.size();
        return nullptr;
    }

    void skipSpaces()
    {
        while (m_position < m_text.size() && m_text[m_position] == ' ')
            ++m_position;
    }

    // Moves past the character only on a match, so a caller can also use it to probe for an
    // optional part.
    bool consume(char character)
    {
        skipSpaces();
        if (m_position < m_text.size() && m_text[m_position] == character) {
            ++m_position;
            return true;
        }
        return false;
    }

    // Takes the longest run of letters, digits and underscores, which serves for names and array
    // counts alike. At punctuation or at the end the result is empty.
    std::string word()
    {
        skipSpaces();
        size_t start = m_position;
        // isalnum() is undefined for negative values, which a plain char may hold, hence the cast.
        while (m_position < m_text.size() && (isalnum(static_cast<unsigned char>(m_text[m_position])) || m_text[m_position] == '_'))
            ++m_position;
        return std::string(m_text.substr(start, m_position - start));
    }

    static Orrin::String string(const std::string& text) { return Orrin::String(std::span<const char>(text.data(), text.size())); }

    AddressSpace space()
    {
        auto value = parseAddressSpace(string(word()));
        if (!value)
            failed("address space");
        // The failure is already recorded; the fallback merely gives the caller a value to go on
        // with.
        return value.value_or(AddressSpace::Function);
    }

    AccessMode access()
    {
        auto value = parseAccessMode(string(word()));
        if (!value)
            failed("access mode");
        return value.value_or(AccessMode::Read);
    }

    // Names are compared whole, so "texture_depth_2d_array" can't be taken for "texture_depth_2d"
    // whatever the order of the rows.
    const Type* readType()
    {
        std::string name = word();
        if (name.empty())
            return failed("expected a type");

        static const std::pair<const char*, const Type* (TypeStore::*)() const> named[] = {
            { "AbstractInt", &TypeStore::abstractIntType }, { "AbstractFloat", &TypeStore::abstractFloatType },
            { "void", &TypeStore::voidType }, { "bool", &TypeStore::boolType }, { "i32", &TypeStore::i32Type },
            { "u32", &TypeStore::u32Type }, { "f32", &TypeStore::f32Type }, { "f16", &TypeStore::f16Type },
            { "sampler", &TypeStore::samplerType }, { "sampler_comparison", &TypeStore::samplerComparisonType },
            { "texture_external", &TypeStore::textureExternalType },
            { "texture_depth_2d", &TypeStore::textureDepth2dType },
            { "texture_depth_2d_array", &TypeStore::textureDepth2dArrayType },
            { "texture_depth_cube", &TypeStore::textureDepthCubeType },
            { "texture_depth_cube_array", &TypeStore::textureDepthCubeArrayType },
            { "texture_depth_multisampled_2d", &TypeStore::textureDepthMultisampled2dType },
        };
        for (auto& [spelling, get] : named) {
            if (name == spelling)
                return (m_store.*get)();
        }

        static const std::pair<const char*, Types::Texture::Kind> sampled[] = {
            { "texture_1d", Types::Texture::Kind::Texture1d }, { "texture_2d", Types::Texture::Kind::Texture2d },
            { "texture_2d_array", Types::Texture::Kind::Texture2dArray }, { "texture_3d", Types::Texture::Kind::Texture3d },
            { "texture_cube", Types::Texture::Kind::TextureCube }, { "texture_cube_array", Types::Texture::Kind::TextureCubeArray },
            { "texture_multisampled_2d", Types::Texture::Kind::TextureMultisampled2d },
        };
        for (auto& [spelling, kind] : sampled) {
            if (name == spelling)
                return m_store.textureType(kind, element());
        }

        static const std::pair<const char*, Types::TextureStorage::Kind> storage[] = {
            { "texture_storage_1d", Types::TextureStorage::Kind::TextureStorage1d },
            { "texture_storage_2d", Types::TextureStorage::Kind::TextureStorage2d },
            { "texture_storage_2d_array", Types::TextureStorage::Kind::TextureStorage2dArray },
            { "texture_storage_3d", Types::TextureStorage::Kind::TextureStorage3d },
        };
        for (auto& [spelling, kind] : storage) {
            if (name != spelling)
                continue;
            consume('<');
            auto format = parseTexelFormat(string(word()));
            if (!format)
                return failed("texel format");
            consume(',');
            AccessMode mode = access();
            consume('>');
            return m_store.textureStorageType(kind, *format, mode);
        }

        // In "vec3<f32>" the character at index 3 is the digit, and '3' - '0' gives 3. The length
        // test keeps longer names out.
        if (name.size() == 4 && name.starts_with("vec"))
            return m_store.vectorType(static_cast<uint8_t>(name[3] - '0'), element());
        // In "mat2x3<f32>" index 3 gives 2 and index 5 gives 3, passed on in that order.
        if (name.size() == 6 && name.starts_with("mat") && name[4] == 'x')
            return m_store.matrixType(static_cast<uint8_t>(name[3] - '0'), static_cast<uint8_t>(name[5] - '0'), element());
        if (name == "atomic")
            return m_store.atomicType(element());
        if (name == "ptr" || name == "ref") {
            consume('<');
            AddressSpace addressSpace = space();
            consume(',');
            // The pointee may have parameters of its own: in "ptr<storage, atomic<u32>,
            // read_write>" the nested call consumes the inner '>' and leaves the comma after it
            // for this one.
            const Type* pointee = readType();
            consume(',');
            AccessMode mode = access();
            consume('>');
            if (name == "ptr")
                return m_store.pointerType(addressSpace, pointee, mode);
            return m_store.referenceType(addressSpace, pointee, mode);
        }
        if (name == "array") {
            consume('<');
            const Type* arrayElement = readType();
            // The comma decides: "array<f32, 64>" goes on to the count 64, while "array<f32>" ends
            // here and gets std::monostate, the runtime-sized form.
            if (consume(',')) {
                unsigned count = static_cast<unsigned>(std::stoul(word()));
                consume('>');
                return m_store.arrayType(arrayElement, Types::Array::Size { count });
            }
            consume('>');
            return m_store.arrayType(arrayElement, Types::Array::Size { std::monostate { } });
        }
        // These names take their types in parentheses: "__frexp_result(f32, i32)" passes f32 first
        // and i32 second.
        if (name == "__frexp_result" || name == "__modf_result") {
            consume('(');
            const Type* first = readType();
            consume(',');
            const Type* second = readType();
            consume(')');
            return name == "__frexp_result" ? m_store.frexpResultType(first, second) : m_store.modfResultType(first, second);
        }
        if (name == "__atomic_compare_exchange_result") {
            consume('(');
            const Type* elementType = readType();
            consume(')');
            return m_store.atomicCompareExchangeResultType(elementType);
        }
        return failed("unknown type name");
    }

    const Type* element()
    {
        if (!consume('<'))
            return failed("expected '<'");
        const Type* type = readType();
        if (!consume('>'))
            return failed("expected '>'");
        return type;
    }

    TypeStore& m_store;
    std::string_view m_text;
    size_t m_position { 0 };
};

// The result is null for bad text, with the failure already recorded.
inline const Type* typeFromText(TypeStore& store, std::string_view text)
{
    return TypeReader(store, text).read();
}

} // namespace WGSLBuiltinsTest
