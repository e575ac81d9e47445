#pragma once

#include "WGSL/AST/ASTAttribute.h"
#include "WGSL/AST/ASTBuilder.h"
#include "WGSL/AST/ASTConstAssert.h"
#include "WGSL/AST/ASTDeclarations.h"
#include "WGSL/AST/ASTDirective.h"
#include "WGSL/AST/ASTExpressions.h"
#include "WGSL/AST/ASTIdentifier.h"
#include "WGSL/AST/ASTStatements.h"
#include "WGSL/CompilationMessage.h"
#include "WGSL/Lexer.h"
#include "WGSL/SourceSpan.h"
#include "WGSL/Token.h"
#include "orrin/Assertions.h"
#include "orrin/Deque.h"
#include "orrin/Vector.h"

#include <limits>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace WGSL {

class ShaderModule;

// What every parse step gives back: its result, or the message of the first error. A reference
// result is held as a pointer so that steps can hand out nodes of a derived class.
template<typename T>
class ParseResult {
    using Stored = std::conditional_t<std::is_reference_v<T>, std::remove_reference_t<T>*, T>;

public:
    ParseResult(CompilationMessage&& error)
        : m_storage(std::in_place_index<1>, std::move(error))
    {
    }

    template<typename U>
        requires(std::is_reference_v<T> && std::is_convertible_v<U*, std::remove_reference_t<T>*>)
    ParseResult(U& value)
        : m_storage(std::in_place_index<0>, &value)
    {
    }

    template<typename U>
        requires(!std::is_reference_v<T> && std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, CompilationMessage>)
    ParseResult(U&& value)
        : m_storage(std::in_place_index<0>, std::forward<U>(value))
    {
    }

    bool has_value() const { return !m_storage.index(); }
    explicit operator bool() const { return has_value(); }

    decltype(auto) value()
    {
        if constexpr (std::is_reference_v<T>)
            return static_cast<T>(*std::get<0>(m_storage));
        else
            return static_cast<T&>(std::get<0>(m_storage));
    }
    decltype(auto) operator*() { return value(); }
    auto* operator->()
    {
        if constexpr (std::is_reference_v<T>)
            return std::get<0>(m_storage);
        else
            return &std::get<0>(m_storage);
    }

    CompilationMessage& error() { return std::get<1>(m_storage); }

private:
    std::variant<Stored, CompilationMessage> m_storage;
};

template<>
class ParseResult<void> {
public:
    ParseResult() = default;
    ParseResult(CompilationMessage&& error)
        : m_error(std::move(error))
    {
    }

    bool has_value() const { return !m_error; }
    explicit operator bool() const { return has_value(); }
    CompilationMessage& error() { return *m_error; }

private:
    std::optional<CompilationMessage> m_error;
};

// The recursive-descent parser over one module's tokens. Instantiated for the two lexers; the
// entry for whole modules is `parse` (Parser.h), but a caller may also run a single step.
// The elements of the node lists being parsed, innermost list last, in one buffer the parser reuses: a list
// is copied out at its exact size once complete, into storage the module's arena lends, so that it costs no
// heap block and holds no growth slack. Lists nest as the calls that parse them do, and a list's elements stay
// the last ones until it is taken or dropped.
template<typename T>
class PendingList {
public:
    PendingList(Orrin::Vector<AST::Node*>& elements, AST::Builder& builder)
        : m_elements(elements)
        , m_builder(builder)
        , m_start(elements.size())
    {
    }
    PendingList(const PendingList&) = delete;
    PendingList& operator=(const PendingList&) = delete;
    // A parse that fails midway drops what the list gathered.
    ~PendingList() { m_elements.shrink(m_start); }

    void append(T& element) { m_elements.append(&element); }
    size_t size() const { return m_elements.size() - m_start; }
    bool isEmpty() const { return !size(); }

    Orrin::ReferenceWrapperVector<T> take()
    {
        auto list = m_builder.makeList<T>(size());
        for (size_t i = m_start; i < m_elements.size(); ++i)
            list.uncheckedAppend(static_cast<T&>(*m_elements[i]));
        m_elements.shrink(m_start);
        return list;
    }

private:
    Orrin::Vector<AST::Node*>& m_elements;
    AST::Builder& m_builder;
    size_t m_start;
};

template<typename Lexer>
class Parser {
public:
    using AttributeList = Orrin::ReferenceWrapperVector<AST::Attribute>;
    using StatementList = Orrin::ReferenceWrapperVector<AST::Statement>;
    using ExpressionList = Orrin::ReferenceWrapperVector<AST::Expression>;

    Parser(ShaderModule&, Lexer&);

    ParseResult<void> parseShader();

    Orrin::Vector<CompilationMessage> takeWarnings() { return std::move(m_warnings); }

    // Directives.
    ParseResult<void> parseEnableDirective();
    ParseResult<void> parseRequireDirective();
    template<typename ParseName, typename Names>
    ParseResult<void> parseDirectiveNames(SourcePosition start, ParseName, Names&, Orrin::ASCIILiteral unknownName);
    ParseResult<std::optional<AST::Diagnostic>> parseDiagnostic();

    // Module-scope declarations.
    ParseResult<AST::Identifier> parseIdentifier();
    ParseResult<AST::Declaration&> parseDeclaration();
    ParseResult<AST::TypeAlias&> parseTypeAlias();
    ParseResult<AST::ConstAssert&> parseConstAssert();
    ParseResult<AST::Variable&> parseVariableWithAttributes(AttributeList&&);
    ParseResult<AST::VariableQualifier&> parseVariableQualifier();
    ParseResult<AddressSpace> parseAddressSpace();
    ParseResult<AccessMode> parseAccessMode();
    ParseResult<AST::Structure&> parseStructure();
    ParseResult<AST::StructureMember&> parseStructureMember();
    ParseResult<AST::Function&> parseFunction(AttributeList&&);
    ParseResult<AST::Parameter&> parseParameter();

    // Attributes.
    ParseResult<AttributeList> parseAttributes();
    ParseResult<AST::Attribute*> parseAttribute();
    // The builders of parseAttribute's table: `start` is the '@', `value` the one expression of an
    // attribute that takes one. The three parsers read their own arguments.
    template<typename AttributeType>
    ParseResult<AST::Attribute*> makeValueAttribute(SourcePosition start, AST::Expression* value);
    template<typename AttributeType>
    ParseResult<AST::Attribute*> makeBareAttribute(SourcePosition start, AST::Expression*);
    template<ShaderStage>
    ParseResult<AST::Attribute*> makeStageAttribute(SourcePosition start, AST::Expression*);
    ParseResult<AST::Attribute*> parseWorkgroupSizeAttribute(SourcePosition start, AST::Expression*);
    ParseResult<AST::Attribute*> parseBuiltinAttribute(SourcePosition start, AST::Expression*);
    ParseResult<AST::Attribute*> parseInterpolateAttribute(SourcePosition start, AST::Expression*);

    // Types and expressions.
    ParseResult<AST::Expression&> parseTypeName();
    ParseResult<AST::Expression&> parseArrayType();
    ParseResult<AST::Expression&> parseTypeNameAfterIdentifier(AST::Identifier&&, SourcePosition start);
    ParseResult<AST::Expression&> parseExpression();
    ParseResult<AST::Expression&> parseShortCircuitExpression(AST::Expression& left, TokenType, AST::BinaryOperation);
    ParseResult<AST::Expression&> parseRelationalExpression();
    ParseResult<AST::Expression&> parseRelationalExpressionPostUnary(AST::Expression& left);
    ParseResult<AST::Expression&> parseShiftExpression();
    ParseResult<AST::Expression&> parseShiftExpressionPostUnary(AST::Expression& left);
    ParseResult<AST::Expression&> parseAdditiveExpressionPostUnary(AST::Expression& left);
    ParseResult<AST::Expression&> parseMultiplicativeExpressionPostUnary(AST::Expression& left);
    ParseResult<AST::Expression&> parseBitwiseExpressionPostUnary(AST::Expression& left);
    ParseResult<AST::Expression&> parseUnaryExpression();
    ParseResult<AST::Expression&> parseSingularExpression();
    ParseResult<AST::Expression&> parsePrimaryExpression();
    ParseResult<AST::Expression&> parsePostfixExpression(AST::Expression& base, SourcePosition start);
    ParseResult<ExpressionList> parseArgumentExpressionList();

    // Statements.
    ParseResult<AST::CompoundStatement&> parseCompoundStatement();
    ParseResult<AST::CompoundStatement&> parseCompoundStatement(AttributeList&&);
    ParseResult<AST::Statement&> parseStatement();
    ParseResult<AST::ReturnStatement&> parseReturnStatement();
    ParseResult<AST::Statement&> parseCallOrVariableUpdatingStatement();
    ParseResult<AST::Statement&> parseVariableUpdatingStatement(AST::Expression& lhs);
    ParseResult<AST::Statement&> parseVariableUpdatingStatement();
    ParseResult<AST::PhonyAssignmentStatement&> parsePhonyAssignmentStatement();
    ParseResult<AST::Expression&> parseLHSExpression();
    ParseResult<AST::Expression&> parseCoreLHSExpression();
    ParseResult<AST::IfStatement&> parseIfStatementWithAttributes(AttributeList&&, SourcePosition start);
    ParseResult<AST::ForStatement&> parseForStatement(AttributeList&&);
    ParseResult<AST::WhileStatement&> parseWhileStatement(AttributeList&&);
    ParseResult<AST::LoopStatement&> parseLoopStatement(AttributeList&&);
    ParseResult<AST::SwitchStatement&> parseSwitchStatement(AttributeList&&);

    // The current token and where it starts.
    const Token& current() const { return *m_current; }
    SourcePosition currentPosition() const { return m_currentPosition; }

private:
    struct StackEntry {
        Token* token;
        unsigned depth;
    };

    // Inline: the parser moves to the next token from everywhere, and seldom meets a spare slot on the way.
    void consume()
    {
        ++m_currentTokenIndex;
        ORRIN_RELEASE_ASSERT(m_currentTokenIndex < m_tokens.size());
        if (m_currentTokenIndex >= m_settledEnd) [[unlikely]]
            settleTemplatesThrough(m_currentTokenIndex);
        m_current = m_tokens.data() + m_currentTokenIndex;
        if (m_current->type == TokenType::Placeholder) [[unlikely]]
            skipPlaceholders();
        m_currentPosition = m_current->span.start();
    }
    void skipPlaceholders();
    void disambiguateTemplates();
    void settleTemplatesThrough(size_t index);
    void splitMinusMinus();

    SourceSpan spanFrom(SourcePosition start) const { return SourceSpan(start, m_currentPosition); }
    static SourceSpan emptySpanAt(SourcePosition start) { return SourceSpan(start.line, start.lineOffset, start.offset, 0); }

    CompilationMessage expectedTokenError(TokenType expected, SourcePosition start) const;
    CompilationMessage failure(Orrin::ASCIILiteral, SourcePosition start) const;

    template<typename T, typename... Arguments>
    T& make(Arguments&&...);

    ShaderModule& m_shaderModule;
    AST::Builder& m_builder;
    Lexer& m_lexer;
    Orrin::Vector<Token> m_tokens;
    Orrin::Vector<CompilationMessage> m_warnings;
    Orrin::Vector<AST::Node*> m_pendingListElements;
    unsigned m_currentTokenIndex { 0 };
    // The template disambiguation's scan runs a batch of tokens ahead of the parser, so that the parser reads
    // each token while the scan's pass has left it in the cache. Every token below m_settledEnd has its final
    // type: all of them until parseShader starts the scan, and all of them again once the scan is over.
    Orrin::Deque<StackEntry, 16> m_templateStack;
    unsigned m_templateDepth { 0 };
    size_t m_scanned { 0 };
    size_t m_settledEnd { std::numeric_limits<size_t>::max() };
    unsigned m_parseDepth { 0 };
    unsigned m_compositeTypeDepth { 0 };
    // The current token stays in the token vector; the vector never reallocates after lexing, so
    // the identifier strings the nodes copy live as long as the module's source does.
    Token* m_current { nullptr };
    SourcePosition m_currentPosition;
};

extern template class Parser<Lexer<Orrin::Latin1Character>>;
extern template class Parser<Lexer<char16_t>>;

} // namespace WGSL
