/*
 * Checks the table of built-in names that the WGSL type checker binds, and the way types are
 * shared between modules. One test rebuilds the expected contents of the table and compares them
 * in both directions; others show that different spellings of a type lead to one pointer and that
 * certain names stay unknown. Types are compared by address, which works because equal types are
 * interned in a type store. The last test has eight threads ask for the table at once, in a
 * process of its own.
 */
#include "TypeCheckTestSupport.h"

#include "WGSL/TypeStore.h"

#include <atomic>
#include <set>
#include <string>
#include <thread>

using namespace TypeCheckTestSupport;

namespace {

using Kind = WGSL::Binding::Kind;

// Looks a name up in the shared table and gives null when it is not bound. The pointer leads into
// the table itself, not to a copy.
const WGSL::Binding* builtinBinding(const char* name)
{
    auto& bindings = WGSL::TypeChecker::sharedBuiltinBindings();
    auto iterator = bindings.find(Orrin::String::fromLatin1(name));
    if (iterator == bindings.end())
        return nullptr;
    return &iterator->value;
}

} // namespace

// Each group adds its names to expected as it looks them up, and the loop near the end uses that
// set to find surplus names. A name newly bound by the checker therefore has to join a group here
// too.
TEST(TypeCheckBindings, HoldsTheNamedTypesOfTheSharedStore)
{
    auto& shared = WGSL::TypeStore::sharedBuiltinTypes();
    auto& bindings = WGSL::TypeChecker::sharedBuiltinBindings();
    // Every name this test expects; the table must bind these and nothing else.
    std::set<std::string> expected;

    struct NamedType {
        const char* name;
        const WGSL::Type* type;
    };
    const NamedType namedTypes[] = {
        { "bool", shared.boolType() }, { "i32", shared.i32Type() }, { "u32", shared.u32Type() },
        { "f32", shared.f32Type() }, { "f16", shared.f16Type() }, { "sampler", shared.samplerType() },
        { "sampler_comparison", shared.samplerComparisonType() }, { "texture_external", shared.textureExternalType() },
        { "texture_depth_2d", shared.textureDepth2dType() }, { "texture_depth_2d_array", shared.textureDepth2dArrayType() },
        { "texture_depth_cube", shared.textureDepthCubeType() }, { "texture_depth_cube_array", shared.textureDepthCubeArrayType() },
        { "texture_depth_multisampled_2d", shared.textureDepthMultisampled2dType() },
    };
    for (auto& named : namedTypes) {
        SCOPED_TRACE(named.name);
        expected.insert(named.name);
        auto* binding = builtinBinding(named.name);
        ASSERT_TRUE(binding);
        EXPECT_EQ(binding->kind, Kind::Type);
        EXPECT_EQ(binding->type, named.type);
        EXPECT_EQ(binding->evaluation, WGSL::Evaluation::Runtime);
        EXPECT_FALSE(binding->constantValue.hasValue());
        EXPECT_EQ(binding->declaredAfterContinue, 0u);
    }

    const char* constructors[] = {
        "ptr", "atomic", "vec2", "vec3", "vec4", "mat2x2", "mat2x3", "mat2x4", "mat3x2", "mat3x3", "mat3x4",
        "mat4x2", "mat4x3", "mat4x4", "texture_1d", "texture_2d", "texture_2d_array", "texture_3d", "texture_cube",
        "texture_cube_array", "texture_multisampled_2d", "texture_storage_1d", "texture_storage_2d",
        "texture_storage_2d_array", "texture_storage_3d",
    };
    for (auto* name : constructors) {
        SCOPED_TRACE(name);
        expected.insert(name);
        auto* binding = builtinBinding(name);
        ASSERT_TRUE(binding);
        EXPECT_EQ(binding->kind, Kind::Type);
        // These names need template arguments, so a constructor is bound and not a finished type.
        // get_if gives null for any other alternative, hence the assertion before the spelling is
        // compared.
        auto* constructor = std::get_if<WGSL::Types::TypeConstructor>(binding->type);
        ASSERT_TRUE(constructor);
        EXPECT_EQ(spelling(binding->type), name);
    }

    // These names stand for values, not types: each is bound as Kind::Value with the type of its
    // group, such as the access mode type for read_write.
    struct Enumerants {
        std::vector<const char*> names;
        const WGSL::Type* type;
    };
    const Enumerants enumerants[] = {
        { { "read", "write", "read_write" }, shared.accessModeType() },
        { { "function", "private", "workgroup", "uniform", "storage" }, shared.addressSpaceType() },
        { { "bgra8unorm", "r32float", "r32sint", "r32uint", "rg32float", "rg32sint", "rg32uint", "rgba16float",
              "rgba16sint", "rgba16uint", "rgba32float", "rgba32sint", "rgba32uint", "rgba8sint", "rgba8snorm",
              "rgba8uint", "rgba8unorm", "r16float", "r16sint", "r16uint", "r8sint", "r8snorm", "r8uint", "r8unorm",
              "rg16float", "rg8sint", "rg8snorm", "rg8uint", "rg8unorm", "rgb10a2uint", "rgb10a2unorm", "rg16sint",
              "rg16uint", "rg11b10ufloat", "r16unorm", "r16snorm", "rg16snorm", "rg16unorm", "rgba16snorm",
              "rgba16unorm" },
            shared.texelFormatType() },
    };
    for (auto& group : enumerants) {
        for (auto* name : group.names) {
            SCOPED_TRACE(name);
            expected.insert(name);
            auto* binding = builtinBinding(name);
            ASSERT_TRUE(binding);
            EXPECT_EQ(binding->kind, Kind::Value);
            EXPECT_EQ(binding->type, group.type);
            EXPECT_EQ(binding->evaluation, WGSL::Evaluation::Runtime);
        }
    }

    const std::pair<char, const WGSL::Type*> scalars[] = { { 'f', shared.f32Type() }, { 'h', shared.f16Type() }, { 'i', shared.i32Type() }, { 'u', shared.u32Type() } };
    // size is the width of the vector and also the first number of the matrix name. For size 2 and
    // the letter h the loop expects vec2h, then mat2x2h, mat2x3h and mat2x4h.
    for (uint8_t size = 2; size <= 4; ++size) {
        for (auto [letter, scalar] : scalars) {
            std::string name = "vec" + std::to_string(size) + letter;
            SCOPED_TRACE(name);
            expected.insert(name);
            auto* binding = builtinBinding(name.c_str());
            ASSERT_TRUE(binding);
            EXPECT_EQ(binding->kind, Kind::Type);
            EXPECT_EQ(binding->type, shared.vectorType(size, scalar));
            // Matrices exist only for the floating-point scalars, so i and u stop at the vector.
            if (letter != 'f' && letter != 'h')
                continue;
            for (uint8_t rows = 2; rows <= 4; ++rows) {
                std::string matrixName = "mat" + std::to_string(size) + "x" + std::to_string(rows) + letter;
                SCOPED_TRACE(matrixName);
                expected.insert(matrixName);
                auto* matrix = builtinBinding(matrixName.c_str());
                ASSERT_TRUE(matrix);
                EXPECT_EQ(matrix->type, shared.matrixType(size, rows, scalar));
            }
        }
    }

    // Nothing else is bound: a name the table gained or kept by mistake shows here.
    for (auto& entry : bindings)
        EXPECT_TRUE(expected.contains(entry.key.utf8().data())) << entry.key.utf8().data() << " is bound";
    // After the loop above, equal sizes prove the two sets equal: 13 named types, 25 constructors,
    // 48 enumerants, 12 vectors and 18 matrices make 116. The thread test below has that number as
    // a literal, so it must change along with this table.
    EXPECT_EQ(bindings.size(), expected.size());

    // Names that are deliberately not bound.
    for (auto* name : { "handle", "array", "vec2b", "mat2x2i", "sin", "select", "bitcast" })
        EXPECT_FALSE(builtinBinding(name)) << name;
}

TEST(TypeCheckBindings, SharedTypesAreTheModuleStoresOwn)
{
    auto checked = checkedModule(
        "var<private> a: vec3f;\n"
        "var<private> b: vec3<f32>;\n"
        "var<private> c: mat4x4f;\n"
        "var<private> d: mat4x4<f32>;\n"
        "var<private> e: vec2u;\n"
        "var<private> f: vec2<u32>;\n"
        "@group(0) @binding(0) var t: texture_2d<f32>;\n");
    ASSERT_TRUE(checked);
    auto& module = checked->module();
    auto& types = module.types();
    auto& shared = WGSL::TypeStore::sharedBuiltinTypes();

    // One address is reached in five ways: by the short name, the template form, the module's
    // store, the shared store and the binding. A copy of the type made for the module alone would
    // break the last two comparisons.
    auto* a = findVariable(module, "a")->storeType();
    EXPECT_EQ(a, findVariable(module, "b")->storeType());
    EXPECT_EQ(a, types.vectorType(3, types.f32Type()));
    EXPECT_EQ(a, shared.vectorType(3, shared.f32Type()));
    EXPECT_EQ(a, builtinBinding("vec3f")->type);

    auto* c = findVariable(module, "c")->storeType();
    EXPECT_EQ(c, findVariable(module, "d")->storeType());
    EXPECT_EQ(c, types.matrixType(4, 4, types.f32Type()));
    EXPECT_EQ(findVariable(module, "e")->storeType(), findVariable(module, "f")->storeType());
    EXPECT_EQ(findVariable(module, "t")->storeType(), types.textureType(WGSL::Types::Texture::Kind::Texture2d, types.f32Type()));
    EXPECT_EQ(types.f32Type(), shared.f32Type());
}

// For a count that is an override, identity rests on its name: a and b both name N and share a
// type. N + 1 is a larger expression, so c and d get separate types although their text is the
// same.
TEST(TypeCheckBindings, OverrideCountsAreInternedByName)
{
    auto checked = checkedModule(
        "override N: i32 = 4;\n"
        "var<workgroup> a: array<f32, N>;\n"
        "var<workgroup> b: array<f32, N>;\n"
        "var<workgroup> c: array<f32, N + 1>;\n"
        "var<workgroup> d: array<f32, N + 1>;\n"
        "var<workgroup> e: array<f32, 4>;\n"
        "var<workgroup> f: array<f32, 4u>;\n"
        "var<workgroup> g: array<f32, 4i>;\n");
    ASSERT_TRUE(checked);
    auto& module = checked->module();
    auto* a = findVariable(module, "a")->storeType();
    EXPECT_EQ(a, findVariable(module, "b")->storeType());
    EXPECT_NE(findVariable(module, "c")->storeType(), findVariable(module, "d")->storeType());
    // The size of both is the count expression met first.
    auto* array = std::get_if<WGSL::Types::Array>(a);
    ASSERT_TRUE(array);
    ASSERT_TRUE(array->isOverrideSized());
    auto& firstType = downcast<WGSL::AST::ArrayTypeExpression>(*findVariable(module, "a")->maybeTypeName());
    EXPECT_EQ(std::get<WGSL::AST::Expression*>(array->size), firstType.maybeElementCount());

    // The literals 4, 4u and 4i all give the count 4, so the suffix leaves no trace in the array
    // type.
    auto* e = findVariable(module, "e")->storeType();
    EXPECT_EQ(e, findVariable(module, "f")->storeType());
    EXPECT_EQ(e, findVariable(module, "g")->storeType());
}

// The name vec3h is bound, but using it needs the f16 extension, so its message differs from the
// rest. Inside ptr, handle is reported as an identifier, elsewhere as a type, hence the two
// wordings. The last row shows that the similar names vec3i and mat2x3f pass.
TEST(TypeCheckBindings, NamesThatAreNotBound)
{
    expectCheckCases({
        { "fn f(p: ptr<handle, i32>) { }", "unresolved identifier 'handle'", 1, 12 },
        { "var<private> v: handle;", "unresolved type 'handle'", 1, 16 },
        { "var<private> v: vec2b;", "unresolved type 'vec2b'", 1, 16 },
        { "var<private> v: mat2x2i;", "unresolved type 'mat2x2i'", 1, 16 },
        { "var<private> v: sin;", "unresolved type 'sin'", 1, 16 },
        { "var<private> v: vec3h;", "f16 type used without f16 extension enabled", 1, 16 },
        { "var<private> v: vec3i;\nvar<private> w: mat2x3f;", "", 0, 0 },
    });
}

// Eight threads make the first static checks of a fresh process at the same time: the bindings are built
// once, every thread sees the same finished table, and all checks succeed. The body runs in a child process
// of its own (a re-executed death test), so that its checks are really the first ones. Under ThreadSanitizer a
// reported race changes the child's exit status, which fails the test.
TEST(TypeCheckBindings, FirstChecksOnEightThreadsAtOnce)
{
    // This style runs the test binary again for the child. A plain fork would inherit a table that
    // earlier tests in the same process had already built.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block is a macro argument, so a comma outside parentheses would split it; variables
    // added here need a declaration each. The child reports its result only through the exit code,
    // 0 for success.
    EXPECT_EXIT({
        static constexpr unsigned threadCount = 8;
        const std::string source =
            "struct S { a: vec3f, b: mat2x2<f32>, c: array<atomic<u32>, 4> }\n"
            "@group(0) @binding(0) var<storage, read_write> s: S;\n"
            "@group(0) @binding(1) var t: texture_storage_2d<rgba8unorm, write>;\n"
            "@group(0) @binding(2) var u: texture_2d<f32>;\n"
            "fn g(p: ptr<function, vec4<u32>>) -> vec4u { return *p; }\n"
            "@compute @workgroup_size(1) fn main() { var v = vec4u(1); _ = g(&v); }\n";
        std::atomic<unsigned> ready { 0 };
        std::atomic<unsigned> succeeded { 0 };
        const WGSL::BindingMap* seen[threadCount] { };
        std::vector<std::thread> threads;
        for (unsigned i = 0; i < threadCount; ++i) {
            // i is captured by value because the loop goes on changing it while the thread runs.
            // The rest can be captured by reference, as the threads are joined before those
            // variables go away.
            threads.emplace_back([&, i] {
                ready.fetch_add(1);
                // Holds each thread until the eighth has arrived, so that the first checks start
                // as close together as possible.
                while (ready.load() < threadCount) { }
                if (outcomeOf(source).succeeded)
                    succeeded.fetch_add(1);
                // Each thread writes its own slot, and the slots are read only after the joins, so
                // the plain array needs no lock.
                seen[i] = &WGSL::TypeChecker::sharedBuiltinBindings();
            });
        }
        for (auto& thread : threads)
            thread.join();
        bool same = true;
        for (auto* map : seen)
            same &= map == seen[0] && map->size() == 116;
        std::exit(succeeded.load() == threadCount && same ? 0 : 1);
    }, ::testing::ExitedWithCode(0), "");
}
