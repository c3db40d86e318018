// A body's place in its daily circle: the 36 diurnal sectors of the classical
// birth-statistics studies, and the 12-sector form made from them.
//
// A fixed point at the body's declination rises, culminates, sets and passes
// the lower meridian once a sidereal day. The two semi-arcs between rising
// and setting (above and below the geometric horizon, no refraction) are each
// cut into eighteen equal parts of hour angle, nine before and nine after the
// meridian. Sector 1 begins at the rising and the numbers follow the daily
// motion: 1-9 up to the upper culmination, 10-18 down to the setting, 19-27
// to the lower culmination, 28-36 back to the rising.
#pragma once

#include <optional>

namespace planets::stats {

// Equatorial coordinates of an ecliptic point, degrees: right ascension in
// [0, 360), declination in [-90, 90].
struct Equatorial {
  double rightAscension = 0.0;
  double declination = 0.0;
};

// Ecliptic longitude and latitude (degrees) to right ascension and
// declination for an obliquity of the ecliptic (degrees).
Equatorial equatorialOf(double longitude, double latitude, double obliquity);

// Where in its daily circle a point of this declination stands at this hour
// angle (degrees, west of the meridian positive, any turn), seen from this
// geographic latitude: a value in [0, 36), 0 at the rising, 9 at the upper
// culmination, 18 at the setting, 27 at the lower culmination. Empty when the
// point's circle does not cross the horizon there (circumpolar, never up, or
// a place at a pole).
std::optional<double> diurnalPosition(double hourAngle, double declination, double geographicLatitude);

// The sector (1-36) of a diurnal position.
int sector36(double position);

// The 12-sector form: sectors 1-3 are 1, 4-6 are 2, ..., 34-36 are 12.
int sector12(int sector36Number);

}  // namespace planets::stats
