/*
 * Exercises the WGSL compiler's driver with GoogleTest, from single edits of the syntax tree up to
 * whole runs of staticCheck, prepare and generate. The edit tests build nodes by hand in the
 * fixture's module, take a stateOf snapshot, change the tree under a CompilationScope and compare
 * a second snapshot once the scope has closed. Scopes nest and must close newest first, because
 * closing one rolls the shared module back to where that scope opened. The later tests follow
 * override values from the caller's map, keyed by id or source name, to the current names that the
 * deferred checks and the writer read. PrepareResult holds an open scope, so the module stays
 * edited for as long as that result lives.
 */
#include "CompilerTestSupport.h"

#include "WGSL/AST/AST.h"
#include "WGSL/CompilationScope.h"
#include "WGSL/ConstantValue.h"
#include "WGSL/Constraints.h"
#include "WGSL/WGSL.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/text/PrintStream.h"
#include "orrin/text/String.h"
#include <cstring>
#include <limits>
#include <gtest/gtest.h>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace CompilerTest;
using namespace WGSL;

// Goes through the type's own print support and ends in a std::string, so expectations compare by
// content and a failed one shows readable text.
template<typename T>
std::string printed(const T& value)
{
    Orrin::StringPrintStream out;
    out.print(value);
    return text(out.toString());
}

// Replacement rebuilds a node inside its own storage, so a reference of the old static class no longer
// tells the dynamic class; read it through a laundered base pointer the compiler cannot see through.
[[gnu::noinline]] AST::NodeKind kindOf(const AST::Node& node)
{
    return std::launder(&node)->kind();
}

// The cast is unchecked: the caller must already know the dynamic type, either from a kindOf
// assertion or from the replacement it has just made.
template<typename T>
[[gnu::noinline]] T& as(AST::Node& node)
{
    return static_cast<T&>(*std::launder(&node));
}


TEST(CompilationMessage, PrintsLineColumnAndText)
{
    // The first two span numbers, line and column, reach the text; the offset 40 and length 2 do
    // not. A default span prints as 0:0.
    EXPECT_EQ(printed(CompilationMessage { string("unresolved type 'i2'"), SourceSpan { 3, 7, 40, 2 } }), "3:7: unresolved type 'i2'");
    EXPECT_EQ(printed(CompilationMessage { string("Extension"), SourceSpan { } }), "0:0: Extension");
}

// Appending one message at a time may leave spare room in the original, but the copy allocates for
// exactly the two it holds. An empty list copies to capacity 0.
TEST(FailedCheck, CopiesWithCapacityEqualToSize)
{
    FailedCheck original;
    original.errors.append(CompilationMessage { string("a"), SourceSpan { 1, 0, 0, 1 } });
    original.errors.append(CompilationMessage { string("b"), SourceSpan { 2, 0, 5, 1 } });
    FailedCheck copy(original);
    ASSERT_EQ(copy.errors.size(), 2u);
    EXPECT_EQ(copy.errors.capacity(), 2u);
    EXPECT_EQ(text(copy.errors[1].message()), "b");
    EXPECT_EQ(copy.errors[1].span(), original.errors[1].span());
    EXPECT_TRUE(copy.warnings.isEmpty());
    EXPECT_EQ(copy.warnings.capacity(), 0u);
}

// Holds one module per test, made directly from source text and a configuration without running
// the checker. Nodes are therefore built by hand, and a test that needs an inferred type,
// evaluation or constant value has to set it itself.
class ModuleTest : public ::testing::Test {
protected:
    // Builds the node in the module's own arena. A node made while a scope is open goes away when
    // that scope closes, so a reference to it must not be used afterwards.
    template<typename T, typename... Arguments>
    T& make(Arguments&&... arguments) { return module.astBuilder().construct<T>(std::forward<Arguments>(arguments)...); }

    AST::IdentifierExpression& identifierExpression(const char* name, SourceSpan span)
    {
        return make<AST::IdentifierExpression>(span, AST::Identifier::make(span, string(name)));
    }

    // Makes three nodes under one span: the callee, a single literal argument 1 and the call.
    // Tests use it as the replacement that is too large for an identifier's storage.
    AST::CallExpression& call(const char* name, SourceSpan span)
    {
        auto& target = identifierExpression(name, span);
        AST::ReferenceWrapperVector<AST::Expression> arguments;
        arguments.append(make<AST::AbstractIntegerLiteral>(span, 1));
        return make<AST::CallExpression>(span, target, std::move(arguments));
    }

    // Registers an override the way later stages expect to find it: in module.overrides(), with
    // its id if it has one and its current name. The fixed span starts at 2:4, which MissingValues
    // expects in its message. Call it before opening a scope, or the renaming below is undone with
    // that scope.
    AST::Variable& overrideVariable(const char* name, std::optional<uint32_t> id, AST::Expression* initializer, const char* mangledName = nullptr)
    {
        auto& typeName = identifierExpression("i32", SourceSpan { 1, 0, 0, 3 });
        // As the checker leaves it: the variable takes its type from its type name.
        typeName.setInferredType(module.types().i32Type());
        auto& variable = make<AST::Variable>(SourceSpan { 2, 4, 20, 9 }, AST::VariableFlavor::Override, AST::Identifier::make(string(name)), nullptr, &typeName, initializer, AST::ReferenceWrapperVector<AST::Attribute> { });
        variable.setId(id);
        // Renaming through the module, instead of constructing the variable with the new name,
        // keeps the first name available as unmangledName(). Override keys and error messages
        // depend on that name.
        if (mangledName)
            module.replace(&variable.name(), AST::Identifier::make(string(mangledName)));
        module.overrides().append(&variable);
        return variable;
    }

    ShaderModule module { string("fn main() { }"), deviceConfiguration() };
};

// What a closed scope must give back: the tree as described, the type store, the arena and the logs.
struct ModuleState {
    // One entry per node passed to stateOf, then one per list, in argument order. Two states are
    // comparable only when taken over the same nodes and lists.
    std::vector<std::string> tree;
    size_t typeCount;
    size_t cacheKeys;
    size_t cacheEntries;
    size_t nodeCount;
    size_t slabCount;
    uint32_t offset;
    size_t undoLogSize;
    size_t validations;
    unsigned depth;
    // Sensitive to memory that is kept as well as to memory in use, so a container that grew
    // inside a scope can show up here even when its element count went back.
    size_t footprint;

    // Memberwise, so a field added to the struct joins the comparison by itself. stateOf has to
    // fill it too, since the number fields have no initial values.
    friend bool operator==(const ModuleState&, const ModuleState&) = default;
};

// Flattens a node into one line that changes whenever a property an edit can touch changes. The
// identifier x at offset 4 with length 1, type i32 and constant 42 gives a line holding "@4+1",
// "type=i32", "const=42i" and "name=x". The kind is read with kindOf because the node may have
// been rebuilt as another class.
std::string describe(const AST::Node& node)
{
    std::string result = std::to_string(static_cast<unsigned>(kindOf(node))) + "@" + std::to_string(node.span().offset) + "+" + std::to_string(node.span().length);
    if (auto* expression = Orrin::dynamicDowncast<AST::Expression>(node)) {
        result += " type=" + (expression->inferredType() ? text(expression->inferredType()->toString()) : std::string("none"));
        result += " eval=" + std::to_string(expression->evaluation() ? static_cast<unsigned>(*expression->evaluation()) : 0u);
        result += " const=" + (expression->constantValue() ? printed(*expression->constantValue()) : std::string("none"));
    }
    if (auto* identifier = Orrin::dynamicDowncast<AST::IdentifierExpression>(node))
        result += " name=" + text(identifier->identifier().id());
    // Following the identity makes a change of its target visible even when the identity's own
    // span and type stay the same. The recursion ends at the first node that is not an identity.
    if (auto* identity = Orrin::dynamicDowncast<AST::IdentityExpression>(node))
        result += " -> " + describe(identity->expression());
    return result;
}

// Reads the module and the given nodes without changing either. A list is described by its
// elements in order, not by its buffer or capacity, so tests that care about those compare data()
// and capacity() themselves.
ModuleState stateOf(ShaderModule& module, std::initializer_list<const AST::Node*> nodes, std::initializer_list<const AST::ReferenceWrapperVector<AST::Statement>*> lists = { })
{
    ModuleState state;
    for (auto* node : nodes)
        state.tree.push_back(describe(*node));
    for (auto* list : lists) {
        std::string entry = "list:";
        for (auto& statement : *list)
            entry += " " + describe(statement.get());
        state.tree.push_back(entry);
    }
    state.typeCount = module.types().typeCount();
    state.cacheKeys = module.types().cache().keyCount();
    state.cacheEntries = module.types().cache().entryCount();
    state.nodeCount = module.astBuilder().nodeCount();
    state.slabCount = module.astBuilder().slabCount();
    state.offset = module.astBuilder().offset();
    state.undoLogSize = module.undoLogSize();
    state.validations = module.overrideValidations().size();
    state.depth = module.compilationScopeDepth();
    state.footprint = module.memoryFootprint();
    return state;
}

// A new module owns no arena memory; the first node, however small, brings in a block of at least
// 16384 bytes. That is why the second bound is far above the size of one BreakStatement.
TEST_F(ModuleTest, FreshModuleFootprint)
{
    EXPECT_EQ(module.memoryFootprint(), sizeof(ShaderModule));
    make<AST::BreakStatement>(SourceSpan { });
    EXPECT_GE(module.memoryFootprint(), sizeof(ShaderModule) + 16384);
}

TEST_F(ModuleTest, ReplacingByALargerNodeForwardsThroughAnIdentityAndUndoesExactly)
{
    // Keeps the premise of the test true. If a call came to fit into an identifier's storage, the
    // forwarding checked below would no longer be what replace has to do.
    static_assert(sizeof(AST::CallExpression) > sizeof(AST::IdentifierExpression));
    auto& expression = identifierExpression("x", SourceSpan { 1, 4, 4, 1 });
    expression.setInferredType(module.types().i32Type());
    expression.setEvaluation(Evaluation::Constant);
    expression.setConstantValue(OptionalConstantValue(ConstantValue(int32_t { 42 })));
    auto& replacement = call("f", SourceSpan { 3, 0, 30, 6 });
    replacement.setInferredType(module.types().f32Type());

    // Taken after both nodes exist, so their arena use is part of the baseline and the scope has
    // only the edit to undo.
    auto before = stateOf(module, { &expression });
    {
        CompilationScope scope(module);
        module.replace(expression, replacement);
        // Has to be an assertion that ends the test, because the casts below would be undefined on
        // any other kind of node.
        ASSERT_EQ(kindOf(expression), AST::NodeKind::IdentityExpression);
        auto& identity = as<AST::Expression>(expression);
        EXPECT_EQ(identity.span(), replacement.span());
        EXPECT_EQ(identity.inferredType(), module.types().f32Type());
        // The replacement has no evaluation and no constant value, so the identity must have none
        // either. The old node's Constant and 42 would be wrong for the call it now stands for.
        EXPECT_FALSE(identity.evaluation());
        EXPECT_FALSE(identity.constantValue());
        EXPECT_EQ(&as<AST::IdentityExpression>(identity).expression(), &replacement);
        EXPECT_EQ(module.undoLogSize(), 1u);
    }
    // The original class must be back before expression is used again through its old static type.
    ASSERT_EQ(kindOf(expression), AST::NodeKind::IdentifierExpression);
    EXPECT_EQ(text(expression.identifier().id()), "x");
    EXPECT_EQ(stateOf(module, { &expression }), before);
    // The constant had to outlive the time when the node's storage held an identity, so the undo
    // entry must have kept its value as well as the name and type.
    EXPECT_EQ(printed(*expression.constantValue()), "42i");
}

TEST_F(ModuleTest, EditsWithoutAScopeArePermanent)
{
    auto& expression = identifierExpression("x", SourceSpan { 1, 0, 0, 1 });
    auto& replacement = call("f", SourceSpan { 1, 2, 2, 3 });
    module.replace(expression, replacement);
    // With no scope open there is nothing to return to, so the edit leaves no undo entry.
    EXPECT_EQ(module.undoLogSize(), 0u);
    {
        // Opening and closing an empty scope must not reach back past its own start and undo the
        // earlier edit.
        CompilationScope scope(module);
    }
    EXPECT_EQ(kindOf(expression), AST::NodeKind::IdentityExpression);
}

// Both nodes are identifiers, so the new contents fit into the old storage and no identity is
// needed. The expression keeps its address and static type and takes over the other node's name,
// span and constant.
TEST_F(ModuleTest, InPlaceReplacementCopiesTheReplacement)
{
    auto& expression = identifierExpression("x", SourceSpan { 1, 0, 0, 1 });
    auto& other = identifierExpression("renamed", SourceSpan { 1, 5, 5, 7 });
    other.setConstantValue(OptionalConstantValue(ConstantValue(true)));
    {
        CompilationScope scope(module);
        module.replace(expression, other);
        EXPECT_EQ(text(expression.identifier().id()), "renamed");
        EXPECT_EQ(expression.span(), other.span());
        EXPECT_EQ(expression.constantValue().box(), other.constantValue().box());
        // The copy shares the boxed constant instead of duplicating it: one reference from each
        // node while the scope is open.
        EXPECT_EQ(other.constantValue().referenceCount(), 2u);
    }
    EXPECT_EQ(text(expression.identifier().id()), "x");
    EXPECT_FALSE(expression.constantValue());
    // Undoing must destroy the copy and not just overwrite its bytes, or the box would still count
    // two owners.
    EXPECT_EQ(other.constantValue().referenceCount(), 1u);
}

// Removing index 2 from 0 1 2 3 4 and inserting N at the front gives N 0 1 3 4. Undone newest
// first, N leaves and 2 goes back to index 2. In the other order 2 would be put back into the
// longer list, giving 0 2 1 3 4 in the end.
TEST_F(ModuleTest, StatementListEditsUndoNewestFirst)
{
    AST::ReferenceWrapperVector<AST::Statement> statements;
    for (uint32_t i = 0; i < 5; ++i)
        statements.append(make<AST::BreakStatement>(SourceSpan { 1, i, i, 1 }));
    auto& inserted = make<AST::ContinueStatement>(SourceSpan { 9, 0, 90, 1 });
    auto before = stateOf(module, { }, { &statements });
    {
        CompilationScope scope(module);
        module.remove(statements, 2);
        // The cast makes std::ref yield the list's own element type, a wrapper of Statement and
        // not of ContinueStatement.
        module.insert(statements, 0, std::ref(static_cast<AST::Statement&>(inserted)));
        ASSERT_EQ(statements.size(), 5u);
        EXPECT_EQ(&statements[0].get(), &inserted);
        EXPECT_EQ(statements[3].get().span().offset, 3u);
    }
    EXPECT_EQ(stateOf(module, { }, { &statements }), before);
}

TEST_F(ModuleTest, ClearedListComesBackWhole)
{
    AST::ReferenceWrapperVector<AST::Statement> parameters;
    for (uint32_t i = 0; i < 3; ++i)
        parameters.append(make<AST::BreakStatement>(SourceSpan { 1, i, i, 1 }));
    auto* buffer = parameters.data();
    auto before = stateOf(module, { }, { &parameters });
    {
        CompilationScope scope(module);
        // Clearing inside a scope takes the buffer away from the list, hence the capacity of 0.
        // The two appends that follow need a new one and cannot overwrite the elements that must
        // come back.
        module.clear(parameters);
        EXPECT_TRUE(parameters.isEmpty());
        EXPECT_EQ(parameters.capacity(), 0u);
        module.append(parameters, std::ref(static_cast<AST::Statement&>(make<AST::DiscardStatement>(SourceSpan { }))));
        module.append(parameters, std::ref(static_cast<AST::Statement&>(make<AST::DiscardStatement>(SourceSpan { }))));
        EXPECT_EQ(parameters.size(), 2u);
    }
    // The same address shows that the old buffer itself was handed back, not a copy of its
    // elements. stateOf would not notice the difference.
    EXPECT_EQ(parameters.data(), buffer);
    EXPECT_EQ(stateOf(module, { }, { &parameters }), before);
}

// A list rebuilt whole takes the new elements' buffer; closing the scope gives back the old buffer with its
// elements and capacity. Outside a scope the new list stays and nothing is recorded.
TEST_F(ModuleTest, ReplacedElementsComeBackWithTheirBuffer)
{
    AST::ReferenceWrapperVector<AST::Statement> statements;
    for (uint32_t i = 0; i < 3; ++i)
        statements.append(make<AST::BreakStatement>(SourceSpan { 1, i, i, 1 }));
    auto* buffer = statements.data();
    size_t capacity = statements.capacity();
    auto before = stateOf(module, { }, { &statements });
    // Builds a fresh list on every call because the result is moved away. It reads statements[2],
    // so it may be called only while the list has its original three elements: before the
    // replacement and again after the scope has restored them.
    auto replacement = [&] {
        AST::ReferenceWrapperVector<AST::Statement> elements;
        elements.append(make<AST::DiscardStatement>(SourceSpan { 2, 0, 20, 1 }));
        elements.append(statements[2]);
        return elements;
    };
    {
        CompilationScope scope(module);
        auto elements = replacement();
        auto* newBuffer = elements.data();
        module.replaceElements(statements, std::move(elements));
        ASSERT_EQ(statements.size(), 2u);
        EXPECT_EQ(statements.data(), newBuffer);
        EXPECT_EQ(statements[0].get().span().offset, 20u);
        EXPECT_EQ(statements[1].get().span().offset, 2u);
        // An edit on top of the new buffer, which may make it grow. Closing has to take this
        // element off before it swaps the old buffer back in.
        module.append(statements, std::ref(static_cast<AST::Statement&>(make<AST::ContinueStatement>(SourceSpan { }))));
    }
    EXPECT_EQ(statements.data(), buffer);
    EXPECT_EQ(statements.capacity(), capacity);
    EXPECT_EQ(stateOf(module, { }, { &statements }), before);

    module.replaceElements(statements, replacement());
    EXPECT_EQ(module.undoLogSize(), 0u);
    {
        CompilationScope scope(module);
    }
    ASSERT_EQ(statements.size(), 2u);
    EXPECT_EQ(statements[0].get().span().offset, 20u);
}

// Offsets 0 1 with a run of 10 11 12 inserted at index 1 become 0 10 11 12 1. Undoing has to take
// out all three elements of the run, so the entry must remember the length as well as the
// position.
TEST_F(ModuleTest, InsertedRunIsRemovedWhole)
{
    AST::ReferenceWrapperVector<AST::Statement> statements;
    statements.append(make<AST::BreakStatement>(SourceSpan { 1, 0, 0, 1 }));
    statements.append(make<AST::BreakStatement>(SourceSpan { 1, 1, 1, 1 }));
    AST::ReferenceWrapperVector<AST::Statement> run;
    run.append(make<AST::DiscardStatement>(SourceSpan { 2, 0, 10, 1 }));
    run.append(make<AST::DiscardStatement>(SourceSpan { 2, 1, 11, 1 }));
    run.append(make<AST::DiscardStatement>(SourceSpan { 2, 2, 12, 1 }));
    auto before = stateOf(module, { }, { &statements });
    {
        CompilationScope scope(module);
        module.insertVector(statements, 1, run);
        ASSERT_EQ(statements.size(), 5u);
        EXPECT_EQ(statements[1].get().span().offset, 10u);
        EXPECT_EQ(statements[4].get().span().offset, 1u);
    }
    EXPECT_EQ(stateOf(module, { }, { &statements }), before);
}

// These overloads of replace take the address of a field instead of a node. The variable is made
// without a second name, so its first renaming happens inside the scope and can be undone.
TEST_F(ModuleTest, FieldReplacementsUndo)
{
    auto& variable = overrideVariable("width", std::nullopt, nullptr);
    auto& structure = make<AST::Structure>(SourceSpan { }, AST::Identifier::make(string("S")), AST::ReferenceWrapperVector<AST::StructureMember> { });
    {
        CompilationScope scope(module);
        module.replace(&variable.name(), AST::Identifier::make(SourceSpan { 4, 1, 40, 8 }, string("global0")));
        module.replace(&variable.roleReference(), AST::VariableRole::PackedResource);
        module.replace(&structure.roleReference(), AST::StructureRole::UserDefinedWithPackedTwin);
        EXPECT_EQ(text(variable.name().id()), "global0");
        EXPECT_EQ(variable.name().span().offset, 40u);
        EXPECT_EQ(variable.role(), AST::VariableRole::PackedResource);
        EXPECT_EQ(structure.role(), AST::StructureRole::UserDefinedWithPackedTwin);
        // Renaming changes name() alone; the source name stays readable throughout.
        EXPECT_EQ(text(variable.unmangledName().id()), "width");
    }
    EXPECT_EQ(text(variable.name().id()), "width");
    // The original name was made without a span, so a default span here shows that the whole
    // identifier was restored and not just its spelling.
    EXPECT_EQ(variable.name().span(), SourceSpan { });
    EXPECT_EQ(variable.role(), AST::VariableRole::UserDefined);
    EXPECT_EQ(structure.role(), AST::StructureRole::UserDefined);
}

// Many rounds of nested scopes, each with every kind of edit and addition; after a warm-up round (which lets
// the lists reach their capacities) every close gives back exactly the state it opened on.
TEST_F(ModuleTest, NestedScopesUndoExactlyRoundAfterRound)
{
    // The three nodes differ on purpose: a carries a type and a constant that must be restored, b
    // is larger than an identifier and of another class, and c is a plain identifier that b will
    // forward to.
    auto& a = identifierExpression("a", SourceSpan { 1, 0, 0, 1 });
    a.setInferredType(module.types().u32Type());
    a.setConstantValue(OptionalConstantValue(ConstantValue(1u)));
    auto& b = make<AST::UnaryExpression>(SourceSpan { 1, 2, 2, 2 }, identifierExpression("b", SourceSpan { 1, 3, 3, 1 }), AST::UnaryOperation::Negate);
    auto& c = identifierExpression("c", SourceSpan { 1, 5, 5, 1 });
    AST::ReferenceWrapperVector<AST::Statement> body;
    for (uint32_t i = 0; i < 4; ++i)
        body.append(make<AST::BreakStatement>(SourceSpan { 2, i, 10 + i, 1 }));

    auto snapshot = [&] { return stateOf(module, { &a, &b, &c }, { &body }); };

    // Returns the state from before the round. The outer scope closes as the lambda returns, so
    // the caller's next snapshot shows what that close gave back.
    auto round = [&](unsigned seed, bool check) {
        auto initial = snapshot();
        CompilationScope outer(module);
        module.replace(a, call("outerCall", SourceSpan { 5, 0, 50, 9 }));
        // Varies the removed position from round to round: with four statements, seed 5 removes
        // index 1.
        module.remove(body, seed % body.size());
        // The seed makes this a different type in every round, so a type left behind by an earlier
        // round would add to the counts and not be found again as a match.
        module.types().arrayType(module.types().f32Type(), 1000 + seed);
        // The check itself does nothing; what matters is the length of the list, which closing the
        // scope must cut back.
        module.overrideValidations().append(OverrideValidation([](const OverrideValues&) -> std::optional<CompilationMessage> { return std::nullopt; }));
        auto afterOuterEdits = snapshot();
        {
            CompilationScope inner(module);
            // Replacement by an identity expression, then of the identity itself.
            auto& identity = make<AST::IdentityExpression>(SourceSpan { 6, 0, 60, 1 }, c);
            module.replace(b, identity);
            // b already forwards to c, so b is now read through c's replacement as well. Both have
            // to be undone for b's description to match again.
            module.replace(c, call("innerCall", SourceSpan { 6, 2, 62, 9 }));
            // This node was already replaced under the outer scope. Closing the inner scope must
            // bring back the forward to outerCall, not the identifier from before the round.
            module.replace(as<AST::IdentityExpression>(a), call("again", SourceSpan { 7, 0, 70, 5 }));
            // Insert, clear and append on the same list must be undone as a chain: the appended
            // element comes off, the cleared buffer returns, and the inserted element is taken out
            // of it.
            module.insert(body, 0, std::ref(static_cast<AST::Statement&>(make<AST::ContinueStatement>(SourceSpan { }))));
            module.clear(body);
            module.append(body, std::ref(static_cast<AST::Statement&>(make<AST::DiscardStatement>(SourceSpan { }))));
            // The sizes of different rounds never overlap, as seed 1 asks for 100 to 119 and seed
            // 2 for 200 to 219. Each round therefore really adds twenty types for the inner close
            // to remove.
            for (unsigned i = 0; i < 20; ++i)
                module.types().arrayType(module.types().i32Type(), seed * 100 + i);
            module.types().pointerType(AddressSpace::Function, module.types().vectorType(3, module.types().arrayType(module.types().u32Type(), 7u)), AccessMode::ReadWrite);
            module.overrideValidations().append(OverrideValidation([](const OverrideValues&) -> std::optional<CompilationMessage> { return std::nullopt; }));
            EXPECT_EQ(module.compilationScopeDepth(), 2u);
        }
        // In the warm-up round the lists may still be growing, so a difference in footprint is
        // accepted there and nowhere else.
        if (check)
            EXPECT_EQ(snapshot(), afterOuterEdits);
        else
            afterOuterEdits = snapshot();
        (void)afterOuterEdits;
        return initial;
    };

    round(0, false);
    // Taken after the warm-up and then used for all 39 checked rounds, so even a small loss in
    // each round would add up and be seen.
    auto steady = snapshot();
    ASSERT_EQ(steady.depth, 0u);
    for (unsigned i = 1; i < 40; ++i) {
        auto initial = round(i, true);
        EXPECT_EQ(initial, steady);
        EXPECT_EQ(snapshot(), steady) << "round " << i;
        // The undo log gives up its buffer with the outermost scope, so a module with no scope
        // open keeps no memory for it.
        EXPECT_FALSE(module.undoLogHasBuffer());
    }
    EXPECT_EQ(kindOf(a), AST::NodeKind::IdentifierExpression);
    EXPECT_EQ(kindOf(b), AST::NodeKind::UnaryExpression);
}

// Inside the scope a second request for the same array finds the first one, and f32 itself does
// not count as a stored type. After the close the cache key must be gone along with the type, or
// the next request would return a pointer to a type that no longer exists. For the same reason
// inside must not be read after the scope.
TEST_F(ModuleTest, TypesMadeInsideAScopeDoNotOutliveIt)
{
    auto& types = module.types();
    const Type* inside;
    {
        CompilationScope scope(module);
        inside = types.arrayType(types.f32Type(), 7u);
        EXPECT_EQ(types.arrayType(types.f32Type(), 7u), inside);
        EXPECT_EQ(types.typeCount(), 1u);
    }
    EXPECT_EQ(types.typeCount(), 0u);
    EXPECT_EQ(types.cache().keyCount(), 0u);
    types.arrayType(types.f32Type(), 7u);
    EXPECT_EQ(types.typeCount(), 1u);
    EXPECT_EQ(types.cache().keyCount(), 1u);
}

TEST_F(ModuleTest, MovedScopeClosesOnce)
{
    auto& expression = identifierExpression("x", SourceSpan { 1, 0, 0, 1 });
    auto& replacement = call("f", SourceSpan { 1, 2, 2, 3 });
    auto source = std::make_unique<CompilationScope>(module);
    module.replace(expression, replacement);
    auto destination = std::make_unique<CompilationScope>(std::move(*source));
    // Destroying the moved-from scope must do nothing: the depth stays 1 and the edit stays in
    // place until the destination goes.
    source = nullptr;
    EXPECT_EQ(module.compilationScopeDepth(), 1u);
    EXPECT_EQ(kindOf(expression), AST::NodeKind::IdentityExpression);
    destination = nullptr;
    EXPECT_EQ(module.compilationScopeDepth(), 0u);
    EXPECT_EQ(kindOf(expression), AST::NodeKind::IdentifierExpression);

    // Moving an already moved-from scope must not make a second live copy that would close it twice.
    CompilationScope open(module);
    CompilationScope first(std::move(open));
    CompilationScope second(std::move(open));
    // Three scope objects are alive here but they stand for one open scope, so the destructors at
    // the end of the test close it once.
    EXPECT_EQ(module.compilationScopeDepth(), 1u);
}

// What decides an edit's fate is the innermost scope open when it was made. The first replacement
// belongs to the outer scope and survives the inner close; the second goes with the inner one.
TEST_F(ModuleTest, InnerEditsSurviveTheInnerCloseOnlyWhenMadeBefore)
{
    auto& first = identifierExpression("first", SourceSpan { 1, 0, 0, 5 });
    auto& second = identifierExpression("second", SourceSpan { 1, 6, 6, 6 });
    {
        CompilationScope outer(module);
        module.replace(first, call("f", SourceSpan { }));
        {
            CompilationScope inner(module);
            module.replace(second, call("g", SourceSpan { }));
        }
        EXPECT_EQ(kindOf(first), AST::NodeKind::IdentityExpression);
        EXPECT_EQ(kindOf(second), AST::NodeKind::IdentifierExpression);
        // The outer scope's entry for the first node is still in the log, so the buffer cannot be
        // released yet.
        EXPECT_TRUE(module.undoLogHasBuffer());
    }
    EXPECT_EQ(kindOf(first), AST::NodeKind::IdentifierExpression);
    EXPECT_FALSE(module.undoLogHasBuffer());
}

TEST_F(ModuleTest, ClosingScopesOutOfOrderStops)
{
    auto outer = std::make_unique<CompilationScope>(module);
    // Gives the two scopes different lengths to return to, 0 for the outer and 1 for the inner.
    // With equal lengths, closing them in the wrong order would not trip the check below.
    module.overrideValidations().append(OverrideValidation([](const OverrideValues&) -> std::optional<CompilationMessage> { return std::nullopt; }));
    auto inner = std::make_unique<CompilationScope>(module);
    outer = nullptr;
    // Closing the outer scope has cut the list to 0 while the inner one expects at least 1. A
    // death test runs its statement in a child process, so in this process the inner scope is
    // still open and has to be closed for real below.
    EXPECT_DEATH(inner = nullptr, "WGSL/CompilationScope\\.cpp:[0-9]+: .*::~CompilationScope\\(.*: validations\\.size\\(\\) >= m_overrideValidationsSize");
    // Give the inner scope back what it expects so that it can close here.
    module.overrideValidations().append(OverrideValidation([](const OverrideValues&) -> std::optional<CompilationMessage> { return std::nullopt; }));
    inner = nullptr;
    EXPECT_EQ(module.compilationScopeDepth(), 0u);
}

TEST_F(ModuleTest, ExtensionCheck)
{
    // Each row gives the extensions a module enables, what the device configuration permits and
    // the one error expected, or null where the check passes. When two extensions fail together,
    // as in the row with clip_distances and f16, a single error is reported.
    struct Case {
        Orrin::OptionSet<Extension> enabled;
        // Without a value the supported features decide. A set replaces them entirely: f16 is
        // refused when it is missing from the set even though the device has shader-f16, and
        // accepted when it is listed even though the device has no such feature.
        std::optional<Orrin::OptionSet<Extension>> allowed;
        std::vector<const char*> features;
        const char* expected;
    } cases[] = {
        { Extension::F16, std::nullopt, { }, "Extension 'f16' requires feature 'shader-f16' which is not enabled on this device" },
        { Extension::F16, std::nullopt, { "shader-f16" }, nullptr },
        { Extension::F16, Orrin::OptionSet<Extension> { Extension::Subgroups }, { "shader-f16" }, "Extension 'f16' requires feature 'shader-f16' which is not enabled on this device" },
        { Extension::F16, Orrin::OptionSet<Extension> { Extension::F16 }, { }, nullptr },
        { { Extension::ClipDistances, Extension::F16 }, std::nullopt, { }, "Extension 'clip_distances' requires feature 'clip-distances' which is not enabled on this device" },
        { { Extension::ClipDistances, Extension::DualSourceBlending }, std::nullopt, { "clip-distances" }, "Extension 'dual_source_blending' requires feature 'dual-source-blending' which is not enabled on this device" },
        { Extension::PrimitiveIndex, std::nullopt, { "subgroups" }, "Extension 'primitive_index' requires feature 'primitive-index' which is not enabled on this device" },
        { Extension::Subgroups, std::nullopt, { "subgroups" }, nullptr },
        { { }, Orrin::OptionSet<Extension> { }, { }, nullptr },
    };
    for (auto& [enabled, allowed, features, expected] : cases) {
        auto configuration = deviceConfiguration();
        configuration.allowedExtensions = allowed;
        for (auto* feature : features)
            configuration.supportedFeatures.add(string(feature));
        ShaderModule subject(string(""), configuration);
        // Sets the extensions directly, so the check is tested without the parser; the source is
        // empty.
        subject.enabledExtensions() = enabled;
        auto result = checkEnabledExtensions(subject);
        if (!expected) {
            EXPECT_FALSE(result);
            continue;
        }
        ASSERT_TRUE(result);
        ASSERT_EQ(result->errors.size(), 1u);
        EXPECT_TRUE(result->warnings.isEmpty());
        EXPECT_EQ(text(result->errors[0].message()), expected);
        EXPECT_EQ(result->errors[0].span(), SourceSpan { });
    }
}

TEST(StaticCheck, SucceedsWithTheModule)
{
    auto result = staticCheck(string(""), std::nullopt, deviceConfiguration());
    ASSERT_EQ(result.index(), 0u);
    auto& success = std::get<SuccessfulCheck>(result);
    EXPECT_TRUE(success.warnings.isEmpty());
    EXPECT_EQ(success.ast->configuration().maxBuffersPerVertexStage, 8u);
    // Taken before the move to show that moving the result passes on ownership without moving the
    // module itself, so references to the module stay valid.
    ShaderModule& module = success.ast;
    SuccessfulCheck moved(std::move(success));
    EXPECT_EQ(&moved.ast.get(), &module);
}

TEST_F(ModuleTest, ModuleMoveTakesEverything)
{
    auto configuration = deviceConfiguration();
    configuration.supportedFeatures.add(string("shader-f16"));
    ShaderModule original(string("source"), configuration);
    original.astBuilder().construct<AST::BreakStatement>(SourceSpan { });
    original.types().arrayType(original.types().f32Type(), 2u);
    original.setUsesDot();
    original.enabledExtensions().add(Extension::F16);
    ShaderModule moved(std::move(original));
    EXPECT_EQ(moved.astBuilder().nodeCount(), 1u);
    EXPECT_EQ(moved.types().typeCount(), 1u);
    EXPECT_TRUE(moved.usesDot());
    EXPECT_TRUE(moved.enabledExtensions().contains(Extension::F16));
    EXPECT_TRUE(moved.configuration().supportedFeatures.contains(string("shader-f16")));
    // The configuration is copied and not taken, so the moved-from module can still answer
    // questions about it.
    EXPECT_TRUE(original.configuration().supportedFeatures.contains(string("shader-f16")));
    EXPECT_EQ(text(moved.source()), "source");
    // Nodes and types change owner. The source must count none afterwards, or two modules would
    // claim the same storage.
    EXPECT_EQ(original.astBuilder().nodeCount(), 0u);
    EXPECT_EQ(original.types().typeCount(), 0u);
}

class OverrideTest : public ModuleTest {
protected:
    // Builds by hand what prepare would return for an entry point main that uses the given
    // override keys. The result owns a newly opened scope on the module, so it must be destroyed
    // before a scope opened earlier is closed.
    PrepareResult prepared(std::initializer_list<const char*> usedKeys)
    {
        Reflection::EntryPointInformation information;
        for (auto* key : usedKeys)
            information.specializationConstants.add(string(key), Reflection::SpecializationConstant { });
        Orrin::HashMap<Orrin::String, Reflection::EntryPointInformation> entryPoints;
        entryPoints.add(string("main"), std::move(information));
        return PrepareResult { std::move(entryPoints), CompilationScope(module) };
    }
};

TEST_F(OverrideTest, SuppliedValuesMoveToTheCurrentName)
{
    // An id of 0 is a real id, unlike nullopt, and makes "0" the key. The second override has no
    // id, so its source name is the key.
    overrideVariable("width", 0, nullptr, "global0");
    overrideVariable("height", std::nullopt, nullptr, "global1");
    auto result = prepared({ "0", "height" });
    OverrideValues values;
    values.add(string("0"), ConstantValue(int32_t { 4 }));
    values.add(string("height"), ConstantValue(int32_t { 5 }));
    values.add(string("unrelated"), ConstantValue(true));
    EXPECT_FALSE(module.validateOverrides(result, values));
    // A value is moved, not copied: the override key disappears from the map and the current name
    // takes its place. Keys that match no override stay as they are.
    EXPECT_FALSE(values.contains(string("0")));
    EXPECT_FALSE(values.contains(string("height")));
    EXPECT_EQ(printed(values.get(string("global0"))), "4i");
    EXPECT_EQ(printed(values.get(string("global1"))), "5i");
    EXPECT_TRUE(values.contains(string("unrelated")));
}

// A caller's key spelled like a current name is no value of that override: the value under the override key wins,
// in the map handed back and in the values the deferred checks and the writer read.
TEST_F(OverrideTest, CallerKeySpelledLikeTheCurrentNameIsNoValue)
{
    overrideVariable("width", 3, nullptr, "global0");
    auto result = prepared({ "3" });
    OverrideValues values;
    values.add(string("3"), ConstantValue(int32_t { 4 }));
    values.add(string("global0"), ConstantValue(int32_t { 9 }));
    // Matches neither an override key nor a current name in this module, so it must not reach the
    // checks or the settled values.
    values.add(string("global1"), ConstantValue(int32_t { 7 }));
    std::optional<std::string> checked;
    module.overrideValidations().append(OverrideValidation([&](const OverrideValues& seen) -> std::optional<CompilationMessage> {
        checked = printed(seen.get(string("global0")));
        EXPECT_FALSE(seen.contains(string("global1")));
        return std::nullopt;
    }));
    OverrideValues settled;
    EXPECT_FALSE(module.validateOverrides(result, values, settled));
    EXPECT_FALSE(values.contains(string("3")));
    EXPECT_EQ(printed(values.get(string("global0"))), "4i");
    // Stays empty until the deferred check has run, so this comparison also proves that the check
    // was called.
    EXPECT_EQ(checked, "4i");
    // The settled map holds values of overrides alone: width under global0, with the caller's
    // unrelated 7 left out.
    EXPECT_EQ(settled.size(), 1u);
    EXPECT_EQ(printed(settled.get(string("global0"))), "4i");
}

TEST_F(OverrideTest, MissingValues)
{
    auto& initializer = make<AST::AbstractIntegerLiteral>(SourceSpan { 3, 0, 30, 2 }, 12);
    // The literal gets type i32 and an int32_t constant, as a checked initializer would have. The
    // default therefore prints as 12i.
    initializer.setInferredType(module.types().i32Type());
    initializer.setConstantValue(OptionalConstantValue(ConstantValue(int32_t { 12 })));
    overrideVariable("withDefault", std::nullopt, &initializer, "global0");
    overrideVariable("unused", std::nullopt, nullptr, "global1");
    {
        // The missing value of withDefault is filled in from its initializer. The other override
        // has neither value nor initializer, which is accepted because main does not use it; it
        // gets no entry at all.
        auto result = prepared({ "withDefault" });
        OverrideValues values;
        EXPECT_FALSE(module.validateOverrides(result, values));
        ASSERT_TRUE(values.contains(string("global0")));
        EXPECT_EQ(printed(values.get(string("global0"))), "12i");
        EXPECT_FALSE(values.contains(string("global1")));
    }
    {
        // Now main does use the override without a default. The message carries its source name,
        // not global1, and the span of its declaration.
        auto result = prepared({ "unused" });
        OverrideValues values;
        auto message = module.validateOverrides(result, values);
        ASSERT_TRUE(message);
        EXPECT_EQ(text(message->message()), "override unused is used in shader but not provided");
        EXPECT_EQ(message->span(), (SourceSpan { 2, 4, 20, 9 }));
    }
}

// The first check already finds the value under the current name, so the overrides are settled
// before any check runs. The second check's message ends the run, so the third is never called and
// the order stops at 1, 2.
TEST_F(OverrideTest, DeferredValidationsRunInOrderAfterTheOverrides)
{
    overrideVariable("width", std::nullopt, nullptr, "global0");
    std::vector<int> order;
    module.overrideValidations().append(OverrideValidation([&](const OverrideValues& values) -> std::optional<CompilationMessage> {
        order.push_back(1);
        EXPECT_TRUE(values.contains(string("global0")));
        return std::nullopt;
    }));
    module.overrideValidations().append(OverrideValidation([&](const OverrideValues&) -> std::optional<CompilationMessage> {
        order.push_back(2);
        return CompilationMessage { string("second"), SourceSpan { } };
    }));
    module.overrideValidations().append(OverrideValidation([&](const OverrideValues&) -> std::optional<CompilationMessage> {
        order.push_back(3);
        return CompilationMessage { string("third"), SourceSpan { } };
    }));
    // No used keys are listed, yet a value supplied for width is still moved to global0.
    auto result = prepared({ });
    OverrideValues values;
    values.add(string("width"), ConstantValue(int32_t { 1 }));
    auto message = module.validateOverrides(result, values);
    ASSERT_TRUE(message);
    EXPECT_EQ(text(message->message()), "second");
    EXPECT_EQ(order, (std::vector<int> { 1, 2 }));
}

// The deferred checks share one evaluation of each node; a check that evaluates against other values, or edits
// the tree, must leave the next check the values a fresh evaluation would find.
TEST(OverrideEvaluation, DeferredChecksSeeFreshValuesAfterOtherValuesOrAnEdit)
{
    auto checked = checkedModule("override k: i32 = 1; @group(0) @binding(0) var<storage, read_write> o: i32; @compute @workgroup_size(1) fn main() { o = k * 3; }", allFeatures(deviceConfiguration()));
    ASSERT_TRUE(checked);
    auto& module = *checked->passedModule();
    // The shader holds one binary expression, k * 3, and that is the node evaluated throughout.
    auto products = collect<AST::BinaryExpression>(module);
    ASSERT_EQ(products.size(), 1u);
    auto& product = *products[0];
    auto prepared = prepare(module, string("main"), nullptr);
    // The message is built only when the assertion fails, so std::get<Error> does not throw on a
    // successful result.
    ASSERT_EQ(prepared.index(), 0u) << text(std::get<Error>(prepared).message());
    auto& prepareResult = std::get<PrepareResult>(prepared);
    std::vector<std::string> seen;
    auto record = [&](const OverrideValues& values) {
        auto value = module.ensureOverrideValue(product, values);
        seen.push_back(std::holds_alternative<ConstantValue>(value) ? printed(std::get<ConstantValue>(value)) : std::string("none"));
    };
    module.overrideValidations().append(OverrideValidation([&](const OverrideValues& values) -> std::optional<CompilationMessage> {
        record(values);
        OverrideValues other;
        // Uses the name k has by the time the checks run; a value under "k" would not be found by
        // the evaluation.
        other.add(string("global0"), ConstantValue(int32_t { 7 }));
        record(other);
        record(values);
        // The literal 3 becomes a 4 in its own storage: the product node keeps its address.
        auto* three = Orrin::dynamicDowncast<AST::AbstractIntegerLiteral>(product.rightExpression());
        // An ASSERT macro would return without a value, which does not compile in a lambda that
        // returns an optional. The failure is recorded here and the early return follows by hand.
        EXPECT_TRUE(three);
        if (!three)
            return std::nullopt;
        auto& four = module.astBuilder().construct<AST::AbstractIntegerLiteral>(three->span(), 4);
        four.setInferredType(three->inferredType());
        four.setConstantValue(OptionalConstantValue(ConstantValue(int32_t { 4 })));
        module.replace(*three, four);
        record(values);
        return std::nullopt;
    }));
    module.overrideValidations().append(OverrideValidation([&](const OverrideValues& values) -> std::optional<CompilationMessage> {
        record(values);
        return std::nullopt;
    }));
    OverrideValues values;
    values.add(string("k"), ConstantValue(int32_t { 5 }));
    auto generated = generate(module, prepareResult, values, DeviceState { 4, false, false });
    EXPECT_EQ(generated.index(), 0u);
    // With k = 5 the product is 15, with the other map's 7 it is 21, and back with the first map
    // it must be 15 again. Once the literal is 4 the result is 20, and the second check must see
    // 20 too. A stale shared evaluation would repeat 21 or 15 at one of these steps.
    EXPECT_EQ(seen, (std::vector<std::string> { "15i", "21i", "15i", "20i", "20i" }));
}

// With an id, the id is the only key, so "width" is not accepted. Without one, the source name is
// the key. The current name is a key in neither case.
TEST_F(OverrideTest, ContainsOverrideUsesTheOverrideKey)
{
    overrideVariable("width", 0, nullptr, "global0");
    overrideVariable("height", std::nullopt, nullptr, "global1");
    EXPECT_TRUE(module.containsOverride(string("0")));
    EXPECT_FALSE(module.containsOverride(string("width")));
    EXPECT_TRUE(module.containsOverride(string("height")));
    EXPECT_FALSE(module.containsOverride(string("global1")));
    EXPECT_FALSE(module.containsOverride(Orrin::String()));
}

// The scope opened by prepare lives in its result and accounts for the depth of 1. generate must
// close whatever it opens itself, so the same result can be used for another call.
TEST_F(OverrideTest, GenerateUndoesItsOwnScope)
{
    overrideVariable("width", std::nullopt, nullptr, "global0");
    auto result = prepare(module, string("main"), nullptr);
    ASSERT_EQ(result.index(), 0u);
    auto& prepareResult = std::get<PrepareResult>(result);
    EXPECT_EQ(module.compilationScopeDepth(), 1u);
    OverrideValues values;
    auto generated = generate(module, prepareResult, values, DeviceState { 4, false, false });
    EXPECT_EQ(generated.index(), 0u);
    EXPECT_EQ(module.compilationScopeDepth(), 1u);
}

} // namespace

namespace {

class StructTypeTest : public ModuleTest {
protected:
    // Declares a structure with one member per given type, named m0, m1 and so on. The type name
    // "T" is a placeholder: what counts is the type set on it, since the checker does not run
    // here.
    AST::Structure& structure(const char* name, std::initializer_list<const Type*> memberTypes)
    {
        AST::ReferenceWrapperVector<AST::StructureMember> members;
        unsigned index = 0;
        for (auto* type : memberTypes) {
            auto& typeName = identifierExpression("T", SourceSpan { });
            typeName.setInferredType(type);
            std::string memberName = "m" + std::to_string(index++);
            members.append(make<AST::StructureMember>(SourceSpan { }, AST::Identifier::make(string(memberName.c_str())), typeName, AST::ReferenceWrapperVector<AST::Attribute> { }));
        }
        return make<AST::Structure>(SourceSpan { }, AST::Identifier::make(string(name)), std::move(members));
    }
};

TEST_F(StructTypeTest, StructurePredicatesFollowTheMembers)
{
    auto& types = module.types();
    // The monostate stands for an array without an element count, that is, one sized at run time.
    auto* runtimeArray = types.arrayType(types.u32Type(), std::monostate { });
    auto* lastRuntime = types.structType(structure("Buffer", { types.f32Type(), runtimeArray }));
    auto* firstRuntime = types.structType(structure("Odd", { runtimeArray, types.f32Type() }));
    auto* empty = types.structType(structure("Empty", { }));
    auto* withBool = types.structType(structure("Flags", { types.boolType(), types.i32Type() }));

    EXPECT_EQ(text(lastRuntime->toString()), "Buffer");
    EXPECT_TRUE(lastRuntime->containsRuntimeArray());
    // Only the last member is looked at, so a runtime array in first position does not count. A
    // reference to a structure gives the structure's answer.
    EXPECT_FALSE(firstRuntime->containsRuntimeArray());
    EXPECT_TRUE(types.referenceType(AddressSpace::Storage, lastRuntime, AccessMode::Read)->containsRuntimeArray());
    EXPECT_FALSE(empty->containsRuntimeArray());
    // With no members there is nothing to rule a property out, so an empty structure is both
    // constructible and host-shareable.
    EXPECT_TRUE(empty->isConstructible());
    EXPECT_TRUE(empty->isHostShareable());
    EXPECT_TRUE(lastRuntime->isHostShareable());
    EXPECT_FALSE(lastRuntime->isConstructible());
    EXPECT_FALSE(lastRuntime->hasFixedFootprint());
    // A bool member rules out sharing with the host but neither construction nor a footprint fixed
    // at creation.
    EXPECT_FALSE(withBool->isHostShareable());
    EXPECT_TRUE(withBool->isConstructible());
    EXPECT_TRUE(withBool->hasCreationFixedFootprint());

    // Structures are never interned.
    auto& declaration = structure("Twice", { types.f32Type() });
    EXPECT_NE(types.structType(declaration), types.structType(declaration));
}

TEST_F(StructTypeTest, StructureLayoutIsTheRecordedOne)
{
    auto& types = module.types();
    auto& declaration = structure("S", { types.vectorType(3, types.f32Type()), types.f32Type() });
    auto* type = types.structType(declaration);
    // Size and alignment are never worked out from the members on demand. Asking before they are
    // recorded stops the process, so the layout has to be set on the declaration first.
    EXPECT_DEATH(type->size(), "WGSL/TypeLayout\\.cpp:[0-9]+: .*::maybeSize\\(.*: size");
    EXPECT_DEATH(type->alignment(), "WGSL/TypeLayout\\.cpp:[0-9]+: .*::alignment\\(.*: alignment");
    declaration.setSize(16);
    declaration.setAlignment(16);
    // The type was made before the numbers were recorded and still sees them, because it reads
    // them from the declaration. Three elements of 16 bytes at alignment 16 then give an array of
    // 48.
    EXPECT_EQ(type->size(), 16u);
    EXPECT_EQ(type->alignment(), 16u);
    EXPECT_EQ(types.arrayType(type, 3u)->size(), 48u);
    EXPECT_EQ(static_cast<unsigned>(packingOf(type)), 2u);
    declaration.setRole(AST::StructureRole::UserDefinedWithPackedTwin);
    // Packing follows the declaration's role at the time of the question, so changing the role
    // changes the answer for a type that already exists. An array of the structure has an answer
    // of its own.
    EXPECT_EQ(static_cast<unsigned>(packingOf(type)), 5u);
    EXPECT_EQ(static_cast<unsigned>(packingOf(types.arrayType(type, 2u))), 13u);
}

TEST_F(StructTypeTest, OverrideSizedArrays)
{
    auto& types = module.types();
    auto& count = identifierExpression("n", SourceSpan { 1, 0, 0, 1 });
    count.setInferredType(types.i32Type());
    auto* array = types.arrayType(types.f32Type(), &count);
    EXPECT_EQ(text(array->toString()), "array<f32, n>");
    // Without a constant the count is taken as one element, 4 bytes of f32. A count of 8 gives 32,
    // and -1 gives the largest 32-bit value instead of a wrapped product.
    EXPECT_EQ(array->size(), 4u);
    count.setConstantValue(OptionalConstantValue(ConstantValue(int32_t { 8 })));
    EXPECT_EQ(array->size(), 32u);
    count.setConstantValue(OptionalConstantValue(ConstantValue(int32_t { -1 })));
    EXPECT_EQ(array->size(), 0xffffffffu);
    EXPECT_TRUE(types.structType(structure("Tail", { array }))->containsOverrideArray());

    auto& otherCount = identifierExpression("n", SourceSpan { 1, 0, 0, 1 });
    // Arrays sized by an override are told apart by the count expression itself, not its spelling:
    // two separate identifiers "n" give two types, while the same node gives the same type again.
    EXPECT_NE(types.arrayType(types.f32Type(), &otherCount), array);
    EXPECT_EQ(types.arrayType(types.f32Type(), &count), array);
    EXPECT_EQ(conversionRank(types.arrayType(types.abstractIntType(), &count), types.arrayType(types.i32Type(), &count)).rawValue(), 3u);
    // The element types are equal here, but the counts are different expressions, so no conversion
    // exists. With a shared count, an abstract integer element may still become i32.
    EXPECT_FALSE(conversionRank(types.arrayType(types.i32Type(), &otherCount), array).exists());
}

} // namespace

namespace {

TEST(StaticCheck, EnabledExtensionMustBeAllowed)
{
    auto result = staticCheck(string("enable f16;"), std::nullopt, deviceConfiguration());
    ASSERT_EQ(result.index(), 1u);
    auto& failure = std::get<FailedCheck>(result);
    ASSERT_EQ(failure.errors.size(), 1u);
    EXPECT_TRUE(failure.warnings.isEmpty());
    EXPECT_EQ(text(failure.errors[0].message()), "Extension 'f16' requires feature 'shader-f16' which is not enabled on this device");
    EXPECT_EQ(failure.errors[0].span(), SourceSpan { });

    // Although f16 comes first in the source, clip_distances is the one reported, so the order of
    // the enable directives does not choose the error.
    auto both = staticCheck(string("enable f16;\nenable clip_distances;"), std::nullopt, deviceConfiguration());
    ASSERT_EQ(both.index(), 1u);
    EXPECT_EQ(text(std::get<FailedCheck>(both).errors[0].message()), "Extension 'clip_distances' requires feature 'clip-distances' which is not enabled on this device");

    auto configuration = deviceConfiguration();
    configuration.supportedFeatures.add(string("shader-f16"));
    EXPECT_EQ(staticCheck(string("enable f16;"), std::nullopt, configuration).index(), 0u);
    // An empty set is not the same as no set: it permits nothing, even though the device supports
    // shader-f16.
    configuration.allowedExtensions = Orrin::OptionSet<Extension> { };
    EXPECT_EQ(staticCheck(string("enable f16;"), std::nullopt, configuration).index(), 1u);
}

TEST(StaticCheck, ParseErrorsEndTheCheck)
{
    auto result = staticCheck(string("fn main( {"), std::nullopt, deviceConfiguration());
    ASSERT_EQ(result.index(), 1u);
    auto& failure = std::get<FailedCheck>(result);
    EXPECT_EQ(failure.errors.size(), 1u);
    // The result is a copy of the pass's failure, so it carries no growth slack.
    EXPECT_EQ(failure.errors.capacity(), failure.errors.size());
}

// The lower bound is one arena block, as in FreshModuleFootprint. The upper bound keeps a trivial
// shader from taking several times that.
TEST(StaticCheck, SmallModuleFootprint)
{
    auto result = staticCheck(string("@compute @workgroup_size(1) fn main() { }"), std::nullopt, deviceConfiguration());
    ASSERT_EQ(result.index(), 0u);
    auto footprint = std::get<SuccessfulCheck>(result).ast->memoryFootprint();
    EXPECT_GE(footprint, 16384u);
    EXPECT_LT(footprint, 65536u);
}

} // namespace

namespace {

// A warning does not fail the check: the result is still the successful alternative and carries
// the warning with it.
TEST(StaticCheck, ParserWarningsAreCollected)
{
    auto result = staticCheck(string("diagnostic(off, unknown_rule);"), std::nullopt, deviceConfiguration());
    ASSERT_EQ(result.index(), 0u);
    auto& warnings = std::get<SuccessfulCheck>(result).warnings;
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(text(warnings[0].message()), "unrecognized diagnostic rule unknown_rule");

    // An error after a warning reports the failing pass's own result only.
    auto failed = staticCheck(string("diagnostic(off, unknown_rule);\nfn main( {"), std::nullopt, deviceConfiguration());
    ASSERT_EQ(failed.index(), 1u);
    EXPECT_EQ(std::get<FailedCheck>(failed).errors.size(), 1u);
}

} // namespace

namespace {

TEST(Prepare, RepeatedCyclesLeaveTheModuleAsChecked)
{
    auto result = staticCheck(string("@compute @workgroup_size(1) fn main() { }"), std::nullopt, deviceConfiguration());
    ASSERT_EQ(result.index(), 0u);
    ShaderModule& module = std::get<SuccessfulCheck>(result).ast;
    size_t checkedNodes = module.astBuilder().nodeCount();
    std::optional<size_t> footprint;
    for (unsigned cycle = 0; cycle < 3; ++cycle) {
        // Declared inside the loop so that its scope closes at the end of each cycle. The next
        // prepare then starts from the checked module again and the depth is 1 every time.
        auto prepared = prepare(module, string("main"), nullptr);
        ASSERT_EQ(prepared.index(), 0u);
        auto& prepareResult = std::get<PrepareResult>(prepared);
        EXPECT_EQ(module.compilationScopeDepth(), 1u);
        OverrideValues values;
        EXPECT_EQ(generate(module, prepareResult, values, DeviceState { 4, false, false }).index(), 0u);
        EXPECT_EQ(module.compilationScopeDepth(), 1u);
        // The first cycle sets the measure, taken while the scope is still open. Nodes, types or
        // buffers left behind by a cycle would make a later one larger.
        if (!footprint)
            footprint = module.memoryFootprint();
        EXPECT_EQ(module.memoryFootprint(), *footprint) << "cycle " << cycle;
    }
    EXPECT_EQ(module.compilationScopeDepth(), 0u);
    EXPECT_EQ(module.astBuilder().nodeCount(), checkedNodes);
    EXPECT_FALSE(module.undoLogHasBuffer());
}

} // namespace

namespace {

using namespace CompilerTest;
using namespace WGSL;

// The host's value for an override is caller input: it takes the override's type by the conversions that give a
// constant its type (an abstract integer for any number type, an abstract float for a float type), and any other
// value is refused by name and type instead of stopping the process.
TEST(HostOverrideValues, TakeTheOverridesTypeOrAreRefused)
{
    // The order is part of the table: entry i here is what column i of each row below was given.
    const std::pair<const char*, ConstantValue> values[] = {
        { "bool", ConstantValue(true) },
        { "i32", ConstantValue(int32_t { 2 }) },
        { "u32", ConstantValue(uint32_t { 2 }) },
        { "f32", ConstantValue(2.5f) },
        { "f16", ConstantValue(half(2.5f)) },
        { "AbstractInt", ConstantValue(2LL) },
        { "AbstractFloat", ConstantValue(2.5) },
        { "vector", ConstantValue(ConstantVector(Orrin::FixedVector<ConstantValue>(2))) },
    };
    struct Row {
        const char* type;
        // What `let r = k;` is written as for each value above, or "" where the value is refused.
        std::vector<const char*> written;
    };
    // Concrete types do not convert to one another, so an i32 of 2 is refused for a u32 override
    // although it would fit. The abstract integer 2 is accepted by the four number types and
    // written in each one's own form, such as 2u or 2.h.
    const Row rows[] = {
        { "bool", { "bool local0 = true;", "", "", "", "", "", "", "" } },
        { "i32", { "", "int local0 = 2;", "", "", "", "int local0 = 2;", "", "" } },
        { "u32", { "", "", "unsigned local0 = 2u;", "", "", "unsigned local0 = 2u;", "", "" } },
        { "f32", { "", "", "", "float local0 = 2.5;", "", "float local0 = 2.;", "float local0 = 2.5;", "" } },
        { "f16", { "", "", "", "", "half local0 = 2.5h;", "half local0 = 2.h;", "half local0 = 2.5h;", "" } },
    };
    for (auto& row : rows) {
        for (size_t i = 0; i < std::size(values); ++i) {
            SCOPED_TRACE(std::string(row.type) + " given " + values[i].first);
            CompileOptions options;
            options.overrides.set(string("k"), values[i].second);
            auto compiled = compile(std::string("enable f16;\n  override k: ") + row.type + ";\n@compute @workgroup_size(1) fn main() { let r = k; }\n", std::move(options));
            std::string written = row.written[i];
            if (written.empty()) {
                EXPECT_EQ(compiled.error, std::string("generate: 2:2: value for override 'k' must be of type ") + row.type);
                continue;
            }
            ASSERT_TRUE(compiled.text) << compiled.error;
            // The indentation and the line break make this match a complete line, so the expected
            // statement cannot be found inside a longer one.
            EXPECT_NE(compiled.text->find("    " + written + "\n"), std::string::npos) << *compiled.text;
        }
    }

    // A value of the right kind that the type cannot hold is refused as the checker refuses such a constant.
    struct OutOfRange {
        const char* declaration;
        ConstantValue value;
        const char* error;
    };
    // The first value is 2 to the power 40, far beyond i32, and 70000 lies above the largest f16,
    // 65504. NaN is refused even when it arrives as an f32. In the row with an id the position is
    // 2:9, the override keyword after the attribute, not the attribute itself.
    const OutOfRange outOfRange[] = {
        { "override k: i32;", ConstantValue(1LL << 40), "generate: 2:2: value 1099511627776 cannot be represented as 'i32'" },
        { "override k: u32;", ConstantValue(-1LL), "generate: 2:2: value -1 cannot be represented as 'u32'" },
        { "override k: f32;", ConstantValue(std::numeric_limits<float>::quiet_NaN()), "generate: 2:2: value NaN cannot be represented as 'f32'" },
        { "override k: f32;", ConstantValue(std::numeric_limits<double>::infinity()), "generate: 2:2: value Infinity cannot be represented as 'f32'" },
        { "override k: f16;", ConstantValue(70000.0), "generate: 2:2: value 70000 cannot be represented as 'f16'" },
        // Named as written, whatever key the value came under.
        { "@id(7) override k: bool;", ConstantValue(1u), "generate: 2:9: value for override 'k' must be of type bool" },
        // An override typed by its initializer takes the initializer's concrete type.
        { "override k = 1.5;", ConstantValue(int32_t { 2 }), "generate: 2:2: value for override 'k' must be of type f32" },
    };
    for (auto& row : outOfRange) {
        SCOPED_TRACE(row.declaration);
        CompileOptions options;
        // An override with an id is found by the id alone, so that row has to pass "7", while its
        // message still speaks of 'k'.
        options.overrides.set(string(std::string(row.declaration).starts_with("@id") ? "7" : "k"), row.value);
        auto compiled = compile(std::string("enable f16;\n  ") + row.declaration + "\n@compute @workgroup_size(1) fn main() { let r = k; }\n", std::move(options));
        EXPECT_EQ(compiled.error, row.error);
    }

    // Refused also when no entry point uses it: the caller named an override of the module.
    CompileOptions options;
    // main never mentions this override, so the refusal comes from checking the supplied values
    // and not from any use in the shader. The declaration opens the source, hence position 1:0.
    options.overrides.set(string("unused"), ConstantValue(2.5f));
    auto compiled = compile("override unused: u32;\n@compute @workgroup_size(1) fn main() { }\n", std::move(options));
    EXPECT_EQ(compiled.error, "generate: 1:0: value for override 'unused' must be of type u32");
}

} // namespace
