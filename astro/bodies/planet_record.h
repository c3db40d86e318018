// Record adapter of the ephemeris: fills the four angle fields of a positions
// record of body kind 1 from its snapshot's date and time.
#pragma once

#include "records/layouts.h"

namespace planets {

// Reads bodyNumber, eventDate and eventTime; writes geoLongitude, geoLatitude,
// helioLongitude and helioLatitude. Returns false, and leaves the record
// untouched, when the body number names no body ("not computable").
// Body numbers 1 to 15 map onto the dispatcher's bodies by bodyIndexOfNumber
// (astro/bodies/body_position.h); 1 and 5 both give the Sun. The event time
// is taken as Universal Time and folded into the day of the month as
// hours / 24. The distances of the computed position are not stored.
bool fillPlanetRecord(PositionRecord& record);

}  // namespace planets
