// Aspect records: the angular distance of two bodies' longitudes, each at its
// own event of the same object, kept in ASPECTS.TMP with snapshots of both
// events.
#pragma once

#include <cstdint>

#include "files/record_file.h"
#include "records/layouts.h"
#include "records/packed.h"

namespace planets {

struct StepState;

// Angular distance of two ecliptic longitudes in [0, 360): |a - b| folded
// into 0..180 degrees (exactly 180 stays 180), truncated to whole seconds.
PackedAngle aspectAngle(PackedAngle a, PackedAngle b);

// Clears `aspect` and looks up ASPECTS.TMP by key 0 with the five values in
// this order. On status 0 the stored record is copied in and the file's
// position is on it.
std::int16_t readAspectRecord(RecordFile& aspects, std::int32_t objectNumber,
                              std::uint16_t eventNumber1, std::uint16_t eventNumber2,
                              BodyCode bodyCode1, BodyCode bodyCode2, AspectRecord& aspect);

// The second-pair step for the current object: both positions records and
// the aspect record between them. An aspect record whose snapshots are
// current ends the step when both positions records are found current too
// (nothing written, no " Exit "); otherwise the stale positions are computed
// again and then the aspect, which is rewritten only when its bytes change.
void processObjectWithAspect(StepState& state);

}  // namespace planets
