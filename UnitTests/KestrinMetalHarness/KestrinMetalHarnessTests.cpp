// The Metal output harness: regular-expression semantics, the four check factories, the Metal compiler
// call and the pipeline helpers.

#include "Tests/WGSL/KestrinAPI.h"

#include "Platform/Metal/MetalStandIn.h"
#include "orrin/FileSystem.h"
#include "orrin/text/StringConcatenate.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

namespace {

Orrin::String text(const std::u16string& characters)
{
    return Orrin::String(std::span<const char16_t>(characters.data(), characters.size()));
}

struct MatchRow {
    const char* pattern;
    std::u16string subject;
    uint32_t start;
    int32_t expected;
};

// Rows where ICU's own reading of a pattern differs from JavaScript's, and the plain cases around them.
TEST(KestrinMetalHarness, RegularExpressionsFollowJavaScript)
{
    const MatchRow rows[] = {
        { "b", u"abcb", 0, 1 },
        { "b", u"abcb", 2, 3 },
        { "b", u"abcb", 4, -1 },
        // A start beyond the text is no match, whatever the pattern.
        { "", u"abc", 3, 3 },
        { "", u"abc", 4, -1 },
        { "a", u"abc", 4294967295u, -1 },
        // '.' refuses only \n, \r, U+2028 and U+2029.
        { "a.b", u"a\nb", 0, -1 },
        { "a.b", u"a\rb", 0, -1 },
        { "a.b", u"a\u2028b", 0, -1 },
        { "a.b", u"a\vb", 0, 0 },
        { "a.b", u"a\fb", 0, 0 },
        { "a.b", u"a\u0085b", 0, 0 },
        { "x.*y", u"x--\n--y", 0, -1 },
        // \d, \w and \b are ASCII.
        { "\\d", u"\u0661 7", 0, 2 },
        { "\\w+", u"\u00e9t\u00e9", 0, 1 },
        { "\\bb", u"\u00e9b", 0, 1 },
        { "\\Bb", u"ab", 0, 1 },
        // \s includes U+FEFF.
        { "\\s", u"a\ufeffb", 0, 1 },
        // '$' is the end of the text only, not before a final line break.
        { "a$", u"a\n", 0, -1 },
        { "a$", u"ba", 0, 1 },
        // '[' and '&' inside a class are members, not set operations.
        { "[[]", u"x[", 0, 1 },
        { "[a&&b]", u"&", 0, 0 },
        { "[]", u"abc", 0, -1 },
        { "[^]", u"\n", 0, 0 },
        // A lone ']' is a literal.
        { "a]", u"a]", 0, 0 },
        { "\\(void\\)\\(4\\.\\)", u"x (void)(4.);", 0, 2 },
    };
    for (auto& row : rows)
        EXPECT_EQ(KestrinAPI::regularExpressionMatch(Orrin::String::fromUTF8(row.pattern), text(row.subject), row.start), row.expected) << row.pattern;
}

TEST(KestrinMetalHarness, PatternThatDoesNotCompileIsAFailureNotACrash)
{
    int32_t result = 0;
    EXPECT_NONFATAL_FAILURE(result = KestrinAPI::regularExpressionMatch("(unclosed"_s, "(unclosed"_s, 0), "does not compile");
    EXPECT_EQ(result, -1);
}

TEST(KestrinMetalHarness, PositiveChecksReturnTheStartOfTheMatch)
{
    auto metal = "int a = 1;\nint b = 2;\n"_s;
    EXPECT_EQ(KestrinAPI::check("int b"_s)(metal, 0), 11u);
    EXPECT_EQ(KestrinAPI::checkLiteral("int b"_s)(metal, 0), 11u);
    // The same text twice is met by one occurrence.
    auto first = KestrinAPI::checkLiteral("int b"_s)(metal, 0);
    EXPECT_EQ(KestrinAPI::checkLiteral("int b"_s)(metal, first), first);
    // Negative checks hand on their offset and look only from it.
    EXPECT_EQ(KestrinAPI::checkNot("int a"_s)(metal, 5), 5u);
    EXPECT_EQ(KestrinAPI::checkNotLiteral("int a"_s)(metal, 5), 5u);
}

TEST(KestrinMetalHarness, AfterAFailedPositiveCheckLaterPositivesFailAndNegativesPass)
{
    auto metal = "int a = 1;"_s;
    uint32_t offset = 0;
    EXPECT_NONFATAL_FAILURE(offset = KestrinAPI::check("missing"_s)(metal, 0), "missing");
    EXPECT_GT(offset, metal.length());
    EXPECT_NONFATAL_FAILURE(KestrinAPI::check("int"_s)(metal, offset), "int");
    EXPECT_NONFATAL_FAILURE(KestrinAPI::checkLiteral("int"_s)(metal, offset), "int");
    EXPECT_EQ(KestrinAPI::checkNot("int"_s)(metal, offset), offset);
    EXPECT_EQ(KestrinAPI::checkNotLiteral("int"_s)(metal, offset), offset);

    EXPECT_NONFATAL_FAILURE(offset = KestrinAPI::checkLiteral("missing"_s)(metal, 0), "missing");
    EXPECT_GT(offset, metal.length());
    EXPECT_NONFATAL_FAILURE(KestrinAPI::check("int"_s)(metal, offset), "int");
}

TEST(KestrinMetalHarness, ChecksKeepTheirOwnPattern)
{
    KestrinAPI::Check check;
    {
        auto pattern = Orrin::makeString("int "_s, "b"_s);
        check = KestrinAPI::checkLiteral(pattern);
    }
    EXPECT_EQ(check("int a; int b;"_s, 0), 7u);
}

TEST(KestrinMetalHarness, NullTextContainsNothing)
{
    EXPECT_NONFATAL_FAILURE(KestrinAPI::checkLiteral("a"_s)(Orrin::String(), 0), "a");
    EXPECT_EQ(KestrinAPI::checkNotLiteral("a"_s)(Orrin::String(), 0), 0u);
    EXPECT_EQ(KestrinAPI::checkNot("a"_s)(Orrin::String(), 0), 0u);
}

TEST(KestrinMetalHarness, MetalCompilationGivesALibraryOrAnError)
{
    if (Platform::Metal::findCompilerOnPath().empty())
        GTEST_SKIP() << "no clang on PATH";
    auto good = KestrinAPI::metalCompile("#include <metal_stdlib>\nusing namespace metal;\nstatic_assert(__wgslMetalOmbraGPUFamily == 7);\n"_s, 7);
    ASSERT_TRUE(std::holds_alternative<KestrinAPI::MTLLibrary>(good)) << KestrinAPI::describe(std::get<KestrinAPI::MTLError>(good));
    EXPECT_TRUE(std::get<KestrinAPI::MTLLibrary>(good) != nullptr);

    auto bad = KestrinAPI::metalCompile("#include <metal_stdlib>\nusing namespace metal;\nint f() { return undeclared; }\n"_s, 8);
    ASSERT_TRUE(std::holds_alternative<KestrinAPI::MTLError>(bad));
    EXPECT_NE(KestrinAPI::describe(std::get<KestrinAPI::MTLError>(bad)).find(":3:"), std::string::npos);
}

TEST(KestrinMetalHarness, TheWholeRoadWithoutChecks)
{
    if (Platform::Metal::findCompilerOnPath().empty())
        GTEST_SKIP() << "no clang on PATH";
    KestrinAPI::testCompilation(Orrin::emptyString());
    KestrinAPI::testCompilation("@compute @workgroup_size(1) fn main() { var x = 1; x++; }"_s,
        KestrinAPI::check("local\\d+ = 1;"_s), KestrinAPI::checkNotLiteral("main"_s));
}

// The helpers that clamp their argument by the type's limits are called with vectors as well: the limits are
// those of the component type, since Metal has none for a vector.
TEST(KestrinMetalHarness, LimitedMathHelpersCompileForScalarsAndVectors)
{
    if (Platform::Metal::findCompilerOnPath().empty())
        GTEST_SKIP() << "no clang on PATH";
    for (const char* type : { "f32", "vec3<f32>", "f16", "vec4<f16>" }) {
        SCOPED_TRACE(type);
        std::string source = std::string(std::string_view(type).find("f16") != std::string_view::npos ? "enable f16;\n" : "")
            + "@group(0) @binding(0) var<storage, read_write> b: array<" + type + ", 5>;\n"
            + "@compute @workgroup_size(1) fn main() {\n"
            + "  b[0] = sqrt(b[0]); b[1] = inverseSqrt(b[1]); b[2] = log(b[2]); b[3] = log2(b[3]); b[4] = acosh(b[4]);\n}\n";
        KestrinAPI::testCompilation(Orrin::String(std::span<const char>(source.data(), source.size())),
            KestrinAPI::checkLiteral("struct __wgslScalarOf<vec<T, N>>"_s));
    }
}

TEST(KestrinMetalHarness, FailedStepsAreReportedAndEndTheRun)
{
    EXPECT_NONFATAL_FAILURE(KestrinAPI::testCompilation("fn f( {"_s, KestrinAPI::checkLiteral("never run"_s)), "SuccessfulCheck");
    EXPECT_NONFATAL_FAILURE(KestrinAPI::expectPrepareError("@compute @workgroup_size(1) fn main() { }"_s, "anything"_s), "WGSL::Error");
    EXPECT_NONFATAL_FAILURE(KestrinAPI::expectGenerateError("@compute @workgroup_size(1) fn main() { }"_s, "anything"_s), "WGSL::Error");
}

TEST(KestrinMetalHarness, TranslateChecksWithoutDeviceFeatures)
{
    auto source = "enable f16;\n@compute @workgroup_size(1) fn main() { let h = 1.5h; _ = h; }"_s;
    auto translated = KestrinAPI::translate(source, "main"_s, 4);
    EXPECT_FALSE(translated.has_value());
    // The full test configuration lists shader-f16.
    EXPECT_TRUE(std::holds_alternative<WGSL::SuccessfulCheck>(KestrinAPI::staticCheck(source)));

    auto plain = KestrinAPI::translate("@compute @workgroup_size(1) fn main() { }"_s, "main"_s, 4);
    ASSERT_TRUE(plain.has_value());
    EXPECT_TRUE(plain->contains("[[kernel]]"_s));
    // A name that no entry point has prepares none: the text is made, without any entry point in it.
    auto missing = KestrinAPI::translate("@compute @workgroup_size(1) fn main() { }"_s, "other"_s, 4);
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->contains("[[kernel]]"_s));
    EXPECT_FALSE(missing->contains("main"_s));
}

Orrin::String sourceDataFile(const char* name)
{
    auto path = Orrin::makeString(Orrin::String::fromUTF8(KESTRIN_SHADERS_SOURCE_DIRECTORY), "/"_s, Orrin::String::fromUTF8(name));
    auto bytes = Orrin::FileSystemImpl::readEntireFile(path);
    EXPECT_TRUE(bytes.has_value()) << name;
    if (!bytes)
        return { };
    return Orrin::String::fromUTF8WithLatin1Fallback(std::span<const char8_t>(reinterpret_cast<const char8_t*>(bytes->data()), bytes->size()));
}

// The two hexadecimal-float files differ only in the form of their text, which their case names promise.
TEST(KestrinMetalHarness, HexDoubleFilesComeInBothTextForms)
{
    auto latin1 = sourceDataFile("hex-double-lchar.wgsl");
    auto wide = sourceDataFile("hex-double-uchar.wgsl");
    EXPECT_FALSE(latin1.isEmpty());
    EXPECT_FALSE(wide.isEmpty());
    EXPECT_TRUE(latin1.is8Bit());
    EXPECT_FALSE(wide.is8Bit());
    EXPECT_TRUE(latin1.contains("0x1p-126f"_s));
    EXPECT_TRUE(wide.contains("0x1p-126f"_s));
}

} // namespace
