// A pointer parameter to a vec3 in storage or uniform memory is spelled as a pointer to `packed_vec<T, 3>`,
// as a packed structure member is; the elements of an array of vec3 (and the columns of a three-row matrix)
// there are PackedVec3<T>. Each shader below passes such pointers to functions; its Metal text must compile,
// with the argument converted exactly where it points at a PackedVec3 element and nowhere else.

#include "Tests/WGSL/KestrinAPI.h"

#include "orrin/FileSystem.h"
#include "orrin/text/StringConcatenate.h"

#include <gtest/gtest.h>
#include <unicode/uclean.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

// The span takes its length from size(), so the conversion doesn't depend on a terminating zero.
// Shader sources and expected fragments both go through here, because the tests build them as
// std::string while the API's checks and compile calls are given Orrin strings.
Orrin::String text(const std::string& characters)
{
    return Orrin::String(std::span<const char>(characters.data(), characters.size()));
}

// Holds no state for the tests to share; its one job is to have ICU initialised before the first
// of them compiles a shader.
class PackedPointerArguments : public testing::Test {
public:
    static void SetUpTestSuite()
    {
        // googletest calls SetUpTestSuite again on every pass of a repeated run, so the flag is
        // static to keep u_init to one call per process.
        static std::once_flag once;
        std::call_once(once, [] {
            // ICU functions do nothing when the status passed in already holds a failure, so it
            // has to start as U_ZERO_ERROR.
            UErrorCode status = U_ZERO_ERROR;
            u_init(&status);
        });
    }
};

// The table fills rows by position (name, source, expected, absent), so reordering the fields
// would swap the two fragment lists without a compile error. An empty absent list just adds no
// negative checks.
struct Row {
    const char* name;
    // A complete WGSL module, not a snippet: it is compiled exactly as stored.
    std::string source;
    // Literal fragments expected in this order in the Metal text.
    std::vector<std::string> expected;
    // Literal fragments that must not appear anywhere.
    std::vector<std::string> absent;
};

// The parameters every row may call: one function per element type and address space.
const char* const functions = R"(
fn nudgeF(v: ptr<storage, vec3f, read_write>) { *v = *v + vec3f(1.0); }
fn nudgeI(v: ptr<storage, vec3i, read_write>) { (*v).y += 1; }
fn nudgeU(v: ptr<storage, vec3u, read_write>) { *v = *v + vec3u(1u); }
fn readF(v: ptr<storage, vec3f, read>) -> f32 { return (*v).y; }
fn readUniform(v: ptr<uniform, vec3f>) -> vec3f { return *v; }
)";

// The order of the pieces fixes the names the rows expect. The five shared functions become
// function0 to function4 and take parameter0 to parameter4, so the index i of main is parameter5.
// A helper declared in globals becomes function5 and takes parameter5, which moves i to
// parameter6. Adding, removing or reordering a shared function therefore means renumbering the
// expected fragments.
std::string shader(const std::string& globals, const std::string& statements, bool withHalf = false)
{
    // WGSL requires enable directives ahead of all declarations, so this text has to come first.
    // It also puts nudgeH before the shared functions and shifts their numbers by one, which is
    // why the vec3h row checks the cast without naming a function.
    std::string source = withHalf ? "enable f16;\nfn nudgeH(v: ptr<storage, vec3h, read_write>) { *v = *v * 2.0h; }\n" : "";
    source += functions;
    source += globals;
    // The index i is known only at run time, so the writer clamps it: a[i] on four elements is
    // expected as __wgslMin(parameter5, (4u - 1u)), at most 3. A constant index such as a[2] is
    // expected as plain [2].
    source += "\n@compute @workgroup_size(1) fn main(@builtin(local_invocation_index) i: u32) {\n";
    source += statements;
    source += "\n}\n";
    return source;
}

// Globals are numbered in declaration order, and struct members likewise as field0, field1 and so
// on. A cast must repeat the address space and constness of the parameter: device for read_write
// storage, const device for read-only storage, const constant for uniform. Fragments ending at an
// opening bracket leave the index text unchecked.
const std::vector<Row>& rows()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The last row writes its whole module without shader(), so its own setW is function0
    // there. Where a row declares a helper, the fragments from the helper's body come before those
    // from main, following the source order.
    static const std::vector<Row> table {
        { "ArrayOfVec3f",
            shader("@group(0) @binding(0) var<storage, read_write> a: array<vec3f, 4>;", "nudgeF(&a[i]);"),
            { "device array<PackedVec3<float>, 4>& global0", "void function0(device packed_float3* parameter0)",
                "function0(reinterpret_cast<device packed_float3*>((&global0[__wgslMin(parameter5, (4u - 1u))])));" },
            { } },
        { "ArrayOfVec3i",
            shader("@group(0) @binding(0) var<storage, read_write> a: array<vec3i, 4>;", "nudgeI(&a[2]);"),
            { "function1(reinterpret_cast<device packed_int3*>((&global0[2])));" },
            { } },
        { "RuntimeSizedArrayOfVec3u",
            shader("@group(0) @binding(0) var<storage, read_write> a: array<vec3u>;", "nudgeU(&a[i]);"),
            { "function2(reinterpret_cast<device packed_uint3*>((&global0[" },
            { } },
        { "ArrayOfVec3h",
            shader("@group(0) @binding(0) var<storage, read_write> a: array<vec3h, 4>;", "nudgeH(&a[i]);", true),
            { "device array<PackedVec3<half>, 4>& global0", "reinterpret_cast<device packed_half3*>((&global0[" },
            { } },
        { "ReadOnlyArray",
            shader("@group(0) @binding(0) var<storage, read> a: array<vec3f, 3>;\n@group(0) @binding(1) var<storage, read_write> r: f32;", "r = readF(&a[i]);"),
            { "float function3(const device packed_float3* parameter3)", "global1 = function3(reinterpret_cast<const device packed_float3*>((&global0[" },
            { } },
        { "UniformArrayAndMatrixColumn",
            shader("struct U { m: mat3x3f }\n@group(0) @binding(0) var<uniform> a: array<vec3f, 2>;\n@group(0) @binding(1) var<uniform> u: U;\n@group(0) @binding(2) var<storage, read_write> r: vec3f;",
                "r = readUniform(&a[1]) + readUniform(&u.m[i]);"),
            { "reinterpret_cast<const constant packed_float3*>((&global0[1]))",
                "reinterpret_cast<const constant packed_float3*>((&global1.field0.columns[" },
            { } },
        { "StructureMembers",
            shader("struct S { v: array<vec3f, 2>, m: mat3x3f, r: array<vec3u> }\n@group(0) @binding(0) var<storage, read_write> s: S;",
                "nudgeF(&s.v[i]);\nnudgeF(&s.m[1]);\nnudgeU(&s.r[i]);"),
            { "function0(reinterpret_cast<device packed_float3*>((&global0.field0[",
                "function0(reinterpret_cast<device packed_float3*>((&global0.field1.columns[",
                "function2(reinterpret_cast<device packed_uint3*>((&global0.field2[" },
            { } },
        { "MatrixGlobalColumn",
            shader("@group(0) @binding(0) var<storage, read_write> m: mat3x3f;", "nudgeF(&m[2]);"),
            { "device PackedMatrix<float, 3>& global0", "function0(reinterpret_cast<device packed_float3*>((&global0.columns[" },
            { } },
        { "ArrayOfArrays",
            shader("@group(0) @binding(0) var<storage, read_write> a: array<array<vec3i, 2>, 2>;", "nudgeI(&a[i][1]);"),
            { "function1(reinterpret_cast<device packed_int3*>((&global0[__wgslMin(parameter5, (2u - 1u))][1])));" },
            { } },
        { "ThroughPointerToArray",
            shader("@group(0) @binding(0) var<storage, read_write> a: array<vec3f, 2>;\nfn both(p: ptr<storage, array<vec3f, 2>, read_write>) { nudgeF(&(*p)[1]); nudgeF(&p[0]); }",
                "both(&a);"),
            { "void function5(device array<PackedVec3<float>, 2>* parameter5)",
                "function0(reinterpret_cast<device packed_float3*>((&(*parameter5)[1])));",
                "function0(reinterpret_cast<device packed_float3*>((&(*(parameter5))[0])));",
                "function5((&global0));" },
            { } },
        { "ThroughLetAndParentheses",
            shader("@group(0) @binding(0) var<storage, read_write> a: array<vec3f, 4>;", "let p = &a[1];\nnudgeF(p);\nnudgeF(&(a[i]));\nnudgeF(&(*(&a[2])));"),
            { "function0(reinterpret_cast<device packed_float3*>((&global0[1])));",
                "function0(reinterpret_cast<device packed_float3*>(",
                "function0(reinterpret_cast<device packed_float3*>(" },
            { } },
        // A vec3 member of a structure and a vec3 global are packed_vec<T, 3> already: no conversion.
        { "PackedVectorsPassedAsThey",
            shader("struct Body { position: vec3f, mass: f32 }\n@group(0) @binding(0) var<storage, read_write> b: array<Body, 2>;\n@group(0) @binding(1) var<storage, read_write> g: vec3f;\nfn forward(v: ptr<storage, vec3f, read_write>) { nudgeF(v); }",
                "nudgeF(&b[i].position);\nnudgeF(&g);\nforward(&b[0].position);"),
            { "function0(parameter5);", "function0((&global0[__wgslMin(parameter6, (2u - 1u))].field0));", "function0((&global1));",
                "function5((&global0[0].field0));" },
            { "reinterpret_cast" } },
        // Arrays of vec3 in workgroup, private and function memory hold plain vectors.
        { "UnpackedAddressSpaces",
            R"(var<workgroup> w: array<vec3f, 4>;
var<private> p: array<vec3f, 4>;
fn setW(v: ptr<workgroup, vec3f>) { *v = vec3f(2.0); }
fn setP(v: ptr<private, vec3f>) { *v = vec3f(2.0); }
fn setF(v: ptr<function, vec3f>) { *v = vec3f(2.0); }
@compute @workgroup_size(1) fn main(@builtin(local_invocation_index) i: u32) {
    setW(&w[i]);
    setP(&p[i]);
    var l: array<vec3f, 2>;
    setF(&l[i]);
}
)",
            { "void function0(threadgroup vec<float, 3>* parameter0)", "void function2(thread vec<float, 3>* parameter2)" },
            { "reinterpret_cast", "PackedVec3" } },
    };
    return table;
}

TEST_F(PackedPointerArguments, EveryShaderCompilesWithTheExpectedArguments)
{
    // All rows run inside one test, so the trace is what ties a failure to its row.
    for (auto& row : rows()) {
        SCOPED_TRACE(row.name);
        // A new list for each row, since the previous one was moved into runCompilation.
        Orrin::Vector<KestrinAPI::Check> checks;
        // Appended in table order, because the fragments are expected in that order in the output.
        // In the let and parentheses row the repeated fragment stands for the second and third
        // calls of nudgeF.
        for (auto& fragment : row.expected)
            checks.append(KestrinAPI::checkLiteral(text(fragment)));
        for (auto& fragment : row.absent)
            checks.append(KestrinAPI::checkNotLiteral(text(fragment)));
        KestrinAPI::runCompilation(text(row.source), 4, 8, std::move(checks));
    }
}

// The later families take other paths through the writer (forced inlining, the volatile atomics); the
// conversion must hold there too.
TEST_F(PackedPointerArguments, CompilesForEveryFamily)
{
    // Covers a struct's array member, a matrix column and a plain array in one module. Only nudgeI
    // takes a packed_int3 pointer, so the cast checked below can come only from the &a[i]
    // argument. The fragment names no function and no index, so it does not depend on how a family
    // spells the rest of the call.
    auto source = shader("struct S { v: array<vec3f, 2>, m: mat3x3f }\n@group(0) @binding(0) var<storage, read_write> s: S;\n@group(0) @binding(1) var<storage, read_write> a: array<vec3i, 4>;",
        "nudgeF(&s.v[i]);\nnudgeF(&s.m[1]);\nnudgeI(&a[i]);");
    // The unsigned suffixes let the list deduce as unsigned integers that match the loop variable.
    for (uint32_t family : { 4u, 8u, 9u, 10u }) {
        SCOPED_TRACE(family);
        KestrinAPI::testCompilationWithFamily(family, text(source), KestrinAPI::checkLiteral("reinterpret_cast<device packed_int3*>("_s));
    }
}

TEST_F(PackedPointerArguments, DataFileCompiles)
{
    // The directory comes from a macro that the build has to define as a string literal, and the
    // file is read when the test runs.
    Orrin::String path = Orrin::makeString(Orrin::String::fromUTF8(KESTRIN_SHADERS_SOURCE_DIRECTORY), "/packing-pointer-arguments.wgsl"_s);
    auto contents = Orrin::FileSystemImpl::readEntireFile(path);
    // Must be fatal: the next statement dereferences contents, which holds nothing if the read
    // failed.
    ASSERT_TRUE(contents.has_value());
    // Function and global numbers here follow the declarations in the data file, not the shared
    // functions above: function1 is the float one here, while in the table it is nudgeI.
    // Reordering declarations in that file means updating these fragments. The first two checks
    // cover one function called both ways, with a struct member passed as it is and an array
    // element converted.
    KestrinAPI::testCompilation(Orrin::String::fromUTF8WithLatin1Fallback(std::span<const char8_t>(reinterpret_cast<const char8_t*>(contents->data()), contents->size())),
        KestrinAPI::checkLiteral("function1((&global0[0].field1), vec<float, 3>(1., 1., 1.));"_s),
        KestrinAPI::checkLiteral("function1(reinterpret_cast<device packed_float3*>((&global1["_s),
        KestrinAPI::checkLiteral("function2(reinterpret_cast<device packed_int3*>((&global2["_s),
        KestrinAPI::checkLiteral("function3(reinterpret_cast<device packed_uint3*>((&global3["_s),
        KestrinAPI::checkLiteral("function4(reinterpret_cast<device packed_half3*>((&global4[2])), 0.5h);"_s));
}

} // namespace
