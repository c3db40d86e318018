// The osculating points of the lunar orbit in the modern method: the true
// (osculating) ascending node and the osculating apogee, from the Moon's
// geocentric position and velocity.
#pragma once

namespace planets::modern {

// Ecliptic longitude in [0, 360) and latitude, degrees, of the true equinox
// and ecliptic of date.
struct LunarPoint {
  double longitude;
  double latitude;
};

// The two-body orbit that the Moon's geometric geocentric position and
// velocity at jdTT (TT) define about the Earth and Moon's joint mass
// (GM = 8.997011346712499e-10 AU^3/day^2, DE430/DE431), both vectors rotated
// onto the true equator and ecliptic of date:
//   trueNode:           where that orbit crosses the ecliptic northwards,
//                       latitude 0;
//   osculatingApogee:   the direction of the orbit's apogee (opposite the
//                       eccentricity vector), with its latitude.
// The position and velocity are the lunar theory's own
// (astro/modern/theories.h, moonTheoryState). Pure, thread-safe.
LunarPoint trueNode(double jdTT);
LunarPoint osculatingApogee(double jdTT);

}  // namespace planets::modern
