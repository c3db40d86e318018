// Reduction of geometric positions to the apparent geocentric place in the
// true equinox and ecliptic of date, shared by every body of the modern
// method whatever theory or table gives its geometric position.
#pragma once

#include "astro/modern/theories.h"

namespace planets::modern {

// Ecliptic spherical coordinates: longitude in [0, 360) and latitude in
// degrees, distance in AU.
struct EclipticPlace {
  double longitude;
  double latitude;
  double distance;
};

// The frame of date at one instant: the rotation from the ICRS axes to the
// true equator and equinox of date (frame bias, IAU 2006 precession, IAU
// 2000A nutation) followed by the one to the true ecliptic of date, and the
// Earth's heliocentric position and velocity at that instant.
struct FrameOfDate {
  double jdTT;
  double toEclipticOfDate[3][3];
  Vec3 earth;          // AU
  Vec3 earthVelocity;  // AU a day
  double nutationInLongitude;  // radians
};
FrameOfDate frameOfDate(double jdTT);

// A heliocentric position on ICRS axes, AU, at a Julian Date of TT.
using HeliocentricSource = Vec3 (*)(double jdTT);

// The two places of a body whose heliocentric position a source gives.
struct PlanetPlaces {
  // The apparent geocentric place: the light-time by two iterations of the
  // retarded position against the Earth at the instant, the Sun's light
  // deflection, the annual aberration (relativistic form) and the rotation
  // to the true ecliptic of date. The distance is the geometric one at the
  // retarded instant.
  EclipticPlace apparent;
  // The geometric heliocentric place at the instant, in the true equinox
  // and ecliptic of date.
  EclipticPlace heliocentric;
};
// Both places from three evaluations of the source: the position at the
// instant starts the light-time and is the heliocentric place.
PlanetPlaces planetPlaces(const FrameOfDate& frame, HeliocentricSource source);

// Apparent geocentric place of the Sun: the Earth's heliocentric position
// reversed, with aberration; the distance is the Earth-Sun distance.
EclipticPlace apparentSun(const FrameOfDate& frame);

// Apparent geocentric place of the Moon: the geocentric position at the
// retarded instant, seen from the Earth moving in its orbit (the Earth's
// displacement during the light-time and the annual aberration, which nearly
// cancel), in the true ecliptic of date. The distance is in AU.
EclipticPlace apparentMoon(const FrameOfDate& frame);

// The rotation of a vector in the mean ecliptic and equinox of J2000 of the
// planetary theory onto ICRS axes.
Vec3 eclipticJ2000ToIcrs(const Vec3& v);

}  // namespace planets::modern
