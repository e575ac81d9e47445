#pragma once

#include <cstdint>

// Words shared by the tables that the offline assembler Tarnish reads out of a built executable. Tarnish
// finds a table by its two header words and, in an offsets table, each value behind its two record markers,
// so these must never change.
namespace VTR {

inline constexpr uint64_t extractorHeaderWord0 = 0x2E43FD66;
inline constexpr uint64_t extractorHeaderWord1 = 0x4379BFBA;
inline constexpr uint64_t extractorRecordMarker0 = 0x5C577AC7;
inline constexpr uint64_t extractorRecordMarker1 = 0x0FF5E755;

} // namespace VTR

// What every table carries: "used", since nothing reads it at run time, and no address-sanitizer padding, which
// clang counts in the symbol's size and would make Tarnish read past the table.
#if defined(__clang__)
#define VTR_EXTRACTOR_TABLE [[gnu::used, clang::no_sanitize("address")]]
#else
#define VTR_EXTRACTOR_TABLE [[gnu::used]]
#endif
