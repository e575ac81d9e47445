/*
 * Drives the runner from process start to exit. Start-up records the arguments, prepares the user
 * defaults and pasteboards, and parses the configuration. Googletest runs next; the event-stream
 * pass follows if googletest ran nothing or if tests are being listed. The exit status comes from
 * the pass that ran tests, or from both when neither did. Pasteboard isolation replaces the
 * platform's lookup function and keeps the previous one for names it does not cover, so it must be
 * installed before isolatedPasteboard is first used.
 */
#include "Runner/TestTesselAPI.h"

#include "Platform/Application.h"
#include "Platform/ObjectRuntime.h"
#include "Platform/ProcessInfo.h"
#include "Platform/RunLoop.h"
#include "Runner/EventStreamTestsController.h"
#include "Runner/GoogleTestsController.h"
#include "Runner/TestTesselAPISupport.h"
#include "orrin/Assertions.h"
#include "orrin/ProcessSetup.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <unistd.h>

namespace TestTesselAPI {

namespace {

constexpr const char* userDefaultsDomain = "TestTesselAPI";
constexpr const char* preferencesClassName = "TLPreferences";
constexpr const char* forceSiteIsolationSelector = "_forceSiteIsolationAlwaysOnForTesting";

// The platform's own lookup, set when isolation is installed. It is atomic because the replacement
// may read it from another thread.
std::atomic<Platform::PasteboardWithNameImplementation> savedPasteboardWithName;
std::once_flag pasteboardsOnce;
// Keyed by standard name, though the pasteboards themselves carry the isolated names. The map is
// never deleted, so it still exists when the exit handler walks it.
std::map<std::string, std::shared_ptr<Platform::Pasteboard>>* pasteboards;

void releasePasteboardsGlobally()
{
    for (auto& [name, pasteboard] : *pasteboards)
        pasteboard->releaseGlobally();
}

std::shared_ptr<Platform::Pasteboard> isolatedPasteboardWithName(const void* receiver, const char* selector, const std::string& name)
{
    // A standard name gets the isolated pasteboard; any other goes to the platform's lookup with
    // the receiver and selector unchanged.
    if (auto pasteboard = isolatedPasteboard(name))
        return pasteboard;
    return savedPasteboardWithName.load()(receiver, selector, name);
}

std::shared_ptr<Platform::Pasteboard> isolatedGeneralPasteboard(const void*, const char*)
{
    return isolatedPasteboard(Platform::NSPasteboardNameGeneral);
}

[[noreturn]] void exitProcess(int status)
{
    // std::exit runs the handlers registered with atexit, which is how the isolated pasteboards
    // get released.
    std::exit(status);
}

} // namespace

std::string isolatedPasteboardName(const std::string& standardName)
{
    return standardName + " (TestTesselAPI " + std::to_string(getppid()) + ")";
}

std::shared_ptr<Platform::Pasteboard> isolatedPasteboard(const std::string& name)
{
    // The first lookup creates the whole set, and threads arriving meanwhile wait for it. The set
    // is made through the saved function, not the installed one: going through the replacement
    // would enter this same once block again.
    std::call_once(pasteboardsOnce, [] {
        auto platformPasteboardWithName = savedPasteboardWithName.load();
        ORRIN_RELEASE_ASSERT(platformPasteboardWithName);
        pasteboards = new std::map<std::string, std::shared_ptr<Platform::Pasteboard>>;
        for (const char* standardName : { Platform::NSPasteboardNameGeneral, Platform::NSPasteboardNameDrag, Platform::NSPasteboardNameFind, Platform::NSPasteboardNameFont, Platform::NSPasteboardNameRuler }) {
            auto pasteboard = platformPasteboardWithName(Platform::PasteboardClass::classObject(), Platform::PasteboardClass::pasteboardWithNameSelector, isolatedPasteboardName(standardName));
            // A pasteboard the platform cannot make is left out; asking for it then gives the platform's own.
            if (!pasteboard)
                continue;
            // A pasteboard of this name may already hold something, so it is emptied before a test
            // can read it.
            pasteboard->clearContents();
            (*pasteboards)[standardName] = std::move(pasteboard);
        }
        // Registered inside the once block, so the release runs once, and not at all in a process
        // that never looked a pasteboard up.
        std::atexit(releasePasteboardsGlobally);
    });
    // The map does not change after the once block, so concurrent lookups need no lock.
    auto it = pasteboards->find(name);
    if (it == pasteboards->end())
        return nullptr;
    return it->second;
}

} // namespace TestTesselAPI

void TestTesselAPIEnableAllSDKAlignedBehaviors()
{
    Orrin::enableAllSDKAlignedBehaviors();
}

void TestTesselAPIIsolatePasteboards()
{
    auto previous = Platform::PasteboardClass::setPasteboardWithNameImplementation(TestTesselAPI::isolatedPasteboardWithName);
    // Isolating twice must not save our own replacement as the platform's: looking up any other name would then
    // call itself forever.
    if (previous != TestTesselAPI::isolatedPasteboardWithName)
        TestTesselAPI::savedPasteboardWithName.store(previous);
    Platform::PasteboardClass::setGeneralPasteboardImplementation(TestTesselAPI::isolatedGeneralPasteboard);
}

namespace TestTesselAPI {

void handleArguments(Platform::DefaultsDictionary& arguments)
{
    arguments["NSOverlayScrollersEnabled"] = false;
    arguments["OmbraShowScrollBars"] = std::string("Always");
    arguments["NSEventConcurrentProcessingEnabled"] = false;
}

void forceSiteIsolationForTesting()
{
    // Looked up by name at run time, so a missing class or method leaves the setting alone instead
    // of failing.
    auto preferences = Platform::lookUpClass(preferencesClassName);
    // The two selector calls below rely on what NSObject provides, so a class outside that
    // hierarchy is left alone.
    if (!preferences || !preferences->descendsFromNSObject)
        return;
    if (preferences->respondsToSelector(forceSiteIsolationSelector))
        preferences->performSelector(forceSiteIsolationSelector);
}

// Runs the start-up steps in a fixed order: the defaults are settled before the shared application
// is created, and so are the isolated pasteboards, so code started by the application already sees
// both.
TestRunnerConfiguration configure()
{
    auto& defaults = Platform::UserDefaults::standard();
    // Drops settings stored by earlier runs, which could otherwise change test results.
    defaults.removePersistentDomain(userDefaultsDomain);
    // Takes the current argument domain as the base, because setting it below replaces it as a
    // whole; starting from an empty one would lose the defaults given on the command line.
    auto arguments = defaults.volatileDomain(Platform::UserDefaults::argumentDomain);
    handleArguments(arguments);
    auto& processArguments = Platform::processArguments();
    // Starts at 1 to leave out the program path.
    for (size_t i = 1; i < processArguments.size(); ++i) {
        if (processArguments[i] == TestRunnerConfiguration::siteIsolationArgument) {
            forceSiteIsolationForTesting();
            break;
        }
    }
    defaults.setVolatileDomain(std::move(arguments), Platform::UserDefaults::argumentDomain);
    TestTesselAPIEnableAllSDKAlignedBehaviors();
    TestTesselAPIIsolatePasteboards();
    Platform::Application::shared();
    return TestRunnerConfiguration(processArguments);
}

// An error gives 1. If the event-stream pass ran tests outside a listing, its status decides
// alone. Otherwise both passes must have succeeded: a good event-stream status with a failed
// googletest status gives 1.
int exitStatusAfterEventStream(const TestRunOutcome& eventStream, const TestRunnerConfiguration& configuration, bool googleTestStatus)
{
    if (auto* error = std::get_if<TestRunError>(&eventStream)) {
        std::fprintf(stderr, "%s\n", error->description.c_str());
        return 1;
    }
    auto& result = std::get<TestRunResult>(eventStream);
    if (result.didRunAnyTest && !configuration.listTests)
        return result.status ? 0 : 1;
    return result.status && googleTestStatus ? 0 : 1;
}

void warnOfUnknownOptions(const TestRunnerConfiguration& configuration, const std::vector<std::string>& processArguments)
{
    // A death test's child gets googletest's arguments from the parent, which has warned of the user's own.
    for (auto& argument : processArguments) {
        // The whole list is searched before the first warning is printed, so the marker silences
        // them wherever it stands.
        if (TestRunnerConfiguration::isDeathTestChildArgument(argument))
            return;
    }
    for (auto& option : TestRunnerConfiguration::unknownOptions(processArguments))
        std::fprintf(stderr, "%s\n", configuration.unknownOptionWarning(option).c_str());
}

void main()
{
    auto configuration = configure();
    warnOfUnknownOptions(configuration, Platform::processArguments());
    // Help comes before the repetition check, so "--help --repetitions 0" prints the usage and
    // exits with 0.
    if (configuration.help) {
        std::fputs(configuration.usage().c_str(), stdout);
        std::fputc('\n', stdout);
        exitProcess(0);
    }
    if (auto problem = configuration.repetitionsProblem()) {
        std::fprintf(stderr, "%s\n", problem->c_str());
        exitProcess(1);
    }

    auto googleTest = GoogleTestsController::runSynchronously(configuration);
    // Once googletest has run a case, the process ends here and the event-stream pass does not
    // start. A listing goes on, so that both passes print their names.
    if (googleTest.didRunAnyTest && !configuration.listTests)
        exitProcess(googleTest.status ? 0 : 1);

    if (configuration.listTests) {
        // The pass works on its own thread; the main thread serves its queue until the pass completes on it.
        std::optional<TestRunOutcome> outcome;
        // Capturing the local by reference works because the loop below keeps this frame alive
        // until the outcome is set.
        EventStreamTestsController::shared().run(configuration, [&outcome](TestRunOutcome result) {
            outcome = std::move(result);
        });
        // One turn of the run loop may serve unrelated work, so the outcome is tested again after
        // each.
        while (!outcome)
            Platform::RunLoop::main().runOnce(Platform::RunLoop::distantFuture());
        exitProcess(exitStatusAfterEventStream(*outcome, configuration, googleTest.status));
    }

    auto& application = Platform::Application::shared();
    // Queued before the application starts and carried out once it serves the main queue. The
    // configuration is captured by copy, so the callbacks do not depend on this frame.
    Platform::runOnMainExecutor([configuration, googleTestStatus = googleTest.status] {
        EventStreamTestsController::shared().run(configuration, [configuration, googleTestStatus](TestRunOutcome outcome) {
            exitProcess(exitStatusAfterEventStream(outcome, configuration, googleTestStatus));
        });
    });
    application.run();
}

void programEntry(int argc, char** argv)
{
    // Must come first: the user defaults on the next line and the configuration later both read
    // the stored arguments.
    Platform::setProcessArguments(argc, argv);
    Platform::UserDefaults::standard().setArgumentsFromCommandLine(Platform::processArguments());
    // The main routine starts at once on the main thread; where it waits, it serves the main queue itself.
    ORRIN_RELEASE_ASSERT(Platform::RunLoop::isMainThread());
    TestTesselAPI::main();
    // Reached if the application's run returns before a completion has ended the process; this
    // function must not return.
    exitProcess(0);
}

} // namespace TestTesselAPI
