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
