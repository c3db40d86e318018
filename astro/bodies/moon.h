// The Moon by a truncated trigonometric lunar theory: six mean arguments
// (linear in time with small polynomial terms), five small additive
// corrections to them, the eccentricity factor E on the terms that contain the
// Sun's mean anomaly, and three periodic series (50 sine terms in longitude,
// 45 in latitude, a constant and 30 cosine terms in the horizontal parallax).
#pragma once

namespace planets {

// Geocentric Moon for a day number d (days since 1900 January 0.5, time of
// day as fraction; any sign). The whole theory is evaluated on every call.
//   longitude: lambda, mean equinox of date, no nutation; radians, reduced
//              by whole turns keeping its sign: in [0, 2 pi) when the
//              unreduced sum is positive, in (-2 pi, 0] when it is negative.
//   latitude:  beta, ecliptic latitude, radians (about +-0.093 at most).
//   node:      longitude of the mean ascending node, radians, not reduced and
//              without the small corrections the other arguments receive.
//   apogee:    longitude of the mean apogee, DEGREES, reduced by whole turns
//              keeping its sign: in (-360, 360).
//   parallax:  equatorial horizontal parallax, radians; the distance in Earth
//              radii is 1 / sin(parallax).
// Calls nothing but the angle helpers; keeps no state.
void moonPosition(double dayNumber, double& longitude, double& latitude, double& node,
                  double& apogee, double& parallax);

}  // namespace planets
