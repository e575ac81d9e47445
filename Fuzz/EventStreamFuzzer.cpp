// Feeds arbitrary bytes to the event-stream record decoder, which reads what another program writes. Any
// input must end in a record or a decoding error, never in a crash or a hang; a record written back and read
// again must be the same record.
#include "Runner/EventStreamABI.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <variant>

using namespace EventStreamABI;

static Decoded<Record> readBack(const char* kind, const nlohmann::json& payload)
{
    auto written = encode(nlohmann::json { { "kind", kind }, { "payload", payload } });
    if (auto* failure = std::get_if<EncodingError>(&written)) {
        std::fprintf(stderr, "a decoded record cannot be written: %s\n", failure->description.c_str());
        std::abort();
    }
    auto& text = std::get<std::string>(written);
    return decodeRecord(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto decoded = decodeRecord(std::span<const uint8_t>(data, size));
    auto* record = std::get_if<Record>(&decoded);
    if (!record)
        return 0;
    bool same = false;
    if (auto* test = std::get_if<EncodedTest>(&record->kind)) {
        auto again = readBack("test", toJSON(*test));
        auto* reread = std::get_if<Record>(&again);
        same = reread && std::holds_alternative<EncodedTest>(reread->kind) && std::get<EncodedTest>(reread->kind) == *test;
    } else {
        auto& event = std::get<EncodedEvent>(record->kind);
        auto again = readBack("event", toJSON(event));
        auto* reread = std::get_if<Record>(&again);
        same = reread && std::holds_alternative<EncodedEvent>(reread->kind) && std::get<EncodedEvent>(reread->kind) == event;
    }
    if (!same) {
        std::fprintf(stderr, "a record written back reads as another\n");
        std::abort();
    }
    return 0;
}
