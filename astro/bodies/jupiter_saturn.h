// Mutual perturbations of Jupiter and Saturn: trigonometric series in the
// slowly varying great-planet arguments, with coefficients quadratic in time.
#pragma once

#include "astro/bodies/planets.h"

namespace planets {

// Both take T in Julian centuries from 1900 January 0.5 and the planet's own
// tabular eccentricity e at T (before any correction; never 0 for these
// orbits). They write dMeanLongitude (radians), dEccentricity, dMeanAnomaly
// (radians) and dSemiMajorAxis (AU); Saturn also dLatitude (radians). The
// other fields of `set` are left as they are. Only dMeanAnomaly depends on e.
void jupiterPerturbations(double centuries, double eccentricity, PerturbationSet& set);
void saturnPerturbations(double centuries, double eccentricity, PerturbationSet& set);

}  // namespace planets
