/*
 * Checks what start-up does to state shared by the whole process: the tests set arguments,
 * defaults and registered classes by hand, call TestTesselAPI::configure() or a single step of
 * start-up, and read the state back. setProcessArguments() is what configure() takes its options
 * from, while the defaults' argument domain is filled by a separate call, so the first test makes
 * both before configuring. The remaining tests check the exit status and the parsing of defaults
 * on fixed values.
 */
#include "Platform/Application.h"
#include "Platform/ObjectRuntime.h"
#include "Platform/Pasteboard.h"
#include "Platform/ProcessInfo.h"
#include "Platform/UserDefaults.h"
#include "Runner/TestTesselAPI.h"
#include "Runner/TestTesselAPISupport.h"
#include "orrin/ProcessSetup.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace Platform;

TEST(StartUp, ConfigureOverridesDefaultsAndPreparesTheProcess)
{
    // The two scroll bar settings carry values opposite to those expected after configure(), so
    // leaving them alone would fail the checks below, while -Other must come through unchanged.
    // The closing -h is both the value of --filter and a request for help.
    std::vector<std::string> arguments { "/bin/Kestrin", "-NSOverlayScrollersEnabled", "YES", "-OmbraShowScrollBars", "Never", "-Other", "kept", "--filter", "-h" };
    setProcessArguments(arguments);
    auto& defaults = UserDefaults::standard();
    defaults.setArgumentsFromCommandLine(arguments);
    // Of these two domains only the one under the runner's own name may be gone afterwards.
    defaults.setPersistentDomain({ { "Stale", true } }, "TestTesselAPI");
    defaults.setPersistentDomain({ { "Other", true } }, "Elsewhere");

    auto configuration = TestTesselAPI::configure();

    EXPECT_FALSE(defaults.persistentDomain("TestTesselAPI"));
    EXPECT_TRUE(defaults.persistentDomain("Elsewhere"));
    auto domain = defaults.volatileDomain(UserDefaults::argumentDomain);
    EXPECT_EQ(domain["NSOverlayScrollersEnabled"], DefaultsValue(false));
    EXPECT_EQ(domain["OmbraShowScrollBars"], DefaultsValue(std::string("Always")));
    EXPECT_EQ(domain["NSEventConcurrentProcessingEnabled"], DefaultsValue(false));
    EXPECT_EQ(domain["Other"], DefaultsValue(std::string("kept")));
    EXPECT_EQ(defaults.objectForKey("OmbraShowScrollBars"), DefaultsValue(std::string("Always")));
    EXPECT_TRUE(Orrin::allSDKAlignedBehaviorsEnabled());
    EXPECT_TRUE(Application::exists());
    EXPECT_TRUE(configuration.help);
    EXPECT_EQ(configuration.filter, std::vector<std::string> { "-h" });

    // Isolated pasteboards: named after the parent process, emptied when first made.
    std::string general = TestTesselAPI::isolatedPasteboardName(NSPasteboardNameGeneral);
    // With parent process 4211, for example, the name ends in " (TestTesselAPI 4211)".
    EXPECT_EQ(general, std::string(NSPasteboardNameGeneral) + " (TestTesselAPI " + std::to_string(getppid()) + ")");
    auto generalPasteboard = PasteboardClass::generalPasteboard();
    ASSERT_TRUE(generalPasteboard);
    EXPECT_EQ(generalPasteboard->name(), general);
    EXPECT_EQ(PasteboardClass::pasteboardWithName(NSPasteboardNameGeneral), generalPasteboard);
    auto find = PasteboardClass::pasteboardWithName(NSPasteboardNameFind);
    EXPECT_EQ(find->name(), TestTesselAPI::isolatedPasteboardName(NSPasteboardNameFind));
    EXPECT_TRUE(find->contents().empty());
    EXPECT_EQ(find->changeCount(), 1u);
    // Any other name gives the platform's own pasteboard.
    auto other = PasteboardClass::pasteboardWithName("Custom");
    EXPECT_EQ(other->name(), "Custom");
    EXPECT_FALSE(TestTesselAPI::isolatedPasteboard("Custom"));

    // Isolating again must keep the platform's implementation as the fallback, not our own.
    TestTesselAPIIsolatePasteboards();
    EXPECT_EQ(PasteboardClass::pasteboardWithName("Custom"), other);
    EXPECT_EQ(PasteboardClass::generalPasteboard(), generalPasteboard);
}

TEST(StartUp, SiteIsolationSwitch)
{
    int calls = 0;
    // No such class registered: skipped silently.
    TestTesselAPI::forceSiteIsolationForTesting();

    // The method is there but the class's second field is false, so nothing may be called.
    registerClass({ "TLPreferences", false, { { "_forceSiteIsolationAlwaysOnForTesting", [&] { ++calls; } } } });
    TestTesselAPI::forceSiteIsolationForTesting();
    EXPECT_EQ(calls, 0);

    // Now the field is true but the method has another name. A wrong call would add 100, which
    // cannot be mistaken for the single step of the right one.
    registerClass({ "TLPreferences", true, { { "somethingElse", [&] { calls += 100; } } } });
    TestTesselAPI::forceSiteIsolationForTesting();
    EXPECT_EQ(calls, 0);

    registerClass({ "TLPreferences", true, { { "_forceSiteIsolationAlwaysOnForTesting", [&] { ++calls; } } } });
    TestTesselAPI::forceSiteIsolationForTesting();
    EXPECT_EQ(calls, 1);

    // Only an argument after the program path switches it on during start-up.
    setProcessArguments({ "--site-isolation-enabled-by-default" });
    TestTesselAPI::configure();
    EXPECT_EQ(calls, 1);
    // The switch counts even where --filter takes it as its value, so the count goes from 1 to 2.
    setProcessArguments({ "Kestrin", "--filter", "--site-isolation-enabled-by-default" });
    TestTesselAPI::configure();
    EXPECT_EQ(calls, 2);
    // The registered lambda refers to the local `calls`, so it must not stay registered once this
    // test returns.
    unregisterClass("TLPreferences");
}

TEST(StartUp, ExitStatusAfterEventStream)
{
    TestRunnerConfiguration run({ "K" });
    TestRunnerConfiguration listing({ "K", "--list-tests" });
    // A first field of false gives 1 whatever the rest says. With it true, a run gives 0 if either
    // the second field or googleTest is true, but a listing follows googleTest alone: { true, true
    // } with false gives 0 for `run` and 1 for `listing`.
    struct { TestRunOutcome outcome; const TestRunnerConfiguration* configuration; bool googleTest; int status; } cases[] = {
        { TestRunError { "e" }, &run, true, 1 },
        { TestRunError { "e" }, &listing, true, 1 },
        { TestRunResult { true, true }, &run, false, 0 },
        { TestRunResult { false, true }, &run, true, 1 },
        { TestRunResult { true, false }, &run, true, 0 },
        { TestRunResult { true, false }, &run, false, 1 },
        { TestRunResult { false, false }, &run, true, 1 },
        { TestRunResult { true, true }, &listing, false, 1 },
        { TestRunResult { true, false }, &listing, true, 0 },
    };
    for (auto& exitCase : cases) {
        // Keeps what the call writes on standard error out of the test's own output. googletest
        // allows one such capture at a time, so each turn of the loop must end its own.
        testing::internal::CaptureStderr();
        EXPECT_EQ(TestTesselAPI::exitStatusAfterEventStream(exitCase.outcome, *exitCase.configuration, exitCase.googleTest), exitCase.status);
        testing::internal::GetCapturedStderr();
    }
}

TEST(StartUp, UserDefaultsArgumentDomainFromCommandLine)
{
    auto& defaults = UserDefaults::standard();
    // A takes "1", B takes the next argument even though it starts with a dash, and "2" is then
    // left over. The double-dashed --filter and the final -D, which has no value, add nothing, so
    // two entries remain.
    defaults.setArgumentsFromCommandLine({ "K", "-A", "1", "--filter", "x", "-B", "-C", "2", "-D" });
    auto domain = defaults.volatileDomain(UserDefaults::argumentDomain);
    EXPECT_EQ(domain.size(), 2u);
    EXPECT_EQ(domain["A"], DefaultsValue(std::string("1")));
    EXPECT_EQ(domain["B"], DefaultsValue(std::string("-C")));
}

} // namespace
