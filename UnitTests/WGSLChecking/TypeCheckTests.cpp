/*
 * Checks what the WGSL type checker does with declarations: functions, variables, structures,
 * const assertions and attributes. Most tests hand a table to expectCheckCases, where a row holds
 * the source, the expected message, a line counted from 1 and a column counted from 0; an empty
 * message with 0, 0 marks a module that must be accepted. The tests that call checkedModule go
 * further: they take a module that passed and look up its declarations by source name to compare
 * what the checker recorded on them. The tests declare no shared state, so rows and tests can be
 * added or moved independently.
 */
#include "TypeCheckTestSupport.h"

#include "WGSL/ConstantValue.h"

using namespace TypeCheckTestSupport;

// Covers signatures, return paths and the flags that calls depend on. The missing-return rule
// follows the shape of the body: an if whose two branches both return is enough, while an if
// without else is refused even though its condition is the literal `true`.
TEST(TypeCheckDeclarations, Functions)
{
    // The column tells which node carries the message. In the second row `fn f1(x: f32) -> f32 {
    // return x; } ` takes 35 characters and `fn f() { ` another 9, so column 44 is the `let`, not
    // the call whose f32 result does not fit i32. The argument 0 causes no message, because an
    // abstract integer converts to f32.
    expectCheckCases({
        { "fn f1(x: f32) -> f32 { }", "missing return at end of function", 1, 0 },
        { "fn f1(x: f32) -> f32 { return x; } fn f() { let x: i32 = f1(0); }", "cannot initialize var of type 'i32' with value of type 'f32'", 1, 44 },
        { "fn f(a: atomic<i32>) { }", "type of function parameter must be constructible or a pointer, sampler or texture", 1, 5 },
        { "fn f(a: i32, b: array<i32>) { }", "type of function parameter must be constructible or a pointer, sampler or texture", 1, 13 },
        { "fn f(t: texture_2d<f32>, s: sampler, p: ptr<function, i32>) { }", "", 0, 0 },
        { "fn f() -> sampler { }", "function return type must be a constructible type", 1, 10 },
        { "fn f() -> undefined { }", "unresolved type 'undefined'", 1, 10 },
        { "fn f(x: undefined) { }", "unresolved type 'undefined'", 1, 8 },
        { "@must_use fn f() -> i32 { return 1; }", "", 0, 0 },
        // The function type carries the must-use and entry-point flags that calls read.
        { "@must_use fn f() -> i32 { return 1; }\nfn g() { f(); }", "ignoring return value of function 'f' annotated with @must_use", 2, 9 },
        { "fn f() -> i32 { return 1; }\nfn g() { f(); }", "", 0, 0 },
        { "@compute @workgroup_size(1) fn main() { }\nfn g() { main(); }", "cannot call entry point 'main'", 2, 9 },
        // A function is bound only after its body: it cannot call itself (global ordering reports that as a cycle).
        { "fn f(x: i32) -> i32 { let f = x; return f; }", "", 0, 0 },
        { "fn f() -> i32 { if (true) { return 1; } else { return 2; } }", "", 0, 0 },
        { "fn f() -> i32 { if (true) { return 1; } }", "missing return at end of function", 1, 0 },
    });
}

// Two checks meet on an initializer: its value must convert to the declared type, and it must be
// available at the stage the declaration needs. Type and range errors are reported at the
// declaration, stage errors at the identifier that becomes available too late.
TEST(TypeCheckDeclarations, VariableInitializers)
{
    expectCheckCases({
        { "var<private> x: i32 = 1.5;", "cannot initialize var of type 'i32' with value of type '<AbstractFloat>'", 1, 0 },
        { "const x: u32 = -1;", "value -1 cannot be represented as 'u32'", 1, 0 },
        { "const x: i32 = 2147483648;", "value 2147483648 cannot be represented as 'i32'", 1, 0 },
        { "override o: f32 = true;", "cannot initialize var of type 'f32' with value of type 'bool'", 1, 0 },
        { inFunction("let x: vec2<f32> = vec3<f32>();"), "cannot initialize var of type 'vec2<f32>' with value of type 'vec3<f32>'", 2, 0 },
        { inFunction("var x: f32 = 1;"), "", 0, 0 },
        { inFunction("var x = 1; let y: i32 = x;"), "", 0, 0 },
        // A call without value is refused by the call itself, before the declaration sees its void type.
        { "fn g() { }\nfn f() { let x = g(); }", "function 'g' does not return a value", 2, 17 },
        // Textures and samplers: a let keeps them, a var cannot hold them.
        { "@group(0) @binding(0) var t: texture_2d<f32>;\nfn f() { let u = t; }", "", 0, 0 },
        { "@group(0) @binding(0) var t: texture_2d<f32>;\nfn f() { var u = t; }", "'texture_2d<f32>' cannot be used as the type of a 'var'", 2, 9 },
        // Stages: const initializers are constants, override and module-scope var initializers override expressions.
        { "var<private> x = 1;\nconst c = x;", "cannot use runtime value in constant expression", 2, 10 },
        { "override o = 1;\nconst c = o;", "cannot use override value in constant expression", 2, 10 },
        { "override o = 1;\nvar<private> x = o;", "", 0, 0 },
        { "override o = 1;\noverride p = o * 2;", "", 0, 0 },
        { "var<private> x = 1;\nvar<private> y = x;", "cannot use runtime value in override expression", 2, 17 },
        { inFunction("let x = 1; const c = x;"), "cannot use runtime value in constant expression", 2, 21 },
    });
}

// Checks which types a kind of declaration can hold. The rows accept bool, i32, u32 and f32 for an
// override and refuse arrays and vectors, whether the type is written out or inferred from the
// initializer.
TEST(TypeCheckDeclarations, FlavorRules)
{
    // `vec3(1)` is reported as vec3<i32>, so the abstract element type has become concrete by the
    // time the override rule speaks. A structure with an atomic member cannot be loaded into a
    // `let`, yet `&s` on a runtime-sized array can be kept there, because the let then holds a
    // pointer and no array is copied. Declaration spans start at the keyword, so `@id(0) ` moves
    // the first row's column to 7.
    expectCheckCases({
        { "@id(0) override z: array<i32, 1>;", "'array<i32, 1>' cannot be used as the type of an 'override'", 1, 7 },
        { "override o = vec3(1);", "'vec3<i32>' cannot be used as the type of an 'override'", 1, 0 },
        { "override o: vec2<f32>;", "'vec2<f32>' cannot be used as the type of an 'override'", 1, 0 },
        { "override a: bool; override b: i32; override c: u32; override d: f32;", "", 0, 0 },
        { "struct S { a: atomic<i32> }\n@group(0) @binding(0) var<storage, read_write> s: S;\nfn f() { let x = s; }", "'S' cannot be used as the type of a 'let'", 3, 9 },
        { "@group(0) @binding(0) var<storage, read_write> s: array<i32>;\nfn f() { let p = &s; }", "", 0, 0 },
        { "var x : undefined;", "unresolved type 'undefined'", 1, 8 },
        { inFunction("var x : undefined;"), "unresolved type 'undefined'", 2, 8 },
    });
}

// Checks how address space, access mode, store type, scope and initializer limit one another on a
// `var`. Textures and samplers are the module-scope variables that may leave the address space
// out.
TEST(TypeCheckDeclarations, AddressSpaces)
{
    // `@group(0) @binding(0) ` is 22 characters long, so column 22 is the `var` keyword; the
    // shadowing rows report 25, three further, where the `<...>` qualifier begins. A
    // `var<storage>` without a mode is read-only, so its atomic row fails just like the one that
    // spells `read`. Workgroup asks for a fixed footprint and takes atomics and override-sized
    // arrays, while private and function ask for a constructible type and refuse atomics.
    expectCheckCases({
        { "@group(0) @binding(0) var<storage, write> x: i32;", "access mode 'write' is not valid for the <storage> address space", 1, 22 },
        { "@group(0) @binding(0) var<storage, read> a: atomic<i32>;", "atomic variables in <storage> address space must have read_write access mode", 1, 22 },
        { "@group(0) @binding(0) var<storage> a: atomic<i32>;", "atomic variables in <storage> address space must have read_write access mode", 1, 22 },
        { "@group(0) @binding(0) var<storage, read_write> a: atomic<i32>;", "", 0, 0 },
        { "@group(0) @binding(0) var<storage> x: bool;", "type 'bool' cannot be used in address space <storage> because it's not host-shareable", 1, 22 },
        { "@group(0) @binding(0) var<uniform> x: bool;", "type 'bool' cannot be used in address space <uniform> because it's not host-shareable", 1, 22 },
        { "@group(0) @binding(0) var<uniform> x: array<i32>;", "type 'array<i32>' cannot be used in address space <uniform> because it's not constructible", 1, 22 },
        { "var<private> p: atomic<i32>;", "type 'atomic<i32>' cannot be used in address space <private> because it's not constructible", 1, 0 },
        { "var<workgroup> w: array<i32>;", "type 'array<i32>' cannot be used in address space <workgroup> because it doesn't have fixed footprint", 1, 0 },
        { "var<workgroup> w: atomic<u32>;\nvar<workgroup> v: array<f32, 4>;", "", 0, 0 },
        { inFunction("var a: atomic<i32>;"), "type 'atomic<i32>' cannot be used in address space <function> because it's not constructible", 2, 0 },
        { "var x: i32;", "module-scope 'var' declarations that are not of texture or sampler types must provide an address space", 1, 0 },
        { "@group(0) @binding(0) var t: texture_2d<f32>;\n@group(0) @binding(1) var s: sampler;\n@group(0) @binding(2) var d: texture_depth_2d;\n@group(0) @binding(3) var e: texture_external;\n@group(0) @binding(4) var w: texture_storage_2d<rgba8unorm, write>;", "", 0, 0 },
        { "var<function> x: i32;", "module-scope 'var' must not use address space 'function'", 1, 0 },
        { inFunction("var<private> x: i32;"), "function-scope 'var' declaration must use 'function' address space", 2, 0 },
        { inFunction("var<workgroup> x: i32;"), "function-scope 'var' declaration must use 'function' address space", 2, 0 },
        { inFunction("var<function> x: i32 = 1;"), "", 0, 0 },
        { "var<private> p: i32 = 1;", "", 0, 0 },
        { "var<workgroup> w: i32 = 1;", "variables in the address space 'workgroup' cannot have an initializer", 1, 0 },
        { "@group(0) @binding(0) var<uniform> u: i32 = 1;", "variables in the address space 'uniform' cannot have an initializer", 1, 22 },
        { "@group(0) @binding(0) var<storage> u: i32 = 1;", "variables in the address space 'storage' cannot have an initializer", 1, 22 },
        { "override N: i32 = 4;\n@group(0) @binding(0) var<storage> a: array<i32, N>;", "array with an 'override' element count can only be used as the store type of a 'var<workgroup>'", 2, 22 },
        { "override N: i32 = 4;\nvar<workgroup> a: array<i32, N>;", "", 0, 0 },
        // An access mode spelt in the qualifier may not be shadowed by a module-scope name, even one declared later.
        { "const read = 1;\n@group(0) @binding(0) var<storage, read> x: i32;", "cannot use 'read' as access mode because it is shadowed by a module-scope declaration", 2, 25 },
        { "@group(0) @binding(0) var<storage, read_write> x: i32;\nfn read_write() { }", "cannot use 'read_write' as access mode because it is shadowed by a module-scope declaration", 1, 25 },
        { "const read = 1;\n@group(0) @binding(0) var<storage> x: i32;", "", 0, 0 },
        { "fn f() { let read = 1; }\n@group(0) @binding(0) var<storage, read> x: i32;", "", 0, 0 },
    });
}

// Checks which types can be members and where a runtime-sized array may stand. Source order does
// not matter: T names U before U is declared, and the nesting rule still has to know that U ends
// in a runtime-sized array.
TEST(TypeCheckDeclarations, Structures)
{
    // Column 19 in the first row is the member `y`, after the 11 characters of `struct T { ` and
    // the 8 of `x: u32, `. An override-sized array is refused as a member although
    // `var<workgroup>` can store one directly. The last row reads `b.a` through the aliases B and
    // A, so member access has to reach the structure behind both names.
    expectCheckCases({
        { "struct T { x: u32, y: U, }struct U { x: u32, y: array<u32>, }", "a struct that contains a runtime array cannot be nested inside another struct", 1, 19 },
        { "struct S { a: array<u32>, b: u32 }", "runtime arrays may only appear as the last member of a struct", 1, 11 },
        { "struct S { a: u32, b: array<u32> }", "", 0, 0 },
        { "struct S { a: sampler }", "type 'sampler' cannot be used as a struct member because it does not have creation-fixed footprint", 1, 11 },
        { "override N = 2;\nstruct S { a: array<u32, N> }", "type 'array<u32, N>' cannot be used as a struct member because it does not have creation-fixed footprint", 2, 11 },
        { "struct S { a: u32 }\nstruct S2 { s: S, t: array<S, 2>, a: atomic<u32> }", "", 0, 0 },
        { "struct S { a: u32 }\nalias A = S;\nalias B = A;\nvar<private> b: B;\nfn f() -> u32 { return b.a; }", "", 0, 0 },
    });
}

// The position separates the failures: a condition that is not a bool or not constant is reported
// inside the parentheses, while a constant condition that turns out false is reported at the start
// of the assertion.
TEST(TypeCheckDeclarations, ConstAssertions)
{
    // In the third row `const x = 1;` takes 12 columns, `var<private> z = 3;` 19, `const_assert(`
    // 13 and `x > ` 4, so column 48 is `z`, the operand that is not constant. A `let` counts as a
    // runtime value even when a literal initializes it, so `x == 1` is refused for the let and
    // accepted for the const.
    expectCheckCases({
        { "const_assert(1);", "const assertion condition must be a bool, got '<AbstractInt>'", 1, 13 },
        { "const_assert(vec2(true));", "const assertion condition must be a bool, got 'vec2<bool>'", 1, 13 },
        { "const x = 1;var<private> z = 3;const_assert(x > z);", "cannot use runtime value in constant expression", 1, 48 },
        { "override o = 1;\nconst_assert(o > 0);", "cannot use override value in constant expression", 2, 13 },
        { "const_assert(1 > 2);", "const assertion failed", 1, 0 },
        { "const x = 3;\nconst_assert(x == 3);", "", 0, 0 },
        { inFunction("const_assert(false);"), "const assertion failed", 2, 0 },
        { inFunction("let x = 1;\n  const_assert(x == 1);"), "cannot use runtime value in constant expression", 3, 15 },
        { inFunction("const x = 1;\n  const_assert(x == 1);"), "", 0, 0 },
    });
}

// Numeric attribute arguments must be integers and must be known early enough. A wrong type is
// reported at the attribute, but the override used in `@id` is reported at the argument itself,
// column 4, right after `@id(`. `@workgroup_size` is looser and accepts an override.
TEST(TypeCheckDeclarations, Attributes)
{
    // The `@workgroup_size` arguments must agree once abstract integers are set aside: `(1, 2u)`
    // can settle on u32 and `(1, 2, 3i)` on i32, whereas `(1, 1i, 1u)` mixes two concrete types
    // and fails. An argument of the wrong type is named by its dimension, x, y or z.
    expectCheckCases({
        { "struct S { @align(4.0) x: i32, }", "@align must be an i32 or u32 value", 1, 11 },
        { "struct S { @size(true) x: i32, }", "@size must be an i32 or u32 value", 1, 11 },
        { "struct S { @align(8u) @size(16i) x: i32, }", "", 0, 0 },
        { "@group(0) @binding(1.5) var<storage> x: i32;", "@binding must be an i32 or u32 value", 1, 10 },
        { "@group(false) @binding(0) var<storage> x: i32;", "@group must be an i32 or u32 value", 1, 0 },
        { "@id(1.0) override o: i32;", "@id must be an i32 or u32 value", 1, 0 },
        { "@fragment fn f() -> @location(0.5) vec4<f32> { return vec4<f32>(); }", "@location must be an i32 or u32 value", 1, 20 },
        { "fn f(@location(true) x: f32) { }", "@location must be an i32 or u32 value", 1, 5 },
        { "override o = 1;\n@id(o) override p: i32;", "cannot use override value in constant expression", 2, 4 },
        { "const c = 2;\n@group(c) @binding(c + 1) var<storage> x: i32;", "", 0, 0 },
        { "@compute @workgroup_size(1i, 1u) fn f4() { }", "@workgroup_size arguments must be of the same type, either i32 or u32", 1, 9 },
        { "@compute @workgroup_size(1, 1i, 1u) fn f5() { }", "@workgroup_size arguments must be of the same type, either i32 or u32", 1, 9 },
        { "@compute @workgroup_size(1, 2u) fn f() { }", "", 0, 0 },
        { "@compute @workgroup_size(1, 2, 3i) fn f() { }", "", 0, 0 },
        { "@compute @workgroup_size(1.5) fn f() { }", "@workgroup_size x dimension must be an i32 or u32 value", 1, 9 },
        { "@compute @workgroup_size(1, 1.5) fn f() { }", "@workgroup_size y dimension must be an i32 or u32 value", 1, 9 },
        { "@compute @workgroup_size(1, 1, true) fn f() { }", "@workgroup_size z dimension must be an i32 or u32 value", 1, 9 },
        { "override x: u32 = 8;\n@compute @workgroup_size(x, 1) fn f() { }", "", 0, 0 },
        { "@compute @workgroup_size(4) fn f() { let v = 1; }\nfn g() { let v = 2; }", "", 0, 0 },
    });
}

// The literal is valid as an abstract integer and fails only when it is converted to the declared
// return type.
TEST(TypeCheckDeclarations, ConversionsOfReturnedValues)
{
    // 500000000000 is above the i32 maximum of 2147483647. The text up to and including the
    // opening brace and its space takes 32 characters and `return ` 7 more, so column 39 is the
    // value, not the return statement.
    expectCheckCases({
        { "fn conversionFailure() -> i32 { return 500000000000; }", "value 500000000000 cannot be represented as 'i32'", 1, 39 },
    });
}

// Reads back what a successful check leaves on variables: store type, address space, access mode,
// reference type, and the type and constant of the initializer.
TEST(TypeCheckDeclarations, RecordedStoreTypesAndReferences)
{
    // The module mixes written and inferred types. `var w: u32 = c` gives one constant two types,
    // abstract in `c` and u32 in `w`, and the box comparison further down depends on that.
    auto checked = checkedModule(
        "const c = 1;\n"
        "const d = 2.5;\n"
        "override o = 3;\n"
        "var<private> p = 1.5;\n"
        "@group(0) @binding(0) var t: texture_2d<f32>;\n"
        "@group(0) @binding(1) var<storage> s: array<u32>;\n"
        "fn f() { let l = 1; var v = 2; var w: u32 = c; }\n");
    // A refused module ends the test here, because everything after it reads through `checked`.
    ASSERT_TRUE(checked);
    auto& module = checked->module();

    // A const keeps its abstract type, so a later use can still choose the concrete one, as `w`
    // does with u32. An override, a var and a let need a concrete type at once: 3 becomes i32 and
    // 1.5 becomes f32.
    EXPECT_EQ(spelling(findVariable(module, "c")->storeType()), "<AbstractInt>");
    EXPECT_EQ(spelling(findVariable(module, "d")->storeType()), "<AbstractFloat>");
    EXPECT_EQ(spelling(findVariable(module, "o")->storeType()), "i32");
    EXPECT_EQ(spelling(findVariable(module, "p")->storeType()), "f32");
    // findLocalVariable searches only the top-level statements of the body, so `l` and `v` have to
    // stay outside nested blocks to be found.
    EXPECT_EQ(spelling(findLocalVariable(module, "f", "l")->storeType()), "i32");
    EXPECT_EQ(spelling(findLocalVariable(module, "f", "v")->storeType()), "i32");

    auto* texture = findVariable(module, "t");
    // The source writes no address space for the texture, so the handle space and the read access
    // come from the checker.
    EXPECT_EQ(texture->addressSpace(), WGSL::AddressSpace::Handle);
    EXPECT_EQ(texture->accessMode(), WGSL::AccessMode::Read);
    auto* storage = findVariable(module, "s");
    EXPECT_EQ(storage->addressSpace(), WGSL::AddressSpace::Storage);
    // `var<storage>` names no access mode; read is the default that gets recorded.
    EXPECT_EQ(storage->accessMode(), WGSL::AccessMode::Read);
    ASSERT_TRUE(storage->referenceType());
    // The spelling lists the address space, the store type and the access mode, in that order.
    EXPECT_EQ(spelling(storage->referenceType()->inferredType()), "ref<storage, array<u32>, read>");
    // With a type expression, the reference-type expression wraps it and takes its span.
    auto& storageReference = downcast<WGSL::AST::ReferenceTypeExpression>(*storage->referenceType());
    // This compares addresses: the reference expression must refer to the very node that
    // maybeTypeName returns, not to an equal copy.
    EXPECT_EQ(&storageReference.type(), storage->maybeTypeName());
    EXPECT_EQ(storageReference.span(), storage->maybeTypeName()->span());

    // Without one, the base is a synthesised identifier spelling the reference type, with an empty span.
    auto* local = findLocalVariable(module, "f", "v");
    EXPECT_EQ(local->addressSpace(), WGSL::AddressSpace::Function);
    EXPECT_EQ(local->accessMode(), WGSL::AccessMode::ReadWrite);
    ASSERT_TRUE(local->referenceType());
    EXPECT_EQ(spelling(local->referenceType()->inferredType()), "ref<function, i32, read_write>");
    auto& localReference = downcast<WGSL::AST::ReferenceTypeExpression>(*local->referenceType());
    // If the base were another kind of expression the cast would give null, and the assertion ends
    // the test before the identifier is read.
    auto* base = dynamicDowncast<WGSL::AST::IdentifierExpression>(localReference.type());
    ASSERT_TRUE(base);
    EXPECT_EQ(std::string(base->identifier().id().utf8().data()), "ref<function, i32, read_write>");
    EXPECT_EQ(localReference.span(), WGSL::SourceSpan::empty());

    // A let and a const get no address space.
    EXPECT_FALSE(findLocalVariable(module, "f", "l")->addressSpace());
    // For the const the reference type is examined instead: it stays unset, as a const names a
    // value and not a place in memory.
    EXPECT_FALSE(findVariable(module, "c")->referenceType());

    // The initializer of `w` shares c's constant until it is converted: then it gets a box of its own, and
    // the const keeps its abstract value.
    auto* w = findLocalVariable(module, "f", "w");
    // The assertion comes first because the lines below dereference the constant.
    ASSERT_TRUE(w->maybeInitializer()->constantValue().hasValue());
    EXPECT_EQ(spelling(w->maybeInitializer()->inferredType()), "u32");
    // The alternative held by the constant has to match the expression's type: unsigned for u32,
    // long long for an abstract integer, int for i32.
    EXPECT_TRUE(std::holds_alternative<unsigned>(*w->maybeInitializer()->constantValue()));
    auto* c = findVariable(module, "c");
    ASSERT_TRUE(c->maybeInitializer()->constantValue().hasValue());
    EXPECT_TRUE(std::holds_alternative<long long>(*c->maybeInitializer()->constantValue()));
    // With one shared box, converting 1 to unsigned for `w` would also replace the long long held
    // by `c`, and later uses of `c` would start from a u32 instead of an abstract integer.
    EXPECT_NE(w->maybeInitializer()->constantValue().box(), c->maybeInitializer()->constantValue().box());

    // A let initialized with an abstract integer gets i32, and so does its initializer and its constant.
    auto* l = findLocalVariable(module, "f", "l");
    // Type and constant have to change together; otherwise the expression would claim i32 while
    // its constant still held a long long.
    EXPECT_EQ(spelling(l->maybeInitializer()->inferredType()), "i32");
    ASSERT_TRUE(l->maybeInitializer()->constantValue().hasValue());
    EXPECT_TRUE(std::holds_alternative<int>(*l->maybeInitializer()->constantValue()));
}

// The recorded list follows the order of checking, not the order in the source. `b` reads `a`, so
// `a` must be checked first although it is written second; `c` depends on neither and stays last.
TEST(TypeCheckDeclarations, OverridesAreRecordedInCheckOrder)
{
    auto checked = checkedModule(
        "override b: i32 = a + 1;\n"
        "override a: i32 = 1;\n"
        "override c: f32;\n");
    ASSERT_TRUE(checked);
    auto& overrides = checked->module().overrides();
    // The size is asserted before the entries are indexed, so a short list ends the test instead
    // of being read past its end.
    ASSERT_EQ(overrides.size(), 3u);
    // The comparison uses unmangled names, since a module that passed the whole check has had its
    // declarations renamed.
    EXPECT_EQ(std::string(overrides[0]->unmangledName().id().utf8().data()), "a");
    EXPECT_EQ(std::string(overrides[1]->unmangledName().id().utf8().data()), "b");
    EXPECT_EQ(std::string(overrides[2]->unmangledName().id().utf8().data()), "c");
}

// Follows a structure from its declaration to its type and back again, and then through an alias.
TEST(TypeCheckDeclarations, StructTypeIsRecorded)
{
    auto checked = checkedModule("struct S { a: f32, b: vec3<u32> }\nalias T = S;\nvar<private> v: T;\n");
    ASSERT_TRUE(checked);
    auto& module = checked->module();
    auto* structure = findFirst<WGSL::AST::Structure>(module);
    ASSERT_TRUE(structure);
    auto* type = structure->inferredType();
    ASSERT_TRUE(type);
    // get_if gives null when the type holds another alternative, and the assertion below keeps the
    // field lookups from running on it.
    auto* structType = std::get_if<WGSL::Types::Struct>(type);
    ASSERT_TRUE(structType);
    // The type refers back to its declaration, and the address comparison shows that it is the
    // same node.
    EXPECT_EQ(&structType->structure, structure);
    EXPECT_EQ(structType->fields.size(), 2u);
    // The key is the member name as written, and the value is the resolved member type.
    EXPECT_EQ(spelling(structType->fields.get(Orrin::String("b"_s))), "vec3<u32>");
    // The alias names the same type object.
    EXPECT_EQ(findVariable(module, "v")->storeType(), type);
}
