// The stars' 1950 points of the ecliptic carried to the date with ERFA.
#include "astro/modern/modern_stars.h"

#include <erfa.h>

#include <cmath>

#include "astro/modern/apparent_place.h"
#include "astro/stars/fixed_stars.h"

namespace planets::modern {
namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

// The unit vector on ICRS axes of the point of the mean ecliptic of 1950 at
// longitude lambda (degrees): the transpose of ERFA's ICRS-to-mean-ecliptic
// matrix of that epoch (IAU 2006) applied to it.
Vec3 epochPoint(double lambda) {
  static const struct Matrix {
    double m[3][3];
    Matrix() : m{} { eraEcm06(kStarEpochJulianDay, 0.0, m); }
  } epoch;
  const double l = lambda / kDegreesPerRadian;
  const double e[3] = {std::cos(l), std::sin(l), 0.0};
  Vec3 v{};
  for (int j = 0; j < 3; ++j) v[j] = epoch.m[0][j] * e[0] + epoch.m[1][j] * e[1] + epoch.m[2][j] * e[2];
  return v;
}

double longitudeOf(const Vec3& v) {
  double l = std::atan2(v[1], v[0]) * kDegreesPerRadian;
  if (l < 0.0) l += 360.0;
  if (l >= 360.0) l = 0.0;
  return l;
}

Vec3 rotated(const double r[3][3], const Vec3& v) {
  Vec3 out{};
  for (int i = 0; i < 3; ++i) out[i] = r[i][0] * v[0] + r[i][1] * v[1] + r[i][2] * v[2];
  return out;
}

}  // namespace

std::optional<double> starMeanLongitude(double jdTT, int starNumber) {
  const std::optional<double> lambda = fixedStarEpochLongitude(starNumber);
  if (!lambda || !std::isfinite(jdTT)) return std::nullopt;
  double ofDate[3][3];
  eraEcm06(jdTT, 0.0, ofDate);
  return longitudeOf(rotated(ofDate, epochPoint(*lambda)));
}

std::optional<double> starLongitude(double jdTT, int starNumber) {
  const std::optional<double> lambda = fixedStarEpochLongitude(starNumber);
  if (!lambda || !std::isfinite(jdTT)) return std::nullopt;
  const FrameOfDate frame = frameOfDate(jdTT);
  const Vec3 p = epochPoint(*lambda);
  // Annual aberration: the Earth's velocity in units of c.
  constexpr double kLightDaysPerAu = 0.005775518331436995;
  double v[3];
  double v2 = 0.0;
  for (int i = 0; i < 3; ++i) {
    v[i] = frame.earthVelocity[i] * kLightDaysPerAu;
    v2 += v[i] * v[i];
  }
  const double sunDistance = std::sqrt(frame.earth[0] * frame.earth[0] + frame.earth[1] * frame.earth[1] +
                                       frame.earth[2] * frame.earth[2]);
  double direction[3] = {p[0], p[1], p[2]};
  double apparent[3];
  eraAb(direction, v, sunDistance, std::sqrt(1.0 - v2), apparent);
  return longitudeOf(rotated(frame.toEclipticOfDate, {apparent[0], apparent[1], apparent[2]}));
}

}  // namespace planets::modern
