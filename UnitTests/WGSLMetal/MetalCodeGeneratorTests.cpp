// The code generator: the whole text of a generation, generations repeated and concurrent, and the debug
// switch that the notifications toggle.

#include "MetalWriterTestSupport.h"
#include "Platform/Notifications.h"
#include "Platform/RunLoop.h"
#include "WGSL/CompilationScope.h"
#include "WGSL/Metal/MetalCodeGenerator.h"
#include "WGSL/WGSL.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/text/String.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace WGSL;

// The length comes from strlen, so the terminating zero stays out of the string and "" becomes a
// string of length zero.
Orrin::String str(const char* characters)
{
    return Orrin::String(std::span<const char>(characters, std::strlen(characters)));
}

// Runs the main loop's queued work; the tests run on the main thread.
void deliverNotifications()
{
    // A failed ASSERT returns from this helper, not from the test that called it; the test then
    // goes on with undelivered postings and fails at its own counts.
    ASSERT_TRUE(Platform::RunLoop::isMainThread());
    // The deadline lies in the past, so a pass takes what is already queued and does not wait for
    // more. The loop ends at the first pass that reports nothing done.
    while (Platform::RunLoop::main().runOnce(Platform::RunLoop::distantPast())) { }
}

TEST(Notifications, HandlersRunOnTheMainLoopOncePerPosting)
{
    // The handlers hold references to these two locals, so both tokens have to be cancelled before
    // the test returns.
    std::atomic<unsigned> first { 0 };
    std::atomic<unsigned> second { 0 };
    auto firstToken = Platform::registerNotificationHandler("org.kestrin.test.first", [&] {
        EXPECT_TRUE(Platform::RunLoop::isMainThread());
        ++first;
    });
    auto secondToken = Platform::registerNotificationHandler("org.kestrin.test.second", [&] { ++second; });
    // Zero is not a valid token, and two registrations must get different ones, or the
    // cancellation below could remove the wrong handler.
    EXPECT_NE(firstToken, 0u);
    EXPECT_NE(firstToken, secondToken);

    Platform::postNotification("org.kestrin.test.first");
    // Delivery waits for the main loop.
    EXPECT_EQ(first.load(), 0u);
    deliverNotifications();
    EXPECT_EQ(first.load(), 1u);
    EXPECT_EQ(second.load(), 0u);

    // A posting from another thread is delivered on the main loop as well.
    std::thread poster([] { Platform::postNotification("org.kestrin.test.first"); });
    // Joining first makes sure the posting has happened before the loop is drained; otherwise the
    // queue could still be empty and the count would stay at 1.
    poster.join();
    deliverNotifications();
    EXPECT_EQ(first.load(), 2u);

    // A name without a handler must pass without effect on the two counts.
    Platform::postNotification("org.kestrin.test.unknown");
    // The cancellation comes before the last postings: first stays at 2, while second going from 0
    // to 1 shows that this drain did deliver.
    Platform::cancelNotificationHandler(firstToken);
    Platform::postNotification("org.kestrin.test.first");
    Platform::postNotification("org.kestrin.test.second");
    deliverNotifications();
    EXPECT_EQ(first.load(), 2u);
    EXPECT_EQ(second.load(), 1u);
    Platform::cancelNotificationHandler(secondToken);
}

// The compiler links no notification centre: like a host, the tests pass the platform's registration in,
// once per process.
void passRegistrationIn()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The token is dropped here, so a handler registered through this path is never cancelled
        // and must not depend on a test's locals.
        Metal::setNotificationRegistration([](const char* name, void (*handler)()) {
            Platform::registerNotificationHandler(name, handler);
        });
    });
}

// Builds the module and an empty preparation by hand, without the check and prepare steps, so that
// a generation costs little and its text is the same on each call.
std::string generateEmpty()
{
    ShaderModule module(str(""), Configuration { 8, 8, 8, 16384, { }, std::nullopt });
    PrepareResult prepareResult { { }, CompilationScope(module) };
    OverrideValues values;
    auto generated = Metal::generateMetalCode(module, prepareResult, values, DeviceState { 4, false, false });
    return std::string(reinterpret_cast<const char*>(generated.span8().data()), generated.length());
}

TEST(MetalDebugSwitch, EachPostingTogglesTheLogging)
{
    // The first generation registers the handler and is not logged: the switch starts off.
    passRegistrationIn();
    // The registration has to be passed in before this first generation, because the generation is
    // what registers the toggle handler.
    testing::internal::CaptureStderr();
    auto text = generateEmpty();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(Metal::dumpMetalCode.load());

    // Posting only queues the toggle. The switch flips when the main loop runs, so the drain must
    // come before the flag is read.
    Platform::postNotification(Metal::togglePrintMetalCodeNotificationName);
    deliverNotifications();
    EXPECT_TRUE(Metal::dumpMetalCode.load());
    testing::internal::CaptureStderr();
    // Logging must not change the returned text, and two generations must log two full copies,
    // each with its heading and a closing newline.
    EXPECT_EQ(generateEmpty(), text);
    EXPECT_EQ(generateEmpty(), text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Generated Metal code:\n" + text + "\n" + "Generated Metal code:\n" + text + "\n");

    // The second posting also puts the process-wide switch back to off for the tests that run
    // later.
    Platform::postNotification(Metal::togglePrintMetalCodeNotificationName);
    deliverNotifications();
    EXPECT_FALSE(Metal::dumpMetalCode.load());
    testing::internal::CaptureStderr();
    generateEmpty();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Many first generations at once register one handler: one posting flips the switch once.
TEST(MetalDebugSwitch, RegistersOnceUnderConcurrentGenerations)
{
    // Were all eight generations to register a handler, one posting would flip the switch eight
    // times and leave it where it was, which the first comparison below would catch.
    passRegistrationIn();
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < 8; ++i)
        threads.emplace_back([] { generateEmpty(); });
    for (auto& thread : threads)
        thread.join();
    // The state is read, not assumed to be off, so the test does not depend on which tests ran
    // before it.
    bool before = Metal::dumpMetalCode.load();
    Platform::postNotification(Metal::togglePrintMetalCodeNotificationName);
    deliverNotifications();
    EXPECT_NE(Metal::dumpMetalCode.load(), before);
    Platform::postNotification(Metal::togglePrintMetalCodeNotificationName);
    deliverNotifications();
    EXPECT_EQ(Metal::dumpMetalCode.load(), before);
}

} // namespace

namespace {

using namespace CompilerTest;
using namespace MetalWriterTestSupport;

TEST(MetalText, EmptySourceIsHeaderAndPackingTraits)
{
    CheckedModule checked("", testConfiguration());
    ASSERT_TRUE(checked.succeeded());
    auto generated = compile(checked.module());
    ASSERT_TRUE(generated.text) << generated.error;
    EXPECT_EQ(*generated.text, header + packingTraits);
}

// One preparation generated twice gives the same text and leaves the module's flags as the preparation set them.
TEST(MetalText, SecondGenerationOfOnePreparationIsIdentical)
{
    CheckedModule checked(packedSource, testConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto& module = checked.module();
    auto prepared = prepare(module, string("main"), nullptr);
    ASSERT_EQ(prepared.index(), 0u);
    // This is a reference into prepared, which must therefore outlive both generations.
    auto& prepareResult = std::get<PrepareResult>(prepared);
    // The flags are read after the preparation and before the first generation, so a change that a
    // generation leaves behind shows in the comparisons below.
    bool packedVec3 = module.usesPackedVec3();
    bool packVector = module.usesPackVector();
    OverrideValues values;
    auto first = generate(module, prepareResult, values, DeviceState { 4, false, false });
    auto second = generate(module, prepareResult, values, DeviceState { 4, false, false });
    ASSERT_EQ(first.index(), 0u);
    ASSERT_EQ(second.index(), 0u);
    EXPECT_EQ(text(std::get<Orrin::String>(first)), text(std::get<Orrin::String>(second)));
    EXPECT_EQ(module.usesPackedVec3(), packedVec3);
    EXPECT_EQ(module.usesPackVector(), packVector);
    // Makes sure the source really uses packed vectors; with the flag off, the comparison above
    // would prove little.
    EXPECT_TRUE(packedVec3);
    EXPECT_NE(text(std::get<Orrin::String>(second)).find("struct PackedVec3 {\n"), std::string::npos);
}

// Generations of different modules on several threads at once share nothing but the debug switch.
TEST(MetalText, ConcurrentGenerationsAgree)
{
    std::string reference;
    {
        CheckedModule checked(packedSource, testConfiguration());
        ASSERT_TRUE(checked.succeeded());
        auto generated = compile(checked.module());
        ASSERT_TRUE(generated.text) << generated.error;
        reference = *generated.text;
    }
    // The vector gets its full size before the threads start and is not resized, so the references
    // stay valid, and as each thread writes its own element no lock is needed.
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    for (auto& result : results) {
        threads.emplace_back([&result] {
            for (unsigned i = 0; i < 4; ++i) {
                CheckedModule checked(packedSource, testConfiguration());
                if (!checked.succeeded())
                    return;
                auto generated = compile(checked.module());
                result = generated.text ? *generated.text : std::string("<failed>");
                // The same checked module is compiled again, so a change the first compilation
                // left in it would show as a different text.
                auto again = compile(checked.module());
                if (!again.text || *again.text != result)
                    result = "<second generation differs>";
            }
        });
    }
    // The results may be read only after the joins, since the threads write them without a lock.
    for (auto& thread : threads)
        thread.join();
    for (auto& result : results)
        EXPECT_EQ(result, reference);
}

} // namespace
