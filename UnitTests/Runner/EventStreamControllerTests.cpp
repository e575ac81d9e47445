/*
 * Runs EventStreamTestsController end to end against fake entry points that feed it JSON records,
 * and checks the arguments it passes on, the lines it writes and the outcome it reports. A test
 * builds records with testRecord and eventRecord, sends them from a body that fakeFramework runs
 * on a detached thread, and gives the controller an in-memory Output. runController then serves
 * this thread's run loop until the outcome arrives, and text and counters are read after that.
 * Whatever a body captures by reference has to live until the framework has completed.
 */
#include "Helpers/Utilities.h"
#include "Runner/EventStreamTestsController.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace {

using namespace EventStreamABI;
using Platform::EventStream::Completion;
using Platform::EventStream::EntryPoint;
using Platform::EventStream::RecordHandler;

// The span borrows the string's bytes, and callers often pass a temporary, so the bytes are good
// only until the handler returns.
void send(const RecordHandler& handler, const std::string& record)
{
    handler(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(record.data()), record.size()));
}

// Pastes both arguments into the JSON unescaped, so neither may hold a quote or a backslash. The
// name and displayName are decoys: expected lines are built from the id alone.
std::string testRecord(const std::string& id, const char* kind = "function")
{
    return R"({"kind":"test","payload":{"kind":")" + std::string(kind) + R"(","name":"ignored","displayName":"ignored too","sourceLocation":{"line":1,"column":2},"id":")" + id + R"("}})";
}

// Takes extra as raw JSON members. It replaces the default messages key, so a caller's own extra
// has to bring one: a record without it is unreadable, as the death test at the end shows.
std::string eventRecord(const std::string& id, const char* kind, const std::string& extra = R"("messages":[])")
{
    return R"({"kind":"event","payload":{"kind":")" + std::string(kind) + R"(","instant":{"absolute":1,"since1970":2},)" + extra + R"(,"testID":")" + id + R"("}})";
}

// Carries no testID, so it belongs to no test and does not count as a test having run.
const std::string runEnded = R"({"kind":"event","payload":{"kind":"runEnded","instant":{"absolute":1,"since1970":2},"messages":[]}})";

// Captures what the controller writes.
class Output {
public:
    // The stream allocates and grows the buffer itself, and updates both variables through the
    // pointers given here.
    Output() { m_file = open_memstream(&m_buffer, &m_size); }
    ~Output()
    {
        // Close before free: closing may still write to the buffer and move it, and the memory is
        // the caller's to release only afterwards.
        std::fclose(m_file);
        std::free(m_buffer);
    }
    FILE* file() { return m_file; }
    std::string text()
    {
        // Pointer and size are up to date only after a flush, so reading them without one could
        // miss text or use an old buffer.
        std::fflush(m_file);
        return std::string(m_buffer, m_size);
    }

private:
    char* m_buffer { nullptr };
    size_t m_size { 0 };
    FILE* m_file;
};

// The outcome holds either a TestRunResult or a TestRunError. The arguments stay empty unless
// runController was given a string to copy from.
struct Run {
    TestRunOutcome outcome;
    std::string arguments;
};

// Runs the controller to completion, serving this thread's run loop as the caller must.
Run runController(EventStreamTestsController& controller, const std::vector<std::string>& commandLine, std::string* capturedArguments = nullptr)
{
    bool done = false;
    TestRunOutcome outcome;
    // Stores the result before raising the flag, since the wait below ends as soon as it sees the
    // flag.
    controller.run(TestRunnerConfiguration(commandLine), [&](TestRunOutcome result) {
        outcome = result;
        done = true;
    });
    // The limit turns a completion that does not arrive into a test failure instead of a hang.
    EXPECT_TRUE(TestTesselAPI::Util::runFor(&done, Orrin::Seconds(20)));
    return { outcome, capturedArguments ? *capturedArguments : std::string() };
}

// A fake framework: runs `body` on a thread of its own, then completes with `verdict`.
EntryPoint fakeFramework(std::function<void(const RecordHandler&)> body, bool verdict = true, std::string* capturedArguments = nullptr)
{
    return [body, verdict, capturedArguments](std::optional<std::span<const uint8_t>> arguments, RecordHandler handler, Completion completion) {
        // The argument bytes are borrowed, so they are copied here, before the thread starts and
        // the call returns.
        if (capturedArguments && arguments)
            capturedArguments->assign(arguments->begin(), arguments->end());
        // The thread outlives this call, so it takes its own copies of the body, the handler and
        // the completion.
        std::thread([body, verdict, handler, completion] {
            // The verdict follows once the body returns, so a body that starts threads has to join
            // them first or records would arrive after completion.
            body(handler);
            completion(verdict);
        }).detach();
    };
}

// Makes output comparable when threads interleave: "b\na\n" gives { "a", "b" }. The final newline
// adds no entry, while an empty line inside the text does.
std::vector<std::string> sortedLines(const std::string& text)
{
    std::vector<std::string> units;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line))
        units.push_back(line);
    std::sort(units.begin(), units.end());
    return units;
}

TEST(EventStreamPass, ArgumentsFromConfiguration)
{
    // The filter is escaped to match literally, while the skip text goes through unchanged.
    // Without listing or pretty output the verbosity is the smallest 64-bit integer, and
    // repetitions is left out when not given.
    auto quiet = EventStreamTestsController::arguments(TestRunnerConfiguration({ "K", "--filter", "a.b(c)", "--skip", "a.b(c)", "--force", "--help" }));
    // The j delimiter is needed because the text itself contains a parenthesis followed by a
    // quote, which would end a plain raw string early.
    EXPECT_EQ(std::get<std::string>(encode(toJSON(quiet))),
        R"j({"eventStreamVersion":"6.3","filter":["a\\.b\\(c\\)"],"listTests":false,"parallel":false,"skip":["a.b(c)"],"verbosity":-9223372036854775808})j");

    // Listing raises the verbosity to 0, and a given repetition count now appears in the JSON.
    auto listing = EventStreamTestsController::arguments(TestRunnerConfiguration({ "K", "--list-tests", "--repetitions", "4", "--parallel" }));
    EXPECT_EQ(std::get<std::string>(encode(toJSON(listing))),
        R"({"eventStreamVersion":"6.3","filter":[],"listTests":true,"parallel":true,"repetitions":4,"skip":[],"verbosity":0})");

    EXPECT_EQ(EventStreamTestsController::arguments(TestRunnerConfiguration({ "K", "--pretty" })).verbosity, 0);
    // Covers the other special characters, including the backslash and the slash, which each gain
    // one backslash. Letters and digits stay as they are.
    EXPECT_EQ(EventStreamTestsController::arguments(TestRunnerConfiguration({ "K", "--filter", "x*y?[z]{1}^$|+\\/" })).filter,
        std::vector<std::string> { "x\\*y\\?\\[z\\]\\{1\\}\\^\\$\\|\\+\\\\\\/" });
}

// The identifier ends in a source location after its last slash, and that part is cut off. The cut
// does not look at what follows the slash, so "A/B" becomes "A"; without a slash the whole text is
// kept.
TEST(EventStreamPass, ShownNameStopsAtTheLastSlash)
{
    EXPECT_EQ(EventStreamTestsController::shownName("Module.Suite/function()/File.swift:12:3"), "Module.Suite/function()");
    EXPECT_EQ(EventStreamTestsController::shownName("A/B"), "A");
    EXPECT_EQ(EventStreamTestsController::shownName("Whole"), "Whole");
    EXPECT_EQ(EventStreamTestsController::shownName(""), "");
}

// Four threads share one handler, so records of different tests interleave freely. Of each
// thread's 25 tests, 5 fail, 5 are skipped and 15 pass, which makes 60 passes, 20 skips and 20
// failures of three lines each.
TEST(EventStreamPass, RecordsFromFourThreads)
{
    Output output;
    constexpr int threadCount = 4;
    constexpr int testsPerThread = 25;
    EventStreamTestsController controller(fakeFramework([](const RecordHandler& handler) {
        std::vector<std::thread> threads;
        for (int t = 0; t < threadCount; ++t) {
            // Takes t by value because the loop changes it; the handler can be a reference because
            // the threads are joined before the body returns.
            threads.emplace_back([t, &handler] {
                for (int i = 0; i < testsPerThread; ++i) {
                    std::string id = "M.S" + std::to_string(t) + "/t" + std::to_string(i) + "()/F.swift:" + std::to_string(i) + ":1";
                    send(handler, testRecord(id));
                    send(handler, eventRecord(id, "testStarted"));
                    // Indexes 1, 6, 11, 16 and 21 record an issue. They also reach the testEnded
                    // branch below, and that event is what gets the failure written.
                    if (i % 5 == 1)
                        send(handler, eventRecord(id, "issueRecorded", R"("issue":{"isKnown":false},"messages":[{"symbol":"fail","text":"bad )" + std::to_string(i) + R"("},{"symbol":"difference","text":"diff"}])"));
                    if (i % 5 == 2)
                        send(handler, eventRecord(id, "testSkipped"));
                    else
                        send(handler, eventRecord(id, "testEnded"));
                    // Arrives after each single test while other threads are still sending, so the
                    // controller must not take it as the end of the records.
                    send(handler, runEnded);
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
    }), output.file());

    auto run = runController(controller, { "K" });
    ASSERT_TRUE(std::holds_alternative<TestRunResult>(run.outcome));
    // Success is the framework's verdict, true here by default, and is not derived from the 20
    // recorded failures.
    EXPECT_EQ(std::get<TestRunResult>(run.outcome), (TestRunResult { true, true }));
    EXPECT_EQ(controller.testCountForTesting(), size_t(threadCount * testsPerThread));

    std::vector<std::string> expected;
    for (int t = 0; t < threadCount; ++t) {
        for (int i = 0; i < testsPerThread; ++i) {
            std::string name = "M.S" + std::to_string(t) + "/t" + std::to_string(i) + "()";
            if (i % 5 == 1) {
                expected.push_back("**FAIL** " + name);
                expected.push_back("\u2718 bad " + std::to_string(i));
                // This symbol has no glyph of its own, so only the separating space comes before
                // the text.
                expected.push_back(" diff");
            } else if (i % 5 == 2)
                expected.push_back("**DISABLED** " + name);
            else
                expected.push_back("**PASS** " + name);
        }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sortedLines(output.text()), expected);

    // Every failure unit is whole: its message lines follow their own "**FAIL** " line.
    auto text = output.text();
    // Sorting hides lines torn apart by other threads, so the first failure of each thread is also
    // looked up as one contiguous piece of the unsorted text.
    for (int t = 0; t < threadCount; ++t) {
        std::string unit = "**FAIL** M.S" + std::to_string(t) + "/t1()\n\u2718 bad 1\n diff\n";
        EXPECT_NE(text.find(unit), std::string::npos) << unit;
    }
}

// Sends each short sequence in order from one thread and compares the output exactly, so an extra
// or missing newline fails too.
TEST(EventStreamPass, ResultLines)
{
    struct LineCase {
        const char* name;
        std::vector<std::string> records;
        const char* output;
    };
    const std::string id = "M.S/f()/F.swift:1:2";
    // An issue fails its test whatever its severity or isKnown says, but nothing is written until
    // testEnded. A failure with no messages still gets an empty line after its heading. An ending
    // that comes before its test record is not made up for when the record arrives.
    LineCase cases[] = {
        { "Pass", { testRecord(id), eventRecord(id, "testEnded") }, "**PASS** M.S/f()\n" },
        { "WarningIssueStillFails", { testRecord(id), eventRecord(id, "issueRecorded", R"("issue":{"severity":"warning","isKnown":true},"messages":[{"symbol":"warning","text":"w"}])"), eventRecord(id, "testEnded") },
            "**FAIL** M.S/f()\n w\n" },
        { "FailWithoutMessages", { testRecord(id), eventRecord(id, "issueRecorded"), eventRecord(id, "testEnded") }, "**FAIL** M.S/f()\n\n" },
        { "DetailsPrefix", { testRecord(id), eventRecord(id, "issueRecorded", R"("messages":[{"symbol":"details","text":"d"},{"symbol":"default","text":"e"}])"), eventRecord(id, "testEnded") },
            "**FAIL** M.S/f()\n\u21AA\uFE0E d\n e\n" },
        { "SkippedFunction", { testRecord(id), eventRecord(id, "testSkipped") }, "**DISABLED** M.S/f()\n" },
        { "SkippedSuiteWritesNothing", { testRecord("M.S/F.swift:1:1", "suite"), eventRecord("M.S/F.swift:1:1", "testSkipped"), eventRecord("M.S/F.swift:1:1", "testEnded") }, "" },
        { "CancelledAndCaseEndedWriteNothing", { testRecord(id), eventRecord(id, "testCancelled"), eventRecord(id, "testCaseEnded") }, "" },
        { "EventsBeforeTheirTestWriteNothing", { eventRecord(id, "testEnded"), testRecord(id) }, "" },
        { "IdentifierWithoutSlash", { testRecord("Plain"), eventRecord("Plain", "testEnded") }, "**PASS** Plain\n" },
        // A second test record replaces the first; the stored events stay.
        { "ReplacedTestKeepsEvents", { testRecord(id), eventRecord(id, "issueRecorded"), testRecord(id), eventRecord(id, "testEnded") }, "**FAIL** M.S/f()\n\n" },
    };
    for (auto& lineCase : cases) {
        SCOPED_TRACE(lineCase.name);
        Output output;
        auto records = lineCase.records;
        // The body takes its own copy of the records, as it runs on another thread.
        EventStreamTestsController controller(fakeFramework([records](const RecordHandler& handler) {
            for (auto& record : records)
                send(handler, record);
        }), output.file());
        auto run = runController(controller, { "K" });
        ASSERT_TRUE(std::holds_alternative<TestRunResult>(run.outcome));
        // Holds for the cases that write nothing as well: a skipped, cancelled or early event
        // still names a test.
        EXPECT_TRUE(std::get<TestRunResult>(run.outcome).didRunAnyTest);
        EXPECT_EQ(output.text(), lineCase.output);
    }
}

// With --pretty the controller still keeps tests and events, so the result and the counters are as
// usual and only the writing is left out.
TEST(EventStreamPass, PrettyStoresButWritesNothing)
{
    Output output;
    const std::string id = "M.S/f()/F.swift:1:2";
    EventStreamTestsController controller(fakeFramework([&](const RecordHandler& handler) {
        send(handler, testRecord(id));
        send(handler, eventRecord(id, "testEnded"));
    }), output.file());
    auto run = runController(controller, { "K", "--pretty" });
    EXPECT_EQ(std::get<TestRunResult>(run.outcome), (TestRunResult { true, true }));
    // Looks events up by the full identifier, source location included, not by the shortened name.
    EXPECT_EQ(controller.eventCountForTesting(id), 1u);
    EXPECT_EQ(output.text(), "");
}

TEST(EventStreamPass, ListingIgnoresEveryRecord)
{
    Output output;
    std::string arguments;
    EventStreamTestsController controller(fakeFramework([](const RecordHandler& handler) {
        send(handler, testRecord("M.S/f()/F.swift:1:2"));
        send(handler, eventRecord("M.S/f()/F.swift:1:2", "testEnded"));
        // In a normal run this would end the process with status 1. Getting through here shows
        // that listing drops records before parsing them.
        send(handler, "not even JSON");
    }, true, &arguments), output.file());
    auto run = runController(controller, { "K", "--list-tests" });
    // The verdict is passed on, but dropped records do not count as a test having run.
    EXPECT_EQ(std::get<TestRunResult>(run.outcome), (TestRunResult { true, false }));
    EXPECT_EQ(controller.testCountForTesting(), 0u);
    EXPECT_EQ(output.text(), "");
    EXPECT_NE(arguments.find(R"("verbosity":0)"), std::string::npos);
}

// The false verdict has to come through unchanged, and an event without a testID must leave the
// second field false.
TEST(EventStreamPass, OnlyRunLevelEventsMeanNoTestRan)
{
    Output output;
    EventStreamTestsController controller(fakeFramework([](const RecordHandler& handler) {
        send(handler, runEnded);
    }, false), output.file());
    auto run = runController(controller, { "K" });
    EXPECT_EQ(std::get<TestRunResult>(run.outcome), (TestRunResult { false, false }));
}

TEST(EventStreamPass, FailingFrameworkIsTheRunsError)
{
    // Completes inside the call, with no thread and no record, so the controller must cope with an
    // outcome that is there at once.
    EventStreamTestsController controller([](auto, RecordHandler, Completion completion) {
        completion(Platform::EventStream::EntryPointError { "no tests could be loaded" });
    });
    auto run = runController(controller, { "K" });
    ASSERT_TRUE(std::holds_alternative<TestRunError>(run.outcome));
    EXPECT_EQ(std::get<TestRunError>(run.outcome).description, "no tests could be loaded");
}

// The first verdict stands. If the second one won, the result would be { true, false }.
TEST(EventStreamPass, FrameworkCompletingTwiceCountsOnce)
{
    EventStreamTestsController controller([](auto, RecordHandler, Completion completion) {
        completion(false);
        completion(true);
    });
    auto run = runController(controller, { "K" });
    EXPECT_EQ(std::get<TestRunResult>(run.outcome), (TestRunResult { false, false }));
}

TEST(EventStreamPass, UnwritableArgumentsAreTheRunsError)
{
    bool called = false;
    EventStreamTestsController controller([&](auto, RecordHandler, Completion completion) {
        called = true;
        completion(true);
    });
    // The byte 0xFE cannot occur in UTF-8, so the arguments cannot be encoded as JSON. The run
    // ends with an error before the entry point is called.
    auto run = runController(controller, { "K", "--skip", "\xfe" });
    ASSERT_TRUE(std::holds_alternative<TestRunError>(run.outcome));
    EXPECT_FALSE(called);
}

// Uses the real entry point: it accepts the controller's own arguments and succeeds without
// sending a test.
TEST(EventStreamPass, BuiltInFrameworkChecksArgumentsAndDeclaresNothing)
{
    Output output;
    EventStreamTestsController controller(Platform::EventStream::copyEntryPointV0(), output.file());
    auto run = runController(controller, { "K", "--filter", "x", "--repetitions", "2" });
    EXPECT_EQ(std::get<TestRunResult>(run.outcome), (TestRunResult { true, false }));
    EXPECT_EQ(output.text(), "");

    auto bytes = [](const std::string& text) { return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()); };
    // The return value is an error, so false means accepted. Absent arguments are accepted too.
    EXPECT_FALSE(Platform::EventStream::validateArguments(std::nullopt));
    std::string good = R"({"verbosity":0,"eventStreamVersion":"6.3","filter":[],"skip":["a"]})";
    EXPECT_FALSE(Platform::EventStream::validateArguments(bytes(good)));
    // In turn: a wrong version, a missing verbosity, a missing version, a filter entry that is not
    // a string, a number where a boolean belongs, malformed JSON, and valid JSON that is not an
    // object.
    for (std::string bad : { R"({"verbosity":0,"eventStreamVersion":"6.2"})", R"({"eventStreamVersion":"6.3"})", R"({"verbosity":0})",
             R"({"verbosity":0,"eventStreamVersion":"6.3","filter":[1]})", R"({"verbosity":0,"eventStreamVersion":"6.3","listTests":1})", "[", "3" })
        EXPECT_TRUE(Platform::EventStream::validateArguments(bytes(bad))) << bad;
}

class EventStreamPassDeathTest : public testing::Test {
protected:
    // This style starts the test binary afresh for the child instead of only forking, which
    // matters because these tests run threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The exit has to come from handling the record: a controller that survived it would reach the
// exit with status 0 and fail the check.
TEST_F(EventStreamPassDeathTest, UnreadableRecordEndsTheProcessWithStatusOne)
{
    // Each message is matched as a regular expression against the child's stderr.
    struct { const char* record; const char* message; } cases[] = {
        { R"({"kind":"suite","payload":{}})", "Unrecognized record kind 'suite'" },
        { "{not json", "The given data was not valid JSON." },
        { R"({"kind":"event","payload":{"kind":"testEnded","instant":{"absolute":1,"since1970":2}}})", "No value for the required key 'messages' at 'payload'." },
    };
    for (auto& deathCase : cases) {
        std::string record = deathCase.record;
        EXPECT_EXIT({
            EventStreamTestsController controller(fakeFramework([record](const RecordHandler& handler) {
                // A readable record goes first, so the process is known to end on the second one.
                send(handler, testRecord("M.S/f()/F.swift:1:2"));
                send(handler, record);
            }));
            runController(controller, { "K" });
            std::exit(0);
        }, testing::ExitedWithCode(1), deathCase.message);
    }
}

} // namespace
