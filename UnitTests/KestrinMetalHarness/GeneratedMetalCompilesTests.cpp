// Generated Metal that the stand-in compiler must accept: numeric builtins over scalars and vectors of every
// element type, matrices, packing, bit casts, atomics, storage layouts and pointers, and user declarations
// that take a builtin's name, at GPU families 8 and 9.

#include "CompilerTestSupport.h"
#include "MetalStandInCompile.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

using CompilerTest::compile;

// Takes WGSL source, not Metal text; the helper it forwards to does its own translation, so a
// caller that has already compiled the source gains nothing by passing that result on.
void expectCompiles(const std::string& source)
{
    CompilerTest::expectCompilesOnStandIn(source);
}

// A plain substring search, so vec4<f16> and mat4x3<f16> both count while pack2x16float does not.
// A literal such as 2.0h is not recognised by itself, so a shader using that suffix must also
// spell f16 somewhere to get its enable directive.
bool usesF16(const std::string& text)
{
    return text.find("f16") != std::string::npos;
}

// Every call is applied to a storage value `X` of the row's type; `I` and `U` are signed and unsigned values of
// as many components.
const char* const floatCalls[] = { "abs(X)", "acos(X)", "acosh(X)", "asin(X)", "asinh(X)", "atan(X)", "atanh(X)",
    "atan2(X, X)", "ceil(X)", "clamp(X, X, X)", "cos(X)", "cosh(X)", "degrees(X)", "exp(X)", "exp2(X)", "floor(X)",
    "fma(X, X, X)", "fract(X)", "inverseSqrt(X)", "log(X)", "log2(X)", "max(X, X)", "min(X, X)", "mix(X, X, X)",
    "pow(X, X)", "radians(X)", "round(X)", "saturate(X)", "sign(X)", "sin(X)", "sinh(X)", "smoothstep(X, X, X)",
    "sqrt(X)", "step(X, X)", "tan(X)", "tanh(X)", "trunc(X)", "select(X, X, true)", "frexp(X).fract", "modf(X).fract",
    "ldexp(X, I)", "-X", "X / X", "X % X", "X * X" };
// The same list runs over signed and unsigned types, so unary minus, which WGSL does not define
// for u32, cannot be added here. Shift amounts use U because WGSL wants them unsigned with as many
// components as the shifted value. The offsets and counts of extractBits and insertBits stay
// scalar even for vectors.
const char* const integerCalls[] = { "abs(X)", "clamp(X, X, X)", "countLeadingZeros(X)", "countOneBits(X)",
    "countTrailingZeros(X)", "extractBits(X, 1u, 2u)", "insertBits(X, X, 1u, 2u)", "firstLeadingBit(X)",
    "firstTrailingBit(X)", "max(X, X)", "min(X, X)", "reverseBits(X)", "X / X", "X % X", "X * X", "X << U", "X >> U",
    "~X", "select(X, X, true)", "X + X", "X - X" };

// Builds one compute shader that holds a statement for each of the calls, so a single rejected
// call fails the whole type. The count travels beside the pointer because the array's length is
// lost when it is passed.
std::string numericShader(const std::string& type, const char* const* calls, size_t count)
{
    // rfind with position 0 is a prefix test. For vec3<i32> the fourth character gives "3"; for
    // f16 the width stays empty, which means scalar. Any type not starting with vec is treated as
    // a scalar, so a matrix would get scalar companions.
    std::string width = type.rfind("vec", 0) == 0 ? type.substr(3, 1) : std::string();
    // The companions keep 32-bit elements whatever the element type is: vec4<f16> gets vec4<i32>
    // and vec4<u32>. ldexp takes an i32 exponent even for f16 values.
    std::string signedType = width.empty() ? "i32" : "vec" + width + "<i32>";
    std::string unsignedType = width.empty() ? "u32" : "vec" + width + "<u32>";
    // WGSL requires enable directives ahead of all declarations, so this text has to come first.
    // The array has two elements so that operands are read from b[1] and results written to b[0].
    std::string source = std::string(usesF16(type) ? "enable f16;\n" : "")
        + "@group(0) @binding(0) var<storage, read_write> b: array<" + type + ", 2>;\n"
        + "@group(0) @binding(1) var<storage, read_write> i: " + signedType + ";\n"
        + "@group(0) @binding(2) var<storage, read_write> u: " + unsignedType + ";\n"
        + "@compute @workgroup_size(1) fn main() {\n";
    for (size_t index = 0; index < count; ++index) {
        std::string call;
        for (char character : std::string(calls[index])) {
            if (character == 'X')
                call += "b[1]";
            else if (character == 'I')
                call += "i";
            else if (character == 'U')
                call += "u";
            else
                call += character;
        }
        // The assignment makes WGSL check that the result has exactly the element type of b. That
        // is why the lists take the fract member of frexp and modf, whose results are structures,
        // and why a call returning a scalar for a vector argument does not fit here.
        source += "  b[0] = " + call + ";\n";
    }
    return source + "}\n";
}

TEST(GeneratedMetalCompiles, FloatBuiltinsOverScalarsAndVectors)
{
    // Three-component vectors deserve their own row because storage holds them packed and they
    // must be unpacked before arithmetic. The f16 rows also exercise the enable directive.
    for (const char* type : { "f32", "vec2<f32>", "vec3<f32>", "f16", "vec4<f16>" })
        expectCompiles(numericShader(type, floatCalls, std::size(floatCalls)));
}

TEST(GeneratedMetalCompiles, IntegerBuiltinsOverScalarsAndVectors)
{
    // Both signednesses appear as scalar and vector, since operations such as division, right
    // shift and firstLeadingBit behave differently for signed and unsigned values.
    for (const char* type : { "i32", "vec3<i32>", "u32", "vec4<u32>", "vec2<i32>" })
        expectCompiles(numericShader(type, integerCalls, std::size(integerCalls)));
}

struct Shader {
    // Starts in the middle of a declaration: the test puts the group 0, binding 0 attributes
    // directly before it, so the first item must be a resource variable and further resources
    // number from binding 1. Structures may follow their first use because WGSL module scope does
    // not depend on order.
    const char* declarations;
    // Statements only, as they go inside main; helper functions belong in the declarations.
    const char* body;
};

// Rows with a vec3 followed by a scalar test layout: in S { a: vec3<f32>, b: f32 } WGSL puts b at
// byte 12, while Metal's float3 fills 16 bytes. Many rows mix constant and runtime indexes, or
// copy whole elements and structures, so that loads and stores take different forms.
const Shader shaders[] = {
    { "var<storage, read_write> a: vec3<f32>; @group(0) @binding(1) var<storage, read_write> s: f32;",
        "s = dot(a, a) + length(a) + distance(a, a); a = cross(a, a) + normalize(a) + reflect(a, a) + refract(a, a, s) + faceForward(a, a, a) + mix(a, a, s) + smoothstep(a, a, a) + step(a, a);" },
    { "var<storage, read_write> a: vec3<f16>; @group(0) @binding(1) var<storage, read_write> s: f16;",
        "s = dot(a, a) + length(a) + distance(a, a); a = cross(a, a) + normalize(a) + reflect(a, a) + refract(a, a, s) + faceForward(a, a, a) + mix(a, a, s) + smoothstep(a, a, a) + step(a, a);" },
    { "var<storage, read_write> m: mat3x3<f32>; @group(0) @binding(1) var<storage, read_write> v: vec3<f32>; @group(0) @binding(2) var<storage, read_write> s: f32;",
        "s = determinant(m); m = transpose(m) * m + m - m * s; v = m * v + v * m;" },
    { "var<storage, read_write> m: mat2x3<f32>; @group(0) @binding(1) var<storage, read_write> v: vec3<f32>; @group(0) @binding(2) var<storage, read_write> w: vec2<f32>;",
        "v = m * w; w = v * m; let t: mat3x2<f32> = transpose(m); w = t * v;" },
    { "var<storage, read_write> m: mat4x3<f16>; @group(0) @binding(1) var<storage, read_write> v: vec3<f16>; @group(0) @binding(2) var<storage, read_write> w: vec4<f16>;",
        "v = m * w; w = v * m; m = m * 2.0h;" },
    { "var<storage, read_write> u: u32; @group(0) @binding(1) var<storage, read_write> v: vec4<f32>; @group(0) @binding(2) var<storage, read_write> w: vec2<f32>; @group(0) @binding(3) var<storage, read_write> i: i32;",
        "u = pack4x8snorm(v) + pack4x8unorm(v) + pack2x16snorm(w) + pack2x16unorm(w) + pack2x16float(w); v = unpack4x8snorm(u) + unpack4x8unorm(u); w = unpack2x16snorm(u) + unpack2x16unorm(u) + unpack2x16float(u); i = dot4I8Packed(u, u); u = dot4U8Packed(u, u) + pack4xI8(vec4<i32>(1)) + pack4xU8(vec4<u32>(1)) + pack4xI8Clamp(vec4<i32>(1)) + pack4xU8Clamp(vec4<u32>(1)); let x = unpack4xI8(u); let y = unpack4xU8(u);" },
    { "var<storage, read_write> u: vec2<u32>; @group(0) @binding(1) var<storage, read_write> f: vec2<f32>; @group(0) @binding(2) var<storage, read_write> h: vec4<f16>; @group(0) @binding(3) var<storage, read_write> s: u32;",
        "f = bitcast<vec2<f32>>(u); h = bitcast<vec4<f16>>(u); u = bitcast<vec2<u32>>(h); s = bitcast<u32>(f.x); let q = bitcast<vec2<f16>>(s);" },
    { "var<storage, read_write> b: array<vec3<f32>>; @group(0) @binding(1) var<storage, read_write> n: u32;",
        "n = arrayLength(&b); b[n - 1] = select(b[0], b[1], b[0] < b[1]); let c = all(b[0] > b[1]) || any(b[0] == b[1]);" },
    { "var<storage, read_write> b: array<vec3<f16>, 4>; @group(0) @binding(1) var<storage, read_write> n: u32;",
        "b[n] = b[n] * 2.0h + b[(n + 1) % 4]; b[0].x = b[1].y; b[2] = vec3<f16>(b[3].xy, 1.0h);" },
    { "var<storage, read_write> b: array<mat3x3<f32>, 2>; @group(0) @binding(1) var<storage, read_write> n: u32;",
        "b[n] = b[0] * b[1]; b[1][n] = b[0][2]; b[0][1].y = 2.0;" },
    { "var<storage, read_write> a: atomic<u32>; @group(0) @binding(1) var<storage, read_write> n: u32; @group(0) @binding(2) var<storage, read_write> i: atomic<i32>;",
        "n = atomicAdd(&a, 1u) + atomicSub(&a, 1u) + atomicMax(&a, 1u) + atomicMin(&a, 1u) + atomicAnd(&a, 1u) + atomicOr(&a, 1u) + atomicXor(&a, 1u) + atomicExchange(&a, 1u) + atomicLoad(&a); atomicStore(&a, n); let r = atomicCompareExchangeWeak(&a, 1u, 2u); if (r.exchanged) { n = r.old_value; } let j = atomicAdd(&i, -1);" },
    { "var<storage, read_write> v: vec4<f32>; var<workgroup> w: array<vec3<f32>, 4>; var<private> p: vec3<f16>;",
        "w[0] = v.xyz; workgroupBarrier(); v = vec4<f32>(w[1], 1.0); storageBarrier(); p = vec3<f16>(v.xyz); let x = workgroupUniformLoad(&w);" },
    { "var<storage, read_write> v: vec3<f32>; fn f(p: ptr<function, vec3<f32>>) { (*p).x = 1.0; } var<private> pv: vec3<f32>; fn h(p: ptr<private, vec3<f32>>) { (*p).y = 2.0; }",
        "h(&pv); var l = v; f(&l); v = l + pv;" },
    { "var<storage, read_write> s: array<S, 2>; @group(0) @binding(1) var<storage, read_write> n: u32; struct S { a: vec3<f32>, b: f32, c: array<vec3<f16>, 2>, d: mat2x3<f32> }",
        "s[n] = s[0]; s[1].a = s[0].a * s[n].b; let t = s[n]; s[0].c[n] = t.c[1]; s[0].d = t.d; var u = S(); u.a.y = 3.0; s[1] = u;" },
    { "var<uniform> s: S; @group(0) @binding(1) var<storage, read_write> o: vec3<f32>; struct S { a: vec3<f32>, b: f32 }",
        "o = s.a * s.b; let c = s; o += c.a;" },
    { "var<storage, read_write> v: vec4<i32>; @group(0) @binding(1) var<storage, read_write> u: vec4<u32>;",
        "v = vec4<i32>(u) / v % v; u = vec4<u32>(v) << u; v = v >> u; u = u / u % u; v = -v; v = abs(v); let f = vec4<f32>(v) + vec4<f32>(u); v = vec4<i32>(f); u = vec4<u32>(f);" },
    { "var<storage, read_write> v: vec3<f16>; @group(0) @binding(1) var<storage, read_write> i: vec3<i32>;",
        "i = vec3<i32>(v); v = vec3<f16>(i); v = vec3<f16>(vec3<u32>(i)); i = vec3<i32>(vec3<f32>(v));" },
};

TEST(GeneratedMetalCompiles, VectorsMatricesPackingAtomicsAndLayouts)
{
    for (auto& shader : shaders) {
        // Joined only to search for f16 in both parts; the shader itself is put together below.
        std::string text = std::string(shader.declarations) + shader.body;
        // The enable directive, when present, must precede the binding attributes, which attach to
        // the first variable of the row.
        expectCompiles(std::string(usesF16(text) ? "enable f16;\n" : "") + "@group(0) @binding(0) " + shader.declarations
            + "\n@compute @workgroup_size(1) fn main() { " + shader.body + " }\n");
    }
}

// Whether the text names something "array" other than Metal's array template.
bool namesArrayOutsideTheTemplate(const std::string& text)
{
    // The cast matters because isalnum is undefined for negative char values. The underscore is
    // added by hand since it is part of identifiers but not alphanumeric.
    auto isNameCharacter = [](char character) { return std::isalnum(static_cast<unsigned char>(character)) || character == '_'; };
    for (size_t at = text.find("array"); at != std::string::npos; at = text.find("array", at + 1)) {
        size_t end = at + 5;
        // A match inside a longer identifier, such as array_ref, is a different name and is
        // skipped. The checks on at and end keep the neighbouring reads inside the text.
        if ((at && isNameCharacter(text[at - 1])) || (end < text.size() && isNameCharacter(text[end])))
            continue;
        // The angle bracket must follow at once: array<int, 2> passes, whereas "int array = 3"
        // returns true because a space follows the word. The word at the very end of the text also
        // counts.
        if (end == text.size() || text[end] != '<')
            return true;
    }
    return false;
}

// "array" as the name of a parameter, a let, a var, a member, a module-scope value and a structure (also named
// as a type), beside array types and constructors: the Metal text uses the mangled names, so none of them meets
// Metal's own `array`.
const char* const arrayNameShaders[] = {
    "fn f(array: i32) -> i32 { return array; }\n"
    "@compute @workgroup_size(1) fn main() { o = f(array<i32, 2>(1, 2)[1]); }",
    "fn f(array: array<i32, 2>) -> i32 { return array[0] + array[1]; }\n"
    "@compute @workgroup_size(1) fn main() { o = f(array(1, 2)); }",
    "@compute @workgroup_size(1) fn main() { let array = 3; o = array + 1; }",
    "@compute @workgroup_size(1) fn main() { var array = array<i32, 2>(1, 2); array[0] = array[1] * 2; array = array; o = array[0]; }",
    "struct S { array: i32, b: array<i32, 2> }\n@group(0) @binding(1) var<storage, read_write> s: S;\n"
    "@compute @workgroup_size(1) fn main() { s.array = s.b[0]; let t = S(o, array<i32, 2>()); o = t.array; }",
    "var<private> array: vec2<i32>;\n"
    "@compute @workgroup_size(1) fn main(@builtin(local_invocation_index) i: u32) { array.x = i32(i); o = array.x + array[1]; }",
    "@compute @workgroup_size(1) fn main(@builtin(local_invocation_index) array: u32) { o = i32(array); }",
    "struct array { a: i32 }\n"
    "@compute @workgroup_size(1) fn main() { let s = array(3); var x = array<i32, 2>(s.a, 1); o = x[0] + array<i32, 1>()[0]; }",
    "struct array { a: i32 }\nvar<private> p: array;\nfn f(s: array) -> array { var t: array = s; t.a += p.a; return t; }\n"
    "@compute @workgroup_size(1) fn main() { let x: array<array, 2> = array<array, 2>(array(1), f(array(2))); o = x[1].a; }",
};

TEST(GeneratedMetalCompiles, ArrayAsAUserName)
{
    for (const char* shader : arrayNameShaders) {
        // Supplies the output o at binding 0 for every row, so a row with its own resource starts
        // at binding 1.
        std::string source = std::string("@group(0) @binding(0) var<storage, read_write> o: i32;\n") + shader + "\n";
        SCOPED_TRACE(source);
        auto compiled = compile(source);
        // Must be an assertion, as the next line dereferences the text. A failure here ends the
        // test, leaving the later rows unchecked.
        ASSERT_TRUE(compiled.text) << compiled.error;
        // Catches a user name that leaks into the Metal text even where the result would still
        // happen to compile.
        EXPECT_FALSE(namesArrayOutsideTheTemplate(*compiled.text)) << *compiled.text;
        expectCompiles(source);
    }
}

// A builtin of each kind the uniformity analysis treats apart, with the stage it may be called in.
struct ShadowedBuiltin {
    const char* name;
    // Chooses which entry point the test writes: true for a fragment shader, false for a compute
    // shader.
    bool fragment;
};

const ShadowedBuiltin shadowedBuiltins[] = {
    { "workgroupBarrier", false },
    { "dpdx", true },
    { "subgroupAdd", false },
    { "quadSwapX", true },
    { "workgroupUniformLoad", false },
    { "textureLoad", false },
    { "textureSample", true },
    { "atomicAdd", false },
};

// A user declaration that takes the name N, and an i32 expression that uses it: a declaration at module scope,
// one at the start of the entry point's body, or both empty.
struct Shadow {
    const char* kind;
    // Each N in this and the next two strings is replaced by the builtin's name, so a capital N
    // cannot be used for anything else in them.
    const char* moduleDeclaration;
    const char* localDeclaration;
    // Must have type i32, because the compute form stores it in an i32 and the fragment form
    // converts it with f32(). Hence the vector alias picks one component: N(3).y is 3.
    const char* use;
};

// In the parameter row the name is taken only inside helper, so the use calls helper and does not
// contain N at all.
const Shadow shadows[] = {
    { "alias to a scalar", "alias N = i32;", "", "N(3)" },
    { "alias to a vector", "alias N = vec4i;", "", "N(3).y" },
    { "zero-argument alias", "alias N = i32;", "", "N()" },
    { "struct", "struct N { x: i32 }", "", "N(3).x" },
    { "fn", "fn N(x: i32) -> i32 { return x + 1; }", "", "N(3)" },
    { "module-scope const", "const N = 3;", "", "N" },
    { "local let", "", "let N = 3;", "N" },
    { "parameter", "fn helper(N: i32) -> i32 { return N * 2; }", "", "helper(3)" },
};

// The use stands under a condition that differs between invocations, where the builtin of that name would be
// refused or would have a non-uniform result; the declaration it names requires nothing, so every shader is
// accepted and its Metal compiles.
TEST(GeneratedMetalCompiles, DeclarationsThatTakeABuiltinsName)
{
    // Every builtin is paired with every kind of declaration, 8 by 8, giving 64 shaders.
    for (auto& builtin : shadowedBuiltins) {
        for (auto& shadow : shadows) {
            SCOPED_TRACE(testing::Message() << builtin.name << ", " << shadow.kind);
            // For dpdx and the fn row, the module text becomes fn dpdx(x: i32) -> i32 { return x +
            // 1; } and the use becomes dpdx(3), while the body text stays empty.
            std::string body = CompilerTest::replaceAll(shadow.localDeclaration, "N", builtin.name);
            std::string use = CompilerTest::replaceAll(shadow.use, "N", builtin.name);
            std::string source = CompilerTest::replaceAll(shadow.moduleDeclaration, "N", builtin.name) + "\n";
            if (builtin.fragment) {
                // The position differs from one pixel to the next, which makes the branch on p.x
                // non-uniform.
                source += "@fragment fn main(@builtin(position) p: vec4f) -> @location(0) vec4f {\n  " + body
                    + "\n  if (p.x > 0.5) { return vec4f(f32(" + use + ")); }\n  return vec4f(0.0);\n}\n";
            } else {
                // With four invocations the index runs from 0 to 3, so the condition is
                // non-uniform and only invocation 0 writes o.
                source += "@group(0) @binding(0) var<storage, read_write> o: i32;\n"
                    "@compute @workgroup_size(4) fn main(@builtin(local_invocation_index) i: u32) {\n  " + body
                    + "\n  if (i == 0u) { o = " + use + "; }\n}\n";
            }
            expectCompiles(source);
        }
    }
}

} // namespace
