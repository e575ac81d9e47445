// Values nested 250 levels deep (near the checker's limit of 255 on composite nesting), compiled the whole road:
// on a 256 KB thread every walk over the type or the value (checking, copying, converting, destroying,
// spelling) ends in Metal text or the stack message, never a signal, under the sanitizers too; on a worker's
// ordinary stack the text is written and the stand-in compiles it. Statements nested to the parser's limit,
// compiled the same way, end alike on a 128 KB thread (256 KB under the sanitizers).

#include "CompilerTestSupport.h"

#include "Platform/Metal/MetalStandIn.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using CompilerTest::Compiled;
using CompilerTest::compile;

constexpr unsigned levels = 250;

enum class Nesting { Structures, Arrays, Alternating };

bool isStructureLevel(Nesting nesting, unsigned level)
{
    return nesting == Nesting::Structures || (nesting == Nesting::Alternating && !(level % 2));
}

// Level 0 holds the leaf (an i32 unless given); every level above holds the one below, as a structure's member
// or an alias's array element.
std::string nestedTypes(Nesting nesting, const std::string& leaf = "i32")
{
    std::string source;
    for (unsigned level = 0; level <= levels; ++level) {
        auto name = "T" + std::to_string(level);
        auto below = level ? "T" + std::to_string(level - 1) : leaf;
        source += isStructureLevel(nesting, level) ? "struct " + name + " { a: " + below + " }\n" : "alias " + name + " = array<" + below + ", 1>;\n";
    }
    return source;
}

// A module-scope chain of constants, each built from the one below: `const c1 = T1(c0);`.
std::string constantChain()
{
    std::string source = "const c0 = T0(7);\n";
    for (unsigned level = 1; level <= levels; ++level)
        source += "const c" + std::to_string(level) + " = T" + std::to_string(level) + "(c" + std::to_string(level - 1) + ");\n";
    return source;
}

struct DeepProgram {
    std::string name;
    std::string source;
    // The innermost level of the value, as the Metal text writes it.
    std::string innermost;
};

std::vector<DeepProgram> deepPrograms()
{
    auto top = "T" + std::to_string(levels);
    auto entryPoint = [](const std::string& body) {
        return "@compute @workgroup_size(1) fn main() { " + body + " }\n";
    };
    std::vector<DeepProgram> programs;
    for (auto nesting : { Nesting::Structures, Nesting::Arrays, Nesting::Alternating }) {
        std::string kind = nesting == Nesting::Structures ? "structures" : nesting == Nesting::Arrays ? "arrays" : "structures and arrays";
        auto types = nestedTypes(nesting) + "var<private> p: " + top + ";\n";
        auto innermost = [&](const char* scalar) {
            return isStructureLevel(nesting, 0) ? std::string("{ .field0 = ") + scalar + ", " : std::string("array<int, 1>{") + scalar + "}";
        };
        programs.push_back({ kind + " as a const", types + "const c = " + top + "();\n" + entryPoint("p = c;"), innermost("0") });
        programs.push_back({ kind + " as a function const", types + entryPoint("const k = " + top + "(); p = k;"), innermost("0") });
        programs.push_back({ kind + " as a let", types + entryPoint("let l = " + top + "(); p = l;"), innermost("0") });
        programs.push_back({ kind + " as a var", types + entryPoint("var v = " + top + "(); var w: " + top + "; w = v; p = w;"), innermost("0") });
        programs.push_back({ kind + " as a const chain", types + constantChain() + entryPoint("let l = c" + std::to_string(levels) + "; var v = l; p = v;"), innermost("7") });
        // Buffer types are walked for packed twins, workgroup types for their zero stores.
        programs.push_back({ kind + " in a storage buffer", types + "@group(0) @binding(0) var<storage, read_write> b: " + top + ";\n" + entryPoint("p = b; b = " + top + "();"), innermost("0") });
        // A three-element vector at the bottom gives every level a packed twin.
        auto packedTypes = nestedTypes(nesting, "vec3<f32>") + "var<private> p: " + top + ";\n";
        programs.push_back({ kind + " of packed twins in a storage buffer", packedTypes + "@group(0) @binding(0) var<storage, read_write> b: " + top + ";\n" + entryPoint("p = b; b = p;"), "= __unpack(" });
        // A uniform array's stride is a multiple of 16 bytes.
        auto uniformTypes = nestedTypes(nesting, "vec4<i32>") + "var<private> p: " + top + ";\n";
        programs.push_back({ kind + " in a uniform buffer", uniformTypes + "@group(0) @binding(0) var<uniform> u: " + top + ";\n" + entryPoint("p = u;"), "vec<int, 4>" });
        // Arrays of arrays are zeroed by nested loops, down to the innermost element.
        auto zeroed = nesting == Nesting::Arrays ? "[__i" + std::to_string(levels) + "]);" : innermost("0");
        programs.push_back({ kind + " in a workgroup var", types + "var<workgroup> w: " + top + ";\n" + entryPoint("p = w; w = " + top + "();"), zeroed });
    }
    return programs;
}

Compiled compileOnStack(const std::string& source, size_t stackSize)
{
    Compiled compiled;
    CompilerTest::runOnStack(stackSize, [&] { compiled = compile(source); });
    return compiled;
}

TEST(DeepNestingCompiles, OnASmallStackEndsInTextOrTheStackMessage)
{
    for (auto& program : deepPrograms()) {
        SCOPED_TRACE(program.name);
        auto compiled = compileOnStack(program.source, 256 * 1024);
        if (compiled.text) {
            EXPECT_NE(compiled.text->find(program.innermost), std::string::npos);
        } else {
            EXPECT_NE(compiled.error.find("program is nested too deeply for the stack"), std::string::npos) << compiled.error;
        }
    }
}

TEST(DeepNestingCompiles, OnAWorkerStackTheStandInCompilesTheText)
{
    bool haveCompiler = !Platform::Metal::findCompilerOnPath().empty();
    auto device = Platform::Metal::MTLCreateSystemDefaultDevice();
    for (auto& program : deepPrograms()) {
        SCOPED_TRACE(program.name);
        auto compiled = compileOnStack(program.source, 1024 * 1024);
        ASSERT_TRUE(compiled.text) << compiled.error;
        // The value reaches the variable whole, down to its innermost level.
        EXPECT_NE(compiled.text->find(program.innermost), std::string::npos);
        if (!haveCompiler)
            continue;
        std::shared_ptr<Platform::Metal::Error> error;
        auto library = device->newLibraryWithSource(*compiled.text, { }, &error);
        EXPECT_TRUE(library) << (error ? error->localizedDescription() : std::string());
    }
}

// Statements nested as deep as a public test shader nests them, each kind on its own, and an `if` with as many
// `else if`s. Every recursive walk over statements (parsing, checking, the uniformity analysis, the rewrites, the
// writer) tests the stack, so on a small thread the whole road ends in text or the stack message, never a signal;
// the sanitizers' larger frames are given a larger thread.
constexpr unsigned statementLevels = 124;

#if defined(KESTRIN_ASAN_BUILD)
constexpr size_t smallStack = 256 * 1024;
#else
constexpr size_t smallStack = 128 * 1024;
#endif

struct NestedStatements {
    const char* name;
    // The text before and after the level numbered by the argument.
    std::string (*open)(const std::string&);
    std::string (*close)(const std::string&);
    // Whether the innermost statements sit in a block of their own (the last `else` of a chain needs one).
    bool blockAtTheBottom { false };
};

std::string closeBlock(const std::string&)
{
    return "} ";
}

const NestedStatements nestedStatementKinds[] = {
    { "blocks", [](const std::string&) -> std::string { return "{ "; }, closeBlock },
    { "ifs", [](const std::string& i) { return "if (o[0] > " + i + ") { "; }, closeBlock },
    { "else-if chain", [](const std::string& i) { return "if (o[0] == " + i + ") { o[1] = " + i + "; } else "; }, [](const std::string&) -> std::string { return ""; }, true },
    { "whiles", [](const std::string& i) { return "while (o[0] < " + i + ") { "; }, [](const std::string&) -> std::string { return "o[0]++; } "; } },
    { "fors", [](const std::string& i) { return "for (var i" + i + " = 0; i" + i + " < 2; i" + i + "++) { "; }, closeBlock },
    // Each of these becomes a block and a loop, two levels more.
    { "lowered fors", [](const std::string& i) { return "for (var i" + i + " = 0; i" + i + " < 2; o[f()] += 1) { i" + i + "++; "; }, closeBlock },
    { "loops", [](const std::string&) -> std::string { return "loop { "; }, [](const std::string&) -> std::string { return "break; } "; } },
    { "switches", [](const std::string& i) { return "switch (o[0]) { case " + i + ": { o[1] = 1; } default: { "; }, [](const std::string&) -> std::string { return "} } "; } },
};

std::string nestedStatements(const NestedStatements& kind)
{
    std::string body;
    for (unsigned level = 0; level < statementLevels; ++level)
        body += kind.open(std::to_string(level));
    // A user call in an index and the uses of a pointer at the bottom bring in the rewrites and the alias
    // analysis; they nest no deeper than the parser's limit allows.
    auto bottom = std::string("o[f()] = 1; *q = 2; g(q); ");
    body += kind.blockAtTheBottom ? "{ " + bottom + "} " : bottom;
    for (unsigned level = statementLevels; level--;)
        body += kind.close(std::to_string(level));
    return "@group(0) @binding(0) var<storage, read_write> o: array<i32, 4>;\n"
           "var<private> n: i32;\n"
           "fn f() -> i32 { n += 1; return n % 4; }\n"
           "fn g(p: ptr<function, i32>) { *p += 1; }\n"
           "@compute @workgroup_size(1) fn main() { var v = 0; let q = &v; "
        + body + "}\n";
}

TEST(DeepNestingCompiles, NestedStatementsOnASmallStackEndInTextOrTheStackMessage)
{
    for (auto& kind : nestedStatementKinds) {
        SCOPED_TRACE(kind.name);
        auto source = nestedStatements(kind);
        auto compiled = compileOnStack(source, smallStack);
        if (!compiled.text) {
            EXPECT_NE(compiled.error.find("program is nested too deeply for the stack"), std::string::npos) << compiled.error;
        }
        // A module checked on a larger stack may be prepared and written on a small one: the later walks
        // meet the whole depth too.
        std::unique_ptr<CompilerTest::CheckedModule> checked;
        CompilerTest::runOnStack(1024 * 1024, [&] { checked = std::make_unique<CompilerTest::CheckedModule>(source, CompilerTest::allFeatures(CompilerTest::deviceConfiguration())); });
        ASSERT_TRUE(checked->succeeded()) << checked->error();
        CompilerTest::runOnStack(smallStack, [&] { compiled = compile(checked->module()); });
        if (!compiled.text) {
            EXPECT_NE(compiled.error.find("program is nested too deeply for the stack"), std::string::npos) << compiled.error;
        }
        // A worker's ordinary stack leaves the nesting to the parser's limit alone.
        compiled = compileOnStack(source, 1024 * 1024);
        ASSERT_TRUE(compiled.text) << compiled.error;
        EXPECT_NE(compiled.text->find("= 1;"), std::string::npos);
        EXPECT_NE(compiled.text->find("__evalOrder"), std::string::npos);
    }
}

} // namespace
