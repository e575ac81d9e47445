#include "Vantrel/ExtractorTable.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace VTR {

namespace {

// A run of record values: first, first + step, ... (count values).
struct ValueRun {
    uint64_t first;
    uint64_t step;
    size_t count;
};

// The engine's offsets, sizes and constants in the order the assembler reads them. Tarnish matches values by
// position only, so reordering, adding or dropping one breaks every later record.
constexpr ValueRun offsetValueRuns[] = {
    { 100, 0, 1 }, // layout version, checked before anything else
    { 0, 0, 2 },
    { 12, 0, 1 },
    // Value encoding.
    { 0xFFFE000000000000, 0, 1 }, // number tag
    { 0xFFFE000000000002, 0, 1 }, // not-cell mask
    { 0x0000000000000002, 0, 1 }, // other tag
    { 0x0000000000000004, 0, 1 }, // boolean tag
    { 0x0000000000000008, 0, 1 }, // undefined tag
    { 0x0000000000000006, 0, 1 }, // false
    { 0x0000000000000007, 0, 1 }, // true
    { 0x000000000000000A, 0, 1 }, // undefined
    { 0x0000000000000002, 0, 1 }, // null
    { 0x7FFFFFFFFFFFFFFF, 0, 1 }, // largest signed word
    { 0x8000000000000000, 0, 1 }, // sign bit
    { 0xFFFFFFFFFFFFFFFF, 0, 1 }, // all ones
    { 0x000000007FFFFFFF, 0, 1 }, // largest int32
    { 0xFFFFFFFF80000000, 0, 1 }, // smallest int32, sign-extended
    { 0x00000000FFFFFFFF, 0, 1 }, // low half mask
    // Layout.
    { 0, 8, 128 }, // call frame slot offsets
    { 16, 8, 256 }, // object field offsets
    { 0, 1, 512 }, // bytecode opcode numbers
    { 8, 8, 488 }, // structure sizes
};

constexpr size_t offsetRecordCount = 1403;
constexpr size_t offsetTableWordCount = 2 + 3 * offsetRecordCount;

constexpr size_t countValues()
{
    size_t count = 0;
    for (auto& run : offsetValueRuns)
        count += run.count;
    return count;
}
static_assert(countValues() == offsetRecordCount, "the assembler expects exactly this many records");

constexpr std::array<uint64_t, offsetTableWordCount> makeOffsetExtractorTable()
{
    std::array<uint64_t, offsetTableWordCount> words {};
    size_t index = 0;
    words[index++] = extractorHeaderWord0;
    words[index++] = extractorHeaderWord1;
    for (auto& run : offsetValueRuns) {
        for (size_t i = 0; i < run.count; ++i) {
            words[index++] = extractorRecordMarker0;
            words[index++] = extractorRecordMarker1;
            words[index++] = run.first + i * run.step;
        }
    }
    return words;
}

} // namespace

struct MirketOffsetsExtractor {
    static const void* dummy();
};

const void* MirketOffsetsExtractor::dummy()
{
    // Built at compile time so the table is plain read-only data; Tarnish reads it out of the executable and
    // nothing reads it at run time, hence "used".
    VTR_EXTRACTOR_TABLE static constexpr std::array<uint64_t, offsetTableWordCount> offsetExtractorTable = makeOffsetExtractorTable();
    return offsetExtractorTable.data();
}

} // namespace VTR

int main()
{
    // A failed print is not an error of this tool.
    printf("%p\n", VTR::MirketOffsetsExtractor::dummy());
    return 0;
}
