/*
 * Brings the position records of one object up to date. An event yields a place (its own
 * coordinates or its town's), and place, date and time form a snapshot that is compared with the
 * stored one. On a difference or a missing record the result comes from the records computed ahead
 * or from fillPosition, and is then inserted, updated or, if not computable, removed.
 * UnstoredResults spares lookups in files that began empty by remembering the current object's
 * written keys, which works only while object numbers do not go down.
 */
#include "run/object_step.h"

#include "console/screen.h"
#include "run/aspects.h"
#include "run/body_codes.h"
#include "files/file_keys.h"

namespace planets {

namespace {

constexpr std::uint16_t kEventsByObjectKey = 1;

// The event's own coordinates, or its town's.
EventPlace placeOf(RecordFile& towns, const EventRecord& event) {
  if (event.townNumber() == 0) return {event.longitude(), event.latitude()};
  TownRecord town;
  readTown(towns, event.townNumber(), town);  // a missing town reads as 0, 0
  return {town.longitude(), town.latitude()};
}

// Unlike the overload above, this goes through the towns already known to the step, so bodies of
// the same event do not each cause a town lookup.
EventPlace placeOf(StepState& state, const EventRecord& event) {
  if (event.townNumber() == 0) return {event.longitude(), event.latitude()};
  return state.towns.place(state.knownTowns, event.townNumber());
}

bool sameDateAndTime(const EventRecord& event, const PlaceTimeSnapshot& snapshot) {
  return event.eventDate() == snapshot.eventDate() && event.eventTime() == snapshot.eventTime();
}

// Coordinates are compared, not town numbers: correcting a town's coordinates makes the results
// that depend on it out of date, while moving an event to another town at the same coordinates
// does not.
bool samePlace(EventPlace place, const PlaceTimeSnapshot& snapshot) {
  return place.longitude == snapshot.longitude() && place.latitude == snapshot.latitude();
}

PlaceTimeSnapshot snapshotOf(const EventRecord& event, EventPlace place) {
  PlaceTimeSnapshot snapshot;
  snapshot.setEventDate(event.eventDate());
  snapshot.setEventTime(event.eventTime());
  snapshot.setLongitude(place.longitude);
  snapshot.setLatitude(place.latitude);
  return snapshot;
}

// Expects the key to be set and built by the caller. The record is cleared first, so after a
// failed lookup it holds zeros rather than the previous contents; the 0, 0 of a missing town rests
// on this.
template <class Record>
std::int16_t getEqual(RecordFile& file, Record& record) {
  record.clear();
  const std::int16_t status = file.getEqual();
  if (status == kOk) record.assign(file.recordBuffer(), file.dataLength());
  return status;
}

// Why a record could not be computed, for the run's summary.
void countNotComputable(StepCounts& counts, const PositionRecord& record, Method method) {
  ++counts.notComputable;
  // The order of the tests decides the reason, and one reason is counted per record: a house
  // record with a zero time counts under noTime even when its place would not do either.
  if (bodyCodeMeaning(record.bodyCode(), method) == BodyCodeMeaning::outsideTable) {
    ++counts.outOfTable;
  } else if (bodyKind(record.bodyCode()) == kKindHouses && record.snapshot().eventTime() == PackedTime{}) {
    ++counts.noTime;
  } else if (bodyKind(record.bodyCode()) == kKindHouses && !housesComputable(record)) {
    ++counts.noPlace;
  } else if (bodyKind(record.bodyCode()) != kKindHouses) {
    // A body or a star the table holds: its theory has no position at that
    // date (the modern Pluto's integration spans 999 to 3007).
    ++counts.outOfSpan;
  } else {
    // The house system has no cusp there; nothing else fails for a body
    // that its table holds.
    ++counts.beyondPolar;
  }
}

// The record computed ahead for exactly this input, copied into `record`.
bool takeComputedAhead(AheadRecords& ahead, PositionRecord& record, bool& computed) {
  // The search starts behind the last match and wraps round: with count 10 and next 8 it tries 8,
  // 9, 0, 1 and so on. Bodies asked for in order match at the first try. next may equal count
  // after a match on the last record; the remainder brings it back to 0.
  for (std::size_t seen = 0; seen < ahead.count; ++seen) {
    const std::size_t i = (ahead.next + seen) % ahead.count;
    const AheadRecord& r = ahead.first[i];
    if (r.input.bytes == record.bytes) {
      record = r.result;
      // A worker's "not computable" is taken as well, so the writer does not repeat a computation
      // that has already failed.
      computed = r.computed;
      ahead.next = i + 1;
      ++ahead.taken;
      return true;
    }
  }
  return false;
}

}  // namespace

std::int16_t readEvent(RecordFile& events, std::int32_t objectNumber, std::uint16_t eventNumber,
                       EventRecord& event) {
  events.setKey(kEventsByObjectKey);
  const KeyValue object = KeyValue::i32(objectNumber);
  const KeyValue number = KeyValue::u16(eventNumber);
  events.makeKey(object, number);
  return getEqual(events, event);
}

std::int16_t readTown(RecordFile& towns, std::uint16_t townNumber, TownRecord& town) {
  towns.setKey(0);
  const KeyValue number = KeyValue::u16(townNumber);
  towns.makeKey(number);
  return getEqual(towns, town);
}

std::int16_t readPositionRecord(RecordFile& positions, std::int32_t objectNumber,
                                std::uint16_t eventNumber, BodyCode bodyCode, PositionRecord& record) {
  positions.setKey(0);
  const KeyValue object = KeyValue::i32(objectNumber);
  const KeyValue number = KeyValue::u16(eventNumber);
  const KeyValue body = KeyValue::u16(bodyCode);
  positions.makeKey(object, number, body);
  return getEqual(positions, record);
}

std::int16_t readPositionRecord(StepState& state, std::uint16_t eventNumber, BodyCode bodyCode,
                                PositionRecord& record) {
  // Gives the same outcome as a failed lookup, a cleared record and kNoSuchKey, without touching
  // the file.
  if (state.unstored.positionMissing(state.objectNumber, eventNumber, bodyCode)) {
    record.clear();
    return kNoSuchKey;
  }
  return readPositionRecord(state.files.positions, state.objectNumber, eventNumber, bodyCode, record);
}

void UnstoredResults::begin(bool positionsEmpty, bool aspectsEmpty) {
  positionsEmpty_ = positionsEmpty;
  aspectsEmpty_ = aspectsEmpty;
  started_ = false;
  positions_.clear();
  aspects_.clear();
}

// Tells whether the remembered keys may be relied on for this object, and moves on to a new one.
// With objects 5, 7, 6 the keys of 5 are dropped at 7; at 6 both flags go off, and the files are
// asked from then on until begin is called again.
bool UnstoredResults::atObject(std::int32_t object) {
  if (!positionsEmpty_ && !aspectsEmpty_) return false;
  if (started_ && object == object_) return true;
  if (started_ && object < object_) {
    // An earlier object again: its keys are no longer remembered.
    positionsEmpty_ = aspectsEmpty_ = false;
    return false;
  }
  started_ = true;
  object_ = object;
  positions_.clear();
  aspects_.clear();
  return true;
}

bool UnstoredResults::holds(const std::vector<std::uint64_t>& keys, std::uint64_t key) {
  for (const std::uint64_t k : keys)
    if (k == key) return true;
  return false;
}

// True means the record is certainly not in the file; false only means that the file must be
// asked. The key holds the event number above the 16 bits of the body code: event 2 and body 3
// give 2 * 65536 + 3 = 131075.
bool UnstoredResults::positionMissing(std::int32_t object, std::uint16_t eventNumber, BodyCode body) {
  return atObject(object) && positionsEmpty_ && !holds(positions_, std::uint64_t{eventNumber} << 16 | body);
}

// Has to be called for each new record: otherwise a second request for the same event and body
// within the object would be told it is missing, and would lead to another insert.
void UnstoredResults::positionWritten(std::int32_t object, std::uint16_t eventNumber, BodyCode body) {
  if (atObject(object) && positionsEmpty_) positions_.push_back(std::uint64_t{eventNumber} << 16 | body);
}

// Each part has its own 16 bits, so 1, 2, 3, 4 give 0x0001000200030004. The order counts: swapping
// the events or the bodies gives another key.
std::uint64_t UnstoredResults::pairKey(std::uint16_t event1, std::uint16_t event2, BodyCode body1, BodyCode body2) {
  return std::uint64_t{event1} << 48 | std::uint64_t{event2} << 32 | std::uint64_t{body1} << 16 | body2;
}

bool UnstoredResults::aspectMissing(std::int32_t object, std::uint64_t pair) {
  return atObject(object) && aspectsEmpty_ && !holds(aspects_, pair);
}

void UnstoredResults::aspectWritten(std::int32_t object, std::uint64_t pair) {
  if (atObject(object) && aspectsEmpty_) aspects_.push_back(pair);
}

EventPlace KnownTowns::place(TownsCache& towns, std::uint16_t townNumber) {
  for (std::size_t i = 0; i < count_; ++i) {
    if (known_[i].number == townNumber) return known_[i].place;
  }
  TownRecord town;
  const std::int16_t status = towns.find(townNumber, town);  // a missing town reads as 0, 0
  const EventPlace place{town.longitude(), town.latitude()};
  // A missing town is remembered like a found one, with its 0, 0. Any other status sets failed_
  // and is not remembered, so the next call asks again. Once the table is full, further towns go
  // through the cache each time.
  if (status != kOk && status != kNoSuchKey) {
    failed_ = true;
  } else if (count_ < known_.size()) {
    known_[count_++] = {townNumber, place};
  }
  return place;
}

bool placeTimeUnchanged(RecordFile& towns, const EventRecord& event, const PlaceTimeSnapshot& snapshot) {
  // Date and time are compared first, so the town is looked up only when they agree.
  return sameDateAndTime(event, snapshot) && samePlace(placeOf(towns, event), snapshot);
}

PlaceTimeSnapshot takeSnapshot(RecordFile& towns, const EventRecord& event) {
  return snapshotOf(event, placeOf(towns, event));
}

bool placeTimeUnchanged(StepState& state, const EventRecord& event, const PlaceTimeSnapshot& snapshot) {
  return sameDateAndTime(event, snapshot) && samePlace(placeOf(state, event), snapshot);
}

PlaceTimeSnapshot takeSnapshot(StepState& state, const EventRecord& event) {
  return snapshotOf(event, placeOf(state, event));
}

// A stored record with an unchanged snapshot is left alone. A changed one is recomputed and
// updated, or deleted when it can no longer be computed; a missing one is inserted, or nothing is
// written. Either way `record` is left filled for the caller.
int computeBodyRecord(StepState& state, std::uint16_t eventNumber, const EventRecord& event,
                      BodyCode bodyCode, PositionRecord& record) {
  RecordFile& positions = state.files.positions;
  const bool found = readPositionRecord(state, eventNumber, bodyCode, record) == kOk;
  if (found) {
    if (placeTimeUnchanged(state, event, record.snapshot())) {
      state.screen.write(" Exit ");
      ++state.counts.current;
      return kBodyStored;
    }
    // An updated record keeps the event identifier and key it was stored with.
  } else {
    record.setObjectNumber(state.objectNumber);
    record.setEventId(event.eventId());
    record.setEventNumber(eventNumber);
    record.setBodyCode(bodyCode);
  }
  // Must come before the computation: the snapshot is part of the bytes compared with the records
  // computed ahead, and fillPosition works from the record itself.
  record.setSnapshot(takeSnapshot(state, event));

  bool computed = false;
  if (!takeComputedAhead(state.ahead, record, computed)) {
    computed = fillPosition(record, state.houseSystem, state.options.method, state.cusps);
  }
  if (!computed) {
    // The stored result no longer stands for this event: remove it. The file's
    // position is still the lookup's, since only TOWNS.DSC was used since.
    countNotComputable(state.counts, record, state.options.method);
    if (found) {
      if (positions.deleteRecord() == kOk) ++state.counts.deleted;
    }
    return kBodyNotComputable;
  }

  putRecord(positions.recordBuffer(), positions.bufferSize(), record.data(), PositionRecord::kSize);
  // Counted only once stored: a write that failed stops the run, and the
  // summary must not count it among the results.
  if (!found) state.unstored.positionWritten(state.objectNumber, eventNumber, bodyCode);
  if ((found ? positions.update() : positions.insert()) == kOk) ++state.counts.computed;
  return kBodyStored;
}

// Sets the same fields as computeBodyRecord does for a record not found, on a cleared record. The
// two must stay in step: a field set in only one of them would make the byte comparison fail, and
// the work done ahead would go unused.
PositionRecord newRecordInput(std::int32_t objectNumber, std::uint16_t eventNumber, const EventRecord& event,
                              BodyCode bodyCode, KnownTowns& known, TownsCache& towns) {
  PositionRecord record;
  record.clear();
  record.setObjectNumber(objectNumber);
  record.setEventId(event.eventId());
  record.setEventNumber(eventNumber);
  record.setBodyCode(bodyCode);
  const EventPlace place =
      event.townNumber() == 0 ? EventPlace{event.longitude(), event.latitude()} : known.place(towns, event.townNumber());
  record.setSnapshot(snapshotOf(event, place));
  return record;
}

void processObject(StepState& state) {
  if (state.options.secondPair) {
    processObjectWithAspect(state);
    return;
  }
  // The returned outcome is not needed here, since the counts already hold it.
  computeBodyRecord(state, state.options.eventNumber1, state.event1, state.options.bodyCode1,
                    state.position1);
}

}  // namespace planets
