#include "WGSL/Token.h"

#include "orrin/Assertions.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace WGSL {

using Orrin::ASCIILiteral;
using Orrin::Latin1Character;

namespace {

constexpr ASCIILiteral tokenTypeTexts[] = {
#define WGSL_TOKEN_TYPE_TEXT(name, text) text##_s,
    WGSL_FOR_EACH_TOKEN_TYPE(WGSL_TOKEN_TYPE_TEXT)
#undef WGSL_TOKEN_TYPE_TEXT
};
static_assert(std::size(tokenTypeTexts) == numberOfTokenTypes);

struct KeywordEntry {
    std::string_view word;
    TokenType type;
};

// Sorted in code-point order; "_" sorts before the lower-case letters.
constexpr KeywordEntry keywords[] = {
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
static_assert(std::size(keywords) == 27);

constexpr std::string_view reservedWords[] = {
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

constexpr std::string_view wordOf(const KeywordEntry& entry) { return entry.word; }
constexpr std::string_view wordOf(std::string_view word) { return word; }

template<typename Table>
constexpr bool isSortedAndShort(const Table& table)
{
    for (size_t i = 0; i < std::size(table); ++i) {
        if (wordOf(table[i]).size() > maximumKeywordLength)
            return false;
        if (i && !(wordOf(table[i - 1]) < wordOf(table[i])))
            return false;
    }
    return true;
}
static_assert(isSortedAndShort(keywords));
static_assert(isSortedAndShort(reservedWords));

// Every word starts with "_" or an ASCII letter, so a range per first byte narrows each binary
// search to the few words sharing that first letter.
struct FirstLetterRanges {
    std::array<uint8_t, 128> begin { };
    std::array<uint8_t, 128> end { };
};

template<typename Table>
constexpr FirstLetterRanges computeRanges(const Table& table)
{
    FirstLetterRanges ranges;
    for (size_t i = std::size(table); i-- > 0;) {
        unsigned first = static_cast<unsigned char>(wordOf(table[i])[0]);
        if (ranges.end[first] == 0)
            ranges.end[first] = static_cast<uint8_t>(i + 1);
        ranges.begin[first] = static_cast<uint8_t>(i);
    }
    return ranges;
}

constexpr FirstLetterRanges keywordRanges = computeRanges(keywords);
constexpr FirstLetterRanges reservedWordRanges = computeRanges(reservedWords);

// Code-point order between a table word (ASCII) and a word of the source text.
template<typename CharacterType>
int compareWord(std::string_view tableWord, std::span<const CharacterType> word)
{
    size_t common = std::min(tableWord.size(), word.size());
    for (size_t i = 0; i < common; ++i) {
        unsigned a = static_cast<unsigned char>(tableWord[i]);
        unsigned b = word[i];
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (tableWord.size() == word.size())
        return 0;
    return tableWord.size() < word.size() ? -1 : 1;
}

template<typename Table, typename CharacterType>
const auto* findWord(const Table& table, const FirstLetterRanges& ranges, std::span<const CharacterType> word)
{
    using Entry = std::remove_cvref_t<decltype(table[0])>;
    if (word.empty() || word.size() > maximumKeywordLength || word[0] >= 128)
        return static_cast<const Entry*>(nullptr);
    unsigned low = ranges.begin[word[0]];
    unsigned high = ranges.end[word[0]];
    while (low < high) {
        unsigned middle = (low + high) / 2;
        int comparison = compareWord(wordOf(table[middle]), word);
        if (!comparison)
            return &table[middle];
        if (comparison < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return static_cast<const Entry*>(nullptr);
}

template<typename CharacterType>
TokenType keywordTokenTypeImpl(std::span<const CharacterType> word)
{
    if (const KeywordEntry* entry = findWord(keywords, keywordRanges, word))
        return entry->type;
    return TokenType::Invalid;
}

template<typename CharacterType>
bool isReservedWordImpl(std::span<const CharacterType> word)
{
    return findWord(reservedWords, reservedWordRanges, word);
}

} // namespace

ASCIILiteral tokenTypeText(TokenType type)
{
    auto index = static_cast<uint32_t>(type);
    ORRIN_RELEASE_ASSERT(index < numberOfTokenTypes);
    return tokenTypeTexts[index];
}

Orrin::String toString(TokenType type)
{
    return Orrin::String(tokenTypeText(type));
}

TokenType keywordTokenType(std::span<const Latin1Character> word) { return keywordTokenTypeImpl(word); }
TokenType keywordTokenType(std::span<const char16_t> word) { return keywordTokenTypeImpl(word); }
bool isReservedWord(std::span<const Latin1Character> word) { return isReservedWordImpl(word); }
bool isReservedWord(std::span<const char16_t> word) { return isReservedWordImpl(word); }

} // namespace WGSL
