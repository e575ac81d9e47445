/*
 * Checks how the WGSL type checker resolves written types: arrays, vectors, matrices, atomics,
 * pointers, textures, and the gate on f16. Most tests are tables for expectCheckCases, with the
 * source, the expected message, a line counted from 1 and a column counted from 0, and an empty
 * message for a module that must pass. Small helpers wrap the type under test in a declaration
 * with a fixed prefix, so that columns can be worked out by adding lengths. The pointer test also
 * reads resolved parameter types from a checked module, and the nesting test generates long
 * modules and examines single outcomes.
 */
#include "TypeCheckTestSupport.h"

#include <chrono>

using namespace TypeCheckTestSupport;

// Most rows declare `var<private> v: T;` with the type under test at column 16.
static std::string privateVar(const std::string& type)
{
    // The prefix `var<private> v: ` is 16 characters long. For an array, 5 more reach the `<` at
    // 21, 6 more the element type at 22, and `array<f32, ` puts the count at 27. Source placed in
    // front must end in a line break, or these columns shift.
    return "var<private> v: " + type + ";";
}

// An array needs an element type with a size fixed at creation and, if a count is given, a
// positive integer one. The count may be an override expression in a variable's type, but a
// runtime value is refused in any scope.
TEST(TypeCheckTypes, Arrays)
{
    // An unsuffixed count becomes i32, so 3000000000 exceeds the maximum of 2147483647 and is
    // reported at the count, column 27; with the suffix `u` it fits u32, whose maximum is
    // 4294967295. Errors about the array as a whole are reported at 21. An override count is
    // allowed for an outermost array only: as an element type, `array<f32, N>` is refused.
    expectCheckCases({
        { privateVar("array<f32, 0>"), "array count must be greater than 0", 1, 21 },
        { privateVar("array<f32, -1>"), "array count must be greater than 0", 1, 21 },
        { privateVar("array<f32, 0u>"), "array count must be greater than 0", 1, 21 },
        { privateVar("array<f32, 1.5>"), "array count must be an i32 or u32 value, found '<AbstractFloat>'", 1, 21 },
        { privateVar("array<f32, true>"), "array count must be an i32 or u32 value, found 'bool'", 1, 21 },
        { privateVar("array<f32, 2.0f>"), "array count must be an i32 or u32 value, found 'f32'", 1, 21 },
        { privateVar("array<f32, 100000>"), "", 0, 0 },
        { privateVar("array<f32, 3000000000>"), "value 3000000000 cannot be represented as 'i32'", 1, 27 },
        { privateVar("array<f32, 3000000000u>"), "", 0, 0 },
        { privateVar("array"), "'array' requires at least 1 template argument", 1, 21 },
        { privateVar("array<array<f32>, 2>"), "'array<f32>' cannot be used as an element type of an array", 1, 21 },
        { privateVar("array<sampler, 2>"), "'sampler' cannot be used as an element type of an array", 1, 21 },
        { "override N = 2;\n" + privateVar("array<array<f32, N>, 2>"), "'array<f32, N>' cannot be used as an element type of an array", 2, 21 },
        { privateVar("array<array<f32, 2>, 2>"), "", 0, 0 },
        { privateVar("array<undefined, 2>"), "unresolved type 'undefined'", 1, 22 },
        { privateVar("array<f32, undefined>"), "unresolved identifier 'undefined'", 1, 27 },
        { "const n = 3;\n" + privateVar("array<f32, n * 2>"), "", 0, 0 },
        { inFunction("let n = 4; var a: array<f32, n>;"), "cannot use runtime value in override expression", 2, 29 },
        { "var<private> n: i32 = 4;\n" + privateVar("array<f32, n>"), "cannot use runtime value in override expression", 2, 27 },
        // Under a constant limit an override count is refused.
        { "override N: i32 = 4;\nconst c = array<i32, N>();", "cannot use override value in constant expression", 2, 21 },
    });
}

// Checks template arguments on built-in types: missing, superfluous, wrong in number or wrong in
// kind. Names that already stand for a complete type take none, and this includes aliases such as
// vec3f and user structures.
TEST(TypeCheckTypes, ElaboratedTypes)
{
    // The vec3f row is reported as 'vec3<f32>', since the message spells the resolved type and not
    // the name in the source. Errors are placed at the start of the whole type, column 16 for
    // privateVar, and 29 for textures, where `@group(0) @binding(0) ` takes 22 characters and `var
    // t: ` 7.
    expectCheckCases({
        { privateVar("vec3"), "type 'vec3' requires template arguments", 1, 16 },
        { privateVar("mat2x2"), "type 'mat2x2' requires template arguments", 1, 16 },
        { privateVar("atomic"), "type 'atomic' requires template arguments", 1, 16 },
        { "fn f(p: ptr) { }", "type 'ptr' requires template arguments", 1, 8 },
        { privateVar("texture_2d"), "type 'texture_2d' requires template arguments", 1, 16 },
        { privateVar("f32<i32>"), "type 'f32' does not take template arguments", 1, 16 },
        { privateVar("vec3f<f32>"), "type 'vec3<f32>' does not take template arguments", 1, 16 },
        { "struct S { a: i32 }\n" + privateVar("S<i32>"), "type 'S' does not take template arguments", 2, 16 },
        { privateVar("undefined<i32>"), "unresolved type 'undefined'", 1, 16 },
        { "const c = 1;\n" + privateVar("c<i32>"), "cannot use value 'c' as type", 2, 16 },
        { privateVar("vec4<bool>"), "", 0, 0 },
        { privateVar("vec2<f32, f32>"), "'vec2' requires 1 template argument", 1, 16 },
        { privateVar("vec3<sampler>"), "vector element type must be a scalar type", 1, 16 },
        { privateVar("vec3<vec3<f32>>"), "vector element type must be a scalar type", 1, 16 },
        { privateVar("mat2x2<i32>"), "matrix element type must be a floating point type", 1, 16 },
        { privateVar("mat3x4<f32, f32>"), "'mat3x4' requires 1 template argument", 1, 16 },
        { privateVar("mat4x3<f32>"), "", 0, 0 },
        { "@group(0) @binding(0) var t: texture_2d<bool>;", "texture sampled type must be one 'i32', 'u32' or 'f32'", 1, 29 },
        { "@group(0) @binding(0) var t: texture_cube<i32, i32>;", "'texture_cube' requires 1 template argument", 1, 29 },
        { "@group(0) @binding(0) var t: texture_multisampled_2d<u32>;", "", 0, 0 },
    });
}

// Only i32 and u32 can be atomic. A wrong element type is reported at the argument, a wrong number
// of arguments at the type name.
TEST(TypeCheckTypes, Atomics)
{
    // `var<workgroup> a: ` is 18 characters and `atomic<` 7, so the argument stands at 25; inside
    // `array<` it moves 6 further, to 31. The f16 row gets the extension message because the
    // argument is resolved, and refused, before the atomic rule applies.
    expectCheckCases({
        { "var<workgroup> a: atomic<f32>;", "atomic only supports i32 or u32 types", 1, 25 },
        { "var<workgroup> a: atomic<bool>;", "atomic only supports i32 or u32 types", 1, 25 },
        { "var<workgroup> a: atomic<vec2<i32>>;", "atomic only supports i32 or u32 types", 1, 25 },
        { "var<workgroup> a: atomic<i32, u32>;", "'atomic' requires 1 template argument", 1, 18 },
        { "var<workgroup> a: atomic<i32>;\nvar<workgroup> b: atomic<u32>;", "", 0, 0 },
        // Refused before the type store, which only knows atomics of i32 and u32, is asked.
        { "alias A = atomic<f16>;", "f16 type used without f16 extension enabled", 1, 17 },
        { "var<workgroup> a: array<atomic<f32>, 2>;", "atomic only supports i32 or u32 types", 1, 31 },
    });
}

// A pointer type is checked argument by argument and then as a combination. An argument that is
// wrong in itself is reported at its own column, a store type that does not suit the address space
// at the start of `ptr`.
TEST(TypeCheckTypes, Pointers)
{
    // `fn f(p: ` ends at column 8 and `ptr<` at 12. With `function, ` the store type follows at 22
    // and the access mode at 27; `private` and `storage` are one letter shorter, so their mode
    // stands at 26. Address spaces are looked up as ordinary names, which is why a module-scope
    // `const function` hides the built-in one.
    expectCheckCases({
        { "fn f(p: ptr<function, i32, read>) { }", "only pointers in <storage> address space may specify an access mode", 1, 27 },
        { "fn f(p: ptr<private, i32, read_write>) { }", "only pointers in <storage> address space may specify an access mode", 1, 26 },
        { "fn f(p: ptr<storage, i32, write>) { }", "access mode 'write' is not valid for the <storage> address space", 1, 26 },
        { "fn f(p: ptr<storage, i32, read_write>) { }", "", 0, 0 },
        { "fn f(p: ptr<storage, i32, function>) { }", "cannot use 'address_space' as access mode", 1, 26 },
        { "fn f(p: ptr<private, atomic<i32>>) { }", "'atomic<i32>' atomic variables must have <storage> or <workgroup> address space", 1, 8 },
        { "fn f(p: ptr<workgroup, atomic<u32>>) { }", "", 0, 0 },
        { "fn f(p: ptr<storage, atomic<u32>, read_write>) { }", "", 0, 0 },
        { "fn f(p: ptr<function, array<i32>>) { }", "runtime-sized arrays can only be used in the <storage> address space", 1, 8 },
        { "fn f(p: ptr<storage, array<i32>>) { }", "", 0, 0 },
        { "override N = 4;\nfn f(p: ptr<workgroup, array<i32, N>>) { }", "", 0, 0 },
        { "override N = 4;\nfn f(p: ptr<private, array<i32, N>>) { }", "array with an 'override' element count can only be pointed to in the <workgroup> address space", 2, 8 },
        { "fn f(p: ptr<function, sampler>) { }", "'sampler' cannot be used as the store type of a pointer in the <function> address space", 1, 8 },
        { "fn f(p: ptr<uniform, texture_2d<f32>>) { }", "'texture_2d<f32>' cannot be used as the store type of a pointer in the <uniform> address space", 1, 8 },
        { "fn f(p: ptr<function, ptr<function, i32>>) { }", "'ptr<function, i32, read_write>' cannot be used as the store type of a pointer", 1, 8 },
        { "fn f(p: ptr<function>) { }", "'ptr' requires at least 2 template arguments", 1, 8 },
        { "fn f(p: ptr<storage, i32, read, read>) { }", "'ptr' requires at most 3 template arguments", 1, 8 },
        { "fn f(p: ptr<read, i32>) { }", "cannot use 'access_mode' as address space", 1, 12 },
        { "fn f(p: ptr<handle, i32>) { }", "unresolved identifier 'handle'", 1, 12 },
        { "fn f(p: ptr<i32, i32>) { }", "cannot use type 'i32' as value", 1, 12 },
        { "const function = 1;\nfn f(p: ptr<function, i32>) { }", "cannot use '<AbstractInt>' as address space", 2, 12 },
        { "fn f(p: ptr<function, undefined>) { }", "unresolved type 'undefined'", 1, 22 },
    });

    // Default access modes.
    auto checked = checkedModule(
        "struct S { a: i32 }\n"
        "fn a(p: ptr<function, i32>) { }\n"
        "fn b(p: ptr<uniform, i32>) { }\n"
        "fn c(p: ptr<storage, i32>) { }\n"
        "fn d(p: ptr<workgroup, i32>) { }\n"
        "fn e(p: ptr<private, i32>) { }\n"
        "fn g(p: ptr<storage, i32, read_write>) { }\n");
    // The lookups below need a module that passed, so a refusal ends the test here.
    ASSERT_TRUE(checked);
    auto& module = checked->module();
    // Spells the resolved type of the first parameter, so the functions in the module above need
    // at least one. The written type omits the access mode, and the spelling shows the one filled
    // in.
    auto parameterType = [&](const char* function) {
        auto* declaration = downcast<WGSL::AST::Function>(findDeclaration(module, function));
        return spelling(declaration->parameters()[0].get().typeName().inferredType());
    };
    // Function, workgroup and private default to read_write, uniform and storage to read. Function
    // `g` shows that a written mode replaces the storage default.
    EXPECT_EQ(parameterType("a"), "ptr<function, i32, read_write>");
    EXPECT_EQ(parameterType("b"), "ptr<uniform, i32, read>");
    EXPECT_EQ(parameterType("c"), "ptr<storage, i32, read>");
    EXPECT_EQ(parameterType("d"), "ptr<workgroup, i32, read_write>");
    EXPECT_EQ(parameterType("e"), "ptr<private, i32, read_write>");
    EXPECT_EQ(parameterType("g"), "ptr<storage, i32, read_write>");
}

// A storage texture takes a texel format and then an access mode. Both are looked up as names, so
// a swapped pair is found but has the wrong kind, and a user const can hide a format.
TEST(TypeCheckTypes, StorageTexturesAndEnumerants)
{
    // The prefix is 29 characters long; `texture_storage_2d<` adds 19 for the format at 48, and
    // `rgba8unorm, ` another 12 for the access mode at 60.
    auto storage = [](const std::string& type) { return "@group(0) @binding(0) var t: " + type + ";"; };
    expectCheckCases({
        { storage("texture_storage_2d<rgba8unorm>"), "'texture_storage_2d' requires 2 template argument", 1, 29 },
        { storage("texture_storage_3d<rgba8unorm, read, read>"), "'texture_storage_3d' requires 2 template argument", 1, 29 },
        { storage("texture_storage_2d<rgba8unorm, function>"), "cannot use 'address_space' as access mode", 1, 60 },
        { storage("texture_storage_2d<read, rgba8unorm>"), "cannot use 'access_mode' as texel format", 1, 48 },
        { storage("texture_storage_1d<rgba8unorm, write>"), "", 0, 0 },
        { storage("texture_storage_2d_array<r32float, read_write>"), "", 0, 0 },
        { storage("texture_storage_2d<bogus, read>"), "unresolved identifier 'bogus'", 1, 48 },
        { storage("texture_storage_2d<f32, read>"), "cannot use type 'f32' as value", 1, 48 },
        { "const rgba8unorm = 1;\n" + storage("texture_storage_2d<rgba8unorm, read>"), "cannot use '<AbstractInt>' as texel format", 2, 48 },
        // Enumerants are values of their own primitive types, not usable elsewhere.
        { "const c = read;", "cannot use runtime value in constant expression", 1, 10 },
        { inFunction("let x = read;"), "'access_mode' cannot be used as the type of a 'let'", 2, 0 },
    });
}

// f16 is refused wherever it appears, including behind short names such as vec3h and mat2x2h, and
// it is reported at the name that brings it in: 16 for `vec3h`, 21 for the argument of
// `vec3<f16>`.
TEST(TypeCheckTypes, F16Gate)
{
    expectCheckCases({
        { privateVar("vec3h"), "f16 type used without f16 extension enabled", 1, 16 },
        { privateVar("f16"), "f16 type used without f16 extension enabled", 1, 16 },
        { privateVar("vec3<f16>"), "f16 type used without f16 extension enabled", 1, 21 },
        { privateVar("mat2x2h"), "f16 type used without f16 extension enabled", 1, 16 },
        { privateVar("array<f16, 2>"), "f16 type used without f16 extension enabled", 1, 22 },
        { "alias H = f16;", "f16 type used without f16 extension enabled", 1, 10 },
        { privateVar("vec3i"), "", 0, 0 },
        { privateVar("mat2x3f"), "", 0, 0 },
    });

    // Two conditions open the gate: the configuration lists the feature, and the module says
    // `enable f16;`. The last row below has the first without the second and is still refused.
    WGSL::Configuration withF16;
    withF16.supportedFeatures.add(Orrin::String("shader-f16"_s));
    expectCheckCases({
        { "enable f16;\n" + privateVar("vec3h"), "", 0, 0 },
        { "enable f16;\n" + privateVar("array<mat4x4<f16>, 2>"), "", 0, 0 },
        { "enable f16;\noverride h: f16;", "", 0, 0 },
        { "enable f16;\nalias A = atomic<f16>;", "atomic only supports i32 or u32 types", 2, 17 },
        // Without the directive the gate holds whatever the device supports.
        { privateVar("vec2h"), "f16 type used without f16 extension enabled", 1, 16 },
    }, withF16);
}

// Nesting built up through aliases and structures is bounded: a message, not a stack overflow or an
// exponential walk.
TEST(TypeCheckTypes, DeepNestingEndsInAMessage)
{
    // Alias Ai stands on line i + 1 and wraps f32 in i arrays. Going on to 300 leaves the limit
    // well inside the chain, so the reported line shows exactly where it takes effect.
    std::string arrays = "alias A0 = f32;\n";
    for (int i = 1; i <= 300; ++i)
        arrays += "alias A" + std::to_string(i) + " = array<A" + std::to_string(i - 1) + ", 1>;\n";
    auto outcome = outcomeOf(arrays);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.message, "composite type may not be nested more than 255 levels");
    EXPECT_EQ(outcome.line, 256u);

    std::string structures = "struct S0 { a: f32 }\n";
    for (int i = 1; i <= 300; ++i)
        structures += "struct S" + std::to_string(i) + " { a: S" + std::to_string(i - 1) + " }\n";
    outcome = outcomeOf(structures);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.message, "composite type may not be nested more than 255 levels");
    EXPECT_EQ(outcome.line, 255u);

    // Each structure holds its predecessor twice: unfolded, the members double at every level.
    std::string doubling = "struct S0 { a: f32 }\n";
    // Sixty levels stay far below the nesting limit, so it is the member count that has to stop
    // this module. A walk that unfolded S60 would visit more than 2 to the power of 60 members.
    for (int i = 1; i <= 60; ++i) {
        std::string previous = "S" + std::to_string(i - 1);
        doubling += "struct S" + std::to_string(i) + " { a: " + previous + ", b: " + previous + " }\n";
    }
    doubling += "var<private> v: S60;\n";
    // The clock starts after the source text has been built, so the five seconds cover the check
    // and not the string work.
    auto start = std::chrono::steady_clock::now();
    outcome = outcomeOf(doubling);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(outcome.succeeded);
    // Counting `a`, `b` and everything inside them, S0 has 1 member and each further structure has
    // twice the previous count plus 2: 1, 4, 10 and so on. S18 reaches 786430 and S19 1572862, the
    // first count above 1048576.
    EXPECT_EQ(outcome.message, "struct 'S19' has more than 1048576 members once its member structs are unfolded");

    // Constructors nest types too, one const at a time.
    std::string constants = "const c0 = array(1);\n";
    // No type is written here: each const wraps the previous value in one more array, so the limit
    // must also hold for types that are inferred.
    for (int i = 1; i <= 300; ++i)
        constants += "const c" + std::to_string(i) + " = array(c" + std::to_string(i - 1) + ");\n";
    outcome = outcomeOf(constants);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.message, "composite type may not be nested more than 255 levels");
    EXPECT_EQ(outcome.line, 255u);
    EXPECT_EQ(outcome.column, 13u);

    // A long chain of plain aliases adds no nesting.
    std::string aliases = "alias A0 = vec4<f32>;\n";
    // 20000 links are far more than 255, so counting aliases as levels would refuse this module
    // although its type is a plain vec4<f32>.
    for (int i = 1; i <= 20000; ++i)
        aliases += "alias A" + std::to_string(i) + " = A" + std::to_string(i - 1) + ";\n";
    aliases += "var<private> v: A20000;\n";
    EXPECT_TRUE(outcomeOf(aliases).succeeded);

    // Nesting within the limit is accepted.
    std::string shallow = "alias A0 = f32;\n";
    // A100 wraps f32 in 100 arrays, a real nesting that stays below the limit.
    for (int i = 1; i <= 100; ++i)
        shallow += "alias A" + std::to_string(i) + " = array<A" + std::to_string(i - 1) + ", 1>;\n";
    shallow += "var<private> v: A100;\n";
    outcome = outcomeOf(shallow);
    // The message is streamed so that a failure shows why the module was refused.
    EXPECT_TRUE(outcome.succeeded) << outcome.message;
}
