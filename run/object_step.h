// The per-object step: reads an object's events, finds the stored positions
// (and aspect) records, decides whether they are still current, recomputes
// them with the computation the body code selects, and inserts, updates or
// deletes them in PLANETS.TMP and ASPECTS.TMP.
//
// A stored result carries a snapshot of the date, time and place it was
// computed from; it is recomputed only when the event's date, time or place
// (its own coordinates, or those of its town) differ from that snapshot.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "astro/houses/houses.h"
#include "files/record_file.h"
#include "files/towns_cache.h"
#include "records/layouts.h"
#include "run/command_line.h"
#include "run/compute_ahead.h"

namespace planets {

class Screen;

// The four files the step reads and writes (OBJECTS.BTV and PLANETS.DSC are
// the run loop's).
struct StepFiles {
  RecordFile& events;     // EVENTS.BTV, looked up by key 1 (object, event number)
  RecordFile& towns;      // TOWNS.DSC, key 0 (town number)
  RecordFile& positions;  // PLANETS.TMP, key 0 (object, event number, body code)
  RecordFile& aspects;    // ASPECTS.TMP, key 0 (object, events, body codes)
};

// What the step did with the bodies it was given, for the run's summary.
struct StepCounts {
  std::int64_t computed = 0;       // computed and written
  std::int64_t current = 0;        // found current and left alone
  std::int64_t notComputable = 0;  // nothing stored, for one of the reasons below
  std::int64_t noTime = 0;         //   a house cusp for an event without a time (00:00:00.00)
  std::int64_t noPlace = 0;        //   a house cusp for an event at longitude or latitude 0
  std::int64_t beyondPolar = 0;    //   a cusp the house system cannot give there (near the poles)
  std::int64_t outOfTable = 0;     //   a body number its kind's table does not hold
  std::int64_t outOfSpan = 0;      //   a date outside the years the method's theories cover
  std::int64_t deleted = 0;        // stale records removed (positions and aspects)
  std::int64_t aspectsWritten = 0;  // aspects computed and written
  std::int64_t aspectsCurrent = 0;  // aspects found current and left alone
};

// An event's place: its own coordinates, or its town's.
struct EventPlace {
  PackedAngle longitude;
  PackedAngle latitude;
};

// The towns looked up in the current object's step. Nothing a step does
// writes TOWNS.DSC, so a town looked up again for the same object gives the
// same place: the pair step needs each event's place up to four times (the
// aspect's two snapshots and each position's), a chart once per body. The
// run loop forgets them before every object; the run's towns in memory
// (files/towns_cache.h) are dropped when another program changes TOWNS.DSC,
// so such a change is seen from the next object on that a read of the file
// would show it to. Every snapshot of one object has the same place.
class KnownTowns {
 public:
  void forget() {
    count_ = 0;
    failed_ = false;
  }
  // A lookup since the last forget() failed (neither found nor missing).
  bool failed() const { return failed_; }
  // The town's place, looked up in the run's towns the first time in the
  // step. A missing town is (0, 0); a lookup that failed is not kept.
  EventPlace place(TownsCache& towns, std::uint16_t townNumber);

 private:
  struct Known {
    std::uint16_t number = 0;
    EventPlace place;
  };
  std::array<Known, 2> known_{};  // a step reads at most two events
  std::size_t count_ = 0;
  bool failed_ = false;
};

// The result keys a run knows are not stored without looking them up. A
// result file that held no record when the walk began holds, later in the
// run, only what this run wrote: the run lock keeps every other writer of
// the data directory's result files out until the run ends (the host only
// reads them). The walk meets the objects in ascending number, and every
// result key begins with the object, so a key of the current object can
// only have been written at this same object: those few keys (a pair
// naming one event and body twice, a chart naming a body twice) are
// remembered, and every other key is answered "not stored" at once. An
// object number below the one before (a host's objects file ordered
// otherwise) ends the knowledge: every lookup from then on goes to the file.
class UnstoredResults {
 public:
  // At the start of the walk: which result files held no record.
  void begin(bool positionsEmpty, bool aspectsEmpty);
  // True when the positions record (object, event, body) is surely not in
  // PLANETS.TMP; remembers the object.
  bool positionMissing(std::int32_t object, std::uint16_t eventNumber, BodyCode body);
  // Before an insert into PLANETS.TMP.
  void positionWritten(std::int32_t object, std::uint16_t eventNumber, BodyCode body);
  // The same for ASPECTS.TMP, whose key is (object, events, bodies).
  bool aspectMissing(std::int32_t object, std::uint64_t pair);
  void aspectWritten(std::int32_t object, std::uint64_t pair);
  // The events and bodies of an aspect's key in one number.
  static std::uint64_t pairKey(std::uint16_t event1, std::uint16_t event2, BodyCode body1, BodyCode body2);

 private:
  // False once the object numbers went down; clears the keys of a new object.
  bool atObject(std::int32_t object);
  static bool holds(const std::vector<std::uint64_t>& keys, std::uint64_t key);

  bool positionsEmpty_ = false;
  bool aspectsEmpty_ = false;
  bool started_ = false;
  std::int32_t object_ = 0;
  std::vector<std::uint64_t> positions_;  // written at the current object: event << 16 | body
  std::vector<std::uint64_t> aspects_;
};

// Program-wide working state of the step, overwritten for every object.
struct StepState {
  StepState(const RunOptions& o, std::int16_t system, StepFiles f, Screen& s)
      : options(o), houseSystem(system), files(f), screen(s), knownTowns(f.towns) {}

  const RunOptions& options;
  std::int16_t houseSystem;
  StepFiles files;
  Screen& screen;
  TownsCache knownTowns;  // the towns of TOWNS.DSC read in the run so far

  std::int32_t objectNumber = 0;  // the current object
  EventRecord event1;
  EventRecord event2;
  PositionRecord position1;
  PositionRecord position2;
  AspectRecord aspect;
  CuspTable cusps;  // the house computation's last result
  KnownTowns towns;  // forgotten before every object
  UnstoredResults unstored;  // set by the run loop before the first object
  StepCounts counts;  // summed over the whole run
  // The current object's records computed ahead by worker threads (none
  // with one thread, or for a batch the run loop did not compute ahead).
  AheadRecords ahead;
};

// computeBodyRecord's results.
inline constexpr int kBodyStored = 0;          // computed and written, or found current
inline constexpr int kBodyNotComputable = -1;  // nothing stored; a stale record was deleted

// Clears `event`, looks up EVENTS.BTV by key 1 with (object, eventNumber) and
// on status 0 copies the returned record in. Returns the lookup's status (4
// when the object has no such event).
std::int16_t readEvent(RecordFile& events, std::int32_t objectNumber, std::uint16_t eventNumber,
                       EventRecord& event);

// Clears `town` and looks up TOWNS.DSC by key 0. A missing town leaves it all
// zero, so its coordinates read as 0.
std::int16_t readTown(RecordFile& towns, std::uint16_t townNumber, TownRecord& town);

// Clears `record` and looks up PLANETS.TMP by key 0. On status 0 the stored
// record is copied in, and the file's position is on it for update or delete.
std::int16_t readPositionRecord(RecordFile& positions, std::int32_t objectNumber,
                                std::uint16_t eventNumber, BodyCode bodyCode, PositionRecord& record);

// The same inside a step: a record the run knows is not stored is not
// looked up (status kNoSuchKey, `record` cleared).
std::int16_t readPositionRecord(StepState& state, std::uint16_t eventNumber, BodyCode bodyCode,
                                PositionRecord& record);

// True when the event's date, time and place equal the snapshot byte for
// byte. The place is the event's own coordinates when its town number is 0,
// else the town's (a missing town counts as 0, 0).
bool placeTimeUnchanged(RecordFile& towns, const EventRecord& event, const PlaceTimeSnapshot& snapshot);

// The event's date, time and place as a snapshot (longitude first).
PlaceTimeSnapshot takeSnapshot(RecordFile& towns, const EventRecord& event);

// The same two inside a step: the town of the event is looked up once per
// object (state.towns).
bool placeTimeUnchanged(StepState& state, const EventRecord& event, const PlaceTimeSnapshot& snapshot);
PlaceTimeSnapshot takeSnapshot(StepState& state, const EventRecord& event);

// Keeps the positions record of (current object, eventNumber, bodyCode)
// current: writes " Exit " and leaves the file alone when the stored record
// is current; otherwise fills the record afresh and updates or inserts it.
// The record stays in `record` either way. Returns kBodyNotComputable when
// the body cannot be computed for this event (a house cusp without time or
// place, a number outside its table): nothing is stored, and a record found
// stored for it is deleted.
int computeBodyRecord(StepState& state, std::uint16_t eventNumber, const EventRecord& event,
                      BodyCode bodyCode, PositionRecord& record);

// The record computeBodyRecord fills for (objectNumber, eventNumber,
// bodyCode) when none is stored: its input to the computation, for the
// workers that compute ahead. The event's town is looked up through `known`.
PositionRecord newRecordInput(std::int32_t objectNumber, std::uint16_t eventNumber, const EventRecord& event,
                              BodyCode bodyCode, KnownTowns& known, TownsCache& towns);

// The step for the current object, whose events the run loop has read into
// event1 (and event2 with a second pair).
void processObject(StepState& state);

}  // namespace planets
