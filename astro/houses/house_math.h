// Constants and small helpers shared by the house formulas (internal to
// astro/houses).
#pragma once

#include <cmath>

#include "astro/angles/angles.h"
#include "astro/houses/houses.h"

namespace planets::houses_detail {

// Fixed obliquity of the ecliptic, radians (23.45 degrees), for every date:
// the classical method's.
inline constexpr double kObliquity = 0.4092796;
inline constexpr double kHalfPi = 1.57079632679;
// 30 degrees in radians, the step of the house division.
inline constexpr double kThirtyDegrees = 0.523598775599;

// The tangent as sine over cosine, as every house formula takes it.
inline double tangent(double x) { return std::sin(x) / std::cos(x); }

inline double arcCos(double x) { return kHalfPi - arcSin(x); }

// The classical method's fixed obliquity. Each value is the very expression
// the formulas took of the constant before the obliquity became a parameter,
// so that the classical cusps stay the same to the last bit.
inline Obliquity fixedObliquity() {
  return {kObliquity, std::sin(kObliquity), std::cos(kObliquity), tangent(kObliquity)};
}

// Radians in [0, 2 pi) to degrees reduced modulo 360.
inline double toDegrees360(double radians) {
  return reduceModulo(radians / kRadiansPerDegree, 360.0);
}

// Stores one slot: a non-finite value (its formula left its domain) is kept
// out of the table and marks the slot not computable.
inline void storeSlot(CuspTable& cusps, int i, double degrees) {
  const bool ok = std::isfinite(degrees);
  cusps.slot[i] = ok ? degrees : 0.0;
  cusps.computable[i] = ok;
}

// Cusps 7-12 as the opposites of cusps 1-6, computable where those are.
inline void storeOpposites(CuspTable& cusps) {
  for (int i = 7; i <= 12; ++i) {
    storeSlot(cusps, i, cusps.computable[i - 6] ? reduceModulo(cusps.slot[i - 6] + 180.0, 360.0) : NAN);
  }
}

}  // namespace planets::houses_detail
