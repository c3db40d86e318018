#include "astro/modern/modern_stars.h"

#include <gtest/gtest.h>

#include <cmath>

#include "astro/bodies/body_position.h"
#include "astro/modern/modern_bodies.h"
#include "astro/modern/theories.h"
#include "astro/stars/fixed_stars.h"

namespace planets::modern {
namespace {

double arcsecondsApart(double a, double b) {
  double d = std::fmod(a - b, 360.0);
  if (d > 180.0) d -= 360.0;
  if (d < -180.0) d += 360.0;
  return d * 3600.0;
}

// General precession in longitude of the IAU 2006 precession (Capitaine,
// Wallace and Chapront 2003, their p_A), arc-seconds, T in Julian centuries
// of TT from J2000: the motion of the equinox along the ecliptic, and so
// of the longitude of any point of the ecliptic, up to terms of second
// order in the ecliptic's own motion (its inclination on the ecliptic of
// 1950: 23" by 2000, 500" by 1000 or 3000; the terms reach 0.01" and 0.3").
double generalPrecession(double jdTT) {
  const double t = (jdTT - 2451545.0) / 36525.0;
  return t * (5028.796195 + t * (1.1054348 + t * (0.00007964 + t * (-0.000023857 + t * -0.0000000383))));
}

// At the epoch every star is where the table puts it; at other dates its
// mean longitude has moved by the general precession, an expression the
// rotation matrices do not use.
TEST(ModernStars, MeanLongitudesMoveByTheGeneralPrecession) {
  for (int star = kFirstStar; star <= kLastStar; ++star) {
    SCOPED_TRACE(star);
    const double epoch = *fixedStarEpochLongitude(star);
    EXPECT_LT(std::fabs(arcsecondsApart(*starMeanLongitude(kStarEpochJulianDay, star), epoch)), 1e-6);
    for (double jd : {2086302.5, 2451545.0, 2469807.5, 2816787.5}) {
      const double expected = generalPrecession(jd) - generalPrecession(kStarEpochJulianDay);
      const double bound = std::fabs(jd - kStarEpochJulianDay) < 40000.0 ? 0.02 : 0.3;
      EXPECT_NEAR(arcsecondsApart(*starMeanLongitude(jd, star), epoch), expected, bound) << "JD " << jd;
    }
  }
}

// The apparent longitude is the mean one moved by the nutation in longitude
// and by the annual aberration of a point of the ecliptic, -20.496" times
// the cosine of its elongation from the Sun (within the eccentricity's
// 0.34").
TEST(ModernStars, ApparentIsMeanPlusNutationAndAberration) {
  for (double jd : {2378500.25, 2451545.0, 2460676.81}) {
    const double sun = bodyPosition(jd, BodyIndex::Sun).geoLongitude;
    const double nutationInLongitude = nutation(jd).longitude * 206264.80624709636;
    for (int star : {1, 40, 84, 124}) {
      SCOPED_TRACE(star);
      const double lambda = *starMeanLongitude(jd, star);
      const double aberration = -20.496 * std::cos((sun - lambda) * 0.017453292519943295);
      EXPECT_NEAR(arcsecondsApart(*starLongitude(jd, star), lambda), nutationInLongitude + aberration, 0.4)
          << "JD " << jd;
    }
  }
}

TEST(ModernStars, NothingOutsideTheTable) {
  for (int star : {0, 125, -1, 255}) {
    EXPECT_FALSE(starLongitude(2451545.0, star).has_value());
    EXPECT_FALSE(starMeanLongitude(2451545.0, star).has_value());
  }
  EXPECT_FALSE(starLongitude(std::nan(""), 1).has_value());
  const double l = *starLongitude(2451545.0, 1);
  EXPECT_GE(l, 0.0);
  EXPECT_LT(l, 360.0);
}

}  // namespace
}  // namespace planets::modern
