/*
 * Checks a compiler that accepts or refuses Metal text by running clang over it, and whose errors
 * read like clang's. Sources go through compile(), which passes the GPU family as a macro to a
 * Device and returns the library and the error together; the scan for threadgroup variables is
 * also called directly. Texts start either with the short fixed header or with the prelude that
 * the WGSL writer generates, and tables pair them with the verdict, line or message expected.
 * Tests that need a missing compiler, a time limit or another header setting build their own
 * Device, because the default one is a single object shared by the other tests.
 */
#include "Platform/Metal/MetalStandIn.h"
#include "Platform/Metal/ThreadgroupVariables.h"

#include "CompilerTestSupport.h"
#include "WGSL/Metal/MetalPrelude.h"

#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

using namespace Platform::Metal;

namespace {

constexpr const char* header = "#include <metal_stdlib>\n#include <metal_types>\n\nusing namespace metal;\n\n";

// The two results of one compilation, kept together so that a test can check the library and print
// the reason in the same statement. A text that is accepted gives a library and no error, and a
// refused one gives an error and no library.
struct Outcome {
    std::shared_ptr<Library> library;
    std::shared_ptr<Error> error;
    // Gives an empty string when there is no error, so it can be streamed into a failed
    // expectation without checking the pointer first.
    std::string message() const { return error ? error->localizedDescription() : std::string(); }
};

// The default argument is evaluated on each call but yields the same shared device each time. A
// test that passes its own device keeps its settings away from the others.
Outcome compile(const std::string& source, unsigned gpuFamily = 8, std::shared_ptr<Device> device = MTLCreateSystemDefaultDevice())
{
    CompileOptions options;
    // The prelude and the writer's texts choose between branches by this macro, so the value has
    // to agree with the family the text was generated for. It is passed as text, as a compiler's
    // -D argument would be.
    options.setPreprocessorMacros({ { "__wgslMetalOmbraGPUFamily", std::to_string(gpuFamily) } });
    Outcome outcome;
    // The error is written through the pointer, so outcome has to exist before the call and the
    // library is stored into it afterwards.
    outcome.library = device->newLibraryWithSource(source, options, &outcome.error);
    return outcome;
}

// The writer's prelude as it is emitted: the text of a module without entry points in which every flag that
// selects a group of helpers is set. Tests compile this, never a copy, so that a change to the prelude is
// compiled too.
std::string livePrelude(unsigned gpuFamily, bool conservative = false)
{
    // An empty source leaves the module without declarations or entry points, so what the writer
    // emits for it is the prelude. All features are enabled so that the static check does not
    // refuse anything for a missing one.
    CompilerTest::CheckedModule checked("", CompilerTest::allFeatures(CompilerTest::deviceConfiguration()));
    // A function that returns a string cannot use gtest's ASSERT macros, so a failure is handed
    // back as an #error line. The test that compiles the text then fails, and clang's message says
    // which of the three steps went wrong.
    if (!checked.succeeded())
        return "#error the empty module did not pass the static check\n";
    auto& module = checked.module();
    // The result has to outlive generate() below, because prepareResult points into it. The map of
    // pipeline layouts is empty as there are no entry points to lay out.
    auto prepared = WGSL::prepare(module, Orrin::HashMap<Orrin::String, WGSL::PipelineLayout*>());
    auto* prepareResult = std::get_if<WGSL::PrepareResult>(&prepared);
    if (!prepareResult)
        return "#error the empty module was not prepared\n";
    // The empty module calls no builtins, so the groups of helpers are requested by hand, and this
    // has to happen before generate() reads the module. A new group of helpers needs its setter
    // here and its text in the list in CompilesTheWritersPrelude; with the setter missing, that
    // test fails on the group it cannot find.
    module.setUsesExternalTextures();
    module.setUsesPackArray();
    module.setUsesUnpackArray();
    module.setUsesPackVector();
    module.setUsesUnpackVector();
    module.setUsesPackedVec3();
    module.setUsesWorkgroupUniformLoad();
    module.setUsesAtomicWorkgroupUniformLoad();
    module.setUsesDivision();
    module.setUsesModulo();
    module.setUsesFrexp();
    module.setUsesModf();
    module.setUsesAtomicCompareExchange();
    module.setUsesDot();
    module.setUsesDot4I8Packed();
    module.setUsesDot4U8Packed();
    module.setUsesFirstLeadingBit();
    module.setUsesFirstTrailingBit();
    module.setUsesSign();
    module.setUsesExtractBits();
    module.setUsesMin();
    module.setUsesFtoi();
    module.setUsesInsertBits();
    module.setUsesZeroInitializeWorkgroupMemory();
    Orrin::HashMap<Orrin::String, WGSL::ConstantValue> overrides;
    // The family and the conservative flag are part of the device state, so the emitted text can
    // differ between them. That is why the prelude's own test generates it anew for each
    // combination rather than reusing one text.
    auto generated = WGSL::generate(module, *prepareResult, overrides, WGSL::DeviceState { gpuFamily, conservative, false });
    // The result holds either the text or something else, and get_if gives null for the latter,
    // which leads to the #error line below.
    if (auto* text = std::get_if<Orrin::String>(&generated))
        return CompilerTest::text(*text);
    return "#error the prelude was not generated\n";
}

// A text of the writer's shapes after the live prelude, whose helpers it may use.
std::string afterPrelude(const char* text)
{
    // Generated on first use and then kept, since it is the same for each text. It is made for
    // family 8, which is the family compile() assumes when none is given; a caller that compiles
    // the result for another family would pair the text with a macro that does not match it. The
    // prelude brings its own includes, so the fixed header is not put in front of it.
    static const std::string prelude = livePrelude(8);
    return prelude + text;
}

// Texts of the shapes the Metal writer emits: entry-point structures with attributes, argument buffers with
// their layout checks, packed members, textures and samplers, atomics, swizzles, matrices and helpers.
const char* const goodTexts[] = {
    // A signed vector shifted by an unsigned one, and a vector copied out of a volatile one.
    R"(vec<int, 3> function0(vec<int, 3> parameter0, vec<unsigned, 3> parameter1)
{
    volatile vec<int, 3> local0 = ((parameter0 << parameter1) >> vec<unsigned, 3>(1u));
    return local0;
}

)",
    // A fragment entry point with its output structure.
    R"(struct __function0_FragmentOutput {
    vec<float, 4> __value [[color(0)]];

    template<typename T>
    __function0_FragmentOutput(T value)
        : __value(value)
    { }
};

[[fragment]] __function0_FragmentOutput function0(vec<float, 4> parameter0 [[position]], unsigned parameter1 [[sample_id]], unsigned parameter2 [[sample_mask]], const constant unsigned* __DynamicOffsets [[buffer(8)]])
{
    return vec<float, 4>(1., 0., 0., 1.);
}

)",
    // A vertex entry point: stage-in structure, output with a converting constructor, uniforms through an
    // argument buffer at the top buffer index, a matrix product and swizzles.
    R"(struct type0 {
    vec<float, 4> field0 [[attribute(0)]];
    vec<float, 2> field1 [[attribute(1)]];
};

struct type1 {
    matrix<float, 4, 4> field0;
    vec<float, 4> field1;
};

struct __function0_VertexOutput {
    vec<float, 4> field0 [[position]];
    vec<float, 2> field1 [[user(loc0)]];
    float field2 [[user(loc1)]] [[flat]];

    template<typename T>
    __function0_VertexOutput(const thread T& other)
        : field0(other.field0)
        , field1(other.field1)
        , field2(other.field2)
    {
    }
};

struct type2 {
    vec<float, 4> field0;
    vec<float, 2> field1;
    float field2;
};

struct type3 {
    const constant type1* global0 [[id(0)]];
};

static_assert(sizeof(type3::global0) == 8);

static_assert(sizeof(type1) == 80);

[[vertex]] __function0_VertexOutput function0(type0 parameter0 [[stage_in]], unsigned parameter1 [[vertex_id]], constant type3& argumentBuffer0 [[buffer(7)]])
{
    const constant type1& global0 = (*argumentBuffer0.global0);
    type2 local0 { };
    local0.field0 = (global0.field0 * parameter0.field0);
    local0.field1 = parameter0.field1.yx;
    local0.field2 = float(parameter1);
    { auto __wgslSwizzleTarget = &(local0.field0); vec<float, 2> __wgslSwizzleRhs = parameter0.field1; (*__wgslSwizzleTarget).z = __wgslSwizzleRhs[0]; (*__wgslSwizzleTarget).x = __wgslSwizzleRhs[1]; };
    local0.field0.w = 1.;
    local0.field2 = local0.field0[array<unsigned, 3>{ 2u, 1u, 0u }[parameter1 % 3u]];
    return local0;
}

)",
    // A compute kernel with storage buffers, a packed structure, atomics, workgroup memory and loops.
    R"(struct type0 {
    vec<float, 3> field0;
    float field1;
};

struct type0_Packed {
    packed_float3 field0;
    float field1;
};

template<> struct __PackedTypeImpl<type0> { using Type = type0_Packed; };
template<> struct __UnpackedTypeImpl<type0_Packed> { using Type = type0; };

static type0_Packed __pack(type0 unpacked)
{
    type0_Packed packed;
    packed.field0 = unpacked.field0;
    packed.field1 = unpacked.field1;
    return packed;
}

static type0 __unpack(type0_Packed packed)
{
    type0 unpacked;
    unpacked.field0 = packed.field0;
    unpacked.field1 = packed.field1;
    return unpacked;
}

struct type1 {
    device array<__PackedType<type0>, 1>* global0 [[id(0)]];
    device atomic_uint* global1 [[id(1)]];
    device array<atomic_int, 4>* global2 [[id(2)]];
};

static_assert(sizeof(type0_Packed) == 16);
static_assert(sizeof(type0) == 32);
static_assert(alignof(type0) == 16);

const constant array<int, 3> __wgslConst0 = array<int, 3>{1, 2, 3};

static unsigned function0(unsigned parameter0, vec<unsigned, 3> parameter1)
{
    return ((parameter0 * parameter1.x) + parameter1.yz.y);
}

[[kernel]]  void function1(constant type1& argumentBuffer0 [[buffer(0)]], vec<unsigned, 3> parameter0 [[thread_position_in_grid]], unsigned parameter1 [[thread_index_in_threadgroup]])
{
    threadgroup array<float, 64> global2 { };
    device array<__PackedType<type0>, 1>& global0 = (*argumentBuffer0.global0);
    type0 local0 = __unpack(global0[0]);
    local0.field0 = (local0.field0 * 2.);
    global0[0] = __pack(local0);
    global0[0].field0.y = local0.field1;
    global2[parameter1 % 64u] = local0.field0.x;
    threadgroup_barrier(mem_flags::mem_threadgroup);
    unsigned local1 = atomic_fetch_add_explicit((&(*argumentBuffer0.global1)), 1u, memory_order_relaxed);
    int local2 = atomic_fetch_max_explicit((&(*argumentBuffer0.global2)[1]), __wgslConst0[1], memory_order_relaxed);
    atomic_store_explicit((&(*argumentBuffer0.global2)[2]), local2, memory_order_relaxed);
    { uint32_t __wgslEnsureForwardProgress = 0; for (unsigned local3 = 0u; (local3 < 4u); local3++) { if (__wgslEnsureForwardProgress == 4294967295u) break; {
        local1 = function0(local1, parameter0);
    }}}
    switch (local1) {
    case 1u: {
        local1 = 2u;
        break;
    }
    default: {
        break;
    }
    }
    (void)(local1);
}

)",
    // Three-component vectors and matrices in storage: the prelude's packed helper types, assigned from and
    // read as unpacked vectors.
    R"(struct type0 {
    device PackedMatrix<float, 4>* global0 [[id(0)]];
    const constant PackedMatrix<float, 3>* global1 [[id(1)]];
    device array<PackedVec3<float>, 1>* global2 [[id(2)]];
};

static_assert(sizeof(PackedVec3<float>) == 16);
static_assert(sizeof(PackedMatrix<float, 4>) == 64);

[[kernel]] void function0(constant type0& argumentBuffer0 [[buffer(0)]])
{
    device PackedMatrix<float, 4>& global0 = (*argumentBuffer0.global0);
    const constant PackedMatrix<float, 3>& global1 = (*argumentBuffer0.global1);
    global0.columns[__wgslMin(unsigned(1), (4u - 1u))] = (__unpack(global0.columns[__wgslMin(unsigned(2), (4u - 1u))]) * 2.);
    matrix<float, 3, 3> local0 = __unpack(global1);
    vec<float, 3> local1 = (local0 * __unpack((*argumentBuffer0.global2)[0]));
    (*argumentBuffer0.global2)[0] = local1;
    (*argumentBuffer0.global2)[0][1] = global1.columns[0][2];
    packed_float3 local2 = local1;
    local1 = local2;
}

)",
    // Textures, samplers and depth comparison, as sampled, loaded, stored and measured.
    R"(struct type0 {
    texture2d<float, access::sample> global0 [[id(0)]];
    sampler global1 [[id(1)]];
    depth2d<float> global2 [[id(2)]];
    sampler global3 [[id(3)]];
    texture2d_array<float, access::sample> global4 [[id(4)]];
    texture2d<float, access::write> global5 [[id(5)]];
    texture3d<uint, access::read_write> global6 [[id(6)]];
    texturecube<float, access::sample> global7 [[id(7)]];
};

[[fragment]] vec<float, 4> function0(vec<float, 4> parameter0 [[position]], constant type0& argumentBuffer0 [[buffer(0)]])
{
    const constant texture2d<float, access::sample>& global0 = argumentBuffer0.global0;
    vec<float, 2> local0 = (parameter0.xy / vec<float, 2>(uint2(global0.get_width(), global0.get_height())));
    vec<float, 4> local1 = global0.sample(argumentBuffer0.global1, local0);
    local1 = (local1 + argumentBuffer0.global4.sample(argumentBuffer0.global1, local0, max(1, 0)));
    local1 = (local1 + global0.sample(argumentBuffer0.global1,local0, level(0.)));
    local1 = (local1 + global0.sample(argumentBuffer0.global1, local0, bias(clamp(1., -16.0f, 15.99f))));
    local1 = (local1 + global0.sample(argumentBuffer0.global1, local0, gradient2d(vec<float, 2>(1.), vec<float, 2>(0.))));
    local1 = (local1 + global0.gather(argumentBuffer0.global1, local0, int2(0), component::y));
    local1 = (local1 + argumentBuffer0.global7.sample(argumentBuffer0.global1, vec<float, 3>(local0, 1.)));
    float local2 = argumentBuffer0.global2.sample_compare(argumentBuffer0.global3, local0, 0.5, level(0));
    vec<float, 4> local3 = global0.read(uint2(vec<int, 2>(1, 2)), 0);
    argumentBuffer0.global5.write(local3, uint2(vec<int, 2>(0, 0)));
    argumentBuffer0.global6.write(vec<unsigned, 4>(1u), uint3(vec<unsigned, 3>(0u)));
    argumentBuffer0.global6.fence();
    unsigned local4 = argumentBuffer0.global4.get_array_size() + global0.get_num_mip_levels();
    return (local1 * (local2 + float(local4)));
}

)",
    // The prelude's run-time helpers and the writer's wrapping addition in use: integer division, bit
    // operations, dot products, packing and layout checks of vectors, packed vectors and matrices.
    R"(template<typename T, typename U>
 [[clang::always_inline]] static auto __wgslAddInt(T lhs, U rhs)
 {
 using V = decltype(lhs + rhs); return as_type<V>(make_unsigned_t<V>(lhs) + make_unsigned_t<V>(rhs)); }

static_assert(sizeof(vec<float, 3>) == 16);
static_assert(alignof(vec<float, 3>) == 16);
static_assert(sizeof(vec<half, 3>) == 8);
static_assert(sizeof(vec<float, 2>) == 8);
static_assert(sizeof(packed_float3) == 12);
static_assert(alignof(packed_float3) == 4);
static_assert(sizeof(matrix<float, 3, 3>) == 48);
static_assert(sizeof(matrix<half, 2, 3>) == 16);
static_assert(sizeof(array<vec<float, 3>, 2>) == 32);
static_assert(sizeof(atomic_uint) == 4);

[[kernel]] void function0(device vec<int, 4>* parameter0 [[buffer(0)]], device float* parameter1 [[buffer(1)]])
{
    vec<int, 4> local0 = __wgslDiv((*parameter0), vec<int, 4>(2, 0, -1, 3));
    int local1 = __wgslDiv(local0.x, -1);
    vec<unsigned, 2> local2 = __wgslDiv(vec<unsigned, 2>(7u, 8u), 2u);
    vec<int, 4> local3 = __wgslFirstLeadingBit(local0);
    unsigned local4 = __wgslFirstLeadingBit(local2.y);
    int local5 = __wgslDot(local3, local0) + __wgslAddInt(local1, 1);
    vec<int, 3> local6 = __wgslAddInt(local3.xyz, vec<int, 3>(1));
    float local7 = __wgslDot(vec<float, 2>(1., 2.), vec<float, 2>(3., 4.));
    matrix<float, 2, 2> local8 = matrix<float, 2, 2>(1., 0., 0., 1.);
    matrix<float, 3, 2> local9 = matrix<float, 3, 2>(vec<float, 2>(1.), vec<float, 2>(2.), vec<float, 2>(3.));
    vec<float, 2> local10 = ((local9 * vec<float, 3>(1., 2., 3.)) + (vec<float, 2>(1.) * local8));
    matrix<float, 2, 3> local11 = transpose(local9);
    uint local12 = pack_float_to_unorm4x8(vec<float, 4>(local10, local10.yx)) + popcount(local2.x) + reverse_bits(local4);
    vec<bool, 2> local13 = ((local10 > 0.5) && !(local10 == vec<float, 2>(2.)));
    (*parameter1) = (select(local10, vec<float, 2>(0.), local13).x + float(local12) + determinant(local8) + local11[0].z + float(local5 + local6.z + local1));
}

)",
};

// These texts may call the prelude's helpers, such as __wgslMin, __unpack or __wgslDot, so they
// are compiled after the live prelude. A helper that is renamed or changes its signature therefore
// fails here as well as in the writer's output.
TEST(MetalStandIn, CompilesWellFormedTexts)
{
    // The texts are long, so a failure is labelled with the position in the array, counted from 0,
    // instead of with the text itself.
    int index = 0;
    for (auto text : goodTexts) {
        SCOPED_TRACE("text " + std::to_string(index++));
        auto outcome = compile(afterPrelude(text));
        EXPECT_NE(outcome.library, nullptr);
        // A success must leave the error unset, even when clang has printed warnings about the
        // text.
        EXPECT_EQ(outcome.error, nullptr) << outcome.message();
        if (outcome.library) {
            // The library remembers the macros it was compiled with. The value is the string "8"
            // because compile() turns the default family into text. The check for null around it
            // keeps a refused text from ending the whole test here.
            EXPECT_EQ(outcome.library->preprocessorMacros().at("__wgslMetalOmbraGPUFamily"), "8");
        }
    }
}

TEST(MetalStandIn, CompilesTheWritersPrelude)
{
    using namespace WGSL::Metal;
    // Each group must be in the text, or the flags above no longer select all of them.
    const Orrin::ASCIILiteral groups[] = { preludePackingTraits(), preludePackedVec3(), hdrToSDRMetalSource(),
        preludeExternalTexture(), preludePackVector(), preludePackMatrix(), preludeUnpackVector(), preludeUnpackPackedVec3(),
        preludePackArrayTrait(), preludePackArrayOfVec3(), preludePackArray(), preludeUnpackArrayTrait(),
        preludeUnpackArrayOfVec3(), preludeUnpackArray(), preludeWorkgroupUniformLoad(), preludeAtomicWorkgroupUniformLoad(),
        preludeDivision(), preludeModulo(), preludeFrexp(), preludeModf(), preludeAtomicCompareExchange(), preludeDot(),
        preludeDot4I8Packed(), preludeDot4U8Packed(), preludeFirstLeadingBit(), preludeFirstTrailingBit(), preludeSign(),
        preludeExtractBits(), preludeMin(), preludeFtoi(), preludeInsertBits(), preludeZeroInitializeWorkgroupMemory() };
    // Two families times two settings of the conservative flag give four preludes, and each is
    // compiled with the macro of the family it was generated for.
    for (unsigned family : { 8u, 9u }) {
        for (bool conservative : { false, true }) {
            SCOPED_TRACE("family " + std::to_string(family) + (conservative ? ", conservative" : ""));
            auto prelude = livePrelude(family, conservative);
            // The search is for the exact text of a group, so it finds out whether a group was
            // emitted whole and unchanged. The view is built from pointer and length rather than
            // by looking for a terminating zero.
            for (auto& group : groups)
                EXPECT_NE(prelude.find(std::string_view(group.characters(), group.length())), std::string::npos) << group.characters();
            auto outcome = compile(prelude, family);
            // The whole prelude is printed on failure because the line numbers in clang's message
            // refer to this generated text, which exists in no file.
            EXPECT_NE(outcome.library, nullptr) << outcome.message() << "\n" << prelude;
        }
    }
}

// A text together with the verdict Metal gives on it. The text is compiled after the fixed header
// and not after the prelude, so a row has to define the functions it calls.
struct AcceptanceRow {
    const char* text;
    bool accepted;
};

// Texts the writer emits for pointers to matrix columns and for indexed calls, and where Metal lets a
// threadgroup variable be declared.
const AcceptanceRow acceptanceRows[] = {
    // A column of a matrix in device, constant or threadgroup memory is in that memory.
    { R"(void function0(device vec<float, 2>* parameter0)
{
    (*parameter0).x = 1.;
}
float function1(const constant vec<float, 4>* parameter1)
{
    return (*parameter1).x;
}
void function2(threadgroup vec<float, 2>* parameter2)
{
    (*parameter2).y = 2.;
}
[[kernel]] void function3(device matrix<float, 2, 2>& global0 [[buffer(0)]], const constant matrix<float, 4, 4>& global1 [[buffer(1)]])
{
    threadgroup matrix<float, 2, 2> global2;
    function0((&global0[1]));
    float local0 = function1((&global1[1]));
    const constant vec<float, 4>* const local1 = &global1[2];
    function2((&global2[0]));
    global0[0].x = local0 + (*local1).y;
}
)", true },
    // An array or a matrix a function returns is indexed in place.
    { R"(array<float, 32> function0(float parameter0)
{
    array<float, 32> local0 { };
    local0[0] = parameter0;
    return local0;
}
matrix<float, 2, 2> function1(float parameter1)
{
    return matrix<float, 2, 2>(parameter1);
}
const array<int, 2> function2()
{
    return array<int, 2>{ 1, 2 };
}
[[kernel]] void function3(device float* parameter2 [[buffer(0)]])
{
    (*parameter2) = function0((*parameter2))[0] + function1(1.)[1].y + float(function2()[1]);
}
)", true },
    // A threadgroup variable only in a kernel; pointers and references to threadgroup memory anywhere.
    { R"(template<typename T>
static void function0(threadgroup T& parameter0)
{
    threadgroup char* local0 = reinterpret_cast<threadgroup char*>(&parameter0);
    local0[0] = 0;
}
static float function1(threadgroup float* const parameter1)
{
    return (*parameter1);
}
[[kernel]] void function2(device float* parameter2 [[buffer(0)]])
{
    threadgroup array<float, 4> global0;
    threadgroup float global1;
    function0(global0);
    (*parameter2) = function1(&global1) + global0[0];
}
)", true },
    { R"(static float function0(float parameter0)
{
    threadgroup float global0;
    global0 = parameter0;
    return global0;
}
[[kernel]] void function1(device float* parameter1 [[buffer(0)]])
{
    (*parameter1) = function0((*parameter1));
}
)", false },
};

// Rows of both verdicts share one loop, so that an accepted use and its refused neighbour stand
// side by side: a threadgroup variable passes inside a [[kernel]] function, while the same
// declaration in a static function that the kernel calls is refused.
TEST(MetalStandIn, AcceptsWhatMetalAccepts)
{
    for (auto& row : acceptanceRows) {
        SCOPED_TRACE(row.text);
        auto outcome = compile(std::string(header) + row.text);
        // Comparing the two booleans catches a wrong verdict in either direction. For a row that
        // was accepted by mistake the message is empty, and the trace still shows its text.
        EXPECT_EQ(outcome.library != nullptr, row.accepted) << outcome.message();
    }
}

// The refusal has to come from a scan of the text that runs before clang is started, and has to
// look like clang's own output so that readers of the message need not tell the two apart.
TEST(MetalStandIn, RefusesThreadgroupVariablesOutsideKernelsBeforeTheCompilerRuns)
{
    std::string text = std::string(header) + "struct type0 {\n    float function0() { threadgroup float global0; return global0; }\n};\n"
        + "static void function1()\n{\n    // threadgroup float global1;\n    threadgroup float global1;\n}\n";
    // No compiler is needed to find them.
    Device::Configuration configuration;
    // Were the compiler started first, the outcome would be the "No Metal compiler" error that
    // MissingCompilerIsAnError expects, so the path proves the order of the two steps.
    configuration.compiler = "/nonexistent/clang";
    auto outcome = compile(text, 8, std::make_shared<Device>(configuration));
    EXPECT_EQ(outcome.library, nullptr);
    // The whole message is compared, including the quoted source lines, the carets under the
    // variables' names and the closing count, so both variables are reported in one go rather than
    // stopping at the first.
    EXPECT_EQ(outcome.message(),
        "<stdin>:7:43: error: variables in the threadgroup address space cannot be declared in a non-kernel function\n"
        "    float function0() { threadgroup float global0; return global0; }\n"
        "                                          ^\n"
        "<stdin>:12:23: error: variables in the threadgroup address space cannot be declared in a non-kernel function\n"
        "    threadgroup float global1;\n"
        "                      ^\n"
        "2 errors generated.\n");
}

// A text for the scan alone. It is never given to clang, so it needs neither the header nor
// declarations for the names it uses.
struct ThreadgroupScanRow {
    const char* text;
    // The number of variables that must be reported. In the last row it is 4: two in function0,
    // one in a constructor's body after its initializer list, and one after a trailing return
    // type. The array among them also has a ">" inside parentheses in its template arguments,
    // which must not be taken for their end.
    size_t refusals;
};

// The scan reads tokens of text that clang has not seen: what is not a threadgroup variable in a function
// body outside a kernel must not count, whatever it looks like.
const ThreadgroupScanRow threadgroupScanRows[] = {
    { "// threadgroup float local0;\n/* threadgroup float local1; */\n#define X threadgroup float local2; \\\n    threadgroup float local3;\n"
      "void function0() { const char* local4 = \"threadgroup float local5;\"; }\n", 0 },
    { "[[kernel, max_total_threads_per_threadgroup(64)]] void function0() { threadgroup float global0; { threadgroup float4 global1; } "
      "auto local0 = [&]() { threadgroup float global2; }; }\n", 0 },
    { "template<typename T> struct type0 { T field0; operator vec<T, 3>() threadgroup { return vec<T, 3>(field0); } "
      "threadgroup T& operator[](int i) threadgroup { return field0; } };\n"
      "void function0(threadgroup float* parameter0) { threadgroup unsigned int* local0 = nullptr; "
      "auto local1 = reinterpret_cast<threadgroup char*>(parameter0); threadgroup float& local2 = *parameter0; (void)sizeof(threadgroup float); }\n", 0 },
    { "void function0() { threadgroup unsigned int global0; threadgroup metal::array<vec<float, (2 > 1 ? 3 : 2)>, 2> const global1 { }; }\n"
      "struct type0 { type0() : field0(1) { threadgroup float global2; } float field0; };\n"
      "auto function1(int parameter0) -> int { threadgroup int global3; return parameter0; }\n", 4 },
};

// Three rows expect nothing: declarations in comments, a continued macro or a string; variables in
// a kernel's nested block or lambda; and the word used for pointers, references, casts, sizeof and
// member functions. The last row holds real variables in functions whose headings are harder to
// recognise.
TEST(MetalStandIn, ThreadgroupScanTellsVariablesFromOtherUses)
{
    for (auto& row : threadgroupScanRows) {
        SCOPED_TRACE(row.text);
        auto diagnostics = diagnoseThreadgroupVariablesOutsideKernels(row.text);
        size_t count = 0;
        // Counts the diagnostics by their common marker and resumes one character after each
        // match. The colons and spaces around the word keep the closing line, such as "2 errors
        // generated.", from being counted too. For text without a refusal the loop body does not
        // run and the count stays 0.
        for (size_t at = diagnostics.find(": error: "); at != std::string::npos; at = diagnostics.find(": error: ", at + 1))
            ++count;
        EXPECT_EQ(count, row.refusals) << diagnostics;
    }
}

// A faulty text after the fixed header, with the place and part of the wording of the error that
// clang gives for it.
struct BrokenText {
    const char* body;
    int line; // Of the error, counted in the whole text (the header takes five lines).
    // Just a fragment, so that the check does not depend on the types and notes clang adds around
    // it.
    const char* messagePart;
};

// Each broken text gives an error, and clang's messages name the line.
const BrokenText brokenTexts[] = {
    { "void function0()\n{\n    float local0 = local1;\n}\n", 8, "use of undeclared identifier 'local1'" },
    { "void function0()\n{\n    vec<float, 3> local0 = vec<int, 3>(1);\n}\n", 8, "no viable conversion" },
    { "void function0()\n{\n    float local0 = 1.\n    float local1 = local0;\n}\n", 8, "expected ';'" },
    { "struct type0 { float field0; };\nvoid function0(device type0* parameter0)\n{\n    parameter0->field1 = 1.;\n}\n", 9, "no member named 'field1'" },
};

// The message must lead back to the caller's own text, so nothing that is put in front of the text
// for the compiler may shift its lines.
TEST(MetalStandIn, ReportsErrorsWithTheirLine)
{
    for (auto& broken : brokenTexts) {
        SCOPED_TRACE(broken.body);
        auto outcome = compile(std::string(header) + broken.body);
        EXPECT_EQ(outcome.library, nullptr);
        ASSERT_NE(outcome.error, nullptr);
        auto message = outcome.message();
        EXPECT_NE(message.find("<stdin>:" + std::to_string(broken.line) + ":"), std::string::npos) << message;
        EXPECT_NE(message.find("error:"), std::string::npos) << message;
        EXPECT_NE(message.find(broken.messagePart), std::string::npos) << message;
    }
}

// What C++ would let through but Metal rejects, and the headers must reject too.
const char* const rejectedBodies[] = {
    // No limits of a vector type.
    "float local0 = numeric_limits<vec<float, 3>>::max().x;",
    // Vectors of different element types or sizes do not mix.
    "vec<float, 3> local0; vec<int, 3> local1; auto local2 = (local0 + local1);",
    "matrix<float, 4, 4> local0; vec<float, 3> local1; auto local2 = (local0 * local1);",
    "vec<float, 3> local0; local0 += vec<int, 3>(1);",
    // A shift takes as many components on both sides.
    "vec<int, 3> local0; vec<unsigned, 2> local1; auto local2 = (local0 << local1);",
    // A two-component vector has no z.
    "vec<float, 2> local0; float local1 = local0.z;",
    // A swizzle that repeats a component cannot be written.
    "vec<float, 4> local0; local0.xx = vec<float, 2>(1.);",
    // Element types change only explicitly.
    "vec<unsigned, 2> local0 = vec<int, 2>(1, 2);",
    // Too few components.
    "vec<float, 3> local0 = vec<float, 3>(1., 2.);",
    // A comparison of vectors is a vector of bools, not a condition.
    "vec<float, 3> local0; if (local0 == vec<float, 3>(0.)) { }",
    // Overloads per type: a mix of int and uint is ambiguous.
    "int local0 = min(1, 2u);",
    // Atomics are not copied.
    "atomic_int local0; atomic_int local1 = local0;",
    // Constant memory is read only.
    "const constant float* local0 = nullptr; (*local0) = 1.;",
    "const constant matrix<float, 2, 2>* local0 = nullptr; (*local0)[0] = vec<float, 2>(1.);",
    // A column or an element is in the memory of its matrix or array: a local's or a temporary's is not device
    // memory.
    "matrix<float, 2, 2> local0; device vec<float, 2>* local1 = &local0[0];",
    "device float* local0 = &array<float, 2>{ 1., 2. }[0];",
    // A texture sampled by default cannot be written.
    "texture2d<float> local0; local0.write(vec<float, 4>(1.), uint2(0u));",
    // Texel coordinates are unsigned vectors, not signed ones.
    "texture2d<float> local0; vec<float, 4> local1 = local0.read(vec<int, 2>(0, 0));",
    // The layout checks are real.
    "static_assert(sizeof(vec<float, 3>) == 12);",
    // Bits are reinterpreted only between types of the same size.
    "uint local0 = as_type<uint>(vec<float, 2>(1.));",
};

// The rejected bodies are single lines that are valid or nearly valid C++ if the Metal types are
// loosely defined. They guard the headers: an operator, conversion or constructor added there too
// generously makes one of these texts compile.
TEST(MetalStandIn, RejectsWhatMetalRejects)
{
    for (auto body : rejectedBodies) {
        SCOPED_TRACE(body);
        auto outcome = compile(std::string(header) + "void function0()\n{\n    " + body + "\n}\n");
        EXPECT_EQ(outcome.library, nullptr);
        ASSERT_NE(outcome.error, nullptr);
        EXPECT_NE(outcome.message().find("<stdin>:8:"), std::string::npos) << outcome.message();
    }
}

// One text is compiled twice with different macro values. It is accepted for 9 and must fail for
// 8, which shows that the value itself arrives and not just some definition of the name.
TEST(MetalStandIn, GPUFamilyMacroReachesTheText)
{
    // The macro is used both in an if constexpr, the form in which helpers choose a branch, and in
    // a static_assert, which turns the value into a verdict.
    std::string text = std::string(header)
        + "template <typename T>\n auto function0(T value)\n {\n if constexpr(__wgslMetalOmbraGPUFamily < 9) { \n volatile auto result = pack_float_to_unorm4x8(value);\n return result;\n } else { \n auto result = pack_float_to_unorm4x8(value);\n return result;\n }\n }\n"
        + "static_assert(__wgslMetalOmbraGPUFamily == 9, \"family\");\n"
        + "uint function1() { return function0(vec<float, 4>(1.)); }\n";
    EXPECT_NE(compile(text, 9).library, nullptr);
    auto outcome = compile(text, 8);
    EXPECT_EQ(outcome.library, nullptr);
    // The search is case sensitive, so the "Family" in the macro's own name cannot satisfy it.
    EXPECT_NE(outcome.message().find("family"), std::string::npos) << outcome.message();
}

// A warning must not reach the caller as an error, since callers may take a non-null error for a
// failure. The doubled parentheses around the comparison are what clang warns about.
TEST(MetalStandIn, WarningsAreNotErrors)
{
    // The writer parenthesises every operation, which makes clang warn about the comparisons.
    auto outcome = compile(std::string(header) + "int function0(int parameter0)\n{\n    if ((parameter0 == 1)) { return 1; }\n    int local0;\n    return local0;\n}\n");
    EXPECT_NE(outcome.library, nullptr);
    EXPECT_EQ(outcome.error, nullptr) << outcome.message();
}

// Sends 100000 lines of 48 characters, about 4.8 million bytes, once with a valid text and once
// with a faulty one. A writer that did not cope with a full pipe would hang or cut the text short.
TEST(MetalStandIn, LargeTexts)
{
    // Several pipe buffers of text, so that writing has to wait for the compiler to read.
    std::string padding;
    for (int i = 0; i < 100000; ++i)
        padding += "// a comment line that only makes the text long\n";
    // The text that matters comes last, so the verdict depends on the end of the input having
    // arrived. The first good text uses no helper of the prelude and can follow the plain header.
    auto outcome = compile(std::string(header) + padding + goodTexts[0]);
    EXPECT_NE(outcome.library, nullptr) << outcome.message();
    outcome = compile(std::string(header) + padding + brokenTexts[0].body);
    EXPECT_NE(outcome.message().find("<stdin>:100008:"), std::string::npos) << outcome.message();
}

// Not even the header is there, so a text without includes or declarations must pass like any
// other and not be mistaken for missing input.
TEST(MetalStandIn, EmptyTextIsALibrary)
{
    EXPECT_NE(compile("").library, nullptr);
}

// The header alone is a valid text, so the missing compiler is the one thing that can make this
// fail. It must be reported through the error and not as an exception or an empty library.
TEST(MetalStandIn, MissingCompilerIsAnError)
{
    Device::Configuration configuration;
    configuration.compiler = "/nonexistent/clang";
    auto outcome = compile(std::string(header), 8, std::make_shared<Device>(configuration));
    EXPECT_EQ(outcome.library, nullptr);
    ASSERT_NE(outcome.error, nullptr);
    EXPECT_NE(outcome.message().find("No Metal compiler"), std::string::npos) << outcome.message();
}

TEST(MetalStandIn, TimeLimitIsAnError)
{
    Device::Configuration configuration;
    // Far less than clang needs for the prelude and the compute kernel, so the limit is reached on
    // a fast machine too. The limit belongs to a device of its own and leaves the shared one
    // alone.
    configuration.timeLimit = std::chrono::milliseconds(1);
    // Taken before the argument of compile() is built, so the time measured can include generating
    // the prelude if no earlier test has done so. The five seconds allowed below leave room for
    // that.
    auto start = std::chrono::steady_clock::now();
    auto outcome = compile(afterPrelude(goodTexts[3]), 8, std::make_shared<Device>(configuration));
    EXPECT_EQ(outcome.library, nullptr);
    ASSERT_NE(outcome.error, nullptr);
    EXPECT_NE(outcome.message().find("timed out"), std::string::npos) << outcome.message();
    // The compiler is stopped, not waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// When the exit status is unknown, the text must not count as accepted, even though this one is
// valid and clang finds nothing wrong with it.
TEST(MetalStandIn, LostExitStatusIsAnError)
{
    // With SIGCHLD ignored the system reaps the compiler itself, and its exit status cannot be read.
    Device::Configuration configuration;
    // Without this, the fresh device would have a precompiled header to make as well. With it off,
    // the lost status is that of the run over the text.
    configuration.precompileHeaders = false;
    // This setting applies to the whole process and not just to this thread, so no other
    // compilation may run in the meantime.
    auto previous = signal(SIGCHLD, SIG_IGN);
    auto outcome = compile(std::string(header) + goodTexts[0], 8, std::make_shared<Device>(configuration));
    // Put back before the first expectation, so that no failed check can leave it ignored; the
    // tests that follow need to read their compilers' exit statuses.
    signal(SIGCHLD, previous);
    EXPECT_EQ(outcome.library, nullptr);
    EXPECT_NE(outcome.message().find("exit status was lost"), std::string::npos) << outcome.message();
}

// A macro's name becomes part of a compiler argument, as in "-D__wgslMetalOmbraGPUFamily=8", so a
// name that is not an identifier is refused instead of being passed on.
TEST(MetalStandIn, RejectsMacroNamesThatAreNotIdentifiers)
{
    CompileOptions options;
    options.setPreprocessorMacros({ { "-include/etc/passwd", "1" } });
    std::shared_ptr<Error> error;
    // An empty text compiles by itself, as EmptyTextIsALibrary shows, which leaves the name as the
    // sole reason for the refusal.
    EXPECT_EQ(MTLCreateSystemDefaultDevice()->newLibraryWithSource("", options, &error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(error->localizedDescription().find("Invalid preprocessor macro name"), std::string::npos);
}

// A caller that does not want the message can pass null. The text is faulty on purpose, because a
// success would have no error to store and would not exercise this.
TEST(MetalStandIn, ErrorArgumentMayBeNull)
{
    CompileOptions options;
    EXPECT_EQ(MTLCreateSystemDefaultDevice()->newLibraryWithSource("int function0() { return local0; }", options, nullptr), nullptr);
}

// Looks at the command line without running it, so the path given for the compiler does not have
// to exist.
TEST(MetalStandIn, CompilerArguments)
{
    CompileOptions options;
    options.setPreprocessorMacros({ { "__wgslMetalOmbraGPUFamily", "8" } });
    auto device = MTLCreateSystemDefaultDevice();
    auto arguments = device->compilerArguments("/usr/bin/clang", options);
    // Stops the test on a short list, as front() and back() must not be called on an empty vector.
    ASSERT_GE(arguments.size(), 8u);
    EXPECT_EQ(arguments.front(), "/usr/bin/clang");
    // The dash makes clang read the text from standard input, which is why the messages name the
    // file <stdin>.
    EXPECT_EQ(arguments.back(), "-");
    // The language is OpenCL C++, whose address spaces resemble Metal's. With -fsyntax-only clang
    // checks the text and writes no output file, and -Wno-unknown-attributes silences it about the
    // Metal attributes it does not know. The loop looks for presence and not for order.
    for (const char* expected : { "-x", "clcpp", "-cl-std=clc++1.0", "-fsyntax-only", "-fdeclspec", "-Wno-unknown-attributes", "-D__wgslMetalOmbraGPUFamily=8" })
        EXPECT_NE(std::find(arguments.begin(), arguments.end(), expected), arguments.end()) << expected;
    // The default device is one object for the whole process, so anything it keeps between
    // compilations is shared by the tests that use it.
    EXPECT_EQ(device, MTLCreateSystemDefaultDevice());
}

// The precompiled header is there for speed and must not show in any verdict or message. Both
// devices are made here, since the test deletes the header's file later and the shared device must
// keep its own.
TEST(MetalStandIn, PrecompiledHeaderChangesNothing)
{
    Device::Configuration plain;
    plain.precompileHeaders = false;
    auto withoutHeader = std::make_shared<Device>(plain);
    auto withHeader = std::make_shared<Device>(Device::Configuration { });
    for (auto& broken : brokenTexts) {
        auto text = std::string(header) + broken.body;
        // The messages are compared as a whole, so a line number moved by the header or an
        // additional note would show up.
        EXPECT_EQ(compile(text, 8, withHeader).message(), compile(text, 8, withoutHeader).message());
    }
    // Asked after the compilations above, so that a header made as late as the first compilation
    // is there too. An empty path means that the device uses none.
    EXPECT_FALSE(withHeader->precompiledHeaderPath().empty());
    EXPECT_TRUE(withoutHeader->precompiledHeaderPath().empty());
    EXPECT_NE(compile(std::string(header) + goodTexts[1], 8, withHeader).library, nullptr);

    // A precompiled header that disappears is not the text's fault.
    std::string path = withHeader->precompiledHeaderPath();
    ASSERT_FALSE(path.empty());
    // The device still holds the path of the file that is removed here, so the next compilation
    // meets the loss without warning.
    EXPECT_EQ(unlink(path.c_str()), 0);
    auto outcome = compile(std::string(header) + goodTexts[1], 8, withHeader);
    EXPECT_NE(outcome.library, nullptr) << outcome.message();
    // A faulty text must still get its own error and not a complaint about the file that is gone.
    outcome = compile(std::string(header) + brokenTexts[0].body, 8, withHeader);
    EXPECT_NE(outcome.message().find("use of undeclared identifier 'local1'"), std::string::npos) << outcome.message();
}

// Four threads use the shared default device at the same time, and good and faulty texts alternate
// so that a result delivered to the wrong thread is noticed.
TEST(MetalStandIn, CompilesOnSeveralThreadsAtOnce)
{
    // Sized before the threads start, so the elements stay where they are. Each thread writes to
    // its own element, and no lock is needed.
    std::vector<Outcome> outcomes(4);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing it while the threads run.
    // The odd ones, 1 and 3, get the good text, and 0 and 2 the faulty one.
    for (size_t i = 0; i < outcomes.size(); ++i)
        threads.emplace_back([&, i] { outcomes[i] = compile(std::string(header) + (i % 2 ? goodTexts[0] : "void function0() { float local0 = local1; }\n")); });
    // The results may be read only after the threads have been joined, which also keeps the
    // references they captured valid.
    for (auto& thread : threads)
        thread.join();
    for (size_t i = 0; i < outcomes.size(); ++i)
        EXPECT_EQ(outcomes[i].library != nullptr, i % 2 == 1) << outcomes[i].message();
}

} // namespace
