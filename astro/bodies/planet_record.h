// Record adapter of the ephemeris: fills the four angle fields of a positions
// record of body kind 1 from its snapshot's date and time.
#pragma once

#include "records/layouts.h"

namespace planets {

// Reads bodyNumber, eventDate and eventTime; writes geoLongitude, geoLatitude,
// helioLongitude and helioLatitude. Returns false, and leaves the record
// untouched, when the body number names no body ("not computable").
bool fillPlanetRecord(PositionRecord& record);

}  // namespace planets
