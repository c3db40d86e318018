#include "astro/bodies/moon.h"

#include <gtest/gtest.h>

#include <cmath>

#include "astro/angles/angles.h"

namespace planets {
namespace {

struct MoonOutputs {
  double longitude, latitude, node, apogee, parallax;
};

MoonOutputs moonAt(double d) {
  MoonOutputs m{};
  moonPosition(d, m.longitude, m.latitude, m.node, m.apogee, m.parallax);
  return m;
}

// Source: the reference values published with the classical method, worked
// out in its six-byte reals and printed to seven significant digits
// (astro/bodies/printed_reference.h says how they are compared).
// Reference values of this lunar theory. They carry seven significant
// digits, to which doubles agree. A NaN
// entry is a value that has no published reference at that date.
struct MoonCase {
  double d;
  MoonOutputs expected;
};

TEST(MoonPosition, ReferenceValues) {
  const double nan = std::nan("");
  const MoonCase cases[] = {
      // 2000 January 1.5
      {36525.0, {3.8976326, 0.0902560, 2.1824186, 263.35325, 0.0158498}},
      // 1900 January 0.5: every polynomial term vanishes, E = 1.
      {0.0, {nan, nan, 4.5236015, 154.329556, nan}},
      // 1800 January 0.5: negative fractions give a negative longitude, a
      // node above 2 pi and a negative apogee, none of them lifted.
      {-36525.0, {-0.5377079, nan, 6.8648570, -314.71479, nan}},
  };
  for (const MoonCase& c : cases) {
    SCOPED_TRACE(c.d);
    const MoonOutputs m = moonAt(c.d);
    const auto check = [](double expected, double actual, double tolerance) {
      if (!std::isnan(expected)) {
        EXPECT_NEAR(actual, expected, tolerance);
      }
    };
    check(c.expected.longitude, m.longitude, 2e-7);
    check(c.expected.latitude, m.latitude, 2e-7);
    check(c.expected.node, m.node, 2e-7);
    check(c.expected.apogee, m.apogee, 2e-5);
    check(c.expected.parallax, m.parallax, 6e-8);  // printed to 7 decimals
  }
  // The apogee at the epoch is the bare constant: no rounding enters.
  EXPECT_EQ(moonAt(0.0).apogee, 154.329556);
}

// Over a full nodal month the latitude swings through the inclination of the
// orbit (5.1 to 5.3 degrees) on both sides, and the parallax stays between
// perigee and apogee (about 0.90 to 1.02 degrees). A wrong sign or unit in
// one of the large terms breaks these bounds.
TEST(MoonPosition, LatitudeAndParallaxStayInTheirPhysicalRange) {
  for (double d0 : {-36525.0, 0.0, 36525.0, 73000.0}) {
    SCOPED_TRACE(d0);
    double lowest = 1.0;
    double highest = -1.0;
    for (double d = d0; d < d0 + 27.3; d += 0.05) {
      const MoonOutputs m = moonAt(d);
      lowest = std::min(lowest, m.latitude);
      highest = std::max(highest, m.latitude);
      EXPECT_GT(m.parallax, degToRad(0.89));
      EXPECT_LT(m.parallax, degToRad(1.03));
      EXPECT_LT(std::fabs(m.longitude), kTwoPi);
    }
    EXPECT_GT(highest, degToRad(4.9));
    EXPECT_LT(highest, degToRad(5.4));
    EXPECT_LT(lowest, degToRad(-4.9));
    EXPECT_GT(lowest, degToRad(-5.4));
  }
}

// The node regresses once in 18.6 years; the apogee advances once in 8.85
// years; the longitude advances about 13.18 degrees a day on average.
TEST(MoonPosition, MeanMotions) {
  const MoonOutputs a = moonAt(20000.0);
  const MoonOutputs b = moonAt(20001.0);
  EXPECT_NEAR(radToDeg(b.node - a.node), -0.0529539, 1e-6);
  EXPECT_NEAR(b.apogee - a.apogee, 0.1114, 1e-3);
  const MoonOutputs later = moonAt(20000.0 + 27.321582);  // one tropical month
  EXPECT_NEAR(std::remainder(later.longitude - a.longitude, kTwoPi), 0.0, degToRad(1.5));
}

}  // namespace
}  // namespace planets
