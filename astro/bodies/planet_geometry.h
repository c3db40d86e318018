// Two steps of the planet computation that meet a 0/0 at exact geometric
// configurations, written so that they stay defined there. Kept apart so
// that their equivalence with the classical quotients can be tested.
#pragma once

#include <cmath>

#include "astro/angles/angles.h"

namespace planets::detail {

// atan(y / x), plus pi where x < 0: the angle of the point (x, y) in
// [-pi/2, 3pi/2). The heliocentric longitude counted from the node is
// atan(cos i sin w / cos w) with a half turn added when cos w < 0; the
// two-argument arctangent of the point reflected into the right half-plane
// gives the same angle wherever that quotient is defined, and stays finite at
// cos w = 0. The half turn is the stored constant pi, as in the quotient form.
inline double halfTurnCorrectedArctangent(double y, double x) {
  if (x < 0.0) return std::atan2(-y, -x) + kPi;
  return std::atan2(y, x);
}

// Geocentric latitude of a planet from its projected heliocentric radius
// r' = r cos(beta_h), heliocentric latitude beta_h, the Earth's distance R
// from the Sun and the heliocentric elongation delta = lambda_h - lambda_E
// (given as its sine and cosine). It is the height above the ecliptic,
// r' tan(beta_h), over the projected distance from the Earth; wherever
// sin(delta) is not 0 this equals the classical
// atan(r' sin(beta_h) sin(lambda - lambda_h) / (cos(beta_h) R sin(delta))),
// and it stays defined at an exact conjunction or opposition.
inline double geocentricLatitude(double projectedRadius, double helioLatitude, double earthDistance,
                                 double sinElongation, double cosElongation) {
  // Rotated so that the Earth lies on the x axis at (R, 0).
  const double height = projectedRadius * std::tan(helioLatitude);
  const double projectedDistance = std::hypot(projectedRadius * cosElongation - earthDistance,
                                              projectedRadius * sinElongation);
  return std::atan2(height, projectedDistance);
}

}  // namespace planets::detail
