#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace Platform::EventStream {

// The event-stream test framework's version-0 interface. The entry point takes the JSON arguments (possibly
// absent) and a record handler, and completes once with a verdict or an error. The handler may be called from
// any thread, also concurrently, until the entry point completes; the record bytes live only during the call.
struct EntryPointError {
    std::string description;
};
using EntryPointResult = std::variant<bool, EntryPointError>;
using RecordHandler = std::function<void(std::span<const uint8_t> record)>;
using Completion = std::function<void(EntryPointResult)>;
using EntryPoint = std::function<void(std::optional<std::span<const uint8_t>> arguments, RecordHandler, Completion)>;
using EntryPointGetter = std::function<EntryPoint()>;

// The exported getter. Unless a replacement was installed it gives the built-in framework, which checks the
// arguments, declares no test and completes with success; it never sends a test record.
EntryPoint copyEntryPointV0();

// Replaces what copyEntryPointV0 gives, for programs that drive a fake framework. Install it before the first run.
void setEntryPointGetterForTesting(EntryPointGetter);

// The built-in framework's check of the arguments; gives the first problem found.
std::optional<std::string> validateArguments(std::optional<std::span<const uint8_t>> arguments);

} // namespace Platform::EventStream
