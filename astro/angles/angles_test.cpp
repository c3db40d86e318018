#include "astro/angles/angles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace planets {
namespace {

TEST(Angles, ReductionsKeepTheSignOfTheirArgument) {
  struct Case {
    double x, m, expected;
  };
  const Case cases[] = {
      {370.0, 360.0, 10.0},   {720.0, 360.0, 0.0},  {-10.0, 360.0, -10.0},
      {-370.0, 360.0, -10.0}, {25.5, 24.0, 1.5},    {-0.25, 1.0, -0.25},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(reduceModulo(c.x, c.m), c.expected, 1e-9) << c.x << " mod " << c.m;
  }
  EXPECT_NEAR(reduceTwoPi(7.0), 0.71681469282, 1e-11);
  EXPECT_NEAR(reduceTwoPi(-7.0), -0.71681469282, 1e-11);
  EXPECT_NEAR(fracPart(-1.25), -0.25, 1e-15);
  EXPECT_NEAR(fracPart(2.75), 0.75, 1e-15);
}

TEST(Angles, ConversionsUseTheStoredConstants) {
  EXPECT_NEAR(degToRad(180.0), kPi, 1e-15);
  EXPECT_NEAR(radToDeg(kPi), 180.0, 1e-13);
  EXPECT_NEAR(degToRad(-90.0), -kPi / 2.0, 1e-15);
  // pi is the 12-digit constant, not the double nearest to pi.
  EXPECT_EQ(kPi, 3.14159265359);
  EXPECT_EQ(kTwoPi, 6.28318530718);
}

TEST(Angles, ArcSin) {
  EXPECT_EQ(arcSin(0.0), 0.0);
  EXPECT_NEAR(arcSin(0.5), 0.523598775598, 1e-12);
  EXPECT_NEAR(arcSin(-0.5), -0.523598775598, 1e-12);
  for (double x = -0.999; x < 1.0; x += 0.037) {
    EXPECT_NEAR(arcSin(x), std::asin(x), 1e-12) << x;
  }
  // Outside the open interval there is no angle: NaN, for the callers to
  // treat as "not computable".
  for (double x : {1.0, -1.0, 1.5, -2.0, std::nan("")}) {
    EXPECT_TRUE(std::isnan(arcSin(x))) << x;
  }
}

}  // namespace
}  // namespace planets
