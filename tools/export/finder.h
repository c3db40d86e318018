// The search the result keys exist for: which objects have a body, at a given
// event, within a range of longitude. It goes through key 1 (geocentric
// longitude) or key 2 (heliocentric) of PLANETS.TMP, whose segments are the
// event number, the body code and the packed longitude: one positioned read
// to the first record at or past the start of the range, then a walk in key
// order until the range, the event or the body ends.
#pragma once

#include <cstdint>
#include <vector>

#include "records/layouts.h"
#include "tools/db_base.h"

namespace planets::tools {

struct FoundPosition {
  std::int32_t objectNumber = 0;
  std::int32_t eventId = 0;
  PackedAngle longitude;
};

struct LongitudeRange {
  // Whole seconds of arc, 0 to 360 * 3600, both ends included. A range that
  // wraps runs past 360: from to 360, then 0 to to. One that does not and
  // whose from lies past its to holds no whole second, so nothing.
  std::int64_t fromSeconds = 0;
  std::int64_t toSeconds = 0;
  bool wraps = false;
};

// The range in whole seconds for degrees `from` and `to`: the start rounded
// up and the end rounded down to a whole second, as stored longitudes are.
// It wraps when `from` lies past `to` as written: a range of degrees inside
// one second does not, though its rounded ends cross.
LongitudeRange longitudeRange(double fromDegrees, double toDegrees);

// The matching records in key order (by longitude, and from the start of the
// range on past 360 to its end when it wraps).
std::vector<FoundPosition> findPositions(Base& base, std::uint16_t eventNumber, BodyCode bodyCode,
                                         const LongitudeRange& range, bool helio);

}  // namespace planets::tools
