/*
 * Checks how shader globals are classified, numbered and given packed structures. The first tests
 * map types to binding types and print enumerators as text. The next runs collectGlobals by itself
 * inside a CompilationScope and reads the maps of the pass directly, while the last goes through a
 * whole preparation with prepareAll. Both of these depend on block scope: the edits live as long
 * as the CompilationScope or the outcome object, and the checks after the closing brace expect the
 * module as it was before.
 */
#include "PrepareTestSupport.h"

#include "WGSL/GlobalVariableRewriterPrivate.h"
#include "WGSL/TypeStore.h"

namespace {

using namespace PrepareTestSupport;
using namespace WGSL;

TEST(BindingTypes, ForEveryKindOfType)
{
    ShaderModule module(string(""), deviceConfiguration());
    auto& types = module.types();
    auto* f32 = types.f32Type();
    struct Row {
        const Type* type;
        BindingType expected;
        const char* name;
    };
    // A null type is accepted and maps to Undefined. Numbers, vectors, arrays and pointers come
    // out as Buffer. The three storage textures share kind and format, so the access mode alone
    // decides between them.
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
        // Looks up the name of the expected value, not of the computed one, so a wrong mapping and
        // a wrong name fail separately.
        EXPECT_EQ(std::string(bindingTypeName(row.expected).characters()), row.name);
    }
    EXPECT_EQ(std::string(bindingTypeName(BindingType::TextureExternal).characters()), "TextureExternal");
    EXPECT_EQ(std::string(bindingTypeName(BindingType::SamplerComparison).characters()), "SamplerComparison");
}

TEST(BindingTypes, PrintedLayoutNames)
{
    // The position in the list is cast to the enumerator, so the order here must follow the enum:
    // index 2 has to print Depth. An enumerator inserted in the middle shifts the later names and
    // fails the test.
    const char* sampleTypes[] = { "Float", "UnfilterableFloat", "Depth", "SignedInt", "UnsignedInt", "Undefined" };
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_EQ(std::string(textureSampleTypeName(static_cast<TextureSampleType>(i)).characters()), sampleTypes[i]);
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
    // Group 0 declares binding 5 before binding 0, so a sorted result cannot come from declaration
    // order. The private variable has no binding and must stay out of both groups.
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
        CompilationScope scope(module);
        Orrin::HashMap<Orrin::String, PipelineLayout*> layouts;
        Orrin::HashMap<Orrin::String, Reflection::EntryPointInformation> records;
        RewriteGlobalVariables pass(module, layouts, records);
        ASSERT_FALSE(pass.collectGlobals());

        auto listOf = [&](uint64_t group) {
            std::vector<std::pair<uint32_t, std::string>> list;
            // The list keeps the iteration order of the map and is not sorted here, so the
            // comparisons below check that order too.
            for (auto& [binding, name] : pass.groupBindingMap.find(group)->value)
                list.emplace_back(binding, text(name));
            return list;
        };
        using List = std::vector<std::pair<uint32_t, std::string>>;
        // Mangling numbers the globals in declaration order: b global0, s global1, a global2, p global3.
        EXPECT_EQ(listOf(0), (List { { 0, "global2" }, { 5, "global0" }, { 6, "__global2_ArrayLength" }, { 7, "__global0_ArrayLength" } }));
        // Group 0 ends at binding 5, so its companions take 6 and 7, in the order of their owners'
        // bindings, 0 then 5. Group 1 ends at 2 and its companion takes 3; a sampler gets one as
        // well.
        EXPECT_EQ(listOf(1), (List { { 2, "global1" }, { 3, "__global1_ArrayLength" } }));
        // Four declared globals and three companions, one for each resource.
        EXPECT_EQ(pass.globals.size(), 7u);
        auto companion = pass.globals.find(string("__global0_ArrayLength"));
        ASSERT_NE(companion, pass.globals.end());
        ASSERT_TRUE(companion->value.resource);
        EXPECT_EQ(companion->value.resource->group, 0u);
        EXPECT_EQ(companion->value.resource->binding, 7u);
        auto& variable = *companion->value.declaration;
        EXPECT_EQ(variable.flavor(), AST::VariableFlavor::Var);
        EXPECT_EQ(variable.storeType(), module.types().u32Type());
        // Binding 7 is kept in the record of the pass alone; the variable node carries no
        // attributes for it.
        EXPECT_FALSE(variable.group() || variable.binding() || variable.maybeInitializer() || variable.maybeQualifier());
        EXPECT_EQ(text(variable.unmangledName().id()), "__global0_ArrayLength");
        EXPECT_EQ(variable.span().length, 0u);
        EXPECT_EQ(pass.bufferLengthOwners.get(&variable), pass.globals.find(string("global0"))->value.declaration);
        EXPECT_FALSE(pass.globals.find(string("global3"))->value.resource);
        EXPECT_EQ(pass.globalsByBinding.size(), 3u);
    }
    EXPECT_EQ(dump(module), before);
}

} // namespace

namespace {

using namespace PrepareTestSupport;
using namespace WGSL;

TEST(PackedTwin, LinksBothWaysWhilePreparedAndIsForgottenAfter)
{
    CheckedModule checked("struct S { a: f32, v: vec3<f32>, }\n@group(0) @binding(0) var<storage, read_write> s: S;\n"
                    "@compute @workgroup_size(1) fn main() { let x = s.v; }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto& module = checked.module();
    AST::Structure* original = nullptr;
    for (auto& declaration : module.declarations()) {
        // The loop keeps the last structure it meets, so it has to run before a preparation adds
        // the twin, while S is the sole structure.
        if (auto* structure = Orrin::dynamicDowncast<AST::Structure>(declaration.get()))
            original = structure;
    }
    ASSERT_TRUE(original);
    for (unsigned round = 0; round < 2; ++round) {
        {
            auto outcome = prepareAll(module, { "main" });
            ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome));
            auto* twin = original->packedStructure();
            ASSERT_TRUE(twin);
            EXPECT_EQ(twin->unpackedStructure(), original);
            EXPECT_EQ(twin->role(), AST::StructureRole::PackedTwin);
            EXPECT_EQ(text(twin->name().id()), "__type0_Packed");
            EXPECT_EQ(original->role(), AST::StructureRole::UserDefinedWithPackedTwin);
            EXPECT_EQ(twin->members().size(), original->members().size());
            // Both structures refer to the same member node, compared by address, so a change made
            // through one shows in the other.
            EXPECT_EQ(&twin->members()[1].get(), &original->members()[1].get());
        }
        EXPECT_FALSE(original->packedStructure());
        EXPECT_EQ(original->role(), AST::StructureRole::UserDefined);
    }
}

} // namespace
