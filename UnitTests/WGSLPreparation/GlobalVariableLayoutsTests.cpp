// The resource interface of an entry point: the default layout, the caller's layout and its mismatches, the
// checks that wait for override values, and the reflection records the layouts fill.

#include "LayoutTestSupport.h"
#include "PrepareTestSupport.h"

#include <functional>
#include <utility>
#include <vector>

namespace {

using namespace LayoutTestSupport;
using namespace WGSL;

// One expected default-layout entry: where it sits, what it says.
struct ExpectedEntry {
    // The group number as the shader writes it; the test compares it with the group that holds the
    // entry.
    uint32_t group;
    // The id given by the layout, which need not be the number in the source. An external texture
    // at id 0 takes ids 0 to 5, so a sampler with `@binding(1)` after it gets id 6.
    uint32_t binding;
    // The number in the source's `@binding`. A length member has no such attribute, and its own id
    // is repeated here.
    uint32_t wgslBinding;
    // The rows below use 0 for a buffer, 1 for a sampler, 2 for a sampled texture and 4 for an
    // external texture. Reordering the alternatives of the variant would break these numbers.
    size_t memberIndex; // index into BindingMember
    // The id of the companion that holds the buffer's length, set for storage buffers and empty
    // for the other resources in this table.
    std::optional<uint32_t> vertexLengthMemberId;
};

// One shader with a single entry point `main`, and the layout that preparation must make for it
// when the caller brings none.
struct DefaultLayoutCase {
    const char* name;
    const char* source;
    std::vector<ExpectedEntry> entries; // in layout order (groups by position, entries in order)
    // Counts members, not ids: the external texture row spans ids 0 to 6 but has 2 members. A
    // length member counts as one, so a lone storage array also gives 2.
    uint64_t argumentBufferMemberCount;
};

// Ids are handed out per group by rising source binding and not by declaration: in the first row
// `u` has binding 3 and comes first in the text, yet the sampler at binding 0 gets id 0 and `u`
// gets id 1. Resources the entry point does not use take no id, so in UnusedResourceGetsNoEntry
// `v` at binding 1 moves down to id 0 and group 2 vanishes altogether.
const DefaultLayoutCase defaultLayoutCases[] = {
    { "UniformAndSamplerInOneGroup",
        "@group(1) @binding(3) var<uniform> u: vec4<f32>;\n@group(1) @binding(0) var s: sampler;\n"
        "@compute @workgroup_size(1) fn main() { _ = u; _ = s; }",
        { { 1, 0, 0, 1, std::nullopt }, { 1, 1, 3, 0, std::nullopt } }, 2 },
    { "ExternalTextureTakesSixIds",
        "@group(0) @binding(0) var t: texture_external;\n@group(0) @binding(1) var s: sampler;\n"
        "@fragment fn main() -> @location(0) vec4<f32> { return textureSampleBaseClampToEdge(t, s, vec2<f32>()); }",
        { { 0, 0, 0, 4, std::nullopt }, { 0, 6, 1, 1, std::nullopt } }, 2 },
    { "StorageArrayGetsItsLengthMember",
        "@group(0) @binding(0) var<storage, read_write> a: array<u32>;\n"
        "@compute @workgroup_size(1) fn main() { a[0] = 1u; }",
        { { 0, 0, 0, 0, 1u }, { 0, 1, 1, 0, std::nullopt } }, 2 },
    { "UniformGetsNoLengthMember",
        "@group(0) @binding(0) var<uniform> u: vec4<f32>;\n@group(0) @binding(1) var t: texture_2d<f32>;\n"
        "@compute @workgroup_size(1) fn main() { _ = u; _ = t; }",
        { { 0, 0, 0, 0, std::nullopt }, { 0, 1, 1, 2, std::nullopt } }, 2 },
    { "UnusedResourceGetsNoEntry",
        "@group(0) @binding(0) var<uniform> u: vec4<f32>;\n@group(0) @binding(1) var<uniform> v: vec4<f32>;\n"
        "@group(2) @binding(0) var<uniform> w: vec4<f32>;\n@compute @workgroup_size(1) fn main() { _ = v; }",
        { { 0, 0, 1, 0, std::nullopt } }, 1 },
    { "NoResourcesNoGroups", "@compute @workgroup_size(1) fn main() { }", { }, 0 },
};

class DefaultLayout : public testing::TestWithParam<DefaultLayoutCase> { };

// Prepares `main` without a caller's layout, flattens the groups of the resulting default layout
// into one list, and compares that list with the row entry by entry.
TEST_P(DefaultLayout, DescribesTheUsedResources)
{
    auto& testCase = GetParam();
    CheckedModule checked(testCase.source, deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto outcome = prepareWith(checked.module(), "main", nullptr);
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
    auto& information = record(outcome, "main");
    ASSERT_TRUE(information.defaultLayout);
    // Two parallel lists: `groups[i]` is the group that `entries[i]` came from. The entries are
    // held by pointer into the layout inside `outcome`, so `outcome` has to stay alive until the
    // loop below is done.
    std::vector<const BindGroupLayoutEntry*> entries;
    std::vector<uint32_t> groups;
    for (auto& group : information.defaultLayout->bindGroupLayouts) {
        for (auto& each : group.entries) {
            entries.push_back(&each);
            groups.push_back(group.group);
        }
    }
    // Must stop the test on a difference, since the loop uses one index for both lists.
    ASSERT_EQ(entries.size(), testCase.entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        auto& expected = testCase.entries[i];
        auto& actual = *entries[i];
        EXPECT_EQ(groups[i], expected.group) << i;
        EXPECT_EQ(actual.binding, expected.binding) << i;
        EXPECT_EQ(actual.wgslBinding, expected.wgslBinding) << i;
        EXPECT_EQ(actual.bindingMember.index(), expected.memberIndex) << i;
        EXPECT_EQ(actual.vertexLengthMemberId, expected.vertexLengthMemberId) << i;
        // The other stage fields are never written by the default layout.
        EXPECT_FALSE(actual.vertexMemberId || actual.fragmentMemberId || actual.computeMemberId) << i;
        EXPECT_FALSE(actual.fragmentLengthMemberId || actual.computeLengthMemberId) << i;
        EXPECT_FALSE(actual.vertexDynamicOffsetSlot || actual.fragmentDynamicOffsetSlot || actual.computeDynamicOffsetSlot) << i;
        // Only the stage of the entry point being prepared is visible. Taking element 0 is enough
        // because each source in the table has a single entry point.
        EXPECT_EQ(actual.visibility, Orrin::OptionSet<ShaderStage> { checked.module().callGraph().entryPoints()[0].stage }) << i;
    }
    EXPECT_EQ(information.argumentBufferMemberCount, testCase.argumentBufferMemberCount);
}

INSTANTIATE_TEST_SUITE_P(Layouts, DefaultLayout, testing::ValuesIn(defaultLayoutCases), [](auto& info) { return std::string(info.param.name); });

// Walks one group that holds a resource of many kinds and checks how its WGSL type turns into the
// matching layout member. `std::get` throws when an entry holds another alternative, so each call
// also checks the kind of the entry.
TEST(DefaultLayoutMembers, BindingMembersDescribeTheTypes)
{
    CheckedModule checked(
        "@group(0) @binding(0) var<storage, read_write> rw: array<u32>;\n"
        "@group(0) @binding(1) var<storage, read> ro: vec4<f32>;\n"
        "@group(0) @binding(2) var<uniform> un: mat4x4<f32>;\n"
        "@group(0) @binding(3) var ti: texture_2d<i32>;\n"
        "@group(0) @binding(4) var tm: texture_multisampled_2d<f32>;\n"
        "@group(0) @binding(5) var td: texture_depth_cube;\n"
        "@group(0) @binding(6) var ts: texture_storage_2d_array<rgba8unorm, write>;\n"
        "@group(0) @binding(7) var sc: sampler_comparison;\n"
        "@compute @workgroup_size(1) fn main() { rw[0] = 1u; _ = ro; _ = un; _ = ti; _ = tm; _ = td; _ = ts; _ = sc; }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto outcome = prepareWith(checked.module(), "main", nullptr);
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
    auto& layout = *record(outcome, "main").defaultLayout;
    ASSERT_EQ(layout.bindGroupLayouts.size(), 1u);
    auto& entries = layout.bindGroupLayouts[0].entries;
    // Eight resources plus two length members, one each for the storage buffers `rw` and `ro`.
    ASSERT_EQ(entries.size(), 10u);

    auto& rw = std::get<BufferBindingLayout>(entries[0].bindingMember);
    EXPECT_EQ(rw.type, BufferBindingType::Storage);
    // A runtime-sized array counts with a single element, here one u32 of 4 bytes. The fixed types
    // count with their full size: 16 bytes for the vec4 and 64 for the mat4x4.
    EXPECT_EQ(rw.minBindingSize, 4u);
    EXPECT_FALSE(rw.hasDynamicOffset);
    // The resources take ids 0 to 7 first and the length members follow, so `rw` points to 8 and
    // `ro` to 9. The entry points to its companion through this id.
    EXPECT_EQ(entries[0].vertexLengthMemberId, std::optional<uint32_t>(8));
    // Entries carry the mangled name, not `rw` from the source.
    EXPECT_EQ(text(entries[0].name), "global0");
    auto& ro = std::get<BufferBindingLayout>(entries[1].bindingMember);
    EXPECT_EQ(ro.type, BufferBindingType::ReadOnlyStorage);
    EXPECT_EQ(ro.minBindingSize, 16u);
    // A read-only storage buffer gets a length member too.
    EXPECT_EQ(entries[1].vertexLengthMemberId, std::optional<uint32_t>(9));
    auto& un = std::get<BufferBindingLayout>(entries[2].bindingMember);
    EXPECT_EQ(un.type, BufferBindingType::Uniform);
    EXPECT_EQ(un.minBindingSize, 64u);
    // Uniform buffers get no companion, which is why the ids after the resources go straight from
    // `rw` to `ro`.
    EXPECT_FALSE(entries[2].vertexLengthMemberId);

    // Every sampled texture is described as unfilterable float, whatever its texel type.
    auto& ti = std::get<TextureBindingLayout>(entries[3].bindingMember);
    EXPECT_EQ(ti.sampleType, TextureSampleType::UnfilterableFloat);
    EXPECT_EQ(ti.viewDimension, TextureViewDimension::TwoDimensional);
    EXPECT_FALSE(ti.multisampled);
    auto& tm = std::get<TextureBindingLayout>(entries[4].bindingMember);
    EXPECT_EQ(tm.sampleType, TextureSampleType::UnfilterableFloat);
    EXPECT_TRUE(tm.multisampled);
    auto& td = std::get<TextureBindingLayout>(entries[5].bindingMember);
    // Depth textures are the exception to the unfilterable-float rule above: their own type
    // decides the sample type.
    EXPECT_EQ(td.sampleType, TextureSampleType::Depth);
    EXPECT_EQ(td.viewDimension, TextureViewDimension::Cube);
    auto& ts = std::get<StorageTextureBindingLayout>(entries[6].bindingMember);
    // Access, format and dimension are all read off the WGSL type
    // `texture_storage_2d_array<rgba8unorm, write>`.
    EXPECT_EQ(ts.access, StorageTextureAccess::WriteOnly);
    EXPECT_EQ(ts.format, TexelFormat::RGBA8unorm);
    EXPECT_EQ(ts.viewDimension, TextureViewDimension::TwoDimensionalArray);
    EXPECT_EQ(std::get<SamplerBindingLayout>(entries[7].bindingMember).type, SamplerBindingType::Comparison);

    // The companion of rw: a uniform u32 after the group's resources, named after its resource.
    auto& length = std::get<BufferBindingLayout>(entries[8].bindingMember);
    EXPECT_EQ(length.type, BufferBindingType::Uniform);
    EXPECT_EQ(length.minBindingSize, 4u);
    EXPECT_EQ(text(entries[8].name), "__global0_ArrayLength");
    EXPECT_EQ(entries[8].binding, 8u);
    // No `@binding` in the source stands behind this entry, so the source number is simply its id
    // again.
    EXPECT_EQ(entries[8].wgslBinding, 8u);
    EXPECT_EQ(text(entries[9].name), "__global1_ArrayLength");
    EXPECT_EQ(entries[9].binding, 9u);
}

// Code that reads a default layout has to take the length id from the vertex field whichever stage
// it works for. This fragment entry point shows it: the id 1, right after the one resource at id
// 0, is in the vertex field and the fragment field is empty.
TEST(DefaultLayoutMembers, LengthMemberIdIsWrittenInTheVertexFieldForEveryStage)
{
    CheckedModule checked("@group(0) @binding(0) var<storage, read> a: array<f32>;\n"
                    "@fragment fn main() -> @location(0) vec4<f32> { return vec4<f32>(a[0]); }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto outcome = prepareWith(checked.module(), "main", nullptr);
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
    auto& entries = record(outcome, "main").defaultLayout->bindGroupLayouts[0].entries;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].vertexLengthMemberId, std::optional<uint32_t>(1));
    EXPECT_FALSE(entries[0].fragmentLengthMemberId);
}

// The groups of a default layout follow the iteration order of the table of groups, which is made by adding
// the groups in declaration order: the order depends on the foundation's integer hashing, not on the numbers.
TEST(DefaultLayoutOrder, GroupsFollowTheTableOrder)
{
    // The numbers are mixed up on purpose of the check: declaration order, numeric order and table
    // order all differ, so the test can tell which of them the layout follows.
    const uint32_t declared[] = { 3, 0, 5, 1, 7, 2, 6, 4 };
    std::string source;
    std::string uses;
    for (auto group : declared) {
        auto name = "u" + std::to_string(group);
        source += "@group(" + std::to_string(group) + ") @binding(0) var<uniform> " + name + ": vec4<f32>;\n";
        // Every uniform is read in `main`, because an unused one would drop its group from the
        // layout.
        uses += "_ = " + name + "; ";
    }
    source += "@compute @workgroup_size(1) fn main() { " + uses + "}";
    CheckedModule checked(source, deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto outcome = prepareWith(checked.module(), "main", nullptr);
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);

    std::vector<uint32_t> order;
    for (auto& group : record(outcome, "main").defaultLayout->bindGroupLayouts)
        order.push_back(group.group);

    // A stand-alone copy of the table, used to work out the order independently. Iteration order
    // depends on the hash of the key and on the insertions, so the key must be 64 bits wide and
    // the groups must be added in declaration order, as below.
    Orrin::HashMap<uint64_t, Orrin::Vector<std::pair<uint32_t, Orrin::String>>> table;
    for (auto group : declared)
        table.ensure(group, [] { return Orrin::Vector<std::pair<uint32_t, Orrin::String>> { }; });
    std::vector<uint32_t> tableOrder;
    for (auto& group : table)
        tableOrder.push_back(static_cast<uint32_t>(group.key));
    // This holds for whatever order the hash table gives. The literal list after it pins the order
    // of today, so a change to the hashing makes only that second check fail.
    EXPECT_EQ(order, tableOrder);
    // As the table iterates today: neither declaration nor numeric order.
    EXPECT_EQ(order, (std::vector<uint32_t> { 5, 1, 7, 3, 0, 2, 6, 4 }));

    // The parameters of the entry point come in the same order.
    auto prepared = dump(checked.module());
    // Each parameter must be found further on than the one before it. Starting from 0 is fine for
    // the first, since the text of the function's head stands in front of its parameters.
    size_t previous = 0;
    for (auto group : order) {
        // The structure's name ends in the index of the entry point and then the group: for group
        // 5 of the first entry point the text is `@group(5) __ArgumentBuffer_5:
        // __ArgumentBufferT_0_5`.
        auto at = prepared.find("@group(" + std::to_string(group) + ") __ArgumentBuffer_" + std::to_string(group) + ": __ArgumentBufferT_0_" + std::to_string(group));
        // Has to end the test, because a missing parameter would leave `previous` at npos, and
        // each later comparison would fail for no reason of its own.
        ASSERT_NE(at, std::string::npos) << group;
        EXPECT_GT(at, previous) << group;
        previous = at;
    }
}

// Prepares two entry points in one go. They share `u`, yet each gets a layout and a structure with
// only the resources it uses, so the same variable appears as a member of both structures.
TEST(DefaultLayoutOrder, EachEntryPointGetsItsOwnLayoutAndStructures)
{
    CheckedModule checked("@group(0) @binding(0) var<uniform> u: vec4<f32>;\n@group(0) @binding(1) var<uniform> v: vec4<f32>;\n"
                    "@compute @workgroup_size(1) fn first() { _ = u; }\n@compute @workgroup_size(1) fn second() { _ = v; _ = u; }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    Orrin::HashMap<Orrin::String, PipelineLayout*> layouts;
    // A null layout asks for the default layout of that entry point.
    layouts.add(string("first"), nullptr);
    layouts.add(string("second"), nullptr);
    auto outcome = prepare(checked.module(), layouts);
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
    EXPECT_EQ(record(outcome, "first").defaultLayout->bindGroupLayouts[0].entries.size(), 1u);
    EXPECT_EQ(record(outcome, "second").defaultLayout->bindGroupLayouts[0].entries.size(), 2u);
    EXPECT_EQ(record(outcome, "first").argumentBufferMemberCount, 1u);
    EXPECT_EQ(record(outcome, "second").argumentBufferMemberCount, 2u);
    auto prepared = dump(checked.module());
    EXPECT_NE(prepared.find("struct __ArgumentBufferT_0_0 {\n    @binding(0) global0: vec4<f32>&\n}"), std::string::npos) << prepared;
    // `second` reads `v` before `u`, but the members still follow the bindings: `u`, named
    // global0, stays at id 0 and `v` gets id 1.
    EXPECT_NE(prepared.find("struct __ArgumentBufferT_1_0 {\n    @binding(0) global0: vec4<f32>&,\n    @binding(1) global1: vec4<f32>&\n}"), std::string::npos) << prepared;
}

// The number in a structure's name is the position of the entry point in the module, not its
// position among the prepared ones. `second` is prepared alone and is still number 1, so its
// structure is `__ArgumentBufferT_1_0`.
TEST(DefaultLayoutOrder, SkippedEntryPointsStillCountInStructureNames)
{
    CheckedModule checked("@group(0) @binding(0) var<uniform> u: vec4<f32>;\n"
                    "@compute @workgroup_size(1) fn first() { _ = u; }\n@compute @workgroup_size(1) fn second() { _ = u; }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto outcome = prepareWith(checked.module(), "second", nullptr);
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
    // The skipped entry point gets no record at all, not an empty one.
    EXPECT_EQ(std::get<PrepareResult>(outcome).entryPoints.size(), 1u);
    auto prepared = dump(checked.module());
    EXPECT_NE(prepared.find("@group(0) __ArgumentBuffer_0: __ArgumentBufferT_1_0"), std::string::npos) << prepared;
    EXPECT_EQ(prepared.find("__ArgumentBufferT_0_"), std::string::npos) << prepared;
}

// ----- reflection records filled with the layouts -----

TEST(Reflection, SpecializationConstantsAreKeyedByIdOrSourceName)
{
    // Four overrides cover both kinds of key: `a` and `h` have an `@id` and are filed under "7"
    // and "2", while `flag` is filed under its own name. `flag` and `h` have no initializer and
    // are given no value here, and preparation must still succeed, because values are first needed
    // at generation.
    CheckedModule checked("@id(7) override a: u32 = 1u;\noverride flag: bool;\noverride unused: f32 = 1.0;\n"
                    "@id(2) override h: i32;\n"
                    "@compute @workgroup_size(1) fn main() { _ = a; _ = flag; _ = h; }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto outcome = prepareWith(checked.module(), "main", nullptr);
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
    auto& constants = record(outcome, "main").specializationConstants;
    // `unused` is declared but not read by the entry point, so three of the four overrides are
    // recorded.
    EXPECT_EQ(constants.size(), 3u);

    struct Row {
        const char* key;
        Reflection::SpecializationConstantType type;
        bool hasInitializer;
    };
    const Row rows[] = {
        { "7", Reflection::SpecializationConstantType::U32, true },
        { "flag", Reflection::SpecializationConstantType::Bool, false },
        { "2", Reflection::SpecializationConstantType::I32, false },
    };
    for (auto& row : rows) {
        auto found = constants.find(string(row.key));
        // Ends the test before `found` is dereferenced when the key is missing.
        ASSERT_TRUE(found != constants.end()) << row.key;
        EXPECT_EQ(found->value.type, row.type) << row.key;
        EXPECT_EQ(!!found->value.initializer, row.hasInitializer) << row.key;
        // The mangled name is the one the Metal text uses, never the source name.
        EXPECT_EQ(text(found->value.mangledName).rfind("global", 0), 0u) << row.key;
    }
    EXPECT_FALSE(constants.contains(string("unused")));
}

// The constants are collected per entry point: the override that `first` reads must not show up in
// the record of `second`, although both are prepared together from one module.
TEST(Reflection, OverrideReadByOneEntryPointOnly)
{
    CheckedModule checked("override a: u32 = 1u;\n@compute @workgroup_size(1) fn first() { _ = a; }\n@compute @workgroup_size(1) fn second() { }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    Orrin::HashMap<Orrin::String, PipelineLayout*> layouts;
    layouts.add(string("first"), nullptr);
    layouts.add(string("second"), nullptr);
    auto outcome = prepare(checked.module(), layouts);
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
    EXPECT_TRUE(record(outcome, "first").specializationConstants.contains(string("a")));
    EXPECT_TRUE(record(outcome, "second").specializationConstants.isEmpty());
}

// `declarations` go to module scope and `uses` into the body of `main`; `expected` is the total in
// bytes.
struct WorkgroupSizeCase {
    const char* declarations;
    const char* uses;
    uint64_t expected;
};

// The first row tells rounding each variable from rounding the sum: the f32 takes 4 bytes and
// becomes 16, the array of five u32 takes 20 and becomes 32, which gives 48, whereas the plain sum
// of 24 would round to 32. Private variables and workgroup variables that are not used add
// nothing, so the last row gives 0.
const WorkgroupSizeCase workgroupSizeCases[] = {
    { "var<workgroup> a: f32; var<workgroup> b: array<u32, 5>;", "_ = a; _ = b[0];", 48 },
    { "var<workgroup> a: vec3<f32>;", "_ = a;", 16 },
    { "var<workgroup> a: array<f32, 5>; var<private> p: array<f32, 100>;", "_ = a[0]; _ = p[0];", 32 },
    { "var<workgroup> a: atomic<u32>; var<workgroup> unused: array<f32, 64>;", "atomicStore(&a, 1u);", 16 },
    { "var<private> p: f32;", "_ = p;", 0 },
};

// The rows run in a plain loop, so a failed assertion ends the test and the rows after it are not
// tried. The last expectation prints the declarations to show which row it was.
TEST(Reflection, WorkgroupMemorySizeRoundsEachVariableUpTo16)
{
    for (auto& row : workgroupSizeCases) {
        CheckedModule checked(std::string(row.declarations) + "\n@compute @workgroup_size(1) fn main() { " + row.uses + " }", deviceConfiguration());
        ASSERT_TRUE(checked.succeeded()) << checked.error();
        auto outcome = prepareWith(checked.module(), "main", nullptr);
        ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
        EXPECT_EQ(record(outcome, "main").workgroupMemorySize, row.expected) << row.declarations;
    }
}


// ----- the checks that wait for override values -----

const PrepareTestSupport::DeferredCheckCase layoutDeferredCases[] = {
    { "WorkgroupAtTheLimit", "var<workgroup> a: array<f32, 4096>;\n@compute @workgroup_size(1) fn main() { a[0] = 1.0; }", { }, "", 2 },
    { "WorkgroupOverTheLimit", "var<workgroup> a: array<f32, 4096>;\nvar<workgroup> b: f32;\n@compute @workgroup_size(1) fn main() { a[0] = b; }", { },
        "The combined byte size of all variables in the workgroup address space exceeds 16384 bytes", 2 },
    { "UnusedWorkgroupDoesNotCount", "var<workgroup> a: array<f32, 4096>;\nvar<workgroup> b: f32;\n@compute @workgroup_size(1) fn main() { a[0] = 1.0; }", { }, "", 2 },
    { "OverrideSizedWorkgroupWithItsDefault", "override n: u32 = 16;\nvar<workgroup> a: array<f32, n>;\n@compute @workgroup_size(1) fn main() { a[0] = 1.0; }", { }, "", 2 },
    { "OverrideSizedWorkgroupWithItsValue", "override n: u32 = 16;\nvar<workgroup> a: array<f32, n>;\n@compute @workgroup_size(1) fn main() { a[0] = 1.0; }",
        { { "n", 4097 } }, "The combined byte size of all variables in the workgroup address space exceeds 16384 bytes", 2 },
    { "PrivateAtTheLimit", "var<private> a: array<f32, 8192>;\n@compute @workgroup_size(1) fn main() { a[0] = 1.0; }", { }, "", 2 },
    { "PrivateOverTheLimit", "var<private> a: array<f32, 8192>;\nvar<private> b: f32;\n@compute @workgroup_size(1) fn main() { a[0] = b; }", { },
        "The combined byte size of all variables in the private address space exceeds 32768 bytes", 2 },
};

using PrepareTestSupport::DeferredChecks;
// Adds the table above to a suite whose fixture comes from PrepareTestSupport. The using
// declaration is needed because the macro pastes the suite's name into identifiers and cannot take
// a qualified one. The limits are inclusive: 4096 f32 make exactly 16384 bytes and pass, one more
// f32 fails, and so does `n` = 4097 with 16388 bytes. For private variables 8192 f32 make exactly
// 32768 bytes.
INSTANTIATE_TEST_SUITE_P(GlobalVariableLayouts, DeferredChecks, testing::ValuesIn(layoutDeferredCases), [](auto& info) { return std::string(info.param.name); });

// An initializer that only override values can give is evaluated again by generate: one more check.
TEST(DeferredChecksRegistration, OverrideInitializerAddsACheck)
{
    // Returns how many checks the preparation adds to the module for a given initializer of `p`.
    // Both calls use the same shader apart from that initializer, and `o` is read in either case,
    // so a difference in the result can come only from the initializer.
    auto registered = [](const char* initializer) {
        CheckedModule checked(std::string("override o: f32 = 2.0;\nvar<private> p: f32 = ") + initializer + ";\n"
            "@compute @workgroup_size(1) fn main() { _ = p; _ = o; }", deviceConfiguration());
        // Expectations are used throughout the lambda because the fatal assertions return without
        // a value, which does not compile in a function that returns a size_t.
        EXPECT_TRUE(checked.succeeded()) << checked.error();
        // Checks may already be registered before preparation starts, so only the growth is
        // counted.
        size_t before = checked.module().overrideValidations().size();
        auto outcome = prepareWith(checked.module(), "main", nullptr);
        EXPECT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
        size_t added = checked.module().overrideValidations().size() - before;
        // Runs generation as well, so that the added checks are not just counted but also pass
        // with the default value of `o`.
        EXPECT_EQ(generateError(checked.module(), outcome), "") << initializer;
        return added;
    };
    size_t constant = registered("1.0");
    // Only a lower bound: the exact number of checks for a constant initializer is not what this
    // test is about. The next line compares with the number found here, so it goes on working when
    // preparation registers further common checks.
    EXPECT_GE(constant, 2u);
    EXPECT_EQ(registered("o"), constant + 1);
}

} // namespace

namespace {

using namespace LayoutTestSupport;
using namespace WGSL;

// ----- the caller's layout -----

const Orrin::OptionSet<ShaderStage> allStages { ShaderStage::Vertex, ShaderStage::Fragment, ShaderStage::Compute };

// No dynamic offset, and a minimum binding size of 0. The 0 matters to the tests below:
// preparation writes the variable's size into an entry it matches, and an entry left alone can be
// told by its 0.
BufferBindingLayout buffer(BufferBindingType type) { return BufferBindingLayout { type, false, 0 }; }
SamplerBindingLayout sampler(SamplerBindingType type) { return SamplerBindingLayout { type }; }
// The defaults describe a plain single-sampled 2D texture, so a row in the tables spells out only
// what it wants to differ.
TextureBindingLayout texture(TextureSampleType sampleType, TextureViewDimension dimension = TextureViewDimension::TwoDimensional, bool multisampled = false)
{
    return TextureBindingLayout { sampleType, dimension, multisampled };
}
// The defaults fit the `texture_storage_2d<rgba8unorm, ...>` declarations in the table, so a row
// changes just one property at a time.
StorageTextureBindingLayout storageTexture(StorageTextureAccess access, TexelFormat format = TexelFormat::RGBA8unorm, TextureViewDimension dimension = TextureViewDimension::TwoDimensional)
{
    return StorageTextureBindingLayout { access, format, dimension };
}

// One resource against one layout entry at the same binding. Since the binding always fits, the
// outcome depends only on whether the type of the variable agrees with the member.
struct MismatchCase {
    const char* name;
    // The text up to the semicolon, without the attributes, which the test puts in front. The
    // variable must be called `r`, because the body of the entry point names it.
    const char* declarations; // bound at @group(0) @binding(0) as `r`, used by a compute entry point
    BindingMember member;
    // The whole message and not a part of it, so a row also fixes which check speaks first when
    // several could fail.
    const char* expected; // empty: prepare succeeds
};

// A macro and not a constant, because adjacent string literals are joined at compile time and a
// variable could not be joined that way.
#define INCOMPATIBLE "Shader is incompatible with layout pipeline: "

// The rows with an empty message show where the match is looser than equality: an f32 texture fits
// both Float and UnfilterableFloat, and a write-only storage texture fits a read-write entry,
// while a read-only one does not fit a write-only entry. Buffers have no such slack: a read-only
// storage variable is refused by a read-write entry and the other way round. UndefinedSampleType
// casts a number outside the enumeration to reach the text for unknown values.
const MismatchCase mismatchCases[] = {
    { "Texture2dAgainst2dArray", "var r: texture_2d<f32>", texture(TextureSampleType::Float, TextureViewDimension::TwoDimensionalArray),
        INCOMPATIBLE "viewDimensions don't match: Texture2d, bindingViewDimension = 2d_array, multisampled = no, bindingSampleType = Float" },
    { "Texture2dMatches", "var r: texture_2d<f32>", texture(TextureSampleType::Float), "" },
    { "UnfilterableFloatAcceptsF32", "var r: texture_2d<f32>", texture(TextureSampleType::UnfilterableFloat), "" },
    { "CubeArrayAgainstCube", "var r: texture_cube_array<f32>", texture(TextureSampleType::Float, TextureViewDimension::Cube),
        INCOMPATIBLE "viewDimensions don't match: Texture2d, bindingViewDimension = cube, multisampled = no, bindingSampleType = Float" },
    { "Texture3dWithDepthSampleType", "var r: texture_3d<f32>", texture(TextureSampleType::Depth, TextureViewDimension::ThreeDimensional),
        INCOMPATIBLE "viewDimensions don't match: Texture3d, bindingViewDimension = 3d, multisampled = no, bindingSampleType = Depth" },
    { "UnsignedTextureAgainstSignedInt", "var r: texture_2d<u32>", texture(TextureSampleType::SignedInt),
        INCOMPATIBLE "element types don't match: sampleType SignedInt, primitive->kind uint32" },
    { "SignedTextureAgainstFloat", "var r: texture_2d<i32>", texture(TextureSampleType::Float),
        INCOMPATIBLE "element types don't match: sampleType Float, primitive->kind int32" },
    { "UndefinedSampleType", "var r: texture_2d<f32>", texture(static_cast<TextureSampleType>(9)),
        INCOMPATIBLE "element types don't match: sampleType Undefined, primitive->kind f32" },
    { "MultisampledAgainstSingle", "var r: texture_multisampled_2d<f32>", texture(TextureSampleType::Float),
        INCOMPATIBLE "types don't match: WGSL type TextureMultisampled target type Texture" },
    { "SingleAgainstMultisampled", "var r: texture_2d<f32>", texture(TextureSampleType::Float, TextureViewDimension::TwoDimensional, true),
        INCOMPATIBLE "types don't match: WGSL type Texture target type TextureMultisampled" },
    { "DepthTextureAgainstUnfilterableFloat", "var r: texture_depth_2d", texture(TextureSampleType::UnfilterableFloat),
        INCOMPATIBLE "depth validation failed: UnfilterableFloat" },
    { "DepthTextureAgainstDepthCube", "var r: texture_depth_2d", texture(TextureSampleType::Depth, TextureViewDimension::Cube),
        INCOMPATIBLE "viewDimensions don't match: TextureDepth2d, textureBinding view dimension cube, multisampled = no" },
    { "DepthMultisampledMatches", "var r: texture_depth_multisampled_2d", texture(TextureSampleType::Depth, TextureViewDimension::TwoDimensional, true), "" },
    { "SamplerAgainstBuffer", "var r: sampler", buffer(BufferBindingType::Uniform), INCOMPATIBLE "WGSL variable is not a buffer" },
    { "UniformAgainstStorage", "var<uniform> r: vec4<f32>", buffer(BufferBindingType::Storage), INCOMPATIBLE "variableAddressSpace != entryAddressSpace" },
    { "ReadOnlyStorageAgainstStorage", "var<storage, read> r: vec4<f32>", buffer(BufferBindingType::Storage), INCOMPATIBLE "variableAccessMode != entryAccessMode" },
    { "ReadWriteStorageAgainstReadOnly", "var<storage, read_write> r: vec4<f32>", buffer(BufferBindingType::ReadOnlyStorage), INCOMPATIBLE "variableAccessMode != entryAccessMode" },
    { "StorageAgainstUniform", "var<storage, read> r: vec4<f32>", buffer(BufferBindingType::Uniform), INCOMPATIBLE "variableAddressSpace != entryAddressSpace" },
    { "UniformMatches", "var<uniform> r: vec4<f32>", buffer(BufferBindingType::Uniform), "" },
    { "UniformAgainstSampler", "var<uniform> r: vec4<f32>", sampler(SamplerBindingType::Filtering), INCOMPATIBLE "WGSL variable is not a sampler" },
    { "SamplerAgainstComparison", "var r: sampler", sampler(SamplerBindingType::Comparison), INCOMPATIBLE "WGSL variable is not a sampler" },
    { "ComparisonSamplerMatches", "var r: sampler_comparison", sampler(SamplerBindingType::Comparison), "" },
    { "TextureAgainstExternal", "var r: texture_2d<f32>", ExternalTextureBindingLayout { }, INCOMPATIBLE "WGSL variable is not an external texture" },
    { "WriteOnlyAgainstReadWrite", "var r: texture_storage_2d<rgba8unorm, write>", storageTexture(StorageTextureAccess::ReadWrite), "" },
    { "ReadOnlyAgainstWriteOnly", "var r: texture_storage_2d<rgba8unorm, read>", storageTexture(StorageTextureAccess::WriteOnly),
        INCOMPATIBLE "WGSL variable is not a storage texture" },
    { "StorageTextureFormatDiffers", "var r: texture_storage_2d<rgba8unorm, write>", storageTexture(StorageTextureAccess::WriteOnly, TexelFormat::RGBA8sint),
        INCOMPATIBLE "WGSL variable is not a storage texture" },
    { "StorageTextureDimensionDiffers", "var r: texture_storage_2d<rgba8unorm, write>", storageTexture(StorageTextureAccess::WriteOnly, TexelFormat::RGBA8unorm, TextureViewDimension::ThreeDimensional),
        INCOMPATIBLE "WGSL variable is not a storage texture" },
};

class CallerLayoutMismatch : public testing::TestWithParam<MismatchCase> { };

// Besides the message, checks that preparing leaves no trace: the module is dumped before,
// prepared against the row's layout in an inner scope, and dumped again after that scope has
// ended.
TEST_P(CallerLayoutMismatch, ReportsTheDetail)
{
    auto& testCase = GetParam();
    // The assignment `_ = r` is what makes the resource used. An unused variable would not be
    // matched against the layout.
    CheckedModule checked(std::string("@group(0) @binding(0) ") + testCase.declarations + ";\n@compute @workgroup_size(1) fn main() { _ = r; }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto before = dump(checked.module());
    // Not const, since preparation fills in the minimum binding size of entries it matches. It is
    // declared outside the inner scope and so outlives the outcome that was made with it.
    auto layout = layoutOf({ { entry(0, testCase.member, 0) } });
    {
        // The scope is essential: the changes to the tree last as long as `outcome`, and are taken
        // back when it is destroyed at the closing brace. Without the braces the second dump would
        // still show the prepared tree in the rows that succeed.
        auto outcome = prepareWith(checked.module(), "main", &layout);
        EXPECT_EQ(prepareError(outcome), testCase.expected);
        // Null for the rows that succeed, which have no span to look at.
        if (auto* error = std::get_if<Error>(&outcome)) {
            // The error has an empty span, because it concerns the fit with the layout and points
            // to no place in the source.
            EXPECT_EQ(error->span().line, 0u);
            EXPECT_EQ(error->span().length, 0u);
        }
    }
    // Failed or not, the tree is as it was once the preparation is gone.
    EXPECT_EQ(dump(checked.module()), before);
}

INSTANTIATE_TEST_SUITE_P(Layouts, CallerLayoutMismatch, testing::ValuesIn(mismatchCases), [](auto& info) { return std::string(info.param.name); });

// A whole layout against a shader, for faults that lie in which entries there are, in their ids,
// or in how two of them go together, and not in the type of a single member.
struct LayoutShapeCase {
    const char* name;
    const char* source;
    // A function and not a value, so each run builds a layout of its own; preparation writes into
    // the layout it is given. It also keeps the building out of static initialization.
    std::function<PipelineLayout()> layout;
    const char* expected;
};

// In a call of `entry` the binding comes first, then the member, its id, the stages and the id of
// the length member. A resource without a usable entry gives the bare message, and a fault within
// the layout adds a detail. In LengthMemberIdClashesWithAMember `a` has id 0 with its length at 1,
// and `v` also asks for 1, so 1 is reported. PlaceholdersClashToo puts the clash in group 0, which
// the shader does not use, and it is refused all the same.
const LayoutShapeCase layoutShapeCases[] = {
    { "EntryInvisibleToTheStage", "@group(0) @binding(0) var<uniform> u: vec4<f32>;\n@compute @workgroup_size(1) fn main() { _ = u; }",
        [] { return layoutOf({ { entry(0, buffer(BufferBindingType::Uniform), 0, { ShaderStage::Fragment }) } }); },
        "Shader is incompatible with layout pipeline" },
    { "GroupWithoutLayout", "@group(1) @binding(0) var<uniform> u: vec4<f32>;\n@compute @workgroup_size(1) fn main() { _ = u; }",
        [] { return layoutOf({ { entry(0, buffer(BufferBindingType::Uniform), 0) } }); },
        "Shader is incompatible with layout pipeline" },
    { "BindingWithoutEntry", "@group(0) @binding(1) var<uniform> u: vec4<f32>;\n@compute @workgroup_size(1) fn main() { _ = u; }",
        [] { return layoutOf({ { entry(0, buffer(BufferBindingType::Uniform), 0) } }); },
        "Shader is incompatible with layout pipeline" },
    { "ArrayLengthNeedsALengthMember", "@group(0) @binding(0) var<storage, read_write> a: array<u32>;\n@compute @workgroup_size(1) fn main() { a[0] = 1u; }",
        [] { return layoutOf({ { entry(0, buffer(BufferBindingType::Storage), 0) } }); },
        "Shader is incompatible with layout pipeline" },
    { "ArrayLengthWithALengthMember", "@group(0) @binding(0) var<storage, read_write> a: array<u32>;\n@compute @workgroup_size(1) fn main() { a[0] = 1u; }",
        [] { return layoutOf({ { entry(0, buffer(BufferBindingType::Storage), 0, allStages, 1) } }); },
        "" },
    // Two members at one id cannot share the host's argument buffer; the layout is refused.
    { "DuplicateMemberIds", "@group(0) @binding(0) var<uniform> u: vec4<f32>;\n@group(0) @binding(1) var<uniform> v: vec4<f32>;\n"
        "@compute @workgroup_size(1) fn main() { _ = u; _ = v; }",
        [] { return layoutOf({ { entry(0, buffer(BufferBindingType::Uniform), 2), entry(1, buffer(BufferBindingType::Uniform), 2) } }); },
        "Shader is incompatible with layout pipeline: argument buffer member id 2 is used more than once in @group(0)" },
    { "LengthMemberIdClashesWithAMember", "@group(0) @binding(0) var<storage, read_write> a: array<u32>;\n@group(0) @binding(1) var<uniform> v: vec4<f32>;\n"
        "@compute @workgroup_size(1) fn main() { a[0] = 1u; _ = v; }",
        [] { return layoutOf({ { entry(0, buffer(BufferBindingType::Storage), 0, allStages, 1), entry(1, buffer(BufferBindingType::Uniform), 1) } }); },
        "Shader is incompatible with layout pipeline: argument buffer member id 1 is used more than once in @group(0)" },
    { "PlaceholdersClashToo", "@group(1) @binding(0) var<uniform> u: vec4<f32>;\n@compute @workgroup_size(1) fn main() { _ = u; }",
        [] { return layoutOf({ { entry(0, buffer(BufferBindingType::Uniform), 0), entry(1, sampler(SamplerBindingType::Filtering), 0) }, { entry(0, buffer(BufferBindingType::Uniform), 0) } }); },
        "Shader is incompatible with layout pipeline: argument buffer member id 0 is used more than once in @group(0)" },
    { "TwoEntriesForOneBinding", "@group(0) @binding(0) var<uniform> u: vec4<f32>;\n@compute @workgroup_size(1) fn main() { _ = u; }",
        [] { return layoutOf({ { entry(0, buffer(BufferBindingType::Uniform), 0), entry(0, buffer(BufferBindingType::Uniform), 1) } }); },
        "Shader is incompatible with layout pipeline: @group(0) @binding(0) is described by more than one entry" },
    { "FilteringSamplerWithDepthTexture",
        "@group(0) @binding(0) var t: texture_depth_2d;\n@group(0) @binding(1) var s: sampler;\n"
        "@fragment fn main() -> @location(0) vec4<f32> { return vec4<f32>(textureSample(t, s, vec2<f32>())); }",
        [] { return layoutOf({ { entry(0, texture(TextureSampleType::Depth), 0), entry(1, sampler(SamplerBindingType::Filtering), 1) } }); },
        "Shader is incompatible with layout pipeline: entry point 'main' uses the filtering sampler at @group(0) @binding(1) with the texture at @group(0) @binding(0), whose sample type is Depth" },
    { "FilteringSamplerWithUnfilterableTexture",
        "@group(1) @binding(2) var t: texture_2d<f32>;\n@group(0) @binding(1) var s: sampler;\n"
        "@fragment fn main() -> @location(0) vec4<f32> { return textureSample(t, s, vec2<f32>()); }",
        [] { return layoutOf({ { entry(1, sampler(SamplerBindingType::Filtering), 0) }, { entry(2, texture(TextureSampleType::UnfilterableFloat), 0) } }); },
        "Shader is incompatible with layout pipeline: entry point 'main' uses the filtering sampler at @group(0) @binding(1) with the texture at @group(1) @binding(2), whose sample type is UnfilterableFloat" },
    { "NonFilteringSamplerWithUnfilterableTexture",
        "@group(0) @binding(0) var t: texture_2d<f32>;\n@group(0) @binding(1) var s: sampler;\n"
        "@fragment fn main() -> @location(0) vec4<f32> { return textureSample(t, s, vec2<f32>()); }",
        [] { return layoutOf({ { entry(0, texture(TextureSampleType::UnfilterableFloat), 0), entry(1, sampler(SamplerBindingType::NonFiltering), 1) } }); },
        "" },
    { "FilteringSamplerWithFloatTexture",
        "@group(0) @binding(0) var t: texture_2d<f32>;\n@group(0) @binding(1) var s: sampler;\n"
        "@fragment fn main() -> @location(0) vec4<f32> { return textureSample(t, s, vec2<f32>()); }",
        [] { return layoutOf({ { entry(0, texture(TextureSampleType::Float), 0), entry(1, sampler(SamplerBindingType::Filtering), 1) } }); },
        "" },
};

class CallerLayoutShape : public testing::TestWithParam<LayoutShapeCase> { };

// Follows the same pattern as ReportsTheDetail: dump, prepare in an inner scope, dump again.
// Layouts refused halfway, such as those with clashing ids, must leave the tree unchanged too.
TEST_P(CallerLayoutShape, ChecksTheLayout)
{
    auto& testCase = GetParam();
    CheckedModule checked(testCase.source, deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto before = dump(checked.module());
    // Built outside the inner scope, so that the layout is still there when the outcome is
    // destroyed.
    auto layout = testCase.layout();
    {
        auto outcome = prepareWith(checked.module(), "main", &layout);
        EXPECT_EQ(prepareError(outcome), testCase.expected);
    }
    EXPECT_EQ(dump(checked.module()), before);
}

INSTANTIATE_TEST_SUITE_P(Layouts, CallerLayoutShape, testing::ValuesIn(layoutShapeCases), [](auto& info) { return std::string(info.param.name); });

// Every sampling builtin that takes a plain sampler hands its texture and sampler to the pair check, so a
// filtering sampler with an unfilterable-float texture is refused through each of them, and the same call
// with a filterable texture is not. (The comparison builtins take a comparison sampler, which only a
// comparison entry fits, so the check never concerns them.)
struct SamplingCallCase {
    // Serves as the test's name as well, so it has to be unique in the table and a valid
    // identifier.
    const char* builtin;
    // The complete call, in terms of the texture `t` and the sampler `s` that the test declares.
    // It has to give a vec4<f32>, which the entry point returns.
    const char* call;
};

// The last row differs in shape: `textureGather` has the component as its first argument, so the
// texture and the sampler come one place later than in the other calls.
const SamplingCallCase samplingCallCases[] = {
    { "textureSample", "textureSample(t, s, vec2<f32>())" },
    { "textureSampleBias", "textureSampleBias(t, s, vec2<f32>(), 0.0)" },
    { "textureSampleLevel", "textureSampleLevel(t, s, vec2<f32>(), 0.0)" },
    { "textureSampleGrad", "textureSampleGrad(t, s, vec2<f32>(), vec2<f32>(), vec2<f32>())" },
    { "textureSampleBaseClampToEdge", "textureSampleBaseClampToEdge(t, s, vec2<f32>())" },
    { "textureGather", "textureGather(0, t, s, vec2<f32>())" },
};

class CallerLayoutSampling : public testing::TestWithParam<SamplingCallCase> { };

// Prepares one module twice, with layouts that differ only in the sample type of the texture. The
// refusal in the first half and the success in the second can therefore be due to nothing but that
// type.
TEST_P(CallerLayoutSampling, FilteringSamplerNeedsAFilterableTexture)
{
    std::string source = std::string("@group(1) @binding(2) var t: texture_2d<f32>;\n@group(0) @binding(1) var s: sampler;\n"
                                     "@fragment fn main() -> @location(0) vec4<f32> { return ") + GetParam().call + "; }";
    CheckedModule checked(source, deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    // The sampler is in group 0 and the texture in group 1, so the pair check has to work across
    // groups. Both have member id 0, which is no clash, because ids need to be unique only within
    // a group.
    auto layoutWith = [](TextureSampleType sampleType) {
        return layoutOf({ { entry(1, sampler(SamplerBindingType::Filtering), 0) }, { entry(2, texture(sampleType), 0) } });
    };
    {
        auto layout = layoutWith(TextureSampleType::UnfilterableFloat);
        auto outcome = prepareWith(checked.module(), "main", &layout);
        EXPECT_EQ(prepareError(outcome), "Shader is incompatible with layout pipeline: entry point 'main' uses the filtering sampler at @group(0) @binding(1) with the texture at @group(1) @binding(2), whose sample type is UnfilterableFloat");
    }
    {
        // The outcome of the first block has been destroyed by now, so this preparation starts
        // from the tree as it was checked.
        auto layout = layoutWith(TextureSampleType::Float);
        auto outcome = prepareWith(checked.module(), "main", &layout);
        EXPECT_EQ(prepareError(outcome), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, CallerLayoutSampling, testing::ValuesIn(samplingCallCases), [](auto& info) { return std::string(info.param.builtin); });

// The host fills the argument buffer by the ids of its own layout, so an entry the shader does not
// use must keep its place. If the unused entry at id 0 were dropped, the structure would no longer
// describe what the host wrote. The placeholder for a buffer is printed with the type `void`.
TEST(CallerLayout, PlaceholdersKeepTheHostsIds)
{
    CheckedModule checked("@group(0) @binding(0) var<uniform> unused: vec4<f32>;\n@group(0) @binding(2) var<uniform> u: vec4<f32>;\n"
                    "@fragment fn main() -> @location(0) vec4<f32> { return u; }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto layout = layoutOf({ { entry(0, buffer(BufferBindingType::Uniform), 0, { ShaderStage::Fragment }), entry(2, buffer(BufferBindingType::Uniform), 1, { ShaderStage::Fragment }) } });
    auto outcome = prepareWith(checked.module(), "main", &layout);
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
    auto prepared = dump(checked.module());
    EXPECT_NE(prepared.find("struct __ArgumentBufferT_0_0 {\n    @binding(0) __ArgumentBufferPlaceholder_0: void,\n    @binding(1) global1: vec4<f32>&\n}"), std::string::npos) << prepared;
    // The placeholder counts as a member, although the shader uses only one of the two.
    EXPECT_EQ(record(outcome, "main").argumentBufferMemberCount, 2u);
    // A default layout is recorded only when the caller gives none.
    EXPECT_FALSE(record(outcome, "main").defaultLayout);
    // The matched entry learns the variable's size; the placeholder's entry is left alone.
    EXPECT_EQ(std::get<BufferBindingLayout>(layout.bindGroupLayouts[0].entries[1].bindingMember).minBindingSize, 16u);
    EXPECT_EQ(std::get<BufferBindingLayout>(layout.bindGroupLayouts[0].entries[0].bindingMember).minBindingSize, 0u);
}

// The entries are given out of order and with a gap, to show that the structure is ordered by
// member id and not by entry or binding. Ids 0, 1, 2, 3 and 5 come out; nothing is made up for the
// missing 4.
TEST(CallerLayout, MembersAreSortedByIdAndPlaceholdersAreTyped)
{
    CheckedModule checked("@group(0) @binding(4) var<storage, read_write> a: array<u32>;\n"
                    "@compute @workgroup_size(1) fn main() { a[0] = 1u; }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    // The first entry is the used one: buffer at 5, length at 2. The second gives two
    // placeholders, the texture at 3 and its length at 0. The sampler gives one at 1, and the last
    // is visible to the vertex stage only.
    auto layout = layoutOf({ {
        entry(4, buffer(BufferBindingType::Storage), 5, allStages, 2),
        entry(0, texture(TextureSampleType::SignedInt, TextureViewDimension::Cube), 3, allStages, 0),
        entry(1, sampler(SamplerBindingType::Filtering), 1),
        entry(9, buffer(BufferBindingType::Uniform), 7, { ShaderStage::Vertex }),
    } });
    auto outcome = prepareWith(checked.module(), "main", &layout);
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
    auto& module = checked.module();
    const AST::Structure* structure = nullptr;
    for (auto& declaration : module.declarations()) {
        // The structure is found by its role, since it is not in the source and was added by the
        // preparation. The loop keeps the last match, and there is one here because only one group
        // is used.
        if (auto* candidate = Orrin::dynamicDowncast<AST::Structure>(declaration.get()); candidate && candidate->role() == AST::StructureRole::ArgumentBuffer)
            structure = candidate;
    }
    ASSERT_TRUE(structure);
    EXPECT_EQ(text(structure->name().id()), "__ArgumentBufferT_0_0");
    struct Row {
        const char* name;
        uint32_t id;
        std::string type;
    };
    // Placeholders get a type that follows from the entry: a length becomes `u32`, and the signed
    // cube texture becomes `texture_cube<i32>`. The members in use are references instead, also
    // the length of global0, which the shader reads through the handle address space.
    const Row rows[] = {
        { "__ArgumentBufferPlaceholder_0", 0, "u32" },
        { "__ArgumentBufferPlaceholder_1", 1, "sampler" },
        { "__global0_ArrayLength", 2, "ref<handle, u32, read>" },
        { "__ArgumentBufferPlaceholder_3", 3, "texture_cube<i32>" },
        { "global0", 5, "ref<storage, array<u32>, read_write>" },
    };
    // Ends the test on a difference, as the loop indexes the members by row.
    ASSERT_EQ(structure->members().size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        auto& member = structure->members()[i].get();
        EXPECT_EQ(text(member.name().id()), rows[i].name) << i;
        ASSERT_EQ(member.attributes().size(), 1u);
        auto& binding = Orrin::downcast<AST::BindingAttribute>(member.attributes()[0].get());
        EXPECT_EQ(Orrin::downcast<AST::AbstractIntegerLiteral>(binding.value()).value(), rows[i].id) << i;
        // Generated members have to come with their type already inferred; the assertion also
        // guards the `toString` call below.
        auto* type = member.type().inferredType();
        ASSERT_TRUE(type) << i;
        EXPECT_EQ(text(type->toString()), rows[i].type) << i;
    }
    // The vertex-only entry gives nothing to a compute entry point.
    EXPECT_EQ(record(outcome, "main").argumentBufferMemberCount, 5u);
    // Sorting concerns the members of the structure only: entry 0 of the caller's layout is still
    // the storage buffer, now with the 4 bytes of one u32 element as its minimum size.
    EXPECT_EQ(std::get<BufferBindingLayout>(layout.bindGroupLayouts[0].entries[0].bindingMember).minBindingSize, 4u);
}

// Dynamic offsets depend on the slot set for the stage of the entry point. `a` has a compute slot
// and is read through `__dynamicOffset`, while `u` has just a fragment slot and is read directly
// in this compute shader.
TEST(CallerLayout, DynamicOffsetsComeFromTheLayout)
{
    CheckedModule checked("@group(0) @binding(0) var<storage, read_write> a: vec4<f32>;\n@group(0) @binding(1) var<uniform> u: vec4<f32>;\n"
                    "@compute @workgroup_size(1) fn main() { a = u; }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto layout = layoutOf({ { entry(0, buffer(BufferBindingType::Storage), 0), entry(1, buffer(BufferBindingType::Uniform), 1) } });
    // The slot number goes into the text as it is: slot 3 here becomes the argument `3u` in the
    // call checked below.
    layout.bindGroupLayouts[0].entries[0].computeDynamicOffsetSlot = 3;
    layout.bindGroupLayouts[0].entries[1].fragmentDynamicOffsetSlot = 4;
    auto outcome = prepareWith(checked.module(), "main", &layout);
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
    auto prepared = dump(checked.module());
    // The closing parenthesis is part of the search, so it also checks that the offsets come last,
    // after the argument buffer, and that there is a single parameter for them.
    EXPECT_NE(prepared.find("    @group(0) __ArgumentBuffer_0: __ArgumentBufferT_0_0\n    @group(8) __DynamicOffsets: u32\n)"), std::string::npos) << prepared;
    EXPECT_NE(prepared.find("= __dynamicOffset(__ArgumentBuffer_0.global0, 3u);"), std::string::npos) << prepared;
    // Only the stage's own slot counts.
    EXPECT_NE(prepared.find("var global1: vec4<f32>& = __ArgumentBuffer_0.global1;"), std::string::npos) << prepared;
}

// The counterpart of the test above: a caller's layout whose entries have no slot must produce
// neither the extra parameter nor the call.
TEST(CallerLayout, NoSlotNoDynamicOffsets)
{
    CheckedModule checked("@group(0) @binding(0) var<storage, read_write> a: vec4<f32>;\n@compute @workgroup_size(1) fn main() { a = vec4<f32>(); }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto layout = layoutOf({ { entry(0, buffer(BufferBindingType::Storage), 0) } });
    auto outcome = prepareWith(checked.module(), "main", &layout);
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
    auto prepared = dump(checked.module());
    // Two searches are needed because the parameter and the call are spelled with a different
    // case, so neither name contains the other.
    EXPECT_EQ(prepared.find("__DynamicOffsets"), std::string::npos) << prepared;
    EXPECT_EQ(prepared.find("__dynamicOffset"), std::string::npos) << prepared;
}

} // namespace
