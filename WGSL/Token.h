/*
 * Defines the tokens of a shader's text: their types, the class that carries one, and the
 * functions that name a type or look up a word. One macro list produces both the enumeration and,
 * in the implementation, the display texts, so the two cannot drift apart. A Token is a tagged
 * union whose type decides which payload is live, and its constructors, assignments and destructor
 * cooperate through three private helpers to keep the string's lifetime in step with that tag.
 * TemplateTypes builds on the display texts to write a list of types into a message.
 */
#pragma once

#include "WGSL/SourceSpan.h"
#include "orrin/VectorTraits.h"
#include "orrin/text/ASCIILiteral.h"
#include "orrin/text/String.h"

#include <cstdint>
#include <cstdio>
#include <new>
#include <utility>

// The C library's EOF macro would swallow the token type of the same name. <cstdio> is included
// first so that its include guard keeps the macro from coming back later in this translation unit.
#ifdef EOF
#undef EOF
#endif

namespace WGSL {

// (enumerator, display text). The order is the numbering, which messages and tests rely on.
#define WGSL_FOR_EACH_TOKEN_TYPE(macro)                     \
    macro(Invalid, "Invalid")                               \
    macro(EOF, "EOF")                                       \
    macro(AbstractFloatLiteral, "AbstractFloatLiteral")     \
    macro(IntegerLiteral, "IntegerLiteral")                 \
    macro(IntegerLiteralSigned, "IntegerLiteralSigned")     \
    macro(IntegerLiteralUnsigned, "IntegerLiteralUnsigned") \
    macro(FloatLiteral, "FloatLiteral")                     \
    macro(HalfLiteral, "HalfLiteral")                       \
    macro(Identifier, "Identifier")                         \
    macro(ReservedWord, "ReservedWord")                     \
    macro(KeywordAlias, "alias")                            \
    macro(KeywordBreak, "break")                            \
    macro(KeywordCase, "case")                              \
    macro(KeywordConst, "const")                            \
    macro(KeywordConstAssert, "const_assert")               \
    macro(KeywordContinue, "continue")                      \
    macro(KeywordContinuing, "continuing")                  \
    macro(KeywordDefault, "default")                        \
    macro(KeywordDiagnostic, "diagnostic")                  \
    macro(KeywordDiscard, "discard")                        \
    macro(KeywordElse, "else")                              \
    macro(KeywordEnable, "enable")                          \
    macro(KeywordFalse, "false")                            \
    macro(KeywordFn, "fn")                                  \
    macro(KeywordFor, "for")                                \
    macro(KeywordIf, "if")                                  \
    macro(KeywordLet, "let")                                \
    macro(KeywordLoop, "loop")                              \
    macro(KeywordOverride, "override")                      \
    macro(KeywordRequires, "requires")                      \
    macro(KeywordReturn, "return")                          \
    macro(KeywordStruct, "struct")                          \
    macro(KeywordSwitch, "switch")                          \
    macro(KeywordTrue, "true")                              \
    macro(KeywordVar, "var")                                \
    macro(KeywordWhile, "while")                            \
    macro(And, "&")                                         \
    macro(AndAnd, "&&")                                     \
    macro(AndEq, "&=")                                      \
    macro(Arrow, "->")                                      \
    macro(Attribute, "@")                                   \
    macro(Bang, "!")                                        \
    macro(BangEq, "!=")                                     \
    macro(BraceLeft, "{")                                   \
    macro(BraceRight, "}")                                  \
    macro(BracketLeft, "[")                                 \
    macro(BracketRight, "]")                                \
    macro(Colon, ":")                                       \
    macro(Comma, ",")                                       \
    macro(Equal, "=")                                       \
    macro(EqEq, "==")                                       \
    macro(Gt, ">")                                          \
    macro(GtEq, ">=")                                       \
    macro(GtGt, ">>")                                       \
    macro(GtGtEq, ">>=")                                    \
    macro(Lt, "<")                                          \
    macro(LtEq, "<=")                                       \
    macro(LtLt, "<<")                                       \
    macro(LtLtEq, "<<=")                                    \
    macro(Minus, "-")                                       \
    macro(MinusMinus, "--")                                 \
    macro(MinusEq, "-=")                                    \
    macro(Modulo, "%")                                      \
    macro(ModuloEq, "%=")                                   \
    macro(Or, "|")                                          \
    macro(OrOr, "||")                                       \
    macro(OrEq, "|=")                                       \
    macro(ParenLeft, "(")                                   \
    macro(ParenRight, ")")                                  \
    macro(Period, ".")                                      \
    macro(Plus, "+")                                        \
    macro(PlusPlus, "++")                                   \
    macro(PlusEq, "+=")                                     \
    macro(Semicolon, ";")                                   \
    macro(Slash, "/")                                       \
    macro(SlashEq, "/=")                                    \
    macro(Star, "*")                                        \
    macro(StarEq, "*=")                                     \
    macro(Tilde, "~")                                       \
    macro(Underbar, "_")                                    \
    macro(Xor, "^")                                         \
    macro(XorEq, "^=")                                      \
    macro(Placeholder, "<placeholder>")                     \
    macro(TemplateArgsLeft, "<")                            \
    macro(TemplateArgsRight, ">")

// Numbers run from 0 in list order, and the assertions below pin a few of them, so inserting a
// type in the middle shifts all later ones. Texts are not unique: Lt and TemplateArgsLeft both
// show as <, so a type cannot be recovered from its text.
enum class TokenType : uint32_t {
#define WGSL_TOKEN_TYPE_ENUMERATOR(name, text) name,
    WGSL_FOR_EACH_TOKEN_TYPE(WGSL_TOKEN_TYPE_ENUMERATOR)
#undef WGSL_TOKEN_TYPE_ENUMERATOR
};

// Relies on TemplateArgsRight being the last in the list: its number is 84, which gives 85 types.
// A new last type has to be named here instead.
inline constexpr unsigned numberOfTokenTypes = static_cast<unsigned>(TokenType::TemplateArgsRight) + 1;
static_assert(numberOfTokenTypes == 85);
static_assert(static_cast<unsigned>(TokenType::KeywordAlias) == 10);
// The 26 keywords fill 10 to 35, from KeywordAlias to KeywordWhile, so the first punctuation type
// is 36.
static_assert(static_cast<unsigned>(TokenType::And) == 36);
static_assert(static_cast<unsigned>(TokenType::XorEq) == 81);

// The display text, as parse errors write it ("Expected a ;, but got a Identifier").
Orrin::ASCIILiteral tokenTypeText(TokenType);
Orrin::String toString(TokenType);

// The word table: "_" and the 26 keywords. Invalid means the word is no keyword.
TokenType keywordTokenType(std::span<const Orrin::Latin1Character>);
// The same lookup for 16-bit text; both widths give the same answer for the same word.
TokenType keywordTokenType(std::span<const char16_t>);
// Answers for reserved words alone, not for keywords: enum gives true, while const gives false.
bool isReservedWord(std::span<const Orrin::Latin1Character>);
bool isReservedWord(std::span<const char16_t>);

// No keyword or reserved word is longer than this; longer words are never looked up.
inline constexpr unsigned maximumKeywordLength = 16;

// Holds to one invariant: ident is a constructed string exactly when type is Identifier, and
// otherwise the union holds a number. Since type is a public field, changing it to or from
// Identifier by hand would make the destructor skip a live string or destroy one that was never
// made.
class Token {
public:
    TokenType type { TokenType::Invalid };
    SourceSpan span;
    // The string member has a nontrivial copy and destructor, so the compiler cannot supply those
    // of the class, and they are written out below.
    union {
        double floatValue;
        int64_t integerValue;
        Orrin::String ident;
    };

    // For tokens without a payload. The type must not be Identifier, because only a number is set
    // up here and the destructor would treat it as a string; the same holds for the two numeric
    // constructors.
    Token(TokenType type, SourceSpan span)
        : type(type)
        , span(span)
        , integerValue(0)
    {
    }

    // Pass a value that is exactly int64_t or double: a plain int converts equally well to both,
    // so the call would be ambiguous with the constructor below.
    Token(TokenType type, SourceSpan span, int64_t value)
        : type(type)
        , span(span)
        , integerValue(value)
    {
    }

    Token(TokenType type, SourceSpan span, double value)
        : type(type)
        , span(span)
        , floatValue(value)
    {
    }

    // An Identifier token; the string usually borrows the source text's characters.
    Token(SourceSpan span, Orrin::String&& identifier)
        : type(TokenType::Identifier)
        , span(span)
        , ident(std::move(identifier))
    {
    }

    // The union starts as the integer 0, which needs no destruction, so copyPayload may construct
    // a string over it.
    Token(const Token& other)
        : type(other.type)
        , span(other.span)
        , integerValue(0)
    {
        copyPayload(other);
    }

    // The source keeps its type and span. If it was an Identifier, it still owns a moved-from
    // string, which its own destructor ends as usual.
    Token(Token&& other)
        : type(other.type)
        , span(other.span)
        , integerValue(0)
    {
        movePayload(std::move(other));
    }

    Token& operator=(const Token& other)
    {
        // Without this test, assigning a token to itself would destroy its string and then copy
        // from the destroyed one.
        if (this == &other)
            return *this;
        // Has to run while type still describes the old payload. When a Semicolon is assigned to
        // an Identifier, the string is released first; with type overwritten earlier,
        // destroyPayload would see Semicolon and leave the string unreleased.
        destroyPayload();
        type = other.type;
        span = other.span;
        copyPayload(other);
        return *this;
    }

    Token& operator=(Token&& other)
    {
        // As in copy assignment, the payload destroyed next would otherwise be the one about to be
        // moved.
        if (this == &other)
            return *this;
        destroyPayload();
        type = other.type;
        span = other.span;
        movePayload(std::move(other));
        return *this;
    }

    ~Token() { destroyPayload(); }

private:
    // Expects that no string is live in this token, since placement new would overwrite it without
    // releasing it. The branch looks at the type of the other token, so it does not matter whether
    // this one's type has been set yet.
    void copyPayload(const Token& other)
    {
        if (other.type == TokenType::Identifier)
            new (&ident) Orrin::String(other.ident);
        else
            integerValue = other.integerValue;
    }

    // Has the same precondition as copyPayload; only the string case differs, as a number is moved
    // by copying it.
    void movePayload(Token&& other)
    {
        if (other.type == TokenType::Identifier)
            new (&ident) Orrin::String(std::move(other.ident));
        else
            integerValue = other.integerValue;
    }

    // Leaves type as it was, so a second call on an Identifier would destroy the string twice.
    // Each caller therefore follows it with a new type and payload or is the destructor.
    void destroyPayload()
    {
        if (type == TokenType::Identifier)
            ident.~String();
        // Makes the integer the live member again, so the union holds a plain number until a new
        // payload is put in.
        integerValue = 0;
    }
};

// A compile-time list of token types whose display texts a message lists, separated by ", ".
// The separator is a namespace-scope constant: clang 14 fails to fold a literal operator that
// appears inside a template.
inline constexpr Orrin::ASCIILiteral templateTypesSeparator = ", "_s;

// Declared but not defined, so an empty list of types does not compile when it is used.
template<TokenType... types>
struct TemplateTypes;

// Ends the recursion: the last type is written with no separator after it.
template<TokenType first>
struct TemplateTypes<first> {
    template<typename Builder>
    static void appendNameTo(Builder& builder)
    {
        builder.append(tokenTypeText(first));
    }
};

// Needs at least two types, so it never competes with the single-type case. For Plus, Minus, Star
// it writes + and a separator, hands Minus, Star to the next level, which writes - and a
// separator, and the last level writes *, giving "+, -, *".
template<TokenType first, TokenType second, TokenType... rest>
struct TemplateTypes<first, second, rest...> {
    template<typename Builder>
    static void appendNameTo(Builder& builder)
    {
        builder.append(tokenTypeText(first));
        builder.append(templateTypesSeparator);
        TemplateTypes<second, rest...>::appendNameTo(builder);
    }
};

} // namespace WGSL

// A token's only owned state is its string pointer, so a growing token list may move tokens bytewise
// without touching reference counts.
template<>
struct Orrin::VectorTraits<WGSL::Token> : Orrin::VectorTraitsMovableWithMemcpy { };
