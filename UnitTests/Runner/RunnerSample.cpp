// Sample googletest cases run through the runner, and a choice of fake event-stream frameworks picked by the
// sample's own environment (the runner itself reads none).
#include "Platform/EventStreamFramework.h"
#include "Runner/TestTesselAPI.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>

TEST(Sample, Passes)
{
    EXPECT_EQ(1, 1);
}

TEST(Sample, FailsTwice)
{
    ::testing::internal::AssertHelper(::testing::TestPartResult::kNonFatalFailure, "Sample.cpp", 7, "first failure") = ::testing::Message();
    ::testing::internal::AssertHelper(::testing::TestPartResult::kNonFatalFailure, nullptr, -1, "second failure") = ::testing::Message();
}

TEST(Sample, Skipped)
{
    GTEST_SKIP();
}

// The "threadsafe" style starts the program again with googletest's own flags; the runner must forward them,
// and the child must write nothing of its own on standard error, which is what the death test matches.
TEST(SampleDeath, ExitsWithThree)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(3), testing::ExitedWithCode(3), "^$");
}

namespace {

void send(const Platform::EventStream::RecordHandler& handler, const std::string& record)
{
    handler(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(record.data()), record.size()));
}

std::string testRecord(const std::string& id, const char* kind = "function")
{
    return R"({"kind":"test","payload":{"kind":")" + std::string(kind) + R"(","name":"n","sourceLocation":{"line":1,"column":2},"id":")" + id + R"("}})";
}

std::string eventRecord(const std::string& id, const char* kind, const std::string& messages = "[]")
{
    return R"({"kind":"event","payload":{"kind":")" + std::string(kind) + R"(","instant":{"absolute":1,"since1970":2},"messages":)" + messages + R"(,"testID":")" + id + R"("}})";
}

void installFakeFramework(const std::string& mode)
{
    Platform::EventStream::setEntryPointGetterForTesting([mode]() -> Platform::EventStream::EntryPoint {
        return [mode](auto, Platform::EventStream::RecordHandler handler, Platform::EventStream::Completion completion) {
            if (mode == "error") {
                completion(Platform::EventStream::EntryPointError { "fake framework error" });
                return;
            }
            if (mode == "malformed") {
                // Two threads at once send records that cannot be read.
                std::thread([handler] {
                    send(handler, testRecord("Mod.Suite/pass()/File.swift:1:2"));
                    std::thread other([handler] { send(handler, R"({"kind":"suite","payload":{}})"); });
                    send(handler, R"({"kind":"suite","payload":{}})");
                    other.join();
                }).detach();
                return;
            }
            if (mode == "fail") {
                completion(false);
                return;
            }
            // "tests": one passing, one failing and one skipped test, sent from another thread.
            std::thread([handler, completion, mode] {
                send(handler, testRecord("Mod.Suite/pass()/File.swift:1:2"));
                send(handler, eventRecord("Mod.Suite/pass()/File.swift:1:2", "testEnded"));
                send(handler, testRecord("Mod.Suite/fail()/File.swift:3:2"));
                send(handler, eventRecord("Mod.Suite/fail()/File.swift:3:2", "issueRecorded", R"([{"symbol":"fail","text":"Expectation failed"},{"symbol":"details","text":"1 != 2"}])"));
                send(handler, eventRecord("Mod.Suite/fail()/File.swift:3:2", "testEnded"));
                send(handler, testRecord("Mod.Suite/skipped()/File.swift:5:2"));
                send(handler, eventRecord("Mod.Suite/skipped()/File.swift:5:2", "testSkipped"));
                send(handler, R"({"kind":"event","payload":{"kind":"runEnded","instant":{"absolute":1,"since1970":2},"messages":[]}})");
                completion(mode == "tests");
            }).detach();
        };
    });
}

} // namespace

int main(int argc, char** argv)
{
    if (const char* mode = std::getenv("RUNNER_SAMPLE_FRAMEWORK"))
        installFakeFramework(mode);
    TestTesselAPI::programEntry(argc, argv);
}
