/*
 * Checks how the WGSL checker judges attributes and what it records from them. The message tables
 * pair a small module with the error it must give and the place of that error, and go through
 * expectCheckCases(); an empty message marks a module that must pass. The other tests check a
 * valid module and then read its syntax tree, to see that layouts, locations, workgroup sizes and
 * diagnostic severities ended up on the right node. Positions count lines from 1 and columns from
 * 0. The modules are checked with allExtensions(), yet a source that uses an extension still needs
 * its own enable directive.
 */
#include "CompilerTestSupport.h"

#include "WGSL/Types.h"

using namespace CompilerTest;

namespace {

// A structure by the written name of its first member; mangling renames structures too.
WGSL::AST::Structure* structureWithFirstMember(CheckedModule& checked, const char* memberName)
{
    // Declarations of other kinds come back null from the cast and are passed over, and the test
    // for an empty structure must come before members()[0] is read. The first match wins, so the
    // structures of one source need first members with different names.
    for (auto& declaration : checked.module().declarations()) {
        auto* structure = Orrin::dynamicDowncast<WGSL::AST::Structure>(declaration.get());
        if (structure && !structure->members().isEmpty() && text(structure->members()[0].get().unmangledName().id()) == memberName)
            return structure;
    }
    // A mistyped member name in a test ends here, which is why the callers assert on the result
    // before they use it.
    return nullptr;
}

// Buffers of 4 GiB and more: their saturated sizes are refused at the declaration, not written into the
// text as if they were true; the largest sizes below pass.
const CheckCase bufferSizeCases[] = {
    { "@group(0) @binding(0) var<storage, read_write> b: array<array<array<i32, 1024>, 1024>, 1024>;",
        "The byte size of variable 'b' in the storage address space exceeds 4294967295 bytes", 1, 22 },
    { "@group(0) @binding(0) var<storage, read_write> b: array<array<array<i32, 1024>, 1024>, 512>;",
        "", 0, 0 },
    { "@group(0) @binding(0) var<storage, read_write> b: array<i32, 1073741823>;",
        "", 0, 0 },
    { "@group(0) @binding(0) var<storage, read_write> b: array<i32, 1073741824>;",
        "The byte size of variable 'b' in the storage address space exceeds 4294967295 bytes", 1, 22 },
    // One level deeper, the stride of the outer array saturates; the size is named, not that stride.
    { "@group(0) @binding(0) var<storage, read_write> b: array<array<array<array<i32, 1024>, 1024>, 1024>, 2>;",
        "The byte size of variable 'b' in the storage address space exceeds 4294967295 bytes", 1, 22 },
    { "@group(0) @binding(0) var<storage, read_write> b: array<array<array<array<i32, 1024>, 1024>, 1024>>;",
        "The byte size of variable 'b' in the storage address space exceeds 4294967295 bytes", 1, 22 },
    { "struct U { a: array<array<array<vec4<i32>, 256>, 1024>, 1024>, b: i32 }\n@group(0) @binding(0) var<uniform> u: U;",
        "The byte size of variable 'u' in the uniform address space exceeds 4294967295 bytes", 2, 22 },
    { "struct U { b: i32, a: array<array<array<vec4<i32>, 256>, 1024>, 1024> }\n@group(0) @binding(0) var<uniform> u: U;",
        "The byte size of variable 'u' in the uniform address space exceeds 4294967295 bytes", 2, 22 },
    { "struct U { b: i32, a: array<array<array<vec4<i32>, 256>, 1024>, 512> }\n@group(0) @binding(0) var<uniform> u: U;",
        "", 0, 0 },
    // Only the buffer is refused: the type alone is no error.
    { "struct U { a: array<array<array<vec4<i32>, 256>, 1024>, 1024>, b: i32 }",
        "", 0, 0 },
};

// Some rows fix which of two possible errors is given. A variable with @group twice and no
// @binding is refused for the missing @binding, at the var keyword in column 20; once both
// attributes are there, the repeated @group is the error, at its own column 22. Repeating a
// diagnostic directive with the same severity is fine, but a third one with another severity
// conflicts, and that error is placed at the first directive.
const CheckCase moduleScopeCases[] = {
    { "@id(65535) override a: i32;",
        "", 0, 0 },
    { "@id(65536) override a: i32;",
        "@id value must be between 0 and 65535", 1, 0 },
    { "@id(-1) override a: i32;",
        "@id value must be non-negative", 1, 0 },
    { "@id(1) override a: i32;\n@id(1) override b: i32;",
        "@id value must be unique", 2, 0 },
    { "@id(1) override a: i32;\n@id(2) override b: i32;",
        "", 0, 0 },
    { "@id(1) var<private> a: i32;",
        "@id attribute must only be applied to override variables", 1, 0 },
    { "@id(1) @id(2) override a: i32;",
        "duplicate attribute", 1, 7 },
    { "diagnostic(off, derivative_uniformity);\ndiagnostic(off, derivative_uniformity);",
        "", 0, 0 },
    { "diagnostic(off, derivative_uniformity);\ndiagnostic(off, derivative_uniformity);\ndiagnostic(error, derivative_uniformity);",
        "conflicting diagnostic directive", 1, 0 },
    { "diagnostic(off, derivative_uniformity);\ndiagnostic(error, subgroup_uniformity);",
        "", 0, 0 },
    { "@location(0) var<private> x: f32;",
        "invalid attribute for variable declaration", 1, 0 },
    { "@group(0) var<private> x: i32;",
        "@group attribute must only be applied to resource variables", 1, 0 },
    { "@binding(0) var<private> x: i32;",
        "@binding attribute must only be applied to resource variables", 1, 0 },
    { "@group(0) var<uniform> x: vec4f;",
        "resource variables require @group and @binding attributes", 1, 10 },
    { "@binding(0) var<uniform> x: vec4f;",
        "resource variables require @group and @binding attributes", 1, 12 },
    { "@group(0) @binding(-1) var<uniform> x: vec4f;",
        "@binding value must be non-negative", 1, 10 },
    { "@group(-1) @binding(0) var<uniform> x: vec4f;",
        "@group value must be non-negative", 1, 0 },
    { "@group(0) @binding(0) @group(1) var<uniform> x: vec4f;",
        "duplicate attribute", 1, 22 },
    { "@group(0) @binding(0) var<uniform> x: vec4f;\n@group(0) @binding(1) var<storage> y: array<f32>;\n@group(1) @binding(0) var t: texture_2d<f32>;",
        "", 0, 0 },
    { "@group(0) @group(0) var<uniform> x: vec4f;",
        "resource variables require @group and @binding attributes", 1, 20 },
};

// The column tells what an error points at. A bad workgroup size points at the argument: in
// "@compute @workgroup_size(1, 1, 0)" the 0 is in column 31. A @workgroup_size on the wrong
// function points at fn, a parameter's error at the start of the parameter, and a misplaced
// @invariant on a return value at the return type. After a repeated @compute a later error takes
// over: a third @compute is reported at column 18 rather than the second at 9, and
// @workgroup_size(0) at its argument in column 34.
const CheckCase functionCases[] = {
    { "@compute @workgroup_size(0) fn main() {}",
        "@workgroup_size argument must be at least 1", 1, 25 },
    { "@compute @workgroup_size(1, 1, 0) fn main() {}",
        "@workgroup_size argument must be at least 1", 1, 31 },
    { "@compute @workgroup_size(1, 2, 3) fn main() {}",
        "", 0, 0 },
    { "override n: u32;\n@compute @workgroup_size(n) fn main() {}",
        "", 0, 0 },
    { "@vertex @workgroup_size(1) fn main() -> @builtin(position) vec4f { return vec4f(); }",
        "@workgroup_size must only be applied to compute shader entry point function", 1, 27 },
    { "@workgroup_size(1) fn f() {}",
        "@workgroup_size must only be applied to compute shader entry point function", 1, 19 },
    { "@must_use fn f() {}",
        "@must_use can only be applied to functions that return a value", 1, 0 },
    { "@must_use fn f() -> i32 { return 1; }",
        "", 0, 0 },
    { "@must_use @must_use fn f() -> i32 { return 1; }",
        "duplicate attribute", 1, 10 },
    { "@compute @compute @workgroup_size(1) fn main() {}",
        "duplicate attribute", 1, 9 },
    { "@compute @compute @compute fn main() {}",
        "duplicate attribute", 1, 18 },
    { "@compute @compute @must_use fn main() {}",
        "@must_use can only be applied to functions that return a value", 1, 18 },
    { "@compute @compute @workgroup_size(0) fn main() {}",
        "@workgroup_size argument must be at least 1", 1, 34 },
    { "@align(4) fn f() {}",
        "invalid attribute for function declaration", 1, 0 },
    { "@diagnostic(off, derivative_uniformity) @diagnostic(info, derivative_uniformity) fn f() {}",
        "duplicate @diagnostic attribute", 1, 40 },
    { "@diagnostic(off, derivative_uniformity) @diagnostic(info, subgroup_uniformity) fn f() {}",
        "", 0, 0 },
    { "fn f(@builtin(position) p: vec4f) {}",
        "@builtin is not valid for non-entry point function types", 1, 5 },
    { "fn f(@location(0) p: vec4f) {}",
        "@location is not valid for non-entry point function types", 1, 5 },
    { "@compute @workgroup_size(1) fn f(@location(0) p: vec4f) {}",
        "@location may not be used in the compute shader stage", 1, 33 },
    { "@fragment fn f(@location(0) p: bool) {}",
        "@location must only be applied to declarations of numeric scalar or numeric vector type", 1, 15 },
    { "@fragment fn f(@location(-1) p: f32) {}",
        "@location value must be non-negative", 1, 15 },
    { "@fragment fn f(@align(4) p: f32) {}",
        "invalid attribute for function parameter", 1, 15 },
    { "fn f() -> @location(0) f32 { return 1.0; }",
        "@location is not valid for non-entry point function types", 1, 10 },
    { "fn f() -> @builtin(position) vec4f { return vec4f(); }",
        "@builtin is not valid for non-entry point function types", 1, 10 },
    { "@fragment fn f() -> @align(4) @location(0) vec4f { return vec4f(); }",
        "invalid attribute for function return type", 1, 20 },
    { "@fragment fn f() -> @location(0) @location(1) vec4f { return vec4f(); }",
        "duplicate attribute", 1, 33 },
    { "@vertex fn f() -> @location(0) @invariant vec4f { return vec4f(); }",
        "@invariant is only allowed on declarations that have a @builtin(position) attribute", 1, 42 },
    { "@vertex fn f() -> @builtin(position) @invariant vec4f { return vec4f(); }",
        "", 0, 0 },
    { "@fragment fn f(@location(0) @invariant p: vec4f) {}",
        "@invariant is only allowed on declarations that have a @builtin(position) attribute", 1, 15 },
    { "@fragment fn f(@builtin(position) @invariant p: vec4f) {}",
        "", 0, 0 },
};

// Flat goes with first or either, perspective and linear with center, centroid or sample, and flat
// may also stand without a sampling. Two orders are fixed here. A wrong sampling is reported
// before a missing @location. Between a wrong sampling and a repeated @location, the one written
// first wins: with @interpolate in front the sampling is named at column 15, and with the two
// @location attributes in front the duplicate is named at column 28.
const CheckCase interpolationCases[] = {
    { "@fragment fn f(@location(0) @interpolate(flat) x: u32) {}",
        "", 0, 0 },
    { "@fragment fn f(@location(0) @interpolate(flat, either) x: u32) {}",
        "", 0, 0 },
    { "@fragment fn f(@location(0) @interpolate(linear) x: f32) {}",
        "", 0, 0 },
    { "@fragment fn f(@location(0) @interpolate(perspective, sample) x: f32) {}",
        "", 0, 0 },
    { "@fragment fn f(@location(0) @interpolate(flat, center) x: f32) {}",
        "flat interpolation attribute must have a sampling parameter of `first` or `either`", 1, 15 },
    { "@fragment fn f(@location(0) @interpolate(flat, centroid) x: f32) {}",
        "flat interpolation attribute must have a sampling parameter of `first` or `either`", 1, 15 },
    { "@fragment fn f(@location(0) @interpolate(perspective, first) x: f32) {}",
        "perspective interpolation attribute must have a sampling parameter of `center`, `centroid` or `sample`", 1, 15 },
    { "@fragment fn f(@location(0) @interpolate(linear, either) x: f32) {}",
        "linear interpolation attribute must have a sampling parameter of `center`, `centroid` or `sample`", 1, 15 },
    { "@fragment fn f(@interpolate(flat) x: u32) {}",
        "@interpolate is only allowed on declarations that have a @location attribute", 1, 15 },
    { "@fragment fn f(@interpolate(flat, center) x: f32) {}",
        "flat interpolation attribute must have a sampling parameter of `first` or `either`", 1, 15 },
    { "@fragment fn f() -> @interpolate(linear, first) vec4f { return vec4f(); }",
        "linear interpolation attribute must have a sampling parameter of `center`, `centroid` or `sample`", 1, 48 },
    { "@fragment fn f(@interpolate(flat, center) @location(0) @location(1) x: f32) {}",
        "flat interpolation attribute must have a sampling parameter of `first` or `either`", 1, 15 },
    { "@fragment fn f(@location(0) @location(1) @interpolate(flat, center) x: f32) {}",
        "duplicate attribute", 1, 28 },
    { "struct S { @interpolate(flat, sample) @location(0) a: u32 }",
        "flat interpolation attribute must have a sampling parameter of `first` or `either`", 1, 11 },
    { "struct S { @invariant a: vec4f }",
        "@invariant is only allowed on declarations that have a @builtin(position) attribute", 1, 11 },
};

// Errors about a single member point at that member or its attribute, while the rules that need
// the whole structure, such as the pair of @blend_src members and their common type, point at the
// structure itself in column 0. The row without an enable directive shows that allowing an
// extension for the check isn't enough to use @blend_src. In the last row T has size 16 through
// its @align, so t sits at 16 and c at 32 with a stride of 16, which a uniform buffer accepts.
const CheckCase structureCases[] = {
    { "struct S { @align(8) a: f32 }",
        "", 0, 0 },
    { "struct S { @align(4) a: vec4f }",
        "@align attribute 4 of struct member is not a multiple of the type's alignment 16", 1, 11 },
    { "struct S { @align(3) a: f32 }",
        "@align value must be a power of two", 1, 11 },
    { "struct S { @align(0) a: f32 }",
        "@align value must be positive", 1, 11 },
    { "struct S { @align(8) @align(16) a: f32 }",
        "duplicate attribute", 1, 21 },
    { "struct S { @size(2) a: f32 }",
        "@size value must be at least the byte-size of the type of the member", 1, 11 },
    { "struct S { @size(-1) a: f32 }",
        "@size value must be non-negative", 1, 11 },
    { "struct S { a: f32, @size(8) b: array<f32> }",
        "@size can only be applied to members that have a type with a size that is fully determined at shader creation time.", 1, 19 },
    { "struct S { @size(4) a: f32 }",
        "", 0, 0 },
    { "struct S { @group(0) a: f32 }",
        "invalid attribute for structure member", 1, 11 },
    { "struct S { @location(0) @location(1) a: f32 }",
        "duplicate attribute", 1, 24 },
    { "struct S { @location(0) a: mat2x2f }",
        "@location must only be applied to declarations of numeric scalar or numeric vector type", 1, 11 },
    { "struct S { @builtin(position) @builtin(position) a: vec4f }",
        "duplicate attribute", 1, 30 },
    { "struct S { @location(0) @blend_src(0) a: vec4f }",
        "@blend_src requires the 'dual_source_blending' extension to be enabled", 1, 24 },
    { "enable dual_source_blending;\nstruct S { @location(0) @blend_src(0) a: vec4f, @location(0) @blend_src(1) b: vec4f }",
        "", 0, 0 },
    { "enable dual_source_blending;\nstruct S { @location(0) @blend_src(0) a: vec4f }",
        "structure 'S' uses @blend_src, so it must contain exactly two members with @location: @location(0) @blend_src(0) and @location(0) @blend_src(1)", 2, 0 },
    { "enable dual_source_blending;\nstruct S { @location(0) @blend_src(0) a: vec4f, @location(0) @blend_src(1) b: vec4f, @location(1) c: vec4f }",
        "structure 'S' uses @blend_src, so it must contain exactly two members with @location: @location(0) @blend_src(0) and @location(0) @blend_src(1)", 2, 0 },
    { "enable dual_source_blending;\nstruct S { @location(0) @blend_src(0) a: vec4f, @location(0) @blend_src(1) b: vec4i }",
        "the members with @blend_src(0) and @blend_src(1) in structure 'S' must have the same type", 2, 0 },
    { "enable dual_source_blending;\nstruct S { @location(1) @blend_src(0) a: vec4f, @location(0) @blend_src(1) b: vec4f }",
        "@blend_src can only be used on a structure member with @location(0)", 2, 11 },
    { "enable dual_source_blending;\nstruct S { @blend_src(0) a: vec4f, @location(0) @blend_src(1) b: vec4f }",
        "@blend_src can only be used on a structure member with @location(0)", 2, 11 },
    { "enable dual_source_blending;\nstruct S { @location(0) @blend_src(0) a: vec4f, @location(0) @blend_src(0) b: vec4f }",
        "@blend_src(0) appears multiple times in structure 'S'", 2, 48 },
    { "enable dual_source_blending;\nstruct S { @location(0) @blend_src(2) a: vec4f }",
        "@blend_src value must be either 0 or 1", 2, 24 },
    { "enable dual_source_blending;\nstruct S { @location(0) @blend_src(-1) a: vec4f }",
        "@blend_src value must be either 0 or 1", 2, 24 },
    // A layout past 32 bits saturates; the buffer is refused by its size, not by a saturated offset.
    { "struct S { a: array<vec4f, 268435456>, b: f32 }\n@group(0) @binding(0) var<storage> s: S;",
        "The byte size of variable 's' in the storage address space exceeds 4294967295 bytes", 2, 22 },
    { "struct S { @size(4294967295u) a: f32, b: f32 }\n@group(0) @binding(0) var<storage> s: S;",
        "The byte size of variable 's' in the storage address space exceeds 4294967295 bytes", 2, 22 },
    // The structure's size rounds up to 2^32 bytes.
    { "struct S { a: array<vec4f, 268435455>, b: f32 }\n@group(0) @binding(0) var<storage> s: S;",
        "The byte size of variable 's' in the storage address space exceeds 4294967295 bytes", 2, 22 },
    { "struct S { a: array<vec4f, 268435454>, b: f32 }\n@group(0) @binding(0) var<storage> s: S;",
        "", 0, 0 },
    { "struct T { @align(16) x: f32 }\nstruct S { a: f32, t: T, c: array<T, 2> }\n@group(0) @binding(0) var<uniform> s: S;",
        "", 0, 0 },
};

// The attribute @align fits no statement, so it brings out the message of each place, which names
// the kind of statement or body; a while loop is named as a compound statement. A statement and
// its body keep separate lists, so the same @diagnostic may stand on both a loop and its body. In
// the last row the repeated @diagnostic at column 49 gives way to the @align at column 89.
const CheckCase statementCases[] = {
    { "fn f() { @align(4) { } }",
        "invalid attribute for compound statement", 1, 9 },
    { "fn f() { @align(4) for (;;) { break; } }",
        "invalid attribute for `for` statement", 1, 9 },
    { "fn f() { @align(4) while true { break; } }",
        "invalid attribute for compound statement", 1, 9 },
    { "fn f() { @align(4) loop { break; } }",
        "invalid attribute for `loop` statement", 1, 9 },
    { "fn f() { loop @align(4) { break; } }",
        "invalid attribute for `loop` body", 1, 14 },
    { "fn f() { loop { continuing @align(4) { break if true; } } }",
        "invalid attribute for `continuing` body", 1, 27 },
    { "fn f() { @align(4) switch 1 { default { } } }",
        "invalid attribute for `switch` statement", 1, 9 },
    { "fn f() { switch 1 @align(4) { default { } } }",
        "invalid attribute for `switch` body", 1, 18 },
    { "fn f() { @align(4) if true { } }",
        "invalid attribute for `if` statement", 1, 9 },
    { "fn f() { @diagnostic(off, derivative_uniformity) @diagnostic(info, derivative_uniformity) { } }",
        "duplicate @diagnostic attribute", 1, 49 },
    { "fn f() { @diagnostic(off, derivative_uniformity) if true { } }",
        "", 0, 0 },
    { "fn f() { @diagnostic(off, derivative_uniformity) loop @diagnostic(off, derivative_uniformity) { break; } }",
        "", 0, 0 },
    { "fn f() { @diagnostic(off, derivative_uniformity) @diagnostic(off, derivative_uniformity) @align(4) { } }",
        "invalid attribute for compound statement", 1, 89 },
};

} // namespace

TEST(AttributeValidation, ModuleScopeMessages)
{
    expectCheckCases(moduleScopeCases, allExtensions());
}

TEST(AttributeValidation, FunctionMessages)
{
    expectCheckCases(functionCases, allExtensions());
}

TEST(AttributeValidation, InterpolationMessages)
{
    expectCheckCases(interpolationCases, allExtensions());
}

// The rows about 32-bit sizes turn on a single array element. 268435455 elements of 16 bytes end
// at 4294967280, b ends at 4294967284, and rounding up to the alignment of 16 gives 4294967296,
// one byte past the limit. With one element fewer the structure comes to 4294967280 bytes and
// passes.
TEST(AttributeValidation, StructureMessages)
{
    expectCheckCases(structureCases, allExtensions());
}

// The limit is met to the element: 1073741823 values of 4 bytes make 4294967292 bytes and pass,
// and one more makes 4294967296 and is refused. The nested arrays reach that same size as 1024 *
// 1024 * 1024 * 4, and half of it passes.
TEST(AttributeValidation, BufferSizes)
{
    expectCheckCases(bufferSizeCases, allExtensions());
}

TEST(AttributeValidation, StatementMessages)
{
    expectCheckCases(statementCases, allExtensions());
}

namespace {

// What the checker records for one structure member, in bytes. The padding reaches from the end of
// the member's type to the offset of the next member, or to the end of the structure for the last
// one. In { a: f32, b: vec4f } the member a ends at 4 and b starts at 16, so a has a padding of
// 12.
struct MemberLayout {
    uint32_t offset;
    uint32_t size;
    uint32_t alignment;
    uint32_t padding;

    // Comparing the four numbers at once lets a test check a member with a single EXPECT_EQ.
    friend bool operator==(const MemberLayout&, const MemberLayout&) = default;
    // GoogleTest prints the values of a failed comparison through this operator; without it the
    // message would show raw bytes instead of named numbers.
    friend std::ostream& operator<<(std::ostream& out, const MemberLayout& layout)
    {
        return out << "{offset " << layout.offset << ", size " << layout.size << ", alignment " << layout.alignment << ", padding " << layout.padding << "}";
    }
};

// A valid module and the layout expected for one of its structures. A source may hold several
// structures, and just the chosen one is compared.
struct LayoutCase {
    const char* source;
    // The structure, named by its first member.
    const char* firstMember;
    // Includes the rounding up to the structure's alignment, so it can exceed the end of the last
    // member.
    uint32_t size;
    uint32_t alignment;
    // True for the rows where a member of the structure carries @size or @align, even if the
    // numbers would come out the same without it.
    bool hasLayoutAttributes;
    // In the order of declaration, with one entry for every member: the test compares the counts
    // first.
    std::vector<MemberLayout> members;
};

// Offsets round up to the member's alignment and the total to the largest alignment. For { a: f32,
// t: T, c: array<f32, 3> } with T of size and alignment 8, a takes 0 to 4, t starts at 8, c runs
// from 16 to 28, and the total rounds up to 32, which leaves c a padding of 4. The row that looks
// for x has S use T before T is declared, and picks out T. With @align(32), b runs from 32 to 40
// and the structure grows to 64, so b is padded by 24.
const LayoutCase layoutCases[] = {
    // The padding runs from the end of the member's type, not of its @size.
    { "struct S { @size(8) a: f32, b: f32 }", "a", 12, 4, true, { { 0, 8, 4, 4 }, { 8, 4, 4, 0 } } },
    { "struct S { a: vec3f, b: f32 }", "a", 16, 16, false, { { 0, 12, 16, 0 }, { 12, 4, 4, 0 } } },
    { "struct S { a: f32, b: vec4f }", "a", 32, 16, false, { { 0, 4, 4, 12 }, { 16, 16, 16, 0 } } },
    { "struct S { a: f32, @align(16) b: f32 }", "a", 32, 16, true, { { 0, 4, 4, 12 }, { 16, 4, 16, 12 } } },
    { "struct S { @size(16) a: vec3f, b: f32 }", "a", 32, 16, true, { { 0, 16, 16, 4 }, { 16, 4, 4, 12 } } },
    { "struct T { x: vec2f }\nstruct S { a: f32, t: T, c: array<f32, 3> }", "a", 32, 8, false, { { 0, 4, 4, 4 }, { 8, 8, 8, 0 }, { 16, 12, 4, 4 } } },
    { "struct S { a: f32, t: T, c: array<f32, 3> }\nstruct T { x: vec2f }", "x", 8, 8, false, { { 0, 8, 8, 0 } } },
    { "enable f16;\nstruct S { a: mat3x3f, b: f16 }", "a", 64, 16, false, { { 0, 48, 16, 0 }, { 48, 2, 2, 14 } } },
    // A runtime-sized array counts as one element.
    { "struct S { a: u32, b: array<vec4f> }", "a", 32, 16, false, { { 0, 4, 4, 12 }, { 16, 16, 16, 0 } } },
    { "struct S { a: bool, b: bool, c: vec2<bool> }", "a", 4, 2, false, { { 0, 1, 1, 0 }, { 1, 1, 1, 0 }, { 2, 2, 2, 0 } } },
    { "struct S { a: atomic<u32>, @align(32) b: vec2u }", "a", 64, 32, true, { { 0, 4, 4, 28 }, { 32, 8, 32, 24 } } },
};

} // namespace

// An ASSERT leaves the test at the first broken row, so later rows aren't tried, whereas an EXPECT
// lets the loop go on. The source goes into the messages because the rows have no names.
TEST(AttributeValidation, StructureLayout)
{
    for (auto& testCase : layoutCases) {
        CheckedModule checked(testCase.source, allExtensions());
        // The tree is read only after a successful check, and a failure here shows the checker's
        // own error.
        ASSERT_TRUE(checked.succeeded()) << testCase.source << "\n" << checked.error();
        auto* structure = structureWithFirstMember(checked, testCase.firstMember);
        ASSERT_TRUE(structure) << testCase.source;
        EXPECT_EQ(structure->size(), testCase.size) << testCase.source;
        EXPECT_EQ(structure->alignment(), testCase.alignment) << testCase.source;
        EXPECT_EQ(structure->hasSizeOrAlignAttributes(), testCase.hasLayoutAttributes) << testCase.source;
        // The loop below indexes both lists by the same number, so different lengths must stop the
        // test here.
        ASSERT_EQ(structure->members().size(), testCase.members.size()) << testCase.source;
        for (size_t i = 0; i < testCase.members.size(); ++i) {
            auto& member = structure->members()[i].get();
            // A size or alignment that was not recorded turns into 0. No row expects 0 for either,
            // so a missing value shows up as a mismatch.
            MemberLayout layout { member.offset(), member.size().value_or(0), member.alignment().value_or(0), member.padding() };
            EXPECT_EQ(layout, testCase.members[i]) << testCase.source << "\nmember " << i;
        }
        // The struct type's size and alignment are the recorded ones.
        auto* type = structure->inferredType();
        // The type must exist before its size and alignment are read through the pointer.
        ASSERT_TRUE(type);
        EXPECT_EQ(type->size(), testCase.size);
        EXPECT_EQ(type->alignment(), testCase.alignment);
    }
}

// One module holds a compute entry point, a plain function and a fragment entry point, so that
// each recorded value can be seen both where it was written and where it must be absent.
TEST(AttributeValidation, RecordsFunctionValues)
{
    CheckedModule checked(
        "@compute @workgroup_size(8, 4) @diagnostic(off, derivative_uniformity) fn main() { }\n"
        "@must_use fn f() -> i32 { return 1; }\n"
        "@fragment fn fs(@builtin(position) @invariant p: vec4f, @location(3) @interpolate(flat, either) i: u32) -> @location(1) vec4f { return p; }\n", allExtensions());
    ASSERT_TRUE(checked.succeeded()) << checked.error();

    auto* main = checked.function("main");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->stage(), WGSL::ShaderStage::Compute);
    EXPECT_FALSE(main->mustUse());
    // These assertions guard the dereferences below: first the workgroup size as a whole, then the
    // two dimensions that were written.
    ASSERT_TRUE(main->workgroupSize());
    ASSERT_TRUE(main->workgroupSize()->x);
    ASSERT_TRUE(main->workgroupSize()->y);
    // The source gives two dimensions, and the third stays empty rather than being filled in with
    // a default.
    EXPECT_FALSE(main->workgroupSize()->z);
    EXPECT_EQ(main->workgroupSize()->x->constantValue()->integerValue(), 8);
    EXPECT_EQ(main->workgroupSize()->y->constantValue()->integerValue(), 4);
    EXPECT_EQ(main->diagnostics()[WGSL::TriggeringRule::DerivativeUniformity], WGSL::SeverityControl::Off);
    // The attribute names one rule, and the entry of the other rule must stay unset.
    EXPECT_FALSE(main->diagnostics()[WGSL::TriggeringRule::SubgroupUniformity]);

    auto* f = checked.function("f");
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->mustUse());
    // A function without a stage attribute has no stage.
    EXPECT_FALSE(f->stage());

    auto* fs = checked.function("fs");
    ASSERT_TRUE(fs);
    EXPECT_EQ(fs->stage(), WGSL::ShaderStage::Fragment);
    // The attributes after the arrow belong to the function's return value, not to a parameter:
    // location 1 comes from there, while the parameter i has location 3.
    EXPECT_EQ(fs->returnLocation(), 1u);
    EXPECT_FALSE(fs->returnBuiltin());
    auto& position = fs->parameters()[0].get();
    EXPECT_EQ(position.builtin(), WGSL::Builtin::Position);
    // The flag is accepted on this parameter because @builtin(position) stands beside it.
    EXPECT_TRUE(position.invariant());
    EXPECT_FALSE(position.location());
    auto& index = fs->parameters()[1].get();
    EXPECT_EQ(index.location(), 3u);
    ASSERT_TRUE(index.interpolation());
    // Both arguments of @interpolate(flat, either) are kept, the type and the sampling separately.
    EXPECT_EQ(index.interpolation()->type, WGSL::InterpolationType::Flat);
    EXPECT_EQ(index.interpolation()->sampling, WGSL::InterpolationSampling::Either);
}

// Covers the values kept on module-scope variables and on structure members, again with a
// neighbour that lacks the attribute.
TEST(AttributeValidation, RecordsVariableAndMemberValues)
{
    CheckedModule checked(
        "enable dual_source_blending;\n"
        "@id(7) override a: i32;\n"
        "override b: f32;\n"
        "@group(2) @binding(5) var<uniform> u: vec4f;\n"
        "struct Out { @location(0) @blend_src(0) c: vec4f, @location(0) @blend_src(1) d: vec4f, @builtin(frag_depth) e: f32 }\n", allExtensions());
    ASSERT_TRUE(checked.succeeded()) << checked.error();

    auto* a = checked.variable("a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->id(), 7u);
    // The module collects the written ids as well. The override b has no @id and must not add one,
    // so the set holds 7 alone.
    EXPECT_TRUE(checked.module().pipelineOverrideIds().contains(7));
    EXPECT_EQ(checked.module().pipelineOverrideIds().size(), 1u);
    auto* b = checked.variable("b");
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->id());
    auto* u = checked.variable("u");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->group(), 2u);
    EXPECT_EQ(u->binding(), 5u);

    // The structure is found by its first member c, not by the name Out.
    auto* out = structureWithFirstMember(checked, "c");
    ASSERT_TRUE(out);
    auto& c = out->members()[0].get();
    auto& d = out->members()[1].get();
    auto& e = out->members()[2].get();
    EXPECT_EQ(c.location(), 0u);
    // The two members share location 0 and differ in their blend source alone, so both numbers
    // have to be recorded.
    EXPECT_EQ(c.blendSrc(), 0u);
    EXPECT_EQ(d.blendSrc(), 1u);
    EXPECT_EQ(e.builtin(), WGSL::Builtin::FragDepth);
    EXPECT_FALSE(e.location());
    // Location, blend source and builtin attributes don't count as layout attributes; the flag
    // stands for @size and @align.
    EXPECT_FALSE(out->hasSizeOrAlignAttributes());
}

// Severities can be set on the module, on a statement, on the body of a loop or switch and on a
// continuing block. The source uses different rules and severities at neighbouring places, so a
// value stored on the wrong node shows up.
TEST(AttributeValidation, RecordsDiagnosticSeverities)
{
    CheckedModule checked(
        "diagnostic(warning, derivative_uniformity);\n"
        "fn f() {\n"
        "  @diagnostic(off, subgroup_uniformity) { }\n"
        "  @diagnostic(info, derivative_uniformity) loop @diagnostic(off, derivative_uniformity) {\n"
        "    continuing @diagnostic(error, subgroup_uniformity) { break if true; }\n"
        "  }\n"
        "  @diagnostic(off, derivative_uniformity) switch 1 @diagnostic(warning, subgroup_uniformity) { default { } }\n"
        "  @diagnostic(off, derivative_uniformity) if true { }\n"
        "  @diagnostic(off, derivative_uniformity) for (;;) { break; }\n"
        "  @diagnostic(info, subgroup_uniformity) while true { break; }\n"
        "}\n", allExtensions());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    using WGSL::SeverityControl;
    using WGSL::TriggeringRule;
    EXPECT_EQ(checked.module().diagnosticSeverity(TriggeringRule::DerivativeUniformity), SeverityControl::Warning);
    // The directive sets the derivative rule alone, and the subgroup attributes inside f must not
    // reach the module.
    EXPECT_FALSE(checked.module().diagnosticSeverity(TriggeringRule::SubgroupUniformity));

    auto* f = checked.function("f");
    ASSERT_TRUE(f);
    auto& statements = f->body().statements();
    // The six statements are, in order, the compound statement, loop, switch, if, for and while.
    // The indices and casts below rely on that order, so a statement added to the source has to go
    // at the end or shift them.
    ASSERT_EQ(statements.size(), 6u);

    auto& compound = statements[0].get();
    EXPECT_EQ(compound.diagnostics()[TriggeringRule::SubgroupUniformity], SeverityControl::Off);
    EXPECT_FALSE(compound.diagnostics()[TriggeringRule::DerivativeUniformity]);

    auto& loop = Orrin::downcast<WGSL::AST::LoopStatement>(statements[1].get());
    // The loop sets the same rule twice, to info before the keyword and to off before the body.
    // Both must survive, the first on the statement and the second on the body.
    EXPECT_EQ(loop.diagnostics()[TriggeringRule::DerivativeUniformity], SeverityControl::Info);
    EXPECT_EQ(loop.bodyDiagnostics()[TriggeringRule::DerivativeUniformity], SeverityControl::Off);
    // The continuing block is optional, so it is tested before its diagnostics are read.
    ASSERT_TRUE(loop.continuing());
    EXPECT_EQ(loop.continuing()->diagnostics[TriggeringRule::SubgroupUniformity], SeverityControl::Error);

    auto& switchStatement = Orrin::downcast<WGSL::AST::SwitchStatement>(statements[2].get());
    EXPECT_EQ(switchStatement.diagnostics()[TriggeringRule::DerivativeUniformity], SeverityControl::Off);
    EXPECT_EQ(switchStatement.bodyDiagnostics()[TriggeringRule::SubgroupUniformity], SeverityControl::Warning);
    // The body records what is written on it and doesn't copy the rule set on the switch
    // statement.
    EXPECT_FALSE(switchStatement.bodyDiagnostics()[TriggeringRule::DerivativeUniformity]);

    // The last three statements are read through the common statement interface with no cast,
    // since their attributes stand in front of the keyword.
    EXPECT_EQ(statements[3].get().diagnostics()[TriggeringRule::DerivativeUniformity], SeverityControl::Off);
    EXPECT_EQ(statements[4].get().diagnostics()[TriggeringRule::DerivativeUniformity], SeverityControl::Off);
    EXPECT_EQ(statements[5].get().diagnostics()[TriggeringRule::SubgroupUniformity], SeverityControl::Info);
}
