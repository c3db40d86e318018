// The 124 fixed stars in the modern method: their 1950 ecliptic longitudes
// carried to the date as points of the ecliptic.
#pragma once

#include <optional>

namespace planets::modern {

// Julian Date (TT) of the table's epoch, 1950 January 1, 0h (the 29 s of
// Delta T then move a star by 0.00005").
inline constexpr double kStarEpochJulianDay = 2433282.5;

// Apparent ecliptic longitude of star n (1..124) of the true equinox and
// ecliptic of date at jdTT, degrees in [0, 360): the star is taken as the
// point of the mean ecliptic of 1950 at its tabulated longitude (latitude 0:
// the table has no latitudes and no proper motions), carried by the IAU 2006
// precession from the mean ecliptic and equinox of 1950 to the ICRS axes and
// on to the true equator and ecliptic of date (precession, IAU 2000A
// nutation), with the annual aberration (relativistic form, the Earth's
// velocity of the modern method). Left out: the star's real latitude, its
// proper motion and parallax, the light deflection by the Sun (under 0.01"
// more than 45 degrees from it) and the latitude the point acquires on the
// ecliptic of date (a few tenths of an arc-second a century). nullopt for a
// number outside the table or a non-finite date. Pure, thread-safe.
std::optional<double> starLongitude(double jdTT, int starNumber);

// The same without nutation and aberration: the mean longitude of the mean
// ecliptic and equinox of date.
std::optional<double> starMeanLongitude(double jdTT, int starNumber);

}  // namespace planets::modern
