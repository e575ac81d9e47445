#include "PrepareTestSupport.h"

#include "WGSL/DeviceState.h"

#include <string>

using namespace PrepareTestSupport;

namespace {

// A large constant is written in full at every use: a few kilobytes of source would ask for gigabytes of text.
std::string constantUsedManyTimes(unsigned uses)
{
    std::string source = "const a = array<array<i32, 1024>, 1024>();\n@compute @workgroup_size(1) fn main() {\n";
    for (unsigned k = 0; k < uses; ++k)
        source += "  let l" + std::to_string(k) + " = a;\n";
    return source + "}\n";
}

struct Generated {
    std::string message;
    unsigned line { 0 };
    size_t length { 0 };
};

Generated generateMain(const std::string& source)
{
    CheckedModule checked(source, deviceConfiguration());
    EXPECT_TRUE(checked.succeeded()) << checked.error();
    if (!checked.succeeded())
        return { };
    auto outcome = prepareAll(checked.module(), { "main" });
    EXPECT_EQ(prepareError(outcome), "");
    if (!std::holds_alternative<WGSL::PrepareResult>(outcome))
        return { };
    WGSL::OverrideValues values;
    auto generated = WGSL::generate(checked.module(), std::get<WGSL::PrepareResult>(outcome), values, WGSL::DeviceState { 4, false, false });
    if (auto* error = std::get_if<WGSL::Error>(&generated))
        return { text(error->message()), error->span().line, 0 };
    return { "", 0, std::get<Orrin::String>(generated).length() };
}

// The sanitizer build, many times slower at writing the 64 MiB up to the limit, checks the smaller shader only.
#if defined(KESTRIN_ASAN_BUILD)
constexpr std::initializer_list<unsigned> manyUses = { 200u };
#else
constexpr std::initializer_list<unsigned> manyUses = { 200u, 700u };
#endif

TEST(GeneratedSize, TextBeyondTheLimitIsAnErrorNotAText)
{
    for (unsigned uses : manyUses) {
        SCOPED_TRACE(uses);
        auto generated = generateMain(constantUsedManyTimes(uses));
        EXPECT_EQ(generated.message, "generated Metal code exceeds the limit of 67108864 bytes");
        // The use whose text went past the limit: each copy of the constant writes a little over 3 MB.
        EXPECT_GT(generated.line, 3u);
        EXPECT_LT(generated.line, 40u);
    }
}

TEST(GeneratedSize, ConstantsWithinTheLimitAreWrittenAtEachUse)
{
    auto generated = generateMain(constantUsedManyTimes(3));
    EXPECT_EQ(generated.message, "");
    EXPECT_GT(generated.length, 3u * 2 * 1024 * 1024);
    EXPECT_LT(generated.length, 67108864u);
}

} // namespace
