// Evaluation of the outer planets' Chebyshev segments by Clenshaw's
// recurrence.
#include "astro/modern/outer_position.h"

#include <cmath>

#include "astro/modern/outer_table.h"

namespace planets::modern {

// Picks the body's table, finds the segment holding the date, scales the date to [-1, 1] within it
// and sums the series for each axis.
std::optional<Vec3> outerPlanetPosition(Theory body, double jdTT) {
  const double* table = body == Theory::Uranus    ? kOuterTableUranus
                        : body == Theory::Neptune ? kOuterTableNeptune
                                                  : nullptr;
  if (table == nullptr) return std::nullopt;
  const double last = kOuterTableFirstDay + kOuterTableSegmentDays * kOuterTableSegments;
  if (!(jdTT >= kOuterTableFirstDay && jdTT <= last)) return std::nullopt;  // also NaN
  const int n = kOuterTableCoefficients;
  const double offset = jdTT - kOuterTableFirstDay;
  int segment = static_cast<int>(std::floor(offset / kOuterTableSegmentDays));
  if (segment >= kOuterTableSegments) segment = kOuterTableSegments - 1;  // the last day itself
  // With 2048-day segments from 2086273.0, JD 2451545.0 has offset 365272: segment 178, 728 days
  // in, x = -0.2890625.
  const double x = 2.0 * (offset - kOuterTableSegmentDays * segment) / kOuterTableSegmentDays - 1.0;
  // A segment holds n coefficients for each axis in turn, so with n = 14 segment 2 starts at 84.
  const double* c = table + static_cast<long>(segment) * 3 * n;
  Vec3 p{};
  for (int axis = 0; axis < 3; ++axis) {
    double b1 = 0.0;
    double b2 = 0.0;
    // Runs from the highest degree down to 1; the constant term joins after the loop, where the
    // factor is x, not 2x.
    for (int k = n - 1; k >= 1; --k) {
      const double b0 = 2.0 * x * b1 - b2 + c[axis * n + k];
      b2 = b1;
      b1 = b0;
    }
    p[axis] = x * b1 - b2 + c[axis * n];
  }
  return p;
}

}  // namespace planets::modern
