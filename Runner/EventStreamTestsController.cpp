/*
 * Runs tests through the framework's entry point and turns the records it streams back into stored
 * state, result lines and one final outcome. run() encodes the options, then an executor thread
 * calls the entry point and blocks until a result is reported. Meanwhile handleRecord() decodes a
 * record, saves it and, in quiet mode, prints from what is saved. The saved records are shared
 * between threads and are touched only under m_storageLock. The outcome travels back through the
 * run loop on which run() was called.
 */
#include "Runner/EventStreamTestsController.h"

#include "Platform/RegularExpression.h"
#include "Platform/RunLoop.h"
#include "orrin/Assertions.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>

using namespace EventStreamABI;

namespace {

// The framework's quiet mode: it prints nothing and the runner writes its own lines.
constexpr int64_t quietVerbosity = std::numeric_limits<int64_t>::min();

std::once_flag sharedOnce;
std::atomic<EventStreamTestsController*> sharedController;
std::once_flag entryPointOnce;
Platform::EventStream::EntryPoint* processEntryPoint;

} // namespace

EventStreamTestsController& EventStreamTestsController::shared()
{
    std::call_once(sharedOnce, [] {
        // The instance is never deleted, so std::exit() does not run its destructor, which would
        // otherwise try to join the executor.
        sharedController.store(new EventStreamTestsController, std::memory_order_release);
    });
    return *sharedController.load(std::memory_order_acquire);
}

const Platform::EventStream::EntryPoint& EventStreamTestsController::entryPoint()
{
    // call_once also makes the finished pointer visible to later callers, so this plain pointer
    // needs no atomic. The object is never freed, which keeps the returned reference valid on any
    // thread.
    std::call_once(entryPointOnce, [] {
        processEntryPoint = new Platform::EventStream::EntryPoint(Platform::EventStream::copyEntryPointV0());
    });
    return *processEntryPoint;
}

EventStreamTestsController::EventStreamTestsController() = default;

EventStreamTestsController::EventStreamTestsController(Platform::EventStream::EntryPoint entryPoint, FILE* output)
    : m_entryPoint(std::move(entryPoint))
    , m_output(output)
{
}

EventStreamTestsController::~EventStreamTestsController()
{
    // Destroying a joinable std::thread terminates the process. The executor also uses this
    // object's members, so they must outlive it; the destructor therefore blocks until a run in
    // progress has finished.
    if (m_executor.joinable())
        m_executor.join();
}

__CommandLineArguments_v0 EventStreamTestsController::arguments(const TestRunnerConfiguration& configuration)
{
    __CommandLineArguments_v0 arguments;
    // Listing or pretty output gives 0 and lets the framework print. Otherwise the quiet value is
    // sent, and handleRecord() compares against that same value to decide whether to write lines
    // here.
    arguments.verbosity = configuration.pretty || configuration.listTests ? 0 : quietVerbosity;
    arguments.listTests = configuration.listTests;
    // The framework reads filters as regular expressions; a filter on the command line is literal text.
    std::vector<std::string> filter;
    for (auto& pattern : configuration.filter)
        filter.push_back(Platform::escapedPatternForString(pattern));
    arguments.filter = std::move(filter);
    arguments.skip = configuration.skip;
    arguments.repetitions = configuration.repetitions;
    arguments.parallel = configuration.parallel;
    arguments.eventStreamVersion = "6.3";
    return arguments;
}

void EventStreamTestsController::run(const TestRunnerConfiguration& configuration, TestRunCompletion completion)
{
    ORRIN_RELEASE_ASSERT(completion);
    // Taken before the thread starts, because current() on the executor would not name the
    // caller's loop. It is captured by reference, so the loop must outlive the run.
    Platform::RunLoop& callerLoop = Platform::RunLoop::current();
    auto heldArguments = arguments(configuration);
    auto encoded = encode(toJSON(heldArguments));
    if (auto* error = std::get_if<EncodingError>(&encoded)) {
        // An encoding failure is delivered through the loop like any other outcome, and no thread
        // is started.
        callerLoop.dispatch([completion = std::move(completion), description = error->description] {
            completion(TestRunError { description });
        });
        return;
    }

    // Assigning to a std::thread that is still joinable terminates the process, so an earlier
    // executor is waited for first.
    if (m_executor.joinable())
        m_executor.join();

    auto buffer = std::make_shared<std::vector<uint8_t>>(std::get<std::string>(encoded).begin(), std::get<std::string>(encoded).end());
    m_executor = std::thread([this, &callerLoop, buffer = std::move(buffer), heldArguments = std::move(heldArguments), completion = std::move(completion)]() mutable {
        // Only the constructor for tests sets m_entryPoint; the shared controller falls back to
        // the process-wide one.
        const auto& entry = m_entryPoint ? *m_entryPoint : entryPoint();

        struct Waiter {
            std::mutex mutex;
            std::condition_variable condition;
            std::optional<Platform::EventStream::EntryPointResult> result;
        };
        // Shared with the completion callback, so a late or repeated call still finds a live mutex
        // even after this thread has moved on.
        auto waiter = std::make_shared<Waiter>();
        auto handler = [this, heldArguments](std::span<const uint8_t> bytes) {
            handleRecord(heldArguments, bytes);
        };
        entry(std::span<const uint8_t>(buffer->data(), buffer->size()), handler, [waiter](Platform::EventStream::EntryPointResult result) {
            std::lock_guard locker(waiter->mutex);
            // Only the first completion counts.
            if (!waiter->result)
                waiter->result = std::move(result);
            waiter->condition.notify_all();
        });
        Platform::EventStream::EntryPointResult result = false;
        {
            std::unique_lock locker(waiter->mutex);
            // The predicate covers an entry point that completes before the wait begins, as well
            // as spurious wakeups.
            waiter->condition.wait(locker, [&] { return waiter->result.has_value(); });
            result = *waiter->result;
        }

        TestRunOutcome outcome;
        if (auto* error = std::get_if<Platform::EventStream::EntryPointError>(&result))
            outcome = TestRunError { error->description };
        else {
            bool didRunAnyTest;
            {
                // Any stored test record counts, suites included. The lock is still needed because
                // handleRecord() may be called from any thread.
                Orrin::Locker locker { m_storageLock };
                didRunAnyTest = !m_storage.tests.empty();
            }
            outcome = TestRunResult { std::get<bool>(result), didRunAnyTest };
        }
        buffer.reset();
        callerLoop.dispatch([this, completion = std::move(completion), outcome = std::move(outcome)] {
            // The executor has nothing left to do; joining it here keeps no thread behind when the caller exits.
            if (m_executor.joinable())
                m_executor.join();
            completion(outcome);
        });
    });
}

void EventStreamTestsController::handleRecord(const __CommandLineArguments_v0& heldArguments, std::span<const uint8_t> bytes)
{
    // Records of a listing are ignored.
    if (!heldArguments.listTests || *heldArguments.listTests)
        return;

    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    auto decoded = decodeRecord(std::span<const uint8_t>(copy));
    if (auto* error = std::get_if<DecodingError>(&decoded)) {
        // A record that cannot be read ends the run: its results could not be trusted.
        // Several framework threads may fail at once; exit() must run only once.
        static std::atomic<bool> exiting;
        // exchange() returns the previous value: the first failing thread sees false and goes on
        // to exit, while later ones see true and sleep here until the process ends.
        if (exiting.exchange(true)) {
            while (true)
                std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        std::fprintf(stderr, "%s\n", error->description.c_str());
        std::fflush(stderr);
        std::exit(1);
    }
    auto& record = std::get<Record>(decoded);
    // Saving comes before writing because the writer looks the event up in storage. A test whose
    // only event is TestEnded would otherwise have no event list and get no line.
    saveRecord(record);
    if (heldArguments.verbosity == quietVerbosity)
        writeOutputIfNeeded(record);
}

void EventStreamTestsController::saveRecord(const Record& record)
{
    if (auto* test = std::get_if<EncodedTest>(&record.kind)) {
        Orrin::Locker locker { m_storageLock };
        // A later record with the same ID replaces the earlier one, so a test is counted once.
        m_storage.tests.insert_or_assign(test->id, *test);
        return;
    }
    auto& event = std::get<EncodedEvent>(record.kind);
    if (!event.testID)
        return;
    Orrin::Locker locker { m_storageLock };
    // The list is created on the first event for an ID, even if its test record has not arrived,
    // and keeps the order in which events were saved.
    m_storage.events[*event.testID].push_back(event);
}

std::string EventStreamTestsController::shownName(const std::string& testID)
{
    // For example, "Math/adds()/MathTests.swift:12:2" becomes "Math/adds()". An ID without a slash
    // is returned whole.
    auto slash = testID.rfind('/');
    return slash == std::string::npos ? testID : testID.substr(0, slash);
}

std::string EventStreamTestsController::messageLines(const std::vector<EncodedEvent>& events)
{
    std::string lines;
    bool first = true;
    for (auto& event : events) {
        if (event.kind != EncodedEvent::Kind::IssueRecorded)
            continue;
        for (auto& message : event.messages) {
            if (!first)
                lines += '\n';
            first = false;
            if (message.symbol == EncodedMessage::Symbol::Fail)
                lines += "\u2718";
            else if (message.symbol == EncodedMessage::Symbol::Details)
                lines += "\u21AA\uFE0E";
            lines += ' ';
            lines += message.text;
        }
    }
    return lines;
}

void EventStreamTestsController::writeOutputIfNeeded(const Record& record)
{
    auto* event = std::get_if<EncodedEvent>(&record.kind);
    if (!event || !event->testID)
        return;

    // Copies are taken so that the lock is released before the text is built and written; a slow
    // output stream then does not hold up threads saving records.
    std::optional<EncodedTest> test;
    std::optional<std::vector<EncodedEvent>> events;
    {
        Orrin::Locker locker { m_storageLock };
        auto testEntry = m_storage.tests.find(*event->testID);
        if (testEntry != m_storage.tests.end())
            test = testEntry->second;
        auto eventsEntry = m_storage.events.find(*event->testID);
        if (eventsEntry != m_storage.events.end())
            events = eventsEntry->second;
    }
    // No line is written for suites, or for a test whose own record has not been stored yet.
    if (!test || !events || test->kind == EncodedTest::Kind::Suite)
        return;

    std::string name = shownName(event->testID->stringValue);
    std::string text;
    if (event->kind == EncodedEvent::Kind::TestSkipped)
        text = "**DISABLED** " + name;
    else if (event->kind == EncodedEvent::Kind::TestEnded) {
        bool hadIssue = false;
        for (auto& stored : *events)
            hadIssue |= stored.kind == EncodedEvent::Kind::IssueRecorded;
        if (hadIssue)
            text = "**FAIL** " + name + "\n" + messageLines(*events);
        else
            text = "**PASS** " + name;
    } else
        return;

    text += '\n';
    // One unit under the stream's lock, so that results of concurrent tests do not interleave.
    flockfile(m_output);
    // The stream lock is recursive for its owner, so fwrite and fflush can take it again here
    // without blocking.
    fwrite(text.data(), 1, text.size(), m_output);
    fflush(m_output);
    funlockfile(m_output);
}

size_t EventStreamTestsController::testCountForTesting()
{
    Orrin::Locker locker { m_storageLock };
    return m_storage.tests.size();
}

size_t EventStreamTestsController::eventCountForTesting(const std::string& testID)
{
    Orrin::Locker locker { m_storageLock };
    // find() is used instead of operator[] so that asking about an unknown ID returns 0 without
    // adding an empty list.
    auto it = m_storage.events.find({ testID });
    return it == m_storage.events.end() ? 0 : it->second.size();
}
