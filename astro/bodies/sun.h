// The Sun by the classical method of mean elements, and the solution of
// Kepler's equation that the Sun and the planets share.
#pragma once

namespace planets {

// Sun's true geometric longitude referred to the mean equinox of date, and
// the Sun-Earth distance, for a day number D (days since 1900 January 0.5,
// time of day as fraction).
//   longitude: radians, in (-2 pi, 2 pi) with whatever sign the sum had; it is
//              NOT made non-negative (at D = 0 it is about -1.4025155).
//   radius:    astronomical units.
// No nutation and no aberration are applied here.
void sunPosition(double dayNumber, double& longitude, double& radius);

// The Sun's mean anomaly in radians for a day number D, formed exactly as in
// sunPosition and not reduced to a turn.
double sunMeanAnomaly(double dayNumber);

// Solves E - e sin E = M by Newton's method.
//   meanAnomaly:  M in radians, any size and sign (reduced by whole turns
//                 towards zero first, keeping its sign).
//   eccentricity: e, 0 <= e < 1.
//   trueAnomaly:  nu in radians, in [-pi, pi].
//   eccentricAnomaly: E in radians, the first iterate whose residual is
//                 below 1e-6.
// Returns true when the iteration converged. The bound on the number of
// corrections is far beyond what any orbit of the ephemeris needs (one or two
// for the Earth); false means the last iterate was returned unconverged.
bool solveKepler(double meanAnomaly, double eccentricity, double& trueAnomaly,
                 double& eccentricAnomaly);

}  // namespace planets
