#include "UnitTests/WGSLFrontEnd/ParserTestSupport.h"

#include "WGSL/AST/ASTAttribute.h"
#include "WGSL/AST/ASTScopedVisitor.h"
#include "WGSL/AST/ASTVisitor.h"
#include "WGSL/ContextProvider.h"
#include "orrin/TypeCasts.h"

#include <gtest/gtest.h>

#include <string>

using namespace ParserTestSupport;
using namespace WGSL;

namespace {

Parsed parseOrFail(const char* text)
{
    auto parsed = parseText(narrow(text));
    EXPECT_FALSE(parsed.result.has_value());
    return parsed;
}

// Writes down the names of identifier expressions and the attributes it meets, in visiting order.
class RecordingVisitor : public AST::Visitor {
public:
    using AST::Visitor::visit;

    void visit(AST::Identifier& identifier) override { record(identifier.id()); }
    void visit(AST::StageAttribute&) override { record("@stage"_s); }
    void visit(AST::LocationAttribute& attribute) override
    {
        record("@location"_s);
        AST::Visitor::visit(attribute);
    }
    void visit(AST::BuiltinAttribute&) override { record("@builtin"_s); }
    void visit(AST::DiagnosticAttribute&) override { record("@diagnostic"_s); }
    void visit(AST::DiagnosticDirective&) override { record("directive"_s); }

    std::string text;

protected:
    void record(const Orrin::String& name)
    {
        if (!text.empty())
            text += " ";
        text += name.utf8().data();
    }
};

} // namespace

TEST(Visitor, EmptyModule)
{
    auto parsed = parseOrFail("");
    RecordingVisitor visitor;
    visitor.visit(*parsed.shaderModule);
    EXPECT_TRUE(visitor.text.empty());
    EXPECT_FALSE(visitor.hasError());
    EXPECT_TRUE(visitor.result().has_value());
}

TEST(Visitor, FixedOrder)
{
    auto parsed = parseOrFail(
        "diagnostic(off, derivative_uniformity);\n"
        "@vertex fn f(@location(l) p: T) -> @builtin(position) R { for (a = 0; b; c()) { d = e; } }\n"
        "fn g() { @diagnostic(off, derivative_uniformity) if h { i(); } else if j {} loop { k(); continuing { m(); break if n; } } }\n"
        "fn s() { switch o { default { p(); } case q { r(); } case t {} } }");
    RecordingVisitor visitor;
    visitor.visit(*parsed.shaderModule);
    // Attributes before parameters, return attributes after them, then the return type, then the
    // body; a for statement's initializer, test, update, body. Function names, parameter names and
    // the default clause's place in the source are not what drives the walk.
    EXPECT_EQ(visitor.text,
        "directive @stage @location l T @builtin R a b c d e "
        "@diagnostic h i j k m n "
        "o q r t p");
}

TEST(Visitor, CallStatementGoesStraightToTheCall)
{
    class CountingVisitor : public AST::Visitor {
    public:
        using AST::Visitor::visit;
        void visit(AST::Expression& expression) override
        {
            if (Orrin::is<AST::CallExpression>(expression))
                ++callsThroughFamily;
            AST::Visitor::visit(expression);
        }
        void visit(AST::CallExpression& call) override
        {
            ++calls;
            AST::Visitor::visit(call);
        }
        unsigned callsThroughFamily { 0 };
        unsigned calls { 0 };
    };
    auto parsed = parseOrFail("fn f() { g(h()); }");
    CountingVisitor visitor;
    visitor.visit(*parsed.shaderModule);
    EXPECT_EQ(visitor.calls, 2u);
    EXPECT_EQ(visitor.callsThroughFamily, 1u);
}

TEST(Visitor, LatchStopsTheWalk)
{
    class FailingVisitor : public RecordingVisitor {
    public:
        using RecordingVisitor::visit;
        void visit(AST::Identifier& identifier) override
        {
            RecordingVisitor::visit(identifier);
            if (identifier.id() == "b"_s) {
                setError(CompilationMessage("first"_s, identifier.span()));
                setError(CompilationMessage("second"_s, identifier.span()));
            }
        }
    };
    auto parsed = parseOrFail("const x = a + b + c; fn f() { d = 1; }");
    FailingVisitor visitor;
    visitor.visit(*parsed.shaderModule);
    EXPECT_EQ(visitor.text, "a b");
    ASSERT_TRUE(visitor.hasError());
    auto result = visitor.result();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "second"_s);
    EXPECT_EQ(result.error().span(), SourceSpan(1, 14, 14, 2));
}

TEST(Visitor, NodesOfAnotherFamilyAreIgnored)
{
    auto parsed = parseOrFail("fn f(p: i32) {}");
    auto& function = Orrin::downcast<AST::Function>(parsed.shaderModule->declarations()[0].get());
    RecordingVisitor visitor;
    // A parameter handed to the expression family is not an expression: nothing happens.
    visitor.visit(reinterpret_cast<AST::Expression&>(function.parameters()[0].get()));
    EXPECT_TRUE(visitor.text.empty());
    EXPECT_FALSE(visitor.hasError());
}

namespace {

// Declares every variable and parameter it meets and looks every identifier expression up.
class ScopeRecorder : public AST::ScopedVisitor<int> {
public:
    using AST::ScopedVisitor<int>::visit;

    // Types are identifier expressions too; only values are looked up here.
    void visit(AST::Parameter& parameter) override { introduceVariable(parameter.name().id(), ++m_counter); }
    void visit(AST::Variable& variable) override
    {
        if (auto* initializer = variable.maybeInitializer())
            visit(*initializer);
        if (!introduceVariable(variable.name().id(), ++m_counter))
            record(variable.name().id(), "redeclared");
    }
    void visit(AST::Identifier& identifier) override
    {
        auto* value = readVariable(identifier.id());
        record(identifier.id(), value ? std::to_string(*value) : std::string("-"));
    }

    std::string text;

private:
    void record(const Orrin::String& name, const std::string& what)
    {
        if (!text.empty())
            text += " ";
        text += std::string(name.utf8().data()) + "=" + what;
    }

    int m_counter { 0 };
};

} // namespace

TEST(ScopedVisitor, BlocksLoopsAndFunctions)
{
    auto parsed = parseOrFail(
        "var<private> g = 0;\n"
        "fn f(p: i32) { var g = p; { var g = g; _ = g; } _ = g; var g = 1;\n"
        "  for (var i = 0; i; i++) { _ = i; } _ = i;\n"
        "  loop { var b = 0; continuing { var c = b; break if c; } } _ = b; _ = c; }\n"
        "fn h() { _ = p; _ = g; }");
    ScopeRecorder recorder;
    recorder.visit(*parsed.shaderModule);
    EXPECT_EQ(recorder.text,
        // In f: the parameter is 2, the local g (3) shadows the module's (1) until its block ends.
        "p=2 g=3 g=4 g=3 g=redeclared "
        "i=6 i=6 i=6 i=- "
        "b=7 c=8 b=- c=- "
        // In h: the parameter is gone, the module-scope g is found again.
        "p=- g=1");
}

TEST(ContextProvider, GlobalsAreConsultedLast)
{
    Orrin::HashMap<Orrin::String, int> globals;
    globals.add("i32"_s, 1);
    globals.add("f32"_s, 2);
    ContextProvider<int> provider(globals);
    EXPECT_EQ(*provider.readVariable("i32"_s), 1);
    EXPECT_EQ(provider.readVariable("u32"_s), nullptr);
    // A module-scope declaration shadows the global name.
    ASSERT_NE(provider.introduceVariable("f32"_s, 3), nullptr);
    EXPECT_EQ(*provider.readVariable("f32"_s), 3);
    {
        ContextProvider<int>::ContextScope scope(&provider);
        EXPECT_EQ(*provider.readVariable("f32"_s), 3);
        EXPECT_NE(provider.introduceVariable("i32"_s, 4), nullptr);
        EXPECT_EQ(provider.introduceVariable("i32"_s, 5), nullptr);
        EXPECT_EQ(*provider.readVariable("i32"_s), 4);
    }
    EXPECT_EQ(*provider.readVariable("i32"_s), 1);
}
