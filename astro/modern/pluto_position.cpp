// Evaluation of Pluto's Chebyshev segments: the value by the three-term
// recurrence of the polynomials, the derivative by that of their
// derivatives.
#include "astro/modern/pluto_position.h"

#include <cmath>

#include "astro/modern/pluto_table.h"

namespace planets::modern {
namespace {

// Largest number of coefficients a segment may have (the table's is smaller).
constexpr int kMaxCoefficients = 32;

}  // namespace

double plutoFirstDay() { return kPlutoTableFirstDay; }

double plutoLastDay() {
  return kPlutoTableFirstDay + kPlutoTableSegmentDays * static_cast<double>(kPlutoTableSegments);
}

std::optional<PlutoState> plutoHeliocentric(double jdTT) {
  if (!(jdTT >= plutoFirstDay() && jdTT <= plutoLastDay())) return std::nullopt;  // also NaN
  const int n = kPlutoTableCoefficients;
  if (n < 2 || n > kMaxCoefficients) return std::nullopt;
  const double offset = jdTT - kPlutoTableFirstDay;
  int segment = static_cast<int>(std::floor(offset / kPlutoTableSegmentDays));
  if (segment >= kPlutoTableSegments) segment = kPlutoTableSegments - 1;  // the last day itself
  const double t = 2.0 * (offset - kPlutoTableSegmentDays * segment) / kPlutoTableSegmentDays - 1.0;

  // T_k(t) and T_k'(t).
  double T[kMaxCoefficients];
  double dT[kMaxCoefficients];
  T[0] = 1.0;
  T[1] = t;
  dT[0] = 0.0;
  dT[1] = 1.0;
  for (int k = 2; k < n; ++k) {
    T[k] = 2.0 * t * T[k - 1] - T[k - 2];
    dT[k] = 2.0 * T[k - 1] + 2.0 * t * dT[k - 1] - dT[k - 2];
  }
  const double* c = kPlutoTable + static_cast<long>(segment) * 3 * n;
  double p[3];
  double v[3];
  for (int axis = 0; axis < 3; ++axis) {
    double sum = 0.0;
    double dsum = 0.0;
    for (int k = 0; k < n; ++k) {
      sum += c[axis * n + k] * T[k];
      dsum += c[axis * n + k] * dT[k];
    }
    p[axis] = sum;
    v[axis] = dsum * 2.0 / kPlutoTableSegmentDays;  // dt/djd
  }
  return PlutoState{p[0], p[1], p[2], v[0], v[1], v[2]};
}

}  // namespace planets::modern
