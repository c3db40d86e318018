// The modern computation of body positions: the planetary and lunar theories
// of the modern method reduced to the apparent place, in the same result as
// the classical dispatcher (astro/bodies/body_position.h).
#pragma once

#include "astro/bodies/body_position.h"

namespace planets::modern {

// Whether bodyPosition computes this body: the Sun, the Moon, Mercury to
// Pluto, the mean lunar node and apogee, and the osculating ones (TrueNode,
// OsculatingApogee). For any other body
// bodyPosition gives all zeros.
bool computes(BodyIndex body);

// Position of a body at a Julian Date of Terrestrial Time. From 1000 to 3000
// the theories come from compiled tables (about a microsecond a position,
// safe from any number of threads); before and after, from their full
// series, which take up to 3 ms (the Moon) and which one thread at a time
// evaluates. The fields mean what they mean
// in the classical dispatcher:
//   Sun:      apparent geocentric longitude and latitude of the true equinox
//             and ecliptic of date (light-time, annual aberration, nutation),
//             both distances the Earth-Sun distance in AU; helioLongitude is
//             that of the Earth, geoLongitude + 180, helioLatitude the
//             negated geoLatitude.
//   Moon:     apparent geocentric longitude and latitude, geoDistance in
//             Earth radii (6378.137 km); helioLongitude repeats geoLongitude;
//             helio latitude and distance 0.
//   Mercury..Pluto: apparent geocentric longitude, latitude (light-time,
//             light deflection by the Sun, annual aberration, nutation) and
//             the geometric distance at the time the light left, AU;
//             geometric heliocentric longitude, latitude (true equinox and
//             ecliptic of date, no light-time) and radius vector. Pluto
//             (its system barycentre) comes from its integrated table
//             (astro/modern/pluto_position.h), which ends the span on
//             0999 November 28.5 and 3007 April 24.5 TT: all zeros outside.
//   MeanNode, MeanApogee: the mean elements of the lunar orbit; longitude of
//             the true equinox of date (nutation included), the apogee with
//             its latitude in the orbit's plane; helioLongitude repeats the
//             longitude; the distances 0.
//   TrueNode, OsculatingApogee: the osculating points of the Moon's orbit
//             (astro/modern/osculating_points.h), longitude and latitude of
//             the true equinox and ecliptic of date (the node's latitude 0);
//             helioLongitude repeats the longitude; the distances 0.
// Longitudes are in [0, 360). Pure, thread-safe, allocates nothing.
BodyPosition bodyPosition(double jdTT, BodyIndex body);

}  // namespace planets::modern
