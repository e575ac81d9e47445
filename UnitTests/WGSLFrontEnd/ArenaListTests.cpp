#include "UnitTests/WGSLFrontEnd/ParserTestSupport.h"

#include "WGSL/AST/ASTBuilder.h"
#include "WGSL/CompilationScope.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace ParserTestSupport;
using namespace WGSL;

namespace {

template<typename List>
std::vector<const void*> elementsOf(const List& list)
{
    std::vector<const void*> elements;
    for (auto& element : list)
        elements.push_back(&element.get());
    return elements;
}

AST::CompoundStatement& bodyOf(ShaderModule& module, unsigned declaration)
{
    return Orrin::downcast<AST::Function>(module.declarations()[declaration].get()).body();
}

// A list the arena lends takes its room from the current slab, right after what came before.
TEST(ArenaLists, ShortListsTakeTheirRoomFromTheArena)
{
    AST::Builder builder;
    auto& literal = builder.construct<AST::BoolLiteral>(SourceSpan(), true);
    uint32_t before = builder.offset();
    auto list = builder.makeList<AST::Expression>(3);
    EXPECT_EQ(builder.slabCount(), 1u);
    EXPECT_EQ(builder.offset(), ((before + 7) & ~7u) + 8 + 3 * sizeof(void*));
    EXPECT_EQ(list.capacity(), 3u);
    for (int i = 0; i < 4; ++i)
        list.append(literal);
    EXPECT_EQ(list.size(), 4u);

    // A long list gets a heap block and leaves the slab alone.
    before = builder.offset();
    auto longList = builder.makeList<AST::Expression>(4000);
    EXPECT_EQ(builder.offset(), before);
    EXPECT_EQ(longList.capacity(), 4000u);

    EXPECT_EQ(builder.makeList<AST::Expression>(0).capacity(), 0u);
}

// Nodes built inside a scope, with lists in slabs the scope opened, die with the rollback; the slabs are
// kept and filled again by the next build.
TEST(ArenaLists, RolledBackListsGoWithTheirNodes)
{
    AST::Builder builder;
    auto state = builder.saveCurrentState();
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 3000; ++i) {
            auto arguments = builder.makeList<AST::Expression>(2);
            arguments.append(builder.construct<AST::BoolLiteral>(SourceSpan(), true));
            arguments.append(builder.construct<AST::BoolLiteral>(SourceSpan(), false));
            auto& target = builder.construct<AST::IdentifierExpression>(SourceSpan(), AST::Identifier::make(Orrin::String::fromLatin1("f")));
            builder.construct<AST::CallExpression>(SourceSpan(), target, std::move(arguments));
        }
        EXPECT_GT(builder.slabCount(), 4u);
        builder.restore(AST::Builder::State(state));
        EXPECT_EQ(builder.nodeCount(), 0u);
    }
}

// The parser's lists are lent by the module's arena. Growing them inside a compilation scope moves them to
// the heap; closing the scope gives back exactly the elements they had, and the lists still work afterwards.
TEST(ArenaLists, EditsOfParsedListsAreUndoneExactly)
{
    auto parsed = parseText(narrow(R"(
fn f(a: i32, b: i32) -> i32 { return max(a, b); }
fn g() { var x = f(1, 2); x = f(x, 3); x = f(x, 4); }
)"));
    ASSERT_FALSE(parsed.result);
    auto& module = *parsed.shaderModule;
    auto& statements = bodyOf(module, 1).statements();
    auto& parameters = Orrin::downcast<AST::Function>(module.declarations()[0].get()).parameters();
    auto& returned = Orrin::downcast<AST::ReturnStatement>(bodyOf(module, 0).statements()[0].get());
    auto& arguments = Orrin::downcast<AST::CallExpression>(*returned.maybeExpression()).arguments();
    auto originalStatements = elementsOf(statements);
    auto originalParameters = elementsOf(parameters);
    auto originalArguments = elementsOf(arguments);
    ASSERT_EQ(originalStatements.size(), 3u);
    ASSERT_EQ(originalArguments.size(), 2u);

    for (int round = 0; round < 2; ++round) {
        {
            CompilationScope scope(module);
            auto& extra = module.astBuilder().construct<AST::BreakStatement>(SourceSpan());
            module.append(statements, std::ref(static_cast<AST::Statement&>(extra)));
            module.insert(statements, 0, std::ref(static_cast<AST::Statement&>(extra)));
            module.remove(statements, 2);
            EXPECT_EQ(statements.size(), 4u);
            module.clear(parameters);
            EXPECT_TRUE(parameters.isEmpty());
            AST::ReferenceWrapperVector<AST::Expression> more { arguments[1], arguments[0] };
            module.insertVector(arguments, 1, more);
            EXPECT_EQ(arguments.size(), 4u);
        }
        EXPECT_EQ(elementsOf(statements), originalStatements);
        EXPECT_EQ(elementsOf(parameters), originalParameters);
        EXPECT_EQ(elementsOf(arguments), originalArguments);
    }
    // Outside any scope an edit stays; the list that left the arena for the heap keeps working.
    module.append(arguments, arguments[0]);
    EXPECT_EQ(arguments.size(), 3u);
    EXPECT_EQ(&arguments[2].get(), originalArguments[0]);
}

// A list too long to be lent is parsed whole all the same.
TEST(ArenaLists, LongParsedListsKeepEveryElement)
{
    std::string source = "fn g() {" + repeat(" _ = 1;", 3000) + " }";
    auto parsed = parseText(narrow(source));
    ASSERT_FALSE(parsed.result);
    auto& statements = bodyOf(*parsed.shaderModule, 0).statements();
    EXPECT_EQ(statements.size(), 3000u);
    EXPECT_EQ(statements.capacity(), 3000u);
}

} // namespace
