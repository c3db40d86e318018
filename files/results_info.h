// PLANETS.INF: what the stored results depend on beyond their own snapshots.
// A positions or aspect record carries the date, time and place it was
// computed from; a house cusp depends on the house system as well, which is
// a setting of the base (byte 219 of ORNICA.CFG), not of the event. This
// small record file beside the result files keeps the house system that the
// stored cusps were computed with. It is a record file of the record manager
// like the result files, so every engine keeps it, a server's too.
//
//   16-byte records, one per item, key 0 = the item number (2 bytes, binary,
//   no duplicates):
//     offset 0, 2 bytes: item number, unsigned
//     offset 2, 4 bytes: value, signed
//     offset 6, 10 bytes: zero
//   item 1: the house-system number of every kind-2 record of PLANETS.TMP
//           and every aspect in ASPECTS.TMP that involves one
//   item 2: the computation method (records/method.h: 0 classical,
//           1 modern) of every kind-1, kind-2 and kind-5 record of
//           PLANETS.TMP and every aspect that involves one; no item means
//           classical, as every result a host's base holds
//   item 3: the revision of the modern method (kModernRevision) the modern
//           results were computed by; no item is revision 0, before any
//           was recorded
#pragma once

#include <cstdint>

#include "records/method.h"
#include "files/record_file.h"

namespace planets {

inline constexpr const char* kResultsInfoFileName = "PLANETS.INF";
inline constexpr std::uint16_t kResultsInfoRecordLength = 16;
inline constexpr std::uint16_t kInfoItemHouseSystem = 1;
inline constexpr std::uint16_t kInfoItemMethod = 2;
inline constexpr std::uint16_t kInfoItemModernRevision = 3;

// Adds key 0 (the item number) to a file that is about to be created.
void addResultsInfoKeys(RecordFile& file);

// What keeping the cusps to the configured house system did at the opening
// of a file set: nothing, or the deletion of the cusps of another system (or
// of cusps whose system was never recorded) and of the aspects made from them.
struct HouseSystemChange {
  bool changed = false;          // the old cusps went and the new system is recorded
  bool recorded = false;         // a system was recorded before (`from`)
  std::int16_t from = 0;
  std::int16_t to = 0;
  std::int64_t positionsDeleted = 0;
  std::int64_t aspectsDeleted = 0;
};

// Keeps the stored cusps those of `houseSystem`. When PLANETS.INF records
// another system, or none (results stored before the file existed), one
// transaction of the record manager deletes every kind-2 record of
// PLANETS.TMP and every aspect of ASPECTS.TMP that involves one, and records
// the system; the deleted cusps are computed again when their bodies are next
// run. Nothing is done when the system recorded is this one, or when the
// result files have another record layout (they are not ours to change).
// Returns false when a record-manager call failed; the error policy has
// reported it, and the transaction is not committed. `change` says what was
// done once the transaction is committed.
bool keepCuspsOfHouseSystem(RecordFile& positions, RecordFile& aspects, RecordFile& info,
                            std::int16_t houseSystem, HouseSystemChange& change);

// What keeping the results to the base's method did at the opening of a file
// set: nothing, or the deletion of the bodies, cusps and stars of the other
// method and of the aspects made from them.
struct MethodChange {
  bool changed = false;  // the old results went and the method is recorded
  Method from = Method::classical;
  Method to = Method::classical;
  // Both modern, of two revisions: the stored results were of `fromRevision`.
  bool revised = false;
  std::int32_t fromRevision = 0;
  std::int64_t positionsDeleted = 0;
  std::int64_t aspectsDeleted = 0;
};

// Keeps the stored bodies (kind 1), cusps (kind 2) and stars (kind 5) those
// of `method`. When PLANETS.INF records another method (no item counts as
// classical), one transaction deletes every such record of PLANETS.TMP and
// every aspect that involves one, and records the method; a classical base
// whose file records none is left as it is. Records of the kinds that
// compute nothing stay. Nothing is done either when the result files
// have another record layout. A method value the program does not know
// counts as another method. Modern results of another revision of the
// method than kModernRevision (none recorded counts as 0) go the same way,
// and the revision is recorded. Returns false when a record-manager call
// failed (reported by the error policy; nothing committed).
bool keepResultsOfMethod(RecordFile& positions, RecordFile& aspects, RecordFile& info, Method method,
                         MethodChange& change);

}  // namespace planets
