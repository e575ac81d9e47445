#pragma once

#include "Platform/EventStreamFramework.h"
#include "Runner/EventStreamABI.h"
#include "Runner/TestRunner.h"
#include "orrin/Lock.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

// The event-stream pass: hands the options to the event-stream test framework as JSON, stores the test and event
// records it sends back, and writes one result line per finished test in quiet mode.
class EventStreamTestsController final : public TestRunner {
public:
    static EventStreamTestsController& shared();

    // The framework's entry point, obtained from its getter once per process.
    static const Platform::EventStream::EntryPoint& entryPoint();

    // For tests: a controller of its own that drives `entryPoint` and writes its lines to `output`.
    explicit EventStreamTestsController(Platform::EventStream::EntryPoint entryPoint, FILE* output = stdout);
    ~EventStreamTestsController();

    // Works on the controller's own thread and completes on the caller's run loop, which the caller must serve.
    void run(const TestRunnerConfiguration&, TestRunCompletion) override;

    static EventStreamABI::__CommandLineArguments_v0 arguments(const TestRunnerConfiguration&);

    // The record handler given to the entry point; callable from any thread.
    void handleRecord(const EventStreamABI::__CommandLineArguments_v0&, std::span<const uint8_t> bytes);

    // The test identifier up to its last "/".
    static std::string shownName(const std::string& testID);
    // The failure text lines of a test's issue messages, joined with "\n".
    static std::string messageLines(const std::vector<EventStreamABI::EncodedEvent>&);

    size_t testCountForTesting();
    size_t eventCountForTesting(const std::string& testID);

private:
    EventStreamTestsController();

    void saveRecord(const EventStreamABI::Record&);
    void writeOutputIfNeeded(const EventStreamABI::Record&);

    struct Storage {
        std::unordered_map<EventStreamABI::EncodedTest::ID, EventStreamABI::EncodedTest> tests;
        std::unordered_map<EventStreamABI::EncodedTest::ID, std::vector<EventStreamABI::EncodedEvent>> events;
    };

    std::optional<Platform::EventStream::EntryPoint> m_entryPoint;
    FILE* m_output { stdout };
    Orrin::Lock m_storageLock;
    Storage m_storage;
    std::thread m_executor;
};
