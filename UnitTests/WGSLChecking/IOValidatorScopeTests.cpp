/*
 * Checks how name hiding decides which module-scope variables a WGSL entry point uses. The table
 * of shaders goes through expectCheckCases, which compares messages and positions, while the
 * second test reads the used globals straight from the call graph. Both depend on the same
 * question: does an identifier name a local or a global at that point?
 */
#include "CompilerTestSupport.h"

#include <string>
#include <vector>

using namespace CompilerTest;

namespace {

// A local hides a module-scope variable only up to the end of its own scope, however the scopes nest.
const CheckCase hidingCases[] = {
    { "var<workgroup> w: i32;\n@fragment fn main() { { let w = 1; _ = w; } w = 2; }",
        "var with `workgroup` address space cannot be used by `fragment` pipeline stage", 2, 44 },
    { "var<workgroup> w: i32;\n@fragment fn main() { var w = 1; { let w = 2; _ = w; } w = 3; }",
        "", 0, 0 },
    { "var<workgroup> w: i32;\n@fragment fn main() { for (var w = 0; w < 2; w++) { _ = w; } w = 1; }",
        "var with `workgroup` address space cannot be used by `fragment` pipeline stage", 2, 61 },
    { "var<workgroup> w: i32;\n@fragment fn main() { loop { var w = 0; continuing { w++; break if w > 1; } } w = 1; }",
        "var with `workgroup` address space cannot be used by `fragment` pipeline stage", 2, 78 },
    { "var<workgroup> w: i32;\nfn f(w: i32) -> i32 { { let w = 1; _ = w; } return w; }\nfn g() { w = 1; }\n@fragment fn main() { _ = f(1); g(); }",
        "var with `workgroup` address space cannot be used by `fragment` pipeline stage", 3, 9 },
};

using Names = std::vector<std::string>;

// Lists the used globals in the order the graph holds them, so the result does not depend on hash
// order.
Names usedGlobalNames(const WGSL::CallGraph& graph, const Orrin::HashSet<WGSL::CallGraph::Global*>& used)
{
    Names names;
    for (auto& global : graph.globals()) {
        if (used.contains(global.get()))
            names.push_back(global->declaration->unmangledName().id().utf8().data());
    }
    return names;
}

} // namespace

TEST(IOValidationScopes, HidingEndsWithTheScope)
{
    expectCheckCases(hidingCases, allExtensions());
}

// Only the element count of an array constructor names a variable among call targets; the arguments of any
// call do as well.
TEST(IOValidationScopes, CallTargetsAndArgumentsNameGlobals)
{
    CheckedModule checked(
        "const n = 4;\n"
        "const c = 2.0;\n"
        "override o: f32;\n"
        "alias A = array<f32, n>;\n"
        "fn helper(x: f32) -> f32 { return x; }\n"
        "@fragment fn fs() { _ = array<f32, n>(); _ = vec2<f32>(c); _ = A(); _ = helper(o); }\n", allExtensions());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto& graph = checked.callGraph();
    // Asserted, not expected, because the next line indexes the first entry point.
    ASSERT_EQ(graph.entryPoints().size(), 1u);
    // The array count gives n, the vec2 argument gives c and the helper argument gives o.
    EXPECT_EQ(usedGlobalNames(graph, graph.entryPoints()[0].usedGlobals), (Names { "n", "c", "o" }));
}
