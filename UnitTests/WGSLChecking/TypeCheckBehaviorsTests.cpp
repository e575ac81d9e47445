/*
 * Tests the control-flow analysis of the WGSL type checker from three sides. One table of sources
 * pins the error messages and their positions; a second pins the flags and behaviour sets stored
 * on the tree, which a collecting visitor gathers so that a row can name a node by its index. The
 * last test feeds seeded random bodies to the checker and compares the continue flags on those
 * that pass with flags a separate visitor derives from the nesting alone. Both visitors keep raw
 * pointers into the tree, so the checked module has to outlive them.
 */
#include "TypeCheckTestSupport.h"

#include "WGSL/AST/AST.h"
#include "WGSL/AST/ASTVisitor.h"
#include "orrin/TypeCasts.h"

#include <set>
#include <string>
#include <vector>

using namespace TypeCheckTestSupport;

namespace {

const std::vector<CheckCase>& behaviorMessageCases()
{
    // Neighbouring rows often differ in one detail to show where a rule turns. A for with no
    // condition whose body returns needs no return after it, but "for (; true; )" does: a
    // condition counts as a way out whatever its value, and so does that of "while true". A switch
    // ends the function only if none of its clauses can leave it, so a single empty or breaking
    // case brings back the missing return.
    static const std::vector<CheckCase> cases = {
        // break
        { inFunction("if true { break; }"), "break statement must be in a loop or switch case", 2, 10 },
        { inFunction("break;"), "break statement must be in a loop or switch case", 2, 0 },
        // A break at the top level of a continuing block spans from the loop keyword on.
        { inFunction("loop {\ncontinuing {\nbreak;\n}\n}"), "`break` must not be used to exit from a continuing block. Use `break-if` instead", 2, 0 },
        { inFunction("loop {\nbreak;\ncontinuing {\nif true {\nbreak;\n}\n}\n}"), "`break` must not be used to exit from a continuing block. Use `break-if` instead", 6, 0 },
        { inFunction("loop {\ncontinuing {\nswitch 1 {\ndefault: {\nbreak;\n}\n}\nbreak if true;\n}\n}"), "", 0, 0 },
        { inFunction("loop {\ncontinuing {\nloop {\nbreak;\n}\nbreak if true;\n}\n}"), "", 0, 0 },
        { inFunction("switch 1 {\ndefault: {\nbreak;\n}\n}\nwhile true {\nbreak;\n}\nfor (;;) {\nbreak;\n}"), "", 0, 0 },
        // continue
        { inFunction("switch 1 {default: {   continue;}}"), "continue statement must be in a loop", 2, 23 },
        { inFunction("continue;"), "continue statement must be in a loop", 2, 0 },
        { inFunction("loop {\ncontinuing {\ncontinue;\n}\n}"), "continuing blocks must not contain a continue statement", 4, 0 },
        { inFunction("loop {\ncontinuing {\nswitch 1 {\ndefault: {\ncontinue;\n}\n}\n}\n}"), "continuing blocks must not contain a continue statement", 6, 0 },
        { inFunction("loop {\nbreak;\ncontinuing {\nfor (; false; ) {\ncontinue;\n}\nwhile false {\ncontinue;\n}\n}\n}"), "", 0, 0 },
        // return
        { inFunction("loop {\ncontinuing {\nreturn;\n}\n}"), "continuing blocks must not contain a return statement", 4, 0 },
        { inFunction("loop {\ncontinuing {\nloop {\nreturn;\n}\nbreak if true;\n}\n}"), "continuing blocks must not contain a return statement", 5, 0 },
        { inFunction("loop {\ncontinuing {\nswitch 1 {\ndefault: {\nreturn;\n}\n}\n}\n}"), "continuing blocks must not contain a return statement", 6, 0 },
        // Loops that cannot exit.
        { inFunction("loop {\n}"), "loop does not exit", 2, 0 },
        { inFunction("loop {\ncontinue;\n}"), "loop does not exit", 2, 0 },
        { inFunction("loop {\nif true {\ncontinue;\n}\n}"), "loop does not exit", 2, 0 },
        { inFunction("loop {\nswitch 1 {\ndefault: {\nbreak;\n}\n}\n}"), "loop does not exit", 2, 0 },
        { inFunction("loop {\nloop {\nbreak;\n}\n}"), "loop does not exit", 2, 0 },
        { inFunction("loop {\nreturn;\n}\nloop {\nif true {\nbreak;\n}\n}\nloop {\ncontinuing {\nbreak if false;\n}\n}"), "", 0, 0 },
        { inFunction("for (;;) {\n}"), "for-loop does not exit", 2, 0 },
        { inFunction("for (var i = 0;; i++) {\nif true {\ncontinue;\n}\n}"), "for-loop does not exit", 2, 0 },
        { inFunction("for (;;) {\nreturn;\n}\nfor (;;) {\nif true {\nbreak;\n}\n}\nfor (; false; ) {\n}\nwhile true {\n}"), "", 0, 0 },
        // Statements after one that cannot fall through are analysed all the same.
        { inFunction("return;\nbreak;"), "break statement must be in a loop or switch case", 3, 0 },
        { "fn f() -> i32 {\nreturn 1;\nloop {\n}\n}", "loop does not exit", 3, 0 },
        // Missing return.
        { "fn f1(x: f32) -> f32 { }", "missing return at end of function", 1, 0 },
        { "fn f() -> f32 {\nloop {\nreturn 1.0;\n}\n}", "", 0, 0 },
        { "fn f() -> f32 {\nloop {\nif true {\nbreak;\n}\nreturn 1.0;\n}\n}", "missing return at end of function", 1, 0 },
        { "fn f() -> i32 {\nif true {\nreturn 1;\n} else {\nreturn 2;\n}\n}", "", 0, 0 },
        { "fn f() -> i32 {\nif true {\nreturn 1;\n} else if false {\nreturn 2;\n}\n}", "missing return at end of function", 1, 0 },
        { "fn f() -> i32 {\nif true {\nreturn 1;\n} else if false {\nreturn 2;\n} else {\nreturn 3;\n}\n}", "", 0, 0 },
        { "fn f() -> i32 {\nwhile true {\nreturn 1;\n}\n}", "missing return at end of function", 1, 0 },
        { "fn f() -> i32 {\nfor (;;) {\nreturn 1;\n}\n}", "", 0, 0 },
        { "fn f() -> i32 {\nfor (; true; ) {\nreturn 1;\n}\n}", "missing return at end of function", 1, 0 },
        { "fn f() -> i32 {\nswitch 1 {\ndefault: {\nreturn 1;\n}\n}\n}", "", 0, 0 },
        { "fn f() -> i32 {\nswitch 1 {\ncase 1: {\nbreak;\n}\ndefault: {\nreturn 1;\n}\n}\n}", "missing return at end of function", 1, 0 },
        { "fn f() -> i32 {\nswitch 1 {\ncase 1: {\n}\ndefault: {\nreturn 1;\n}\n}\n}", "missing return at end of function", 1, 0 },
        { "fn f() -> i32 {\nloop {\ncontinuing {\nbreak if true;\n}\n}\n}", "missing return at end of function", 1, 0 },
        // A continuing block that the body never reaches cannot end the loop; its errors still count.
        { "fn f() -> u32 {\nloop {\nreturn 1u;\ncontinuing {\nbreak if true;\n}\n}\n}", "", 0, 0 },
        { "fn f() -> u32 {\nloop {\nif true {\nreturn 1u;\n}\ncontinuing {\nbreak if true;\n}\n}\n}", "missing return at end of function", 1, 0 },
        { inFunction("loop {\nreturn;\ncontinuing {\nreturn;\n}\n}"), "continuing blocks must not contain a return statement", 5, 0 },
        { "fn f() -> i32 {\n{\nreturn 1;\n}\n}", "", 0, 0 },
        { "fn f() -> i32 {\nreturn 1;\nlet x = 2;\n}", "", 0, 0 },
        { "@must_use\nfn f() -> i32 {\nlet x = 2;\n}", "missing return at end of function", 2, 0 },
        // Type errors come first: the analysis runs after the whole body is typed.
        { inFunction("break;\nlet z = 1;\nz = 2;"), "cannot assign to a value of type 'i32'", 4, 2 },
    };
    return cases;
}

// The nodes of one kind in walk order, for the flag rows below.
class NodeCollector : public WGSL::AST::Visitor {
public:
    using WGSL::AST::Visitor::visit;

    // Records the node before descending, so an outer loop gets a lower index than the loops
    // inside it; rows with an index above 0 rely on that. The base call does the descending, and
    // without it nested statements would not be collected.
    void visit(WGSL::AST::LoopStatement& statement) override
    {
        loops.push_back(&statement);
        WGSL::AST::Visitor::visit(statement);
    }
    void visit(WGSL::AST::SwitchStatement& statement) override
    {
        switches.push_back(&statement);
        WGSL::AST::Visitor::visit(statement);
    }
    void visit(WGSL::AST::ContinueStatement& statement) override
    {
        continues.push_back(&statement);
        WGSL::AST::Visitor::visit(statement);
    }
    void visit(WGSL::AST::ForStatement& statement) override
    {
        fors.push_back(&statement);
        WGSL::AST::Visitor::visit(statement);
    }
    void visit(WGSL::AST::WhileStatement& statement) override
    {
        whiles.push_back(&statement);
        WGSL::AST::Visitor::visit(statement);
    }
    void visit(WGSL::AST::IfStatement& statement) override
    {
        ifs.push_back(&statement);
        WGSL::AST::Visitor::visit(statement);
    }
    void visit(WGSL::AST::Function& function) override
    {
        bodies.push_back(&function.body());
        WGSL::AST::Visitor::visit(function);
    }

    // The lists borrow nodes from the module's tree and own nothing, so they are valid only while
    // the CheckedModule lives. No null is stored, which lets factValue use null for a missing
    // node.
    std::vector<WGSL::AST::LoopStatement*> loops;
    std::vector<WGSL::AST::SwitchStatement*> switches;
    std::vector<WGSL::AST::ContinueStatement*> continues;
    std::vector<WGSL::AST::ForStatement*> fors;
    std::vector<WGSL::AST::WhileStatement*> whiles;
    std::vector<WGSL::AST::IfStatement*> ifs;
    std::vector<WGSL::AST::CompoundStatement*> bodies;
};

// Selects both the list in NodeCollector and the accessor that factValue reads. Some names differ
// from those on the nodes: IsOutermostContinueSwitch reads forwardsContinueToLoop,
// IsInnerContinueSwitch reads forwardsContinueOutward and CrossesSwitch reads
// isFromSwitchToContinuing.
enum class Fact {
    HasContinueInSwitch, // loop
    IsOutermostContinueSwitch, // switch
    IsInnerContinueSwitch, // switch
    CrossesSwitch, // continue
    LoopBehaviors,
    LoopBodyBehaviors,
    SwitchBehaviors,
    ForBehaviors,
    WhileBehaviors,
    IfBehaviors,
    BodyBehaviors, // a function's body
};

// As the rows show, a return gives R, a break B, a continue C, and a statement that runs on to the
// next one N. The values must equal the bits of toRaw(), since the results are compared as plain
// numbers: B | N is 10.
constexpr uint8_t R = 1, B = 2, C = 4, N = 8;

// One row asks one question about one node. A flag and a set share the unsigned field, so true and
// R are both 1 and only the fact tells which is meant.
struct FactCase {
    std::string source;
    Fact fact;
    unsigned index; // among the nodes of the fact's kind, in walk order
    unsigned expected; // a bool, or a set of R, B, C and N
};

// The basic shape: one switch lies between the continue and a loop that has a continuing block.
// The break-if gives the loop a way out, as a loop without one is rejected and leaves no flags to
// read.
const std::string continueInSwitchInLoop = inFunction("loop {\nswitch 1 {\ndefault: {\ncontinue;\n}\n}\ncontinuing {\nbreak if true;\n}\n}");
// With no continuing block there is no break-if either, so the if with a break lets this loop
// exit.
const std::string continueInSwitchInLoopWithoutContinuing = inFunction("loop {\nif true {\nbreak;\n}\nswitch 1 {\ndefault: {\ncontinue;\n}\n}\n}");
const std::string continueInSwitchInFor = inFunction("for (; false; ) {\nswitch 1 {\ndefault: {\ncontinue;\n}\n}\n}");
const std::string continueInSwitchInWhile = inFunction("while false {\nswitch 1 {\ndefault: {\ncontinue;\n}\n}\n}");
const std::string continueInNestedSwitches = inFunction("loop {\nswitch 1 {\ncase 1: {\nswitch 2 {\ndefault: {\nswitch 3 {\ndefault: {\ncontinue;\n}\n}\n}\n}\n}\ndefault: {\n}\n}\ncontinuing {\nbreak if true;\n}\n}");
// The switch stands beside the continue, not around it, so it must stay unmarked although the loop
// has a continuing block.
const std::string continueDirectlyInLoop = inFunction("loop {\nif true {\ncontinue;\n}\nswitch 1 {\ndefault: {\n}\n}\ncontinuing {\nbreak if true;\n}\n}");
const std::string continueOfForInSwitch = inFunction("loop {\nswitch 1 {\ndefault: {\nfor (; false; ) {\ncontinue;\n}\n}\n}\ncontinuing {\nbreak if true;\n}\n}");
// In walk order loop 0 and switch 0 are the outer pair, loop 1 and switch 1 the inner pair. The
// continue belongs to the inner loop, so only the inner pair is marked.
const std::string continueOfInnerLoop = inFunction("loop {\nswitch 1 {\ndefault: {\nloop {\nswitch 2 {\ndefault: {\ncontinue;\n}\n}\ncontinuing {\nbreak if true;\n}\n}\n}\n}\ncontinuing {\nbreak if true;\n}\n}");

const std::vector<FactCase>& factCases()
{
    // In the first source the only clause ends in a continue, so the switch and the loop body are
    // both C, or 4. The continue leads into the continuing block, whose break-if ends the loop, so
    // the loop as a whole is N, or 8. Where the body returns before a continuing block with a
    // break-if, that block is not reached and both sets stay R.
    static const std::vector<FactCase> cases = {
        // A continue that leaves a switch to reach a continuing block.
        { continueInSwitchInLoop, Fact::HasContinueInSwitch, 0, true },
        { continueInSwitchInLoop, Fact::IsOutermostContinueSwitch, 0, true },
        { continueInSwitchInLoop, Fact::IsInnerContinueSwitch, 0, false },
        { continueInSwitchInLoop, Fact::CrossesSwitch, 0, true },
        { continueInSwitchInLoop, Fact::LoopBodyBehaviors, 0, C },
        { continueInSwitchInLoop, Fact::LoopBehaviors, 0, N },
        { continueInSwitchInLoop, Fact::SwitchBehaviors, 0, C },
        // Without a continuing block, or in a for or while statement, nothing is marked.
        { continueInSwitchInLoopWithoutContinuing, Fact::HasContinueInSwitch, 0, false },
        { continueInSwitchInLoopWithoutContinuing, Fact::IsOutermostContinueSwitch, 0, false },
        { continueInSwitchInLoopWithoutContinuing, Fact::CrossesSwitch, 0, false },
        { continueInSwitchInFor, Fact::IsOutermostContinueSwitch, 0, false },
        { continueInSwitchInFor, Fact::IsInnerContinueSwitch, 0, false },
        { continueInSwitchInFor, Fact::CrossesSwitch, 0, false },
        { continueInSwitchInWhile, Fact::IsOutermostContinueSwitch, 0, false },
        { continueInSwitchInWhile, Fact::CrossesSwitch, 0, false },
        // The switch next to the loop runs the continuing block; the ones inside it pass the continue on.
        { continueInNestedSwitches, Fact::HasContinueInSwitch, 0, true },
        { continueInNestedSwitches, Fact::IsOutermostContinueSwitch, 0, true },
        { continueInNestedSwitches, Fact::IsInnerContinueSwitch, 0, false },
        { continueInNestedSwitches, Fact::IsOutermostContinueSwitch, 1, false },
        { continueInNestedSwitches, Fact::IsInnerContinueSwitch, 1, true },
        { continueInNestedSwitches, Fact::IsOutermostContinueSwitch, 2, false },
        { continueInNestedSwitches, Fact::IsInnerContinueSwitch, 2, true },
        { continueInNestedSwitches, Fact::CrossesSwitch, 0, true },
        // A continue that crosses no switch, or stops at a nearer loop.
        { continueDirectlyInLoop, Fact::HasContinueInSwitch, 0, false },
        { continueDirectlyInLoop, Fact::IsOutermostContinueSwitch, 0, false },
        { continueDirectlyInLoop, Fact::CrossesSwitch, 0, false },
        { continueOfForInSwitch, Fact::HasContinueInSwitch, 0, false },
        { continueOfForInSwitch, Fact::IsOutermostContinueSwitch, 0, false },
        { continueOfForInSwitch, Fact::CrossesSwitch, 0, false },
        { continueOfInnerLoop, Fact::HasContinueInSwitch, 0, false },
        { continueOfInnerLoop, Fact::HasContinueInSwitch, 1, true },
        { continueOfInnerLoop, Fact::IsOutermostContinueSwitch, 0, false },
        { continueOfInnerLoop, Fact::IsInnerContinueSwitch, 0, false },
        { continueOfInnerLoop, Fact::IsOutermostContinueSwitch, 1, true },
        { continueOfInnerLoop, Fact::IsInnerContinueSwitch, 1, false },
        { continueOfInnerLoop, Fact::CrossesSwitch, 0, true },
        // Behaviours recorded on the nodes.
        { inFunction("loop {\nreturn;\n}"), Fact::LoopBehaviors, 0, R },
        { inFunction("loop {\nreturn;\n}"), Fact::LoopBodyBehaviors, 0, R },
        { inFunction("loop {\nreturn;\n}"), Fact::BodyBehaviors, 0, R },
        { inFunction("loop {\nif true {\nbreak;\n}\n}"), Fact::LoopBehaviors, 0, N },
        { inFunction("loop {\nif true {\nbreak;\n}\n}"), Fact::LoopBodyBehaviors, 0, B | N },
        { inFunction("loop {\nif true {\nbreak;\n}\n}"), Fact::IfBehaviors, 0, B | N },
        { inFunction("loop {\ncontinuing {\nbreak if true;\n}\n}"), Fact::LoopBehaviors, 0, N },
        { inFunction("loop {\ncontinuing {\nbreak if true;\n}\n}"), Fact::LoopBodyBehaviors, 0, N },
        { inFunction("loop {\nif true {\nreturn;\n}\ncontinuing {\nbreak if true;\n}\n}"), Fact::LoopBehaviors, 0, R | N },
        { inFunction("loop {\nreturn;\ncontinuing {\nbreak if true;\n}\n}"), Fact::LoopBehaviors, 0, R },
        { inFunction("loop {\nreturn;\ncontinuing {\nbreak if true;\n}\n}"), Fact::LoopBodyBehaviors, 0, R },
        { inFunction("loop {\ncontinue;\ncontinuing {\nbreak if true;\n}\n}"), Fact::LoopBehaviors, 0, N },
        { inFunction("while true {\nreturn;\n}"), Fact::WhileBehaviors, 0, R | N },
        { inFunction("while true {\n}"), Fact::WhileBehaviors, 0, N },
        { inFunction("for (;;) {\nreturn;\n}"), Fact::ForBehaviors, 0, R },
        { inFunction("for (;;) {\nif true {\nbreak;\n}\nreturn;\n}"), Fact::ForBehaviors, 0, R | N },
        { inFunction("for (; true; ) {\ncontinue;\n}"), Fact::ForBehaviors, 0, N },
        { inFunction("switch 1 {\ncase 1: {\nreturn;\n}\ndefault: {\nbreak;\n}\n}"), Fact::SwitchBehaviors, 0, R | N },
        { inFunction("switch 1 {\ndefault: {\nreturn;\n}\n}"), Fact::SwitchBehaviors, 0, R },
        { inFunction("switch 1 {\ndefault: {\nreturn;\n}\n}"), Fact::BodyBehaviors, 0, R },
        { inFunction("if true {\nreturn;\n}"), Fact::IfBehaviors, 0, R | N },
        { inFunction("if true {\nreturn;\n} else {\nreturn;\n}"), Fact::IfBehaviors, 0, R },
        { inFunction("if true {\nreturn;\n} else if false {\n}"), Fact::IfBehaviors, 0, R | N },
        { inFunction("if true {\nreturn;\n} else if false {\n}"), Fact::IfBehaviors, 1, N },
        { inFunction("return;\nlet x = 1;"), Fact::BodyBehaviors, 0, R },
        { inFunction("let x = 1;"), Fact::BodyBehaviors, 0, N },
    };
    return cases;
}

// Reads the value that the row asks for. Since 0 is also the answer for a false flag, a missing
// node is reported through found; the caller must test it first, or a wrong index would satisfy a
// row that expects false.
unsigned factValue(NodeCollector& nodes, const FactCase& testCase, bool& found)
{
    found = true;
    // The return type is spelled out because one path returns a node pointer and the other
    // nullptr, which deduction would not unite. With one loop collected, index 1 is out of range
    // and gives null.
    auto pick = [&](auto& list) -> std::remove_reference_t<decltype(list[0])> {
        if (testCase.index < list.size())
            return list[testCase.index];
        found = false;
        return nullptr;
    };
    switch (testCase.fact) {
    case Fact::HasContinueInSwitch:
        if (auto* loop = pick(nodes.loops))
            return loop->hasContinueFromSwitch();
        break;
    case Fact::IsOutermostContinueSwitch:
        if (auto* statement = pick(nodes.switches))
            return statement->forwardsContinueToLoop();
        break;
    case Fact::IsInnerContinueSwitch:
        if (auto* statement = pick(nodes.switches))
            return statement->forwardsContinueOutward();
        break;
    case Fact::CrossesSwitch:
        if (auto* statement = pick(nodes.continues))
            return statement->isFromSwitchToContinuing();
        break;
    case Fact::LoopBehaviors:
        if (auto* loop = pick(nodes.loops))
            return loop->behaviors().toRaw();
        break;
    case Fact::LoopBodyBehaviors:
        if (auto* loop = pick(nodes.loops))
            return loop->bodyBehaviors().toRaw();
        break;
    case Fact::SwitchBehaviors:
        if (auto* statement = pick(nodes.switches))
            return statement->behaviors().toRaw();
        break;
    case Fact::ForBehaviors:
        if (auto* statement = pick(nodes.fors))
            return statement->behaviors().toRaw();
        break;
    case Fact::WhileBehaviors:
        if (auto* statement = pick(nodes.whiles))
            return statement->behaviors().toRaw();
        break;
    case Fact::IfBehaviors:
        if (auto* statement = pick(nodes.ifs))
            return statement->behaviors().toRaw();
        break;
    case Fact::BodyBehaviors:
        if (auto* body = pick(nodes.bodies))
            return body->behaviors().toRaw();
        break;
    }
    found = false;
    return 0;
}

} // namespace

TEST(TypeCheckBehaviors, Messages)
{
    expectCheckCases(behaviorMessageCases());
}

TEST(TypeCheckBehaviors, FactsOnNodes)
{
    for (auto& testCase : factCases()) {
        // The trace prints the fact by its position in the enum, so "fact 4 #0" means
        // LoopBehaviors of the first loop.
        SCOPED_TRACE(testCase.source + " / fact " + std::to_string(static_cast<int>(testCase.fact)) + " #" + std::to_string(testCase.index));
        auto checked = checkedModule(testCase.source);
        if (!checked)
            continue;
        NodeCollector nodes;
        nodes.WGSL::AST::Visitor::visit(checked->module());
        bool found = false;
        unsigned value = factValue(nodes, testCase, found);
        ASSERT_TRUE(found);
        EXPECT_EQ(value, testCase.expected);
    }
}

namespace {

// Random bodies built from the control-flow statements, each type-correct, so that the only
// possible failures are the behaviour errors.
class BodyGenerator {
public:
    explicit BodyGenerator(uint32_t seed)
        : m_state(seed)
    {
    }

    // The variable b is declared first because it serves wherever the generator needs a condition.
    // The function returns nothing, which rules out the missing-return error. Names restart at v0
    // on each call, but the random state runs on from the call before.
    std::string function()
    {
        m_names = 0;
        return "fn f() {\nlet b = true;\n" + statements(0) + "}\n";
    }

private:
    uint32_t next(uint32_t bound)
    {
        m_state = m_state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat in short cycles, the lowest one simply
        // alternating, so the eight lowest are dropped before the modulo. The result lies between
        // 0 and bound - 1, and bound must not be 0.
        return (m_state >> 8) % bound;
    }

    std::string statements(unsigned depth)
    {
        std::string text;
        // One to three statements at the top level, none to two in nested blocks, so empty blocks
        // and clauses turn up as well.
        unsigned count = next(3) + (depth ? 0 : 1);
        for (unsigned i = 0; i < count; ++i)
            text += statement(depth);
        return text;
    }

    std::string statement(unsigned depth)
    {
        // From depth 4 on only choices 0 to 3 remain, which hold no nested block; this is what
        // ends the recursion. Above that, 6 and 7 both give a loop and 11 and 12 both reach the
        // default, so these two shapes are twice as likely as the other choices.
        unsigned choice = next(depth >= 4 ? 4 : 13);
        switch (choice) {
        case 0:
            return "break;\n";
        case 1:
            return "continue;\n";
        case 2:
            // Three times in four a let, otherwise a return. The counter runs through the whole
            // function, so no name is declared twice, which could cause an error that is not about
            // behaviours.
            return next(4) ? "let v" + std::to_string(m_names++) + " = 1;\n" : "return;\n";
        case 3:
            return "_ = b;\n";
        case 4:
            return "if b {\n" + statements(depth + 1) + "}\n";
        case 5:
            return "if b {\n" + statements(depth + 1) + "} else {\n" + statements(depth + 1) + "}\n";
        case 6:
        case 7: {
            std::string text = "loop {\n" + statements(depth + 1);
            // Two loops in three get a continuing block, and half of those blocks end in a
            // break-if. The other loops need a break or a return in their body to be accepted, so
            // both outcomes occur.
            if (next(3)) {
                text += "continuing {\n" + statements(depth + 1);
                // Appended last because WGSL accepts a break-if only as the final statement of a
                // continuing block.
                if (next(2))
                    text += "break if b;\n";
                text += "}\n";
            }
            return text + "}\n";
        }
        case 8:
            return std::string(next(2) ? "for (; b; ) {\n" : "for (;;) {\n") + statements(depth + 1) + "}\n";
        case 9:
            return "while b {\n" + statements(depth + 1) + "}\n";
        case 10:
            // The shape whose continues need the deferred-continue flags.
            return "loop {\nswitch 1 {\ndefault: {\n" + statements(depth + 1) + "}\n}\ncontinuing {\nbreak if b;\n}\n}\n";
        default:
            return "switch 1 {\ncase 1: {\n" + statements(depth + 1) + "}\ndefault: {\n" + statements(depth + 1) + "}\n}\n";
        }
    }

    uint32_t m_state;
    unsigned m_names { 0 };
};

// Recomputes the continue flags from the tree's shape alone and checks that every analysed
// statement has behaviours.
class FlagOracle : public WGSL::AST::Visitor {
public:
    using WGSL::AST::Visitor::visit;

    // Counts the statements whose behaviour set is empty. An analysed statement has at least one
    // behaviour, and even a lone return has R. The base call then leads on to the nodes below.
    void visit(WGSL::AST::Statement& statement) override
    {
        if (statement.behaviors().isEmpty())
            ++statementsWithoutBehaviors;
        WGSL::AST::Visitor::visit(statement);
    }
    void visit(WGSL::AST::ForStatement& statement) override
    {
        // The initializer and the update are not analysed; only the body is walked.
        m_stack.push_back({ &statement, nullptr, nullptr });
        // The cast picks the Statement overload above, so that the body itself is counted before
        // its contents are walked.
        visit(static_cast<WGSL::AST::Statement&>(statement.body()));
        m_stack.pop_back();
    }
    // An entry with neither a loop nor a switch stands for a for or while statement: it stops the
    // search made for a continue, and no flags are expected.
    void visit(WGSL::AST::WhileStatement& statement) override
    {
        m_stack.push_back({ &statement, nullptr, nullptr });
        WGSL::AST::Visitor::visit(statement);
        m_stack.pop_back();
    }
    // One entry covers both the body and the continuing block. That is enough because the oracle
    // runs only on accepted modules, in which no continue inside a continuing block targets the
    // loop that owns the block.
    void visit(WGSL::AST::LoopStatement& statement) override
    {
        loops.push_back(&statement);
        m_stack.push_back({ &statement, &statement, nullptr });
        WGSL::AST::Visitor::visit(statement);
        m_stack.pop_back();
    }
    void visit(WGSL::AST::SwitchStatement& statement) override
    {
        switches.push_back(&statement);
        m_stack.push_back({ &statement, nullptr, &statement });
        WGSL::AST::Visitor::visit(statement);
        m_stack.pop_back();
    }
    // Works out which switches the continue leaves and which loop it reaches. With a loop around a
    // first switch around a second one, the search takes the second, then the first, and stops at
    // the loop; inserting at the front leaves crossed in order from the outside in.
    void visit(WGSL::AST::ContinueStatement& statement) override
    {
        std::vector<WGSL::AST::SwitchStatement*> crossed;
        size_t index = m_stack.size();
        // Stops with index on the first entry that is not a switch. If the stack runs out, the
        // decrement wraps index round to the largest size_t value, which the bounds check below
        // catches.
        while (index-- > 0 && m_stack[index].switchStatement)
            crossed.insert(crossed.begin(), m_stack[index].switchStatement);
        bool expected = false;
        // Flags are expected only if the target is a loop statement, not a for or while, if it has
        // a continuing block, and if at least one switch lies between.
        if (index < m_stack.size() && m_stack[index].loop && m_stack[index].loop->continuing() && !crossed.empty()) {
            expected = true;
            loopsExpected.insert(m_stack[index].loop);
            // The first one crossed is the switch next to the loop; the rest pass the continue on.
            // A switch cannot land in both sets, because its place below its nearest loop is the
            // same for each continue that crosses it.
            outermostExpected.insert(crossed.front());
            for (size_t i = 1; i < crossed.size(); ++i)
                innerExpected.insert(crossed[i]);
        }
        // This flag can be checked at once. Those on loops and switches wait until the walk is
        // over, because a later continue may still add to the sets.
        if (statement.isFromSwitchToContinuing() != expected)
            ++wrongContinues;
    }

    unsigned statementsWithoutBehaviors { 0 };
    unsigned wrongContinues { 0 };
    std::vector<WGSL::AST::LoopStatement*> loops;
    std::vector<WGSL::AST::SwitchStatement*> switches;
    std::set<WGSL::AST::LoopStatement*> loopsExpected;
    std::set<WGSL::AST::SwitchStatement*> outermostExpected;
    std::set<WGSL::AST::SwitchStatement*> innerExpected;

private:
    // One enclosing statement that matters to a continue. At most one of loop and switchStatement
    // is set. The innermost entry is at the back of the stack, and each is popped once its
    // children are walked.
    struct Entry {
        WGSL::AST::Statement* statement;
        WGSL::AST::LoopStatement* loop;
        WGSL::AST::SwitchStatement* switchStatement;
    };
    std::vector<Entry> m_stack;
};

} // namespace

TEST(TypeCheckBehaviors, RandomBodies)
{
    // The missing-return message is not in the set, because the generated function has no return
    // type and cannot cause it.
    const std::set<std::string> behaviorMessages = {
        "break statement must be in a loop or switch case",
        "`break` must not be used to exit from a continuing block. Use `break-if` instead",
        "continue statement must be in a loop",
        "continuing blocks must not contain a continue statement",
        "continuing blocks must not contain a return statement",
        "for-loop does not exit",
        "loop does not exit",
    };
    // The fixed seed makes a failure repeatable. Another seed, or a change to the choices in the
    // generator, also shifts the counts tested at the end.
    BodyGenerator generator(20261219);
    unsigned succeeded = 0;
    unsigned flagged = 0;
    for (unsigned i = 0; i < 3000; ++i) {
        auto source = generator.function();
        SCOPED_TRACE(source);
        // Owns the tree that the oracle's pointers lead into, so it stays in scope until the
        // comparisons of this round are done.
        CheckedModule checked(source);
        auto& result = checked.result();
        if (auto* failed = std::get_if<WGSL::FailedCheck>(&result)) {
            ASSERT_EQ(failed->errors.size(), 1u);
            EXPECT_TRUE(behaviorMessages.count(failed->errors[0].message().utf8().data())) << failed->errors[0].message().utf8().data();
            continue;
        }
        ++succeeded;
        FlagOracle oracle;
        oracle.WGSL::AST::Visitor::visit(std::get<WGSL::SuccessfulCheck>(result).ast.get());
        EXPECT_EQ(oracle.statementsWithoutBehaviors, 0u);
        EXPECT_EQ(oracle.wrongContinues, 0u);
        // Each loop is compared, marked or not, so a surplus flag fails just as a missing one
        // does.
        for (auto* loop : oracle.loops)
            EXPECT_EQ(loop->hasContinueFromSwitch(), oracle.loopsExpected.count(loop) == 1);
        for (auto* statement : oracle.switches) {
            EXPECT_EQ(statement->forwardsContinueToLoop(), oracle.outermostExpected.count(statement) == 1);
            EXPECT_EQ(statement->forwardsContinueOutward(), oracle.innerExpected.count(statement) == 1);
        }
        flagged += !oracle.loopsExpected.empty();
        // The flags are tested with EXPECT, which lets the test go on, so without this exit one
        // fault could be reported for thousands of bodies.
        if (HasFailure())
            return;
    }
    // The generator must reach both outcomes and the flagged shape often enough to matter.
    EXPECT_GT(succeeded, 300u) << succeeded;
    // Counts modules with at least one marked loop. If none were generated, the flag comparisons
    // would only ever compare false with false.
    EXPECT_GT(flagged, 20u) << flagged;
}
