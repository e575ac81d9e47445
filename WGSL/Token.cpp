/*
 * Turns token types into display text and words into token types. The text table is generated from
 * the same macro list as the enumeration, so a type's number is its index. The keyword and
 * reserved word tables are compile-time constants, queried through templates that the exported
 * overloads at the end instantiate for both character widths. The two tables share no word, so
 * classifying a word fully takes a question to each.
 */
#include "WGSL/Token.h"

#include "orrin/Assertions.h"
#include "orrin/SortedArrayMap.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace WGSL {

using Orrin::ASCIILiteral;
using Orrin::Latin1Character;

namespace {

// Entry n is the text of the type numbered n: entry 36 is the ampersand of And. The pasted _s
// suffix makes each text an ASCIILiteral.
constexpr ASCIILiteral tokenTypeTexts[] = {
#define WGSL_TOKEN_TYPE_TEXT(name, text) text##_s,
    WGSL_FOR_EACH_TOKEN_TYPE(WGSL_TOKEN_TYPE_TEXT)
#undef WGSL_TOKEN_TYPE_TEXT
};
// The expected count comes from the last enumerator, so this fails if a type is added to the list
// after TemplateArgsRight without moving that count along.
static_assert(std::size(tokenTypeTexts) == numberOfTokenTypes);

// Kept in ascending character code order for the sorted map. The underscore sorts before the lower
// case letters, which is why it comes first and why const_assert precedes continue.
constexpr std::pair<ComparableASCIILiteral, TokenType> keywordEntries[] = {
    { "_", TokenType::Underbar },
    { "alias", TokenType::KeywordAlias },
    { "break", TokenType::KeywordBreak },
    { "case", TokenType::KeywordCase },
    { "const", TokenType::KeywordConst },
    { "const_assert", TokenType::KeywordConstAssert },
    { "continue", TokenType::KeywordContinue },
    { "continuing", TokenType::KeywordContinuing },
    { "default", TokenType::KeywordDefault },
    { "diagnostic", TokenType::KeywordDiagnostic },
    { "discard", TokenType::KeywordDiscard },
    { "else", TokenType::KeywordElse },
    { "enable", TokenType::KeywordEnable },
    { "false", TokenType::KeywordFalse },
    { "fn", TokenType::KeywordFn },
    { "for", TokenType::KeywordFor },
    { "if", TokenType::KeywordIf },
    { "let", TokenType::KeywordLet },
    { "loop", TokenType::KeywordLoop },
    { "override", TokenType::KeywordOverride },
    { "requires", TokenType::KeywordRequires },
    { "return", TokenType::KeywordReturn },
    { "struct", TokenType::KeywordStruct },
    { "switch", TokenType::KeywordSwitch },
    { "true", TokenType::KeywordTrue },
    { "var", TokenType::KeywordVar },
    { "while", TokenType::KeywordWhile },
};
static_assert(std::size(keywordEntries) == 27);
constexpr SortedArrayMap keywords { keywordEntries };

// In the same order as the keywords, with capitals before lower case: NULL and Self lead the list,
// and const_cast comes before consteval.
constexpr ComparableASCIILiteral reservedWords[] = {
    "NULL", "Self", "abstract", "active", "alignas", "alignof", "as", "asm", "asm_fragment", "async",
    "attribute", "auto", "await", "become", "cast", "catch", "class", "co_await", "co_return", "co_yield",
    "coherent", "column_major", "common", "compile", "compile_fragment", "concept", "const_cast",
    "consteval", "constexpr", "constinit", "crate", "debugger", "decltype", "delete", "demote",
    "demote_to_helper", "do", "dynamic_cast", "enum", "explicit", "export", "extends", "extern",
    "external", "fallthrough", "filter", "final", "finally", "friend", "from", "fxgroup", "get", "goto",
    "groupshared", "highp", "impl", "implements", "import", "inline", "instanceof", "interface",
    "layout", "lowp", "macro", "macro_rules", "match", "mediump", "meta", "mod", "module", "move", "mut",
    "mutable", "namespace", "new", "nil", "noexcept", "noinline", "nointerpolation", "non_coherent",
    "noncoherent", "noperspective", "null", "nullptr", "of", "operator", "package", "packoffset",
    "partition", "pass", "patch", "pixelfragment", "precise", "precision", "premerge", "priv",
    "protected", "pub", "public", "readonly", "ref", "regardless", "register", "reinterpret_cast",
    "require", "resource", "restrict", "self", "set", "shared", "sizeof", "smooth", "snorm", "static",
    "static_assert", "static_cast", "std", "subroutine", "super", "target", "template", "this",
    "thread_local", "throw", "trait", "try", "type", "typedef", "typeid", "typename", "typeof", "union",
    "unless", "unorm", "unsafe", "unsized", "use", "using", "varying", "virtual", "volatile", "wgsl",
    "where", "with", "writeonly", "yield",
};
static_assert(std::size(reservedWords) == 146);
constexpr SortedArraySet reservedWordSet { reservedWords };

// Ties the length limit in the header to the tables: adding a word of 17 characters to either one
// stops the build here. The present maximum of 16 is reached by reinterpret_cast, compile_fragment
// and demote_to_helper.
constexpr bool isShort(const ComparableASCIILiteral& word) { return word.length() <= maximumKeywordLength; }
static_assert(std::all_of(std::begin(keywordEntries), std::end(keywordEntries), [](auto& entry) { return isShort(entry.first); }));
static_assert(std::all_of(std::begin(reservedWords), std::end(reservedWords), isShort));

// Words longer than every table word are never looked up.
template<typename CharacterType>
TokenType keywordTokenTypeImpl(std::span<const CharacterType> word)
{
    if (word.size() > maximumKeywordLength)
        return TokenType::Invalid;
    // A word that is not in the table, the empty word included, comes back as Invalid.
    return keywords.get(Orrin::StringView(word), TokenType::Invalid);
}

template<typename CharacterType>
bool isReservedWordImpl(std::span<const CharacterType> word)
{
    // The length test comes first, so a long identifier costs one comparison and no search.
    return word.size() <= maximumKeywordLength && reservedWordSet.contains(Orrin::StringView(word));
}

} // namespace

ASCIILiteral tokenTypeText(TokenType type)
{
    auto index = static_cast<uint32_t>(type);
    // The enumeration has a 32-bit base and can hold numbers past the table, so the index is
    // checked before it is used.
    ORRIN_RELEASE_ASSERT(index < numberOfTokenTypes);
    return tokenTypeTexts[index];
}

Orrin::String toString(TokenType type)
{
    return Orrin::String(tokenTypeText(type));
}

// These overloads are the only users of the templates above, which lets the templates and tables
// stay private to this translation unit.
TokenType keywordTokenType(std::span<const Latin1Character> word) { return keywordTokenTypeImpl(word); }
TokenType keywordTokenType(std::span<const char16_t> word) { return keywordTokenTypeImpl(word); }
bool isReservedWord(std::span<const Latin1Character> word) { return isReservedWordImpl(word); }
bool isReservedWord(std::span<const char16_t> word) { return isReservedWordImpl(word); }

} // namespace WGSL
