#include "CompilerTestSupport.h"

#include "WGSL/CompilationScope.h"
#include "WGSL/Passes.h"

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace CompilerTest;

namespace {

struct HoistCase {
    const char* source;
    // The dump of the function under test (the last declaration), exactly.
    const char* function;
};

// Declarations every case may use: function0 and function1 have side effects, the rest do not.
const char* prelude = "fn f() -> i32 { return 0; }\n"
                      "fn g() -> i32 { return 1; }\n"
                      "struct S { a: i32 }\n"
                      "var<workgroup> counter: atomic<i32>;\n";

const HoistCase hoistCases[] = {
    // The index moves; the right-hand side stays.
    { "fn t() { var a: array<i32, 4>; a[f()] = g(); }",
        "fn function2()\n{\n    var local0: array<i32, 4>;\n    var __evalOrder0 = function0();\n    local0[__evalOrder0] = function1();\n}\n\n" },
    // Inner (left) index first, with the lower number.
    { "fn t() { var a: array<array<i32, 4>, 4>; a[f()][g()] = 1; }",
        "fn function2()\n{\n    var local0: array<array<i32, 4>, 4>;\n    var __evalOrder0 = function0();\n    var __evalOrder1 = function1();\n    local0[__evalOrder0][__evalOrder1] = 1;\n}\n\n" },
    // A compound assignment is treated alike; an index that only calls max or abs is not moved.
    { "fn t() { var a: array<i32, 4>; a[f()] += 1; a[max(abs(1), 2)] = 3; }",
        "fn function2()\n{\n    var local0: array<i32, 4>;\n    var __evalOrder0 = function0();\n    local0[__evalOrder0] += 1;\n    local0[max(abs(1), 2)] = 3;\n}\n\n" },
    // Atomics have side effects.
    { "fn t() { var a: array<i32, 4>; a[atomicAdd(&counter, 1)] = 3; }",
        "fn function2()\n{\n    var local0: array<i32, 4>;\n    var __evalOrder0 = atomicAdd(&global0, 1);\n    local0[__evalOrder0] = 3;\n}\n\n" },
    // A structure constructor, a constant, a variable and an array element are never moved, even with a
    // call nested in the element's index.
    { "fn t() { var a: array<i32, 4>; var i = 1; a[S(1).a] = 1; a[2] = 2; a[i] = 3; a[a[f()]] = 4; }",
        "fn function2()\n{\n    var local0: array<i32, 4>;\n    var local1 = 1;\n    local0[type0(1).field0] = 1;\n    local0[2] = 2;\n    local0[local1] = 3;\n    local0[local0[function0()]] = 4;\n}\n\n" },
    // Two statements keep their order, each after its own lets; numbers grow across the list.
    { "fn t() { var a: array<i32, 4>; a[f()] = 1; a[g()] = 2; }",
        "fn function2()\n{\n    var local0: array<i32, 4>;\n    var __evalOrder0 = function0();\n    local0[__evalOrder0] = 1;\n    var __evalOrder1 = function1();\n    local0[__evalOrder1] = 2;\n}\n\n" },
    // Nested statement lists get their lets in their own list.
    { "fn t() { var a: array<i32, 4>; if true { a[f()] = 1; } }",
        "fn function2()\n{\n    var local0: array<i32, 4>;\n    if true\n    {\n        var __evalOrder0 = function0();\n        local0[__evalOrder0] = 1;\n    }\n\n}\n\n" },
    // A call under an operator moves the whole index; a body whose user calls are all outside indices is
    // left as it is.
    { "fn t() { var a: array<i32, 4>; a[1 + f()] = 1; }",
        "fn function2()\n{\n    var local0: array<i32, 4>;\n    var __evalOrder0 = 1 + function0();\n    local0[__evalOrder0] = 1;\n}\n\n" },
    { "fn t() { var a: array<i32, 4>; a[1] = f(); _ = g(); }",
        "fn function2()\n{\n    var local0: array<i32, 4>;\n    local0[1] = function0();\n    _ = function1();\n}\n\n" },
    // Increments, a var initialized with such an element and for statements' initializer and update stay.
    { "fn t() { var a: array<i32, 4>; a[f()]++; var v = a[g()]; for (a[f()] = 1; false; a[g()] = 2) {} }",
        "fn function2()\n{\n    var local0: array<i32, 4>;\n    local0[function0()]++;\n    var local1 = local0[function1()];\nfor (    local0[function0()] = 1;;false;    local0[function1()] = 2;)    {}\n\n}\n\n" },
};

} // namespace

// Each case's dump from the function under test on, after `casePrelude`.
template<size_t count>
void expectDumps(const char* casePrelude, const HoistCase (&cases)[count], const std::string& function)
{
    for (auto& testCase : cases) {
        SCOPED_TRACE(testCase.source);
        CheckedModule checked(std::string(casePrelude) + testCase.source);
        ASSERT_TRUE(checked.succeeded()) << checked.outcome();
        auto at = checked.dump().find(function);
        ASSERT_NE(at, std::string::npos) << checked.dump();
        EXPECT_EQ(checked.dump().substr(at), testCase.function);
    }
}

TEST(EvaluationOrder, Table)
{
    expectDumps(prelude, hoistCases, "fn function2()");
}

TEST(EvaluationOrder, HoistedDeclarationIsALetWithTheIndexAsInitializer)
{
    CheckedModule checked(std::string(prelude) + "fn t() { var a: array<i32, 4>; a[f()] = 1; }");
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto statements = collect<WGSL::AST::VariableStatement>(checked.module());
    WGSL::AST::Variable* hoisted = nullptr;
    for (auto* statement : statements) {
        if (text(statement->variable().name().id()) == "__evalOrder0") {
            hoisted = &statement->variable();
            EXPECT_EQ(statement->span().length, 0u);
            EXPECT_EQ(statement->behaviors(), WGSL::Behaviors { WGSL::Behavior::Next });
        }
    }
    ASSERT_TRUE(hoisted);
    EXPECT_EQ(hoisted->flavor(), WGSL::AST::VariableFlavor::Let);
    ASSERT_TRUE(hoisted->maybeInitializer());
    EXPECT_TRUE(Orrin::is<WGSL::AST::CallExpression>(*hoisted->maybeInitializer()));
    EXPECT_EQ(hoisted->storeType(), hoisted->maybeInitializer()->inferredType());
    EXPECT_TRUE(hoisted->storeType());

    // The target's access keeps its span and type, and indexes with the new name.
    auto accesses = collect<WGSL::AST::IndexAccessExpression>(checked.module());
    ASSERT_EQ(accesses.size(), 1u);
    auto& index = accesses[0]->index();
    ASSERT_TRUE(Orrin::is<WGSL::AST::IdentifierExpression>(index));
    EXPECT_EQ(index.inferredType(), hoisted->storeType());
    EXPECT_EQ(accesses[0]->span().line, 5u);
    EXPECT_TRUE(accesses[0]->inferredType());
}

// Every statement list nested in a function gets its own lets, and the names are numbered in source order
// whatever the statement that holds the list.
TEST(EvaluationOrder, EveryNestedListInSourceOrder)
{
    CheckedModule checked(std::string(prelude)
        + "fn t(c: bool) { var a: array<i32, 8>;\n"
          "  if c { a[f()] = 1; } else if !c { a[f()] = 2; } else { a[f()] = 3; }\n"
          "  while c { a[f()] = 4; break; }\n"
          "  for (var i = 0; i < 2; i++) { a[f()] = 5; }\n"
          "  loop { a[f()] = 6; continuing { a[f()] = 7; break if true; } }\n"
          "  switch 1 { case 0: { a[f()] = 8; } default: { { a[f()] = 9; } } }\n"
          "}");
    ASSERT_TRUE(checked.succeeded()) << checked.outcome();
    size_t previous = 0;
    for (unsigned k = 0; k < 9; ++k) {
        SCOPED_TRACE(k);
        auto name = "__evalOrder" + std::to_string(k);
        auto let = checked.dump().find("var " + name + " = function0();");
        ASSERT_NE(let, std::string::npos) << checked.dump();
        EXPECT_GT(let, previous);
        // The let comes right before its statement, in the same list.
        auto use = checked.dump().find("local0[" + name + "] = " + std::to_string(k + 1) + ";", let);
        ASSERT_NE(use, std::string::npos) << checked.dump();
        auto between = checked.dump().substr(checked.dump().find(';', let) + 1, use - checked.dump().find(';', let) - 1);
        EXPECT_EQ(between.find_first_not_of(" \n"), std::string::npos) << checked.dump();
        previous = use;
    }
    EXPECT_EQ(occurrences(checked.dump(), "__evalOrder9"), 0u);
}

// The indices of a pointer let are evaluated at the let, once, however the pointer rewriter substitutes it.
namespace {
const char* pointerPrelude = "fn f() -> i32 { return 0; }\nfn put(p: ptr<function, i32>) { *p = 1; }\n";
}

// Regression: substituting a pointer let must not move the evaluation of its indices to the uses. The index
// is taken once, at the let, so a later change of the variable does not change the element written.
TEST(EvaluationOrder, IndexReadAtTheLetNotAtTheUse)
{
    CheckedModule checked("fn t() {\n  var a: array<i32, 4>;\n  var i = 0;\n  let p = &a[i];\n  i = 1;\n  *p = 5;\n}");
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    EXPECT_EQ(checked.dump(),
        "fn function0()\n{\n    var local0: array<i32, 4>;\n    var local1 = 0;\n    var __evalOrder0 = local1;\n    local1 = 1;\n    local0[__evalOrder0] = 5;\n}\n\n");
}

// Regression: an index that calls a function, nested in an index, is evaluated once however often the
// pointer is used.
TEST(EvaluationOrder, NestedSideEffectingIndexEvaluatedOnce)
{
    CheckedModule checked(std::string(pointerPrelude)
        + "fn t() { var a: array<i32, 4>; var b: array<i32, 4>; let p = &a[b[f()]]; *p = 1; *p = *p + 1; put(p); }");
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto at = checked.dump().find("fn function2()");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(checked.dump().substr(at),
        "fn function2()\n{\n    var local0: array<i32, 4>;\n    var local1: array<i32, 4>;\n    var __evalOrder0 = local1[function0()];\n"
        "    local0[__evalOrder0] = 1;\n    local0[__evalOrder0] = local0[__evalOrder0] + 1;\nfunction1(&local0[__evalOrder0]);\n}\n\n");
    EXPECT_EQ(occurrences(checked.dump(), "function0()"), 2u) << checked.dump();
}

// Regression: the value a hoisted memory read holds is the loaded value, not a reference.
TEST(EvaluationOrder, HoistedMemoryReadHoldsAValue)
{
    CheckedModule checked("fn t() { var a: array<i32, 4>; var i = 0; let p = &a[i]; *p = 5; }");
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    for (auto* statement : collect<WGSL::AST::VariableStatement>(checked.module())) {
        if (text(statement->variable().name().id()) != "__evalOrder0")
            continue;
        auto* type = statement->variable().storeType();
        ASSERT_TRUE(type);
        EXPECT_FALSE(std::holds_alternative<WGSL::Types::Reference>(*type));
        EXPECT_EQ(statement->variable().flavor(), WGSL::AST::VariableFlavor::Let);
        return;
    }
    ADD_FAILURE() << "no hoisted let";
}

// A let's index that cannot change (a constant, a let, a parameter) stays where it is.
TEST(EvaluationOrder, UnchangingIndicesStay)
{
    CheckedModule checked("fn t(k: i32) { var a: array<i32, 4>; let j = 2; let p = &a[j]; let q = &a[k]; let r = &a[1]; *p = 1; *q = 2; *r = 3; }");
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    EXPECT_EQ(checked.dump().find("__evalOrder"), std::string::npos) << checked.dump();
    EXPECT_NE(checked.dump().find("local0[local1] = 1;"), std::string::npos) << checked.dump();
    EXPECT_NE(checked.dump().find("local0[parameter0] = 2;"), std::string::npos) << checked.dump();
    EXPECT_NE(checked.dump().find("local0[1] = 3;"), std::string::npos) << checked.dump();
}

// Regression: a pointer let in a for statement's initializer is substituted into a body that runs many
// times; its index is taken once, before the loop, and the let itself stays where it is.
TEST(EvaluationOrder, ForInitializerIndexReadOnce)
{
    CheckedModule checked("fn t() { var a: array<i32, 4>; var i = 0; for (let p = &a[i]; i < 4; i++) { *p = i; } }");
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    EXPECT_EQ(checked.dump(),
        "fn function0()\n{\n    var local0: array<i32, 4>;\n    var local1 = 0;\n    var __evalOrder0 = local1;\n"
        "for (    var local2 = &local0[__evalOrder0];;local1 < 4;    local1++;)    {\n        local0[__evalOrder0] = local1;\n    }\n\n}\n\n");
}

// Regression: dropping a phony assignment of a pointer must not drop the calls in its indices.
TEST(EvaluationOrder, DiscardedPointerKeepsItsCalls)
{
    CheckedModule checked(std::string(pointerPrelude) + "fn t() { var a: array<i32, 4>; var b: array<i32, 4>; _ = &a[f()]; _ = &a[b[f()]]; _ = &a[b[1]]; }");
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto at = checked.dump().find("fn function2()");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(checked.dump().substr(at),
        "fn function2()\n{\n    var local0: array<i32, 4>;\n    var local1: array<i32, 4>;\n"
        "    var __evalOrder0 = function0();\n    var __evalOrder1 = local1[function0()];\n}\n\n");
}

// Every atomic that gives a value moves out of an assignment target's index, as its row says: its result
// depends on when it runs.
TEST(EvaluationOrder, AtomicsInAnIndexMoveOut)
{
    const char* indices[] = {
        "atomicLoad(&counter)",
        "atomicAdd(&counter, 1)",
        "atomicSub(&counter, 1)",
        "atomicMax(&counter, 1)",
        "atomicMin(&counter, 1)",
        "atomicAnd(&counter, 1)",
        "atomicOr(&counter, 1)",
        "atomicXor(&counter, 1)",
        "atomicExchange(&counter, 1)",
        "atomicCompareExchangeWeak(&counter, 1, 2).old_value",
    };
    for (auto* index : indices) {
        SCOPED_TRACE(index);
        CheckedModule checked(std::string(prelude) + "fn t() { var a: array<i32, 4>; a[" + index + " % 4] = g(); }");
        ASSERT_TRUE(checked.succeeded()) << checked.outcome();
        auto dump = checked.dump();
        EXPECT_NE(dump.find("    var __evalOrder0 = atomic"), std::string::npos) << dump;
        EXPECT_NE(dump.find("    local0[__evalOrder0] = function1();"), std::string::npos) << dump;
    }
}

// Runs the static check's passes up to evaluation-order rewriting, outside any scope; returns that pass's
// position in the list.
size_t runChecksBeforeTheOrdering(WGSL::ShaderModule& module)
{
    auto passes = WGSL::checkingPasses();
    size_t pass = 0;
    for (; std::string_view(passes[pass].name) != "rewriteEvaluationOrder"; ++pass)
        EXPECT_FALSE(passes[pass].run(module)) << passes[pass].name;
    return pass;
}

// Inside a compilation scope the lets put in the lists and the pointer lets taken out of them are undone
// exactly: every list gets back its own statements in its own buffer.
TEST(EvaluationOrder, ListEditsInAScopeAreUndoneExactly)
{
    WGSL::ShaderModule module(string(std::string(prelude)
                                  + "fn t() { var a: array<i32, 4>; var b = 0; a[f()] = 1; b = 2; let p = &a[g()]; *p = 3;\n"
                                    "  if true { a[g()] += 1; let q = &a[b]; *q = 4; } }"),
        WGSL::Configuration { });
    auto passes = WGSL::checkingPasses();
    size_t pass = runChecksBeforeTheOrdering(module);
    auto before = dump(module);
    std::vector<std::pair<const void*, size_t>> buffers;
    for (auto* compound : collect<WGSL::AST::CompoundStatement>(module))
        buffers.push_back({ compound->statements().data(), compound->statements().capacity() });
    {
        WGSL::CompilationScope scope(module);
        for (auto* name : { "rewriteEvaluationOrder", "rewritePointers" }) {
            ASSERT_EQ(std::string_view(passes[pass].name), name);
            ASSERT_FALSE(passes[pass++].run(module));
        }
        auto rewritten = dump(module);
        EXPECT_EQ(occurrences(rewritten, "var __evalOrder"), 4u) << rewritten;
        EXPECT_EQ(occurrences(rewritten, "&local0"), 0u) << rewritten;
    }
    EXPECT_EQ(dump(module), before);
    std::vector<std::pair<const void*, size_t>> restored;
    for (auto* compound : collect<WGSL::AST::CompoundStatement>(module))
        restored.push_back({ compound->statements().data(), compound->statements().capacity() });
    EXPECT_EQ(restored, buffers);
}

// Each list is rebuilt once, not moved along once per hoisted let or removed pointer let: a long body of
// either form checks in a small multiple of the time of a body as long that needs neither edit, where the
// edits one statement at a time take more than twenty times as long.
TEST(EvaluationOrder, LongBodiesCheckInTimeProportionalToTheirLength)
{
    constexpr unsigned statements = 200000;
    auto timeOf = [](const std::function<std::string(unsigned)>& statement) {
        std::string source = "fn f() -> i32 { return 0; }\nfn t() {\n  var a: array<i32, 4>;\n";
        for (unsigned i = 0; i < statements; ++i)
            source += statement(i);
        source += "}\n@compute @workgroup_size(1) fn main() { t(); }\n";
        Outcome outcome;
        double elapsed = millisecondsOf([&] {
            outcome = outcomeOf(source);
        });
        EXPECT_TRUE(outcome.succeeded) << outcome;
        return elapsed;
    };
    double baseline = timeOf([](unsigned) { return std::string("  a[0] = f();\n"); });
    double assignments = timeOf([](unsigned) { return std::string("  a[f()] = 1;\n"); });
    double pointers = timeOf([](unsigned i) { return "  let q" + std::to_string(i) + " = &a[f()];\n"; });
    EXPECT_LT(assignments, 10 * baseline) << "baseline " << baseline << " ms";
    EXPECT_LT(pointers, 10 * baseline) << "baseline " << baseline << " ms";
}

namespace {

// f and g change memory, setk changes k, pure changes nothing.
const char* orderPrelude = "var<private> k: u32;\n"
                           "var<private> w: i32;\n"
                           "fn f() -> i32 { w = 1; return 1; }\n"
                           "fn g() -> i32 { w = 2; return 2; }\n"
                           "fn setk() -> i32 { k = 2u; return 3; }\n"
                           "fn h(a: i32, b: i32) -> i32 { return a - b; }\n"
                           "fn setw(a: i32) -> i32 { w = a; return a; }\n";

const HoistCase orderCases[] = {
    // A call's arguments in order; the call that changes nothing stays.
    { "fn t() { var a: array<i32, 4>; a[0] = h(f(), g()); }",
        "fn function5()\n{\n    var local0: array<i32, 4>;\n    var __evalOrder0 = function0();\n"
        "    local0[0] = function3(__evalOrder0, function1());\n}\n\n" },
    // Operands left to right; a local no call reaches stays.
    { "fn t() { var a: array<i32, 4>; var x = 1; a[0] = f() - g() + x; }",
        "fn function5()\n{\n    var local0: array<i32, 4>;\n    var local1 = 1;\n"
        "    var __evalOrder0 = function0();\n    local0[0] = __evalOrder0 - function1() + local1;\n}\n\n" },
    // A read before a call that may change it is fixed first.
    { "fn t() { var a: array<i32, 4>; a[0] = w + f(); }",
        "fn function5()\n{\n    var local0: array<i32, 4>;\n    var __evalOrder0 = global1;\n"
        "    local0[0] = __evalOrder0 + function0();\n}\n\n" },
    // A read after the last call that may change it: the call moves.
    { "fn t() { var a: array<i32, 4>; a[0] = f() + w; }",
        "fn function5()\n{\n    var local0: array<i32, 4>;\n    var __evalOrder0 = function0();\n"
        "    local0[0] = __evalOrder0 + global1;\n}\n\n" },
    // The target's index before the value.
    { "fn t() { var a: array<i32, 4>; a[k] = setk(); }",
        "fn function5()\n{\n    var local0: array<i32, 4>;\n    var __evalOrder0 = global0;\n"
        "    local0[__evalOrder0] = function2();\n}\n\n" },
    // Conditions, constructors and increments.
    { "fn t() { var m: array<array<i32, 4>, 4>; if (f() < g()) { let v = vec2i(f(), g()); } m[f()][g()]++; }",
        "fn function5()\n{\n    var local0: array<array<i32, 4>, 4>;\n    var __evalOrder0 = function0();\n"
        "    if __evalOrder0 < function1()\n    {\n        var __evalOrder1 = function0();\n"
        "        var local1 = vec2i(__evalOrder1, function1());\n    }\n\n"
        "    var __evalOrder2 = function0();\n    local0[__evalOrder2][function1()]++;\n}\n\n" },
    // An index that is an element, in a target named twice.
    { "fn t() { var a: array<i32, 4>; var b: array<u32, 4>; a[b[u32(f())]] += 1; }",
        "fn function5()\n{\n    var local0: array<i32, 4>;\n    var local1: array<u32, 4>;\n"
        "    var __evalOrder0 = local1[u32(function0())];\n    local0[__evalOrder0] += 1;\n}\n\n" },
    // A compound assignment reads its target before the value.
    { "fn t() { w += f(); var s = 0; s += f(); }",
        "fn function5()\n{\n    var __evalOrder0 = global1;\n    global1 = __evalOrder0 + function0();\n"
        "    var local0 = 0;\n    local0 += function0();\n}\n\n" },
    // A short-circuit's right operand with two calls runs inside an if; C++ runs the left operand first.
    { "fn t() { var x = 1; let c = x > 0 || f() < g(); let d = f() < 1 && g() > 0; }",
        "fn function5()\n{\n    var local0 = 1;\n    var __evalOrder0 = local0 > 0;\n    if !__evalOrder0\n"
        "    {\n        var __evalOrder1 = function0();\n        __evalOrder0 = __evalOrder1 < function1();\n"
        "    }\n\n    var local1 = __evalOrder0;\n    var local2 = function0() < 1 && function1() > 0;\n}\n\n" },
    // A loop test is taken on every iteration.
    { "fn t() { var i = 0; while (f() < g() + i) { i++; } }",
        "fn function5()\n{\n    var local0 = 0;\n    {\n"
        "        var __evalOrder0 = function0();        if !__evalOrder0 < function1() + local0\n        {\n"
        "\n        }\n        {\n            local0++;\n        }\n\n    }\n\n}\n\n" },
    // Reads in the arguments of a call that changes nothing, and of calls nested in calls, fixed before
    // the call that changes them; a call in another's arguments runs first in C++ too.
    { "fn t() { var a: array<i32, 4>; a[0] = max(w, 1) + f(); a[1] = h(w, h(f(), 1)); a[2] = h(w, setw(f())); }",
        "fn function5()\n{\n    var local0: array<i32, 4>;\n    var __evalOrder0 = global1;\n"
        "    local0[0] = max(__evalOrder0, 1) + function0();\n    var __evalOrder1 = global1;\n"
        "    local0[1] = function3(__evalOrder1, function3(function0(), 1));\n    var __evalOrder2 = global1;\n"
        "    local0[2] = function3(__evalOrder2, function4(function0()));\n}\n\n" },
    // A call in an index that stays runs before a later index's let only if it moves too; calls nested
    // in calls stay.
    { "fn t() { var m: array<array<i32, 4>, 4>; var b: array<i32, 4>; m[b[f()]][g()] = 1; _ = setw(setw(f())); }",
        "fn function5()\n{\n    var local0: array<array<i32, 4>, 4>;\n    var local1: array<i32, 4>;\n"
        "    var __evalOrder0 = function0();\n    var __evalOrder1 = function1();\n"
        "    local0[local1[__evalOrder0]][__evalOrder1] = 1;\n    _ = function4(function4(function0()));\n}\n\n" },
    // Calls of functions that change nothing and single calls stay.
    { "fn t() { var a: array<i32, 4>; var x = 1; a[0] = h(x, 1) + h(2, x); a[1] = f() + x; _ = g(); }",
        "fn function5()\n{\n    var local0: array<i32, 4>;\n    var local1 = 1;\n"
        "    local0[0] = function3(local1, 1) + function3(2, local1);\n"
        "    local0[1] = function0() + local1;\n    _ = function1();\n}\n\n" },
};

} // namespace

TEST(EvaluationOrder, StatementsTakeWGSLOrder)
{
    expectDumps(orderPrelude, orderCases, "fn function5()");
}

// Inside a compilation scope every form of the ordering is undone exactly: operands taken out, arguments
// replaced, compound assignments made assignments, else-ifs wrapped, loops lowered and short-circuits split.
TEST(EvaluationOrder, OrderingEditsInAScopeAreUndoneExactly)
{
    WGSL::ShaderModule module(string(std::string(orderPrelude)
                                  + "fn t() { var a: array<i32, 4>; var i = 0; a[0] = h(f(), g()) + w; a[k] = setk(); w += f();\n"
                                    "  if (i > 0) { } else if (f() < g()) { i = 1; }\n"
                                    "  while (f() < g() + i) { i++; }\n  for (var j = 0; f() < j; j++) { }\n"
                                    "  let c = i > 0 || f() < g(); }"),
        WGSL::Configuration { });
    auto passes = WGSL::checkingPasses();
    size_t pass = runChecksBeforeTheOrdering(module);
    auto before = dump(module);
    {
        WGSL::CompilationScope scope(module);
        ASSERT_FALSE(passes[pass].run(module));
        auto rewritten = dump(module);
        EXPECT_GE(occurrences(rewritten, "var __evalOrder"), 8u) << rewritten;
    }
    EXPECT_EQ(dump(module), before);
}
