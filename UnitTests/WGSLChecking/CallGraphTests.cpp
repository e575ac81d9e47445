/*
 * Checks the call graph that WGSL checking leaves in a module: its entry points, the callees
 * recorded for reached functions, and the call sites behind them. A test builds a CheckedModule
 * from a short source, stops if checking failed, then compares the graph with functions looked up
 * by name in that same module. The callee map covers just what an entry point reaches, so an
 * absent entry and an empty callee list mean different things, and the helpers keep them apart.
 * The last test leaves the graph aside and asks the call expressions themselves whether they call
 * a user function.
 */
#include "CompilerTestSupport.h"

#include <string>
#include <vector>

using namespace CompilerTest;

namespace {

// Reads the unmangled name, so expectations can use the spelling in the source even where a
// function has been renamed.
std::string nameOf(const WGSL::AST::Function& function)
{
    return text(function.unmangledName());
}

// Calls `f`, so a source that this is appended to has to declare a function `f` without
// parameters.
const char* computeMain = "@compute @workgroup_size(1) fn main() { f(); }\n";

// Lists the direct callees in the order the graph stores them, which the tests compare as well.
std::vector<std::string> calleeNames(WGSL::CallGraph& graph, WGSL::AST::Function& function)
{
    std::vector<std::string> names;
    auto* callees = graph.callees(function);
    // Null means the graph has no entry for the function. The marker cannot be mistaken for a
    // callee, as no WGSL identifier contains angle brackets, and it differs from the empty list of
    // a reached function that calls nothing.
    if (!callees)
        return { "<unreached>" };
    for (auto& callee : *callees)
        names.push_back(nameOf(*callee.target));
    return names;
}

std::vector<std::string> entryPointNames(WGSL::CallGraph& graph)
{
    std::vector<std::string> names;
    // The converted UTF-8 buffer is a temporary that lives until the end of the statement, long
    // enough for the vector to build its own string from it.
    for (auto& entryPoint : graph.entryPoints())
        names.push_back(entryPoint.originalName.utf8().data());
    return names;
}

using Names = std::vector<std::string>;

} // namespace

TEST(CallGraph, ModuleWithoutEntryPoints)
{
    CheckedModule checked("fn f() { g(); }\nfn g() { }\n", allExtensions());
    // A failed check ends the test here, so the graph is not read after an error.
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto& graph = checked.callGraph();
    EXPECT_TRUE(graph.entryPoints().isEmpty());
    // `f` does call `g`, but with no entry point to start from neither gets an entry.
    EXPECT_TRUE(graph.calleeMap().isEmpty());
    // Every module-scope function is known by name, reached or not.
    EXPECT_EQ(graph.functionsByName().size(), 2u);
    EXPECT_EQ(graph.functionByName("f"_s), checked.function("f"));
    EXPECT_EQ(graph.functionByName("g"_s), checked.function("g"));
    EXPECT_FALSE(graph.functionByName("h"_s));
}

TEST(CallGraph, EntryPointsInDeclarationOrder)
{
    CheckedModule checked(
        "@fragment fn b() { }\n"
        "fn h() { }\n"
        "@compute @workgroup_size(1) fn a() { h(); }\n"
        "@vertex fn c() -> @builtin(position) vec4f { return vec4f(); }\n", allExtensions());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto& graph = checked.callGraph();
    // The extra parentheses keep the commas of the braced list from splitting the macro's
    // arguments. `h` is missing from the list because it has no stage attribute.
    EXPECT_EQ(entryPointNames(graph), (Names { "b", "a", "c" }));
    ASSERT_EQ(graph.entryPoints().size(), 3u);
    EXPECT_EQ(graph.entryPoints()[0].stage, WGSL::ShaderStage::Fragment);
    EXPECT_EQ(graph.entryPoints()[1].stage, WGSL::ShaderStage::Compute);
    EXPECT_EQ(graph.entryPoints()[2].stage, WGSL::ShaderStage::Vertex);
    // Compared by address: the entry point refers to the module's own function node, not to a
    // copy.
    EXPECT_EQ(&graph.entryPoints()[1].function, checked.function("a"));
    for (auto& entryPoint : graph.entryPoints()) {
        EXPECT_FALSE(entryPoint.usesWorkgroupIndex);
        EXPECT_FALSE(entryPoint.usesGlobalInvocationIndex);
    }
}

TEST(CallGraph, EntryPointAfterItsCallees)
{
    // The entry points follow the reordered declarations, in which a callee comes before its callers.
    CheckedModule checked(
        "@compute @workgroup_size(1) fn first() { later(); }\n"
        "@fragment fn second() { }\n"
        "fn later() { }\n", allExtensions());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    // The expected order is read from the module instead of being written out, so the test holds
    // for any order the sorting gives the two entry points.
    Names reordered;
    for (auto& declaration : checked.module().declarations()) {
        auto* function = Orrin::dynamicDowncast<WGSL::AST::Function>(declaration.get());
        if (function && function->stage())
            reordered.push_back(nameOf(*function));
    }
    // Without this count, two empty lists would compare equal and the test would pass having
    // checked nothing.
    EXPECT_EQ(reordered.size(), 2u);
    EXPECT_EQ(entryPointNames(checked.callGraph()), reordered);
}

TEST(CallGraph, RepeatedCallsShareOneCallee)
{
    CheckedModule checked(std::string(
        "fn g() { }\n"
        "fn f() { g(); g(); g(); }\n")
        + computeMain, allExtensions());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto& graph = checked.callGraph();
    auto* main = checked.function("main");
    auto* f = checked.function("f");
    auto* g = checked.function("g");
    ASSERT_TRUE(main && f && g);
    EXPECT_EQ(calleeNames(graph, *main), (Names { "f" }));
    EXPECT_EQ(calleeNames(graph, *f), (Names { "g" }));
    EXPECT_EQ(calleeNames(graph, *g), Names { });
    // `main`, `f` and `g`: a reached function gets an entry even when it calls nothing.
    EXPECT_EQ(graph.calleeMap().size(), 3u);

    auto& callee = (*graph.callees(*f))[0];
    ASSERT_EQ(callee.callSites.size(), 3u);
    // Zero works as the start for the strict comparison because the declaration of `g` precedes
    // the calls: they begin 20, 25 and 30 characters into the source.
    uint32_t previousOffset = 0;
    for (auto& [caller, call] : callee.callSites) {
        EXPECT_EQ(caller, f);
        // In source order.
        EXPECT_GT(call->span().offset, previousOffset);
        previousOffset = call->span().offset;
    }
    // The memo is left empty for the IO validation, which fills it only when something is used.
    EXPECT_TRUE(callee.usedGlobals.isEmpty());
    EXPECT_TRUE(callee.textureSamplerPairs.isEmpty());
}

TEST(CallGraph, ArgumentCallsComeFirst)
{
    CheckedModule checked(
        "fn f(x: i32) -> i32 { return x; }\n"
        "fn g() -> i32 { return 1; }\n"
        "fn h() -> i32 { return 2; }\n"
        "@compute @workgroup_size(1) fn main() { _ = f(g()); _ = h(); _ = g(); }\n", allExtensions());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto& graph = checked.callGraph();
    auto* main = checked.function("main");
    ASSERT_TRUE(main);
    // In `f(g())` the argument is recorded before the call around it, which puts `g` ahead of `f`.
    // `h` follows, and the final `g()` joins the record already there instead of adding a fourth
    // name.
    EXPECT_EQ(calleeNames(graph, *main), (Names { "g", "f", "h" }));
    auto& callees = *graph.callees(*main);
    // One call of `g` as the argument and one in the last statement, against a single call of `f`.
    EXPECT_EQ(callees[0].callSites.size(), 2u);
    EXPECT_EQ(callees[1].callSites.size(), 1u);
}

TEST(CallGraph, SharedCalleeHasOneVector)
{
    CheckedModule checked(
        "fn leaf() { }\n"
        "fn middle() { leaf(); }\n"
        "fn unreached() { middle(); }\n"
        "@compute @workgroup_size(1) fn a() { middle(); }\n"
        "@fragment fn b() { middle(); }\n", allExtensions());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto& graph = checked.callGraph();
    auto* a = checked.function("a");
    auto* b = checked.function("b");
    auto* middle = checked.function("middle");
    auto* unreached = checked.function("unreached");
    ASSERT_TRUE(a && b && middle && unreached);
    EXPECT_EQ(calleeNames(graph, *a), (Names { "middle" }));
    EXPECT_EQ(calleeNames(graph, *b), (Names { "middle" }));
    // Two entry points reach `middle`, yet its callees are held once, under `middle` itself, so
    // `leaf` is not repeated.
    EXPECT_EQ(calleeNames(graph, *middle), (Names { "leaf" }));
    // a, b, middle and leaf; no entry for the function that no entry point reaches.
    EXPECT_EQ(graph.calleeMap().size(), 4u);
    EXPECT_FALSE(graph.callees(*unreached));
    // Each caller has its own record of the middle callee.
    EXPECT_NE(&(*graph.callees(*a))[0], &(*graph.callees(*b))[0]);
    // The record found through `b` holds the call made in `b`, although `a` calls the same
    // function.
    EXPECT_EQ((*graph.callees(*b))[0].callSites[0].first, b);
}

TEST(CallGraph, BuiltinsAndConstructorsAreNotCallees)
{
    CheckedModule checked(
        "struct S { x: f32 }\n"
        "@group(0) @binding(0) var t: texture_2d<f32>;\n"
        "@group(0) @binding(1) var s: sampler;\n"
        "@fragment fn main() -> @location(0) vec4f {\n"
        "  _ = S(1.0); _ = vec2f(1.0); _ = abs(-1.0); _ = array<i32, 2>(1, 2);\n"
        "  return textureSample(t, s, vec2f());\n"
        "}\n", allExtensions());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto& graph = checked.callGraph();
    auto* main = checked.function("main");
    ASSERT_TRUE(main);
    // Empty rather than the unreached marker: `main` has its entry, and none of its five calls
    // added a callee.
    EXPECT_EQ(calleeNames(graph, *main), Names { });
    EXPECT_EQ(graph.calleeMap().size(), 1u);
}

TEST(CallGraph, FunctionNamedLikeATypeIsACallee)
{
    // A module-scope function hides the predeclared alias of the same name: its call is a user call.
    CheckedModule checked(
        "fn vec2f() -> f32 { return 1.0; }\n"
        "fn i32() -> f32 { return vec2f(); }\n"
        "@compute @workgroup_size(1) fn main() { _ = i32() + vec2f(); }\n", allExtensions());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto& graph = checked.callGraph();
    auto* main = checked.function("main");
    auto* shadowingI32 = checked.function("i32");
    ASSERT_TRUE(main && shadowingI32);
    // `vec2f` is listed for `main` too, though `i32` already calls it: a list holds a function's
    // direct callees, whatever its callees call.
    EXPECT_EQ(calleeNames(graph, *main), (Names { "i32", "vec2f" }));
    EXPECT_EQ(calleeNames(graph, *shadowingI32), Names { "vec2f" });
}

TEST(CallGraph, OriginalNameAndFootprint)
{
    CheckedModule checked("@compute @workgroup_size(1) fn computeMain() { }\n@fragment fn fragmentMain() { }\n", allExtensions());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto& graph = checked.callGraph();
    EXPECT_EQ(entryPointNames(graph), (Names { "computeMain", "fragmentMain" }));
    // The footprint counts the storage the vector has reserved, which can exceed the two entries
    // in use, hence capacity and not size.
    EXPECT_EQ(WGSL::callGraphEntryPointsFootprint(graph), sizeof(WGSL::CallGraph::EntryPoint) * graph.entryPoints().capacity());
}

TEST(CallGraph, MoveLeavesTheSourceEmpty)
{
    CheckedModule checked(std::string("fn f() { }\n") + computeMain, allExtensions());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    // From here the module holds an emptied graph, and the checks through `checked` read that one
    // until setCallGraph puts the contents back.
    WGSL::CallGraph moved(std::move(checked.callGraph()));
    EXPECT_EQ(moved.entryPoints().size(), 1u);
    // `main` and the `f` it calls.
    EXPECT_EQ(moved.calleeMap().size(), 2u);
    EXPECT_TRUE(checked.callGraph().entryPoints().isEmpty());
    EXPECT_TRUE(checked.callGraph().calleeMap().isEmpty());
    EXPECT_TRUE(checked.callGraph().functionsByName().isEmpty());
    EXPECT_TRUE(checked.callGraph().globals().isEmpty());

    // Replacing the module's graph destroys the old one.
    checked.module().setCallGraph(std::move(moved));
    EXPECT_EQ(checked.callGraph().entryPoints().size(), 1u);
    EXPECT_EQ(checked.callGraph().globals().size(), 0u);
}

// After name mangling the targets no longer spell the functions' names, and a function may take a builtin's:
// the user-call query still tells each call apart, in functions no entry point reaches too. Mangling renames
// every user function "function" and a number, and leaves builtins and predeclared types their names.
TEST(CallGraph, UserFunctionCallsAreKnownAfterMangling)
{
    // `max` is declared by the user here and hides the builtin, while `abs` and `min` stay
    // builtins. `unreached` mixes both kinds in a function that `main` does not call.
    CheckedModule checked(
        "fn max(a: i32, b: i32) -> i32 { return a - b; }\n"
        "fn unreached() -> i32 { return max(1, 2) + abs(-1) + min(1, 2); }\n"
        "struct S { x: i32 }\n"
        "@compute @workgroup_size(1) fn main() { _ = S(max(1, 2)); _ = vec2i(abs(-1)); _ = array<i32, 1>(min(3, 4)); }\n");
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    unsigned userCalls = 0;
    unsigned otherCalls = 0;
    for (auto* call : collect<WGSL::AST::CallExpression>(checked.module())) {
        auto* target = Orrin::dynamicDowncast<WGSL::AST::IdentifierExpression>(call->target());
        // The expected answer comes from the target's spelling alone, independent of the query
        // under test. The downcast gives null for a target that is not an identifier, and such a
        // call counts as no user call.
        bool user = target && text(target->identifier().id()).starts_with("function");
        SCOPED_TRACE(target ? text(target->identifier().id()) : std::string("(a type expression)"));
        EXPECT_EQ(call->isUserFunctionCall(), user);
        // The conditional yields one of the two counters itself, so the increment lands on that
        // counter.
        ++(user ? userCalls : otherCalls);
    }
    // The two calls of `max`, one in each function. The other seven are `abs` and `min` in both
    // functions, plus `S`, `vec2i` and `array` in `main`. Exact totals also show that nested
    // argument calls were visited and that the loop did not run on nothing.
    EXPECT_EQ(userCalls, 2u);
    EXPECT_EQ(otherCalls, 7u);
}
