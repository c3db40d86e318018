#include "run/aspects.h"

#include <cmath>

#include "files/file_keys.h"
#include "run/object_step.h"

namespace planets {

PackedAngle aspectAngle(PackedAngle a, PackedAngle b) {
  double d = std::fabs(packedAngleToDegrees(a) - packedAngleToDegrees(b));
  if (d > 180.0) d = 360.0 - d;
  return degreesToPackedAngle(d);
}

std::int16_t readAspectRecord(RecordFile& aspects, std::int32_t objectNumber,
                              std::uint16_t eventNumber1, std::uint16_t eventNumber2,
                              BodyCode bodyCode1, BodyCode bodyCode2, AspectRecord& aspect) {
  aspects.setKey(0);
  const KeyValue object = KeyValue::i32(objectNumber);
  const KeyValue e1 = KeyValue::u16(eventNumber1);
  const KeyValue e2 = KeyValue::u16(eventNumber2);
  const KeyValue b1 = KeyValue::u16(bodyCode1);
  const KeyValue b2 = KeyValue::u16(bodyCode2);
  aspects.makeKey(object, e1, e2, b1, b2);
  aspect.clear();
  const std::int16_t status = aspects.getEqual();
  if (status == kOk) aspect.assign(aspects.recordBuffer(), aspects.dataLength());
  return status;
}

namespace {

// True when the positions record is stored and its snapshot matches the
// event. Leaves the record in `record`.
bool positionCurrent(StepState& state, std::uint16_t eventNumber, const EventRecord& event,
                     BodyCode bodyCode, PositionRecord& record) {
  return readPositionRecord(state, eventNumber, bodyCode, record) == kOk &&
         placeTimeUnchanged(state, event, record.snapshot());
}

}  // namespace

void processObjectWithAspect(StepState& state) {
  const RunOptions& o = state.options;
  RecordFile& aspects = state.files.aspects;
  AspectRecord& aspect = state.aspect;

  const std::uint64_t pair = UnstoredResults::pairKey(o.eventNumber1, o.eventNumber2, o.bodyCode1, o.bodyCode2);
  bool found = false;
  if (state.unstored.aspectMissing(state.objectNumber, pair)) {
    aspect.clear();
  } else {
    found = readAspectRecord(aspects, state.objectNumber, o.eventNumber1, o.eventNumber2, o.bodyCode1,
                             o.bodyCode2, aspect) == kOk;
  }
  const AspectRecord stored = aspect;
  if (found) {
    // A current aspect ends the step only while both its positions are
    // current too: a run of another pair may have recomputed a position it
    // shares for an event as it stood then, or deleted a cusp whose event
    // had lost its time. Then the stale positions are computed again here,
    // and the aspect from them.
    if (placeTimeUnchanged(state, state.event1, aspect.snapshot1()) &&
        placeTimeUnchanged(state, state.event2, aspect.snapshot2()) &&
        positionCurrent(state, o.eventNumber1, state.event1, o.bodyCode1, state.position1) &&
        positionCurrent(state, o.eventNumber2, state.event2, o.bodyCode2, state.position2)) {
      // Both positions were looked at and found current as well.
      state.counts.current += 2;
      ++state.counts.aspectsCurrent;
      return;
    }
    // An updated aspect keeps its key fields and event identifiers.
  } else {
    aspect.setObjectNumber(state.objectNumber);
    aspect.setEventId1(state.event1.eventId());
    aspect.setEventId2(state.event2.eventId());
    aspect.setEventNumber1(o.eventNumber1);
    aspect.setEventNumber2(o.eventNumber2);
    aspect.setBodyCode1(o.bodyCode1);
    aspect.setBodyCode2(o.bodyCode2);
  }
  aspect.setSnapshot1(takeSnapshot(state, state.event1));
  aspect.setSnapshot2(takeSnapshot(state, state.event2));

  // Only PLANETS.TMP and TOWNS.DSC are used from here to the write, so the
  // position in ASPECTS.TMP is still the lookup's.
  if (computeBodyRecord(state, o.eventNumber1, state.event1, o.bodyCode1, state.position1) ==
          kBodyNotComputable ||
      computeBodyRecord(state, o.eventNumber2, state.event2, o.bodyCode2, state.position2) ==
          kBodyNotComputable) {
    if (found) {
      if (aspects.deleteRecord() == kOk) ++state.counts.deleted;
    }
    return;
  }

  aspect.setGeoAspect(aspectAngle(state.position1.geoLongitude(), state.position2.geoLongitude()));
  aspect.setHelioAspect(aspectAngle(state.position1.helioLongitude(), state.position2.helioLongitude()));

  // Recomputed to the same bytes (only a position was stale): nothing to write.
  if (found && aspect.bytes == stored.bytes) return;
  putRecord(aspects.recordBuffer(), aspects.bufferSize(), aspect.data(), AspectRecord::kSize);
  if (!found) state.unstored.aspectWritten(state.objectNumber, pair);
  if ((found ? aspects.update() : aspects.insert()) == kOk) ++state.counts.aspectsWritten;
}

}  // namespace planets
