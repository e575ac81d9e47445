/*
 * Parses short WGSL texts and checks the shape of the resulting syntax tree, or the first error
 * message where the text has to be refused. A text goes through KestrinAPI::parse into a
 * ParseResult that owns the module, and the cases then walk from the declarations down to single
 * expressions. The nodes they hold point into that module, so the ParseResult must stay in scope
 * until the last check. Failed expectations are recorded without ending the case, which is why
 * sizes and classes are tested again before an element is read.
 */
#include "Tests/WGSL/KestrinAPI.h"
#include "WGSL/AST/ASTAttribute.h"
#include "WGSL/AST/ASTBuilder.h"
#include "WGSL/AST/ASTConstAssert.h"
#include "WGSL/AST/ASTDeclarations.h"
#include "WGSL/AST/ASTDirective.h"
#include "WGSL/AST/ASTExpressions.h"
#include "WGSL/AST/ASTIdentifier.h"
#include "WGSL/AST/ASTStatements.h"
#include "WGSL/Parser.h"
#include "WGSL/WGSL.h"
#include "WGSL/WGSLEnums.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/TypeCasts.h"
#include "orrin/Vector.h"
#include "orrin/text/StringConcatenate.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <variant>

using namespace WGSL;

namespace KestrinAPI {

// The parse result of a case: the module that owns the tree, or the failure.
class ParseResult {
public:
    // Takes over ownership of the module. The tree stays at the same heap address when the
    // ParseResult is moved, so node pointers remain valid as long as some ParseResult holds it.
    explicit ParseResult(std::unique_ptr<ShaderModule>&& shaderModule)
        : m_value(std::move(shaderModule))
    {
    }
    explicit ParseResult(FailedCheck&& failure)
        : m_value(std::move(failure))
    {
    }

    // Index 0 is the module and index 1 the failure, so the order of the alternatives in m_value
    // decides this answer as well as the accessors below.
    bool has_value() const { return !m_value.index(); }
    // To be called only after has_value() returned true, as with operator->; std::get throws when
    // the other alternative is held.
    ShaderModule& value() { return *std::get<0>(m_value); }
    ShaderModule* operator->() { return std::get<0>(m_value).get(); }
    // The counterpart of value(): valid only when has_value() is false.
    FailedCheck& error() { return std::get<1>(m_value); }

private:
    // Holds exactly one of the two outcomes. The accessors select by position, so reordering the
    // types would turn success into failure.
    std::variant<std::unique_ptr<ShaderModule>, FailedCheck> m_value;
};

// The limits under which every text here is parsed, since parse() below is the one place that
// builds a module. Other fields keep whatever Configuration itself gives them.
static Configuration parserConfiguration()
{
    Configuration configuration;
    configuration.maxBuffersPerVertexStage = 8;
    configuration.maxBuffersPerFragmentStage = 8;
    configuration.maxBuffersPerComputeKernel = 8;
    configuration.maximumCombinedWorkgroupVariablesSize = 16384;
    return configuration;
}

static ParseResult parse(const Orrin::String& source)
{
    // The parser fills this module in place and returns only a failure, if there is one. On
    // failure the module is destroyed on return and just the FailedCheck is handed on.
    auto shaderModule = std::make_unique<ShaderModule>(source, parserConfiguration());
    // A failure with warnings only is a failure too.
    if (auto failure = WGSL::parse(*shaderModule))
        return ParseResult(std::move(*failure));
    return ParseResult(std::move(shaderModule));
}

// Reads an integer from any of three literal classes, so a case need not care whether the source
// says 8, 8i or 8u. Signed values are converted modulo 2^32, which turns -1 into 4294967295. An
// expression of another class gives nullopt and is not evaluated.
static std::optional<unsigned> extractInteger(AST::Expression& expression)
{
    if (Orrin::is<AST::AbstractIntegerLiteral>(expression))
        return static_cast<unsigned>(Orrin::downcast<AST::AbstractIntegerLiteral>(expression).value());
    if (Orrin::is<AST::Signed32Literal>(expression))
        return static_cast<unsigned>(Orrin::downcast<AST::Signed32Literal>(expression).value());
    if (Orrin::is<AST::Unsigned32Literal>(expression))
        return Orrin::downcast<AST::Unsigned32Literal>(expression).value();
    return std::nullopt;
}

// One expected attribute of a struct member. The cases fill it by position, as in { Size, 8 }, so
// kind has to stay before value.
struct StructAttributeTest {
    enum : uint32_t {
        Align,
        Size,
    } kind;
    // Passed on to expectInteger as an unsigned, so only values that fit in 32 bits compare as
    // written.
    uint64_t value;
};

} // namespace KestrinAPI

// A node is read as a class only after the check that it is one has passed: a parser regression
// then fails the case instead of stopping the whole run at a checked downcast.
template<typename T, typename Node>
static T* expectClass(Node& node)
{
    // The answer is kept in a variable because it is needed twice: to record the failure and to
    // decide whether the downcast may run.
    bool isOfClass = Orrin::is<T>(node);
    EXPECT_TRUE(isOfClass);
    return isOfClass ? &Orrin::downcast<T>(node) : nullptr;
}

// This overload serves the accessors that return a pointer, such as maybeTypeName(). A null
// pointer is recorded as a failure and passed on as null, so callers need a single test for both a
// missing node and one of the wrong class.
template<typename T, typename Node>
static T* expectClass(Node* node)
{
    EXPECT_NE(node, nullptr);
    if (!node)
        return nullptr;
    return expectClass<T>(*node);
}

// Compares a literal's value without regard to its suffix. An expression that is no integer
// literal fails at the first check, and the optional is then not dereferenced.
static void expectInteger(AST::Expression& expression, unsigned value)
{
    auto integer = KestrinAPI::extractInteger(expression);
    EXPECT_TRUE(integer.has_value());
    if (integer) {
        EXPECT_EQ(*integer, value);
    }
}

// The class is checked first because builtin() exists only on a BuiltinAttribute; another
// attribute in that place fails inside expectClass.
static void checkBuiltin(AST::Attribute& attribute, Builtin builtin)
{
    if (auto* builtinAttribute = expectClass<AST::BuiltinAttribute>(attribute)) {
        EXPECT_EQ(builtinAttribute->builtin(), builtin);
    }
}

// Checks a type written with one type argument. For vec4<f32> the base is vec4 and the single
// argument is the identifier f32; a plain vec4 is not an ElaratedTypeExpression and would fail at
// the first step.
static void checkVecType(AST::Expression& type, Orrin::ASCIILiteral vecType, Orrin::ASCIILiteral paramTypeName)
{
    auto* elaborated = expectClass<AST::ElaboratedTypeExpression>(type);
    if (!elaborated)
        return;
    EXPECT_EQ(elaborated->base().id(), vecType);
    EXPECT_EQ(elaborated->arguments().size(), 1u);
    // The size check above does not stop the function, so this test protects the read of element
    // 0. With two arguments the size is reported and the first is still compared.
    if (elaborated->arguments().isEmpty())
        return;
    if (auto* argument = expectClass<AST::IdentifierExpression>(elaborated->arguments()[0].get())) {
        EXPECT_EQ(argument->identifier().id(), paramTypeName);
    }
}

namespace KestrinAPI {

// Parses one struct, which must be named B, and compares its members with parallel lists: entry i
// of each list describes member i. typeNames needs an entry for each field name, since it is
// indexed by the same counter. An empty attributeTests means that no member may have an attribute.
static void testStruct(Orrin::ASCIILiteral source, const Orrin::Vector<Orrin::String>& fieldNames, const Orrin::Vector<Orrin::String>& typeNames, const Orrin::Vector<Orrin::Vector<StructAttributeTest>>& attributeTests)
{
    auto shader = parse(Orrin::String(source));
    if (!shader.has_value()) {
        logCompilationError(shader.error());
        return;
    }
    EXPECT_EQ(shader->directives().size(), 0u);
    EXPECT_EQ(shader->declarations().size(), 1u);
    if (shader->declarations().isEmpty())
        return;
    auto* structure = expectClass<AST::Structure>(shader->declarations()[0].get());
    if (!structure)
        return;
    EXPECT_EQ(structure->name().id(), "B"_s);
    EXPECT_EQ(structure->members().size(), fieldNames.size());
    // Bounded by both lengths: a missing or extra member is reported by the size check above, and
    // the members present on both sides are still compared.
    for (unsigned i = 0; i < fieldNames.size() && i < structure->members().size(); ++i) {
        auto& member = structure->members()[i].get();
        if (attributeTests.isEmpty()) {
            EXPECT_TRUE(member.attributes().isEmpty());
        } else if (i < attributeTests.size()) {
            // Attributes are matched in source order. For "@size(8) a: i32" entry 0 is { { Size, 8
            // } }, so one attribute is expected on member 0, of class SizeAttribute and with the
            // value 8.
            auto& tests = attributeTests[i];
            EXPECT_EQ(tests.size(), member.attributes().size());
            for (unsigned j = 0; j < tests.size() && j < member.attributes().size(); ++j) {
                auto& attribute = member.attributes()[j].get();
                // Align and Size are the only kinds, so the else branch stands for Size. A third
                // kind would need a branch of its own.
                if (tests[j].kind == StructAttributeTest::Align) {
                    if (auto* align = expectClass<AST::AlignAttribute>(attribute))
                        expectInteger(align->value(), tests[j].value);
                } else {
                    if (auto* size = expectClass<AST::SizeAttribute>(attribute))
                        expectInteger(size->value(), tests[j].value);
                }
            }
        }
        EXPECT_EQ(member.name().id(), fieldNames[i]);
        if (auto* type = expectClass<AST::IdentifierExpression>(member.type())) {
            EXPECT_EQ(type->identifier().id(), typeNames[i]);
        }
    }
}

// Makes a complete module out of a bare expression. "x + y" becomes a function f whose body is "_
// = x + y;", and since the phony assignment discards its value, the expression needs no declared
// target.
static ParseResult parseWrappedExpression(Orrin::ASCIILiteral expression)
{
    auto source = Orrin::tryMakeString("fn f() {\n"_s, "_ = "_s, expression, ";"_s, "}\n"_s);
    // A null string means that the text could not be built. Without it there is nothing to parse,
    // so the run stops here instead of testing another input.
    ORRIN_RELEASE_ASSERT(!source.isNull());
    return parse(source);
}

// The right-hand side of the one phony assignment of the wrapped expression, or null.
static AST::Expression* phonyRightHandSide(ShaderModule& shaderModule)
{
    EXPECT_EQ(shaderModule.directives().size(), 0u);
    EXPECT_EQ(shaderModule.declarations().size(), 1u);
    if (shaderModule.declarations().isEmpty())
        return nullptr;
    auto* function = expectClass<AST::Function>(shaderModule.declarations()[0].get());
    if (!function)
        return nullptr;
    // One statement is expected because the wrapper writes one. An expression that parsed into
    // more or fewer statements is reported here.
    auto& statements = function->body().statements();
    EXPECT_EQ(statements.size(), 1u);
    if (statements.isEmpty())
        return nullptr;
    auto* phony = expectClass<AST::PhonyAssignmentStatement>(statements[0].get());
    if (!phony)
        return nullptr;
    // The pointer leads into the tree of the module, so the caller has to keep its ParseResult
    // alive while using it.
    return &phony->rhs();
}

// Used for operands, which in these cases are single names. Anything more complex in that place
// fails in expectClass, which catches an operator that took in too much or too little.
static void expectIdentifier(AST::Expression& expression, const Orrin::ASCIILiteral& name)
{
    if (auto* identifier = expectClass<AST::IdentifierExpression>(expression)) {
        EXPECT_EQ(identifier->identifier().id(), name);
    }
}

// Checks a prefix operator applied to the name x. The unary node must be the whole right-hand
// side, and its operand x alone.
static void testUnaryExpressionX(Orrin::ASCIILiteral expression, AST::UnaryOperation operation)
{
    auto shader = parseWrappedExpression(expression);
    if (!shader.has_value()) {
        logCompilationError(shader.error());
        return;
    }
    auto* rhs = phonyRightHandSide(shader.value());
    if (!rhs)
        return;
    auto* unary = expectClass<AST::UnaryExpression>(*rhs);
    if (!unary)
        return;
    EXPECT_EQ(unary->operation(), operation);
    expectIdentifier(unary->expression(), "x"_s);
}

// Checks an expression with a single operator. ids gives the expected operand names from left to
// right, so exchanged operands fail as well as a wrong operator.
static void testBinaryExpressionXY(Orrin::ASCIILiteral expression, AST::BinaryOperation operation, const Orrin::Vector<Orrin::ASCIILiteral>& ids)
{
    EXPECT_EQ(ids.size(), 2u);
    auto shader = parseWrappedExpression(expression);
    if (!shader.has_value()) {
        logCompilationError(shader.error());
        return;
    }
    auto* rhs = phonyRightHandSide(shader.value());
    if (!rhs)
        return;
    auto* binary = expectClass<AST::BinaryExpression>(*rhs);
    // The size check on ids only records a failure, so a list that is too short must also be
    // turned away here, before ids[1] is read.
    if (!binary || ids.size() < 2)
        return;
    EXPECT_EQ(binary->operation(), operation);
    expectIdentifier(binary->leftExpression(), ids[0]);
    expectIdentifier(binary->rightExpression(), ids[1]);
}

// Checks how two operators group. Index 0 of operations is the inner operator and index 1 the
// outer; ids names the inner left and right operands first and the remaining operand last. For "x
// + y * z" that gives { Multiply, Add } and { y, z, x }.
static void testBinaryExpressionXYZ(Orrin::ASCIILiteral expression, const Orrin::Vector<AST::BinaryOperation>& operations, const Orrin::Vector<Orrin::ASCIILiteral>& ids)
{
    EXPECT_EQ(operations.size(), 2u);
    EXPECT_EQ(ids.size(), 3u);
    auto shader = parseWrappedExpression(expression);
    if (!shader.has_value()) {
        logCompilationError(shader.error());
        return;
    }
    auto* rhs = phonyRightHandSide(shader.value());
    if (!rhs)
        return;
    auto* outer = expectClass<AST::BinaryExpression>(*rhs);
    if (!outer || operations.size() < 2 || ids.size() < 3)
        return;
    // The nested expression may be on either side. The side itself is not compared, but the order
    // in ids tells the groupings apart: x & (y & z) would put y and z first and fail against { x,
    // y, z }.
    bool nestedOnLeft = Orrin::is<AST::BinaryExpression>(outer->leftExpression());
    auto& nestedOperand = nestedOnLeft ? outer->leftExpression() : outer->rightExpression();
    auto& simpleOperand = nestedOnLeft ? outer->rightExpression() : outer->leftExpression();
    // If both operands are nested, the right one lands here and fails the class check. If neither
    // is, the right one is taken as nested and fails in the next check.
    auto* simple = expectClass<AST::IdentifierExpression>(simpleOperand);
    if (auto* nested = expectClass<AST::BinaryExpression>(nestedOperand)) {
        EXPECT_EQ(nested->operation(), operations[0]);
        expectIdentifier(nested->leftExpression(), ids[0]);
        expectIdentifier(nested->rightExpression(), ids[1]);
    }
    EXPECT_EQ(outer->operation(), operations[1]);
    if (simple) {
        EXPECT_EQ(simple->identifier().id(), ids[2]);
    }
}

} // namespace KestrinAPI

// The first function of a module that holds exactly one declaration, or null.
static AST::Function* onlyFunction(ShaderModule& shaderModule)
{
    // A wrong count is recorded but does not by itself give null: with two declarations the first
    // is still returned if it is a function. As with other nodes, the result points into the
    // module.
    EXPECT_EQ(shaderModule.directives().size(), 0u);
    EXPECT_EQ(shaderModule.declarations().size(), 1u);
    if (shaderModule.declarations().isEmpty())
        return nullptr;
    return expectClass<AST::Function>(shaderModule.declarations()[0].get());
}

// Checks the declaration of x that SourceLifecycle and GlobalVariable share: group 0, binding 0,
// storage address space with read_write access, and the type B. B is declared nowhere, which is
// enough for these cases because they only parse.
static void checkStorageVariable(ShaderModule& shaderModule)
{
    EXPECT_EQ(shaderModule.directives().size(), 0u);
    EXPECT_EQ(shaderModule.declarations().size(), 1u);
    if (shaderModule.declarations().isEmpty())
        return;
    auto* variable = expectClass<AST::Variable>(shaderModule.declarations()[0].get());
    if (!variable)
        return;
    EXPECT_EQ(variable->attributes().size(), 2u);
    // Attributes keep their source order, so group is expected at index 0 and binding at index 1.
    // The test requires both before either is read.
    if (variable->attributes().size() >= 2) {
        if (auto* group = expectClass<AST::GroupAttribute>(variable->attributes()[0].get()))
            expectInteger(group->value(), 0);
        if (auto* binding = expectClass<AST::BindingAttribute>(variable->attributes()[1].get()))
            expectInteger(binding->value(), 0);
    }
    EXPECT_EQ(variable->name().id(), "x"_s);
    // The qualifier is the part in angle brackets after var. The null check records its absence,
    // and the if keeps the two reads below from running without it.
    EXPECT_NE(variable->maybeQualifier(), nullptr);
    if (auto* qualifier = variable->maybeQualifier()) {
        EXPECT_EQ(qualifier->addressSpace(), AddressSpace::Storage);
        EXPECT_EQ(qualifier->accessMode(), AccessMode::ReadWrite);
    }
    if (auto* type = expectClass<AST::IdentifierExpression>(variable->maybeTypeName())) {
        EXPECT_EQ(type->identifier().id(), "B"_s);
    }
    // The declaration has no "=", so the initializer must be null and not an empty expression.
    EXPECT_EQ(variable->maybeInitializer(), nullptr);
}

TEST(WGSLParserTests, SourceLifecycle)
{
    // The text is assembled at run time so that its characters belong to a string that can be
    // released; a literal would stay in memory anyway. The pieces also leave no space between
    // "@binding(0)" and "var", so the closing parenthesis alone separates them.
    auto source = std::make_unique<Orrin::String>(Orrin::makeString("@group(0)"_s, " "_s, "@binding(0)"_s, "var<storage, read_write>"_s, " "_s, "x: B;"_s));
    auto shader = KestrinAPI::parse(*source);
    // From here on only the module keeps the text alive.
    source = nullptr;
    if (!shader.has_value()) {
        KestrinAPI::logCompilationError(shader.error());
        return;
    }
    // Reading the names from the tree after the caller's string has gone is the point of this
    // case.
    checkStorageVariable(shader.value());
}

TEST(WGSLParserTests, Struct)
{
    using KestrinAPI::StructAttributeTest;
    // The first two sources differ only in the comma after the last member, which is optional and
    // must not create a second member.
    KestrinAPI::testStruct("struct B {\n    a: i32\n}"_s, { "a"_s }, { "i32"_s }, { });
    KestrinAPI::testStruct("struct B {\n    a: i32,\n}"_s, { "a"_s }, { "i32"_s }, { });
    KestrinAPI::testStruct("struct B {\n    a: i32,\n    b: f32\n}"_s, { "a"_s, "b"_s }, { "i32"_s, "f32"_s }, { });
    // The outer list has one entry per member and each inner list one per attribute: a expects
    // @size(8) and b expects @align(8).
    KestrinAPI::testStruct("struct B {\n    @size(8) a: i32,\n    @align(8) b: f32,\n}"_s, { "a"_s, "b"_s }, { "i32"_s, "f32"_s },
        { { { StructAttributeTest::Size, 8 } }, { { StructAttributeTest::Align, 8 } } });
}

TEST(WGSLParserTests, GlobalVariable)
{
    // The same declaration as in SourceLifecycle, here with a line break between the attributes
    // and var. Both must give the same tree.
    auto shader = KestrinAPI::parse("@group(0) @binding(0)\nvar<storage, read_write> x: B;\n"_s);
    if (!shader.has_value()) {
        KestrinAPI::logCompilationError(shader.error());
        return;
    }
    checkStorageVariable(shader.value());
}

TEST(WGSLParserTests, FunctionDecl)
{
    // x is not declared, which parsing alone accepts. The suffix in 42i matters: it makes the
    // literal a Signed32Literal, where a bare 42 would be an AbstractIntegerLiteral.
    auto shader = KestrinAPI::parse("@compute\nfn main() {\n    x.a = 42i;\n}"_s);
    if (!shader.has_value()) {
        KestrinAPI::logCompilationError(shader.error());
        return;
    }
    auto* function = onlyFunction(shader.value());
    if (!function)
        return;
    EXPECT_EQ(function->attributes().size(), 1u);
    if (!function->attributes().isEmpty()) {
        if (auto* stage = expectClass<AST::StageAttribute>(function->attributes()[0].get())) {
            EXPECT_EQ(stage->stage(), ShaderStage::Compute);
        }
    }
    EXPECT_EQ(function->name().id(), "main"_s);
    EXPECT_TRUE(function->parameters().isEmpty());
    EXPECT_TRUE(function->returnAttributes().isEmpty());
    // No arrow is written after the parameter list, so the return type is null instead of a node
    // for an empty type.
    EXPECT_EQ(function->maybeReturnType(), nullptr);
    auto& statements = function->body().statements();
    EXPECT_EQ(statements.size(), 1u);
    if (statements.isEmpty())
        return;
    auto* assignment = expectClass<AST::AssignmentStatement>(statements[0].get());
    if (!assignment)
        return;
    // For x.a the base is the expression x, while the field is only a name held by the access
    // node. That is why base needs a class check and fieldName does not.
    if (auto* access = expectClass<AST::FieldAccessExpression>(assignment->lhs())) {
        if (auto* base = expectClass<AST::IdentifierExpression>(access->base())) {
            EXPECT_EQ(base->identifier().id(), "x"_s);
        }
        EXPECT_EQ(access->fieldName().id(), "a"_s);
    }
    if (auto* literal = expectClass<AST::Signed32Literal>(assignment->rhs())) {
        EXPECT_EQ(literal->value(), 42);
    }
}

TEST(WGSLParserTests, TrivialGraphicsShader)
{
    auto shader = KestrinAPI::parse("@vertex\nfn vertexShader(@location(0) x: vec4<f32>) -> @builtin(position) vec4<f32> {\n    return x;\n}\n\n@fragment\nfn fragmentShader() -> @location(0) vec4<f32> {\n    return vec4<f32>(0.4, 0.4, 0.8, 1.0);\n}"_s);
    if (!shader.has_value()) {
        KestrinAPI::logCompilationError(shader.error());
        return;
    }
    EXPECT_EQ(shader->directives().size(), 0u);
    EXPECT_EQ(shader->declarations().size(), 2u);
    // Both functions are read by index below, so the case ends here unless two declarations exist.
    if (shader->declarations().size() < 2)
        return;

    // Declarations keep their source order, so the vertex function is at index 0 and the fragment
    // function at index 1.
    if (auto* vertex = expectClass<AST::Function>(shader->declarations()[0].get())) {
        EXPECT_EQ(vertex->attributes().size(), 1u);
        if (!vertex->attributes().isEmpty()) {
            if (auto* stage = expectClass<AST::StageAttribute>(vertex->attributes()[0].get())) {
                EXPECT_EQ(stage->stage(), ShaderStage::Vertex);
            }
        }
        EXPECT_EQ(vertex->name().id(), "vertexShader"_s);
        EXPECT_EQ(vertex->parameters().size(), 1u);
        if (!vertex->parameters().isEmpty()) {
            // An attribute written before a parameter belongs to the parameter, not to the
            // function, whose own list holds only the stage.
            auto& parameter = vertex->parameters()[0].get();
            EXPECT_EQ(parameter.name().id(), "x"_s);
            EXPECT_EQ(parameter.attributes().size(), 1u);
            if (!parameter.attributes().isEmpty()) {
                if (auto* location = expectClass<AST::LocationAttribute>(parameter.attributes()[0].get()))
                    expectInteger(location->value(), 0);
            }
            checkVecType(parameter.typeName(), "vec4"_s, "f32"_s);
        }
        // Attributes after the arrow are kept apart from those before fn. @builtin(position) is
        // therefore expected here and not in attributes().
        EXPECT_EQ(vertex->returnAttributes().size(), 1u);
        if (!vertex->returnAttributes().isEmpty())
            checkBuiltin(vertex->returnAttributes()[0].get(), Builtin::Position);
        // Called for the failure it records; the returned pointer is not needed.
        expectClass<AST::ElaboratedTypeExpression>(vertex->maybeReturnType());
        auto& statements = vertex->body().statements();
        EXPECT_EQ(statements.size(), 1u);
        if (!statements.isEmpty()) {
            if (auto* returnStatement = expectClass<AST::ReturnStatement>(statements[0].get()))
                expectClass<AST::IdentifierExpression>(returnStatement->maybeExpression());
        }
    }

    if (auto* fragment = expectClass<AST::Function>(shader->declarations()[1].get())) {
        EXPECT_EQ(fragment->attributes().size(), 1u);
        if (!fragment->attributes().isEmpty()) {
            if (auto* stage = expectClass<AST::StageAttribute>(fragment->attributes()[0].get())) {
                EXPECT_EQ(stage->stage(), ShaderStage::Fragment);
            }
        }
        EXPECT_EQ(fragment->name().id(), "fragmentShader"_s);
        EXPECT_TRUE(fragment->parameters().isEmpty());
        EXPECT_EQ(fragment->returnAttributes().size(), 1u);
        if (!fragment->returnAttributes().isEmpty()) {
            if (auto* location = expectClass<AST::LocationAttribute>(fragment->returnAttributes()[0].get()))
                expectInteger(location->value(), 0);
        }
        expectClass<AST::ElaboratedTypeExpression>(fragment->maybeReturnType());
        auto& statements = fragment->body().statements();
        EXPECT_EQ(statements.size(), 1u);
        if (!statements.isEmpty()) {
            if (auto* returnStatement = expectClass<AST::ReturnStatement>(statements[0].get())) {
                // A constructor such as vec4<f32>(...) is parsed as a call whose target is a type
                // expression, so there is no separate node class for constructing a value.
                if (auto* call = expectClass<AST::CallExpression>(returnStatement->maybeExpression())) {
                    expectClass<AST::ElaboratedTypeExpression>(call->target());
                    EXPECT_EQ(call->arguments().size(), 4u);
                    // The numbers have a decimal point and no suffix, so they stay abstract floats
                    // although the target names f32.
                    for (auto& argument : call->arguments())
                        expectClass<AST::AbstractFloatLiteral>(argument.get());
                }
            }
        }
    }
}

TEST(WGSLParserTests, GlobalConstant)
{
    auto shader = KestrinAPI::parse("const x: i32 = 1;\n"_s);
    if (!shader.has_value()) {
        KestrinAPI::logCompilationError(shader.error());
        return;
    }
    EXPECT_EQ(shader->directives().size(), 0u);
    EXPECT_EQ(shader->declarations().size(), 1u);
    if (shader->declarations().isEmpty())
        return;
    auto* variable = expectClass<AST::Variable>(shader->declarations()[0].get());
    if (!variable)
        return;
    EXPECT_EQ(variable->flavor(), AST::VariableFlavor::Const);
    EXPECT_EQ(variable->name().id(), "x"_s);
    if (auto* type = expectClass<AST::IdentifierExpression>(variable->maybeTypeName())) {
        EXPECT_EQ(type->identifier().id(), "i32"_s);
    }
    // The declared type i32 does not change the literal: without a suffix, 1 stays an
    // AbstractIntegerLiteral in the parsed tree.
    expectClass<AST::AbstractIntegerLiteral>(variable->maybeInitializer());
}

// LocalConstant, LocalLet and LocalVariable differ only in the keyword of the local declaration.
static void testLocalDeclaration(Orrin::ASCIILiteral source, AST::VariableFlavor flavor)
{
    // Each source has the same body, a declaration of x from a vec4<f32> call followed by "return
    // x;", so one set of checks serves all three and only flavor varies.
    auto shader = KestrinAPI::parse(Orrin::String(source));
    if (!shader.has_value()) {
        KestrinAPI::logCompilationError(shader.error());
        return;
    }
    auto* function = onlyFunction(shader.value());
    if (!function)
        return;
    EXPECT_EQ(function->attributes().size(), 1u);
    if (!function->attributes().isEmpty()) {
        if (auto* stage = expectClass<AST::StageAttribute>(function->attributes()[0].get())) {
            EXPECT_EQ(stage->stage(), ShaderStage::Vertex);
        }
    }
    EXPECT_EQ(function->name().id(), "main"_s);
    EXPECT_TRUE(function->parameters().isEmpty());
    EXPECT_TRUE(function->returnAttributes().isEmpty());
    expectClass<AST::ElaboratedTypeExpression>(function->maybeReturnType());
    auto& statements = function->body().statements();
    EXPECT_EQ(statements.size(), 2u);
    // Both statements are read by index below: the declaration at 0 and the return at 1.
    if (statements.size() < 2)
        return;
    if (auto* variableStatement = expectClass<AST::VariableStatement>(statements[0].get())) {
        auto& variable = variableStatement->variable();
        EXPECT_EQ(variable.flavor(), flavor);
        EXPECT_EQ(variable.name().id(), "x"_s);
        // Only var can carry a qualifier such as <storage, read_write>, so its absence is checked
        // for that keyword alone.
        if (flavor == AST::VariableFlavor::Var) {
            EXPECT_TRUE(variable.attributes().isEmpty());
            EXPECT_EQ(variable.maybeQualifier(), nullptr);
        }
        // The sources leave the type out, and the parser does not fill in one from the
        // initializer.
        EXPECT_EQ(variable.maybeTypeName(), nullptr);
        // The LocalVariable case as written reads the initializer as a call without checking its
        // class; the check guards the read so that a regression fails the case, not the run.
        if (auto* call = expectClass<AST::CallExpression>(variable.maybeInitializer())) {
            expectClass<AST::ElaboratedTypeExpression>(call->target());
            EXPECT_EQ(call->arguments().size(), 4u);
            for (auto& argument : call->arguments())
                expectClass<AST::AbstractFloatLiteral>(argument.get());
        }
    }
    if (auto* returnStatement = expectClass<AST::ReturnStatement>(statements[1].get())) {
        // The returned x is still a plain name. The tree is checked for the spelling only, not for
        // a link to the declaration above.
        if (auto* expression = expectClass<AST::IdentifierExpression>(returnStatement->maybeExpression())) {
            EXPECT_EQ(expression->identifier().id(), "x"_s);
        }
    }
}

TEST(WGSLParserTests, LocalConstant)
{
    // A const declaration is accepted inside a function as well as at module level, where
    // GlobalConstant covers it.
    testLocalDeclaration("@vertex\nfn main() -> vec4<f32> {\n    const x = vec4<f32>(0.4, 0.4, 0.8, 1.0);\n    return x;\n}"_s, AST::VariableFlavor::Const);
}

TEST(WGSLParserTests, LocalLet)
{
    testLocalDeclaration("@vertex\nfn main() -> vec4<f32> {\n    let x = vec4<f32>(0.4, 0.4, 0.8, 1.0);\n    return x;\n}"_s, AST::VariableFlavor::Let);
}

TEST(WGSLParserTests, GlobalOverride)
{
    // An override may leave out its initializer when a type is given.
    // GlobalOverrideWithoutTypeOrInitializer covers the text in which both are absent.
    auto shader = KestrinAPI::parse("override x: i32;\n"_s);
    if (!shader.has_value()) {
        KestrinAPI::logCompilationError(shader.error());
        return;
    }
    EXPECT_EQ(shader->directives().size(), 0u);
    EXPECT_EQ(shader->declarations().size(), 1u);
    if (shader->declarations().isEmpty())
        return;
    auto* variable = expectClass<AST::Variable>(shader->declarations()[0].get());
    if (!variable)
        return;
    EXPECT_TRUE(variable->attributes().isEmpty());
    EXPECT_EQ(variable->flavor(), AST::VariableFlavor::Override);
    EXPECT_EQ(variable->name().id(), "x"_s);
    if (auto* type = expectClass<AST::IdentifierExpression>(variable->maybeTypeName())) {
        EXPECT_EQ(type->identifier().id(), "i32"_s);
    }
    EXPECT_EQ(variable->maybeInitializer(), nullptr);
}

TEST(WGSLParserTests, LocalVariable)
{
    testLocalDeclaration("@vertex\nfn main() -> vec4<f32> {\n    var x = vec4<f32>(0.4, 0.4, 0.8, 1.0);\n    return x;\n}"_s, AST::VariableFlavor::Var);
}

TEST(WGSLParserTests, ArrayAccess)
{
    // The function returns a value without declaring a return type. The parser accepts this, so
    // the case can stay short and look only at the index expression.
    auto shader = KestrinAPI::parse("fn test() { return x[42i]; }"_s);
    if (!shader.has_value()) {
        KestrinAPI::logCompilationError(shader.error());
        return;
    }
    auto* function = onlyFunction(shader.value());
    if (!function)
        return;
    EXPECT_EQ(function->name().id(), "test"_s);
    EXPECT_TRUE(function->parameters().isEmpty());
    EXPECT_TRUE(function->returnAttributes().isEmpty());
    EXPECT_EQ(function->maybeReturnType(), nullptr);
    auto& statements = function->body().statements();
    EXPECT_EQ(statements.size(), 1u);
    if (statements.isEmpty())
        return;
    auto* returnStatement = expectClass<AST::ReturnStatement>(statements[0].get());
    if (!returnStatement)
        return;
    // For x[42i] the base and the index are both expressions, so each needs its own class check
    // before its name or value is read.
    auto* access = expectClass<AST::IndexAccessExpression>(returnStatement->maybeExpression());
    if (!access)
        return;
    if (auto* base = expectClass<AST::IdentifierExpression>(access->base())) {
        EXPECT_EQ(base->identifier().id(), "x"_s);
    }
    if (auto* index = expectClass<AST::Signed32Literal>(access->index())) {
        EXPECT_EQ(index->value(), 42);
    }
}

TEST(WGSLParserTests, UnaryExpression)
{
    auto shader = KestrinAPI::parse("fn negate(x: f32) -> f32 {\n    return -x;\n}"_s);
    if (!shader.has_value()) {
        KestrinAPI::logCompilationError(shader.error());
        return;
    }
    auto* function = onlyFunction(shader.value());
    if (!function)
        return;
    EXPECT_TRUE(function->attributes().isEmpty());
    EXPECT_EQ(function->name().id(), "negate"_s);
    EXPECT_EQ(function->parameters().size(), 1u);
    EXPECT_TRUE(function->returnAttributes().isEmpty());
    // A type without arguments, such as f32, is an IdentifierExpression; vec4<f32> in the cases
    // above is an ElaboratedTypeExpression.
    expectClass<AST::IdentifierExpression>(function->maybeReturnType());
    auto& statements = function->body().statements();
    EXPECT_EQ(statements.size(), 1u);
    if (statements.isEmpty())
        return;
    auto* returnStatement = expectClass<AST::ReturnStatement>(statements[0].get());
    if (!returnStatement)
        return;
    if (auto* unary = expectClass<AST::UnaryExpression>(returnStatement->maybeExpression())) {
        EXPECT_EQ(unary->operation(), AST::UnaryOperation::Negate);
        if (auto* operand = expectClass<AST::IdentifierExpression>(unary->expression())) {
            EXPECT_EQ(operand->identifier().id(), "x"_s);
        }
    }
}

TEST(WGSLParserTests, UnaryExpression2)
{
    // The characters &, * and - also exist as binary operators. In front of an operand they have
    // to give AddressOf, Dereference and Negate instead.
    KestrinAPI::testUnaryExpressionX("&x"_s, AST::UnaryOperation::AddressOf);
    KestrinAPI::testUnaryExpressionX("~x"_s, AST::UnaryOperation::Complement);
    KestrinAPI::testUnaryExpressionX("*x"_s, AST::UnaryOperation::Dereference);
    KestrinAPI::testUnaryExpressionX("-x"_s, AST::UnaryOperation::Negate);
    KestrinAPI::testUnaryExpressionX("!x"_s, AST::UnaryOperation::Not);
}

TEST(WGSLParserTests, BinaryExpression)
{
    auto shader = KestrinAPI::parse("fn add(x: f32, y: f32) -> f32 {\n    return x + y;\n}"_s);
    if (!shader.has_value()) {
        KestrinAPI::logCompilationError(shader.error());
        return;
    }
    auto* function = onlyFunction(shader.value());
    if (!function)
        return;
    EXPECT_TRUE(function->attributes().isEmpty());
    EXPECT_EQ(function->name().id(), "add"_s);
    // Only the number of parameters is compared here; their names are seen through the operands of
    // the addition below.
    EXPECT_EQ(function->parameters().size(), 2u);
    EXPECT_TRUE(function->returnAttributes().isEmpty());
    expectClass<AST::IdentifierExpression>(function->maybeReturnType());
    auto& statements = function->body().statements();
    EXPECT_EQ(statements.size(), 1u);
    if (statements.isEmpty())
        return;
    auto* returnStatement = expectClass<AST::ReturnStatement>(statements[0].get());
    if (!returnStatement)
        return;
    if (auto* binary = expectClass<AST::BinaryExpression>(returnStatement->maybeExpression())) {
        EXPECT_EQ(binary->operation(), AST::BinaryOperation::Add);
        if (auto* left = expectClass<AST::IdentifierExpression>(binary->leftExpression())) {
            EXPECT_EQ(left->identifier().id(), "x"_s);
        }
        if (auto* right = expectClass<AST::IdentifierExpression>(binary->rightExpression())) {
            EXPECT_EQ(right->identifier().id(), "y"_s);
        }
    }
}

TEST(WGSLParserTests, BinaryExpression2)
{
    using Operation = AST::BinaryOperation;
    // Subtraction and addition have equal precedence and group from the left, giving (x - y) + z.
    // Grouped from the right, Add would be the inner operator and both lists would fail.
    KestrinAPI::testBinaryExpressionXYZ("x - y + z"_s, { Operation::Subtract, Operation::Add }, { "x"_s, "y"_s, "z"_s });
    // Multiplication binds tighter, so the nested node is the right operand and x is the remaining
    // one. This is why ids starts with y.
    KestrinAPI::testBinaryExpressionXYZ("x + y * z"_s, { Operation::Multiply, Operation::Add }, { "y"_s, "z"_s, "x"_s });
    // Here precedence and left grouping agree: x / y is nested on the left, and z remains.
    KestrinAPI::testBinaryExpressionXYZ("x / y + z"_s, { Operation::Divide, Operation::Add }, { "x"_s, "y"_s, "z"_s });
}

TEST(WGSLParserTests, BinaryLeftShiftExpression)
{
    // Two names and one operator are enough here; how shifts group with other operators is not
    // part of this case.
    KestrinAPI::testBinaryExpressionXY("x << y"_s, AST::BinaryOperation::LeftShift, { "x"_s, "y"_s });
}

TEST(WGSLParserTests, BinaryRightShiftExpression)
{
    KestrinAPI::testBinaryExpressionXY("x >> y"_s, AST::BinaryOperation::RightShift, { "x"_s, "y"_s });
}

TEST(WGSLParserTests, BinaryBitwiseExpression)
{
    using Operation = AST::BinaryOperation;
    // The same operator appears twice in each of these lines, so the operators alone would not
    // reveal the grouping. The order x, y, z in ids holds only for a tree nested on the left, such
    // as (x & y) & z.
    KestrinAPI::testBinaryExpressionXYZ("x & y & z"_s, { Operation::And, Operation::And }, { "x"_s, "y"_s, "z"_s });
    KestrinAPI::testBinaryExpressionXYZ("x | y | z"_s, { Operation::Or, Operation::Or }, { "x"_s, "y"_s, "z"_s });
    KestrinAPI::testBinaryExpressionXYZ("x ^ y ^ z"_s, { Operation::Xor, Operation::Xor }, { "x"_s, "y"_s, "z"_s });
}

TEST(WGSLParserTests, RelationalExpression)
{
    using Operation = AST::BinaryOperation;
    KestrinAPI::testBinaryExpressionXY("x == y"_s, Operation::Equal, { "x"_s, "y"_s });
    KestrinAPI::testBinaryExpressionXY("x != y"_s, Operation::NotEqual, { "x"_s, "y"_s });
    KestrinAPI::testBinaryExpressionXY("x > y"_s, Operation::GreaterThan, { "x"_s, "y"_s });
    KestrinAPI::testBinaryExpressionXY("x >= y"_s, Operation::GreaterEqual, { "x"_s, "y"_s });
    // The < sign also opens a type argument list, as in vec4<f32>. Between two names with nothing
    // to close it, it has to be read as a comparison.
    KestrinAPI::testBinaryExpressionXY("x < y"_s, Operation::LessThan, { "x"_s, "y"_s });
    KestrinAPI::testBinaryExpressionXY("x <= y"_s, Operation::LessEqual, { "x"_s, "y"_s });
}

// This case and the two after it belong to the suite WGSLParserTest, without the final s, so a
// test filter of WGSLParserTests.* does not select them.
TEST(WGSLParserTest, ShortCircuitAndExpression)
{
    using Operation = AST::BinaryOperation;
    KestrinAPI::testBinaryExpressionXY("x && y"_s, Operation::ShortCircuitAnd, { "x"_s, "y"_s });
    // As with the bitwise operators, a chain of && nests on the left, so x and y form the inner
    // pair.
    KestrinAPI::testBinaryExpressionXYZ("x && y && z"_s, { Operation::ShortCircuitAnd, Operation::ShortCircuitAnd }, { "x"_s, "y"_s, "z"_s });
}

TEST(WGSLParserTest, ShortCircuitOrExpression)
{
    using Operation = AST::BinaryOperation;
    KestrinAPI::testBinaryExpressionXY("x || y"_s, Operation::ShortCircuitOr, { "x"_s, "y"_s });
    // A chain of || has the same shape as one of &&. The two operators are not mixed within one
    // expression here.
    KestrinAPI::testBinaryExpressionXYZ("x || y || z"_s, { Operation::ShortCircuitOr, Operation::ShortCircuitOr }, { "x"_s, "y"_s, "z"_s });
}

TEST(WGSLParserTest, IfStatement)
{
    // The conditions are written without parentheses, so the opening brace has to end each of
    // them.
    auto shader = KestrinAPI::parse("fn foo() {\n               if true {\n                   return;\n               } else if false {\n                   return;\n               } else {\n                   return;\n               }\n        }"_s);
    if (!shader.has_value()) {
        KestrinAPI::logCompilationError(shader.error());
        return;
    }
    auto* function = onlyFunction(shader.value());
    if (!function)
        return;
    auto& statements = function->body().statements();
    EXPECT_GE(statements.size(), 1u);
    if (statements.isEmpty())
        return;
    auto* ifStatement = expectClass<AST::IfStatement>(statements[0].get());
    if (!ifStatement)
        return;
    expectClass<AST::BoolLiteral>(ifStatement->test());
    // An else if has no node class of its own: the false body of the outer statement is simply
    // another IfStatement. The final else would be the false body of that inner one and is not
    // examined.
    expectClass<AST::IfStatement>(ifStatement->maybeFalseBody());
}

TEST(WGSLParserTests, TriangleVert)
{
    auto shader = KestrinAPI::parse("@vertex\nfn main(\n    @builtin(vertex_index) VertexIndex : u32\n) -> @builtin(position) vec4<f32> {\n    var pos = array<vec2<f32>, 3>(\n        vec2<f32>(0.0, 0.5),\n        vec2<f32>(-0.5, -0.5),\n        vec2<f32>(0.5, -0.5)\n    );\n\n    return vec4<f32>(pos[VertexIndex], 0.0, 1.0);\n}\n"_s);
    if (!shader.has_value()) {
        KestrinAPI::logCompilationError(shader.error());
        return;
    }
    auto* function = onlyFunction(shader.value());
    if (!function)
        return;
    EXPECT_EQ(function->attributes().size(), 1u);
    EXPECT_EQ(function->name().id(), "main"_s);
    EXPECT_EQ(function->parameters().size(), 1u);
    EXPECT_EQ(function->returnAttributes().size(), 1u);
    EXPECT_NE(function->maybeReturnType(), nullptr);
    // checkVecType takes a reference, so the pointer is tested first; its absence has already been
    // recorded one line above.
    if (auto* returnType = function->maybeReturnType())
        checkVecType(*returnType, "vec4"_s, "f32"_s);
    EXPECT_EQ(function->returnAttributes().size(), 1u);
    if (!function->returnAttributes().isEmpty())
        checkBuiltin(function->returnAttributes()[0].get(), Builtin::Position);

    auto& statements = function->body().statements();
    EXPECT_GE(statements.size(), 1u);
    if (statements.isEmpty())
        return;
    if (auto* variableStatement = expectClass<AST::VariableStatement>(statements[0].get())) {
        auto& variable = variableStatement->variable();
        EXPECT_EQ(variable.name().id(), "pos"_s);
        EXPECT_TRUE(variable.attributes().isEmpty());
        EXPECT_EQ(variable.maybeQualifier(), nullptr);
        EXPECT_EQ(variable.maybeTypeName(), nullptr);
        if (auto* call = expectClass<AST::CallExpression>(variable.maybeInitializer())) {
            // array<vec2<f32>, 3> has its own node class with separate places for the element type
            // and the count, whereas vec4<f32> is a base name with an argument list.
            if (auto* arrayType = expectClass<AST::ArrayTypeExpression>(call->target())) {
                EXPECT_NE(arrayType->maybeElementType(), nullptr);
                // Either part of an array type can be absent, so each is checked for null before
                // it is followed. The element type is itself a type with an argument, vec2<f32>.
                if (auto* elementType = arrayType->maybeElementType())
                    checkVecType(*elementType, "vec2"_s, "f32"_s);
                EXPECT_NE(arrayType->maybeElementCount(), nullptr);
                // The count is kept as an expression and not as a number, so the case reads it
                // from the literal 3.
                if (auto* count = arrayType->maybeElementCount()) {
                    expectClass<AST::AbstractIntegerLiteral>(*count);
                    if (auto* literal = expectClass<AST::AbstractIntegerLiteral>(*count)) {
                        EXPECT_EQ(literal->value(), 3);
                    }
                }
            }
        }
    }

    EXPECT_GE(statements.size(), 1u);
    // The case as written reads statement 1 after checking for only one statement; the read is
    // guarded so that a body of one statement fails the case instead of the run.
    EXPECT_GE(statements.size(), 2u);
    if (statements.size() < 2)
        return;
    if (auto* returnStatement = expectClass<AST::ReturnStatement>(statements[1].get())) {
        if (auto* call = expectClass<AST::CallExpression>(returnStatement->maybeExpression()))
            expectClass<AST::ElaboratedTypeExpression>(call->target());
    }
}

TEST(WGSLParserTests, VectorWithOutComponentType)
{
    // Without a type argument, vec4 in the call is just a name, so the target is an
    // IdentifierExpression. VectorWithComponentType is the counterpart with <f32>.
    auto shader = KestrinAPI::parse("@vertex\nfn main() {\n    x = vec4(1.0);\n}\n"_s);
    if (!shader.has_value()) {
        KestrinAPI::logCompilationError(shader.error());
        return;
    }
    auto* function = onlyFunction(shader.value());
    if (!function)
        return;
    auto& statements = function->body().statements();
    EXPECT_EQ(statements.size(), 1u);
    if (statements.isEmpty())
        return;
    auto* assignment = expectClass<AST::AssignmentStatement>(statements[0].get());
    if (!assignment)
        return;
    if (auto* lhs = expectClass<AST::IdentifierExpression>(assignment->lhs())) {
        EXPECT_EQ(lhs->identifier().id(), "x"_s);
    }
    if (auto* call = expectClass<AST::CallExpression>(assignment->rhs())) {
        if (auto* target = expectClass<AST::IdentifierExpression>(call->target())) {
            EXPECT_EQ(target->identifier().id(), "vec4"_s);
        }
    }
}

TEST(WGSLParserTests, VectorWithComponentType)
{
    auto shader = KestrinAPI::parse("@vertex\nfn main() {\n    x = vec4<f32>(1.0);\n}\n"_s);
    if (!shader.has_value()) {
        KestrinAPI::logCompilationError(shader.error());
        return;
    }
    auto* function = onlyFunction(shader.value());
    if (!function)
        return;
    auto& statements = function->body().statements();
    EXPECT_EQ(statements.size(), 1u);
    if (statements.isEmpty())
        return;
    auto* assignment = expectClass<AST::AssignmentStatement>(statements[0].get());
    if (!assignment)
        return;
    if (auto* lhs = expectClass<AST::IdentifierExpression>(assignment->lhs())) {
        EXPECT_EQ(lhs->identifier().id(), "x"_s);
    }
    if (auto* call = expectClass<AST::CallExpression>(assignment->rhs())) {
        // Adding <f32> changes the class of the call target to ElaboratedTypeExpression, and the
        // base name and the argument can then be compared.
        if (expectClass<AST::ElaboratedTypeExpression>(call->target()))
            checkVecType(call->target(), "vec4"_s, "f32"_s);
    }
}

TEST(WGSLParserTests, RedFrag)
{
    auto shader = KestrinAPI::parse("@fragment\nfn main() -> @location(0) vec4<f32> {\n    return vec4<f32>(1.0, 0.0, 0.0, 1.0);\n}\n"_s);
    if (!shader.has_value()) {
        KestrinAPI::logCompilationError(shader.error());
        return;
    }
    // Only the outline is checked: no directives and a single declaration, which is a function.
    // The result is dropped because expectClass has already recorded any failure.
    onlyFunction(shader.value());
}

TEST(WGSLParserTests, TrailingSemicolon)
{
    // Surplus semicolons stand both inside the body and after the function. Those at module level
    // must not add declarations, so the count stays at one; the statements of the body are not
    // looked at.
    auto shader = KestrinAPI::parse("fn f(){\n  ;;;\n}\n;;;\n"_s);
    if (!shader.has_value()) {
        KestrinAPI::logCompilationError(shader.error());
        return;
    }
    EXPECT_EQ(shader->declarations().size(), 1u);
    if (!shader->declarations().isEmpty())
        expectClass<AST::Function>(shader->declarations()[0].get());
}

// Requires the text to be refused and compares the whole message of the first error. Later errors
// are ignored, so a change in the order in which the parser reports them can fail a case.
static void expectParseError(Orrin::ASCIILiteral source, Orrin::ASCIILiteral message)
{
    auto shader = KestrinAPI::parse(Orrin::String(source));
    EXPECT_FALSE(shader.has_value());
    if (shader.has_value())
        return;
    // A failure can hold warnings only, so having failed does not guarantee that errors has an
    // element to read.
    EXPECT_FALSE(shader.error().errors.isEmpty());
    if (shader.error().errors.isEmpty())
        return;
    EXPECT_EQ(shader.error().errors[0].message(), message);
}

TEST(WGSLParserTests, GlobalVarWithoutTypeOrInitializer)
{
    // A var may leave out its type or its initializer, but not both. The message is therefore
    // about the declaration as a whole and not about a missing token.
    expectParseError("var x;"_s, "var declaration requires a type or initializer"_s);
}

TEST(WGSLParserTests, GlobalConstWithoutTypeOrInitializer)
{
    // A const needs an initializer in any case, so the parser stops at the semicolon where it
    // requires "=".
    expectParseError("const x;"_s, "Expected a =, but got a ;"_s);
}

TEST(WGSLParserTests, GlobalConstWithoutInitializer)
{
    // Giving a type does not help a const: the message is the same as without one.
    expectParseError("const x: i32;"_s, "Expected a =, but got a ;"_s);
}

TEST(WGSLParserTests, GlobalOverrideWithoutTypeOrInitializer)
{
    // Override follows the same rule as var, with its own keyword in the message; "override x:
    // i32;" is accepted in GlobalOverride.
    expectParseError("override x;"_s, "override declaration requires a type or initializer"_s);
}

TEST(WGSLParserTests, LocalVarWithoutTypeOrInitializer)
{
    // The rule and the message for var are the same inside a function as at module level.
    expectParseError("fn f() {\n   var x;\n}"_s, "var declaration requires a type or initializer"_s);
}

TEST(WGSLParserTests, LocalLetWithoutTypeOrInitializer)
{
    // Like const, let always needs a value, so the error names the missing "=" and not the missing
    // type.
    expectParseError("fn f() {\n   let x;\n}"_s, "Expected a =, but got a ;"_s);
}

TEST(WGSLParserTests, LocalLetWithoutInitializer)
{
    // With the type present, the parser reads past i32 and then fails at the same semicolon with
    // the same message.
    expectParseError("fn f() {\n   let x: i32;\n}"_s, "Expected a =, but got a ;"_s);
}

TEST(WGSLParserTests, LocalConstWithoutTypeOrInitializer)
{
    // Local and module-level const declarations give the same message for the same omission.
    expectParseError("fn f() {\n   const x;\n}"_s, "Expected a =, but got a ;"_s);
}

TEST(WGSLParserTests, LocalConstWithoutInitializer)
{
    // The last of the combinations: a local const with a type still needs its initializer.
    expectParseError("fn f() {\n   const x: i32;\n}"_s, "Expected a =, but got a ;"_s);
}
