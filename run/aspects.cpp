#include "run/aspects.h"

#include <cmath>

#include "run/file_keys.h"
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
  aspects.makeKey(object.data(), e1.data(), e2.data(), b1.data(), b2.data());
  aspect.clear();
  const std::int16_t status = aspects.perform(kOpGetEqual);
  if (status == kStatusOk) aspect.assign(aspects.recordBuffer(), aspects.dataLength());
  return status;
}

void processObjectWithAspect(StepState& state) {
  const RunOptions& o = state.options;
  RecordFile& aspects = state.files.aspects;
  AspectRecord& aspect = state.aspect;

  const bool found = readAspectRecord(aspects, state.objectNumber, o.eventNumber1, o.eventNumber2,
                                      o.bodyCode1, o.bodyCode2, aspect) == kStatusOk;
  if (found) {
    // A current aspect ends the step: its positions were current with it.
    if (placeTimeUnchanged(state.files.towns, state.event1, aspect.snapshot1()) &&
        placeTimeUnchanged(state.files.towns, state.event2, aspect.snapshot2())) {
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
  aspect.setSnapshot1(takeSnapshot(state.files.towns, state.event1));
  aspect.setSnapshot2(takeSnapshot(state.files.towns, state.event2));

  // Only PLANETS.TMP and TOWNS.DSC are used from here to the write, so the
  // position in ASPECTS.TMP is still the lookup's.
  if (computeBodyRecord(state, o.eventNumber1, state.event1, o.bodyCode1, state.position1) ==
          kBodyNotComputable ||
      computeBodyRecord(state, o.eventNumber2, state.event2, o.bodyCode2, state.position2) ==
          kBodyNotComputable) {
    if (found) aspects.deleteRecord();
    return;
  }

  aspect.setGeoAspect(aspectAngle(state.position1.geoLongitude(), state.position2.geoLongitude()));
  aspect.setHelioAspect(aspectAngle(state.position1.helioLongitude(), state.position2.helioLongitude()));

  putRecord(aspects.recordBuffer(), aspects.bufferSize(), aspect.data(), AspectRecord::kSize);
  if (found) {
    aspects.update();
  } else {
    aspects.insert();
  }
}

}  // namespace planets
