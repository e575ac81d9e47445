// The static-check cases: each row hands one WGSL text to the static check and compares its outcome.

#include "Tests/WGSL/KestrinAPI.h"

#include "WGSL/ConstantValue.h"
#include "WGSL/OptionalConstantValue.h"
#include "orrin/text/StringConcatenate.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace KestrinAPI {

namespace {

// Says what a row's text stands for and so how sourceOf() turns it into a full source. Module text
// is used as it is, Body and F16Body texts are statements that need a function around them, and
// File text is the name of a file instead of WGSL.
enum class Form {
    Module,
    Body,
    F16Body,
    File,
};

// Picks the helper that runRows() calls for a row. Error and ErrorContaining both need a message
// in the row, while NoError leaves the message unread.
enum class Expect {
    Error,
    NoError,
    ErrorContaining,
};

// One case. The struct holds bare pointers and owns nothing, so the characters must outlive the
// row: string literals do so for good, while the generated rows of divisionRows() rely on its
// static storage.
struct Row {
    Form form;
    // Must not be null, because literal() measures it with strlen and runRows() prints it in the
    // trace.
    const char* text;
    Expect expect;
    // Null only where expect is NoError. The other two outcomes pass it to literal(), which cannot
    // take a null pointer. For ErrorContaining the row gives a fragment of the message.
    const char* message;
};

// The span stops before the terminating zero, so the terminator is not part of the WGSL source. A
// text with an embedded zero would be cut there.
Orrin::String literal(const char* text) { return Orrin::String(std::span<const char>(text, strlen(text))); }

// Builds the source for a row according to its form. The switch names each Form and has no
// default, so a compiler that checks enum switches can point here when an enumerator is added.
Orrin::String sourceOf(const Row& row)
{
    auto text = literal(row.text);
    switch (row.form) {
    case Form::Module:
        return text;
    case Form::Body:
        // The text starts on a line of its own and the closing brace follows on another, so a line
        // comment at the end of a row's text could not swallow the brace. Declarations that belong
        // at module scope, such as functions and structs, cannot be tested through this form.
        return Orrin::makeString("@compute @workgroup_size(1) fn test() {\n"_s, text, "\n}"_s);
    case Form::F16Body:
        // The enable directive has to stand ahead of the function, since WGSL accepts directives
        // only before the first declaration. That is why f16 needs its own form: a row cannot add
        // the directive from inside the body.
        return Orrin::makeString("enable f16;\n\n@compute @workgroup_size(1) fn test() {\n"_s, text, "\n}"_s);
    case Form::File:
        // Here the row's text is only a name, and what file() returns becomes the source. The
        // limit tests use this for inputs too long to write in a table.
        return file(text);
    }
    // Reached only if form holds a value outside the enumerators, as each case above returns. It
    // also gives every path through the function a return value.
    return text;
}

// Turns each row into a source and hands it to the helper its expect value selects. The vector may
// be a temporary built from a braced list, as in most tests below, because the rows are used only
// during the call.
void runRows(const std::vector<Row>& rows)
{
    unsigned number = 0;
    for (auto& row : rows) {
        // One test covers many rows at one source line, so a failure alone would not show which
        // row it came from. The trace adds the row's position, counted from 1, and its raw text,
        // and it lasts until the end of this pass of the loop.
        SCOPED_TRACE(testing::Message() << "row " << ++number << ": " << row.text);
        auto source = sourceOf(row);
        switch (row.expect) {
        case Expect::Error:
            expectTypeError(source, literal(row.message));
            break;
        case Expect::NoError:
            expectNoError(source);
            break;
        case Expect::ErrorContaining:
            expectStaticCheckErrorContaining(source, literal(row.message));
            break;
        }
    }
}

// The values double as indexes into the static storage of divisionRows(), Division being 0 and
// Modulo 1. A further operator needs a larger array there.
enum class Operator {
    Division,
    Modulo,
};

// The division and modulo rows follow one rule: eight zero-divisor texts per literal spelling, the
// extreme dividends divided by -1, and the compound assignments; the remainder's float rows give NaN where
// the quotient's give Infinity.
std::vector<Row> divisionRows(Operator operation)
{
    // The returned rows point into these strings, so they must live on after the function returns.
    // Each operator has its own slot, which lets the rows of both be held at once. A second call
    // with the same operator clears the slot and leaves the rows of the earlier call dangling.
    static std::vector<std::string> storage[2];
    auto& texts = storage[static_cast<unsigned>(operation)];
    texts.clear();
    // Only a starting capacity, not a bound. The 71 division rows store 142 strings, a text and a
    // message for each, so the vector grows past it. Pointers into the vector are therefore taken
    // only after the last push_back.
    texts.reserve(128);
    bool modulo = operation == Operator::Modulo;
    std::string symbol = modulo ? "%" : "/";
    std::string word = modulo ? "modulo" : "division";
    // The rows below are written with the division sign, and this swaps each one for the
    // operator's symbol: "y /= 0;" becomes "y %= 0;" for the remainder. For division it puts back
    // the same character. Each slash in a text is changed, so a text must not contain one for
    // another purpose, such as a comment.
    auto replace = [&](std::string text) {
        for (size_t at = text.find('/'); at != std::string::npos; at = text.find('/', at + 1))
            text[at] = symbol[0];
        return text;
    };
    std::vector<std::pair<std::string, std::string>> pending; // (text, message or "" for no error)
    // Only the text passes through replace(). Messages name the operator in words and are built
    // from word, so they are stored as given. An empty message marks a row that must pass.
    auto add = [&](std::string text, std::string message) { pending.emplace_back(replace(std::move(text)), std::move(message)); };
    // Adds eight rows for one literal spelling, covering scalar and vector on either side of the
    // operator. The suffix is glued to each number, so ".0" turns 42 into 42.0 and "u" turns it
    // into 42u. With isFloat set, floatMessages must hold at least four entries; the integer calls
    // pass an empty list, which is never indexed.
    auto zeroBlock = [&](const std::string& suffix, bool isFloat, const std::vector<std::string>& floatMessages) {
        auto literal = [&](const char* digits) { return std::string(digits) + suffix; };
        std::string fortyTwo = literal("42"), one = literal("1"), zero = literal("0");
        // Only the second component is zero, so the check has to look at each component of a
        // vector divisor and not just the first.
        std::string vectorDivisor = "vec2(" + one + ", " + zero + ")";
        // The order matters. The first four texts are constant on both sides, and the last four
        // send the dividend through a let, which makes it a runtime value. The loop below tells
        // the two halves apart by index alone, and floatMessages follows the order of the first
        // four.
        std::vector<std::string> blockTexts = {
            "_ = " + fortyTwo + " / " + zero + ";",
            "_ = " + fortyTwo + " / " + vectorDivisor + ";",
            "_ = vec2(" + fortyTwo + ") / " + zero + ";",
            "_ = vec2(" + fortyTwo + ") / " + vectorDivisor + ";",
            "let x = " + fortyTwo + "; _ = x / " + zero + ";",
            "let x = " + fortyTwo + "; _ = x / " + vectorDivisor + ";",
            "let x = " + fortyTwo + "; _ = vec2(x) / " + zero + ";",
            "let x = " + fortyTwo + "; _ = vec2(x) / " + vectorDivisor + ";",
        };
        // An integer divisor that is a constant zero is an error even when the dividend is known
        // only at run time, so all eight integer rows expect the same message. A float division by
        // zero is refused only when the whole expression is constant and its result has no finite
        // value, so float rows 4 to 7 must pass.
        for (unsigned i = 0; i < 8; ++i) {
            if (!isFloat)
                add(blockTexts[i], "invalid " + word + " by zero");
            else
                add(blockTexts[i], i < 4 ? floatMessages[i] : "");
        }
    };
    auto overflow = "invalid " + word + " overflow";
    std::string special = modulo ? "NaN" : "Infinity";
    // One message for each of the four constant texts. For 42.0 / vec2(1.0, 0.0) the components
    // are 42 / 1 = 42 and 42 / 0 = Infinity, while the remainder gives 42 % 1 = 0 and 42 % 0 =
    // NaN. Only vec2(42.0) over the scalar zero has the special value in both components.
    std::vector<std::string> abstractFloatMessages = modulo
        ? std::vector<std::string> { "value NaN cannot be represented as '<AbstractFloat>'", "value vec2(0, NaN) cannot be represented as 'vec2<<AbstractFloat>>'", "value vec2(NaN, NaN) cannot be represented as 'vec2<<AbstractFloat>>'", "value vec2(0, NaN) cannot be represented as 'vec2<<AbstractFloat>>'" }
        : std::vector<std::string> { "value Infinity cannot be represented as '<AbstractFloat>'", "value vec2(42, Infinity) cannot be represented as 'vec2<<AbstractFloat>>'", "value vec2(Infinity, Infinity) cannot be represented as 'vec2<<AbstractFloat>>'", "value vec2(42, Infinity) cannot be represented as 'vec2<<AbstractFloat>>'" };
    // The same four results as for abstract floats, but concrete f32 numbers print with their
    // suffix, so 42 becomes 42f and 0 becomes 0f. NaN and Infinity print without one.
    std::vector<std::string> f32Messages = modulo
        ? std::vector<std::string> { "value NaN cannot be represented as 'f32'", "value vec2(0f, NaN) cannot be represented as 'vec2<f32>'", "value vec2(NaN, NaN) cannot be represented as 'vec2<f32>'", "value vec2(0f, NaN) cannot be represented as 'vec2<f32>'" }
        : std::vector<std::string> { "value Infinity cannot be represented as 'f32'", "value vec2(42f, Infinity) cannot be represented as 'vec2<f32>'", "value vec2(Infinity, Infinity) cannot be represented as 'vec2<f32>'", "value vec2(42f, Infinity) cannot be represented as 'vec2<f32>'" };

    // Literals without a suffix are abstract integers with 64-bit range. That is why the least i32
    // value over -1 is expected to pass just below, as 2147483648 still fits, and only the 64-bit
    // minimum overflows.
    zeroBlock("", false, { });
    add("_ = (-2147483647 - 1) / -1;", "");
    add("_ = vec2(-2147483647 - 1, 1) / vec2(-1, 1);", "");
    // The dividend is written as a subtraction because 9223372036854775808 is itself too large for
    // a signed 64-bit literal before the minus sign applies. The quotient would be that same
    // number, one above the largest value. The remainder row expects an overflow as well, although
    // the mathematical remainder is 0.
    add("_ = (-9223372036854775807 - 1) / -1;", overflow);
    add("_ = vec2(-9223372036854775807 - 1, 1) / vec2(-1, 1);", overflow);
    zeroBlock("i", false, { });
    // With the i suffix the range shrinks to 32 bits, so the dividend that passed as an abstract
    // integer now overflows: -2147483648 / -1 would be 2147483648, and the largest i32 is
    // 2147483647. The vector row overflows in its first component only.
    add("_ = (-2147483647i - 1i) / -1i;", overflow);
    add("_ = vec2(-2147483647i - 1i, 1i) / vec2(-1i, 1i);", overflow);
    // Unsigned values have no -1 to divide by, so this block has no overflow rows after it.
    zeroBlock("u", false, { });
    zeroBlock(".0", true, abstractFloatMessages);
    // The dividends that overflow as integers must pass as floats, since negating a float only
    // flips its sign and cannot leave the range. The f32 rows further down repeat this with the f
    // suffix.
    add("_ = (-2147483647.0 - 1.0) / -1.0;", "");
    add("_ = vec2(-2147483647.0 - 1.0, 1.0) / vec2(-1.0, 1.0);", "");
    add("_ = (-9223372036854775807.0 - 1.0) / -1.0;", "");
    add("_ = vec2(-9223372036854775807.0 - 1.0, 1.0) / vec2(-1.0, 1.0);", "");
    add("_ = -340282346638528859811704183484516925440.0 - 1.0 / -1.0;", "");
    add("_ = vec2(-340282346638528859811704183484516925440.0 - 1.0, 1.0) / vec2(-1.0, 1.0);", "");
    zeroBlock("f", true, f32Messages);
    add("_ = (-2147483647f - 1f) / -1f;", "");
    add("_ = vec2(-2147483647f - 1f, 1f) / vec2(-1f, 1f);", "");
    add("_ = (-9223372036854775807.f - 1.f) / -1.f;", "");
    add("_ = vec2(-9223372036854775807.f - 1.f, 1.f) / vec2(-1.f, 1.f);", "");
    add("_ = (-340282346638528859811704183484516925439.f - 1f) / -1f;", "");
    add("_ = vec2(-340282346638528859811704183484516925439.f - 1f, 1f) / vec2(-1f, 1f);", "");
    // Here the left side is a variable, so the dividend is a runtime value for each element type.
    // As in the second half of zeroBlock(), a constant zero divisor is an error for i32 and u32
    // and must pass for f32.
    for (const char* element : { "i32", "u32", "f32" }) {
        std::string declaration = std::string("var y: vec2<") + element + ">; ";
        std::string message = std::string(element) == "f32" ? "" : "invalid " + word + " by zero";
        add(declaration + "y /= 0;", message);
        add(declaration + "y /= vec2(1, 0);", message);
        add(declaration + "y[0] /= 0;", message);
        // The integer rows divide a scalar element by a whole vector and still expect the
        // zero-divisor message. The f32 row has no such error to expect and must pass, so it takes
        // .y to keep the divisor scalar; a vector there would fail on its type, as the last row of
        // the Overload test shows.
        add(declaration + (std::string(element) == "f32" ? "y[0] /= vec2(1, 0).y;" : "y[0] /= vec2(1, 0);"), message);
    }
    // The literal fits the 64-bit abstract range but must become i32 to match x, and that
    // conversion is what fails. The row exists for division only, which is why the two operators
    // differ by one in their row counts.
    if (!modulo)
        add("let x = 1; _ = x / 8144182087775404419;", "value 8144182087775404419 cannot be represented as 'i32'");

    std::vector<Row> rows;
    // Stores the text of row i at index 2 * i and its message at 2 * i + 1. This loop must finish
    // before the next one starts, because a push_back that grows the vector moves the strings and
    // would break any c_str() pointer already taken.
    for (auto& [text, message] : pending) {
        texts.push_back(text);
        texts.push_back(message);
    }
    for (size_t i = 0; i < pending.size(); ++i) {
        auto& text = texts[2 * i];
        auto& message = texts[2 * i + 1];
        // An empty message becomes NoError with a null pointer, which keeps the rule that only
        // NoError rows go without a message.
        rows.push_back({ Form::Body, text.c_str(), message.empty() ? Expect::NoError : Expect::Error, message.empty() ? nullptr : message.c_str() });
    }
    return rows;
}

} // namespace

// Covers the element count, the element type and the constructor's arguments. In the second row
// 1<<32 is computed without trouble as an abstract integer, and 4294967296 is refused only when it
// must become i32. The limit is exclusive: 65536 fails, so 65535 is the largest count the message
// allows. In array(0, 0.0, 0u) the first two arguments could agree on a float, but 0u is already
// u32 and 0.0 does not convert to it.
TEST(WGSLTypeCheckingTests, Array)
{
    runRows({
        { Form::Module, "var<private> a:array;", Expect::Error, "'array' requires at least 1 template argument" },
        { Form::Module, "@group(0) @binding(0) var<storage, read_write> b: array<u32, (1<<32)>;", Expect::Error, "value 4294967296 cannot be represented as 'i32'" },
        { Form::Body, "let x = array<i32, 0>();", Expect::Error, "array count must be greater than 0" },
        { Form::Body, "let x = array<i32, -1>();", Expect::Error, "array count must be greater than 0" },
        { Form::Body, "let x = array<i32, 2>(0);", Expect::Error, "array constructor has too few elements: expected 2, found 1" },
        { Form::Body, "let x = array<i32, 1>(0, 0);", Expect::Error, "array constructor has too many elements: expected 1, found 2" },
        { Form::Body, "let x = array<i32, 65536>();", Expect::Error, "array count (65536) must be less than 65536" },
        { Form::Body, "let x = array<i32>(0);", Expect::Error, "cannot construct a runtime-sized array" },
        { Form::Body, "let x = array<i32, 1>(0.0);", Expect::Error, "'<AbstractFloat>' cannot be used to construct an array of 'i32'" },
        { Form::Body, "let x = array();", Expect::Error, "cannot infer array element type from constructor" },
        { Form::Body, "let x = array(0, 0.0, 0u);", Expect::Error, "cannot infer common array element type from constructor arguments" },
        { Form::Body, "let x = array<i2, 1>(0.0);", Expect::Error, "unresolved type 'i2'" },
        { Form::Module, "override elementCount = 4;fn testOverrideElementCount() {let xl = array<i32, elementCount>(0.0);}", Expect::Error, "array must have constant size in order to be constructed" },
    });
}

// Checks three things for attributes: the type of the argument, its range, and the declaration it
// may sit on. Some rows break two rules at once and so fix the order of the checks: @id(-1) on a
// private variable expects the placement message, not the one about a negative value. An
// unsuffixed workgroup size adapts to its neighbours, so only a mix of i32 and u32 is refused. In
// the last row S1 takes 16 bytes, two elements take 32, and @size(32) is just large enough.
TEST(WGSLTypeCheckingTests, Attributes)
{
    runRows({
        { Form::Module, "@id(0) override z: array<i32, 1>;", Expect::Error, "'array<i32, 1>' cannot be used as the type of an 'override'" },
        { Form::Module, "@id(u32(dpdx(0))) override y: i32;", Expect::Error, "cannot call function from constant context" },
        { Form::Module, "struct S { @align(4.0) x: i32, }", Expect::Error, "@align must be an i32 or u32 value" },
        { Form::Module, "struct S { @location(0.0) y: i32, }", Expect::Error, "@location must be an i32 or u32 value" },
        { Form::Module, "struct S { @size(4.0) z: i32, }", Expect::Error, "@size must be an i32 or u32 value" },
        { Form::Module, "struct S { @size(2) x: i32, }", Expect::Error, "@size value must be at least the byte-size of the type of the member" },
        { Form::Module, "struct S { @size(-1) y: i32, }", Expect::Error, "@size value must be non-negative" },
        { Form::Module, "struct S { @align(-1) z: i32, }", Expect::Error, "@align value must be positive" },
        { Form::Module, "struct S { @align(3) w: i32, }", Expect::Error, "@align value must be a power of two" },
        { Form::Module, "@group(0.0) @binding(0) var x : i32;", Expect::Error, "@group must be an i32 or u32 value" },
        { Form::Module, "@group(0) @binding(0.0) var y : i32;", Expect::Error, "@binding must be an i32 or u32 value" },
        { Form::Module, "@id(0.0) override z : i32;", Expect::Error, "@id must be an i32 or u32 value" },
        { Form::Module, "@compute @workgroup_size(1.0) fn f1() { }", Expect::Error, "@workgroup_size x dimension must be an i32 or u32 value" },
        { Form::Module, "@compute @workgroup_size(1, 1.0) fn f2() { }", Expect::Error, "@workgroup_size y dimension must be an i32 or u32 value" },
        { Form::Module, "@compute @workgroup_size(1, 1, 1.0) fn f3() { }", Expect::Error, "@workgroup_size z dimension must be an i32 or u32 value" },
        { Form::Module, "@compute @workgroup_size(1i, 1u) fn f4() { }", Expect::Error, "@workgroup_size arguments must be of the same type, either i32 or u32" },
        { Form::Module, "@compute @workgroup_size(1, 1i, 1u) fn f5() { }", Expect::Error, "@workgroup_size arguments must be of the same type, either i32 or u32" },
        { Form::Module, "@compute @workgroup_size(1, 1u, 1i) fn f6() { }", Expect::Error, "@workgroup_size arguments must be of the same type, either i32 or u32" },
        { Form::Module, "@group(0) var<private> x: i32;", Expect::Error, "@group attribute must only be applied to resource variables" },
        { Form::Module, "@group(-1) var<uniform> x: i32;", Expect::Error, "@group value must be non-negative" },
        { Form::Module, "@binding(0) var<private> x: i32;", Expect::Error, "@binding attribute must only be applied to resource variables" },
        { Form::Module, "@binding(-1) var<uniform> x: i32;", Expect::Error, "@binding value must be non-negative" },
        { Form::Module, "@id(-1) var<private> y: i32;", Expect::Error, "@id attribute must only be applied to override variables" },
        { Form::Module, "@id(-1) override z: i32;", Expect::Error, "@id value must be non-negative" },
        { Form::Module, "@must_use fn mustUseWithoutReturnType() { }", Expect::Error, "@must_use can only be applied to functions that return a value" },
        { Form::Module, "fn f1() -> @builtin(position) i32 { return 0; }", Expect::Error, "@builtin is not valid for non-entry point function types" },
        { Form::Module, "fn f2() -> @location(0) i32 { return 0; }", Expect::Error, "@location is not valid for non-entry point function types" },
        { Form::Module, "@fragment fn f3() -> @location(-1) i32 { return 0; }", Expect::Error, "@location value must be non-negative" },
        { Form::Module, "@compute fn f4() -> @location(0) i32 { return 0; }", Expect::Error, "@location may not be used in the compute shader stage" },
        { Form::Module, "@fragment fn f5() -> @location(0) bool { return false; }", Expect::Error, "@location must only be applied to declarations of numeric scalar or numeric vector type" },
        { Form::Module, "fn f6() -> @interpolate(flat) i32 { return 0; }", Expect::Error, "@interpolate is only allowed on declarations that have a @location attribute" },
        { Form::Module, "fn f7() -> @invariant i32 { return 0; }", Expect::Error, "@invariant is only allowed on declarations that have a @builtin(position) attribute" },
        { Form::Module, "@workgroup_size(1) fn f8() { }", Expect::Error, "@workgroup_size must only be applied to compute shader entry point function" },
        { Form::Module, "@workgroup_size(-1) @compute fn f9() { }", Expect::Error, "@workgroup_size argument must be at least 1" },
        { Form::Module, "struct S1 { @size(16) x : f32 };struct S2 { @size(32) x: array<S1, 2>, };", Expect::NoError, nullptr },
    });
}

// Two messages are kept apart: a letter that is a valid swizzle name but lies beyond the vector's
// width, or mixes the rgba and xyzw sets, is a bad member, while v or e is a bad character. The
// index rows show when abstract values settle. With the constant index 0, vec2(0)[0] stays
// abstract and can become f32; with the runtime index i the vector must first become vec2<i32>, so
// the result is i32.
TEST(WGSLTypeCheckingTests, AccessExpression)
{
    runRows({
        { Form::Body, "_ = vec2(0)[1f];", Expect::Error, "index must be of type 'i32' or 'u32', found: 'f32'" },
        { Form::Body, "_ = vec2(0).z;", Expect::Error, "invalid vector swizzle member" },
        { Form::Body, "_ = vec2(0).w;", Expect::Error, "invalid vector swizzle member" },
        { Form::Body, "_ = vec2(0).b;", Expect::Error, "invalid vector swizzle member" },
        { Form::Body, "_ = vec2(0).a;", Expect::Error, "invalid vector swizzle member" },
        { Form::Body, "_ = vec3(0).w;", Expect::Error, "invalid vector swizzle member" },
        { Form::Body, "_ = vec3(0).a;", Expect::Error, "invalid vector swizzle member" },
        { Form::Body, "_ = vec2(0).rx;", Expect::Error, "invalid vector swizzle member" },
        { Form::Body, "_ = vec2(0).v;", Expect::Error, "invalid vector swizzle character" },
        { Form::Body, "var z: mat3x3<f32>; _ = z[1].e;", Expect::Error, "invalid vector swizzle character" },
        { Form::Body, "let x: f32 = vec2(0)[0];", Expect::NoError, nullptr },
        { Form::Body, "let i = 0; let x: u32 = vec2(0)[i];", Expect::Error, "cannot initialize var of type 'u32' with value of type 'i32'" },
        { Form::F16Body, "let i = 0; let x: vec2<f16> = mat2x2(0, 0, 0, 0)[i];", Expect::Error, "cannot initialize var of type 'vec2<f16>' with value of type 'vec2<f32>'" },
        { Form::Body, "let x: f32 = array(0)[0];", Expect::NoError, nullptr },
        { Form::Body, "let i = 0; let x: u32 = array(0)[i];", Expect::Error, "cannot initialize var of type 'u32' with value of type 'i32'" },
        { Form::Body, "var v = vec2(0); v.xy = vec2(1);", Expect::NoError, nullptr },
        { Form::Body, "var v = vec2(0); v.xx = vec2(1);", Expect::Error, "cannot assign to swizzle with duplicate components" },
    });
}

TEST(WGSLTypeCheckingTests, Atomics)
{
    runRows({
        { Form::Module, "@group(0) @binding(0) var<storage, read_write> x : atomic<i32, i32>;", Expect::Error, "'atomic' requires 1 template argument" },
        { Form::Module, "@group(0) @binding(1) var<storage, read_write> y : atomic<f32>;", Expect::Error, "atomic only supports i32 or u32 types" },
    });
}

// The argument count, the template count and then the types are covered. The sizes must match, so
// 32 bits cannot turn into the 64 of vec2<i32>. An abstract integer argument becomes i32 before
// the cast, so 4294967295 is refused even though it would fit u32.
TEST(WGSLTypeCheckingTests, Bitcast)
{
    runRows({
        { Form::Body, "_ = bitcast<i32>(0, 0);", Expect::Error, "bitcast expects a single argument, found 2" },
        { Form::Body, "_ = bitcast<i32>();", Expect::Error, "bitcast expects a single argument, found 0" },
        { Form::Body, "_ = bitcast<i32, i32>(0);", Expect::Error, "bitcast expects a single template argument, found 2" },
        { Form::Body, "_ = bitcast(0);", Expect::Error, "bitcast expects a single template argument, found 0" },
        { Form::Body, "_ = bitcast<vec2<i32>>(0);", Expect::Error, "cannot bitcast from 'i32' to 'vec2<i32>'" },
        { Form::Body, "_ = bitcast<i32>(vec2(0));", Expect::Error, "cannot bitcast from 'vec2<i32>' to 'i32'" },
        { Form::Body, "const x: f32 = bitcast<f32>(4294967295);", Expect::Error, "value 4294967295 cannot be represented as 'i32'" },
        { Form::Module, "fn f() { } fn g() { const x: f32 = bitcast<f32>(f); }", Expect::Error, "cannot use function 'f' as value" },
        { Form::Module, "@group(0) @binding(1) var s: sampler; fn test() { _ = bitcast<i32>(s); }", Expect::Error, "cannot bitcast from 'sampler' to 'i32'" },
        { Form::Module, "@group(0) @binding(2) var t: texture_depth_2d; fn test() { _ = bitcast<i32>(t); }", Expect::Error, "cannot bitcast from 'texture_depth_2d' to 'i32'" },
    });
}

// An if block is not something break can leave. A switch is, but the Continue test shows that
// continue does not accept it and needs a loop.
TEST(WGSLTypeCheckingTests, Break)
{
    runRows({
        { Form::Body, "if true { break; }", Expect::Error, "break statement must be in a loop or switch case" },
    });
}

// An unclosed block comment must not be skipped to the end and accepted as an empty module. The
// expected message comes from the parser looking for a declaration.
TEST(WGSLTypeCheckingTests, Comments)
{
    runRows({
        { Form::Module, "/*", Expect::Error, "Trying to parse a GlobalDecl, expected 'const', 'fn', 'override', 'struct' or 'var'." },
    });
}

// The operand types in the first message show that a var is seen as a reference with address space
// and access mode. A let is a plain value with nothing to store into, so the second row fails at
// the assignment although its types agree.
TEST(WGSLTypeCheckingTests, CompoundAssignment)
{
    runRows({
        { Form::Body, "var x = 1; x += 1f;", Expect::Error, "no matching overload for operator +(ref<function, i32, read_write>, f32)" },
        { Form::Body, "let x = 1; x += 1;", Expect::Error, "cannot assign to a value of type 'i32'" },
    });
}

// The same conditions run at module scope and inside a function, since the assertion is allowed in
// both. The runtime operand differs, because let exists only in functions and the module rows need
// a private variable instead. The row with a user function appears only at module scope, where
// functions can be declared.
TEST(WGSLTypeCheckingTests, ConstAssert)
{
    runRows({
        { Form::Module, "fn f() { } const_assert(f);", Expect::Error, "cannot use function 'f' as value" },
        { Form::Module, "const_assert(1);", Expect::Error, "const assertion condition must be a bool, got '<AbstractInt>'" },
        { Form::Module, "const_assert(undefined);", Expect::Error, "unresolved identifier 'undefined'" },
        { Form::Module, "const_assert(vec2);", Expect::Error, "cannot use type 'vec2' as value" },
        { Form::Module, "const_assert(i32);", Expect::Error, "cannot use type 'i32' as value" },
        { Form::Module, "const_assert(sqrt);", Expect::Error, "unresolved identifier 'sqrt'" },
        { Form::Module, "const_assert(1 > 2);", Expect::Error, "const assertion failed" },
        { Form::Module, "const x = 1;const y = 2;const_assert(x > y);", Expect::Error, "const assertion failed" },
        { Form::Module, "const x = 1;var<private> z = 3;const_assert(x > z);", Expect::Error, "cannot use runtime value in constant expression" },
        { Form::Body, "const_assert(1);", Expect::Error, "const assertion condition must be a bool, got '<AbstractInt>'" },
        { Form::Body, "const_assert(undefined);", Expect::Error, "unresolved identifier 'undefined'" },
        { Form::Body, "const_assert(vec2);", Expect::Error, "cannot use type 'vec2' as value" },
        { Form::Body, "const_assert(i32);", Expect::Error, "cannot use type 'i32' as value" },
        { Form::Body, "const_assert(sqrt);", Expect::Error, "unresolved identifier 'sqrt'" },
        { Form::Body, "const_assert(1 > 2);", Expect::Error, "const assertion failed" },
        { Form::Body, "const x = 1;const y = 2;const_assert(x > y);", Expect::Error, "const assertion failed" },
        { Form::Body, "const x = 1;let z = 3;const_assert(x > z);", Expect::Error, "cannot use runtime value in constant expression" },
    });
}

// Bounds print as an inclusive range, so a one-element array gives [0..0] and both -1 and 1 fall
// outside it. A matrix is indexed by column, which gives mat2x2 the range [0..1] despite its four
// numbers. The rows on either side of each limit catch a check that is off by one.
TEST(WGSLTypeCheckingTests, Constants)
{
    runRows({
        { Form::Body, "const x = array(0); _ = x[-1];", Expect::Error, "index -1 is out of bounds [0..0]" },
        { Form::Body, "const x = array(0); _ = x[0];", Expect::NoError, nullptr },
        { Form::Body, "const x = array(0); _ = x[1];", Expect::Error, "index 1 is out of bounds [0..0]" },
        { Form::Body, "const x = mat2x2(0, 0, 0, 0); _ = x[-1];", Expect::Error, "index -1 is out of bounds [0..1]" },
        { Form::Body, "const x = mat2x2(0, 0, 0, 0); _ = x[0];", Expect::NoError, nullptr },
        { Form::Body, "const x = mat2x2(0, 0, 0, 0); _ = x[1];", Expect::NoError, nullptr },
        { Form::Body, "const x = mat2x2(0, 0, 0, 0); _ = x[2];", Expect::Error, "index 2 is out of bounds [0..1]" },
        { Form::Body, "const x = vec2(0); _ = x[-1];", Expect::Error, "index -1 is out of bounds [0..1]" },
        { Form::Body, "const x = vec2(0); _ = x[0];", Expect::NoError, nullptr },
        { Form::Body, "const x = vec2(0);_ = x[1];", Expect::NoError, nullptr },
        { Form::Body, "const x = vec2(0);_ = x[2];", Expect::Error, "index 2 is out of bounds [0..1]" },
        { Form::Body, "let x = u32(37359285590000);", Expect::Error, "value 37359285590000 cannot be represented as 'u32'" },
        { Form::Body, "const c = array<array<u32, 1>, 1>(array<u32, 1>(0));", Expect::NoError, nullptr },
    });
}

TEST(WGSLTypeCheckingTests, Continue)
{
    runRows({
        { Form::Body, "switch 1 {default: {   continue;}}", Expect::Error, "continue statement must be in a loop" },
    });
}

TEST(WGSLTypeCheckingTests, Division)
{
    auto rows = divisionRows(Operator::Division);
    // Five literal spellings with eight rows each give 40, the extreme dividends add 4 + 2 + 6 + 6
    // = 18, the compound assignments 3 * 4 = 12, and the large literal 1. The check notices a row
    // lost from the generator, which would otherwise pass unseen; being an EXPECT, it still lets
    // the rows run.
    EXPECT_EQ(rows.size(), 71u);
    runRows(rows);
}

TEST(WGSLTypeCheckingTests, EmptyStruct)
{
    runRows({
        { Form::Module, "struct S { }", Expect::Error, "structures must have at least one member" },
    });
}

// A half-precision value can enter through a literal suffix, the type name or a short alias such
// as vec2h, and each way must ask for the extension. The rows use Body and not F16Body, whose
// enable directive would remove the error.
TEST(WGSLTypeCheckingTests, F16)
{
    runRows({
        { Form::Body, "_ = 1h", Expect::Error, "f16 literal used without f16 extension enabled" },
        { Form::Module, "fn f() -> f16 { }", Expect::Error, "f16 type used without f16 extension enabled" },
        { Form::Body, "var x: f16;", Expect::Error, "f16 type used without f16 extension enabled" },
        { Form::Body, "_ = vec2h().x;", Expect::Error, "f16 type used without f16 extension enabled" },
        { Form::Body, "_ = vec3h().x;", Expect::Error, "f16 type used without f16 extension enabled" },
        { Form::Body, "_ = vec4h().x;", Expect::Error, "f16 type used without f16 extension enabled" },
        { Form::Body, "_ = mat2x2h()[0].x;", Expect::Error, "f16 type used without f16 extension enabled" },
    });
}

// WGSL has no implicit conversion from integer to bool. The message names the reference type
// because i is a variable and is reported before it is loaded; the While test expects the same
// wording.
TEST(WGSLTypeCheckingTests, For)
{
    runRows({
        { Form::Body, "for (var i = 0; i; i++) { }", Expect::Error, "for-loop condition must be bool, got ref<function, i32, read_write>" },
    });
}

// Besides argument counts and types, these rows fix two rules. A concrete 0i does not convert to
// an f32 parameter while the abstract 0 does, so the f1(0) row fails only when its f32 result
// meets an i32. And a local name hides a function or built-in of the same name, so after "let vec2
// = 1u" the call vec2<i32>(1) calls a u32 value.
TEST(WGSLTypeCheckingTests, FunctionCall)
{
    runRows({
        { Form::Module, "fn f1(x: f32) -> f32 { }", Expect::Error, "missing return at end of function" },
        { Form::Body, "_ = f0();", Expect::Error, "unresolved call target 'f0'" },
        { Form::Module, "fn f1(x: f32) { } fn f() { f1(0i); }", Expect::Error, "type in function call does not match parameter type: expected 'f32', found 'i32'" },
        { Form::Module, "fn f3() { } fn f() { let f3: i32 = 0; f3(); }", Expect::Error, "cannot call value of type 'i32'" },
        { Form::Module, "fn f1(x: f32) -> f32 { return x; } fn f() { let x: i32 = f1(0); }", Expect::Error, "cannot initialize var of type 'i32' with value of type 'f32'" },
        { Form::Module, "fn f1(x: f32) { } fn f() { f1(); }", Expect::Error, "funtion call has too few arguments: expected 1, found 0" },
        { Form::Module, "fn f1(x: f32) { } fn f() { f1(0, 0); }", Expect::Error, "funtion call has too many arguments: expected 1, found 2" },
        { Form::Module, "fn f3() { } fn f() { let x = f3(); }", Expect::Error, "function 'f3' does not return a value" },
        { Form::Module, "@group(0) @binding(0) var<storage, read_write> x: array<f32>;fn f() {let arrayLength = 1; _ = arrayLength(&x);}", Expect::Error, "cannot call value of type 'i32'" },
        { Form::Body, "let array = 1f; _ = array<i32, 1>(1);", Expect::Error, "cannot call value of type 'f32'" },
        { Form::Body, "let vec2 = 1u; _ = vec2<i32>(1);", Expect::Error, "cannot call value of type 'u32'" },
        { Form::F16Body, "let bitcast = 1h; _ = bitcast<i32>(1);", Expect::Error, "cannot call value of type 'f16'" },
    });
}

// The parser recurses on nested syntax, so it needs a depth limit to report an error before the
// stack runs out. The first Limits row expects the same message.
TEST(WGSLTypeCheckingTests, Fuzz_133788509)
{
    runRows({
        { Form::File, "fuzz-133788509.wgsl", Expect::Error, "maximum parser recursive depth reached" },
    });
}

TEST(WGSLTypeCheckingTests, If)
{
    runRows({
        { Form::Body, "if array<f32, 9>() { return; }", Expect::Error, "expected 'bool', found 'array<f32, 9>'" },
    });
}

// The numbers in the messages are the largest amounts accepted, so a source has to hold at least
// 2048 array elements or 256 parameters to fail. If a limit changes, both the message and the file
// behind the row have to be looked at.
TEST(WGSLTypeCheckingTests, Limits)
{
    runRows({
        { Form::File, "limits-brace-enclosed.wgsl", Expect::Error, "maximum parser recursive depth reached" },
        { Form::File, "limits-composite-type.wgsl", Expect::Error, "composite type may not be nested more than 15 levels" },
        { Form::File, "limits-const-array.wgsl", Expect::Error, "constant array cannot have more than 2047 elements" },
        { Form::File, "limits-function-parameters.wgsl", Expect::Error, "function cannot have more than 255 parameters" },
        { Form::File, "limits-struct-members.wgsl", Expect::Error, "struct cannot have more than 1023 members" },
        { Form::File, "limits-switch-case.wgsl", Expect::Error, "switch statement cannot have more than 1023 case selector values" },
    });
}

TEST(WGSLTypeCheckingTests, Modulo)
{
    auto rows = divisionRows(Operator::Modulo);
    // The count for division less the one literal row that the generator adds only for that
    // operator: 40 + 18 + 12 = 70.
    EXPECT_EQ(rows.size(), 70u);
    runRows(rows);
}

// Each message lists the argument types as the overload search saw them, including abstract ones.
// Floats do not convert to i32 even when they are whole, so vec2<i32>(0.0, 0.0) finds no match,
// and unsigned types have no negation. A shift takes its type from the left operand, which makes
// 1i << 1 an i32. In the last row the division itself is valid, and only storing its vector result
// in a scalar fails.
TEST(WGSLTypeCheckingTests, Overload)
{
    runRows({
        { Form::Body, "let v0 = vec2<i32>(0.0, 0.0);", Expect::Error, "no matching overload for initializer vec2<i32>(<AbstractFloat>, <AbstractFloat>)" },
        { Form::Module, "struct S { x: i32, };fn f() { let x = S(0); let x2 = x + x; }", Expect::Error, "no matching overload for operator +(S, S)" },
        { Form::Module, "struct S { x: i32, };fn f() { let x = S(0); let x3 = vec2(x, x); }", Expect::Error, "no matching overload for initializer vec2(S, S)" },
        { Form::Module, "struct S { x: i32, };fn f() { let x = S(0); let x4 = mat2x2(0u, 0u, 0u, 0u); }", Expect::Error, "no matching overload for initializer mat2x2(u32, u32, u32, u32)" },
        { Form::Module, "struct S { x: i32, };fn f() { let x = S(0); let x5 = vec2<S>(x, x); }", Expect::Error, "no matching overload for initializer vec2<S>(S, S)" },
        { Form::Module, "struct S { x: i32, };fn f() { let x6 = vec2<S>(vec2(0, 0)); }", Expect::Error, "no matching overload for initializer vec2<S>(vec2<<AbstractInt>>)" },
        { Form::Body, "let x7 = -1u;", Expect::Error, "no matching overload for operator -(u32)" },
        { Form::Body, "let x8 = -vec2(1u, 1u);", Expect::Error, "no matching overload for operator -(vec2<u32>)" },
        { Form::Body, "const x: u32 = 1i << 1;", Expect::Error, "cannot initialize var of type 'u32' with value of type 'i32'" },
        { Form::Body, "_ = textureGather();", Expect::Error, "no matching overload for initializer textureGather()" },
        { Form::Body, "var f = 1f; f /= vec2f(1);", Expect::Error, "cannot assign 'vec2<f32>' to 'f32'" },
    });
}

// Parameters and the outermost statements of the body share one scope, so the let is a second
// declaration of x and does not hide the first.
TEST(WGSLTypeCheckingTests, ParameterScope)
{
    runRows({
        { Form::Module, "fn f(x: f32) { let x: i32 = 1; }", Expect::Error, "redeclaration of 'x'" },
    });
}

TEST(WGSLTypeCheckingTests, PhonyAssignment)
{
    runRows({
        { Form::Module, "fn f() { } fn main() { _ = f(); }", Expect::Error, "function 'f' does not return a value" },
    });
}

// The left side must be read as one long chain of dereference and address-of operators ending in
// x. The error then comes after the 3, where the next statement starts without a semicolon.
TEST(WGSLTypeCheckingTests, PointerAssignment)
{
    runRows({
        { Form::Body, "var x = 1; *&*&x=3 x=1;", Expect::Error, "Expected a ;, but got a Identifier" },
    });
}

// Going through *& leads back to the same variable, so the argument is still a runtime value and
// cannot serve as an attribute's constant.
TEST(WGSLTypeCheckingTests, PointerAsConstant)
{
    runRows({
        { Form::Module, "var<storage> x: i32; @id(*&x) var<storage> y: i32;", Expect::Error, "cannot use runtime value in constant expression" },
    });
}

// The access mode may be spelled out only for the storage address space, so even a mode such as
// read is refused for function pointers. Within storage, write alone is not valid, while read and
// read_write are.
TEST(WGSLTypeCheckingTests, PointerAccessMode)
{
    runRows({
        { Form::Module, "fn f1(x: ptr<function, i32, read>) { }", Expect::Error, "only pointers in <storage> address space may specify an access mode" },
        { Form::Module, "alias T = ptr<storage, u32, write>;", Expect::Error, "access mode 'write' is not valid for the <storage> address space" },
        { Form::Module, "alias T = ptr<storage, u32, read>;", Expect::NoError, nullptr },
        { Form::Module, "alias T = ptr<storage, u32, read_write>;", Expect::NoError, nullptr },
    });
}

// Structs, overrides and functions share one set of names at module scope, and so do let, var and
// const within a block. The kind of declaration does not make a repeated name acceptable.
TEST(WGSLTypeCheckingTests, Redeclaration)
{
    runRows({
        { Form::Module, "struct f { x: i32 }override f = 1;fn f() { }", Expect::Error, "redeclaration of 'f'" },
        { Form::Body, "let x = 1;var x = 2;const x = 2;", Expect::Error, "redeclaration of 'x'" },
    });
}

// The printed type tells why a store fails. A read-only buffer shows its full reference type,
// ending in read, while a let shows plain i32 because there is no reference behind it. Assignment
// and increment have separate messages for both cases.
TEST(WGSLTypeCheckingTests, References)
{
    runRows({
        { Form::Module, "@group(0) @binding(0) var<storage, read> x: i32; fn f() { x = 0; }", Expect::Error, "cannot store into a read-only type 'ref<storage, i32, read>'" },
        { Form::Module, "@group(0) @binding(1) var<storage, read_write> y: i32; fn f() { y = 0u; }", Expect::Error, "cannot assign value of type 'u32' to 'i32'" },
        { Form::Body, "let z: i32 = 0; z = 0;", Expect::Error, "cannot assign to a value of type 'i32'" },
        { Form::Body, "let x = 0i; x++;", Expect::Error, "cannot modify a value of type 'i32'" },
        { Form::Module, "@group(0) @binding(0) var<storage, read> x: i32; fn f() { x++; }", Expect::Error, "cannot modify read-only type 'ref<storage, i32, read>'" },
        { Form::Body, "var x = 0f; x++;", Expect::Error, "increment can only be applied to integers, found f32" },
    });
}

// Module declarations may be used before they appear, so they are ordered by dependency and a
// cycle has to be reported. The path starts at the first declaration and follows uses: y needs x,
// x needs w, w needs z and z needs y, giving y -> x -> w -> z -> y. In the last row x is not
// declared either, yet the repeated y is what is expected to be reported.
TEST(WGSLTypeCheckingTests, Reordering)
{
    runRows({
        { Form::Module, "const a = a * 2;", Expect::Error, "encountered a dependency cycle: a -> a" },
        { Form::Module, "fn f() { f(); };", Expect::Error, "encountered a dependency cycle: f -> f" },
        { Form::Module, "struct S { s: S }", Expect::Error, "encountered a dependency cycle: S -> S" },
        { Form::Module, "const a = S(array(1)); struct S { x: array<i32, a.x[0]> };", Expect::Error, "encountered a dependency cycle: a -> S -> a" },
        { Form::Module, "const y = x * 2;const z = y;const w = z;const x = w;", Expect::Error, "encountered a dependency cycle: y -> x -> w -> z -> y" },
        { Form::Module, "const y = x * 2;const y = 2;", Expect::Error, "redeclaration of 'y'" },
    });
}

// In the second row vec4i needs 16-byte alignment and an explicit 4 is not a multiple of that. The
// passing rows have members that need only 4 bytes: T may start at offset 4 behind an i32, and in
// the last row z3 may follow the 8 bytes of T directly.
TEST(WGSLTypeCheckingTests, RequiredAlignment)
{
    runRows({
        { Form::Module, "struct S1 { y1: array<i32, 2> }@group(0) @binding(1) var<uniform> x1: S1;", Expect::NoError, nullptr },
        { Form::Module, "struct S1 { x1: i32, @align(4) y1: array<vec4i, 2> }@group(0) @binding(1) var<uniform> x1: S1;", Expect::Error, "@align attribute 4 of struct member is not a multiple of the type's alignment 16" },
        { Form::Module, "struct S1 { x1: i32, y3: T }struct T { x: i32, y: i32, }@group(0) @binding(1) var<uniform> x1: S1;", Expect::NoError, nullptr },
        { Form::Module, "struct S1 { y3: T, z3: i32 }struct T { x: i32, y: i32, }@group(0) @binding(1) var<uniform> x1: S1;", Expect::NoError, nullptr },
    });
}

// Two variables may share a group and binding as long as one entry point does not use both. In the
// first row the initializer of the local big still refers to the buffer, because a local becomes
// visible only after its own declaration, so both buffers are used. In the last row each use of
// big means the local, so counting uses by name alone would report a false conflict.
TEST(WGSLTypeCheckingTests, ResourceBinding)
{
    runRows({
        { Form::Module, "@group(0) @binding(0) var<storage, read_write> big: array<u32>;@group(0) @binding(0) var<storage, read_write> tiny: array<u32>;@compute @workgroup_size(1) fn main() {tiny[0] = 1u;var big: u32 = arrayLength(&big);tiny[1] = big;}", Expect::ErrorContaining, "both which use the same resource binding: @group(0) @binding(0)" },
        { Form::Module, "@group(0) @binding(0) var<storage, read_write> big: array<u32>;@group(0) @binding(0) var<storage, read_write> tiny: array<u32>;@compute @workgroup_size(1) fn main() {tiny[0] = arrayLength(&big);}", Expect::ErrorContaining, "both which use the same resource binding: @group(0) @binding(0)" },
        { Form::Module, "@group(0) @binding(0) var<storage, read_write> big: array<u32>;@group(0) @binding(0) var<storage, read_write> tiny: array<u32>;@compute @workgroup_size(1) fn main() {tiny[0] = arrayLength(&tiny);}", Expect::NoError, nullptr },
        { Form::Module, "@group(0) @binding(0) var<storage, read_write> big: array<u32>;@group(0) @binding(0) var<storage, read_write> tiny: array<u32>;@compute @workgroup_size(1) fn main() {var big: u32 = 0u;big = big + 1u;tiny[0] = big;}", Expect::NoError, nullptr },
    });
}

// A name in a local's initializer means the outer declaration, even when the local has the same
// name. Treating it as the local would lose the real use: the workgroup variable would slip past
// the vertex stage check, the later g would not be ordered before f, and the recursive call of f
// would not show up as a cycle.
TEST(WGSLTypeCheckingTests, DeclarationScope)
{
    runRows({
        { Form::Module, "var<workgroup> w: u32;@vertex fn main() -> @builtin(position) vec4<f32> {var w: u32 = w;return vec4<f32>(f32(w));}", Expect::Error, "var with `workgroup` address space cannot be used by `vertex` pipeline stage" },
        { Form::Module, "fn f() -> u32 { var g: u32 = g(); return g; }fn g() -> u32 { return 7u; }@compute @workgroup_size(1) fn main() { _ = f(); }", Expect::NoError, nullptr },
        { Form::Module, "fn f() -> u32 { var g: u32 = g; return g; }var<private> g: u32 = 7u;@compute @workgroup_size(1) fn main() { _ = f(); }", Expect::NoError, nullptr },
        { Form::Module, "fn f() -> u32 { var f: u32 = f(); return f; }@compute @workgroup_size(1) fn main() { _ = f(); }", Expect::Error, "encountered a dependency cycle: f -> f" },
    });
}

// The first two rows fail on type. In the third an abstract integer may become i32, but
// 500000000000 is above 2147483647, so the failure is about the value and has a different message.
TEST(WGSLTypeCheckingTests, Return)
{
    runRows({
        { Form::Module, "fn noReturn() { return 0i; }", Expect::Error, "return statement type does not match its function return type, returned 'i32', expected 'void'" },
        { Form::Module, "fn typeMisMatch() -> f32 { return 0i; }", Expect::Error, "return statement type does not match its function return type, returned 'i32', expected 'f32'" },
        { Form::Module, "fn conversionFailure() -> i32 { return 500000000000; }", Expect::Error, "value 500000000000 cannot be represented as 'i32'" },
    });
}

// In the first row the type T is not declared, yet the duplicate member is the expected error. The
// constructor rows check the count before they look at types, and they use suffixed numbers for
// type errors, because an unsuffixed 0 would convert to either member type.
TEST(WGSLTypeCheckingTests, Struct)
{
    runRows({
        { Form::Module, "struct S { x: f32, x: T, y: i32 }", Expect::Error, "duplicate member 'x' in struct 'S'" },
        { Form::Module, "struct T { x: u32, y: U, }struct U { x: u32, y: array<u32>, }", Expect::Error, "a struct that contains a runtime array cannot be nested inside another struct" },
        { Form::Module, "struct S { x: f32, y: i32, }fn f() { _ = S(0); }", Expect::Error, "struct initializer has too few inputs: expected 2, found 1" },
        { Form::Module, "struct S { x: f32, y: i32, }fn f() { _ = S(0, 0, 0); }", Expect::Error, "struct initializer has too many inputs: expected 2, found 3" },
        { Form::Module, "struct S { x: f32, y: i32, }fn f() { _ = S(0i, 0); }", Expect::Error, "type in struct initializer does not match struct member type: expected 'f32', found 'i32'" },
        { Form::Module, "struct S { x: f32, y: i32, }fn f() { _ = S(0f, 0f); }", Expect::Error, "type in struct initializer does not match struct member type: expected 'i32', found 'f32'" },
    });
}

// The selector and the case values must agree in type, and here 1u meets 1i. The lists also hold
// default among the values and end in a comma, both of which the parser must accept for the type
// errors to be reached.
TEST(WGSLTypeCheckingTests, Switch)
{
    runRows({
        { Form::Body, "let x: u32 = 42;switch 1u {    case 1i, default,: { }}", Expect::Error, "the case selector values must have the same type as the selector expression: the selector expression has type 'u32' and case selector has type 'i32'" },
        { Form::Body, "switch false {    case default,: { }}", Expect::Error, "switch selector must be of type i32 or u32" },
    });
}

// The component must lie in 0 to 3 and each offset in -8 to 7, both ends included, so 4, -9 and 8
// are the nearest values outside. The range can be checked only on constants, hence the separate
// rows with variables. vec2i(-9) sets both offset components, and the message names the first,
// component 0.
TEST(WGSLTypeCheckingTests, TextureGather)
{
    runRows({
        { Form::Module, "@group(0) @binding(0) var t: texture_2d<f32>;@group(0) @binding(1) var s: sampler;@fragment fn f() {    _ = textureGather(4, t, s, vec2());}", Expect::Error, "the component argument must be at least 0 and at most 3. component is 4" },
        { Form::Module, "@group(0) @binding(0) var t: texture_2d<f32>;@group(0) @binding(1) var s: sampler;@fragment fn f() {    var c = 4;    _ = textureGather(c, t, s, vec2());}", Expect::Error, "the component argument must be a const-expression" },
        { Form::Module, "@group(0) @binding(0) var s: sampler;@group(0) @binding(23) var td2d: texture_depth_2d;@fragment fn f() {    var offset = vec2i(0);    _ = textureGather(td2d, s, vec2f(0), offset);}", Expect::Error, "the offset argument must be a const-expression" },
        { Form::Module, "@group(0) @binding(0) var s: sampler;@group(0) @binding(23) var td2d: texture_depth_2d;@fragment fn f() {    _ = textureGather(td2d, s, vec2f(0), vec2i(-9));}", Expect::Error, "each component of the offset argument must be at least -8 and at most 7. offset component 0 is -9" },
        { Form::Module, "@group(0) @binding(0) var s: sampler;@group(0) @binding(23) var td2d: texture_depth_2d;@fragment fn f() {    _ = textureGather(td2d, s, vec2f(0), vec2i(8));}", Expect::Error, "each component of the offset argument must be at least -8 and at most 7. offset component 0 is 8" },
    });
}

// The same name is judged by where it stands: undefined gives an unresolved type after a colon and
// an unresolved identifier in an expression. Known names used in the wrong place get messages of
// their own, which say what the name was used as.
TEST(WGSLTypeCheckingTests, TypesVsValues)
{
    runRows({
        { Form::Module, "struct S { x: i32 }var<private> s : S;fn f() -> s { return s; }", Expect::Error, "cannot use value 's' as type" },
        { Form::Module, "struct S { x: i32 }fn f() { let s = S(42); _ = s(42); }", Expect::Error, "cannot call value of type 'S'" },
        { Form::Module, "struct S { x: i32 }fn f() { _ = S; }", Expect::Error, "cannot use type 'S' as value" },
        { Form::Body, "var x : undefined;", Expect::Error, "unresolved type 'undefined'" },
        { Form::Body, "_ = undefined;", Expect::Error, "unresolved identifier 'undefined'" },
    });
}

TEST(WGSLTypeCheckingTests, Unicode)
{
    // "@group(5)@binding(", 109 letters x, the digit 0 and U+07C3: 130 bytes, of which the last two are one
    // character beyond Latin-1, so the source is held as 16-bit text.
    std::u8string bytes = u8"@group(5)@binding(";
    // The fixed prefix has 18 bytes, so 109 letters bring the count to 127, the digit makes 128,
    // and the two-byte character ends at 130.
    bytes.append(109, u8'x');
    bytes += u8"0\u07C3";
    // Guards the layout of the input before anything is built on it. A change to the prefix or the
    // letter count stops the test here.
    ASSERT_EQ(bytes.size(), 130u);
    Orrin::String source { std::span<const char8_t>(bytes.data(), bytes.size()) };
    EXPECT_FALSE(source.is8Bit());
    // One less than the byte count, because the last two bytes decode to a single 16-bit unit.
    EXPECT_EQ(source.length(), 129u);
    // The letters, the 0 and the final character, a digit of the N'Ko script, are read together as
    // one identifier. The next token is therefore the end of the text where the closing
    // parenthesis should be, and not a complaint about an invalid character.
    expectTypeError(source, "Expected a ), but got a EOF"_s);
}

// The helper f has no stage of its own, so the error appears only because an entry point calls it.
// The check has to follow calls and compare what they use with the caller's stage: storageBarrier
// belongs to compute and discard to fragment.
TEST(WGSLTypeCheckingTests, Visibility)
{
    runRows({
        { Form::Module, "fn f() { storageBarrier(); }@fragment fn main() { f(); }", Expect::Error, "built-in cannot be used by fragment pipeline stage" },
        { Form::Module, "fn f() { discard; }@compute @workgroup_size(1) fn main() { f(); }", Expect::Error, "discard statement cannot be used by compute pipeline stage" },
        { Form::Module, "fn f() { discard; }@vertex fn main() -> @builtin(position) vec4f { f(); return vec4f(1); }", Expect::Error, "discard statement cannot be used by vertex pipeline stage" },
    });
}

TEST(WGSLTypeCheckingTests, While)
{
    runRows({
        { Form::Body, "var i = 0; while (i) { }", Expect::Error, "while condition must be bool, got ref<function, i32, read_write>" },
    });
}

// Checks that OptionalConstantValue converts to std::optional with its emptiness kept, both when
// an optional is initialized and when it is assigned to. The two rows then apply the constant
// count rule to array construction.
TEST(WGSLTypeCheckingTests, OptionalConstantValueConversion)
{
    std::optional<WGSL::ConstantValue> converted = WGSL::OptionalConstantValue();
    EXPECT_FALSE(converted.has_value());
    converted = WGSL::OptionalConstantValue(WGSL::ConstantValue(3));
    // Fatal on failure, because the next line reads through the optional and that is undefined
    // when it is empty.
    ASSERT_TRUE(converted.has_value());
    EXPECT_EQ(converted->integerValue(), 3);
    // A literal count of 3 is a constant and passes. The override N has 3u only as a default that
    // can be replaced when the pipeline is created, so its array has no size fixed at checking
    // time and cannot be constructed.
    runRows({
        { Form::Body, "var a = array<f32, 3>(1.0, 2.0, 3.0); _ = a[0];", Expect::NoError, nullptr },
        { Form::Module, "override N = 3u;\n@compute @workgroup_size(1) fn test() { var a = array<f32, N>(); }", Expect::Error, "array must have constant size in order to be constructed" },
    });
}

} // namespace KestrinAPI
