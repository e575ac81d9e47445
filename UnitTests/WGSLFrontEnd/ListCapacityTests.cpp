/*
 * Parses one WGSL text in both character widths and walks the tree, requiring that the capacity of
 * each list it meets equals its size, so that no spare slots stay behind after parsing. The
 * visitor overrides the visit of node kinds that own lists: an override checks its own lists, then
 * calls the base visit, which carries the walk on to the children. Two totals gathered on the way
 * show afterwards that the walk really got down into the tree, since a walk that met no list would
 * pass otherwise.
 */
#include "UnitTests/WGSLFrontEnd/ParserTestSupport.h"

#include "WGSL/AST/ASTAttribute.h"
#include "WGSL/AST/ASTVisitor.h"

#include <gtest/gtest.h>

#include <string>

using namespace ParserTestSupport;
using namespace WGSL;

namespace {

// Checks every node list of a tree holding as many slots as elements, and what the lists hold, by kind.
class ListChecker final : public AST::Visitor {
public:
    using AST::Visitor::visit;

    // A template because the lists hold different element types. An empty list has to report
    // capacity 0 as well.
    template<typename List>
    void check(const List& list, const char* what)
    {
        // Not fatal, so a failing list is reported by its name and the walk goes on to the others.
        EXPECT_EQ(list.capacity(), list.size()) << what;
        ++checked;
        elements += list.size();
    }

    void visit(AST::Function& function) override
    {
        check(function.parameters(), "parameters");
        check(function.attributes(), "function attributes");
        check(function.returnAttributes(), "return attributes");
        AST::Visitor::visit(function);
    }
    void visit(AST::Structure& structure) override
    {
        check(structure.members(), "members");
        AST::Visitor::visit(structure);
    }
    void visit(AST::Parameter& parameter) override
    {
        check(parameter.attributes(), "parameter attributes");
        AST::Visitor::visit(parameter);
    }
    void visit(AST::CallExpression& call) override
    {
        check(call.arguments(), "arguments");
        // Without this call the walk would end here: of max(x, min(y, clamp(x, y, 1.0))) only the
        // outer argument list would be checked.
        AST::Visitor::visit(call);
    }
    void visit(AST::ElaboratedTypeExpression& type) override
    {
        check(type.arguments(), "template arguments");
        AST::Visitor::visit(type);
    }
    void visit(AST::CompoundStatement& statement) override
    {
        check(statement.statements(), "statements");
        check(statement.attributes(), "block attributes");
        AST::Visitor::visit(statement);
    }
    void visit(AST::LoopStatement& loop) override
    {
        check(loop.body(), "loop body");
        // The continuing part is optional, so it is tested before its body is read.
        if (loop.continuing())
            check(loop.continuing()->body, "continuing body");
        AST::Visitor::visit(loop);
    }
    void visit(AST::SwitchStatement& statement) override
    {
        for (auto& clause : statement.clauses())
            check(clause.selectors, "selectors");
        // The default clause has its own accessor and is checked apart from the loop above.
        check(statement.defaultClause().selectors, "default selectors");
        AST::Visitor::visit(statement);
    }

    unsigned checked { 0 };
    size_t elements { 0 };
};

// Lists nested in lists, lists beside lists in one construct, empty lists and a list longer than the
// growth step of a list built by appending.
const char* const source = R"(
struct S { @align(16) a: vec4<f32>, b: array<u32, 4>, c: f32 }
@group(0) @binding(0) var<storage, read_write> buf: array<S>;
fn g(x: f32, @location(0) y: f32) -> @location(1) f32 { return max(x, min(y, clamp(x, y, 1.0))); }
@compute @workgroup_size(8, 1, 1) fn main(@builtin(global_invocation_id) id: vec3<u32>) {
  var t = g(1.0, 2.0);
  loop {
    t += 1.0; if (t > 3.0) { break; }
    continuing { t *= 2.0; t -= 1.0; break if t > 100.0; }
  }
  switch (id.x) { case 0u, 1u, 2u: { t = 0.0; } case 3u { } default { t = f32(id.y); } }
  buf[id.x].c = t; buf[id.y].c = t; buf[id.z].c = t; buf[0].c = t; buf[1].c = t; buf[2].c = t;
  buf[3].c = t; buf[4].c = t; buf[5].c = t; buf[6].c = t; buf[7].c = t; buf[8].c = t;
  buf[9].c = t; buf[10].c = t; buf[11].c = t; buf[12].c = t; buf[13].c = t; buf[14].c = t;
}
)";

TEST(ParserLists, EveryListHoldsExactlyItsElements)
{
    for (bool wide : { false, true }) {
        auto parsed = parseText(wide ? widen(source) : narrow(source));
        ASSERT_FALSE(parsed.result) << "width " << wide;
        // A new checker for each width, so the totals of the first round cannot satisfy the limits
        // of the second.
        ListChecker checker;
        // The qualified name picks the base visit for the module itself; the nodes below still
        // reach the overrides by virtual dispatch.
        checker.AST::Visitor::visit(*parsed.shaderModule);
        EXPECT_GT(checker.checked, 20u);
        // The members, the parameters, the statements of main and the arguments, at the least.
        EXPECT_GT(checker.elements, 50u);
    }
}

} // namespace
