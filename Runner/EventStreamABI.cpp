/*
 * Turns test-run records and command-line arguments into JSON and back. Reading runs through
 * overloads of read, which fill an out parameter and return an empty Failure or a DecodingError;
 * the object overloads go key by key through required and optionalField, which extend the path and
 * call read again, so an error names the exact spot. The first failure ends the read. Writing
 * builds a value with toJSON, then encode checks its text before making a string of it. Both
 * directions share the text tables at the top, so an enumerator reads back as it was written.
 */
#include "Runner/EventStreamABI.h"

#include "orrin/text/UTF8.h"

#include <cmath>
#include <limits>

namespace EventStreamABI {

using nlohmann::json;

namespace {

// In these tables the position of a text is the numeric value of its enumerator: "function" at
// index 1 stands for the kind with value 1. The order must follow the enum declarations, since an
// entry inserted out of step would shift the meaning of those after it in both directions.
constexpr const char* testKindTexts[] = { "suite", "function" };
constexpr const char* eventKindTexts[] = {
    "runStarted", "testStarted", "testCaseStarted", "issueRecorded", "valueAttached", "testCaseEnded",
    "testCaseCancelled", "testEnded", "testSkipped", "testCancelled", "runEnded"
};
constexpr const char* severityTexts[] = { "warning", "error" };
constexpr const char* symbolTexts[] = { "default", "skip", "pass", "passWithKnownIssue", "fail", "difference", "warning", "details" };

// The index is not checked, so value must be an enumerator that has an entry in texts.
template<typename Enum, size_t count> const char* enumText(Enum value, const char* const (&texts)[count])
{
    return texts[static_cast<size_t>(value)];
}

using Failure = std::optional<DecodingError>;

// Evaluates the expression once and leaves the enclosing function on failure, so that function
// must return Failure. The do-while makes it a single statement that takes a semicolon, even under
// an unbraced if.
#define RETURN_IF_FAILED(expression)          \
    do {                                      \
        if (auto failure = (expression))      \
            return failure;                   \
    } while (0)

std::string describe(const std::string& path)
{
    return path.empty() ? std::string("the top level") : "'" + path + "'";
}

// Joins with a dot except at the top level: "payload" and "instant" give "payload.instant", while
// an empty path and "payload" give just "payload".
std::string childPath(const std::string& path, const char* key)
{
    return path.empty() ? std::string(key) : path + "." + key;
}

const char* typeName(const json& value)
{
    switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::object: return "an object";
    case json::value_t::array: return "an array";
    case json::value_t::string: return "a string";
    case json::value_t::boolean: return "a boolean";
    // The library stores numbers in three ways, but the JSON text knows one kind, so the message
    // does not tell them apart.
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return "a number";
    default: return "an unsupported value";
    }
}

DecodingError typeMismatch(const char* expected, const std::string& path, const json& value)
{
    return { "Expected " + std::string(expected) + " at " + describe(path) + " but found " + typeName(value) + "." };
}

// The templates below call read on types known only at instantiation. Ordinary lookup sees just
// the overloads declared before the template, and argument-dependent lookup does not reach into
// the unnamed namespace, so a new type read through required, optionalField or a vector needs its
// declaration here.
Failure read(const json&, const std::string& path, bool&);
Failure read(const json&, const std::string& path, int64_t&);
Failure read(const json&, const std::string& path, double&);
Failure read(const json&, const std::string& path, std::string&);
Failure read(const json&, const std::string& path, json&);
Failure read(const json&, const std::string& path, EncodedTest::Kind&);
Failure read(const json&, const std::string& path, EncodedEvent::Kind&);
Failure read(const json&, const std::string& path, EncodedIssue::Severity&);
Failure read(const json&, const std::string& path, EncodedMessage::Symbol&);
Failure read(const json&, const std::string& path, EncodedSourceLocation&);
Failure read(const json&, const std::string& path, EncodedInstant&);
Failure read(const json&, const std::string& path, EncodedMessage&);
Failure read(const json&, const std::string& path, EncodedIssue&);
Failure read(const json&, const std::string& path, EncodedTest::ID&);
Failure read(const json&, const std::string& path, EncodedTest&);
Failure read(const json&, const std::string& path, EncodedEvent&);
Failure read(const json&, const std::string& path, __CommandLineArguments_v0&);

template<typename T> Failure read(const json& value, const std::string& path, std::vector<T>& out)
{
    if (!value.is_array())
        return typeMismatch("an array", path, value);
    out.clear();
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        // Value-initialized so that numbers and enums start out defined.
        T element { };
        // The zero-based index joins the path, so the third message of an event is reported as
        // 'payload.messages[2]'. On failure, out keeps the elements read so far.
        RETURN_IF_FAILED(read(value[i], path + "[" + std::to_string(i) + "]", element));
        out.push_back(std::move(element));
    }
    return std::nullopt;
}

// Null counts as missing. Callers run expectObject first: find on a non-object simply finds
// nothing, and the error would blame a missing key instead of the wrong type.
template<typename T> Failure required(const json& object, const std::string& path, const char* key, T& out)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return DecodingError { "No value for the required key '" + std::string(key) + "' at " + describe(path) + "." };
    return read(*it, childPath(path, key), out);
}

// A missing key and a null value both leave the field absent.
template<typename T> Failure optionalField(const json& object, const std::string& path, const char* key, std::optional<T>& out)
{
    out.reset();
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    // Read into a local first, so that out stays absent when the value turns out to be bad.
    T value { };
    RETURN_IF_FAILED(read(*it, childPath(path, key), value));
    out = std::move(value);
    return std::nullopt;
}

Failure expectObject(const json& value, const std::string& path)
{
    if (!value.is_object())
        return typeMismatch("an object", path, value);
    return std::nullopt;
}

Failure read(const json& value, const std::string& path, bool& out)
{
    if (!value.is_boolean())
        return typeMismatch("a boolean", path, value);
    out = value.get<bool>();
    return std::nullopt;
}

Failure read(const json& value, const std::string& path, int64_t& out)
{
    auto notWhole = [&] {
        return DecodingError { "Expected a whole number that fits a signed 64-bit integer at " + describe(path) + "." };
    };
    // Must come before the signed test: the parser stores non-negative integers as unsigned, and
    // is_number_integer is true for those too. Without this branch 9223372036854775808 would wrap
    // to a negative number.
    if (value.is_number_unsigned()) {
        auto number = value.get<uint64_t>();
        if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return notWhole();
        out = static_cast<int64_t>(number);
        return std::nullopt;
    }
    if (value.is_number_integer()) {
        out = value.get<int64_t>();
        return std::nullopt;
    }
    // Writers may spell whole numbers as 3.0 or 1e3, which are taken as 3 and 1000; 1.5 is
    // refused. Integers too long for 64 bits also arrive here, as the parser turns them into
    // doubles, and fail the range test.
    if (value.is_number_float()) {
        double number = value.get<double>();
        // -2^63 is representable; 2^63 is the first value that is not.
        if (!std::isfinite(number) || std::trunc(number) != number || number < -9223372036854775808.0 || number >= 9223372036854775808.0)
            return notWhole();
        // Exact after the checks above; converting a NaN or an out-of-range double would be
        // undefined behaviour.
        out = static_cast<int64_t>(number);
        return std::nullopt;
    }
    return typeMismatch("an integer", path, value);
}

Failure read(const json& value, const std::string& path, double& out)
{
    // Integers are accepted too, since a writer may drop the fraction of a whole value; beyond
    // 2^53 they may be rounded.
    if (!value.is_number())
        return typeMismatch("a number", path, value);
    out = value.get<double>();
    return std::nullopt;
}

Failure read(const json& value, const std::string& path, std::string& out)
{
    if (!value.is_string())
        return typeMismatch("a string", path, value);
    out = value.get<std::string>();
    return std::nullopt;
}

// A kept value is copied, compared and written back by recursion, so one nested deeper than this (from a
// broken or hostile writer) would exhaust the stack: it fails the record instead. Real ones are shallow.
constexpr size_t maximumKeptNesting = 64;

// Walks with a list of its own instead of recursing, so the check cannot itself exhaust the stack.
// The value counts as level 1 and scalars do not count: with a limit of 1, [5] passes, while in
// [[5]] the inner array is at depth 2 and the answer is true.
bool nestsDeeperThan(const json& value, size_t limit)
{
    std::vector<std::pair<const json*, size_t>> pending { { &value, 1 } };
    while (!pending.empty()) {
        // Copies the entry, because pop_back destroys the original.
        auto [current, depth] = pending.back();
        pending.pop_back();
        if (!current->is_structured())
            continue;
        if (depth > limit)
            return true;
        for (auto& element : *current)
            pending.push_back({ &element, depth + 1 });
    }
    return false;
}

// Keeps the value as it is, without looking at its shape. The depth is counted from this value,
// not from the top of the record: 64 nested arrays are kept, a 65th fails.
Failure read(const json& value, const std::string& path, json& out)
{
    if (nestsDeeperThan(value, maximumKeptNesting))
        return DecodingError { "Nesting deeper than " + std::to_string(maximumKeptNesting) + " levels at " + describe(path) + "." };
    out = value;
    return std::nullopt;
}

// The match is exact, including case, and the index found becomes the enumerator. An unknown text
// fails the whole read and leaves out untouched.
template<typename Enum, size_t count> Failure readEnum(const json& value, const std::string& path, Enum& out, const char* const (&texts)[count])
{
    if (!value.is_string())
        return typeMismatch("a string", path, value);
    auto& string = value.get_ref<const std::string&>();
    for (size_t i = 0; i < count; ++i) {
        if (string == texts[i]) {
            out = static_cast<Enum>(i);
            return std::nullopt;
        }
    }
    return DecodingError { "Unrecognized value '" + string + "' at " + describe(path) + "." };
}

Failure read(const json& value, const std::string& path, EncodedTest::Kind& out) { return readEnum(value, path, out, testKindTexts); }
Failure read(const json& value, const std::string& path, EncodedEvent::Kind& out) { return readEnum(value, path, out, eventKindTexts); }
Failure read(const json& value, const std::string& path, EncodedIssue::Severity& out) { return readEnum(value, path, out, severityTexts); }
Failure read(const json& value, const std::string& path, EncodedMessage::Symbol& out) { return readEnum(value, path, out, symbolTexts); }

// Keys that no overload asks for are ignored, here and in the other objects, so a writer may add
// some without breaking this reader.
Failure read(const json& value, const std::string& path, EncodedSourceLocation& out)
{
    RETURN_IF_FAILED(expectObject(value, path));
    RETURN_IF_FAILED(optionalField(value, path, "fileID", out.fileID));
    RETURN_IF_FAILED(optionalField(value, path, "filePath", out.filePath));
    RETURN_IF_FAILED(required(value, path, "line", out.line));
    return required(value, path, "column", out.column);
}

Failure read(const json& value, const std::string& path, EncodedInstant& out)
{
    RETURN_IF_FAILED(expectObject(value, path));
    RETURN_IF_FAILED(required(value, path, "absolute", out.absolute));
    return required(value, path, "since1970", out.since1970);
}

Failure read(const json& value, const std::string& path, EncodedMessage& out)
{
    RETURN_IF_FAILED(expectObject(value, path));
    RETURN_IF_FAILED(required(value, path, "symbol", out.symbol));
    return required(value, path, "text", out.text);
}

// An issue may leave out severity and isFailure, and they then stay absent: no default is filled
// in, so callers have to handle the gap.
Failure read(const json& value, const std::string& path, EncodedIssue& out)
{
    RETURN_IF_FAILED(expectObject(value, path));
    RETURN_IF_FAILED(optionalField(value, path, "severity", out.severity));
    RETURN_IF_FAILED(optionalField(value, path, "isFailure", out.isFailure));
    RETURN_IF_FAILED(required(value, path, "isKnown", out.isKnown));
    return optionalField(value, path, "sourceLocation", out.sourceLocation);
}

// An identifier is a bare string, not an object.
Failure read(const json& value, const std::string& path, EncodedTest::ID& out)
{
    return read(value, path, out.stringValue);
}

// When several fields are bad, the error names the first in this order, not the first in the JSON
// text. Fields read before it are already stored in out, so a failed result must be discarded.
Failure read(const json& value, const std::string& path, EncodedTest& out)
{
    RETURN_IF_FAILED(expectObject(value, path));
    RETURN_IF_FAILED(required(value, path, "kind", out.kind));
    RETURN_IF_FAILED(required(value, path, "name", out.name));
    RETURN_IF_FAILED(optionalField(value, path, "displayName", out.displayName));
    RETURN_IF_FAILED(required(value, path, "sourceLocation", out.sourceLocation));
    RETURN_IF_FAILED(required(value, path, "id", out.id));
    RETURN_IF_FAILED(optionalField(value, path, "isParameterized", out.isParameterized));
    RETURN_IF_FAILED(optionalField(value, path, "tags", out.tags));
    RETURN_IF_FAILED(optionalField(value, path, "bugs", out.bugs));
    return optionalField(value, path, "timeLimit", out.timeLimit);
}

Failure read(const json& value, const std::string& path, EncodedEvent& out)
{
    RETURN_IF_FAILED(expectObject(value, path));
    RETURN_IF_FAILED(required(value, path, "kind", out.kind));
    RETURN_IF_FAILED(required(value, path, "instant", out.instant));
    RETURN_IF_FAILED(optionalField(value, path, "issue", out.issue));
    // The key must be present, but an empty array is accepted.
    RETURN_IF_FAILED(required(value, path, "messages", out.messages));
    return optionalField(value, path, "testID", out.testID);
}

Failure read(const json& value, const std::string& path, __CommandLineArguments_v0& out)
{
    RETURN_IF_FAILED(expectObject(value, path));
    // The one argument that must be given; a missing value for the others is passed on as absent.
    RETURN_IF_FAILED(required(value, path, "verbosity", out.verbosity));
    RETURN_IF_FAILED(optionalField(value, path, "listTests", out.listTests));
    RETURN_IF_FAILED(optionalField(value, path, "filter", out.filter));
    RETURN_IF_FAILED(optionalField(value, path, "skip", out.skip));
    RETURN_IF_FAILED(optionalField(value, path, "repetitions", out.repetitions));
    RETURN_IF_FAILED(optionalField(value, path, "parallel", out.parallel));
    return optionalField(value, path, "eventStreamVersion", out.eventStreamVersion);
}

json toJSON(bool value) { return value; }
json toJSON(int64_t value) { return value; }
json toJSON(double value) { return value; }
json toJSON(const std::string& value) { return value; }
json toJSON(const std::vector<std::string>& value) { return value; }
json toJSON(const std::vector<json>& value) { return value; }
json toJSON(EncodedIssue::Severity value) { return enumText(value, severityTexts); }

// Leaves the key out instead of writing null; optionalField takes both as absent, so the field
// survives a round trip. The overloads for plain types must stay above this template, where
// ordinary lookup finds them; those for the record types are found through their namespace.
template<typename T> void writeOptional(json& object, const char* key, const std::optional<T>& value)
{
    if (value)
        object[key] = toJSON(*value);
}


bool isValidUTF8(const std::string& string)
{
    // Views the same bytes as char8_t without copying them.
    return Orrin::isValidUTF8(std::span<const char8_t>(reinterpret_cast<const char8_t*>(string.data()), string.size()));
}

// Visits the value and its children recursively and stops at the first bad string. Numbers,
// booleans and null hold no text and pass.
bool hasOnlyValidUTF8(const json& value)
{
    if (value.is_string())
        return isValidUTF8(value.get_ref<const std::string&>());
    if (value.is_object()) {
        for (auto& [key, element] : value.items()) {
            // Keys are written out as text as well, so a bad key would spoil the output just as a
            // bad value would.
            if (!isValidUTF8(key) || !hasOnlyValidUTF8(element))
                return false;
        }
    }
    if (value.is_array()) {
        for (auto& element : value) {
            if (!hasOnlyValidUTF8(element))
                return false;
        }
    }
    return true;
}

} // namespace

// The result points into the static tables: it needs no freeing and stays valid for the whole run.
const char* text(EncodedTest::Kind value) { return enumText(value, testKindTexts); }
const char* text(EncodedEvent::Kind value) { return enumText(value, eventKindTexts); }
const char* text(EncodedIssue::Severity value) { return enumText(value, severityTexts); }
const char* text(EncodedMessage::Symbol value) { return enumText(value, symbolTexts); }

json toJSON(const EncodedSourceLocation& location)
{
    json object = json::object();
    writeOptional(object, "fileID", location.fileID);
    writeOptional(object, "filePath", location.filePath);
    object["line"] = location.line;
    object["column"] = location.column;
    return object;
}

json toJSON(const EncodedInstant& instant)
{
    // The library makes an object of a braced list when each entry is a pair that starts with a
    // string; otherwise it would become an array.
    return json { { "absolute", instant.absolute }, { "since1970", instant.since1970 } };
}

json toJSON(const EncodedMessage& message)
{
    return json { { "symbol", text(message.symbol) }, { "text", message.text } };
}

json toJSON(const EncodedIssue& issue)
{
    json object = json::object();
    writeOptional(object, "severity", issue.severity);
    writeOptional(object, "isFailure", issue.isFailure);
    object["isKnown"] = issue.isKnown;
    writeOptional(object, "sourceLocation", issue.sourceLocation);
    return object;
}

// A bare string, the counterpart of the read overload for identifiers.
json toJSON(const EncodedTest::ID& id)
{
    return id.stringValue;
}

json toJSON(const EncodedTest& test)
{
    // The order of these assignments does not show in the output, because the library's default
    // object type keeps its keys sorted.
    json object = json::object();
    object["kind"] = text(test.kind);
    object["name"] = test.name;
    writeOptional(object, "displayName", test.displayName);
    object["sourceLocation"] = toJSON(test.sourceLocation);
    object["id"] = toJSON(test.id);
    writeOptional(object, "isParameterized", test.isParameterized);
    writeOptional(object, "tags", test.tags);
    writeOptional(object, "bugs", test.bugs);
    writeOptional(object, "timeLimit", test.timeLimit);
    return object;
}

json toJSON(const EncodedEvent& event)
{
    json object = json::object();
    object["kind"] = text(event.kind);
    object["instant"] = toJSON(event.instant);
    writeOptional(object, "issue", event.issue);
    // Starts as an explicit array so that an event without messages writes []. A default json
    // value is null, which required would refuse on reading back.
    json messages = json::array();
    for (auto& message : event.messages)
        messages.push_back(toJSON(message));
    object["messages"] = std::move(messages);
    writeOptional(object, "testID", event.testID);
    return object;
}

json toJSON(const __CommandLineArguments_v0& arguments)
{
    json object = json::object();
    // Written unconditionally because the reader requires it.
    object["verbosity"] = arguments.verbosity;
    writeOptional(object, "listTests", arguments.listTests);
    writeOptional(object, "filter", arguments.filter);
    writeOptional(object, "skip", arguments.skip);
    writeOptional(object, "repetitions", arguments.repetitions);
    writeOptional(object, "parallel", arguments.parallel);
    writeOptional(object, "eventStreamVersion", arguments.eventStreamVersion);
    return object;
}

template<typename T> Decoded<T> fromJSON(const json& value)
{
    T out { };
    // The empty path stands for the top level, so a direct read reports 'sourceLocation.line'
    // where decodeRecord would report 'payload.sourceLocation.line'.
    if (auto failure = read(value, "", out))
        return *failure;
    return out;
}

// The template's body is visible in this file alone, so other files can link against just the
// types listed here. A newly decodable type needs its own line.
template Decoded<EncodedSourceLocation> fromJSON<EncodedSourceLocation>(const json&);
template Decoded<EncodedInstant> fromJSON<EncodedInstant>(const json&);
template Decoded<EncodedMessage> fromJSON<EncodedMessage>(const json&);
template Decoded<EncodedIssue> fromJSON<EncodedIssue>(const json&);
template Decoded<EncodedTest::ID> fromJSON<EncodedTest::ID>(const json&);
template Decoded<EncodedTest> fromJSON<EncodedTest>(const json&);
template Decoded<EncodedEvent> fromJSON<EncodedEvent>(const json&);
template Decoded<__CommandLineArguments_v0> fromJSON<__CommandLineArguments_v0>(const json&);

std::variant<std::string, EncodingError> encode(const json& value)
{
    // The JSON writer cannot report bad text without exceptions, so the text is checked first.
    if (!hasOnlyValidUTF8(value))
        return EncodingError { "The arguments hold text that is not valid UTF-8 and cannot be written as JSON." };
    // Without arguments dump writes one compact line and escapes line breaks inside strings. A NaN
    // or infinite double comes out as null, which the reader treats as a missing value.
    return value.dump();
}

// Reads kind first, as it decides which type the payload is read as. A line number given as text
// ends in "Expected an integer at 'payload.sourceLocation.line' but found a string."
Decoded<Record> decodeRecord(const json& value)
{
    if (auto failure = expectObject(value, ""))
        return *failure;
    // Read as plain text rather than through an enum table, so an unknown kind gets a message of
    // its own.
    std::string kind;
    if (auto failure = required(value, "", "kind", kind))
        return *failure;
    if (kind == "test") {
        EncodedTest test;
        if (auto failure = required(value, "", "payload", test))
            return *failure;
        return Record { std::move(test) };
    }
    if (kind == "event") {
        EncodedEvent event;
        if (auto failure = required(value, "", "payload", event))
            return *failure;
        return Record { std::move(event) };
    }
    return DecodingError { "Unrecognized record kind '" + kind + "'" };
}

Decoded<Record> decodeRecord(std::span<const uint8_t> bytes)
{
    // The last argument turns exceptions off: bad input gives a discarded value instead of a
    // throw. Empty input is bad too, as is other text after the first value, so the bytes must
    // hold exactly one record.
    auto value = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (value.is_discarded())
        return DecodingError { "The given data was not valid JSON." };
    return decodeRecord(value);
}

} // namespace EventStreamABI
