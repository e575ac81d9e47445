// Alias analysis decides what a function reads by what its identifiers name. A type alias keeps its written
// name through mangling while the first module-scope variable becomes global0, so an alias named global0 is
// spelt like that variable: wherever it stands, the verdict must be the one of the same module with the alias
// named A.

#include "CompilerTestSupport.h"

#include <string>

using namespace CompilerTest;

namespace {

// A function that writes through its pointer parameter, called with the address of the first module-scope
// variable; ALIAS stands in a position that names no memory.
struct AliasPosition {
    const char* name;
    const char* signature;
    const char* body;
    const char* arguments = "&v";
};

const AliasPosition aliasPositions[] = {
    { "ParameterType", "fn g(p: ptr<private, u32>, q: ALIAS) -> u32", "*p = q; return 1u;", "&v, 2u" },
    { "ReturnType", "fn g(p: ptr<private, u32>) -> ALIAS", "*p = 1u; return 1u;" },
    { "PointerStoreType", "fn g(p: ptr<private, ALIAS>) -> u32", "*p = 1u; return 1u;" },
    { "Constructor", "fn g(p: ptr<private, u32>) -> u32", "*p = 1u; return ALIAS(2u);" },
    { "ZeroValueConstructor", "fn g(p: ptr<private, u32>) -> u32", "*p = 1u; return ALIAS();" },
    { "BitcastTarget", "fn g(p: ptr<private, u32>) -> u32", "*p = 1u; return bitcast<ALIAS>(1i);" },
    { "TemplateArgumentOfAConstructor", "fn g(p: ptr<private, u32>) -> u32", "*p = 1u; return vec2<ALIAS>(1u).x;" },
    { "ArrayConstructorElement", "fn g(p: ptr<private, u32>) -> u32", "*p = 1u; return array<ALIAS, 1>(1u)[0];" },
};

std::string moduleText(const AliasPosition& position, const std::string& alias)
{
    return "var<private> v: u32;\nalias " + alias + " = u32;\n" + replaceAll(position.signature, "ALIAS", alias) + " { "
        + replaceAll(position.body, "ALIAS", alias) + " }\n@compute @workgroup_size(1) fn main() { _ = g(" + position.arguments + "); }\n";
}

} // namespace

TEST(AliasAnalysisNames, AliasSpeltLikeAGlobalReadsNothing)
{
    for (auto& position : aliasPositions) {
        SCOPED_TRACE(position.name);
        for (auto* alias : { "A", "global0" }) {
            auto source = moduleText(position, alias);
            auto outcome = outcomeOf(source);
            EXPECT_TRUE(outcome.succeeded) << source << outcome;
        }
    }
}

// The global itself, read where the pointer to it is written, is still found.
TEST(AliasAnalysisNames, ReadOfTheGlobalBesideTheAliasIsFound)
{
    expectCheckCases({
        { "var<private> v: u32;\nalias global0 = u32;\nfn g(p: ptr<private, global0>) -> u32 { *p = 1u; return global0(v); }\n"
          "@compute @workgroup_size(1) fn main() { _ = g(&v); }",
            "invalid aliased pointer argument", 4, 46 },
    });
}
