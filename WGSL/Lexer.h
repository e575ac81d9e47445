#pragma once

#include "WGSL/SourceSpan.h"
#include "WGSL/Token.h"
#include "orrin/Vector.h"
#include "orrin/text/Latin1Character.h"
#include "orrin/text/StringImpl.h"

#include <cstdint>
#include <span>

namespace WGSL {

// Turns a whole WGSL text into tokens before parsing starts. Instantiated for 8-bit Latin-1 text
// and for 16-bit UTF-16 text; the two behave alike except for the blanks and identifier
// characters that only 16-bit text can hold. The text is not owned: identifier tokens borrow its
// characters, so it must outlive every token.
template<typename CharacterType>
class Lexer {
public:
    explicit Lexer(std::span<const CharacterType>);
    ~Lexer();
    Lexer(Lexer&&) = default;
    Lexer(const Lexer&) = delete;
    Lexer& operator=(const Lexer&) = delete;

    // Lexes everything; the list ends with exactly one EOF or Invalid token.
    Orrin::Vector<Token> lex();

    // Skips blanks and comments and returns the next token.
    Token nextToken();

    // Cursor operations.
    CharacterType shift(unsigned count = 1);
    CharacterType peek(unsigned index = 0) const
    {
        return index < remaining() ? m_code[index] : 0;
    }
    void newLine()
    {
        ++m_line;
        m_lineStart = m_code;
    }
    bool isAtEndOfFile() const { return m_code == m_codeEnd; }
    uint32_t currentOffset() const { return static_cast<uint32_t>(m_code - m_codeStart); }
    uint32_t currentTokenLength() const { return currentOffset() - m_tokenStart.offset; }
    SourcePosition currentPosition() const
    {
        return { m_line, static_cast<uint32_t>(m_code - m_lineStart), currentOffset() };
    }

    Token makeToken(TokenType type) const { return Token(type, tokenSpan()); }
    Token makeIntegerToken(TokenType type, int64_t value) const { return Token(type, tokenSpan(), value); }
    Token makeFloatToken(TokenType type, double value) const { return Token(type, tokenSpan(), value); }
    Token makeIdentifierToken(Orrin::String&& identifier) const { return Token(tokenSpan(), std::move(identifier)); }

private:
    size_t remaining() const { return static_cast<size_t>(m_codeEnd - m_code); }
    SourceSpan tokenSpan() const
    {
        return { m_tokenStart.line, m_tokenStart.lineOffset, m_tokenStart.offset, currentTokenLength() };
    }

    [[gnu::always_inline]] inline bool skipWhitespaceAndComments();
    bool skipBlockComments();
    bool skipLineComment();
    // The scanners return the token's type and leave its payload in the members below; the
    // caller builds the token where it wants it.
    [[gnu::always_inline]] inline TokenType scanToken();
    TokenType lexNumber();
    TokenType lexIdentifier(unsigned startLength);
    TokenType integerToken(TokenType type, int64_t value)
    {
        m_integerPayload = value;
        return type;
    }
    TokenType floatToken(TokenType type, double value)
    {
        m_floatPayload = value;
        return type;
    }
    unsigned isIdentifierStart() const;
    unsigned identifierContinueLength() const;
    void setTokenStart() { m_tokenStart = currentPosition(); }
    static TokenType classifyWord(std::span<const CharacterType>);
    TokenType lookUpWord(std::span<const CharacterType>, uint32_t hash);

    // The current position is kept as pointers (offset = cursor - text start, column = cursor -
    // line start) so that moving the cursor is a single pointer bump.
    const CharacterType* m_codeStart;
    const CharacterType* m_code;
    const CharacterType* m_codeEnd;
    const CharacterType* m_lineStart;
    uint32_t m_line { 1 };
    SourcePosition m_tokenStart { 0, 0, 0 };

    // Every distinct word met so far, with its token type and, for identifiers, one string body
    // that borrows the characters of its first occurrence and that later occurrences share.
    // Shaders repeat their names constantly: this saves a classification and an allocation for
    // each repetition.
    struct WordEntry {
        const CharacterType* characters { nullptr };
        uint32_t length { 0 };
        uint32_t hash { 0 };
        TokenType type { TokenType::Invalid };
        Orrin::StringImpl* impl { nullptr };
        // References handed to tokens but not yet added to the body's count (see lex()).
        uint32_t pendingReferences { 0 };
        // A token made by nextToken() holds a counted reference that may be anywhere by now.
        bool sharedOutside { false };
    };
    Orrin::Vector<WordEntry> m_words;
    uint32_t m_wordCount { 0 };
    bool m_deferReferences { false };
    int64_t m_integerPayload { 0 };
    double m_floatPayload { 0 };
    Orrin::String m_identifierPayload;
};

extern template class Lexer<Orrin::Latin1Character>;
extern template class Lexer<char16_t>;

} // namespace WGSL
