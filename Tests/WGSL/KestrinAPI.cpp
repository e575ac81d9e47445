/*
 * Drives the WGSL compiler for the tests and turns each outcome into googletest expectations. A
 * source passes through static check, prepare and generate, and in runCompilation also through
 * Metal compilation; each step needs the successful result of the one before, so a helper stops at
 * the first step that fails. The Metal text then goes through a list of checks that pass an offset
 * from one to the next. Patterns in those checks are written in JavaScript syntax, rewritten for
 * ICU and matched there. In contrast to the expectation helpers, translate hands errors back to
 * its caller.
 */
#include "Tests/WGSL/KestrinAPI.h"

#include "WGSL/CallGraph.h"
#include "WGSL/ConstantValue.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/FileSystem.h"
#include "orrin/text/CString.h"
#include "orrin/text/PrintStream.h"
#include "orrin/text/StringConcatenate.h"

#include <gtest/gtest.h>

#include <unicode/uregex.h>

#include <climits>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>
#include <variant>

#if KESTRIN_METAL_STAND_IN
#include "Platform/Metal/MetalStandIn.h"
#endif

namespace KestrinAPI {

void logCompilationError(WGSL::FailedCheck& failure)
{
    Orrin::StringPrintStream out;
    unsigned count = failure.errors.size();
    // A count of 1 prints "1 error", while 0 or 2 prints "0 errors" or "2 errors".
    out.print(count, " error", count == 1 ? "" : "s", " generated while compiling the shader:");
    for (auto& error : failure.errors)
        out.print("\n", error);
    OrrinLogAlways("%s", out.toString().utf8().data());
    // FAIL() returns from this function, which is why the return type must be void. The calling
    // test keeps running unless it checks for a fatal failure itself.
    FAIL();
}

WGSL::Configuration testConfiguration(bool withFeatures)
{
    WGSL::Configuration configuration;
    configuration.maxBuffersPerVertexStage = 8;
    configuration.maxBuffersPerFragmentStage = 8;
    configuration.maxBuffersPerComputeKernel = 8;
    configuration.maximumCombinedWorkgroupVariablesSize = 16384;
    // The limits above apply either way; the flag affects nothing but the optional device
    // features.
    if (withFeatures) {
        configuration.supportedFeatures.add(Orrin::String("shader-f16"_s));
        configuration.supportedFeatures.add(Orrin::String("clip-distances"_s));
        configuration.supportedFeatures.add(Orrin::String("primitive-index"_s));
    }
    return configuration;
}

const Orrin::String& shadersPath()
{
    static std::once_flag once;
    // A pointer that is never deleted, so the returned reference stays valid even while other
    // statics are destroyed at exit.
    static Orrin::String* path;
    std::call_once(once, [] {
        // Fallback when the link cannot be read or holds no slash: "shaders" under the working
        // directory.
        std::string directory = ".";
        char buffer[PATH_MAX];
        // readlink writes no terminating zero and returns -1 on failure, so the string below is
        // built from the returned length and only when that is positive.
        ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
        if (length > 0) {
            std::string executable(buffer, static_cast<size_t>(length));
            // An executable at /opt/tests/run gives the directory /opt/tests, and so the path
            // /opt/tests/shaders.
            auto slash = executable.rfind('/');
            if (slash != std::string::npos)
                directory = executable.substr(0, slash);
        }
        directory += "/shaders";
        path = new Orrin::String(std::span<const char>(directory.data(), directory.size()));
    });
    return *path;
}

Orrin::String file(const Orrin::String& name)
{
    auto path = Orrin::makeString(shadersPath(), "/"_s, name);
    auto readResult = Orrin::FileSystemImpl::readEntireFile(path);
    EXPECT_TRUE(readResult.has_value()) << "cannot read the data file " << path.utf8().data();
    if (!readResult)
        return Orrin::emptyString();
    // A view of the bytes that readResult owns, without a copy; readResult has to live until the
    // text is decoded.
    auto bytes = std::span<const char8_t>(reinterpret_cast<const char8_t*>(readResult->data()), readResult->size());
    auto text = Orrin::String::fromUTF8WithLatin1Fallback(bytes);
    // Turns a null string from the decoder into the empty one, so callers never have to handle
    // null.
    return text.isNull() ? Orrin::emptyString() : text;
}

WGSL::CheckResult staticCheck(const Orrin::String& source)
{
    return WGSL::staticCheck(source, std::nullopt, testConfiguration());
}

namespace {

// Puts each message on its own indented line for use after a heading such as "errors:". An empty
// list gives an empty string.
std::string messagesOf(const WGSL::FailedCheck& failure)
{
    std::string text;
    for (auto& error : failure.errors) {
        text += "\n  ";
        text += error.message().utf8().data();
    }
    return text;
}

} // namespace

// Passes when the check fails with exactly one error whose message equals errorMessage in full.
// Use expectStaticCheckErrorContaining when a part of the message is enough.
void expectTypeError(const Orrin::String& source, const Orrin::String& errorMessage)
{
    auto result = WGSL::staticCheck(source, std::nullopt, testConfiguration());
    EXPECT_TRUE(std::holds_alternative<WGSL::FailedCheck>(result)) << "source: " << source.utf8().data();
    // The expectation above is not fatal, and std::get below would throw on the wrong alternative.
    if (!std::holds_alternative<WGSL::FailedCheck>(result))
        return;
    auto error = std::get<WGSL::FailedCheck>(result);
    EXPECT_EQ(error.errors.size(), 1u) << "errors:" << messagesOf(error);
    // A failed check always holds an error; the guard keeps a regression from reading past the list.
    if (error.errors.isEmpty())
        return;
    EXPECT_EQ(error.errors[0].message(), errorMessage) << "source: " << source.utf8().data();
}

void expectNoError(const Orrin::String& source)
{
    // Checked without optional features, unlike the two error expectations, so a source that
    // passes here does not depend on them.
    auto result = WGSL::staticCheck(source, std::nullopt, testConfiguration(false));
    auto* failure = std::get_if<WGSL::FailedCheck>(&result);
    // The failure pointer is null unless the result is a FailedCheck, hence the test before
    // messagesOf dereferences it.
    EXPECT_TRUE(std::holds_alternative<WGSL::SuccessfulCheck>(result)) << "source: " << source.utf8().data() << "\nerrors:" << (failure ? messagesOf(*failure) : std::string());
}

void expectStaticCheckErrorContaining(const Orrin::String& source, const Orrin::String& errorMessageSubstring)
{
    auto result = staticCheck(source);
    EXPECT_TRUE(std::holds_alternative<WGSL::FailedCheck>(result)) << "source: " << source.utf8().data();
    if (!std::holds_alternative<WGSL::FailedCheck>(result))
        return;
    auto error = std::get<WGSL::FailedCheck>(result);
    EXPECT_EQ(error.errors.size(), 1u) << "errors:" << messagesOf(error);
    if (error.errors.isEmpty())
        return;
    // Searches within the message instead of comparing all of it, so wording around the substring
    // may change without breaking the test.
    EXPECT_TRUE(error.errors[0].message().contains(errorMessageSubstring)) << "message: " << error.errors[0].message().utf8().data();
}

WGSL::PrepareOutcome prepare(WGSL::SuccessfulCheck& check)
{
    // Maps each entry point's original name to a layout; the null pointer stored below stands for
    // the default layout.
    Orrin::HashMap<Orrin::String, WGSL::PipelineLayout*> pipelineLayouts;
    auto& module = check.ast.get();
    // Without a call graph there are no entry points to list, and prepare receives an empty map.
    if (module.hasCallGraph()) {
        for (auto& entryPoint : module.callGraph().entryPoints())
            pipelineLayouts.add(Orrin::String(entryPoint.originalName), nullptr);
    }
    return WGSL::prepare(module, pipelineLayouts);
}

MetalCompilationResult metalCompile(const Orrin::String& source, uint32_t gpuFamily)
{
#if KESTRIN_METAL_STAND_IN
    auto device = Platform::Metal::MTLCreateSystemDefaultDevice();
    Platform::Metal::CompileOptions options;
    // Large enough for any uint32_t: 4294967295 has ten digits, plus the terminating zero.
    char family[16];
    std::snprintf(family, sizeof(family), "%u", gpuFamily);
    options.setPreprocessorMacros({ { "__wgslMetalOmbraGPUFamily", family } });
    // Kept in a local because the string_view passed to the compiler points into it.
    auto text = source.utf8();
    MTLError error;
    MTLLibrary library;
    if (device)
        library = device->newLibraryWithSource(std::string_view(text.data(), text.length()), options, &error);
    else
        error = std::make_shared<Platform::Metal::Error>("no Metal device");
    // An error wins even when a library came back with it.
    if (error)
        return error;
    // The pointer may still be null here, with neither an error nor a library; runCompilation
    // tests for that separately.
    return library;
#else
    (void)source;
    (void)gpuFamily;
    // A null error still selects the MTLError alternative, so runCompilation reports a failure in
    // this build and describe supplies the text.
    return MTLError();
#endif
}

std::string describe(const MTLError& error)
{
#if KESTRIN_METAL_STAND_IN
    // A null error carries no description of its own and gets the fixed text below.
    if (error)
        return error->localizedDescription();
    return "no Metal compiler in this build";
#else
    (void)error;
    return "no Metal compiler in this build";
#endif
}

namespace {

// Gives ICU the UTF-16 it works on. Latin-1 codes equal the first 256 Unicode code points, so each
// 8-bit character widens to one unit and ICU's match indices are also indices into the original
// string.
std::u16string utf16(const Orrin::String& string)
{
    if (string.is8Bit()) {
        auto characters = string.span8();
        return std::u16string(characters.begin(), characters.end());
    }
    auto characters = string.span16();
    return std::u16string(characters.begin(), characters.end());
}

// ICU's syntax differs from JavaScript's where its classes follow Unicode, where '$' also matches before a
// final line break, where '.' also refuses \v, \f and U+0085, and where '[' and '&' inside a class start set
// operations. The rewrite gives each of those its JavaScript meaning; the rest of the syntax is shared.
std::u16string icuPatternFor(const std::u16string& pattern)
{
    // Written without brackets so that it can be placed in a class, a negated class or a
    // lookaround.
    static const std::u16string word = u"A-Za-z0-9_";
    // The members of JavaScript's \s, spelled as escapes that ICU reads, again without the
    // enclosing brackets.
    static const std::u16string space = u"\\t\\n\\u000B\\f\\r \\u00A0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F\\u205F\\u3000\\uFEFF";
    std::u16string result;
    bool inClass = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        char16_t c = pattern[i];
        // Escapes are taken as a pair before anything else, so the ']' in "\]" does not close a
        // class and the '$' in "\$" is not rewritten. A lone backslash at the very end is copied
        // as it is.
        if (c == u'\\' && i + 1 < pattern.size()) {
            char16_t next = pattern[++i];
            switch (next) {
            // The brackets also work inside a class, because ICU reads a nested set as a union:
            // "[\d.]" becomes "[[0-9].]".
            case u'd': result += u"[0-9]"; break;
            case u'D': result += u"[^0-9]"; break;
            case u'w': result += u"[" + word + u"]"; break;
            case u'W': result += u"[^" + word + u"]"; break;
            case u's': result += u"[" + space + u"]"; break;
            case u'S': result += u"[^" + space + u"]"; break;
            case u'b':
                // Inside a class \b means the backspace character, U+0008. Outside it is a word
                // boundary, spelled out as a word character on exactly one side, so that it uses
                // the ASCII set above instead of ICU's own idea of a word.
                if (inClass)
                    result += u"\\u0008";
                else
                    result += u"(?:(?<=[" + word + u"])(?![" + word + u"])|(?<![" + word + u"])(?=[" + word + u"]))";
                break;
            case u'B':
                // The opposite of a boundary: word characters on both sides or on neither. The
                // second half also matches in an empty text.
                result += u"(?:(?<=[" + word + u"])(?=[" + word + u"])|(?<![" + word + u"])(?![" + word + u"]))";
                break;
            default:
                result += c;
                result += next;
            }
            continue;
        }
        if (inClass) {
            if (c == u']')
                inClass = false;
            // Both would start ICU set syntax, so "[a&[]" becomes "[a\&\[]" and still matches just
            // the three characters.
            if (c == u'[' || c == u'&')
                result += u'\\';
            result += c;
            continue;
        }
        switch (c) {
        case u'.':
            result += u"[^\\n\\r\\u2028\\u2029]";
            break;
        case u'$':
            // \z is the absolute end of the text, so "a$" does not match "a" followed by a line
            // break.
            result += u"\\z";
            break;
        case u'[':
            // "[]" matches nothing and "[^]" anything in JavaScript; ICU has no empty class.
            if (pattern.compare(i, 2, u"[]") == 0) {
                // An empty negative lookahead fails at every position. The extra step over ']'
                // keeps it from being read as a literal.
                result += u"(?!)";
                ++i;
            } else if (pattern.compare(i, 3, u"[^]") == 0) {
                // With the s flag set for this group alone, the dot accepts line breaks too.
                result += u"(?s:.)";
                i += 2;
            } else {
                inClass = true;
                result += c;
                if (i + 1 < pattern.size() && pattern[i + 1] == u'^')
                    result += pattern[++i];
                // A ']' first in the class is a member in ICU but closes an empty class in JavaScript; handled above.
            }
            break;
        case u']':
            // With no class open, ']' is an ordinary character in JavaScript, so it is passed on
            // escaped.
            result += u"\\]";
            break;
        default:
            result += c;
        }
    }
    return result;
}

} // namespace

int32_t regularExpressionMatch(const Orrin::String& pattern, const Orrin::String& text, uint32_t start)
{
    // A start equal to the length is allowed, since an empty match can sit at the very end. One
    // more is refused, which is what beyondTheEnd relies on.
    if (start > text.length())
        return -1;
    auto icuPattern = icuPatternFor(utf16(pattern));
    // ICU refuses a pattern of length 0; JavaScript's empty pattern matches everywhere.
    if (icuPattern.empty())
        icuPattern = u"(?:)";
    UParseError parseError;
    UErrorCode status = U_ZERO_ERROR;
    URegularExpression* expression = uregex_open(icuPattern.data(), static_cast<int32_t>(icuPattern.size()), 0, &parseError, &status);
    // The failure is recorded here because the -1 below looks the same to callers as a plain miss,
    // and a negative check would otherwise pass unnoticed.
    if (U_FAILURE(status) || !expression) {
        ADD_FAILURE() << "the pattern does not compile: " << pattern.utf8().data() << " (" << u_errorName(status) << ")";
        if (expression)
            uregex_close(expression);
        return -1;
    }
    // uregex_setText keeps a pointer to these characters instead of copying them, so the buffer
    // must outlive the expression.
    auto subject = utf16(text);
    uregex_setText(expression, subject.data(), static_cast<int32_t>(subject.size()), &status);
    int32_t result = -1;
    // Status is tested on both sides of the search: first for a failed setText, then for a match
    // that was given up with an error.
    if (U_SUCCESS(status) && uregex_find(expression, static_cast<int32_t>(start), &status) && U_SUCCESS(status))
        result = uregex_start(expression, 0, &status);
    // Every path after a successful open has to come through here, as nothing else releases the
    // expression.
    uregex_close(expression);
    return U_SUCCESS(status) ? result : -1;
}

namespace {

// Where a positive check that found nothing sends the next check: past the end, where nothing matches.
uint32_t beyondTheEnd(const Orrin::String& text)
{
    // The length itself would still be a valid start. For a text of 3 characters this gives 4,
    // which all four checks treat as no match.
    return text.length() + 1;
}

} // namespace

Check check(const Orrin::String& pattern)
{
    // The pattern is copied into the closure because the check runs later, when the argument may
    // be gone.
    return [pattern = Orrin::String(pattern)](const Orrin::String& text, uint32_t offset) -> uint32_t {
        int32_t result = regularExpressionMatch(pattern, text, offset);
        EXPECT_NE(result, -1) << "no match of the pattern " << pattern.utf8().data() << " at or after offset " << offset;
        if (result == -1)
            return beyondTheEnd(text);
        // The start of the match, not its end, so the next check may match at the same place
        // again. Two equal checks in a row do not prove two occurrences.
        return static_cast<uint32_t>(result);
    };
}

Check checkNot(const Orrin::String& pattern)
{
    // Covers the text from the offset onward; what lies before the last positive match is not
    // looked at. The offset goes back unchanged, so several negative checks can share one starting
    // point.
    return [pattern = Orrin::String(pattern)](const Orrin::String& text, uint32_t offset) -> uint32_t {
        int32_t result = regularExpressionMatch(pattern, text, offset);
        EXPECT_EQ(result, -1) << "the pattern " << pattern.utf8().data() << " matches";
        return offset;
    };
}

Check checkLiteral(const Orrin::String& pattern)
{
    // Metal punctuation such as '(' or '*' needs no escaping here, since the pattern is searched
    // for as plain text.
    return [pattern = Orrin::String(pattern)](const Orrin::String& text, uint32_t offset) -> uint32_t {
        using Orrin::notFound;
        size_t result = offset > text.length() ? notFound : text.find(pattern, offset);
        EXPECT_TRUE(result != notFound) << "text not found at or after offset " << offset << ": " << pattern.utf8().data();
        if (result == notFound)
            return beyondTheEnd(text);
        return static_cast<uint32_t>(result);
    };
}

Check checkNotLiteral(const Orrin::String& pattern)
{
    return [pattern = Orrin::String(pattern)](const Orrin::String& text, uint32_t offset) -> uint32_t {
        using Orrin::notFound;
        // An offset past the end counts as not found, so this passes after an earlier positive
        // check has already failed.
        size_t result = offset > text.length() ? notFound : text.find(pattern, offset);
        EXPECT_TRUE(result == notFound) << "text found at " << result << ": " << pattern.utf8().data();
        return offset;
    };
}

namespace {

WGSL::DeviceState deviceStateFor(uint32_t gpuFamily)
{
    WGSL::DeviceState state;
    state.gpuFamily = gpuFamily;
    return state;
}

} // namespace

void runCompilation(const Orrin::String& source, uint32_t generationFamily, uint32_t compilationFamily, Orrin::Vector<Check>&& checks)
{
    using Orrin::String;
    auto staticCheckResult = KestrinAPI::staticCheck(source);
    auto* staticFailure = std::get_if<WGSL::FailedCheck>(&staticCheckResult);
    EXPECT_TRUE(std::holds_alternative<WGSL::SuccessfulCheck>(staticCheckResult)) << "errors:" << (staticFailure ? messagesOf(*staticFailure) : std::string());
    if (!std::holds_alternative<WGSL::SuccessfulCheck>(staticCheckResult))
        return;
    // A reference, not a copy: prepare and generate must work on the same module.
    auto& successfulCheck = std::get<WGSL::SuccessfulCheck>(staticCheckResult);

    auto maybePrepareResult = KestrinAPI::prepare(successfulCheck);
    auto* prepareError = std::get_if<WGSL::Error>(&maybePrepareResult);
    EXPECT_TRUE(std::holds_alternative<WGSL::PrepareResult>(maybePrepareResult)) << "error: " << (prepareError ? prepareError->message().utf8().data() : "");
    if (!std::holds_alternative<WGSL::PrepareResult>(maybePrepareResult))
        return;
    auto& prepareResult = std::get<WGSL::PrepareResult>(maybePrepareResult);

    // Left empty, so generation runs with no constant values supplied.
    Orrin::HashMap<Orrin::String, WGSL::ConstantValue> constantValues;
    // Uses the generation family, while Metal compilation below takes its own. testCompilation
    // passes 4 here and 8 there.
    auto generationResult = WGSL::generate(successfulCheck.ast.get(), prepareResult, constantValues, deviceStateFor(generationFamily));
    auto* generationError = std::get_if<WGSL::Error>(&generationResult);
    EXPECT_TRUE(std::holds_alternative<String>(generationResult)) << "error: " << (generationError ? generationError->message().utf8().data() : "");
    if (!std::holds_alternative<String>(generationResult))
        return;
    auto& metalSource = std::get<String>(generationResult);

    auto metalCompilationResult = metalCompile(metalSource, compilationFamily);
    auto* metalError = std::get_if<MTLError>(&metalCompilationResult);
    EXPECT_TRUE(std::holds_alternative<MTLLibrary>(metalCompilationResult)) << (metalError ? describe(*metalError) : std::string());
    if (!std::holds_alternative<MTLLibrary>(metalCompilationResult))
        return;
    auto& library = std::get<MTLLibrary>(metalCompilationResult);
    // Not followed by a return: the checks below read the generated text, not the library, so they
    // still run.
    EXPECT_TRUE(library != nullptr);

    // Each check starts where the previous one tells it to, which makes the order of the list part
    // of what is tested.
    uint32_t offset = 0;
    for (auto& check : checks)
        offset = check(metalSource, offset);
    // The vector arrives by rvalue reference and was not moved from, so the caller's list is
    // emptied here.
    checks.clear();
}

// The source must pass the static check first; an error found there fails the test even if its
// text matches. The message from prepare is compared in full.
void expectPrepareError(const Orrin::String& source, const Orrin::String& errorMessage)
{
    auto staticCheckResult = KestrinAPI::staticCheck(source);
    auto* staticFailure = std::get_if<WGSL::FailedCheck>(&staticCheckResult);
    EXPECT_TRUE(std::holds_alternative<WGSL::SuccessfulCheck>(staticCheckResult)) << "errors:" << (staticFailure ? messagesOf(*staticFailure) : std::string());
    if (!std::holds_alternative<WGSL::SuccessfulCheck>(staticCheckResult))
        return;
    auto maybePrepareResult = KestrinAPI::prepare(std::get<WGSL::SuccessfulCheck>(staticCheckResult));
    EXPECT_TRUE(std::holds_alternative<WGSL::Error>(maybePrepareResult));
    if (!std::holds_alternative<WGSL::Error>(maybePrepareResult))
        return;
    auto error = std::get<WGSL::Error>(maybePrepareResult);
    EXPECT_EQ(error.message(), errorMessage);
}

namespace {

// Static check, prepare and generate for GPU family 4; the generation's outcome, or nothing when an earlier
// step failed (reported).
std::optional<WGSL::GenerateOutcome> generateForTest(const Orrin::String& source)
{
    auto staticCheckResult = KestrinAPI::staticCheck(source);
    auto* staticFailure = std::get_if<WGSL::FailedCheck>(&staticCheckResult);
    EXPECT_TRUE(std::holds_alternative<WGSL::SuccessfulCheck>(staticCheckResult)) << "errors:" << (staticFailure ? messagesOf(*staticFailure) : std::string());
    if (!std::holds_alternative<WGSL::SuccessfulCheck>(staticCheckResult))
        return std::nullopt;
    auto& successfulCheck = std::get<WGSL::SuccessfulCheck>(staticCheckResult);
    auto maybePrepareResult = KestrinAPI::prepare(successfulCheck);
    auto* prepareError = std::get_if<WGSL::Error>(&maybePrepareResult);
    EXPECT_TRUE(std::holds_alternative<WGSL::PrepareResult>(maybePrepareResult)) << "error: " << (prepareError ? prepareError->message().utf8().data() : "");
    if (!std::holds_alternative<WGSL::PrepareResult>(maybePrepareResult))
        return std::nullopt;
    Orrin::HashMap<Orrin::String, WGSL::ConstantValue> constantValues;
    // Taken out before the prepare result and the module go.
    return WGSL::generate(successfulCheck.ast.get(), std::get<WGSL::PrepareResult>(maybePrepareResult), constantValues, deviceStateFor(4));
}

} // namespace

void expectGenerateError(const Orrin::String& source, const Orrin::String& errorMessage)
{
    auto generationResult = generateForTest(source);
    // An empty optional means that an earlier step has already recorded its failure, so nothing is
    // added here.
    if (!generationResult)
        return;
    EXPECT_TRUE(std::holds_alternative<WGSL::Error>(*generationResult));
    if (!std::holds_alternative<WGSL::Error>(*generationResult))
        return;
    auto error = std::get<WGSL::Error>(*generationResult);
    EXPECT_EQ(error.message(), errorMessage);
}

void expectNoGenerateError(const Orrin::String& source)
{
    using Orrin::String;
    auto generationResult = generateForTest(source);
    if (!generationResult)
        return;
    // The inner dereference opens the optional and the address then points at the variant, which
    // is what get_if expects.
    auto* generationError = std::get_if<WGSL::Error>(&*generationResult);
    EXPECT_TRUE(std::holds_alternative<String>(*generationResult)) << "error: " << (generationError ? generationError->message().utf8().data() : "");
}

Expected<Orrin::String, WGSL::FailedCheck> translate(const Orrin::String& source, const Orrin::String& entryPointName, uint32_t gpuFamily)
{
    // Without device features, so a caller gets an error for a source that needs one of them.
    auto result = WGSL::staticCheck(source, std::nullopt, testConfiguration(false));
    if (auto* failure = std::get_if<WGSL::FailedCheck>(&result))
        return WGSL::FailedCheck(*failure);
    auto& module = std::get<WGSL::SuccessfulCheck>(result).ast.get();
    // Prepares the one named entry point, with a null layout, where KestrinAPI::prepare collects
    // all of them.
    auto maybePrepareResult = WGSL::prepare(module, entryPointName, nullptr);
    // Wraps the single error of prepare or generate in a one-element FailedCheck, so that callers
    // handle one error type whichever step failed.
    auto failureOf = [](WGSL::Error& error) {
        Orrin::Vector<WGSL::CompilationMessage> errors;
        errors.append(WGSL::CompilationMessage(error));
        return WGSL::FailedCheck(std::move(errors), { });
    };
    if (auto* error = std::get_if<WGSL::Error>(&maybePrepareResult))
        return failureOf(*error);
    Orrin::HashMap<Orrin::String, WGSL::ConstantValue> constantValues;
    auto generationResult = WGSL::generate(module, std::get<WGSL::PrepareResult>(maybePrepareResult), constantValues, deviceStateFor(gpuFamily));
    if (auto* error = std::get_if<WGSL::Error>(&generationResult))
        return failureOf(*error);
    // Copied out because the generation result is a local that ends with this function.
    return Orrin::String(std::get<Orrin::String>(generationResult));
}

} // namespace KestrinAPI
