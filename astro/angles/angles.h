// Angle reduction and conversion helpers shared by the ephemeris and the
// house computation. The reductions keep the sign of their argument: a caller
// that needs a non-negative angle adds the period itself.
#pragma once

#include <cmath>

namespace planets {

inline constexpr double kPi = 3.14159265359;
inline constexpr double kTwoPi = 6.28318530718;
inline constexpr double kHalfTurnDegrees = 180.0;

// One degree in radians as the formulas print it, to twelve significant
// digits: the house frame, the ephemeris dispatcher and Pluto's precession
// step multiply or divide by this factor. It is not kPi / 180 (they differ in
// the last digits), and a formula written as x * pi / 180 uses degToRad.
inline constexpr double kRadiansPerDegree = 0.0174532925199;

// y - trunc(y): the sign of y, in (-1, 1).
inline double fracPart(double y) { return y - std::trunc(y); }

// fracPart(x / m) * m: in (-m, m), the sign of x. m is a positive period.
inline double reduceModulo(double x, double m) { return fracPart(x / m) * m; }

// reduceModulo(x, 2 pi) for radians: in (-2 pi, 2 pi), the sign of x.
inline double reduceTwoPi(double x) { return reduceModulo(x, kTwoPi); }

// Degrees to radians: the product is formed first, then divided.
inline double degToRad(double x) { return (x * kPi) / kHalfTurnDegrees; }

// Radians to degrees: the product is formed first, then divided.
inline double radToDeg(double x) { return (x * kHalfTurnDegrees) / kPi; }

// arctan(x / sqrt(1 - x*x)) in (-pi/2, pi/2). For |x| >= 1 (only the house
// systems beyond the polar circles ask) it returns NaN, which those callers
// treat as "not computable".
inline double arcSin(double x) {
  if (!(std::fabs(x) < 1.0)) return std::nan("");
  return std::atan(x / std::sqrt(1.0 - x * x));
}

}  // namespace planets
