/*
 * Parses one literal at a time as a primary expression and checks the node kind, the value and the
 * source span that come back. Each test hands a table of rows to testLiterals, which sends every
 * row through parseLCharPrimaryExpression with a new module, lexer and parser. The module travels
 * in the result next to the expression, which is held by raw pointer. A row that fails is recorded
 * and skipped, so later rows still run.
 */
#include "WGSL/AST/ASTAttribute.h"
#include "WGSL/AST/ASTBuilder.h"
#include "WGSL/AST/ASTConstAssert.h"
#include "WGSL/AST/ASTDeclarations.h"
#include "WGSL/AST/ASTDirective.h"
#include "WGSL/AST/ASTExpressions.h"
#include "WGSL/AST/ASTIdentifier.h"
#include "WGSL/AST/ASTStatements.h"
#include "WGSL/Lexer.h"
#include "WGSL/ParserPrivate.h"
#include "WGSL/WGSL.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/TypeCasts.h"

#include <gtest/gtest.h>

#include <memory>
#include <variant>

using namespace WGSL;

namespace {

// The parsed expression together with the module that owns it, or the parse error.
class PrimaryExpressionResult {
public:
    PrimaryExpressionResult(std::unique_ptr<ShaderModule>&& shaderModule, AST::Expression& expression)
        : m_value(Parsed { std::move(shaderModule), &expression })
    {
    }
    explicit PrimaryExpressionResult(CompilationMessage&& error)
        : m_value(std::move(error))
    {
    }

    // Relies on Parsed being the first alternative of the variant, since index 0 means success.
    bool has_value() const { return !m_value.index(); }
    // Call after has_value() has returned true; std::get throws when the error is held.
    AST::Expression& value() { return *std::get<0>(m_value).expression; }

private:
    struct Parsed {
        std::unique_ptr<ShaderModule> shaderModule;
        // Not owned here: the node belongs to the module above, so the two must stay together.
        AST::Expression* expression;
    };
    std::variant<Parsed, CompilationMessage> m_value;
};

} // namespace

static PrimaryExpressionResult parseLCharPrimaryExpression(const Orrin::String& text)
{
    Configuration configuration;
    configuration.maxBuffersPerVertexStage = 8;
    configuration.maxBuffersPerFragmentStage = 8;
    configuration.maxBuffersPerComputeKernel = 8;
    configuration.maximumCombinedWorkgroupVariablesSize = 16384;
    auto shaderModule = std::make_unique<ShaderModule>(text, configuration);
    Lexer<Orrin::Latin1Character> lexer(text.span8());
    Parser<Lexer<Orrin::Latin1Character>> parser(*shaderModule, lexer);
    auto expression = parser.parsePrimaryExpression();
    if (!expression)
        return PrimaryExpressionResult(std::move(expression.error()));
    return PrimaryExpressionResult(std::move(shaderModule), *expression);
}

// No field uses LiteralType; it lets testLiterals deduce the expected node class from the table
// alone.
template<typename LiteralType, typename Value>
struct LiteralRow {
    Orrin::String input;
    Value expected;
};

template<typename LiteralType, typename Value, size_t count>
static void testLiterals(const LiteralRow<LiteralType, Value> (&rows)[count])
{
    for (auto& row : rows) {
        auto parseResult = parseLCharPrimaryExpression(row.input);
        EXPECT_TRUE(parseResult.has_value());
        // EXPECT_TRUE does not leave the function, so the guard keeps value() from being called on
        // an error.
        if (!parseResult.has_value())
            continue;
        auto& expression = parseResult.value();
        bool isOfClass = Orrin::is<LiteralType>(expression);
        EXPECT_TRUE(isOfClass);
        if (!isOfClass)
            continue;
        auto& literal = Orrin::downcast<LiteralType>(expression);
        EXPECT_EQ(literal.value(), row.expected);
        // Also shows that the whole input was consumed: "12345" must give a length of 5.
        EXPECT_EQ(literal.span(), SourceSpan(1, 0, 0, row.input.length()));
    }
}

TEST(WGSLConstLiteralTests, BoolLiteral)
{
    const LiteralRow<AST::BoolLiteral, bool> rows[] = {
        { "true"_s, true },
        { "false"_s, false },
    };
    testLiterals(rows);
}

TEST(WGSLConstLiteralTests, AbstractIntegerLiteralDecimal)
{
    const LiteralRow<AST::AbstractIntegerLiteral, int64_t> rows[] = {
        { "0"_s, 0 },
        { "1"_s, 1 },
        { "12345"_s, 12345 },
    };
    testLiterals(rows);
}

TEST(WGSLConstLiteralTests, AbstractIntegerLiteralHex)
{
    const LiteralRow<AST::AbstractIntegerLiteral, int64_t> rows[] = {
        { "0x0"_s, 0 },
        { "0x1"_s, 1 },
        { "0x12345"_s, 0x12345 },
    };
    testLiterals(rows);
}

TEST(WGSLConstLiteralTests, AbstractFloatLiteralDec)
{
    // Decimals are compared exactly. "1234.5678e-3" shifts the point three places to 1.2345678,
    // and "01." may start with a zero because a point follows.
    const LiteralRow<AST::AbstractFloatLiteral, double> rows[] = {
        { "0.0"_s, 0.0 },
        { "0.1"_s, 0.1 },
        { "2612.0324"_s, 2612.0324 },
        { "0.00000001"_s, 1e-8 },
        { "1234.5678e-3"_s, 1.2345678 },
        { "01."_s, 1.0 },
        { ".01"_s, 0.01 },
        { "1e-3"_s, 0.001 },
    };
    testLiterals(rows);
}
