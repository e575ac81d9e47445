/*
 * Checks how WGSL expressions are folded once override values are known, after type checking has
 * finished. The first tests build typed trees by hand and pass them to evaluate with a small
 * function table and a map of override values. The next ones compile source text in which k gets
 * its value in four ways, and require the same Metal text, or the same message at the same place,
 * as for a constant. The last ones bound how many scalars folded values may hold on a module,
 * across generations and compilation scopes. Values stay on the nodes between evaluations, so the
 * order of calls within a test is part of what it checks.
 */
#include "ConstantTestSupport.h"

#include "CompilerTestSupport.h"

#include "WGSL/AST/ASTDeclarations.h"
#include "WGSL/AST/ASTExpressions.h"
#include "WGSL/CompilationScope.h"
#include "WGSL/Evaluate.h"
#include "WGSL/OverloadedDeclaration.h"
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace WGSLConstantsTest {
namespace {

// Hand-built typed trees, as the type checker leaves them: every literal holds its value, constant
// names hold theirs, override-dependent nodes hold nothing.
class Tree {
public:
    // The type is set here because no checker visits these nodes. The returned reference stays
    // valid while the vector grows, since the vector moves only the owning pointers and not the
    // nodes, but it must not outlive the Tree.
    template<typename Node, typename... Arguments> Node& make(const Type* type, Arguments&&... arguments)
    {
        auto node = std::make_unique<Node>(SourceSpan(), std::forward<Arguments>(arguments)...);
        node->setInferredType(type);
        Node& result = *node;
        m_nodes.push_back(std::move(node));
        return result;
    }

    // The node is a Signed32Literal with payload 0 whatever type is asked for; what evaluation is
    // meant to read is the stored constant value. So a true of type bool is also a signed literal
    // node here, with a bool type and a bool value.
    AST::Expression& constant(const Type* type, ConstantValue value)
    {
        auto& node = make<AST::Signed32Literal>(type, 0);
        node.constantValue() = std::move(value);
        return node;
    }

    // Without a value the node's constant value stays empty, so evaluation has to find the
    // identifier in the override map. The helper also makes the callee names of calls and the type
    // names of structure members.
    AST::Expression& name(const Type* type, const char* identifier, std::optional<ConstantValue> value = std::nullopt)
    {
        auto& node = make<AST::IdentifierExpression>(type, AST::Identifier::make(Orrin::String::fromLatin1(identifier)));
        // A name with a value is a constant's; one without names an override.
        node.setEvaluation(value ? Evaluation::Constant : Evaluation::Override);
        if (value)
            node.constantValue() = std::move(*value);
        return node;
    }

    // The operation comes before the operands here and after them in the node's constructor.
    AST::Expression& binary(const Type* type, AST::BinaryOperation operation, AST::Expression& left, AST::Expression& right)
    {
        return make<AST::BinaryExpression>(type, left, right, operation);
    }

    // A null target stands for a structure constructor whose callee is spelt S, and the structure
    // itself is then taken from the result type. The arguments arrive as reference wrappers
    // because an initializer list cannot hold references; their nodes must already belong to a
    // tree that outlives the call.
    AST::Expression& call(const Type* type, const char* target, std::initializer_list<std::reference_wrapper<AST::Expression>> arguments)
    {
        AST::ReferenceWrapperVector<AST::Expression> list;
        for (auto& argument : arguments)
            list.append(argument);
        auto& callee = name(type, target ? target : "S");
        auto& node = make<AST::CallExpression>(type, callee, std::move(list));
        // What the call calls, as the checker records it: a structure's constructor without a target name,
        // an array's for "array", else the builtin row of the name.
        if (!target)
            node.setStructureConstructor(*type);
        else if (!std::strcmp(target, "array"))
            node.setArrayConstructor(*type);
        else if (auto* row = lookupBuiltinDeclaration(Orrin::String::fromLatin1(target)))
            node.setBuiltinDeclaration(*row);
        // A structure constructor gets no resolved target. A name without a builtin row still gets
        // one, and is then known by its name alone.
        if (target)
            node.setResolvedTarget(Orrin::String::fromLatin1(target));
        return node;
    }

    // A call of a module-scope function.
    AST::Expression& userCall(const Type* type, AST::Function& function)
    {
        // The call is tied to the function by the recorded pointer or reference and not by the
        // spelling f, so a test can add a misleading resolved target afterwards and still expect a
        // call of this function.
        auto& node = make<AST::CallExpression>(type, name(type, "f"), AST::ReferenceWrapperVector<AST::Expression> { });
        node.setCalledFunction(function);
        return node;
    }

    // One helper serves swizzles such as zyx and structure members such as a; which of them is
    // meant follows from the type of the base.
    AST::Expression& field(const Type* type, AST::Expression& base, const char* letters)
    {
        return make<AST::FieldAccessExpression>(type, base, AST::Identifier::make(Orrin::String::fromLatin1(letters)));
    }

    AST::Expression& index(const Type* type, AST::Expression& base, AST::Expression& position)
    {
        return make<AST::IndexAccessExpression>(type, base, position);
    }

private:
    // Parents refer to their operands by reference and own none of them, so this list alone keeps
    // the nodes alive. It also means that a chain 200000 nodes deep is destroyed one node after
    // another, without recursion.
    std::vector<std::unique_ptr<AST::Expression>> m_nodes;
};

// Keys are the names as spelt in the identifiers, so a tree's name node and its entry here must
// use the same text.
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
    // A name not listed gives null. Short circuits, array constructors and structure constructors
    // are not listed either, yet the tests expect values from them, so evaluate has to fold those
    // without asking this table.
    return nullptr;
}

// The module is null because these trees belong to none. No value becomes a text of its own, so
// one string comparison tells a failed fold from a value, and the suffix in a text such as 6i
// makes the comparison cover the value's type too.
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

    // The node a is the left operand of product in both evaluations below: 3 * 2 gives 6, then 5 *
    // 2 must give 10 although the first run left 6 on the product.
    auto& a = tree.name(i32, "a");
    auto& product = tree.binary(i32, AST::BinaryOperation::Multiply, a, tree.constant(i32, I(2)));
    EXPECT_EQ(evaluated(product, overrides({ { "a", I(3) } })), "6i");
    // Evaluation also writes its result onto the node, which is why the later evaluations in this
    // test can meet values left by earlier ones.
    ASSERT_TRUE(product.constantValue().hasValue());
    EXPECT_EQ(text(*product.constantValue()), "6i");
    // Identifiers look their value up again, so the node is recomputed.
    EXPECT_EQ(evaluated(product, overrides({ { "a", I(5) } })), "10i");

    // A missing override gives nothing, unless an earlier evaluation left a value on the node.
    auto& fresh = tree.binary(i32, AST::BinaryOperation::Add, tree.name(i32, "b"), tree.constant(i32, I(1)));
    EXPECT_EQ(evaluated(fresh, overrides({ })), "<none>");
    // A second node of the same name, separate from the one inside fresh. Its first evaluation
    // stores 7 on it, and the second one, with an empty map, falls back to that value; in the
    // other order the empty map would give nothing.
    auto& b = tree.name(i32, "b");
    EXPECT_EQ(evaluated(b, overrides({ { "b", I(7) } })), "7i");
    EXPECT_EQ(evaluated(b, overrides({ })), "7i");

    // i32 arithmetic wraps; a division by a zero override gives nothing.
    auto& sum = tree.binary(i32, AST::BinaryOperation::Add, tree.name(i32, "c"), tree.constant(i32, I(1)));
    // 2147483647 is the largest i32, so adding 1 wraps to the smallest, -2147483648, and still
    // counts as a value.
    EXPECT_EQ(evaluated(sum, overrides({ { "c", I(2147483647) } })), "-2147483648i");
    auto& quotient = tree.binary(i32, AST::BinaryOperation::Divide, tree.constant(i32, I(1)), tree.name(i32, "d"));
    EXPECT_EQ(evaluated(quotient, overrides({ { "d", I(0) } })), "<none>");

    // Short circuits never look at the undecided side.
    auto& andFalse = tree.binary(boolType, AST::BinaryOperation::ShortCircuitAnd, tree.constant(boolType, B(false)), tree.name(boolType, "missing"));
    // The name on the right has no entry in the map and would give nothing if evaluated, so
    // getting false shows that the left side alone decided.
    EXPECT_EQ(evaluated(andFalse, overrides({ })), "false");
    auto& orTrue = tree.binary(boolType, AST::BinaryOperation::ShortCircuitOr, tree.constant(boolType, B(true)), tree.name(boolType, "missing"));
    EXPECT_EQ(evaluated(orTrue, overrides({ })), "true");
    // A true left side does not decide an and, so here the right side must be read: true and false
    // gives false.
    auto& andTrue = tree.binary(boolType, AST::BinaryOperation::ShortCircuitAnd, tree.name(boolType, "p"), tree.name(boolType, "q"));
    EXPECT_EQ(evaluated(andTrue, overrides({ { "p", B(true) }, { "q", B(false) } })), "false");

    // A value the expression's type cannot hold gives nothing.
    auto& tooWide = tree.name(i32, "e");
    // 1 shifted left by 40 is 1099511627776, far above 2147483647, and the name's type is i32. It
    // must be refused and not cut down to its low bits, which are all zero.
    EXPECT_EQ(evaluated(tooWide, overrides({ { "e", L(1LL << 40) } })), "<none>");

    // Builtins are folded through their constant functions.
    auto& maximum = tree.call(i32, "max", { tree.name(i32, "f"), tree.constant(i32, I(3)) });
    EXPECT_EQ(evaluated(maximum, overrides({ { "f", I(-4) } })), "3i");
    // The argument has a value, but lookupForTests has no entry for this name, so there is no
    // function to fold the call with.
    auto& unknown = tree.call(i32, "textureLoad", { tree.name(i32, "f") });
    EXPECT_EQ(evaluated(unknown, overrides({ { "f", I(1) } })), "<none>");
}

TEST(Evaluate, ChainTooDeepForTheStackGivesNoValue)
{
    const Type* i32 = TypeStore::sharedBuiltinTypes().i32Type();
    Tree tree;
    AST::Expression* shortChain = &tree.name(i32, "a");
    // Each round makes the chain so far the left operand of a new addition, so the depth grows by
    // one per round. With a = 1 and 100 additions of 1 the result is 101.
    for (unsigned i = 0; i < 100; ++i)
        shortChain = &tree.binary(i32, AST::BinaryOperation::Add, *shortChain, tree.constant(i32, I(1)));
    AST::Expression* longChain = &tree.name(i32, "a");
    for (unsigned i = 0; i < 200000; ++i)
        longChain = &tree.binary(i32, AST::BinaryOperation::Add, *longChain, tree.constant(i32, I(1)));
    // On a thread with a stack far smaller than the main thread's.
    std::string shortResult;
    std::string longResult;
    // One mebibyte shared by 200000 levels leaves about 5 bytes for each, so no recursion over the
    // whole chain can fit. Evaluation has to notice this and give no value in place of overrunning
    // the stack. The results go into strings outside the lambda so that they can be compared after
    // the small stack is gone.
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

    // The vector's value is already on the node, so the accesses below need no entry in the
    // override map.
    auto& v = tree.name(vec3f, "v", Vec({ F(1), F(2), F(3) }));
    // Letters pick components in the order written: z, y, x of (1, 2, 3) is (3, 2, 1).
    EXPECT_EQ(evaluated(tree.field(vec3f, v, "zyx"), overrides({ })), "vec3(3f, 2f, 1f)");
    auto& w = tree.name(vec2f, "w", Vec({ F(4), F(5) }));
    EXPECT_EQ(evaluated(tree.field(f32, w, "x"), overrides({ })), "4f");
    // The color letters r and g name the same components as x and y.
    EXPECT_EQ(evaluated(tree.field(vec2f, w, "rg"), overrides({ })), "vec2(4f, 5f)");

    auto& array = tree.name(array3, "arr", Arr({ I(10), I(20), I(30) }));
    auto& element = tree.index(i32, array, tree.name(i32, "i"));
    // The same node is evaluated three times, and the success comes first on purpose of the check:
    // it leaves 20 on the node, so the two failures after it also show that an index out of bounds
    // does not fall back to an old value. For three elements, 3 is just past the end and -1 just
    // before the start.
    EXPECT_EQ(evaluated(element, overrides({ { "i", I(1) } })), "20i");
    EXPECT_EQ(evaluated(element, overrides({ { "i", I(3) } })), "<none>");
    EXPECT_EQ(evaluated(element, overrides({ { "i", I(-1) } })), "<none>");

    // Without arguments the constructor gives the zero value, and the number of elements can come
    // only from the type array3.
    EXPECT_EQ(evaluated(tree.call(array3, "array", { }), overrides({ })), "array(0i, 0i, 0i)");
    auto& built = tree.call(array3, "array", { tree.name(i32, "g"), tree.constant(i32, I(2)), tree.constant(i32, I(3)) });
    // One override among constants is enough to need evaluation here; the arguments keep their
    // order in the result.
    EXPECT_EQ(evaluated(built, overrides({ { "g", I(1) } })), "array(1i, 2i, 3i)");
    // Unlike the array, this constructor is folded through a table entry, constantVec2.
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
    // The list holds references to the local members a and b, so they have to live as long as the
    // structure declared after them.
    AST::ReferenceWrapperVector<AST::StructureMember> members;
    members.append(a);
    members.append(b);
    AST::Structure structure(SourceSpan(), AST::Identifier::make(Orrin::String::fromLatin1("S")), std::move(members));
    // The map gives the type of each member by name but no order. That a comes before b stands in
    // the structure's member list, and constructor arguments are given by position.
    Orrin::HashMap<Orrin::String, const Type*> fields;
    fields.set(Orrin::String::fromLatin1("a"), i32);
    fields.set(Orrin::String::fromLatin1("b"), boolType);
    const Type* structType = store.structType(structure, std::move(fields));

    // With no arguments each member takes the zero value of its own type: 0i for the i32 and false
    // for the bool.
    auto zero = evaluate(nullptr, lookupForTests, tree.call(structType, nullptr, { }), overrides({ }));
    // An assertion and not an expectation, because the lines after it read through the optional.
    ASSERT_TRUE(zero);
    EXPECT_EQ(text(zero->get<ConstantStruct>().fields.get(Orrin::String::fromLatin1("a"))), "0i");
    EXPECT_EQ(text(zero->get<ConstantStruct>().fields.get(Orrin::String::fromLatin1("b"))), "false");

    // Position decides the member: k is first and lands in a, the constant true is second and
    // lands in b.
    auto& built = tree.call(structType, nullptr, { tree.name(i32, "k"), tree.constant(boolType, B(true)) });
    auto value = evaluate(nullptr, lookupForTests, built, overrides({ { "k", I(7) } }));
    ASSERT_TRUE(value);
    EXPECT_EQ(text(value->get<ConstantStruct>().fields.get(Orrin::String::fromLatin1("a"))), "7i");
    EXPECT_EQ(text(value->get<ConstantStruct>().fields.get(Orrin::String::fromLatin1("b"))), "true");
    // The constructor node still holds the structure folded with k = 7. Reading a with k = 8 must
    // give 8, so the node under the access has to be folded again as well.
    EXPECT_EQ(evaluated(tree.field(i32, built, "a"), overrides({ { "k", I(8) } })), "8i");
}

// A user function runs only at run time: its call has no value, whatever its result type, its spelling or a
// value an earlier pass left on it, and neither has anything that reads it.
TEST(Evaluate, UserFunctionCallsAreNeverFolded)
{
    TypeStore store;
    const Type* i32 = store.i32Type();
    Tree tree;
    auto& memberType = tree.name(i32, "i32");
    AST::StructureMember x(SourceSpan(), AST::Identifier::make(Orrin::String::fromLatin1("x")), memberType, { });
    AST::ReferenceWrapperVector<AST::StructureMember> members;
    members.append(x);
    AST::Structure structure(SourceSpan(), AST::Identifier::make(Orrin::String::fromLatin1("S")), std::move(members));
    Orrin::HashMap<Orrin::String, const Type*> fields;
    fields.set(Orrin::String::fromLatin1("x"), i32);
    const Type* structType = store.structType(structure, std::move(fields));
    // An empty body and no return type are enough, since the function must not be run and only
    // serves as the thing the call refers to.
    AST::CompoundStatement body(SourceSpan(), { }, { });
    AST::Function function(SourceSpan(), AST::Identifier::make(Orrin::String::fromLatin1("f")), { }, nullptr, body, { }, { });

    auto& call = tree.userCall(structType, function);
    EXPECT_EQ(evaluated(call, overrides({ })), "<none>");
    // The call has a structure type and is read through a member, so a missing value has to pass
    // upwards through two kinds of node: the access and then the addition. The other operand, k,
    // does have a value.
    auto& member = tree.field(i32, call, "x");
    auto& sum = tree.binary(i32, AST::BinaryOperation::Add, tree.name(i32, "k"), member);
    EXPECT_EQ(evaluated(sum, overrides({ { "k", I(10) } })), "<none>");
    // Nothing may be left on the access either, or a later evaluation could take it for the
    // member's value.
    EXPECT_FALSE(member.constantValue().hasValue());
    // A new call and access are built so that nothing left by the evaluations above can influence
    // this result.
    auto& quotient = tree.binary(i32, AST::BinaryOperation::Divide, tree.name(i32, "k"), tree.field(i32, tree.userCall(structType, function), "x"));
    EXPECT_EQ(evaluated(quotient, overrides({ { "k", I(10) } })), "<none>");

    // Spelt like a builtin that would fold, it still calls the function.
    auto& spelt = tree.userCall(i32, function);
    static_cast<AST::CallExpression&>(spelt).setResolvedTarget(Orrin::String::fromLatin1("max"));
    EXPECT_EQ(evaluated(spelt, overrides({ })), "<none>");
}

} // namespace
} // namespace WGSLConstantsTest

namespace WGSLConstantsTest {
namespace {

// Folding over `k` in generate, compared with the checker's folding of the same expression over a constant:
// the Metal text of the value (or the message and its place) must not depend on how `k` got its value.
enum class Source : uint8_t {
    // The reference the other three sources are compared with.
    Constant,
    OverrideDefault,
    // The override is declared without a default, so the value has to come from the map passed to
    // generate.
    HostValue,
    ThroughInitializer,
};

// The loop in expectSameOutcome goes over this list, so a new enumerator is not tested until it is
// added here as well.
constexpr Source sources[] = { Source::Constant, Source::OverrideDefault, Source::HostValue, Source::ThroughInitializer };

const char* sourceName(Source source)
{
    switch (source) {
    case Source::Constant:
        return "const";
    case Source::OverrideDefault:
        return "override with a default";
    case Source::HostValue:
        return "override given by the host";
    case Source::ThroughInitializer:
        return "override read through another's initializer";
    }
    return "";
}

// Where the expression stands.
enum class Use : uint8_t {
    Body,
    OverrideInitializer,
    ArraySize,
    // The only use whose value is read from the reflected entry point and not from the Metal text.
    WorkgroupSize,
};

// One expression over k, from which sourceText builds a module for each source and use. Rows are
// written as aggregates, so the order of the fields matters, and the last one may be left out when
// no extra declaration is needed.
struct Folding {
    // The builtin-table entry the row calls, or the expression form it shows.
    const char* covers;
    // The declared type of k, written out in each source so that a constant and an override have
    // exactly the same type.
    const char* type;
    // WGSL text pasted after the equals sign. A number without a suffix converts to the declared
    // type, so 5 serves an i32 and 2 an f32.
    const char* value;
    // Must read k, or the four sources would not differ in how it is folded.
    const char* expression;
    // Declarations the expression needs, on the line after k's.
    const char* declarations = "";
};

bool needsF16(const Folding& row)
{
    // The operands become strings because comparing two character pointers would compare
    // addresses. The search is case-sensitive, so quantizeToF16 does not match. Neither the
    // declarations nor literals with an h suffix are looked at: a row whose only f16 is in one of
    // those would lack the enable directive.
    return std::string(row.type) == "f16" || std::string(row.expression).find("f16") != std::string::npos;
}

// Line 1 declares k, line 2 holds the row's declarations, line 3 the use: a message's place is the same for
// every source of k.
std::string sourceText(const Folding& row, Source source, Use use)
{
    std::string type = row.type;
    // WGSL wants enable directives before the declarations. Keeping it on the first line means
    // that it does not move the lines below.
    std::string first = needsF16(row) ? "enable f16; " : "";
    switch (source) {
    case Source::Constant:
        first += "const k: " + type + " = " + row.value + ";";
        break;
    case Source::OverrideDefault:
        first += "override k: " + type + " = " + row.value + ";";
        break;
    case Source::HostValue:
        first += "override k: " + type + ";";
        break;
    case Source::ThroughInitializer:
        first += "override base: " + type + " = " + row.value + "; override k: " + type + " = base;";
        break;
    }
    std::string expression = row.expression;
    std::string text = first + "\n" + row.declarations + "\n";
    switch (use) {
    case Use::Body:
        return text + "@compute @workgroup_size(1) fn main() { let r = " + expression + "; }\n";
    case Use::OverrideInitializer:
        // The entry point reads r so that the override is used and its value shows up in a local.
        return text + "override r = " + expression + "; @compute @workgroup_size(1) fn main() { let s = r; }\n";
    case Use::ArraySize:
        // The entry point writes to w so that the array is used and its declaration, with the
        // folded count, reaches the Metal text.
        return text + "var<workgroup> w: array<f32, " + expression + ">; @compute @workgroup_size(1) fn main() { w[0] = 1; }\n";
    case Use::WorkgroupSize:
        return text + "@compute @workgroup_size(" + expression + ") fn main() { }\n";
    }
    return text;
}

// k's value as a constant of its type, as the host would give it.
ConstantValue hostValue(const Folding& row)
{
    // The checker itself makes the host's value from the same type and text, so an f32 of 0.5 is
    // the very value the constant row uses and no conversion of the test's own can make a
    // difference.
    std::string source = std::string(needsF16(row) ? "enable f16; " : "") + "const h: " + row.type + " = " + row.value + ";";
    CompilerTest::CheckedModule checked(source, CompilerTest::allFeatures());
    EXPECT_TRUE(checked.succeeded()) << source << ": " << checked.outcome();
    auto* variable = checked.variable("h");
    // The failed check has already been reported above. The empty value only keeps the function
    // from reading through a null pointer; a gtest assertion cannot be used since the function
    // returns a value.
    if (!variable || !variable->maybeInitializer() || !variable->maybeInitializer()->constantValue())
        return ConstantValue();
    return *variable->maybeInitializer()->constantValue();
}

// Gives a generate failure the same line, column and message form that outcome writes for a failed
// check, so that the two can be compared as plain strings.
std::string located(const CompilationMessage& message)
{
    return std::to_string(message.span().line) + ":" + std::to_string(message.span().lineOffset) + ": " + CompilerTest::text(message.message());
}

// The text that shows the value: the let's line, the workgroup array's declaration (its count's suffix left
// out: a folded count is written as the u32 it is, a constant one as written), the evaluated workgroup width.
std::string shownValue(const std::string& metal, Use use)
{
    std::istringstream lines(metal);
    std::string line;
    while (std::getline(lines, line)) {
        // Each of these two uses has one let in its entry point, so the first local is the one
        // that holds the value.
        if ((use == Use::Body || use == Use::OverrideInitializer) && line.find(" local0 = ") != std::string::npos)
            return line;
        if (use == Use::ArraySize && line.find("threadgroup array<") != std::string::npos) {
            // The line is cut just after the first closing bracket. If it then ends in a suffixed
            // count, the erased character is the second from the end, the u: 8u> becomes 8>, the
            // same text an unsuffixed count gives.
            line = line.substr(0, line.find('>') + 1);
            if (line.ends_with("u>"))
                line.erase(line.size() - 2, 1);
            return line;
        }
    }
    // The whole Metal text goes into the result, so a mismatch prints what was generated.
    return "(not found in)\n" + metal;
}

// The outcome of one source: the value's text, or where and why it failed (the check refuses a constant, generate
// an override).
std::optional<std::string> outcome(const Folding& row, Source source, Use use, bool& checked)
{
    CompilerTest::CheckedModule module(sourceText(row, source, use), CompilerTest::allFeatures(CompilerTest::deviceConfiguration()));
    // Tells the caller which stage refused the module, which the returned text does not say: a
    // refused check and a failed generate both begin with the word error.
    checked = module.succeeded();
    if (!checked) {
        auto& failure = module.outcome();
        return "error " + std::to_string(failure.line) + ":" + std::to_string(failure.column) + ": " + failure.message;
    }
    auto prepared = CompilerTest::prepareAll(module.module(), { "main" });
    // The different prefix keeps a failure in preparation from being equal to one from the check
    // or from generate.
    if (auto* error = std::get_if<Error>(&prepared))
        return "prepare error " + located(*error);
    auto& prepareResult = std::get<PrepareResult>(prepared);
    Orrin::HashMap<Orrin::String, ConstantValue> values;
    // The other sources carry their value in the module text, so for them the map stays empty.
    if (source == Source::HostValue)
        values.set("k"_s, hostValue(row));
    auto generated = generate(module.module(), prepareResult, values, DeviceState { 4, false, false });
    if (auto* error = std::get_if<Error>(&generated))
        return "error " + located(*error);
    // Reached only after generate has succeeded, so a size that cannot be folded has been returned
    // as an error above. The width is then evaluated with the same override values that generate
    // was given.
    if (use == Use::WorkgroupSize) {
        auto information = prepareResult.entryPoints.find("main"_s);
        if (information == prepareResult.entryPoints.end())
            return "(no entry point)";
        auto* width = std::get<Reflection::ComputeInformation>(information->value.stageInformation).workgroupSize.x;
        auto value = width ? evaluate(module.module(), *width, values) : std::nullopt;
        return value ? CompilerTest::text(value->toString()) : std::string("(no width)");
    }
    return shownValue(CompilerTest::text(std::get<Orrin::String>(generated)), use);
}

// Compares the sources of k for one row and use; false when the constant itself does not fit the use (an
// override of a type no override has, a count that is not a positive integer).
bool expectSameOutcome(const Folding& row, Use use, const std::optional<std::string>& expectedFailure = std::nullopt)
{
    // Takes the constant's outcome first, then requires the other sources to match it. The caller
    // may name the exact failure; without one, a constant that the check refuses means that the
    // row does not suit the use.
    bool checked = false;
    auto reference = outcome(row, Source::Constant, use, checked);
    // With an expected failure the refused constant is the reference, so the comparison goes on.
    // For k = 0 and 1i / k the check refuses the constant, and each override must then fail in
    // generate with the same text.
    if (expectedFailure) {
        EXPECT_EQ(reference, expectedFailure) << sourceText(row, Source::Constant, use);
    } else if (!checked)
        return false;
    for (auto source : sources) {
        if (source == Source::Constant)
            continue;
        SCOPED_TRACE(sourceName(source));
        bool overrideChecked = false;
        EXPECT_EQ(outcome(row, source, use, overrideChecked), reference) << sourceText(row, source, use);
        // An override's value is not known to the check, so the module has to pass it even in a
        // row that fails later. This line would catch a check that refused the override early with
        // the right words.
        EXPECT_TRUE(overrideChecked) << sourceText(row, source, use);
    }
    // True means that the sources were compared, not that they agreed; disagreements have been
    // recorded as test failures by then.
    return true;
}

// One row per entry of the builtin table that has a constant function (the test fails until a new one has
// its row), and rows of the expression forms that are not table entries.
const Folding foldings[] = {
    { "!", "bool", "true", "!k" },
    { "||", "bool", "false", "k || false" },
    { "&&", "bool", "true", "k && false" },
    { "|", "i32", "5", "k | 3i" },
    { "&", "i32", "5", "k & 3i" },
    { "-", "i32", "5", "k - 3i" },
    { "-", "i32", "5", "-k" },
    { "+", "i32", "5", "k + 3i" },
    { "+", "i32", "5", "k + 1" },
    { "*", "i32", "5", "k * 3i" },
    { "*", "f32", "2", "mat2x2(1f, 2f, 3f, 4f) * vec2(k, 1f)" },
    { "/", "i32", "7", "k / 2i" },
    { "%", "i32", "7", "k % 2i" },
    { "==", "i32", "1", "k == 2i" },
    { "!=", "i32", "1", "k != 2i" },
    { "<", "i32", "1", "k < 2i" },
    { "<=", "i32", "2", "k <= 2i" },
    { ">", "i32", "2", "k > 2i" },
    { ">=", "i32", "2", "k >= 2i" },
    { "~", "i32", "5", "~k" },
    { "^", "i32", "5", "k ^ 3i" },
    { "<<", "i32", "5", "k << 1u" },
    { ">>", "i32", "5", "k >> 1u" },
    { "bool", "i32", "1", "bool(k)" },
    { "i32", "f32", "2.5", "i32(k)" },
    { "u32", "f32", "3.7", "u32(k)" },
    { "f32", "i32", "2", "f32(k)" },
    { "f16", "i32", "2", "f16(k)" },
    { "vec2", "i32", "1", "vec2(k, 2i)" },
    { "vec2", "i32", "1", "vec2<f32>(vec2(k, 2i))" },
    { "vec3", "i32", "1", "vec3(k, 2i, 3i)" },
    { "vec4", "i32", "1", "vec4(vec2(k, 2i), 3i, 4i)" },
    { "mat2x2", "f32", "1", "mat2x2(k, 2f, 3f, 4f)" },
    { "mat2x3", "f32", "1", "mat2x3(k, 2f, 3f, 4f, 5f, 6f)" },
    { "mat2x4", "f32", "1", "mat2x4(k, 2f, 3f, 4f, 5f, 6f, 7f, 8f)" },
    { "mat3x2", "f32", "1", "mat3x2(k, 2f, 3f, 4f, 5f, 6f)" },
    { "mat3x3", "f32", "1", "mat3x3(k, 2f, 3f, 4f, 5f, 6f, 7f, 8f, 9f)" },
    { "mat3x4", "f32", "1", "mat3x4(k, 2f, 3f, 4f, 5f, 6f, 7f, 8f, 9f, 10f, 11f, 12f)" },
    { "mat4x2", "f32", "1", "mat4x2(vec2(k, 2f), vec2(3f, 4f), vec2(5f, 6f), vec2(7f, 8f))" },
    { "mat4x3", "f32", "1", "mat4x3(k, 2f, 3f, 4f, 5f, 6f, 7f, 8f, 9f, 10f, 11f, 12f)" },
    { "mat4x4", "f32", "1", "mat4x4(k, 2f, 3f, 4f, 5f, 6f, 7f, 8f, 9f, 10f, 11f, 12f, 13f, 14f, 15f, 16f)" },
    { "all", "bool", "true", "all(vec2(k, false))" },
    { "any", "bool", "true", "any(vec2(k, false))" },
    { "select", "bool", "true", "select(1i, 2i, k)" },
    { "select", "bool", "true", "select(vec2(1f), vec2(2f), vec2(k, false))" },
    { "acos", "f32", "0.5", "acos(k)" },
    { "asin", "f32", "0.5", "asin(k)" },
    { "atan", "f32", "0.5", "atan(k)" },
    { "cos", "f32", "0.5", "cos(k)" },
    { "sin", "f32", "0.5", "sin(k)" },
    { "tan", "f32", "0.5", "tan(k)" },
    { "acosh", "f32", "2", "acosh(k)" },
    { "asinh", "f32", "2", "asinh(k)" },
    { "atanh", "f32", "0.5", "atanh(k)" },
    { "cosh", "f32", "0.5", "cosh(k)" },
    { "sinh", "f32", "0.5", "sinh(k)" },
    { "tanh", "f32", "0.5", "tanh(k)" },
    { "abs", "i32", "-3", "abs(k)" },
    { "atan2", "f32", "1", "atan2(k, 2f)" },
    { "ceil", "f32", "1.5", "ceil(k)" },
    { "clamp", "i32", "5", "clamp(k, 1i, 3i)" },
    { "countLeadingZeros", "u32", "1", "countLeadingZeros(k)" },
    { "countOneBits", "u32", "7", "countOneBits(k)" },
    { "countTrailingZeros", "u32", "8", "countTrailingZeros(k)" },
    { "cross", "f32", "1", "cross(vec3(k, 0f, 0f), vec3(0f, 1f, 0f))" },
    { "degrees", "f32", "1", "degrees(k)" },
    { "determinant", "f32", "1", "determinant(mat2x2(k, 2f, 3f, 4f))" },
    { "distance", "f32", "1", "distance(k, 4f)" },
    { "dot", "f32", "1", "dot(vec2(k, 2f), vec2(3f, 4f))" },
    { "dot4U8Packed", "u32", "16909060", "dot4U8Packed(k, 0x01010101u)" },
    { "dot4I8Packed", "u32", "4278321924", "dot4I8Packed(k, 0x01010101u)" },
    { "exp", "f32", "1", "exp(k)" },
    { "exp2", "f32", "3", "exp2(k)" },
    { "extractBits", "u32", "240", "extractBits(k, 4u, 4u)" },
    { "faceForward", "f32", "1", "faceForward(vec2(k, 0f), vec2(1f, 0f), vec2(1f, 0f))" },
    { "firstLeadingBit", "u32", "12", "firstLeadingBit(k)" },
    { "firstTrailingBit", "u32", "12", "firstTrailingBit(k)" },
    { "floor", "f32", "-2.5", "floor(k)" },
    { "fma", "f32", "2", "fma(k, 3f, 4f)" },
    { "fract", "f32", "1.25", "fract(k)" },
    { "frexp", "f32", "8", "frexp(k)" },
    { "frexp", "f32", "8", "frexp(k).exp" },
    { "insertBits", "u32", "3", "insertBits(0u, k, 4u, 2u)" },
    { "inverseSqrt", "f32", "4", "inverseSqrt(k)" },
    { "ldexp", "i32", "3", "ldexp(1f, k)" },
    { "length", "f32", "3", "length(vec2(k, 4f))" },
    { "log", "f32", "2", "log(k)" },
    { "log2", "f32", "8", "log2(k)" },
    { "max", "i32", "1", "max(k, 2i)" },
    { "min", "i32", "1", "min(k, 2i)" },
    { "mix", "f32", "0.25", "mix(0f, 10f, k)" },
    { "modf", "f32", "1.5", "modf(k)" },
    { "modf", "f32", "1.5", "modf(k).fract" },
    { "normalize", "f32", "3", "normalize(vec2(k, 4f))" },
    { "pow", "f32", "2", "pow(k, 3f)" },
    { "quantizeToF16", "f32", "1.0001", "quantizeToF16(k)" },
    { "radians", "f32", "180", "radians(k)" },
    { "reflect", "f32", "1", "reflect(vec2(k, -1f), vec2(0f, 1f))" },
    { "refract", "f32", "0.5", "refract(vec2(0f, -1f), vec2(0f, 1f), k)" },
    { "reverseBits", "u32", "1", "reverseBits(k)" },
    { "round", "f32", "1.7", "round(vec2(k, -1.7f))" },
    { "saturate", "f32", "-0.5", "saturate(k)" },
    { "sign", "f32", "-2", "sign(k)" },
    { "smoothstep", "f32", "0.25", "smoothstep(0f, 1f, k)" },
    { "sqrt", "f32", "4", "sqrt(k)" },
    { "step", "f32", "2", "step(k, 1f)" },
    { "transpose", "f32", "1", "transpose(mat2x3(k, 2f, 3f, 4f, 5f, 6f))" },
    { "trunc", "f32", "-2.7", "trunc(k)" },
    { "pack4x8snorm", "f32", "1", "pack4x8snorm(vec4(k, 0f, 0f, -1f))" },
    { "pack4x8unorm", "f32", "1", "pack4x8unorm(vec4(k, 0f, 0f, 0.5f))" },
    { "pack4xI8", "i32", "1", "pack4xI8(vec4(k, 2i, 3i, -1i))" },
    { "pack4xU8", "u32", "1", "pack4xU8(vec4(k, 2u, 3u, 4u))" },
    { "pack4xI8Clamp", "i32", "200", "pack4xI8Clamp(vec4(k, 2i, 3i, -1i))" },
    { "pack4xU8Clamp", "u32", "300", "pack4xU8Clamp(vec4(k, 2u, 3u, 4u))" },
    { "pack2x16snorm", "f32", "1", "pack2x16snorm(vec2(k, -1f))" },
    { "pack2x16unorm", "f32", "1", "pack2x16unorm(vec2(k, 0.5f))" },
    { "pack2x16float", "f32", "1", "pack2x16float(vec2(k, 0f))" },
    { "unpack4x8snorm", "u32", "127", "unpack4x8snorm(k)" },
    { "unpack4x8unorm", "u32", "255", "unpack4x8unorm(k)" },
    { "unpack4xI8", "u32", "255", "unpack4xI8(k)" },
    { "unpack4xU8", "u32", "255", "unpack4xU8(k)" },
    { "unpack2x16snorm", "u32", "32767", "unpack2x16snorm(k)" },
    { "unpack2x16unorm", "u32", "65535", "unpack2x16unorm(k)" },
    { "unpack2x16float", "u32", "15360", "unpack2x16float(k)" },
    // Forms that are no entry of the table.
    { "bitcast", "f32", "1.5", "bitcast<u32>(k)" },
    { "bitcast", "f32", "1.5", "bitcast<vec2<u32>>(vec2(k, 2.0))" },
    { "bitcast", "f32", "1.5", "bitcast<vec2<f16>>(u32(k))" },
    { "bitcast", "u32", "1065353216", "bitcast<f32>(k) + bitcast<f32>(vec2<f16>(1h, 2h))" },
    { "bitcast", "f16", "1.5", "bitcast<vec2<i32>>(vec4(k, 2h, 3h, 4h))" },
    { "vector index", "f32", "1.5", "vec2(k, 7.25)[1]" },
    { "vector index", "u32", "1", "vec3(1.5f, 2.5f, 3.5f)[k]" },
    { "matrix index", "f32", "1.5", "mat2x2<f32>(k, 2.0, 3.125, 4.0)[1].x" },
    { "matrix index", "f32", "1.5", "(mat2x2(1f, 2f, 3f, 4f) * k)[0].y" },
    { "matrix index", "f32", "1.5", "transpose(mat2x2(1f, 2f, 3f, 4f) * k)[0]" },
    { "array index", "f32", "1.5", "array(k, 2f, 3f)[1]" },
    { "array index", "i32", "1", "array(1.5f, 2.5f, 3.5f)[k]" },
    { "array index", "i32", "1", "c[k][1 - k].y", "const c = array(array(vec2(1f, 2f), vec2(3f, 4f)), array(vec2(5f, 6f), vec2(7f, 8f)));" },
    { "array", "i32", "1", "array(k, 2i, 3i)" },
    { "structure", "f32", "1.5", "S(k, 2i)", "struct S { a: f32, b: i32 }" },
    { "member", "f32", "1.5", "S(k, 2i).a", "struct S { a: f32, b: i32 }" },
    { "member", "i32", "1", "c[k].b", "struct S { a: f32, b: i32 } const c = array(S(1f, 2i), S(3f, 4i));" },
    { "swizzle", "f32", "1.5", "vec3(k, 2f, 3f).zyx" },
    { "swizzle", "f32", "1.5", "vec4(k, 2f, 3f, 4f).xy[1]" },
    { "swizzle", "f32", "1.5", "vec2(k, 2f).g" },
    { "short circuit", "i32", "0", "(k != 0i) && (1i / k > 0i)" },
    { "nesting", "i32", "3", "max(k * 2i, -k) + i32(u32(k) << 2u) % 5i" },
    { "zero value", "i32", "2", "vec2<i32>() + k" },
};

TEST(EvaluateInGenerate, FoldsAsTheConstantPathDoes)
{
    // Holds what the rows claim to cover. Names such as swizzle, which are no table entries, do no
    // harm, because the loop at the end only asks whether each table entry is in the set.
    std::set<std::string> covered;
    unsigned initializers = 0;
    unsigned counts = 0;
    unsigned workgroupSizes = 0;
    for (auto& row : foldings) {
        SCOPED_TRACE(row.expression);
        covered.insert(row.covers);
        // Any value can stand in a let, so no row may be skipped for this use.
        EXPECT_TRUE(expectSameOutcome(row, Use::Body)) << "the constant row must fold: " << sourceText(row, Source::Constant, Use::Body);
        // The returned bool adds 1 or 0. A row counts only where its constant suits the use: k +
        // 3i with k = 5 gives 8 and suits all three uses below, !k suits only the initializer, and
        // vec2(k, 2i) suits none of them.
        initializers += expectSameOutcome(row, Use::OverrideInitializer);
        counts += expectSameOutcome(row, Use::ArraySize);
        workgroupSizes += expectSameOutcome(row, Use::WorkgroupSize);
    }
    // Every scalar row folds in an override initializer too, every positive integer one in an array's count and
    // a workgroup size.
    EXPECT_GE(initializers, 100u);
    // The lower bounds keep the test from passing with hardly anything compared, should the check
    // begin to refuse constants and so turn many rows into skipped ones.
    EXPECT_GE(counts, 35u);
    EXPECT_GE(workgroupSizes, 35u);
    // Entries are matched by name only, so one row is enough for a name with many overloads.
    for (auto& entry : sharedOverloadedOperations()) {
        if (entry.value.constantFunction) {
            EXPECT_TRUE(covered.contains(CompilerTest::text(entry.key))) << "no row calls " << CompilerTest::text(entry.key);
        }
    }
}

// Where the fold fails, generate says why and where as the check says it for the constant.
TEST(EvaluateInGenerate, FailsWithTheConstantPathsMessage)
{
    // A row, where it is used, and the one text that the constant and the three overrides must all
    // give.
    struct Failing {
        // Its covers field is not read in this test; it only shows what fails.
        Folding row;
        Use use;
        const char* message;
    };
    const Failing failing[] = {
        { { "/", "i32", "0", "1i / k" }, Use::Body, "error 3:51: invalid division by zero" },
        { { "%", "i32", "0", "1i % k" }, Use::Body, "error 3:51: invalid modulo by zero" },
        { { "<<", "u32", "32", "1i << k" }, Use::Body, "error 3:51: shift left value must be less than the bit width of the shifted value, which is 32" },
        { { ">>", "u32", "33", "1i >> k" }, Use::OverrideInitializer, "error 3:16: shift right value must be less than the bit width of the shifted value, which is 32" },
        { { "sqrt", "f32", "-1", "sqrt(k)" }, Use::Body, "error 3:48: value NaN cannot be represented as 'f32'" },
        { { "exp", "f32", "100", "2f * exp(k)" }, Use::Body, "error 3:53: value Infinity cannot be represented as 'f32'" },
        { { "*", "f32", "3e38", "k * 2f" }, Use::OverrideInitializer, "error 3:15: multiply overflow" },
        { { "f16", "f32", "1e6", "f16(k)" }, Use::Body, "error 3:48: value Infinity cannot be represented as 'f16'" },
        { { "pack2x16float", "f32", "1e6", "pack2x16float(vec2(k, 0f))" }, Use::Body, "error 3:48: value 1000000 cannot be represented as 'f16'" },
        { { "clamp", "i32", "3", "clamp(1i, k, 2i)" }, Use::Body, "error 3:48: clamp called with low (3) greater than high (2)" },
        { { "ldexp", "i32", "200", "ldexp(1f, k)" }, Use::OverrideInitializer, "error 3:13: e2 must be less than or equal to 128" },
        { { "bitcast", "u32", "2143289344", "bitcast<f32>(k)" }, Use::Body, "error 3:48: value NaN cannot be represented as 'f32'" },
        { { "array index", "i32", "2", "array(1f, 2f)[k]" }, Use::OverrideInitializer, "error 3:13: index 2 is out of bounds [0..1]" },
        { { "array index", "i32", "-1", "vec2(1f, 2f)[k]" }, Use::OverrideInitializer, "error 3:13: index -1 is out of bounds [0..1]" },
        { { "/", "i32", "0", "4 / k" }, Use::ArraySize, "error 3:31: invalid division by zero" },
        { { "/", "u32", "0", "4u / k" }, Use::WorkgroupSize, "error 3:28: invalid division by zero" },
    };
    for (auto& [row, use, message] : failing) {
        SCOPED_TRACE(row.expression);
        // The returned bool says nothing here, as it is true whenever a failure is expected. The
        // constant's text is checked against the message before the overrides are compared with
        // it.
        expectSameOutcome(row, use, std::string(message));
    }
}

} // namespace
} // namespace WGSLConstantsTest

namespace WGSLConstantsTest {
namespace {

// Calls piece with 0 up to count - 1 and joins the results in that order; a count of 0 gives an
// empty string.
std::string repeated(unsigned count, const std::function<std::string(unsigned)>& piece)
{
    std::string text;
    for (unsigned i = 0; i < count; ++i)
        text += piece(i);
    return text;
}

// 1048576 scalars, the most one constant may hold, indexed by overrides.
const std::string largeConstant = "const big = array<array<array<f32, 1024>, 1024>, 1>();\noverride p: u32 = 0;\noverride k: u32 = 3;\n";
// 2048 scalars, for the rows whose limit is injected.
const std::string smallConstant = "const big = array<array<array<f32, 64>, 16>, 2>();\noverride p: u32 = 1;\noverride k: u32 = 3;\n";

std::string lets(unsigned count, const std::string& expression)
{
    return "@compute @workgroup_size(1) fn main() {\n" + repeated(count, [&](unsigned i) { return "  let x" + std::to_string(i) + " = " + expression + ";\n"; }) + "}\n";
}

std::string entryPoints(unsigned count, const std::string& expression)
{
    return repeated(count, [&](unsigned i) { return "@compute @workgroup_size(1) fn e" + std::to_string(i) + "() { let x = " + expression + "; }\n"; });
}

// Needs at least one member: the count is unsigned, and members - 1 would wrap to a huge number
// for 0. The first member has a type of its own so that a row can put an override-dependent scalar
// ahead of the large constant members.
std::string structure(unsigned members, const std::string& firstType, const std::string& memberType)
{
    return "struct S { m0: " + firstType + repeated(members - 1, [&](unsigned i) { return ", m" + std::to_string(i + 1) + ": " + memberType; }) + " }\n";
}

// The count includes the first argument and must not be 0, for the same reason as above. The first
// text may carry an opening such as array( with it; the caller adds the closing parenthesis.
std::string arguments(unsigned count, const std::string& first, const std::string& argument)
{
    return first + repeated(count - 1, [&](unsigned) { return ", " + argument; });
}

// The values that constants and override expressions hold count against the module's limit, the checker's and
// generate's alike, and no constant is copied whole to read a part of it: each row ends in its message or
// compiles, well inside the time that copying the large constant per use would take, leaving on the tree
// little beyond the values the checker folded.
TEST(EvaluateInGenerate, ConstantsStayWithinTheirLimits)
{
    // One module with the limit it is compiled under and the expected end: ok, or the stage, place
    // and message of the failure.
    struct Bounded {
        const char* what;
        std::string source;
        uint64_t bound;
        std::string outcome;
    };
    // The limit of a default configuration, for the rows that must work or fail under it as it
    // stands.
    const uint64_t unchanged = Configuration { }.maximumFoldedConstantScalars;
    const Bounded rows[] = {
        { "a large constant indexed by overrides in 100 lets", largeConstant + lets(100, "big[p][0][k]"), unchanged, "ok" },
        { "a large constant indexed by overrides in override initializers", largeConstant + "override r = big[p][0][k];\noverride s = big[0][p + 1][k] + r;\n" + lets(1, "s"), unchanged, "ok" },
        { "a large constant indexed by overrides in 100 entry points", largeConstant + entryPoints(100, "big[p][0][k]"), unchanged, "ok" },
        { "rows of a constant within the limit", smallConstant + lets(100, "big[p][1]"), 10000, "ok" },
        { "rows of a constant past the limit", smallConstant + lets(200, "big[p][1]"), 10000, "generate: 129:13: constant values cannot have more than 10000 elements in total" },
        { "parts of a constant past the limit in many entry points", smallConstant + entryPoints(20, "big[p]"), 10000, "generate: 11:46: constant values cannot have more than 10000 elements in total" },
        { "an array of parts past the limit", smallConstant + lets(1, arguments(9, "array(big[p]", "big[p]") + ")"), 10000, "generate: 5:73: constant values cannot have more than 10000 elements in total" },
        { "an array of parts within the limit", smallConstant + lets(1, arguments(3, "array(big[p]", "big[p]") + ")"), 10000, "ok" },
        { "a structure of copies of a large constant", "const c = array<array<f32, 1024>, 1024>();\n" + structure(128, "array<array<f32, 1024>, 1024>", "array<array<f32, 1024>, 1024>") + "const s = S(" + arguments(128, "c", "c") + ");\n", unchanged, "check: 3:10: constant value cannot have more than 1048576 elements" },
        { "a structure of copies of a large constant and an override", "const c = array<array<f32, 1024>, 1024>();\noverride k: f32 = 1;\n" + structure(128, "f32", "array<array<f32, 1024>, 1024>") + lets(1, "S(" + arguments(128, "k", "c") + ")"), unchanged, "generate: 5:11: constant value cannot have more than 1048576 elements" },
        { "a structure of parts within the limit", smallConstant + structure(3, "f32", "array<array<f32, 64>, 16>") + lets(1, "S(f32(k), big[p], big[0])"), 10000, "ok" },
        { "a structure of parts past the limit", smallConstant + structure(5, "f32", "array<array<f32, 64>, 16>") + lets(1, "S(f32(k), big[p], big[0], big[p], big[p])"), 10000, "generate: 6:11: constant values cannot have more than 10000 elements in total" },
        { "zero values indexed by overrides", "override p: u32 = 0;\noverride k: u32 = 3;\n" + lets(4, "array<array<f32, 1024>, 1024>()[p][k]"), unchanged, "ok" },
        { "zero values past the limit", "override p: u32 = 0;\n" + structure(2, "array<f32, 4000>", "array<f32, 4000>") + lets(2, "S().m1[p]"), 10000, "check: 4:11: constant values cannot have more than 10000 elements in total" },
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto configuration = CompilerTest::allFeatures(CompilerTest::deviceConfiguration());
        // Set before the module is checked, since the checker's own constants count against the
        // same limit.
        configuration.maximumFoldedConstantScalars = row.bound;
        std::string outcome;
        // Stays 0 when the check refuses the module, because nothing was generated.
        size_t growth = 0;
        double milliseconds = CompilerTest::millisecondsOf([&] {
            CompilerTest::CheckedModule checked(row.source, configuration);
            if (!checked.succeeded()) {
                auto& failure = checked.outcome();
                outcome = "check: " + std::to_string(failure.line) + ":" + std::to_string(failure.column) + ": " + failure.message;
                // Leaves only the timed lambda; the outcome is still compared below.
                return;
            }
            // Measured after the check, so that the growth covers only what compiling adds and not
            // the constants the checker folded.
            size_t checkedFootprint = checked.module().memoryFootprint();
            auto compiled = CompilerTest::compile(checked.module());
            outcome = compiled.text ? "ok" : compiled.error;
            // The size is unsigned, so a footprint smaller than before would wrap to a huge number
            // and fail the comparison below.
            growth = checked.module().memoryFootprint() - checkedFootprint;
        });
        EXPECT_EQ(outcome, row.outcome);
        // Copying the large constant once per use takes seconds and gigabytes.
        EXPECT_LT(milliseconds, 3000);
        EXPECT_LT(growth, 1u << 20);
    }
}

} // namespace
} // namespace WGSLConstantsTest

namespace WGSLConstantsTest {
namespace {

// The values generate folds stay on their nodes after it returns: they count against the limit for as long as
// they are held, however the host splits its entry points into preparations and generations, and a node folded
// again with other override values costs nothing new.
TEST(EvaluateInGenerate, HeldValuesStayWithinTheLimitAcrossGenerations)
{
    // 128 scalars in the constant, 64 in each part of it that an entry point selects: 13 parts fit the bound
    // beside the constant, the 14th crosses it.
    const unsigned entryPointCount = 64;
    // Small enough for the 64 entry points to cross it: one part from each would need 64 * 64 =
    // 4096 scalars besides the constant.
    const uint64_t bound = 1000;
    std::string source = "const big = array<array<array<i32, 8>, 8>, 2>();\noverride p: i32 = 0;\n";
    for (unsigned i = 0; i < entryPointCount; ++i)
        source += "@compute @workgroup_size(1) fn e" + std::to_string(i) + "() { let r = big[p]; }\n";
    const std::string crossed = "generate: 16:47: constant values cannot have more than 1000 elements in total";

    // The ways a host may split the work. The first two must end in the same message, since the
    // limit counts what the module holds and not what one call adds.
    enum class Road { OnePreparation, OnePreparationEach, OneEntryPointAgain };
    struct Row {
        const char* what;
        Road road;
        std::string outcome;
    };
    const Row rows[] = {
        { "one preparation for every entry point", Road::OnePreparation, crossed },
        { "one preparation and generation per entry point", Road::OnePreparationEach, crossed },
        { "one entry point generated 16 times with other override values", Road::OneEntryPointAgain, "ok" },
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto configuration = CompilerTest::allFeatures(CompilerTest::deviceConfiguration());
        configuration.maximumFoldedConstantScalars = bound;
        CompilerTest::CheckedModule checked(source, configuration);
        ASSERT_TRUE(checked.succeeded()) << checked.error();
        auto& module = checked.module();
        std::string outcome = "ok";
        // Compiles one entry point, or the module without naming one when the name is empty, and
        // checks the held count after each call.
        auto generate = [&](const std::string& entryPoint, int p) {
            CompilerTest::CompileOptions options;
            options.overrides.add(CompilerTest::string("p"), ConstantValue(p));
            // Only the pointer is stored, so the string must outlive the compile call; the
            // parameter does.
            if (!entryPoint.empty())
                options.entryPoint = entryPoint.c_str();
            auto compiled = CompilerTest::compile(module, std::move(options));
            // Keeps the first failure. Later calls still run, so the held count is also checked
            // after the limit has been hit.
            if (!compiled.text && outcome == "ok")
                outcome = compiled.error;
            // Must hold after a refused compilation too: the value that crosses the limit may not
            // be left on its node.
            EXPECT_LE(module.heldConstantScalars(), bound);
        };
        switch (row.road) {
        case Road::OnePreparation:
            generate("", 0);
            break;
        case Road::OnePreparationEach:
            // Each call folds only one more part, 64 scalars, so none would cross the limit alone.
            // The parts from e0 to e12 are still held when e13 is compiled, and that makes it fail
            // as in the row above.
            for (unsigned i = 0; i < entryPointCount; ++i)
                generate("e" + std::to_string(i), 0);
            break;
        case Road::OneEntryPointAgain:
            // Switching p between 0 and 1 selects the other part each time, so the node's value
            // really is replaced and not just found again.
            for (int i = 0; i < 16; ++i)
                generate("e0", i % 2);
            // The constant and a single part, 192 scalars. Had each of the 16 generations been
            // added, the count would be 128 + 16 * 64 = 1152, past the bound.
            EXPECT_EQ(module.heldConstantScalars(), 128u + 64u);
            break;
        }
        EXPECT_EQ(outcome, row.outcome);
    }
}

// A node made inside a compilation scope dies when the scope closes, and the value evaluation left on it with it.
TEST(EvaluateInGenerate, ValuesOnNodesAScopeDestroysAreGivenBack)
{
    auto configuration = CompilerTest::allFeatures(CompilerTest::deviceConfiguration());
    configuration.maximumFoldedConstantScalars = 100;
    // The constant holds 2 * 8 = 16 scalars and a part of it 8, so beside the constant the bound
    // of 100 has room for 10 parts at once.
    CompilerTest::CheckedModule checked("const big = array<array<i32, 8>, 2>();\noverride p: i32 = 0;\n@compute @workgroup_size(1) fn main() { let r = big[p]; }\n", configuration);
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto& module = checked.module();
    ASSERT_EQ(module.heldConstantScalars(), 16u);
    auto accesses = CompilerTest::collect<AST::IndexAccessExpression>(module);
    // The access big[p] in main is the only one in the module, so the first element is the node to
    // copy.
    ASSERT_EQ(accesses.size(), 1u);
    auto& access = *accesses[0];
    OverrideValues values;
    // The key is the declared name of p as the module holds it. With p = 1 the access selects the
    // second part.
    values.add(checked.variable("p")->name().id(), ConstantValue(1));
    // More copies than the bound holds at once, one scope at a time.
    for (unsigned i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        {
            // Opened before the copy is built, so that the copy belongs to the scope and dies with
            // it at the closing brace, while the original access stays.
            CompilationScope scope(module);
            // Only the access node is new; its base and index are the nodes of the original. So
            // the 8 scalars expected below come from the value on the copy itself.
            auto& copy = module.astBuilder().construct<AST::IndexAccessExpression>(access.span(), access.base(), access.index());
            // The checker never saw the copy, so the type and the evaluation stage it worked out
            // for the original are carried over before evaluating.
            copy.setInferredType(access.inferredType());
            copy.setEvaluation(access.evaluation());
            ASSERT_TRUE(evaluate(module, copy, values));
            // The constant and one part, 24 scalars: the copy's value is counted while the copy
            // lives.
            EXPECT_EQ(module.heldConstantScalars(), 16u + 8u);
        }
        // Back to the constant alone. If the 8 scalars were not given back, the count would grow
        // with each round, and the 11th copy would need 16 + 11 * 8 = 104, past the bound.
        EXPECT_EQ(module.heldConstantScalars(), 16u);
    }
}

} // namespace
} // namespace WGSLConstantsTest
