#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

// The JSON documents exchanged with the event-stream test framework: the arguments the runner writes and the
// records the framework sends back. Reading is strict: a missing required key, a wrong JSON type, an integer
// that is not a whole signed 64-bit number or an unknown enumeration text fails the whole record.
namespace EventStreamABI {

struct DecodingError {
    std::string description;
};

struct EncodingError {
    std::string description;
};

struct EncodedSourceLocation {
    std::optional<std::string> fileID;
    std::optional<std::string> filePath;
    int64_t line { 0 };
    int64_t column { 0 };
    bool operator==(const EncodedSourceLocation&) const = default;
};

struct EncodedInstant {
    double absolute { 0 };
    double since1970 { 0 };
    bool operator==(const EncodedInstant&) const = default;
};

struct EncodedMessage {
    enum class Symbol : uint8_t { Default, Skip, Pass, PassWithKnownIssue, Fail, Difference, Warning, Details };
    Symbol symbol { Symbol::Default };
    std::string text;
    bool operator==(const EncodedMessage&) const = default;
};

struct EncodedIssue {
    enum class Severity : uint8_t { Warning, Error };
    std::optional<Severity> severity;
    std::optional<bool> isFailure;
    bool isKnown { false };
    std::optional<EncodedSourceLocation> sourceLocation;
    bool operator==(const EncodedIssue&) const = default;
};

struct EncodedTest {
    enum class Kind : uint8_t { Suite, Function };
    struct ID {
        std::string stringValue;
        bool operator==(const ID&) const = default;
    };
    Kind kind { Kind::Function };
    std::string name;
    std::optional<std::string> displayName;
    EncodedSourceLocation sourceLocation;
    ID id;
    std::optional<bool> isParameterized;
    std::optional<std::vector<std::string>> tags;
    // The framework's own issue-reference records, kept without looking inside.
    std::optional<std::vector<nlohmann::json>> bugs;
    std::optional<double> timeLimit;
    bool operator==(const EncodedTest&) const = default;
};

struct EncodedEvent {
    enum class Kind : uint8_t {
        RunStarted, TestStarted, TestCaseStarted, IssueRecorded, ValueAttached, TestCaseEnded, TestCaseCancelled,
        TestEnded, TestSkipped, TestCancelled, RunEnded
    };
    Kind kind { Kind::RunStarted };
    EncodedInstant instant;
    std::optional<EncodedIssue> issue;
    std::vector<EncodedMessage> messages;
    std::optional<EncodedTest::ID> testID;
    bool operator==(const EncodedEvent&) const = default;
};

// Read only.
struct Record {
    using Kind = std::variant<EncodedTest, EncodedEvent>;
    Kind kind;
};

struct __CommandLineArguments_v0 {
    int64_t verbosity { 0 };
    std::optional<bool> listTests;
    std::optional<std::vector<std::string>> filter;
    std::optional<std::vector<std::string>> skip;
    std::optional<int64_t> repetitions;
    std::optional<bool> parallel;
    std::optional<std::string> eventStreamVersion;
    bool operator==(const __CommandLineArguments_v0&) const = default;
};

// The enumerations' texts, in declaration order.
const char* text(EncodedTest::Kind);
const char* text(EncodedEvent::Kind);
const char* text(EncodedIssue::Severity);
const char* text(EncodedMessage::Symbol);

nlohmann::json toJSON(const EncodedSourceLocation&);
nlohmann::json toJSON(const EncodedInstant&);
nlohmann::json toJSON(const EncodedMessage&);
nlohmann::json toJSON(const EncodedIssue&);
nlohmann::json toJSON(const EncodedTest::ID&);
nlohmann::json toJSON(const EncodedTest&);
nlohmann::json toJSON(const EncodedEvent&);
nlohmann::json toJSON(const __CommandLineArguments_v0&);

template<typename T> using Decoded = std::variant<T, DecodingError>;

template<typename T> Decoded<T> fromJSON(const nlohmann::json&);

// Compact UTF-8 JSON text; fails when a text is not valid UTF-8.
std::variant<std::string, EncodingError> encode(const nlohmann::json&);

// Parses the bytes and reads them as a record.
Decoded<Record> decodeRecord(std::span<const uint8_t>);
Decoded<Record> decodeRecord(const nlohmann::json&);

} // namespace EventStreamABI

template<> struct std::hash<EventStreamABI::EncodedTest::ID> {
    size_t operator()(const EventStreamABI::EncodedTest::ID& id) const { return std::hash<std::string>()(id.stringValue); }
};
