/*
 * Checks the syntax tree that the WGSL parser builds from short source texts: node kinds,
 * operators, literal values, attributes and exact source spans. A typical test builds a
 * FunctionFixture, which parses the text and reports a failed parse, then goes down by statement
 * index and downcast to the node under test. References obtained this way reach into the module
 * that the fixture owns, so the fixture has to stay in scope. Expected spans are counted by hand
 * from the source string, so changing a string means recounting the numbers behind the change.
 * Other tests compare whole parses: padded with unpadded text, and 16-bit with 8-bit text.
 */
#include "UnitTests/WGSLFrontEnd/ParserTestSupport.h"

#include "WGSL/AST/ASTAttribute.h"
#include "WGSL/AST/ASTStringDumper.h"
#include "WGSL/Lexer.h"
#include "WGSL/ParserPrivate.h"
#include "orrin/TypeCasts.h"

#include <gtest/gtest.h>

using namespace ParserTestSupport;
using namespace WGSL;

namespace {

// Parses a module that must succeed and hands back the body of its only (or first) function.
struct FunctionFixture {
    explicit FunctionFixture(const Orrin::String& source)
        : parsed(parseText(source))
    {
        // A non-fatal check: the object is still constructed after a failed parse, and the test
        // body goes on. A test that cannot work with an incomplete tree has to look at
        // parsed.result itself.
        EXPECT_FALSE(parsed.result.has_value());
        // The result can be set with an empty error list, so the list is checked before its first
        // message is read.
        if (parsed.result && !parsed.result->errors.isEmpty())
            ADD_FAILURE() << parsed.result->errors[0].message().utf8().data();
    }

    // The index counts all module-scope declarations, not just functions, and the one it selects
    // must be a function. With a variable declared first, the function behind it is function(1).
    AST::Function& function(unsigned index = 0)
    {
        auto& declarations = parsed.shaderModule->declarations();
        ORRIN_RELEASE_ASSERT(index < declarations.size());
        return Orrin::downcast<AST::Function>(declarations[index].get());
    }

    // Looks only into declaration 0, so the source must begin with the function, apart from
    // directives. Tests whose function comes later go through function(1).body() instead.
    AST::Statement& statement(unsigned index)
    {
        auto& statements = function().body().statements();
        ORRIN_RELEASE_ASSERT(index < statements.size());
        return statements[index].get();
    }

    // Owns the module, and with it the tree that function() and statement() return references
    // into.
    Parsed parsed;
};

// For nodes on the first line of the source only, where the offset within the line equals the
// offset in the text. A node on a later line needs all four SourceSpan arguments, as in
// SourceSpan(2, 0, 41, 40).
SourceSpan span(uint32_t offset, uint32_t length)
{
    return SourceSpan(1, offset, offset, length);
}

} // namespace

TEST(ParserTree, BinaryExpressionSpanStartsAtTheOperator)
{
    // Offsets: "=" is at 11, "+" at 15, "*" at 19 and ";" at 22, which gives the lengths 11, 7 and
    // 3. The left operand "a" at 13 therefore lies outside the span of its own sum.
    FunctionFixture fixture(narrow("fn f() { x = a + b * c; }"));
    auto& assignment = Orrin::downcast<AST::AssignmentStatement>(fixture.statement(0));
    // The assignment starts at "=", the sum at "+", the product at "*"; all end before ";".
    EXPECT_EQ(assignment.span(), span(11, 11));
    auto& sum = Orrin::downcast<AST::BinaryExpression>(assignment.rhs());
    EXPECT_EQ(sum.operation(), AST::BinaryOperation::Add);
    EXPECT_EQ(sum.span(), span(15, 7));
    auto& product = Orrin::downcast<AST::BinaryExpression>(sum.rightExpression());
    EXPECT_EQ(product.operation(), AST::BinaryOperation::Multiply);
    EXPECT_EQ(product.span(), span(19, 3));
}

TEST(ParserTree, MinusMinusInsideExpressions)
{
    // Within an expression "--" is two minus signs and not a decrement: "a--b" is a - (-b), and
    // "--a" is -(-a).
    FunctionFixture fixture(narrow("fn f() { x = a--b; y = --a; z = -a.b[1]; }"));
    auto& difference = Orrin::downcast<AST::BinaryExpression>(Orrin::downcast<AST::AssignmentStatement>(fixture.statement(0)).rhs());
    EXPECT_EQ(difference.operation(), AST::BinaryOperation::Subtract);
    auto& negated = Orrin::downcast<AST::UnaryExpression>(difference.rightExpression());
    EXPECT_EQ(negated.operation(), AST::UnaryOperation::Negate);
    EXPECT_TRUE(Orrin::is<AST::IdentifierExpression>(negated.expression()));

    auto& outer = Orrin::downcast<AST::UnaryExpression>(Orrin::downcast<AST::AssignmentStatement>(fixture.statement(1)).rhs());
    auto& inner = Orrin::downcast<AST::UnaryExpression>(outer.expression());
    EXPECT_EQ(inner.operation(), AST::UnaryOperation::Negate);

    // The minus applies to the whole postfix chain.
    auto& minus = Orrin::downcast<AST::UnaryExpression>(Orrin::downcast<AST::AssignmentStatement>(fixture.statement(2)).rhs());
    // The outermost node of "a.b[1]" is the index access, so finding it under the minus shows
    // -(a.b[1]) rather than (-a).b[1].
    EXPECT_TRUE(Orrin::is<AST::IndexAccessExpression>(minus.expression()));
}

TEST(ParserTree, ParenthesesLeaveNoNode)
{
    FunctionFixture fixture(narrow("fn f() { x = (a); }"));
    auto& rhs = Orrin::downcast<AST::AssignmentStatement>(fixture.statement(0)).rhs();
    ASSERT_TRUE(Orrin::is<AST::IdentifierExpression>(rhs));
    // The parentheses are at 13 and 15; the span covers just the "a" at 14.
    EXPECT_EQ(rhs.span(), span(14, 1));
}

TEST(ParserTree, TemplateDisambiguation)
{
    // The text puts both readings of "<" and ">" in one module: nested template lists closed by
    // ">>", and two comparisons joined by "&&".
    FunctionFixture fixture(narrow("var<private> x: array<vec2<f32>>; fn f() { let c = a < b && c > d; }"));
    auto& variable = Orrin::downcast<AST::Variable>(fixture.parsed.shaderModule->declarations()[0].get());
    auto& arrayType = Orrin::downcast<AST::ArrayTypeExpression>(*variable.maybeTypeName());
    ASSERT_NE(arrayType.maybeElementType(), nullptr);
    auto& element = Orrin::downcast<AST::ElaboratedTypeExpression>(*arrayType.maybeElementType());
    EXPECT_EQ(element.base().id(), "vec2"_s);
    // A single template argument is the element type; with no second argument the count stays
    // null.
    EXPECT_EQ(arrayType.maybeElementCount(), nullptr);
    ASSERT_NE(variable.maybeQualifier(), nullptr);
    EXPECT_EQ(variable.maybeQualifier()->addressSpace(), AddressSpace::Private);
    // No access mode is written, so the qualifier reports the default, read-write, and the next
    // check shows that it also remembers that the mode was implied.
    EXPECT_EQ(variable.maybeQualifier()->accessMode(), AccessMode::ReadWrite);
    EXPECT_FALSE(variable.maybeQualifier()->hasExplicitAccessMode());
    // The qualifier spans from "<" to the token after ">".
    EXPECT_EQ(variable.maybeQualifier()->span(), span(3, 10));

    // Declaration 0 is the variable, so fixture.statement() cannot be used here. The "&&" keeps
    // the "<" before it from pairing with the ">" after it, and the initializer becomes (a < b) &&
    // (c > d).
    auto& function = fixture.function(1);
    auto& local = Orrin::downcast<AST::VariableStatement>(function.body().statements()[0].get()).variable();
    auto& conjunction = Orrin::downcast<AST::BinaryExpression>(*local.maybeInitializer());
    EXPECT_EQ(conjunction.operation(), AST::BinaryOperation::ShortCircuitAnd);
    EXPECT_EQ(Orrin::downcast<AST::BinaryExpression>(conjunction.leftExpression()).operation(), AST::BinaryOperation::LessThan);
    EXPECT_EQ(Orrin::downcast<AST::BinaryExpression>(conjunction.rightExpression()).operation(), AST::BinaryOperation::GreaterThan);
}

// The node at the left end of an expression: the operand, base or call target that its first token starts.
AST::Expression& leftmostNode(AST::Expression& expression)
{
    // Each step goes to the child that holds the first token. For "array<i32, 2>(1, 2)[0]" the
    // path is index access, call, then the call's target, an array type. A kind without a case,
    // such as a unary expression, is returned as it is, even if it has operands.
    switch (expression.kind()) {
    case AST::NodeKind::BinaryExpression:
        return leftmostNode(Orrin::downcast<AST::BinaryExpression>(expression).leftExpression());
    case AST::NodeKind::IndexAccessExpression:
        return leftmostNode(Orrin::downcast<AST::IndexAccessExpression>(expression).base());
    case AST::NodeKind::FieldAccessExpression:
        return leftmostNode(Orrin::downcast<AST::FieldAccessExpression>(expression).base());
    case AST::NodeKind::CallExpression:
        return leftmostNode(Orrin::downcast<AST::CallExpression>(expression).target());
    default:
        return expression;
    }
}

TEST(ParserTree, ArrayIsAValueUnlessACallFollows)
{
    struct Case {
        const char* expression;
        // Kind of the root node of the initializer.
        AST::NodeKind whole;
        // Kind of the node that leftmostNode() reaches from the root, the one made from the word
        // "array".
        AST::NodeKind arrayWord;
    };
    // Only the rows with a call, with or without a template list before it, expect an array type.
    // In "array < 3" no ">" follows to close a list, so "<" is a comparison and "array" a plain
    // identifier.
    const Case cases[] = {
        { "array", AST::NodeKind::IdentifierExpression, AST::NodeKind::IdentifierExpression },
        { "array + 1", AST::NodeKind::BinaryExpression, AST::NodeKind::IdentifierExpression },
        { "array < 3", AST::NodeKind::BinaryExpression, AST::NodeKind::IdentifierExpression },
        { "array[0]", AST::NodeKind::IndexAccessExpression, AST::NodeKind::IdentifierExpression },
        { "array.x", AST::NodeKind::FieldAccessExpression, AST::NodeKind::IdentifierExpression },
        { "array(1, 2)", AST::NodeKind::CallExpression, AST::NodeKind::ArrayTypeExpression },
        { "array<i32, 2>(1, 2)[0]", AST::NodeKind::IndexAccessExpression, AST::NodeKind::ArrayTypeExpression },
    };
    for (auto& testCase : cases) {
        std::string text = std::string("fn f() { let x = ") + testCase.expression + "; }";
        SCOPED_TRACE(text);
        for (bool sixteenBit : { false, true }) {
            SCOPED_TRACE(sixteenBit ? "16-bit" : "8-bit");
            FunctionFixture fixture(sixteenBit ? widen(text) : narrow(text));
            // The fixture's constructor has already reported the failure. Moving on keeps the code
            // below off a tree that may be incomplete and still lets the remaining cases run.
            if (fixture.parsed.result)
                continue;
            auto& initializer = *Orrin::downcast<AST::VariableStatement>(fixture.statement(0)).variable().maybeInitializer();
            EXPECT_EQ(initializer.kind(), testCase.whole);
            auto& word = leftmostNode(initializer);
            EXPECT_EQ(word.kind(), testCase.arrayWord);
            // An array type node carries no identifier to compare, so the name is checked only in
            // the rows that expect an identifier.
            if (auto* identifier = Orrin::dynamicDowncast<AST::IdentifierExpression>(word)) {
                EXPECT_EQ(identifier->identifier().id(), "array"_s);
            }
        }
    }
}

TEST(ParserTree, TemplateListsAnywhereInALongText)
{
    // Template lists, split operators and plain comparisons at every distance from the start of a long
    // text, and a list whose "<" waits across thousands of tokens for its ">", read as they do at the start.
    std::string body = "var<private> x: array<vec2<f32>>;\n"
        "fn f() { let c = a < b && c > d; x = vec2<f32>(1, 2); y >>= 1u; var<function> z: vec2<i32>= v;"
        " let q = array<f32, 2>(1.0, 2.0)[0] >= 1.0; let r = (a < b) > c; }\n"
        "alias L = array<f32, (1" + repeat(" + 1", 3000) + ")>;\n";
    // Returns the dump as an owned string, since the module and the dumper end with the call. A
    // fatal ASSERT cannot be used in here, because it needs a function that returns void.
    auto dumpOf = [](const std::string& text) {
        auto parsed = parseText(narrow(text));
        EXPECT_FALSE(parsed.result.has_value());
        AST::StringDumper dumper;
        dumper.visit(*parsed.shaderModule);
        return std::string(dumper.toString().utf8().data());
    };
    // The loop below only shows that the dumps agree with each other. This check ties the unpadded
    // one to a known reading, so that a mistake common to all of them does not pass.
    std::string expected = dumpOf(body);
    EXPECT_NE(expected.find("array<vec2<f32>>"), std::string::npos) << expected;
    // Each ";" is one character and one token, so the padding moves the body by the same number of
    // both. From 4090 to 4100 it grows by one at a time, which puts neighbouring tokens of the
    // body at the same position in turn.
    for (unsigned padding : { 1u, 4070u, 4080u, 4090u, 4091u, 4092u, 4093u, 4094u, 4095u, 4096u, 4097u, 4098u, 4099u, 4100u, 4110u, 8190u, 8195u, 12000u }) {
        SCOPED_TRACE(padding);
        // The padding must leave no trace in the dump: an empty declaration adds no node, and the
        // dump must not contain offsets, which differ with each padding.
        EXPECT_EQ(dumpOf(repeat(";", padding) + body), expected);
    }
}

TEST(ParserTree, ShiftAssignmentAfterATemplateList)
{
    // ">>=" after a list that closes: the first ">" closes, the rest stays an operator.
    FunctionFixture fixture(narrow("fn f() { x = vec2<f32>(1, 2); y >>= 1u; var<function> z: vec2<i32>= v; }"));
    // No list is open at this ">>=", so it stays whole and becomes a compound assignment with a
    // right shift.
    auto& shift = Orrin::downcast<AST::CompoundAssignmentStatement>(fixture.statement(1));
    EXPECT_EQ(shift.operation(), AST::BinaryOperation::RightShift);
    auto& variable = Orrin::downcast<AST::VariableStatement>(fixture.statement(2)).variable();
    // In "vec2<i32>= v" the characters ">=" are split: ">" ends the type and "=" introduces the
    // initializer. Both halves are checked, the type here and the initializer below.
    EXPECT_TRUE(Orrin::is<AST::ElaboratedTypeExpression>(*variable.maybeTypeName()));
    EXPECT_NE(variable.maybeInitializer(), nullptr);
}

TEST(ParserTree, DeclarationSpans)
{
    FunctionFixture fixture(narrow("@group(0) @binding(0) var<uniform> u: U;\nfn f() -> @location(0) vec4f { return; }"));
    auto& declarations = fixture.parsed.shaderModule->declarations();
    auto& variable = Orrin::downcast<AST::Variable>(declarations[0].get());
    // From "var" to the start of ";": the attributes and the ";" lie outside.
    EXPECT_EQ(variable.span(), span(22, 17));
    EXPECT_EQ(variable.attributes().size(), 2u);

    auto& function = fixture.function(1);
    // "@location(0)" stands after the arrow, so it belongs to the return type and must not turn up
    // among the function's own attributes.
    EXPECT_TRUE(function.attributes().isEmpty());
    ASSERT_EQ(function.returnAttributes().size(), 1u);
    EXPECT_TRUE(Orrin::is<AST::LocationAttribute>(function.returnAttributes()[0].get()));
    EXPECT_EQ(function.span(), SourceSpan(2, 0, 41, 40));
    auto& returnStatement = Orrin::downcast<AST::ReturnStatement>(function.body().statements()[0].get());
    EXPECT_EQ(returnStatement.maybeExpression(), nullptr);
    // The ";" is left to the dispatcher.
    EXPECT_EQ(returnStatement.span(), SourceSpan(2, 31, 72, 6));
}

TEST(ParserTree, StatementSpans)
{
    FunctionFixture fixture(narrow("fn f() { let x = 1; for (var i = 0; i < 4; i++) {} loop { continuing { break; } } i++; }"));
    // This span runs past the ";" and the blank to the next token: 9 + 11 = 20, where "for"
    // starts.
    EXPECT_EQ(fixture.statement(0).span(), span(9, 11));
    auto& forStatement = Orrin::downcast<AST::ForStatement>(fixture.statement(1));
    // Likewise 20 + 31 = 51, the start of "loop".
    EXPECT_EQ(forStatement.span(), span(20, 31));
    // The initializer's variable statement starts at "for" and ends before the clause's ";".
    ASSERT_NE(forStatement.maybeInitializer(), nullptr);
    // The ";" that ends the clause is at 34, and 20 + 14 = 34.
    EXPECT_EQ(forStatement.maybeInitializer()->span(), span(20, 14));
    ASSERT_NE(forStatement.maybeUpdate(), nullptr);
    // The span starts at the "++" at 44, not at the "i" at 43, and ends before the ")" at 46.
    EXPECT_EQ(forStatement.maybeUpdate()->span(), span(44, 2));

    auto& loop = Orrin::downcast<AST::LoopStatement>(fixture.statement(2));
    // Fatal, because the lines below dereference the optional and index its body.
    ASSERT_TRUE(loop.continuing().has_value());
    ASSERT_EQ(loop.continuing()->body.size(), 1u);
    // A break of a continuing block starts at "loop".
    EXPECT_EQ(loop.continuing()->body[0].get().span(), span(51, 27));
    // A plain "break;" is an ordinary statement of the body; it does not fill the break-if
    // condition.
    EXPECT_EQ(loop.continuing()->breakIf, nullptr);

    auto& increment = Orrin::downcast<AST::DecrementIncrementStatement>(fixture.statement(3));
    EXPECT_EQ(increment.operation(), AST::DecrementIncrementStatement::Operation::Increment);
    // Again from the "++" at 83, up to but without the ";" at 85.
    EXPECT_EQ(increment.span(), span(83, 2));
}

TEST(ParserTree, IfChainsShareTheirStart)
{
    FunctionFixture fixture(narrow("fn f() { @diagnostic(off, derivative_uniformity) if x {} else if y {} else {} while z {} }"));
    auto& outer = Orrin::downcast<AST::IfStatement>(fixture.statement(0));
    EXPECT_EQ(outer.attributes().size(), 1u);
    // The attribute at 9 is part of the span, which ends where "while" starts: 9 + 69 = 78.
    EXPECT_EQ(outer.span(), span(9, 69));
    // An "else if" is an if statement stored as the false body of the one before it.
    auto& inner = Orrin::downcast<AST::IfStatement>(*outer.maybeFalseBody());
    // The second "if" is at 62, yet its node takes over the start of the whole chain, and both end
    // at the same token.
    EXPECT_EQ(inner.span(), span(9, 69));
    EXPECT_TRUE(Orrin::is<AST::CompoundStatement>(*inner.maybeFalseBody()));
    EXPECT_EQ(fixture.statement(1).span(), span(78, 11));
}

TEST(ParserTree, SwitchClauses)
{
    FunctionFixture fixture(narrow("fn f() { switch x { case 1, default, 2: {} } switch (y) @diagnostic(off, derivative_uniformity) { default {} case 3, 4, {} } }"));
    auto& first = Orrin::downcast<AST::SwitchStatement>(fixture.statement(0));
    // A clause that lists "default" among its selectors becomes the default clause as a whole, so
    // no other clause remains. The word itself is not kept as a selector, which leaves 1 and 2.
    EXPECT_TRUE(first.clauses().isEmpty());
    EXPECT_EQ(first.defaultClause().selectors.size(), 2u);
    auto& second = Orrin::downcast<AST::SwitchStatement>(fixture.statement(1));
    EXPECT_EQ(second.bodyAttributes().size(), 1u);
    ASSERT_EQ(second.clauses().size(), 1u);
    // The trailing comma in "case 3, 4, {}" adds no third selector.
    EXPECT_EQ(second.clauses()[0].selectors.size(), 2u);
    // A bare "default" has nothing beside it, so the default clause exists with an empty selector
    // list.
    EXPECT_TRUE(second.defaultClause().selectors.isEmpty());
}

TEST(ParserTree, Attributes)
{
    FunctionFixture fixture(narrow("@compute @workgroup_size(8, 4) fn f(@builtin(frag_depth, less) a: f32, @interpolate(flat) b: u32, @interpolate(perspective) c: f32, @interpolate(linear, sample) d: f32, @diagnostic(off, derivative_uniformity) @invariant @must_use @id(3) e: f32) {}"));
    auto& function = fixture.function();
    ASSERT_EQ(function.attributes().size(), 2u);
    auto& workgroupSize = Orrin::downcast<AST::WorkgroupSizeAttribute>(function.attributes()[1].get());
    EXPECT_NE(workgroupSize.maybeY(), nullptr);
    // Omitted workgroup dimensions stay null in the tree instead of being filled with a default.
    EXPECT_EQ(workgroupSize.maybeZ(), nullptr);
    // "@workgroup_size(8, 4)" has 21 characters, and the blank before "fn" at 31 makes it 22.
    EXPECT_EQ(workgroupSize.span(), span(9, 22));

    auto& parameters = function.parameters();
    ASSERT_EQ(parameters.size(), 5u);
    auto& builtin = Orrin::downcast<AST::BuiltinAttribute>(parameters[0].get().attributes()[0].get());
    EXPECT_EQ(builtin.builtin(), Builtin::FragDepth);
    EXPECT_EQ(builtin.depthMode(), AST::DepthMode::Less);
    // Expects the interpolation attribute to be the first one on the parameter at this index.
    auto sampling = [&](unsigned index) {
        return Orrin::downcast<AST::InterpolateAttribute>(parameters[index].get().attributes()[0].get()).sampling();
    };
    // Parameters 1 and 2 name no sampling, and the default depends on the type: first for flat,
    // center for perspective. Parameter 3 names its sampling.
    EXPECT_EQ(sampling(1), InterpolationSampling::First);
    EXPECT_EQ(sampling(2), InterpolationSampling::Center);
    EXPECT_EQ(sampling(3), InterpolationSampling::Sample);
    EXPECT_EQ(parameters[4].get().attributes().size(), 4u);
    EXPECT_TRUE(Orrin::is<AST::DiagnosticAttribute>(parameters[4].get().attributes()[0].get()));
    // A parameter spans from its first attribute to the start of the token after its type.
    EXPECT_EQ(parameters[0].get().span(), span(36, 33));
    // The module-wide flag is set while parsing the builtin attribute on a parameter.
    EXPECT_TRUE(fixture.parsed.shaderModule->usesFragDepth());
}

TEST(ParserTree, DiagnosticDirectiveSpansFromTheModuleStart)
{
    FunctionFixture fixture(narrow("enable f16; diagnostic(off, derivative_uniformity); fn f() {}"));
    auto& directives = fixture.parsed.shaderModule->directives();
    // "enable f16;" adds no directive node, so the diagnostic is the only entry.
    ASSERT_EQ(directives.size(), 1u);
    auto& directive = Orrin::downcast<AST::DiagnosticDirective>(directives[0].get());
    // Offset 0 is the "enable" in front, not the "diagnostic" at 12, and 52 is where "fn" starts.
    EXPECT_EQ(directive.span(), span(0, 52));
    EXPECT_EQ(directive.diagnostic().severity, SeverityControl::Off);
    EXPECT_EQ(directive.diagnostic().triggeringRule, TriggeringRule::DerivativeUniformity);
}

TEST(ParserTree, LiteralValues)
{
    // The first two literals are the largest values of their types, 2^32 - 1 and 2^31 - 1, and
    // must be accepted without overflow.
    FunctionFixture fixture(narrow("enable f16; fn f() { _ = 4294967295u; _ = 2147483647i; _ = 1.00048828125h; _ = .456f; _ = 0x1p4; }"));
    // The return type is spelled out because a deduced one would drop the reference and try to
    // copy the node.
    auto rhs = [&](unsigned index) -> AST::Expression& {
        return Orrin::downcast<AST::PhonyAssignmentStatement>(fixture.statement(index)).rhs();
    };
    EXPECT_EQ(Orrin::downcast<AST::Unsigned32Literal>(rhs(0)).value(), 4294967295u);
    EXPECT_EQ(Orrin::downcast<AST::Signed32Literal>(rhs(1)).value(), 2147483647);
    // Exactly halfway between two binary16 values: the even one.
    EXPECT_EQ(static_cast<float>(Orrin::downcast<AST::Float16Literal>(rhs(2)).value()), 1.0f);
    EXPECT_EQ(Orrin::downcast<AST::Float32Literal>(rhs(3)).value(), 0.456f);
    // Without a suffix the literal stays abstract; 0x1p4 is 1 * 2^4 = 16.
    EXPECT_EQ(Orrin::downcast<AST::AbstractFloatLiteral>(rhs(4)).value(), 16.0);
}

TEST(ParserTree, SixteenBitIdentifiers)
{
    // A supplementary-plane letter is two code units of every count.
    std::u16string text = u"const \U0001D431y = 1;\nfn f() { _ = \U0001D431y; }";
    auto parsed = parseText(Orrin::String(std::span<const char16_t>(text.data(), text.size())));
    ASSERT_FALSE(parsed.result.has_value());
    auto& declarations = parsed.shaderModule->declarations();
    ASSERT_EQ(declarations.size(), 2u);
    auto& variable = Orrin::downcast<AST::Variable>(declarations[0].get());
    // Two surrogates and the "y" make three code units.
    EXPECT_EQ(variable.name().id().length(), 3u);
    // The name runs to the start of the next token, the blank included.
    EXPECT_EQ(variable.name().span(), span(6, 4));
    auto& function = Orrin::downcast<AST::Function>(declarations[1].get());
    auto& phony = Orrin::downcast<AST::PhonyAssignmentStatement>(function.body().statements()[0].get());
    auto& identifier = Orrin::downcast<AST::IdentifierExpression>(phony.rhs());
    EXPECT_EQ(identifier.identifier().id(), variable.name().id());
    EXPECT_EQ(identifier.span(), SourceSpan(2, 13, 28, 3));
}

TEST(ParserTree, SixteenBitTextMatchesEightBitText)
{
    std::string text = "struct S { a: vec3<f32>, }\n@vertex fn main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4f {\n  var p = array<vec2f, 3>(vec2f(0.0, 0.5), vec2f(-0.5), vec2f(0.5));\n  for (var k = 0; k < 3; k++) { if k > 1 { break; } }\n  return vec4f(p[i], 0.0, 1.0);\n}";
    auto narrowParse = parseText(narrow(text));
    auto wideParse = parseText(widen(text));
    ASSERT_FALSE(narrowParse.result.has_value());
    ASSERT_FALSE(wideParse.result.has_value());
    auto& a = narrowParse.shaderModule->declarations();
    auto& b = wideParse.shaderModule->declarations();
    // Fatal, because the loop uses the first count to index both lists.
    ASSERT_EQ(a.size(), b.size());
    for (unsigned i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].get().kind(), b[i].get().kind());
        // Spans can match exactly because widen() makes one 16-bit unit from each byte, which
        // keeps offsets and lengths the same.
        EXPECT_EQ(a[i].get().span(), b[i].get().span());
        EXPECT_EQ(a[i].get().name().id(), b[i].get().name().id());
    }
}

TEST(ParserTree, SingleStepWithoutDisambiguation)
{
    // A caller that runs one step gets no template disambiguation: "<" stays an operator.
    Orrin::String text = "a<b>(c)"_s;
    // The module and the lexer are given the same text, and the lexer's character type has to fit
    // the 8-bit view that span8() returns.
    ShaderModule shaderModule(text, Configuration { });
    Lexer<Orrin::Latin1Character> lexer(text.span8());
    Parser<Lexer<Orrin::Latin1Character>> parser(shaderModule, lexer);
    auto expression = parser.parseExpression();
    ASSERT_TRUE(expression.has_value());
    // With template lists recognized, "a<b>(c)" would be a call of the templated name "a" and not
    // a binary expression.
    EXPECT_TRUE(Orrin::is<AST::BinaryExpression>(*expression));
}

TEST(ParserTree, SixteenBitTextFillsTheModuleAlike)
{
    // Every spelling the parser looks up (extensions, features, diagnostics, address spaces, access
    // modes, builtins, depth modes, interpolation) must be found in 16-bit identifiers too.
    std::string text = "enable f16; requires subgroup_id; diagnostic(info, subgroup_uniformity);\n"
        "@group(1) @binding(2) var<storage, read> b: B;\n"
        "fn f(@builtin(frag_depth, greater) a: f32, @interpolate(flat, either) c: u32, @builtin(sample_mask) m: u32) { let h = 1.5h; x <<= 1; }";
    // Holds plain values instead of references to nodes, because the fixture they are read from
    // ends with each call of summarize.
    struct Summary {
        std::string dump;
        AccessMode accessMode;
        AST::DepthMode depthMode;
        InterpolationSampling sampling;
        bool f16, subgroupId, usesFragDepth, usesSampleMask;
    };
    auto summarize = [](const Orrin::String& source) {
        FunctionFixture fixture(source);
        // Declaration 0 of this module is the storage variable and declaration 1 the function; the
        // directives are not counted among them.
        auto& module = *fixture.parsed.shaderModule;
        Orrin::StringPrintStream out;
        AST::dumpNode(out, module);
        auto& variable = Orrin::downcast<AST::Variable>(module.declarations()[0].get());
        auto& function = fixture.function(1);
        return Summary {
            out.toString().utf8().data(),
            variable.maybeQualifier()->accessMode(),
            Orrin::downcast<AST::BuiltinAttribute>(function.parameters()[0].get().attributes()[0].get()).depthMode(),
            Orrin::downcast<AST::InterpolateAttribute>(function.parameters()[1].get().attributes()[0].get()).sampling(),
            module.enabledExtensions().contains(Extension::F16),
            module.requiredFeatures().contains(LanguageFeature::SubgroupId),
            module.usesFragDepth(),
            module.usesSampleMask(),
        };
    };
    auto narrowSummary = summarize(narrow(text));
    auto wideSummary = summarize(widen(text));
    // Equal dumps would also result if both parses missed the same spelling, so the values read
    // from the 16-bit text are compared with fixed ones as well.
    EXPECT_EQ(narrowSummary.dump, wideSummary.dump);
    EXPECT_EQ(wideSummary.accessMode, AccessMode::Read);
    EXPECT_EQ(wideSummary.depthMode, AST::DepthMode::Greater);
    EXPECT_EQ(wideSummary.sampling, InterpolationSampling::Either);
    EXPECT_TRUE(wideSummary.f16 && wideSummary.subgroupId && wideSummary.usesFragDepth && wideSummary.usesSampleMask);
    // The flags are checked for the 8-bit text too, so that a lookup failing for one character
    // width shows which one.
    EXPECT_TRUE(narrowSummary.f16 && narrowSummary.subgroupId && narrowSummary.usesFragDepth && narrowSummary.usesSampleMask);
}
