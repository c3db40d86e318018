// The ephemeris dispatcher: one uniform geocentric and heliocentric result
// for the Sun, the Moon, the planets, Pluto, the lunar mean node and apogee
// and the two uniformly moving points, as apparent ecliptic coordinates of
// date.
#pragma once

#include <optional>

namespace planets {

// The bodies the dispatcher computes. The values are stored nowhere; the
// record carries body numbers, which bodyIndexOfNumber maps onto these.
enum class BodyIndex : int {
  Sun = 0,
  Moon = 1,
  Mercury = 2,
  Venus = 3,
  Mars = 4,
  Jupiter = 5,
  Saturn = 6,
  Uranus = 7,
  Neptune = 8,
  Pluto = 9,
  MeanNode = 10,        // mean ascending node of the lunar orbit
  MeanApogee = 11,      // mean apogee of the lunar orbit
  SevenYearPoint = 12,  // 51.4309 degrees per Julian year
  SlowPoint = 13,       // 0.46 degrees per Julian year until 1984, 0.49 after
  // The modern method's osculating points of the lunar orbit (body numbers
  // 16 and 17); the classical method has no such bodies.
  TrueNode = 14,          // the osculating ascending node
  OsculatingApogee = 15,  // the apogee of the osculating orbit
};
// The bodies of the classical dispatcher, 0 to 13.
inline constexpr int kBodyIndexCount = 14;
// With the modern method's osculating points, 0 to 15.
inline constexpr int kModernBodyIndexCount = 16;

// Body number of a positions record (the low byte of its body code, 1 to 15)
// to a body index: index = number - 1, except that 5 (the Earth's slot in the
// host's numbering) runs the Sun again and the numbers above it move down by
// one. No body for 0 and for numbers above 15.
std::optional<BodyIndex> bodyIndexOfNumber(int bodyNumber);

// The same in the modern method, which also has 16 (TrueNode) and 17
// (OsculatingApogee); nothing for 0 and for numbers above 17.
std::optional<BodyIndex> modernBodyIndexOfNumber(int bodyNumber);

// Result of bodyPosition. Longitudes are in [0, 360); latitudes are not
// reduced. Fields a body does not define are 0 (see bodyPosition).
struct BodyPosition {
  double geoLongitude;    // geocentric ecliptic longitude of date, degrees
  double geoLatitude;     // geocentric ecliptic latitude, degrees
  double geoDistance;     // AU; Earth radii for the Moon
  double helioLongitude;  // heliocentric ecliptic longitude, degrees
  double helioLatitude;   // heliocentric ecliptic latitude, degrees
  double helioDistance;   // AU
};

// Whether Pluto comes from its periodic series (true) or from mean elements at
// this Julian Date: the series is used from 2378500.0 to 2450000.0, both
// bounds included.
bool usesPlutoSeries(double julianDay);

// Position of a body for a calendar date (day = day of month + hours / 24,
// the time taken as Universal Time; month 1..12; year in historical
// numbering, negative before Christ).
//   Sun:      apparent longitude (nutation, aberration 20.48"), latitude 0,
//             both distances R; helioLongitude is that of the Earth,
//             geoLongitude + 180.
//   Moon:     apparent longitude and latitude, geoDistance in Earth radii;
//             helioLongitude repeats geoLongitude; helio latitude/distance 0.
//   Mercury..Pluto: apparent geocentric longitude and latitude (nutation,
//             aberration 20.4"), Delta; geometric heliocentric longitude,
//             latitude and radius vector.
//   MeanNode, MeanApogee: longitude with nutation; helioLongitude repeats
//             it; everything else 0.
//   SevenYearPoint, SlowPoint: the linear formulas, no nutation; helio
//             repeats geo; distances 0, or 83.6 for the slow point.
// TrueNode, OsculatingApogee and a value outside the enumeration give all
// zeros. Every output is finite
// for a finite day number. Pure; allocates nothing.
BodyPosition bodyPosition(double day, int month, int year, BodyIndex body);

}  // namespace planets
