// Periodic perturbations of the inner planets by the other planets: short
// cosine series in integer combinations of the mean anomalies.
#pragma once

#include "astro/bodies/planets.h"

namespace planets {

// Mercury: sets dLongitude (degrees) and dRadius (AU) of `set`, leaves the
// other fields as they are. Reads the mean anomalies of Mercury, Venus and
// Jupiter (radians).
void mercuryPerturbations(const MeanAnomalies& anomalies, PerturbationSet& set);

// Venus: sets dLongitude (degrees), dRadius (AU), and dMeanLongitude and
// dMeanAnomaly (radians, equal: a long-period term that moves the mean anomaly
// without shifting the perihelion). T in Julian centuries from
// 1900 January 0.5; sunAnomaly is the Sun's mean anomaly in radians, which
// stands for the Earth's. Reads the anomalies of Venus and Jupiter.
void venusPerturbations(double centuries, double sunAnomaly, const MeanAnomalies& anomalies,
                        PerturbationSet& set);

// Mars: sets dLongitude (degrees), dRadius (AU), and dMeanLongitude and
// dMeanAnomaly (radians, equal). Reads the anomalies of Venus, Mars and
// Jupiter and the Sun's mean anomaly (radians).
void marsPerturbations(double sunAnomaly, const MeanAnomalies& anomalies, PerturbationSet& set);

}  // namespace planets
