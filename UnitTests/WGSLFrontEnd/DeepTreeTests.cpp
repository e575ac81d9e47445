#include "UnitTests/WGSLFrontEnd/ParserTestSupport.h"

#include "CompilerTestSupport.h"

#include "WGSL/AST/ASTScopedVisitor.h"
#include "WGSL/AST/ASTStringDumper.h"
#include "WGSL/AST/ASTVisitor.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

using namespace ParserTestSupport;
using namespace WGSL;

namespace {

// The parser bounds nesting but not chains, so these trees are as deep as they are long. Short chains must be
// walked whole; long ones must end in the walk's message, never in a crash.
constexpr const char* stackMessage = "program is nested too deeply for the stack";

struct Chain {
    const char* name;
    const char* head;
    const char* link;
    const char* tail;
    // What the dumper writes for the head, for each link and for the tail.
    const char* dumpHead;
    const char* dumpLink;
    const char* dumpTail;
};

const Chain chains[] = {
    { "Sum", "const x = 1", "+1", ";", "var x = 1", " + 1", ";\n" },
    { "FieldAccess", "const x = a", ".b", ";", "var x = a", ".b", ";\n" },
    { "IndexAccess", "const x = a", "[0]", ";", "var x = a", "[0]", ";\n" },
    { "InStatement", "fn f() { x = a", "*b", "; }", "fn f()\n{\n    x = a", " * b", ";\n}\n\n" },
    { "InAttribute", "@compute @workgroup_size(1", "-1", ") fn f() {}", "@compute @workgroup_size(1", " - 1", ")\nfn f()\n{}\n\n" },
};

void PrintTo(const Chain& chain, std::ostream* stream) { *stream << chain.name; }

std::string chainSource(const Chain& chain, unsigned links)
{
    return chain.head + repeat(chain.link, links) + chain.tail;
}

// A pass of the usual shape: a ScopedVisitor that works on each expression after visiting its children.
class CountingPass : public AST::ScopedVisitor<int> {
public:
    using AST::ScopedVisitor<int>::visit;
    void visit(AST::Expression& expression) override
    {
        AST::ScopedVisitor<int>::visit(expression);
        if (!hasError())
            ++expressions;
    }
    unsigned expressions { 0 };
};

void expectStackMessage(const AST::Visitor& visitor, size_t sourceLength)
{
    ASSERT_TRUE(visitor.hasError());
    auto result = visitor.result();
    EXPECT_EQ(result.error().message(), Orrin::String::fromLatin1(stackMessage));
    EXPECT_EQ(result.error().span().line, 1u);
    EXPECT_LT(result.error().span().offset, sourceLength);
}

// Where a chain is walked by tail calls, the walk may fit after all; then it must have seen the whole tree.
void expectWholeOrStackMessage(const CountingPass& pass, size_t sourceLength, unsigned links)
{
    if (pass.hasError())
        expectStackMessage(pass, sourceLength);
    else
        EXPECT_GE(pass.expressions, links);
}

} // namespace

class DeepTree : public testing::TestWithParam<Chain> { };

TEST_P(DeepTree, TenThousandLinksAreWalkedWhole)
{
    auto& chain = GetParam();
    constexpr unsigned links = 10000;
    auto parsed = parseText(narrow(chainSource(chain, links)));
    ASSERT_FALSE(parsed.result.has_value());

    AST::StringDumper dumper;
    dumper.visit(*parsed.shaderModule);
    EXPECT_FALSE(dumper.hasError());
    std::string expected = chain.dumpHead + repeat(chain.dumpLink, links) + chain.dumpTail;
    EXPECT_TRUE(dumper.toString() == Orrin::String::fromLatin1(expected.c_str())) << "dump differs";

    CountingPass pass;
    pass.visit(*parsed.shaderModule);
    EXPECT_FALSE(pass.hasError());
    EXPECT_GE(pass.expressions, links);
}

TEST_P(DeepTree, MillionLinksEndInTheStackMessage)
{
    auto& chain = GetParam();
    for (unsigned links : { 300000u, 1000000u }) {
        SCOPED_TRACE(links);
        std::string source = chainSource(chain, links);
        for (bool sixteenBit : { false, true }) {
            auto parsed = parseText(sixteenBit ? widen(source) : narrow(source));
            ASSERT_FALSE(parsed.result.has_value());

            AST::Visitor plain;
            plain.visit(*parsed.shaderModule);
            if (plain.hasError())
                expectStackMessage(plain, source.size());

            CountingPass pass;
            pass.visit(*parsed.shaderModule);
            expectWholeOrStackMessage(pass, source.size(), links);

            // The dumper writes after visiting a link's base: no chain of a million fits.
            AST::StringDumper dumper;
            dumper.visit(*parsed.shaderModule);
            if (links < 1000000 && !dumper.hasError())
                continue;
            expectStackMessage(dumper, source.size());
            std::string dump = dumper.toString().utf8().data();
            EXPECT_EQ(dump.substr(0, 2), "1:");
            EXPECT_EQ(dump.substr(dump.find(' ') + 1), stackMessage);
        }
    }
}

// A worker thread's stack is far smaller than the main thread's: the guard judges by the thread's own.
TEST_P(DeepTree, SmallWorkerStackEndsInTheMessage)
{
    auto& chain = GetParam();
    std::string shortSource = chainSource(chain, 50);
    std::string longSource = chainSource(chain, 100000);
    auto shortTree = parseText(narrow(shortSource));
    auto longTree = parseText(narrow(longSource));
    ASSERT_FALSE(shortTree.result.has_value());
    ASSERT_FALSE(longTree.result.has_value());
    CompilerTest::runOnStack(256 * 1024, [&] {
        CountingPass shortPass;
        shortPass.visit(*shortTree.shaderModule);
        EXPECT_FALSE(shortPass.hasError());

        CountingPass longPass;
        longPass.visit(*longTree.shaderModule);
        expectWholeOrStackMessage(longPass, longSource.size(), 100000);

        AST::StringDumper dumper;
        dumper.visit(*longTree.shaderModule);
        expectStackMessage(dumper, longSource.size());
    });
}

INSTANTIATE_TEST_SUITE_P(, DeepTree, testing::ValuesIn(chains), [](const auto& info) { return std::string(info.param.name); });
