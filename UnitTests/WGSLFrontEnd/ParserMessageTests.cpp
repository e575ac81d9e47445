/*
 * Runs the parser on short WGSL texts and checks the messages, spans, warnings and module state
 * that come out. A table of sources with their expected message goes through checkCase in both
 * character widths. For the limits, small builders produce a text of a given count or depth, and
 * expectParses and expectError are applied to the last accepted and the first rejected size. A
 * parse without any message leaves its result empty; otherwise the result holds errors and
 * warnings, and the shader module can be read even after an error. The last test enters through
 * staticCheck and looks at how it passes on what the parser reported.
 */
#include "UnitTests/WGSLFrontEnd/ParserTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace ParserTestSupport;

namespace {

// One source and the single error it must give. Leaving out the span means that only the message
// is compared.
struct MessageCase {
    const char* source;
    // Empty when the source must parse without any message.
    const char* message;
    // Written as the line, counted from 1, two offsets counted from 0, and the length. The sources
    // with a span have one line, so both offsets agree. A length of 0 marks a position only.
    // Otherwise the span runs from the start of a construct to the token where the parser stands:
    // for "const c = (1;" it starts at the parenthesis, offset 10, and has length 2, ending just
    // before the semicolon.
    std::optional<WGSL::SourceSpan> span { };
};

// Both instances must agree on every message and span for text that only uses ASCII.
void checkCase(const MessageCase& testCase)
{
    SCOPED_TRACE(testCase.source);
    for (bool sixteenBit : { false, true }) {
        SCOPED_TRACE(sixteenBit ? "16-bit" : "8-bit");
        auto source = sixteenBit ? widen(testCase.source) : narrow(testCase.source);
        // Makes sure that the two rounds really differ in width; if widen() gave back 8-bit text,
        // the same parser instance would be tested twice.
        if (*testCase.source) {
            EXPECT_EQ(source.is8Bit(), !sixteenBit);
        }
        auto parsed = parseText(source);
        // An empty message forbids warnings too, because a warning alone already gives the result
        // a value.
        if (!*testCase.message) {
            EXPECT_FALSE(parsed.result.has_value());
            // The extra output names the unexpected error. The test for an empty list is needed
            // because a result may hold warnings only, and then there is no errors[0].
            if (parsed.result && !parsed.result->errors.isEmpty())
                ADD_FAILURE() << parsed.result->errors[0].message().utf8().data();
            // Goes on to the other width; returning here would leave the 16-bit text untested for
            // accepted sources.
            continue;
        }
        // A failed ASSERT leaves checkCase but not the loop of the calling test, so the remaining
        // rows are still checked.
        ASSERT_TRUE(parsed.result.has_value());
        // The parser gives up at its first error, so a second one would be a change in behaviour.
        // The check also guards the index below.
        ASSERT_EQ(parsed.result->errors.size(), 1u);
        auto& error = parsed.result->errors[0];
        EXPECT_STREQ(error.message().utf8().data(), testCase.message);
        // Compared part by part, so that a failure tells which part of the span is off.
        if (testCase.span) {
            EXPECT_EQ(error.span().line, testCase.span->line);
            EXPECT_EQ(error.span().lineOffset, testCase.span->lineOffset);
            EXPECT_EQ(error.span().offset, testCase.span->offset);
            EXPECT_EQ(error.span().length, testCase.span->length);
        }
    }
}

// Shared by rows with different causes: a directive after a declaration or a lone semicolon, a
// "let" at module scope, attributes before "const", and a character that starts no token.
constexpr const char* globalDeclaration = "Trying to parse a GlobalDecl, expected 'const', 'fn', 'override', 'struct' or 'var'.";

// Some messages follow from how "<" is read. In "alias v = array<f32, 4;" the list is never
// closed, so "<" stays an ordinary operator and the parser wants a semicolon before it. In "f(a <
// b, c > d)" the pair does close, so "a<b, c>" is taken as a template list and a "(" is expected
// where d stands. Several rows belong together, such as "1.0h" with and without "enable f16", so a
// change to one side should be weighed against the other.
const MessageCase cases[] = {
    // Accepted input.
    { "", "" },
    { "  // only a comment\n ;; /* and a block */ ;", "" },
    { "enable f16; alias a = i32;", "" },
    { "enable f16, subgroups,;", "" },
    { "enable f16, f16;", "" },
    { "requires fragment_depth, uniform_buffer_standard_layout;", "" },
    { "diagnostic(off, derivative_uniformity);", "" },
    { "diagnostic(warning, subgroup_uniformity,);", "" },
    { "var<private> x: array<vec2<f32>>;", "" },
    { "var<private> y: array<array<vec2<f32>, 2>>= z;", "" },
    { "const c = a < b && c > d;", "" },
    { "struct S { x: f32, }", "" },
    { "fn f(a: i32,) {}", "" },
    { "var<storage,> b: B;", "" },
    { "var<storage, read_write,> b: B;", "" },
    { "@group(0,) @binding(0) var<uniform> u: U;", "" },
    { "@compute @workgroup_size(8) fn a() {} @compute @workgroup_size(8, 4,) fn b() {} @compute @workgroup_size(8, 4, 2,) fn c() {}", "" },
    { "fn f(@builtin(frag_depth, greater,) d: f32, @interpolate(linear,) v: f32, @builtin(subgroup_size) s: u32) {}", "" },
    { "fn f() -> @location(0) vec4f { return x; }", "" },
    { "const a = array<f32, 4,>(1, 2, 3, 4); const b = array(1, 2); alias c = array<f32>; alias d = array<f32,>;", "" },
    // "array" names a parameter, a let, a var or a member; it is the type generator only before "(" or a template list.
    { "fn f(array: i32) -> i32 { return array; }", "" },
    { "fn f() -> i32 { let array = 3; return array + 1; }", "" },
    { "fn f() { var array = array<i32, 2>(1, 2); array[0] = -array[1]; array = array; let b = array < 3; }", "" },
    { "var<private> array: vec2f; const c = array.x * array[1];", "" },
    { "struct S { array: i32, } fn f(s: S) -> i32 { return s.array; }", "" },
    { "fn f() { for (;;) {} for (var i = 0; i < 4; i++) {} for (f(); ; ) {} for (; ; i = i + 1) {} for (_ = f(); ;) {} }", "" },
    { "fn f() { for (;;) @diagnostic(off, derivative_uniformity) {} }", "" },
    { "fn f() { loop {} loop { ; break; } loop { continuing {} } loop { continuing { i++; break if i > 3; } } }", "" },
    { "fn f() { switch x { default {} } switch (x) { case 1, 2, : {} default: {} } switch x { case 1, default, 2: {} } }", "" },
    { "fn f() { a.b[2] += 3; *p = 1; (*p).x = 1; &x = y; i--; i++; _ = f(); x = a--b; x = --a; x >>= 1u; }", "" },
    { "fn f() { if x {} else if y {} else {} if (x) {} { ;;; } }", "" },
    { "fn f() { let x = 1; const_assert true; return; }", "" },
    { "enable f16; const h = 1.0h;", "" },

    // Directives.
    { "alias a = i32; enable f16;", globalDeclaration, WGSL::SourceSpan(1, 15, 15, 0) },
    { ";enable f16;", globalDeclaration },
    { "diagnostic(off, derivative_uniformity)", "Expected a ;, but got a EOF", WGSL::SourceSpan(1, 0, 0, 38) },
    { "enable;", "Expected a Identifier, but got a ;" },
    { "enable f16 subgroups;", "Expected a ;, but got a Identifier" },
    { "enable F16;", "Expected 'clip_distances', 'dual_source_blending', 'f16', 'primitive_index', or 'subgroups'", WGSL::SourceSpan(1, 0, 0, 10) },
    { "requires foo;", "Expected 'clip_distances', 'readonly_and_readwrite_storage_textures', 'packed_4x8_integer_dot_product', 'unrestricted_pointer_parameters', 'texture_formats_tier1', 'subgroup_id', 'subgroup_uniformity', or 'pointer_composite_access'" },
    { "diagnostic(off, foo.);", "Expected a Identifier, but got a )" },
    { "diagnostic(fatal, derivative_uniformity);", "Unknown severity control. Expected 'error', 'info', 'off' or 'warning'", WGSL::SourceSpan(1, 10, 10, 6) },
    { "diagnostic(off derivative_uniformity);", "Expected a ,, but got a Identifier" },
    { "diagnostic off;", "Expected a (, but got a Identifier", WGSL::SourceSpan(1, 11, 11, 0) },

    // Declarations.
    { "struct S { }", "structures must have at least one member", WGSL::SourceSpan(1, 0, 0, 11) },
    { "struct S { x: f32, x: T, y: i32 }", "duplicate member 'x' in struct 'S'" },
    { "struct S { x: f32 y: i32 }", "Expected a }, but got a Identifier" },
    { "var<private, read> x: f32;", "only variables in the <storage> address space may specify an access mode", WGSL::SourceSpan(1, 3, 3, 10) },
    { "var<handle> t: T;", "Expected one of 'function'/'private'/'storage'/'uniform'/'workgroup'", WGSL::SourceSpan(1, 4, 4, 6) },
    { "var<storage, rw> b: B;", "Expected one of 'read'/'write'/'read_write'" },
    { "var<private x: f32;", "Expected a Identifier, but got a <" },
    { "let x = 1;", globalDeclaration },
    { "@group(0) const c = 1;", globalDeclaration },
    { "fn f() {} $", globalDeclaration, WGSL::SourceSpan(1, 10, 10, 0) },
    { "fn f() {} fn", "Expected a Identifier, but got a EOF" },
    { "override x: i32 = 1", "Expected a ;, but got a EOF" },
    { "alias a i32;", "Expected a =, but got a Identifier" },
    { "const_assert true", "Expected a ;, but got a EOF" },
    { "fn f(a: i32 b: i32) {}", "Expected a ), but got a Identifier" },
    { "fn f(a i32) {}", "Expected a :, but got a Identifier" },

    // Types and expressions.
    { "const a = vec3<f32>;", "Expected a (, but got a ;" },
    { "const a = array<f32, 2>;", "Expected a (, but got a ;", WGSL::SourceSpan(1, 23, 23, 0) },
    { "alias v = vec3<1>;", "Tried parsing a type and it did not start with an identifier", WGSL::SourceSpan(1, 15, 15, 0) },
    { "alias v = array<f32, 4;", "Expected a ;, but got a <" },
    { "alias v = array<f32, 4 ;", "Expected a ;, but got a <" },
    { "alias v = array<f32, 4>>;", "Expected a ;, but got a >" },
    { "const h = 1.0h;", "f16 literal used without f16 extension enabled", WGSL::SourceSpan(1, 10, 10, 0) },
    { "const c = ;", "Expected one of '(', a literal, or an identifier", WGSL::SourceSpan(1, 10, 10, 0) },
    { "const c = (1;", "Expected a ), but got a ;", WGSL::SourceSpan(1, 10, 10, 2) },
    { "const c = a[1;", "Expected a ], but got a ;", WGSL::SourceSpan(1, 11, 11, 2) },
    { "const c = f(1 2);", "Expected a ,, but got a IntegerLiteral" },
    { "const c = f(a < b, c > d);", "Expected a (, but got a Identifier" },
    { "const c = a & b | c;", "Expected a ;, but got a |" },
    { "const c = a && b || c;", "Expected a ;, but got a ||" },
    { "const c = a < b < c;", "Expected a ;, but got a <" },
    { "const c = a << b << c;", "Expected a ;, but got a <<" },
    { "const c = a + b << c;", "Expected a ;, but got a <<" },
    { "const c = 1 + ;", "Expected one of '(', a literal, or an identifier" },

    // Statements.
    { "fn f() { f; }", "Expected one of `=`, `++`, or `--`", WGSL::SourceSpan(1, 10, 10, 0) },
    { "fn f() { f() = 1; }", "Expected a ;, but got a =" },
    { "fn f() { x = y = 1; }", "Expected a ;, but got a =" },
    { "fn f() { _ += 1; }", "Expected a =, but got a +=" },
    { "fn f() { (1) = x; }", "Tried to parse the left-hand side of an assignment and failed", WGSL::SourceSpan(1, 10, 10, 0) },
    { "fn f() { 1 = x; }", "Not a valid statement" },
    { "fn f() { return 1 }", "Expected a ;, but got a }", WGSL::SourceSpan(1, 9, 9, 9) },
    { "fn f() { break if x; }", "Expected a ;, but got a if" },
    { "fn f() { @must_use return 1; }", "Not a valid statement" },
    { "fn f() { ++i; }", "Not a valid statement" },
    { "fn f() { override x = 1; }", "Not a valid statement" },
    { "fn f() { else {} }", "Not a valid statement" },
    { "fn f() {", "Not a valid statement", WGSL::SourceSpan(1, 8, 8, 0) },
    { "fn f() { continuing {} }", "Not a valid statement" },
    { "fn f() { for (let i = 0; ; let j = 1) {} }", "Invalid for-loop update clause" },
    { "fn f() { for (1; ;) {} }", "Invalid for-loop initialization clause", WGSL::SourceSpan(1, 9, 9, 5) },
    { "fn f() { for (i = 0; i < 4) {} }", "Expected a ;, but got a )" },
    { "fn f() { if x return; }", "Expected a {, but got a return" },
    { "fn f() { if x {} else @diagnostic(off, derivative_uniformity) if y {} }", "Expected a {, but got a if" },
    { "fn f() { loop { continuing { break if done; i++; } } }", "Expected a }, but got a Identifier" },
    { "fn f() { loop { continuing {} i++; } }", "Expected a }, but got a Identifier" },
    { "fn f() { loop { continuing { if x { break if y; } } } }", "Expected a ;, but got a if" },
    { "fn f() { loop { continuing { break x; } } }", "Expected a ;, but got a Identifier" },
    { "fn f() { switch x { case 1: {} } }", "Switch statement must have exactly one default clause, but it has none", WGSL::SourceSpan(1, 9, 9, 24) },
    { "fn f() { switch x {} }", "Switch statement must have exactly one default clause, but it has none" },
    { "fn f() { switch x { default: {} case default: {} } }", "Switch statement contains more than one default clause" },
    { "fn f() { switch x { x } }", "Expected either a `case` or `default` switch clause" },
    { "fn f() { switch x { case 1: {}; default: {} } }", "Expected either a `case` or `default` switch clause" },

    // Attributes.
    { "@group(0, 1) var x: i32;", "Expected a ), but got a IntegerLiteral" },
    { "@group var x: i32;", "Expected a (, but got a var", WGSL::SourceSpan(1, 0, 0, 7) },
    { "@compute @workgroup_size(1, 2, 3, 4) fn f() {}", "Expected a ), but got a IntegerLiteral" },
    { "fn f(@builtin(position, less) p: vec4f) {}", "Unexpected parameter for @builtin attribute", WGSL::SourceSpan(1, 5, 5, 19) },
    { "fn f(@builtin(frag_depth, any) p: f32) {}", "Unknown frag_depth mode. Expected 'less' or 'greater'" },
    { "fn f(@builtin(threads_per_threadgroup) p: vec3u) {}", "Unknown builtin value. Expected 'clip_distances', 'vertex_index', 'instance_index', 'position', 'primitive_index', 'front_facing', 'frag_depth', 'sample_index', 'sample_mask', 'local_invocation_id', 'local_invocation_index', 'global_invocation_id', 'global_invocation_index', 'workgroup_id', 'workgroup_index' or 'num_workgroups'" },
    { "fn f(@interpolate(flat, bogus) p: f32) {}", "Unknown interpolation sampling. Expected 'center', 'centroid', 'sample', 'first' or 'either" },
    { "fn f(@interpolate(bogus) p: f32) {}", "Unknown interpolation type. Expected 'flat', 'linear' or 'perspective'" },
    { "@Vertex fn f() {}", "Unknown attribute. Supported attributes are 'align', 'binding', 'builtin', 'compute', 'const', 'diagnostic', 'fragment', 'group', 'id', 'interpolate', 'invariant', 'location', 'must_use', 'size', 'vertex', 'workgroup_size'.", WGSL::SourceSpan(1, 0, 0, 8) },
    { "@const fn f() {}", "Expected a Identifier, but got a const" },
    { "@1 fn f() {}", "Expected a Identifier, but got a IntegerLiteral" },
};

} // namespace

// The order of the rows does not matter, since each is parsed on its own.
TEST(ParserMessages, Table)
{
    for (auto& testCase : cases)
        checkCase(testCase);
}

TEST(ParserMessages, UnrecognizedDiagnosticRuleIsTheOnlyWarning)
{
    for (bool sixteenBit : { false, true }) {
        std::string text = "diagnostic(off, foo.bar); diagnostic(info, baz); fn f() {}";
        auto parsed = parseText(sixteenBit ? widen(text) : narrow(text));
        // Warnings are enough to give the result a value, so callers cannot take a set result for
        // a failure; they have to look at the errors.
        ASSERT_TRUE(parsed.result.has_value());
        EXPECT_TRUE(parsed.result->errors.isEmpty());
        // Fatal, because both entries are indexed below. The warnings come in source order.
        ASSERT_EQ(parsed.result->warnings.size(), 2u);
        EXPECT_STREQ(parsed.result->warnings[0].message().utf8().data(), "unrecognized diagnostic rule foo");
        // "diagnostic(off, " takes 16 characters, and the span covers the three of "foo". The part
        // after the period appears neither in the span nor in the message.
        EXPECT_EQ(parsed.result->warnings[0].span(), WGSL::SourceSpan(1, 16, 16, 3));
        EXPECT_STREQ(parsed.result->warnings[1].message().utf8().data(), "unrecognized diagnostic rule baz");
        // No directive node is made for a rule that is not kept, but the function still is.
        EXPECT_TRUE(parsed.shaderModule->directives().isEmpty());
        EXPECT_EQ(parsed.shaderModule->declarations().size(), 1u);
    }
}

TEST(ParserMessages, WarningsBeforeAnErrorAreKept)
{
    // The first function is complete and carries an unknown rule on its parameter; the second
    // breaks off after "fn", so the error comes strictly after the warning.
    auto parsed = parseText(narrow("fn f(@diagnostic(off, foo) x: i32) {} fn"));
    ASSERT_TRUE(parsed.result.has_value());
    ASSERT_EQ(parsed.result->errors.size(), 1u);
    EXPECT_STREQ(parsed.result->errors[0].message().utf8().data(), "Expected a Identifier, but got a EOF");
    // The warning arrives in the same result as the error instead of being replaced by it.
    ASSERT_EQ(parsed.result->warnings.size(), 1u);
    EXPECT_STREQ(parsed.result->warnings[0].message().utf8().data(), "unrecognized diagnostic rule foo");
    // What parsed before the error stays in the module.
    EXPECT_EQ(parsed.shaderModule->declarations().size(), 1u);
}

TEST(ParserMessages, NullSourceParses)
{
    // A default-constructed string instead of one made from a literal. It must act like a text
    // without declarations: no message and a usable, empty module.
    auto parsed = parseText(Orrin::String());
    EXPECT_FALSE(parsed.result.has_value());
    EXPECT_TRUE(parsed.shaderModule->declarations().isEmpty());
}

TEST(ParserMessages, ModuleStateFromDirectivesAndAttributes)
{
    auto parsed = parseText(narrow("enable f16, subgroups; requires readonly_and_readwrite_storage_textures; diagnostic(off, derivative_uniformity);\n"
        "@fragment fn f(@builtin(front_facing) a: bool, @builtin(sample_index) b: u32) -> @builtin(sample_mask) u32 { return 0; }"));
    EXPECT_FALSE(parsed.result.has_value());
    auto& module = *parsed.shaderModule;
    // The names given to "enable" and "requires" end up in two separate sets of the module. An
    // extension that the text does not name is tested as well, so a set that simply contained
    // everything would fail.
    EXPECT_TRUE(module.enabledExtensions().contains(WGSL::Extension::F16));
    EXPECT_TRUE(module.enabledExtensions().contains(WGSL::Extension::Subgroups));
    EXPECT_FALSE(module.enabledExtensions().contains(WGSL::Extension::ClipDistances));
    EXPECT_TRUE(module.requiredFeatures().contains(WGSL::LanguageFeature::ReadonlyAndReadwriteStorageTextures));
    // Three directives are written but one node is expected: "enable" and "requires" only change
    // the sets above, and the node belongs to the diagnostic.
    EXPECT_EQ(module.directives().size(), 1u);
    EXPECT_TRUE(module.usesFrontFacing());
    EXPECT_TRUE(module.usesSampleIndex());
    EXPECT_TRUE(module.usesSampleMask());
    // No frag_depth appears in the text, so its flag must stay clear while the three others are
    // set.
    EXPECT_FALSE(module.usesFragDepth());

    // The flag is set as soon as the builtin is read, even when the attribute then fails.
    auto failed = parseText(narrow("fn f(@builtin(frag_depth, any) d: f32) {}"));
    ASSERT_TRUE(failed.result.has_value());
    EXPECT_TRUE(failed.shaderModule->usesFragDepth());
}

// Limits, at their exact boundaries.

static std::string structureWithMembers(unsigned count)
{
    // The names have to differ, since a repeated member is an error of its own. A count of 2 gives
    // "struct S { m0: i32, m1: i32, }"; the comma after the last member is accepted.
    std::string text = "struct S {";
    for (unsigned i = 0; i < count; ++i)
        text += " m" + std::to_string(i) + ": i32,";
    return text + " }";
}

static std::string functionWithParameters(unsigned count)
{
    // A count of 2 gives "fn f(p0: i32, p1: i32, ) {}", again relying on the trailing comma being
    // allowed.
    std::string text = "fn f(";
    for (unsigned i = 0; i < count; ++i)
        text += "p" + std::to_string(i) + ": i32, ";
    return text + ") {}";
}

static std::string nestedTemplates(unsigned depth)
{
    // The depth counts template lists, the one of vec2 included: 3 gives "alias t =
    // array<array<vec2<f32>>>;". It must be at least 1, because depth - 1 is unsigned and would
    // wrap around for 0. The closing brackets stand without spaces, so they also have to be told
    // apart from shift operators.
    return "alias t = " + repeat("array<", depth - 1) + "vec2<f32" + repeat(">", depth) + ";";
}

static std::string switchWithSelectors(unsigned count, bool splitClauses)
{
    std::string text = "fn f() { switch x { ";
    // Split, a count of 2 gives "case 0: {} case 1: {}", with one selector per clause. Unsplit it
    // gives "case 0, 1, : {}", with both selectors in one clause.
    if (splitClauses) {
        for (unsigned i = 0; i < count; ++i)
            text += "case " + std::to_string(i) + ": {} ";
    } else {
        text += "case ";
        for (unsigned i = 0; i < count; ++i)
            text += std::to_string(i) + ", ";
        text += ": {} ";
    }
    // The default clause is required, since a switch without one is an error. It does not count
    // towards the selector limit.
    return text + "default: {} } }";
}

// The limits hold alike for both widths of source text.
static void expectParses(const std::string& text)
{
    for (bool sixteenBit : { false, true }) {
        SCOPED_TRACE(sixteenBit ? "16-bit" : "8-bit");
        auto parsed = parseText(sixteenBit ? widen(text) : narrow(text));
        // Fails on a warning as well as on an error; the text of an error is then added to the
        // output.
        EXPECT_FALSE(parsed.result.has_value());
        if (parsed.result && !parsed.result->errors.isEmpty())
            ADD_FAILURE() << parsed.result->errors[0].message().utf8().data();
    }
}

static void expectError(const std::string& text, const char* message)
{
    for (bool sixteenBit : { false, true }) {
        SCOPED_TRACE(sixteenBit ? "16-bit" : "8-bit");
        auto parsed = parseText(sixteenBit ? widen(text) : narrow(text));
        // Ends only this call when it fails; the test that called goes on with its next boundary.
        // The span is not compared here, so tests that care about it parse the text again.
        ASSERT_TRUE(parsed.result.has_value());
        ASSERT_EQ(parsed.result->errors.size(), 1u);
        EXPECT_STREQ(parsed.result->errors[0].message().utf8().data(), message);
    }
}

TEST(ParserLimits, StructureMembers)
{
    // The largest accepted count and the next one are both tested, so the limit cannot move in
    // either direction unnoticed. The other limit tests follow the same pattern.
    expectParses(structureWithMembers(1023));
    expectError(structureWithMembers(1024), "struct cannot have more than 1023 members");
}

TEST(ParserLimits, FunctionParameters)
{
    expectParses(functionWithParameters(255));
    expectError(functionWithParameters(256), "function cannot have more than 255 parameters");
}

TEST(ParserLimits, CompositeTypeNesting)
{
    // Fourteen arrays around a vec2 make the fifteen levels that are allowed.
    expectParses(nestedTemplates(15));
    expectError(nestedTemplates(16), "composite type may not be nested more than 15 levels");
    // The message's span starts at the list that overflowed.
    auto parsed = parseText(narrow("alias t = " + repeat("vec2<", 16) + "f32" + repeat(">", 16) + ";"));
    ASSERT_TRUE(parsed.result.has_value());
    ASSERT_EQ(parsed.result->errors.size(), 1u);
    // "alias t = " takes 10 characters and each "vec2<" takes 5. Fifteen lists fit, so the span
    // starts at 85, on the name of the sixteenth.
    EXPECT_EQ(parsed.result->errors[0].span().offset, 10u + 15 * 5);
}

TEST(ParserLimits, CaseSelectors)
{
    // The limit belongs to the whole switch and not to a single clause: 1024 clauses with one
    // selector each are rejected just like one clause with 1024.
    expectParses(switchWithSelectors(1023, false));
    expectParses(switchWithSelectors(1023, true));
    expectError(switchWithSelectors(1024, false), "switch statement cannot have more than 1023 case selector values");
    expectError(switchWithSelectors(1024, true), "switch statement cannot have more than 1023 case selector values");
}

TEST(ParserLimits, RecursionDepthOfExpressions)
{
    // At module scope the const initializer's unary level is the first; each parenthesis adds one.
    expectParses("const c = " + repeat("(", 127) + "1" + repeat(")", 127) + ";");
    // The first unary level and 127 parentheses make 128 levels, the deepest that is accepted; one
    // more parenthesis makes 129.
    expectError("const c = " + repeat("(", 128) + "1" + repeat(")", 128) + ";", "maximum parser recursive depth reached");
    // A prefix minus costs one level, the same as a parenthesis, so its boundary is the same.
    expectParses("const c = " + repeat("-", 127) + "1;");
    expectError("const c = " + repeat("-", 128) + "1;", "maximum parser recursive depth reached");

    auto parsed = parseText(narrow("const c = " + repeat("(", 128) + "1" + repeat(")", 128) + ";"));
    ASSERT_TRUE(parsed.result.has_value());
    // "const c = " takes 10 characters and 128 parentheses follow, so the error points at the
    // digit: the depth runs out on entering the innermost operand, not at a parenthesis.
    EXPECT_EQ(parsed.result->errors[0].span(), WGSL::SourceSpan(1, 10 + 128, 10 + 128, 0));
}

TEST(ParserLimits, RecursionDepthOfStatements)
{
    // The body of the function takes no level of its own, so 128 blocks fit inside it.
    expectParses("fn f() {" + repeat("{", 128) + repeat("}", 128) + "}");
    expectError("fn f() {" + repeat("{", 129) + repeat("}", 129) + "}", "maximum parser recursive depth reached");
    // The statement takes one level, each else-if one more, and the innermost test's expression one.
    expectParses("fn f() { if a {}" + repeat(" else if a {}", 126) + " }");
    // The statement, 127 else-ifs and the innermost test add up to 129 levels, one too many.
    expectError("fn f() { if a {}" + repeat(" else if a {}", 127) + " }", "maximum parser recursive depth reached");
    // The statement, 128 prefixes and the core make 130 levels. The exact boundary of this form is
    // tested below.
    expectError("fn f() { " + repeat("*", 128) + "p = 1; }", "maximum parser recursive depth reached");
}

// Where the shared depth runs out for each guarded step, counted from the enclosing statement (one
// level) or the module-scope initializer's first unary level.
TEST(ParserLimits, RecursionDepthOfEachGuardedStep)
{
    constexpr const char* tooDeep = "maximum parser recursive depth reached";
    struct Boundary {
        // A plain function pointer, so the lambdas in the table cannot capture anything; the depth
        // comes in as the argument.
        std::string (*text)(unsigned);
        // The text for this n must parse, and the text for n + 1 must fail.
        unsigned deepestAccepted;
    };
    // The numbers follow from 128 available levels. For calls, 1 + 2 * 63 is 127 and fits, while 1
    // + 2 * 64 is 129 and does not, so one level stays unused. For "*", the statement, 126
    // prefixes and the core make exactly 128. Code that takes one more or one less level in a
    // guarded step shifts its row here.
    const Boundary boundaries[] = {
        // Each call takes its argument list and its argument's unary level.
        { [](unsigned n) { return "const c = " + repeat("f(", n) + "1" + repeat(")", n) + ";"; }, 63 },
        // Each prefix of a left-hand side takes one level, and so does its core.
        { [](unsigned n) { return "fn f() { " + repeat("*", n) + "p = 1; }"; }, 126 },
        { [](unsigned n) { return "fn f() { " + repeat("(", n) + "p" + repeat(")", n) + " = 1; }"; }, 126 },
        { [](unsigned n) { return "fn f() { x = " + repeat("-", n) + "1; }"; }, 126 },
        // Every nested statement takes one level, whatever its form; a switch selector one more.
        { [](unsigned n) { return "fn f() {" + repeat("loop {", n) + repeat("}", n) + "}"; }, 128 },
        { [](unsigned n) { return "fn f() {" + repeat("switch a { default {", n) + repeat("}}", n) + "}"; }, 127 },
    };
    for (auto& boundary : boundaries) {
        // Labelled with the text for n = 1, which shows the form of the row without over a hundred
        // repetitions.
        SCOPED_TRACE(boundary.text(1));
        expectParses(boundary.text(boundary.deepestAccepted));
        expectError(boundary.text(boundary.deepestAccepted + 1), tooDeep);
    }
}

TEST(ParserLimits, DeepInputDoesNotExhaustTheStack)
{
    // None of the pieces is closed, so an error is certain for each. Only the number of errors is
    // checked, not the message, because "{" and "[" cannot begin an expression and need not reach
    // the depth limit. Recursion without a bound would show up as a crash of the test program, not
    // as a failed expectation.
    for (auto& piece : { "(", "-", "{", "array<", "f(", "*", "[" }) {
        std::string text = "fn f() { x = " + repeat(piece, 100000) + "1; }";
        auto parsed = parseText(narrow(text));
        ASSERT_TRUE(parsed.result.has_value());
        EXPECT_EQ(parsed.result->errors.size(), 1u);
    }
}

TEST(ParserMessages, StaticCheckParsesFirst)
{
    auto failed = WGSL::staticCheck(narrow("fn f() {"), std::nullopt, WGSL::Configuration { });
    // Index 1 is the failure side of the returned variant and index 0 the success side. The
    // assertion must come before std::get, which throws when the other alternative is held.
    ASSERT_EQ(failed.index(), 1u);
    auto& failure = std::get<1>(failed);
    ASSERT_EQ(failure.errors.size(), 1u);
    EXPECT_STREQ(failure.errors[0].message().utf8().data(), "Not a valid statement");

    // A parse with warnings only goes on, and its warning comes out with the check.
    auto checked = WGSL::staticCheck(narrow("diagnostic(off, foo);"), std::nullopt, WGSL::Configuration { });
    ASSERT_EQ(checked.index(), 0u);
    auto& success = std::get<0>(checked);
    // Exactly one, so the warning from parsing is neither lost nor reported twice when the check
    // succeeds.
    ASSERT_EQ(success.warnings.size(), 1u);
    EXPECT_STREQ(success.warnings[0].message().utf8().data(), "unrecognized diagnostic rule foo");
}
