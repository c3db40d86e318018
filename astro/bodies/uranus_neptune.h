// Perturbations of Uranus and Neptune by the other great planets: short
// series in the great-planet arguments and one more, G, with H = 2G - S.
#pragma once

#include "astro/bodies/planets.h"

namespace planets {

// Both take T in Julian centuries from 1900 January 0.5 and the planet's own
// tabular eccentricity e at T (never 0 for these orbits) and write all seven
// fields of `set`: dLongitude in DEGREES, dMeanLongitude, dMeanAnomaly and
// dLatitude in radians, dRadius and dSemiMajorAxis in AU, dEccentricity a pure
// number. Only dMeanAnomaly depends on e.
void uranusPerturbations(double centuries, double eccentricity, PerturbationSet& set);
void neptunePerturbations(double centuries, double eccentricity, PerturbationSet& set);

}  // namespace planets
