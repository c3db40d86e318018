// The theories' positions, evaluated from the full series at each call.
#include "astro/modern/theories.h"

#include "astro/modern/series.h"

namespace planets::modern {

Vec3 theoryPosition(Theory body, double jdTT) { return seriesPosition(body, jdTT); }

Vec3 earthVelocity(double jdTT) {
  // A central difference over 0.02 day: the error of the velocity is the
  // cube of the step times the third derivative, 1e-10 of the speed.
  constexpr double kStep = 0.01;
  const Vec3 before = seriesPosition(Theory::Earth, jdTT - kStep);
  const Vec3 after = seriesPosition(Theory::Earth, jdTT + kStep);
  return {(after[0] - before[0]) / (2 * kStep), (after[1] - before[1]) / (2 * kStep),
          (after[2] - before[2]) / (2 * kStep)};
}

Nutation nutation(double jdTT) { return seriesNutation(jdTT); }

}  // namespace planets::modern
