#include "astro/bodies/pluto.h"

#include <gtest/gtest.h>

#include <cmath>

#include "astro/angles/angles.h"
#include "astro/bodies/sun.h"

namespace planets {
namespace {

// Source: the reference values published with the classical method, worked
// out in its six-byte reals and printed to seven significant digits
// (astro/bodies/printed_reference.h says how they are compared).
// Reference values of the series at both ends of the interval in which the
// ephemeris uses it. They carry seven significant digits, to which doubles
// agree.
struct PlutoCase {
  double d;
  PlanetPosition expected;
};

TEST(PlutoPosition, ReferenceValuesAtTheEndsOfTheSeriesRange) {
  const PlutoCase cases[] = {
      // Julian Date 2450000.0, 1995 October 9.5
      {34980.0, {4.1929607, 0.2322068, 29.856200, 30.557810, 4.1684069, 0.2267809}},
      // Julian Date 2378500.0, 1800 January 4.5: the heliocentric longitude
      // is negative and stays so.
      {-36520.0, {-0.4306700, -0.2147117, 40.931801, 41.539500, 5.7847968, -0.2115225}},
  };
  for (const PlutoCase& c : cases) {
    SCOPED_TRACE(c.d);
    const PlanetPosition p = plutoPosition(c.d);
    EXPECT_NEAR(p.helioLongitude, c.expected.helioLongitude, 2e-7);
    EXPECT_NEAR(p.helioLatitude, c.expected.helioLatitude, 2e-7);
    EXPECT_NEAR(p.radius, c.expected.radius, 5e-6);
    EXPECT_NEAR(p.geoDistance, c.expected.geoDistance, 5e-6);
    EXPECT_NEAR(p.geoLongitude, c.expected.geoLongitude, 2e-7);
    EXPECT_NEAR(p.geoLatitude, c.expected.geoLatitude, 2e-7);
  }
}

// At the series' own epoch (2000 January 1.5) the precession is zero, so the
// geocentric vector is exactly Pluto's heliocentric vector less the Earth's,
// the Earth lying opposite the Sun's longitude at distance R. This pins the
// geometry of the reduction (axes, signs, quadrant) independently of how it
// is written.
TEST(PlutoPosition, GeocentricVectorAtTheEpochIsHeliocentricLessEarth) {
  const double d = 36525.0;
  const PlanetPosition p = plutoPosition(d);
  double sun = 0.0;
  double radius = 0.0;
  sunPosition(d, sun, radius);
  const double hx = p.radius * std::cos(p.helioLatitude) * std::cos(p.helioLongitude);
  const double hy = p.radius * std::cos(p.helioLatitude) * std::sin(p.helioLongitude);
  const double hz = p.radius * std::sin(p.helioLatitude);
  const double gx = hx + radius * std::cos(sun);
  const double gy = hy + radius * std::sin(sun);
  const double gz = hz;
  EXPECT_NEAR(p.geoDistance, std::sqrt(gx * gx + gy * gy + gz * gz), 1e-9);
  EXPECT_NEAR(p.geoLatitude, std::asin(gz / p.geoDistance), 1e-12);
  double expectedLongitude = std::atan2(gy, gx);
  if (expectedLongitude < 0.0) expectedLongitude += 2.0 * M_PI;
  EXPECT_NEAR(p.geoLongitude, expectedLongitude, 1e-10);
  EXPECT_GE(p.geoLongitude, 0.0);
  EXPECT_LT(p.geoLongitude, kTwoPi);
}

// Across the range the precession adds about 50.3" a year from 2000, so the
// geocentric longitude before the precession step stays in [0, 2 pi) but the
// final one can leave it by that amount; it is not reduced again.
TEST(PlutoPosition, PrecessionShiftsTheLongitudeByAboutFiftyArcsecondsAYear) {
  const double d = 36525.0 - 100.0 * 365.25;  // 1900 January 0.5, t = -100 years
  const PlanetPosition p = plutoPosition(d);
  double sun = 0.0;
  double radius = 0.0;
  sunPosition(d, sun, radius);
  const double gx = p.radius * std::cos(p.helioLatitude) * std::cos(p.helioLongitude) + radius * std::cos(sun);
  const double gy = p.radius * std::cos(p.helioLatitude) * std::sin(p.helioLongitude) + radius * std::sin(sun);
  const double shiftArcsec = radToDeg(std::remainder(p.geoLongitude - std::atan2(gy, gx), kTwoPi)) * 3600.0;
  EXPECT_NEAR(shiftArcsec, -100.0 * 50.26, 60.0);
}

}  // namespace
}  // namespace planets
