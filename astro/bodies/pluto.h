// Pluto from a periodic series in one slow argument, valid from 1800 to 1995:
// heliocentric longitude, latitude and radius vector, reduction to the Earth
// with the Sun's position, and an approximate precession from the equinox of
// 2000 January 1.5 (the series' frame) to the equinox of date.
#pragma once

#include "astro/bodies/planets.h"

namespace planets {

// Julian Dates between which the body dispatcher uses the series; both bounds
// belong to the interval (1800 January 4.5 and 1995 October 9.5).
inline constexpr double kPlutoSeriesFirstJulianDay = 2378500.0;
inline constexpr double kPlutoSeriesLastJulianDay = 2450000.0;

// Carries an ecliptic longitude (radians) of a body at the given ecliptic
// latitude (radians) from the series' equinox, that of 2000 January 1.5, to
// the equinox of date; the result is not reduced. plutoPosition applies it to
// its geocentric longitude, the dispatcher to the heliocentric one, so that
// both stored longitudes are of date like those of every other body.
double precessFromSeriesEquinox(double dayNumber, double longitude, double latitude);

// Pluto for a day number d (days since 1900 January 0.5, time of day as
// fraction), in the units and order of planetPosition:
//   helioLongitude: radians, equinox of 2000 (the series' frame), not
//                   reduced (negative for early dates);
//   helioLatitude:  radians;  radius: AU;  geoDistance: AU;
//   geoLongitude:   radians, equinox of date: in [0, 2 pi) before the
//                   precession step and not reduced after it;
//   geoLatitude:    radians (precession leaves it unchanged).
// No range check: outside the interval above the series drifts away from the
// real planet, and the dispatcher uses the mean elements there instead.
// Calls sunPosition; pure, keeps no state, allocates nothing.
PlanetPosition plutoPosition(double dayNumber);

}  // namespace planets
