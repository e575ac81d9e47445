#include "TypeCheckTestSupport.h"

#include "orrin/Vector.h"

#include <string>

using namespace TypeCheckTestSupport;

namespace {

// The outcome of the whole static check of `input`, read as 8-bit text or widened to 16-bit characters.
Outcome checkAtWidth(const std::string& input, bool sixteenBit)
{
    Orrin::String source;
    if (sixteenBit) {
        Orrin::Vector<char16_t> widened;
        for (unsigned char character : input)
            widened.append(character);
        source = Orrin::String(std::span<const char16_t>(widened.data(), widened.size()));
    } else
        source = Orrin::String(std::span<const Orrin::Latin1Character>(reinterpret_cast<const Orrin::Latin1Character*>(input.data()), input.size()));
    return outcomeOf(WGSL::staticCheck(source, std::nullopt, WGSL::Configuration { }));
}

std::string repeated(const std::string& piece, unsigned count)
{
    std::string text;
    for (unsigned i = 0; i < count; ++i)
        text += piece;
    return text;
}

// `array<array<...<f32, 2>...>, 2>` nested `depth` times.
std::string nestedArrayType(unsigned depth)
{
    return repeated("array<", depth) + "f32" + repeated(", 2>", depth);
}

// `alias A0 = f32; alias A1 = A0; ...` and a variable of the last alias.
std::string aliasChain(unsigned length)
{
    std::string text = "alias A0 = f32;\n";
    for (unsigned i = 1; i < length; ++i)
        text += "alias A" + std::to_string(i) + " = A" + std::to_string(i - 1) + ";\n";
    return text + "var<private> v: A" + std::to_string(length - 1) + ";\n";
}

// Inputs the static-check fuzzer found crashing, or telling the widths apart, one entry each; and the shapes
// that must end in a message rather than run out of stack: deep type nesting and long alias chains.
// Each input with its first error and its line and column; an empty message when it passes the check.
const CheckCase regressions[] = {
    { "var<private> v: " + nestedArrayType(8) + ";", "", 0, 0 },
    { "var<private> v: " + nestedArrayType(2000) + ";", "composite type may not be nested more than 15 levels", 1, 111 },
    { "var<private> v: " + repeated("vec2<", 1000) + "f32" + repeated(">", 1000) + ";", "composite type may not be nested more than 15 levels", 1, 91 },
    { aliasChain(100), "", 0, 0 },
    { aliasChain(3000), "", 0, 0 },
    { "fn f() { let x = " + repeated("(", 3000) + "1" + repeated(")", 3000) + "; }", "maximum parser recursive depth reached", 1, 144 },
    { "fn f() { " + repeated("{", 3000) + repeated("}", 3000) + " }", "maximum parser recursive depth reached", 1, 137 },
};

} // namespace

TEST(StaticCheckFuzzRegressions, EveryInputEndsInOneOutcomeAtEitherWidth)
{
    for (bool sixteenBit : { false, true }) {
        SCOPED_TRACE(sixteenBit ? "16-bit" : "8-bit");
        expectCheckCases(regressions, [sixteenBit](const std::string& source) { return checkAtWidth(source, sixteenBit); });
    }
}
