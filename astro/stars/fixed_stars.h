// The 124 fixed stars: longitudes for 1950 carried to the date by a uniform
// precession.
#pragma once

#include "records/layouts.h"

namespace planets {

// Star numbers that the table holds.
inline constexpr int kFirstStar = 1;
inline constexpr int kLastStar = 124;
constexpr bool starNumberValid(int n) { return n >= kFirstStar && n <= kLastStar; }

// Writes the star's longitude of date into geoLongitude and helioLongitude
// (the latitudes are zero). Returns false, and leaves the record untouched,
// for a star number outside the table ("not computable").
bool fillStarRecord(PositionRecord& record);

}  // namespace planets
