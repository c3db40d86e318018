// Osculating elements of the Moon's orbit from a position and a velocity.
#include "astro/modern/osculating_points.h"

#include <cmath>

#include "astro/modern/apparent_place.h"
#include "astro/modern/theories.h"

namespace planets::modern {
namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

// GM of the Earth and the Moon together, AU^3/day^2 (DE430/DE431).
constexpr double kGmEarthMoon = 8.997011346712499e-10;

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double norm(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

Vec3 rotated(const double r[3][3], const Vec3& v) {
  Vec3 out{};
  for (int i = 0; i < 3; ++i) out[i] = r[i][0] * v[0] + r[i][1] * v[1] + r[i][2] * v[2];
  return out;
}

double longitudeOf(double y, double x) {
  double l = std::atan2(y, x) * kDegreesPerRadian;
  if (l < 0.0) l += 360.0;
  if (l >= 360.0) l = 0.0;
  return l;
}

// The Moon's geocentric position and velocity in the true ecliptic of date,
// from the lunar theory without its correction of the mean longitude.
void moonState(double jdTT, Vec3& r, Vec3& v) {
  const FrameOfDate frame = frameOfDate(jdTT);
  Vec3 position{};
  Vec3 velocity{};
  moonTheoryState(jdTT, position, velocity);
  r = rotated(frame.toEclipticOfDate, position);
  v = rotated(frame.toEclipticOfDate, velocity);
}

}  // namespace

LunarPoint trueNode(double jdTT) {
  Vec3 r{};
  Vec3 v{};
  moonState(jdTT, r, v);
  // The node line is the ecliptic pole crossed with the orbit's angular
  // momentum: (-h_y, h_x, 0) points to the ascending node.
  const Vec3 h = cross(r, v);
  return {longitudeOf(h[0], -h[1]), 0.0};
}

LunarPoint osculatingApogee(double jdTT) {
  Vec3 r{};
  Vec3 v{};
  moonState(jdTT, r, v);
  // Eccentricity vector e = v x h / GM - r / |r|, pointing to the perigee.
  const Vec3 h = cross(r, v);
  const Vec3 vh = cross(v, h);
  const double rr = norm(r);
  Vec3 apogee{};
  for (int i = 0; i < 3; ++i) apogee[i] = -(vh[i] / kGmEarthMoon - r[i] / rr);
  const double n = norm(apogee);
  return {longitudeOf(apogee[1], apogee[0]), std::asin(apogee[2] / n) * kDegreesPerRadian};
}

}  // namespace planets::modern
