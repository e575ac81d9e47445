// Rewriting the globals: threading what a function reads through its callers, the resource limits, the binding
// types and the entry points' reflection records.

#include "PrepareTestSupport.h"

#include "WGSL/CallGraph.h"
#include "WGSL/DeviceState.h"
#include "WGSL/GlobalVariableRewriterPrivate.h"
#include "WGSL/Reflection.h"
#include "WGSL/TypeStore.h"

#include <chrono>
#include <string>
#include <vector>

using namespace PrepareTestSupport;

namespace {

// On a 1 MiB stack this depth leaves about 21 bytes per level (1048576 / 50000), too little for a
// call frame.
constexpr unsigned longChain = 50000;

// Builds f0, which is empty, then f1 to f(length), each calling the one before it, and a main that
// calls the last. A length of 2 gives f0, f1, f2 and main, so the call depth below main is length
// + 1.
std::string callChain(unsigned length)
{
    std::string source = "fn f0() {}\n";
    for (unsigned k = 1; k <= length; ++k)
        source += "fn f" + std::to_string(k) + "() { f" + std::to_string(k - 1) + "(); }\n";
    source += "@compute @workgroup_size(1) fn main() { f" + std::to_string(length) + "(); }\n";
    return source;
}

// Builds exactly length overrides, o0 to o(length - 1), each one more than the previous, and a
// main that reads the last. A length of 3 gives the values 1, 2 and 3. The length must be at least
// 1, since main names o(length - 1) and the subtraction is unsigned.
std::string overrideChain(unsigned length)
{
    std::string source = "override o0: i32 = 1;\n";
    for (unsigned k = 1; k < length; ++k)
        source += "override o" + std::to_string(k) + ": i32 = o" + std::to_string(k - 1) + " + 1;\n";
    source += "@compute @workgroup_size(1) fn main() { _ = o" + std::to_string(length - 1) + "; }\n";
    return source;
}

// Where the compilation of one entry point named main stopped, and with what message.
struct Compilation {
    std::string source;
    // One of staticCheck, prepare, generate or done. It is set just before compile returns, so an
    // empty stage means that compile did not get to an end.
    std::string stage;
    // Stays empty when the stage is done.
    std::string message;
    // Overwritten for each device family, so after a full run it is the length of the text for the
    // last one.
    size_t textLength { 0 };
};

// Takes the source through the static check, prepare and generate, and stops at the first failure.
// The result is written into run instead of being asserted here, so the caller can check it once
// the work on the other stack is over.
void compile(Compilation& run)
{
    CheckedModule checked(run.source, deviceConfiguration());
    if (!checked.succeeded()) {
        run.stage = "staticCheck";
        run.message = checked.error();
        return;
    }
    auto outcome = prepareAll(checked.module(), { "main" });
    if (auto* error = std::get_if<WGSL::Error>(&outcome)) {
        run.stage = "prepare";
        run.message = text(error->message());
        return;
    }
    // The newer family also chooses the functions to inline, with a walk of its own along the call graph.
    for (uint32_t family : { 4u, 9u }) {
        // Empty and new for each family: the overrides have to take their values from their
        // initializers, and nothing recorded during one generation carries over to the next.
        WGSL::OverrideValues values;
        // Both families generate from the same prepared module and the same outcome, so the first
        // generation must leave them usable for the second.
        auto generated = WGSL::generate(checked.module(), std::get<WGSL::PrepareResult>(outcome), values, WGSL::DeviceState { family, false, false });
        if (auto* error = std::get_if<WGSL::Error>(&generated)) {
            run.stage = "generate";
            run.message = text(error->message());
            return;
        }
        run.textLength = std::get<Orrin::String>(generated).length();
    }
    run.stage = "done";
}

// Runs the compilation on a stack of the given size. The lambda holds run by reference, which
// relies on runOnStack finishing the body before it returns; the filled-in result is then handed
// back.
Compilation compileOnStack(std::string source, size_t stackSize)
{
    Compilation run { std::move(source), { }, { }, 0 };
    CompilerTest::runOnStack(stackSize, [&] { compile(run); });
    return run;
}

// A walk along the call graph that recursed once per call level would outgrow these stacks many times over.
TEST(DeepChains, LongCallChainCompilesOnAWorkerThreadStack)
{
    struct Case {
        unsigned length;
        size_t stackSize;
    };
    // The stacks allow about 87 bytes per level for the 3000 calls (262144 / 3000) and about 21
    // for the long chain.
    for (auto [length, stackSize] : { Case { 3000, 256 * 1024 }, Case { longChain, 1024 * 1024 } }) {
        SCOPED_TRACE(length);
        auto run = compileOnStack(callChain(length), stackSize);
        EXPECT_EQ(run.stage, "done") << run.message;
        // Ten characters per function is a loose lower bound, 500000 for the long chain. It shows
        // that the chain's functions were really written out and not dropped on the way.
        EXPECT_GT(run.textLength, length * 10);
    }
}

// Each override reads the one before; the rewriting that threads what a function reads walks the chain of
// initializers, and generate evaluates it.
TEST(DeepChains, LongOverrideChainCompilesOnAWorkerThreadStack)
{
    struct Case {
        unsigned length;
        size_t stackSize;
    };
    // The chain of 100 has over 2600 bytes of stack per level, so it can pass where the longer
    // ones fail, which tells a depth problem from a fault in handling chained overrides at all.
    for (auto [length, stackSize] : { Case { 100, 256 * 1024 }, Case { 3000, 256 * 1024 }, Case { longChain, 1024 * 1024 } }) {
        SCOPED_TRACE(length);
        auto run = compileOnStack(overrideChain(length), stackSize);
        EXPECT_EQ(run.stage, "done") << run.message;
    }
}

// The initializers of a module-scope variable are walked depth first, a read inside them before the rest of
// them: the parameters threaded into a function come in that order.
TEST(DeepChains, NestedOverrideReadsAreThreadedDepthFirst)
{
    // f names only c, yet it needs all four overrides: c reads a and b, and a reads x.
    CheckedModule checked("override x: i32 = 1;\noverride a: i32 = x * 2;\noverride b: i32 = 3;\noverride c: i32 = a + b;\n"
        "fn f() -> i32 { return c; }\n@compute @workgroup_size(1) fn main() { _ = f(); }\n", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto outcome = prepareAll(checked.module(), { "main" });
    ASSERT_EQ(prepareError(outcome), "");
    // Mangled in declaration order: x, a, b, c are global0 to global3.
    auto dumped = dump(checked.module());
    // The walk takes c, then a, then the x inside a, and only then b, which gives global3,
    // global1, global0, global2. A breadth-first walk would put b before x and give global3,
    // global1, global2, global0.
    EXPECT_NE(dumped.find("    global3: i32\n    global1: i32\n    global0: i32\n    global2: i32\n"), std::string::npos) << dumped;
}

} // namespace

namespace {

using namespace PrepareTestSupport;
using namespace WGSL;

// ----- Globals threaded through the calls -----

const PreparedDumpCase threadedGlobalsDumpCases[] = {
    { "ArrayLengthOfMemberSaturatesTheOffset",
        "struct B { a: vec4<f32>, data: array<u32>, }\n"
        "@group(0) @binding(0) var<storage, read_write> b: B;\n"
        "@compute @workgroup_size(1) fn main() { let n = arrayLength(&b.data); }",
        { "var local0 = max(__global0_ArrayLength, 16u) - 16u / 4u;" }, { "arrayLength" } },
    { "ArrayLengthAtOffsetZero",
        "@group(0) @binding(0) var<storage, read_write> buf: array<vec2<f32>>;\n"
        "@compute @workgroup_size(1) fn main() { let n = arrayLength(&buf); }",
        { "var local0 = __global0_ArrayLength / 8u;" }, { "max(" } },
    { "GlobalsThreadedThroughCallees",
        "var<private> a: i32; var<private> b: i32;\n"
        "fn g() -> i32 { return a; }\n"
        "fn f() -> i32 { return g() + b; }\n"
        "@compute @workgroup_size(1) fn main() { _ = f(); }",
        { "fn function0(\n    global0: i32&\n)", "fn function1(\n    global0: i32&\n    global1: i32&\n)", "return function0(global0) + global1;",
            "_ = function1(global0, global1);" },
        { } },
    { "OverrideThreadedWithItsSpelledType",
        "override k = 2.0;\n"
        "fn f() -> f32 { return k; }\n"
        "@compute @workgroup_size(1) fn main() { _ = f(); }",
        { "fn function0(\n    global0: f32\n)", "_ = function0(global0);" }, { } },
    { "ConstantsAreNeverThreaded",
        "const c = 3;\n"
        "fn f() -> i32 { return c; }\n"
        "@compute @workgroup_size(1) fn main() { _ = f(); }",
        { "fn function0() ->" }, { "global0: " } },
    { "CalleeCalledTwiceGetsOneParameter",
        "var<private> a: i32;\n"
        "fn g() -> i32 { return a; }\n"
        "@compute @workgroup_size(1) fn main() { _ = g() + g(); }",
        { "fn function0(\n    global0: i32&\n)", "_ = function0(global0) + function0(global0);" }, { } },
    { "ArrayLengthOfAParameterThreadsTheLength",
        "struct B { a: vec4<f32>, data: array<u32>, }\n"
        "@group(0) @binding(0) var<storage, read_write> b: B;\n"
        "fn f(p: ptr<storage, array<u32>, read_write>) -> u32 { return arrayLength(p); }\n"
        "@compute @workgroup_size(1) fn main() { _ = f(&b.data); }",
        { "__parameter0_ArrayLength: u32\n)", "return __parameter0_ArrayLength / 4u;",
            "_ = function0(&global0.field1, max(__global0_ArrayLength, 16u) - 16u);" },
        { } },
};

// In the arrayLength cases above, the threaded length counts bytes. The member data starts 16
// bytes into B and a u32 takes 4, so a length of 48 gives (48 - 16) / 4 = 8 elements. The max
// keeps a length below 16 from wrapping the unsigned subtraction; an array at offset 0 needs
// neither step. The case name becomes part of the test name, so it must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Prepare, PreparedDump, testing::ValuesIn(threadedGlobalsDumpCases), [](auto& info) { return std::string(info.param.name); });

// ----- prepare's own errors -----

struct PrepareErrorCase {
    const char* name;
    const char* source;
    // Given per case because some cases lower the buffer limit of a single stage.
    Configuration configuration;
    const char* expected; // empty: prepare succeeds
};

// The arguments of deviceConfiguration are the vertex, fragment and compute buffer limits. A group
// index equal to the limit already fails, so with a limit of 8 the last usable group is 7. A group
// that no entry point reads is still judged. For function variables the limit itself is allowed:
// 8192 i32 values are 32768 bytes and pass, while 8193 are 32772 and fail, as do two arrays of
// 16384 bytes with one more i32.
const PrepareErrorCase prepareErrorCases[] = {
    { "Group7Passes", "@group(7) @binding(0) var<uniform> u: vec4<f32>;\n@compute @workgroup_size(1) fn main() { _ = u; }",
        deviceConfiguration(), "" },
    { "Group8Fails", "@group(8) @binding(0) var<uniform> u: vec4<f32>;\n@compute @workgroup_size(1) fn main() { _ = u; }",
        deviceConfiguration(), "global has buffer index 8 which exceeds the max allowed buffer index 8 for this stage" },
    { "UnusedGroup8Fails", "@group(8) @binding(0) var<uniform> u: vec4<f32>;\n@compute @workgroup_size(1) fn main() { }",
        deviceConfiguration(), "global has buffer index 8 which exceeds the max allowed buffer index 8 for this stage" },
    { "FragmentOnlyGroupJudgedByFragmentLimit",
        "@group(5) @binding(0) var<uniform> u: vec4<f32>;\n@fragment fn main() -> @location(0) vec4<f32> { return u; }",
        deviceConfiguration(8, 4, 8), "global has buffer index 5 which exceeds the max allowed buffer index 4 for this stage" },
    { "GroupUsedThroughACalleeJudgedByTheCallersStage",
        "@group(5) @binding(0) var<uniform> u: vec4<f32>;\nfn f() -> vec4<f32> { return u; }\n@fragment fn main() -> @location(0) vec4<f32> { return f(); }",
        deviceConfiguration(8, 4, 8), "global has buffer index 5 which exceeds the max allowed buffer index 4 for this stage" },
    { "ComputeGroupNotJudgedByVertexLimit",
        "@group(5) @binding(0) var<uniform> u: vec4<f32>;\n@compute @workgroup_size(1) fn main() { _ = u; }",
        deviceConfiguration(4, 8, 8), "" },
    { "GroupUsedByTwoStagesJudgedByBoth",
        "@group(5) @binding(0) var<uniform> u: vec4<f32>;\n@compute @workgroup_size(1) fn main() { _ = u; }\n"
        "@fragment fn frag() -> @location(0) vec4<f32> { return u; }",
        deviceConfiguration(8, 4, 8), "global has buffer index 5 which exceeds the max allowed buffer index 4 for this stage" },
    { "FunctionVariablesAt32768Pass", "@compute @workgroup_size(1) fn main() { var a: array<i32, 8192>; a[0] = 1; }",
        deviceConfiguration(), "" },
    { "FunctionVariablesOver32768Fail", "@compute @workgroup_size(1) fn main() { var a: array<i32, 8193>; a[0] = 1; }",
        deviceConfiguration(), "The combined byte size of all variables in this function exceeds 32768 bytes" },
    { "FunctionVariablesSumOver32768Fail",
        "@compute @workgroup_size(1) fn main() { var a: array<i32, 4096>; var b: array<i32, 4096>; var c: i32; a[0] = c; b[0] = 1; }",
        deviceConfiguration(), "The combined byte size of all variables in this function exceeds 32768 bytes" },
    { "CalleeVariablesOver32768Fail",
        "fn f() { var a: array<i32, 8193>; a[0] = 1; }\n@compute @workgroup_size(1) fn main() { f(); }",
        deviceConfiguration(), "The combined byte size of all variables in this function exceeds 32768 bytes" },
    { "LetsDoNotCount", "@compute @workgroup_size(1) fn main() { var a: array<i32, 8192>; let b = a; _ = b; }",
        deviceConfiguration(), "" },
};

// Holds no state; it only ties the case type to the suite, and each test builds its own module.
class PrepareError : public testing::TestWithParam<PrepareErrorCase> { };

TEST_P(PrepareError, ReportsTheMessage)
{
    auto& testCase = GetParam();
    CheckedModule checked(testCase.source, testCase.configuration);
    // The module must pass the static check first, so that an error seen below comes from prepare.
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    Orrin::HashMap<Orrin::String, PipelineLayout*> layouts;
    // Every entry point is requested, so a case with two stages has the group judged against both
    // limits. A null layout asks prepare to make a default one.
    for (auto& entryPoint : checked.module().callGraph().entryPoints())
        layouts.add(entryPoint.originalName, nullptr);
    auto outcome = prepare(checked.module(), layouts);
    // prepareError yields an empty string on success, so this one comparison serves the passing
    // cases as well as the failing ones.
    EXPECT_EQ(prepareError(outcome), testCase.expected);
    if (auto* error = std::get_if<Error>(&outcome); error && std::string(testCase.expected).starts_with("global")) {
        EXPECT_EQ(error->span().line, 0u);
        EXPECT_EQ(error->span().length, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Prepare, PrepareError, testing::ValuesIn(prepareErrorCases), [](auto& info) { return std::string(info.param.name); });

TEST(PrepareError, FunctionLimitAtTheFunctionSpan)
{
    CheckedModule checked("fn f() { var a: array<i32, 8193>; a[0] = 1; }\n@compute @workgroup_size(1) fn main() { f(); }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto outcome = prepareAll(checked.module(), { "main" });
    auto& error = std::get<Error>(outcome);
    EXPECT_EQ(error.span().line, 1u);
}

// ----- Reflection records -----

TEST(Reflection, RecordsPerEntryPoint)
{
    // Each of the three requested entry points has a different stage, and the fourth, skipped, is
    // left out of the request on purpose. The declarations stand on separate lines because a span
    // is checked by line number further down.
    CheckedModule checked(
        "@vertex fn vs() -> @builtin(position) @invariant vec4<f32> { return vec4<f32>(); }\n"
        "@fragment fn fs() -> @location(0) vec4<f32> { return vec4<f32>(); }\n"
        "override wx: u32 = 4;\n"
        "@compute @workgroup_size(wx, 2) fn cs(@builtin(workgroup_index) w: u32) { _ = w; }\n"
        "@compute @workgroup_size(1) fn skipped() { }\n", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto& module = checked.module();
    // An empty layout is still the caller's layout: fs is given its address, so its record must
    // not contain a default one. It is declared before the outcome and therefore outlives it.
    PipelineLayout layout;
    Orrin::HashMap<Orrin::String, PipelineLayout*> layouts;
    layouts.add(string("vs"), nullptr);
    layouts.add(string("fs"), &layout);
    layouts.add(string("cs"), nullptr);
    auto outcome = prepare(module, layouts);
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
    auto& entryPoints = std::get<PrepareResult>(outcome).entryPoints;
    // Records exist for the requested names only, so skipped must not appear although the module
    // declares it.
    EXPECT_EQ(entryPoints.size(), 3u);
    EXPECT_FALSE(entryPoints.contains(string("skipped")));

    struct Expected {
        const char* name;
        // Position of the active alternative in the stage variant: 0 for vertex, 1 for fragment, 2
        // for compute.
        size_t stageIndex;
        bool hasDefaultLayout;
        bool positionInvariant;
        bool usesWorkgroupIndex;
    };
    // Only vs marks its position @invariant, and only cs takes the workgroup_index builtin, so
    // each flag is true in a single row. The default layout is missing just where the caller
    // supplied one.
    const Expected table[] = {
        { "vs", 0, true, true, false },
        { "fs", 1, false, false, false },
        { "cs", 2, true, false, true },
    };
    for (auto& row : table) {
        auto found = entryPoints.find(string(row.name));
        ASSERT_NE(found, entryPoints.end()) << row.name;
        auto& record = found->value;
        EXPECT_EQ(text(record.originalName), row.name);
        // Only the prefix is compared, which keeps the test independent of how the functions are
        // numbered.
        EXPECT_TRUE(text(record.mangledName).starts_with("function")) << text(record.mangledName);
        EXPECT_EQ(record.stageInformation.index(), row.stageIndex) << row.name;
        EXPECT_EQ(record.defaultLayout.has_value(), row.hasDefaultLayout) << row.name;
        EXPECT_EQ(record.positionInvariant, row.positionInvariant) << row.name;
        EXPECT_EQ(record.usesWorkgroupIndex, row.usesWorkgroupIndex) << row.name;
        EXPECT_FALSE(record.usesGlobalInvocationIndex);
        // The module declares no workgroup variables, so even the compute record must report no
        // memory.
        EXPECT_EQ(record.workgroupMemorySize, 0u);
    }
    auto& compute = std::get<Reflection::ComputeInformation>(entryPoints.find(string("cs"))->value.stageInformation);
    ASSERT_TRUE(compute.workgroupSize.x);
    ASSERT_TRUE(compute.workgroupSize.y);
    // The attribute gives two dimensions, and the omitted third stays unset in the record instead
    // of being filled with 1.
    EXPECT_FALSE(compute.workgroupSize.z);
    EXPECT_EQ(compute.workgroupSize.x->span().line, 4u);
}

// Code that fills in a record sets only what applies to its entry point, so the values a new
// record starts with matter. The stage begins as the first alternative, vertex, which is why
// std::get below can read it without anything being assigned.
TEST(Reflection, NewRecordDefaults)
{
    Reflection::EntryPointInformation record;
    // A null string and an empty one are both accepted as the absence of a name.
    EXPECT_TRUE(record.originalName.isNull() || record.originalName.isEmpty());
    EXPECT_FALSE(record.defaultLayout);
    EXPECT_EQ(record.stageInformation.index(), 0u);
    EXPECT_FALSE(std::get<Reflection::VertexInformation>(record.stageInformation).isInvariant);
    EXPECT_EQ(record.workgroupMemorySize, 0u);
    EXPECT_EQ(record.argumentBufferMemberCount, 0u);
    EXPECT_FALSE(record.positionInvariant || record.usesWorkgroupIndex || record.usesGlobalInvocationIndex);
    BindGroupLayoutEntry entry;
    EXPECT_EQ(entry.bindingMember.index(), 0u);
    // The slot numbers are optional because 0 is a valid slot, as the dynamic offset slot set to 0
    // in the layout tests shows; unset must remain distinct from it.
    EXPECT_FALSE(entry.vertexMemberId || entry.fragmentLengthMemberId || entry.computeDynamicOffsetSlot);
}

// Both entry points call g, but only one is requested. The shared callee gets its new parameter,
// and the call inside the entry point that was not requested must stay as written.
TEST(Reflection, EntryPointsNotNamedAreUnchanged)
{
    CheckedModule checked(
        "var<private> a: i32;\nfn g() -> i32 { return a; }\n"
        "@compute @workgroup_size(1) fn main() { _ = g(); }\n@compute @workgroup_size(1) fn other() { _ = g(); }\n", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto outcome = prepareAll(checked.module(), { "other" });
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome));
    auto prepared = dump(checked.module());
    // g is threaded for "other"; main keeps its call without the argument.
    EXPECT_NE(prepared.find("fn function1()"), std::string::npos) << prepared;
    // Functions are numbered in declaration order, so g is function0, main is function1 and other
    // is function2. The single rewritten call is the one in other.
    EXPECT_EQ(occurrences(prepared, "function0(global0)"), 1u) << prepared;
}

TEST(Reflection, TwoEntryPointsShareAThreadedCallee)
{
    CheckedModule checked(
        "var<private> a: i32;\nfn g() -> i32 { return a; }\n"
        "@compute @workgroup_size(1) fn main() { _ = g(); }\n@compute @workgroup_size(1) fn other() { _ = g(); }\n", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto outcome = prepareAll(checked.module(), { "main", "other" });
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome));
    auto prepared = dump(checked.module());
    // Reaching g from a second entry point must not add the parameter again.
    EXPECT_EQ(occurrences(prepared, "global0: i32&"), 1u) << prepared;
    // One call in main and one in other, each passing the argument that the shared parameter now
    // needs.
    EXPECT_EQ(occurrences(prepared, "function0(global0)"), 2u) << prepared;
}

} // namespace

namespace {

using namespace PrepareTestSupport;
using namespace WGSL;

TEST(BindingTypes, ForEveryKindOfType)
{
    // The source is empty because only the module's type store is used. The module has to stay
    // alive while the rows point at types obtained from it.
    ShaderModule module(string(""), deviceConfiguration());
    auto& types = module.types();
    auto* f32 = types.f32Type();
    struct Row {
        // May be null, which is the case that maps to Undefined.
        const Type* type;
        BindingType expected;
        const char* name;
    };
    // Sampled textures give the same binding type for i32 and f32, and multisampled ones have a
    // type of their own. Storage textures are told apart by access mode. Scalars, vectors, the
    // array and the pointer all count as buffers.
    const Row rows[] = {
        { nullptr, BindingType::Undefined, "Undefined" },
        { types.samplerType(), BindingType::Sampler, "Sampler" },
        { types.u32Type(), BindingType::Buffer, "Buffer" },
        { types.boolType(), BindingType::Buffer, "Buffer" },
        { types.vectorType(3, f32), BindingType::Buffer, "Buffer" },
        { types.arrayType(f32, std::monostate { }), BindingType::Buffer, "Buffer" },
        { types.textureType(Types::Texture::Kind::Texture2d, types.i32Type()), BindingType::Texture, "Texture" },
        { types.textureType(Types::Texture::Kind::Texture2d, f32), BindingType::Texture, "Texture" },
        { types.textureType(Types::Texture::Kind::TextureMultisampled2d, f32), BindingType::TextureMultisampled, "TextureMultisampled" },
        { types.textureStorageType(Types::TextureStorage::Kind::TextureStorage2d, TexelFormat::RGBA8unorm, AccessMode::Read), BindingType::TextureStorageReadOnly, "TextureStorageReadOnly" },
        { types.textureStorageType(Types::TextureStorage::Kind::TextureStorage2d, TexelFormat::RGBA8unorm, AccessMode::Write), BindingType::TextureStorageWriteOnly, "TextureStorageWriteOnly" },
        { types.textureStorageType(Types::TextureStorage::Kind::TextureStorage2d, TexelFormat::RGBA8unorm, AccessMode::ReadWrite), BindingType::TextureStorageReadWrite, "TextureStorageReadWrite" },
        { types.pointerType(AddressSpace::Storage, f32, AccessMode::Read), BindingType::Buffer, "Buffer" },
    };
    for (auto& row : rows) {
        EXPECT_EQ(bindingTypeForType(row.type), row.expected) << row.name;
        // The name in the row is both the label of a failure and the text expected from
        // bindingTypeName, so it must match that text exactly.
        EXPECT_EQ(std::string(bindingTypeName(row.expected).characters()), row.name);
    }
    // No row in the table produces these two binding types, so their names are checked directly.
    EXPECT_EQ(std::string(bindingTypeName(BindingType::TextureExternal).characters()), "TextureExternal");
    EXPECT_EQ(std::string(bindingTypeName(BindingType::SamplerComparison).characters()), "SamplerComparison");
}

TEST(BindingTypes, PrintedLayoutNames)
{
    // The strings stand in the order of the enumerators, since the loop casts the index to the
    // enum. A new or moved enumerator needs the same change here and in the loop bound.
    const char* sampleTypes[] = { "Float", "UnfilterableFloat", "Depth", "SignedInt", "UnsignedInt", "Undefined" };
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_EQ(std::string(textureSampleTypeName(static_cast<TextureSampleType>(i)).characters()), sampleTypes[i]);
    // The names mix separators, 2d_array with an underscore and cube-array with a hyphen, and the
    // comparison is exact.
    const char* dimensions[] = { "1d", "2d", "2d_array", "cube", "cube-array", "3d", "undefined" };
    for (unsigned i = 0; i < 7; ++i)
        EXPECT_EQ(std::string(textureViewDimensionName(static_cast<TextureViewDimension>(i)).characters()), dimensions[i]);
}

} // namespace

namespace {

using namespace PrepareTestSupport;
using namespace WGSL;

TEST(CollectGlobals, CompanionsFollowTheGroupsHighestBinding)
{
    // Binding 5 is declared before binding 0 of the same group, so declaration order and binding
    // order differ and the expected lists show which one is followed. The private variable has no
    // binding at all.
    CheckedModule checked(
        "@group(0) @binding(5) var<storage, read_write> b: array<f32>;\n"
        "@group(1) @binding(2) var s: sampler;\n"
        "@group(0) @binding(0) var<uniform> a: vec4<f32>;\n"
        "var<private> p: f32;\n"
        "@compute @workgroup_size(1) fn main() { }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto& module = checked.module();
    auto before = dump(module);
    {
        // The changes made by the pass last as long as this scope. The dump compared after the
        // block must equal the one taken before it.
        CompilationScope scope(module);
        // Both maps stay empty because collectGlobals is run alone, without preparing an entry
        // point.
        Orrin::HashMap<Orrin::String, PipelineLayout*> layouts;
        Orrin::HashMap<Orrin::String, Reflection::EntryPointInformation> records;
        RewriteGlobalVariables pass(module, layouts, records);
        // The result is an optional failure, so false means that the globals were collected.
        ASSERT_FALSE(pass.collectGlobals());

        // Copies a group's bindings in stored order, so the comparisons check order as well as
        // content. The group must exist, since the result of find is used without a check.
        auto listOf = [&](uint64_t group) {
            std::vector<std::pair<uint32_t, std::string>> list;
            for (auto& [binding, name] : pass.groupBindingMap.find(group)->value)
                list.emplace_back(binding, text(name));
            return list;
        };
        using List = std::vector<std::pair<uint32_t, std::string>>;
        // Mangling numbers the globals in declaration order: b global0, s global1, a global2, p global3.
        EXPECT_EQ(listOf(0), (List { { 0, "global2" }, { 5, "global0" }, { 6, "__global2_ArrayLength" }, { 7, "__global0_ArrayLength" } }));
        // The sampler gets a length companion too, at 2 + 1 = 3. In group 0 the highest binding is
        // 5, so the companions take 6 and 7, handed out by binding: global2 at binding 0 comes
        // first, then global0 at binding 5.
        EXPECT_EQ(listOf(1), (List { { 2, "global1" }, { 3, "__global1_ArrayLength" } }));
        // Four declared globals and three companions; the private variable has none because it is
        // not a resource.
        EXPECT_EQ(pass.globals.size(), 7u);
        auto companion = pass.globals.find(string("__global0_ArrayLength"));
        ASSERT_NE(companion, pass.globals.end());
        ASSERT_TRUE(companion->value.resource);
        EXPECT_EQ(companion->value.resource->group, 0u);
        EXPECT_EQ(companion->value.resource->binding, 7u);
        auto& variable = *companion->value.declaration;
        EXPECT_EQ(variable.flavor(), AST::VariableFlavor::Var);
        EXPECT_EQ(variable.storeType(), module.types().u32Type());
        // The companion's group and binding are held in the record's resource, checked above, and
        // not as attributes on the variable.
        EXPECT_FALSE(variable.group() || variable.binding() || variable.maybeInitializer() || variable.maybeQualifier());
        EXPECT_EQ(text(variable.unmangledName().id()), "__global0_ArrayLength");
        EXPECT_EQ(variable.span().length, 0u);
        // The map leads from a companion back to the declaration whose length it holds.
        EXPECT_EQ(pass.bufferLengthOwners.get(&variable), pass.globals.find(string("global0"))->value.declaration);
        EXPECT_FALSE(pass.globals.find(string("global3"))->value.resource);
        // Counts the three declared resources only: the companions have bindings as well but are
        // not entered here.
        EXPECT_EQ(pass.globalsByBinding.size(), 3u);
    }
    EXPECT_EQ(dump(module), before);
}

} // namespace
