#include "astro/bodies/sun.h"

#include <gtest/gtest.h>

#include <cmath>

#include "astro/angles/angles.h"
#include "astro/time/day_number.h"

namespace planets {
namespace {

// Source: the reference values published with the classical method, worked
// out in its six-byte reals and printed to seven significant digits
// (astro/bodies/printed_reference.h says how they are compared).
TEST(Sun, ReferenceValues) {
  double longitude = 0.0;
  double radius = 0.0;
  sunPosition(0.0, longitude, radius);
  // 279.64 degrees less one turn: the reduction keeps the negative sign.
  EXPECT_NEAR(longitude, -1.4025155, 1e-7);
  EXPECT_NEAR(radius, 0.9832657, 1e-7);

  sunPosition(-36525.0, longitude, radius);
  EXPECT_NEAR(longitude, 4.8678534, 1e-7);
  EXPECT_GT(radius, 0.98);
  EXPECT_LT(radius, 0.99);
}

TEST(Sun, FollowsTheYear) {
  // In 2000 the March equinox fell on March 20 at 7h35 UT and the aphelion
  // (1.01668 au) on July 4.
  double longitude = 0.0;
  double radius = 0.0;
  sunPosition(dayNumber(3, 21.0, 2000), longitude, radius);
  double degrees = radToDeg(longitude);
  if (degrees < 0.0) degrees += 360.0;
  EXPECT_NEAR(degrees, 0.68, 0.05);
  EXPECT_NEAR(radius, 0.996, 0.002);
  sunPosition(dayNumber(7, 4.0, 2000), longitude, radius);
  EXPECT_NEAR(radius, 1.0167, 0.0003);
}

TEST(Sun, MeanAnomalyIsNotReduced) {
  EXPECT_NEAR(sunMeanAnomaly(0.0), degToRad(358.47583), 1e-12);
  // Half a year on, the fractional revolution adds about 180 degrees to the
  // constant: the sum passes 2 pi and is handed on as it is.
  const double halfYear = sunMeanAnomaly(182.625);
  EXPECT_GT(halfYear, kTwoPi);
  EXPECT_NEAR(radToDeg(halfYear), 358.47583 + 180.0, 0.1);
}

TEST(Kepler, CircularOrbitReturnsTheReducedMeanAnomaly) {
  struct Case {
    double m, e0;
  };
  const Case cases[] = {{0.0, 0.0}, {1.0, 1.0}, {-2.5, -2.5}, {5.0, 5.0}, {-5.0, -5.0},
                        {7.0, 7.0 - kTwoPi}, {20.0, 20.0 - 3 * kTwoPi}};
  for (const Case& c : cases) {
    double nu = 0.0;
    double ea = 0.0;
    EXPECT_TRUE(solveKepler(c.m, 0.0, nu, ea));
    EXPECT_NEAR(ea, c.e0, 1e-12) << c.m;
    // nu is E wrapped into (-pi, pi].
    double wrapped = ea;
    if (wrapped > kPi) wrapped -= kTwoPi;
    if (wrapped < -kPi) wrapped += kTwoPi;
    EXPECT_NEAR(nu, wrapped, 1e-9) << c.m;
  }
}

TEST(Kepler, WholeTurnsAreRemovedTowardsZero) {
  double nuPlus = 0.0, ePlus = 0.0, nuMinus = 0.0, eMinus = 0.0, nuRef = 0.0, eRef = 0.0;
  solveKepler(7.0, 0.3, nuPlus, ePlus);
  solveKepler(-7.0, 0.3, nuMinus, eMinus);
  solveKepler(7.0 - kTwoPi, 0.3, nuRef, eRef);
  EXPECT_EQ(ePlus, eRef);
  EXPECT_EQ(nuPlus, nuRef);
  EXPECT_EQ(eMinus, -ePlus);
  EXPECT_EQ(nuMinus, -nuPlus);
}

TEST(Kepler, SolvesTheEquationForEveryOrbit) {
  for (double e : {0.0167, 0.0485, 0.2056, 0.2488, 0.6, 0.9, 0.97}) {
    for (double m = -6.2; m <= 6.2; m += 0.1) {
      double nu = 0.0;
      double ea = 0.0;
      ASSERT_TRUE(solveKepler(m, e, nu, ea)) << "e=" << e << " M=" << m;
      EXPECT_LT(std::fabs((ea - e * std::sin(ea)) - m), 1e-6) << "e=" << e << " M=" << m;
      // The true anomaly agrees with cos nu = (cos E - e) / (1 - e cos E) and
      // lies on the same side of the apsides as E.
      EXPECT_NEAR(std::cos(nu), (std::cos(ea) - e) / (1.0 - e * std::cos(ea)), 1e-9);
      EXPECT_EQ(std::sin(nu) > 0.0, std::sin(ea) > 0.0) << "e=" << e << " M=" << m;
      EXPECT_LE(std::fabs(nu), kPi);
    }
  }
}

TEST(Kepler, AphelionGivesHalfATurnWithoutDividingByZero) {
  double nu = 0.0;
  double ea = 0.0;
  ASSERT_TRUE(solveKepler(kPi, 0.5, nu, ea));
  EXPECT_NEAR(ea, kPi, 1e-12);
  EXPECT_NEAR(std::fabs(nu), kPi, 1e-9);
  EXPECT_FALSE(std::isnan(nu));
}

TEST(Kepler, UnsolvableInputEndsInsteadOfLooping) {
  double nu = 0.0;
  double ea = 0.0;
  EXPECT_FALSE(solveKepler(std::nan(""), 0.1, nu, ea));
}

}  // namespace
}  // namespace planets
