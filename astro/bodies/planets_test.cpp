#include "astro/bodies/planets.h"

#include <gtest/gtest.h>

#include <cmath>

#include "astro/angles/angles.h"
#include "astro/bodies/planet_geometry.h"
#include "astro/bodies/printed_reference.h"
#include "astro/bodies/sun.h"

namespace planets {
namespace {

// Source: the reference values published with the classical method, worked
// out in its six-byte reals and printed to seven significant digits
// (astro/bodies/printed_reference.h says how they are compared).
// Reference positions at 1900 January 0.5, radians and astronomical units:
// the heliocentric values and the distance of the pass without light time,
// the geocentric longitude and latitude of the pass with it. Pluto here is
// the planet of fixed elements, without perturbation corrections.
TEST(PlanetPosition, ReferencePositionsAtEpoch) {
  struct Case {
    int planet;
    const char* helioLongitude;
    const char* helioLatitude;
    const char* radius;
    const char* geoDistance;
    const char* geoLongitude;
    const char* geoLatitude;
  };
  const Case cases[] = {
      {kMars, "4.9942228", "-0.0271963", "1.4218446", "2.4011499", "4.9477146", "-0.0161016"},
      {kPlutoByElements, "1.3581824", "-0.1635806", "47.412997", "46.514059", "1.3502007",
       "-0.1667745"},
  };
  for (const Case& c : cases) {
    const PlanetPosition p = planetPosition(0.0, c.planet);
    EXPECT_TRUE(testing::agreesWithPrinted(p.helioLongitude, c.helioLongitude)) << c.planet;
    EXPECT_TRUE(testing::agreesWithPrinted(p.helioLatitude, c.helioLatitude)) << c.planet;
    EXPECT_TRUE(testing::agreesWithPrinted(p.radius, c.radius)) << c.planet;
    EXPECT_TRUE(testing::agreesWithPrinted(p.geoDistance, c.geoDistance)) << c.planet;
    EXPECT_TRUE(testing::agreesWithPrinted(p.geoLongitude, c.geoLongitude)) << c.planet;
    EXPECT_TRUE(testing::agreesWithPrinted(p.geoLatitude, c.geoLatitude)) << c.planet;
  }
}

// Jupiter has all four coefficients of every polynomial; at T = 0 only the
// constants would show. Expected values evaluated by hand from the element
// table. The mean longitude keeps the sign of its unreduced sum.
TEST(PlanetElements, PolynomialsInCenturiesAndSignKeepingMeanLongitude) {
  struct Case {
    double centuries;
    const char* meanLongitude;
    const char* perihelion;
    const char* eccentricity;
    const char* inclination;
    const char* node;
  };
  const Case cases[] = {
      {1.0, "34.351575930", "14.33198654", "0.04849846070", "1.30304380", "100.45428771"},
      {-2.0, "-74.553362760", "9.50530112", "0.04800453320", "1.32014380", "97.42383096"},
  };
  for (const Case& c : cases) {
    const OrbitalElements e = planetElements(c.centuries * 36525.0)[kJupiter];
    EXPECT_TRUE(testing::agreesWithPrinted(e.meanLongitude, c.meanLongitude)) << c.centuries;
    EXPECT_TRUE(testing::agreesWithPrinted(e.dailyMotion, "0.083129428341")) << c.centuries;
    EXPECT_TRUE(testing::agreesWithPrinted(e.perihelion, c.perihelion)) << c.centuries;
    EXPECT_TRUE(testing::agreesWithPrinted(e.eccentricity, c.eccentricity)) << c.centuries;
    EXPECT_TRUE(testing::agreesWithPrinted(e.inclination, c.inclination)) << c.centuries;
    EXPECT_TRUE(testing::agreesWithPrinted(e.node, c.node)) << c.centuries;
    EXPECT_EQ(e.semiMajorAxis, 5.202561);
  }
}

// The two-argument form of atan(y / x) (+ pi where x < 0) gives the same
// angle in all four quadrants, and stays finite where the quotient does not.
TEST(PlanetGeometry, HalfTurnCorrectedArctangentMatchesTheQuotientForm) {
  for (int k = -50; k <= 50; ++k) {
    const double w = 0.1234 * k;
    for (double cosI : {1.0, 0.95, 0.3}) {
      const double y = cosI * std::sin(w);
      const double x = std::cos(w);
      double classical = std::atan(y / x);
      if (x < 0) classical += kPi;
      EXPECT_NEAR(detail::halfTurnCorrectedArctangent(y, x), classical, 1e-15) << w;
    }
  }
  // At cos w = +0 the quotient is an infinity whose arctangent is the quarter turn.
  EXPECT_EQ(detail::halfTurnCorrectedArctangent(0.5, 0.0), std::atan(0.5 / 0.0));
  EXPECT_EQ(detail::halfTurnCorrectedArctangent(-0.5, 0.0), std::atan(-0.5 / 0.0));
  EXPECT_NEAR(detail::halfTurnCorrectedArctangent(0.0, -1.0), kPi, 1e-15);
  EXPECT_NEAR(detail::halfTurnCorrectedArctangent(-0.0, -1.0), kPi, 1e-15);
  EXPECT_TRUE(std::isfinite(detail::halfTurnCorrectedArctangent(0.0, 0.0)));
}

// The latitude from rectangular coordinates equals the classical quotient
// atan(r' sin(beta_h) sin(lambda - lambda_h) / (cos(beta_h) R sin(delta)))
// with lambda formed as in the geocentric reduction, for an inner and an
// outer orbit, and is defined at exact conjunction and opposition. (The
// quotient form of an inner orbit carries the stored pi, 2e-13 off the true
// one; the tolerance allows for that.)
TEST(PlanetGeometry, GeocentricLatitudeMatchesTheQuotientForm) {
  const double earth = 0.99;
  const double helioLatitude = 0.05;
  for (double projected : {0.72, 1.52, 30.0}) {
    for (int k = -31; k <= 31; ++k) {
      const double delta = 0.2 * k + 0.01;
      const double s = std::sin(delta);
      const double c = std::cos(delta);
      // lambda - lambda_h, from the geocentric longitude of the reduction
      // (inner orbits measure from the Earth's longitude; lambda_E = lambda_h - delta).
      const double geoMinusHelio =
          projected < earth ? std::atan(-projected * s / (earth - projected * c)) + kPi - delta
                            : std::atan(earth * s / (projected - earth * c));
      const double classical =
          std::atan(projected * std::sin(helioLatitude) * std::sin(geoMinusHelio) /
                    (std::cos(helioLatitude) * earth * s));
      EXPECT_NEAR(detail::geocentricLatitude(projected, helioLatitude, earth, s, c), classical,
                  1e-12)
          << projected << " " << delta;
    }
    const double height = projected * std::tan(helioLatitude);
    EXPECT_NEAR(detail::geocentricLatitude(projected, helioLatitude, earth, 0.0, 1.0),
                std::atan(height / std::fabs(projected - earth)), 1e-15);
    EXPECT_NEAR(detail::geocentricLatitude(projected, helioLatitude, earth, 0.0, -1.0),
                std::atan(height / (projected + earth)), 1e-15);
  }
}

// Over five centuries, for every planet: all outputs finite; the longitudes
// reduced keeping their sign; the distance from the Earth that of the
// returned (geometric) heliocentric position; and the geocentric direction
// within the light-time displacement (well under 0.02 degrees) of the
// direction of that geometric position, which a wrong quadrant or sign in the
// geocentric reduction would miss by degrees.
TEST(PlanetPosition, ConsistentGeometryOverFiveCenturies) {
  const double lightTimeBound = degToRad(0.02);
  bool sawNegativeHelioLongitude = false;
  for (double d = -73048.3; d <= 109575.0; d += 211.7) {
    double sunLongitude = 0.0;
    double earthDistance = 0.0;
    sunPosition(d, sunLongitude, earthDistance);
    const double earthLongitude = sunLongitude + kPi;
    for (int planet = 0; planet < kPlanetCount; ++planet) {
      const PlanetPosition p = planetPosition(d, planet);
      ASSERT_TRUE(std::isfinite(p.helioLongitude) && std::isfinite(p.helioLatitude) &&
                  std::isfinite(p.radius) && std::isfinite(p.geoDistance) &&
                  std::isfinite(p.geoLongitude) && std::isfinite(p.geoLatitude))
          << d << " " << planet;
      EXPECT_LT(std::fabs(p.helioLongitude), kTwoPi);
      EXPECT_LT(std::fabs(p.geoLongitude), kTwoPi);
      sawNegativeHelioLongitude |= p.helioLongitude < 0;

      const double projected = p.radius * std::cos(p.helioLatitude);
      const double elongation = p.helioLongitude - earthLongitude;
      const double distance =
          std::sqrt(earthDistance * earthDistance + p.radius * p.radius -
                    2.0 * earthDistance * projected * std::cos(elongation));
      EXPECT_NEAR(p.geoDistance, distance, 1e-9 * distance) << d << " " << planet;

      const double x = projected * std::cos(elongation) - earthDistance;
      const double y = projected * std::sin(elongation);
      const double geometricLongitude = std::atan2(y, x) + earthLongitude;
      const double geometricLatitude =
          std::atan2(p.radius * std::sin(p.helioLatitude), std::hypot(x, y));
      EXPECT_LT(std::fabs(std::remainder(p.geoLongitude - geometricLongitude, kTwoPi)),
                lightTimeBound)
          << d << " " << planet;
      EXPECT_LT(std::fabs(p.geoLatitude - geometricLatitude), lightTimeBound) << d << " " << planet;
    }
  }
  EXPECT_TRUE(sawNegativeHelioLongitude);
}

}  // namespace
}  // namespace planets
