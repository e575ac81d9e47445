/*
 * Checks the JSON forms in which test records are read and command line arguments are written.
 * decodeRecord() turns bytes into a Record or a DecodingError, whose description can name the path
 * of the offending value, and encode() turns JSON into text or an EncodingError; both failures
 * come back as values. Small helpers wrap extra fields in an event or test, so a row of
 * recordCases() can show just the part that matters. The later tests check fields, enumeration
 * texts and round trips on the structures themselves.
 */
#include "Runner/EventStreamABI.h"

#include <gtest/gtest.h>

namespace {

using namespace EventStreamABI;
using nlohmann::json;

Decoded<Record> decodeText(const std::string& text)
{
    return decodeRecord(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

const char* const instant = R"("instant":{"absolute":1.5,"since1970":2})";

// fields is appended inside the payload, after instant, so it must be empty or start with a comma.
// With an empty string the event lacks the required messages and is refused, unlike the result of
// test("").
std::string event(const std::string& fields)
{
    return R"({"kind":"event","payload":{"kind":"testEnded",)" + std::string(instant) + fields + "}}";
}

// The required keys are already present, so an empty fields gives a valid record; further keys
// start with a comma and land in the payload.
std::string test(const std::string& fields)
{
    return R"({"kind":"test","payload":{"kind":"function","name":"f","sourceLocation":{"line":3,"column":4},"id":"A/f()/F.swift:3:4")" + fields + "}}";
}

struct RecordCase {
    const char* name;
    std::string text;
    const char* error; // nullptr: reads successfully
};

// Whole-number fields accept 3.0 but not 3.5, and their range is that of a signed 64-bit integer:
// 9223372036854775808 is 2^63, one too many. Nesting in bugs is counted from the entry itself, so
// 64 brackets inside the bugs array pass and 65 fail; 200000 must produce the same error and not
// exhaust the stack.
std::vector<RecordCase> recordCases()
{
    // Paths join keys with dots and put array positions in brackets, as in
    // payload.messages[0].symbol, and the outermost object is called the top level. For the
    // required key messages, null counts as missing, while the optional severity may be null.
    // Unknown keys are accepted.
    return {
        { "MinimalTest", test(""), nullptr },
        { "FullTest", test(R"(,"displayName":"F","isParameterized":false,"tags":["a"],"bugs":[{"url":"x"},3],"timeLimit":2.5,"unknownKey":{})"), nullptr },
        { "EventWithoutTestIDAndEmptyMessages", event(R"(,"messages":[])"), nullptr },
        { "EventWithoutMessages", event(""), "No value for the required key 'messages' at 'payload'." },
        { "EventWithNullMessages", event(R"(,"messages":null)"), "No value for the required key 'messages' at 'payload'." },
        { "RecordKindSuite", R"({"kind":"suite","payload":{}})", "Unrecognized record kind 'suite'" },
        { "RecordKindMissing", R"({"payload":{}})", "No value for the required key 'kind' at the top level." },
        { "RecordKindNotText", R"({"kind":1,"payload":{}})", "Expected a string at 'kind' but found a number." },
        { "PayloadMissing", R"({"kind":"event"})", "No value for the required key 'payload' at the top level." },
        { "NotJSON", "{\"kind\":", "The given data was not valid JSON." },
        { "NotAnObject", "[1]", "Expected an object at the top level but found an array." },
        { "LaterEventKind", R"({"kind":"event","payload":{"kind":"expectationChecked",)" + std::string(instant) + R"(,"messages":[]}})",
            "Unrecognized value 'expectationChecked' at 'payload.kind'." },
        { "UnknownSymbol", event(R"(,"messages":[{"symbol":"attachment","text":"t"}])"), "Unrecognized value 'attachment' at 'payload.messages[0].symbol'." },
        { "IssueSeverityNull", event(R"(,"messages":[],"issue":{"severity":null,"isKnown":false})"), nullptr },
        { "IssueWithoutIsKnown", event(R"(,"messages":[],"issue":{"severity":"error"})"), "No value for the required key 'isKnown' at 'payload.issue'." },
        { "IssueBadSeverity", event(R"(,"messages":[],"issue":{"severity":"fatal","isKnown":true})"), "Unrecognized value 'fatal' at 'payload.issue.severity'." },
        { "WrongTypeForBoolean", test(R"(,"isParameterized":"yes")"), "Expected a boolean at 'payload.isParameterized' but found a string." },
        { "IDAsObject", R"({"kind":"test","payload":{"kind":"function","name":"f","sourceLocation":{"line":1,"column":1},"id":{"stringValue":"x"}}})",
            "Expected a string at 'payload.id' but found an object." },
        { "LineWholeFloat", R"({"kind":"test","payload":{"kind":"suite","name":"f","sourceLocation":{"line":3.0,"column":1},"id":"x"}})", nullptr },
        { "LineFraction", R"({"kind":"test","payload":{"kind":"suite","name":"f","sourceLocation":{"line":3.5,"column":1},"id":"x"}})",
            "Expected a whole number that fits a signed 64-bit integer at 'payload.sourceLocation.line'." },
        { "LineTooLarge", R"({"kind":"test","payload":{"kind":"suite","name":"f","sourceLocation":{"line":9223372036854775808,"column":1},"id":"x"}})",
            "Expected a whole number that fits a signed 64-bit integer at 'payload.sourceLocation.line'." },
        { "LineMinimum", R"({"kind":"test","payload":{"kind":"suite","name":"f","sourceLocation":{"line":-9223372036854775808,"column":1},"id":"x"}})", nullptr },
        { "InstantAsInteger", R"({"kind":"event","payload":{"kind":"runEnded","instant":{"absolute":1,"since1970":2},"messages":[]}})", nullptr },
        { "InstantMissingPart", R"({"kind":"event","payload":{"kind":"runEnded","instant":{"absolute":1},"messages":[]}})",
            "No value for the required key 'since1970' at 'payload.instant'." },
        { "TagsNotText", test(R"(,"tags":[1])"), "Expected a string at 'payload.tags[0]' but found a number." },
        // Kept without looking inside, but not so deep that copying one exhausts the stack.
        { "BugsAsDeepAsAllowed", test(",\"bugs\":[" + std::string(64, '[') + std::string(64, ']') + "]"), nullptr },
        { "BugsTooDeep", test(",\"bugs\":[" + std::string(65, '[') + std::string(65, ']') + "]"), "Nesting deeper than 64 levels at 'payload.bugs[0]'." },
        { "BugsFarTooDeep", test(",\"bugs\":[{\"a\":" + std::string(200000, '[') + std::string(200000, ']') + "}]"), "Nesting deeper than 64 levels at 'payload.bugs[0]'." },
    };
}

void PrintTo(const RecordCase& value, std::ostream* stream) { *stream << value.name; }

class RecordReading : public testing::TestWithParam<RecordCase> { };

TEST_P(RecordReading, AcceptsOrFailsWithDescription)
{
    auto& recordCase = GetParam();
    auto decoded = decodeText(recordCase.text);
    if (!recordCase.error) {
        // The streamed part runs just when the expectation fails, which is also when decoded holds
        // a DecodingError; evaluated on success, std::get would throw.
        EXPECT_TRUE(std::holds_alternative<Record>(decoded)) << std::get<DecodingError>(decoded).description;
        return;
    }
    // ASSERT ends the test here, because std::get on the next line throws if decoded holds a
    // Record.
    ASSERT_TRUE(std::holds_alternative<DecodingError>(decoded));
    EXPECT_EQ(std::get<DecodingError>(decoded).description, recordCase.error);
}

INSTANTIATE_TEST_SUITE_P(Runner, RecordReading, testing::ValuesIn(recordCases()), [](auto& info) { return std::string(info.param.name); });

TEST(EventStreamABI, ReadsEveryFieldOfAnEvent)
{
    auto decoded = decodeText(R"({"kind":"event","payload":{"kind":"issueRecorded","instant":{"absolute":1.5,"since1970":2},
        "issue":{"severity":"warning","isFailure":false,"isKnown":true,"sourceLocation":{"fileID":"M/F.swift","filePath":"/F.swift","line":7,"column":9}},
        "messages":[{"symbol":"fail","text":"a"},{"symbol":"details","text":"b"}],"testID":"M.S/f()/F.swift:7:9"}})");
    ASSERT_TRUE(std::holds_alternative<Record>(decoded));
    // event refers into decoded, so decoded must stay alive and unchanged while the fields are
    // checked.
    auto& event = std::get<EncodedEvent>(std::get<Record>(decoded).kind);
    EXPECT_EQ(event.kind, EncodedEvent::Kind::IssueRecorded);
    EXPECT_EQ(event.instant, (EncodedInstant { 1.5, 2 }));
    ASSERT_TRUE(event.issue);
    EXPECT_EQ(event.issue->severity, EncodedIssue::Severity::Warning);
    EXPECT_EQ(event.issue->isFailure, false);
    EXPECT_TRUE(event.issue->isKnown);
    EXPECT_EQ(event.issue->sourceLocation, (EncodedSourceLocation { "M/F.swift", "/F.swift", 7, 9 }));
    ASSERT_EQ(event.messages.size(), 2u);
    EXPECT_EQ(event.messages[1], (EncodedMessage { EncodedMessage::Symbol::Details, "b" }));
    EXPECT_EQ(event.testID, EncodedTest::ID { "M.S/f()/F.swift:7:9" });
}

TEST(EventStreamABI, EnumerationTextsInOrder)
{
    const char* eventKinds[] = { "runStarted", "testStarted", "testCaseStarted", "issueRecorded", "valueAttached", "testCaseEnded",
        "testCaseCancelled", "testEnded", "testSkipped", "testCancelled", "runEnded" };
    // The index is cast to the enumeration, so the lists fix both the texts and the order of the
    // enumerators. An enumerator inserted in the middle shifts the later ones and fails here,
    // while one added at the end goes unnoticed until its text is added to the list.
    for (size_t i = 0; i < std::size(eventKinds); ++i)
        EXPECT_STREQ(text(static_cast<EncodedEvent::Kind>(i)), eventKinds[i]);
    const char* symbols[] = { "default", "skip", "pass", "passWithKnownIssue", "fail", "difference", "warning", "details" };
    for (size_t i = 0; i < std::size(symbols); ++i)
        EXPECT_STREQ(text(static_cast<EncodedMessage::Symbol>(i)), symbols[i]);
    EXPECT_STREQ(text(EncodedTest::Kind::Suite), "suite");
    EXPECT_STREQ(text(EncodedIssue::Severity::Error), "error");
}

TEST(EventStreamABI, IDIsWrittenAsABareString)
{
    // The quotes belong to the JSON string. Reading is equally strict: the case IDAsObject refuses
    // an object in this place.
    EXPECT_EQ(toJSON(EncodedTest::ID { "A/b()/F.swift:1:2" }).dump(), "\"A/b()/F.swift:1:2\"");
}

TEST(EventStreamABI, ArgumentsLeaveAbsentFieldsOut)
{
    __CommandLineArguments_v0 arguments;
    // 0 is a value and not an absent field, so verbosity must appear in the output.
    arguments.verbosity = 0;
    arguments.eventStreamVersion = "6.3";
    auto json = toJSON(arguments);
    EXPECT_FALSE(json.contains("repetitions"));
    EXPECT_FALSE(json.contains("listTests"));
    // nlohmann::json keeps object keys sorted, which puts eventStreamVersion before verbosity
    // although it was set second.
    EXPECT_EQ(std::get<std::string>(encode(json)), R"({"eventStreamVersion":"6.3","verbosity":0})");
}

TEST(EventStreamABI, RoundTrips)
{
    // These values are easily lost in conversion: the lowest 64-bit integer, false and an empty
    // list as opposed to absent fields, and a backslash that JSON has to escape. Their order
    // follows the members of the structure.
    __CommandLineArguments_v0 arguments { INT64_MIN, false, std::vector<std::string> { "a\\.b" }, std::vector<std::string> { }, 4, true, "6.3" };
    // The arguments go through real text, while the test and the event below go through the JSON
    // value alone.
    auto readArguments = fromJSON<__CommandLineArguments_v0>(json::parse(std::get<std::string>(encode(toJSON(arguments)))));
    ASSERT_TRUE(std::holds_alternative<__CommandLineArguments_v0>(readArguments));
    EXPECT_EQ(std::get<__CommandLineArguments_v0>(readArguments), arguments);

    EncodedTest test;
    test.kind = EncodedTest::Kind::Suite;
    test.name = "S";
    test.displayName = "Suite";
    test.sourceLocation = { std::nullopt, "/p", 1, 2 };
    test.id = { "S" };
    test.tags = std::vector<std::string> { "t" };
    // nlohmann::json reads a braced list of pairs that start with a string as an object, so this
    // entry is {"id":"12"}.
    test.bugs = std::vector<json> { json { { "id", "12" } } };
    test.timeLimit = 60;
    auto readTest = fromJSON<EncodedTest>(toJSON(test));
    ASSERT_TRUE(std::holds_alternative<EncodedTest>(readTest));
    EXPECT_EQ(std::get<EncodedTest>(readTest), test);

    EncodedEvent event;
    event.kind = EncodedEvent::Kind::TestSkipped;
    event.instant = { 3, 4 };
    event.issue = EncodedIssue { EncodedIssue::Severity::Error, true, false, std::nullopt };
    event.messages = { { EncodedMessage::Symbol::Skip, "skipped" } };
    event.testID = EncodedTest::ID { "S/f()" };
    auto readEvent = fromJSON<EncodedEvent>(toJSON(event));
    ASSERT_TRUE(std::holds_alternative<EncodedEvent>(readEvent));
    EXPECT_EQ(std::get<EncodedEvent>(readEvent), event);
}

TEST(EventStreamABI, WritingInvalidUTF8FailsInsteadOfStopping)
{
    __CommandLineArguments_v0 arguments;
    // One bad entry is enough to fail the whole encoding; the valid text beside it does not lead
    // to partial output.
    arguments.filter = std::vector<std::string> { "ok", "\xff" };
    auto encoded = encode(toJSON(arguments));
    ASSERT_TRUE(std::holds_alternative<EncodingError>(encoded));
    EXPECT_EQ(std::get<EncodingError>(encoded).description, "The arguments hold text that is not valid UTF-8 and cannot be written as JSON.");
    // Overlong forms and surrogates are not UTF-8 either; real multi-byte text is.
    for (const char* bad : { "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82" })
        EXPECT_TRUE(std::holds_alternative<EncodingError>(encode(json(std::string(bad))))) << bad;
    EXPECT_EQ(std::get<std::string>(encode(json("\u2718 \U0001F600"))), "\"\u2718 \U0001F600\"");
}

} // namespace
