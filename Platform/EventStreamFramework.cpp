/*
 * Hands out the entry point for a test run: the installed getter's if there is one, else a
 * built-in that only validates the arguments and calls the completion before it returns. The
 * getter is shared state behind one mutex, so it can be installed and fetched from different
 * threads. Validation stops at the first problem, whose text becomes the error passed to the
 * completion.
 */
#include "Platform/EventStreamFramework.h"

#include <mutex>
#include <nlohmann/json.hpp>

namespace Platform::EventStream {

namespace {

std::mutex getterMutex;
EntryPointGetter& installedGetter()
{
    // Never deleted, so the getter stays usable while other static objects are destroyed at exit.
    static auto* getter = new EntryPointGetter;
    return *getter;
}

bool isStringArray(const nlohmann::json& value)
{
    if (!value.is_array())
        return false;
    for (auto& element : value) {
        if (!element.is_string())
            return false;
    }
    return true;
}

void builtInEntryPoint(std::optional<std::span<const uint8_t>> arguments, RecordHandler, Completion completion)
{
    if (auto problem = validateArguments(arguments)) {
        completion(EntryPointError { *problem });
        return;
    }
    completion(true);
}

} // namespace

std::optional<std::string> validateArguments(std::optional<std::span<const uint8_t>> arguments)
{
    // Absent arguments pass, but a span that is present and empty fails to parse and is refused.
    if (!arguments)
        return std::nullopt;
    auto json = nlohmann::json::parse(arguments->begin(), arguments->end(), nullptr, false);
    if (json.is_discarded())
        return "The arguments are not valid JSON.";
    if (!json.is_object())
        return "The arguments are not a JSON object.";
    auto verbosity = json.find("verbosity");
    // Tests the JSON type, not the value: 1 passes, 1.0 is refused.
    if (verbosity == json.end() || !verbosity->is_number_integer())
        return "The arguments lack an integer 'verbosity'.";
    for (const char* key : { "listTests", "parallel" }) {
        auto it = json.find(key);
        if (it != json.end() && !it->is_null() && !it->is_boolean())
            return std::string("The argument '") + key + "' is not a boolean.";
    }
    for (const char* key : { "filter", "skip" }) {
        auto it = json.find(key);
        if (it != json.end() && !it->is_null() && !isStringArray(*it))
            return std::string("The argument '") + key + "' is not an array of strings.";
    }
    auto repetitions = json.find("repetitions");
    if (repetitions != json.end() && !repetitions->is_null() && !repetitions->is_number_integer())
        return "The argument 'repetitions' is not an integer.";
    auto version = json.find("eventStreamVersion");
    if (version == json.end() || !version->is_string() || version->get<std::string>() != "6.3")
        return "Unsupported event-stream version: expected \"6.3\".";
    return std::nullopt;
}

EntryPoint copyEntryPointV0()
{
    {
        // Held while the getter runs, so a getter must not call this function or the setter: the
        // mutex is not recursive.
        std::lock_guard locker(getterMutex);
        if (installedGetter())
            return installedGetter()();
    }
    return builtInEntryPoint;
}

void setEntryPointGetterForTesting(EntryPointGetter getter)
{
    std::lock_guard locker(getterMutex);
    installedGetter() = std::move(getter);
}

} // namespace Platform::EventStream
