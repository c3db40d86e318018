/*
 * Turns ecliptic coordinates into equatorial ones, and an hour angle with a declination into a
 * place on the daily circle, which is then cut into 36 or 12 numbered sectors. The caller
 * subtracts right ascension from the sidereal angle between the two steps. All angles are degrees
 * outside and radians only inside the trigonometric calls.
 */
#include "stats/diurnal_sector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace planets::stats {

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

// x reduced to [0, 360).
double fullTurn(double x) {
  double r = std::fmod(x, 360.0);
  if (r < 0.0) r += 360.0;
  // A tiny negative remainder plus 360 can round to exactly 360, which belongs at 0.
  return r >= 360.0 ? 0.0 : r;
}

}  // namespace

Equatorial equatorialOf(double longitude, double latitude, double obliquity) {
  const double l = longitude * kDegree;
  const double b = latitude * kDegree;
  const double e = obliquity * kDegree;
  const double ra = std::atan2(std::sin(l) * std::cos(e) - std::tan(b) * std::sin(e), std::cos(l));
  const double sinDec = std::sin(b) * std::cos(e) + std::cos(b) * std::sin(e) * std::sin(l);
  return {fullTurn(ra / kDegree), std::asin(std::clamp(sinDec, -1.0, 1.0)) / kDegree};
}

std::optional<double> diurnalPosition(double hourAngle, double declination, double geographicLatitude) {
  if (!std::isfinite(hourAngle) || !(std::fabs(geographicLatitude) < 90.0) || !(std::fabs(declination) < 90.0)) {
    return std::nullopt;
  }
  // The hour angle of the rising and setting: cos H0 = -tan(phi) tan(delta).
  const double c = -std::tan(geographicLatitude * kDegree) * std::tan(declination * kDegree);
  // Written as a negation so that NaN is refused too; it also keeps both arcs above zero for the
  // divisions below.
  if (!(std::fabs(c) < 1.0)) return std::nullopt;
  const double semiArc = std::acos(c) / kDegree;  // above the horizon, (0, 180)
  const double nightArc = 180.0 - semiArc;
  // Hour angle in [-180, 180): negative east of the meridian (rising side).
  double h = fullTurn(hourAngle);
  if (h >= 180.0) h -= 360.0;
  double position;
  // Each quarter is scaled by its own arc: with a semi-arc of 120, hour angle -60 gives 9 * 60 /
  // 120 = 4.5, and 150 gives 18 + 9 * 30 / 60 = 22.5.
  if (h >= -semiArc && h < 0.0) {
    position = 9.0 * (h + semiArc) / semiArc;
  } else if (h >= 0.0 && h < semiArc) {
    position = 9.0 + 9.0 * h / semiArc;
  } else if (h >= semiArc) {
    position = 18.0 + 9.0 * (h - semiArc) / nightArc;
  } else {
    position = 27.0 + 9.0 * (h + 180.0) / nightArc;
  }
  // Rounding at the last boundary must not give 36.
  return std::clamp(position, 0.0, std::nextafter(36.0, 0.0));
}

int sector36(double position) { return std::clamp(static_cast<int>(std::floor(position)) + 1, 1, 36); }

int sector12(int sector36Number) { return (sector36Number - 1) / 3 + 1; }

}  // namespace planets::stats
