// The Metal compilation cases: WGSL through static check, prepare and generate, the Metal text through the
// Metal compiler, then ordered checks on that text.

#include "Tests/WGSL/KestrinAPI.h"

#include "WGSL/ConstantValue.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/text/StringConcatenate.h"

#include <gtest/gtest.h>
#include <unicode/uclean.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace KestrinAPI {

namespace {

// Passes the length along with the pointer, so the characters are taken by count and not up to a
// terminating null. Callers holding a plain C string get a std::string through the implicit
// conversion first, which does stop at the null.
Orrin::String text(const std::string& characters)
{
    return Orrin::String(std::span<const char>(characters.data(), characters.size()));
}

// Puts the statements inside a compute entry point named test. They land in function scope, so
// module-scope declarations such as var<private>, struct or @group bindings have to go through
// globalsAndBody instead.
Orrin::String body(const char* statements)
{
    return Orrin::makeString("@compute @workgroup_size(1) fn test() {\n"_s, text(statements), "\n}"_s);
}

// The globals are joined directly to the entry point with no separator, so they must end in a
// complete declaration, with a semicolon or a closing brace. They must also not declare another
// module-scope name test.
Orrin::String globalsAndBody(const char* globals, const char* statements)
{
    return Orrin::makeString(text(globals), "@compute @workgroup_size(1) fn test() {\n"_s, text(statements), "\n}"_s);
}

} // namespace

class WGSLMetalCompilationTests : public testing::Test {
public:
    // The regular-expression engine loads its data once, before the first check of the suite.
    static void SetUpTestSuite()
    {
        // GoogleTest runs the suite set-up again for each repetition when tests are repeated in
        // one process. The static flag keeps u_init to one call per process in that case too.
        static std::once_flag once;
        std::call_once(once, [] {
            UErrorCode status = U_ZERO_ERROR;
            u_init(&status);
        });
    }
};

TEST_F(WGSLMetalCompilationTests, Empty)
{
    testCompilation(Orrin::emptyString());
}

TEST_F(WGSLMetalCompilationTests, ReturnTypePromotion)
{
    // Both functions return abstract integers where a float type is declared: 0 for f32 and
    // vec3(0) for vec3f. There are no text checks, so the case rests on the conversion being
    // accepted and the result compiling.
    testCompilation("fn testScalarPromotion() -> f32{    return 0;}fn testVectorPromotion() -> vec3f{    return vec3(0);}@compute@workgroup_size(1, 1, 1)fn main() {    _ = testScalarPromotion();    _ = testVectorPromotion();}"_s);
}

TEST_F(WGSLMetalCompilationTests, ConstantFunctionNotInOutput)
{
    // pow(2, 2) has to be folded to 4 during compilation. The text may hold neither a call to pow
    // nor a float variable initialised with a digit for the constant a; the use of a becomes the
    // value itself, (void)(4.).
    testCompilation("@compute @workgroup_size(1)fn main(){  const a = pow(2, 2);  _ = a;}"_s,
        checkNot(R"re(pow\(.*\))re"_s),
        checkNot(R"re(float .* = \d)re"_s),
        checkLiteral("(void)(4.)"_s));
}

TEST_F(WGSLMetalCompilationTests, BuiltinAliases) { testCompilation(file("aliases.wgsl"_s)); }
TEST_F(WGSLMetalCompilationTests, AccessExpression) { testCompilation(file("access-expression.wgsl"_s)); }
TEST_F(WGSLMetalCompilationTests, ArrayAliasConstructor) { testCompilation(file("array-alias-constructor.wgsl"_s)); }
TEST_F(WGSLMetalCompilationTests, ArrayCountExpression) { testCompilation(file("array-count-expression.wgsl"_s)); }
TEST_F(WGSLMetalCompilationTests, ArrayLengthPointer) { testCompilation(file("array-length-pointer.wgsl"_s)); }
TEST_F(WGSLMetalCompilationTests, ArrayLengthPointer2) { testCompilation(file("array-length-pointer2.wgsl"_s)); }
TEST_F(WGSLMetalCompilationTests, ArrayLengthUnorderd) { testCompilation(file("array-length-unordered.wgsl"_s)); }
TEST_F(WGSLMetalCompilationTests, ArrayLength) { testCompilation(file("array-length.wgsl"_s)); }
TEST_F(WGSLMetalCompilationTests, ArrayPrimitiveStruct) { testCompilation(file("array-primitive-struct.wgsl"_s)); }
TEST_F(WGSLMetalCompilationTests, ArrayVec3) { testCompilation(file("array-vec3.wgsl"_s)); }
TEST_F(WGSLMetalCompilationTests, Atomics) { testCompilation(file("atomics.wgsl"_s)); }

TEST_F(WGSLMetalCompilationTests, Attributes)
{
    testCompilation(file("attributes.wgsl"_s));
    // The invariant attribute can sit on a struct member that is returned, or directly on the
    // return type as in the next call. Both spellings must reach the Metal text as [[invariant]].
    testCompilation("struct S { @builtin(position) @invariant value : vec4f };@vertex fn main() -> S { return S(vec4<f32>()); }"_s,
        checkLiteral("[[invariant]]"_s));
    testCompilation("@vertex fn main() -> @invariant @builtin(position) vec4<f32> { return vec4<f32>(); }"_s,
        checkLiteral("[[invariant]]"_s));
}

TEST_F(WGSLMetalCompilationTests, BindingUIntMax) { testCompilation(file("binding-uint-max.wgsl"_s)); }

TEST_F(WGSLMetalCompilationTests, Concretization)
{
    // Abstract literals take the type of their destination here: 0 becomes u32 for x1 and f32 for
    // x3. v1 gets its type from vec2(0.0), so it must already be a vector of f32 when vec2f(0) is
    // assigned to it.
    testCompilation(body("let x1: u32 = 0;let x2: vec2<u32> = vec2(0, 0);let x3: f32 = 0;let x4: f32 = 0.0;var v1 = vec2(0.0);v1 = vec2f(0);"));
    // The concrete scalar decides the type of the abstract vector: 0u gives unsigned, 0i gives int
    // and 0f gives float in the three calls from here. The expected text has the finished vector
    // right after the equals sign, so the addition has been folded away as well.
    testCompilation(body("let x = 0u + vec2(0, 0);"), checkLiteral("= vec<unsigned, 2>(0u, 0u);"_s));
    testCompilation(body("let x = 0i + vec2(0, 0);"), checkLiteral("= vec<int, 2>(0, 0);"_s));
    testCompilation(body("let x = 0f + vec2(0, 0);"), checkLiteral("= vec<float, 2>(0., 0.);"_s));
    // The element type written in the array constructor is pushed down into the abstract vec2(0,
    // 0). The same vector therefore prints as 0, 0 for i32 and as 0., 0. for f32 in the next call.
    testCompilation(body("let x = array<vec2<i32>, 1>(vec2(0, 0));"), checkLiteral("vec<int, 2>(0, 0)"_s));
    testCompilation(body("let x = array<vec2<f32>, 1>(vec2(0, 0));"), checkLiteral("vec<float, 2>(0., 0.)"_s));
    // With no element type written, the elements must agree on one. Abstract integer and abstract
    // float meet at float, so the first vector is printed as 0., 0. too. The literal is listed
    // twice, once for each element.
    testCompilation(body("let x = array(vec2(0, 0), vec2(0.0, 0.0));"),
        checkLiteral("vec<float, 2>(0., 0.),"_s), checkLiteral("vec<float, 2>(0., 0.),"_s));
    // One concrete element is enough to fix the type for its abstract neighbour: vec2(0u, 0u)
    // turns vec2(0, 0) into an unsigned vector as well.
    testCompilation(body("let x = array(vec2(0, 0), vec2(0u, 0u));"),
        checkLiteral("vec<unsigned, 2>(0u, 0u),"_s), checkLiteral("vec<unsigned, 2>(0u, 0u),"_s));
    // Without any context, an abstract integer vector falls back to i32. The declared type in the
    // next call overrides that default and gives 0u, 0u.
    testCompilation(body("let x = vec2(0, 0);"), checkLiteral(" = vec<int, 2>(0, 0);"_s));
    testCompilation(body("let x : vec2<u32> = vec2(0, 0);"), checkLiteral(" = vec<unsigned, 2>(0u, 0u);"_s));
    // The index i comes from an untyped 0 and has to be a concrete integer by the time it is used
    // inside the address expression &a[i]. Only successful compilation is required.
    testCompilation("@group(0) @binding(0) var<storage, read_write> a: array<atomic<i32>>;@compute @workgroup_size(1)fn testArrayAccessMaterialization(){    let i = 0;    let x = atomicLoad(&a[i]);}"_s);
}

TEST_F(WGSLMetalCompilationTests, ConstAssert) { testCompilation(file("const-assert.wgsl"_s)); }

TEST_F(WGSLMetalCompilationTests, ConstantMatrix)
{
    // One constant expression and the run of numbers its folded result must show. The literal
    // holds just the values, so a row does not depend on how the surrounding type or variable is
    // printed.
    struct Row {
        const char* body;
        const char* literal;
    };
    // WGSL matrix constructors take their values column by column, and the expected numbers follow
    // that order. mat2x2(1,2, 3,4) has columns (1,2) and (3,4), so its transpose prints as 1., 3.,
    // 2., 4. In the last row the first result column is 1*12 + 3*11 + 5*10 = 95 and 2*12 + 4*11 +
    // 6*10 = 128.
    static const Row rows[] = {
        { "let x = determinant(mat4x4(    15,2,34,4,    18,2,3,4,    1,72,32,4,    17,2,3,4,));", "8680" },
        { "let y = determinant(mat4x4(    vec4(15,2,34,4),    vec4(18,2,3,4),    vec4(1,72,32,4),    vec4(17,2,3,4),));", "8680" },
        { "const m2 = mat2x2(  1,2,  3,4,);let tm2 = transpose(m2);", "1., 3., 2., 4." },
        { "let tm3 = transpose(mat3x3(    1,2,3,    4,5,6,    7,8,9,));", "1., 4., 7., 2., 5., 8., 3., 6., 9." },
        { "const m2 = mat2x2(  1,2,  3,4,);let x0 = m2 * 2;", "2., 4., 6., 8." },
        { "const m2x3 = mat2x3(    1,2,3,    4,5,6);let x1 = transpose(m2x3);", "1., 4., 2., 5., 3., 6." },
        { "const m2x3 = mat2x3(    1,2,3,    4,5,6);let x2 = m2x3 * vec2(2);", "10., 14., 18." },
        { "const m2x3 = mat2x3(    1,2,3,    4,5,6);let x3 = vec3(2) * m2x3;", "12., 30." },
        { "let x4 = dot(vec3(1,2,3), vec3(4,5,6));", "32" },
        { "let x5 = mat3x2(1,2,3,4,5,6) * mat4x3(12,11,10,9,8,7,6,5,4,3,2,1);", "95., 128., 68., 92., 41., 56., 14., 20." },
    };
    for (auto& row : rows) {
        // The rows share one call site, so the trace is what tells a failing row from the others.
        // It lasts until the end of the loop iteration.
        SCOPED_TRACE(row.body);
        testCompilation(body(row.body), checkLiteral(text(row.literal)));
    }
}

TEST_F(WGSLMetalCompilationTests, ConstantsUtf16) { testCompilation(file("constants-utf16.wgsl"_s)); }
TEST_F(WGSLMetalCompilationTests, ConstantsUtf8) { testCompilation(file("constants-utf8.wgsl"_s)); }
TEST_F(WGSLMetalCompilationTests, Division) { testCompilation(file("division.wgsl"_s)); }
TEST_F(WGSLMetalCompilationTests, For) { testCompilation(file("for.wgsl"_s)); }
TEST_F(WGSLMetalCompilationTests, FragmentOutput) { testCompilation(file("fragment-output.wgsl"_s)); }

TEST_F(WGSLMetalCompilationTests, FuzzerTests)
{
    static const char* const files[] = {
        "fuzz-127229681.wgsl",
        "fuzz-128785160.wgsl",
        "fuzz-130082002.wgsl",
        "fuzz-130088292.wgsl",
        "fuzz-130092499.wgsl",
        "fuzz-166715941.wgsl",
    };
    for (auto* name : files) {
        // Names the input in any failure reported during this iteration, since the files go
        // through the same call.
        SCOPED_TRACE(name);
        testCompilation(file(text(name)));
    }
}

TEST_F(WGSLMetalCompilationTests, GlobalConstantVector)
{
    // The second pattern pins the bounds clamp on vector indexing. A vector of four elements has 3
    // as its highest index, so index 0 is emitted as the minimum of unsigned(0) and (4u - 1u).
    testCompilation(file("global-constant-vector.wgsl"_s),
        check(R"re(vec<float, 4> local0 = vec<float, 4>\(0\., 0\., 0\., 0\.\))re"_s),
        check(R"re(\(void\)\(local\d+\[__wgslMin\(unsigned\(0\), \(4u - 1u\)\)\])re"_s));
}

TEST_F(WGSLMetalCompilationTests, GlobalOrdering) { testCompilation(file("global-ordering.wgsl"_s)); }
TEST_F(WGSLMetalCompilationTests, GlobalSameBinding) { testCompilation(file("global-same-binding.wgsl"_s)); }

TEST_F(WGSLMetalCompilationTests, InlineLargeAggregateReturns)
{
    // Big takes 8 * 16 = 128 bytes and Small 2 * 16 = 32 bytes. combineBig returns the large
    // struct, combineSmall the small one, and sumBig takes the large struct but returns a single
    // u32, so the three functions separate the size of the return value from the size of the
    // arguments.
    auto source = globalsAndBody(
        "struct Big { v : array<vec4<u32>, 8> }struct Small { v : array<vec4<u32>, 2> }@group(0) @binding(0) var<storage, read> input : array<Big>;@group(0) @binding(1) var<storage, read_write> output : array<Big>;fn combineBig(a : Big, b : Big) -> Big { var r = a; for (var i = 0u; i < 8u; i++) { r.v[i] += b.v[i]; } return r; }fn combineSmall(a : Small, b : Small) -> Small { var r = a; for (var i = 0u; i < 2u; i++) { r.v[i] += b.v[i]; } return r; }fn sumBig(a : Big) -> u32 { var r = 0u; for (var i = 0u; i < 8u; i++) { r += a.v[i].x; } return r; }",
        "var acc = input[0];var small = Small(array<vec4<u32>, 2>(input[0].v[0], input[0].v[1]));for (var i = 1u; i < 4u; i++) { acc = combineBig(acc, input[i]); small = combineSmall(small, small); }acc.v[0].x += sumBig(acc) + small.v[0].x;output[0] = acc;");
    // The same source runs for two GPU families. For family 8 even the function returning Big must
    // stay without the attribute; for family 9 that one must carry it.
    testCompilationWithFamily(8, source, checkNotLiteral("__attribute__((always_inline)) type0 function0"_s));
    // The two negative checks keep the rule narrow: a small aggregate return is not forced inline,
    // and neither is sumBig, whose argument is large but whose result is a plain unsigned.
    testCompilationWithFamily(9, source,
        checkLiteral("__attribute__((always_inline)) type0 function0"_s),
        checkNotLiteral("__attribute__((always_inline)) type1 function1"_s),
        checkNotLiteral("__attribute__((always_inline)) unsigned function2"_s));
}

TEST_F(WGSLMetalCompilationTests, GlobalUsedByCallee)
{
    // The groups below follow one var<private> from its plain use in the entry point to helpers
    // that reach it directly or through another call. The generated names are matched by \d, so
    // renumbering within a single digit does not break the patterns.
    testCompilation(globalsAndBody("var<private> x: i32;", "_ = x;"),
        check(R"re(int global\d)re"_s));
    // f touches the private variable, so it gains a thread int& parameter for it, and the caller
    // must pass the variable along. The declaration and the call are both checked because they
    // have to change together.
    testCompilation(globalsAndBody("var<private> y: i32;fn f() -> i32 { _ = y; return 0; }", "_ = f();"),
        check(R"re(int function\d\(thread int& global\d\))re"_s),
        check(R"re(global\d\))re"_s),
        check(R"re(return 0;)re"_s),
        check(R"re(function\d\(global\d\))re"_s));
    // The local y hides the global one, so g does not use the private variable at all. Its
    // parameter list and the call must stay empty; adding the global here would mean that names
    // are matched without regard to scope.
    testCompilation(globalsAndBody("var<private> y: i32;fn g() -> i32 { let y = 42; return y; }", "_ = g();"),
        check(R"re(int function\d\(\))re"_s),
        checkNot(R"re(global\d\))re"_s),
        check(R"re(return local\d;)re"_s),
        check(R"re(function\d\(\))re"_s));
    // An override is passed as well, but by value: the parameter is a plain int, and the caller
    // supplies (42), the default of z, next to the reference to y.
    testCompilation(globalsAndBody("var<private> y: i32;override z = 42;fn h() -> i32 { _ = y; _ = z; return 0; }", "_ = h();"),
        check(R"re(int function\d\(thread int& global\d, int global\d\))re"_s),
        check(R"re(global\d\))re"_s),
        check(R"re(return 0;)re"_s),
        check(R"re(function\d\(global\d, \(42\)\))re"_s));
    // i does not name y itself but calls f, which does. The need for the global has to travel up
    // the call chain, so both functions get the parameter and i forwards its own reference to f.
    testCompilation(globalsAndBody("var<private> y: i32;fn f() -> i32 { _ = y; return 0; }fn i() -> i32 { _ = f(); return 0; }", "_ = i();"),
        check(R"re(int function\d\(thread int& global\d\))re"_s),
        check(R"re(global\d\))re"_s),
        check(R"re(int function\d\(thread int& global\d\))re"_s),
        check(R"re(function\d\(global\d\))re"_s),
        check(R"re(return 0;)re"_s),
        check(R"re(function\d\(global\d\))re"_s));
    // Global arguments come after the declared ones. In j(j(42)) the inner and the outer call each
    // need the extra argument, which gives the nested form function(function(42., global),
    // global), with 42 already turned into a float.
    testCompilation(globalsAndBody("var<private> y: i32;fn f() -> i32 { _ = y; return 0; }fn j(x: f32) -> f32 { _ = f(); return x; }", "_ = j(j(42));"),
        check(R"re(int function\d\(thread int& global\d\))re"_s),
        check(R"re(global\d\))re"_s),
        check(R"re(float function\d\(float parameter\d, thread int& global\d\))re"_s),
        check(R"re(function\d\(global\d\))re"_s),
        check(R"re(return parameter\d;)re"_s),
        check(R"re(function\d\(function\d\(42., global\d\), global\d\))re"_s));
}

TEST_F(WGSLMetalCompilationTests, HexDoubleLChar)
{
    // These are the smallest normal and the largest finite f32 values, written with the digits of
    // a double. The next test expects exactly the same two strings from its own source file, so
    // the two expectations should be changed together.
    testCompilation(file("hex-double-lchar.wgsl"_s),
        checkLiteral("1.1754943508222875e-38"_s),
        checkLiteral("3.4028234663852886e+38"_s));
}

TEST_F(WGSLMetalCompilationTests, HexDoubleUChar)
{
    testCompilation(file("hex-double-uchar.wgsl"_s),
        checkLiteral("1.1754943508222875e-38"_s),
        checkLiteral("3.4028234663852886e+38"_s));
}

TEST_F(WGSLMetalCompilationTests, If) { testCompilation(file("if.wgsl"_s)); }

TEST_F(WGSLMetalCompilationTests, LargeStruct)
{
    // The error is expected from the prepare step, so this module must pass the static check
    // first.
    expectPrepareError(file("large-struct.wgsl"_s), "The combined byte size of all variables in this function exceeds 32768 bytes"_s);
}

TEST_F(WGSLMetalCompilationTests, Limits)
{
    // Function variables are measured in prepare, while the private and workgroup totals below are
    // reported by generate. A change that moves one of these checks to another step needs the
    // matching expect function here.
    expectPrepareError(file("limits-function-vars.wgsl"_s), "The combined byte size of all variables in this function exceeds 32768 bytes"_s);
    // An i32 takes 4 bytes, so 8192 elements make exactly 32768 bytes, which is still allowed. The
    // next line adds one element for 32772 bytes and must fail, which fixes the comparison as
    // strictly greater than the limit.
    testCompilation("@compute @workgroup_size(1) fn main() { var a: array<i32, 8192>; _ = a[0]; }"_s);
    expectPrepareError("@compute @workgroup_size(1) fn main() { var a: array<i32, 8193>; _ = a[0]; }"_s, "The combined byte size of all variables in this function exceeds 32768 bytes"_s);
    expectGenerateError(file("limits-private-vars.wgsl"_s), "The combined byte size of all variables in the private address space exceeds 32768 bytes"_s);
    // The same boundary for the private address space: 8192 elements pass and 8193 fail, this time
    // in generate and with the message naming that address space.
    testCompilation("var<private> a: array<i32, 8192>; @compute @workgroup_size(1) fn main() { _ = a[0]; }"_s);
    expectGenerateError("var<private> a: array<i32, 8193>; @compute @workgroup_size(1) fn main() { _ = a[0]; }"_s, "The combined byte size of all variables in the private address space exceeds 32768 bytes"_s);
    expectGenerateError(file("limits-workgroup-vars.wgsl"_s), "The combined byte size of all variables in the workgroup address space exceeds 16384 bytes"_s);
}

TEST_F(WGSLMetalCompilationTests, LocalConstantVector)
{
    // vec2(0) repeats its one argument and, lacking any context, becomes an i32 vector. The
    // constant a is replaced by its value at the point of use.
    testCompilation("@fragment fn main() { const a = vec2(0); _ = a; }"_s, checkLiteral("(void)(vec<int, 2>(0, 0))"_s));
}

TEST_F(WGSLMetalCompilationTests, Loop) { testCompilation(file("loop.wgsl"_s)); }
TEST_F(WGSLMetalCompilationTests, MinusMinusAmbiguity) { testCompilation(file("minus-minus-ambiguity.wgsl"_s)); }

TEST_F(WGSLMetalCompilationTests, NameMangling)
{
    // Each check is negative: structs, fields, globals, the helper and the entry point must lose
    // their source names. A new kind of named declaration in the input needs its own line here.
    testCompilation(file("name-mangling.wgsl"_s),
        checkNotLiteral("MyStruct1"_s),
        checkNotLiteral("myStructField1"_s),
        checkNotLiteral("MyStruct2"_s),
        checkNotLiteral("myStructField2"_s),
        checkNotLiteral("myGlobal1"_s),
        checkNotLiteral("myGlobal2"_s),
        checkNotLiteral("myHelperFunction"_s),
        checkNotLiteral("myComputeEntrypoint"_s));
}

TEST_F(WGSLMetalCompilationTests, Overload) { testCompilation(file("overload.wgsl"_s)); }

TEST_F(WGSLMetalCompilationTests, Override)
{
    // The failure has to come from generate, so the module is expected to get through the static
    // check and prepare with the count still unjudged.
    expectGenerateError(file("override.wgsl"_s), "array count must be greater than 0"_s);
}

TEST_F(WGSLMetalCompilationTests, OverrideComplexExpression) { testCompilation(file("override-complex-expression.wgsl"_s)); }

TEST_F(WGSLMetalCompilationTests, OverrideShortCircuit)
{
    // Builds a module whose right operand is invalid when evaluated: shift is 32, and a u32 can
    // only be shifted by less than 32. Whether an error appears then shows whether the right side
    // was considered for the given value of cond and operator.
    auto source = [](const char* value, const char* operation) {
        return Orrin::makeString("override cond = "_s, text(value),
            ";override shift = 32u;@compute @workgroup_size(1) fn main(@builtin(local_invocation_index) tid: u32) {    var r = 0u;    if (cond "_s,
            text(operation), " ((tid << shift) == 0u)) { r = 1u; }    _ = r;}"_s);
    };
    auto message = "shift left value must be less than the bit width of the shifted value, which is 32"_s;
    // true && and false || both need the right operand, so the bad shift must be reported. The two
    // calls after them, false && and true ||, are decided by the left side alone and must stay
    // silent.
    expectGenerateError(source("true", "&&"), message);
    expectGenerateError(source("false", "||"), message);
    expectNoGenerateError(source("false", "&&"));
    expectNoGenerateError(source("true", "||"));
    // The left side is a literal here and not an override, and the bad shift must be skipped in
    // the same way.
    expectNoGenerateError("override shift = 32u;@compute @workgroup_size(1) fn main(@builtin(local_invocation_index) tid: u32) {    var r = 0u;    if (false && ((tid << shift) == 0u)) { r = 1u; }    _ = r;}"_s);
    // The inner && sits in the right operand of the outer one. Since cond is true at both levels,
    // the shift is reached and its error must come through the nesting.
    expectGenerateError("override cond = true;override shift = 32u;@compute @workgroup_size(1) fn main(@builtin(local_invocation_index) tid: u32) {    var r = 0u;    if (cond && (cond && ((tid << shift) == 0u))) { r = 1u; }    _ = r;}"_s, message);
}

TEST_F(WGSLMetalCompilationTests, PackUnpack)
{
    // Normalised values rarely come out as round decimals, so the patterns fix the leading digits
    // and let \d* take the rest. For example 128 / 255 = 0.50196... fits 0.50\d* and 64 / 255 =
    // 0.25098... fits 0.25\d*.
    testCompilation(file("pack-unpack.wgsl"_s),
        check(R"re(1., 0.50\d*, -0.49\d*, -1.)re"_s),
        check(R"re(1., 0.50\d*, 0.25\d*, 0.)re"_s),
        check(R"re(-128, 127, -128, 127)re"_s),
        check(R"re(0u, 255u, 128u, 64u)re"_s),
        check(R"re(127, 127, -128, -128)re"_s),
        check(R"re(255u, 255u, 128u, 64u)re"_s),
        check(R"re(0.50\d*, -0.49\d*)re"_s),
        check(R"re(0.50\d*, 0.)re"_s),
        check(R"re(0.5, -0.5)re"_s));
}

namespace {

// One compilation of the packing case: declarations and statements, and the patterns its text must match.
struct PackingRow {
    // Appended after the shared declarations, which already use bindings 0 to 8 of group 0. Rows
    // that add a storage variable therefore start at binding 9.
    std::string extraDeclarations;
    // Becomes the body of the entry point test, and is left out of the source when wrapped is
    // false. It is also the text shown in the failure trace.
    std::string statements;
    // Regular expressions in the order in which the statements should produce them. An empty list
    // means that the row only has to compile.
    std::vector<std::string> patterns;
    // Row 1 alone is a module without an entry point.
    bool wrapped { true };
};

// t is private while t1 and t2 live in storage, so assignments among the three cover reading from
// storage, copying within it and writing to it. T mixes three-element vectors with other members
// because only the former need unpacking. The strings are joined without separators, so each must
// end in a semicolon or a closing brace.
constexpr const char* packingDeclarations[] = {
    "struct Unpacked {  x: i32,}",
    "struct T {    v2f: vec2<f32>,    v3f: vec3<f32>,    v4f: vec4<f32>,    v2u: vec2<u32>,    v3u: vec3<u32>,    v4u: vec4<u32>,    f: f32,    u: u32,    unpacked: Unpacked,}",
    "struct U {    ts: array<T>,}",
    "var<private> t: T;",
    "var<private> m2: mat2x2<f32>;",
    "var<private> m3: mat3x3<f32>;",
    "@group(0) @binding(0) var<storage, read_write> t1: T;",
    "@group(0) @binding(1) var<storage, read_write> t2: T;",
    "@group(0) @binding(2) var<storage, read_write> v1: vec3<f32>;",
    "@group(0) @binding(3) var<storage, read_write> v2: vec3<f32>;",
    "@group(0) @binding(4) var<storage, read_write> at1: array<T, 2>;",
    "@group(0) @binding(5) var<storage, read_write> at2: array<T, 2>;",
    "@group(0) @binding(6) var<storage, read_write> av1: array<vec3f, 2>;",
    "@group(0) @binding(7) var<storage, read_write> av2: array<vec3f, 2>;",
    "@group(0) @binding(8) var<storage, read_write> u1: U;",
};

std::string packingSharedDeclarations()
{
    std::string shared;
    for (auto* declaration : packingDeclarations)
        shared += declaration;
    return shared;
}

// Selects the right-hand side of a generated statement and the matching pattern: the operand
// itself, 2 times it, its negation, or abs of it. appendRuleRows has a switch over the form for
// each of the two, and they must be extended together.
enum class PackingForm { Copy, Multiplication, Negation, Abs };

// The rows of one operation form: three destination and source pairs, each with its component rows and
// then its whole-member rows.
void appendRuleRows(std::vector<PackingRow>& rows, PackingForm form)
{
    // The flags drive the rules: isVector allows .x rows and sets the spacing, isF32 picks the
    // literal and permits negation, and isThreeElements marks the members that are packed in
    // storage.
    struct Member {
        const char* name;
        bool isVector;
        bool isF32;
        bool isThreeElements;
    };
    // The order of this table fixes the row numbers that the Packing test refers to, so inserting
    // or moving a member shifts the numbers there as well as the totals.
    static const Member members[] = {
        { "v2f", true, true, false }, { "v3f", true, true, true }, { "v4f", true, true, false },
        { "v2u", true, false, false }, { "v3u", true, false, true }, { "v4u", true, false, false },
        { "f", false, true, false }, { "u", false, false, false },
    };
    // The unpacking rule below tests the position in this table: 0 reads storage into private
    // memory, 1 copies storage to storage and 2 writes private memory to storage. Reordering the
    // pairs would silently change what is expected.
    static const std::pair<const char*, const char*> pairs[] = { { "t", "t1" }, { "t1", "t2" }, { "t2", "t" } };

    for (unsigned pairIndex = 0; pairIndex < 3; ++pairIndex) {
        auto [destination, source] = pairs[pairIndex];
        for (bool component : { true, false }) {
            for (auto& member : members) {
                // A scalar has no .x, so the component round covers six vector members and the
                // whole-member round covers eight, 14 rows per pair.
                if (component && !member.isVector)
                    continue;
                // WGSL has no unary minus for u32. Negation is left with three component rows and
                // four whole-member rows, 7 per pair.
                if (form == PackingForm::Negation && !member.isF32)
                    continue;
                std::string operand = std::string(source) + "." + member.name + (component ? ".x" : "");
                std::string expression;
                switch (form) {
                case PackingForm::Copy: expression = operand; break;
                case PackingForm::Multiplication: expression = "2 * " + operand; break;
                case PackingForm::Negation: expression = "-" + operand; break;
                case PackingForm::Abs: expression = "abs(" + operand + ")"; break;
                }
                // The padding lines up the equals signs: after a three-letter vector name come .x
                // and a space or three spaces, after a one-letter scalar five spaces. WGSL ignores
                // it, but the Packing test compares statements character by character, so it
                // counts.
                std::string statement = std::string(destination) + "." + member.name
                    + (component ? ".x " : member.isVector ? "   " : "     ") + "= " + expression + ";";

                // Only whole three-element members can need unpacking, as .x is read straight from
                // the packed form. A plain copy unpacks only from storage to private memory, since
                // t1.v3f = t2.v3f moves packed data to packed data. Arithmetic needs the unpacked
                // value whenever the source is storage, so t1.v3f = 2 * t2.v3f does unpack; pair 2
                // reads private memory and does not.
                bool unpacked = !component && member.isThreeElements
                    && (form == PackingForm::Copy ? pairIndex == 0 : pairIndex <= 1);
                std::string operandPattern = component ? R"re(global\d+\.field\d\.x)re"
                    : unpacked ? R"re(__unpack\(global\d+\.field\d\))re" : R"re(global\d+\.field\d)re";
                std::string valuePattern;
                switch (form) {
                case PackingForm::Copy: valuePattern = operandPattern; break;
                // The literal 2 is abstract in the source and takes the element type of the
                // operand, so f32 members expect a float literal and u32 members expect 2u.
                case PackingForm::Multiplication: valuePattern = std::string(member.isF32 ? R"re(\(2. \* )re" : R"re(\(2u \* )re") + operandPattern + R"re(\))re"; break;
                case PackingForm::Negation: valuePattern = R"re(\(-)re" + operandPattern + R"re(\))re"; break;
                case PackingForm::Abs: valuePattern = R"re(abs\()re" + operandPattern + R"re(\))re"; break;
                }
                std::string pattern = std::string(component ? R"re(global\d+\.field\d\.x = )re" : R"re(global\d+\.field\d = )re") + valuePattern;
                // The scalar copies into the second storage structure are matched without their semicolon.
                bool withoutSemicolon = form == PackingForm::Copy && pairIndex == 2 && !member.isVector;
                if (!withoutSemicolon)
                    pattern += ";";
                rows.push_back({ { }, statement, { pattern } });
            }
        }
    }
}

// The order of the rows is part of the contract with the Packing test. Rows 1 to 5 are written
// out, 6 to 47 are copies, 48 and 49 are written out, 50 to 91 multiply, 92 to 112 negate, 113 to
// 154 take abs, and 155 to 157 only have to compile.
std::vector<PackingRow> packingRows()
{
    // One pattern per statement of the whole-value rows: initialising a local from storage
    // unpacks, assigning it again unpacks, storage to storage is a bare copy, and local to storage
    // packs. The same four serve a struct, an array of structs and an array of vec3f.
    const std::string copyPatterns[] = {
        R"re(local\d+ = __unpack\(global\d+\);)re",
        R"re(local\d+ = __unpack\(global\d+\);)re",
        R"re(global\d+ = global\d+;)re",
        R"re(global\d+ = __pack\(local\d+\);)re",
    };
    std::vector<std::string> copies(std::begin(copyPatterns), std::end(copyPatterns));

    std::vector<PackingRow> rows;
    // The runtime-sized member is expected as an array of one element in the Metal text, with its
    // element type wrapped as packed. The check is on the type declaration alone, so no entry
    // point is needed.
    rows.push_back({ "struct U2 { ts: array<T> }", { }, { R"re(array<__PackedType<type\d>, 1> field\d)re" }, false });
    // Vector and matrix products in both orders, with operands from private memory, storage
    // structs, a nested runtime array and a plain vec3f array. Each block has its own scope so
    // that x can be declared again.
    rows.push_back({ { }, "{ let x = t.v3f * m3; }{ let x = m3 * t.v3f; }{ let x = t1.v2f * m2; }{ let x = m2 * t1.v2f; }{ let x = u1.ts[0].v3f * m3; }{ let x = m3 * u1.ts[0].v3f; }{ let x = av1[0] * m3; }", { } });
    rows.push_back({ { }, "var t = t1;t = t1;t1 = t2;t2 = t;", copies });
    rows.push_back({ { }, "var at = at1;at = at1;at1 = at2;at2 = at;", copies });
    rows.push_back({ { }, "var av = av1;av = av1;av1 = av2;av2 = av;", copies });
    appendRuleRows(rows, PackingForm::Copy);
    // The whole-array rules applied to single elements. Element 0 is expected as written, while an
    // index read from storage is clamped: for two elements the bound is 2u - 1u, so an index of 5
    // would use element 1. The clamp has to appear on both sides of the last assignment.
    rows.push_back({ "@group(0) @binding(9) var<storage, read_write> index: u32;",
        "var at = at1;at[0] = at1[0];at1[0] = at2[0];at2[0] = at[0];at2[index] = at[index];",
        {
            R"re(local\d+ = __unpack\(global\d+\);)re",
            R"re(local\d+\[0\] = __unpack\(global\d+\[0\]\);)re",
            R"re(global\d+\[0\] = global\d+\[0\];)re",
            R"re(global\d+\[0\] = __pack\(local\d+\[0\]\);)re",
            R"re(global\d+\[__wgslMin\(unsigned\(global\d+\), \(2u - 1u\)\)\] = __pack\(local\d+\[__wgslMin\(unsigned\(global\d+\), \(2u - 1u\)\)\]\);)re",
        } });
    // The columns of a mat4x3 have three elements and are packed in storage, so a column is
    // unpacked before .xyz is applied. The column index is clamped to 4u - 1u. Binding 9 is shared
    // with the previous row, which is fine because each row becomes a module of its own.
    rows.push_back({ "@group(0) @binding(9) var<storage, read_write> m43: mat4x3<f32>;",
        "t.v3f = m43[1].xyz;t.v3f = m43[1];t.v3f.x = m43[1].x;",
        {
            R"re(__unpack\(global\d+\.columns\[__wgslMin\(unsigned\(1\), \(4u - 1u\)\)\]\)\.xyz)re",
            R"re(__unpack\(global\d+\.columns\[__wgslMin\(unsigned\(1\), \(4u - 1u\)\)\]\))re",
        } });
    appendRuleRows(rows, PackingForm::Multiplication);
    appendRuleRows(rows, PackingForm::Negation);
    appendRuleRows(rows, PackingForm::Abs);
    // From here on the rows have no patterns. This one sets explicit size and alignment on the
    // members, and the next one updates a packed vec3f in place through +=.
    rows.push_back({ "struct S {    @size(16) x: i32,    @align(32) y: array<i32>,}@group(0) @binding(10) var<storage, read_write> s: S;", "s.x = 0; s.y[0] = 0;", { } });
    rows.push_back({ "@group(0) @binding(11) var<storage,read_write> D: array<vec3f>;", "D[0] += vec3f(1);", { } });
    // A struct containing an atomic cannot be constructed as a value in WGSL. Reading only the
    // vec3f inside it must still work, through two levels of such structs.
    rows.push_back({ "struct InconstructibleS {    x: vec3f,    y: atomic<u32>}struct InconstructibleT {    x: InconstructibleS,}@group(0) @binding(12) var<storage, read_write> global: InconstructibleT;", "var x = global.x.x;", { } });
    return rows;
}

} // namespace

TEST_F(WGSLMetalCompilationTests, Packing)
{
    auto rows = packingRows();
    // The table is generated; its shape is fixed.
    EXPECT_EQ(rows.size(), 157u);
    size_t patternCount = 0;
    for (auto& row : rows)
        patternCount += row.patterns.size();
    // The 147 generated rows carry one pattern each. The written ones add 1 for row 1, 3 * 4 = 12
    // for the whole-value rows, 5 for the element row and 2 for the matrix row, which makes 167.
    EXPECT_EQ(patternCount, 167u);
    // A row copied out by hand to check the generator against. The number counts from 1, as in the
    // failure trace.
    struct TellingRow {
        size_t number;
        const char* statements;
        const char* pattern;
    };
    // The samples sit where the rules change, such as row 27, where a storage copy stays packed,
    // against row 71, where the multiplication unpacks. When rows are inserted earlier in the
    // table, these numbers must be moved by hand.
    static const TellingRow tellingRows[] = {
        { 6, "t.v2f.x = t1.v2f.x;", R"re(global\d+\.field\d\.x = global\d+\.field\d\.x;)re" },
        { 13, "t.v3f   = t1.v3f;", R"re(global\d+\.field\d = __unpack\(global\d+\.field\d\);)re" },
        { 18, "t.f     = t1.f;", R"re(global\d+\.field\d = global\d+\.field\d;)re" },
        { 27, "t1.v3f   = t2.v3f;", R"re(global\d+\.field\d = global\d+\.field\d;)re" },
        { 41, "t2.v3f   = t.v3f;", R"re(global\d+\.field\d = global\d+\.field\d;)re" },
        { 46, "t2.f     = t.f;", R"re(global\d+\.field\d = global\d+\.field\d)re" },
        { 47, "t2.u     = t.u;", R"re(global\d+\.field\d = global\d+\.field\d)re" },
        { 53, "t.v2u.x = 2 * t1.v2u.x;", R"re(global\d+\.field\d\.x = \(2u \* global\d+\.field\d\.x\);)re" },
        { 71, "t1.v3f   = 2 * t2.v3f;", R"re(global\d+\.field\d = \(2. \* __unpack\(global\d+\.field\d\)\);)re" },
        { 85, "t2.v3f   = 2 * t.v3f;", R"re(global\d+\.field\d = \(2. \* global\d+\.field\d\);)re" },
        { 96, "t.v3f   = -t1.v3f;", R"re(global\d+\.field\d = \(-__unpack\(global\d+\.field\d\)\);)re" },
        { 112, "t2.f     = -t.f;", R"re(global\d+\.field\d = \(-global\d+\.field\d\);)re" },
        { 137, "t1.v3u   = abs(t2.v3u);", R"re(global\d+\.field\d = abs\(__unpack\(global\d+\.field\d\)\);)re" },
        { 154, "t2.u     = abs(t.u);", R"re(global\d+\.field\d = abs\(global\d+\.field\d\);)re" },
    };
    // EXPECT_EQ above reports a wrong size but lets the test go on. Without this guard a shorter
    // table could be indexed past its end, and with any other size the numbers would point at the
    // wrong rows.
    if (rows.size() == 157) {
        for (auto& telling : tellingRows) {
            auto& row = rows[telling.number - 1];
            EXPECT_EQ(row.statements, telling.statements) << "row " << telling.number;
            EXPECT_TRUE(row.patterns.size() == 1 && row.patterns[0] == telling.pattern) << "row " << telling.number;
        }
    }

    auto shared = packingSharedDeclarations();
    unsigned number = 0;
    for (auto& row : rows) {
        // Raised before the trace is built, so the trace counts from 1 like the table of samples.
        ++number;
        SCOPED_TRACE(testing::Message() << "row " << number << ": " << row.statements);
        std::string source = shared + row.extraDeclarations;
        if (row.wrapped)
            source += "@compute @workgroup_size(1) fn test() {\n" + row.statements + "\n}";
        // Built anew for each row because the vector is moved into runCompilation at the end of
        // the iteration.
        Orrin::Vector<Check> checks;
        for (auto& pattern : row.patterns)
            checks.append(check(text(pattern)));
        runCompilation(text(source), 4, 8, std::move(checks));
    }
}

TEST_F(WGSLMetalCompilationTests, PackingNestedArray) { testCompilation(file("packing-nested-array.wgsl"_s)); }
TEST_F(WGSLMetalCompilationTests, PackingPointerArguments) { testCompilation(file("packing-pointer-arguments.wgsl"_s)); }

TEST_F(WGSLMetalCompilationTests, PointerRewritingConcreteType)
{
    // Taking the address of h and dereferencing it at once must cancel out, so that length
    // receives the variable itself. This also needs the type behind the pointer to be the concrete
    // vec2f.
    testCompilation(body("var h = vec2f(); _ = length(*&h);"), checkLiteral("length(local0)"_s));
}

TEST_F(WGSLMetalCompilationTests, Pointers) { testCompilation(file("pointers.wgsl"_s)); }
TEST_F(WGSLMetalCompilationTests, References) { testCompilation(file("references.wgsl"_s)); }
TEST_F(WGSLMetalCompilationTests, Reordering) { testCompilation(file("references.wgsl"_s)); }
TEST_F(WGSLMetalCompilationTests, RuntimeSizedArray) { testCompilation(file("runtime-sized-array-resource.wgsl"_s)); }
TEST_F(WGSLMetalCompilationTests, Scope) { testCompilation(file("scope.wgsl"_s)); }
TEST_F(WGSLMetalCompilationTests, Shadowing) { testCompilation(file("shadowing.wgsl"_s)); }
TEST_F(WGSLMetalCompilationTests, Struct) { testCompilation(file("struct.wgsl"_s)); }
TEST_F(WGSLMetalCompilationTests, Switch) { testCompilation(file("switch.wgsl"_s)); }
TEST_F(WGSLMetalCompilationTests, Swizzle) { testCompilation(file("swizzle.wgsl"_s)); }
TEST_F(WGSLMetalCompilationTests, TextureExternal) { testCompilation(file("texture-external.wgsl"_s)); }
TEST_F(WGSLMetalCompilationTests, TypePromotion) { testCompilation(file("type-promotion.wgsl"_s)); }

TEST_F(WGSLMetalCompilationTests, VarInitialization)
{
    // The patterns follow the life of the two variables: a is initialised from a literal, b from
    // another local, b is then overwritten, and finally b is passed to the function. Both are
    // declared float although no type is written.
    testCompilation("fn f(x: f32) { }@compute @workgroup_size(1)fn main() {    var a = 1.0;    var b = a;    b = 0.0;    f(b);}"_s,
        check(R"re(float local\d+ = 1)re"_s),
        check(R"re(float local\d+ = local\d)re"_s),
        check(R"re(local\d+ = 0)re"_s),
        check(R"re(function\d\(local\d+\))re"_s));
}

TEST_F(WGSLMetalCompilationTests, While) { testCompilation(file("while.wgsl"_s)); }

TEST_F(WGSLMetalCompilationTests, ASTMemoryFootprintAndSharing)
{
    using Orrin::String;
    auto smallResult = KestrinAPI::staticCheck("@compute @workgroup_size(1) fn main() { }"_s);
    // A fatal assertion is needed here because std::get throws when the variant holds the other
    // alternative. The reference taken next points into smallResult, which has to stay alive while
    // it is used.
    ASSERT_TRUE(std::holds_alternative<WGSL::SuccessfulCheck>(smallResult));
    auto& smallCheck = std::get<WGSL::SuccessfulCheck>(smallResult);
    // The footprint of an almost empty module serves as the baseline for the array module below,
    // so that the later bounds measure mainly what the constant table adds.
    uint64_t smallFootprint = smallCheck.ast->memoryFootprint();
    EXPECT_GE(smallFootprint, 16384u);
    EXPECT_LT(smallFootprint, 65536u);

    auto arrayResult = KestrinAPI::staticCheck("const kTable = array<vec4f, 1024>();\n@group(0) @binding(0) var<storage, read_write> outBuf: vec4f;\n@compute @workgroup_size(1)\nfn main(@builtin(global_invocation_id) id: vec3u) {\n    let i = id.x & 255u;\n    outBuf = kTable[i] + kTable[i + 1u] + kTable[i + 2u] + kTable[i + 3u];\n}\n"_s);
    ASSERT_TRUE(std::holds_alternative<WGSL::SuccessfulCheck>(arrayResult));
    auto& arrayCheck = std::get<WGSL::SuccessfulCheck>(arrayResult);
    uint64_t arrayFootprint = arrayCheck.ast->memoryFootprint();
    // The table has 1024 elements, so at least one ConstantValue for each must be counted; a
    // smaller figure would mean that the evaluated array is missing from the footprint.
    EXPECT_GT(arrayFootprint, smallFootprint + 1024 * sizeof(WGSL::ConstantValue));
    // The ceiling allows two tables of 1024 elements at 5 * sizeof(ConstantValue) + 32 bytes each.
    // kTable is read four times in main, and at that size a separate copy for each read would take
    // double the allowance.
    EXPECT_LT(arrayFootprint, smallFootprint + 2 * 1024 * (5 * sizeof(WGSL::ConstantValue) + 32));

    uint64_t afterFirstPassFootprint = 0;
    // Prepares and generates three times from one checked module, which shows that the syntax tree
    // can be used again after a pass. The prepare result and the device state are made anew each
    // time, the latter because it is moved into generate.
    for (unsigned pass = 0; pass < 3; ++pass) {
        auto maybePrepareResult = KestrinAPI::prepare(arrayCheck);
        ASSERT_TRUE(std::holds_alternative<WGSL::PrepareResult>(maybePrepareResult));
        Orrin::HashMap<Orrin::String, WGSL::ConstantValue> constantValues;
        WGSL::DeviceState deviceState;
        deviceState.gpuFamily = 4;
        auto generationResult = WGSL::generate(arrayCheck.ast.get(), std::get<WGSL::PrepareResult>(maybePrepareResult), constantValues, std::move(deviceState));
        ASSERT_TRUE(std::holds_alternative<String>(generationResult));
        auto metalCompilationResult = KestrinAPI::metalCompile(std::get<String>(generationResult), 8);
        EXPECT_TRUE(std::holds_alternative<MTLLibrary>(metalCompilationResult));
        // The first pass may still add memory to the tree, so the reference value is taken after
        // it and not before. The later passes must leave the footprint exactly the same; growth
        // would mean that each reuse adds to the tree.
        if (!pass)
            afterFirstPassFootprint = arrayCheck.ast->memoryFootprint();
        else
            EXPECT_EQ(arrayCheck.ast->memoryFootprint(), afterFirstPassFootprint);
    }
}

namespace {

// The body of one worker thread. It reports through the shared counter only, and the test asserts
// on the total once the threads have finished. A single thread can add at most 64, one for each of
// its two checks in 32 rounds.
void concurrentStaticChecks(unsigned thread, std::atomic<uint32_t>& failures)
{
    WGSL::Configuration configuration = testConfiguration(false);
    // The source uses enable f16 and vec4h, so the extension must be allowed in the configuration;
    // otherwise each valid module would be rejected and counted as a failure.
    configuration.allowedExtensions = Orrin::OptionSet<WGSL::Extension> { WGSL::Extension::F16 };
    for (unsigned i = 0; i < 32; ++i) {
        // The number makes each source text different: thread 2 in round 5 writes 2 * 32 + 5 = 69.
        // Across 8 threads the values run from 0 to 255 without repeats. frexp and modf are
        // included because their results are structs that the checker has to supply itself.
        auto source = Orrin::makeString("enable f16;\n@group(0) @binding(0) var<storage, read_write> outBuf: vec4f;\n@compute @workgroup_size(1) fn main(@builtin(global_invocation_id) id: vec3u) {\n    let a = frexp(vec4f(f32(id.x + "_s,
            thread * 32 + i,
            "u)));\n    let b = modf(vec4h(1.5h));\n    outBuf = clamp(a.fract + vec4f(b.whole), vec4f(0.0), vec4f(1.0));\n}\n"_s);
        auto valid = WGSL::staticCheck(source, std::nullopt, configuration);
        if (std::holds_alternative<WGSL::FailedCheck>(valid))
            failures.fetch_add(1);
        // 1.5 cannot be converted to i32, so this check has to fail. Mixing it with the valid
        // source runs the error path at the same time as the successful one on other threads.
        auto invalid = WGSL::staticCheck("@compute @workgroup_size(1) fn main() { let x: i32 = 1.5; }"_s, std::nullopt, configuration);
        if (!std::holds_alternative<WGSL::FailedCheck>(invalid))
            failures.fetch_add(1);
    }
}

} // namespace

TEST_F(WGSLMetalCompilationTests, ConcurrentStaticCheck)
{
    std::atomic<uint32_t> failures { 0 };
    Orrin::Vector<std::thread> threads;
    // std::thread copies its arguments, so the counter is wrapped in std::ref to let the workers
    // share one object. That object lives on this stack frame, which makes the joins below
    // necessary before the test returns.
    for (unsigned t = 0; t < 8; ++t)
        threads.append(std::thread(concurrentStaticChecks, t, std::ref(failures)));
    for (auto& thread : threads)
        thread.join();
    // Read after the joins, when no worker can still add to it.
    EXPECT_EQ(failures.load(), 0u);
}

TEST_F(WGSLMetalCompilationTests, FragDepthModes)
{
    // The second argument of frag_depth must be carried over into the Metal depth attribute, once
    // for less and once for greater.
    testCompilation("@fragment fn fragLess() -> @builtin(frag_depth, less) f32 { return 0.5; }\n"_s, checkLiteral("[[depth(less)]]"_s));
    testCompilation("@fragment fn fragGreater() -> @builtin(frag_depth, greater) f32 { return 0.5; }\n"_s, checkLiteral("[[depth(greater)]]"_s));
}

TEST_F(WGSLMetalCompilationTests, TextureAndSamplerLet)
{
    // Textures and samplers are bound to let names in both the entry point and the helper, and the
    // entry point passes its let names on as arguments. The text must still show a function and a
    // direct .sample( call.
    testCompilation("requires texture_and_sampler_let;\n@group(0) @binding(0) var tex: texture_2d<f32>;\n@group(0) @binding(1) var samp: sampler;\nfn sampleHelper(t: texture_2d<f32>, s: sampler) -> vec4f {\n    let tl = t;\n    let sl = s;\n    return textureSample(tl, sl, vec2f(0.5));\n}\n@fragment fn main() -> @location(0) vec4f {\n    let t = tex;\n    let s = samp;\n    return textureSample(t, s, vec2f(0.25)) + sampleHelper(t, s);\n}\n"_s,
        check(R"re(function\d+\()re"_s),
        checkLiteral(".sample("_s));
}

TEST_F(WGSLMetalCompilationTests, SwizzleCompoundAssignment)
{
    // Swizzle targets write in the order of their letters: v.zx = (9, 8) turns (1, 2, 3, 4) into
    // (8, 2, 9, 4). Then idx is 8 & 1 = 0, and v.zyx[0] means z. The same forms are applied to
    // buf.v, a vec3 in storage. Integer operators must go through the __wgsl helpers, while %= on
    // floats needs fmod. Only the text is checked, not the computed values.
    testCompilation("requires swizzle_assignment;\nstruct StorageVec3 { v: vec3<i32> }\n@group(0) @binding(0) var<storage, read_write> buf: StorageVec3;\n@compute @workgroup_size(1)\nfn main() {\n    var v = vec4<i32>(1, 2, 3, 4);\n    v.zx = vec2<i32>(9, 8);\n    buf.v.zx = vec2<i32>(7, 6);\n    let idx = u32(v.x) & 1u;\n    v.zyx[idx] = 11;\n    buf.v.zyx[idx] = 12;\n    v.x += 1;\n    v.yz += vec2<i32>(10, 20);\n    v.xw -= vec2<i32>(3, 4);\n    v.zy *= vec2<i32>(2, 3);\n    v.xy /= vec2<i32>(2, 1);\n    v.zw %= vec2<i32>(5, 3);\n    var f = vec3<f32>(4.0, 5.0, 6.0);\n    f.xz %= vec2<f32>(1.5, 2.5);\n    buf.v.y *= 2;\n    buf.v.xz += vec2<i32>(v.x, i32(f.x));\n}\n"_s,
        checkLiteral("__wgslSwizzleTarget"_s),
        checkLiteral("array<unsigned, 3>"_s),
        checkLiteral("__wgslAddInt"_s),
        checkLiteral("__wgslSubInt"_s),
        checkLiteral("__wgslMulInt"_s),
        checkLiteral("__wgslDiv"_s),
        checkLiteral("__wgslMod"_s),
        checkLiteral("fmod"_s));
}

} // namespace KestrinAPI
