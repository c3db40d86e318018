// The four input files as planets-db lays them out. The program reads only a
// few fields of each (records/layouts.h); everything else about these files
// belongs to whoever keeps the database, and these are the layouts this tool
// defines and documents in docs/record-files.md. Every field that the program
// reads sits where it expects it; the tool's own fields fill bytes it never
// looks at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/record_keys.h"
#include "files/file_set.h"  // the file names
#include "files/record_file.h"
#include "records/layouts.h"

namespace planets::tools {

inline constexpr std::uint16_t kInputPageSize = 1024;

// OBJECTS.BTV: the object number, signed 32-bit, at offset 0, and nothing
// else. Key 0: the object number, unique, signed order.
inline constexpr std::uint16_t kObjectRecordLength = 4;

// EVENTS.BTV, 96 bytes:
//   0  eventId         signed 32-bit (key 0, unique)       read by the program
//   4  objectNumber    signed 32-bit (key 1, segment 1)
//   8  eventDate       PackedDate                           read by the program
//  12  eventTime       PackedTime                           read by the program
//  16  eventNumber     16-bit (key 1, segment 2)
//  18  townNumber      16-bit                               read by the program
//  36  latitude        PackedAngle                          read by the program
//  40  longitude       PackedAngle                          read by the program
// Bytes 20-35 and 44-95 are zero. Key 1 (object, event) is unique: an object
// has at most one event of each number, the one the program looks up.
inline constexpr std::uint16_t kEventRecordLength = 96;
inline constexpr std::size_t kEventObjectOffset = 4;
inline constexpr std::size_t kEventNumberOffset = 16;

// TOWNS.DSC, 57 bytes:
//   0  townNumber      16-bit (key 0, unique), 1 to 65535
//   2  name            length byte, then up to 45 characters of code page 866
//  48  latitude        PackedAngle                          read by the program
//  52  longitude       PackedAngle                          read by the program
//  56  zero
inline constexpr std::uint16_t kTownRecordLength = 57;
inline constexpr std::size_t kTownNameOffset = 2;
inline constexpr std::size_t kTownNameMaxLength = 45;

// PLANETS.DSC, 32 bytes:
//   0  bodyCode        16-bit (key 0, unique)
//   2  name            length byte, then up to 29 characters of code page 866
inline constexpr std::uint16_t kBodyRecordLength = 32;
inline constexpr std::size_t kBodyNameOffset = 2;
inline constexpr std::size_t kBodyNameMaxLength = 29;

// Defines the key segments of one of the four input files on a RecordFile
// that is about to be created. `fileName` is one of the four input file names
// (kObjectsFileName, kEventsFileName, kTownsFileName, kBodiesFileName).
// Returns the record length, or 0 for a name that is not an input file.
std::uint16_t defineInputKeys(std::string_view fileName, RecordFile& file);

// Event fields of the tool's own.
inline std::int32_t eventObjectNumber(const EventRecord& e) { return loadI32(e.data() + kEventObjectOffset); }
inline std::uint16_t eventNumber(const EventRecord& e) { return loadU16(e.data() + kEventNumberOffset); }
inline void setEventObjectNumber(EventRecord& e, std::int32_t v) { storeI32(e.data() + kEventObjectOffset, v); }
inline void setEventNumber(EventRecord& e, std::uint16_t v) { storeU16(e.data() + kEventNumberOffset, v); }

// Town fields of the tool's own.
inline std::uint16_t townNumber(const TownRecord& t) { return loadU16(t.data()); }
inline void setTownNumber(TownRecord& t, std::uint16_t v) { storeU16(t.data(), v); }
// The name's CP866 characters (a stored length above the field is cut).
std::string townNameCp866(const TownRecord& t);
// REQUIRES: cp866.size() <= kTownNameMaxLength.
void setTownNameCp866(TownRecord& t, std::string_view cp866);

// A length-prefixed string field of `capacity` characters at `offset`.
std::string lengthPrefixedAt(const std::uint8_t* record, std::size_t recordLength, std::size_t offset,
                             std::size_t capacity);
void setLengthPrefixedAt(std::uint8_t* record, std::size_t offset, std::string_view text);

}  // namespace planets::tools
