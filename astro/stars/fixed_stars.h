// The 124 fixed stars: longitudes for 1950 carried to the date by a uniform
// precession.
#pragma once

#include <optional>

#include "records/layouts.h"

namespace planets {

// Star numbers that the table holds.
inline constexpr int kFirstStar = 1;
inline constexpr int kLastStar = 124;
constexpr bool starNumberValid(int n) { return n >= kFirstStar && n <= kLastStar; }

// Ecliptic longitude of star n in degrees at the epoch 1950 January 1, 0h UT;
// nullopt for a number outside 1..124.
std::optional<double> fixedStarEpochLongitude(int starNumber);

// Ecliptic longitude of star n in degrees for the instant given as for
// dayNumber (day of month with the time of day as fraction, month 1..12,
// historical year), precessed from the epoch at 50.3" per year of 365.25
// days. No latitude, proper motion, nutation or aberration is applied.
// The result lies in [0, 360] (exactly 360 stays 360). nullopt for a star
// number outside 1..124, or when the date gives no finite longitude.
std::optional<double> fixedStarLongitude(double day, int month, int year, int starNumber);

// Reads bodyNumber, eventDate and eventTime. Writes the star's longitude of
// date into geoLongitude and helioLongitude (the same four bytes) and zero
// into both latitudes; the snapshot's place is not used. Returns false, and
// leaves the record untouched, for a star number outside the table ("not
// computable").
bool fillStarRecord(PositionRecord& record);

}  // namespace planets
