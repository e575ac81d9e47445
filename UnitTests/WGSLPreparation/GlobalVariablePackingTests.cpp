// The packed forms of host-shareable memory: the packed twins, the helpers a preparation asks for, and stores
// into packed members.

#include "PrepareTestSupport.h"

#include "WGSL/TypeStore.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace PrepareTestSupport;
using namespace WGSL;

// Each row gives a test name, a WGSL source, text expected in the prepared output and text that
// must be absent from it. The rows pin down where a wrapper call is needed. With `v: vec3<f32>` as
// the second member, reading `s.v` gives `__unpack(global0.field1)`, while storing a plain vector
// back gives `global0.field1 = local0;` with no `__pack`. A `mat3x3<f32>` member or a whole
// structure does need `__pack` on a store. Reading `.x` works on the packed vector directly, but
// `.xy` unpacks it first.
const PreparedDumpCase packingDumpCases[] = {
    { "PackedMemberReadIsUnpacked",
        "struct S { a: f32, v: vec3<f32>, }\n"
        "@group(0) @binding(0) var<storage, read_write> s: S;\n"
        "@compute @workgroup_size(1) fn main() { let q = s.v; s.v = q; }",
        { "var<storage,read_write> global0: __type0_Packed;", "var local0 = __unpack(global0.field1);", "global0.field1 = local0;",
            "struct __type0_Packed {" },
        { } },
    { "PackedStructCopiesArePackedAndUnpacked",
        "struct S { a: f32, v: vec3<f32>, }\n"
        "@group(0) @binding(0) var<storage, read_write> s: S;\n"
        "@compute @workgroup_size(1) fn main() { var l = s; s = l; }",
        { "var local0 = __unpack(global0);", "global0 = __pack(local0);" }, { } },
    { "ThreeRowMatrixMemberTakesAPackedValue",
        "struct S { m: mat3x3<f32>, }\n"
        "@group(0) @binding(0) var<storage, read_write> s: S;\n"
        "@compute @workgroup_size(1) fn main() { s.m = mat3x3<f32>(); }",
        { "global0.field0 = __pack(mat3x3<f32>());" }, { } },
    { "SwizzleOfPackedVectorUnpacksTheVector",
        "struct S { v: vec3<f32>, }\n"
        "@group(0) @binding(0) var<storage, read_write> s: S;\n"
        "@compute @workgroup_size(1) fn main() { let a = s.v.xy; let b = s.v.x; }",
        { "var local0 = __unpack(global0.field0).xy;", "var local1 = global0.field0.x;" }, { } },
    { "PackedArrayResource",
        "@group(0) @binding(0) var<storage, read_write> a: array<vec3<f32>, 4>;\n"
        "@compute @workgroup_size(1) fn main() { let x = a[1]; }",
        { "var<storage,read_write> global0: array<__PackedArray, 4>;" }, { } },
    { "CompoundAssignmentIntoPackedVectorWritesTheTarget",
        "struct S { a: f32, v: vec3<f32>, }\n"
        "@group(0) @binding(0) var<storage, read_write> s: S;\n"
        "@compute @workgroup_size(1) fn main() { s.v += vec3<f32>(1.0); }",
        { "global0.field1 = __unpack(global0.field1) + vec3<f32>(1.000000);" }, { "+=", "__unpack(global0.field1) +=" } },
    { "CompoundAssignmentIntoPackedMatrixPacksTheResult",
        "struct S { m: mat3x3<f32>, }\n"
        "@group(0) @binding(0) var<storage, read_write> s: S;\n"
        "@compute @workgroup_size(1) fn main() { s.m *= 2.0; }",
        { "global0.field0 = __pack(__unpack(global0.field0) * 2.000000);" }, { "*=" } },
    { "Vec3ResourceKeepsItsTypeAndIsUnpacked",
        "@group(0) @binding(0) var<storage, read_write> v: vec3<f32>;\n"
        "@compute @workgroup_size(1) fn main() { let x = v; v = x; }",
        { "var<storage,read_write> global0: vec3<f32>;", "var local0 = __unpack(global0);", "global0 = local0;" }, { "_Packed" } },
    { "PlainStructureGetsNoTwin",
        "struct S { a: f32, b: f32, }\n@group(0) @binding(0) var<storage, read_write> s: S;\n"
        "@compute @workgroup_size(1) fn main() { let x = s.a; }",
        { "var<storage,read_write> global0: type0;", "var local0 = global0.field0;" }, { "_Packed", "__unpack" } },
    { "ExplicitLayoutGetsATwin",
        "struct S { @size(16) a: f32, b: f32, }\n@group(0) @binding(0) var<storage, read_write> s: S;\n"
        "@compute @workgroup_size(1) fn main() { let x = s; }",
        { "var<storage,read_write> global0: __type0_Packed;", "var local0 = __unpack(global0);" }, { } },
    { "ThreadedResourceArgumentIsNotWrapped",
        "struct S { a: f32, v: vec3<f32>, }\n@group(0) @binding(0) var<storage, read_write> s: S;\n"
        "fn f() -> vec3<f32> { return s.v; }\n"
        "@compute @workgroup_size(1) fn main() { let x = f(); }",
        { "fn function0(\n    global0: __type0_Packed&\n)", "return __unpack(global0.field1);", "var local0 = function0(global0);" }, { "function0(__" } },
    { "NonConstructibleStructureIsNeverWrapped",
        "struct S { v: vec3<f32>, data: array<f32>, }\n@group(0) @binding(0) var<storage, read_write> s: S;\n"
        "fn f(p: ptr<storage, S, read_write>) -> f32 { return (*p).data[0]; }\n"
        "@compute @workgroup_size(1) fn main() { _ = f(&s); }",
        { "_ = function0(&global0" }, { "__pack(global0)", "__unpack(global0)" } },
    { "SwizzleThroughPointerDereferencesAndUnpacks",
        "struct S { v: vec3<f32>, }\n@group(0) @binding(0) var<storage, read_write> s: S;\n"
        "fn f(p: ptr<storage, vec3<f32>, read_write>) -> vec2<f32> { return p.xy; }\n"
        "@compute @workgroup_size(1) fn main() { _ = f(&s.v); }",
        { "return __unpack(*parameter0).xy;" }, { } },
    { "CompoundAssignmentIntoUnpackedTargetStays",
        "@group(0) @binding(0) var<storage, read_write> x: f32;\n"
        "@compute @workgroup_size(1) fn main() { x += 1.0; }",
        { "global0 += 1.000000;" }, { "__pack", "__unpack" } },
};

// The row's name becomes the suffix of the generated test name, so it must be unique within the
// table and use only characters googletest accepts, which rules out spaces and hyphens.
INSTANTIATE_TEST_SUITE_P(Prepare, PreparedDump, testing::ValuesIn(packingDumpCases), [](auto& info) { return std::string(info.param.name); });

// Checks that the link between a structure and its packed twin holds in both directions while the
// preparation result is alive, and that the original structure is back to its former role once
// that result is destroyed.
TEST(PackedTwin, LinksBothWaysWhilePreparedAndIsForgottenAfter)
{
    // The `vec3<f32>` member is what makes this structure need a twin; the dump table shows that a
    // structure of two `f32` members gets none.
    CheckedModule checked("struct S { a: f32, v: vec3<f32>, }\n@group(0) @binding(0) var<storage, read_write> s: S;\n"
                    "@compute @workgroup_size(1) fn main() { let x = s.v; }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto& module = checked.module();
    AST::Structure* original = nullptr;
    // The search runs before any preparation, so the one structure it can find is the `S` from the
    // source. The raw pointer is then used across both rounds, which relies on the module keeping
    // that same node.
    for (auto& declaration : module.declarations()) {
        if (auto* structure = Orrin::dynamicDowncast<AST::Structure>(declaration.get()))
            original = structure;
    }
    ASSERT_TRUE(original);
    // The second round prepares the same module again, so it fails if the first round leaves
    // behind a stale twin or role.
    for (unsigned round = 0; round < 2; ++round) {
        {
            // The result is held in this inner block on purpose: the twin is examined while it
            // lives, and the checks after the closing brace depend on it having been destroyed.
            // Moving it out of the block would break them.
            auto outcome = prepareAll(module, { "main" });
            ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome));
            auto* twin = original->packedStructure();
            ASSERT_TRUE(twin);
            EXPECT_EQ(twin->unpackedStructure(), original);
            EXPECT_EQ(twin->role(), AST::StructureRole::PackedTwin);
            EXPECT_EQ(text(twin->name().id()), "__type0_Packed");
            EXPECT_EQ(original->role(), AST::StructureRole::UserDefinedWithPackedTwin);
            EXPECT_EQ(twin->members().size(), original->members().size());
            // Compares addresses, not contents: the twin refers to the very same member nodes as
            // the original, so a change made to a member through one structure is seen through the
            // other.
            EXPECT_EQ(&twin->members()[1].get(), &original->members()[1].get());
        }
        // `twin` is out of scope here as well, so nothing can follow it after the preparation has
        // ended; only the original structure is asked.
        EXPECT_FALSE(original->packedStructure());
        EXPECT_EQ(original->role(), AST::StructureRole::UserDefined);
    }
}

// One row of the helper-flag table. Rows are filled by position, so the order of the booleans
// below must match every initializer.
struct FlagCase {
    const char* name;
    const char* source;
    // `division` differs from the others: it is expected to be true only when preparation itself
    // turns the flag on, not when the module already had it set.
    bool packArray, unpackArray, packVector, unpackVector, packedVec3, division, min;
};

// Reading a vec3 member sets `unpackVector` and `packedVec3`, but writing one sets `packedVec3`
// alone, because that store needs no wrapper. The `mat2x3<f32>` and array resources set both their
// pack and unpack flags although `main` is empty, so declaring such a resource is enough. An array
// of vec3 sets the array pair, not the vector pair. In the last row the index `i` is a variable,
// and the access `v[i]` brings in `min`.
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

// Adds no state of its own; it exists to give this table a separate suite with `FlagCase` as its
// parameter type.
class PackingFlags : public testing::TestWithParam<FlagCase> { };

TEST_P(PackingFlags, AreSetForWhatIsUsed)
{
    auto& testCase = GetParam();
    CheckedModule checked(testCase.source, deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto& module = checked.module();
    // Must be read before `prepareAll`, which can change the flag on this same module.
    bool divisionBefore = module.usesDivision();
    auto outcome = prepareAll(module, { "main" });
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
    EXPECT_EQ(module.usesPackArray(), testCase.packArray);
    EXPECT_EQ(module.usesUnpackArray(), testCase.unpackArray);
    EXPECT_EQ(module.usesPackVector(), testCase.packVector);
    EXPECT_EQ(module.usesUnpackVector(), testCase.unpackVector);
    EXPECT_EQ(module.usesPackedVec3(), testCase.packedVec3);
    // True only for a change from unset to set. If the flag was already set before preparation,
    // the left side is false whatever happens afterwards.
    EXPECT_EQ(module.usesDivision() && !divisionBefore, testCase.division);
    EXPECT_EQ(module.usesMin(), testCase.min);
}

INSTANTIATE_TEST_SUITE_P(Prepare, PackingFlags, testing::ValuesIn(flagCases), [](auto& info) { return std::string(info.param.name); });

// A compound assignment into packed memory must store into the buffer member itself.
TEST(PreparedNesting, PackedCompoundAssignmentStoresIntoTheTarget)
{
    // Puts a vector and a matrix in one structure, so that both kinds of packed store are checked
    // side by side: `v` becomes `field1` and `m` becomes `field2`.
    CheckedModule checked("struct S { a: f32, v: vec3<f32>, m: mat3x3<f32>, }\n"
                    "@group(0) @binding(0) var<storage, read_write> s: S;\n"
                    "@compute @workgroup_size(1) fn main() { s.v += vec3<f32>(1.0); s.m *= 2.0; }", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto outcome = prepareAll(checked.module(), { "main" });
    ASSERT_TRUE(std::holds_alternative<PrepareResult>(outcome)) << prepareError(outcome);
    // Holds the left and right side of each assignment as text, in statement order, so index 0 is
    // the vector store and index 1 the matrix store.
    std::vector<std::pair<std::string, std::string>> assignments;
    for (auto& declaration : checked.module().declarations()) {
        auto* function = Orrin::dynamicDowncast<AST::Function>(declaration.get());
        if (!function)
            continue;
        // Visits just the top-level statements of each body, which is enough because both
        // assignments sit directly in `main`. Statements inside nested blocks would not be seen.
        for (auto& statement : function->body().statements()) {
            // Preparation has to replace each compound assignment with a plain one, since a packed
            // target cannot be unpacked and stored into by a single operator.
            EXPECT_NE(statement.get().kind(), AST::NodeKind::CompoundAssignmentStatement);
            if (auto* assignment = Orrin::dynamicDowncast<AST::AssignmentStatement>(statement.get())) {
                assignments.emplace_back(parenthesized(assignment->lhs()), parenthesized(assignment->rhs()));
                // A store goes through a reference, as in any assignment the checker typed.
                auto* type = assignment->lhs().inferredType();
                // The null test comes first so that a missing type fails the assertion instead of
                // being dereferenced; the `std::get` on the next line relies on both conditions.
                ASSERT_TRUE(type && std::holds_alternative<Types::Reference>(*type));
                EXPECT_EQ(std::get<Types::Reference>(*type).addressSpace, AddressSpace::Storage);
            }
        }
    }
    // Stops the test here if the count is wrong, because the lines below index both entries.
    ASSERT_EQ(assignments.size(), 2u);
    EXPECT_EQ(assignments[0].first, "global0.field1");
    // The parentheses show how the tree is nested, which flat output could hide: the addition
    // takes the unpacked vector as its left operand. The constants appear as `<?>`, so this test
    // does not check their values; the dump table does, for example with `vec3<f32>(1.000000)`.
    EXPECT_EQ(assignments[0].second, "(__unpack(global0.field1) + <?>(<?>))");
    EXPECT_EQ(assignments[1].first, "global0.field2");
    // Here `__pack` encloses the whole product, so the matrix is unpacked, multiplied and then
    // packed again. The vector store above has no such outer call.
    EXPECT_EQ(assignments[1].second, "__pack((__unpack(global0.field2) * <?>))");
}

} // namespace
