/*
 * Follows checked modules through prepare and generate and compares errors, printed trees, usage
 * flags and reflection records with fixed expectations. The usual path is to check a source,
 * prepare some of its entry points and read the outcome, which holds either a PrepareResult or an
 * Error. Some limits are reported by prepare itself, while others are registered in the module as
 * validations that run later, once override values are known. Those validations live only as long
 * as the prepare outcome, so a test has to keep it until it has generated. Tables of sources drive
 * the parameterized tests.
 */
#include "PrepareTestSupport.h"

#include "WGSL/CallGraph.h"
#include "WGSL/DeviceState.h"
#include "WGSL/Reflection.h"

#include <vector>

namespace {

using namespace PrepareTestSupport;
using namespace WGSL;

// ----- prepare's own errors -----

struct PrepareErrorCase {
    // Becomes the last part of the test's name, so it must be unique in its table and hold only
    // letters, digits and underscores.
    const char* name;
    const char* source;
    Configuration configuration;
    // Compared as the whole message, not as a part of it.
    const char* expected; // empty: prepare succeeds
};

// The group limit is exclusive: with a limit of 8, group 7 passes and group 8 fails, even when no
// function uses the variable. In deviceConfiguration(8, 4, 8) the second number is the fragment
// limit, so group 5 fails there with 4 in its message. The byte limit is inclusive: 8192 * 4 =
// 32768 passes, while 8193 * 4 = 32772 fails, as does 4096 * 4 * 2 + 4 = 32772 summed over three
// variables.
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

// Adds nothing to its base; it gives the suite a name and the type of its parameter.
class PrepareError : public testing::TestWithParam<PrepareErrorCase> { };

TEST_P(PrepareError, ReportsTheMessage)
{
    auto& testCase = GetParam();
    CheckedModule checked(testCase.source, testCase.configuration);
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    Orrin::HashMap<Orrin::String, PipelineLayout*> layouts;
    // All entry points are asked for under their source names, so a row may call its functions
    // what it likes and may hold several stages. The null layout means that none is supplied.
    for (auto& entryPoint : checked.module().callGraph().entryPoints())
        layouts.add(entryPoint.originalName, nullptr);
    auto outcome = prepare(checked.module(), layouts);
    EXPECT_EQ(prepareError(outcome), testCase.expected);
    // Only the group index errors are held to a zero span, which points at no place in the source.
    // For a row that succeeds, error is null and the block is skipped.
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

// ----- Deferred checks run by generate -----

struct GenerateCase {
    const char* name;
    const char* source;
    // One int serves for every kind of override: the test turns it into the declared type, and for
    // a bool any value but 0 means true.
    std::vector<std::pair<const char*, int>> values; // override key, i32/u32 value
    const char* expected; // empty: generate succeeds
};

// An array of 4 takes indices 0 to 3, so 2 passes while 4 and -1 fail. A runtime-sized array has
// no upper bound known here, and its row tries a negative index. A u32 has 32 bits, so a shift by
// 31 passes and one by 32 fails. In the guarded rows the shift is always by 32, and the outcome
// depends on whether the left operands let the right side run. The array message has a space
// before its bracket and the vector message has none.
const GenerateCase generateCases[] = {
    { "ArrayIndexedOutOfBounds", "override k: i32;\n@compute @workgroup_size(1) fn main() { var a = array<i32, 4>(); a[k] = 1; }",
        { { "k", 4 } }, "index 4 out of bounds [0..3]" },
    { "ArrayIndexedInBounds", "override k: i32;\n@compute @workgroup_size(1) fn main() { var a = array<i32, 4>(); a[k] = 1; }",
        { { "k", 2 } }, "" },
    { "ArrayIndexedNegative", "override k: i32;\n@compute @workgroup_size(1) fn main() { var a = array<i32, 4>(); a[k] = 1; }",
        { { "k", -1 } }, "index -1 out of bounds [0..3]" },
    { "VectorIndexedOutOfBounds", "override k: i32;\n@compute @workgroup_size(1) fn main() { var v = vec4<f32>(); v[k] = 1.0; }",
        { { "k", 4 } }, "index 4 out of bounds[0..3]" },
    { "RuntimeArrayNegativeIndex",
        "override k: i32;\n@group(0) @binding(0) var<storage, read_write> buf: array<f32>;\n@compute @workgroup_size(1) fn main() { buf[k] = 1.0; }",
        { { "k", -2 } }, "index -2 out of bounds" },
    { "OverrideSizedArrayOfZero",
        "override n: u32;\nvar<workgroup> w: array<f32, n>;\n@compute @workgroup_size(1) fn main() { var i = 0; w[i] = 1.0; }",
        { { "n", 0 } }, "array count must be greater than 0" },
    { "ShiftByOverride",
        "override s: u32;\n@compute @workgroup_size(1) fn main() { var x = 1u; let y = x << s; }",
        { { "s", 32 } }, "shift left value must be less than the bit width of the shifted value, which is 32" },
    { "ShiftByOverrideInRange",
        "override s: u32;\n@compute @workgroup_size(1) fn main() { var x = 1u; let y = x << s; }",
        { { "s", 31 } }, "" },
    { "GuardedByFalseAnd",
        "override s: u32;\n@compute @workgroup_size(1) fn main() { var x = 1u; let y = false && ((x << s) == 0u); }",
        { { "s", 32 } }, "" },
    { "GuardedByTrueAnd",
        "override s: u32;\n@compute @workgroup_size(1) fn main() { var x = 1u; let y = true && ((x << s) == 0u); }",
        { { "s", 32 } }, "shift left value must be less than the bit width of the shifted value, which is 32" },
    { "GuardedByOverrideOr",
        "override s: u32;\noverride b: bool;\n@compute @workgroup_size(1) fn main() { var x = 1u; let y = b || ((x << s) == 0u); }",
        { { "s", 32 }, { "b", 1 } }, "" },
    { "NestedGuardsFalseThenTrueRun",
        "override s: u32;\n@compute @workgroup_size(1) fn main() { var x = 1u; let y = false || (true && ((x << s) == 0u)); }",
        { { "s", 32 } }, "shift left value must be less than the bit width of the shifted value, which is 32" },
    { "NestedGuardsTrueSkips",
        "override s: u32;\n@compute @workgroup_size(1) fn main() { var x = 1u; let y = true || (true && ((x << s) == 0u)); }",
        { { "s", 32 } }, "" },
    { "NestedGuardsInnerFalseSkips",
        "override s: u32;\n@compute @workgroup_size(1) fn main() { var x = 1u; let y = false || (false && ((x << s) == 0u)); }",
        { { "s", 32 } }, "" },
};

class Generate : public testing::TestWithParam<GenerateCase> { };

TEST_P(Generate, RunsTheDeferredChecks)
{
    auto& testCase = GetParam();
    CheckedModule checked(testCase.source, deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto& module = checked.module();
    auto outcome = prepareAll(module, { "main" });
    // The std::get further down throws when the outcome holds an Error, so the test has to stop
    // here in that case.
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
    OverrideValues values;
    for (auto& [key, value] : testCase.values) {
        // Each override's declared type decides the kind of its value.
        const Type* type = nullptr;
        // The static check has renamed the variables, so the key from the table is matched against
        // the name in the source.
        for (auto* variable : module.overrides()) {
            if (text(variable->unmangledName().id()) == key)
                type = variable->storeType();
        }
        // A key that matches no override ends the case here, before a value of the wrong kind
        // could be added under it.
        ASSERT_TRUE(type) << key;
        // Types are compared by address, which relies on the module handing out one shared object
        // for each basic type. Whatever is neither u32 nor bool is passed on as a signed integer.
        if (type == module.types().u32Type())
            values.add(string(key), ConstantValue(static_cast<unsigned>(value)));
        else if (type == module.types().boolType())
            values.add(string(key), ConstantValue(value != 0));
        else
            values.add(string(key), ConstantValue(value));
    }
    auto generated = generate(module, std::get<PrepareResult>(outcome), values, DeviceState { });
    std::string message;
    if (auto* error = std::get_if<Error>(&generated))
        message = text(error->message());
    // The message stays empty when generate succeeds, so one comparison covers both kinds of row.
    EXPECT_EQ(message, testCase.expected);
}

INSTANTIATE_TEST_SUITE_P(Prepare, Generate, testing::ValuesIn(generateCases), [](auto& info) { return std::string(info.param.name); });

TEST(Generate, UnevaluableOverrideExpressionFails)
{
    // The override has no value and no initializer: its expression cannot be evaluated.
    CheckedModule checked("override k: f32;\n@compute @workgroup_size(1) fn main() { let y = k * 2.0; }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto& module = checked.module();
    auto outcome = prepareAll(module, { "main" });
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
    // The expression with k must have left at least one validation behind, or the loop below would
    // have nothing to run.
    size_t registered = module.overrideValidations().size();
    EXPECT_GE(registered, 1u);
    // Run the checks directly with no values: the override-expression check reports first.
    OverrideValues values;
    std::optional<CompilationMessage> first;
    for (auto& validation : module.overrideValidations()) {
        // The assignment inside the condition is meant: a validation returns an empty optional
        // when it has no complaint, and the loop keeps the first message it gets.
        if ((first = validation(values)))
            break;
    }
    ASSERT_TRUE(first);
    EXPECT_EQ(text(first->message()), "Failed to evaluate override value");
    EXPECT_EQ(first->span().line, 2u);
}

TEST(Generate, DeferredClampIsInsertedPerGenerateAndUndone)
{
    CheckedModule checked("@compute @workgroup_size(1) fn main() { var a = array<i32, 4>(); var i = 1; a[i] = 2; }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto& module = checked.module();
    auto outcome = prepareAll(module, { "main" });
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome));
    // Taken after prepare and before any validation runs, as the state to which the tree must
    // return.
    auto prepared = dump(module);
    size_t before = module.overrideValidations().size();
    // Run the checks inside a scope of our own, as generate does, and look at the clamp before it closes.
    {
        // Changes made to the tree while this scope is open are taken back when it closes, so the
        // clamp has to be looked for inside the block.
        CompilationScope scope(module);
        OverrideValues values;
        // A validation may edit the tree as well as report. Here the index is a plain variable, so
        // there is no error and a clamp is put in instead.
        for (auto& validation : module.overrideValidations())
            EXPECT_FALSE(validation(values));
        // The upper bound is 4 - 1 = 3. The index 1 stays 1, while -1 would turn into 4294967295
        // as a u32 and be cut down to 3, so one min covers both ends.
        EXPECT_NE(dump(module).find("local0[__wgslMin(u32(local1), 4u - 1u)] = 2;"), std::string::npos) << dump(module);
    }
    EXPECT_EQ(dump(module), prepared);
    EXPECT_EQ(module.overrideValidations().size(), before);
    // Preparing alone already sets this flag, as the ClampUsesMin row further down shows, so it
    // does not depend on the scope that has just closed.
    EXPECT_TRUE(module.usesMin());
}

TEST(Generate, ChecksDroppedWithThePreparation)
{
    CheckedModule checked("override k: i32;\n@compute @workgroup_size(1) fn main() { var v = vec4<f32>(); v[k] = 1.0; }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded());
    auto& module = checked.module();
    size_t before = module.overrideValidations().size();
    {
        // The block is there to end the life of the outcome: when it is destroyed, the validations
        // registered by this prepare leave the module with it.
        auto outcome = prepareAll(module, { "main" });
        EXPECT_GT(module.overrideValidations().size(), before);
    }
    EXPECT_EQ(module.overrideValidations().size(), before);
}

// ----- Reflection records -----

TEST(Reflection, RecordsPerEntryPoint)
{
    CheckedModule checked(
        "@vertex fn vs() -> @builtin(position) @invariant vec4<f32> { return vec4<f32>(); }\n"
        "@fragment fn fs() -> @location(0) vec4<f32> { return vec4<f32>(); }\n"
        "override wx: u32 = 4;\n"
        "@compute @workgroup_size(wx, 2) fn cs(@builtin(workgroup_index) w: u32) { _ = w; }\n"
        "@compute @workgroup_size(1) fn skipped() { }\n", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto& module = checked.module();
    PipelineLayout layout;
    Orrin::HashMap<Orrin::String, PipelineLayout*> layouts;
    // A null layout asks for a default one, which the record then carries. fs brings its own
    // layout, so its record has none.
    layouts.add(string("vs"), nullptr);
    layouts.add(string("fs"), &layout);
    layouts.add(string("cs"), nullptr);
    auto outcome = prepare(module, layouts);
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
    auto& entryPoints = std::get<PrepareResult>(outcome).entryPoints;
    // Four entry points are declared but three were named, and the one left out gets no record.
    EXPECT_EQ(entryPoints.size(), 3u);
    EXPECT_FALSE(entryPoints.contains(string("skipped")));

    struct Expected {
        const char* name;
        // Position of the stage's alternative in the variant: 0 for vertex, 1 for fragment and 2
        // for compute.
        size_t stageIndex;
        bool hasDefaultLayout;
        bool positionInvariant;
        bool usesWorkgroupIndex;
    };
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
        // The record keeps both names, since callers ask by the one in the source while the tree
        // uses the mangled one.
        EXPECT_TRUE(text(record.mangledName).starts_with("function")) << text(record.mangledName);
        EXPECT_EQ(record.stageInformation.index(), row.stageIndex) << row.name;
        EXPECT_EQ(record.defaultLayout.has_value(), row.hasDefaultLayout) << row.name;
        EXPECT_EQ(record.positionInvariant, row.positionInvariant) << row.name;
        EXPECT_EQ(record.usesWorkgroupIndex, row.usesWorkgroupIndex) << row.name;
        EXPECT_FALSE(record.usesGlobalInvocationIndex);
        // None of the sources declares a workgroup variable, so the size is 0 in all three
        // records.
        EXPECT_EQ(record.workgroupMemorySize, 0u);
    }
    auto& compute = std::get<Reflection::ComputeInformation>(entryPoints.find(string("cs"))->value.stageInformation);
    ASSERT_TRUE(compute.workgroupSize.x);
    ASSERT_TRUE(compute.workgroupSize.y);
    // The attribute gives two sizes, and the third stays empty in the record instead of being
    // filled in with a default.
    EXPECT_FALSE(compute.workgroupSize.z);
    EXPECT_EQ(compute.workgroupSize.x->span().line, 4u);
}

TEST(Reflection, NewRecordDefaults)
{
    Reflection::EntryPointInformation record;
    // Null and empty are both accepted, so the test does not fix which of the two a fresh string
    // is.
    EXPECT_TRUE(record.originalName.isNull() || record.originalName.isEmpty());
    EXPECT_FALSE(record.defaultLayout);
    // A variant starts with its first alternative, so a record that nobody has filled in looks
    // like a vertex one. The index alone does not prove that a stage was set.
    EXPECT_EQ(record.stageInformation.index(), 0u);
    EXPECT_FALSE(std::get<Reflection::VertexInformation>(record.stageInformation).isInvariant);
    EXPECT_EQ(record.workgroupMemorySize, 0u);
    EXPECT_EQ(record.argumentBufferMemberCount, 0u);
    EXPECT_FALSE(record.positionInvariant || record.usesWorkgroupIndex || record.usesGlobalInvocationIndex);
    BindGroupLayoutEntry entry;
    EXPECT_EQ(entry.bindingMember.index(), 0u);
    EXPECT_FALSE(entry.vertexMemberId || entry.fragmentLengthMemberId || entry.computeDynamicOffsetSlot);
}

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
    // This one call comes from other. A second would mean that main had been rewritten too, though
    // it was not asked for.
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
    // Both entry points reach g, but its parameter must be added once; handling g again for the
    // second one would show up as a count of 2.
    EXPECT_EQ(occurrences(prepared, "global0: i32&"), 1u) << prepared;
    // Here both callers were prepared, so each of them passes the variable on.
    EXPECT_EQ(occurrences(prepared, "function0(global0)"), 2u) << prepared;
}

} // namespace

namespace {

using namespace PrepareTestSupport;
using namespace WGSL;

struct FlagCase {
    const char* name;
    const char* source;
    // The rows list their seven booleans in this order, so a new flag in the middle would shift
    // the meaning of those after it.
    bool packArray, unpackArray, packVector, unpackVector, packedVec3, division, min;
};

// Reading a vec3 member sets the unpack flag, while storing an unpacked value into it sets neither
// vector flag, only the one for packed vec3. The matrix and array rows have an empty main, so
// declaring such a resource is enough to set both the pack and the unpack flag.
const FlagCase flagCases[] = {
    { "NothingPacked", "struct S { a: f32, b: f32, }\n@group(0) @binding(0) var<storage, read_write> s: S;\n@compute @workgroup_size(1) fn main() { s.a = s.b; }",
        false, false, false, false, false, false, false },
    { "Vec3MemberRead", "struct S { a: f32, v: vec3<f32>, }\n@group(0) @binding(0) var<storage, read_write> s: S;\n@compute @workgroup_size(1) fn main() { let x = s.v; }",
        false, false, false, true, true, false, false },
    { "Vec3MemberWrittenWithAnUnpackedValue", "struct S { a: f32, v: vec3<f32>, }\n@group(0) @binding(0) var<storage, read_write> s: S;\n@compute @workgroup_size(1) fn main() { s.v = vec3<f32>(); }",
        false, false, false, false, true, false, false },
    { "ThreeRowMatrixResource", "@group(0) @binding(0) var<storage, read_write> m: mat2x3<f32>;\n@compute @workgroup_size(1) fn main() { }",
        false, false, true, true, true, false, false },
    { "ArrayOfVec3Resource", "@group(0) @binding(0) var<storage, read_write> a: array<vec3<f32>, 2>;\n@compute @workgroup_size(1) fn main() { }",
        true, true, false, false, true, false, false },
    { "ArrayLengthDivides", "@group(0) @binding(0) var<storage, read_write> a: array<u32>;\n@compute @workgroup_size(1) fn main() { _ = arrayLength(&a); }",
        false, false, false, false, false, true, false },
    { "ClampUsesMin", "@compute @workgroup_size(1) fn main() { var v = vec2<f32>(); var i = 0; v[i] = 1.0; }",
        false, false, false, false, false, false, true },
};

class PackingFlags : public testing::TestWithParam<FlagCase> { };

TEST_P(PackingFlags, AreSetForWhatIsUsed)
{
    auto& testCase = GetParam();
    CheckedModule checked(testCase.source, deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto& module = checked.module();
    // The static check may already have set this flag, so the test records it first and later
    // counts only a change made by prepare.
    bool divisionBefore = module.usesDivision();
    auto outcome = prepareAll(module, { "main" });
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
    EXPECT_EQ(module.usesPackArray(), testCase.packArray);
    EXPECT_EQ(module.usesUnpackArray(), testCase.unpackArray);
    EXPECT_EQ(module.usesPackVector(), testCase.packVector);
    EXPECT_EQ(module.usesUnpackVector(), testCase.unpackVector);
    EXPECT_EQ(module.usesPackedVec3(), testCase.packedVec3);
    EXPECT_EQ(module.usesDivision() && !divisionBefore, testCase.division);
    // Every flag is compared in every row, so one that is set without need fails just like one
    // left unset.
    EXPECT_EQ(module.usesMin(), testCase.min);
}

INSTANTIATE_TEST_SUITE_P(Prepare, PackingFlags, testing::ValuesIn(flagCases), [](auto& info) { return std::string(info.param.name); });

// generate stops at the first failing check in registration order: the bounds checks of the whole module
// come before the checks registered while the entry points are walked.
TEST(Generate, FirstFailingCheckInRegistrationOrderWins)
{
    // Both values break a rule: 32 is the full width of a u32, and 7 lies past the end of a vec4.
    // The shift is written first, so getting the index message shows that the order in the source
    // does not decide.
    CheckedModule checked("override s: u32;\noverride k: i32;\n"
                    "@compute @workgroup_size(1) fn main() { var x = 1u; let y = x << s; var v = vec4<f32>(); v[k] = 1.0; }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto& module = checked.module();
    auto outcome = prepareAll(module, { "main" });
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome));
    OverrideValues values;
    // The literals follow the declared types, unsigned for s and signed for k, because no
    // conversion is done here as it is in the table test.
    values.add(string("s"), ConstantValue(32u));
    values.add(string("k"), ConstantValue(7));
    auto generated = generate(module, std::get<PrepareResult>(outcome), values, DeviceState { });
    ASSERT_TRUE(std::holds_alternative<Error>(generated));
    EXPECT_EQ(text(std::get<Error>(generated).message()), "index 7 out of bounds[0..3]");
}

} // namespace
