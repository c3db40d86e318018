// Apparent place: light-time, light deflection, aberration, precession and
// nutation with ERFA (IAU 2006/2000A), on geometric positions of the theories.
#include "astro/modern/apparent_place.h"

#include <erfa.h>

#include <cmath>

namespace planets::modern {
namespace {

// Light-time for one AU, days (the AU over the speed of light).
constexpr double kLightDaysPerAu = 0.005775518331436995;

constexpr double kDegreesPerRadian = 57.29577951308232;

// Julian Date of the epoch J2000.0, TT.
constexpr double kJ2000 = 2451545.0;

Vec3 subtract(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

double norm(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

Vec3 scaled(const Vec3& v, double s) { return {v[0] * s, v[1] * s, v[2] * s}; }

Vec3 rotated(const double r[3][3], const Vec3& v) {
  Vec3 out{};
  for (int i = 0; i < 3; ++i) out[i] = r[i][0] * v[0] + r[i][1] * v[1] + r[i][2] * v[2];
  return out;
}

EclipticPlace spherical(const Vec3& v) {
  const double r = norm(v);
  double longitude = std::atan2(v[1], v[0]) * kDegreesPerRadian;
  if (longitude < 0.0) longitude += 360.0;
  if (longitude >= 360.0) longitude = 0.0;
  const double latitude = r > 0.0 ? std::asin(v[2] / r) * kDegreesPerRadian : 0.0;
  return {longitude, latitude, r};
}

// Annual aberration of a direction seen from the Earth moving with the given
// heliocentric velocity at the given distance from the Sun (the Sun's own
// motion about the barycentre, 13 m/s, changes the result by 0.01").
Vec3 aberrated(const Vec3& direction, const FrameOfDate& frame) {
  double v[3];
  double v2 = 0.0;
  for (int i = 0; i < 3; ++i) {
    v[i] = frame.earthVelocity[i] * kLightDaysPerAu;
    v2 += v[i] * v[i];
  }
  double p[3] = {direction[0], direction[1], direction[2]};
  double out[3];
  eraAb(p, v, norm(frame.earth), std::sqrt(1.0 - v2), out);
  return {out[0], out[1], out[2]};
}

// The apparent direction and the distance, in the true ecliptic of date.
EclipticPlace onEclipticOfDate(const FrameOfDate& frame, const Vec3& direction, double distance) {
  EclipticPlace place = spherical(rotated(frame.toEclipticOfDate, direction));
  place.distance = distance;
  return place;
}

// The theories' mean ecliptic and equinox of J2000 are the dynamical ones
// (both were fitted to a numerical integration in that frame): a rotation by
// the obliquity of J2000 about the equinox gives the mean equator of J2000,
// and the inverse frame bias of the IAU 2006 precession gives the ICRS axes.
// (The FK5 correction of the planetary theory, -0.09", would refer it to the
// FK5 equinox instead, which is 0.1" away from both.)
struct EclipticToIcrs {
  double m[3][3];
  EclipticToIcrs() {
    const double eps0 = 84381.406 / 3600.0 * 0.017453292519943295;
    const double c = std::cos(eps0);
    const double s = std::sin(eps0);
    const double toEquator[3][3] = {{1.0, 0.0, 0.0}, {0.0, c, -s}, {0.0, s, c}};
    double bias[3][3];
    double precession[3][3];
    double both[3][3];
    eraBp06(kJ2000, 0.0, bias, precession, both);
    // bias maps ICRS onto the mean equator of J2000; its transpose back.
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        double sum = 0.0;
        for (int k = 0; k < 3; ++k) sum += bias[k][i] * toEquator[k][j];
        m[i][j] = sum;
      }
    }
  }
};

}  // namespace

Vec3 eclipticJ2000ToIcrs(const Vec3& v) {
  static const EclipticToIcrs rotation;
  return rotated(rotation.m, v);
}

FrameOfDate frameOfDate(double jdTT) {
  FrameOfDate frame{};
  frame.jdTT = jdTT;
  const double t = jdTT - kJ2000;
  // Fukushima-Williams angles of the IAU 2006 precession with the frame
  // bias; the nutation is added to the last two.
  double gamb = 0.0;
  double phib = 0.0;
  double psib = 0.0;
  double epsa = 0.0;
  eraPfw06(kJ2000, t, &gamb, &phib, &psib, &epsa);
  const Nutation n = nutation(jdTT);
  double toEquator[3][3];
  eraFw2m(gamb, phib, psib + n.longitude, epsa + n.obliquity, toEquator);
  // From the true equator to the true ecliptic of date: a rotation about the
  // equinox by the true obliquity.
  const double eps = epsa + n.obliquity;
  const double c = std::cos(eps);
  const double s = std::sin(eps);
  for (int j = 0; j < 3; ++j) {
    frame.toEclipticOfDate[0][j] = toEquator[0][j];
    frame.toEclipticOfDate[1][j] = c * toEquator[1][j] + s * toEquator[2][j];
    frame.toEclipticOfDate[2][j] = -s * toEquator[1][j] + c * toEquator[2][j];
  }
  earthState(jdTT, frame.earth, frame.earthVelocity);
  frame.nutationInLongitude = n.longitude;
  return frame;
}

PlanetPlaces planetPlaces(const FrameOfDate& frame, HeliocentricSource source) {
  // Light-time: each pass of the retarded heliocentric position against the
  // Earth at the instant shrinks the error of the light-time by the radial
  // speed over the speed of light (1e-4 at most); after two it is below a
  // microsecond for every planet.
  const Vec3 atInstant = source(frame.jdTT);
  Vec3 helio = atInstant;
  Vec3 geo = subtract(helio, frame.earth);
  for (int pass = 0; pass < 2; ++pass) {
    const double tau = norm(geo) * kLightDaysPerAu;
    helio = source(frame.jdTT - tau);
    geo = subtract(helio, frame.earth);
  }
  const double distance = norm(geo);
  // Deflection of the light by the Sun's gravity (full mass, no limb cut:
  // the body is never behind the Sun at the distances that matter here).
  const double sunEarth = norm(frame.earth);
  const double helioDistance = norm(helio);
  double p[3] = {geo[0] / distance, geo[1] / distance, geo[2] / distance};
  double q[3] = {helio[0] / helioDistance, helio[1] / helioDistance, helio[2] / helioDistance};
  double e[3] = {frame.earth[0] / sunEarth, frame.earth[1] / sunEarth, frame.earth[2] / sunEarth};
  double deflected[3];
  eraLd(1.0, p, q, e, sunEarth, 1e-9, deflected);
  const Vec3 apparent = aberrated({deflected[0], deflected[1], deflected[2]}, frame);
  return {onEclipticOfDate(frame, apparent, distance), spherical(rotated(frame.toEclipticOfDate, atInstant))};
}

EclipticPlace apparentSun(const FrameOfDate& frame) {
  const Vec3 geo = scaled(frame.earth, -1.0);
  const double distance = norm(geo);
  const Vec3 apparent = aberrated(scaled(geo, 1.0 / distance), frame);
  return onEclipticOfDate(frame, apparent, distance);
}

EclipticPlace apparentMoon(const FrameOfDate& frame) {
  // One pass of the light-time (1.3 s): the distance changes by about a
  // metre meanwhile, which moves the retarded instant by 3 ns.
  Vec3 moon = theoryPosition(Theory::Moon, frame.jdTT);
  const double tau = norm(moon) * kLightDaysPerAu;
  moon = theoryPosition(Theory::Moon, frame.jdTT - tau);
  const double distance = norm(moon);
  // The Moon at the retarded instant as seen from where the Earth is now:
  // the Earth has moved on by its velocity times the light-time (the orbit's
  // curvature over 1.3 s is far below a micro-arc-second).
  Vec3 geo{};
  for (int i = 0; i < 3; ++i) geo[i] = moon[i] - frame.earthVelocity[i] * tau;
  const Vec3 apparent = aberrated(scaled(geo, 1.0 / norm(geo)), frame);
  return onEclipticOfDate(frame, apparent, distance);
}

}  // namespace planets::modern
