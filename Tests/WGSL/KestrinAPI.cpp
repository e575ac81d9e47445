#include "Tests/WGSL/KestrinAPI.h"

#include "WGSL/WGSLShaderModule.h"
#include "orrin/FileSystem.h"
#include "orrin/text/CString.h"
#include "orrin/text/PrintStream.h"
#include "orrin/text/StringConcatenate.h"

#include <gtest/gtest.h>

#include <climits>
#include <mutex>
#include <string>
#include <unistd.h>
#include <variant>

namespace KestrinAPI {

void logCompilationError(WGSL::FailedCheck& failure)
{
    Orrin::StringPrintStream out;
    unsigned count = failure.errors.size();
    out.print(count, " error", count == 1 ? "" : "s", " generated while compiling the shader:");
    for (auto& error : failure.errors)
        out.print("\n", error);
    OrrinLogAlways("%s", out.toString().utf8().data());
    FAIL();
}

WGSL::Configuration testConfiguration(bool withFeatures)
{
    WGSL::Configuration configuration;
    configuration.maxBuffersPerVertexStage = 8;
    configuration.maxBuffersPerFragmentStage = 8;
    configuration.maxBuffersPerComputeKernel = 8;
    configuration.maximumCombinedWorkgroupVariablesSize = 16384;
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
    static Orrin::String* path;
    std::call_once(once, [] {
        std::string directory = ".";
        char buffer[PATH_MAX];
        ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
        if (length > 0) {
            std::string executable(buffer, static_cast<size_t>(length));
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
    auto bytes = std::span<const char8_t>(reinterpret_cast<const char8_t*>(readResult->data()), readResult->size());
    auto text = Orrin::String::fromUTF8WithLatin1Fallback(bytes);
    return text.isNull() ? Orrin::emptyString() : text;
}

WGSL::CheckResult staticCheck(const Orrin::String& source)
{
    return WGSL::staticCheck(source, std::nullopt, testConfiguration());
}

namespace {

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

void expectTypeError(const Orrin::String& source, const Orrin::String& errorMessage)
{
    auto result = WGSL::staticCheck(source, std::nullopt, testConfiguration());
    EXPECT_TRUE(std::holds_alternative<WGSL::FailedCheck>(result)) << "source: " << source.utf8().data();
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
    auto result = WGSL::staticCheck(source, std::nullopt, testConfiguration(false));
    auto* failure = std::get_if<WGSL::FailedCheck>(&result);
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
    EXPECT_TRUE(error.errors[0].message().contains(errorMessageSubstring)) << "message: " << error.errors[0].message().utf8().data();
}

} // namespace KestrinAPI
