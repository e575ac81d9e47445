/*
 * Checks how the type checker treats WGSL calls: user functions, builtins, and scalar, vector,
 * matrix, structure and array constructors. Table functions supply shader sources with an expected
 * message and position, and short tests pass them to expectCheckCases; an empty message means the
 * source has to pass. Other tests keep the checked module and inspect what the checker left
 * behind, either as usage flags on the module or as types, stages and constants on the call nodes
 * gathered by CallCollector. The final tests cover the limit on the total size of folded
 * constants.
 */
#include "TypeCheckTestSupport.h"

#include "WGSL/WGSLShaderModule.h"

#include <string>
#include <vector>

using namespace TypeCheckTestSupport;
using TypeCheckTestSupport::inFunction;

namespace {

const std::string structS = "struct S { x: f32, y: i32, }\nfn g() {\n";
const std::string textures = "@group(0) @binding(0) var t: texture_2d<f32>;\n@group(0) @binding(1) var s: sampler;\nfn g() {\n";

// Joins count copies, giving an empty string for zero. Argument lists built from "1, " end in a
// trailing comma, which WGSL allows.
std::string repeated(const std::string& text, unsigned count)
{
    std::string result;
    for (unsigned i = 0; i < count; ++i)
        result += text;
    return result;
}

// The tables are function-local statics, so they are built on first call, when the tests run. By
// then the namespace-scope strings that some of them use have been constructed.
const std::vector<CheckCase>& userFunctionCases()
{
    // Wrong argument counts are reported at the call, wrong arguments at the argument itself: in
    // f(1, 2i) the second one is at column 7. An abstract 1 converts to f32 while 1.5 does not
    // convert to i32. For -1 passed as u32 the conversion between types exists but the value does
    // not fit, hence the different message. Assigning to _ counts as using a @must_use result, yet
    // it is refused for a function that returns nothing, which can be called just as a statement.
    static const std::vector<CheckCase> cases = {
        { "fn f(x: i32) {}\nfn g() {\n  f();\n}", "funtion call has too few arguments: expected 1, found 0", 3, 2 },
        { "fn f(x: i32) {}\nfn g() {\n  f(1, 2);\n}", "funtion call has too many arguments: expected 1, found 2", 3, 2 },
        { "fn f() -> i32 { return 1; }\nconst c = f();", "cannot call function from constant context", 2, 10 },
        { "fn f() -> i32 { return 1; }\noverride o = f();", "cannot call function from override context", 2, 13 },
        { "@compute @workgroup_size(1) fn main() {}\nfn g() {\n  main();\n}", "cannot call entry point 'main'", 3, 2 },
        { "@must_use fn f() -> i32 { return 1; }\nfn g() {\n  f();\n}", "ignoring return value of function 'f' annotated with @must_use", 3, 2 },
        { "@must_use fn f() -> i32 { return 1; }\nfn g() {\n  _ = f();\n}", "", 0, 0 },
        { "fn f() -> i32 { return 1; }\nfn g() {\n  f();\n}", "", 0, 0 },
        { "fn f() {}\nfn g() {\n  _ = f();\n}", "function 'f' does not return a value", 3, 6 },
        { "fn f() {}\nfn g() {\n  let x = f();\n}", "function 'f' does not return a value", 3, 10 },
        { "fn f() {}\nfn g() {\n  f();\n}", "", 0, 0 },
        { "fn f(x: i32) {}\nfn g() {\n  f(1.5);\n}", "type in function call does not match parameter type: expected 'i32', found '<AbstractFloat>'", 3, 4 },
        { "fn f(x: i32, y: u32) {}\nfn g() {\n  f(1, 2i);\n}", "type in function call does not match parameter type: expected 'u32', found 'i32'", 3, 7 },
        { "fn f(x: u32) {}\nfn g() {\n  f(-1);\n}", "value -1 cannot be represented as 'u32'", 3, 4 },
        { "fn f(x: f32) -> f32 { return x; }\nfn g() {\n  let y = f(1);\n}", "", 0, 0 },
        { "fn f(p: ptr<function, i32>) {}\nfn g() {\n  var x = 1;\n  f(&x);\n}", "", 0, 0 },
        // A reference argument reads as its value.
        { "fn f(x: i32) {}\nfn g() {\n  var x = 1;\n  f(x);\n}", "", 0, 0 },
        // Arguments are typed in order: the first bad one is reported.
        { "fn f(x: i32, y: i32) {}\nfn g() {\n  f(undefined, 1.5);\n}", "unresolved identifier 'undefined'", 3, 4 },
    };
    return cases;
}

// The rows follow how a callee name is resolved: a local value, an alias or a structure can take
// the name of a builtin, and the checker must then go by what the name means at that place, not by
// its spelling.
const std::vector<CheckCase>& calleeCases()
{
    // A misspelt builtin and an unknown name give the same unresolved message, but a variable
    // named vec2 is reported as a value that cannot be called. The word array is 5 characters
    // long, so an error on its type node is at column 25 where the word starts at column 20. The
    // function subgroupThing passes without an extension, as its prefix alone does not make it a
    // subgroup builtin. Messages on aliases name the type behind them: V<i32> is reported as
    // vec3<f32>.
    static const std::vector<CheckCase> cases = {
        { "struct S { x: i32 }\nfn g() {\n  let s = S(42);\n  _ = s(42);\n}", "cannot call value of type 'S'", 4, 6 },
        // The array type node starts after the word `array`.
        { inFunction("let array = 1f; _ = array<i32, 1>(1);"), "cannot call value of type 'f32'", 2, 25 },
        { inFunction("let vec2 = 1u; _ = vec2<i32>(1);"), "cannot call value of type 'u32'", 2, 19 },
        { inFunction("_ = undefined(1);"), "unresolved call target 'undefined'", 2, 4 },
        { inFunction("_ = f0();"), "unresolved call target 'f0'", 2, 4 },
        { inFunction("_ = vec2h(1, 2);"), "f16 type used without f16 extension enabled", 2, 4 },
        { inFunction("_ = mat2x2h();"), "f16 type used without f16 extension enabled", 2, 4 },
        { inFunction("let x = 1f;\n_ = subgroupAdd(x);"), "'subgroupAdd' requires the 'subgroups' extension to be enabled", 3, 4 },
        { inFunction("_ = quadSwapX(1i);"), "'quadSwapX' requires the 'subgroups' extension to be enabled", 2, 4 },
        // The gate comes after the overload choice.
        { inFunction("_ = subgroupAdd(true);"), "no matching overload for initializer subgroupAdd(bool)", 2, 4 },
        { "fn subgroupThing() -> i32 { return 1; }\nfn g() {\n  _ = subgroupThing();\n}", "", 0, 0 },
        { inFunction("_ = vec3f(1, 2, 3);"), "", 0, 0 },
        { inFunction("_ = vec3<f32>(1, 2, 3);"), "", 0, 0 },
        { inFunction("_ = vec3(1, 2, 3);"), "", 0, 0 },
        { inFunction("_ = mat2x3f();"), "", 0, 0 },
        { "alias F = f32;\nfn g() {\n  _ = F(1i);\n}", "", 0, 0 },
        { "alias V = vec2<u32>;\nfn g() {\n  _ = V(1.5, 2);\n}", "no matching overload for initializer vec2<u32>(<AbstractFloat>, <AbstractInt>)", 3, 6 },
        { inFunction("_ = bitcast<u32>(1.0f);"), "", 0, 0 },
        // Template arguments only follow type generators.
        { inFunction("_ = f32<i32>(1);"), "type 'f32' does not take template arguments", 2, 4 },
        { "alias V = vec3f;\nfn g() {\n  _ = V<i32>(vec3f());\n}", "type 'vec3<f32>' does not take template arguments", 3, 6 },
        { "struct S { x: i32 }\nfn g() {\n  _ = S<i32>(1);\n}", "type 'S' does not take template arguments", 3, 6 },
        // An alias takes a builtin's name: a type without a constructor is not that builtin, and the
        // constructor of a scalar alias asks nothing of the module the builtin would.
        { "alias workgroupBarrier = texture_2d<f32>;\nfn g() {\n  workgroupBarrier();\n}", "unresolved call target 'workgroupBarrier'", 3, 2 },
        { "alias textureSample = texture_2d<f32>;\n@group(0) @binding(0) var t: texture_2d<f32>;\n@group(0) @binding(1) var s: sampler;\nfn g() {\n  _ = textureSample(t, s, vec2f());\n}", "unresolved call target 'textureSample'", 5, 6 },
        { "alias subgroupAdd = atomic<i32>;\nfn g() {\n  _ = subgroupAdd(1);\n}", "unresolved call target 'subgroupAdd'", 3, 6 },
        { "alias bitcast = ptr<function, i32>;\nfn g() {\n  _ = bitcast(1);\n}", "unresolved call target 'bitcast'", 3, 6 },
        { "alias subgroupAdd = i32;\nalias quadSwapX = vec2f;\nfn g() {\n  _ = f32(subgroupAdd(1)) + quadSwapX(1.0).x;\n}", "", 0, 0 },
    };
    return cases;
}

// Covers the member count, member types, discarded results and constructibility of structure
// constructors. An empty argument list is not a count error: it asks for the zero value.
const std::vector<CheckCase>& structureCases()
{
    // Constructibility is decided before the unused result is looked at. The statement A() with an
    // atomic member is reported as not constructible, whereas S() is reported as evaluated but not
    // used. A runtime member value is fine under let but not under const, where the error is
    // placed on x at column 17 and not on the constructor.
    static const std::vector<CheckCase> cases = {
        { structS + "  _ = S(0);\n}", "struct initializer has too few inputs: expected 2, found 1", 3, 6 },
        { structS + "  _ = S(0, 0, 0);\n}", "struct initializer has too many inputs: expected 2, found 3", 3, 6 },
        { structS + "  _ = S(0i, 0);\n}", "type in struct initializer does not match struct member type: expected 'f32', found 'i32'", 3, 8 },
        { structS + "  _ = S(0, 1.5);\n}", "type in struct initializer does not match struct member type: expected 'i32', found '<AbstractFloat>'", 3, 11 },
        { structS + "  S(1, 2);\n}", "value constructor evaluated but not used", 3, 2 },
        { structS + "  S();\n}", "value constructor evaluated but not used", 3, 2 },
        { structS + "  _ = S();\n}", "", 0, 0 },
        { structS + "  const s = S(1, 2);\n}", "", 0, 0 },
        { structS + "  let x = 1i;\n  let s = S(1, x);\n}", "", 0, 0 },
        { structS + "  let x = 1i;\n  const s = S(1, x);\n}", "cannot use runtime value in constant expression", 4, 17 },
        { "struct S { x: u32 }\nfn g() {\n  _ = S(-1);\n}", "value -1 cannot be represented as 'u32'", 3, 8 },
        { "struct A { a: atomic<i32> }\nfn g() {\n  _ = A();\n}", "struct is not constructible", 3, 6 },
        { "struct A { a: atomic<i32> }\nfn g() {\n  A();\n}", "struct is not constructible", 3, 2 },
    };
    return cases;
}

// The component and offset arguments need values known during checking, so these rows test both
// their ranges and the stage of the expressions that supply them.
const std::vector<CheckCase>& textureCases()
{
    // Components run from 0 to 3 and offsets from -8 to 7, both ends included, so vec2i(7, -8)
    // passes and 8 or -9 fails. The message counts offset components from 0: vec2i(0, 8) is wrong
    // in component 1. A let counts as a runtime value even when a literal initializes it, so it is
    // refused where a const passes. The call textureGather() fails in overload choice, before
    // there is a component to check.
    static const std::vector<CheckCase> cases = {
        { textures + "  _ = textureGather(4, t, s, vec2f(0, 0));\n}", "the component argument must be at least 0 and at most 3. component is 4", 4, 20 },
        { textures + "  _ = textureGather(-1, t, s, vec2f(0, 0));\n}", "the component argument must be at least 0 and at most 3. component is -1", 4, 20 },
        { textures + "  _ = textureGather(4u, t, s, vec2f(0, 0));\n}", "the component argument must be at least 0 and at most 3. component is 4", 4, 20 },
        { textures + "  let c = 1;\n  _ = textureGather(c, t, s, vec2f(0, 0));\n}", "the component argument must be a const-expression", 5, 20 },
        { textures + "  _ = textureGather(3u, t, s, vec2f(0, 0), vec2i(7, -8));\n}", "", 0, 0 },
        { textures + "  _ = textureGather(0, t, s, vec2f(0, 0), vec2i(0, 8));\n}", "each component of the offset argument must be at least -8 and at most 7. offset component 1 is 8", 4, 42 },
        { textures + "  _ = textureSample(t, s, vec2f(0, 0), vec2i(-9, 0));\n}", "each component of the offset argument must be at least -8 and at most 7. offset component 0 is -9", 4, 39 },
        { textures + "  _ = textureSample(t, s, vec2f(0, 0), vec2i(0, 8));\n}", "each component of the offset argument must be at least -8 and at most 7. offset component 1 is 8", 4, 39 },
        { textures + "  var o = vec2i(0, 0);\n  _ = textureSample(t, s, vec2f(0, 0), o);\n}", "the offset argument must be a const-expression", 5, 39 },
        { textures + "  let o = vec2i(0, 0);\n  _ = textureSampleLevel(t, s, vec2f(0, 0), 0, o);\n}", "the offset argument must be a const-expression", 5, 47 },
        { textures + "  const o = vec2i(-8, 7);\n  _ = textureSampleLevel(t, s, vec2f(0, 0), 0, o);\n}", "", 0, 0 },
        // Other builtins take no constant offset.
        { textures + "  let c = vec2i(-9, 0);\n  _ = textureLoad(t, c, 0);\n}", "", 0, 0 },
        { textures + "  _ = textureGather();\n}", "no matching overload for initializer textureGather()", 4, 6 },
    };
    return cases;
}

// Rows at column 9 concern the element type or the count's type and point just after the word
// array; those at column 4 concern the constructor call as a whole. When a single argument is at
// fault, the position is that of the argument, such as column 14 for 2u in array(1i, 2u).
const std::vector<CheckCase>& arrayCases()
{
    // Three limits meet here. A count may reach 65535, a constant constructor takes up to 2047
    // written arguments, and one folded value holds up to 1048576 elements, nested ones multiplied
    // out. 1024 times 1024 is exactly 1048576 and passes; 65535 times 64 is 4194240 and fails. The
    // triple nesting guards the multiplication: cut to 32 bits, 65535 cubed would be 196607 and
    // would slip under the limit.
    static const std::vector<CheckCase> cases = {
        { inFunction("_ = array<f32>(1);"), "cannot construct a runtime-sized array", 2, 4 },
        { "override N = 3u;\nfn g() {\n  _ = array<f32, N>();\n}", "array must have constant size in order to be constructed", 3, 6 },
        { inFunction("_ = array<f32, 1.5>();"), "array count must be an i32 or u32 value, found '<AbstractFloat>'", 2, 9 },
        { inFunction("_ = array<sampler, 2>();"), "'sampler' cannot be used as an element type of an array", 2, 9 },
        { inFunction("_ = array<f32, 0>();"), "array count must be greater than 0", 2, 4 },
        { inFunction("_ = array<f32, -1>();"), "array count must be greater than 0", 2, 4 },
        { inFunction("_ = array<f32, 65536>();"), "array count (65536) must be less than 65536", 2, 4 },
        { inFunction("_ = array<f32, 65536u>(1);"), "array count (65536) must be less than 65536", 2, 4 },
        { inFunction("_ = array<f32, 3>(1, 2);"), "array constructor has too few elements: expected 3, found 2", 2, 4 },
        { inFunction("_ = array<f32, 1>(1, 2);"), "array constructor has too many elements: expected 1, found 2", 2, 4 },
        { inFunction("_ = array<f32, 2>(1, true);"), "'bool' cannot be used to construct an array of 'f32'", 2, 21 },
        { inFunction("_ = array();"), "cannot infer array element type from constructor", 2, 4 },
        { inFunction("_ = array(1i, 2u);"), "cannot infer common array element type from constructor arguments", 2, 14 },
        { "@group(0) @binding(0) var t: texture_2d<f32>;\nfn g() {\n  _ = array(t);\n}", "'texture_2d<f32>' cannot be used as an element type of an array", 3, 11 },
        { "alias A = array<f32, 2>;\nfn g() {\n  _ = A(1, 2, 3);\n}", "array constructor has too many elements: expected 2, found 3", 3, 6 },
        { "alias A = array<f32>;\nfn g() {\n  _ = A(1);\n}", "cannot construct a runtime-sized array", 3, 6 },
        { "alias A = array<atomic<i32>, 2>;\nfn g() {\n  _ = A();\n}", "'atomic<i32>' cannot be used as an element type of an array", 3, 6 },
        { "const a = array(" + repeated("1, ", 2048) + ");", "constant array cannot have more than 2047 elements", 1, 10 },
        { "const a = array<i32, 2048>(" + repeated("1, ", 2048) + ");", "constant array cannot have more than 2047 elements", 1, 10 },
        { "const a = array(" + repeated("1, ", 2047) + ");", "", 0, 0 },
        // Folded constructors are bounded in size, so that a small text cannot ask for billions of constants.
        { inFunction("_ = array<array<f32, 65535>, 65535>();"), "constant value cannot have more than 1048576 elements", 2, 4 },
        { inFunction("var a = array<array<array<f32, 65535>, 65535>, 65535>();"), "constant value cannot have more than 1048576 elements", 2, 8 },
        { "struct S { a: array<array<f32, 65535>, 64> }\nfn g() {\n  _ = S();\n}", "constant value cannot have more than 1048576 elements", 3, 6 },
        { inFunction("_ = array<array<f32, 1024>, 1024>();"), "", 0, 0 },
        // The limit concerns the argument list only.
        { inFunction("_ = array<i32, 5000>();"), "", 0, 0 },
        { inFunction("let x = 1;\n_ = array(x, 2, 3);"), "", 0, 0 },
        { inFunction("_ = array<f32, 65535>();"), "", 0, 0 },
        { "alias A = array<f32, 2>;\nconst a = A(1, 2);", "", 0, 0 },
    };
    return cases;
}

TEST(TypeCheckCalls, UserFunctionMessages)
{
    expectCheckCases(userFunctionCases());
}

TEST(TypeCheckCalls, CalleeMessages)
{
    // No configuration is passed and the rows have no enable directive, so the f16 and subgroup
    // rows meet closed gates.
    expectCheckCases(calleeCases());
}

TEST(TypeCheckCalls, StructureConstructorMessages)
{
    expectCheckCases(structureCases());
}

TEST(TypeCheckCalls, TextureConstantArgumentMessages)
{
    expectCheckCases(textureCases());
}

TEST(TypeCheckCalls, ArrayConstructorMessages)
{
    expectCheckCases(arrayCases());
}

// The counterpart of the gate rows in calleeCases: the same builtins pass once the source has the
// enable directive and the configuration offers the extensions.
TEST(TypeCheckCalls, ExtensionsOpenTheGates)
{
    auto configuration = allExtensions();
    expectCheckCase({ "enable subgroups;\nfn g() {\n  let x = 1f;\n  _ = subgroupAdd(x);\n}", "", 0, 0 }, configuration);
    expectCheckCase({ "enable subgroups;\nfn g() {\n  _ = quadSwapX(1i);\n}", "", 0, 0 }, configuration);
    expectCheckCase({ "enable f16;\nfn g() {\n  _ = vec2h(1, 2);\n  _ = f16(1);\n}", "", 0, 0 }, configuration);
}

using Flag = bool (WGSL::ShaderModule::*)() const;

// One question to a checked module. A flag needs several rows to be pinned down, usually one that
// sets it and one with a similar call that must leave it clear.
struct FlagCase {
    std::string source;
    // A pointer to a const member function without arguments, called on the module once it has
    // passed the check.
    Flag flag;
    // Kept as text for the failure trace, since a member pointer has no readable form when
    // printed.
    const char* flagName;
    bool expected;
};

// Expands to two initializers, so FLAG(usesDot) fills both flag and flagName from one word and the
// two cannot drift apart. It is undefined again after the table.
#define FLAG(name) &WGSL::ShaderModule::name, #name

const std::vector<FlagCase>& flagCases()
{
    // Has to be declared before the table, whose initializer reads it. It offers a plain and an
    // atomic variable because workgroupUniformLoad sets a different flag for each.
    static const std::string workgroup = "var<workgroup> w: i32;\nvar<workgroup> a: atomic<i32>;\n";
    // Flags are set even where the arguments are constant, as in dot(vec2f(1, 2), vec2f(3, 4)) and
    // u32(1.5). They also depend on operand types: x / 2 sets usesDivision for an i32 x but not
    // for an f32 one. In vec2<i32>(i32(x), 2) the inner i32(x) is what converts a float, while
    // vec3<i32>(1, 2, 3) starts from abstract integers and leaves usesFtoi clear.
    static const std::vector<FlagCase> cases = {
        { inFunction("_ = dot(vec2f(1, 2), vec2f(3, 4));"), FLAG(usesDot), true },
        { inFunction("let v = vec3i(1, 2, 3);\n_ = dot(v, v);"), FLAG(usesDot), true },
        { inFunction("_ = vec2f(1, 2) * vec2f(3, 4);"), FLAG(usesDot), false },
        { inFunction("_ = dot4I8Packed(1u, 2u);"), FLAG(usesDot4I8Packed), true },
        { inFunction("_ = dot4I8Packed(1u, 2u);"), FLAG(usesDot4U8Packed), false },
        { inFunction("_ = dot4U8Packed(1u, 2u);"), FLAG(usesDot4U8Packed), true },
        { inFunction("_ = extractBits(1u, 0u, 2u);"), FLAG(usesExtractBits), true },
        { inFunction("_ = insertBits(1u, 2u, 0u, 2u);"), FLAG(usesInsertBits), true },
        { inFunction("let x = 8i;\n_ = firstLeadingBit(x);"), FLAG(usesFirstLeadingBit), true },
        { inFunction("_ = firstTrailingBit(8u);"), FLAG(usesFirstTrailingBit), true },
        { inFunction("_ = firstTrailingBit(8u);"), FLAG(usesFirstLeadingBit), false },
        { inFunction("let x = -2.5f;\n_ = sign(x);"), FLAG(usesSign), true },
        { inFunction("_ = abs(-2.5f);"), FLAG(usesSign), false },
        { inFunction("let x = 2.5f;\n_ = frexp(x);"), FLAG(usesFrexp), true },
        { inFunction("let x = 2.5f;\n_ = modf(x);"), FLAG(usesModf), true },
        { inFunction("let x = 2.5f;\n_ = modf(x);"), FLAG(usesFrexp), false },
        { workgroup + "fn g() {\n  _ = atomicCompareExchangeWeak(&a, 1, 2);\n}", FLAG(usesAtomicCompareExchange), true },
        { workgroup + "fn g() {\n  _ = atomicAdd(&a, 1);\n}", FLAG(usesAtomicCompareExchange), false },
        { workgroup + "fn g() {\n  _ = workgroupUniformLoad(&w);\n}", FLAG(usesWorkgroupUniformLoad), true },
        { workgroup + "fn g() {\n  _ = workgroupUniformLoad(&w);\n}", FLAG(usesAtomicWorkgroupUniformLoad), false },
        { workgroup + "fn g() {\n  _ = workgroupUniformLoad(&a);\n}", FLAG(usesAtomicWorkgroupUniformLoad), true },
        { workgroup + "fn g() {\n  _ = workgroupUniformLoad(&a);\n}", FLAG(usesWorkgroupUniformLoad), false },
        // Float-to-integer value constructors need the conversion helper.
        { inFunction("let x = 1.5f;\n_ = i32(x);"), FLAG(usesFtoi), true },
        { inFunction("let v = vec3f();\n_ = vec3<u32>(v);"), FLAG(usesFtoi), true },
        { inFunction("_ = u32(1.5);"), FLAG(usesFtoi), true },
        { "enable f16;\nfn g() {\n  let h = 1.5h;\n  _ = i32(h);\n}", FLAG(usesFtoi), true },
        { inFunction("let i = 1i;\n_ = f32(i);"), FLAG(usesFtoi), false },
        { inFunction("_ = vec3<i32>(1, 2, 3);"), FLAG(usesFtoi), false },
        { inFunction("let x = 1.5f;\n_ = vec2<i32>(i32(x), 2);"), FLAG(usesFtoi), true },
        { inFunction("let u = 1u;\n_ = i32(u);"), FLAG(usesFtoi), false },
        // Integer division and modulo need their helpers; floating-point ones do not.
        { inFunction("let x = 7i;\n_ = x / 2;"), FLAG(usesDivision), true },
        { inFunction("let x = 7i;\n_ = x / 2;"), FLAG(usesModulo), false },
        { inFunction("let x = 7u;\nlet y = 2u;\n_ = x % y;"), FLAG(usesModulo), true },
        { inFunction("let v = vec2i(7, 8);\n_ = v / vec2i(2, 3);"), FLAG(usesDivision), true },
        { inFunction("let x = 7f;\n_ = x / 2.0;"), FLAG(usesDivision), false },
        { inFunction("let x = 7f;\n_ = x % 2.0;"), FLAG(usesModulo), false },
        // A module that calls none of the helpers.
        { inFunction("let x = 1f;\n_ = abs(x) + max(x, 2.0);"), FLAG(usesDot), false },
        { inFunction("let x = 1f;\n_ = abs(x) + max(x, 2.0);"), FLAG(usesFtoi), false },
        { inFunction("let x = 1f;\n_ = abs(x) + max(x, 2.0);"), FLAG(usesDivision), false },
    };
    return cases;
}

#undef FLAG

TEST(TypeCheckCalls, ModuleUsageFlags)
{
    for (auto& testCase : flagCases()) {
        SCOPED_TRACE(testCase.source);
        SCOPED_TRACE(testCase.flagName);
        // A fresh module per row, because flags set by one source would otherwise hide that
        // another fails to set them.
        CheckedModule checked(testCase.source, allExtensions());
        auto* module = checked.passedModule();
        // Moves on to the next row, so one source that fails the check does not hide the results
        // of the rest.
        if (!module)
            continue;
        EXPECT_EQ((module->*testCase.flag)(), testCase.expected);
    }
}

TEST(TypeCheckCalls, ConstructorFacts)
{
    // One call of each kind, written in the order in which the assertions below index them. A call
    // added in the middle shifts the indices that follow.
    CheckedModule checked(
        "struct S { x: f32, y: i32, }\n"
        "alias F = f32;\n"
        "fn h(x: f32) -> f32 { return x; }\n"
        "fn g() {\n"
        "  _ = vec3f(1, 2, 3);\n"
        "  _ = mat2x3f();\n"
        "  _ = F(1i);\n"
        "  _ = array<f32, 2>(1, 2);\n"
        "  _ = S(1, 2);\n"
        "  _ = h(1);\n"
        "}\n", allExtensions());
    auto* module = checked.passedModule();
    ASSERT_TRUE(module);
    CallCollector collector;
    collector.visit(*module);
    // The size is asserted before any indexing, so a missing call ends the test instead of reading
    // past the end.
    ASSERT_EQ(collector.calls.size(), 6u);

    auto& vector = *collector.calls[0];
    // The name vec3f resolves to the generator vec3; the element type it implies is found in the
    // inferred type, not in the target name.
    EXPECT_EQ(std::string(vector.resolvedTarget().utf8().data()), "vec3");
    EXPECT_TRUE(vector.isConstructor());
    EXPECT_EQ(spelling(vector.inferredType()), "vec3<f32>");
    EXPECT_EQ(spelling(vector.target().inferredType()), "vec3<f32>");
    EXPECT_EQ(vector.evaluation(), WGSL::Evaluation::Constant);
    // The arguments are written as abstract integers. The checker rewrites their types to the
    // element type, so later users of the tree find f32 on them.
    for (auto& argument : vector.arguments())
        EXPECT_EQ(spelling(argument.get().inferredType()), "f32");

    auto& matrix = *collector.calls[1];
    EXPECT_EQ(std::string(matrix.resolvedTarget().utf8().data()), "mat2x3");
    EXPECT_TRUE(matrix.isConstructor());
    EXPECT_EQ(spelling(matrix.inferredType()), "mat2x3<f32>");

    auto& scalar = *collector.calls[2];
    // The alias F is seen through: the target is f32, and folding F(1i) gives the f32 constant 1f.
    EXPECT_EQ(std::string(scalar.resolvedTarget().utf8().data()), "f32");
    EXPECT_TRUE(scalar.isConstructor());
    EXPECT_EQ(constantText(scalar), "1f");

    auto& array = *collector.calls[3];
    EXPECT_EQ(std::string(array.resolvedTarget().utf8().data()), "array");
    EXPECT_TRUE(array.isConstructor());
    EXPECT_EQ(spelling(array.inferredType()), "array<f32, 2>");
    EXPECT_EQ(array.evaluation(), WGSL::Evaluation::Constant);
    // Here the explicit element type f32 drives the conversion of the arguments 1 and 2, as the
    // vector's does above.
    for (auto& argument : array.arguments())
        EXPECT_EQ(spelling(argument.get().inferredType()), "f32");

    auto& structure = *collector.calls[4];
    EXPECT_TRUE(structure.isConstructor());
    // The static check's later passes rename the structure; compare the types themselves.
    EXPECT_TRUE(std::holds_alternative<WGSL::Types::Struct>(*structure.target().inferredType()));
    // Compares type pointers, so the call and its target must share one type object and not merely
    // print alike.
    EXPECT_EQ(structure.inferredType(), structure.target().inferredType());
    EXPECT_EQ(structure.evaluation(), WGSL::Evaluation::Constant);
    ASSERT_TRUE(structure.constantValue());
    // Both arguments are abstract integers in the source, and each takes the type of its own
    // member: the first f32, the second i32.
    EXPECT_EQ(spelling(structure.arguments()[0].get().inferredType()), "f32");
    EXPECT_EQ(spelling(structure.arguments()[1].get().inferredType()), "i32");

    auto& user = *collector.calls[5];
    // An empty resolved target together with isConstructor being false is how a call to a user
    // function differs from the five before it.
    EXPECT_TRUE(user.resolvedTarget().isEmpty());
    EXPECT_FALSE(user.isConstructor());
    // A user function is not folded, so the call is a runtime expression although its argument is
    // constant.
    EXPECT_EQ(user.evaluation(), WGSL::Evaluation::Runtime);
    EXPECT_EQ(spelling(user.inferredType()), "f32");
    EXPECT_EQ(spelling(user.arguments()[0].get().inferredType()), "f32");
    // The argument on its own is still folded and converted, from the abstract 1 to 1f for the f32
    // parameter.
    EXPECT_EQ(constantText(user.arguments()[0].get()), "1f");
}

TEST(TypeCheckCalls, ConstructorConstants)
{
    // Three module constants come first and fold; the two calls in g use the runtime value x and
    // must not.
    CheckedModule checked(
        "struct S { x: f32, y: i32, }\n"
        "const a = array(1, 2.0);\n"
        "const z = array<i32, 3>();\n"
        "const s = S();\n"
        "fn g() {\n"
        "  let x = 1i;\n"
        "  _ = S(1, x);\n"
        "  _ = array(x, 2);\n"
        "}\n", allExtensions());
    auto* module = checked.passedModule();
    ASSERT_TRUE(module);
    CallCollector collector;
    collector.visit(*module);
    ASSERT_EQ(collector.calls.size(), 5u);

    auto& inferred = *collector.calls[0];
    // With no type written, 1 and 2.0 meet at an abstract float and the array stays abstract,
    // since the const declaration does not force a concrete type.
    EXPECT_EQ(spelling(inferred.inferredType()), "array<<AbstractFloat>, 2>");
    EXPECT_EQ(spelling(inferred.arguments()[0].get().inferredType()), "<AbstractFloat>");
    ASSERT_TRUE(inferred.constantValue());
    auto& elements = inferred.constantValue()->get<WGSL::ConstantArray>().elements;
    ASSERT_EQ(elements.size(), 2u);
    // Abstract floats are held as double. The first element started as the integer 1, so this
    // shows that the stored value was converted along with its type.
    EXPECT_TRUE(elements[0].is<double>());
    EXPECT_EQ(elements[0].get<double>(), 1.0);
    EXPECT_EQ(elements[1].get<double>(), 2.0);

    auto& zero = *collector.calls[1];
    EXPECT_EQ(zero.evaluation(), WGSL::Evaluation::Constant);
    ASSERT_TRUE(zero.constantValue());
    // A zero-value array is filled out to its full count even though no argument was written.
    EXPECT_EQ(zero.constantValue()->get<WGSL::ConstantArray>().elements.size(), 3u);

    auto& zeroStructure = *collector.calls[2];
    EXPECT_EQ(zeroStructure.evaluation(), WGSL::Evaluation::Constant);
    ASSERT_TRUE(zeroStructure.constantValue());

    // One runtime member is enough to make the whole constructor runtime, with no partly folded
    // value left on the node.
    auto& runtimeStructure = *collector.calls[3];
    EXPECT_EQ(runtimeStructure.evaluation(), WGSL::Evaluation::Runtime);
    EXPECT_FALSE(runtimeStructure.constantValue());

    auto& runtimeArray = *collector.calls[4];
    EXPECT_EQ(runtimeArray.evaluation(), WGSL::Evaluation::Runtime);
    EXPECT_FALSE(runtimeArray.constantValue());
    // The concrete i32 of x decides the element type, and the abstract 2 follows it.
    EXPECT_EQ(spelling(runtimeArray.inferredType()), "array<i32, 2>");
    EXPECT_EQ(spelling(runtimeArray.arguments()[1].get().inferredType()), "i32");
}

// The array and structure values a module folds are counted in all, copies of elements and members included;
// a value shared with its declaration costs nothing more. The bound is the configuration's, small here.
TEST(TypeCheckCalls, FoldedConstantsHaveATotalBound)
{
    WGSL::Configuration configuration;
    // A bound of 100 keeps the sources short enough for their sums to be followed by hand.
    configuration.maximumFoldedConstantScalars = 100;
    // The number in this text has to match the bound set above. As the failing rows share the
    // message, the position is what shows which declaration went over.
    const std::string total = "constant values cannot have more than 100 elements in total";
    const CheckCase cases[] = {
        { "const a = array<i32, 60>();\nconst b = array<i32, 40>();", "", 0, 0 },
        { "const a = array<i32, 60>();\nconst b = array<i32, 41>();", total, 2, 10 },
        { "fn f() {\n  let a = array<array<i32, 6>, 10>();\n  let b = array<array<i32, 6>, 10>();\n}", total, 3, 10 },
        { "struct S { a: array<u32, 25> }\nconst a = S();\nconst b = S();\nconst c = S();\nconst d = S();\nconst e = S();", total, 6, 10 },
        { "const a = array(" + repeated("1, ", 60) + ");\nconst b = array(" + repeated("1.0, ", 41) + ");", total, 2, 10 },
        // Elements and members taken out of a constant are copies.
        { "const a = array<array<i32, 30>, 2>();\nconst b = a[0];\nconst c = a[1];", total, 3, 10 },
        { "struct S { a: array<i32, 40> }\nconst s = S();\nconst t = s.a;\nconst u = s.a;", total, 4, 10 },
        // A converted use of an abstract constant is a copy too.
        { "const a = array(" + repeated("1, ", 60) + ");\nconst b: array<i32, 60> = a;", total, 2, 0 },
        // Uses and plain copies share the declaration's value.
        { "const a = array<i32, 60>();\nconst b = a;\nconst c = a;\nfn f() -> i32 { let d = a; return d[3] + c[4] + b[5]; }", "", 0, 0 },
        // Vectors and matrices are not counted.
        { repeated("const v = vec4(1.0);\n", 1) + "const m = mat4x4<f32>();\nconst w = vec4<f32>();\nconst a = array<f32, 100>();", "", 0, 0 },
    };
    expectCheckCases(cases, configuration);
}

// Four hundred short lines of the largest zero-value constructor end in the bound's message at the ninth,
// having folded only eight.
TEST(TypeCheckCalls, ManyLargeConstantsEndInTheBoundsMessage)
{
    std::string source;
    for (unsigned i = 0; i < 400; ++i)
        source += "const a" + std::to_string(i) + " = array<array<i32, 1024>, 1024>();\n";
    // Eight values make exactly 8388608 and are accepted, so the ninth is the first to go over.
    // This uses the default configuration, unlike the small bound in the test before. Column 11 is
    // where the constructor starts after "const a8 = ".
    expectCheckCase({ source, "constant values cannot have more than 8388608 elements in total", 9, 11 });
}

} // namespace
