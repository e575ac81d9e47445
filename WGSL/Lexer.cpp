/*
 * Turns WGSL source text, held as Latin-1 or UTF-16 code units, into tokens, one at a time through
 * nextToken() or as a whole list through lex(). Both rest on scanToken(), which skips blanks and
 * comments, marks the token's start, moves m_code past the token and returns its type. An
 * identifier's string or a number's value travels beside the type in a payload member, so it must
 * be picked up before the next scan. Words go through a hash table owned by the lexer, which
 * classifies each distinct spelling once and lets equal identifiers share one string body.
 */
#include "WGSL/Lexer.h"

#include "WGSL/NumberLiteral.h"
#include "orrin/Assertions.h"
#include "orrin/ParseInteger.h"
#include "orrin/text/ParseDouble.h"
#include "orrin/text/StringImpl.h"

#include <algorithm>
#include <new>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

namespace WGSL {

using Orrin::Latin1Character;

namespace {

// U+0009 to U+000D and U+0020, as one bit test.
constexpr uint64_t asciiBlankMask = (uint64_t(1) << 0x09) | (uint64_t(1) << 0x0A) | (uint64_t(1) << 0x0B)
    | (uint64_t(1) << 0x0C) | (uint64_t(1) << 0x0D) | (uint64_t(1) << 0x20);

template<typename CharacterType>
inline bool isBlank(CharacterType c)
{
    // The range test must come first: it keeps the shift count at 32 or less, well inside the
    // 64-bit mask. Tab (9) finds its bit set, while 0x08 and the null character do not and so are
    // not blank.
    if (c < 0x21)
        return (asciiBlankMask >> c) & 1;
    if (c == 0x85)
        return true;
    // These code points do not fit in 8 bits, so the test is compiled only for 16-bit text.
    if constexpr (sizeof(CharacterType) == 2)
        return c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029;
    return false;
}

// Ends a line comment; the blank rule then consumes the character.
template<typename CharacterType>
inline bool endsLineComment(CharacterType c)
{
    if (c >= 0x0A && c <= 0x0D)
        return true;
    if (c == 0x85)
        return true;
    if constexpr (sizeof(CharacterType) == 2)
        return c == 0x2028 || c == 0x2029;
    return false;
}

// Relies on unsigned wraparound to test a range with one comparison. Setting bit 0x20 folds upper
// case onto lower: 'G' (0x47) becomes 0x67 and gives 6, while '@' (0x40) becomes 0x60, just below
// 'a', and wraps to a huge value. The parameter must stay unsigned for this to work.
inline bool isASCIIAlpha(unsigned c) { return ((c | 0x20) - 'a') < 26; }
inline bool isASCIIDigit(unsigned c) { return c - '0' < 10; }
inline bool isASCIIHexDigit(unsigned c) { return isASCIIDigit(c) || ((c | 0x20) - 'a') < 6; }
inline bool isASCIIWordCharacter(unsigned c) { return isASCIIAlpha(c) || isASCIIDigit(c) || c == '_'; }

} // namespace

// Only pointers into the text are kept, and the word table later compares against those same
// characters, so the text must outlive the lexer. For empty text the start and end coincide and
// the first token is EOF.
template<typename CharacterType>
Lexer<CharacterType>::Lexer(std::span<const CharacterType> text)
    : m_codeStart(text.data())
    , m_code(text.data())
    , m_codeEnd(text.data() + text.size())
    , m_lineStart(text.data())
{
}

template<typename CharacterType>
Lexer<CharacterType>::~Lexer()
{
    // Gives back the table's own reference to each identifier body. Entries for keywords, reserved
    // words and invalid words, like empty slots, have a null impl.
    for (auto& entry : m_words) {
        if (entry.impl)
            entry.impl->deref();
    }
}

// Decides what a word is from its spelling alone, which is what allows lookUpWord() to cache the
// answer. The word must not be empty, since its first unit is read unconditionally;
// lexIdentifier() ensures that by starting with at least one unit.
template<typename CharacterType>
TokenType Lexer<CharacterType>::classifyWord(std::span<const CharacterType> word)
{
    unsigned first = word[0];
    // Two cheap tests spare long words and words with a non-ASCII first character the keyword and
    // reserved word lookups.
    if (word.size() <= maximumKeywordLength && (first == '_' || isASCIIAlpha(first))) {
        TokenType keyword = keywordTokenType(word);
        if (keyword != TokenType::Invalid)
            return keyword;
        if (isReservedWord(word))
            return TokenType::ReservedWord;
    }
    // Names beginning with two underscores are kept for the compiler's own identifiers.
    if (word.size() >= 2 && word[0] == '_' && word[1] == '_')
        return TokenType::Invalid;
    return TokenType::Identifier;
}

// Compares `length` units from both sides, so the caller must already know that the two words are
// equally long.
template<typename CharacterType>
static inline bool sameWord(const CharacterType* a, const CharacterType* b, size_t length)
{
    // Words are short: a plain loop beats a call to memcmp.
    for (size_t i = 0; i < length; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// Finds or adds the word in an open-addressed table with linear probing and returns its type. For
// an identifier it also leaves the string in m_identifierPayload; for other types the payload is
// not touched. The hash must be computed the same way for every caller, or equal words would get
// separate entries.
template<typename CharacterType>
TokenType Lexer<CharacterType>::lookUpWord(std::span<const CharacterType> word, uint32_t hash)
{
    auto length = static_cast<uint32_t>(word.size());
    // Keeps the table at most half full, so the probe loops below always meet an empty slot and
    // end. The first call allocates 512 slots, and the call that finds 256 words stored doubles
    // that to 1024. Sizes stay powers of two because the mask replaces a modulo.
    if (m_wordCount * 2 >= m_words.size()) {
        size_t newSize = m_words.isEmpty() ? 512 : m_words.size() * 2;
        Orrin::Vector<WordEntry> old = std::move(m_words);
        m_words.grow(newSize);
        size_t mask = newSize - 1;
        for (const auto& entry : old.span()) {
            if (!entry.characters)
                continue;
            // Stored words are already distinct, so reinsertion needs only a free slot and no
            // comparison. The stored hash saves reading the word again.
            size_t index = entry.hash & mask;
            while (m_words[index].characters)
                index = (index + 1) & mask;
            m_words[index] = entry;
        }
    }

    size_t mask = m_words.size() - 1;
    size_t index = hash & mask;
    WordEntry* entries = m_words.data();
    while (entries[index].characters) {
        WordEntry& entry = entries[index];
        // The hash and length reject nearly all mismatches before any characters are read, and
        // equal lengths are what sameWord() requires.
        if (entry.hash == hash && entry.length == length && sameWord(word.data(), entry.characters, length)) {
            if (entry.type == TokenType::Identifier) {
                // In deferred mode the string takes the body without raising its count, and the
                // debt is noted in pendingReferences. Each such adoption must be matched by one
                // pending reference, or the later releases would free the body while it is still
                // in use.
                if (m_deferReferences) {
                    m_identifierPayload = Orrin::String::adopt(entry.impl);
                    ++entry.pendingReferences;
                } else {
                    m_identifierPayload = Orrin::String(entry.impl);
                    // Records that a string outside the control of lex() holds this body, which
                    // rules out the single-store settlement there.
                    entry.sharedOutside = true;
                }
            }
            return entry.type;
        }
        index = (index + 1) & mask;
    }

    TokenType type = classifyWord(word);
    Orrin::StringImpl* impl = nullptr;
    uint32_t pending = 0;
    if (type == TokenType::Identifier) {
        // The body's own reference belongs to the table; the token takes another.
        impl = Orrin::StringImpl::createWithoutCopying(word);
        // The reference from creation stays with the table, so the token's adopted one is owed
        // from the start: pending begins at 1, not 0.
        if (m_deferReferences) {
            m_identifierPayload = Orrin::String::adopt(impl);
            pending = 1;
        } else
            m_identifierPayload = Orrin::String(impl);
    }
    // The index still points at the empty slot where probing stopped. Words that are not
    // identifiers are stored as well, with a null impl, so that their classification is also done
    // only once. The key is a pointer into the source text, not a copy.
    entries[index] = { word.data(), length, hash, type, impl, pending, !m_deferReferences && impl };
    ++m_wordCount;
    return type;
}

// Consumes `count` units and returns the first of them, the one that was current before the move.
// The assertion keeps m_code from passing the end of the text.
template<typename CharacterType>
CharacterType Lexer<CharacterType>::shift(unsigned count)
{
    ORRIN_RELEASE_ASSERT(count <= remaining());
    CharacterType last = peek();
    m_code += count;
    return last;
}

// Scans one token and packs it with the payload that its type calls for. Unlike lex(), it adds no
// Placeholder after tokens such as `>>`.
template<typename CharacterType>
Token Lexer<CharacterType>::nextToken()
{
    TokenType type = scanToken();
    switch (type) {
    case TokenType::Identifier:
        return makeIdentifierToken(std::move(m_identifierPayload));
    case TokenType::IntegerLiteral:
    case TokenType::IntegerLiteralSigned:
    case TokenType::IntegerLiteralUnsigned:
        return makeIntegerToken(type, m_integerPayload);
    case TokenType::AbstractFloatLiteral:
    case TokenType::FloatLiteral:
    case TokenType::HalfLiteral:
        return makeFloatToken(type, m_floatPayload);
    default:
        return makeToken(type);
    }
}

// Lexes up to and including the first EOF or Invalid token, so the list has one such token and it
// is the last. Nothing after an invalid token is read.
template<typename CharacterType>
Orrin::Vector<Token> Lexer<CharacterType>::lex()
{
    Orrin::Vector<Token> tokens;
    size_t length = remaining();
    // Guesses one token per four code units, within limits: 1000 units reserve 250 tokens, fewer
    // than 128 units reserve 32, and no text reserves more than 65536 up front.
    size_t reservation = length < 128 ? 32 : std::min<size_t>(length / 4, 65536);
    tokens.reserveCapacity(static_cast<unsigned>(reservation));

    // Identifier tokens of a word seen before take their reference uncounted and the counts are
    // settled in one go before returning: an atomic increment per token in this loop would cost
    // more than all the rest of the lexing of an identifier. The word table's own reference keeps
    // each body alive meanwhile, and no token is copied or destroyed inside the loop (the list
    // grows by moving bytes).
    m_deferReferences = true;
    // Must run before the list is handed out, because until then the bodies' counts are lower than
    // the number of strings holding them. It also switches deferral off, so a later nextToken()
    // counts its references normally.
    auto settleReferences = [&] {
        m_deferReferences = false;
        for (auto& entry : m_words.mutableSpan()) {
            if (!entry.pendingReferences)
                continue;
            Orrin::StringImpl* impl = entry.impl;
            // A plain store of the count could overwrite a change made elsewhere at the same
            // moment, so a body that may be held outside takes ordinary increments.
            if (entry.sharedOutside) {
                // Tokens from nextToken() may already be elsewhere: count one by one.
                for (; entry.pendingReferences; --entry.pendingReferences)
                    impl->ref();
                continue;
            }
            // Only this lexer's tokens, not yet handed out, know the body, so its count can be set
            // in one store: one real reference shows what a reference is worth, and the body is
            // rebuilt in place with the total.
            uint32_t before = impl->refCount();
            impl->ref();
            uint32_t step = impl->refCount() - before;
            // With a count of 1 for the table and 3 pending tokens, ref() makes it 2 and shows a
            // step of 1, so the total is 2 + 1 * 2 = 4: the table and three tokens.
            uint32_t count = impl->refCount() + step * (entry.pendingReferences - 1);
            unsigned length = impl->length();
            // The length, hash and flags must be read before the destructor runs. The new body is
            // built at the same address, so the pointers already held by tokens and by the table
            // keep pointing at it.
            uint32_t hashAndFlags = impl->hashAndFlags();
            impl->~StringImpl();
            new (impl) Orrin::StringImpl(count, length, entry.characters, hashAndFlags);
            entry.pendingReferences = 0;
        }
    };

    while (true) {
        // Past the first reservation, grow once to the size the text read so far predicts rather
        // than step by step: each step would copy every token again into fresh memory. A token
        // takes at least one code unit, placeholders aside, so the text length bounds the estimate.
        if (tokens.size() + 3 > tokens.capacity()) {
            uint64_t consumed = std::max<uint64_t>(currentOffset(), 1);
            // For 400000 units with 65534 tokens after 200000 of them, this gives 131068; an
            // eighth plus 64 raises it to 147515, below the limit of 400064. The product is taken
            // in 64 bits so that it cannot overflow where size_t is narrower.
            uint64_t estimate = static_cast<uint64_t>(tokens.size()) * length / consumed;
            estimate += estimate / 8 + 64;
            estimate = std::min<uint64_t>(estimate, static_cast<uint64_t>(length) + 64);
            // Applied after the upper limit, so that growth always wins: the new capacity exceeds
            // the old by at least 16, which guarantees the three free slots that the unchecked
            // appends below depend on.
            estimate = std::max<uint64_t>(estimate, tokens.capacity() + tokens.capacity() / 2 + 16);
            tokens.reserveCapacity(static_cast<size_t>(estimate));
        }

        // The room for three tokens was made above, so tokens are appended without the capacity test,
        // which lets them be built inline: this loop is the lexer's hot path.
        TokenType type = scanToken();
        SourceSpan span = tokenSpan();
        switch (type) {
        case TokenType::Identifier:
            tokens.uncheckedAppend(Token(span, std::move(m_identifierPayload)));
            break;
        case TokenType::IntegerLiteral:
        case TokenType::IntegerLiteralSigned:
        case TokenType::IntegerLiteralUnsigned:
            tokens.uncheckedAppend(Token(type, span, m_integerPayload));
            break;
        case TokenType::AbstractFloatLiteral:
        case TokenType::FloatLiteral:
        case TokenType::HalfLiteral:
            tokens.uncheckedAppend(Token(type, span, m_floatPayload));
            break;
        // These tokens take one list entry per character: `>=` is followed by one placeholder and
        // `>>=` by two, all with the span of the whole token. Three entries is the most that one
        // pass appends, which is why the capacity test asks for three.
        case TokenType::GtEq:
        case TokenType::GtGt:
        case TokenType::MinusMinus:
            tokens.uncheckedAppend(Token(type, span));
            tokens.uncheckedAppend(Token(TokenType::Placeholder, span));
            break;
        case TokenType::GtGtEq:
            tokens.uncheckedAppend(Token(type, span));
            tokens.uncheckedAppend(Token(TokenType::Placeholder, span));
            tokens.uncheckedAppend(Token(TokenType::Placeholder, span));
            break;
        case TokenType::EOF:
        case TokenType::Invalid:
            tokens.constructAndAppend(type, span);
            settleReferences();
            return tokens;
        default:
            tokens.uncheckedAppend(Token(type, span));
            break;
        }
    }
}

// Stops in front of the line terminator, leaving it for skipWhitespaceAndComments(), which then
// counts the line if it is '\n'. The end of the text also completes the comment, but a null
// character makes it fail.
template<typename CharacterType>
bool Lexer<CharacterType>::skipLineComment()
{
    // The two slashes are already consumed.
    while (!isAtEndOfFile()) {
        CharacterType c = *m_code;
        if (endsLineComment(c))
            return true;
        if (!c)
            return false;
        ++m_code;
    }
    return true;
}

template<typename CharacterType>
bool Lexer<CharacterType>::skipBlockComments()
{
    // The opening "/*" is already consumed.
    unsigned depth = 1;
    while (!isAtEndOfFile()) {
        CharacterType c = shift();
        switch (c) {
        case 0:
            return false;
        case '\n':
            // Called once the '\n' is consumed, as in skipWhitespaceAndComments(). Only '\n'
            // counts a line, so "\r\n" counts once.
            newLine();
            break;
        case '*':
            if (peek() == '/') {
                shift();
                if (!--depth)
                    return true;
            }
            break;
        case '/':
            if (peek() == '*') {
                shift();
                ++depth;
            }
            break;
        default:
            break;
        }
    }
    return false;
}

// Returns true with m_code at the first unit that is neither blank nor part of a comment, or at
// the end of the text. It returns false only for a comment that could not be completed.
template<typename CharacterType>
bool Lexer<CharacterType>::skipWhitespaceAndComments()
{
    while (!isAtEndOfFile()) {
        CharacterType c = *m_code;
        if (isBlank(c)) {
            ++m_code;
            if (c == '\n')
                newLine();
            continue;
        }
        // The length test protects the read of m_code[1]. A slash that opens no comment is left
        // unread for scanToken() to turn into `/` or `/=`.
        if (c != '/' || remaining() < 2)
            return true;
        CharacterType next = m_code[1];
        if (next != '/' && next != '*')
            return true;
        // A comment that cannot be completed becomes an Invalid token running from where the
        // comment began to where skipping stopped, so the error points at the comment itself.
        setTokenStart();
        m_code += 2;
        if (!(next == '/' ? skipLineComment() : skipBlockComments()))
            return false;
    }
    return true;
}

// Returns how many code units the starting character takes, or 0 if it cannot begin an identifier.
// The result is 2 only for a surrogate pair in 16-bit text: D835 DC4E combines to U+1D44E, a
// letter, and gives 2.
template<typename CharacterType>
unsigned Lexer<CharacterType>::isIdentifierStart() const
{
    CharacterType c = peek();
    if (c == '_')
        return 1;
    if constexpr (sizeof(CharacterType) == 1) {
        if (isASCIIAlpha(c))
            return 1;
        return u_hasBinaryProperty(c, UCHAR_XID_START) ? 1 : 0;
    } else {
        if (c < 0x80)
            return isASCIIAlpha(c) ? 1 : 0;
        // With only one unit left there is no pair to read, so a surrogate there falls through to
        // the property test below, which it fails.
        if (U16_IS_SURROGATE(c) && remaining() >= 2) {
            // Both units must form one code point with the property; an unpaired surrogate has none.
            if (!U16_IS_LEAD(c) || !U16_IS_TRAIL(m_code[1]))
                return 0;
            return u_hasBinaryProperty(U16_GET_SUPPLEMENTARY(c, m_code[1]), UCHAR_XID_START) ? 2 : 0;
        }
        return u_hasBinaryProperty(c, UCHAR_XID_START) ? 1 : 0;
    }
}

// Returns the number of units by which the character at m_code extends an identifier, or 0 if the
// word ends before it. ASCII yields 0 at once because lexIdentifier() has already handled the
// ASCII characters that may continue a word.
template<typename CharacterType>
unsigned Lexer<CharacterType>::identifierContinueLength() const
{
    // Callers check that a unit remains and that it is no ASCII word character.
    CharacterType c = *m_code;
    if constexpr (sizeof(CharacterType) == 1)
        return c >= 0x80 && u_hasBinaryProperty(c, UCHAR_XID_CONTINUE) ? 1 : 0;
    else {
        if (c < 0x80)
            return 0;
        if (U16_IS_SURROGATE(c) && remaining() >= 2) {
            if (!U16_IS_LEAD(c) || !U16_IS_TRAIL(m_code[1]))
                return 0;
            UChar32 codePoint = U16_GET_SUPPLEMENTARY(c, m_code[1]);
            return u_hasBinaryProperty(codePoint, UCHAR_XID_START) || u_hasBinaryProperty(codePoint, UCHAR_XID_CONTINUE) ? 2 : 0;
        }
        return u_hasBinaryProperty(c, UCHAR_XID_START) || u_hasBinaryProperty(c, UCHAR_XID_CONTINUE) ? 1 : 0;
    }
}

// Consumes the longest run of identifier characters and hashes it on the way, so the word needs no
// second pass for its hash. `startLength` is the nonzero result of isIdentifierStart() at the same
// position.
template<typename CharacterType>
TokenType Lexer<CharacterType>::lexIdentifier(unsigned startLength)
{
    const CharacterType* wordStart = m_code;
    uint32_t hash = 2166136261u;
    for (unsigned i = 0; i < startLength; ++i)
        hash = (hash ^ m_code[i]) * 16777619u;
    m_code += startLength;
    while (!isAtEndOfFile()) {
        CharacterType c = *m_code;
        if (isASCIIWordCharacter(c)) {
            hash = (hash ^ c) * 16777619u;
            ++m_code;
            continue;
        }
        unsigned length = identifierContinueLength();
        if (!length)
            break;
        // Both units of a surrogate pair enter the hash one by one, with the same step as ASCII
        // characters, so the hash depends only on the sequence of code units.
        for (unsigned i = 0; i < length; ++i)
            hash = (hash ^ m_code[i]) * 16777619u;
        m_code += length;
    }
    // Each distinct word is classified (keyword, reserved word, invalid or identifier) once.
    return lookUpWord(std::span<const CharacterType>(wordStart, m_code), hash);
}

// Produces the type of the next token by longest match, looking ahead at most two units, and hands
// numbers and words to lexNumber() and lexIdentifier(). Callers read the token's extent from the
// start set here and from where m_code ends up.
template<typename CharacterType>
TokenType Lexer<CharacterType>::scanToken()
{
    // Returns before the token start is set again, so the start recorded at the unfinished comment
    // is kept.
    if (!skipWhitespaceAndComments())
        return TokenType::Invalid;

    setTokenStart();
    if (isAtEndOfFile())
        return TokenType::EOF;

    // Takes `count` units and makes a token of `type`.
    auto punctuator = [&](TokenType type, unsigned count) {
        m_code += count;
        return type;
    };
    CharacterType c = *m_code;
    CharacterType next = peek(1);
    switch (c) {
    case '!':
        return next == '=' ? punctuator(TokenType::BangEq, 2) : punctuator(TokenType::Bang, 1);
    case '%':
        return next == '=' ? punctuator(TokenType::ModuloEq, 2) : punctuator(TokenType::Modulo, 1);
    case '&':
        if (next == '=')
            return punctuator(TokenType::AndEq, 2);
        return next == '&' ? punctuator(TokenType::AndAnd, 2) : punctuator(TokenType::And, 1);
    case '*':
        return next == '=' ? punctuator(TokenType::StarEq, 2) : punctuator(TokenType::Star, 1);
    case '+':
        if (next == '=')
            return punctuator(TokenType::PlusEq, 2);
        return next == '+' ? punctuator(TokenType::PlusPlus, 2) : punctuator(TokenType::Plus, 1);
    case '-':
        if (next == '-')
            return punctuator(TokenType::MinusMinus, 2);
        if (next == '=')
            return punctuator(TokenType::MinusEq, 2);
        return next == '>' ? punctuator(TokenType::Arrow, 2) : punctuator(TokenType::Minus, 1);
    case '/':
        return next == '=' ? punctuator(TokenType::SlashEq, 2) : punctuator(TokenType::Slash, 1);
    case '<':
        // The longer operator is tried first; otherwise `<<=` would come out as `<<` followed by
        // `=`.
        if (next == '<')
            return peek(2) == '=' ? punctuator(TokenType::LtLtEq, 3) : punctuator(TokenType::LtLt, 2);
        return next == '=' ? punctuator(TokenType::LtEq, 2) : punctuator(TokenType::Lt, 1);
    case '=':
        return next == '=' ? punctuator(TokenType::EqEq, 2) : punctuator(TokenType::Equal, 1);
    case '>':
        if (next == '>')
            return peek(2) == '=' ? punctuator(TokenType::GtGtEq, 3) : punctuator(TokenType::GtGt, 2);
        return next == '=' ? punctuator(TokenType::GtEq, 2) : punctuator(TokenType::Gt, 1);
    case '^':
        return next == '=' ? punctuator(TokenType::XorEq, 2) : punctuator(TokenType::Xor, 1);
    case '|':
        if (next == '=')
            return punctuator(TokenType::OrEq, 2);
        return next == '|' ? punctuator(TokenType::OrOr, 2) : punctuator(TokenType::Or, 1);
    case '(':
        return punctuator(TokenType::ParenLeft, 1);
    case ')':
        return punctuator(TokenType::ParenRight, 1);
    case ',':
        return punctuator(TokenType::Comma, 1);
    case ':':
        return punctuator(TokenType::Colon, 1);
    case ';':
        return punctuator(TokenType::Semicolon, 1);
    case '@':
        return punctuator(TokenType::Attribute, 1);
    case '[':
        return punctuator(TokenType::BracketLeft, 1);
    case ']':
        return punctuator(TokenType::BracketRight, 1);
    case '{':
        return punctuator(TokenType::BraceLeft, 1);
    case '}':
        return punctuator(TokenType::BraceRight, 1);
    case '~':
        return punctuator(TokenType::Tilde, 1);
    // A dot may begin a number such as `.5`, so lexNumber() decides and returns Period when no
    // digit follows.
    case '.':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        return lexNumber();
    default:
        break;
    }

    if (unsigned startLength = isIdentifierStart())
        return lexIdentifier(startLength);
    // A character that starts no token: an empty Invalid token at it, the character left unread.
    return TokenType::Invalid;
}

// Runs a state machine that finds where the literal ends and which parts it has, and only then
// converts the characters to a value. It must be entered at a digit or a dot. A sign is never part
// of the literal: `-1` is Minus followed by 1.
template<typename CharacterType>
TokenType Lexer<CharacterType>::lexNumber()
{
    enum class State : uint8_t {
        Start,
        Zero,
        Decimal,
        ZeroDigits,
        Point,
        Fraction,
        Exponent,
        ExponentSign,
        ExponentDigits,
        HexPrefix,
        HexDigits,
        HexPoint,
        HexFraction,
        HexExponent,
        HexExponentSign,
        HexExponentDigits,
    };

    const CharacterType* literalStart = m_code;
    bool isHex = false;
    bool seenFraction = false;
    bool seenExponent = false;
    NumberLiteral::Suffix suffix = 0;
    State state = State::Start;

    // Consumes one unit and records what entering the new state says about the literal. These
    // flags, with the suffix, later choose between integer and floating-point conversion.
    auto take = [&](State next) {
        ++m_code;
        state = next;
        switch (next) {
        case State::Point:
        case State::Fraction:
        case State::HexPoint:
        case State::HexFraction:
            seenFraction = true;
            break;
        case State::Exponent:
        case State::HexExponent:
            seenExponent = true;
            break;
        case State::HexPrefix:
            isHex = true;
            break;
        default:
            break;
        }
    };

    bool ended = false;
    while (!ended) {
        // At the end of the text the character reads as 0, which only "otherwise" rows match.
        unsigned c = peek();
        // A suffix always ends the literal. It is kept aside because the conversion steps below
        // treat it separately from the digits.
        auto takeSuffix = [&] {
            suffix = static_cast<char>(c);
            ++m_code;
            ended = true;
        };
        switch (state) {
        case State::Start:
            if (c == '0')
                take(State::Zero);
            else if (c == '.')
                take(State::Point);
            else
                take(State::Decimal);
            break;
        case State::Zero:
            if (c == '.')
                take(State::Fraction);
            else if (c == 'e' || c == 'E')
                take(State::Exponent);
            else if (c == 'x' || c == 'X')
                take(State::HexPrefix);
            else if (c == 'f' || c == 'h' || c == 'i' || c == 'u')
                takeSuffix();
            else if (isASCIIDigit(c))
                take(State::ZeroDigits);
            else
                ended = true;
            break;
        case State::Decimal:
            if (c == 'f' || c == 'h' || c == 'i' || c == 'u')
                takeSuffix();
            else if (c == 'e' || c == 'E')
                take(State::Exponent);
            else if (c == '.')
                take(State::Fraction);
            else if (isASCIIDigit(c))
                take(State::Decimal);
            else
                ended = true;
            break;
        // More digits after a leading zero are accepted only if a dot or exponent makes the
        // literal floating-point: `012.5` is valid, `012` is Invalid.
        case State::ZeroDigits:
            if (c == '.')
                take(State::Fraction);
            else if (c == 'e' || c == 'E')
                take(State::Exponent);
            else if (isASCIIDigit(c))
                take(State::ZeroDigits);
            else
                return TokenType::Invalid;
            break;
        case State::Point:
            if (isASCIIDigit(c))
                take(State::Fraction);
            else
                return TokenType::Period;
            break;
        // No integer suffix is taken after a fraction, so `1.5u` ends at `1.5` and `u` starts the
        // next token. Digits are not required after the dot, so `1.` is complete.
        case State::Fraction:
            if (c == 'e' || c == 'E')
                take(State::Exponent);
            else if (c == 'f' || c == 'h')
                takeSuffix();
            else if (isASCIIDigit(c))
                take(State::Fraction);
            else
                ended = true;
            break;
        case State::Exponent:
            if (c == '+' || c == '-')
                take(State::ExponentSign);
            else if (isASCIIDigit(c))
                take(State::ExponentDigits);
            else
                return TokenType::Invalid;
            break;
        case State::ExponentSign:
            if (isASCIIDigit(c))
                take(State::ExponentDigits);
            else
                return TokenType::Invalid;
            break;
        case State::ExponentDigits:
            if (c == 'f' || c == 'h')
                takeSuffix();
            else if (isASCIIDigit(c))
                take(State::ExponentDigits);
            else
                ended = true;
            break;
        case State::HexPrefix:
            if (c == '.')
                take(State::HexPoint);
            else if (isASCIIHexDigit(c))
                take(State::HexDigits);
            else
                return TokenType::Invalid;
            break;
        // Here 'e' and 'f' are digits, not an exponent mark or a suffix: `0x1f` is 31. That is why
        // the exponent is marked by 'p'.
        case State::HexDigits:
            if (c == 'p' || c == 'P')
                take(State::HexExponent);
            else if (c == 'i' || c == 'u')
                takeSuffix();
            else if (c == '.')
                take(State::HexFraction);
            else if (isASCIIHexDigit(c))
                take(State::HexDigits);
            else
                ended = true;
            break;
        case State::HexPoint:
            if (isASCIIHexDigit(c))
                take(State::HexFraction);
            else
                return TokenType::Invalid;
            break;
        // An 'f' is still a digit here, so a hexadecimal float can take a suffix only after an
        // exponent.
        case State::HexFraction:
            if (isASCIIHexDigit(c))
                take(State::HexFraction);
            else if (c == 'p' || c == 'P')
                take(State::HexExponent);
            else
                ended = true;
            break;
        case State::HexExponent:
            if (c == '+' || c == '-')
                take(State::HexExponentSign);
            else if (isASCIIDigit(c))
                take(State::HexExponentDigits);
            else
                return TokenType::Invalid;
            break;
        case State::HexExponentSign:
            if (isASCIIDigit(c))
                take(State::HexExponentDigits);
            else
                return TokenType::Invalid;
            break;
        // Exponent digits are decimal even in a hexadecimal literal, which frees 'f' to be a
        // suffix: `0x1p4f` is 1 * 2^4 = 16 with suffix 'f'.
        case State::HexExponentDigits:
            if (c == 'f' || c == 'h')
                takeSuffix();
            else if (isASCIIDigit(c))
                take(State::HexExponentDigits);
            else
                ended = true;
            break;
        }
    }

    NumberLiteral::Result result;
    // A literal is an integer unless it has a fraction, an exponent or an f or h suffix, so `1f`
    // takes the floating-point path. For `0x1F` the two prefix units are skipped and "1F" is read
    // in base 16, giving 31.
    if (!seenFraction && !seenExponent && suffix != 'f' && suffix != 'h') {
        const CharacterType* digitStart = isHex ? literalStart + 2 : literalStart;
        // The span ends with the suffix, if any: reading stops at the first character that is no digit.
        auto value = Orrin::parseInteger<int64_t>(std::span<const CharacterType>(digitStart, m_code), isHex ? 16 : 10, Orrin::TrailingJunkPolicy::Allow);
        if (!value)
            return TokenType::Invalid;
        result = NumberLiteral::integerResult(*value, suffix);
        if (result.type == TokenType::Invalid)
            return TokenType::Invalid;
        return integerToken(result.type, result.integerValue);
    }

    double value;
    if (isHex) {
        // The hexadecimal parser receives exactly the literal without its suffix, which is one
        // unit long.
        const CharacterType* literalEnd = suffix ? m_code - 1 : m_code;
        auto parsed = NumberLiteral::parseHexFloat(std::span<const CharacterType>(literalStart, literalEnd));
        if (!parsed)
            return TokenType::Invalid;
        value = *parsed;
    } else {
        size_t parsedLength = 0;
        // The decimal parser is given all the remaining text and finds the end of the number
        // itself. The token's extent does not depend on parsedLength; it stays where the state
        // machine stopped.
        value = Orrin::parseDouble(std::span<const CharacterType>(literalStart, m_codeEnd), parsedLength);
    }
    result = NumberLiteral::floatResult(value, suffix);
    if (result.type == TokenType::Invalid)
        return TokenType::Invalid;
    return floatToken(result.type, result.floatValue);
}

// The member templates are defined in this file, so they must be instantiated here for code
// elsewhere to link. Another character type would need its own line.
template class Lexer<Latin1Character>;
template class Lexer<char16_t>;

} // namespace WGSL
