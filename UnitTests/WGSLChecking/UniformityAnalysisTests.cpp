/*
 * Feeds WGSL source text to the static check and compares the resulting errors and warnings about
 * uniform control flow with expected ones, by text, offset and length. Shared strings for
 * entry-point headers, module declarations and messages are joined into whole modules, row by row
 * in the large table and by loops in the later tests. Sources go through runCase, which runs the
 * check and hands each list of messages to expectMessages; the pointer-chain test looks at an
 * Outcome instead, since it repeats the check on a small stack. Other tests move a diagnostic
 * filter from place to place, or scale variables, breaks and continues up to 16000.
 */
#include "CompilerTestSupport.h"

#include <algorithm>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace {

using namespace CompilerTest;

// A diagnostic as the test expects it: its text and the source text it underlines (found by its first
// occurrence at or after `after`, so that a row names its call by writing it out).
struct Expected {
    // Compared as a whole, so a row must spell out the full text, including the callee's name in
    // quotes. A call that leads to a barrier inside a user function is reported under the user
    // function's name, such as 'f'.
    std::string message;
    // Must be copied from the source character by character, since it is searched for there and
    // its size is the expected span length. When the same text occurs more than once, the first
    // occurrence is meant: FirstBarrierIsNamed has a barrier before the `if` and one inside it,
    // and expects the one before.
    std::string underlined;
    // Empty means the search starts at offset 0. It is needed when the underlined text also occurs
    // earlier: in ShortCircuitCallIsConditional the text `f()` is first found at offset 3, in the
    // declaration `fn f()`, so `after` is `&& ` to move the search to the call in the entry point.
    std::string after;
};

// One module and the complete set of messages it must give. An empty `errors` list says that the
// check must succeed, not that errors are ignored, and an empty `warnings` list likewise demands
// that there are none.
struct UniformityCase {
    // Used for the trace on failure. It is a bare pointer, so a caller that builds the name at run
    // time must keep the string alive until runCase returns.
    const char* name;
    std::string source;
    // Compared by position, so the order matters. One entry can be right although several calls
    // stand in the wrong place: SubgroupShuffleUpDelta has two calls with a non-uniform argument
    // and expects an error for the first of them alone.
    std::vector<Expected> errors;
    // Also compared by position. A filter of severity `info` is expected in this list too
    // (SampleInfoIsAWarning), while `off` leaves no entry anywhere. Warnings can accompany a
    // failed check, as in ErrorComesWithEarlierWarnings, so a row may fill both lists.
    std::vector<Expected> warnings;
};

// Compares one list of messages with the expected list, entry by entry. Expected positions are not
// written as numbers: they are worked out by searching the source, so a shared header can change
// its length without touching the rows. `kind` is only a label that tells errors from warnings in
// the failure output.
void expectMessages(const std::string& source, const Orrin::Vector<WGSL::CompilationMessage>& actual, const std::vector<Expected>& expected, const char* kind)
{
    // Must come before the loop, which indexes `actual` by the expected count. A mismatch ends
    // this function, so a missing or an extra message fails here and the single texts are then not
    // compared.
    ASSERT_EQ(actual.size(), expected.size()) << kind;
    for (size_t i = 0; i < expected.size(); ++i) {
        // Adds the list and the index, for example `warning 1`, to the trace of the case's name
        // that runCase has already set, so a failure in a row with two warnings says which one is
        // wrong.
        SCOPED_TRACE(testing::Message() << kind << " " << i);
        EXPECT_EQ(text(actual[i].message()), expected[i].message);
        // The search for the underlined text begins where `after` begins, not where it ends, so
        // `after` may itself contain the underlined text.
        size_t start = expected[i].after.empty() ? 0 : source.find(expected[i].after);
        // A failure here or at the check below means that the row is misspelt, because its own
        // text does not occur in its source. It is kept apart from the comparisons of the span,
        // which judge the checker.
        ASSERT_NE(start, std::string::npos);
        size_t offset = source.find(expected[i].underlined, start);
        ASSERT_NE(offset, std::string::npos);
        // Both sides count from the start of the same source string. The sources here are plain
        // ASCII, so an offset in characters and one in bytes agree.
        EXPECT_EQ(actual[i].span().offset, offset);
        // Catches a span that starts correctly but covers too little, such as the bare name
        // without its arguments. Spaces count as well: in ShortCircuitRightSideInNonUniformBranch
        // the expected text ends with a space, so the span must be one longer than the call
        // itself.
        EXPECT_EQ(actual[i].span().length, expected[i].underlined.size());
    }
}

// Runs the static check on one case and compares everything it reports. Both outcomes end in
// expectMessages: a success carries only warnings, a failure carries errors and warnings. Failures
// are recorded under the case's name and do not stop the caller, so a loop over many cases goes on
// to the next one.
void runCase(const UniformityCase& testCase)
{
    SCOPED_TRACE(testCase.name);
    WGSL::Configuration configuration;
    // Offered to every case, whether it uses subgroups or not. The configuration only makes the
    // feature available: the sources that call subgroup builtins still begin with `enable
    // subgroups;`.
    configuration.supportedFeatures.add(string("subgroups"));
    CheckedModule checked(testCase.source, configuration);
    // Bound by reference, and the pointer and references taken from it below point into the same
    // result, so `checked` has to stay alive to the end of this function.
    auto& result = checked.result();
    if (auto* success = std::get_if<WGSL::SuccessfulCheck>(&result)) {
        // A case that expects errors but passes the check fails here. The expected errors are not
        // compared one by one, since a success has no list of errors to compare them with; the
        // warnings are still compared below.
        EXPECT_TRUE(testCase.errors.empty()) << "the check succeeded";
        expectMessages(testCase.source, success->warnings, testCase.warnings, "warning");
        return;
    }
    // When the case expected success, the comparison of errors below is what reports it: the
    // expected size is 0 and the actual size is not, so the case fails with the label `error`.
    auto& failure = std::get<WGSL::FailedCheck>(result);
    expectMessages(testCase.source, failure.errors, testCase.errors, "error");
    // Reached even when the errors did not match, because a fatal assertion returns from
    // expectMessages and not from this function. One run therefore shows what is wrong in both
    // lists.
    expectMessages(testCase.source, failure.warnings, testCase.warnings, "warning");
}

// Header for the compute rows. `lid` and `lix` are the non-uniform inputs and `wid` is the uniform
// one. With a workgroup size of 1 the local id is 0 in every invocation that runs, yet the rows
// expect errors for it: the analysis goes by which builtin is read, not by the workgroup size. The
// string ends in a space and without a body, so a row appends its braces.
const std::string computeHeader = "@compute @workgroup_size(1) fn main(@builtin(local_invocation_id) lid: vec3<u32>, @builtin(workgroup_id) wid: vec3<u32>, @builtin(local_invocation_index) lix: u32) ";
// These are declarations, so directives have to be put in front of them: WGSL wants `enable` and
// `diagnostic(...)` before the first declaration. The rows that filter the whole module therefore
// start with the directive and then add this string.
const std::string fragmentResources = "@group(0) @binding(0) var t: texture_2d<f32>; @group(0) @binding(1) var s: sampler; ";
// `uv` is an interpolated input and serves as the non-uniform value of the fragment rows. The
// function returns a vec4, so each body must return on every path; this is why the rows end with
// `return vec4f();` after the branch that samples.
const std::string fragmentHeader = "@fragment fn main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> ";
// The most frequent expected text. It names only the callee and the demand, so it stays the same
// whether the cause is a branch, a loop exit or a value read from memory.
const std::string barrierRequires = "call to 'workgroupBarrier' requires uniform control flow";
const std::string uniformLoadRequires = "call to 'workgroupUniformLoad' requires uniform control flow";
// Uniform, workgroup, private and read_write storage memory beside an entry point whose local id differs
// between invocations and whose workgroup id does not.
const std::string memory = "@group(0) @binding(0) var<uniform> u: vec4u; @group(0) @binding(1) var<storage, read_write> sb: u32; @group(0) @binding(2) var<storage, read> sr: u32; var<workgroup> w: u32; var<private> pv: u32; ";
// Goes together with `memory`, whose bindings 0 to 2 of group 0 are then taken; a row that needs
// another buffer puts it in group 1, like `ra`. Unlike computeHeader it has no `lix`, so a body
// cannot be moved from one header to the other without a look at the names it uses.
const std::string entry = "@compute @workgroup_size(64) fn main(@builtin(local_invocation_id) lid: vec3u, @builtin(workgroup_id) wid: vec3u) ";
const std::string sampleRequires = "call to 'textureSample' requires uniform control flow";

// `count` variables declared, then a statement per variable made from `assignment` with its name.
std::string manyVariables(unsigned count, const std::string& assignment)
{
    // An empty `assignment` selects the declarations: a count of 2 gives `var v0 = 0u; var v1 =
    // 0u; `. Otherwise the text is put straight after each name: ` = wid.x;` gives `v0 = wid.x; v1
    // = wid.x; `, so the caller supplies the leading space and the semicolon. The statements
    // assume that a call with at least the same count has declared the names before.
    std::string text;
    // Names run from v0 to count - 1, so with 12 variables the last one is v11. The rows test a
    // late variable such as v9, v11 or v19 as well as early ones. The counts 10, 12 and 20 are
    // part of what is tested: a smaller count would turn such a row into a copy of its twin with
    // few variables.
    for (unsigned i = 0; i < count; ++i) {
        auto name = "v" + std::to_string(i);
        if (assignment.empty())
            text += "var " + name + " = 0u; ";
        else
            text += name + assignment + " ";
    }
    // The result ends in a space, so it can be followed directly by the next statement in a row.
    return text;
}

// Returns the table of fixed cases. Many rows come in pairs that differ in one uniform or
// non-uniform input: WhileTestInNonUniformBranch and WhileTestInUniformBranch have the same loop,
// once under `lid.x == 0u` and once under `wid.x == 0u`. The first must fail and the second must
// pass, which shows that the analysis neither misses the dependence nor rejects the construct as
// such. A new rule should get both halves of such a pair.
const std::vector<UniformityCase>& cases()
{
    // Built on the first call, when the header and message strings above have been initialised. A
    // row reads as name, source, errors, warnings. For MergedVariableAfterIf: `x` starts as a
    // literal and takes `lid.x` in a branch on `wid.x`. Both paths meet after the `if`, so `x`
    // counts as non-uniform there although the branch itself is uniform, and the barrier under `x
    // == 0u` is reported. LiteralInUniformBranch stores `1u` instead, and the same barrier is
    // accepted.
    static const std::vector<UniformityCase> all = {
        { "BarrierUnderLocalId", computeHeader + "{ if (lid.x == 0u) { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "BarrierUnderLocalIndex", computeHeader + "{ if (lix == 0u) { storageBarrier(); } }", { { "call to 'storageBarrier' requires uniform control flow", "storageBarrier()", "" } }, { } },
        { "BarrierUnderWorkgroupId", computeHeader + "{ if (wid.x == 0u) { workgroupBarrier(); } }", { }, { } },
        { "BarrierUnderUniformBuffer", "@group(0) @binding(0) var<uniform> u: u32; " + computeHeader + "{ if (u == 0u) { workgroupBarrier(); } }", { }, { } },
        { "BarrierUnderReadStorage", "@group(0) @binding(0) var<storage, read> b: u32; " + computeHeader + "{ if (b == 0u) { workgroupBarrier(); } }", { }, { } },
        { "BarrierUnderReadWriteStorage", "@group(0) @binding(0) var<storage, read_write> b: u32; " + computeHeader + "{ if (b == 0u) { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "BarrierUnderPrivate", "var<private> p: u32; " + computeHeader + "{ if (p == 0u) { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "FirstBarrierIsNamed", computeHeader + "{ workgroupBarrier(); if (lid.x == 0u) { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "DerivativeDirectiveDoesNotLowerBarriers", "diagnostic(off, derivative_uniformity); " + computeHeader + "{ if (lid.x == 0u) { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "SampleUnderNonUniform", fragmentResources + fragmentHeader + "{ if (uv.x > 0.5) { return textureSample(t, s, uv); } return vec4f(); }", { { sampleRequires, "textureSample(t, s, uv)", "" } }, { } },
        { "SampleWarning", "diagnostic(warning, derivative_uniformity); " + fragmentResources + fragmentHeader + "{ if (uv.x > 0.5) { return textureSample(t, s, uv); } return vec4f(); }", { }, { { sampleRequires, "textureSample(t, s, uv)", "" } } },
        { "SampleInfoIsAWarning", "diagnostic(info, derivative_uniformity); " + fragmentResources + fragmentHeader + "{ if (uv.x > 0.5) { return textureSample(t, s, uv); } return vec4f(); }", { }, { { sampleRequires, "textureSample(t, s, uv)", "" } } },
        { "SampleOff", "diagnostic(off, derivative_uniformity); " + fragmentResources + fragmentHeader + "{ if (uv.x > 0.5) { return textureSample(t, s, uv); } return vec4f(); }", { }, { } },
        { "SampleOffOnFunction", fragmentResources + "@diagnostic(off, derivative_uniformity) " + fragmentHeader + "{ if (uv.x > 0.5) { return textureSample(t, s, uv); } return vec4f(); }", { }, { } },
        { "SampleLevelNeedsNothing", fragmentResources + fragmentHeader + "{ if (uv.x > 0.5) { return textureSampleLevel(t, s, uv, 0.0); } return vec4f(); }", { }, { } },
        { "CallerPassesNonUniformArgument", "fn f(p: u32) { if (p == 0u) { workgroupBarrier(); } } " + computeHeader + "{ f(wid.x); f(lid.x); }", { { "call to 'f' requires uniform control flow", "f(wid.x)", "" } }, { } },
        { "UncalledFunctionIsAnalysed", "var<private> p: u32; fn g() { if (p == 0u) { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "MergedVariableAfterIf", computeHeader + "{ var x = 0u; if (wid.x == 0u) { x = lid.x; } if (x == 0u) { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "LiteralInUniformBranch", computeHeader + "{ var x = 0u; if (wid.x == 0u) { x = 1u; } if (x == 0u) { workgroupBarrier(); } }", { }, { } },
        { "LoopWithNonUniformBreakFallsThrough", computeHeader + "{ loop { if (lid.x == 0u) { break; } } workgroupBarrier(); }", { }, { } },
        { "BarrierAfterNonUniformContinue", computeHeader + "{ loop { if (lid.x == 0u) { continue; } workgroupBarrier(); if (wid.x == 0u) { break; } } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "BreakIfReadsNonUniform", computeHeader + "{ var i = 0u; loop { workgroupBarrier(); i = i + lid.x; continuing { break if i > 4u; } } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "NonUniformSwitch", computeHeader + "{ switch (lid.x) { case 0u: { workgroupBarrier(); } default: { } } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "UniformSwitchThenBarrier", computeHeader + "{ switch (wid.x) { case 0u: { } default: { } } workgroupBarrier(); }", { }, { } },
        { "AtomicResultIsNonUniform", "var<workgroup> a: atomic<u32>; " + computeHeader + "{ if (atomicLoad(&a) == 0u) { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "UniformLoadIsUniform", "var<workgroup> w: u32; " + computeHeader + "{ if (workgroupUniformLoad(&w) > 0u) { workgroupBarrier(); } }", { }, { } },
        { "UniformLoadUnderNonUniform", "var<workgroup> w: u32; " + computeHeader + "{ if (lid.x == 0u) { _ = workgroupUniformLoad(&w); } }", { { "call to 'workgroupUniformLoad' requires uniform control flow", "workgroupUniformLoad(&w)", "" } }, { } },
        { "PointerParameterTakesPrivateValue", "var<private> p: u32; fn g(q: ptr<function, u32>) { *q = p; } " + computeHeader + "{ var x = 0u; g(&x); if (x == 0u) { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "PointerParameterTakesOtherArgument", "fn g(q: ptr<function, u32>, v: u32) { *q = v; } " + computeHeader + "{ var x = 0u; g(&x, wid.x); if (x == 0u) { workgroupBarrier(); } }", { }, { } },
        { "FunctionReturningWorkgroupValue", "var<workgroup> w: u32; fn r() -> u32 { return w; } " + computeHeader + "{ if (r() == 0u) { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "ShortCircuitCallIsConditional", "fn f() -> bool { workgroupBarrier(); return true; } " + computeHeader + "{ _ = lid.x == 0u && f(); }", { { "call to 'f' requires uniform control flow", "f()", "&& " } }, { } },
        { "TwoWarningsInDeclarationOrder", "diagnostic(warning, derivative_uniformity); var<private> p: f32; fn a() -> f32 { if (p > 0.0) { return dpdx(p); } return 0.0; } fn b() -> f32 { if (p > 1.0) { return dpdy(p); } return 0.0; } " + fragmentHeader + "{ return vec4f(a() + b()); }", { }, { { "call to 'dpdx' requires uniform control flow", "dpdx(p)", "" }, { "call to 'dpdy' requires uniform control flow", "dpdy(p)", "" } } },
        { "ErrorComesWithEarlierWarnings", "diagnostic(warning, derivative_uniformity); var<private> p: f32; fn a() -> f32 { if (p > 0.0) { return dpdx(p); } return 0.0; } " + computeHeader + "{ if (lid.x == 0u) { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { { "call to 'dpdx' requires uniform control flow", "dpdx(p)", "" } } },
        { "SubgroupReportedBySecondRun", "enable subgroups; " + computeHeader + "{ if (lid.x == 0u) { _ = subgroupAdd(1u); } }", { { "call to 'subgroupAdd' requires uniform control flow", "subgroupAdd(1u)", "" } }, { } },
        { "SubgroupUniformResult", "enable subgroups; " + computeHeader + "{ if (subgroupAdd(lid.x) == 0u) { _ = subgroupAdd(1u); } }", { }, { } },
        { "SubgroupShuffleXorMask", "enable subgroups; " + computeHeader + "{ _ = subgroupShuffleXor(1u, lid.x); }", { { "call to 'subgroupShuffleXor' requires uniform control flow", "subgroupShuffleXor(1u, lid.x)", "" } }, { } },
        // Branches that bind more variables than a short scan covers: each variable merges its own values.
        { "ManyVariablesMergedAfterIf", computeHeader + "{ " + manyVariables(12, "") + "if (wid.y == 0u) { " + manyVariables(12, " = wid.x;") + "} else { " + manyVariables(12, " = wid.x;") + "v11 = lid.x; } if (v11 == 0u) { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "ManyVariablesOnlyOneNonUniform", computeHeader + "{ " + manyVariables(12, "") + "if (wid.y == 0u) { " + manyVariables(12, " = wid.x;") + "} else { " + manyVariables(12, " = wid.x;") + "v3 = lid.x; } if (v11 == 0u) { workgroupBarrier(); } }", { }, { } },
        { "ManyVariablesOneBranchOnly", computeHeader + "{ " + manyVariables(10, "") + "if (wid.y == 0u) { " + manyVariables(10, " = lid.x;") + "} if (v9 == 0u) { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "SwitchClauseValueReachesExit", computeHeader + "{ var x = 0u; switch (wid.x) { case 0u: { x = lid.x; } case 1u: { var x = lid.y; x = 2u; } default: { } } if (x == 0u) { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "SwitchClauseShadowStaysInside", computeHeader + "{ var x = 0u; switch (wid.x) { case 0u: { var x = lid.y; x = 2u; } default: { x = 1u; } } if (x == 0u) { workgroupBarrier(); } }", { }, { } },
        { "ShadowInBlockStaysInside", computeHeader + "{ var x = 0u; { var x = lid.x; x = x + 1u; } if (x == 0u) { workgroupBarrier(); } }", { }, { } },
        { "AssignmentInBlockPropagates", computeHeader + "{ var x = 0u; { x = lid.x; } if (x == 0u) { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "BlockEndingInBreakLeavesByTheLoop", computeHeader + "{ var x = 0u; loop { { x = lid.x; break; } } if (x == 0u) { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "BlockEndingInReturnIsDropped", computeHeader + "{ var x = 0u; if (wid.x == 0u) { { x = lid.x; return; } } if (x == 0u) { workgroupBarrier(); } }", { }, { } },
        { "ContinueCarriesValueToNextIteration", computeHeader + "{ var x = 0u; for (var i = 0u; i < 4u; i++) { if (i == 2u) { x = lid.x; continue; } x = 0u; } if (x == 0u) { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "LetInLoopShadowsOuterVariable", computeHeader + "{ var x = wid.x; for (var i = 0u; i < 4u; i++) { let x = lid.x; if (x == 2u) { continue; } } if (x == 0u) { workgroupBarrier(); } }", { }, { } },
        { "PointerParameterWrittenOnBothPaths", "var<private> p: u32; fn f(a: ptr<function, u32>, b: ptr<function, u32>) { if (*a == 0u) { *b = p; } else { *b = *a; } } " + computeHeader + "{ var x = 0u; var y = 0u; f(&x, &y); if (y == 0u) { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "ReadOnlyStorageTextureLoadIsUniform", "@group(0) @binding(1) var sr: texture_storage_2d<r32uint, read>; " + computeHeader + "{ if (textureLoad(sr, vec2u(0u)).x == 0u) { workgroupBarrier(); } }", { }, { } },
        { "ReadWriteStorageTextureLoadIsNonUniform", "@group(0) @binding(1) var st: texture_storage_2d<r32uint, read_write>; " + computeHeader + "{ if (textureLoad(st, vec2u(0u)).x == 0u) { storageBarrier(); } }", { { "call to 'storageBarrier' requires uniform control flow", "storageBarrier()", "" } }, { } },
        // The diagnostic names the first call required here, though the walk reached the later one.
        { "FirstRequiredCallNamesTheError", "@group(0) @binding(0) var st: texture_storage_2d<r32uint, read_write>; @group(0) @binding(1) var sr: texture_storage_2d<r32uint, read>; " + computeHeader + "{ if (textureLoad(sr, vec2u(0u)).x == 0u) { workgroupBarrier(); } if (textureLoad(st, vec2u(0u)).x == 0u) { storageBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "SubgroupShuffleUpDelta", "enable subgroups; " + computeHeader + "{ _ = subgroupShuffleUp(1u, lid.x); _ = subgroupShuffle(1u, lid.x); }", { { "call to 'subgroupShuffleUp' requires uniform control flow", "subgroupShuffleUp(1u, lid.x)", "" } }, { } },
        { "SubgroupNonUniformResult", "enable subgroups; " + computeHeader + "{ if (subgroupExclusiveAdd(1u) == 0u) { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        // With many variables tracked, a loop or switch carries only those it may bind; the others keep their
        // value through it, whatever leaves it.
        { "ManyVariablesLoopCarriesAssigned", computeHeader + "{ " + manyVariables(20, "") + "v19 = lid.x; loop { if (v3 > 2u) { break; } v3 = v19; } if (v3 == 0u) { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "ManyVariablesLoopLeavesOthers", computeHeader + "{ " + manyVariables(20, "") + "v19 = lid.x; loop { if (v3 > 2u) { break; } v3 = v3 + 1u; } if (v3 == 0u) { workgroupBarrier(); } }", { }, { } },
        { "ManyVariablesUntouchedKeepsNonUniformValue", computeHeader + "{ " + manyVariables(20, "") + "v19 = lid.x; for (var i = 0u; i < 4u; i++) { v3 = i; } if (v19 == 0u) { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "ManyVariablesBackEdgeThroughContinue", computeHeader + "{ " + manyVariables(20, "") + "for (var i = 0u; i < 4u; i++) { if (v5 == 0u) { workgroupBarrier(); } if (i == 1u) { v5 = lid.x; continue; } } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "ManyVariablesPointerArgumentBinds", "fn g(q: ptr<function, u32>, v: u32) { *q = v; } " + computeHeader + "{ " + manyVariables(20, "") + "while (v1 < 3u) { g(&v7, lid.x); v1++; } if (v7 == 0u) { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "ManyVariablesSwitchClauseBinds", computeHeader + "{ " + manyVariables(20, "") + "switch (wid.x) { case 0u: { v2 = lid.x; } default: { v4 = 1u; } } if (v4 == 0u) { workgroupBarrier(); } if (v2 == 0u) { storageBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "ManyVariablesSwitchLeavesOthers", computeHeader + "{ " + manyVariables(20, "") + "v2 = lid.x; switch (wid.x) { case 0u: { v4 = 3u; } default: { v4 = 1u; } } if (v4 == 0u) { workgroupBarrier(); } }", { }, { } },
        { "ManyVariablesDeclaredInsideLeaveByBreak", computeHeader + "{ " + manyVariables(20, "") + "loop { var w = lid.x; if (w > 1u) { v9 = w; break; } } if (v9 == 0u) { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        // Control flow after a short-circuit operation is the one after its left operand: the right one is
        // evaluated only under a condition.
        { "ShortCircuitRejoinsAfterLeftOperand", computeHeader + "{ _ = lix == 0u && wid.x == 0u; workgroupBarrier(); _ = lix == 0u || wid.x == 0u; workgroupBarrier(); }", { }, { } },
        { "NumWorkgroupsIsUniform", "@compute @workgroup_size(1) fn main(@builtin(num_workgroups) nw: vec3<u32>) { if (nw.x == 1u) { workgroupBarrier(); } }", { }, { } },
        { "SubgroupSizeIsUniformInCompute", "enable subgroups; @compute @workgroup_size(1) fn main(@builtin(subgroup_size) size: u32) { if (size == 32u) { workgroupBarrier(); } }", { }, { } },
        { "SampleCompareUnderNonUniform", "@group(0) @binding(0) var td: texture_depth_2d; @group(0) @binding(1) var sc: sampler_comparison; " + fragmentHeader + "{ if (uv.x > 0.5) { return vec4f(textureSampleCompare(td, sc, uv, 0.5)); } return vec4f(); }", { { "call to 'textureSampleCompare' requires uniform control flow", "textureSampleCompare(td, sc, uv, 0.5)", "" } }, { } },
        // The early return leaves the non-uniform value in the pointee.
        { "PointerContentsAtEarlyReturn", "fn g(p: ptr<function, u32>, v: u32, c: u32) { *p = v; if c == 0u { return; } *p = 0u; } " + computeHeader + "{ var x = 0u; g(&x, lix, wid.x); if (x == 0u) { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "PointerContentsOverwrittenOnEveryPath", "fn g(p: ptr<function, u32>, v: u32, c: u32) { *p = v; if c == 0u { *p = 0u; return; } *p = 0u; } " + computeHeader + "{ var x = 0u; g(&x, lix, wid.x); if (x == 0u) { workgroupBarrier(); } }", { }, { } },
        // Each break takes the values of its own point: a value bound between two breaks reaches the exit.
        { "SecondBreakTakesValueBoundBetween", computeHeader + "{ var x = 0u; loop { if (wid.x == 0u) { break; } x = lid.x; if (wid.y == 0u) { break; } x = 0u; } if (x == 0u) { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        // Likewise each continue takes the values of its own point, also where it is not the first continue.
        { "SecondContinueTakesValueBoundBetween", computeHeader + "{ var x = 0u; loop { if (x == 0u) { workgroupBarrier(); } if (wid.x == 0u) { continue; } if (wid.y == 0u) { x = lid.x; continue; } x = 0u; if (wid.z == 0u) { break; } } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "SecondContinueTakesUniformValueBoundBetween", computeHeader + "{ var x = 0u; loop { if (x == 0u) { workgroupBarrier(); } if (wid.x == 0u) { continue; } if (wid.y == 0u) { x = wid.z; continue; } x = 0u; if (wid.z == 0u) { break; } } }", { }, { } },
        { "ContinueAfterBranchThatRebinds", computeHeader + "{ var x = 0u; while (x != 3u) { if (wid.x == 0u) { continue; } if (wid.y == 0u) { x = lid.x; } if (wid.z == 0u) { continue; } x = 0u; } if (x == 0u) { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "ManyVariablesSecondContinueTakesValueBoundBetween", computeHeader + "{ " + manyVariables(20, "") + "while (v3 != 3u) { if (wid.x == 0u) { continue; } v7 = lid.x; if (wid.y == 0u) { continue; } v7 = 0u; } if (v7 == 0u) { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        // A later continue takes every value bound since the one before, whatever binds it: a store through a
        // pointer or a pointer argument, a switch case, a block or inner loop that closes, a shadow that ends.
        { "ContinueAfterStoreThroughPointer", computeHeader + "{ var x = 0u; loop { if (x == 0u) { workgroupBarrier(); } if (wid.x == 0u) { continue; } let p = &x; *p = lid.x; if (wid.y == 0u) { continue; } x = 0u; if (wid.z == 0u) { break; } } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "ManyVariablesContinueAfterStoreThroughPointer", computeHeader + "{ " + manyVariables(20, "") + "var x = 0u; loop { if (x == 0u) { workgroupBarrier(); } if (wid.x == 0u) { continue; } let p = &x; *p = lid.x; if (wid.y == 0u) { continue; } x = 0u; if (wid.z == 0u) { break; } } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "ContinueAfterPointerParameterStore", "fn g(p: ptr<function, u32>, v: u32) { *p = v; } " + computeHeader + "{ var x = 0u; loop { if (x == 0u) { workgroupBarrier(); } if (wid.x == 0u) { continue; } g(&x, lix); if (wid.y == 0u) { continue; } x = 0u; if (wid.z == 0u) { break; } } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "ManyVariablesContinueAfterPointerParameterStore", "fn g(p: ptr<function, u32>, v: u32) { *p = v; } " + computeHeader + "{ " + manyVariables(20, "") + "var x = 0u; loop { if (x == 0u) { workgroupBarrier(); } if (wid.x == 0u) { continue; } g(&x, lix); if (wid.y == 0u) { continue; } x = 0u; if (wid.z == 0u) { break; } } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "ContinueInSwitchCase", computeHeader + "{ var x = 0u; loop { if (x == 0u) { workgroupBarrier(); } if (wid.x == 0u) { continue; } switch wid.y { case 0u { x = lid.x; continue; } default { } } x = 0u; if (wid.z == 0u) { break; } } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "ManyVariablesContinueInSwitchCase", computeHeader + "{ " + manyVariables(20, "") + "var x = 0u; loop { if (x == 0u) { workgroupBarrier(); } if (wid.x == 0u) { continue; } switch wid.y { case 0u { x = lid.x; continue; } default { } } x = 0u; if (wid.z == 0u) { break; } } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "ContinueAfterNestedBlockCloses", computeHeader + "{ var x = 0u; loop { if (x == 0u) { workgroupBarrier(); } if (wid.x == 0u) { continue; } { var y = lid.x; x = y; } if (wid.y == 0u) { continue; } x = 0u; if (wid.z == 0u) { break; } } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "ManyVariablesContinueAfterNestedBlockCloses", computeHeader + "{ " + manyVariables(20, "") + "var x = 0u; loop { if (x == 0u) { workgroupBarrier(); } if (wid.x == 0u) { continue; } { var y = lid.x; x = y; } if (wid.y == 0u) { continue; } x = 0u; if (wid.z == 0u) { break; } } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "ContinueAfterInnerLoopContinues", computeHeader + "{ var x = 0u; loop { if (x == 0u) { workgroupBarrier(); } if (wid.x == 0u) { continue; } loop { if (wid.y == 0u) { break; } x = lid.x; if (wid.y == 1u) { continue; } x = 0u; } if (wid.y == 2u) { continue; } x = 0u; if (wid.z == 0u) { break; } } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "ManyVariablesContinueAfterInnerLoopContinues", computeHeader + "{ " + manyVariables(20, "") + "var x = 0u; loop { if (x == 0u) { workgroupBarrier(); } if (wid.x == 0u) { continue; } loop { if (wid.y == 0u) { break; } x = lid.x; if (wid.y == 1u) { continue; } x = 0u; } if (wid.y == 2u) { continue; } x = 0u; if (wid.z == 0u) { break; } } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "ContinueAfterBothBranchesRebind", computeHeader + "{ var x = 0u; loop { if (x == 0u) { workgroupBarrier(); } if (wid.x == 0u) { continue; } if (wid.y == 0u) { x = lid.x; } else { x = lix; } if (wid.y == 1u) { continue; } x = 0u; if (wid.z == 0u) { break; } } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "ManyVariablesContinueAfterBothBranchesRebind", computeHeader + "{ " + manyVariables(20, "") + "var x = 0u; loop { if (x == 0u) { workgroupBarrier(); } if (wid.x == 0u) { continue; } if (wid.y == 0u) { x = lid.x; } else { x = lix; } if (wid.y == 1u) { continue; } x = 0u; if (wid.z == 0u) { break; } } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "ContinueAfterRestoredShadow", computeHeader + "{ var x = 0u; loop { if (x == 0u) { workgroupBarrier(); } if (wid.x == 0u) { continue; } if (wid.y == 0u) { x = lid.x; if (wid.y == 1u) { continue; } x = 0u; } if (wid.y == 2u) { let x = lid.x; } if (wid.y == 3u) { continue; } x = 0u; if (wid.z == 0u) { break; } } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "ManyVariablesContinueAfterRestoredShadow", computeHeader + "{ " + manyVariables(20, "") + "var x = 0u; loop { if (x == 0u) { workgroupBarrier(); } if (wid.x == 0u) { continue; } if (wid.y == 0u) { x = lid.x; if (wid.y == 1u) { continue; } x = 0u; } if (wid.y == 2u) { let x = lid.x; } if (wid.y == 3u) { continue; } x = 0u; if (wid.z == 0u) { break; } } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "ContinueAfterRestoredShadowUniform", computeHeader + "{ var x = 0u; loop { if (x == 0u) { workgroupBarrier(); } if (wid.x == 0u) { continue; } if (wid.y == 0u) { let x = lid.x; if (wid.y == 1u) { continue; } } if (wid.y == 3u) { continue; } x = 0u; if (wid.z == 0u) { break; } } }", { }, { } },
        { "ManyVariablesContinueAfterRestoredShadowUniform", computeHeader + "{ " + manyVariables(20, "") + "var x = 0u; loop { if (x == 0u) { workgroupBarrier(); } if (wid.x == 0u) { continue; } if (wid.y == 0u) { let x = lid.x; if (wid.y == 1u) { continue; } } if (wid.y == 3u) { continue; } x = 0u; if (wid.z == 0u) { break; } } }", { }, { } },
        { "ManyVariablesSecondBreakTakesValueBoundBetween", computeHeader + "{ " + manyVariables(20, "") + "loop { if (wid.x == 0u) { break; } if (wid.y == 0u) { break; } v7 = lid.x; if (wid.z == 0u) { break; } v7 = 0u; } if (v7 == 0u) { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        // A value read depends on the control flow at the read: a test, a selector, a break-if, the right side
        // of a short-circuit operator and an assigned value all carry the branch they are read in.
        { "WhileTestInNonUniformBranch", memory + entry + "{ if lid.x == 0u { while u.x > wid.x { workgroupBarrier(); } } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "WhileTestInUniformBranch", memory + entry + "{ if wid.x == 0u { while u.x > wid.x { workgroupBarrier(); } } }", { }, { } },
        { "SwitchSelectorInNonUniformBranch", memory + entry + "{ if lid.x == 0u { switch u.x { default: { workgroupBarrier(); } } } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "SwitchSelectorInUniformControlFlow", memory + entry + "{ switch u.x { default: { workgroupBarrier(); } } }", { }, { } },
        { "ForTestInNonUniformBranch", memory + entry + "{ if lid.x == 0u { for (; u.x > wid.x; ) { workgroupBarrier(); } } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "ForTestInUniformBranch", memory + entry + "{ if wid.x == 0u { for (; u.x > wid.x; ) { workgroupBarrier(); } } }", { }, { } },
        { "ShortCircuitRightSideInNonUniformBranch", memory + entry + "{ if lid.x == 0u { if u.x > u.y && workgroupUniformLoad(&w) > 0u { } } }", { { uniformLoadRequires, "workgroupUniformLoad(&w) ", "" } }, { } },
        { "ShortCircuitRightSideInUniformControlFlow", memory + entry + "{ if u.x > u.y && workgroupUniformLoad(&w) > 0u { } }", { }, { } },
        { "ValueAssignedInNonUniformBranch", memory + entry + "{ var v = 0u; if lid.x == 0u { v = u.x; } if v == 0u { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "ValueAssignedInUniformBranch", memory + entry + "{ var v = 0u; if wid.x == 0u { v = u.x; } if v == 0u { workgroupBarrier(); } }", { }, { } },
        { "LetReadInNonUniformBranch", memory + entry + "{ let a = u.x; var v = 0u; if lid.x == 0u { v = a; } if v == 0u { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "BreakIfAfterNonUniformBreak", memory + entry + "{ loop { workgroupBarrier(); if lid.x == 0u { break; } continuing { break if u.x == u.y; } } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "BreakIfAfterUniformBreak", memory + entry + "{ loop { workgroupBarrier(); if wid.x == 0u { break; } continuing { break if u.x == u.y; } } }", { }, { } },
        // Iterations after a non-uniform break read in the control flow of the loop's header, which depends on it.
        { "ValueOfLoopLeftNonUniformly", memory + entry + "{ var x = 0u; loop { x += 1u; if lid.x == x { break; } } if x == 5u { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "ValueOfLoopLeftUniformly", memory + entry + "{ var x = 0u; loop { x += 1u; if wid.x == x { break; } } if x == 5u { workgroupBarrier(); } }", { }, { } },
        { "ValueUnchangedByLoopLeftNonUniformly", memory + entry + "{ var x = u.x; loop { if lid.x == 0u { break; } } if x == 5u { workgroupBarrier(); } }", { }, { } },
        // Module-scope memory that is not read-only may be non-uniform at every load, whatever was stored.
        { "PrivateStoredInNonUniformBranch", memory + entry + "{ pv = 0u; if lid.x == 0u { pv = 5u; } if pv == 0u { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "PrivateLoadedAfterUniformStore", memory + entry + "{ pv = 0u; if pv == 0u { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "WorkgroupStoredInNonUniformBranch", memory + entry + "{ w = 0u; if lid.x == 0u { w = 5u; } if w == 0u { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "ReadWriteStorageLoadedAfterStore", memory + entry + "{ sb = 0u; if sb == 0u { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "ReadOnlyStorageLoaded", memory + entry + "{ if sr == 0u { workgroupBarrier(); } }", { }, { } },
        { "PrivatePointerParameterLoaded", memory + "fn f(p: ptr<private, u32>) { if *p == 0u { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "WorkgroupPointerParameterLoaded", memory + "fn f(p: ptr<workgroup, u32>) { *p = 0u; if *p == 0u { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "ReadWriteStoragePointerParameterLoaded", memory + "fn f(p: ptr<storage, u32, read_write>) { if *p == 0u { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "ReadOnlyPointerParametersLoaded", memory + "fn f(p: ptr<uniform, vec4u>, q: ptr<storage, u32, read>) { if (*p).x == *q { workgroupBarrier(); } } " + entry + "{ f(&u, &sr); }", { }, { } },
        { "FunctionPointerParameterLoadedUniform", memory + "fn f(p: ptr<function, u32>) { if *p == 0u { workgroupBarrier(); } } " + entry + "{ var x = u.x; f(&x); }", { }, { } },
        { "FunctionPointerParameterLoadedNonUniform", memory + "fn f(p: ptr<function, u32>) { if *p == 0u { workgroupBarrier(); } } " + entry + "{ var y = lid.x; f(&y); }", { { "call to 'f' requires uniform control flow", "f(&y)", "" } }, { } },
        { "UniformLoadThroughWorkgroupPointerParameter", memory + "fn f(p: ptr<workgroup, u32>) -> u32 { return workgroupUniformLoad(p); } " + entry + "{ if f(&w) > 0u { workgroupBarrier(); } }", { }, { } },
        // A pointer's value is the address it holds: passed on, it is as uniform as the caller's pointer, and an
        // element's address takes its index too; what it points to is read only through it.
        { "WorkgroupPointerParameterPassedOn", memory + "fn g(p: ptr<workgroup, u32>) -> u32 { return workgroupUniformLoad(p); } fn f(p: ptr<workgroup, u32>) -> u32 { return g(p); } " + entry + "{ if f(&w) > 0u { workgroupBarrier(); } }", { }, { } },
        { "NonUniformAddressPassedOn", memory + "var<workgroup> wa: array<u32, 64>; fn g(p: ptr<workgroup, u32>) -> u32 { return workgroupUniformLoad(p); } fn f(p: ptr<workgroup, u32>) -> u32 { return g(p); } " + entry + "{ _ = f(&wa[lid.x]); }", { { "call to 'f' requires uniform control flow", "f(&wa[lid.x])", "" } }, { } },
        { "UniformLoadOfElementThroughParameter", memory + "var<workgroup> wa: array<u32, 64>; fn f(p: ptr<workgroup, array<u32, 64>>, i: u32) -> u32 { return workgroupUniformLoad(&(*p)[i]); } " + entry + "{ _ = f(&wa, lid.x); }", { { "call to 'f' requires uniform control flow", "f(&wa, lid.x)", "" } }, { } },
        { "UniformLoadOfUniformElementThroughParameter", memory + "var<workgroup> wa: array<u32, 64>; fn f(p: ptr<workgroup, array<u32, 64>>, i: u32) -> u32 { return workgroupUniformLoad(&(*p)[i]); } " + entry + "{ _ = f(&wa, wid.x); }", { }, { } },
        { "UniformLoadOfElementThroughShorthand", memory + "var<workgroup> wa: array<u32, 64>; fn f(p: ptr<workgroup, array<u32, 64>>, i: u32) -> u32 { return workgroupUniformLoad(&p[i]); } " + entry + "{ _ = f(&wa, lid.x); }", { { "call to 'f' requires uniform control flow", "f(&wa, lid.x)", "" } }, { } },
        { "ArrayLengthThroughReadWriteParameter", memory + "@group(1) @binding(0) var<storage, read_write> ra: array<u32>; fn f(p: ptr<storage, array<u32>, read_write>) { if arrayLength(p) == 0u { workgroupBarrier(); } } " + entry + "{ f(&ra); }", { }, { } },
        { "MemberThroughPointerLet", memory + entry + "{ var x = vec2u(lid.x); let p = &x; if p.x == 0u { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "ElementThroughPointerLet", memory + entry + "{ var x = array<u32, 2>(lid.x, 0u); let p = &x; if p[0] == 0u { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "MemberOfElementThroughPointerLet", memory + entry + "{ var x = array<vec2u, 2>(); x[0].y = lid.x; let p = &x; if p[0].y == 0u { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "MemberOfAddress", memory + entry + "{ var x = vec2u(lid.x); if (&x).x == 0u { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "UniformMemberThroughPointerLet", memory + entry + "{ var x = vec2u(u.x); let p = &x; if p.x == 0u && p[1] == 0u { workgroupBarrier(); } }", { }, { } },
        { "ElementThroughPointerParameter", memory + "fn f(p: ptr<function, array<u32, 2>>) { if p[1] == 0u { workgroupBarrier(); } } " + entry + "{ var b = array<u32, 2>(0u, lid.x); f(&b); }", { { "call to 'f' requires uniform control flow", "f(&b)", "" } }, { } },
        { "UniformElementThroughPointerParameter", memory + "fn f(p: ptr<function, array<u32, 2>>) { if p[1] == 0u { workgroupBarrier(); } } " + entry + "{ var a = array<u32, 2>(0u, u.x); f(&a); }", { }, { } },
        // The update, the continuing block and the back edge follow only a body that can continue or fall
        // through.
        { "ForUpdateAfterBodyThatBreaks", memory + entry + "{ for (var i = 0u; i < 4u; i += lid.x) { workgroupBarrier(); break; } }", { }, { } },
        { "ForUpdateAfterBodyThatFallsThrough", memory + entry + "{ for (var i = 0u; i < 4u; i += lid.x) { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "NoBackEdgeFromBodyThatBreaks", memory + entry + "{ var x = 0u; loop { if x == 0u { workgroupBarrier(); } x = lid.x; break; } }", { }, { } },
        { "BackEdgeFromBodyThatFallsThrough", memory + entry + "{ var x = 0u; loop { if x == 0u { workgroupBarrier(); } x = lid.x; if wid.x == 0u { break; } } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "NoBackEdgeFromWhileBodyThatReturns", memory + entry + "{ var x = 0u; while wid.x < 4u { if x == 0u { workgroupBarrier(); } x = lid.x; return; } }", { }, { } },
        { "LoopBodyThatReturnsSkipsContinuing", memory + "fn f() -> u32 { loop { return 1u; continuing { break if u.x == 0u; } } } " + entry + "{ if f() == 1u { workgroupBarrier(); } }", { }, { } },
        // Without a back edge the exits still say which invocations go on after a loop that others leave by
        // returning: its breaks and its test.
        { "BreakAfterNonUniformReturn", memory + entry + "{ loop { if lid.x == 0u { return; } break; } workgroupBarrier(); }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "BreakAfterUniformReturn", memory + entry + "{ loop { if wid.x == 0u { return; } break; } workgroupBarrier(); }", { }, { } },
        { "NonUniformBreakThenReturn", memory + entry + "{ loop { if lid.x == 0u { break; } return; } workgroupBarrier(); }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "WhileBreakAfterNonUniformReturn", memory + entry + "{ while true { if lid.x == 0u { return; } break; } workgroupBarrier(); }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "ForBreakAfterNonUniformReturn", memory + entry + "{ for (;;) { if lid.x == 0u { return; } break; } workgroupBarrier(); }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "ForNonUniformTestThenReturn", memory + entry + "{ for (var i = 0u; i < lid.x; i++) { if u.x == 0u { return; } break; } workgroupBarrier(); }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "WhileNonUniformTestThenReturn", memory + entry + "{ while lid.x > 0u { if u.x == 0u { return; } break; } workgroupBarrier(); }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "WhileUniformTestThenReturn", memory + entry + "{ while wid.x > 0u { if u.x == 0u { return; } break; } workgroupBarrier(); }", { }, { } },
        { "InnerLoopReturnsNonUniformly", memory + entry + "{ loop { loop { if lid.x == 0u { return; } break; } break; } workgroupBarrier(); }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "BarrierBeforeTheExitsOfABodyThatBreaks", memory + entry + "{ loop { workgroupBarrier(); if lid.x == 0u { return; } break; } }", { }, { } },
        // A continue brings its values to the continuing block and the update, not only to the next iteration.
        { "ContinueValueReachesContinuing", memory + entry + "{ var x = 0u; loop { if wid.x == 0u { x = lid.x; continue; } x = 0u; continuing { if x == 0u { workgroupBarrier(); } break if wid.y == 0u; } } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "UniformContinueValueReachesContinuing", memory + entry + "{ var x = 0u; loop { if wid.x == 0u { x = 1u; continue; } x = 0u; continuing { if x == 0u { workgroupBarrier(); } break if wid.y == 0u; } } }", { }, { } },
        { "ContinueValueReachesUpdate", memory + entry + "{ var x = 0u; for (var i = 0u; i < 4u; i += x) { if wid.x == 0u { x = lid.x; continue; } x = 0u; if i == 2u { workgroupBarrier(); } } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "UniformContinueValueReachesUpdate", memory + entry + "{ var x = 0u; for (var i = 0u; i < 4u; i += x) { if wid.x == 0u { x = 1u; continue; } x = 0u; if i == 2u { workgroupBarrier(); } } }", { }, { } },
        // A derivative warning must not hide an error of the subgroup rules.
        { "DerivativeWarningDoesNotHideSubgroupError", "enable subgroups; diagnostic(warning, derivative_uniformity); var<private> p: f32; fn a() -> f32 { if (p > 0.0) { return dpdx(p); } return 0.0; } " + computeHeader + "{ if (lid.x == 0u) { _ = subgroupAdd(1u); } }", { { "call to 'subgroupAdd' requires uniform control flow", "subgroupAdd(1u)", "" } }, { { "call to 'dpdx' requires uniform control flow", "dpdx(p)", "" } } },
    };
    return all;
}

// Runs the whole table as one test. The trace set by runCase is what tells the rows apart in the
// output, so names should stay distinct.
TEST(Uniformity, Cases)
{
    // The rows do not depend on each other: each one builds its own configuration and module, so
    // they can be reordered or removed freely.
    for (auto& testCase : cases())
        runCase(testCase);
}

// A `@diagnostic` attribute written on a statement, on a body or on a block sets the severity of the calls
// written inside it, for each triggering rule, and of nothing after it.
struct FilterRule {
    // Forms the outer part of the trace; the name of the position and that of the single run
    // follow it.
    const char* name;
    // The module's header and the entry point's, the non-uniform condition and i32 value they offer, the name
    // of the rule and two calls the rule governs.
    std::string prologue;
    // Ends in a space and leaves out the body, so an attribute can be put between it and the
    // opening brace. It must declare the inputs that `condition` and `value` read.
    std::string header;
    // Has to be non-uniform for the entry point in `header`; with a uniform condition the call
    // would be allowed and no severity could be observed.
    std::string condition;
    // An i32, because the bodies compare it with `var i = 0` in a `for` test and use it as a
    // selector beside `case 1`.
    std::string value;
    // Written both into the `@diagnostic` attribute and into the module's `diagnostic` directive,
    // so it has to be the exact rule name that WGSL uses.
    std::string rule;
    // Its arguments are literals, so the control flow around the call is the only thing that can
    // make it an error. The text must not occur earlier in the generated module, since the
    // expected position is its first occurrence.
    std::string call;
    // Calls a different builtin from `call`. The message and the position then tell whether the
    // filtered statement or the one after it was reported.
    std::string otherCall;
};

// One place in a statement where the attribute may stand, written as a template. The body has to
// bring `$E` under non-uniform control flow by itself, through `$C`, `$V` or a break that some
// invocations take.
struct FilterPosition {
    const char* name;
    // `$A` stands for the attribute, `$C` for the condition, `$V` for the value, `$E` for the call.
    std::string body;
};

// The two rules differ in the stage that their calls need, hence a header for each. Neither entry
// point returns a value, so the bodies need no final `return`.
const FilterRule filterRules[] = {
    { "Derivative", "", "@fragment fn main(@location(0) uv: vec2<f32>) ", "uv.x > 0.5", "i32(uv.x)", "derivative_uniformity", "dpdx(1.0)", "dpdy(1.0)" },
    { "Subgroup", "enable subgroups; ", "@compute @workgroup_size(64) fn main(@builtin(local_invocation_id) lid: vec3u) ", "lid.x == 0u", "i32(lid.x)", "subgroup_uniformity", "subgroupAdd(1u)", "subgroupMax(1u)" },
};

// An attribute before the keyword covers the whole statement (IfStatement, LoopStatement), while
// one before a brace covers that body. In the loop rows the call is not inside the `if`: the break
// under `$C` makes the rest of the body, or the continuing block, run for only some invocations.
// LoopBodyOverContinuing also checks that the filter of a loop body reaches the continuing block
// nested in it.
const FilterPosition filterPositions[] = {
    { "IfBody", "if $C $A { _ = $E; }" },
    { "ElseIfBody", "if $C {} else if $C $A { _ = $E; }" },
    { "ForBody", "for (var i = 0; i < $V; i++) $A { _ = $E; }" },
    { "WhileBody", "while $C $A { _ = $E; }" },
    { "LoopBody", "loop $A { if $C { break; } _ = $E; }" },
    { "LoopBodyOverContinuing", "loop $A { if $C { break; } continuing { _ = $E; } }" },
    { "ContinuingBody", "loop { if $C { break; } continuing $A { _ = $E; } }" },
    { "ContinuingBodyOverBreakIf", "loop { if $C { break; } continuing $A { break if bool($E); } }" },
    { "SwitchBody", "switch $V $A { default { _ = $E; } }" },
    { "CaseBody", "switch $V { case 1: $A { _ = $E; } default {} }" },
    { "DefaultBody", "switch $V { case 1 {} default: $A { _ = $E; } }" },
    { "DefaultInCaseBody", "switch $V { case 1, default $A { _ = $E; } }" },
    { "IfStatement", "$A if $C { _ = $E; }" },
    { "ElseBody", "if $C {} else $A { _ = $E; }" },
    { "Block", "$A { if $C { _ = $E; } }" },
    { "LoopStatement", "$A loop { if $C { break; } _ = $E; }" },
};

// Fills in a template. For the Derivative rule, the IfBody template and severity `off` it gives
// `if uv.x > 0.5 @diagnostic(off, derivative_uniformity) { _ = dpdx(1.0); }`. Every occurrence is
// replaced, which ElseIfBody needs for its two `$C`. No inserted text contains a `$`, so one
// replacement cannot disturb the next.
std::string filtered(const FilterRule& rule, const std::string& body, const std::string& severity)
{
    auto text = replaceAll(body, "$A", "@diagnostic(" + severity + ", " + rule.rule + ")");
    text = replaceAll(text, "$C", rule.condition);
    text = replaceAll(text, "$V", rule.value);
    return replaceAll(text, "$E", rule.call);
}

// Takes the callee's name from the text of the call, up to the first parenthesis:
// `subgroupAdd(1u)` gives `call to 'subgroupAdd' requires uniform control flow`. A rule thus has
// to list its calls only once, for the source and for the message.
std::string requiresMessage(const std::string& call)
{
    return "call to '" + call.substr(0, call.find('(')) + "' requires uniform control flow";
}

// Tries each rule in each position with several severities. The severities are observed by where
// the call turns up: in the errors, in the warnings, or nowhere. Because runCase compares complete
// lists, a filter that reaches too far fails as surely as one that reaches too little.
TEST(Uniformity, DiagnosticFilterCoversItsStatementOrBody)
{
    for (auto& rule : filterRules) {
        SCOPED_TRACE(rule.name);
        for (auto& position : filterPositions) {
            SCOPED_TRACE(position.name);
            // Builds an entry point from the filtered statement and, after it in the same block,
            // the text in `after`. Both are siblings, so a filter that outlived its statement
            // would change the severity of the second.
            auto function = [&](const std::string& severity, const std::string& after) {
                return rule.header + "{ " + filtered(rule, position.body, severity) + " " + after + "}";
            };
            runCase({ "Off", rule.prologue + function("off", ""), { }, { } });
            // The call is still found, but moves to the warnings, and the check has to succeed.
            runCase({ "Warning", rule.prologue + function("warning", ""), { }, { { requiresMessage(rule.call), rule.call, "" } } });
            // The module turns the rule off and the attribute turns it back on, so the innermost
            // filter must win also when it raises the severity. The directive stands after the
            // prologue and before the header, because `enable` and `diagnostic` both have to
            // precede the declarations.
            runCase({ "ErrorUnderModuleOff", rule.prologue + "diagnostic(off, " + rule.rule + "); " + function("error", ""), { { requiresMessage(rule.call), rule.call, "" } }, { } });
            // What follows the statement keeps the severity in force around it.
            auto after = "if " + rule.condition + " { _ = " + rule.otherCall + "; } ";
            // The filtered call is silent, and the other call keeps the default severity of its
            // rule, which is an error. If `off` leaked, the check would succeed and the case would
            // fail.
            runCase({ "OffDoesNotLeak", rule.prologue + function("off", after), { { requiresMessage(rule.otherCall), rule.otherCall, "" } }, { } });
            // The reverse of the case before: the surroundings are off and the statement warns. If
            // the warning leaked, there would be two warnings instead of one, and the comparison
            // of sizes would fail.
            runCase({ "WarningDoesNotLeak", rule.prologue + "diagnostic(off, " + rule.rule + "); " + function("warning", after), { }, { { requiresMessage(rule.call), rule.call, "" } } });
        }
        // A function's body block takes a filter like any other body.
        auto functionBody = [&](const std::string& severity) {
            // The attribute stands between the function's header and its brace, so it belongs to
            // the body. SampleOffOnFunction in the table covers the other place, before the
            // function's own attributes.
            return rule.header + "@diagnostic(" + severity + ", " + rule.rule + ") { if " + rule.condition + " { _ = " + rule.call + "; } }";
        };
        runCase({ "FunctionBodyOff", rule.prologue + functionBody("off"), { }, { } });
        runCase({ "FunctionBodyWarning", rule.prologue + functionBody("warning"), { }, { { requiresMessage(rule.call), rule.call, "" } } });
        // Needs no statement after it to show the reach of the filter; it only checks that a
        // body's own severity overrides the module's.
        runCase({ "FunctionBodyErrorUnderModuleOff", rule.prologue + "diagnostic(off, " + rule.rule + "); " + functionBody("error"), { { requiresMessage(rule.call), rule.call, "" } }, { } });
        // A body's filter leaves out the parts of its statement outside the braces: a `for` update, a switch
        // selector, the test of an `if` with a filtered else body.
        auto outside = [&](const std::string& body) {
            // The severity is always `off`, so an error for the call proves that the filter did
            // not cover the place where it stands.
            return rule.prologue + rule.header + "{ " + filtered(rule, body, "off") + " }";
        };
        // The update runs only for invocations that passed the non-uniform test `$C`, so the call
        // in it is an error although the body of the loop is empty.
        runCase({ "ForUpdate", outside("for (; $C; _ = $E) $A {}"), { { requiresMessage(rule.call), rule.call, "" } }, { } });
        // The outer `if` makes the control flow non-uniform before the selector is evaluated. The
        // conversion to i32 lets one template serve both rules, as `dpdx` gives an f32 and
        // `subgroupAdd` a u32.
        runCase({ "SwitchSelector", outside("if $C { switch i32($E) $A { default {} } }"), { { requiresMessage(rule.call), rule.call, "" } }, { } });
        // The call is in the test of the inner `if`, which runs before either branch is chosen, so
        // the filter on the else body must not silence it. `bool(...)` again accepts the result
        // type of either rule.
        runCase({ "IfTestOutsideElseBody", outside("if $C { if bool($E) {} else $A {} }"), { { requiresMessage(rule.call), rule.call, "" } }, { } });
    }
}

// Every break of a loop carries the loop's variables out; many breaks with nothing rebound between them must
// not cost the product of breaks and variables.
TEST(Uniformity, ManyBreaksOverManyVariables)
{
    // Handling every variable at every break would take 16000 * 16000 = 256 million steps. The
    // assertions below are about the verdicts; the size is there so that such a cost would show in
    // the running time.
    constexpr unsigned count = 16000;
    std::string body;
    for (unsigned i = 0; i < count; ++i)
        body += "var v" + std::to_string(i) + " = wid.x; ";
    // Every test reads a different variable, and each of them holds `wid.x`, so all the breaks are
    // uniform. Nothing is assigned between them, which means that each break has the same values
    // to carry as the one before.
    for (unsigned i = 0; i < count; ++i)
        body += "if (v" + std::to_string(i) + " == 3u) { break; } ";
    // The barrier comes after the loop. It is accepted only if every one of the breaks, and so the
    // way on from the loop, is seen as uniform.
    runCase({ "ManyBreaksUniform", computeHeader + "{ loop { " + body + "} workgroupBarrier(); }", { }, { } });
    // `x` holds `lid.x` only between its assignment and the last break, and is 0 again at the end
    // of the body. The earlier breaks leave with 0, so an exit that took its values from them and
    // not from the last break would miss the error.
    runCase({ "ManyBreaksLastValueNonUniform", computeHeader + "{ var x = 0u; loop { " + body + "x = lid.x; if (wid.y == 0u) { break; } x = 0u; } if (x == 0u) { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } });
    // Every variable rebound inside the loop, one before each break: each break still takes only what changed
    // since the one before.
    std::string declarations;
    // Kept apart from the declarations, because the variables have to be declared before the loop
    // to be readable after it.
    std::string rebinding;
    for (unsigned i = 0; i < count; ++i) {
        declarations += "var v" + std::to_string(i) + " = 0u; ";
        // For i = 2 this gives `v2 = 2u; if (wid.x == 2u) { break; } `. Exactly one variable
        // changes between two neighbouring breaks, so the work for a break can stay constant
        // although all variables change in the course of the body.
        rebinding += "v" + std::to_string(i) + " = " + std::to_string(i) + "u; if (wid.x == " + std::to_string(i) + "u) { break; } ";
    }
    // `v5` was already rebound early in the body and is bound again here, so its second change has
    // to be noticed too. Only the last break leaves with `lid.x`, since the end of the body sets
    // it back to 0.
    std::string loop = "loop { " + rebinding + "v5 = lid.x; if (wid.y == 0u) { break; } v5 = 0u; } ";
    runCase({ "ManyBreaksEachAfterARebinding", computeHeader + "{ " + declarations + loop + "if (v5 == 0u) { workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } });
    // The same loop, but the barrier depends on `v7`, which took only literals under uniform
    // breaks. It must be accepted: the non-uniform value of `v5` may not spread to the other
    // variables at the exit.
    runCase({ "ManyBreaksEachAfterARebindingOthersUniform", computeHeader + "{ " + declarations + loop + "if (v7 == 0u) { workgroupBarrier(); } }", { }, { } });
}

// Every continue of a loop with a continuing block carries the variables in scope to it, those declared in
// the body included; many continues with nothing rebound between them must not cost their product.
TEST(Uniformity, ManyContinuesOverManyVariables)
{
    // As many variables as in the test of breaks. Here the values have to meet at the continuing
    // block and not at the loop's exit.
    constexpr unsigned count = 16000;
    std::string body;
    // All declarations come before the first continue. WGSL does not allow a continue to jump over
    // the declaration of a variable that the continuing block uses, and `v5` and `v7` are read
    // there below.
    for (unsigned i = 0; i < count; ++i)
        body += "var v" + std::to_string(i) + " = wid.x; ";
    for (unsigned i = 0; i < count; ++i)
        body += "if (v" + std::to_string(i) + " == 3u) { continue; } ";
    // Builds the loop with two gaps. `beforeLastContinue` can rebind a variable that the last
    // continue then carries, and `continuing` holds what is to observe it. `v5 = 0u` after that
    // continue makes the way through the end of the body bring a uniform value. `break if` comes
    // last, since WGSL accepts it only at the end of a continuing block.
    auto loop = [&](const std::string& beforeLastContinue, const std::string& continuing) {
        return computeHeader + "{ loop { " + body + beforeLastContinue + "if (wid.y == 0u) { continue; } v5 = 0u; continuing { " + continuing + "break if wid.z == 0u; } } }";
    };
    // Nothing is rebound before the last continue, and all the continues depend on `wid`, so the
    // barrier in the continuing block is reached uniformly.
    runCase({ "ManyContinuesUniform", loop("", "workgroupBarrier(); "), { }, { } });
    // `lid.x` can reach the test in the continuing block only with the last of the continues; all
    // the other ways there bring `wid.x` or 0.
    runCase({ "ManyContinuesLastValueNonUniform", loop("v5 = lid.x; ", "if (v5 == 0u) { workgroupBarrier(); } "), { { barrierRequires, "workgroupBarrier()", "" } }, { } });
    // The same source except for the variable tested. It must pass, which shows that the values
    // are merged separately for each variable.
    runCase({ "ManyContinuesOthersUniform", loop("v5 = lid.x; ", "if (v7 == 0u) { workgroupBarrier(); } "), { }, { } });
}

// A continue takes the loop's variables to its next iteration (or to its continuing block or update). With
// many variables rebound in the body and many continues, each continue must take only what changed since the
// one before: every loop form checks in about the time of the others, with its verdict unchanged.
TEST(Uniformity, ManyContinuesInEveryLoopForm)
{
    // Each generated module has this many declarations and, in its loop, this many continues, so
    // any step that visits all variables at each continue stands out clearly in the timing.
    constexpr unsigned count = 16000;
    // The text around a loop body and where its continues lead. The body is generated separately,
    // so all forms are tried with exactly the same statements in it.
    struct LoopForm {
        const char* name;
        // Ends inside the loop's braces, with any exit test that the form needs at its top.
        const char* open;
        // Closes the loop. It also holds the continuing block when the form has one, as that must
        // come after the rest of the body.
        const char* close;
        // Whether its continues go to a continuing block or an update rather than to the top of the loop.
        bool continuesToContinuing;
    };
    // Each form is left through a test on `wid.y`, so the loop itself stays uniform, and a
    // difference in the verdict can come only from the value given to the last variable. Loop and
    // While lead their continues to the top; the other two lead them to a continuing block or an
    // update.
    const LoopForm forms[] = {
        { "Loop", "loop { if (wid.y == 0u) { break; } ", "} ", false },
        { "While", "while (wid.y != 0u) { ", "} ", false },
        { "LoopWithContinuing", "loop { ", "continuing { break if wid.y == 0u; } } ", true },
        { "For", "for (var i = 0u; i < wid.y; i++) { ", "} ", true },
    };
    auto name = [](unsigned i) { return "v" + std::to_string(i); };
    // For 3 this gives `if (wid.x == 3u) { continue; } `, a continue that is taken when `wid.x` is
    // 3. The condition is uniform, so the continue alone never causes an error.
    auto continueUnless = [](unsigned i) { return "if (wid.x == " + std::to_string(i) + "u) { continue; } "; };
    std::string declarations;
    for (unsigned i = 0; i < count; ++i)
        declarations += "var " + name(i) + " = 0u; ";
    // With 16000 variables this is `v15999`. It is the one variable that the bodies below treat
    // apart and the one that is tested after the loop.
    auto last = name(count - 1);
    // The last variable takes `value` before the last continue and 0 at the end of the body, so only the
    // continues bring `value` to what follows.
    auto allAtTheTop = [&](const std::string& value) {
        // All rebinding comes first and all continues after it, so the first continue has every
        // variable to take and the later ones have nothing new.
        std::string body;
        // Stops one short of the count, so the last variable is left for `value`.
        for (unsigned i = 0; i + 1 < count; ++i)
            body += name(i) + " = wid.z; ";
        body += last + " = " + value + "; ";
        for (unsigned i = 0; i < count; ++i)
            body += continueUnless(i);
        return body + last + " = 0u; ";
    };
    // The other extreme: one variable changes before each continue. The number of continues is the
    // same as in allAtTheTop, count - 1 in the loop and one after it, which keeps the timings
    // comparable. Only the last continue carries `value` here.
    auto oneBeforeEachContinue = [&](const std::string& value) {
        std::string body;
        for (unsigned i = 0; i + 1 < count; ++i)
            body += name(i) + " = wid.z; " + continueUnless(i);
        return body + last + " = " + value + "; " + continueUnless(count - 1) + last + " = 0u; ";
    };
    // Two lambdas have two different types, so std::function is needed to hold them in one array.
    // They refer to the local helpers above by reference and are called only within this test.
    const std::pair<const char*, std::function<std::string(const std::string&)>> shapes[] = {
        { "AllReboundAtTheTop", allAtTheTop },
        { "OneReboundBeforeEachContinue", oneBeforeEachContinue },
    };
    struct Timing {
        std::string name;
        bool continuesToContinuing;
        double milliseconds;
    };
    // The results are collected first and judged after the loops, because the limit comes from the
    // continuing forms and these run last.
    std::vector<Timing> timings;
    for (auto& form : forms) {
        for (auto& [shape, body] : shapes) {
            for (bool nonUniform : { true, false }) {
                // A named string and not a temporary, since the case below keeps only a pointer to
                // its characters.
                auto caseName = std::string(form.name) + shape + (nonUniform ? "NonUniform" : "Uniform");
                // Built outside the timed lambda, so joining the long strings does not count. The
                // barrier stands after the loop and depends on the last variable: with `lix` as
                // its value the module must fail, with `wid.x` it must pass, whatever the form and
                // shape.
                auto source = computeHeader + "{ " + declarations + form.open + body(nonUniform ? "lix" : "wid.x") + form.close + "if (" + last + " == 0u) { workgroupBarrier(); } }";
                double milliseconds = millisecondsOf([&] {
                    // Both arms name the vector type, because the conditional operator cannot find
                    // a common type for bare braces. The verdict is checked in the timed run
                    // itself, so a fast but wrong result fails as well.
                    runCase({ caseName.c_str(), source, nonUniform ? std::vector<Expected> { { barrierRequires, "workgroupBarrier()", "" } } : std::vector<Expected> { }, { } });
                });
                timings.push_back({ caseName, form.continuesToContinuing, milliseconds });
            }
        }
    }
    // Measured against the forms whose continues already went to a continuing block, so that the bound holds
    // in a slow build alike. Each took about 0.05 s in an optimised build; taking every variable at every
    // continue to the top of the loop took over 10 s and several gigabytes there.
    double slowestContinuing = 0;
    // Takes the slowest of the continuing forms over both shapes and both verdicts, so one quick
    // run cannot make the limit too tight.
    for (auto& timing : timings) {
        if (timing.continuesToContinuing)
            slowestContinuing = std::max(slowestContinuing, timing.milliseconds);
    }
    // For example, a slowest continuing form of 50 ms allows less than 10 * 50 + 1000 = 1500 ms.
    // The added second leaves room for noise when the times are small. The continuing forms always
    // meet this limit, being no slower than their own maximum, so it is the loops that continue to
    // their top which are really tested.
    for (auto& timing : timings)
        EXPECT_LT(timing.milliseconds, 10 * slowestContinuing + 1000) << timing.name;
}

// Runs the static check of `source` on a thread with a stack of `stackSize` bytes.
Outcome outcomeOnStack(const std::string& source, size_t stackSize)
{
    // Written by the lambda through a reference from the other thread. This relies on runOnStack
    // not returning before that thread has finished with it.
    Outcome outcome;
    runOnStack(stackSize, [&] { outcome = outcomeOf(source); });
    return outcome;
}

// The pointer rewrite substitutes each let of a chain into the next, so a store or a read through the last
// pointer is nested as deep as the chain is long. Written under a non-uniform condition, the store must
// still reach the variable at the chain's root; written under a uniform one, it must not make it
// non-uniform.
TEST(Uniformity, StoreThroughALongChainOfPointerLets)
{
    // One way to write through a pointer and one way to read the result. Both are written with a
    // short `p`, which is replaced by the last pointer of the chain before use.
    struct WriteForm {
        // The type of the variable `x` at the root of the chain. `x` is declared without an
        // initial value and so starts as zero, which is uniform.
        const char* type;
        const char* store;
        const char* read;
    };
    // In the first seven rows the store goes through the chain and the read names the root; in the
    // last two it is the other way round. The array row stores to element 1 and reads element 0,
    // yet the non-uniform run expects an error: what is tracked is the variable as a whole, not
    // its single elements.
    const WriteForm forms[] = {
        { "u32", "*p = 1u;", "x" },
        { "u32", "*p += 1u;", "x" },
        { "u32", "*p -= 1u;", "x" },
        { "u32", "(*p)++;", "x" },
        { "u32", "(*p)--;", "x" },
        { "S", "(*p).a = 1u;", "x.a" },
        { "array<u32, 4>", "(*p)[1] = 2u;", "x[0]" },
        // The read through the chain, after a store to the root.
        { "u32", "x = 1u;", "*p" },
        { "S", "x.a = 1u;", "(*p).a" },
    };
    // Long enough that code which recurses once for each link goes thousands of levels deep.
    constexpr unsigned length = 3000;
    std::string chain = "let p0 = &x; ";
    // Begins at 1, since `p0` takes the address of `x` itself. The text reads `let p0 = &x; let p1
    // = &(*p0); let p2 = &(*p1); ` and so on up to p2999.
    for (unsigned i = 1; i < length; ++i)
        chain += "let p" + std::to_string(i) + " = &(*p" + std::to_string(i - 1) + "); ";
    auto last = "p" + std::to_string(length - 1);
    for (auto& form : forms) {
        SCOPED_TRACE(form.store);
        // Replaces the first `p` in its own copy of the text: `(*p)[1] = 2u;` becomes `(*p2999)[1]
        // = 2u;`. Text without a `p`, such as `x = 1u;` or `x.a`, comes back unchanged, so the
        // same call serves the root and the chain. A new form must not have another `p` before the
        // pointer.
        auto throughChain = [&](std::string text) {
            if (auto pointer = text.find('p'); pointer != std::string::npos)
                text.replace(pointer, 1, last);
            return text;
        };
        auto store = throughChain(form.store);
        auto read = throughChain(form.read);
        // The same store is tried in a non-uniform and in a uniform branch. The first shows that
        // the store is followed back to `x`; the second shows that it is not simply taken as
        // non-uniform because it goes through pointers.
        for (const char* condition : { "lix", "wid.x" }) {
            SCOPED_TRACE(condition);
            // For the first form and `lix` the end reads `if (lix == 0u) { *p2999 = 1u; } if (x ==
            // 0u) { workgroupBarrier(); }`. The barrier is outside the first branch, so only the
            // value left in `x` can make it an error. The struct is declared for every form,
            // though just some of them use it.
            auto source = "struct S { a: u32 } " + computeHeader + "{ var x: " + form.type + "; " + chain + "if (" + condition + " == 0u) { " + store + " } if (" + read + " == 0u) { workgroupBarrier(); } }";
            // Turned into a std::string so that the characters are compared and not the addresses
            // of two literals.
            bool nonUniform = std::string(condition) == "lix";
            // On the ordinary stack the full verdict is required, so the message about deep
            // nesting is not accepted here, while it is below.
            auto outcome = outcomeOf(source);
            if (nonUniform)
                EXPECT_EQ(outcome.message, barrierRequires);
            else
                EXPECT_TRUE(outcome.succeeded) << outcome;
            // The same source again with a stack of 256 KiB. The check may either give up with its
            // own message about nesting or finish, but it must not overrun the stack.
            auto small = outcomeOnStack(source, 256 * 1024);
            if (small.message != "program is nested too deeply for the stack") {
                // If the check did get through on the small stack, its verdict and message must be
                // the same as before; running short of stack may not change the answer in silence.
                EXPECT_EQ(small.succeeded, outcome.succeeded) << small;
                EXPECT_EQ(small.message, outcome.message);
            }
        }
    }
}

// A call is a builtin's, a user function's or a constructor as the checker resolved it, whatever it is spelt: a
// type alias keeps its written name through mangling, so it may be spelt like a builtin or like a mangled
// function, and a user function may take a builtin's name.
TEST(Uniformity, CallsGoByWhatTheCheckerResolved)
{
    // In the first row `f` contains a barrier, so a call to it under `lix == 0u` would be an
    // error; the two constructions of `function0` stand exactly there and must pass. In the
    // second, the alias `dpdx` precedes the barrier in the same branch, and the barrier alone may
    // be reported. In the third, the user's `dpdx` holds a barrier, so its call under `lix == 0u`
    // has to be reported as a call that needs uniform control flow.
    const UniformityCase resolvedCases[] = {
        { "AliasSpeltLikeAMangledFunction", "alias function0 = i32; fn f(p: u32) { if (p == 0u) { workgroupBarrier(); } } " + computeHeader + "{ f(0u); if (lix == 0u) { let x = function0(); let y = function0(2); } }", { }, { } },
        { "BarrierBesideAnAliasOfADerivativesName", "alias dpdx = f32; " + computeHeader + "{ if (lix == 0u) { _ = dpdx(1.0); workgroupBarrier(); } }", { { barrierRequires, "workgroupBarrier()", "" } }, { } },
        { "UserFunctionSpeltLikeADerivative", "fn dpdx(v: f32) -> f32 { workgroupBarrier(); return v; } " + computeHeader + "{ if (lix == 0u) { _ = dpdx(1.0); } }", { { "call to 'dpdx' requires uniform control flow", "dpdx(1.0)", "main" } }, { } },
    };
    for (auto& testCase : resolvedCases)
        runCase(testCase);
}

} // namespace
