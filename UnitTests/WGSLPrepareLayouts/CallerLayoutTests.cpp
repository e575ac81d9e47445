/*
 * Runs the preparation of a WGSL entry point against a pipeline layout that the caller supplies,
 * and checks which layouts are refused, with what message, and how accepted ones shape the
 * argument buffer. Two tables feed parameterized tests: one sets a single declaration against a
 * single entry, the other pairs whole shaders with whole layouts. The remaining tests look at the
 * rewritten tree itself. In each, the source is type-checked first, the layout is built next, and
 * the entry point `main` is prepared last. The rewrite lasts as long as the outcome object, so the
 * tree must be dumped before that object dies to see it, and after to see it undone.
 */
#include "LayoutTestSupport.h"

#include <functional>
#include <vector>

namespace {

using namespace LayoutTestSupport;
using namespace WGSL;

// Spelled out where an entry also names a length member id, because that argument follows the
// visibility in `entry()` and cannot be given alone.
const Orrin::OptionSet<ShaderStage> allStages { ShaderStage::Vertex, ShaderStage::Fragment, ShaderStage::Compute };

// The minimum binding size starts at zero, so a test that later reads 4 or 16 there knows that
// prepare wrote the number.
BufferBindingLayout buffer(BufferBindingType type) { return BufferBindingLayout { type, false, 0 }; }
SamplerBindingLayout sampler(SamplerBindingType type) { return SamplerBindingLayout { type }; }
// With the defaults this describes a single-sampled 2d texture, the partner of `texture_2d`. A
// case passes further arguments only for the property it wants to differ, which keeps each
// mismatch down to one cause.
TextureBindingLayout texture(TextureSampleType sampleType, TextureViewDimension dimension = TextureViewDimension::TwoDimensional, bool multisampled = false)
{
    return TextureBindingLayout { sampleType, dimension, multisampled };
}
// Format and dimension default to what `texture_storage_2d<rgba8unorm, ...>` declares, so a case
// that passes only the access tests the access alone.
StorageTextureBindingLayout storageTexture(StorageTextureAccess access, TexelFormat format = TexelFormat::RGBA8unorm, TextureViewDimension dimension = TextureViewDimension::TwoDimensional)
{
    return StorageTextureBindingLayout { access, format, dimension };
}

// One variable set against one layout entry. The declaration is written without attributes or
// closing semicolon, since the test puts `@group(0) @binding(0)` before it and `;` after it.
struct MismatchCase {
    const char* name;
    const char* declarations; // bound at @group(0) @binding(0) as `r`, used by a compute entry point
    BindingMember member;
    const char* expected; // empty: prepare succeeds
};

// This has to be a macro: adjacent string literals are joined when compiled, so the prefix and the
// detail become one `const char*`. A named constant could not be put in front of a literal that
// way.
#define INCOMPATIBLE "Shader is incompatible with layout pipeline: "

// Messages are compared whole, so a change to the wording in prepare needs the same change here.
// Storage texture access is not a plain equality test: a `write` declaration is accepted by a
// ReadWrite entry, while a `read` declaration is refused by a WriteOnly one. Buffers are stricter,
// and `read` and `read_write` storage each refuse the other's entry. UndefinedSampleType casts 9,
// which the expected message shows as Undefined, to cover a value the host did not take from the
// enumerators.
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

// Empty on purpose of the pattern: each instance builds its own module and layout, so no state
// passes from one case to the next.
class CallerLayoutMismatch : public testing::TestWithParam<MismatchCase> { };

TEST_P(CallerLayoutMismatch, ReportsTheDetail)
{
    auto& testCase = GetParam();
    // The phony assignment `_ = r` counts as a use of the variable, which brings the binding into
    // the entry point's interface, and it works for buffers, textures and samplers alike. Without
    // a use there would be no variable to compare with the entry. For SamplerAgainstBuffer the
    // first line becomes `@group(0) @binding(0) var r: sampler;`.
    CheckedModule checked(std::string("@group(0) @binding(0) ") + testCase.declarations + ";\n@compute @workgroup_size(1) fn main() { _ = r; }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    // Taken after type checking and before preparation, so any difference found at the end can
    // come only from prepare.
    auto before = dump(checked.module());
    // The outer braces list the groups and the inner ones the entries of a group, so this is one
    // group with one entry: binding 0, the member under test, argument buffer id 0.
    auto layout = layoutOf({ { entry(0, testCase.member, 0) } });
    {
        // The block ends the life of the outcome before the final dump. If it were declared
        // outside, the matching cases would compare against a tree that is still rewritten.
        auto outcome = prepareWith(checked.module(), "main", &layout);
        // A successful preparation gives an empty string here, which lets one comparison serve
        // both the matching and the mismatching cases.
        EXPECT_EQ(prepareError(outcome), testCase.expected);
        // A layout error belongs to no place in the source, so its line and length must both be
        // zero. On success `get_if` returns null and the span checks are skipped.
        if (auto* error = std::get_if<Error>(&outcome)) {
            EXPECT_EQ(error->span().line, 0u);
            EXPECT_EQ(error->span().length, 0u);
        }
    }
    // Failed or not, the tree is as it was once the preparation is gone.
    EXPECT_EQ(dump(checked.module()), before);
}

// The case name becomes part of the test name, so googletest needs it to be unique within the
// table and made of letters and digits only.
INSTANTIATE_TEST_SUITE_P(Layouts, CallerLayoutMismatch, testing::ValuesIn(mismatchCases), [](auto& info) { return std::string(info.param.name); });

// Where the single-declaration table fixes the shader's form, a case here brings its full source
// and a layout with any number of groups and entries. That allows faults that lie between entries,
// or between a texture and the sampler used with it.
struct LayoutShapeCase {
    const char* name;
    const char* source;
    // Called inside the test, so each run starts from a fresh layout. Prepare writes sizes into
    // the layout it receives, and a shared one would carry those changes into the next use.
    std::function<PipelineLayout()> layout;
    // The sentence without a detail is expected when no entry visible to the stage answers the
    // binding, or when a runtime-sized array has no length member. Clashes and sampler faults name
    // the bindings or ids involved.
    const char* expected;
};

// Ids are checked per group and over all entries, used or not: in PlaceholdersClashToo the shader
// touches only group 1, yet two entries of group 0 that share id 0 refuse the layout. Length ids
// count as well, so in LengthMemberIdClashesWithAMember the array's length id 1 meets the
// uniform's member id 1. The sampler rule follows the pair used together in a call, even across
// groups, and refuses a filtering sampler with a Depth or UnfilterableFloat texture. A
// NonFiltering sampler with UnfilterableFloat passes.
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

// Sources may be compute or fragment shaders, but each must call its entry point `main`, the name
// that is looked up here.
TEST_P(CallerLayoutShape, ChecksTheLayout)
{
    auto& testCase = GetParam();
    CheckedModule checked(testCase.source, deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto before = dump(checked.module());
    auto layout = testCase.layout();
    {
        auto outcome = prepareWith(checked.module(), "main", &layout);
        EXPECT_EQ(prepareError(outcome), testCase.expected);
    }
    // This holds for refused layouts too, so an error found partway through preparation must leave
    // no partial rewrite in the module.
    EXPECT_EQ(dump(checked.module()), before);
}

INSTANTIATE_TEST_SUITE_P(Layouts, CallerLayoutShape, testing::ValuesIn(layoutShapeCases), [](auto& info) { return std::string(info.param.name); });

// The host has already fixed the ids of its argument buffer, so a binding the shader declares but
// does not use must still take up its place. Here binding 0 is unused and has id 0, while binding
// 2 is used and has id 1. Dropping the first member would break the agreement between the
// generated structure and the host's buffer.
TEST(CallerLayout, PlaceholdersKeepTheHostsIds)
{
    CheckedModule checked("@group(0) @binding(0) var<uniform> unused: vec4<f32>;\n@group(0) @binding(2) var<uniform> u: vec4<f32>;\n"
                    "@fragment fn main() -> @location(0) vec4<f32> { return u; }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    // The arguments are binding, member, argument buffer id and visibility. Binding 2 gets id 1,
    // so the two numberings cannot be mistaken for each other in the result.
    auto layout = layoutOf({ { entry(0, buffer(BufferBindingType::Uniform), 0, { ShaderStage::Fragment }), entry(2, buffer(BufferBindingType::Uniform), 1, { ShaderStage::Fragment }) } });
    auto outcome = prepareWith(checked.module(), "main", &layout);
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
    auto prepared = dump(checked.module());
    // A placeholder is named after its member id, while `global1` counts the module's variables in
    // order of declaration, `unused` being `global0`.
    EXPECT_NE(prepared.find("struct __ArgumentBufferT_0_0 {\n    @binding(0) __ArgumentBufferPlaceholder_0: void,\n    @binding(1) global1: vec4<f32>&\n}"), std::string::npos) << prepared;
    // Placeholders are counted, since they occupy ids just like real members.
    EXPECT_EQ(record(outcome, "main").argumentBufferMemberCount, 2u);
    EXPECT_FALSE(record(outcome, "main").defaultLayout);
    // The matched entry learns the variable's size; the placeholder's entry is left alone.
    EXPECT_EQ(std::get<BufferBindingLayout>(layout.bindGroupLayouts[0].entries[1].bindingMember).minBindingSize, 16u);
    // Still the zero that `buffer()` put there. No variable was matched with this entry, so there
    // was no type to take a size from.
    EXPECT_EQ(std::get<BufferBindingLayout>(layout.bindGroupLayouts[0].entries[0].bindingMember).minBindingSize, 0u);
}

// The entries arrive with ids 5, 3, 1 and 7 and length ids 2 and 0, deliberately out of order.
// Leaving out 7, which belongs to another stage, the structure must list 0, 1, 2, 3, 5. Id 4
// belongs to nobody, and the gap stays: no member is made up for it.
TEST(CallerLayout, MembersAreSortedByIdAndPlaceholdersAreTyped)
{
    CheckedModule checked("@group(0) @binding(4) var<storage, read_write> a: array<u32>;\n"
                    "@compute @workgroup_size(1) fn main() { a[0] = 1u; }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    // The last argument of an entry, where given, is the id of its length member. The array gets
    // 2, which becomes a real length member. The texture gets 0, and since no variable uses that
    // entry the id is filled with a `u32` placeholder.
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
        // The source declares no structure and the layout has one group, so the role singles out
        // the one structure that prepare added.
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
    // A length member takes its name from the variable it measures, here `global0`. Members in use
    // are references, while placeholders have the plain type their entry describes: SignedInt with
    // a cube dimension gives `texture_cube<i32>`.
    const Row rows[] = {
        { "__ArgumentBufferPlaceholder_0", 0, "u32" },
        { "__ArgumentBufferPlaceholder_1", 1, "sampler" },
        { "__global0_ArrayLength", 2, "ref<handle, u32, read>" },
        { "__ArgumentBufferPlaceholder_3", 3, "texture_cube<i32>" },
        { "global0", 5, "ref<storage, array<u32>, read_write>" },
    };
    // Must stop the test on a difference, because the loop below indexes the members by the number
    // of rows.
    ASSERT_EQ(structure->members().size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        auto& member = structure->members()[i].get();
        EXPECT_EQ(text(member.name().id()), rows[i].name) << i;
        ASSERT_EQ(member.attributes().size(), 1u);
        auto& binding = Orrin::downcast<AST::BindingAttribute>(member.attributes()[0].get());
        EXPECT_EQ(Orrin::downcast<AST::AbstractIntegerLiteral>(binding.value()).value(), rows[i].id) << i;
        // The type is read from the tree because the dump writes `void` for a placeholder, which
        // would hide whether it was typed correctly.
        auto* type = member.type().inferredType();
        ASSERT_TRUE(type) << i;
        EXPECT_EQ(text(type->toString()), rows[i].type) << i;
    }
    // The vertex-only entry gives nothing to a compute entry point.
    EXPECT_EQ(record(outcome, "main").argumentBufferMemberCount, 5u);
    // Prepare leaves the layout's entries in the caller's order, so index 0 is still binding 4
    // even though its member comes last. A runtime-sized array needs room for at least one
    // element, here one `u32` of 4 bytes.
    EXPECT_EQ(std::get<BufferBindingLayout>(layout.bindGroupLayouts[0].entries[0].bindingMember).minBindingSize, 4u);
}

// Each entry can carry a separate dynamic offset slot for each stage. The compute entry point
// should pick up the storage buffer's compute slot 3 and pass over the uniform's fragment slot 4.
TEST(CallerLayout, DynamicOffsetsComeFromTheLayout)
{
    CheckedModule checked("@group(0) @binding(0) var<storage, read_write> a: vec4<f32>;\n@group(0) @binding(1) var<uniform> u: vec4<f32>;\n"
                    "@compute @workgroup_size(1) fn main() { a = u; }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto layout = layoutOf({ { entry(0, buffer(BufferBindingType::Storage), 0), entry(1, buffer(BufferBindingType::Uniform), 1) } });
    layout.bindGroupLayouts[0].entries[0].computeDynamicOffsetSlot = 3;
    layout.bindGroupLayouts[0].entries[1].fragmentDynamicOffsetSlot = 4;
    auto outcome = prepareWith(checked.module(), "main", &layout);
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
    auto prepared = dump(checked.module());
    // The offsets come in as one extra parameter at group 8, placed after the argument buffer.
    EXPECT_NE(prepared.find("    @group(0) __ArgumentBuffer_0: __ArgumentBufferT_0_0\n    @group(8) __DynamicOffsets: u32\n)"), std::string::npos) << prepared;
    // The slot reaches the shader unchanged as the literal `3u`, next to the member whose address
    // it shifts.
    EXPECT_NE(prepared.find("= __dynamicOffset(__ArgumentBuffer_0.global0, 3u);"), std::string::npos) << prepared;
    // Only the stage's own slot counts.
    EXPECT_NE(prepared.find("var global1: vec4<f32>& = __ArgumentBuffer_0.global1;"), std::string::npos) << prepared;
}

// Supplying a layout is not by itself a reason for dynamic offsets: with no slot set, the rewrite
// must add neither the parameter nor the helper call.
TEST(CallerLayout, NoSlotNoDynamicOffsets)
{
    CheckedModule checked("@group(0) @binding(0) var<storage, read_write> a: vec4<f32>;\n@compute @workgroup_size(1) fn main() { a = vec4<f32>(); }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto layout = layoutOf({ { entry(0, buffer(BufferBindingType::Storage), 0) } });
    auto outcome = prepareWith(checked.module(), "main", &layout);
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
    auto prepared = dump(checked.module());
    EXPECT_EQ(prepared.find("__DynamicOffsets"), std::string::npos) << prepared;
    // A separate search is needed because the helper starts with a lower-case `d`, so looking for
    // the parameter's name would not find it.
    EXPECT_EQ(prepared.find("__dynamicOffset"), std::string::npos) << prepared;
}

} // namespace
