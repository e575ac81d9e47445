#include "ConstantTestSupport.h"

#include "CompilerTestSupport.h"

#include "WGSL/AST/ASTDeclarations.h"
#include "WGSL/AST/ASTExpressions.h"
#include "WGSL/Evaluate.h"
#include <gtest/gtest.h>
#include <string>
#include <memory>
#include <vector>

namespace WGSLConstantsTest {
namespace {

// Hand-built typed trees, as the type checker leaves them: every literal holds its value, constant
// names hold theirs, override-dependent nodes hold nothing.
class Tree {
public:
    template<typename Node, typename... Arguments> Node& make(const Type* type, Arguments&&... arguments)
    {
        auto node = std::make_unique<Node>(SourceSpan(), std::forward<Arguments>(arguments)...);
        node->setInferredType(type);
        Node& result = *node;
        m_nodes.push_back(std::move(node));
        return result;
    }

    AST::Expression& constant(const Type* type, ConstantValue value)
    {
        auto& node = make<AST::Signed32Literal>(type, 0);
        node.constantValue() = std::move(value);
        return node;
    }

    AST::Expression& name(const Type* type, const char* identifier, std::optional<ConstantValue> value = std::nullopt)
    {
        auto& node = make<AST::IdentifierExpression>(type, AST::Identifier::make(Orrin::String::fromLatin1(identifier)));
        // A name with a value is a constant's; one without names an override.
        node.setEvaluation(value ? Evaluation::Constant : Evaluation::Override);
        if (value)
            node.constantValue() = std::move(*value);
        return node;
    }

    AST::Expression& binary(const Type* type, AST::BinaryOperation operation, AST::Expression& left, AST::Expression& right)
    {
        return make<AST::BinaryExpression>(type, left, right, operation);
    }

    AST::Expression& call(const Type* type, const char* target, std::initializer_list<std::reference_wrapper<AST::Expression>> arguments)
    {
        AST::ReferenceWrapperVector<AST::Expression> list;
        for (auto& argument : arguments)
            list.append(argument);
        auto& callee = name(type, target ? target : "S");
        auto& node = make<AST::CallExpression>(type, callee, std::move(list));
        if (target)
            node.setResolvedTarget(Orrin::String::fromLatin1(target));
        return node;
    }

    AST::Expression& field(const Type* type, AST::Expression& base, const char* letters)
    {
        return make<AST::FieldAccessExpression>(type, base, AST::Identifier::make(Orrin::String::fromLatin1(letters)));
    }

    AST::Expression& index(const Type* type, AST::Expression& base, AST::Expression& position)
    {
        return make<AST::IndexAccessExpression>(type, base, position);
    }

private:
    std::vector<std::unique_ptr<AST::Expression>> m_nodes;
};

OverrideValues overrides(std::initializer_list<std::pair<const char*, ConstantValue>> values)
{
    OverrideValues result;
    for (auto& [name, value] : values)
        result.set(Orrin::String::fromLatin1(name), value);
    return result;
}

// The few table entries these trees call, as the builtin declaration table lists them.
ConstantFunction lookupForTests(const ShaderModule*, const Orrin::String& name)
{
    if (name == "*"_s)
        return constantMultiply;
    if (name == "+"_s)
        return constantAdd;
    if (name == "/"_s)
        return constantDivide;
    if (name == "max"_s)
        return constantMax;
    if (name == "vec2"_s)
        return constantVec2;
    return nullptr;
}

std::string evaluated(const AST::Expression& expression, const OverrideValues& values)
{
    auto result = evaluate(nullptr, lookupForTests, expression, values);
    return result ? text(*result) : std::string("<none>");
}

TEST(Evaluate, OverrideExpressions)
{
    auto& store = TypeStore::sharedBuiltinTypes();
    const Type* i32 = store.i32Type();
    const Type* boolType = store.boolType();
    Tree tree;

    auto& a = tree.name(i32, "a");
    auto& product = tree.binary(i32, AST::BinaryOperation::Multiply, a, tree.constant(i32, I(2)));
    EXPECT_EQ(evaluated(product, overrides({ { "a", I(3) } })), "6i");
    ASSERT_TRUE(product.constantValue().hasValue());
    EXPECT_EQ(text(*product.constantValue()), "6i");
    // Identifiers look their value up again, so the node is recomputed.
    EXPECT_EQ(evaluated(product, overrides({ { "a", I(5) } })), "10i");

    // A missing override gives nothing, unless an earlier evaluation left a value on the node.
    auto& fresh = tree.binary(i32, AST::BinaryOperation::Add, tree.name(i32, "b"), tree.constant(i32, I(1)));
    EXPECT_EQ(evaluated(fresh, overrides({ })), "<none>");
    auto& b = tree.name(i32, "b");
    EXPECT_EQ(evaluated(b, overrides({ { "b", I(7) } })), "7i");
    EXPECT_EQ(evaluated(b, overrides({ })), "7i");

    // i32 arithmetic wraps; a division by a zero override gives nothing.
    auto& sum = tree.binary(i32, AST::BinaryOperation::Add, tree.name(i32, "c"), tree.constant(i32, I(1)));
    EXPECT_EQ(evaluated(sum, overrides({ { "c", I(2147483647) } })), "-2147483648i");
    auto& quotient = tree.binary(i32, AST::BinaryOperation::Divide, tree.constant(i32, I(1)), tree.name(i32, "d"));
    EXPECT_EQ(evaluated(quotient, overrides({ { "d", I(0) } })), "<none>");

    // Short circuits never look at the undecided side.
    auto& andFalse = tree.binary(boolType, AST::BinaryOperation::ShortCircuitAnd, tree.constant(boolType, B(false)), tree.name(boolType, "missing"));
    EXPECT_EQ(evaluated(andFalse, overrides({ })), "false");
    auto& orTrue = tree.binary(boolType, AST::BinaryOperation::ShortCircuitOr, tree.constant(boolType, B(true)), tree.name(boolType, "missing"));
    EXPECT_EQ(evaluated(orTrue, overrides({ })), "true");
    auto& andTrue = tree.binary(boolType, AST::BinaryOperation::ShortCircuitAnd, tree.name(boolType, "p"), tree.name(boolType, "q"));
    EXPECT_EQ(evaluated(andTrue, overrides({ { "p", B(true) }, { "q", B(false) } })), "false");

    // A value the expression's type cannot hold gives nothing.
    auto& tooWide = tree.name(i32, "e");
    EXPECT_EQ(evaluated(tooWide, overrides({ { "e", L(1LL << 40) } })), "<none>");

    // Builtins are folded through their constant functions.
    auto& maximum = tree.call(i32, "max", { tree.name(i32, "f"), tree.constant(i32, I(3)) });
    EXPECT_EQ(evaluated(maximum, overrides({ { "f", I(-4) } })), "3i");
    auto& unknown = tree.call(i32, "textureLoad", { tree.name(i32, "f") });
    EXPECT_EQ(evaluated(unknown, overrides({ { "f", I(1) } })), "<none>");
}

TEST(Evaluate, ChainTooDeepForTheStackGivesNoValue)
{
    const Type* i32 = TypeStore::sharedBuiltinTypes().i32Type();
    Tree tree;
    AST::Expression* shortChain = &tree.name(i32, "a");
    for (unsigned i = 0; i < 100; ++i)
        shortChain = &tree.binary(i32, AST::BinaryOperation::Add, *shortChain, tree.constant(i32, I(1)));
    AST::Expression* longChain = &tree.name(i32, "a");
    for (unsigned i = 0; i < 200000; ++i)
        longChain = &tree.binary(i32, AST::BinaryOperation::Add, *longChain, tree.constant(i32, I(1)));
    // On a thread with a stack far smaller than the main thread's.
    std::string shortResult;
    std::string longResult;
    CompilerTest::runOnStack(1024 * 1024, [&] {
        shortResult = evaluated(*shortChain, overrides({ { "a", I(1) } }));
        longResult = evaluated(*longChain, overrides({ { "a", I(1) } }));
    });
    EXPECT_EQ(shortResult, "101i");
    EXPECT_EQ(longResult, "<none>");
}

TEST(Evaluate, AccessAndConstruction)
{
    TypeStore store;
    const Type* i32 = store.i32Type();
    const Type* f32 = store.f32Type();
    const Type* vec2f = store.vectorType(2, f32);
    const Type* vec3f = store.vectorType(3, f32);
    const Type* array3 = store.arrayType(i32, 3u);
    Tree tree;

    auto& v = tree.name(vec3f, "v", Vec({ F(1), F(2), F(3) }));
    EXPECT_EQ(evaluated(tree.field(vec3f, v, "zyx"), overrides({ })), "vec3(3f, 2f, 1f)");
    auto& w = tree.name(vec2f, "w", Vec({ F(4), F(5) }));
    EXPECT_EQ(evaluated(tree.field(f32, w, "x"), overrides({ })), "4f");
    EXPECT_EQ(evaluated(tree.field(vec2f, w, "rg"), overrides({ })), "vec2(4f, 5f)");

    auto& array = tree.name(array3, "arr", Arr({ I(10), I(20), I(30) }));
    auto& element = tree.index(i32, array, tree.name(i32, "i"));
    EXPECT_EQ(evaluated(element, overrides({ { "i", I(1) } })), "20i");
    EXPECT_EQ(evaluated(element, overrides({ { "i", I(3) } })), "<none>");
    EXPECT_EQ(evaluated(element, overrides({ { "i", I(-1) } })), "<none>");

    EXPECT_EQ(evaluated(tree.call(array3, "array", { }), overrides({ })), "array(0i, 0i, 0i)");
    auto& built = tree.call(array3, "array", { tree.name(i32, "g"), tree.constant(i32, I(2)), tree.constant(i32, I(3)) });
    EXPECT_EQ(evaluated(built, overrides({ { "g", I(1) } })), "array(1i, 2i, 3i)");
    auto& vector = tree.call(vec2f, "vec2", { tree.name(f32, "h"), tree.constant(f32, F(2)) });
    EXPECT_EQ(evaluated(vector, overrides({ { "h", F(0.5f) } })), "vec2(0.5f, 2f)");
}

TEST(Evaluate, StructureConstructors)
{
    TypeStore store;
    const Type* i32 = store.i32Type();
    const Type* boolType = store.boolType();
    Tree tree;
    auto& memberTypeA = tree.name(i32, "i32");
    auto& memberTypeB = tree.name(boolType, "bool");
    AST::StructureMember a(SourceSpan(), AST::Identifier::make(Orrin::String::fromLatin1("a")), memberTypeA, { });
    AST::StructureMember b(SourceSpan(), AST::Identifier::make(Orrin::String::fromLatin1("b")), memberTypeB, { });
    AST::ReferenceWrapperVector<AST::StructureMember> members;
    members.append(a);
    members.append(b);
    AST::Structure structure(SourceSpan(), AST::Identifier::make(Orrin::String::fromLatin1("S")), std::move(members));
    Orrin::HashMap<Orrin::String, const Type*> fields;
    fields.set(Orrin::String::fromLatin1("a"), i32);
    fields.set(Orrin::String::fromLatin1("b"), boolType);
    const Type* structType = store.structType(structure, std::move(fields));

    auto zero = evaluate(nullptr, lookupForTests, tree.call(structType, nullptr, { }), overrides({ }));
    ASSERT_TRUE(zero);
    EXPECT_EQ(text(zero->get<ConstantStruct>().fields.get(Orrin::String::fromLatin1("a"))), "0i");
    EXPECT_EQ(text(zero->get<ConstantStruct>().fields.get(Orrin::String::fromLatin1("b"))), "false");

    auto& built = tree.call(structType, nullptr, { tree.name(i32, "k"), tree.constant(boolType, B(true)) });
    auto value = evaluate(nullptr, lookupForTests, built, overrides({ { "k", I(7) } }));
    ASSERT_TRUE(value);
    EXPECT_EQ(text(value->get<ConstantStruct>().fields.get(Orrin::String::fromLatin1("a"))), "7i");
    EXPECT_EQ(text(value->get<ConstantStruct>().fields.get(Orrin::String::fromLatin1("b"))), "true");
    EXPECT_EQ(evaluated(tree.field(i32, built, "a"), overrides({ { "k", I(8) } })), "8i");
}

} // namespace
} // namespace WGSLConstantsTest
